/*
 * Turns the curves of an object into one ray-traceable tube mesh. Attributes are first copied into
 * a plain settings struct, and from then on every step works on those values and the curves alone.
 * The build step picks the curves to keep, settles the kind, derives the cross-section ratio from
 * it, creates the matching mesh and fills it, then applies the radii. Kind selection, mesh
 * creation and the adaptive test must agree with one another, because the build step casts the
 * mesh by kind without a runtime check.
 */
#include "geometry_pack/geometry_pack_tube.h"

#include <cmath>

#include "qd_base/core_log.h"
#include "qd_curve/curve_mesh.h"
#include "qd_curve/ribbon_mesh.h"
#include "qd_curve/tube_mesh.h"
#include "qd_curve/tube_mesh_3d.h"
#include "qd_curve/tube_mesh_fixed.h"
#include "qd_curve/tube_mesh_nakamaru.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_random/g_random_mt.h"

namespace {

const OfAttr* attr_of(const OfObject& object, const char* name) { return object.attribute_exists(name); }

int32_t long_of(const OfObject& object, const char* name)
{
    const OfAttr* attr = attr_of(object, name);
    return attr ? attr->get_long(0, OfAttr::VALUE_PAGE_LIVE) : 0;
}

double double_of(const OfObject& object, const char* name)
{
    const OfAttr* attr = attr_of(object, name);
    return attr ? attr->get_double(0, OfAttr::VALUE_PAGE_LIVE) : 0.0;
}

bool bool_of(const OfObject& object, const char* name)
{
    const OfAttr* attr = attr_of(object, name);
    return attr && attr->get_bool(0, OfAttr::VALUE_PAGE_LIVE);
}

} // namespace

// Missing attributes read as zero, which has a different effect per field: decimate 0 keeps every
// curve and flatness 0 gives a ratio of 1, while radius_multiplier becomes 0 rather than 1.
GeometryTubeSettings GeometryTubeSettings::read(const OfObject& object)
{
    GeometryTubeSettings s;
    s.segment_count = long_of(object, "segment_count");
    s.flatness = double_of(object, "flatness");
    s.radius_values = long_of(object, "radius_values");
    s.base_radius = double_of(object, "base_radius");
    s.tip_radius = double_of(object, "tip_radius");
    s.radius_multiplier = double_of(object, "radius_multiplier");
    s.decimate = double_of(object, "decimate");
    s.shape = long_of(object, "shape");
    s.use_normal_map = bool_of(object, "use_normal_map");
    s.adaptive_subdivision_quality = double_of(object, "adaptive_subdivision_quality");
    s.tessellation_mode = long_of(object, "tessellation_mode");
    s.adaptive_subdivision_mode = long_of(object, "adaptive_subdivision_mode");
    return s;
}

// Any non-zero tessellation mode, negative ones included, selects an adaptive kind.
GeometryTubeKind geometry_pack_tube_kind(const int32_t& shape, const int32_t& tessellation_mode,
                                         const bool& normal_maps_used)
{
    if (shape != 0) return GeometryTubeKind::TUBE_3D;
    if (tessellation_mode == 0) return normal_maps_used ? GeometryTubeKind::RIBBON : GeometryTubeKind::TUBE_FIXED;
    return normal_maps_used ? GeometryTubeKind::RIBBON_NAKAMARU : GeometryTubeKind::TUBE_NAKAMARU;
}

// Decides which cast geometry_pack_build_tube applies: kinds listed here must be created as a
// TubeMeshNakamaru or a class derived from it, all others as a TubeMeshFixed or a class derived
// from it.
bool geometry_pack_tube_kind_is_adaptive(const GeometryTubeKind& kind)
{
    return kind == GeometryTubeKind::RIBBON_NAKAMARU || kind == GeometryTubeKind::TUBE_NAKAMARU;
}

bool geometry_pack_tube_uses_normal_maps(const CurveMesh& curves, const bool& use_normal_map)
{
    return use_normal_map && curves.get_normal_map_count() >= 1;
}

double geometry_pack_tube_cross_section_ratio(const GeometryTubeKind& kind, const bool& use_normal_map,
                                              const double& flatness)
{
    if (kind == GeometryTubeKind::TUBE_3D) return 1.0;
    if (use_normal_map) return 0.0;
    return 1.0 - flatness;
}

std::unique_ptr<TubeMesh> geometry_pack_create_tube(const GeometryTubeKind& kind)
{
    switch (kind) {
    case GeometryTubeKind::TUBE_3D: return std::make_unique<TubeMesh3d>();
    case GeometryTubeKind::RIBBON: return std::make_unique<RibbonMesh>();
    case GeometryTubeKind::TUBE_FIXED: return std::make_unique<TubeMeshFixed>();
    case GeometryTubeKind::RIBBON_NAKAMARU: return std::make_unique<RibbonMeshNakamaru>();
    case GeometryTubeKind::TUBE_NAKAMARU: return std::make_unique<TubeMeshNakamaru>();
    }
    // Reached only by a value outside the enumerators. geometry_pack_tube_kind yields none, so the
    // build step uses the mesh without a null test.
    return nullptr;
}

