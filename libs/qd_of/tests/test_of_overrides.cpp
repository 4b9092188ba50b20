// The override store: keys and paths by whole components, nested override
// contexts, stack order and merges, the "overrides" entry read and written
// back, adding and removing records on live items, the referenced-object
// table and the rewriting of stored paths for a new root.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_object.h"
#include "qd_of/of_overrides.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_value.h"

// Exercises the bookkeeping of an override store, mostly with records a test makes itself rather
// than with recorded edits. The access struct forwards to underscore-named members of OfOverrides,
// so a test can place a record with a chosen source path, group index and reasons, or read an
// entry into a chosen group. The fixture builds a "ref" context holding two objects and turns off
// the store's event listening before a test body runs. Tests then fill the store and look at the
// override tree, at the order of a stack, or at the text the store writes back. Entry texts are
// compared after parsing, so their layout in the source does not matter.
struct OfOverridesTestAccess {
    // Returns true when the path names the top context or something above it, and then leaves key
    // as it was. A path below the top context returns false and puts the remainder into key. An
    // unrelated path also returns false but leaves key alone, so the result by itself does not
    // tell whether a key was written.
    static bool to_key(const OfContext& top, const char* path, CoreString& key)
    {
        return OfOverrides::_from_path_to_key(top, path, key);
    }
    // With exclude set, a key that equals one of the paths is refused and just the keys below it
    // pass. Without it, the equal key passes too.
    static bool consider(const char* key, const CoreVector<CoreString>& paths, const bool& exclude)
    {
        return OfOverrides::_is_override_to_consider(key, paths, exclude);
    }
    // Puts one record into the stack of the given attribute and returns that attribute's
    // overrides. The source is filled field by field, so a path such as "ref1/ref2" needs no
    // context of that name to exist. Calls with the same key and attribute add to one shared
    // stack.
    static AttributeOverrides* place(OfOverrides& overrides, const char* key, const char* attr, const char* path,
                                     const uint32_t& group, const uint32_t& reasons)
    {
        OverrideSource source;
        source.m_context_path = path;
        source.m_group_index = group;
        AttributeOverrideInfos record(source, reasons);
        CoreSharedPointer<ObjectOverrides> object;
        AttributeOverrides* result = nullptr;
        overrides._create_attribute_override_infos(object, key, attr, record, result, nullptr);
        return result;
    }
    // Appends an empty table at the end, so its index is the table count before the call: two
    // calls on a store without groups give indices 0 and 1. A test adds the table first and then
    // reads into that index.
    static void add_group_table(OfOverrides& overrides) { overrides.m_override_groups.add(std::make_unique<OverrideGroupInfos>()); }
    // The options the overrides read an attribute's override values with, and an object's entry with.
    static OfSerialOptions for_values(const OfOverrides& overrides, const OfContext& context)
    {
        // Works on a copy, because the defaults are shared and other reads must not inherit the
        // override marks.
        OfSerialOptions options(OfSerialOptions::get_default());
        overrides._prepare_options_for_attributes(context, options);
        return options;
    }
    static OfSerialOptions for_object(const OfOverrides& overrides, const OfSerialOptions& from)
    {
        // Starts from the options passed in, not from the defaults, so marks set for attribute
        // values are present and have to be cleared by the preparation.
        OfSerialOptions options(from);
        overrides._prepare_options_for_object(options);
        return options;
    }
    // Unlike the deserialize call used elsewhere, this takes the group index, so the records are
    // filed as coming from that group table instead of as direct overrides.
    static void read(OfOverrides& overrides, const ParserEntry& entry, const uint32_t& group)
    {
        overrides._deserialize(group, entry, OfSerialOptions::get_default());
    }
};

