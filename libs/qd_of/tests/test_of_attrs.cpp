// Attributes: value storage and pools, typed values, sharing with the
// objects made from a class, change records and dirtiness, the dependent
// set, metadata and validators.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/private/of_attr_storage.h"
#include "qd_system/sys_statistic.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_of/testing/of_test_print.h"
#include "qd_text_parser/parser_value.h"
#include "qd_text_parser/parser_group.h"
#include "qd_of/of_serial_options.h"

namespace {

// Gives a distinct name for each number, so a loop can make many objects in one context. The
// result is a temporary: callers pass its get_data() straight into add(), which works because the
// temporary lives until that full expression ends. Keeping the pointer any longer would leave it
// dangling.
CoreString numbered(const char* prefix, const int& number)
{
    CoreString name(prefix);
    name += number;
    return name;
}

// One heard event, copied into plain standard types. The copy is needed because the event details
// live in the attribute, which drops its event records once they are sent, while the tests compare
// them afterwards.
struct Record {
    std::string object;
    std::string attr;
    // An OfAttrEvent type for an attribute change, or -100 for a dirtiness event, which has no
    // attribute, flags or indices of its own.
    int type;
    int flags;
    std::vector<unsigned int> indices;
};

// Listener for attribute changes. The casts are unchecked, so it may only be connected to an
// OfObject, with a std::vector<Record> as the user pointer. Records are appended in the order in
// which the events arrive, and many tests rely on that order.
void on_change(EventObject& sender, const EventObject::EventInfo& info, void* user)
{
    auto& records = *static_cast<std::vector<Record>*>(user);
    OfObject& object = static_cast<OfObject&>(sender);
    // The event info carries only the attribute. What happened to it (type, flags, value indices)
    // is read from the attribute's own current event record, so it has to be read here, while the
    // event is being sent.
    const OfAttr* attr = static_cast<const OfAttr*>(info.get_data());
    const OfAttrEvent& event = attr->get_event_info();
    records.push_back({object.get_name().get_data(), attr->get_name().get_data(), event.m_type, event.m_flags,
                       std::vector<unsigned int>(event.m_indices.begin(), event.m_indices.end())});
}

// Listener for dirtiness. It writes into the same kind of vector as on_change, so one list shows
// how changes and dirtiness interleave. The marker -100 lies outside the event types, which start
// at 0.
void on_dirtiness(EventObject& sender, const EventObject::EventInfo&, void* user)
{
    auto& records = *static_cast<std::vector<Record>*>(user);
    records.push_back({static_cast<OfObject&>(sender).get_name().get_data(), "", -100, 0, {}});
}

// Fixture with one class, "Node", and helpers to make objects from it and to record their events.
// Objects read the class's values until something makes a value local, so a test that wants to see
// plain value changes first writes a value of its own.
class OfAttrTest : public ::testing::Test {
protected:
    // Declares one attribute for each value kind the tests need. The single and array attributes
    // start with one value, the list "names" with none. Other tests depend on this set:
    // DeclarationsKeepTheirOwnNamesAndGroups expects 6 attributes besides its own, and
    // AttributesAreFoundByTheirWholeName lists the six names.
    OfAttrTest()
    {
        cls = factory().get_classes().add_from_cid("class \"Node\"");
        cls->add_attribute("x", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("n", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("b", OfAttr::TYPE_BOOL, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("s", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("names", OfAttr::TYPE_STRING, OfAttr::CONTAINER_LIST, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("pos", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_DEFAULT, "");
    }
    OfObjectFactory& factory() { return app.get_factory(); }
    OfObject& add(const char* name) { return *factory().add_object(name, "Node"); }
    // Connects both listeners to the fixture's one vector. It doesn't empty the vector, so tests
    // that wrote or listened before call records.clear() themselves. With several objects listened
    // to, Record::object tells them apart.
    void listen(OfObject& object)
    {
        EventObject::connect(object, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &on_change, &records);
        EventObject::connect(object, "EVT_ID_OF_OBJECT_DIRTINESS", &on_dirtiness, &records);
    }
    // Reduces the records to their types, for tests where only the sequence counts. One ordinary
    // write gives {TYPE_SET_VALUE, -100}: the change, then the dirtiness.
    std::vector<int> types() const
    {
        std::vector<int> out;
        for (const Record& r : records) out.push_back(r.type);
        return out;
    }
    OfTestApp app;
    OfClass* cls = nullptr;
    std::vector<Record> records;
};

// A handle is the page number times 1024 plus the slot. 1030 allocations therefore fill page 0 and
// take slots 0 to 5 of page 1, which are handles 1024 to 1029.
TEST(OfPagedPoolTest, EmptiedPageIsReleasedAndItsNumberReused)
{
    OfPagedPool<double> pool;
    std::vector<uint32_t> handles;
    for (int i = 0; i < 1030; ++i) handles.push_back(pool.allocate());
    EXPECT_EQ(handles[1024], 1024u);  // page 1, slot 0
    // Read before the release, so that the last check can show that the slot's generation has
    // moved on.
    const uint32_t generation = pool.get_generation(handles[1024]);
    // Gives back the six slots of page 1. With its last slot gone the page itself must go, and a
    // handle into it must then find nothing instead of reaching into released memory.
    for (int i = 1024; i < 1030; ++i) pool.release(handles[i]);
    EXPECT_FALSE(pool.is_page_allocated(1));
    EXPECT_EQ(pool.find(handles[1024]), nullptr);
    for (int i = 0; i < 1024; ++i) pool.release(handles[i]);
    EXPECT_FALSE(pool.is_page_allocated(0));
    // No page has room: the released page number comes back with slot 0.
    const uint32_t again = pool.allocate();
    // Both pages are released at this point and the pool may reuse either number, so both are
    // accepted. What is fixed is the slot: a fresh page starts at slot 0.
    EXPECT_TRUE(again == 0u || again == 1024u);
    EXPECT_EQ(again % 1024, 0u);
    // Asked for handle 1024 whichever page came back. The generation must differ even if page 1 is
    // still released, since it is what tells an old handle from a new one with the same number.
    EXPECT_NE(pool.get_generation(1024), generation);  // a stale handle no longer matches
}

// A share's value handles: the first few in the share, more on the heap,
// whichever way the count grows or shrinks, the handles kept in order.
TEST(OfValueHandlesTest, HandlesKeptInOrderThroughEveryGrowth)
{
    // Exercises the handle array alone, without a pool: the numbers stored are plain markers and
    // not live handles.
    OfValueHandles values;
    EXPECT_EQ(values.get_capacity(), OfValueHandles::s_inline);
    // 40 items are added one at a time and the capacity is checked at every step, so the growth
    // steps on the way are covered and not only the end state. add() returns the index of the new
    // item.
    for (uint32_t i = 0; i < 40; ++i) {
        EXPECT_EQ(values.add(100 + i), i);
        EXPECT_GE(values.get_capacity(), values.get_count());
    }
    for (uint32_t i = 0; i < 40; ++i) ASSERT_EQ(values[i], 100 + i);
    // Removing the first item shifts the rest down: 101 moves to index 0 and 139, the last of the
    // 40, to index 38. Filling the gap with the last item would break the order.
    values.remove(0);
    EXPECT_EQ(values.get_count(), 39u);
    EXPECT_EQ(values[0], 101u);
    EXPECT_EQ(values[38], 139u);
    values.remove_all();
    // Reserving on an emptied array gives exactly the room asked for. The 100 additions that
    // follow must fit without another growth, which the unchanged capacity shows.
    values.reserve(100);
    EXPECT_EQ(values.get_capacity(), 100u);
    for (uint32_t i = 0; i < 100; ++i) values.add(i);
    EXPECT_EQ(values.get_capacity(), 100u);  // reserved: no move on the way
    // Items 2, 3 and 4 held the values 2, 3 and 4 before the shrink. Growing back to 5 must give 0
    // for them: an old number showing up again would pass for a handle to someone else's value.
    values.set_count(2);
    values.set_count(5);
    EXPECT_EQ(values[1], 1u);
    EXPECT_EQ(values[4], 0u);  // new items are 0

    const uint32_t few[] = {7, 8};
    OfValueHandles small;
    // Assigning from a plain array of two items must stay within the inline room, so the capacity
    // is still s_inline. Assigning the five items of the other array next replaces both the count
    // and the contents.
    small = CoreBasicArray<uint32_t>(const_cast<uint32_t*>(few), 2);
    EXPECT_EQ(small.get_capacity(), OfValueHandles::s_inline);
    small = values;
    ASSERT_EQ(small.get_count(), 5u);
    EXPECT_EQ(small[1], 1u);
    // A large jump in one step. Index 3 was 0 in the copied items and index 999 is new, so both
    // the moved part and the added part are looked at.
    small.set_count(1000);
    EXPECT_EQ(small[999], 0u);
    EXPECT_EQ(small[3], 0u);
}

// The visual hint overrules the type and container asked for: an enum declared as TYPE_LONG
// becomes a string, and an RGB value declared as single becomes an array. Code that adds
// attributes must therefore read back the type instead of trusting its own arguments.
TEST_F(OfAttrTest, DeclarationsFixTypeContainerAndCount)
{
    OfAttr* e = cls->add_attribute("e", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_ENUM, "");
    OfAttr* c = cls->add_attribute("c", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_RGB, "");
    EXPECT_EQ(e->get_type(), OfAttr::TYPE_STRING);
    EXPECT_EQ(c->get_container(), OfAttr::CONTAINER_ARRAY);
    // A single attribute has its one value from the start, while a list starts empty. Reading
    // index 0 is thus possible on "x" at once but needs an added value on "names".
    EXPECT_EQ(cls->get_attribute("x")->get_value_count(), 1u);
    EXPECT_EQ(cls->get_attribute("names")->get_value_count(), 0u);
    // The flags a plain declaration starts with. The text joins the flag names with semicolons in
    // a fixed order, so a new default flag or a changed order shows up here.
    EXPECT_EQ(cls->get_attribute("x")->get_flags_names(), "FLAG_SAVEABLE;FLAG_DG_ACTIVE;FLAG_ALLOW_EXPRESSION");
    OfAttrPtr null_ptr(static_cast<const OfAttr*>(nullptr));
    EXPECT_TRUE(null_ptr.is_null());
    EXPECT_EQ(static_cast<OfAttr*>(null_ptr), nullptr);
    EXPECT_EQ(static_cast<OfAttr*>(OfAttrPtr(e)), e);
}

// Writes through one type and reads through another. The table goes through set_double and
// get_string; the lines after it cover text to number and integer to text.
TEST_F(OfAttrTest, ConversionsOnStoreAndRead)
{
    OfObject& o = add("o");
    OfAttr& n = *o.get_attribute("n");
    OfAttr& b = *o.get_attribute("b");
    OfAttr& s = *o.get_attribute("s");
    OfAttr& x = *o.get_attribute("x");
    // Expected conversions: to long, 0.5 and -7.9 are cut toward zero (0 and -7), and 3e9 is held
    // at the largest 32-bit value, 2147483647. To bool, NaN gives false and other nonzero numbers
    // such as 2.0 give true.
    const struct {
        OfAttr* attr;
        double input;
        const char* read_back;
    } cases[] = {
        {&n, 0.5, "0"},           {&n, 3e9, "2147483647"}, {&n, -7.9, "-7"},
        {&b, std::nan(""), "0"},  {&b, 2.0, "1"},
        {&s, 1234567.25, "1234567.25"},  // every digit, not one character
        {&x, 2.5, "2.5"},
    };
    // The rows run in order on one object, and several of them write the same attribute. Each row
    // checks its own write at once, so it doesn't depend on what the row before it left.
    for (const auto& c : cases) {
        c.attr->set_double(c.input);
        EXPECT_EQ(c.attr->get_string(), c.read_back) << c.attr->get_name().get_data() << " " << c.input;
    }
    x.set_string("0.125");
    EXPECT_EQ(x.get_double(), 0.125);
    n.set_string("42");
    EXPECT_EQ(n.get_long(), 42);
    EXPECT_EQ(n.get_double(), 42.0);
    s.set_long(17);
    EXPECT_EQ(s.get_string(), "17");
}

// A write counts as a change only if it differs by more than a tolerance. For one double a
// difference of 1e-9 is ignored and 1e-7 counts; for a vector even 1e-6 is still ignored.
TEST_F(OfAttrTest, UnchangedWritesRaiseNothingWithinTolerance)
{
    OfObject& o = add("o");
    listen(o);
    OfAttr& x = *o.get_attribute("x");
    OfAttr& pos = *o.get_attribute("pos");
    // Makes x local first. The first write to a value still read from the class counts as a change
    // even if the number is the same, and that would hide what the tolerance does.
    x.set_double(1.0);
    records.clear();
    x.set_double(1.0 + 1e-9);
    EXPECT_TRUE(records.empty());
    x.set_double(1.0 + 1e-7);
    ASSERT_EQ(records.size(), 2u);  // the change, then the dirtiness
    EXPECT_EQ(records[0].type, OfAttrEvent::TYPE_SET_VALUE);
    EXPECT_EQ(records[1].type, -100);

    pos.set_vec3d(RUzuzVec3<double>(1, 2, 3));  // one value becomes three
    EXPECT_EQ(pos.get_value_count(), 3u);
    records.clear();
    pos.set_vec3d(RUzuzVec3<double>(1, 2, 3 + 1e-6));
    EXPECT_TRUE(records.empty());
    pos.set_vec3d(RUzuzVec3<double>(1, 2, 3.1));
    // Only 0.1 on the third component differs here, so one component over the tolerance is enough.
    // The value read back is the one given, not something rounded to the tolerance.
    EXPECT_EQ(pos.get_vec3d()[2], 3.1);
    EXPECT_FALSE(records.empty());
}

// An attribute has a live page and a committed page. change_double writes only the live one,
// set_double both. The unchanged test of a set must therefore look at the committed page too, not
// just at what a reader currently sees.
TEST_F(OfAttrTest, CommittingTheLiveValueStillCommits)
{
    OfObject& o = add("o");
    OfAttr& x = *o.get_attribute("x");
    x.change_double(0.5);
    EXPECT_EQ(x.get_double(0, OfAttr::VALUE_PAGE_LIVE), 0.5);
    EXPECT_EQ(x.get_double(0, OfAttr::VALUE_PAGE_COMMITTED), 0.0);
    // Connected after the live edit, so the records hold only what the commit sends.
    listen(o);
    x.set_double(0.5);
    EXPECT_EQ(x.get_double(0, OfAttr::VALUE_PAGE_COMMITTED), 0.5);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].type, OfAttrEvent::TYPE_SET_VALUE);
    // The commit must not carry the live flag, otherwise a listener would take it for one more
    // unfinished edit.
    EXPECT_EQ(records[0].flags & OfAttrEvent::EVENT_FLAG_LIVE, 0);
}

// The array "b" holds one value, so index 5 doesn't exist. A write by index reports this once and
// stores nothing: it doesn't grow the array to reach the index, and it doesn't fall back to index
// 0.
TEST_F(OfAttrTest, IndexErrorsStoreNothing)
{
    CoreLogCapture log(1);
    OfObject& o = add("o");
    OfAttr& b = *o.get_attribute("b");
    b.set_bool(true, 5);
    ASSERT_EQ(log.get_entries().size(), 1u);
    EXPECT_EQ(log.get_entries()[0].text,
              "Attribute '" + o.get_full_name() + ".b': can't set value. The specified index (5) is out of range.\n");
    EXPECT_FALSE(b.get_bool(0));
}

TEST_F(OfAttrTest, ANumberThatIsNoneIsRefusedAloudAndTheValuesKept)
{
    // Each write of NaN to a double, by any setter, on a value of the class
    // or one made local (a set of NaN read as "unchanged" there), says so
    // once and changes nothing: no value, count, local state or event.
    const double nan = std::nan("");
    // One way of writing NaN. The write gets both attributes and uses one of them. If local is
    // set, both attributes get values of their own first; otherwise they still read the class's
    // values.
    struct Case {
        const char* name;
        bool local;
        std::function<void(OfAttr& x, OfAttr& pos)> write;
    };
    // The name of a row does two jobs: it names the object made for the row, so it must be unique,
    // and it decides below which attribute the log message is expected to name. A row that writes
    // pos needs "3d" or "array" in its name, or "add_" at its start.
    const Case cases[] = {
        {"set_double", true, [&](OfAttr& x, OfAttr&) { x.set_double(nan); }},
        {"set_double of the class value", false, [&](OfAttr& x, OfAttr&) { x.set_double(nan); }},
        {"change_double", true, [&](OfAttr& x, OfAttr&) { x.change_double(-nan); }},
        {"set_string", true, [](OfAttr& x, OfAttr&) { x.set_string("nan"); }},
        {"set_string of the class value", false, [](OfAttr& x, OfAttr&) { x.set_string("-nan"); }},
        {"set_vec3d", true, [&](OfAttr&, OfAttr& pos) { pos.set_vec3d(RUzuzVec3<double>(1.0, nan, 3.0)); }},
        {"set_double of a whole array", true,
         [&](OfAttr&, OfAttr& pos) { pos.set_double(CoreVector<double>{4.0, 5.0, nan}, nullptr); }},
        {"set_string of a whole array", true,
         [](OfAttr&, OfAttr& pos) { pos.set_string(CoreVector<CoreString>{"4", "nan"}, nullptr); }},
        {"add_double", true, [&](OfAttr&, OfAttr& pos) { pos.add_double(nan); }},
        {"add_string", true, [](OfAttr&, OfAttr& pos) { pos.add_string("nan"); }},
    };
    for (const Case& c : cases) {
        OfObject& o = add(c.name);
        OfAttr& x = *o.get_attribute("x");
        OfAttr& pos = *o.get_attribute("pos");
        if (c.local) {
            x.set_double(1.5);
            pos.set_vec3d(RUzuzVec3<double>(1.0, 2.0, 3.0));
        }
        // The state before the write: x as text and pos as its list of numbers. Comparing the list
        // afterwards catches a changed count as well as a changed value.
        const std::string x_before = x.get_string().get_data();
        const std::vector<double> pos_before = [&] {
            std::vector<double> v;
            for (unsigned int i = 0; i < pos.get_value_count(); ++i) v.push_back(pos.get_double(i));
            return v;
        }();
        listen(o);
        records.clear();
        // Created right before the write, so that messages from the set-up don't count. The check
        // below wants exactly one message, also for writes that pass several values.
        CoreLogCapture log;
        c.write(x, pos);
        // Works out the written attribute from the row's name: "set_vec3d", "set_string of a whole
        // array" and "add_double" lead to pos, and the others, such as "change_double", to x.
        const OfAttr& written = std::string(c.name).find("3d") != std::string::npos ||
                                        std::string(c.name).find("array") != std::string::npos ||
                                        std::string(c.name).rfind("add_", 0) == 0
                                    ? pos
                                    : x;
        std::vector<std::string> texts;
        for (const CoreString& text : log.get_texts()) texts.push_back(text.get_data());
        EXPECT_EQ(texts, (std::vector<std::string>{"Attribute '" + std::string(written.get_full_name().get_data()) +
                                                   "': can't set value. The value given is not a number.\n"}))
            << c.name;
        EXPECT_EQ(x.get_string().get_data(), x_before) << c.name;
        std::vector<double> pos_after;
        for (unsigned int i = 0; i < pos.get_value_count(); ++i) pos_after.push_back(pos.get_double(i));
        // Refusal covers the whole call. With {4, 5, NaN} neither the 4 nor the 5 may be stored:
        // pos must still hold 1, 2, 3.
        EXPECT_EQ(pos_after, pos_before) << c.name;
        // A refused write must not make the value local. For the rows on the class value, x has to
        // go on following its class.
        EXPECT_EQ(x.is_local(), c.local) << c.name;
        EXPECT_TRUE(records.empty()) << c.name;
    }
    // Other types convert NaN as they always have.
    OfObject& o = add("converted");
    // Only doubles refuse NaN. A long stores 0 and a bool false, in line with the table in
    // ConversionsOnStoreAndRead.
    o.get_attribute("n")->set_double(nan);
    o.get_attribute("b")->set_double(nan);
    EXPECT_EQ(o.get_attribute("n")->get_long(), 0);
    EXPECT_FALSE(o.get_attribute("b")->get_bool());
    // A local value that holds an infinity takes a later number.
    OfAttr& x = *o.get_attribute("x");
    // The same infinity is written twice because the difference of two equal infinities is NaN,
    // the case where a comparison by difference gives no useful answer. The value must stay
    // infinite and must still accept 2.0 afterwards.
    x.set_double(std::numeric_limits<double>::infinity());
    x.set_double(std::numeric_limits<double>::infinity());
    EXPECT_EQ(x.get_double(), std::numeric_limits<double>::infinity());
    x.set_double(2.0);
    EXPECT_EQ(x.get_double(), 2.0);
}

// Operations on several values at once. The listeners are connected from the start, so the first
// two records belong to the first set: a change that lists the indices 0 to 3, and one dirtiness.
TEST_F(OfAttrTest, WholeArraysListsAndOrders)
{
    OfObject& o = add("o");
    listen(o);
    OfAttr& pos = *o.get_attribute("pos");
    CoreVector<double> four({1.0, 2.0, 3.0, 4.0});
    pos.set_double(four, nullptr);
    EXPECT_EQ(pos.get_value_count(), 4u);
    ASSERT_EQ(records.size(), 2u);  // one change for all values
    EXPECT_EQ(records[0].indices, (std::vector<unsigned int>{0, 1, 2, 3}));

    OfAttr& names = *o.get_attribute("names");
    names.add_string(CoreVector<CoreString>({"a", "b", "c"}), nullptr);
    // Moves the item at 0 so that it ends at index 2: a, b, c becomes b, c, a.
    names.move_item(0, 2);
    CoreVector<CoreString> values;
    names.get_values(values);
    EXPECT_EQ(std::vector<CoreString>(values.begin(), values.end()), (std::vector<CoreString>{"b", "c", "a"}));
    // Index 2 is given twice and 9 doesn't exist. The duplicate must not take a second item and
    // the missing one is skipped, so only "a" goes and b, c stay.
    names.remove_item(CoreVector<unsigned int>({2, 2, 9}), nullptr);
    names.get_values(values);
    EXPECT_EQ(std::vector<CoreString>(values.begin(), values.end()), (std::vector<CoreString>{"b", "c"}));
    {
        CoreLogCapture log(2);
        // Two values need the indices 0 and 1 once each. {0, 0} would store the first value twice
        // and lose the second, so the call is refused with one message and the list is left alone.
        names.permute(CoreVector<unsigned int>({0, 0}), true, nullptr);
        ASSERT_EQ(log.get_entries().size(), 1u);
        EXPECT_EQ(log.get_entries()[0].text, "OfAttr.permute: Failed to permute values for attribute '" +
                                                 o.get_full_name() + ".names': wrong permutation specified.\n");
    }
    names.get_values(values);
    EXPECT_EQ(values[0], "b");

    OfAttr& b = *o.get_attribute("b");
    // Grows the array from one value to two. The new value is false, and the toggle then flips
    // index 1 only.
    b.set_value_count(2, nullptr);
    b.toggle_bool(1);
    EXPECT_FALSE(b.get_bool(0));
    EXPECT_TRUE(b.get_bool(1));
    OfAttr& x = *o.get_attribute("x");
    x.remove_all();  // a single value stays
    EXPECT_EQ(x.get_value_count(), 1u);
    // Each call adds to the current value: 0 plus 0.25 twice gives 0.5. It also shows that the
    // remove_all() above left a usable value behind.
    x.inc_double(0.25);
    x.inc_double(0.25);
    EXPECT_EQ(x.get_double(), 0.5);
}

// Fills a CoreList in the order given, so that the tests reach the overloads taking lists. T has
// to be spelled out where the literals have another type: {"a"} alone would deduce const char* and
// {3, 2} int, instead of CoreString or unsigned int.
template <typename T>
CoreList<T> list_of(std::initializer_list<T> items)
{
    CoreList<T> list;
    for (const T& item : items) list.add(item);
    return list;
}

// The list overloads must act like the array ones. The test also shows how the two pages part:
// values differ per page, but the number of values belongs to both.
TEST_F(OfAttrTest, ListFormsReplaceAllValuesAndChangeFormsWriteTheLivePage)
{
    OfObject& o = add("o");
    OfAttr& pos = *o.get_attribute("pos");
    pos.set_double(list_of({1.0, 2.0, 3.0}), nullptr);
    EXPECT_EQ(pos.get_value_count(), 3u);
    listen(o);
    // Two live values over three committed ones. The count drops to 2 for both pages, the live
    // page reads 5, 6 and the committed page keeps what remains of the old values, 1, 2.
    pos.change_double(list_of({5.0, 6.0}), nullptr);
    ASSERT_EQ(pos.get_value_count(), 2u);
    EXPECT_EQ(pos.get_double(1, OfAttr::VALUE_PAGE_LIVE), 6.0);
    EXPECT_EQ(pos.get_double(1, OfAttr::VALUE_PAGE_COMMITTED), 2.0);
    ASSERT_EQ(records.size(), 2u);  // one change for all values, then the dirtiness
    EXPECT_EQ(records[0].indices, (std::vector<unsigned int>{0, 1}));
    records.clear();
    // Indexed live writes touch only their values.
    pos.change_double(CoreVector<double>({7.0}), CoreVector<unsigned int>({0}), nullptr);
    // Only index 0 was named, so its live value becomes 7 while its committed value is still the 1
    // from the first set.
    EXPECT_EQ(pos.get_double(0, OfAttr::VALUE_PAGE_LIVE), 7.0);
    EXPECT_EQ(pos.get_double(0, OfAttr::VALUE_PAGE_COMMITTED), 1.0);
    ASSERT_FALSE(records.empty());
    EXPECT_NE(records[0].flags & OfAttrEvent::EVENT_FLAG_LIVE, 0);

    OfAttr& b = *o.get_attribute("b");
    b.set_bool(list_of({true, false, true}), nullptr);
    // A live edit of one value in a bool array: index 2 reads false live and true committed, and
    // index 0 is untouched.
    b.change_bool(CoreVector<bool>({false}), CoreVector<unsigned int>({2}), nullptr);
    EXPECT_TRUE(b.get_bool(0));
    EXPECT_FALSE(b.get_bool(2, OfAttr::VALUE_PAGE_LIVE));
    EXPECT_TRUE(b.get_bool(2, OfAttr::VALUE_PAGE_COMMITTED));
    OfAttr& n = *o.get_attribute("n");
    n.set_long(list_of<int32_t>({4}), nullptr);
    n.change_long(list_of<int32_t>({9}), nullptr);
    EXPECT_EQ(n.get_long(0, OfAttr::VALUE_PAGE_COMMITTED), 4);
    EXPECT_EQ(n.get_long(0, OfAttr::VALUE_PAGE_LIVE), 9);

    OfAttr& names = *o.get_attribute("names");
    names.set_string(list_of<CoreString>({"a", "b", "c", "d"}), nullptr);
    // The permutation reverses a, b, c, d into d, c, b, a. The removal then works on the new
    // order: index 0 is "d", and 9 doesn't exist and is skipped, which leaves c, b, a.
    names.permute(list_of<unsigned int>({3, 2, 1, 0}), true, nullptr);
    names.remove_item(list_of<unsigned int>({0, 9}), nullptr);
    CoreVector<CoreString> values;
    names.get_values(values);
    EXPECT_EQ(std::vector<CoreString>(values.begin(), values.end()), (std::vector<CoreString>{"c", "b", "a"}));
    names.change_string(list_of<CoreString>({"z"}), nullptr);
    EXPECT_EQ(names.get_value_count(), 1u);
    EXPECT_EQ(names.get_string(0, OfAttr::VALUE_PAGE_LIVE), "z");

    // While the object is protected during an evaluation the list waits, as an array would.
    app.set_evaluating(true);
    // Protection alone doesn't hold a write back; the app must be evaluating as well. In this
    // state the call is queued, so the count still reads 2 after it.
    o.protect(true);
    pos.set_double(list_of({8.0, 8.0, 8.0, 8.0}), nullptr);
    EXPECT_EQ(pos.get_value_count(), 2u);
    // The order matters: the evaluation has to end before the flush, because a flush during an
    // evaluation leaves the queued call waiting.
    app.set_evaluating(false);
    factory().flush();
    EXPECT_EQ(pos.get_value_count(), 4u);
    EXPECT_EQ(pos.get_double(3), 8.0);
    o.protect(false);
}

// Where note_on_the_way writes. It is a global because the validator is a function without
// captures. It is set only around the write under test, so events at other times are not noted.
std::vector<std::string>* g_on_the_way = nullptr;

// Notes, at the moment it is called, whether the attribute is asleep and how many event records it
// holds. "asleep 2" means asleep with two records waiting to be sent.
void note_on_the_way(const OfAttr& attr)
{
    if (g_on_the_way)
        g_on_the_way->push_back(std::string(attr.is_asleep() ? "asleep " : "awake ") +
                                std::to_string(attr.get_event_infos().get_count()));
}

// Finds the attribute through the object that sends the event. get_changing_attr() may give null,
// in which case there is nothing to note.
void on_the_way(EventObject& sender, const EventObject::EventInfo&, void*)
{
    if (const OfAttr* attr = static_cast<OfObject&>(sender).get_changing_attr()) note_on_the_way(*attr);
}

// A whole set is heard once, after all its values are stored. What runs on
// the way (a validator, a listener of the validation, an instance's localize
// event) finds the attribute asleep, holding the records of its values.
TEST_F(OfAttrTest, AWholeSetIsHeardOnceAndWhatRunsOnTheWayFindsItAsleep)
{
    OfObject& source = add("source");
    // The instance follows the source's values. Its first own write has to localize it, which is
    // the third case in the table.
    OfObject* instance = factory().get_default().add_instance(source, "instance", 0, 0);
    ASSERT_TRUE(instance);
    // One whole set and what runs while it is under way. The expected texts hold the number of
    // event records at that moment, which isn't the number of values: the row of two texts expects
    // 3.
    const struct {
        const char* what;
        OfObject* object;
        const char* attr;
        const char* heard;  // the event listened to on the way, if any
        bool validator;
        void (*set)(OfAttr&);
        std::vector<std::string> on_the_way;
    } rows[] = {
        {"nothing on the way", &add("plain"), "pos", nullptr, false,
         [](OfAttr& a) { a.set_double(CoreVector<double>({1.0, 2.0}), nullptr); }, {}},
        {"a heard validation of texts", &add("texts"), "names", "EVT_ID_OF_OBJECT_ATTR_VALIDATOR_SET_VALUE", false,
         [](OfAttr& a) { a.set_string(CoreVector<CoreString>({"a", "b"}), nullptr); }, {"asleep 3"}},
        {"an instance localizing", instance, "pos", "EVT_ID_OF_OBJECT_ATTR_LOCALIZE", false,
         [](OfAttr& a) { a.set_double(CoreVector<double>({1.0, 2.0}), nullptr); }, {"asleep 1"}},
        // last: the validator goes with the class's definition
        {"a validator", &add("validated"), "pos", nullptr, true,
         [](OfAttr& a) { a.set_double(CoreVector<double>({1.0, 2.0}), nullptr); }, {"asleep 2", "asleep 2"}},
    };
    // Whatever the rows saw on the way, the outcome must be the same: one change naming both
    // indices, no event records left over, and the value local.
    for (const auto& row : rows) {
        OfAttr& attr = *row.object->get_attribute(row.attr);
        if (row.validator)
            attr.add_validator([](const OfAttr& a, void*, void*) { note_on_the_way(a); }, nullptr);
        if (row.heard) EventObject::connect(*row.object, row.heard, &on_the_way, nullptr);
        listen(*row.object);
        records.clear();
        std::vector<std::string> seen;
        // Pointed at the row's list just before the set and reset right after it, so that seen
        // holds only what ran during the set.
        g_on_the_way = &seen;
        row.set(attr);
        g_on_the_way = nullptr;
        EXPECT_EQ(seen, row.on_the_way) << row.what;
        std::vector<std::vector<unsigned int>> changes;
        // Leaves out the dirtiness records, since only the number of changes and their indices are
        // compared here.
        for (const Record& r : records)
            if (r.type != -100) changes.push_back(r.indices);
        EXPECT_EQ(changes, (std::vector<std::vector<unsigned int>>{{0, 1}})) << row.what;
        EXPECT_TRUE(attr.get_event_infos().is_empty()) << row.what;
        EXPECT_TRUE(attr.is_local()) << row.what;
        if (row.heard) EventObject::disconnect(*row.object, row.heard, &on_the_way, nullptr);
    }
}

// Whether a whole set sleeps (here: its validation is heard) or not, the
// object, the instance following it and their listeners see the same: the
// values, locality, and each change, dirtiness and count in the same order.
TEST_F(OfAttrTest, AWholeSetSendsTheSameAsleepOrNot)
{
    // Four writes for each attribute. They build on each other: step 1 starts from what step 0
    // left, and step 2 repeats the values of step 1. Reordering the steps would lose the shrink
    // and the repeated write.
    const struct {
        const char* attr;
        void (*set)(OfAttr&, const int& step);
    } rows[] = {
        {"pos",
         [](OfAttr& a, const int& step) {
             if (step == 0) a.set_double(CoreVector<double>({1.0, 2.0, 3.0}), nullptr);  // grows, localizes
             else if (step == 1) a.set_double(CoreVector<double>({4.0, 2.0}), nullptr);  // shrinks
             else if (step == 2) a.set_double(CoreVector<double>({4.0, 2.0}), nullptr);  // the same
             else a.change_double(CoreVector<double>({5.0, 6.0, 7.0, 8.0}), nullptr);    // live, grows
         }},
        {"b",
         [](OfAttr& a, const int& step) {
             if (step == 0) a.set_bool(CoreVector<bool>({true, false}), nullptr);
             else if (step == 1) a.set_bool(CoreVector<bool>({false}), nullptr);
             else if (step == 2) a.set_bool(CoreVector<bool>({false}), nullptr);
             else a.set_bool(CoreVector<bool>(), nullptr);  // emptied
         }},
        {"n",
         [](OfAttr& a, const int& step) {
             if (step == 0) a.set_long(CoreVector<int32_t>({0}), nullptr);  // the default, made local
             else if (step == 1) a.set_long(CoreVector<int32_t>({7}), nullptr);
             else if (step == 2) a.set_long(CoreVector<int32_t>({7}), nullptr);
             else a.change_long(CoreVector<int32_t>({8}), nullptr);
         }},
        {"names",
         [](OfAttr& a, const int& step) {
             if (step == 0) a.set_string(CoreVector<CoreString>({"a", "b", "c"}), nullptr);
             else if (step == 1) a.set_string(CoreVector<CoreString>({"c"}), nullptr);
             else if (step == 2) a.set_string(CoreVector<CoreString>({"c"}), nullptr);
             else a.change_string(CoreVector<CoreString>({"d", "e"}), nullptr);
         }},
    };
    // Counts the source and instance pairs over all rows, so that the names stay unique: the first
    // row uses source0 and source1, the second source2 and source3.
    int made = 0;
    for (const auto& row : rows) {
        OfObject* objects[2][2];  // [heard][source, instance]
        // One list for the unheard pair and one for the heard pair. That is why the listeners are
        // connected by hand below: listen() would put both into the same vector.
        std::vector<Record> seen[2];
        for (int heard = 0; heard < 2; ++heard) {
            OfObject& source = add(numbered("source", made).get_data());
            OfObject* instance = factory().get_default().add_instance(source, numbered("instance", made), 0, 0);
            ++made;
            ASSERT_TRUE(instance);
            objects[heard][0] = &source;
            objects[heard][1] = instance;
            // This listener is the only difference between the two pairs, and having one is what
            // makes the set run asleep. It notes nothing here, because g_on_the_way is null.
            if (heard) EventObject::connect(source, "EVT_ID_OF_OBJECT_ATTR_VALIDATOR_SET_VALUE", &on_the_way, nullptr);
            for (OfObject* object : objects[heard]) {
                EventObject::connect(*object, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &on_change, &seen[heard]);
                EventObject::connect(*object, "EVT_ID_OF_OBJECT_DIRTINESS", &on_dirtiness, &seen[heard]);
            }
        }
        for (int step = 0; step < 4; ++step) {
            std::vector<std::string> told[2];
            for (int heard = 0; heard < 2; ++heard) {
                seen[heard].clear();
                row.set(*objects[heard][0]->get_attribute(row.attr), step);
                // The two pairs have different object names, so the records are rewritten as texts
                // that begin with "source" or "instance", followed by the attribute, type, flags
                // and number of indices. Texts from both pairs can then be compared directly.
                for (const Record& r : seen[heard])
                    told[heard].push_back(std::string(r.object == objects[heard][0]->get_name().get_data() ? "source " : "instance ") +
                                          r.attr + " " + std::to_string(r.type) + " " + std::to_string(r.flags) + " " +
                                          std::to_string(r.indices.size()));
            }
            const std::string where = std::string(row.attr) + " step " + std::to_string(step);
            // Two empty lists would compare as equal and prove nothing, so something has to be
            // sent in each step. This includes step 2: a whole set of the same values again is
            // still heard.
            EXPECT_FALSE(told[0].empty()) << where;
            EXPECT_EQ(told[0], told[1]) << where;
            // 0 is the source and 1 the instance, so the values that merely follow are compared as
            // well as those written.
            for (int which = 0; which < 2; ++which) {
                const OfAttr& quiet = *objects[0][which]->get_attribute(row.attr);
                const OfAttr& heard = *objects[1][which]->get_attribute(row.attr);
                EXPECT_EQ(quiet.is_local(), heard.is_local()) << where;
                EXPECT_EQ(quiet.get_value_count(), heard.get_value_count()) << where;
                // Runs only over indices that both have. A difference in count has been reported
                // above and must not turn into reads past the end of the shorter one.
                for (unsigned int i = 0; i < quiet.get_value_count() && i < heard.get_value_count(); ++i)
                    for (const OfAttr::ValuePage page : {OfAttr::VALUE_PAGE_LIVE, OfAttr::VALUE_PAGE_COMMITTED})
                        EXPECT_EQ(quiet.get_string(i, page), heard.get_string(i, page)) << where << " value " << i;
                EXPECT_TRUE(quiet.get_event_infos().is_empty()) << where;
            }
        }
    }
}

// Validators change the value in place through an untyped pointer. Its real type follows from the
// attribute, a double here, so this one fits only attributes of type double.
void halve(const OfAttr&, void* value, void*) { *static_cast<double*>(value) *= 0.5; }
// The second form of a validator, which also gets the index of the value. For a set of {2, 2} it
// makes 2 and 3.
void add_index(const OfAttr&, void* value, const unsigned int& index, void*)
{
    *static_cast<double*>(value) += index;
}

// Validators and numeric ranges both alter a value before it is stored, so a caller may read back
// something other than what it wrote.
TEST_F(OfAttrTest, ValidatorsAndRangesShapeWrites)
{
    OfObject& o = add("o");
    OfAttr& pos = *o.get_attribute("pos");
    pos.add_validator(&add_index, nullptr);
    pos.add_validator(reinterpret_cast<OfAttr::Validator>(reinterpret_cast<void*>(&add_index)), nullptr);  // same pair: first form kept
    // The pair of function and user pointer identifies a validator. The second registration passes
    // the same function cast to the other form and must be dropped: called that way, the function
    // would miss its index argument.
    EXPECT_EQ(pos.get_validator_count(), 1u);
    pos.add_validator(&halve, nullptr);
    // The validators run in the order they were added. For the second value that is (2 + 1) / 2 =
    // 1.5; the other way round it would be 2 / 2 + 1 = 2.
    pos.set_double(CoreVector<double>({2.0, 2.0}), nullptr);
    EXPECT_EQ(pos.get_double(0), 1.0);  // (2 + 0) / 2
    EXPECT_EQ(pos.get_double(1), 1.5);  // (2 + 1) / 2
    // Switched off by its function and user pointer, the other validator stays in force: the write
    // of 4 to index 1 is stored as 4 + 1 = 5.
    pos.disable_validator(reinterpret_cast<void*>(&halve), nullptr);
    pos.set_double(4.0, 1);
    EXPECT_EQ(pos.get_double(1), 5.0);
    pos.remove_all_validators();

    OfAttr& x = *o.get_attribute("x");
    // With the range on, 25 is held at the upper bound 10. The null value -1 lies below the lower
    // bound 0 and is stored unchanged all the same.
    x.enable_range(true);
    x.set_numeric_range(0.0, 10.0);
    x.set_null_value("-1");
    x.set_double(25.0);
    EXPECT_EQ(x.get_double(), 10.0);
    x.set_double(-1.0);  // the null value passes
    EXPECT_EQ(x.get_double(), -1.0);
    x.set_numeric_range_max(10, true);

    // A text validator works on its own copy: what is stored is what it
    // gives, and the caller's texts stay as they were.
    OfAttr& names = *o.get_attribute("names");
    names.add_validator([](const OfAttr&, void* value, void*) { *static_cast<CoreString*>(value) += "!"; }, nullptr);
    const CoreVector<CoreString> given({"a", "b"});
    // The array passed in is const and is looked at again below: "a" must still be "a" there,
    // while the attribute holds "a!".
    names.set_string(given, nullptr);
    EXPECT_EQ(names.get_string(0), "a!");
    EXPECT_EQ(names.get_string(1), "b!");
    EXPECT_EQ(given[0], "a");
    // The write of one value by index goes through the validator too, not just the whole set.
    names.set_string("c", 1);
    EXPECT_EQ(names.get_string(1), "c!");
    names.remove_all_validators();
    names.set_string("d", 1);
    EXPECT_EQ(names.get_string(1), "d");
    OfAttr& n = *o.get_attribute("n");
    // Only the upper bound of a long is set. The lower one must then read as the smallest 32-bit
    // value, -2147483648, and not as 0.
    n.set_numeric_range_max(10, true);
    double min = 0, max = 0;
    n.get_numeric_range(min, max);
    EXPECT_EQ(min, -2147483648.0);
}

// Objects read the class's value until they get their own. One write to the class attribute must
// reach a thousand followers, and one object's write must reach nobody else.
TEST_F(OfAttrTest, SourceSharedByAThousandObjects)
{
    std::vector<OfObject*> objects;
    for (int i = 0; i < 1000; ++i) objects.push_back(&add(numbered("o", i).get_data()));
    OfAttr& proto = *cls->get_attribute("x");
    // One object in the middle is listened to. It must hear about the class's change in its own
    // name, with the flag that says the change came from the source.
    listen(*objects[10]);
    proto.set_double(3.0);
    for (OfObject* object : objects) ASSERT_EQ(object->get_attribute("x")->get_double(), 3.0);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].object, objects[10]->get_name().get_data());
    EXPECT_TRUE(records[0].flags & OfAttrEvent::EVENT_FLAG_FROM_SOURCE);

    OfAttr& one = *objects[5]->get_attribute("x");
    EXPECT_FALSE(one.is_local());
    EXPECT_TRUE(one.is_default_value());
    // The first own write parts this object from the class. Neither the class value nor a
    // neighbour may move with it, and the later class value 4 no longer reaches it: it keeps 7.
    one.set_double(7.0);
    EXPECT_TRUE(one.is_local());
    EXPECT_EQ(one.get_double(), 7.0);
    EXPECT_EQ(proto.get_double(), 3.0);
    EXPECT_EQ(objects[6]->get_attribute("x")->get_double(), 3.0);
    proto.set_double(4.0);
    EXPECT_EQ(one.get_double(), 7.0);
    EXPECT_EQ(objects[999]->get_attribute("x")->get_double(), 4.0);
    // Object 6 still follows the class and so is equal to it, while object 5 holds 7 against the
    // class's 4.
    EXPECT_TRUE(objects[6]->get_attribute("x")->is_value_equal_to(proto, false));
    EXPECT_FALSE(one.is_value_equal_to(proto, false));
}

// An object's attributes are found by their whole name: names of every
// short length, each asked for as it is and with one character changed at
// each place, beside the class's own attributes; asking to add one that is
// there gives it back.
TEST_F(OfAttrTest, AttributesAreFoundByTheirWholeName)
{
    OfObject& object = add("o");
    // The names are the first 1, 2, 3 and so on up to 12 letters of this text. Each is the
    // beginning of the next, so a lookup that compares only a part of the name would find the
    // wrong one.
    const std::string letters = "abcdefghijkl";
    std::vector<OfAttr*> made;
    for (size_t length = 1; length <= letters.size(); ++length)
        made.push_back(object.add_attribute(letters.substr(0, length).c_str(), OfAttr::TYPE_LONG,
                                            OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "extra"));
    // Taken after the additions. The loop below asks for the same names again, and the count must
    // not grow through that.
    const unsigned int count = object.get_attribute_count();
    for (size_t length = 1; length <= letters.size(); ++length) {
        const std::string name = letters.substr(0, length);
        SCOPED_TRACE(name);
        ASSERT_NE(made[length - 1], nullptr);
        EXPECT_EQ(made[length - 1]->get_name(), CoreString(name.c_str()));
        EXPECT_EQ(object.attribute_exists(name.c_str()), made[length - 1]);
        // Capital Z appears in none of the declared names, so each changed name must find nothing:
        // "ab", for example, gives "Zb" and "aZ".
        for (size_t at = 0; at < length; ++at) {
            std::string changed = name;
            changed[at] = 'Z';
            EXPECT_EQ(object.attribute_exists(changed.c_str()), nullptr) << changed;
        }
        // Asks for an existing name with another type and group. The existing attribute comes back
        // and no second one is made, so a caller can't take the requested type for granted.
        EXPECT_EQ(object.add_attribute(name.c_str(), OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE,
                                       OfAttr::VISUAL_HINT_DEFAULT, ""),
                  made[length - 1]);
    }
    EXPECT_EQ(object.get_attribute_count(), count);
    for (const char* own : {"x", "n", "b", "s", "names", "pos"}) {
        const OfAttr* attr = object.attribute_exists(own);
        ASSERT_NE(attr, nullptr) << own;
        EXPECT_EQ(attr->get_name(), CoreString(own));
    }
    // Near misses of the class's own names: empty, one character off at the end, another case, one
    // character too short and one too long.
    for (const char* none : {"", "nameZ", "namez", "Names", "po", "posZ"})
        EXPECT_EQ(object.attribute_exists(none), nullptr) << none;
}

// Declarations made one after another on object after object, as a read
// makes them: names and group names of every short length, and the same with
// one character changed at each place, each keep their own name and group,
// and one group name is one record however often it is declared.
TEST_F(OfAttrTest, DeclarationsKeepTheirOwnNamesAndGroups)
{
    // Each name of length n adds n changed forms. Lengths 1 to 12 give 12 names and 78 changed
    // ones, 90 different names in total.
    const std::string letters = "abcdefghijkl";
    std::vector<std::string> names;
    for (size_t length = 1; length <= letters.size(); ++length) {
        const std::string name = letters.substr(0, length);
        names.push_back(name);
        for (size_t at = 0; at < length; ++at) {
            std::string changed = name;
            changed[at] = 'Z';
            names.push_back(changed);
        }
    }
    // Holds the address of each group name as seen on the first object. The later objects must
    // return the same address, which shows that the group name is stored once and shared, not just
    // equal in text.
    std::vector<const CoreString*> groups(names.size(), nullptr);
    for (const char* object_name : {"o1", "o2", "o3"}) {
        OfObject& object = add(object_name);
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string& name = names[i];
            const std::string group = "g" + name;
            OfAttr* attr = object.add_attribute(name.c_str(), OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE,
                                                OfAttr::VISUAL_HINT_DEFAULT, group.c_str());
            ASSERT_NE(attr, nullptr) << name;
            EXPECT_EQ(attr->get_name(), CoreString(name.c_str())) << object_name;
            EXPECT_EQ(attr->get_group_name(), CoreString(group.c_str())) << object_name;
            if (!groups[i]) groups[i] = &attr->get_group_name();
            EXPECT_EQ(&attr->get_group_name(), groups[i]) << name;
        }
        // The 6 attributes of the class plus the 90 declared here make 96. A lower number would
        // mean that two names had been taken for one.
        EXPECT_EQ(object.get_attribute_count(), 6 + names.size());
    }
    // Names that differ only in the group share nothing but the name.
    OfObject& other = add("o4");
    // The name "abcde" was declared with the group "gabcde" on the three objects before, and
    // "gabcdZ" so far belonged to the name "abcdZ". This new pair must not pick up either earlier
    // declaration.
    OfAttr* first = other.add_attribute("abcde", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE,
                                        OfAttr::VISUAL_HINT_DEFAULT, "gabcdZ");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->get_group_name(), CoreString("gabcdZ"));
}

