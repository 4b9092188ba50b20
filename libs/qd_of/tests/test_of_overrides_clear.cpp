// Clearing, cleaning up and grouping the overrides of a reference, with the
// undo records of the engine, the text form exchanged back and forth, and
// the override group view of the context's own overrides.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "of_overrides_engine_fixture.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_overrides.h"
#include "qd_of/testing/of_test_print.h"
#include "qd_text_parser/parser_entry.h"

namespace {

using UndoRecord = std::unique_ptr<OfOverridesContextEngine::ClearOverridesUndoData>;

CoreVector<CoreString> paths(std::initializer_list<const char*> items)
{
    CoreVector<CoreString> out;
    for (const char* item : items) out.add(item);
    return out;
}

// Edits of the three kinds on the lamps, and readers of what they change.
class OfOverridesClearTest : public ReferenceContentFixture {
protected:
    uint32_t gain_reasons() { return attr_reasons("sub/__context_options__", "gain"); }
    double size(const OfObject* object) const { return object->get_attribute("size")->get_double(); }
    void edit()
    {
        lamp->get_attribute("size")->set_double(4.0, 0, nullptr);
        lamp->set_user_locked(true);
        lamp_2->set_comment("second");
    }
};

TEST_F(OfOverridesClearTest, ClearingRevertsTheItemsAndItsUndoAppliesTheOverridesAgain)
{
    ASSERT_TRUE(lamp && lamp_2 && sub && bulb);
    edit();
    ASSERT_EQ(hook().get_overridden_object_count(), 2);
    UndoRecord undo(hook().do_clear_overrides(nullptr));
    ASSERT_TRUE(undo);
    ASSERT_TRUE(undo->serial);
    EXPECT_EQ(size(lamp), 1.0);
    EXPECT_FALSE(lamp->is_user_locked());
    EXPECT_EQ(lamp_2->get_comment(), "");
    EXPECT_FALSE(lamp->is_overriden());
    EXPECT_FALSE(lamp->get_attribute("size")->is_overriden());
    EXPECT_EQ(hook().get_overridden_object_count(), 0);

    EXPECT_TRUE(hook().undo_clear_overrides(*undo));
    EXPECT_EQ(size(lamp), 4.0);
    EXPECT_TRUE(lamp->is_user_locked());
    EXPECT_EQ(lamp_2->get_comment(), "second");
    EXPECT_TRUE(lamp->is_overriden());
    EXPECT_EQ(hook().get_overridden_object_count(), 2);

    // A redo runs the operation with the record it has.
    EXPECT_EQ(hook().do_clear_overrides(undo.get()), undo.get());
    EXPECT_EQ(size(lamp), 1.0);
}

TEST_F(OfOverridesClearTest, TheTextFormGoesBackAndForth)
{
    edit();
    const CoreString text = hook().get_overrides_as_text();
    ASSERT_FALSE(text.is_empty());
    EXPECT_EQ(std::string(text.get_data()).rfind("overrides", 0), 0u) << text.get_data();
    hook().clear_overrides();
    ASSERT_EQ(size(lamp), 1.0);

    hook().set_overrides_from_text(text);
    EXPECT_EQ(size(lamp), 4.0);
    EXPECT_TRUE(lamp->is_user_locked());
    EXPECT_EQ(lamp_2->get_comment(), "second");
    EXPECT_EQ(hook().get_overrides_as_text(), text);

    // Replacing by other text drops what it does not hold.
    hook().set_overrides_from_text("overrides { object \"lamp_2\" { locked yes } }");
    EXPECT_EQ(size(lamp), 1.0);
    EXPECT_FALSE(lamp->is_user_locked());
    EXPECT_TRUE(lamp_2->is_user_locked());
}

TEST_F(OfOverridesClearTest, AttributeAndItemClearingStaysWithinWhatItNames)
{
    lamp->get_attribute("size")->set_double(4.0, 0, nullptr);
    lamp->get_attribute("target")->set_object(lamp_2, 0, nullptr);
    bulb->get_attribute("size")->set_double(6.0, 0, nullptr);
    sub->get_attribute("gain")->set_double(0.5, 0, nullptr);
    ASSERT_TRUE(hook().get_overrides()->get_override_tree()->find("sub/__context_options__"));
    ASSERT_TRUE(sub->is_overriden());

    UndoRecord attribute(hook().do_clear_attribute_overrides(paths({"project://ref/lamp.size"})));
    ASSERT_TRUE(attribute);
    EXPECT_EQ(size(lamp), 1.0);
    EXPECT_EQ(lamp->get_attribute("target")->get_object(), lamp_2);

    // Below the sub-context only: the bulb goes back, the sub-context's own setting stays.
    UndoRecord below(hook().do_clear_sub_items_overrides(paths({"project://ref/sub"})));
    ASSERT_TRUE(below);
    EXPECT_EQ(size(bulb), 0.0);
    EXPECT_EQ(gain_reasons(), 0x04u);
    // The sub-context itself too.
    UndoRecord items(hook().do_clear_items_overrides(paths({"project://ref/sub"})));
    ASSERT_TRUE(items);
    EXPECT_EQ(gain_reasons(), 0u);
    EXPECT_EQ(lamp->get_attribute("target")->get_object(), lamp_2);

    // The records of the item operations hold only what they cleared.
    EXPECT_TRUE(hook().undo_clear_overrides(*items));
    EXPECT_EQ(gain_reasons(), 0x04u);
    EXPECT_EQ(size(bulb), 0.0);
    EXPECT_EQ(size(lamp), 1.0);
}

TEST_F(OfOverridesClearTest, CleaningUpDropsStoredRecordsAndLeavesTheItems)
{
    hook().set_overrides_from_text("overrides { object \"ghost\" { locked yes } }");
    lamp->get_attribute("size")->set_double(4.0, 0, nullptr);
    ASSERT_EQ(hook().get_overridden_object_count(), 2);
    UndoRecord undo(hook().do_cleanup_overrides(nullptr));
    ASSERT_TRUE(undo);
    // The override of a missing object was never applied: it goes.
    EXPECT_EQ(hook().get_overridden_object_count(), 1);
    EXPECT_EQ(size(lamp), 4.0);

    // Once stored, the lamp's record goes too, and its value stays.
    hook().get_overrides()->store_overrides();
    hook().cleanup_overrides(CoreString("project://ref/lamp.size"));
    EXPECT_EQ(hook().get_overridden_object_count(), 0);
    EXPECT_EQ(size(lamp), 4.0);
    EXPECT_TRUE(hook().undo_clear_overrides(*undo));
    EXPECT_EQ(hook().get_overridden_object_count(), 2);
}

TEST_F(OfOverridesClearTest, CreatingAGroupMovesTheTopLevelOverridesIntoIt)
{
    edit();
    CoreString name;
    UndoRecord undo(hook().do_create_override_group(nullptr, name));
    ASSERT_TRUE(undo);
    ASSERT_TRUE(undo->serial);
    EXPECT_EQ(name, "project://override_group");
    OfObject* group = root().object_exists("override_group");
    ASSERT_TRUE(group);
    EXPECT_EQ(ref.get_attribute("override_groups")->get_object(0), group);
    const CoreString text = group->get_attribute("overrides")->get_string();
    EXPECT_NE(std::string(text.get_data()).find("lamp"), std::string::npos) << text.get_data();
    // The records now come from group 0; the values are kept.
    const ObjectOverrides* lamp_record = hook().get_overrides()->get_override_tree()->find("lamp")->get();
    ASSERT_EQ(lamp_record->m_stack.get_count(), 1u);
    EXPECT_EQ(lamp_record->m_stack[0].m_source.m_group_index, 0u);
    EXPECT_EQ(size(lamp), 4.0);
    // Nothing is left for the context's own text form.
    EXPECT_TRUE(hook().get_overrides_as_text().is_empty());
}

TEST_F(OfOverridesClearTest, TheGroupViewForwardsToTheContextsOwnOverrides)
{
    OfReferenceOverrideGroup& view = *hook().get_override_group(0);
    EXPECT_EQ(std::unique_ptr<ParserEntry>(view.serialize()), nullptr);
    lamp->set_user_locked(true);
    lamp->get_attribute("size")->set_double(4.0, 0, nullptr);
    lamp_2->get_attribute("size")->set_double(2.0, 0, nullptr);
    EXPECT_EQ(view.get_overrides_count(), 4u);  // an object and its attribute count apart
    EXPECT_EQ(view.get_overridden_attribute_count(), 2u);
    EXPECT_TRUE(view.is_attribute_overridden(*lamp->get_attribute("size")));
    EXPECT_FALSE(view.is_attribute_overridden(*lamp->get_attribute("target")));
    CoreVector<OfAttr*> attrs;
    view.get_overridden_attributes(attrs, *lamp);
    ASSERT_EQ(attrs.get_count(), 1u);
    EXPECT_EQ(attrs[0], lamp->get_attribute("size"));

    std::unique_ptr<ParserEntry> saved(view.serialize());
    ASSERT_TRUE(saved);
    view.clear_overrides(CoreString("project://ref/lamp_2.size"));
    EXPECT_EQ(size(lamp_2), 0.0);
    EXPECT_EQ(size(lamp), 4.0);
    view.clear_overrides();
    EXPECT_EQ(size(lamp), 1.0);
    EXPECT_EQ(view.get_overrides_count(), 0u);
    view.deserialize(*saved);
    EXPECT_EQ(size(lamp), 4.0);
    EXPECT_EQ(size(lamp_2), 2.0);
    EXPECT_TRUE(lamp->is_user_locked());
}

// A setting of a referenced sub-context (an attribute of its options object,
// custom and so declared by the content) is edited, re-applied and cleared,
// by the attribute's own path or by the context's.
TEST_F(OverrideEngineFixture, ASettingOfAReferencedSubContextIsReappliedAndClearedByEitherPath)
{
    OfContext& ref = add_reference(root(), "ref");
    engine(ref).on_update = [](HookEngine& hook) {
        OfContext* sub = hook.get_context().add_context("sub", nullptr);
        sub->add_attribute("gain", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        sub->get_attribute("gain")->set_double(0.25, 0, nullptr);
        mark_remote(hook.get_context());
    };
    engine(ref).update_content(OfSerialOptions::get_default());
    const auto gain = [&ref] { return ref.context_exists("sub")->get_attribute("gain")->get_double(); };
    for (const char* path : {"project://ref/sub/__context_options__.gain", "project://ref/sub.gain"}) {
        SCOPED_TRACE(path);
        CoreLogCapture log;
        ref.context_exists("sub")->get_attribute("gain")->set_double(0.5, 0, nullptr);
        engine(ref).apply_overrides();
        EXPECT_EQ(gain(), 0.5);
        UndoRecord undo(engine(ref).do_clear_attribute_overrides(paths({path})));
        ASSERT_TRUE(undo);
        EXPECT_EQ(gain(), 0.25);
        engine(ref).apply_overrides();
        EXPECT_EQ(gain(), 0.25);
        EXPECT_EQ(log.get_all_text(), "");
    }
}

} // namespace
