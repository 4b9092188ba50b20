#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>

#include "qd_anim_curves/f_curve.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_value.h"

namespace {

void expect_same_keys(const FCurve& a, const FCurve& b)
{
    ASSERT_EQ(a.get_key_count(), b.get_key_count());
    for (unsigned int i = 0; i < a.get_key_count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::bit_cast<uint64_t>(a.get_key(i).get_x()), std::bit_cast<uint64_t>(b.get_key(i).get_x()));
        EXPECT_EQ(std::bit_cast<uint64_t>(a.get_key(i).get_value()), std::bit_cast<uint64_t>(b.get_key(i).get_value()));
        EXPECT_EQ(a.get_key(i).get_type(), b.get_key(i).get_type());
    }
}

// The entry as text and back, as a project file carries it.
std::unique_ptr<ParserGroup> through_text(const ParserEntry& entry)
{
    ParserGroup holder;
    holder.add_entry(*std::make_unique<ParserEntry>(entry).release());  // the group takes it over
    CoreString text;
    holder.get_text(text, false, true, 0);
    auto read = std::make_unique<ParserGroup>();
    EXPECT_TRUE(read->set_text(text, default_parser_serial_version, nullptr)) << text.get_data();
    return read;
}

TEST(FCurveSerial, RoundTripKeepsEveryDoubleExactly)
{
    FCurve curve;
    curve.set_key(-1e-300, FCurveKey::KEY_TYPE_SMOOTH, 0.1);
    curve.set_key(1.0 / 3.0, FCurveKey::KEY_TYPE_STEP, -0.0);
    curve.set_key(0.7, FCurveKey::KEY_TYPE_EASE, 5e-324);
    curve.set_key(2.5, FCurveKey::KEY_TYPE_STEP_NEXT, -1.7976931348623157e308);
    curve.set_key(1e300, FCurveKey::KEY_TYPE_LINEAR, 123456789.123456789);
    curve.set_virtual_key(3, 99, FCurveKey::KEY_TYPE_LINEAR);  // provisional: not written

    std::unique_ptr<ParserEntry> entry(curve.serialize());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->get_name(), CoreString("fcurve"));
    ASSERT_EQ(entry->get_value_count(), 1u);
    EXPECT_TRUE(entry->is_value_group(0));

    std::unique_ptr<ParserGroup> read = through_text(*entry);
    ParserEntry* read_entry = read->get_entry(CoreString("fcurve"));
    ASSERT_NE(read_entry, nullptr);
    FCurve back;
    ASSERT_TRUE(back.deserialize(*read_entry));
    expect_same_keys(curve, back);
    EXPECT_FALSE(back.has_virtual_key());
    // Read keys get the ids 1, 2, ... in order.
    for (unsigned int i = 0; i < back.get_key_count(); ++i) EXPECT_EQ(back.get_key_id(i), FCurveKeyId(i + 1));
    const unsigned int read_count = back.get_key_count();
    EXPECT_EQ(back.set_key(7, FCurveKey::KEY_TYPE_LINEAR, 0), FCurveKeyId(read_count + 1));

    // An empty curve writes an empty group and reads back empty.
    FCurve empty;
    std::unique_ptr<ParserEntry> empty_entry(empty.serialize());
    ASSERT_TRUE(back.deserialize(*empty_entry));
    EXPECT_EQ(back.get_key_count(), 0u);
}

// Curve values are written under another name with an array mark and read
// under "fcurve" again: any array mark is accepted, no other name.
TEST(FCurveSerial, ReadsAnEntryNamedFcurveWhateverItsArrayMark)
{
    FCurve curve;
    curve.set_key(0, FCurveKey::KEY_TYPE_LINEAR, 0);
    curve.set_key(1, FCurveKey::KEY_TYPE_LINEAR, 1);
    std::unique_ptr<ParserEntry> entry(curve.serialize());
    entry->set_array(true, 3);
    FCurve back;
    EXPECT_TRUE(back.deserialize(*entry));
    EXPECT_EQ(back.get_key_count(), 2u);

    entry->rename("value");
    FCurve other;
    other.set_key(5, FCurveKey::KEY_TYPE_LINEAR, 5);
    EXPECT_FALSE(other.deserialize(*entry));
    EXPECT_EQ(other.get_key_count(), 1u);
    entry->rename("fcurve");
    EXPECT_TRUE(other.deserialize(*entry));
    expect_same_keys(curve, other);
}

// Keys at one x (add_key makes them) read back in their order.
TEST(FCurveSerial, KeysAtOneXReadBack)
{
    ParserGroup group;
    group.set_text(CoreString("fcurve { key 0 1 1 key 0 1 2 }"), default_parser_serial_version, nullptr);
    ASSERT_GE(group.get_all_entries().get_count(), 1u);
    FCurve curve;
    ASSERT_TRUE(curve.deserialize(*group.get_all_entries()[0]));
    ASSERT_EQ(curve.get_key_count(), 2u);
    EXPECT_EQ(curve.get_key(1u).get_value(), 2.0);
    EXPECT_EQ(curve.eval(1), 2.0);
}

TEST(FCurveSerial, MalformedEntriesFailWithTheCurveUnchanged)
{
    const char* const texts[] = {
        "fcurve 3",                                 // not a group
        "fcurve { key 0 1 }",                       // too few numbers
        "fcurve { key 0 1 2 3 }",                   // too many
        "fcurve { key 5 0 0 }",                     // no such type
        "fcurve { key -1 0 0 }",
        "fcurve { key 0.5 0 0 }",                   // a type is an integer
        "fcurve { key 0 \"1\" 0 }",                 // numbers only
        "fcurve { key 0 1 yes }",
        "fcurve { key 0 1 1 key 0 0 0 }",           // x must not decrease
        "fcurve { key 0 1 1 other 0 2 2 }",         // unknown entry
        "fcurve { key 0 1 1 key 0 2 { } }",
        "fcurve { key 0 nan 1 }",
        "fcurve { key 0 1 1 #note \"x\" }",        // not an ordinary entry
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        CoreLogCapture log;  // the reader's own type warnings are not the curve's concern
        ParserGroup group;
        group.set_text(CoreString(text), default_parser_serial_version, nullptr);
        ASSERT_GE(group.get_all_entries().get_count(), 1u);
        const ParserEntry* entry = group.get_all_entries()[0];
        FCurve curve;
        const FCurveKeyId id = curve.set_key(3, FCurveKey::KEY_TYPE_EASE, 4);
        const FCurve before(curve);
        EXPECT_FALSE(curve.deserialize(*entry));
        expect_same_keys(curve, before);
        EXPECT_EQ(curve.get_key_id(0), id);
        EXPECT_EQ(curve.set_key(8, FCurveKey::KEY_TYPE_LINEAR, 0), FCurveKeyId(id.get_value() + 1));
    }
    // Entries the text form does not make: no value, a value after the
    // group, two groups.
    FCurve source;
    source.set_key(0, FCurveKey::KEY_TYPE_LINEAR, 0);
    std::unique_ptr<ParserEntry> bare(source.serialize()), extra(source.serialize()), twice(source.serialize());
    bare->reset();
    extra->add_int(4);
    twice->add_group(nullptr);
    for (const ParserEntry* entry : {bare.get(), extra.get(), twice.get()}) {
        FCurve curve;
        curve.set_key(1, FCurveKey::KEY_TYPE_LINEAR, 1);
        EXPECT_FALSE(curve.deserialize(*entry));
        ASSERT_EQ(curve.get_key_count(), 1u);
        EXPECT_EQ(curve.get_key(0).get_x(), 1.0);
    }
}

} // namespace
