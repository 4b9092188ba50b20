#pragma once
// Events sent to a manipulator the way the GUI's tool handler sends them,
// with FLTK's event state (key, modifiers, held buttons) set before each.

#include <FL/Enumerations.H>
#include <FL/Fl.H>

#include <cmath>

#include "manipulator_fixture.h"
#include "qd_appcore/testing/app_test_app.h"
#include "qd_evalctx/ctx_draw.h"
#include "qd_modules/module_tool.h"

namespace script {

constexpr int left = 1, middle = 2, right = 4;  // the event's button bits
constexpr int control_key = 0xFFE3, escape_key = 0xFF1B;
constexpr double half_angle = 0.008726646259969445;

// FLTK's button state for an event's button bits.
inline int held(int bits)
{
    return (bits & left ? FL_BUTTON1 : 0) | (bits & middle ? FL_BUTTON2 : 0) | (bits & right ? FL_BUTTON3 : 0);
}

template <class Gizmo>
class Script {
public:
    template <class... Args>
    explicit Script(Args&&... args) : ctx(app), gizmo(args...)
    {
        view = look_at(Vec(0, 0, 10), Vec(0, 0, 0), Vec(0, 1, 0), 60.0, 40.0, 2.0);
        ctx.m_view_point = &view;
        ctx.m_viewport_width = 200;
        ctx.m_viewport_height = 100;
    }
    int send(const char* name, int bits = 0, int fl_key = 0, int state = 0, int x = -1, int y = -1)
    {
        if (x >= 0) {
            ctx.m_mouse_x = x;
            ctx.m_mouse_y = y;
        }
        Fl::e_keysym = fl_key;
        Fl::e_state = state;
        CtxToolEvent event;
        event.name = name;
        event.button = bits;
        ctx.m_redraw = false;
        return gizmo.process_event(ctx, event);
    }
    int press(int bits, int x, int y)
    {
        const int fl_button = bits & left ? 1 : bits & middle ? 2 : 3;
        return send("EVT_ID_MOUSE_DOWN", bits, FL_Button + fl_button, held(bits), x, y);
    }
    int release(int bits)
    {
        const int fl_button = bits & left ? 1 : bits & middle ? 2 : 3;
        return send("EVT_ID_MOUSE_UP", bits, FL_Button + fl_button);
    }
    int drag(int state, int x, int y) { return send("EVT_ID_MOUSE_DRAG", 0, 0, state, x, y); }
    int key(const char* name, int code, int state = 0) { return send(name, 0, code, state); }

    AppTestApp app;
    RUzuzViewPoint view;
    CtxTool ctx;
    Gizmo gizmo;
};

inline void expect_vec(const Vec& got, const Vec& want, double tolerance = 1e-9)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

// The camera ray's direction under the view position (u, v), from the
// look-at camera alone.
inline Vec ray_direction(const RUzuzViewPoint& view, double u, double v)
{
    const double pi = std::acos(-1.0);
    return view.get_right() * (std::tan(view.m_fov_x * pi / 360.0) * 2.0 * u / view.m_aspect) +
           view.get_up() * (std::tan(view.m_fov_y * pi / 360.0) * 2.0 * v) - view.get_backward();
}

// The view position of a pixel of a 200 x 100 viewport.
inline void pixel_to_view(int x, int y, double& u, double& v)
{
    u = (x - 100.0) / 100.0;
    v = (50.0 - y) / 100.0;
}

}  // namespace script
