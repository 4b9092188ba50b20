// Colour schemes: the two built-in tables, names, inheritance from the
// parent's scheme, propagation down the tree and through the windows, the
// entries outside the table and copies that outlive their owner.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "gui_test_widgets.h"
#include "qd_application/app_preferences.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/testing/gui_test_app.h"

namespace {

// Checks colour schemes at two levels. The plain tests read the shared built-in schemes against a
// hand-written table, look them up by name and by number, and step outside the table's bounds. The
// fixture tests build small widget trees in a window, change entries on a widget, on the
// application or on a copied scheme, and compare colours and redraw counts. Redraws arrive while
// events are pumped, so a counting test pumps first, notes the counters, makes its change, pumps
// again and compares; noting them too early would count leftovers of the setup.
typedef GuiColorScheme S;

// The schemes' colours: dark normal, disabled, highlighted, then light;
// "unset" entries stay black with their flag clear.
struct Row {
    // Cast to S::Role for the lookup, so the table pins the number of a role as well as its
    // colours. Renumbering a role makes its row compare against another entry.
    int value;
    // Printed in failure messages; no lookup goes through it.
    const char* role;
    // The index is scheme * 3 + group, with dark as 0 and light as 1. ROLE_BASE in the light
    // scheme's disabled group is 1 * 3 + 1 = 4, which gives 190,190,190.
    const char* colors[6];
} const s_rows[] = {
    {0, "ROLE_WINDOW", {"30,30,30", "45,45,45", "55,55,55", "100,100,100", "100,100,100", "100,100,100"}},
    {1, "ROLE_BACKGROUND", {"60,60,60", "60,60,60", "80,80,80", "214,214,214", "214,214,214", "214,214,214"}},
    {2, "ROLE_BUTTON", {"70,70,70", "70,70,70", "80,80,80", "221,221,221", "221,221,221", "221,221,221"}},
    {3, "ROLE_BORDER", {"30,30,30", "30,30,30", "37,37,37", "144,144,144", "144,144,144", "160,160,160"}},
    {4, "ROLE_LIGHT", {"90,80,80", "80,80,80", "80,80,80", "228,228,228", "228,228,228", "250,250,250"}},
    {5, "ROLE_SHADOW", {"10,10,10", "10,10,10", "10,10,10", "73,73,73", "73,73,73", "120,120,120"}},
    {6, "ROLE_MARK", {"100,100,100", "100,100,100", "100,100,100", "235,235,235", "235,235,235", "255,255,255"}},
    {7, "ROLE_BASE", {"45,45,45", "90,90,90", "35,35,35", "255,255,255", "190,190,190", "255,255,255"}},
    {8, "ROLE_TEXT", {"160,160,160", "100,100,100", "200,200,200", "20,20,20", "100,100,100", "30,30,30"}},
    {9, "ROLE_OVERRIDDEN", {"152,177,222", "100,100,100", "162,232,187", "20,40,30", "100,100,100", "30,50,40"}},
    {10, "ROLE_REFERENCED", {"60,187,108", "100,100,100", "unset", "unset", "100,100,100", "unset"}},
    {11, "ROLE_TEXT_STRONG", {"190,190,190", "160,160,160", "190,190,190", "0,0,0", "0,0,0", "0,0,0"}},
    {12, "ROLE_FIELD_TEXT", {"160,160,160", "100,100,100", "200,200,200", "0,0,0", "80,80,80", "0,0,0"}},
    {13, "ROLE_CHANNEL_RED", {"255,0,0", "180,150,150", "255,0,0", "255,0,0", "180,150,150", "255,0,0"}},
    {14, "ROLE_CHANNEL_GREEN", {"0,255,0", "150,180,150", "0,255,0", "0,200,0", "150,180,150", "0,255,0"}},
    {15, "ROLE_CHANNEL_BLUE", {"20,150,255", "150,150,180", "20,150,255", "20,150,255", "150,150,180", "20,150,255"}},
    {16, "ROLE_CHANNEL_ALPHA", {"210,210,210", "120,120,120", "210,210,210", "157,157,157", "120,120,120", "157,157,157"}},
    {17, "ROLE_CHANNEL_LUMINANCE", {"255,255,255", "150,150,150", "255,255,255", "180,180,180", "150,150,150", "180,180,180"}},
    {18, "ROLE_SELECTION", {"240,150,10", "100,100,100", "250,190,40", "51,153,255", "85,142,200", "51,153,255"}},
    {19, "ROLE_SELECTED_TEXT", {"0,0,0", "20,20,20", "50,50,50", "255,255,255", "255,255,255", "255,255,255"}},
    {20, "ROLE_PROGRESS", {"110,130,145", "110,130,145", "130,150,165", "85,142,200", "85,142,200", "85,142,200"}},
    {21, "ROLE_PROGRESS_TEXT", {"160,160,160", "160,160,160", "200,200,200", "250,250,250", "250,250,250", "250,250,250"}},
    {22, "ROLE_PROGRESS_TEXT_ON_BAR", {"20,20,20", "20,20,20", "20,20,20", "120,120,120", "120,120,120", "120,120,120"}},
    {23, "ROLE_GRAPH_GRID_ZERO", {"98,106,117", "122,132,146", "122,132,146", "229,223,213", "229,223,213", "229,223,213"}},
    {24, "ROLE_GRAPH_VISIBLE_RANGE", {"83,90,99", "104,113,124", "104,113,124", "199,194,185", "199,194,185", "199,194,185"}},
    {25, "ROLE_GRAPH_GRID_LINE", {"70,73,78", "87,91,97", "87,91,97", "164,156,142", "164,156,142", "164,156,142"}},
    {26, "ROLE_GRAPH_SHADE", {"42,47,50", "53,59,63", "53,59,63", "109,98,75", "109,98,75", "109,98,75"}},
    {27, "ROLE_GRAPH_BACKGROUND", {"74,80,87", "92,100,109", "92,100,109", "177,171,159", "177,171,159", "177,171,159"}},
    {28, "ROLE_GRAPH_CURRENT_FRAME", {"190,205,235", "190,205,235", "190,205,235", "223,220,215", "223,220,215", "223,220,215"}},
    {29, "ROLE_GRAPH_GRID_TEXT", {"32,35,40", "32,35,40", "32,35,40", "65,50,20", "65,50,20", "65,50,20"}},
    {30, "ROLE_SYNTAX_KEYWORD_1", {"64,86,255", "150,165,195", "64,86,255", "0,0,145", "78,86,145", "0,0,145"}},
    {31, "ROLE_SYNTAX_KEYWORD_2", {"64,86,255", "150,165,195", "64,86,255", "0,0,145", "78,86,145", "0,0,145"}},
    {32, "ROLE_SYNTAX_KEYWORD_3", {"64,86,255", "150,165,195", "64,86,255", "0,0,145", "78,86,145", "0,0,145"}},
    {33, "ROLE_SYNTAX_COMMENT", {"97,97,97", "60,60,60", "107,107,107", "170,170,170", "185,185,185", "170,170,170"}},
    {34, "ROLE_SYNTAX_COMMENT_BLOCK", {"97,97,97", "60,60,60", "107,107,107", "170,170,170", "185,185,185", "170,170,170"}},
    {35, "ROLE_SYNTAX_NUMBER", {"234,105,238", "200,150,200", "234,105,238", "217,0,237", "227,119,220", "208,0,227"}},
    {36, "ROLE_SYNTAX_DELIMITED", {"90,120,255", "176,180,130", "90,120,255", "0,0,200", "223,193,121", "0,0,200"}},
    {37, "ROLE_SYNTAX_SPECIAL", {"255,110,110", "207,158,158", "255,110,110", "227,61,61", "227,122,122", "227,61,61"}},
    {38, "ROLE_SHADE_1", {"65,65,65", "65,65,65", "75,75,75", "200,200,200", "200,200,200", "210,210,210"}},
    {39, "ROLE_SHADE_2", {"93,93,93", "93,93,93", "103,103,103", "221,221,221", "221,221,221", "231,231,231"}},
    {40, "ROLE_SHADE_3", {"73,73,73", "73,73,73", "83,83,83", "201,201,201", "201,201,201", "211,211,211"}},
    {41, "ROLE_SHADE_4", {"113,113,113", "113,113,113", "123,123,123", "241,241,241", "241,241,241", "251,251,251"}},
    {42, "ROLE_TAB_TEXT", {"140,140,140", "50,50,50", "180,180,180", "20,20,20", "80,80,80", "30,30,30"}},
    {43, "ROLE_TAB_TEXT_CURRENT", {"190,190,190", "150,150,150", "214,214,214", "0,0,0", "50,50,50", "10,10,10"}},
    {44, "ROLE_LIST_ITEM", {"40,40,40", "40,40,40", "45,45,45", "154,154,154", "154,154,154", "170,170,170"}},};

// Gives the form the table uses, such as 30,30,30 without spaces, so that colours compare as
// strings and a failure prints readable numbers. std::to_string takes each unsigned char as an
// integer, where a stream would print a character.
std::string text(const RUzuzVec3<unsigned char>& c)
{
    return std::to_string(c.x) + "," + std::to_string(c.y) + "," + std::to_string(c.z);
}

// Counts the scheme updates that reach it into the test's own counter,
// which outlives the widget.
class SchemeCountingWidget : public RecordingWidget {
public:
    // The counter is kept by reference, so the caller's variable has to live at least as long as
    // the widget, including the time between destroy() and the actual deletion.
    SchemeCountingWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h, int& visits)
        : RecordingWidget(parent, x, y, w, h), m_visits(visits)
    {
    }
    void update_color_scheme(const GuiColorScheme& scheme) override
    {
        // Counted before the base class runs and then passed on, so the widget still behaves like
        // the other recording widgets in the tree.
        ++m_visits;
        RecordingWidget::update_color_scheme(scheme);
    }

private:
    int& m_visits;
};

