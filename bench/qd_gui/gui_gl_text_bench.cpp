// 2000 labels a frame drawn from our glyph lists (the fast path: one
// projection and texture for all, and the window-pixel text of each label
// on its own) against FLTK's gl_draw of the same texts in the same font
// (its display-list font; the error gl_font leaves queued on Mesa is
// drained), each frame finished with glFinish. It opens the display and
// draws with OpenGL: run it under an X server (xvfb-run -a). FLTK's GL font
// is made of the X server's core fonts (glXUseXFont); a server without any
// (a bare Xvfb) leaves its lists empty, which the peer's "lit" counter (lit
// pixels of its last frame) shows as 0: the ratio then compares drawing
// against nothing drawn.
#include <GL/gl.h>

#include <FL/Fl.H>
#include <FL/Fl_Gl_Window.H>
#include <FL/gl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_gl_widget.h"
#include "qd_gui/core/gui_gl_widget_dc.h"
#include "qd_gui/core/gui_window.h"

namespace {

constexpr int k_labels = 2000;
constexpr int k_w = 800, k_h = 600;

std::vector<std::string> labels()
{
    std::vector<std::string> out;
    for (int i = 0; i < k_labels; ++i) out.push_back("node_" + std::to_string(i * 7919 % 100000) + " 12.5");
    return out;
}

// Label i's origin: 40 columns, 50 rows, repeating.
int label_x(const int& i) { return 4 + (i % 8) * 98; }
int label_y(const int& i) { return 8 + (i / 8) % 50 * 12; }

int lit_pixels()
{
    std::vector<unsigned char> rgb(size_t(k_w) * k_h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, k_w, k_h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    int lit = 0;
    for (size_t i = 0; i < rgb.size(); i += 3) lit += rgb[i] > 128;
    return lit;
}

bool pump(const std::function<bool()>& done)
{
    for (int i = 0; i < 400 && !done(); ++i) Fl::wait(0.01);
    return done();
}

class BenchWindow : public GuiWindow {
public:
    explicit BenchWindow(GuiApp& app) : GuiWindow(app, 0, 0, k_w, k_h, "gl text") {}
};

class BenchGlWidget : public GuiGlWidget {
public:
    BenchGlWidget(GuiWidget& parent) : GuiGlWidget(parent, 0, 0, k_w, k_h) { set_widget_border_size(0); }
    void draw(GuiDc&) override { ++draws; }
    void on_gl_context_destroyed() override { GuiGlWidget::on_gl_context_destroyed(); }
    int draws = 0;
};

template <class Frame>
void ours(benchmark::State& state, Frame&& frame)
{
    GuiApp app(0, nullptr);
    app.on_start();
    BenchWindow* window = new BenchWindow(app);
    BenchGlWidget* widget = new BenchGlWidget(*window);
    window->show();
    widget->show();
    widget->redraw();
    if (!pump([&] { return widget->draws > 0; })) state.SkipWithError("the GL widget never drew");
    const std::vector<std::string> texts = labels();
    std::vector<CoreString> strings;
    for (const std::string& text : texts) strings.emplace_back(text.c_str());
    GuiGlWidgetDc& dc = widget->get_gl_dc();
    widget->make_current();
    for (auto _ : state) {
        glViewport(0, 0, k_w, k_h);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glColor3ub(255, 255, 255);
        frame(dc, strings);
        glMatrixMode(GL_MODELVIEW);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * k_labels);
    if (lit_pixels() < 10000) state.SkipWithError("our labels drew nothing");
    window->destroy();
    app.on_quit();
}

void ours_fast(benchmark::State& state)
{
    ours(state, [](GuiGlWidgetDc& dc, const std::vector<CoreString>& texts) {
        dc.fast_draw_text_begin();
        for (int i = 0; i < k_labels; ++i) {
            glPushMatrix();
            glTranslated(label_x(i), k_h - label_y(i), 0.0);
            dc.fast_draw_text(texts[size_t(i)]);
            glPopMatrix();
        }
        dc.fast_draw_text_end();
    });
}

void ours_labels(benchmark::State& state)
{
    ours(state, [](GuiGlWidgetDc& dc, const std::vector<CoreString>& texts) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        for (int i = 0; i < k_labels; ++i) dc.draw_text(texts[size_t(i)], label_x(i), label_y(i), 255, 255, 255);
    });
}

class PeerWindow : public Fl_Gl_Window {
public:
    PeerWindow() : Fl_Gl_Window(0, 0, k_w, k_h, "peer") { end(); }
    void draw() override { ++draws; }
    int draws = 0;
};

void peer(benchmark::State& state)
{
    Fl_Group::current(nullptr);
    auto window = std::make_unique<PeerWindow>();
    window->show();
    window->redraw();
    if (!pump([&] { return window->draws > 0; })) state.SkipWithError("the peer window never drew");
    const std::vector<std::string> texts = labels();
    const GuiFont font;
    window->make_current();
    gl_font(Fl_Font(font.get_index()), font.get_size());
    while (glGetError() != GL_NO_ERROR) {}
    for (auto _ : state) {
        glViewport(0, 0, k_w, k_h);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, k_w, 0, k_h, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glColor3ub(255, 255, 255);
        for (int i = 0; i < k_labels; ++i)
            gl_draw(texts[size_t(i)].c_str(), float(label_x(i)), float(k_h - label_y(i)));
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * k_labels);
    state.counters["lit"] = lit_pixels();
    while (glGetError() != GL_NO_ERROR) {}
    window->hide();
}

BENCHMARK(ours_fast)->Name("ours_fast/2000")->Unit(benchmark::kMillisecond);
BENCHMARK(ours_labels)->Name("ours_labels/2000")->Unit(benchmark::kMillisecond);
BENCHMARK(peer)->Name("fltk_gl_draw/2000")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("gui_gl_text");
    reporter.add_pair("fast_2000", "ours_fast/2000", "fltk_gl_draw/2000", bench_report::Measure::PER_ITEM);
    reporter.add_pair("labels_2000", "ours_labels/2000", "fltk_gl_draw/2000", bench_report::Measure::PER_ITEM);
    return reporter.run(argc, argv);
}
