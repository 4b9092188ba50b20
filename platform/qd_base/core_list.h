#pragma once
// CoreList: a doubly linked list with a head, a tail and a 32-bit count.
// Nodes are stable handles: a node stays valid, and keeps its place, until
// it is removed, whatever else is added or removed.

#include <cstdint>
#include <iterator>
#include <utility>

template <class T>
class CoreList {
public:
    class Node {
    public:
        T& get_item() { return m_item; }
        const T& get_item() const { return m_item; }
        Node* get_next() const { return m_next; }
        Node* get_previous() const { return m_previous; }

    private:
        friend class CoreList;
        template <class... Args>
        explicit Node(Args&&... args) : m_item(std::forward<Args>(args)...) {}
        T m_item;
        Node* m_previous = nullptr;
        Node* m_next = nullptr;
    };
    using Handle = Node*;

    template <class N, class V>
    class BasicIterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = V*;
        using reference = V&;
        BasicIterator() = default;
        explicit BasicIterator(N* node) : m_node(node) {}
        V& operator*() const { return m_node->get_item(); }
        V* operator->() const { return &m_node->get_item(); }
        BasicIterator& operator++() {
            m_node = m_node->get_next();
            return *this;
        }
        BasicIterator operator++(int) {
            BasicIterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const BasicIterator& other) const { return m_node == other.m_node; }
        bool operator!=(const BasicIterator& other) const { return m_node != other.m_node; }
        N* get_node() const { return m_node; }

    private:
        N* m_node = nullptr;
    };
    using Iterator = BasicIterator<Node, T>;
    using ConstIterator = BasicIterator<const Node, const T>;

    CoreList() = default;
    CoreList(const CoreList& other) {
        for (const T& item : other) add(item);
    }
    CoreList(CoreList&& other) noexcept { swap(other); }
    ~CoreList() { remove_all(); }
    CoreList& operator=(const CoreList& other) {
        if (this != &other) {
            CoreList copy(other);
            swap(copy);
        }
        return *this;
    }
    CoreList& operator=(CoreList&& other) noexcept {
        if (this != &other) {
            remove_all();
            swap(other);
        }
        return *this;
    }
    void swap(CoreList& other) noexcept {
        std::swap(m_head, other.m_head);
        std::swap(m_tail, other.m_tail);
        std::swap(m_count, other.m_count);
    }

    // Appends at the tail.
    Node* add(const T& item) { return insert_before(nullptr, item); }
    Node* add_last(const T& item) { return insert_before(nullptr, item); }
    Node* add_first(const T& item) { return insert_before(m_head, item); }
    // Inserts before node; a null node appends at the tail.
    Node* insert_before(Node* node, const T& item) { return link(new Node(item), node); }
    // Inserts after node; a null node inserts at the head.
    Node* insert_after(Node* node, const T& item) { return link(new Node(item), node ? node->m_next : m_head); }

    // Unlinks and deletes a node of this list.
    void remove(Node* node) {
        if (!node) return;
        (node->m_previous ? node->m_previous->m_next : m_head) = node->m_next;
        (node->m_next ? node->m_next->m_previous : m_tail) = node->m_previous;
        delete node;
        --m_count;
    }
    // Removes the first node holding item; false when there is none.
    bool remove_item(const T& item) {
        Node* node = find(item);
        if (!node) return false;
        remove(node);
        return true;
    }
    void remove_all() {
        Node* node = m_head;
        while (node) {
            Node* next = node->m_next;
            delete node;
            node = next;
        }
        m_head = m_tail = nullptr;
        m_count = 0;
    }

    Node* find(const T& item) const {
        for (Node* node = m_head; node; node = node->m_next) {
            if (node->m_item == item) return node;
        }
        return nullptr;
    }
    bool contains(const T& item) const { return find(item) != nullptr; }

    uint32_t get_count() const { return m_count; }
    // The count itself, for callers that hand out a reference to it.
    const uint32_t& get_count_ref() const { return m_count; }
    bool is_empty() const { return m_count == 0; }
    Node* get_first() const { return m_head; }
    Node* get_last() const { return m_tail; }

    Iterator begin() { return Iterator(m_head); }
    Iterator end() { return Iterator(nullptr); }
    ConstIterator begin() const { return ConstIterator(m_head); }
    ConstIterator end() const { return ConstIterator(nullptr); }

private:
    Node* link(Node* node, Node* before) {
        node->m_next = before;
        node->m_previous = before ? before->m_previous : m_tail;
        (node->m_previous ? node->m_previous->m_next : m_head) = node;
        (before ? before->m_previous : m_tail) = node;
        ++m_count;
        return node;
    }

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    uint32_t m_count = 0;
};
