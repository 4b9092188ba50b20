// Menus against FLTK's Fl_Menu_Button with an equivalent Fl_Menu_Item
// array, in one run:
// - filter: one typed character and one Backspace on a 500-entry menu of
//   three levels, each key press taken to the visible entries measured
//   (ours: the filter's visibility pass over the tree and the size of the
//   shown list; FLTK: the matching items of the flattened array gathered
//   with a case-insensitive substring test, then measured);
// - compute_size: measuring a 200-entry menu (ours: the four columns and
//   the line heights; FLTK: Fl_Menu_Item::measure of every item).
// It opens the display: run it under an X server (xvfb-run -a).
#include <FL/Fl.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/menu/gui_menu.h"

namespace {

const char* const k_words[] = {"Point",  "Light",  "Shading", "Layer",  "Box",     "Geometry",
                               "Camera", "Sphere", "Render",  "Region", "Texture", "Volume"};

std::string label(const int& i)
{
    return std::string(k_words[i % 12]) + " " + k_words[(i / 12 + 5) % 12] + " " + std::to_string(i);
}

class BenchWindow : public GuiWindow {
public:
    explicit BenchWindow(GuiApp& app) : GuiWindow(app, 0, 0, 200, 200, "bench") {}
};

// A key press as FLTK's event state gives it.
void press(GuiMenu& menu, const int& key, const char* text)
{
    static const CoreString key_down(GuiEvents::s_key_down);
    Fl::e_keysym = key;
    Fl::e_state = 0;
    Fl::e_text = const_cast<char*>(text);
    Fl::e_length = int(std::strlen(text));
    menu.process_event(key_down);
}

// The tree: 10 sub-menus of 7 sub-menus of 6 entries (500 entries in all).
void fill_ours(GuiMenu& top)
{
    int n = 0;
    top.set_max_line_count(1000);
    for (int a = 0; a < 10; ++a) {
        GuiMenu* sub = top.add_sub_menu(label(n++).c_str(), nullptr);
        sub->set_max_line_count(1000);
        for (int b = 0; b < 7; ++b) {
            GuiMenu* leaf = sub->add_sub_menu(label(n++).c_str(), nullptr);
            leaf->set_max_line_count(1000);
            for (int c = 0; c < 6; ++c) leaf->add_item(label(n++).c_str());
        }
    }
}

void fill_peer(std::vector<Fl_Menu_Item>& items, std::vector<std::string>& texts, const GuiFont& font)
{
    texts.clear();
    for (int i = 0; i < 500; ++i) texts.push_back(label(i));
    items.clear();
    auto item = [&](const std::string& text, const int& flags) {
        Fl_Menu_Item m;
        std::memset(static_cast<void*>(&m), 0, sizeof(m));
        m.text = text.c_str();
        m.flags = flags;
        m.labelfont_ = Fl_Font(font.get_index());
        m.labelsize_ = Fl_Fontsize(font.get_size());
        items.push_back(m);
    };
    auto end = [&] {
        Fl_Menu_Item m;
        std::memset(static_cast<void*>(&m), 0, sizeof(m));
        items.push_back(m);
    };
    int n = 0;
    for (int a = 0; a < 10; ++a) {
        item(texts[n++], FL_SUBMENU);
        for (int b = 0; b < 7; ++b) {
            item(texts[n++], FL_SUBMENU);
            for (int c = 0; c < 6; ++c) item(texts[n++], 0);
            end();
        }
        end();
    }
    end();
}

// The width and height FLTK's menu window gives a list of items.
int measure_items(const Fl_Menu_Item* items, const int& count, const Fl_Menu_Button& button)
{
    int w = 0, total = 0;
    for (int i = 0; i < count; ++i) {
        int h = 0;
        w = std::max(w, items[i].measure(&h, &button));
        total += h;
    }
    return w + total;
}

bool contains_no_case(const char* text, const char* part)
{
    const size_t n = std::strlen(part);
    for (const char* p = text; *p; ++p)
        if (strncasecmp(p, part, n) == 0) return true;
    return false;
}

void ours_filter(benchmark::State& state)
{
    GuiApp app(0, nullptr);
    app.on_start();
    BenchWindow* window = new BenchWindow(app);
    GuiMenu* menu = new GuiMenu(window);
    fill_ours(*menu);
    menu->add_filter_item();
    for (auto _ : state) {
        press(*menu, 'p', "p");
        benchmark::DoNotOptimize(menu->get_size());
        press(*menu, FL_BackSpace, "");
        benchmark::DoNotOptimize(menu->get_size());
    }
    state.SetItemsProcessed(state.iterations() * 2);
    if (menu->is_filtering()) state.SkipWithError("the filter did not end");
    window->destroy();
    app.on_quit();
}

void peer_filter(benchmark::State& state)
{
    fl_open_display();
    const GuiFont font;
    std::vector<Fl_Menu_Item> items;
    std::vector<std::string> texts;
    fill_peer(items, texts, font);
    Fl_Group::current(nullptr);
    Fl_Menu_Button button(0, 0, 100, 20);
    button.menu(items.data());
    std::vector<Fl_Menu_Item> shown;
    shown.reserve(items.size());
    for (auto _ : state) {
        // "p": every matching item of the tree, gathered and measured.
        shown.clear();
        for (const Fl_Menu_Item& m : items) {
            if (m.text && !(m.flags & FL_SUBMENU) && contains_no_case(m.text, "p")) shown.push_back(m);
        }
        benchmark::DoNotOptimize(measure_items(shown.data(), int(shown.size()), button));
        // Backspace: the top level again.
        shown.clear();
        for (const Fl_Menu_Item* m = items.data(); m && m->text; m = m->next()) shown.push_back(*m);
        benchmark::DoNotOptimize(measure_items(shown.data(), int(shown.size()), button));
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

void ours_compute_size(benchmark::State& state)
{
    GuiApp app(0, nullptr);
    app.on_start();
    BenchWindow* window = new BenchWindow(app);
    GuiMenu* menu = new GuiMenu(window);
    menu->set_max_line_count(1000);
    for (int i = 0; i < 200; ++i) menu->add_item(label(i).c_str());
    GuiMenuItem* first = menu->get_items()[0];
    const CoreString name = first->get_name();
    for (auto _ : state) {
        first->set_name(name);  // the entries changed: measured again
        benchmark::DoNotOptimize(menu->get_size());
    }
    state.SetItemsProcessed(state.iterations() * 200);
    window->destroy();
    app.on_quit();
}

void peer_compute_size(benchmark::State& state)
{
    fl_open_display();
    const GuiFont font;
    std::vector<std::string> texts;
    for (int i = 0; i < 200; ++i) texts.push_back(label(i));
    std::vector<Fl_Menu_Item> items(201);
    for (Fl_Menu_Item& m : items) std::memset(static_cast<void*>(&m), 0, sizeof(m));
    for (int i = 0; i < 200; ++i) {
        items[size_t(i)].text = texts[size_t(i)].c_str();
        items[size_t(i)].labelfont_ = Fl_Font(font.get_index());
        items[size_t(i)].labelsize_ = Fl_Fontsize(font.get_size());
    }
    Fl_Group::current(nullptr);
    Fl_Menu_Button button(0, 0, 100, 20);
    button.menu(items.data());
    for (auto _ : state) benchmark::DoNotOptimize(measure_items(items.data(), 200, button));
    state.SetItemsProcessed(state.iterations() * 200);
}

BENCHMARK(ours_filter)->Name("ours_filter/500");
BENCHMARK(peer_filter)->Name("fltk_filter/500");
BENCHMARK(ours_compute_size)->Name("ours_compute_size/200");
BENCHMARK(peer_compute_size)->Name("fltk_compute_size/200");

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("menu");
    reporter.add_pair("filter", "ours_filter/500", "fltk_filter/500", bench_report::Measure::PER_ITEM);
    reporter.add_pair("compute_size", "ours_compute_size/200", "fltk_compute_size/200",
                      bench_report::Measure::PER_ITEM);
    return reporter.run(argc, argv);
}
