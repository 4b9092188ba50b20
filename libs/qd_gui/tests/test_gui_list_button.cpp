// List buttons: the entry model in both selection modes, names as word
// lists, removing and sorting, and the menu driven under the X server,
// including entries removed and the button destroyed while it is open.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/keysym.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gui_menu_test_support.h"
#include "gui_test_widgets.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_gui/testing/gui_test_app.h"

namespace {

namespace E = GuiEvents;
typedef std::vector<std::string> Names;

// Gives the tests the FLTK widget behind the button, which is where gui_test_send has to deliver
// raw push and release events.
class ListProbe : public GuiListButton {
public:
    using GuiListButton::GuiListButton;
    Fl_Widget* router() const { return get_widget(); }
};

// Keeps the names of the raised events in the order they came. Each connection carries this
// object's address, so a listener must stay in place and outlive any event its button can still
// raise.
struct Listener {
    Names raised;
    std::function<void()> on_items_show;
    void listen(GuiListButton& button)
    {
        for (const char* name : {E::s_list_button_select, E::s_list_button_select_unchanged, E::s_list_button_items_show})
            EventObject::connect(button, name, &Listener::on_raised, this);
    }
    static void on_raised(EventObject&, const CoreString& name, void* self)
    {
        Listener& l = *static_cast<Listener*>(self);
        l.raised.push_back(name.get_data());
        // The name is recorded before the hook runs, and the button is not touched after it, so
        // the hook may refill or even destroy the button that is raising the event.
        if (name == E::s_list_button_items_show && l.on_items_show) l.on_items_show();
    }
};

// Copies the selection into a standard vector, so that it can be compared directly with the
// expected lists in the case tables.
std::vector<int> indices_of(const GuiListButton& b)
{
    CoreVector<int> v;
    b.get_all_selected_indices(v);
    return std::vector<int>(v.begin(), v.end());
}

class GuiListButtonTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        window = new TestWindow(app(), 50, 50, 400, 300);
        window->show();
        // Pointer warps and key events need a real X window, so wait until the window is shown and
        // has its X id.
        ASSERT_TRUE(pump_until([&] { return window->fl_window()->shown() && fl_xid(window->fl_window()); }));
    }
    void TearDown() override
    {
        // Goes through every top window the application lists, not just the one from SetUp, and
        // does so before the base class tears down.
        for (GuiWindow* w : app().get_top_windows()) w->destroy();
        GuiAppTest::TearDown();
    }
    // Builds a button with the given entries in one selection mode. The first entry added becomes
    // the selected one without being asked for, so multiple-mode cases that need an empty set
    // first select an index past the end.
    ListProbe* make(const bool& exclusive, const std::vector<const char*>& names)
    {
        ListProbe* b = new ListProbe(*window, 20, 20, 120, 22);
        b->set_exclusive(exclusive);
        if (!exclusive) b->set_item_style(GuiListButton::ITEM_STYLE_CHECK);
        for (const char* n : names) b->add_item(n);
        b->show();
        return b;
    }
    // Presses and releases over the button; the menu's loop runs the script.
    void click(ListProbe& b)
    {
        // The events below are given no position, so the real pointer has to be over the button.
        // It sits at 20, 20 and is 120 by 22, so the offset of 10 lands inside it.
        ASSERT_TRUE(gui_test_warp_pointer(window->get_x() + b.get_x() + 10, window->get_y() + b.get_y() + 10));
        GuiTestEvent e;
        e.event = FL_PUSH;
        gui_test_send(*b.router(), e);
        e.event = FL_RELEASE;
        // The release opens the menu, and the menu's loop runs inside this call. A script must
        // therefore be started before click, and by the time click returns the button may already
        // have been destroyed.
        gui_test_send(*b.router(), e);
    }
    // Makes a script step that highlights an entry directly and then takes it with a Return press
    // and release sent through XTest. The entry is captured by value because the step runs long
    // after this call has returned; the button is captured by reference and must still exist then.
    static std::function<bool()> choose(GuiListButton& b, const int& entry)
    {
        return [&b, entry] {
            GuiMenuTestAccess::set_sel_box(*b.get_menu(), entry, true);
            return gui_test_xtest_key(XK_Return, true) && gui_test_xtest_key(XK_Return, false);
        };
    }
    // Makes a step that holds once the menu is up. It goes before any step that acts on the open
    // menu.
    static std::function<bool()> shown(GuiListButton& b)
    {
        return [&b] { return b.get_menu()->is_shown(); };
    }
    TestWindow* window = nullptr;
};

} // namespace

