// Drag-and-drop started by a widget: FLTK's system loop is replaced by a
// loop that feeds FL_DND_* events to the routers as FLTK would, and what the
// accepting widget reads is recorded at the drop.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <functional>
#include <string>
#include <vector>

#include "gui_gl_test_support.h"
#include "gui_test_widgets.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/private/gui_dnd.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_modules/testing/module_doubles.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

namespace E = GuiEvents;
// The tests start a drag with initiate_dnd_event on a source widget, which runs the loop installed
// through gui_dnd_set_loop before it returns. That loop sends FL_DND_* events to the router of the
// accepting widget, which copies what it is given at the release. The drag's payload, source and
// accepting widget are static state of GuiWidget, so each test ends its drag checks with
// expect_state_cleared. Loops may change the scene between entering and dropping, which is how
// removals in mid-drag are produced.
typedef std::vector<const CoreBaseObject*> Objects;

// Records the payload whenever a drag-and-drop event reaches it.
class DropTarget : public RecordingWidget {
public:
    using RecordingWidget::RecordingWidget;
    int process_event(const CoreString& event) override
    {
        // The payload must be copied here: it is emptied once the drag is over, so a test could
        // not read it after initiate_dnd_event returns.
        if (event == E::s_dnd_release) {
            const CoreVector<CoreBaseObject*>& data = GuiWidget::get_dnd_event_data();
            dropped.assign(data.begin(), data.end());
            release_x = Fl::event_x();
            release_y = Fl::event_y();
        }
        // The base class still gets the event, so the answers a test puts in results decide what
        // the router sees.
        return RecordingWidget::process_event(event);
    }
    Objects dropped;
    int release_x = -1, release_y = -1;
};

class DropGlWidget : public TestGlWidget {
public:
    using TestGlWidget::TestGlWidget;
    int process_event(const CoreString& event) override
    {
        // Entering is accepted here without consulting the base class; a release is noted and then
        // passed on.
        if (event == E::s_dnd_enter) return 1;
        if (event == E::s_dnd_release) releases.push_back({Fl::event_x(), Fl::event_y()});
        return TestGlWidget::process_event(event);
    }
    std::vector<std::pair<int, int>> releases;
};

// Returns the router's answer. The loops compare the answer to FL_DND_ENTER with 1 to decide
// whether the drop was accepted. The position defaults to 5, 5.
int send(Fl_Widget& router, const int& event, const int& x = 5, const int& y = 5)
{
    GuiTestEvent e;
    e.event = event;
    e.x = x;
    e.y = y;
    return gui_test_send(router, e);
}

class GuiDndTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        window = new TestWindow(app(), 40, 40, 400, 300);
        source = new DropTarget(*window, 0, 0, 100, 100);
        target = new DropTarget(*window, 120, 0, 100, 100);
        // Both answers are needed for a successful drop: a 0 for entering would make the loop
        // report a refusal.
        target->results[E::s_dnd_enter] = 1;
        target->results[E::s_dnd_release] = 1;
        window->show();
    }
    void TearDown() override
    {
        // The loop goes first: it holds this fixture and often references to locals of the test
        // body, which have ended by now, and its widgets go with the window.
        gui_dnd_set_loop(nullptr);
        window->destroy();
        GuiAppTest::TearDown();
    }
    // A loop that enters the target, runs the step, drops on the target and
    // answers as FLTK does: 1 when the target accepted.
    void drop_on_target(std::function<void()> during = nullptr)
    {
        // The step is captured by value because the loop runs after drop_on_target has returned.
        // Locals that the step itself captures by reference must live until initiate_dnd_event
        // returns.
        gui_dnd_set_loop([this, during]() {
            const int accepted = send(*target->router(), FL_DND_ENTER);
            send(*target->router(), FL_DND_DRAG);
            // The step runs after the target was entered and before the release, so it sees the
            // drag in progress and its removals come ahead of the drop.
            if (during) during();
            // The release is sent even when entering was refused. The refused case relies on this:
            // its target must still have received nothing.
            send(*target->router(), FL_DND_RELEASE);
            return accepted == 1 ? 1 : 0;
        });
    }
    void expect_state_cleared() const
    {
        EXPECT_TRUE(GuiWidget::get_dnd_event_data().is_empty());
        EXPECT_EQ(GuiWidget::get_dnd_widget(), nullptr);
        EXPECT_EQ(GuiWidget::get_dnd_accepting_widget(), nullptr);
        EXPECT_FALSE(GuiWidget::is_dnd_running());
    }
    TestWindow* window = nullptr;
    DropTarget* source = nullptr;
    DropTarget* target = nullptr;
};

