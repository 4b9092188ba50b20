// qd_samplers benchmarks: each case runs our sampler and a peer on the same
// work; the ratios are our time over the peer's.
//
//   sobol/<d>          SobolSamplerNd::sampleu, points in Gray-code order,
//                      against boost::random::sobol_engine (d dimensions)
//   halton/<d>         HaltonSamplerNd::sample against boost::random::faure
//                      (another scrambled Halton-type sequence: a
//                      throughput peer) and against a digit loop that
//                      computes the plain radical inverse of each base
//   importance         ImportanceSampler2d::get_sample against two
//                      std::upper_bound searches over the same cumulative
//                      tables (2048 x 1024)

#include <benchmark/benchmark.h>

#include <boost/random/faure.hpp>
#include <boost/random/sobol.hpp>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_samplers/halton_sampler_nd.h"
#include "qd_samplers/importance_sampler_2d.h"
#include "qd_samplers/sampling.h"
#include "qd_samplers/sobol_sampler_nd.h"

namespace {

// Each benchmark draws a fixed amount of work per iteration and adds the results into a sum given
// to DoNotOptimize, so the compiler cannot drop the sampling. Items are counted as coordinates for
// the sequences and as lookups for importance sampling, and the ratios compare time per item. The
// importance pair shares one lazily built input, so both sides answer the same queries over the
// same weights. main brackets the run with Sampling::init and Sampling::destroy. This constant is
// 16384 points per iteration.
constexpr unsigned int kPoints = 1u << 14;

// ---------------------------------------------------------------- Sobol

void ours_sobol(benchmark::State& state)
{
    const unsigned int dimensions = static_cast<unsigned int>(state.range(0));
    for (auto _ : state) {
        // Unsigned, so overflow simply wraps; the value itself has no meaning.
        uint32_t sum = 0;
        for (uint64_t k = 0; k < kPoints; ++k) {
            // The Gray code of k + 1, so neighbouring points differ in one bit of the index. k =
            // 0, 1, 2, 3 gives 1, 3, 2, 6, and index 0 is left out.
            const uint64_t g = (k + 1) ^ ((k + 1) >> 1);
            for (unsigned int d = 0; d < dimensions; ++d) sum += SobolSamplerNd::sampleu(g, d, 0);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints * dimensions);
}

void boost_sobol(benchmark::State& state)
{
    const unsigned int dimensions = static_cast<unsigned int>(state.range(0));
    for (auto _ : state) {
        // The engine carries state, so a new one per iteration restarts the sequence. It returns
        // one coordinate per call, so a point takes as many calls in a row as there are
        // dimensions.
        boost::random::sobol_engine<uint32_t, 32> engine(dimensions);
        uint32_t sum = 0;
        for (uint64_t k = 0; k < kPoints; ++k)
            for (unsigned int d = 0; d < dimensions; ++d) sum += engine();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints * dimensions);
}

// ---------------------------------------------------------------- Halton

const std::vector<uint32_t>& primes()
{
    static const std::vector<uint32_t> list = [] {
        std::vector<uint32_t> p;
        // Trial division by the primes found so far: 9 leaves 1 by 2 but 0 by 3, so it is dropped.
        // 256 primes cover the largest dimension count registered for loop_halton.
        for (uint32_t n = 2; p.size() < 256; ++n) {
            bool prime = true;
            for (uint32_t q : p)
                if (n % q == 0) {
                    prime = false;
                    break;
                }
            if (prime) p.push_back(n);
        }
        return p;
    }();
    return list;
}

void ours_halton(benchmark::State& state)
{
    const unsigned int dimensions = static_cast<unsigned int>(state.range(0));
    const HaltonSamplerNd& halton = HaltonSamplerNd::get_instance();
    for (auto _ : state) {
        float sum = 0.0f;
        // Starts at index 1000000 so that the indices have many digits in the small bases: 20 in
        // base 2, for instance, but only 2 in base 1619, the 256th prime.
        for (uint32_t i = 0; i < kPoints; ++i)
            for (unsigned int d = 0; d < dimensions; ++d) sum += halton.sample(d, 1000000 + i);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints * dimensions);
}

void boost_faure(benchmark::State& state)
{
    const unsigned int dimensions = static_cast<unsigned int>(state.range(0));
    for (auto _ : state) {
        boost::random::faure engine(dimensions);
        // Seeded with the same number that the other two Halton benchmarks use as their first
        // index. Construction and seeding are inside the timed loop.
        engine.seed(1000000);
        double sum = 0.0;
        for (uint32_t i = 0; i < kPoints; ++i)
            for (unsigned int d = 0; d < dimensions; ++d) sum += engine();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints * dimensions);
}

// The textbook radical inverse: one division by the (variable) base per digit.
void loop_halton(benchmark::State& state)
{
    const unsigned int dimensions = static_cast<unsigned int>(state.range(0));
    // Fetched before the timed loop, so building the list is not measured.
    const std::vector<uint32_t>& p = primes();
    for (auto _ : state) {
        float sum = 0.0f;
        for (uint32_t i = 0; i < kPoints; ++i)
            for (unsigned int d = 0; d < dimensions; ++d) {
                const uint32_t base = p[d];
                const double inv_base = 1.0 / base;
                double value = 0.0, weight = inv_base;
                // Mirrors the digits of the index behind the point, lowest digit first. Index 5 in
                // base 3 has the digits 2, then 1, which gives 2/3 + 1/9 = 0.778. An index of 0
                // would skip the loop and give 0.
                for (uint32_t a = 1000000 + i; a > 0; a /= base) {
                    value += (a % base) * weight;
                    weight *= inv_base;
                }
                sum += static_cast<float>(value);
            }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints * dimensions);
}

// ---------------------------------------------------------------- importance

constexpr unsigned int kWidth = 2048, kHeight = 1024, kLookups = 1u << 16;

struct ImportanceInput {
    ImportanceSampler2d sampler;
    std::vector<std::vector<float>> rows;
    std::vector<float> marginal;
    std::vector<RUzuzVec2<double>> uv;

    ImportanceInput()
    {
        // The fixed seed makes the input the same in each run. Weights are drawn before the lookup
        // points, so changing the table size changes the points as well.
        std::mt19937 random(21);
        std::uniform_real_distribution<float> w(0.0f, 1.0f);
        std::vector<float> weights(size_t(kWidth) * kHeight);
        for (float& v : weights) v = w(random) * w(random) * w(random);  // uneven, like an image of light
        sampler.init(weights.data(), kWidth, kHeight);
        // The same cumulative tables, summed the same way.
        rows.assign(kHeight, std::vector<float>(kWidth));
        marginal.resize(kHeight);
        float total = 0.0f;
        // The tables hold plain running sums, not scaled to 1: weights 1, 3, 4 become 1, 4, 8. The
        // search therefore scales its argument by the last entry. marginal accumulates the row
        // totals in the same way.
        for (unsigned int r = 0; r < kHeight; ++r) {
            float sum = 0.0f;
            for (unsigned int c = 0; c < kWidth; ++c) rows[r][c] = sum += weights[size_t(r) * kWidth + c];
            marginal[r] = total += sum;
        }
        std::uniform_real_distribution<double> u(0.0, 1.0);
        uv.resize(kLookups);
        for (RUzuzVec2<double>& p : uv) p = RUzuzVec2<double>(u(random), u(random));
    }
};

const ImportanceInput& importance_input()
{
    // Built on the first call, which each importance benchmark makes before its timed loop.
    static const ImportanceInput input;
    return input;
}

void ours_importance(benchmark::State& state)
{
    const ImportanceInput& in = importance_input();
    for (auto _ : state) {
        double sum = 0.0;
        for (const RUzuzVec2<double>& p : in.uv) {
            const RUzuzVec2<double> s = in.sampler.get_sample(p);
            sum += s.x + s.y;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}

// Position of t in one cumulative table: the first cell whose sum exceeds
// t x total, and the fraction inside it.
inline float upper_bound_search(const std::vector<float>& cdf, const float& t, unsigned int& cell)
{
    // Needs a non-empty, non-decreasing table. For sums 1, 4, 8 and t = 0.25, a is 2, the cell is
    // 1 and the fraction is (2 - 1) / 3, so the result is 1.333 / 3 = 0.444.
    const float a = t * cdf.back();
    // Leaving out the last entry makes its cell the fallback. If the cast to float rounds t up to
    // 1, a equals the total and the cell index still stays in range.
    const auto it = std::upper_bound(cdf.begin(), cdf.end() - 1, a);
    cell = static_cast<unsigned int>(it - cdf.begin());
    const float low = cell ? cdf[cell - 1] : 0.0f;
    const float width = cdf[cell] - low;
    // A cell found by the search has a positive width, because its sum exceeds a and the one
    // before does not. Only the fallback cell can be empty, and the test avoids dividing by zero
    // there.
    const float fraction = width > 0.0f ? (a - low) / width : 0.0f;
    return (static_cast<float>(cell) + fraction) / static_cast<float>(cdf.size());
}

void std_upper_bound_importance(benchmark::State& state)
{
    const ImportanceInput& in = importance_input();
    for (auto _ : state) {
        double sum = 0.0;
        for (const RUzuzVec2<double>& p : in.uv) {
            unsigned int row = 0, column = 0;
            // The row has to be found first, because it selects the table in which the column is
            // searched.
            const float y = upper_bound_search(in.marginal, static_cast<float>(p.y), row);
            const float x = upper_bound_search(in.rows[row], static_cast<float>(p.x), column);
            sum += double(x) + double(y);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}

BENCHMARK(ours_sobol)->Arg(2)->Arg(16)->Arg(256);
BENCHMARK(boost_sobol)->Arg(2)->Arg(16)->Arg(256);
// loop_halton indexes the prime list by dimension, so its arguments must not exceed 256.
BENCHMARK(ours_halton)->Arg(4)->Arg(32)->Arg(256);
BENCHMARK(boost_faure)->Arg(4)->Arg(32)->Arg(256);
BENCHMARK(loop_halton)->Arg(4)->Arg(32)->Arg(256);
BENCHMARK(ours_importance);
BENCHMARK(std_upper_bound_importance);

}  // namespace

int main(int argc, char** argv)
{
    Sampling::init();
    bench_report::RatioReporter reporter("qd_samplers");
    // These names must match the registered function name plus its argument, or the pair finds no
    // times.
    reporter.add_pair("sobol/2", "ours_sobol/2", "boost_sobol/2", bench_report::Measure::PER_ITEM);
    reporter.add_pair("sobol/16", "ours_sobol/16", "boost_sobol/16", bench_report::Measure::PER_ITEM);
    reporter.add_pair("sobol/256", "ours_sobol/256", "boost_sobol/256", bench_report::Measure::PER_ITEM);
    // Each dimension count yields two ratios, with the same ours_halton time set against both
    // peers.
    for (const char* d : {"4", "32", "256"}) {
        reporter.add_pair(std::string("halton/") + d + "/faure", std::string("ours_halton/") + d,
                          std::string("boost_faure/") + d, bench_report::Measure::PER_ITEM);
        reporter.add_pair(std::string("halton/") + d + "/digit_loop", std::string("ours_halton/") + d,
                          std::string("loop_halton/") + d, bench_report::Measure::PER_ITEM);
    }
    reporter.add_pair("importance/2048x1024", "ours_importance", "std_upper_bound_importance",
                      bench_report::Measure::PER_ITEM);
    // The result is kept so that Sampling::destroy runs after the last benchmark and before main
    // returns.
    const int result = reporter.run(argc, argv);
    Sampling::destroy();
    return result;
}
