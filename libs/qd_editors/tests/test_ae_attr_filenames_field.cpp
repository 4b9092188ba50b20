// The file-name list editor and its rows: "Add...", removals by text in
// every edited list, "Remove All", heights, the eye, the sigma and its
// expression edit, row moves, and lists where some items cannot be edited.
#include "ae_object_test_support.h"

#include <FL/Fl.H>

#include <fstream>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_editors/editors/ae_attr_filenames_field.h"
#include "qd_editors/editors/ae_attr_filenames_spreadsheet.h"
#include "qd_gui/browsers/gui_file_browser.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/item_views/gui_spreadsheet_cell_image.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_gui/tests/gui_menu_test_support.h"
#include "qd_gui/toolbars/gui_toolbar.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context_engine.h"

namespace {

using Strings = std::vector<std::string>;

// Fixture for the list editor of "files", whose spreadsheet has the eye in column 0, the sigma in
// column 1 and the name in column 2. Tests build objects with shot(), show them, act through keys,
// menus or cells, and compare the compact call lines of sent() with the stored strings from
// values(). The last object shown is the one whose list is displayed; the others are matched to it
// by text.
class AEAttrFilenamesTest : public AEObjectTest {
protected:
    void SetUp() override
    {
        AEObjectTest::SetUp();
        ASSERT_TRUE(read("class \"Shot\" { list<file> \"files\" list<object> \"parts\" }"));
        commands().clear_calls();
    }
    void TearDown() override
    {
        // A timer still waiting holds a pointer to this fixture and would call into it after its
        // end. It goes before the base teardown, while the application is still there.
        app().remove_timer(&AEAttrFilenamesTest::browse_tick, this);
        AEObjectTest::TearDown();
    }
    OfObject* shot(const char* name, const Strings& files)
    {
        OfObject* o = add(name, "Shot");
        // Disabling has to be allowed on the attribute for the eye to have something to switch.
        o->get_attribute("files")->set_can_disable(true);
        for (const std::string& f : files) o->get_attribute("files")->add_string(f.c_str());
        return o;
    }
    // Fetched anew at each use, because a command or another show() may rebuild the panel and
    // leave an older reference behind.
    AEAttrFilenamesField& field() { return *editor<AEAttrFilenamesField>("files"); }
    AEAttrFilenamesSpreadsheet& sheet() { return field().get_spreadsheet(); }
    static Strings values(const OfObject* o)
    {
        Strings out;
        const OfAttr& a = *o->get_attribute("files");
        // Raw strings, so the comparison is with what is stored and not with an evaluated form.
        for (unsigned int i = 0; i < a.get_value_count(); ++i) out.push_back(a.get_raw_string(i).get_data());
        return out;
    }
    // Each call as "Name paths | numbers", with its batches after "@".
    Strings sent()
    {
        Strings out;
        // The texts of a call are not part of its line: an "AddValue" line tells where names went,
        // and values() tells which ones. A call without paths shows its argument string in their
        // place.
        for (const auto& c : commands().get_calls()) {
            std::string line = c.name.get_data();
            for (unsigned int i = 0; i < c.paths.get_count(); ++i) line += std::string(" ") + c.paths[i].get_data();
            if (c.paths.is_empty()) line += std::string(" ") + c.arguments.get_data();
            if (!c.numbers.is_empty()) line += " |";
            for (unsigned int i = 0; i < c.numbers.get_count(); ++i) line += " " + std::to_string(int(c.numbers[i]));
            for (unsigned int i = 0; i < c.batches.get_count(); ++i) line += std::string(" @") + c.batches[i].get_data();
            out.push_back(line);
        }
        // Reading empties the record, so two successive calls of sent() report separate steps.
        commands().clear_calls();
        return out;
    }
    static std::string files(const OfObject* o) { return std::string(o->get_full_name().get_data()) + ".files"; }
    void delete_key(const int& state = 0)
    {
        Fl::e_keysym = FL_Delete;
        // FLTK keeps the key and modifiers in globals. The state is put back to zero afterwards so
        // that a Shift does not leak into later events.
        Fl::e_state = state;
        sheet().process_event("EVT_ID_KEY_DOWN");
        Fl::e_state = 0;
    }
    void choose(GuiMenu& menu, const char* entry)
    {
        // The show event comes first because the entries are set up for the current rows and
        // selection when the menu opens.
        menu.raise_event("EVT_ID_MENU_SHOW");
        for (GuiMenuItem* item : menu.get_items())
            if (item->get_name() == entry) {
                ASSERT_TRUE(item->is_enabled()) << entry;
                GuiMenuTestAccess::choose(menu, *item);
                return;
            }
        ADD_FAILURE() << "no entry " << entry;
    }
    // False is also the answer for an entry that is not in the menu.
    bool enabled(GuiMenu& menu, const char* entry)
    {
        menu.raise_event("EVT_ID_MENU_SHOW");
        for (GuiMenuItem* item : menu.get_items())
            if (item->get_name() == entry) return item->is_enabled();
        return false;
    }
    // "Add..." answered with the files of the temporary folder (none: cancelled).
    void add_files(const Strings& names)
    {
        app().set_file_browser_mode(1);
        m_browse = names;
        m_waited = 0;
        // The timer is armed before the button is pressed, since the press does not return while
        // the browser is open.
        app().add_timer(1, &AEAttrFilenamesTest::browse_tick, this, true);
        (m_list ? *m_list : field()).get_add_button().raise_event("EVT_ID_PUSH_BUTTON_CLICK");
    }
    // Polls for the browser from a timer, because the test itself is held up inside the button
    // press. It arms itself again until the browser is up, then answers once and stops.
    static void browse_tick(void* p)
    {
        auto& self = *static_cast<AEAttrFilenamesTest*>(p);
        GuiFileBrowser& browser = self.app().get_file_browser();
        if (browser.is_running() && browser.is_shown()) {
            // No names stand for a cancelled dialog, which is hidden without a selection.
            if (self.m_browse.empty()) {
                browser.hide();
                return;
            }
            std::string quoted;
            for (const std::string& n : self.m_browse) {
                // The files are really written, so that the chosen names exist on disk.
                std::ofstream(self.temp.get_file(n)) << "x";
                // Several names are joined as quoted strings with a space between, in the form
                // "dir/one.png" "dir/two.png", so a path with blanks stays in one piece.
                quoted += (quoted.empty() ? "\"" : " \"") + self.temp.get_file(n) + "\"";
            }
            browser.set_filename(quoted.c_str());
            // The selection call takes the first file alone; the complete set is in the file name
            // text given just before.
            browser.get_file_browser_widget().valid_selection(CoreString(self.temp.get_file(self.m_browse[0]).c_str()));
            return;
        }
        // The number of tries is bounded, so a browser that does not open cannot keep the timer
        // running for ever.
        if (++self.m_waited < 3000) self.app().add_timer(1, &AEAttrFilenamesTest::browse_tick, p, true);
    }
    AEAttrFilenamesSpreadsheetRow& row_at(const int& r) { return *dynamic_cast<AEAttrFilenamesSpreadsheetRow*>(sheet().get_row(r)); }
    // A click on a row's eye or sigma as the spreadsheet reports it.
    void click_cell(const int& c, const int& r)
    {
        GuiSpreadsheetCell* cell = sheet().get_cell(c, r);
        ASSERT_TRUE(cell);
        // Both halves are needed: the cell changes its own state first, then the sheet's click
        // event makes the editor act on that cell.
        cell->on_click(true);
        sheet().raise_event(EventObject::EventInfo(GuiEvents::s_spreadsheet_click, cell));
    }
    CoreTempFolder temp;
    // The editor "Add..." is pressed on (null: the one of "files").
    AEAttrFilenamesField* m_list = nullptr;

private:
    Strings m_browse;
    int m_waited = 0;
};

TEST_F(AEAttrFilenamesTest, AddReplacesALoneEmptyValueInOneBatchAndAppendsOtherwise)
{
    OfObject* a = shot("a", {""});
    show({a});
    EXPECT_EQ(sheet().get_row_count(), 1u);
    add_files({"one.png", "two.png"});
    const std::string dir = temp.get_path();
    EXPECT_EQ(values(a), (Strings{dir + "one.png", dir + "two.png"}));
    // The lone empty value is a placeholder, so it is removed at index 0 before the two names are
    // added by a single call. The shared batch makes one step of the pair.
    EXPECT_EQ(sent(), (Strings{"RemoveValue " + files(a) + " | 0 @Add Values", "AddValue " + files(a) + " @Add Values"}));
    EXPECT_EQ(sheet().get_row_count(), 2u);

    add_files({"three.png"});
    EXPECT_EQ(values(a), (Strings{dir + "one.png", dir + "two.png", dir + "three.png"}));
    // The list now holds real names, so nothing is removed, and the single call needs no batch.
    EXPECT_EQ(sent(), (Strings{"AddValue " + files(a)}));
    add_files({});
    EXPECT_TRUE(sent().empty());
}

TEST_F(AEAttrFilenamesTest, RemovalsFindEachListsOwnValuesByText)
{
    struct Case {
        int state;
        Strings shown, other;
    };
    // Row 0 of the shown list {a, b, a} is "a". Plain Delete takes that value and the first "a" of
    // the other list {a, a, c}, leaving {b, a} and {a, c}. With Shift every "a" goes, leaving {b}
    // and {c}.
    for (const Case& c : {Case{0, {"b", "a"}, {"a", "c"}}, Case{FL_SHIFT, {"b"}, {"c"}}}) {
        // The names differ between the rounds because the objects of the first one are still in
        // the scene.
        OfObject* other = shot(c.state ? "o2" : "o1", {"a", "a", "c"});
        OfObject* shown = shot(c.state ? "s2" : "s1", {"a", "b", "a"});
        show({other, shown});
        sheet().set_selection_row(0, true);
        delete_key(c.state);
        EXPECT_EQ(values(shown), c.shown) << c.state;
        EXPECT_EQ(values(other), c.other) << c.state;
    }
    // Delete on a row that is not selected takes the row under the mouse alone.
    OfObject* s = shot("s3", {"p", "q", "r"});
    show({s});
    sheet().set_selection_row(0, true);
    // Row 0 is selected but the mouse is over row 2, so "r" is removed and the selected "p" stays.
    sheet().set_preselection(2, 2);
    delete_key();
    EXPECT_EQ(values(s), (Strings{"p", "q"}));
    // No selection: the row under the mouse.
    show({s});
    sheet().unselect_all(false);
    // With nothing selected, row 1 under the mouse loses its "q".
    sheet().set_preselection(2, 1);
    delete_key();
    EXPECT_EQ(values(s), (Strings{"p"}));
    // Read-only: the key is swallowed.
    show({s});
    sheet().set_read_only(true);
    sheet().set_preselection(2, 0);
    delete_key();
    EXPECT_EQ(values(s), (Strings{"p"}));
}

TEST_F(AEAttrFilenamesTest, AnAttributeThatCannotBeEditedTakesNoListOfAnother)
{
    OfObject* first = shot("first", {"x", "a"});
    OfObject* locked = shot("locked", {"a", "y", "a"});
    OfObject* shown = shot("shown", {"z", "a"});
    // The locked list lies between the two editable ones, so indexes paired with the wrong list
    // would show at once: its own "a" is at 0, the others' at 1.
    locked->get_attribute("files")->set_locked(true);
    show({first, locked, shown});
    ASSERT_EQ(row("files").get_modifiable_attrs().get_count(), 2u);
    commands().clear_calls();
    // The displayed list's row 1 ("a"): index 1 of both editable lists.
    sheet().set_selection_row(1, true);
    EXPECT_EQ(field().on_delete(), 1);
    // One index per path, in the same order. The locked list appears in neither part.
    EXPECT_EQ(sent(), (Strings{"RemoveValue " + files(first) + " " + files(shown) + " | 1 1"}));
    EXPECT_EQ(values(first), (Strings{"x"}));
    EXPECT_EQ(values(locked), (Strings{"a", "y", "a"}));
    EXPECT_EQ(values(shown), (Strings{"z"}));

    // The eye over all the row's lists, each from its own values.
    show({first, locked, shown});
    commands().clear_calls();
    // Gives the first list {x, z} against the shown {z}, so the same text sits at different
    // indexes.
    first->get_attribute("files")->add_string("z");
    show({first, locked, shown});
    commands().clear_calls();
    click_cell(0, 0);
    // The numbers are the index of "z" in each list, 1 and 0, followed by the new disabled state,
    // 1.
    EXPECT_EQ(sent(), (Strings{"SetValueDisabled " + files(first) + " " + files(shown) + " | 1 0 1"}));
}

TEST_F(AEAttrFilenamesTest, RemoveAllHeightsAndALockedParent)
{
    OfObject* empty = shot("empty", {});
    OfObject* full = shot("full", {"a", "b"});
    show({full, empty});
    AEAttrFilenamesField& f = field();
    const int toolbar = f.get_toolbar().get_height(), step = sheet().get_row_total_height();
    // The empty list was shown last, so there are no rows, and the height still leaves room for
    // one.
    EXPECT_EQ(f.get_height(), toolbar + 6 + step);
    // The displayed list has nothing to select, yet "Remove All" stays open because the other list
    // on the row has values.
    EXPECT_FALSE(enabled(f.get_edit_menu(), "Select All"));
    EXPECT_FALSE(enabled(f.get_edit_menu(), "Remove Selection"));
    choose(f.get_edit_menu(), "Remove All");
    EXPECT_EQ(sent(), (Strings{"SetValueCount " + files(full) + " " + files(empty) + " | 0 0"}));
    EXPECT_TRUE(values(full).empty());

    for (int i = 0; i < 100; ++i) empty->get_attribute("files")->add_string(("f" + std::to_string(i)).c_str());
    show({empty});
    // The height stops growing at 41 rows, so a list of 100 has to scroll.
    EXPECT_EQ(field().get_height(), field().get_toolbar().get_height() + 41 * sheet().get_row_height() + 6);

    // A list of embedded objects whose owner is locked.
    full->set_content_locked(true);
    show({full});
    AEAttrField& parts = row("parts");
    // Built by hand on the row, to have this list editor over embedded objects whatever editor the
    // row has itself.
    auto* list = new AEAttrFilenamesField(*parts.get_edit_widget(), 0, 0, parts, 0);
    EXPECT_FALSE(list->get_toolbar().is_enabled());
    // Lifting read-only must not bring the toolbar back, because the lock on the parent object is
    // a separate reason for it to be disabled.
    list->set_read_only(false);
    EXPECT_FALSE(list->get_toolbar().is_enabled());
    CoreLogCapture log;
    // The refusal is reported by the zero result and a log message, and no command is sent.
    EXPECT_EQ(list->on_delete(), 0);
    EXPECT_EQ(log.get_texts(1), (std::vector<CoreString>{"Can't remove embedded object as the parent object is locked\n"}));
    EXPECT_TRUE(sent().empty());
}

TEST_F(AEAttrFilenamesTest, TheSigmaEditsAnExpressionOfTheQuotedName)
{
    OfObject* s = shot("s", {"a.png", "a\"b.png"});
    show({s});
    struct Case {
        int row;
        const char* literal;
    };
    // A name becomes a string literal, with a quote inside it escaped: a"b.png is offered as
    // "a\"b.png". Unescaped, the literal would end after the a.
    for (const Case& c : {Case{0, "\"a.png\""}, Case{1, "\"a\\\"b.png\""}}) {
        // The value has no expression yet, so the click opens the cell for editing one, filled
        // with the name as a literal.
        click_cell(1, c.row);
        AEAttrFilenamesSpreadsheetRow& r = row_at(c.row);
        ASSERT_TRUE(r.is_expression_edit());
        GuiSpreadsheetCell* cell = r.get_cell(2);
        EXPECT_EQ(std::string(cell->get_text().get_data()), c.literal);
        ASSERT_TRUE(sheet().get_cell_line_edit()) << "the line editor is open";
        auto* basic = dynamic_cast<GuiSpreadsheetCellBasic*>(cell);
        // Closing the line editor this way applies its text, which is when the expression command
        // is sent.
        sheet().hide_edit_field(*basic, true);
        const Strings calls = sent();
        ASSERT_EQ(calls.size(), 1u) << c.literal;
        EXPECT_EQ(calls[0], "SetExpression " + files(s));
        const OfAttr& attr = *s->get_attribute("files");
        EXPECT_EQ(std::string(attr.get_expression(unsigned(c.row)).get_data()), c.literal);
        // The literal evaluates to the name itself.
        EXPECT_EQ(std::string(attr.get_string(unsigned(c.row)).get_data()), c.row ? "a\"b.png" : "a.png");
    }

    // An emptied expression text restores the name and clears the sigma.
    OfObject* t = shot("t", {"c.png"});
    show({t});
    click_cell(1, 0);
    // An empty text is taken as giving the expression up, so the row returns to the plain name.
    sheet().get_cell_line_edit()->set_text("", false);
    sheet().hide_edit_field(*dynamic_cast<GuiSpreadsheetCellBasic*>(row_at(0).get_cell(2)), true);
    EXPECT_FALSE(row_at(0).is_expression_edit());
    EXPECT_EQ(std::string(row_at(0).get_cell(2)->get_text().get_data()), "c.png");
    auto* state = dynamic_cast<AEAttrFilenamesSpreadsheetCellExprState*>(row_at(0).get_cell(1));
    EXPECT_FALSE(state->is_activated() || state->is_bound());
    // A search from position 0 backwards finds a prefix only, so this tells that no recorded line
    // starts with that command.
    for (const std::string& call : sent()) EXPECT_NE(call.rfind("SetExpression", 0), 0u) << call;
}

TEST_F(AEAttrFilenamesTest, TheSigmaOfAnExpressionSwitchesItOnEveryMatch)
{
    OfObject* a = shot("a", {"x.png"});
    OfObject* b = shot("b", {"y.png", "x.png"});
    show({a, b});
    commands().clear_calls();
    CoreVector<CoreString> paths, expressions;
    // The path carries the index of "x.png" in this list, 1. In the other list it is 0, and the
    // same vector is reused for it below.
    paths.add(CoreString(files(b).c_str()) + "[1]");
    // The expression evaluates to the name already stored, so the two values still match by text
    // after it is set.
    expressions.add("\"x.png\"");
    ASSERT_TRUE(commands().set_expression(paths, expressions, nullptr));
    paths[0] = CoreString(files(a).c_str()) + "[0]";
    ASSERT_TRUE(commands().set_expression(paths, expressions, nullptr));
    show({a, b});
    commands().clear_calls();
    ASSERT_TRUE(dynamic_cast<AEAttrFilenamesSpreadsheetCellExprState*>(row_at(1).get_cell(1))->is_activated());
    click_cell(1, 1);
    // Both expressions were on, so a click on one sigma switches the pair off: one indexed path
    // and one 0 per match.
    EXPECT_EQ(sent(), (Strings{"ActivateExpression " + files(a) + "[0] " + files(b) + "[1] | 0 0"}));
    EXPECT_FALSE(b->get_attribute("files")->is_expression_activated(1));

}

TEST_F(AEAttrFilenamesTest, TheEyeOfAnUnselectedRowLeavesTheSelection)
{
    OfObject* s = shot("s", {"p", "q", "r"});
    show({s});
    sheet().set_selection_row(0, true);
    sheet().set_selection_row(1, true);
    // Row 2 is outside the selection of rows 0 and 1, so the click acts on it alone. In the call 2
    // is the index and 1 the disabled state.
    click_cell(0, 2);
    EXPECT_EQ(sent(), (Strings{"SetValueDisabled " + files(s) + " | 2 1"}));
    CoreVector<unsigned int> selected;
    sheet().get_selected_rows(selected);
    EXPECT_EQ(selected.get_count(), 2u);
    EXPECT_TRUE(sheet().is_row_selected(0) && sheet().is_row_selected(1));
    auto* eye = dynamic_cast<GuiSpreadsheetCellCheckbox*>(sheet().get_cell(0, 2));
    // The box is the reverse of the stored state: a disabled value has its eye unchecked.
    EXPECT_FALSE(eye->is_checked());
}

TEST_F(AEAttrFilenamesTest, ARowDraggedBelowAnotherPermutesTheShownListOnly)
{
    OfObject* other = shot("other", {"p", "q", "r"});
    OfObject* s = shot("s", {"p", "q", "r"});
    show({other, s});
    commands().clear_calls();
    AEAttrFilenamesSpreadsheet& list = sheet();
    list.set_selection_row(0, true);
    list.set_preselection(2, 0);
    // The callback takes the place of the drag loop and delivers the drop events itself. It has to
    // be in place before the drag starts and is removed right after it.
    gui_dnd_set_loop([&] {
        const int pitch = list.get_row_pitch(0);
        // Three pixels above the lower edge of row 2, in its lower part, so the drop lands behind
        // that row and not before it.
        const int y = list.get_cell_pos_y(2) + pitch - 3, x = list.get_x() + 40;
        const GuiWindow* w = list.get_window();
        EXPECT_TRUE(gui_test_warp_pointer(w->get_x() + x, w->get_y() + y));
        Fl::e_x = x, Fl::e_y = y;
        list.process_event("EVT_ID_DND_ENTER");
        list.process_event("EVT_ID_DND_DRAG");
        list.process_event("EVT_ID_DND_RELEASE");
        return 1;
    });
    list.do_initiate_dnd_event();
    gui_dnd_set_loop(nullptr);
    const Strings calls = sent();
    ASSERT_EQ(calls.size(), 1u);
    // The numbers are old indexes in their new order: 1, 2, 0 turns {p, q, r} into {q, r, p}. The
    // other list has the same texts and is still left out.
    EXPECT_EQ(calls[0], "PermuteValues " + files(s) + " | 1 2 0");
    EXPECT_EQ(values(s), (Strings{"q", "r", "p"}));
    EXPECT_EQ(values(other), (Strings{"p", "q", "r"}));
    // The moved row stays selected at its new place.
    AEAttrFilenamesSpreadsheet& after = sheet();
    CoreVector<unsigned int> selected;
    // The selection is read from the sheet as it is after the move, where "p" has gone from row 0
    // to row 2.
    after.get_selected_rows(selected);
    ASSERT_EQ(selected.get_count(), 1u);
    EXPECT_EQ(selected[0], 2u);
    EXPECT_EQ(std::string(after.get_cell(2, 2)->get_text().get_data()), "p");
}

}  // namespace

