/*
 * Exercises a curve mesh as a whole: building it from vertex counts and points, who owns its
 * topology and geometry records, the maps attached to it, and the samples it computes for a
 * fragment. Topology setters work on a record the mesh must own, while geometry setters give a
 * sharing mesh its own record first; the copy and assignment tests rest on this difference. Curves
 * must be initialised before maps, roots or a new point cloud are set, since these are checked
 * against the curve count or the current cloud. Sample tests compare with the topology's
 * evaluate_curve on the cloud's positions at the same time.
 */
#include "curve_fixture.h"

#include "qd_curve/curve_mesh.h"
#include "qd_evalctx/testing/ctx_eval_shaders.h"
#include "qd_geom/geometry_sample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace curve_fixture;

namespace {

typedef RUzuzVec4<float> F4;

// Copies into a standard vector so that offsets and counts can be compared with a literal list.
std::vector<unsigned int> plain(const CoreArray<unsigned int>& a)
{
    return std::vector<unsigned int>(a.begin(), a.end());
}

GeometryUvMap uv_map(const std::string& name, const std::vector<F3>& values)
{
    GeometryUvMap map;
    map.m_values.copy_from(values.data(), unsigned(values.size()));
    map.m_name = name.c_str();
    return map;
}

GeometrySample sample_of(const CurveMesh& mesh, const CtxEval& ctx, const GeometryFragment& f)
{
    GeometrySample s;
    mesh.compute_fragment_sample(ctx, f, s);
    return s;
}

// Stored positions: sample k is the rest pose moved by 2k in z.
class RaisedSamples : public GeometryPointCloud::SampleLoader {
public:
    // Takes the rest pose by value and keeps it, so the loader does not depend on the caller's
    // vector staying alive.
    explicit RaisedSamples(std::vector<F3> rest) : m_rest(std::move(rest)) {}
    void get_positions(const RUzuzTimeSampling&, const unsigned& sample, F3* positions) override
    {
        // Writes as many positions as the rest pose has, so the point cloud using this loader must
        // have at least that many points. Moving z alone leaves x and y the same at all times.
        for (size_t i = 0; i < m_rest.size(); ++i) positions[i] = m_rest[i] + F3(0, 0, 2.0f * float(sample));
    }

private:
    std::vector<F3> m_rest;
};

}  // namespace

TEST(CurveMesh, DefaultMeshAndInit)
{
    CurveMesh mesh;
    EXPECT_EQ(mesh.get_primitive_count(), 0u);
    EXPECT_EQ(mesh.get_vertex_count(), 0u);
    // A mesh without stored uv maps still reports one, the built-in map with the default name;
    // stored maps are numbered from 1. Colours and normals have no such map and start at zero.
    EXPECT_EQ(mesh.get_uv_map_count(), 1u);
    EXPECT_EQ(mesh.get_uv_map_name(0), GeometryObject::get_default_uv_map_name());
    EXPECT_EQ(mesh.get_color_map_count(), 0u);
    EXPECT_EQ(mesh.get_normal_map_count(), 0u);
    ASSERT_EQ(mesh.get_shading_group_names().get_count(), 1u);
    EXPECT_STREQ(mesh.get_shading_group_names()[0].get_data(), "default");
    EXPECT_EQ(mesh.get_ownership(), unsigned(CurveMesh::OWNS_TOPOLOGY | CurveMesh::OWNS_GEOMETRY));
    EXPECT_STREQ(mesh.get_class_info().get_name().get_data(), "CurveMesh");
    EXPECT_EQ(mesh.get_class_info().get_base(), &GeometryObject::class_info());

    TwoCurves curves;
    ASSERT_TRUE(curves.init(mesh));
    // Curve 0 has vertices 0 to 2 and curve 1 vertices 3 and 4, which gives the offsets 0 and 3. A
    // curve has one segment fewer than vertices.
    EXPECT_EQ(plain(mesh.get_curves_vertex_offset()), std::vector<unsigned int>({0, 3}));
    EXPECT_EQ(plain(mesh.get_curves_vertex_count()), std::vector<unsigned int>({3, 2}));
    EXPECT_EQ(mesh.get_vertex_count(), 5u);
    EXPECT_EQ(mesh.get_topology().get_vertex_count(), 5u);
    EXPECT_EQ(mesh.get_primitive_count(), 2u);
    EXPECT_EQ(mesh.get_curve_segment_count(0), 2u);
    EXPECT_EQ(mesh.get_curve_segment_count(1), 1u);
    EXPECT_EQ(mesh.get_primitive_edge_count(1), 1u);
    EXPECT_FALSE(mesh.is_animated());

    // Not traced: a zero box and no hits, whatever the data.
    const CtxEval none;
    RUzuzBbox3<double> box;
    // The corner is moved away from zero first, so the test shows that the call resets the box
    // rather than leaving it alone.
    box.max = D3(1.0);
    mesh.compute_primitive_bbox(none, 1, box);
    EXPECT_EQ(box.min, D3(0.0));
    EXPECT_EQ(box.max, D3(0.0));
    EXPECT_EQ(mesh.get_bbox().max, D3(0.0));
    EXPECT_EQ(mesh.estimate_primitive_area(none, 0, RUzuzMatrix4x4<double>()), 0.0);
}

