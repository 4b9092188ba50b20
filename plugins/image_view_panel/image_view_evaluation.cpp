// The image view's evaluation: binding an image, the quality a zoom needs,
// starting, stopping and restarting the image's progressive computation,
// and the callbacks that bring its levels, progress and regions back.
//
// The callbacks run on the image's render threads: there they only record
// what arrived, under the update lock, and post one 0 ms timer; the GUI and
// display work happens in that timer on the GUI thread. Lock order: the
// update lock, then the canvas lock (the display's image lock).

#include "image_view_panel/image_view.h"

#include "image_view_panel/image_view_gl_widget.h"
#include "image_view_panel/image_view_status_widget.h"
#include "qd_application/app_selection.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_image_history.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_progress_bar.h"
#include "qd_gui/core/gui_tool_handler.h"
#include "qd_gui/fields/gui_number_field.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_img/image_canvas.h"
#include "qd_modules/module_group.h"
#include "qd_modules/module_image.h"
#include "qd_modules/module_widget.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {
// The update lock is of the plain type and the canvas lock of the recursive one. Code that holds
// the update lock must therefore not call a method that takes it, such as start_evaluation() or
// apply_level().
typedef SysThreadLockGuard<SysThreadLock> UpdateHold;
typedef SysThreadLockGuard<SysThreadLockRecursive> CanvasHold;
} // namespace

// Static functions that fit the image's callback signatures. The client pointer is the view given
// at registration, and the same pointer is the key for removal.
struct ImageViewCallbacks {
    static ImageView& view(void* client) { return *static_cast<ImageView*>(client); }

    static void on_image_level(void* client, const ModuleImage::Quality& level, ImageHandle image)
    {
        ImageView& v = view(client);
        UpdateHold hold(*v.m_update_lock);
        // Set once the full level has arrived and cleared by start_evaluation(). In between,
        // levels, progress and regions of the finished computation are dropped.
        if (v.m_stopping) return;
        // Later regions must not disturb the finished display.
        if (level == ModuleImage::QUALITY_FULL) v.m_stopping = true;
        ImageView::DeferredUpdate& r = *v.m_pending_update;
        // The record has room for one level. A newer one that arrives before the timer runs
        // replaces the older, which is then not shown.
        r.image = image;
        r.quality = level;
        // The size is taken together with the image, under the lock that also guards m_image, so
        // the GUI thread applies a pair that belongs together.
        r.width = int(v.m_image->get_width());
        r.height = int(v.m_image->get_height());
        r.has_level = true;
        // Levels and region starts draw from one counter, which lets the GUI thread tell which
        // came first even though both wait in one record.
        r.level_order = ++r.order;
        v.post_deferred_update();
    }

    static void on_progress(void* client, const float& progress)
    {
        ImageView& v = view(client);
        UpdateHold hold(*v.m_update_lock);
        if (v.m_stopping) return;
        // Overwritten, not queued: the bar needs just the latest value.
        v.m_pending_update->progress = progress;
        v.m_pending_update->has_progress = true;
        v.post_deferred_update();
    }

    static void on_region_init(void* client, const ModuleImage::ImageProgressInitInfo& info)
    {
        ImageView& v = view(client);
        // Done before the lock and before the stop test, so the widget is told even when the
        // record below is skipped.
        v.m_gl_widget->mark_progress_dirty();
        UpdateHold hold(*v.m_update_lock);
        if (v.m_stopping) return;
        ImageView::DeferredUpdate& r = *v.m_pending_update;
        r.region_canvas = info.get_canvas();
        r.region_previous = info.get_previous_image();
        r.has_region_init = true;
        r.init_order = ++r.order;
        v.post_deferred_update();
    }

