#pragma once
// A count and a pointer to items the array does not own: the array parameter
// of most interfaces. CoreArray and CoreVector derive from it.

#include <cstdint>

template <class T>
class CoreBasicArray {
public:
    static constexpr unsigned int npos = 0xFFFFFFFFu;

    constexpr CoreBasicArray() : m_data(nullptr), m_count(0) {}
    constexpr CoreBasicArray(T* data, const unsigned int& count) : m_data(data), m_count(count) {}
    CoreBasicArray(const CoreBasicArray&) = default;
    CoreBasicArray& operator=(const CoreBasicArray&) = default;

    const unsigned int& get_count() const { return m_count; }
    bool is_empty() const { return m_count == 0; }
    T* get_data() { return m_data; }
    const T* get_data() const { return m_data; }
    T& operator[](const unsigned int& index) { return m_data[index]; }
    const T& operator[](const unsigned int& index) const { return m_data[index]; }
    T& get_item(const unsigned int& index) { return m_data[index]; }
    const T& get_item(const unsigned int& index) const { return m_data[index]; }
    T& get_first() { return m_data[0]; }
    const T& get_first() const { return m_data[0]; }
    T& get_last() { return m_data[m_count - 1]; }
    const T& get_last() const { return m_data[m_count - 1]; }

    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }

    // Index of the first item equal to value, or 0xFFFFFFFF.
    unsigned int find(const T& value, const unsigned int& start = 0) const
    {
        for (unsigned int i = start; i < m_count; ++i)
            if (m_data[i] == value) return i;
        return npos;
    }
    bool exists(const T& value) const { return find(value) != npos; }

    // Views another range (no ownership).
    void set(T* data, const unsigned int& count)
    {
        m_data = data;
        m_count = count;
    }

protected:
    T* m_data;
    unsigned int m_count;
};
