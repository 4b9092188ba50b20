#pragma once
// Test support for the geometry handle: a geometry of boxes that can move
// and watches what the handle asks of it, a scene with one scene object and
// its shading records, and ray batches that record every hit (all-hits
// queries) or keep the nearest per ray in a real intersection map.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qd_accel/gas_geometry.h"
#include "qd_accel_base/gas_object.h"
#include "qd_appcore/app_base.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_pool.h"
#include "qd_evalctx/ctx_motion_blur.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_evalctx/testing/ctx_eval_shaders.h"
#include "qd_geom/geometry_custom_data.h"
#include "qd_geom/geometry_frustum.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_geom/geometry_intersection_map.h"
#include "qd_geom/geometry_intersection_pool.h"
#include "qd_geom/geometry_object.h"
#include "qd_geom/geometry_point_cloud.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_geom/geometry_sample.h"
#include "qd_modules/module_material.h"
#include "qd_modules/module_scene_object.h"
#include "qd_modules/scene_object_shading.h"
#include "qd_of/of_app.h"
#include "qd_of/of_object_factory.h"

namespace gas_fixture {

typedef RUzuzVec3<double> D3;

inline RUzuzBbox3<double> box(const D3& lo, const D3& hi) { return RUzuzBbox3<double>(lo, hi); }

// Where the ray's segment [tnear, tfar] enters the closed box; false when it
// does not meet it.
inline bool slab(const D3& o, const D3& d, const RUzuzBbox3<double>& b, double tnear, double tfar, double& entry)
{
    for (unsigned a = 0; a < 3; ++a) {
        const double inv = 1.0 / d[a];
        double t0 = (b.min[a] - o[a]) * inv, t1 = (b.max[a] - o[a]) * inv;
        if (t0 != t0 || t1 != t1) continue;
        if (t0 > t1) std::swap(t0, t1);
        tnear = std::max(tnear, t0);
        tfar = std::min(tfar, t1);
    }
    entry = tnear;
    return tnear <= tfar;
}

// Primitive i is boxes[i], moved by velocity x time at a time; its shading
// group is groups[i]. A ray meets a primitive where it enters its box.
class BoxGeometry : public GeometryObject {
public:
    BoxGeometry() = default;
    BoxGeometry(std::vector<RUzuzBbox3<double>> b, std::vector<unsigned> g, const unsigned& group_count)
        : boxes(std::move(b)), groups(std::move(g))
    {
        for (unsigned k = 0; k < group_count; ++k) names.push_back(CoreString(("group" + std::to_string(k)).c_str()));
    }

    GeometryObject* get_copy() const override { return nullptr; }
    RUzuzBbox3<double> get_bbox() const override { return RUzuzBbox3<double>(); }
    const CoreBasicArray<CoreString>& get_shading_group_names() const override
    {
        m_names = CoreBasicArray<CoreString>(const_cast<CoreString*>(names.data()), unsigned(names.size()));
        return m_names;
    }
    bool is_animated() const override { return animated; }
    const GeometryPointCloud* get_point_cloud() const override { return cloud; }
    unsigned int get_primitive_count() const override { return unsigned(boxes.size()); }
    unsigned int get_primitive_edge_count(const unsigned int&) const override { return 4; }
    void compute_primitive_bbox(const CtxEval&, const unsigned int& primitive, RUzuzBbox3<double>& out) const override
    {
        if (watched) {
            box_progress.push_back(watched->get_global_value());
            task_names.push_back(watched->get_task_name());
        }
        out = boxes[primitive];
    }
    void compute_primitive_bbox_at(const CtxEval&, const unsigned int& primitive, const double& time,
                                   RUzuzBbox3<double>& out) const override
    {
        bbox_at_calls.fetch_add(1, std::memory_order_relaxed);
        out = moved(primitive, time);
    }
    unsigned int get_primitive_shading_group_index(const unsigned int& primitive) const override
    {
        if (watched) {
            group_progress.push_back(watched->get_global_value());
            task_names.push_back(watched->get_task_name());
        }
        return groups[primitive];
    }
    void compute_fragment_sample(const CtxEval&, const GeometryFragment&, GeometrySample& sample) const override
    {
        sample.init_point(D3(0, 0, 0));
    }
    using GeometryObject::intersect_primitive;
    void intersect_primitive(const CtxEval& eval, const unsigned int& primitive,
                             GeometryRaytraceCtx& ctx) const override
    {
        if (on_intersect) on_intersect(ctx, primitive);
        const GeometryRaytraceData& data = *ctx.get_data();
        for (int32_t i = data.m_first_index; i <= data.m_last_index; ++i) {
            const unsigned r = unsigned(i);
            const RUzuzBasicRay& ray = ctx.get_local_ray(r);
            const double time = ctx.m_motion_mode >= 1 ? ctx.get_world_ray(r).get_time() : 0.0;
            double t = 0;
            if (slab(ray.get_origin(), ray.get_direction(), moved(primitive, time), ctx.get_tnear(r), 1e308, t))
                ctx.push_intersection(eval, r, primitive, 0.05, 0.5, 0.0, t, 0.0, GeometryMediumDescriptor(), nullptr);
        }
    }
    RUzuzBbox3<double> moved(const unsigned& primitive, const double& time) const
    {
        RUzuzBbox3<double> b = boxes[primitive];
        if (!animated) return b;
        for (unsigned a = 0; a < 3; ++a) {
            b.min[a] += velocity[a] * time;
            b.max[a] += velocity[a] * time;
        }
        return b;
    }

