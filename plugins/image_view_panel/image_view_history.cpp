// The image view's part of the image history: the drop-down of the ids the
// view produced or was asked to show (the live render on top), finished
// renders and snapshots stored, an entry shown instead of the live render,
// removing and clearing with their questions, and the history's events.

#include <string>

#include "image_view_panel/image_view.h"
#include "image_view_panel/image_view_gl_widget.h"
#include "qd_appcore/app_dialog.h"
#include "qd_base/core_log.h"
#include "qd_color/color_io.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_image_history.h"
#include "qd_gui/browsers/gui_message_box.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_progress_bar.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_img/image_canvas.h"
#include "qd_modules/module_image.h"
#include "qd_of/of_object.h"

namespace {
// A list row carries its history id in the data pointer itself, so no row owns memory. Id 0, the
// live render, becomes a null pointer, and from_data() turns it back.
void* as_data(const intptr_t& value) { return reinterpret_cast<void*>(value); }
intptr_t from_data(void* data) { return reinterpret_cast<intptr_t>(data); }

// Held around each set_image() call below and around the copy of the canvas. It is recursive, so a
// method that holds it may call another one that takes it again on the same thread.
typedef SysThreadLockGuard<SysThreadLockRecursive> CanvasHold;

// A Yes/No question centred on the application's top window; true for Yes.
bool ask_yes_no(GuiApp& app, const CoreString& title, const CoreString& text)
{
    GuiWindow* top = app.get_top_window();
    GuiMessageBox* box = top ? new GuiMessageBox(*top, 0, 0, title, text)  // the window owns it
                             : new GuiMessageBox(app, 0, 0, title, text);
    box->set_style(AppDialog::STYLE_YES_NO);
    if (top)
        box->set_position(top->get_x() + (top->get_width() - box->get_width()) / 2,
                          top->get_y() + (top->get_height() - box->get_height()) / 2, true);
    // The answer is read as soon as show() returns, so this relies on show() waiting for the user.
    // Other events can run in that time, which is why the callers check with a GuiWidgetHandle
    // that the view still exists.
    box->show();
    const int answer = box->get_value().get_value();
    box->destroy();
    return answer == AppDialog::VALUE_YES;
}

CoreString object_name(const ModuleImage* image)
{
    const OfObject* object = image ? image->get_object() : nullptr;
    return object ? object->get_name() : CoreString();
}

// History ids are unsigned; the view keeps them as ints above 0.
int as_view_id(const unsigned& id) { return id == GuiImageHistory::NO_ITEM || id > 0x7fffffffu ? 0 : int(id); }
} // namespace

// Rebuilds the rows from m_history_ids. Row numbers and positions in m_history_ids need not match,
// as the live row adds one and lost ids drop out, so each row stores its own id as data.
void ImageView::fill_history_list()
{
    GuiImageHistory* history = get_application().get_image_history();
    if (!history || !history->is_enabled()) return;
    GuiListButton& list = *m_history_list;
    list.remove_all();
    if (m_rendering) {
        // While a render runs, row 0 is the live render with id 0 and the stored entries start at
        // row 1. Otherwise the first stored entry takes row 0.
        list.add_item("Latest", m_shown_history_id == 0, nullptr, as_data(0));
        m_snapshot_button->enable();
    } else if (m_snapshot_button->is_enabled()) {
        m_snapshot_button->disable();
    }
    bool listed = false;
    for (unsigned int i = 0; i < m_history_ids.get_count(); ++i) {
        const int id = m_history_ids[i];
        // Ids of entries the history no longer holds are skipped.
        const GuiImageHistoryItem* item = id > 0 ? history->get_item(unsigned(id)) : nullptr;
        if (!item) continue;
        CoreString name = item->name;
        if (name.is_empty()) {
            if (list.get_item_count() > 0) name = CoreString(std::to_string(list.get_item_count()).c_str());
            else name = m_image ? "Latest" : "0";
        }
        // The mark goes to the first entry that is really listed, which is not m_history_ids[0]
        // when that id was skipped.
        if (!listed) name += " (Latest)";
        listed = true;
        list.add_item(name, id == m_shown_history_id, nullptr, as_data(id));
    }
    if (listed) m_clear_history_button->enable();
    if (list.get_item_count() == 0) list.add_item("Latest", true, nullptr, as_data(0));
    // The live render counts as displayed when one of the evaluation modes is on and the selection
    // is row 0 or none (-1). With auto evaluation on, row 0 gives false and row 2 gives true.
    m_live_display_off = !((m_auto_evaluation || m_forced_evaluation) && list.get_selected_item_index() <= 0);
    m_history_list_dirty = false;
    list.redraw();
}

