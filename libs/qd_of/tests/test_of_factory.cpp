// The object factory's spine: root contexts, item flags and capabilities,
// path lookups.
#include <gtest/gtest.h>

#include "qd_base/testing/core_log_capture.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_module.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_of/testing/of_test_print.h"

namespace {

// Exercises a test application's object factory from outside: contexts, objects, their flags and
// capabilities, and the events and log lines they produce. gtest builds a new fixture, and with it
// a new app, for each test, and the one class registered there is enough for creating objects
// without a project file. Lookups are judged by comparing addresses, warnings by their exact text,
// and notifications by counting or recording events, so captures and connections have to be in
// place before the calls they observe. The converter here turns a factory array into a std::vector
// that can be compared with a literal list.
std::vector<CoreString> to_std(const CoreBasicArray<CoreString>& items) { return {items.begin(), items.end()}; }

class OfFactoryTest : public ::testing::Test {
protected:
    // The body may already use factory(), because the member app is constructed before the
    // constructor body runs.
    OfFactoryTest()
    {
        factory().get_classes().add_from_cid("class \"Thing\"");
    }
    OfObjectFactory& factory() { return app.get_factory(); }
    OfTestApp app;
};

TEST_F(OfFactoryTest, RootContextsAndDefault)
{
    OfContext& root = factory().get_root();
    EXPECT_EQ(root.get_full_name(), "project:/");
    EXPECT_TRUE(root.is_root());
    // The whole flag word is compared, so this also shows that no other bit is set on the root.
    EXPECT_EQ(root.get_flags(), OfItem::FLAG_REMOTE);

    OfContext& defaults = factory().get_default();
    EXPECT_EQ(defaults.get_full_name(), "project://default");
    EXPECT_EQ(defaults.get_parent(), &root);
    EXPECT_EQ(defaults.get_flags(), OfItem::FLAG_CONTENT_LOCKED);
    EXPECT_FALSE(defaults.is_root());

    EXPECT_EQ(factory().get_protos().get_full_name(), "protos:/");
    EXPECT_EQ(factory().get_external_root().get_full_name(), "ext:/");
    // The project, protos and external roots are separate trees: neither of these two hangs below
    // the project root, so walking up from them ends at once.
    EXPECT_EQ(factory().get_protos().get_parent(), nullptr);
    EXPECT_EQ(factory().get_external_root().get_parent(), nullptr);
}

TEST_F(OfFactoryTest, ContextLookups)
{
    OfContext& root = factory().get_root();
    OfContext& defaults = factory().get_default();
    // A trailing slash is accepted, but the name of a child context needs both slashes. The protos
    // and external roots exist, yet context_exists() does not find them by path: it answers here
    // for the project tree only.
    const struct {
        const char* path;
        OfContext* expected;
    } cases[] = {
        {"project:/", &root},
        {"project://", &root},
        {"project://default", &defaults},
        {"project://default/", &defaults},
        {"project:/default", nullptr},
        {"", nullptr},
        {"protos:/", nullptr},
        {"ext:/", nullptr},
        {"project://missing", nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(factory().context_exists(c.path), c.expected) << c.path;
}

TEST_F(OfFactoryTest, ObjectAndItemLookups)
{
    OfContext& shots = *factory().get_root().add_context("shots", nullptr);
    OfObject* top = factory().add_object("ab", "Thing");
    OfObject* inner = shots.add_object("cam", "Thing", 0, 0);
    ASSERT_TRUE(top && inner);
    EXPECT_EQ(inner->get_full_name(), "project://shots/cam");

    // One path is put to both lookups. item_exists() finds contexts and objects alike,
    // object_exists() only objects, so the rows that name a context expect null in the last
    // column.
    const struct {
        const char* path;
        OfItem* item;      // item_exists
        OfObject* object;  // object_exists
    } cases[] = {
        {"project://ab", top, top},
        {"project:/ab", nullptr, top},      // the object rule also takes the name right after the root
        {"project:/a", nullptr, nullptr},   // one character past the root names nothing
        {"project://shots/cam", inner, inner},
        {"project://shots", &shots, nullptr},
        {"project://ab/cam", nullptr, nullptr},  // a middle component that is an object
        {"project://nothing/cam", nullptr, nullptr},
        {"project://default", &factory().get_default(), nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(factory().item_exists(c.path), c.item) << c.path;
        EXPECT_EQ(factory().object_exists(c.path), c.object) << c.path;
    }
}

TEST_F(OfFactoryTest, GetFormsWarnOnceAndExistsFormsStaySilent)
{
    // The capture starts before the silent calls, so the zero count below covers them as well.
    CoreLogCapture log(2);
    EXPECT_EQ(factory().object_exists("project://none"), nullptr);
    EXPECT_EQ(factory().context_exists("project://none"), nullptr);
    EXPECT_EQ(log.get_count(), 0u);
    EXPECT_EQ(factory().get_object("project://none"), nullptr);
    EXPECT_EQ(factory().get_context("project://none"), nullptr);
    EXPECT_EQ(factory().get_item("project://none"), nullptr);
    factory().remove_item("project://none");
    factory().rename_object("project://none", "x");
    // The complete list is compared, which fixes the order and the number of messages as well as
    // their wording: one for each of the five calls above, newline included.
    EXPECT_EQ(log.get_texts(), (std::vector<CoreString>{
                                   "OfObjectFactory.get_object: Object 'project://none' not found.\n",
                                   "OfObjectFactory.get_context: Context 'project://none' not found.\n",
                                   "OfObjectFactory.get_item: Item 'project://none' not found.\n",
                                   "OfObjectFactory.remove_item: Item 'project://none' not found.\n",
                                   "OfObjectFactoy.rename_object: Object 'project://none' not found.\n",
                               }));
    // A root is never removed, silently.
    factory().remove_item("project:/");
    // The count is cumulative, so five here means that the attempt on the root added no message.
    EXPECT_EQ(log.get_count(), 5u);
}

TEST_F(OfFactoryTest, ItemFlagWordAndDisabledStates)
{
    OfObject& object = *factory().add_object("flags", "Thing");
    // Pairs each setter with the bit it controls. The setters take their argument by const
    // reference, and the member pointer type has to match that exactly.
    const struct {
        void (OfItem::*set)(const bool&);
        int bit;
    } setters[] = {
        {&OfItem::set_read_only, 1}, {&OfItem::set_private, 2},   {&OfItem::set_static, 4},
        {&OfItem::set_remote, 8},    {&OfItem::set_content_locked, 16}, {&OfItem::set_user_locked, 32},
        {&OfItem::set_pending, 64},  {&OfItem::set_overriden, 128}, {&OfItem::set_external, 256},
        {&OfItem::set_zombie, 8192},
    };
    // Each round starts from a zero word because the round before cleared its own bit. Comparing
    // the whole word with that one bit therefore also shows that a setter leaves the others alone.
    for (const auto& s : setters) {
        (object.*s.set)(true);
        EXPECT_EQ(object.get_flags(), s.bit);
        (object.*s.set)(false);
        EXPECT_EQ(object.get_flags(), 0);
    }
    EXPECT_TRUE(object.is_enabled());
    object.set_parent_disabled(true);
    EXPECT_TRUE(object.is_disabled());
    // Cleared before the external flag is set, so that the next check sees the effect of that flag
    // alone.
    object.set_parent_disabled(false);
    object.set_external(true);
    EXPECT_TRUE(object.is_disabled());  // external counts as disabled
    // The argument decides whether the flag matters: for the same external object, 2 is refused
    // and 0 is accepted.
    EXPECT_FALSE(object.is_editable(2));
    EXPECT_TRUE(object.is_editable(0));
    object.set_external(false);

    int flag_events = 0;
    // Connected only now, so the setter calls above are not counted. The plus sign turns the
    // lambda into a plain function pointer, which cannot capture anything; the counter travels
    // through the data pointer instead.
    EventObject::connect(object, "EVT_ID_OF_ITEM_FLAGS",
                         +[](EventObject&, const CoreString&, void* data) { ++*static_cast<int*>(data); }, &flag_events);
    object.set_static(true);
    object.set_static(true);  // no change, no event
    EXPECT_EQ(flag_events, 1);
}

TEST_F(OfFactoryTest, CapabilitiesNeedAnEditableParent)
{
    OfContext& shots = *factory().get_root().add_context("shots", nullptr);
    OfObject& object = *shots.add_object("cam", "Thing", 0, 0);
    EXPECT_TRUE(object.get_can_delete());
    EXPECT_TRUE(object.get_can_rename());
    EXPECT_TRUE(object.get_can_move());

    // Only the parent is changed here. The object's own flags stay as they were, so the three
    // refusals come from the context above it.
    shots.set_content_locked(true);
    EXPECT_FALSE(object.get_can_delete());
    EXPECT_FALSE(object.get_can_rename());
    EXPECT_FALSE(object.get_can_move());
    EXPECT_TRUE(object.get_can_paste());  // no parent test
    // The lock is lifted first, otherwise the refusals for the pending object could still be due
    // to the parent.
    shots.set_content_locked(false);

    object.set_pending(true);
    EXPECT_TRUE(object.get_can_delete());  // pending items can always go
    EXPECT_FALSE(object.get_can_copy());
    EXPECT_FALSE(object.get_can_rename());
    object.set_pending(false);

    EXPECT_TRUE(object.get_can_localize());
    shots.set_read_only(true);
    EXPECT_FALSE(object.get_can_localize());  // a read-only ancestor below the root

    object.set_cap_localize(true);
    object.set_cap_localize(false);
    EXPECT_FALSE(object.is_cap_localize());
    EXPECT_TRUE(object.is_cap_localize_attributes());  // clearing localize keeps it
}

TEST_F(OfFactoryTest, DatesColourTagsAndPositions)
{
    OfObject& object = *factory().add_object("tagged", "Thing");
    EXPECT_GT(object.get_creation_date(), 1700000000ull);  // 64-bit seconds of today
    EXPECT_EQ(object.get_creation_date(), object.get_modified_date());

    std::vector<CoreString> events;
    // Stores the event names in order of arrival, in a vector shared by all four connections, so
    // order can be checked across different events.
    auto record = +[](EventObject&, const CoreString& name, void* data) {
        static_cast<std::vector<CoreString>*>(data)->push_back(name);
    };
    for (const char* name : {"EVT_ID_OF_ITEM_COLORTAG_PRE_CHANGE", "EVT_ID_OF_ITEM_COLORTAG_CHANGED",
                             "EVT_ID_OF_ITEM_POSITION_CHANGED", "EVT_ID_OF_ITEM_NODAL_PROPERTY_CHANGED"})
        EventObject::connect(object, name, record, &events);

    // set_colortag() returns the previous tag: the empty string at first, then "red" twice.
    EXPECT_EQ(object.set_colortag("red"), "");
    EXPECT_EQ(object.set_colortag("red"), "red");  // unchanged: no event
    EXPECT_EQ(object.set_colortag(""), "red");
    EXPECT_EQ(object.get_colortag(), "");
    // Two real changes, to "red" and back to empty, with a pre-change and a changed event each,
    // make four. The repeated "red" adds none.
    EXPECT_EQ(events.size(), 4u);
    events.clear();

    // Positions are stored per named slot. The two-component form creates the slot with a third
    // component of 0, hence (3, 4, 0).
    object.set_position("graph", RUzuzVec2<int>(3, 4));
    RUzuzVec3<int> position;
    ASSERT_TRUE(object.get_position("graph", position));
    EXPECT_EQ(position, RUzuzVec3<int>(3, 4, 0));
    object.set_position("graph", 5, 6, 9);
    // Only the first two components are replaced: (5, 6, 9) becomes (7, 8, 9).
    object.set_position("graph", RUzuzVec2<int>(7, 8));  // keeps the property
    ASSERT_TRUE(object.get_position("graph", position));
    EXPECT_EQ(position, RUzuzVec3<int>(7, 8, 9));
    object.set_position("", 1, 1, 1);  // an empty slot does nothing
    // Three calls take effect and give one position event each. The property event appears once,
    // although the third component is given in only one of the calls.
    EXPECT_EQ(events, (std::vector<CoreString>{"EVT_ID_OF_ITEM_POSITION_CHANGED", "EVT_ID_OF_ITEM_POSITION_CHANGED",
                                               "EVT_ID_OF_ITEM_NODAL_PROPERTY_CHANGED",
                                               "EVT_ID_OF_ITEM_POSITION_CHANGED"}));
}

TEST_F(OfFactoryTest, CreationParametersRoundTrip)
{
    // The group is left at its default, which comes back as "general" after the round trip.
    OfItem::AttrCreationParams params;
    params.container = OfAttr::CONTAINER_ARRAY;
    params.visual_hint = OfAttr::VISUAL_HINT_DISTANCE;
    params.value_count = 3;
    params.numeric_range = true;
    params.numeric_min = -1.5;
    params.numeric_max = 2.0;
    params.flags = OfAttr::FLAG_ANIMATABLE;
    CoreVector<CoreString> keys, values;
    OfItem::make_creation_params(params, keys, values);
    // No key stands for numeric_range itself; the two bounds carry it, and reading them back sets
    // the flag again.
    EXPECT_EQ(to_std(keys), (std::vector<CoreString>{"container", "vhint", "group", "count", "num_min", "num_max", "animatable",
                                            "allow_expression"}));
    OfItem::AttrCreationParams back;
    OfItem::extract_creation_params(keys, values, back);
    EXPECT_EQ(back.container, OfAttr::CONTAINER_ARRAY);
    EXPECT_EQ(back.visual_hint, OfAttr::VISUAL_HINT_DISTANCE);
    EXPECT_EQ(back.group, "general");
    EXPECT_EQ(back.value_count, 3u);
    EXPECT_TRUE(back.numeric_range);
    // The value passes through text on the way. An exact comparison works because -1.5 has an
    // exact binary form.
    EXPECT_EQ(back.numeric_min, -1.5);
    EXPECT_EQ(back.flags, OfAttr::FLAG_ANIMATABLE);

    CoreLogCapture log(2);
    OfItem::AttrCreationParams curve;
    // The type has to be set before the extraction, since the limit depends on it: a count of 6 is
    // cut to 4 for a curve.
    curve.type = OfAttr::TYPE_CURVE;
    // There is one key more than there are values. The unmatched key is passed over without a
    // message of its own.
    OfItem::extract_creation_params(CoreVector<CoreString>{"count", "ignored"}, CoreVector<CoreString>{"6"}, curve);
    EXPECT_EQ(curve.value_count, 4u);
    EXPECT_EQ(log.get_texts(), std::vector<CoreString>{"Color curve dimension cannot exceed 4.\n"});
    OfItem::AttrCreationParams list;
    list.container = OfAttr::CONTAINER_LIST;
    // With no keys at all the container alone decides the count, and a list starts at 0.
    OfItem::extract_creation_params(CoreVector<CoreString>{}, CoreVector<CoreString>{}, list);
    EXPECT_EQ(list.value_count, 0u);
}

TEST_F(OfFactoryTest, ClassDescriptorsAndFilterMasks)
{
    // get_base() gives the direct base only, while is_kindof() also accepts classes further up the
    // chain.
    EXPECT_EQ(OfClass::class_info().get_base(), &CoreCustomData::class_info());
    EXPECT_EQ(OfModule::class_info().get_base(), &ResourceUser::class_info());
    EXPECT_TRUE(OfFileReferenceContextEngine::class_info().is_kindof(OfOverridesContextEngine::class_info()));
    EXPECT_TRUE(OfFileReferenceContextEngine::class_info().is_kindof(OfContextEngine::class_info()));
    EXPECT_TRUE(OfObject::class_info().is_kindof(OfItem::class_info()));
    EXPECT_EQ(OfApp::class_info().get_base(), &AppBase::class_info());

    EXPECT_TRUE(OfItem::enabled_flags_mask.passes(OfItem::FLAG_PRIVATE));
    EXPECT_FALSE(OfItem::enabled_flags_mask.passes(OfItem::FLAG_SOURCE_DISABLED));
    EXPECT_FALSE(OfItem::enabled_but_private_flags_mask.passes(OfItem::FLAG_PRIVATE));
    EXPECT_FALSE(OfItem::no_static_and_read_only_flags_mask.passes(OfItem::FLAG_READ_ONLY));
    // 0x3FFF has the lowest fourteen bits set, up to 8192, the highest one in the setter table
    // above. An empty mask lets even that word pass.
    EXPECT_TRUE(OfItem::empty_flags_mask.passes(0x3FFF));
}

} // namespace