// Texts short enough to sit in a value's slot and texts that need a heap
// string of their own, written over each other on both pages, read, copied
// and compared the same; the short ones take no heap memory.
TEST_F(OfAttrTest, ShortAndLongTextsReadBackTheSame)
{
    // Covers the limits of the short form: empty, a few bytes, clearly too long, a zero byte in
    // the middle ("ab\0c", 4 bytes) and non-ASCII UTF-8, where the size in bytes exceeds the
    // number of characters.
    const std::string texts[] = {"",       "a",       "abcdef", "abcdefg", "a text of many more bytes",
                                 std::string("ab\0c", 4), "\xc3\xa9t\xc3\xa9", "s99999"};
    // Passes the length explicitly. Built from the pointer alone, the text with the zero byte
    // would end after "ab".
    const auto text = [](const std::string& t) { return CoreString(t.data(), static_cast<int>(t.size())); };
    for (const std::string& t : texts) {
        OfAttrValueEntry::Slot slot;
        of_attr_text::init(slot);
        of_attr_text::set(slot, text(t));
        // A text is kept in the slot if it has at most s_inline_max bytes and contains no zero
        // byte. "ab\0c" is therefore kept on the heap although it is short.
        const bool short_text = t.size() <= of_attr_text::s_inline_max && t.find('\0') == std::string::npos;
        EXPECT_EQ(of_attr_text::is_inline(slot), short_text) << t;
        EXPECT_EQ(of_attr_text::heap_size(slot) == 0, short_text) << t;
        EXPECT_EQ(of_attr_text::get(slot), text(t)) << t;
        // The view must end in a zero byte so that C functions can read it. For "ab\0c" strlen
        // stops at the inner zero, hence the 2.
        EXPECT_EQ(std::strlen(of_attr_text::view(slot).get_data()), t.find('\0') == std::string::npos ? t.size() : 2u);
        of_attr_text::release(slot);
    }
    OfObject& o = add("o");
    OfObject& other = add("other");
    OfAttr& s = *o.get_attribute("s");
    OfAttr& copy = *other.get_attribute("s");
    // All 64 pairs of the 8 texts, so that short over long, long over short and a text over itself
    // are each tried on both pages.
    for (const std::string& from : texts)
        for (const std::string& to : texts) {
            s.set_string(text(from));
            EXPECT_EQ(s.get_string(0, OfAttr::VALUE_PAGE_LIVE), text(from));
            EXPECT_EQ(s.get_string(0, OfAttr::VALUE_PAGE_COMMITTED), text(from));
            // After this the pages differ: live holds the new text, committed the old one. The
            // copy below must take both pages over as they are instead of spreading the live one.
            s.change_string(text(to));
            EXPECT_EQ(s.get_string(0, OfAttr::VALUE_PAGE_LIVE), text(to)) << from << " -> " << to;
            EXPECT_EQ(s.get_string(0, OfAttr::VALUE_PAGE_COMMITTED), text(from)) << from << " -> " << to;
            copy.copy_from(s);
            EXPECT_EQ(copy.get_string(0, OfAttr::VALUE_PAGE_LIVE), text(to));
            EXPECT_EQ(copy.get_string(0, OfAttr::VALUE_PAGE_COMMITTED), text(from));
            s.set_string(text(to));
            EXPECT_EQ(s.get_string(0, OfAttr::VALUE_PAGE_COMMITTED), text(to)) << from << " -> " << to;
            copy.set_string(text(from));
            // At this point s holds the second text and copy the first, each on both pages. They
            // must be equal exactly when the pair consists of the same text twice.
            EXPECT_EQ(s.is_value_equal_to(copy, false), from == to) << from << " -> " << to;
        }
    // A list of both kinds keeps each value through a reorder.
    OfAttr& names = *o.get_attribute("names");
    CoreVector<CoreString> values;
    for (const std::string& t : texts) values.add(text(t));
    names.set_string(values, nullptr);
    // Reverses the eight values, so index i must read texts[7 - i]. Short and long texts change
    // places here, and each slot has to take its own storage along.
    names.permute(list_of<unsigned int>({7, 6, 5, 4, 3, 2, 1, 0}), true, nullptr);
    for (unsigned int i = 0; i < 8; ++i) EXPECT_EQ(names.get_string(i), text(texts[7 - i])) << i;
}

