/*
 * Sets up the geometry a surface lobe shades with and offers the direction helpers that lobes
 * built on it share. The configure step has to run first, because the world and local conversions
 * read the frame it leaves behind. The static helpers keep no state, and those that take a normal
 * expect it to be of unit length. A direction too short to normalise becomes the zero vector.
 */
#include "qd_lobes/pbr_surface.h"

#include <cmath>

void PbrSurface::configure_surface(PbrSurface& lobe, const RUzuzVec3<double>& position,
                                   const RUzuzVec3<double>& geometric_normal, const RUzuzVec3<double>& origin,
                                   const RUzuzVec3<double>& normal, const RUzuzVec3<double>& tangent,
                                   const RUzuzVec3<float>& color, const float& roughness, unsigned int kind,
                                   const PbrIntegrationDomain& domain, const bool& facing_check,
                                   const RUzuzVec3<float>& extra_a, const RUzuzVec3<float>& extra_b,
                                   const float& extra_c)
{
    lobe.configure(color, normal, roughness, kind, domain, facing_check, extra_a, extra_b, extra_c);
    lobe.m_origin = origin;
    lobe.m_position = position;
    lobe.m_geometric_normal = geometric_normal;
    // The tangent passed in need be neither unit nor perpendicular to the normal: the cross
    // product drops its part along the normal, and crossing back gives a tangent at right angles
    // to both. A tangent parallel to the normal leaves both axes zero, which to_local tests for.
    RUzuzVec3<double> b = normal.cross(tangent);
    const double l = b.length();
    if (l > 0.0)
        b = b / l;
    else
        b = RUzuzVec3<double>(0.0, 0.0, 0.0);
    lobe.m_bitangent = b;
    lobe.m_tangent = b.cross(normal);
}

RUzuzVec3<double> PbrSurface::to_local(const RUzuzVec3<double>& w) const
{
    const RUzuzVec3<double>& n = get_normal();
    // Dividing by the squared lengths makes this the inverse of to_world even when the axes are
    // not unit vectors.
    const double t2 = m_tangent.length_squared(), b2 = m_bitangent.length_squared(), n2 = n.length_squared();
    return RUzuzVec3<double>(t2 > 0.0 ? w.dot(m_tangent) / t2 : 0.0, b2 > 0.0 ? w.dot(m_bitangent) / b2 : 0.0,
                             n2 > 0.0 ? w.dot(n) / n2 : 0.0);
}

RUzuzVec3<double> PbrSurface::to_world(const RUzuzVec3<double>& l) const
{
    return m_tangent * l.x + m_bitangent * l.y + get_normal() * l.z;
}

RUzuzVec3<double> PbrSurface::sample_cosine_hemisphere(const RUzuzVec3<double>& n, const float& u0, const float& u1)
{
    RUzuzVec3<double> t(n.z, 0.0, -n.x);
    RUzuzVec3<double> b;
    const double tl = t.length();
    if (tl <= 1e-8) {
        if (n.y > 0.0) {
            t = RUzuzVec3<double>(0.0, 0.0, 1.0);
            b = RUzuzVec3<double>(1.0, 0.0, 0.0);
        } else {
            t = RUzuzVec3<double>(1.0, 0.0, 0.0);
            b = RUzuzVec3<double>(0.0, 0.0, 1.0);
        }
    } else {
        t = t / tl;
        b = n.cross(t);
    }
    // The square is mapped to the unit disc in four wedges, r being the larger of |a| and |c|, and
    // lifting the disc point onto the hemisphere gives the cosine weighting. For u0 = 0.75 and u1
    // = 0.5, a = 0.5 and c = 0, so r = 0.5, phi = 0 and the result is 0.5 t + 0.866 n.
    const double a = 2.0 * (u0 > 1e-8f ? static_cast<double>(u0) : 1e-8) - 1.0;
    const double c = 2.0 * (u1 > 1e-8f ? static_cast<double>(u1) : 1e-8) - 1.0;
    double r, phi;
    if (a > -c) {
        if (a > c) {
            r = a;
            phi = c / a;
        } else {
            r = c;
            phi = 2.0 - a / c;
        }
    } else {
        if (a < c) {
            r = -a;
            phi = -a > 0.0 ? 4.0 - c / (-a) : 0.0;
        } else {
            r = -c;
            phi = -c > 0.0 ? a / (-c) + 6.0 : 0.0;
        }
    }
    phi *= 0.78539816339725;
    const double z2 = 1.0 - r * r;
    return t * (r * std::cos(phi)) + b * (r * std::sin(phi)) + n * std::sqrt(z2 > 0.0 ? z2 : 0.0);
}

RUzuzVec3<double> PbrSurface::mirror(const RUzuzVec3<double>& d, const RUzuzVec3<double>& n)
{
    return d - n * (2.0 * d.dot(n));
}

RUzuzVec3<double> PbrSurface::normalized_or_zero(const RUzuzVec3<double>& v)
{
    const double l = v.length();
    if (!(l > 1e-8)) return RUzuzVec3<double>(0.0, 0.0, 0.0);
    return v / l;
}

RUzuzVec3<double> PbrSurface::flatten_to_horizon(const RUzuzVec3<double>& v, const RUzuzVec3<double>& n)
{
    const double d = v.dot(n);
    if (d >= 0.0) return v;
    return normalized_or_zero(v - n * d);
}

RUzuzVec3<double> PbrSurface::bend_above(const RUzuzVec3<double>& v, const RUzuzVec3<double>& n, const double& c)
{
    const double d = v.dot(n);
    if (d >= c) return v;
    // With n = (0, 0, 1), c = 0.6 and v = (0.6, 0, -0.8), p is (1, 0, 0) and the result (0.8, 0,
    // 0.6), again of unit length.
    const RUzuzVec3<double> p = normalized_or_zero(v - n * d);
    return p * std::sqrt(1.0 - c * c) + n * c;
}
