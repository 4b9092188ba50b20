// The former label attribute "lpe_label" read under its current name, in
// files of every version.
#include <gtest/gtest.h>

#include <string>

#include "physical_material_test_support.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_file.h"
#include "qd_text_parser/parser_group.h"

namespace {

// Writes a group back as text. Both sides of a comparison go through this one writer, so
// differences in spacing or layout between the typed strings cannot matter.
std::string text_of(const ParserGroup& group)
{
    CoreString text;
    group.get_text(text, false, true, 0);
    return text.get_data();
}

// Calls the callback directly on a parsed group, without an object. The renamed entry keeps its
// place among its neighbours, an existing new name wins whatever the order, and of two old entries
// the first is kept.
TEST(PhysicalMaterialLabel, TheOldNameIsRenamedOrDropped)
{
    struct Case {
        const char* what;
        const char* stored;
        const char* read;
    } cases[] = {
        {"present", "a 1\nlpe_label \"skin\"\nb 2\n", "a 1\nlight_path_expression_label \"skin\"\nb 2\n"},
        {"absent", "a 1\nb 2\n", "a 1\nb 2\n"},
        {"both: the new one stands", "light_path_expression_label \"new\"\nlpe_label \"old\"\n",
         "light_path_expression_label \"new\"\n"},
        {"both, the old first", "lpe_label \"old\"\nlight_path_expression_label \"new\"\n",
         "light_path_expression_label \"new\"\n"},
        {"twice: the first one", "lpe_label \"one\"\nlpe_label \"two\"\n", "light_path_expression_label \"one\"\n"},
    };
    for (const Case& c : cases) {
        // The versions lie below, at and above the 0.94 the text is parsed with; the result must
        // be the same for each.
        for (const double version : {0.5, 0.91, 0.94, 3.0}) {
            // Parsed anew for each version because the callback edits the group in place; a reused
            // one would already be renamed.
            ParserGroup group;
            ASSERT_TRUE(group.set_text(CoreString(c.stored), CoreVersion(0.94), nullptr)) << c.what;
            _ModulePhysicalMaterialCallbacks_::on_pre_deserialize_object(CoreVersion(version), group);
            ParserGroup expected;
            ASSERT_TRUE(expected.set_text(CoreString(c.read), CoreVersion(0.94), nullptr)) << c.what;
            EXPECT_EQ(text_of(group), text_of(expected)) << c.what << " at " << version;
        }
    }
}

// Takes the same rename through a whole project load, which shows that the callback runs before
// the attributes are filled from the entries.
TEST(PhysicalMaterialLabel, AProjectLoadsTheOldLabelIntoTheAttribute)
{
    struct Case {
        const char* what;
        const char* entries;
        const char* label;
    } cases[] = {
        {"old name", "lpe_label \"skin\"", "skin"},
        {"old name, old file", "#version 0.8 lpe_label \"skin\"", "skin"},
        {"both", "light_path_expression_label \"new\" lpe_label \"old\"", "new"},
        {"neither", "export_aovs no", ""},
    };
    for (const Case& c : cases) {
        // A fresh application per case, so the object "m" of the previous case cannot collide with
        // this one.
        PhysicalMaterialTest test;
        ASSERT_NE(test.get_base(), nullptr);
        test.add_scripted_class();
        ParserFile file;
        const std::string project = std::string("ScriptedMaterial { name \"m\" ") + c.entries + " }\n";
        ASSERT_TRUE(file.get_root().set_text(CoreString(project.c_str()), CoreVersion(0.94), nullptr)) << c.what;
        OfSerialOptions options(test.get_app(), OfSerialOptions::MODE_DEFAULT);
        unsigned int objects = 0, contexts = 0;
        ASSERT_TRUE(test.get_app().get_factory().load_project(file, options, objects, contexts, nullptr)) << c.what;
        // One object loaded means that the old entry did not make the loader drop the material.
        ASSERT_EQ(objects, 1u) << c.what;
        OfObject* object = test.get_app().get_factory().get_object("project://m");
        ASSERT_NE(object, nullptr) << c.what;
        EXPECT_EQ(object->get_attribute("light_path_expression_label")->get_string(0), c.label) << c.what;
    }
}

} // namespace
