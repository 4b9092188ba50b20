// The object reference cells: the picker they open (or not), what its
// answer does to the cell and the events it raises, clicks selecting in the
// enclosing viewport, and objects removed from the scene.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_of_item_spreadsheet_test_support.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/item_views/gui_spreadsheet_cell_object.h"

namespace {
class PlainSheet : public GuiSpreadsheet {
public:
    PlainSheet(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
        : GuiSpreadsheet(parent, x, y, w, h, nullptr, nullptr)
    {
        add_column(CoreString("object"), true);
    }
};
}  // namespace

class ObjectCellTest : public ItemSheetTest {
protected:
    void TearDown() override
    {
        app().remove_timer(&ObjectCellTest::answer_tick, this);
        ItemSheetTest::TearDown();
    }
    // A selector's double click looks where the real pointer is (over its
    // jump or picker button it opens no picker), and an earlier test of the
    // program may have left the pointer anywhere: put it beside the sheet.
    bool point_off_the_cell() { return point(350, 250); }
    PlainSheet& plain_sheet(GuiWidget& parent)
    {
        PlainSheet& s = *new PlainSheet(parent, 0, 0, 300, 200);
        row = new GuiSpreadsheetRow(s);
        s.add_row(*row, false);
        EventObject::connect(s, GuiEvents::s_spreadsheet_cell_updated, &ObjectCellTest::on_updated, this);
        return s;
    }
    // The next pick is answered: confirmed with the items, or cancelled.
    void answer(const bool& validate, const CoreVector<OfItem*>& chosen)
    {
        m_validate = validate;
        m_chosen = chosen;
        m_picks = 0;
        m_waited = 0;
        app().add_timer(1, &ObjectCellTest::answer_tick, this, true);
    }
    static void answer_tick(void* p)
    {
        auto& self = *static_cast<ObjectCellTest*>(p);
        GuiBrowserPicker& picker = self.app().get_browser_picker();
        if (picker.is_running() && picker.is_shown()) {
            ++self.m_picks;
            GuiBrowserPickerTestAccess::select(picker, self.m_chosen);
            picker.finish(self.m_validate);
            return;
        }
        if (++self.m_waited < 3000) self.app().add_timer(1, &ObjectCellTest::answer_tick, p, true);
    }
    static void on_updated(GuiSpreadsheet&, const CoreString&, void* p)
    {
        auto& self = *static_cast<ObjectCellTest*>(p);
        ++self.updates;
        if (self.selector) self.seen_during_update = self.selector->get_selected_items_by_browser_picker();
    }
    GuiSpreadsheetRow* row = nullptr;
    GuiSpreadsheetCellObjectSelector* selector = nullptr;
    CoreVector<OfItem*> seen_during_update;
    int updates = 0;
    int m_picks = 0;

private:
    bool m_validate = false;
    CoreVector<OfItem*> m_chosen;
    int m_waited = 0;
};

TEST_F(ObjectCellTest, AReadOnlyOrDisabledSelectorOpensNoPicker)
{
    OfObject* a = object(*scene, "a", "Sphere");
    PlainSheet& s = plain_sheet(*counting);
    selector = new GuiSpreadsheetCellObjectSelector(*row);
    row->add_cell(selector);
    selector->set_object(a);
    show();
    ASSERT_TRUE(point_off_the_cell());
    for (const bool read_only : {true, false}) {
        selector->set_is_read_only(read_only);
        selector->set_enable(read_only);
        s.set_cursor_position(0, 0);
        answer(true, CoreVector<OfItem*>());
        selector->on_double_click();
        selector->on_edit_content();
        EXPECT_EQ(m_picks, 0);
        EXPECT_EQ(updates, 0);
        EXPECT_EQ(selector->get_object(), a);
        app().remove_timer(&ObjectCellTest::answer_tick, this);
    }
}

TEST_F(ObjectCellTest, AValidatedEmptyPickClearsTheSelectorWithOneNullItemDuringTheEvent)
{
    OfObject* a = object(*scene, "a", "Sphere");
    PlainSheet& s = plain_sheet(*counting);
    selector = new GuiSpreadsheetCellObjectSelector(*row);
    row->add_cell(selector);
    selector->set_object(a);
    show();
    ASSERT_TRUE(point_off_the_cell());
    s.set_cursor_position(0, 0);  // where the double click's press put it
    answer(true, CoreVector<OfItem*>());
    selector->on_double_click();
    EXPECT_EQ(m_picks, 1);
    EXPECT_EQ(updates, 1);
    ASSERT_EQ(seen_during_update.get_count(), 1u);
    EXPECT_EQ(seen_during_update[0], nullptr);
    EXPECT_EQ(selector->get_object(), nullptr);
    EXPECT_TRUE(selector->get_selected_items_by_browser_picker().is_empty());
    EXPECT_EQ(std::string(selector->get_text().get_data()), "(none)");

    // A cancelled pick changes nothing and raises nothing.
    selector->set_object(a);
    s.set_cursor_position(0, 0);
    answer(false, items({scene}));
    selector->on_double_click();
    EXPECT_EQ(m_picks, 1);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(selector->get_object(), a);
}

TEST_F(ObjectCellTest, TheObjectCellTakesOnePickedObjectAndACancelLeavesIt)
{
    OfObject* a = object(*scene, "a", "Sphere");
    OfObject* b = object(*scene, "b", "Cube");
    plain_sheet(*counting);
    CoreVector<CoreString> names;
    names.add("Sphere");
    names.add("NoSuchClass");
    auto* cell = new GuiSpreadsheetCellObject(*row, names, a);
    row->add_cell(cell);
    EXPECT_EQ(cell->get_filter_classes().get_count(), 1u);  // unknown names skipped
    show();
    answer(false, items({b}));
    cell->on_double_click();
    EXPECT_EQ(m_picks, 1);
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(cell->get_object(), a);

    answer(true, items({b}));
    cell->on_double_click();
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(cell->get_object(), b);
    EXPECT_EQ(std::string(cell->get_pastable_text().get_data()), "project://scene/b");
}

TEST_F(ObjectCellTest, AClickSelectsInTheEnclosingViewportOnly)
{
    OfObject* a = object(*scene, "a", "Sphere");
    plain_sheet(*counting);
    auto* cell = new GuiSpreadsheetCellObject(*row, CoreVector<const OfClass*>(), a);
    row->add_cell(cell);
    EXPECT_TRUE(cell->on_click(true));
    ASSERT_EQ(counting->get_active_selection().get_count(), 1u);
    EXPECT_EQ(counting->get_active_selection()[0], a);

    // Outside any viewport: handled, nothing selected.
    const int calls = counting->select_calls;
    plain_sheet(*window);
    auto* outside = new GuiSpreadsheetCellObject(*row, CoreVector<const OfClass*>(), a);
    row->add_cell(outside);
    EXPECT_TRUE(outside->on_click(true));
    EXPECT_EQ(counting->select_calls, calls);
}

TEST_F(ObjectCellTest, AnObjectRemovedFromTheSceneLeavesEveryCellThatHeldIt)
{
    OfObject* a = object(*scene, "a", "Sphere");
    OfObject* b = object(*scene, "b", "Sphere");
    PlainSheet& first = plain_sheet(*counting);
    auto* cell = new GuiSpreadsheetCellObject(*row, CoreVector<const OfClass*>(), a);
    row->add_cell(cell);
    auto* kept = new GuiSpreadsheetCellObject(*row, CoreVector<const OfClass*>(), b);
    row->add_cell(kept);
    plain_sheet(*window);
    selector = new GuiSpreadsheetCellObjectSelector(*row);
    row->add_cell(selector);
    selector->set_object(a);
    scene->remove_object(*a, true);
    EXPECT_EQ(cell->get_object(), nullptr);
    EXPECT_EQ(selector->get_object(), nullptr);
    EXPECT_EQ(kept->get_object(), b);
    EXPECT_EQ(std::string(cell->get_pastable_text().get_data()), " ");
    // A copied cell follows removals too.
    auto* copy = new GuiSpreadsheetCellObject(*kept);
    first.get_row(0)->add_cell(copy);
    scene->remove_object(*b, true);
    EXPECT_EQ(copy->get_object(), nullptr);
    EXPECT_EQ(kept->get_object(), nullptr);
}
