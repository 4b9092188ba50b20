/*
 * Builds the scene that the toolbar tests share and opens the toolbar's private history, menus and
 * buttons to them. The fixture starts the application, declares the classes, fills a context with
 * objects and then makes the window and viewport; a test adds its toolbars through toolbar().
 * Teardown runs the other way, with the application last, since the earlier steps still use it.
 */
#pragma once
// A scene of a few objects in a viewport that holds a context selection
// toolbar, with access to the toolbar's history.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_test_widgets.h"
#include "qd_application/app_selection.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_gui/application/gui_context_selection_toolbar.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

// Works on the toolbar's private members by name. Where a relation is given as a number, it is
// cast or used as an index without a check, so it must be 0 to 3.
class GuiContextSelectionToolbarTestAccess {
public:
    typedef GuiContextSelectionToolbar T;
    static std::vector<std::vector<OfItem*>> history(const T& t)
    {
        // A snapshot: the entries' item pointers are copied in the history's order, so later
        // changes to the history don't alter it. The items themselves are not copied.
        std::vector<std::vector<OfItem*>> out;
        for (const T::Entry& e : t.m_history) out.emplace_back(e.items.begin(), e.items.end());
        return out;
    }
    static int deleted(const T& t) { return t.m_deleted_index; }
    static bool previous_enabled(const T& t) { return t.m_previous_button->is_enabled(); }
    static bool next_enabled(const T& t) { return t.m_next_button->is_enabled(); }
    static void clear_history(T& t) { t.clear_selection_history(); }
    static void apply(T& t, int index) { t.set_selection_index(index); }
    static void queue_removal(T& t, OfItem* item) { t.queue_removal(item); }
    // Calls the handler directly with its button as the sender, an empty string and no data; no
    // button event is raised. The next method does the same for the other direction.
    static void sync_to_global(T& t) { t.on_sync_to_global_button(*t.m_sync_to_global_button, "", nullptr); }
    static void sync_with_global(T& t) { t.on_sync_with_global_button(*t.m_sync_from_global_button, "", nullptr); }
    static void set_filter_classes(T& t, const CoreVector<CoreString>& names) { t.set_filter_classes(names); }
    static bool is_valid_selection(const T& t, const CoreVector<CoreBaseObject*>& items)
    {
        return t.is_valid_selection(items);
    }
    static int drop(T& t, const CoreVector<CoreBaseObject*>& items) { return t.drop_items(items); }
    // 0 inputs, 1 outputs, 2 sources, 3 instances.
    static unsigned fill(T& t, int relation, GuiMenu& menu)
    {
        return t.fill_navigation_menu(T::Relation(relation), menu);
    }
    static GuiMenu& menu(T& t, int relation)
    {
        // The order has to match the numbering used by fill, as must the button arrays in click
        // and enabled, or a test would look at another relation's control.
        GuiMenu* menus[4] = {t.m_inputs_menu, t.m_outputs_menu, t.m_sources_menu, t.m_instances_menu};
        return *menus[relation];
    }
    static void click(T& t, int relation)
    {
        GuiPushButton* buttons[4] = {t.m_inputs_button, t.m_outputs_button, t.m_sources_button, t.m_instances_button};
        // Raises the button's click event by name, so what runs is whatever is connected to it,
        // unlike the direct handler calls above.
        buttons[relation]->raise_event("EVT_ID_PUSH_BUTTON_CLICK");
    }
    static bool enabled(T& t, int relation)
    {
        GuiPushButton* buttons[4] = {t.m_inputs_button, t.m_outputs_button, t.m_sources_button, t.m_instances_button};
        return buttons[relation]->is_enabled();
    }
};

class GuiContextToolbarTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        // Comes first because app() dereferences the application that the base makes.
        GuiAppTest::SetUp();
        OfClassFactory& classes = app().get_factory().get_classes();
        // Each class comes after the one it names as its base: ProjectItem, then SceneObject, then
        // Mesh. ShadingRules derives from ProjectItem alone, so it is a project item that is not a
        // scene object.
        for (const char* cid : {"class \"ProjectItem\"", "class \"SceneObject\" \"ProjectItem\" { }",
                                "class \"Mesh\" \"SceneObject\" { }", "class \"ShadingRules\" \"ProjectItem\" { }"})
            classes.add_from_cid(cid);
        work = app().get_factory().get_root().add_context("work", nullptr);
        ASSERT_NE(work, nullptr);
        for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
            objects.push_back(work->add_object(name, "Mesh", 0, 0));
            ASSERT_NE(objects.back(), nullptr);
        }
        window = new TestWindow(app(), 40, 40, 700, 200);
        viewport = new GuiViewportWidget(*window, 0, 0, 700, 200);
    }
    void TearDown() override
    {
        // The selection is emptied and the window destroyed while the application is still there;
        // after the base's TearDown, app() would have nothing to refer to.
        app().get_selection().reset();
        window->destroy();
        GuiAppTest::TearDown();
    }
    GuiContextSelectionToolbar& toolbar(const char* slot, bool with_slots = true)
    {
        // Each call makes another toolbar in the same viewport, so a test can hold several with
        // different slots. The fixture keeps no pointer to them.
        return *new GuiContextSelectionToolbar(*viewport, slot, 0, 0, 600, 23, with_slots);
    }
    // Turns the toolkit's vector into a standard one, which gtest can compare and print; list goes
    // the other way for calls that take a selection.
    static std::vector<OfItem*> items(const CoreVector<OfItem*>& v)
    {
        return std::vector<OfItem*>(v.begin(), v.end());
    }
    static CoreVector<OfItem*> list(const std::vector<OfItem*>& items)
    {
        CoreVector<OfItem*> out;
        for (OfItem* item : items) out.add(item);
        return out;
    }

    OfContext* work = nullptr;
    // In the order of creation: objects[0] is "a" and objects[5] is "f", all of class Mesh.
    std::vector<OfObject*> objects;
    TestWindow* window = nullptr;
    GuiViewportWidget* viewport = nullptr;
};
