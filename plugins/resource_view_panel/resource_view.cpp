/*
 * Lists the resource manager's entries in a spreadsheet under a toolbar, and clears or reloads
 * them on request. Manager events, which may come from render threads, just set an atomic flag and
 * mark the widget dirty; widget_update then arms timers whose callbacks do the work on the rows. A
 * rebuild makes the rows anew under the manager's lock, after which two passes, one measuring
 * sizes and one highlighting the viewport's selection, run in short slices that remember their
 * place in a cursor. Timers and queued commands hold bare view pointers, so they check the
 * register of live views before using one.
 */
#include "resource_view_panel/resource_view.h"

#include <unordered_set>
#include <vector>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "qd_application/app_selection.h"
#include "qd_base/core_log.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_progress_bar.h"
#include "qd_gui/toolbars/gui_toolbar.h"
#include "qd_modules/module_object.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_resources/resource_manager.h"
#include "qd_resources/resource_object.h"
#include "qd_system/sys_process.h"
#include "resource_view_panel/resource_spreadsheet.h"
#include "resource_view_panel/resource_view_rows.h"

CORE_IMPLEMENT_CLASS(ResourceViewLabel, GuiWidget)
CORE_IMPLEMENT_CLASS(ResourceView, GuiWidget)

namespace {
// Every view from its construction's first step to its destructor, with the
// serial it was given (a later view may reuse a freed address).
std::unordered_set<const ResourceView*>& live_views()
{
    // Made on first use and guarded by no lock, so it has to be used from one thread; the handlers
    // of the manager's events leave it alone.
    static std::unordered_set<const ResourceView*> s_views;
    return s_views;
}

uint64_t next_serial()
{
    // The first view gets 1, the next 2, and a number is not handed out again when its view goes.
    static uint64_t s_serial = 0;
    return ++s_serial;
}

// The rasters are declared before the icon because the icon is built from pointers into them. Both
// are static, so those pointers stay good for as long as the icon does, and at exit the icon is
// destroyed first. The other three icon functions depend on the same order.
const GuiIcon& icon_a()
{
    static GuiPluginIconRasters s_rasters(90, 90, 90, GuiPluginIconMark::FRAME);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return s_icon;
}
const GuiIcon& icon_b()
{
    static GuiPluginIconRasters s_rasters(60, 110, 160, GuiPluginIconMark::LINES);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return s_icon;
}
const GuiIcon& icon_c()
{
    static GuiPluginIconRasters s_rasters(170, 60, 50, GuiPluginIconMark::DOT);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return s_icon;
}
const GuiIcon& icon_d()
{
    static GuiPluginIconRasters s_rasters(60, 150, 70, GuiPluginIconMark::GRID);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return s_icon;
}

// Both belong to the memory bar: this one is its bar colour and the next its background, so the
// ratio set by update_memory_bar decides how much of each shows.
const unsigned char k_used_color[3] = {145, 25, 11};
const unsigned char k_saved_color[3] = {11, 145, 25};

// Walks up from the widget's parent and returns the nearest viewport, or null when none encloses
// it; callers then leave out the step that needs the selection.
GuiViewportWidget* find_viewport(const GuiWidget& widget)
{
    for (GuiWidget* parent = widget.get_parent(); parent; parent = parent->get_parent())
        if (GuiViewportWidget* viewport = dynamic_cast<GuiViewportWidget*>(parent)) return viewport;
    return nullptr;
}

// The cast is unchecked: it holds because rebuild adds nothing but GuiSpreadsheetResourceRow to
// this sheet. A row of another type would have to change this function and its callers. A null row
// comes back as null.
GuiSpreadsheetResourceRow* resource_row(const GuiSpreadsheet& sheet, const unsigned& index)
{
    return static_cast<GuiSpreadsheetResourceRow*>(sheet.get_row(static_cast<int>(index)));
}

void report_unknown(const char* text)
{
    CoreLogHandler& handler = CoreLogHandler::s_main_log_handler;
    if (handler.admits(CoreLogHandler::LEVEL_WARNING)) handler.log(CoreLogHandler::LEVEL_WARNING, text);
}
}  // namespace

// ---- ResourceViewLabel -------------------------------------------------------------------------------------------------

ResourceViewLabel::ResourceViewLabel(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h,
                                     const int& alignment)
    : GuiWidget(parent, x, y, w, h), m_alignment(alignment)
{
}

// On a drawing context that is not a widget's, the base's drawing is all that happens. Otherwise
// the background goes down before the text, which it would cover if the two were swapped.
void ResourceViewLabel::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    if (!wdc) return;
    wdc->draw_rectf(get_x(), get_y(), get_width(), get_height(), 80, 80, 80);
    wdc->draw_text(m_text, get_x(), get_y(), get_width(), get_height(), 200, 200, 200,
                   static_cast<GuiWidget::Justify>(m_alignment));
}

// Copies the text and marks the label dirty, since storing it alone would not ask for a repaint.
void ResourceViewLabel::set_text(const CoreString& text)
{
    m_text = text;
    set_is_dirty(true);
}

