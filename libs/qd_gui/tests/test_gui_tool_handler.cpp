// Tool handlers with recording tools: activation on a private instance,
// events with the input state (pen included), the synthetic release,
// redraw requests, drawing, and the saved states of push_tool / pop_tool.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <memory>

#include "gui_test_widgets.h"
#include "qd_evalctx/ctx_draw.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_pen_tablet.h"
#include "qd_gui/core/gui_tool_handler.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_modules/testing/module_doubles.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

using Calls = std::vector<std::string>;

// A view with an overlay drawing list.
class ToolView : public RecordingWidget {
public:
    using RecordingWidget::RecordingWidget;
    CtxDraw* get_draw_ctx() const override { return &m_draw; }

private:
    mutable CtxDraw m_draw;
};

struct EventCount {
    int count = 0;
    static void on(EventObject&, const CoreString&, void* self) { ++static_cast<EventCount*>(self)->count; }
};

class GuiToolHandlerTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        OfClassFactory& classes = app().get_factory().get_classes();
        register_module_test_classes(classes);
        if (OfClass* tool_class = classes.get("Tool"))
            tool_class->add_attribute("size", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE,
                                      OfAttr::VISUAL_HINT_DEFAULT, "");
        window = new TestWindow(app(), 40, 40, 400, 300);
        view = new ToolView(*window, 10, 20, 200, 100);
        window->show();
        object = app().get_factory().add_object("move", "Tool");
        ASSERT_NE(object, nullptr);
        tool = dynamic_cast<TestTool*>(object->get_module());
        ASSERT_NE(tool, nullptr);
        PenReset::none();
    }
    void TearDown() override
    {
        PenReset::none();
        state(0, 0);
        window->destroy();
        GuiAppTest::TearDown();
    }
    // FLTK's event state: the key (FL_Button + n for a button), the state
    // bits and the pointer relative to the view.
    void state(const int& key, const int& bits, const int& x = 0, const int& y = 0)
    {
        Fl::e_keysym = key;
        Fl::e_state = bits;
        Fl::e_x_root = window->get_x() + view->get_x() + x;
        Fl::e_y_root = window->get_y() + view->get_y() + y;
        Fl::e_dx = Fl::e_dy = 0;
    }
    TestTool* active(GuiToolHandler& handler) { return dynamic_cast<TestTool*>(handler.get_tool()); }
    unsigned root_objects()
    {
        CoreArray<OfObject*> objects;
        app().get_factory().get_root().get_objects(objects, CoreBitFieldHelper());
        return objects.get_count();
    }

    struct PenReset {
        static void none() { GuiPenTablet::set_state_for_test(GuiPenState()); }
    };

    TestWindow* window = nullptr;
    ToolView* view = nullptr;
    OfObject* object = nullptr;
    TestTool* tool = nullptr;
};

}  // namespace

TEST_F(GuiToolHandlerTest, ToolsWorkOnAPrivateInstanceSetOnceAndLeftForNone)
{
    GuiToolHandler handler(*view);
    EXPECT_EQ(handler.get_ctx().m_widget, view);
    EXPECT_EQ(handler.process_event(GuiEvents::s_mouse_move), 0);  // no tool
    const unsigned before = root_objects();
    handler.set_tool(tool);
    TestTool* instance = active(handler);
    ASSERT_NE(instance, nullptr);
    EXPECT_NE(instance, tool);
    EXPECT_EQ(instance->get_object()->get_source(), object);
    EXPECT_EQ(root_objects(), before + 1);
    EXPECT_EQ(instance->get_calls(), (Calls{"update"}));  // the pointer is outside
    EXPECT_TRUE(tool->get_calls().empty());               // the chosen object is never driven

    handler.set_tool(tool);  // the same tool: neither left nor entered again
    EXPECT_EQ(active(handler), instance);
    EXPECT_EQ(instance->get_calls(), (Calls{"update"}));
    EXPECT_EQ(root_objects(), before + 1);

    state(0, 0, 5, 6);
    handler.process_event(GuiEvents::s_mouse_enter);
    instance->clear_calls();
    handler.set_tool(nullptr);
    EXPECT_EQ(handler.get_tool(), nullptr);
    EXPECT_EQ(root_objects(), before);  // the instance (and its module) went
    EXPECT_EQ(handler.process_event(GuiEvents::s_mouse_move), 0);

    // Activated while the pointer is inside: entered; the activation flag is
    // down again afterwards.
    handler.set_tool(tool);
    ASSERT_NE(active(handler), nullptr);
    EXPECT_EQ(active(handler)->get_calls(), (Calls{"enter"}));
    EXPECT_FALSE(handler.get_ctx().m_activating);
}