// Gives each test an application and one window to hang widgets on. The window is not shown here;
// tests that count redraws show it themselves.
class GuiColorSchemeTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        // The base class goes first because the window is built from app().
        GuiAppTest::SetUp();
        window = new TestWindow(app(), 40, 40, 300, 200);
    }
    void TearDown() override
    {
        // The window goes before the base class takes down the application it was built from. A
        // test that destroys this window itself has to set the pointer to null, or destroy() would
        // run on it again here.
        if (window) window->destroy();
        GuiAppTest::TearDown();
    }
    TestWindow* window = nullptr;
};

}  // namespace

TEST(GuiColorSchemeTables, BothBuiltInSchemesHoldEveryEntryOfTheirTable)
{
    // A role added to the enumeration without a row here fails at once, instead of going unchecked
    // by the loop below.
    ASSERT_EQ(sizeof(s_rows) / sizeof(s_rows[0]), size_t(S::ROLE_COUNT));
    // The order matters: position 0 must be dark and position 1 light, since the same number picks
    // the half of a row's colours.
    const S* schemes[2] = {S::get_scheme(S::SCHEME_DARK), S::get_scheme(S::SCHEME_LIGHT)};
    ASSERT_NE(schemes[0], nullptr);
    ASSERT_NE(schemes[1], nullptr);
    for (const Row& row : s_rows) {
        for (int s = 0; s < 2; ++s)
            for (int g = 0; g < 3; ++g) {
                const std::string expected = row.colors[s * 3 + g];
                const S::Group group = S::Group(g);
                const S::Role role = S::Role(row.value);
                // Only ROLE_REFERENCED has such entries: dark highlighted, light normal and light
                // highlighted.
                const bool unset = expected == "unset";
                EXPECT_EQ(text(schemes[s]->get_color(group, role)), unset ? "0,0,0" : expected)
                    << row.role << " scheme " << s << " group " << g;
                // The colour alone cannot tell an unset entry from a real black one.
                // ROLE_TEXT_STRONG in the light scheme is also 0,0,0 but has to report itself as
                // set.
                EXPECT_EQ(schemes[s]->is_set(group, role), !unset) << row.role << " scheme " << s << " group " << g;
                // Starting from 1 rather than 0 exposes an overload that leaves its outputs
                // untouched: a black entry would then come back as 1,1,1.
                unsigned char r = 1, gg = 1, b = 1;
                schemes[s]->get_color(group, role, r, gg, b);
                EXPECT_EQ(text(RUzuzVec3<unsigned char>(r, gg, b)), text(schemes[s]->get_color(group, role)));
            }
    }
    EXPECT_EQ(S::get_scheme(S::SCHEME_DARK), schemes[0]);  // built once
}

