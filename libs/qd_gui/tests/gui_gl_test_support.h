#pragma once
// A GL widget for the tests: clears to black, sets its viewport, draws what
// the test hands it through its GL drawing context, reads its picture back
// at the end of the draw and counts the GL errors left queued.

#include <GL/gl.h>

#include <FL/Fl_Gl_Window.H>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gui_test_widgets.h"
#include "qd_gl/gl_utils.h"
#include "qd_gui/core/gui_gl_widget.h"
#include "qd_gui/core/gui_gl_widget_dc.h"
#include "qd_gui/testing/gui_test_app.h"

// The window's back buffer into the capture, rows from the top.
inline void read_back_gl_window(const Fl_Gl_Window& window, GuiTestCapture& shot)
{
    shot.width = window.w();
    shot.height = window.h();
    std::string bottom_up(size_t(shot.width) * size_t(shot.height) * 3, '\0');
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, shot.width, shot.height, GL_RGB, GL_UNSIGNED_BYTE, &bottom_up[0]);
    shot.rgb.assign(bottom_up.size(), '\0');
    const size_t row = size_t(shot.width) * 3;
    for (int y = 0; y < shot.height; ++y)
        shot.rgb.replace(size_t(y) * row, row, bottom_up, size_t(shot.height - 1 - y) * row, row);
}

class TestGlWidget : public GuiGlWidget {
public:
    TestGlWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
        : GuiGlWidget(parent, x, y, w, h)
    {
    }
    void draw(GuiDc& dc) override
    {
        ++draws;
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        set_gl_widget_viewport();
        glGetIntegerv(GL_VIEWPORT, viewport);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        if (paint) paint(static_cast<GuiGlWidgetDc&>(dc));
        glFinish();
        read_back_gl_window(*gl_window(), shot);
        errors += GlUtils::print_errors(__FILE__, __LINE__, "TestGlWidget::draw");
    }
    void on_gl_context_destroyed() override
    {
        ++context_destroyed_calls;
        GuiGlWidget::on_gl_context_destroyed();
    }
    Fl_Gl_Window* gl_window() const { return static_cast<Fl_Gl_Window*>(get_widget()); }
    void keep_shot(const char* name) const
    {
        if (const char* folder = std::getenv("QD_GUI_TEST_SHOTS")) shot.write_png(std::string(folder) + "/" + name + ".png");
    }
    // Lit pixels (not black) of the last picture inside a box.
    int lit(const int& x, const int& y, const int& w, const int& h) const
    {
        int count = 0;
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i)
                if (i >= 0 && j >= 0 && i < shot.width && j < shot.height && shot.at(i, j) != 0) ++count;
        return count;
    }
    void paste(const CoreString& text) override
    {
        if (pasted) pasted->push_back(text.get_data());
    }

    std::function<void(GuiGlWidgetDc&)> paint;
    std::vector<std::string>* pasted = nullptr;  // outlives the widget
    GuiTestCapture shot;  // rows from the top of the GL window
    GLint viewport[4] = {0, 0, 0, 0};
    int draws = 0;
    int errors = 0;
    int context_destroyed_calls = 0;
};

// A window with GL widgets that tests redraw and wait for.
class GuiGlTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        window = new TestWindow(app(), 40, 40, 400, 300);
    }
    void TearDown() override
    {
        if (window) window->destroy();
        pump_deletions();
        GuiAppTest::TearDown();
    }
    // Draws the widget again and waits for it.
    bool redraw_and_wait(TestGlWidget& widget)
    {
        const int before = widget.draws;
        widget.redraw();
        return pump_until([&] { return widget.draws > before; });
    }
    bool show_and_wait(TestGlWidget& widget)
    {
        window->show();
        widget.show();
        return redraw_and_wait(widget);
    }
    TestWindow* window = nullptr;
};
