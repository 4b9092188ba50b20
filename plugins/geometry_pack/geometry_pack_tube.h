#pragma once
// Curves made ray-traceable: the tube kind chosen by shape, tessellation mode
// and whether normal maps orient ribbons; the curves kept by decimation; and
// one tube built from its settings. The geometry pack's FUR stages build
// their pieces with it, and the fur plug-in compiles this same source in for
// its single tube: one implementation for both (nothing here is a class of
// the class registry, so two plug-ins may each hold a copy of the code).

#include <cstdint>
#include <memory>

#include "qd_base/core_vector.h"

class CurveMesh;
class OfObject;
class TubeMesh;

enum class GeometryTubeKind {
    TUBE_3D,          // capped cones, fixed segments
    RIBBON,           // flat strips along the normal map, fixed segments
    TUBE_FIXED,       // fixed segments
    RIBBON_NAKAMARU,  // flat strips along the normal map, adaptive
    TUBE_NAKAMARU,    // adaptive
};

// The tube attributes of an object, as read (value 0 of the live page; a
// missing attribute reads 0).
struct GeometryTubeSettings {
    int32_t segment_count = 0;
    double flatness = 0.0;
    int32_t radius_values = 0;
    double base_radius = 0.0, tip_radius = 0.0, radius_multiplier = 0.0;
    double decimate = 0.0;
    bool use_normal_map = false;
    int32_t shape = 0, tessellation_mode = 0, adaptive_subdivision_mode = 0;
    double adaptive_subdivision_quality = 0.0;

    static GeometryTubeSettings read(const OfObject& object);
};

// Any shape but 0 gives capped 3D tubes whatever the rest; then the
// tessellation mode picks fixed (0) or adaptive segments, and normal maps
// in use turn the tube into a ribbon.
GeometryTubeKind geometry_pack_tube_kind(const int32_t& shape, const int32_t& tessellation_mode,
                                         const bool& normal_maps_used);
bool geometry_pack_tube_kind_is_adaptive(const GeometryTubeKind& kind);
// Normal maps orient ribbons only when asked for and the curves have one.
bool geometry_pack_tube_uses_normal_maps(const CurveMesh& curves, const bool& use_normal_map);
// 1 for the 3D tubes; 0 whenever normal maps are asked for (even on curves
// without one, which then get a flat tube); otherwise 1 - flatness.
double geometry_pack_tube_cross_section_ratio(const GeometryTubeKind& kind, const bool& use_normal_map,
                                              const double& flatness);
// An empty tube of the kind.
std::unique_ptr<TubeMesh> geometry_pack_create_tube(const GeometryTubeKind& kind);
// A segment count or adaptive mode as a count: a negative value would wrap
// to billions of pieces per curve, so it counts 0 (no segments; the adaptive
// kinds take 0 as 1).
uint32_t geometry_pack_tube_count(const int32_t& value);
// The most pieces a tube cuts one curve segment into, fixed or adaptive
// (the classes' own bound of "segment_count").
constexpr uint32_t GEOMETRY_TUBE_MAX_COUNT = 64;
// The count of the attribute named, at most GEOMETRY_TUBE_MAX_COUNT: a
// larger one is warned about and lowered to it.
uint32_t geometry_pack_tube_bounded_count(const int32_t& value, const char* name);
// A radius setting that is no finite number counts 0, so the tube's box
// stays finite.
float geometry_pack_tube_radius(const double& value);

// The curves kept of count curves when the fraction d is dropped: all of
// them (in order) for d not above 0, none for d of 1 or more; otherwise a
// fresh Mersenne Twister at its default seed draws one word r per curve in
// order, and the curve stays when r / (2^32 - 1) is not below d. The same
// count and fraction always keep the same curves.
CoreVector<unsigned int> geometry_pack_decimate_curves(const unsigned int& count, const double& d);

// The tube of the curves: decimated, of the kind the settings give, set
// with its cross-section ratio and segment count or adaptive quality (the
// adaptive kinds take the adaptive mode first; both counts bounded), then
// its radius settings: the base and tip radii when "radius_values" is
// non-zero, the curves' own when it is 0.
std::unique_ptr<TubeMesh> geometry_pack_build_tube(const CurveMesh& curves, const GeometryTubeSettings& settings);
