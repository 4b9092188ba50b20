// The grid ray marchers against a reference built from the stepping rules
// over the sorted leaves, their edge cases, the frustum step against the
// voxel length of a frustum grid, and the integral of a fog sphere against
// OpenVDB's own ray intersector.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <openvdb/math/Ray.h>
#include <openvdb/tools/Interpolation.h>
#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/LevelSetUtil.h>
#include <openvdb/tools/RayIntersector.h>

#include "qd_accel_base/gas_compressed_tree.h"
#include "qd_samplers/halton_sampler_nd.h"
#include "qd_volume/volume_geometry/volume_geometry_march_ctx.h"
#include "qd_volume/volume_grids/volume_grid_raymarch.h"
#include "volume_ray_batch.h"
#include "volume_test_grids.h"

namespace {

typedef RUzuzVec3<double> D3;
typedef RUzuzVec3<float> F3;

// A record over a grid, its accessor, its node tree and a march context
// filled as a volume would fill it.
struct MarchedGrid {
    explicit MarchedGrid(std::shared_ptr<openvdb::GridBase> grid, const unsigned& level = 3)
        : record(record_of(grid)), held(record)
    {
        CoreVector<RUzuzBbox3<float>> boxes;
        record.collect_boxes(record, level, boxes);
        tree.create(boxes, nullptr);
        march.prim_index = 7;
        march.bbox = RUzuzBbox3<double>(D3(record.bbox.min.x - 0.5, record.bbox.min.y - 0.5, record.bbox.min.z - 0.5),
                                        D3(record.bbox.max.x + 0.5, record.bbox.max.y + 0.5, record.bbox.max.z + 0.5));
        const D3 extent = march.bbox.max - march.bbox.min;
        march.inv_extent = D3(1.0 / extent.x, 1.0 / extent.y, 1.0 / extent.z);
        march.step = 0.5;
        march.ray_diff_multiplier = 1.0;
        march.density_multiplier = 1.0f;
        march.density_offset = 0.0f;
        march.density_scale_compensation = false;
        march.node_tree = &tree;
        march.density = held.get();
    }

