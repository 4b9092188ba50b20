// The solid angle (steradians) that a polygon subtends at a point; used for
// quad-shaped area lights.
#pragma once

#include "qd_math/ruzuz_vec.h"

// The polygon `vertices` (count corners, unit normal polygon_normal, area)
// seen from a shading point with its own normal. 0 when every corner lies
// below the point's tangent plane, when the point is behind the polygon or in
// its plane; far away (squared distance to the first corner above 100 times
// the area) the estimate area * cos / r^2. With reverse_winding false the
// corners run counter-clockwise as seen from the point.
double get_polygon_solid_angle(const RUzuzVec3<double>& position, const RUzuzVec3<double>& normal,
                               const RUzuzVec3<double>* vertices, const RUzuzVec3<double>& polygon_normal, double area,
                               bool reverse_winding, unsigned int count);
// The same without the test against the point's normal.
double get_polygon_solid_angle(const RUzuzVec3<double>& position, const RUzuzVec3<double>* vertices,
                               const RUzuzVec3<double>& polygon_normal, double area, bool reverse_winding,
                               unsigned int count);
// Exact solid angle of the quad whose corners are the four given directions
// from the point (counter-clockwise as seen from it).
double get_polygon_solid_angle(const RUzuzVec3<double>* directions);
// The same, 0 when all four directions lie below the plane of normal.
double get_polygon_solid_angle(const RUzuzVec3<double>* directions, const RUzuzVec3<double>& normal);
