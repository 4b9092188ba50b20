// The item spreadsheet's filters, comparators and name-column sort cycle,
// and its drops: where a drag may go, what a release schedules, and a
// drop left pending when the sheet goes.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gui_of_item_spreadsheet_test_support.h"
#include "qd_base/core_name_server.h"
#include "qd_gui/browsers/gui_browser.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/core/private/gui_dnd.h"
#include "qd_gui/item_views/gui_item_draw.h"
#include "qd_gui/menu/gui_menu_item.h"

namespace {
using Record = GuiOfItemSpreadsheet::name_and_number_for_qsort;

// Builds a record straight from text and number, without the name splitting the larger sort test
// uses, so the expected order rests on exactly the values passed in.
Record named(const char* name, const int& number, OfItem* item = nullptr)
{
    Record r;
    r.m_name = name;
    r.m_number = number;
    r.m_item = item;
    return r;
}

// The sort works on an array of record pointers, so a comparator receives the address of each
// pointer, as with qsort. The two locals supply that extra level of indirection.
int compare(GuiOfItemSpreadsheet::Comparator f, Record& a, Record& b)
{
    Record* pa = &a;
    Record* pb = &b;
    return f(&pa, &pb);
}
}  // namespace

// Checks the text filter and the class filter separately. The note shows they are independent: its
// text passes under "*" although the class filter refuses Note further down.
TEST_F(ItemSheetTest, ClassAndTextFilters)
{
    OfObject* sphere = object(*scene, "ball", "Sphere");
    OfObject* priv = object(*scene, "ball_private", "Sphere");
    priv->set_private(true);
    OfObject* pending = object(*scene, "ball_pending", "Sphere");
    pending->set_pending(true);
    // The class has to exist before an object of it can be made on the next line.
    ASSERT_NE(app().get_factory().get_classes().add_from_cid("class \"Widget\" { }"), nullptr);
    OfObject* widget = object(*scene, "ball_widget", "Widget");
    OfObject* in_default = object(app().get_factory().get_default(), "ball_default", "Sphere");
    OfObject* note = object(*scene, "memo", "Note");
    ListingSheet& s = sheet();

    struct Case {
        const char* search;
        std::vector<OfItem*> accepted, refused;
    };
    // Reading the table: an empty search lets even private, pending and default-context objects
    // through, while each non-empty search refuses them. "ball sphere" takes one word from the
    // name "ball" and one from the class "Sphere", ignoring case. "memo sphere" finds nothing,
    // since the note has only the first word and the sphere only the second.
    const std::vector<Case> cases = {
        {"", {sphere, priv, pending, widget, in_default, note}, {}},
        {"*", {sphere, note, scene}, {priv, pending, widget, in_default}},
        {"ball", {sphere}, {priv, pending, widget, in_default, note}},
        // Both words required: the name and the class name together.
        {"ball sphere", {sphere}, {note}},
        {"memo sphere", {}, {note, sphere}},
    };
    for (const Case& c : cases) {
        s.set_highlight_text(CoreString(c.search), false);
        for (OfItem* item : c.accepted) EXPECT_TRUE(s.is_valid_by_text_filter(*item)) << c.search << " " << item->get_name().get_data();
        for (OfItem* item : c.refused) EXPECT_FALSE(s.is_valid_by_text_filter(*item)) << c.search << " " << item->get_name().get_data();
    }
    // Clears the search so that the class checks below run with no text filter left over from the
    // last case.
    s.set_highlight_text(CoreString(""), false);

    EXPECT_TRUE(s.is_valid_class_by_filter(cls("Sphere")));
    EXPECT_FALSE(s.is_valid_class_by_filter(cls("Note")));
    s.set_filter_classes(CoreVector<const OfClass*>());
    EXPECT_FALSE(s.is_valid_class_by_filter(cls("Sphere")));  // an empty list accepts no class
    EXPECT_FALSE(s.has_object(nullptr));
    EXPECT_FALSE(s.is_context_displayable(app().get_factory().get_default()));
    EXPECT_TRUE(s.is_context_displayable(*scene));
}

