// The GL widget: its GL window over the visible part, the viewport of the
// whole widget, the release of shared GL data with the last widget, the
// version rules, deferred pastes and the picture of a disabled widget.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <set>

#include "gui_gl_test_support.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/private/gui_gl_version.h"
#include "qd_modules/testing/module_doubles.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

using Names = std::vector<std::string>;

// Counts the deliveries of one event. The counter's address travels as the connection's self
// pointer, and as the tests keep the counter on their own stack, they end by disconnecting with
// the same function and pointer.
struct EventCount {
    int count = 0;
    static void on(EventObject&, const CoreString&, void* self) { ++static_cast<EventCount*>(self)->count; }
};

// A widget that clips its children to itself.
class Holder : public RecordingWidget {
public:
    using RecordingWidget::RecordingWidget;
};

// Every glyph entry has its texture and lists.
bool glyphs_built()
{
    // An empty table counts as not built, so the check cannot pass merely because no text was
    // drawn.
    bool any = false;
    for (auto& entry : GuiGlWidget::get_gl_font_table()) {
        any = true;
        if (entry.get_value()->texture == 0 || entry.get_value()->list_base <= 0) return false;
    }
    return any;
}

// The counterpart of glyphs_built(), but not its plain negation: entries may stay in the table as
// long as their texture and lists are reset, one leftover of either kind gives false, and an empty
// table gives true.
bool glyphs_forgotten()
{
    for (auto& entry : GuiGlWidget::get_gl_font_table())
        if (entry.get_value()->texture != 0 || entry.get_value()->list_base > 0) return false;
    return true;
}

// Shared by several tests whose lit() rectangles, such as (8, 10, 100, 30), are laid around this
// text at (10, 30); moving the text means moving them too.
void white_text(GuiGlWidgetDc& dc) { dc.draw_text("Hello GL", 10, 30, 255, 255, 255); }

}  // namespace

TEST_F(GuiGlTest, AClippedWidgetGetsAWindowOfItsVisiblePartAndAViewportOfItsWhole)
{
    // The parent starts at the widget's centre: its top-left quarter is cut.
    Holder* holder = new Holder(*window, 150, 100, 250, 200);
    // The position counts from the window, not from the holder: the widget spans x 50 to 250 and y
    // 50 to 150, the holder begins at (150, 100), so a part of 100 x 50 pixels stays visible.
    TestGlWidget* widget = new TestGlWidget(*holder, 50, 50, 200, 100);
    widget->paint = [](GuiGlWidgetDc&) {
        // The widget's right half (x > 0 in its viewport) in red.
        glColor3ub(255, 0, 0);
        glRectf(0.0f, -1.0f, 1.0f, 1.0f);
    };
    holder->show();
    ASSERT_TRUE(show_and_wait(*widget));
    widget->keep_shot("gl_widget_clipped");
    Fl_Gl_Window* gl = widget->gl_window();
    EXPECT_EQ(gl->x(), 150);
    EXPECT_EQ(gl->y(), 100);
    EXPECT_EQ(gl->w(), 100);
    EXPECT_EQ(gl->h(), 50);
    // The widget's left edge lies 50 - 150 = -100 pixels from the GL window's.
    EXPECT_EQ(widget->get_view_x(), -100);
    // Zero although 50 rows are cut at the top: GL counts from the bottom, where the widget and
    // its visible part end on the same row.
    EXPECT_EQ(widget->get_view_y(), 0);
    // (view x + 2, view y + 2, 200 - 4, 100 - 4).
    EXPECT_EQ(widget->viewport[0], -98);
    EXPECT_EQ(widget->viewport[1], 2);
    // From -98 the viewport reaches to 98, so its middle falls on window column 0 and the red half
    // fills columns 0 to 97.
    EXPECT_EQ(widget->viewport[2], 196);
    EXPECT_EQ(widget->viewport[3], 96);
    ASSERT_EQ(widget->shot.width, 100);
    // The window shows the red half: all of it but the border rows and column.
    EXPECT_EQ(widget->shot.at(0, 25), 0xff0000u);
    EXPECT_EQ(widget->shot.at(50, 25), 0xff0000u);
    EXPECT_EQ(widget->shot.at(96, 46), 0xff0000u);
    EXPECT_EQ(widget->shot.at(98, 25), 0u);  // the border
    // Row 48 from the top is row 50 - 1 - 48 = 1 from the bottom, below the viewport's first row
    // 2.
    EXPECT_EQ(widget->shot.at(50, 48), 0u);
    EXPECT_EQ(widget->errors, 0);
}

