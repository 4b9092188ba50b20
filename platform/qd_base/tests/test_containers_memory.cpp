/*
 * Tests ownership and lifetime in the memory helpers: shared pointers, the scratchpad, a lazily
 * built array and two atomic counters. Small helper types report their destruction through
 * counters or a log, so a test can check how often and in what order destructors ran. Several of
 * them also own heap memory, which lets a leak checker notice a destructor that was skipped. The
 * scratchpad tests follow one cycle: allocate, reset, then allocate again from the blocks that
 * were kept.
 */
#include "qd_base/core_array_singleton.h"
#include "qd_base/core_atomic32.h"
#include "qd_base/core_atomic64.h"
#include "qd_base/core_scratchpad_memory.h"
#include "qd_base/core_scratchpad_object.h"
#include "qd_base/core_shared_pointer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// The counter belongs to the test and must outlive the object, as the destructor writes through
// the pointer. Since ~Base also runs for a Derived, one deleted Derived raises both counters by
// one.
struct Base {
    explicit Base(int* deleted) : m_deleted(deleted) {}
    virtual ~Base() { ++*m_deleted; }
    int* m_deleted;
};
struct Derived : Base {
    Derived(int* deleted, int* derived_deleted) : Base(deleted), m_derived_deleted(derived_deleted) {}
    ~Derived() override { ++*m_derived_deleted; }
    int* m_derived_deleted;
    std::string payload = "owned heap text so a missed delete leaks";
};

TEST(SharedPointerTest, CountsAndDeletesThroughVirtualDestructorOnLastRelease) {
    int deleted = 0, derived_deleted = 0;
    {
        CoreSharedPointer<Derived> derived(new Derived(&deleted, &derived_deleted));
        EXPECT_EQ(derived.get_count(), 1u);
        // The converted pointer shares the count of the original: derived, base and other make
        // three owners of one object.
        CoreSharedPointer<Base> base(derived);
        CoreSharedPointer<Base> other;
        other = base;
        EXPECT_EQ(derived.get_count(), 3u);
        other = other;  // self-assignment keeps the count
        EXPECT_EQ(other.get_count(), 3u);
        CoreSharedPointer<Base> moved(std::move(other));
        EXPECT_TRUE(other.is_null());
        // A move hands over the reference of the source, so the count stays at three and other
        // becomes null.
        EXPECT_EQ(moved.get_count(), 3u);
        derived.release();
        base.release();
        EXPECT_EQ(deleted, 0);
        // Three owners less the two released leave moved alone. It holds a Base pointer, so the
        // end of the scope reaches ~Derived only through the virtual destructor.
        EXPECT_EQ(moved.get_count(), 1u);
        EXPECT_TRUE(moved == CoreSharedPointer<Base>(moved));
    }
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(derived_deleted, 1);

    CoreSharedPointer<Base> empty;
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.get_count(), 0u);
    empty.reset(new Base(&deleted));
    // The empty reset drops the only reference and deletes the plain Base, which takes deleted
    // from 1 to 2 while derived_deleted stays at 1.
    empty.reset();
    EXPECT_EQ(deleted, 2);
}

// Logs its id when destroyed, so the log shows the order of destruction. It does not derive from
// CoreScratchpadObject, which shows that the scratchpad also destroys objects of unrelated types.
struct Tracked {
    Tracked(std::vector<int>* log, int id) : m_log(log), m_id(id) {}
    ~Tracked() { m_log->push_back(m_id); }
    std::vector<int>* m_log;
    int m_id;
    std::string text = "a string long enough to own heap memory";
};

TEST(ScratchpadTest, ResetDestroysLastMadeFirstAndReusesBlocks) {
    // Declared before the scratchpad and so destroyed after it: object 3 is still alive at the end
    // of the test and writes to this log when the scratchpad goes.
    std::vector<int> log;
    CoreScratchpadMemory pad;
    void* first = pad.allocate(100, 16);
    pad.new_object<Tracked>(&log, 1);
    // A request for no elements still gives a non-null pointer.
    int* none = pad.new_array<int>(0);
    EXPECT_NE(none, nullptr);
    std::string* strings = pad.new_array<std::string>(3);
    strings[2] = "kept until reset, long enough to be on the heap";
    pad.new_object<Tracked>(&log, 2);
    void* big = pad.allocate(10000);  // larger than a block: its own block
    std::memset(big, 1, 10000);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
    for (size_t alignment : {1, 8, 256, 8192}) {
        void* p = pad.allocate(24, alignment);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << alignment;
        std::memset(p, 2, 24);
    }
    const uint64_t size = pad.get_memory_size();
    EXPECT_GE(size, 4096u + 10000u);

    pad.reset();
    EXPECT_EQ(log, (std::vector<int>{2, 1}));
    EXPECT_EQ(pad.allocate(100, 16), first);  // the same memory again
    // The size counts the blocks held and not the bytes in use, so neither the reset nor the
    // repeated allocation changes it.
    EXPECT_EQ(pad.get_memory_size(), size);
    pad.new_object<Tracked>(&log, 3);
}