// ---- CmdDataUnload -------------------------------------------------------------------------------------------------------

CmdDataUnload::CmdDataUnload(const ResourceView& view, const ResourceObject& resource)
    : CmdDataUnload(view, resource.get_key())
{
}

// Keeps the key rather than the resource, because the resource may be gone by the time the command
// runs. The const is cast away because replay calls unload_key, which is not const.
CmdDataUnload::CmdDataUnload(const ResourceView& view, const CoreString& key)
    : m_view(const_cast<ResourceView*>(&view)), m_view_serial(view.get_serial()), m_key(key)
{
}

// The order of the tests matters: the view's serial may be read only once is_live has found the
// pointer in the register. The serial then catches a reused address: if view 3 queued the command
// and view 4 now lives at the same place, 3 differs from 4 and the command does nothing.
void CmdDataUnload::replay(OfCommandData* data)
{
    CmdDataUnload* command = static_cast<CmdDataUnload*>(data);
    if (!command || !ResourceView::is_live(command->m_view) || command->m_view->get_serial() != command->m_view_serial)
        return;
    // The resource may have left the manager while the evaluation ran.
    command->m_view->unload_key(command->m_key);
}

// ---- ResourceView -----------------------------------------------------------------------------------------------------------

bool ResourceView::is_live(const ResourceView* view) { return view && live_views().count(view) != 0; }

