/*
 * Shows the objects and sub-contexts of a project as a scrollable grid of thumbnails that can be
 * filtered, selected, dragged and resized. Setters, toolbar handlers and factory events change the
 * state and raise the rebuild or layout flag; widget_update then runs build_image_list, which
 * recreates the thumbnails, and build_layout, which places them. The selection itself lives in the
 * enclosing viewport, found by walking up the parents, and the thumbnails carry marks copied from
 * it. Thumbnails, m_anchor and m_range_end refer to items owned elsewhere, so the removal events
 * have to clear them at once instead of waiting for the next update.
 */
#include "qd_gui/item_views/gui_item_gallery.h"

#include <FL/Enumerations.H>

#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_object.h"
#include "qd_application/app_selection.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/item_views/gui_item_draw.h"
#include "qd_gui/item_views/gui_item_gallery_thumbnail.h"
#include "qd_gui/menu/gui_item_actions.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_gui/menu/gui_of_item_menu.h"
#include "qd_gui/toolbars/gui_toolbar.h"
#include "qd_modules/module_image.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

// build_layout also writes the 6 and the 1 as plain numbers in the cell width, the restart of a
// row and the total height, so a change here has to be carried through there.
const int thumbnail_space_x = 6;
const int thumbnail_space_y = 1;

const char* const GuiItemGallery::s_event_build_done = "EVT_ID_ITEM_GALLERY_BUILD_DONE";
const char* const GuiItemGallery::s_event_selection_changed = "EVT_ID_ITEM_GALLERY_SELECTION_CHANGED";
const char* const GuiItemGallery::s_event_context_object_changed = "EVT_ID_ITEM_GALLERY_CONTEXT_OBJECT_CHANGED";
const char* const GuiItemGallery::s_event_double_click = "EVT_ID_ITEM_GALLERY_DOUBLE_CLICK";

CORE_IMPLEMENT_CLASS(GuiItemGallery, GuiPanel)


namespace {
typedef GuiColorScheme S;

// Both callers test the result for null, and then leave out the New button or leave the class
// filter empty.
const OfClass* class_named(const GuiWidget& widget, const char* name)
{
    return widget.get_application().get_factory().get_classes().exists(name);
}

bool is_in(const CoreVector<OfItem*>& list, const OfItem* item)
{
    for (const OfItem* i : list)
        if (i == item) return true;
    return false;
}
}  // namespace

// These names are the labels of the show mode list; any value outside the two modes gives "no
// define".
const char* GuiItemGallery::get_show_mode_name(const int& mode)
{
    switch (mode) {
    case MODE_CURRENT_CONTEXT: return "Current Context";
    case MODE_SHOW_ALL: return "Show All";
    default: return "no define";
    }
}

GuiItemGallery::GuiItemGallery(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h,
                               const bool& show_toolbar)
    : GuiPanel(parent, x, y, w, h)
{
    GuiApp& app = get_application();
    OfObjectFactory& factory = app.get_factory();
    if (const OfClass* item = factory.get_classes().get("ProjectItem")) m_filter_classes.add(item);
    // These five share one handler, which tells them apart by the event name, so a new event added
    // here also needs its case in on_factory_change.
    for (const char* event : {"EVT_ID_OF_ADD_OBJECT", "EVT_ID_OF_ADD_CONTEXT", "EVT_ID_OF_PASTE_OBJECT",
                              "EVT_ID_OF_REMOVE_OBJECT", "EVT_ID_OF_REMOVE_ALL_OBJECTS"})
        connect(factory, event, &GuiItemGallery::on_factory_change, nullptr);
    connect(factory, "EVT_ID_OF_OBJECT_RENAME", &GuiItemGallery::on_rename_object, nullptr);
    connect(factory, "EVT_ID_OF_REMOVE_CONTEXT", &GuiItemGallery::on_context_removed, nullptr);

    // The three creation actions share create_item, which hands on the action's shortcut and not
    // its label. Changing a shortcut here therefore changes what the creation call receives.
    register_action("Image", &GuiItemGallery::create_item, "ctrl+shift+i", "", nullptr, nullptr);
    register_action("Locator", &GuiItemGallery::create_item, "ctrl+shift+l", "", nullptr, nullptr);
    register_action("Group", &GuiItemGallery::create_item, "ctrl+shift+g", "", nullptr, nullptr);
    register_action("Delete Selection", &GuiItemGallery::on_delete, "del", "", nullptr, nullptr);
    register_action("Permanently Delete Selection", &GuiItemGallery::on_trash, "shift+del", "", nullptr, nullptr);
    register_action("Hide", &GuiItemGallery::on_hide, "ctrl+h", "", nullptr, nullptr);
    register_action("Show", &GuiItemGallery::on_show, "shift+h", "", nullptr, nullptr);

    GuiToolbar& toolbar = get_top_toolbar();
    if (show_toolbar) {
        toolbar.show();
        set_top_toolbar_visible(true);
    }
    // The toolbar may give back no button. The members are tested for null wherever they are used,
    // and the state is kept in the gallery's own fields, so it works without the buttons.
    m_force_refresh_button = toolbar.create_check_button(
        GuiResource::gallery_force_refresh_iconrc(), "Force evaluation of the images to keep thumbnails up-to-date",
        GuiToolbar::ANCHOR_RIGHT);
    if (m_force_refresh_button) {
        m_force_refresh_button->set_value(false);
        connect(*m_force_refresh_button, "EVT_ID_CHECK_BUTTON_CLICK", &GuiItemGallery::on_force_refresh, nullptr);
    }
    if (const OfClass* image = class_named(*this, "Image")) {
        GuiPushButton* button = image->get_icon()
                                    ? toolbar.create_button(" New", *image->get_icon(), "Create a new image",
                                                            GuiToolbar::ANCHOR_LEFT)
                                    : toolbar.create_button(" New", "Create a new image", GuiToolbar::ANCHOR_LEFT);
        if (button) connect(*button, "EVT_ID_PUSH_BUTTON_CLICK", &GuiItemGallery::on_new_image, nullptr);
    }
    toolbar.add_separator(GuiToolbar::ANCHOR_LEFT);
    m_show_mode_button = toolbar.create_list_button("Select show mode", 108, GuiToolbar::ANCHOR_LEFT);
    if (m_show_mode_button) {
        // The order of the entries matters: set_mode selects an entry by int(mode), and
        // on_show_mode_select compares the entry's index with MODE_SHOW_ALL.
        m_show_mode_button->add_item(get_show_mode_name(MODE_CURRENT_CONTEXT), true);
        m_show_mode_button->add_item(get_show_mode_name(MODE_SHOW_ALL));
        connect(*m_show_mode_button, "EVT_ID_LIST_BUTTON_SELECT", &GuiItemGallery::on_show_mode_select, nullptr);
    }
    toolbar.add_separator(GuiToolbar::ANCHOR_LEFT);
    m_image_only_button = toolbar.create_check_button(GuiResource::gallery_image_only_iconrc(), "Show Image Only",
                                                      GuiToolbar::ANCHOR_LEFT);
    if (m_image_only_button) {
        m_image_only_button->set_value(false);
        connect(*m_image_only_button, "EVT_ID_CHECK_BUTTON_CLICK", &GuiItemGallery::on_show_image_only, nullptr);
    }

    const RUzuzVec3<unsigned char>& bg = get_color_scheme().get_color(S::GROUP_NORMAL, S::Role(7));
    set_background_color(bg.x, bg.y, bg.z);
    set_virtual_size(1, 1);
    connect(app, "EVT_ID_APPLICATION_DISPLAY_COLOR_SPACE_NAME_CHANGED", &GuiItemGallery::on_color_space_change,
            nullptr);
    connect(app, "EVT_ID_APPLICATION_COLOR_SPACE_NAME_CHANGED", &GuiItemGallery::on_color_space_change, nullptr);
    // set_icon_size returns early when handed the size already held, so the value stored here
    // decides whether the next call computes m_cell_size and asks for the first rebuild.
    m_icon_size = ImageIcon::ImageIconSize(7);
    set_icon_size(ImageIcon::IMAGE_ICON_SIZE_64);
    set_focus_receiver(true);
    enable_tab_navigation(false);
}

