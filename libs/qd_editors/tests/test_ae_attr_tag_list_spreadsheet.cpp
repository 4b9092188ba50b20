// The tag list's value list: the right-click menu and which rows its
// Delete takes, in-place renaming by "[i]" paths, the eyes switching every
// matching value, and rows that no longer name a value sending nothing.
#include "ae_tag_list_test_support.h"

#include <FL/Enumerations.H>

#include "qd_gui/browsers/gui_input_dialog.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/tests/gui_menu_test_support.h"

namespace {

// Gives the path of the whole tag list. A single value is addressed by adding its index in
// brackets, as the renaming test does with "[0]" and "[1]".
std::string path_of(OfObject* o) { return o->get_attribute("tags")->get_full_name().get_data(); }

// While a popup of the sheet runs: records its entries, then chooses the
// named one (or closes it for an empty name).
class MenuWatch {
public:
    MenuWatch(GuiApp& app, TagListFieldSpreadsheet& sheet, std::string choice)
        : m_app(&app), m_sheet(&sheet), m_choice(std::move(choice))
    {
        // The timer has to be running before the click. The popup runs inside the release event,
        // so control returns to the test only after a tick has chosen an entry or closed the menu.
        m_app->add_timer(1, &MenuWatch::tick, this, true);
    }
    // The timer holds a bare pointer to this object, so a tick still pending after the scope ends
    // would run on a dead watch. The same pointer is why copying is ruled out.
    ~MenuWatch() { m_app->remove_timer(&MenuWatch::tick, this); }
    MenuWatch(const MenuWatch&) = delete;
    MenuWatch& operator=(const MenuWatch&) = delete;
    bool seen = false;
    std::vector<std::string> entries;

private:
    static void tick(void* p)
    {
        MenuWatch& w = *static_cast<MenuWatch*>(p);
        for (GuiWidget* child : w.m_sheet->get_children()) {
            GuiMenu* menu = dynamic_cast<GuiMenu*>(child);
            // The sheet may have menus among its children that are not open, and these must be
            // neither recorded nor closed.
            if (!menu || !menu->is_popup_running()) continue;
            w.seen = true;
            GuiMenuItem* chosen = nullptr;
            for (GuiMenuItem* item : menu->get_items()) {
                w.entries.push_back(item->get_name().get_data());
                if (item->get_name() == w.m_choice.c_str()) chosen = item;
            }
            if (chosen) GuiMenuTestAccess::choose(*menu, *chosen);
            // The menu is closed even when the wanted entry was not found. Otherwise the popup
            // would go on running and the test would hang instead of failing.
            if (menu->is_shown()) menu->hide();
            // Returning without a new timer ends the watch, so one watch handles one popup at
            // most.
            return;
        }
        // The tick arms itself again until the 300th, then stops. A test that expects no menu
        // therefore leaves no endless timer behind.
        if (++w.m_ticks < 300) w.m_app->add_timer(1, &MenuWatch::tick, p, true);
    }
    GuiApp* m_app;
    TagListFieldSpreadsheet* m_sheet;
    std::string m_choice;
    int m_ticks = 0;
};

class AETagListSpreadsheetTest : public AETagListTest {
protected:
    TagListFieldSpreadsheet& sheet() { return editor().get_spreadsheet(); }
    // The pointer over a cell of the sheet.
    void point_at(const int& column, const int& r)
    {
        TagListFieldSpreadsheet& s = sheet();
        // Aims at the middle of the cell, away from its borders. The position is kept relative to
        // the window, and at_pointer() adds the window's origin for the root coordinates.
        m_x = s.get_cell_pos_x(column) + s.get_cell_width(column) / 2;
        m_y = s.get_cell_pos_y(r) + s.get_row_height() / 2;
        // A fatal failure in a helper leaves only the helper, so the calling test goes on after
        // it, with the pointer not moved.
        ASSERT_TRUE(gui_test_warp_pointer(window->get_x() + m_x, window->get_y() + m_y));
    }
    // The pointed position as the events given to the sheet carry it: the
    // warp's own motion event may still be queued on a loaded machine.
    void at_pointer()
    {
        Fl::e_x = m_x, Fl::e_y = m_y;
        Fl::e_x_root = window->get_x() + m_x, Fl::e_y_root = window->get_y() + m_y;
    }
    // A button's press or release as the sheet receives it.
    int mouse(const char* event, const int& button)
    {
        at_pointer();
        Fl::e_keysym = FL_Button + button;
        // The event is compared as text and not by address. A press carries its button's state bit
        // and a release carries none. Any button other than 3 gets the left button's bit.
        Fl::e_state = std::string(event) == GuiEvents::s_mouse_down ? (button == 3 ? FL_BUTTON3 : FL_BUTTON1) : 0;
        // FLTK counts repeated clicks here, and 0 makes this a single click however quickly the
        // tests click one after another.
        Fl::e_clicks = 0;
        const int used = sheet().process_event(event);
        // These are FLTK's global event values, so a state bit left set would look like a held
        // button to whatever is handled next.
        Fl::e_state = 0;
        return used;
    }
    void click(const int& column, const int& r, const int& button)
    {
        point_at(column, r);
        mouse(GuiEvents::s_mouse_down, button);
        mouse(GuiEvents::s_mouse_up, button);
    }
    void layout(const std::vector<OfItem*>& items)
    {
        show(items);
        // The size is given after show() because cell positions are only of use once the sheet has
        // real room. The two checks below stop the helper if it came out too small to click in.
        panel->set_size(0, 0, 600, 500);
        ASSERT_GT(sheet().get_width(), 40);
        ASSERT_GT(sheet().get_height(), 0);
    }
    int m_x = 0, m_y = 0;
};

}  // namespace