TEST_F(GuiListButtonTest, AddingSelectingAndLabelsInBothModes)
{
    for (const bool exclusive : {true, false}) {
        const std::string mode = exclusive ? "exclusive" : "multiple";
        ListProbe* b = make(exclusive, {});
        // With no entries the index is -1, the data is null and the label is a placeholder that
        // set_undefined_label can replace.
        EXPECT_EQ(b->get_selected_item_index(), -1) << mode;
        EXPECT_STREQ(b->get_selected_item_label().get_data(), "Undefined") << mode;
        b->set_undefined_label("None");
        EXPECT_STREQ(b->get_selected_item_label().get_data(), "None") << mode;
        EXPECT_EQ(b->get_selected_item_data(), nullptr);
        // Only the addresses of these elements matter, as tokens to recognise each entry's data
        // by; the values are never read.
        int data[3];
        // The first addition is selected although select is false; later
        // ones return the selected index.
        EXPECT_EQ(b->add_item("Red", false, nullptr, &data[0]), 0u) << mode;
        EXPECT_EQ(b->get_selected_item_index(), 0) << mode;
        EXPECT_STREQ(b->get_selected_item_label().get_data(), "Red");
        EXPECT_EQ(b->add_item("Green", false, nullptr, &data[1]), 0u) << mode;
        EXPECT_EQ(b->add_item("Blue", true, nullptr, &data[2]), 2u) << mode;
        EXPECT_EQ(b->get_selected_item_index(), 2) << mode;
        // Adding Blue with select on leaves 2 alone in both modes. In multiple mode the set is {2}
        // as well, not {0, 2}.
        EXPECT_EQ(indices_of(*b), exclusive ? std::vector<int>{2} : std::vector<int>{2}) << mode;
        EXPECT_EQ(b->get_selected_item_data(), &data[2]);
        // Out of the items, and back.
        b->set_selected_item_by_index(7);
        // Index 7 is past the three entries and acts as selecting nothing: the label falls back to
        // the placeholder, the data is null, the name is empty and the set is cleared. Selecting 1
        // afterwards works as usual.
        EXPECT_STREQ(b->get_selected_item_label().get_data(), "None") << mode;
        EXPECT_EQ(b->get_selected_item_data(), nullptr);
        EXPECT_EQ(b->get_selected_item_name().get_length(), 0u);
        EXPECT_EQ(indices_of(*b), std::vector<int>{}) << mode;
        b->set_selected_item_by_index(1);
        EXPECT_STREQ(b->get_selected_item_name().get_data(), "Green");
        EXPECT_TRUE(b->is_item_selected(1));
        b->destroy();
    }
}

TEST_F(GuiListButtonTest, IndicesOutsideTheItemsDoNothing)
{
    ListProbe* b = make(true, {"Red", "Green"});
    GuiListButtonItem* sub = b->add_submenu("More", nullptr);
    b->add_item("Blue", false, nullptr, nullptr, sub);
    // The submenu takes no index of its own: Red is 0, Green 1 and Blue, inside it, 2. So 3 is the
    // first index outside, and 0xffffffff is what -1 becomes when passed as unsigned.
    for (const unsigned index : {3u, 4u, 100u, 0xffffffffu}) {
        b->set_item_name(index, "X");
        b->set_item_icon(index, &GuiResource::save_iconrc());
        b->set_item_icons(index, CoreVector<const GuiImage*>());
        b->set_item_doc(index, "doc");
        b->set_item_hint(index, false);
        EXPECT_EQ(b->get_item_data(index), nullptr) << index;
        EXPECT_EQ(b->get_item_icon(index), nullptr) << index;
        EXPECT_EQ(b->get_item_icons(index).get_count(), 0u) << index;
        EXPECT_EQ(b->get_item_name(index).get_length(), 0u) << index;
        EXPECT_FALSE(b->is_item_separator(index)) << index;
        b->remove_item(index);
    }
    // Still three entries with Blue last, so no remove_item call above fell through to a
    // neighbouring entry.
    EXPECT_EQ(b->get_item_count(), 3u);
    EXPECT_STREQ(b->get_item_name(2).get_data(), "Blue");
}

