// The drop-down list's sources sit here, beside the menu it drops down; its
// header stays among the basic controls of core/.

#include "qd_gui/menu/gui_list_button.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_img/image_icon.h"

CORE_IMPLEMENT_CLASS(GuiListButton, GuiWidget)

namespace {

// Evaluated for its side effect: the class is registered while this file's statics are
// initialised.
const bool s_classes_made = (GuiListButton::class_info(), true);

namespace E = GuiEvents;
namespace M = GuiMenuEvents;
typedef GuiColorScheme C;
constexpr GuiWidgetDc::LineStyle s_solid = GuiWidgetDc::LINE_STYLE_SOLID;

// Accepts a null icon and may return null, so callers test the result before adding it to an item.
const GuiImage* first_image(const GuiIcon* icon) { return icon ? icon->get_image(ImageIcon::IMAGE_ICON_SIZE_16) : nullptr; }

// Dereferences without a test, so the icon must have an image of this size. It is used for the
// built-in triangle icons only.
const GuiImage& image_16(const GuiIcon& icon) { return *icon.get_image(ImageIcon::IMAGE_ICON_SIZE_16); }

CoreString id_text(const uint64_t& id)
{
    // The largest 64-bit number has 20 digits, so with the terminator it fits in 24 characters.
    // on_menu_click reads the text back in base 10.
    char text[24];
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(id));
    return CoreString(text);
}

void line(GuiWidgetDc& dc, const int& x1, const int& y1, const int& x2, const int& y2,
          const RUzuzVec3<unsigned char>& c)
{
    dc.draw_line(x1, y1, x2, y2, c.x, c.y, c.z, s_solid);
}

void fill(GuiWidgetDc& dc, const int& x, const int& y, const int& w, const int& h, const RUzuzVec3<unsigned char>& c)
{
    dc.draw_rectf(x, y, w, h, c.x, c.y, c.z);
}

} // namespace

// A value outside the enumeration falls through the switch to the unknown name.
const char* GuiListButton::get_style_name(const Style& style)
{
    switch (style) {
    case STYLE_FLAT: return "STYLE_FLAT";
    case STYLE_ROUND: return "STYLE_ROUND";
    case STYLE_BUTTON: return "STYLE_BUTTON";
    }
    return "STYLE_UNKNOWN";
}