    static void on_region_image(void* client, ImageHandle*)
    {
        ImageView& v = view(client);
        // While the application is stopping evaluations the snapshot mark is left alone, but the
        // widget is still told that the image changed. Unlike the other callbacks, this one does
        // not look at m_stopping.
        if (!v.get_application().must_stop_evaluation()) {
            UpdateHold hold(*v.m_update_lock);
            v.m_pending_update->clear_snapshot = true;
            v.post_deferred_update();
        }
        v.m_gl_widget->mark_image_changed();
    }

    static void on_regions(void* client, ImageHandle* image, const CoreVector<RUzuzVec4<int>>& regions)
    {
        ImageView& v = view(client);
        if (!image || image->is_empty()) return;
        {
            // Held for the test alone. The regions are then added without the update lock, so a
            // long list does not hold up the other callbacks or the GUI thread.
            UpdateHold hold(*v.m_update_lock);
            if (v.m_stopping) return;
        }
        // Installed only while the progress is shown; removal waits for
        // calls in flight.
        ImageCanvas* canvas = image->get_canvas();
        for (unsigned i = 0; i < regions.get_count(); ++i) {
            const RUzuzVec4<int>& r = regions[i];
            v.m_gl_widget->add_update_region(r.x, r.y, r.z, r.w, canvas);
        }
        v.m_gl_widget->redraw();
    }

    static void on_regions_end(void* client, const CoreVector<RUzuzVec4<int>>&)
    {
        // Only a repaint request: it is safe from any thread.
        view(client).m_gl_widget->redraw();
    }
};

// ---- Quality ---------------------------------------------------------------------------------------

int ImageView::quality_for_zoom(const double& zoom)
{
    // From half size up, the full level is needed, and the search below can be skipped.
    if (zoom >= 0.5) return ModuleImage::QUALITY_FULL;
    int result = ModuleImage::QUALITY_LOWEST;
    for (int candidate = 1; candidate <= ModuleImage::QUALITY_FULL; ++candidate) {
        // A level is good enough until the zoom reaches half its value: one with the value 0.5 is
        // taken from zoom 0.25 up. Stopping at the first level that is too fine relies on the
        // values rising with the candidate number.
        if (ModuleImage::get_quality_level(candidate) * 0.5 > zoom) break;
        result = candidate;
    }
    return result;
}

// ---- Small GUI steps --------------------------------------------------------------------------------

void ImageView::set_progress_value(const float& value)
{
    // The bar is optional, and without one the value is dropped.
    if (m_progress_bar) m_progress_bar->set_progress(value);
}

void ImageView::set_status_ready(const bool& ready)
{
    m_status_widget->set_state(ready ? ImageViewStatusWidget::STATE_READY : ImageViewStatusWidget::STATE_EVALUATING,
                               true);
}

void ImageView::set_result_buttons(const bool& enabled)
{
    for (GuiPushButton* button : {m_save_button, m_clear_history_button}) {
        if (enabled) button->enable();
        else button->disable();
        button->redraw();
    }
}

void ImageView::update_scene_counts()
{
    double geometries = 0.0, primitives = 0.0;
    const unsigned count = m_image ? m_image->get_layer_count() : 0u;
    for (unsigned i = 0; i < count; ++i) {
        // Layers that are not 3D, or have no group, add nothing. A group used by two layers is
        // counted twice.
        ModuleLayer3d* layer = dynamic_cast<ModuleLayer3d*>(m_image->get_layer(i));
        ModuleGroup* group = layer ? layer->get_group() : nullptr;
        if (!group) continue;
        // The counts are stored values, so a group marked dirty has to refresh them before they
        // are read.
        if (group->is_scene_object_info_dirty()) group->update_scene_object_info();
        geometries += group->get_geometry_count();
        primitives += group->get_primitive_count();
    }
    // The heads-up display reads them while they change.
    m_geometry_count.exchange(geometries);
    m_primitive_count.exchange(primitives);
}

// ---- Binding -----------------------------------------------------------------------------------------

