// Tab over the view opens the class creation window; a link pulled from an
// attribute zone makes the chosen class an input of it under one batch.
#include <FL/Fl.H>
#include <X11/keysym.h>

#include "nodal_test_support.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_gui/browsers/gui_class_creation_window.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/item_views/gui_list_view.h"
#include "qd_gui/node_graph/gui_nodal_link.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"
#include "qd_gui/tests/gui_modal_script_test_support.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_command.h"

class NodalTabTest : public NodalTest {
protected:
    void SetUp() override
    {
        NodalTest::SetUp();
        ASSERT_TRUE(read("class \"Other\" { double \"x\" }"));
        make_view();
        view->show();
        ASSERT_TRUE(pump_until([&] { return Fl::first_window() != nullptr; }));
        pump_ticks(5);
    }
    void TearDown() override
    {
        gui_test_xtest_key(XK_Tab, false);
        NodalTest::TearDown();
    }
    bool point(const bool& over)
    {
        const int x = over ? window->get_x() + 400 : 1500, y = over ? window->get_y() + 300 : 1100;
        return gui_test_warp_pointer(x, y) && pump_until([&] { return (Gui::get_below_mouse_widget() == view) == over; });
    }
    // Tab down (seen by the view only when `down_over`) and up; the steps run while the window is shown.
    // Returns whether the window was shown.
    bool tab(const bool& down_over, const bool& up_over, std::function<void(GuiClassCreationWindow&)> while_shown)
    {
        GuiClassCreationWindow& w = *view->get_class_creation_window();
        bool shown = false;
        ModalScript script(app(), [&w] { w.hide(); });
        script.then([&] {
            if (!w.is_shown()) return false;
            shown = true;
            if (while_shown) while_shown(w);
            return true;
        });
        script.then([&] {
            if (w.is_shown()) w.hide();
            return true;
        });
        // The server's own key events may reach the view too: the script is running before them.
        script.start();
        EXPECT_TRUE(point(down_over));
        EXPECT_TRUE(gui_test_xtest_key(XK_Tab, true));
        EXPECT_TRUE(pump_until([] { return Gui::is_key_down(NodalBase::s_tab_key); }));
        pump_ticks(10);
        view->process_event(GuiEvents::s_key_down);
        EXPECT_TRUE(point(up_over));
        EXPECT_TRUE(gui_test_xtest_key(XK_Tab, false));
        EXPECT_TRUE(pump_until([] { return !Gui::is_key_down(NodalBase::s_tab_key); }));
        // The server's key-up must not land in the open window (Tab validates it).
        pump_ticks(10);
        Fl::e_keysym = NodalBase::s_tab_key;
        view->process_event(GuiEvents::s_key_up);
        EXPECT_FALSE(view->get_tab_pressed());
        return shown;
    }
    // The window as a Tab release over the view opens it, without the server's keys.
    bool open(std::function<void(GuiClassCreationWindow&)> while_shown)
    {
        GuiClassCreationWindow& w = *view->get_class_creation_window();
        bool shown = false;
        ModalScript script(app(), [&w] { w.hide(); });
        script.then([&] {
            if (!w.is_shown()) return false;
            shown = true;
            while_shown(w);
            return true;
        });
        script.then([&] {
            if (w.is_shown()) w.hide();
            return true;
        });
        script.start();
        view->open_creation_window();
        return shown;
    }
    OfCommandManager& commands() { return app().get_command_manager(); }
};

TEST_F(NodalTabTest, TabOpensTheWindowOnlyWhenPressedAndReleasedOverTheView)
{
    EXPECT_FALSE(tab(false, true, nullptr));  // pressed outside
    EXPECT_FALSE(tab(true, false, nullptr));  // released outside
    int nested = 0;
    EXPECT_TRUE(tab(true, true, [&](GuiClassCreationWindow& w) {
        // A Tab released while the window is shown opens nothing more.
        view->process_event(GuiEvents::s_key_down);
        Fl::e_keysym = NodalBase::s_tab_key;
        view->process_event(GuiEvents::s_key_up);
        nested += w.is_shown() ? 1 : 0;
    }));
    EXPECT_EQ(nested, 1);
}

