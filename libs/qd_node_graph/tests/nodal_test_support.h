/*
 * Gives each test a shown window and a ready class, then short helpers to make a view, add objects
 * and inspect their nodes. The usual order is make_view, add, then node_of or remake; the last two
 * dereference the view and so need make_view first. A separate accessor opens the dot manager's
 * private tables and operations to tests.
 */
#pragma once
// A started GUI application with a window holding one scripted test view
// over objects of classes read from class-definition texts.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/x.H>

#include <string>
#include <vector>

#include "qd_gui/core/gui_window.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_modules/module_object.h"
#include "qd_node_graph/nodal_dot_manager.h"
#include "qd_node_graph/testing/nodal_test_view.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

// The dot manager's private side, for tests that fill or check its tables.
struct NodalDotManagerAccess {
    // Only the dot's set, as the link code reads it.
    static void feed(NodalDotManager& m, OfObject& dot, const OfAttr& attr) { m.m_dot_attrs[&dot].add(&attr); }
    static void add_dot(NodalDotManager& m, OfObject& dot) { m.add_dot(dot); }
    static void update_dot(NodalDotManager& m, OfObject& dot, const OfAttr* attr, bool connect, bool notify)
    {
        m.update_dot(dot, attr, connect, notify);
    }
    static void conform_dot(NodalDotManager& m, OfObject& dot) { m.conform_dot(dot); }
    static bool applying_remote_change(const NodalDotManager& m) { return m.m_applying_remote_change; }
    // This and the other table getters return references, not copies: a kept reference shows later
    // changes and must not outlive the manager.
    static const CoreHashTable<OfObject*, CoreSet<const OfAttr*>>& dot_attrs(const NodalDotManager& m)
    {
        return m.m_dot_attrs;
    }
    static const CoreHashTable<OfObject*, CoreSet<OfObject*>>& object_dots(const NodalDotManager& m)
    {
        return m.m_object_dots;
    }
    static const CoreHashTable<OfObject*, CoreVector<CoreString>>& pending_connections(const NodalDotManager& m)
    {
        return m.m_pending_connections;
    }
    static const CoreHashTable<CoreString, CoreSet<OfObject*>>& pending_objects(const NodalDotManager& m)
    {
        return m.m_pending_objects;
    }
};

class NodalTestWindow : public GuiWindow {
public:
    NodalTestWindow(GuiApp& app) : GuiWindow(app, 40, 40, 900, 700, "nodal") {}
    Fl_Window* fl_window() const { return get_widget()->as_window(); }
};

class NodalTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first because the window is built on app().
        GuiAppTest::SetUp();
        window = new NodalTestWindow(app());  // destroyed in TearDown
        window->show();
        // Waits for the native window handle as well as the shown state. If this fails, SetUp
        // returns early and the test body is skipped, but TearDown still runs.
        ASSERT_TRUE(pump_until([&] { return window->fl_window()->shown() && fl_xid(window->fl_window()); }));
        // add() uses this class by default.
        ASSERT_TRUE(read("class \"Node\" { double \"size\" reference \"input\" { filter \"Node\" } "
                         "string \"base_color\" }"));
    }
    void TearDown() override
    {
        // A static member outlives the test, so it is reset here to keep one test's setting out of
        // the next.
        NodalBaseContext::m_expandable = false;
        // The window goes, and deletions are pumped, before the base fixture it was built on is
        // torn down.
        if (window) window->destroy();
        pump_deletions();
        GuiAppTest::TearDown();
    }
    NodalTestView& make_view()
    {
        // A second call redirects view to the new one, and node_of and remake then search only
        // that.
        view = new NodalTestView(*window, 0, 0, 800, 600);  // a child of the window
        return *view;
    }
    OfObjectFactory& factory() { return app().get_factory(); }
    OfClass* read(const char* text) { return factory().get_classes().add_from_cid(text); }
    // The class read, its objects given plain modules.
    OfClass* read_with_modules(const char* text)
    {
        OfClass* cls = read(text);
        if (!cls) return nullptr;
        // The class keeps the table.
        static ModuleObjectCallbacks table = [] {
            ModuleObjectCallbacks made;
            made.create_module = &ModuleObjectCallbacks::create_module_of<ModuleObject>;
            made.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
            return made;
        }();
        // The static table is filled once, on the first call, and shared by the classes read this
        // way. A local table would be gone on return while the class still refers to it.
        cls->set_callbacks(table);
        return cls;
    }
    OfObject* add(const char* name, const char* cls = "Node", OfContext* in = nullptr)
    {
        // Without a context the object goes into the factory's root: add("a") makes a Node called
        // "a" there.
        return (in ? *in : factory().get_root()).add_object(name, cls, 0, OfContext::State(0));
    }
    NodalBaseObject* node_of(const OfItem& item) const
    {
        // Null means either that the object has no node or that its item is not a NodalBaseObject.
        return dynamic_cast<NodalBaseObject*>(view->get_graph_node_from_object(item));
    }
    // Makes the object's node again (after a change the scene events do not carry here).
    NodalBaseObject* remake(OfObject& object)
    {
        // The old node is removed first, so use the returned pointer instead of one fetched
        // earlier. Going straight to create_node bypasses add_object and with it object_added.
        if (GuiNodalNodeBase* node = view->get_graph_node_from_object(object)) view->remove_node(*node);
        return dynamic_cast<NodalBaseObject*>(view->create_node(object, nullptr));
    }
    static std::vector<std::string> zone_texts(const NodalBaseObject& node)
    {
        std::vector<std::string> out;
        CoreVector<NodalBaseAttr*> zones;
        node.get_attr_nodes(zones, 0);
        // The texts are copied in the order get_attr_nodes lists the zones, so comparing with an
        // expected vector checks the order too.
        for (unsigned i = 0; i < zones.get_count(); ++i) out.push_back(zones[i]->get_text().get_data());
        return out;
    }
    NodalTestWindow* window = nullptr;
    // Null until make_view is called; the window it is a child of is destroyed in TearDown.
    NodalTestView* view = nullptr;
};