// Puts an entry on the display: an id above 0 is a stored image, 0 the live render. The selection
// in the list is at most moved to row 0 here, so a caller that wants another row selects it
// itself.
void ImageView::show_history_entry(int id)
{
    GuiImageHistory* history = get_application().get_image_history();
    const bool evaluating = m_auto_evaluation || m_forced_evaluation;
    if (!history || !history->is_enabled() || m_history_ids.get_count() == 0) {
        m_live_display_off = !evaluating;
        return;
    }
    // Set before the test for the same id, since the evaluation modes or the selected row may have
    // changed while the id did not.
    m_live_display_off = !evaluating || m_history_list->get_selected_item_index() >= 1;
    if (id == m_shown_history_id) return;
    m_shown_history_id = id;

    if (id <= 0 && m_image) {
        if (m_show_progress && !m_image->is_computing(this)) {
            ImageHandle best;
            ModuleImage::Quality level = 0;
            // A full image that is out of date is rendered again, not shown
            // as the live render.
            if (m_image->get_highest_quality_image(best, level) && level == ModuleImage::QUALITY_FULL &&
                !m_image->is_image_dirty(ModuleImage::QUALITY_FULL, false)) {
                CanvasHold hold(*m_canvas_lock);
                m_gl_widget->set_image(best, ModuleImage::QUALITY_FULL, best->get_width(), best->get_height(), 0);
            } else {
                restart_evaluation();
            }
        } else if (m_show_progress) {
            install_region_callbacks();
        } else {
            CanvasHold hold(*m_canvas_lock);
            m_gl_widget->set_image(m_canvas, ModuleImage::QUALITY_FULL, m_image_width, m_image_height, 0);
        }
        if (m_history_list->get_item_count() > 0) m_history_list->set_selected_item_by_index(0);
        m_gl_widget->set_pixel_aspect_ratio(m_image->get_pixel_aspect_ratio());
        return;
    }

    // Comes first, because regions of a running render would otherwise go on reaching the display
    // over the stored entry.
    remove_region_callbacks();
    const ImageHandle shown = id > 0 ? history->get_image_handle(unsigned(id)) : ImageHandle::get_empty_handle();
    {
        CanvasHold hold(*m_canvas_lock);
        m_gl_widget->set_image(shown, ModuleImage::QUALITY_FULL, shown.is_empty() ? 0 : shown->get_width(),
                               shown.is_empty() ? 0 : shown->get_height(), 0);
    }
    const ModuleImage* module = id > 0 ? history->get_image_module(unsigned(id)) : nullptr;
    m_gl_widget->set_pixel_aspect_ratio(module ? module->get_pixel_aspect_ratio() : 1.0);
    update_displayed_channels();
    m_history_list->redraw();
    m_gl_widget->mark_progress_dirty();
    m_gl_widget->redraw();
}

// With an image bound, row 0 means the live render even when the row carries a stored id, as it
// does when no render runs. The row data is therefore read for the other rows, or when there is no
// image.
void ImageView::on_history_selected(GuiListButton& list, const CoreString&, void*)
{
    const int index = list.get_selected_item_index();
    if (m_image && index == 0) {
        show_history_entry(0);
        return;
    }
    const int id = index >= 0 ? int(from_data(list.get_selected_item_data())) : 0;
    if (id != m_shown_history_id) show_history_entry(id);
}

void ImageView::select_latest_entry()
{
    GuiImageHistory* history = get_application().get_image_history();
    if (!history || !history->is_enabled()) return;
    m_history_list_dirty = true;
    if (m_history_list->get_item_count() > 0) m_history_list->set_selected_item_by_index(0);
    redraw();
}

// Brings an item to the display whether or not this view listed it before. A listed id is selected
// and the selection handler does the rest; a new one joins m_history_ids and is shown directly,
// because it has no row yet.
void ImageView::show_history_item(const GuiImageHistoryItem& item)
{
    const int id = as_view_id(item.id);
    if (id <= 0) return;
    const unsigned int at = m_history_ids.find(id);
    if (at != CoreVector<int>::npos) {
        // Listed already: only selected. The list is searched, not indexed
        // by position, since ids the history lost are not in it.
        if (m_history_list_dirty) fill_history_list();
        // Stays -1 when the history has lost the entry, and then nothing is selected. The refill
        // above matters because a dirty list still has the rows of an earlier state.
        int index = -1;
        for (unsigned int i = 0; i < m_history_list->get_item_count(); ++i)
            if (int(from_data(m_history_list->get_item_data(i))) == id) index = int(i);
        if (index >= 0) m_history_list->select_item_index(index);
    } else {
        // After the newest render when an image is bound.
        m_history_ids.insert(id, m_image ? 1u : 0u);
        show_history_entry(id);
        m_history_list_dirty = true;
    }
    redraw();
}

