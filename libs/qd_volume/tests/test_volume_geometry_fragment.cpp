// Shading samples of a grid-backed volume's hits: position, the frame from
// the density gradient or the eye direction, the motion offset from the hit's
// velocity or from the velocity grid at the nearest voxel, and frustum grids.

#include <cmath>

#include "qd_evalctx/testing/ctx_eval_shaders.h"
#include "qd_geom/geometry_custom_data.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_sample.h"
#include "volume_geometry_fixture.h"

namespace {

// Each test fills a GeometryFragment with a hit's uvw, eye direction, gradient and times, passes
// it to compute_fragment_sample, and compares the position, tangents and motion written to the
// GeometrySample. The fixture supplies an animated volume whose velocity grid is zero but for one
// voxel, so it is easy to tell whether an offset came from the hit or from the grid. The frustum
// test builds its own volume without velocity, and takes its expected values from the grid's
// transform.
typedef RUzuzVec3<double> D3;
typedef RUzuzVec3<float> F3;

void expect_near(const D3& got, const D3& want, const double& tolerance, const char* what)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// A volume over the voxels 0..9 (index box -0.5 .. 9.5, extent 10), with a
// velocity grid of (1, 0, 0) at voxel (3, 4, 5) only.
class VolumeFragment : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared below, not in the order of this list.
    // The velocity grid has to exist before data, because velocity_grid() fills it while data is
    // being built.
    VolumeFragment()
        : velocity(make_registered_grid<openvdb::Vec3SGrid>(openvdb::Vec3s(0.0f), "velocity")),
          eval(1),
          data({block_grid(openvdb::Coord(0), openvdb::Coord(9), 1.0f), velocity_grid()}),
          volume(data.data())
    {
        data.install(eval.get_ctx(0));
        volume.create(data.app(), 0, 1, 0, false, nullptr);
    }
    openvdb::GridBase::Ptr velocity_grid()
    {
        // The zeros are active and reach past the volume's voxels 0..9, so lookups near its border
        // still find a stored value.
        velocity->tree().denseFill(openvdb::CoordBBox(openvdb::Coord(-2), openvdb::Coord(12)), openvdb::Vec3s(0.0f),
                                   true);
        velocity->tree().setValue(openvdb::Coord(3, 4, 5), openvdb::Vec3s(1.0f, 0.0f, 0.0f));
        return velocity;
    }
    // The fragment at index position p.
    GeometryFragment at(const D3& p, const D3& eye, const F3& gradient, const double& time, const double& dt)
    {
        GeometryFragment f;
        // Inverts the mapping from uvw to the index box: p = -0.5 + 10 * uvw. For example, x =
        // 2.25 gives u = 0.275.
        f.set_uvw((p.x + 0.5) / 10.0, (p.y + 0.5) / 10.0, (p.z + 0.5) / 10.0);
        f.set_local_eye_dir(eye);
        f.set_medium_density_diff(gradient);
        f.set_time(time, dt);
        return f;
    }

    openvdb::Vec3SGrid::Ptr velocity;
    CtxEvalShaders eval;  // outlives the thread data installed on it
    // Declared before the volume, so it is destroyed after the volume that was built on it.
    VolumeGeometryTestData data;
    VolumeGeometry volume;
};