    std::vector<RUzuzBbox3<double>> boxes;
    std::vector<unsigned> groups;
    std::vector<CoreString> names;
    D3 velocity;
    bool animated = false;
    const GeometryPointCloud* cloud = nullptr;
    // Progress watching (one thread only): the bar's value at every call.
    AppProgressBar* watched = nullptr;
    mutable std::vector<float> group_progress, box_progress;
    mutable std::vector<CoreString> task_names;
    mutable std::atomic<unsigned> bbox_at_calls{0};
    std::function<void(const GeometryRaytraceCtx&, unsigned)> on_intersect;

private:
    mutable CoreBasicArray<CoreString> m_names;
};

// One scene object (index 0) with a record per shading group: the groups
// of shaded get the material, the others none.
struct Scene {
    explicit Scene(const unsigned& threads = 2) : eval(threads)
    {
        for (unsigned k = 0; k <= threads; ++k) GasObject::create_ctx(eval.get_shader(k));
    }
    ~Scene()
    {
        for (unsigned k = 0; k <= eval.get_thread_count(); ++k) GasObject::destroy_ctx(eval.get_shader(k));
    }
    void shade(const unsigned& groups, const std::vector<bool>& shaded)
    {
        std::vector<ShadingGroupLinks> links(groups);
        for (unsigned g = 0; g < groups; ++g)
            if (g < shaded.size() && shaded[g]) links[g].material = &material;
        shading.set_object_links(0, links.data(), groups);
    }
    void shade_all(const unsigned& groups) { shade(groups, std::vector<bool>(groups, true)); }
    // The evaluation's root (create computes in parallel) and a worker's
    // context (create computes on the calling thread).
    const CtxEval& root() const { return eval.get_root(); }
    const CtxEval& worker(const unsigned& k = 0) const { return eval.get_ctx(k); }
    CtxShader& shader(const unsigned& k = 0) { return eval.get_shader(k); }

