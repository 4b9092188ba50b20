#pragma once
// The sampling headers the readers fill and the scene exchange keeps per
// item: how an object is animated, how a geometry deforms, a curves
// object's description, a camera's evaluated attributes and an object's
// visibility over time. Plain records, copied and moved member-wise.

#include <cstdint>

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_geom/geometry_uv_map.h"
#include "qd_math/ruzuz_vec.h"

struct AbcAnimationHeader {
    uint32_t m_sample_count = 0;
    double m_start_time = 0.0;
    double m_end_time = 0.0;
};

struct AbcDeformationHeader {
    enum DeformationType : int32_t {
        DEFORMATION_TYPE_CONSTANT = 0,
        DEFORMATION_TYPE_HOMOGENEOUS,
        DEFORMATION_TYPE_HETEROGENEOUS,
        DEFORMATION_TYPE_COUNT
    };
    static const char* get_deformation_type_name(const DeformationType& type);

    DeformationType m_type = DEFORMATION_TYPE_CONSTANT;
    uint32_t m_sample_count = 0;
    double m_start_time = 0.0;
    double m_end_time = 0.0;
};

// Apertures, film offsets and focal length in metres.
struct AbcCameraHeader {
    enum FitMode : int32_t {
        FIT_MODE_UNDEFINED = -1,
        FIT_MODE_HORIZONTAL = 0,
        FIT_MODE_VERTICAL,
        FIT_MODE_REMAP,
        FIT_MODE_FILL,
        FIT_MODE_COUNT
    };
    static const char* get_fit_mode_name(const FitMode& mode);

    double m_vertical_aperture = 0.0;
    double m_horizontal_aperture = 0.0;
    double m_focal_length = 0.0;
    double m_horizontal_film_offset = 0.0;
    double m_vertical_film_offset = 0.0;
    double m_focus_distance = 0.0;
    double m_f_stop = 0.0;
    double m_lens_squeeze_ratio = 0.0;
    double m_overscan_left = 0.0;
    double m_overscan_right = 0.0;
    double m_overscan_top = 0.0;
    double m_overscan_bottom = 0.0;
    FitMode m_fit_mode = FIT_MODE_UNDEFINED;
};

// The enumerations hold the archive library's values unchanged.
struct AbcCurveHeader {
    enum BasisType : int32_t {
        BASIS_TYPE_NONE = 0,
        BASIS_TYPE_BEZIER,
        BASIS_TYPE_BSPLINE,
        BASIS_TYPE_CATMULLROM,
        BASIS_TYPE_HERMITE,
        BASIS_TYPE_POWER,
        BASIS_TYPE_COUNT
    };
    enum CurveType : int32_t { CURVE_TYPE_CUBIC = 0, CURVE_TYPE_LINEAR, CURVE_TYPE_VARIABLE_ORDER, CURVE_TYPE_COUNT };
    enum PeriodicityType : int32_t {
        PERIODICITY_TYPE_NON_PERIODIC = 0,
        PERIODICITY_TYPE_PERIODIC,
        PERIODICITY_TYPE_COUNT
    };
    static const char* get_basis_type_name(const BasisType& type);
    static const char* get_curve_type_name(const CurveType& type);
    static const char* get_periodicity_type_name(const PeriodicityType& type);

    BasisType m_basis_type = BASIS_TYPE_NONE;
    CurveType m_curve_type = CURVE_TYPE_CUBIC;
    PeriodicityType m_periodicity_type = PERIODICITY_TYPE_NON_PERIODIC;
    CoreArray<RUzuzVec3<float>> m_positions;
    CoreArray<unsigned int> m_vertex_counts;  // per curve
    CoreArray<unsigned char> m_orders;        // per curve
    CoreArray<float> m_radii;
    CoreArray<unsigned int> m_radius_indices;  // for indexed widths
    CoreArray<GeometryUvMap> m_uv_maps;
    CoreArray<GeometryColorMap> m_color_maps;
    CoreArray<GeometryNormalMap> m_normal_maps;
    CoreVector<CoreString> m_property_names;
};

class AbcVisibilityHeader {
public:
    enum VisibilityType : int32_t {
        VISIBILITY_TYPE_UNDEFINED = 0,
        VISIBILITY_TYPE_ANIMATED,
        VISIBILITY_TYPE_CONSTANT_HIDDEN,
        VISIBILITY_TYPE_CONSTANT_VISIBLE,
        VISIBILITY_TYPE_COUNT
    };
    static const char* get_visibility_type_name(const VisibilityType& type);

    AbcVisibilityHeader();
    // The header of an archive object (an IObject): undefined with the
    // range (0, 0) when it has no visibility property or the property has
    // no sample.
    explicit AbcVisibilityHeader(void* object);

    bool is_undefined() const { return m_type == VISIBILITY_TYPE_UNDEFINED; }
    bool is_animated() const { return m_type == VISIBILITY_TYPE_ANIMATED; }
    bool is_constant_hidden() const { return m_type == VISIBILITY_TYPE_CONSTANT_HIDDEN; }
    bool is_constant_visible() const { return m_type == VISIBILITY_TYPE_CONSTANT_VISIBLE; }
    bool is_undefined_or_constant() const { return m_type != VISIBILITY_TYPE_ANIMATED; }
    // Shown unless hidden or animated.
    bool get_constant_visibility() const { return is_undefined() || is_constant_visible(); }

    void inherit_parent_visibility_header(const AbcVisibilityHeader& parent);

    VisibilityType m_type;
    // The times of the first and the last sample.
    CoreArray<double> m_time_range;
};
