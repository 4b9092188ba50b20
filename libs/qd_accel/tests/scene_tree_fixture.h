/*
 * Runs plain box tests for the handles under test and logs the context they hand over. A handle
 * gets node numbers and float boxes from the callbacks, then calls a query with m_start_node set
 * to one of those numbers, which indexes parts directly. Both ray queries go through trace(),
 * which loops over the batch, logs a Seen per ray and pushes a hit where the slab test succeeds.
 * Objects registers the class and keeps the module pointers in the order they were added, while
 * the modules live until the factory removes its objects.
 */
#pragma once
// Test support for the handles whose leaves are scene objects: a scene
// object made of boxes (sub-box node k is box k; a ray query from node k
// meets box k where the ray enters it) that records what each query saw,
// registered under a class whose sub-box callbacks read the boxes.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "gas_geometry_fixture.h"
#include "qd_accel/gas_scene_tree.h"
#include "qd_geom/geometry_frustum.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"

namespace scene_fixture {

using gas_fixture::D3;
typedef RUzuzMatrix4x4<double> M4;

class BoxObject : public ModuleSceneObject {
public:
    // One entry per ray and query, copied while the query runs so that a test can read it
    // afterwards. path_index and path_override describe the last scene object of the path, or are
    // ~0u and null when the path is empty.
    struct Seen {
        unsigned start_node;
        double tnear_bound;
        int32_t first, last;
        unsigned instance_level;
        unsigned path_count;
        unsigned path_index;
        GeometryOverride* path_override;
        M4 matrix, matrix_dt;
        RUzuzBasicRay local_ray;
    };

    double get_geometry_count() const override { return 1.0; }
    // The override lets a test report a count that does not match parts, zero included, which is
    // why a separate flag marks it as set.
    double get_primitive_count() const override { return has_primitive_override ? primitives_override : double(parts.size()); }

    void ray_hit(const CtxEval& eval, CtxShader&, GeometryRaytraceCtx& ctx) const override { trace(eval, ctx); }
    void ray_hit_nearest(const CtxEval& eval, CtxShader&, GeometryRaytraceCtx& ctx) const override
    {
        trace(eval, ctx);
    }
    // Box of the start node: modes 0 and 1 count it once and report it when
    // any (0) or every (1) corner lies inside; modes 2 and 3 gather its
    // corners inside.
    void frustum_hit(const CtxEval&, CtxShader&, GeometryFrustumCtx& ctx) const override
    {
        const RUzuzBbox3<double>& b = parts[ctx.m_caller_values.m_start_node];
        unsigned inside = 0;
        for (unsigned c = 0; c < 8; ++c) {
            // Bits 0, 1 and 2 of c choose max over min in x, y and z: c = 5 gives max x, min y,
            // max z.
            const D3 p((c & 1) ? b.max.x : b.min.x, (c & 2) ? b.max.y : b.min.y, (c & 4) ? b.max.z : b.min.z);
            if (ctx.get_local_frustum()->is_inside(p)) {
                ++inside;
                if (ctx.get_data()->m_gather_mode >= GeometryFrustumData::GATHER_MODE_POINTS) ctx.push_point(p);
            }
        }
        ctx.m_counted += 1;
        // Containment needs all 8 corners. Any other mode is satisfied by one corner, so a box
        // that the frustum crosses without holding a corner is not reported.
        const bool reported = ctx.get_data()->m_gather_mode == GeometryFrustumData::GATHER_MODE_CONTAIN ? inside == 8
                                                                                                       : inside > 0;
        if (reported) ctx.m_hit_count += 1;
        frustum_nodes.push_back(ctx.m_caller_values.m_start_node);
    }

    void trace(const CtxEval& eval, GeometryRaytraceCtx& ctx) const
    {
        if (on_trace) on_trace();
        const GeometryRaytraceData& data = *ctx.get_data();
        for (int32_t i = data.m_first_index; i <= data.m_last_index; ++i) {
            const unsigned r = unsigned(i);
            const GeometryObjectDescriptor* desc = ctx.m_object_desc;
            const unsigned count = desc ? desc->scene_objects.get_count() : 0u;
            // seen is a plain vector without a lock, so concurrent queries must run with record
            // off.
            if (record)
                seen.push_back({ctx.m_start_node, ctx.m_tnear_bound, data.m_first_index, data.m_last_index,
                            ctx.m_instance_level, count, count ? desc->scene_objects[count - 1].index : ~0u,
                            count ? desc->scene_objects[count - 1].geometry_override : nullptr, ctx.get_matrix(r),
                            ctx.get_matrix_dt(r), ctx.get_local_ray(r)});
            const RUzuzBasicRay& ray = ctx.get_local_ray(r);
            double t = 0;
            // Only the near limit comes from the ray. The far end is left open at 1e308, so
            // push_intersection is also given hits beyond one the ray already has.
            if (gas_fixture::slab(ray.get_origin(), ray.get_direction(), parts[ctx.m_start_node], ctx.get_tnear(r),
                                  1e308, t))
                ctx.push_intersection(eval, r, ctx.m_start_node, 0.25, 0.5, 0.0, t, 0.0, GeometryMediumDescriptor(),
                                      nullptr);
        }
    }