    VolumeOpenvdbGrid record;
    HeldAccessor held;
    GasCompressedTree tree;
    VolumeGeometryMarchCtx march;
};

struct Expected {
    double t, thickness;
    unsigned n;
    D3 uvw;
    float density;
    F3 diff;
};

double ceil_of(const double& v) { return std::ceil(v); }

// The stepping rules of the linear kind, written out again.
struct RefLinear {
    double h, g, e, f, H;
    double P(const double& m) const { return m <= f ? m * h : e + (h / g) * (std::pow(1 + g, m - f) - 1); }
    double S(const double& x) const { return (x <= e || x >= 1e308) ? h : h + g * (x - e); }
    void place(const double& x, double& p, double& s, double& p2, double& s2) const
    {
        if (x <= e) {
            const double m = ceil_of(x / h - H);
            p = m * h;
            s = h;
            p2 = p + h;
            s2 = S(p2);
        } else {
            const double m = ceil_of(f + std::log((x - e) * g / h + 1) / std::log(1 + g) - H);
            p = e + (h / g) * (std::pow(1 + g, m - f) - 1);
            s = h + g * (p - e);
            p2 = p + s;
            s2 = h + g * (p2 - e);
        }
    }
};

// What the grid holds at a position, as the record's scalar sampler says.
void sample_at(const MarchedGrid& grid, const D3& p, float& value, F3& gradient)
{
    grid.record.sample_scalar(grid.held.get(), p, value, gradient);
}

std::vector<GasLeafHit> sorted_leaves(VolumeRayBatch& batch, const MarchedGrid& grid, const RUzuzBasicRay& ray,
                                      const double& tnear, const double& tfar)
{
    CoreVector<GasLeafHit> hits;
    grid.tree.ray_query(batch.shader(), ray, tnear, tfar, hits);
    std::vector<GasLeafHit> leaves(hits.get_data(), hits.get_data() + hits.get_count());
    std::stable_sort(leaves.begin(), leaves.end(),
                     [](const GasLeafHit& a, const GasLeafHit& b) { return a.t_enter < b.t_enter; });
    return leaves;
}

struct RayInputs {
    RUzuzBasicRay ray;
    double spot, spot_diff, tnear, tfar, H;
};

void expect_sample(const MarchedGrid& grid, const D3& p, const double& t, const double& dt, const double& M,
                   const double& tfar, const double& k, unsigned& n, std::vector<Expected>& out)
{
    float value;
    F3 gradient;
    sample_at(grid, p, value, gradient);
    if (value > 0.0f) {
        const VolumeGeometryMarchCtx& m = grid.march;
        out.push_back({t, static_cast<float>(std::min(dt, std::min(M, tfar) - t)), n,
                       D3((p.x - m.bbox.min.x) * m.inv_extent.x, (p.y - m.bbox.min.y) * m.inv_extent.y,
                          (p.z - m.bbox.min.z) * m.inv_extent.z),
                       static_cast<float>(value * k),
                       F3(static_cast<float>(gradient.x * k), static_cast<float>(gradient.y * k),
                          static_cast<float>(gradient.z * k))});
    } else {
        ++n;
    }
}

double density_factor(const MarchedGrid& grid, const D3& d)
{
    const VolumeGeometryMarchCtx& m = grid.march;
    double length = 1.0;
    if (m.density_scale_compensation) {
        const D3 s = grid.record.xform ? grid.record.xform->scale : D3(1, 1, 1);
        length = std::sqrt(s.x * d.x * s.x * d.x + s.y * d.y * s.y * d.y + s.z * d.z * s.z * d.z);
    }
    return double(m.density_multiplier) * length + double(m.density_offset);
}

// The linear kind's samples of one ray, with the far distance fixed.
std::vector<Expected> reference_linear(const MarchedGrid& grid, const std::vector<GasLeafHit>& leaves,
                                       const RayInputs& in, bool& cut)
{
    std::vector<Expected> out;
    cut = false;
    if (leaves.empty()) return out;
    double M = leaves[0].t_exit;
    for (const GasLeafHit& leaf : leaves) M = std::max(M, double(leaf.t_exit));
    const D3& d = in.ray.get_direction();
    const double k = density_factor(grid, d);
    const double a = grid.march.step / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const double o = grid.march.ray_diff_multiplier * in.spot, g0 = grid.march.ray_diff_multiplier * in.spot_diff;
    RefLinear r{};
    r.H = in.H;
    if (std::isfinite(a) && std::isfinite(o) && std::isfinite(g0)) {
        r.h = std::max(a, o);
        if (g0 > 1e-8) {
            r.g = g0;
            r.f = ceil_of((r.h - o) / (g0 * r.h));
            r.e = r.f * r.h;
        } else {
            r.g = r.e = r.f = 1e308;
        }
    } else {
        r.h = r.g = 1e308;
        r.e = r.f = 0;
    }
    double p, s, p2, s2;
    r.place(in.tnear, p, s, p2, s2);
    const double X = (1 - r.H) * p + r.H * p2, Y = (1 - r.H) * s + r.H * s2;
    double t = in.tnear, dt;
    if (in.tnear >= X - 1e-8) {
        dt = Y + (X - in.tnear);
        p = p2;
        s = s2;
    } else {
        dt = X - in.tnear;
    }
    unsigned c = 1, n = 0;
    for (const GasLeafHit& leaf : leaves) {
        if (c >= 10000) break;
        const double R = leaf.t_enter, Q = leaf.t_exit;
        if (R > t + 1e-8) {
            r.place(R, p, s, p2, s2);
            t = (1 - r.H) * p + r.H * p2;
            dt = (1 - r.H) * s + r.H * s2;
            p = p2;
            s = s2;
            ++c;
            ++n;
        }
        if (t >= in.tfar) break;
        while (c < 10000 && t < Q) {
            expect_sample(grid, in.ray.get_origin() + d * t, t, dt, M, in.tfar, k, n, out);
            p2 = std::min(p + s, 1e308);
            s2 = r.S(p2);
            t = (1 - r.H) * p + r.H * p2;
            dt = (1 - r.H) * s + r.H * s2;
            p = p2;
            s = s2;
            ++c;
        }
    }
    cut = c >= 10000;
    return out;
}

// The frustum kind's samples of one ray.
std::vector<Expected> reference_frustum(const MarchedGrid& grid, const std::vector<GasLeafHit>& leaves,
                                        const RayInputs& in, const bool& gate_open, bool& cut)
{
    std::vector<Expected> out;
    cut = false;
    if (leaves.empty()) return out;
    double M = leaves[0].t_exit;
    for (const GasLeafHit& leaf : leaves) M = std::max(M, double(leaf.t_exit));
    const openvdb::math::Transform& xf = grid.record.grid->transform();
    const D3& r0 = in.ray.get_origin();
    const D3& d = in.ray.get_direction();
    const double k = density_factor(grid, d);
    const double o = grid.march.ray_diff_multiplier * in.spot, g = grid.march.ray_diff_multiplier * in.spot_diff;
    auto index_of = [&](const D3& p) {
        const openvdb::Vec3d i = xf.worldToIndex(openvdb::Vec3d(p.x, p.y, p.z));
        return D3(i.x(), i.y(), i.z());
    };
    auto step_at = [&](const double& x, D3& a) {
        const D3 p = r0 + d * x;
        a = index_of(p);
        const D3 b = index_of(p + d * 0.01);
        const double delta = std::min({std::fabs(1 / (b.x - a.x)), std::fabs(1 / (b.y - a.y)), std::fabs(1 / (b.z - a.z))});
        const double voxel = grid.march.step * 0.01 * delta;
        const double footprint = o + g * x;
        return voxel > footprint ? voxel : footprint;
    };
    D3 a;
    double t = in.tnear;
    double dt = step_at(t, a);
    const double e = gate_open ? in.H : 0.0;
    if (e > 1e-8) dt *= e;
    unsigned c = 1, n = 0;
    for (const GasLeafHit& leaf : leaves) {
        if (c >= 10000) break;
        const double R = leaf.t_enter, Q = leaf.t_exit;
        if (R > t + 1e-8) {
            D3 unused;
            t = R + in.H * step_at(R, unused);
            dt = step_at(t, a);
            ++c;
            ++n;
        }
        if (t >= in.tfar) break;
        while (c < 10000 && t < Q) {
            expect_sample(grid, a, t, dt, M, in.tfar, k, n, out);
            t += dt;
            dt = step_at(t, a);
            ++c;
        }
    }
    cut = c >= 10000;
    return out;
}

void expect_same(const std::vector<VolumeTestHit>& got, const std::vector<Expected>& want, const unsigned& prim)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE(k);
        const double tol = 1e-9 * std::max(1.0, std::fabs(want[k].t));
        ASSERT_NEAR(got[k].t, want[k].t, tol);
        EXPECT_NEAR(got[k].medium.thickness, want[k].thickness, 1e-6 * std::max(1.0, double(want[k].thickness)));
        EXPECT_EQ(got[k].sub_primitive, want[k].n);
        EXPECT_EQ(got[k].primitive, prim);
        EXPECT_NEAR(got[k].u, want[k].uvw.x, 1e-9);
        EXPECT_NEAR(got[k].v, want[k].uvw.y, 1e-9);
        EXPECT_NEAR(got[k].w, want[k].uvw.z, 1e-9);
        EXPECT_FLOAT_EQ(got[k].medium.density, want[k].density);
        EXPECT_NEAR(got[k].medium.density_diff.x, want[k].diff.x, 1e-5 * std::max(1.0f, std::fabs(want[k].diff.x)));
        EXPECT_NEAR(got[k].medium.density_diff.y, want[k].diff.y, 1e-5 * std::max(1.0f, std::fabs(want[k].diff.y)));
        EXPECT_NEAR(got[k].medium.density_diff.z, want[k].diff.z, 1e-5 * std::max(1.0f, std::fabs(want[k].diff.z)));
        EXPECT_EQ(got[k].medium.opacity, 1.0f);
    }
}

