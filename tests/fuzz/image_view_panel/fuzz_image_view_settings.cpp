// Arbitrary serial text read as a group and handed to an image view's
// load_settings: nothing may crash, the display keeps a finite zoom inside
// its clamp, a finite exposure and a finite non-zero gamma, and what is
// saved afterwards reads back as serial text.
// Needs an X server (scripts/fuzz runs it under xvfb-run).
#include <FL/Fl.H>
#include <FL/x.H>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "image_view_panel/image_view.h"
#include "image_view_panel/image_view_gl_widget.h"
#include "image_view_panel/image_view_module.h"
#include "qd_base/core_log.h"
#include "qd_color/color_io_manager.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_window.h"
#include "qd_img_files/plate_image_manager.h"
#include "qd_modules/module_widget.h"
#include "qd_of/of_class.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_value.h"

namespace {

class FuzzWindow : public GuiWindow {
public:
    explicit FuzzWindow(GuiApp& app) : GuiWindow(app, 0, 0, 800, 300, "fuzz") {}
};

struct World {
    std::unique_ptr<GuiApp> app;
    ImageView* view = nullptr;
};

void check(const bool& holds, const char* what)
{
    if (holds) return;
    std::fprintf(stderr, "fuzz_image_view_settings: %s\n", what);
    std::abort();
}

World& world()
{
    static World* w = [] {
        World* made = new World;  // kept for the process: the fuzzer never ends it
        fl_open_display();
        check(fl_display != nullptr, "no X display");
        // Unknown names warn once each: quiet, or the log is the run.
        CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_ERROR);
        made->app = std::make_unique<GuiApp>(0, nullptr);
        made->app->on_start();
        PlateImageManager::create(*made->app);
        ColorIOManager::static_init(made->app.get());
        CoreVector<OfClass*> classes;
        on_register_module(*made->app, classes);
        check(classes.get_count() == 1, "the class did not register");
        GuiWindow* window = new FuzzWindow(*made->app);
        OfObject* object = made->app->get_factory().add_object("view", "ImageViewPanel");
        ModuleWidget* module = dynamic_cast<ModuleWidget*>(object->get_module());
        module->create_widget(*window)->resize(0, 0, 800, 300);
        made->view = get_object_image_view(*object);
        check(made->view != nullptr, "no view");
        return made;
    }();
    return *w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& w = world();
    ParserGroup group;
    if (!group.set_text(reinterpret_cast<const char*>(data), static_cast<unsigned int>(size),
                        default_parser_serial_version, nullptr))
        return 0;
    w.view->load_settings(group);
    const ImageViewGlWidget& display = w.view->get_gl_widget();
    check(std::isfinite(display.get_zoom()) && display.get_zoom() >= 0.00147f && display.get_zoom() <= 32.0f,
          "the zoom left its clamp");
    check(std::isfinite(display.get_exposure()), "a non-finite exposure");
    check(std::isfinite(display.get_gamma()) && display.get_gamma() != 0.0f, "a gamma that cannot be inverted");
    ParserGroup saved;
    w.view->save_settings(saved);
    CoreString text;
    saved.get_text(text, false, true, 0);
    ParserGroup reread;
    check(reread.set_text(text, default_parser_serial_version, nullptr), "the saved settings do not read back");
    return 0;
}
