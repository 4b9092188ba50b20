// Override events: edits of referenced items become top-level override
// records (locks, flags, comments, colour tags, attribute values, custom
// attributes and CAMs), edits that undo a record take it out again, and the
// stored values of overridden references follow the objects' names.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "of_overrides_engine_fixture.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_overrides.h"
#include "qd_of/testing/of_test_print.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {

using OfOverrideEventsTest = ReferenceContentFixture;

// Objects are addressed by their path below the reference, so the fixture's `lamp` has the key
// "lamp" and `bulb`, which sits in the context `sub`, has "sub/bulb".
TEST_F(OfOverrideEventsTest, ObjectEditsBecomeTopLevelRecordsOfTheirKey)
{
    ASSERT_TRUE(lamp && lamp_2 && sub && bulb);
    struct Case {
        const char* what;
        std::function<void(OfObject&)> edit;
        uint32_t reasons;
    };
    // The cases run in order on the same lamp, so each expected mask includes what the earlier
    // edits left behind. Lock gives 0x01, unlock replaces it with 0x02, disable adds 0x04 for
    // 0x06, and enable swaps 0x04 for 0x08, giving 0x0A. Comment and colour tag then add 0x20 and
    // 0x80. Reordering or removing a case changes the masks after it.
    const std::vector<Case> cases = {
        {"lock", [](OfObject& o) { o.set_user_locked(true); }, 0x01},
        {"unlock", [](OfObject& o) { o.set_user_locked(false); }, 0x02},
        {"disable", [](OfObject& o) { o.set_disabled(true); }, 0x02 | 0x04},
        {"enable", [](OfObject& o) { o.set_disabled(false); }, 0x02 | 0x08},
        {"comment", [](OfObject& o) { o.set_comment("moved"); }, 0x02 | 0x08 | 0x20},
        {"colour tag", [](OfObject& o) { o.set_colortag("red"); }, 0x02 | 0x08 | 0x20 | 0x80},
    };
    for (const Case& c : cases) {
        c.edit(*lamp);
        EXPECT_EQ(reasons("lamp"), c.reasons) << c.what;
        EXPECT_TRUE(lamp->is_overriden()) << c.what;
    }
    // One record made directly, holding the last comment and colour tag.
    const ObjectOverrides* lamp_record = record("lamp");
    ASSERT_TRUE(lamp_record);
    // Six edits still leave a single stack entry, because edits made directly in the reference
    // share one source and are folded together instead of being stacked.
    ASSERT_EQ(lamp_record->m_stack.get_count(), 1u);
    const ObjectOverrideInfos& info = lamp_record->m_stack[0];
    EXPECT_FALSE(info.is_from_override_group());
    EXPECT_EQ(text_of(info.m_comment_entry.get()), "comment \"moved\"");
    EXPECT_EQ(text_of(info.m_colortag_entry.get()), "colortag \"red\"");
    // "lamp" is a whole key: its neighbour and the bulb stay untouched.
    EXPECT_EQ(record("lamp_2"), nullptr);
    EXPECT_FALSE(lamp_2->is_overriden());

    bulb->set_user_locked(true);
    EXPECT_EQ(reasons("sub/bulb"), 0x01u);
}

// The new value lives in the record's entry, while the value to go back to lives in
// `m_initial_comment`. The second edit must update the first of these and leave the second alone.
TEST_F(OfOverrideEventsTest, OnlyTheValueBeforeTheFirstChangeIsKept)
{
    lamp->set_comment("first");
    lamp->set_comment("second");
    lamp->set_colortag("blue");
    const ObjectOverrides* lamp_record = record("lamp");
    ASSERT_TRUE(lamp_record);
    ASSERT_EQ(lamp_record->m_stack.get_count(), 1u);
    const ObjectOverrideInfos& info = lamp_record->m_stack[0];
    EXPECT_EQ(info.m_reasons, 0x20u | 0x80u);
    EXPECT_EQ(text_of(info.m_comment_entry.get()), "comment \"second\"");
    // The lamp had an empty comment before "first" was set. If each edit refreshed the initial
    // value, this would read "first" and the original could no longer be restored.
    EXPECT_EQ(lamp_record->m_initial_comment, "");
    EXPECT_EQ(lamp->get_comment(), "second");
}

