// The menu's model: construction and destruction, the entry list, radio
// groups, the overflow into "more ..." menus, the last chosen entry and the
// repeatable last action; and the menu window (GuiMenuRouter).
#include "qd_gui/menu/gui_menu.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/menu/gui_menu_router.h"
#include "qd_gui/menu/private/gui_menu_hover_watch.h"

// Entries are owned by m_item_storage, while m_all_entries, m_filtered_list and the selection
// fields hold plain pointers to them, so removal clears those pointers before the entry is freed.
// m_current_list names the list that lookups, removals and moves work on. Additions pass through
// target_for_add, which may hand them to a deeper overflow menu, so a new entry need not end up in
// the menu that was asked. Menus form a tree through their widget parents, and the last triggered
// action is kept at its topmost menu. Window events arrive in GuiMenuRouter::handle, which passes
// them to the menu and then to its listeners.
CORE_IMPLEMENT_CLASS(GuiMenu, GuiWidget)

// The built-in 16-pixel marks, set when the library is loaded; the
// application's scheme tints them.
const GuiImage* GuiMenu::m_checker_icon = &GuiResource::checker();
const GuiImage* GuiMenu::m_checker_selected_icon = &GuiResource::checker_selected();
const GuiImage* GuiMenu::m_radio_off_icon = &GuiResource::radio_menu_empty();
const GuiImage* GuiMenu::m_radio_off_selected_icon = &GuiResource::radio_menu_empty_selected();
const GuiImage* GuiMenu::m_radio_on_icon = &GuiResource::radio_menu();
const GuiImage* GuiMenu::m_radio_on_selected_icon = &GuiResource::radio_menu_selected();
unsigned GuiMenu::s_sub_menu_show_delay = 400;
GuiMenu* GuiMenu::s_current_actived_menu = nullptr;
CoreString GuiMenu::s_last_item_tip;

namespace {

// The comma expression calls class_info() for its side effect while the library loads; the flag
// itself is always true.
const bool s_classes_made = (GuiMenu::class_info(), true);

// FLTK objects made outside any open group, so that FLTK adds them nowhere.
class NoCurrentGroup {
public:
    NoCurrentGroup() : m_saved(Fl_Group::current()) { Fl_Group::current(nullptr); }
    // Restoring the saved group also covers the case where the object just made is itself an
    // Fl_Group, since such a constructor makes itself the current group.
    ~NoCurrentGroup() { Fl_Group::current(m_saved); }

private:
    Fl_Group* m_saved;
};

}  // namespace

// ---- The menu window ------------------------------------------------------------------------

GuiMenuRouter::GuiMenuRouter(GuiMenu& menu)
    : Fl_Menu_Window(menu.get_x(), menu.get_y(), menu.GuiWidget::get_size().x, menu.GuiWidget::get_size().y),
      GuiRouter(menu)
{
    // A window's constructor leaves it open as the current group; without end(), widgets created
    // later would be added to the menu window.
    end();
    set_modal();
    set_override();
    clear_border();
    clear_visible_focus();
    color(fl_rgb_color(60, 60, 60));
    box(FL_NO_BOX);
    // The cast matters: a void* has to be read back as the type it was stored from, so readers
    // must take it as a GuiWidget*, not a GuiMenu*.
    user_data(static_cast<GuiWidget*>(&menu));
}

void GuiMenuRouter::draw()
{
    // Children are redrawn alone only if FL_DAMAGE_CHILD is the sole bit set. With FL_DAMAGE_ALL |
    // FL_DAMAGE_CHILD (0x81), masking out the child bit leaves 0x80, so the whole menu is drawn.
    if ((damage() & ~FL_DAMAGE_CHILD) == 0 && (damage() & FL_DAMAGE_CHILD)) {
        draw_children();
        return;
    }
    // No clip region applies: the menu fills a window of its own.
    gui_draw_lock();
    draw_widget();
    gui_draw_unlock();
}

