/*
 * SetUp opens a real window, waits until the system has created it, and puts an editor panel
 * inside. Tests read classes, add objects and call show, which sets the selection and runs the
 * panel's update at once; layout then turns the resulting groups and rows into strings to compare.
 * The start of each build is counted and can run a hook, which lets a test change things in the
 * middle of an update. TearDown takes apart dialogs and window while the application still exists.
 */
#pragma once
// A started GUI application with a window holding one attribute editor
// panel, the classes read from class-definition texts, and objects made in
// the root context. The panel's update runs when the test says so.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/x.H>

#include <functional>
#include <string>
#include <vector>

#include "qd_editors/framework/ae_attr_field.h"
#include "qd_editors/framework/ae_create_attr_dialog.h"
#include "qd_editors/framework/ae_attr_group.h"
#include "qd_editors/framework/ae_item_name_panel.h"
#include "qd_editors/framework/ae_widget.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

class AEWidgetTestAccess {
public:
    static void update(AEWidget& w) { w.widget_update(); }
    static unsigned int max_label_width(const AEWidget& w) { return w.m_max_label_width; }
    // Destroys the process-wide creation dialogs, which belong to one test's application.
    static void reset_creation_dialogs()
    {
        // Taken by reference, so the assignment at the end empties the shared record itself and no
        // destroyed dialog stays reachable through it. Either pointer may be null.
        AEWidget::CreationDialogs& dialogs = AEWidget::creation_dialogs();
        if (dialogs.cam) dialogs.cam->destroy();
        if (dialogs.custom) dialogs.custom->destroy();
        dialogs = AEWidget::CreationDialogs();
    }
    static bool fill_contextual_menu(AEWidget& w, GuiMenu& menu) { return w.fill_contextual_menu(&menu); }
    static void set_max_widths(AEWidget& w, const unsigned int& label, const unsigned int& modifier)
    {
        w.m_max_label_width = label;
        w.m_max_modifier_width = modifier;
    }
};

// Exposes the underlying FLTK window, which SetUp needs to ask whether it is shown and has a
// native handle.
class AETestWindow : public GuiWindow {
public:
    AETestWindow(GuiApp& app, const int& x, const int& y, const int& w, const int& h) : GuiWindow(app, x, y, w, h, "ae") {}
    Fl_Window* fl_window() const { return get_widget()->as_window(); }
};

inline std::vector<std::string> texts(const CoreVector<CoreString>& v)
{
    std::vector<std::string> out;
    for (unsigned int i = 0; i < v.get_count(); ++i) out.push_back(v[i].get_data());
    return out;
}

class AETest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        window = new AETestWindow(app(), 40, 40, 800, 600);
        window->show();
        // Events are pumped until the window is shown and has its native handle. If that fails,
        // SetUp returns here and panel stays null.
        ASSERT_TRUE(pump_until([&] { return window->fl_window()->shown() && fl_xid(window->fl_window()); }));
        panel = new AEWidget(*window, 0, 0, 600, 500);
        panel->show();
        // The fixture is passed as the handler's data, which is how the static on_build gets back
        // to it.
        EventObject::connect(*panel, "EVT_ID_AE_WIDGET_UPDATE_START", &AETest::on_build, this);
    }
    void TearDown() override
    {
        // Order matters: the dialogs belong to this application, so they go before the base
        // TearDown, and pending deletions are pumped while the application is still there.
        AEWidgetTestAccess::reset_creation_dialogs();
        if (window) window->destroy();
        pump_deletions();
        GuiAppTest::TearDown();
    }
    static void on_build(AEWidget&, const CoreString&, void* self)
    {
        AETest& test = *static_cast<AETest*>(self);
        ++test.builds;
        if (test.during_build) {
            // The hook is copied and cleared before it runs, so a build started from inside it
            // does not run it again, and a hook it installs for the next build is kept.
            auto hook = test.during_build;
            test.during_build = nullptr;
            hook();
        }
    }
    OfObjectFactory& factory() { return app().get_factory(); }
    OfClass* read(const char* text) { return factory().get_classes().add_from_cid(text); }
    OfObject* add(const char* name, const char* cls)
    {
        return factory().get_root().add_object(name, cls, 0, OfContext::State(0));
    }
    void update() { AEWidgetTestAccess::update(*panel); }
    void show(const std::vector<OfItem*>& items)
    {
        CoreVector<OfItem*> v;
        for (OfItem* i : items) v.add(i);
        panel->set_selection(v);
        update();
    }
    // Each group as "title: row row ...", each row as its attributes'
    // object names joined by "+" after the attribute's name.
    std::vector<std::string> layout() const { return layout(*panel); }
    // Takes the editor as an argument so that editors other than the fixture's own panel can be
    // described too.
    static std::vector<std::string> layout(const AEWidget& editor)
    {
        std::vector<std::string> out;
        for (unsigned int g = 0; g < editor.get_groups().get_count(); ++g) {
            const AEAttrGroup& group = *editor.get_groups()[g];
            std::string text = std::string(group.get_group_name().get_data()) + ":";
            for (unsigned int r = 0; r < group.get_field_count(); ++r) {
                const CoreVector<OfAttr*>& attrs = group.get_field(r)->get_attrs();
                text += " ";
                // The row is named after its first attribute, "-" when it has none. A "shape"
                // group with a radius row shared by objects a and b gives "shape: radius=a+b".
                text += attrs.get_count() ? attrs[0]->get_name().get_data() : "-";
                for (unsigned int a = 0; a < attrs.get_count(); ++a) {
                    text += a ? "+" : "=";
                    text += attrs[a]->get_parent_object()->get_name().get_data();
                }
            }
            out.push_back(text);
        }
        return out;
    }
    AETestWindow* window = nullptr;
    AEWidget* panel = nullptr;
    // Counts build starts, not completed builds.
    int builds = 0;
    // Runs once, at the start of the next build; set it again for another.
    std::function<void()> during_build;
};
