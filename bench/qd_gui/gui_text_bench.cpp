// Measuring 1000 labels with a font (the font lock, FLTK's font saved,
// the face made current and FLTK's font restored around each measurement)
// against bare fl_measure of the same labels with the face made current
// once. It opens the display: run it under an X server (xvfb-run -a).
#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_gui/core/gui_font.h"

namespace {

constexpr int k_labels = 1000;

std::vector<std::string> labels()
{
    std::vector<std::string> out;
    for (int i = 0; i < k_labels; ++i) out.push_back("Label " + std::to_string(i * 7919 % 100000) + " value");
    return out;
}

void ours(benchmark::State& state)
{
    fl_open_display();
    const std::vector<std::string> texts = labels();
    const GuiFont font;
    for (auto _ : state) {
        int total = 0;
        for (const std::string& text : texts) {
            int w = 0, h = 0;
            font.get_text_size(text.c_str(), w, h);
            total += w;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * k_labels);
}

void peer(benchmark::State& state)
{
    fl_open_display();
    const std::vector<std::string> texts = labels();
    const GuiFont font;
    fl_font(Fl_Font(font.get_index()), font.get_size());
    for (auto _ : state) {
        int total = 0;
        for (const std::string& text : texts) {
            int w = 0, h = 0;
            fl_measure(text.c_str(), w, h, 1);
            total += w;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * k_labels);
}

BENCHMARK(ours)->Name("ours_measure/1000");
BENCHMARK(peer)->Name("fltk_measure/1000");

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("gui_text");
    reporter.add_pair("measure_1000", "ours_measure/1000", "fltk_measure/1000", bench_report::Measure::PER_ITEM);
    return reporter.run(argc, argv);
}