// The application hears the event first, then the menu, then the listeners. FLTK gets only the
// menu's own answer, so a listener cannot change whether the event counts as used. The menu must
// outlive process_event, because raise_event is called on it afterwards.
int GuiMenuRouter::handle(int event)
{
    GuiWidget& menu = *m_widget;
    const CoreString& name = to_event_string(event);
    notify_application(name);
    const int result = menu.process_event(name);
    menu.raise_event(name);
    return result;
}

// ---- Construction ------------------------------------------------------------------------------

GuiMenu::GuiMenu(GuiWidget* owner)
    : GuiWidget(nullptr, *owner, 0, 0, 10, 10),
      m_current_list(&m_all_entries),
      m_hover_watch(std::make_unique<HoverWatch>()),
      m_results_header(std::make_unique<GuiMenuItem>()),
      m_no_results_item(std::make_unique<GuiMenuItem>(CoreString("No Items Were Found")))
{
    // Showing the owner never shows the menu.
    set_wants_visible(false);
    {
        NoCurrentGroup outside;
        m_menu_router = std::make_unique<GuiMenuRouter>(*this);
    }
    set_router_widget(m_menu_router.get());
    // Called for its side effect of creating the group, which needs m_menu_router to be set
    // already.
    get_group();
    m_no_results_item->set_faded(true);
    m_no_results_item->disable();
    m_no_results_item->set_is_clickable(false);
}

GuiMenu::~GuiMenu()
{
    if (s_current_actived_menu == this) s_current_actived_menu = nullptr;
    // A pending timer would otherwise call back with a pointer to a destroyed menu.
    get_application().remove_timer(&GuiMenu::submenu_timer, this);
    m_timer_added = false;
    if (m_menu_router) m_menu_router->hide();
    set_shown(false);
    detach_from_entries();
    // Entries first (their own sub-menus are destroyed), then the groups.
    m_current_list = &m_all_entries;
    // The pointer lists are emptied before the storage frees the entries. A sub-menu destroyed
    // with its entry calls back into forget_menu here, and must find no state that still leads to
    // a freed object.
    m_filtered_list.remove_all();
    m_all_entries.remove_all();
    m_temporary_separators.remove_all();
    m_filter_item = nullptr;
    m_open_sub_menu = nullptr;
    m_overflow_menu = nullptr;
    m_last_selected = nullptr;
    m_item_storage.clear();
    m_radio_groups.remove_all();
    m_group_storage.clear();
    // The window deletes the group inside it.
    set_router_widget(nullptr);
    m_menu_group = nullptr;
    m_menu_router.reset();
}

// Creates the group on the first call and returns the same one afterwards; the answer is null
// while there is no window. The group starts invisible, so showing the window alone does not show
// it.
Fl_Group* GuiMenu::get_group() const
{
    if (!m_menu_group && m_menu_router) {
        NoCurrentGroup outside;
        GuiMenuGroup* group = new GuiMenuGroup(0, 0, get_width(), get_height());  // owned by the window
        group->clear_visible();
        group->user_data(nullptr);
        group->box(FL_NO_BOX);
        m_menu_router->add(group);
        m_menu_group = group;
    }
    return m_menu_group;
}

// A null parent cuts the links to the entries only when the menu is being destroyed; otherwise the
// entries keep pointing at it.
void GuiMenu::set_parent(GuiWidget* parent)
{
    if (!parent) {
        if (is_destroyed()) {
            if (s_current_actived_menu == this) s_current_actived_menu = nullptr;
            hide_window();
            detach_from_entries();
        }
        GuiWidget::set_parent(nullptr);
        return;
    }
    // The tree changes; the FLTK group stays in the menu window.
    GuiWidget::set_parent(parent);
    if (m_menu_router && m_menu_group) m_menu_router->add(m_menu_group);
}

// The parent entry may also be listed in m_attached_to. Visiting it twice does no harm, because a
// pointer is cleared only while it still names this menu, which also spares an entry that has
// since been given another one.
void GuiMenu::detach_from_entries()
{
    auto detach = [this](GuiMenuItem* entry) {
        if (entry->m_own_sub_menu == this) entry->m_own_sub_menu = nullptr;
        if (entry->m_attached_sub_menu == this) entry->m_attached_sub_menu = nullptr;
        if (entry->m_holder) entry->m_holder->forget_menu(this);
    };
    if (m_parent_item) detach(m_parent_item);
    for (GuiMenuItem* entry : m_attached_to) detach(entry);
    m_parent_item = nullptr;
    m_attached_to.remove_all();
}

