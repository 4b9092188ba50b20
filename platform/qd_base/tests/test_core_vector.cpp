/*
 * Checks the three array types that build on each other: a view of items it doesn't own, an owning
 * array of set size, and a vector that grows. Exact capacities are asserted, so a change to the
 * growth rule fails here. One test resets and reads a static instance counter to prove that each
 * constructed item is destroyed once.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"

namespace {

// Counts live instances to catch leaks and double destruction.
struct Tracked {
    static int s_live;
    int value;
    Tracked(int v = 0) : value(v) { ++s_live; }
    Tracked(const Tracked& o) : value(o.value) { ++s_live; }
    // A moved-from item still gets destroyed later, so a move counts as a new instance.
    // Assignments create none and leave the counter alone.
    Tracked(Tracked&& o) noexcept : value(o.value) { ++s_live; }
    Tracked& operator=(const Tracked&) = default;
    Tracked& operator=(Tracked&&) = default;
    ~Tracked() { --s_live; }
    bool operator==(const Tracked& o) const { return value == o.value; }
};
int Tracked::s_live = 0;

unsigned int sum(const CoreBasicArray<int>& a)
{
    unsigned int s = 0;
    for (int v : a) s += static_cast<unsigned int>(v);
    return s;
}

std::vector<int> values(const CoreBasicArray<int>& a) { return std::vector<int>(a.begin(), a.end()); }

} // namespace

TEST(CoreVector, FirstCapacityIsOneAndCapacityDoubles)
{
    CoreVector<int> v;
    EXPECT_EQ(v.get_capacity(), 0u);
    std::vector<unsigned int> capacities;
    for (int i = 0; i < 17; ++i) {
        v.add(i);
        if (capacities.empty() || capacities.back() != v.get_capacity()) capacities.push_back(v.get_capacity());
    }
    EXPECT_EQ(capacities, (std::vector<unsigned int>{1, 2, 4, 8, 16, 32}));
    EXPECT_EQ(v.get_count(), 17u);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(v[i], i);

    CoreVector<int> big;
    big.set_count(5);  // an empty vector sized at once holds exactly the count
    EXPECT_EQ(big.get_capacity(), 5u);
    EXPECT_EQ(values(big), (std::vector<int>{0, 0, 0, 0, 0}));
    // 5 + 4 items need 9, and one doubling of 5 gives 10.
    big.add_array(v.get_data(), 4);  // adding doubles until the items fit
    EXPECT_EQ(big.get_capacity(), 10u);
    // The new capacity is the larger of twice the old one and the count: 11 against 20 gives 20,
    // then 50 against 40 gives exactly 50.
    big.set_count(11);  // growing a set count at least doubles
    EXPECT_EQ(big.get_capacity(), 20u);
    big.set_count(50);
    EXPECT_EQ(big.get_capacity(), 50u);
    CoreVector<CoreVector<unsigned short>> tables(1620);
    EXPECT_EQ(tables.get_count(), 1620u);
    EXPECT_EQ(tables.get_capacity(), 1620u);
    EXPECT_EQ(tables[1619].get_capacity(), 0u);
}

TEST(CoreVector, InsertRemoveFind)
{
    CoreVector<int> v{1, 2, 3};
    v.insert(9, 0);
    v.insert(8, 2);
    // A position past the end appends.
    v.insert(7, 100);
    EXPECT_EQ(values(v), (std::vector<int>{9, 1, 8, 2, 3, 7}));
    v.remove(1);
    EXPECT_EQ(values(v), (std::vector<int>{9, 8, 2, 3, 7}));
    v.remove(100);  // out of range: nothing
    EXPECT_EQ(v.get_count(), 5u);
    EXPECT_TRUE(v.remove_item(3));
    EXPECT_FALSE(v.remove_item(42));
    EXPECT_EQ(values(v), (std::vector<int>{9, 8, 2, 7}));
    EXPECT_EQ(v.find(2), 2u);
    EXPECT_EQ(v.find(42), 0xFFFFFFFFu);
    // The last item moves into the gap, so 7 lands in front and the order is not kept. Use remove
    // where order matters.
    v.remove_fast(0);
    EXPECT_EQ(values(v), (std::vector<int>{7, 8, 2}));
    // Returns the index of the equal item if there is one, otherwise that of the item added.
    EXPECT_EQ(v.add_unique(8), 1u);
    EXPECT_EQ(v.add_unique(5), 3u);
    const unsigned int capacity = v.get_capacity();
    v.remove_all();
    EXPECT_EQ(v.get_count(), 0u);
    EXPECT_EQ(v.get_capacity(), capacity);  // storage kept
}

TEST(CoreVector, AddingItsOwnItemsIsSafe)
{
    CoreVector<CoreString> v;
    v.add("first");
    v.add(v[0]);  // reallocates while the argument lives in the storage
    v.add(v[1]);
    // The source is the vector's own storage, which growth from 3 to 6 items replaces, so the old
    // items must live until they are copied.
    v.add_array(v.get_data(), v.get_count());
    ASSERT_EQ(v.get_count(), 6u);
    for (const CoreString& s : v) EXPECT_EQ(s, "first");
}

TEST(CoreVector, CopyMoveAndItemLifetimes)
{
    Tracked::s_live = 0;
    {
        CoreVector<Tracked> v;
        for (int i = 0; i < 10; ++i) v.add(Tracked(i));
        EXPECT_EQ(Tracked::s_live, 10);
        CoreVector<Tracked> copy(v);
        EXPECT_EQ(Tracked::s_live, 20);
        CoreVector<Tracked> moved(std::move(copy));
        EXPECT_EQ(copy.get_count(), 0u);
        // Moving hands over the storage and constructs no items, so the total stays at 20.
        EXPECT_EQ(Tracked::s_live, 20);
        moved.remove(0);
        moved.set_count(3);
        // Ten items remain in v and three in moved. Assignment then cuts v to three as well, which
        // makes six.
        EXPECT_EQ(Tracked::s_live, 13);
        EXPECT_EQ(moved[0].value, 1);
        v = moved;
        EXPECT_EQ(Tracked::s_live, 6);
        v.remove_all();
        EXPECT_EQ(Tracked::s_live, 3);
        v.insert(Tracked(5), 0);
        v.insert(Tracked(6), 0);
        EXPECT_EQ(v[0].value, 6);
        EXPECT_EQ(v[1].value, 5);
    }
    EXPECT_EQ(Tracked::s_live, 0);

    // Removing releases what an item owns at once.
    auto shared = std::make_shared<int>(1);
    CoreVector<std::shared_ptr<int>> pointers;
    pointers.add(shared);
    pointers.add(shared);
    pointers.remove(0);
    pointers.remove_all();
    // The vector is still alive here, so a count of 1 proves the removed pointers were destroyed
    // and not just left behind the end.
    EXPECT_EQ(shared.use_count(), 1);
}

TEST(CoreVector, PassesAsBasicArrayAndReservesExactly)
{
    CoreVector<int> v{1, 2, 3};
    EXPECT_EQ(sum(v), 6u);
    v.reserve(10);
    EXPECT_EQ(v.get_capacity(), 10u);
    // A smaller reserve never shrinks; only shrink_to_fit gives storage back.
    v.reserve(4);
    EXPECT_EQ(v.get_capacity(), 10u);
    v.add(4);
    v.shrink_to_fit();
    EXPECT_EQ(v.get_capacity(), 4u);
    v.resize(2);
    EXPECT_EQ(values(v), (std::vector<int>{1, 2}));
    EXPECT_EQ(v.pop(), 2);
    EXPECT_EQ(v.get_count(), 1u);
    // Items made by count are value-initialized, so pointers start out null and not indeterminate.
    CoreVector<int*> pointers(3);
    for (int* p : pointers) EXPECT_EQ(p, nullptr);
}

TEST(CoreArray, FixedCountOwningArray)
{
    CoreArray<int> a(3);
    EXPECT_EQ(values(a), (std::vector<int>{0, 0, 0}));
    a[1] = 5;
    // Growing keeps the existing items and zeroes the new ones; capacity follows the count
    // exactly, unlike in the vector.
    a.set_count(5);
    EXPECT_EQ(a.get_capacity(), 5u);
    EXPECT_EQ(values(a), (std::vector<int>{0, 5, 0, 0, 0}));
    a.set_count(2);
    EXPECT_EQ(values(a), (std::vector<int>{0, 5}));
    CoreArray<int> b(a);
    b[0] = 7;
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(sum(b), 12u);
    CoreArray<int> c(4, 2);
    EXPECT_EQ(values(c), (std::vector<int>{2, 2, 2, 2}));
    c.fill(1);
    EXPECT_EQ(sum(c), 4u);
    c = std::move(b);
    EXPECT_EQ(values(c), (std::vector<int>{7, 5}));
    // A count of zero also releases the storage, where the vector's remove_all keeps it.
    c.set_count(0);
    EXPECT_EQ(c.get_data(), nullptr);

    // A CoreVector given where a CoreArray is taken stays consistent.
    CoreVector<int> v{1, 2, 3};
    CoreArray<int>& as_array = v;
    // Resizing through the base reference must leave the vector's capacity matching its storage,
    // because the following add relies on it to decide whether to grow.
    as_array.set_count(5);
    EXPECT_EQ(v.get_count(), 5u);
    EXPECT_GE(v.get_capacity(), 5u);
    v.add(6);
    EXPECT_EQ(v[5], 6);
}

TEST(CoreBasicArray, ViewsItemsItDoesNotOwn)
{
    int items[4] = {4, 3, 2, 1};
    CoreBasicArray<int> view(items, 4);
    EXPECT_EQ(view.get_count(), 4u);
    EXPECT_EQ(view.find(2), 2u);
    EXPECT_EQ(view.find(9), 0xFFFFFFFFu);
    // Writing through the view changes the array behind it, which has to outlive the view.
    view[0] = 10;
    EXPECT_EQ(items[0], 10);
    EXPECT_EQ(view.get_last(), 1);
    CoreBasicArray<int> empty;
    EXPECT_TRUE(empty.is_empty());
    // With equal ends, a range loop over an empty view runs zero times.
    EXPECT_EQ(empty.begin(), empty.end());
}