TEST_F(NodalTabTest, AContextThatCannotBeModifiedOpensNothing)
{
    OfContext& context = app().get_working_context();
    context.set_private(true);
    CoreLogCapture log;
    const unsigned refusals = app().get_refusal_count();
    const bool shown = tab(true, true, nullptr);
    context.set_private(false);
    EXPECT_FALSE(shown);
    // The refusal names the context and says why, in the log and to the user.
    const CoreString told = "Context " + context.get_full_name() + " cannot be modified: it is private.";
    EXPECT_EQ(log.get_texts(2), std::vector<CoreString>{told + "\n"});
    EXPECT_EQ(app().get_refusal_count(), refusals + 1);
    EXPECT_EQ(app().get_last_refusal(), told);
}

// Pulling a link from a reference zone offers the classes of its filters
// that pass filter_object; the batch is closed whether or not anything is made.
TEST_F(NodalTabTest, APulledLinkOffersFilterClassesAndCreatesUnderOneBatch)
{
    OfObject* a = add("a");
    struct Case {
        GuiNodal::GraphState state;
        bool choose;
        const char* batch;
    };
    for (const Case& c : {Case{GuiNodal::GRAPH_STATE_LINK_CREATION, true, "CreateNodeInput"},
                          Case{GuiNodal::GRAPH_STATE_LINK_DESTRUCTION, true, "ChangeNodeInput"},
                          Case{GuiNodal::GRAPH_STATE_LINK_CREATION, false, "CreateNodeInput"}}) {
        SCOPED_TRACE(c.batch);
        // A view of its own per case: its clear ends the dragging gesture and frees the dragged link.
        view->destroy();
        pump_deletions();
        make_view();
        view->show();
        pump_ticks(5);
        view->create_node(*a, nullptr);
        auto* zone = dynamic_cast<NodalBaseAttr*>(view->get_graph_node_from_object(*a->get_attribute("input")));
        ASSERT_NE(zone, nullptr);
        ASSERT_NE(zone->get_left_anchor(), nullptr);
        auto* link = new GuiNodalLink(*view, zone->get_left_anchor(), true);  // the gesture's: the graph frees it
        view->set_state(c.state);
        if (c.state == GuiNodal::GRAPH_STATE_LINK_CREATION)
            view->set_creation_link(link);
        else
            view->set_destruction_link(link);
        ASSERT_EQ(view->get_dangling_node(), zone->get_left_anchor());
        view->object_filter = [](const OfObject& o) { return o.get_class_name() != "Other"; };
        std::vector<std::string> offered;
        std::vector<CoreString> batches;
        const unsigned objects = factory().get_root().get_all_objects_count(OfItem::empty_flags_mask);
        EXPECT_TRUE(open([&](GuiClassCreationWindow& w) {
            GuiListView& list = w.get_creation_widget()->get_list();
            for (unsigned i = 0; i < list.get_item_count(); ++i) offered.push_back(list.get_item_name(i).get_data());
            const CoreVector<CoreString> names = commands().get_batch_names();
            for (unsigned i = 0; i < names.get_count(); ++i) batches.push_back(names[i]);
            if (c.choose)
                w.validate();
            else
                send_key(w, FL_Escape);
        }));
        EXPECT_EQ(offered, std::vector<std::string>{"Node"});
        EXPECT_EQ(batches, std::vector<CoreString>{CoreString(c.batch)});
        EXPECT_EQ(commands().get_batch_level(), 0u);
        const unsigned after = factory().get_root().get_all_objects_count(OfItem::empty_flags_mask);
        EXPECT_EQ(after, objects + (c.choose ? 1u : 0u));
        if (c.choose) {
            auto* batch = dynamic_cast<OfCommandManager::Batch*>(commands().get_current_command().get());
            ASSERT_NE(batch, nullptr);
            EXPECT_STREQ(batch->get_batch_name().get_data(), c.batch);
            commands().undo();  // one step takes the node's object away
            EXPECT_EQ(factory().get_root().get_all_objects_count(OfItem::empty_flags_mask), objects);
        }
        view->clear();
    }
}