    CtxEvalShaders eval;
    ModuleMaterial material;
    ModuleSceneObject object;
    SceneObjectShading shading;
};

inline AppBase& app_of(Scene& scene) { return scene.eval.get_factory().get_application(); }

// A motion-blur configuration that holds a slot while it lives.
struct Blur {
    Blur(AppBase& app, const unsigned& samples, const double& length)
        : samples(samples), length(length), key(CtxMotionBlur::make_key(samples, CtxMotionBlur::DIRECTION_CENTERED,
                                                                          length))
    {
        slot = CtxMotionBlur::insert_key(app, key);
    }
    ~Blur() { CtxMotionBlur::remove_key(key); }
    void apply(CtxShader& shader) const
    {
        shader.m_motion_blur.init(samples, CtxMotionBlur::DIRECTION_CENTERED, length, 0.0, 24.0);
    }
    unsigned samples;
    double length;
    unsigned key;
    unsigned slot;
};

// Three blurs laid out so that the queried one holds the top slot, two above
// the kept one (the lowest): shrink() frees the other two and gives the kept
// blur a second user, and the slot table drops below the queried slot (one
// spare slot stays).
struct ShrinkingBlurs {
    explicit ShrinkingBlurs(AppBase& app)
        : app(app), blurs{Blur(app, 2, 1.0), Blur(app, 2, 0.75), Blur(app, 2, 0.5)}
    {
        for (Blur& blur : blurs) {
            if (blur.slot < kept->slot) kept = &blur;
            if (blur.slot > queried->slot) queried = &blur;
        }
    }
    ~ShrinkingBlurs()
    {
        if (shrunk) CtxMotionBlur::remove_key(kept->key);
    }
    // Whether the slot table allowed that layout.
    bool laid_out() const
    {
        return queried->slot == kept->slot + 2 && CtxMotionBlur::get_slot_count() == queried->slot + 1;
    }
    // The slot count after the shrink.
    unsigned shrink()
    {
        for (const Blur& blur : blurs)
            if (&blur != kept) CtxMotionBlur::remove_key(blur.key);
        CtxMotionBlur::insert_key(app, kept->key);
        shrunk = true;
        return CtxMotionBlur::get_slot_count();
    }
    AppBase& app;
    Blur blurs[3];
    const Blur* kept = &blurs[0];
    const Blur* queried = &blurs[0];
    bool shrunk = false;
};

// Stops the query of the thread that made it in its first leaf until
// another thread has run a step: hook(leaf) goes into every leaf query.
class InFlightQuery {
public:
    explicit InFlightQuery(const unsigned& leaves) : m_met(leaves, false) {}
    void hook(const unsigned& leaf)
    {
        if (std::this_thread::get_id() != m_querier) return;
        m_met[leaf] = true;
        if (++m_calls != 1) return;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_stopped = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_done; });
    }
    // Runs query here and, on another thread while the query is stopped,
    // step; whether the query stopped (the step runs either way).
    template <class Query, class Step>
    bool run(const Query& query, const Step& step)
    {
        std::thread other([&] {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [&] { return m_stopped; });
            }
            step();
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
            m_changed.notify_all();
        });
        query();
        bool stopped = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            stopped = m_stopped;
            m_stopped = true;
            m_changed.notify_all();
        }
        other.join();
        return stopped;
    }
    // Whether the query met every leaf.
    bool met_all() const { return std::find(m_met.begin(), m_met.end(), false) == m_met.end(); }

private:
    const std::thread::id m_querier = std::this_thread::get_id();
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopped = false, m_done = false;
    unsigned m_calls = 0;
    std::vector<bool> m_met;
};

struct Ray {
    D3 origin;
    D3 direction;
    double time = 0.0;
};

struct Hit {
    unsigned ray, primitive;
    const GeometryObject* geometry;
    double t;
    float opacity;
    const ModuleMaterial* material;
    bool operator<(const Hit& o) const
    {
        if (ray != o.ray) return ray < o.ray;
        if (t != o.t) return t < o.t;
        if (primitive != o.primitive) return primitive < o.primitive;
        return geometry < o.geometry;
    }
    bool operator==(const Hit& o) const
    {
        return ray == o.ray && primitive == o.primitive && geometry == o.geometry && t == o.t &&
               opacity == o.opacity && material == o.material;
    }
};

struct HitRecorder : GeometryRaytraceCtx::FilterData {
    std::vector<Hit> hits;
    static bool record(const CtxEval&, const GeometryRaytraceCtx& ctx, const unsigned int& ray,
                       GeometryIntersection& hit, GeometryRaytraceCtx::FilterData& data)
    {
        static_cast<HitRecorder&>(data).hits.push_back({ray, hit.get_primitive_id(), hit.get_deformed_geometry(),
                                                        hit.m_t, hit.m_shading_opacity, ctx.m_shading_material});
        return true;
    }
};

