// Menus without a popup: the entry list, overflow into "more ..." menus,
// moving and removing entries, radio groups, actions, the statics a
// destroyed menu must leave alone, and the measured layout.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <string>
#include <vector>

#include "gui_menu_test_support.h"
#include "gui_test_widgets.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/testing/gui_test_app.h"

namespace {

// Returns the captions in list order, counting the "more ..." entry and untitled separators too;
// an untitled separator shows up as an empty string in the expected lists.
std::vector<std::string> names(const GuiMenu& menu)
{
    std::vector<std::string> out;
    for (const GuiMenuItem* item : menu.get_items()) out.push_back(item->get_name().get_data());
    return out;
}

// Gives each test its own window and an owner widget at (10, 10), 100 by 30, to hang menus on. The
// tests destroy the menus they make; the fixture takes down the windows.
class GuiMenuModelTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        // The base class goes first because the window is built on app().
        GuiAppTest::SetUp();
        window = new TestWindow(app(), 100, 100, 400, 300);
        owner = new RecordingWidget(*window, 10, 10, 100, 30);
    }
    void TearDown() override
    {
        // The windows go while the application they were built on is still there, so the base
        // class's teardown must come last.
        for (GuiWindow* w : app().get_top_windows()) w->destroy();
        GuiAppTest::TearDown();
    }
    // Measures with the menu's own font, so expected widths follow whatever font the machine
    // provides instead of fixed pixel counts. The weight is changed on a local GuiFont, which
    // leaves the menu's font setting as it was.
    int text_width(const GuiMenu& menu, const char* text, const bool& bold = false)
    {
        GuiFont font = menu.get_font();
        if (bold) font.set_weight(GuiFont::WEIGHT_BOLD);
        int w = 0, h = 0;
        font.get_text_size(text, w, h);
        return w;
    }
    TestWindow* window = nullptr;
    RecordingWidget* owner = nullptr;
};

// Counts runs in the int that was passed as the action's data pointer. That int sits on the test's
// stack, so the action must not run after the test body ends.
void count_call(GuiWidget&, const GuiAction&, void* data) { ++*static_cast<int*>(data); }

TEST_F(GuiMenuModelTest, OverflowIntoMoreMenus)
{
    // Six items under a max line count of 3: four here, the rest further on.
    GuiMenu* menu = new GuiMenu(owner);
    menu->set_max_line_count(3);
    for (const char* n : {"1", "2", "3", "4", "5", "6"}) menu->add_item(n);
    // The list keeps one ordinary entry more than the limit and then the "more ..." entry: a limit
    // of 3 gives 3 + 1 + 1 = 5 entries, with "more ..." at index 4. Entries 5 and 6 land in that
    // entry's sub-menu.
    EXPECT_EQ(names(*menu), (std::vector<std::string>{"1", "2", "3", "4", "more ..."}));
    GuiMenuItem* more = menu->get_items()[4];
    ASSERT_TRUE(more->is_sub_menu());
    GuiMenu* overflow = more->get_menu();
    EXPECT_EQ(names(*overflow), (std::vector<std::string>{"5", "6"}));
    EXPECT_TRUE(overflow->is_sub_menu());
    EXPECT_EQ(overflow->get_parent_item(), more);
    EXPECT_EQ(overflow->get_parent_menu(), menu);

    // What is sent on loses its title or its image there.
    const GuiImage* image = GuiResource::open_iconrc().get_image(ImageIcon::IMAGE_ICON_SIZE_16);
    // The menu already has its "more ..." entry, so this call and the next one on the same menu
    // append to the overflow menu. The returned pointers belong to entries there.
    GuiMenuItem* separator = menu->add_separator("Section");
    EXPECT_TRUE(separator->is_separator());
    EXPECT_TRUE(separator->get_name().is_empty());
    GuiMenu* sub = menu->add_sub_menu("Sub", image);
    ASSERT_NE(sub, nullptr);
    ASSERT_NE(sub->get_parent_item(), nullptr);
    EXPECT_EQ(sub->get_parent_item()->get_icon(), nullptr);
    EXPECT_EQ(sub->get_parent_menu(), overflow);
    // The empty string is the separator whose "Section" title was dropped on the way.
    EXPECT_EQ(names(*overflow), (std::vector<std::string>{"5", "6", "", "Sub"}));

    // In the menu itself both keep what they were given.
    GuiMenu* plain = new GuiMenu(owner);
    // This menu has no "more ..." entry, so the title and the image stay with the entries.
    EXPECT_EQ(plain->add_separator("Section")->get_name(), CoreString("Section"));
    GuiMenu* own = plain->add_sub_menu("Own", image);
    EXPECT_EQ(own->get_parent_item()->get_icon(), image);
    EXPECT_EQ(own->get_parent_item()->get_menu(), own);
    menu->destroy();
    plain->destroy();
}

