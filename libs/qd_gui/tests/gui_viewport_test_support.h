/*
 * Scaffolding for tests of viewport widgets and the module widgets they host. The fixture fills a
 * static map of scripts keyed by class name and gives those classes one shared callback table; a
 * module object created for such a class then reads its script once, at creation, and configures
 * its base from it. The overrides append lines to the module's own log, which a test reads or
 * takes to see what the host called and in what order. Scripts must therefore be in place before a
 * module is created, since later changes to the map do not reach it.
 */
#pragma once
// Hosts of widget objects under test: module widgets scripted per class of
// kind "Widget" (selection groups, item filters, evaluation and sticky
// answers) that build a small recording widget and log the calls made on
// them, in order, as text ("slot local", "change global a b"); a scene of
// a few objects; access to the hosts' private state.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "gui_test_widgets.h"
#include "qd_application/app_selection.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_gui/application/gui_context_selection_toolbar.h"
#include "qd_modules/module_widget.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_text_parser/parser_group.h"

// What a widget class's modules answer.
struct TestWidgetScript {
    // Copied into the module by create(); a default script has no groups, no filters and all three
    // flags off, which is how "ViewC" gets its behaviour.
    std::vector<std::string> groups;
    std::vector<std::string> filters;
    bool auto_evaluation = false;
    bool sticky = false;
    bool takes_drop = false;
};

// Overrides of two kinds: set_selection_slot and auto_evaluation record and then forward to
// ModuleWidget, so the base still does its part, while the change, context, refresh and display
// overrides only record.
class TestModuleWidget : public ModuleWidget {
public:
    static std::map<std::string, TestWidgetScript>& scripts()
    {
        // One map for the whole process, so scripts outlive a test; the fixture replaces the
        // complete map in SetUp to keep tests independent.
        static std::map<std::string, TestWidgetScript> s_scripts;
        return s_scripts;
    }
    static ModuleObject* create(OfObject& object, OfObjectFactory&)
    {
        TestModuleWidget* module = new TestModuleWidget();  // the class's destroy callback deletes it
        module->set_object(object);
        // operator[] inserts a default script for a class name the map lacks, so an unscripted
        // class yields a module without groups or filters instead of failing.
        const TestWidgetScript& script = scripts()[object.get_class().get_name().get_data()];
        CoreVector<CoreString> groups, filters;
        for (const std::string& g : script.groups) groups.add(CoreString(g.c_str()));
        for (const std::string& f : script.filters) filters.add(CoreString(f.c_str()));
        module->set_selection_groups(groups);
        module->set_item_filters(filters);
        module->set_use_auto_evaluation(script.auto_evaluation);
        module->set_use_sticky_selection(script.sticky);
        module->m_takes_drop = script.takes_drop;
        return module;
    }

    GuiWidget* create_widget(GuiWidget& parent) override
    {
        record("create_widget");
        RecordingWidget* widget = new RecordingWidget(parent, 0, 0, 10, 10);
        set_widget(widget);
        return widget;
    }
    void set_selection_slot(const CoreString& slot) override
    {
        record(std::string("slot ") + slot.get_data());
        ModuleWidget::set_selection_slot(slot);
    }
    void on_selection_change(const CoreString& group, const CoreVector<OfItem*>& items) override
    {
        record("change " + std::string(group.get_data()) + names(items));
    }
    void on_application_context_change(OfContext* context) override
    {
        record(std::string("context ") + (context ? context->get_full_name().get_data() : "null"));
    }
    bool auto_evaluation(const bool& enabled) override
    {
        record(std::string("auto_evaluation ") + (enabled ? "1" : "0"));
        return ModuleWidget::auto_evaluation(enabled);
    }
    void refresh_evaluation() override { record("refresh_evaluation"); }
    void save_settings(ParserGroup& group) const override
    {
        record("save_settings");
        // A marker entry: load_settings logs "1" when the group it gets holds this entry and "0"
        // otherwise, which shows whether saved settings made the round trip.
        group.add_entry("test_setting", 0, 0);
    }
    void load_settings(const ParserGroup& group) override
    {
        record(std::string("load_settings ") + (group.get_entry("test_setting") ? "1" : "0"));
    }
    void dnd_leave() override { record("dnd_leave"); }
    bool dnd_release() override
    {
        record("dnd_release");
        // The answer is scripted per class; in the fixture only "ViewB" says true.
        return m_takes_drop;
    }
    void display_items(const CoreVector<OfItem*>& items) override { record("display" + names(items)); }

    // Each name is preceded by a space, so the result can be appended directly to a call's text:
    // m1 and m2 give "display m1 m2", and an empty list leaves plain "display".
    static std::string names(const CoreVector<OfItem*>& items)
    {
        std::string out;
        for (OfItem* item : items) {
            out += " ";
            if (!item) {
                out += "null";
                continue;
            }
            // The last part of the path.
            const std::string path = item->get_full_name().get_data();
            // "a/b" becomes "b"; a path without a slash, or one that ends in a slash, is kept
            // whole so that a name never comes out empty because of the cut.
            const size_t slash = path.rfind('/');
            out += slash == std::string::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
        }
        return out;
    }

