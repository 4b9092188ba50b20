#pragma once
// A ray batch for the tests and benchmarks of ray-marched volumes.
//
//     VolumeRayBatch batch;                      // one thread, step factor 1
//     batch.add({origin, direction});            // local ray = world ray
//     volume.intersect_primitive(batch.eval(), 0, batch.ctx());
//     for (const VolumeTestHit& hit : batch.map_hits()) ...
//
// The shading context is installed for the evaluation's thread 0 with the
// traversal storage of tree queries, and the shared Halton sequence exists
// while a batch does (made on first use, kept
// for the process). Every hit that the windows let through is also recorded,
// in push order, by a filter at the bottom of the context's stack.

#include <cstdint>
#include <vector>

#include "qd_evalctx/ctx_shader.h"
#include "qd_evalctx/testing/ctx_eval_shaders.h"
#include "qd_geom/geometry_descriptors.h"
#include "qd_geom/geometry_intersection_map.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_modules/ctx_eval.h"

struct VolumeTestRay {
    RUzuzVec3<double> origin;
    RUzuzVec3<double> direction;
    RUzuzRay::Type type = RUzuzRay::TYPE_CAMERA;
    double spot_size = 0.0;
    double spot_size_diff = 0.0;
    uint32_t id = 0;
    uint32_t seed = 0;
    double tnear = 0.0;
    double tfar = 1e308;
};

struct VolumeTestHit {
    unsigned ray = 0;
    unsigned primitive = 0;
    double u = 0.0, v = 0.0, w = 0.0;
    unsigned sub_primitive = 0;
    double t = 0.0;
    GeometryMediumDescriptor medium;
};

class VolumeRayBatch {
public:
    explicit VolumeRayBatch(const double& step_factor = 1.0, const unsigned& dimension = 0);
    VolumeRayBatch(const VolumeRayBatch&) = delete;
    VolumeRayBatch& operator=(const VolumeRayBatch&) = delete;
    ~VolumeRayBatch();

    // Thread 0's evaluation context; its shading context is shader().
    const CtxEval& eval() const { return m_eval.get_ctx(0); }
    CtxShader& shader() { return m_eval.get_shader(0); }
    CtxEvalShaders& evaluation() { return m_eval; }
    // The factor by which marchers divide their step.
    void set_step_factor(const double& k);
    void set_dimension(const unsigned& dimension) { m_dimension = dimension; }

    // Returns the ray's index; the local ray is the world ray unless given.
    unsigned add(const VolumeTestRay& ray);
    unsigned add(const VolumeTestRay& ray, const RUzuzBasicRay& local);
    unsigned get_count() const { return static_cast<unsigned>(m_world.size()); }
    // Drops the rays and the hits.
    void clear();

    // The context over the rays added so far, the hits of an earlier call
    // dropped. With the map, paths keep every hit (no length limit, never
    // opaque); without it only the recording filter sees them. Without
    // recording nothing keeps them (for benchmarks).
    GeometryRaytraceCtx& ctx(const bool& with_map = true, const bool& recording = true);
    GeometryRaytraceData& data() { return m_data; }
    GeometryIntersectionMap& map() { return m_map; }
    // The object descriptor every hit is filled from; its scene objects are
    // the context's object stack (none when made).
    GeometryObjectDescriptor& object_desc() { return m_desc; }

    // The hits kept in the map, ray by ray, near to far.
    std::vector<VolumeTestHit> map_hits() const;
    // The hits that reached the recording filter, in push order.
    const std::vector<VolumeTestHit>& pushed() const { return m_recorder.hits; }
    std::vector<VolumeTestHit> pushed(const unsigned& ray) const;
    // The jitter a marcher draws for ray i: the Halton value of the batch's
    // dimension at seed + id.
    double jitter(const unsigned& ray) const;

private:
    struct Recorder : GeometryRaytraceCtx::FilterData {
        std::vector<VolumeTestHit> hits;
    };
    static bool record(const CtxEval&, const GeometryRaytraceCtx&, const unsigned int& ray, GeometryIntersection& hit,
                       GeometryRaytraceCtx::FilterData& data);

    CtxEvalShaders m_eval;
    unsigned m_dimension = 0;
    std::vector<RUzuzRay> m_world;
    std::vector<RUzuzBasicRay> m_local;
    std::vector<double> m_tnear, m_tfar;
    std::vector<uint64_t> m_flags;
    std::vector<uint32_t> m_seeds, m_ids;
    std::vector<GeometryMotionBlurSample> m_motion;
    GeometryObjectDescriptor m_desc;
    GeometryIntersectionMap m_map;
    GeometryRaytraceData m_data;
    Recorder m_recorder;
};