TEST_F(AETagListSpreadsheetTest, RightClickDeleteTakesTheClickedRowOrTheSelection)
{
    struct Case {
        const char* what;
        int clicked;
        std::vector<double> removed;
    } cases[] = {
        {"an unselected row: only its value", 2, {2}},
        {"a selected row: every selected value", 0, {0, 1}},
    };
    int made = 0;
    for (const Case& c : cases) {
        OfObject* a = tagged(("a" + std::to_string(made++)).c_str(), {"red", "blue", "green", "teal"});
        layout({a});
        commands().clear_calls();
        TagListFieldSpreadsheet& s = sheet();
        // Rows 0 and 1 are selected in both cases. A click on row 2 lies outside them and removes
        // index 2 alone, while a click on row 0 lies inside and removes 0 and 1.
        s.set_selection_row(0, true);
        s.set_selection_row(1, true);
        MenuWatch watch(app(), s, "Delete");
        click(1, c.clicked, 3);
        ASSERT_TRUE(watch.seen) << c.what;
        EXPECT_EQ(watch.entries, (std::vector<std::string>{"Edit", "Delete", "Clear"})) << c.what;
        const auto sent = calls("RemoveValue");
        ASSERT_EQ(sent.size(), 1u) << c.what;
        EXPECT_EQ(texts(sent[0].paths), (std::vector<std::string>{path_of(a)})) << c.what;
        EXPECT_EQ(numbers_of(sent[0]), c.removed) << c.what;
        // The rows went with the values, without a rebuild.
        EXPECT_EQ(rows_of(s), tags_of(a)) << c.what;
    }
}

TEST_F(AETagListSpreadsheetTest, ARightReleaseWithoutItsPressOrAfterADragOpensNoMenu)
{
    OfObject* a = tagged("a", {"red", "blue"});
    layout({a});
    TagListFieldSpreadsheet& s = sheet();
    {
        MenuWatch watch(app(), s, "");
        point_at(1, 0);
        // No press came before this release, so the sheet must remember the press itself and not
        // judge by the button that went up.
        mouse(GuiEvents::s_mouse_up, 3);
        EXPECT_FALSE(watch.seen);
    }
    {
        MenuWatch watch(app(), s, "");
        point_at(1, 0);
        mouse(GuiEvents::s_mouse_down, 3);
        point_at(1, 1);
        at_pointer();
        // The held button is set by hand, since mouse() put the state back to 0 after the press.
        // The drag would otherwise look like a plain move.
        Fl::e_state = FL_BUTTON3;
        s.process_event(GuiEvents::s_mouse_drag);
        Fl::e_state = 0;
        mouse(GuiEvents::s_mouse_up, 3);
        EXPECT_FALSE(watch.seen);
    }
    {
        // A left click opens nothing either; a right one does. The left
        // click's watch goes first: still ticking, it would take the right
        // click's popup for its own and close it (it did on a loaded machine,
        // where the pointer warp left its ticks unspent).
        {
            MenuWatch left(app(), s, "");
            click(1, 0, 1);
            EXPECT_FALSE(left.seen);
        }
        MenuWatch right(app(), s, "");
        click(1, 0, 3);
        EXPECT_TRUE(right.seen);
    }
    // Holds over all the blocks above, including the last one, where a menu did open but was
    // closed without a choice.
    EXPECT_TRUE(commands().get_calls().empty());
}

