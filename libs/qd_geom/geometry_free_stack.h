// The stack of free items of a pool. Items on the stack belong to it and are
// destroyed with it; an item popped belongs to whoever took it. The pointer
// array doubles its capacity, from 1, when it is full.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

template <typename T, typename Deleter = std::default_delete<T>>
class GeometryFreeStack {
public:
    typedef std::unique_ptr<T, Deleter> Owned;

    GeometryFreeStack() = default;
    GeometryFreeStack(const GeometryFreeStack&) = delete;
    GeometryFreeStack& operator=(const GeometryFreeStack&) = delete;
    ~GeometryFreeStack() = default;

    const uint32_t& get_count() const { return m_count; }
    const uint32_t& get_capacity() const { return m_capacity; }
    bool has_array() const { return m_items != nullptr; }
    bool is_empty() const { return m_count == 0; }
    const T& get_item(const uint32_t& i) const { return *m_items[i]; }

    // Null when the stack is empty.
    Owned pop() { return m_count ? std::move(m_items[--m_count]) : Owned(); }
    void push(Owned item)
    {
        if (!item) return;
        if (m_count == m_capacity) grow();
        m_items[m_count++] = std::move(item);
    }
    // Destroys every item; the array stays.
    void clear()
    {
        while (m_count) m_items[--m_count].reset();
    }
    // Destroys every item and the array.
    void release()
    {
        clear();
        m_items.reset();
        m_capacity = 0;
    }

private:
    void grow()
    {
        const uint32_t capacity = m_capacity ? 2 * m_capacity : 1;
        std::unique_ptr<Owned[]> items = std::make_unique<Owned[]>(capacity);
        for (uint32_t i = 0; i < m_count; ++i) items[i] = std::move(m_items[i]);
        m_items = std::move(items);
        m_capacity = capacity;
    }

    std::unique_ptr<Owned[]> m_items;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};