TEST(GuiColorSchemeTables, SchemesAreFoundByTheirShortNamesOnly)
{
    EXPECT_EQ(S::get_scheme(CoreString("light")), S::get_scheme(S::SCHEME_LIGHT));
    // A capital first letter finds the same scheme as the lower-case name.
    EXPECT_EQ(S::get_scheme(CoreString("Light")), S::get_scheme(S::SCHEME_LIGHT));
    EXPECT_EQ(S::get_scheme(CoreString("dark")), S::get_scheme(S::SCHEME_DARK));
    // The two directions use different names: get_scheme_name() returns SCHEME_LIGHT, yet looking
    // that string up gives null. A returned name therefore cannot be fed back into get_scheme().
    EXPECT_EQ(S::get_scheme(CoreString("SCHEME_LIGHT")), nullptr);
    EXPECT_EQ(S::get_scheme(CoreString("")), nullptr);
    EXPECT_EQ(S::get_scheme(CoreString("grey")), nullptr);
    EXPECT_EQ(S::get_scheme_name(S::SCHEME_DARK), "SCHEME_DARK");
    EXPECT_EQ(S::get_scheme_name(S::SCHEME_LIGHT), "SCHEME_LIGHT");
    // Numbers just past either end of the enumeration give an empty name and, below, a null
    // scheme, so callers with an unchecked number must test the pointer.
    EXPECT_EQ(S::get_scheme_name(S::Scheme(2)), "");
    EXPECT_EQ(S::get_scheme_name(S::Scheme(-1)), "");
    EXPECT_EQ(S::get_scheme(S::Scheme(2)), nullptr);
    EXPECT_EQ(S::get_scheme(S::Scheme(-1)), nullptr);
}