void ImageView::add_render_to_history(ImageHandle image)
{
    GuiImageHistory* history = get_application().get_image_history();
    if (!history || !history->is_enabled() || history->is_suspended()) return;
    // Ends the current snapshot: the next take_snapshot() adds a new entry and does not overwrite
    // the one taken during this render.
    m_snapshot_id = 0;
    const CoreString color_space = ColorIO::get_color_space_from_display_view(m_view_transform);
    const int id = as_view_id(history->add_image(image, m_image, color_space, object_name(m_image)));
    if (id <= 0) return;  // an empty image, nothing stored
    // Removing first keeps an id from being listed twice. With 7, 5, 3 and a returned id of 5 the
    // order becomes 5, 7, 3.
    m_history_ids.remove_item(id);
    m_history_ids.insert(id, 0);
    m_history_list_dirty = true;
    if (m_history_list->get_item_count() > 0) m_history_list->set_selected_item_by_index(0);
    redraw();
}

void ImageView::on_snapshot_clicked(GuiPushButton&, const CoreString&, void*)
{
    if (!m_image || is_showing_history_entry() || m_canvas.is_empty()) return;
    if (m_progress_bar->get_progress() < 1.0 || m_rendering) take_snapshot();
}

// The first call during a render adds an entry and keeps its id in m_snapshot_id. Later calls
// replace the image of that entry, until add_render_to_history() sets the id back to 0.
void ImageView::take_snapshot()
{
    GuiImageHistory* history = get_application().get_image_history();
    if (!history || !history->is_enabled() || m_canvas.is_empty()) return;
    ImageHandle shown = ImageHandle::get_empty_handle();
    {
        // A copy: the render goes on filling the canvas.
        CanvasHold hold(*m_canvas_lock);
        // The canvas's own lock is taken inside the view's lock. Code that needs both has to keep
        // this order, or two threads could wait for each other.
        const ImageCanvas& canvas = *m_canvas;
        canvas.lock();
        shown = ImageHandle(canvas);
        canvas.unlock();
    }
    CoreString name = CoreString("(S) ") + object_name(m_image);
    const ImageProgress progress = m_image ? m_image->get_image_progress() : ImageProgress();
    if (const OfObject* source = progress.get_object()) name += CoreString(".") + source->get_name();
    const CoreString color_space = ColorIO::get_color_space_from_display_view(m_view_transform);

    if (m_snapshot_id != 0) {
        if (history->get_item(unsigned(m_snapshot_id))) {
            history->set_item_image(unsigned(m_snapshot_id), shown);
        } else {
            CORE_LOG_INFO("ImageView: the current snapshot ID is invalid.\n");
            m_snapshot_id = 0;
        }
        return;
    }
    const ImageHandle& previous = progress.get_previous_image();
    if (m_image && m_image->get_progress_quality() >= 1 && history->get_snapshot_mode() != 0 && !previous.is_empty()) {
        // The level below under the buckets not rendered yet.
        ImageHandle composed;
        ImageCanvas::ResizeOptions options;
        options.canvas_window = shown->get_visible_window();
        const ImageCanvas::WindowList& data_windows = shown->get_data_windows();
        options.data_window = data_windows.get_count() > 0 ? *data_windows[0] : shown->get_data_window();
        options.filter = 1;
        // The earlier image is first brought to the window of the snapshot, then the rendered
        // parts of the snapshot are laid over it. The overlay needs a target of the final size,
        // hence this order.
        ImageCanvas::resize(*previous, *composed, options, &get_application());
        composed->fill_clean_data(*shown, shown->get_visible_window());
        m_snapshot_id = as_view_id(history->add_image(composed, m_image, color_space, name));
        return;
    }
    m_snapshot_id = as_view_id(history->add_image(shown, m_image, color_space, name));
}

// Row 0 and id 0 are refused, so the question appears for a stored entry below the first row. The
// rows and ids follow in on_history_event().
void ImageView::on_remove_history_image_clicked(GuiPushButton&, const CoreString&, void*)
{
    GuiImageHistory* history = get_application().get_image_history();
    if (!history || m_history_list->get_selected_item_index() <= 0 || m_shown_history_id <= 0) return;
    const GuiImageHistoryItem* item = history->get_item(unsigned(m_shown_history_id));
    if (!item) return;
    const CoreString text =
        CoreString("Do you really want to delete image '") + item->name + "' from Image History?";
    GuiWidgetHandle alive(*this);
    const bool yes = ask_yes_no(get_application(), "Remove Current Image From Image History", text);
    // The view may have gone while the question was open.
    if (!yes || !alive.get()) return;
    history->remove_image(unsigned(m_shown_history_id));
    if (m_history_ids.get_count() > 0 && m_history_ids[0] == m_shown_history_id) m_shown_history_id = 0;
}

