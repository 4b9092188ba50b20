/*
 * Maps samples of the unit square to directions around +z in stages: concentric_disk_polar finds a
 * radius and an angle, cosine_radius or uniform_radius turns the radius into the sine of the polar
 * angle, and cap_direction lifts that onto the unit sphere. The sampling functions differ only in
 * the radius law and in whether they ask for tangents. No state is kept between calls.
 */
#include "qd_rays/ray_direction_mappings.h"

#include "qd_rays/private/ray_generator_common.h"

#include <cmath>

void build_frame(const RUzuzVec3<double>& z, RUzuzVec3<double>& x, RUzuzVec3<double>& y)
{
    // The y axis crossed with z: perpendicular to z, with a length that vanishes as z nears the y
    // axis, hence the guarded division.
    x = RUzuzVec3<double>(z.z, 0.0, -z.x);
    const double length = std::sqrt(z.z * z.z + z.x * z.x);
    if (length > 1e-8) {
        const double inverse = 1.0 / length;
        x = RUzuzVec3<double>(x.x * inverse, x.y * inverse, x.z * inverse);
        y = z.cross(x);
    } else if (z.y <= 0.0) {
        x = RUzuzVec3<double>(1.0, 0.0, 0.0);
        y = RUzuzVec3<double>(0.0, 0.0, 1.0);
    } else {
        x = RUzuzVec3<double>(0.0, 0.0, 1.0);
        y = RUzuzVec3<double>(1.0, 0.0, 0.0);
    }
}

void concentric_disk_polar(const double& u, const double& v, double& r, double& phi)
{
    const double a = 2.0 * u - 1.0;
    const double b = 2.0 * v - 1.0;
    double q;
    // Picks the quarter of the square by its dominant coordinate. The sample (0.5, 1) has a = 0
    // and b = 1, so r = 1 and q = 2, an angle of pi/2.
    if (a > -b) {
        if (a > b) {
            r = a;
            q = b / a;
        } else {
            r = b;
            q = 2.0 - a / b;
        }
    } else if (a < b) {
        r = -a;
        q = r > 0.0 ? 4.0 - b / r : 0.0;
    } else {
        r = -b;
        // At the centre a and b are both 0 and control ends here, so the test prevents 0 / 0.
        q = r > 0.0 ? a / r + 6.0 : 0.0;
    }
    phi = q * ray_constants::QUARTER_PI;
}

RUzuzVec3<double> concentric_disk_point(const double& u, const double& v)
{
    double r, phi;
    concentric_disk_polar(u, v, r, phi);
    return RUzuzVec3<double>(r * std::cos(phi), r * std::sin(phi), 0.0);
}

namespace {

// Direction at disk radius rho (already scaled) and angle phi, with its
// tangents when asked.
void cap_direction(const double& rho, const double& phi, RUzuzVec3<double>& direction,
                   RUzuzVec3<double>* tangent_phi, RUzuzVec3<double>* tangent_theta)
{
    const double s = std::sin(phi);
    const double c = std::cos(phi);
    // Needs rho within [-1, 1]; beyond that the root is not a number.
    const double z = std::sqrt(1.0 - rho * rho);
    direction = RUzuzVec3<double>(rho * c, rho * s, z);
    // Only tangent_phi is tested, so callers pass both tangents or neither.
    if (tangent_phi != nullptr) {
        *tangent_phi = RUzuzVec3<double>(-s, c, 0.0);
        *tangent_theta = RUzuzVec3<double>(-z * c, -z * s, rho);
    }
}

double cosine_radius(const double& r, const double& sin_max) { return r * sin_max; }
double uniform_radius(const double& r, const double& sin_max)
{
    // With sin_max 1, r = 0.5 gives sin(pi/4), a polar angle of 45 degrees, where cosine_radius
    // gives 30.
    return std::sin(r * ray_constants::HALF_PI) * sin_max;
}

} // namespace

void sample_cosine_direction(const double& u, const double& v, RUzuzVec3<double>& direction, const double& sin_max)
{
    double r, phi;
    concentric_disk_polar(u, v, r, phi);
    cap_direction(cosine_radius(r, sin_max), phi, direction, nullptr, nullptr);
}

void sample_cosine_direction_frame(const double& u, const double& v, RUzuzVec3<double>& direction,
                                   RUzuzVec3<double>& tangent_phi, RUzuzVec3<double>& tangent_theta,
                                   const double& sin_max)
{
    double r, phi;
    concentric_disk_polar(u, v, r, phi);
    cap_direction(cosine_radius(r, sin_max), phi, direction, &tangent_phi, &tangent_theta);
}

void sample_uniform_direction(const double& u, const double& v, RUzuzVec3<double>& direction, const double& sin_max)
{
    double r, phi;
    concentric_disk_polar(u, v, r, phi);
    cap_direction(uniform_radius(r, sin_max), phi, direction, nullptr, nullptr);
}

void sample_uniform_direction_frame(const double& u, const double& v, RUzuzVec3<double>& direction,
                                    RUzuzVec3<double>& tangent_phi, RUzuzVec3<double>& tangent_theta,
                                    const double& sin_max)
{
    double r, phi;
    concentric_disk_polar(u, v, r, phi);
    cap_direction(uniform_radius(r, sin_max), phi, direction, &tangent_phi, &tangent_theta);
}
