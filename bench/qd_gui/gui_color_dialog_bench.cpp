// 10^6 RGB -> HSV -> RGB round trips through the conversions the colour
// dialog keeps its colours in agreement with, against Fl_Color_Chooser's
// rgb2hsv and hsv2rgb on the same colours, in one run.
#include <FL/Fl_Color_Chooser.H>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_math/ruzuz_color.h"

namespace {

constexpr int k_count = 1000000;

// Each colour takes three consecutive doubles, so colour 2 is at indexes 6 to 8; the loops below
// step by 3 and rely on the size being a multiple of 3.
const std::vector<double>& colours()
{
    static const std::vector<double> all = [] {
        // The fixed seed gives both sides, and every run, the same colours.
        std::mt19937 random(162);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::vector<double> out(size_t(k_count) * 3);
        for (double& c : out) c = unit(random);
        return out;
    }();
    return all;
}

void ours(benchmark::State& state)
{
    // Fetched before the timed loop, since the first call generates all 3,000,000 values.
    const std::vector<double>& all = colours();
    double sum = 0.0;
    for (auto _ : state) {
        for (size_t i = 0; i < all.size(); i += 3) {
            double hsv[3], r = 0, g = 0, b = 0;
            ruzuz_rgb_to_hsv(&all[i], hsv[0], hsv[1], hsv[2]);
            ruzuz_hsv_to_rgb(hsv, r, g, b);
            sum += r + g + b;
        }
    }
    // Using the sum keeps the compiler from dropping the conversions as dead code.
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * k_count);
}

void peer(benchmark::State& state)
{
    const std::vector<double>& all = colours();
    double sum = 0.0;
    for (auto _ : state) {
        for (size_t i = 0; i < all.size(); i += 3) {
            double h = 0, s = 0, v = 0, r = 0, g = 0, b = 0;
            Fl_Color_Chooser::rgb2hsv(all[i], all[i + 1], all[i + 2], h, s, v);
            // Takes the h, s and v just made by the same class, so the two sides need not share a
            // hue scale.
            Fl_Color_Chooser::hsv2rgb(h, s, v, r, g, b);
            sum += r + g + b;
        }
    }
    benchmark::DoNotOptimize(sum);
    // One item is one round trip: 3 iterations count as 3,000,000 items.
    state.SetItemsProcessed(state.iterations() * k_count);
}

BENCHMARK(ours)->Name("ours_color_dialog/hsv")->Unit(benchmark::kMillisecond);
BENCHMARK(peer)->Name("fltk_color_chooser/hsv")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("color_dialog");
    // Both names repeat the Name() strings registered above; change them together.
    reporter.add_pair("hsv", "ours_color_dialog/hsv", "fltk_color_chooser/hsv", bench_report::Measure::PER_ITEM);
    return reporter.run(argc, argv);
}