// Builds the widgets from the top down, as the sheet's place depends on the toolbar's height, and
// connects the events once their senders exist. No rows are made here; the list stays empty until
// show or a later refresh. The manager's events can arrive as soon as they are connected, which is
// why their handlers touch neither rows nor clocks.
ResourceView::ResourceView(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiWidget(parent, x, y, w, h), m_serial(next_serial())
{
    live_views().insert(this);
    set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);

    // Children below are owned through the widget tree.
    m_toolbar = new GuiToolbar(*this, x, y, w, "GuiToolbar");
    m_toolbar->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_TOP);
    const int bar_height = m_toolbar->get_height();

    // Two less than the toolbar's height, so a bar of 24 gives a progress bar of 22.
    m_memory_bar = new GuiProgressBar(*m_toolbar, m_toolbar->get_x(), m_toolbar->get_y(), 200, bar_height - 2);
    m_memory_bar->set_custom_bar_color(k_used_color);
    m_memory_bar->set_custom_background_color(k_saved_color);
    m_toolbar->add_widget(*m_memory_bar, GuiToolbar::ANCHOR_RIGHT, false, 32);

    // Lies over the strip that draw paints along the bottom edge, and stays hidden until a pass
    // that ran out of time reports its progress through set_status.
    m_status_bar = new GuiProgressBar(*this, x, y + h - s_status_height, w, s_status_height);
    m_status_bar->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_BOTTOM, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    m_status_bar->hide();

    GuiToolbar& bar = *m_toolbar;
    bar.add_separator(GuiToolbar::ANCHOR_LEFT);
    m_hide_empty_button = bar.create_check_button(icon_a(), "Hide empty resources", GuiToolbar::ANCHOR_LEFT);
    // The buttons must start from the members' values, because rebuild reads the three settings
    // back from the buttons and would otherwise overwrite them.
    m_hide_empty_button->set_value(m_hide_empty);
    m_files_only_button = bar.create_check_button(icon_b(), "Show files only", GuiToolbar::ANCHOR_LEFT);
    m_files_only_button->set_value(m_files_only);
    bar.add_separator(GuiToolbar::ANCHOR_LEFT);
    m_show_shared_button =
        bar.create_check_button("Show shared", icon_a(), "Show shared resources", GuiToolbar::ANCHOR_LEFT);
    m_show_shared_button->set_value(m_show_shared);
    m_clear_button = bar.create_button("Clear", icon_c(), "Clear selected resource", GuiToolbar::ANCHOR_LEFT);
    // Stays disabled until on_cursor_enter_cell finds at least one object behind the selected
    // rows; the reload button works the same way.
    m_clear_button->set_enable(false);
    m_clear_all_button = bar.create_button("Clear all", icon_c(), "Clear all resources", GuiToolbar::ANCHOR_LEFT);
    bar.add_separator(GuiToolbar::ANCHOR_LEFT);
    m_reload_button = bar.create_button("Reload", icon_d(), "Reload selected resource file", GuiToolbar::ANCHOR_LEFT);
    m_reload_button->set_enable(false);
    m_reload_all_button =
        bar.create_button("Reload all", icon_d(), "Reload all resources files", GuiToolbar::ANCHOR_LEFT);
    bar.add_separator(GuiToolbar::ANCHOR_LEFT);
    m_requester_label = new ResourceViewLabel(bar, bar.get_x(), bar.get_y(), 150, bar_height, GuiWidget::JUSTIFY_CENTER);
    bar.add_widget(*m_requester_label, GuiToolbar::ANCHOR_RIGHT, false, 32);
    bar.add_separator(GuiToolbar::ANCHOR_RIGHT);
    m_resource_label = new ResourceViewLabel(bar, bar.get_x(), bar.get_y(), 150, bar_height, GuiWidget::JUSTIFY_CENTER);
    bar.add_widget(*m_resource_label, GuiToolbar::ANCHOR_RIGHT, false, 32);
    bar.add_separator(GuiToolbar::ANCHOR_RIGHT);

    // Takes what the toolbar and the status strip leave. With h 400, a toolbar of 24 and a strip
    // of 20, the sheet starts at y + 24 and is 376 - 20 = 356 high. on_toolbar_size_changed
    // repeats this sum and has to stay in step with it.
    m_spreadsheet = new GuiResourceSpreadsheet(*this, *this, x, y + bar_height, w, h - bar_height - s_status_height);
    m_spreadsheet->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    GuiResourceSpreadsheet& sheet = *m_spreadsheet;
    sheet.enable_multi_selection(true);
    sheet.set_show_horizontal_grid(false);
    sheet.set_show_cursor(false);
    sheet.set_show_line_edit(false);
    sheet.set_full_row_select(true);
    sheet.enable_preselection(true);
    sheet.set_shaded(true);
    sheet.set_resize_only_one_column(true);
    sheet.set_row_height(16);
    sheet.set_padding_y(1);
    // The order fixes the column indices, Path 0 to Requester Count 4. highlight_selection puts
    // the cursor in column 0 and on_show_shared removes column 5, so a column added or moved here
    // affects both.
    const struct {
        const char* title;
        int width;
        int sort_type;
    } columns[] = {{"Path", 350, RESOURCE_SORT_PATH},
                   {"Class", 150, RESOURCE_SORT_CLASS},
                   {"Tag", 150, RESOURCE_SORT_TAG},
                   {"Size", 100, RESOURCE_SORT_SIZE},
                   {"Requester Count", 110, RESOURCE_SORT_REQUESTER_COUNT}};
    for (const auto& column : columns) {
        const int c = sheet.add_column(column.title, column.width, true, true);
        // A negative index means there is no column to give a sort type to.
        if (c >= 0) sheet.set_column_sort_type(c, column.sort_type);
    }

    connect(bar, GuiEvents::s_toolbar_minimize, &ResourceView::on_toolbar_size_changed, nullptr);
    connect(bar, GuiEvents::s_toolbar_maximize, &ResourceView::on_toolbar_size_changed, nullptr);
    connect(*m_hide_empty_button, GuiEvents::s_check_button_click, &ResourceView::on_hide_empty, nullptr);
    connect(*m_files_only_button, GuiEvents::s_check_button_click, &ResourceView::on_files_only, nullptr);
    connect(*m_show_shared_button, GuiEvents::s_check_button_click, &ResourceView::on_show_shared, nullptr);
    connect(*m_clear_button, GuiEvents::s_push_button_click, &ResourceView::on_clear_selected, nullptr);
    connect(*m_clear_all_button, GuiEvents::s_push_button_click, &ResourceView::on_clear_all, nullptr);
    connect(*m_reload_button, GuiEvents::s_push_button_click, &ResourceView::on_reload_selected, nullptr);
    connect(*m_reload_all_button, GuiEvents::s_push_button_click, &ResourceView::on_reload_all, nullptr);
    connect(sheet, GuiEvents::s_spreadsheet_cursor_enter_cell, &ResourceView::on_cursor_enter_cell, nullptr);
    connect(sheet, GuiEvents::s_spreadsheet_column_sort_changed, &ResourceView::on_sort_changed, nullptr);
    ResourceManager& manager = get_resources();
    connect(manager, ResourceManager::s_event_add_resource, &ResourceView::on_add_resource, nullptr);
    connect(manager, ResourceManager::s_event_update_resource, &ResourceView::on_update_resource, nullptr);
    connect(manager, ResourceManager::s_event_remove_resource, &ResourceView::on_remove_resource, nullptr);
    connect(manager, ResourceManager::s_event_update_memory, &ResourceView::on_update_memory, nullptr);
    OfObjectFactory& factory = get_application().get_factory();
    for (const char* event : {"EVT_ID_OF_OBJECT_RENAME", "EVT_ID_OF_ITEM_FLAGS", "EVT_ID_OF_ITEM_COLORTAG_CHANGED"})
        connect(factory, event, &ResourceView::on_item_changed, nullptr);
    connect(factory, "EVT_ID_OF_REMOVE_OBJECT", &ResourceView::on_remove_object, nullptr);

    // The measuring and highlighting passes use the clocks without a null test, so both must exist
    // before the first pass can run.
    m_memory_timer = std::make_unique<ResourceViewClock>();
    m_highlight_timer = std::make_unique<ResourceViewClock>();
}

// Leaves the register first, so that whatever still holds this pointer finds the view gone, and
// then takes back the refresh timer.
ResourceView::~ResourceView()
{
    live_views().erase(this);
    get_application().remove_timer(&ResourceView::on_refresh_timer, this);
    // Armed passes stay armed: they find the view gone and return.
}