TEST_F(GuiMenuModelTest, MoveItem)
{
    const struct {
        int item, reference;  // indices; -1: none
        bool after;
        bool result;
        // The captions joined in their final order. For item 0 after reference 4, "1" leaves the
        // front and follows "5", which gives "23451".
        const char* order;
    } cases[] = {
        {2, 0, true, true, "13245"},   // the third after the first
        {2, 1, true, true, "12345"},   // already after the second
        {2, 3, false, true, "12345"},  // already before the fourth
        {0, 4, true, true, "23451"},   {4, 0, false, true, "51234"}, {1, -1, true, true, "13452"},  // to the end
        {3, -1, false, true, "41235"},                                                              // to the start
        {2, 2, true, true, "12345"},                                                                // after itself
    };
    for (const auto& c : cases) {
        // A new menu for each case, so that one case's move does not change the starting order
        // 12345 of the next.
        GuiMenu* menu = new GuiMenu(owner);
        std::vector<GuiMenuItem*> items;
        for (const char* n : {"1", "2", "3", "4", "5"}) items.push_back(menu->add_item(n));
        // The pointers were collected before the move, so the table's indices always mean the
        // starting positions. With a null reference the flag picks the end (true) or the start
        // (false).
        EXPECT_EQ(menu->move_item(items[c.item], c.reference < 0 ? nullptr : items[c.reference], c.after), c.result);
        std::string order;
        for (const std::string& n : names(*menu)) order += n;
        EXPECT_EQ(order, c.order) << c.item << " " << c.reference << " " << c.after;
        menu->destroy();
    }
    // Entries of no list, and a single entry moved to the start.
    GuiMenu* menu = new GuiMenu(owner);
    GuiMenu* other = new GuiMenu(owner);
    GuiMenuItem* a = menu->add_item("a");
    GuiMenuItem* foreign = other->add_item("x");
    // The foreign entry is refused both as the one to move and as the reference, and so is a null
    // item. The list must come out unchanged, which the names check below confirms.
    EXPECT_FALSE(menu->move_item(foreign, nullptr, true));
    EXPECT_FALSE(menu->move_item(a, foreign, true));
    EXPECT_FALSE(menu->move_item(nullptr, a, true));
    EXPECT_TRUE(menu->move_item(a, nullptr, false));
    EXPECT_EQ(names(*menu), std::vector<std::string>{"a"});
    menu->destroy();
    other->destroy();
}