// The first draw has to come before the hide, since it makes the glyph textures and lists whose
// release is checked; the second draw then starts from an emptied state.
TEST_F(GuiGlTest, HidingTheLastWidgetReleasesModuleAndGlyphDataOnceAndTheNextDrawRebuildsThem)
{
    OfObjectFactory& factory = app().get_factory();
    register_module_test_classes(factory.get_classes());
    OfObject* outer = factory.add_object("outer", "SceneItem");
    ASSERT_NE(outer, nullptr);
    // Embedding one object in another checks that the release also reaches modules below the top
    // level.
    OfObject* inner = outer->add_embedded_object("inner", "SceneItem", nullptr);
    ASSERT_NE(inner, nullptr);
    auto* outer_module = dynamic_cast<TestSceneItem*>(outer->get_module());
    auto* inner_module = dynamic_cast<TestSceneItem*>(inner->get_module());
    ASSERT_NE(outer_module, nullptr);
    ASSERT_NE(inner_module, nullptr);
    EventCount destroyed;
    EventObject::connect(app(), GuiEvents::s_gl_context_destroyed, &EventCount::on, &destroyed);

    TestGlWidget* widget = new TestGlWidget(*window, 10, 10, 300, 200);
    widget->paint = white_text;
    ASSERT_TRUE(show_and_wait(*widget));
    EXPECT_GT(widget->lit(8, 10, 100, 30), 20);
    EXPECT_TRUE(glyphs_built());
    EXPECT_EQ(GuiGlWidget::get_gl_widgets().get_count(), 1u);
    EXPECT_NE(widget->get_active_font_data(), nullptr);
    // Drops what creation and drawing recorded, so that the comparisons after the hide see the
    // calls of the hide alone.
    outer_module->clear_calls();
    inner_module->clear_calls();

    widget->hide();
    EXPECT_EQ(destroyed.count, 1);
    // Comparing the whole list, not searching it, also catches a second release of the same
    // module.
    EXPECT_EQ(outer_module->get_calls(), (Names{"destroy_gl_data"}));
    EXPECT_EQ(inner_module->get_calls(), (Names{"destroy_gl_data"}));
    EXPECT_TRUE(glyphs_forgotten());
    EXPECT_EQ(GuiGlWidget::get_gl_widgets().get_count(), 0u);
    EXPECT_EQ(widget->get_active_font_data(), nullptr);
    EXPECT_EQ(widget->context_destroyed_calls, 1);
    widget->hide();  // hidden already: nothing more
    EXPECT_EQ(destroyed.count, 1);

    widget->show();
    // The glyph entries were reset by the hide, so lit pixels here mean that textures and lists
    // were made again in the new context.
    ASSERT_TRUE(redraw_and_wait(*widget));
    widget->keep_shot("gl_widget_rebuilt_text");
    EXPECT_TRUE(glyphs_built());
    EXPECT_GT(widget->lit(8, 10, 100, 30), 20);
    EXPECT_EQ(widget->errors, 0);
    EventObject::disconnect(app(), GuiEvents::s_gl_context_destroyed, &EventCount::on, &destroyed);
}

TEST_F(GuiGlTest, HidingOneOfTwoWidgetsReleasesNothing)
{
    OfObjectFactory& factory = app().get_factory();
    register_module_test_classes(factory.get_classes());
    OfObject* item = factory.add_object("item", "SceneItem");
    auto* module = dynamic_cast<TestSceneItem*>(item->get_module());
    ASSERT_NE(module, nullptr);
    EventCount destroyed;
    EventObject::connect(app(), GuiEvents::s_gl_context_destroyed, &EventCount::on, &destroyed);
    TestGlWidget* a = new TestGlWidget(*window, 0, 0, 190, 200);
    TestGlWidget* b = new TestGlWidget(*window, 200, 0, 190, 200);
    a->paint = b->paint = white_text;
    window->show();
    a->show();
    b->show();
    ASSERT_TRUE(redraw_and_wait(*a));
    ASSERT_TRUE(redraw_and_wait(*b));
    EXPECT_EQ(GuiGlWidget::get_gl_widgets().get_count(), 2u);
    // Cleared after both widgets have drawn, so that a call found later can come only from hiding
    // the first one.
    module->clear_calls();

    a->hide();
    EXPECT_EQ(GuiGlWidget::get_gl_widgets().get_count(), 1u);
    // The list closes up: the remaining widget moves to index 0.
    EXPECT_EQ(GuiGlWidget::get_gl_widgets()[0], b);
    EXPECT_EQ(destroyed.count, 0);
    EXPECT_TRUE(module->get_calls().empty());
    EXPECT_TRUE(glyphs_built());
    // Beyond the table's numbers, this shows that the shared textures and lists still work in the
    // second context once the first widget is hidden.
    ASSERT_TRUE(redraw_and_wait(*b));
    EXPECT_GT(b->lit(8, 10, 100, 30), 20);
    EXPECT_EQ(b->errors, 0);
    EventObject::disconnect(app(), GuiEvents::s_gl_context_destroyed, &EventCount::on, &destroyed);
}