TEST(GuiColorSchemeTables, AGroupOrRoleOutsideTheTableReadsBlackAndWritesNothing)
{
    S scheme;
    // Works on a local scheme filled from the light one. Writing to the pointer from get_scheme()
    // would change the table shared with the other tests.
    scheme.set(*S::get_scheme(S::SCHEME_LIGHT));
    const S before = scheme;
    struct Case {
        // Covers one step past each end of both ranges, and a pair far outside. A group of 0 with
        // role 45 matters because each index has to be checked by itself: a combined offset could
        // still fall inside the table and hit another entry.
        int group, role;
    } cases[] = {{3, 0}, {-1, 0}, {0, 45}, {0, -1}, {2, 45}, {1000, 1000}};
    CoreLogCapture log;
    for (const Case& c : cases) {
        EXPECT_EQ(text(scheme.get_color(S::Group(c.group), S::Role(c.role))), "0,0,0") << c.group << "/" << c.role;
        EXPECT_FALSE(scheme.is_set(S::Group(c.group), S::Role(c.role)));
        scheme.set_color(S::Group(c.group), S::Role(c.role), 1, 2, 3);
    }
    // Each of the six cases makes three calls, a read, a flag query and a write, but the log has
    // to hold six messages in total, not eighteen.
    EXPECT_EQ(log.get_count(), sizeof(cases) / sizeof(cases[0]));
    // Compares all 45 * 3 = 135 entries, colour and flag, with the copy taken before the bad
    // writes, so a write that landed on some other valid entry shows up.
    for (int role = 0; role < S::ROLE_COUNT; ++role)
        for (int g = 0; g < S::GROUP_COUNT; ++g) {
            EXPECT_EQ(text(scheme.get_color(S::Group(g), S::Role(role))), text(before.get_color(S::Group(g), S::Role(role))));
            EXPECT_EQ(scheme.is_set(S::Group(g), S::Role(role)), before.is_set(S::Group(g), S::Role(role)));
        }
    // The neighbour entries of the last role and group stay apart.
    scheme.set_color(S::GROUP_HIGHLIGHTED, S::ROLE_LIST_ITEM, 9, 8, 7);
    // Both expected values are the light table's own: index 4 of the last row, and index 5 of the
    // row before it.
    EXPECT_EQ(text(scheme.get_color(S::GROUP_DISABLED, S::ROLE_LIST_ITEM)), "154,154,154");
    EXPECT_EQ(text(scheme.get_color(S::GROUP_HIGHLIGHTED, S::ROLE_TAB_TEXT_CURRENT)), "10,10,10");
}