TEST_F(GuiMenuModelTest, ActionsAndTheirEntries)
{
    int calls = 0;
    GuiAction* action = owner->register_action("Render Region", &count_call, "ctrl+shift+r", "Renders a region", &calls,
                                               GuiResource::save_iconrc().get_image(ImageIcon::IMAGE_ICON_SIZE_16));
    GuiMenu* menu = new GuiMenu(owner);
    // An empty label makes the entry take the action's own name; a label such as "Named" further
    // down replaces it.
    GuiMenuItem* entry = menu->add_item(*action, "");
    EXPECT_EQ(entry->get_name(), CoreString("Render Region"));
    EXPECT_EQ(entry->get_shortcut(), action->get_shortcut());
    EXPECT_FALSE(entry->get_shortcut().is_empty());
    EXPECT_EQ(entry->get_doc(), CoreString("Renders a region"));
    EXPECT_EQ(entry->get_icon(), action->get_icon());
    EXPECT_TRUE(entry->is_enabled());
    EXPECT_EQ(menu->add_item(*action, "Named")->get_name(), CoreString("Named"));
    // The entry added after this takes over the disabled state from the action at the time it is
    // added.
    action->set_enabled(false);
    EXPECT_TRUE(menu->add_item(*action, "")->is_disabled());
    GuiAction* bare = owner->register_action("Bare", &count_call, "", "", &calls, nullptr);
    // An action without an image still yields one icon slot, holding null, so the count is 1 while
    // get_icon() gives null.
    ASSERT_EQ(menu->add_item(*bare, "")->get_icons().get_count(), 1u);
    EXPECT_EQ(menu->get_items().get_last()->get_icon(), nullptr);

    // The last triggered action lives on the top menu; removing its entry forgets it.
    action->set_enabled(true);
    GuiMenu* sub = menu->add_sub_menu("Sub", nullptr);
    GuiMenuItem* deep = sub->add_item(*action, "Deep");
    // Set on the sub-menu but read from the top menu: both must reach the same stored action, or
    // repeating from the top menu would find nothing.
    sub->set_last_triggered_action(action);
    EXPECT_EQ(menu->get_last_triggered_action(), action);
    EXPECT_TRUE(menu->repeat_last_action());
    EXPECT_EQ(calls, 1);
    // The removed entry belongs to the action stored on the top menu, so removing it from the
    // sub-menu must clear the store one level up. A second removal finds no such entry and returns
    // false.
    EXPECT_TRUE(sub->remove_item(deep));
    EXPECT_FALSE(menu->repeat_last_action());
    EXPECT_FALSE(sub->remove_item(deep));
    menu->set_last_triggered_action(action);
    // Other entries of the same action are still in the menu, yet removing this one is enough to
    // forget the action.
    EXPECT_TRUE(menu->remove_item(entry));
    EXPECT_FALSE(menu->repeat_last_action());
    // The two failed repeats must not have run the action, so the count stays at the one
    // successful repeat.
    EXPECT_EQ(calls, 1);
    menu->destroy();
}

// Appends the event's name to the vector passed as connection data, so the log's size tells how
// many events were heard.
void record_click(EventObject&, const CoreString& name, void* log)
{
    static_cast<std::vector<std::string>*>(log)->push_back(name.get_data());
}

TEST_F(GuiMenuModelTest, RemoveAllItemsDropsConnections)
{
    GuiMenu* menu = new GuiMenu(owner);
    std::vector<std::string> log;
    // The listener is connected to the menu itself, not to an entry, and emptying the menu is
    // expected to drop it all the same.
    EventObject::connect(*menu, GuiMenuEvents::s_menu_click, &record_click, &log);
    // The group and the sub-menu are there so that emptying also has to deal with a radio member
    // and a nested menu.
    GuiMenuRadioGroup* group = menu->create_radio_group();
    GuiMenuItem* a = menu->add_item("a");
    a->set_radio_group(group);
    menu->add_sub_menu("sub", nullptr)->add_item("x");
    menu->raise_event(GuiMenuEvents::s_menu_click);
    EXPECT_EQ(log.size(), 1u);
    menu->remove_all_items();
    EXPECT_EQ(menu->get_items().get_count(), 0u);
    // The qualified call asks the base widget for its size. The menu's own get_size() answers
    // differently when empty: 37 by 20 in LayoutSizes.
    EXPECT_EQ(menu->GuiWidget::get_size(), RUzuzVec2<int>(10, 10));
    menu->raise_event(GuiMenuEvents::s_menu_click);
    EXPECT_EQ(log.size(), 1u);
    // Connected again after refilling, it hears again.
    menu->add_item("b");
    EventObject::connect(*menu, GuiMenuEvents::s_menu_click, &record_click, &log);
    menu->raise_event(GuiMenuEvents::s_menu_click);
    // Two, not three: the new connection hears the event once, and the dropped one did not come
    // back with the refill.
    EXPECT_EQ(log.size(), 2u);
    menu->destroy();
    // destroy() leaves the deletion pending, so it is carried out here, while the log is still in
    // scope.
    ASSERT_TRUE(pump_deletions());
}

