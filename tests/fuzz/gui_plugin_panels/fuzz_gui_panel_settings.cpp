// Arbitrary serial text read as a group and handed to the layout toolbar's
// and the quick view's load_settings: nothing may crash, neither stores
// anything (what they save stays empty), and the toolbar keeps one space
// button on with its rows in place.
// Needs an X server (scripts/fuzz runs it under xvfb-run).
#include <FL/Fl.H>
#include <FL/x.H>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "builtin_panels/layout_toolbar_transform_items.h"
#include "builtin_panels/layout_toolbar_widget.h"
#include "qd_base/core_log.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_window.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_value.h"
#include "quick_view_panel/quick_view_widget.h"

namespace {

class FuzzWindow : public GuiWindow {
public:
    explicit FuzzWindow(GuiApp& app) : GuiWindow(app, 0, 0, 400, 300, "fuzz") {}
};

struct World {
    std::unique_ptr<GuiApp> app;
    LayoutToolbarWidget* toolbar = nullptr;
    QuickViewWidget* quick_view = nullptr;
};

void check(const bool& holds, const char* what)
{
    if (holds) return;
    std::fprintf(stderr, "fuzz_gui_panel_settings: %s\n", what);
    std::abort();
}

World& world()
{
    static World* w = [] {
        World* made = new World;  // kept for the process: the fuzzer never ends it
        fl_open_display();
        check(fl_display != nullptr, "no X display");
        CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_ERROR);
        made->app = std::make_unique<GuiApp>(0, nullptr);
        made->app->on_start();
        GuiWindow* window = new FuzzWindow(*made->app);  // kept with the world
        made->toolbar = new LayoutToolbarWidget(*window, 0, 0, 200, 300);
        made->quick_view = new QuickViewWidget(*window, 200, 0, 200, 300);
        return made;
    }();
    return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& w = world();
    ParserGroup group;
    if (!group.set_text(reinterpret_cast<const char*>(data), static_cast<unsigned int>(size),
                        default_parser_serial_version, nullptr))
        return 0;
    w.toolbar->load_settings(group);
    w.quick_view->load_settings(group);
    const LayoutToolbarTransformPanel& panel = w.toolbar->get_transform_panel();
    check(int(panel.is_world()) + int(panel.is_local()) + int(panel.is_screen()) == 1, "not one space button on");
    check(panel.get_rotate_items().get_y() == panel.get_translate_items().get_y() + 59, "the rows moved");
    check(w.quick_view->get_cache_count() == 0 && !w.quick_view->has_item(), "the quick view took something in");
    ParserGroup saved_toolbar, saved_quick_view;
    w.toolbar->save_settings(saved_toolbar);
    w.quick_view->save_settings(saved_quick_view);
    check(saved_toolbar.get_entry_count() == 0 && saved_quick_view.get_entry_count() == 0, "settings were stored");
    return 0;
}