TEST_F(GuiToolHandlerTest, EventsCarryThePointerButtonsModifiersAndThePen)
{
    GuiToolHandler handler(*view);
    handler.set_tool(tool);
    TestTool* instance = active(handler);
    ASSERT_NE(instance, nullptr);
    instance->script_event_result(1);
    GuiPenTablet::set_state_for_test(GuiPenState{Gui::DEVICE_STYLUS, 0.5f, 0.25f, -0.75f});
    state(FL_Button + 1, FL_BUTTON1 | FL_SHIFT | FL_CTRL, 7, 9);
    instance->clear_calls();
    EXPECT_EQ(handler.process_event(GuiEvents::s_mouse_down), 1);
    // Entered on the first event with a tool not entered.
    EXPECT_EQ(instance->get_calls(), (Calls{"enter", "process_event EVT_ID_MOUSE_DOWN 7 9 1 1"}));
    const CtxToolEvent& down = instance->get_last_event();
    EXPECT_EQ(down.modifiers, 1 | 4);
    EXPECT_FLOAT_EQ(down.pressure, 0.5f);
    EXPECT_FLOAT_EQ(down.x_tilt, 0.25f);
    EXPECT_FLOAT_EQ(down.y_tilt, -0.75f);
    EXPECT_EQ(handler.get_ctx().m_mouse_x, 7);
    EXPECT_EQ(handler.get_ctx().m_last_mouse_y, 9);

    // A key event leaves the stored position; buttons held are bits.
    state(FL_Button + 3, FL_BUTTON1 | FL_BUTTON3, 50, 60);
    instance->clear_calls();
    handler.process_event(GuiEvents::s_key_down);
    EXPECT_EQ(instance->get_calls(), (Calls{"process_event EVT_ID_KEY_DOWN 7 9 4 5"}));
    state(FL_Button + 1, 0, 11, 12);
    handler.process_event(GuiEvents::s_mouse_up);
    EXPECT_EQ(instance->get_last_event().button, 1);
    EXPECT_EQ(instance->get_last_event().buttons, 0);
}

TEST_F(GuiToolHandlerTest, AReleaseOutsideReachesTheToolOnTheNextEvent)
{
    GuiToolHandler handler(*view);
    handler.set_tool(tool);
    TestTool* instance = active(handler);
    ASSERT_NE(instance, nullptr);
    state(FL_Button + 1, FL_BUTTON1, 3, 4);
    handler.process_event(GuiEvents::s_mouse_down);
    instance->clear_calls();
    // The release happened outside the application: the next move has no button.
    state(0, 0, 30, 40);
    handler.process_event(GuiEvents::s_mouse_move);
    EXPECT_EQ(instance->get_calls(), (Calls{"process_event EVT_ID_MOUSE_UP 0 0 1 0", "process_event EVT_ID_MOUSE_MOVE 30 40 0 0"}));
    instance->clear_calls();
    handler.process_event(GuiEvents::s_mouse_move);  // once only
    EXPECT_EQ(instance->get_calls(), (Calls{"process_event EVT_ID_MOUSE_MOVE 30 40 0 0"}));
}

TEST_F(GuiToolHandlerTest, RedrawRequestsRedrawTheViewAndTellTheApplication)
{
    EventCount gizmo;
    EventObject::connect(app(), GuiEvents::s_application_gizmo_size_change, &EventCount::on, &gizmo);
    GuiToolHandler handler(*view);
    handler.set_tool(tool);
    TestTool* instance = active(handler);
    ASSERT_NE(instance, nullptr);
    state(0, 0, 1, 1);
    handler.process_event(GuiEvents::s_mouse_move);
    EXPECT_EQ(gizmo.count, 0);
    instance->script_action([](CtxTool& ctx) { ctx.m_redraw = true; });
    const int redraws = view->redraws;
    handler.process_event(GuiEvents::s_mouse_move);
    EXPECT_EQ(gizmo.count, 1);
    EXPECT_TRUE(pump_until([&] { return view->redraws > redraws; }));
    instance->script_action(nullptr);
    handler.process_event(GuiEvents::s_mouse_move);  // the request is cleared before each event
    EXPECT_EQ(gizmo.count, 1);

    // An attribute edit of the instance redraws the view too.
    const int later = view->redraws;
    instance->get_object()->get_attribute("size")->set_double(3.0);
    EXPECT_TRUE(pump_until([&] { return view->redraws > later; }));
    EventObject::disconnect(app(), GuiEvents::s_application_gizmo_size_change, &EventCount::on, &gizmo);
}