// The results are compared with exact values, so compare_names must return -1, 0 or 1 and not just
// any number of the right sign. With equal text "a", 2 goes before 10, where a plain text
// comparison would put "a10" before "a2".
TEST(GuiOfItemSpreadsheetCompare, NamesByTextThenTrailingNumber)
{
    Record a2 = named("a", 2), a10 = named("a", 10), b1 = named("b", 1), a2b = named("a", 2);
    EXPECT_EQ(GuiOfItemSpreadsheet::compare_names(a2, a10), -1);
    EXPECT_EQ(GuiOfItemSpreadsheet::compare_names(a10, a2), 1);
    EXPECT_EQ(GuiOfItemSpreadsheet::compare_names(a10, b1), -1);  // the text first, whatever the numbers
    EXPECT_EQ(GuiOfItemSpreadsheet::compare_names(a2, a2b), 0);
    // Bytes compare unsigned: a high byte sorts after ASCII.
    Record high = named("\xc3\xa9", 0), z = named("z", 0);
    // The first byte of the high name is 0xC3, which is 195 unsigned and above 'z' at 122. Read as
    // a signed char it would be -61 and would sort first.
    EXPECT_EQ(GuiOfItemSpreadsheet::compare_names(z, high), -1);
}

// Runs each comparator over all triples of 60 records, 216,000 per comparator, and then sorts with
// it. A sort may give any order, or misbehave, when its comparator contradicts itself, so the
// rules are checked before the sorted result is.
TEST_F(ItemSheetTest, EveryComparatorIsAStrictWeakOrderAndTheSortIsStable)
{
    // The fixed seed gives the same random sequence on each run, so a failure can be repeated.
    std::mt19937 random(147);
    std::vector<OfItem*> pool;
    OfContext* sub = scene->add_context("sub", nullptr);
    const char* class_names[] = {"Sphere", "Cube", "Light"};
    const char* tags[] = {"", "red", "blue"};
    for (int i = 0; i < 40; ++i) {
        OfContext& where = random() % 2 ? *scene : *sub;
        // Twelve names in two contexts give 24 combinations for 40 attempts, so at least 16
        // attempts repeat a name in the same context. Few names, classes and tags make ties
        // likely.
        OfObject* o = object(where, ("item" + std::to_string(random() % 12)).c_str(), class_names[random() % 3]);
        if (!o) continue;
        if (random() % 3 == 0) o->set_comment(random() % 2 ? "Note" : "note:b");
        o->set_colortag(tags[random() % 3]);
        pool.push_back(o);
    }
    // A separate copy taken before instances join the pool, so an instance is made from a plain
    // object and never from another instance. The pool must hold at least six objects by now.
    const std::vector<OfItem*> sources(pool.begin(), pool.begin() + 6);
    for (int i = 0; i < 12; ++i) {
        OfObject* source = sources[random() % sources.size()]->to_object();
        if (OfObject* instance = scene->add_instance(*source, ("inst" + std::to_string(i)).c_str(), 0, 0)) pool.push_back(instance);
    }
    pool.push_back(sub);
    // A record may have no item at all, and the comparators must still place it consistently
    // against the others.
    pool.push_back(nullptr);
    std::vector<Record> records;
    // The pool has at most 40 + 12 + 2 = 54 entries, so 60 picks are certain to repeat some of
    // them. Repeats give the comparators records that tie, which the equality and stability checks
    // need.
    for (int i = 0; i < 60; ++i) {
        OfItem* item = pool[random() % pool.size()];
        Record r;
        // Without an item there is no name to split, so the record keeps its default name and
        // number.
        if (item) CoreNameServer::split_name(item->get_name(), r.m_name, r.m_number);
        r.m_item = item;
        r.m_has_object = random() % 2;
        records.push_back(r);
    }
    using S = GuiOfItemSpreadsheet;
    const std::vector<std::pair<const char*, S::Comparator>> comparators = {
        {"name", S::qsort_order_by_name_compare}, {"name inv", S::qsort_order_by_name_compare_inv},
        {"modified", S::qsort_order_by_modified_date_compare}, {"created", S::qsort_order_by_creation_date_compare_inv},
        {"type", S::qsort_order_by_type_compare}, {"type inv", S::qsort_order_by_type_compare_inv},
        {"source", S::qsort_order_by_source_compare}, {"source inv", S::qsort_order_by_source_compare_inv},
        {"path", S::qsort_order_by_path_compare}, {"has object", S::qsort_order_by_has_object},
        {"comment", S::qsort_order_by_comment_compare}, {"color", S::qsort_order_by_color_compare},
        {"color inv", S::qsort_order_by_color_compare_inv}};
    for (const auto& [name, f] : comparators) {
        for (Record& a : records) {
            ASSERT_EQ(compare(f, a, a), 0) << name;
            for (Record& b : records) {
                const int ab = compare(f, a, b);
                // Swapping the arguments must negate the exact result, not only its sign: a
                // comparator returning 2 one way and -1 the other fails here.
                ASSERT_EQ(ab, -compare(f, b, a)) << name;
                for (Record& c : records) {
                    const int bc = compare(f, b, c), ac = compare(f, a, c);
                    if (ab < 0 && bc < 0) {
                        ASSERT_LT(ac, 0) << name;
                    }
                    // Incomparability is transitive too.
                    if (ab == 0 && bc == 0) {
                        ASSERT_EQ(ac, 0) << name;
                    }
                }
            }
        }
        // Records the comparator finds equal keep their order.
        std::vector<Record*> order;
        for (Record& r : records) order.push_back(&r);
        // Only the pointers are reordered. The records stay where they are, which the address
        // check below depends on.
        S::sort_records(order.data(), static_cast<unsigned>(order.size()), f);
        for (size_t i = 1; i < order.size(); ++i) {
            // Looking at neighbours is enough, because the loops above have already shown the
            // comparator to be transitive over these same records.
            ASSERT_LE(compare(f, *order[i - 1], *order[i]), 0) << name;
            if (compare(f, *order[i - 1], *order[i]) == 0) {
                // The pointers were filled in ascending address order, so an address stands for
                // the original position. Tied neighbours must therefore still have ascending
                // addresses.
                ASSERT_LT(order[i - 1], order[i]) << name;
            }
        }
    }
}