TEST_F(GuiColorSchemeTest, AWidgetKeepsItsOwnEntryAndFollowsItsParentForTheOthers)
{
    RecordingWidget* parent = new RecordingWidget(*window, 0, 0, 200, 100);
    RecordingWidget* child = new RecordingWidget(*parent, 0, 0, 100, 50);
    const S* dark = S::get_scheme(S::SCHEME_DARK);
    EXPECT_EQ(text(child->get_color(S::GROUP_NORMAL, S::ROLE_TEXT)), text(dark->get_color(S::GROUP_NORMAL, S::ROLE_TEXT)));
    // Compares addresses, not colours: a widget without an entry of its own hands out the
    // application's scheme object itself. Code that keeps this reference has to expect a different
    // object after the widget's first set_color().
    EXPECT_EQ(&child->get_color_scheme(), &app().get_color_scheme());

    child->set_color(S::GROUP_NORMAL, S::ROLE_TEXT, 1, 2, 3);
    EXPECT_NE(&child->get_color_scheme(), &app().get_color_scheme());
    // The first set_color() gives the widget a scheme of its own, which knows the widget it has to
    // notify about changes.
    EXPECT_EQ(child->get_color_scheme().get_owner_widget(), child);
    EXPECT_EQ(text(child->get_color(S::GROUP_NORMAL, S::ROLE_TEXT)), "1,2,3");
    EXPECT_EQ(text(parent->get_color(S::GROUP_NORMAL, S::ROLE_TEXT)), text(dark->get_color(S::GROUP_NORMAL, S::ROLE_TEXT)));
    // Only the entry set differs; the others started as the parent's.
    EXPECT_EQ(text(child->get_color(S::GROUP_NORMAL, S::ROLE_BASE)), text(dark->get_color(S::GROUP_NORMAL, S::ROLE_BASE)));
    // The colour reads like the parent's, but the flag stays clear because the child did not set
    // it. The flag is what tells an inherited entry from an own one when the parent changes later.
    EXPECT_FALSE(child->get_color_scheme().is_set(S::GROUP_NORMAL, S::ROLE_BASE));

    // A later change of the parent reaches every entry the child did not set.
    parent->set_color(S::GROUP_NORMAL, S::ROLE_BASE, 40, 50, 60);
    // Changes the very entry the child has set. The child keeps 1,2,3 while the parent reads
    // 70,80,90; ROLE_BASE, which the child left alone, follows to 40,50,60.
    parent->set_color(S::GROUP_NORMAL, S::ROLE_TEXT, 70, 80, 90);
    EXPECT_EQ(text(child->get_color(S::GROUP_NORMAL, S::ROLE_BASE)), "40,50,60");
    EXPECT_EQ(text(child->get_color(S::GROUP_NORMAL, S::ROLE_TEXT)), "1,2,3");
    EXPECT_EQ(text(parent->get_color(S::GROUP_NORMAL, S::ROLE_TEXT)), "70,80,90");
}