namespace {

// Group index of a record that belongs to no group table, that is, a direct override.
const uint32_t NO_GROUP = OverrideSource::NO_GROUP;

// Parses the text as the body of a temporary group and returns a copy of its first entry. The copy
// is needed because the group ends with this function. Text without entries gives null, so callers
// that dereference the result at once must pass text that holds one.
std::unique_ptr<ParserEntry> parse_entry(const std::string& text)
{
    ParserGroup group("GROUP");
    group.set_text(CoreString(text.c_str()), default_parser_serial_version, nullptr);
    if (group.get_entry_count() == 0) return nullptr;
    return std::make_unique<ParserEntry>(*group.get_entry(0));
}

// Copies into a std::vector so that a whole list, order included, can be compared with a literal
// in one expectation.
template <class T>
std::vector<T> as_vector(const CoreVector<T>& items)
{
    return std::vector<T>(items.begin(), items.end());
}

// Turns a missing entry into "<null>", so an entry that was expected but not produced shows up as
// a readable text difference instead of a null dereference.
std::string text_of(const ParserEntry* entry)
{
    if (!entry) return "<null>";
    CoreString text;
    entry->get_text(text, true, 1);
    return text.get_data();
}

// Holds one application with the context "ref" and the objects "lamp" and "lamp_2". The second
// name begins with the first, which lets tests catch code that compares keys by text prefix
// instead of by whole components.
class OfOverridesTest : public ::testing::Test {
protected:
    OfOverridesTest()
    {
        // The classes go in before the objects, since add_object looks for "Thing" by name. Its
        // "size" attribute carries plain values and "target" carries references to other objects.
        app.get_factory().get_classes().add("Generic", "", 0);
        OfClass* thing = app.get_factory().get_classes().add("Thing", "", 0);
        thing->add_attribute("size", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        thing->add_attribute("target", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT,
                             "");
        ref = app.get_factory().get_root().add_context("ref", &OfFileReferenceContextEngine::class_info());
        lamp = ref->add_object("lamp", "Thing", 0, 0);
        lamp_2 = ref->add_object("lamp_2", "Thing", 0, 0);
        // These tests make their records themselves.
        store().set_listening_events(false);
    }
    // Returns the store of the engine when it has one, otherwise a store made on first use and
    // kept. Repeated calls therefore give the same store within a test, and the listening switch
    // set in the constructor still holds in the test body.
    OfOverrides& store()
    {
        if (OfOverrides* own = engine(*ref).get_overrides()) return *own;
        if (!standalone) standalone = std::make_unique<OfOverrides>(engine(*ref));
        return *standalone;
    }
    // The unchecked cast is valid just for contexts whose engine derives from
    // OfOverridesContextEngine, as that of "ref" does.
    static OfOverridesContextEngine& engine(OfContext& context)
    {
        return static_cast<OfOverridesContextEngine&>(context.get_engine());
    }

    OfTestApp app;
    OfContext* ref = nullptr;
    OfObject* lamp = nullptr;
    OfObject* lamp_2 = nullptr;
    // Declared after app so that it is destroyed first: it was built on an engine that belongs to
    // a context inside app.
    std::unique_ptr<OfOverrides> standalone;
};

// The object options are made from the value options, so both marks are set beforehand and the
// test sees them being cleared, not merely absent.
TEST_F(OfOverridesTest, TheValuesOfAttributeOverridesAreReadWithOptionsThatSaySo)
{
    const OfSerialOptions values = OfOverridesTestAccess::for_values(store(), *ref);
    EXPECT_TRUE(values.m_reading_override_values);
    EXPECT_TRUE(values.m_mode & OfSerialOptions::MODE_REPLACE);
    // The object entry read after them is no attribute's values.
    const OfSerialOptions object = OfOverridesTestAccess::for_object(store(), values);
    EXPECT_FALSE(object.m_reading_override_values);
    EXPECT_FALSE(object.m_mode & OfSerialOptions::MODE_REPLACE);
    // Both preparations worked on copies, so the shared defaults must still be unmarked.
    EXPECT_FALSE(OfSerialOptions::get_default().m_reading_override_values);
}

TEST_F(OfOverridesTest, PathsBecomeKeysByWholeComponents)
{
    struct Case {
        const char* path;
        bool names_top_or_ancestor;
        const char* key;  // as left in the output
    };
    const Case cases[] = {
        {"project://ref/sub/obj", false, "sub/obj"},
        {"project://ref/lamp", false, "lamp"},
        {"project://ref", true, "unchanged"},
        {"project:/", true, "unchanged"},
        {"project://ref2/obj", false, "unchanged"},
        {"project://re", false, "unchanged"},
        {"", false, "unchanged"},
    };
    for (const Case& c : cases) {
        // The starting text is no possible result of these paths, so a key that was written by
        // mistake is noticed.
        CoreString key("unchanged");
        EXPECT_EQ(OfOverridesTestAccess::to_key(*ref, c.path, key), c.names_top_or_ancestor) << c.path;
        EXPECT_EQ(key, c.key) << c.path;
    }

    // With exclude set, "ref1" stands for the context itself. Its options are stored under
    // "ref1/__context_options__" and count as part of the context, so they drop out with it, while
    // "ref1/obj" stays.
    const CoreVector<CoreString> ref1{"ref1"};
    EXPECT_TRUE(OfOverridesTestAccess::consider("ref1/obj", ref1, true));
    EXPECT_FALSE(OfOverridesTestAccess::consider("ref1", ref1, true));
    EXPECT_FALSE(OfOverridesTestAccess::consider("ref1/__context_options__", ref1, true));
    EXPECT_TRUE(OfOverridesTestAccess::consider("ref1", ref1, false));
    // "ref10" begins with "ref1" and "lamp_2" with "lamp", yet neither is the same component nor
    // lies below it.
    EXPECT_FALSE(OfOverridesTestAccess::consider("ref10/obj", ref1, false));
    const CoreVector<CoreString> lamp_key{"lamp"};
    EXPECT_FALSE(OfOverridesTestAccess::consider("lamp_2", lamp_key, false));
    // Neither an empty path nor an empty list acts as a wildcard here: both select nothing.
    const CoreVector<CoreString> empty_key{""};
    EXPECT_FALSE(OfOverridesTestAccess::consider("lamp", empty_key, false));
    EXPECT_FALSE(OfOverridesTestAccess::consider("lamp", CoreVector<CoreString>(), false));
}

TEST_F(OfOverridesTest, RelativePathsAndSortedOrders)
{
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"project://ref/a/b", "project://a/b"},
        {"project://ref/a", "project://a"},
        {"project://other/x", "ext://other/x"},
        {"project://ref2/x", "ext://ref2/x"},
        {"ext://lib/x", "ext://lib/x"},
        {"textures/wood.tx", "textures/wood.tx"},
    };
    for (const Case& c : cases) EXPECT_EQ(OfOverrides::make_relative_path(c.path, *ref), c.expected) << c.path;

