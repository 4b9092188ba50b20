#pragma once
// A tree of plain items in a shown window for the tree's tests, with
// helpers to build levels of items and to read the events raised.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_controls_test_support.h"
#include "qd_gui/core/gui_scrollbar.h"
#include "qd_gui/item_views/gui_tree.h"

// Records the tree's hooks beside its events.
class HookTree : public GuiTree {
public:
    using GuiTree::GuiTree;
    int on_delete() override
    {
        hooks.push_back("delete");
        return delete_result;
    }
    void on_item_activate(GuiTreeItem*) override { hooks.push_back("activate"); }
    void on_selection_changed() override { hooks.push_back("changed"); }
    std::vector<std::string> hooks;
    int delete_result = 0;
};

class GuiTreeTest : public GuiControlsTest {
protected:
    // 20 rows of 16 pixels: a tree 100 high has an inner height of 98, 6 whole rows.
    void SetUp() override
    {
        GuiControlsTest::SetUp();
        tree = new HookTree(*window, 10, 10, 200, 100);
        log.listen(*tree, {GuiEvents::s_tree_item_expand, GuiEvents::s_tree_item_collapse,
                           GuiEvents::s_tree_item_activate, GuiEvents::s_tree_navigate_left,
                           GuiEvents::s_tree_navigate_up, GuiEvents::s_tree_navigate_right,
                           GuiEvents::s_tree_navigate_down, GuiEvents::s_tree_item_select,
                           GuiEvents::s_tree_item_deselect, GuiEvents::s_tree_selection_changed,
                           GuiEvents::s_tree_selection_remove, GuiEvents::s_tree_selection_drag,
                           GuiEvents::s_tree_selection_drop});
    }
    std::vector<GuiTreeItem*> add_children(GuiTreeItem* parent, const int& count, const bool& expandable = false)
    {
        std::vector<GuiTreeItem*> items;
        for (int i = 0; i < count; ++i) {
            items.push_back(new GuiTreeItem(parent));
            items.back()->set_expandable(expandable);
        }
        return items;
    }
    int key(const int& k, const int& state = 0) { return send(*tree, GuiEvents::s_key_down, state, k); }
    int shown_rows() const
    {
        int n = 0;
        for (GuiWidget* child : tree->get_children()) n += child->is_kindof(GuiTreeItem::class_info()) && child->is_shown();
        return n;
    }
    HookTree* tree = nullptr;
    EventLog log;
};