    void record(const std::string& call) const { m_calls.push_back(call); }
    std::vector<std::string> take_calls()
    {
        std::vector<std::string> out;
        // Swapping with an empty vector clears the log in the same step, so the next check sees
        // only later calls; get_calls() leaves the log as it is.
        out.swap(m_calls);
        return out;
    }
    const std::vector<std::string>& get_calls() const { return m_calls; }

private:
    // Mutable because save_settings is const and still has to record its call.
    mutable std::vector<std::string> m_calls;
    bool m_takes_drop = false;
};

inline OfClassCallbacks& test_widget_callbacks()
{
    // Built once, on first use, and static so that the reference handed to each widget class stays
    // valid for the whole run. The destroy callback is the counterpart of the new in create().
    static ModuleWidgetCallbacks table = [] {
        ModuleWidgetCallbacks made;
        made.create_module = &TestModuleWidget::create;
        made.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        return made;
    }();
    return table;
}

// Static forwards only, with no state of their own. They depend on the viewport widget granting
// this class name access, so a rename here has to be matched there.
class GuiViewportWidgetTestAccess {
public:
    typedef GuiViewportWidget W;
    static bool compare(const CoreVector<OfItem*>& a, const CoreVector<OfItem*>& b) { return W::compare_selections(a, b); }
    static const CoreVector<OfItem*>& local(const W& w, const char* group) { return w.get_local_selection(group); }
    static void set_local(W& w, const char* group, const CoreVector<OfItem*>& items) { w.set_local_selection(group, items); }
    static unsigned local_group_count(const W& w) { return w.m_local_selections.get_count(); }
    static unsigned queued(const W& w) { return w.m_removed_items.get_count(); }
    static void sync(W& w, const CoreString& slot) { w.sync_slot_with_global_selection(slot); }
    static void notify(W& w) { w.selection_changed(); }
};

// A scene of objects of a few classes in "work", the widget classes
// "ViewA" (groups "global" and "tools", filter "Mesh"), "ViewB" (group
// "global", no filter, automatic evaluation, sticky selection) and "ViewC"
// (no groups), and a shown window.
class GuiViewportTestBase : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        OfClassFactory& classes = app().get_factory().get_classes();
        // Base classes come before the classes that name them: ProjectItem, then SceneObject, then
        // Mesh and Light.
        for (const char* cid : {"class \"ProjectItem\"", "class \"SceneObject\" \"ProjectItem\" { }",
                                "class \"Mesh\" \"SceneObject\" { }", "class \"Light\" \"SceneObject\" { }"})
            classes.add_from_cid(cid);
        TestWidgetScript a, b, c;
        a.groups = {"global", "tools"};
        a.filters = {"Mesh"};
        b.groups = {"global"};
        b.auto_evaluation = true;
        b.sticky = true;
        b.takes_drop = true;
        TestModuleWidget::scripts() = {{"ViewA", a}, {"ViewB", b}, {"ViewC", c}};
        // The parent of the three views, so it is added before them.
        classes.add("Widget", "", 0);
        for (const char* name : {"ViewA", "ViewB", "ViewC"}) {
            OfClass* cls = classes.add(name, "Widget", 0);
            ASSERT_NE(cls, nullptr);
            cls->set_callbacks(test_widget_callbacks());
        }
        work = app().get_factory().get_root().add_context("work", nullptr);
        ASSERT_NE(work, nullptr);
        // Three meshes and two lights: the lights are the items that the "Mesh" filter of "ViewA"
        // does not name.
        for (const char* name : {"m1", "m2", "m3"}) meshes.push_back(work->add_object(name, "Mesh", 0, 0));
        for (const char* name : {"l1", "l2"}) lights.push_back(work->add_object(name, "Light", 0, 0));
        window = new TestWindow(app(), 40, 40, 800, 500);
        window->show();
    }
    void TearDown() override
    {
        // The selection is emptied while the objects and the window still exist; the deferred
        // deletions are then run before the base class takes the application down.
        app().get_selection().reset();
        window->destroy();
        pump_deletions();
        GuiAppTest::TearDown();
    }
    // A widget object of the class in the root context, and its module.
    TestModuleWidget& make_module(const char* class_name, const char* name)
    {
        OfObject* object = app().get_factory().get_root().add_object(name, class_name, 0, 0);
        EXPECT_NE(object, nullptr);
        return *static_cast<TestModuleWidget*>(object->get_module());
    }
    static CoreVector<OfItem*> list(std::initializer_list<OfItem*> items)
    {
        CoreVector<OfItem*> out;
        for (OfItem* item : items) out.add(item);
        return out;
    }
    static std::string names(const CoreVector<OfItem*>& items) { return TestModuleWidget::names(items); }
    AppSelection& selection() { return app().get_selection(); }
    // global() and local() are slot labels, while group() is the label of the selection group; a
    // lookup in the selection takes the group first and the slot second.
    const CoreString& global() { return AppSelection::get_global_slot_label(); }
    const CoreString& local() { return AppSelection::get_local_slot_label(); }
    const CoreString& group() { return AppSelection::get_global_group_label(); }

    OfContext* work = nullptr;
    std::vector<OfObject*> meshes;
    std::vector<OfObject*> lights;
    TestWindow* window = nullptr;
};