void ImageView::install_region_callbacks()
{
    // The flag makes repeated calls harmless: set_image(), restart_evaluation() and
    // set_show_progress() can all ask for the callbacks without adding them twice.
    if (!m_image || m_region_callbacks_on) return;
    m_image->add_draw_region_callback(this, &ImageViewCallbacks::on_region_init, &ImageViewCallbacks::on_region_image,
                                      &ImageViewCallbacks::on_regions, &ImageViewCallbacks::on_regions_end);
    m_region_callbacks_on = true;
}

void ImageView::remove_region_callbacks()
{
    // Works on the image bound at the moment, so set_image() has to call it before it replaces
    // m_image.
    if (!m_image || !m_region_callbacks_on) return;
    m_image->remove_draw_region_callback(this);
    m_region_callbacks_on = false;
}

void ImageView::set_image(ModuleImage* image)
{
    // Binding the same image again does nothing, so this is no way to force a new evaluation;
    // restart_evaluation() does that.
    if (image == m_image) return;
    // Going away, the view leaves its host (which may be going too) alone.
    GuiViewportWidget* host = m_constructed ? get_parent_viewport_widget(this) : nullptr;
    if (host) host->select_item_stealth(image ? image->get_object() : nullptr, "images");
    { UpdateHold barrier(*m_update_lock); }
    {
        CanvasHold hold(*m_canvas_lock);
        // The display lets go of the old image before that image is unbound, so it is not left
        // showing the canvas of an image the view no longer follows.
        m_gl_widget->set_image(ImageHandle::get_empty_handle(), quality_for_zoom(m_gl_widget->get_zoom()), -1, -1, 0);
    }
    m_image_width = 0;
    m_image_height = 0;
    if (m_image) {
        // Each of these waits for the image's calls in flight, so that no
        // callback reaches the view once it is unbound.
        m_image->stop_compute_image(this);
        m_forced_evaluation = false;
        if (OfObject* old = m_image->get_object()) disconnect_all(*old);
        disconnect_all(*m_image);
        m_image->remove_image_level_update_callback(this);
        remove_region_callbacks();
        m_region_callbacks_on = false;
        m_image->remove_progress_update_callback(this);
    }
    {
        UpdateHold hold(*m_update_lock);
        // Swapped under the update lock because on_image_level() reads m_image under it.
        m_image = image;
        // Created once and then reused for later images: a posted timer holds the record's
        // address, so the record must not be replaced. It must also exist before the callbacks are
        // added further down, since they write into it without a test.
        if (!m_pending_update) m_pending_update = std::make_unique<DeferredUpdate>();
        m_pending_update->owner = this;
    }
    // A specified image is the hosting object's "image": binding a render
    // is no user edit, so it is written without undo.
    ModuleWidget* hosted = host && m_use_specified_image == 1 ? host->get_module() : nullptr;
    if (OfAttr* held = hosted && hosted->get_object() ? hosted->get_object()->get_attribute("image") : nullptr) {
        OfObject* referenced = held->get_object(0);
        // Written only if the attribute does not refer to this image yet. An empty attribute with
        // a null image already agrees and is left alone.
        if ((referenced && referenced->get_module() != image) || (!referenced && image)) {
            if (held->get_value_count() == 0) held->set_value_count(1, nullptr);  // an empty list has no value 0
            held->set_object(image ? image->get_object() : nullptr, 0);
        }
    }
    // Without an image there is nothing to wait for, so the view reports itself finished: full
    // progress and the ready state. The old image's callbacks are gone by now.
    if (!image) {
        m_save_button->disable();
        m_sampling_quality_field->disable();
        set_progress_value(1.0f);
        m_limited_region_button->disable();
        set_status_ready(true);
        return;
    }
    m_limited_region_button->enable();
    OfObject* object = image->get_object();
    if (object && object->is_editable(0xffff)) {
        OfAttr* quality = object->get_attribute("sampling_quality");
        if (quality && quality->is_editable(0xffff)) m_sampling_quality_field->enable();
        else m_sampling_quality_field->disable();
        // Filled in even if the attribute itself cannot be edited, so the field shows the value
        // while it is disabled.
        if (quality) m_sampling_quality_field->set_value(quality->get_double(0));
    } else {
        m_sampling_quality_field->disable();
    }
    if (object) {
        // These connections last until the next call of set_image(), which removes them through
        // disconnect_all() on the object and on the image.
        connect(*object, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &ImageView::on_image_attribute_change, nullptr);
        connect(*object, "EVT_ID_OF_OBJECT_RENAME", &ImageView::on_image_rename, nullptr);
    }
    connect(*image, ModuleImage::s_event_pixel_aspect_ratio_change, &ImageView::on_pixel_aspect_ratio_change,
            nullptr);
    // Added after m_image and the pending record are set, because a callback may come from a
    // render thread as soon as it is registered.
    image->add_image_level_update_callback(this, &ImageViewCallbacks::on_image_level);
    image->add_progress_update_callback(this, &ImageViewCallbacks::on_progress);
    if (m_show_progress) install_region_callbacks();

    m_image_width = int(image->get_width());
    m_image_height = int(image->get_height());
    image->check_need_to_dirty();
    m_gl_widget->set_image_region(image->get_normalized_limited_region());
    m_gl_widget->set_image_region_enabled(image->is_limited_region_enabled());
    m_gl_widget->set_pixel_aspect_ratio(image->get_pixel_aspect_ratio());

    const int target = quality_for_zoom(m_gl_widget->get_zoom());
    ImageHandle best;
    ModuleImage::Quality level = 0;
    if (image->get_highest_quality_image(best, level)) {
        // The display gets the coarser level that suits the zoom, but level keeps the number of
        // the highest one held. The test for a finished image below therefore still looks at the
        // best level.
        if (level > target) best = image->get_image(target, false, &m_limited_region);
        {
            CanvasHold hold(*m_canvas_lock);
            m_canvas = best;
            m_gl_widget->set_image(best, image->get_progress_quality(), m_image_width, m_image_height, 0);
        }
        update_displayed_channels();
        // A full level dirtied since it was made (the scene changed) is
        // shown meanwhile, and evaluated again.
        if (level == ModuleImage::QUALITY_FULL && !image->is_image_dirty(level, false)) {
            m_gl_widget->m_has_low_res = false;
            set_progress_value(1.0f);
            m_rendering = false;
            m_forced_evaluation = false;
            set_status_ready(true);
            set_result_buttons(true);
            update_scene_counts();
            add_render_to_history(best);
        } else if (!is_shown()) {
            // A hidden view does not compute. It stops what is running and sets
            // m_evaluation_deferred to note that an evaluation is still owed.
            if (m_rendering) stop_evaluation();
            m_rendering = false;
            m_evaluation_deferred = true;
        } else {
            // What exists is shown already, but it is coarse or out of date, so saving is off and
            // the state is evaluating until finish_render() runs.
            set_result_buttons(false);
            set_status_ready(false);
            set_progress_value(image->get_progress());
            m_gl_widget->m_update_timer.reset();
            start_evaluation();
        }
        return;
    }
    {
        CanvasHold hold(*m_canvas_lock);
        m_canvas = ImageHandle::get_empty_handle();
        // The canvas is empty, but the image's real size is passed on, so the widget knows the
        // frame before the first level arrives.
        m_gl_widget->set_image(m_canvas, 0, m_image_width, m_image_height, 0);
    }
    if (!is_shown()) {
        if (m_rendering) stop_evaluation();
        m_rendering = false;
        m_evaluation_deferred = true;
        return;
    }
    m_save_button->disable();
    m_save_button->redraw();
    set_status_ready(false);
    set_progress_value(0.0f);
    { CanvasHold barrier(*m_canvas_lock); }
    m_gl_widget->m_update_timer.reset();
    start_evaluation();
}