GuiListButton::GuiListButton(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiWidget(parent, x, y, w, h), m_undefined_label("Undefined")
{
    set_focus_receiver(false);
    char name[48];
    // The address makes the key differ between buttons that exist at the same time, so a button
    // does not take another's menu entry for its own.
    std::snprintf(name, sizeof name, "GuiListButton:%p", static_cast<void*>(this));
    m_key = CoreCustomData::get_custom_data_key(CoreString(name));
    // The button owns this menu and gives it up through destroy() in its destructor.
    m_menu = new GuiMenu(this);
    connect_menu();
}

GuiListButton::~GuiListButton()
{
    if (m_menu) m_menu->destroy();
    m_menu = nullptr;
}

// Run by the constructor and again by each rebuild. Submenus are connected in build_menu, for
// clicks only, as showing and hiding are followed on the main menu.
void GuiListButton::connect_menu()
{
    connect(*m_menu, M::s_menu_click, &GuiListButton::on_menu_click, nullptr);
    connect(*m_menu, M::s_menu_show, &GuiListButton::on_menu_show_event, nullptr);
    connect(*m_menu, M::s_menu_hide, &GuiListButton::on_menu_hide_event, nullptr);
}

// ---- Entries ---------------------------------------------------------------------------------------------------

GuiListButtonItem* GuiListButton::make_entry()
{
    // Owns every entry, whether item, separator or submenu. Each is allocated by itself, so the
    // raw pointers held in the child lists and in m_items stay valid while the owning list grows.
    m_all_entries.push_back(std::make_unique<GuiListButtonItem>());
    GuiListButtonItem* entry = m_all_entries.back().get();
    // Numbers go up and are not reset by remove_all, so the number of a removed entry does not
    // later lead to a new one.
    entry->id = m_next_id++;
    return entry;
}

unsigned GuiListButton::add_item(const CoreString& name, const bool& select, const GuiIcon* icon, void* data,
                                 GuiListButtonItem* parent)
{
    return add_hinted_item(name, true, select, icon, data, parent);
}

// Returns the selected index, not the index of the new item: adding a third item unselected while
// the first is selected returns 0.
unsigned GuiListButton::add_hinted_item(const CoreString& name, const bool& hint, const bool& select,
                                        const GuiIcon* icon, void* data, GuiListButtonItem* parent)
{
    // A button without a selection takes index 0, so the first item added becomes the current one
    // even when select is false.
    if (m_selected == -1) m_selected = 0;
    // Only a submenu of this button holds items; any other parent (another
    // button's, or one removed since) gives a top-level item.
    if (parent) {
        // The pointer is only compared, not followed, until it is found among this button's
        // entries. A parent that was already deleted is therefore never read.
        bool known = false;
        for (const std::unique_ptr<GuiListButtonItem>& entry : m_all_entries) known = known || entry.get() == parent;
        if (!known || !parent->is_submenu) parent = nullptr;
    }
    GuiListButtonItem* item = make_entry();
    item->name = name;
    if (const GuiImage* image = first_image(icon)) item->icons.add(image);
    item->hint = hint;
    item->data = data;
    // The index is the position in m_items, which holds selectable items only, from all submenus
    // together. After an item, a separator and another item, the second item has index 1.
    item->index = int(m_items.get_count());
    item->parent = parent;
    (parent ? parent : &m_root)->children.add(item);
    m_items.add(item);
    if (select) {
        m_selected = item->index;
        // With exclusive selection m_selected says it all; the set is filled in multiple selection
        // only.
        if (m_exclusive) return unsigned(m_selected);
        m_selection.add(item->index);
    }
    return unsigned(m_selected);
}

// Goes to the top level and gets no item index, so the numbering of the items is unaffected.
void GuiListButton::add_separator(const CoreString& title)
{
    GuiListButtonItem* separator = make_entry();
    separator->name = title;
    separator->is_separator = true;
    m_root.children.add(separator);
}

// The returned entry is what add_item expects as parent. It belongs to the button and is gone
// after remove_all.
GuiListButtonItem* GuiListButton::add_submenu(const CoreString& name, const GuiImage* image)
{
    GuiListButtonItem* submenu = make_entry();
    submenu->name = name;
    submenu->is_submenu = true;
    if (image) submenu->icons.add(image);
    m_root.children.add(submenu);
    return submenu;
}

// Null for a number whose entry has been removed, which is how a late click on it is recognised.
GuiListButtonItem* GuiListButton::find_entry(const uint64_t& id) const
{
    for (const std::unique_ptr<GuiListButtonItem>& entry : m_all_entries)
        if (entry->id == id) return entry.get();
    return nullptr;
}

// Restores the rule that an item's index equals its position in m_items. It has to follow each
// change of order or removal.
void GuiListButton::renumber()
{
    for (unsigned i = 0; i < m_items.get_count(); ++i) m_items[i]->index = int(i);
}

void GuiListButton::close_open_menu()
{
    // The open menu's items lead to entries about to go.
    if (m_menu && m_menu->is_shown()) m_menu->hide();
}

void GuiListButton::remove_item(unsigned index)
{
    GuiListButtonItem* item = item_at(index);
    if (!item) return;
    close_open_menu();
    const int i = int(index);
    // Keeps the selection on the same item when an earlier one goes, and moves it to the previous
    // item when the selected one goes. With index 2 selected, removing 0 or 2 gives 1 and removing
    // 3 changes nothing; removing 0 while 0 is selected gives -1.
    if (m_selected >= i) --m_selected;
    if (!m_exclusive) {
        CoreSet<int> kept;
        for (const int& s : m_selection) {
            // The removed index is dropped and the higher ones move down by one: removing 2 from
            // {0, 2, 3} leaves {0, 2}.
            if (s != i) kept.add(s > i ? s - 1 : s);
        }
        m_selection = kept;
    }
    CoreVector<GuiListButtonItem*>& siblings = (item->parent ? item->parent : &m_root)->children;
    // The item leaves its sibling list and m_items first, because erasing it from m_all_entries
    // below deletes it.
    siblings.remove_item(item);
    m_items.remove(index);
    renumber();
    for (auto it = m_all_entries.begin(); it != m_all_entries.end(); ++it) {
        if (it->get() == item) {
            m_all_entries.erase(it);
            break;
        }
    }
}

void GuiListButton::remove_all()
{
    close_open_menu();
    m_selected = -1;
    m_selection.remove_all();
    m_root.children.remove_all();
    m_items.remove_all();
    // Cleared last, as this deletes the entries that the two lists above pointed to.
    m_all_entries.clear();
}

// Does nothing in multiple selection, whose set of indices is not carried over to a new order
// here.
void GuiListButton::sort_items()
{
    if (!m_exclusive || m_items.get_count() == 0) return;
    // The selected item is remembered by pointer, since its index changes with the sort, and
    // m_selected is read back from it after renumbering.
    GuiListButtonItem* selected = is_valid_index(m_selected) ? m_items[unsigned(m_selected)] : nullptr;
    auto by_name = [](const GuiListButtonItem* a, const GuiListButtonItem* b) { return a->name.compare(b->name) < 0; };
    std::stable_sort(m_items.begin(), m_items.end(), by_name);
    // Reorders the top level only; entries inside a submenu keep their order in the menu.
    // Separators and submenus are part of this list and are sorted by name along with the items.
    std::stable_sort(m_root.children.begin(), m_root.children.end(), by_name);
    renumber();
    if (selected) m_selected = selected->index;
    rebuild_menu();
}

// ---- Menu ------------------------------------------------------------------------------------------------------

void GuiListButton::rebuild_menu()
{
    // Cleared first, so that no entry still points at a menu item removed by the next step.
    for (const std::unique_ptr<GuiListButtonItem>& entry : m_all_entries) entry->menu_item = nullptr;
    // Emptying the menu drops its connections: they are made again.
    m_menu->remove_all_items();
    connect_menu();
    build_menu(*m_menu, m_root);
}

// Fills one menu from one entry's children and calls itself for submenus. Each menu level gets a
// radio group of its own.
void GuiListButton::build_menu(GuiMenu& menu, const GuiListButtonItem& entry)
{
    GuiMenuRadioGroup* group = m_radio_items ? menu.create_radio_group() : nullptr;
    for (GuiListButtonItem* child : entry.children) {
        if (child->is_separator) {
            menu.add_separator(child->name);
        } else if (child->is_submenu) {
            // A submenu line shows one image, so only the first is passed on, while normal items
            // get their whole list.
            GuiMenu* sub = menu.add_sub_menu(child->name, child->icons.get_count() ? child->icons[0] : nullptr);
            // Clicks inside a submenu are raised by that submenu, so each needs its own
            // connection.
            connect(*sub, M::s_menu_click, &GuiListButton::on_menu_click, nullptr);
            build_menu(*sub, *child);
            child->menu_item = nullptr;
        } else {
            GuiMenuItem* item = menu.add_item(child->name);
            if (group) item->set_radio_group(group);
            else if (m_check_items) item->set_checkable(true);
            if (is_item_selected(unsigned(child->index))) item->check(true);
            item->set_icons(child->icons);
            // An item without the hint is drawn faded but remains in the menu.
            if (!child->hint) item->set_faded(true);
            child->menu_item = item;
            // The menu item carries the entry's number, not its address or index, because both may
            // be out of date by the time of the click.
            item->set_custom_data(m_key, id_text(child->id));
            item->set_doc(child->doc);
        }
    }
}

void GuiListButton::on_menu_show_event(GuiMenu&, const CoreString&, void*)
{
    // The menu is rebuilt at each opening. Listeners and then the on_menu_show hook run before
    // that, so the items they add or change already appear this time.
    raise_event(E::s_list_button_items_show);
    if (is_destroyed()) {
        // Gone from a listener: nothing of the last build shows.
        for (const std::unique_ptr<GuiListButtonItem>& entry : m_all_entries) entry->menu_item = nullptr;
        m_menu->remove_all_items();
        return;
    }
    on_menu_show();
    rebuild_menu();
}

void GuiListButton::on_menu_hide_event(GuiMenu&, const CoreString&, void*)
{
    // The button is drawn pressed while its menu is open, so hiding the menu has to release it.
    m_pressed = false;
    on_menu_hide();
    redraw();
}

void GuiListButton::on_menu_click(GuiMenu& sender, const CoreString&, void*)
{
    // The sender may be the main menu or a submenu, and the choice is asked from the one that was
    // clicked.
    const GuiMenuItem* item = sender.get_last_selected_item();
    if (!item) return;
    CoreString value;
    // A menu item without this button's key was not made by build_menu and is ignored.
    if (!item->get_custom_data(m_key, value)) return;
    // Looked up by its number: an entry removed meanwhile is not found.
    const GuiListButtonItem* entry = find_entry(std::strtoull(value.get_data(), nullptr, 10));
    if (!entry || entry->is_separator || entry->is_submenu) return;
    // Read from the entry now, not kept from the build, so it is right even if items were removed
    // or sorted in between.
    const int index = entry->index;
    if (m_exclusive) {
        // Compared before m_selected is overwritten. Choosing the current item again raises its
        // own event, so listeners can tell it from a real change.
        const bool unchanged = index == m_selected;
        m_selected = index;
        redraw();
        if (unchanged) {
            on_select_item_unchanged();
            raise_event(E::s_list_button_select_unchanged);
        } else {
            on_select_item();
            // The event comes last, after state and drawing are up to date: a listener sees the
            // new selection, and no member is touched after it.
            raise_event(E::s_list_button_select);
        }
        return;
    }
    // In multiple selection this is the item clicked last, even when the click takes it out of the
    // set.
    m_selected = index;
    // A click toggles: an index already in the set is removed, another is added. Both end in the
    // same select event.
    if (m_selection.contains(index)) {
        m_selection.remove(index);
        on_deselect_item();
    } else {
        m_selection.add(index);
        on_select_item();
    }
    redraw();
    raise_event(E::s_list_button_select);
}

void GuiListButton::popup_menu()
{
    // A button holding only separators or empty submenus has no items and does not open.
    if (m_items.get_count() > 0) m_menu->popup(*this, GuiMenu::MENU_ANCHOR_BOTTOM, 0, 0);
}

void GuiListButton::show_menu()
{
    GuiWidget::show();
    popup_menu();
    // The menu may run code that destroys the button, so this is tested before any member is
    // written.
    if (is_destroyed()) return;
    m_pressed = false;
    redraw();
}

int GuiListButton::process_event(const CoreString& event)
{
    // A disabled button leaves all events to the base class, so it neither opens nor changes its
    // hover or pressed look.
    if (!is_enabled()) return GuiWidget::process_event(event);
    if (event == E::s_widget_focus_in || event == E::s_widget_focus_out) {
        raise_event(event);
        redraw();
    } else if (event == E::s_mouse_down) {
        // Pressing only changes the look; the menu opens on release.
        m_pressed = true;
        redraw();
    } else if (event == E::s_mouse_enter) {
    } else if (event == E::s_mouse_leave) {
        if (m_hovered) {
            m_hovered = false;
            redraw();
        }
    } else if (event == E::s_mouse_move) {
        // Hover is worked out from the real mouse position on each move and redrawn only when it
        // changes. Entering the widget is accepted above without action, since the first move sets
        // the state.
        const bool over = Gui::is_mouse_over_widget(this);
        if (over != m_hovered) {
            m_hovered = over;
            redraw();
        }
    } else if (event == E::s_mouse_up) {
        // A release without a press that began on this button is consumed but does nothing.
        if (!m_pressed) return 1;
        // Releasing outside the button cancels: the pressed look goes and the menu stays closed.
        if (Gui::is_mouse_over_widget(this)) {
            set_focus();
            // This hook runs before popup_menu tests for items, so an owner can fill an empty
            // button here and still have it open.
            on_menu_pre_show();
            popup_menu();
            // An owner may have destroyed the button while the menu ran.
            if (is_destroyed()) return 1;
        }
        m_pressed = false;
        redraw();
    } else {
        return GuiWidget::process_event(event);
    }
    return 1;
}

// ---- Selection -------------------------------------------------------------------------------------------------

void GuiListButton::set_selected_item_by_index(const int& index)
{
    // Changes the selection without raising an event. With exclusive selection an invalid index
    // such as -1 is stored as it is and means that nothing is selected.
    if (m_exclusive) {
        if (index == m_selected) return;
    } else {
        if (m_selection.contains(index)) return;
        // In multiple selection an invalid index empties the whole set, while a valid one is added
        // to those already there.
        if (!is_valid_index(index)) m_selection.remove_all();
        else m_selection.add(index);
    }
    m_selected = index;
    redraw();
}

// The same change as set_selected_item_by_index, followed by the hook and the event. An index that
// is already selected raises neither.
void GuiListButton::select_item_index(const int& index)
{
    if (m_exclusive ? index == m_selected : m_selection.contains(index)) return;
    set_selected_item_by_index(index);
    on_select_item();
    redraw();
    raise_event(E::s_list_button_select);
}

bool GuiListButton::set_selected_item_by_name(const CoreString& name)
{
    for (GuiListButtonItem* item : m_items) {
        // Names must match exactly, and the first item with the name wins. Without a match the
        // selection stays as it was and the result is false.
        if (!(item->name == name)) continue;
        m_selected = item->index;
        if (!m_exclusive) m_selection.add(item->index);
        redraw();
        return true;
    }
    return false;
}

bool GuiListButton::set_selected_items_by_name(const CoreString& text)
{
    if (m_exclusive) {
        // With exclusive selection the text is one name, spaces included, and is put in title form
        // before the comparison.
        CoreString title = text;
        title.make_title();
        return set_selected_item_by_name(title);
    }
    CoreVector<CoreString> words;
    text.split_word(" ", words);
    for (CoreString& word : words) word.make_title();
    // The old set goes before matching, so words that fit no item leave an empty selection.
    m_selection.remove_all();
    for (GuiListButtonItem* item : m_items) {
        for (const CoreString& word : words) {
            if (item->name == word) {
                m_selection.add(item->index);
                // Follows the order of the items, not of the words, so m_selected ends on the last
                // matching item.
                m_selected = item->index;
                break;
            }
        }
    }
    redraw();
    return false;
}

// Unlike select_item_index, this calls the hook and raises the event without testing whether the
// selection changed.
void GuiListButton::select_items_by_name(const CoreString& text)
{
    set_selected_items_by_name(text);
    on_select_item();
    raise_event(E::s_list_button_select);
}

bool GuiListButton::is_item_selected(const unsigned& index) const
{
    // build_menu uses this to decide which entries get a check mark, in either selection mode.
    return m_exclusive ? int(index) == m_selected : m_selection.contains(int(index));
}

// Appends to the caller's list without clearing it. With exclusive selection it adds one index at
// most, and none when m_selected is not valid.
void GuiListButton::get_all_selected_indices(CoreVector<int>& indices) const
{
    if (m_exclusive) {
        if (is_valid_index(m_selected)) indices.add(m_selected);
        return;
    }
    for (const int& i : m_selection) indices.add(i);
}

void GuiListButton::get_all_selected_data(CoreVector<void*>& data) const
{
    CoreVector<int> indices;
    get_all_selected_indices(indices);
    for (const int& i : indices) {
        // An item whose data is null still adds a null, so the list keeps one element for each
        // selected item.
        if (GuiListButtonItem* item = item_at(unsigned(i))) data.add(item->data);
    }
}

void GuiListButton::get_all_selected_names(CoreVector<CoreString>& names) const
{
    CoreVector<int> indices;
    get_all_selected_indices(indices);
    for (const int& i : indices) {
        if (GuiListButtonItem* item = item_at(unsigned(i))) names.add(item->name);
    }
}

CoreString GuiListButton::get_all_selected_names() const
{
    CoreVector<CoreString> names;
    get_all_selected_names(names);
    CoreString text;
    for (CoreString& name : names) {
        // Works on copies, so the items keep their own names.
        name.make_identifier();
        text += name;
        // In multiple selection every name is followed by a space, the last one too. Two names
        // give "A B ", the separator on which set_selected_items_by_name splits.
        if (!m_exclusive) text += " ";
    }
    return text;
}

void* GuiListButton::get_selected_item_data() const
{
    // Null stands both for no selection and for a selected item without data.
    return is_valid_index(m_selected) ? m_items[unsigned(m_selected)]->data : nullptr;
}

const CoreString& GuiListButton::get_selected_item_label() const
{
    // Falls back on the undefined label, which is what the button shows; get_selected_item_name
    // gives an empty string instead.
    return is_valid_index(m_selected) ? m_items[unsigned(m_selected)]->name : m_undefined_label;
}

CoreString GuiListButton::get_selected_item_name() const
{
    return is_valid_index(m_selected) ? m_items[unsigned(m_selected)]->name : CoreString();
}

// ---- Per item --------------------------------------------------------------------------------------------------

CoreString GuiListButton::get_item_name(const unsigned& index) const
{
    const GuiListButtonItem* item = item_at(index);
    return item ? item->name : CoreString();
}

void GuiListButton::set_item_name(const unsigned& index, const CoreString& name)
{
    // Changes the entry only, without a redraw. The menu takes up the new name when it is next
    // opened and rebuilt.
    if (GuiListButtonItem* item = item_at(index)) item->name = name;
}

void* GuiListButton::get_item_data(const unsigned& index) const
{
    const GuiListButtonItem* item = item_at(index);
    return item ? item->data : nullptr;
}

const GuiImage* GuiListButton::get_item_icon(const unsigned& index) const
{
    // The single icon stands for every item, so it is returned even for an index that does not
    // exist.
    if (m_single_icon) return m_single_icon;
    const GuiListButtonItem* item = item_at(index);
    return item && item->icons.get_count() > 0 ? item->icons[0] : nullptr;
}

CoreVector<const GuiImage*> GuiListButton::get_item_icons(const unsigned& index) const
{
    const GuiListButtonItem* item = item_at(index);
    return item ? item->icons : CoreVector<const GuiImage*>();
}

void GuiListButton::set_item_icon(const unsigned& index, const GuiIcon* icon) { set_item_icon(index, first_image(icon)); }

void GuiListButton::set_item_icon(const unsigned& index, const GuiImage* image)
{
    GuiListButtonItem* item = item_at(index);
    if (!item) return;
    // One image replaces the whole list, and a null image leaves the item without icons.
    item->icons.remove_all();
    if (image) item->icons.add(image);
}

void GuiListButton::set_item_icons(const unsigned& index, const CoreVector<const GuiIcon*>& icons)
{
    CoreVector<const GuiImage*> images;
    for (const GuiIcon* icon : icons) {
        // Icons that yield no image are left out, so the item can end up with fewer images than
        // the icons passed in.
        if (const GuiImage* image = first_image(icon)) images.add(image);
    }
    set_item_icons(index, images);
}

void GuiListButton::set_item_icons(const unsigned& index, const CoreVector<const GuiImage*>& images)
{
    if (GuiListButtonItem* item = item_at(index)) item->icons = images;
}

void GuiListButton::set_item_doc(const unsigned& index, const CoreString& doc)
{
    if (GuiListButtonItem* item = item_at(index)) item->doc = doc;
}

void GuiListButton::set_item_hint(const unsigned& index, const bool& hint)
{
    if (GuiListButtonItem* item = item_at(index)) item->hint = hint;
}

bool GuiListButton::is_item_separator(const unsigned& index) const
{
    // This index counts the top-level entries, separators and submenus included, unlike the item
    // index used elsewhere. With an item, a separator and an item, 1 is the separator here but the
    // second item in get_item_name.
    return index < m_root.children.get_count() && m_root.children[index]->is_separator;
}

// ---- Look ------------------------------------------------------------------------------------------------------

void GuiListButton::set_style(const Style& style)
{
    if (style == m_style) return;
    m_style = style;
    redraw();
}

void GuiListButton::set_roundness(const GuiWidget::Roundness& roundness)
{
    if (roundness == m_roundness) return;
    m_roundness = roundness;
    redraw();
}

void GuiListButton::set_item_style(const ItemStyle& style)
{
    // The two flags exclude each other, and a style that is neither clears both. They take effect
    // at the next rebuild of the menu.
    m_radio_items = style == ITEM_STYLE_RADIO;
    m_check_items = style == ITEM_STYLE_CHECK;
}

void GuiListButton::set_single_icon(const GuiIcon* icon) { set_single_icon(first_image(icon)); }

void GuiListButton::set_single_icon(const GuiImage* image)
{
    m_single_icon = image;
    if (m_style == STYLE_FLAT) return;
    // Setting a single icon also switches to the flat style, even when the image is null.
    m_style = STYLE_FLAT;
    redraw();
}

// ---- Drawing ---------------------------------------------------------------------------------------------------

void GuiListButton::draw_text(GuiWidgetDc& dc, const CoreString& text, const int& x, const int& y, const int& w,
                              const int& h, const unsigned char& r, const unsigned char& g, const unsigned char& b,
                              const GuiWidget::Justify& justify)
{
    const int bw = w - 12;
    // Without an ellipsis the text is justified as asked. The clamping variant takes no
    // justification, only whether the ellipsis goes at the start.
    if (m_ellipsis == ELLIPSIS_NONE) dc.draw_text(text, x, y, bw, h, r, g, b, justify);
    else dc.draw_text_clampable(text, x, y, bw, h, r, g, b, true, m_ellipsis == ELLIPSIS_START, false);
}

void GuiListButton::draw(GuiDc& base_dc)
{
    GuiWidget::draw(base_dc);
    GuiWidgetDc& dc = static_cast<GuiWidgetDc&>(base_dc);
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    const bool enabled = is_enabled();
    const bool valid = is_valid_index(m_selected);
    const GuiListButtonItem* selected = valid ? m_items[unsigned(m_selected)] : nullptr;
    const bool bare = m_single_icon || m_hide_text;
    // With a single icon or hidden text the button shows no label, and the layout below tightens
    // accordingly.
    CoreString label = bare ? CoreString() : selected ? selected->name : m_undefined_label;
    const int lead = bare ? -1 : label.is_empty() ? 1 : 4;
    // With x = 10 and a label, lead is 4 and the icon area starts at 15. The vertical term centres
    // a 16 pixel icon: for a height of 20 it gives y + 2.
    const int icon_x = x + lead + 1, icon_y = (h - 1) / 2 + y - 7;
    const int shift = bare || (selected && selected->icons.get_count() > 0) ? 18 : 0;
    // Lead and shift cancel out, so the text ends 13 pixels before the right edge whatever
    // precedes it. With x = 10, w = 100 and an icon, text_x is 34 and text_w is 63, ending at 97.
    const int text_x = icon_x + shift + 1, text_y = y + 2, text_w = (w - lead - 2) - shift - 13, text_h = h - 3;
    const GuiImage& triangle = image_16(GuiResource::down_triangle_label_iconrc());
    // Placed from the right edge by the width of the image, and 2 pixels further right when there
    // is no label.
    const int tri_x = x + w - int(triangle.get_width()) + 1 + (bare ? 2 : 0);
    const int tri_y = y + (h - int(triangle.get_height())) / 2 - 1;

    const C::Group hover = m_hovered ? C::GROUP_HIGHLIGHTED : C::GROUP_NORMAL;
    auto color = [&](const C::Group& group, const C::Role& role) -> const RUzuzVec3<unsigned char>& {
        return get_color(group, role);
    };
    const bool focus = has_focus();
    switch (m_style) {
    case STYLE_FLAT:
        fill(dc, x, y, w, h, color(C::GROUP_NORMAL, C::ROLE_BACKGROUND));
        if (m_pressed) {
            // Dark lines at the top and left with light ones at the bottom and right make the flat
            // button look sunken. Unpressed, it has no edges.
            line(dc, x, y, x + w - 1, y, color(C::GROUP_NORMAL, C::ROLE_BORDER));
            line(dc, x, y, x, y + h - 1, color(C::GROUP_NORMAL, C::ROLE_BORDER));
            line(dc, x, y + h - 1, x + w - 1, y + h - 1, color(C::GROUP_NORMAL, C::ROLE_LIGHT));
            line(dc, x + w - 1, y, x + w - 1, y + h - 1, color(C::GROUP_NORMAL, C::ROLE_LIGHT));
        }
        break;
    case STYLE_BUTTON:
        if (!m_pressed) {
            fill(dc, x, y, w, h, color(hover, C::ROLE_BUTTON));
            // Focus recolours only the top and left edges. The pressed look below does not show
            // focus.
            const RUzuzVec3<unsigned char>& top = color(C::GROUP_NORMAL, focus ? C::ROLE_SELECTION : C::ROLE_LIGHT);
            line(dc, x, y, x + w - 1, y, top);
            line(dc, x, y, x, y + h - 1, top);
            line(dc, x, y + h - 1, x + w - 1, y + h - 1, color(C::GROUP_NORMAL, C::ROLE_SHADOW));
            line(dc, x + w - 1, y, x + w - 1, y + h - 1, color(C::GROUP_NORMAL, C::ROLE_SHADOW));
            line(dc, x + 1, y + h - 2, x + w - 2, y + h - 2, color(C::GROUP_NORMAL, C::ROLE_BORDER));
            line(dc, x + w - 2, y + 1, x + w - 2, y + h - 2, color(C::GROUP_NORMAL, C::ROLE_BORDER));
        } else {
            fill(dc, x, y, w, h, color(C::GROUP_NORMAL, C::ROLE_SELECTION));
            line(dc, x, y, x + w - 1, y, color(C::GROUP_NORMAL, C::ROLE_SHADOW));
            line(dc, x, y, x, y + h - 1, color(C::GROUP_NORMAL, C::ROLE_SHADOW));
            const RUzuzVec3<unsigned char>& light = color(C::GROUP_NORMAL, C::ROLE_LIGHT);
            dc.draw_rect(x + 1, y + 1, w - 1, h - 1, light.x, light.y, light.z);
        }
        break;
    default: {  // STYLE_ROUND
        const RUzuzVec3<unsigned char>& face = m_pressed ? color(C::GROUP_NORMAL, C::ROLE_SELECTION) : color(hover, C::ROLE_BUTTON);
        // Filled one pixel inside the bounds, leaving the outermost pixels to the rounded frame
        // drawn after it.
        fill(dc, x + 1, y + 1, w - 2, h - 2, face);
        const RUzuzVec3<unsigned char>& frame =
            color(C::GROUP_NORMAL, !m_pressed && focus ? C::ROLE_SELECTION : C::ROLE_BORDER);
        dc.draw_round_frame(m_roundness, x, y, w, h, frame.x, frame.y, frame.z);
    }
    }
    if (valid) {
        // A pressed button draws its icon as enabled, whatever its real state. Without a valid
        // selection no icon is drawn, not even the single one.
        const bool image_enabled = enabled || m_pressed;
        if (m_single_icon) {
            m_single_icon->draw(image_enabled, icon_x + 1, icon_y, m_hovered);
        } else if (m_exclusive) {
            // All images are drawn at the same place, so later ones lie over earlier ones.
            // Multiple selection draws none of them.
            for (const GuiImage* image : selected->icons)
                if (image) image->draw(image_enabled, icon_x + 1, icon_y, m_hovered);
        }
    }
    // The flat style does not fill its face with the selection colour when pressed, so it keeps
    // the normal text colour and triangle.
    const bool selected_look = m_pressed && (m_style == STYLE_ROUND || m_style == STYLE_BUTTON);
    // The disabled colour comes first and wins over the pressed look.
    const RUzuzVec3<unsigned char> text = !enabled      ? color(C::GROUP_DISABLED, C::ROLE_TEXT)
                                          : selected_look ? color(hover, C::ROLE_SELECTED_TEXT)
                                                          : color(hover, C::ROLE_TEXT);
    if (!label.is_empty()) {
        if (m_ellipsis == ELLIPSIS_NONE)
            dc.draw_text(label, text_x, text_y, text_w, text_h, text.x, text.y, text.z, GuiWidget::JUSTIFY_LEFT);
        else
            dc.draw_text_clampable(label, text_x, text_y, text_w, text_h, text.x, text.y, text.z, true,
                                   m_ellipsis == ELLIPSIS_START, false);
    }
    // The triangle follows the text: the selected variant is used on the selection-coloured face,
    // otherwise the normal one reflects the enabled and hover states.
    if (selected_look) image_16(GuiResource::down_triangle_label_selected_iconrc()).draw(tri_x, tri_y);
    else triangle.draw(enabled, tri_x, tri_y, m_hovered);
}