GuiItemGallery::~GuiItemGallery()
{
    // A drag still waiting for its timer would reach a freed gallery.
    if (m_pending_drag) get_application().remove_timer(&GuiItemGallery::on_dnd_timer, m_pending_drag.get());
    m_pending_drag.reset();
    // The children go with the panel: each first lets go of its image work.
    for (GuiItemGalleryThumbnailItem* t : m_thumbnails) t->release();
    m_thumbnails.remove_all();
    m_preselected = nullptr;
    // The factory and the application can outlive the gallery, so their events must no longer be
    // able to reach it.
    remove_all_connection();
}

// A gallery taken out of its parent keeps its thumbnails, but they let go of their image work
// first. Moving it straight to another parent releases nothing.
void GuiItemGallery::set_parent(GuiWidget* parent)
{
    if (!parent)
        for (GuiItemGalleryThumbnailItem* t : m_thumbnails) t->release();
    GuiPanel::set_parent(parent);
}

// The search starts at the gallery itself and is repeated on each call, because set_parent can
// move the gallery. Null means there is no viewport above, and callers then leave the selection
// and the working context alone.
GuiViewportWidget* GuiItemGallery::get_enclosing_viewport() const
{
    for (GuiWidget* w = const_cast<GuiItemGallery*>(this); w; w = w->get_parent())
        if (w->is_kindof(GuiViewportWidget::class_info())) return static_cast<GuiViewportWidget*>(w);
    return nullptr;
}

// Only raises flags; the work waits for widget_update. Several changes made before that update,
// such as a new filter and a new mode, cost one rebuild.
void GuiItemGallery::mark_rebuild()
{
    m_rebuild_pending = true;
    set_is_dirty(true);
}

// ---- What is shown -----------------------------------------------------------------------------

void GuiItemGallery::set_context(const OfContext* context)
{
    m_context = context;
    // A context object takes precedence over the context in build_image_list, so it has to be
    // dropped for the new context to show.
    m_context_object = nullptr;
    // In the show-all mode the list is drawn from the whole factory and does not depend on
    // m_context, so the thumbnails can stay.
    if (m_mode != MODE_SHOW_ALL) m_rebuild_pending = true;
    set_is_dirty(true);
}

// Shows the objects embedded in one object. Passing null goes back to the content of m_context,
// which is kept from the last object. The event is raised before the rebuild, so a listener still
// finds the old thumbnails.
void GuiItemGallery::set_context_object(const OfObject* object, const bool& notify)
{
    if (object == m_context_object) return;
    m_context_object = object;
    if (object) m_context = object->get_context();
    if (notify) raise_event(s_event_context_object_changed);
    if (m_mode != MODE_SHOW_ALL) m_rebuild_pending = true;
    set_is_dirty(true);
}

// Keeps m_context as it is, whereas a choice made in the toolbar list goes through
// on_show_mode_select, which clears it or takes it from the viewport again.
void GuiItemGallery::set_mode(const ImageGalleryMode& mode)
{
    m_mode = mode;
    if (m_show_mode_button) m_show_mode_button->set_selected_item_by_index(int(mode));
    mark_rebuild();
}

void GuiItemGallery::set_display_only_contexts(const bool& only)
{
    m_display_only_contexts = only;
    mark_rebuild();
}

