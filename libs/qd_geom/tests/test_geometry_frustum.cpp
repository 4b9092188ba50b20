/*
 * Checks point gathering, object filter chains and ray-packet contexts against small shapes whose
 * answers can be worked out by hand. A data object owns a context that points back at it, so the
 * cases set inputs on the data, reach the context through get_ctx and read results from arrays the
 * test owns. A ray context needs init with a ray index before its local geometry is read;
 * init_local then carries that ray into object space, and a hit set there lands in the shared hit
 * array. The copy cases pin which state is shared, which is carried over and which starts afresh.
 */
#include "qd_geom/geometry_frustum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

typedef RUzuzVec3<double> V3;
typedef RUzuzMatrix4x4<double> M4;

// Fed in as a coordinate and as a hit distance; every comparison with it is false, so it shows
// which way a test falls when its input has no order.
const double kNaN = std::nan("");

// x, y in [-1, 1] and z in [0, 10].
RUzuzFrustumBox box_frustum()
{
    RUzuzFrustumBox f;
    // Counts the four sides only; near and far are set through their own calls. Each plane is a
    // point on it and a normal that points inwards, so a point p is inside where n . p + d >= 0.
    f.m_plane_count = 4;
    f.set_plane(0, V3(-1, 0, 0), V3(1, 0, 0));
    f.set_plane(1, V3(1, 0, 0), V3(-1, 0, 0));
    f.set_plane(2, V3(0, -1, 0), V3(0, 1, 0));
    f.set_plane(3, V3(0, 1, 0), V3(0, -1, 0));
    f.set_near_plane(V3(0, 0, 1), 0.0);
    f.set_far_plane(V3(0, 0, -1), 10.0);
    return f;
}

// A pyramid around +z from the origin: |x| <= z / 2, |y| <= z / 4.
RUzuzFrustum pyramid()
{
    RUzuzFrustum f;
    f.m_plane_count = 4;
    // The normal (1, 0, 0.5) through the origin gives x + z / 2 >= 0, the side x >= -z / 2. Sides
    // 0 and 1 bound x and sides 2 and 3 bound y, the numbering that the corner checks rely on.
    f.set_plane(0, V3(0, 0, 0), V3(1, 0, 0.5));
    f.set_plane(1, V3(0, 0, 0), V3(-1, 0, 0.5));
    f.set_plane(2, V3(0, 0, 0), V3(0, 1, 0.25));
    f.set_plane(3, V3(0, 0, 0), V3(0, -1, 0.25));
    return f;
}

// Filters that log their name and answer from their record. The callback
// receives the record that was pushed, so it reaches the rest.
template <typename Ctx>
struct NamedFilter : Ctx::FilterData {
    // The log is borrowed, not owned, so the vector has to outlive each call of the chain that
    // holds this record.
    NamedFilter(const char* n, bool a, std::vector<std::string>* l) : name(n), answer(a), log(l) {}
    std::string name;
    bool answer;
    std::vector<std::string>* log;
};

template <typename Ctx>
bool log_filter(const CtxEval&, const Ctx&, typename Ctx::FilterData& data)
{
    // The downcast holds only because every record pushed together with this callback is a
    // NamedFilter of the same context type.
    NamedFilter<Ctx>& f = static_cast<NamedFilter<Ctx>&>(data);
    f.log->push_back(f.name);
    return f.answer;
}

} // namespace

TEST(GeometryFrustumData, Construction)
{
    // Built const to show that the context can be read through a const object, and that its back
    // pointer is already set after construction.
    const GeometryFrustumData data;
    EXPECT_EQ(data.m_gather_mode, GeometryFrustumData::GATHER_MODE_OVERLAP);
    EXPECT_EQ(data.m_ray_type, RUzuzRay::TYPE_CAMERA);
    EXPECT_EQ(data.m_world_frustum, nullptr);
    EXPECT_EQ(data.m_objects, nullptr);
    EXPECT_EQ(data.m_points, nullptr) << "no point list until the owner binds one";
    const GeometryFrustumCtx& ctx = data.get_ctx();
    EXPECT_EQ(ctx.get_data(), &data);
    EXPECT_EQ(ctx.m_point_marks.get_count(), 0u);
    EXPECT_EQ(ctx.m_vertex_tag, 0u);
    EXPECT_EQ(ctx.get_object_filter_callback(), nullptr);
    EXPECT_EQ(ctx.get_local_frustum(), nullptr);
}