TEST_F(VolumeFragment, TheFrameFollowsTheGradientOrTheEyeAxis)
{
    ASSERT_TRUE(volume.is_animated());
    struct Case {
        F3 gradient;
        D3 eye, T, B;
        const char* label;
    };
    const double r = 1.0 / std::sqrt(2.0);
    // Without a gradient, N is the axis of the eye's largest component, whatever its sign, and T
    // and B are the next two axes in cyclic order. With one, N points against the gradient: (-1,
    // 0, -1) gives N = (r, 0, r), and T = (r, 0, -r) with B = y completes a right-handed frame, T
    // x B = N.
    for (const Case& c : {
             Case{F3(0, 0, 0), D3(0, 0, 1), D3(1, 0, 0), D3(0, 1, 0), "no gradient, eye z"},
             Case{F3(0, 0, 0), D3(-3, 1, 2), D3(0, 1, 0), D3(0, 0, 1), "no gradient, eye x"},
             Case{F3(0, 0, 0), D3(1, -2, 1), D3(0, 0, 1), D3(1, 0, 0), "no gradient, eye y"},
             Case{F3(0, 0, 0), D3(1, 1, 1), D3(1, 0, 0), D3(0, 1, 0), "no gradient, a tie goes to z"},
             Case{F3(0, 0, -2), D3(1, 0, 0), D3(1, 0, 0), D3(0, 1, 0), "gradient -z: N = +z"},
             Case{F3(-1, 0, -1), D3(1, 0, 0), D3(r, 0, -r), D3(0, 1, 0), "gradient in xz"},
             Case{F3(0, -4, 0), D3(1, 0, 0), D3(0, 0, 1), D3(1, 0, 0), "N = +y"},
             Case{F3(0, 4, 0), D3(1, 0, 0), D3(1, 0, 0), D3(0, 0, 1), "N = -y"},
         }) {
        SCOPED_TRACE(c.label);
        GeometrySample sample;
        volume.compute_fragment_sample(eval.get_ctx(0), at(D3(2.25, 3.5, 7.0), c.eye, c.gradient, 0.0, 0.0), sample);
        // Time 0 and no time delta: no motion offset and no derivative.
        expect_near(sample.get_geometric_position(), D3(2.25, 3.5, 7.0), 1e-12, "position");
        EXPECT_FALSE(sample.has_motion());
        // The tangents are derivatives by uvw. One unit of u or v spans the whole box, hence the
        // factor 10 on the unit vectors.
        expect_near(sample.get_geometric_dpdu(), D3(10 * c.T.x, 10 * c.T.y, 10 * c.T.z), 1e-12, "T");
        expect_near(sample.get_geometric_dpdv(), D3(10 * c.B.x, 10 * c.B.y, 10 * c.B.z), 1e-12, "B");
    }
}

TEST_F(VolumeFragment, MotionMovesThePointByTheHitsVelocity)
{
    // The offset is velocity * multiplier * time. At time 0.5 the factor is 1, which moves (2, 3,
    // 4) by (1, 2, -3) to (3, 5, 1). The delta of 0.25 adds half the velocity again, giving (3.5,
    // 6, -0.5).
    volume.set_velocity_multiplier(2.0f);
    CtxRaytracePool& pool = eval.get_shader(0).get_raytrace_pool();
    // Twelve bytes hold the three floats of the velocity.
    GeometryCustomData* custom = pool.new_custom_data(12);
    float* v = static_cast<float*>(custom->get_data());
    v[0] = 1.0f;
    v[1] = 2.0f;
    v[2] = -3.0f;
    GeometryFragment f = at(D3(2.0, 3.0, 4.0), D3(0, 0, 1), F3(0, 0, 0), 0.5, 0.25);
    // The velocity grid is zero at this point, so any movement must come from the velocity
    // attached to the hit.
    f.set_custom_data(custom);
    GeometrySample sample;
    volume.compute_fragment_sample(eval.get_ctx(0), f, sample);
    expect_near(sample.get_geometric_position(), D3(3.0, 5.0, 1.0), 1e-6, "moved by v m t");
    EXPECT_TRUE(sample.has_motion());
    expect_near(sample.get_geometric_position_dt(), D3(3.5, 6.0, -0.5), 1e-6, "moved on by v m dt");
    // The block goes back to the pool only after the sample is computed, since the fragment refers
    // to it until then.
    pool.free_custom_data(custom);

    // Only a time delta: no offset yet, but a derivative.
    GeometryFragment g = at(D3(2.0, 3.0, 4.0), D3(0, 0, 1), F3(0, 0, 0), 0.0, 0.5);
    custom = pool.new_custom_data(12);
    v = static_cast<float*>(custom->get_data());
    v[0] = 1.0f;
    v[1] = v[2] = 0.0f;
    g.set_custom_data(custom);
    GeometrySample moving;
    volume.compute_fragment_sample(eval.get_ctx(0), g, moving);
    expect_near(moving.get_geometric_position(), D3(2.0, 3.0, 4.0), 1e-6, "time 0");
    // The stored value is the moved position, not a difference: 2 + 1 * 2 * 0.5 = 3.
    expect_near(moving.get_geometric_position_dt(), D3(3.0, 3.0, 4.0), 1e-6, "dt");
    pool.free_custom_data(custom);
}