TEST_F(GuiListButtonTest, NamesRoundTripAsIdentifiers)
{
    // Names that the title form gives back from their identifiers.
    const std::vector<const char*> names = {"Point Light", "Red", "Spot Light", "Area"};
    // Spaces inside a name become underscores, which leaves the space free to separate names. In
    // multiple mode every name is followed by a space, the last one too, so {0, 2} gives
    // "Point_Light Spot_Light "; in exclusive mode the single name has none.
    const struct Case {
        bool exclusive;
        std::vector<int> select;
        const char* text;
    } cases[] = {
        {false, {0, 2}, "Point_Light Spot_Light "},
        {false, {3}, "Area "},
        {true, {2}, "Spot_Light"},
        {true, {0}, "Point_Light"},
    };
    for (const Case& c : cases) {
        ListProbe* b = make(c.exclusive, names);
        if (!c.exclusive) b->set_selected_item_by_index(7);  // empties the set
        // In multiple mode each call adds to the set, while in exclusive mode it replaces the
        // selection.
        for (int i : c.select) b->set_selected_item_by_index(i);
        EXPECT_STREQ(b->get_all_selected_names().get_data(), c.text);
        ListProbe* other = make(c.exclusive, names);
        other->set_selected_items_by_name(c.text);
        EXPECT_EQ(indices_of(*other), c.select) << c.text;
        Listener listener;
        listener.listen(*other);
        // The selection already matches the text, yet this raises the plain select event rather
        // than the unchanged one, and raises it once even when the text holds two names.
        other->select_items_by_name(c.text);
        EXPECT_EQ(listener.raised, Names{E::s_list_button_select});
        b->destroy();
        other->destroy();
    }
}

TEST_F(GuiListButtonTest, RemovingAndSortingKeepTheSelection)
{
    // Removing an earlier entry shifts the selection down: 3 becomes 2 when 1 goes. Removing the
    // selected entry steps back by one, so 2 becomes 1, and 0 becomes -1 although three entries
    // remain. In multiple mode the removed index leaves the set and higher ones shift: {1, 3}
    // without 1 becomes {2}.
    const struct Case {
        bool exclusive;
        // The order matters in multiple mode, because the entry selected last is the one
        // get_selected_item_index reports.
        std::vector<int> select;  // in order
        unsigned remove;
        int selected;
        std::vector<int> indices;
    } cases[] = {
        {true, {2}, 2, 1, {1}},
        {true, {0}, 0, -1, {}},
        {true, {3}, 1, 2, {2}},
        {true, {1}, 3, 1, {1}},
        {false, {1, 3}, 1, 2, {2}},
        {false, {0, 2}, 1, 1, {0, 1}},
    };
    for (const Case& c : cases) {
        ListProbe* b = make(c.exclusive, {"a", "b", "c", "d"});
        // Index 9 is past the four entries and empties the set, dropping the entry selected while
        // the list was built.
        if (!c.exclusive) b->set_selected_item_by_index(9);
        for (int i : c.select) b->set_selected_item_by_index(i);
        b->remove_item(c.remove);
        EXPECT_EQ(b->get_selected_item_index(), c.selected) << c.exclusive << " remove " << c.remove;
        EXPECT_EQ(indices_of(*b), c.indices) << c.exclusive << " remove " << c.remove;
        EXPECT_EQ(b->get_item_count(), 3u);
        b->destroy();
    }
    for (const bool exclusive : {true, false}) {
        ListProbe* b = make(exclusive, {"cyan", "amber", "blue"});
        b->set_selected_item_by_index(0);
        // Sorting takes effect in exclusive mode only; a multiple-mode list keeps its order. The
        // selection follows the entry and not the position, so cyan moves from 0 to 2 when sorted
        // and stays at 0 otherwise.
        b->sort_items();
        const char* expected[] = {"amber", "blue", "cyan"};
        const char* unsorted[] = {"cyan", "amber", "blue"};
        for (unsigned i = 0; i < 3; ++i)
            EXPECT_STREQ(b->get_item_name(i).get_data(), exclusive ? expected[i] : unsorted[i]);
        EXPECT_STREQ(b->get_selected_item_name().get_data(), "cyan");
        EXPECT_EQ(b->get_selected_item_index(), exclusive ? 2 : 0);
        b->destroy();
    }
}