// ---- Requests -------------------------------------------------------------------------------------------

void ImageView::start_evaluation()
{
    {
        UpdateHold hold(*m_update_lock);
        // Must come before compute_image(): while the flag is set, the callbacks drop what the new
        // computation delivers.
        m_stopping = false;
    }
    // Stays set when automatic evaluation is off and none is forced, which marks a request not yet
    // served. The two paths that call compute_image() clear it.
    m_evaluation_pending = true;
    if (!m_image || !(m_auto_evaluation || m_forced_evaluation)) return;
    const int target = get_application().get_always_compute_full_quality() ? ModuleImage::QUALITY_FULL
                                                                            : quality_for_zoom(m_gl_widget->get_zoom());
    // A limited region counts only if it is switched on and both its z and w are above zero;
    // otherwise null is passed in its place.
    const RUzuzVec4<float>* region =
        m_limited_region_enabled && m_limited_region.z > 0.0f && m_limited_region.w > 0.0f ? &m_limited_region : nullptr;
    ImageHandle best;
    ModuleImage::Quality level = 0;
    // Only a level still up to date is reported as it is; a dirtied one is
    // rendered again, from the coarsest level asked for.
    if (m_image->get_highest_quality_image(best, level) && level >= target && !m_image->is_image_dirty(level, false)) {
        m_forced_evaluation = false;
        m_evaluation_pending = false;
        // Start and target are the same level, so the finished result comes back through the
        // normal level callback and is displayed by the same path as a rendered one.
        m_image->compute_image(level, level, this, region, 0.0, false);
        return;
    }
    // The first level must not lie above the target: with a minimum of 3 and a target of 1, the
    // computation runs from 1 to 1.
    m_image->compute_image(std::min(m_min_quality, target), target, this, region, 0.0, false);
    m_rendering = true;
    m_evaluation_pending = false;
    select_latest_entry();
    set_status_ready(false);
}

