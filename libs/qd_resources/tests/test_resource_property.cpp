/*
 * Checks the typed value array of a resource property: its shape, typed access, blending, copying
 * and binary record. A shape is either homogeneous, with one value count for all items, or given
 * by running offsets, and two builders supply a property of each kind. One helper writes a record
 * into a buffer of a chosen size, another compares two properties by name, shape and bytes. Tests
 * of a failed init or read also check that the property is left empty without a buffer, and
 * compare the captured log message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qd_base/core_vector.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_resources/resource_property.h"

namespace {

typedef ResourceProperty RP;

// The buffer has exactly size bytes, which may be too few or too many on purpose. The 0xAA fill
// makes bytes that serialize leaves alone stand out from written zeros. A caller that passes no ok
// pointer does not learn of a failure here.
std::vector<unsigned char> write_record(const RP& property, const unsigned long long& size, bool* ok = nullptr)
{
    std::vector<unsigned char> bytes(size, 0xAA);
    CoreSerial serial(bytes.data(), bytes.size());
    const bool written = property.serialize(serial);
    if (ok) *ok = written;
    return bytes;
}

// Name, shape and bytes are all equal.
void expect_same(const RP& a, const RP& b)
{
    EXPECT_EQ(a.get_name(), b.get_name());
    EXPECT_EQ(a.get_value_type(), b.get_value_type());
    EXPECT_EQ(a.get_values_per_item(), b.get_values_per_item());
    EXPECT_EQ(a.get_item_count(), b.get_item_count());
    // The ASSERT leaves this helper when the kinds differ, since one side would then have no
    // offsets to compare. It does not end the calling test.
    ASSERT_EQ(a.is_homogeneous(), b.is_homogeneous());
    if (!a.is_homogeneous()) {
        EXPECT_EQ(std::memcmp(a.get_offsets(), b.get_offsets(), 4 * (a.get_item_count() + 1)), 0);
    }
    ASSERT_EQ(a.get_value_count(), b.get_value_count());
    const size_t bytes = a.get_value_count() * a.get_value_size();
    // An empty property has a null buffer, which memcmp must not be given even for zero bytes.
    if (bytes) {
        EXPECT_EQ(std::memcmp(a.get_values(), b.get_values(), bytes), 0);
    }
}

// Strings of 3, 0 and 5 characters give the offsets 0, 3, 3, 8. Item 1 has no values and so is not
// set. DeserializeRefusesBadFields relies on this name and these counts for its byte positions.
RP make_strings()
{
    RP p("names");
    const unsigned int counts[] = {3, 0, 5};
    p.init(RP::CHAR, counts, 3);
    p.set_string(0, "abc");
    p.set_string(2, "hello");
    return p;
}

// Value j of item i is 0.5 * i - j, so item 2 holds 1, 0, -1. Every value is written, so the copy
// and record tests compare defined bytes.
RP make_floats()
{
    RP p("P");
    p.init(RP::FLOAT_32, 3, 4);
    for (unsigned int i = 0; i < 4; ++i)
        for (unsigned int j = 0; j < 3; ++j) p.set_float(i, 0.5f * i - j, j);
    return p;
}

}  // namespace

// Requests beyond the address space must come back as null from the
// sanitizers' allocator too, as they do from the plain one.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

// Before init there is no buffer, and the record is the name plus 24 fixed bytes: 4 for the
// version, 8 for the name length, and 4 each for type, values per item and item count.
TEST(ResourceProperty, NewPropertyIsAnEmptyHomogeneousCharArray)
{
    const RP p("uv");
    EXPECT_EQ(p.get_name(), "uv");
    EXPECT_EQ(p.get_value_type(), RP::CHAR);
    EXPECT_TRUE(p.is_homogeneous());
    EXPECT_EQ(p.get_item_count(), 0u);
    EXPECT_EQ(p.get_value_count(), 0u);
    EXPECT_EQ(p.get_values(), nullptr);
    EXPECT_EQ(p.get_type_description(), "CHAR[0][0]");
    EXPECT_EQ(p.get_serial_size(), 24u + CoreString("uv").get_serial_size());
    EXPECT_EQ(p.get_memory_size(), sizeof(RP));
    EXPECT_EQ(RP().get_name(), "");
    EXPECT_STREQ(p.get_class_info().get_name().get_data(), "ResourceProperty");
    EXPECT_TRUE(p.is_kindof(CoreBaseObject::class_info()));
}

// The loop uses list positions as enum values, so the numbers 0 to 12 are pinned along with the
// names. Records store these numbers, so reordering the enum would change what an existing record
// means.
TEST(ResourceProperty, TypeNamesAndSizes)
{
    const char* names[] = {"INT_8",   "UINT_8",  "INT_16",   "UINT_16",  "INT_32",   "UINT_32", "INT_64",
                           "UINT_64", "FLOAT_16", "FLOAT_32", "FLOAT_64", "CHAR",    "WCHAR"};
    const unsigned long long sizes[] = {1, 1, 2, 2, 4, 4, 8, 8, 2, 4, 8, 1, 2};
    for (int t = 0; t < 13; ++t) {
        EXPECT_STREQ(RP::get_type_name(RP::Type(t)), names[t]);
        EXPECT_EQ(RP::get_type_size(RP::Type(t)), sizes[t]);
        EXPECT_EQ(RP::s_type_size[t], sizes[t]);
    }
    // Numbers outside 0 to 12 can come in from a record, as
    // DeserializeKeepsTheNameAndTypeReadBeforeAFailure shows, so they need a defined answer here.
    EXPECT_STREQ(RP::get_type_name(RP::Type(13)), "UNKNOWN");
    EXPECT_STREQ(RP::get_type_name(RP::Type(-1)), "UNKNOWN");
    EXPECT_EQ(RP::get_type_size(RP::Type(13)), 0u);
}

// Twelve values of 4 bytes make 48 bytes for FLOAT_32 and INT_32 alike, so the second init changes
// only the type. FLOAT_64 needs 96 bytes.
TEST(ResourceProperty, HomogeneousShapeKeepsTheBufferOnlyForTheSameByteSize)
{
    RP p("p");
    p.init(RP::FLOAT_32, 3, 4);
    EXPECT_EQ(p.get_value_count(), 12u);
    EXPECT_EQ(p.get_type_description(), "FLOAT_32[3][4]");
    EXPECT_EQ(p.get_memory_size(), sizeof(RP) + 48);
    for (unsigned int i = 0; i < 12; ++i) p.set_float(i / 3, float(i), i % 3);
    const void* buffer = p.get_values();

    p.init(RP::INT_32, 3, 4);  // same byte size: same buffer, same bytes
    EXPECT_EQ(p.get_values(), buffer);
    // Value 7 was set as item 2, index 1. It is copied out as raw bytes because the property is
    // INT_32 by now and the float getter no longer matches.
    float f;
    std::memcpy(&f, p.get_value(7), 4);
    EXPECT_EQ(f, 7.0f);
    EXPECT_EQ(p.get_type_description(), "INT_32[3][4]");

    p.init(RP::FLOAT_64, 3, 4);
    EXPECT_EQ(p.get_memory_size(), sizeof(RP) + 96);
    EXPECT_EQ(p.get_serial_size(), 24u + p.get_name().get_serial_size() + 96);
    EXPECT_EQ(static_cast<const unsigned char*>(p.get_value(1)) - static_cast<const unsigned char*>(p.get_values()), 8);
}

// Offsets are running totals of the counts: 2, 0, 3 becomes 0, 2, 2, 5. Item i spans offset i up
// to offset i + 1, and the last entry is the total value count. The empty item 1 therefore has the
// same offset on both sides.
TEST(ResourceProperty, NonHomogeneousShapeUsesRunningOffsets)
{
    RP p("p");
    const unsigned int counts[] = {2, 0, 3};
    p.init(RP::INT_32, counts, 3);
    EXPECT_FALSE(p.is_homogeneous());
    EXPECT_EQ(p.get_values_per_item(), 0u);
    ASSERT_NE(p.get_offsets(), nullptr);
    const unsigned int expected[] = {0, 2, 2, 5};
    EXPECT_EQ(std::memcmp(p.get_offsets(), expected, sizeof(expected)), 0);
    EXPECT_EQ(p.get_value_count(), 5u);
    EXPECT_EQ(p.get_item_value_count(1), 0u);
    EXPECT_EQ(p.get_item_value_offset(2), 2u);
    EXPECT_EQ(p.get_item_values(2), p.get_value(2));
    EXPECT_EQ(p.get_type_description(), "INT_32[2][3]");
    // 20 bytes for five 4-byte values and 16 for four offsets; the record holds the same two
    // blocks.
    EXPECT_EQ(p.get_memory_size(), sizeof(RP) + 20 + 16);
    EXPECT_EQ(p.get_serial_size(), 24u + p.get_name().get_serial_size() + 16 + 20);

    // Back to homogeneous: the offsets go.
    p.init(RP::INT_32, 5, 1);
    EXPECT_TRUE(p.is_homogeneous());
    EXPECT_EQ(p.get_offsets(), nullptr);

    RP empty("e");
    empty.init(RP::INT_8, static_cast<const unsigned int*>(nullptr), 0);
    EXPECT_EQ(empty.get_type_description(), "INT_8[0][0]");
    EXPECT_EQ(empty.get_value_count(), 0u);
}

// A failed init must not leave an old shape beside a missing buffer, so shape, values and offsets
// are all checked for reset, whatever the property held before.
TEST(ResourceProperty, InitThatCannotAllocateLeavesThePropertyEmptyWithAWarning)
{
    const unsigned int past_the_offsets[] = {0xFFFFFFFFu, 1u};
    struct Case {
        const char* what;
        std::function<void(RP&)> init;
        CoreString message;
    };
    // 2^28 times 2^28 is 2^56 values, more than can be allocated. (2^32 - 1) squared still fits 64
    // bits as a count, but not once multiplied by 8. The two item counts of the last case add up
    // to 2^32, one more than a 32-bit offset can hold.
    const Case cases[] = {
        {"beyond the address space", [](RP& p) { p.init(RP::FLOAT_64, 1u << 28, 1u << 28); },
         "ResourceProperty.init: cannot allocate 72057594037927936 values of 8 bytes\n"},
        {"a byte size that wraps", [](RP& p) { p.init(RP::FLOAT_64, 0xFFFFFFFFu, 0xFFFFFFFFu); },
         "ResourceProperty.init: cannot allocate 18446744065119617025 values of 8 bytes\n"},
        {"per-item counts past the offsets' range", [&](RP& p) { p.init(RP::INT_8, past_the_offsets, 2); },
         "ResourceProperty.init: too many values: count=4294967296\n"},
    };
    // An unused property, one with a homogeneous buffer and one with offsets, so that different
    // kinds of old state have to be dropped.
    const std::function<RP()> starts[] = {[] { return RP("p"); }, make_floats, make_strings};
    for (const Case& c : cases) {
        for (size_t s = 0; s < std::size(starts); ++s) {
            SCOPED_TRACE(std::string(c.what) + ", start " + std::to_string(s));
            RP p = starts[s]();
            CoreLogCapture log(4);
            c.init(p);
            EXPECT_EQ(p.get_item_count(), 0u);
            EXPECT_EQ(p.get_values_per_item(), 0u);
            EXPECT_EQ(p.get_value_count(), 0u);
            EXPECT_EQ(p.get_values(), nullptr);
            EXPECT_TRUE(p.is_homogeneous());
            EXPECT_EQ(p.get_memory_size(), sizeof(RP));
            EXPECT_EQ(log.get_texts(2), std::vector<CoreString>{c.message});

            // Still usable afterwards.
            const unsigned int counts[] = {2, 1};
            // Item 1 now starts at value 2, so the write below needs both new offsets and a new
            // buffer.
            p.init(RP::INT_32, counts, 2);
            EXPECT_TRUE(p.set_int(1, 7, 0));
            EXPECT_EQ(p.get_int_value(1, 0), 7);
            EXPECT_EQ(p.get_value_count(), 3u);
        }
    }
}

// Remap reinterprets the same buffer, so the new shape must have as many values as the old: 6 x 2
// is 12 like 3 x 4, while 5 x 2 is 10 and is refused with the shape kept.
TEST(ResourceProperty, RemapKeepsValuesWhenTheCountMatches)
{
    RP p = make_floats();
    const void* buffer = p.get_values();
    EXPECT_TRUE(p.remap(6, 2));
    EXPECT_EQ(p.get_values_per_item(), 6u);
    EXPECT_EQ(p.get_item_count(), 2u);
    EXPECT_EQ(p.get_values(), buffer);
    // Value 6 of the buffer is item 1, index 0 in the new shape and item 2, index 0 in the old
    // one.
    EXPECT_EQ(p.get_float_value(1, 0), make_floats().get_float_value(2, 0));
    EXPECT_FALSE(p.remap(5, 2));
    EXPECT_EQ(p.get_values_per_item(), 6u);

    RP s = make_strings();
    // The strings have 8 characters together, so one item of 8 matches and the offsets give way to
    // a homogeneous shape.
    EXPECT_TRUE(s.remap(8, 1));
    EXPECT_TRUE(s.is_homogeneous());
    EXPECT_EQ(s.get_item_value_count(0), 8u);
}

// Which accessor family accepts which type: arrays and setters take both
// signednesses of a width, single integer getters only the signed one.
TEST(ResourceProperty, TypedAccessChecksTheTypeForAllThirteenTypes)
{
    struct Family {
        const char* name;
        std::vector<int> accepted;        // array getter and setters
        int single;                       // single getter (-1: same as accepted)
        // Stores two values in item 0, while set_one stores into item 1, so the getters can tell
        // the two writes apart.
        std::function<bool(RP&)> set_array;
        std::function<bool(RP&)> set_one;
        // Counts what the array getter shows for item 0. The string getters return a pointer, so
        // for them non-null stands for 2.
        std::function<unsigned int(const RP&)> array_count;
        // The single getter comes first in the && and does not return the stored value on a
        // mismatch, so an empty array view is not indexed. For strings the null test protects
        // memcmp in the same way.
        std::function<bool(const RP&)> single_is_set;  // single getter reads the value set
    };
    const std::vector<Family> families = {
        {"byte", {0, 1}, 0,
         [](RP& p) { char v[] = {5, 6}; return p.set_byte(0, CoreBasicArray<char>(v, 2)); },
         [](RP& p) { return p.set_byte(1, char(7), 1); },
         [](const RP& p) { return p.get_byte(0).get_count(); },
         [](const RP& p) { return p.get_byte_value(1, 1) == 7 && p.get_byte(0)[1] == 6; }},
        {"short", {2, 3}, 2,
         [](RP& p) { short v[] = {5, 6}; return p.set_short(0, CoreBasicArray<short>(v, 2)); },
         [](RP& p) { return p.set_short(1, short(7), 1); },
         [](const RP& p) { return p.get_short(0).get_count(); },
         [](const RP& p) { return p.get_short_value(1, 1) == 7 && p.get_short(0)[1] == 6; }},
        {"int", {4, 5}, 4,
         [](RP& p) { int v[] = {5, 6}; return p.set_int(0, CoreBasicArray<int>(v, 2)); },
         [](RP& p) { return p.set_int(1, 7, 1); },
         [](const RP& p) { return p.get_int(0).get_count(); },
         [](const RP& p) { return p.get_int_value(1, 1) == 7 && p.get_int(0)[1] == 6; }},
        {"long", {6, 7}, 6,
         [](RP& p) { long long v[] = {5, 6}; return p.set_long(0, CoreBasicArray<long long>(v, 2)); },
         [](RP& p) { return p.set_long(1, 7ll, 1); },
         [](const RP& p) { return p.get_long(0).get_count(); },
         [](const RP& p) { return p.get_long_value(1, 1) == 7 && p.get_long(0)[1] == 6; }},
        {"half", {8}, -1,
         [](RP& p) { RUzuzHalfFloat v[] = {0x3C00, 0x4000}; return p.set_half(0, CoreBasicArray<RUzuzHalfFloat>(v, 2)); },
         [](RP& p) { return p.set_half(1, RUzuzHalfFloat(0x4200), 1); },
         [](const RP& p) { return p.get_half(0).get_count(); },
         [](const RP& p) { return p.get_half_value(1, 1) == 0x4200 && p.get_half(0)[1] == 0x4000; }},
        {"float", {9}, -1,
         [](RP& p) { float v[] = {5, 6}; return p.set_float(0, CoreBasicArray<float>(v, 2)); },
         [](RP& p) { return p.set_float(1, 7.5f, 1); },
         [](const RP& p) { return p.get_float(0).get_count(); },
         [](const RP& p) { return p.get_float_value(1, 1) == 7.5f && p.get_float(0)[1] == 6.0f; }},
        {"double", {10}, -1,
         [](RP& p) { double v[] = {5, 6}; return p.set_double(0, CoreBasicArray<double>(v, 2)); },
         [](RP& p) { return p.set_double(1, 7.25, 1); },
         [](const RP& p) { return p.get_double(0).get_count(); },
         [](const RP& p) { return p.get_double_value(1, 1) == 7.25 && p.get_double(0)[1] == 6.0; }},
        {"string", {11}, -1,
         [](RP& p) { return p.set_string(0, "xy"); },
         [](RP& p) { return p.set_string(1, "zz"); },
         [](const RP& p) { return p.get_string(0) ? 2u : 0u; },
         [](const RP& p) { return p.get_string(1) && std::memcmp(p.get_string(1), "zz", 2) == 0; }},
        {"wstring", {12}, -1,
         [](RP& p) { return p.set_wstring(0, u"xy"); },
         [](RP& p) { return p.set_wstring(1, u"zz"); },
         [](const RP& p) { return p.get_wstring(0) ? 2u : 0u; },
         [](const RP& p) { return p.get_wstring(1) && std::memcmp(p.get_wstring(1), u"zz", 4) == 0; }},
    };
    for (int t = 0; t < 13; ++t) {
        for (const Family& f : families) {
            SCOPED_TRACE(std::string(RP::get_type_name(RP::Type(t))) + " / " + f.name);
            RP p("p");
            p.init(RP::Type(t), 2, 2);
            // The buffer holds 2 x 2 values and is zeroed by hand, so that a byte changed by a
            // refused setter shows up below.
            std::memset(const_cast<void*>(p.get_values()), 0, 4 * RP::s_type_size[t]);
            const bool accepted = std::find(f.accepted.begin(), f.accepted.end(), t) != f.accepted.end();
            // For UINT_16, type 3, the short family takes arrays and setters, but its single
            // getter is listed for type 2, so that getter must not return the stored value.
            const bool single = f.single < 0 ? accepted : f.single == t;
            EXPECT_EQ(f.set_array(p), accepted);
            EXPECT_EQ(f.set_one(p), accepted);
            EXPECT_EQ(f.array_count(p), accepted ? 2u : 0u);
            EXPECT_EQ(f.single_is_set(p), single);
            if (!accepted) {
                const std::vector<unsigned char> zeros(4 * RP::s_type_size[t], 0);
                EXPECT_EQ(std::memcmp(p.get_values(), zeros.data(), zeros.size()), 0) << "a refused setter wrote";
            }
        }
    }
}

// The getters return views onto the property's buffer, not copies, so a view must not be used
// after an init that replaces the buffer.
TEST(ResourceProperty, ViewsPointIntoTheBuffer)
{
    RP p("p");
    const unsigned int counts[] = {1, 3};
    p.init(RP::UINT_32, counts, 2);
    const CoreBasicArray<int> item = p.get_int(1);
    EXPECT_EQ(static_cast<const void*>(item.get_data()), p.get_item_values(1));
    EXPECT_EQ(item.get_count(), 3u);
    EXPECT_EQ(p.get_half_value(0, 0), RUzuzHalfFloat(0));  // mismatch: the half of 0.0
    EXPECT_EQ(p.get_double_value(0, 0), 0.0);
}

// The shorter of array and item decides: 5 values given to an item of 3 copy 3, and 1 value leaves
// the other two of item 1 alone. The untouched 5 and 6 also show that 50 was not written past item
// 0.
TEST(ResourceProperty, ArraySettersCopyAtMostTheItemsValueCount)
{
    RP p("p");
    p.init(RP::FLOAT_32, 3, 2);
    const float init[] = {1, 2, 3, 4, 5, 6};
    p.set_values(init);

    const float longer[] = {10, 20, 30, 40, 50};
    EXPECT_TRUE(p.set_float(0, CoreBasicArray<float>(const_cast<float*>(longer), 5)));
    const float shorter[] = {-1};
    EXPECT_TRUE(p.set_float(1, CoreBasicArray<float>(const_cast<float*>(shorter), 1)));
    const float expected[] = {10, 20, 30, -1, 5, 6};
    EXPECT_EQ(std::memcmp(p.get_values(), expected, sizeof(expected)), 0);
}

// At most 8 characters are copied here: "abc" leaves DEFGH in place, and the longer text is cut to
// "a text l". Readers must take the length from the item's value count and not look for a
// terminator.
TEST(ResourceProperty, StringSettersWriteNoTerminator)
{
    RP p("s");
    p.init(RP::CHAR, 8, 2);
    p.set_values("ABCDEFGHIJKLMNOP");
    EXPECT_TRUE(p.set_string(0, "abc"));
    EXPECT_TRUE(p.set_string(1, "a text longer than eight"));
    EXPECT_EQ(std::string(p.get_string(0), 16), "abcDEFGHa text l");
    EXPECT_FALSE(p.set_wstring(0, u"no"));

    RP w("w");
    w.init(RP::WCHAR, 4, 1);
    w.set_values(u"WXYZ");
    EXPECT_TRUE(w.set_wstring(0, u"\u00e9t"));
    EXPECT_EQ(std::u16string(w.get_wstring(0), 4), u"\u00e9tYZ");
    EXPECT_EQ(w.get_string(0), nullptr);
    EXPECT_FALSE(w.set_string(0, "no"));
}

// The last argument counts items, while the copied length follows from the offsets 0, 1, 3, 6, 7.
// Items 1 and 2 cover values 1 to 5, so the zeros on both sides must stay.
TEST(ResourceProperty, ItemValuesCopyWholeItems)
{
    RP p("p");
    const unsigned int counts[] = {1, 2, 3, 1};
    p.init(RP::INT_16, counts, 4);
    const short zeros[7] = {};
    p.set_values(zeros);
    const short values[] = {1, 2, 3, 4, 5};
    p.set_item_values(1, values, 2);  // items 1 and 2: 5 values from value 1
    const short expected[] = {0, 1, 2, 3, 4, 5, 0};
    EXPECT_EQ(std::memcmp(p.get_values(), expected, sizeof(expected)), 0);

    RP h("h");
    h.init(RP::UINT_8, 2, 3);
    h.set_values("\x01\x02\x03\x04\x05\x06");
    // With 2 values per item, item 2 begins at value 4, so only the last two bytes change.
    h.set_item_values(2, "\x09\x08", 1);
    EXPECT_EQ(std::memcmp(h.get_values(), "\x01\x02\x03\x04\x09\x08", 6), 0);
}

TEST(ResourceProperty, BlendingTruncatesTowardZeroPerType)
{
    struct Case {
        RP::Type type;
        double a, b, t, expected;
    };
    const Case cases[] = {
        {RP::UINT_8, 0, 255, 0.5, 127},
        {RP::UINT_8, 0, 255, 0.0, 0},
        {RP::UINT_8, 0, 255, 1.0, 255},
        {RP::INT_8, -3, 0, 0.5, -1},        // -1.5 toward zero
        {RP::CHAR, -100, 50, 0.5, -25},     // CHAR is signed
        {RP::INT_16, -30000, 30000, 0.25, -15000},
        {RP::UINT_16, 0, 65535, 0.5, 32767},
        {RP::WCHAR, 0, 65535, 0.5, 32767},  // WCHAR is unsigned
        {RP::INT_32, -7, 0, 0.5, -3},
        {RP::UINT_32, 4000000000.0, 4000000000.0, 0.5, 4000000000.0},  // above the signed range
        {RP::UINT_32, 0, 4000000001.0, 0.5, 2000000000},
        {RP::INT_64, -9, 0, 0.5, -4},
        {RP::UINT_64, 0, 1e15, 0.5, 5e14},
        {RP::FLOAT_32, 1, 2, 0.25, 1.25},
        {RP::FLOAT_64, 1, 3, 0.1, 1.2000000000000002},
        {RP::FLOAT_16, 1, 2, 0.5, 1.5},
    };
    // Raw stores, so that the blend alone is under test.
    auto put = [](RP& p, const double& v) {
        // Eight bytes hold the widest type. set_values takes the property's own byte count from
        // the front, so one buffer serves for all types.
        unsigned char raw[8] = {};
        auto as = [&](auto x) { std::memcpy(raw, &x, sizeof(x)); };
        switch (p.get_value_type()) {
            case RP::INT_8: case RP::CHAR: as(int8_t(v)); break;
            case RP::UINT_8: as(uint8_t(v)); break;
            case RP::INT_16: as(int16_t(v)); break;
            case RP::UINT_16: case RP::WCHAR: as(uint16_t(v)); break;
            case RP::INT_32: as(int32_t(v)); break;
            case RP::UINT_32: as(uint32_t(v)); break;
            case RP::INT_64: as(int64_t(v)); break;
            case RP::UINT_64: as(uint64_t(v)); break;
            case RP::FLOAT_16: as(RUzuzHalfFloatConverter::convert_float_to_half(float(v))); break;
            case RP::FLOAT_32: as(float(v)); break;
            case RP::FLOAT_64: as(v); break;
        }
        p.set_values(raw);
    };
    // Widening to double loses nothing for the results in the table: the largest, 5e14, is below
    // 2^53.
    auto get = [](const RP& p) -> double {
        const void* v = p.get_values();
        switch (p.get_value_type()) {
            case RP::INT_8: case RP::CHAR: return *static_cast<const int8_t*>(v);
            case RP::UINT_8: return *static_cast<const uint8_t*>(v);
            case RP::INT_16: return *static_cast<const int16_t*>(v);
            case RP::UINT_16: case RP::WCHAR: return *static_cast<const uint16_t*>(v);
            case RP::INT_32: return *static_cast<const int32_t*>(v);
            case RP::UINT_32: return *static_cast<const uint32_t*>(v);
            case RP::INT_64: return double(*static_cast<const int64_t*>(v));
            case RP::UINT_64: return double(*static_cast<const uint64_t*>(v));
            case RP::FLOAT_16: return RUzuzHalfFloatConverter::convert_half_to_float(*static_cast<const uint16_t*>(v));
            case RP::FLOAT_32: return *static_cast<const float*>(v);
            case RP::FLOAT_64: return *static_cast<const double*>(v);
        }
        // Equals no expected value in the table, so a type missing from the switch would fail the
        // check.
        return -12345;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(RP::get_type_name(c.type)) + " t=" + std::to_string(c.t));
        RP a("a"), b("b"), out("out");
        a.init(c.type, 1, 1);
        b.init(c.type, 1, 1);
        out.init(c.type, 1, 1);
        put(a, c.a);
        put(b, c.b);
        out.set_values(a.get_values(), b.get_values(), c.t);
        EXPECT_EQ(get(out), c.expected);
    }
}

// The blend has to run over the total value count, not that of one item. The pairs 0 and 100, 10
// and 20, and in item 1 -10 and 10 have the midpoints 50, 15 and 0.
TEST(ResourceProperty, BlendingCoversEveryValueOfNonHomogeneousProperties)
{
    const unsigned int counts[] = {2, 1};
    RP a("a"), b("b"), out("o");
    a.init(RP::INT_32, counts, 2);
    b.init(RP::INT_32, counts, 2);
    out.init(RP::INT_32, counts, 2);
    const int av[] = {0, 10, -10}, bv[] = {100, 20, 10};
    a.set_values(av);
    b.set_values(bv);
    out.set_values(a.get_values(), b.get_values(), 0.5);
    const int expected[] = {50, 15, 0};
    EXPECT_EQ(std::memcmp(out.get_values(), expected, sizeof(expected)), 0);
}

// Copy construction, get_copy and assignment each give the new property a value buffer of its own.
// With a shared one, writing "XYZ" to the copy would also change the original.
TEST(ResourceProperty, CopiesAreDeep)
{
    const RP strings = make_strings();
    RP copy(strings);
    expect_same(strings, copy);
    EXPECT_NE(copy.get_values(), strings.get_values());
    EXPECT_NE(copy.get_offsets(), strings.get_offsets());
    copy.set_string(0, "XYZ");
    EXPECT_EQ(std::memcmp(strings.get_string(0), "abc", 3), 0);

    // The caller owns what get_copy returns and deletes it. The assignment below replaces a
    // homogeneous shape by one with offsets.
    RP* other = make_floats().get_copy();
    expect_same(*other, make_floats());
    *other = strings;  // assignment copies too
    expect_same(*other, strings);
    EXPECT_NE(other->get_values(), strings.get_values());
    delete other;

    const RP empty("e");
    const RP empty_copy(empty);
    EXPECT_EQ(empty_copy.get_values(), nullptr);
    EXPECT_TRUE(empty_copy.is_homogeneous());
}

// Pins the record byte by byte, so a changed field order or width shows here. The name length
// counts the name's own record, 4 bytes of length plus 2 characters, hence 6, and the total is 4 +
// 8 + 6 + 4 + 4 + 4 + 4 = 34. Numbers are stored low byte first, so -2 appears as FE FF.
TEST(ResourceProperty, RecordBytesAreFixed)
{
    RP p("ab");
    p.init(RP::INT_16, 1, 2);
    p.set_short(0, short(1), 0);
    p.set_short(1, short(-2), 0);
    ASSERT_EQ(p.get_serial_size(), 34u);
    const std::vector<unsigned char> bytes = write_record(p, 34);
    const std::vector<unsigned char> expected = {1, 0, 0, 0,                  // version
                                                 6, 0, 0, 0, 0, 0, 0, 0,      // name length
                                                 2, 0, 0, 0, 'a', 'b',        // name
                                                 2, 0, 0, 0,                  // INT_16
                                                 1, 0, 0, 0,                  // values per item
                                                 2, 0, 0, 0,                  // item count
                                                 1, 0, 0xFE, 0xFF};           // values
    EXPECT_EQ(bytes, expected);

    RP q("");
    const unsigned int counts[] = {1, 0};
    q.init(RP::UINT_8, counts, 2);
    q.set_values("z");
    const std::vector<unsigned char> with_offsets = write_record(q, q.get_serial_size());
    // An empty name still takes 4 bytes for its zero length. Values per item is 0, and the offsets
    // 0, 1, 1 stand between the item count and the value.
    const std::vector<unsigned char> expected_offsets = {1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                         1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0,
                                                         0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'z'};
    EXPECT_EQ(with_offsets, expected_offsets);
}

// Each serial has exactly get_serial_size bytes, so writing and reading must both stop at its end,
// and neither may log a message.
TEST(ResourceProperty, RecordRoundTripsInAnExactSerial)
{
    RP wide("w");
    wide.init(RP::WCHAR, 3, 2);
    wide.set_values(u"abcdef");
    RP halves("h");
    const unsigned int counts[] = {0, 2, 1};
    halves.init(RP::FLOAT_16, counts, 3);
    // These six bytes include zeros; the length comes from the shape, so the copy does not stop at
    // them.
    halves.set_values("\x00\x3c\x00\x40\x00\xc2");
    const RP properties[] = {make_floats(), make_strings(), wide, halves};
    for (const RP& p : properties) {
        SCOPED_TRACE(p.get_name().get_data());
        CoreLogCapture log(4);
        std::vector<unsigned char> bytes(p.get_serial_size());
        CoreSerial out(bytes.data(), bytes.size());
        ASSERT_TRUE(p.serialize(out));
        EXPECT_TRUE(out.is_at_end());

        RP back("old name");
        // Old content of 49 doubles makes sure that name, type, shape and buffer are all replaced.
        back.init(RP::FLOAT_64, 7, 7);  // whatever it held goes
        CoreSerial in(bytes.data(), bytes.size());
        ASSERT_TRUE(back.deserialize(in));
        EXPECT_TRUE(in.is_at_end());
        expect_same(p, back);
        EXPECT_EQ(log.get_count(), 0u) << log.get_all_text().get_data();
    }
}

// A serial one byte short fails, while one with bytes left over succeeds but is reported. This
// record takes 24 + 5 + 48 = 77 bytes, so the second message reads position=77 size=80. The flag
// starts as the opposite of the expected result, so leaving it unset cannot pass.
TEST(ResourceProperty, SerializeReportsSerialsTooSmallOrTooBig)
{
    const RP p = make_floats();
    const unsigned long long size = p.get_serial_size();
    {
        CoreLogCapture log(4);
        bool ok = true;
        write_record(p, size - 1, &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(log.get_texts(2), std::vector<CoreString>{"ResourceProperty.serialize: serial is too small: size=" +
                                                            CoreString() + (size - 1) + "\n"});
    }
    {
        CoreLogCapture log(4);
        bool ok = false;
        write_record(p, size + 3, &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(log.get_texts(2), std::vector<CoreString>{"ResourceProperty.serialize: serial is too big: position=" +
                                                            CoreString() + size + " size=" + (size + 3) + "\n"});
    }
    {
        CoreLogCapture log(1);  // below the warning level nothing is logged
        bool ok = true;
        write_record(p, 10, &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(log.get_count(), 0u);
    }
}

// The 5 added bytes lie after a complete record of 57, so the message gives position=57 size=62
// and the property still reads back whole.
TEST(ResourceProperty, DeserializeAcceptsRoomToSpareWithAWarning)
{
    const RP p = make_strings();
    std::vector<unsigned char> bytes = write_record(p, p.get_serial_size());
    bytes.resize(bytes.size() + 5, 0);
    CoreLogCapture log(4);
    RP back;
    CoreSerial in(bytes.data(), bytes.size());
    EXPECT_TRUE(back.deserialize(in));
    expect_same(p, back);
    EXPECT_EQ(log.get_texts(2), std::vector<CoreString>{"ResourceProperty.deserialize: serial is too big: position=" +
                                                        CoreString() + p.get_serial_size() + " size=" +
                                                        (p.get_serial_size() + 5) + "\n"});
}

// Every prefix is tried, from the empty one to the record less its last byte: 77 for make_floats
// and 57 for make_strings. The reader therefore has to check the room left for each field, the
// name, offsets and values included.
TEST(ResourceProperty, DeserializeFailsOnEveryTruncation)
{
    for (const RP& p : {make_floats(), make_strings()}) {
        const std::vector<unsigned char> bytes = write_record(p, p.get_serial_size());
        for (size_t n = 0; n < bytes.size(); ++n) {
            SCOPED_TRACE(n);
            CoreLogCapture log(4);
            RP back("x");
            back.init(RP::INT_32, 2, 2);
            // A separate vector of n bytes, instead of a shorter view of the full record, puts the
            // end of the allocation at the cut, where a memory checker can catch a read beyond it.
            std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + n);
            CoreSerial in(cut.data(), cut.size());
            EXPECT_FALSE(back.deserialize(in));
            EXPECT_EQ(back.get_item_count(), 0u);
            EXPECT_EQ(back.get_values_per_item(), 0u);
            EXPECT_EQ(back.get_values(), nullptr);
            EXPECT_TRUE(back.is_homogeneous());
            EXPECT_EQ(log.get_texts(2), std::vector<CoreString>{"ResourceProperty.deserialize: serial is too small: size=" +
                                                                CoreString() + (unsigned long long)n + "\n"});
        }
    }
}

// Records edited field by field. Offsets in the record of make_strings
// ("names", CHAR, counts 3 0 5): version 0, name length 4, name 12, type
// 21, values per item 25, item count 29, offsets 33.
TEST(ResourceProperty, DeserializeRefusesBadFields)
{
    const RP strings = make_strings();
    const std::vector<unsigned char> good = write_record(strings, strings.get_serial_size());
    // Fields can start at unaligned positions such as 21, so the value is copied bytewise. The
    // machine's byte order is kept, which matches the record on a little-endian machine.
    auto put32 = [](std::vector<unsigned char>& b, const size_t& at, const uint32_t& v) { std::memcpy(&b[at], &v, 4); };
    struct Case {
        const char* what;
        std::function<void(std::vector<unsigned char>&)> edit;
        const char* message;
    };
    // Bad versions, types and sizes share the "too small" message; descending offsets have their
    // own. The good offsets are 0, 3, 3, 8, so writing 4 and 2 gives 0, 4, 2, 8, where the 2 is
    // reported. A last offset of 9 asks for one character more than the record holds.
    const Case cases[] = {
        {"version 2", [&](auto& b) { put32(b, 0, 2); }, "serial is too small: size="},
        {"version 0", [&](auto& b) { put32(b, 0, 0); }, "serial is too small: size="},
        {"negative type", [&](auto& b) { put32(b, 21, 0xFFFFFFFFu); }, "serial is too small: size="},
        {"type 13", [&](auto& b) { put32(b, 21, 13); }, "serial is too small: size="},
        {"offsets descend", [&](auto& b) { put32(b, 37, 4); put32(b, 41, 2); }, "offsets do not ascend: offset=2"},
        {"last offset past the values", [&](auto& b) { put32(b, 45, 9); }, "serial is too small: size="},
        {"huge last offset", [&](auto& b) { put32(b, 45, 0xFFFFFFFFu); }, "serial is too small: size="},
        {"huge item count", [&](auto& b) { put32(b, 29, 0xFFFFFFFFu); }, "serial is too small: size="},
        // 65536 x 65536 wraps to 0 in 32 bits; the 64-bit product is checked.
        {"wrapping value count", [&](auto& b) { put32(b, 25, 65536); put32(b, 29, 65536); }, "serial is too small: size="},
        {"name longer than the record", [&](auto& b) { b[4] = 0xFF; b[5] = 0xFF; }, "serial is too small: size="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> bytes = good;
        c.edit(bytes);
        CoreLogCapture log(4);
        RP back;
        CoreSerial in(bytes.data(), bytes.size());
        EXPECT_FALSE(back.deserialize(in));
        EXPECT_EQ(back.get_item_count(), 0u);
        EXPECT_EQ(back.get_values(), nullptr);
        EXPECT_EQ(back.get_offsets(), nullptr);
        // A refused record logs a single message, so a huge count may not add an allocation
        // warning from init to it.
        ASSERT_EQ(log.get_count(), 1u);
        EXPECT_TRUE(log.contains(CoreString("ResourceProperty.deserialize: ") + c.message, 2))
            << log.get_all_text().get_data();
        // A refused type is kept but never sizes anything.
        EXPECT_EQ(back.get_serial_size(), 24u + back.get_name().get_serial_size());
    }
}

// A failed read empties the shape but does not restore the old name and type: what was already
// taken from the record stays. Neither is a sign that the read succeeded.
TEST(ResourceProperty, DeserializeKeepsTheNameAndTypeReadBeforeAFailure)
{
    RP p("kept");
    p.init(RP::UINT_16, 2, 3);
    std::vector<unsigned char> bytes = write_record(p, p.get_serial_size());
    bytes.pop_back();
    CoreLogCapture log(4);
    RP back("other");
    CoreSerial in(bytes.data(), bytes.size());
    EXPECT_FALSE(back.deserialize(in));
    EXPECT_EQ(back.get_name(), "kept");
    EXPECT_EQ(back.get_value_type(), RP::UINT_16);

    bytes = write_record(p, p.get_serial_size());
    const uint32_t bad = 99;
    // The type follows the version (4), the name length (8) and the name's record (4 + 4 for
    // "kept"), so it starts at byte 20.
    std::memcpy(&bytes[4 + 8 + 8], &bad, 4);
    CoreSerial in2(bytes.data(), bytes.size());
    EXPECT_FALSE(back.deserialize(in2));
    EXPECT_EQ(back.get_value_type(), RP::Type(99));
    EXPECT_STREQ(RP::get_type_name(back.get_value_type()), "UNKNOWN");
    // Size 0 for an unknown type keeps byte counts computed from it at zero.
    EXPECT_EQ(back.get_value_size(), 0u);
    EXPECT_EQ(back.get_type_description(), "UNKNOWN[0][0]");
}

// The reader takes values per item 0 to mean "offsets follow", so a
// property with no values per item and no offsets does not read back.
TEST(ResourceProperty, ARecordWithoutValuesPerItemOrOffsetsDoesNotReadBack)
{
    // The write succeeds with 33 bytes and ends after the item count. On reading, zero items still
    // call for one offset of 4 bytes, which the record does not have, hence the message about a
    // serial that is too small.
    const RP p("fresh");
    bool ok = false;
    std::vector<unsigned char> bytes = write_record(p, p.get_serial_size(), &ok);
    EXPECT_TRUE(ok);
    CoreLogCapture log(4);
    RP back;
    CoreSerial in(bytes.data(), bytes.size());
    EXPECT_FALSE(back.deserialize(in));
    EXPECT_TRUE(log.contains("ResourceProperty.deserialize: serial is too small: size=", 2));
}