TEST_F(OfOverrideEventsTest, AttributeValuesBecomeAttributeOverrides)
{
    lamp->get_attribute("size")->set_double(4.0, 0, nullptr);
    // Setting a value records reason 0x04, localized, on the attribute's own stack and not among
    // the reasons of the object.
    EXPECT_EQ(attr_reasons("lamp", "size"), 0x04u);
    EXPECT_TRUE(lamp->get_attribute("size")->is_overriden());
    // An override on one attribute also marks the object that holds it, although no property of
    // the object itself was edited.
    EXPECT_TRUE(lamp->is_overriden());
    EXPECT_EQ(attr_reasons("lamp_2", "size"), 0u);
    // The record's entry holds the new value.
    const ObjectOverrides* lamp_record = record("lamp");
    ASSERT_TRUE(lamp_record);
    const AttributeOverrides* size = lamp_record->find_attribute_overrides("size");
    ASSERT_TRUE(size);
    ASSERT_EQ(size->m_stack.get_count(), 1u);
    EXPECT_EQ(text_of(size->m_stack[0].m_entry.get()), "size 4.0");
}

// An attribute that an override created is described in the object's record, under
// `m_custom_attributes`, and its later values go into that same definition. Creating it and then
// removing it must therefore cancel out.
TEST_F(OfOverrideEventsTest, CustomAttributesCreatedOnReferencedItemsAndRemovedAgain)
{
    OfAttr* note = lamp->add_attribute("note", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE,
                                       OfAttr::VISUAL_HINT_DEFAULT, "general");
    ASSERT_TRUE(note);
    const ObjectOverrides* lamp_record = record("lamp");
    ASSERT_TRUE(lamp_record);
    ASSERT_EQ(lamp_record->m_stack.get_count(), 1u);
    ASSERT_EQ(lamp_record->m_stack[0].m_custom_attributes.get_count(), 1u);
    const ObjectOverrideInfos::CustomAttrInfos& created = lamp_record->m_stack[0].m_custom_attributes[0];
    EXPECT_EQ(created.m_name, "note");
    EXPECT_FALSE(created.m_removed);
    ASSERT_TRUE(created.m_entry);

    // Editing the created attribute rewrites its definition; no attribute override.
    note->set_string("hello", 0, nullptr);
    EXPECT_EQ(lamp_record->find_attribute_overrides("note"), nullptr);
    ASSERT_EQ(lamp_record->m_stack[0].m_custom_attributes.get_count(), 1u);
    EXPECT_NE(text_of(lamp_record->m_stack[0].m_custom_attributes[0].m_entry.get()).find("hello"),
              std::string::npos);

    // Removing it drops the creation instead of recording a removal.
    lamp->remove_attribute("note");
    // The record is looked up again because the removal may have taken it out of the store, so
    // `lamp_record` is not used past this point.
    const ObjectOverrides* after = record("lamp");
    // Three outcomes count as nothing left: no record, an empty stack, or a first entry without
    // custom attributes. The checks stand in this order so that neither a null pointer nor an
    // empty stack is dereferenced.
    EXPECT_TRUE(!after || after->m_stack.is_empty() || after->m_stack[0].m_custom_attributes.is_empty());
    // The store is asked with the full project path, while `record()` takes the key relative to
    // the reference. The last argument selects what is looked for: false a creation, true a
    // removal.
    EXPECT_FALSE(store().has_attr_creation_override("project://ref/lamp", "note", "", OverrideSource::NO_GROUP, 1,
                                                    false));
}

// Here the attribute comes from the referenced content and not from an override, so taking it away
// has to be recorded as a removal. There is no creation to cancel, unlike with "note" in the test
// before.
TEST_F(OfOverrideEventsTest, RemovingAReferencedAttributeAndUndoingTheRemoval)
{
    lamp->remove_attribute("extra");
    EXPECT_TRUE(
        store().has_attr_creation_override("project://ref/lamp", "extra", "", OverrideSource::NO_GROUP, 1, true));
    const ObjectOverrides* lamp_record = record("lamp");
    ASSERT_TRUE(lamp_record);
    const ObjectOverrideInfos::CustomAttrInfos& removal = lamp_record->m_stack[0].m_custom_attributes[0];
    EXPECT_TRUE(removal.m_removed);
    EXPECT_EQ(removal.m_group, "shading");
    ASSERT_TRUE(removal.m_entry);  // the definition, to bring it back on revert
    EXPECT_NE(text_of(removal.m_entry.get()).find("extra"), std::string::npos);

    // The attribute comes back while the object is in its undo process.
    lamp->set_in_undo_process(true);
    // The undo flag keeps value changes from being recorded, but adding the attribute again is
    // still noticed and takes the removal record out. Name, type and group are those of the
    // attribute that was removed.
    lamp->add_attribute("extra", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "shading");
    lamp->set_in_undo_process(false);
    EXPECT_FALSE(
        store().has_attr_creation_override("project://ref/lamp", "extra", "", OverrideSource::NO_GROUP, 1, true));
}