// A long text put on both pages (or copied) is one block held by each slot:
// writing or letting go of one holder leaves the others' text as it was.
TEST_F(OfAttrTest, SharedLongTextsOutliveEachHolder)
{
    const auto text = [](const std::string& t) { return CoreString(t.data(), static_cast<int>(t.size())); };
    struct Case {
        std::string first, second;
    };
    // Pairs of first and second text: long over long, short over long, long over a text with a
    // zero byte, and long over a short one that has no block to share.
    const Case cases[] = {{"a text of many more bytes", "another long text"},
                          {"a text of many more bytes", "short"},
                          {std::string("ab\0cdefgh", 9), "a text of many more bytes"},
                          {"abc", "a text of many more bytes"}};
    for (const Case& c : cases) {
        // Chooses which of the three holders is written. The other two follow modulo 3: for 2,
        // slot 0 is released and slot 1 is the last one to keep the text.
        for (int released_first = 0; released_first < 3; ++released_first) {
            OfAttrValueEntry::Slot slots[3];
            for (OfAttrValueEntry::Slot& slot : slots) of_attr_text::init(slot);
            of_attr_text::set(slots[0], text(c.first));
            // Slot 1 shares from slot 0 and slot 2 from slot 1, so a holder can serve as a source
            // itself. Sharing slot 2 with itself must neither lose the text nor count it as one
            // more holder.
            of_attr_text::share(slots[1], slots[0]);
            of_attr_text::share(slots[2], slots[1]);
            of_attr_text::share(slots[2], slots[2]);
            for (const OfAttrValueEntry::Slot& slot : slots) {
                EXPECT_EQ(of_attr_text::get(slot), text(c.first));
                EXPECT_TRUE(of_attr_text::equals(slot, slots[0]));
            }
            // Three holders of one block count a third of it each.
            if (!of_attr_text::is_inline(slots[0])) {
                // The block's size is divided by its three holders and rounded up: a block of 32
                // bytes would count as (32 + 2) / 3 = 11 for each.
                EXPECT_EQ(of_attr_text::heap_size(slots[0]), (OfAttrText::block_size(c.first.size()) + 2) / 3);
            }
            // One holder written, then another let go: the rest keep the first text.
            of_attr_text::set(slots[released_first], text(c.second));
            EXPECT_EQ(of_attr_text::get(slots[released_first]), text(c.second));
            const int other = (released_first + 1) % 3, last = (released_first + 2) % 3;
            // Of the three holders one now has another text and one is let go. The released slot
            // must read as empty, and the last holder must still find the first text whole.
            of_attr_text::release(slots[other]);
            EXPECT_EQ(of_attr_text::get(slots[other]), CoreString());
            EXPECT_EQ(of_attr_text::get(slots[last]), text(c.first)) << c.first << " / " << released_first;
            // A text set from the block it is read from stays whole.
            of_attr_text::set(slots[last], of_attr_text::view(slots[last]));
            // The view given to set() may point into the very block that is being replaced, so
            // that block has to stay alive until the new text has been taken from it.
            EXPECT_EQ(of_attr_text::get(slots[last]), text(c.first));
            of_attr_text::set(slots[released_first], of_attr_text::view(slots[last]));
            EXPECT_EQ(of_attr_text::get(slots[released_first]), text(c.first));
            // Releases the slots once more, including the one already released above. That works
            // because a release leaves the slot empty and not pointing at the old block.
            for (OfAttrValueEntry::Slot& slot : slots) of_attr_text::release(slot);
        }
    }
}

