// Copying referenced content: a reference whose overrides reach inside it is
// refused unless it is a top-level reference; the store's counts by state.
#include <gtest/gtest.h>

#include "of_overrides_engine_fixture.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_of/of_object_factory.h"

namespace {

// Runs one reference path through either of the factory's two copy calls, so the tests can compare
// their results on the same scene and the same override store.
class OfCopyOverridesTest : public ReferenceContentFixture {
protected:
    // Returns the factory's own success flag and leaves the copied content in text. as_project
    // only matters together with with_dependencies, because the plain branch returns before it is
    // read.
    bool copy(CoreString& text, const bool& with_dependencies, const bool& as_project)
    {
        CoreVector<CoreString> paths;
        paths.add("project://ref");
        OfObjectFactory& factory = app.get_factory();
        if (!with_dependencies) return factory.get_copy_buffer(text, paths, nullptr, false);
        OfSerialOptions options(app, OfSerialOptions::MODE_COPY);
        return factory.get_copy_buffer_with_external_dependencies(text, paths, options, as_project);
    }
};

TEST_F(OfCopyOverridesTest, AReferenceWithOverridesInsideIsNotCopied)
{
    ASSERT_TRUE(lamp);
    // Baseline: with no override set by the test, the plain copy succeeds, so the refusal further
    // down can be put down to the override and the top-level flag.
    CoreString untouched;
    EXPECT_TRUE(copy(untouched, false, false));
    EXPECT_FALSE(untouched.is_empty());

    lamp->get_attribute("size")->set_double(4.0, 0, nullptr);
    // Stops here if the new value did not register as an override, since the refusals expected
    // below would then have no cause.
    ASSERT_TRUE(lamp->is_overriden());
    // A reference inside another one is no top-level reference.
    store().set_top_level_reference(false);
    struct Case {
        const char* what;
        bool with_dependencies;
        bool as_project;
        bool copied;
    };
    const Case cases[] = {
        {"plain copy", false, false, false},
        {"with dependencies", true, false, false},
        // Copied as a project, the reference's own items are what is written.
        {"as a project", true, true, true},
    };
    for (const Case& test : cases) {
        // Log and text are created anew for each case, so a message or buffer left by an earlier
        // one cannot satisfy the checks. A refusal must show in three ways at once: false
        // returned, text empty and the message logged. For "as a project", copied is true, so all
        // three flip.
        CoreLogCapture log;
        CoreString text;
        EXPECT_EQ(copy(text, test.with_dependencies, test.as_project), test.copied) << test.what;
        EXPECT_EQ(text.is_empty(), !test.copied) << test.what;
        EXPECT_EQ(log.contains("Copying the remote reference ref with overrides is not possible\n", 1), !test.copied)
            << test.what;
    }

    // A top-level reference keeps its overrides in the copy.
    store().set_top_level_reference(true);
    // Same plain copy as the first case, with the override still set; only the top-level flag
    // differs, and the result turns from refused to copied.
    CoreString text;
    EXPECT_TRUE(copy(text, false, false));
    EXPECT_FALSE(text.is_empty());
}

TEST_F(OfCopyOverridesTest, CountsByStateAddObjectsAndAttributes)
{
    ASSERT_TRUE(lamp && bulb);
    lamp->get_attribute("size")->set_double(4.0, 0, nullptr);
    bulb->set_user_locked(true);
    const OfOverrides& overrides = store();
    for (const OfOverrides::OverrideState state :
         {OfOverrides::OVERRIDE_STATE_ALL, OfOverrides::OVERRIDE_STATE_APPLIED, OfOverrides::OVERRIDE_STATE_STORED}) {
        // The total for a state must equal its object count plus its attribute count. Streaming
        // the state tells which pass of the loop failed.
        EXPECT_EQ(overrides.get_override_count("", 1, state), overrides.get_overriden_object_count("", 1, state) +
                                                                    overrides.get_overriden_attribute_count("", 1, state))
            << state;
    }
    // The sums above would also hold as 0 = 0 + 0, so this makes sure that something was counted.
    EXPECT_GT(overrides.get_override_count("", 1, OfOverrides::OVERRIDE_STATE_ALL), 0u);
    EXPECT_EQ(overrides.get_applied_count("", 1),
              overrides.get_applied_object_count("", 1) + overrides.get_applied_attribute_count("", 1));
    EXPECT_EQ(overrides.get_stored_count("", 1),
              overrides.get_stored_object_count("", 1) + overrides.get_stored_attribute_count("", 1));
    // Ties the shorthand getters to the general ones called with an explicit state, so the two
    // ways of asking cannot drift apart.
    EXPECT_EQ(overrides.get_applied_object_count("", 1),
              overrides.get_overriden_object_count("", 1, OfOverrides::OVERRIDE_STATE_APPLIED));
    EXPECT_EQ(overrides.get_stored_attribute_count("", 1),
              overrides.get_overriden_attribute_count("", 1, OfOverrides::OVERRIDE_STATE_STORED));
}

} // namespace
