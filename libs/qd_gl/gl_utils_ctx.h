#pragma once
// The drawing context handed to the viewport drawers of scene items.

#include <cstdint>

#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_vec.h"

class GlUtilsCtx {
public:
    GlUtilsCtx();
    // The colour is the bytes over 255; the scale is the integer given.
    GlUtilsCtx(const bool& alt_mode, const unsigned& scale, const unsigned& max_count,
               const RUzuzVec3<unsigned char>& color);
    GlUtilsCtx(const GlUtilsCtx&) = default;
    GlUtilsCtx& operator=(const GlUtilsCtx&) = default;
    virtual ~GlUtilsCtx();

    // Lets a caller's subclass stop long drawing loops; false here.
    virtual bool check_must_stop_drawing() const;

    float m_color[4];
    uint32_t m_drawn_count;
    uint32_t m_max_count;  // carried for the caller
    double m_scale;
    RUzuzBbox3<double> m_bounds;  // carried for the caller
    bool m_alt_mode;
    bool m_use_color;
    bool m_filled;
    bool m_show_extent;
    int32_t m_style;

    // Cameras and lights draw their frustum or cone.
    bool is_extent_shown() const { return m_show_extent || (!m_filled && m_use_color); }
};
