// Arbitrary serial text read as a group and handed to a viewport widget's
// load_settings: nothing may crash, the local lists hold only items of the
// scene, and what is saved afterwards reads back, through another
// widget, to the same text.
// Needs an X server (scripts/fuzz runs it under xvfb-run).
#include <FL/Fl.H>
#include <FL/x.H>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "qd_application/app_selection.h"
#include "qd_base/core_log.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/application/gui_context_selection_toolbar.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_text_parser/parser_group.h"

namespace {

class FuzzWindow : public GuiWindow {
public:
    explicit FuzzWindow(GuiApp& app) : GuiWindow(app, 0, 0, 400, 300, "fuzz") {}
};

struct World {
    std::unique_ptr<GuiApp> app;
    GuiWindow* window = nullptr;
    GuiViewportWidget* widget = nullptr;
    GuiViewportWidget* again = nullptr;
};

World& world()
{
    static World* w = [] {
        World* made = new World;  // kept for the process: the fuzzer never ends it
        fl_open_display();
        if (!fl_display) {
            std::fprintf(stderr, "fuzz_gui_viewport_widget_settings: no X display\n");
            std::abort();
        }
        // Missing paths warn once each: quiet, or the log is the run.
        CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_ERROR);
        made->app = std::make_unique<GuiApp>(0, nullptr);
        made->app->on_start();
        OfObjectFactory& factory = made->app->get_factory();
        factory.get_classes().add_from_cid("class \"Mesh\"");
        OfContext* work = factory.get_root().add_context("work", nullptr);
        for (const char* name : {"m1", "m2", "m3", "l1"}) work->add_object(name, "Mesh", 0, 0);
        made->window = new FuzzWindow(*made->app);
        made->widget = new GuiViewportWidget(*made->window, 0, 0, 300, 200);
        made->again = new GuiViewportWidget(*made->window, 0, 0, 300, 200);
        return made;
    }();
    return *w;
}

void check(const bool& holds, const char* what)
{
    if (holds) return;
    std::fprintf(stderr, "fuzz_gui_viewport_widget_settings: %s\n", what);
    std::abort();
}

void check_scene_items(GuiViewportWidget& widget, const char* group)
{
    OfObjectFactory& factory = widget.get_application().get_factory();
    for (OfItem* item : widget.get_active_selection(group))
        check(item && factory.get_item(item->get_full_name()) == item, "a listed item is not in the scene");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    World& w = world();
    for (GuiViewportWidget* widget : {w.widget, w.again}) {
        widget->clear();
        widget->set_active_selection_slot(AppSelection::get_global_slot_label());
        widget->get_context_selection_toolbar().set_current_selection_slot(AppSelection::get_local_slot_label());
    }
    ParserGroup group;
    group.set_text(reinterpret_cast<const char*>(data), static_cast<unsigned int>(size), default_parser_serial_version,
                   nullptr);
    w.widget->load_settings(group);

    // Saved, read by another widget and saved again: the same text.
    ParserGroup saved;
    w.widget->save_settings(saved);
    CoreString first;
    saved.get_text(first, false, true, 0);
    ParserGroup reread;
    check(reread.set_text(first, default_parser_serial_version, nullptr), "the saved text does not parse");
    w.again->load_settings(reread);
    ParserGroup saved_again;
    w.again->save_settings(saved_again);
    CoreString second;
    saved_again.get_text(second, false, true, 0);
    check(first == second, "the settings do not read back");

    w.widget->set_active_selection_slot(AppSelection::get_local_slot_label());
    check_scene_items(*w.widget, "global");
    return 0;
}