// The dependents of an attribute are itself plus whatever follows it. The set is kept after the
// first request and thrown away when the structure changes.
TEST_F(OfAttrTest, DependentSetComputedOnceSortedAndInvalidated)
{
    OfObject& a = add("a");
    OfObject& b = add("b");
    OfAttr& proto = *cls->get_attribute("x");
    CoreVector<OfAttr*> dependents;
    proto.get_dependents(dependents);
    ASSERT_EQ(dependents.get_count(), 3u);
    EXPECT_EQ(dependents[0], &proto);  // parents first
    EXPECT_EQ(dependents[1], a.get_attribute("x"));
    EXPECT_EQ(dependents[2], b.get_attribute("x"));
    // The second request must be answered from the stored set, so the number of stored sets
    // doesn't move.
    const unsigned int cached = OfAttr::get_cached_subgraph_count();
    proto.get_dependents(dependents);
    EXPECT_EQ(OfAttr::get_cached_subgraph_count(), cached);
    // A new object from the class changes the prototype's dependents.
    OfObject& c = add("c");
    // Adding an object drops the stored sets. If they were kept, the new object would miss the
    // class's later changes.
    EXPECT_EQ(OfAttr::get_cached_subgraph_count(), 0u);
    proto.get_dependents(dependents);
    // The vector is the one used before, with 3 entries in it. A result of 4 shows that the call
    // replaces the contents and doesn't append to them.
    EXPECT_EQ(dependents.get_count(), 4u);
    EXPECT_EQ(dependents[3], c.get_attribute("x"));
    CoreVector<OfAttr*> alone;
    // An object's attribute that nobody follows still has one dependent: itself.
    a.get_attribute("x")->get_dependents(alone);
    EXPECT_EQ(alone.get_count(), 1u);
}

