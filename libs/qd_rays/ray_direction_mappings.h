// Frames and the mappings from the unit square to the disk and to caps of
// directions that the generators share.
//
// Angles use pi as 3.141592653589 (and its multiples as written in the
// sources), not the full-precision value: generated rays depend on it.
#pragma once

#include "qd_math/ruzuz_vec.h"

// Completes z to a right-handed frame (x, y, z): x from (z.z, 0, -z.x)
// normalised, y = z x x. Within 1e-8 of the y axis the frame is fixed:
// x = (1, 0, 0), y = (0, 0, 1) when z.y <= 0, else x = (0, 0, 1), y = (1, 0, 0).
// z is neither normalised nor written.
void build_frame(const RUzuzVec3<double>& z, RUzuzVec3<double>& x, RUzuzVec3<double>& y);

// The concentric square-to-disk mapping: radius r in [0, 1] and angle phi of
// the sample (u, v). (0.5, 0.5) is the centre; (0, 0), (1, 0), (1, 1) and
// (0, 1) reach the rim at 5pi/4, 7pi/4, pi/4 and 3pi/4.
void concentric_disk_polar(const double& u, const double& v, double& r, double& phi);
// The same mapping as a point (r cos phi, r sin phi, 0) of the unit disk.
RUzuzVec3<double> concentric_disk_point(const double& u, const double& v);

// Directions in a cap around +z whose sine of the half angle is sin_max (in
// [0, 1]; not clamped). The cosine mapping lifts a uniform disk point to the
// cap (density proportional to the cosine to z); the uniform mapping makes
// the polar angle grow linearly with the disk radius (not uniform in solid
// angle: the polar angle is r times pi/2 when sin_max is 1). The frame
// variants also give the unit tangents along increasing azimuth and towards
// the pole.
void sample_cosine_direction(const double& u, const double& v, RUzuzVec3<double>& direction, const double& sin_max);
void sample_cosine_direction_frame(const double& u, const double& v, RUzuzVec3<double>& direction,
                                   RUzuzVec3<double>& tangent_phi, RUzuzVec3<double>& tangent_theta,
                                   const double& sin_max);
void sample_uniform_direction(const double& u, const double& v, RUzuzVec3<double>& direction, const double& sin_max);
void sample_uniform_direction_frame(const double& u, const double& v, RUzuzVec3<double>& direction,
                                    RUzuzVec3<double>& tangent_phi, RUzuzVec3<double>& tangent_theta,
                                    const double& sin_max);
