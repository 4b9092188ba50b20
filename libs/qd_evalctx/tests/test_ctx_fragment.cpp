/*
 * Checks how a fragment turns a ray hit into shading data: normals, offset positions on either
 * side of the surface, the tangent frame and the eye direction. A Hit supplies the surface point
 * and optionally a ray, the fragment is pointed at its intersection, and the sample is computed on
 * the first request and then kept. Setting an intersection or changing the normal shading makes
 * the next request compute it again, so settings come before the getters in these tests. The last
 * tests cover copying a fragment and filling it from one ray of a pooled raytrace context.
 */
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_raytrace_pool.h"

#include "qd_geom/geometry_intersection.h"
#include "qd_geom/geometry_sample.h"
#include "qd_modules/ctx_eval.h"

#include <gtest/gtest.h>

namespace {

typedef RUzuzVec3<double> Vec;

// Compares by component with an absolute tolerance. The text names the table row, since the loops
// run the same assertion for many cases.
void expect_vec(const Vec& a, const Vec& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-12) << what;
    EXPECT_NEAR(a.y, b.y, 1e-12) << what;
    EXPECT_NEAR(a.z, b.z, 1e-12) << what;
}

// A hit at p on a surface facing +z (geometric and smoothed normal), with an
// error bound of 0.5 so that the offset is half a unit along the normal.
struct Hit {
    // The smoothed position equals the hit position by default, so smoothing has no effect unless
    // a test moves it. No ray is attached here; until aim() is called the hit counts as seen from
    // the front.
    explicit Hit(const Vec& p = Vec(4, 0, 0), const Vec& smoothed_p = Vec(4, 0, 0), const double& bound = 0.5)
    {
        GeometrySample sample;
        sample.init_point(p, Vec(0, 0, 1), smoothed_p, Vec(0, 0, 1), true);
        intersection.set_user_sample(sample);
        intersection.m_hit_radius = bound;
        // Full weight for the smoothed position. The smoothing test overrides it per case.
        intersection.m_smoothing_factor = 1.0;
    }
    // Attaches this object's own ray, so the intersection holds a pointer into the Hit. The Hit
    // must stay in place and outlive every use of the intersection.
    void aim(const Vec& direction)
    {
        ray.set_direction(direction);
        intersection.set_ray(&ray);
    }
    RUzuzRay ray;
    GeometryIntersection intersection;
    CtxEval eval;
};

// Runs the three normal modes against a viewer in front, behind, edge-on and absent. A ray
// travelling along -z meets the +z surface from the front; one travelling along +z comes from
// behind.
TEST(CtxSampleSides, FrontBackAndEyePositionsFollowTheViewer)
{
    const Vec up(4, 0, 0.5);    // the geometry's own normal side
    const Vec down(4, 0, -0.5);
    struct Case {
        const char* name;
        bool has_ray;
        Vec direction;
        CtxFragment::NormalDirection mode;
        // facing_fragment tells whether the viewer is on the geometry's own front side, flipped
        // whether the shading normal was negated, and facing whether the resulting normal is
        // turned to the viewer. In every row facing equals facing_fragment, inverted when flipped:
        // for "back, face forward" false becomes true.
        bool facing, facing_fragment, flipped;
        Vec normal;
        // The position on the viewer's side, which depends on the ray and not on the mode: both
        // rows with a ray along +z expect down, although their normals differ.
        Vec eye_front;
    } cases[] = {
        {"front", true, Vec(0, 0, -1), CtxFragment::NORMAL_DIRECTION_FACE_FORWARD, true, true, false, Vec(0, 0, 1), up},
        {"no ray", false, Vec(), CtxFragment::NORMAL_DIRECTION_FACE_FORWARD, true, true, false, Vec(0, 0, 1), up},
        {"back, face forward", true, Vec(0, 0, 1), CtxFragment::NORMAL_DIRECTION_FACE_FORWARD, true, false, true,
         Vec(0, 0, -1), down},
        {"grazing counts as back", true, Vec(1, 0, 0), CtxFragment::NORMAL_DIRECTION_FACE_FORWARD, true, false,
         true, Vec(0, 0, -1), down},
        {"back, as the geometry", true, Vec(0, 0, 1), CtxFragment::NORMAL_DIRECTION_GEOMETRY, false, false, false,
         Vec(0, 0, 1), down},
        {"front, face backward", true, Vec(0, 0, -1), CtxFragment::NORMAL_DIRECTION_FACE_BACKWARD, false, true,
         true, Vec(0, 0, -1), up},
    };
    for (const Case& c : cases) {
        // A new hit and fragment for each row, so that no sample computed for an earlier case can
        // be returned.
        Hit hit;
        if (c.has_ray) hit.aim(c.direction);
        CtxFragment fragment;
        // The mode has to be set before the sample is requested, because the sample carries the
        // normals already flipped.
        fragment.set_normal_direction(c.mode);
        fragment.set_intersection(&hit.intersection);
        const CtxSample& s = fragment.get_shading_sample(hit.eval);
        EXPECT_EQ(s.is_facing(), c.facing) << c.name;
        EXPECT_EQ(s.is_facing_fragment(), c.facing_fragment) << c.name;
        EXPECT_EQ(s.is_flipped(), c.flipped) << c.name;
        expect_vec(s.get_normal(), c.normal, c.name);
        expect_vec(s.get_geometric_normal(), c.normal, c.name);
        expect_vec(s.get_local_smoothed_normal(), c.normal, c.name);
        // The offset follows the shading normal, so it changes sign with the flip: 0.5 along +z,
        // or -0.5 for a negated normal.
        expect_vec(s.get_offset(), c.normal * 0.5, c.name);
        // The shading normal's own front side, the geometry's and the viewer's.
        expect_vec(s.get_front_geometric_position(), Vec(4, 0, 0) + c.normal * 0.5, c.name);
        // The fragment's front and back stay with the geometry. They are up and down in every row,
        // even where the sample's own front has moved to the other side.
        expect_vec(fragment.get_front_geometric_position(hit.eval), up, c.name);
        expect_vec(fragment.get_back_geometric_position(hit.eval), down, c.name);
        expect_vec(fragment.get_eye_front_geometric_position(hit.eval), c.eye_front, c.name);
        // The smoothed and the geometric point coincide in this hit, so the smoothed back position
        // is simply the opposite of eye_front.
        expect_vec(fragment.get_eye_back_smoothed_position(hit.eval), c.eye_front == up ? down : up, c.name);
        // Never negated.
        expect_vec(s.get_fragment_geometric_normal(), Vec(0, 0, 1), c.name);
    }
}