TEST_F(GuiDndTest, ThePayloadCarriesTheNonNullObjectsInOrderAndIsEmptyAfterEveryOutcome)
{
    RecordingWidget* a = new RecordingWidget(*window, 0, 200, 10, 10);
    RecordingWidget* b = new RecordingWidget(*window, 20, 200, 10, 10);
    // In the refused case the target answers 0 on entering, so the loop returns 0,
    // initiate_dnd_event gives false and no object is dropped.
    const struct {
        const char* name;
        int enter_answer;
        bool result;
        Objects dropped;
    } cases[] = {
        {"accepted", 1, true, {a, b}},
        {"refused", 0, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        target->results[E::s_dnd_enter] = c.enter_answer;
        // Both cases share one target, so the objects of the accepted case must not linger into
        // the refused one.
        target->dropped.clear();
        GuiWidget* seen_source = nullptr;
        drop_on_target([&]() { seen_source = GuiWidget::get_dnd_widget(); });
        CoreVector<CoreBaseObject*> objects;
        // Nulls stand first and between the objects, so {null, a, null, b} must arrive as {a, b}.
        objects.add(nullptr), objects.add(a), objects.add(nullptr), objects.add(b);
        EXPECT_EQ(source->initiate_dnd_event(objects), c.result);
        EXPECT_EQ(seen_source, source);
        EXPECT_EQ(target->dropped, c.dropped);
        expect_state_cleared();
    }
    // Nothing to carry: no loop runs and the answer is false.
    bool looped = false;
    // The comma expression notes the call and answers 1, so a loop run by mistake would also make
    // the drag look accepted.
    gui_dnd_set_loop([&]() { return looped = true, 1; });
    CoreVector<CoreBaseObject*> nulls;
    // The list has one entry but no object, which must count the same as having nothing to carry.
    nulls.add(nullptr);
    EXPECT_FALSE(source->initiate_dnd_event(nulls));
    EXPECT_FALSE(looped);
    expect_state_cleared();
}

TEST_F(GuiDndTest, ASecondDragDuringADragIsRefusedAndChangesNothing)
{
    RecordingWidget* a = new RecordingWidget(*window, 0, 200, 10, 10);
    RecordingWidget* other = new RecordingWidget(*window, 20, 200, 10, 10);
    // Starts as true so that only a real refusal inside the loop can make the check below pass.
    bool second = true;
    drop_on_target([&]() {
        // The target starts its own drag while the loop of the source's drag is running. The
        // source must remain the drag's widget and its payload must stay {a}, without the other
        // widget.
        second = target->initiate_dnd_event(static_cast<CoreBaseObject*>(other));
        EXPECT_EQ(GuiWidget::get_dnd_widget(), source);
        EXPECT_TRUE(GuiWidget::is_dnd_running());
    });
    EXPECT_TRUE(source->initiate_dnd_event(static_cast<CoreBaseObject*>(a)));
    EXPECT_FALSE(second);
    EXPECT_EQ(target->dropped, (Objects{a}));
    expect_state_cleared();
}

TEST_F(GuiDndTest, ItemsRemovedAndWidgetsDestroyedDuringTheDragNeverReachTheAcceptingWidget)
{
    OfObjectFactory& factory = app().get_factory();
    register_module_test_classes(factory.get_classes());
    OfObject* a = factory.add_object("a", "SceneItem");
    OfObject* b = factory.add_object("b", "SceneItem");
    OfContext* group = factory.get_root().add_context("group", static_cast<const CoreClassInfo*>(nullptr));
    ASSERT_NE(group, nullptr);
    // This object is never removed by itself; it goes with its context, which tests the indirect
    // way of disappearing.
    OfObject* inside = group->add_object("inside", "SceneItem", 0, OfItem::State(0));
    ASSERT_TRUE(a && b && inside);
    RecordingWidget* widget = new RecordingWidget(*window, 0, 200, 10, 10);
    drop_on_target([&]() {
        factory.remove_object(*a);
        factory.get_root().remove_context(*group);
        widget->destroy();
    });
    CoreVector<CoreBaseObject*> objects;
    objects.add(a), objects.add(inside), objects.add(widget), objects.add(b);
    // Of {a, inside, widget, b} only b survives the step, and the drag still succeeds with what is
    // left.
    EXPECT_TRUE(source->initiate_dnd_event(objects));
    EXPECT_EQ(target->dropped, (Objects{b}));
    expect_state_cleared();
}

TEST_F(GuiDndTest, ASourceDestroyedDuringItsDragEndsItWithoutReadingIt)
{
    RecordingWidget* a = new RecordingWidget(*window, 0, 200, 10, 10);
    drop_on_target([&]() {
        source->destroy();
        // The application's idle passes run; the deletion waits for the drag.
        pump_ticks(2);
    });
    // The source is destroyed while this call on it is still running, yet the call must return
    // true and deliver the payload.
    EXPECT_TRUE(source->initiate_dnd_event(static_cast<CoreBaseObject*>(a)));
    EXPECT_EQ(target->dropped, (Objects{a}));
    expect_state_cleared();
    // With the drag over, nothing holds the source's deletion back and it can complete.
    ASSERT_TRUE(pump_deletions());
}

TEST_F(GuiDndTest, ADropOnAGlWidgetArrivesAsReleaseWithWidgetRelativeCoordinates)
{
    DropGlWidget* gl = new DropGlWidget(*window, 200, 120, 120, 100);
    gl->show();
    // Waits for a first draw before the loop uses the widget's GL window.
    ASSERT_TRUE(pump_until([&]() { return gl->draws > 0; }));
    RecordingWidget* a = new RecordingWidget(*window, 0, 200, 10, 10);
    Fl_Window* fl = window->fl_window();
    // The pointer at (230, 150) of the window: (30, 30) inside the GL widget.
    ASSERT_TRUE(gui_test_warp_pointer(fl->x_root() + 230, fl->y_root() + 150));
    // Only entering is sent, at the default 5, 5, and no release. The one release expected below
    // therefore comes from the drag code itself, with a position taken from the warped pointer.
    gui_dnd_set_loop([&]() { return send(*gl->gl_window(), FL_DND_ENTER) == 1 ? 1 : 0; });
    EXPECT_TRUE(source->initiate_dnd_event(static_cast<CoreBaseObject*>(a)));
    ASSERT_EQ(gl->releases.size(), 1u);
    EXPECT_EQ(gl->releases[0], (std::pair<int, int>{30, 30}));
    expect_state_cleared();
}

} // namespace