// Sleep is counted. Writes go on storing values while asleep, but their events are kept until the
// last matching awake().
TEST_F(OfAttrTest, SleepLevelsCollectAndSendOnce)
{
    OfObject& o = add("o");
    listen(o);
    OfAttr& x = *o.get_attribute("x");
    x.asleep();
    x.asleep();
    x.set_double(1.0);
    x.set_double(2.0);
    // Brings the level from 2 to 1, so nothing is sent. The next call reaches 0 and sends both
    // writes, each with its own dirtiness: they are not merged into one.
    x.awake(false);
    EXPECT_TRUE(records.empty());
    x.awake(false);
    EXPECT_EQ(types(), (std::vector<int>{OfAttrEvent::TYPE_SET_VALUE, -100, OfAttrEvent::TYPE_SET_VALUE, -100}));
    records.clear();
    x.asleep();
    x.set_double(3.0);
    // Passing true throws the collected events away. Listeners hear nothing, yet the value 3
    // stays, so whoever wakes an attribute this way has to tell dependents by other means.
    x.awake(true);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(x.get_double(), 3.0);
    EXPECT_EQ(x.get_event_info().m_type, OfAttrEvent::TYPE_UNKNOWN);
    EXPECT_EQ(OfAttrEvent::get_type_name(10), "TYPE_UNKNOWN");
}