void GuiItemGallery::set_filter_classes(const CoreVector<const OfClass*>& classes)
{
    m_filter_classes = classes;
    mark_rebuild();
}

// Keeps the text twice: as typed, for the pattern build_image_list hands to the application, and
// as lower-case words for is_valid_by_text_filter. "Red Car" is stored as the words "red" and
// "car".
void GuiItemGallery::set_filter_name(const CoreString& text, const bool&)
{
    m_filter_text = text;
    m_filter_words.remove_all();
    for (const CoreString& word : text.get_lower_case().split(" ")) m_filter_words.add(word);
    // One empty word would match any text but still count as a filter: objects such as private or
    // pending ones would be refused, and the context would be listed through get_all_objects
    // instead of get_objects. Dropping it turns the filter off.
    if (m_filter_words.get_count() == 1 && m_filter_words[0].get_length() == 0) m_filter_words.remove_all();
    mark_rebuild();
}

void GuiItemGallery::set_icon_size(ImageIcon::ImageIconSize size)
{
    if (size == m_icon_size) return;
    m_icon_size = size;
    // The extra 45 is added to both directions, since cells are square in the layout: an icon of
    // 64 pixels gives a cell of 64 + 45 = 109.
    m_cell_size = ImageIcon::get_image_icon_int_size(size) + 45;
    mark_rebuild();
    focus_on_item();
}

// Replaces the whole class filter, including one given through set_filter_classes. The toolbar
// button calls this too, and then gets its own value written back.
void GuiItemGallery::set_show_image_only(const bool& only)
{
    if (m_image_only_button) m_image_only_button->set_value(only);
    m_filter_classes.remove_all();
    if (const OfClass* cls = class_named(*this, only ? "Image" : "ProjectItem")) m_filter_classes.add(cls);
    mark_rebuild();
}

void GuiItemGallery::show()
{
    // Changes may have been missed by a list built earlier, so showing the gallery asks for a
    // fresh one at the next update.
    m_rebuild_pending = true;
    GuiPanel::show();
}

void GuiItemGallery::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiPanel::resize(x, y, w, h);
    // A new size moves the thumbnails but does not change which items are shown, so the costlier
    // rebuild is not asked for.
    m_layout_pending = true;
    set_is_dirty(true);
}

void GuiItemGallery::update_color_scheme(const GuiColorScheme& scheme)
{
    GuiPanel::update_color_scheme(scheme);
    const RUzuzVec3<unsigned char>& bg = get_color_scheme().get_color(S::GROUP_NORMAL, S::Role(7));
    set_background_color(bg.x, bg.y, bg.z);
}

// ---- Selection ----------------------------------------------------------------------------------

void GuiItemGallery::set_selection(const CoreVector<OfItem*>& items)
{
    // Touches only the marks on the thumbnails: the viewport's selection is not changed and no
    // event is raised. All marks are cleared first, so the result depends on the given items
    // alone, and items without a thumbnail are ignored.
    for (GuiItemGalleryThumbnailItem* t : m_thumbnails) t->set_is_selected(false);
    for (GuiItemGalleryThumbnailItem* t : m_thumbnails)
        if (is_in(items, t->get_item())) t->set_is_selected(true);
}

void GuiItemGallery::focus_on_item(GuiWidget& widget) { on_child_focus(widget, "", nullptr); }

// Copies the viewport's selection onto the thumbnails. A rebuild creates new thumbnails without
// marks, so build_image_list and build_layout both end with this call.
void GuiItemGallery::focus_on_item()
{
    if (GuiViewportWidget* viewport = get_enclosing_viewport()) {
        const CoreVector<OfItem*> selection = viewport->get_active_selection();
        set_selection(selection);
    }
}

// Turning off counts only for the thumbnail that is held. When the pointer goes from one thumbnail
// to the next and the new one reports first, the late "off" of the old one must not clear the new
// one.
void GuiItemGallery::set_item_preselected(GuiItemGalleryThumbnailItem& thumbnail, const bool& preselected)
{
    if (preselected) m_preselected = &thumbnail;
    else if (m_preselected == &thumbnail) m_preselected = nullptr;
}

// The result is a position in display order, which the range selection and the arrow keys
// calculate with. It is -1 for null and for an item that has no thumbnail.
int GuiItemGallery::index_of_item(const OfItem* item) const
{
    if (!item) return -1;
    for (unsigned i = 0; i < m_thumbnails.get_count(); ++i)
        if (m_thumbnails[i]->get_item() == item) return int(i);
    return -1;
}