// Starts from a sample that is already flipped: the ray comes from behind and a new fragment faces
// forward, which gives normal -z, offset -0.5 and the eye front at z = -0.5.
TEST(CtxSampleSides, FlipTwiceRestoresNormalsOffsetAndSides)
{
    Hit hit;
    hit.aim(Vec(0, 0, 1));
    CtxFragment fragment;
    fragment.set_intersection(&hit.intersection);
    CtxSample& s = fragment.get_shading_sample(hit.eval);
    const Vec eye_front = s.get_eye_front_geometric_position();
    // Only the two side flags are kept for the comparison, since flip() also changes the stale
    // bits.
    const unsigned int sides = s.get_flags() & (CtxSample::FLAG_FACING | CtxSample::FLAG_FLIPPED);
    s.flip();
    // Compared with the whole mask rather than with zero, so each bit in it has to be set. The
    // check comes before the position getters below, which need those positions again.
    EXPECT_EQ(s.get_flags() & CtxSample::FLAG_GEOMETRIC_POSITIONS_STALE, CtxSample::FLAG_GEOMETRIC_POSITIONS_STALE);
    // The eye side stays where it is in space; the shading front moves.
    expect_vec(s.get_eye_front_geometric_position(), eye_front, "after one flip");
    expect_vec(s.get_front_geometric_position(), Vec(4, 0, 0.5), "front after one flip");
    s.flip();
    EXPECT_EQ(s.get_flags() & (CtxSample::FLAG_FACING | CtxSample::FLAG_FLIPPED), sides);
    expect_vec(s.get_normal(), Vec(0, 0, -1), "normal");
    expect_vec(s.get_offset(), Vec(0, 0, -0.5), "offset");
    expect_vec(s.get_eye_front_geometric_position(), eye_front, "eye front");
}

// The offset is the larger of the bound's magnitude and a term that scales with the largest
// absolute coordinate. Without a ray the normal stays +z, so the whole length shows up in z. At
// the origin with a zero bound nothing remains: there is no minimum offset.
TEST(CtxSampleOffset, GrowsWithTheLargestCoordinate)
{
    struct Case {
        Vec p;
        double bound;
        double length;
    } cases[] = {
        {Vec(0, 0, 0), 0.0, 0.0},
        {Vec(0, -1048576.0, 3), 0.0, 1.0},  // 2^20 x the float epsilon
        {Vec(0, -1048576.0, 3), -2.0, 2.0}, // the bound's magnitude when larger
        {Vec(1, 1, 1), 0.25, 0.25},
    };
    for (const Case& c : cases) {
        Hit hit(c.p, c.p, c.bound);
        CtxFragment fragment;
        fragment.set_intersection(&hit.intersection);
        expect_vec(fragment.get_shading_offset(hit.eval), Vec(0, 0, c.length), "offset");
    }
}

