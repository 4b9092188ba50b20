// The most-recent set (order, moves to the front, removal, copies) and
// splitting a name into its base and trailing number.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "qd_base/core_most_recent_sorted_set.h"
#include "qd_base/core_name_server.h"
#include "qd_base/testing/allocation/core_allocation_counter.h"
#include "qd_base/testing/core_test_files.h"

namespace {

// Copies the values out, most recent first, as standard strings that can be compared with a
// literal list.
std::vector<std::string> values(const CoreMostRecentSortedSet<CoreString>& set)
{
    std::vector<std::string> out;
    for (const CoreString& v : set.get_values()) out.push_back(v.get_data());
    return out;
}

TEST(CoreMostRecentSortedSet, MostRecentFirstEachOnce)
{
    CoreMostRecentSortedSet<CoreString> recent;
    EXPECT_TRUE(recent.is_empty());
    // Each step adds (+) or removes (-) a value; then the expected order.
    const struct {
        char op;
        const char* value;
        std::vector<std::string> after;
    } steps[] = {
        {'+', "a.py", {"a.py"}},
        {'+', "b.py", {"b.py", "a.py"}},
        {'+', "c.py", {"c.py", "b.py", "a.py"}},
        {'+', "a.py", {"a.py", "c.py", "b.py"}},  // held: to the front
        {'+', "a.py", {"a.py", "c.py", "b.py"}},
        {'-', "c.py", {"a.py", "b.py"}},
        {'-', "c.py", {"a.py", "b.py"}},
        {'+', "c.py", {"c.py", "a.py", "b.py"}},
    };
    // One set is carried through all the rows, so each expected order builds on the rows before
    // it. Removing "c.py" a second time must leave the order alone.
    for (const auto& s : steps) {
        if (s.op == '+') recent.add(s.value);
        else recent.remove(s.value);
        EXPECT_EQ(values(recent), s.after) << s.op << s.value;
        EXPECT_EQ(recent.get_count(), s.after.size());
    }
    EXPECT_TRUE(recent.contains("b.py"));
    EXPECT_FALSE(recent.contains("d.py"));

    CoreMostRecentSortedSet<CoreString> copy(recent);
    // Moving "b.py" to the front of the copy must not reorder the set it was copied from.
    copy.add("b.py");
    EXPECT_EQ(values(copy), (std::vector<std::string>{"b.py", "c.py", "a.py"}));
    EXPECT_EQ(values(recent), (std::vector<std::string>{"c.py", "a.py", "b.py"}));
    recent = copy;
    EXPECT_EQ(values(recent), values(copy));
    recent.remove_all();
    EXPECT_TRUE(recent.is_empty());
    EXPECT_FALSE(recent.contains("b.py"));
}

TEST(CoreMostRecentSortedSet, ManyValuesPastTheListForm)
{
    CoreMostRecentSortedSet<CoreString> recent;
    for (int i = 0; i < 600; ++i) recent.add(CoreString("f") + CoreString(std::to_string(i).c_str()));
    // Adding the even names again moves each to the front in turn. The order becomes f598, f596
    // down to f0, then the untouched odd names from f599 down to f1.
    for (int i = 0; i < 600; i += 2) recent.add(CoreString("f") + CoreString(std::to_string(i).c_str()));
    ASSERT_EQ(recent.get_count(), 600u);
    const CoreVector<CoreString> all = recent.get_values();
    EXPECT_EQ(str(all[0]), "f598");
    // The 300 even names fill places 0 to 299. f0 was the first of them to be moved, so it ends up
    // last of that group.
    EXPECT_EQ(str(all[299]), "f0");
    EXPECT_EQ(str(all[300]), "f599");
    EXPECT_EQ(str(all[599]), "f1");
    // There are 200 multiples of 3 below 600, which leaves 400 values; f0 is among those removed
    // and f1 is not.
    for (int i = 0; i < 600; i += 3) EXPECT_TRUE(recent.remove(CoreString("f") + CoreString(std::to_string(i).c_str())));
    EXPECT_EQ(recent.get_count(), 400u);
    EXPECT_FALSE(recent.contains("f0"));
    EXPECT_TRUE(recent.contains("f1"));
}

// Each allocation of an add fails in turn, in the index's list form and
// where it becomes dense: the set is as it was, and the add then works once.
TEST(CoreMostRecentSortedSet, WithoutMemoryAnAddChangesNothing)
{
    auto name = [](int i) { return CoreString(("f" + std::to_string(i)).c_str()); };
    // An empty set, a short list, and a set of 256 whose next value takes the index past its list
    // form.
    for (const int count : {0, 3, 256}) {
        SCOPED_TRACE(count);
        int failures = 0;
        // Round nth makes the nth allocation fail. The loop ends at the first round in which add
        // finishes without reaching that allocation.
        for (long nth = 1;; ++nth) {
            SCOPED_TRACE("allocation " + std::to_string(nth));
            // Bounds the loop, should the add fail in every round.
            ASSERT_LT(nth, 20);
            // A new set for each round, so memory gained in an earlier round cannot hide an
            // allocation.
            CoreMostRecentSortedSet<CoreString> recent;
            for (int i = 0; i < count; ++i) recent.add(name(i));
            const std::vector<std::string> before = values(recent);
            // Built before the call under test, so that a failure belongs to add and not to making
            // this string.
            const CoreString value = name(count);
            const auto [failed, threw] = call_with_failed_allocation(nth, [&]() { recent.add(value); });
            if (!failed) {
                EXPECT_FALSE(threw);
                break;
            }
            ++failures;
            EXPECT_TRUE(threw);
            EXPECT_EQ(values(recent), before);
            EXPECT_FALSE(recent.contains(value));
            // Added twice on purpose: the first call inserts and the second only moves to the
            // front, so the count grows by one. Traces of the failed add would upset the count or
            // the order.
            recent.add(value);
            recent.add(value);
            ASSERT_EQ(recent.get_count(), unsigned(count + 1));
            EXPECT_EQ(values(recent).front(), str(value));
        }
        // At least one round must have failed, or the checks above never ran.
        EXPECT_GT(failures, 0);
    }
}

TEST(CoreNameServer, SplitName)
{
    // Only digits at the very end count as the number: "a1b2" gives 2 and "a1b" gives none, shown
    // as -1. Leading zeros are dropped, so "cube007" gives 7, and a number too large for an int is
    // held at 2147483647.
    const struct {
        const char* name;
        const char* base;
        int number;
    } cases[] = {
        {"a10", "a", 10},     {"a", "a", -1},     {"", "", -1},          {"cube007", "cube", 7},
        {"12", "", 12},       {"a1b", "a1b", -1}, {"a1b2", "a1b", 2},    {"x99999999999", "x", 2147483647},
        {"light 3", "light ", 3},
    };
    for (const auto& c : cases) {
        // Both outputs start with values that no case expects, so a name without a number must
        // still write them.
        CoreString base = "unchanged";
        int number = 99;
        CoreNameServer::split_name(c.name, base, number);
        EXPECT_EQ(str(base), c.base) << c.name;
        EXPECT_EQ(number, c.number) << c.name;
    }
}

}  // namespace