// Applies a click or an arrow key to the viewport's selection. The modifier keys are read here and
// not passed in, so Shift with an arrow extends a range just as a shift click does. Without a
// viewport nothing happens.
void GuiItemGallery::do_selection(GuiItemGalleryThumbnailItem* t)
{
    GuiViewportWidget* viewport = get_enclosing_viewport();
    if (!viewport || !t) return;
    const CoreString& group = AppSelection::get_global_group_label();
    const bool shift = Gui::is_modifier_pressed(Gui::ModifierKeyId(FL_SHIFT));
    const bool ctrl = Gui::is_modifier_pressed(Gui::ModifierKeyId(FL_CTRL));
    OfItem* item = t->get_item();
    if (shift) {
        CoreVector<OfItem*> list = viewport->get_active_selection();
        if (list.get_count() == 0) return;
        // The range starts at the item last chosen without Shift. If none is remembered, for
        // instance after a removal, the last item of the viewport's selection stands in for it.
        OfItem* anchor = m_anchor ? m_anchor : list.get_last();
        int a = index_of_item(anchor);
        if (a < 0) a = 0;
        const int b = index_of_item(item);
        int from = a, to = 0;
        // The two ends may come in either order: with the anchor at 5 and a click at 2, from is 2
        // and to is 5. The anchor itself stays, so the next shift click measures from the same
        // place.
        if (b >= 0) {
            m_range_end = item;
            from = a < b ? a : b;
            to = a < b ? b : a;
        }
        // Shift alone replaces the selection with the range; Ctrl and Shift together add the range
        // to it, and the test in the loop below keeps an item from being listed twice.
        if (!ctrl) list.remove_all();
        for (int i = from; i <= to && i < int(m_thumbnails.get_count()); ++i) {
            m_thumbnails[unsigned(i)]->set_is_selected(true);
            OfItem* selected = m_thumbnails[unsigned(i)]->get_item();
            if (!is_in(list, selected)) list.add(selected);
        }
        viewport->select_items(list, group, true);
        raise_event(s_event_selection_changed);
    } else if (ctrl) {
        CoreVector<OfItem*> list = viewport->get_active_selection();
        if (is_in(list, item)) {
            list.remove_item(item);
            t->set_is_selected(false);
        } else {
            list.add(item);
            t->set_is_selected(true);
        }
        // The anchor moves even when the click took the item out of the selection, so a following
        // shift click measures from here.
        m_anchor = item;
        viewport->select_items(list, group, true);
        raise_event(s_event_selection_changed);
    } else {
        viewport->select_item(item, group, true);
        t->set_is_selected(true);
        m_anchor = item;
        // A plain choice ends the range, so the next arrow key starts from the anchor just set.
        m_range_end = nullptr;
        raise_event(s_event_selection_changed);
    }
    on_child_focus(*t, "", nullptr);
}

// ---- Events -----------------------------------------------------------------------------------------

int GuiItemGallery::process_event(const CoreString& event)
{
    const bool over = Gui::is_mouse_over_widget(this);
    if (event == "EVT_ID_WIDGET_FOCUS_IN" || event == "EVT_ID_WIDGET_FOCUS_OUT") {
        redraw();
        return 1;
    }
    // Key presses are handled whenever they arrive, but shortcuts only while the mouse is over the
    // gallery, so the same keys stay usable for other widgets.
    if (event == "EVT_ID_KEY_DOWN" || (event == "EVT_ID_KEY_SHORTCUT" && over)) {
        const int k = Gui::get_last_key_pressed();
        const bool ctrl = Gui::is_modifier_pressed(Gui::ModifierKeyId(FL_CTRL));
        const bool shift = Gui::is_modifier_pressed(Gui::ModifierKeyId(FL_SHIFT));
        if (k == 'a' && ctrl) {
            if (GuiViewportWidget* viewport = get_enclosing_viewport()) {
                CoreVector<OfItem*> all;
                // Takes what the grid shows, sub-contexts included, so items held back by the
                // filters are not selected.
                for (GuiItemGalleryThumbnailItem* t : m_thumbnails) all.add(t->get_item());
                viewport->select_items(all, AppSelection::get_global_group_label(), true);
            }
            redraw();
            return 1;
        }
        if (k == FL_Left || k == FL_Up || k == FL_Right || k == FL_Down) {
            const int count = int(m_thumbnails.get_count());
            if (count > 0) {
                OfItem* reference = nullptr;
                // With Shift the far end of the range is kept as the starting point, so the range
                // goes on growing from there. Without Shift the move starts at that end too, but
                // the range is forgotten.
                if (shift && m_range_end) {
                    reference = m_range_end;
                } else if (m_range_end) {
                    reference = m_range_end;
                    m_range_end = nullptr;
                } else {
                    reference = m_anchor;
                }
                int i = index_of_item(reference);
                // A start item that is unknown or no longer shown counts as the first thumbnail.
                if (i < 0) i = 0;
                const int columns = int(m_columns);
                int next = -1;
                // Up and Down stop at the first and last thumbnail, while Left and Right give -1
                // at the ends and do nothing. With 10 items in 4 columns, Down from index 7 would
                // reach 11 and lands on 9.
                if (k == FL_Up) next = i - columns < 0 ? 0 : i - columns;
                else if (k == FL_Down) next = i + columns >= count ? count - 1 : i + columns;
                else if (k == FL_Left) next = i == 0 ? -1 : i - 1;
                else next = i == count - 1 ? -1 : i + 1;
                if (next >= 0) do_selection(m_thumbnails[unsigned(next)]);
            }
            redraw();
            return 1;
        }
        if ((has_focus() || over) && (k == FL_Enter || k == FL_KP_Enter)) {
            GuiItemGalleryThumbnailItem* only = nullptr;
            int selected = 0;
            for (GuiItemGalleryThumbnailItem* t : m_thumbnails)
                if (t->is_selected()) ++selected, only = t;
            // Enter acts only when exactly one thumbnail is marked; with none or several, the key
            // is still used up.
            if (selected == 1) only->on_double_click();
            return 1;
        }
        return GuiWidget::process_event(event);
    }
    if (event == "EVT_ID_MOUSE_WHEEL" && over && Gui::is_modifier_pressed(Gui::ModifierKeyId(FL_CTRL))) {
        const int dy = Gui::get_mouse_dy();
        // A step of zero or less enlarges the icons and a positive one shrinks them, with both
        // ends guarded. The event counts as handled even at a limit, so it is not passed on to the
        // base widget.
        if (dy <= 0 && m_icon_size < ImageIcon::get_image_icon_size_max())
            set_icon_size(ImageIcon::ImageIconSize(m_icon_size + 1));
        else if (dy > 0 && m_icon_size > 0)
            set_icon_size(ImageIcon::ImageIconSize(m_icon_size - 1));
        return 1;
    }
    if (event == "EVT_ID_MOUSE_UP") {
        const Gui::MouseButtonId button = Gui::get_event_mouse_button();
        if (button == Gui::MOUSE_BUTTON_ID_RIGHT) {
            build_item_menu(nullptr);
            redraw();
            return 1;
        }
        if (button == Gui::MOUSE_BUTTON_ID_LEFT) {
            // Selecting an empty list clears the viewport's selection. The anchor and the range
            // end stay, so an arrow key pressed next still moves on from the last place.
            if (GuiViewportWidget* viewport = get_enclosing_viewport())
                viewport->select_items(CoreVector<OfItem*>(), AppSelection::get_global_group_label(), true);
            redraw();
            raise_event(s_event_selection_changed);
            return 1;
        }
    }
    return GuiWidget::process_event(event);
}