TEST_F(GuiListButtonTest, MenuChoicesRaiseTheirEvents)
{
    // Choosing the current entry again differs by mode. An exclusive list keeps it and raises the
    // unchanged event; a multiple list toggles it out of the set, so {1} becomes {}, and raises
    // the plain select event. The show event comes first in all cases.
    const struct Case {
        bool exclusive;
        int initial;  // selected before (multiple: in the set)
        int chosen;
        Names raised;
        std::vector<int> indices;
    } cases[] = {
        {true, 0, 1, {E::s_list_button_items_show, E::s_list_button_select}, {1}},
        {true, 1, 1, {E::s_list_button_items_show, E::s_list_button_select_unchanged}, {1}},
        {false, 1, 1, {E::s_list_button_items_show, E::s_list_button_select}, {}},
        {false, 1, 2, {E::s_list_button_items_show, E::s_list_button_select}, {1, 2}},
    };
    for (const Case& c : cases) {
        ListProbe* b = make(c.exclusive, {"One", "Two", "Three"});
        // Clears the set first, so that it holds exactly the initial entry when the menu opens.
        if (!c.exclusive) b->set_selected_item_by_index(9);
        b->set_selected_item_by_index(c.initial);
        Listener listener;
        listener.listen(*b);
        MenuScript script(app(), *b->get_menu());
        script.then(shown(*b)).then(choose(*b, c.chosen));
        script.start();
        click(*b);
        EXPECT_FALSE(script.failed()) << script.failed_step();
        EXPECT_EQ(listener.raised, c.raised) << c.exclusive << " " << c.chosen;
        EXPECT_EQ(indices_of(*b), c.indices);
        // This is the entry chosen last, even when the choice has just taken it out of the set.
        EXPECT_EQ(b->get_selected_item_index(), c.chosen);
        EXPECT_FALSE(b->is_pressed());
        b->destroy();
    }
}

TEST_F(GuiListButtonTest, NoItemsOpenNoMenuAndAReleaseOutsideOpensNothing)
{
    // Without entries a full click does not even raise the show event, and the pressed state is
    // cleared again.
    ListProbe* empty = make(true, {});
    Listener listener;
    listener.listen(*empty);
    click(*empty);
    EXPECT_TRUE(listener.raised.empty());
    EXPECT_FALSE(empty->is_pressed());

    ListProbe* b = make(true, {"One"});
    listener.listen(*b);
    GuiTestEvent e;
    e.event = FL_PUSH;
    gui_test_send(*b->router(), e);
    EXPECT_TRUE(b->is_pressed());
    // This point lies outside the 400 by 300 window. The push alone has raised nothing, and the
    // release out here only ends the pressed state. No script is started, since no menu is to
    // open.
    ASSERT_TRUE(gui_test_warp_pointer(1500, 1100));
    e.event = FL_RELEASE;
    gui_test_send(*b->router(), e);
    EXPECT_TRUE(listener.raised.empty());
    EXPECT_FALSE(b->is_pressed());
}

