// Arbitrary serial text read as a group and handed to an item browser's
// load_settings (its explorer reads the same group first), then to a
// lone explorer's: nothing may crash, the list view's columns stay within
// the column types with bounded widths, and both update and draw their
// rows afterwards.
// Needs an X server (scripts/fuzz runs it under xvfb-run).
#include <FL/Fl.H>
#include <FL/x.H>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "qd_base/core_log.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/browsers/gui_browser.h"
#include "qd_gui/browsers/gui_browser_spreadsheet.h"
#include "qd_gui/browsers/gui_explorer.h"
#include "qd_gui/core/gui_window.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_text_parser/parser_group.h"

namespace {

class FuzzWindow : public GuiWindow {
public:
    explicit FuzzWindow(GuiApp& app) : GuiWindow(app, 0, 0, 600, 400, "fuzz") {}
};

struct World {
    std::unique_ptr<GuiApp> app;
    GuiWindow* window = nullptr;
    OfContext* work = nullptr;
};

World& world()
{
    static World* w = [] {
        World* made = new World;  // kept for the process: the fuzzer never ends it
        fl_open_display();
        if (!fl_display) {
            std::fprintf(stderr, "fuzz_gui_browser_settings: no X display\n");
            std::abort();
        }
        CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_ERROR);
        made->app = std::make_unique<GuiApp>(0, nullptr);
        made->app->on_start();
        OfObjectFactory& factory = made->app->get_factory();
        factory.get_classes().add("ProjectItem", "", OfClass::FLAG_ABSTRACT);
        factory.get_classes().add_from_cid("class \"Mesh\" \"ProjectItem\" { }");
        made->work = factory.get_root().add_context("work", nullptr);
        made->work->add_context("inner", nullptr);
        for (const char* name : {"m1", "m2", "m3"}) made->work->add_object(name, "Mesh", 0, 0);
        made->window = new FuzzWindow(*made->app);
        return made;
    }();
    return *w;
}

void check(const bool& holds, const char* what)
{
    if (holds) return;
    std::fprintf(stderr, "fuzz_gui_browser_settings: %s\n", what);
    std::abort();
}

void check_columns(const GuiSpreadsheet& sheet)
{
    for (unsigned c = 0; c < sheet.get_column_count(); ++c) {
        const int type = sheet.get_column_sort_type(static_cast<int>(c));
        check(type >= GuiBrowser::COLUMN_TYPE_NAME && type <= GuiBrowser::COLUMN_TYPE_COLOR, "a column of no type");
        check(sheet.get_column_width(static_cast<int>(c)) <= 10000, "a column wider than 10000");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    World& w = world();
    ParserGroup group;
    group.set_text(reinterpret_cast<const char*>(data), static_cast<unsigned int>(size), default_parser_serial_version,
                   nullptr);
    // Fresh widgets each run: settings change the views for good.
    auto* browser = new GuiBrowser(*w.window, 0, 0, 600, 400);
    browser->set_context(w.work, false, true);
    browser->load_settings(group);
    if (GuiBrowserSpreadsheet* view = browser->get_spreadsheet()) {
        check_columns(*view);
        view->widget_update();
    }
    check_columns(*browser->get_explorer());
    browser->get_explorer()->widget_update();
    auto* explorer = new GuiExplorer(*w.window, 0, 0, 300, 300, true, CoreVector<const OfClass*>());
    explorer->load_settings(group);
    check_columns(*explorer);
    explorer->widget_update();
    ParserGroup saved;
    browser->save_settings(saved);
    explorer->save_settings(saved);
    browser->destroy();
    explorer->destroy();
    w.app->check_for_events(0);
    return 0;
}
