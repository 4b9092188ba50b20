#pragma once
// A short list of a call's own (most sets name one value): its first items
// stay in the call's frame, more go to the heap.

#include <vector>

namespace of_short_list {

template <typename T, unsigned int N>
class ShortList {
public:
    void add(const T& item)
    {
        if (m_count < N) {
            m_inline[m_count] = item;
        } else {
            if (m_count == N) m_more.assign(m_inline, m_inline + N);
            m_more.push_back(item);
        }
        ++m_count;
    }
    T* get_data() { return m_count <= N ? m_inline : m_more.data(); }
    unsigned int get_count() const { return m_count; }
    bool is_empty() const { return m_count == 0; }
    T& operator[](const unsigned int& i) { return get_data()[i]; }
    T* begin() { return get_data(); }
    T* end() { return get_data() + m_count; }

private:
    T m_inline[N];
    std::vector<T> m_more;
    unsigned int m_count = 0;
};

} // namespace of_short_list