TEST(GuiGlVersion, NumbersBecomeAFloatAndATextOnlyForMinorNumbersOfOneDigit)
{
    // A minor number of two digits cannot be told apart in a float, as 4.10 would read like 4.1,
    // so 4.10 gives 4.0 and an empty text. A negative minor gives the same pair, 3.0 and empty for
    // major 3, while a major of 0 or below gives 0.0.
    struct Case {
        int major, minor;
        float as_float;
        const char* text;
    } cases[] = {
        {4, 6, 4.6f, "4.6"}, {4, 10, 4.0f, ""}, {2, 1, 2.1f, "2.1"}, {2, 0, 2.0f, "2.0"},
        {-1, 5, 0.0f, ""},   {0, 3, 0.0f, ""},  {3, -1, 3.0f, ""},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(gui_gl_version_float(c.major, c.minor), c.as_float) << c.major << "." << c.minor;
        EXPECT_STREQ(gui_gl_version_text(c.major, c.minor).get_data(), c.text) << c.major << "." << c.minor;
    }
    // The number must start the text and have digits on both sides of the dot; what follows is
    // ignored, so "3.10.2" gives 3 and 10, while "GL 2.1", "2" and "2.x" are refused.
    struct Text {
        const char* text;
        bool ok;
        int major, minor;
    } texts[] = {
        {"2.1", true, 2, 1},  {"2.1 Mesa 22.3.6", true, 2, 1}, {"4.5 (Compatibility Profile) Mesa", true, 4, 5},
        {"3.10.2", true, 3, 10}, {"", false, 0, 0}, {"GL 2.1", false, 0, 0}, {"2", false, 0, 0}, {"2.x", false, 0, 0},
    };
    for (const Text& t : texts) {
        // Set anew for each text, so that a refused one cannot show the numbers of the one before.
        int major = 0, minor = 0;
        EXPECT_EQ(gui_gl_parse_version(t.text, major, minor), t.ok) << t.text;
        EXPECT_EQ(major, t.major) << t.text;
        EXPECT_EQ(minor, t.minor) << t.text;
    }
    // Starting at 7 instead of 0 tells an output left untouched from one set to zero.
    int major = 7, minor = 7;
    EXPECT_FALSE(gui_gl_parse_version(nullptr, major, minor));
    EXPECT_EQ(major, 7);
}

TEST_F(GuiGlTest, ARefusedVersionQueryFallsBackToTheVersionText)
{
    TestGlWidget* widget = new TestGlWidget(*window, 10, 10, 100, 100);
    int numbers[2] = {0, 0}, fallback[2] = {0, 0};
    CoreString text, fallback_text;
    bool supported = false;
    // The queries run inside a draw because they need a current GL context; the results are kept
    // in locals and compared after it.
    widget->paint = [&](GuiGlWidgetDc&) {
        numbers[0] = GuiGlWidget::get_opengl_major_version_number();
        numbers[1] = GuiGlWidget::get_opengl_minor_version_number();
        text = GuiGlWidget::get_opengl_version_as_string();
        // The flag is global, so it is cleared again before the draw ends; otherwise later queries
        // in the same program would be refused too.
        g_gui_gl_force_invalid_version_enum = true;
        fallback[0] = GuiGlWidget::get_opengl_major_version_number();
        fallback[1] = GuiGlWidget::get_opengl_minor_version_number();
        fallback_text = GuiGlWidget::get_opengl_version_as_string();
        supported = GuiGlWidget::is_current_opengl_version_supported();
        g_gui_gl_force_invalid_version_enum = false;
    };
    ASSERT_TRUE(show_and_wait(*widget));
    const char* version = nullptr;
    // The GL owns this string, so the pointer can be read after the draw without a copy.
    widget->paint = [&](GuiGlWidgetDc&) { version = reinterpret_cast<const char*>(glGetString(GL_VERSION)); };
    ASSERT_TRUE(redraw_and_wait(*widget));
    int major = 0, minor = 0;
    ASSERT_TRUE(gui_gl_parse_version(version, major, minor)) << version;
    EXPECT_GE(numbers[0], 2);
    EXPECT_EQ(fallback[0], major);
    EXPECT_EQ(fallback[1], minor);
    // The numbers queried directly, those of the fallback and those parsed from the GL's own text
    // must agree.
    EXPECT_EQ(numbers[0], major);
    EXPECT_EQ(numbers[1], minor);
    EXPECT_EQ(fallback_text, text);
    EXPECT_TRUE(supported);
    EXPECT_EQ(widget->errors, 0);  // the refused query leaves no error queued
}