TEST(GeometryFrustumCtx, PushPointsInsideOnly)
{
    const RUzuzFrustumBox frustum = box_frustum();
    GeometryFrustumData data;
    CoreVector<GeometryVertex> points;
    // Both bindings are needed before a push can succeed: the list on the data and the frustum on
    // the context.
    data.m_points = &points;
    GeometryFrustumCtx& ctx = data.get_ctx();
    ctx.m_local_frustum = &frustum;
    // Wider than 32 bits, so a tag cut down on its way into a vertex would fail the comparison at
    // the end.
    ctx.m_vertex_tag = 0x1234567890ull;

    struct Case {
        V3 p;
        bool inside;
    } const cases[] = {
        {V3(0, 0, 5), true},
        {V3(1, -1, 0), true},  // on three planes: n . p + d = 0 is inside
        {V3(1, 1, 10), true},
        {V3(1.5, 0, 5), false},
        {V3(0, 0, 10.5), false},
        {V3(kNaN, 0, 5), false},
        {V3(0, 0, kNaN), false},
    };
    unsigned int expected = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(ctx.push_point(c.p), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
        if (c.inside) ++expected;
        // Fatal on a mismatch, because the indexed reads below count on exactly three accepted
        // points.
        ASSERT_EQ(points.get_count(), expected) << "an outside point appends nothing";
    }
    const GeometryVertex& plain = points[0];
    EXPECT_EQ(plain.m_position, V3(0, 0, 5));
    // A plain point belongs to no geometry: null, an all-ones vertex index and scene object 0,
    // even though a vertex tag is set on the context.
    EXPECT_EQ(plain.m_geometry, nullptr);
    EXPECT_EQ(plain.m_vertex, 0xFFFFFFFFu);
    EXPECT_EQ(plain.m_scene_object, 0u);
    // Capacities run 1, 2, 4 over the three accepted points.
    EXPECT_EQ(points.get_capacity(), 4u) << "the list doubles from 1";

    // Only the address matters here. It is compared as an identity and never read as a geometry
    // object.
    const GeometryObject* geometry = reinterpret_cast<const GeometryObject*>(&frustum);
    EXPECT_TRUE(ctx.push_point_cloud_vertex(V3(0.5, 0.5, 1), geometry, 7));
    EXPECT_FALSE(ctx.push_point_cloud_vertex(V3(5, 0.5, 1), geometry, 8));
    ASSERT_EQ(points.get_count(), 4u);
    EXPECT_EQ(points[3].m_geometry, geometry);
    EXPECT_EQ(points[3].m_vertex, 7u);
    // Unlike a plain point, a cloud vertex takes the context's tag as its scene object.
    EXPECT_EQ(points[3].m_scene_object, 0x1234567890ull);
}

TEST(GeometryFrustumCtx, PushWithoutPointListOrFrustumAppendsNothing)
{
    const RUzuzFrustumBox frustum = box_frustum();
    GeometryFrustumData data;
    GeometryFrustumCtx& ctx = data.get_ctx();
    ctx.m_local_frustum = &frustum;
    // The point itself is inside the box, so the missing list alone causes the refusal.
    EXPECT_FALSE(ctx.push_point(V3(0, 0, 5)));
    EXPECT_FALSE(ctx.push_point_cloud_vertex(V3(0, 0, 5), nullptr, 0));

    CoreVector<GeometryVertex> points;
    data.m_points = &points;
    // Now the list is bound and the frustum is gone, which separates the two preconditions.
    ctx.m_local_frustum = nullptr;
    EXPECT_FALSE(ctx.push_point(V3(0, 0, 5))) << "no query, nothing inside";
    EXPECT_EQ(points.get_count(), 0u);
}

