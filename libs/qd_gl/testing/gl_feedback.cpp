/*
 * Runs a draw callback in GL feedback mode and decodes the floats GL writes back into a list of
 * typed primitives. The viewport and projection are set to cancel each other, so the decoded
 * positions are those of the modelview frame. When the buffer overflows, the callback is run again
 * with a larger one, so it must draw the same thing every time. The query methods work on the
 * finished list and return copies in drawing order.
 */
#include "qd_gl/testing/gl_feedback.h"

#include <GL/gl.h>

#include <stdexcept>

GlFeedback GlFeedback::capture(const std::function<void()>& draw, const double& extent)
{
    GlFeedback result;
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Room is counted in floats: 65536 first, then four times more on each overflow, up to 2^28.
    // That makes seven attempts at most before the throw.
    for (size_t capacity = 1 << 16;; capacity *= 4) {
        if (capacity > (size_t(1) << 28)) throw std::runtime_error("GlFeedback: too many vertices");
        std::vector<GLfloat> buffer(capacity);
        // GL rejects a new feedback buffer while it is in feedback mode, so this comes before
        // glRenderMode. The vector must live until the switch back to GL_RENDER.
        glFeedbackBuffer(static_cast<GLsizei>(capacity), GL_3D_COLOR, buffer.data());
        glRenderMode(GL_FEEDBACK);
        // Window coordinates are the frame's own: a projection that divides
        // by the extent and a viewport that multiplies by it. (The driver
        // flips y through the window's height, so y is rounded as floats
        // near that height are: within about 3e-5.)
        const GLint e = static_cast<GLint>(extent);
        // With extent 64, x = 10 becomes 10/64 = 0.15625 after the projection, and this 128-wide
        // viewport starting at -64 puts it back at 10.
        glViewport(-e, -e, 2 * e, 2 * e);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glScaled(1.0 / extent, 1.0 / extent, 1.0 / extent);
        // draw expects its matrix calls to act on the modelview stack, not on the projection just
        // loaded.
        glMatrixMode(GL_MODELVIEW);
        draw();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        // Leaving feedback mode returns the number of floats written, or a negative value when the
        // buffer was too small.
        const GLint size = glRenderMode(GL_RENDER);
        if (size < 0) continue;  // overflowed: again with more room
        // Reads one GL_3D_COLOR vertex of 7 floats (x, y, z and RGBA) and moves i past it, so
        // repeated calls walk through the buffer.
        auto vertex = [&](GLint& i) {
            GlFeedbackVertex v;
            v.x = buffer[i];
            v.y = buffer[i + 1];
            // Depth comes back in 0..1 under the default depth range: at extent 64, a depth of
            // 0.578125 gives 0.15625 * 64 = 10.
            v.z = (2.0 * buffer[i + 2] - 1.0) * extent;
            for (int c = 0; c < 4; ++c) v.color[c] = buffer[i + 3 + c];
            i += 7;
            return v;
        };
        for (GLint i = 0; i < size;) {
            const GLint token = static_cast<GLint>(buffer[i++]);
            GlFeedbackPrimitive p;
            switch (token) {
            case GL_POINT_TOKEN: p.kind = GlFeedbackPrimitive::POINT; p.vertices.push_back(vertex(i)); break;
            case GL_LINE_TOKEN:
            case GL_LINE_RESET_TOKEN:
                p.kind = token == GL_LINE_TOKEN ? GlFeedbackPrimitive::LINE : GlFeedbackPrimitive::LINE_RESET;
                p.vertices.push_back(vertex(i));
                p.vertices.push_back(vertex(i));
                break;
            case GL_POLYGON_TOKEN: {
                p.kind = GlFeedbackPrimitive::POLYGON;
                // Only polygons carry their own vertex count, stored as a float ahead of the
                // vertices.
                const GLint n = static_cast<GLint>(buffer[i++]);
                for (GLint k = 0; k < n; ++k) p.vertices.push_back(vertex(i));
                break;
            }
            case GL_BITMAP_TOKEN: p.kind = GlFeedbackPrimitive::BITMAP; p.vertices.push_back(vertex(i)); break;
            case GL_DRAW_PIXEL_TOKEN: p.kind = GlFeedbackPrimitive::DRAW_PIXEL; p.vertices.push_back(vertex(i)); break;
            case GL_COPY_PIXEL_TOKEN: p.kind = GlFeedbackPrimitive::COPY_PIXEL; p.vertices.push_back(vertex(i)); break;
            // The single value after this token is skipped, and the primitive keeps no vertices.
            case GL_PASS_THROUGH_TOKEN: p.kind = GlFeedbackPrimitive::PASS_THROUGH; ++i; break;
            // The length of an unknown record is not known either, so nothing after it could be
            // decoded.
            default: throw std::runtime_error("GlFeedback: unknown token");
            }
            result.primitives.push_back(std::move(p));
        }
        return result;
    }
}

std::vector<GlFeedbackPrimitive> GlFeedback::lines() const
{
    std::vector<GlFeedbackPrimitive> r;
    for (const auto& p : primitives)
        if (p.kind == GlFeedbackPrimitive::LINE || p.kind == GlFeedbackPrimitive::LINE_RESET) r.push_back(p);
    return r;
}

std::vector<GlFeedbackPrimitive> GlFeedback::points() const
{
    std::vector<GlFeedbackPrimitive> r;
    for (const auto& p : primitives)
        if (p.kind == GlFeedbackPrimitive::POINT) r.push_back(p);
    return r;
}

std::vector<GlFeedbackPrimitive> GlFeedback::polygons() const
{
    std::vector<GlFeedbackPrimitive> r;
    for (const auto& p : primitives)
        if (p.kind == GlFeedbackPrimitive::POLYGON) r.push_back(p);
    return r;
}

size_t GlFeedback::count(const GlFeedbackPrimitive::Kind& kind) const
{
    size_t n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const auto& p : primitives) n += p.kind == kind;
    return n;
}

std::vector<GlFeedbackVertex> GlFeedback::vertices() const
{
    std::vector<GlFeedbackVertex> r;
    for (const auto& p : primitives) r.insert(r.end(), p.vertices.begin(), p.vertices.end());
    return r;
}
