/*
 * Computes the samples a ray march through a grid should push and checks pushed hits against them.
 * A test builds a MarchedGrid, gets the leaves a ray crosses from sorted_leaves, and passes them
 * with the ray's inputs to reference_linear or reference_frustum. Both walk the leaves front to
 * back and hand each position to expect_sample, which records a sample or counts a gap;
 * expect_same then compares the list with the hits. The random grids and rays are drawn from the
 * caller's generator, which sets the content of a run.
 */
#pragma once
// The grid ray marchers' reference: a record over a grid with its march
// context, the stepping rules of both kinds written out again over the sorted
// leaves, the comparison of pushed samples, and random grids and rays (shared
// by the linear and frustum test files, apart to keep each compile small).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <openvdb/math/Ray.h>

#include "qd_accel_base/gas_compressed_tree.h"
#include "qd_volume/volume_geometry/volume_geometry_march_ctx.h"
#include "qd_volume/volume_grids/volume_grid_raymarch.h"
#include "volume_ray_batch.h"
#include "volume_test_grids.h"

namespace raymarch_reference {

typedef RUzuzVec3<double> D3;
typedef RUzuzVec3<float> F3;

// A record over a grid, its accessor, its node tree and a march context
// filled as a volume would fill it.
struct MarchedGrid {
    // march keeps a pointer to this object's own tree and the accessor from held, so the object
    // has to stay where it was built; the helpers take it by const reference. held is initialised
    // from record, so record must stay declared before it.
    explicit MarchedGrid(std::shared_ptr<openvdb::GridBase> grid, const unsigned& level = 3)
        : record(record_of(grid)), held(record)
    {
        CoreVector<RUzuzBbox3<float>> boxes;
        record.collect_boxes(record, level, boxes);
        tree.create(boxes, nullptr);
        march.prim_index = 7;
        // The record's box grows by 0.5 on each side, so even a box of a single point has an
        // extent of 1 and a finite inverse. A box of 0..31 becomes -0.5..31.5, with an inverse
        // extent of 1/32.
        march.bbox = RUzuzBbox3<double>(D3(record.bbox.min.x - 0.5, record.bbox.min.y - 0.5, record.bbox.min.z - 0.5),
                                        D3(record.bbox.max.x + 0.5, record.bbox.max.y + 0.5, record.bbox.max.z + 0.5));
        const D3 extent = march.bbox.max - march.bbox.min;
        march.inv_extent = D3(1.0 / extent.x, 1.0 / extent.y, 1.0 / extent.z);
        march.step = 0.5;
        march.ray_diff_multiplier = 1.0;
        // With these values density_factor gives 1 * 1 + 0 = 1, so densities come out as sampled
        // until a test changes the fields.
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

// n is the number of gaps met before the sample. It rises at a position without positive density
// and at a jump to a later leaf, so an unbroken run of samples shares one n.
struct Expected {
    double t, thickness;
    unsigned n;
    D3 uvw;
    float density;
    F3 diff;
};

inline double ceil_of(const double& v) { return std::ceil(v); }

// The stepping rules of the linear kind, written out again.
struct RefLinear {
    // Steps have length h up to distance e = f * h, then grow by the factor 1 + g from one to the
    // next. P gives the position after m steps and S the step length at x. With h = 1, g = 0.5 and
    // f = 2 the positions are 0, 1, 2, 3, 4.5, 6.75. H shifts samples by that fraction of the way
    // to the next position.
    double h, g, e, f, H;
    double P(const double& m) const { return m <= f ? m * h : e + (h / g) * (std::pow(1 + g, m - f) - 1); }
    // Positions are clamped to 1e308 by the march; without the second test g * (x - e) could
    // overflow to infinity there.
    double S(const double& x) const { return (x <= e || x >= 1e308) ? h : h + g * (x - e); }
    void place(const double& x, double& p, double& s, double& p2, double& s2) const
    {
        // Picks the smallest m whose shifted position (m + H) * h is not before x. With h = 0.5, H
        // = 0.25 and x = 1.2, m = ceil(2.4 - 0.25) = 3, so p = 1.5, p2 = 2 and the shifted
        // position is 1.625; m = 2 would give 1.125, before x. p2 may already lie past e, hence S
        // for s2.
        if (x <= e) {
            const double m = ceil_of(x / h - H);
            p = m * h;
            s = h;
            p2 = p + h;
            s2 = S(p2);
        } else {
            // The inverse of P in the growing part, rounded up to a whole step. With h = 1, g = 1,
            // e = f = 2, H = 0 and x = 4, m = ceil(2 + log2(3)) = 4, which gives p = 5, s = 4 and
            // p2 = 9.
            const double m = ceil_of(f + std::log((x - e) * g / h + 1) / std::log(1 + g) - H);
            p = e + (h / g) * (std::pow(1 + g, m - f) - 1);
            s = h + g * (p - e);
            p2 = p + s;
            s2 = h + g * (p2 - e);
        }
    }
};

// What the grid holds at a position, as the record's scalar sampler says.
inline void sample_at(const MarchedGrid& grid, const D3& p, float& value, F3& gradient)
{
    // The sampler is the record's own, so the references check stepping and scaling, not
    // interpolation.
    grid.record.sample_scalar(grid.held.get(), p, value, gradient);
}

inline std::vector<GasLeafHit> sorted_leaves(VolumeRayBatch& batch, const MarchedGrid& grid, const RUzuzBasicRay& ray,
                                      const double& tnear, const double& tfar)
{
    CoreVector<GasLeafHit> hits;
    grid.tree.ray_query(batch.shader(), ray, tnear, tfar, hits);
    std::vector<GasLeafHit> leaves(hits.get_data(), hits.get_data() + hits.get_count());
    // The references walk forward and never return to an earlier leaf, so leaves must come in
    // order of entry. The stable sort keeps the query's order for equal entries.
    std::stable_sort(leaves.begin(), leaves.end(),
                     [](const GasLeafHit& a, const GasLeafHit& b) { return a.t_enter < b.t_enter; });
    return leaves;
}

struct RayInputs {
    RUzuzBasicRay ray;
    double spot, spot_diff, tnear, tfar, H;
};

// p is the position in the space of the grid's box: the linear kind passes the point on the ray,
// the frustum kind the index coordinates. M is the farthest leaf exit and k the density factor,
// which scales value and gradient alike.
inline void expect_sample(const MarchedGrid& grid, const D3& p, const double& t, const double& dt, const double& M,
                   const double& tfar, const double& k, unsigned& n, std::vector<Expected>& out)
{
    float value;
    F3 gradient;
    sample_at(grid, p, value, gradient);
    if (value > 0.0f) {
        const VolumeGeometryMarchCtx& m = grid.march;
        // The thickness stops at the last leaf's exit or at tfar, whichever is nearer: t = 4.8, dt
        // = 0.5 and M = 5 give 0.2. It is rounded to float before it is stored.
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

inline double density_factor(const MarchedGrid& grid, const D3& d)
{
    const VolumeGeometryMarchCtx& m = grid.march;
    double length = 1.0;
    if (m.density_scale_compensation) {
        const D3 s = grid.record.xform ? grid.record.xform->scale : D3(1, 1, 1);
        // The length of the direction after scaling by the grid's transform: scale 0.5 on the
        // three axes and d = (0, 0, 2) give 1. The offset below is added to the factor, not to the
        // density.
        length = std::sqrt(s.x * d.x * s.x * d.x + s.y * d.y * s.y * d.y + s.z * d.z * s.z * d.z);
    }
    return double(m.density_multiplier) * length + double(m.density_offset);
}

// The linear kind's samples of one ray, with the far distance fixed.
inline std::vector<Expected> reference_linear(const MarchedGrid& grid, const std::vector<GasLeafHit>& leaves,
                                       const RayInputs& in, bool& cut)
{
    std::vector<Expected> out;
    cut = false;
    if (leaves.empty()) return out;
    // Leaves are sorted by entry, so the last one need not have the farthest exit.
    double M = leaves[0].t_exit;
    for (const GasLeafHit& leaf : leaves) M = std::max(M, double(leaf.t_exit));
    const D3& d = in.ray.get_direction();
    const double k = density_factor(grid, d);
    // Turns the step length into a ray parameter, as d need not be a unit vector: step 0.5 with a
    // direction of length 2 gives 0.25.
    const double a = grid.march.step / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const double o = grid.march.ray_diff_multiplier * in.spot, g0 = grid.march.ray_diff_multiplier * in.spot_diff;
    RefLinear r{};
    r.H = in.H;
    if (std::isfinite(a) && std::isfinite(o) && std::isfinite(g0)) {
        r.h = std::max(a, o);
        if (g0 > 1e-8) {
            r.g = g0;
            // The footprint o + g0 * x reaches h at x = (h - o) / g0; f is that distance in whole
            // steps, rounded up. With h = 0.5, o = 0.1 and g0 = 0.3, f = ceil(2.67) = 3 and e =
            // 1.5.
            r.f = ceil_of((r.h - o) / (g0 * r.h));
            r.e = r.f * r.h;
        } else {
            // Puts e beyond reach, so place and S stay in the constant part.
            r.g = r.e = r.f = 1e308;
        }
    } else {
        // A direction of length zero makes a infinite, for example; a huge finite step takes its
        // place.
        r.h = r.g = 1e308;
        r.e = r.f = 0;
    }
    double p, s, p2, s2;
    r.place(in.tnear, p, s, p2, s2);
    // X is the first shifted position not before tnear and Y the step there. The first sample sits
    // at tnear itself, with a short step to X: h = 0.5, H = 0.25 and tnear = 0 give samples at 0,
    // 0.125, 0.625. If tnear already coincides with X, the short step is dropped and the march
    // moves on by Y.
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
        // A real gap between leaves: the march jumps to the first shifted position at or after the
        // entry, which uses up one step and raises n. The tolerance lets touching leaves continue
        // one run.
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
    // c covers the whole ray, jumps included, so cut tells the caller that the step limit ended
    // the list.
    cut = c >= 10000;
    return out;
}

// The frustum kind's samples of one ray.
inline std::vector<Expected> reference_frustum(const MarchedGrid& grid, const std::vector<GasLeafHit>& leaves,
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
        // Measures how far the index position moves over 0.01 of ray parameter, since a frustum
        // has no constant rate. An axis that does not move gives infinity and drops out of the
        // minimum. With step 0.5 and a fastest axis moving 0.04, delta = 25 and the step is 0.5 *
        // 0.01 * 25 = 0.125. The larger of this and the footprint wins.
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
    // Shortens the first step by H, 0.4 to 0.1 for H = 0.25. A closed gate or an H near zero keeps
    // the full step, as a step of zero would sample tnear twice.
    if (e > 1e-8) dt *= e;
    unsigned c = 1, n = 0;
    for (const GasLeafHit& leaf : leaves) {
        if (c >= 10000) break;
        const double R = leaf.t_enter, Q = leaf.t_exit;
        if (R > t + 1e-8) {
            D3 unused;
            // The shift is a fraction of the step at the leaf's entry. The second call is needed
            // to move a to the new t, because expect_sample reads the grid at a.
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

inline void expect_same(const std::vector<VolumeTestHit>& got, const std::vector<Expected>& want, const unsigned& prim)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE(k);
        const double tol = 1e-9 * std::max(1.0, std::fabs(want[k].t));
        // Relative above 1 and absolute below: t = 200 may differ by 2e-7. A mismatch in t ends
        // the comparison, because later samples depend on the earlier steps.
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
    // With offsets of at most 6, the clusters span -26..-14, -6..6 and 12..24 in x, which leaves
    // empty space between them. Draws may hit the same voxel, where the later value stays, so at
    // most 1500 voxels are active.
    std::uniform_int_distribution<int> coord(-6, 6), value(-3, 9), cluster(0, 2);
    const openvdb::Coord centres[3] = {openvdb::Coord(-20, 0, 4), openvdb::Coord(0, 3, 0), openvdb::Coord(18, -5, 9)};
    typename GridT::Accessor acc = grid->getAccessor();
    for (int i = 0; i < 1500; ++i) {
        const openvdb::Coord c = centres[cluster(rng)] + openvdb::Coord(coord(rng), coord(rng), coord(rng));
        if constexpr (std::is_same_v<V, bool>) {
            // The voxel becomes active even when its value is false, so active voxels without
            // density occur here too.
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
inline std::vector<VolumeTestRay> random_rays(std::mt19937& rng, const unsigned& count, const D3& centre,
                                              const double& spread)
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
        // The direction is not normalised: its factor of 0.5 to 1.5 puts the target at t between
        // 0.67 and 2. tnear stays below 0.6 and tfar starts at 0.6, so the interval is never
        // reversed.
        ray.direction = (target - ray.origin) * (0.5 + unit(rng));
        // Three sorts: below 0.3 no footprint, from 0.3 to 0.5 a constant one, above that one that
        // also grows along the ray.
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

// The taper makes the index distance per unit of ray change along a ray, which is why
// reference_frustum measures its step again at each position.
inline openvdb::math::Transform::Ptr frustum_transform()
{
    // Index box 0..63 x 0..63 x 0..127, the far face twice the near one, 40
    // units deep.
    return openvdb::math::Transform::createFrustumTransform(
        openvdb::BBoxd(openvdb::Vec3d(0, 0, 0), openvdb::Vec3d(63, 63, 127)), 2.0, 40.0, 1.0);
}

}  // namespace raymarch_reference