// Random content in three clusters around the origin: values of either
// sign (true for bool).
template <class GridT>
std::shared_ptr<GridT> random_grid(std::mt19937& rng, const openvdb::math::Transform::Ptr& transform = nullptr)
{
    typedef typename GridT::ValueType V;
    std::shared_ptr<GridT> grid = make_grid<GridT>(V(openvdb::zeroVal<V>()));
    if (transform) grid->setTransform(transform);
    std::uniform_int_distribution<int> coord(-6, 6), value(-3, 9), cluster(0, 2);
    const openvdb::Coord centres[3] = {openvdb::Coord(-20, 0, 4), openvdb::Coord(0, 3, 0), openvdb::Coord(18, -5, 9)};
    typename GridT::Accessor acc = grid->getAccessor();
    for (int i = 0; i < 1500; ++i) {
        const openvdb::Coord c = centres[cluster(rng)] + openvdb::Coord(coord(rng), coord(rng), coord(rng));
        if constexpr (std::is_same_v<V, bool>) {
            acc.setValueOn(c, value(rng) > 0);
        } else if constexpr (openvdb::VecTraits<V>::IsVec) {
            typedef typename openvdb::VecTraits<V>::ElementType E;
            acc.setValueOn(c, V(E(value(rng)), E(value(rng)), E(value(rng))));
        } else {
            acc.setValueOn(c, V(value(rng)) * V(std::is_floating_point_v<V> ? 0.37 : 1));
        }
    }
    return grid;
}

// Rays from outside the clusters towards them, of every sort of footprint.
std::vector<VolumeTestRay> random_rays(std::mt19937& rng, const unsigned& count, const D3& centre, const double& spread)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<VolumeTestRay> rays;
    for (unsigned i = 0; i < count; ++i) {
        VolumeTestRay ray;
        const D3 target = centre + D3(unit(rng) - 0.5, unit(rng) - 0.5, unit(rng) - 0.5) * spread;
        const double theta = unit(rng) * 6.283185307179586, z = unit(rng) * 2 - 1;
        const double rxy = std::sqrt(1 - z * z);
        const D3 away(rxy * std::cos(theta), rxy * std::sin(theta), z);
        ray.origin = target + away * (spread * (0.8 + unit(rng)));
        ray.direction = (target - ray.origin) * (0.5 + unit(rng));
        const double kind = unit(rng);
        ray.spot_size = kind < 0.3 ? 0.0 : unit(rng) * 0.4;
        ray.spot_size_diff = kind < 0.5 ? 0.0 : unit(rng) * 0.02;
        ray.tnear = unit(rng) < 0.3 ? unit(rng) * 0.6 : 0.0;
        ray.tfar = unit(rng) < 0.3 ? 0.6 + unit(rng) : 1e308;
        ray.seed = static_cast<uint32_t>(rng() % 1000);
        ray.id = i;
        ray.type = static_cast<RUzuzRay::Type>(i % 8);
        rays.push_back(ray);
    }
    return rays;
}

