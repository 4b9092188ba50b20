// The handle over random polygon meshes against a brute-force loop that
// runs the same leaf test on every leaf: all hits, nearest hits and the four
// frustum modes, at rest and at random ray times.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <vector>

#include "gas_geometry_fixture.h"
#include "qd_appcore/app_base.h"
#include "qd_evalctx/ctx_motion_blur.h"
#include "qd_geom/geometry_point_cloud.h"
#include "qd_of/of_app.h"
#include "qd_of/of_object_factory.h"
#include "qd_polymesh/poly_mesh.h"

using namespace gas_fixture;

namespace {

typedef RUzuzVec3<float> F3;

// Counts the boxes asked at a time.
class CountingMesh : public PolyMesh {
public:
    // Counts the call, then forwards to the real implementation, so the boxes stay those of a
    // plain PolyMesh and only the number of requests is observed.
    void compute_primitive_bbox_at(const CtxEval& ctx, const unsigned int& primitive, const double& time,
                                   RUzuzBbox3<double>& box) const override
    {
        calls.fetch_add(1, std::memory_order_relaxed);
        PolyMesh::compute_primitive_bbox_at(ctx, primitive, time, box);
    }
    // Mutable because the counting override is const. Atomic, so the total stays exact even if
    // boxes are asked from several threads; relaxed order is enough since no other data is
    // published through it.
    mutable std::atomic<unsigned> calls{0};
};

// Small triangles and planar quads scattered through a 100-unit cube, in
// four shading groups; the three versions of the geometry are the same
// polygons moved apart a little.
struct Meshes {
    // The seed fixes all the random draws, so a failure can be repeated. The arrays must be
    // complete before set() runs, because all three meshes are built from them.
    Meshes(const unsigned& polygons, const bool& moving, const unsigned& seed)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> where(0.0f, 100.0f), edge(-2.0f, 2.0f), speed(-40.0f, 40.0f);
        for (unsigned p = 0; p < polygons; ++p) {
            const F3 a(where(rng), where(rng), where(rng));
            // Two random edges of at most 2 units per axis span the polygon, so no corner lies
            // more than 4 units from a along an axis.
            const F3 u(edge(rng), edge(rng), edge(rng)), v(edge(rng), edge(rng), edge(rng));
            const unsigned first = unsigned(positions.size());
            positions.push_back(a);
            positions.push_back(a + u);
            // Polygons 0, 3, 6 and so on become quads a, a+u, a+u+v, a+v: a parallelogram, hence
            // planar up to rounding. Of 10000 polygons 3334 are quads and 6666 are triangles,
            // which gives 33334 points.
            if (p % 3 == 0) {
                positions.push_back(a + u + v);
                positions.push_back(a + v);
                counts.push_back(4);
            } else {
                positions.push_back(a + v);
                counts.push_back(3);
            }
            // Points are not shared between polygons: the index list simply runs 0, 1, 2 and on,
            // and a point belongs to exactly one polygon.
            for (unsigned k = first; k < positions.size(); ++k) indices.push_back(k);
            groups.push_back(rng() % 4);
        }
        if (moving) {
            // One velocity is drawn for the whole mesh and repeated per point, so all polygons
            // move together. Without motion the velocity array stays empty.
            const F3 velocity(speed(rng), speed(rng), speed(rng));
            velocities.assign(positions.size(), velocity);
        }
        set(base, F3(0, 0, 0));
        set(replacement, F3(0, 0, 0.3f));
        set(additional, F3(0.3f, 0, 0));
    }
    void set(PolyMesh& mesh, const F3& offset)
    {
        // Shifts a copy, so offsets do not add up from call to call: the replacement lies 0.3
        // along z from the base and the additional 0.3 along x. Indices, counts, groups and
        // velocities are the same in all three.
        std::vector<F3> moved = positions;
        for (F3& p : moved) p = p + offset;
        // The group values drawn above are 0 to 3, so they match these four names by position.
        CoreString names[4] = {"g0", "g1", "g2", "g3"};
        mesh.set(CoreBasicArray<F3>(moved.data(), unsigned(moved.size())),
                 CoreBasicArray<F3>(velocities.data(), unsigned(velocities.size())),
                 CoreBasicArray<unsigned>(indices.data(), unsigned(indices.size())),
                 CoreBasicArray<unsigned>(counts.data(), unsigned(counts.size())),
                 CoreBasicArray<unsigned>(groups.data(), unsigned(groups.size())), CoreBasicArray<CoreString>(names, 4),
                 CoreBasicArray<GeometryUvMap>(), CoreBasicArray<GeometryNormalMap>(), CoreBasicArray<GeometryColorMap>(),
                 true, nullptr);
    }

