// The decomposed local transform of a scene item.
//
// Translation, Euler rotation, shearing and scaling, each with an offset, a
// rotation pivot and a scaling pivot with one compensating offset each, and
// two rotation orders. With T translation, Ra an applied rotation (Euler
// angles, degrees), H the shear matrix and S a scaling, the global matrix is
//   G = T(translation + translation_offset + rotation_pivot_offset + rotation_pivot)
//       · Ra(rotation) · Ra(rotation_offset)
//       · T(scaling_pivot_offset + scaling_pivot - rotation_pivot)
//       · H(shearing) · S(scaling ∘ scaling_offset) · T(-scaling_pivot)
// and the kinematic matrix K = T(translation)·Ra(rotation)·H(shearing)·S(scaling).
// The record is exchanged as it is: eleven vectors and the two 32-bit orders.
#pragma once

#include "qd_base/core_base_object.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_rotation.h"
#include "qd_math/ruzuz_vec.h"

#include <cstdint>

class RUzuzTransform : public CoreBaseType {
public:
    RUzuzVec3<double> translation{0.0, 0.0, 0.0};
    RUzuzVec3<double> rotation{0.0, 0.0, 0.0};
    RUzuzVec3<double> shearing{0.0, 0.0, 0.0};
    RUzuzVec3<double> scaling{1.0, 1.0, 1.0};
    RUzuzVec3<double> translation_offset{0.0, 0.0, 0.0};
    RUzuzVec3<double> rotation_offset{0.0, 0.0, 0.0};
    RUzuzVec3<double> scaling_offset{1.0, 1.0, 1.0};
    RUzuzVec3<double> rotation_pivot{0.0, 0.0, 0.0};
    RUzuzVec3<double> scaling_pivot{0.0, 0.0, 0.0};
    RUzuzVec3<double> rotation_pivot_offset{0.0, 0.0, 0.0};
    RUzuzVec3<double> scaling_pivot_offset{0.0, 0.0, 0.0};
    RUzuzRotationOrder rotation_order = RUZUZ_ROTATION_ORDER_XYZ;
    RUzuzRotationOrder rotation_offset_order = RUZUZ_ROTATION_ORDER_XYZ;

    RUzuzTransform() = default;
    RUzuzTransform(const RUzuzVec3<double>& translation, const RUzuzVec3<double>& rotation,
                   const RUzuzVec3<double>& shearing, const RUzuzVec3<double>& scaling,
                   const RUzuzVec3<double>& translation_offset, const RUzuzVec3<double>& rotation_offset,
                   const RUzuzVec3<double>& scaling_offset, const RUzuzVec3<double>& rotation_pivot,
                   const RUzuzVec3<double>& scaling_pivot, const RUzuzVec3<double>& rotation_pivot_offset,
                   const RUzuzVec3<double>& scaling_pivot_offset, const RUzuzRotationOrder& rotation_order,
                   const RUzuzRotationOrder& rotation_offset_order);
    RUzuzTransform(const RUzuzTransform&) = default;
    RUzuzTransform(RUzuzTransform&&) = default;
    RUzuzTransform& operator=(const RUzuzTransform&) = default;
    RUzuzTransform& operator=(RUzuzTransform&&) = default;

    static const CoreClassInfo& class_info();
    const CoreClassInfo& get_class_info() const { return class_info(); }
    static void ___class_destructor__(void* object, const bool& is_array);

    // Matrices; each writes the whole of its output.
    void compute_kinematic_matrix(RUzuzMatrix4x4<double>& out) const;
    void compute_global_matrix(RUzuzMatrix4x4<double>& out) const;
    void compute_inverse_kinematic_matrix(RUzuzMatrix4x4<double>& out) const;
    void compute_inverse_global_matrix(RUzuzMatrix4x4<double>& out) const;
    // The point of the parent space about which the item turns.
    void compute_global_rotation_pivot(RUzuzVec3<double>& out) const;
    // T(global rotation pivot)·Rb(rotation); the rotation offset does not enter.
    void compute_global_rotation_pivot_matrix(RUzuzMatrix4x4<double>& out) const;
    // G applied to the scaling pivot.
    void compute_global_scaling_pivot(RUzuzVec3<double>& out) const;
    // G without T(-scaling_pivot) and with scaling alone (no scaling offset).
    void compute_global_scaling_pivot_matrix(RUzuzMatrix4x4<double>& out) const;