template <class GridT>
void check_linear_type(VolumeOpenvdbGrid::RayMarch marcher, const unsigned& seed)
{
    std::mt19937 rng(seed);
    MarchedGrid grid(random_grid<GridT>(rng), seed % 2 ? 3 : 4);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    grid.march.step = 0.2 + unit(rng) * 1.3;
    grid.march.ray_diff_multiplier = 0.5 + unit(rng);
    grid.march.density_multiplier = 0.75f;
    grid.march.density_offset = 0.125f;
    grid.march.density_scale_compensation = seed % 3 == 0;
    VolumeRayBatch batch(1.0, seed % 4);
    for (const D3& centre : {D3(-20, 0, 4), D3(0, 3, 0), D3(18, -5, 9)})
        for (const VolumeTestRay& ray : random_rays(rng, 8, centre, 10.0)) batch.add(ray);
    GeometryRaytraceCtx& ctx = batch.ctx();
    CtxEval eval = batch.eval();
    marcher(eval, grid.march.density, grid.march, ctx);
    unsigned samples = 0;
    for (unsigned i = 0; i < batch.get_count(); ++i) {
        SCOPED_TRACE(i);
        const RUzuzRay& world = ctx.get_world_ray(i);
        const RayInputs in{ctx.get_local_ray(i), world.get_spot_size(), world.get_spot_size_diff(), ctx.get_tnear(i),
                           ctx.get_tfar(i), batch.jitter(i)};
        bool cut;
        const std::vector<Expected> want =
            reference_linear(grid, sorted_leaves(batch, grid, in.ray, in.tnear, in.tfar), in, cut);
        EXPECT_FALSE(cut);
        expect_same(batch.pushed(i), want, 7);
        samples += static_cast<unsigned>(want.size());
    }
    EXPECT_GT(samples, 20u);
    EXPECT_TRUE(batch.shader().m_diagnostic_text.is_empty());
}

TEST(VolumeGridRayMarchLinear, EveryTypeMatchesTheReference)
{
    check_linear_type<openvdb::BoolGrid>(&ray_march_linear_bool, 1);
    check_linear_type<openvdb::FloatGrid>(&ray_march_linear_float, 2);
    check_linear_type<openvdb::DoubleGrid>(&ray_march_linear_double, 3);
    check_linear_type<openvdb::Int32Grid>(&ray_march_linear_int32, 4);
    check_linear_type<openvdb::Int64Grid>(&ray_march_linear_int64, 5);
    check_linear_type<openvdb::Vec3IGrid>(&ray_march_linear_vec3i, 6);
    check_linear_type<openvdb::Vec3SGrid>(&ray_march_linear_vec3s, 7);
    check_linear_type<openvdb::Vec3DGrid>(&ray_march_linear_vec3d, 8);
}

openvdb::math::Transform::Ptr frustum_transform()
{
    // Index box 0..63 x 0..63 x 0..127, the far face twice the near one, 40
    // units deep.
    return openvdb::math::Transform::createFrustumTransform(
        openvdb::BBoxd(openvdb::Vec3d(0, 0, 0), openvdb::Vec3d(63, 63, 127)), 2.0, 40.0, 1.0);
}

template <class GridT>
void check_frustum_type(VolumeOpenvdbGrid::RayMarch marcher, const unsigned& seed)
{
    std::mt19937 rng(seed);
    typedef typename GridT::ValueType V;
    std::shared_ptr<GridT> g = make_grid<GridT>(V(openvdb::zeroVal<V>()));
    g->setTransform(frustum_transform());
    // The random clusters moved into the frustum's index box.
    std::shared_ptr<GridT> content = random_grid<GridT>(rng);
    typename GridT::Accessor acc = g->getAccessor();
    for (auto it = content->cbeginValueOn(); it; ++it) acc.setValueOn(it.getCoord() + openvdb::Coord(32, 32, 60), *it);
    MarchedGrid grid(g, seed % 2 ? 3 : 4);
    ASSERT_FALSE(grid.record.is_linear);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    grid.march.step = 0.3 + unit(rng);
    grid.march.density_multiplier = 1.5f;
    grid.march.density_offset = -0.25f;
    // The node tree of a frustum grid is built over local boxes by the
    // volume; here the index boxes mapped to their local bounds.
    CoreVector<RUzuzBbox3<float>> boxes;
    grid.record.collect_boxes(grid.record, seed % 2 ? 3 : 4, boxes);
    const openvdb::math::Transform& xf = g->transform();
    for (unsigned b = 0; b < boxes.get_count(); ++b) {
        RUzuzBbox3<float> local;
        for (unsigned corner = 0; corner < 8; ++corner) {
            const openvdb::Vec3d i(corner & 1 ? boxes[b].max.x : boxes[b].min.x,
                                   corner & 2 ? boxes[b].max.y : boxes[b].min.y,
                                   corner & 4 ? boxes[b].max.z : boxes[b].min.z);
            const openvdb::Vec3d w = xf.indexToWorld(i);
            local.min = F3(std::min(local.min.x, float(w.x())), std::min(local.min.y, float(w.y())),
                           std::min(local.min.z, float(w.z())));
            local.max = F3(std::max(local.max.x, float(w.x())), std::max(local.max.y, float(w.y())),
                           std::max(local.max.z, float(w.z())));
        }
        boxes[b] = local;
    }
    grid.tree.create(boxes, nullptr);

    for (const unsigned depth_offset : {0u, 2u}) {
        SCOPED_TRACE(depth_offset);
        VolumeRayBatch batch(1.0, seed % 4);
        for (const openvdb::Vec3d& index : {openvdb::Vec3d(12, 32, 64), openvdb::Vec3d(32, 35, 60), openvdb::Vec3d(50, 27, 69)}) {
            const openvdb::Vec3d centre = xf.indexToWorld(index);
            // The frustum is 0.6 units wide and 7 deep around z = 20.
            for (const VolumeTestRay& ray : random_rays(rng, 6, D3(centre.x(), centre.y(), centre.z()), 0.5))
                batch.add(ray);
        }
        GeometryRaytraceCtx& ctx = batch.ctx();
        batch.map().set_depth_offset(depth_offset);
        CtxEval eval = batch.eval();
        marcher(eval, grid.march.density, grid.march, ctx);
        unsigned samples = 0;
        for (unsigned i = 0; i < batch.get_count(); ++i) {
            SCOPED_TRACE(i);
            const RUzuzRay& world = ctx.get_world_ray(i);
            const RayInputs in{ctx.get_local_ray(i), world.get_spot_size(), world.get_spot_size_diff(),
                               ctx.get_tnear(i), ctx.get_tfar(i), batch.jitter(i)};
            bool cut;
            const std::vector<Expected> want = reference_frustum(
                grid, sorted_leaves(batch, grid, in.ray, in.tnear, in.tfar), in, depth_offset == 0, cut);
            EXPECT_FALSE(cut);
            expect_same(batch.pushed(i), want, 7);
            samples += static_cast<unsigned>(want.size());
        }
        EXPECT_GT(samples, 0u);
    }
}

