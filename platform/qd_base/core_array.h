#pragma once
// CoreArray: an owning array whose count is set explicitly (set_count); the
// storage holds exactly the items. CoreVector extends it with growth.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

#include "qd_base/core_basic_array.h"

template <class T>
class CoreArray : public CoreBasicArray<T> {
public:
    using CoreBasicArray<T>::npos;

    constexpr CoreArray() : CoreBasicArray<T>(), m_capacity(0) {}
    explicit CoreArray(const unsigned int& count) : CoreArray() { set_count(count); }
    CoreArray(const unsigned int& count, const T& value) : CoreArray()
    {
        reallocate(count);
        for (unsigned int i = 0; i < count; ++i) new (this->m_data + i) T(value);
        this->m_count = count;
    }
    CoreArray(std::initializer_list<T> items) : CoreArray() { copy_from(items.begin(), static_cast<unsigned int>(items.size())); }
    CoreArray(const CoreBasicArray<T>& other) : CoreArray() { copy_from(other.get_data(), other.get_count()); }
    CoreArray(const CoreArray& other) : CoreArray() { copy_from(other.get_data(), other.get_count()); }
    CoreArray(CoreArray&& other) noexcept : CoreArray() { steal(other); }
    ~CoreArray() { release(); }

    CoreArray& operator=(const CoreArray& other)
    {
        if (this != &other) copy_from(other.get_data(), other.get_count());
        return *this;
    }
    CoreArray& operator=(const CoreBasicArray<T>& other)
    {
        if (this != &other) copy_from(other.get_data(), other.get_count());
        return *this;
    }
    CoreArray& operator=(CoreArray&& other) noexcept
    {
        if (this != &other) {
            release();
            steal(other);
        }
        return *this;
    }

    const unsigned int& get_capacity() const { return m_capacity; }

    // Exactly count items: the kept ones keep their values, new ones are
    // value-initialised (0 / null for scalars).
    void set_count(const unsigned int& count)
    {
        if (count == this->m_count) return;
        if (count <= m_capacity && count < this->m_count) {
            destroy(count, this->m_count);
            this->m_count = count;
            if (count == 0) release();
            else reallocate(count);
            return;
        }
        reallocate(count);
        for (unsigned int i = this->m_count; i < count; ++i) new (this->m_data + i) T();
        this->m_count = count;
    }
    void resize(const unsigned int& count) { set_count(count); }

    // Replaces the items by a copy of count items.
    void copy_from(const T* items, const unsigned int& count)
    {
        if (items == this->m_data && count == this->m_count) return;
        CoreArray copy;
        copy.reallocate(count);
        for (unsigned int i = 0; i < count; ++i) new (copy.m_data + i) T(items[i]);
        copy.m_count = count;
        release();
        steal(copy);
    }
    void copy_from(const CoreBasicArray<T>& other) { copy_from(other.get_data(), other.get_count()); }

    void fill(const T& value)
    {
        for (unsigned int i = 0; i < this->m_count; ++i) this->m_data[i] = value;
    }

    // Frees every item and the storage.
    void clear() { release(); }

    void swap(CoreArray& other) noexcept
    {
        std::swap(this->m_data, other.m_data);
        std::swap(this->m_count, other.m_count);
        std::swap(m_capacity, other.m_capacity);
    }

    unsigned long long get_memory_size() const { return sizeof(*this) + sizeof(T) * static_cast<unsigned long long>(m_capacity); }

protected:
    // Moves the items into storage for capacity items (capacity >= count).
    void reallocate(const unsigned int& capacity)
    {
        if (capacity == m_capacity) return;
        T* data = capacity ? static_cast<T*>(::operator new(sizeof(T) * static_cast<size_t>(capacity), std::align_val_t(alignof(T)))) : nullptr;
        if constexpr (std::is_trivially_copyable_v<T>) {
            if (data && this->m_count) std::memcpy(static_cast<void*>(data), this->m_data, sizeof(T) * this->m_count);
        } else {
            for (unsigned int i = 0; i < this->m_count; ++i) {
                new (data + i) T(std::move(this->m_data[i]));
                this->m_data[i].~T();
            }
        }
        if (this->m_data) ::operator delete(this->m_data, std::align_val_t(alignof(T)));
        this->m_data = data;
        m_capacity = capacity;
    }
    void destroy(const unsigned int& from, const unsigned int& to)
    {
        if constexpr (!std::is_trivially_destructible_v<T>)
            for (unsigned int i = from; i < to; ++i) this->m_data[i].~T();
    }
    void release()
    {
        destroy(0, this->m_count);
        if (this->m_data) ::operator delete(this->m_data, std::align_val_t(alignof(T)));
        this->m_data = nullptr;
        this->m_count = 0;
        m_capacity = 0;
    }
    void steal(CoreArray& other)
    {
        this->m_data = other.m_data;
        this->m_count = other.m_count;
        m_capacity = other.m_capacity;
        other.m_data = nullptr;
        other.m_count = 0;
        other.m_capacity = 0;
    }

    unsigned int m_capacity;
};