// Supplies the array contents through create and counts the calls. The counter is mutable because
// create is const.
struct Squares : CoreArraySingleton<int> {
    mutable int builds = 0;
    int* create() const override {
        ++builds;
        int* a = new int[16];
        for (int i = 0; i < 16; ++i) a[i] = i * i;
        return a;
    }
};

namespace {
// Keeps a reference to the log, so the log must outlive the scratchpad; the tests declare it in an
// outer scope for that.
struct CountedScratchObject : CoreScratchpadObject {
    CountedScratchObject(std::vector<int>& log, int id) : m_log(log), m_id(id), m_payload(new int[4]()) {}
    ~CountedScratchObject() override { m_log.push_back(m_id); }
    std::vector<int>& m_log;
    int m_id;
    std::unique_ptr<int[]> m_payload;  // leaks under ASan unless destroyed
};
} // namespace

// Objects of the root kind, made among plain allocations and other objects,
// are destroyed once each at reset, last made first; the next reset and the
// scratchpad's end destroy nothing again.
TEST(ScratchpadTest, ScratchpadObjectsDestroyedOnceAtResetLastMadeFirst) {
    std::vector<int> log;
    {
        CoreScratchpadMemory memory;
        CoreScratchpadObject* made[3];
        for (int i = 0; i < 3; ++i) {
            made[i] = memory.new_object<CountedScratchObject>(log, i);
            memory.allocate(5000);  // a block of its own between objects
        }
        EXPECT_NE(dynamic_cast<CountedScratchObject*>(made[2]), nullptr);
        EXPECT_TRUE(log.empty());
        memory.reset();
        EXPECT_EQ(log, (std::vector<int>{2, 1, 0}));
        memory.reset();
        EXPECT_EQ(log.size(), 3u);
        // Made after two resets and left for the scratchpad's destructor, which must destroy it
        // once and add the 7.
        memory.new_object<CountedScratchObject>(log, 7);
    }
    EXPECT_EQ(log, (std::vector<int>{2, 1, 0, 7}));
}

// After a reset the blocks are used again in order; a kept block too
// small for a request gets a buffer of exactly its size.
TEST(ScratchpadTest, KeptBlocksAreReusedAndReplacedWhenTooSmall) {
    CoreScratchpadMemory pad;
    void* first = pad.allocate(10000);
    ASSERT_NE(first, nullptr);
    pad.allocate(16);
    ASSERT_EQ(pad.get_block_count(), 2u);
    EXPECT_EQ(pad.get_block_size(0), 10000u);
    EXPECT_EQ(pad.get_block_size(1), CoreScratchpadMemory::BLOCK_SIZE);
    pad.reset();
    // 5000 bytes fit the kept block of 10000, so the address is the same as before the reset.
    EXPECT_EQ(pad.allocate(5000), first);
    // Only 5000 bytes are left in block 0, so the request moves on to block 1. That one is smaller
    // than 6000 and gets a new buffer in place, which keeps the block count at two.
    void* moved = pad.allocate(6000);
    ASSERT_NE(moved, nullptr);
    std::memset(moved, 3, 6000);
    ASSERT_EQ(pad.get_block_count(), 2u);
    EXPECT_EQ(pad.get_block_size(1), 6000u);
    // Past the last kept block: a new one.
    pad.allocate(100);
    EXPECT_EQ(pad.get_block_count(), 3u);
    EXPECT_EQ(pad.get_block_size(2), CoreScratchpadMemory::BLOCK_SIZE);
}

namespace {
struct alignas(32) Wide {
    double values[4] = {1, 2, 3, 4};
};
struct Narrow {
    char c = 'x';
};
} // namespace