// Takes ownership of the clocks given. A null argument keeps the present clock, so neither member
// becomes null here.
void ResourceView::set_clocks(std::unique_ptr<ResourceViewClock> memory, std::unique_ptr<ResourceViewClock> highlight)
{
    if (memory) m_memory_timer = std::move(memory);
    if (highlight) m_highlight_timer = std::move(highlight);
}

ResourceManager& ResourceView::get_resources() const { return get_application().get_resources(); }

// Events may have changed the resources while the view was hidden, so the list, the counts and the
// memory bar are brought up to date at once, without waiting for a timer.
void ResourceView::show()
{
    GuiWidget::show();
    refresh();
}

// Paints the status strip, light along the top and left and dark along the bottom and right,
// before the base draws, so that what the base draws comes out on top.
void ResourceView::draw(GuiDc& dc)
{
    if (GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc)) {
        const int x = get_x(), y = get_y() + get_height() - s_status_height, w = get_width(), h = s_status_height;
        const RUzuzVec3<unsigned char>& fill = wdc->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BACKGROUND);
        const RUzuzVec3<unsigned char>& light = wdc->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_LIGHT);
        const RUzuzVec3<unsigned char>& dark = wdc->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BORDER);
        wdc->draw_rectf(x, y, w, h, fill.x, fill.y, fill.z);
        // The last pixel inside the strip is at x + w - 1: with x 10 and w 100 that is 109, while
        // 110 would lie outside.
        wdc->draw_line(x, y, x + w - 1, y, light.x, light.y, light.z, GuiWidgetDc::LINE_STYLE_SOLID);
        wdc->draw_line(x, y, x, y + h - 1, light.x, light.y, light.z, GuiWidgetDc::LINE_STYLE_SOLID);
        wdc->draw_line(x, y + h - 1, x + w - 1, y + h - 1, dark.x, dark.y, dark.z, GuiWidgetDc::LINE_STYLE_SOLID);
        wdc->draw_line(x + w - 1, y, x + w - 1, y + h - 1, dark.x, dark.y, dark.z, GuiWidgetDc::LINE_STYLE_SOLID);
    }
    GuiWidget::draw(dc);
}

// Turns the pending flags into timers. Each flag is cleared as its timer is armed, so any number
// of requests made between two updates arm one timer between them.
void ResourceView::widget_update()
{
    AppObject& app = get_application();
    // Reads and clears the flag in one step. An event from another thread is either covered by
    // this rebuild or sets the flag again for the next update; a separate read and store could
    // lose it.
    if (m_rebuild_pending.exchange(false)) {
        // Set before the test below, so the same call arms a measuring pass for the present rows
        // while the rebuild is still waiting.
        m_memory_pass_pending = true;
        const bool by_size =
            m_spreadsheet->get_sort_type() == RESOURCE_SORT_SIZE && m_spreadsheet->get_sort_order() != 0;
        // Sorting by size makes rebuild ask for the sizes up front, which is more work, so such a
        // rebuild waits 1000 milliseconds and others 500.
        app.add_timer(by_size ? 1000 : 500, &ResourceView::on_refresh_timer, this, true);
    }
    if (m_memory_pass_pending) {
        m_memory_pass_pending = false;
        app.add_timer(10, &ResourceView::on_memory_timer, this, true);
    }
    if (m_highlight_pending) {
        m_highlight_pending = false;
        app.add_timer(10, &ResourceView::on_highlight_timer, this, true);
    }
}

// The pointer was passed as a ResourceView and must be cast back to just that type. It may be
// stale, so it goes through is_live before anything is called on it; the two callbacks below do
// the same.
void ResourceView::on_refresh_timer(void* view)
{
    ResourceView* self = static_cast<ResourceView*>(view);
    if (is_live(self)) self->refresh();
}

void ResourceView::on_memory_timer(void* view)
{
    ResourceView* self = static_cast<ResourceView*>(view);
    if (is_live(self)) self->update_memory_information();
}

void ResourceView::on_highlight_timer(void* view)
{
    ResourceView* self = static_cast<ResourceView*>(view);
    if (is_live(self)) self->highlight_selection();
}

void ResourceView::refresh()
{
    rebuild();
    update_counts();
    update_memory_bar();
}