// A change and its dirtiness are separate events. With the graph flag off, the value is stored and
// the change is heard, but no dirtiness follows.
TEST_F(OfAttrTest, DirtinessNeedsTheGraphFlag)
{
    OfObject& o = add("o");
    listen(o);
    OfAttr& x = *o.get_attribute("x");
    x.set_dg_active(false);
    x.set_double(5.0);
    EXPECT_EQ(types(), (std::vector<int>{OfAttrEvent::TYPE_SET_VALUE}));
    records.clear();
    OfObject& p = add("p");
    listen(p);
    // The output setting decides what the object becomes dirty with: after the write its dirtiness
    // is exactly this one kind.
    p.get_attribute("x")->set_output_dirtiness(OfAttr::DIRTINESS_GEOMETRY);
    p.get_attribute("x")->set_double(1.0);
    EXPECT_EQ(p.get_dirtiness(), OfAttr::DIRTINESS_GEOMETRY);
    // A prototype without objects tells nobody.
    OfClass* lone = factory().get_classes().add_from_cid("class \"Lone\"");
    OfAttr* y = lone->add_attribute("y", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    records.clear();
    // Listens to the class's own prototype object. With no objects made from the class, a write is
    // stored but raises no event.
    listen(lone->get_proto());
    y->set_double(2.0);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(y->get_double(), 2.0);
}

// Splits a mask into named kinds, taking the widest name that fits. 64 alone is the material part
// of the shading group, but 192, which is 64 + 128, is the whole group and is named once.
TEST_F(OfAttrTest, DirtinessDecomposition)
{
    const struct {
        int mask;
        std::vector<int> parts;
    } cases[] = {
        {0, {OfAttr::DIRTINESS_NONE}},
        {0x3fff, {OfAttr::DIRTINESS_ALL}},
        {0x1f7, {OfAttr::DIRTINESS_SHADING, OfAttr::DIRTINESS_MOTION}},
        {64, {OfAttr::DIRTINESS_SHADING_GROUP_MATERIAL}},
        {192, {OfAttr::DIRTINESS_SHADING_GROUP}},
        {0x608, {OfAttr::DIRTINESS_PARENTING, OfAttr::DIRTINESS_GEOMETRY}},
    };
    for (const auto& c : cases) {
        CoreVector<OfAttr::Dirtiness> out;
        OfAttr::get_dirtinesses(out, c.mask);
        EXPECT_EQ(std::vector<int>(out.begin(), out.end()), c.parts) << c.mask;
    }
    // 3 combines two bits that have no common name, so the name lookup gives the unknown text.
    EXPECT_EQ(OfAttr::get_dirtiness_name(static_cast<OfAttr::Dirtiness>(3)), "DIRTINESS_UNKNOWN");
}

// Three ways to restrict an attribute: disabling one value of a list, locking one value, and
// disabling the whole attribute.
TEST_F(OfAttrTest, ValueLocksAndDisabledValues)
{
    OfObject& o = add("o");
    OfAttr& names = *o.get_attribute("names");
    names.add_string(CoreVector<CoreString>({"a", "b", "c"}), nullptr);
    listen(o);
    names.set_value_disabled(2, true);
    // Disabling a value that is disabled already must raise nothing, so the records show one
    // change and one dirtiness for the two calls.
    names.set_value_disabled(2, true);
    EXPECT_EQ(types(), (std::vector<int>{OfAttrEvent::TYPE_SET_VALUE, -100}));
    // With true the count leaves out disabled values: 3 minus 1 gives 2.
    EXPECT_EQ(names.get_value_count(true), 2u);
    names.set_value_disabled(2, false);
    EXPECT_FALSE(names.is_any_value_disabled());

    // An object made from the class localizes for a value lock.
    OfAttr& b = *o.get_attribute("b");
    EXPECT_FALSE(b.is_local());
    // A lock is kept with the attribute's own values, so an attribute that still follows its class
    // has to become local first. Otherwise the lock would apply to the class and to every object
    // made from it.
    b.set_value_locked(0, true);
    EXPECT_TRUE(b.is_local());
    EXPECT_TRUE(b.is_value_locked(0));
    EXPECT_FALSE(cls->get_attribute("b")->is_value_locked(0));
    // Asking about an index that doesn't exist gives false and needs no range check by the caller.
    EXPECT_FALSE(b.is_value_locked(7));

    OfAttr& x = *o.get_attribute("x");
    x.set_double(9.0);
    x.set_disabled(true);  // reads go to the class default
    // Disabling hides the object's own 9 and doesn't delete it: enabling the attribute again
    // brings it back.
    EXPECT_EQ(x.get_double(), 0.0);
    x.set_disabled(false);
    EXPECT_EQ(x.get_double(), 9.0);
}

} // namespace

namespace {

// A write to a protected object during an evaluation is queued. It becomes visible with a flush
// after the evaluation has ended, and not before.
TEST_F(OfAttrTest, ProtectedObjectsWaitForTheEvaluation)
{
    OfObject& o = add("o");
    OfAttr& x = *o.get_attribute("x");
    app.set_evaluating(true);
    o.protect(true);
    // Queued, not stored: x goes on reading 0, the app is asked once to stop the evaluation, and
    // the attribute reports that it isn't synchronized.
    x.set_double(2.0);
    EXPECT_EQ(x.get_double(), 0.0);
    EXPECT_EQ(app.get_stop_evaluation_count(), 1u);
    EXPECT_FALSE(x.is_synchronized());
    app.set_evaluating(true);  // a new evaluation: the call still waits
    factory().flush();
    EXPECT_EQ(x.get_double(), 0.0);
    app.set_evaluating(false);
    // Connected only now, because the events of the queued write are sent when the flush carries
    // it out, not when it was called.
    listen(o);
    factory().flush();
    EXPECT_EQ(x.get_double(), 2.0);
    EXPECT_EQ(types(), (std::vector<int>{OfAttrEvent::TYPE_SET_VALUE, -100}));
    o.protect(false);
}

} // namespace

namespace {

// Setters and the tests that belong to them. The value range and the UI range are separate, each
// with its own bounds and its own switch.
TEST_F(OfAttrTest, FlagTestsRangeBoundsAndShapes)
{
    OfObject& o = add("o");
    OfAttr& x = *o.get_attribute("x");
    EXPECT_FALSE(x.is_slider());
    x.set_slider(true);
    EXPECT_TRUE(x.is_slider());
    EXPECT_EQ(x.get_flags() & OfAttr::FLAG_SLIDER, OfAttr::FLAG_SLIDER);
    x.set_numeric_range(-1.0, 5.0);
    x.set_numeric_ui_range(0.5, 2.0);
    // Turns on only the value range. The UI range keeps its bounds 0.5 and 2 but stays off.
    x.enable_range(true);
    EXPECT_TRUE(x.is_range_enabled());
    EXPECT_FALSE(x.is_ui_range_enabled());
    EXPECT_EQ(x.get_numeric_range_min(), -1.0);
    EXPECT_EQ(x.get_numeric_range_max(), 5.0);
    EXPECT_EQ(x.get_ui_range_min(), 0.5);
    EXPECT_EQ(x.get_ui_range_max(), 2.0);
    // set_flags replaces the whole set, so the current flags are combined with the new one.
    // Without this the slider flag from above would be lost.
    x.set_flags(x.get_flags() | OfAttr::FLAG_ADVANCED);
    EXPECT_TRUE(x.is_advanced());
    EXPECT_FALSE(x.is_experimental());
    EXPECT_TRUE(x.can_use_override());
    x.set_overridable(false);
    EXPECT_FALSE(x.can_use_override());

    OfAttr& pos = *o.get_attribute("pos");
    pos.set_double(CoreVector<double>({1.0, 2.0, 3.0}), nullptr);
    // The shape follows from the current number of values, not from the declaration: the same
    // attribute is a 3-vector now and a 4-vector after the next set.
    EXPECT_TRUE(pos.is_vec3d());
    EXPECT_FALSE(pos.is_vec4d());
    pos.set_double(CoreVector<double>({1.0, 2.0, 3.0, 4.0}), nullptr);
    EXPECT_TRUE(pos.is_vec4d());
    EXPECT_TRUE(o.get_attribute("b")->is_numeric_type());
    EXPECT_FALSE(o.get_attribute("names")->is_numeric_type());
    o.get_attribute("names")->set_string(CoreVector<CoreString>({"a", "b", "c"}), nullptr);
    EXPECT_FALSE(o.get_attribute("names")->is_vec3d());  // three values, but no numbers
}

// A write that makes a value local is a change even when it reads the same:
// the value is the attribute's own from now on, and saved.
TEST_F(OfAttrTest, AWriteThatLocalizesIsAChange)
{
    OfObject& o = add("o");
    OfObject* i = factory().get_default().add_instance(o, "i", 0, 0);
    ASSERT_TRUE(i);
    // Values equal to what is read already, from the class for "o" and from "o" for its instance.
    // The difference to an ignored write is that these attributes aren't local yet.
    const struct {
        const char* name;
        OfObject* object;
        void (*write)(OfAttr&);
    } rows[] = {
        {"x", &o, [](OfAttr& a) { a.set_double(0.0); }},  // the class default
        {"n", &o, [](OfAttr& a) { a.set_long(0); }},
        {"s", &o, [](OfAttr& a) { a.set_string(""); }},
        {"x", i, [](OfAttr& a) { a.set_double(0.0); }},  // the source's value
        {"n", i, [](OfAttr& a) { a.set_long(0); }},
        {"s", i, [](OfAttr& a) { a.set_string(""); }},
    };
    for (const auto& row : rows) {
        OfAttr& attr = *row.object->get_attribute(row.name);
        // The rows for "o" run first and make its attributes local. The instance must still not be
        // local after that, since it merely follows.
        ASSERT_FALSE(attr.is_local()) << row.name;
        listen(*row.object);
        records.clear();
        row.write(attr);
        EXPECT_TRUE(attr.is_local()) << row.name;
        const std::vector<int> sent = types();
        // Looks for the value change anywhere in the list and does not compare the whole sequence,
        // so further events of the same write are allowed.
        EXPECT_NE(std::find(sent.begin(), sent.end(), OfAttrEvent::TYPE_SET_VALUE), sent.end()) << row.name;
        records.clear();
        row.write(attr);  // now local and the same: nothing
        EXPECT_TRUE(records.empty()) << row.name;
        // The same two objects serve several rows, so each row takes its listeners off again
        // before the next one connects them.
        EventObject::disconnect(*row.object, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &on_change, &records);
        EventObject::disconnect(*row.object, "EVT_ID_OF_OBJECT_DIRTINESS", &on_dirtiness, &records);
    }
}

// Switching a state on twice is heard once. Hidden and read-only each have their own event type,
// and none of them raises dirtiness, as the list without -100 shows.
TEST_F(OfAttrTest, HidingRaisesItsOwnEventOnce)
{
    OfObject& o = add("o");
    OfAttr& x = *o.get_attribute("x");
    listen(o);
    x.set_hidden(true);
    x.set_hidden(true);
    EXPECT_TRUE(x.is_hidden());
    x.set_read_only(true);
    x.set_hidden(false);
    EXPECT_FALSE(x.is_hidden());
    EXPECT_EQ(types(), (std::vector<int>{OfAttrEvent::TYPE_HIDDEN, OfAttrEvent::TYPE_READ_ONLY, OfAttrEvent::TYPE_HIDDEN}));
}

// A bound that is infinite in its own direction, or NaN, is stored as the outermost finite double.
// The row with the infinities swapped shows the limit of this rule: they are stored as given.
TEST_F(OfAttrTest, UiRangesStayWithinTheDoubles)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double lowest = std::numeric_limits<double>::lowest();
    const double largest = std::numeric_limits<double>::max();
    const struct {
        double min, max, stored_min, stored_max;
    } rows[] = {
        {-inf, inf, lowest, largest}, {nan, nan, lowest, largest}, {lowest, largest, lowest, largest},
        {inf, -inf, inf, -inf}, {0.5, 2.0, 0.5, 2.0},
    };
    OfAttr& x = *add("o").get_attribute("x");
    for (const auto& row : rows) {
        x.set_numeric_ui_range(row.min, row.max);
        EXPECT_EQ(x.get_ui_range_min(), row.stored_min) << row.min;
        EXPECT_EQ(x.get_ui_range_max(), row.stored_max) << row.max;
    }
    // The setters for a single bound must apply the same replacement as the one that sets both.
    x.set_ui_range_min(-inf, false);
    x.set_ui_range_max(nan, false);
    EXPECT_EQ(x.get_ui_range_min(), lowest);
    EXPECT_EQ(x.get_ui_range_max(), largest);
}

// The position in the table is the numeric type, so the entries must stay in enum order and the
// table must reach up to TYPE_UNKNOWN. The numbers 10, 11 and 16 have no name of their own.
TEST(OfAttrEventNames, EveryNamedTypeHasItsName)
{
    const char* const names[] = {"TYPE_SET_VALUE", "TYPE_ADD_VALUE", "TYPE_REMOVE_VALUE", "TYPE_MOVE_VALUE",
                                 "TYPE_PERMUTE_VALUE", "TYPE_REMOVE_ALL", "TYPE_SET_COUNT", "TYPE_TEXTURE",
                                 "TYPE_ANIMATE", "TYPE_LOCALIZE", "TYPE_UNKNOWN", "TYPE_UNKNOWN", "TYPE_OVERRIDEN",
                                 "TYPE_READ_ONLY", "TYPE_PRESET", "TYPE_HIDDEN", "TYPE_UNKNOWN", "TYPE_PROPAGATE",
                                 "TYPE_UNKNOWN"};
    for (int type = 0; type <= OfAttrEvent::TYPE_UNKNOWN; ++type)
        EXPECT_EQ(OfAttrEvent::get_type_name(type), names[type]) << type;
    // Numbers outside the enum must give the unknown text too and not read beyond the name table.
    EXPECT_EQ(OfAttrEvent::get_type_name(-1), "TYPE_UNKNOWN");
    EXPECT_EQ(OfAttrEvent::get_type_name(99), "TYPE_UNKNOWN");
}

