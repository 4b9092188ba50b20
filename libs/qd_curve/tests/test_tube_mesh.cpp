#include "curve_fixture.h"
#include "qd_curve/ribbon_mesh.h"
#include "qd_curve/tube_mesh_3d.h"
#include "tube_fixture.h"
#include "tube_ray_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace curve_fixture;

namespace {

typedef RUzuzVec4<float> F4;

// Curves (3, 2) with a per-vertex uv map whose u is the vertex number, a
// colour per curve and a normal per curve.
struct MappedCurves {
    TwoCurves source;
    CurveMesh mesh;

    MappedCurves()
    {
        EXPECT_TRUE(source.init(mesh));
        std::vector<GeometryUvMap> uvs(1);
        uvs[0].m_values = {F3(0, 0, 0), F3(1, 0, 0), F3(2, 0, 0), F3(3, 1, 0), F3(4, 1, 0)};
        uvs[0].m_name = "uv";
        EXPECT_TRUE(mesh.set_uv_maps(view(uvs)));
        std::vector<GeometryColorMap> colors(1);
        colors[0].m_values = {RUzuzVec4<unsigned char>(255, 0, 0, 255), RUzuzVec4<unsigned char>(0, 0, 255, 255)};
        colors[0].m_name = "rgb";
        EXPECT_TRUE(mesh.set_color_maps(view(colors)));
        std::vector<GeometryNormalMap> normals(1);
        normals[0].m_values = {F3(1, 0, 0), F3(0, 0, 1)};
        normals[0].m_name = "n";
        EXPECT_TRUE(mesh.set_normal_maps(view(normals)));
    }
};

}  // namespace

TEST(TubeMesh, NeverSetTubeIsEmpty)
{
    const PiecesTube tube;
    EXPECT_EQ(tube.get_curves(), nullptr);
    EXPECT_EQ(tube.get_data().m_curve_indices.get_count(), 0u);
    EXPECT_EQ(tube.get_primitive_count(), 0u);
    EXPECT_EQ(tube.get_bbox().min, D3(0.0));
    EXPECT_EQ(tube.get_bbox().max, D3(0.0));
    EXPECT_EQ(tube.get_shading_group_bbox(3).max, D3(0.0));
    EXPECT_FALSE(tube.is_overriding_radius());
    EXPECT_EQ(tube.get_thickness(), 0.0f);
    EXPECT_EQ(tube.get_radius_factor(), 1.0f);
    EXPECT_EQ(tube.get_uv_map_count(), 1u);
    EXPECT_EQ(tube.get_uv_map_name(0), GeometryObject::get_default_uv_map_name());
    EXPECT_EQ(tube.get_color_map_count(), 0u);
    EXPECT_FALSE(tube.is_animated());
    EXPECT_STREQ(tube.get_shading_group_names()[0].get_data(), "default");
    EXPECT_EQ(tube.get_primitive_edge_count(0), 4u);
    EXPECT_EQ(tube.get_primitive_shading_group_index(9), 0u);
    EXPECT_STREQ(TubeMesh::class_info().get_name().get_data(), "TubeMesh");
    EXPECT_EQ(TubeMesh::class_info().get_base(), &GeometryObject::class_info());
    EXPECT_EQ(tube.get_memory_size(), sizeof(TubeMeshData));
}