// Drops the rows and makes them again from the manager's present resources, filtered and sorted,
// then restarts both passes from the first row. Nothing kept from the old rows may be used after
// this.
void ResourceView::rebuild()
{
    GuiResourceSpreadsheet& sheet = *m_spreadsheet;
    sheet.remove_all_data(false);
    m_hide_empty = m_hide_empty_button->get_value();
    m_files_only = m_files_only_button->get_value();
    m_show_shared = m_show_shared_button->get_value();
    // The records are sorted before any measuring pass has run, so the sizes are needed now if
    // they decide the order. Otherwise they may stay unknown and be filled in slice by slice.
    const bool need_sizes = sheet.get_sort_order() != 0 && sheet.get_sort_type() == RESOURCE_SORT_SIZE;
    ResourceViewFilters filters;
    filters.hide_empty = m_hide_empty;
    filters.files_only = m_files_only;
    filters.show_shared = m_show_shared;
    std::vector<ResourceViewRecord> records;
    {
        // Render threads request and drop meanwhile: the requesters are
        // read under the manager's lock, and the rows made under it.
        const ResourceManager::ScopedLock lock(get_resources());
        CoreArray<ResourceObject*> resources;
        get_resources().get_resources(resources);
        ResourceViewRows::build(resources, filters, need_sizes, records);
        ResourceViewRows::sort(records, sheet.get_sort_type(), sheet.get_sort_order());
        for (const ResourceViewRecord& record : records) {
            // The spreadsheet owns its rows.
            GuiSpreadsheetResourceRow* row =
                new GuiSpreadsheetResourceRow(sheet, *record.resource, record.requesters, record.size);
            sheet.add_row(*row, false);
        }
    }
    // The new rows carry no highlight, so it is worked out again from the viewport's selection.
    // Without a viewport no highlighting is scheduled.
    if (GuiViewportWidget* viewport = find_viewport(*this)) {
        m_saved_selection = viewport->get_active_selection();
        m_highlight_cursor = 0;
        // -2 lets the pass colour the rows without moving the cursor: a rebuild should not scroll
        // the list away from where the user is. set_selection uses -1 to ask for the move.
        m_first_highlighted = -2;
        m_highlight_pending = true;
        set_is_dirty(true);
    }
    m_memory_cursor = 0;
    // The first slice runs at once, outside the lock taken above; if it runs out of time it arms a
    // timer for the rest.
    update_memory_information();
    sheet.redraw();
}

// Counts what the manager holds, not the rows shown, so the filters do not change either label.
// The lock keeps the resources in place while their requesters are counted.
void ResourceView::update_counts()
{
    ResourceManager& manager = get_resources();
    const ResourceManager::ScopedLock lock(manager);
    CoreArray<ResourceObject*> resources;
    manager.get_resources(resources);
    m_resource_label->set_text(ResourceViewRows::get_resource_count_text(manager.get_resource_count()));
    m_requester_label->set_text(ResourceViewRows::get_requester_count_text(ResourceViewRows::get_requester_total(resources)));
}

// The total is taken from all the manager's resources and does not depend on the filters. The lock
// covers the whole reading, since the array holds bare pointers.
void ResourceView::update_memory_bar()
{
    CoreArray<ResourceObject*> resources;
    const ResourceManager::ScopedLock lock(get_resources());
    get_resources().get_resources(resources);
    const ResourceViewMemory memory = ResourceViewRows::get_memory(resources);
    m_memory_bar->set(ResourceViewRows::get_memory_text(get_application().get_units(), memory), memory.ratio);
}

// Shows the bar before setting its text and hides it after, and calls show or hide only when the
// state has to change.
void ResourceView::set_status(const CoreString& text, const double& progress, const bool& show)
{
    if (show && m_status_bar->is_hidden()) m_status_bar->show();
    m_status_bar->set(text, progress);
    if (!show && m_status_bar->is_shown()) m_status_bar->hide();
}

// Measures rows that still lack a size, in two rounds: up to 100 from the scroll position, then
// the rest from m_memory_cursor. A slice that runs over its time arms a timer and returns. Once
// the cursor has reached the end, later passes measure just the rows on screen until a rebuild
// sets it back to 0.
void ResourceView::update_memory_information()
{
    if (!is_live(this)) return;
    // This pass does the work the flag asked for, so widget_update need not arm another.
    m_memory_pass_pending = false;
    ResourceViewClock& timer = *m_memory_timer;
    timer.reset();
    GuiResourceSpreadsheet& sheet = *m_spreadsheet;
    const unsigned count = sheet.get_row_count();
    // The rows on screen first.
    const unsigned first = static_cast<unsigned>(sheet.get_row_offset_index() > 0 ? sheet.get_row_offset_index() : 0);
    for (unsigned i = first; i < count && i < first + 100; ++i) {
        GuiSpreadsheetResourceRow* row = resource_row(sheet, i);
        {
            const ResourceManager::ScopedLock lock(get_resources());
            // Rows measured already are passed over, so each slice reaches new rows.
            if (!row->needs_memory()) continue;
            row->update_memory();
        }
        // Tested after a measurement, so each slice gets at least one row done even when that row
        // alone takes longer than the limit.
        if (timer.get_elapsed_time() > s_slice_milliseconds) {
            get_application().add_timer(100, &ResourceView::on_memory_timer, this, true);
            sheet.redraw();
            return;
        }
    }
    // The second round gets a full slice of its own, so one call may last about two slices and the
    // measurement that ends each.
    timer.reset();
    while (m_memory_cursor < count) {
        GuiSpreadsheetResourceRow* row = resource_row(sheet, m_memory_cursor);
        // Moved on before the row is tested, so neither a skipped row nor a return below makes the
        // next slice start on the same row again.
        ++m_memory_cursor;
        {
            const ResourceManager::ScopedLock lock(get_resources());
            if (!row->needs_memory()) continue;
            row->update_memory();
        }
        if (timer.get_elapsed_time() > s_slice_milliseconds) {
            get_application().add_timer(100, &ResourceView::on_memory_timer, this, true);
            sheet.redraw();
            // The casts keep the fraction: 50 of 200 rows gives 0.25, where whole-number division
            // would give 0.
            set_status("Updating Memory Information", float(m_memory_cursor) / float(count), true);
            return;
        }
    }
    set_status("", 1.0, false);
    sheet.redraw();
}

