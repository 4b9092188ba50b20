// The tag field: separators among its values, the completion candidates,
// the selector's menu with its preselection and what closing it does, the
// key and read-only rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_controls_test_support.h"
#include "qd_gui/fields/gui_tag_field.h"
#include "qd_gui/menu/gui_menu.h"

// Opens a tag field's selector and checks what its menu lists, what it preselects and what closing
// it changes. The access class reaches the popup list and the line edit inside the field. open()
// arms a timer and then presses the selector; tick() runs while that call is still in progress,
// copies the list button's state into m_seen and hides the menu so that the call can return. The
// order matters, because nothing after the press can run until the menu is gone.
class GuiTagFieldTestAccess {
public:
    static GuiListButton* popup(GuiTagField& f) { return f.m_popup_list; }
    static GuiLineEdit& edit(GuiTagField& f) { return *f.m_edit; }
};

namespace {

// What the selector's list button held while its menu was up; the menu is
// then closed without a choice.
struct MenuSeen {
    bool seen = false;
    std::vector<std::string> items;
    // Indexed over all top-level entries, unlike items and selected, which leave separators out:
    // "Red" is entry 3 here but item 1.
    std::vector<bool> separators;  // per top-level entry
    // Differs from the -1 that stands for no selection, so a menu that was never read can't pass
    // for one with nothing selected.
    int selected = -2;
    std::string selected_name;
};

class GuiTagFieldTest : public GuiControlsTest {
protected:
    GuiTagField* make()
    {
        GuiTagField* f = new GuiTagField(*window, 80, 40, 200, "Tag");
        // Three of the six values are separators, which leaves "A", "Red" and "{" as items 0, 1
        // and 2.
        for (const char* v : {"A", "separator", "{Colours}", "Red", "{}", "{"}) f->add_value(v, true, nullptr);
        return f;
    }
    // Opens the selector (through the mouse when asked) and reads its menu from a timer.
    MenuSeen open(GuiTagField& f, const bool& by_mouse)
    {
        m_field = &f;
        m_seen = MenuSeen();
        m_ticks = 0;
        app().add_timer(1, &GuiTagFieldTest::tick, this, true);
        if (by_mouse) {
            point(f.get_x() + 8, f.get_y() + 8);
            send(f, GuiEvents::s_mouse_move);
            send(f, GuiEvents::s_mouse_down, FL_BUTTON1);
            send(f, GuiEvents::s_mouse_up);
        } else {
            f.on_selector_pressed();
        }
        // When no menu came up, as with a read-only field, the timer may still be pending and
        // would later run on a field this call no longer watches.
        app().remove_timer(&GuiTagFieldTest::tick, this);
        return m_seen;
    }

private:
    static void tick(void* p)
    {
        GuiTagFieldTest& t = *static_cast<GuiTagFieldTest*>(p);
        GuiListButton* list = GuiTagFieldTestAccess::popup(*t.m_field);
        // The timer can fire before the list button exists, before it has a menu or before that
        // menu is shown; each case just waits for another tick.
        if (list && list->get_menu() && list->get_menu()->is_shown()) {
            MenuSeen& s = t.m_seen;
            s.seen = true;
            for (unsigned i = 0; i < list->get_item_count(); ++i) s.items.push_back(list->get_item_name(i).get_data());
            // The 6 matches the number of values make() adds, separators included.
            for (unsigned i = 0; i < 6; ++i) s.separators.push_back(list->is_item_separator(i));
            s.selected = list->get_selected_item_index();
            s.selected_name = list->get_selected_item_name().get_data();
            list->get_menu()->hide();
            return;
        }
        // Bounds the wait: the 3000th call arms no further timer. open() resets the count.
        if (++t.m_ticks < 3000) t.app().add_timer(1, &GuiTagFieldTest::tick, p, true);
    }
    GuiTagField* m_field = nullptr;
    MenuSeen m_seen;
    int m_ticks = 0;
};

}  // namespace

TEST_F(GuiTagFieldTest, SeparatorsGoToTheMenuAndOnlyItemsToTheCandidates)
{
    GuiTagField* f = make();
    show();
    std::vector<std::string> candidates;
    const CoreBasicArray<CoreString> values = GuiTagFieldTestAccess::edit(*f).get_candidate_values();
    for (unsigned i = 0; i < values.get_count(); ++i) candidates.push_back(values[i].get_data());
    EXPECT_EQ(candidates, (std::vector<std::string>{"A", "Red", "{"}));
    EXPECT_EQ(f->get_values().get_count(), 6u);

    const MenuSeen seen = open(*f, false);
    ASSERT_TRUE(seen.seen);
    // "{}" is a separator with an empty title, a lone "{" an item.
    EXPECT_EQ(seen.items, (std::vector<std::string>{"A", "Red", "{"}));
    EXPECT_EQ(seen.separators, (std::vector<bool>{false, true, true, false, true, false}));
    // The field has no text yet, so no item matches.
    EXPECT_EQ(seen.selected, -1);
}

