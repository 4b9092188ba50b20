#pragma once
// A scene for the subsurface probe: horizontal planes z = const, each with
// a material, behind an acceleration handle whose nearest-hit query pushes
// every plane a ray crosses through the context's hit filters into its
// path, as a geometry would. Hits are transparent (shading opacity 0), so a
// path keeps them all. The shading context shades a hit at the origin of
// the plane z = 0 seen from above.

#include <vector>

#include "qd_accel_base/gas_object.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_geom/geometry_sample.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_material.h"
#include "qd_modules/module_scene_object.h"

namespace probe_test {

class PlaneGas : public GasObject {
public:
    struct Plane {
        double z;
        ModuleMaterial* material;
    };

    PlaneGas() { set_raytrace_callbacks(&trace, &trace); }
    RUzuzBbox3<double> get_bbox() const override
    {
        return RUzuzBbox3<double>(RUzuzVec3<double>(-1e3, -1e3, -1e3), RUzuzVec3<double>(1e3, 1e3, 1e3));
    }

    std::vector<Plane> planes;
    // What the last query saw: its storage and whether a hit filter was on.
    mutable GeometryRaytraceData* last_data = nullptr;
    mutable bool filtered = false;
    mutable unsigned int queries = 0;
    // The first ray's motion sample, as a tree reading it would see it.
    mutable GeometryMotionBlurSample seen_motion;

private:
    static void trace(const GasObject* gas, const CtxEval& eval, CtxShader&, GeometryRaytraceCtx& ctx)
    {
        const PlaneGas& self = *static_cast<const PlaneGas*>(gas);
        GeometryRaytraceData& data = *ctx.get_data();
        self.last_data = &data;
        self.filtered = ctx.has_intersection_filters();
        ++self.queries;
        if (ctx.m_motion_samples) self.seen_motion = ctx.m_motion_samples[0];
        GeometryIntersectionMap* map = data.m_intersection_map;
        if (!map) return;
        for (int i = data.m_first_index; i <= data.m_last_index; ++i) {
            const RUzuzRay& ray = data.m_world_rays[i];
            const double dz = ray.get_direction().z;
            if (dz == 0.0) continue;
            for (const Plane& plane : self.planes) {
                const double t = (plane.z - ray.get_origin().z) / dz;
                if (ctx.is_distance_clipped(i, t)) continue;
                GeometryIntersection* record = map->new_intersection();
                record->clear(t);
                GeometrySample sample;
                const RUzuzVec3<double> p = ray.compute_position(t);
                sample.init_point(p, RUzuzVec3<double>(0, 0, 1), p, RUzuzVec3<double>(0, 0, 1), true);
                record->set_user_sample(sample);
                record->set_ray(&ray);
                record->m_t = t;
                record->set_shading_material(plane.material);
                if (ctx.apply_intersection_filters(eval, i, *record) && map->insert_intersection(i, record))
                    data.m_flags[i] |= GeometryRaytraceData::FLAG_HIT;
                else
                    map->free_record(record);
            }
        }
    }
};

// A switch whose choice is fixed.
class Switch : public ModuleMaterial {
public:
    explicit Switch(ModuleMaterial* choice) : m_choice(choice) {}
    bool is_switch() const override { return true; }
    ModuleMaterial* get_switch_choice(const GeometryIntersection&) const override { return m_choice; }
    ModuleMaterial* m_choice;
};

// The shading context of one thread with the entry hit installed.
struct Scene {
    Scene()
    {
        GeometrySample sample;
        sample.init_point(RUzuzVec3<double>(0, 0, 0), RUzuzVec3<double>(0, 0, 1), RUzuzVec3<double>(0, 0, 0),
                          RUzuzVec3<double>(0, 0, 1), true);
        entry.set_user_sample(sample);
        entry.set_shading_material(&material);
        entry.set_scene_object(&object, 0, nullptr);
        camera.set_direction(RUzuzVec3<double>(0, 0, -1));
        camera.set_time(0.25);
        entry.set_ray(&camera);
        shader.m_fragment->set_intersection(&entry);
        shader.m_fragment->set_ray(&camera);
        shader.set_gas_ctx(RUzuzRay::TYPE_SSS, &gas, nullptr);
    }

    CtxEval ctx;
    CtxShader shader{0, 0};
    PlaneGas gas;
    ModuleMaterial material;
    ModuleSceneObject object;
    RUzuzRay camera;
    GeometryIntersection entry;
};

}  // namespace probe_test
