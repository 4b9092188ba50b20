/*
 * Pins down how a TubeMeshFixed cuts curves into a given number of pieces and answers ray, sample,
 * box, area and frustum queries on them. A test builds a line, fills a curve mesh from it and sets
 * the tube from that mesh, in this order. Rays are gathered in a Rays object, passed to
 * intersect_primitive through its context, and the hits are read back from its recorder. The
 * caller names the primitive, so a test decides which piece a ray is tried against. The const EVAL
 * is the one object the tests share.
 */
#include "qd_curve/tube_mesh_fixed.h"
#include "qd_geom/geometry_frustum.h"
#include "qd_geom/geometry_sample.h"
#include "tube_ray_fixture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tube_rays;

namespace {

// Carries no shading context and no thread data, so the fixed tube has to answer without either.
const CtxEval EVAL;

// The straight curve (0, 0, 0) to (0, 0, 2) in two pieces, radius 0.1.
struct TwoPieces {
    Line line{F3(0, 0, 0), F3(0, 0, 2)};
    CurveMesh mesh;
    TubeMeshFixed tube;

    explicit TwoPieces(const F3* velocity = nullptr, const float& thickness = 1.0f)
    {
        // ASSERT_ macros contain a return and do not compile in a constructor, so a failed init is
        // reported here and the lines below still run.
        EXPECT_TRUE(line.init(mesh, velocity));
        // The object box takes the radii in force when set runs.
        tube.set_radius_info(true, 0.1f, 0.1f, 1.0f);
        tube.set(mesh, thickness, 2);
    }
};

// One ray along +x through (0, y, z) from x = -5.
std::vector<Hit> trace_x(const TubeMeshFixed& tube, const unsigned int& primitive, const double& y, const double& z)
{
    Rays rays;
    rays.add(D3(-5, y, z), D3(1, 0, 0));
    // The direction has unit length, so t is a distance: a ray from x = -5 that meets the plane x
    // = 0 has t = 5.
    tube.intersect_primitive(EVAL, primitive, rays.ctx());
    return rays.recorder.hits;
}

TEST(TubeMeshFixed, HitsAtTheAxisCrossingWithTheLastPieceDrawnTowardTheTip)
{
    TwoPieces t;
    ASSERT_EQ(t.tube.get_primitive_count(), 2u);
    // v runs over the whole curve: (piece + L) / 2, with L the position along the drawn piece.
    // Piece 0 at z = 0.5 has L = 0.5, so v = 0.25. The last piece is drawn one radius longer, from
    // z = 1 to 2.1, so z = 1.5 has L = 0.5 / 1.1 and v = 0.5 + 0.25 / 1.1.
    struct Case {
        unsigned int primitive;
        double z, v;
    } cases[] = {{0, 0.5, 0.25}, {1, 1.5, 0.5 + 0.25 / 1.1}};
    for (const Case& c : cases) {
        const std::vector<Hit> hits = trace_x(t.tube, c.primitive, 0.0, c.z);
        ASSERT_EQ(hits.size(), 1u) << c.primitive;
        EXPECT_EQ(hits[0].primitive, c.primitive);
        EXPECT_NEAR(hits[0].u, 0.5, 1e-12);
        EXPECT_NEAR(hits[0].v, c.v, 1e-6);
        EXPECT_NEAR(hits[0].t, 5.0, 1e-9);
        EXPECT_NEAR(hits[0].radius, 0.1, 1e-7);
        EXPECT_EQ(hits[0].w, 0.0);
    }
}

TEST(TubeMeshFixed, RaysNearTheEndsOfAPiece)
{
    TwoPieces t;
    // A piece reaches one radius past its far end but not before its near end. Around the joint at
    // z = 1, piece 0 therefore answers up to 1.1, while piece 1 misses at 0.95 even though that is
    // within a radius of its start.
    struct Case {
        const char* what;
        unsigned int primitive;
        double y, z;
        bool hit;
    } cases[] = {
        {"just inside the radius", 0, 0.0999, 0.5, true},
        {"just outside the radius", 0, 0.1001, 0.5, false},
        {"past P1 within r1", 0, 0.0, 1.05, true},
        {"past P1 beyond r1", 0, 0.0, 1.11, false},
        {"before P0 within r0", 1, 0.0, 0.95, false},
        {"past the tip within r1", 1, 0.0, 2.05, true},
    };
    for (const Case& c : cases) {
        const std::vector<Hit> hits = trace_x(t.tube, c.primitive, c.y, c.z);
        ASSERT_EQ(hits.size(), c.hit ? 1u : 0u) << c.what;
        if (!c.hit) continue;
        if (c.primitive == 0 && c.z > 1.0) {
            EXPECT_GT(hits[0].v, 0.5) << c.what;  // L > 1 runs beyond t1
        }
        // The lengthened last piece keeps v in range: at z = 2.05, L = 1.05 / 1.1 and v is about
        // 0.977.
        EXPECT_LE(hits[0].v, 1.0) << c.what;
    }
    // The offset across the band sets u.
    const std::vector<Hit> side = trace_x(t.tube, 0, 0.05, 0.5);
    ASSERT_EQ(side.size(), 1u);
    // The band is 0.2 wide, so 0.05 off the axis moves u by 0.05 / 0.2 = 0.25 from the middle. The
    // fabs leaves open on which side u grows.
    EXPECT_NEAR(std::fabs(side[0].u - 0.5), 0.25, 1e-6);
}

TEST(TubeMeshFixed, RayAlongThePieceAndOutsideTheWindowMiss)
{
    TwoPieces t;
    Rays rays;
    rays.add(D3(0, 0, -5), D3(0, 0, 1));   // along the axis
    rays.add(D3(-5, 0, 0.5), D3(1, 0, 0));  // hit at 5, window ends at 4
    // Both rays go through a single call, so one empty recorder covers the two reasons to miss.
    t.tube.intersect_primitive(EVAL, 0, rays.ctx(0, 0.0, 4.0));
    EXPECT_TRUE(rays.recorder.hits.empty());
}

TEST(TubeMeshFixed, MovingCurvesAreTracedAtEachRaysTime)
{
    const F3 velocity(0, 1, 0);
    TwoPieces t(&velocity);
    Rays rays;
    rays.add(D3(-5, 0.5, 0.5), D3(1, 0, 0), 0.5);  // where the curve is at 0.5
    // At time 0 the curve still lies at y = 0, so this ray passes it at 0.5, five times the
    // radius.
    rays.add(D3(-5, 0.5, 0.5), D3(1, 0, 0), 0.0);
    t.tube.intersect_primitive(EVAL, 0, rays.ctx(1));
    ASSERT_EQ(rays.recorder.hits.size(), 1u);
    EXPECT_EQ(rays.recorder.hits[0].ray, 0u);
    // Without motion blur the rest positions serve every ray.
    rays.recorder.hits.clear();
    t.tube.intersect_primitive(EVAL, 0, rays.ctx(0));
    EXPECT_TRUE(rays.recorder.hits.empty());
}

TEST(TubeMeshFixed, SamplesAcrossTheBandAndOnItsSilhouette)
{
    TwoPieces t;
    // The eye vector points along the view, toward +x, so the surface facing the viewer lies at x
    // = -0.1.
    const D3 eye(1, 0, 0);
    struct Case {
        double u;
        D3 geometric, smoothed, normal;
    } cases[] = {
        {0.0, D3(0, 0.1, 0.5), D3(0, 0.1, 0.5), D3(0, 1, 0)},
        {1.0, D3(0, -0.1, 0.5), D3(0, -0.1, 0.5), D3(0, -1, 0)},
        {0.5, D3(0, 0, 0.5), D3(-0.1, 0, 0.5), D3(-1, 0, 0)},
    };
    for (const Case& c : cases) {
        // The geometric position stays on the flat band, y = 0.1 - 0.2 u, while the smoothed one
        // is lifted onto the round tube. The two agree at the edges u = 0 and 1 and differ by a
        // full radius at u = 0.5.
        GeometrySample s;
        t.tube.compute_fragment_sample(EVAL, fragment(0, c.u, 0.25, eye), s);
        for (unsigned int a = 0; a < 3; ++a) {
            EXPECT_NEAR(s.get_geometric_position()[a], c.geometric[a], 1e-6) << c.u;
            EXPECT_NEAR(s.get_smoothed_position()[a], c.smoothed[a], 1e-6) << c.u;
            EXPECT_NEAR(s.get_smoothed_normal().normalized()[a], c.normal[a], 1e-6) << c.u;
        }
        // u crosses the whole width, 2 * 0.1. A piece of length 1 covers only half of the v range,
        // which makes dpdv 2 * 1 = 2 long.
        EXPECT_NEAR(s.get_geometric_dpdu().length(), 0.2, 1e-6);
        EXPECT_NEAR(s.get_geometric_dpdv().length(), 2.0, 1e-6);  // n |C|
    }
    // Past the selection: a cleared sample.
    GeometrySample s;
    // Filled with a nonzero point first, so that the zero below shows the sample was cleared and
    // not just left alone.
    s.init_point(D3(1, 2, 3));
    t.tube.compute_fragment_sample(EVAL, fragment(2, 0.5, 0.25, eye), s);
    EXPECT_EQ(s.get_geometric_position(), D3(0.0));
}

TEST(TubeMeshFixed, MovingSampleGivesThePositionAtTheEndOfTheDelta)
{
    const F3 velocity(0, 1, 0);
    TwoPieces t(&velocity);
    GeometrySample s;
    // Time 0.25 and delta 0.5 at a speed of 1: the curve is at y = 0.25 now and at 0.75 when the
    // delta ends. The dt value is that second position, not the difference of 0.5.
    t.tube.compute_fragment_sample(EVAL, fragment(0, 0.5, 0.25, D3(1, 0, 0), 0.25, 0.5), s);
    EXPECT_NEAR(s.get_geometric_position().y, 0.25, 1e-6);
    EXPECT_NEAR(s.get_geometric_position_dt().y, 0.75, 1e-6);
}

TEST(TubeMeshFixed, BoxesHoldTheEndBallsAndAreaTheTransformedChord)
{
    TwoPieces t;
    const RUzuzBbox3<double> box = t.tube.get_bbox();
    EXPECT_NEAR(box.min.x, -0.1, 1e-7);
    EXPECT_NEAR(box.min.z, -0.1, 1e-7);
    EXPECT_NEAR(box.max.y, 0.1, 1e-7);
    EXPECT_NEAR(box.max.z, 2.1, 1e-6);
    RUzuzBbox3<double> piece;
    t.tube.compute_primitive_bbox(EVAL, 1, piece);
    // Piece 1 starts at z = 1, and its box goes back a radius to 0.9, although rays before its
    // start miss.
    EXPECT_NEAR(piece.min.z, 0.9, 1e-6);
    RUzuzMatrix4x4<double> m;
    m.m[2][2] = 3.0;  // stretches z threefold
    EXPECT_NEAR(t.tube.estimate_primitive_area(EVAL, 0, m), 0.2 * 3.0, 1e-6);
}

// A frustum whose one side plane keeps x >= 0.1 (normal (2, 0, 0), not of
// unit length) and whose end planes keep everything.
struct Frustum {
    RUzuzFrustumBox box;
    GeometryFrustumData data;
    CoreVector<unsigned int> objects;

