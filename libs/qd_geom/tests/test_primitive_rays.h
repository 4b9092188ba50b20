// Rays for the analytic-primitive tests: a batch without an intersection
// map whose one intersection filter records every hit that reaches it (the
// hits inside each ray's window), in push order.
#pragma once

#include "qd_geom/geometry_raytrace.h"

#include <cstdint>
#include <vector>

struct PrimitiveHit {
    unsigned int ray, primitive, sub_primitive;
    double t, u, v, w, hit_radius;
    GeometryMediumDescriptor medium;
};

// Keeps the rays and their windows in parallel arrays, entry i of each belonging to ray i. Only
// add() grows them, and it extends all five together, so their lengths stay equal.
class PrimitiveRays {
public:
    typedef RUzuzVec3<double> V;

    PrimitiveRays() = default;
    PrimitiveRays(const V& origin, const V& direction, const double& tnear = 0.0, const double& tfar = 100.0)
    {
        add(origin, direction, tnear, tfar);
    }
    // The same ray goes into the local and the world list, so no instance transform lies between
    // them and hits can be compared directly with the ray passed in.
    void add(const V& origin, const V& direction, const double& tnear = 0.0, const double& tfar = 100.0)
    {
        m_local.emplace_back(origin, direction);
        m_world.emplace_back(origin, direction);
        m_tnear.push_back(tnear);
        m_tfar.push_back(tfar);
        m_flags.push_back(0);
    }
    unsigned int size() const { return static_cast<unsigned int>(m_local.size()); }
    const RUzuzBasicRay& ray(const unsigned int& i) const { return m_local[i]; }
    const double& tnear(const unsigned int& i) const { return m_tnear[i]; }
    const double& tfar(const unsigned int& i) const { return m_tfar[i]; }

    // Every hit the geometry's primitive pushes and the window keeps.
    std::vector<PrimitiveHit> trace(const GeometryObject& geometry, const unsigned int& primitive)
    {
        // Rebuilt on each call because it points into the member vectors, which add() may
        // reallocate between traces.
        GeometryRaytraceData data;
        data.m_world_rays = m_world.data();
        data.m_tnear = m_tnear.data();
        data.m_tfar = m_tfar.data();
        data.m_flags = m_flags.data();
        data.m_ray_count = size();
        data.m_first_index = 0;
        // The last index is inclusive: one ray gives 0 and an empty batch gives -1. The cast comes
        // before the subtraction so that zero does not wrap to a large unsigned number.
        data.m_last_index = static_cast<int32_t>(size()) - 1;
        GeometryObjectDescriptor desc;
        desc.base_geometry = desc.deformed_geometry = &geometry;
        GeometryRaytraceCtx& ctx = data.get_ctx();
        ctx.m_object_desc = &desc;
        ctx.m_local_rays = m_local.data();
        // Read afresh on each call, so a test must set tnear_bound before trace().
        ctx.m_tnear_bound = tnear_bound;
        std::vector<PrimitiveHit> hits;
        // Lives on the stack together with the hit list, so both remain valid for the whole
        // intersect call.
        Recorder recorder{{}, &hits};
        ctx.push_intersection_filter(&Recorder::record, recorder.base);
        geometry.intersect_primitive(CtxEval(), primitive, ctx);
        return hits;
    }

    // The context's lower bound on every ray's hits.
    double tnear_bound = 0.0;

private:
    struct Recorder {
        GeometryRaytraceCtx::FilterData base;  // first, so the filter finds the list
        std::vector<PrimitiveHit>* hits;

        static bool record(const CtxEval&, const GeometryRaytraceCtx&, const unsigned int& ray,
                           GeometryIntersection& hit, GeometryRaytraceCtx::FilterData& data)
        {
            Recorder& self = reinterpret_cast<Recorder&>(data);
            // Copies the fields out of the hit, so the results do not depend on how long the
            // intersection record lives.
            self.hits->push_back({ray, hit.get_primitive_id(), hit.get_sub_primitive_id(), hit.m_t, hit.get_u(),
                                  hit.get_v(), hit.get_w(), hit.m_hit_radius, hit.get_medium_desc()});
            return true;
        }
    };

    std::vector<RUzuzBasicRay> m_local;
    std::vector<RUzuzRay> m_world;
    std::vector<double> m_tnear, m_tfar;
    std::vector<uint64_t> m_flags;
};
