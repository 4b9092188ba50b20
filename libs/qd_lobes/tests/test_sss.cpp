#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "lobe_checks.h"
#include "probe_scene.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_lobes/pbr_kernel.h"
#include "qd_lobes/pbr_sss.h"
#include "qd_shading/shader_helpers.h"

using probe_test::PlaneGas;
using probe_test::Scene;

namespace {

typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> Col;

const Vec k_z(0.0, 0.0, 1.0);
const Vec k_x(1.0, 0.0, 0.0);
const Vec k_o(0.0, 0.0, 0.0);

double adaptive_simpson(const std::function<double(double)>& f, double a, double b, double fa, double fm, double fb,
                        double whole, double tol, int depth)
{
    const double m = 0.5 * (a + b), lm = 0.5 * (a + m), rm = 0.5 * (m + b);
    const double flm = f(lm), frm = f(rm);
    const double left = (m - a) / 6.0 * (fa + 4.0 * flm + fm), right = (b - m) / 6.0 * (fm + 4.0 * frm + fb);
    if (depth <= 0 || std::fabs(left + right - whole) <= 15.0 * tol) return left + right + (left + right - whole) / 15.0;
    return adaptive_simpson(f, a, m, fa, flm, fm, left, 0.5 * tol, depth - 1) +
           adaptive_simpson(f, m, b, fm, frm, fb, right, 0.5 * tol, depth - 1);
}

double integrate(const std::function<double(double)>& f, double a, double b, double tol = 1e-9)
{
    const double fa = f(a), fb = f(b), fm = f(0.5 * (a + b));
    return adaptive_simpson(f, a, b, fa, fm, fb, (b - a) / 6.0 * (fa + 4.0 * fm + fb), tol, 40);
}

struct KernelCase {
    const char* name;
    const PbrKernel2DRadial* kernel;
    std::function<double(double)> cdf;  // of the radius
};

const PbrKernelDisk k_disk;
const PbrKernelGaussian k_gauss;
const PbrKernelCubic k_cubic;
const PbrKernelEmpirical k_empirical;

std::vector<KernelCase> kernels()
{
    const double K = 0.964326, cut = 3.3333333;
    return {
        {"disk", &k_disk, [](double r) { return std::min(r * r / (0.5641896 * 0.5641896), 1.0); }},
        {"gaussian", &k_gauss,
         [](double r) {
             const double R = 1.4247938;
             return (1.0 - std::exp(-3.14159265358979 * std::min(r, R) * std::min(r, R))) /
                    (1.0 - std::exp(-3.14159265358979 * R * R));
         }},
        {"cubic", &k_cubic,
         [](double r) {
             r = std::min(r, 1.0);
             return 10 * r * r - 20 * r * r * r + 15 * r * r * r * r - 4 * r * r * r * r * r;
         }},
        {"empirical", &k_empirical,
         [=](double r) {
             const double a = std::min(r, cut), b = std::min(r / 3.0, cut);
             return (1.0 - std::exp(-a)) / (4.0 * K) + 3.0 * (1.0 - std::exp(-b)) / (4.0 * K);
         }},
    };
}

PbrSssScatter lobe(const PbrKernel2DRadial* kernel, const Col& mfp, const Col& color = Col(0.8f, 0.5f, 0.2f),
                   const Vec& g = k_z, PbrSss::NormalCallback callback = nullptr, void* data = nullptr)
{
    PbrSssScatter l;
    l.configure(kernel, mfp, k_o, g, k_o, g, k_x, color, false, callback, data);
    return l;
}

PbrScatter scatter(const PbrSssScatter& l, Scene& scene, float u0, float u1, float u2, float u3, float u4)
{
    float u[5] = {u0, u1, u2, u3, u4};
    PbrScatter record;
    record.m_pdf = -5.0f;
    record.m_extra = 77;
    EXPECT_TRUE(l.scatter(scene.ctx, scene.shader, CoreBasicArray<float>(u, 5), record));
    return record;
}

}  // namespace