TEST_F(GuiMenuModelTest, RadioGroupsAndChecks)
{
    GuiMenu* menu = new GuiMenu(owner);
    GuiMenuRadioGroup* group = menu->create_radio_group();
    GuiMenuItem* a = menu->add_item("a");
    GuiMenuItem* b = menu->add_item("b");
    GuiMenuItem* c = menu->add_item("c");
    // Checked before it joins, so that the clearing on joining can be seen.
    a->check(true);
    a->set_radio_group(group);  // the first member of a group starts cleared
    EXPECT_FALSE(a->is_checked());
    EXPECT_TRUE(a->get_checkable());
    b->set_radio_group(group);
    // Joining the same group twice must not list the entry twice: the count is 2 for a and b, not
    // 3.
    b->set_radio_group(group);
    EXPECT_EQ(group->get_items().get_count(), 2u);
    b->check(true);
    EXPECT_TRUE(b->is_checked());
    b->check(false);  // a radio entry is cleared only by checking another
    EXPECT_TRUE(b->is_checked());
    a->check(true);
    EXPECT_TRUE(a->is_checked());
    EXPECT_FALSE(b->is_checked());
    // A null group takes the entry out of its group, and it stops being checkable.
    b->set_radio_group(nullptr);
    EXPECT_FALSE(b->get_checkable());
    EXPECT_EQ(group->get_items().get_count(), 1u);
    // c is in no group, so unlike a radio entry it can be unchecked directly.
    c->check(true);
    c->check(false);
    EXPECT_FALSE(c->is_checked());
    // A removed member leaves its group.
    EXPECT_TRUE(menu->remove_item(a));
    EXPECT_EQ(group->get_items().get_count(), 0u);
    menu->destroy();
}

TEST_F(GuiMenuModelTest, DestroyedMenusLeaveOthersAlone)
{
    // Destroying a menu that is not the active one keeps the active one.
    GuiMenu* active = new GuiMenu(owner);
    active->add_item("a");
    GuiMenu* other = new GuiMenu(owner);
    // Selecting a box makes this menu the current active one, a static shared by all menus. The
    // checks below depend on that.
    GuiMenuTestAccess::set_sel_box(*active, 0, false);
    EXPECT_EQ(GuiMenu::get_current_actived_menu(), active);
    other->destroy();
    // Runs the pending deletion before looking again, so the check covers the deletion as well as
    // the destroy() call.
    ASSERT_TRUE(pump_deletions());
    EXPECT_EQ(GuiMenu::get_current_actived_menu(), active);

    // An attached sub-menu destroyed elsewhere leaves its entries.
    GuiMenu* attached = new GuiMenu(owner);
    attached->add_item("x");
    GuiMenu* second = new GuiMenu(owner);
    // One menu is attached under two parents at once. When it is destroyed, the entries in both
    // must lose their pointer, not just the one attached last.
    active->add_sub_menu(attached, "Attached", nullptr);
    second->add_sub_menu(attached, "Again", nullptr);
    GuiMenuItem* entry = active->get_item("Attached");
    GuiMenuItem* again = second->get_item("Again");
    ASSERT_EQ(entry->get_menu(), attached);
    // Index 1 is the "Attached" entry. Its sub-menu is about to go while it is selected, which is
    // the state the hover tick below has to cope with.
    GuiMenuTestAccess::set_sel_box(*active, 1, false);
    attached->destroy();
    // Checked before the deletions are pumped: the entries must let go at destroy(), while the
    // menu object still exists.
    EXPECT_EQ(entry->get_menu(), nullptr);
    EXPECT_EQ(again->get_menu(), nullptr);
    EXPECT_FALSE(entry->is_sub_menu());
    ASSERT_TRUE(pump_deletions());
    EXPECT_EQ(GuiMenu::get_current_actived_menu(), active);
    // The active parent's hover tick finds no sub-menu to open.
    GuiMenuTestAccess::submenu_timer(*active);
    EXPECT_EQ(active->get_open_sub_menu(), nullptr);

    // The own sub-menu destroyed by itself: its entry forgets it too.
    GuiMenu* own = active->add_sub_menu("Own", nullptr);
    GuiMenuItem* own_entry = own->get_parent_item();
    own->destroy();
    EXPECT_EQ(own_entry->get_menu(), nullptr);
    // Removing a sub-menu takes its entry with it.
    GuiMenu* removed = active->add_sub_menu("Removed", nullptr);
    // The sub-menu is detached along with its entry, so a second call finds nothing to remove and
    // returns false.
    EXPECT_TRUE(active->remove_sub_menu(removed));
    EXPECT_EQ(active->get_item("Removed"), nullptr);
    EXPECT_FALSE(active->remove_sub_menu(removed));
    active->destroy();
    second->destroy();
    ASSERT_TRUE(pump_deletions());
    // The active menu itself is gone now, so the static must be null and not point at a deleted
    // menu.
    EXPECT_EQ(GuiMenu::get_current_actived_menu(), nullptr);
}