void GuiMenu::forget_menu(GuiMenu* menu)
{
    if (m_open_sub_menu == menu) m_open_sub_menu = nullptr;
    if (m_overflow_menu == menu) m_overflow_menu = nullptr;
}

// ---- Building ----------------------------------------------------------------------------------

int GuiMenu::get_max_line_count()
{
    // The result is cached, so the screen under the mouse at the first call decides. A work area
    // 1040 pixels high gives 1040 / 17 - 3 = 58 lines; one of height 0 gives -3, raised to 2.
    if (m_max_line_count < 2) {
        int mx = 0, my = 0;
        Gui::get_mouse_screen_position(mx, my);
        int x = 0, y = 0, w = 0, h = 0;
        Fl::screen_work_area(x, y, w, h, mx, my);
        // A work area too small (or none) still lets a menu hold entries.
        m_max_line_count = std::max(2, h / 17 - 3);
    }
    return m_max_line_count;
}

// A count of 0 or 1 stores -1, which makes the next get_max_line_count work out the limit from the
// screen again.
void GuiMenu::set_max_line_count(const unsigned& count) { m_max_line_count = count < 2 ? -1 : int(count); }

// Follows the chain of overflow menus to its last one, checking each for overflow on the way, so a
// long run of additions can build several nested "more ..." menus.
GuiMenu* GuiMenu::target_for_add()
{
    GuiMenu* menu = this;
    menu->check_overflow();
    while (menu->m_overflow_menu) {
        menu = menu->m_overflow_menu;
        menu->check_overflow();
    }
    return menu;
}

// The test runs before an addition, so a menu may exceed the limit by one. With a limit of 2,
// three entries fit; the fourth addition finds 3 > 2, appends "more ..." as the fourth row and
// puts the new entry in its sub-menu.
void GuiMenu::check_overflow()
{
    if (m_overflow_menu) return;
    if (int(m_current_list->get_count()) <= get_max_line_count()) return;
    auto entry = std::make_unique<GuiMenuItem>(*this, CoreString("more ..."));
    GuiMenu* sub_menu = entry->m_own_sub_menu;
    GuiMenuItem* added = append(std::move(entry));
    // Set before setup_sub_menu, since connect_sub_menu compares against this pointer to decide
    // whether to listen for clicks as well.
    m_overflow_menu = sub_menu;
    setup_sub_menu(*sub_menu, *added);
}

// Takes ownership and does no overflow check, which lets check_overflow use it for the "more ..."
// entry without recursing. The returned pointer is valid until the entry is removed.
GuiMenuItem* GuiMenu::append(std::unique_ptr<GuiMenuItem> item)
{
    GuiMenuItem* raw = item.get();
    raw->m_holder = this;
    m_item_storage.push_back(std::move(item));
    m_all_entries.add(raw);
    m_size_dirty = true;
    return raw;
}

// The order counts: old connections are dropped first, then the sub-menu's links to its own
// sub-menus are restored, and the link to this menu comes last, as it would otherwise be dropped
// too.
void GuiMenu::setup_sub_menu(GuiMenu& sub_menu, GuiMenuItem& entry)
{
    sub_menu.m_parent_item = &entry;
    sub_menu.m_is_sub_menu = true;
    sub_menu.remove_all_connection();
    // Dropping its connections also dropped those to its own sub-menus.
    sub_menu.reconnect_sub_menus();
    connect_sub_menu(sub_menu);
}

void GuiMenu::connect_sub_menu(GuiMenu& sub_menu)
{
    connect(sub_menu, GuiMenuEvents::s_menu_show, &GuiMenu::on_submenu_show, nullptr);
    connect(sub_menu, GuiMenuEvents::s_menu_hide, &GuiMenu::on_submenu_hide, nullptr);
    connect(sub_menu, GuiMenuEvents::s_menu_focus_out, &GuiMenu::on_submenu_focus_out, nullptr);
    if (&sub_menu == m_overflow_menu)
        connect(sub_menu, GuiMenuEvents::s_menu_click, &GuiMenu::on_submenu_click, nullptr);
}

