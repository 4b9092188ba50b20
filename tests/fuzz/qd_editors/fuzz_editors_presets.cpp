// Arbitrary serial text read as a group: its "AttributeEditor_presets"
// group through the attribute editor panel's presets reader, every preset
// then chosen and built, and the whole group through the panel's
// load_settings. Nothing may crash; what is saved afterwards reads back.
// Needs an X server (scripts/fuzz runs it under xvfb-run).
#include <FL/Fl.H>
#include <FL/x.H>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_editors/framework/ae_widget.h"
#include "qd_editors/framework/ae_widget_with_options.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_window.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_value.h"

// The panel's own reader and preset choice (a friend of the panel).
class AEWidgetWithOptionsTestAccess {
public:
    static void read(AEWidgetWithOptions& p, const ParserGroup& presets) { p.read_presets(presets); }
    static std::vector<AEWidgetWithOptions::StickyPreset*> presets(AEWidgetWithOptions& p)
    {
        std::vector<AEWidgetWithOptions::StickyPreset*> out;
        for (auto& preset : p.m_presets) out.push_back(preset.get());
        return out;
    }
    static void choose(AEWidgetWithOptions& p, AEWidgetWithOptions::StickyPreset* preset) { p.choose_preset(preset); }
};

class AEWidgetTestAccess {
public:
    static void update(AEWidget& w) { w.widget_update(); }
};

namespace {

class FuzzWindow : public GuiWindow {
public:
    explicit FuzzWindow(GuiApp& app) : GuiWindow(app, 0, 0, 600, 500, "fuzz") {}
};

struct World {
    std::unique_ptr<GuiApp> app;
    GuiWindow* window = nullptr;
    AEWidgetWithOptions* panel = nullptr;
};

World& world()
{
    static World* w = [] {
        World* made = new World;  // kept for the process: the fuzzer never ends it
        fl_open_display();
        if (!fl_display) {
            std::fprintf(stderr, "fuzz_editors_presets: no X display\n");
            std::abort();
        }
        // Malformed entries warn: quiet, or the log is the run.
        CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_ERROR);
        made->app = std::make_unique<GuiApp>(0, nullptr);
        made->app->on_start();
        OfClassFactory& classes = made->app->get_factory().get_classes();
        classes.add_from_cid("class \"Shape\" { attribute_group \"shape\" { double \"size\" double \"tint\" } }");
        classes.add_from_cid("class \"Disc\" \"Shape\" { attribute_group \"disc\" { long \"sides\" } }");
        OfContext& root = made->app->get_factory().get_root();
        OfObject* disc = root.add_object("disc", "Disc", 0, OfContext::State(0));
        made->window = new FuzzWindow(*made->app);
        made->panel = new AEWidgetWithOptions(*made->window, 0, 0, 600, 500);
        CoreVector<OfItem*> items;
        items.add(disc);
        made->panel->set_selection(items);
        return made;
    }();
    return *w;
}

void check(const bool& holds, const char* what)
{
    if (holds) return;
    std::fprintf(stderr, "fuzz_editors_presets: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    World& w = world();
    AEWidgetWithOptions& panel = *w.panel;
    ParserGroup group;
    group.set_text(reinterpret_cast<const char*>(data), static_cast<unsigned int>(size), default_parser_serial_version,
                   nullptr);
    if (ParserEntry* entry = group.get_entry(CoreString("AttributeEditor_presets")))
        if (entry->get_value_count() && entry->is_value_group(0))
            AEWidgetWithOptionsTestAccess::read(panel, *entry->get_group(0));
    // Each preset chosen, built and filtered; a build also frees the presets
    // a load discarded.
    for (AEWidgetWithOptions::StickyPreset* preset : AEWidgetWithOptionsTestAccess::presets(panel)) {
        AEWidgetWithOptionsTestAccess::choose(panel, preset);
        AEWidgetTestAccess::update(panel.get_editor());
        panel.get_editor().set_attribute_name_filter("si Disc");
    }
    AEWidgetWithOptionsTestAccess::choose(panel, nullptr);

    panel.load_settings(group);
    AEWidgetTestAccess::update(panel.get_editor());
    ParserGroup saved;
    panel.save_settings(saved);
    CoreString text;
    saved.get_text(text, false, true, 0);
    ParserGroup reread;
    check(reread.set_text(text, default_parser_serial_version, nullptr), "the saved text does not parse");
    return 0;
}
