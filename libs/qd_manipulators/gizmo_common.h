#pragma once
// Pieces of drawing and arithmetic that several manipulators share; used by
// the manipulators' own sources only.

#include <cmath>
#include <cstdint>

namespace gizmo_common {

inline constexpr int key_control_left = 0xFFE3;
inline constexpr int key_control_right = 0xFFE4;
inline constexpr int key_escape = 0xFF1B;

inline bool is_control(int key) { return key == key_control_left || key == key_control_right; }

// A rounded step count as int32: beyond the range it stops at the ends
// (converting such a double is undefined), NaN counts as the low end.
inline int32_t clamp_steps(double n)
{
    if (!(n >= static_cast<double>(INT32_MIN)))
        return INT32_MIN;
    if (n > static_cast<double>(INT32_MAX))
        return INT32_MAX;
    return static_cast<int32_t>(n);
}

// The plane of an axis: a line along x, and a square across it (translucent
// fill, opaque outline) in the current frame.
void draw_plane(float size, float r, float g, float b, float a);

}  // namespace gizmo_common
