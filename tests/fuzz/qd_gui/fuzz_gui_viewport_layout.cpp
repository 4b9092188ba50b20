// Arbitrary serial text read as a group whose entries are handed to a
// viewport's set_layout: nothing may crash, the tree never nests deeper
// than the reader allows, and the layout written afterwards parses.
// Needs an X server (scripts/fuzz runs it under xvfb-run).
#include <FL/Fl.H>
#include <FL/x.H>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "qd_application/app_object.h"
#include "qd_base/core_log.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport.h"
#include "qd_gui/core/gui_window.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object_factory.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {

class FuzzWindow : public GuiWindow {
public:
    explicit FuzzWindow(GuiApp& app) : GuiWindow(app, 0, 0, 600, 400, "fuzz") {}
};

struct World {
    std::unique_ptr<GuiApp> app;
    GuiWindow* window = nullptr;
    GuiViewport* viewport = nullptr;
};

World& world()
{
    static World* w = [] {
        World* made = new World;  // kept for the process: the fuzzer never ends it
        fl_open_display();
        if (!fl_display) {
            std::fprintf(stderr, "fuzz_gui_viewport_layout: no X display\n");
            std::abort();
        }
        // The depth warning and missing classes: quiet, or the log is the run.
        CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_ERROR);
        made->app = std::make_unique<GuiApp>(0, nullptr);
        made->app->on_start();
        OfClassFactory& classes = made->app->get_factory().get_classes();
        classes.add("Widget", "", 0);
        for (const char* name : {"ViewA", "ViewB"}) classes.add(name, "Widget", 0);
        made->window = new FuzzWindow(*made->app);
        made->window->show();
        made->viewport = GuiViewport::create_viewport(*made->window, 0, 0, 600, 400);
        return made;
    }();
    return *w;
}

void check(const bool& holds, const char* what)
{
    if (holds) return;
    std::fprintf(stderr, "fuzz_gui_viewport_layout: %s\n", what);
    std::abort();
}

int depth_of(const GuiViewport& v)
{
    int deepest = 0;
    for (const GuiViewport* child : v.get_sub_viewports()) {
        const int d = depth_of(*child);
        if (d > deepest) deepest = d;
    }
    return v.get_type() == GuiViewport::TYPE_SINGLE ? 0 : deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    World& w = world();
    ParserGroup group;
    group.set_text(reinterpret_cast<const char*>(data), static_cast<unsigned int>(size), default_parser_serial_version,
                   nullptr);
    for (unsigned i = 0; i < group.get_entry_count(); ++i)
        if (ParserEntry* entry = group.get_entry(i)) w.viewport->set_layout(*entry);
    check(depth_of(*w.viewport) <= GuiViewport::s_max_layout_depth, "the tree nests deeper than allowed");

    ParserGroup written;
    w.viewport->get_layout(written, true);
    CoreString text;
    written.get_text(text, false, true, 0);
    ParserGroup reread;
    check(reread.set_text(text, default_parser_serial_version, nullptr), "the written layout does not parse");

    w.viewport->clear();
    // Runs the deferred deletions.
    w.app->fire_pending_timers();
    return 0;
}
