// Rays carried through generation, intersection and shading.
//
// RUzuzBasicRay holds an origin and a direction (not necessarily of unit
// length) with the per-axis reciprocal and sign that box and triangle tests
// need; both always follow the direction. RUzuzRay adds what the renderer
// needs: type, time, depth of field, two offset rays and the footprint that
// follows from them. All are plain values, copied freely.
#pragma once

#include "qd_base/core_base_object.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_vec.h"

#include <cmath>
#include <cstdint>

// The two rays offset by one step in the image's x and y directions (whole
// rays, not derivatives).
struct RUzuzRayDifferential {
    RUzuzVec3<double> rx_origin{0.0, 0.0, 0.0};
    RUzuzVec3<double> rx_direction{0.0, 0.0, 0.0};
    RUzuzVec3<double> ry_origin{0.0, 0.0, 0.0};
    RUzuzVec3<double> ry_direction{0.0, 0.0, 0.0};
};

class RUzuzBasicRay : public CoreBaseType {
public:
    // Origin, direction and inverse direction zero (the inverse is not
    // infinite until a direction is set), signs false.
    RUzuzBasicRay() = default;
    RUzuzBasicRay(const RUzuzVec3<double>& origin, const RUzuzVec3<double>& direction) : m_origin(origin)
    {
        set_direction(direction);
    }
    RUzuzBasicRay(const RUzuzBasicRay&) = default;
    RUzuzBasicRay(RUzuzBasicRay&&) = default;
    RUzuzBasicRay& operator=(const RUzuzBasicRay&) = default;
    RUzuzBasicRay& operator=(RUzuzBasicRay&&) = default;

    static const CoreClassInfo& class_info();
    const CoreClassInfo& get_class_info() const { return class_info(); }
    static void ___class_destructor__(void* object, const bool& is_array);

    const RUzuzVec3<double>& get_origin() const { return m_origin; }
    const RUzuzVec3<double>& get_position() const { return m_origin; }
    const RUzuzVec3<double>& get_direction() const { return m_direction; }
    const RUzuzVec3<double>& get_inverse_direction() const { return m_inverse_direction; }
    // Three flags, x, y, z: true where the direction is strictly negative.
    const bool* get_sign() const { return m_sign; }

    void set_origin(const RUzuzVec3<double>& origin) { m_origin = origin; }
    void set_position(const RUzuzVec3<double>& origin) { m_origin = origin; }
    // A zero component gives an infinite reciprocal of that zero's sign.
    void set_direction(const RUzuzVec3<double>& direction)
    {
        m_direction = direction;
        update_inverse();
    }

    RUzuzVec3<double> compute_position(const double& t) const { return m_origin + m_direction * t; }
    // The parameter of the point's projection onto the ray's line.
    double compute_t(const RUzuzVec3<double>& point) const
    {
        return (point - m_origin).dot(m_direction) / m_direction.dot(m_direction);
    }
    // This ray becomes source carried through matrix: the origin as a point
    // (no projective division), the direction by the 3x3 block (not
    // renormalised). Only the basic-ray fields change.
    void transform(const RUzuzBasicRay& source, const RUzuzMatrix4x4<double>& matrix)
    {
        const RUzuzVec3<double> origin = matrix.transform_point(source.m_origin);
        const RUzuzVec3<double> direction = matrix.transform_vector(source.m_direction);
        m_origin = origin;
        set_direction(direction);
    }

protected:
    void update_inverse()
    {
        for (unsigned int i = 0; i < 3; ++i) {
            m_inverse_direction[i] = 1.0 / m_direction[i];
            m_sign[i] = m_direction[i] < 0.0;
        }
    }

    RUzuzVec3<double> m_origin{0.0, 0.0, 0.0};
    RUzuzVec3<double> m_direction{0.0, 0.0, 0.0};
    RUzuzVec3<double> m_inverse_direction{0.0, 0.0, 0.0};
    bool m_sign[3] = {false, false, false};
};

class RUzuzRay : public RUzuzBasicRay {
public:
    enum Type : int32_t {
        TYPE_CAMERA = 0,
        TYPE_SHADOW = 1,
        TYPE_GI = 2,
        TYPE_REFLECTION = 3,
        TYPE_REFRACTION = 4,
        TYPE_SSS = 5,
        TYPE_PREVIZ = 6,
        TYPE_BAKING = 7
    };

