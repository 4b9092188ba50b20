// The hosts of widget objects: the client rectangle, the module's binding,
// the selection in the global and in the local mode, removals from the
// scene, and the slot settings.
#include "gui_viewport_test_support.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/menu/gui_item_actions.h"
#include "qd_of/of_command.h"
#include "qd_sdk_support/sdk_helpers.h"
#include "qd_text_parser/parser_entry.h"

namespace {

typedef GuiViewportWidgetTestAccess A;

class GuiViewportWidgetTest : public GuiViewportTestBase {
protected:
    // A host of a new "ViewA" object; in the local mode it works on its
    // local slot with its toolbar shown.
    GuiViewportWidget& host(bool local_mode, const char* class_name = "ViewA")
    {
        GuiViewportWidget* w = new GuiViewportWidget(*window, 0, 0, 400, 300, local(), true);
        m_module = &make_module(class_name, class_name);
        m_module->create_widget(*w);
        w->set_module(m_module, false);
        w->show();
        if (local_mode) w->show_toolbar(true, false);
        m_module->take_calls();
        return *w;
    }
    std::vector<std::string> calls() { return m_module->take_calls(); }
    TestModuleWidget* m_module = nullptr;
};

typedef std::vector<std::string> Calls;

TEST_F(GuiViewportWidgetTest, ClientRectFollowsTheToolbarAndTheModuleGoesWithItsObject)
{
    GuiViewportWidget& w = host(false);
    GuiContextSelectionToolbar& t = w.get_context_selection_toolbar();
    EXPECT_EQ(w.get_active_selection_slot(), global());
    const RUzuzVec4<int> shown = w.get_client_rect();
    EXPECT_EQ(shown, RUzuzVec4<int>(0, t.get_height(), 400, 300 - t.get_height()));
    t.hide();
    EXPECT_EQ(w.get_client_rect(), RUzuzVec4<int>(0, 0, 400, 300));
    // The module's widget is laid out by the host, not by its constraints.
    ASSERT_NE(w.get_main_widget(), nullptr);
    EXPECT_FALSE(w.get_main_widget()->is_active_constraints());
    w.resize(0, 0, 300, 200);
    EXPECT_EQ(w.get_main_widget()->get_size(), RUzuzVec2<int>(300, 200));

    // A module widget without a module: show_toolbar changes nothing.
    GuiViewportWidget* bare = new GuiViewportWidget(*window, 0, 0, 100, 100, local(), true);
    bare->get_context_selection_toolbar().hide();
    bare->show_toolbar(true, true);
    EXPECT_FALSE(bare->get_context_selection_toolbar().is_shown());
    EXPECT_EQ(bare->get_active_selection_slot(), global());

    // The scene object destroyed: the host lets go, its local lists stay.
    A::set_local(w, "global", list({meshes[0]}));
    app().get_factory().get_root().remove_object("ViewA", false);
    EXPECT_EQ(w.get_module(), nullptr);
    EXPECT_EQ(w.get_main_widget(), nullptr);
    EXPECT_EQ(names(A::local(w, "global")), " m1");
}

TEST_F(GuiViewportWidgetTest, SelectionInTheGlobalAndTheLocalMode)
{
    struct Mode {
        bool local;
        Calls filtered;      // selecting a mesh and a light
        Calls tools;         // selecting a light as a tool
        unsigned app_items;  // the global group of the global slot after the first selection
    };
    const Mode modes[] = {
        // The toolbar's record moves the working context; in the local mode each slot
        // written with "tools" is copied into the local list.
        {true, {"context project://work", "change global m1", "change tools"}, {"change tools l1", "change tools l1"}, 0},
        {false, {"context project://work", "change global m1"}, {"change tools l1"}, 2},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.local ? "local" : "global");
        selection().reset();
        GuiViewportWidget& w = host(m.local);
        EXPECT_EQ(w.get_active_selection_slot(), m.local ? local() : global());
        EXPECT_EQ(m_module->get_selection_slot(), w.get_active_selection_slot());

        // Class filters: the module and the toolbar see the meshes only.
        w.select_items(list({meshes[0], lights[0]}), group(), true);
        EXPECT_EQ(calls(), m.filtered);
        EXPECT_EQ(names(w.get_context_selection_toolbar().get_current_selection()), " m1");
        EXPECT_EQ(selection().get_items(group(), global()).get_count(), m.app_items);
        EXPECT_EQ(w.get_active_selection().get_count(), 2u);

        // "tools" is never filtered and is set in every slot.
        selection().set_selection(group(), "other", list({meshes[1]}));
        calls();
        w.select_items(list({lights[0]}), "tools", true);
        EXPECT_EQ(calls(), m.tools);
        for (const char* slot : {"global", "other"})
            EXPECT_EQ(names(selection().get_items("tools", slot)), " l1") << slot;
        EXPECT_EQ(names(w.get_active_selection("tools")), " l1");

        // Another group changed in another slot: ignored.
        selection().set_selection(group(), "other", list({meshes[2]}));
        selection().set_selection("lights", m.local ? global() : CoreString("other"), list({lights[1]}));
        EXPECT_EQ(calls(), Calls());

        // Null selects an empty list: the group is cleared.
        w.select_item(nullptr, group(), true);
        EXPECT_EQ(w.get_active_selection().get_count(), 0u);
        calls();

        // Highlighting the same item again raises nothing.
        RecordingWidget* listener = new RecordingWidget(*window, 0, 0, 1, 1);
        EventObject::connect(
            w, GuiViewportWidget::s_event_highlight_changed,
            +[](GuiViewportWidget&, const CoreString&, void* n) { ++*static_cast<int*>(n); }, &listener->updates);
        w.set_highlighted_item(meshes[0]);
        w.set_highlighted_item(meshes[0]);
        w.set_highlighted_item(nullptr);
        EXPECT_EQ(listener->updates, 2);
        EXPECT_EQ(w.get_highlighted_item(), nullptr);
        w.destroy();
        listener->destroy();
        ASSERT_TRUE(pump_deletions());
    }
}