// The radius at the two ends of a piece: overriding settings, the curves'
// radius map, or nothing; times the factor. The root sample's radius follows
// the same choice at the root.
TEST(TubeMesh, RadiiAndRootRadius)
{
    TwoCurves source;
    CurveMesh mesh;
    ASSERT_TRUE(source.init(mesh));
    PiecesTube tube;
    tube.set(mesh, {0, 1}, 2);
    const CtxEval none;
    GeometrySampleDescriptor root;
    root.primitive_id = 2;  // curve 1
    GeometryPointSample sample;
    float radius = -1.0f;

    struct Case {
        double t0, t1, r0, r1;
    };
    tube.set_radius_info(true, 2.0f, 0.5f, 2.0f);
    for (const Case& c : {Case{0.0, 0.5, 4.0, 2.5}, Case{0.5, 1.0, 2.5, 1.0}}) {
        double r0 = 0, r1 = 0;
        tube.compute_radii(1, c.t0, c.t1, r0, r1);
        EXPECT_EQ(r0, c.r0);
        EXPECT_EQ(r1, c.r1);
    }
    tube.get_root_sample(none, root, sample, radius);
    EXPECT_EQ(radius, 4.0f);

    tube.set_radius_info(false, 2.0f, 0.5f, 2.0f);
    double r0 = -1, r1 = -1;
    tube.compute_radii(1, 0.0, 1.0, r0, r1);
    EXPECT_EQ(r0, 0.0);
    EXPECT_EQ(r1, 0.0);
    tube.get_root_sample(none, root, sample, radius);
    EXPECT_EQ(radius, 0.0f);

    std::vector<RUzuzVec2<float>> root_and_tip = {{1.0f, 0.0f}, {3.0f, 1.0f}};
    ASSERT_TRUE(mesh.set_radius(view(root_and_tip)));
    tube.compute_radii(1, 0.0, 0.5, r0, r1);
    EXPECT_EQ(r0, 6.0);
    EXPECT_EQ(r1, 4.0);
    tube.get_root_sample(none, root, sample, radius);
    EXPECT_EQ(radius, 6.0f);
}

// The root sample: the root point's data, placed and moved as the curve's
// first vertex; a root index naming no root point gives a cleared sample
// before that.
TEST(TubeMesh, RootSamples)
{
    TwoCurves source;
    CurveMesh mesh;
    ASSERT_TRUE(source.init(mesh, true));
    std::vector<F3> root_points = {F3(9, 9, 9), F3(8, 8, 8)};
    std::vector<F3> root_normals = {F3(0, 1, 0), F3(0, 0, 1)};
    GeometryPointCloud roots;
    ASSERT_TRUE(roots.init(2, root_points.data(), root_normals.data(), nullptr));
    std::vector<unsigned int> indices = {1, 7};  // curve 1 names no root point
    ASSERT_TRUE(mesh.set_roots(roots, view(indices)));
    PiecesTube tube;
    tube.set(mesh, {1, 0}, 3);  // primitives 0-2 curve 1, 3-5 curve 0
    const CtxEval none;
    GeometrySampleDescriptor d;
    GeometryPointSample sample;
    float radius = 0.0f;

    d.primitive_id = 4;
    tube.get_root_sample(none, d, sample, radius);
    EXPECT_EQ(sample.position, F3(0, 0, 0));  // vertex 0, not the root point
    EXPECT_EQ(sample.velocity, F3(0, 0, 1));
    EXPECT_NEAR((sample.normal - F3(0, 0, 1)).length(), 0.0f, 1e-4f);  // root point 1's

    sample.normal = F3(5, 5, 5);
    d.primitive_id = 1;
    tube.get_root_sample(none, d, sample, radius);
    EXPECT_EQ(sample.position, F3(5, 0, 0));  // vertex 3
    EXPECT_EQ(sample.velocity, F3(0, 0, 1));
    EXPECT_EQ(sample.normal, F3(0, 0, 0));  // cleared: root 7 does not exist

    // Without root indices the curve index names the root.
    ASSERT_TRUE(mesh.set_roots(roots, CoreBasicArray<unsigned int>()));
    tube.get_root_sample(none, d, sample, radius);
    EXPECT_NEAR((sample.normal - F3(0, 0, 1)).length(), 0.0f, 1e-4f);
}