TEST_F(GuiColorSchemeTest, ChangesRedrawTheTreeBelowSkipDestroyedWidgetsAndReachEveryWindow)
{
    RecordingWidget* parent = new RecordingWidget(*window, 0, 0, 200, 100);
    RecordingWidget* child = new RecordingWidget(*parent, 0, 0, 100, 50);
    RecordingWidget* grandchild = new RecordingWidget(*child, 0, 0, 50, 20);
    // Lives in the test and not in the widget, so it can still be read once the widget is
    // destroyed or deleted.
    int gone_visits = 0;
    SchemeCountingWidget* gone = new SchemeCountingWidget(*parent, 100, 0, 50, 50, gone_visits);
    RecordingWidget* sibling = new RecordingWidget(*window, 200, 0, 50, 50);
    TestWindow* other = new TestWindow(app(), 400, 40, 100, 100);
    RecordingWidget* elsewhere = new RecordingWidget(*other, 0, 0, 50, 50);
    window->show();
    other->show();
    // Mapped and drawn once, so that no redraw of the showing is counted.
    ASSERT_TRUE(pump_until([&] { return window->fl_window()->visible() && other->fl_window()->visible(); }));
    ASSERT_TRUE(pump_ticks(3));
    // Gives the grandchild its own border colour before anything is counted, so the later change
    // from above meets an entry it must not overwrite.
    grandchild->set_color(S::GROUP_NORMAL, S::ROLE_BORDER, 5, 5, 5);
    ASSERT_TRUE(pump_ticks(2));
    // Destroyed, not yet deleted: no change reaches it.
    gone->destroy();
    parent->set_color(S::GROUP_NORMAL, S::ROLE_MARK, 1, 1, 1);
    // Read before any pumping, while the destroyed widget may still be waiting for its deletion.
    // The update walk runs inside set_color(), so a visit would already have been counted.
    EXPECT_EQ(gone_visits, 0);
    ASSERT_TRUE(pump_ticks(2));
    // Taken after the pump, so the redraws caused by the two earlier set_color() calls are already
    // included.
    const int parent_before = parent->redraws, child_before = child->redraws, grand_before = grandchild->redraws;
    const int sibling_before = sibling->redraws, elsewhere_before = elsewhere->redraws;

    parent->set_color(S::GROUP_NORMAL, S::ROLE_BORDER, 200, 0, 0);
    ASSERT_TRUE(pump_ticks(2));
    EXPECT_EQ(parent->redraws, parent_before + 1);
    EXPECT_EQ(child->redraws, child_before + 1);
    // The grandchild redraws too, although its own border colour hides the new one: the update
    // passes through the whole branch and is not cut short where an entry is overridden.
    EXPECT_EQ(grandchild->redraws, grand_before + 1);
    // The sibling shares the window but not the branch, so a change on the parent leaves it alone.
    EXPECT_EQ(sibling->redraws, sibling_before);
    EXPECT_EQ(elsewhere->redraws, elsewhere_before);
    EXPECT_EQ(gone_visits, 0);
    EXPECT_EQ(text(child->get_color(S::GROUP_NORMAL, S::ROLE_BORDER)), "200,0,0");
    EXPECT_EQ(text(grandchild->get_color(S::GROUP_NORMAL, S::ROLE_BORDER)), "5,5,5");

    // Switching the application's scheme reaches every top window.
    app().set_color_scheme(*S::get_scheme(S::SCHEME_LIGHT));
    ASSERT_TRUE(pump_ticks(2));
    EXPECT_EQ(sibling->redraws, sibling_before + 1);
    EXPECT_EQ(elsewhere->redraws, elsewhere_before + 1);
    // One redraw from the parent's change and one from the switch, counted from the same starting
    // value.
    EXPECT_EQ(grandchild->redraws, grand_before + 2);
    EXPECT_EQ(text(elsewhere->get_color(S::GROUP_NORMAL, S::ROLE_BASE)), "255,255,255");
    EXPECT_EQ(text(child->get_color(S::GROUP_NORMAL, S::ROLE_BASE)), "255,255,255");
    EXPECT_EQ(text(child->get_color(S::GROUP_NORMAL, S::ROLE_BORDER)), "200,0,0");  // the parent's own entry
    EXPECT_EQ(text(parent->get_color(S::GROUP_NORMAL, S::ROLE_BORDER)), "200,0,0");
    EXPECT_EQ(text(grandchild->get_color(S::GROUP_NORMAL, S::ROLE_BORDER)), "5,5,5");
    // The fixture's TearDown() destroys its own window and knows nothing of this one.
    other->destroy();
}

