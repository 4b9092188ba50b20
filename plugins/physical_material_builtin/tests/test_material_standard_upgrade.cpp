// The Standard material's file upgrade: former entry names below 0.92, the
// custom Fresnel presets below 0.91, "automatic_sidedness" below 0.93 and
// the diffuse roughness below 0.94; a group holding a former and a current
// name keeps one entry, the current one.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "material_shading_fixture.h"
#include "physical_material_builtin/material_standard.h"
#include "qd_base/core_version.h"
#include "qd_of/of_serial_options.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_file.h"
#include "qd_text_parser/parser_group.h"

namespace {

// Gives direct access to the upgrade hook, so one test can run it on a bare ParserGroup and count
// the entries left, which a loaded object would no longer show.
typedef _ModulePhysicalMaterialStandardCallbacks_ Callbacks;

// Two routes lead to the upgrade here: load() sends text through the factory and reads attributes
// back, while a direct call to the hook on a group shows which entries it renames, drops or
// leaves.
class StandardUpgradeTest : public ::testing::Test, public MaterialShadingFixture {
protected:
    StandardUpgradeTest() : MaterialShadingFixture("PhysicalStandard") {}
    // Loads one Standard of that body; the object, or null.
    OfObject* load(const std::string& name, const std::string& body)
    {
        // A "#version" at the start of the body lands inside the object's braces, so it applies to
        // this object. The 0.94 given to set_text below goes with text that states none.
        const std::string text = "PhysicalStandard { name \"" + name + "\" " + body + " }\n";
        ParserFile file;
        // EXPECT rather than ASSERT, since gtest's fatal assertions need a function returning
        // void. Callers therefore check the returned pointer with ASSERT_NE before using it.
        EXPECT_TRUE(file.get_root().set_text(CoreString(text.c_str()), CoreVersion(0.94), nullptr));
        OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
        unsigned int objects = 0, contexts = 0;
        EXPECT_TRUE(app.get_factory().load_project(file, options, objects, contexts, nullptr));
        return app.get_factory().get_object(("project://" + name).c_str());
    }
    // Gives an entry's value as text without leading spaces, quotes kept, so a string compares as
    // "\"a\"". A null entry gives "(none)", which tells a missing entry from one with a blank
    // value.
    static std::string value_of(const ParserEntry* entry)
    {
        if (!entry) return "(none)";
        CoreString text;
        entry->get_value_text(text, false, 0);
        std::string value = text.get_data();
        return value.erase(0, value.find_first_not_of(' '));
    }
};

TEST_F(StandardUpgradeTest, EachVersionGetsTheUpgradesBelowIt)
{
    // Each flag says whether that upgrade must act at the given version. The limits are exclusive:
    // 0.91 still gets the renames but keeps its preset of 3, and 0.92 is the first to keep its
    // former names.
    struct Case {
        const char* version;  // empty: no "#version"
        bool renamed, custom_presets, sidedness, roughness;
    } cases[] = {
        {"0.90", true, true, true, true},     {"0.91", true, false, true, true},
        {"0.92", false, false, true, true},   {"0.93", false, false, false, true},
        {"0.94", false, false, false, false}, {"", false, false, false, false},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string version = *c.version ? std::string("#version ") + c.version + " " : std::string();
        // The same body is loaded for each version, under a new name each time because the objects
        // share one app. Without the renames, the former names set nothing and the attributes stay
        // at their defaults, such as 0.3 for the second roughness.
        OfObject* o = load("m" + std::to_string(i++),
                           version + "subsurface_weight_3 0.75 sss_group \"skin\" specular_roughness_2 0.125 "
                                     "subsurface_diffusion 2 specular_1_fresnel_preset 3 automatic_sidedness no "
                                     "diffuse_roughness 0.5");
        ASSERT_NE(o, nullptr) << c.version;
        const std::string what = *c.version ? c.version : "no version";
        EXPECT_EQ(o->get_attribute("diffuse_sss_weight_3")->get_double(0), c.renamed ? 0.75 : 0.0) << what;
        EXPECT_EQ(o->get_attribute("diffuse_sss_group")->get_string(0), CoreString(c.renamed ? "skin" : ""))
            << what;
        EXPECT_EQ(o->get_attribute("specular_2_roughness")->get_double(0), c.renamed ? 0.125 : 0.3) << what;
        // An enumeration keeps its stored value under its new name.
        EXPECT_EQ(o->get_attribute("diffuse_sss_mode")->get_long(0), c.renamed ? 2 : 0) << what;
        EXPECT_EQ(o->get_attribute("specular_1_fresnel_preset")->get_long(0), c.custom_presets ? -1 : 3) << what;
        // The body never sets this preset, so it reads -1 at every version, whether or not the
        // upgrade has run.
        EXPECT_EQ(o->get_attribute("specular_2_fresnel_preset")->get_long(0), -1) << what;
        const OfAttr* sided = o->get_attribute("automatic_sidedness");
        // The body says "no", so a true value can only come from the upgrade below 0.93.
        EXPECT_EQ(sided->get_bool(0), c.sidedness) << what;
        if (c.sidedness) {
            EXPECT_FALSE(sided->is_hidden()) << what;
        }
        EXPECT_NEAR(o->get_attribute("diffuse_roughness")->get_double(0), c.roughness ? 0.15749 : 0.5, 1e-5) << what;
    }
}

TEST_F(StandardUpgradeTest, TheDiffuseRoughnessOfTheNewerModel)
{
    struct Case {
        double stored, loaded;
    } cases[] = {{0.5, 0.15749}, {0.25, 0.12503}, {1.0, 0.17165}, {0.0, 0.0}};
    int i = 0;
    for (const Case& c : cases) {
        // Version 0.93 leaves the roughness conversion as the only upgrade. to_string keeps six
        // decimals, enough to hold these four values exactly, which the 1e-15 check below relies
        // on.
        OfObject* o = load("r" + std::to_string(i++), "#version 0.93 diffuse_roughness " + std::to_string(c.stored));
        ASSERT_NE(o, nullptr);
        const double r = o->get_attribute("diffuse_roughness")->get_double(0);
        EXPECT_NEAR(r, c.loaded, 5e-6) << c.stored;
        // Against the function's own formula: a = 10 r^2.
        const double a = 10.0 * c.stored * c.stored;
        // Two curves of the form k * a / (a + c), each scaled by 0.6. For a stored 0.5, a is 2.5,
        // b about 0.2650 and d about 0.2606.
        const double b = 0.5 * a / (a + 0.33) * 0.6, d = 0.45 * a / (a + 0.09) * 0.6;
        // Each quotient solves its unscaled curve for a. Their mean, divided by 10, is r squared,
        // hence the 0.05. For 0.5 they give about 0.3722 and 0.1239, so r is about 0.15749. The
        // 0.6 keeps b under 0.3 and d under 0.27, so neither divisor reaches zero.
        EXPECT_NEAR(r * r, 0.05 * (0.33 * b / (0.5 - b) + 0.09 * d / (0.45 - d)), 1e-15) << c.stored;
    }
}

TEST_F(StandardUpgradeTest, AFormerAndACurrentNameLeaveOneEntryTheCurrent)
{
    struct Case {
        const char* text;
        double version;
        const char* mix;    // the "diffuse_sss_mix" value text after
        const char* group;  // the "diffuse_sss_group" value text after
        // Entry counts afterwards: "diffuse_sss_mix" alone, then "mix" and "sss_group" together.
        // The 0.92 case expects 2 because one of each stays.
        unsigned int mixes, olds;
    } cases[] = {
        {"mix 0.25 diffuse_sss_mix 0.5 sss_group \"a\"", 0.91, "0.5", "\"a\"", 1, 0},
        {"diffuse_sss_mix 0.5 mix 0.25", 0.90, "0.5", "(none)", 1, 0},
        // Two former entries: the first is renamed, the second dropped.
        {"mix 0.25 mix 0.75", 0.90, "0.25", "(none)", 1, 0},
        // 0.92 files keep what they hold.
        {"mix 0.25 diffuse_sss_mix 0.5 sss_group \"a\"", 0.92, "0.5", "(none)", 1, 2},
    };
    for (const Case& c : cases) {
        ParserGroup group;
        // The extra entry checks that renaming and dropping leave its neighbours alone.
        const std::string text = std::string(c.text) + " unrelated 7";
        ASSERT_TRUE(group.set_text(CoreString(text.c_str()), CoreVersion(0.94), nullptr));
        // The version passed here decides the upgrade, not the 0.94 the group was parsed with.
        Callbacks::on_pre_deserialize_object(CoreVersion(c.version), group);
        EXPECT_EQ(value_of(group.get_entry(CoreString("diffuse_sss_mix"))), c.mix) << c.text;
        EXPECT_EQ(value_of(group.get_entry(CoreString("diffuse_sss_group"))), c.group) << c.text;
        EXPECT_EQ(group.get_entries(CoreString("diffuse_sss_mix")).get_count(), c.mixes) << c.text;
        EXPECT_EQ(group.get_entries(CoreString("mix")).get_count() + group.get_entries(CoreString("sss_group")).get_count(),
                  c.olds)
            << c.text;
        EXPECT_EQ(value_of(group.get_entry(CoreString("unrelated"))), "7") << c.text;
    }
}

TEST_F(StandardUpgradeTest, ALoadedFileWithBothNamesTakesTheCurrentValue)
{
    OfObject* o = load("both", "#version 0.91 mix 0.25 diffuse_sss_mix 0.5");
    ASSERT_NE(o, nullptr);
    // A result of 0.25 would mean that the former entry had won.
    EXPECT_EQ(o->get_attribute("diffuse_sss_mix")->get_double(0), 0.5);
}

TEST_F(StandardUpgradeTest, ASavedStandardLoadsBackUnchanged)
{
    // Written with the class's version, so no upgrade runs again on it (the
    // roughness would otherwise shrink at every load).
    attr("diffuse_roughness").set_double(0.5);
    attr("specular_1_fresnel_preset").set_long(2);
    OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
    const CoreString text = object->get_as_string(options);
    EXPECT_NE(std::string(text.get_data()).find("#version 0.94"), std::string::npos) << text.get_data();
    app.get_factory().remove_all_objects();
    object = nullptr;
    ParserFile file;
    ASSERT_TRUE(file.get_root().set_text(text, CoreVersion(0.94), nullptr));
    unsigned int objects = 0, contexts = 0;
    ASSERT_TRUE(app.get_factory().load_project(file, options, objects, contexts, nullptr));
    OfObject* o = app.get_factory().get_object("project://m");
    ASSERT_NE(o, nullptr);
    // Exact equality is intended: another conversion would turn 0.5 into about 0.15749, and the
    // preset upgrade would turn the 2 into -1.
    EXPECT_EQ(o->get_attribute("diffuse_roughness")->get_double(0), 0.5);
    EXPECT_EQ(o->get_attribute("specular_1_fresnel_preset")->get_long(0), 2);
}

} // namespace