TEST_F(VolumeFragment, WithoutTheHitsVelocityTheNearestVelocityVoxelIsRead)
{
    struct Case {
        D3 p;
        double moved;
    };
    // (3.4, 3.6, 5.2) is nearest voxel (3, 4, 5), whose velocity is (1, 0, 0);
    // truncated it would be (3, 3, 5), of velocity 0.
    for (const Case& c : {Case{D3(3.4, 3.6, 5.2), 1.0}, Case{D3(2.6, 4.4, 4.6), 1.0}, Case{D3(3.6, 4.0, 5.0), 0.0},
                          Case{D3(3.0, 3.4, 5.0), 0.0}}) {
        SCOPED_TRACE(c.p.x);
        GeometrySample sample;
        // The time is 0.5 with no delta, so the point may move while the sample still reports no
        // motion.
        volume.compute_fragment_sample(eval.get_ctx(0), at(c.p, D3(0, 0, 1), F3(0, 0, 0), 0.5, 0.0), sample);
        expect_near(sample.get_geometric_position(), D3(c.p.x + 0.5 * c.moved, c.p.y, c.p.z), 1e-6, "position");
        EXPECT_FALSE(sample.has_motion());
    }
}

TEST(VolumeFragmentFrustum, AFrustumVolumesFrameIsMappedIntoLocalSpace)
{
    const openvdb::BBoxd region(openvdb::Vec3d(0, 0, 0), openvdb::Vec3d(15, 15, 15));
    openvdb::FloatGrid::Ptr grid = block_grid(openvdb::Coord(0), openvdb::Coord(9), 1.0f);
    grid->setTransform(openvdb::math::Transform::createFrustumTransform(region, 0.5, 2.0, 1.0));
    VolumeGeometryTestData data({grid});
    VolumeGeometry volume(data.data());
    volume.create(data.app(), 0, 0xFFFFFFFFu, 0, false, nullptr);
    GeometryFragment f;
    f.set_uvw(0.3, 0.45, 0.6);
    f.set_local_eye_dir(D3(0, 0, 1));
    GeometrySample sample;
    volume.compute_fragment_sample(CtxEval(), f, sample);
    const openvdb::math::Transform& transform = data.vdb().get_grid(0).grid->transform();
    // The uvw of (0.3, 0.45, 0.6) on a box starting at -0.5 and 10 wide gives the index point
    // (2.5, 4, 5.5).
    const openvdb::Vec3d p(-0.5 + 3.0, -0.5 + 4.5, -0.5 + 6.0);
    const openvdb::Vec3d lp = transform.indexToWorld(p);
    // The eye looks along z and there is no gradient, so T and B are the x and y axes. A frustum's
    // width changes with depth, so both must be mapped at the hit's own depth; subtracting the
    // mapped point removes the translation.
    const openvdb::Vec3d lt = transform.indexToWorld(p + openvdb::Vec3d(10, 0, 0)) - lp;
    const openvdb::Vec3d lb = transform.indexToWorld(p + openvdb::Vec3d(0, 10, 0)) - lp;
    expect_near(sample.get_geometric_position(), D3(lp.x(), lp.y(), lp.z()), 1e-9, "position");
    expect_near(sample.get_geometric_dpdu(), D3(lt.x(), lt.y(), lt.z()), 1e-9, "T");
    expect_near(sample.get_geometric_dpdv(), D3(lb.x(), lb.y(), lb.z()), 1e-9, "B");
}

}  // namespace
