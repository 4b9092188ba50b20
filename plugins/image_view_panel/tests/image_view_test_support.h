/*
 * Builds the whole environment an image view needs and gives tests ways into its private state.
 * ImageViewTest::SetUp creates the managers, registers the classes, and then makes the window, the
 * view object and its widget; TearDown goes the other way. The access classes mostly read or write
 * single members and skip the view's own logic. RenderGate stops render workers at a chosen level
 * through hooks on the image module, so that a test can look at a half-finished render while the
 * GUI thread goes on.
 */
#pragma once
// Test support: a GUI application with the plate image manager, the image
// view class registered through the plug-in's entry point, the host's
// scene classes ("Image" objects get image modules), and an image view
// object whose widget sits in a shown window.

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "image_view_panel/image_view.h"
#include "image_view_panel/image_view_gl_widget.h"
#include "image_view_panel/image_view_module.h"
#include "image_view_panel/image_view_options_widget.h"
#include "image_view_panel/image_view_status_widget.h"
#include "image_view_panel/plate_image_list_button.h"
#include "qd_application/testing/app_scene_classes.h"
#include "qd_color/color_io_manager.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_img_files/plate_image_manager.h"
#include "qd_gui/application/gui_image_history.h"
#include "qd_modules/module_image.h"
#include "qd_modules/module_widget.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

class ImageViewTestAccess {
public:
    static GuiListButton& list(ImageView& v, const int& which)
    {
        // The order must match the enum at the end of this class, which supplies the index:
        // HISTORY is 5 and picks m_history_list. A value outside 0 to 6 reads past the array.
        GuiListButton* lists[] = {v.m_view_transform_list, v.m_visual_hint_list, v.m_min_quality_list,
                                  v.m_channel_group_list, v.m_channel_list, v.m_history_list, v.m_current_image_list};
        return *lists[which];
    }
    static const int& min_quality(const ImageView& v) { return v.m_min_quality; }
    static GuiCheckButton& show_squares(ImageView& v) { return *v.m_show_squares_button; }
    static GuiCheckButton& limited_region_button(ImageView& v) { return *v.m_limited_region_button; }
    static GuiNumberField& exposure(ImageView& v) { return *v.m_exposure_field; }
    static GuiNumberField& gamma(ImageView& v) { return *v.m_gamma_field; }
    static const int& use_specified_image(const ImageView& v) { return v.m_use_specified_image; }
    // Changes the id alone; no stored image is fetched or displayed.
    static void show_history_entry(ImageView& v, const int& id) { v.m_shown_history_id = id; }
    static void set_show_squares(ImageView& v, const bool& on) { v.m_show_squares = on; }
    static void set_view_transform(ImageView& v, const CoreString& name) { v.m_view_transform = name; }
    static GuiCheckButton& options_button(ImageView& v) { return *v.m_options_button; }
    static GuiCheckButton& overlay_button(ImageView& v) { return *v.m_overlay_button; }
    static GuiPushButton& snapshot_button(ImageView& v) { return *v.m_snapshot_button; }
    static GuiPushButton& clear_history_button(ImageView& v) { return *v.m_clear_history_button; }
    static GuiPushButton& reset_exposure_button(ImageView& v) { return *v.m_reset_exposure_button; }
    static GuiPushButton& reset_gamma_button(ImageView& v) { return *v.m_reset_gamma_button; }
    static GuiToolbar& toolbar(ImageView& v) { return *v.m_toolbar; }
    static const bool& show_squares_value(const ImageView& v) { return v.m_show_squares; }
    static CoreVector<int>& history_ids(ImageView& v) { return v.m_history_ids; }
    static void set_rendering(ImageView& v, const bool& rendering) { v.m_rendering = rendering; }
    static void set_auto_evaluation(ImageView& v, const bool& on) { v.m_auto_evaluation = on; }
    static const bool& history_list_dirty(const ImageView& v) { return v.m_history_list_dirty; }
    static void set_history_list_dirty(ImageView& v) { v.m_history_list_dirty = true; }
    // The two timers of a render in flight, as the render callbacks leave them.
    static void arm_render_timers(ImageView& v)
    {
        // The record has to exist before the second timer is added, because its address is that
        // timer's data and the key by which the timer is found again.
        v.m_pending_update = std::make_unique<ImageView::DeferredUpdate>();
        v.m_pending_update->owner = &v;
        v.get_application().add_timer(1000000, &ImageView::finish_render_timer, &v, true);
        v.get_application().add_timer(1000000, &ImageView::apply_deferred_update_timer, v.m_pending_update.get(),
                                      true);
    }
    // Takes the application and plain pointers, and dereferences neither v nor record, so it can
    // still be asked after the view is gone. Fetch the record with pending_record beforehand.
    static bool render_timers_pending(GuiApp& app, ImageView* v, void* record)
    {
        return app.is_timer_pending(&ImageView::finish_render_timer, v) ||
               app.is_timer_pending(&ImageView::apply_deferred_update_timer, record);
    }
    static void* pending_record(ImageView& v) { return v.m_pending_update.get(); }
    static void set_live_display_off(ImageView& v, const bool& off) { v.m_live_display_off = off; }
    // Stores the pointer without going through ImageView::set_image, so nothing that method does
    // takes place.
    static void set_bound_image(ImageView& v, ModuleImage* image) { v.m_image = image; }
    static void set_show_progress_flag(ImageView& v, const bool& on) { v.m_show_progress = on; }
    static GuiProgressBar& progress_bar(ImageView& v) { return *v.m_progress_bar; }
    static GuiPushButton& save_button(ImageView& v) { return *v.m_save_button; }
    static GuiNumberField& sampling_quality(ImageView& v) { return *v.m_sampling_quality_field; }
    static const bool& region_callbacks_on(const ImageView& v) { return v.m_region_callbacks_on; }
    static const int& snapshot_id(const ImageView& v) { return v.m_snapshot_id; }
    static void set_snapshot_id(ImageView& v, const int& id) { v.m_snapshot_id = id; }
    static void set_deferred(ImageView& v, const bool& on) { v.m_evaluation_deferred = on; }
    // Runs the view's setter, unlike set_show_progress_flag, which only writes the member.
    static void apply_show_progress(ImageView& v, const bool& on) { v.set_show_progress(on); }
    static void set_use_specified_image(ImageView& v, const int& mode) { v.m_use_specified_image = mode; }
    // These values index the array in list(); add or move a name in both places together.
    enum { VIEW_TRANSFORM, VISUAL_HINT, MIN_QUALITY, CHANNEL_GROUP, CHANNEL, HISTORY, CURRENT_IMAGE };
};