    // One output list serves three calls with shrinking input, so the test also shows that old
    // content is replaced, down to an empty list for empty input.
    CoreVector<uint32_t> order;
    OfOverrides::sort_paths(CoreVector<CoreString>{"b", "a", "c"}, order);
    EXPECT_EQ(as_vector(order), (std::vector<uint32_t>{1, 0, 2}));
    OfOverrides::sort_paths(CoreVector<CoreString>{"only"}, order);
    EXPECT_EQ(as_vector(order), (std::vector<uint32_t>{0}));
    OfOverrides::sort_paths(CoreVector<CoreString>(), order);
    EXPECT_TRUE(order.is_empty());
}

TEST_F(OfOverridesTest, NestedOverrideContextsAreFoundLevelByLevel)
{
    // Layout: ref holds inner and plain, inner holds deep, plain holds r2. The contexts plain and
    // other use the project engine, so they are not override contexts themselves.
    OfContext* inner = ref->add_context("inner", &OfFileReferenceContextEngine::class_info());
    OfContext* deep = inner->add_context("deep", &OfFileReferenceContextEngine::class_info());
    OfContext* plain = ref->add_context("plain", &OfProjectContextEngine::class_info());
    OfContext* r2 = plain->add_context("r2", &OfFileReferenceContextEngine::class_info());
    OfContext* other = app.get_factory().get_root().add_context("other", &OfProjectContextEngine::class_info());

    // The nearest search stops at the first override context on a branch: it finds inner without
    // going on to deep, but looks through plain and finds r2.
    CoreVector<OfContext*> nearest;
    OfOverrides::get_sub_override_contexts(*ref, nearest);
    EXPECT_EQ(as_vector(nearest), (std::vector<OfContext*>{inner, r2}));
    // The full search also descends into the override contexts it finds, parent before child, so
    // deep comes between inner and r2.
    CoreVector<OfContext*> all;
    OfOverrides::get_all_sub_override_contexts(*ref, all);
    EXPECT_EQ(as_vector(all), (std::vector<OfContext*>{inner, deep, r2}));

    // For deep, the top is the outermost override context, ref, while the parent is the next one
    // up, inner. A context with no override context above it, such as ref or other, is its own
    // top, and ref has a null parent.
    EXPECT_EQ(OfOverrides::get_top_override_context(*deep), ref);
    EXPECT_EQ(OfOverrides::get_parent_override_context(*deep), inner);
    EXPECT_EQ(OfOverrides::get_top_override_context(*ref), ref);
    EXPECT_EQ(OfOverrides::get_top_override_context(*other), other);
    EXPECT_EQ(OfOverrides::get_parent_override_context(*ref), nullptr);

    // The source path runs from the first context down to the second, giving "inner/deep". The
    // same context twice gives an empty path, which is what marks a top level override.
    const OverrideSource source(*ref, *deep, 2);
    EXPECT_EQ(source.m_context_path, "inner/deep");
    EXPECT_EQ(source.m_group_index, 2u);
    EXPECT_TRUE(OverrideSource(*ref, *ref, NO_GROUP).is_top_level_override());
}