TEST_F(GuiListButtonTest, ListenersRefillTheListBeforeTheMenuShows)
{
    ListProbe* b = make(true, {"Old"});
    Listener listener;
    listener.listen(*b);
    // Runs inside the show event, before the menu is up, which is the moment for owners to fill
    // their lists on demand.
    listener.on_items_show = [&] {
        b->remove_all();
        b->add_item("Fresh");
        b->add_item("Newer");
    };
    MenuScript script(app(), *b->get_menu());
    // Once shown, the menu must hold the two new entries and not the old one. Entry 1 exists only
    // after the refill, so choosing it proves that the choice is matched against the new list.
    script.then(shown(*b))
        .then([&] { return b->get_menu()->get_items().get_count() == 2; })
        .then(choose(*b, 1));
    script.start();
    click(*b);
    EXPECT_FALSE(script.failed()) << script.failed_step();
    // The refill adds no events of its own, although its first add_item selects Fresh; the one
    // select event comes from choosing Newer.
    EXPECT_EQ(listener.raised, (Names{E::s_list_button_items_show, E::s_list_button_select}));
    EXPECT_STREQ(b->get_selected_item_name().get_data(), "Newer");
}

TEST_F(GuiListButtonTest, EntriesRemovedOrTheButtonDestroyedWhileTheMenuIsOpen)
{
    // Each case runs its change inside the menu's loop: from the items-show
    // listener, or from a timer once the menu shows.
    const struct Case {
        const char* name;
        bool from_listener;
        // Takes precedence over remove_all in the change below.
        bool destroy;
        bool remove_all;  // else the selected item alone
    } cases[] = {
        {"listener destroys the button", true, true, false},
        {"timer destroys the button", false, true, false},
        {"timer removes everything", false, false, true},
        {"timer removes an item", false, false, false},
    };
    for (const Case& c : cases) {
        ListProbe* b = make(true, {"One", "Two", "Three"});
        b->set_selected_item_by_index(1);
        // The raw pointer cannot be tested once the button is deleted; the handle reads null from
        // then on.
        GuiWidgetHandle handle(*b);
        Listener listener;
        listener.listen(*b);
        auto change = [&] {
            if (c.destroy) b->destroy();
            else if (c.remove_all) b->remove_all();
            else b->remove_item(1);
        };
        if (c.from_listener) listener.on_items_show = change;
        // When the listener makes the change, the script is started without steps, as nothing is
        // to be chosen.
        MenuScript script(app(), *b->get_menu());
        if (!c.from_listener) {
            script.then(shown(*b)).then([&] {
                change();
                return true;
            });
        }
        script.start();
        click(*b);
        EXPECT_FALSE(script.failed()) << c.name << " step " << script.failed_step();
        // The menu closed; no choice reached anything.
        EXPECT_EQ(listener.raised, Names{E::s_list_button_items_show}) << c.name;
        if (c.destroy) {
            // Calling destroy does not delete at once, so the pending deletions have to run before
            // the handle is checked.
            EXPECT_TRUE(pump_deletions());
            EXPECT_EQ(handle.get(), nullptr) << c.name;
            // The button is gone, so nothing below may touch it, including the destroy at the end
            // of the loop.
            continue;
        }
        EXPECT_FALSE(b->get_menu()->is_shown()) << c.name;
        EXPECT_FALSE(b->is_pressed()) << c.name;
        EXPECT_EQ(b->get_item_count(), c.remove_all ? 0u : 2u) << c.name;
        // Removing the selected entry 1 steps the selection back to 0; an emptied list has none.
        EXPECT_EQ(b->get_selected_item_index(), c.remove_all ? -1 : 0) << c.name;
        // It opens again on what is left.
        if (!c.remove_all) {
            MenuScript again(app(), *b->get_menu());
            // One and Three are left, so entry 1 is now Three.
            again.then(shown(*b)).then(choose(*b, 1));
            again.start();
            click(*b);
            EXPECT_FALSE(again.failed()) << c.name;
            EXPECT_STREQ(b->get_selected_item_name().get_data(), "Three") << c.name;
        }
        b->destroy();
    }
}
