/*
 * Shows the working context as a row with one button and one arrow for each level from the root
 * down, followed by the current selection, and swaps the row for a text field when a path is to be
 * typed. Factory events, typed paths and the arrows' menus change the working context, and
 * build_layout then makes the row anew. The selection belongs to the toolbar: it is read from
 * there, in several places after drain_removals has dropped freed items, and written through
 * build_new_selection. Contexts are held as bare pointers, so on_context_removed moves the field
 * off a context before it is freed. Rename and flag events of objects only set dirty flags, which
 * widget_update works off later.
 */
#include "qd_gui/fields/gui_context_field.h"

#include <algorithm>
#include <cstdint>

#include "qd_appcore/app_dialog.h"
#include "qd_application/app_selection.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/fields/gui_context_field_parts.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/fields/gui_object_field.h"
#include "qd_gui/item_views/gui_item_draw.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_gui/application/gui_context_selection_toolbar.h"
#include "qd_img/image_icon.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_system/sys_filesystem.h"

CORE_IMPLEMENT_CLASS(GuiContextField, GuiWidget)
CORE_IMPLEMENT_CLASS(GuiContextFieldArrow, GuiWidget)

namespace {
// The comma expression calls both class_info functions during static initialisation instead of
// waiting for the first field; the final true only gives the constant a value.
const bool s_classes_made = (GuiContextField::class_info(), GuiContextFieldArrow::class_info(), true);

typedef GuiColorScheme S;

const GuiImage* image_16(const GuiIcon& icon) { return icon.get_image(ImageIcon::IMAGE_ICON_SIZE_16); }

// The removed context of a factory's "EVT_ID_OF_REMOVE_CONTEXT" (still alive).
const OfContext* removed_context(OfObjectFactory& factory)
{
    // Two steps are needed: the factory names the context in which the event happened, and that
    // context in turn names the one being removed. The result is null if the factory has no such
    // context.
    const OfContext* holder = factory.get_last_event_context();
    return holder ? holder->get_last_event_context() : nullptr;
}
}  // namespace

CoreString GuiContextField::get_context_field_mode(const GuiContextFieldMode& mode)
{
    switch (mode) {
        case MODE_EDIT: return "MODE_EDIT";
        case MODE_DISPLAY: return "MODE_DISPLAY";
    }
    // Reached for a value outside the enumeration, which gives an empty string.
    return CoreString();
}

GuiContextField::GuiContextField(GuiContextSelectionToolbar& toolbar, const int& x, const int& y, const int& w,
                                 const int& h)
    : GuiWidget(toolbar, x, y, w, h), m_toolbar(toolbar)
{
    get_font().set_size(toolbar.get_font().get_size());
    OfObjectFactory& factory = get_application().get_factory();
    connect(factory, "EVT_ID_OF_RENAME_CONTEXT", &GuiContextField::on_context_changed, nullptr);
    connect(factory, "EVT_ID_OF_OBJECT_RENAME", &GuiContextField::on_object_renamed, nullptr);
    connect(factory, "EVT_ID_OF_ITEM_FLAGS", &GuiContextField::on_object_flag_changed, nullptr);
    connect(factory, "EVT_ID_OF_REMOVE_CONTEXT", &GuiContextField::on_context_removed, nullptr);

    m_object_field = new GuiObjectField(*this, x, y, w, h);
    m_object_field->get_font().set_size(get_font().get_size());
    m_object_field->resize(x, y, w, h);
    m_object_field->hide();
    m_object_field->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    // Accepting and cancelling both end in validate, which tells them apart by the event's name.
    connect(*m_object_field, GuiObjectField::s_event_select, &GuiContextField::validate, nullptr);
    connect(*m_object_field, GuiObjectField::s_event_cancelled, &GuiContextField::validate, nullptr);

    m_selection = new GuiContextFieldSelection(*this, x, y, w, h, CoreString());
    m_selection->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_LEFT, CONSTRAINT_BOTTOM);

    m_selection_menu = new GuiMenu(this);
    connect(*m_selection_menu, GuiMenuEvents::s_menu_click, &GuiContextField::on_current_selection_menu_click,
            nullptr);
    // Comes last because it shows or hides both the selection and the path field, which must exist
    // by then. The row itself is still empty here; build_layout fills it later.
    set_context_field_mode(MODE_DISPLAY);
}

GuiContextField::~GuiContextField()
{
    if (m_selection_menu) m_selection_menu->destroy();
}