TEST_F(OfOverridesTest, StacksKeepSourceOrderAndMergeOneRecordPerSource)
{
    OfOverrides& overrides = store();
    struct Add {
        const char* path;
        uint32_t group;
        uint32_t reasons;
    };
    // Nine additions for seven different sources, in scrambled order. The sources ("", 2) and ("",
    // NO_GROUP) come twice with other reasons, which tests merging as well as sorting.
    const Add adds[] = {
        {"ref1", NO_GROUP, 0x04}, {"", 0, 0x04},          {"ref1/ref2", NO_GROUP, 0x04}, {"", NO_GROUP, 0x04},
        {"", 2, 0x04},            {"ref1-a", NO_GROUP, 0x04}, {"ref1", 1, 0x04},          {"", 2, 0x08},
        {"", NO_GROUP, 0x40},
    };
    AttributeOverrides* attr = nullptr;
    // The additions share one object key and attribute, so the pointer from the last call shows
    // the complete stack.
    for (const Add& add : adds) attr = OfOverridesTestAccess::place(overrides, "lamp", "size", add.path, add.group,
                                                                    add.reasons);
    ASSERT_TRUE(attr);
    struct Expected {
        const char* path;
        uint32_t group;
        uint32_t reasons;
    };
    // Within a path the direct record comes first, then groups from the higher index to the lower:
    // direct, 2, 0. Paths sort by component, so "ref1/ref2" stays right behind "ref1", although
    // '-' precedes '/' in plain character order and would put "ref1-a" between them. Merging
    // turned 0x04 into 0x08 for ("", 2), while 0x04 stayed when 0x40 was added for the direct top
    // record.
    const Expected expected[] = {
        {"", NO_GROUP, 0x04}, {"", 2, 0x08},          {"", 0, 0x04},           {"ref1", NO_GROUP, 0x04},
        {"ref1", 1, 0x04},    {"ref1/ref2", NO_GROUP, 0x04}, {"ref1-a", NO_GROUP, 0x04},
    };
    // Must stop the test on a mismatch, because the loop indexes the stack by the expected count.
    ASSERT_EQ(attr->m_stack.get_count(), std::size(expected));
    for (unsigned int i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(attr->m_stack[i].m_source.m_context_path, expected[i].path) << i;
        EXPECT_EQ(attr->m_stack[i].m_source.m_group_index, expected[i].group) << i;
        EXPECT_EQ(attr->m_stack[i].m_reasons, expected[i].reasons) << i;
    }

    // Searches: equal, below by whole components, both.
    uint32_t first = 0, last = 0;
    // Both bounds are inclusive. "ref1" has its direct and group records at 3 and 4, and
    // "ref1/ref2" at 5 lies below it. "ref1-a" at 6 is outside both searches.
    ASSERT_TRUE(attr->find_stack_range("ref1", OfOverrides::SEARCH_EQUAL, first, last));
    EXPECT_EQ(first, 3u);
    EXPECT_EQ(last, 4u);
    ASSERT_TRUE(attr->find_stack_range("ref1", OfOverrides::SEARCH_BELOW, first, last));
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(last, 5u);
    ASSERT_TRUE(attr->find_stack_range("ref1", OfOverrides::SEARCH_EQUAL | OfOverrides::SEARCH_BELOW, first, last));
    EXPECT_EQ(first, 3u);
    EXPECT_EQ(last, 5u);
    // Below the empty path lie the records of nested sources, 3 to 6. The three top level records
    // at 0 to 2 are equal to that path, not below it.
    ASSERT_TRUE(attr->find_stack_range("", OfOverrides::SEARCH_BELOW, first, last));
    EXPECT_EQ(first, 3u);
    EXPECT_EQ(last, 6u);
    // "ref" is no component of any source path, and a search without mode bits has nothing to
    // match, so both report no range.
    EXPECT_FALSE(attr->find_stack_range("ref", OfOverrides::SEARCH_BELOW, first, last));
    EXPECT_FALSE(attr->find_stack_range("ref1", 0, first, last));
}

