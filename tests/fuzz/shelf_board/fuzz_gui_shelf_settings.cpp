// Arbitrary serial text read as a group and handed to a shelf's
// load_settings over a shelf of two slots: nothing may crash, the slot stays
// within the shelf's eight, the view and style are known ones, and what is
// saved afterwards reads back as serial text and loads to the same state.
// Needs an X server (scripts/fuzz runs it under xvfb-run).
#include <FL/Fl.H>
#include <FL/x.H>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "qd_application/app_shelf.h"
#include "qd_base/core_log.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_window.h"
#include "qd_text_parser/parser_group.h"
#include "shelf_board/shelf.h"

namespace {

class FuzzWindow : public GuiWindow {
public:
    explicit FuzzWindow(GuiApp& app) : GuiWindow(app, 0, 0, 400, 120, "fuzz") {}
};

struct World {
    std::unique_ptr<GuiApp> app;
    Shelf* shelf = nullptr;
};

void check(const bool& holds, const char* what)
{
    if (holds) return;
    std::fprintf(stderr, "fuzz_gui_shelf_settings: %s\n", what);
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
        AppShelf& data = made->app->get_shelf();
        for (const char* category : {"tools", "Render", "general"}) {
            AppShelfItem item;
            item.set_kind(1);
            item.set_category(category);
            item.set_title(category);
            data.add_item(item);
        }
        data.add_category(1, "empty", true);
        GuiWindow* window = new FuzzWindow(*made->app);  // kept with the world
        made->shelf = new Shelf(*window, 0, 0, 400, 120);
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
    Shelf& shelf = *w.shelf;
    shelf.load_settings(group);
    shelf.widget_update();
    check(shelf.get_slot() >= 0 && shelf.get_slot() < AppShelf::SLOT_COUNT, "the slot left the shelf");
    check(shelf.get_view() >= Shelf::VIEW_GROUP_BY_CATEGORY && shelf.get_view() <= Shelf::VIEW_NONE, "an unknown view");
    check(shelf.get_style() == GuiShelfItem::STYLE_ICONS || shelf.get_style() == GuiShelfItem::STYLE_ICONS_WITH_TITLES,
          "an unknown style");
    ParserGroup saved;
    shelf.save_settings(saved);
    CoreString text;
    saved.get_text(text, false, true, 0);
    ParserGroup reread;
    check(reread.set_text(text, default_parser_serial_version, nullptr), "the saved settings do not read back");
    const int slot = shelf.get_slot(), view = shelf.get_view();
    shelf.load_settings(reread);
    shelf.widget_update();
    check(shelf.get_slot() == slot && shelf.get_view() == view, "the saved settings load to another state");
    return 0;
}
