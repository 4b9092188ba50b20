// ns per raw_sample + raw_evaluate of each lobe instance over 10^7 calls on
// one thread; inverse_erf against Boost's erf_inv and Beckmann G1 through
// std::erf against Boost's erf; the subsurface probe's scatter over a test
// plane against the same number of nearest-hit queries of its rays alone
// (the overhead of choosing and recording). The ratios are our time over
// the peer's.

#include <benchmark/benchmark.h>

#include <boost/math/special_functions/erf.hpp>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_lobes/pbr_diffuse.h"
#include "qd_lobes/pbr_hair.h"
#include "qd_lobes/pbr_microfacet.h"
#include "qd_lobes/pbr_specular.h"
#include "qd_lobes/pbr_sss.h"
#include "qd_lobes/pbr_volume.h"
#include "qd_lobes/pbr_ward.h"
#include "qd_lobes/tests/probe_scene.h"

namespace {

// A fixed local frame with the normal along z, so the z of a unit view vector is its cosine to the
// normal. k_p also fills the position-like arguments whose value makes no difference to the bench.
const RUzuzVec3<double> k_n(0.0, 0.0, 1.0);
const RUzuzVec3<double> k_t(1.0, 0.0, 0.0);
const RUzuzVec3<double> k_p(0.0, 0.0, 0.0);
const RUzuzVec3<float> k_color(0.8f, 0.6f, 0.4f);
const RUzuzVec3<float> k_none(0.0f, 0.0f, 0.0f);

// Must be a power of two: the loops wrap their index with & (k_table - 1), which takes 4096 back
// to 0.
constexpr int k_table = 4096;

// Fixed tables of sample numbers and views, so both sides of a pair read
// the same input.
struct Inputs {
    // Two numbers per call: call k reads elements 2k and 2k + 1.
    std::vector<float> u;
    std::vector<RUzuzVec3<double>> views;
    std::vector<float> x;  // in (-1, 1)
    Inputs() : u(2 * k_table), views(k_table), x(k_table)
    {
        // A fixed seed makes the tables the same on each run, so timings of different runs are of
        // the same work.
        uint64_t s = 0x12345678u;
        auto next = [&]() {
            s = s * 6364136223846793005ull + 1442695040888963407ull;
            // The shift keeps the top 24 bits, the better mixed ones in a generator of this kind.
            // 24 bits fit a float exactly, so the result lies in [0, 1) and cannot round up to 1.
            return static_cast<float>(s >> 40) * 0x1p-24f;
        };
        for (float& v : u) v = next();
        for (auto& v : views) {
            // z starts at 0.05, which keeps views off the horizon and makes division by z possible
            // later. It stays below 1, so the root below has a positive argument.
            const double z = 0.05 + 0.95 * next(), a = 6.283185307179586 * next();
            const double r = std::sqrt(1.0 - z * z);
            v = RUzuzVec3<double>(r * std::cos(a), r * std::sin(a), z);
        }
        // The added half step keeps both ends out: a draw of 0 gives -1 + 2^-24 and the largest
        // draw gives 1 - 2^-24. At -1 and 1 the inverse error function is infinite.
        for (float& v : x) v = 2.0f * next() - 1.0f + 0x1p-24f;
    }
};

const Inputs& inputs()
{
    static const Inputs in;
    return in;
}

// Lobes from make() are handed a pointer to one of these, so they are globals that outlive each
// lobe.
const PbrBeckmann g_beckmann(0.3);
const PbrGgx g_ggx(0.3);

// Turns a kind name into a configured lobe. Each lambda covers one configure signature and takes a
// pointer to the concrete class, because configure is called on that class before the pointer is
// converted to the base.
std::unique_ptr<PbrBxdf> make(const std::string& k)
{
    // Names without "ggx" get Beckmann, including those of lobes that use no distribution. The
    // cast gives both branches of the conditional one type.
    const PbrMicrofacetDistribution* d = k.find("ggx") != std::string::npos ? static_cast<const PbrMicrofacetDistribution*>(&g_ggx)
                                                                           : &g_beckmann;
    auto reflect = [&](auto l) {
        l->configure(k_p, k_n, k_p, k_n, k_t, k_color, false, false, d, k_p, k_p, nullptr, k_none);
        return std::unique_ptr<PbrBxdf>(std::move(l));
    };
    auto refract = [&](auto l) {
        l->configure(k_p, k_n, k_p, k_n, k_t, k_color, false, 1.5, d, nullptr, k_p, k_p, k_none, k_none, 0.0f);
        return std::unique_ptr<PbrBxdf>(std::move(l));
    };
    auto diffuse = [&](auto l) {
        l->configure(k_p, k_n, nullptr, k_p, k_n, k_t, k_color, false);
        return std::unique_ptr<PbrBxdf>(std::move(l));
    };
    auto on = [&](auto l) {
        l->configure(k_p, k_n, nullptr, k_p, k_n, k_t, k_color, false, 0.6f);
        return std::unique_ptr<PbrBxdf>(std::move(l));
    };
    auto mirror = [&](auto l) {
        l->configure(k_p, k_n, k_p, k_n, k_t, k_color, false, k_p, k_p, nullptr, k_none);
        return std::unique_ptr<PbrBxdf>(std::move(l));
    };
    auto specular = [&](auto l) {
        l->configure(k_p, k_n, k_p, k_n, k_t, k_color, false, 1.5, nullptr, k_p, k_p, k_none, k_none, 0.0f);
        return std::unique_ptr<PbrBxdf>(std::move(l));
    };
    if (k == "mirror0") return mirror(std::make_unique<PbrReflectTpl<0>>());
    if (k == "mirror1") return mirror(std::make_unique<PbrReflectTpl<1>>());
    if (k == "specular_refract0") return specular(std::make_unique<PbrRefractTpl<0>>());
    if (k == "specular_refract1") return specular(std::make_unique<PbrRefractTpl<1>>());
    if (k == "ward") {
        auto l = std::make_unique<PbrWard>();
        l->configure(k_p, k_n, k_p, k_n, k_t, k_color, false, false, 0.3f, k_p, k_p, nullptr, k_none);
        return l;
    }
    if (k == "ward_anisotropic") {
        auto l = std::make_unique<PbrAnisotropicWard>();
        l->configure(k_p, k_n, k_p, k_n, k_t, k_color, false, false, 0.2f, 0.5f, k_p, k_p, nullptr, k_none);
        return l;
    }
    if (k == "lambert1") return diffuse(std::make_unique<PbrLambert<1>>());
    if (k == "lambert0") return diffuse(std::make_unique<PbrLambert<0>>());
    if (k == "oren_nayar0") return on(std::make_unique<PbrOrenNayar<0, 1>>());
    if (k == "oren_nayar1") return on(std::make_unique<PbrOrenNayar<1, 1>>());
    if (k == "oren_nayar2") return on(std::make_unique<PbrOrenNayar<2, 1>>());
    // From here only the start of the name is compared, since the rest, such as "_ggx", has
    // already chosen the distribution.
    if (k.rfind("reflect11", 0) == 0) return reflect(std::make_unique<PbrMicrofacetReflectTpl<1, 1>>());
    if (k.rfind("reflect00", 0) == 0) return reflect(std::make_unique<PbrMicrofacetReflectTpl<0, 0>>());
    if (k.rfind("refract1", 0) == 0) return refract(std::make_unique<PbrMicrofacetRefractTpl<1>>());
    // Whatever matched nothing above ends here, not only "refract0" names. A new kind needs its
    // own test before this line, or its timing would be that of this lobe.
    return refract(std::make_unique<PbrMicrofacetRefractTpl<0>>());
}

void lobe_sample_evaluate(benchmark::State& state, const std::string& kind)
{
    const auto lobe = make(kind);
    const Inputs& in = inputs();
    PbrSample s;
    PbrEval e;
    unsigned int i = 0;
    float sum = 0.0f;
    for (auto _ : state) {
        // Walks the table in order and starts over after 4096 calls; 10^7 calls make about 2441
        // passes.
        const unsigned int k = i++ & (k_table - 1);
        // The array type wants a non-const pointer while the shared tables are const, hence the
        // cast.
        const CoreBasicArray<float> u(const_cast<float*>(&in.u[2 * k]), 2);
        lobe->raw_sample(in.views[k], u, nullptr, s);
        // Evaluation reads the sample just written by raw_sample, so the two calls must stay in
        // this order and on the same s.
        lobe->raw_evaluate(in.views[k], s, nullptr, e);
        // Adding both densities to a sum that is used after the loop keeps the compiler from
        // dropping either call.
        sum += s.m_pdf + e.m_pdf;
    }
    benchmark::DoNotOptimize(sum);
}

// The hair lobes share one data, configured for a fixed view.
struct Hair {
    // Declared first so that it is destroyed after the lobes that were given its address. Copying
    // a Hair would leave the copy's lobes pointing at the original's data.
    PbrHairData data;
    PbrHairR r;
    PbrHairTT tt;
    PbrHairGlints glints;
    Hair()
    {
        // The shared data is set up before the lobes that receive it. The view direction given
        // here is repeated in hair_sample_evaluate, and the two must be the same.
        data.configure(k_n, k_t, RUzuzVec3<double>(0.3, 0.5, 0.8).normalized(), nullptr);
        r.configure(k_p, k_n, k_p, k_n, k_t, k_color, false, -0.05f, 0.3f, 2, &data);
        tt.configure(k_p, k_n, k_p, k_n, k_t, k_color, false, 0.03f, 0.3f, 0.5f, &data);
        glints.configure(k_p, k_n, k_p, k_n, k_t, k_color, false, -0.05f, 0.3f, 0.4f, -100.0f, &data);
    }
};

void hair_sample_evaluate(benchmark::State& state, const std::string& kind)
{
    Hair hair;
    // The three lobes are unrelated classes to the conditional operator, so each is cast to the
    // common base.
    const PbrBxdf& lobe = kind == "hair_r" ? static_cast<const PbrBxdf&>(hair.r)
                          : kind == "hair_tt" ? static_cast<const PbrBxdf&>(hair.tt)
                                              : static_cast<const PbrBxdf&>(hair.glints);
    const Inputs& in = inputs();
    // The view the hair data was configured for; the table of views is left alone here and only
    // the sample numbers vary.
    const RUzuzVec3<double> wo = RUzuzVec3<double>(0.3, 0.5, 0.8).normalized();
    PbrSample s;
    PbrEval e;
    unsigned int i = 0;
    float sum = 0.0f;
    for (auto _ : state) {
        const unsigned int k = i++ & (k_table - 1);
        const CoreBasicArray<float> u(const_cast<float*>(&in.u[2 * k]), 2);
        lobe.raw_sample(wo, u, nullptr, s);
        lobe.raw_evaluate(wo, s, nullptr, e);
        sum += s.m_pdf + e.m_pdf;
    }
    benchmark::DoNotOptimize(sum);
}

// The lobes that scatter: the phase and the diffuse exit of one record.
void scatter_lobe_sample_evaluate(benchmark::State& state, const std::string& kind)
{
    probe_test::Scene scene;
    scene.gas.planes.push_back({0.0, &scene.material});
    PbrVolume::Medium medium;
    medium.m_scattering[0] = medium.m_scattering[1] = medium.m_scattering[2] = 1.0f;
    // medium and segments are declared before the volume that is given their addresses, so they
    // outlive it.
    PbrVolume::Sample segments[2];
    segments[0].m_medium = segments[1].m_medium = &medium;
    segments[0].m_scattering = segments[0].m_transmittance = 1.0f;
    segments[0].m_extinction = 2.0f;
    segments[1].m_start = 1.0f;
    // The integral of exp(-2t) for t from 0 to 1, about 0.432: the first segment has extinction 2
    // and ends where this one starts, at 1.
    segments[1].m_weight = static_cast<float>((1.0 - std::exp(-2.0)) / 2.0);
    RUzuzRay ray;
    ray.set_direction(RUzuzVec3<double>(0.0, 0.0, -1.0));
    // The ray is attached to the fragment before scatter() is called, and it has to live as long
    // as the shader is used.
    scene.shader.m_fragment->set_ray(&ray);
    PbrVolume volume;
    volume.configure(nullptr, nullptr, CoreBasicArray<PbrVolume::Sample>(segments, 2), 0.0, 1.0, k_color, k_n, 0.4f,
                     1.0f, true, nullptr);
    const PbrKernelGaussian kernel;
    PbrSssScatter sss;
    sss.configure(&kernel, RUzuzVec3<float>(0.1f, 0.1f, 0.1f), k_p, k_n, k_p, k_n, k_t, k_color, false, nullptr,
                  nullptr);
    PbrScatter record;
    float u[5] = {0.9f, 0.5f, 0.3f, 0.2f, 0.5f};
    const PbrBxdf& lobe = kind == "volume" ? static_cast<const PbrBxdf&>(volume) : static_cast<const PbrBxdf&>(sss);
    // Scattering happens once, outside the loop, with fixed numbers. The loop then samples and
    // evaluates from that one record, so the time covers neither tracing nor the choice of a
    // scattering point.
    lobe.scatter(scene.ctx, scene.shader, CoreBasicArray<float>(u, 5), record);
    const Inputs& in = inputs();
    PbrSample s;
    PbrEval e;
    unsigned int i = 0;
    float sum = 0.0f;
    for (auto _ : state) {
        const unsigned int k = i++ & (k_table - 1);
        const CoreBasicArray<float> uu(const_cast<float*>(&in.u[2 * k]), 2);
        // These lobes are passed the record, where the other loops pass null.
        lobe.raw_sample(in.views[k], uu, &record, s);
        lobe.raw_evaluate(in.views[k], s, &record, e);
        sum += s.m_pdf + e.m_pdf;
    }
    benchmark::DoNotOptimize(sum);
}

// The probe over one plane: scatter (choosing an axis, a channel and a
// radius, tracing, weighting the hits and recording the exit) against the
// nearest-hit queries of the same rays alone.
struct Probe {
    probe_test::Scene scene;
    PbrKernelGaussian kernel;
    PbrSssScatter lobe;
    // Five numbers per scatter call, so draw k starts at element 5k.
    std::vector<float> u;
    // rays[k] and tfar[k] describe the query made by draw k; together they let raytrace_sss_probe
    // repeat the tracing without the lobe.
    std::vector<RUzuzRay> rays;
    std::vector<double> tfar;
    Probe() : u(5 * k_table)
    {
        scene.gas.planes.push_back({0.0, &scene.material});
        lobe.configure(&kernel, RUzuzVec3<float>(0.05f, 0.1f, 0.2f), k_p, k_n, k_p, k_n, k_t, k_color, false,
                       nullptr, nullptr);
        uint64_t s = 0x9e3779b9u;
        for (float& v : u) {
            // The same generator as in Inputs with another seed. Since the seed is fixed, the
            // Probe of each benchmark holds the same draws and the same rays.
            s = s * 6364136223846793005ull + 1442695040888963407ull;
            v = static_cast<float>(s >> 40) * 0x1p-24f;
        }
        // The rays each draw traces, as the test handle saw them.
        for (int k = 0; k < k_table; ++k) {
            PbrScatter record;
            lobe.scatter(scene.ctx, scene.shader, CoreBasicArray<float>(&u[5 * k], 5), record);
            // Only the first ray of the query is kept. If the handle has recorded nothing, a
            // default ray and a zero length are stored, so that both tables keep one entry per
            // draw.
            rays.push_back(scene.gas.last_data ? scene.gas.last_data->m_world_rays[0] : RUzuzRay());
            tfar.push_back(scene.gas.last_data ? scene.gas.last_data->m_tfar[0] : 0.0);
        }
    }
};

void ours_sss_probe(benchmark::State& state)
{
    // Building the probe already runs 4096 scatters; it is done before the loop and so is not
    // timed.
    Probe probe;
    PbrScatter record;
    unsigned int i = 0;
    float sum = 0.0f;
    for (auto _ : state) {
        const unsigned int k = i++ & (k_table - 1);
        probe.lobe.scatter(probe.scene.ctx, probe.scene.shader, CoreBasicArray<float>(&probe.u[5 * k], 5), record);
        sum += record.m_pdf;
    }
    benchmark::DoNotOptimize(sum);
}

void raytrace_sss_probe(benchmark::State& state)
{
    Probe probe;
    CtxShader& shader = probe.scene.shader;
    // One context for a single ray is allocated up front and used for all queries, which keeps
    // allocation out of the time. It goes back to the shader that made it after the loop.
    CtxRaytrace* ctx = shader.new_raytrace_ctx(1u);
    ctx->m_world_frustum = nullptr;
    unsigned int i = 0;
    unsigned int sum = 0;
    for (auto _ : state) {
        const unsigned int k = i++ & (k_table - 1);
        // Ray, start and end are written before each query, because the draw changes every
        // iteration and the context is reused.
        ctx->m_world_rays[0] = probe.rays[k];
        ctx->m_tnear[0] = 1e-8;
        ctx->m_tfar[0] = probe.tfar[k];
        probe.scene.gas.ray_hit_nearest(probe.scene.ctx, shader, *ctx, true);
        // The hit count of the only ray; summing it keeps the query's result in use.
        sum += ctx->get_map().get_path(0).m_count;
    }
    shader.free_raytrace_ctx(ctx);
    benchmark::DoNotOptimize(sum);
}

void ours_inverse_erf(benchmark::State& state)
{
    const Inputs& in = inputs();
    float sum = 0.0f;
    for (auto _ : state)
        for (const float& x : in.x) sum += inverse_erf(x);
    benchmark::DoNotOptimize(sum);
    // One iteration goes through all 4096 inputs, so the item count is what turns its time into a
    // time per call.
    state.SetItemsProcessed(state.iterations() * k_table);
}

// Boost's default policy computes a float in double and a double in long
// double; the peer is given the precision ours works in.
using NoPromotion = boost::math::policies::policy<boost::math::policies::promote_float<false>,
                                                  boost::math::policies::promote_double<false>>;

void boost_erf_inv(benchmark::State& state)
{
    const Inputs& in = inputs();
    float sum = 0.0f;
    for (auto _ : state)
        for (const float& x : in.x) sum += boost::math::erf_inv(x, NoPromotion());
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * k_table);
}