// Counts that break the curve rules, or overflow the vertex numbering, are
// refused before anything changes.
TEST(CurveMesh, InitRefusesCountsOutOfBounds)
{
    struct Case {
        std::string name;
        std::vector<unsigned int> counts;
        bool padded;
        bool accepted;
    };
    // The last case adds up to exactly 2^32, which wraps to 0 in 32 bits; a check made on the
    // wrapped sum would take it for a mesh without vertices. No points are passed in these cases,
    // so acceptance rests on the counts and the padding flag.
    const std::vector<Case> cases = {
        {"no curves", {}, false, true},
        {"two vertices", {2, 2}, false, true},
        {"one vertex", {3, 1}, false, false},
        {"empty curve", {0}, false, false},
        {"padded four", {4}, true, true},
        {"padded three", {4, 3}, true, false},
        {"total beyond 32 bits", {0x80000000u, 0x80000000u}, false, false},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        CurveMesh mesh;
        TwoCurves curves;
        // The mesh starts with two curves and a radius per curve, so that a refusal can be told
        // from an init that cleared or half replaced the old state.
        ASSERT_TRUE(curves.init(mesh));
        std::vector<float> radii = {1, 2};
        ASSERT_TRUE(mesh.set_radius(view(radii), CoreBasicArray<unsigned int>()));
        EXPECT_EQ(mesh.init(view(c.counts), nullptr, nullptr, c.padded), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(mesh.get_primitive_count(), unsigned(c.counts.size()));
            EXPECT_FALSE(mesh.get_topology().has_curve_radius());  // init clears the radius
        } else {
            EXPECT_EQ(mesh.get_primitive_count(), 2u);
            EXPECT_EQ(mesh.get_vertex_count(), 5u);
            EXPECT_TRUE(mesh.get_topology().has_curve_radius());
            // The padding flag must keep its old value too, even in the refused case that asked
            // for padded curves.
            EXPECT_FALSE(mesh.get_topology().m_padded);
        }
    }
}

