// Mesh samples: positions, windings reversed polygon by polygon, the first
// normal and UV maps (face-varying values follow their corners, per-point
// maps keep vertex scope), and one face set per shading group; the box mesh
// of a bounding box.

#include <algorithm>
#include <cfloat>
#include <vector>

#include "qd_alembic_scene/abc_export.h"
#include "qd_alembic_scene/abc_export_log.h"
#include "qd_geom/geometry_object.h"
#include "qd_geom/geometry_point_cloud.h"
#include "qd_geom/geometry_uv_map.h"
#include "qd_modules/module_geometry.h"
#include "qd_of/of_object.h"

namespace {

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;
using ExportNode = AbcSceneOutput::ExportNode;

// Reverses each polygon's run in place; the runs must cover the values.
template <class T>
void reverse_runs(std::vector<T>& values, const std::vector<int32_t>& counts)
{
    // offset is the first corner of the current polygon. With counts {3, 4} the runs are [0, 3)
    // and [3, 7), so 0 1 2 3 4 5 6 becomes 2 1 0 6 5 4 3.
    size_t offset = 0;
    for (const int32_t& count : counts) {
        std::reverse(values.begin() + offset, values.begin() + offset + size_t(count));
        offset += size_t(count);
    }
}

// The map's values and indices in the written order, and their scope:
// indexed and unindexed face-varying values follow their corners; values
// one per point keep vertex scope, unreordered. False when the map fits
// neither (skipped).
template <class Value>
bool map_sample(const GeometrySurfaceMap<RUzuzVec3<float>>& map, const std::vector<int32_t>& counts,
                const size_t& corners, const size_t& points, std::vector<Value>& values, std::vector<uint32_t>& indices,
                G::GeometryScope& scope)
{
    // A false return can leave values and indices partly filled, so the caller has to discard the
    // sample then, as write_mesh_sample_data does.
    values.clear();
    indices.clear();
    for (unsigned int i = 0; i < map.m_values.get_count(); ++i) {
        // The source has three components even for UVs; a two-component Value drops the third.
        const RUzuzVec3<float>& v = map.m_values[i];
        if constexpr (std::tuple_size_v<Value> == 2)
            values.push_back(Value{v[0], v[1]});
        else
            values.push_back(Value{v[0], v[1], v[2]});
    }
    scope = G::kFacevaryingScope;
    if (map.m_indices.get_count() > 0) {
        // An indexed map needs exactly one index per corner, because reverse_runs walks the
        // indices by the polygon counts.
        if (map.m_indices.get_count() != corners) return false;
        indices.assign(map.m_indices.get_data(), map.m_indices.get_data() + corners);
        for (const uint32_t& index : indices)
            if (index >= values.size()) return false;
        // The range check comes first, so no index past the values gets through. Only the indices
        // are reversed; the values keep their places because the indices refer to them by
        // position.
        reverse_runs(indices, counts);
        return true;
    }
    // Corners are tested before points, so a map that fits both counts as face-varying: a single
    // quad with 4 points and 4 values takes this branch and is reversed.
    if (values.size() == corners) {
        reverse_runs(values, counts);
        return true;
    }
    // These values are looked up by point number, which reversing a winding does not change.
    if (values.size() == points) {
        scope = G::kVertexScope;
        return true;
    }
    return false;
}

template <class Schema>
void write_face_sets(Schema& schema, const ExportNode& node, const std::vector<std::vector<int32_t>>& faces)
{
    // The names were stored when the face sets were created, while the faces come from the groups
    // as they are at this sample. The two counts can differ, so groups without a face set are
    // passed over.
    const size_t count = std::min(faces.size(), node.face_set_names.size());
    for (size_t g = 0; g < count; ++g) {
        G::OFaceSet face_set = schema.getFaceSet(node.face_set_names[g]);
        face_set.getSchema().set(G::OFaceSetSchema::Sample(faces[g]));
    }
}

} // namespace