class ImageViewGlWidgetTestAccess {
public:
    static void set_ocio(ImageViewGlWidget& d, const char* text, const bool& enabled)
    {
        d.m_ocio_shader_text = text;
        d.m_color_converter_enabled = enabled;
    }
    static void set_lut(ImageViewGlWidget& d, const unsigned& count)
    {
        // Replaces the table with one of count floats. The dirty flag is what makes a draw upload
        // it: upload_display calls upload_lut only while the flag is set.
        d.m_lut_data = CoreArray<float>(count);
        d.m_lut_dirty = true;
    }
    static int redraw_requested(const ImageViewGlWidget& d) { return d.m_redraw_requested.load(); }
    // Lets the next image of any quality apply.
    static void forget_quality(ImageViewGlWidget& d) { d.m_current_quality = -1; }
    // The queued regions, taken out in order.
    static std::vector<std::unique_ptr<ImageViewGlWidget::UpdateRegionData>> take_regions(ImageViewGlWidget& d)
    {
        std::vector<std::unique_ptr<ImageViewGlWidget::UpdateRegionData>> out;
        // Moving region into the vector leaves it null, ready to receive the next one. The loop
        // ends when pop finds nothing, and the caller then owns the regions.
        std::unique_ptr<ImageViewGlWidget::UpdateRegionData> region;
        while (d.m_update_regions.pop(region)) out.push_back(std::move(region));
        return out;
    }
    static unsigned queued_regions(const ImageViewGlWidget& d) { return d.m_update_regions.get_count(); }
    static const RUzuzVec4<float>& aspect_canvas_window(const ImageViewGlWidget& d) { return d.m_aspect_canvas_window; }
    static const int& display_width(const ImageViewGlWidget& d) { return d.m_display_width; }
    static const ImageHandle& uploaded_image(const ImageViewGlWidget& d) { return d.m_uploaded_image; }
    // Calls the timer's function directly, so a test need not wait for the timer to expire.
    static void run_update_timer(ImageViewGlWidget& d) { ImageViewGlWidget::on_update_timer(&d); }
};

class ImageViewTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        // Must come before any view is built: a PlateImageListButton calls
        // PlateImageManager::get() and connects to the manager in its constructor.
        PlateImageManager::create(app());
        ColorIOManager::static_init(&app());
        // Adds the "Image" class that the next line looks up. A failed ASSERT returns from this
        // SetUp only, so a derived SetUp has to test HasFatalFailure itself.
        ASSERT_TRUE(add_scene_classes(app().get_factory().get_classes()));
        OfClass* image_class = app().get_factory().get_classes().exists("Image");
        m_image_callbacks.create_module = &ModuleObjectCallbacks::create_module_of<ModuleImage>;
        m_image_callbacks.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        // Set before any "Image" object is made, so that add_object yields objects with a
        // ModuleImage behind them. A derived fixture may set other callbacks afterwards, as
        // ImageViewHistoryTest does to get its RecordingImage.
        image_class->set_callbacks(m_image_callbacks);
        CoreVector<OfClass*> classes;
        // The plug-in's entry point adds the class "ImageViewPanel" used below; the check that
        // follows expects exactly one class from it.
        on_register_module(app(), classes);
        ASSERT_EQ(classes.get_count(), 1u);
        window = new GuiWindow(app(), 40, 40, 1200, 400, "image view");
        object = app().get_factory().add_object("view", "ImageViewPanel");
        ASSERT_NE(object, nullptr);
        module = dynamic_cast<ModuleWidget*>(object->get_module());
        ASSERT_NE(module, nullptr);
        container = module->create_widget(*window);
        ASSERT_NE(container, nullptr);
        container->resize(0, 0, 1200, 400);
        // Looked up only after create_widget, which builds the widget the view belongs to.
        view = get_object_image_view(*object);
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override
    {
        // A copy: destroying a window takes it out of the list.
        const CoreVector<GuiWindow*> windows = app().get_top_windows();
        for (GuiWindow* w : windows) w->destroy();
        // Runs the pending deletions while both managers still exist, since the plate buttons are
        // connected to the plate image manager.
        pump_deletions();
        PlateImageManager::destroy();
        ColorIOManager::destroy();
        GuiAppTest::TearDown();
    }
    // The name must be an attribute the object has, as the result is dereferenced unchecked.
    OfAttr& attr(const char* name) { return *object->get_attribute(name); }
    ImageViewGlWidget& display() { return view->get_gl_widget(); }
    // Another image view object with its widget, in the same window.
    ImageView& make_view(const char* name)
    {
        OfObject* other = app().get_factory().add_object(name, "ImageViewPanel");
        GuiWidget* widget = dynamic_cast<ModuleWidget*>(other->get_module())->create_widget(*window);
        widget->resize(0, 0, 1200, 400);
        return *get_object_image_view(*other);
    }
    // The module of a "render" image object of the size, rendered in buckets
    // of the side by the number of workers.
    ModuleImage* add_render_image(const unsigned& width, const unsigned& height, const unsigned& bucket,
                                  const unsigned& threads)
    {
        OfObject* made = app().get_factory().add_object("render", "Image");
        // A null result means the object could not be made or its module is no ModuleImage.
        // Derived modules pass the cast too.
        ModuleImage* image = made ? dynamic_cast<ModuleImage*>(made->get_module()) : nullptr;
        if (!image) return nullptr;
        image->set_size(width, height);
        image->set_bucket_size(bucket);
        image->set_render_thread_count(threads);
        return image;
    }

    // Kept as a member so that a derived fixture can change create_module alone and set the
    // callbacks again with destroy_module unchanged.
    ModuleObjectCallbacks m_image_callbacks;
    // This and the pointers below stay null when SetUp stops early, so a TearDown that uses them
    // must test them first. The fixture does not delete them; the window goes through destroy().
    GuiWindow* window = nullptr;
    OfObject* object = nullptr;
    ModuleWidget* module = nullptr;
    GuiWidget* container = nullptr;
    ImageView* view = nullptr;
};