// Who owns what after copies and assignments, and that every mesh still
// reads its data (the sanitizer sees any freed record read).
TEST(CurveMesh, CopiesShareAndAssignmentsKeepSharedRecords)
{
    const unsigned int BOTH = CurveMesh::OWNS_TOPOLOGY | CurveMesh::OWNS_GEOMETRY;
    TwoCurves curves;
    CurveMesh a;
    ASSERT_TRUE(curves.init(a));
    std::vector<GeometryNormalMap> normals(1);
    normals[0].m_values = CoreArray<F3>(2, F3(0, 0, 1));
    normals[0].m_name = "n";
    ASSERT_TRUE(a.set_normal_maps(view(normals)));

    // Touches both shared records: the point at the end of curve 0 needs the topology's offsets
    // and the geometry's positions, and the normal map count comes from the geometry again. At v =
    // 1 the curve passes through its last vertex, (2, 1, 0).
    auto reads = [&](const CurveMesh& m) {
        D3 p, d;
        m.get_topology().evaluate_curve(m.get_geometry().m_point_cloud.get_geometry(), 0, 1.0, p, d);
        return p == D3(2, 1, 0) && m.get_normal_map_count() >= 1;
    };

    {
        SCOPED_TRACE("copy constructor");
        // The copy points to the records of a and owns neither, so a must outlive it. Its
        // destruction at the end of the block must leave them intact, since the blocks after this
        // one go on using a.
        CurveMesh b(a);
        EXPECT_EQ(b.get_ownership(), 0u);
        EXPECT_EQ(&b.get_topology(), &a.get_topology());
        EXPECT_EQ(&b.get_geometry(), &a.get_geometry());
        EXPECT_TRUE(reads(b));
    }
    {
        SCOPED_TRACE("get_copy and its setters");
        // The caller owns the object returned by get_copy, hence the unique_ptr, though that
        // object does not own its records.
        std::unique_ptr<GeometryObject> copy(a.get_copy());
        CurveMesh& b = static_cast<CurveMesh&>(*copy);
        EXPECT_EQ(b.get_ownership(), 0u);
        // The same counts and points were accepted by the owner above, so the refusal comes from
        // the missing ownership of the topology. If such a setter wrote through, it would change a
        // as well.
        EXPECT_FALSE(b.init(view(curves.counts), curves.points.data(), nullptr, false));
        std::vector<float> radii = {1, 2};
        EXPECT_FALSE(b.set_radius(view(radii), CoreBasicArray<unsigned int>()));
        std::vector<RUzuzVec2<float>> pairs = {{1, 2}, {3, 4}};
        EXPECT_FALSE(b.set_radius(view(pairs)));
        std::vector<GeometryUvMap> uvs = {uv_map("uv", {F3(1), F3(2)})};
        EXPECT_FALSE(b.set_uv_maps(view(uvs)));
        std::vector<GeometryColorMap> colors(1);
        EXPECT_FALSE(b.set_color_maps(view(colors)));
        std::vector<F4> rgba = {F4(1, 0, 0, 1), F4(0, 1, 0, 1)};
        EXPECT_FALSE(b.set_colors(view(rgba)));
        EXPECT_FALSE(b.set_roots(GeometryPointCloud(2), CoreBasicArray<unsigned int>()));
        // The mesh a still shows its built-in uv map alone and no radius, so the refused setters
        // did not reach the shared topology.
        EXPECT_EQ(a.get_uv_map_count(), 1u);
        EXPECT_FALSE(a.get_topology().has_curve_radius());

        // The geometry setters give the copy its own geometry.
        std::vector<GeometryNormalMap> other(2, normals[0]);
        // The copy now owns a geometry with two normal maps while a keeps its one. The topology
        // stays shared, so the ownership flags show the geometry bit alone, and reads(b) combines
        // a's topology with b's own points.
        EXPECT_TRUE(b.set_normal_maps(view(other)));
        EXPECT_EQ(b.get_ownership(), unsigned(CurveMesh::OWNS_GEOMETRY));
        EXPECT_EQ(b.get_normal_map_count(), 2u);
        EXPECT_EQ(a.get_normal_map_count(), 1u);
        EXPECT_TRUE(reads(b));
        EXPECT_GT(b.get_memory_size(), sizeof(CurveMesh));
    }
    {
        SCOPED_TRACE("assignment from a copy of itself");
        CurveMesh b(a);
        // Releasing a's records before taking over b's pointers would leave both meshes with freed
        // memory, because the pointers are the same. Shared records must therefore be recognised
        // and kept, together with the ownership flag of the side assigned to.
        a = b;  // both hold the same records: a keeps them and their ownership
        EXPECT_EQ(a.get_ownership(), BOTH);
        b = a;
        EXPECT_EQ(b.get_ownership(), 0u);
        // Plain self-assignment is the same situation with one object and must change nothing
        // either.
        a = a;
        EXPECT_EQ(a.get_ownership(), BOTH);
        EXPECT_TRUE(reads(a));
        EXPECT_TRUE(reads(b));
    }
    {
        SCOPED_TRACE("assignment from a copy with its own geometry");
        CurveMesh source;
        ASSERT_TRUE(curves.init(source));
        CurveMesh copy(source);
        // This separates the geometry of copy from that of source while the topology remains the
        // one source owns, so the assignment below has one equal pointer and one different pointer
        // to deal with.
        ASSERT_TRUE(copy.set_normal_maps(view(normals)));
        // Ownership is decided per record. After this line each mesh depends on the other: copy
        // reads the topology owned by source, and source reads the geometry owned by copy. Both
        // are therefore read before the block ends.
        source = copy;  // topology kept, own geometry given up for the copy's
        EXPECT_EQ(source.get_ownership(), unsigned(CurveMesh::OWNS_TOPOLOGY));
        EXPECT_EQ(&source.get_geometry(), &copy.get_geometry());
        EXPECT_TRUE(reads(source));
        EXPECT_TRUE(reads(copy));
    }
    {
        SCOPED_TRACE("assignment between unrelated meshes");
        CurveMesh b;
        CurveMesh c;
        ASSERT_TRUE(curves.init(c));
        b = a;
        EXPECT_EQ(b.get_ownership(), 0u);
        EXPECT_TRUE(reads(b));
        // Since b owns nothing, c ends up pointing at the records of a and depends on the lifetime
        // of a, not on that of b. The records c owned until now are given up.
        c = b;
        EXPECT_EQ(&c.get_topology(), &a.get_topology());
        EXPECT_TRUE(reads(c));
    }
    // Owning: the object and both records; not owning: the object alone.
    CurveMesh view_of_a(a);
    EXPECT_EQ(view_of_a.get_memory_size(), sizeof(CurveMesh));
    EXPECT_EQ(a.get_memory_size(),
              sizeof(CurveMesh) + a.get_topology().get_memory_size() + a.get_geometry().get_memory_size());
}