TEST(ScratchpadTest, ObjectsSitAtTheirAlignmentAndRegistrationsDouble) {
    CoreScratchpadMemory pad;
    EXPECT_EQ(pad.get_registration_capacity(), 0u);
    std::vector<size_t> capacities;
    // Destroyed before the scratchpad, unlike in the first scratchpad test, so the reset below has
    // to run each Tracked destructor while the log still exists.
    std::vector<int> log;
    for (int i = 0; i < 5; ++i) {
        // One byte leaves the next free position unaligned, so the checks below pass only if
        // new_object and new_array round it up themselves.
        pad.allocate(1);  // off any alignment
        Narrow* narrow = pad.new_object<Narrow>();
        EXPECT_EQ(reinterpret_cast<uintptr_t>(narrow) % alignof(std::max_align_t), 0u);
        Wide* wide = pad.new_array<Wide>(2);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % 32, 0u);
        EXPECT_EQ(wide[1].values[3], 4.0);
        pad.new_object<Tracked>(&log, i);
        capacities.push_back(pad.get_registration_capacity());
    }
    // Only Tracked needs a destructor call, so each pass registers one object. The third
    // registration doubles the room from 2 to 4, the fourth still fits, and the fifth doubles it
    // to 8.
    EXPECT_EQ(capacities, (std::vector<size_t>{1, 2, 4, 4, 8}));
    EXPECT_EQ(pad.get_registered_count(), 5u);
    pad.reset();
    EXPECT_EQ(log, (std::vector<int>{4, 3, 2, 1, 0}));
    EXPECT_EQ(pad.get_registered_count(), 0u);
    EXPECT_EQ(pad.get_registration_capacity(), 8u);  // kept for the next sample
}

TEST(ArraySingletonTest, BuiltOnceOnFirstUse) {
    Squares squares;
    EXPECT_FALSE(squares.is_built());
    // The first read builds the array; both get_array calls after it must return that same array,
    // so builds stays at 1.
    EXPECT_EQ(squares[5], 25);
    const int* array = squares.get_array();
    EXPECT_EQ(squares.get_array(), array);
    EXPECT_EQ(squares.builds, 1);
}

TEST(Atomic64Test, CompareAndSwapFillsOnlyFromExpected) {
    CoreAtomic64* slots = new CoreAtomic64[4];
    for (int i = 0; i < 4; ++i) EXPECT_EQ(slots[i].get(), 0u);
    EXPECT_TRUE(slots[1].compare_and_swap(0, 42));
    // The slot holds 42 and no longer the expected 0, so the swap is refused and the first value
    // stays.
    EXPECT_FALSE(slots[1].compare_and_swap(0, 43));
    EXPECT_EQ(slots[1].get(), 42u);
    int x = 0;
    // A fresh slot reads as a null pointer, so a pointer can be published once without any setup.
    EXPECT_TRUE(slots[2].compare_and_swap_pointer<int>(nullptr, &x));
    EXPECT_EQ(slots[2].get_pointer<int>(), &x);
    delete[] slots;
}

// Counters made by new[] without an initialiser, over memory that held
// other bits, start at zero.
TEST(Atomic32Test, ZeroWhenMadeAlsoByNewArray) {
    // make_unique_for_overwrite default-initialises the elements, so the zeros can come only from
    // the class's own constructor.
    const std::unique_ptr<CoreAtomic32[]> counters = std::make_unique_for_overwrite<CoreAtomic32[]>(64);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(counters[i].get(), 0u) << i;

    alignas(CoreAtomic32) unsigned char storage[8 * sizeof(CoreAtomic32)];
    // Fills the storage with non-zero bits, so a constructor that left the value alone would be
    // caught with certainty and not by luck.
    std::memset(storage, 0xA5, sizeof(storage));
    for (int i = 0; i < 8; ++i) {
        CoreAtomic32* counter = new (storage + i * sizeof(CoreAtomic32)) CoreAtomic32;
        EXPECT_EQ(counter->get(), 0u) << i;
        // Placement new does not own the storage, so the destructor is called by hand and nothing
        // is freed.
        counter->~CoreAtomic32();
    }
}

TEST(Atomic32Test, SetExchangeCompareAndSwapAndIncrement) {
    CoreAtomic32 counter;
    counter.set(7);
    EXPECT_EQ(counter.get(), 7u);
    EXPECT_EQ(counter.exchange(3), 7u);
    EXPECT_EQ(counter.get(), 3u);
    EXPECT_FALSE(counter.compare_and_swap(7, 9));
    EXPECT_EQ(counter.get(), 3u);
    EXPECT_TRUE(counter.compare_and_swap(3, 9));
    EXPECT_EQ(counter.get(), 9u);
    // increment returns the new value, whereas exchange above returns the old one.
    EXPECT_EQ(counter.increment(), 10u);
    EXPECT_EQ(counter.get(), 10u);
    // Increment wraps; signed readers see -1 go to 0.
    counter.set(0xFFFFFFFFu);
    EXPECT_EQ(static_cast<int32_t>(counter.get()), -1);
    EXPECT_EQ(counter.increment(), 0u);
    // Copies take the value; they share nothing afterwards.
    CoreAtomic32 copy(counter);
    copy.set(5);
    EXPECT_EQ(counter.get(), 0u);
    counter = copy;
    EXPECT_EQ(counter.get(), 5u);
    EXPECT_EQ(CoreAtomic32(12).get(), 12u);
}

}  // namespace