void ImageView::stop_evaluation()
{
    if (!m_image) return;
    // m_rendering is left as it is. Most callers clear it right after this call; on_zoom_changed()
    // leaves that to the finish_render() timer it posts.
    m_image->stop_compute_image(this);
    m_forced_evaluation = false;
}

void ImageView::restart_evaluation()
{
    if (!m_image) return;
    m_evaluation_pending = true;
    // With automatic evaluation off and none forced, the request is just noted, and the buttons,
    // the status and the progress stay as they are.
    if (!(m_auto_evaluation || m_forced_evaluation)) return;
    { UpdateHold barrier(*m_update_lock); }
    // This reset is what sets a restart apart from start_evaluation(): saving is off and the bar
    // is back at zero before the new computation can report.
    set_result_buttons(false);
    set_status_ready(false);
    set_progress_value(0.0f);
    m_gl_widget->m_update_timer.reset();
    m_evaluation_deferred = false;
    m_evaluation_pending = false;
    start_evaluation();
    if (m_show_progress) install_region_callbacks();
}

// ---- Handlers ---------------------------------------------------------------------------------------------

void ImageView::on_zoom_changed(const double& old_zoom, const double& new_zoom)
{
    if (!m_image || m_live_display_off) return;
    const int level = quality_for_zoom(new_zoom);
    // Only a change of level matters. Going from zoom 0.6 to 0.9 stays at full quality and ends
    // here, as does a level that is already shown or about to be.
    if (level == quality_for_zoom(old_zoom) || level == m_gl_widget->get_current_quality() ||
        level == m_gl_widget->get_pending_quality())
        return;
    // The level now needed is out of date, so it has to be computed. Below this point it is known
    // to be up to date, and the work is display alone.
    if (m_image->is_image_dirty(level, false)) {
        start_evaluation();
        return;
    }
    // A computation still running is no longer needed for this zoom, unless full quality is asked
    // for at every zoom; then it goes on undisturbed.
    if (m_rendering) {
        if (get_application().get_always_compute_full_quality()) return;
        stop_evaluation();
    }
    set_progress_value(m_image->get_progress());
    get_application().add_timer(0, &ImageView::finish_render_timer, this, true);
    m_gl_widget->set_tool_quality(level);
    if (m_canvas.is_empty()) return;
    UpdateHold update(*m_update_lock);
    CanvasHold canvas(*m_canvas_lock);
    ImageHandle best;
    ModuleImage::Quality highest = 0;
    if (m_image->get_highest_quality_image(best, highest)) {
        // The canvas is replaced only if its data window differs from that of the best image;
        // otherwise the one on display is kept.
        if (!(best->get_data_window() == m_canvas->get_data_window())) m_canvas = best;
    }
    // The number of levels between the highest held and the one needed: 4 held and 2 needed gives
    // 2. It is held at zero because a negative value would turn into a huge unsigned number.
    const int offset = highest - level > 0 ? highest - level : 0;
    m_gl_widget->set_image(m_canvas, level, m_image_width, m_image_height, unsigned(offset));
}