// The fixture with its window and view on screen.
class ImageViewShownTest : public ImageViewTest {
protected:
    void SetUp() override
    {
        ImageViewTest::SetUp();
        // Without this check a failed base SetUp would leave window or view null for the calls
        // below.
        if (HasFatalFailure()) return;
        window->show();
        view->show();
        ASSERT_TRUE(pump_until([&] { return view->is_shown(); }));
    }
};

// Holds the render's workers at their first bucket of a level until
// opened, so that a test sees the view between two levels; by default a wait
// for the render opens it too. The hooks share the gate's state: a worker may
// still call a copy of the bucket hook after the gate went, and must find it
// open.
class RenderGate {
public:
    enum WaitHook { OPEN_ON_WAIT, NO_WAIT_HOOK };
    // The image must outlive the gate, whose destructor still calls it. Create the gate before the
    // level is rendered, or its buckets pass unheld.
    RenderGate(ModuleImage& image, const int& level, const WaitHook& wait = OPEN_ON_WAIT)
        : m_image(&image), m_state(std::make_shared<State>()), m_wait(wait)
    {
        // Written without the lock because no hook has the state yet; it does not change
        // afterwards.
        m_state->level = level;
        // Captures the shared state and not this, so a copy of the hook stays valid after the gate
        // is destroyed.
        image.set_bucket_hook([state = m_state](const ModuleImage::Quality& quality, const RUzuzVec4<int>&) {
            std::unique_lock<std::mutex> hold(state->lock);
            // With level 2, buckets of level 1 pass straight through, the first of level 2 waits
            // below, and once the gate is open all pass.
            if (quality != state->level || state->open) return;
            state->reached = true;
            state->changed.notify_all();
            // Waiting releases the lock, which lets reached() and open() take it meanwhile. The
            // predicate sends a worker back to sleep after a spurious wake-up.
            state->changed.wait(hold, [&state] { return state->open; });
        });
        // A caller waiting for the render would otherwise block forever on workers that are
        // themselves held here.
        if (wait == OPEN_ON_WAIT) image.set_wait_hook([state = m_state](void*) { open(*state); });
    }
    ~RenderGate()
    {
        // Opened before the hooks are removed: a worker already asleep in the hook is woken only
        // by this, not by clearing it.
        open();
        m_image->set_bucket_hook(nullptr);
        if (m_wait == OPEN_ON_WAIT) m_image->set_wait_hook(nullptr);
    }
    RenderGate(const RenderGate&) = delete;
    RenderGate& operator=(const RenderGate&) = delete;
    bool reached()
    {
        const std::lock_guard<std::mutex> hold(m_state->lock);
        return m_state->reached;
    }
    void open() { open(*m_state); }

private:
    struct State {
        // Guards reached and open.
        std::mutex lock;
        std::condition_variable changed;
        int level = 0;
        bool reached = false;
        bool open = false;
    };
    static void open(State& state)
    {
        // The flag changes under the lock, so a worker cannot test it, miss the notification and
        // then sleep for good. Nothing sets it back to false, so a gate works once.
        const std::lock_guard<std::mutex> hold(state.lock);
        state.open = true;
        state.changed.notify_all();
    }
    ModuleImage* m_image;
    std::shared_ptr<State> m_state;
    WaitHook m_wait;
};

// A display of 400 by 200 pixels showing an image of that size at zoom 1,
// not panned.
inline void frame_display(ImageViewGlWidget& d)
{
    // Keeps the display's position and changes its size only. As display and image sizes agree,
    // one display pixel stands for one image pixel, which keeps expected coordinates in tests
    // simple.
    d.resize(d.get_x(), d.get_y(), 400, 200);
    d.set_image_size(400, 200);
    d.set_zoom(1.0f);
    d.set_pan(0, 0);
}