    // Decomposes m into translation, rotation (in the current order),
    // shearing and scaling; offsets and pivots are reset, the orders kept.
    void set_global_matrix(const RUzuzMatrix4x4<double>& m);

    // Carrying values through a matrix.
    static RUzuzMatrix4x4<double> transform_rotation(const RUzuzMatrix4x4<double>& rotation,
                                                     const RUzuzMatrix4x4<double>& matrix);
    static RUzuzVec3<double> transform_rotation(const RUzuzVec3<double>& angles, const RUzuzRotationOrder& order,
                                                const RUzuzMatrix4x4<double>& matrix);
    static RUzuzVec3<double> transform_scaling(const RUzuzVec3<double>& scaling, const RUzuzMatrix4x4<double>& matrix);
    static RUzuzVec3<double> transform_shearing(const RUzuzVec3<double>& shearing, const RUzuzMatrix4x4<double>& matrix);
    static RUzuzVec3<double> transform_translation(const RUzuzVec3<double>& point, const RUzuzMatrix4x4<double>& matrix);

    // In-place edits: each sets one field and adjusts its partner so that the
    // global matrix stays the same (up to rounding; a scale of magnitude at
    // most 1e-8 zeroes its partner instead).
    void inplace_set_translation(const RUzuzVec3<double>& t);
    void inplace_set_translation_offset(const RUzuzVec3<double>& o);
    void inplace_set_scaling(const RUzuzVec3<double>& s);
    void inplace_set_scaling_offset(const RUzuzVec3<double>& o);
    void inplace_set_rotation(const RUzuzVec3<double>& angles);
    void inplace_set_rotation(const RUzuzMatrix4x4<double>& matrix);
    void inplace_set_rotation_offset(const RUzuzVec3<double>& angles);
    void inplace_set_rotation_offset(const RUzuzMatrix4x4<double>& matrix);
    void inplace_set_rotation_pivot(const RUzuzVec3<double>& p);
    void inplace_set_scaling_pivot(const RUzuzVec3<double>& p);
    void inplace_reset_rotation_pivot();
    void inplace_reset_scaling_pivot();
    // Moves the pivot so that its image in the parent space is point. In the
    // careful forms, mask bits 0, 1, 2 keep the local x, y, z of the pivot.
    void inplace_set_global_rotation_pivot(const RUzuzVec3<double>& point);
    void inplace_set_global_rotation_pivot_with_care(const RUzuzVec3<double>& point, const uint16_t& mask);
    void inplace_set_global_scaling_pivot(const RUzuzVec3<double>& point);
    void inplace_set_global_scaling_pivot_with_care(const RUzuzVec3<double>& point, const uint16_t& mask);

    // Blends a (t = 0) and b (t = 1): vector fields linearly, rotations as
    // quaternions along the shorter arc; t is not clamped. out may be a or b.
    static void interpolate(RUzuzTransform& out, const RUzuzTransform& a, const RUzuzTransform& b, const double& t);
    // The same straight into a global matrix, blending the combined rotation.
    static void interpolate(RUzuzMatrix4x4<double>& out, const RUzuzTransform& a, const RUzuzTransform& b,
                            const double& t);

private:
    RUzuzVec3<double> compute_rotation_pivot_offset_delta(const RUzuzVec3<double>& d) const;
    RUzuzVec3<double> compute_scaling_pivot_offset_delta(const RUzuzVec3<double>& d) const;
    void set_global_rotation_pivot(const RUzuzVec3<double>& point, const uint16_t& mask);
    void set_global_scaling_pivot(const RUzuzVec3<double>& point, const uint16_t& mask);
};

static_assert(sizeof(RUzuzTransform) == 11 * sizeof(RUzuzVec3<double>) + 2 * sizeof(int32_t),
              "the transform record is its fields and nothing else");