TEST(GeometryFrustumData, CopiesAndAssignment)
{
    const RUzuzFrustumBox frustum = box_frustum();
    CoreVector<unsigned int> objects;
    CoreVector<GeometryVertex> points;
    GeometryFrustumData source;
    source.m_gather_mode = GeometryFrustumData::GATHER_MODE_POINTS;
    source.m_ray_type = RUzuzRay::TYPE_SHADOW;
    source.m_world_frustum = &frustum;
    source.m_objects = &objects;
    source.m_points = &points;
    GeometryFrustumCtx& ctx = source.get_ctx();
    ctx.m_local_frustum = &frustum;
    // Each scalar gets a value unlike its neighbours, so a member that was dropped or swapped by a
    // copy shows up in the checks below.
    ctx.m_hit_count = 3;
    ctx.m_counted = 5;
    ctx.m_missed = true;
    ctx.m_caller_values.m_start_node = 9;
    ctx.m_vertex_tag = 11;
    ctx.m_point_marks.set_count(6);
    ctx.m_point_marks[2] = 1;

    const GeometryFrustumData copy(source);
    EXPECT_EQ(copy.m_gather_mode, GeometryFrustumData::GATHER_MODE_POINTS);
    EXPECT_EQ(copy.m_ray_type, RUzuzRay::TYPE_SHADOW);
    EXPECT_EQ(copy.m_objects, &objects);
    EXPECT_EQ(copy.m_points, nullptr) << "a copy does not share the point list";
    // The back pointer must name the copy. Taken over as it was, it would send the copy's context
    // to the source's storage.
    EXPECT_EQ(copy.get_ctx().get_data(), &copy);
    EXPECT_EQ(copy.get_ctx().get_world_frustum(), &frustum);
    EXPECT_EQ(copy.get_ctx().m_hit_count, 3);
    EXPECT_EQ(copy.get_ctx().m_caller_values.m_start_node, 9u);
    EXPECT_EQ(copy.get_ctx().m_point_marks.get_count(), 0u) << "no point marks";

    GeometryFrustumData target;
    // A count unlike the source's 6 tells kept marks from copied ones after the assignment.
    target.get_ctx().m_point_marks.set_count(2);
    target = source;
    EXPECT_EQ(target.m_points, &points) << "assignment shares the point list";
    EXPECT_EQ(target.get_ctx().get_data(), &target);
    EXPECT_EQ(target.get_ctx().m_counted, 5);
    EXPECT_TRUE(target.get_ctx().m_missed);
    EXPECT_EQ(target.get_ctx().m_vertex_tag, 11u);
    EXPECT_EQ(target.get_ctx().m_point_marks.get_count(), 2u) << "the target keeps its own marks";

    // A context copied per object has its own exact copy of the marks.
    const GeometryFrustumCtx per_object(ctx);
    // Copying a context alone leaves it attached to the same data, whereas copying the data
    // attaches the new context to the new data.
    EXPECT_EQ(per_object.get_data(), &source);
    ASSERT_EQ(per_object.m_point_marks.get_count(), 6u);
    EXPECT_EQ(per_object.m_point_marks.get_capacity(), 6u);
    // Separate storage, so marking a point through one context does not mark it in the other.
    EXPECT_NE(per_object.m_point_marks.get_data(), ctx.m_point_marks.get_data());
    EXPECT_EQ(per_object.m_point_marks[2], 1);
}