// Each set_sort_type call on the same column advances its cycle one step. Name goes up, down, by
// colour up, by colour down, then unsorted, and the sixth call starts again at {0, 1}. Another
// column has no colour steps and is unsorted after the third call.
TEST_F(ItemSheetTest, TheNameColumnCyclesThroughFiveSortsOtherColumnsThroughThree)
{
    ListingSheet& s = sheet();
    const int type_column = s.add_column(CoreString("Type"), true);
    s.set_column_sort_type(type_column, GuiBrowser::COLUMN_TYPE_TYPE);
    std::vector<std::pair<int, int>> states;
    for (int i = 0; i < 6; ++i) {
        s.set_sort_type(GuiBrowser::COLUMN_TYPE_NAME);
        states.push_back({s.get_sort_type(), s.get_sort_order()});
    }
    EXPECT_EQ(states, (std::vector<std::pair<int, int>>{{0, 1}, {0, -1}, {8, 1}, {8, -1}, {0, 0}, {0, 1}}));
    // The six calls ended at {0, 1}. These two move on through {0, -1} to {8, 1}, the first colour
    // sort, which the indicator checks need.
    s.set_sort_type(GuiBrowser::COLUMN_TYPE_NAME);
    s.set_sort_type(GuiBrowser::COLUMN_TYPE_NAME);
    // By colour: the name column shows the direction, the others nothing.
    EXPECT_EQ(s.get_sort_indicator(1), &GuiResource::small_right_triangle());
    EXPECT_EQ(s.get_sort_indicator(2), nullptr);
    states.clear();
    // Coming from the colour sort, the first call on another column starts at ascending and does
    // not carry on from the name column's step.
    for (int i = 0; i < 3; ++i) {
        s.set_sort_type(GuiBrowser::COLUMN_TYPE_TYPE);
        states.push_back({s.get_sort_type(), s.get_sort_order()});
    }
    EXPECT_EQ(states, (std::vector<std::pair<int, int>>{{3, 1}, {3, -1}, {3, 0}}));
    // The name column keeps room on its right for the colour indicator; the other column reserves
    // nothing.
    EXPECT_EQ(s.get_column_right_margin(1), GuiItemDraw::get_color_indicator_width(s));
    EXPECT_EQ(s.get_column_right_margin(2), 0);
}

