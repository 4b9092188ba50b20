#pragma once
// CoreMostRecentSortedSet: values most recent first, each at most once: a
// list plus a hash index from value to list node (the core hash table).
// Adding a value already held moves it to the front. No count limit.
//
//     CoreMostRecentSortedSet<CoreString> recent;
//     recent.add("a.py"); recent.add("b.py"); recent.add("a.py");  // a.py, b.py

#include <iterator>
#include <list>

#include "qd_base/core_hash_table.h"
#include "qd_base/core_vector.h"

template <class T, class Hasher = CoreHashKey<T>>
class CoreMostRecentSortedSet {
public:
    CoreMostRecentSortedSet() = default;
    CoreMostRecentSortedSet(const CoreMostRecentSortedSet& other) { copy_from(other); }
    CoreMostRecentSortedSet& operator=(const CoreMostRecentSortedSet& other)
    {
        if (this != &other) copy_from(other);
        return *this;
    }

    // The value becomes the most recent. An add that cannot allocate leaves
    // the set as it was.
    void add(const T& value)
    {
        typename List::iterator* at = m_index.find(value);
        if (at) {
            m_list.splice(m_list.begin(), m_list, *at);
            *at = m_list.begin();
            return;
        }
        m_list.push_front(value);
        try {
            m_index.set(value, m_list.begin());
        } catch (...) {
            m_list.pop_front();
            throw;
        }
    }
    // False when the value is not held.
    bool remove(const T& value)
    {
        typename List::iterator* at = m_index.find(value);
        if (!at) return false;
        m_list.erase(*at);
        m_index.remove(value);
        return true;
    }
    bool contains(const T& value) const { return m_index.contains(value); }
    unsigned int get_count() const { return static_cast<unsigned int>(m_list.size()); }
    bool is_empty() const { return m_list.empty(); }
    void remove_all()
    {
        m_list.clear();
        m_index = Index();
    }
    // Most recent first.
    void get_values(CoreVector<T>& out) const
    {
        out.remove_all();
        for (const T& value : m_list) out.add(value);
    }
    CoreVector<T> get_values() const
    {
        CoreVector<T> out;
        get_values(out);
        return out;
    }

private:
    typedef std::list<T> List;
    typedef CoreHashTable<T, typename List::iterator, Hasher> Index;

    void copy_from(const CoreMostRecentSortedSet& other)
    {
        remove_all();
        for (auto it = other.m_list.rbegin(); it != other.m_list.rend(); ++it) add(*it);
    }

    List m_list;
    Index m_index;
};