// Rays over one scene object of the scene. An intersection map keeps each
// ray's nearest hit; without nearest a filter also records the hits it sees
// (before any filter pushed later).
struct Batch {
    Batch(Scene& scene, const std::vector<Ray>& rays, const bool& nearest,
          const RUzuzRay::Type& type = RUzuzRay::TYPE_CAMERA)
        : records(256),
          matrices(64),
          map(records, matrices, custom_data),
          count(unsigned(rays.size())),
          world(count),
          local(count),
          tnear(count, 0.0),
          tfar(count, 1e308),
          flags(count, 0),
          seeds(count, 0),
          ids(count, 0),
          motion(count)
    {
        for (unsigned i = 0; i < count; ++i) {
            world[i] = RUzuzRay(rays[i].origin, rays[i].direction);
            world[i].set_type(type);
            world[i].set_time(rays[i].time);
            local[i] = RUzuzBasicRay(rays[i].origin, rays[i].direction);
        }
        desc.scene_objects.set_count(1);
        desc.scene_objects[0].index = 0;
        desc.scene_objects[0].object = &scene.object;
        data.m_world_rays = world.data();
        data.m_tnear = tnear.data();
        data.m_tfar = tfar.data();
        data.m_flags = flags.data();
        data.m_seeds = seeds.data();
        data.m_ids = ids.data();
        data.m_ray_count = count;
        data.m_first_index = 0;
        data.m_last_index = int32_t(count) - 1;
        map.set_limits(1, 1e-6f);
        map.init(count, tfar.data());
        data.m_intersection_map = &map;
        GeometryRaytraceCtx& c = data.get_ctx();
        c.m_object_desc = &desc;
        c.m_object_shading = &scene.shading;
        c.m_local_rays = local.data();
        c.m_motion_samples = motion.data();
        c.m_owner_value = 1;
        if (!nearest) c.push_intersection_filter(&HitRecorder::record, recorder);
    }
    GeometryRaytraceCtx& ctx() { return data.get_ctx(); }
    // The nearest hit's distance and primitive (1e308 and ~0u for none).
    double nearest_t(const unsigned& ray) const { return map.get_path(ray).m_tfar; }
    unsigned nearest_primitive(const unsigned& ray) const
    {
        const GeometryIntersection* first = map.get_path(ray).m_first;
        return first ? first->get_primitive_id() : ~0u;
    }
    const GeometryObject* nearest_geometry(const unsigned& ray) const
    {
        const GeometryIntersection* first = map.get_path(ray).m_first;
        return first ? first->get_deformed_geometry() : nullptr;
    }
    std::vector<Hit> sorted_hits() const
    {
        std::vector<Hit> out = recorder.hits;
        std::sort(out.begin(), out.end());
        return out;
    }

    GeometryIntersectionPool records;
    CorePool<RUzuzMatrix4x4<double>> matrices;
    GeometryCustomDataPool custom_data;
    GeometryIntersectionMap map;
    unsigned count;
    std::vector<RUzuzRay> world;
    std::vector<RUzuzBasicRay> local;
    std::vector<double> tnear, tfar;
    std::vector<uint64_t> flags;
    std::vector<uint32_t> seeds, ids;
    std::vector<GeometryMotionBlurSample> motion;
    GeometryObjectDescriptor desc;
    GeometryRaytraceData data;
    HitRecorder recorder;
};

// A frustum query over the scene object: the box x, y in [x0, x1] x [y0, y1]
// seen along z, z in [z0, z1].
struct Frustum {
    Frustum(Scene& scene, const int32_t& mode, const D3& lo, const D3& hi)
    {
        box.m_plane_count = 4;
        box.set_plane(0, D3(lo.x, 0, 0), D3(1, 0, 0));
        box.set_plane(1, D3(hi.x, 0, 0), D3(-1, 0, 0));
        box.set_plane(2, D3(0, lo.y, 0), D3(0, 1, 0));
        box.set_plane(3, D3(0, hi.y, 0), D3(0, -1, 0));
        box.set_near_plane(D3(0, 0, 1), -lo.z);
        box.set_far_plane(D3(0, 0, -1), hi.z);
        data.m_gather_mode = GeometryFrustumData::GatherMode(mode);
        data.m_ray_type = RUzuzRay::TYPE_CAMERA;
        desc.scene_objects.set_count(1);
        desc.scene_objects[0].index = 0;
        desc.scene_objects[0].object = &scene.object;
        GeometryFrustumCtx& c = data.get_ctx();
        c.m_local_frustum = &box;
        c.m_object_desc = &desc;
        // The shading records a frustum finds through its ray type.
        for (unsigned k = 0; k <= scene.eval.get_thread_count(); ++k)
            scene.shader(k).set_gas_ctx(RUzuzRay::TYPE_CAMERA, nullptr, &scene.shading);
    }
    GeometryFrustumCtx& ctx() { return data.get_ctx(); }

    RUzuzFrustumBox box;
    GeometryObjectDescriptor desc;
    GeometryFrustumData data;
};

}  // namespace gas_fixture
