// Ray differentials of a hit: how the hit position and its parametric
// coordinates change for one step of the ray in screen x and y. The value
// 1e308 in any field means unbounded.
#pragma once

#include "qd_math/ruzuz_vec.h"

struct GeometryPositionDifferential {
    RUzuzVec3<double> dpdx;
    RUzuzVec3<double> dpdy;
    double area = 0.0;  // the footprint area, |dpdx x dpdy| or what stands in its place
};

struct GeometryDifferential {
    GeometryPositionDifferential position;
    RUzuzVec2<double> duvdx;  // (du/dx, dv/dx)
    RUzuzVec2<double> duvdy;  // (du/dy, dv/dy)
    RUzuzVec2<double> dsubuvdx;
    RUzuzVec2<double> dsubuvdy;
};