void ours_beckmann_g1(benchmark::State& state)
{
    const Inputs& in = inputs();
    // Equal to the shading normal, so the cosine between view and m is simply v.z, as
    // boost_beckmann_g1 assumes.
    const double m[3] = {0.0, 0.0, 1.0};
    double sum = 0.0;
    for (auto _ : state)
        for (const auto& v : in.views) {
            // smithG1 takes plain arrays, so copying the vector is part of our time.
            const double vv[3] = {v.x, v.y, v.z};
            sum += g_beckmann.smithG1(vv, m);
        }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * k_table);
}

// The same masking formula with Boost's erf in place of std::erf.
void boost_beckmann_g1(benchmark::State& state)
{
    const Inputs& in = inputs();
    // Taken from the same object that ours_beckmann_g1 uses, so both sides always have the same
    // roughness.
    const double alpha = g_beckmann.get_roughness();
    double sum = 0.0;
    for (auto _ : state)
        for (const auto& v : in.views) {
            // The squared sine from the cosine. Rounding could push it slightly below 0 for a view
            // along the normal, so it is clamped before the root; t is then the tangent.
            const double s2 = 1.0 - v.z * v.z;
            const double t = std::fabs(std::sqrt(s2 > 0.0 ? s2 : 0.0) / v.z);
            double g = 1.0;
            // Near the normal t goes to 0 and 1 / (alpha * t) would blow up, so the masking term
            // stays at its limit of 1.
            if (t >= 1e-8) {
                const double a = 1.0 / (alpha * t);
                // The last constant is the square root of pi. With alpha 0.3 and v.z 0.6, t is
                // 1.333 and a is 2.5, which gives a g just below 1; steeper tangents make a
                // smaller and g drops.
                g = 2.0 / (1.0 + boost::math::erf(a, NoPromotion()) + std::exp(-a * a) / (a * 1.7724538509052923));
                g = g < 0.0 ? 0.0 : (g > 1.0 ? 1.0 : g);
            }
            sum += g;
        }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * k_table);
}

}  // namespace