TEST(GeometryObjectFilters, ChainRunsOldestFirstAndStopsAtFirstRefusal)
{
    struct Case {
        const char* name;
        bool a, b, c;
        bool result;
        std::vector<std::string> ran;
    } const cases[] = {
        {"all accept", true, true, true, true, {"A", "B", "C"}},
        {"oldest refuses", false, true, true, false, {"A"}},
        {"middle refuses", true, false, true, false, {"A", "B"}},
        {"newest refuses", true, true, false, false, {"A", "B", "C"}},
    };
    const CtxEval eval;
    for (const Case& c : cases) {
        GeometryFrustumData data;
        GeometryFrustumCtx& ctx = data.get_ctx();
        EXPECT_TRUE(ctx.apply_object_filters(eval)) << "no filter";
        std::vector<std::string> log;
        // The third record is called f because c already names the case; it still answers with c.c
        // and logs "C".
        NamedFilter<GeometryFrustumCtx> a("A", c.a, &log), b("B", c.b, &log), f("C", c.c, &log);
        ctx.push_object_filter(&log_filter<GeometryFrustumCtx>, a);
        ctx.push_object_filter(&log_filter<GeometryFrustumCtx>, b);
        ctx.push_object_filter(&log_filter<GeometryFrustumCtx>, f);
        // The context exposes the newest record, although the chain runs from the oldest. The cast
        // compares base pointers of the same type.
        EXPECT_EQ(ctx.get_object_filter_data(), static_cast<GeometryFrustumCtx::FilterData*>(&f));
        EXPECT_EQ(ctx.apply_object_filters(eval), c.result) << c.name;
        EXPECT_EQ(log, c.ran) << c.name;

        GeometryFrustumData other;
        // The second context receives the chain as it stands. Popping takes off C there, which
        // leaves A and B to decide: in "newest refuses" the result turns from false to true.
        other.get_ctx().copy_object_filters(ctx);
        log.clear();
        other.get_ctx().pop_object_filter();
        EXPECT_EQ(other.get_ctx().get_object_filter_data(), static_cast<GeometryFrustumCtx::FilterData*>(&b));
        EXPECT_EQ(other.get_ctx().apply_object_filters(eval), c.a && c.b) << c.name;
        other.get_ctx().clear_object_filters();
        EXPECT_TRUE(other.get_ctx().apply_object_filters(eval));
        other.get_ctx().push_object_filter(&log_filter<GeometryFrustumCtx>, a);
        other.get_ctx().pop_object_filter();
        EXPECT_EQ(other.get_ctx().get_object_filter_callback(), nullptr) << "pop restores the empty chain";
    }

    // The ray-frustum context has the same chain.
    GeometryRayFrustumData rays;
    GeometryRayFrustumCtx& ctx = rays.get_ctx();
    std::vector<std::string> log;
    NamedFilter<GeometryRayFrustumCtx> a("A", false, &log), b("B", true, &log);
    ctx.push_object_filter(&log_filter<GeometryRayFrustumCtx>, a);
    ctx.push_object_filter(&log_filter<GeometryRayFrustumCtx>, b);
    EXPECT_FALSE(ctx.apply_object_filters(eval));
    EXPECT_EQ(log, std::vector<std::string>{"A"});
    ctx.pop_object_filter();
    EXPECT_EQ(ctx.get_object_filter_data(), static_cast<GeometryRayFrustumCtx::FilterData*>(&a));
}

TEST(GeometryRayFrustumIntersection, HitStates)
{
    GeometryRayFrustumIntersection hit;
    // The distance of an empty record is hugely negative, which keeps it apart from a hit at t =
    // 0.
    EXPECT_EQ(hit.get_t(), -1e308);
    EXPECT_EQ(hit.get_opacity(), 0.0);
    EXPECT_EQ(hit.get_primitive_id(), 0xFFFFFFFFu);
    EXPECT_EQ(hit.get_object(), nullptr);
    EXPECT_FALSE(hit.intersect_something());
    hit.set_intersection(0.0, 0.5, 3, nullptr);
    EXPECT_TRUE(hit.intersect_something()) << "t = 0 is a hit";
    hit.set_intersection(kNaN, 0.5, 3, nullptr);
    // A NaN distance must count as no hit even though the record was written.
    EXPECT_FALSE(hit.intersect_something());
    hit.init();
    EXPECT_FALSE(hit.intersect_something());
    // Pins the record size, so a member that enlarges the record is noticed here.
    EXPECT_EQ(sizeof(GeometryRayFrustumIntersection), 32u);
}