// ---- Working context ------------------------------------------------------------------------------

bool GuiContextField::set_working_context(const OfContext* context)
{
    // Only stores the pointer and tells whether it changed; the row keeps showing the old chain
    // until build_layout runs.
    if (context == m_working_context) return false;
    m_working_context = context;
    return true;
}

void GuiContextField::clear()
{
    // The root, not null, is the empty state, so the row still has its first button and arrow.
    m_working_context = &get_application().get_factory().get_root();
    build_layout();
}

// Works out the context from the active slot and returns true only if it differs from the one
// before. It does not touch the row, so a caller that wants it shown follows with build_layout.
bool GuiContextField::update_working_context()
{
    // The current entry may still hold items freed since the toolbar's last update.
    m_toolbar.drain_removals();
    const OfContext* before = m_working_context;
    const CoreString& slot = m_toolbar.get_active_selection_slot();
    AppSelection& selection = get_application().get_selection();
    const OfContext* root = &get_application().get_factory().get_root();
    const OfContext* result = nullptr;
    if (slot != AppSelection::get_local_slot_label()) {
        // A named slot without a context of its own takes the global slot's and stores it, so the
        // next call finds it directly.
        result = selection.get_slot_working_context(slot);
        if (!result) {
            result = selection.get_slot_working_context(AppSelection::get_global_slot_label());
            if (result) selection.set_slot_working_context(slot, result);
        }
    } else {
        const CoreVector<OfItem*>& items = m_toolbar.get_current_selection();
        // An empty local selection says nothing about the context, so the current one stays.
        if (items.get_count() == 0) return false;
        const OfItem* last = items[items.get_count() - 1];
        if (last && last->is_context()) {
            const OfContext* context = last->to_context();
            // A selected context normally leads to its parent, where it is listed: selecting c
            // inside b gives b. The root has no parent, and a context that is already the working
            // one is kept, so that a context can be entered and selected at once.
            result = context == root || context == m_working_context ? context : context->get_parent();
        } else if (last && last->is_object()) {
            result = last->to_object()->get_context();
        }
    }
    // Covers a last item that is null or neither context nor object, and slots that have no
    // context even in the global slot.
    if (!result) result = root;
    m_working_context = result;
    return m_working_context != before;
}

// ---- Layout --------------------------------------------------------------------------------------

void GuiContextField::build_layout()
{
    std::vector<const OfContext*> chain;
    // The walk goes from the working context up to the root, so the chain is reversed to draw the
    // root leftmost. A null working context gives an empty chain and no parts.
    for (const OfContext* context = m_working_context; context; context = context->get_parent())
        chain.push_back(context);
    std::reverse(chain.begin(), chain.end());

    for (Part& part : m_parts) {
        part.first->destroy();
        part.second->destroy();
    }
    m_parts.clear();

    // Each part starts where the one before ends. From x = 0, with buttons 40 and 60 wide and
    // arrows 16 wide, the buttons stand at 0 and 56, the arrows at 40 and 116, and the selection
    // starts at 116 + 16 + 1 = 133.
    int x = get_x();
    for (const OfContext* context : chain) {
        auto* button = new GuiContextFieldButton(*this, x, get_y(), *context);
        button->set_name();
        x += button->get_width();
        auto* arrow = new GuiContextFieldArrow(*this, x, get_y(), *context);
        x += arrow->get_width();
        button->set_roundness(ROUNDNESS_NONE);
        arrow->set_roundness(ROUNDNESS_NONE);
        m_parts.emplace_back(button, arrow);
    }
    if (!m_parts.empty()) {
        // Only the two outer ends are rounded, so the row looks like one strip. With a single
        // level, both ends belong to the same pair.
        m_parts.front().first->set_roundness(ROUNDNESS_LEFT);
        GuiContextFieldArrow& last = *m_parts.back().second;
        last.set_roundness(ROUNDNESS_RIGHT);
        m_selection->update_size(last.get_x() + last.get_width() + 1, last.get_y() + 1);
    }
    // New parts know nothing of the mode; without this call, a rebuild while a path is being
    // edited would leave the row visible over the path field.
    set_context_field_mode(m_mode);
    update_current_selection();
}