    std::vector<F3> positions, velocities;
    std::vector<unsigned> indices, counts, groups;
    // Only the base counts its box requests; the other two are plain meshes and do not show up in
    // the counter.
    CountingMesh base;
    PolyMesh replacement, additional;
};

// Origins reach 10 units beyond the cube on each side, so rays start both inside and outside it.
// Times are drawn between t0 and t1, which may be equal for a scene at rest.
std::vector<Ray> random_rays(const unsigned& count, const unsigned& seed, const double& t0, const double& t1)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> where(-10.0, 110.0), dir(-1.0, 1.0), when(t0, t1);
    std::vector<Ray> rays;
    for (unsigned i = 0; i < count; ++i) {
        const D3 o(where(rng), where(rng), where(rng));
        // Half aim at a point of the cube, half go anywhere.
        D3 d(dir(rng), dir(rng), dir(rng));
        // The direction is the full vector from origin to target and is not normalised here, so
        // directions of very different lengths are covered.
        if (i % 2 == 0) d = D3(where(rng), where(rng), where(rng)) - o;
        rays.push_back(Ray{o, d, when(rng)});
    }
    return rays;
}

// The same leaf test over every leaf.
void brute_force(const GasGeometry& gas, const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx)
{
    // No box is consulted, so a leaf that the tree wrongly skips is still tested here. One call
    // handles the whole batch of rays against one leaf; the cast is there because the callback
    // takes a non-const handle.
    for (unsigned leaf = 0; leaf < gas.get_primitive_count(); ++leaf)
        GasGeometry::primitive_ray_hit_callback(const_cast<GasGeometry*>(&gas), leaf, eval, shader, ctx);
}

void brute_force(const GasGeometry& gas, const CtxEval& eval, CtxShader& shader, GeometryFrustumCtx& ctx)
{
    for (unsigned leaf = 0; leaf < gas.get_primitive_count(); ++leaf)
        GasGeometry::primitive_frustum_hit_callback(const_cast<GasGeometry*>(&gas), leaf, eval, shader, ctx);
}


// Compares the handle's answers for the rays with the brute force's.
void compare_rays(Scene& scene, const GasGeometry& gas, const std::vector<Ray>& rays, const bool& motion,
                  const unsigned& kernel, const char* what)
{
    SCOPED_TRACE(what);
    const CtxEval& eval = scene.worker();
    CtxShader& shader = scene.shader();
    // Both batches of a pair must go through this with the same settings, or the two sides would
    // not run the same leaf test. With motion, the shader must already carry the blur that sets up
    // the context.
    const auto prepare = [&](Batch& batch) {
        batch.ctx().m_owner_value = kernel;
        batch.ctx().m_motion_mode = motion ? 1 : 0;
        if (motion) shader.m_motion_blur.init_raytrace_ctx(batch.ctx());
    };
    // Nearest.
    Batch tree(scene, rays, true), oracle(scene, rays, true);
    prepare(tree);
    prepare(oracle);
    if (motion)
        gas.ray_hit_nearest_motion(eval, shader, tree.ctx());
    else
        gas.ray_hit_nearest_static(eval, shader, tree.ctx());
    brute_force(gas, eval, shader, oracle.ctx());
    unsigned hits = 0, wrong = 0;
    for (unsigned i = 0; i < rays.size(); ++i) {
        // Primitive ~0u means no hit. Hits are counted on the brute-force side, so the check on
        // the total does not depend on the tree.
        hits += oracle.nearest_primitive(i) != ~0u;
        // Distances are compared exactly, since both sides run the same leaf test. The primitive
        // is left out: two at equal distance may be met in a different order. The increment counts
        // every mismatch, but only the first four are printed.
        if (tree.nearest_t(i) != oracle.nearest_t(i) && ++wrong < 5)
            ADD_FAILURE() << "ray " << i << " nearest " << tree.nearest_t(i) << ", brute force " << oracle.nearest_t(i);
    }
    EXPECT_EQ(wrong, 0u);
    // With 1500 rays this asks for more than 75 hits, so the comparison cannot pass on misses
    // alone.
    EXPECT_GT(hits, rays.size() / 20) << "the rays meet something";
    // All hits: a ray's walk ends at its first hit, so whether it hit.
    Batch any(scene, rays, false), any_oracle(scene, rays, false);
    prepare(any);
    prepare(any_oracle);
    if (motion)
        gas.ray_hit_motion(eval, shader, any.ctx());
    else
        gas.ray_hit_static(eval, shader, any.ctx());
    brute_force(gas, eval, shader, any_oracle.ctx());
    wrong = 0;
    for (unsigned i = 0; i < rays.size(); ++i) {
        const bool tree_hit = any.flags[i] & GeometryRaytraceData::FLAG_HIT;
        const bool oracle_hit = any_oracle.flags[i] & GeometryRaytraceData::FLAG_HIT;
        if (tree_hit != oracle_hit && ++wrong < 5) ADD_FAILURE() << "ray " << i << " hit " << tree_hit;
    }
    EXPECT_EQ(wrong, 0u);
}

}  // namespace

