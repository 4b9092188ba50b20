// Building the main menu from the host's tree: 2,000 commands with
// shortcuts in 20 top-level menus of 10 sub-menus each, shown on a toolbar
// with an action per command, against FLTK's Fl_Menu_Bar::add of the same
// 2,000 paths with their shortcuts. The host's tree is made once; each
// iteration builds the menus on a new toolbar (ours) or a new menu bar
// (FLTK's). Nothing is drawn.
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Bar.H>

#include <memory>
#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "bench_report/bench_window.h"
#include "qd_application/app_main_menu.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_app_main_menu.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/toolbars/gui_toolbar.h"

namespace {

// The checks and labels below rest on these counts: 20 * 10 * 10 gives the 2,000 in the benchmark
// names, and "Menu19>Group9" is the last sub-menu only while there are 20 menus of 10.
constexpr int k_menus = 20;
constexpr int k_sub_menus = 10;
constexpr int k_commands = 10;
constexpr int k_entries = k_menus * k_sub_menus * k_commands;

struct Entry {
    std::string menu, sub_menu, command;
    char key;
    bool shift;
};

// Built on the first call and then shared, so both benchmarks get the same entries and neither
// makes them inside its timed loop.
const std::vector<Entry>& entries()
{
    static const std::vector<Entry> s_entries = [] {
        std::vector<Entry> out;
        for (int m = 0; m < k_menus; ++m)
            for (int s = 0; s < k_sub_menus; ++s)
                for (int c = 0; c < k_commands; ++c) {
                    const int n = int(out.size());
                    // The letter steps with n and the shift flag flips every 26 entries. Entry 27
                    // (Menu0, Group2, Command7) gets 'b' with shift, and entry 52 is back at plain
                    // 'a', so there are 52 distinct shortcuts and they repeat.
                    out.push_back({"Menu" + std::to_string(m), "Group" + std::to_string(s),
                                   "Command" + std::to_string(c), char('a' + n % 26), (n / 26) % 2 == 1});
                }
        return out;
    }();
    return s_entries;
}

// Empty callbacks, so that commands on both sides carry one without adding work of their own.
void nothing(AppMainMenuItem&, void*) {}
void nothing_fl(Fl_Widget*, void*) {}

class BenchWindow : public GuiWindow {
public:
    explicit BenchWindow(GuiApp& app) : GuiWindow(app, 0, 0, 800, 60, "bench") {}
    Fl_Window& fl() const { return *get_widget()->as_window(); }
};

void ours(benchmark::State& state)
{
    GuiApp app(0, nullptr);
    app.on_start();
    AppMainMenu& host = app.get_main_menu();
    for (const Entry& e : entries()) {
        // The host splits its paths at ">", where the FLTK side joins the same three names with
        // "/".
        const std::string path = e.menu + ">" + e.sub_menu + ">" + e.command;
        const std::string shortcut = std::string(e.shift ? "ctrl+shift+" : "ctrl+") + e.key;
        if (AppMainMenuItem* item =
                host.add_command(path.c_str(), AppMainMenuItem::KIND_COMMAND, shortcut.c_str(), ""))
            item->set_command(&nothing, nullptr);
    }
    BenchWindow* window = new BenchWindow(app);
    window->show();
    bench_report::wait_for_first_draw(window->fl());
    size_t built = 0;
    for (auto _ : state) {
        // Each iteration starts from a fresh menu object and a fresh toolbar on the same window.
        // Making them is timed along with build_menus.
        auto menu = std::make_unique<GuiAppMainMenu>(app, host);
        menu->set_toolbar(new GuiToolbar(*window, 0, 0, 800, "main menu"));
        menu->build_menus();
        state.PauseTiming();
        // Samples the last sub-menu, which should hold k_commands entries. A missing sub-menu
        // counts as 0, so the check after the loop fails instead of dereferencing null.
        built = menu->get_gui_menu("Menu19>Group9") ? menu->get_gui_menu("Menu19>Group9")->get_items().get_count() : 0;
        // Destroyed while the timer is paused, so teardown stays out of the result, and before
        // window->destroy() ends the toolbar's parent.
        menu.reset();  // the toolbar goes with it
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * k_entries);
    if (built != size_t(k_commands)) state.SkipWithError("the menus were not built");
    window->destroy();
    app.on_quit();
}

void peer(benchmark::State& state)
{
    // FLTK adds a new widget to the current group. Clearing it keeps the window parentless, and
    // end() below keeps the bars made in the loop out of the window, leaving each owned by its
    // unique_ptr alone.
    Fl_Group::current(nullptr);
    auto window = std::make_unique<Fl_Double_Window>(0, 0, 800, 60, "peer");
    window->end();
    window->show();
    bench_report::wait_for_first_draw(*window);
    // The paths are joined before the loop, so only the add calls and the bar's construction are
    // timed.
    std::vector<std::string> paths;
    for (const Entry& e : entries()) paths.push_back(e.menu + "/" + e.sub_menu + "/" + e.command);
    int size = 0;
    for (auto _ : state) {
        auto bar = std::make_unique<Fl_Menu_Bar>(0, 0, 800, 22);
        for (size_t i = 0; i < paths.size(); ++i) {
            const Entry& e = entries()[i];
            bar->add(paths[i].c_str(), FL_CTRL | (e.shift ? FL_SHIFT : 0) | e.key, &nothing_fl, nullptr);
        }
        state.PauseTiming();
        // Read before the bar goes. FLTK's size() also counts sub-menu titles and terminators, so
        // a full bar exceeds k_entries and the check below tests for less, not for inequality.
        size = bar->size();
        bar.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * k_entries);
    if (size < k_entries) state.SkipWithError("the menu bar was not built");
    window->hide();
}

BENCHMARK(ours)->Name("ours_main_menu_build/2000")->Unit(benchmark::kMillisecond);
BENCHMARK(peer)->Name("fltk_menu_bar_add/2000")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("main_menu");
    // These strings repeat the names registered above, so rename them together. One iteration
    // builds the same 2,000 commands on either side, which makes whole iterations comparable.
    reporter.add_pair("build_2000", "ours_main_menu_build/2000", "fltk_menu_bar_add/2000",
                      bench_report::Measure::PER_ITERATION);
    return reporter.run(argc, argv);
}