// ---- Drops ---------------------------------------------------------------------------------------------------------

class ItemSheetDropTest : public ItemSheetTest {
protected:
    void TearDown() override
    {
        // The installed loop holds a step that refers to locals of the test body, and those are
        // gone by the time TearDown runs. It is removed before the base class tears down the rest.
        gui_dnd_set_loop(nullptr);
        ItemSheetTest::TearDown();
    }
    // Runs a drag of the items from a plain widget; during it, step.
    void drag(const CoreVector<CoreBaseObject*>& payload, std::function<void()> step)
    {
        gui_dnd_set_loop([step]() {
            step();
            return 0;
        });
        source->initiate_dnd_event(payload);
    }
    static CoreVector<CoreBaseObject*> payload(std::initializer_list<OfItem*> list)
    {
        CoreVector<CoreBaseObject*> out;
        for (OfItem* i : list) out.add(i);
        return out;
    }
    // Offsets 3 and 12 stand for the upper and lower half of a row. That holds only while rows are
    // more than 12 and at most about 24 pixels high.
    int row_y(ListingSheet& s, const int& row, const bool& lower) { return s.get_cell_pos_y(row) + (lower ? 12 : 3); }
    RecordingWidget* source = nullptr;
};

// The cases run in order on one sheet and their setups add up. Reordering turned on for the tree
// mode case is still on when tree mode goes off, for example, so moving or inserting a case can
// change the ones after it.
TEST_F(ItemSheetDropTest, WhereADragMayGo)
{
    OfContext* target = scene->add_context("target", nullptr);
    OfObject* a = object(*scene, "a", "Sphere");
    OfObject* b = object(*scene, "b", "Sphere");
    OfObject* elsewhere = object(*root, "elsewhere", "Sphere");
    ListingSheet& s = sheet();
    source = new RecordingWidget(*window, 0, 0, 1, 1);
    show();
    s.widget_update();
    const int target_row = s.get_index_row(target), a_row = s.get_index_row(a);
    ASSERT_GE(target_row, 0);
    struct Case {
        const char* name;
        std::function<void()> setup;
        int x, y;
        CoreVector<CoreBaseObject*> items;
        bool accepted;
        GuiSpreadsheet::DndMode mode;
    };
    const int x = 100;
    // The row positions are computed while this table is built, before any setup runs. A setup
    // that moved rows would leave the later y values pointing at the wrong place.
    const std::vector<Case> cases = {
        {"empty space: the current context", [] {}, x, 290, payload({elsewhere}), true, GuiSpreadsheet::DND_MODE_ROW},
        {"a context row", [] {}, x, row_y(s, target_row, false), payload({a}), true, GuiSpreadsheet::DND_MODE_ROW},
        {"an object row of a sorted sheet", [&] { s.set_reorder_rows(true), s.set_sort_order(1); }, x,
         row_y(s, a_row, false), payload({elsewhere}), false, GuiSpreadsheet::DND_MODE_ROW},
        {"an object row without reordering", [&] { s.set_reorder_rows(false), s.set_sort_order(0); }, x,
         row_y(s, a_row, false), payload({elsewhere}), false, GuiSpreadsheet::DND_MODE_ROW},
        // A top-level row has no context above it in the tree: nowhere to insert.
        {"a top-level object row in tree mode", [&] { s.set_reorder_rows(true); }, x, row_y(s, a_row, true),
         payload({elsewhere}), false, GuiSpreadsheet::DND_MODE_ROW},
        {"an object row outside tree mode", [&] { s.set_tree_mode(false); }, x, row_y(s, a_row, true),
         payload({elsewhere}), true, GuiSpreadsheet::DND_MODE_INSERT},
        {"within its own context only as a reorder", [&] { s.set_reorder_rows(false); }, x, 290, payload({b}),
         true, GuiSpreadsheet::DND_MODE_ROW},
        {"an empty payload", [] {}, x, 290, payload({}), false, GuiSpreadsheet::DND_MODE_ROW},
    };
    for (const Case& c : cases) {
        c.setup();
        // Starts at the opposite of the expected answer, so a step that never runs or stops early
        // fails the case. The mode likewise starts at a value no case expects.
        bool accepted = !c.accepted;
        GuiSpreadsheet::DndMode mode = GuiSpreadsheet::DND_MODE_CELL;
        // With no items no drag is started; the pointer is placed directly and the sheet must
        // refuse by itself.
        if (c.items.is_empty()) {
            ASSERT_TRUE(point(c.x, c.y));
            accepted = s.is_valid_dnd_data();
            mode = s.get_dnd_mode();
        } else {
            drag(c.items, [&] {
                ASSERT_TRUE(point(c.x, c.y));
                accepted = s.is_valid_dnd_data();
                mode = s.get_dnd_mode();
            });
        }
        EXPECT_EQ(accepted, c.accepted) << c.name;
        // The mode matters only for an accepted drop, so the mode listed with a refused case is
        // never compared.
        if (accepted) {
            EXPECT_EQ(mode, c.mode) << c.name;
        }
    }
}