TEST(GasGeometryMeshes, RaysAndFrustaMatchTheBruteForceLeafLoop)
{
    Scene scene;
    scene.shade(4, {true, true, true, false});
    Meshes meshes(10000, false, 7);
    ASSERT_GE(meshes.base.get_primitive_count(), 10000u);
    std::vector<unsigned> flags{0, 1, 2, 3};
    GasGeometry gas;
    ASSERT_TRUE(gas.create(scene.root(), &meshes.base, &meshes.base, &meshes.replacement, &meshes.additional,
                           CoreBasicArray<unsigned>(flags.data(), 4), nullptr));
    // The point modes read the base geometry's points: over a handle whose
    // leaves all come from it, a point inside belongs to a leaf reached.
    GasGeometry plain;
    ASSERT_TRUE(plain.create(scene.root(), &meshes.base, &meshes.base, nullptr));
    const std::vector<Ray> rays = random_rays(1500, 11, 0.0, 0.0);
    for (const unsigned kernel : {1u, 0u}) compare_rays(scene, gas, rays, false, kernel, kernel ? "edge" : "mt");

    // Frusta: random sub-boxes of the cube, in every mode.
    scene.shader().set_gas_ctx(RUzuzRay::TYPE_CAMERA, nullptr, &scene.shading);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> where(0.0, 100.0), size(2.0, 30.0);
    // Adds up the boxes found wholly inside in mode 1 and the points returned in modes 2 and 3;
    // mode 0 adds nothing.
    unsigned found = 0;
    for (unsigned f = 0; f < 24; ++f) {
        D3 lo(where(rng), where(rng), where(rng));
        D3 hi = lo + D3(size(rng), size(rng), size(rng));
        // Corners lie between -4 and 104 at most, and the offsets add 0.3, so this box holds all
        // three meshes.
        if (f == 0) lo = D3(-10, -10, -10), hi = D3(120, 120, 120);  // everything inside
        for (int32_t mode = 0; mode < 4; ++mode) {
            SCOPED_TRACE(mode);
            Frustum tree(scene, mode, lo, hi), oracle(scene, mode, lo, hi);
            CoreVector<GeometryVertex> tree_points, oracle_points;
            tree.data.m_points = &tree_points;
            oracle.data.m_points = &oracle_points;
            const GasGeometry& handle = mode >= 2 ? plain : gas;
            handle.frustum_hit(scene.worker(), scene.shader(), tree.ctx());
            const GeometryPointCloud* cloud = meshes.base.get_point_cloud();
            if (mode >= 2) {
                // The oracle does not go through frustum_hit, so its marks, one per point of the
                // base cloud, are sized and cleared here before the leaf callbacks run.
                oracle.ctx().m_point_marks.set_count(cloud->get_point_count());
                std::fill(oracle.ctx().m_point_marks.begin(), oracle.ctx().m_point_marks.end(), 0);
            }
            brute_force(handle, scene.worker(), scene.shader(), oracle.ctx());
            if (mode >= 2)
                for (unsigned i = 0; i < cloud->get_point_count(); ++i) {
                    // Marked points are pushed once each in rising index order, and the comparison
                    // below goes position by position, so the tree's list has to come in that
                    // order too.
                    if (!oracle.ctx().m_point_marks[i]) continue;
                    const F3 p = cloud->get_position(i);
                    if (mode == 2)
                        oracle.ctx().push_point(D3(p.x, p.y, p.z));
                    else
                        oracle.ctx().push_point_cloud_vertex(D3(p.x, p.y, p.z), &meshes.base, i);
                }
            switch (mode) {
            case 0:
                // Only whether something was hit is compared, as the brute force visits every leaf
                // and its count may be higher.
                EXPECT_EQ(tree.ctx().m_hit_count > 0, oracle.ctx().m_hit_count > 0);
                break;
            case 1: {
                // Wholly inside: every expected primitive inside (the tree
                // stops at the first one outside).
                const bool inside = tree.ctx().m_hit_count == tree.ctx().m_counted && !tree.ctx().m_missed;
                EXPECT_EQ(inside, oracle.ctx().m_hit_count == tree.ctx().m_counted && !oracle.ctx().m_missed);
                // A random box is at most 30 units wide while the polygons are spread over 100, so
                // only the first box can hold them all.
                EXPECT_EQ(inside, f == 0);
                if (f == 0) {
                    EXPECT_EQ(tree.ctx().m_hit_count, oracle.ctx().m_hit_count);
                }
                found += inside;
                break;
            }
            default:
                // Ends the test on a length mismatch, so the loop does not index past the shorter
                // list.
                ASSERT_EQ(tree_points.get_count(), oracle_points.get_count());
                for (unsigned k = 0; k < tree_points.get_count(); ++k) {
                    EXPECT_EQ(tree_points[k].m_vertex, oracle_points[k].m_vertex);
                    EXPECT_EQ(tree_points[k].m_position.x, oracle_points[k].m_position.x);
                }
                found += tree_points.get_count();
                break;
            }
        }
    }
    EXPECT_GT(found, 0u);
}