// Gathers one sample from the module's current geometry and sets it on the node's schema. False
// means that no sample was set: no geometry, no output object, or vertex indices that disagree
// with the polygons. A UV or normal map that does not fit is only left out, and the mesh is still
// written.
bool AbcSceneOutput::write_mesh_sample_data(const ExportNode& node, const double& time,
                                            const AbcExportOptions::SubDivMode& mode)
{
    // Box nodes go first because their module need not be a ModuleGeometry, which the lines below
    // require.
    if (node.export_as_bbox) return write_bbox_mesh_sample_data(node, time);
    const auto* module = node.object ? dynamic_cast<const ModuleGeometry*>(node.object->get_module()) : nullptr;
    const GeometryObject* geometry = module ? module->get_geometry(true) : nullptr;
    if (!geometry || !node.abc_object) return false;

    std::vector<G::V3f> positions;
    if (const GeometryPointCloud* cloud = geometry->get_point_cloud()) {
        const CoreBasicArray<RUzuzVec3<float>> points = cloud->get_positions();
        positions.reserve(points.get_count());
        for (unsigned int i = 0; i < points.get_count(); ++i) positions.push_back(G::V3f{points[i][0], points[i][1], points[i][2]});
    }
    const unsigned int group_count = geometry->get_shading_group_names().get_count();
    // One list per shading group, in group order, so that list g belongs to face_set_names[g] in
    // write_face_sets.
    std::vector<std::vector<int32_t>> faces(group_count);
    CoreArray<unsigned int> vertex_indices;
    geometry->get_primitive_indices(vertex_indices);
    const unsigned int polygons = geometry->get_primitive_count();
    std::vector<int32_t> counts(polygons);
    size_t corners = 0;
    bool outside_groups = false;
    for (unsigned int i = 0; i < polygons; ++i) {
        counts[i] = int32_t(geometry->get_primitive_edge_count(i));
        corners += size_t(counts[i]);
        // A group index past the list is only flagged here, so the warning appears once per sample
        // and not once per polygon.
        const unsigned int group = geometry->get_primitive_shading_group_index(i);
        if (group < group_count)
            faces[group].push_back(int32_t(i));
        else
            outside_groups = true;
    }
    if (outside_groups)
        abc_log(2, "export: '", node.object->get_full_name(),
                "': polygons name shading groups past the object's groups; they join no face set.");
    // The copy and the reversals below run over this many corners, so the total must match the
    // index array. Two quads and a triangle, for example, need 4 + 4 + 3 = 11 vertex indices.
    if (corners != vertex_indices.get_count()) {
        abc_log(2, "export: '", node.object->get_full_name(), "': the polygons' vertices (", uint32_t(corners),
                ") do not match its vertex indices (", vertex_indices.get_count(), "); no sample written.");
        return false;
    }
    std::vector<int32_t> indices(vertex_indices.get_data(), vertex_indices.get_data() + corners);
    // The face-varying maps are reversed with the same counts in map_sample; reversing one without
    // the other would attach UVs and normals to the wrong corners.
    reverse_runs(indices, counts);

    G::OV2fGeomParam::Sample uvs;
    CoreArray<GeometryUvMap> uv_maps;
    geometry->get_uv_maps(uv_maps);
    if (uv_maps.get_count() > 0 && !map_sample(uv_maps[0], counts, corners, positions.size(), uvs.vals, uvs.indices, uvs.scope)) {
        abc_log(2, "export: '", node.object->get_full_name(), "': its UV map fits neither its corners nor its points; not written.");
        // A fresh sample clears what map_sample may have filled in before it failed.
        uvs = G::OV2fGeomParam::Sample();
    }
    G::ON3fGeomParam::Sample normals;
    CoreArray<GeometryNormalMap> normal_maps;
    geometry->get_normal_maps(normal_maps);
    // The mode is tested first, so a subdivision surface neither reads its normals nor warns about
    // them; its sample below takes none.
    if (mode != AbcExportOptions::SUBDIV_MODE_SUBD && normal_maps.get_count() > 0 &&
        !map_sample(normal_maps[0], counts, corners, positions.size(), normals.vals, normals.indices, normals.scope)) {
        abc_log(2, "export: '", node.object->get_full_name(), "': its normal map fits neither its corners nor its points; not written.");
        normals = G::ON3fGeomParam::Sample();
    }

    if (mode == AbcExportOptions::SUBDIV_MODE_SUBD) {
        // This cast and the one in the other branch are unchecked, so mode must agree with the
        // object that recursive_write_object created: OSubD for SUBDIV_MODE_SUBD, OPolyMesh
        // otherwise.
        auto& schema = static_cast<G::OSubD*>(node.abc_object.get())->getSchema();
        G::OSubDSchema::Sample sample(positions, indices, counts);
        sample.setUVs(uvs);
        schema.set(sample);
        write_face_sets(schema, node, faces);
    } else {
        auto& schema = static_cast<G::OPolyMesh*>(node.abc_object.get())->getSchema();
        schema.set(G::OPolyMeshSchema::Sample(positions, indices, counts, uvs, normals));
        write_face_sets(schema, node, faces);
    }
    return true;
}