TEST_F(ItemSheetDropTest, ALeftDropRunsOneTurnLaterAndAPendingDropGoesWithTheSheet)
{
    OfContext* target = scene->add_context("target", nullptr);
    OfObject* a = object(*scene, "a", "Sphere");
    OfObject* b = object(*scene, "b", "Sphere");
    ListingSheet& s = sheet();
    source = new RecordingWidget(*window, 0, 0, 1, 1);
    show();
    s.widget_update();
    const int target_row = s.get_index_row(target);
    // Timers run during the drag: b goes between the release and the drop,
    // and leaves the record.
    drag(payload({a, b}), [&] {
        ASSERT_TRUE(point(100, row_y(s, target_row, false)));
        ASSERT_TRUE(s.is_valid_dnd_data());
        // The release only queues the drop: the count goes to 1 and no command has run yet.
        s.on_dnd_release();
        EXPECT_EQ(s.get_pending_drop_count(), 1u);
        EXPECT_TRUE(command_calls().empty());
        s.listing = false;
        // Removes b while the drop that names it is still waiting. The drop must then move a
        // alone, without touching the removed object.
        scene->remove_object(*b, true);
    });
    ASSERT_TRUE(pump_until([&] { return s.get_pending_drop_count() == 0; }));
    ASSERT_EQ(commands().get_calls().size(), 1u);
    EXPECT_EQ(std::string(commands().get_calls()[0].name.get_data()), "MoveItemsTo");
    EXPECT_EQ(a->get_context(), target);
    EXPECT_EQ(target->get_object("b"), nullptr);

    // A release on a row that holds no context schedules nothing.
    commands().clear_calls();
    s.set_tree_mode(false);
    s.widget_update();
    CoreString text("plain");
    bool reused = false;
    // The pool reports through reused whether the row is a recycled one, and init is given that
    // answer before the row is added.
    GuiOfItemSpreadsheetRow& plain = *s.get_new_row_from_pool(reused);
    plain.init(s, text, reused);
    const int plain_row = s.add_row(plain);
    s.widget_update();
    drag(payload({a}), [&] {
        ASSERT_TRUE(point(100, row_y(s, plain_row, false)));
        // Sets row mode by hand, so the release is judged on the row itself, which has only text
        // and no context to drop into.
        s.set_dnd_mode(GuiSpreadsheet::DND_MODE_ROW);
        s.on_dnd_release();
    });
    EXPECT_EQ(s.get_pending_drop_count(), 0u);

    // A drop still pending when the sheet goes takes its timer with it
    // (a timer left behind would read the freed sheet: ASan).
    ASSERT_TRUE(point(100, 290));
    s.on_dnd_release();
    ASSERT_EQ(s.get_pending_drop_count(), 1u);
    s.destroy();
    ASSERT_TRUE(pump_deletions());
    // Gives a timer that outlived the sheet the chance to fire. The sheet has to be deleted first,
    // or the check would prove nothing.
    ASSERT_TRUE(pump_ticks(2));
    EXPECT_TRUE(command_calls().empty());
}