TEST_F(GuiTagFieldTest, TheMatchingValueIsPreselectedAndWrittenAgainOnClosing)
{
    struct Case {
        const char* text;
        int selected;  // counted among items, separators left out
        const char* name;
        int changed;
    } cases[] = {
        {"Red", 1, "Red", 1},  // two separators in front of it
        {"A", 0, "A", 1},
        {"{", 2, "{", 1},
        {"Blue", -1, "", 0},
    };
    for (const Case& c : cases) {
        GuiTagField* f = make();
        show();
        EventLog log;
        log.listen(*f, {GuiEvents::s_tag_field_value_changed, GuiEvents::s_tag_field_selector_pressed});
        // Set after the log starts listening: the 0 changes expected for "Blue" show that set_text
        // raises no event itself, so the single change of the other cases comes from the selector.
        f->set_text(c.text);
        const MenuSeen seen = open(*f, false);
        ASSERT_TRUE(seen.seen) << c.text;
        EXPECT_EQ(seen.selected, c.selected) << c.text;
        EXPECT_EQ(seen.selected_name, c.name) << c.text;
        EXPECT_EQ(log.count(GuiEvents::s_tag_field_value_changed), c.changed) << c.text;
        EXPECT_EQ(log.count(GuiEvents::s_tag_field_selector_pressed), 1) << c.text;
        EXPECT_STREQ(f->get_text().get_data(), c.text);
        EXPECT_EQ(GuiTagFieldTestAccess::popup(*f), nullptr);
        f->destroy();
    }
}

TEST_F(GuiTagFieldTest, AValueChosenInTheSelectorsMenuGivesItsData)
{
    // Data 1 for "Preset", 2 for "Red": the menu's choice replaces what an
    // earlier choice left.
    GuiTagField* f = new GuiTagField(*window, 80, 40, 200, "Tag");
    f->add_value("{Presets}", true, nullptr);
    f->add_value("Preset", true, reinterpret_cast<void*>(1));
    f->add_value("Red", true, reinterpret_cast<void*>(2));
    show();
    // Data 1 goes with "Preset" while the text says "Red", so reading 2 later proves the data was
    // replaced and not just kept.
    f->set_item_data(reinterpret_cast<void*>(1));
    f->set_text("Red");
    // Reads the data from inside the event, which checks that the field stores it before it
    // announces the change.
    struct Seen {
        static void on_changed(GuiTagField& field, const CoreString&, void* out)
        {
            *static_cast<void**>(out) = field.get_item_data();
        }
    };
    void* seen_at_change = nullptr;
    EventObject::connect(*f, GuiEvents::s_tag_field_value_changed, &Seen::on_changed, &seen_at_change);
    ASSERT_TRUE(open(*f, false).seen);
    EXPECT_EQ(seen_at_change, reinterpret_cast<void*>(2));
    EXPECT_EQ(f->get_item_data(), reinterpret_cast<void*>(2));
}

TEST_F(GuiTagFieldTest, KeysRaiseTheSelectorEventAndReadOnlyIgnoresTheSelector)
{
    GuiTagField* f = make();
    show();
    EventLog log;
    log.listen(*f, {GuiEvents::s_tag_field_selector_pressed});
    for (int i = 0; i < 3; ++i) GuiTagFieldTestAccess::edit(*f).raise_event(GuiEvents::s_key_down);
    EXPECT_EQ(log.count(GuiEvents::s_tag_field_selector_pressed), 3);

    struct Case {
        bool read_only;
        bool opened;
    } cases[] = {{false, true}, {true, false}};
    // The editable case comes first and shows that the click does hit the selector; without it, a
    // missed click would look like a read-only refusal.
    for (const Case& c : cases) {
        log.clear();
        f->set_read_only(c.read_only, false);
        const MenuSeen seen = open(*f, true);
        EXPECT_EQ(seen.seen, c.opened) << c.read_only;
        EXPECT_EQ(log.count(GuiEvents::s_tag_field_selector_pressed), c.opened ? 1 : 0) << c.read_only;
    }
}
