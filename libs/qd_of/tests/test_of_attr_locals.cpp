// Local values of attributes (localize, mute, reset), saved states and the
// revert state, overrides and their chains, presets, and the value manager's
// interactive edits.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_of/of_attr_state.h"
#include "qd_of/of_attr_value_manager.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_time.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_of/testing/of_test_print.h"
#include "qd_text_parser/parser_entry.h"

namespace {

// Exercises attribute values that resolve through several layers: an attribute's own local value,
// the source of an instance, the class default, and an override by another attribute. The tests
// share a fixture that owns a test application, a class with three attributes and a log of
// received events. A test builds objects, optionally subscribes the log to one of them, performs
// operations and then checks both the value read back and the events recorded. Subscribing late or
// clearing the log limits the record to the step under test. Live edits go through the value
// manager, with the live and committed value pages read separately.
struct Change {
    std::string object;
    std::string attr;
    int type;
    int flags;
};

// Appends one record per attribute change. The type and flags are read from the attribute's own
// event info, so they must be taken here, during the callback. The names are copied into strings,
// so a record does not depend on the object or attribute afterwards.
void on_change(EventObject& sender, const EventObject::EventInfo& info, void* user)
{
    auto& changes = *static_cast<std::vector<Change>*>(user);
    const OfAttr* attr = static_cast<const OfAttr*>(info.get_data());
    changes.push_back({static_cast<OfObject&>(sender).get_name().get_data(), attr->get_name().get_data(),
                       attr->get_event_info().m_type, attr->get_event_info().m_flags});
}

// Puts localize notices into the same vector as the attribute changes, which preserves the
// relative order of the two events. The type -9 and the empty attribute name mark such a record;
// tests compare against that -9 directly.
void on_localize(EventObject& sender, const EventObject::EventInfo&, void* user)
{
    auto& changes = *static_cast<std::vector<Change>*>(user);
    changes.push_back({static_cast<OfObject&>(sender).get_name().get_data(), "", -9, 0});
}

// Gives each test a fresh application, class and event log, so class defaults and presets set by
// one test do not reach the next. The class is created in the constructor because add() looks it
// up by its name "Node".
class OfLocalsTest : public ::testing::Test {
protected:
    OfLocalsTest()
    {
        cls = factory().get_classes().add_from_cid("class \"Node\"");
        cls->add_attribute("x", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("s", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("n", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    }
    OfObjectFactory& factory() { return app.get_factory(); }
    OfObject& add(const char* name) { return *factory().add_object(name, "Node"); }
    // Creates a second "Node" object and links it to the source. A refused link is reported as a
    // test failure, but the object is still returned and the test goes on.
    OfObject& instance(OfObject& source, const char* name)
    {
        OfObject& object = add(name);
        EXPECT_TRUE(object.make_instance(source));
        return object;
    }
    // Subscribes both callbacks with the address of the fixture's log as user data. Calls made
    // before this leave no record, which is why many tests prepare their values first and listen
    // afterwards.
    void listen(OfObject& object)
    {
        EventObject::connect(object, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &on_change, &changes);
        EventObject::connect(object, "EVT_ID_OF_OBJECT_ATTR_LOCALIZE", &on_localize, &changes);
    }
    // Filters the log by object name and keeps the order of arrival, so a comparison with a vector
    // checks the count and the sequence of events together.
    std::vector<int> types_on(const char* object) const
    {
        std::vector<int> out;
        for (const Change& c : changes)
            if (c.object == object) out.push_back(c.type);
        return out;
    }
    OfTestApp app;
    OfClass* cls = nullptr;
    std::vector<Change> changes;
};

// ---- Local values -----------------------------------------------------------------------------

TEST_F(OfLocalsTest, StartStatesTimesOperationsOnInstances)
{
    enum Start { FOLLOWING, LOCAL, LOCAL_MUTED };
    enum Op { LOCALIZE, UNLOCALIZE, MUTE, UNMUTE, RESET };
    // In every row the source holds 2.0 and a local start writes 5.0 on the instance. Muting hides
    // the 5.0 without discarding it: LOCAL then MUTE reads 2.0 but stays local, and LOCAL_MUTED
    // then UNMUTE reads 5.0 again. UNLOCALIZE and RESET end with no local value and no mute from
    // each start listed.
    const struct {
        Start start;
        Op op;
        double value;  // what the instance reads afterwards
        bool local;
        bool muted;
    } cases[] = {
        {FOLLOWING, LOCALIZE, 2.0, true, false},   {FOLLOWING, UNLOCALIZE, 2.0, false, false},
        {FOLLOWING, RESET, 2.0, false, false},     {LOCAL, LOCALIZE, 5.0, true, false},
        {LOCAL, UNLOCALIZE, 2.0, false, false},    {LOCAL, MUTE, 2.0, true, true},
        {LOCAL, UNMUTE, 5.0, true, false},         {LOCAL, RESET, 2.0, false, false},
        {LOCAL_MUTED, LOCALIZE, 2.0, true, true},  {LOCAL_MUTED, UNLOCALIZE, 2.0, false, false},
        {LOCAL_MUTED, UNMUTE, 5.0, true, false},   {LOCAL_MUTED, MUTE, 2.0, true, true},
        {LOCAL_MUTED, RESET, 2.0, false, false},
    };
    int round = 0;
    for (const auto& c : cases) {
        // The number keeps object names distinct between rounds, since all rounds share one
        // factory, and identifies the failing row in the messages.
        const std::string tag = std::to_string(round++);
        OfObject& source = add(("src" + tag).c_str());
        source.get_attribute("x")->set_double(2.0);
        OfObject& inst = instance(source, ("inst" + tag).c_str());
        OfAttr& x = *inst.get_attribute("x");
        // Writing to the instance is what makes the value local; no explicit localize call is
        // needed.
        if (c.start != FOLLOWING) x.set_double(5.0);
        if (c.start == LOCAL_MUTED) x.mute_local_value(true);
        switch (c.op) {
        case LOCALIZE: x.localize(true, nullptr); break;
        case UNLOCALIZE: x.localize(false, nullptr); break;
        case MUTE: x.mute_local_value(true); break;
        case UNMUTE: x.mute_local_value(false); break;
        case RESET: x.reset(); break;
        }
        EXPECT_EQ(x.get_double(), c.value) << "case " << tag;
        EXPECT_EQ(x.is_local(), c.local) << "case " << tag;
        EXPECT_EQ(x.is_local_muted(), c.muted) << "case " << tag;
        // x is the one attribute touched on this object, so the object-wide answer must agree with
        // the attribute's own.
        EXPECT_EQ(inst.has_local_attrs(), c.local) << "case " << tag;
        // A following instance keeps following its source.
        source.get_attribute("x")->set_double(3.0);
        // Only a local value that is not muted resists the change to 3.0. FOLLOWING then LOCALIZE
        // keeps the 2.0 it took over, while LOCAL_MUTED then LOCALIZE is still muted and reads
        // 3.0.
        EXPECT_EQ(x.get_double(), c.local && !c.muted ? (c.value) : 3.0) << "case " << tag;
    }
}

TEST_F(OfLocalsTest, SourcesGoBackToTheClassDefaultAndTakeTheirInstancesAlong)
{
    OfObject& source = add("a");
    OfObject& inst = instance(source, "b");
    OfAttr& ax = *source.get_attribute("x");
    // The default changes after both objects exist, so later reads of 0.25 show that objects
    // without a local value pick it up from the class.
    cls->get_attribute("x")->set_double(0.25);  // the class default
    EXPECT_EQ(inst.get_source(), &source);
    EXPECT_EQ(inst.get_attribute("x")->get_source(), &ax);
    EXPECT_EQ(source.get_instance_count(), 1u);
    ax.set_double(2.0);
    EXPECT_TRUE(ax.is_local());
    EXPECT_EQ(inst.get_attribute("x")->get_source(), &ax);
    EXPECT_EQ(inst.get_attribute("x")->get_double(), 2.0);
    ax.mute_local_value(true);
    // The source has no source object of its own, so muting its local 2.0 uncovers the class
    // default.
    EXPECT_EQ(ax.get_double(), 0.25);
    ax.mute_local_value(false);
    ax.localize(false, nullptr);
    EXPECT_FALSE(ax.is_local());
    EXPECT_FALSE(source.has_local_attrs());
    EXPECT_EQ(ax.get_double(), 0.25);
    // The instance reads through the source to the class: dropping the 2.0 on the source is enough
    // to bring the instance to 0.25.
    EXPECT_EQ(inst.get_attribute("x")->get_double(), 0.25);
    // A second default shows that the link to the class is still live after unlocalizing, and that
    // 0.25 was not merely copied.
    cls->get_attribute("x")->set_double(0.5);
    EXPECT_EQ(inst.get_attribute("x")->get_double(), 0.5);
}

TEST_F(OfLocalsTest, LocalizingReportsOnceAndNoOpsSendNothing)
{
    OfObject& source = add("a");
    OfObject& inst = instance(source, "b");
    listen(inst);
    OfAttr& x = *inst.get_attribute("x");
    x.localize(true, nullptr);
    // The localize notice on the instance, then the change record.
    EXPECT_EQ(types_on("b"), (std::vector<int>{-9, OfAttrEvent::TYPE_LOCALIZE}));
    // The log is emptied so that the following calls, none of which changes a state, can be
    // checked together against an empty log.
    changes.clear();
    x.localize(true, nullptr);
    cls->get_attribute("x")->localize(true, nullptr);  // the declaring attribute
    x.mute_local_value(false);                          // not muted
    x.set_can_mute_local_value(false);
    // Muting is refused although x is local by now; the permission withdrawn on the line before is
    // the reason.
    x.mute_local_value(true);  // not allowed
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(x.is_local_muted());
}

// ---- Saved states ----------------------------------------------------------------------------------

TEST_F(OfLocalsTest, StateTextRoundTripsAndMalformedEntriesAreIgnored)
{
    // The state is filled by hand with a value entry, a filter, a count and the dirty mark, so the
    // round trip covers more than a default state would.
    OfAttrState state;
    state.m_flags = 0x104;
    state.m_serial = std::make_unique<ParserEntry>(CoreString("x"), ParserEntry::TYPE_IDENTIFIER, 0, 0);
    state.m_serial->add_double(1.5);
    state.m_filters.add("Geometry");
    state.m_value_count = 3;
    state.m_revert_dirty = true;
    // serialize() hands over a new entry that the caller must free, hence the unique_ptr.
    std::unique_ptr<ParserEntry> entry(state.serialize());
    OfAttrState back;
    back.deserialize(*entry);
    EXPECT_EQ(back.get_text(false), state.get_text(false));
    EXPECT_EQ(back.m_value_count, 3u);
    EXPECT_TRUE(back.m_revert_dirty);
    // The assertion guards the next line, which dereferences the restored value entry.
    ASSERT_TRUE(back.m_serial);
    EXPECT_EQ(back.m_serial->get_double(0), 1.5);

    // A bare state writes only its flags.
    OfAttrState bare;
    bare.m_flags = 4;
    std::unique_ptr<ParserEntry> bare_entry(bare.serialize());
    CoreString text;
    bare_entry->get_text(text, false, 0);
    EXPECT_EQ(text.find("value_count"), CoreString::npos);
    EXPECT_NE(text.find("flags"), CoreString::npos);

    // Wrong name or shape: the state is left as it was.
    ParserEntry wrong(CoreString("Other"), ParserEntry::TYPE_IDENTIFIER, 0, 0);
    wrong.add_group(nullptr);
    back.deserialize(wrong);
    ParserEntry flat(CoreString("OfAttrSerial"), ParserEntry::TYPE_IDENTIFIER, 0, 0);
    flat.add_int(1);
    back.deserialize(flat);
    // The 3 is left from the round trip above, so it shows that neither rejected entry cleared or
    // rewrote the count.
    EXPECT_EQ(back.m_value_count, 3u);
}

TEST_F(OfLocalsTest, RevertStatesOfPrivateContentAreNeverRecorded)
{
    OfObject& o = add("o");
    OfAttr& x = *o.get_attribute("x");
    EXPECT_FALSE(x.can_revert());
    // The first argument forces a new recording. Without it a state is still recorded here because
    // none exists yet.
    x.update_revert(false, nullptr);
    ASSERT_TRUE(x.can_revert());
    // Recorded once: a second update without force or dirtiness keeps it.
    const OfAttrState* first = x.get_revert_state();
    x.update_revert(false, nullptr);
    EXPECT_EQ(x.get_revert_state(), first);
    // Marking the state dirty lets the next unforced update go through, and that update clears the
    // mark again.
    x.dirty_revert(true);
    x.update_revert(false, nullptr);
    EXPECT_FALSE(x.is_revert_dirty());
    // The recorded state carries no revert entry: reverting leaves none.
    x.revert(nullptr, false);
    EXPECT_FALSE(x.can_revert());

    OfAttr& s = *o.get_attribute("s");
    s.set_private(true);
    // Even a forced update records nothing for a private attribute. The second half repeats this
    // with a private object whose attribute is not itself marked private.
    s.update_revert(true, nullptr);
    EXPECT_FALSE(s.can_revert());
    OfObject& hidden = add("hidden");
    hidden.set_private(true);
    hidden.get_attribute("x")->update_revert(true, nullptr);
    EXPECT_FALSE(hidden.get_attribute("x")->can_revert());
}

TEST_F(OfLocalsTest, RestoringTakesBackFlagsAndRevertData)
{
    OfObject& o = add("o");
    OfAttr& x = *o.get_attribute("x");
    x.update_revert(true, nullptr);
    x.dirty_revert(true);
    // The saved state comes with its own deleter type and includes the revert data, which the next
    // two checks confirm before anything is changed.
    std::unique_ptr<OfAttrState, OfAttrStateDeleter> saved(x.save_state(OfAttr::VALUE_PAGE_LIVE));
    ASSERT_TRUE(saved->m_revert_serial);
    EXPECT_TRUE(saved->m_revert_dirty);
    // Three things are altered after saving, namely the revert state, the hidden flag and the
    // dirty mark, so that restoring has each of them to bring back.
    x.release_revert();
    x.set_hidden(true);
    x.dirty_revert(false);
    // Listening starts after the alterations, so the single event expected below belongs to
    // restore_state alone.
    listen(o);
    x.restore_state(saved.get(), false);
    EXPECT_TRUE(x.can_revert());
    EXPECT_TRUE(x.is_revert_dirty());
    EXPECT_FALSE(x.is_hidden());
    EXPECT_EQ(types_on("o"), (std::vector<int>{OfAttrEvent::TYPE_OVERRIDEN}));
}

TEST_F(OfLocalsTest, RestoringTellsTheSceneTimeWhatIsAnimatedNow)
{
    OfObject& source = add("source");
    OfObject& b = instance(source, "b");
    OfAttr& x = *b.get_attribute("x");
    const OfTime& time = factory().get_time();
    // This state is taken before the curve exists and the next one after it, giving one state of
    // each kind to switch between.
    std::unique_ptr<OfAttrState, OfAttrStateDeleter> still(x.save_state(OfAttr::VALUE_PAGE_LIVE));
    ASSERT_NE(x.add_fcurve_with_key(0, nullptr), nullptr);
    std::unique_ptr<OfAttrState, OfAttrStateDeleter> animated(x.save_state(OfAttr::VALUE_PAGE_LIVE));
    // The scene time counts its links per attribute; a single animated attribute must be linked
    // exactly once.
    ASSERT_EQ(time.get_linked_count(x), 1);
    const struct {
        const OfAttrState* state;
        bool animated;
    } steps[] = {{still.get(), false}, {animated.get(), true}, {animated.get(), true}, {still.get(), false}};
    for (const auto& step : steps) {
        // restore_state takes a pointer to a non-const state, while the table stores const ones;
        // the same state is restored twice during the loop.
        x.restore_state(const_cast<OfAttrState*>(step.state), false);
        EXPECT_EQ(x.is_animated(0), step.animated);
        EXPECT_EQ(time.get_linked_count(x), step.animated ? 1 : 0);
    }
}

TEST_F(OfLocalsTest, PrintRevertStateLogsValuesAndTheState)
{
    CoreLogCapture log(3);
    OfObject& o = add("o");
    OfAttr& x = *o.get_attribute("x");
    x.set_double(1.5);
    // No revert state has been recorded for x, so the third message reports its absence in place
    // of a state.
    x.print_revert_state();
    const std::vector<CoreString> texts = log.get_texts(3);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "On attribute : '" + o.get_full_name() + ".x\n");
    EXPECT_EQ(texts[1], "Current Value [1.5]\n");
    EXPECT_EQ(texts[2], "Revert State does not exist!\n");
}

// ---- Overrides -------------------------------------------------------------------------------------

TEST_F(OfLocalsTest, OverrideChainsPassChangesAndACycleIsRefused)
{
    OfObject& a = add("a");
    OfObject& c = add("c");
    OfObject& d = add("d");
    OfAttr& ax = *a.get_attribute("x");
    OfAttr& cx = *c.get_attribute("x");
    OfAttr& dx = *d.get_attribute("x");
    ax.set_double(1.0);
    cx.set_double(2.0);
    dx.set_double(3.0);
    // Builds the chain a, c, d. Each attribute has its own value, 1.0, 2.0 and 3.0, so the 3.0
    // read on a can only come from the far end.
    ax.override(&cx, nullptr);
    cx.override(&dx, nullptr);
    EXPECT_EQ(ax.get_double(), 3.0);
    // get_override() returns the direct neighbour, not the end of the chain that supplies the
    // value.
    EXPECT_EQ(ax.get_override(), &cx);
    EXPECT_TRUE(dx.is_override());
    listen(a);
    dx.set_double(4.0);
    EXPECT_EQ(ax.get_double(), 4.0);
    ASSERT_FALSE(types_on("a").empty());
    EXPECT_EQ(types_on("a")[0], OfAttrEvent::TYPE_SET_VALUE);
    // Only a is listened to, so the first record is its own. The indirect flag tells that the
    // value changed through d and not by a write on a.
    EXPECT_TRUE(changes[0].flags & OfAttrEvent::EVENT_FLAG_INDIRECT);

    // Closing the ring is refused, also for attributes outside the graph.
    for (const bool in_graph : {true, false}) {
        dx.set_dg_active(in_graph);
        CoreLogCapture log(1);
        dx.override(&ax, nullptr);
        EXPECT_EQ(dx.get_override(), nullptr);
        ASSERT_EQ(log.get_texts(1).size(), 1u);
        EXPECT_EQ(log.get_texts(1)[0], "Overridding Attribute '" + d.get_full_name() + ".x': with '" +
                                           a.get_full_name() + ".x' in '" + d.get_full_name() +
                                           "' is not allowed.\n");
        EXPECT_EQ(ax.get_double(), 4.0);  // reads end
    }
    CoreLogCapture log(1);
    // An attribute overriding itself is the shortest cycle. It logs one message, and a, which
    // followed c until now, ends with no override.
    ax.override(&ax, nullptr);
    EXPECT_EQ(log.get_count(), 1u);
    EXPECT_EQ(ax.get_override(), nullptr);  // a refused replacement removed the old override
}

TEST_F(OfLocalsTest, RefusedReplacementDropsTheOldOverride)
{
    OfObject& a = add("a");
    OfObject& c = add("c");
    OfAttr& ax = *a.get_attribute("x");
    OfAttr& cx = *c.get_attribute("x");
    cx.set_double(2.0);
    ax.override(&cx, nullptr);
    CoreLogCapture log(1);
    ax.override(a.get_attribute("x"), nullptr);  // itself
    EXPECT_EQ(ax.get_override(), nullptr);
    // The release works in both directions: c no longer counts as an overriding attribute once a
    // has dropped it.
    EXPECT_FALSE(cx.is_override());
    CoreVector<OfAttr*> users;
    // The vector starts with one entry, so a count of 1 shows that asking an attribute without
    // users neither clears the vector nor adds to it.
    users.add(&ax);
    cx.get_override_users(users);
    EXPECT_EQ(users.get_count(), 1u);  // left unchanged
}

TEST_F(OfLocalsTest, InstancesFollowTheirSourcesOverrideUnlessLocal)
{
    OfObject& a = add("a");
    OfObject& b = instance(a, "b");
    OfObject& local = instance(a, "l");
    // The local 7.0 is set before the override is placed on the source, and it keeps this instance
    // out of the override altogether.
    local.get_attribute("x")->set_double(7.0);
    OfObject& c = add("c");
    c.get_attribute("x")->set_double(2.0);
    a.get_attribute("x")->override(c.get_attribute("x"), nullptr);
    // The instance reports the overriding attribute itself although override() was called on its
    // source only.
    EXPECT_EQ(b.get_attribute("x")->get_override(), c.get_attribute("x"));
    EXPECT_EQ(b.get_attribute("x")->get_double(), 2.0);
    EXPECT_EQ(local.get_attribute("x")->get_override(), nullptr);
    EXPECT_EQ(local.get_attribute("x")->get_double(), 7.0);
    a.get_attribute("x")->remove_override(nullptr);
    EXPECT_EQ(b.get_attribute("x")->get_override(), nullptr);
    EXPECT_FALSE(c.get_attribute("x")->is_override());
    // Localizing drops the override the instance followed.
    a.get_attribute("x")->override(c.get_attribute("x"), nullptr);
    b.get_attribute("x")->localize(true, nullptr);
    EXPECT_EQ(b.get_attribute("x")->get_override(), nullptr);
}

TEST_F(OfLocalsTest, DeletingTheOverridingObjectReleasesItsUsers)
{
    OfObject& a = add("a");
    a.get_attribute("x")->set_double(1.0);
    // Kept as a pointer because the object is removed below; c must not be used after that call.
    OfObject* c = &add("c");
    c->get_attribute("x")->set_double(2.0);
    a.get_attribute("x")->override(c->get_attribute("x"), nullptr);
    factory().remove_object(*c);
    EXPECT_EQ(a.get_attribute("x")->get_override(), nullptr);
    // The value set before the override was kept underneath it and is read again once the
    // overriding object is gone.
    EXPECT_EQ(a.get_attribute("x")->get_double(), 1.0);
}

TEST_F(OfLocalsTest, OverridenAndPromotedMarksRaiseOnlyOnChange)
{
    OfObject& o = add("o");
    listen(o);
    OfAttr& x = *o.get_attribute("x");
    // Both marks are off on a new attribute, so switching them off changes nothing and must stay
    // silent.
    x.set_overriden(false);
    x.set_promoted(false);
    EXPECT_TRUE(changes.empty());
    x.set_overriden(true);
    x.set_promoted(true);
    EXPECT_TRUE(x.is_overriden());
    EXPECT_TRUE(x.is_promoted());
    EXPECT_EQ(types_on("o"), (std::vector<int>{OfAttrEvent::TYPE_OVERRIDEN, OfAttrEvent::TYPE_PROMOTED}));
    // The check depends on the event's type here; no attribute or sender is involved.
    OfAttrEvent event(OfAttrEvent::TYPE_OVERRIDEN);
    EXPECT_TRUE(OfAttr::is_override_flag_change_event(event));
}

// ---- Presets ------------------------------------------------------------------------------------------

TEST_F(OfLocalsTest, PresetsAddedAppliedAndRemoved)
{
    OfObject& o = add("o");
    OfObject& b = instance(o, "b");
    OfAttr& x = *o.get_attribute("x");
    // Preset values are given as text and converted when applied: "4" becomes 4.0 on this double
    // attribute. "high" and "same" share a value on purpose, for the lookup of the applied preset.
    x.add_preset("low", "0.25", nullptr);
    x.add_preset("high", "4", nullptr);
    x.add_preset("same", "4", nullptr);
    x.add_preset("low", "9", nullptr);  // the first stays
    ASSERT_EQ(x.get_preset_count(), 3u);
    // Adding "low" a second time with "9" changed neither the count nor the stored value.
    EXPECT_EQ(x.get_preset_value(CoreString("low")), "0.25");
    // One definition: every attribute of the declaration sees them.
    EXPECT_EQ(b.get_attribute("x")->get_preset_count(), 3u);
    EXPECT_EQ(cls->get_attribute("x")->get_preset_label(1), "high");

    // 0xFFFFFFFF stands for "no preset applied", and the label is empty in that case.
    EXPECT_EQ(x.get_applied_preset_index(), 0xFFFFFFFFu);
    EXPECT_EQ(x.get_applied_preset_label(), "");
    x.apply_preset(CoreString("high"));
    EXPECT_EQ(x.get_double(), 4.0);
    // The applied preset is found by comparing values. Indices 1 and 2 both hold "4", and the
    // lower one is returned.
    EXPECT_EQ(x.get_applied_preset_index(), 1u);  // the first of equal values
    x.remove_preset(2u);                          // not applied: the value stays
    EXPECT_EQ(x.get_double(), 4.0);
    x.remove_preset(CoreString("high"));  // applied: the first remaining applies
    // After "high" is removed only "low" is left, so its 0.25 is applied in place of the 4.0.
    EXPECT_EQ(x.get_double(), 0.25);
    EXPECT_EQ(x.get_applied_preset_label(), "low");

    CoreLogCapture log(2);
    // Five calls that must fail, each with one message. Only "low" exists now, so index 7 is out
    // of range for applying as well as for removing.
    x.add_preset("", "1", nullptr);
    x.apply_preset(7u);
    x.remove_preset(7u);
    x.remove_preset(CoreString("none"));
    x.apply_preset(CoreString("none"));
    const CoreString path = o.get_full_name() + ".x";
    EXPECT_EQ(log.get_texts(),
              (std::vector<CoreString>{"Attribute '" + path + "', cannot add a preset with no label.\n",
                                       "Attribute '" + path + "', failed to apply preset: index (7) out of range.\n",
                                       "Attribute '" + path + "', failed to remove preset: index (7) out of range.\n",
                                       "Attribute '" + path + "', failed to remove preset: label 'none' not found.\n",
                                       "Attribute '" + path + "', preset 'none' not found.\n"}));
    EXPECT_EQ(x.get_double(), 0.25);
    listen(o);
    x.remove_all_presets();
    // The second call finds nothing to remove, so the two calls together raise one preset event.
    x.remove_all_presets();
    EXPECT_EQ(types_on("o"), (std::vector<int>{OfAttrEvent::TYPE_PRESET}));
    EXPECT_FALSE(x.has_preset());
}

// ---- The value manager ---------------------------------------------------------------------------------

TEST_F(OfLocalsTest, ChangingAttrRoutesUnlocalizedInstancesToTheirSource)
{
    OfObject& a = add("a");
    OfObject& b = instance(a, "b");
    OfObject& l = instance(a, "l");
    l.get_attribute("x")->set_double(1.0);
    OfAttrValueManager& manager = app.get_attr_value_manager();
    // An edit aimed at an instance without a local value is redirected to the source; a local
    // instance and the source itself are edited in place.
    EXPECT_EQ(manager.get_changing_attr(b.get_attribute("x")), a.get_attribute("x"));
    EXPECT_EQ(manager.get_changing_attr(l.get_attribute("x")), l.get_attribute("x"));
    EXPECT_EQ(manager.get_changing_attr(a.get_attribute("x")), a.get_attribute("x"));
    // Starts at 9 so that the 0 parsed from ".x[0]" is seen to be written by the call.
    unsigned int index = 9;
    EXPECT_EQ(manager.get_changing_attr(b.get_full_name() + ".x[0]", index), a.get_attribute("x"));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(manager.get_changing_attr(CoreString("project://nowhere.x"), index), nullptr);
    // With automatic localizing on, the same instance is returned as the attribute to change,
    // because an edit may now make its value local.
    app.set_attr_auto_localize(true);
    EXPECT_TRUE(app.get_attr_auto_localize());
    EXPECT_EQ(manager.get_changing_attr(b.get_attribute("x")), b.get_attribute("x"));
}

TEST_F(OfLocalsTest, LiveEditOfAnInstanceChangesItsSourceAndIsCancelled)
{
    OfObject& a = add("a");
    OfObject& b = instance(a, "b");
    OfAttr& ax = *a.get_attribute("x");
    ax.set_double(1.0);
    OfAttr& bx = *b.get_attribute("x");
    OfAttrValueManager& manager = app.get_attr_value_manager();
    CoreVector<OfAttr*> attrs;
    attrs.add(&bx);
    // The edit begins on the instance. One state is saved for the one attribute passed in, and
    // cancelling uses it to go back.
    manager.begin_attr_change(attrs);
    EXPECT_EQ(manager.get_saved_state_count(), 1u);
    listen(a);
    // Two live changes follow one begin, so cancelling must return to the value before the first,
    // 1.0, and not to 2.0.
    manager.change_value(bx, 2.0, 0, nullptr);
    manager.change_value(bx, 3.0, 0, nullptr);
    EXPECT_FALSE(bx.is_local());
    // The instance reads the live 3.0 through its source and stays unlocalized, while the
    // committed page of the source still holds 1.0.
    EXPECT_EQ(bx.get_double(0, OfAttr::VALUE_PAGE_LIVE), 3.0);
    EXPECT_EQ(ax.get_double(0, OfAttr::VALUE_PAGE_COMMITTED), 1.0);
    for (const Change& c : changes) EXPECT_TRUE(c.flags & OfAttrEvent::EVENT_FLAG_LIVE);
    changes.clear();
    manager.cancel_attr_change();
    EXPECT_EQ(manager.get_saved_state_count(), 0u);
    EXPECT_EQ(bx.get_double(0, OfAttr::VALUE_PAGE_LIVE), 1.0);
    EXPECT_EQ(ax.get_double(0, OfAttr::VALUE_PAGE_COMMITTED), 1.0);
    EXPECT_FALSE(bx.is_local());
    // Only the live page went back: no committed change is announced.
    for (const Change& c : changes) EXPECT_TRUE(c.flags & OfAttrEvent::EVENT_FLAG_LIVE);
    changes.clear();
    // The saved states were used up by the first cancel, so a second one has nothing to restore
    // and raises no event.
    manager.cancel_attr_change();  // nothing begun
    EXPECT_TRUE(changes.empty());
}

TEST_F(OfLocalsTest, EndedEditKeepsTheLiveValueAndUnsupportedWritesLog)
{
    OfObject& a = add("a");
    OfAttr& ax = *a.get_attribute("x");
    OfAttrValueManager& manager = app.get_attr_value_manager();
    CoreVector<OfAttr*> attrs;
    attrs.add(&ax);
    manager.begin_attr_change(attrs);
    // The overload taking a list of attributes applies one value to all of them; here the list
    // holds a single entry.
    manager.change_value(attrs, 0.5, 0, nullptr);
    manager.end_attr_change();
    EXPECT_EQ(manager.get_saved_state_count(), 0u);
    // Ending drops the saved state but leaves the live page at 0.5, unlike cancelling, which
    // restores it.
    EXPECT_EQ(ax.get_double(0, OfAttr::VALUE_PAGE_LIVE), 0.5);
    // set_value writes the committed page, even though the live page already holds the same 0.5.
    manager.set_value(ax, 0.5, 0, nullptr);
    EXPECT_EQ(ax.get_double(0, OfAttr::VALUE_PAGE_COMMITTED), 0.5);

    CoreLogCapture log(2);
    CoreVector<bool> values;
    values.add(true);
    CoreVector<unsigned int> indices;
    indices.add(0);
    // The value list holds bools while x is a double. This combination is not supported and
    // produces a single logged message.
    manager.set_value(ax, values, indices, nullptr);
    EXPECT_EQ(log.get_texts(), (std::vector<CoreString>{"Unknown attribute type.\n"}));
}

} // namespace