TEST(CurveMesh, ColorsRootsAndPointClouds)
{
    TwoCurves curves;
    CurveMesh mesh;
    ASSERT_TRUE(curves.init(mesh));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Conversion to bytes clamps to [0, 1] and then cuts off the fraction: 1.5 becomes 255, -0.2
    // becomes 0, and 0.5 * 255 = 127.5 becomes 127. NaN must end up as 0 as well.
    std::vector<F4> colors = {F4(1.5f, -0.2f, 0.5f, nan), F4(1, 1, 1, 1)};
    ASSERT_TRUE(mesh.set_colors(view(colors)));
    ASSERT_EQ(mesh.get_color_map_count(), 1u);
    EXPECT_STREQ(mesh.get_color_map_name(0).get_data(), "color_map");
    const CurveMeshColorMap& map = mesh.get_topology().m_color_maps[0];
    EXPECT_EQ(map.m_mode, CurveMeshMap::MODE_UNIFORM);
    EXPECT_EQ(map.m_values[0], RUzuzVec4<unsigned char>(255, 0, 127, 0));
    // A count that fits no layout leaves no colour map; an empty array
    // removes them.
    std::vector<F4> three(3, F4(1));
    EXPECT_FALSE(mesh.set_colors(view(three)));
    EXPECT_EQ(mesh.get_color_map_count(), 0u);
    ASSERT_TRUE(mesh.set_colors(view(colors)));
    EXPECT_TRUE(mesh.set_colors(CoreBasicArray<F4>()));
    EXPECT_EQ(mesh.get_color_map_count(), 0u);

    // One root per curve: points when no index is given, else indices.
    EXPECT_TRUE(mesh.set_roots(GeometryPointCloud(2), CoreBasicArray<unsigned int>()));
    EXPECT_FALSE(mesh.set_roots(GeometryPointCloud(1), CoreBasicArray<unsigned int>()));
    std::vector<unsigned int> indices = {0, 0};
    EXPECT_TRUE(mesh.set_roots(GeometryPointCloud(1), view(indices)));
    EXPECT_EQ(mesh.get_topology().m_root_indices.get_count(), 2u);

    // A cloud made from the mesh's own is compatible; any other is not.
    EXPECT_FALSE(mesh.set_point_cloud(GeometryPointCloud(5), nullptr));
    // Starting from the mesh's own cloud is the way to add velocities, normals or time samples to
    // it; the tests below do the same.
    GeometryPointCloud moved(*mesh.get_point_cloud());
    moved.init_velocities(F3(0, 0, 1));
    ASSERT_TRUE(mesh.set_point_cloud(moved, nullptr));
    EXPECT_TRUE(mesh.is_animated());
    EXPECT_EQ(mesh.get_vertex_count(), 5u);
}

