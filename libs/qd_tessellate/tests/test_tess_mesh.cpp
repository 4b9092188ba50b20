// The mesh object: every operation of a built mesh and of its copy answers
// as the piece it forwards to (boxes widened), the constants, the normal
// map's name, and a mesh never set answering empty.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "../../qd_polymesh/tests/poly_ray_fixture.h"
#include "qd_geom/geometry_sample.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_tessellate/tess_mesh.h"
#include "tess_maps_fixture.h"

namespace {

using namespace tess_maps_fixture;
using poly_fixture::FrustumQuery;
using poly_fixture::RayBatch;
using poly_fixture::RecordedHit;

typedef std::vector<double> Answer;

Answer of(const RUzuzBbox3<double>& b) { return {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z}; }
Answer of(const RUzuzBbox3<float>& b) { return {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z}; }
Answer of(const D3& v) { return {v.x, v.y, v.z}; }
template <class T>
Answer of(const CoreArray<T>& a)
{
    Answer out;
    for (const T& v : a) {
        const T* p = &v;
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(p);
        for (size_t i = 0; i < sizeof(T); ++i) out.push_back(bytes[i]);
    }
    return out;
}

struct Scene {
    Mapped mapped;
    TessellationMesh mesh;

    Scene()
        : mapped(grid2_positions(), 2, {uv_map("st", planar_uvs(grid2_positions()), grid2_positions().indices)},
                 {color_map("c", std::vector<C4>(9, C4(10, 20, 30, 40)), {})})
    {
        mesh.set(mapped.built.geometry, mapped.maps, nullptr);
    }
};

TEST(TessellationMesh, EveryOperationAnswersAsItsPieceTable)
{
    Scene scene;
    const TessellationMeshGeometry& g = scene.mapped.built.geometry;
    const TessellationMeshBase& b = scene.mapped.built.base;
    const TessellationMeshMaps& m = scene.mapped.maps;
    RUzuzMatrix4x4<double> scale;
    scale.set_identity();
    scale[0][0] = 2.0;
    const GeometryFragment hit = fragment(7, 0.3, 0.6);
    RUzuzBbox3<double> first;
    g.compute_primitive_bbox(NO_SHADER, 0, first);
    const D3 aim((first.min.x + first.max.x) * 0.5, (first.min.y + first.max.y) * 0.5, 2.0);
    struct Slot {
        const char* name;
        std::function<Answer(const GeometryObject&)> object;
        std::function<Answer()> piece;
    };
    const std::vector<Slot> slots = {
        {"get_bbox", [](const GeometryObject& o) { return of(o.get_bbox()); }, [&] { return of(g.get_bbox()); }},
        {"get_bbox_at", [](const GeometryObject& o) { return of(o.get_bbox_at(NO_SHADER, 0.25)); },
         [&] { return of(g.get_bbox_at(NO_SHADER, 0.25)); }},
        {"get_shading_group_bbox", [](const GeometryObject& o) { return of(o.get_shading_group_bbox(0)); },
         [&] { return of(g.get_shading_group_bbox(0)); }},
        {"get_shading_group_names",
         [](const GeometryObject& o) { return Answer{double(o.get_shading_group_names().get_count())}; },
         [&] { return Answer{double(b.get_shading_group_names().get_count())}; }},
        {"get_primitive_indices",
         [](const GeometryObject& o) {
             CoreArray<unsigned int> i;
             o.get_primitive_indices(i);
             return of(i);
         },
         [&] {
             CoreArray<unsigned int> i;
             b.get_primitive_indices(i);
             return of(i);
         }},
        {"is_animated", [](const GeometryObject& o) { return Answer{double(o.is_animated())}; },
         [&] { return Answer{double(g.is_animated())}; }},
        {"get_point_cloud", [](const GeometryObject& o) { return Answer{double(uintptr_t(o.get_point_cloud()))}; },
         [&] { return Answer{double(uintptr_t(g.get_point_cloud()))}; }},
        {"get_vertex_count", [](const GeometryObject& o) { return Answer{double(o.get_vertex_count())}; },
         [&] { return Answer{double(g.get_point_cloud()->get_point_count())}; }},
        {"get_primitive_count", [](const GeometryObject& o) { return Answer{double(o.get_primitive_count())}; },
         [&] { return Answer{double(b.get_patch_count() * b.get_patch_primitive_count())}; }},
        {"get_primitive_edge_count",
         [](const GeometryObject& o) { return Answer{double(o.get_primitive_edge_count(5))}; },
         [] { return Answer{4.0}; }},
        {"compute_primitive_bbox",
         [](const GeometryObject& o) {
             RUzuzBbox3<double> box;
             o.compute_primitive_bbox(NO_SHADER, 9, box);
             return of(box);
         },
         [&] {
             RUzuzBbox3<double> box;
             g.compute_primitive_bbox(NO_SHADER, 9, box);
             return of(box);
         }},
        {"compute_primitive_bbox_at",
         [](const GeometryObject& o) {
             RUzuzBbox3<double> box;
             o.compute_primitive_bbox_at(NO_SHADER, 9, 0.5, box);
             return of(box);
         },
         [&] {
             RUzuzBbox3<double> box;
             g.compute_primitive_bbox_at(NO_SHADER, 9, 0.5, box);
             return of(box);
         }},
        {"estimate_area", [&](const GeometryObject& o) { return Answer{o.estimate_area(NO_SHADER, scale)}; },
         [&] { return Answer{g.estimate_area(NO_SHADER, scale)}; }},
        {"estimate_shading_group_area",
         [&](const GeometryObject& o) { return Answer{o.estimate_shading_group_area(NO_SHADER, 0, scale)}; },
         [&] { return Answer{g.estimate_shading_group_area(NO_SHADER, 0, scale)}; }},
        {"estimate_primitive_area",
         [&](const GeometryObject& o) { return Answer{o.estimate_primitive_area(NO_SHADER, 3, scale)}; },
         [&] { return Answer{g.estimate_primitive_area(NO_SHADER, 3, scale)}; }},
        {"get_primitive_shading_group_index",
         [](const GeometryObject& o) { return Answer{double(o.get_primitive_shading_group_index(20))}; },
         [&] { return Answer{double(b.get_primitive_shading_group_index(20))}; }},
        {"get_uv_map_count", [](const GeometryObject& o) { return Answer{double(o.get_uv_map_count())}; },
         [&] { return Answer{double(m.get_uv_map_count())}; }},
        {"get_uv_map_name",
         [](const GeometryObject& o) {
             return Answer{double(&o.get_uv_map_name(0) != nullptr), double(o.get_uv_map_name(0).get_length())};
         },
         [&] {
             return Answer{1.0, double(m.get_uv_map_name(0).get_length())};
         }},
        {"get_uv_map_data",
         [](const GeometryObject& o) {
             CoreArray<F3> v;
             CoreArray<unsigned int> i;
             Answer a{double(o.get_uv_map_data(0, v, i))};
             for (double x : of(v)) a.push_back(x);
             for (double x : of(i)) a.push_back(x);
             return a;
         },
         [&] {
             CoreArray<F3> v;
             CoreArray<unsigned int> i;
             Answer a{double(m.get_uv_map_data(0, v, i))};
             for (double x : of(v)) a.push_back(x);
             for (double x : of(i)) a.push_back(x);
             return a;
         }},
        {"compute_fragment_uvw",
         [&](const GeometryObject& o) {
             D3 uvw, du, dv;
             o.compute_fragment_uvw(NO_SHADER, hit, 0, uvw, du, dv);
             Answer a = of(uvw);
             for (double x : of(du)) a.push_back(x);
             for (double x : of(dv)) a.push_back(x);
             return a;
         },
         [&] {
             D3 uvw, du, dv;
             m.compute_fragment_uvw(NO_SHADER, hit, 0, uvw, du, dv);
             Answer a = of(uvw);
             for (double x : of(du)) a.push_back(x);
             for (double x : of(dv)) a.push_back(x);
             return a;
         }},
        {"compute_edge_uvw",
         [](const GeometryObject& o) {
             D3 uvw;
             o.compute_edge_uvw(NO_SHADER, 6, 2, 0, 0.3, uvw);
             return of(uvw);
         },
         [&] {
             D3 uvw;
             m.compute_edge_uvw(NO_SHADER, 6, 2, 0, 0.3, uvw);
             return of(uvw);
         }},
        {"get_color_map_count", [](const GeometryObject& o) { return Answer{double(o.get_color_map_count())}; },
         [&] { return Answer{double(m.get_color_map_count())}; }},
        {"get_color_map_name",
         [](const GeometryObject& o) { return Answer{double(o.get_color_map_name(0).get_length())}; },
         [&] { return Answer{double(m.get_color_map_name(0).get_length())}; }},
        {"get_color_map_data",
         [](const GeometryObject& o) {
             CoreArray<C4> v;
             CoreArray<unsigned int> i;
             Answer a{double(o.get_color_map_data(0, v, i))};
             for (double x : of(v)) a.push_back(x);
             for (double x : of(i)) a.push_back(x);
             return a;
         },
         [&] {
             CoreArray<C4> v;
             CoreArray<unsigned int> i;
             Answer a{double(m.get_color_map_data(0, v, i))};
             for (double x : of(v)) a.push_back(x);
             for (double x : of(i)) a.push_back(x);
             return a;
         }},
        {"compute_fragment_color",
         [&](const GeometryObject& o) {
             F4 c;
             o.compute_fragment_color(NO_SHADER, hit, 0, c);
             return Answer{c.x, c.y, c.z, c.w};
         },
         [&] {
             F4 c;
             m.compute_fragment_color(NO_SHADER, hit, 0, c);
             return Answer{c.x, c.y, c.z, c.w};
         }},
        {"get_normal_map_count", [](const GeometryObject& o) { return Answer{double(o.get_normal_map_count())}; },
         [] { return Answer{1.0}; }},
        {"get_normal_map_data",
         [](const GeometryObject& o) {
             CoreArray<F3> v;
             CoreArray<unsigned int> i;
             Answer a{double(o.get_normal_map_data(0, v, i))};
             for (double x : of(v)) a.push_back(x);
             for (double x : of(i)) a.push_back(x);
             return a;
         },
         [&] {
             CoreArray<F3> v;
             CoreArray<unsigned int> i;
             Answer a{double(g.get_normal_map_data(0, v, i))};
             for (double x : of(v)) a.push_back(x);
             for (double x : of(i)) a.push_back(x);
             return a;
         }},
        {"is_primitive_uv_mapped",
         [](const GeometryObject& o) { return Answer{double(o.is_primitive_uv_mapped(11, 0))}; },
         [&] { return Answer{double(m.is_primitive_uv_mapped(11, 0))}; }},
        {"constants",
         [](const GeometryObject& o) {
             return Answer{double(o.is_primitive_edge_visible(3, 2)), double(o.is_geometry_linear()),
                           double(o.is_primitive_linear(3)), double(o.is_primitive_edge_linear(3, 1))};
         },
         [] {
             return Answer{1.0, 1.0, 1.0, 1.0};
         }},
        {"compute_fragment_sample",
         [&](const GeometryObject& o) {
             GeometrySample s;
             o.compute_fragment_sample(NO_SHADER, hit, s);
             Answer a = of(s.get_geometric_position());
             for (double x : of(s.get_smoothed_position())) a.push_back(x);
             for (double x : of(s.get_geometric_dpdu())) a.push_back(x);
             return a;
         },
         [&] {
             GeometrySample s;
             g.compute_fragment_sample(NO_SHADER, hit, s);
             Answer a = of(s.get_geometric_position());
             for (double x : of(s.get_smoothed_position())) a.push_back(x);
             for (double x : of(s.get_geometric_dpdu())) a.push_back(x);
             return a;
         }},
        {"intersect_primitive (ray)",
         [&](const GeometryObject& o) {
             RayBatch batch(1);
             batch.add(aim, D3(0.0, 0.0, -1.0));
             o.intersect_primitive(NO_SHADER, 0, batch.ctx());
             Answer a{double(batch.recorder.hits.size())};
             for (const RecordedHit& h : batch.recorder.hits) a.insert(a.end(), {h.t, h.u, h.v});
             return a;
         },
         [&] {
             RayBatch batch(1);
             batch.add(aim, D3(0.0, 0.0, -1.0));
             g.intersect_primitive(NO_SHADER, 0, batch.ctx());
             Answer a{double(batch.recorder.hits.size())};
             for (const RecordedHit& h : batch.recorder.hits) a.insert(a.end(), {h.t, h.u, h.v});
             return a;
         }},
        {"intersect_primitive (frustum)",
         [](const GeometryObject& o) {
             FrustumQuery query(0);
             o.intersect_primitive(NO_SHADER, 0, query.ctx());
             return Answer{double(query.ctx().m_hit_count), double(query.ctx().m_missed)};
         },
         [&] {
             FrustumQuery query(0);
             g.intersect_primitive(NO_SHADER, 0, query.ctx());
             return Answer{double(query.ctx().m_hit_count), double(query.ctx().m_missed)};
         }},
    };
    const std::unique_ptr<GeometryObject> copy(scene.mesh.get_copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(&copy->get_class_info(), &TessellationMesh::class_info());
    TessellationMesh assigned;
    assigned = scene.mesh;
    for (const Slot& slot : slots) {
        SCOPED_TRACE(slot.name);
        const Answer expected = slot.piece();
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(slot.object(scene.mesh), expected);
        EXPECT_EQ(slot.object(*copy), expected);
        EXPECT_EQ(slot.object(assigned), expected);
    }
    // The ray slot is not vacuous: the ray meets primitive 0.
    EXPECT_GT(slots[slots.size() - 2].piece().size(), 1u);
    // Names come by reference from the pieces.
    EXPECT_EQ(&scene.mesh.get_uv_map_name(0), &m.get_uv_map_name(0));
    EXPECT_EQ(&scene.mesh.get_shading_group_names(), &b.get_shading_group_names());
    EXPECT_EQ(scene.mesh.get_base_mesh(), &b);
}

TEST(TessellationMesh, BoxesWidenedNormalMapNameAndOwnSize)
{
    Scene scene;
    const RUzuzBbox3<float>& box = scene.mapped.built.geometry.get_bbox();
    const RUzuzBbox3<double> wide = scene.mesh.get_bbox();
    EXPECT_EQ(wide.min.x, double(box.min.x));
    EXPECT_EQ(wide.max.z, double(box.max.z));
    EXPECT_LT(wide.min.x, wide.max.x);
    for (unsigned int map : {0u, 1u, 7u}) EXPECT_EQ(scene.mesh.get_normal_map_name(map), CoreString("tessellation"));
    EXPECT_EQ(scene.mesh.get_memory_size(), TessellationMesh().get_memory_size());
    EXPECT_EQ(scene.mesh.get_primitive_count(), 4u * 16u);
}

TEST(TessellationMesh, NeverSetAnswersEmpty)
{
    const TessellationMesh mesh;
    EXPECT_EQ(mesh.get_primitive_count(), 0u);
    EXPECT_EQ(mesh.get_vertex_count(), 0u);
    EXPECT_EQ(mesh.get_point_cloud(), nullptr);
    EXPECT_FALSE(mesh.is_animated());
    EXPECT_EQ(mesh.get_shading_group_names().get_count(), 0u);
    EXPECT_EQ(mesh.get_uv_map_count(), 0u);
    EXPECT_EQ(mesh.get_color_map_count(), 0u);
    EXPECT_EQ(mesh.get_uv_map_name(0), CoreString());
    EXPECT_EQ(mesh.get_color_map_name(0), CoreString());
    EXPECT_EQ(mesh.get_normal_map_count(), 1u);
    CoreArray<F3> values;
    CoreArray<unsigned int> indices(3, 7u);
    EXPECT_FALSE(mesh.get_uv_map_data(0, values, indices));
    EXPECT_FALSE(mesh.get_normal_map_data(0, values, indices));
    mesh.get_primitive_indices(indices);
    EXPECT_EQ(indices.get_count(), 0u);
    EXPECT_FALSE(mesh.is_primitive_uv_mapped(0, 0));
    RUzuzMatrix4x4<double> identity;
    identity.set_identity();
    EXPECT_EQ(mesh.estimate_area(NO_SHADER, identity), 0.0);
    D3 uvw(1.0, 1.0, 1.0), du, dv;
    mesh.compute_fragment_uvw(NO_SHADER, fragment(0, 0.5, 0.5), 0, uvw, du, dv);
    EXPECT_EQ(uvw, D3(0.0, 0.0, 0.0));
    F4 color(1.0f, 1.0f, 1.0f, 1.0f);
    mesh.compute_fragment_color(NO_SHADER, fragment(0, 0.5, 0.5), 0, color);
    EXPECT_EQ(color, F4(0.0f, 0.0f, 0.0f, 0.0f));
    RayBatch batch(1);
    batch.add(D3(0.08, 0.1, 2.0), D3(0.0, 0.0, -1.0));
    mesh.intersect_primitive(NO_SHADER, 0, batch.ctx());
    EXPECT_TRUE(batch.recorder.hits.empty());
    const std::unique_ptr<GeometryObject> copy(mesh.get_copy());
    EXPECT_EQ(copy->get_primitive_count(), 0u);
}

}  // namespace
