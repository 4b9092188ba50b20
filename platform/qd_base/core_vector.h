#pragma once
// CoreVector: a growable array. The first capacity is 1 and every growth
// doubles it (1, 2, 4, 8, ...); removing items keeps the storage.

#include "qd_base/core_array.h"

template <class T>
class CoreVector : public CoreArray<T> {
public:
    using CoreBasicArray<T>::npos;

    constexpr CoreVector() : CoreArray<T>() {}
    explicit CoreVector(const unsigned int& count) : CoreArray<T>() { set_count(count); }
    CoreVector(std::initializer_list<T> items) : CoreArray<T>(items) {}
    CoreVector(const CoreBasicArray<T>& other) : CoreArray<T>(other) {}
    CoreVector(const CoreVector& other) : CoreArray<T>(other) {}
    CoreVector(CoreVector&& other) noexcept : CoreArray<T>(std::move(other)) {}
    CoreVector& operator=(const CoreVector& other)
    {
        CoreArray<T>::operator=(other);
        return *this;
    }
    CoreVector& operator=(const CoreBasicArray<T>& other)
    {
        CoreArray<T>::operator=(other);
        return *this;
    }
    CoreVector& operator=(CoreVector&& other) noexcept
    {
        CoreArray<T>::operator=(std::move(other));
        return *this;
    }

    // Appends; returns the new item's index.
    unsigned int add(const T& item)
    {
        if (this->m_count == this->m_capacity) {
            if (&item >= this->m_data && &item < this->m_data + this->m_count) {
                T copy(item);  // item lives in the storage about to move
                grow_for(this->m_count + 1);
                new (this->m_data + this->m_count) T(std::move(copy));
                return this->m_count++;
            }
            grow_for(this->m_count + 1);
        }
        new (this->m_data + this->m_count) T(item);
        return this->m_count++;
    }
    unsigned int add(T&& item)
    {
        if (this->m_count == this->m_capacity) {
            T moved(std::move(item));
            grow_for(this->m_count + 1);
            new (this->m_data + this->m_count) T(std::move(moved));
            return this->m_count++;
        }
        new (this->m_data + this->m_count) T(std::move(item));
        return this->m_count++;
    }
    void add_array(const T* items, const unsigned int& count)
    {
        if (count == 0) return;
        if (items >= this->m_data && items < this->m_data + this->m_capacity) {
            CoreArray<T> copy;  // adding (part of) ourselves
            copy.copy_from(items, count);
            add_array(copy.get_data(), count);
            return;
        }
        grow_for(this->m_count + count);
        for (unsigned int i = 0; i < count; ++i) new (this->m_data + this->m_count + i) T(items[i]);
        this->m_count += count;
    }
    void add_array(const CoreBasicArray<T>& items) { add_array(items.get_data(), items.get_count()); }
    // Adds the item unless an equal one is there; returns its index.
    unsigned int add_unique(const T& item)
    {
        const unsigned int index = this->find(item);
        return index != npos ? index : add(item);
    }

    // Inserts before index (index == count appends).
    void insert(const T& item, const unsigned int& index)
    {
        if (index >= this->m_count) {
            add(item);
            return;
        }
        T copy(item);
        grow_for(this->m_count + 1);
        new (this->m_data + this->m_count) T(std::move(this->m_data[this->m_count - 1]));
        for (unsigned int i = this->m_count - 1; i > index; --i) this->m_data[i] = std::move(this->m_data[i - 1]);
        this->m_data[index] = std::move(copy);
        ++this->m_count;
    }

    // Removes the item at index, keeping the order of the rest.
    void remove(const unsigned int& index)
    {
        if (index >= this->m_count) return;
        for (unsigned int i = index; i + 1 < this->m_count; ++i) this->m_data[i] = std::move(this->m_data[i + 1]);
        --this->m_count;
        this->m_data[this->m_count].~T();
    }
    // Removes the item at index by moving the last item into its place.
    void remove_fast(const unsigned int& index)
    {
        if (index >= this->m_count) return;
        if (index + 1 != this->m_count) this->m_data[index] = std::move(this->m_data[this->m_count - 1]);
        --this->m_count;
        this->m_data[this->m_count].~T();
    }
    // Removes the first item equal to item; false when there is none.
    bool remove_item(const T& item)
    {
        const unsigned int index = this->find(item);
        if (index == npos) return false;
        remove(index);
        return true;
    }
    // Removes every item; the storage stays.
    void remove_all()
    {
        this->destroy(0, this->m_count);
        this->m_count = 0;
    }
    T pop()
    {
        T last(std::move(this->m_data[this->m_count - 1]));
        remove(this->m_count - 1);
        return last;
    }

    // Count items: new ones value-initialised. Growing takes the larger of
    // the count and twice the capacity (an empty vector gets exactly the
    // count); shrinking keeps the storage.
    void set_count(const unsigned int& count)
    {
        if (count < this->m_count) {
            this->destroy(count, this->m_count);
            this->m_count = count;
            return;
        }
        if (count > this->m_capacity) {
            const unsigned long long twice = 2ull * this->m_capacity;
            this->reallocate(twice > count ? static_cast<unsigned int>(twice > 0xFFFFFFFFull ? 0xFFFFFFFFull : twice) : count);
        }
        for (unsigned int i = this->m_count; i < count; ++i) new (this->m_data + i) T();
        this->m_count = count;
    }
    void resize(const unsigned int& count) { set_count(count); }
    // Capacity of at least capacity items (exactly that when it grows).
    void reserve(const unsigned int& capacity)
    {
        if (capacity > this->m_capacity) this->reallocate(capacity);
    }
    // Frees the unused storage.
    void shrink_to_fit() { this->reallocate(this->m_count); }

private:
    void grow_for(const unsigned int& needed)
    {
        if (needed <= this->m_capacity) return;
        unsigned long long capacity = this->m_capacity ? this->m_capacity : 1;
        while (capacity < needed) capacity *= 2;
        if (capacity > 0xFFFFFFFFull) capacity = 0xFFFFFFFFull;
        this->reallocate(static_cast<unsigned int>(capacity));
    }
};
