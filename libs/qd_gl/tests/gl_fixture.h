/*
 * Gives each GL test a known starting state and checks at its end that it raised no GL error.
 * Feedback captures start from the modelview matrix left here, the identity, so captured
 * coordinates can be compared directly with those passed to a drawer. The helpers compare and
 * print captured vertices.
 */
#pragma once
// The GL test fixture: the shared hidden context made current, with the
// fixed-function state every test starts from.

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <string>

#include "qd_gl/gl_utils.h"
#include "qd_gl/testing/gl_feedback.h"
#include "qd_gl/testing/gl_test_context.h"

class GlTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no drawing runs without a
        // context.
        ASSERT_TRUE(GlTestContext::make_current()) << "no GL context (is DISPLAY set?)";
        // Old errors are drained first, so that TearDown reports only what this test caused.
        while (glGetError() != GL_NO_ERROR) {
        }
        glViewport(0, 0, GlTestContext::s_size, GlTestContext::s_size);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_LIGHTING);
        glDisable(GL_LINE_STIPPLE);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glLineStipple(1, 0xFFFF);
        glLineWidth(1.0f);
        glPointSize(1.0f);
        glDisable(GL_POINT_SMOOTH);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glPolygonOffset(0.0f, 0.0f);
    }
    // A derived fixture that overrides this must call it, or the error check is lost.
    void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }
};

inline bool near3(const GlFeedbackVertex& v, const double& x, const double& y, const double& z,
                  const double& tolerance = 1e-4)
{
    // The tolerance applies to each axis on its own, not to the distance. A NaN coordinate fails
    // every comparison and so never matches.
    return std::fabs(v.x - x) <= tolerance && std::fabs(v.y - y) <= tolerance && std::fabs(v.z - z) <= tolerance;
}

inline std::string describe(const GlFeedbackVertex& v)
{
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}