    RUzuzRay() = default;
    RUzuzRay(const RUzuzVec3<double>& origin, const RUzuzVec3<double>& direction) : RUzuzBasicRay(origin, direction) {}
    RUzuzRay(const RUzuzRay&) = default;
    RUzuzRay(RUzuzRay&&) = default;
    RUzuzRay& operator=(const RUzuzRay&) = default;
    RUzuzRay& operator=(RUzuzRay&&) = default;

    static const CoreClassInfo& class_info();
    const CoreClassInfo& get_class_info() const { return class_info(); }
    static void ___class_destructor__(void* object, const bool& is_array);

    // "TYPE_CAMERA" ... "TYPE_BAKING"; "TYPE_UNKNOWN" for any other value.
    static const char* get_type_name(const Type& type);

    const bool& has_differentials() const { return m_has_differentials; }
    const RUzuzRayDifferential& get_differentials() const { return m_differentials; }
    const double& get_time() const { return m_time; }
    const double& get_spot_size() const { return m_spot_size; }
    const double& get_spot_size_diff() const { return m_spot_size_diff; }
    const double& get_focus_distance() const { return m_focus_distance; }
    const double& get_defocus_speed() const { return m_defocus_speed; }
    const Type& get_type() const { return m_type; }

    void set_time(const double& time) { m_time = time; }
    void set_type(const Type& type) { m_type = type; }

    void set_depth_of_field(const double& focus_distance, const double& defocus_speed)
    {
        m_focus_distance = focus_distance;
        m_defocus_speed = defocus_speed;
    }
    void reset_depth_of_field()
    {
        m_focus_distance = 0.0;
        m_defocus_speed = 0.0;
    }
    // The blur radius at distance t along the ray.
    double get_defocus_value(const double& t) const { return std::fabs(t - m_focus_distance) * m_defocus_speed; }

    void set_spot_size(const double& spot_size, const double& spot_size_diff)
    {
        m_spot_size = spot_size;
        m_spot_size_diff = spot_size_diff;
    }
    // The footprint at distance t.
    double compute_spot_size(const double& t) const { return m_spot_size + m_spot_size_diff * t; }

    // The offset rays' directions are read as unit vectors.
    void set_differentials(const RUzuzRayDifferential& differentials)
    {
        m_differentials = differentials;
        m_has_differentials = true;
        compute_spot_size_from_differentials();
    }
    void set_differentials(const RUzuzRayDifferential& differentials, const double& spot_size,
                           const double& spot_size_diff)
    {
        m_differentials = differentials;
        m_has_differentials = true;
        m_spot_size = spot_size;
        m_spot_size_diff = spot_size_diff;
    }
    // The stored offset rays stay but are no longer meaningful.
    void reset_differentials(const double& spot_size, const double& spot_size_diff)
    {
        m_has_differentials = false;
        m_spot_size = spot_size;
        m_spot_size_diff = spot_size_diff;
    }
    void update_spot_size()
    {
        if (m_has_differentials) {
            compute_spot_size_from_differentials();
        } else {
            m_spot_size = 0.0;
            m_spot_size_diff = 0.0;
        }
    }

private:
    // Origin spread from the larger offset, growth from the smaller angle.
    void compute_spot_size_from_differentials()
    {
        const double ax = (m_differentials.rx_origin - m_origin).length_squared();
        const double ay = (m_differentials.ry_origin - m_origin).length_squared();
        const double spread = std::sqrt(ax < ay ? ay : ax);
        m_spot_size = 1e308 < spread ? 1e308 : spread;
        const double cx = m_direction.dot(m_differentials.rx_direction);
        const double cy = m_direction.dot(m_differentials.ry_direction);
        const double c = cx < cy ? cy : cx;
        if (!(c > 0.0)) m_spot_size_diff = 1e308;
        else if (c >= 1.0) m_spot_size_diff = 0.0;
        else m_spot_size_diff = std::sqrt(1.0 - c * c) / c;
    }

    bool m_has_differentials = false;
    RUzuzRayDifferential m_differentials;
    double m_time = 0.0;
    double m_spot_size = 0.0;
    double m_spot_size_diff = 0.0;
    double m_focus_distance = 0.0;
    double m_defocus_speed = 0.0;
    Type m_type = TYPE_CAMERA;
};
