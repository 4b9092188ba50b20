// The three derived looks (disabled, hidden, highlighted) of a 256 x 256
// RGBA image, derived again after each change of its pixels, against
// FLTK's own derived image: Fl_RGB_Image::copy, then desaturate and
// color_average on the copy. Our looks are derived by drawing them under
// an empty clip, so no pixel reaches the X server. It opens a window: run
// it under an X server (xvfb-run -a).
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_draw.H>

#include <memory>
#include <vector>

#include "bench_report/bench_report.h"
#include "bench_report/bench_window.h"
#include "qd_gui/core/gui_image.h"

namespace {

constexpr int k_size = 256;

std::vector<unsigned char> pixels()
{
    std::vector<unsigned char> p(size_t(k_size) * k_size * 4);
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<unsigned char>((i * 37) >> 3);
    return p;
}

// A window to draw in, current while the benchmark runs.
std::unique_ptr<Fl_Double_Window> open_window()
{
    Fl_Group::current(nullptr);
    auto window = std::make_unique<Fl_Double_Window>(0, 0, 64, 64, "bench");
    window->end();
    window->show();
    bench_report::wait_for_first_draw(*window);
    window->make_current();
    return window;
}

void ours(benchmark::State& state)
{
    const std::vector<unsigned char> source = pixels();
    GuiImage image(source.data(), k_size, k_size, 4);
    auto window = open_window();
    fl_push_clip(0, 0, 0, 0);
    for (auto _ : state) {
        image.modulate(255, 255, 255);  // a change of the pixels drops the looks
        image.draw_disabled(0, 0);
        image.draw_hidden(0, 0);
        image.draw_highlight(0, 0);
    }
    fl_pop_clip();
    state.SetItemsProcessed(state.iterations() * k_size * k_size);
}

void peer(benchmark::State& state)
{
    const std::vector<unsigned char> source = pixels();
    Fl_RGB_Image image(source.data(), k_size, k_size, 4);
    for (auto _ : state) {
        std::unique_ptr<Fl_Image> copy(image.copy());
        copy->desaturate();
        copy->color_average(FL_WHITE, 0.6f);
        benchmark::DoNotOptimize(copy->data());
    }
    state.SetItemsProcessed(state.iterations() * k_size * k_size);
}

BENCHMARK(ours)->Name("ours_looks/256");
BENCHMARK(peer)->Name("fltk_looks/256");

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("gui_images");
    reporter.add_pair("looks_256", "ours_looks/256", "fltk_looks/256", bench_report::Measure::PER_ITEM);
    return reporter.run(argc, argv);
}
