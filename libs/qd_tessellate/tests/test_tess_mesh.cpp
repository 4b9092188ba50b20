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

// Results are flattened to doubles so that one vector comparison serves all operations. Floats and
// 32-bit integers fit in a double exactly, so nothing is blurred on the way.
typedef std::vector<double> Answer;

// The mesh answers with double boxes and the geometry with float ones, so both need an overload
// that yields the same six numbers.
Answer of(const RUzuzBbox3<double>& b) { return {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z}; }
Answer of(const RUzuzBbox3<float>& b) { return {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z}; }
Answer of(const D3& v) { return {v.x, v.y, v.z}; }
// Elements are compared byte by byte, so an unsigned int adds four entries and one template serves
// indices, vectors and colours. The element type must have no padding, whose bytes could differ
// between equal values. An empty array gives an empty answer.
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

// The mesh refers to the pieces inside mapped and does not hold its own, so mapped is declared
// first: it is built before the mesh and destroyed after it.
struct Scene {
    Mapped mapped;
    TessellationMesh mesh;

    // Four quads at level 2 give 16 primitives per patch and 64 in all. The colour map has nine
    // equal colours, one for each cage vertex, and an empty index list.
    Scene()
        : mapped(grid2_positions(), 2, {uv_map("st", planar_uvs(grid2_positions()), grid2_positions().indices)},
                 {color_map("c", std::vector<C4>(9, C4(10, 20, 30, 40)), {})})
    {
        mesh.set(mapped.built.geometry, mapped.maps, nullptr);
    }
};

