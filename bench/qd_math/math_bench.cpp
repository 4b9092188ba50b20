// qd_math benchmarks: each case runs our code and Imath on the same input;
// the ratios are our time over Imath's.

#include "qd_math/ruzuz_half_float.h"
#include "qd_math/ruzuz_matrix.h"

#include <Imath/ImathMatrix.h>
#include <Imath/half.h>

#include <benchmark/benchmark.h>

#include "bench_report/bench_report.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// 16 << 20 is 16,777,216 values, so a float array takes 64 MiB and a half array 32 MiB. The three
// input builders share this count, and the benchmarks size their outputs from the inputs.
constexpr size_t kHalfCount = 16u << 20;  // 16M values
// The multiply cases pair neighbours, so 4096 matrices give 4095 products per pass.
constexpr size_t kMatrixCount = 4096;

// Floats over the half range and beyond: mostly ordinary magnitudes, some
// tiny (subnormal halves) and some too large (infinities).
const std::vector<float>& float_input()
{
    // Built on the first call and then shared, so both libraries read the very same values. The
    // benchmarks call this before their timing loops, which keeps the generation untimed.
    static const std::vector<float> values = [] {
        std::vector<float> v(kHalfCount);
        std::mt19937 rng(5);
        // A uniform exponent spreads the values evenly over the powers of two. 1.5 · 2^-20 is 24
        // steps of 2^-24, a subnormal half; 1.5 · 2^16.5 is about 139,000, above the largest
        // finite half, 65504, and becomes infinity.
        std::uniform_real_distribution<float> exponent(-26.0f, 17.0f), mantissa(1.0f, 2.0f);
        std::bernoulli_distribution negative(0.5);
        // The language leaves the order of these three draws open, so the values may differ
        // between compilers, but not between the two sides compared.
        for (float& f : v) f = (negative(rng) ? -1.0f : 1.0f) * mantissa(rng) * std::exp2(exponent(rng));
        return v;
    }();
    return values;
}

// Ordinary attribute values: magnitudes within the normal halves.
const std::vector<float>& normal_float_input()
{
    static const std::vector<float> values = [] {
        std::vector<float> v(kHalfCount);
        std::mt19937 rng(8);
        // 1000 is far below 65504, so no value here overflows a half.
        std::uniform_real_distribution<float> u(-1000.0f, 1000.0f);
        for (float& f : v) f = u(rng);
        return v;
    }();
    return values;
}

// Random half patterns.
const std::vector<uint16_t>& half_input()
{
    static const std::vector<uint16_t> values = [] {
        std::vector<uint16_t> v(kHalfCount);
        std::mt19937 rng(6);
        // The cast keeps the low 16 bits of each 32-bit draw, so zeros, subnormals, infinities and
        // NaNs occur as well. With 65,536 patterns, each comes up about 256 times on average.
        for (uint16_t& h : v) h = static_cast<uint16_t>(rng());
        return v;
    }();
    return values;
}