// Decides whether the menu may offer changes. In the show-all mode the viewport's working context
// counts, as m_context is not what is being shown. While the embedded objects of one object are
// listed, the answer is no.
bool GuiItemGallery::is_writable() const
{
    if (m_mode == MODE_SHOW_ALL) {
        GuiViewportWidget* viewport = get_enclosing_viewport();
        const OfContext* context = viewport ? viewport->get_working_context() : nullptr;
        return context && AppBuiltinCommands::is_context_writable(*context);
    }
    if (m_mode == MODE_CURRENT_CONTEXT)
        return m_context && !m_context_object && AppBuiltinCommands::is_context_writable(*m_context);
    return false;
}

void GuiItemGallery::build_item_menu(GuiItemGalleryThumbnailItem* t)
{
    // The menu is created once and refilled afterwards, so the rename event is connected a single
    // time. The class filter may have changed since the last popup and is therefore handed over
    // again.
    if (!m_item_menu) {
        m_item_menu = new GuiOfItemMenu(*this, m_filter_classes);
        connect(*m_item_menu, GuiOfItemMenu::s_event_rename_item, &GuiItemGallery::on_menu_rename, nullptr);
    } else {
        m_item_menu->set_filter_classes(m_filter_classes);
        m_item_menu->remove_all_items();
    }
    const bool writable = is_writable();
    OfItem* item = t ? t->get_item() : nullptr;
    if (item) m_item_menu->populate(*item, writable);
    else m_item_menu->populate(writable);
    m_item_menu->build_items_menu(item);
    // A command may destroy the thumbnail: it is found again by its item.
    GuiWidgetHandle handle = t ? GuiWidgetHandle(*t) : GuiWidgetHandle();
    m_item_menu->popup();
    if (t && handle.get()) {
        t->set_is_preselected(false);
        t->redraw();
    }
    redraw();
}

void GuiItemGallery::on_menu_rename(GuiMenu&, const CoreString&, void*)
{
    OfItem* item = m_preselected ? m_preselected->get_item() : nullptr;
    if (!item) return;
    // The rename window comes with the browsers' dialogs; until then the
    // entry renames nothing.
}

// ---- Drag -----------------------------------------------------------------------------------------

bool GuiItemGallery::do_initiate_dnd_event(GuiItemGalleryThumbnailItem* t)
{
    if (!t) return true;
    auto record = std::make_unique<GuiItemGalleryDragRecord>();
    record->gallery = this;
    // Dragging a selected thumbnail takes the whole selection along, in display order; dragging an
    // unselected one takes only that item and leaves the selection as it is.
    if (t->is_selected()) {
        for (GuiItemGalleryThumbnailItem* s : m_thumbnails)
            if (s->is_selected()) record->items.add(s->get_item());
    } else {
        record->items.add(t->get_item());
    }
    // One drag waits at a time: a newer one replaces it.
    if (m_pending_drag) get_application().remove_timer(&GuiItemGallery::on_dnd_timer, m_pending_drag.get());
    m_pending_drag = std::move(record);
    // The timer gets a bare pointer while m_pending_drag owns the record. Whoever drops the record
    // before the timer fires has to remove the timer first, as the lines above and the destructor
    // do.
    get_application().add_timer(0, &GuiItemGallery::on_dnd_timer, m_pending_drag.get(), true);
    return true;
}

void GuiItemGallery::on_dnd_timer(void* data)
{
    // The gallery holds the record until now, or cancelled it going first.
    GuiItemGallery* gallery = static_cast<GuiItemGalleryDragRecord*>(data)->gallery;
    // Moving the record out empties m_pending_drag before the drag starts. The items stay alive
    // for the whole call, and a drag begun meanwhile can store its own record without freeing this
    // one.
    const std::unique_ptr<GuiItemGalleryDragRecord> record = std::move(gallery->m_pending_drag);
    if (!record) return;
    gallery->initiate_dnd_event(record->items);
}

// ---- Actions ---------------------------------------------------------------------------------------

void GuiItemGallery::create_item(GuiWidget& widget, const GuiAction& action, void*)
{
    GuiItemActions::process_shortcut_creation_class(widget, action.get_shortcut(), nullptr);
}

void GuiItemGallery::on_delete(GuiWidget& widget, const GuiAction&, void*) { GuiItemActions::delete_items(widget); }
void GuiItemGallery::on_trash(GuiWidget& widget, const GuiAction&, void*) { GuiItemActions::trash_items(widget); }
void GuiItemGallery::on_hide(GuiWidget& widget, const GuiAction&, void*)
{
    GuiItemActions::toggle_items_display(widget, false);
}
void GuiItemGallery::on_show(GuiWidget& widget, const GuiAction&, void*)
{
    GuiItemActions::toggle_items_display(widget, true);
}

// ---- Toolbar ---------------------------------------------------------------------------------------

void GuiItemGallery::on_show_mode_select(GuiListButton& button, const CoreString&, void*)
{
    // Anything other than the show-all entry counts as the current context. That mode takes up the
    // viewport's working context and drops the context object; without a viewport the earlier
    // context stays.
    const int index = button.get_selected_item_index();
    m_mode = index == MODE_SHOW_ALL ? MODE_SHOW_ALL : MODE_CURRENT_CONTEXT;
    if (m_mode == MODE_SHOW_ALL) {
        m_context = nullptr;
    } else if (GuiViewportWidget* viewport = get_enclosing_viewport()) {
        m_context = viewport->get_working_context();
        m_context_object = nullptr;
    }
    mark_rebuild();
}