TEST_F(OfOverridesTest, TheOverridesEntryReadsIntoRecordsAndWritesBackTheSame)
{
    // The text lists its parts in the order the store writes them, which allows the round trip
    // comparison at the end. The context entry with the empty path comes last so that it can be
    // cut off there.
    const std::string saved = R"(overrides {
        object "lamp" {
            size 2
            label { value "x" #unlocalized yes #value_unchanged yes }
            locked no
            disabled yes
            comment "note"
            colortag "red"
            custom_attributes {
                removed_names "old"
                attribute_group "shading" { double "gain" { value 1 } double "bias" { value 0 } }
                long "count" { value 3 }
            }
            CAMs { removed_names "gone" CAM { cam_rule "./*" double "cam_size" { value 1 } cam_disabled yes } }
        }
        context "inner" { override_groups { value "a" #value_unchanged yes } }
        context "" { locked yes }
    })";
    std::unique_ptr<ParserEntry> entry = parse_entry(saved);
    ASSERT_TRUE(entry);
    OfOverrides& overrides = store();
    overrides.deserialize(*entry, OfSerialOptions::get_default());

    // An explicit "locked no" is an override with a bit of its own, 0x02, not the absence of one.
    // Disabling gives 0x04, and the comment and color tag account for 0x20 and 0x80.
    EXPECT_EQ(overrides.get_object_override_reason_from_key("lamp", "", OfOverrides::SEARCH_EQUAL), 0x02u | 0x04u | 0x20u | 0x80u);
    EXPECT_EQ(overrides.get_attribute_override_reason_from_key("lamp", "size", "", OfOverrides::SEARCH_EQUAL), 0x04u);
    // The value flags choose the reason: a plain value gives 0x04, "label" with both flags gives
    // 0x08, and a value flagged just as unchanged gives 0x40 below.
    EXPECT_EQ(overrides.get_attribute_override_reason_from_key("lamp", "label", "", OfOverrides::SEARCH_EQUAL), 0x08u);
    // A context entry is filed under the context's path plus "__context_options__", so it shares
    // the tree with the object entries.
    EXPECT_EQ(overrides.get_attribute_override_reason_from_key("inner/__context_options__", "override_groups", "",
                                                               OfOverrides::SEARCH_EQUAL),
              0x40u);
    EXPECT_EQ(overrides.get_override_tree()->get_count(), 2u) << "the context entry with an empty path is skipped";

    const ObjectOverrides& lamp_record = **overrides.get_override_tree()->find("lamp");
    ASSERT_EQ(lamp_record.m_stack.get_count(), 1u) << "one record per source";
    const ObjectOverrideInfos& record = lamp_record.m_stack[0];
    // Removed names come first, then additions in reading order: "old", "gain", "bias", "count".
    // The two from the attribute_group block carry "shading" as their group, and "count" outside
    // it has an empty group.
    ASSERT_EQ(record.m_custom_attributes.get_count(), 4u);
    EXPECT_TRUE(record.m_custom_attributes[0].m_removed);
    EXPECT_EQ(record.m_custom_attributes[1].m_group, "shading");
    EXPECT_EQ(record.m_custom_attributes[3].m_name, "count");
    EXPECT_EQ(record.m_custom_attributes[3].m_group, "");
    // Same layout as the custom attributes: the removed name "gone" takes index 0, so the CAM
    // entry is at index 1.
    ASSERT_EQ(record.m_cams.get_count(), 2u);
    EXPECT_TRUE(record.m_cams[1].m_disabled);
    EXPECT_EQ(record.m_cams[1].m_rule, "./*");

    // The caller owns the returned entry, hence the unique_ptr around it.
    std::unique_ptr<ParserEntry> written(overrides.serialize(OfSerialOptions::get_default()));
    // Cuts the source text before the skipped empty context and closes the outer block again with
    // a brace.
    std::unique_ptr<ParserEntry> expected = parse_entry(saved.substr(0, saved.find("        context \"\"")) + "}");
    EXPECT_EQ(text_of(written.get()), text_of(expected.get()));
}

TEST_F(OfOverridesTest, ReadingTheSameSourceTwiceMergesAndGroupRecordsAreNotWritten)
{
    OfOverrides& overrides = store();
    overrides.deserialize(*parse_entry("overrides { object \"lamp\" { locked yes size 1 } }"),
                          OfSerialOptions::get_default());
    overrides.deserialize(*parse_entry("overrides { object \"lamp\" { locked no size 2 } }"),
                          OfSerialOptions::get_default());
    // "locked yes" followed by "locked no" leaves just 0x02. The two lock states exclude each
    // other, so the later reading replaces the earlier one instead of adding its bit.
    EXPECT_EQ(overrides.get_object_override_reason_from_key("lamp", "", OfOverrides::SEARCH_EQUAL), 0x02u);
    std::unique_ptr<ParserEntry> written(overrides.serialize(OfSerialOptions::get_default()));
    // The lock is written after the attributes, so "size" comes first here although the text that
    // was read had it second.
    EXPECT_EQ(text_of(written.get()), text_of(parse_entry("overrides { object \"lamp\" { size 2 locked no } }").get()));

    // Overrides that come only from a group are read again from the group, never written.
    auto owner = std::make_unique<OfOverrides>(engine(*ref));
    OfOverrides& grouped = *owner;
    // The table has to be there before the read below files its records under index 0.
    OfOverridesTestAccess::add_group_table(grouped);
    OfOverridesTestAccess::read(grouped, *parse_entry("overrides { object \"lamp_2\" { size 5 } }"), 0);
    EXPECT_EQ(grouped.get_attribute_override_reason_from_key("lamp_2", "size", "",
                                                             OfOverrides::SEARCH_EQUAL | OfOverrides::SEARCH_GROUPS),
              0x04u);
    EXPECT_EQ(grouped.get_override_group_table(0)->get_count(), 1u);
    // With no direct record to write, the result is null, not an empty "overrides" entry.
    std::unique_ptr<ParserEntry> none(grouped.serialize(OfSerialOptions::get_default()));
    EXPECT_EQ(none, nullptr);
}

TEST_F(OfOverridesTest, AMalformedEntryWarnsAndReadsNothing)
{
    // Created before the first read, since it has to be listening when the warning is issued.
    CoreLogCapture log;
    OfOverrides& overrides = store();
    // The entry is named "override", without the final s, so it is refused as a whole and the
    // well-formed object inside is not read.
    overrides.deserialize(*parse_entry("override { object \"lamp\" { size 1 } }"), OfSerialOptions::get_default());
    EXPECT_TRUE(log.contains("Invalid overrides deserialization format\n"));
    // The outer name is right this time and the children are wrong: a number in place of a key, an
    // extra number where the block belongs, and an unknown keyword. They are skipped one by one
    // and leave no empty records in the tree.
    overrides.deserialize(*parse_entry("overrides { object 3 { size 1 } object \"lamp\" 4 thing \"x\" { } }"),
                          OfSerialOptions::get_default());
    EXPECT_EQ(overrides.get_override_tree()->get_count(), 0u);
}

TEST_F(OfOverridesTest, AddingOnALiveAttributeMarksItAndRemovingStoredOrAppliedRecordsClearsTheMarks)
{
    OfOverrides& overrides = store();
    OfAttr* size = lamp->attribute_exists("size");
    ASSERT_TRUE(size);
    // The store is not listening, so this makes no record. It gives the attribute a live value for
    // the call below to pick up.
    size->set_double(3.0);

    // A default source means top level and no group. The record carries no entry of its own, which
    // is why the live value 3.0 ends up in it.
    AttributeOverrideInfos edit(OverrideSource(), AttributeOverrideInfos::REASON_LOCALIZED);
    overrides.add_attribute_override("lamp", "size", edit, size);
    EXPECT_TRUE(size->is_overriden());
    EXPECT_TRUE(lamp->is_overriden());
    const AttributeOverrides* record = (*overrides.get_override_tree()->find("lamp"))->find_attribute_overrides("size");
    ASSERT_TRUE(record);
    // Handing over the live attribute makes the record an applied one: it keeps the state from
    // before the override and is linked to the attribute.
    EXPECT_TRUE(record->initial_state_exists());
    EXPECT_TRUE(record->is_partially_applied());
    EXPECT_EQ(record->m_override_kind, uint32_t(OfOverrides::KIND_OBJECT));
    ASSERT_TRUE(record->m_stack[0].m_entry) << "the live value is written into the record";
    EXPECT_EQ(text_of(record->m_stack[0].m_entry.get()), text_of(parse_entry("size 3.0").get()));

    // A stored-state removal leaves applied records alone.
    overrides.remove_overrides(3, "", OfOverrides::SEARCH_EQUAL, OfOverrides::OVERRIDE_STATE_STORED);
    EXPECT_EQ(overrides.get_override_tree()->get_count(), 1u);
    EXPECT_EQ(overrides.get_overriden_attribute_count("", OfOverrides::SEARCH_EQUAL, OfOverrides::OVERRIDE_STATE_APPLIED), 1u);

    // Removing differs from reverting: the record and both marks go, but no earlier value is put
    // back, so the size stays 3.0.
    overrides.remove_overrides(3, "", OfOverrides::SEARCH_EQUAL, OfOverrides::OVERRIDE_STATE_APPLIED);
    EXPECT_EQ(overrides.get_override_tree()->get_count(), 0u);
    EXPECT_FALSE(size->is_overriden());
    EXPECT_FALSE(lamp->is_overriden());
    EXPECT_EQ(size->get_double(), 3.0) << "removing leaves the live value";
}

TEST_F(OfOverridesTest, RemovalByModeAndPathSelectsDirectOrGroupRecordsOfWholeKeys)
{
    OfOverrides& overrides = store();
    // Both keys get the same three records. In stack order these are the direct one at the top
    // level, the one of group 0, and the direct one from "inner".
    for (const char* key : {"lamp", "lamp_2"}) {
        OfOverridesTestAccess::place(overrides, key, "size", "", NO_GROUP, 0x04);
        OfOverridesTestAccess::place(overrides, key, "size", "", 0, 0x04);
        OfOverridesTestAccess::place(overrides, key, "size", "inner", NO_GROUP, 0x04);
    }
    // Adding SEARCH_GROUPS turns the selection to group records: the direct record with the same
    // empty path stays in place.
    const uint32_t groups = OfOverrides::SEARCH_EQUAL | OfOverrides::SEARCH_GROUPS;
    // Only the group record of the top level of "lamp", not of "lamp_2".
    overrides.remove_overrides(3, CoreVector<CoreString>{"project://ref/lamp"}, "", groups,
                               OfOverrides::OVERRIDE_STATE_ALL, false);
    // These pointers are used again after the later removals. That works because both stacks keep
    // at least one record throughout, so neither attribute's overrides are dropped from the tree.
    const AttributeOverrides* lamp_size = (*overrides.get_override_tree()->find("lamp"))->find_attribute_overrides("size");
    const AttributeOverrides* lamp_2_size =
        (*overrides.get_override_tree()->find("lamp_2"))->find_attribute_overrides("size");
    ASSERT_EQ(lamp_size->m_stack.get_count(), 2u);
    EXPECT_FALSE(lamp_size->m_stack[0].is_from_override_group());
    EXPECT_EQ(lamp_size->m_stack[1].m_source.m_context_path, "inner");
    EXPECT_EQ(lamp_2_size->m_stack.get_count(), 3u);

    // A path outside the top override context selects nothing; the top context itself selects all.
    overrides.remove_overrides(3, CoreVector<CoreString>{"project://elsewhere/lamp"}, "inner",
                               OfOverrides::SEARCH_EQUAL, OfOverrides::OVERRIDE_STATE_ALL, false);
    EXPECT_EQ(lamp_2_size->m_stack.get_count(), 3u);
    // A path naming the top context covers both objects, and the source path "inner" limits the
    // removal to one record in either stack: two become one for "lamp", three become two for
    // "lamp_2".
    overrides.remove_overrides(3, CoreVector<CoreString>{"project://ref"}, "inner", OfOverrides::SEARCH_EQUAL,
                               OfOverrides::OVERRIDE_STATE_ALL, false);
    EXPECT_EQ(lamp_size->m_stack.get_count(), 1u);
    EXPECT_EQ(lamp_2_size->m_stack.get_count(), 2u);
}

TEST_F(OfOverridesTest, ReferencedObjectsAreListedOnlyWhileTheirRecordsLive)
{
    OfOverrides& overrides = store();
    OfAttr* target = lamp->attribute_exists("target");
    ASSERT_TRUE(target);
    // Set before the record is added, because the reference link is taken from the value the
    // record receives.
    target->set_object(lamp_2);
    AttributeOverrideInfos edit(OverrideSource(), AttributeOverrideInfos::REASON_LOCALIZED);
    overrides.add_attribute_override("lamp", "target", edit, target);
    const CoreVector<AttributeOverrides*>* users = overrides.get_referenced_object_records(lamp_2);
    ASSERT_TRUE(users);
    EXPECT_GE(users->get_count(), 1u);
    const AttributeOverrides* record = (*overrides.get_override_tree()->find("lamp"))->find_attribute_overrides("target");
    ASSERT_EQ(record->m_reference_links.get_count(), 1u);
    EXPECT_EQ(record->m_reference_links[0].m_object, lamp_2);

    // An attribute is addressed by the object path, a dot and the attribute name. Taking out its
    // last record also drops the object from the tree and the link to lamp_2, so the lookup
    // returns null, not an empty list.
    overrides.remove_attribute_overrides(3, CoreVector<CoreString>{"project://ref/lamp.target"}, "",
                                         OfOverrides::SEARCH_EQUAL, OfOverrides::OVERRIDE_STATE_ALL);
    EXPECT_EQ(overrides.get_override_tree()->get_count(), 0u);
    EXPECT_EQ(overrides.get_referenced_object_records(lamp_2), nullptr);
}

TEST_F(OfOverridesTest, ANewRootReplacesTheWholeOldRootInNestedReferenceValues)
{
    OfOverrides& overrides = store();
    OfAttr* lamp_target = lamp->attribute_exists("target");
    OfAttr* lamp_2_target = lamp_2->attribute_exists("target");
    lamp_target->set_object(lamp_2);
    lamp_2_target->set_object(ref->add_object("lamp_3", "Thing", 0, 0));
    struct Case {
        const char* key;
        OfAttr* attr;
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {"lamp", lamp_target, "project://old/lamp_2", "project://ref/lamp_2"},
        {"lamp_2", lamp_2_target, "project://older/lamp_3", "project://older/lamp_3"},
    };
    for (const Case& c : cases) {
        // The source path "inner" makes these nested records, and the entry is set by hand because
        // the old root does not exist as a context.
        AttributeOverrides* record = OfOverridesTestAccess::place(overrides, c.key, "target", "inner", NO_GROUP, 0x04);
        record->set_attr(c.attr);
        record->m_stack[0].m_entry = parse_entry(std::string("target \"") + c.value + "\"");
    }
    overrides.change_override_root_path("project://old", *ref);
    for (const Case& c : cases) {
        const AttributeOverrides* record = (*overrides.get_override_tree()->find(c.key))->find_attribute_overrides("target");
        EXPECT_EQ(record->m_stack[0].m_entry->get_string(0), c.expected) << c.value;
    }
}

} // namespace

