// Overrides on live content: edits of referenced items recorded, replayed
// after every rebuild of the content with the values they had, saved and read
// into another context, reverted to the referenced values, cleaned up,
// layered by nesting level and by override group.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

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

namespace {

// What a referenced file holds: objects with a size and a comment.
struct Referenced {
    // The values a rebuild writes into the object of the same name. Other states, such as lock and
    // color tag, are reset by the rebuild instead of being described here.
    struct Item {
        double size = 0;
        std::string comment;
    };
    // Keyed by object name. A test changes an item here to imitate a changed file, and the change
    // reaches the objects at the next rebuild.
    std::map<std::string, Item> items;
    // Nested references to create inside the content, by name.
    std::map<std::string, Referenced*> nested;
};

// An override engine whose content rebuild reads a Referenced description.
class ReferencedContentEngine : public OfOverridesContextEngine {
public:
    explicit ReferencedContentEngine(OfContext& context) : OfOverridesContextEngine(context) {}
    CORE_DECLARE_CLASS(ReferencedContentEngine, OfOverridesContextEngine)
    static const Descriptor& get_descriptor()
    {
        // A function-local static, so the reference returned stays valid for the rest of the
        // program.
        static const Descriptor descriptor{&class_info(), "ReferencedContent", &create_engine,
                                           &OfOverridesContextEngine::parse_serial, nullptr};
        return descriptor;
    }
    static OfContextEngine* create_engine(OfContext& context) { return new ReferencedContentEngine(context); }
    static void ensure_registered()
    {
        // The registration sits in the initializer of a static, so it runs once per process even
        // though the fixture calls this for every test.
        static const bool registered = [] {
            OfContext::register_engine(class_info(), &get_descriptor);
            return true;
        }();
        (void)registered;
    }

    // Not owned. While it is null, a rebuild is counted but changes nothing.
    Referenced* source = nullptr;
    int rebuilds = 0;

protected:
    // Stands in for reading the file. Objects and nested contexts that exist are reused, so
    // pointers a test took before a reload still refer to the same objects afterwards. Names that
    // are no longer in the description are not removed.
    void on_update_content(const OfSerialOptions&) override
    {
        ++rebuilds;
        if (!source) return;
        OfContext& context = get_context();
        for (const auto& [name, item] : source->items) {
            // As a file read: referenced objects are remote, their states the file's.
            OfObject* object = context.object_exists(name.c_str());
            if (!object) object = context.add_object(name.c_str(), "Thing", 0, 0);
            // Lifted while the file's values are written and set again as the last step, so the
            // writes do not happen on a remote object.
            object->set_remote(false);
            OfAttr* size = object->attribute_exists("size");
            size->set_double(item.size);
            size->release_revert();
            object->set_comment(item.comment.c_str());
            // Since the object survives a rebuild, states left by earlier edits have to be reset
            // here. Otherwise a lock or color tag would still be there after a reload even if no
            // override had been replayed.
            object->set_colortag("");
            object->set_user_locked(false);
            object->set_disabled(false);
            object->set_remote(true);
        }
        for (const auto& [name, nested] : source->nested) {
            OfContext* sub = context.context_exists(name.c_str());
            if (!sub) sub = context.add_context(name.c_str(), &ReferencedContentEngine::class_info());
            // Passes on the description but does not build the nested content, which happens when
            // that context's own engine updates.
            static_cast<ReferencedContentEngine&>(sub->get_engine()).source = nested;
        }
    }
};

} // namespace

CORE_IMPLEMENT_CLASS(ReferencedContentEngine, OfOverridesContextEngine)