void GuiContextField::update_current_selection()
{
    m_toolbar.drain_removals();
    CoreString label;
    CoreVector<const GuiImage*> icons;
    const CoreVector<OfItem*>& items = m_toolbar.get_current_selection();
    bool expand = false;
    // Without a selection, the label and icons stay empty and are still passed on below, which
    // wipes what was shown before.
    if (m_toolbar.get_current_selection_index() >= 0 && items.get_count() != 0) {
        const OfItem* item = items[items.get_count() - 1];
        GuiContextFieldButton* last_button = m_parts.empty() ? nullptr : m_parts.back().first;
        // State 2: the item is being removed.
        if (item && item->get_state() != 2) {
            CoreString name = item->get_name();
            // Embedded objects are shown by their contextual name, all other items by their plain
            // one.
            if (const OfObject* object = item->is_object() ? item->to_object() : nullptr)
                name = object->is_embedded() ? object->get_contextual_name() : object->get_name();
            bool highlight = false;
            if (items.get_count() == 1) {
                // If the one selected item is the working context, its name already stands on the
                // last button, so that button is highlighted and the label stays empty.
                if (item->is_context() && item->to_context() == m_working_context)
                    highlight = true;
                else
                    label = name;
            } else {
                // Several items are shown as the last one's name and the count: three items ending
                // with "cube" give "cube[3]".
                label = name + "[" + items.get_count() + "]";
                expand = true;
            }
            if (last_button) last_button->set_is_highlight(highlight);
            bool enabled_look = true;
            // The icons come from the last item as well, in the size that matches the field's
            // height.
            GuiItemDraw::get_of_item_icon(item, icons, enabled_look, ImageIcon::get_match_image_icon_size(get_height()),
                                          is_enabled());
        }
    }
    m_selection->show_expand_button(expand);
    update_properties();
    m_selection->set_selection_label(label);
    m_selection->set_selection_icon(icons);
    redraw();
}

void GuiContextField::update_properties()
{
    const CoreVector<OfItem*>& items = m_toolbar.get_current_selection();
    // With nothing selected, the font stays as it was last set.
    if (m_toolbar.get_current_selection_index() < 0 || items.get_count() == 0) return;
    const OfItem* item = items[items.get_count() - 1];
    if (!item) return;
    int weight = 0, style = 0;
    GuiItemDraw::get_of_item_name_font(item, weight, style);
    m_selection->set_selection_font(weight, style, item->is_disabled());
}

void GuiContextField::set_context_field_mode(const GuiContextFieldMode& mode)
{
    m_mode = mode;
    const bool display = mode == MODE_DISPLAY;
    // Only visibility changes here: the parts and their contexts are kept, so going back to
    // display mode needs no rebuild.
    for (Part& part : m_parts) {
        if (display) {
            part.first->show();
            part.second->show();
        } else {
            part.first->hide();
            part.second->hide();
        }
    }
    if (display) {
        m_selection->show();
        m_object_field->hide();
    } else {
        m_selection->hide();
        m_object_field->show();
    }
    redraw();
}

void GuiContextField::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiWidget::resize(x, y, w, h);
    // Only the path field follows directly; buttons and arrows get their places from get_x() and
    // get_y() when build_layout next runs.
    if (m_object_field) m_object_field->resize(x, y, w, h);
}

void GuiContextField::widget_update()
{
    // Each flag is cleared before its work is done, so an event that arrives during the work can
    // mark the field again. The layout is rebuilt even if neither flag was set.
    if (m_properties_dirty) {
        m_properties_dirty = false;
        update_properties();
    }
    if (m_working_context_dirty) {
        m_working_context_dirty = false;
        update_working_context();
    }
    build_layout();
}

// ---- Selection -----------------------------------------------------------------------------------

void GuiContextField::current_selection_popup(const int& x, const int& y)
{
    m_toolbar.drain_removals();
    m_selection_menu->remove_all_items();
    // Emptying a menu drops its connections.
    connect(*m_selection_menu, GuiMenuEvents::s_menu_click, &GuiContextField::on_current_selection_menu_click,
            nullptr);
    GuiContextSelectionToolbar::populate_selection_item(*m_selection_menu, m_toolbar.get_current_selection());
    m_selection_menu->popup(x, y);
}

void GuiContextField::on_current_selection_menu_click(GuiMenu& menu, const CoreString&, void*)
{
    if (m_toolbar.get_current_selection_index() < 0) return;
    GuiMenuItem* entry = menu.get_last_selected_item();
    if (!entry) return;
    // The item may have been removed while the menu was open: only one the
    // current selection still holds is taken.
    m_toolbar.drain_removals();
    // The pointer is only compared with the items of the selection, not followed, until it has
    // been found there.
    OfItem* chosen = static_cast<OfItem*>(entry->get_data());
    const CoreVector<OfItem*>& items = m_toolbar.get_current_selection();
    if (chosen && std::find(items.begin(), items.end(), chosen) != items.end()) set_selection(chosen, true);
}