TEST_F(GuiGlTest, APasteOutsideAViewportOnlyPastesTheTextAndAGoneWidgetGetsNone)
{
    std::vector<std::string> pasted;
    TestGlWidget* widget = new TestGlWidget(*window, 10, 10, 100, 100);
    // The vector belongs to the test, so it can still be looked at after the widget is destroyed.
    widget->pasted = &pasted;
    ASSERT_TRUE(show_and_wait(*widget));
    struct Marker {
        int runs = 0;
        static void run(void* m) { ++static_cast<Marker*>(m)->runs; }
    };
    GuiTestEvent paste;
    paste.event = FL_PASTE;
    paste.text = "dropped text";
    // A count taken beforehand, since the application must not receive this paste as well.
    const size_t calls = app().get_paste_calls().size();
    EXPECT_EQ(gui_test_send(*widget->gl_window(), paste), 1);
    EXPECT_TRUE(pasted.empty());  // later, not inside FLTK's dispatch
    Marker marker;
    // The paste is still pending here; the timer marks a moment by which it has had its turn in
    // the event loop.
    app().add_timer(20, &Marker::run, &marker, true);
    ASSERT_TRUE(pump_until([&] { return marker.runs > 0; }));
    EXPECT_EQ(pasted, (Names{"dropped text"}));
    EXPECT_EQ(app().get_paste_calls().size(), calls);

    // Destroyed with its paste pending: the paste finds no widget.
    pasted.clear();
    EXPECT_EQ(gui_test_send(*widget->gl_window(), paste), 1);
    widget->destroy();
    ASSERT_TRUE(pump_deletions());
    // Waiting again matters: an empty list right after the deletion would prove nothing, because
    // the pending paste might not have come up yet.
    Marker later;
    app().add_timer(20, &Marker::run, &later, true);
    ASSERT_TRUE(pump_until([&] { return later.runs > 0; }));
    EXPECT_TRUE(pasted.empty());
}

TEST_F(GuiGlTest, ADisabledWidgetKeepsItsPicture)
{
    TestGlWidget* widget = new TestGlWidget(*window, 10, 10, 100, 100);
    widget->paint = [](GuiGlWidgetDc&) {
        glColor3ub(0, 200, 0);
        glRectf(-1, -1, 1, 1);
    };
    ASSERT_TRUE(show_and_wait(*widget));
    EXPECT_EQ(widget->shot.at(50, 50), 0x00c800u);
    widget->disable();
    // Taken after disable(), so a draw caused by disabling itself is not counted.
    const int draws = widget->draws;
    // The new colour is set while the widget is disabled: a draw that slipped through would turn
    // the picture red.
    widget->paint = [](GuiGlWidgetDc&) {
        glColor3ub(200, 0, 0);
        glRectf(-1, -1, 1, 1);
    };
    widget->redraw();
    // The ticks and the flush give the requested redraw its chance to run, without which an
    // unchanged count would say nothing.
    ASSERT_TRUE(pump_ticks(4));
    Fl::flush();
    EXPECT_EQ(widget->draws, draws);  // no draw: the window keeps the green picture
    widget->enable();
    // The same paint function now takes effect, so the earlier lack of a draw came from the
    // disabled state.
    ASSERT_TRUE(redraw_and_wait(*widget));
    EXPECT_EQ(widget->shot.at(50, 50), 0xc80000u);
}

