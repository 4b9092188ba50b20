// Arbitrary serial text read as a group and handed to the node-graph view's
// load_settings, over a scene of two objects and a context with its node:
// nothing may crash, every stored setting names an item of the scene, and
// the settings saved afterwards read back to the same table.
// Needs an X server (scripts/fuzz runs it under xvfb-run).
#include <FL/Fl.H>
#include <FL/x.H>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_window.h"
#include "qd_node_graph/testing/nodal_test_view.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object_factory.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_value.h"

namespace {

class FuzzWindow : public GuiWindow {
public:
    explicit FuzzWindow(GuiApp& app) : GuiWindow(app, 0, 0, 320, 240, "fuzz") {}
};

struct World {
    std::unique_ptr<GuiApp> app;
    NodalTestView* view = nullptr;
    OfContext* shot = nullptr;
};

void check(const bool& holds, const char* what)
{
    if (holds) return;
    std::fprintf(stderr, "fuzz_node_graph_settings: %s\n", what);
    std::abort();
}

World& world()
{
    static World* w = [] {
        World* made = new World;  // kept for the process: the fuzzer never ends it
        fl_open_display();
        check(fl_display != nullptr, "no X display");
        made->app = std::make_unique<GuiApp>(0, nullptr);
        made->app->on_start();
        OfObjectFactory& factory = made->app->get_factory();
        check(factory.get_classes().add_from_cid("class \"Node\" { double \"size\" }") != nullptr, "no class");
        NodalBaseContext::m_expandable = true;
        auto* window = new FuzzWindow(*made->app);  // kept for the process
        made->view = new NodalTestView(*window, 0, 0, 320, 240);
        made->shot = factory.get_root().add_context("shot", nullptr);
        factory.get_root().add_object("a", "Node", 0, OfContext::State(0));
        made->shot->add_object("b", "Node", 0, OfContext::State(0));
        made->view->create_node(*made->shot, nullptr);
        return made;
    }();
    return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    World& w = world();
    NodalTestView& view = *w.view;
    view.get_nodes_settings().remove_all();
    ParserGroup group;
    group.set_text(reinterpret_cast<const char*>(data), static_cast<unsigned int>(size), default_parser_serial_version,
                   nullptr);
    view.load_settings(group);
    OfObjectFactory& factory = w.app->get_factory();
    const CoreHashTable<const OfItem*, NodeSettings> loaded = view.get_nodes_settings();
    for (auto it = loaded.begin(); it != loaded.end(); ++it)
        check(factory.get_item(it.get_key()->get_full_name()) == it.get_key(), "a setting of an item not in the scene");
    ParserGroup saved;
    view.save_settings(saved);
    view.get_nodes_settings().remove_all();
    view.load_settings(saved);
    const CoreHashTable<const OfItem*, NodeSettings>& again = view.get_nodes_settings();
    check(again.get_count() == loaded.get_count(), "saved settings do not read back");
    for (auto it = loaded.begin(); it != loaded.end(); ++it) {
        const NodeSettings* back = again.find(it.get_key());
        check(back && back->collapsed == it.get_value().collapsed, "a saved setting reads back changed");
    }
    return 0;
}
