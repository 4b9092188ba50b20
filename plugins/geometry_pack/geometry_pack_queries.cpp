// The queries of a geometry pack: rays, nearest hits and frusta reach the
// geometry through its acceleration structure; the sub-box queries show the
// structure's top nodes; an instance whose shading differs from its
// object's gets a geometry override with its own copy of the stages.
#include <cstring>
#include <memory>
#include <typeinfo>

#include "geometry_pack/geometry_pack_module.h"
#include "qd_accel/gas_geometry_pack.h"
#include "qd_geom/geometry_frustum.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_geometry_override.h"
#include "qd_modules/module_geometry_pack.h"
#include "qd_modules/module_scene_object.h"
#include "qd_of/of_object.h"

GasObject* geometry_pack_override_gas(ModuleSceneObject& module, GeometryResourceOverride& geometry_override);

namespace {

// dynamic_cast<To*>, the usual dynamic type first: the ray queries ask on
// every call, and a full cast walks the class tree by name.
template <class To, class Usual, class From>
To* cast_to(From* p)
{
    if (!p) return nullptr;
    if (typeid(*p) == typeid(Usual)) return static_cast<Usual*>(p);
    return dynamic_cast<To*>(p);
}

// The structure for the override (the object's own without one); null when there is none.
GasObject* gas_of(ModuleSceneObject& module, GeometryOverride* geometry_override)
{
    if (auto* resource_override = dynamic_cast<GeometryResourceOverride*>(geometry_override))
        return geometry_pack_override_gas(module, *resource_override);
    // Without an override, the object's own stage (get_gas_data's answer
    // for none, without its second look at the override).
    return cast_to<GasObject, GasGeometryPack>(module.get_resource(ModuleSceneObject::RESOURCE_ID_GAS));
}

ModuleSceneObject* module_of(const OfObject& object)
{
    return cast_to<ModuleSceneObject, ModuleGeometryPack>(object.get_module());
}

// The motion flag and the module's two values, as a ray test sets them.
void prepare(const ModuleSceneObject& module, GeometryRaytraceCtx& raytrace)
{
    if (!module.allows_motion()) raytrace.m_motion_mode = 0;
    raytrace.m_instance_value = module.get_raytrace_value32();
    raytrace.m_accel_value = module.get_raytrace_value64();
}

// Puts the frustum context's current module back on every way out.
class CurrentModuleScope {
public:
    CurrentModuleScope(GeometryFrustumCtx& frustum, const ModuleSceneObject& module)
        : m_frustum(frustum), m_saved(frustum.m_item_value)
    {
        m_frustum.m_item_value = reinterpret_cast<uintptr_t>(&module);
    }
    ~CurrentModuleScope() { m_frustum.m_item_value = m_saved; }
    CurrentModuleScope(const CurrentModuleScope&) = delete;
    CurrentModuleScope& operator=(const CurrentModuleScope&) = delete;

private:
    GeometryFrustumCtx& m_frustum;
    uint64_t m_saved;
};

GasGeometryPack* pack_of(const ModuleSceneObject& module, GeometryOverride* geometry_override)
{
    return dynamic_cast<GasGeometryPack*>(gas_of(const_cast<ModuleSceneObject&>(module), geometry_override));
}

void zero_boxes(const CoreBasicArray<unsigned int>& indices, RUzuzBbox3<float>* boxes)
{
    if (boxes && indices.get_count() != 0) std::memset(static_cast<void*>(boxes), 0, sizeof(RUzuzBbox3<float>) * indices.get_count());
}

} // namespace

void _ModuleGeometryPackCallbacks_::ray_hit(OfObject& object, const CtxEval& eval, CtxShader& shader,
                                            GeometryRaytraceCtx& raytrace)
{
    ModuleSceneObject* module = module_of(object);
    GasObject* gas = module ? gas_of(*module, raytrace.m_accel_pointer) : nullptr;
    if (!gas) return;
    prepare(*module, raytrace);
    if (raytrace.m_motion_mode != 0) gas->ray_hit_motion(eval, shader, raytrace);
    else gas->ray_hit_static(eval, shader, raytrace);
}

void _ModuleGeometryPackCallbacks_::ray_hit_nearest(OfObject& object, const CtxEval& eval, CtxShader& shader,
                                                    GeometryRaytraceCtx& raytrace)
{
    ModuleSceneObject* module = module_of(object);
    GasObject* gas = module ? gas_of(*module, raytrace.m_accel_pointer) : nullptr;
    if (!gas) return;
    prepare(*module, raytrace);
    if (raytrace.m_motion_mode != 0) gas->ray_hit_nearest_motion(eval, shader, raytrace);
    else gas->ray_hit_nearest_static(eval, shader, raytrace);
}

void _ModuleGeometryPackCallbacks_::frustum_hit(OfObject& object, const CtxEval& eval, CtxShader& shader,
                                                GeometryFrustumCtx& frustum)
{
    ModuleSceneObject* module = module_of(object);
    GasObject* gas = module ? gas_of(*module, frustum.m_geometry_override) : nullptr;
    if (!gas) return;
    const CurrentModuleScope scope(frustum, *module);
    gas->frustum_hit(eval, shader, frustum);
}

void _ModuleGeometryPackCallbacks_::get_sub_bbox_indices(const ModuleSceneObject& module,
                                                         GeometryOverride* geometry_override,
                                                         CoreVector<unsigned>& indices, const float& threshold)
{
    const GasGeometryPack* gas = pack_of(module, geometry_override);
    if (!gas) {
        indices.set_count(0);
        return;
    }
    gas->get_tree().get_island_nodes(indices, threshold);
}

void _ModuleGeometryPackCallbacks_::get_sub_bboxes(const ModuleSceneObject& module, GeometryOverride* geometry_override,
                                                   const CoreBasicArray<unsigned>& indices, RUzuzBbox3<float>* boxes)
{
    const GasGeometryPack* gas = pack_of(module, geometry_override);
    if (!gas) return zero_boxes(indices, boxes);
    gas->get_node_bboxes(indices, boxes);
}

void _ModuleGeometryPackCallbacks_::get_sub_bboxes_at(const ModuleSceneObject& module,
                                                      GeometryOverride* geometry_override, const CtxEval& eval,
                                                      const double& time, const CoreBasicArray<unsigned>& indices,
                                                      RUzuzBbox3<float>* boxes)
{
    const GasGeometryPack* gas = pack_of(module, geometry_override);
    if (!gas) return zero_boxes(indices, boxes);
    gas->get_node_bboxes_at(eval, time - eval.get_current_time(), indices, boxes);
}

GeometryOverride* _ModuleGeometryPackCallbacks_::get_geometry_override(OfObject& object,
                                                                       const GeometryOverrideConfig& config)
{
    ModuleSceneObject* module = module_of(object);
    if (!module) return nullptr;
    CoreArray<ModuleDisplacement*> own;
    module->get_displacements(own);
    bool agree = true;
    for (unsigned int i = 0; i < config.links.get_count() && agree; ++i) {
        ModuleDisplacement* displacement = config.links[i].displacement;
        if (displacement == ShadingGroupLinks::displacement_invalid) continue;
        // The empty link is no displacement, as the object's null entry is.
        if (displacement == ShadingGroupLinks::displacement_empty) displacement = nullptr;
        agree = (i < own.get_count() ? own[i] : nullptr) == displacement;
    }
    // -0.0 counts as 0: compared by value, never by bits.
    if (agree && config.scalar == 0.0) return nullptr;
    auto geometry_override = std::make_unique<GeometryResourceOverride>(object);
    geometry_override->configure(config.links, config.scalar);
    return geometry_override.release();
}