int main(int argc, char** argv)
{
    // The names are passed on to make(), which selects by them. The iteration count is fixed, so
    // each lobe does the same number of calls; these runs have no peer and so appear in no pair
    // below.
    for (const char* k : {"lambert1", "lambert0", "oren_nayar0", "oren_nayar1", "oren_nayar2", "reflect11_beckmann",
                          "reflect11_ggx", "reflect00_beckmann", "reflect00_ggx", "refract1_beckmann", "refract1_ggx",
                          "refract0_beckmann", "refract0_ggx", "mirror0", "mirror1", "specular_refract0",
                          "specular_refract1", "ward", "ward_anisotropic"})
        benchmark::RegisterBenchmark((std::string("lobe/") + k).c_str(), lobe_sample_evaluate, std::string(k))
            ->Iterations(10000000);
    for (const char* k : {"hair_r", "hair_tt", "hair_glints"})
        benchmark::RegisterBenchmark((std::string("lobe/") + k).c_str(), hair_sample_evaluate, std::string(k))
            ->Iterations(10000000);
    // scatter_lobe_sample_evaluate tests only for "volume"; any other name selects the subsurface
    // lobe.
    for (const char* k : {"volume", "sss_exit"})
        benchmark::RegisterBenchmark((std::string("lobe/") + k).c_str(), scatter_lobe_sample_evaluate, std::string(k))
            ->Iterations(10000000);
    // Both probe runs have the same fixed count, so they go through the same draws equally often.
    benchmark::RegisterBenchmark("ours_sss_probe", ours_sss_probe)->Iterations(10000000);
    benchmark::RegisterBenchmark("raytrace_sss_probe", raytrace_sss_probe)->Iterations(10000000);
    benchmark::RegisterBenchmark("ours_inverse_erf", ours_inverse_erf);
    benchmark::RegisterBenchmark("boost_erf_inv", boost_erf_inv);
    benchmark::RegisterBenchmark("ours_beckmann_g1", ours_beckmann_g1);
    benchmark::RegisterBenchmark("boost_beckmann_g1", boost_beckmann_g1);
    bench_report::RatioReporter reporter("lobes");
    // The erf runs cover a whole table per iteration and are compared per item. The probe runs do
    // one draw per iteration and set no item count, so they are compared per iteration.
    reporter.add_pair("erfinv", "ours_inverse_erf", "boost_erf_inv", bench_report::Measure::PER_ITEM);
    reporter.add_pair("beckmann_g1_erf", "ours_beckmann_g1", "boost_beckmann_g1", bench_report::Measure::PER_ITEM);
    reporter.add_pair("sss_probe", "ours_sss_probe", "raytrace_sss_probe", bench_report::Measure::PER_ITERATION);
    return reporter.run(argc, argv);
}