void GuiItemGallery::on_show_image_only(GuiCheckButton& button, const CoreString&, void*)
{
    set_show_image_only(button.get_value());
}

void GuiItemGallery::on_force_refresh(GuiCheckButton& button, const CoreString&, void*)
{
    // The flag is kept as well as passed on, because the next rebuild has to give it to the
    // thumbnails it creates for objects.
    m_force_refresh = button.get_value();
    for (GuiItemGalleryThumbnailItem* t : m_thumbnails) t->set_force_refresh(m_force_refresh);
}

// ---- Settings --------------------------------------------------------------------------------------

void GuiItemGallery::save_settings(ParserGroup& group)
{
    // The entry names must match those in load_settings, which skips names it does not know.
    if (ParserEntry* entry = group.add_entry("force_refresh")) entry->add_bool(m_force_refresh);
    if (ParserEntry* entry = group.add_entry("show_mode")) entry->add_bool(m_mode != MODE_CURRENT_CONTEXT);
}

void GuiItemGallery::load_settings(const ParserGroup& group)
{
    for (unsigned i = 0; i < group.get_entry_count(); ++i) {
        const ParserEntry* entry = group.get_entry(i);
        if (!entry || entry->get_value_count() == 0) continue;
        if (entry->get_name() == "force_refresh") {
            const bool value = entry->get_bool(0);
            if (m_force_refresh_button) {
                m_force_refresh_button->set_value(value);
                // Read back from the button so that the field and the visible state agree.
                m_force_refresh = m_force_refresh_button->get_value();
            } else {
                m_force_refresh = value;
            }
            for (GuiItemGalleryThumbnailItem* t : m_thumbnails) t->set_force_refresh(m_force_refresh);
        } else if (entry->get_name() == "show_mode") {
            // Written as yes or no: anything but 1 reads as the first mode.
            const int mode = entry->get_int(0) == 1 ? MODE_SHOW_ALL : MODE_CURRENT_CONTEXT;
            if (m_show_mode_button) {
                m_show_mode_button->set_selected_item_by_index(mode);
                // The handler is called directly and takes the mode from the button, so the entry
                // has to be selected before this call.
                on_show_mode_select(*m_show_mode_button, "", nullptr);
            } else {
                m_mode = ImageGalleryMode(mode);
                mark_rebuild();
            }
            if (GuiViewportWidget* viewport = get_enclosing_viewport()) {
                m_context = viewport->get_working_context();
                m_context_object = nullptr;
            }
        }
    }
}

// ---- Framework events -----------------------------------------------------------------------------

void GuiItemGallery::remove_thumbnail(const unsigned& index)
{
    // The order matters: the image work is released first, then the pointers to the thumbnail are
    // cleared, and it is destroyed last. The index must be below the thumbnail count.
    GuiItemGalleryThumbnailItem* t = m_thumbnails[index];
    t->release();
    if (m_preselected == t) m_preselected = nullptr;
    m_thumbnails.remove(index);
    t->destroy();
}

// Goes from the end, so no remaining thumbnail changes its index on the way.
void GuiItemGallery::remove_all_thumbnails()
{
    while (m_thumbnails.get_count() > 0) remove_thumbnail(m_thumbnails.get_count() - 1);
}

// Removals act on the thumbnails at once, since those refer to items that are going away;
// additions only ask for a rebuild. Objects that are not of class ProjectItem cause none.
void GuiItemGallery::on_factory_change(OfObjectFactory& factory, const CoreString& event, void*)
{
    if (event == "EVT_ID_OF_REMOVE_ALL_OBJECTS") {
        m_anchor = m_range_end = nullptr;
        // The image modules are going away: the thumbnails leave them alone.
        for (GuiItemGalleryThumbnailItem* t : m_thumbnails) t->set_released();
        remove_all_thumbnails();
        mark_rebuild();
        return;
    }
    OfObject* object = factory.get_last_event_object();
    if (event == "EVT_ID_OF_REMOVE_OBJECT") {
        // Both hold bare item pointers, so they are dropped on any removal without checking which
        // object it was. The next arrow key then starts from the first thumbnail.
        m_anchor = m_range_end = nullptr;
        if (!object || !object->is_kindof("ProjectItem")) return;
        const int index = index_of_item(object);
        if (index >= 0) remove_thumbnail(unsigned(index));
        mark_rebuild();
        return;
    }
    if (event == "EVT_ID_OF_ADD_CONTEXT" || (object && object->is_kindof("ProjectItem"))) mark_rebuild();
}

void GuiItemGallery::on_rename_object(OfObjectFactory& factory, const CoreString&, void*)
{
    const int index = index_of_item(factory.get_last_event_object());
    if (index >= 0) m_thumbnails[unsigned(index)]->redraw();
}

// The removed context is found in two steps: the factory names the parent, and the parent names
// the child it has lost. Either may be null.
void GuiItemGallery::on_context_removed(OfObjectFactory& factory, const CoreString& event, void*)
{
    if (event != "EVT_ID_OF_REMOVE_CONTEXT") return;
    m_anchor = m_range_end = nullptr;
    OfContext* parent = factory.get_last_event_context();
    OfContext* removed = parent ? parent->get_last_event_context() : nullptr;
    if (!removed) return;
    // When the shown context itself goes, the grid is emptied here. A rebuild would not do it,
    // because build_image_list returns early without a context.
    if (removed == m_context) {
        m_context = nullptr;
        remove_all_thumbnails();
        return;
    }
    const int index = index_of_item(removed);
    if (index >= 0) remove_thumbnail(unsigned(index));
    // For a sub-context only its own thumbnail goes, and a new layout closes the gap without a
    // rebuild.
    m_layout_pending = true;
    set_is_dirty(true);
}