TEST(VolumeGridRayMarchFrustum, EveryTypeMatchesTheReference)
{
    check_frustum_type<openvdb::BoolGrid>(&ray_march_frustum_bool, 11);
    check_frustum_type<openvdb::FloatGrid>(&ray_march_frustum_float, 12);
    check_frustum_type<openvdb::DoubleGrid>(&ray_march_frustum_double, 13);
    check_frustum_type<openvdb::Int32Grid>(&ray_march_frustum_int32, 14);
    check_frustum_type<openvdb::Int64Grid>(&ray_march_frustum_int64, 15);
    check_frustum_type<openvdb::Vec3IGrid>(&ray_march_frustum_vec3i, 16);
    check_frustum_type<openvdb::Vec3SGrid>(&ray_march_frustum_vec3s, 17);
    check_frustum_type<openvdb::Vec3DGrid>(&ray_march_frustum_vec3d, 18);
}

TEST(VolumeGridRayMarchFrustum, StepsAreStepVoxelsAlongTheFastestAxisAndNeverBelowTheFootprint)
{
    std::shared_ptr<openvdb::FloatGrid> g = make_grid<openvdb::FloatGrid>(0.0f);
    g->setTransform(frustum_transform());
    openvdb::FloatGrid::Accessor acc = g->getAccessor();
    for (int k = 0; k <= 127; ++k) acc.setValueOn(openvdb::Coord(31, 31, k), 1.0f);
    MarchedGrid grid(g, 7);
    const openvdb::math::Transform& xf = g->transform();
    // Along the column of index (31.25, 31.25, k) only k changes.
    const openvdb::Vec3d near = xf.indexToWorld(openvdb::Vec3d(31.25, 31.25, 0));
    const openvdb::Vec3d far = xf.indexToWorld(openvdb::Vec3d(31.25, 31.25, 127));
    const double length = (far - near).length();
    const D3 dir = D3(far.x() - near.x(), far.y() - near.y(), far.z() - near.z()) * (1.0 / length);
    // One index step along the column, in ray-parameter units.
    const double voxel = length / 127.0;
    RUzuzBbox3<float> whole(F3(-1e3f, -1e3f, -1e3f), F3(1e3f, 1e3f, 1e3f));
    grid.tree.create(CoreBasicArray<RUzuzBbox3<float>>(&whole, 1), nullptr);
    grid.march.step = 0.75;
    for (const double spot : {0.0, 0.5}) {
        SCOPED_TRACE(spot);
        VolumeRayBatch batch;
        VolumeTestRay ray;
        ray.origin = D3(near.x(), near.y(), near.z());
        ray.direction = dir;
        ray.tnear = 0.0;
        ray.tfar = length;
        ray.spot_size = spot;
        ray.spot_size_diff = spot * 0.01;
        batch.add(ray);
        CtxEval eval = batch.eval();
        ray_march_frustum_float(eval, grid.march.density, grid.march, batch.ctx());
        const std::vector<VolumeTestHit> hits = batch.pushed(0);
        ASSERT_GT(hits.size(), 20u);
        // The first step is the jittered part of a full one (id 0, seed 0:
        // the jitter is 0, so the full step).
        EXPECT_DOUBLE_EQ(hits[0].t, 0.0);
        for (size_t k = 1; k + 1 < hits.size(); ++k) {
            const double step = hits[k + 1].t - hits[k].t;
            const double footprint = spot + spot * 0.01 * hits[k].t;
            EXPECT_NEAR(step, std::max(0.75 * voxel, footprint), 1e-6) << k;
            EXPECT_GE(step, footprint - 1e-12);
        }
    }
}

