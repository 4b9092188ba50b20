#pragma once
// CoreTree: a tree node holding one item, its parent and its children in
// creation order. A node owns its children: deleting a node deletes its
// whole subtree.

#include <cstdint>
#include <utility>
#include <vector>

template <class T>
class CoreTree {
public:
    CoreTree() = default;
    explicit CoreTree(const T& item) : m_item(item) {}
    ~CoreTree() {
        for (CoreTree* child : m_children) delete child;
    }
    CoreTree(const CoreTree&) = delete;
    CoreTree& operator=(const CoreTree&) = delete;

    T& get_item() { return m_item; }
    const T& get_item() const { return m_item; }
    void set_item(const T& item) { m_item = item; }

    CoreTree* get_parent() const { return m_parent; }
    bool is_root() const { return m_parent == nullptr; }
    CoreTree* get_root() {
        CoreTree* node = this;
        while (node->m_parent) node = node->m_parent;
        return node;
    }
    uint32_t get_child_count() const { return static_cast<uint32_t>(m_children.size()); }
    CoreTree* get_child(uint32_t index) const { return index < m_children.size() ? m_children[index] : nullptr; }

    // Appends a new child node.
    CoreTree* add_child(const T& item) {
        CoreTree* child = new CoreTree(item);
        child->m_parent = this;
        m_children.push_back(child);
        return child;
    }
    // Deletes a child of this node with its subtree; false when it is not one.
    bool remove_child(CoreTree* child) {
        for (size_t i = 0; i < m_children.size(); ++i) {
            if (m_children[i] == child) {
                m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(i));
                delete child;
                return true;
            }
        }
        return false;
    }
    void remove_all_children() {
        for (CoreTree* child : m_children) delete child;
        m_children.clear();
    }

    // Calls f(node) on this node and every descendant, parents first.
    template <class F>
    void visit(F&& f) {
        f(*this);
        for (CoreTree* child : m_children) child->visit(f);
    }

private:
    T m_item{};
    CoreTree* m_parent = nullptr;
    std::vector<CoreTree*> m_children;
};
