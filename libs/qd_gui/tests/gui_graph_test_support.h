#pragma once
// A concrete graph widget for the tests (hooks counted, its picture read
// back after each draw) and a curve whose parts the test sets.

#include <GL/gl.h>

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Gl_Window.H>

#include <cstdlib>
#include <string>

#include "gui_gl_test_support.h"
#include "qd_gui/curve_editors/gui_graph_items.h"
#include "qd_gui/curve_editors/gui_graph_widget.h"

class TestGraph : public GuiGraphWidget {
public:
    TestGraph(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
        : GuiGraphWidget(parent, x, y, w, h)
    {
    }
    void draw(GuiDc& dc) override
    {
        GuiGraphWidget::draw(dc);
        glFinish();
        read_back_gl_window(*gl_window(), shot);
        ++draws;
    }
    void on_gl_context_destroyed() override { GuiGlWidget::on_gl_context_destroyed(); }
    void fit_view(bool) override { ++fits; }
    void selection_changed() override { ++selection_changes; }
    void manage_remove() override { ++removes; }
    void manage_add_point() override { ++add_points; }
    void manage_move_points(const CoreSet<GuiGraphItem*>& items) override { moved = items.get_count(); }
    void manage_move_tangent(GuiGraphTangent&) override { ++tangent_moves; }
    Fl_Gl_Window* gl_window() const { return static_cast<Fl_Gl_Window*>(get_widget()); }
    // An event at (x, y) from the widget's corner, y downwards.
    int send(const int& event, const int& x, const int& y, const int& state = 0, const int& key = 0)
    {
        return gui_test_send(*gl_window(), GuiTestEvent{event, key, state, x, y, ""});
    }
    void keep_shot(const char* name) const
    {
        if (const char* folder = std::getenv("QD_GUI_TEST_SHOTS")) shot.write_png(std::string(folder) + "/" + name + ".png");
    }
    // The colour at (x, y) of the picture, y downwards from the GL window's top.
    RUzuzVec3<unsigned char> pixel(const int& x, const int& y) const
    {
        const size_t at = (size_t(y) * size_t(shot.width) + size_t(x)) * 3;
        return {static_cast<unsigned char>(shot.rgb[at]), static_cast<unsigned char>(shot.rgb[at + 1]),
                static_cast<unsigned char>(shot.rgb[at + 2])};
    }

    GuiTestCapture shot;
    int draws = 0;
    int fits = 0;
    int selection_changes = 0;
    int removes = 0;
    int add_points = 0;
    int tangent_moves = 0;
    unsigned moved = 0;
};

class TestCurve : public GuiGraphCurve {
public:
    TestCurve(GuiGraphWidget& graph, const RUzuzVec3<unsigned char>& color)
        : GuiGraphCurve(graph, color, color, "curve")
    {
    }
    TestCurve(const TestCurve& other) : GuiGraphCurve(other) {}
    void evaluate() override { ++evaluations; }
    // A point at pixel (x, y), added.
    GuiGraphPoint& point(const double& x, const double& y)
    {
        auto* p = new GuiGraphPoint(*this, x, y, {200, 200, 0}, {255, 255, 0});
        add_graph_point(*p);
        return *p;
    }
    int evaluations = 0;
};

class GuiGraphTest : public GuiGlTest {
protected:
    bool redraw_and_wait(TestGraph& graph)
    {
        const int before = graph.draws;
        graph.redraw();
        return pump_until([&] { return graph.draws > before; });
    }
    bool show_and_wait(TestGraph& graph)
    {
        window->show();
        graph.show();
        return redraw_and_wait(graph);
    }
    // The pointer moves to (x, y) of the graph; the draws pick there, and
    // a second move highlights what they found.
    bool hover(TestGraph& graph, const int& x, const int& y)
    {
        graph.send(FL_MOVE, x, y);
        const bool drawn = redraw_and_wait(graph) && redraw_and_wait(graph);
        graph.send(FL_MOVE, x, y);
        return drawn;
    }
};
