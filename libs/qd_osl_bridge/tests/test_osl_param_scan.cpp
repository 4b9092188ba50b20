// The parameter scan over hand-written compiled shaders (tests/data, in
// the format of docs/osl-oso-format.md): types, defaults, presentation and
// metadata of each edge case, and the messages of each.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_of/of_attr.h"
#include "qd_osl_bridge/osl_param_scan.h"

namespace {

// Runs osl_scan_params on small compiled shaders and compares the descriptions, metadata and log
// messages it produces. The Scan helper does the run in its constructor and keeps the tables and
// the captured log together, so a test only has to name a fixture and look at the results. A table
// covers fixtures with one parameter each; separate tests cover range values, repeated metadata, a
// fuller shader and a file that does not exist.
typedef CoreHashTable<CoreString, OSLShaderParamDesc> Params;
typedef CoreHashTable<CoreString, OSLShaderMetadata> Metadata;

// QD_OSL_FIXTURES is a string literal given by the build, and the file name is appended to it.
std::string fixture(const char* name) { return std::string(QD_OSL_FIXTURES) + "/" + name; }

// The capture is built before the constructor's body runs the scan, so it holds the messages of
// that scan. It lives as long as the object, so keep two of these in one test only if nothing else
// reads the log in between.
struct Scan {
    explicit Scan(const char* name) : path(fixture(name)), capture(4)
    {
        ok = osl_scan_params(CoreString(path.c_str()), params, metadata);
    }
    // A name that was not found is recorded as a failure, but an empty description is returned in
    // its place. The test can then go on without following a null pointer.
    const OSLShaderParamDesc& param(const char* name) const
    {
        const OSLShaderParamDesc* desc = params.find(CoreString(name));
        static const OSLShaderParamDesc s_none;
        EXPECT_NE(desc, nullptr) << name;
        return desc ? *desc : s_none;
    }
    std::vector<CoreString> texts() const { return capture.get_texts(); }