void GuiContextField::set_selection(OfItem* item, const bool&)
{
    CoreVector<OfItem*> items;
    // A null item gives an empty list and so clears the selection.
    if (item) items.add(item);
    m_toolbar.build_new_selection(items, AppSelection::get_global_group_label(), true);
}

void GuiContextField::set_filter_classes(const CoreVector<CoreString>& names)
{
    m_object_field->set_filter_classes(names);
}

const CoreVector<OfClass*>& GuiContextField::get_filter_classes() const { return m_object_field->get_filter_classes(); }

// ---- Factory events ------------------------------------------------------------------------------

void GuiContextField::on_context_changed(OfObjectFactory&, const CoreString&, void*)
{
    // Unlike the two handlers below, this one acts at once and does not wait for widget_update.
    update_working_context();
    build_layout();
}

void GuiContextField::on_object_renamed(OfObjectFactory&, const CoreString&, void*)
{
    // Renaming 1000 objects in a row marks the field once and leads to one update, because later
    // events find the flag already set.
    if (m_working_context_dirty) return;
    m_working_context_dirty = true;
    set_is_dirty(true);
}

void GuiContextField::on_object_flag_changed(OfObjectFactory&, const CoreString&, void*)
{
    if (m_properties_dirty) return;
    m_properties_dirty = true;
    set_is_dirty(true);
}

void GuiContextField::on_context_removed(OfObjectFactory& factory, const CoreString&, void*)
{
    // Raised before the context goes: every context of the chain is still
    // alive here, and the chain is rebuilt before any of them is freed.
    const OfContext* gone = removed_context(factory);
    if (!gone) return;
    bool in_chain = false;
    // Removing any level of the chain matters, not just the last. With the chain root, a, b, c,
    // the removal of b moves the field to a, while the removal of a context beside the chain
    // changes nothing.
    for (const OfContext* context = m_working_context; context && !in_chain; context = context->get_parent())
        in_chain = context == gone;
    if (!in_chain) return;
    const OfContext* parent = gone->get_parent();
    if (!parent) parent = &factory.get_root();
    m_toolbar.change_working_context(*parent);
    m_working_context = parent;
    build_layout();
}

// ---- Editing a path ------------------------------------------------------------------------------

int GuiContextField::process_event(const CoreString& event)
{
    if (event == GuiEvents::s_mouse_down && Gui::is_mouse_over_widget(this)) {
        m_toolbar.drain_removals();
        CoreString text = m_working_context ? m_working_context->get_full_name() : CoreString();
        const CoreString label = m_toolbar.get_current_selection_label();
        // The path field starts with the selection's label if there is one, otherwise with the
        // full name of the working context, or empty if there is none.
        if (!label.is_empty()) text = label;
        set_context_field_mode(MODE_EDIT);
        m_object_field->set_selection(text);
        m_object_field->bring_to_front();
        // The press that opens the path field is also passed to it, and so is the release below,
        // so it sees the whole click.
        return m_object_field->process_event(event);
    }
    if (event == GuiEvents::s_mouse_up && Gui::is_mouse_over_widget(this)) return m_object_field->process_event(event);
    return GuiWidget::process_event(event);
}

void GuiContextField::validate(GuiObjectField& field, const CoreString& event, void*)
{
    CoreString path = field.get_edit().get_text();
    // Nothing typed counts as a cancel: the row comes back with the context and selection
    // unchanged.
    if (path.is_empty() || event == GuiObjectField::s_event_cancelled) {
        build_layout();
        set_context_field_mode(MODE_DISPLAY);
        return;
    }
    // Converted before both lookups, so they search for the same path in the factory's notation.
    SysFilesystem::windows_path_to_unix(path);
    OfObjectFactory& factory = get_application().get_factory();
    const CoreString& global = AppSelection::get_global_group_label();
    // Objects are tried first, so a path that names both an object and a context selects the
    // object.
    if (OfObject* object = factory.object_exists(path)) {
        if (const OfContext* context = object->get_context()) m_toolbar.change_working_context(*context);
        CoreVector<OfItem*> items;
        items.add(object);
        m_toolbar.build_new_selection(items, global, true);
    } else if (OfContext* context = factory.context_exists(path)) {
        // The context is entered first, then the old selection is emptied and the context itself
        // selected. In this order update_working_context can find it already the working one and
        // stay there instead of going to its parent.
        m_toolbar.change_working_context(*context);
        m_toolbar.build_new_selection(CoreVector<OfItem*>(), global, true);
        set_selection(context, true);
    } else {
        // The wording is what users and scripts have always seen.
        get_application().message_box("The specified context '" + path + "' doesn't exists.", "Context Error",
                                      AppDialog::ok(), AppDialog::STYLE_OK);
    }
    // An unknown path also ends here: after the message the row is shown again, with context and
    // selection as they were.
    set_context_field_mode(MODE_DISPLAY);
}

