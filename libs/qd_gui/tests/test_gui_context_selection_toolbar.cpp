// The context selection toolbar: its history of selections (recording,
// stepping, the size limit, clearing, purging removed items), the slot it
// writes to, the sync with the global selection and dropped objects.
#include <map>
#include <random>
#include <sstream>

#include "gui_context_toolbar_test_support.h"
#include "gui_viewport_test_support.h"
#include "qd_gui/application/gui_viewport.h"
#include "qd_gui/application/gui_viewport_toolbar.h"
#include "qd_base/core_log.h"
#include "qd_gui/fields/gui_context_field.h"

namespace {

typedef GuiContextSelectionToolbarTestAccess A;

class CapturingLogger : public CoreLogger {
public:
    void output(const CoreLogMessage& message) override
    {
        messages.emplace_back(message.get_level(), std::string(message.get_text().get_data()));
    }
    std::vector<std::pair<int, std::string>> messages;
};

// Drives a toolbar with short step strings and describes its history in the same letters, so a
// case reads as input and result. Both work on the objects vector: index 0 is a, 1 is b, and a
// replaced object takes over its letter.
class GuiContextSelectionToolbarTest : public GuiContextToolbarTest {
protected:
    // Letters name the objects a to f; a word selects its letters in order.
    // "-" selects nothing, "<" and ">" step, "C" clears the history, "xL"
    // removes object L from the scene (the toolbar not yet updated), "RL"
    // removes it and makes a new object in its place, "u" runs the update,
    // "nK" sets the history size.
    void run(GuiContextSelectionToolbar& t, const std::string& steps)
    {
        std::istringstream in(steps);
        std::string step;
        while (in >> step) {
            // Whole-word commands and the n, x and R prefixes are tried before a word is read as
            // object letters. This is unambiguous since the objects stop at f.
            if (step == "-")
                t.selection_changed(CoreVector<OfItem*>());
            else if (step == "<")
                t.set_previous_selection();
            else if (step == ">")
                t.set_next_selection();
            else if (step == "C")
                A::clear_history(t);
            else if (step == "u")
                t.widget_update();
            else if (step[0] == 'n')
                app().set_selection_history_size(unsigned(std::stoi(step.substr(1))));
            else if (step[0] == 'x' || step[0] == 'R') {
                const size_t i = size_t(step[1] - 'a');
                work->remove_object(*objects[i], true);
                // After x the place holds null, so later steps must not name that letter; after R
                // the letter means the new object.
                objects[i] = step[0] == 'R' ? work->add_object(CoreString((std::string("new") + step[1]).c_str()), "Mesh", 0, 0) : nullptr;
            } else {
                std::vector<OfItem*> items;
                for (char c : step) items.push_back(objects[size_t(c - 'a')]);
                t.selection_changed(list(items));
            }
        }
    }
    // Entries as words of letters (an object made by "R" keeps its letter).
    std::string describe(const GuiContextSelectionToolbar& t) const
    {
        std::string out;
        // Items are matched by address and never read, as an entry may still hold a removed object
        // before the update. Such an item finds no match and prints as a question mark, as in
        // a,a?,c.
        for (const std::vector<OfItem*>& entry : A::history(t)) {
            if (!out.empty()) out += ",";
            for (OfItem* item : entry) {
                char letter = '?';
                for (size_t i = 0; i < objects.size(); ++i)
                    if (objects[i] == item) letter = char('a' + i);
                out += letter;
            }
        }
        return out;
    }
};

TEST_F(GuiContextSelectionToolbarTest, HistorySequences)
{
    struct Case {
        const char* steps;
        const char* history;
        int current;
        bool previous, next;
    };
    // In "a b < c" the step back makes a current, so selecting c drops b, which lay after it, and
    // gives a,c with index 1. In "a b c < < -" index 0 is current when the selection empties, so 1
    // is kept as the deleted index: previous goes to 0 and next to 1. With n2 the limit is three
    // entries, so a goes when d arrives.
    const Case cases[] = {
        {"", "", -1, false, false},
        {"a", "a", 0, false, false},
        {"a b < c", "a,c", 1, true, false},
        {"a b <", "a,b", 0, false, true},            // applying records nothing
        {"a b < >", "a,b", 1, true, false},
        {"a b -", "a,b", -1, true, false},           // no current entry
        {"a b - <", "a,b", 1, true, false},          // previous applies b
        {"a b c < < -", "a,b,c", -1, true, true},    // deleted at 1: previous gives a, next b
        {"a b c < < - >", "a,b,c", 1, true, true},
        {"a b c < < - <", "a,b,c", 0, true, true},   // the deleted index stays
        {"a b - >", "a,b", 1, true, false},          // next applies the newest
        {"n2 a b c d", "b,c,d", 2, true, false},     // n + 1 entries, oldest first
        {"n2 a b c d < <", "b,c,d", 0, false, true},
        {"n0 a b", "b", 0, false, false},
        {"a b c < C", "c", 0, false, false},         // clearing keeps the newest, current
        {"C", "", -1, false, false},
        {"a b c - C", "c", 0, false, false},
        {"a ab c xb", "a,a?,c", 2, true, false},     // purged only at the update
        {"a ab c xb u", "a,a,c", 2, true, false},
        {"a b xb u", "a", -1, true, false},          // the current entry goes
        {"a b c xb u", "a,c", 1, true, false},
        {"a b c < xb u", "a,c", -1, true, false},    // deleted at 1: next still gives c
        {"a b c < xb u >", "a,c", 1, true, false},
        {"a b c < xb <", "a,c", 0, true, true},      // stepping purges first
        {"a b xa xb u", "", -1, false, false},
        {"a Ra a u", "a", 0, false, false},          // a new object at a freed one's place stays
        {"ab b Ra a u", "b,b,a", 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        // Each row needs a fresh scene, so the fixture is torn down and set up by hand. The
        // framework has already called SetUp once and calls TearDown at the end, so the pair must
        // run in this order to stay balanced. Clearing objects keeps no pointer into the old
        // scene.
        TearDown();
        objects.clear();
        SetUp();
        // Ten is more than a row ever records, so only the rows with an n step reach the limit.
        app().set_selection_history_size(10);
        GuiContextSelectionToolbar& t = toolbar("s1");
        run(t, c.steps);
        EXPECT_EQ(describe(t), c.history);
        EXPECT_EQ(t.get_current_selection_index(), c.current);
        EXPECT_EQ(A::previous_enabled(t), c.previous);
        EXPECT_EQ(A::next_enabled(t), c.next);
        // The label is the full name of the last item in the current entry, so an entry ab is
        // labelled with b; without a current entry it is empty.
        const std::string label =
            c.current < 0 ? "" : std::string(A::history(t)[size_t(c.current)].back()->get_full_name().get_data());
        EXPECT_EQ(std::string(t.get_current_selection_label().get_data()), label);
    }
}

TEST_F(GuiContextSelectionToolbarTest, InvalidIndexIsLoggedAndIgnored)
{
    GuiContextSelectionToolbar& t = toolbar("s1");
    run(t, "a b");
    CapturingLogger logger;
    ASSERT_TRUE(CoreLogHandler::s_main_log_handler.add_logger(logger));
    for (int index : {-1, 2, 7}) A::apply(t, index);
    // Removed before the asserts, because a failing ASSERT returns from the function and would
    // leave the handler with a logger that no longer exists.
    CoreLogHandler::s_main_log_handler.remove_logger(logger);
    ASSERT_EQ(logger.messages.size(), 3u);
    for (const auto& m : logger.messages) {
        EXPECT_EQ(m.first, CoreLogHandler::LEVEL_INFO);
        EXPECT_EQ(m.second, "Invalid history selection index.\n");
    }
    EXPECT_EQ(describe(t), "a,b");
    EXPECT_EQ(t.get_current_selection_index(), 1);
}

// Random steps against a small model of the rules: entries of object ids,
// a current and a deleted index, removals waiting for the next drain.
TEST_F(GuiContextSelectionToolbarTest, RandomStepsFollowTheModel)
{
    // The fixed seed repeats the same steps, so a failure can be reproduced from the round and
    // step printed.
    std::mt19937 rng(143);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        TearDown();
        objects.clear();
        SetUp();
        // Sizes 0 to 3 allow one to four entries, few enough for 60 steps to run into the limit.
        const unsigned size = unsigned(rng() % 4);
        app().set_selection_history_size(size);
        GuiContextSelectionToolbar& t = toolbar("s1");
        // Items as (address, generation): a new object may reuse an address.
        typedef std::pair<OfItem*, int> Id;
        std::map<OfItem*, int> generation;
        std::vector<std::vector<Id>> h;
        std::vector<Id> pending;
        // In both, -1 stands for none. del is the place from which stepping goes on when no entry
        // is current.
        int cur = -1, del = -1;
        // Keeps cur on the same entry: with cur 2, erasing index 0 makes it 1, and erasing index 2
        // makes it -1. del is left alone; the callers set it.
        auto remove_index = [&](int i) {
            h.erase(h.begin() + i);
            if (i == cur)
                cur = -1;
            else if (i < cur)
                --cur;
        };
        auto drain = [&] {
            for (const Id& gone : pending)
                for (size_t i = 0; i < h.size();) {
                    h[i].erase(std::remove(h[i].begin(), h[i].end(), gone), h[i].end());
                    if (!h[i].empty()) {
                        ++i;
                        continue;
                    }
                    // Saved first because remove_index resets cur to -1. If the current entry is
                    // the one that empties, its index becomes del: in a, b, c with b current and
                    // removed, del is 1, where c now stands, so next gives c. The loop index stays
                    // put after a removal for the same reason.
                    const int was = cur;
                    remove_index(int(i));
                    if (int(i) == was) del = int(i);
                }
            pending.clear();
        };
        auto limit = [&] {
            while (h.size() > size + 1) remove_index(0);
        };
        // The caller works out the target before the drain, which can shorten the history. With a,
        // b in the history, a current and just removed, next aims at 1 but only b is left, at 0,
        // so the target is out of range and cur stays -1.
        auto apply = [&](int target) {
            drain();
            if (target >= 0 && target < int(h.size())) cur = target;
        };
        for (int step = 0; step < 60; ++step) {
            const unsigned op = rng() % 10;
            if (op < 4) {
                std::vector<OfItem*> items;
                std::vector<Id> ids;
                const unsigned n = 1 + rng() % 3;
                for (unsigned k = 0; k < n; ++k) {
                    items.push_back(objects[rng() % objects.size()]);
                    ids.emplace_back(items.back(), generation[items.back()]);
                }
                t.selection_changed(list(items));
                // Entries after the current one are dropped, newest first; with no current entry
                // the whole history stays and the new entry goes on the end.
                if (cur != -1)
                    while (int(h.size()) > cur + 1) remove_index(int(h.size()) - 1);
                h.push_back(ids);
                cur = int(h.size()) - 1;
                drain();  // the button states never read a freed item
                // Runs after the drain so that emptied entries don't use up the limit. With two
                // allowed and a, b, c where b is gone, this keeps a and c; limiting first would
                // lose a.
                limit();
            } else if (op == 4) {
                t.selection_changed(CoreVector<OfItem*>());
                // One past the entry that lost the selection: with index 1 current, del is 2, so
                // previous returns to 1. When nothing was current, del keeps its old value.
                if (cur >= 0) del = cur + 1;
                cur = -1;
                drain();
                limit();
            } else if (op == 5) {
                t.set_previous_selection();
                // Stepping needs at least two entries, counted before the drain in apply. At index
                // 0 nothing happens, not even a drain.
                if (h.size() >= 2) {
                    if (cur > 0)
                        apply(cur - 1);
                    else if (cur == -1 && del > 0)
                        apply(del - 1);
                }
            } else if (op == 6) {
                t.set_next_selection();
                const int count = int(h.size());
                if (count >= 2) {
                    // del can lie past the end, as after "a b -" where it is 2; the target is then
                    // the newest entry, 1.
                    if (cur == -1 && del >= 0)
                        apply(del >= count - 1 ? count - 1 : del);
                    else if (cur != -1 && cur < count - 1)
                        apply(cur + 1);
                }
            } else if (op == 7) {
                A::clear_history(t);
                // Drained before the test for empty, as the drain may take the last entry. An
                // empty history leaves del as it is, while a real clearing resets it to -1.
                drain();
                if (!h.empty()) {
                    h.erase(h.begin(), h.end() - 1);
                    cur = 0;
                    del = -1;
                }
            } else if (op == 8) {
                const size_t i = rng() % objects.size();
                // The post-increment files the removed object under its old generation and moves
                // the address on to the next one. If the new object gets address p again, it is p
                // with 1 while the pending removal says p with 0, so entries made with it survive
                // the drain.
                pending.emplace_back(objects[i], generation[objects[i]]++);
                work->remove_object(*objects[i], true);
                objects[i] = work->add_object(CoreString(("n" + std::to_string(round) + "_" + std::to_string(step)).c_str()), "Mesh", 0, 0);
            } else {
                t.widget_update();
                drain();
            }
            std::vector<std::vector<OfItem*>> expected;
            for (const std::vector<Id>& entry : h) {
                expected.emplace_back();
                for (const Id& id : entry) expected.back().push_back(id.first);
            }
            ASSERT_EQ(A::history(t), expected) << "step " << step << " op " << op;
            ASSERT_EQ(t.get_current_selection_index(), cur) << "step " << step << " op " << op;
            ASSERT_EQ(A::deleted(t), del) << "step " << step << " op " << op;
        }
    }
}

TEST_F(GuiContextSelectionToolbarTest, StepsSelectThroughTheViewportOrTheSlot)
{
    // The local slot: a step selects in the viewport, nothing is written.
    viewport->set_active_selection_slot(AppSelection::get_local_slot_label());
    GuiContextSelectionToolbar& local = toolbar("local");
    local.selection_changed(list({objects[0]}));
    local.selection_changed(list({objects[1], objects[2]}));
    local.set_previous_selection();
    EXPECT_EQ(items(viewport->get_active_selection()), items(list({objects[0]})));
    const CoreString& group = AppSelection::get_global_group_label();
    EXPECT_EQ(app().get_selection().get_items(group, "local").get_count(), 0u);
    local.destroy();

    // Another slot: the application's selection is written, and the same
    // items in another order write nothing.
    int changes = 0;
    EventObject::connect(
        app(), AppSelection::s_event_changed, +[](GuiApp&, const CoreString&, void* n) { ++*static_cast<int*>(n); },
        &changes);
    GuiContextSelectionToolbar& slot = toolbar("s1");
    slot.selection_changed(list({objects[1], objects[2]}));
    slot.selection_changed(list({objects[3]}));
    slot.set_previous_selection();
    EXPECT_EQ(items(app().get_selection().get_items(group, "s1")), items(list({objects[1], objects[2]})));
    // Reporting the two selections only records them; the step back is the single write.
    EXPECT_EQ(changes, 1);
    slot.build_new_selection(list({objects[2], objects[1]}), group, true);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(items(app().get_selection().get_items(group, "s1")), items(list({objects[1], objects[2]})));
    slot.build_new_selection(list({objects[2]}), group, true);
    EXPECT_EQ(changes, 2);
    EventObject::disconnect(
        app(), AppSelection::s_event_changed, +[](GuiApp&, const CoreString&, void* n) { ++*static_cast<int*>(n); },
        &changes);
}

TEST_F(GuiContextSelectionToolbarTest, SlotSyncAndContextEventsInOrder)
{
    OfContext* inner = work->add_context("inner", nullptr);
    ASSERT_NE(inner, nullptr);
    OfObject* deep = inner->add_object("deep", "Mesh", 0, 0);
    ASSERT_NE(deep, nullptr);
    GuiContextSelectionToolbar& t = toolbar("s1");
    std::vector<std::string> events;
    // One recorder serves all three events, so the vector also shows their order relative to each
    // other.
    auto record = +[](GuiContextSelectionToolbar&, const CoreString& name, void* out) {
        static_cast<std::vector<std::string>*>(out)->push_back(name.get_data());
    };
    for (const char* name : {GuiContextSelectionToolbar::s_event_slot_changed,
                             GuiContextSelectionToolbar::s_event_sync_with_global,
                             GuiContextSelectionToolbar::s_event_context_changed})
        EventObject::connect(t, name, record, &events);

    t.set_current_selection_slot("s2");
    t.set_current_selection_slot("s2");  // the same slot: no event
    A::sync_with_global(t);
    t.change_working_context(*inner);
    EXPECT_EQ(events, (std::vector<std::string>{"EVT_ID_SELECTION_SLOT_CHANGED", "EVT_ID_SYNC_WITH_GLOBAL_SELECTION",
                                                "EVT_ID_TOOLBAR_CONTEXT_CHANGED"}));
    EXPECT_EQ(app().get_selection().get_slot_working_context("s2"), inner);
    EXPECT_EQ(t.get_context_field()->get_working_context(), inner);

    // Sync to global copies the viewport's selection with its context.
    viewport->set_active_selection_slot("s2");
    viewport->select_items(list({deep}), AppSelection::get_global_group_label(), true);
    A::sync_to_global(t);
    const CoreString& global = AppSelection::get_global_slot_label();
    EXPECT_EQ(items(app().get_selection().get_items(AppSelection::get_global_group_label(), global)), items(list({deep})));
    EXPECT_EQ(app().get_selection().get_slot_working_context(global), inner);

    // With use global both sync handlers do nothing.
    events.clear();
    // The events are cleared before this call, so the empty check below covers it as well as the
    // two sync handlers.
    t.set_use_global(true);
    EXPECT_EQ(t.get_active_selection_slot(), global);
    viewport->select_items(list({objects[0]}), AppSelection::get_global_group_label(), true);
    // The viewport holds a and the global slot b, so a copy made by sync_to_global would show up
    // as a in the last check.
    app().get_selection().set_selection(AppSelection::get_global_group_label(), global, list({objects[1]}));
    A::sync_to_global(t);
    A::sync_with_global(t);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(items(app().get_selection().get_items(AppSelection::get_global_group_label(), global)), items(list({objects[1]})));
}

TEST_F(GuiContextSelectionToolbarTest, DroppedObjectsSelectAndLock)
{
    OfObject* rules = work->add_object("rules", "ShadingRules", 0, 0);
    ASSERT_NE(rules, nullptr);
    viewport->set_active_selection_slot(AppSelection::get_local_slot_label());
    GuiContextSelectionToolbar& t = toolbar("local");
    A::set_filter_classes(t, CoreVector<CoreString>({"SceneObject", "NoSuchClass"}));
    CoreVector<CoreBaseObject*> meshes;
    meshes.add(objects[0]);
    meshes.add(objects[1]);
    CoreVector<CoreBaseObject*> mixed;
    mixed.add(objects[0]);
    mixed.add(rules);
    CoreVector<CoreBaseObject*> context;
    context.add(work);
    EXPECT_TRUE(A::is_valid_selection(t, meshes));
    // One object that fails the filter refuses the whole list: mixed also holds objects[0], which
    // passes as part of meshes.
    for (const CoreVector<CoreBaseObject*>* refused : {&mixed, &context}) EXPECT_FALSE(A::is_valid_selection(t, *refused));
    EXPECT_FALSE(A::is_valid_selection(t, CoreVector<CoreBaseObject*>()));

    EXPECT_EQ(A::drop(t, meshes), 1);
    EXPECT_TRUE(viewport->get_active_selection().get_count() == 0);  // after the current event only
    app().fire_pending_timers();
    EXPECT_EQ(items(viewport->get_active_selection()), items(list({objects[0], objects[1]})));

    // Destroyed with a drop pending: the timer only frees its record.
    A::drop(t, meshes);
    viewport->set_local_selection(CoreVector<OfItem*>());
    t.destroy();
    // The deletion is carried through before the timers fire, so the pending drop really meets a
    // toolbar that is gone.
    ASSERT_TRUE(pump_deletions());
    app().fire_pending_timers();
    EXPECT_EQ(viewport->get_active_selection().get_count(), 0u);

    // In a tab of a viewport: the drop locks the tab's selection.
    TestWidgetScript script;
    script.groups = {"global"};
    TestModuleWidget::scripts()["LockView"] = script;
    OfClassFactory& classes = app().get_factory().get_classes();
    classes.add("Widget", "", 0);
    classes.add("LockView", "Widget", 0)->set_callbacks(test_widget_callbacks());
    GuiViewport* view = GuiViewport::create_viewport(*window, 0, 0, 700, 200);
    view->create_and_add_widget("LockView", true, false);
    GuiViewportWidget* host = get_parent_viewport_widget(view->get_current_viewport_widget());
    ASSERT_NE(host, nullptr);
    EXPECT_FALSE(view->get_selection_is_locked());
    host->set_active_selection_slot(AppSelection::get_local_slot_label());
    // Built on the tab's widget rather than on the window, so that the drop has an enclosing
    // viewport whose selection it can lock.
    GuiContextSelectionToolbar& in_tab = *new GuiContextSelectionToolbar(*host, "local", 0, 0, 600, 23, true);
    A::set_filter_classes(in_tab, CoreVector<CoreString>({"SceneObject"}));
    A::drop(in_tab, meshes);
    app().fire_pending_timers();
    EXPECT_EQ(items(host->get_active_selection()), items(list({objects[0], objects[1]})));
    EXPECT_TRUE(view->get_selection_is_locked());
    EXPECT_TRUE(view->get_toolbar()->get_lock_button()->get_value());
    // Already locked: stays locked.
    A::drop(in_tab, meshes);
    app().fire_pending_timers();
    EXPECT_TRUE(view->get_selection_is_locked());
}

TEST_F(GuiContextSelectionToolbarTest, SceneResetsEmptyTheHistory)
{
    GuiContextSelectionToolbar& t = toolbar("s1");
    // a is removed but not yet purged, so the reset meets a removal that is still waiting.
    // Afterwards b must be recorded as a normal first entry and survive an update.
    run(t, "a b c xa");
    app().get_selection().reset();
    EXPECT_EQ(describe(t), "");
    EXPECT_EQ(t.get_current_selection_index(), -1);
    EXPECT_EQ(A::deleted(t), -1);
    EXPECT_EQ(t.get_context_field()->get_working_context(), &app().get_factory().get_root());
    run(t, "b u");
    EXPECT_EQ(describe(t), "b");
}

}  // namespace