// All cases share one store and the tree is checked after each, so every edit has to leave it
// completely empty. A record left by one case would also fail the cases after it.
TEST_F(OfOverrideEventsTest, EventsThatRecordNothing)
{
    struct Case {
        const char* what;
        std::function<void()> edit;
    };
    const std::vector<Case> cases = {
        {"a change while the object is in its undo process",
         [&] {
             lamp->set_in_undo_process(true);
             lamp->get_attribute("size")->set_double(9.0, 0, nullptr);
             // The flag is cleared again because the next case edits the same lamp. Left set, it
             // could hide a failure of the listening switch.
             lamp->set_in_undo_process(false);
         }},
        {"an edit while listening is off",
         [&] {
             const bool previous = store().set_listening_events(false);
             lamp->set_user_locked(true);
             // The previous state is put back so that the remaining cases run with listening on.
             // Otherwise they would pass without testing the static flag or the default context.
             store().set_listening_events(previous);
         }},
        {"an edit of a static object",
         [&] {
             // The static flag is not reset, which is harmless to the last case since that one
             // works on another object. Setting the flag must not create a record either, as the
             // tree is counted after both calls.
             lamp_2->set_static(true);
             lamp_2->set_comment("static");
         }},
        {"an edit of an object of the default context",
         [&] { app.get_factory().get_default().add_object("free", "Thing", 0, 0)->set_user_locked(true); }},
    };
    for (const Case& c : cases) {
        c.edit();
        EXPECT_EQ(store().get_override_tree()->get_count(), 0u) << c.what;
    }
}

TEST_F(OfOverrideEventsTest, ClearingTheOverriddenMarkFromOutsideDropsTheAppliedRecords)
{
    lamp->set_user_locked(true);
    lamp->get_attribute("size")->set_double(3.0, 0, nullptr);
    ASSERT_TRUE(lamp->is_overriden());
    // The mark is tied to the records: clearing it on the object drops its lock record and also
    // the record of its "size" attribute, until no entry for "lamp" remains in the tree.
    lamp->set_overriden(false);
    EXPECT_EQ(reasons("lamp"), 0u);
    EXPECT_EQ(attr_reasons("lamp", "size"), 0u);
    EXPECT_EQ(record("lamp"), nullptr);
}

// A context keeps its CAMs in the record of its options object, so the key is the path of the
// context followed by `__context_options__`, not the path of the context alone.
TEST_F(OfOverrideEventsTest, CamsOfAReferencedContextAreRecordedOnItsOptions)
{
    // The attribute is created first, in the CAM group, because the CAM added next refers to it by
    // the name "tint".
    ASSERT_TRUE(sub->add_attribute("tint", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT,
                                   OfContext::get_cam_group_name()));
    ASSERT_TRUE(sub->add_cam("tint", "./*.size", "", false));
    const char* key = "sub/__context_options__";
    const ObjectOverrides* options_record = record(key);
    ASSERT_TRUE(options_record);
    ASSERT_EQ(options_record->m_stack.get_count(), 1u);
    ASSERT_EQ(options_record->m_stack[0].m_cams.get_count(), 1u);
    const ObjectOverrideInfos::CamAttrInfos& cam = options_record->m_stack[0].m_cams[0];
    EXPECT_EQ(cam.m_name, "tint");
    EXPECT_EQ(cam.m_rule, "./*.size");
    EXPECT_FALSE(cam.m_removed);
    // Although the record is keyed by the options object, the mark is visible on the context
    // itself.
    EXPECT_TRUE(sub->is_overriden());

    // Removing a CAM that an override created drops the creation.
    sub->remove_cam(0, true);
    EXPECT_FALSE(store().has_cam_creation_override("project://ref/sub/__context_options__", "tint", "",
                                                   OverrideSource::NO_GROUP, 1, false));
}

