#pragma once
// The Nakamaru tubes' surroundings for the tests: one thread with a shading
// context and thread data, random curves, and a dense double-precision
// sampling of a curve's centre line to check hits against.

#include "qd_curve/tube_mesh_nakamaru.h"
#include "qd_evalctx/testing/ctx_eval_shaders.h"
#include "tube_ray_fixture.h"

#include <cmath>
#include <random>
#include <vector>

namespace nakamaru_fixture {

using tube_rays::D3;
using tube_rays::F3;

// One render thread: a shading context and the tubes' thread data.
struct Thread {
    CtxEvalShaders shaders{1};
    TubeMeshNakamaruThreadData data;
    Thread() { ctx().set_thread_data(&data); }
    ~Thread() { ctx().set_thread_data(nullptr); }
    const CtxEval& ctx() const { return shaders.get_ctx(0); }
};

// One curve of random vertices in [-1, 1]^3.
struct RandomCurve {
    std::vector<unsigned int> counts;
    std::vector<F3> points;

    RandomCurve(std::mt19937& random, const unsigned int& vertices)
    {
        std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
        counts.push_back(vertices);
        for (unsigned int i = 0; i < vertices; ++i)
            points.push_back(F3(coordinate(random), coordinate(random), coordinate(random)));
    }
    bool init(CurveMesh& mesh)
    {
        return mesh.init(CoreBasicArray<unsigned int>(counts.data(), 1), points.data(), nullptr, false);
    }
};

// The centre line at 10^4 + 1 parameters.
struct DenseLine {
    std::vector<D3> points;
    std::vector<double> params;

    DenseLine(const CurveMesh& mesh, const unsigned int& curve, const unsigned int& samples = 10000)
    {
        const GeometryPointCloud& cloud = *mesh.get_point_cloud();
        for (unsigned int i = 0; i <= samples; ++i) {
            const double v = double(i) / samples;
            D3 p, d;
            mesh.get_topology().evaluate_curve(cloud.get_geometry(), curve, v, p, d);
            points.push_back(p);
            params.push_back(v);
        }
    }
    // The distance of the ray (from its origin on) to each sample.
    std::vector<double> distances(const D3& o, const D3& d) const
    {
        std::vector<double> out;
        const D3 u = d / d.length();
        for (const D3& p : points) {
            const D3 q = p - o;
            const double along = q.dot(u);
            out.push_back(along < 0.0 ? q.length() : (q - u * along).length());
        }
        return out;
    }
};

// Every primitive of a tube against the rays, after the pre-hit step.
inline std::vector<tube_rays::Hit> trace_all(const TubeMeshNakamaru& tube, const CtxEval& ctx,
                                             tube_rays::Rays& rays, const unsigned int& motion_mode = 0)
{
    rays.recorder.hits.clear();
    GeometryRaytraceCtx& c = rays.ctx(motion_mode);
    TubeMeshNakamaru::geometry_pre_hit(ctx, c, nullptr);
    for (unsigned int p = 0; p < tube.get_primitive_count(); ++p) tube.intersect_primitive(ctx, p, c);
    return rays.recorder.hits;
}

}  // namespace nakamaru_fixture