TEST(GasGeometryMeshes, MovingMeshesMatchTheBruteForceAtRandomTimesAndANewKeyRebuildsOnce)
{
    Scene scene;
    scene.shade(4, {true, true, false, true});
    Meshes meshes(10000, true, 5);
    ASSERT_TRUE(meshes.base.is_animated());
    std::vector<unsigned> flags{3, 0, 1, 2};
    GasGeometry gas;
    ASSERT_TRUE(gas.create(scene.root(), &meshes.base, &meshes.base, &meshes.replacement, &meshes.additional,
                           CoreBasicArray<unsigned>(flags.data(), 4), nullptr));
    AppBase& app = scene.eval.get_factory().get_application();
    // Leaves below this index come from the base, the one mesh that counts its box requests.
    unsigned base_leaves = gas.get_replacement_begin();
    for (const auto& [samples, length] : {std::pair<unsigned, double>{3, 0.5}, {5, 1.0}}) {
        SCOPED_TRACE(samples);
        Blur blur(app, samples, length);
        // Must come before the sample times are read and before compare_rays, as both take the
        // blur from the shader.
        blur.apply(scene.shader());
        const CtxMotionBlur& mb = scene.shader().m_motion_blur;
        const double t0 = mb.get_time_sampling().get_sample_time(0);
        const double t1 = mb.get_time_sampling().get_sample_time(samples - 1);
        // The counter also holds requests from create() and from the previous pass, so only the
        // difference is checked.
        const unsigned before = meshes.base.calls.load();
        // Two times are asked under one blur key. The first call has to compute a box per base
        // leaf and sample, the second must reuse them: 10000 leaves and 3 samples would give 30000
        // requests, and a second rebuild 60000.
        gas.get_bbox_at(scene.worker(), t0);
        gas.get_bbox_at(scene.worker(), t1);
        EXPECT_EQ(meshes.base.calls.load() - before, base_leaves * samples) << "one rebuild";
        // The motion data in the blur's slot must now carry this pass's key, which shows it was
        // built for this blur and not left from the last one.
        EXPECT_EQ(gas.peek_motion_data(blur.slot)->m_key.load(), blur.key);
        // Ray times lie between the first and last sample, and the seed differs per pass: 20 for 3
        // samples, 22 for 5.
        compare_rays(scene, gas, random_rays(1500, 17 + samples, t0, t1), true, 1, "moving");
    }
}