TEST(SssKernels, NormalisedOverThePlaneAndRimValues)
{
    // From just off 0: the empirical kernel's density has a 1/r pole there
    // (r f(r) stays finite).
    const double r0 = 1e-9;
    for (const KernelCase& k : kernels()) {
        const double R = k.kernel->max_radius();
        const double total = 2.0 * 3.14159265358979 *
                             integrate([&](double r) { return r * k.kernel->raw_evaluate(static_cast<float>(r)); }, r0, R);
        EXPECT_NEAR(total, 1.0, 1e-5) << k.name;
        EXPECT_EQ(k.kernel->raw_evaluate(static_cast<float>(R) * 1.001f), 0.0f) << k.name;
        // The analytic radial CDF the sampling test uses is the integral.
        for (double r : {0.1 * R, 0.45 * R, 0.8 * R}) {
            const double partial = 2.0 * 3.14159265358979 *
                                   integrate([&](double x) { return x * k.kernel->raw_evaluate(static_cast<float>(x)); }, r0, r);
            EXPECT_NEAR(partial, k.cdf(r), 1e-5) << k.name << " at " << r;
        }
    }
    EXPECT_EQ(k_disk.raw_evaluate(0.5641896f), 0.5f);
    EXPECT_EQ(k_disk.raw_evaluate(0.56f), 1.0f);
    EXPECT_EQ(k_disk.max_radius(), 0.5641896f);
    EXPECT_EQ(k_empirical.max_radius(), 3.0f * 3.3333333f);
}

// Kolmogorov-Smirnov of a million samples of each kernel against its radial
// CDF at the level 0.01.
TEST(SssKernels, SamplesFollowTheRadialCdf)
{
    const int n = 1000000;
    for (const KernelCase& k : kernels()) {
        lobe_test::Random rng(17);
        std::vector<double> r(n);
        for (double& x : r) x = k.kernel->raw_sample(rng.uniform());
        std::sort(r.begin(), r.end());
        double d = 0.0;
        for (int i = 0; i < n; ++i) {
            const double f = k.cdf(r[i]);
            d = std::max(d, std::max(f - static_cast<double>(i) / n, static_cast<double>(i + 1) / n - f));
        }
        EXPECT_LT(d, 1.628 / std::sqrt(static_cast<double>(n))) << k.name;
        EXPECT_LE(r.back(), k.kernel->max_radius() * 1.0001) << k.name;
    }
}

TEST(SssKernels, CubicTableMonotoneAndInverseOfTheCdf)
{
    const CoreBasicArray<float> table = PbrKernelCubic::get_inverse_cdf_table();
    ASSERT_EQ(table.get_count(), 1024u);
    EXPECT_EQ(table[0], 0.0f);
    const auto cdf = kernels()[2].cdf;
    for (unsigned int i = 0; i < 1024; ++i) {
        if (i > 0) {
            EXPECT_GE(table[i], table[i - 1]) << i;
        }
        EXPECT_NEAR(cdf(table[i]), i / 1023.0, 1e-4) << i;
    }
    // Between entries the sampler interpolates; its ends are the table's.
    EXPECT_EQ(k_cubic.raw_sample(0.0f), table[0]);
    EXPECT_EQ(k_cubic.raw_sample(1.0f), table[1023]);
    EXPECT_EQ(k_cubic.raw_sample(-1.0f), table[0]);
    EXPECT_EQ(k_cubic.raw_sample(std::nanf("")), table[0]);
    EXPECT_NEAR(k_cubic.raw_sample(0.5f / 1023.0f), 0.5f * (table[0] + table[1]), 1e-7);
}

