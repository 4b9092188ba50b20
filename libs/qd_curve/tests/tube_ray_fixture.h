#pragma once
// Rays against the tubes: a batch whose local rays are its world rays, with
// an intersection filter that records every hit the window lets through
// (its radius and its custom record too), and the curves of the tests.

#include "qd_curve/curve_mesh.h"
#include "qd_geom/geometry_custom_data.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_geom/geometry_raytrace.h"

#include <cstring>
#include <limits>
#include <vector>

namespace tube_rays {

typedef RUzuzVec3<float> F3;
typedef RUzuzVec3<double> D3;

struct Hit {
    unsigned int ray, primitive;
    double u, v, w, t, radius;
    bool has_custom;
    double custom[10];  // centre, across, tangent, radius
};

struct Recorder : GeometryRaytraceCtx::FilterData {
    std::vector<Hit> hits;

    static bool record(const CtxEval&, const GeometryRaytraceCtx&, const unsigned int& ray, GeometryIntersection& h,
                       GeometryRaytraceCtx::FilterData& data)
    {
        Hit hit{ray, h.get_primitive_id(), h.get_u(), h.get_v(), h.get_w(), h.m_t, h.m_hit_radius, false, {}};
        if (h.get_custom_data() && h.get_custom_data()->get_size() >= sizeof(hit.custom)) {
            hit.has_custom = true;
            std::memcpy(hit.custom, h.get_custom_data()->get_data(), sizeof(hit.custom));
        }
        static_cast<Recorder&>(data).hits.push_back(hit);
        return true;
    }
};

struct Rays {
    void add(const D3& origin, const D3& direction, const double& time = 0.0)
    {
        world.push_back(RUzuzRay(origin, direction));
        world.back().set_time(time);
        local.push_back(RUzuzBasicRay(origin, direction));
    }

    // The context over the rays added so far, window [tnear, tfar).
    GeometryRaytraceCtx& ctx(const unsigned int& motion_mode = 0, const double& near = 0.0,
                             const double& far = std::numeric_limits<double>::infinity())
    {
        const unsigned int n = unsigned(world.size());
        tnear.assign(n, near);
        tfar.assign(n, far);
        flags.assign(n, 0);
        motion.assign(n, GeometryMotionBlurSample());
        data.m_world_rays = world.data();
        data.m_tnear = tnear.data();
        data.m_tfar = tfar.data();
        data.m_flags = flags.data();
        data.m_ray_count = n;
        data.m_first_index = 0;
        data.m_last_index = int32_t(n) - 1;
        GeometryRaytraceCtx& c = data.get_ctx();
        c.m_object_desc = &desc;
        c.m_local_rays = local.data();
        c.m_motion_samples = motion.data();
        c.m_motion_mode = motion_mode;
        if (!c.has_intersection_filters()) c.push_intersection_filter(&Recorder::record, recorder);
        return c;
    }
    void clear()
    {
        world.clear();
        local.clear();
        recorder.hits.clear();
    }
    // The hits of one ray.
    std::vector<Hit> of(const unsigned int& ray) const
    {
        std::vector<Hit> out;
        for (const Hit& h : recorder.hits)
            if (h.ray == ray) out.push_back(h);
        return out;
    }

    std::vector<RUzuzRay> world;
    std::vector<RUzuzBasicRay> local;
    std::vector<double> tnear, tfar;
    std::vector<uint64_t> flags;
    std::vector<GeometryMotionBlurSample> motion;
    GeometryObjectDescriptor desc;
    GeometryRaytraceData data;
    Recorder recorder;
};

// One straight curve of two vertices, from a to b (its parameter runs
// along it in proportion), moving by velocity when given.
struct Line {
    std::vector<unsigned int> counts = {2};
    std::vector<F3> points;
    std::vector<F3> velocities;

    Line(const F3& a, const F3& b) : points{a, b} {}
    bool init(CurveMesh& mesh, const F3* velocity = nullptr)
    {
        if (velocity) velocities.assign(points.size(), *velocity);
        return mesh.init(CoreBasicArray<unsigned int>(counts.data(), unsigned(counts.size())), points.data(),
                         velocity ? velocities.data() : nullptr, false);
    }
};

// A hit fragment on primitive at (u, v), seen along eye, at a time.
inline GeometryFragment fragment(const unsigned int& primitive, const double& u, const double& v, const D3& eye,
                                 const double& time = 0.0, const double& dt = 0.0)
{
    GeometrySampleDescriptor s;
    s.primitive_id = primitive;
    s.u = u;
    s.v = v;
    s.time = time;
    s.time_delta = dt;
    s.local_eye_dir = eye;
    GeometryFragment f;
    f.init(GeometryObjectDescriptor(), s, GeometryMediumDescriptor());
    return f;
}

}  // namespace tube_rays
