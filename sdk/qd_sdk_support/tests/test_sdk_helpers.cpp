// Every item operation is recorded with its arguments, in order, and
// answers with what was scripted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd_application/app_object.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_sdk_support/sdk_helpers.h"

namespace {

// The table further down lists the calls in the order the body makes them, so a call added,
// removed or moved here needs the same change there.
TEST(SdkHelpers, CallsAreRecordedInOrderWithTheirArguments)
{
    // The record belongs to the whole process, so a call left over from another test would shift
    // the indices compared below.
    SdkHelpers::reset();
    AppObject app;
    app.get_factory().get_classes().add("Thing", "", 0);
    OfContext& root = app.get_factory().get_root();
    OfContext* destination = root.add_context("dest", nullptr);
    OfObject* a = root.add_object("a", "Thing", 0, 0);
    OfObject* b = root.add_object("b", "Thing", 0, 0);
    CoreVector<OfItem*> items;
    items.add(a);
    items.add(b);

    // Has to come before script_object_result to see the unscripted answer; it is entry 0 of the
    // record.
    EXPECT_EQ(SdkHelpers::group_items(app, *destination, items), nullptr);  // nothing scripted
    // One script answers both combine_items and create_shading_rules_for_items below: reading the
    // result does not use it up.
    SdkHelpers::script_object_result(b);
    SdkHelpers::colortag_items(app, items, "red");
    EXPECT_EQ(SdkHelpers::combine_items(app, *destination, items, 2), b);
    SdkHelpers::copy_items(app, items, true);
    EXPECT_EQ(SdkHelpers::create_shading_rules_for_items(app, *destination, items, 3), b);
    SdkHelpers::cut_items(app, items);
    SdkHelpers::delete_items(app, items);
    SdkHelpers::enable_disable_items(app, items, true);
    // The export is asked twice, once on each side of script_export_result, and the differing
    // paths tell the two entries apart in the table.
    EXPECT_FALSE(SdkHelpers::export_context_as_reference(app, *destination, "/tmp/x.project"));
    SdkHelpers::script_export_result(true);
    EXPECT_TRUE(SdkHelpers::export_context_as_reference(app, *destination, "/tmp/y.project"));
    // One instance is scripted while two items are passed, so a count of 1 shows that the answer
    // comes from the script and not from the items.
    CoreArray<OfItem*> instances(1);
    instances[0] = a;
    SdkHelpers::script_instances_result(instances);
    const CoreArray<OfItem*> made = SdkHelpers::instantiate_items(app, items, "slot");
    ASSERT_EQ(made.get_count(), 1u);
    EXPECT_EQ(made[0], a);
    SdkHelpers::isolate_items(app, items, 3);
    // The source lands in Call::item, the field that holds the destination for group_items.
    SdkHelpers::make_instance_items(app, items, a);
    SdkHelpers::make_local_items(app, items);
    SdkHelpers::revert_items_overrides(app, items);
    SdkHelpers::revert_sub_items_overrides(app, items);
    SdkHelpers::toggle_items_display(app, items, false);
    SdkHelpers::trash_items(app, items);

    // A copy of the record, so the reset further down does not empty it.
    const std::vector<SdkHelpers::Call> calls = SdkHelpers::get_calls();
    // A row gives the defaults for what its operation does not take: combine_items with kind 2
    // expects the destination, an empty text, 2 and false.
    const struct {
        const char* name;
        OfItem* item;
        const char* text;
        int number;
        bool flag;
    } expected[] = {
        {"group_items", destination, "", 0, false},
        {"colortag_items", nullptr, "red", 0, false},
        {"combine_items", destination, "", 2, false},
        {"copy_items", nullptr, "", 0, true},
        {"create_shading_rules_for_items", destination, "", 3, false},
        {"cut_items", nullptr, "", 0, false},
        {"delete_items", nullptr, "", 0, false},
        {"enable_disable_items", nullptr, "", 0, true},
        {"export_context_as_reference", destination, "/tmp/x.project", 0, false},
        {"export_context_as_reference", destination, "/tmp/y.project", 0, false},
        {"instantiate_items", nullptr, "slot", 0, false},
        {"isolate_items", nullptr, "", 3, false},
        {"make_instance_items", a, "", 0, false},
        {"make_local_items", nullptr, "", 0, false},
        {"revert_items_overrides", nullptr, "", 0, false},
        {"revert_sub_items_overrides", nullptr, "", 0, false},
        {"toggle_items_display", nullptr, "", 0, false},
        {"trash_items", nullptr, "", 0, false},
    };
    // Stops the test on a mismatch, because the loop runs to calls.size() and a longer record
    // would index past the end of the table.
    ASSERT_EQ(calls.size(), std::size(expected));
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(calls[i].name, expected[i].name);
        EXPECT_EQ(calls[i].app, &app);
        EXPECT_EQ(calls[i].item, expected[i].item);
        EXPECT_EQ(calls[i].text, expected[i].text);
        EXPECT_EQ(calls[i].number, expected[i].number);
        EXPECT_EQ(calls[i].flag, expected[i].flag);
        // The export takes a context in place of a list, so its items stay empty: 0 there, 2 for
        // the others.
        const bool takes_items = calls[i].name != "export_context_as_reference";
        EXPECT_EQ(calls[i].items.get_count(), takes_items ? 2u : 0u);
        if (takes_items) {
            EXPECT_EQ(calls[i].items[1], b);
        }
    }
    // Drops the scripts along with the calls: group_items answers null again although b was
    // scripted, and instantiate_items gives an empty array.
    SdkHelpers::reset();
    EXPECT_TRUE(SdkHelpers::get_calls().empty());
    EXPECT_EQ(SdkHelpers::group_items(app, *destination, items), nullptr);
    EXPECT_EQ(SdkHelpers::instantiate_items(app, items, "").get_count(), 0u);
    // The two calls just made were recorded as well; this leaves the shared record empty for the
    // next test.
    SdkHelpers::reset();
}

// The hook sees each call already recorded, may make calls of its own, and
// goes with reset.
TEST(SdkHelpers, TheCallHookSeesEachRecordedCall)
{
    SdkHelpers::reset();
    AppObject app;
    CoreVector<OfItem*> none;
    std::vector<std::string> seen;
    // The hook holds references to the locals seen, app and none, so it must be dropped by reset
    // before the test returns.
    SdkHelpers::set_call_hook([&](const SdkHelpers::Call& call) {
        seen.push_back(std::string(call.name.get_data()) + ":" + std::to_string(SdkHelpers::get_calls().size()));
        // The name check ends the recursion: the nested delete_items runs the hook again, but does
        // not match and calls nothing further.
        if (call.name == "cut_items") SdkHelpers::delete_items(app, none);
    });
    SdkHelpers::cut_items(app, none);
    SdkHelpers::copy_items(app, none, true);
    // The nested delete_items is recorded while the hook of cut_items still runs, so it is the
    // second call and copy_items the third.
    EXPECT_EQ(seen, (std::vector<std::string>{"cut_items:1", "delete_items:2", "copy_items:3"}));
    SdkHelpers::reset();
    SdkHelpers::trash_items(app, none);
    EXPECT_EQ(seen.size(), 3u);
    SdkHelpers::reset();
}

}  // namespace