TEST(VolumeGridRayMarchLinear, EdgeCases)
{
    std::shared_ptr<openvdb::FloatGrid> g = make_grid<openvdb::FloatGrid>(0.0f);
    openvdb::FloatGrid::Accessor acc = g->getAccessor();
    for (int z = 0; z < 40; ++z)
        for (int y = -1; y <= 1; ++y)
            for (int x = -1; x <= 1; ++x) acc.setValueOn(openvdb::Coord(x, y, z), z % 7 == 3 ? 0.0f : 2.0f);
    // A second stretch far along the ray.
    for (int z = 200; z < 204; ++z) acc.setValueOn(openvdb::Coord(0, 0, z), 1.0f);
    MarchedGrid grid(g, 3);
    grid.march.step = 1.0;

    VolumeRayBatch batch;
    VolumeTestRay along;
    along.origin = D3(0.1, 0.1, -10);
    along.direction = D3(0, 0, 1);
    VolumeTestRay miss = along;
    miss.origin = D3(50, 50, -10);
    batch.add(along);
    batch.add(miss);
    CtxEval eval = batch.eval();
    ray_march_linear_float(eval, grid.march.density, grid.march, batch.ctx());
    std::vector<VolumeTestHit> hits = batch.pushed(0);
    ASSERT_FALSE(hits.empty());
    EXPECT_TRUE(batch.pushed(1).empty());
    EXPECT_TRUE(batch.shader().m_diagnostic_text.is_empty());
    // Samples one voxel apart at the jitter 0; zero samples raise the id of
    // the next push; the far stretch is reached by one placement (id + 1).
    unsigned placements = 0;
    for (size_t k = 1; k < hits.size(); ++k) {
        const double gap = hits[k].t - hits[k - 1].t;
        if (gap > 50) {
            ++placements;
            // One placement, after the zero samples that end the first leaf.
            EXPECT_GE(hits[k].sub_primitive, hits[k - 1].sub_primitive + 1);
            EXPECT_EQ(hits[k].t, 210.0);
        } else if (gap > 1.5) {
            EXPECT_EQ(hits[k].sub_primitive, hits[k - 1].sub_primitive + unsigned(std::lround(gap)) - 1);
        } else {
            EXPECT_EQ(hits[k].sub_primitive, hits[k - 1].sub_primitive);
        }
        // Never longer than the distance to the farthest leaf exit.
        EXPECT_LE(hits[k].t + hits[k].medium.thickness, 214.0 + 1e-4);
    }
    EXPECT_EQ(placements, 1u);

    // Compensation and offset: the factor is multiplier x |scaled d| +
    // offset; a bool grid gives exactly the factor, a Vec3i voxel (1, 2, 3)
    // twice the factor.
    std::shared_ptr<openvdb::BoolGrid> b = make_grid<openvdb::BoolGrid>(false);
    std::shared_ptr<openvdb::Vec3IGrid> vi = make_grid<openvdb::Vec3IGrid>(openvdb::Vec3i(0, 0, 0));
    for (int z = 0; z < 8; ++z) {
        b->tree().setValueOn(openvdb::Coord(0, 0, z), true);
        vi->tree().setValueOn(openvdb::Coord(0, 0, z), openvdb::Vec3i(1, 2, 3));
    }
    const VolumeOpenvdbGrid::XForm doubled{RUzuzMatrix4x4<double>(), RUzuzMatrix4x4<double>(),
                                           RUzuzMatrix4x4<float>(), RUzuzMatrix4x4<float>(), D3(2, 2, 2)};
    const struct {
        bool compensation;
        const VolumeOpenvdbGrid::XForm* xform;
        double length;
        float factor;
    } rows[] = {
        {false, nullptr, 1.0, 0.75f + 0.5f},
        {false, &doubled, 3.0, 0.75f + 0.5f},
        {true, nullptr, 1.0, 0.75f + 0.5f},
        {true, &doubled, 1.0, 0.75f * 2 + 0.5f},
        {true, &doubled, 0.5, 0.75f + 0.5f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.length);
        MarchedGrid bools(b, 3), vecs(vi, 3);
        for (MarchedGrid* m : {&bools, &vecs}) {
            m->record.xform = row.xform;
            m->march.density_multiplier = 0.75f;
            m->march.density_offset = 0.5f;
            m->march.density_scale_compensation = row.compensation;
        }
        VolumeRayBatch rays;
        VolumeTestRay ray;
        ray.origin = D3(0, 0, -3);
        ray.direction = D3(0, 0, row.length);
        rays.add(ray);
        CtxEval e = rays.eval();
        ray_march_linear_bool(e, bools.march.density, bools.march, rays.ctx());
        ASSERT_FALSE(rays.pushed(0).empty());
        for (const VolumeTestHit& hit : rays.pushed(0)) EXPECT_FLOAT_EQ(hit.medium.density, row.factor);
        ray_march_linear_vec3i(e, vecs.march.density, vecs.march, rays.ctx());
        ASSERT_FALSE(rays.pushed(0).empty());
        for (const VolumeTestHit& hit : rays.pushed(0)) EXPECT_FLOAT_EQ(hit.medium.density, 2.0f * row.factor);
    }
}

