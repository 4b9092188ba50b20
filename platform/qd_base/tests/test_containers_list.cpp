/*
 * Exercises a doubly linked list, whose nodes serve as handles for its callers, and a tree whose
 * nodes own their children. The list tests change the links at the head, middle and tail and
 * compare the whole content after most changes through items_of, which walks the links both ways.
 * The tree test checks child order, parent and root links, and that removal works on direct
 * children only.
 */
#include "qd_base/core_list.h"
#include "qd_base/core_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

template <class T>
std::vector<T> items_of(const CoreList<T>& list) {
    std::vector<T> items(list.begin(), list.end());
    // The backward links must agree with the forward ones.
    std::vector<T> backward;
    // Inserting at the front undoes the reversed walk, so both vectors must be equal; a wrong
    // previous link shows up even when forward iteration is right.
    for (auto* node = list.get_last(); node; node = node->get_previous()) backward.insert(backward.begin(), node->get_item());
    EXPECT_EQ(items, backward);
    EXPECT_EQ(items.size(), list.get_count());
    return items;
}

TEST(ListTest, HandlesStayValidAcrossInsertsAndRemovals) {
    CoreList<std::string> list;
    auto* b = list.add("b");
    auto* d = list.add("d");
    auto* a = list.add_first("a");
    auto* c = list.insert_before(d, "c");
    auto* e = list.insert_after(d, "e");
    EXPECT_EQ(items_of(list), (std::vector<std::string>{"a", "b", "c", "d", "e"}));

    list.remove(c);  // middle
    list.remove(a);  // head
    list.remove(e);  // tail
    EXPECT_EQ(items_of(list), (std::vector<std::string>{"b", "d"}));
    EXPECT_EQ(list.get_first(), b);
    EXPECT_EQ(list.get_last(), d);
    EXPECT_EQ(b->get_next(), d);
    EXPECT_EQ(d->get_previous(), b);

    b->get_item() = "B";
    // A null position means before the first node, so "front" becomes the new head.
    list.insert_after(nullptr, "front");
    EXPECT_EQ(items_of(list), (std::vector<std::string>{"front", "B", "d"}));
    EXPECT_TRUE(list.remove_item("d"));
    EXPECT_FALSE(list.remove_item("d"));
    // The handle from the first add still names the same node, after its neighbours went and its
    // item was changed in place.
    EXPECT_EQ(list.find("B"), b);
    list.remove(list.get_first());
    list.remove(b);
    EXPECT_TRUE(list.is_empty());
    EXPECT_EQ(list.get_first(), nullptr);
    EXPECT_EQ(list.get_last(), nullptr);
}

TEST(ListTest, DuplicatesCopiesAndMoves) {
    CoreList<int> list;
    for (int v : {1, 2, 1, 3}) list.add(v);
    CoreList<int> copy(list);
    EXPECT_TRUE(list.remove_item(1));  // the first of the two
    EXPECT_EQ(items_of(list), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(items_of(copy), (std::vector<int>{1, 2, 1, 3}));
    CoreList<int> moved(std::move(copy));
    EXPECT_TRUE(copy.is_empty());
    // The target still holds 2, 1, 3 here, so assignment must replace the old items and not append
    // to them.
    list = moved;
    EXPECT_EQ(items_of(list), (std::vector<int>{1, 2, 1, 3}));
}

TEST(TreeTest, ChildrenInCreationOrderAndSubtreeRemoval) {
    CoreTree<std::string> root;
    auto* a = root.add_child("a");
    auto* b = root.add_child("b");
    auto* a1 = a->add_child("a1");
    a1->add_child("a1x");
    a->add_child("a2");
    EXPECT_EQ(root.get_child_count(), 2u);
    EXPECT_EQ(root.get_child(1), b);
    // An index past the last child gives null, so callers can probe without checking the count
    // first.
    EXPECT_EQ(root.get_child(2), nullptr);
    EXPECT_EQ(a1->get_parent(), a);
    EXPECT_EQ(a1->get_root(), &root);
    EXPECT_TRUE(root.is_root());

    std::vector<std::string> order;
    root.visit([&](CoreTree<std::string>& node) { order.push_back(node.get_item()); });
    // A node is visited before its children, and each subtree is finished before the next sibling.
    // The empty string is the root's own default item.
    EXPECT_EQ(order, (std::vector<std::string>{"", "a", "a1", "a1x", "a2", "b"}));

    EXPECT_FALSE(root.remove_child(a1));  // not a direct child
    // After this call a1 points to a deleted node and must not be used.
    EXPECT_TRUE(a->remove_child(a1));      // deletes a1 and a1x
    EXPECT_EQ(a->get_child_count(), 1u);
    EXPECT_EQ(a->get_child(0)->get_item(), "a2");
}

}  // namespace