TEST_F(GuiColorSchemeTest, ACopyNotifiesItsOwnerWhileItLivesAndNobodyAfter)
{
    RecordingWidget* widget = new RecordingWidget(*window, 0, 0, 100, 100);
    window->show();
    ASSERT_TRUE(pump_until([&] { return window->fl_window()->visible(); }));
    // Without an own entry the widget would return the application's scheme, and the copy below
    // would then not have the widget as its owner.
    widget->set_color(S::GROUP_NORMAL, S::ROLE_TEXT, 1, 1, 1);
    const auto copy = std::make_unique<S>(widget->get_color_scheme());
    EXPECT_EQ(copy->get_owner_widget(), widget);
    ASSERT_TRUE(pump_ticks(2));
    const int before = widget->redraws;
    copy->set_color(S::GROUP_NORMAL, S::ROLE_TEXT, 2, 2, 2);
    ASSERT_TRUE(pump_ticks(2));
    // Writing to the copy redraws the widget once, even though the widget's own scheme, and so its
    // colour, stays as it was.
    EXPECT_EQ(widget->redraws, before + 1);
    EXPECT_EQ(text(widget->get_color(S::GROUP_NORMAL, S::ROLE_TEXT)), "1,1,1");  // the copy is apart

    widget->destroy();
    // destroy() alone does not delete the widget; the owner is checked after the pending deletions
    // have run.
    ASSERT_TRUE(pump_deletions());
    EXPECT_EQ(copy->get_owner_widget(), nullptr);
    copy->set_color(S::GROUP_NORMAL, S::ROLE_TEXT, 3, 3, 3);  // no owner to reach
    EXPECT_EQ(text(copy->get_color(S::GROUP_NORMAL, S::ROLE_TEXT)), "3,3,3");

    // The application's scheme: copies reach the application while its
    // scheme lives.
    S app_copy(app().get_color_scheme());
    EXPECT_EQ(app_copy.get_owner_application(), &app());
    // A second scheme tied to the application, made so that it can be deleted while app() itself
    // stays alive.
    auto original = std::make_unique<S>(app());
    S orphan(*original);
    original.reset();
    // The copy loses its owner when the scheme it was copied from goes, although the application
    // still exists. The link follows the source scheme's life, not the application's.
    EXPECT_EQ(orphan.get_owner_application(), nullptr);
    orphan.set_color(S::GROUP_NORMAL, S::ROLE_TEXT, 4, 4, 4);
    // Writing to a scheme without an owner changes its colours but does not attach it again.
    EXPECT_EQ(orphan.get_owner_application(), nullptr);
}

TEST_F(GuiColorSchemeTest, TheApplicationStartsDarkAndListsBothSchemesInItsPreference)
{
    EXPECT_EQ(text(app().get_color_scheme().get_color(S::GROUP_NORMAL, S::ROLE_WINDOW)), "30,30,30");
    EXPECT_TRUE(app().get_color_scheme().is_set(S::GROUP_NORMAL, S::ROLE_WINDOW));
    // Looked up by group and key. The null check has to be an ASSERT because the item is
    // dereferenced below.
    AppItemPreferences* item = app().get_preferences().get_item("user_interface", "color_scheme");
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->get_preset_count(), 2u);
    EXPECT_EQ(item->get_preset_label(0), "Dark");
    // Preset values are strings holding the scheme's number, in the same order as the labels.
    // Swapping them would make the label Dark select the light scheme.
    EXPECT_EQ(item->get_preset_value(0), "0");
    EXPECT_EQ(item->get_preset_label(1), "Light");
    EXPECT_EQ(item->get_preset_value(1), "1");
    EXPECT_TRUE(item->is_hidden());
}

TEST_F(GuiColorSchemeTest, ChangingThePreferenceSwitchesTheApplicationsSchemeOnTheNextTimerPass)
{
    // Has no entries of its own, so its colours show whether the switch got from the application
    // down to the widgets.
    RecordingWidget* widget = new RecordingWidget(*window, 0, 0, 100, 100);
    AppItemPreferences* item = app().get_preferences().get_item("user_interface", "color_scheme");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->set_long_value(1));
    // Setting the preference does not switch at once, so the test pumps until the inherited colour
    // turns to the light value.
    ASSERT_TRUE(pump_until([&] { return text(widget->get_color(S::GROUP_NORMAL, S::ROLE_BASE)) == "255,255,255"; }));
    EXPECT_EQ(text(app().get_color_scheme().get_color(S::GROUP_NORMAL, S::ROLE_WINDOW)), "100,100,100");
    // A value that names no scheme keeps the one applied.
    ASSERT_TRUE(item->set_long_value(7));
    // Nothing changes that could be waited for, so a fixed number of ticks gives the application
    // time to look at the value.
    ASSERT_TRUE(pump_ticks(2));
    EXPECT_EQ(text(app().get_color_scheme().get_color(S::GROUP_NORMAL, S::ROLE_WINDOW)), "100,100,100");
    // Going back to 0 also shows that the ignored value did not stop later changes from being
    // picked up.
    ASSERT_TRUE(item->set_long_value(0));
    ASSERT_TRUE(pump_until([&] { return text(widget->get_color(S::GROUP_NORMAL, S::ROLE_BASE)) == "45,45,45"; }));
}