void GuiMenu::reconnect_sub_menus()
{
    for (GuiMenuItem* entry : m_all_entries) {
        if (GuiMenu* sub_menu = entry->get_menu()) connect_sub_menu(*sub_menu);
    }
}

GuiMenuItem* GuiMenu::add_item(const CoreString& name)
{
    return target_for_add()->append(std::make_unique<GuiMenuItem>(name));
}

GuiMenuItem* GuiMenu::add_item(GuiAction& action, const CoreString& name)
{
    return target_for_add()->append(std::make_unique<GuiMenuItem>(action, name));
}

GuiMenuItem* GuiMenu::add_separator(const CoreString& title)
{
    GuiMenu* target = target_for_add();
    auto separator = std::make_unique<GuiMenuItem>();
    // The title is kept only if the separator lands in this menu; one that goes to an overflow
    // menu has none. The icon in add_sub_menu follows the same rule.
    if (target == this) separator->m_name = title;
    return target->append(std::move(separator));
}

GuiMenu* GuiMenu::add_sub_menu(const CoreString& name, const GuiImage* image)
{
    GuiMenu* target = target_for_add();
    auto entry = std::make_unique<GuiMenuItem>(*target, name);
    if (target == this) entry->set_icon(image);
    // Read before the move, after which entry is empty.
    GuiMenu* sub_menu = entry->m_own_sub_menu;
    GuiMenuItem* added = target->append(std::move(entry));
    target->setup_sub_menu(*sub_menu, *added);
    return sub_menu;
}

GuiMenu* GuiMenu::add_sub_menu(GuiMenu* sub_menu, const CoreString& name, const GuiImage* image)
{
    // Refused before target_for_add runs, so a rejected call cannot leave a new "more ..." entry
    // behind.
    if (!sub_menu || sub_menu == this) return nullptr;
    GuiMenu* target = target_for_add();
    auto entry = std::make_unique<GuiMenuItem>(*target, sub_menu, name);
    if (target == this) entry->set_icon(image);
    GuiMenuItem* added = target->append(std::move(entry));
    target->setup_sub_menu(*sub_menu, *added);
    return sub_menu;
}

GuiMenuRadioGroup* GuiMenu::create_radio_group()
{
    // Groups are held by unique_ptr, so their addresses stay the same when the vector grows. They
    // live until remove_all_items or the menu's destruction.
    m_group_storage.push_back(std::make_unique<GuiMenuRadioGroup>());
    m_radio_groups.add(m_group_storage.back().get());
    return m_radio_groups[m_radio_groups.get_count() - 1];
}

// ---- Removing ----------------------------------------------------------------------------------

void GuiMenu::forget_item(GuiMenuItem* item)
{
    if (m_last_selected == item) m_last_selected = nullptr;
    if (m_filter_item == item) m_filter_item = nullptr;
    m_all_entries.remove_item(item);
    m_filtered_list.remove_item(item);
    m_temporary_separators.remove_item(item);
    if (GuiMenu* sub_menu = item->get_menu()) {
        if (m_open_sub_menu == sub_menu) m_open_sub_menu = nullptr;
        // Once the "more ..." entry is gone, later additions go to this menu again until it
        // overflows anew.
        if (m_overflow_menu == sub_menu) m_overflow_menu = nullptr;
    }
    // A filtering menu above may list the entry in its flat results.
    for (GuiMenu* menu = get_parent_menu(); menu; menu = menu->get_parent_menu()) {
        menu->m_filtered_list.remove_item(item);
        if (menu->m_last_selected == item) menu->m_last_selected = nullptr;
    }
}

void GuiMenu::destroy_item(GuiMenuItem* item)
{
    forget_item(item);
    // Searches from the end and converts back for erase. For index 3 of 5 the reverse iterator is
    // rbegin() + 1; next gives rbegin() + 2, whose base() is begin() + 3, the entry itself.
    auto owned = std::find_if(m_item_storage.rbegin(), m_item_storage.rend(),
                              [item](const std::unique_ptr<GuiMenuItem>& p) { return p.get() == item; });
    if (owned != m_item_storage.rend()) m_item_storage.erase(std::next(owned).base());
}