// ---- Drawing -------------------------------------------------------------------------------------

void GuiContextField::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    if (!wdc) return;
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    const RUzuzVec3<unsigned char>& base = get_color(is_enabled() ? S::GROUP_NORMAL : S::GROUP_DISABLED, S::ROLE_BASE);
    // The fill stays one pixel inside each edge, which leaves the border to the frame drawn last.
    dc.draw_rectf(x + 1, y + 1, w - 2, h - 2, base[0], base[1], base[2]);
    if (const GuiImage* down = image_16(GuiResource::down_triangle_text_iconrc()))
        down->draw(true, x + w - 15, y + (h - int(down->get_height())) / 2, false);
    const RUzuzVec3<unsigned char>& border = get_color(S::GROUP_NORMAL, S::ROLE_BORDER);
    wdc->draw_round_frame(x, y, w, h, border[0], border[1], border[2]);
}

// ---- Arrow ---------------------------------------------------------------------------------------

namespace {
int arrow_width()
{
    const GuiImage* picture = image_16(GuiResource::right_triangle_text_iconrc());
    // Half the picture plus 8 pixels: a picture 16 wide gives 16, which is also the result when
    // there is no picture.
    return (picture ? int(picture->get_width()) : 16) / 2 + 8;
}

// The sub-contexts listed in an open arrow menu; one the factory removes
// while the menu is open is forgotten before it is freed.
struct ListedContexts {
    // A removed context's place is set to null and not erased, because the menu entries refer to
    // positions and erasing would shift those that follow.
    std::vector<const OfContext*> contexts;

    static void on_removed(OfObjectFactory& factory, const CoreString&, void* data)
    {
        const OfContext* gone = removed_context(factory);
        for (const OfContext*& listed : static_cast<ListedContexts*>(data)->contexts)
            if (listed == gone) listed = nullptr;
    }
};
}  // namespace

GuiContextFieldArrow::GuiContextFieldArrow(GuiContextField& field, const int& x, const int& y,
                                           const OfContext& context)
    : GuiWidget(field, x, y, arrow_width(), field.get_height()), m_context(context)
{
}

GuiContextField* GuiContextFieldArrow::get_context_widget() const
{
    // Climbs from the arrow through its parents to the first field; null if none is found.
    for (GuiWidget* widget = const_cast<GuiContextFieldArrow*>(this); widget; widget = widget->get_parent())
        if (widget->get_class_info().is_kindof(GuiContextField::class_info()))
            return static_cast<GuiContextField*>(widget);
    return nullptr;
}

bool GuiContextFieldArrow::is_context_displayable(const OfContext& context) const
{
    // Private contexts and those with the global or default name are left out of the menu.
    if (context.is_private()) return false;
    const CoreString& name = context.get_name();
    return name != OfContext::get_global_context_name() && name != OfContext::get_default_context_name();
}

void GuiContextFieldArrow::set_roundness(const GuiWidget::Roundness& roundness)
{
    if (roundness == m_roundness) return;
    m_roundness = roundness;
    redraw();
}

int GuiContextFieldArrow::process_event(const CoreString& event)
{
    if (!is_enabled()) return GuiWidget::process_event(event);
    if (event == GuiEvents::s_mouse_enter) {
        m_hovered = true;
        redraw();
        return 1;
    }
    // A hide counts as a leave, so an arrow shown again doesn't start out highlighted.
    if (event == "EVT_ID_WIDGET_HIDE" || event == GuiEvents::s_mouse_leave) {
        m_hovered = false;
        redraw();
        return 1;
    }
    if (event == GuiEvents::s_mouse_move) {
        const bool over = Gui::is_mouse_over_widget(this);
        if (over != m_hovered) {
            m_hovered = over;
            redraw();
        }
        return 1;
    }
    if (event == GuiEvents::s_mouse_down) return 1;
    if (event == GuiEvents::s_mouse_up) {
        // The menu opens on release, not on press. The arrow may be gone when this returns, so
        // nothing of it is used afterwards.
        popup_sub_contexts();
        return 1;
    }
    return GuiWidget::process_event(event);
}

