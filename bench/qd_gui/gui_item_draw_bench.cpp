// Drawing 10^4 item rows (icon, badges, name in its font, colour bar) into
// an off-screen buffer through GuiItemDraw, against Fl_Browser drawing the
// same icon-and-text lines (its own line drawing, called line by line) into
// the same buffer. It opens the display: run it under an X server
// (xvfb-run -a).
#include <FL/Fl.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Image.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <memory>
#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_gui/item_views/gui_item_draw.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

// Each side fills a list of 10,000 entries before timing starts, then draws the whole list once
// per benchmark iteration. Both draw into an off-screen buffer of 300 x 800 pixels, which holds 40
// rows, so one pass paints over the buffer 250 times. Creating the list, the buffer and the colour
// tags stays outside the timed loops. main pairs the two results by their registered names and
// compares them per item.
constexpr int k_items = 10000;
constexpr int k_row = 20, k_rows = 40, k_width = 300;

class Widget : public GuiWidget {
public:
    Widget(GuiApp& app) : GuiWidget(app, 0, 0, k_width, k_row * k_rows) {}
};

class Browser : public Fl_Browser {
public:
    Browser() : Fl_Browser(0, 0, k_width, k_row * k_rows) {}
    void draw_all()
    {
        int i = 0;
        for (void* line = item_first(); line; line = item_next(line), ++i)
            item_draw(line, 0, (i % k_rows) * k_row, k_width, k_row);
    }
};

void ours(benchmark::State& state)
{
    fl_open_display();
    GuiApp app(0, nullptr);
    app.on_start();
    OfObjectFactory& factory = app.get_factory();
    factory.get_classes().add_from_cid("class \"BenchThing\"");
    std::vector<OfObject*> items;
    for (int i = 0; i < k_items; ++i)
        items.push_back(factory.add_object(("item_" + std::to_string(i)).c_str(), "BenchThing"));
    GuiItemDraw::create_colortag("red", "", RUzuzVec3<unsigned char>(200, 0, 0), 1.0);
    // Tags every third item, 3334 of the 10,000, so rows with and without a colour tag are both
    // drawn.
    for (int i = 0; i < k_items; i += 3)
        if (items[i]) items[i]->set_colortag("red");
    {
        // This inner scope destroys the widget and its drawing context before the colour tags are
        // cleared and the app quits.
        Widget widget(app);
        GuiWidgetDc dc(widget);
        Fl_Offscreen buffer = fl_create_offscreen(k_width, k_row * k_rows);
        fl_begin_offscreen(buffer);
        // Filled once and reused; only the item and its y change from row to row.
        GuiItemDraw::ItemDrawInfo info;
        info.m_width = k_width - 30;
        info.m_height = k_row;
        info.m_x = 8;
        info.m_color[0] = info.m_color[1] = info.m_color[2] = 220;
        for (auto _ : state) {
            for (int i = 0; i < k_items; ++i) {
                info.m_item = items[i];
                info.m_y = (i % k_rows) * k_row;
                GuiItemDraw::draw_item(dc, info);
            }
        }
        fl_end_offscreen();
        fl_delete_offscreen(buffer);
    }
    GuiItemDraw::clear_colortags();
    app.on_quit();
    state.SetItemsProcessed(state.iterations() * k_items);
}

void peer(benchmark::State& state)
{
    fl_open_display();
    // Fl_RGB_Image does not copy this array, so it must outlive the icon.
    std::vector<unsigned char> pixels(16 * 16 * 4, 200);
    Fl_RGB_Image icon(pixels.data(), 16, 16, 4);
    {
        Browser browser;
        for (int i = 0; i < k_items; ++i) {
            browser.add(("item_" + std::to_string(i)).c_str());
            // Browser lines count from 1, hence i + 1. All lines share the one icon.
            browser.icon(i + 1, &icon);
        }
        Fl_Offscreen buffer = fl_create_offscreen(k_width, k_row * k_rows);
        fl_begin_offscreen(buffer);
        for (auto _ : state) browser.draw_all();
        fl_end_offscreen();
        fl_delete_offscreen(buffer);
        for (int i = 0; i < k_items; ++i) browser.icon(i + 1, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * k_items);
}

}  // namespace

BENCHMARK(ours)->Name("ours_item_draw/10000")->Unit(benchmark::kMillisecond);
BENCHMARK(peer)->Name("fltk_browser_lines/10000")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("item_draw");
    // These strings must match the names given at registration.
    reporter.add_pair("rows_10000", "ours_item_draw/10000", "fltk_browser_lines/10000",
                      bench_report::Measure::PER_ITEM);
    return reporter.run(argc, argv);
}