// Each slot puts one question to the mesh through the GeometryObject interface and the same
// question directly to the geometry, the base or the maps. The mesh, its copy and an assigned mesh
// must all give the piece's answer.
TEST(TessellationMesh, EveryOperationAnswersAsItsPieceTable)
{
    Scene scene;
    const TessellationMeshGeometry& g = scene.mapped.built.geometry;
    const TessellationMeshBase& b = scene.mapped.built.base;
    const TessellationMeshMaps& m = scene.mapped.maps;
    RUzuzMatrix4x4<double> scale;
    scale.set_identity();
    // With a transform other than the identity, the area slots also show that the matrix is passed
    // on.
    scale[0][0] = 2.0;
    const GeometryFragment hit = fragment(7, 0.3, 0.6);
    RUzuzBbox3<double> first;
    g.compute_primitive_bbox(NO_SHADER, 0, first);
    // The ray starts at z = 2 above the middle of primitive 0's box and points down, so the test
    // need not know where the numbering puts that primitive.
    const D3 aim((first.min.x + first.max.x) * 0.5, (first.min.y + first.max.y) * 0.5, 2.0);
    // The object side takes the mesh as an argument, so one slot serves the original, the copy and
    // the assigned mesh. The piece side is already bound and takes none.
    struct Slot {
        const char* name;
        std::function<Answer(const GeometryObject&)> object;
        std::function<Answer()> piece;
    };
    // A slot asked the same way of the mesh and of the piece it forwards to.
    auto same = [](const char* name, auto ask, const auto& piece) {
        // The generic lambda is compiled once for GeometryObject and once for the piece's type, so
        // both must offer the method with matching arguments. It is copied into both functions,
        // while the piece is held by reference and must outlive the slots.
        return Slot{name, [ask](const GeometryObject& o) { return ask(o); }, [ask, &piece] { return ask(piece); }};
    };
    // Map data becomes one list: the success flag, the bytes of the values, then the bytes of the
    // indices. The call must run before i is read, because it fills i.
    auto data = [](const auto& owner, auto call) {
        CoreArray<unsigned int> i;
        auto v = call(owner, i);
        Answer a{double(v.first)};
        for (double x : of(v.second)) a.push_back(x);
        for (double x : of(i)) a.push_back(x);
        return a;
    };
    // The end of this list has a fixed order: the ray slot is found later as the last but one, so
    // new slots belong before it.
    const std::vector<Slot> slots = {
        same(
            "get_bbox", [](const auto& x) { return of(x.get_bbox()); }, g),
        same(
            "get_bbox_at", [](const auto& x) { return of(x.get_bbox_at(NO_SHADER, 0.25)); }, g),
        same(
            "get_shading_group_bbox", [](const auto& x) { return of(x.get_shading_group_bbox(0)); }, g),
        same(
            "get_shading_group_names",
            [](const auto& x) { return Answer{double(x.get_shading_group_names().get_count())}; }, b),
        same(
            "get_primitive_indices",
            [](const auto& x) {
                CoreArray<unsigned int> i;
                x.get_primitive_indices(i);
                return of(i);
            },
            b),
        same(
            "is_animated", [](const auto& x) { return Answer{double(x.is_animated())}; }, g),
        same(
            "get_point_cloud", [](const auto& x) { return Answer{double(uintptr_t(x.get_point_cloud()))}; }, g),
        same(
            "get_vertex_count", [](const auto& x) { return Answer{double(x.get_vertex_count())}; }, g),
        {"get_primitive_count", [](const GeometryObject& o) { return Answer{double(o.get_primitive_count())}; },
         [&] { return Answer{double(b.get_patch_count() * b.get_patch_primitive_count())}; }},
        same(
            "get_primitive_edge_count", [](const auto& x) { return Answer{double(x.get_primitive_edge_count(5))}; }, b),
        same(
            "compute_primitive_bbox",
            [](const auto& x) {
                RUzuzBbox3<double> box;
                x.compute_primitive_bbox(NO_SHADER, 9, box);
                return of(box);
            },
            g),
        same(
            "compute_primitive_bbox_at",
            [](const auto& x) {
                RUzuzBbox3<double> box;
                x.compute_primitive_bbox_at(NO_SHADER, 9, 0.5, box);
                return of(box);
            },
            g),
        same(
            "estimate_area", [&](const auto& x) { return Answer{x.estimate_area(NO_SHADER, scale)}; }, g),
        same(
            "estimate_shading_group_area",
            [&](const auto& x) { return Answer{x.estimate_shading_group_area(NO_SHADER, 0, scale)}; }, g),
        same(
            "estimate_primitive_area",
            [&](const auto& x) { return Answer{x.estimate_primitive_area(NO_SHADER, 3, scale)}; }, g),
        same(
            "get_primitive_shading_group_index",
            [](const auto& x) { return Answer{double(x.get_primitive_shading_group_index(20))}; }, b),
        same(
            "get_uv_map_count", [](const auto& x) { return Answer{double(x.get_uv_map_count())}; }, m),
        same(
            "get_uv_map_name", [](const auto& x) { return Answer{double(x.get_uv_map_name(0).get_length())}; }, m),
        same(
            "get_uv_map_data",
            [data](const auto& x) {
                return data(x, [](const auto& o, CoreArray<unsigned int>& i) {
                    CoreArray<F3> v;
                    const bool ok = o.get_uv_map_data(0, v, i);
                    return std::make_pair(ok, v);
                });
            },
            m),
        same(
            "compute_fragment_uvw",
            [hit](const auto& x) {
                // The answer holds nine numbers, the coordinate and both derivatives, so
                // exchanging du and dv on the way would show wherever they differ.
                D3 uvw, du, dv;
                x.compute_fragment_uvw(NO_SHADER, hit, 0, uvw, du, dv);
                Answer a = of(uvw);
                for (double y : of(du)) a.push_back(y);
                for (double y : of(dv)) a.push_back(y);
                return a;
            },
            m),
        same(
            "compute_edge_uvw",
            [](const auto& x) {
                D3 uvw;
                x.compute_edge_uvw(NO_SHADER, 6, 2, 0, 0.3, uvw);
                return of(uvw);
            },
            m),
        same(
            "get_color_map_count", [](const auto& x) { return Answer{double(x.get_color_map_count())}; }, m),
        same(
            "get_color_map_name", [](const auto& x) { return Answer{double(x.get_color_map_name(0).get_length())}; },
            m),
        same(
            "get_color_map_data",
            [data](const auto& x) {
                return data(x, [](const auto& o, CoreArray<unsigned int>& i) {
                    CoreArray<C4> v;
                    const bool ok = o.get_color_map_data(0, v, i);
                    return std::make_pair(ok, v);
                });
            },
            m),
        same(
            "compute_fragment_color",
            [hit](const auto& x) {
                F4 c;
                x.compute_fragment_color(NO_SHADER, hit, 0, c);
                return Answer{c.x, c.y, c.z, c.w};
            },
            m),
        same(
            "get_normal_map_count", [](const auto& x) { return Answer{double(x.get_normal_map_count())}; }, g),
        same(
            "get_normal_map_data",
            [data](const auto& x) {
                // Normal data comes from the geometry, while uv and colour data come from the
                // maps.
                return data(x, [](const auto& o, CoreArray<unsigned int>& i) {
                    CoreArray<F3> v;
                    const bool ok = o.get_normal_map_data(0, v, i);
                    return std::make_pair(ok, v);
                });
            },
            g),
        same(
            "is_primitive_uv_mapped", [](const auto& x) { return Answer{double(x.is_primitive_uv_mapped(11, 0))}; }, m),
        same(
            "constants",
            [](const auto& x) {
                return Answer{double(x.is_primitive_edge_visible(3, 2)), double(x.is_geometry_linear()),
                              double(x.is_primitive_linear(3)), double(x.is_primitive_edge_linear(3, 1))};
            },
            b),
        same(
            "compute_fragment_sample",
            [hit](const auto& x) {
                GeometrySample s;
                x.compute_fragment_sample(NO_SHADER, hit, s);
                Answer a = of(s.get_geometric_position());
                for (double y : of(s.get_smoothed_position())) a.push_back(y);
                for (double y : of(s.get_geometric_dpdu())) a.push_back(y);
                return a;
            },
            g),
        same(
            "intersect_primitive (ray)",
            [aim](const auto& x) {
                // The recorder collects hits, so each call needs a batch of its own. The count
                // goes first, then t, u and v of each hit: a miss gives one entry and a single hit
                // gives four.
                RayBatch batch(1);
                batch.add(aim, D3(0.0, 0.0, -1.0));
                x.intersect_primitive(NO_SHADER, 0, batch.ctx());
                Answer a{double(batch.recorder.hits.size())};
                for (const RecordedHit& h : batch.recorder.hits) a.insert(a.end(), {h.t, h.u, h.v});
                return a;
            },
            g),
        same(
            "intersect_primitive (frustum)",
            [](const auto& x) {
                // A frustum query yields no hit list here, only a count and a missed flag, and it
                // is written by the call, so it too is made anew each time.
                FrustumQuery query(0);
                x.intersect_primitive(NO_SHADER, 0, query.ctx());
                return Answer{double(query.ctx().m_hit_count), double(query.ctx().m_missed)};
            },
            g),
    };
    // The caller owns what get_copy returns. The copy refers to the same pieces as the original,
    // since the get_point_cloud slot compares addresses.
    const std::unique_ptr<GeometryObject> copy(scene.mesh.get_copy());
    ASSERT_TRUE(copy);
    // Equal class info addresses show that a copy made through the base interface is still a
    // TessellationMesh.
    EXPECT_EQ(&copy->get_class_info(), &TessellationMesh::class_info());
    // This mesh starts unset, so everything it answers must come from the assignment.
    TessellationMesh assigned;
    assigned = scene.mesh;
    for (const Slot& slot : slots) {
        SCOPED_TRACE(slot.name);
        const Answer expected = slot.piece();
        // Two empty answers would be equal whatever the mesh did, so each slot must have something
        // to compare.
        EXPECT_FALSE(expected.empty());
        // No tolerance is used: the mesh is expected to return the piece's own result.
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
    // The box must have some width, so that the equalities above do not merely compare two empty
    // boxes.
    EXPECT_LT(wide.min.x, wide.max.x);
    // Indices 1 and 7 get the same name although there is a single normal map: this method does
    // not refuse an index.
    for (unsigned int map : {0u, 1u, 7u}) EXPECT_EQ(scene.mesh.get_normal_map_name(map), CoreString("tessellation"));
    // A filled mesh reports the same size as an unset one, so the memory of the pieces is not
    // included and has to be asked of them.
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
    // The count is one even without a geometry, so a caller must go by the result of
    // get_normal_map_data, which is false here.
    EXPECT_EQ(mesh.get_normal_map_count(), 1u);
    CoreArray<F3> values;
    CoreArray<unsigned int> indices(3, 7u);
    EXPECT_FALSE(mesh.get_uv_map_data(0, values, indices));
    EXPECT_FALSE(mesh.get_normal_map_data(0, values, indices));
    // The array was made with three entries, and after this call it must be empty, with no old
    // indices left in it.
    mesh.get_primitive_indices(indices);
    EXPECT_EQ(indices.get_count(), 0u);
    EXPECT_FALSE(mesh.is_primitive_uv_mapped(0, 0));
    RUzuzMatrix4x4<double> identity;
    identity.set_identity();
    EXPECT_EQ(mesh.estimate_area(NO_SHADER, identity), 0.0);
    // Starting from ones shows that the call writes the zeros itself and does not simply return.
    D3 uvw(1.0, 1.0, 1.0), du, dv;
    mesh.compute_fragment_uvw(NO_SHADER, fragment(0, 0.5, 0.5), 0, uvw, du, dv);
    EXPECT_EQ(uvw, D3(0.0, 0.0, 0.0));
    F4 color(1.0f, 1.0f, 1.0f, 1.0f);
    mesh.compute_fragment_color(NO_SHADER, fragment(0, 0.5, 0.5), 0, color);
    EXPECT_EQ(color, F4(0.0f, 0.0f, 0.0f, 0.0f));
    RayBatch batch(1);
    batch.add(D3(0.08, 0.1, 2.0), D3(0.0, 0.0, -1.0));
    // Primitive 0 does not exist on an unset mesh, and asking for it must record no hit.
    mesh.intersect_primitive(NO_SHADER, 0, batch.ctx());
    EXPECT_TRUE(batch.recorder.hits.empty());
    // Copying has to work without any pieces as well, and the copy is just as empty.
    const std::unique_ptr<GeometryObject> copy(mesh.get_copy());
    EXPECT_EQ(copy->get_primitive_count(), 0u);
}

}  // namespace