    std::string path;
    CoreLogCapture capture;
    Params params;
    Metadata metadata;
    bool ok = false;
};

std::vector<double> doubles_of(const CoreVector<CoreVariant>& values)
{
    std::vector<double> out;
    for (const CoreVariant& v : values) out.push_back(v.to_double());
    return out;
}

// One fixture with a single parameter and the description expected for it. Flags and range mask
// are compared whole, so an extra bit fails as much as a lacking one.
struct Expected {
    const char* file;
    const char* param;
    int32_t type;
    uint32_t value_count;
    int32_t container;
    int32_t semantic;
    int32_t visual_hint;
    uint32_t flags;
    // Says which limits were read: 1 for min, 2 for max, and 12 for ui_min and ui_max together. A
    // limit outside the mask has no value to rely on.
    uint32_t range_mask;
    // Left empty and not compared for the string parameter, whose default is checked as text in
    // the loop.
    std::vector<double> values;
    // Messages beside none.
    std::vector<std::string> messages;
};

TEST(OslParamScan, EachEdgeCaseIsDescribedAsItsFixtureSays)
{
    const int32_t L = OfAttr::TYPE_LONG, D = OfAttr::TYPE_DOUBLE, S = OfAttr::TYPE_STRING;
    const int32_t single = OfAttr::CONTAINER_SINGLE, array = OfAttr::CONTAINER_ARRAY;
    const int32_t hint = 35, rgb = 25, open = 3;
    // A message does not cost the parameter its description. In int_min.oso the min has the wrong
    // type, so bit 1 is absent, yet max is kept and the mask is 2. Flags written as 4380 with
    // another bit show what a widget adds: 32 for the slider, 2 for the null widget.
    const Expected cases[] = {
        {"colour.oso", "tint", D, 3, array, 4, rgb, 4380, 0, {0.5, 0.25, 1.0}, {}},
        {"matrix.oso", "xform", D, 16, array, 0, hint, 260, 0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 3, 4, 1}, {}},
        {"filename.oso", "map", S, 1, single, 0, open, 260, 0, {}, {}},
        {"checkbox.oso",
         "enabled",
         L,
         1,
         single,
         0,
         hint,
         4380,
         0,
         {1},
         {"Unsupported OSL widget : use default one\n"}},
        {"slider.oso", "gain", D, 1, single, 0, hint, 4380 | 32, 12, {2.5}, {}},
        {"int_min.oso",
         "gain",
         D,
         1,
         single,
         0,
         hint,
         4380,
         2,
         {1},
         {"Unable to read the min value for the attribute gain: type mismatch\n"}},
        {"slidermin.oso", "gain", D, 1, single, 0, hint, 4380, 1, {1}, {}},
        {"null_widget.oso", "secret", D, 1, single, 0, hint, 4380 | 2, 0, {1}, {}},
        {"slider_widget.oso",
         "gain",
         D,
         1,
         single,
         0,
         hint,
         4380,
         1,
         {1},
         {"Unknown widget type for the attribute gain: using default\n"}},
        {"int_array.oso", "steps", L, 1, single, 0, hint, 4380, 0, {3}, {}},
        {"output.oso", "Cout", D, 3, array, 4, rgb, 4380, 0, {0, 0, 0}, {}},
    };
    for (const Expected& e : cases) {
        SCOPED_TRACE(e.file);
        const Scan scan(e.file);
        // Stops here on failure, since the checks that follow would only repeat it for an empty
        // table.
        ASSERT_TRUE(scan.ok);
        ASSERT_EQ(scan.params.get_count(), 1u);
        const OSLShaderParamDesc& d = scan.param(e.param);
        EXPECT_STREQ(d.name.get_data(), e.param);
        EXPECT_EQ(d.type, e.type);
        EXPECT_EQ(d.value_count, e.value_count);
        EXPECT_EQ(d.container, e.container);
        EXPECT_EQ(d.semantic, e.semantic);
        EXPECT_EQ(d.visual_hint, e.visual_hint);
        EXPECT_EQ(d.flags, e.flags);
        EXPECT_EQ(d.range_mask, e.range_mask);
        EXPECT_FALSE(d.dynamic);
        EXPECT_EQ(d.is_output, std::string(e.file) == "output.oso");
        if (e.type == S) {
            ASSERT_EQ(d.values.get_count(), 1u);
            EXPECT_STREQ(d.values[0].to_string().get_data(), "textures/wood.tx");
        } else {
            // Integer defaults are compared as doubles too, so one list serves both number types.
            EXPECT_EQ(doubles_of(d.values), e.values);
        }
        std::vector<CoreString> expected;
        for (const std::string& m : e.messages) expected.push_back(CoreString(m.c_str()));
        EXPECT_EQ(scan.texts(), expected);
        // These are remarks at the informational level; the scan itself succeeded in each row.
        for (const auto& entry : scan.capture.get_entries()) EXPECT_EQ(entry.level, 3);
    }
}

TEST(OslParamScan, RangesCarryTheirValues)
{
    const Scan slider("slider.oso");
    const OSLShaderParamDesc& s = slider.param("gain");
    EXPECT_EQ(s.ui_min, 0.0);
    EXPECT_EQ(s.ui_max, 10.0);
    const Scan int_min("int_min.oso");
    // Still read although the min of the same parameter was rejected: each limit is judged
    // separately.
    EXPECT_EQ(int_min.param("gain").max, 4.0);
    const Scan slidermin("slidermin.oso");
    EXPECT_EQ(slidermin.param("gain").min, -1.0);
    const Scan widget("slider_widget.oso");
    // The widget name was not recognised, but the limit given beside it still applies.
    EXPECT_EQ(widget.param("gain").min, 0.25);
    // The metadata stay readable by name.
    const OSLShaderMetadata* slider_entry = s.metadata.find(CoreString("slider"));
    // Using an entry for the parameter's presentation does not remove it from the metadata.
    ASSERT_NE(slider_entry, nullptr);
    EXPECT_EQ(slider_entry->type, OfAttr::TYPE_LONG);
    EXPECT_EQ(slider_entry->value_count, 1u);
    EXPECT_EQ(slider_entry->values[0].to_long_long(), 1);
}