TEST_F(GuiMenuModelTest, MenusAreNotBelowTheMouseInTheirOwnersWindow)
{
    // A menu's position is on the screen: read as window coordinates it
    // would cover the owner's widgets.
    window->show();
    owner->show();
    // Waits for a mapped window with an X id, then for FLTK to report x at 100. The pointer
    // position used below is only right once the window is there.
    ASSERT_TRUE(pump_until([&] { return window->fl_window()->shown() && fl_xid(window->fl_window()); }));
    XSync(fl_display, False);
    ASSERT_TRUE(pump_until([&] { return window->fl_window()->x() == 100; }));
    RecordingWidget* inner = owner;
    GuiMenu* menu = new GuiMenu(inner);
    menu->add_item("Entry");
    // The same corner as the owner has inside the window, (10, 10), so a mix-up of screen and
    // window coordinates would put the menu over the point (25, 25).
    menu->resize(10, 10, 100, 50);
    ASSERT_TRUE(gui_test_warp_pointer(125, 125));  // window (25, 25): the owner's
    EXPECT_EQ(Gui::get_below_mouse_widget(), inner);
    menu->destroy();
}

TEST_F(GuiMenuModelTest, SubMenuDelayFollowsThePreference)
{
    // Set from the preference when the application started, and on changes.
    EXPECT_EQ(GuiMenu::get_sub_menu_show_delay(), 250u);
    ASSERT_TRUE(app().get_preferences().set_long_value("user_interface", "sub_menu_show_delay", 120));
    EXPECT_EQ(GuiMenu::get_sub_menu_show_delay(), 120u);
    // Another key of the same section: its change must leave the delay at 120.
    ASSERT_TRUE(app().get_preferences().set_long_value("user_interface", "input_unit_mode", 1));
    EXPECT_EQ(GuiMenu::get_sub_menu_show_delay(), 120u);
    // The delay is static and so outlives this test's menus; 400 is also the value the popup tests
    // set.
    GuiMenu::set_sub_menu_show_delay(400);
}

TEST_F(GuiMenuModelTest, MaxLineCountOfATinyWorkArea)
{
    // The work area FLTK reads from the root window, 40 pixels high.
    fl_open_display();
    Atom workarea = XInternAtom(fl_display, "_NET_WORKAREA", False);
    // x, y, width and height. Xlib takes format 32 property data as an array of long, even where
    // long has 64 bits, so the element type matters.
    long area[4] = {0, 0, 1600, 40};
    XChangeProperty(fl_display, RootWindow(fl_display, fl_screen), workarea, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(area), 4);
    XSync(fl_display, False);
    // The property change reaches FLTK as an event, so the loop is pumped until it reports the new
    // height. The menu is made after that, because its line limit depends on the work area.
    ASSERT_TRUE(pump_until([] {
        int x, y, w, h;
        Fl::screen_work_area(x, y, w, h, 0);
        return h == 40;
    }));
    GuiMenu* menu = new GuiMenu(owner);
    EXPECT_EQ(menu->get_max_line_count(), 2);
    for (const char* n : {"1", "2", "3", "4"}) menu->add_item(n);
    // A limit of 2 keeps 2 + 1 = 3 entries, and "4" goes to the overflow menu.
    EXPECT_EQ(names(*menu), (std::vector<std::string>{"1", "2", "3", "more ..."}));
    menu->destroy();
    // The property sits on the root window and would outlast this test's windows, so it is taken
    // off again.
    XDeleteProperty(fl_display, RootWindow(fl_display, fl_screen), workarea);
    XSync(fl_display, False);
}