void ImageView::on_compute_all_qualities_changed(EventObject&, const CoreString&, void*)
{
    const int target = quality_for_zoom(m_gl_widget->get_zoom());
    if (get_application().get_always_compute_full_quality()) {
        // Switched on: a new start is needed only if the zoom asks for less than full quality.
        // Otherwise the target is the full level anyway.
        if (target < ModuleImage::QUALITY_FULL) {
            if (m_rendering) stop_evaluation();
            m_rendering = false;
            start_evaluation();
        }
    } else if (m_gl_widget->get_current_quality() > target && m_rendering) {
        // Switched off while the computation has already passed what the zoom needs: stopping is
        // enough, as the level on display will do.
        stop_evaluation();
        m_rendering = false;
    } else if (target < ModuleImage::QUALITY_FULL) {
        // Switched off before the zoom's level was passed, or with nothing running: start again
        // with the lower target.
        stop_evaluation();
        m_rendering = false;
        start_evaluation();
    }
    redraw();
}

void ImageView::on_item_flags(OfObjectFactory& factory, const EventInfo&, void*)
{
    OfObject* object = factory.get_last_event_object();
    if (!object) return;
    // Flags of the bound image decide whether it is computed at all. A change on some other object
    // matters just to the tools.
    if (m_image && object->get_module() == m_image) {
        if (object->is_enabled()) m_sampling_quality_field->enable();
        else m_sampling_quality_field->disable();
        if (object->is_disabled()) {
            if (m_rendering) stop_evaluation();
            m_rendering = false;
        } else {
            // Needs no test for work already done: start_evaluation() reuses a level that is still
            // up to date.
            start_evaluation();
        }
        return;
    }
    m_gl_widget->get_tool_handler().update();
}

void ImageView::on_image_attribute_change(OfObject& image_object, const CoreString&, void*)
{
    // The object names the attribute being changed during the event; without one there is nothing
    // to react to.
    OfAttr* attr = image_object.get_changing_attr();
    if (!attr) return;
    const CoreString& name = attr->get_name();
    if (name == "sampling_quality") {
        const bool editable = attr->is_editable(0xffff);
        if (editable && !m_sampling_quality_field->is_enabled()) m_sampling_quality_field->enable();
        else if (!editable && m_sampling_quality_field->is_enabled()) m_sampling_quality_field->disable();
        m_sampling_quality_field->set_value(attr->get_double(0));
        // The field has been brought into line, and an image that is not dirty needs no new
        // computation. Otherwise the change runs on to the restart below.
        if (image_object.get_dirtiness() == 0) return;
    }
    if (name == "active_layer") {
        // The selection follows the active layer; no restart by itself.
        if (OfObject* layer = attr->get_object(0)) {
            CoreVector<OfItem*> items;
            items.add(layer);
            apply_selection(items, AppSelection::get_global_group_label());
            return;
        }
    }
    // Fewer than four values do not make a region, so the widget then keeps the one it has.
    if (name == "limited_region" && attr->get_value_count() >= 4)
        m_gl_widget->set_image_region(RUzuzVec4<float>(float(attr->get_double(0)), float(attr->get_double(1)),
                                                       float(attr->get_double(2)), float(attr->get_double(3))));
    if (name == "enable_limited_region") m_gl_widget->set_image_region_enabled(attr->get_bool(0));
    if (!attr->is_dg_active()) return;
    // Noted before the dirtiness test, so the scene counts are refreshed with the next level even
    // if this change alone starts nothing.
    if (name == "layers") m_scene_stats_dirty = true;
    if (image_object.get_dirtiness() == 0) return;
    m_snapshot_id = 0;
    if (!is_shown()) {
        if (m_rendering) {
            stop_evaluation();
            m_rendering = false;
            m_forced_evaluation = false;
        }
        // Hidden views postpone the work. The mark is cleared by restart_evaluation() or
        // finish_render().
        m_evaluation_deferred = true;
        return;
    }
    restart_evaluation();
    redraw();
}

