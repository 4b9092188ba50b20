// The override context engine: content dirtiness and updates, nested
// override contexts, the override options and their actions, the group
// view, the older serial form of overrides, suspended objects and the
// engine's failure messages.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_of/of_action.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_object.h"
#include "qd_of/of_overrides.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_of/testing/of_test_print.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"
#include "of_overrides_engine_fixture.h"

// Stands outside the unnamed namespaces because HookEngine comes from the included fixture header
// and is not local to this file. The engine switches further down name the class through
// HookEngine::class_info().
CORE_IMPLEMENT_CLASS(HookEngine, OfOverridesContextEngine)

namespace {

// An engine that is no override engine and hears item events: it keeps the
// items of the "EVT_TEST_ITEM" events it is offered and passes them on.
class ListeningEngine : public OfContextEngine {
public:
    // Explicit, so a context never turns into an engine by silent conversion; create_engine is the
    // place that builds one.
    explicit ListeningEngine(OfContext& context) : OfContextEngine(context) {}
    CORE_DECLARE_CLASS(ListeningEngine, OfContextEngine)
    static const Descriptor& get_descriptor()
    {
        // A function-local static is built on the first call and keeps its address afterwards, so
        // the returned reference stays valid. Serial data is parsed by the plain OfContextEngine
        // function, since this engine adds no entries of its own.
        static const Descriptor descriptor{&class_info(), "ListeningTest", &create_engine,
                                           &OfContextEngine::parse_serial, nullptr};
        return descriptor;
    }
    // Factory named in the descriptor. It returns a raw pointer to a new engine and keeps no copy,
    // so ownership passes to the caller.
    static OfContextEngine* create_engine(OfContext& context) { return new ListeningEngine(context); }
    static void ensure_registered()
    {
        // The initializer of the static runs once per process, so calling ensure_registered again
        // from other tests does not register the class twice.
        static const bool registered = [] {
            OfContext::register_engine(class_info(), &get_descriptor);
            return true;
        }();
        (void)registered;
    }
    // Opts in to item events. The last test shows the contrast: once the listener's engine is a
    // project engine, its context is passed over.
    bool hears_item_events() const override { return true; }
    // Returns 0 for every event, recorded or not, which lets the event travel on to listeners
    // higher up. The last test depends on this when two listeners, one below the other, both
    // record the same object.
    int on_item_event(const EventObject::EventInfo& info, OfItem* item) override
    {
        // Other event names are ignored so that they cannot upset the tests, which compare the
        // whole list and its size.
        if (info.get_name() == "EVT_TEST_ITEM") heard.push_back(item);
        return 0;
    }
    // Items in order of arrival, repeats included. The pointers are not owned, and the list
    // belongs to this engine instance: a context given a new ListeningEngine starts with an empty
    // one.
    std::vector<OfItem*> heard;
};

} // namespace

// Placed after the unnamed namespace closes; the class is still visible here because an unnamed
// namespace's members can be named from the scope around it.
CORE_IMPLEMENT_CLASS(ListeningEngine, OfContextEngine)

