#pragma once
// Private helpers of the drawers: GL state kept for the length of a scope.

#include <GL/gl.h>

#include "qd_gl/gl_utils_ctx.h"
#include "qd_math/ruzuz_matrix.h"

namespace gl_utils_detail {

inline constexpr double s_two_pi = 6.283185307178;
inline constexpr double s_pi = 3.141592653589;
inline constexpr double s_step_24 = 0.2617993877990833;
inline constexpr double s_step_32 = 0.1963495408493125;
inline constexpr double s_step_64 = 0.09817477042465625;
inline constexpr double s_half_degree = 0.008726646259969445;  // pi / 360

// The object matrix on the modelview stack, transposed for GL.
inline void mult_matrix(const RUzuzMatrix4x4<double>& m)
{
    double t[16];
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c) t[c * 4 + r] = m.m[r][c];
    glMultMatrixd(t);
}

class MatrixScope {
public:
    MatrixScope()
    {
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
    }
    explicit MatrixScope(const RUzuzMatrix4x4<double>& m) : MatrixScope() { mult_matrix(m); }
    ~MatrixScope()
    {
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
    MatrixScope(const MatrixScope&) = delete;
    MatrixScope& operator=(const MatrixScope&) = delete;
};

// Lighting off for the scope, back on only when it was on.
class LightingOff {
public:
    LightingOff() : m_was_on(glIsEnabled(GL_LIGHTING) == GL_TRUE)
    {
        if (m_was_on) glDisable(GL_LIGHTING);
    }
    ~LightingOff()
    {
        if (m_was_on) glEnable(GL_LIGHTING);
    }
    LightingOff(const LightingOff&) = delete;
    LightingOff& operator=(const LightingOff&) = delete;

private:
    bool m_was_on;
};

class AttribScope {
public:
    explicit AttribScope(const GLbitfield& bits) { glPushAttrib(bits); }
    ~AttribScope() { glPopAttrib(); }
    AttribScope(const AttribScope&) = delete;
    AttribScope& operator=(const AttribScope&) = delete;
};

inline void apply_color(const GlUtilsCtx& ctx)
{
    if (ctx.m_use_color) glColor4f(ctx.m_color[0], ctx.m_color[1], ctx.m_color[2], ctx.m_color[3]);
}

inline GLenum polygon_mode(const bool& filled) { return filled ? GL_POLYGON : GL_LINE_LOOP; }

// A closed loop of the given radius in the x-y plane at height z.
void circle_loop(const double& radius, const double& z, const double& step);

}  // namespace gl_utils_detail