void qd_float_to_half(benchmark::State& state)
{
    // range(0) reads the Arg given at registration, so this function must be registered with one,
    // and its Imath counterpart with the same ones.
    const std::vector<float>& in = state.range(0) ? normal_float_input() : float_input();
    std::vector<uint16_t> out(in.size());
    for (auto _ : state) {
        for (size_t i = 0; i < in.size(); ++i) out[i] = RUzuzHalfFloatConverter::convert_float_to_half(in[i]);
        // Nothing reads the output, so these two calls make the stores count as observed; without
        // them the compiler could drop the conversion loop.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * in.size());
}

void imath_float_to_half(benchmark::State& state)
{
    const std::vector<float>& in = state.range(0) ? normal_float_input() : float_input();
    std::vector<uint16_t> out(in.size());
    for (auto _ : state) {
        // The constructor does the conversion and bits() returns the raw pattern, so both sides
        // store a uint16_t.
        for (size_t i = 0; i < in.size(); ++i) out[i] = Imath::half(in[i]).bits();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * in.size());
}

void qd_half_to_float(benchmark::State& state)
{
    const std::vector<uint16_t>& in = half_input();
    std::vector<float> out(in.size());
    for (auto _ : state) {
        for (size_t i = 0; i < in.size(); ++i) out[i] = RUzuzHalfFloatConverter::convert_half_to_float(in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * in.size());
}

void imath_half_to_float(benchmark::State& state)
{
    const std::vector<uint16_t>& in = half_input();
    std::vector<float> out(in.size());
    for (auto _ : state) {
        for (size_t i = 0; i < in.size(); ++i) {
            Imath::half h;
            // setBits() takes the pattern as it is. Constructing a half from the integer would
            // convert its numeric value instead: 0x3C00 would become 15360, not 1.0.
            h.setBits(in[i]);
            out[i] = static_cast<float>(h);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * in.size());
}

// The same random matrices in both layouts (Imath maps row vectors, so it
// holds the transpose).
struct Matrices {
    // Equal indices in the two vectors hold the same transform, since make_matrices() appends to
    // both in each step.
    std::vector<RUzuzMatrix4x4<double>> ours;
    std::vector<Imath::M44d> theirs;
};

Matrices make_matrices(bool affine)
{
    Matrices r;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    for (size_t n = 0; n < kMatrixCount; ++n) {
        RUzuzMatrix4x4<double> a;
        // All 16 values are drawn even for an affine matrix. With the fixed seed, the general and
        // affine sets therefore differ only in m[3].
        for (int i = 0; i < 16; ++i) a.data()[i] = u(rng);
        if (affine) {
            // The last row becomes 0 0 0 1. Transposed, it is the last column of the Imath matrix,
            // which Imath's inverse() checks before it takes its affine path.
            for (int j = 0; j < 4; ++j) a.m[3][j] = j == 3 ? 1.0 : 0.0;
        }
        r.ours.push_back(a);
        Imath::M44d b;
        // Swapping the indices transposes: the translation term a.m[0][3] lands in b[3][0].
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) b[i][j] = a.m[j][i];
        r.theirs.push_back(b);
    }
    return r;
}

const Matrices& matrices()
{
    static const Matrices m = make_matrices(false);
    return m;
}

const Matrices& affine_matrices()
{
    static const Matrices m = make_matrices(true);
    return m;
}

void qd_matrix_multiply(benchmark::State& state)
{
    const std::vector<RUzuzMatrix4x4<double>>& in = matrices().ours;
    std::vector<RUzuzMatrix4x4<double>> out(in.size());
    for (auto _ : state) {
        // The bound i + 1 < size keeps in[i + 1] inside the array, and the last element of out is
        // never written. Results go to a separate array, so no product overwrites an input of the
        // next.
        for (size_t i = 0; i + 1 < in.size(); ++i) matrix_multiply(out[i], in[i], in[i + 1]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (in.size() - 1));
}

void imath_matrix_multiply(benchmark::State& state)
{
    const std::vector<Imath::M44d>& in = matrices().theirs;
    std::vector<Imath::M44d> out(in.size());
    for (auto _ : state) {
        // Row vectors: our a·b is their b·a.
        for (size_t i = 0; i + 1 < in.size(); ++i) out[i] = in[i + 1] * in[i];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (in.size() - 1));
}

// Shared by the general and affine cases. The parameter hides the function matrices() here, and
// the callers build the set before entering, outside the timing.
void inverse_ours(benchmark::State& state, const Matrices& matrices)
{
    const std::vector<RUzuzMatrix4x4<double>>& in = matrices.ours;
    std::vector<RUzuzMatrix4x4<double>> out(in.size());
    for (auto _ : state) {
        for (size_t i = 0; i < in.size(); ++i) out[i] = in[i].inverse();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * in.size());
}

void qd_matrix_inverse(benchmark::State& state) { inverse_ours(state, matrices()); }
void qd_affine_inverse(benchmark::State& state) { inverse_ours(state, affine_matrices()); }

// General matrices: Gauss-Jordan, which is what inverse() does for them.
void imath_matrix_inverse(benchmark::State& state)
{
    const std::vector<Imath::M44d>& in = matrices().theirs;
    std::vector<Imath::M44d> out(in.size());
    for (auto _ : state) {
        // Calling gjInverse() directly skips the check for an affine last column that inverse()
        // makes first.
        for (size_t i = 0; i < in.size(); ++i) out[i] = in[i].gjInverse();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * in.size());
}

// Affine matrices: inverse() by cofactors.
void imath_affine_inverse(benchmark::State& state)
{
    const std::vector<Imath::M44d>& in = affine_matrices().theirs;
    std::vector<Imath::M44d> out(in.size());
    for (auto _ : state) {
        for (size_t i = 0; i < in.size(); ++i) out[i] = in[i].inverse();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * in.size());
}

// Argument 0: mixed magnitudes (about 30% subnormal or overflowing halves);
// 1: ordinary values in [-1000, 1000].
BENCHMARK(qd_float_to_half)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Same arguments and unit as the qd_ case, so each run has a counterpart.
BENCHMARK(imath_float_to_half)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(qd_half_to_float)->Unit(benchmark::kMillisecond);
BENCHMARK(imath_half_to_float)->Unit(benchmark::kMillisecond);
BENCHMARK(qd_matrix_multiply)->Unit(benchmark::kMicrosecond);
BENCHMARK(imath_matrix_multiply)->Unit(benchmark::kMicrosecond);
BENCHMARK(qd_matrix_inverse)->Unit(benchmark::kMicrosecond);
BENCHMARK(imath_matrix_inverse)->Unit(benchmark::kMicrosecond);
BENCHMARK(qd_affine_inverse)->Unit(benchmark::kMicrosecond);
BENCHMARK(imath_affine_inverse)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("qd_math");
    // The paired cases have names that differ only in these prefixes; a new case needs a partner
    // named the same way.
    reporter.add_token_pairs("qd_", "imath_");
    return reporter.run(argc, argv);
}