class RayPacket : public ::testing::Test {
protected:
    // The data stores pointers to the fixture's arrays, so changes a test makes to those arrays
    // are seen by the next init.
    RayPacket()
    {
        frustums[0] = pyramid();
        frustums[1] = pyramid();
        rays[0] = RUzuzRay(V3(0, 0, 0), V3(0, 0, 1));
        rays[1] = RUzuzRay(V3(0, 0, 0), V3(0, 0, 1));
        data.m_world_frustums = frustums;
        data.m_tnear = tnear;
        data.m_tfar = tfar;
        data.m_world_rays = rays;
        data.m_intersections = hits;
        data.m_nb_rays = 2;
        data.m_nb_display_pixels = 1.5;
    }

    RUzuzFrustum frustums[2];
    // The two rays share origin and direction but differ in near and far distance, so a read
    // through the wrong ray index gives a wrong number.
    double tnear[2] = {0.5, 0.25};
    double tfar[2] = {100.0, 50.0};
    RUzuzRay rays[2];
    GeometryRayFrustumIntersection hits[2];
    GeometryRayFrustumData data;
};

TEST_F(RayPacket, ProjectionQuadCorners)
{
    GeometryRayFrustumCtx& ctx = data.get_ctx();
    // Each corner is where two neighbouring sides meet the plane one unit along the ray. At z = 1,
    // side 0 gives x = -0.5 and side 2 gives y = -0.25, hence the first corner.
    ctx.init(0);
    const GeometryRayFrustumCtx::RayFrustumProjectionQuad& quad = ctx.get_projection_quad_vertices();
    EXPECT_EQ(quad.m_vertices[0], V3(-0.5, -0.25, 1)) << "sides 0 and 2";
    EXPECT_EQ(quad.m_vertices[1], V3(0.5, -0.25, 1)) << "sides 2 and 1";
    EXPECT_EQ(quad.m_vertices[2], V3(0.5, 0.25, 1)) << "sides 1 and 3";
    EXPECT_EQ(quad.m_vertices[3], V3(-0.5, 0.25, 1)) << "sides 3 and 0";
    EXPECT_EQ(ctx.get_local_normal(), V3(0, 0, -1));
    EXPECT_EQ(ctx.get_local_ray().get_direction(), V3(0, 0, 1));
    EXPECT_EQ(ctx.get_local_frustum().m_normals[0], V3(1, 0, 0.5));
    EXPECT_EQ(ctx.get_current_object(), nullptr);

    // Side 2 turned to face x: its lines with sides 0 and 1 never cross the
    // projection plane, so those two corners keep their values.
    frustums[1].set_plane(2, V3(0, 0, 0), V3(1, 0, 0));
    frustums[1].set_plane(1, V3(0, 0, 0), V3(-1, 0, 1));
    frustums[1].set_plane(3, V3(0, 0, 0), V3(0, -1, 1));
    // Reuses the same context, and the quad reference still names its corners. At z = 1 side 1 now
    // gives x = 1 and side 3 gives y = 1, so only the last two corners change.
    ctx.init(1);
    EXPECT_EQ(ctx.get_current_ray_id(), 1u);
    EXPECT_EQ(quad.m_vertices[0], V3(-0.5, -0.25, 1)) << "degenerate: kept";
    EXPECT_EQ(quad.m_vertices[1], V3(0.5, -0.25, 1)) << "degenerate: kept";
    EXPECT_EQ(quad.m_vertices[2], V3(1, 1, 1));
    EXPECT_EQ(quad.m_vertices[3], V3(-0.5, 1, 1));
}