TEST_F(ItemSheetDropTest, AReleaseWithNothingAllowedChangesNothing)
{
    OfContext* target = scene->add_context("target", nullptr);
    OfObject* a = object(*scene, "a", "Sphere");
    // With moving, copying and instantiating all off, no operation is left to offer, even over a
    // context that would otherwise take the item.
    a->set_cap_move(false), a->set_cap_copy(false), a->set_cap_instantiate(false);
    ListingSheet& s = sheet();
    source = new RecordingWidget(*window, 0, 0, 1, 1);
    show();
    s.widget_update();
    const int target_row = s.get_index_row(target);
    drag(payload({a}), [&] {
        ASSERT_TRUE(point(100, row_y(s, target_row, false)));
        EXPECT_FALSE(s.is_valid_dnd_data());
        s.on_dnd_release();
    });
    // Waits for the count to reach zero instead of expecting it at once, so the test holds whether
    // the release queues nothing or queues a drop that does nothing.
    ASSERT_TRUE(pump_until([&] { return s.get_pending_drop_count() == 0; }));
    EXPECT_TRUE(command_calls().empty());
}

TEST_F(ItemSheetDropTest, InTreeModeOnlyTheLowerHalfOfASubtreesLastRowInsertsIntoItsContext)
{
    OfContext* target = scene->add_context("target", nullptr);
    OfObject* parent = object(*target, "parent", "Sphere");
    OfObject* nested = object(*target, "nested", "Sphere");
    OfObject* elsewhere = object(*root, "elsewhere", "Sphere");
    ListingSheet& s = sheet();
    source = new RecordingWidget(*window, 0, 0, 1, 1);
    show();
    // target > parent > nested, as a browser shows a context's content.
    s.listing = false;
    s.remove_all_data(false);
    s.add_item(*target);
    bool reused = false;
    GuiOfItemSpreadsheetRow* p = s.get_new_row_from_pool(reused);
    p->init(s, *parent, reused);
    // The last argument is the parent's row: parent sits at row 1 under row 0, and nested at row 2
    // under row 1. Both objects belong to target, but nested hangs below an object row, and that
    // is what the cases turn on.
    s.insert_row(1, *p, 0);
    GuiOfItemSpreadsheetRow* n = s.get_new_row_from_pool(reused);
    n->init(s, *nested, reused);
    s.insert_row(2, *n, 1);
    s.expand_all(true);
    // Inserting at an object row is possible only with reordering on.
    s.set_reorder_rows(true);
    s.widget_update();
    struct Case {
        int row;
        bool lower, accepted;
    };
    // Above row 1 is a place directly under target, so it is accepted. Below row 1 and above row 2
    // are the same gap between parent and nested, inside an object, and are refused. Below row 2
    // the whole subtree has ended, so the item can go into target.
    for (const Case& c : std::vector<Case>{{2, true, true}, {2, false, false}, {1, true, false}, {1, false, true}}) {
        bool accepted = !c.accepted;
        drag(payload({elsewhere}), [&] {
            ASSERT_TRUE(point(100, row_y(s, c.row, c.lower)));
            accepted = s.is_valid_dnd_data();
        });
        EXPECT_EQ(accepted, c.accepted) << "row " << c.row << (c.lower ? " lower" : " upper");
        if (accepted) {
            EXPECT_EQ(s.get_dnd_mode(), GuiSpreadsheet::DND_MODE_INSERT);
        }
    }
}