void GuiItemGallery::on_color_space_change(EventObject&, const CoreString&, void*)
{
    for (GuiItemGalleryThumbnailItem* t : m_thumbnails) {
        // The thumbnails themselves stay; only their converted pictures depend on the colour
        // space.
        t->invalidate_display_image();
        t->redraw();
    }
}

// ---- Filters ----------------------------------------------------------------------------------------

bool GuiItemGallery::is_valid_class_by_filter(const OfClass& cls) const
{
    // A derived class passes through its base, so a filter of "ProjectItem" also accepts the
    // classes built on it. An empty filter accepts none.
    for (const OfClass* f : m_filter_classes)
        if (f && cls.is_kindof(*f)) return true;
    return false;
}

// An object of m_always_shown_class also passes when something embedded in it would be shown, even
// if the filter does not name its class.
bool GuiItemGallery::passes_class_test(const OfObject& object) const
{
    if (m_always_shown_class && object.is_kindof(*m_always_shown_class) && has_object(&object)) return true;
    return is_valid_class_by_filter(object.get_class());
}

bool GuiItemGallery::is_valid_by_text_filter(const OfItem& item) const
{
    // Without words every item passes, including the private and pending objects refused below.
    if (m_filter_words.get_count() == 0) return true;
    CoreVector<CoreString> texts;
    texts.add(item.get_name().get_lower_case());
    if (item.is_object()) {
        const OfObject& object = *item.to_object();
        const OfObject* top = object.get_top_object();
        const OfContext* context = object.get_context();
        // Once a filter is set, these objects are refused before any word is compared, so even "*"
        // does not bring them in.
        if (object.is_private() || (top && top->is_private()) || object.is_pending() ||
            (context && context->get_name() == "default") || object.is_kindof("Widget"))
            return false;
        texts.add(object.get_class_name().get_lower_case());
        if (object.is_instance() && object.get_source()) texts.add(object.get_source()->get_name());
    }
    if (m_filter_words.get_count() == 1 && m_filter_words[0] == "*") return true;
    // All words have to occur in the same text. "red car" finds an object named "car_red_01", but
    // not one named "car" whose class name contains "red".
    for (const CoreString& text : texts) {
        bool all = true;
        for (const CoreString& word : m_filter_words)
            if (text.find(word, 0) == CoreString::npos) {
                all = false;
                break;
            }
        if (all) return true;
    }
    return false;
}

// Looks only at the objects embedded directly in the item, and the first one that passes the
// class, text and visibility tests is enough. Contexts give false.
bool GuiItemGallery::has_object(const OfItem* item) const
{
    if (!item || !item->is_object()) return false;
    for (const OfObject* embedded : item->to_object()->get_embedded_objects()) {
        if (!embedded) continue;
        const bool cls = (m_always_shown_class && embedded->is_kindof(*m_always_shown_class)) ||
                         is_valid_class_by_filter(embedded->get_class());
        if (cls && is_valid_by_text_filter(*embedded) && GuiItemDraw::is_visible_embedded_object(*embedded))
            return true;
    }
    return false;
}

// Keeps out the factory's default context and the instances made from it.
bool GuiItemGallery::is_context_displayable(const OfContext& context) const
{
    const OfContext& d = get_application().get_factory().get_default();
    if (context.is_instance()) return context.get_source() != &d;
    return &context != &d;
}

// ---- Rebuild and layout ----------------------------------------------------------------------------