TEST(SssConfigure, RatiosWeightsFrameAndChannels)
{
    struct Ratio {
        int mode;
        float albedo, expected;
    } ratios[] = {{1, 0.8f, 1.05f},  {1, 0.3f, 1.85f - 0.3f + 7.0f * 0.125f}, {2, 0.8f, 1.1f},
                  {2, 0.4f, 1.9f - 0.4f + 3.5f * 0.16f}, {3, 0.33f, 3.5f}, {3, 0.83f, 3.5f + 100.0f * 0.0625f},
                  {0, 0.5f, 1.0f},  {4, 0.5f, 1.0f}, {-1, 0.2f, 1.0f}};
    for (const Ratio& r : ratios) {
        const Col out = PbrSssScatter::mean_free_path_to_profile_scale_ratio(r.mode, Col(r.albedo, 0.1f, 0.9f));
        EXPECT_NEAR(out.x, r.expected, 1e-5) << r.mode << " " << r.albedo;
        if (r.mode < 1 || r.mode > 3) {
            EXPECT_EQ(out.y, 1.0f);
            EXPECT_EQ(out.z, 1.0f);
        }
    }

    // A mean free path of 0 is 1e-5; the probe radius per channel.
    const PbrSssScatter l = lobe(&k_gauss, Col(0.0f, 0.5f, std::nanf("")));
    EXPECT_EQ(l.get_mean_free_path().x, 1e-5f);
    EXPECT_EQ(l.get_mean_free_path().z, 1e-5f);
    EXPECT_EQ(l.get_inv_mean_free_path().y, 2.0f);
    EXPECT_FLOAT_EQ(l.get_probe_radius2().y, (1.4247938f * 0.5f) * (1.4247938f * 0.5f));
    EXPECT_EQ(l.get_kind(), 97u);
    EXPECT_EQ(l.get_domain(), PBR_INTEGRATION_DOMAIN_BOTH);
    EXPECT_EQ(l.get_scatter_sample_dimension(), 5u);
    EXPECT_EQ(l.get_prob_axis().z, 0.5f);
    EXPECT_FLOAT_EQ(l.get_prob_channel().x, 0.8f / 1.5f);

    // The sampling weight factor rises from 1 to 8 up to m = 0.01.
    const Col color(0.6f, 0.4f, 0.2f);
    for (float m : {0.0f, 0.002f, 0.005f, 0.01f, 0.0101f, 3.0f}) {
        const PbrSssScatter s = lobe(&k_gauss, Col(m * 0.5f, m, 0.0f), color);
        const float mm = m > 1e-5f ? m : 1e-5f;
        const float factor = 100.0f * mm > 1.0f ? 8.0f : 1.0f + 1400.0f * mm - 70000.0f * mm * mm;
        EXPECT_FLOAT_EQ(s.get_sampling_weight(), ShaderHelpers::luminance(color) * factor) << m;
        EXPECT_EQ(s.get_sampling_weight(Vec(0, 0, 1)), s.get_sampling_weight());
    }
    EXPECT_FLOAT_EQ(1.0f + 1400.0f * 0.01f - 70000.0f * 0.01f * 0.01f, 8.0f);

    // The probe frame of a geometric normal along +y and -y.
    const PbrSssScatter up = lobe(&k_gauss, Col(1, 1, 1), Col(1, 1, 1), Vec(0, 1, 0));
    EXPECT_EQ(up.get_probe_tangent().z, 1.0);
    EXPECT_EQ(up.get_probe_bitangent().x, 1.0);
    const PbrSssScatter down = lobe(&k_gauss, Col(1, 1, 1), Col(1, 1, 1), Vec(0, -1, 0));
    EXPECT_EQ(down.get_probe_tangent().x, 1.0);
    EXPECT_EQ(down.get_probe_bitangent().z, 1.0);
    const PbrSssScatter tilted = lobe(&k_gauss, Col(1, 1, 1), Col(1, 1, 1), Vec(0.6, 0.0, 0.8));
    EXPECT_NEAR(tilted.get_probe_tangent().dot(Vec(0.6, 0.0, 0.8)), 0.0, 1e-15);
    EXPECT_NEAR(tilted.get_probe_bitangent().dot(tilted.get_probe_tangent()), 0.0, 1e-15);

    // A black colour: a third per channel and the plain mean scale.
    const PbrSssScatter black = lobe(&k_gauss, Col(0.1f, 0.2f, 0.6f), Col(0, 0, 0));
    EXPECT_FLOAT_EQ(black.get_prob_channel().x, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(black.get_scatter_profile_scale(), 0.3f);
    EXPECT_FLOAT_EQ(lobe(&k_gauss, Col(0.1f, 0.2f, 0.6f), Col(1, 0, 1)).get_scatter_profile_scale(), 0.35f);
}

// The exit points of probes through one plane follow the profile: the
// normal axis hits it at the sampled radius, the tangent axes (parallel to
// it) find nothing.
TEST(SssProbe, ExitRadiiFollowTheProfile)
{
    Scene scene;
    scene.gas.planes.push_back({0.0, &scene.material});
    const Col mfp(0.05f, 0.1f, 0.2f);
    for (const PbrKernel2DRadial* kernel : {static_cast<const PbrKernel2DRadial*>(&k_gauss),
                                            static_cast<const PbrKernel2DRadial*>(&k_empirical)}) {
        const PbrSssScatter l = lobe(kernel, mfp);
        const double rmax = kernel->max_radius() * 0.2;
        const int bins = 40, n = 100000;
        std::vector<double> counts(bins, 0.0), expected(bins, 0.0);
        lobe_test::Random rng(3);
        int hits = 0, misses = 0;
        for (int i = 0; i < n; ++i) {
            const float u0 = 0.5f + 0.5f * rng.uniform();
            const PbrScatter r = scatter(l, scene, u0, rng.uniform(), rng.uniform(), rng.uniform(), rng.uniform());
            if (!(r.m_pdf > 0.0f)) {
                ++misses;
                continue;
            }
            ++hits;
            const double radius = std::hypot(r.m_position.x, r.m_position.y);
            EXPECT_NEAR(radius, r.m_radius, 1e-6);
            EXPECT_NEAR(r.m_pdf, l.scatter_pdf(r), 1e-6 * r.m_pdf);
            counts[std::min(bins - 1, static_cast<int>(radius / rmax * bins))] += 1.0;
        }
        // Misses: only a radius past every channel's disk (float rounding).
        EXPECT_LT(misses, n / 1000);
        const std::vector<KernelCase> ks = kernels();
        const auto& cdf = kernel == &k_gauss ? ks[1].cdf : ks[3].cdf;
        const Col& p = l.get_prob_channel();
        auto mixture = [&](double r) {
            return p.x * cdf(r / mfp.x) + p.y * cdf(r / mfp.y) + p.z * cdf(r / mfp.z);
        };
        for (int b = 0; b < bins; ++b) expected[b] = mixture(rmax * (b + 1) / bins) - mixture(rmax * b / bins);
        const lobe_test::ChiSquare c = lobe_test::chi_square(counts, expected, hits);
        EXPECT_GE(c.p, 1e-3) << "chi2 " << c.statistic << " dof " << c.dof;
        // The tangent axes run parallel to the plane.
        for (float u0 : {0.1f, 0.3f}) EXPECT_EQ(scatter(l, scene, u0, 0.5f, 0.5f, 0.5f, 0.5f).m_pdf, 0.0f);
    }
}

// A second plane below the first, of another material: followed through a
// switch and accepted when it resolves to the entry's material or to a
// physical material of its subsurface group; a hit is chosen by its weight.
TEST(SssProbe, SwitchesGroupsAndTheChoiceOfHits)
{
    Scene scene;
    ModuleMaterial other, grouped, ungrouped;
    grouped.set_physical_material(true);
    grouped.set_subsurface_group_id(4);
    ungrouped.set_physical_material(true);
    scene.material.set_subsurface_group_id(4);
    probe_test::Switch to_entry(&scene.material), to_other(&other), to_switch(&to_entry), to_grouped(&grouped),
        to_ungrouped(&ungrouped), loop(nullptr);
    loop.m_choice = &loop;
    const Col mfp(0.1f, 0.1f, 0.1f);
    const PbrSssScatter l = lobe(&k_gauss, mfp, Col(1, 1, 1));
    struct Case {
        const char* name;
        ModuleMaterial* material;
        bool accepted;
    } cases[] = {{"entry", &scene.material, true},     {"switch to entry", &to_entry, true},
                 {"switch to other", &to_other, false}, {"two switches", &to_switch, true},
                 {"group", &to_grouped, true},          {"no group", &to_ungrouped, false},
                 {"loop", &loop, false}};
    for (const Case& c : cases) {
        scene.gas.planes = {{0.0, &scene.material}, {-0.04, c.material}};
        // A probe along the normal at radius r sees both planes.
        int lower = 0, total = 0;
        double weight_share = 0.0;
        for (int i = 0; i < 200; ++i) {
            const float u4 = (i + 0.5f) / 200.0f;
            const PbrScatter r = scatter(l, scene, 0.9f, 0.2f, 0.3f, 0.1f, u4);
            ASSERT_GT(r.m_pdf, 0.0f) << c.name;
            ++total;
            if (r.m_position.z < -0.02) ++lower;
            if (i == 0) {
                // The weights of the two exits, as the lobe computes them.
                const Col w0 = l.scatter_value(Vec(std::hypot(r.m_position.x, r.m_position.y), 0, 0), k_z);
                const Col w1 = l.scatter_value(Vec(std::hypot(r.m_position.x, r.m_position.y), 0, -0.04), k_z);
                weight_share = (w1.x + w1.y + w1.z) / (w0.x + w0.y + w0.z + w1.x + w1.y + w1.z);
            }
        }
        if (c.accepted) {
            EXPECT_NEAR(static_cast<double>(lower) / total, weight_share, 0.02) << c.name;
            EXPECT_GT(lower, 0) << c.name;
        } else {
            EXPECT_EQ(lower, 0) << c.name;
        }
    }
    // The filter stored the resolved material back into the kept hit: the
    // exit shades as the entry's material.
    EXPECT_TRUE(scene.gas.filtered);
}

TEST(SssProbe, MissesZeroWeightsBlackAndTheLastDraw)
{
    Scene scene;
    const PbrSssScatter l = lobe(&k_gauss, Col(0.1f, 0.1f, 0.1f));
    // Nothing hit: pdf 0 (still true), the value after the radius cleared.
    PbrScatter r = scatter(l, scene, 0.9f, 0.5f, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(r.m_pdf, 0.0f);
    EXPECT_EQ(r.m_extra, 0u);

    // Hits of no weight (a black colour): uniform, u4 capped at 0.999.
    scene.gas.planes = {{0.0, &scene.material}, {-0.04, &scene.material}};
    const PbrSssScatter black = lobe(&k_gauss, Col(0.1f, 0.1f, 0.1f), Col(0, 0, 0));
    for (float u4 : {0.0f, 0.3f, 0.6f, 0.999f, 1.0f}) {
        r = scatter(black, scene, 0.9f, 0.2f, 0.3f, 0.1f, u4);
        ASSERT_GT(r.m_pdf, 0.0f) << u4;
        EXPECT_EQ(r.m_position.z < -0.02, u4 >= 0.5f) << u4;
        EXPECT_NEAR(r.m_pdf, black.scatter_pdf(r) * 0.5f, 1e-6 * r.m_pdf) << u4;
        EXPECT_TRUE(std::isfinite(black.get_scatter_profile_scale()));
    }

    // u4 = 1 - 2^-24 against hits whose last ones weigh nothing (a plane
    // far below, reached through the scene object's extra probe length):
    // the last hit of any weight, never one past the list.
    scene.object.set_subsurface_probe_length(3.0);
    scene.gas.planes = {{0.0, &scene.material}, {-0.01, &scene.material}, {-2.0, &scene.material},
                        {-2.5, &scene.material}};
    // u4 = 1 (samples reach both ends) rounds cdf_N u4 to above cdf_N for
    // about half the totals.
    int checked = 0;
    for (const float last : {1.0f - 0x1p-24f, 1.0f})
        for (int i = 0; i < 200; ++i) {
            r = scatter(l, scene, 0.9f, (i % 3) / 3.0f + 0.1f, (i + 0.5f) / 200.0f, 0.37f, last);
            ASSERT_GT(r.m_pdf, 0.0f) << i;
            EXPECT_GT(r.m_position.z, -0.02) << i;
            EXPECT_LE(r.m_pdf, l.scatter_pdf(r) * 1.000001f) << i;
            ++checked;
        }
    EXPECT_EQ(checked, 400);
}

// Every way out gives the level, the filter and the ray-trace context back,
// and counts one probe.
TEST(SssProbe, CleansUpOnEveryPath)
{
    Scene scene;
    CtxFragment* fragment = scene.shader.m_fragment;
    const unsigned int depth = scene.shader.get_recursion_depth();
    const PbrSssScatter l = lobe(&k_cubic, Col(0.2f, 0.1f, 0.3f));
    EXPECT_EQ(scene.shader.m_sss_probe_count, 0u);
    unsigned long long expected = 0;
    for (int plane_count : {0, 1, 2})
        for (float u0 : {0.1f, 0.4f, 0.9f}) {
            scene.gas.planes.clear();
            for (int k = 0; k < plane_count; ++k) scene.gas.planes.push_back({-0.02 * k, &scene.material});
            const PbrScatter r = scatter(l, scene, u0, 0.3f, 0.4f, 0.5f, 0.6f);
            ++expected;
            EXPECT_EQ(scene.shader.m_sss_probe_count, expected);
            EXPECT_EQ(scene.shader.m_fragment, fragment);
            EXPECT_EQ(scene.shader.get_recursion_depth(), depth);
            EXPECT_EQ(fragment->get_intersection(), &scene.entry);
            EXPECT_EQ(scene.shader.get_raytrace_pool().get_raytrace_ctx_count(), 1u);
            ASSERT_NE(scene.gas.last_data, nullptr);
            EXPECT_TRUE(scene.gas.filtered);
            EXPECT_FALSE(scene.gas.last_data->get_ctx().has_intersection_filters());
            if (plane_count > 0 && u0 > 0.5f) {
                EXPECT_GT(r.m_pdf, 0.0f);
            }
        }
    // The probe reused the one context: the next one taken is that one.
    CtxRaytrace* next = scene.shader.new_raytrace_ctx(1u);
    EXPECT_EQ(static_cast<GeometryRaytraceData*>(next), scene.gas.last_data);
    scene.shader.free_raytrace_ctx(next);
    // Without an acceleration handle nothing is traced.
    scene.shader.set_gas_ctx(RUzuzRay::TYPE_SSS, nullptr, nullptr);
    EXPECT_EQ(scatter(l, scene, 0.9f, 0.3f, 0.4f, 0.5f, 0.6f).m_pdf, 0.0f);
    // The ray left along the normal axis at the fragment ray's time.
    EXPECT_EQ(scene.gas.last_data->m_world_rays[0].get_time(), 0.25);
    EXPECT_EQ(scene.gas.last_data->m_world_rays[0].get_type(), RUzuzRay::TYPE_SSS);
}

// The pool hands the probe the context of an earlier query as it was left:
// the probe ray gets motion samples of its own, at the entry ray's instant.
TEST(SssProbe, TheProbeRayCarriesMotionSamplesOfItsOwnNotTheLastQuerys)
{
    Scene scene;
    scene.gas.planes.push_back({0.0, &scene.material});
    const PbrSssScatter l = lobe(&k_gauss, Col(0.1f, 0.1f, 0.1f));
    struct Case {
        const char* what;
        unsigned int sample_count;
        double time;
    };
    const Case cases[] = {{"no motion blur", 1, 0.0}, {"three samples, early", 3, -0.2}, {"three samples, late", 3, 0.3}};
    // No render registered these shutters: the context says so, and keeps them.
    CoreLogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene.shader.m_motion_blur.init(c.sample_count, CtxMotionBlur::DIRECTION_CENTERED, 1.0, 0.0, 1.0);
        scene.camera.set_time(c.time);
        // What a fresh query of a ray at that instant is given.
        CtxRaytrace* fresh = scene.shader.new_raytrace_ctx(1u);
        fresh->m_world_rays[0] = scene.camera;
        *fresh->get_ctx().m_motion_samples = GeometryMotionBlurSample();
        scene.shader.m_motion_blur.init_raytrace_ctx(fresh->get_ctx());
        const GeometryMotionBlurSample expected = fresh->get_ray_motion_blur(0);
        // The last query leaves samples no probe ray has.
        fresh->get_ray_motion_blur(0) = GeometryMotionBlurSample{7u, 9u, 0.875, 123.0};
        scene.shader.free_raytrace_ctx(fresh);

        const unsigned int before = scene.gas.queries;
        scatter(l, scene, 0.9f, 0.3f, 0.4f, 0.5f, 0.6f);
        ASSERT_EQ(scene.gas.queries, before + 1);
        const GeometryMotionBlurSample& seen = scene.gas.seen_motion;
        EXPECT_EQ(seen.m_span_index, expected.m_span_index);
        EXPECT_EQ(seen.m_sample_index, expected.m_sample_index);
        EXPECT_EQ(seen.m_fraction, expected.m_fraction);
        EXPECT_EQ(seen.m_time, expected.m_time);
        EXPECT_NE(seen.m_time, 123.0);
    }
    scene.shader.m_motion_blur.disable();
}

namespace {

void tilt_normal(void*, const CtxEval&, CtxShader&, RUzuzVec3<double>& normal) { normal = Vec(0.6, 0.0, 0.8); }

}  // namespace

// The diffuse exit: cosine sampling about the exit normal, the value
// normalised by the probe's densities; the callback's normal when given.
TEST(SssExit, SampleEvaluateAndNormalisation)
{
    Scene scene;
    scene.gas.planes = {{0.0, &scene.material}};
    const PbrSssScatter plain = lobe(&k_gauss, Col(0.1f, 0.2f, 0.3f));
    const PbrSssScatter tilted = lobe(&k_gauss, Col(0.1f, 0.2f, 0.3f), Col(0.8f, 0.5f, 0.2f), k_z, &tilt_normal);
    PbrScatter r = scatter(tilted, scene, 0.9f, 0.5f, 0.3f, 0.2f, 0.5f);
    ASSERT_GT(r.m_pdf, 0.0f);
    EXPECT_NEAR((r.m_normal - Vec(0.6, 0.0, 0.8)).length(), 0.0, 1e-15);
    EXPECT_NEAR(r.m_geometric_normal.z, 1.0, 1e-15);
    r = scatter(plain, scene, 0.9f, 0.5f, 0.3f, 0.2f, 0.5f);
    ASSERT_GT(r.m_pdf, 0.0f);

    // value = colour pdf scatter_value / (axis density . record pdf).
    const Vec wi = Vec(0.3, 0.1, 0.9).normalized();
    PbrSample s;
    s.m_ray.set_direction(wi);
    PbrEval e;
    plain.raw_evaluate(k_z, s, &r, e);
    const float pdf = static_cast<float>(wi.dot(r.m_normal) * 0.31830987);
    EXPECT_FLOAT_EQ(e.m_pdf, pdf);
    const Col sv = plain.scatter_value(r.m_position, r.m_normal);
    EXPECT_NEAR(e.m_value.y, 0.5f * pdf * sv.y / (0.5f * r.m_pdf), 1e-5 * e.m_value.y);

    // Sampling matches evaluation over the exit hemisphere.
    lobe_test::Random rng(8);
    int drawn = 0;
    for (int i = 0; i < 2000; ++i) {
        float u[2] = {rng.uniform(), rng.uniform()};
        PbrSample q;
        plain.raw_sample(k_z, CoreBasicArray<float>(u, 2), &r, q);
        if (!(q.m_pdf > 0.0f)) continue;
        ++drawn;
        PbrEval qe;
        plain.raw_evaluate(k_z, q, &r, qe);
        EXPECT_NEAR(qe.m_pdf, q.m_pdf, 1e-6);
        EXPECT_NEAR(qe.m_value.x, q.m_value.x, 1e-5 * q.m_value.x);
        EXPECT_GE(q.m_ray.get_direction().dot(r.m_normal), 0.0);
    }
    EXPECT_GT(drawn, 1990);
    // No record, a direction below the exit, a facing view below the surface.
    EXPECT_EQ(lobe_test::evaluate(plain, k_z, wi).pdf, -1.0f);
    plain.raw_evaluate(k_z, PbrSample(), &r, e);
    s.m_ray.set_direction(-wi);
    plain.raw_evaluate(k_z, s, &r, e);
    EXPECT_EQ(e.m_pdf, -1.0f);
    PbrSssScatter facing;
    facing.configure(&k_gauss, Col(0.1f, 0.2f, 0.3f), k_o, k_z, k_o, k_z, k_x, Col(1, 1, 1), true, nullptr, nullptr);
    s.m_ray.set_direction(wi);
    facing.raw_evaluate(-k_z, s, &r, e);
    EXPECT_EQ(e.m_pdf, -1.0f);
    // A record whose pdf is 0 (a missed probe) gives nothing finite to divide.
    PbrScatter missed = r;
    missed.m_pdf = 0.0f;
    plain.raw_evaluate(k_z, s, &missed, e);
    EXPECT_EQ(e.m_pdf, -1.0f);
    lobe_test::check_degenerate_inputs(plain, k_z, k_z, 2000, 44, "sss without record");
}
