// The text replace box: replacement in one string and in a list (every
// occurrence, empty search or replacement changing nothing), the result
// tree's colours, typing and Preview recomputing while Clear keeps the
// results, and the keys and buttons that validate or close, through the
// dialog's real modal loop.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <string>
#include <type_traits>
#include <vector>

#include "gui_controls_test_support.h"
#include "gui_modal_script_test_support.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/item_views/gui_tree.h"
#include "qd_gui/item_views/gui_tree_item_basic.h"
#include "qd_gui/text_editor/gui_text_replace_box.h"

namespace {

// Copies would share the children and the caller's lists.
static_assert(!std::is_copy_constructible_v<GuiTextReplaceBox>);
static_assert(!std::is_copy_assignable_v<GuiTextReplaceBox>);

// Built from pointer and length, so the copy does not rely on a terminating zero.
std::string str(const CoreString& s) { return std::string(s.get_data(), s.get_length()); }

// Goes through c_str(), so an item with a zero byte inside would be cut there; the texts of these
// tests have none.
CoreVector<CoreString> list(const std::vector<std::string>& items)
{
    CoreVector<CoreString> out;
    for (const std::string& s : items) out.add(CoreString(s.c_str()));
    return out;
}

std::vector<std::string> strs(const CoreBasicArray<CoreString>& items)
{
    std::vector<std::string> out;
    for (const CoreString& s : items) out.push_back(str(s));
    return out;
}

using Strings = std::vector<std::string>;

TEST(GuiTextReplaceBoxReplacement, EveryOccurrenceIsReplacedAndEmptyInputsChangeNothing)
{
    const struct {
        const char *text, *search, *replace, *expected;
        bool replaced;
    } cases[] = {
        {"a/b/a", "a", "x", "x/b/x", true},
        {"c", "a", "x", "c", false},
        {"abc", "a", "x", "xbc", true},         // at the start
        {"cba", "a", "x", "cbx", true},         // at the end
        {"aab", "a", "x", "xxb", true},         // side by side
        {"abab", "ab", "Z", "ZZ", true},        // a longer search text
        {"aaa", "aa", "b", "ba", true},         // occurrences do not overlap
        {"path/a", "", "x", "path/a", false},   // empty search
        {"path/a", "a", "", "path/a", false},   // empty replacement
        {"", "a", "x", "", false},              // empty text
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9", "e", "ete", true},
    };
    // Matches are taken from left to right and the scan goes on after each one: in "aaa" the
    // search "aa" uses the first two letters, and the single "a" left over stays, giving "ba". The
    // last row swaps two bytes for one, so its text shrinks from five bytes to three.
    for (const auto& c : cases) {
        // The old content must be overwritten even when the function returns false: the row with
        // an empty text expects "" and not "stale".
        CoreString result("stale");
        EXPECT_EQ(GuiTextReplaceBox::compute_text_replacement(c.text, result, c.search, c.replace), c.replaced)
            << c.text << " " << c.search;
        EXPECT_EQ(str(result), c.expected) << c.text << " " << c.search;
    }
    // Both output lists start with one old entry, to show that they are refilled and not appended
    // to: two texts in must give exactly two results and two flags.
    CoreVector<CoreString> results = list({"old"});
    CoreVector<bool> flags;
    flags.add(true);
    GuiTextReplaceBox::compute_text_replacement(list({"a/b/a", "c"}), results, flags, "a", "x");
    EXPECT_EQ(strs(results), (Strings{"x/b/x", "c"}));
    ASSERT_EQ(flags.get_count(), 2u);
    EXPECT_TRUE(flags[0]);
    EXPECT_FALSE(flags[1]);
}

class GuiTextReplaceBoxTest : public GuiControlsTest {
protected:
    GuiTextReplaceBox* open(const std::vector<std::string>& texts)
    {
        // The box fills results and flags of this fixture when it validates, so both must outlive
        // it. The fixture keeps the pointer for TearDown; a second open in the same test would
        // lose the first box.
        box = new GuiTextReplaceBox(app(), 200, 200, list(texts), results, flags);
        return box;
    }
    void TearDown() override
    {
        // Destroyed before the base teardown because the box was built on app(). The pointer is
        // null if a test ended before calling open.
        if (box) box->destroy();
        GuiControlsTest::TearDown();
    }
    // Text and shade of each row of a tree.
    static std::vector<std::pair<std::string, int>> rows(const GuiTree& tree)
    {
        // One colour component is enough to tell the shades apart: 200 for a row with a
        // replacement, 50 for one without. The cast relies on every child of the root being a
        // GuiTreeItemBasic.
        std::vector<std::pair<std::string, int>> out;
        for (GuiTreeItem* item : tree.get_root()->get_children_items())
            out.emplace_back(str(static_cast<GuiTreeItemBasic*>(item)->get_name()), item->get_text_color().x);
        return out;
    }
    static void type(GuiLineEdit& field, const char* text)
    {
        // The change event is raised by hand after the text is set, since it is the event that
        // makes the box recompute its results.
        field.set_text(text, false);
        field.raise_event(GuiEvents::s_line_edit_changed);
    }
    // Runs the dialog with the steps; true when it closed by itself.
    bool run(std::vector<std::function<bool()>> steps)
    {
        ModalScript script(app(), [&] { box->hide(); });
        // Waits for the box to be shown, so the steps that follow act on an open dialog.
        script.then([&] { return box->is_shown(); });
        for (auto& step : steps) script.then(step);
        // The script has to be started first, because show() runs the modal loop and comes back
        // when the dialog has closed.
        script.start();
        box->show();
        return script.finished();
    }
    GuiTextReplaceBox* box = nullptr;
    CoreVector<CoreString> results;
    CoreVector<bool> flags;
};

using Rows = std::vector<std::pair<std::string, int>>;

TEST_F(GuiTextReplaceBoxTest, TypingRecomputesTheResultsBrightWhereReplaced)
{
    open({"a/b/a", "c"});
    EXPECT_EQ(rows(box->get_result_tree()), Rows{});  // the caller's empty list
    type(box->get_search_field(), "a");
    EXPECT_EQ(rows(box->get_result_tree()), (Rows{{"a/b/a", 50}, {"c", 50}}));  // no replacement yet
    type(box->get_replace_field(), "x");
    EXPECT_EQ(rows(box->get_result_tree()), (Rows{{"x/b/x", 200}, {"c", 50}}));

    // Clear empties the fields without recomputing; Preview recomputes.
    box->get_clear_button().raise_event(GuiEvents::s_push_button_click);
    EXPECT_EQ(str(box->get_search_field().get_text()), "");
    EXPECT_EQ(str(box->get_replace_field().get_text()), "");
    EXPECT_EQ(rows(box->get_result_tree()), (Rows{{"x/b/x", 200}, {"c", 50}}));
    // Both fields are empty by now, and an empty search replaces nothing, so the rows fall back to
    // the incoming texts in the dark shade.
    box->get_preview_button().raise_event(GuiEvents::s_push_button_click);
    EXPECT_EQ(rows(box->get_result_tree()), (Rows{{"a/b/a", 50}, {"c", 50}}));
    std::vector<std::string> incoming;
    for (const auto& row : rows(box->get_incoming_tree())) incoming.push_back(row.first);
    EXPECT_EQ(incoming, (Strings{"a/b/a", "c"}));
}

TEST_F(GuiTextReplaceBoxTest, ReturnValidatesAndStaysWhileEscapeClosesWithout)
{
    open({"a/b/a", "c"});
    // Each validation starts again from the incoming texts: the second one turns "a/b/a" into
    // "yy/b/yy", whereas searching "a" in the earlier result "x/b/x" would find nothing. The third
    // text, "zz", is typed but not validated before Escape.
    EXPECT_TRUE(run({[&] {
                         type(box->get_search_field(), "a");
                         type(box->get_replace_field(), "x");
                         EXPECT_EQ(send_key(*box, FL_Enter), 1);
                         EXPECT_EQ(strs(results), (Strings{"x/b/x", "c"}));
                         return box->is_shown();
                     },
                     [&] {
                         type(box->get_replace_field(), "yy");
                         send_key(*box, FL_KP_Enter);
                         return box->is_shown();
                     },
                     [&] {
                         type(box->get_replace_field(), "zz");
                         send_key(*box, FL_Escape);
                         return !box->is_shown();
                     }}));
    EXPECT_FALSE(box->is_shown());
    EXPECT_EQ(strs(results), (Strings{"yy/b/yy", "c"}));  // the last validation, not the later text
    ASSERT_EQ(flags.get_count(), 2u);
    EXPECT_TRUE(flags[0]);
    EXPECT_FALSE(flags[1]);
}

TEST_F(GuiTextReplaceBoxTest, ApplyValidatesAndClosesCancelClosesWithout)
{
    // The search text also matches inside a word, so "done" becomes "d1" and both flags end up
    // true.
    open({"one", "done"});
    EXPECT_TRUE(run({[&] {
        type(box->get_search_field(), "one");
        type(box->get_replace_field(), "1");
        box->get_cancel_button().raise_event(GuiEvents::s_push_button_click);
        return !box->is_shown();
    }}));
    // Typing has already recomputed the results inside the box, yet the caller's lists stay empty
    // until a validation.
    EXPECT_TRUE(results.is_empty());
    EXPECT_TRUE(flags.is_empty());
    // The same box is shown a second time without typing again: Cancel has kept the fields, so
    // Apply still replaces "one" by "1".
    EXPECT_TRUE(run({[&] {
        box->get_apply_button().raise_event(GuiEvents::s_push_button_click);
        return !box->is_shown();
    }}));
    EXPECT_EQ(strs(results), (Strings{"1", "d1"}));
    ASSERT_EQ(flags.get_count(), 2u);
    EXPECT_TRUE(flags[0] && flags[1]);
}

TEST_F(GuiTextReplaceBoxTest, ResultsWithoutFlagsOfTheirOwnAreShownUnchanged)
{
    // Three results come with a single flag. As the counts differ, even "p", whose own flag is
    // true, is shown in the dark shade, and the one incoming text does not limit the number of
    // result rows.
    results = list({"p", "q", "r"});
    flags.add(true);
    open({"p"});
    EXPECT_EQ(rows(box->get_result_tree()), (Rows{{"p", 50}, {"q", 50}, {"r", 50}}));
    EXPECT_EQ(strs(box->get_resulting_texts()), (Strings{"p", "q", "r"}));
}

TEST_F(GuiTextReplaceBoxTest, TheCallersListsAreForgottenWhenTheBoxIsCleared)
{
    open({"a"});
    type(box->get_search_field(), "a");
    type(box->get_replace_field(), "b");
    // The fields were filled first, so that a box still holding the lists would have "b" to write
    // for "a".
    box->clear();
    box->validate_replacement();  // writes nowhere
    EXPECT_TRUE(results.is_empty());
    EXPECT_EQ(rows(box->get_incoming_tree()), Rows{});
    EXPECT_EQ(rows(box->get_result_tree()), Rows{});
}

}  // namespace