// Marks the rows whose requesters belong to a selected item, going on from m_highlight_cursor.
// When the last row is done it may also move the sheet's cursor to the first match. The saved
// items are compared as pointers and not read.
void ResourceView::highlight_selection()
{
    if (!is_live(this)) return;
    m_highlight_pending = false;
    ResourceViewClock& timer = *m_highlight_timer;
    timer.reset();
    std::unordered_set<const OfItem*> selected;
    for (unsigned i = 0; i < m_saved_selection.get_count(); ++i)
        if (m_saved_selection[i]) selected.insert(m_saved_selection[i]);
    GuiResourceSpreadsheet& sheet = *m_spreadsheet;
    const int count = static_cast<int>(sheet.get_row_count());
    while (m_highlight_cursor < count) {
        GuiSpreadsheetResourceRow* row = resource_row(sheet, static_cast<unsigned>(m_highlight_cursor));
        bool match = false;
        // With shared resources shown, a row stands for its first requester's object and that
        // alone is compared. Otherwise one matching requester of the resource is enough, and the
        // live list is read under the lock.
        if (m_show_shared) {
            const OfObject* object = row->get_object();
            match = object && selected.count(object) != 0;
        } else {
            const ResourceManager::ScopedLock lock(get_resources());
            if (ResourceObject* resource = row->get_resource())
                for (ResourceUser* user : resource->get_requesters()) {
                    // A requester need not be a module; the cast gives null for the others and
                    // they are passed over.
                    const ModuleObject* module = dynamic_cast<const ModuleObject*>(user);
                    const OfObject* object = module ? module->get_object() : nullptr;
                    if (object && selected.count(object) != 0) {
                        match = true;
                        break;
                    }
                }
        }
        // Records the first match if the pass was started with -1. With matches in rows 4 and 9 it
        // becomes 4 and row 9 leaves it alone; started with -2 it stays -2, and the cursor is not
        // moved at the end.
        if (match && m_first_highlighted == -1) m_first_highlighted = m_highlight_cursor;
        // Called for rows that do not match as well, which clears a highlight left by an earlier
        // selection.
        sheet.set_highlighted_row(m_highlight_cursor, match);
        ++m_highlight_cursor;
        if (timer.get_elapsed_time() > s_slice_milliseconds) {
            get_application().add_timer(10, &ResourceView::on_highlight_timer, this, true);
            sheet.redraw();
            set_status("Highlight Loading", float(m_highlight_cursor) / float(count), true);
            return;
        }
    }
    if (m_status_bar->is_shown()) m_status_bar->hide();
    // Selecting a row here must not be taken for the user's click: while the guard is set,
    // on_cursor_enter_cell returns at once and does not send the selection back to the viewport.
    m_selection_guard = true;
    if (m_first_highlighted >= 0 && !sheet.is_row_selected(m_first_highlighted)) {
        sheet.unselect_all(false);
        sheet.set_cursor_position(0, m_first_highlighted);
    }
    m_selection_guard = false;
    sheet.redraw();
}

// Takes a selection made elsewhere and schedules the highlighting from row 0. It does nothing
// while the guard is set, which stops a selection sent by on_cursor_enter_cell from coming back
// and moving the cursor.
void ResourceView::set_selection(const CoreVector<OfItem*>& items)
{
    if (m_selection_guard) return;
    m_selection_guard = true;
    m_saved_selection = items;
    m_highlight_cursor = 0;
    m_first_highlighted = -1;
    m_highlight_pending = true;
    set_is_dirty(true);
    m_selection_guard = false;
}

// Sets a flag and leaves the timer to widget_update, so many cells asking during one redraw lead
// to a single pass.
void ResourceView::request_memory_pass()
{
    m_memory_pass_pending = true;
    set_is_dirty(true);
}

