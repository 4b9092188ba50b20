// Property data keys: the digest of the sample nearest to the time for an
// array (the indices' then the values' for an indexed parameter), the
// components' texts joined by "," for a scalar, the text of a string.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "abc_props_test_support.h"

namespace {

using namespace abc_props_test;

// The digest the archive stores with such a sample.
std::string digest_of(Util::PlainOldDataType pod, uint8_t extent, const std::vector<double>& values)
{
    const std::vector<unsigned char> bytes = encode(pod, values);
    return Abc::ArraySample(bytes.data(), Abc::DataType(pod, extent), Abc::Dimensions(values.size() / extent))
        .getKey()
        .digest.str();
}

class PropertyKeysTest : public AbcPropsTest {
protected:
    std::string key(const char* name, double time, const char* object = "/o")
    {
        CoreString text("stale");
        EXPECT_TRUE(AbcInput::get_property_hash_key(*m_handle, object, name, time, text));
        return std::string(text.get_data(), text.get_length());
    }
};

TEST_F(PropertyKeysTest, KeysFollowTheData)
{
    open([](Abc::OObject& top, Abc::OCompoundProperty o) {
        const uint32_t ts = add_sampling(top, 1.0, 1.0);
        write_array(o, "P", Util::kFloat32POD, 3, ts, {{1, 2, 3}, {4, 5, 6}, {4, 5, 6}});
        {
            Abc::OCompoundProperty cd(o, "Cd");
            write_array(cd, ".vals", Util::kFloat32POD, 3, ts, {{1, 0, 0}});
            write_array(cd, ".indices", Util::kUint32POD, 1, ts, {{0, 0}});
        }
        Abc::OCompoundProperty user(o, "user");
        write_scalar(user, "f", Util::kFloat32POD, 1, ts, {{1}, {2}});
        write_scalar(o, "v", Util::kFloat32POD, 3, ts, {{1, 2, 3}});
        write_scalar(o, "a", Util::kInt32POD, 2, ts, {{1, 23}});
        write_scalar(o, "b", Util::kInt32POD, 2, ts, {{12, 3}});
        write_scalar(o, "big", Util::kUint64POD, 1, ts, {{1e19}});
        write_text(o, "s", ts, {"left", "right"});
        write_wide_text(o, "w", ts, {L"\u00e9"});
        write_array(o, "unsampled", Util::kFloat32POD, 1, ts, {});
    });
    const std::string p1 = digest_of(Util::kFloat32POD, 3, {1, 2, 3});
    const std::string p2 = digest_of(Util::kFloat32POD, 3, {4, 5, 6});
    ASSERT_NE(p1, p2);
    struct Case {
        const char* name;
        double time;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // The nearest sample, never a blend.
        {"P", 1.4, p1},
        {"P", 1.6, p2},
        {"P", 3.0, p2},
        {"Cd", 0.0, digest_of(Util::kUint32POD, 1, {0, 0}) + digest_of(Util::kFloat32POD, 3, {1, 0, 0})},
        {".vals", 0.0, digest_of(Util::kFloat32POD, 3, {1, 0, 0})},
        {"f", 1.5, "1.5"},
        {"f", 1.0, "1"},
        {"f", 2.0, "2"},
        {"v", 1.0, "1,2,3"},
        // Separated components: (1, 23) and (12, 3) differ.
        {"a", 1.0, "1,23"},
        {"b", 1.0, "12,3"},
        {"big", 1.0, "10000000000000000000"},
        // Strings contribute their text (the floor sample).
        {"s", 1.0, "left"},
        {"s", 1.6, "left"},
        {"s", 2.0, "right"},
        {"w", 1.0, "\xc3\xa9"},
        {"unsampled", 1.0, std::string(32, '0')},
        {"user", 1.0, ""},
        {"nothing", 1.0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(key(c.name, c.time), c.expected) << c.name << " at " << c.time;
    EXPECT_EQ(key("Cd", 0.0).size(), 64u);
    EXPECT_EQ(key("P", 1.0, "/nobody"), "");
}

}  // namespace