TEST(OslParamScan, OfTwoEntriesOfOneNameTheFirstStays)
{
    const Scan scan("duplicate_meta.oso");
    const OSLShaderMetadata* help = scan.param("gain").metadata.find(CoreString("help"));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->type, OfAttr::TYPE_STRING);
    EXPECT_STREQ(help->values[0].to_string().get_data(), "first");
    // The second entry is dropped, not stored beside the first.
    EXPECT_EQ(scan.param("gain").metadata.get_count(), 1u);
}

TEST(OslParamScan, AShaderWithItsMetadataAndIgnoredParts)
{
    const Scan scan("texture.oso");
    ASSERT_TRUE(scan.ok);
    // Counts a, b, Cout and label. The parameter bsdf is left out of the table and only named in a
    // message.
    EXPECT_EQ(scan.params.get_count(), 4u);
    EXPECT_EQ(scan.params.find(CoreString("bsdf")), nullptr);
    const OSLShaderParamDesc& a = scan.param("a");
    EXPECT_EQ(a.range_mask, 3u);
    EXPECT_EQ(a.min, 0.0);
    EXPECT_EQ(a.max, 1.0);
    EXPECT_STREQ(a.metadata.find(CoreString("help"))->values[0].to_string().get_data(), "The a input");
    EXPECT_EQ(doubles_of(scan.param("b").values), (std::vector<double>{double(0.1f), double(0.2f), double(0.3f)}));
    EXPECT_TRUE(scan.param("Cout").is_output);
    const OSLShaderParamDesc& label = scan.param("label");
    EXPECT_TRUE(label.is_output);
    EXPECT_EQ(label.type, OfAttr::TYPE_STRING);
    EXPECT_EQ(label.flags, 260u);

    // These are shader_type, shader_name and help. The first two names are also filled in by the
    // scan itself, and for shader_name the shader's own entry wins, unlike repeated entries of a
    // parameter, where the first stays.
    ASSERT_EQ(scan.metadata.get_count(), 3u);
    const OSLShaderMetadata* type = scan.metadata.find(CoreString("shader_type"));
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->name.get_data(), "shader_type");
    EXPECT_EQ(type->type, OfAttr::TYPE_STRING);
    EXPECT_EQ(type->value_count, 1u);
    EXPECT_STREQ(type->values[0].to_string().get_data(), "shader");
    // The shader's own entry of that name replaces the name read.
    EXPECT_STREQ(scan.metadata.find(CoreString("shader_name"))->values[0].to_string().get_data(), "renamed");
    EXPECT_STREQ(scan.metadata.find(CoreString("help"))->values[0].to_string().get_data(), "A test texture");

    // Both messages carry the full path as it was passed in, and the one on metadata comes before
    // the one on the parameter.
    EXPECT_EQ(scan.texts(), (std::vector<CoreString>{
                                CoreString(("Ignored OSL metadata: skipped in file: " + scan.path + "\n").c_str()),
                                CoreString(("Ignored OSL param: bsdf in file: " + scan.path + "\n").c_str())}));
}

TEST(OslParamScan, AMissingFileFailsWithEmptyTables)
{
    Params params;
    Metadata metadata;
    // Fills both tables first, so that finding them empty later proves that the failing scan
    // cleared them.
    ASSERT_TRUE(osl_scan_params(CoreString(fixture("texture.oso").c_str()), params, metadata));
    const std::string path = fixture("absent.oso");
    // Started only after the successful scan, whose own messages would otherwise spoil the count
    // of one.
    CoreLogCapture capture(4);
    EXPECT_FALSE(osl_scan_params(CoreString(path.c_str()), params, metadata));
    EXPECT_EQ(params.get_count(), 0u);
    EXPECT_EQ(metadata.get_count(), 0u);
    ASSERT_EQ(capture.get_count(), 1u);
    // A file that cannot be scanned is logged at 3, not as an error; the caller learns of it from
    // the false result.
    EXPECT_EQ(capture.get_entries()[0].level, 3);
    EXPECT_EQ(str(capture.get_entries()[0].text),
              "OSL shader parameters scan failed for :" + path + " :\n\tno compiled shader file \"" + path + "\"");
}

}  // namespace
