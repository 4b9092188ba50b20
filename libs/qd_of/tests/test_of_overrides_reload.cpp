// A referenced project and a project that overrides it: the overrides made
// on the referenced items are applied again, identically, after the
// referenced file is read again and after the referencing project is
// written and read back.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "of_file_reference_fixture.h"
#include "qd_of/of_overrides.h"
#include "qd_of/testing/of_test_print.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {

class OfOverridesReloadTest : public OfFileReferencesTest {
protected:
    void SetUp() override
    {
        file = write_project("set.project", "Thing { name \"lamp\" size 1 } Thing { name \"chair\" size 5 }");
    }
    // The overridden state of the two referenced objects, as one text.
    static std::string state(OfContext& ref)
    {
        OfObject* lamp = ref.get_object("lamp");
        OfObject* chair = ref.get_object("chair");
        if (!lamp || !chair) return "<missing>";
        std::string out = "lamp size " + std::to_string(lamp->get_attribute("size")->get_double());
        out += lamp->is_user_locked() ? " locked" : " unlocked";
        out += std::string(" comment '") + lamp->get_comment().get_data() + "'";
        out += std::string(" tag '") + lamp->get_colortag().get_data() + "'";
        const OfAttr* note = lamp->attribute_exists("note");
        out += note ? std::string(" note '") + note->get_string().get_data() + "'" : " no note";
        out += chair->is_disabled() ? "; chair disabled" : "; chair enabled";
        out += " size " + std::to_string(chair->get_attribute("size")->get_double());
        return out;
    }
    static void edit(OfContext& ref)
    {
        OfObject* lamp = ref.get_object("lamp");
        lamp->get_attribute("size")->set_double(4.0, 0, nullptr);
        lamp->set_user_locked(true);
        lamp->set_comment("moved");
        lamp->set_colortag("red");
        lamp->add_attribute("note", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT,
                            "general")
            ->set_string("hello", 0, nullptr);
        ref.get_object("chair")->set_disabled(true);
    }

    CoreString file;
};

TEST_F(OfOverridesReloadTest, OverridesComeBackIdenticallyAfterAReload)
{
    OfContext& ref = reference(file);
    ASSERT_EQ(state(ref), "lamp size 1.000000 unlocked comment '' tag '' no note; chair enabled size 5.000000");
    edit(ref);
    const std::string edited = state(ref);
    ASSERT_EQ(edited, "lamp size 4.000000 locked comment 'moved' tag 'red' note 'hello'; chair disabled size 5.000000");

    engine_of(ref).reload();
    EXPECT_EQ(state(ref), edited);
    EXPECT_TRUE(ref.get_object("lamp")->is_overriden());

    // A changed file: what is not overridden follows it.
    write_project("set.project", "Thing { name \"lamp\" size 2 } Thing { name \"chair\" size 6 }");
    engine_of(ref).reload();
    EXPECT_EQ(state(ref),
              "lamp size 4.000000 locked comment 'moved' tag 'red' note 'hello'; chair disabled size 6.000000");
}

TEST_F(OfOverridesReloadTest, OverridesAreWrittenWithTheProjectAndReadBack)
{
    OfContext& ref = reference(file);
    edit(ref);
    const std::string edited = state(ref);
    std::unique_ptr<ParserEntry> saved(ref.serialize(OfSerialOptions::get_default(), nullptr));
    ASSERT_TRUE(saved);
    CoreString text;
    saved->get_text(text, true, 1);
    EXPECT_NE(std::string(text.get_data()).find("overrides"), std::string::npos) << text.get_data();

    // The saved reference read into another context of the project.
    OfContext* holder = root().add_context("copy", nullptr);
    ASSERT_TRUE(holder);
    OfContext* again = holder->add_context(*saved, OfSerialOptions::get_default());
    ASSERT_TRUE(again);
    EXPECT_EQ(state(*again), edited);

    // Clearing the copy's overrides brings the referenced values back.
    engine_of(*again).clear_overrides();
    EXPECT_EQ(state(*again), "lamp size 1.000000 unlocked comment '' tag '' no note; chair enabled size 5.000000");
    EXPECT_EQ(state(ref), edited);
}

} // namespace