void ImageView::on_pixel_aspect_ratio_change(EventObject&, const CoreString&, void*)
{
    if (m_image) m_gl_widget->set_pixel_aspect_ratio(m_image->get_pixel_aspect_ratio());
}

// ---- Progress ------------------------------------------------------------------------------------------------

void ImageView::post_deferred_update()
{
    // The caller must hold the update lock, since the posted flag and the record are shared with
    // the GUI thread. Three progress calls and a level arriving before the timer runs thus lead to
    // one timer.
    DeferredUpdate& record = *m_pending_update;
    if (record.posted) return;
    record.posted = true;
    // The timer gets the record and not the view, and finds the view through the record's owner.
    // The record must therefore stay in place until the timer has run.
    get_application().add_timer(0, &ImageView::apply_deferred_update_timer, &record, true);
}

void ImageView::finish_render_timer(void* view) { static_cast<ImageView*>(view)->finish_render(); }

void ImageView::apply_deferred_update_timer(void* record)
{
    DeferredUpdate* update = static_cast<DeferredUpdate*>(record);
    update->owner->apply_deferred_update(*update);
}

void ImageView::finish_render()
{
    // Runs from a 0 ms timer posted by apply_level() or on_zoom_changed(), and brings flags,
    // buttons and status to the finished state together.
    m_evaluation_deferred = false;
    m_forced_evaluation = false;
    set_status_ready(true);
    set_result_buttons(true);
    m_status_widget->redraw();
    m_rendering = false;
}

void ImageView::apply_deferred_update(DeferredUpdate& record)
{
    DeferredUpdate taken;
    {
        UpdateHold hold(*m_update_lock);
        // Copied under the lock and used after it is released, because apply_level() takes the
        // same lock again. The handles in the record are emptied so that it does not keep old
        // images alive.
        taken = record;
        record.image = ImageHandle::get_empty_handle();
        record.region_canvas = ImageHandle::get_empty_handle();
        record.region_previous = ImageHandle::get_empty_handle();
        record.has_level = record.has_progress = record.has_region_init = record.clear_snapshot = false;
        // Cleared in the same hold as the copy: a callback that comes later finds the flag down
        // and posts a new timer, so its data is not left lying.
        record.posted = false;
    }
    // Tested after the record has been emptied. Returning earlier would leave the posted flag set,
    // and later updates would get no timer.
    if (!m_image) return;
    if (taken.clear_snapshot) m_snapshot_id = 0;
    if (taken.has_progress) set_progress_value(taken.progress);
    // In the order they arrived: a level's start after the level before it.
    if (taken.has_region_init && (!taken.has_level || taken.init_order < taken.level_order))
        apply_region_init(taken.region_canvas, taken.region_previous);
    if (taken.has_level) apply_level(taken.quality, taken.image, taken.width, taken.height);
    // With a level numbered 8, a region start numbered 7 was applied before it and one numbered 9
    // is applied here. Equal numbers cannot occur, as both come from one counter.
    if (taken.has_region_init && taken.has_level && taken.init_order > taken.level_order)
        apply_region_init(taken.region_canvas, taken.region_previous);
}

