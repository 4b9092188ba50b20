/*
 * Times CtxTransmittance::evaluate against a plain loop with std::exp over a million sorted
 * depths, then prints the largest relative difference between the two. Both sides share one lazily
 * built Input, which holds the compiled transmittance, the depths and an output buffer that each
 * benchmark overwrites. The peer walks the samples that compile produced, so only the evaluation
 * differs. The depths must stay in ascending order, because the peer's walk never steps back.
 */
#include "bench_report/bench_report.h"
#include "qd_evalctx/ctx_transmittance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

typedef CtxTransmittance::Color Color;

struct Input {
    Input()
    {
        // The fixed seed gives the same segments and depths on every run with the same standard
        // library.
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        double z = 0.0;
        for (int i = 0; i < 64; ++i) {
            const double length = 0.5 + unit(rng);
            tr.add_extinction(z, length,
                              Color(static_cast<float>(0.02 + 0.05 * unit(rng)), static_cast<float>(0.02 + 0.05 * unit(rng)),
                                    static_cast<float>(0.02 + 0.05 * unit(rng))));
            // One segment in eight also gets an opacity, at i = 0, 8, up to 56. The offset 0.25
            // lies inside the segment, as lengths are at least 0.5.
            if (i % 8 == 0) tr.add_opacity(z + 0.25, Color(0.05f, 0.05f, 0.05f));
            // Adding the whole length plus a gap of up to 0.3 keeps the segments from overlapping.
            z += length + 0.3 * unit(rng);
        }
        tr.compile(1e9, 0.0f);
        depths.resize(1000000);
        // Scaling by 1.05 puts some depths beyond the last segment.
        for (double& d : depths) d = z * 1.05 * unit(rng);
        std::sort(depths.begin(), depths.end());
        out.resize(depths.size());
    }
    CtxTransmittance tr;
    std::vector<double> depths;
    std::vector<Color> out;
};

Input& input()
{
    static Input in;
    return in;
}

// The peer: the same forward walk over the same samples, exponentials by std::exp.
void evaluate_std(const CtxTransmittance& tr, const std::vector<double>& depths, std::vector<Color>& out)
{
    const CoreVector<CtxTransmittance::Sample>& s = tr.get_samples();
    const unsigned int n = s.get_count();
    // Kept across depths, so the whole pass costs one walk over the samples rather than a search
    // per depth.
    unsigned int i = 0;
    for (size_t j = 0; j < depths.size(); ++j) {
        const double t = depths[j];
        if (t <= s[0].depth) {
            out[j] = Color(1.0f, 1.0f, 1.0f);
            continue;
        }
        if (t > s[n - 1].depth) {
            out[j] = s[n - 1].transmittance;
            continue;
        }
        while (i + 1 < n && t > s[i + 1].depth) ++i;
        // Never positive, since t lies beyond sample i, so the exponential attenuates. With sample
        // depth 2, t = 2.5, extinction 0.04 and transmittance 0.9, d is -0.5 and the result is
        // exp(-0.02) * 0.9, about 0.882. The subtraction is done in double before narrowing.
        const float d = static_cast<float>(s[i].depth - t);
        out[j] = Color(std::exp(d * s[i].extinction.x) * s[i].transmittance.x,
                       std::exp(d * s[i].extinction.y) * s[i].transmittance.y,
                       std::exp(d * s[i].extinction.z) * s[i].transmittance.z);
    }
}

void ours_transmittance(benchmark::State& state)
{
    Input& in = input();
    const CoreBasicArray<double> depths(in.depths.data(), static_cast<unsigned int>(in.depths.size()));
    for (auto _ : state) {
        in.tr.evaluate(depths, in.out.data());
        benchmark::DoNotOptimize(in.out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.depths.size()));
}

void std_exp_transmittance(benchmark::State& state)
{
    Input& in = input();
    for (auto _ : state) {
        evaluate_std(in.tr, in.depths, in.out);
        benchmark::DoNotOptimize(in.out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.depths.size()));
}

BENCHMARK(ours_transmittance);
BENCHMARK(std_exp_transmittance);

void print_error()
{
    Input& in = input();
    // Separate buffers, because the shared output would be overwritten by the second evaluation.
    std::vector<Color> ours(in.depths.size()), peer(in.depths.size());
    in.tr.evaluate(CoreBasicArray<double>(in.depths.data(), static_cast<unsigned int>(in.depths.size())), ours.data());
    evaluate_std(in.tr, in.depths, peer);
    double worst = 0.0;
    for (size_t j = 0; j < ours.size(); ++j) {
        const float o[3] = {ours[j].x, ours[j].y, ours[j].z};
        const float p[3] = {peer[j].x, peer[j].y, peer[j].z};
        // Channels where the peer is zero are left out to avoid dividing by zero. A peer of 0.5
        // against 0.50001 counts as 2e-5.
        for (int c = 0; c < 3; ++c)
            if (p[c] > 0.0f) worst = std::max(worst, std::fabs(static_cast<double>(o[c]) - p[c]) / p[c]);
    }
    std::printf("largest relative error transmittance/1e6_sorted %.3e\n", worst);
}

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("qd_evalctx");
    reporter.add_pair("transmittance/1e6_sorted", "ours_transmittance", "std_exp_transmittance",
                      bench_report::Measure::PER_ITEM);
    const int code = reporter.run(argc, argv);
    print_error();
    return code;
}
