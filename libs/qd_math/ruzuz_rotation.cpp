/*
 * Turns axis and rotation-order values into names, and finds which axis stands at a given place of
 * an order. Names come from switches, axes from one flat table of six rows of three. Unlisted
 * values get the COUNT name or the table's last row.
 */
#include "qd_math/ruzuz_rotation.h"

CoreString ruzuz_get_axis_name(const Axis& axis)
{
    switch (axis) {
    case AXIS_X: return CoreString("AXIS_X");
    case AXIS_Y: return CoreString("AXIS_Y");
    case AXIS_Z: return CoreString("AXIS_Z");
    default: return CoreString("AXIS_COUNT");
    }
}

CoreString ruzuz_get_rotation_order_name(const RUzuzRotationOrder& order)
{
    switch (order) {
    case RUZUZ_ROTATION_ORDER_XYZ: return CoreString("RUZUZ_ROTATION_ORDER_XYZ");
    case RUZUZ_ROTATION_ORDER_XZY: return CoreString("RUZUZ_ROTATION_ORDER_XZY");
    case RUZUZ_ROTATION_ORDER_YXZ: return CoreString("RUZUZ_ROTATION_ORDER_YXZ");
    case RUZUZ_ROTATION_ORDER_YZX: return CoreString("RUZUZ_ROTATION_ORDER_YZX");
    case RUZUZ_ROTATION_ORDER_ZXY: return CoreString("RUZUZ_ROTATION_ORDER_ZXY");
    case RUZUZ_ROTATION_ORDER_ZYX: return CoreString("RUZUZ_ROTATION_ORDER_ZYX");
    default: return CoreString("RUZUZ_ROTATION_ORDER_COUNT");
    }
}

namespace {

// Three axes per order, by place (outermost first), in the order of the
// enumeration's table; the last row serves every other value.
const Axis s_order_axes[18] = {
    AXIS_Z, AXIS_Y, AXIS_X,  // XYZ
    AXIS_Y, AXIS_Z, AXIS_X,  // XZY
    AXIS_Z, AXIS_X, AXIS_Y,  // YXZ
    AXIS_X, AXIS_Z, AXIS_Y,  // YZX
    AXIS_Y, AXIS_X, AXIS_Z,  // ZXY
    AXIS_X, AXIS_Y, AXIS_Z,  // ZYX
};

} // namespace

// Place 0 is the last letter of the order's name: XYZ gives Z, Y, X for places 0, 1, 2.
Axis ruzuz_get_rotation_order_axis(const RUzuzRotationOrder& order, const unsigned int& index)
{
    unsigned int row;
    switch (order) {
    case RUZUZ_ROTATION_ORDER_XYZ: row = 0; break;
    case RUZUZ_ROTATION_ORDER_XZY: row = 1; break;
    case RUZUZ_ROTATION_ORDER_YXZ: row = 2; break;
    case RUZUZ_ROTATION_ORDER_YZX: row = 3; break;
    case RUZUZ_ROTATION_ORDER_ZXY: row = 4; break;
    default: row = 5; break;
    }
    // Places above 2 are clamped to 2, keeping the lookup inside its row: YZX with index 1 reads
    // entry 10, AXIS_Z, and index 7 reads entry 11, AXIS_Y.
    return s_order_axes[row * 3 + (index < 3 ? index : 2)];
}
