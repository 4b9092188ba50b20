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

// Holds one scene: a referenced file with a lamp and a chair. edit() overrides the referenced
// items through their setters, and state() writes what they then show as one text, so that a whole
// scene is compared before and after a reload with a single equality.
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
        // A lost object gives a text as well, so the comparison fails with a readable difference
        // instead of a crash on a null pointer.
        if (!lamp || !chair) return "<missing>";
        // std::to_string writes six decimals, which is why size 1 stands as 1.000000 in the
        // expected texts.
        std::string out = "lamp size " + std::to_string(lamp->get_attribute("size")->get_double());
        out += lamp->is_user_locked() ? " locked" : " unlocked";
        out += std::string(" comment '") + lamp->get_comment().get_data() + "'";
        out += std::string(" tag '") + lamp->get_colortag().get_data() + "'";
        const OfAttr* note = lamp->attribute_exists("note");
        out += note ? std::string(" note '") + note->get_string().get_data() + "'" : " no note";
        out += chair->is_disabled() ? "; chair disabled" : "; chair enabled";
        // edit() leaves the chair's size alone, so this is the one value here that has to follow
        // the file after it changes.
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
        // An override that adds an attribute the file does not know, so after a reload it has to
        // be made again and not just given its value.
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
    // Checked against a literal first: the later comparisons with edited would also hold if the
    // edits had done nothing.
    ASSERT_EQ(edited, "lamp size 4.000000 locked comment 'moved' tag 'red' note 'hello'; chair disabled size 5.000000");

    engine_of(ref).reload();
    EXPECT_EQ(state(ref), edited);
    EXPECT_TRUE(ref.get_object("lamp")->is_overriden());

    // A changed file: what is not overridden follows it.
    write_project("set.project", "Thing { name \"lamp\" size 2 } Thing { name \"chair\" size 6 }");
    // The file goes from 1 to 2 for the lamp and from 5 to 6 for the chair. The lamp still reads
    // its override 4, the chair reads 6.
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
    // Made from the parser entry itself; the text above serves just to look for the overrides in
    // it.
    OfContext* again = holder->add_context(*saved, OfSerialOptions::get_default());
    ASSERT_TRUE(again);
    EXPECT_EQ(state(*again), edited);

    // Clearing the copy's overrides brings the referenced values back.
    engine_of(*again).clear_overrides();
    EXPECT_EQ(state(*again), "lamp size 1.000000 unlocked comment '' tag '' no note; chair enabled size 5.000000");
    // The first reference keeps its edits, which shows that the two do not share their overrides.
    EXPECT_EQ(state(ref), edited);
}


// After the file changes under an override and the reference reads it again,
// every way of dropping the override lands on what the file now holds.
struct DropCase {
    // Also becomes the last part of the test's name, so it has to be unique and made of letters,
    // digits and underscores.
    const char* name;
    // A plain function pointer: the lambdas given for it cannot capture, and get what they work on
    // as arguments.
    void (*drop)(OfContext& ref, OfFileReferenceContextEngine& engine);
};
void PrintTo(const DropCase& c, std::ostream* out) { *out << c.name; }

class OfOverridesReloadDropTest : public OfOverridesReloadTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(OfOverridesReloadDropTest, DroppingAnOverrideAfterAReloadGivesTheNewFileValue)
{
    OfContext& ref = reference(file);
    OfAttr* size = ref.get_object("lamp")->get_attribute("size");
    size->set_double(4.0, 0, nullptr);
    // Three different sizes tell the outcomes apart: 1 was in the file when the override was made,
    // 4 is the override, 5 is in the file now. A drop that restored a remembered value would give
    // 1.
    write_project("set.project", "Thing { name \"lamp\" size 5 } Thing { name \"chair\" size 6 }");
    engine_of(ref).reload();
    // Looked up again, since the attribute found before the reload may belong to an object that
    // the reload replaced.
    size = ref.get_object("lamp")->get_attribute("size");
    ASSERT_EQ(size->get_double(), 4.0);
    ASSERT_EQ(ref.get_object("chair")->get_attribute("size")->get_double(), 6.0);

    GetParam().drop(ref, engine_of(ref));
    EXPECT_EQ(ref.get_object("lamp")->get_attribute("size")->get_double(), 5.0) << GetParam().name;
}

const CoreVector<CoreString> lamp_size{"project://set/lamp.size"};

void revert_lamp(OfContext& ref) { ref.get_object("lamp")->get_attribute("size")->revert(nullptr, true); }

INSTANTIATE_TEST_SUITE_P(
    Ways, OfOverridesReloadDropTest,
    ::testing::Values(
        DropCase{"revert", [](OfContext& ref, OfFileReferenceContextEngine&) { revert_lamp(ref); }},
        DropCase{"clear_attributes_overrides",
                 [](OfContext&, OfFileReferenceContextEngine& engine) { engine.clear_attributes_overrides(lamp_size); }},
        DropCase{"clear_overrides", [](OfContext&, OfFileReferenceContextEngine& engine) { engine.clear_overrides(); }},
        DropCase{"revert_attributes_overrides",
                 [](OfContext&, OfFileReferenceContextEngine& engine) {
                     engine.get_overrides()->revert_attributes_overrides(lamp_size, 3, false);
                 }},
        DropCase{"store_then_rebuild",
                 [](OfContext& ref, OfFileReferenceContextEngine& engine) {
                     // Stored before the rebuild, so that there is something to replay. The check
                     // for 4 shows the override outlived the rebuild; the revert then has a
                     // replayed override to drop.
                     engine.get_overrides()->store_overrides();
                     engine.update_content(OfSerialOptions::get_default());
                     EXPECT_EQ(ref.get_object("lamp")->get_attribute("size")->get_double(), 4.0)
                         << "the override is replayed";
                     revert_lamp(ref);
                 }}),
    [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

} // namespace
