// Values that vary along the curves of a curve mesh: radius, uvw, colour and
// normal. Each map decides once, when its values are set, how they lie over
// the curves (one per curve, root and tip, one per vertex, or one per vertex
// with an end value at each side) and keeps the one evaluator that fits, so
// an evaluation is a single indirect call.
//
// Values are stored compactly: radii as half floats, uvw quantised over their
// box, colours as bytes. Evaluation follows the cubic rule of the curve
// positions in single precision, without their straight continuation past the
// end. A curve beyond the topology's curves, or a map without values,
// evaluates to zero.
#pragma once

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_index_array.h"
#include "qd_base/core_string.h"
#include "qd_geom/geometry_positions.h"
#include "qd_math/ruzuz_vec.h"

#include <cstdint>

class CurveMeshTopology;
class GeometryUvMap;
class GeometryColorMap;
class GeometryNormalMap;

class CurveMeshMap {
public:
    enum Mode : uint32_t {
        MODE_NONE = 0,
        MODE_UNIFORM = 1,     // one value per curve
        MODE_LINEAR = 2,      // root and tip of each curve
        MODE_BEZIER = 3,      // one value per vertex passed through
        MODE_BEZIER_EXT = 4,  // one per vertex plus an end value at each side
    };

    CurveMeshMap() = default;
    CurveMeshMap(const CurveMeshMap&) = default;
    CurveMeshMap& operator=(const CurveMeshMap&) = default;
    CurveMeshMap(CurveMeshMap&&) = default;
    CurveMeshMap& operator=(CurveMeshMap&&) = default;

    uint32_t m_mode = MODE_NONE;
};

class CurveMeshRadiusMap : public CurveMeshMap {
public:
    typedef float (CurveMeshRadiusMap::*Compute)(const CurveMeshTopology&, const unsigned int&, const float&) const;

    CurveMeshRadiusMap() = default;
    CurveMeshRadiusMap(const CurveMeshRadiusMap&) = default;
    CurveMeshRadiusMap& operator=(const CurveMeshRadiusMap&) = default;
    CurveMeshRadiusMap(CurveMeshRadiusMap&& other) noexcept;
    CurveMeshRadiusMap& operator=(CurveMeshRadiusMap&& other) noexcept;
    ~CurveMeshRadiusMap() = default;

    unsigned long long get_memory_size() const;

    // One radius per layout slot, or through indices one index per slot.
    // False, the map emptied, when the count fits no layout or an index lies
    // beyond the values.
    bool init(const CurveMeshTopology& topology, const CoreBasicArray<float>& values,
              const CoreBasicArray<unsigned int>& indices);
    // Exactly one (root, tip) pair per curve.
    bool init(const CurveMeshTopology& topology, const CoreBasicArray<RUzuzVec2<float>>& root_and_tip);
    void clear();
    // The stored radii (after any reduction) and plain indices; false, both
    // emptied, for an empty map.
    bool get_values(CoreArray<float>& values, CoreArray<unsigned int>& indices) const;

    float compute_radius(const CurveMeshTopology& topology, const unsigned int& curve, const float& t) const;

    float compute_radius_uniform(const CurveMeshTopology&, const unsigned int&, const float&) const;
    float compute_radius_linear(const CurveMeshTopology&, const unsigned int&, const float&) const;
    float compute_radius_bezier(const CurveMeshTopology&, const unsigned int&, const float&) const;
    float compute_radius_bezier_ext(const CurveMeshTopology&, const unsigned int&, const float&) const;
    float compute_radius_uniform_index(const CurveMeshTopology&, const unsigned int&, const float&) const;
    float compute_radius_linear_index(const CurveMeshTopology&, const unsigned int&, const float&) const;
    float compute_radius_bezier_index(const CurveMeshTopology&, const unsigned int&, const float&) const;
    float compute_radius_bezier_ext_index(const CurveMeshTopology&, const unsigned int&, const float&) const;

    CoreArray<uint16_t> m_values;  // half floats
    CoreIndexArray m_indices;
    Compute m_compute = nullptr;
};

class CurveMeshUvMap : public CurveMeshMap {
public:
    typedef void (CurveMeshUvMap::*Compute)(const CurveMeshTopology&, const unsigned int&, const float&,
                                            RUzuzVec3<double>&, RUzuzVec3<double>&) const;

    CurveMeshUvMap() = default;
    CurveMeshUvMap(const CurveMeshUvMap&) = default;
    CurveMeshUvMap& operator=(const CurveMeshUvMap&) = default;
    CurveMeshUvMap(CurveMeshUvMap&& other) noexcept;
    CurveMeshUvMap& operator=(CurveMeshUvMap&& other) noexcept;
    ~CurveMeshUvMap() = default;

    unsigned long long get_memory_size() const;
    bool init(const CurveMeshTopology& topology, const GeometryUvMap& source);

    void compute_uvw(const CurveMeshTopology& topology, const unsigned int& curve, const float& t,
                     RUzuzVec3<double>& uvw, RUzuzVec3<double>& duvw) const;

