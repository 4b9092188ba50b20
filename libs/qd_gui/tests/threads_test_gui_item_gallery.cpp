// Image cells of the gallery while their image modules compute levels on
// threads of their own: rebuilds release and destroy the cells in the middle
// of the deliveries, and no level or resize result reaches a cell that went.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/x.H>

#include <random>
#include <string>
#include <vector>

#include "gui_test_widgets.h"
#include "qd_application/app_selection.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/item_views/gui_item_gallery.h"
#include "qd_gui/item_views/gui_item_gallery_thumbnail.h"
#include "qd_gui/item_views/gui_thumbnail_resize_task.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_modules/testing/module_doubles.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_text_parser/parser_group.h"

namespace {

class GuiItemGalleryThreadsTest : public GuiAppTest {
protected:
    void TearDown() override
    {
        for (GuiWindow* w : app().get_top_windows()) w->destroy();
        pump_deletions();
        GuiAppTest::TearDown();
    }
};

TEST_F(GuiItemGalleryThreadsTest, RebuildsDuringLevelDeliveriesLeaveNoCallbackToAGoneCell)
{
    OfClassFactory& classes = app().get_factory().get_classes();
    ASSERT_NE(classes.add("ProjectItem", "", 0), nullptr);
    register_module_test_classes(classes);
    OfContext* scene = app().get_factory().get_root().add_context("scene", nullptr);
    ASSERT_NE(scene, nullptr);
    std::vector<TestImage*> modules;
    for (int i = 0; i < 8; ++i) {
        OfObject* image = scene->add_object(("plate" + std::to_string(i)).c_str(), "Image", 0, 0);
        ASSERT_NE(image, nullptr);
        auto* module = dynamic_cast<TestImage*>(image->get_module());
        ASSERT_NE(module, nullptr);
        module->set_size(640 + 64 * unsigned(i), 360);
        modules.push_back(module);
    }
    auto* window = new TestWindow(app(), 40, 40, 700, 500);
    auto* viewport = new GuiViewportWidget(*window, 0, 0, 700, 500);
    viewport->change_working_context(*scene);
    auto* gallery = new GuiItemGallery(*viewport, 0, 0, 700, 500, true);
    gallery->set_context(scene);
    window->show();
    ASSERT_TRUE(pump_until([&] { return window->fl_window()->shown() && fl_xid(window->fl_window()); }));
    // Every cell asks its module to compute; the levels arrive on the modules' threads.
    ParserGroup refresh;
    refresh.set_text("force_refresh yes", 17, default_parser_serial_version, nullptr);
    gallery->load_settings(refresh);
    std::mt19937 random(148);
    const char* filters[] = {"", "plate", "plate1", "*"};
    for (int round = 0; round < 40; ++round) {
        // A new level on a random module, then a rebuild that releases every cell.
        modules[random() % modules.size()]->script_level(ModuleImage::Quality(random() % 5));
        gallery->set_filter_name(filters[random() % 4], false);
        gallery->widget_update();
        for (unsigned i = 0; i < gallery->get_item_count(); ++i) gallery->get_item(i)->widget_update();
        if (random() % 3 == 0) pump_ticks(1);
    }
    gallery->set_filter_name("", false);
    gallery->widget_update();
    ASSERT_EQ(gallery->get_item_count(), 8u);
    // The cells of the last build all get their preview.
    ASSERT_TRUE(pump_until([&] {
        bool all = true;
        for (unsigned i = 0; i < gallery->get_item_count(); ++i) {
            auto* t = dynamic_cast<GuiItemGalleryThumbnailImage*>(gallery->get_item(i));
            if (!t) return false;
            t->widget_update();
            all = all && !t->is_needs_update();
        }
        return all;
    }));
    window->destroy();
    EXPECT_TRUE(pump_deletions());
}

}  // namespace