namespace {

using OfOverridesEngineTest = OverrideEngineFixture;

TEST_F(OfOverridesEngineTest, ContentIsRebuiltOnceWhenDirtyAndDirtinessReachesNestedEngines)
{
    OfContext& outer = add_reference(root(), "outer");
    OfContext& plain = *outer.add_context("plain", nullptr);
    // The inner reference hangs below a plain context, so dirtiness has to pass through a level
    // without an override engine to reach it.
    OfContext& inner = add_reference(plain, "inner");
    EXPECT_TRUE(engine(outer).is_content_dirty());
    engine(outer).update_content(OfSerialOptions::get_default());
    engine(inner).update_content(OfSerialOptions::get_default());
    EXPECT_EQ(engine(outer).updates, 1);
    EXPECT_FALSE(engine(outer).is_content_dirty());
    EXPECT_FALSE(engine(inner).is_content_dirty());
    engine(outer).update_content(OfSerialOptions::get_default());
    EXPECT_EQ(engine(outer).updates, 1);  // clean: no rebuild

    // The argument is not the new dirty state: both this call and the one with true make the outer
    // engine dirty. It selects whether nested engines are marked as well, so false leaves inner
    // clean and true dirties it.
    engine(outer).set_content_dirty(false);
    EXPECT_TRUE(engine(outer).is_content_dirty());
    EXPECT_FALSE(engine(inner).is_content_dirty());
    engine(outer).set_content_dirty(true);
    EXPECT_TRUE(engine(inner).is_content_dirty());
    engine(outer).reset_content_dirty();
    EXPECT_FALSE(engine(outer).is_content_dirty());
    // A lower bound only, so the test does not fix how many times evaluation is stopped during the
    // updates above.
    EXPECT_GE(app.get_stop_evaluation_count(), 1u);
}

TEST_F(OfOverridesEngineTest, NestedEnginesCannotUpdateWhileTheirParentRebuilds)
{
    OfContext& outer = add_reference(root(), "outer");
    OfContext& inner = add_reference(*outer.add_context("plain", nullptr), "inner");
    // Gives three override levels, outer, inner and deeper, so that the parent of deeper is not
    // the engine being rebuilt.
    OfContext& deeper = add_reference(inner, "deeper");
    EXPECT_TRUE(engine(inner).can_update_content());
    // This starts as true and the update count below as -1, both values the later checks reject,
    // so the test fails if the hook never runs.
    bool inner_could = true;
    bool deeper_parent_updating = false;
    int inner_updates_during = -1;
    // Runs in the middle of the outer engine's update. It captures locals by reference, so it may
    // run only while this test body is active.
    engine(outer).on_update = [&](HookEngine&) {
        inner_could = engine(inner).can_update_content();
        // The nearest override ancestor of deeper is inner, which is idle at this moment. That
        // outer, two levels up, is updating does not count.
        deeper_parent_updating = engine(deeper).is_parent_updating_content();
        // The request is refused without an error result, so the counter read next is still 0.
        engine(inner).update_content(OfSerialOptions::get_default());
        inner_updates_during = engine(inner).updates;
    };
    engine(outer).update_content(OfSerialOptions::get_default());
    EXPECT_FALSE(inner_could);
    // Only the nearest override ancestor is asked.
    EXPECT_FALSE(deeper_parent_updating);
    EXPECT_EQ(inner_updates_during, 0);
    // The project overrides then reload each nested level once, in order.
    EXPECT_EQ(engine(inner).updates, 1);
    // The block lasts only as long as the parent's update; nothing has to be reset by hand.
    EXPECT_TRUE(engine(inner).can_update_content());

    // Content updates forbidden on the top store hold for every engine below.
    const bool previous = engine(outer).get_overrides()->set_allowed_update_content(false);
    // The setter returns the former value, which shows that updates are allowed by default.
    EXPECT_TRUE(previous);
    EXPECT_FALSE(engine(deeper).can_update_content());
    // Only the outer store is switched back, yet deeper may update again: the permission is looked
    // up from the top and not copied into each level.
    engine(outer).get_overrides()->set_allowed_update_content(true);
    EXPECT_TRUE(engine(deeper).can_update_content());
}

TEST_F(OfOverridesEngineTest, NestedStoresShareTheTopTreeAndAFreshStoreIsTopLevel)
{
    OfContext& outer = add_reference(root(), "outer");
    OfContext& inner = add_reference(*outer.add_context("plain", nullptr), "inner");
    EXPECT_TRUE(engine(outer).is_top_level_reference());
    EXPECT_FALSE(engine(inner).is_top_level_reference());
    // Compares addresses, not contents: both stores hold the very same tree, so a record written
    // through one is seen through the other.
    EXPECT_EQ(engine(inner).get_overrides()->get_override_tree().get(),
              engine(outer).get_overrides()->get_override_tree().get());
    // For a context that is itself an override context the lookup still goes on upwards and gives
    // the outermost engine, not the context's own.
    EXPECT_EQ(OfOverrides::get_top_override_engine(inner), &engine(outer));
}

TEST_F(OfOverridesEngineTest, OptionsCarryTheOverrideActionsAndFollowTheRemoteFlag)
{
    OfContext& reference = add_reference(root(), "ref");
    struct Option {
        const char* name;
        const char* group;
        OfAttr::Type type;
        bool is_private;
    };
    // One row per option. The first three are the actions that change overrides, and the loops
    // below expect exactly those to follow the remote flag.
    const Option options[] = {
        {"clear", "local_overrides", OfAttr::TYPE_ACTION, false},
        {"cleanup", "local_overrides", OfAttr::TYPE_ACTION, false},
        {"create_override_group", "local_overrides", OfAttr::TYPE_ACTION, true},
        {"override_groups", "override_groups", OfAttr::TYPE_REFERENCE, true},
        {"print", "content", OfAttr::TYPE_ACTION, false},
    };
    for (const Option& option : options) {
        const OfAttr* attr = reference.attribute_exists(option.name);
        ASSERT_TRUE(attr) << option.name;
        EXPECT_EQ(attr->get_group_name(), option.group) << option.name;
        EXPECT_EQ(attr->get_type(), option.type) << option.name;
        EXPECT_EQ(attr->is_private(), option.is_private) << option.name;
    }
    // The list of groups is not written out with the other options, so code that needs it after
    // loading cannot count on a saved value.
    EXPECT_FALSE(reference.attribute_exists("override_groups")->is_saveable());
    EXPECT_EQ(reference.attribute_exists("override_groups")->get_container(), OfAttr::CONTAINER_LIST);

    for (const char* name : {"clear", "cleanup", "create_override_group"})
        EXPECT_FALSE(reference.attribute_exists(name)->is_read_only()) << name;
    // The flag is set after the options exist, so their read-only state has to be updated on the
    // change and not just when they are created.
    reference.set_remote(true);
    for (const char* name : {"clear", "cleanup", "create_override_group"})
        EXPECT_TRUE(reference.attribute_exists(name)->is_read_only()) << name;
    // A remote context is not a top level reference even though no override context lies above it
    // here.
    EXPECT_FALSE(engine(reference).is_top_level_reference());
    EXPECT_FALSE(reference.attribute_exists("print")->is_read_only());
    // Clearing the flag restores both the writable actions and the top level status, so neither
    // change is one-way.
    reference.set_remote(false);
    EXPECT_FALSE(reference.attribute_exists("clear")->is_read_only());
    EXPECT_TRUE(engine(reference).is_top_level_reference());
}

TEST_F(OfOverridesEngineTest, ActionsHandTheContextToTheApplication)
{
    OfContext& reference = add_reference(root(), "ref");
    OfObject& options = *reference.get_options();
    for (const char* name : {"clear", "cleanup", "create_override_group"}) {
        // Read again for each action, so the check below proves that each one reaches the
        // application exactly once.
        const unsigned int before = app.get_override_hook_count();
        const CoreVector<OfAction*>& actions = reference.attribute_exists(name)->get_actions();
        ASSERT_EQ(actions.get_count(), 1u) << name;
        const OfAction* action = actions[0];
        EXPECT_EQ(action->get_name(), name);
        // The action is called on the context's options object, not on the context, and 1 is the
        // result expected from a call that was handled.
        EXPECT_EQ(action->call(options, nullptr), 1);
        EXPECT_EQ(app.get_override_hook_count(), before + 1) << name;
    }
    // Only the result is checked for "print"; the application's hook count is not part of its
    // contract here.
    EXPECT_EQ(reference.attribute_exists("print")->get_actions()[0]->call(options, nullptr), 1);
}

TEST_F(OfOverridesEngineTest, OneOverrideGroupViewPerEngine)
{
    OfContext& reference = add_reference(root(), "ref");
    EXPECT_EQ(engine(reference).get_override_group_count(), 1u);
    OfReferenceOverrideGroup* view = engine(reference).get_override_group(0);
    ASSERT_TRUE(view);
    // The same pointer comes back on a second request, so callers may compare views by address.
    EXPECT_EQ(engine(reference).get_override_group(0), view);
    CoreLogCapture log(2);
    // With a count of 1 the only valid index is 0. Index 1 gives null and one message, so callers
    // must check the result or the count first.
    EXPECT_EQ(engine(reference).get_override_group(1), nullptr);
    EXPECT_EQ(log.get_texts(), (std::vector<CoreString>{"OfOverridesContextEngine.get_override_group: Context "
                                                        "'project://ref' has only 1 override set, index (1) is out of "
                                                        "range.\n"}));
}

TEST_F(OfOverridesEngineTest, UnreadableOverrideTextIsRefusedWithAnError)
{
    OfContext& reference = add_reference(root(), "ref");
    for (const char* text : {"", "} }", "   "}) {
        // A new capture for each text, so the comparison proves one error per attempt and not a
        // total over the loop.
        CoreLogCapture log(1);
        engine(reference).set_overrides_from_text(text);
        EXPECT_EQ(log.get_texts(1), (std::vector<CoreString>{"OfOverridesContextEngine.set_overrides_from_text: Failed "
                                                             "to deserialize the specified text.\n"}))
            << '"' << text << '"';
    }
}

TEST_F(OfOverridesEngineTest, UndoableOperationsWithoutOverridesChangeNothing)
{
    OfContext& reference = add_reference(root(), "ref");
    HookEngine& hook = engine(reference);
    // Null means that nothing was cleared and there is nothing to undo, so callers must test the
    // result before passing it to undo_clear_overrides. The null argument asks for a new record; a
    // redo passes the one it already has.
    EXPECT_EQ(hook.do_clear_overrides(nullptr), nullptr);
    EXPECT_EQ(hook.do_cleanup_overrides(nullptr), nullptr);
    CoreVector<CoreString> paths;
    // No object "a" exists in the reference; a path that leads nowhere is not an error for the
    // three calls that take it.
    paths.add("project://ref/a");
    EXPECT_EQ(hook.do_clear_attribute_overrides(paths), nullptr);
    EXPECT_EQ(hook.do_clear_items_overrides(paths), nullptr);
    EXPECT_EQ(hook.do_clear_sub_items_overrides(paths), nullptr);
    // An empty undo record restores nothing and succeeds.
    OfOverridesContextEngine::ClearOverridesUndoData empty;
    EXPECT_TRUE(hook.undo_clear_overrides(empty));
    EXPECT_TRUE(hook.get_overrides_as_text().is_empty());
}

TEST_F(OfOverridesEngineTest, SuspendedObjectsGoUnlessASavedLiveReferenceHoldsThem)
{
    OfContext& reference = add_reference(root(), "ref");
    OfObject* kept = reference.add_object("kept", "Thing", 0, 0);
    OfObject* by_expression = reference.add_object("by_expression", "Thing", 0, 0);
    OfObject* dropped = reference.add_object("dropped", "Thing", 0, 0);
    // The two holders live in the root context, outside the reference, so suspending its objects
    // leaves them live.
    OfObject* holder = root().add_object("holder", "Thing", 0, 0);
    OfObject* scripted = root().add_object("scripted", "Thing", 0, 0);
    ASSERT_TRUE(kept && by_expression && dropped && holder && scripted);
    holder->get_attribute("target")->set_object(kept, 0, nullptr);
    scripted->get_attribute("target")->set_object(by_expression, 0, nullptr);
    // Set after the target, so the attribute does point at by_expression but through an
    // expression. Such a reference does not keep its object, unlike the plain one of holder.
    scripted->get_attribute("target")->set_expression("1", 0, true, nullptr);

    // Suspending removes nothing yet: the pointers stay usable and the objects are merely marked,
    // which the loop checks.
    engine(reference).suspend_all_objects();
    for (const OfObject* object : {kept, by_expression, dropped}) {
        EXPECT_EQ(object->get_state(), 3);
        EXPECT_TRUE(object->is_zombie());
        EXPECT_TRUE(object->is_pending());
    }
    engine(reference).clean_all_suspended_objects(false);
    EXPECT_EQ(reference.object_exists("kept"), kept);
    // Looked up by name because the old pointers of the removed objects must not be read after the
    // cleaning. The kept object must come back as the same instance, not as a new one with its
    // name.
    EXPECT_EQ(reference.object_exists("by_expression"), nullptr);
    EXPECT_EQ(reference.object_exists("dropped"), nullptr);
}

TEST_F(OfOverridesEngineTest, AProjectFileWithoutOptionsIsReportedTooOld)
{
    OfContext& reference = add_reference(root(), "ref");
    // Left as constructed, with no options entry, which is what the engine takes as the sign of an
    // old file.
    auto data = std::make_unique<OfOverridesContextEngine::OverrideParseSerialData>();
    CoreLogCapture log(1);
    // The result is still RESULT_LOADED, so a caller learns of the problem from the log alone.
    EXPECT_EQ(engine(reference).deserialize_objects(data.get(), OfSerialOptions::get_default(), nullptr),
              OfContextEngine::RESULT_LOADED);
    EXPECT_TRUE(log.contains("Failed to load context 'project://ref': the project file is too old. Try to save it with "
                             "a previous version.\n",
                             1));
}

TEST_F(OfOverridesEngineTest, SerialDataSetsOverrideEntriesAside)
{
    ParserGroup group{CoreString()};
    // The entries are numbered from 0: options, override "a", override "b", overrides, Thing.
    // Hence the overrides block is expected at index 3.
    ASSERT_TRUE(group.set_text("options { } override \"a\" { size 2 } override \"b\" 3 overrides { } "
                               "Thing { name \"x\" }",
                               default_parser_serial_version, nullptr));
    CoreVector<ParserEntry*> entries;
    // Only pointers are collected and the group keeps the entries. The parsed data points into it
    // too, so the group has to outlive that data.
    for (unsigned int i = 0; i < group.get_entry_count(); ++i) entries.add(group.get_entry(i));
    CoreVector<ParserEntry*> sub_contexts;
    std::unique_ptr<OfContextEngine::ParseSerialData> data(
        OfOverridesContextEngine::parse_serial(sub_contexts, entries));
    // parse_serial returns the base type; the cast checks that the override engine really made its
    // own extended data.
    auto* overrides = dynamic_cast<OfOverridesContextEngine::OverrideParseSerialData*>(data.get());
    ASSERT_TRUE(overrides);
    // Only "a" is set aside, as it carries a block. "b" is followed by the plain value 3 and does
    // not count as an override.
    ASSERT_EQ(overrides->override_entries.get_count(), 1u);
    EXPECT_EQ(overrides->override_entries[0]->get_string(0), "a");
    EXPECT_EQ(overrides->overrides_entry, group.get_entry(3));
    EXPECT_TRUE(overrides->options_entry);
    // The malformed "override" is handed on like any other entry.
    ASSERT_EQ(overrides->objects_to_load.get_count(), 1u);
    // The name comes from the "name" entry inside the block, not from the type word "Thing" in
    // front of it.
    EXPECT_EQ(overrides->objects_to_load[0]->name, "x");
}

TEST_F(OfOverridesEngineTest, TheTopOverrideContextFollowsMovesAndEngineSwitches)
{
    OfContext& outer = add_reference(root(), "outer");
    OfContext& plain = *outer.add_context("plain", nullptr);
    OfContext& inner = add_reference(plain, "inner");
    OfContext& deep = *inner.add_context("deep", nullptr);
    OfContext& other = *root().add_context("other", nullptr);
    struct Step {
        const char* what;
        // The changes add up: each step starts from the tree the previous one left, so the order
        // of the table matters and no row can be moved or run alone.
        std::function<void()> change;
        OfContext* top_of_inner;
        OfContext* top_of_deep;
    };
    const Step steps[] = {
        {"as made", [] {}, &outer, &outer},
        {"moved below a plain context", [&] { plain.set_parent(other); }, &inner, &inner},
        {"that context made an override context", [&] { other.set_engine(HookEngine::class_info(), nullptr); },
         &other, &other},
        {"made plain again", [&] { other.set_engine(OfProjectContextEngine::class_info(), nullptr); }, &inner, &inner},
        {"moved back", [&] { plain.set_parent(outer); }, &outer, &outer},
        {"the outer one made plain", [&] { outer.set_engine(OfProjectContextEngine::class_info(), nullptr); }, &inner,
         &inner},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The lookups come right after each change, so an answer remembered from the step before
        // would fail here.
        step.change();
        EXPECT_EQ(OfOverrides::get_top_override_context(inner), step.top_of_inner);
        EXPECT_EQ(OfOverrides::get_top_override_context(deep), step.top_of_deep);
        EXPECT_EQ(OfOverrides::get_top_override_engine(deep), &engine(*step.top_of_deep));
        // A context with no override context above it is its own top.
        EXPECT_EQ(OfOverrides::get_top_override_context(plain),
                  step.top_of_inner == &inner ? &plain : step.top_of_inner);
    }
}

TEST_F(OfOverridesEngineTest, ItemEventsReachTheEnginesThatHearThemAsContextsMoveAndEnginesChange)
{
    // Has to come before add_context, which is given the class info of this engine.
    ListeningEngine::ensure_registered();
    OfContext& listener = *root().add_context("listener", &ListeningEngine::class_info());
    OfContext& outer = add_reference(listener, "outer");
    OfContext& inner = add_reference(*outer.add_context("plain", nullptr), "inner");
    // The last argument is what separates the two objects: 1 leaves this one still loading, 0
    // makes the next one settled.
    OfObject& loading = *inner.add_object("loading", "Thing", 0, 1);
    OfObject& settled = *inner.add_object("settled", "Thing", 0, 0);
    auto heard = [&]() -> std::vector<OfItem*>& {
        // Fetches the engine anew on each call, since a context's engine can be replaced. The cast
        // holds only while the listener has a ListeningEngine, so this must not be called after
        // its switch to a project engine.
        return static_cast<ListeningEngine&>(listener.get_engine()).heard;
    };

    // An object still loading is nothing to the override engines: the first
    // passes it on for all of them, and the engine above them hears it.
    inner.send_event("EVT_TEST_ITEM", &loading, nullptr);
    EXPECT_EQ(heard(), std::vector<OfItem*>{&loading});
    EXPECT_EQ(engine(inner).test_item_events, 1);
    // Outer is an override engine on the way up, but inner has already answered for it, so its
    // counter stays at 0.
    EXPECT_EQ(engine(outer).test_item_events, 0);
    // A settled object is the nearest override engine's; nothing above hears it.
    inner.send_event("EVT_TEST_ITEM", &settled, nullptr);
    EXPECT_EQ(heard().size(), 1u);
    // The counter of inner rises for the settled object too: it was offered the event and kept it,
    // which is why the listener's list did not grow.
    EXPECT_EQ(engine(inner).test_item_events, 2);
    EXPECT_EQ(engine(outer).test_item_events, 0);
    // A context's own item is offered from the context itself.
    listener.send_event("EVT_TEST_ITEM", &outer, nullptr);
    EXPECT_EQ(heard().back(), &outer);

    // Moved out from under the listener, the references' events no longer reach it.
    outer.set_parent(root());
    // The list still holds the earlier items, so it is emptied first; otherwise the check for
    // silence would prove nothing.
    heard().clear();
    inner.send_event("EVT_TEST_ITEM", &loading, nullptr);
    EXPECT_TRUE(heard().empty());
    // Moved back below it, they do.
    outer.set_parent(listener);
    inner.send_event("EVT_TEST_ITEM", &loading, nullptr);
    EXPECT_EQ(heard(), std::vector<OfItem*>{&loading});

    // The outer reference made a listener: it hears what the inner one passes on.
    outer.set_engine(ListeningEngine::class_info(), nullptr);
    inner.send_event("EVT_TEST_ITEM", &loading, nullptr);
    // The new engine of outer begins with an empty list, so it holds just this one event.
    EXPECT_EQ(static_cast<ListeningEngine&>(outer.get_engine()).heard, std::vector<OfItem*>{&loading});
    // One entry from the move back plus this one makes 2: the event went on past outer because a
    // ListeningEngine returns 0.
    EXPECT_EQ(heard().size(), 2u);
    // Made plain, the listener at the top hears nothing more.
    listener.set_engine(OfProjectContextEngine::class_info(), nullptr);
    inner.send_event("EVT_TEST_ITEM", &loading, nullptr);
    // Outer's list goes from 1 to 2, so it still hears events after the engine above it was
    // replaced.
    EXPECT_EQ(static_cast<ListeningEngine&>(outer.get_engine()).heard.size(), 2u);
}

} // namespace