namespace {

TEST_F(AEAttrFilenamesTest, WithoutCommandsTheHistoryPausesAndComesBackAsItWas)
{
    OfObject* s = shot("s", {"a", "b"});
    OfCommandManager& manager = app().get_command_manager();
    panel->set_issuing_command(false);
    // Runs with the history on and off beforehand, since a pause that simply switched it on again
    // at the end would pass the first case and fail the second.
    for (const bool enabled : {true, false}) {
        // Gives the second round a value to remove, as the first one leaves the list empty.
        s->get_attribute("files")->add_string("c");
        enabled ? manager.enable_history() : manager.disable_history();
        show({s});
        // Taking the history empties it, so the check after the removal sees new steps alone.
        take_history();
        choose(field().get_edit_menu(), "Remove All");
        // The command itself is still called; what is left out is its step in the history.
        EXPECT_EQ(sent(), (Strings{"SetValueCount " + files(s) + " | 0"})) << enabled;
        EXPECT_TRUE(values(s).empty()) << enabled;
        EXPECT_EQ(manager.is_history_enabled(), enabled);
        EXPECT_TRUE(take_history().empty()) << enabled;
    }
    // The last round left the history off, and the next part needs it on to find its one step.
    manager.enable_history();
    // Issuing commands, the history keeps the step.
    panel->set_issuing_command(true);
    s->get_attribute("files")->add_string("d");
    show({s});
    take_history();
    choose(field().get_edit_menu(), "Remove All");
    EXPECT_EQ(take_history().size(), 1u);
}

TEST_F(AEAttrFilenamesTest, AReferenceContextsFilesGoThroughItsCommandsInTheBatch)
{
    OfContext* ref = factory().get_root().add_context("ref", &OfFileReferenceContextEngine::class_info());
    ASSERT_TRUE(ref);
    ASSERT_TRUE(read("class \"Take\" { attribute_group \"file\" { list<filename_open> \"filename\" } }"));
    OfObject* take = add("take", "Take");
    // The single empty value makes the object's list follow the rule for a lone placeholder, with
    // a removal before the addition.
    take->get_attribute("filename")->add_string(CoreString());
    show({ref, take});
    AEAttrFilenamesField* list = editor<AEAttrFilenamesField>("filename");
    ASSERT_TRUE(list);
    ASSERT_EQ(row("filename").get_modifiable_attrs().get_count(), 2u);
    commands().clear_calls();
    // This row is called "filename", so add_files() has to be told which editor's button to press
    // instead of taking the one of "files".
    m_list = list;
    add_files({"one.project"});
    const Strings calls = sent();
    // Two calls for the object and two for the context: a remove and an add through the value
    // commands, then the same pair through the reference commands.
    ASSERT_EQ(calls.size(), 4u);
    const std::string take_files = std::string(take->get_full_name().get_data()) + ".filename";
    EXPECT_EQ(calls[0], "RemoveValue " + take_files + " | 0 @Add Values");
    EXPECT_EQ(calls[1], "AddValue " + take_files + " @Add Values");
    // Compared by prefix, because the rest of a reference command's line is not the subject here.
    // The batch name is looked for separately on the last one.
    EXPECT_EQ(calls[2].rfind("RemoveReferenceFilename", 0), 0u) << calls[2];
    EXPECT_EQ(calls[3].rfind("AddReferenceFilename", 0), 0u) << calls[3];
    EXPECT_NE(calls[3].find("@Add Values"), std::string::npos) << calls[3];
}

TEST_F(AEAttrFilenamesTest, ARowDraggedInFromAnotherListMovesNothing)
{
    OfObject* s = shot("s", {"p", "q", "r"});
    show({s});
    AEAttrField& r = row("files");
    // A second editor on the same row shows the same names, so the text of the dragged row alone
    // cannot tell the two sheets apart.
    auto* other = new AEAttrFilenamesField(*r.get_edit_widget(), 0, 300, r, 0);
    AEAttrFilenamesSpreadsheet& list = sheet();
    commands().clear_calls();
    gui_dnd_set_loop([&] {
        const int y = list.get_cell_pos_y(2) + list.get_row_pitch(0) - 3, x = list.get_x() + 40;
        const GuiWindow* w = list.get_window();
        EXPECT_TRUE(gui_test_warp_pointer(w->get_x() + x, w->get_y() + y));
        Fl::e_x = x, Fl::e_y = y;
        // The sheet accepts the drag on entry, so it is the handling of the drop that has to tell
        // a foreign row from one of its own.
        EXPECT_EQ(list.process_event("EVT_ID_DND_ENTER"), 1);
        list.process_event("EVT_ID_DND_DRAG");
        list.process_event("EVT_ID_DND_RELEASE");
        return 1;
    });
    // The drag starts from the other sheet's row 0 while the events go to this one. Taken for its
    // own row 0, it would have been moved behind row 2 as in the permuting test.
    other->get_spreadsheet().initiate_dnd_event(other->get_spreadsheet().get_row(0));
    gui_dnd_set_loop(nullptr);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(values(s), (Strings{"p", "q", "r"}));
}

}  // namespace