TEST_F(GuiMenuModelTest, LayoutSizes)
{
    GuiMenu* menu = new GuiMenu(owner);
    EXPECT_EQ(menu->get_size(), RUzuzVec2<int>(37, 20));
    const int w = text_width(*menu, "A longer label");
    menu->add_item("Short");
    menu->add_item("A longer label");
    // The empty menu's 37 by 20 grows by the widest label and by two lines of 17: 20 + 17 + 17 =
    // 54.
    EXPECT_EQ(menu->get_size(), RUzuzVec2<int>(37 + w, 54));
    EXPECT_EQ(menu->get_label_column_width(), w);
    EXPECT_EQ(menu->get_shortcut_column_width(), 12);
    EXPECT_EQ(std::vector<int>(menu->get_line_heights().begin(), menu->get_line_heights().end()),
              (std::vector<int>{17, 17}));
    // The first line's 17 plus an offset of 8, which the popup tests subtract again when they work
    // out screen positions.
    EXPECT_EQ(menu->get_y_from_index(1), 25);

    // An untitled separator adds 10, a titled one 25.
    GuiMenuItem* line = menu->add_separator("");
    // 54 + 10 = 64, then 64 + 25 = 89 with the titled one. Removing the untitled one gives back
    // its 10, leaving 79.
    EXPECT_EQ(menu->get_height(), 64);
    menu->add_separator("Title");
    EXPECT_EQ(menu->get_height(), 89);
    menu->remove_item(line);
    EXPECT_EQ(menu->get_height(), 79);

    // A sub-menu entry reserves room for its arrow; a checked entry is bold.
    GuiMenu* sub_menu = new GuiMenu(owner);
    sub_menu->add_sub_menu("S", nullptr);
    // The label plus 47, against the label plus 37 for the plain entries above: ten more pixels
    // when there is an arrow.
    EXPECT_EQ(sub_menu->get_width(), 0 + 22 + text_width(*sub_menu, "S") + 0 + 25);
    GuiMenuItem* checked = sub_menu->add_item("Checked entry");
    checked->set_checkable(true);
    checked->check(true);
    // The column must be measured with the bold font the checked entry is drawn in; the regular
    // width could be too small for it.
    EXPECT_EQ(sub_menu->get_label_column_width(), text_width(*sub_menu, "Checked entry", true));
    EXPECT_EQ(sub_menu->get_check_column_width(), int(GuiMenu::m_checker_icon->get_width()));

    // An icon widens its column.
    GuiMenu* icons = new GuiMenu(owner);
    icons->add_item("i")->set_icon(GuiResource::open_iconrc().get_image(ImageIcon::IMAGE_ICON_SIZE_32));
    EXPECT_EQ(icons->get_icon_column_width(), 32);
    // The 32-pixel icon also sets the height of its line, where text alone gave 17.
    EXPECT_EQ(std::vector<int>(icons->get_line_heights().begin(), icons->get_line_heights().end()),
              std::vector<int>{32});
    menu->destroy();
    sub_menu->destroy();
    icons->destroy();
}

TEST_F(GuiMenuModelTest, FilterWordsMarkedAtWordStarts)
{
    GuiMenu* menu = new GuiMenu(owner);
    RecordingDc dc(*menu);
    const CoreVector<CoreString> words{CoreString("light")};
    const struct {
        const char* label;
        // A word counts only at the start of the label, after a separator such as "_", "." or ">",
        // after a space, or where a capital begins a new part. "Highlight" has "light" inside a
        // word, so it gets no mark.
        const char* before;  // the text left of the mark; null: no mark
    } cases[] = {
        {"PointLight", "Point"}, {"point_light", "point_"},    {"Highlight", nullptr},
        {"Light.Point", ""},     {"Create>Lights", "Create>"}, {"Highlight Light", "Highlight "},
    };
    for (const auto& c : cases) {
        // The recorder is shared by the cases, so old rectangles have to go before each one.
        dc.rects.clear();
        GuiMenuTestAccess::draw_marks(*menu, dc, c.label, words, 100, 50);
        if (!c.before) {
            EXPECT_TRUE(dc.rects.empty()) << c.label;
            continue;
        }
        ASSERT_EQ(dc.rects.size(), 1u) << c.label;
        // The text starts at x = 100, so for "PointLight" the mark starts at 100 plus the width of
        // "Point".
        EXPECT_EQ(dc.rects[0].x, 100 + text_width(*menu, c.before)) << c.label;
        const std::string label(c.label);
        // Five characters, the length of "light", cut from the label itself: "Light" and "light"
        // can differ in width, and in "Create>Lights" the final "s" stays unmarked.
        EXPECT_EQ(dc.rects[0].w, text_width(*menu, label.substr(std::string(c.before).size(), 5).c_str())) << c.label;
    }
    menu->destroy();
}

}  // namespace