void ImageView::apply_region_init(const ImageHandle& canvas, const ImageHandle& previous)
{
    // Updates are held back while the previous image and the new canvas are put in place, and the
    // redraw is asked for once both are set.
    m_gl_widget->m_updates_suspended = true;
    if (m_show_progress && !m_live_display_off) {
        m_gl_widget->set_pending_low_res_image(previous);
        show_canvas(canvas, true);
    }
    m_gl_widget->m_updates_suspended = false;
    m_gl_widget->redraw();
}

void ImageView::apply_level(const int& level, const ImageHandle& image, const int& width, const int& height)
{
    m_gl_widget->m_updates_suspended = true;
    set_progress_value(m_image->get_progress());
    const int target = quality_for_zoom(m_gl_widget->get_zoom());
    // The zoom's own level ends the evaluation, unless full quality is asked for at every zoom;
    // the full level ends it in both cases. The finish is posted as a timer, not called from here.
    if ((level == target && !get_application().get_always_compute_full_quality()) ||
        level == ModuleImage::QUALITY_FULL)
        get_application().add_timer(0, &ImageView::finish_render_timer, this, true);
    m_gl_widget->set_tool_quality(level);
    // Counting walks the layers, so it is done when the layers have changed and not for each
    // level.
    if (m_scene_stats_dirty) {
        update_scene_counts();
        m_scene_stats_dirty = false;
    }
    if (level == ModuleImage::QUALITY_FULL) {
        m_rendering = false;
        add_render_to_history(image);
    }
    {
        UpdateHold update(*m_update_lock);
        CanvasHold canvas(*m_canvas_lock);
        // Kept even with the live display off, so m_canvas follows the computation while the
        // widget is left untouched.
        m_canvas = image;
        if (!m_live_display_off) {
            // Raised before set_image() and lowered only if that returns true. Otherwise it stays
            // up, and the full update remains pending.
            m_gl_widget->m_pending_full_update = true;
            m_gl_widget->set_pending_low_res_image(ImageHandle::get_empty_handle());
            if (m_gl_widget->set_image(image, level, width, height, 0)) m_gl_widget->m_pending_full_update = false;
            m_gl_widget->redraw();
        }
    }
    if (!m_live_display_off) update_displayed_channels();
    m_gl_widget->m_updates_suspended = false;
}

void ImageView::show_canvas(ImageHandle image, const bool& replace_now)
{
    {
        CanvasHold hold(*m_canvas_lock);
        m_canvas = image;
        // Meant for the one set_image() call that follows, and lowered again before the canvas
        // lock is released, so that later calls are not forced as well.
        if (replace_now) m_gl_widget->m_full_update_requested = true;
        m_gl_widget->set_image(image, m_image ? m_image->get_progress_quality() : 0, m_image_width, m_image_height,
                               0);
        m_gl_widget->m_full_update_requested = false;
    }
    update_displayed_channels();
}

void ImageView::set_show_progress(const bool& show)
{
    if (!m_image) return;
    if (show) {
        // The computation is not restarted; the callbacks show what the running one delivers from
        // here on.
        install_region_callbacks();
        redraw();
        return;
    }
    // Removed before the best level is put up, so that no further region lands on the finished
    // picture.
    remove_region_callbacks();
    ImageHandle best;
    ModuleImage::Quality level = 0;
    // A positive history id keeps what is on display; otherwise the best level held takes the
    // place of the partly drawn canvas.
    if (m_shown_history_id <= 0 && m_image->get_highest_quality_image(best, level)) show_canvas(best, true);
    m_gl_widget->m_has_low_res = false;
    m_gl_widget->redraw();
    redraw();
}
