// The spreadsheet model: columns, rows, the tree of rows and its
// visibility, sorting and word search; the tree kept against a brute-force
// model through random edits; rows whose cells are prepared when first
// reached, and rows added in one batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gui_spreadsheet_test_support.h"
#include "qd_base/core_log.h"
#include "qd_base/testing/core_log_capture.h"

namespace {


// Copies the search words into plain strings, in the sheet's order, so that they can be compared
// with a literal list.
std::vector<std::string> words_of(const GuiSpreadsheet& sheet)
{
    std::vector<std::string> out;
    for (const CoreString& w : sheet.get_highlight_text()) out.push_back(w.get_data());
    return out;
}

// The indices of the visible rows, top to bottom. They are only as fresh as the last
// compute_rows_visibility().
std::vector<int> visible_of(const GuiSpreadsheet& sheet)
{
    return std::vector<int>(sheet.get_visible_rows().begin(), sheet.get_visible_rows().end());
}

TEST_F(GuiSpreadsheetTest, ModelCases)
{
    // Each case gets a new sheet from the loop at the end, so it may leave its sheet in whatever
    // state it likes.
    struct Case {
        const char* name;
        std::function<void(TestSheet&)> check;
    };
    const Case cases[] = {
        {"a new sheet", [](TestSheet& s) {
             // get_columns() already holds one entry while get_column_count() reports 0, so the
             // two must not be used for each other.
             EXPECT_EQ(s.get_columns().get_count(), 1u);
             EXPECT_EQ(s.get_column_count(), 0u);
             EXPECT_EQ(s.get_header_row_width(), 30);
             EXPECT_EQ(s.get_header_column_height(), 20);
             EXPECT_EQ(s.get_class_info().get_name(), CoreString("GuiSpreadsheet"));
         }},
        {"a sort type taken twice", [](TestSheet& s) {
             EXPECT_TRUE(s.add_column_type(7, "Name"));
             // A sort type can belong to one column only: the second call with 7 returns false and
             // adds nothing.
             EXPECT_FALSE(s.add_column_type(7, "Again"));
             EXPECT_EQ(s.get_column_count(), 1u);
             EXPECT_EQ(s.get_column_width(0), 125);
             EXPECT_EQ(s.get_column_sort_type(0), 7);
         }},
        {"the sort order cycles", [](TestSheet& s) {
             SheetEvents events(s);
             s.set_sort_type(-1);
             EXPECT_EQ(s.get_sort_type(), -1);
             s.set_sort_type(2);
             std::vector<int> orders{s.get_sort_order()};
             // Setting the same type again moves the order on, from 1 to -1 to 0 and back to 1.
             for (int i = 0; i < 3; ++i) s.set_sort_type(2), orders.push_back(s.get_sort_order());
             EXPECT_EQ(orders, (std::vector<int>{1, -1, 0, 1}));
             // One event for each of the four calls with type 2. The call with -1 on the new sheet
             // raises none.
             EXPECT_EQ(events.count(GuiEvents::s_spreadsheet_column_sort_changed), 4);
         }},
        {"collapsing hides descendants, hiding hides them too", [](TestSheet& s) {
             s.set_tree_mode(true);
             // 0 ( 1 ( 2 ) 3 ) 4
             for (int i = 0; i < 5; ++i) s.add_row(text_row(s, {"r"}), false);
             // The counts of direct children turn the flat list into a tree, read in pre-order.
             // Row 0 takes two and row 1 takes one, so row 2 belongs to row 1 and row 3 is the
             // second child of row 0.
             s.get_row(0)->set_children_count(2);
             s.get_row(1)->set_children_count(1);
             s.expand_all(true);
             s.compute_rows_visibility();
             EXPECT_EQ(visible_of(s), (std::vector<int>{0, 1, 2, 3, 4}));
             s.get_row(1)->set_show_children(false);
             // Row flags reach the list of visible rows only through this call, so it follows each
             // change before the list is read.
             s.compute_rows_visibility();
             EXPECT_EQ(visible_of(s), (std::vector<int>{0, 1, 3, 4}));
             s.get_row(1)->set_show_children(true);
             // Hiding takes away the row itself and its whole subtree, leaving row 4. Collapsing
             // it, as done further down, keeps row 0 in view.
             s.get_row(0)->set_hidden(true);
             s.compute_rows_visibility();
             EXPECT_EQ(visible_of(s), (std::vector<int>{4}));
             s.get_row(0)->set_hidden(false);
             s.get_row(0)->set_show_children(false);
             s.compute_rows_visibility();
             EXPECT_EQ(visible_of(s), (std::vector<int>{0, 4}));
         }},
        {"the show bit alone is collapsed", [](TestSheet& s) {
             GuiSpreadsheetRow& row = text_row(s, {"r"});
             s.add_row(row, false);
             // The flag is remembered but has no effect without children: it reads as false here
             // and as true once the count is 2.
             row.set_show_children(true);
             EXPECT_FALSE(row.is_show_children());
             row.set_children_count(2);
             EXPECT_TRUE(row.is_show_children());
             // Setting the count back to 0 does not turn the row into a leaf again; it still
             // reports children and still shows them.
             row.set_children_count(0);
             EXPECT_TRUE(row.has_children());
             EXPECT_TRUE(row.is_show_children());
         }},
        {"remove_row gives the row back, remove_all_data deletes", [](TestSheet& s) {
             // The cells count their deletion in here, so it must outlive them. The last two go
             // with remove_all_data(true), before this leaves its scope.
             CountingCell::Counts counts;
             for (int i = 0; i < 3; ++i) {
                 GuiSpreadsheetRow& row = *new GuiSpreadsheetRow(s);
                 row.add_cell(new CountingCell(row, "c", counts));
                 s.add_row(row, false);
             }
             GuiSpreadsheetRow* taken = s.get_row(1);
             s.remove_row(1);
             // remove_row() only takes the row out of the sheet. The caller owns it from then on,
             // and its cells can still be read.
             EXPECT_EQ(counts.deleted, 0);
             EXPECT_EQ(s.get_row_count(), 2u);
             // A row the sheet does not hold gives -1, here as its unsigned value.
             EXPECT_EQ(s.get_row_index(taken), static_cast<unsigned>(-1));
             EXPECT_EQ(taken->get_cell(0)->get_text(), CoreString("c"));
             std::unique_ptr<GuiSpreadsheetRow> owned(taken);
             owned.reset();
             EXPECT_EQ(counts.deleted, 1);
             s.remove_all_data(true);
             EXPECT_EQ(counts.deleted, 3);
             EXPECT_EQ(s.get_row_count(), 0u);
         }},
        {"move_row counts positions before the move", [](TestSheet& s) {
             for (const char* t : {"a", "b", "c", "d", "e", "f", "g"}) s.add_row(text_row(s, {t}), false);
             // The target means the row that stood there before the move: "c" goes in front of
             // "f", then at 5, and so ends up at 4. Moving up needs no such shift, and "f" lands
             // exactly at 2.
             s.move_row(2, 5);
             EXPECT_EQ(s.texts(), (std::vector<std::string>{"a", "b", "d", "e", "c", "f", "g"}));
             s.move_row(5, 2);
             EXPECT_EQ(s.texts(), (std::vector<std::string>{"a", "b", "f", "d", "e", "c", "g"}));
         }},
        {"searched words", [](TestSheet& s) {
             s.set_highlight_text("", false);
             EXPECT_TRUE(words_of(s).empty());
             s.set_highlight_text("  a   b  ", false);
             EXPECT_EQ(words_of(s), (std::vector<std::string>{"a", "b"}));
             // Asterisks around a word are dropped and the word is lowered in case. "*" and "**"
             // come down to one single "*".
             s.set_highlight_text("* ** *Cam*", false);
             EXPECT_EQ(words_of(s), (std::vector<std::string>{"*", "cam"}));
             // The word "*" lets through any text, even an empty one.
             s.set_highlight_text("*", false);
             EXPECT_TRUE(s.is_valid_by_text_filter("anything"));
             EXPECT_TRUE(s.is_valid_by_text_filter(""));
             // Switched on before the text is set, so that "Ab" keeps its capital and no longer
             // matches "ab".
             s.enable_case_sensitive_highlight(true, false);
             s.set_highlight_text("Ab", false);
             EXPECT_EQ(words_of(s), (std::vector<std::string>{"Ab"}));
             EXPECT_FALSE(s.is_valid_by_text_filter("ab"));
         }},
        {"every word anywhere, overlaps allowed", [](TestSheet& s) {
             // Both words must occur, though they may share letters: in "AB", "ab" starts at 0 and
             // "b" at 1. The text "a" holds neither of them.
             s.set_highlight_text("ab b", false);
             EXPECT_TRUE(s.is_valid_by_text_filter("AB"));
             EXPECT_FALSE(s.is_valid_by_text_filter("a"));
             s.clear_highlight_text();
             EXPECT_TRUE(s.is_valid_by_text_filter("a"));
         }},
        {"a 65th column is refused", [](TestSheet& s) {
             // Starts capturing before the refusals below, so that their warnings can be counted.
             CoreLogCapture log;
             for (int i = 0; i < 64; ++i) EXPECT_EQ(s.add_column("c", true), i);
             // The 1.0 and the 10 pick two different overloads. Both must refuse, as must
             // add_column_type(), which makes the three warnings counted below.
             EXPECT_EQ(s.add_column("late", 1.0, true, true), -1);
             EXPECT_EQ(s.add_column("late", 10, true, true), -1);
             EXPECT_FALSE(s.add_column_type(3, "late"));
             EXPECT_EQ(s.get_column_count(), 64u);
             ASSERT_EQ(log.get_texts(CoreLogHandler::LEVEL_WARNING).size(), 3u);
             EXPECT_TRUE(log.contains("column \"late\" is not added", CoreLogHandler::LEVEL_WARNING));
         }},
        {"bad column and cell indices change nothing", [](TestSheet& s) {
             s.add_column("a", true);
             s.remove_column(3);
             s.remove_column(-1);
             EXPECT_EQ(s.get_column_count(), 1u);
             GuiSpreadsheetRow& row = text_row(s, {"x"});
             s.add_row(row, false);
             // set_cell() takes the cell over only when it succeeds. The failing call therefore
             // gets a borrowed pointer while this one keeps ownership, and the second call, which
             // succeeds, gets the released one.
             std::unique_ptr<GuiSpreadsheetCell> cell(new GuiSpreadsheetCellBasicText(row, "y"));
             EXPECT_FALSE(row.set_cell(1, cell.get()));
             EXPECT_EQ(row.get_cell_count(), 1u);
             EXPECT_TRUE(row.set_cell(0, cell.release()));
             EXPECT_EQ(row.get_cell(0)->get_text(), CoreString("y"));
             // Reading a column that does not exist gives a neutral answer: -1, an empty title, no
             // icon, and false for the highlight.
             EXPECT_EQ(s.get_column_width(5), -1);
             EXPECT_TRUE(s.get_column_title(5).is_empty());
             EXPECT_EQ(s.get_column_icon(5), nullptr);
             EXPECT_FALSE(s.is_highlight_text_enabled(5, 0));
         }},
        {"a flat sort is stable, rows without the cell go last, visibility follows", [](TestSheet& s) {
             // The second text numbers the rows in their first order, so that the result shows how
             // ties were settled. The lone nullptr makes a row without cells.
             const std::vector<std::vector<const char*>> rows = {
                 {"b", "1"}, {"a", "2"}, {nullptr}, {"b", "3"}, {"B", "4"}, {"a", "5"}};
             for (const auto& r : rows) {
                 GuiSpreadsheetRow& row = *new GuiSpreadsheetRow(s);
                 for (const char* t : r)
                     if (t) row.add_cell(new GuiSpreadsheetCellBasicText(row, t));
                 s.add_row(row, false);
             }
             auto seconds = [&] {
                 std::string out;
                 for (GuiSpreadsheetRow* row : s.get_rows())
                     out += row->get_cell(1) ? row->get_cell(1)->get_text().get_data() : "-";
                 return out;
             };
             s.compute_rows_visibility();
             s.set_sort_type(0);
             s.sorting_rows_by_selected_column();
             // Capitals sort before small letters: "B" (4), then the two "a" rows (2, 5), then the
             // two "b" rows (1, 3). Equal rows keep their first order.
             EXPECT_EQ(seconds(), "42513-");
             EXPECT_TRUE(s.is_rows_visibility_dirty());
             s.set_sort_order(-1);
             s.sorting_rows_by_selected_column();
             // Turning the order round reverses the groups but not the ties within them, and the
             // row without a cell stays last.
             EXPECT_EQ(seconds(), "13254-");
         }},
        {"sorting keeps the selected rows and the cursor row", [](TestSheet& s) {
             for (const char* t : {"c", "a", "b"}) s.add_row(text_row(s, {t}), false);
             // Selection and cursor both start on "c" at 0. They belong to the row and not to the
             // position, so after sorting both are found at 2.
             s.set_selection_row(0, true);
             s.set_cursor_position(0, 0);
             s.set_sort_type(0);
             s.sorting_rows_by_selected_column();
             EXPECT_EQ(s.texts(), (std::vector<std::string>{"a", "b", "c"}));
             CoreVector<unsigned> selected;
             s.get_selected_rows(selected);
             ASSERT_EQ(selected.get_count(), 1u);
             EXPECT_EQ(selected[0], 2u);
             // Starts from a value that no position has, so the check below can only pass if the
             // call wrote the row.
             int c = -9, r = -9;
             s.get_cursor_position(c, r);
             EXPECT_EQ(r, 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sheet for each case, so that columns and rows from one cannot affect the next.
        TestSheet& s = sheet();
        c.check(s);
        s.destroy();
    }
}

// ---- The tree against a model -----------------------------------------------------------------------------------

struct Node {
    // Null for the root, which stands for no row of the sheet. Walks up the parents stop there.
    GuiSpreadsheetRow* row = nullptr;
    Node* parent = nullptr;
    // In sibling order. The pointers do not own; ModelTree::storage does.
    std::vector<Node*> children;
    bool expanded = false;
    bool hidden = false;
};

// A plain tree that receives the same edits as the sheet. It works out depth, totals and
// visibility from scratch by walking parents and children, so it shares no shortcuts with the code
// under test.
class ModelTree {
public:
    Node root;
    // Owns the nodes. A removed node stays here, only out of reach from the root, so pointers to
    // it never dangle during a run.
    std::vector<std::unique_ptr<Node>> storage;

    // Lists the nodes in the order the sheet must hold its rows. Children go on the stack in
    // reverse, so the first one comes off first: for A(B, C) and D, A is taken, then B, C and D.
    std::vector<Node*> preorder() const
    {
        std::vector<Node*> out;
        std::vector<Node*> stack(root.children.rbegin(), root.children.rend());
        while (!stack.empty()) {
            Node* n = stack.back();
            stack.pop_back();
            out.push_back(n);
            stack.insert(stack.end(), n->children.rbegin(), n->children.rend());
        }
        return out;
    }
    static int depth(const Node* n)
    {
        int d = 0;
        // Stops at the root by its null row, so a row at the top has depth 0.
        for (const Node* p = n->parent; p && p->row; p = p->parent) ++d;
        return d;
    }
    static int total(const Node* n)
    {
        int t = 0;
        for (const Node* c : n->children) t += 1 + total(c);
        return t;
    }
    // A row shows if it is not hidden itself and each ancestor is both expanded and not hidden.
    static bool shown(const Node* n)
    {
        if (n->hidden) return false;
        for (const Node* p = n->parent; p && p->row; p = p->parent)
            if (p->hidden || !p->expanded || p->children.empty()) return false;
        return true;
    }
    // Takes the node out of its parent's list but leaves n->parent as it was; the caller must set
    // the new parent. The node must be in that list, because erasing at the end iterator is
    // undefined.
    static void detach(Node* n)
    {
        auto& siblings = n->parent->children;
        siblings.erase(std::find(siblings.begin(), siblings.end(), n));
    }
};

// Compares each row with its node: place, counts, depth, parent, visibility and offset. A fatal
// check leaves only this function, so the caller has to look at HasFailure() itself.
void expect_same_tree(TestSheet& s, const ModelTree& model)
{
    // Both results are worked out anew from the edited rows before anything is compared.
    s.compute_depth_of_item_tree();
    s.compute_rows_visibility();
    const std::vector<Node*> order = model.preorder();
    // The loop indexes rows and nodes together, so their numbers must agree first.
    ASSERT_EQ(s.get_row_count(), order.size());
    std::vector<int> shown;
    for (unsigned i = 0; i < order.size(); ++i) {
        const Node* n = order[i];
        GuiSpreadsheetRow* row = s.get_row(static_cast<int>(i));
        ASSERT_EQ(row, n->row) << "row " << i;
        EXPECT_EQ(row->get_children_count(), static_cast<int>(n->children.size())) << "row " << i;
        EXPECT_EQ(row->has_children(), !n->children.empty()) << "row " << i;
        EXPECT_EQ(row->get_depth_in_tree(), ModelTree::depth(n)) << "row " << i;
        EXPECT_EQ(row->get_total_sub_children_count(), ModelTree::total(n)) << "row " << i;
        const int parent = n->parent->row ? static_cast<int>(s.get_row_index(n->parent->row)) : -1;
        EXPECT_EQ(row->get_parent_index(), parent) << "row " << i;
        if (ModelTree::shown(n)) shown.push_back(static_cast<int>(i));
    }
    EXPECT_EQ(visible_of(s), shown);
    EXPECT_EQ(s.get_visible_row_count(), static_cast<int>(shown.size()));
    // Shown rows are stacked by their pitch.
    int y = 0;
    for (const int& i : shown) {
        // Offsets add up over the shown rows only; a hidden or collapsed row takes no height.
        EXPECT_EQ(s.get_row_offset(static_cast<unsigned>(i)), y) << "row " << i;
        y += s.get_row_pitch(static_cast<unsigned>(i));
    }
}

TEST_F(GuiSpreadsheetTest, RandomTreeEditsKeepThePreorderTree)
{
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        // Seeded with the run's number, so that a failing seed can be run again with the same
        // engine sequence.
        std::mt19937 rng(seed);
        size_t largest = 0;
        // Gives a number from 0 to n - 1. n must not be 0, since n - 1 would wrap round to the
        // largest value.
        auto pick = [&](const size_t& n) {
            return static_cast<unsigned>(std::uniform_int_distribution<size_t>(0, n - 1)(rng));
        };
        TestSheet& s = sheet();
        s.set_tree_mode(true);
        ModelTree model;
        // The first two runs may grow large; the others stay near 300 rows, where removing, moving
        // and collapsing come up more often for each row.
        const unsigned limit = seed <= 2 ? 2000 : 300;
        int label = 0;
        for (int step = 0; step < 3000; ++step) {
            std::vector<Node*> order = model.preorder();
            const unsigned n = static_cast<unsigned>(order.size());
            // Of 16 values, 6 to 15 insert and the rest edit what is there. At the limit only 0 to
            // 5 are drawn, so the tree cannot grow past it. An empty tree can only take an insert.
            const unsigned op = n == 0 ? 0 : pick(n < limit ? 16 : 6);
            auto index_of = [&](const Node* node) { return static_cast<unsigned>(s.get_row_index(node->row)); };
            if (op >= 6 || n == 0) {
                // Insert a leaf under a random parent (or at the top) at a random sibling place.
                Node* parent = n && pick(4) ? order[pick(n)] : &model.root;
                // One place more than there are children, so that adding behind the last one is
                // drawn too.
                const unsigned at = pick(parent->children.size() + 1);
                unsigned index;
                // Before an existing sibling, the new row takes that sibling's index.
                if (at < parent->children.size()) index = index_of(parent->children[at]);
                else if (parent->row) {
                    // Behind the last sibling, the row must go after the parent's whole subtree.
                    // Following the last child down finds the final row of it, and the index after
                    // that is the place.
                    const Node* last = parent;
                    while (!last->children.empty()) last = last->children.back();
                    index = index_of(last) + 1;
                } else index = n;
                auto node = std::make_unique<Node>();
                node->row = &text_row(s, {std::to_string(label++).c_str()});
                node->parent = parent;
                parent->children.insert(parent->children.begin() + at, node.get());
                // The parent comes before the place of insertion in pre-order, so its index is the
                // same before and after the new row goes in.
                if (parent->row) s.insert_row(index, *node->row, index_of(parent));
                else s.insert_row(index, *node->row);
                model.storage.push_back(std::move(node));
            } else if (op == 0) {
                // Remove one row: its children take its place.
                Node* node = order[pick(n)];
                // Done before the model changes, while the node still has its row to look the
                // index up by.
                s.remove_row(static_cast<int>(index_of(node)));
                auto& siblings = node->parent->children;
                auto it = siblings.erase(std::find(siblings.begin(), siblings.end(), node));
                for (Node* child : node->children) child->parent = node->parent;
                // erase() returned the place of the removed node, so its children go in there, in
                // their own order and between the same neighbours.
                siblings.insert(it, node->children.begin(), node->children.end());
                // The sheet has given the row back, so it is deleted here at the end of the
                // branch.
                std::unique_ptr<GuiSpreadsheetRow> owned(node->row);
                node->row = nullptr;
                node->children.clear();
            } else if (op == 1) {
                // Move a subtree before another row, or to the end.
                const unsigned from = pick(n), to = pick(n + 1);
                Node* node = order[from];
                // Will be the index after the subtree. A subtree is one unbroken stretch in
                // pre-order, so the search stops at the first row that does not have the moved
                // node among its ancestors.
                unsigned end = from + 1;
                while (end < n) {
                    const Node* p = order[end];
                    while (p && p != node) p = p->parent;
                    if (p != node) break;
                    ++end;
                }
                s.move_row(from, to);
                // Moving a row to itself or into its own subtree changes nothing, so the model
                // stays as it is. The target end is not in this group: with A(B) and then C,
                // moving B before C takes it out of A to the top level.
                if (to == from || (to > from && to < end)) continue;
                ModelTree::detach(node);
                if (to == n) {
                    // Moved to the end, a subtree joins the top level, however deep it was before.
                    node->parent = &model.root;
                    model.root.children.push_back(node);
                } else {
                    Node* target = order[to];
                    auto& siblings = target->parent->children;
                    // The target is looked up after the node was detached, because that may have
                    // shifted the siblings.
                    siblings.insert(std::find(siblings.begin(), siblings.end(), target), node);
                    node->parent = target->parent;
                }
            } else if (op == 2 || op == 3) {
                Node* node = order[pick(n)];
                node->expanded = op == 2;
                node->row->set_show_children(node->expanded);
            } else if (op == 4) {
                const bool show = pick(2) == 0;
                s.expand_all(show);
                // Leaves get the flag as well, so a leaf that is given children later starts out
                // expanded or collapsed to match the sheet.
                for (Node* node : order) node->expanded = show;
            } else {
                Node* node = order[pick(n)];
                node->hidden = !node->hidden;
                node->row->set_hidden(node->hidden);
            }
            largest = std::max(largest, order.size());
            if (step % 97 == 0 || step == 2999) expect_same_tree(s, model);
            // Ends the run at the first difference, since each later step would only repeat it.
            if (HasFailure()) return;
        }
        if (seed <= 2) {
            // Makes sure the big runs did become big. About 10 of 16 steps insert and 1 removes, a
            // gain of 9 / 16 over 3000 steps, or nearly 1690 rows.
            EXPECT_GE(largest, 1500u);
        }
        s.destroy();
    }
}

TEST_F(GuiSpreadsheetTest, TreeSortOrdersSiblingsAndCarriesSubtrees)
{
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        auto pick = [&](const unsigned& n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng); };
        TestSheet& s = sheet();
        s.set_tree_mode(true);
        // A random pre-order tree: each new row goes under a random open ancestor.
        std::vector<GuiSpreadsheetRow*> parent_of;
        // Indices of the rows from the top down to the latest one. Rows are added at the end,
        // under the last entry left after random removals, so the list is in pre-order as it
        // grows.
        std::vector<unsigned> open;
        const unsigned n = 50 + pick(400);
        const char* keys[] = {"b", "a", "B", "10", "9", "aa", nullptr};
        for (unsigned i = 0; i < n; ++i) {
            while (!open.empty() && pick(3) == 0) open.pop_back();
            const char* key = keys[pick(7)];
            GuiSpreadsheetRow& row = *new GuiSpreadsheetRow(s);
            // A row without the key has no cell at all.
            if (key) row.add_cell(new GuiSpreadsheetCellBasicText(row, key));
            if (open.empty()) {
                s.insert_row(i, row);
                parent_of.push_back(nullptr);
            } else {
                s.insert_row(i, row, open.back());
                // Keeps the parent as a pointer, because sorting changes the indices.
                parent_of.push_back(s.get_row(static_cast<int>(open.back())));
            }
            open.push_back(i);
        }
        // The order before sorting; it settles what ties must look like afterwards.
        std::vector<GuiSpreadsheetRow*> before(s.get_rows().begin(), s.get_rows().end());
        s.compute_depth_of_item_tree();
        s.compute_rows_visibility();
        const int order = pick(2) ? 1 : -1;
        s.set_sort_type(0);
        // Comes after set_sort_type(), which starts with order 1, as the other sort cases also
        // rely on.
        if (order == -1) s.set_sort_order(-1);
        s.sorting_rows_by_selected_column();
        EXPECT_TRUE(s.is_rows_visibility_dirty());
        // Sorting has moved the rows, so the tree data is worked out again before parent indices
        // are read.
        s.compute_depth_of_item_tree();

        // Every row keeps its parent; siblings are in order; ties keep theirs.
        auto original = [&](GuiSpreadsheetRow* row) {
            return static_cast<unsigned>(std::find(before.begin(), before.end(), row) - before.begin());
        };
        // One group for each possible parent index, and the last one, n, for the rows at the top,
        // whose parent index is -1.
        std::vector<std::vector<GuiSpreadsheetRow*>> siblings(n + 1);
        for (unsigned i = 0; i < n; ++i) {
            GuiSpreadsheetRow* row = s.get_row(static_cast<int>(i));
            const int p = row->get_parent_index();
            GuiSpreadsheetRow* parent = p < 0 ? nullptr : s.get_row(p);
            // Compares pointers, not indices: the parent may have moved, but it must still be the
            // same row.
            ASSERT_EQ(parent, parent_of[original(row)]) << "row " << i;
            siblings[p < 0 ? n : static_cast<unsigned>(p)].push_back(row);
        }
        for (const auto& group : siblings)
            for (size_t k = 1; k < group.size(); ++k) {
                GuiSpreadsheetCell* a = group[k - 1]->get_cell(0);
                GuiSpreadsheetCell* b = group[k]->get_cell(0);
                const bool a_key = a != nullptr, b_key = b != nullptr;
                // Holds for both orders: rows without the cell gather at the end of their group
                // even when the sort is turned round.
                ASSERT_FALSE(!a_key && b_key) << "a row without the cell before one with it";
                if (!a_key && !b_key) {
                    EXPECT_LT(original(group[k - 1]), original(group[k]));
                    continue;
                }
                if (!b_key) continue;
                // Multiplying by the order lets one check serve both ways. With order -1, "b"
                // before "a" compares above 0, and the product falls below 0 as wanted.
                const int r = a->compare(b) * order;
                EXPECT_LE(r, 0);
                if (r == 0) {
                    EXPECT_LT(original(group[k - 1]), original(group[k]));
                }
            }
        s.destroy();
    }
}

}  // namespace