TEST_F(AETagListSpreadsheetTest, RenamingSendsOneSetValueOnEachItemsFirstOccurrence)
{
    OfObject* a = tagged("a", {"red", "blue", "red"});
    OfObject* b = tagged("b", {"teal", "red"});
    layout({a, b});
    // The reference (last) item lists teal, red: rename its row 1.
    click(1, 1, 1);
    TagListFieldSpreadsheet& s = sheet();
    // The action works on the cell of the click above and opens the line edit in it, which is why
    // the click has to come first.
    s.get_rename_action()->call(s);
    GuiLineEdit* edit = s.get_cell_line_edit();
    ASSERT_NE(edit, nullptr);
    EXPECT_STREQ(edit->get_text().get_data(), "red");
    edit->set_text("rose", false);
    // Closing the edit with true takes the new text over, and this is the step that sends the
    // command.
    s.hide_edit_field(*s.get_edited_cell(), true);
    const auto sent = calls("SetValue");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(commands().get_calls().size(), 1u);
    // Item a holds red at 0 and 2, but only "[0]" is named, so its second red survives. In b the
    // first red is at 1, so the row number is not reused as the index for other items.
    EXPECT_EQ(texts(sent[0].paths), (std::vector<std::string>{path_of(a) + "[0]", path_of(b) + "[1]"}));
    EXPECT_EQ(texts(sent[0].texts), (std::vector<std::string>{"rose"}));
    EXPECT_EQ(tags_of(a), (std::vector<std::string>{"rose", "blue", "red"}));
    EXPECT_EQ(tags_of(b), (std::vector<std::string>{"teal", "rose"}));
    EXPECT_EQ(rows_of(s), (std::vector<std::string>{"teal", "rose"}));
}

TEST_F(AETagListSpreadsheetTest, AnEyeSwitchesEveryMatchingValueOfEveryItem)
{
    OfObject* a = tagged("a", {"red", "blue"});
    OfObject* b = tagged("b", {"blue", "green", "red", "red"});
    layout({a, b});
    TagListFieldSpreadsheet& s = sheet();
    // b is the reference: its row 2 is red.
    auto* eye = dynamic_cast<GuiSpreadsheetCellCheckbox*>(s.get_cell(0, 2));
    ASSERT_NE(eye, nullptr);
    ASSERT_TRUE(eye->is_checked());
    // on_click() is called directly, without a mouse event, so the clicked cell has to be set by
    // hand to tell the sheet which row is meant.
    s.set_clicked_cell_position(0, 2);
    eye->on_click(true);
    const auto sent = calls("SetValueDisabled");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(commands().get_calls().size(), 1u);
    // There is one path for each value here, so b appears twice for its two reds. Deletion
    // differs: it names an item once, whatever the number of its indices.
    EXPECT_EQ(texts(sent[0].paths), (std::vector<std::string>{path_of(a), path_of(b), path_of(b)}));
    // The indices, then the flag.
    EXPECT_EQ(numbers_of(sent[0]), (std::vector<double>{0, 2, 3, 1}));
    EXPECT_TRUE(a->get_attribute("tags")->is_value_disabled(0));
    EXPECT_TRUE(b->get_attribute("tags")->is_value_disabled(3));
    EXPECT_FALSE(b->get_attribute("tags")->is_value_disabled(0));
}

TEST_F(AETagListSpreadsheetTest, ARowPastTheReferencesValuesSendsNothing)
{
    enum Access { RENAME, EYE, DELETE };
    struct Case {
        const char* what;
        Access access;
    } cases[] = {{"a renamed text", RENAME}, {"an eye", EYE}, {"a deletion", DELETE}};
    int made = 0;
    for (const Case& c : cases) {
        const std::string n = std::to_string(made++);
        OfObject* a = tagged(("a" + n).c_str(), {"red"});
        OfObject* b = tagged(("b" + n).c_str(), {"red", "blue"});
        layout({a, b});
        TagListFieldSpreadsheet& s = sheet();
        // A change that the row issued: the list keeps its two rows while
        // the reference now holds one value.
        row().set_is_change_issuer(true);
        b->get_attribute("tags")->remove_all(nullptr);
        b->get_attribute("tags")->add_string("gold");
        row().set_is_change_issuer(false);
        ASSERT_EQ(rows_of(s), (std::vector<std::string>{"red", "blue"})) << c.what;
        // Cleared only now, so that neither the layout nor the direct changes to b can be mistaken
        // for something the edit sent.
        commands().clear_calls();
        switch (c.access) {
        case RENAME:
            s.set_clicked_cell_position(1, 1);
            s.set_cell_content(*static_cast<GuiSpreadsheetCellBasic*>(s.get_cell(1, 1)), "rose");
            break;
        case EYE:
            s.set_clicked_cell_position(0, 1);
            static_cast<GuiSpreadsheetCellCheckbox*>(s.get_cell(0, 1))->on_click(true);
            break;
        case DELETE:
            s.set_preselection(1, 1);
            // The delete action takes the preselected row, so no click or popup is needed to reach
            // it.
            s.get_delete_action()->call(s);
            break;
        }
        EXPECT_TRUE(commands().get_calls().empty()) << c.what;
        // The remaining value must be untouched as well: row 1 is not to be moved to the nearest
        // value that exists.
        EXPECT_EQ(tags_of(b), (std::vector<std::string>{"gold"})) << c.what;
    }
}

