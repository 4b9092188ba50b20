#pragma once
// The base of every lobe that scatters at a surface point: the surface's
// geometric vectors, the orthonormal shading frame, and the vector
// operations all surface lobes share.

#include "qd_math/ruzuz_vec.h"
#include "qd_pbr_core/pbr_bxdf.h"

class PbrSurface : public PbrBxdf {
public:
    PbrSurface() = default;
    PbrSurface(const PbrSurface&) = default;
    PbrSurface& operator=(const PbrSurface&) = default;

    // The common configure step of every surface lobe.
    static void configure_surface(PbrSurface& lobe, const RUzuzVec3<double>& position,
                                  const RUzuzVec3<double>& geometric_normal, const RUzuzVec3<double>& origin,
                                  const RUzuzVec3<double>& normal, const RUzuzVec3<double>& tangent,
                                  const RUzuzVec3<float>& color, const float& roughness, unsigned int kind,
                                  const PbrIntegrationDomain& domain, const bool& facing_check,
                                  const RUzuzVec3<float>& extra_a, const RUzuzVec3<float>& extra_b,
                                  const float& extra_c);

    // World to local (x tangent, y bitangent, z shading normal) and back. An
    // axis of zero length (a normal along the tangent) gives 0 on it.
    RUzuzVec3<double> to_local(const RUzuzVec3<double>& w) const;
    RUzuzVec3<double> to_world(const RUzuzVec3<double>& l) const;

    // True when wo is on the front of the geometric normal.
    bool faces(const RUzuzVec3<double>& wo) const { return wo.dot(m_geometric_normal) > 0.0; }

    const RUzuzVec3<double>& get_origin() const { return m_origin; }
    const RUzuzVec3<double>& get_tangent() const { return m_tangent; }
    const RUzuzVec3<double>& get_bitangent() const { return m_bitangent; }
    const RUzuzVec3<double>& get_position() const { return m_position; }
    const RUzuzVec3<double>& get_geometric_normal() const { return m_geometric_normal; }

    // Cosine-weighted direction around the unit normal n from (u0, u1).
    static RUzuzVec3<double> sample_cosine_hemisphere(const RUzuzVec3<double>& n, const float& u0, const float& u1);
    // d mirrored through the tangent plane of n.
    static RUzuzVec3<double> mirror(const RUzuzVec3<double>& d, const RUzuzVec3<double>& n);
    // v laid on the horizon of n when below it.
    static RUzuzVec3<double> flatten_to_horizon(const RUzuzVec3<double>& v, const RUzuzVec3<double>& n);
    // v lifted to the cosine c above the unit n when below it.
    static RUzuzVec3<double> bend_above(const RUzuzVec3<double>& v, const RUzuzVec3<double>& n, const double& c);
    // The unit vector, or zero when the length is at most 1e-8.
    static RUzuzVec3<double> normalized_or_zero(const RUzuzVec3<double>& v);

    // The records of no contribution.
    static void clear(PbrEval& eval) { eval.clear(); }
    static void clear(PbrSample& sample)
    {
        sample.clear();
        sample.m_delta = false;
    }

protected:
    RUzuzVec3<double> m_origin;
    RUzuzVec3<double> m_tangent;
    RUzuzVec3<double> m_bitangent;
    RUzuzVec3<double> m_position;
    RUzuzVec3<double> m_geometric_normal;
};
