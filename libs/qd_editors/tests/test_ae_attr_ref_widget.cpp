// The reference list editor: rows of the non-null references that keep the
// value index they show, picks of objects and contexts, the eye and the
// warning, removals, and the list's life with the objects it shows.
#include "ae_object_test_support.h"

#include <FL/Fl.H>

#include <string>
#include <vector>

#include "qd_editors/editors/ae_attr_object_spreadsheet.h"
#include "qd_editors/editors/ae_attr_ref_widget.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/item_views/gui_spreadsheet_cell_image.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_gui/tests/gui_menu_test_support.h"
#include "qd_gui/toolbars/gui_toolbar.h"

namespace {

using Strings = std::vector<std::string>;

// Fixture around one Set object whose "refs" list starts empty, with g1 and g2 ready to be
// referenced. A test fills the list, shows it, drives the widget by events, then reads back the
// last command through last() and the stored references through refs().
class AEAttrRefWidgetTest : public AEObjectTest {
protected:
    void SetUp() override
    {
        AEObjectTest::SetUp();
        OfClassFactory& classes = factory().get_classes();
        ASSERT_NE(classes.add("ProjectItem", "", 0), nullptr);
        ASSERT_TRUE(read("class \"Geo\" \"ProjectItem\" { }"));
        ASSERT_TRUE(read("class \"Lamp\" \"ProjectItem\" { }"));
        // GeoLamp is not named in the filter below. It passes only through its base class Geo,
        // which the pick test relies on.
        ASSERT_TRUE(read("class \"GeoLamp\" \"Geo\" { }"));
        ASSERT_TRUE(read("class \"Set\" \"ProjectItem\" { list<reference> \"refs\" { filter \"Geo\" \"Lamp\" } }"));
        set = add("set", "Set");
        g1 = add("g1", "Geo");
        g2 = add("g2", "Geo");
        // Lets single values of the list be disabled, which the eye and the warning tests need.
        set->get_attribute("refs")->set_can_disable(true);
        // The tests compare the last command or expect none, so calls recorded during the setup
        // must not remain.
        commands().clear_calls();
    }
    // Looks the editor up anew and dereferences it, so the list must be shown first. Use it again
    // after update() instead of keeping a reference, since a rebuild can replace the editor.
    AEAttrRefWidget& widget() { return *editor<AEAttrRefWidget>("refs"); }
    AEAttrObjectSpreadsheet& sheet() { return widget().get_spreadsheet(); }
    // g1, null, g2.
    void with_null()
    {
        // The count is set first with null references, then values 0 and 2 are filled, so refs()
        // reads "g1 - g2". The sheet skips the null: row 0 shows value 0 and row 1 shows value 2.
        OfAttr& refs = *set->get_attribute("refs");
        refs.set_value_count(3, nullptr);
        refs.set_object(g1, 0);
        refs.set_object(g2, 2);
    }
    // Joins the names of the references by spaces, with "-" for a null one. Without an argument it
    // reads the fixture's own set.
    std::string refs(const OfObject* o = nullptr)
    {
        const OfAttr& a = *(o ? o : set)->get_attribute("refs");
        std::string out;
        for (unsigned int i = 0; i < a.get_value_count(); ++i) {
            const OfObject* v = a.get_object(i);
            out += (i ? " " : "") + std::string(v ? v->get_name().get_data() : "-");
        }
        return out;
    }
    // The last command as "Name paths | numbers".
    std::string last()
    {
        // Gives "" when no command was recorded. The bar appears only when there are numbers, so a
        // removal of value 2 reads "RemoveValue <path> | 2" and a command with a path alone ends
        // at the path.
        const auto& calls = commands().get_calls();
        if (calls.empty()) return "";
        const auto& c = calls.back();
        std::string line = c.name.get_data();
        for (unsigned int i = 0; i < c.paths.get_count(); ++i) line += std::string(" ") + c.paths[i].get_data();
        if (!c.numbers.is_empty()) line += " |";
        // The cast keeps the text free of decimals, so the expected strings can be written with
        // plain integers.
        for (unsigned int i = 0; i < c.numbers.get_count(); ++i) line += " " + std::to_string(int(c.numbers[i]));
        return line;
    }
    // Toggles the cell in column 0 and raises the sheet's click event by hand, as no mouse is
    // involved. The argument is a row, not a value index. A failed assertion here leaves only this
    // helper, and the test goes on.
    void click_eye(const int& r)
    {
        GuiSpreadsheetCell* cell = sheet().get_cell(0, r);
        ASSERT_TRUE(cell);
        cell->on_click(true);
        sheet().raise_event(EventObject::EventInfo(GuiEvents::s_spreadsheet_click, cell));
    }
    void delete_key()
    {
        // FLTK keeps the key of the current event in this static. It has to be set before the
        // event is processed, because the event name alone does not tell which key went down.
        Fl::e_keysym = FL_Delete;
        sheet().process_event("EVT_ID_KEY_DOWN");
    }
    std::string refs_path() { return std::string(set->get_full_name().get_data()) + ".refs"; }
    OfObject* set = nullptr;
    OfObject* g1 = nullptr;
    OfObject* g2 = nullptr;
};

// Row 1 and value 2 differ because of the null between them. An action that used the row number as
// the value index would hit the null reference instead of g2.
TEST_F(AEAttrRefWidgetTest, ARowAfterANullReferenceActsOnItsOwnValue)
{
    with_null();
    show({set});
    ASSERT_EQ(sheet().get_row_count(), 2u);
    EXPECT_EQ(widget().get_row_value_index(1), 2);
    // The eye of the second row: value 2.
    click_eye(1);
    // The numbers are the value index 2 and the flag 1 for disabled.
    EXPECT_EQ(last(), "SetValueDisabled " + refs_path() + " | 2 1");
    EXPECT_TRUE(set->get_attribute("refs")->is_value_disabled(2));
    EXPECT_FALSE(set->get_attribute("refs")->is_value_disabled(1));
    // The panel takes up the change here, and the cells are fetched again afterwards. A checked
    // eye means an enabled value.
    update();
    // Its mark follows value 2.
    auto* eye = dynamic_cast<GuiSpreadsheetCellCheckbox*>(sheet().get_cell(0, 1));
    EXPECT_FALSE(eye->is_checked());
    EXPECT_TRUE(dynamic_cast<GuiSpreadsheetCellCheckbox*>(sheet().get_cell(0, 0))->is_checked());
    // Its removal: value 2.
    sheet().set_selection_row(1, true);
    sheet().set_preselection(2, 1);
    delete_key();
    EXPECT_EQ(last(), "RemoveValue " + refs_path() + " | 2");
    // The null at index 1 stays. Had the row number been used as the index, the list would read
    // "g1 g2".
    EXPECT_EQ(refs(), "g1 -");
}

TEST_F(AEAttrRefWidgetTest, PicksAddVisibleObjectsOfTheFilterClassesInOrderOnce)
{
    // The context is picked as a whole below. It holds one object of a class outside the filter,
    // "note", between two that pass.
    OfContext* shelf = factory().get_root().add_context("shelf", "Context");
    ASSERT_TRUE(shelf);
    OfObject* a = shelf->add_object("a", "Geo", 0, OfContext::State(0));
    shelf->add_object("note", "Set", 0, OfContext::State(0));
    OfObject* b = shelf->add_object("b", "Lamp", 0, OfContext::State(0));
    OfObject* both = add("both", "GeoLamp");
    set->get_attribute("refs")->add_object(g1);
    show({set});
    // The pick is resolved in order: shelf gives a and b and drops note, both is added once
    // although it was picked twice, and g2 comes last. Behind the g1 already held, this makes "g1
    // a b both g2".
    answer(items({shelf, both, g2, both}));
    widget().get_add_button().raise_event("EVT_ID_PUSH_BUTTON_CLICK");
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(picker_mode, 2);
    // The picker is told the filter classes in the order of the class definition, without derived
    // ones such as GeoLamp.
    EXPECT_EQ(picker_classes, (Strings{"Geo", "Lamp"}));
    EXPECT_EQ(refs(), "g1 a b both g2");
    (void)a, (void)b;

    // A cancelled pick: the command without values.
    commands().clear_calls();
    // The answer still carries g2, but false marks it as cancelled, so the object must not reach
    // the command.
    answer(items({g2}), false);
    widget().get_add_button().raise_event("EVT_ID_PUSH_BUTTON_CLICK");
    EXPECT_EQ(last(), "AddValue " + refs_path());
    EXPECT_EQ(refs(), "g1 a b both g2");
}

TEST_F(AEAttrRefWidgetTest, WithoutCommandsDisabledValuesShowTheWarning)
{
    with_null();
    set->get_attribute("refs")->set_value_disabled(2, true);
    // Set before show(), as the editor decides on its columns when it is built.
    panel->set_issuing_command(false);
    show({set});
    AEAttrObjectSpreadsheet& s = sheet();
    ASSERT_EQ(s.get_column_count(), 1u);
    EXPECT_FALSE(s.has_image_columns());
    EXPECT_EQ(s.get_icon_override(*s.get_cell(0, 0)), nullptr);
    // Row 1 shows value 2, the disabled one. Addresses are compared, so the override has to be the
    // shared warning icon itself and not an equal copy.
    EXPECT_EQ(s.get_icon_override(*s.get_cell(0, 1)), &AEAttrRefWidget::get_warning_icon());
    // Clicks on the only column send nothing.
    s.raise_event(EventObject::EventInfo(GuiEvents::s_spreadsheet_click, s.get_cell(0, 1)));
    // With commands, column 0 would be the eye. Here the same index is the reference's own column,
    // so a click there must not be taken for a toggle.
    EXPECT_TRUE(commands().get_calls().empty());
    // Enabled again: the panel rebuilds and the mark goes.
    set->get_attribute("refs")->set_value_disabled(2, false);
    update();
    // Fetched through sheet() again: s and its cells belong to the editor from before the rebuild.
    const GuiSpreadsheetCell* cell = sheet().get_cell(0, 1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(sheet().get_icon_override(*cell), nullptr);
}

TEST_F(AEAttrRefWidgetTest, RowsFollowTheirObjectsAndARaisedCount)
{
    set->get_attribute("refs")->add_object(g1);
    set->get_attribute("refs")->add_object(g2);
    show({set});
    sheet().set_selection_row(1, true);
    // The pointer is kept to prove identity: the same row object after the count changes means
    // that the rows were not rebuilt, which is why the selection survives.
    AEAttrObjectSpreadsheetRow* kept = dynamic_cast<AEAttrObjectSpreadsheetRow*>(sheet().get_row(1));
    // A raised count (new references still null) leaves the rows.
    set->get_attribute("refs")->set_value_count(4, nullptr);
    ASSERT_EQ(sheet().get_row_count(), 2u);
    EXPECT_EQ(sheet().get_row(1), kept);
    EXPECT_TRUE(sheet().is_row_selected(1));

    // The owner destroyed: the list empties and the panel rebuilds.
    AEAttrRefWidget& w = widget();
    const int before = builds;
    // From here on set points to a destroyed object, so neither refs() nor refs_path() may be
    // called. The rows have to go at once, not at the next update, or they would still refer to
    // it.
    factory().get_root().remove_object(*set, true);
    EXPECT_EQ(w.get_spreadsheet().get_row_count(), 0u);
    update();
    EXPECT_GT(builds, before);
}

}  // namespace

namespace {

TEST_F(AEAttrRefWidgetTest, TheEditMenuSelectsAndEmptiesTheLists)
{
    OfObject* other = add("other", "Set");
    other->get_attribute("refs")->add_object(g2);
    // The sheet shows the list of set, the last object, which is empty. The value of other is
    // therefore reachable only through "Remove All".
    show({other, set});
    GuiMenu& menu = widget().get_edit_menu();
    // Raises the show event before searching, so the enabled states are those of a menu just
    // opened. An entry should be used before the next lookup, which shows the menu again. An
    // unknown name gives null.
    auto entry = [&menu](const char* name) -> GuiMenuItem* {
        menu.raise_event("EVT_ID_MENU_SHOW");
        for (GuiMenuItem* item : menu.get_items())
            if (item->get_name() == name) return item;
        return nullptr;
    };
    // No row here, but another list holds a value.
    EXPECT_FALSE(entry("Select All")->is_enabled());
    EXPECT_FALSE(entry("Remove Selection")->is_enabled());
    GuiMenuItem* all = entry("Remove All");
    ASSERT_TRUE(all->is_enabled());
    GuiMenuTestAccess::choose(menu, *all);
    // One command covers both lists: the paths stand in the order shown, followed by one count of
    // 0 for each path. The list of set is included although it is already empty.
    EXPECT_EQ(last(), "SetValueCount " + std::string(other->get_full_name().get_data()) + ".refs " + refs_path() +
                          " | 0 0");
    EXPECT_EQ(refs(other), "");
}

}  // namespace