void GuiItemGallery::build_image_list()
{
    // With nothing to list, the present thumbnails stay and no build event is raised.
    if (!m_context && !m_context_object && m_mode != MODE_SHOW_ALL) return;
    GuiApp& app = get_application();
    OfObjectFactory& factory = app.get_factory();
    CoreVector<OfObject*> candidates;
    if (m_mode == MODE_SHOW_ALL) {
        for (const OfClass* cls : m_filter_classes)
            if (cls) factory.get_all_objects(cls->get_name(), candidates, OfItem::empty_flags_mask);
    } else if (!m_context_object) {
        // m_context cannot be null here: the test at the top lets this mode through only with a
        // context or a context object, and this branch has no context object.
        if (m_filter_words.get_count() > 0) m_context->get_all_objects(candidates, OfItem::empty_flags_mask, false);
        else m_context->get_objects(candidates, OfItem::empty_flags_mask);
    } else {
        for (OfObject* o : m_context_object->get_embedded_objects()) candidates.add(o);
    }

    CoreVector<OfObject*> shown;
    if (!m_display_only_contexts) {
        CoreVector<CoreString> words;
        for (const CoreString& word : m_filter_text.split(" ")) {
            // Words that hold no path of their own are made relative to the search root: "Tree
            // ./rock" becomes "./Tree ./rock".
            if (word.find("project:/", 0) == CoreString::npos && word.find("./", 0) == CoreString::npos)
                words.add(CoreString("./") + word);
            else
                words.add(word);
        }
        CoreString pattern;
        for (unsigned i = 0; i < words.get_count(); ++i) {
            if (i) pattern += " ";
            pattern += words[i];
        }
        pattern = pattern.get_trim();
        const OfContext* root = m_mode == MODE_SHOW_ALL ? &factory.get_root() : m_context;
        CoreVector<CoreString> class_names;
        for (const OfClass* cls : m_filter_classes)
            if (cls) class_names.add(cls->get_name());
        if (class_names.get_count() == 0) class_names.add("ProjectItem");
        CoreVector<OfObject*> matches;
        // A context object may have no context, which leaves no root; the list then comes from the
        // candidates alone.
        if (root) app.get_matching_objects(matches, pattern, *root, class_names, OfItem::empty_flags_mask, false);
        for (OfObject* match : matches) {
            if (!match || m_hidden_items.contains(match)) continue;
            if (m_context_object && !GuiItemDraw::is_visible_embedded_object(*match)) continue;
            shown.add(match);
        }
        // The pattern matches come first and the candidates fill in the rest. The matches were
        // already searched by pattern and class, so only the candidates go through those tests
        // here; shown.exists keeps an object found both ways from getting two thumbnails.
        for (OfObject* candidate : candidates) {
            if (!candidate || !passes_class_test(*candidate) || !is_valid_by_text_filter(*candidate) ||
                m_hidden_items.contains(candidate) || shown.exists(candidate) || !app.is_visible_object(candidate))
                continue;
            if (m_context_object && !GuiItemDraw::is_visible_embedded_object(*candidate)) continue;
            shown.add(candidate);
        }
    }

    remove_all_thumbnails();
    // A provisional place for the new thumbnails; build_layout gives them their real one.
    const int x = get_view_x() + 2, y = get_view_y() + 2;
    // Sub-contexts are added before the objects because the vector's order is the display order.
    // They appear only while a context is being browsed, not for a context object or the show-all
    // mode.
    if (m_mode == MODE_CURRENT_CONTEXT && m_context && !m_context_object) {
        CoreVector<OfContext*> subs;
        m_context->get_contexts(subs, OfItem::empty_flags_mask);
        for (OfContext* sub : subs) {
            if (!sub || !is_context_displayable(*sub) || !is_valid_by_text_filter(*sub) || m_hidden_items.contains(sub))
                continue;
            auto* t = new GuiItemGalleryThumbnailContext(sub, *this, m_cell_size, x, y);
            CoreVector<OfObject*> images;
            sub->get_objects("Image", images, OfItem::empty_flags_mask);
            t->set_image_count(int(images.get_count()));
            m_thumbnails.add(t);
        }
    }
    for (OfObject* object : shown) {
        GuiItemGalleryThumbnailItem* t = nullptr;
        // An object of class Image whose module is not a ModuleImage gives null here and gets the
        // general thumbnail instead.
        ModuleImage* module = object->is_kindof("Image") ? dynamic_cast<ModuleImage*>(object->get_module()) : nullptr;
        if (module) t = new GuiItemGalleryThumbnailImage(module, *this, m_cell_size, x, y);
        else t = new GuiItemGalleryThumbnailProjectItem(object, *this, m_cell_size, x, y);
        t->set_force_refresh(m_force_refresh);
        m_thumbnails.add(t);
    }
    for (GuiItemGalleryThumbnailItem* t : m_thumbnails) {
        t->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_LEFT, CONSTRAINT_TOP);
    }
    m_layout_pending = true;
    for (GuiItemGalleryThumbnailItem* t : m_thumbnails) t->show();
    focus_on_item();
    // Raised before the layout has run, so listeners can rely on which thumbnails exist but not on
    // where they are.
    raise_event(s_event_build_done);
}

void GuiItemGallery::build_layout()
{
    reinit_scrollbars();
    const int vw = get_view_width();
    const int vx = get_view_x();
    const int top = get_y();
    const int c = m_cell_size;
    // Views narrower than the scroll bar's room lay nothing out.
    if (vw < 16) {
        m_columns = 0;
        return;
    }
    const unsigned available = unsigned(vw - 16);
    double x = vx + thumbnail_space_x;
    int y = top + 4;
    unsigned n = 0;
    double gap = 0.0;
    const unsigned cell = unsigned(c + 6);
    // The numbers are unsigned, so with fewer than 4 pixels available the subtraction would wrap
    // to a huge value; that is tested first.
    if (available != 0 && available >= 4 && cell < available - 4) {
        n = 1;
        while ((n + 1) * cell < available - 4 && n <= 1000) ++n;
        // Spreads the space left over among the columns. A view 500 wide leaves 484; cells of 109
        // + 6 = 115 fit 4 times, since 460 is below 480 and 575 is not, and the gap is (484 - 460)
        // / 4 = 6.
        gap = double(available - n * cell) / double(n);
    }
    m_columns = n;
    bool open_row = false;
    for (GuiItemGalleryThumbnailItem* t : m_thumbnails) {
        t->set_size(int(x), y, t->get_width(), t->get_height());
        t->resize(int(x), y, t->get_width(), t->get_height());
        open_row = true;
        // x stays a double so that the fractions of the gap add up along the row; rounding it at
        // each step would let the columns drift.
        x += c + 6 + gap;
        // Asks whether the next thumbnail would still fit. In a 500 wide view with 109 pixel
        // cells, the fourth starts at 369 and ends at 478, below 488, so it stays; a fifth would
        // end at 599 and starts a new row.
        if (int(x) + c >= vx + int(available) + 4) {
            x = vx + 6;
            y += c + thumbnail_space_y;
            open_row = false;
        }
    }
    // A full last row has already moved y down, an open one has not and needs its height added.
    // With 4 columns of 109 pixel cells, 5 and 8 thumbnails both give 224.
    set_virtual_size(vw - 32, open_row ? y + c + 1 - top : y - top);
    for (GuiItemGalleryThumbnailItem* t : m_thumbnails)
        if (!t->is_shown()) t->show();
    focus_on_item();
}

void GuiItemGallery::widget_update()
{
    // The list is built before the layout flag is tested, because build_image_list raises that
    // flag and its thumbnails are then placed in the same update. Each flag is cleared before its
    // work, so a request made meanwhile, say by a listener to the build event, is kept.
    if (m_rebuild_pending) {
        m_rebuild_pending = false;
        build_image_list();
    }
    if (m_layout_pending) {
        m_layout_pending = false;
        build_layout();
    }
    redraw();
}
