/*
 * Samples perfectly smooth reflection and refraction, each as one direction worked out from the
 * view direction and the shading normal, with no random numbers. configure stores the surface
 * frame and normal derivatives that the later calls read. raw_sample computes the direction and
 * hands it to write_delta, which fills the sample or clears it. sample_diff then starts from that
 * sample's direction and adds the first-order change for a neighbouring ray, so it needs a sample
 * that raw_sample has filled.
 */
#include "qd_lobes/pbr_specular.h"

#include <cmath>

#include "qd_math/ruzuz_math.h"

namespace {

bool finite(const RUzuzVec3<double>& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The delta sample: pdf 1, the lobe colour. A direction that came out zero
// (laid on a horizon it was exactly opposite to) or not finite (an ior of 0)
// is no direction: the sample is cleared.
void write_delta(PbrSample& sample, const RUzuzVec3<double>& d, const RUzuzVec3<float>& color)
{
    if (!finite(d) || d.length_squared() == 0.0) {
        PbrSurface::clear(sample);
        return;
    }
    sample.m_ray.set_direction(d);
    // Near the largest double, so the ray has in effect no distance limit.
    sample.m_max_distance = 1e308;
    sample.m_value = color;
    sample.m_pdf = 1.0f;
    sample.m_delta = true;
}

bool clearly_one_side(const RUzuzVec3<double>& n, const RUzuzVec3<double>& a, const RUzuzVec3<double>& b)
{
    const double p = n.dot(a) * n.dot(b);
    return std::fabs(p) >= 1e-8 && p >= 0.0;
}

}  // namespace

// Mirror

template <int G>
void PbrReflectTpl<G>::configure(const RUzuzVec3<double>& position, const RUzuzVec3<double>& geometric_normal,
                                 const RUzuzVec3<double>& origin, const RUzuzVec3<double>& normal,
                                 const RUzuzVec3<double>& tangent, const RUzuzVec3<float>& color,
                                 const bool& facing_check, const RUzuzVec3<double>& dndu,
                                 const RUzuzVec3<double>& dndv, const GeometryDifferential* const& differential,
                                 const RUzuzVec3<float>& extra_a)
{
    configure_surface(*this, position, geometric_normal, origin, normal, tangent, color, 0.0f,
                      KIND_SAMPLE_DIFF | KIND_REFLECTION | KIND_SPECULAR, PBR_INTEGRATION_DOMAIN_REFLECTION,
                      facing_check, extra_a, RUzuzVec3<float>(0.0f, 0.0f, 0.0f), 0.0f);
    m_differential = differential;
    m_dndu = dndu;
    m_dndv = dndv;
}

// A direction chosen elsewhere has no chance of matching a delta, so the answer is the cleared
// eval. The result is told by eval, not by the return value.
template <int G>
bool PbrReflectTpl<G>::raw_evaluate(const RUzuzVec3<double>&, const PbrSample&, const PbrScatter*, PbrEval& eval) const
{
    clear(eval);
    return true;
}

template <int G>
bool PbrReflectTpl<G>::raw_sample(const RUzuzVec3<double>& wo, const CoreBasicArray<float>&, const PbrScatter*,
                                  PbrSample& sample) const
{
    const RUzuzVec3<double>& n = get_normal();
    if (!G && get_facing_check() && wo.dot(n) < 0.0) {
        clear(sample);
        return true;
    }
    // wo points away from the surface, and so does the result: wo (0.6, 0, 0.8) with n (0, 0, 1)
    // gives (-0.6, 0, 0.8).
    RUzuzVec3<double> d = n * (2.0 * wo.dot(n)) - wo;
    // A shading normal tilted from the geometric one can send the mirrored ray below the real
    // surface.
    if (G) d = flatten_to_horizon(d, m_geometric_normal);
    write_delta(sample, d, get_color());
    return true;
}

// Differentiates 2 (n.wo) n - wo. P is the change of wo, since neighbour_dir points towards the
// surface and its negation is the neighbour's wo; dN is the change of the normal over the offsets.
// With neighbour_dir equal to -wo and zero offsets each added term vanishes and R is left.
template <int G>
bool PbrReflectTpl<G>::sample_diff(const RUzuzVec3<double>& wo, const PbrSample& sample,
                                   const RUzuzVec3<double>& neighbour_dir, const RUzuzVec2<double>& offsets,
                                   RUzuzVec3<double>& out) const
{
    const RUzuzVec3<double>& R = sample.m_ray.get_direction();
    const RUzuzVec3<double>& m = m_geometric_normal;
    const RUzuzVec3<double> dN = m_dndu * offsets.x + m_dndv * offsets.y;
    const RUzuzVec3<double> P = -neighbour_dir - wo;
    out = R + neighbour_dir + wo + m * (2.0 * (P.dot(m) + wo.dot(dN))) + dN * (2.0 * wo.dot(m));
    out = flatten_to_horizon(out, get_normal());
    return true;
}

// Refraction

template <int G>
void PbrRefractTpl<G>::configure(const RUzuzVec3<double>& position, const RUzuzVec3<double>& geometric_normal,
                                 const RUzuzVec3<double>& origin, const RUzuzVec3<double>& normal,
                                 const RUzuzVec3<double>& tangent, const RUzuzVec3<float>& color,
                                 const bool& facing_check, const double& ior,
                                 const GeometryDifferential* const& differential, const RUzuzVec3<double>& dndu,
                                 const RUzuzVec3<double>& dndv, const RUzuzVec3<float>& extra_a,
                                 const RUzuzVec3<float>& extra_b, const float& extra_c)
{
    configure_surface(*this, position, geometric_normal, origin, normal, tangent, color, 0.0f,
                      KIND_SAMPLE_DIFF | KIND_REFRACTION | KIND_TRANSMISSION | KIND_SPECULAR,
                      PBR_INTEGRATION_DOMAIN_TRANSMISSION, facing_check, extra_a, extra_b, extra_c);
    m_ior = ior;
    m_differential = differential;
    m_dndu = dndu;
    m_dndv = dndv;
}

template <int G>
bool PbrRefractTpl<G>::raw_evaluate(const RUzuzVec3<double>&, const PbrSample&, const PbrScatter*, PbrEval& eval) const
{
    clear(eval);
    return true;
}

template <int G>
void PbrRefractTpl<G>::refraction_side(const RUzuzVec3<double>& wo, double& ratio, RUzuzVec3<double>& normal) const
{
    const RUzuzVec3<double>& n = get_normal();
    // With G = 1 a view behind n, or exactly in its plane, uses the inverse ratio and -n, so the
    // returned normal has a dot product with wo of at least 0. For an ior of 1.5, wo.n of 0.8
    // gives 1 / 1.5 and n, while -0.8 gives 1.5 and -n.
    if (G && -wo.dot(n) >= 0.0) {
        ratio = m_ior;
        normal = -n;
    } else {
        ratio = 1.0 / m_ior;
        normal = n;
    }
}

template <int G>
bool PbrRefractTpl<G>::raw_sample(const RUzuzVec3<double>& wo, const CoreBasicArray<float>&, const PbrScatter*,
                                  PbrSample& sample) const
{
    const RUzuzVec3<double>& n = get_normal();
    RUzuzVec3<double> d;
    if (G) {
        const RUzuzVec3<double> I = -wo;
        double c = I.dot(n);
        // Rounding can push the dot product of unit vectors just past 1, which would make 1 - c *
        // c negative.
        c = c < -1.0 ? -1.0 : (c > 1.0 ? 1.0 : c);
        double ratio;
        RUzuzVec3<double> normal;
        refraction_side(wo, ratio, normal);
        if (c < 0.0) c = -c;
        // Snell's law: k is the squared cosine of the refracted angle. Leaving an ior of 1.5 with
        // c = 0.6, k = 1 - 0.64 * 2.25 = -0.44, so nothing is transmitted. The negated test below
        // also catches NaN.
        const double k = 1.0 - (1.0 - c * c) * ratio * ratio;
        if (!(static_cast<float>(k) > RUzuz<float>::s_epsilon)) {
            // Total internal reflection, or a grazing ray refracted onto
            // the surface.
            clear(sample);
            return true;
        }
        d = flatten_to_horizon(I * ratio + normal * (ratio * c - std::sqrt(k)), -m_geometric_normal);
    } else {
        if (get_facing_check() && wo.dot(n) < 0.0) {
            clear(sample);
            return true;
        }
        const double c = wo.dot(n), r = 1.0 / m_ior;
        const double f = (1.0 - c * c) * r * r;
        // g is the refracted cosine itself, and 0 stands for total reflection. With c = 0.6 and an
        // ior of 1.5, f is 0.284 and g 0.846, and the normal component of d comes out as -0.846.
        const double g = f >= 1.0 ? 0.0 : std::sqrt(1.0 - f);
        if (!(static_cast<float>(g) > RUzuz<float>::s_epsilon)) {
            clear(sample);
            return true;
        }
        d = wo * -r + n * (c * r - g);
    }
    // Refraction has to end across the surface from the view; a direction still clearly on wo's
    // side is dropped.
    if (clearly_one_side(n, wo, d)) {
        clear(sample);
        return true;
    }
    write_delta(sample, d, get_color());
    return true;
}

// The first-order change of the refracted direction T = r D + (r c - sqrt k) N
// (D = -wo, c = -D.N, N the normal on the far side of the view as sampling
// uses it, r its ratio) when D becomes the neighbour's direction and N moves
// by dN.
template <int G>
bool PbrRefractTpl<G>::sample_diff(const RUzuzVec3<double>& wo, const PbrSample& sample,
                                   const RUzuzVec3<double>& neighbour_dir, const RUzuzVec2<double>& offsets,
                                   RUzuzVec3<double>& out) const
{
    const RUzuzVec3<double>& T = sample.m_ray.get_direction();
    double r;
    RUzuzVec3<double> m;
    refraction_side(wo, r, m);
    RUzuzVec3<double> dN = m_dndu * offsets.x + m_dndv * offsets.y;
    // refraction_side may have flipped the normal, so its change must flip with it.
    if (m.dot(get_normal()) < 0.0) dN = -dN;
    const RUzuzVec3<double> D = -wo;
    const RUzuzVec3<double> dD = neighbour_dir - D;
    // T equals r D - mu m, so the change of T is r dD - mu dN + q m. Here dc is the change of the
    // cosine, and q carries it through both r c and the square root, with T.m standing for minus
    // that root. With an ior of 1, T equals D, mu and q are 0, and out is the neighbour's own
    // direction.
    const double mu = r * m.dot(D) - T.dot(m);
    const double dc = -(m.dot(dD) + D.dot(dN));
    const double q = dc * (r - r * r * m.dot(D) / T.dot(m));
    out = T + dD * r - dN * mu + m * q;
    // T.m of 0 gives no spread rather than a NaN direction.
    if (!finite(out)) out = T;
    out = flatten_to_horizon(out, -m_geometric_normal);
    return true;
}

// The member templates are defined in this source file, so only the values of G instantiated here
// can be linked; they must match the extern declarations in the header.
template class PbrReflectTpl<0>;
template class PbrReflectTpl<1>;
template class PbrRefractTpl<0>;
template class PbrRefractTpl<1>;
