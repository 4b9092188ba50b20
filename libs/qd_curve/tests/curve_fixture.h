#pragma once
// Curves for the tests: topologies filled from vertex counts, positions, and
// an independent double-precision evaluator of the same uniform spline.

#include "qd_curve/curve_mesh.h"
#include "qd_curve/curve_mesh_topology.h"
#include "qd_geom/geometry_fragment.h"

#include <cmath>
#include <random>
#include <vector>

namespace curve_fixture {

typedef RUzuzVec3<float> F3;
typedef RUzuzVec3<double> D3;

// Counts, offsets, total and padding, as a mesh's init leaves them.
inline void fill(CurveMeshTopology& t, const std::vector<unsigned int>& counts, const bool& padded)
{
    std::vector<unsigned int> offsets(counts.size());
    unsigned int total = 0;
    for (size_t c = 0; c < counts.size(); ++c) {
        offsets[c] = total;
        total += counts[c];
    }
    t.m_vertex_counts.copy_from(counts.data(), unsigned(counts.size()));
    t.m_vertex_offsets.copy_from(offsets.data(), unsigned(offsets.size()));
    t.m_vertex_count = total;
    t.m_padded = padded;
}

inline std::vector<F3> random_points(const unsigned int& n, std::mt19937& random)
{
    std::uniform_real_distribution<float> coordinate(-10.0f, 10.0f);
    std::vector<F3> points(n);
    for (F3& p : points) p = F3(coordinate(random), coordinate(random), coordinate(random));
    return points;
}

inline D3 wide(const F3& v) { return D3(v.x, v.y, v.z); }

// A view of a vector.
template <class T>
inline CoreBasicArray<T> view(std::vector<T>& v)
{
    return CoreBasicArray<T>(v.data(), unsigned(v.size()));
}

// Curves (3, 2): 0-1-2 along x, then 3-4 up y; each point moves by its
// velocity (0, 0, 1).
struct TwoCurves {
    std::vector<unsigned int> counts = {3, 2};
    std::vector<F3> points = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {5, 0, 0}, {5, 2, 0}};
    std::vector<F3> velocities = std::vector<F3>(5, F3(0, 0, 1));

    bool init(CurveMesh& mesh, const bool& moving = false)
    {
        return mesh.init(view(counts), points.data(), moving ? velocities.data() : nullptr, false);
    }
};

// A hit on primitive (a curve, or a tube piece) at v, of vertex, at a time.
inline GeometryFragment fragment(const unsigned int& primitive, const double& v,
                                 const unsigned int& vertex = 0xFFFFFFFFu, const double& time = 0.0,
                                 const double& dt = 0.0, const double& u = 0.0)
{
    GeometrySampleDescriptor s;
    s.primitive_id = primitive;
    s.vertex_id = vertex;
    s.u = u;
    s.v = v;
    s.time = time;
    s.time_delta = dt;
    GeometryFragment f;
    f.init(GeometryObjectDescriptor(), s, GeometryMediumDescriptor());
    return f;
}

// Uniform Catmull-Rom in Hermite form over the vertices a curve passes
// through (all of them unpadded, all but the first and last padded), with
// chord tangents at unpadded ends. The tangents use the stored single
// precision 1/6 and 1/3. Past the end the curve goes on along two thirds of
// the end tangent. The derivative returned is one third of dP/du.
inline void reference(const std::vector<F3>& curve, const bool& padded, const double& t, D3& position, D3& derivative)
{
    const double sixth = double(CurveMeshTopology::s_one_sixth), third = double(CurveMeshTopology::s_one_third);
    std::vector<D3> p, m;
    const size_t first = padded ? 1 : 0, last = padded ? curve.size() - 2 : curve.size() - 1;
    for (size_t i = first; i <= last; ++i) {
        p.push_back(wide(curve[i]));
        D3 tangent;
        if (i > 0 && i + 1 < curve.size() && (padded || (i > first && i < last)))
            tangent = (wide(curve[i + 1]) - wide(curve[i - 1])) * (3.0 * sixth);
        else if (i == first)
            tangent = (wide(curve[i + 1]) - wide(curve[i])) * (3.0 * third);
        else
            tangent = (wide(curve[i]) - wide(curve[i - 1])) * (3.0 * third);
        m.push_back(tangent);
    }
    const double segments = double(p.size() - 1);
    const double x = segments * t;
    if (x >= segments) {
        const double e = x - segments;
        position = p.back() + m.back() * (2.0 / 3.0 * e);
        derivative = m.back() * (2.0 / 3.0);
        return;
    }
    const size_t s = size_t(std::floor(x));
    const double u = x - double(s), u2 = u * u, u3 = u2 * u;
    position =
        p[s] * (2 * u3 - 3 * u2 + 1) + m[s] * (u3 - 2 * u2 + u) + p[s + 1] * (-2 * u3 + 3 * u2) + m[s + 1] * (u3 - u2);
    const D3 d = p[s] * (6 * u2 - 6 * u) + m[s] * (3 * u2 - 4 * u + 1) + p[s + 1] * (-6 * u2 + 6 * u) +
                 m[s + 1] * (3 * u2 - 2 * u);
    derivative = d * (1.0 / 3.0);
}

}  // namespace curve_fixture