// Map lookups through the primitive's curve, at the curve parameter (on
// edges the parameter of the edge point).
TEST(TubeMesh, MapLookupsAtTheCurveParameter)
{
    MappedCurves curves;
    PiecesTube tube;
    tube.set(curves.mesh, {1, 0}, 4);  // primitives 4-7: curve 0
    const CtxEval none;
    const CurveMeshTopology& topology = curves.mesh.get_topology();
    const CurveMeshUvMap& map = topology.m_uv_maps[0];
    EXPECT_EQ(tube.get_uv_map_count(), 2u);
    EXPECT_STREQ(tube.get_uv_map_name(1).get_data(), "uv");
    EXPECT_TRUE(tube.get_uv_map_name(2).is_empty());
    EXPECT_STREQ(tube.get_color_map_name(0).get_data(), "rgb");
    EXPECT_STREQ(tube.get_normal_map_name(0).get_data(), "n");

    // Piece 2 of curve 0 (primitive 6) covers v 0.5 to 0.75.
    const GeometryFragment f = fragment(6, 0.6);
    D3 uvw, du, dv, expected, expected_d;
    tube.compute_fragment_uvw(none, f, 1, uvw, du, dv);
    map.compute_uvw(topology, 0, 0.6f, expected, expected_d);
    EXPECT_EQ(uvw, expected);
    EXPECT_EQ(du, D3(0.0));
    EXPECT_EQ(dv, expected_d / 4.0);
    tube.compute_fragment_uvw(none, f, 0, uvw, du, dv);
    EXPECT_EQ(uvw, D3(0, 0.6, 0));
    uvw = du = dv = D3(1.0);
    tube.compute_fragment_uvw(none, f, 2, uvw, du, dv);
    EXPECT_EQ(uvw, D3(0.0));
    EXPECT_EQ(dv, D3(0.0));

    struct Edge {
        unsigned int edge;
        float v;  // the curve parameter at p = 0.25 on the edge
    };
    for (const Edge& e : {Edge{0, 0.5625f}, Edge{1, 0.75f}, Edge{2, 0.6875f}, Edge{3, 0.5f}}) {
        tube.compute_edge_uvw(none, 6, e.edge, 1, 0.25, uvw);
        map.compute_uvw(topology, 0, e.v, expected, expected_d);
        EXPECT_EQ(uvw, expected) << e.edge;
    }
    for (const unsigned int edge : {4u, 9u}) {
        uvw = D3(1.0);
        tube.compute_edge_uvw(none, 6, edge, 1, 0.25, uvw);
        EXPECT_EQ(uvw, D3(0.0));
    }
    tube.compute_edge_uvw(none, 6, 0, 0, 0.25, uvw);
    EXPECT_EQ(uvw, D3(0.0));  // the default set along an edge

    F4 rgba;
    tube.compute_fragment_color(none, fragment(1, 0.5), 0, rgba);  // curve 1
    EXPECT_EQ(rgba, F4(0, 0, 1, 1));
    tube.compute_fragment_color(none, fragment(1, 0.5), 1, rgba);
    EXPECT_EQ(rgba, F4(0));
    F3 n;
    tube.compute_fragment_normal(none, fragment(5, 0.5), 0, n);
    EXPECT_EQ(n, F3(1, 0, 0));
    tube.compute_fragment_normal(none, fragment(5, 0.5), 3, n);
    EXPECT_EQ(n, F3(0));
}

// Copies and assigned tubes keep their own data record and work on after
// their source is gone.
TEST(TubeMesh, CopiesOutliveTheirSource)
{
    MappedCurves curves;
    const RUzuzBbox3<double> box(D3(-1, -2, -3), D3(1, 2, 3));
    auto source = std::make_unique<PiecesTube>();
    source->set(curves.mesh, {1, 0}, 2, box);
    source->set_radius_info(true, 3.0f, 1.0f, 0.5f);
    PiecesTube copy(*source);
    PiecesTube assigned;
    assigned = *source;
    std::unique_ptr<GeometryObject> made(source->get_copy());
    source.reset();

    for (const TubeMesh* tube : {static_cast<const TubeMesh*>(&copy), static_cast<const TubeMesh*>(&assigned),
                                 static_cast<const TubeMesh*>(made.get())}) {
        EXPECT_EQ(tube->get_curves(), &curves.mesh);
        EXPECT_EQ(tube->get_bbox().max, D3(1, 2, 3));
        EXPECT_EQ(tube->get_curve_index(0), 1u);
        EXPECT_EQ(tube->get_curve_index(3), 0u);
        double r0 = 0, r1 = 0;
        tube->compute_radii(0, 0.0, 1.0, r0, r1);
        EXPECT_EQ(r0, 1.5);
        EXPECT_EQ(r1, 0.5);
        EXPECT_EQ(tube->get_memory_size(),
                  tube->get_data().m_curve_indices.get_memory_size() - sizeof(CoreIndexArray) + sizeof(TubeMeshData));
    }
}