TEST_F(GuiViewportWidgetTest, CompareSelectionsIgnoresOrderAndRepeats)
{
    OfItem* p = meshes[0];
    OfItem* q = meshes[1];
    const struct {
        CoreVector<OfItem*> a, b;
        bool same;
    } cases[] = {
        {list({p, p}), list({p, q}), true},
        {list({p}), list({p, q}), false},
        {list({q, p}), list({p, q}), true},
        {list({}), list({}), true},
        {list({p, q}), list({p, p}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(A::compare(c.a, c.b), c.same) << names(c.a) << " /" << names(c.b);
}

TEST_F(GuiViewportWidgetTest, HidingTheToolbarTellsTheModuleOnlyWhenTheSlotsDiffered)
{
    const struct {
        const char* name;
        bool differ;
        Calls told;
    } cases[] = {
        {"same items", false, {"slot global"}},
        {"other items", true, {"slot global", "change global m1 m2", "change tools"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        selection().set_selection(group(), global(), list({meshes[0], meshes[1]}));
        GuiViewportWidget& w = host(true);
        w.select_items(c.differ ? list({meshes[2]}) : list({meshes[1], meshes[0]}), group(), true);
        calls();
        w.show_toolbar(false, true);
        EXPECT_EQ(calls(), c.told);
        EXPECT_FALSE(w.get_context_selection_toolbar().is_shown());
        EXPECT_EQ(w.get_active_selection_slot(), global());
        // The own slot is still written.
        ParserGroup saved;
        w.save_slot_settings(saved);
        CoreString text;
        saved.get_text(text, false, false, 0);
        EXPECT_NE(std::string(text.get_data()).find("\"local\""), std::string::npos) << text.get_data();
        w.destroy();
        ASSERT_TRUE(pump_deletions());
    }
}

TEST_F(GuiViewportWidgetTest, RemovalsLeaveTheLocalListsAndMoveTheWorkingContext)
{
    GuiViewportWidget& w = host(true);
    // Listed twice: one occurrence goes with the removal, the other with the drain.
    w.select_items(list({meshes[0], meshes[1], meshes[0]}), group(), true);
    calls();
    work->remove_object("m1", false);
    ASSERT_EQ(A::local(w, "global").get_count(), 2u);
    EXPECT_EQ(A::local(w, "global")[0], static_cast<OfItem*>(meshes[1]));
    EXPECT_EQ(calls(), (Calls{"change global m2 m1", "change tools"}));
    w.widget_update();
    EXPECT_EQ(names(A::local(w, "global")), " m2");
    EXPECT_EQ(A::queued(w), 0u);

    // The working context removed: its parent becomes the working context.
    OfContext* inner = work->add_context("inner", nullptr);
    ASSERT_NE(inner, nullptr);
    w.change_working_context(*inner);
    ASSERT_EQ(w.get_working_context(), inner);
    work->remove_context("inner");
    EXPECT_EQ(w.get_working_context(), work);
    // A context without a parent stays.
    OfContext& root = app().get_factory().get_root();
    w.change_working_context(root);
    work->send_event("EVT_ID_OF_REMOVE_CONTEXT", &root, nullptr);
    EXPECT_EQ(w.get_working_context(), &root);

    // Everything removed: the lists go, nothing is told.
    calls();
    w.select_items(list({meshes[1]}), "tools", true);
    calls();
    app().get_factory().raise_event("EVT_ID_OF_REMOVE_ALL_OBJECTS");
    EXPECT_EQ(A::local_group_count(w), 0u);
    EXPECT_EQ(calls(), Calls());
}

TEST_F(GuiViewportWidgetTest, SettingsReadBackOnAFreshWidget)
{
    GuiViewportWidget& w = host(true);
    w.get_context_selection_toolbar().set_current_selection_slot("local");
    w.select_items(list({meshes[0], meshes[2]}), group(), true);
    w.select_items(list({lights[0]}), "lights", true);
    w.get_active_selection("empty");  // read once: kept as an empty list
    ParserGroup saved;
    w.save_settings(saved);
    CoreString text;
    saved.get_text(text, false, true, 0);

    GuiViewportWidget& fresh = host(false);
    EXPECT_EQ(fresh.get_active_selection_slot(), global());
    ParserGroup read;
    ASSERT_TRUE(read.set_text(text, default_parser_serial_version, nullptr)) << text.get_data();
    fresh.load_settings(read);
    EXPECT_EQ(fresh.get_context_selection_toolbar().get_current_selection_slot(), local());
    EXPECT_FALSE(fresh.get_context_selection_toolbar().get_use_global());
    EXPECT_EQ(fresh.get_active_selection_slot(), local());
    EXPECT_EQ(names(A::local(fresh, "global")), " m1 m3");
    EXPECT_EQ(names(A::local(fresh, "lights")), " l1");
    EXPECT_EQ(A::local_group_count(fresh), A::local_group_count(w));
    // Told once per group at the end.
    const Calls told = calls();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), "change tools");

    // A path that names no item is skipped, with the factory's warning.
    std::string edited = text.get_data();
    const size_t at = edited.find("work/m3");
    ASSERT_NE(at, std::string::npos) << edited;
    edited.replace(at, 7, "work/zz");
    ParserGroup missing;
    ASSERT_TRUE(missing.set_text(CoreString(edited.c_str()), default_parser_serial_version, nullptr));
    {
        CoreLogCapture log;
        fresh.load_settings(missing);
        EXPECT_TRUE(log.contains("work/zz' not found.", CoreLogHandler::LEVEL_WARNING))
            << log.get_all_text().get_data();
    }
    EXPECT_EQ(names(A::local(fresh, "global")), " m1");

    // Without the group nothing is read or told; an empty group still tells.
    calls();
    ParserGroup none;
    none.add_group("other_widget");
    fresh.load_settings(none);
    EXPECT_EQ(calls(), Calls());
    EXPECT_EQ(names(A::local(fresh, "global")), " m1");
    ParserGroup empty;
    empty.add_group("viewport_widget");
    fresh.load_settings(empty);
    EXPECT_EQ(calls(), (Calls{"change global m1", "change tools"}));
}

TEST_F(GuiViewportWidgetTest, WithoutModuleTheLocalSlotStillRecordsAndRaises)
{
    GuiViewportWidget* w = new GuiViewportWidget(*window, 0, 0, 400, 300, local(), false);
    EXPECT_EQ(w->get_active_selection_slot(), local());
    std::vector<std::string> raised;
    auto record = +[](GuiViewportWidget&, const CoreString& name, void* out) {
        static_cast<std::vector<std::string>*>(out)->push_back(name.get_data());
    };
    for (const char* name : {GuiViewportWidget::s_event_selection_changed, GuiViewportWidget::s_event_context_changed})
        EventObject::connect(*w, name, record, &raised);
    // The application's changes and resets are ignored without a module.
    selection().set_selection(group(), local(), list({meshes[1]}));
    w->select_items(list({meshes[0]}), group(), false);
    EXPECT_EQ(names(w->get_active_selection()), " m1");
    EXPECT_EQ(names(w->get_context_selection_toolbar().get_current_selection()), " m1");
    OfContext* inner = work->add_context("inner", nullptr);
    w->change_working_context(*inner);
    EXPECT_EQ(raised, (Calls{"EVT_ID_TOOLBAR_SELECTION_CHANGED", "EVT_ID_TOOLBAR_CONTEXT_CHANGED"}));
    selection().reset();
    EXPECT_EQ(names(w->get_active_selection()), " m1");
}

TEST_F(GuiViewportWidgetTest, EditActionsReachTheItemActionsAndTheCommandHistory)
{
    GuiViewportWidget& w = host(true);
    std::vector<std::string> actions;
    for (GuiAction* action : w.get_actions())
        actions.push_back(std::string(action->get_name().get_data()) + " " + action->get_shortcut().get_data());
    EXPECT_EQ(actions, (Calls{"Paste Ctrl+V", "Copy Ctrl+C", "Copy With Dependencies Ctrl+Shift+D", "Cut Ctrl+X",
                              "Instantiate Ctrl+I", "Undo Ctrl+Z", "Redo Ctrl+Shift+Z"}));

    // The item actions take the active selection.
    SdkHelpers::reset();
    w.select_items(list({meshes[0], meshes[1]}), group(), true);
    for (const char* name : {"Copy", "Copy With Dependencies", "Cut"}) ASSERT_TRUE(w.get_action(name)->call(w));
    const std::vector<SdkHelpers::Call> made = SdkHelpers::get_calls();
    ASSERT_EQ(made.size(), 3u);
    const struct {
        const char* name;
        bool flag;
    } expected[] = {{"copy_items", false}, {"copy_items", true}, {"cut_items", false}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(made[i].name, expected[i].name) << i;
        EXPECT_EQ(made[i].flag, expected[i].flag) << i;
        EXPECT_EQ(names(made[i].items), " m1 m2") << i;
    }
    SdkHelpers::reset();

    // Undo and redo log only what they did.
    OfCommandManager& manager = app().get_command_manager();
    CoreLogCapture log(CoreLogHandler::LEVEL_INFO);
    while (manager.is_undoable()) manager.undo();
    log.clear();
    w.get_action("Undo")->call(w);
    EXPECT_EQ(log.get_count(), 0u);
    OfObject* made_item = GuiItemActions::process_create_item(w, *app().get_factory().get_classes().get("Light"), work);
    ASSERT_NE(made_item, nullptr);
    const CoreString full_name = made_item->get_full_name();
    while (manager.is_redoable()) manager.redo();
    log.clear();
    w.get_action("Redo")->call(w);
    EXPECT_EQ(log.get_count(), 0u);
    w.get_action("Undo")->call(w);
    EXPECT_EQ(app().get_factory().item_exists(full_name), nullptr);
    w.get_action("Redo")->call(w);
    EXPECT_NE(app().get_factory().item_exists(full_name), nullptr);
    EXPECT_EQ(log.get_texts(CoreLogHandler::LEVEL_INFO), (std::vector<CoreString>{"Undo()\n", "Redo()\n"}));
}

}  // namespace
