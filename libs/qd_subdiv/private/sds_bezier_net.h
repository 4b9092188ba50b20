#pragma once
// The 16 Bezier controls of a quad from its four vertices P, their Bezier
// corners C and the neighbours N across the edges that are not sharp (the
// smooth net), or from P alone (the bilinear net at the third points), in
// the corner-major order of SdsBezierMesh. V is the value (a position or
// one property component), S the scalar of the weights: float for the
// surface, double for properties (the record's weights widened).

#include <type_traits>

#include "qd_subdiv/sds_mesh_base.h"

namespace sds_bezier_net {

template <class S>
struct Thirds {
    static constexpr S one = std::is_same_v<S, float> ? S(0.33333334f) : S(0.3333333333333333);
    static constexpr S two = std::is_same_v<S, float> ? S(0.6666667f) : S(0.6666666666666666);
};

template <class V, class S>
inline void bezier_net(const V* P, const V* C, const V* N, const SdsMeshBase::BezierPatch& patch, V* out)
{
    for (unsigned int k = 0; k < 4; ++k) {
        const unsigned int next = (k + 1) & 3u, prev = (k + 3) & 3u, opposite = (k + 2) & 3u;
        const S e = S(patch.m_edge_weights[k]), i = S(patch.m_interior_weights[k]);
        out[4 * k] = C[k];
        out[4 * k + 2] = (P[k] * i + (P[next] + P[prev]) * S(2) + P[opposite]) * (S(1) / (i + S(5)));
        if ((patch.m_sharp_edges >> k) & 1u)
            out[4 * k + 1] = (P[k] * S(2) + P[next]) * Thirds<S>::one;
        else
            out[4 * k + 1] = (P[k] * e + P[next] * S(4) + (P[prev] + N[2 * k]) * S(2) + P[opposite] + N[2 * k + 1]) *
                             (S(1) / (e + S(10)));
        if ((patch.m_sharp_edges >> prev) & 1u)
            out[4 * k + 3] = (P[k] * S(2) + P[prev]) * Thirds<S>::one;
        else
            out[4 * k + 3] =
                (P[k] * e + P[prev] * S(4) + (P[next] + N[2 * prev + 1]) * S(2) + P[opposite] + N[2 * prev]) *
                (S(1) / (e + S(10)));
    }
}

template <class V, class S>
inline void linear_net(const V* P, V* out)
{
    constexpr S one = Thirds<S>::one, two = Thirds<S>::two;
    for (unsigned int k = 0; k < 4; ++k) {
        const unsigned int next = (k + 1) & 3u, prev = (k + 3) & 3u;
        out[4 * k] = P[k];
        out[4 * k + 1] = P[k] * two + P[next] * one;
        out[4 * k + 3] = P[k] * two + P[prev] * one;
    }
    out[2] = out[1] * two + out[15] * one;
    out[6] = out[7] * two + out[9] * one;
    out[10] = out[9] * two + out[7] * one;
    out[14] = out[15] * two + out[1] * one;
}

}  // namespace sds_bezier_net