bool AbcSceneOutput::write_bbox_mesh_sample_data(const ExportNode& node, const double&)
{
    // Asks only for a ModuleSceneObject, since the bounding box is the one thing needed from it.
    const auto* module = node.object ? dynamic_cast<const ModuleSceneObject*>(node.object->get_module()) : nullptr;
    if (!module || !node.abc_object) return false;
    const RUzuzBbox3<double> box = module->get_bbox(true, nullptr);
    const double lo[3] = {box.min[0], box.min[1], box.min[2]};
    const double hi[3] = {box.max[0], box.max[1], box.max[2]};
    // Each row says for x, y and z whether the point takes the maximum. Row 2, {1, 0, 1}, is (hi
    // x, lo y, hi z); points 0-3 lie at the lowest y and 4-7 at the highest.
    const bool corner_max[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}};
    std::vector<G::V3f> positions;
    for (const auto& corner : corner_max)
        positions.push_back(G::V3f{float(corner[0] ? hi[0] : lo[0]), float(corner[1] ? hi[1] : lo[1]),
                                   float(corner[2] ? hi[2] : lo[2])});
    const std::vector<int32_t> counts(6, 4);
    // The faces are, in order, low x, low y, high x, high y, high z and low z, the order of the
    // normals below. They are already in the reversed winding: the right-hand normal of 7, 3, 0
    // points to +x while the face looks to -x. They must therefore not go through reverse_runs.
    const std::vector<int32_t> indices{7, 3, 0, 4, 3, 2, 1, 0, 2, 6, 5, 1, 6, 7, 4, 5, 7, 6, 2, 3, 0, 1, 5, 4};
    G::ON3fGeomParam::Sample normals;
    normals.vals = {{-1, 0, 0}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -1}};
    // Gives the four corners of a face the same normal: 0 0 0 0 1 1 1 1 and so on, 24 indices in
    // all.
    for (uint32_t face = 0; face < 6; ++face) normals.indices.insert(normals.indices.end(), 4, face);
    normals.scope = G::kFacevaryingScope;
    G::OV2fGeomParam::Sample uvs;
    const float third = float(1.0 / 3.0), two_thirds = float(2.0 / 3.0);
    // A cross-shaped unfolding, four squares wide and three high. It needs 14 UVs for 8 points
    // because points on a seam have several: point 0 uses UV 2, 0 or 6, depending on the face.
    uvs.vals = {{0.25f, 0.0f},  {0.5f, 0.0f},       {0.0f, third},       {0.25f, third},      {0.5f, third},
                {0.75f, third}, {1.0f, third},      {0.0f, two_thirds},  {0.25f, two_thirds}, {0.5f, two_thirds},
                {0.75f, two_thirds}, {1.0f, two_thirds}, {0.25f, 1.0f}, {0.5f, 1.0f}};
    uvs.indices = {8, 3, 2, 7, 3, 4, 1, 0, 4, 9, 10, 5, 9, 8, 12, 13, 8, 9, 4, 3, 6, 5, 10, 11};
    uvs.scope = G::kUnknownScope;
    auto& schema = static_cast<G::OPolyMesh*>(node.abc_object.get())->getSchema();
    schema.set(G::OPolyMeshSchema::Sample(positions, indices, counts, uvs, normals));
    return true;
}