namespace {

const OfSerialOptions& defaults() { return OfSerialOptions::get_default(); }

// Returns a copy of the first entry, because the group that holds it ends with the function, or
// null when the text has no entry.
std::unique_ptr<ParserEntry> parse_entry(const std::string& text)
{
    ParserGroup group("GROUP");
    group.set_text(CoreString(text.c_str()), default_parser_serial_version, nullptr);
    if (group.get_entry_count() == 0) return nullptr;
    return std::make_unique<ParserEntry>(*group.get_entry(0));
}

class OfOverridesApplyTest : public ::testing::Test {
protected:
    // The engine class is registered before a context is created with it. "OverrideGroup" gets a
    // string attribute named "overrides", which is where extract_set puts the text of a group.
    OfOverridesApplyTest()
    {
        ReferencedContentEngine::ensure_registered();
        OfClassFactory& classes = app.get_factory().get_classes();
        classes.add("Generic", "", 0);
        OfClass* thing = classes.add("Thing", "", 0);
        thing->add_attribute("size", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        OfClass* group = classes.add("OverrideGroup", "", 0);
        group->add_attribute("overrides", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT,
                             "");
        file.items["lamp"] = {1.0, "from file"};
        file.items["lamp_2"] = {2.0, ""};
    }
    // Sets the source before the first update, so that the content is there on return. This leaves
    // the rebuild counter at 1, on which later counts build. Without a parent the context goes
    // under the root.
    OfContext& reference(const char* name, Referenced& content, OfContext* parent = nullptr)
    {
        OfContext* context = (parent ? *parent : app.get_factory().get_root())
                                 .add_context(name, &ReferencedContentEngine::class_info());
        engine(*context).source = &content;
        engine(*context).update_content(defaults());
        return *context;
    }
    static ReferencedContentEngine& engine(OfContext& context)
    {
        return static_cast<ReferencedContentEngine&>(context.get_engine());
    }
    static OfOverrides& overrides(OfContext& context) { return *engine(context).get_overrides(); }
    // The dirty mark comes first so that the update rebuilds the content instead of taking it as
    // current.
    static void reload(OfContext& context)
    {
        engine(context).set_content_dirty(true);
        engine(context).update_content(defaults());
    }
    // A missing object gives -1, a size that no test uses, so it fails the comparison instead of
    // being dereferenced.
    static double size_of(OfContext& context, const char* path)
    {
        OfObject* object = context.object_exists(path);
        return object ? object->attribute_exists("size")->get_double() : -1.0;
    }

    OfTestApp app;
    Referenced file;
};

TEST_F(OfOverridesApplyTest, EditsAreRecordedAndReplayedAfterEveryReloadThenRevertToTheReferencedValues)
{
    OfContext& ref = reference("ref", file);
    OfObject* lamp = ref.object_exists("lamp");
    OfObject* lamp_2 = ref.object_exists("lamp_2");
    ASSERT_TRUE(lamp && lamp_2);

    // Ordinary setters on referenced objects: nothing is passed to the store here, it records
    // these edits by listening.
    lamp->attribute_exists("size")->set_double(3.0);
    lamp->set_user_locked(true);
    lamp->set_comment("mine");
    lamp->set_colortag("red");
    lamp_2->set_disabled(true);
    OfOverrides& store = overrides(ref);
    EXPECT_EQ(store.get_attribute_override_reason_from_key("lamp", "size", "", OfOverrides::SEARCH_EQUAL), 0x04u);
    const uint32_t lamp_reasons = store.get_object_override_reason_from_key("lamp", "", OfOverrides::SEARCH_EQUAL);
    // The mask limits the check to the lock, comment and color tag bits, whatever else the object
    // record may hold.
    EXPECT_EQ(lamp_reasons & (0x01 | 0x20 | 0x80), 0x01u | 0x20u | 0x80u);
    EXPECT_EQ(store.get_object_override_reason_from_key("lamp_2", "", OfOverrides::SEARCH_EQUAL), 0x04u);
    EXPECT_TRUE(lamp->attribute_exists("size")->is_overriden());
    EXPECT_TRUE(lamp->is_overriden());

    // The referenced file changes and is read again: the edits win over it.
    file.items["lamp"] = {10.0, "changed in file"};
    reload(ref);
    // One rebuild from reference() and one from reload(): applying the overrides must not set off
    // another.
    EXPECT_EQ(engine(ref).rebuilds, 2);
    // The file now says 10 and the edit says 3, so 3 shows that the override was applied after the
    // rebuild had written the file's value.
    EXPECT_EQ(size_of(ref, "lamp"), 3.0);
    EXPECT_TRUE(lamp->is_user_locked());
    EXPECT_EQ(lamp->get_comment(), "mine");
    EXPECT_EQ(lamp->get_colortag(), "red");
    EXPECT_TRUE(lamp_2->is_disabled());
    // Just the disabled state of lamp_2 was edited, so its size still comes from the file.
    EXPECT_EQ(size_of(ref, "lamp_2"), 2.0);

    // Saved with the project and read into a context of the same content.
    std::unique_ptr<ParserEntry> saved(store.serialize(defaults()));
    ASSERT_TRUE(saved);
    OfContext& copy = reference("copy", file);
    overrides(copy).deserialize(*saved, defaults());
    // The overrides arrive after the copy was first built, so another update is run to bring them
    // onto its objects.
    engine(copy).update_content(defaults());
    OfObject* copied = copy.object_exists("lamp");
    EXPECT_EQ(size_of(copy, "lamp"), 3.0);
    EXPECT_TRUE(copied->is_user_locked());
    EXPECT_EQ(copied->get_comment(), "mine");
    EXPECT_EQ(copied->get_colortag(), "red");
    EXPECT_TRUE(copy.object_exists("lamp_2")->is_disabled());

    // Reverting brings back what the file says.
    store.revert_overrides(3, false);
    // Reverts to 10, the value from the last reload, not to the 1 that was there when the edit was
    // made. The value to return to is therefore renewed with a rebuild.
    EXPECT_EQ(size_of(ref, "lamp"), 10.0);
    EXPECT_FALSE(lamp->is_user_locked());
    EXPECT_EQ(lamp->get_comment(), "changed in file");
    EXPECT_EQ(lamp->get_colortag(), "");
    EXPECT_FALSE(lamp_2->is_disabled());
    EXPECT_FALSE(lamp->attribute_exists("size")->is_overriden());
    EXPECT_FALSE(lamp->is_overriden());
    EXPECT_EQ(store.get_override_tree()->get_count(), 0u);
}

TEST_F(OfOverridesApplyTest, RevertingOneAttributeKeepsTheOthersAndCleanupKeepsLiveValues)
{
    OfContext& ref = reference("ref", file);
    ref.object_exists("lamp")->attribute_exists("size")->set_double(3.0);
    ref.object_exists("lamp_2")->attribute_exists("size")->set_double(4.0);
    OfOverrides& store = overrides(ref);
    // The second path lies outside "ref" and has no effect here. The size of lamp goes from 3 back
    // to 1, and lamp_2 keeps its edit.
    store.revert_attributes_overrides(CoreVector<CoreString>{"project://ref/lamp.size", "project://other/lamp.size"},
                                      3, false);
    EXPECT_EQ(size_of(ref, "lamp"), 1.0);
    EXPECT_EQ(size_of(ref, "lamp_2"), 4.0);

    // Cleaning up takes out only stored records: after a reload the content
    // is new and the record of lamp_2 applies again, so nothing is stored.
    store.remove_overrides(3, "", OfOverrides::SEARCH_EQUAL, OfOverrides::OVERRIDE_STATE_STORED);
    // The one record left is the size of lamp_2. That of lamp went with the revert above.
    EXPECT_EQ(store.get_overriden_attribute_count("", OfOverrides::SEARCH_EQUAL, OfOverrides::OVERRIDE_STATE_ALL), 1u);
    // A record of an object the content no longer has is stored, and goes.
    store.deserialize(*parse_entry("overrides { object \"gone\" { size 9 } }"), defaults());
    // The content has no object named "gone", so its record cannot be applied and counts as
    // stored. This makes it the one the next removal takes.
    EXPECT_EQ(store.get_overriden_object_count("", OfOverrides::SEARCH_EQUAL, OfOverrides::OVERRIDE_STATE_STORED), 1u);
    store.remove_overrides(3, "", OfOverrides::SEARCH_EQUAL, OfOverrides::OVERRIDE_STATE_STORED);
    EXPECT_EQ(store.get_override_tree()->find("gone"), nullptr);
    EXPECT_EQ(size_of(ref, "lamp_2"), 4.0);
}

TEST_F(OfOverridesApplyTest, OuterLevelsWinOverNestedOnesAndRemovingTheOuterRecordShowsTheNestedValue)
{
    Referenced inner_file;
    inner_file.items["lamp"] = {1.0, ""};
    // Has to be entered before reference() runs, because that first rebuild creates the nested
    // context from this map.
    file.nested["ref1"] = &inner_file;
    OfContext& ref = reference("ref", file);
    OfContext* ref1 = ref.context_exists("ref1");
    ASSERT_TRUE(ref1);
    // The outer rebuild just handed over the source, so the nested content has to be built by its
    // own update.
    engine(*ref1).update_content(defaults());
    ASSERT_EQ(size_of(*ref1, "lamp"), 1.0);

    // The nested reference's own saved overrides, and the outer edit of the same attribute.
    overrides(*ref1).deserialize(*parse_entry("overrides { object \"lamp\" { size 4 } }"), defaults());
    // The same attribute is addressed from two levels: as "lamp" in the nested store and as
    // "ref1/lamp" in the outer one.
    overrides(ref).deserialize(*parse_entry("overrides { object \"ref1/lamp\" { size 7 } }"), defaults());
    engine(ref).update_content(defaults());
    EXPECT_EQ(size_of(*ref1, "lamp"), 7.0);
    const AttributeOverrides* record =
        (*overrides(ref).get_override_tree()->find("ref1/lamp"))->find_attribute_overrides("size");
    // The outer store holds both records in one stack. The outer one has an empty source path and
    // stands at index 0, the nested one has "ref1" and follows at index 1. The front one wins,
    // giving 7 instead of 4.
    ASSERT_EQ(record->m_stack.get_count(), 2u);
    EXPECT_EQ(record->m_stack[1].m_source.m_context_path, "ref1");

    // The empty path with SEARCH_EQUAL matches the outer record alone. The nested one stays, so
    // the next update shows 4 and not the 1 from the file.
    overrides(ref).remove_overrides(3, "", OfOverrides::SEARCH_EQUAL, OfOverrides::OVERRIDE_STATE_ALL);
    engine(ref).update_content(defaults());
    EXPECT_EQ(size_of(*ref1, "lamp"), 4.0);
}

TEST_F(OfOverridesApplyTest, GroupsLayerUnderDirectEditsAndExtractedGroupsHoldTheEdits)
{
    OfContext& ref = reference("ref", file);
    OfOverrides& store = overrides(ref);
    const CoreString low("overrides { object \"lamp\" { size 5 } }");
    const CoreString high("overrides { object \"lamp\" { size 6 } object \"lamp_2\" { size 8 } }");
    // The empty text is passed over, so low gets index 0 and high index 1. Both set the size of
    // lamp, and the higher index gives 6. The new values show without a separate update call.
    store.set_override_groups(CoreVector<CoreString>{low, "", high});
    EXPECT_EQ(store.get_override_group_table_count(), 2u) << "an empty text takes no index";
    EXPECT_EQ(size_of(ref, "lamp"), 6.0) << "the higher group index wins";
    EXPECT_EQ(size_of(ref, "lamp_2"), 8.0);

    OfObject* lamp = ref.object_exists("lamp");
    lamp->attribute_exists("size")->set_double(3.0);
    EXPECT_EQ(size_of(ref, "lamp"), 3.0);
    store.revert_overrides(3, false);
    EXPECT_EQ(size_of(ref, "lamp"), 6.0) << "reverting a direct edit returns to the group value";
    // The group record still applies, so the attribute stays marked although the direct edit is
    // gone.
    EXPECT_TRUE(lamp->attribute_exists("size")->is_overriden());

    // The list replaces the earlier groups as a whole: with high gone, lamp falls back to the 5 of
    // low. With an empty list both sizes return to the file's values.
    store.set_override_groups(CoreVector<CoreString>{low});
    EXPECT_EQ(size_of(ref, "lamp"), 5.0);
    store.set_override_groups(CoreVector<CoreString>());
    EXPECT_EQ(size_of(ref, "lamp"), 1.0);
    EXPECT_EQ(size_of(ref, "lamp_2"), 2.0);
    EXPECT_FALSE(lamp->attribute_exists("size")->is_overriden());
    EXPECT_FALSE(lamp->is_overriden());

    // A direct edit moved into a new group object stays applied as a group record.
    lamp->attribute_exists("size")->set_double(9.0);
    // A "Thing" has no "overrides" attribute to take the text, so extracting into it must leave
    // the direct edit and the group count as they were.
    OfObject* other = app.get_factory().get_root().add_object("not_a_group", "Thing", 0, 0);
    store.extract_set(*other);
    EXPECT_EQ(store.get_override_group_table_count(), 0u);
    OfObject* group = app.get_factory().get_root().add_object("override_group", "OverrideGroup", 0, 0);
    store.extract_set(*group);
    EXPECT_EQ(store.get_override_group_table_count(), 1u);
    const CoreString text = group->attribute_exists("overrides")->get_string();
    std::unique_ptr<ParserEntry> extracted = parse_entry(text.get_data());
    ASSERT_TRUE(extracted);
    EXPECT_EQ(extracted->get_name(), "overrides");
    EXPECT_EQ(store.get_attribute_override_reason_from_key("lamp", "size", "", OfOverrides::SEARCH_EQUAL), 0x04u)
        << "the group record keeps its place";
    // After the extraction the 9 belongs to a group record, and reverting with false leaves group
    // records applied.
    store.revert_overrides(3, false);
    EXPECT_EQ(size_of(ref, "lamp"), 9.0) << "a group record is not a direct edit to revert";
}

} // namespace

namespace {

TEST_F(OfOverridesApplyTest, ClearingTheMarkFromOutsideRemovesTheEditAndCustomAttributesComeBackAfterAReload)
{
    OfContext& ref = reference("ref", file);
    OfObject* lamp = ref.object_exists("lamp");
    OfAttr* size = lamp->attribute_exists("size");
    size->set_double(3.0);
    OfOverrides& store = overrides(ref);
    ASSERT_EQ(store.get_attribute_override_reason_from_key("lamp", "size", "", OfOverrides::SEARCH_EQUAL), 0x04u);
    // The store listens to the mark as well: clearing it on the attribute is taken as dropping the
    // override, so no reason is left.
    size->set_overriden(false);
    EXPECT_EQ(store.get_attribute_override_reason_from_key("lamp", "size", "", OfOverrides::SEARCH_EQUAL), 0u);

    OfAttr* gain = lamp->add_attribute("gain", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE,
                                       OfAttr::VISUAL_HINT_DEFAULT, "shading");
    ASSERT_TRUE(gain);
    // The creation of the attribute is an override of its own, looked up by object path and
    // attribute name, here as a direct record of the top level.
    ASSERT_TRUE(store.has_attr_creation_override("project://ref/lamp", "gain", "", OverrideSource::NO_GROUP,
                                                 OfOverrides::SEARCH_EQUAL, false));
    reload(ref);
    // Fetched again by name, because the earlier pointer need not survive the reload. The file
    // description has no "gain", so the rebuild itself does not write it.
    OfAttr* again = lamp->attribute_exists("gain");
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->is_custom());
    EXPECT_EQ(again->get_group_name(), "shading");
    EXPECT_TRUE(again->is_overriden());
}

} // namespace