// The plug-ins call set_radius_info after set: the object box follows it
// (and equals the box made with the radius set first), for every concrete
// tube. The rod (0,0,0)-(0,0,2), radius 0.5 times 2.
TEST(TubeMesh, TheObjectBoxFollowsTheRadiusSetAfterSet)
{
    tube_rays::Line line(F3(0, 0, 0), F3(0, 0, 2));
    CurveMesh mesh;
    ASSERT_TRUE(line.init(mesh));
    std::vector<GeometryNormalMap> normals(1);
    normals[0].m_values = {F3(1, 0, 0)};
    normals[0].m_name = "n";
    ASSERT_TRUE(mesh.set_normal_maps(view(normals)));
    const CoreVector<unsigned int> all{0};
    struct Case {
        const char* name;
        std::function<TubeMesh*()> make;
        std::function<void(TubeMesh&)> set;
    };
    const auto fixed = [&](TubeMesh& t) { static_cast<TubeMeshFixed&>(t).set(mesh, 1.0, 2); };
    const auto nakamaru = [&](TubeMesh& t) { static_cast<TubeMeshNakamaru&>(t).set(mesh, all, 1.0, 0.5); };
    const Case cases[] = {
        {"fixed", [] { return new TubeMeshFixed; }, fixed},
        {"capped cone", [] { return new TubeMesh3d; }, fixed},
        {"Nakamaru", [] { return new TubeMeshNakamaru; }, nakamaru},
        {"ribbon", [] { return new RibbonMesh; }, fixed},
        {"Nakamaru ribbon", [] { return new RibbonMeshNakamaru; }, nakamaru},
    };
    const CtxEval eval;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TubeMesh> after(c.make()), before(c.make());
        c.set(*after);
        after->set_radius_info(true, 0.5f, 0.5f, 2.0f);
        before->set_radius_info(true, 0.5f, 0.5f, 2.0f);
        c.set(*before);
        ASSERT_GT(after->get_primitive_count(), 0u);
        RUzuzBbox3<double> pieces;
        for (unsigned int p = 0; p < after->get_primitive_count(); ++p) {
            RUzuzBbox3<double> box;
            after->compute_primitive_bbox(eval, p, box);
            if (p == 0) pieces = box;
            for (unsigned int a = 0; a < 3; ++a) {
                pieces.min[a] = std::min(pieces.min[a], box.min[a]);
                pieces.max[a] = std::max(pieces.max[a], box.max[a]);
            }
        }
        EXPECT_LE(pieces.min.x, -1.0);
        EXPECT_GE(pieces.max.y, 1.0);
        for (const TubeMesh* t : {after.get(), before.get()}) {
            EXPECT_EQ(t->get_bbox().min, pieces.min);
            EXPECT_EQ(t->get_bbox().max, pieces.max);
            EXPECT_EQ(t->get_shading_group_bbox(0).max, pieces.max);
        }
        // Back to the curves' radii (none): the box shrinks to the rod.
        after->set_radius_info(false, 0.5f, 0.5f, 2.0f);
        EXPECT_EQ(after->get_bbox().min.x, 0.0);
        EXPECT_EQ(after->get_bbox().max.y, 0.0);
        EXPECT_NEAR(after->get_bbox().max.z, 2.0, 1e-6);
    }
}
