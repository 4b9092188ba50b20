#pragma once
// The camera of a view as the viewport tools read it: a row-major camera
// matrix (column 0 the right axis, 1 the up axis, 2 the backward axis, the
// camera looking along its negation, column 3 the position), the horizontal
// and vertical fields of view in degrees, and the aspect ratio (view width
// over view height).

#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_vec.h"

struct RUzuzViewPoint {
    RUzuzMatrix4x4<double> m_camera;
    double m_fov_x = 45.0;
    double m_fov_y = 45.0;
    double m_aspect = 1.0;

    RUzuzVec3<double> get_right() const { return column(0); }
    RUzuzVec3<double> get_up() const { return column(1); }
    RUzuzVec3<double> get_backward() const { return column(2); }
    RUzuzVec3<double> get_position() const { return column(3); }

private:
    RUzuzVec3<double> column(unsigned int c) const
    {
        return RUzuzVec3<double>(m_camera.m[0][c], m_camera.m[1][c], m_camera.m[2][c]);
    }
};