TEST_F(ItemSheetDropTest, AnItemGoesNowhereInItsOwnContextWithoutReorderingAndPayloadsOfNoItemsAreRefused)
{
    OfContext* target = scene->add_context("target", nullptr);
    OfObject* b = object(*scene, "b", "Sphere");
    // Leaves moving as the only operation. An item that can still be copied or instantiated is
    // accepted in its own context, as the earlier table of cases shows.
    b->set_cap_copy(false), b->set_cap_instantiate(false);
    ListingSheet& s = sheet();
    source = new RecordingWidget(*window, 0, 0, 1, 1);
    // A widget fits the payload's element type but is no item, so the sheet has to check what it
    // is given.
    RecordingWidget* not_an_item = new RecordingWidget(*window, 0, 0, 1, 1);
    show();
    std::vector<bool> accepted;
    for (const int y : {290, row_y(s, s.get_index_row(target), false)})
        drag(payload({b}), [&] {
            ASSERT_TRUE(point(100, y));
            accepted.push_back(s.is_valid_dnd_data());
        });
    // Its own context (empty space) offers nothing; another context takes the move.
    EXPECT_EQ(accepted, (std::vector<bool>{false, true}));
    CoreVector<CoreBaseObject*> widgets;
    widgets.add(not_an_item);
    bool widget_accepted = true;
    drag(widgets, [&] {
        ASSERT_TRUE(point(100, 290));
        widget_accepted = s.is_valid_dnd_data();
    });
    EXPECT_FALSE(widget_accepted);
}

// The right button's menu, read and answered while it is up.
class ItemSheetDropMenuTest : public ItemSheetDropTest {
protected:
    // Drops with the right button and answers the menu with choice; an empty choice dismisses it.
    // The after callback runs once the drop is queued but before the menu opens, so a test can
    // change the scene in between.
    void right_release(ListingSheet& s, const int& y, const char* choice, std::function<void()> after = nullptr)
    {
        // Must exist before the drag and live until the pending drop has run, since the menu opens
        // during the pumping below.
        ChildMenuAnswer menu(app(), s, choice);
        drag(payload({dragged}), [&] {
            ASSERT_TRUE(point(100, y));
            // FLTK reports a mouse button as FL_Button plus its number, so this makes the release
            // a right one. It is reset straight afterwards so that later events are not taken for
            // the right button.
            Fl::e_keysym = FL_Button + 3;
            s.on_dnd_release();
            Fl::e_keysym = 0;
            if (after) after();
        });
        ASSERT_TRUE(pump_until([&] { return s.get_pending_drop_count() == 0; }));
        entries = menu.entries;
    }
    std::vector<std::string> entries;
    // Must be set before right_release, which builds its payload from it.
    OfObject* dragged = nullptr;
};

// The three releases share one sheet and build on each other: a dismissed menu, then an item that
// cannot move, then a target that has gone. The default follows what is possible: "Move Here" is
// bold while moving is allowed, and "Copy Here" takes over once it is not.
TEST_F(ItemSheetDropMenuTest, TheMenuOffersWhatTheItemsAllowWithTheDefaultInBold)
{
    OfContext* target = scene->add_context("target", nullptr);
    dragged = object(*root, "a", "Sphere");
    ListingSheet& s = sheet();
    source = new RecordingWidget(*window, 0, 0, 1, 1);
    show();
    const int y = row_y(s, s.get_index_row(target), false);

    right_release(s, y, "");
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0], "Copy Here");
    EXPECT_EQ(entries[1], "Move Here (bold)");
    EXPECT_TRUE(command_calls().empty());  // dismissed: nothing done

    // Nothing can move: copying is the default, and chosen.
    dragged->set_cap_move(false);
    right_release(s, y, "Copy Here");
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[0], "Copy Here (bold)");
    EXPECT_EQ(entries[1], "Move Here (off)");
    EXPECT_EQ(entries.back(), "Cancel");
    ASSERT_EQ(commands().get_calls().size(), 1u);
    EXPECT_EQ(std::string(commands().get_calls()[0].name.get_data()), "CopyItemsTo");

    // The target went before the menu: only "Cancel".
    commands().clear_calls();
    s.listing = false;
    // The pointer is still over an existing target at the release, so the drop is queued; the
    // target goes only afterwards. The menu must therefore look at the target again when it opens.
    right_release(s, y, "", [&] { scene->remove_context(*target); });
    EXPECT_EQ(entries, std::vector<std::string>{"Cancel"});
    EXPECT_TRUE(command_calls().empty());
}
