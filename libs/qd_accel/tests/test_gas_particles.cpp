/*
 * Checks the ray frustum, box and gathering queries of a point grid, first on the grid alone and
 * then through a tree of placed particle objects. The grid tests build a GasPoint from a small
 * cloud and either call a leaf function for one chosen point or go through the traversal. The tree
 * tests register a module class in the scene's factory and give each object its own cloud and
 * grid. They expect the tree to carry the query into object space and to return its results in
 * world space. The clouds, grids and modules must outlive the queries that reach them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gas_geometry_fixture.h"
#include "qd_accel/gas_particle_tree.h"
#include "qd_accel/gas_point.h"
#include "qd_modules/module_geometry.h"
#include "qd_modules_helpers/particle_cloud.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"

using namespace gas_fixture;

namespace {

typedef RUzuzVec3<float> F3;
typedef RUzuzMatrix4x4<double> M4;

GeometryPointCloud points_of(const std::vector<F3>& points)
{
    GeometryPointCloud cloud;
    cloud.init(unsigned(points.size()), points.data(), nullptr, nullptr);
    return cloud;
}

// A cloud that claims more vertices than its point cloud holds, or has none.
class LyingCloud : public ParticleCloud {
public:
    using ParticleCloud::ParticleCloud;
    // Independent of the points really stored, and zero until a test sets claimed.
    unsigned int get_vertex_count() const override { return claimed; }
    // With no_cloud set, a nonzero count has no points behind it, so code that relies on the count
    // alone would read through a null pointer.
    const GeometryPointCloud* get_point_cloud() const override { return no_cloud ? nullptr : ParticleCloud::get_point_cloud(); }
    unsigned claimed = 0;
    bool no_cloud = false;
};

// One ray frustum along +z from the origin, x and y within +-half per unit
// of depth.
struct RayFrustum {
    // The planes pass through the origin with normals pointing inwards: for half = 1 the first two
    // keep x + z >= 0 and -x + z >= 0, so at depth 4 x runs from -4 to 4. No plane limits the
    // depth; that range is given apart, in tnear and tfar.
    explicit RayFrustum(const double& scale, const double& half = 1.0)
    {
        frustum.m_plane_count = 4;
        frustum.set_plane(0, D3(0, 0, 0), D3(1, 0, half));
        frustum.set_plane(1, D3(0, 0, 0), D3(-1, 0, half));
        frustum.set_plane(2, D3(0, 0, 0), D3(0, 1, half));
        frustum.set_plane(3, D3(0, 0, 0), D3(0, -1, half));
        ray = RUzuzRay(D3(0, 0, 0), D3(0, 0, 1));
        // data holds the addresses of this struct's own members, so a RayFrustum has to stay where
        // it was constructed.
        data.m_world_frustums = &frustum;
        data.m_tnear = &tnear;
        data.m_tfar = &tfar;
        data.m_world_rays = &ray;
        data.m_intersections = &hit;
        data.m_nb_display_pixels = scale;
        data.m_nb_rays = 1;
        data.get_ctx().init(0);
    }
    GeometryRayFrustumCtx& ctx() { return data.get_ctx(); }

    RUzuzFrustum frustum;
    RUzuzRay ray;
    double tnear = 0.0, tfar = 100.0;
    // m_t stays at -1e308 until something is hit. That is below any real depth, so a leaf cannot
    // accept its first hit by a plain smaller-than comparison.
    GeometryRayFrustumIntersection hit;
    GeometryRayFrustumData data;
};

struct PointTest : ::testing::Test {
    // Hits report this same pointer as their base geometry, so the cloud has to live as long as
    // the queries run. A null cloud is accepted and gives an empty grid.
    void build(const ParticleCloud* c) { gas.create(app_of(scene), scene.worker(), c, nullptr); }

    Scene scene;
    GasPoint gas;
};

TEST_F(PointTest, RayFrustumWeightsAtTheCentreAndTowardsTheEdge)
{
    // Projected x of 0, 0.5 and 0.75 (m = 0.5, 0.25, 0.125) at depth 4.
    ParticleCloud cloud(points_of({F3(0, 0, 4), F3(2, 0, 4), F3(3, 0, 4)}));
    build(&cloud);
    struct Case {
        unsigned point;
        double scale;
        double weight;
    };
    // The expected weights fit min(1, 2 * m * scale), where m = (1 - |x / z|) / 2 for these
    // points. Point 2 projects to 3 / 4 = 0.75, so m = 0.125 and scale 2 gives 0.5; point 1 has m
    // = 0.25 and just reaches 1. The centre stays at 1 for scale 7, which shows the upper limit.
    const Case cases[] = {{0, 1.0, 1.0}, {0, 7.0, 1.0}, {1, 2.0, 1.0}, {2, 2.0, 0.5}};
    for (const Case& c : cases) {
        RayFrustum f(c.scale);
        gas.leaf_ray_frustum_hit(c.point, f.ctx());
        EXPECT_DOUBLE_EQ(f.hit.m_t, 4.0);
        EXPECT_DOUBLE_EQ(f.hit.m_opacity, c.weight) << c.point << " " << c.scale;
        EXPECT_EQ(f.hit.m_primitive_id, c.point);
    }
}

TEST_F(PointTest, RayFrustumKeepsTheNearestPointInEitherOrder)
{
    ParticleCloud cloud(points_of({F3(0, 0, 5), F3(0.5f, 0.5f, 3)}));
    build(&cloud);
    // The same context receives both leaf calls, so the second call must compare with the hit the
    // first one left. Far then near has to replace 5 by 3; near then far has to leave 3 in place.
    RayFrustum far_first(1.0);
    gas.leaf_ray_frustum_hit(0, far_first.ctx());
    EXPECT_DOUBLE_EQ(far_first.hit.m_t, 5.0);
    gas.leaf_ray_frustum_hit(1, far_first.ctx());
    EXPECT_DOUBLE_EQ(far_first.hit.m_t, 3.0);
    EXPECT_EQ(far_first.hit.m_primitive_id, 1u);
    RayFrustum near_first(1.0);
    gas.leaf_ray_frustum_hit(1, near_first.ctx());
    gas.leaf_ray_frustum_hit(0, near_first.ctx());
    EXPECT_DOUBLE_EQ(near_first.hit.m_t, 3.0);
    EXPECT_EQ(near_first.hit.m_primitive_id, 1u);
    // Through the grid: the nearest as well.
    RayFrustum traced(1.0);
    gas.ray_frustum_hit(scene.worker(), scene.shader(), traced.ctx());
    EXPECT_DOUBLE_EQ(traced.hit.m_t, 3.0);
}

TEST_F(PointTest, PointOnTheQuadDiagonalIsHitOnce)
{
    // Dividing by depth gives (0.5, 0.5), (-0.75, 0.75) and (1.5, 0) in a cross-section that
    // reaches from -1 to 1.
    ParticleCloud cloud(points_of({F3(1, 1, 2), F3(-1.5f, 1.5f, 2), F3(3, 0, 2)}));
    build(&cloud);
    RayFrustum f(2.0);
    gas.leaf_ray_frustum_hit(0, f.ctx());  // projected (0.5, 0.5): on the diagonal Q0-Q2
    EXPECT_DOUBLE_EQ(f.hit.m_t, 2.0);
    // A point on the shared edge belongs to both triangles of the quad, yet it must give one hit
    // with the ordinary weight: m = 0.25 and scale 2 give 2 * 0.25 * 2 = 1.
    EXPECT_DOUBLE_EQ(f.hit.m_opacity, 1.0);
    RayFrustum other(2.0);
    gas.leaf_ray_frustum_hit(1, other.ctx());  // on the other diagonal, m = 0.125
    EXPECT_DOUBLE_EQ(other.hit.m_opacity, 0.5);
    RayFrustum outside(2.0);
    gas.leaf_ray_frustum_hit(2, outside.ctx());  // projected x 1.5: outside
    EXPECT_EQ(outside.hit.m_t, -1e308);
}

TEST_F(PointTest, ContainmentExpectsEveryPointAndFlagsTheFirstOutside)
{
    ParticleCloud cloud(points_of({F3(0, 0, 0), F3(1, 1, 1), F3(5, 0, 0)}));
    build(&cloud);
    // The second argument selects the query mode: 1 asks for containment, 3 gathers points, and 0,
    // used further down, asks for overlap.
    Frustum inside(scene, 1, D3(-1, -1, -1), D3(6, 2, 2));
    gas.frustum_hit(scene.worker(), scene.shader(), inside.ctx());
    EXPECT_EQ(inside.ctx().m_counted, 3);
    EXPECT_EQ(inside.ctx().m_hit_count, 3);
    EXPECT_FALSE(inside.ctx().m_missed);
    EXPECT_EQ(inside.desc.base_geometry, &cloud);
    Frustum partly(scene, 1, D3(-1, -1, -1), D3(2, 2, 2));
    gas.frustum_hit(scene.worker(), scene.shader(), partly.ctx());
    // The whole cloud is expected even when the traversal never visits the far point. An object is
    // wholly inside only if the hit count catches up with m_counted, so skipping a point cannot
    // pass for containing it.
    EXPECT_EQ(partly.ctx().m_counted, 3);
    EXPECT_LT(partly.ctx().m_hit_count, 3);
    // A point the traversal reaches outside the box raises the flag.
    gas.leaf_frustum_hit(2, partly.ctx());
    EXPECT_TRUE(partly.ctx().m_missed);
    // Gathering keeps the points inside.
    Frustum gather(scene, 3, D3(-1, -1, -1), D3(2, 2, 2));
    CoreVector<GeometryVertex> points;
    gather.data.m_points = &points;
    gas.frustum_hit(scene.worker(), scene.shader(), gather.ctx());
    EXPECT_EQ(points.get_count(), 2u);
}

TEST_F(PointTest, CloudsWithoutPointsLeaveTheGridEmpty)
{
    ParticleCloud none(points_of({}));
    build(&none);
    EXPECT_EQ(gas.get_primitive_count(), 0u);
    RayFrustum f(1.0);
    gas.ray_frustum_hit(scene.worker(), scene.shader(), f.ctx());
    EXPECT_EQ(f.hit.m_t, -1e308);
    // The grid is rebuilt in place, so one GasPoint can take several clouds in turn.
    build(nullptr);
    EXPECT_EQ(gas.get_primitive_count(), 0u);
    LyingCloud hollow(points_of({F3(0, 0, 1)}));
    hollow.claimed = 5;
    hollow.no_cloud = true;
    build(&hollow);
    EXPECT_EQ(gas.get_primitive_count(), 0u);
}

// A cloud claiming more vertices than its points: only the points are
// read. A point that is not finite is never hit.
TEST_F(PointTest, OnlyTheCloudsFinitePointsCount)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The NaN point has the smaller depth of 2, so accepting it by mistake would show up as a hit
    // nearer than the valid one at 3.
    LyingCloud cloud(points_of({F3(0, 0, 3), F3(nan, 0, 2), F3(0, 0, std::numeric_limits<float>::infinity())}));
    cloud.claimed = 100;
    build(&cloud);
    // The count is cut from the claimed 100 to the 3 stored points. Points that are not finite
    // keep their place in it, so primitive ids still match the cloud's indices.
    EXPECT_EQ(gas.get_primitive_count(), 3u);
    RayFrustum f(1.0);
    gas.ray_frustum_hit(scene.worker(), scene.shader(), f.ctx());
    EXPECT_DOUBLE_EQ(f.hit.m_t, 3.0);
    for (unsigned p = 1; p < 3; ++p) {
        RayFrustum direct(1.0);
        // Going straight to the leaf shows that the leaf itself rejects these points, whatever the
        // traversal does with their boxes.
        gas.leaf_ray_frustum_hit(p, direct.ctx());
        EXPECT_EQ(direct.hit.m_t, -1e308);
    }
    Frustum overlap(scene, 0, D3(-1, -1, -1), D3(1, 1, 10));
    gas.frustum_hit(scene.worker(), scene.shader(), overlap.ctx());
    EXPECT_EQ(overlap.ctx().m_hit_count, 1);
    GasPoint copy(gas);
    RayFrustum again(1.0);
    copy.ray_frustum_hit(scene.worker(), scene.shader(), again.ctx());
    EXPECT_DOUBLE_EQ(again.hit.m_t, 3.0);
}

// ---- the particle tree --------------------------------------------------------

// A particle object whose queries are its GasPoint's, boxed by its cloud.
class TestParticle : public ModuleParticle {
public:
    RUzuzBbox3<double> get_bbox(const bool&, GeometryOverride*) const override
    {
        const GeometryObject* g = get_geometry(true);
        return g ? g->get_bbox() : RUzuzBbox3<double>();
    }
    void frustum_hit(const CtxEval& eval, CtxShader& shader, GeometryFrustumCtx& ctx) const override
    {
        points->frustum_hit(eval, shader, ctx);
    }
    void ray_frustum_hit(const CtxEval& eval, CtxShader& shader, GeometryRayFrustumCtx& ctx) const override
    {
        points->ray_frustum_hit(eval, shader, ctx);
    }
    // Not owned: the fixture keeps the grid, and it must be set before the first query since both
    // query methods use it unchecked.
    const GasPoint* points = nullptr;
};

struct ParticleTreeTest : ::testing::Test {
    ParticleTreeTest()
    {
        // Two classes are needed: one whose modules are particles, and one whose modules are plain
        // scene objects that the tree has to pass over.
        table.create_module = &ModuleObjectCallbacks::create_module_of<TestParticle>;
        table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        plain.create_module = &ModuleObjectCallbacks::create_module_of<ModuleSceneObject>;
        plain.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        scene.eval.get_factory().get_classes().add("TestParticle", "", 0)->set_callbacks(table);
        scene.eval.get_factory().get_classes().add("Plain", "", 0)->set_callbacks(plain);
    }
    // The modules hold raw pointers to the clouds and grids, so they are removed here, before the
    // members that own those are destroyed.
    ~ParticleTreeTest() { scene.eval.get_factory().remove_all_objects(); }
    TestParticle* add(const std::vector<F3>& points, const M4& matrix)
    {
        // Clouds and grids are held by pointer, so their addresses stay valid when the vectors
        // grow with the next object.
        clouds.push_back(std::make_unique<ParticleCloud>(points_of(points)));
        grids.push_back(std::make_unique<GasPoint>());
        grids.back()->create(app_of(scene), scene.worker(), clouds.back().get(), nullptr);
        // The list only grows, so its count gives each object a name of its own, even after
        // entries that were added to the list directly.
        const std::string name = "particles" + std::to_string(objects.get_count());
        OfObject* object = scene.eval.get_factory().add_object(name.c_str(), "TestParticle");
        TestParticle* module = dynamic_cast<TestParticle*>(object->get_module());
        module->set_geometry(clouds.back().get());
        module->points = grids.back().get();
        module->set_global_matrix(matrix);
        objects.add(module);
        return module;
    }
    void build() { tree.create(app_of(scene), objects, nullptr); }

    Scene scene;
    ModuleSceneObjectCallbacks table, plain;
    std::vector<std::unique_ptr<ParticleCloud>> clouds;
    std::vector<std::unique_ptr<GasPoint>> grids;
    CoreVector<ModuleSceneObject*> objects;
    GasParticleTree tree;
};

TEST_F(ParticleTreeTest, OnlyPlacedParticleObjectsWithPointsGetLeaves)
{
    build();
    EXPECT_TRUE(tree.get_tree().is_empty());
    EXPECT_EQ(tree.get_particle_count(), 0.0);
    OfObject* plain = scene.eval.get_factory().add_object("plain", "Plain");
    objects.add(dynamic_cast<ModuleSceneObject*>(plain->get_module()));
    objects.add(nullptr);
    add({}, M4());
    // A zero x axis makes the matrix singular, so no ray could be carried into the object's space.
    M4 flat;
    flat.m[0][0] = 0.0;
    add({F3(0, 0, 0)}, flat);
    M4 huge;
    // The determinant would be 1e600, which overflows a double, so this matrix has no usable
    // inverse although its entries are finite.
    huge.m[0][0] = huge.m[1][1] = huge.m[2][2] = 1e200;
    add({F3(0, 0, 0)}, huge);
    add({F3(0, 0, 0), F3(1, 1, 1)}, M4::translation(D3(0, 0, 5)));
    build();
    // Leaves keep the index in the list passed in, rejected entries included: plain 0, null 1, no
    // points 2, flat 3, huge 4, so the valid object is 5.
    EXPECT_EQ(std::vector<unsigned>(tree.get_particle_objects().begin(), tree.get_particle_objects().end()),
              std::vector<unsigned>({5}));
    EXPECT_EQ(tree.get_particle_count(), 2.0);
    EXPECT_EQ(tree.get_bbox().min.z, 5.0);
    EXPECT_EQ(tree.get_bbox().max.z, 6.0);
}

TEST_F(ParticleTreeTest, QueriesReachThePointsInTheObjectsSpace)
{
    add({F3(0, 0, 0), F3(0.2f, 0.1f, 1)}, M4::translation(D3(0, 0, 4)));  // points at depth 4 and 5
    add({F3(0, 0, 0)}, M4::translation(D3(50, 0, 6)));
    build();
    RayFrustum f(1.0);
    tree.ray_frustum_hit(scene.worker(), scene.shader(), f.ctx());
    // At depth 4 the frustum reaches x = 4 and at depth 6 only x = 6, so the object at x = 50
    // stays out. The nearest point is then the first object's, at its translation z of 4.
    EXPECT_DOUBLE_EQ(f.hit.m_t, 4.0);
    EXPECT_EQ(f.hit.m_primitive_id, 0u);
    EXPECT_EQ(f.hit.m_object, objects[0]);
    // Gathered points come back in world space.
    Frustum gather(scene, 2, D3(-1, -1, -1), D3(60, 2, 10));
    gather.data.m_world_frustum = &gather.box;
    CoreVector<GeometryVertex> points;
    gather.data.m_points = &points;
    tree.frustum_hit(scene.worker(), scene.shader(), gather.ctx());
    ASSERT_EQ(points.get_count(), 3u);
    std::vector<double> z;
    for (const GeometryVertex& p : points) z.push_back(p.m_position.z);
    // The traversal promises no order for gathered points, so they are sorted before the
    // comparison.
    std::sort(z.begin(), z.end());
    EXPECT_EQ(z, std::vector<double>({4.0, 5.0, 6.0}));
    // Containment lists the objects wholly inside.
    Frustum contain(scene, 1, D3(-1, -1, -1), D3(60, 2, 5.5));
    contain.data.m_world_frustum = &contain.box;
    CoreVector<unsigned int> listed;
    contain.data.m_objects = &listed;
    tree.frustum_hit(scene.worker(), scene.shader(), contain.ctx());
    EXPECT_EQ(std::vector<unsigned>(listed.begin(), listed.end()), std::vector<unsigned>({0}));
    Frustum contain_all(scene, 1, D3(-1, -1, -1), D3(60, 2, 7));
    contain_all.data.m_world_frustum = &contain_all.box;
    CoreVector<unsigned int> all;
    contain_all.data.m_objects = &all;
    tree.frustum_hit(scene.worker(), scene.shader(), contain_all.ctx());
    EXPECT_EQ(all.get_count(), 2u);
}

}  // namespace