// Sends the objects behind the selected rows to the viewport as its selection. Rows without
// requesters add nothing, and if no object is found the viewport keeps its selection and both
// buttons are disabled.
void ResourceView::on_cursor_enter_cell(GuiResourceSpreadsheet& sheet, const CoreString&, void*)
{
    if (m_selection_guard) return;
    CoreVector<unsigned int> rows;
    sheet.get_selected_rows(rows);
    CoreVector<OfItem*> objects;
    std::unordered_set<const OfItem*> seen;
    // Drops nulls and repeats but keeps the order of the rows: A, B, A gives A, B.
    auto take = [&](OfObject* object) {
        if (object && seen.insert(object).second) objects.add(object);
    };
    for (unsigned i = 0; i < rows.get_count(); ++i) {
        GuiSpreadsheetResourceRow* row = resource_row(sheet, rows[i]);
        if (!row || row->get_requesters().is_empty()) continue;
        if (m_show_shared) {
            take(row->get_object());
        } else {
            const ResourceManager::ScopedLock lock(get_resources());
            if (ResourceObject* resource = row->get_resource())
                for (ResourceUser* user : resource->get_requesters())
                    if (ModuleObject* module = dynamic_cast<ModuleObject*>(user)) take(module->get_object());
        }
    }
    if (objects.get_count() == 0) {
        m_clear_button->set_enable(false);
        m_reload_button->set_enable(false);
        return;
    }
    m_selection_guard = true;
    if (GuiViewportWidget* viewport = find_viewport(*this))
        viewport->select_items(objects, AppSelection::get_global_group_label(), true);
    m_saved_selection = objects;
    m_highlight_cursor = 0;
    // The user has just chosen the row, so the pass may recolour the list but must not move the
    // cursor.
    m_first_highlighted = -2;
    m_highlight_pending = true;
    set_is_dirty(true);
    m_selection_guard = false;
    m_clear_button->set_enable(true);
    m_reload_button->set_enable(true);
}

// The caller must hold the manager's lock during the call and for as long as it uses the pointers,
// as another thread could otherwise drop a resource. Rows whose resource has left the manager are
// skipped, so the result may be shorter than the selection.
CoreVector<ResourceObject*> ResourceView::get_row_resources(const bool& selected_only) const
{
    CoreVector<ResourceObject*> resources;
    const GuiResourceSpreadsheet& sheet = *m_spreadsheet;
    if (selected_only) {
        CoreVector<unsigned int> rows;
        sheet.get_ordered_row_selection(rows);
        for (unsigned i = 0; i < rows.get_count(); ++i)
            if (GuiSpreadsheetResourceRow* row = resource_row(sheet, rows[i]))
                if (row->get_resource()) resources.add(row->get_resource());
    } else {
        for (unsigned i = 0; i < sheet.get_row_count(); ++i)
            if (ResourceObject* resource = resource_row(sheet, i)->get_resource()) resources.add(resource);
    }
    return resources;
}

// Gathers the keys under the lock, releases it, then unloads key by key. unload_key looks each key
// up again, so one that has vanished in the meantime is passed over.
void ResourceView::clear_resources(const bool& selected_only)
{
    ResourceManager& manager = get_resources();
    // Keys first: an unload may take other rows' resources away.
    CoreVector<CoreString> keys;
    {
        const ResourceManager::ScopedLock lock(manager);
        const CoreVector<ResourceObject*> resources = get_row_resources(selected_only);
        for (unsigned i = 0; i < resources.get_count(); ++i) keys.add(resources[i]->get_key());
    }
    for (unsigned i = 0; i < keys.get_count(); ++i) unload_key(keys[i]);
    m_clear_button->set_enable(false);
    m_spreadsheet->redraw();
    // Once after the whole batch, when the unloads that could run at once are done.
    sys_release_unused_memory();
}

void ResourceView::clear_selected() { clear_resources(true); }

void ResourceView::clear_all() { clear_resources(false); }

// Refreshes the resources whose tracked file has changed and leaves the others as they are. Unlike
// clearing, the loop runs entirely under the lock, because it works on the gathered pointers and
// not on keys.
void ResourceView::reload_resources(const bool& selected_only)
{
    {
        // As the manager's own file checks refresh.
        const ResourceManager::ScopedLock lock(get_resources());
        const CoreVector<ResourceObject*> resources = get_row_resources(selected_only);
        for (unsigned i = 0; i < resources.get_count(); ++i)
            if (resources[i]->is_tracking_file_dirty()) resources[i]->refresh();
    }
    m_reload_button->set_enable(false);
    m_spreadsheet->redraw();
}

void ResourceView::reload_selected() { reload_resources(true); }

void ResourceView::reload_all() { reload_resources(false); }

void ResourceView::unload_resource(ResourceObject& resource) { unload_key(resource.get_key()); }

// Unloads at once or, when an evaluation is running and the resource is protected, stops the
// evaluation and queues the unload as a command. The replay comes back here and tests again, so it
// may queue once more. An unknown key does nothing.
void ResourceView::unload_key(const CoreString& key)
{
    ResourceManager& manager = get_resources();
    AppObject& app = get_application();
    // Decided under the lock but acted on after its release, so that stopping the evaluation or
    // flushing commands does not happen with this lock held.
    bool wait = false;
    {
        const ResourceManager::ScopedLock lock(manager);
        const ResourceObject* resource = manager.resource_exists(key);
        if (!resource) return;
        wait = app.is_evaluating() && resource->is_protected();
    }
    if (wait) {
        app.stop_evaluation(false);
        // The factory owns the record and deletes it after the replay.
        app.get_factory().add_command(&CmdDataUnload::replay, new CmdDataUnload(*this, key));
        return;
    }
    // The commands run first, and the resource is found again after them
    // under the lock: they, or another thread, may have taken it away.
    app.get_factory().flush();
    const ResourceManager::ScopedLock lock(manager);
    if (ResourceObject* resource = manager.resource_exists(key)) resource->clear();
}

