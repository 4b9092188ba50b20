// Override records: merges of reasons and entries, move-only ownership,
// clones, reason texts and the top-level tests of stacks.
#include <gtest/gtest.h>

#include <memory>

#include "qd_of/of_overrides.h"
#include "qd_text_parser/parser_entry.h"

namespace {

// Builds an entry with a name and one string, which the tests read back with `get_string(0)`. The
// caller owns it and hands it on to a record.
std::unique_ptr<ParserEntry> entry(const char* name, const char* value)
{
    auto result = std::make_unique<ParserEntry>(CoreString(name), ParserEntry::TYPE_IDENTIFIER, 0, 0);
    result->add_string(value);
    return result;
}

// An empty path stands for the top-level reference itself, and a path such as "ref1" for one
// nested in it. Without a group index the source is a direct edit.
OverrideSource source(const char* path, const uint32_t& group = OverrideSource::NO_GROUP)
{
    OverrideSource result;
    result.m_context_path = path;
    result.m_group_index = group;
    return result;
}

TEST(OfOverrideRecordsTest, AttributeMergeFoldsReasonsAndTakesTheIncomingEntry)
{
    struct Case {
        uint32_t own;
        uint32_t incoming;
        uint32_t expected;
    };
    // In the first row 0x11 loses 0x10, keeps 0x01 and gains 0x04, which makes 0x05. In the
    // second, 0x06 loses 0x04, keeps 0x02 and gains 0x08, which makes 0x0A.
    const Case cases[] = {
        {0x11, 0x04, 0x05},  // localized clears 0x08-0x80, keeps the loaded bits
        {0x06, 0x08, 0x0A},  // unlocalized clears 0x04 and 0x10-0x80
        {0x20, 0x40, 0x40},  // value unchanged replaces loaded unchanged
        {0x30, 0x40, 0x30},  // ... but not over a changed value
        {0x84, 0x20, 0x84},  // anything else keeps the reasons
    };
    for (const Case& c : cases) {
        AttributeOverrideInfos own(source(""), c.own);
        own.m_entry = entry("value", "old");
        AttributeOverrideInfos incoming(source(""), c.incoming);
        incoming.m_entry = entry("value", "new");
        // The entry is taken over in every row, even where the reasons stay as they were: 0x84
        // merged with 0x20 remains 0x84 but still ends up with "new". The merge moves the entry,
        // so `incoming` is changed and left without one.
        own.merge(incoming);
        EXPECT_EQ(own.m_reasons, c.expected) << std::hex << c.own << " <- " << c.incoming;
        ASSERT_TRUE(own.m_entry);
        EXPECT_EQ(own.m_entry->get_string(0), "new");
        EXPECT_FALSE(incoming.m_entry);
    }
}

TEST(OfOverrideRecordsTest, ObjectMergeSwitchesPairedReasonsAndTakesComments)
{
    ObjectOverrideInfos own(source(""), 0x01 | 0x10);
    own.m_comment_entry = entry("comment", "before");
    ObjectOverrideInfos incoming(source(""), 0x02 | 0x20 | 0x04);
    incoming.m_comment_entry = entry("comment", "after");
    own.merge(incoming);
    // 0x11 merged with 0x26 gives 0x26: 0x02 displaces its opposite 0x01, 0x20 displaces 0x10, and
    // 0x04 meets no opposite and is simply added.
    EXPECT_EQ(own.m_reasons, 0x02u | 0x20u | 0x04u);
    ASSERT_TRUE(own.m_comment_entry);
    EXPECT_EQ(own.m_comment_entry->get_string(0), "after");
    EXPECT_FALSE(incoming.m_comment_entry);
}

TEST(OfOverrideRecordsTest, ObjectMergeFoldsCustomAttributesAndCamsByName)
{
    ObjectOverrideInfos own(source(""), 0);
    ObjectOverrideInfos::CustomAttrInfos kept;
    kept.m_name = "size";
    kept.m_entry = entry("double", "size");
    // The element owns its entry, so it is moved into the list, and `kept` should not be read
    // afterwards.
    own.m_custom_attributes.add(std::move(kept));

    ObjectOverrideInfos incoming(source(""), 0);
    ObjectOverrideInfos::CustomAttrInfos changed;
    changed.m_name = "size";
    changed.m_group = "shading";
    changed.m_entry = entry("double", "size2");
    incoming.m_custom_attributes.add(std::move(changed));
    ObjectOverrideInfos::CustomAttrInfos added;
    added.m_name = "extra";
    added.m_entry = entry("long", "extra");
    incoming.m_custom_attributes.add(std::move(added));
    // A removal without an entry has to pass through the merge as well, so the merge cannot rely
    // on `m_entry` being set.
    ObjectOverrideInfos::CustomAttrInfos removal;  // as read from a file: no entry
    removal.m_name = "gone";
    removal.m_removed = true;
    incoming.m_custom_attributes.add(std::move(removal));
    ObjectOverrideInfos::CamAttrInfos cam;
    cam.m_name = "cam";
    cam.m_rule = "./*";
    cam.m_entry = entry("double", "cam");
    incoming.m_cams.add(std::move(cam));

    own.merge(incoming);
    // "size" exists on both sides and is replaced at its old position 0, while "extra" and "gone"
    // are appended in their incoming order. One existing element plus two new ones makes three.
    ASSERT_EQ(own.m_custom_attributes.get_count(), 3u);
    EXPECT_EQ(own.m_custom_attributes[0].m_group, "shading");
    EXPECT_EQ(own.m_custom_attributes[0].m_entry->get_string(0), "size2");
    EXPECT_EQ(own.m_custom_attributes[1].m_name, "extra");
    EXPECT_TRUE(own.m_custom_attributes[2].m_removed);
    ASSERT_EQ(own.m_cams.get_count(), 1u);
    EXPECT_EQ(own.m_cams[0].m_rule, "./*");
    // The lists are moved out of the incoming record, which is left empty and must not be merged a
    // second time.
    EXPECT_TRUE(incoming.m_custom_attributes.is_empty());
    EXPECT_TRUE(incoming.m_cams.is_empty());
}

TEST(OfOverrideRecordsTest, RecordsMoveTheirEntriesAndCloneIndependently)
{
    static_assert(!std::is_copy_constructible_v<AttributeOverrideInfos>, "records are move-only");
    static_assert(!std::is_copy_assignable_v<ObjectOverrideInfos>, "records are move-only");
    static_assert(!std::is_copy_constructible_v<AttributeOverrides>, "records are move-only");

    AttributeOverrideInfos first(source("ref1", 2), 0x04);
    first.m_entry = entry("value", "v");
    AttributeOverrideInfos moved(std::move(first));
    EXPECT_TRUE(moved.m_entry);
    EXPECT_EQ(moved.m_source.m_group_index, 2u);

    AttributeOverrideInfos copy;
    // Records cannot be copied, so `clone` is the explicit way to duplicate one. It makes a new
    // entry with equal text, which is why the pointers must differ.
    moved.clone(copy);
    ASSERT_TRUE(copy.m_entry);
    EXPECT_NE(copy.m_entry.get(), moved.m_entry.get());
    EXPECT_EQ(copy.m_entry->get_string(0), "v");
    EXPECT_EQ(copy.m_source.m_context_path, "ref1");
    EXPECT_EQ(copy.m_reasons, 0x04u);
    // Releasing the source shows that the clone shares nothing with it: its entry must still be
    // there.
    moved.release();
    EXPECT_TRUE(copy.m_entry);
}

TEST(OfOverrideRecordsTest, ReasonTextsFollowTheirFixedOrder)
{
    EXPECT_EQ(AttributeOverrideInfos::get_attribute_reason(0), "");
    // The texts do not follow the bits: 0x40 is the unchanged value in the merge table above, yet
    // the text of 0x80, "Value changed", comes first. Zero reasons give an empty text, without a
    // stray separator.
    EXPECT_EQ(AttributeOverrideInfos::get_attribute_reason(0x01 | 0x40 | 0x80),
              "Loaded Unlocalized, Value changed, Value unchanged");
    EXPECT_EQ(ObjectOverrideInfos::get_object_reason(0x01 | 0x20 | 0x80), "Locked, Comment changed, Colortag changed");
}

TEST(OfOverrideRecordsTest, TopLevelTestsLookAtTheFirstRecordOnly)
{
    AttributeOverrides attr;
    EXPECT_FALSE(attr.has_top_level_override());
    // A record is top-level when its context path is empty. An empty stack has no first record and
    // counts as not top-level, and "ref1" in first place does not qualify either.
    attr.m_stack.add(AttributeOverrideInfos(source("ref1"), 0x04));
    attr.m_stack.add(AttributeOverrideInfos(source("ref1/ref2"), 0x04));
    EXPECT_FALSE(attr.has_top_level_override());

    ObjectOverrides object;
    EXPECT_FALSE(object.has_top_level_override());
    object.m_stack.add(ObjectOverrideInfos(source(""), 0x01));
    EXPECT_TRUE(object.has_top_level_object_override());
    // The object's own stack and its attribute overrides are tested separately, so a top-level
    // lock on the object does not make its attributes count as overridden.
    EXPECT_FALSE(object.has_top_level_attribute_override());
    auto top = std::make_unique<AttributeOverrides>();
    top->m_stack.add(AttributeOverrideInfos(source(""), 0x04));
    // The object owns its attribute overrides, so `top` is handed over and is null from here on.
    object.m_attribute_overrides.add(std::move(top));
    EXPECT_TRUE(object.has_top_level_attribute_override());
}

} // namespace