TEST_F(RayPacket, DistancesAndHits)
{
    GeometryRayFrustumCtx& ctx = data.get_ctx();
    ctx.init(1);
    EXPECT_EQ(ctx.get_tnear(), 0.25);
    EXPECT_EQ(ctx.get_tfar(), 50.0) << "the far distance until a hit is set";
    EXPECT_EQ(ctx.get_nb_rays(), 2u);
    EXPECT_EQ(ctx.get_nb_display_pixels(), 1.5);
    EXPECT_EQ(&ctx.get_world_ray(), &rays[1]);

    ModuleSceneObject* object = reinterpret_cast<ModuleSceneObject*>(&tfar[0]);
    GeometryRayFrustumCtx local(ctx);
    // Identity matrices leave the geometry alone; the call is here to attach the object that the
    // next hit will report. The ray index 1 came with the copy.
    local.init_local(ctx, M4(), M4(), object);
    local.set_intersection(7.0, 0.75, 12);
    EXPECT_EQ(hits[1].get_t(), 7.0);
    EXPECT_EQ(hits[1].get_opacity(), 0.75);
    EXPECT_EQ(hits[1].get_primitive_id(), 12u);
    EXPECT_EQ(hits[1].get_object(), object);
    // The hit was set on the local context, yet the world context sees it, since both read the
    // same entry of the hit array.
    EXPECT_EQ(ctx.get_tfar(), 7.0) << "then the hit's distance";
    EXPECT_FALSE(hits[0].intersect_something());
}

TEST_F(RayPacket, InitLocalCarriesTheRayIntoObjectSpace)
{
    GeometryRayFrustumCtx& world = data.get_ctx();
    world.init(0);
    M4 to_object;  // the object sits at (0, 0, 5): world points move by -5 in z
    to_object.set_translation(V3(0, 0, -5));
    // Normals take the inverse of the point matrix. A translation must leave them unchanged, which
    // the direction checks below confirm.
    const M4 normals = to_object.inverse();
    GeometryRayFrustumCtx local(world);
    local.init_local(world, to_object, normals, nullptr);
    EXPECT_EQ(local.get_local_ray().get_origin(), V3(0, 0, -5));
    EXPECT_EQ(local.get_local_ray().get_direction(), V3(0, 0, 1));
    EXPECT_EQ(local.get_local_normal(), V3(0, 0, -1));
    EXPECT_EQ(local.get_projection_quad_vertices().m_vertices[2], V3(0.5, 0.25, -4));
    const RUzuzFrustum& f = local.get_local_frustum();
    EXPECT_EQ(f.m_plane_count, 4u);
    EXPECT_EQ(f.m_points[0], V3(0, 0, -5));
    EXPECT_EQ(f.m_normals[0], V3(1, 0, 0.5));
    // The offset follows the moved point: -(n . p) = -(0.5 * -5) = 2.5.
    EXPECT_EQ(f.m_offsets[0], 2.5);
    // Exactly on side 1: -0.5 + 0.5 * -4 + 2.5 = 0, which is inside. At x = 0.6 the sum is -0.1,
    // which is outside.
    EXPECT_TRUE(f.is_inside(V3(0.5, 0, -4))) << "the world point (0.5, 0, 1)";
    EXPECT_FALSE(f.is_inside(V3(0.6, 0, -4)));
}

TEST_F(RayPacket, StorageCopiesKeepTheirOwnContexts)
{
    // Moves the source off ray 0, so that an index of 0 in the copies proves their contexts were
    // not copied.
    data.get_ctx().init(1);
    const GeometryRayFrustumData copy(data);
    EXPECT_EQ(copy.get_ctx().get_data(), &copy);
    EXPECT_EQ(copy.get_ctx().get_current_ray_id(), 0u) << "a fresh context";
    EXPECT_EQ(copy.m_world_rays, rays);
    EXPECT_EQ(copy.m_nb_rays, 2u);

    GeometryRayFrustumData target;
    target = data;
    EXPECT_EQ(target.get_ctx().get_data(), &target);
    EXPECT_EQ(target.get_ctx().get_current_ray_id(), 0u);
    // The arrays stay shared after a copy or an assignment; only the context is separate.
    EXPECT_EQ(target.m_intersections, hits);
    EXPECT_EQ(target.m_nb_display_pixels, 1.5);
}