// The uv, colour and normal lookups: map 0 is the fragment's own, unknown
// maps and curves read zero, failing maps are dropped in order.
TEST(CurveMesh, MapLookups)
{
    TwoCurves curves;
    CurveMesh mesh;
    ASSERT_TRUE(curves.init(mesh));
    // For two curves of 3 and 2 vertices, three values fit no layout, four are root and tip, and
    // two are one per curve. The first map is dropped and the others move up, so with the built-in
    // map the count is 3 and root_tip becomes map 1.
    std::vector<GeometryUvMap> uvs = {uv_map("bad", {F3(1), F3(2), F3(3)}),
                                      uv_map("root_tip", {F3(0), F3(1), F3(2), F3(4)}),
                                      uv_map("per_curve", {F3(7), F3(9)})};
    ASSERT_TRUE(mesh.set_uv_maps(view(uvs)));
    ASSERT_EQ(mesh.get_uv_map_count(), 3u);
    EXPECT_STREQ(mesh.get_uv_map_name(1).get_data(), "root_tip");
    EXPECT_STREQ(mesh.get_uv_map_name(2).get_data(), "per_curve");
    EXPECT_TRUE(mesh.get_uv_map_name(3).is_empty());

    const CtxEval none;
    // Curve 1 at v = 0.25 with u = 0.75. Map 0 returns these two directly as (u, v, 0), with unit
    // derivatives.
    const GeometryFragment f = fragment(1, 0.25, 0xFFFFFFFFu, 0.0, 0.0, 0.75);
    D3 uvw, du, dv;
    mesh.compute_fragment_uvw(none, f, 0, uvw, du, dv);
    EXPECT_EQ(uvw, D3(0.75, 0.25, 0));
    EXPECT_EQ(du, D3(1, 0, 0));
    EXPECT_EQ(dv, D3(0, 1, 0));
    mesh.compute_fragment_uvw(none, f, 1, uvw, du, dv);
    // Linear between the ends: 2 + 0.25 * (4 - 2) = 2.5, and the derivative along the curve is the
    // full difference 2. Stored maps do not vary around the curve, so du is zero.
    EXPECT_NEAR(uvw.x, 2.5, 1e-4);  // root 2, tip 4 at a quarter
    EXPECT_EQ(du, D3(0.0));
    EXPECT_NEAR(dv.x, 2.0, 1e-4);
    mesh.compute_fragment_uvw(none, f, 2, uvw, du, dv);
    EXPECT_NEAR(uvw.x, 9.0, 1e-4);
    for (const unsigned int map : {3u, 100u}) {
        // Map 3 is the first number past the end. The outputs are set to one again in each round,
        // so that zeros left by an earlier call cannot pass.
        uvw = du = dv = D3(1.0);
        mesh.compute_fragment_uvw(none, f, map, uvw, du, dv);
        EXPECT_EQ(uvw, D3(0.0));
        EXPECT_EQ(du, D3(0.0));
        EXPECT_EQ(dv, D3(0.0));
    }
    // Edge 7 does not exist on curve 0, which has two segments, but the edge number does not
    // affect the result: the tip of curve 0 in map 1 reads 1. The next call names an unknown map
    // and reads zero.
    mesh.compute_edge_uvw(none, 0, 7, 1, 1.0, uvw);
    EXPECT_NEAR(uvw.x, 1.0, 1e-4);
    mesh.compute_edge_uvw(none, 0, 0, 5, 1.0, uvw);
    EXPECT_EQ(uvw, D3(0.0));
    mesh.compute_fragment_uvw(none, fragment(9, 0.5), 2, uvw, du, dv);  // no such curve
    EXPECT_EQ(uvw, D3(0.0));

    std::vector<GeometryColorMap> colors(1);
    colors[0].m_values = {RUzuzVec4<unsigned char>(255, 0, 0, 255), RUzuzVec4<unsigned char>(0, 255, 0, 255)};
    ASSERT_TRUE(mesh.set_color_maps(view(colors)));
    F4 rgba;
    // Colour maps have no built-in entry, so map 0 is the first stored one here, and map 1 is
    // already unknown. The fragment lies on curve 1 and gets the second colour.
    mesh.compute_fragment_color(none, f, 0, rgba);
    EXPECT_EQ(rgba, F4(0, 1, 0, 1));
    mesh.compute_fragment_color(none, f, 1, rgba);
    EXPECT_EQ(rgba, F4(0));

    std::vector<GeometryNormalMap> normals(1);
    normals[0].m_values = {F3(1, 0, 0), F3(0, 1, 0)};
    ASSERT_TRUE(mesh.set_normal_maps(view(normals)));
    F3 n;
    // Normal maps are numbered from 0 like the colours, and curve 1 again takes the second of the
    // two values.
    mesh.compute_fragment_normal(none, f, 0, n);
    EXPECT_EQ(n, F3(0, 1, 0));
    mesh.compute_fragment_normal(none, f, 4, n);
    EXPECT_EQ(n, F3(0));
    EXPECT_TRUE(mesh.get_normal_map_name(4).is_empty());
    EXPECT_TRUE(mesh.get_color_map_name(4).is_empty());
}