void GuiContextFieldArrow::popup_sub_contexts()
{
    CoreArray<OfContext*> subs;
    m_context.get_contexts(subs, OfItem::empty_flags_mask);
    if (subs.get_count() == 0) return;
    GuiContextField* field = get_context_widget();
    if (!field) return;

    // Lives on the stack while the menu is open, and the factory is given its address, so it must
    // be disconnected before this method returns.
    ListedContexts listed;
    auto* menu = new GuiMenu(this);
    for (OfContext* sub : subs) {
        if (!sub || !is_context_displayable(*sub)) continue;
        // The context's own icon is preferred, then the default for contexts, then the built-in
        // resource, so the pointer is not null when it is used.
        const GuiIcon* icon = sub->get_item_icon();
        if (!icon) icon = OfContext::get_default_icon();
        if (!icon) icon = &GuiResource::context_iconrc();
        GuiMenuItem* entry = menu->add_item(sub->get_name());
        entry->set_icon(image_16(*icon));
        listed.contexts.push_back(sub);
        // The entry leads to its context by position, never by address.
        entry->set_data(reinterpret_cast<void*>(intptr_t(listed.contexts.size())));
    }

    // The loop may remove contexts or destroy the arrow and its field.
    OfObjectFactory& factory = get_application().get_factory();
    EventObject::connect(factory, "EVT_ID_OF_REMOVE_CONTEXT", &ListedContexts::on_removed, &listed);
    GuiWidgetHandle field_alive(*field);
    // Runs until the menu has closed; the connection around it covers exactly the time in which a
    // listed context could go unnoticed.
    menu->popup(*this, GuiMenu::MENU_ANCHOR_BOTTOM, 0, 0);
    EventObject::disconnect(factory, "EVT_ID_OF_REMOVE_CONTEXT", &ListedContexts::on_removed, &listed);

    const OfContext* chosen = nullptr;
    if (GuiMenuItem* entry = menu->get_last_selected_item()) {
        // Positions count from 1, so the third entry carries 3 and leads to contexts[2], while an
        // entry without data gives 0 and is refused. A context removed in the meantime reads as
        // null and ends the method below.
        const intptr_t index = reinterpret_cast<intptr_t>(entry->get_data());
        if (index >= 1 && size_t(index) <= listed.contexts.size()) chosen = listed.contexts[size_t(index - 1)];
    }
    menu->destroy();
    // The menu is destroyed whatever was chosen, but the field is used only if it outlived the
    // menu and is not itself being destroyed.
    if (!chosen || !field_alive.get() || field->is_recursive_destroyed()) return;
    if (chosen == field->get_working_context()) return;
    // Changing the context may rebuild the row and destroy this arrow with it, so from here on
    // only the locals field and chosen are used.
    field->get_toolbar().change_working_context(*chosen);
    field->set_selection(const_cast<OfContext*>(chosen), false);
}

void GuiContextFieldArrow::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    if (!wdc) return;
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    const RUzuzVec3<unsigned char>& back =
        get_color(is_enabled() ? S::GROUP_NORMAL : S::GROUP_DISABLED, S::ROLE_BACKGROUND);
    dc.draw_rectf(x + 1, y + 1, w - 2, h - 2, back[0], back[1], back[2]);
    // Centres the picture about 7 pixels from the left edge: one 16 wide starts at x - 1, which
    // puts its middle near that of an arrow 16 wide.
    if (const GuiImage* picture = image_16(GuiResource::right_triangle_label_iconrc()))
        picture->draw(is_enabled(), x - int(picture->get_width()) / 2 + 7, y + (h - int(picture->get_height())) / 2,
                      m_hovered);
    const RUzuzVec3<unsigned char>& frame = get_color(S::GROUP_NORMAL, m_hovered ? S::ROLE_SELECTION : S::ROLE_BORDER);
    wdc->draw_round_frame(m_roundness, x, y, w, h, frame[0], frame[1], frame[2]);
}
