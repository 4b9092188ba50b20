/*
 * Gives the drawing context its starting state. The two constructors differ in colour, scale,
 * count limit and alt mode; both leave the fill, colour and extent flags off, so is_extent_shown
 * stays false until a caller changes them.
 */
#include "qd_gl/gl_utils_ctx.h"

namespace {
// The minimum lies above the maximum, so the box holds no point and growing it by min and max
// starts from the first point.
const RUzuzBbox3<double> s_empty_bounds(RUzuzVec3<double>(1e308, 1e308, 1e308),
                                        RUzuzVec3<double>(-1e308, -1e308, -1e308));
}

GlUtilsCtx::GlUtilsCtx()
    : m_color{0.0f, 0.0f, 0.0f, 1.0f},
      m_drawn_count(0),
      m_max_count(10000000),
      m_scale(1.0),
      m_bounds(s_empty_bounds),
      m_alt_mode(false),
      m_use_color(false),
      m_filled(false),
      m_show_extent(false),
      m_style(3)
{
}

GlUtilsCtx::GlUtilsCtx(const bool& alt_mode, const unsigned& scale, const unsigned& max_count,
                       const RUzuzVec3<unsigned char>& color)
    : m_color{static_cast<float>(color.x * 0.00392156862745098), static_cast<float>(color.y * 0.00392156862745098),
              static_cast<float>(color.z * 0.00392156862745098), 1.0f},
      m_drawn_count(0),
      m_max_count(max_count),
      m_scale(static_cast<double>(scale)),
      m_bounds(s_empty_bounds),
      m_alt_mode(alt_mode),
      m_use_color(false),
      m_filled(false),
      m_show_extent(false),
      m_style(3)
{
}

GlUtilsCtx::~GlUtilsCtx() = default;

bool GlUtilsCtx::check_must_stop_drawing() const { return false; }