    std::vector<RUzuzBbox3<double>> parts;
    bool has_primitive_override = false;
    double primitives_override = 0.0;
    bool record = true;  // off when several threads query
    std::function<void()> on_trace;  // called first by every ray query
    mutable std::vector<Seen> seen;
    mutable std::atomic<unsigned> boxes_at_calls{0};
    mutable std::vector<unsigned> frustum_nodes;
    // Last threshold passed to box_indices; -1 until the first call. Mutable, as the callbacks see
    // a const object.
    mutable float threshold = -1.0f;
};

inline void box_indices(const ModuleSceneObject& object, GeometryOverride*, CoreVector<unsigned int>& nodes,
                        const float& threshold)
{
    const BoxObject& o = static_cast<const BoxObject&>(object);
    o.threshold = threshold;
    for (unsigned k = 0; k < o.parts.size(); ++k) nodes.add(k);
}

inline void box_bboxes(const ModuleSceneObject& object, GeometryOverride*, const CoreBasicArray<unsigned int>& nodes,
                       RUzuzBbox3<float>* out)
{
    const BoxObject& o = static_cast<const BoxObject&>(object);
    // out[k] belongs to nodes[k], so out needs room for nodes.get_count() boxes, whatever order
    // the nodes come in.
    for (unsigned k = 0; k < nodes.get_count(); ++k) {
        const RUzuzBbox3<double>& b = o.parts[nodes[k]];
        out[k] = RUzuzBbox3<float>(RUzuzVec3<float>(float(b.min.x), float(b.min.y), float(b.min.z)),
                                   RUzuzVec3<float>(float(b.max.x), float(b.max.y), float(b.max.z)));
    }
}

inline void box_bboxes_at(const ModuleSceneObject& object, GeometryOverride* o, const CtxEval&, const double&,
                          const CoreBasicArray<unsigned int>& nodes, RUzuzBbox3<float>* out)
{
    // Time is ignored and the boxes at rest are returned; the counter shows a test that the timed
    // callback was the one used.
    static_cast<const BoxObject&>(object).boxes_at_calls.fetch_add(1, std::memory_order_relaxed);
    box_bboxes(object, o, nodes, out);
}

// Scene objects of the class "BoxObject" in the scene's factory.
struct Objects {
    explicit Objects(gas_fixture::Scene& scene) : scene(scene)
    {
        table.create_module = &ModuleObjectCallbacks::create_module_of<BoxObject>;
        table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        table.get_sub_bbox_indices = &box_indices;
        table.get_sub_bboxes = &box_bboxes;
        table.get_sub_bboxes_at = &box_bboxes_at;
        factory().get_classes().add("BoxObject", "", 0)->set_callbacks(table);
    }
    ~Objects() { factory().remove_all_objects(); }
    OfObjectFactory& factory() { return scene.eval.get_factory(); }

    BoxObject* add(const std::vector<RUzuzBbox3<double>>& parts, const M4& matrix = M4())
    {
        const std::string name = "box" + std::to_string(objects.size());
        OfObject* object = factory().add_object(name.c_str(), "BoxObject");
        BoxObject* module = dynamic_cast<BoxObject*>(object->get_module());
        module->parts = parts;
        module->set_global_matrix(matrix);
        objects.push_back(module);
        return module;
    }
    // A null entry takes a place in the list and in the numbering: add, add_null, add names the
    // objects box0 and box2.
    void add_null() { objects.push_back(nullptr); }
    CoreBasicArray<ModuleSceneObject*> list() { return CoreBasicArray<ModuleSceneObject*>(objects.data(), unsigned(objects.size())); }

    gas_fixture::Scene& scene;
    ModuleSceneObjectCallbacks table;
    std::vector<ModuleSceneObject*> objects;
};

inline BoxObject& as_box(ModuleSceneObject* object) { return *static_cast<BoxObject*>(object); }

inline RUzuzBbox3<double> unit_box(const D3& at, const double& half = 0.5)
{
    // half is half the width: a box at x = 3 with 0.5 spans 2.5 to 3.5.
    return RUzuzBbox3<double>(at - D3(half, half, half), at + D3(half, half, half));
}

}  // namespace scene_fixture