namespace {
// A row whose cells are made ready when first reached: the preparation
// writes the column count it saw into cell 0.
class PendingRow : public GuiSpreadsheetRow {
public:
    explicit PendingRow(GuiSpreadsheet& sheet) : GuiSpreadsheetRow(sheet) {}
    // Lets the test mark the cells as pending; from then on, reaching them must call
    // prepare_cells() first.
    void give_new_data() { set_cells_pending(); }
    int prepared = 0;

protected:
    void prepare_cells() override
    {
        ++prepared;
        // Reads cell 0 through get_cell() while preparing. The single preparation that the test
        // expects also shows that this inner call starts no second one. Without a text cell there,
        // nothing is written.
        if (auto* cell = dynamic_cast<GuiSpreadsheetCellBasicText*>(get_cell(0)))
            cell->set_text(CoreString(std::to_string(get_spreadsheet()->get_column_count()).c_str()));
    }
};
}  // namespace

TEST_F(GuiSpreadsheetTest, PendingCellsArePreparedOnceBeforeTheyAreReached)
{
    using Text = GuiSpreadsheetCellBasicText;
    TestSheet& s = sheet();
    struct Case {
        const char* name;
        std::function<void(TestSheet&, PendingRow&)> step;
        // Told apart from the read that follows: in the last case the step prepares nothing, and
        // only reading the cell does.
        int prepared;      // by the step
        const char* text;  // cell 0 when read after it
    };
    // Reading, replacing or adding a cell, marking the row removed and changing the columns all
    // prepare it first. The text stays "2" even when a column is added or removed, so the
    // preparation ran before the count changed. Removing the cells skips it, as none are left to
    // prepare.
    const std::vector<Case> cases = {
        {"a cell asked for", [](TestSheet&, PendingRow& row) { row.get_cell(1); }, 1, "2"},
        {"a cell replaced", [](TestSheet&, PendingRow& row) { row.set_cell(1, new Text(row, "y")); }, 1, "2"},
        {"a cell added", [](TestSheet&, PendingRow& row) { row.add_cell(new Text(row, "z")); }, 1, "2"},
        {"the row marked removed", [](TestSheet&, PendingRow& row) { row.set_is_removed(); }, 1, "2"},
        // Prepared for the columns the row was given its data under.
        {"a column added", [](TestSheet& sheet, PendingRow&) { sheet.add_column(CoreString("c"), true); }, 1, "2"},
        {"a column removed", [](TestSheet& sheet, PendingRow&) { sheet.remove_column(0); }, 1, "2"},
        {"a column's type changed", [](TestSheet& sheet, PendingRow&) { sheet.set_column_sort_type(0, 3); }, 1, "2"},
        {"the cells removed", [](TestSheet&, PendingRow& row) { row.remove_all_data(); }, 0, "-"},
        {"nothing reached: prepared when read", [](TestSheet&, PendingRow&) {}, 0, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        while (s.get_column_count() > 2) s.remove_column(static_cast<int>(s.get_column_count()) - 1);
        while (s.get_column_count() < 2) s.add_column(CoreString("a"), true);
        // The cases share one sheet, so it is brought back to two columns and no rows each time.
        s.remove_all_data(false);
        auto& row = *new PendingRow(s);
        // If the preparation were missed, this text would show up in place of the column count.
        row.add_cell(new Text(row, "old"));
        row.add_cell(new Text(row, "x"));
        s.add_row(row, false);
        // Comes after the cells were added, because adding a cell to a pending row would prepare
        // it at once and spoil the count.
        row.give_new_data();
        c.step(s, row);
        EXPECT_EQ(row.prepared, c.prepared);
        // Checks the count first, so a row that lost its cells reads as "-".
        GuiSpreadsheetCell* first = row.get_cell_count() ? row.get_cell(0) : nullptr;
        EXPECT_EQ(std::string(first ? first->get_text().get_data() : "-"), c.text);
        // Reaches the cell once more; the count must stay at 1, or at 0 for the row without cells.
        row.get_cell(0);
        EXPECT_EQ(row.prepared, std::string(c.text) == "-" ? 0 : 1);  // once
    }
}

TEST_F(GuiSpreadsheetTest, RowsAddedInABatchMarkTheSheetDirtyOnceAtItsEnd)
{
    TestSheet& s = sheet();
    s.add_column(CoreString("a"), true);
    s.widget_update();
    // Adding the column may have marked the sheet, so the mark is cleared to see what the batch
    // alone does.
    s.set_is_dirty(false);
    s.begin_row_batch();
    for (const char* text : {"r0", "r1", "r2"}) s.add_row(text_row(s, {text}), false);
    EXPECT_FALSE(s.get_is_dirty());  // not once a row
    s.end_row_batch();
    EXPECT_TRUE(s.get_is_dirty());
    // The rows are all there, in the order they were added; only the mark was held back until the
    // end.
    EXPECT_EQ(s.texts(), (std::vector<std::string>{"r0", "r1", "r2"}));

    // A batch without rows leaves the mark alone; rows outside a batch mark it at once.
    s.set_is_dirty(false);
    s.begin_row_batch();
    s.end_row_batch();
    EXPECT_FALSE(s.get_is_dirty());
    s.add_row(text_row(s, {"r3"}), false);
    EXPECT_TRUE(s.get_is_dirty());
}
