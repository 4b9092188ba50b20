#pragma once
// A GL view under the test program's X server (Mesa's software GL) with a
// camera from look-at parameters, for picking manipulators at the pixels
// of projected points.

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include "manipulator_fixture.h"
#include "qd_appcore/testing/app_test_app.h"
#include "qd_evalctx/ctx_draw.h"
#include "qd_gl/testing/gl_test_context.h"
#include "qd_manipulators/gizmo_object.h"
#include "qd_modules/module_tool.h"

class PickScene {
public:
    explicit PickScene(const Vec& eye = Vec(3, 2, 8)) : ctx(app)
    {
        const int n = GlTestContext::s_size;
        view = look_at(eye, Vec(0, 0, 0), Vec(0, 1, 0), 40.0, 40.0, 1.0);
        ctx.m_view_point = &view;
        ctx.m_viewport_width = n;
        ctx.m_viewport_height = n;
    }

    // False without a display; loads the view's matrices and clears.
    bool begin()
    {
        if (!GlTestContext::make_current())
            return false;
        const int n = GlTestContext::s_size;
        glViewport(0, 0, n, n);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(40.0, 1.0, 0.1, 100.0);
        glMatrixMode(GL_MODELVIEW);
        const RUzuzMatrix4x4<double> world_to_camera = view.m_camera.inverse().transposed();
        glLoadMatrixd(&world_to_camera.m[0][0]);
        glDisable(GL_LIGHTING);
        glDisable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        return true;
    }

    // The pixel (top-left origin) of a world point.
    void pixel_of(const Vec& p, int& x, int& y) const
    {
        GLdouble model[16], projection[16], wx, wy, wz;
        GLint viewport[4];
        glGetDoublev(GL_MODELVIEW_MATRIX, model);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glGetIntegerv(GL_VIEWPORT, viewport);
        gluProject(p.x, p.y, p.z, model, projection, viewport, &wx, &wy, &wz);
        x = static_cast<int>(wx);
        y = GlTestContext::s_size - 1 - static_cast<int>(wy);
    }

    // Draws with the mouse over p, then moves it there: the selected handle.
    template <class Gizmo>
    int handle_at(Gizmo& gizmo, const Vec& p)
    {
        pixel_of(p, ctx.m_mouse_x, ctx.m_mouse_y);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gizmo.draw_3d(ctx);
        CtxToolEvent move;
        move.name = "EVT_ID_MOUSE_MOVE";
        gizmo.process_event(ctx, move);
        return gizmo.get_selected_axis();
    }

    // The world length of the manipulators' 96 pixels at the origin.
    double size() const
    {
        return GizmoObject::adjust_size_at(ctx, Vec(0, 0, 0), 96.0 * app.get_gizmo_size(), true);
    }

    AppTestApp app;
    RUzuzViewPoint view;
    CtxTool ctx;
};