// A context's full name stands for its options object in attribute names.
TEST_F(OfAttrTest, AContextsAttributesGoByTheContextsName)
{
    factory().get_classes().add_from_cid("class \"Generic\"");
    OfContext* shot = factory().get_default().add_context("shot", nullptr);
    ASSERT_TRUE(shot->get_options());
    OfAttr* q = shot->get_options()->add_attribute("q", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE,
                                                    OfAttr::VISUAL_HINT_DEFAULT, "general");
    ASSERT_TRUE(q);
    // The options object's own name doesn't appear: the attribute is named after its context. The
    // lookup below must resolve that same text back to the attribute, so names and lookup have to
    // change together.
    EXPECT_EQ(q->get_full_name(), "project://default/shot.q");
    EXPECT_EQ(factory().find_attribute(q->get_full_name()), q);
    CoreLogCapture log(1);
    // Writes 1 to index 5 of a single value. This fails, and the message must use the context's
    // name as well.
    q->set_long(1, 5);
    EXPECT_EQ(log.get_texts(), std::vector<CoreString>{"Attribute 'project://default/shot.q': can't set value. The "
                                                       "specified index (5) is out of range.\n"});
    // For comparison, an ordinary object in the default context: its name carries no context part.
    EXPECT_EQ(add("o").get_attribute("x")->get_full_name(), "project://o.x");
}

// Lookups between visual hints, units and types. They work on the class alone and need no object.
TEST_F(OfAttrTest, HintsUnitsAndTypeLimits)
{
    EXPECT_EQ(OfAttr::get_unit_from_visual_hint(OfAttr::VISUAL_HINT_WATT), "power");
    EXPECT_EQ(OfAttr::get_visual_hint_from_unit("power"), OfAttr::VISUAL_HINT_WATT);
    // Unit names are compared with their case. "Power" is unknown and gives the default hint
    // instead of an error.
    EXPECT_EQ(OfAttr::get_visual_hint_from_unit("Power"), OfAttr::VISUAL_HINT_DEFAULT);
    EXPECT_EQ(OfAttr::get_unit_from_visual_hint(OfAttr::VISUAL_HINT_GROUP), "");
    // Given a value that the RGBA lookup must overwrite, so that the check below can't pass on an
    // untouched variable.
    OfAttr::Type type = OfAttr::TYPE_ACTION;
    int container = 0;
    bool fixed = false;
    unsigned int count = 0;
    EXPECT_TRUE(OfAttr::get_info_from_visual_hint(OfAttr::VISUAL_HINT_RGBA, type, container, fixed, count));
    EXPECT_EQ(type, OfAttr::TYPE_DOUBLE);
    EXPECT_EQ(container, OfAttr::CONTAINER_ARRAY);
    EXPECT_TRUE(fixed);
    EXPECT_EQ(count, 4u);
    // Set back to the marker. A hint that implies no type returns false and leaves type as it was,
    // so callers may fill in their own default before asking.
    type = OfAttr::TYPE_ACTION;
    EXPECT_FALSE(OfAttr::get_info_from_visual_hint(OfAttr::VISUAL_HINT_TAG_MENU, type, container, fixed, count));
    EXPECT_EQ(type, OfAttr::TYPE_ACTION);
    EXPECT_EQ(container, 3);
    double limit = 7.0;
    OfAttr::get_type_max(OfAttr::TYPE_DOUBLE, limit);
    EXPECT_EQ(limit, std::numeric_limits<double>::max());
    // 7 again serves as a marker: strings have no smallest number, so the call must leave the
    // argument alone.
    limit = 7.0;
    OfAttr::get_type_min(OfAttr::TYPE_STRING, limit);
    EXPECT_EQ(limit, 7.0);
}

// Extensions are stored in lower case. Written through an object they belong to that object; the
// class keeps its own list.
TEST_F(OfAttrTest, ExtensionsWrittenThroughAnObjectStayOnIt)
{
    OfAttr* proto = cls->add_attribute("path", OfAttr::TYPE_FILE, OfAttr::CONTAINER_SINGLE,
                                       OfAttr::VISUAL_HINT_FILENAME_OPEN, "");
    proto->set_filename_extensions(CoreVector<CoreString>({"ABC"}));
    OfObject& o = add("o");
    OfAttr& path = *o.get_attribute("path");
    EXPECT_EQ(path.get_filename_extensions().get_count(), 1u);
    // Replaces the inherited list for this object. The class still has its one entry, "abc", which
    // other objects read.
    path.set_filename_extensions(CoreVector<CoreString>({"usd", "Vdb"}));
    EXPECT_EQ(path.get_filename_extensions()[1], "vdb");
    ASSERT_EQ(proto->get_filename_extensions().get_count(), 1u);
    EXPECT_EQ(proto->get_filename_extensions()[0], "abc");
    EXPECT_TRUE(OfAttr::get_path_attrs().exists(&path));  // a file attribute with values of its own
    CoreLogCapture log(2);
    // The dependency is named by attribute, and the name must exist in the object's class. A
    // missing one is reported once.
    path.add_dependency("missing");
    ASSERT_EQ(log.get_entries().size(), 1u);
    EXPECT_EQ(log.get_entries()[0].text, "OfAttr.add_dependency: Failed to find attribute 'missing' in class 'Node'.\n");
}

} // namespace

namespace {

// Disables several values in one call and then counts two attributes in the statistics.
TEST_F(OfAttrTest, SeveralValuesDisabledAtOnceAndStatistics)
{
    OfObject& o = add("o");
    OfAttr& names = *o.get_attribute("names");
    names.add_string(CoreVector<CoreString>({"a", "b", "c", "d"}), nullptr);
    listen(o);
    // Index 3 is given twice. The change lists 1 and 3 once each, and both are told in a single
    // event.
    names.set_value_disabled(CoreVector<unsigned int>({1, 3, 3}), true, nullptr);
    ASSERT_EQ(records.size(), 2u);  // one change for both values
    EXPECT_EQ(records[0].indices, (std::vector<unsigned int>{1, 3}));
    EXPECT_EQ(records[0].flags & (OfAttrEvent::EVENT_FLAG_DISABLE | OfAttrEvent::EVENT_FLAG_VALUE_STATE),
              OfAttrEvent::EVENT_FLAG_DISABLE | OfAttrEvent::EVENT_FLAG_VALUE_STATE);
    EXPECT_EQ(names.get_value_count(true), 2u);
    // With true the index counts visible values only. With b and d disabled these are a and c, so
    // index 1 is "c".
    EXPECT_EQ(names.get_string(1, OfAttr::VALUE_PAGE_LIVE, true), "c");  // a visible index
    records.clear();
    // Replaces the whole set of disabled values. An empty list thus enables them again, with one
    // change and one dirtiness; repeating it changes nothing and stays silent.
    names.set_disabled_values(CoreVector<unsigned int>(), nullptr);
    EXPECT_FALSE(names.is_any_value_disabled());
    EXPECT_EQ(records.size(), 2u);
    records.clear();
    names.set_disabled_values(CoreVector<unsigned int>(), nullptr);  // empty to empty: nothing
    EXPECT_TRUE(records.empty());

    // Each call adds to the same statistic. Both attributes are counted, but x still reads its
    // class, so only "names" counts as local and only its 4 values are added.
    SysStatistic statistic;
    names.get_statistics(statistic);
    o.get_attribute("x")->get_statistics(statistic);  // still reads the class default
    EXPECT_EQ(statistic.scene.attribute_count, 2u);
    EXPECT_EQ(statistic.scene.local_attribute_count, 1u);
    EXPECT_EQ(statistic.scene.attribute_value_count, 4u);
    EXPECT_GT(statistic.scene.memory.attributes, 0u);
}

} // namespace

namespace {

// The modification date belongs to the object whose own value changed. Objects reached through a
// reference become dirty but keep their date.
TEST_F(OfAttrTest, AChangeDatesItsObjectButWhatMerelyFlowsOnDoesNot)
{
    // Read with an old date, which the read itself keeps.
    OfContext& scene = factory().get_default();
    const OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
    ParserGroup group;
    // Two objects as serial text, both dated 7, a number low enough that a fresh date must be
    // greater. Only "a" carries a value.
    ASSERT_TRUE(group.set_text(CoreString("Node { name \"a\" #modified 7 x 2.5 } Node { name \"b\" #modified 7 }"),
                               default_parser_serial_version, nullptr));
    OfObject* a = scene.add_object(*group.get_entry(0u), options, -1);
    OfObject* b = scene.add_object(*group.get_entry(1u), options, -1);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->get_attribute("x")->get_double(), 2.5);
    EXPECT_EQ(a->get_modified_date(), 7u);
    OfAttr& bn = *b->get_attribute("n");
    // Makes b.n refer to "a". The dependents are stored once computed, so the cache is cleared
    // here to be sure that the next change sees this new link.
    a->add_dep(&bn, OfObject::DEPENDENCY_REFERENCE, 0);
    OfAttr::clear_subgraph_cache();
    a->get_attribute("x")->set_double(3.0);
    EXPECT_GT(a->get_modified_date(), 7u);
    EXPECT_EQ(b->get_modified_date(), 7u);  // reached by the flow only
    // A change to a value of b itself, unlike the flow before, does give b a new date.
    bn.set_long(4);
    EXPECT_GT(b->get_modified_date(), 7u);
}

// Two attributes refer to each other's objects. The walk through the dependents has to visit each
// one once and must not run round the ring for ever.
TEST_F(OfAttrTest, DirtinessFlowsToReferencingAttributesOnceEach)
{
    OfObject& a = add("a");
    OfObject& b = add("b");
    OfAttr& ax = *a.get_attribute("x");
    OfAttr& an = *a.get_attribute("n");
    OfAttr& bn = *b.get_attribute("n");
    ax.set_double(1.0);  // values of its own before listening
    // b.n references a, a.n references b: a ring.
    void* b_on_a = a.add_dep(&bn, OfObject::DEPENDENCY_REFERENCE, 0);
    void* a_on_b = b.add_dep(&an, OfObject::DEPENDENCY_REFERENCE, 0);
    OfAttr::clear_subgraph_cache();
    CoreVector<OfAttr*> dependents;
    ax.get_dependents(dependents);
    // Starting at a.x, the reference to "a" leads to b.n, and the reference to "b" leads to a.n.
    // The next step would be b.n again, which is in the list already, so the walk ends.
    EXPECT_EQ(std::vector<OfAttr*>(dependents.begin(), dependents.end()), (std::vector<OfAttr*>{&ax, &bn, &an}));

    listen(a);
    listen(b);
    ax.set_double(2.0);
    std::vector<std::pair<std::string, int>> seen;
    // Dirtiness records have no attribute name, so they appear as "a." or "b." with the type -100.
    for (const Record& r : records) seen.emplace_back(r.object + "." + r.attr, r.type);
    const std::vector<std::pair<std::string, int>> expected = {
        {"a.x", OfAttrEvent::TYPE_SET_VALUE}, {"a.", -100},
        {"b.n", OfAttrEvent::TYPE_PROPAGATE}, {"b.", -100},
        {"a.n", OfAttrEvent::TYPE_PROPAGATE}, {"a.", -100},
    };
    EXPECT_EQ(seen, expected);
    // Record 2 is the change passed on to b.n. It names index 0, its single value, although nobody
    // wrote to it.
    EXPECT_EQ(records[2].indices, (std::vector<unsigned int>{0}));

    // A dependent whose input takes none of what flows gets nothing.
    records.clear();
    ax.set_output_dirtiness(OfAttr::DIRTINESS_GEOMETRY);
    // a.x now sends out geometry only and b.n accepts image only, so nothing is left to pass on.
    // The flow stops there, and a.n behind it hears nothing either.
    bn.set_input_dirtiness(OfAttr::DIRTINESS_IMAGE);
    ax.set_double(3.0);
    EXPECT_EQ(types(), (std::vector<int>{OfAttrEvent::TYPE_SET_VALUE, -100}));
    // add_dep() returned these handles, and the links are taken off again with them, each from the
    // object it was added to.
    a.remove_dep(b_on_a);
    b.remove_dep(a_on_b);
}

} // namespace