// Samples on curves are the curves evaluated from the positions at the
// fragment's time (velocities or stored samples); the end of the time delta
// gives the moving position. With or without a shading context.
TEST(CurveMesh, CurveSamplesFollowThePositionsAtTheirTimes)
{
    CtxEvalShaders shaders(1);
    const CtxEval none;
    // The same expectations hold for an empty context and for one with shading data, so the path
    // that uses the context must give the same result as the path without it.
    for (const CtxEval* ctx : {&none, &shaders.get_ctx(0)}) {
        SCOPED_TRACE(ctx == &none ? "no shading context" : "shading context");
        TwoCurves curves;
        for (const std::string motion : {"still", "velocities", "samples"}) {
            SCOPED_TRACE(motion);
            CurveMesh mesh;
            ASSERT_TRUE(curves.init(mesh, motion == "velocities"));
            if (motion == "samples") {
                // The stored samples are added to a copy of the mesh's own cloud, because
                // set_point_cloud refuses one of different origin. The loader gets the same rest
                // points the mesh was built from.
                GeometryPointCloud cloud(*mesh.get_point_cloud());
                cloud.init_sampling(RUzuzTimeSampling(2, 0.0, 1.0),
                                    GeometryPointCloud::LoaderPointer(new RaisedSamples(curves.points)));
                ASSERT_TRUE(mesh.set_point_cloud(cloud, nullptr));
            }
            const GeometryPointCloud& cloud = *mesh.get_point_cloud();
            for (const double time : {0.0, 0.25, 0.5}) {
                for (const double v : {0.0, 0.3, 1.0}) {
                    const double dt = 0.25;
                    // The fragment carries no vertex, only the curve, the parameter v, the time
                    // and the time delta, so the position has to come from evaluating the curve.
                    const GeometrySample s = sample_of(mesh, *ctx, fragment(0, v, 0xFFFFFFFFu, time, dt));
                    D3 p, d, later, unused;
                    mesh.get_topology().evaluate_curve(cloud.get_positions_at(time), 0, v, p, d);
                    // Exact equality is intended: the sample must use the same evaluation on the
                    // same positions as the reference, with no rounding step in between.
                    EXPECT_EQ(s.get_geometric_position(), p) << time << " " << v;
                    EXPECT_EQ(s.get_geometric_dpdv(), d);
                    EXPECT_EQ(s.get_geometric_dpdu(), D3(0.0));  // no normals
                    // A cloud that does not move gives a sample without motion even though the
                    // fragment has a time delta of 0.25, so there is no later position to compare.
                    if (motion == "still") {
                        EXPECT_FALSE(s.has_motion());
                        continue;
                    }
                    // The end position is the curve evaluated from the positions at time + dt, for
                    // example at 0.75 for time 0.5, not the first position moved along a tangent.
                    mesh.get_topology().evaluate_curve(cloud.get_positions_at(time + dt), 0, v, later, unused);
                    EXPECT_TRUE(s.has_motion());
                    EXPECT_EQ(s.get_geometric_position_dt(), later);
                    // Both motions raise the points in z. Without this check a sample and a
                    // reference that both ignored the time would still agree with each other.
                    if (time > 0.0) {
                        EXPECT_GT(s.get_geometric_position().z, 0.0);
                    }
                }
            }
        }
    }
}