// Looks only in this menu's current list, so an entry that went to an overflow menu gives false
// here and must be removed through the menu holding it.
bool GuiMenu::remove_item(GuiMenuItem* item)
{
    const unsigned int index = m_current_list->find(item);
    if (!item || index == CoreVector<GuiMenuItem*>::npos) return false;
    // Heights run parallel to the list but may be fewer, for instance when entries were added
    // since the last measuring.
    if (index < m_line_heights.get_count()) m_line_heights.remove(index);
    if (GuiAction* action = item->m_action) {
        if (m_last_triggered_action == action) m_last_triggered_action = nullptr;
        GuiMenu* top = this;
        while (GuiMenu* parent = top->get_parent_menu()) top = parent;
        if (top->m_last_triggered_action == action) top->m_last_triggered_action = nullptr;
    }
    destroy_item(item);
    m_size_dirty = true;
    return true;
}

bool GuiMenu::remove_sub_menu(GuiMenu* sub_menu)
{
    if (!sub_menu) return false;
    GuiMenuItem* entry = sub_menu->m_parent_item;
    const unsigned int index = entry ? m_current_list->find(entry) : CoreVector<GuiMenuItem*>::npos;
    if (index == CoreVector<GuiMenuItem*>::npos) return false;
    if (index < m_line_heights.get_count()) m_line_heights.remove(index);
    if (m_last_selected && sub_menu->m_all_entries.exists(m_last_selected)) m_last_selected = nullptr;
    // The entry lets the sub-menu go first: the sub-menu is destroyed below.
    if (entry->m_own_sub_menu == sub_menu) entry->m_own_sub_menu = nullptr;
    if (entry->m_attached_sub_menu == sub_menu) entry->m_attached_sub_menu = nullptr;
    sub_menu->m_attached_to.remove_item(entry);
    sub_menu->m_parent_item = nullptr;
    destroy_item(entry);
    // The entry had already given up the sub-menu when destroy_item ran, so forget_item could not
    // match it against these pointers.
    forget_menu(sub_menu);
    sub_menu->remove_all_items();
    sub_menu->destroy();
    m_size_dirty = true;
    return true;
}

void GuiMenu::remove_all_items()
{
    if (is_shown()) hide();
    m_current_list = &m_all_entries;
    m_filtering = false;
    m_filtered_list.remove_all();
    m_highlight_words.remove_all();
    m_open_sub_menu = nullptr;
    m_overflow_menu = nullptr;
    m_last_triggered_action = nullptr;
    m_last_selected = nullptr;
    m_highlighted = -1;
    m_sub_menu_candidate = -1;
    // Runs while m_all_entries is still filled, because the menus above may list these entries in
    // their filtered results.
    for (GuiMenuItem* entry : m_all_entries) {
        for (GuiMenu* menu = get_parent_menu(); menu; menu = menu->get_parent_menu()) {
            menu->m_filtered_list.remove_item(entry);
            if (menu->m_last_selected == entry) menu->m_last_selected = nullptr;
        }
    }
    m_all_entries.remove_all();
    m_temporary_separators.remove_all();
    // Everything the menu owns goes but the filter item.
    GuiMenuItem* kept = m_filter_item;
    std::vector<std::unique_ptr<GuiMenuItem>> storage;
    // The entries are moved out first, so that their destruction, which can call back into this
    // menu, does not happen inside m_item_storage while it is changing.
    storage.swap(m_item_storage);
    for (std::unique_ptr<GuiMenuItem>& item : storage) {
        if (item.get() == kept) m_item_storage.push_back(std::move(item));
    }
    storage.clear();
    m_line_heights.remove_all();
    m_radio_groups.remove_all();
    m_group_storage.clear();
    m_size_dirty = true;
    m_check_width = m_icon_width = m_label_width = m_shortcut_width = 0;
    resize(get_x(), get_y(), 10, 10);
    m_sub_menu_direction = 1;
    // The menu's connections go too, so a caller that refills the menu has to connect its
    // listeners again.
    remove_all_connection();
}