// The weight blends from the hit point towards the smoothed one, and the result replaces only the
// side it lies on. With smoothed_z 0.2 and weight 1 the front is 0.2 + 0.5 = 0.7 while the back
// stays at -0.5. Weight -1 puts the blended point at -0.2, so the back becomes -0.2 - 0.5 = -0.7.
TEST(CtxSampleSmoothing, SmoothedSurfaceOnlyOnTheSideWhereItLies)
{
    struct Case {
        double smoothed_z;
        double weight;
        double front_z;
        double back_z;
    } cases[] = {
        {0.2, 0.0, 0.5, -0.5},   // weight 0: the geometric positions
        {0.2, 1.0, 0.7, -0.5},   // above: the front side moves
        {-0.2, 1.0, 0.5, -0.7},  // below: the back side moves
        {0.2, -1.0, 0.5, -0.7},  // a negative weight is not made positive
    };
    for (const Case& c : cases) {
        Hit hit(Vec(4, 0, 0), Vec(4, 0, c.smoothed_z));
        hit.intersection.m_smoothing_factor = c.weight;
        CtxFragment fragment;
        fragment.set_intersection(&hit.intersection);
        const CtxSample& s = fragment.get_shading_sample(hit.eval);
        EXPECT_NEAR(s.get_front_smoothed_position().z, c.front_z, 1e-12) << c.smoothed_z << " " << c.weight;
        EXPECT_NEAR(s.get_back_smoothed_position().z, c.back_z, 1e-12) << c.smoothed_z << " " << c.weight;
    }
}

// The frame's columns are the tangent T, N x T and the normal N. T normally comes from the
// object's Y axis crossed with N; when N is parallel to Y that product vanishes and another axis
// has to be used.
TEST(CtxSampleFrame, TangentFromTheObjectAxesWithTieBreaks)
{
    RUzuzMatrix4x4<double> m;  // scaled axes: the tangent is normalised
    // Unequal scales make a missing normalisation visible: Y x N would have length 3 in the first
    // case and the Z axis length 4 in the second.
    m(0, 0) = 2.0;
    m(1, 1) = 3.0;
    m(2, 2) = 4.0;
    struct Case {
        Vec n;
        Vec t;
    } cases[] = {
        {Vec(0, 0, 1), Vec(1, 0, 0)},   // Y x N
        {Vec(0, 1, 0), Vec(0, 0, 1)},   // along Y: the Z axis
        {Vec(0, -1, 0), Vec(1, 0, 0)},  // against Y: the X axis
    };
    for (const Case& c : cases) {
        GeometrySample sample;
        sample.init_point(Vec(1, 2, 3), c.n, true);
        GeometryIntersection hit;
        hit.set_user_sample(sample, sample, m, nullptr);
        CtxEval eval;
        CtxFragment fragment;
        fragment.set_intersection(&hit);
        const RUzuzMatrix3x3<double>& f = fragment.get_shading_frame(eval);
        // The second axis is N x T, which makes the frame right-handed. For N = +z and T = +x it
        // is +y.
        const Vec s = c.n.cross(c.t);
        for (unsigned int r = 0; r < 3; ++r) {
            const double t_r = r == 0 ? c.t.x : r == 1 ? c.t.y : c.t.z;
            const double s_r = r == 0 ? s.x : r == 1 ? s.y : s.z;
            const double n_r = r == 0 ? c.n.x : r == 1 ? c.n.y : c.n.z;
            EXPECT_NEAR(f(r, 0), t_r, 1e-12);
            EXPECT_NEAR(f(r, 1), s_r, 1e-12);
            EXPECT_NEAR(f(r, 2), n_r, 1e-12);
        }
    }
}

// Without a ray the eye direction is the zero vector, so a caller has to expect a length of 0.
// With a ray it is the unit vector along the ray's travel, not back towards the viewer.
TEST(CtxSampleEye, NormalisedDirectionOrZero)
{
    Hit hit;
    CtxFragment fragment;
    fragment.set_intersection(&hit.intersection);
    EXPECT_EQ(fragment.get_shading_sample(hit.eval).get_eye_direction().length(), 0.0);
    hit.aim(Vec(0, 0, -3));
    // Setting the same intersection again is needed: the sample was already computed above without
    // a ray and would otherwise be returned as it is.
    fragment.set_intersection(&hit.intersection);
    expect_vec(fragment.get_shading_sample(hit.eval).get_eye_direction(), Vec(0, 0, -1), "eye");
}