TEST_F(GuiGlTest, AFailedGlewInitialisationIsLoggedAsAnErrorOnceAndDrawingGoesOn)
{
    struct Failing {
        static unsigned init() { return 1; }  // GLEW_ERROR_NO_GL_VERSION
    };
    auto count = [](const CoreLogCapture& log) {
        int n = 0;
        // The message must begin with the prefix, as find() has to return 0; each match adds one.
        for (const CoreString& text : log.get_texts(1))
            n += std::string(text.get_data()).find("GLEW initialization failed: ") == 0;
        return n;
    };
    CoreLogCapture log(2);
    // The initialiser is a global hook, saved here and put back at the end so that later tests get
    // the real one.
    unsigned (*saved)() = g_gui_gl_glew_init;
    g_gui_gl_glew_init = &Failing::init;
    TestGlWidget* widget = new TestGlWidget(*window, 10, 10, 100, 100);
    widget->paint = white_text;
    ASSERT_TRUE(show_and_wait(*widget));  // drawn all the same
    EXPECT_GT(widget->lit(8, 10, 90, 30), 20);
    EXPECT_EQ(count(log), 1);
    widget->hide();  // the next draw initialises again, and fails again
    widget->show();
    ASSERT_TRUE(redraw_and_wait(*widget));
    // Still 1 after a second failing initialisation: the message is logged once, not once per
    // context.
    EXPECT_EQ(count(log), 1);
    g_gui_gl_glew_init = saved;
}

// Called from outside a draw (an event handler, say), a widget's GL drawing
// goes to its own window's context, never to the window made current last;
// a widget without a context draws nowhere.
TEST_F(GuiGlTest, DrawingOutsideADrawGoesToTheWidgetsOwnContextOrNowhere)
{
    TestGlWidget* a = new TestGlWidget(*window, 10, 10, 100, 100);
    TestGlWidget* b = new TestGlWidget(*window, 200, 10, 100, 100);
    TestGlWidget* unshown = new TestGlWidget(*window, 10, 150, 100, 100);
    ASSERT_TRUE(show_and_wait(*a));
    b->show();
    ASSERT_TRUE(redraw_and_wait(*b));
    unshown->hide();
    ASSERT_FALSE(unshown->is_shown());
    // Whether the widget's back buffer holds red (the plate's, blended, too).
    const auto red = [](TestGlWidget& widget) {
        // Reading back takes the pixels of the current context, so the widget's own is selected
        // first. This changes which context was made current last, and callers have to select
        // theirs again.
        widget.make_current();
        GuiTestCapture shot;
        read_back_gl_window(*widget.gl_window(), shot);
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x) {
                // Pixels are 0xRRGGBB. A plate of red 200 at 0.55 alpha over black gives about
                // 110, above the limit of 80, while white text fails on green and blue.
                const uint32_t p = shot.at(x, y);
                if ((p >> 16) > 80 && ((p >> 8) & 0xff) < 40 && (p & 0xff) < 40) return true;
            }
        return false;
    };
    // A baseline: red found in this window later must come from the operations below.
    ASSERT_FALSE(red(*b));
    struct Case {
        const char* name;
        TestGlWidget* drawing;
    };
    for (const Case& c : {Case{"unshown", unshown}, Case{"shown", a}}) {
        SCOPED_TRACE(c.name);
        // Both windows are drawn afresh so that red left by an earlier case cannot count for this
        // one.
        ASSERT_TRUE(redraw_and_wait(*a));
        ASSERT_TRUE(redraw_and_wait(*b));
        const auto ops = std::vector<std::function<void(GuiGlWidgetDc&)>>{
            [](GuiGlWidgetDc& dc) { dc.draw_text_with_rect("Hello GL", 10, 30, 255, 255, 255, 200, 0, 0, 0); },
            [](GuiGlWidgetDc& dc) { dc.draw_rectf(-1, -1, 2, 2, 200, 0, 0); },
        };
        for (const auto& op : ops) {
            // Repeated for each operation, since drawing and reading back may switch contexts; a
            // drawing that merely used the current context would land in this window.
            b->make_current();  // the window made current last
            op(c.drawing->get_gl_dc());
            glFinish();
            EXPECT_FALSE(red(*b));
        }
        // Only the shown widget has a context to find the red in; for the other one it is enough
        // that the neighbour stays untouched.
        if (c.drawing == a) {
            EXPECT_TRUE(red(*a));
        }
    }
    EXPECT_EQ(a->errors + b->errors, 0);
}