TEST_F(GuiToolHandlerTest, DrawingUpdatingAndTheEndOfTheHandler)
{
    const unsigned before = root_objects();
    TestTool* instance = nullptr;
    int actions_at_end = 0;
    {
        GuiToolHandler handler(*view);
        handler.draw_2d();  // no tool: nothing
        handler.set_tool(tool);
        instance = active(handler);
        ASSERT_NE(instance, nullptr);
        state(0, 0, 1, 1);
        handler.process_event(GuiEvents::s_mouse_enter);
        instance->clear_calls();
        handler.draw_2d();
        handler.draw_3d();
        handler.update();
        EXPECT_EQ(instance->get_calls(), (Calls{"draw", "draw_2d", "draw_3d", "update"}));
        instance->script_action([&](CtxTool&) { ++actions_at_end; });
    }
    EXPECT_EQ(actions_at_end, 2);       // pre_destroy, then leave (it was entered)
    EXPECT_EQ(root_objects(), before);  // the handler's end removed its instance
}

TEST_F(GuiToolHandlerTest, PushKeepsTheFirstStatePopRestoresItOnceAndAStateGoesWithItsObject)
{
    OfAttr* size = object->get_attribute("size");
    ASSERT_NE(size, nullptr);
    size->set_double(1.0);
    GuiToolHandler::push_tool(*tool, true);
    EXPECT_TRUE(GuiToolHandler::has_saved_state(object));
    EXPECT_EQ(app().get_selection().get_items("tools").get_count(), 1u);
    size->set_double(2.0);
    GuiToolHandler::push_tool(*tool, false);  // the first state stays
    EXPECT_TRUE(app().get_selection().get_items("tools").is_empty());
    size->set_double(3.0);

    // While saved, the handler does not update a tool of that object.
    GuiToolHandler handler(*view);
    handler.set_tool(tool);
    TestTool* instance = active(handler);
    ASSERT_NE(instance, nullptr);
    instance->clear_calls();
    handler.update();
    EXPECT_TRUE(instance->get_calls().empty());
    handler.set_tool(nullptr);

    GuiToolHandler::pop_tool(*tool);
    EXPECT_DOUBLE_EQ(size->get_double(), 1.0);
    EXPECT_FALSE(GuiToolHandler::has_saved_state(object));
    size->set_double(5.0);
    GuiToolHandler::pop_tool(*tool);  // nothing saved: nothing restored
    EXPECT_DOUBLE_EQ(size->get_double(), 5.0);

    // A saved state goes with its object: a new object, wherever it is
    // made, restores nothing.
    GuiToolHandler::push_tool(*tool, false);
    const OfObject* gone = object;
    app().get_factory().remove_object(*object);
    EXPECT_FALSE(GuiToolHandler::has_saved_state(gone));
    OfObject* fresh = app().get_factory().add_object("move", "Tool");
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(GuiToolHandler::has_saved_state(fresh));
    fresh->get_attribute("size")->set_double(8.0);
    GuiToolHandler::pop_tool(*dynamic_cast<TestTool*>(fresh->get_module()));
    EXPECT_DOUBLE_EQ(fresh->get_attribute("size")->get_double(), 8.0);
}

TEST_F(GuiToolHandlerTest, AnInstanceTheSceneDeletesLeavesTheHandlerWithoutTool)
{
    auto handler = std::make_unique<GuiToolHandler>(*view);
    handler->set_tool(tool);
    TestTool* instance = active(*handler);
    ASSERT_NE(instance, nullptr);
    app().get_factory().remove_object(*instance->get_object());
    EXPECT_EQ(handler->get_tool(), nullptr);
    state(0, 0, 1, 1);
    EXPECT_EQ(handler->process_event(GuiEvents::s_mouse_move), 0);
    handler->draw_3d();
    handler.reset();  // nothing of the gone module is touched
}
