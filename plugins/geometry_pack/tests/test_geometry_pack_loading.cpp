// Fix-ups of geometry packs read from a project: a local displacement
// tessellation mode of 3 (no longer offered) switches displacement off, an
// inherited one is left; shading-group variables are sized to the groups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geometry_pack_test_support.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_serial_options.h"
#include "qd_text_parser/parser_file.h"
#include "qd_text_parser/parser_group.h"

namespace {

// Loads packs from project text and checks what their attributes hold afterwards. Each case goes
// through load(), which parses the text, runs the factory's project loading, where the fix-ups
// take effect, and finds the object by name under the root. The cases of one test load into the
// same app, so each uses a name of its own.
class GeometryPackLoadingTest : public GeometryPackAppTest {
protected:
    OfObject& load(const std::string& text, const char* name)
    {
        ParserFile file;
        EXPECT_TRUE(file.get_root().set_text(CoreString(text.c_str()), default_parser_serial_version, nullptr));
        OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
        unsigned int objects = 0, contexts = 0;
        EXPECT_TRUE(app.get_factory().load_project(file, options, objects, contexts, nullptr));
        OfObject* object = app.get_factory().get_root().get_object(name);
        EXPECT_NE(object, nullptr) << text;
        return *object;
    }
};

TEST_F(GeometryPackLoadingTest, ALocalTessellationModeThreeSwitchesDisplacementOff)
{
    // Mode 3 resets both attributes to 0, not just displacement_mode. The other two cases guard
    // against doing too much: mode 2 is kept, and an unset mode reads 0 while displacement stays
    // at 2.
    const struct {
        const char* text;
        const char* name;
        int mode, tessellation;
    } cases[] = {
        {"GeometryPack { name \"a\" displacement_mode 2 displacement_tessellation_mode 3 }", "a", 0, 0},
        {"GeometryPack { name \"b\" displacement_mode 2 displacement_tessellation_mode 2 }", "b", 2, 2},
        {"GeometryPack { name \"c\" displacement_mode 2 }", "c", 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        OfObject& object = load(c.text, c.name);
        EXPECT_EQ(attr(object, "displacement_mode").get_long(), c.mode);
        EXPECT_EQ(attr(object, "displacement_tessellation_mode").get_long(), c.tessellation);
    }
}

TEST_F(GeometryPackLoadingTest, AnInheritedTessellationModeThreeIsLeftAlone)
{
    // Set on the class prototype before loading, so the object reads 3 without a value of its own.
    // The fix-up must neither write a local value nor touch displacement_mode.
    cls->get_proto().get_attribute("displacement_tessellation_mode")->set_long(3);
    OfObject& object = load("GeometryPack { name \"inherits\" displacement_mode 2 }", "inherits");
    EXPECT_FALSE(attr(object, "displacement_tessellation_mode").is_local());
    EXPECT_EQ(attr(object, "displacement_tessellation_mode").get_long(), 3);
    EXPECT_EQ(attr(object, "displacement_mode").get_long(), 2);
}

TEST_F(GeometryPackLoadingTest, ShadingGroupVariablesAreSizedToTheGroups)
{
    // A count that differs from the groups discards the old values: one variable for three groups
    // becomes three empty strings, and "kept?" is lost. Equal counts keep their values, and no
    // groups leave no variables.
    const struct {
        const char* text;
        const char* name;
        std::vector<std::string> variables;
    } cases[] = {
        {"GeometryPack { name \"three\" shading_groups \"a\" \"b\" \"c\" sg_shading_variables \"kept?\" }", "three",
         {"", "", ""}},
        {"GeometryPack { name \"equal\" shading_groups \"a\" \"b\" sg_shading_variables \"x\" \"y\" }", "equal",
         {"x", "y"}},
        {"GeometryPack { name \"none\" sg_shading_variables \"x\" }", "none", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        OfObject& object = load(c.text, c.name);
        const OfAttr& variables = attr(object, "sg_shading_variables");
        // Stops the test on a wrong count, because the loop below indexes both lists up to it.
        ASSERT_EQ(variables.get_value_count(true), c.variables.size());
        for (unsigned int i = 0; i < c.variables.size(); ++i)
            EXPECT_EQ(std::string(variables.get_string(i).get_data()), c.variables[i]);
    }
}

} // namespace