TEST_F(OfOverrideEventsTest, AnOverriddenReferenceFollowsTheNameOfItsObject)
{
    lamp->get_attribute("target")->set_object(bulb, 0, nullptr);
    const ObjectOverrides* lamp_record = record("lamp");
    ASSERT_TRUE(lamp_record);
    const AttributeOverrides* target = lamp_record->find_attribute_overrides("target");
    ASSERT_TRUE(target);
    // The entry stores the reference as text that contains the name of the object. A rename would
    // leave that text pointing at nothing unless the store rewrote it.
    EXPECT_NE(text_of(target->m_stack[0].m_entry.get()).find("bulb"), std::string::npos);
    ASSERT_TRUE(sub->rename_object(*bulb, "globe"));
    // `target` is still the same record after the rename; only its entry has changed, so the text
    // is read afresh through the stack.
    EXPECT_NE(text_of(target->m_stack[0].m_entry.get()).find("globe"), std::string::npos);
}

// The store hears of the end of an object its overridden references point
// to: nothing of it is kept, and a later context event walks only live ones.
TEST_F(OfOverrideEventsTest, AReferredObjectThatIsDeletedLeavesTheStore)
{
    // Two references are overridden: the one to `bulb` loses its object, while the one from
    // `lamp_2` to `lamp` stays valid and shows at the end that refreshing still works.
    lamp->get_attribute("target")->set_object(bulb, 0, nullptr);
    lamp_2->get_attribute("target")->set_object(lamp, 0, nullptr);
    ASSERT_TRUE(store().get_referenced_object_records(bulb));
    // After the removal this pointer serves only as a lookup key for the store and is never
    // dereferenced.
    OfObject* const gone = bulb;
    app.get_factory().remove_object(*bulb);
    ASSERT_FALSE(sub->object_exists("bulb"));
    EXPECT_FALSE(store().get_referenced_object_records(gone));
    // A renamed context makes the store refresh what lies under it.
    OfContext* later = ref.add_context("later", nullptr);
    ASSERT_TRUE(later);
    ASSERT_TRUE(later->add_object("stand", "Thing", 0, 0));
    ASSERT_TRUE(later->rename("afterwards"));
    // Renaming `lamp` is a second event after the deletion, and it must reach the record of
    // `lamp_2`, whose stored text has to change to "lamp_1".
    ASSERT_TRUE(ref.rename_object(*lamp, "lamp_1"));
    const AttributeOverrides* kept = record("lamp_2")->find_attribute_overrides("target");
    ASSERT_TRUE(kept);
    EXPECT_NE(text_of(kept->m_stack[0].m_entry.get()).find("lamp_1"), std::string::npos);
}

// The record of a reference whose attribute is gone with its object keeps
// what it stored: renaming the object it pointed to reads no dead attribute.
TEST_F(OfOverrideEventsTest, ARenameAfterTheOverriddenAttributeIsGoneLeavesItsRecord)
{
    // Both attributes refer to the same bulb, so one rename concerns a record whose attribute is
    // gone and another whose attribute is alive.
    lamp->get_attribute("target")->set_object(bulb, 0, nullptr);
    lamp_2->get_attribute("target")->set_object(bulb, 0, nullptr);
    const AttributeOverrides* gone = record("lamp")->find_attribute_overrides("target");
    ASSERT_TRUE(gone);
    // The text is copied out before the lamp is removed, because neither the record nor its entry
    // is sure to outlive the object.
    const std::string stored = text_of(gone->m_stack[0].m_entry.get());
    app.get_factory().remove_object(*lamp);
    ASSERT_FALSE(ref.object_exists("lamp"));
    ASSERT_TRUE(sub->rename_object(*bulb, "globe"));
    const ObjectOverrides* kept = record("lamp");
    // The store may either drop the record with its object or keep it. If it is kept, its text
    // must be exactly what it was before the removal, without the new name "globe".
    const AttributeOverrides* target = kept ? kept->find_attribute_overrides("target") : nullptr;
    if (target) {
        EXPECT_EQ(text_of(target->m_stack[0].m_entry.get()), stored);
    }
    // The live one follows the name.
    const AttributeOverrides* live = record("lamp_2")->find_attribute_overrides("target");
    ASSERT_TRUE(live);
    EXPECT_NE(text_of(live->m_stack[0].m_entry.get()).find("globe"), std::string::npos);
}

} // namespace