// Without a reference the item goes to the end if after is set, else to the front. A move to where
// the item already stands beside its reference succeeds without marking the size dirty.
bool GuiMenu::move_item(GuiMenuItem* item, GuiMenuItem* reference, const bool& after)
{
    CoreVector<GuiMenuItem*>& list = *m_current_list;
    const unsigned int npos = CoreVector<GuiMenuItem*>::npos;
    const unsigned int index = item ? list.find(item) : npos;
    if (index == npos) return false;
    if (reference) {
        const unsigned int ref = list.find(reference);
        if (ref == npos) return false;
        if (reference == item) return true;
        if ((after && index == ref + 1) || (!after && index + 1 == ref)) return true;
        list.remove(index);
        // Looked up again because the removal may have shifted it. Moving A after C in A B C D
        // leaves B C D, finds C at 1 and inserts at 2, giving B C A D.
        const unsigned int at = list.find(reference);
        list.insert(item, after ? at + 1 : at);
    } else if (after) {
        list.remove(index);
        list.add(item);
    } else if (list.get_count() >= 2) {
        list.remove(index);
        list.insert(item, 0);
    }
    m_size_dirty = true;
    return true;
}

void GuiMenu::enable_all_items()
{
    for (GuiMenuItem* item : *m_current_list) item->enable();
}

void GuiMenu::disable_all_items()
{
    for (GuiMenuItem* item : *m_current_list) item->disable();
}

// ---- Queries -----------------------------------------------------------------------------------

GuiMenuItem* GuiMenu::get_item(const CoreString& name) const
{
    // The first match in list order wins; sub-menus and overflow menus are not searched.
    for (GuiMenuItem* item : *m_current_list) {
        if (item->get_name() == name) return item;
    }
    return nullptr;
}

GuiMenuItem* GuiMenu::get_highlighted_item() const
{
    if (m_highlighted < 0 || m_highlighted >= int(m_current_list->get_count())) return nullptr;
    return (*m_current_list)[m_highlighted];
}

// Null when the owner is not a menu, which ends the walks up the tree. The class check has to come
// before the static_cast.
GuiMenu* GuiMenu::get_parent_menu() const
{
    GuiWidget* parent = get_parent();
    return parent && parent->is_kindof(GuiMenu::class_info()) ? static_cast<GuiMenu*>(parent) : nullptr;
}

// Stops at the first menu not set up as a sub-menu, so a menu that is merely owned by another menu
// counts as its own main menu.
GuiMenu* GuiMenu::get_main_menu()
{
    GuiMenu* menu = this;
    while (menu->m_is_sub_menu) {
        GuiMenu* parent = menu->get_parent_menu();
        if (!parent) break;
        menu = parent;
    }
    return menu;
}

int GuiMenu::get_y_from_index(const int& index) const
{
    // With heights 20, 6 and 20, index 2 gives 8 + 20 + 6 = 34. An index past the end gives the
    // bottom of the last measured line.
    int y = 8;
    for (int i = 0; i < index && i < int(m_line_heights.get_count()); ++i) y += m_line_heights[i];
    return y;
}

// ---- Actions -----------------------------------------------------------------------------------

void GuiMenu::set_last_triggered_action(GuiAction* action)
{
    // Stored at the top of the tree, so an action triggered in a nested menu can be repeated from
    // any menu of the same tree.
    GuiMenu* top = this;
    while (GuiMenu* parent = top->get_parent_menu()) top = parent;
    top->m_last_triggered_action = action;
}

GuiAction* GuiMenu::get_last_triggered_action() const
{
    const GuiMenu* top = this;
    while (const GuiMenu* parent = top->get_parent_menu()) top = parent;
    return top->m_last_triggered_action;
}

bool GuiMenu::repeat_last_action()
{
    GuiAction* action = get_last_triggered_action();
    if (!action) return false;
    // The action receives the menu that was asked to repeat, not the topmost one that remembers
    // it.
    action->call(*this);
    return true;
}
