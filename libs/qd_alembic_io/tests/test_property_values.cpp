// Property value loading: numbers at a sample, near one and blended between
// two (integers toward zero), for every stored type and extent, arrays and
// scalars; strings; indexed parameters; refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "abc_props_test_support.h"

namespace {

using namespace abc_props_test;
using Owned = std::unique_ptr<ResourceProperty>;

// Value i of sample s: negative for the signed integer types, so that the
// truncation toward zero is seen on both sides.
double value_of(const StoredType& t, int s, int i) { return (t.is_signed && t.is_integer ? -1 : 1) * (3.0 * s + i); }

// Sample s holds 3s, 3s+1 and so on, negated for signed integer types: two values give {0,1},
// {3,4}, {6,7}, {9,10}. Neighbouring samples differ by 3 in each value, an odd step, so a halfway
// blend always ends in .5 and shows how integers are rounded.
std::vector<std::vector<double>> samples_of(const StoredType& t, int values)
{
    std::vector<std::vector<double>> samples;
    // Four samples are the least the test needs: it reads sample 3 and blends samples 2 and 3.
    for (int s = 0; s < 4; ++s) {
        std::vector<double> sample;
        for (int i = 0; i < values; ++i) sample.push_back(value_of(t, s, i));
        samples.push_back(sample);
    }
    return samples;
}

class PropertyValuesTest : public AbcPropsTest {
protected:
    // The loader returns a raw pointer that the caller must delete, so it goes straight into a
    // unique_ptr. A refused load becomes an empty Owned, which the tests check as a bool.
    Owned load(const char* name, ResourceProperty::Type type, double time, const char* object = "/o")
    {
        return Owned(AbcInput::load_property(*m_handle, object, name, type, time, nullptr));
    }
};

TEST_F(PropertyValuesTest, NumbersAtSamplesNearThemAndBlendedForEveryTypeAndExtent)
{
    // Samples at 0, 0.5, 1 and 1.5; arrays of two points.
    open([](Abc::OObject& top, Abc::OCompoundProperty o) {
        // The step comes first, then the start time: sample s lies at 0.5 * s.
        const uint32_t ts = add_sampling(top, 0.5, 0.0);
        for (const StoredType& t : numeric_types())
            for (uint8_t extent : {1, 3}) {
                // Type and extent make each property name unique within the object. The reading
                // loop below rebuilds the same names, so the two must change together.
                const std::string suffix = std::string(t.name) + "_" + std::to_string(extent);
                // The array gets two points of `extent` values per sample, the scalar below a
                // single one; hence the 2 or 1 items expected on reading.
                write_array(o, "a_" + suffix, t.pod, extent, ts, samples_of(t, 2 * extent));
                write_scalar(o, "s_" + suffix, t.pod, extent, ts, samples_of(t, extent));
            }
    });
    for (const StoredType& t : numeric_types())
        for (const unsigned int extent : {1u, 3u})
            for (const bool array : {true, false}) {
                const std::string name = std::string(array ? "a_" : "s_") + t.name + "_" + std::to_string(extent);
                const unsigned int items = array ? 2 : 1;
                struct Time {
                    double time;
                    double sample;  // the sample read, or halfway for a blend
                    bool warns;
                };
                // 0.5009 is close enough to sample 1 to be read as that sample, with no blend and
                // no warning. 1.25 lies midway between sample 2 at 1.0 and sample 3 at 1.5, hence
                // 2.5.
                for (const Time& at : {Time{0.5, 1, false}, Time{0.5009, 1, false}, Time{1.5, 3, false},
                                       Time{1.25, 2.5, true}}) {
                    // A new capture for every load, made before it, so that the count below covers
                    // this load alone.
                    CoreLogCapture log(2);
                    const Owned p = load(name.c_str(), t.type, at.time);
                    ASSERT_TRUE(p) << name << " at " << at.time;
                    EXPECT_EQ(std::string(p->get_name().get_data()), name);
                    EXPECT_EQ(p->get_value_type(), t.type);
                    ASSERT_EQ(p->get_item_count(), items) << name;
                    ASSERT_EQ(p->get_values_per_item(), extent) << name;
                    for (unsigned int v = 0; v < items * extent; ++v) {
                        // The formula of value_of, repeated because a blend needs a fractional
                        // sample number. Value 0 at 2.5 is 7.5, midway between 6 and 9; a signed
                        // integer gives -7.5, which must become -7, where rounding down would give
                        // -8. Exact comparison works because small halves have no rounding error
                        // in binary.
                        double expected = (t.is_signed && t.is_integer ? -1 : 1) * (3.0 * at.sample + v);
                        // Integers are truncated toward zero after the blend.
                        if (t.is_integer) expected = std::trunc(expected);
                        EXPECT_EQ(value_at(*p, v), expected) << name << " value " << v << " at " << at.time;
                    }
                    // The frames in the message are the zero-based numbers of the two samples
                    // around the time.
                    const std::string warning =
                        "Alembic: property '" + name + "': will be interpolated between frames 2 and 3\n";
                    EXPECT_EQ(log.contains(warning.c_str(), 2), at.warns) << name << " at " << at.time;
                    // The count also rules out any other captured message, and a second copy of
                    // the warning for the blended load.
                    EXPECT_EQ(log.get_count(), at.warns ? 1u : 0u) << name << " at " << at.time;
                }
            }
}

TEST_F(PropertyValuesTest, OneSampleIsNeverBlendedAndDifferingPointCountsGiveTheEarlierSample)
{
    open([](Abc::OObject& top, Abc::OCompoundProperty o) {
        const uint32_t ts = add_sampling(top, 1.0, 1.0);
        write_array(o, "one", Util::kFloat32POD, 1, ts, {{4, 5}});
        write_scalar(o, "one_scalar", Util::kInt32POD, 1, ts, {{7}});
        // The second sample has one point more than the first, so the two cannot be paired point
        // by point.
        write_array(o, "grows", Util::kFloat32POD, 1, ts, {{1, 2}, {3, 4, 5}});
    });
    // The times lie before the only sample at 1.0, on it and after it. All must give its values
    // without a warning, 1.7 included, since there is no second sample to blend with.
    for (const double time : {0.0, 1.0, 1.7, 9.0}) {
        CoreLogCapture log(2);
        const Owned one = load("one", ResourceProperty::FLOAT_32, time);
        ASSERT_TRUE(one);
        EXPECT_EQ(value_at(*one, 0), 4.0);
        EXPECT_EQ(value_at(*one, 1), 5.0);
        const Owned scalar = load("one_scalar", ResourceProperty::INT_32, time);
        ASSERT_TRUE(scalar);
        EXPECT_EQ(value_at(*scalar, 0), 7.0);
        EXPECT_EQ(log.get_count(), 0u) << time;
    }
    CoreLogCapture log(2);
    const Owned grows = load("grows", ResourceProperty::FLOAT_32, 1.5);
    ASSERT_TRUE(grows);
    ASSERT_EQ(grows->get_item_count(), 2u);
    // A blend at 1.5 would give 2 and 3 here; 1 and 2 are the untouched values of sample 0.
    EXPECT_EQ(value_at(*grows, 0), 1.0);
    EXPECT_EQ(value_at(*grows, 1), 2.0);
    // The warning is logged for this time even though the values end up not being blended.
    EXPECT_TRUE(log.contains("Alembic: property 'grows': will be interpolated between frames 0 and 1\n", 2));
}

TEST_F(PropertyValuesTest, Strings)
{
    open([](Abc::OObject& top, Abc::OCompoundProperty o) {
        const uint32_t ts = add_sampling(top, 1.0, 1.0);
        // Each string of an array becomes an item of its own, without a terminating zero, so "" is
        // an item of no values. The single texts below load as one item that does include the
        // zero, so an empty text has one value.
        write_strings(o, "names", ts, {{"ab", ""}, {"xyz", "w"}});
        write_text(o, "text", ts, {"ab", "cd"});
        write_text(o, "empty", ts, {""});
        write_wide_text(o, "wide", ts, {L"\u00e9\U0001F600"});
    });
    struct Case {
        const char* name;
        ResourceProperty::Type type;
        double time;
        std::vector<std::string> items;  // each with its exact bytes
    };
    // The expected texts are built with an explicit length, because a plain literal would stop at
    // the zero that has to be compared. 2.0005 is just past the last sample at 2.0, so the floor
    // sample is still "cd".
    const std::vector<Case> cases = {
        {"names", ResourceProperty::CHAR, 1.0, {"ab", ""}},
        // Strings take the floor sample, even nearer the next one.
        {"names", ResourceProperty::CHAR, 1.9, {"ab", ""}},
        {"names", ResourceProperty::CHAR, 2.0, {"xyz", "w"}},
        {"text", ResourceProperty::CHAR, 1.0, {std::string("ab\0", 3)}},
        {"text", ResourceProperty::CHAR, 1.6, {std::string("ab\0", 3)}},
        {"text", ResourceProperty::CHAR, 2.0005, {std::string("cd\0", 3)}},
        {"empty", ResourceProperty::CHAR, 1.0, {std::string("\0", 1)}},
    };
    for (const Case& c : cases) {
        const Owned p = load(c.name, c.type, c.time);
        ASSERT_TRUE(p) << c.name << " at " << c.time;
        ASSERT_EQ(p->get_item_count(), c.items.size()) << c.name;
        for (unsigned int k = 0; k < c.items.size(); ++k) {
            // The length must match before the bytes are compared, since the next line reads that
            // many from the item.
            ASSERT_EQ(p->get_item_value_count(k), c.items[k].size()) << c.name << " item " << k;
            EXPECT_EQ(std::string(static_cast<const char*>(p->get_item_values(k)), c.items[k].size()), c.items[k])
                << c.name << " item " << k;
        }
    }
    // Wide characters in 16-bit units, the one beyond the basic plane as a
    // pair, and the terminating zero.
    const Owned wide = load("wide", ResourceProperty::WCHAR, 1.0);
    ASSERT_TRUE(wide);
    // One unit for U+00E9, two for U+1F600 and one for the terminating zero.
    ASSERT_EQ(wide->get_item_value_count(0), 4u);
    const char16_t* units = static_cast<const char16_t*>(wide->get_item_values(0));
    // The zero is appended separately because a string built from the literal ends before it.
    EXPECT_EQ(std::u16string(units, 4), std::u16string(u"\u00e9\U0001F600") + char16_t(0));
}

TEST_F(PropertyValuesTest, IndexedParameters)
{
    open([](Abc::OObject& top, Abc::OCompoundProperty o) {
        const uint32_t ts = add_sampling(top, 1.0, 0.0);
        // Cd with a third member is not a parameter; the pair further on is.
        {
            // This compound carries the wanted name directly under the object and holds nines, so
            // taking it by mistake would show in the values checked below.
            Abc::OCompoundProperty three(o, "Cd");
            write_array(three, ".vals", Util::kFloat32POD, 3, ts, {{9, 9, 9}});
            write_array(three, ".indices", Util::kUint32POD, 1, ts, {{0}});
            write_array(three, "extra", Util::kUint32POD, 1, ts, {{0}});
        }
        {
            Abc::OCompoundProperty outer(o, "outer");
            Abc::OCompoundProperty pair(outer, "Cd");
            // The indices are written before the values here, unlike in the other compounds: the
            // order of the two members must not matter.
            write_array(pair, ".indices", Util::kUint32POD, 1, ts, {{1, 0, 1}});
            write_array(pair, ".vals", Util::kFloat32POD, 3, ts, {{1, 2, 3, 4, 5, 6}});
        }
        {
            // Three members again, but with no proper pair of this name elsewhere, so the search
            // has nothing to fall back on and must fail.
            Abc::OCompoundProperty lonely(o, "only3");
            write_array(lonely, ".vals", Util::kFloat32POD, 3, ts, {{9, 9, 9}});
            write_array(lonely, ".indices", Util::kUint32POD, 1, ts, {{0}});
            write_array(lonely, "extra", Util::kUint32POD, 1, ts, {{0}});
        }
        {
            // Both members are present, but the indices have no samples, which is enough to refuse
            // the whole pair.
            Abc::OCompoundProperty unsampled(o, "uv");
            write_array(unsampled, ".vals", Util::kFloat32POD, 2, ts, {{1, 2}});
            write_array(unsampled, ".indices", Util::kUint32POD, 1, ts, {});
        }
    });
    AbcInput::CompoundPropertyLoad pair;
    ASSERT_TRUE(AbcInput::load_compound_property(*m_handle, "/o", "Cd", ResourceProperty::UINT_32,
                                                 ResourceProperty::FLOAT_32, 0.0, pair, nullptr));
    // Both pointers belong to the caller. They are wrapped before any further check, because a
    // failing ASSERT returns from the test at once.
    const Owned indices(pair.indices), values(pair.values);
    ASSERT_TRUE(indices && values);
    EXPECT_EQ(std::string(indices->get_name().get_data()), ".indices");
    EXPECT_EQ(std::string(values->get_name().get_data()), ".vals");
    ASSERT_EQ(indices->get_item_count(), 3u);
    EXPECT_EQ(value_at(*indices, 0), 1.0);
    EXPECT_EQ(value_at(*indices, 2), 1.0);
    // The values stay as stored, two points for three indices; they are not expanded through the
    // indices.
    ASSERT_EQ(values->get_item_count(), 2u);
    EXPECT_EQ(values->get_values_per_item(), 3u);
    EXPECT_EQ(value_at(*values, 5), 6.0);

    struct Refusal {
        const char* name;
        ResourceProperty::Type index_type;
    };
    for (const Refusal& r : {Refusal{"only3", ResourceProperty::UINT_32}, Refusal{"uv", ResourceProperty::UINT_32},
                             Refusal{"missing", ResourceProperty::UINT_32},
                             // A value type that does not fit the indices.
                             Refusal{"Cd", ResourceProperty::FLOAT_64}}) {
        AbcInput::CompoundPropertyLoad refused;
        // Something the call must clear (never deleted: it is not the call's).
        ResourceProperty marker;
        // Both pointers start non-null, so finding null afterwards proves that the call reset
        // them.
        refused.indices = &marker;
        refused.values = &marker;
        EXPECT_FALSE(AbcInput::load_compound_property(*m_handle, "/o", r.name, r.index_type,
                                                      ResourceProperty::FLOAT_32, 0.0, refused, nullptr))
            << r.name;
        EXPECT_EQ(refused.indices, nullptr) << r.name;
        EXPECT_EQ(refused.values, nullptr) << r.name;
    }
    // A missing object leaves the record as it was.
    AbcInput::CompoundPropertyLoad untouched;
    ResourceProperty marker;
    untouched.values = &marker;
    EXPECT_FALSE(AbcInput::load_compound_property(*m_handle, "/nobody", "Cd", ResourceProperty::UINT_32,
                                                  ResourceProperty::FLOAT_32, 0.0, untouched, nullptr));
    // A false result therefore does not guarantee null pointers: with no such object the record
    // keeps what it held, so a caller should pass in an empty one.
    EXPECT_EQ(untouched.values, &marker);
    // load_property does not match the compound's name.
    EXPECT_FALSE(load("Cd", ResourceProperty::FLOAT_32, 0.0));
}

TEST_F(PropertyValuesTest, RefusalsGiveNull)
{
    open([](Abc::OObject& top, Abc::OCompoundProperty o) {
        const uint32_t ts = add_sampling(top, 1.0, 0.0);
        write_array(o, "f", Util::kFloat32POD, 3, ts, {{1, 2, 3}});
        write_scalar(o, "d", Util::kFloat64POD, 1, ts, {{1}});
        write_strings(o, "names", ts, {{"a"}});
        write_text(o, "text", ts, {"a"});
        write_array(o, "unsampled", Util::kFloat32POD, 1, ts, {});
    });
    struct Case {
        const char* object;
        const char* name;
        ResourceProperty::Type type;
        bool warns;  // a value type of another size than the stored one
    };
    // The warning is expected only where the property is found with data and the requested type
    // disagrees with it. An absent object, an absent name or a property without samples is refused
    // without that message.
    const std::vector<Case> cases = {
        {"/o", "f", ResourceProperty::FLOAT_64, true},
        {"/o", "f", ResourceProperty::INT_8, true},
        {"/o", "f", ResourceProperty::CHAR, true},
        {"/o", "d", ResourceProperty::FLOAT_32, true},
        {"/o", "names", ResourceProperty::INT_8, true},
        {"/o", "text", ResourceProperty::WCHAR, true},
        {"/o", "f", ResourceProperty::Type(13), false},
        {"/o", "unsampled", ResourceProperty::FLOAT_32, false},
        {"/o", "nothing", ResourceProperty::FLOAT_32, false},
        {"/nobody", "f", ResourceProperty::FLOAT_32, false},
    };
    for (const Case& c : cases) {
        CoreLogCapture log(2);
        EXPECT_FALSE(load(c.name, c.type, 0.0, c.object)) << c.name << " as " << c.type;
        // Checked in both directions: the message must appear for a mismatch and be absent for the
        // other refusals.
        EXPECT_EQ(log.contains("does not match the stored type", 2), c.warns) << c.name << " as " << c.type;
    }
    // The same size is taken as stored.
    const Owned same = load("f", ResourceProperty::INT_32, 0.0);
    ASSERT_TRUE(same);
    // This counts single values, not items: one point of extent 3 gives 3.
    EXPECT_EQ(same->get_value_count(), 3u);
}

}  // namespace