uint32_t geometry_pack_tube_count(const int32_t& value)
{
    return value < 0 ? 0u : static_cast<uint32_t>(value);
}

uint32_t geometry_pack_tube_bounded_count(const int32_t& value, const char* name)
{
    // Negatives become 0 before the comparison, so -5 gives 0 with no warning, 64 passes
    // unchanged, and 65 is warned about and gives 64.
    const uint32_t count = geometry_pack_tube_count(value);
    if (count <= GEOMETRY_TUBE_MAX_COUNT) return count;
    // Every piece is built and boxed one by one: a count in the billions
    // would hold the build for hours.
    CORE_LOG_WARNING("The tube's \"" << name << "\" of " << count << " is above " << GEOMETRY_TUBE_MAX_COUNT << ": "
                                      << GEOMETRY_TUBE_MAX_COUNT << " is used.\n");
    return GEOMETRY_TUBE_MAX_COUNT;
}

float geometry_pack_tube_radius(const double& value)
{
    const float radius = static_cast<float>(value);
    // The test is on the narrowed value: 1e39 is finite as a double but infinite as an IEEE float,
    // and so gives 0. Negative radii pass through.
    return std::isfinite(radius) ? radius : 0.0f;
}

CoreVector<unsigned int> geometry_pack_decimate_curves(const unsigned int& count, const double& d)
{
    CoreVector<unsigned int> selection;
    // Needed apart from the loop: the largest word scales to exactly 1, so its curve would survive
    // the comparison at d = 1.
    if (d >= 1.0) return selection;
    selection.reserve(count);
    // Written as a negation so that NaN lands here and keeps all curves; in the loop below every
    // comparison with NaN would fail and drop them all.
    if (!(d > 0.0)) {
        for (unsigned int i = 0; i < count; ++i) selection.add(i);
        return selection;
    }
    // The scale maps a word onto 0 .. 1 inclusive.
    const double scale = 1.0 / 4294967295.0;
    // Local to the call, so the selection never depends on earlier calls.
    const GRandomMt random;
    for (unsigned int i = 0; i < count; ++i) {
        // Drawn for dropped curves too, which ties word i to curve i: raising d only removes
        // curves from the selection, never swaps others in.
        const uint32_t r = random.genrand_int32();
        // With d = 0.25, the word 1073741824 scales to just above 0.25 and keeps its curve;
        // 1073741823 falls just below and drops it.
        if (static_cast<double>(r) * scale >= d) selection.add(i);
    }
    return selection;
}

std::unique_ptr<TubeMesh> geometry_pack_build_tube(const CurveMesh& curves, const GeometryTubeSettings& settings)
{
    const CoreVector<unsigned int> selection = geometry_pack_decimate_curves(curves.get_primitive_count(), settings.decimate);
    const GeometryTubeKind kind = geometry_pack_tube_kind(
        settings.shape, settings.tessellation_mode, geometry_pack_tube_uses_normal_maps(curves, settings.use_normal_map));
    const double ratio = geometry_pack_tube_cross_section_ratio(kind, settings.use_normal_map, settings.flatness);
    std::unique_ptr<TubeMesh> tube = geometry_pack_create_tube(kind);
    if (geometry_pack_tube_kind_is_adaptive(kind)) {
        auto* adaptive = static_cast<TubeMeshNakamaru*>(tube.get());
        // This set() call carries no subdivision count, so the count is handed over beforehand.
        adaptive->set_subdiv_count(
            geometry_pack_tube_bounded_count(settings.adaptive_subdivision_mode, "adaptive_subdivision_mode"));
        adaptive->set(curves, selection, ratio, settings.adaptive_subdivision_quality);
    } else {
        // The 3D tube and the fixed ribbon come this way too, so both classes must derive from
        // TubeMeshFixed.
        static_cast<TubeMeshFixed*>(tube.get())
            ->set(curves, selection, ratio, geometry_pack_tube_bounded_count(settings.segment_count, "segment_count"));
    }
    // A non-zero "radius_values" lets the base and tip radii override the
    // curves' own; 0 keeps the curves' radii.
    tube->set_radius_info(settings.radius_values != 0, geometry_pack_tube_radius(settings.base_radius),
                          geometry_pack_tube_radius(settings.tip_radius),
                          geometry_pack_tube_radius(settings.radius_multiplier));
    return tube;
}