TEST(VolumeGridRayMarchLinear, LongRaysStopAt9999SamplesWithOneReport)
{
    std::shared_ptr<openvdb::FloatGrid> g = make_grid<openvdb::FloatGrid>(0.0f);
    g->tree().fill(openvdb::CoordBBox(openvdb::Coord(-4, -4, 0), openvdb::Coord(4, 4, 60)), 1.0f, true);
    MarchedGrid grid(g, 3);
    grid.march.step = 0.005;  // 12000 samples across the block
    VolumeRayBatch batch;
    VolumeTestRay ray;
    ray.origin = D3(0, 0, 0.25);  // inside the first leaf: no placement
    ray.direction = D3(0, 0, 1);
    batch.add(ray);
    batch.add(ray);
    ray.origin = D3(1, 1, 59.75);  // near the end of the block: a few hundred samples
    batch.add(ray);
    CtxEval eval = batch.eval();
    ray_march_linear_float(eval, grid.march.density, grid.march, batch.ctx());
    EXPECT_EQ(batch.pushed(0).size(), 9999u);
    EXPECT_EQ(batch.pushed(1).size(), 9999u);
    EXPECT_GT(batch.pushed(2).size(), 100u);
    EXPECT_LT(batch.pushed(2).size(), 400u);
    const std::string text = batch.shader().m_diagnostic_text.get_data();
    EXPECT_EQ(text.rfind("Potential infinite loop detected during volume raytracing:", 0), 0u);
    EXPECT_EQ(text.find("Potential", 1), std::string::npos);
    EXPECT_NE(text.find("local_ray=[(0,0,0.25)-(0,0,1)>"), std::string::npos);
}

TEST(VolumeGridRayMarch, PushNothingWithoutAShadingContext)
{
    std::shared_ptr<openvdb::FloatGrid> g = make_grid<openvdb::FloatGrid>(0.0f);
    g->tree().setValueOn(openvdb::Coord(0, 0, 0), 1.0f);
    MarchedGrid grid(g, 3);
    VolumeRayBatch batch;
    VolumeTestRay ray;
    ray.origin = D3(0, 0, -3);
    ray.direction = D3(0, 0, 1);
    batch.add(ray);
    CtxEval bare;
    ray_march_linear_float(bare, grid.march.density, grid.march, batch.ctx());
    ray_march_frustum_float(bare, grid.march.density, grid.march, batch.ctx());
    EXPECT_TRUE(batch.pushed().empty());
    CtxEval eval = batch.eval();
    ray_march_linear_float(eval, grid.march.density, grid.march, batch.ctx());
    EXPECT_FALSE(batch.pushed().empty());
}

TEST(VolumeGridRayMarchLinear, SortsLeavesByEntryOnItsOwnStack)
{
    std::mt19937 rng(76);
    for (const unsigned count : {0u, 1u, 2u, 7u, 100u, 5000u}) {
        std::vector<GasLeafHit> hits(count);
        for (unsigned i = 0; i < count; ++i) {
            hits[i].leaf = i;
            // Many ties, and runs already in order.
            hits[i].t_enter = i % 5 == 0 ? float(i) : float(rng() % 50);
            hits[i].t_exit = hits[i].t_enter + 1.0f;
        }
        std::vector<GasLeafHit> sorted = hits;
        volume_sort_leaf_hits(sorted.data(), count);
        for (unsigned i = 1; i < count; ++i) ASSERT_LE(sorted[i - 1].t_enter, sorted[i].t_enter);
        std::vector<unsigned> before, after;
        for (unsigned i = 0; i < count; ++i) {
            before.push_back(hits[i].leaf);
            after.push_back(sorted[i].leaf);
            EXPECT_EQ(sorted[i].t_exit, sorted[i].t_enter + 1.0f);
        }
        std::sort(after.begin(), after.end());
        EXPECT_EQ(before, after);
    }
}