// With normals, dP/du is the unit D x N of the fragment's vertex; a vertex
// id that names no point gives no normal. Point fragments take their vertex
// or, naming none, a cleared sample.
TEST(CurveMesh, NormalsAndPointSamples)
{
    const CtxEval none;
    TwoCurves curves;
    CurveMesh mesh;
    ASSERT_TRUE(curves.init(mesh, true));
    GeometryPointCloud cloud(*mesh.get_point_cloud());
    cloud.init_normals(F3(0, 0, 1));
    ASSERT_TRUE(mesh.set_point_cloud(cloud, nullptr));

    // Curve 1 is straight from (5, 0, 0) to (5, 2, 0). Its derivative is a third of the
    // difference, 2/3 in y, and the cross product with the normal gives (2/3, 0, 0), which is
    // scaled to length 1.
    GeometrySample s = sample_of(mesh, none, fragment(1, 0.5, 3));
    EXPECT_NEAR((s.get_geometric_dpdu() - D3(1, 0, 0)).length(), 0.0, 1e-4);  // (0, 2/3, 0) x (0, 0, 1)
    EXPECT_NEAR(s.get_geometric_dpdu().length(), 1.0, 1e-12);
    // Vertex 99 lies beyond the five points, so there is no normal to use and dP/du is zero. The
    // position does not depend on the vertex and is still the middle of the curve.
    s = sample_of(mesh, none, fragment(1, 0.5, 99));
    EXPECT_EQ(s.get_geometric_dpdu(), D3(0.0));
    EXPECT_NEAR((s.get_geometric_position() - D3(5, 1, 0)).length(), 0.0, 1e-6);

    // Point fragments: a primitive id beyond the curves.
    s = sample_of(mesh, none, fragment(2, 0.5, 4));
    EXPECT_EQ(s.get_geometric_position(), D3(5, 2, 0));
    EXPECT_FALSE(s.has_motion());
    // The velocity is one unit of z per unit of time: z is 0.5 at time 0.5 and 1 at the end of the
    // delta of 0.5. Without a time delta, as in the sample before, the moving cloud reports no
    // motion.
    s = sample_of(mesh, none, fragment(7, 0.5, 4, 0.5, 0.5));
    EXPECT_EQ(s.get_geometric_position(), D3(5, 2, 0.5));
    EXPECT_EQ(s.get_geometric_position_dt(), D3(5, 2, 1));
    EXPECT_TRUE(s.has_motion());
    // Vertex 5 is the first beyond the five points, and 0xFFFFFFFF is the id used when no vertex
    // is named; both must clear the position and the flags.
    for (const unsigned int vertex : {5u, 0xFFFFFFFFu}) {
        s = sample_of(mesh, none, fragment(2, 0.5, vertex));
        EXPECT_EQ(s.get_geometric_position(), D3(0.0));
        EXPECT_EQ(s.get_flags(), 0u);
    }
    // A mesh without points clears every sample.
    const CurveMesh empty;
    s = sample_of(empty, none, fragment(0, 0.5, 0));
    EXPECT_EQ(s.get_flags(), 0u);
}
