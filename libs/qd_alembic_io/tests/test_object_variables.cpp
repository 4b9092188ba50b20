// Object variables: the search (geometry before its transform, scalars
// before arrays, anywhere in the tree), typed components with 64-bit and
// unsigned values kept, blends, resolution, the archive-wide reads, and
// wide text as UTF-8.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "abc_props_test_support.h"
#include "qd_alembic_io/abc_internal.h"

namespace {

using namespace abc_props_test;
using Variable = AbcInput::AbcVariable;

// Each test writes a small archive through open(), names the variables it wants with
// variables_of(), and passes them to read(), which seats one object in the shared m_handle and
// runs AbcInput::load_scalar_properties on it. Results stay in the caller's array, so a second
// read on another object fills what the first left unresolved. A variable whose is_resolved is set
// is skipped by later reads, so a test that reads the same names at another time must clear the
// flag first. The last test goes round read() and calls the archive-wide functions, which find the
// object by themselves.
class ObjectVariablesTest : public AbcPropsTest {
protected:
    // Reads the variables on the object of that full name (as a plain object).
    void read(CoreArray<Variable>& variables, const char* object, double time)
    {
        // A failing ASSERT_ returns from this helper and not from the test, so the test goes on
        // with its variables unfilled and fails at its own checks.
        const Abc::IArchive* archive = archive_of(*m_handle);
        ASSERT_TRUE(archive);
        Abc::IObject found;
        ASSERT_TRUE(AbcInternal::get_object_by_full_name(archive->getTop(), object, found)) << object;
        m_handle->delete_object();
        // release() gives the raw pointer away, so the handle owns the object from here on and the
        // unique_ptr must not delete it.
        m_handle->set_object(std::make_unique<Abc::IObject>(found).release(), AbcInputArchiveHandle::OBJECT_TYPE_NONE);
        AbcInput::load_scalar_properties(*m_handle, variables, time);
    }
    // The array keeps the order of names, so variables[i] in a test answers names[i]. Just the
    // name is assigned here; the flags and values come from the read.
    static CoreArray<Variable> variables_of(const std::vector<const char*>& names)
    {
        CoreArray<Variable> variables(static_cast<unsigned int>(names.size()));
        for (unsigned int i = 0; i < variables.get_count(); ++i) variables[i].name = names[i];
        return variables;
    }
};

// One array is read first on the shape and then on its parent, the way a search climbs from
// geometry to its transform; the flags carry the state between the two reads.
TEST_F(ObjectVariablesTest, GeometryBeforeItsTransformAndScalarsBeforeArrays)
{
    open([](Abc::OObject& top, Abc::OCompoundProperty o) {
        const uint32_t ts = add_sampling(top, 1.0, 0.0);
        G::OXform xform(top, "xform");
        // The transform stores 2 and the shape below stores 1 under the same name, so the value
        // read tells which object answered.
        write_scalar(xform.getProperties(), "density", Util::kFloat32POD, 1, ts, {{2}});
        write_scalar(xform.getProperties(), "only_xform", Util::kFloat32POD, 1, ts, {{5}});
        Abc::OObject shape(xform, "shape");
        write_scalar(shape.getProperties(), "density", Util::kFloat32POD, 1, ts, {{1}});
        // x: an array first, a scalar deep in a compound later.
        write_array(o, "x", Util::kFloat32POD, 1, ts, {{7}});
        Abc::OCompoundProperty user(o, "user");
        Abc::OCompoundProperty deep(user, "deep");
        write_scalar(deep, "x", Util::kFloat32POD, 1, ts, {{8}});
        // y: only a one-element array; z: three elements, never a variable.
        write_array(o, "y", Util::kInt32POD, 2, ts, {{3, 4}});
        write_array(o, "z", Util::kFloat32POD, 1, ts, {{1, 2, 3}});
    });
    CoreArray<Variable> variables = variables_of({"density", "only_xform"});
    read(variables, "/xform/shape", 0.0);
    EXPECT_TRUE(variables[0].is_found && variables[0].is_resolved);
    EXPECT_FALSE(variables[1].is_found || variables[1].is_resolved);
    read(variables, "/xform", 0.0);
    // Resolved on the shape: the transform's value is not read.
    ASSERT_EQ(variables[0].values.get_count(), 1u);
    EXPECT_EQ(variables[0].values[0].to_double(), 1.0);
    EXPECT_TRUE(variables[1].is_found);
    EXPECT_EQ(variables[1].values[0].to_double(), 5.0);

    CoreArray<Variable> o_variables = variables_of({"x", "y", "z", "user"});
    read(o_variables, "/o", 0.0);
    ASSERT_TRUE(o_variables[0].is_found);
    // 8 and not 7: the scalar x wins although it lies two compounds down and the array x sits
    // directly on the object and was written earlier.
    EXPECT_EQ(o_variables[0].values[0].to_double(), 8.0);
    ASSERT_TRUE(o_variables[1].is_found);
    // y has one element of extent 2, so its two components become two values. The limit counts
    // elements, not components, which is why z with three elements of extent 1 is refused.
    ASSERT_EQ(o_variables[1].values.get_count(), 2u);
    EXPECT_EQ(o_variables[1].values[0], CoreVariant(3));
    EXPECT_EQ(o_variables[1].values[1], CoreVariant(4));
    EXPECT_FALSE(o_variables[2].is_found);
    // "user" is the name of a compound, which holds no value of its own, so the search does not
    // report it.
    EXPECT_FALSE(o_variables[3].is_found);

    // is_resolved keeps a variable from later reads until the caller clears it.
    o_variables[0].values.clear();
    read(o_variables, "/o", 0.0);
    EXPECT_TRUE(o_variables[0].values.is_empty());
    o_variables[0].is_resolved = false;
    read(o_variables, "/o", 0.0);
    // Clearing the flag is enough: the same name is searched again and its one value is put back
    // into the emptied array.
    EXPECT_EQ(o_variables[0].values.get_count(), 1u);
}

TEST_F(ObjectVariablesTest, EveryStoredTypeKeepsItsValue)
{
    // The value is kept as stored bytes, so one buffer can feed both the scalar and the array
    // writer without a conversion between them.
    struct Case {
        const char* name;
        Util::PlainOldDataType pod;
        std::vector<unsigned char> bytes;
        CoreVariant expected;
    };
    // Expected values follow the stored precision. 0.333251953125 is 1365/4096, exact in a half;
    // 0.1 stored as a float comes back as that float widened, which is not the double 0.1. The two
    // 64-bit extremes are spelled as bytes, lowest first; the largest uint64 has no exact double
    // to encode from.
    const std::vector<Case> cases = {
        {"bool", Util::kBooleanPOD, encode(Util::kBooleanPOD, {1}), CoreVariant(1)},
        {"int8", Util::kInt8POD, encode(Util::kInt8POD, {-5}), CoreVariant(-5)},
        {"uint8", Util::kUint8POD, encode(Util::kUint8POD, {200}), CoreVariant(200)},
        {"int16", Util::kInt16POD, encode(Util::kInt16POD, {-30000}), CoreVariant(-30000)},
        {"uint16", Util::kUint16POD, encode(Util::kUint16POD, {60000}), CoreVariant(60000)},
        {"int32", Util::kInt32POD, encode(Util::kInt32POD, {-2000000000}), CoreVariant(-2000000000)},
        // Unsigned and 64-bit values keep their kinds and every bit.
        {"uint32", Util::kUint32POD, encode(Util::kUint32POD, {4294967295.0}), CoreVariant(4294967295u)},
        {"int64", Util::kInt64POD, encode(Util::kInt64POD, {4294967301.0}), CoreVariant(4294967301ll)},
        {"int64_min", Util::kInt64POD, {0, 0, 0, 0, 0, 0, 0, 0x80},
         CoreVariant(std::numeric_limits<long long>::min())},
        {"uint64", Util::kUint64POD, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
         CoreVariant(std::numeric_limits<unsigned long long>::max())},
        {"half", Util::kFloat16POD, encode(Util::kFloat16POD, {0.333251953125}), CoreVariant(0.333251953125)},
        {"float", Util::kFloat32POD, encode(Util::kFloat32POD, {0.1}), CoreVariant(double(0.1f))},
        {"double", Util::kFloat64POD, encode(Util::kFloat64POD, {0.1}), CoreVariant(0.1)},
    };
    open([&](Abc::OObject& top, Abc::OCompoundProperty o) {
        const uint32_t ts = add_sampling(top, 1.0, 0.0);
        // Every case is written twice from the same bytes, as a scalar and as an array of one
        // element, so both ways of reading must give the same variant.
        for (const Case& c : cases) {
            Abc::OScalarProperty(o, c.name, Abc::DataType(c.pod), ts).set(c.bytes.data());
            Abc::OArrayProperty(o, std::string(c.name) + "_element", Abc::DataType(c.pod), ts)
                .set(Abc::ArraySample(c.bytes.data(), Abc::DataType(c.pod), Abc::Dimensions(1)));
        }
        write_text(o, "text", ts, {"abc"});
        write_wide_text(o, "wide", ts, {L"\u00e9\u20ac\U0001F600"});
        write_strings(o, "text_element", ts, {{"one"}});
    });
    for (const Case& c : cases)
        for (const std::string& name : {std::string(c.name), std::string(c.name) + "_element"}) {
            // A new array for each name starts with fresh flags, so no result can be left over
            // from the previous case.
            CoreArray<Variable> variables = variables_of({name.c_str()});
            read(variables, "/o", 0.0);
            ASSERT_TRUE(variables[0].is_found) << name;
            ASSERT_EQ(variables[0].values.get_count(), 1u) << name;
            EXPECT_EQ(variables[0].values[0], c.expected)
                << name << ": " << variables[0].values[0].to_string().get_data() << " of kind "
                << CoreVariant::get_type_name(variables[0].values[0].get_type());
        }
    CoreArray<Variable> texts = variables_of({"text", "wide", "text_element"});
    read(texts, "/o", 0.0);
    EXPECT_EQ(texts[0].values[0], CoreVariant("abc"));
    // The three characters cover the longer UTF-8 forms: c3 a9 is U+00E9, e2 82 ac is U+20AC and
    // f0 9f 98 80 is U+1F600.
    EXPECT_EQ(texts[1].values[0], CoreVariant("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"));
    EXPECT_EQ(texts[2].values[0], CoreVariant("one"));
}

TEST_F(ObjectVariablesTest, NumbersBlendAndTextTakesTheFloorSample)
{
    open([](Abc::OObject& top, Abc::OCompoundProperty o) {
        // The two samples of each property lie at times 1 and 2, so a read at 1.5 weighs them
        // equally.
        const uint32_t ts = add_sampling(top, 1.0, 1.0);
        write_scalar(o, "v", Util::kFloat32POD, 3, ts, {{0, 2, 4}, {1, 4, 5}});
        write_scalar(o, "i", Util::kInt32POD, 1, ts, {{3}, {4}});
        write_scalar(o, "n", Util::kInt32POD, 1, ts, {{-3}, {-4}});
        write_scalar(o, "big", Util::kInt64POD, 1, ts, {{4294967300.0}, {4294967302.0}});
        write_scalar(o, "h", Util::kFloat16POD, 1, ts, {{1}, {2}});
        write_text(o, "s", ts, {"a", "b"});
    });
    CoreArray<Variable> variables = variables_of({"v", "i", "n", "big", "h", "s"});
    read(variables, "/o", 1.5);
    for (const Variable& v : variables) EXPECT_TRUE(v.is_found) << v.name.get_data();
    ASSERT_EQ(variables[0].values.get_count(), 3u);
    EXPECT_EQ(variables[0].values[0], CoreVariant(0.5));
    EXPECT_EQ(variables[0].values[1], CoreVariant(3.0));
    EXPECT_EQ(variables[0].values[2], CoreVariant(4.5));
    // Integers are blended and then lose their fraction towards zero: 3.5 gives 3 here, and -3.5
    // gives -3 below, where rounding down would give -4.
    EXPECT_EQ(variables[1].values[0], CoreVariant(3));
    EXPECT_EQ(variables[2].values[0], CoreVariant(-3));
    // Halfway between 4294967300 and 4294967302. The result is above 32 bits and needs more digits
    // than a float has, so a detour through either would show.
    EXPECT_EQ(variables[3].values[0], CoreVariant(4294967301ll));
    EXPECT_EQ(variables[4].values[0], CoreVariant(1.5));
    // Without this the reads at the new time would skip all six variables and the old values would
    // be compared.
    for (Variable& v : variables) v.is_resolved = false;
    read(variables, "/o", 1.6);
    // 2 is more than 0.001 away: the floor sample.
    EXPECT_EQ(variables[5].values[0], CoreVariant("a"));
    for (Variable& v : variables) v.is_resolved = false;
    read(variables, "/o", 2.0004);
    // 2.0004 lies past the last sample, with nothing after it to blend towards, so the integer is
    // that sample's 4 and the text its "b".
    EXPECT_EQ(variables[1].values[0], CoreVariant(4));
    EXPECT_EQ(variables[5].values[0], CoreVariant("b"));
}

TEST_F(ObjectVariablesTest, ArchiveWideReads)
{
    open([](Abc::OObject& top, Abc::OCompoundProperty) {
        const uint32_t ts = add_sampling(top, 1.0, 0.0);
        // Both children hold a "c", here with three components and in "third" with one. A count of
        // 3 and a first value of 1.5 show that the object met first answers.
        Abc::OObject second(top, "second");
        write_scalar(second.getProperties(), "c", Util::kFloat64POD, 3, ts, {{1.5, 2.5, 3.5}});
        write_scalar(second.getProperties(), "big", Util::kInt64POD, 1, ts, {{4294967301.0}});
        write_scalar(second.getProperties(), "u", Util::kUint32POD, 1, ts, {{4294967295.0}});
        Abc::OObject third(top, "third");
        write_scalar(third.getProperties(), "c", Util::kFloat64POD, 1, ts, {{9}});
    });
    // The third element lies beyond the capacity of 2 passed below; its -1 must survive.
    double doubles[3] = {0, 0, -1};
    // The return value is the full component count, 3, even when just two fit, so a caller can see
    // that its buffer was too small.
    EXPECT_EQ(AbcInput::get_object_variable_double(*m_handle, "c", doubles, 2), 3u);
    EXPECT_EQ(doubles[0], 1.5);
    EXPECT_EQ(doubles[1], 2.5);
    EXPECT_EQ(doubles[2], -1.0);
    // The search needs an object in the handle while it runs, but leaves none behind, whether it
    // finds the name or not.
    EXPECT_FALSE(m_handle->is_object_valid());
    long long longs[2] = {0, 0};
    EXPECT_EQ(AbcInput::get_object_variable_long(*m_handle, "big", longs, 2), 1u);
    EXPECT_EQ(longs[0], 4294967301ll);
    // The unsigned value is widened as unsigned: 4294967295 and not -1.
    EXPECT_EQ(AbcInput::get_object_variable_long(*m_handle, "u", longs, 2), 1u);
    EXPECT_EQ(longs[0], 4294967295ll);
    // Doubles read as longs lose their fraction, 1.5 becoming 1, and the count is again that of
    // the variable and not the capacity.
    EXPECT_EQ(AbcInput::get_object_variable_long(*m_handle, "c", longs, 1), 3u);
    EXPECT_EQ(longs[0], 1);
    EXPECT_EQ(AbcInput::get_object_variable_double(*m_handle, "none", doubles, 3), 0u);
    // A capacity of 0 gives 0 and not the component count, so this call cannot be used to ask for
    // the size.
    EXPECT_EQ(AbcInput::get_object_variable_double(*m_handle, "c", doubles, 0), 0u);
    EXPECT_FALSE(m_handle->is_object_valid());
    // Many reads replace the handle's object each time (a leak shows under
    // the address sanitizer).
    for (int k = 0; k < 100; ++k) AbcInput::get_object_variable_double(*m_handle, "c", doubles, 3);

    AbcInputArchiveHandle empty;
    EXPECT_EQ(AbcInput::get_object_variable_double(empty, "c", doubles, 3), 0u);
}

}  // namespace