namespace {

TEST_F(OfOverridesTest, EmptiedGroupTablesAreDeletedAndTheTablesBehindMoveDown)
{
    OfOverrides& overrides = store();
    OfOverridesTestAccess::add_group_table(overrides);
    OfOverridesTestAccess::add_group_table(overrides);
    // Table 0 gets just "lamp" and table 1 just "lamp_2", so removing the records of one object
    // empties exactly one table.
    OfOverridesTestAccess::read(overrides, *parse_entry("overrides { object \"lamp\" { size 5 } }"), 0);
    OfOverridesTestAccess::read(overrides, *parse_entry("overrides { object \"lamp_2\" { size 6 } }"), 1);
    ASSERT_EQ(overrides.get_override_group_table_count(), 2u);
    overrides.remove_overrides(3, CoreVector<CoreString>{"project://ref/lamp"}, "",
                               OfOverrides::SEARCH_EQUAL | OfOverrides::SEARCH_GROUPS, OfOverrides::OVERRIDE_STATE_ALL,
                               false);
    // The group record was the only one "lamp" had, so the object leaves the tree, table 0 is
    // deleted and the former table 1 is now reached at index 0.
    EXPECT_EQ(overrides.get_override_tree()->find("lamp"), nullptr);
    ASSERT_EQ(overrides.get_override_group_table_count(), 1u);
    EXPECT_TRUE(overrides.get_override_group_table(0)->contains("lamp_2"));
}

// The records of a group keep naming the table they are in once an earlier
// table is gone, so that a group added later is not taken for them.
TEST_F(OfOverridesTest, RecordsFollowTheirGroupTableWhenAnEarlierOneIsDeleted)
{
    OfOverrides& overrides = store();
    OfOverridesTestAccess::add_group_table(overrides);
    OfOverridesTestAccess::add_group_table(overrides);
    OfOverridesTestAccess::read(overrides, *parse_entry("overrides { object \"lamp\" { size 5 } }"), 0);
    OfOverridesTestAccess::read(overrides, *parse_entry("overrides { object \"lamp_2\" { size 6 } }"), 1);
    overrides.remove_overrides(3, CoreVector<CoreString>{"project://ref/lamp"}, "",
                               OfOverrides::SEARCH_EQUAL | OfOverrides::SEARCH_GROUPS, OfOverrides::OVERRIDE_STATE_ALL,
                               false);
    ASSERT_EQ(overrides.get_override_group_table_count(), 1u);
    // Looks the stack up afresh on each call, since reading and removing can change the tree in
    // between. The explicit return type keeps it a reference instead of a copy.
    const auto size_stack = [&overrides]() -> const CoreVector<AttributeOverrideInfos>& {
        return (*overrides.get_override_tree()->find("lamp_2"))->find_attribute_overrides("size")->m_stack;
    };
    ASSERT_EQ(size_stack().get_count(), 1u);
    // The record was read with index 1 and must have been renumbered to 0 together with its table.
    EXPECT_EQ(size_stack()[0].m_source.m_group_index, 0u);

    // The new table takes index 1, which the older record used to have. With a stale index the two
    // readings would share one source and merge, leaving one record instead of two.
    OfOverridesTestAccess::add_group_table(overrides);
    OfOverridesTestAccess::read(overrides, *parse_entry("overrides { object \"lamp_2\" { size 7 } }"), 1);
    ASSERT_EQ(size_stack().get_count(), 2u);
    // Two records with different group indices that add up to 1 must be groups 0 and 1. The sum
    // leaves their order open.
    EXPECT_EQ(size_stack()[0].m_source.m_group_index + size_stack()[1].m_source.m_group_index, 1u);
    EXPECT_TRUE(overrides.get_override_group_table(1)->contains("lamp_2"));
}

TEST_F(OfOverridesTest, SettingsWriteReferencesRelativeAndStoringDropsInitialStates)
{
    OfOverrides& overrides = store();
    OfAttr* target = lamp->attribute_exists("target");
    target->set_object(lamp_2);
    AttributeOverrideInfos edit(OverrideSource(), AttributeOverrideInfos::REASON_LOCALIZED);
    // The entry is given ready-made with the full project path, so the two ways of writing can be
    // compared from the same stored value.
    edit.m_entry = parse_entry("target \"project://ref/lamp_2\"");
    overrides.add_attribute_override("lamp", "target", edit, target);
    std::unique_ptr<ParserEntry> settings(overrides.get_settings(ref));
    EXPECT_EQ(text_of(settings.get()),
              text_of(parse_entry("overrides { object \"lamp\" { target \"project://lamp_2\" } }").get()));
    std::unique_ptr<ParserEntry> plain(overrides.serialize(OfSerialOptions::get_default()));
    EXPECT_EQ(text_of(plain.get()),
              text_of(parse_entry("overrides { object \"lamp\" { target \"project://ref/lamp_2\" } }").get()));

    AttributeOverrides* record = (*overrides.get_override_tree()->find("lamp"))->find_attribute_overrides("target");
    // Cleared first, so that the dirty flag found afterwards must come from store_overrides.
    record->reset_dirty();
    ASSERT_TRUE(record->initial_state_exists());
    overrides.store_overrides();
    EXPECT_FALSE(record->initial_state_exists());
    EXPECT_FALSE(record->is_partially_applied());
    EXPECT_TRUE(record->is_dirty());
    EXPECT_EQ(record->m_override_kind, 0u);
    // Storing lets go of the live attribute but keeps the record itself, so it is still counted.
    EXPECT_EQ(overrides.get_overriden_attribute_count("", OfOverrides::SEARCH_EQUAL, OfOverrides::OVERRIDE_STATE_ALL),
              1u);
}

} // namespace