// Σ density x thickness along many rays against OpenVDB's intersector and
// trilinear sampler integrating the same fog sphere finely.
// A ray that ends inside a medium of constant density sigma: its samples
// together stand for exactly the length it travels, so the transmittance
// is exp(-sigma d) with d = tfar - tnear, also when tfar falls within a
// step and far from the origin (the tree's float distances round up).
TEST(VolumeGridRayMarch, TransmittanceToAFarDistanceWithinAStep)
{
    const float sigma = 0.8f;
    struct Case {
        bool frustum;
        double tnear, tfar;
    } cases[] = {
        {false, 0.0, 13.37}, {false, 2.1, 9.05}, {false, 990.0, 1000.3}, {false, 1990.25, 2003.71},
        {true, 0.0, 7.77},   {true, 1.3, 23.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.frustum ? "frustum " : "linear ") << c.tnear << " " << c.tfar);
        std::shared_ptr<openvdb::FloatGrid> g = make_grid<openvdb::FloatGrid>(0.0f);
        D3 origin, dir;
        if (c.frustum) {
            g->setTransform(frustum_transform());
            g->fill(openvdb::CoordBBox(openvdb::Coord(-4, -4, -4), openvdb::Coord(67, 67, 131)), sigma, true);
            const openvdb::Vec3d near = g->transform().indexToWorld(openvdb::Vec3d(31.3, 30.8, 0.5));
            const openvdb::Vec3d far = g->transform().indexToWorld(openvdb::Vec3d(32.1, 31.4, 126.5));
            const openvdb::Vec3d d = (far - near).unit();
            origin = D3(near.x(), near.y(), near.z());
            dir = D3(d.x(), d.y(), d.z());
        } else {
            g->fill(openvdb::CoordBBox(openvdb::Coord(-40, -40, -40), openvdb::Coord(40, 40, 40)), sigma, true);
            dir = D3(0.96, 0.2, -0.1962141687034858);  // unit length
            // The ray runs from x = -20 at tnear.
            origin = D3(-20.0, 0.3, 0.1) - dir * c.tnear;
        }
        MarchedGrid grid(g, 3);
        RUzuzBbox3<float> whole(F3(-1e4f, -1e4f, -1e4f), F3(1e4f, 1e4f, 1e4f));
        grid.tree.create(CoreBasicArray<RUzuzBbox3<float>>(&whole, 1), nullptr);
        grid.march.step = 0.5;
        VolumeRayBatch batch;
        for (uint32_t id = 0; id < 6; ++id) {
            VolumeTestRay ray;
            ray.origin = origin;
            ray.direction = dir;
            ray.tnear = c.tnear;
            ray.tfar = c.tfar;
            ray.id = id;
            ray.seed = 3 * id;
            batch.add(ray);
        }
        CtxEval eval = batch.eval();
        (c.frustum ? ray_march_frustum_float : ray_march_linear_float)(eval, grid.march.density, grid.march,
                                                                         batch.ctx());
        const double want = std::exp(-double(sigma) * (c.tfar - c.tnear));
        for (unsigned i = 0; i < batch.get_count(); ++i) {
            SCOPED_TRACE(i);
            const std::vector<VolumeTestHit> hits = batch.pushed(i);
            ASSERT_GT(hits.size(), 5u);
            double depth = 0.0;
            for (const VolumeTestHit& hit : hits) {
                EXPECT_FLOAT_EQ(hit.medium.density, sigma);
                depth += double(hit.medium.density) * hit.medium.thickness;
            }
            EXPECT_LE(hits.back().t + hits.back().medium.thickness, c.tfar * (1.0 + 1e-7));
            EXPECT_NEAR(std::exp(-depth) / want, 1.0, 1e-6);
        }
    }
}

TEST(VolumeGridRayMarchLinear, IntegralMatchesTheIntersectorAndBoxSampler)
{
    init_openvdb_once();
    openvdb::FloatGrid::Ptr fog = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(12.0f, openvdb::Vec3f(0.3f, -0.2f, 0.1f), 1.0f, 3.0f);
    openvdb::tools::sdfToFogVolume(*fog);
    MarchedGrid grid(fog, 7);
    grid.march.step = 0.1;
    grid.march.density_scale_compensation = false;

    openvdb::tools::VolumeRayIntersector<openvdb::FloatGrid> intersector(*fog, 1);
    openvdb::FloatGrid::ConstAccessor acc = fog->getConstAccessor();
    std::mt19937 rng(7676);
    const std::vector<VolumeTestRay> rays = random_rays(rng, 10000, D3(0, 0, 0), 26.0);
    VolumeRayBatch batch;
    double ours = 0.0, peer = 0.0;
    for (unsigned start = 0; start < rays.size(); start += 500) {
        batch.clear();
        for (unsigned i = start; i < start + 500; ++i) {
            VolumeTestRay ray = rays[i];
            ray.spot_size = ray.spot_size_diff = 0.0;
            ray.tnear = 0.0;
            ray.tfar = 1e308;
            batch.add(ray);
        }
        CtxEval eval = batch.eval();
        ray_march_linear_float(eval, grid.march.density, grid.march, batch.ctx(false));
        for (const VolumeTestHit& hit : batch.pushed()) ours += double(hit.medium.density) * hit.medium.thickness;
    }
    const double fine = 0.01;
    for (const VolumeTestRay& r : rays) {
        const openvdb::Vec3d o(r.origin.x, r.origin.y, r.origin.z), d(r.direction.x, r.direction.y, r.direction.z);
        openvdb::math::Ray<double> ray(o, d);
        if (!intersector.setIndexRay(ray)) continue;
        const double length = d.length();
        double t0, t1;
        while (intersector.march(t0, t1)) {
            const double dt = fine / length;
            for (double t = t0 + 0.5 * dt; t < t1; t += dt)
                peer += openvdb::tools::BoxSampler::sample(acc, ray(t)) * dt;
        }
    }
    ASSERT_GT(peer, 1000.0);
    EXPECT_NEAR(ours / peer, 1.0, 1e-3);
}

}  // namespace