TEST(CtxFragmentState, NewFragmentSettingsAndSampleComputedOnce)
{
    CtxFragment fragment;
    EXPECT_EQ(fragment.get_normal_direction(), CtxFragment::NORMAL_DIRECTION_FACE_FORWARD);
    EXPECT_EQ(fragment.get_normal_shading(), CtxFragment::NORMAL_SHADING_SMOOTHED);
    EXPECT_TRUE(fragment.is_sample_stale());

    Hit hit;
    hit.aim(Vec(0, 0, -1));
    fragment.set_intersection(&hit.intersection);
    EXPECT_EQ(fragment.get_ray(), &hit.ray);
    // A modifiable reference to the fragment's own sample. The edit below is therefore seen by
    // later requests, until something makes the sample stale.
    CtxSample& s = fragment.get_shading_sample(hit.eval);
    s.set_normal(Vec(1, 0, 0));
    // Not recomputed: the replaced normal survives the second request.
    expect_vec(fragment.get_shading_sample(hit.eval).get_normal(), Vec(1, 0, 0), "kept");
    // Changing the shading mode discards the edited sample, and the normal is taken from the hit
    // again.
    fragment.set_normal_shading(CtxFragment::NORMAL_SHADING_GEOMETRIC);
    expect_vec(fragment.get_shading_normal(hit.eval), Vec(0, 0, 1), "recomputed");

    // Local times very close to zero count as none, while a negative time is a valid one.
    fragment.set_local_time(1e-9);
    EXPECT_FALSE(fragment.has_local_time());
    fragment.set_local_time(-0.5);
    EXPECT_TRUE(fragment.has_local_time());

    // copy() takes over the hit, the local time and the settings but marks the sample stale, so
    // the copy computes its own. The copy constructor below differs: it brings the flags along
    // without the hit.
    CtxFragment copy;
    copy.copy(fragment);
    EXPECT_TRUE(copy.is_sample_stale());
    EXPECT_EQ(copy.get_intersection(), &hit.intersection);
    EXPECT_EQ(copy.get_local_time(), -0.5);
    EXPECT_EQ(copy.get_normal_shading(), CtxFragment::NORMAL_SHADING_GEOMETRIC);

    const CtxFragment constructed(fragment);  // header and flags, no hit
    EXPECT_EQ(constructed.get_intersection(), nullptr);
    EXPECT_FALSE(constructed.is_sample_stale());
}

TEST(CtxFragmentState, MaterialAndObjectsPreferTheHit)
{
    CtxFragment fragment;
    EXPECT_EQ(fragment.get_material(), nullptr);
    EXPECT_EQ(fragment.get_first_scene_object(), nullptr);
    Hit hit;
    // Only stored and compared. No ModuleMaterial exists at this address, so neither the setter
    // nor the getter may read through the pointer.
    ModuleMaterial* material = reinterpret_cast<ModuleMaterial*>(uintptr_t(0x1000));
    hit.intersection.set_shading_material(material);
    fragment.set_intersection(&hit.intersection);
    EXPECT_EQ(fragment.get_material(), material);
}

// Loading a ray from a context replaces whatever hit the fragment had. The sample id is the
// context's first id plus the ray index, here 100 + 2 = 102; seed and dimension are shared by the
// context's rays.
TEST(CtxFragmentState, TakesARayOfARaytraceContext)
{
    CtxRaytracePool pool;
    CtxRaytrace* ctx = pool.new_raytrace_ctx();
    // init() comes first because it provides the ray arrays that are written below.
    ctx->init(4, 9, 100, 6);
    ctx->m_world_rays[2].set_time(0.25);
    ctx->m_tnear[2] = 0.5;
    ctx->m_tfar[2] = 7.0;
    Hit hit;
    CtxFragment fragment;
    fragment.set_intersection(&hit.intersection);
    // Computes the sample on purpose, so that the stale check further down shows the effect of
    // set_ray_ctx() and not the state of a new fragment.
    fragment.get_shading_sample(hit.eval);
    fragment.set_ray_ctx(*ctx, 2);
    EXPECT_EQ(fragment.m_seed, 9u);
    EXPECT_EQ(fragment.m_sample_id, 102u);
    EXPECT_EQ(fragment.m_dimension, 6u);
    EXPECT_EQ(fragment.m_tnear, 0.5);
    EXPECT_EQ(fragment.m_tfar, 7.0);
    // The fragment points into the context's arrays, so it must not use this sample once the
    // context is given back or initialised again.
    EXPECT_EQ(fragment.get_motion_blur_sample(), &ctx->get_ray_motion_blur(2));
    EXPECT_EQ(fragment.get_intersection(), nullptr);
    EXPECT_EQ(fragment.get_ray(), nullptr);
    EXPECT_TRUE(fragment.has_local_time());
    EXPECT_TRUE(fragment.is_sample_stale());
    pool.free_raytrace_ctx(ctx);
}

}  // namespace