void ImageView::on_clear_history_clicked(GuiPushButton&, const CoreString&, void*)
{
    GuiImageHistory* history = get_application().get_image_history();
    if (!history) return;
    GuiWidgetHandle alive(*this);
    const bool yes =
        ask_yes_no(get_application(), "Clear Image History", "Do you really want to delete all Image History images?");
    if (!yes || !alive.get()) return;
    history->clear();
}

void ImageView::show_live_render()
{
    if (!m_image) {
        CanvasHold hold(*m_canvas_lock);
        m_gl_widget->set_image(ImageHandle::get_empty_handle(), ModuleImage::QUALITY_FULL, 0, 0, 0);
        return;
    }
    const ImageProgress progress = m_image->get_image_progress();
    if (m_show_progress && progress.is_in_progress()) {
        // The regions still to come reach the display again.
        install_region_callbacks();
        show_canvas(progress.get_current_image(), true);
        return;
    }
    ImageHandle best = ImageHandle::get_empty_handle();
    ModuleImage::Quality level = 0;
    m_image->get_highest_quality_image(best, level);
    CanvasHold hold(*m_canvas_lock);
    m_gl_widget->set_image(best, level, m_image_width, m_image_height, 0);
}

// Keeps the ids and the shown entry in step with the history, whether this view's buttons or other
// code made the change. The rows themselves are left to the dirty flag.
void ImageView::on_history_event(GuiImageHistory& history, const EventInfo& info, void*)
{
    // The view's own snapshot leaves the history while the view goes.
    if (!m_constructed) return;
    const CoreString& name = info.get_name();
    if (name == "EVT_ID_IMAGE_HISTORY_IMAGE_REMOVED") {
        // The event's data pointer is the id itself, as in the list rows. For an id this view has
        // not listed, the position below is npos and the list of ids stays as it is.
        const int id = as_view_id(unsigned(from_data(info.get_data())));
        const unsigned int at = id > 0 ? m_history_ids.find(id) : CoreVector<int>::npos;
        int shown = m_shown_history_id;
        if (at != CoreVector<int>::npos) {
            if (id == m_shown_history_id) {
                {
                    CanvasHold hold(*m_canvas_lock);
                    m_gl_widget->set_image(ImageHandle::get_empty_handle(), ModuleImage::QUALITY_FULL, 0, 0, 0);
                }
                // The entry above the removed one takes its place.
                const int selected = m_history_list->get_selected_item_index();
                // The rows still include the removed entry, since the list is refilled later. With
                // the rows live, 7, 5 and row 2 selected, removing 5 reads row 1 and gives 7; from
                // row 0 the result is 0.
                shown = selected > 0 ? int(from_data(m_history_list->get_item_data(unsigned(selected - 1)))) : 0;
            }
            m_history_ids.remove(at);
        }
        if (m_history_ids.get_count() > 0) {
            show_history_entry(shown);
            m_history_list_dirty = true;
        } else {
            show_live_render();
            m_history_list_dirty = true;
            m_shown_history_id = 0;
        }
    } else if (name == "EVT_ID_IMAGE_HISTORY_LIST_CLEARED") {
        // During a render the ids stay in m_history_ids, and fill_history_list() skips those the
        // history no longer holds. Otherwise the ids go at once and the live render replaces what
        // was shown.
        if (!m_rendering) {
            m_shown_history_id = 0;
            {
                CanvasHold hold(*m_canvas_lock);
                m_gl_widget->set_image(ImageHandle::get_empty_handle(), ModuleImage::QUALITY_FULL, 0, 0, 0);
            }
            m_history_ids.remove_all();
            m_clear_history_button->disable();
            show_live_render();
        }
        m_history_list_dirty = true;
        m_shown_history_id = 0;
    } else if (name == "EVT_ID_IMAGE_HISTORY_IMAGE_CHANGED") {
        m_history_list_dirty = true;
    } else if (name == "EVT_ID_IMAGE_HISTORY_NEW_IMAGE") {
        m_shown_history_id = 0;
    }
    if (history.is_enabled()) m_history_list->enable();
    else m_history_list->disable();
    redraw();
}