namespace {

// Turning an object on or off tells the attributes that depend on it. Their values haven't been
// written, so the events are marked as indirect.
TEST_F(OfAttrTest, DisabledObjectsNotifyAsIndirectChanges)
{
    OfObject& o = add("o");
    OfAttr& x = *o.get_attribute("x");
    x.set_double(1.0);
    listen(o);
    x.notify_object_disabled(0x1, nullptr);  // x references nothing
    EXPECT_TRUE(records.empty());
    x.notify_object_disabled(0x2, nullptr);
    // The second call sends two changes, one for the value and one for the texture, each followed
    // by its own dirtiness.
    ASSERT_EQ(types(), (std::vector<int>{OfAttrEvent::TYPE_SET_VALUE, -100, OfAttrEvent::TYPE_TEXTURE, -100}));
    EXPECT_TRUE(records[0].flags & OfAttrEvent::EVENT_FLAG_INDIRECT);
    EXPECT_EQ(records[0].indices, (std::vector<unsigned int>{0}));
}

} // namespace

namespace {

// The send happens in awake(), after the edit has returned. The mask and flags of that edit must
// therefore be kept with the waiting event, or the object would be told something else.
TEST_F(OfAttrTest, WakingSendsTheMaskAndFlagsItWasGiven)
{
    OfObject& o = add("o");
    OfAttr& x = *o.get_attribute("x");
    x.set_double(1.0);
    x.set_output_dirtiness(OfAttr::DIRTINESS_IMAGE);
    listen(o);
    x.asleep();
    x.change_double(2.0);  // a live edit: its send carries flag 0x10
    x.awake(false);
    EXPECT_EQ(types(), (std::vector<int>{OfAttrEvent::TYPE_SET_VALUE, -100}));
    EXPECT_EQ(o.get_dirtiness_flags() & 0x10, 0x10);
    EXPECT_EQ(o.get_dirtiness(), OfAttr::DIRTINESS_IMAGE);
}

} // namespace

namespace {

// Adds a custom attribute with the same type, container, hint and group on each call, so equal
// names on different objects count as declared alike. If the object has the attribute already,
// that one is returned.
OfAttr& custom_of(OfObject& object, const char* name)
{
    return *object.add_attribute(name, OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT,
                                 "extra");
}

// Custom attributes declared alike on many objects share one declaration
// record: a setting changed on one of them stays on that one.
TEST_F(OfAttrTest, CustomAttributesDeclaredAlikeKeepTheirSettingsApart)
{
    // One setting: how to change it and how to recognise the change. The second function must be
    // false for the default setting, otherwise the check on the untouched attributes would fail.
    struct Case {
        const char* what;
        void (*change)(OfAttr&);
        bool (*changed)(const OfAttr&);
    };
    const Case cases[] = {
        {"range", [](OfAttr& a) { a.set_numeric_range(-2.0, 2.0); },
         [](const OfAttr& a) { return a.get_numeric_range_min() == -2.0 && a.get_numeric_range_max() == 2.0; }},
        {"range max", [](OfAttr& a) { a.set_numeric_range_max(5.0, true); },
         [](const OfAttr& a) { return a.get_numeric_range_max() == 5.0; }},
        {"ui range", [](OfAttr& a) { a.set_numeric_ui_range(-3.0, 3.0); },
         [](const OfAttr& a) { return a.get_ui_range_min() == -3.0; }},
        {"texture mode", [](OfAttr& a) { a.set_texture_mode(OfAttr::TEXTURE_MODE_ADD); },
         [](const OfAttr& a) { return a.get_texture_mode() == OfAttr::TEXTURE_MODE_ADD; }},
        {"input dirtiness", [](OfAttr& a) { a.set_def_input_dirtiness(OfAttr::DIRTINESS_IMAGE); },
         [](const OfAttr& a) { return a.get_def_input_dirtiness() == OfAttr::DIRTINESS_IMAGE; }},
        {"preset", [](OfAttr& a) { a.add_preset("half", "0.5", nullptr); },
         [](const OfAttr& a) { return a.get_preset_count() == 1u; }},
        {"null label", [](OfAttr& a) { a.set_null_label("none"); },
         [](const OfAttr& a) { return a.get_null_label() == "none"; }},
        {"action", [](OfAttr& a) { a.add_action("reset"); }, [](const OfAttr& a) { return a.has_actions(); }},
        {"container", [](OfAttr& a) { a.set_container(OfAttr::CONTAINER_ARRAY); },
         [](const OfAttr& a) { return a.get_container() == OfAttr::CONTAINER_ARRAY; }},
    };
    // Numbers the objects of each round: a0, b0, c0, then a1, b1, c1. It goes up in the last of
    // the three calls, so the names in one round share a number.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OfObject& a = add(numbered("a", n).get_data());
        OfObject& b = add(numbered("b", n).get_data());
        OfObject& later = add(numbered("c", n++).get_data());
        // The first two attributes are declared alike and share a record. The change through the
        // first must give it a record of its own and leave the shared one as it was.
        OfAttr& first = custom_of(a, "d0");
        OfAttr& second = custom_of(b, "d0");
        c.change(first);
        EXPECT_TRUE(c.changed(first));
        EXPECT_FALSE(c.changed(second));
        // A declaration made after the change has to find the unchanged settings. Getting the
        // first attribute's record here would spread its setting to new objects.
        OfAttr& third = custom_of(later, "d0");  // declared after the change
        EXPECT_FALSE(c.changed(third));
        // Sharing a record creates no link between the objects: each attribute is its own root and
        // its own prototype, and keeps its group.
        for (OfAttr* attr : {&first, &second, &third}) {
            EXPECT_TRUE(attr->is_custom_root());
            EXPECT_FALSE(attr->is_custom_instance());
            EXPECT_EQ(attr->get_proto(), attr);
            EXPECT_EQ(attr->get_group_name(), "extra");
        }
    }
}

// Sharing a declaration and following a source are different things. The instance follows its
// source's settings and values, while an attribute declared alike on an unrelated object follows
// neither.
TEST_F(OfAttrTest, AnInstanceFollowsItsOwnSourcesCustomDeclaration)
{
    OfObject& a = add("a");
    OfObject& b = add("b");
    OfObject& inst = add("inst");
    // Done before the attribute is declared, so that the declaration on the source has to be
    // mirrored to an instance that already exists.
    ASSERT_TRUE(inst.make_instance(a));
    OfAttr& other = custom_of(b, "d0");
    OfAttr& source = custom_of(a, "d0");  // mirrored on the instance
    OfAttr* follower = inst.attribute_exists("d0");
    ASSERT_NE(follower, nullptr);
    EXPECT_TRUE(follower->is_custom_instance());
    EXPECT_EQ(follower->get_proto(), &source);
    // This setting takes the source off the shared record. The instance must move along and read
    // 10, and the unrelated attribute keeps the default 1.
    source.set_numeric_range(0.0, 10.0);
    EXPECT_EQ(follower->get_numeric_range_max(), 10.0);  // the instance reads its source's declaration
    EXPECT_EQ(other.get_numeric_range_max(), 1.0);
    EXPECT_EQ(other.get_proto(), &other);
    source.set_double(4.0);
    EXPECT_EQ(follower->get_double(), 4.0);
    EXPECT_EQ(other.get_double(), 0.0);
}

// Declarations alike on object after object find their shared record again:
// kinds of one name (type, container, hint, group) never lend each other
// theirs, in a cycle of more kinds than a read keeps at hand, and a record
// whose last attribute went is made again with the default settings.
TEST_F(OfAttrTest, CustomDeclarationsFindTheRecordOfTheirOwnKind)
{
    // What makes two declarations alike: these five fields together. A difference in one of them
    // calls for a separate record.
    struct Kind {
        const char* name;
        OfAttr::Type type;
        OfAttr::Container container;
        OfAttr::VisualHint hint;
        const char* group;
    };
    // The second to fifth rows each differ from the first in one field only: type, container, hint
    // and group. A lookup that skipped one of these would return the first row's record.
    const Kind kinds[] = {
        {"d0", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "extra"},
        {"d0", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "extra"},
        {"d0", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_DEFAULT, "extra"},
        {"d0", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_PERCENTAGE, "extra"},
        {"d0", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "other"},
        {"d1", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "extra"},
        {"s0", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "extra"},
        {"s1", OfAttr::TYPE_STRING, OfAttr::CONTAINER_LIST, OfAttr::VISUAL_HINT_DEFAULT, "extra"},
        {"l0", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "extra"},
        {"l1", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "extra"},
        {"b0", OfAttr::TYPE_BOOL, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "extra"},
        {"b1", OfAttr::TYPE_BOOL, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "other"},
    };
    const unsigned int kind_count = sizeof(kinds) / sizeof(kinds[0]);
    std::vector<OfAttr*> first;
    // Three rounds over 12 kinds, with a new object each time. Object 13, for example, gets kind
    // 1, a long named "d0". Neighbouring declarations differ, so remembering just the last one
    // isn't enough to find the right record.
    for (int i = 0; i < 3 * static_cast<int>(kind_count); ++i) {
        // One kind on each object, in the order of the table, round and round.
        const Kind& kind = kinds[static_cast<unsigned int>(i) % kind_count];
        SCOPED_TRACE(i);
        OfObject& object = add(numbered("k", i).get_data());
        OfAttr* attr = object.add_attribute(kind.name, kind.type, kind.container, kind.hint, kind.group);
        ASSERT_NE(attr, nullptr);
        EXPECT_EQ(attr->get_name(), kind.name);
        EXPECT_EQ(attr->get_type(), kind.type);
        EXPECT_EQ(attr->get_container(), kind.container);
        EXPECT_EQ(attr->get_visual_hint(), kind.hint);
        EXPECT_EQ(attr->get_group_name(), kind.group);
        EXPECT_EQ(attr->get_proto(), attr);
        // Keeps the attributes of the first round only, one for each kind. The first of them is
        // changed below.
        if (static_cast<unsigned int>(i) < kind_count) first.push_back(attr);
    }
    // A setting changed on one stays its own, whatever the others found.
    first[0]->set_numeric_range(-2.0, 2.0);
    OfAttr& after = custom_of(add("after"), "d0");
    // Same kind as the attribute just changed, declared after it: it must show the default maximum
    // 1 and not 2.
    EXPECT_EQ(after.get_numeric_range_max(), 1.0);
    // Every attribute of a kind gone, its next declaration reads as new.
    OfObject& lone = add("lone");
    OfAttr* gone = lone.add_attribute("lone_d", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE,
                                      OfAttr::VISUAL_HINT_DEFAULT, "extra");
    ASSERT_NE(gone, nullptr);
    // This was the only attribute of its kind, so its record has no user left. The pointer is not
    // used after this line; the name must be gone from the object and can be declared anew.
    lone.remove_attribute(*gone);
    EXPECT_EQ(lone.attribute_exists("lone_d"), nullptr);
    OfAttr* again = lone.add_attribute("lone_d", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE,
                                       OfAttr::VISUAL_HINT_DEFAULT, "extra");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->get_group_name(), "extra");
    EXPECT_EQ(again->get_numeric_range_max(), 1.0);
    EXPECT_EQ(again->get_double(), 0.0);
}

// A shared record's memory is split among its users. Counting it in full for each would make the
// total far larger than what is in use.
TEST_F(OfAttrTest, CustomDeclarationsSharedAcrossObjectsCountOnceInTheStatistics)
{
    std::vector<OfAttr*> alike;
    for (int i = 0; i < 100; ++i) alike.push_back(&custom_of(add(numbered("o", i).get_data()), "d0"));
    OfAttr& unique = custom_of(add("u"), "d1");
    SysStatistic shared_one, own;
    // Memory is compared between one attribute out of 100 alike and one with a record to itself.
    // The first must be smaller by more than 64 bytes, so a tiny difference doesn't count as
    // sharing.
    alike[0]->get_statistics(shared_one);
    unique.get_statistics(own);
    // One hundredth of a record against a whole one.
    EXPECT_LT(shared_one.scene.memory.attributes + 64u, own.scene.memory.attributes);
    SysStatistic all;
    // Splitting applies to the memory only: summed up, the 100 attributes still count as 100.
    for (OfAttr* attr : alike) attr->get_statistics(all);
    EXPECT_EQ(all.scene.attribute_count, 100u);
}

} // namespace