    void compute_uvw_uniform(const CurveMeshTopology&, const unsigned int&, const float&, RUzuzVec3<double>&,
                             RUzuzVec3<double>&) const;
    void compute_uvw_linear(const CurveMeshTopology&, const unsigned int&, const float&, RUzuzVec3<double>&,
                            RUzuzVec3<double>&) const;
    void compute_uvw_bezier(const CurveMeshTopology&, const unsigned int&, const float&, RUzuzVec3<double>&,
                            RUzuzVec3<double>&) const;
    void compute_uvw_bezier_ext(const CurveMeshTopology&, const unsigned int&, const float&, RUzuzVec3<double>&,
                                RUzuzVec3<double>&) const;
    void compute_uvw_uniform_index(const CurveMeshTopology&, const unsigned int&, const float&, RUzuzVec3<double>&,
                                   RUzuzVec3<double>&) const;
    void compute_uvw_linear_index(const CurveMeshTopology&, const unsigned int&, const float&, RUzuzVec3<double>&,
                                  RUzuzVec3<double>&) const;
    void compute_uvw_bezier_index(const CurveMeshTopology&, const unsigned int&, const float&, RUzuzVec3<double>&,
                                  RUzuzVec3<double>&) const;
    void compute_uvw_bezier_ext_index(const CurveMeshTopology&, const unsigned int&, const float&, RUzuzVec3<double>&,
                                      RUzuzVec3<double>&) const;

    GeometryCompressedVertices m_values;
    CoreIndexArray m_indices;
    CoreString m_name;
    Compute m_compute = nullptr;
};

class CurveMeshColorMap : public CurveMeshMap {
public:
    typedef void (CurveMeshColorMap::*Compute)(const CurveMeshTopology&, const unsigned int&, const float&,
                                               RUzuzVec4<float>&) const;
    static const float s_inv_255;

    CurveMeshColorMap() = default;
    CurveMeshColorMap(const CurveMeshColorMap&) = default;
    CurveMeshColorMap& operator=(const CurveMeshColorMap&) = default;
    CurveMeshColorMap(CurveMeshColorMap&& other) noexcept;
    CurveMeshColorMap& operator=(CurveMeshColorMap&& other) noexcept;
    ~CurveMeshColorMap() = default;

    unsigned long long get_memory_size() const;
    bool init(const CurveMeshTopology& topology, const GeometryColorMap& source);

    void compute_color(const CurveMeshTopology& topology, const unsigned int& curve, const float& t,
                       RUzuzVec4<float>& color) const;

    void compute_color_uniform(const CurveMeshTopology&, const unsigned int&, const float&, RUzuzVec4<float>&) const;
    void compute_color_linear(const CurveMeshTopology&, const unsigned int&, const float&, RUzuzVec4<float>&) const;
    void compute_color_bezier(const CurveMeshTopology&, const unsigned int&, const float&, RUzuzVec4<float>&) const;
    void compute_color_bezier_ext(const CurveMeshTopology&, const unsigned int&, const float&, RUzuzVec4<float>&) const;
    void compute_color_uniform_index(const CurveMeshTopology&, const unsigned int&, const float&,
                                     RUzuzVec4<float>&) const;
    void compute_color_linear_index(const CurveMeshTopology&, const unsigned int&, const float&,
                                    RUzuzVec4<float>&) const;
    void compute_color_bezier_index(const CurveMeshTopology&, const unsigned int&, const float&,
                                    RUzuzVec4<float>&) const;
    void compute_color_bezier_ext_index(const CurveMeshTopology&, const unsigned int&, const float&,
                                        RUzuzVec4<float>&) const;

    CoreArray<RUzuzVec4<unsigned char>> m_values;
    CoreIndexArray m_indices;
    CoreString m_name;
    Compute m_compute = nullptr;
};

class CurveMeshNormalMap : public CurveMeshMap {
public:
    typedef void (CurveMeshNormalMap::*Compute)(const CurveMeshTopology&, const unsigned int&, const float&,
                                                RUzuzVec3<float>&) const;

    CurveMeshNormalMap() = default;
    CurveMeshNormalMap(const CurveMeshNormalMap&) = default;
    CurveMeshNormalMap& operator=(const CurveMeshNormalMap&) = default;
    CurveMeshNormalMap(CurveMeshNormalMap&& other) noexcept;
    CurveMeshNormalMap& operator=(CurveMeshNormalMap&& other) noexcept;
    ~CurveMeshNormalMap() = default;

    unsigned long long get_memory_size() const;
    bool init(const CurveMeshTopology& topology, const GeometryNormalMap& source);

    // Not normalised.
    void compute_normal(const CurveMeshTopology& topology, const unsigned int& curve, const float& t,
                        RUzuzVec3<float>& normal) const;
    void compute_normal(const CurveMeshTopology& topology, const unsigned int& curve, const double& t,
                        RUzuzVec3<double>& normal) const;

    void compute_normal_uniform(const CurveMeshTopology&, const unsigned int&, const float&, RUzuzVec3<float>&) const;
    void compute_normal_linear(const CurveMeshTopology&, const unsigned int&, const float&, RUzuzVec3<float>&) const;
    void compute_normal_bezier(const CurveMeshTopology&, const unsigned int&, const float&, RUzuzVec3<float>&) const;
    void compute_normal_bezier_ext(const CurveMeshTopology&, const unsigned int&, const float&,
                                   RUzuzVec3<float>&) const;
    void compute_normal_uniform_index(const CurveMeshTopology&, const unsigned int&, const float&,
                                      RUzuzVec3<float>&) const;
    void compute_normal_linear_index(const CurveMeshTopology&, const unsigned int&, const float&,
                                     RUzuzVec3<float>&) const;
    void compute_normal_bezier_index(const CurveMeshTopology&, const unsigned int&, const float&,
                                     RUzuzVec3<float>&) const;
    void compute_normal_bezier_ext_index(const CurveMeshTopology&, const unsigned int&, const float&,
                                         RUzuzVec3<float>&) const;

    CoreArray<RUzuzVec3<float>> m_values;
    CoreIndexArray m_indices;
    CoreString m_name;
    Compute m_compute = nullptr;
};
