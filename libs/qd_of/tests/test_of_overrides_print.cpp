// Printing overrides: the exact applied and stored sections, stacks of more
// than one record, records of override groups, details, the serial form,
// and silence below the Info level.
#include <gtest/gtest.h>

#include <string>

#include "of_overrides_engine_fixture.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_of/of_action.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_overrides.h"
#include "qd_of/testing/of_test_print.h"

namespace {

// The expected frame pieces are built once from dash counts, since the output is compared
// character by character: 83 dashes for the outer rule and 38 before each section title.
const std::string s_rule(83, '-');
const std::string s_applied = std::string(38, '-') + " APPLIED :\n";
const std::string s_stored = std::string(38, '-') + " STORED :\n";

// The lamp is created by the update callback, so it counts as content of the reference. The
// callback has to be installed before `update_content` runs, and the lamp can be looked up only
// afterwards.
class OfOverridesPrintTest : public OverrideEngineFixture {
protected:
    OfOverridesPrintTest() : ref(add_reference(root(), "ref"))
    {
        engine(ref).on_update = [](HookEngine& hook) {
            hook.get_context().add_object("lamp", "Thing", 0, 0);
            mark_remote(hook.get_context());
        };
        engine(ref).update_content(OfSerialOptions::get_default());
        lamp = ref.object_exists("lamp");
    }
    OfOverrides& store() { return *engine(ref).get_overrides(); }
    std::string printed(const char* title, const bool& details)
    {
        // The capture lives only for this call, so each printout is returned on its own. The text
        // is copied into a `std::string` before the captured data goes away.
        CoreLogCapture log(3);
        store().print(title, details);
        return log.get_all_text().get_data();
    }

    OfContext& ref;
    OfObject* lamp = nullptr;
};

TEST_F(OfOverridesPrintTest, AppliedAndStoredSectionsInTheirExactForm)
{
    // A saved override of an object the content does not hold, then live edits.
    engine(ref).set_overrides_from_text("overrides { object \"ghost\" { size 2.0 locked no } }");
    ASSERT_TRUE(lamp);
    lamp->set_user_locked(true);
    lamp->get_attribute("size")->set_double(4.0, 0, nullptr);
    EXPECT_EQ(printed("Overrides of ref", false),
              s_rule + "\n" + "Overrides of ref:\n" + s_applied +  //
                  "Object 'lamp' :\n"
                  "- Locked (local override)\n"
                  "- attribute 'size':\n"
                  " . Localized (local override)\n" +
                  s_stored +  //
                  "Object 'ghost' :\n"
                  "- Unlocked (local override)\n"
                  "- attribute 'size':\n"
                  " . Localized (local override)\n" +
                  s_rule + "\n");

    // Once stored, the attribute override of a live object says so.
    store().store_overrides();
    // Storing does not move the lamp to the other section: it stays under APPLIED and only its
    // attribute line changes. With an empty title, the title line is left out and the section
    // follows the rule directly.
    EXPECT_EQ(printed("", false), s_rule + "\n" + s_applied +  //
                                      "Object 'lamp' :\n"
                                      "- Locked (local override)\n"
                                      "- (STORED) attribute'size':\n"
                                      " . Localized (local override)\n" +
                                      s_stored +  //
                                      "Object 'ghost' :\n"
                                      "- Unlocked (local override)\n"
                                      "- attribute 'size':\n"
                                      " . Localized (local override)\n" +
                                      s_rule + "\n");
}

// The live lock becomes record 0 of the lamp and the group's "disabled" becomes record 1.
// Positions are printed only for stacks of several records, so "size", overridden by the group
// alone, has no number.
TEST_F(OfOverridesPrintTest, StacksOfSeveralRecordsAndOverrideGroups)
{
    lamp->set_user_locked(true);
    // A group whose object cannot be found, then one listed by the context.
    CoreVector<CoreString> texts;
    texts.add("overrides { object \"lamp\" { disabled yes size 5.0 } }");
    store().set_override_groups(texts);
    // Handing over the group texts is followed by an explicit apply, which is what brings them
    // onto the lamp's stack before printing.
    engine(ref).apply_overrides();
    std::string text = printed("", false);
    EXPECT_NE(text.find("Object 'lamp' :\n"
                        "- 0) Locked (local override)\n"
                        "- 1) Disabled (local override); from override set (0) 'FAILED TO RETRIEVE RELATED override "
                        "set'\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("- attribute 'size':\n"
                        " . Localized (local override); from override set (0) 'FAILED TO RETRIEVE RELATED OVERRIDE "
                        "SET'\n"),
              std::string::npos)
        << text;

    OfObject* group = root().add_object("looks", "OverrideGroup", 0, 0);
    ASSERT_TRUE(group);
    group->get_attribute("overrides")->set_string(texts[0], 0, nullptr);
    ref.get_attribute("override_groups")->add_object(group);
    text = printed("", false);
    EXPECT_NE(text.find("- 1) Disabled (local override); from override set (0) 'project://looks'\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(" . Localized (local override); from override set (0) 'project://looks'\n"),
              std::string::npos)
        << text;
}

// Details place the saved states between the attribute's name and its reasons, and the entry after
// the reasons. Only the labels of the states are matched, so their contents can vary without
// failing the test.
TEST_F(OfOverridesPrintTest, DetailsShowEntriesAndStatesOfBoundAttributes)
{
    lamp->get_attribute("size")->set_double(4.0, 0, nullptr);
    const std::string text = printed("", true);
    EXPECT_NE(text.find("- attribute 'size':\nm_initial_state "), std::string::npos) << text;
    EXPECT_NE(text.find("\nm_revert "), std::string::npos) << text;
    EXPECT_NE(text.find(" . Localized (local override)\nsize 4.0\n\n"), std::string::npos) << text;
}

TEST_F(OfOverridesPrintTest, SerialFormAndLevelsBelowInfo)
{
    {
        CoreLogCapture log(3);
        // This block must come before the lock, as it checks an empty store: an empty title gives
        // only a line break, and a given title is still printed, followed by a colon and nothing
        // else.
        store().print_serial("");
        store().print_serial("none");
        EXPECT_EQ(log.get_texts(), (std::vector<CoreString>{"\n", "none: \n"}));
    }
    lamp->set_user_locked(true);
    {
        CoreLogCapture log(3);
        store().print_serial("now");
        ASSERT_EQ(log.get_count(), 1u);
        const std::string text = log.get_all_text().get_data();
        // `rfind` with position 0 can match only at the very start, so this is a test for the
        // prefix.
        EXPECT_EQ(text.rfind("now: overrides", 0), 0u) << text;
        EXPECT_NE(text.find("locked yes"), std::string::npos) << text;
    }
    {
        // The store holds the lock record by now and details are requested, so the silence comes
        // from the log level and not from a lack of things to print.
        CoreLogCapture log(2);
        store().print("title", true);
        store().print_serial("title");
        EXPECT_EQ(log.get_count(), 0u);
    }
    // The action prints without a title.
    CoreLogCapture log(3);
    ref.get_attribute("print")->get_actions()[0]->call(*ref.get_options(), nullptr);
    // Messages are captured one by one: index 0 is the rule and index 1 the APPLIED header. With a
    // title, the title would stand at index 1, so this also proves that there is none.
    EXPECT_EQ(std::string(log.get_texts()[1].get_data()), s_applied);
}

} // namespace