TEST_F(AETagListSpreadsheetTest, AnEditAfterAnotherItemChangedTheTextSendsNothing)
{
    OfObject* a = tagged("a", {"red"});
    OfObject* b = tagged("b", {"red"});
    // The reference item is locked: only a is edited.
    b->get_attribute("tags")->set_locked(true);
    layout({a, b});
    ASSERT_EQ(row().get_modifiable_attrs().get_count(), 1u);
    // The list shows the reference item's values, so this change to a does not alter the rows: the
    // sheet still says red while the only editable item holds gold.
    a->get_attribute("tags")->set_string("gold", 0);
    TagListFieldSpreadsheet& s = sheet();
    ASSERT_EQ(rows_of(s), (std::vector<std::string>{"red"}));
    commands().clear_calls();
    s.set_clicked_cell_position(1, 0);
    s.set_cell_content(*static_cast<GuiSpreadsheetCellBasic*>(s.get_cell(1, 0)), "rose");
    // The rename looks for "red" in the editable items and finds none. Going by the row index 0
    // instead would overwrite the gold.
    EXPECT_TRUE(commands().get_calls().empty());
    EXPECT_EQ(tags_of(a), (std::vector<std::string>{"gold"}));
}

TEST_F(AETagListSpreadsheetTest, ClearEmptiesEveryItemInOneCommand)
{
    OfObject* a = tagged("a", {"red"});
    OfObject* b = tagged("b", {"red", "blue"});
    layout({a, b});
    TagListFieldSpreadsheet& s = sheet();
    s.get_clear_action()->call(s);
    const auto sent = calls("RemoveAllValues");
    ASSERT_EQ(sent.size(), 1u);
    // Both items are named although their lists differ, since clearing does not depend on which
    // texts an item holds.
    EXPECT_EQ(texts(sent[0].paths), (std::vector<std::string>{path_of(a), path_of(b)}));
    EXPECT_EQ(sent[0].data, &row());
    EXPECT_EQ(s.get_row_count(), 0u);
    EXPECT_TRUE(tags_of(a).empty());
    // With no rows left the editor shrinks back to the entry field, so the height is worked out
    // again after the command.
    EXPECT_EQ(editor().get_height(), editor().get_tag_field().get_height());
}

TEST_F(AETagListSpreadsheetTest, MakePresetAsksForANameAndKeepsNothing)
{
    set_presets_path(write_presets("colors { preset { name \"warm\" values \"red\" } }"));
    OfObject* a = tagged("a", {"red", "blue"});
    layout({a});
    TagListFieldSpreadsheet& s = sheet();
    // Answers the dialog once it is up, recording what it asked.
    struct Answer {
        GuiApp* app;
        std::string title, prompt;
        int ticks = 0;
        static void tick(void* self)
        {
            Answer& x = *static_cast<Answer*>(self);
            for (GuiWindow* window : x.app->get_top_windows()) {
                auto* dialog = dynamic_cast<GuiInputDialog*>(window);
                // Windows of other kinds are passed over, and so is a dialog that is not up yet or
                // is already on its way out. The next tick then looks again.
                if (!dialog || !dialog->is_shown() || dialog->is_destroyed()) continue;
                x.title = dialog->get_title().get_data();
                x.prompt = dialog->get_prompt().get_data();
                dialog->accept("cool");
                return;
            }
            // Gives up after 3000 ticks, so the timer does not run on without end when no dialog
            // appears.
            if (++x.ticks < 3000) x.app->add_timer(1, &Answer::tick, self, true);
        }
    } answer{&app(), "", ""};
    // Started before the action is called, because call() comes back only after the dialog has
    // been answered, and the tick is what answers it.
    app().add_timer(1, &Answer::tick, &answer, true);
    GuiAction* action = s.get_action("Make Preset...");
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(action->get_shortcut().is_empty());
    action->call(s);
    // The timer points at the local answer, so it must be gone before this test returns.
    app().remove_timer(&Answer::tick, &answer);
    EXPECT_EQ(answer.title, "Make Preset");
    EXPECT_EQ(answer.prompt, "Name");
    EXPECT_TRUE(commands().get_calls().empty());
    const auto& table = AEAttrTagListFieldTestAccess::presets(editor());
    ASSERT_NE(table.get("colors"), nullptr);
    // Still the one preset from the file: accepting the name "cool" added none beside "warm".
    EXPECT_EQ(table.get("colors")->get_count(), 1u);
    EXPECT_EQ(table.get("cool"), nullptr);
    EXPECT_EQ(tags_of(a), (std::vector<std::string>{"red", "blue"}));
}
