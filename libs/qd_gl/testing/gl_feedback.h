#pragma once
// Test support: the vertices a drawing call sends, captured with GL feedback
// mode (GL_3D_COLOR) in the coordinates of the modelview frame set before
// the call (the capture maps the cube of half-size extent, a whole number
// up to 8192, one to one, so nothing inside it is clipped).

#include <functional>
#include <vector>

struct GlFeedbackVertex {
    double x, y, z;
    float color[4];
};

struct GlFeedbackPrimitive {
    enum Kind { POINT, LINE, LINE_RESET, POLYGON, BITMAP, DRAW_PIXEL, COPY_PIXEL, PASS_THROUGH };
    Kind kind;
    std::vector<GlFeedbackVertex> vertices;
};

struct GlFeedback {
    std::vector<GlFeedbackPrimitive> primitives;

    // Runs draw in feedback mode with the current modelview matrix (x and z
    // come back within float rounding, y within about 3e-5); the
    // projection, viewport and render mode are restored afterwards.
    static GlFeedback capture(const std::function<void()>& draw, const double& extent = 64.0);

    // Line segments (LINE and LINE_RESET), points, polygons (triangles).
    std::vector<GlFeedbackPrimitive> lines() const;
    std::vector<GlFeedbackPrimitive> points() const;
    std::vector<GlFeedbackPrimitive> polygons() const;
    size_t count(const GlFeedbackPrimitive::Kind& kind) const;
    // Every vertex of every primitive, in order.
    std::vector<GlFeedbackVertex> vertices() const;
};