void ResourceView::mark_for_rebuild()
{
    // The manager's events come on the thread that requested, often a
    // render thread.
    m_rebuild_pending.store(true);
    set_is_dirty(true);
}

// Rebuilds at once, without the timer's delay, as the user is waiting for the result. The number
// of rows may have changed, so the scrollbar is reset after the rows are in place.
void ResourceView::after_toggle()
{
    rebuild();
    update_counts();
    update_memory_bar();
    m_spreadsheet->reset_scrollbar();
    m_spreadsheet->redraw();
}

// Gives the sheet the room under the toolbar's new height: when the bar shrinks from 24 to 8, the
// sheet starts 16 higher and grows by 16, so its lower edge stays put.
void ResourceView::on_toolbar_size_changed(GuiToolbar& toolbar, const CoreString&, void*)
{
    const int bar_height = toolbar.get_height();
    m_spreadsheet->set_size(get_x(), get_y() + bar_height, get_width(), get_height() - bar_height - s_status_height);
}

void ResourceView::on_hide_empty(GuiCheckButton& button, const CoreString&, void*)
{
    m_hide_empty = button.get_value();
    after_toggle();
}

void ResourceView::on_files_only(GuiCheckButton& button, const CoreString&, void*)
{
    m_files_only = button.get_value();
    after_toggle();
}

// The column is added or removed before after_toggle, so the new rows are made for the columns
// they will be shown in.
void ResourceView::on_show_shared(GuiCheckButton& button, const CoreString&, void*)
{
    m_show_shared = button.get_value();
    GuiResourceSpreadsheet& sheet = *m_spreadsheet;
    if (m_show_shared) {
        const int c = sheet.add_column("Shared", 50, true, true);
        if (c >= 0) sheet.set_column_sort_type(c, RESOURCE_SORT_SHARED);
    } else
        sheet.remove_column(5);
    after_toggle();
}

void ResourceView::on_clear_selected(GuiPushButton&, const CoreString&, void*) { clear_selected(); }
void ResourceView::on_clear_all(GuiPushButton&, const CoreString&, void*) { clear_all(); }
void ResourceView::on_reload_selected(GuiPushButton&, const CoreString&, void*) { reload_selected(); }
void ResourceView::on_reload_all(GuiPushButton&, const CoreString&, void*) { reload_all(); }

// The order is made on the records before they become rows, so a change of sort needs a full
// rebuild.
void ResourceView::on_sort_changed(GuiResourceSpreadsheet& sheet, const CoreString&, void*)
{
    rebuild();
    update_counts();
    update_memory_bar();
    sheet.redraw();
}

// Runs on the thread that made the request, so it reads the event's resource just to see that
// there is one and leaves the rest to the rebuild.
void ResourceView::on_add_resource(ResourceManager& manager, const CoreString&, void*)
{
    if (!manager.get_last_event_resource()) return report_unknown("ResourceView::on_add_resource(): unknown resource!\n");
    mark_for_rebuild();
}

void ResourceView::on_update_resource(ResourceManager& manager, const CoreString&, void*)
{
    if (!manager.get_last_event_resource())
        return report_unknown("ResourceView::on_update_resource(): unknown resource!\n");
    mark_for_rebuild();
}

void ResourceView::on_remove_resource(ResourceManager& manager, const CoreString&, void*)
{
    if (!manager.get_last_event_resource())
        return report_unknown("ResourceView::on_remove_resource(): unknown resource!\n");
    // On the thread that removed, which must not touch the rows: they read
    // the leaving resource as gone until the rebuild drops them.
    mark_for_rebuild();
}

// Names no resource to check, so it goes straight to the rebuild.
void ResourceView::on_update_memory(ResourceManager&, const CoreString&, void*) { mark_for_rebuild(); }

// Repaints without rebuilding: the rows keep their order even if the change would sort or filter
// them differently, until the next rebuild.
void ResourceView::on_item_changed(OfObjectFactory&, const CoreString&, void*) { m_spreadsheet->redraw(); }

// The rows hold copies of the requester pointers, so a module about to go must be taken out now;
// otherwise get_object could follow it afterwards. All rows are visited because one module may
// request several resources, and removing it from a row without it changes nothing.
void ResourceView::on_remove_object(OfObjectFactory& factory, const CoreString&, void*)
{
    const OfObject* object = factory.get_last_event_object();
    ModuleObject* module = object ? object->get_module() : nullptr;
    if (!module) return;
    GuiResourceSpreadsheet& sheet = *m_spreadsheet;
    for (unsigned i = 0; i < sheet.get_row_count(); ++i) resource_row(sheet, i)->remove_requester(module);
}
