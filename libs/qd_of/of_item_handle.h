#pragma once
// Holds an item without owning it or naming it: get() is the item while it
// lives and null once it is destroyed, wherever it moved or however it was
// renamed meanwhile. Found again in constant time, unlike a full path.

#include <cstdint>

class OfItem;

class OfItemHandle {
public:
    OfItemHandle() = default;
    explicit OfItemHandle(OfItem* item);
    OfItemHandle(const OfItemHandle& other);
    OfItemHandle& operator=(const OfItemHandle& other);
    ~OfItemHandle();

    OfItem* get() const;

private:
    friend class OfItem;
    // Told by an item as it goes.
    static void forget(const OfItem* item);
    void release();

    OfItem* m_item = nullptr;
    // Tells the item from a later one made at the same address.
    uint64_t m_generation = 0;
};
