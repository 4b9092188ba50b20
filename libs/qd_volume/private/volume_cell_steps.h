#pragma once
// The steps of the operator table, written once as templates over the move,
// the corner geometry of the set and the sample rule of the set and value
// type. Each instantiation is straight-line code: the move's carries and
// computed corners are resolved at compile time from the carry rule.
//
// Order of work in every step: carried corners copied whole (position, then
// sample) in ascending order of the new corner; the cell's low bound; the
// computed positions in ascending order; then the computed samples in
// ascending order, each mapped, read, converted and stored before the next;
// then, for rules that have one, a second pass over the computed corners
// (rotation, the frustum sets' conversion to local space).

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

#include <openvdb/math/Transform.h>

#include "qd_volume/private/volume_grid_types.h"
#include "qd_volume/volume_operators/volume_cell_cursor.h"
#include "qd_volume/volume_operators/volume_cell_moves.h"
#include "qd_volume/volume_operators/volume_geometry_op_table.h"
#include "qd_volume/volume_operators/volume_voxel_map.h"

namespace volume_ops {

typedef VolumeGeometryOpTable::Step Step;

// The eight value types in the installers' order.
enum ValueType { BOOL, FLOAT, DOUBLE, INT32, INT64, VEC3I, VEC3S, VEC3D, TYPE_COUNT };

// The value type of a grid of one of the eight types.
template <class GridT>
constexpr ValueType value_type_of()
{
    if constexpr (std::is_same_v<GridT, openvdb::BoolGrid>) return BOOL;
    else if constexpr (std::is_same_v<GridT, openvdb::FloatGrid>) return FLOAT;
    else if constexpr (std::is_same_v<GridT, openvdb::DoubleGrid>) return DOUBLE;
    else if constexpr (std::is_same_v<GridT, openvdb::Int32Grid>) return INT32;
    else if constexpr (std::is_same_v<GridT, openvdb::Int64Grid>) return INT64;
    else if constexpr (std::is_same_v<GridT, openvdb::Vec3IGrid>) return VEC3I;
    else if constexpr (std::is_same_v<GridT, openvdb::Vec3SGrid>) return VEC3S;
    else return VEC3D;
}

// The 27 steps of one set by move index; per value type, a null row is a set
// not built for that type.
typedef std::array<Step, 27> Row;
typedef const Row* SampleRows[TYPE_COUNT];
extern const Row LINEAR_POSITION_STEPS;
extern const Row FRUSTUM_POSITION_STEPS;
extern const SampleRows LINEAR_STORED_SAMPLE_STEPS;
extern const SampleRows LINEAR_ROTATED_SAMPLE_STEPS;
extern const SampleRows FRUSTUM_STORED_SAMPLE_STEPS;
extern const SampleRows FRUSTUM_ROTATED_SAMPLE_STEPS;
// The rotated rows of the scalar value types (files of their own).
extern const Row BOOL_LINEAR_ROTATED_STEPS;
extern const Row FLOAT_LINEAR_ROTATED_STEPS;
extern const Row DOUBLE_LINEAR_ROTATED_STEPS;
extern const Row INT32_LINEAR_ROTATED_STEPS;
extern const Row INT64_LINEAR_ROTATED_STEPS;
extern const Row BOOL_FRUSTUM_ROTATED_STEPS;
extern const Row FLOAT_FRUSTUM_ROTATED_STEPS;
extern const Row DOUBLE_FRUSTUM_ROTATED_STEPS;
extern const Row INT32_FRUSTUM_ROTATED_STEPS;
extern const Row INT64_FRUSTUM_ROTATED_STEPS;

// Adds without the overflow of int32 at the top of the range.
inline int32_t wrap_add(const int32_t& a, const int32_t& b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Rows 0 to 2 of an affine float matrix on (x, y, z, 1), each row summed in
// one fixed order, every product rounded.
__attribute__((always_inline)) inline RUzuzVec3<float> affine_f(const RUzuzMatrix4x4<float>& m, const float& x, const float& y, const float& z)
{
    return RUzuzVec3<float>(((m.m[0][0] * x + m.m[0][1] * y) + m.m[0][2] * z) + m.m[0][3],
                            ((m.m[1][0] * x + m.m[1][1] * y) + m.m[1][2] * z) + m.m[1][3],
                            ((m.m[2][0] * x + m.m[2][1] * y) + m.m[2][2] * z) + m.m[2][3]);
}

// floor(q + 0.5) as int32, the sum taken in double so that it is exact; NaN
// and values outside int32 give -2147483648. The floor is the truncation, one
// less below a negative non-integer (no call into the maths library).
__attribute__((always_inline)) inline int32_t nearest_voxel(const float& q)
{
    const double d = static_cast<double>(q) + 0.5;
    if (!(d >= -2147483648.0 && d < 2147483648.0)) return std::numeric_limits<int32_t>::min();
    const int32_t t = static_cast<int32_t>(d);
    return t - (d < static_cast<double>(t) ? 1 : 0);
}

// The mapping of the linear set. Records that share one XForm and both have
// linear transforms give the input voxel.
inline bool maps_to_itself(const VolumeOpenvdbGrid* const& source, const VolumeOpenvdbGrid* const& target)
{
    return source->xform == target->xform && source->is_linear && target->is_linear;
}

__attribute__((always_inline)) inline RUzuzVec3<int> map_linear_products(const RUzuzVec3<int>& v,
                                                                         const RUzuzMatrix4x4<float>& model,
                                                                         const RUzuzMatrix4x4<float>& inverse)
{
    const RUzuzVec3<float> w =
        affine_f(model, static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
    const RUzuzVec3<float> q = affine_f(inverse, w.x, w.y, w.z);
    return RUzuzVec3<int>(nearest_voxel(q.x), nearest_voxel(q.y), nearest_voxel(q.z));
}

inline RUzuzVec3<int> map_linear(const RUzuzVec3<int>& v, const VolumeOpenvdbGrid* const& source,
                                 const VolumeOpenvdbGrid* const& target)
{
    if (maps_to_itself(source, target)) return v;
    return map_linear_products(v, source->xform->matrix_f, target->xform->inverse_f);
}

// The low and high faces of the cell on each axis.
struct CellBounds {
    float lo_x, lo_y, lo_z, hi_x, hi_y, hi_z;
};

inline CellBounds cell_bounds(const VolumeCellCursor& cursor)
{
    const float size = static_cast<float>(cursor.m_cell_size);
    CellBounds b;
    b.lo_x = static_cast<float>(cursor.m_cell_origin.x) - 0.5f;
    b.lo_y = static_cast<float>(cursor.m_cell_origin.y) - 0.5f;
    b.lo_z = static_cast<float>(cursor.m_cell_origin.z) - 0.5f;
    b.hi_x = b.lo_x + size;
    b.hi_y = b.lo_y + size;
    b.hi_z = b.lo_z + size;
    return b;
}

// Corner positions in the density grid's index space.
struct LinearPositions {
    struct Context {
        explicit Context(const VolumeCellCursor&) {}
    };
    template <int I>
    static void write(VolumeCellCursor& cursor, const CellBounds& b, const Context&)
    {
        SimdF& slot = cursor.m_corner_positions[I];
        slot = SimdF((I & 1) ? b.hi_x : b.lo_x, (I & 2) ? b.hi_y : b.lo_y, (I & 4) ? b.hi_z : b.lo_z, slot.w());
    }
};

// Corner positions carried into the density grid's local space by its own
// OpenVDB transform, in double, then rounded to float.
struct FrustumPositions {
    struct Context {
        explicit Context(const VolumeCellCursor& cursor) : transform(cursor.m_density_grid->grid->transform()) {}
        const openvdb::math::Transform& transform;
    };
    template <int I>
    static void write(VolumeCellCursor& cursor, const CellBounds& b, const Context& context)
    {
        const openvdb::Vec3d local = context.transform.indexToWorld(
            openvdb::Vec3d((I & 1) ? b.hi_x : b.lo_x, (I & 2) ? b.hi_y : b.lo_y, (I & 4) ? b.hi_z : b.lo_z));
        SimdF& slot = cursor.m_corner_positions[I];
        slot = SimdF(static_cast<float>(local.x()), static_cast<float>(local.y()), static_cast<float>(local.z()),
                     slot.w());
    }
};

// Position steps keep no samples.
struct NoSamples {
    static constexpr bool CARRIES = false;
    struct Context {
        explicit Context(const VolumeCellCursor&) {}
    };
    template <int I>
    static void read(VolumeCellCursor&, const Context&)
    {
    }
};

// A scalar value as the lane value written to all four lanes.
inline SimdF scalar_lanes(const bool& v) { return SimdF(v ? 1.0f : 0.0f); }
inline SimdF scalar_lanes(const float& v) { return SimdF(v); }
inline SimdF scalar_lanes(const double& v) { return SimdF(static_cast<float>(v)); }
inline SimdF scalar_lanes(const int32_t& v) { return SimdF(static_cast<float>(v)); }
inline SimdF scalar_lanes(const int64_t& v) { return SimdF(static_cast<float>(v)); }

// The voxel of corner I: the cell origin, plus the cell size on each high side.
template <int I>
inline RUzuzVec3<int> corner_voxel(const VolumeCellCursor& cursor)
{
    const RUzuzVec3<int32_t>& o = cursor.m_cell_origin;
    const int32_t s = cursor.m_cell_size;
    return RUzuzVec3<int>((I & 1) ? wrap_add(o.x, s) : o.x, (I & 2) ? wrap_add(o.y, s) : o.y,
                          (I & 4) ? wrap_add(o.z, s) : o.z);
}

// Lanes 0 to 2 times R, the upper-left 3x3 block of the density grid's
// world-to-local matrix: all three lanes read before any is written, each row
// summed as (R0 x + R1 y) + R2 z in single precision. Lane 3 is kept.
__attribute__((always_inline)) inline void rotate_sample(SimdF& sample, const RUzuzMatrix4x4<float>& r)
{
    const float x = sample.x(), y = sample.y(), z = sample.z();
    sample = SimdF((r.m[0][0] * x + r.m[0][1] * y) + r.m[0][2] * z, (r.m[1][0] * x + r.m[1][1] * y) + r.m[1][2] * z,
                   (r.m[2][0] * x + r.m[2][1] * y) + r.m[2][2] * z, sample.w());
}

// An index-space point of the density grid carried into its local space by
// the grid's own transform, in double, rounded to float. Lane 3 is kept.
__attribute__((always_inline)) inline void to_local_point(SimdF& position, const openvdb::math::Transform& transform)
{
    const openvdb::Vec3d local = transform.indexToWorld(openvdb::Vec3d(position.x(), position.y(), position.z()));
    position = SimdF(static_cast<float>(local.x()), static_cast<float>(local.y()), static_cast<float>(local.z()),
                     position.w());
}

// Frustum set, samples as stored: the sample, a displacement in the density
// grid's index units, becomes W(p + s) - W(p) in its local space, the sum in
// single precision and both points rounded to float before the difference.
// Lane 3 is kept: a scalar's v (the position's lane 3 is zero).
struct FrustumDisplacement {
    __attribute__((always_inline)) static void convert(SimdF& position, SimdF& sample, const VolumeOpenvdbGrid& density)
    {
        const openvdb::math::Transform& transform = density.grid->transform();
        const openvdb::Vec3d moved = transform.indexToWorld(
            openvdb::Vec3d(position.x() + sample.x(), position.y() + sample.y(), position.z() + sample.z()));
        to_local_point(position, transform);
        sample = SimdF(static_cast<float>(moved.x()) - position.x(), static_cast<float>(moved.y()) - position.y(),
                       static_cast<float>(moved.z()) - position.z(), sample.w());
    }
};

// Frustum set, samples rotated: the position to local space, then the sample
// turned by the density grid's R, the same for every corner.
struct FrustumRotation {
    __attribute__((always_inline)) static void convert(SimdF& position, SimdF& sample, const VolumeOpenvdbGrid& density)
    {
        to_local_point(position, density.grid->transform());
        rotate_sample(sample, density.xform->inverse_f);
    }
};

// The frustum mapping of a corner voxel to the nearest voxel of the velocity
// grid. Records that share one XForm and equal OpenVDB transforms give the
// corner voxel itself, decided once per step.
struct FrustumVoxelMap {
    explicit FrustumVoxelMap(const VolumeCellCursor& cursor)
        : source(cursor.m_density_grid), target(cursor.m_velocity_grid),
          to_itself(source->xform == target->xform &&
                    (source->grid == target->grid || source->grid->transform() == target->grid->transform()))
    {
    }
    template <int I>
    __attribute__((always_inline)) RUzuzVec3<int> voxel(const VolumeCellCursor& cursor) const
    {
        const RUzuzVec3<int> c = corner_voxel<I>(cursor);
        if (to_itself) return c;
        const RUzuzVec3<float> q = map_voxel_to_grid_frustum(
            RUzuzVec3<float>(static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z)), source,
            target);
        return RUzuzVec3<int>(nearest_voxel(q.x), nearest_voxel(q.y), nearest_voxel(q.z));
    }
    const VolumeOpenvdbGrid* source;
    const VolumeOpenvdbGrid* target;
    bool to_itself;
};

// Linear set, samples as stored, scalar value types: the corner voxel mapped
// into the velocity grid, read through the cursor's accessor.
template <class GridT>
struct LinearStoredScalarSamples {
    static constexpr bool CARRIES = true;
    struct Context {
        explicit Context(const VolumeCellCursor& cursor)
            : to_itself(maps_to_itself(cursor.m_density_grid, cursor.m_velocity_grid)),
              accessor(volume_grid::accessor_of<GridT>(cursor.m_velocity_accessor)),
              model(to_itself ? nullptr : &cursor.m_density_grid->xform->matrix_f),
              inverse(to_itself ? nullptr : &cursor.m_velocity_grid->xform->inverse_f)
        {
        }
        // Decided once per step: the records and their matrices do not change
        // during a walk.
        bool to_itself;
        typename volume_grid::TypedAccessor<GridT>::Accessor& accessor;
        const RUzuzMatrix4x4<float>* model;
        const RUzuzMatrix4x4<float>* inverse;
    };
    template <int I>
    __attribute__((always_inline)) static void read(VolumeCellCursor& cursor, const Context& context)
    {
        const RUzuzVec3<int> voxel = corner_voxel<I>(cursor);
        const RUzuzVec3<int> v =
            context.to_itself ? voxel : map_linear_products(voxel, *context.model, *context.inverse);
        cursor.m_corner_samples[I] = scalar_lanes(context.accessor.getValue(openvdb::Coord(v.x, v.y, v.z)));
    }
};

// Rotation of samples, linear set: the stored rule, then lanes 0 to 2 of every
// computed sample turned by R once all reads of the step are done.
template <class GridT>
struct LinearRotatedScalarSamples : LinearStoredScalarSamples<GridT> {
    struct Context : LinearStoredScalarSamples<GridT>::Context {
        explicit Context(const VolumeCellCursor& cursor)
            : LinearStoredScalarSamples<GridT>::Context(cursor), density(cursor.m_density_grid)
        {
        }
        const VolumeOpenvdbGrid* density;
    };
    template <int I>
    __attribute__((always_inline)) static void finish(VolumeCellCursor& cursor, const Context& context)
    {
        rotate_sample(cursor.m_corner_samples[I], context.density->xform->inverse_f);
    }
};

// Frustum sets, scalar value types: the corner voxel mapped through both
// transforms to the nearest velocity voxel, read through the cursor's
// accessor. The corners' index-space points and the samples are carried into
// local space once all reads are done, by the rule's Convert.
template <class GridT, class Convert>
struct FrustumScalarSamples {
    static constexpr bool CARRIES = true;
    struct Context {
        explicit Context(const VolumeCellCursor& cursor)
            : map(cursor), accessor(volume_grid::accessor_of<GridT>(cursor.m_velocity_accessor))
        {
        }
        FrustumVoxelMap map;
        typename volume_grid::TypedAccessor<GridT>::Accessor& accessor;
    };
    template <int I>
    __attribute__((always_inline)) static void read(VolumeCellCursor& cursor, const Context& context)
    {
        const RUzuzVec3<int> v = context.map.template voxel<I>(cursor);
        cursor.m_corner_samples[I] = scalar_lanes(context.accessor.getValue(openvdb::Coord(v.x, v.y, v.z)));
    }
    template <int I>
    __attribute__((always_inline)) static void finish(VolumeCellCursor& cursor, const Context&)
    {
        Convert::convert(cursor.m_corner_positions[I], cursor.m_corner_samples[I], *cursor.m_density_grid);
    }
};
template <class GridT>
using FrustumStoredScalarSamples = FrustumScalarSamples<GridT, FrustumDisplacement>;
template <class GridT>
using FrustumRotatedScalarSamples = FrustumScalarSamples<GridT, FrustumRotation>;

template <int K, int I, bool WITH_SAMPLES>
inline void carry(VolumeCellCursor& cursor)
{
    constexpr int from = volume_cell_moves::carried_from(K, I);
    if constexpr (from >= 0) {
        cursor.m_corner_positions[I] = cursor.m_corner_positions[from];
        if constexpr (WITH_SAMPLES) cursor.m_corner_samples[I] = cursor.m_corner_samples[from];
    }
}

template <int K, int I, class Positions>
inline void compute_position(VolumeCellCursor& cursor, const CellBounds& b, const typename Positions::Context& context)
{
    if constexpr (volume_cell_moves::carried_from(K, I) < 0) Positions::template write<I>(cursor, b, context);
}

template <int K, int I, class Samples>
inline void compute_sample(VolumeCellCursor& cursor, const typename Samples::Context& context)
{
    if constexpr (volume_cell_moves::carried_from(K, I) < 0) Samples::template read<I>(cursor, context);
}

// A sample rule with a second pass over its computed corners, after all
// reads: finish<I>(cursor, context).
template <class Samples>
concept FinishesCorners = requires(VolumeCellCursor& cursor, const typename Samples::Context& context) {
    Samples::template finish<0>(cursor, context);
};

template <int K, int I, class Samples>
inline void finish_corner(VolumeCellCursor& cursor, const typename Samples::Context& context)
{
    if constexpr (volume_cell_moves::carried_from(K, I) < 0) Samples::template finish<I>(cursor, context);
}

// The step of move K.
template <int K, class Positions, class Samples>
void step(VolumeCellCursor& cursor)
{
    [&]<int... I>(std::integer_sequence<int, I...>) {
        (carry<K, I, Samples::CARRIES>(cursor), ...);
        const CellBounds b = cell_bounds(cursor);
        cursor.m_cell_min = RUzuzVec3<float>(b.lo_x, b.lo_y, b.lo_z);
        const typename Positions::Context positions(cursor);
        (compute_position<K, I, Positions>(cursor, b, positions), ...);
        const typename Samples::Context samples(cursor);
        (compute_sample<K, I, Samples>(cursor, samples), ...);
        if constexpr (FinishesCorners<Samples>) (finish_corner<K, I, Samples>(cursor, samples), ...);
    }(std::make_integer_sequence<int, 8>{});
}

// The 27 steps of one set and sample rule, by move index.
template <class Positions, class Samples>
struct StepRow {
    template <int... K>
    static constexpr Row make(std::integer_sequence<int, K...>)
    {
        return Row{{&step<K, Positions, Samples>...}};
    }
    static constexpr Row steps = make(std::make_integer_sequence<int, 27>{});
};

}  // namespace volume_ops
