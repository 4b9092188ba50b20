// The FUR stages: every curve mesh of the object's geometry (exactly that
// class) replaced by a ray-traced tube or ribbon, shared between objects by
// key; every other geometry passes through as the input's own item.
#include <memory>

#include "geometry_pack/geometry_pack_builders.h"
#include "geometry_pack/geometry_pack_module.h"
#include "geometry_pack/geometry_pack_pieces.h"
#include "geometry_pack/geometry_pack_tasks.h"
#include "geometry_pack/geometry_pack_tube.h"
#include "qd_curve/curve_mesh.h"
#include "qd_curve/tube_mesh.h"
#include "qd_geom/geometry_object_bundle.h"
#include "qd_geom/geometry_scene_info.h"

// The cast lets a null or non-curve source end in a null result instead of a build. A finished
// tube is released from its smart pointer, so ownership goes to the caller as a raw ResourceData.
ResourceData* BuildGeometryWithTubeTask::build(const unsigned int&)
{
    const CurveMesh* curves = dynamic_cast<const CurveMesh*>(get_common().source);
    if (!curves) return nullptr;
    return geometry_pack_build_tube(*curves, m_settings).release();
}

namespace GeometryPackBuilders {

namespace {

class TubePieceBuilder : public GeometryPackPieceBuilder {
public:
    explicit TubePieceBuilder(const GeometryTubeSettings& settings) : m_settings(settings) {}

    // A subclass of curve mesh is passed through.
    bool transforms(const GeometryObjectBundle& input, const unsigned int& index) const override
    {
        // Comparing class info addresses matches CurveMesh itself and nothing derived from it,
        // which a dynamic_cast would also accept. An entry without data is not transformed either.
        const ResourceData* data = geometry_pack_entry_data(&input, index);
        return data && &data->get_class_info() == &CurveMesh::class_info();
    }
    std::unique_ptr<BuildGeometryTask> create_task(const BuildGeometryTask::Common& common) const override
    {
        return std::make_unique<BuildGeometryWithTubeTask>(common, m_settings);
    }

private:
    // Held by value, so the builder does not depend on the lifetime of the settings it was
    // constructed from.
    GeometryTubeSettings m_settings;
};

// Both FUR stages run through here and differ in the scene, the resource id and the progress
// title. The id starts the key, which keeps plain and deformed pieces apart even when the settings
// are equal.
ResourceData* create_fur(OfObject& object, const Scene* geometry, const int16_t& id, const char* title)
{
    if (!geometry) return nullptr;
    const GeometryTubeSettings s = GeometryTubeSettings::read(object);
    GeometryPackKey key(id);
    // Pieces are shared by key, so each setting that shapes the tube has to be added here. If one
    // were left out, two objects differing only in that value would be given the same piece.
    key.add("segment_count", static_cast<uint32_t>(s.segment_count))
        .add("adaptive_subdivision_quality", s.adaptive_subdivision_quality)
        .add("flatness", s.flatness)
        .add("radius_values", s.radius_values)
        .add("base_radius", s.base_radius)
        .add("tip_radius", s.tip_radius)
        .add("radius_multiplier", s.radius_multiplier)
        .add("decimate", s.decimate)
        .add("use_normal_map", s.use_normal_map)
        .add("tessellation_mode", static_cast<uint32_t>(s.tessellation_mode))
        .add("shape", static_cast<uint32_t>(s.shape))
        .add("adaptive_subdivision_mode", s.adaptive_subdivision_mode);
    // The builder is a local, so it serves only for the duration of the geometry_pack_build_pieces
    // call.
    const TubePieceBuilder builder(s);
    return geometry_pack_build_pieces(object, geometry, title, key, builder);
}

} // namespace

ResourceData* create_geometry_with_tube(OfObject& object, const Scene* geometry)
{
    return create_fur(object, geometry, ModuleGeometryPack::RESOURCE_ID_FUR, "Building fur geometry of object '");
}

ResourceData* create_geometry_with_tube_deformed(OfObject& object, const Scene* geometry_deformed)
{
    return create_fur(object, geometry_deformed, ModuleGeometryPack::RESOURCE_ID_FUR_DEFORMED,
                      "Building deformed fur geometry of object '");
}

} // namespace GeometryPackBuilders