    // data keeps pointers to box and objects of this same struct, so a copied Frustum would still
    // point into the one it was copied from.
    explicit Frustum(const double& offset)
    {
        box.m_plane_count = 1;
        box.m_normals[0] = D3(2, 0, 0);
        // A point is kept where 2 x + offset >= 0. With -0.2 that is x >= 0.1, and a ball of
        // radius 0.1 on the axis just reaches it. The radius has to be scaled by the normal's
        // length 2 to be compared: 2 * 0.1 against 0.2.
        box.m_offsets[0] = offset;
        box.set_near_plane(D3(0, 0, 1), 100.0);
        box.set_far_plane(D3(0, 0, -1), 100.0);
        data.m_objects = &objects;
        data.get_ctx().m_local_frustum = &box;
    }
};

TEST(TubeMeshFixed, FrustumCountsABallThatTouchesAndContainsNone)
{
    TwoPieces t;
    struct Case {
        GeometryFrustumData::GatherMode mode;
        double offset;
        bool counted;
    } cases[] = {
        {GeometryFrustumData::GATHER_MODE_OVERLAP, -0.2, true},        // both balls touch the plane
        {GeometryFrustumData::GATHER_MODE_OVERLAP, -0.2000001, false},  // both just outside
        {GeometryFrustumData::GATHER_MODE_CONTAIN, -0.2, false},
        {GeometryFrustumData::GATHER_MODE_CONTAIN, 0.3, true},  // both inside x >= -0.15
    };
    for (const Case& c : cases) {
        Frustum f(c.offset);
        f.data.m_gather_mode = c.mode;
        GeometryFrustumCtx& ctx = f.data.get_ctx();
        t.tube.intersect_primitive(EVAL, 0, ctx);
        EXPECT_EQ(ctx.m_hit_count, c.counted ? 1 : 0) << c.mode << " " << c.offset;
        EXPECT_EQ(ctx.m_missed, !c.counted) << c.mode << " " << c.offset;
    }
}

TEST(TubeMeshFixed, SelectionsThatCannotBeTracedGiveAnEmptyTube)
{
    Line line(F3(0, 0, 0), F3(0, 0, 2));
    CurveMesh mesh;
    ASSERT_TRUE(line.init(mesh));
    TubeMeshFixed tube;

    // Entries naming no curve are dropped.
    tube.set(mesh, CoreVector<unsigned int>{0, 7, 0}, 1.0, 2);
    EXPECT_EQ(tube.get_primitive_count(), 4u);
    EXPECT_EQ(tube.get_curve_index(3), 0u);
    EXPECT_EQ(tube.get_first_primitive(1), 2u);

    // Two curves of 0x80000000 pieces make 2^32 primitives, which would wrap to 0 in 32 bits. The
    // first case also has to drop the four primitives set above.
    struct Case {
        const char* what;
        CoreVector<unsigned int> selection;
        unsigned int segments;
    } cases[] = {
        {"no pieces", {0}, 0},
        {"more than 32 bits of primitives", {0, 0}, 0x80000000u},
        {"no curve", {5}, 2},
    };
    for (const Case& c : cases) {
        tube.set(mesh, c.selection, 1.0, c.segments);
        EXPECT_EQ(tube.get_primitive_count(), 0u) << c.what;
        EXPECT_EQ(tube.get_bbox().max, D3(0.0)) << c.what;
        // The queries of the base on a primitive the tube does not have.
        D3 uvw(1.0), du, dv;
        tube.compute_fragment_uvw(EVAL, fragment(0, 0.5, 0.5, D3(1, 0, 0)), 1, uvw, du, dv);
        EXPECT_EQ(dv, D3(0.0)) << c.what;
        GeometrySample s;
        tube.compute_fragment_sample(EVAL, fragment(0, 0.5, 0.5, D3(1, 0, 0)), s);
        EXPECT_EQ(s.get_geometric_dpdv(), D3(0.0)) << c.what;
    }
}

TEST(TubeMeshFixed, CurvesWithoutPositionsGiveAnEmptyTube)
{
    CurveMesh mesh;
    std::vector<unsigned int> counts = {2};
    // The mesh accepts missing positions, so the tube has to cope with them when it is set.
    ASSERT_TRUE(mesh.init(CoreBasicArray<unsigned int>(counts.data(), 1), nullptr, nullptr, false));
    TubeMeshFixed tube;
    tube.set(mesh, 1.0, 2);
    EXPECT_EQ(tube.get_primitive_count(), 0u);
}

TEST(TubeMeshFixed, CopiesOutliveTheirSource)
{
    Line line(F3(0, 0, 0), F3(0, 0, 2));
    CurveMesh mesh;
    ASSERT_TRUE(line.init(mesh));
    auto source = std::make_unique<TubeMeshFixed>();
    source->set(mesh, 1.0, 2);
    // The radii come after set here; the piece test below still expects the last piece to be
    // lengthened by 0.1.
    source->set_radius_info(true, 0.1f, 0.1f, 1.0f);
    std::unique_ptr<GeometryObject> copy(source->get_copy());
    TubeMeshFixed assigned;
    assigned = *source;
    // The source is destroyed before its copies are traced, so anything they still borrowed from
    // it would be dangling. The mesh stays alive.
    source.reset();
    EXPECT_STREQ(copy->get_class_info().get_name().get_data(), "TubeMeshFixed");
    for (const GeometryObject* tube : std::vector<const GeometryObject*>{copy.get(), &assigned}) {
        Rays rays;
        rays.add(D3(-5, 0, 1.5), D3(1, 0, 0));
        tube->intersect_primitive(EVAL, 1, rays.ctx());
        ASSERT_EQ(rays.recorder.hits.size(), 1u);
        EXPECT_NEAR(rays.recorder.hits[0].v, 0.5 + 0.25 / 1.1, 1e-6);
    }
}

}  // namespace
