/*
 * Gives a scene object neutral base answers, such as no hits and zero counts, and routes the
 * richer queries to whatever is installed for it. A sub-box query goes to the function set on the
 * module itself, then to the class's table, then to a static default that rounds the object's own
 * box outward to float. A resource asked for under an override is looked up in that override's
 * handler first, and built under the resource's lock by the stage source or the class's table when
 * nothing is kept. Displacements are read from the object's links at each call, with the stored
 * list as the fallback.
 */
#include "qd_modules/module_scene_object.h"

#include "qd_modules/module_displacement.h"
#include "qd_modules/module_geometry_override.h"
#include "qd_modules/module_stage_source.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_resources/resource_object.h"

#include <cfloat>
#include <cmath>
#include <memory>

CORE_IMPLEMENT_CLASS(ModuleSceneObject, ModuleSceneItem)

namespace {

// The largest float not above v and the smallest not below it (beyond the
// float range the extreme finite value or the infinity on that side); a NaN
// stays one.
float float_below(const double& v)
{
    if (std::isnan(v)) return NAN;
    // The range is settled before the cast below, because converting a finite double beyond the
    // float range is undefined. 1e300 gives FLT_MAX, the largest finite float under it, while
    // -1e300 has no finite float under it and gives -INFINITY.
    if (v >= double(FLT_MAX)) return std::isinf(v) ? INFINITY : FLT_MAX;
    if (v < -double(FLT_MAX)) return -INFINITY;
    const float f = static_cast<float>(v);
    // The cast may round either way, and widening f back to double is exact, so the comparison
    // shows which way it went. 0.1 becomes about 0.1000000015, which is above v, so the next float
    // down, about 0.099999994, is returned; 0.5 is exact and stays.
    return double(f) > v ? std::nextafter(f, -INFINITY) : f;
}
float float_above(const double& v)
{
    if (std::isnan(v)) return NAN;
    // The mirror of float_below: -1e300 gives -FLT_MAX and 1e300 gives INFINITY.
    if (v <= -double(FLT_MAX)) return std::isinf(v) ? -INFINITY : -FLT_MAX;
    if (v > double(FLT_MAX)) return INFINITY;
    const float f = static_cast<float>(v);
    // 0.7 casts to about 0.699999988, below v, so the next float up, about 0.70000005, is
    // returned.
    return double(f) < v ? std::nextafter(f, INFINITY) : f;
}

// Minimums go down and maximums go up, axis by axis. With a plain cast a maximum of 0.7 would end
// at about 0.699999988 and leave a sliver of the object outside its box.
RUzuzBbox3<float> outward(const RUzuzBbox3<double>& box)
{
    RUzuzBbox3<float> narrowed;
    for (unsigned int i = 0; i < 3; ++i) {
        narrowed.min[i] = float_below(box.min[i]);
        narrowed.max[i] = float_above(box.max[i]);
    }
    return narrowed;
}

// The result can be null, so callers test it before they read a slot.
const ModuleSceneObjectCallbacks* table_of(const ModuleSceneObject& object)
{
    return object.get_callbacks<ModuleSceneObjectCallbacks>();
}

} // namespace

// These bodies do not forward to the table's slots of the same names. A class that overrides none
// of them adds no hit to the context through these calls.
void ModuleSceneObject::ray_hit(const CtxEval&, CtxShader&, GeometryRaytraceCtx&) const {}
void ModuleSceneObject::ray_hit_nearest(const CtxEval&, CtxShader&, GeometryRaytraceCtx&) const {}
void ModuleSceneObject::frustum_hit(const CtxEval&, CtxShader&, GeometryFrustumCtx&) const {}
void ModuleSceneObject::ray_frustum_hit(const CtxEval&, CtxShader&, GeometryRayFrustumCtx&) const {}

double ModuleSceneObject::get_geometry_count() const { return 0.0; }
double ModuleSceneObject::get_primitive_count() const { return 0.0; }
unsigned int ModuleSceneObject::get_shading_group_count() const { return 0; }

RUzuzBbox3<double> ModuleSceneObject::get_bbox(const bool&, GeometryOverride*) const { return RUzuzBbox3<double>(); }

// Time and context are dropped and the virtual get_bbox answers, so a class that overrides only
// get_bbox gives the same box at every time. A class whose box changes with time has to override
// this one too.
RUzuzBbox3<double> ModuleSceneObject::get_bbox_at(const CtxEval&, const double&, const bool& evaluate,
                                                  GeometryOverride* geometry_override) const
{
    return get_bbox(evaluate, geometry_override);
}

void ModuleSceneObject::get_sub_bbox_indices(GeometryOverride* geometry_override, CoreVector<unsigned int>& nodes,
                                             const float& threshold) const
{
    const ModuleSceneObjectCallbacks* table = table_of(*this);
    // Each slot is chosen on its own, so a module may fill one and leave the others to its class.
    // A null slot in the table is passed over as well, which means the call below has a function
    // to run in every case.
    const auto slot = m_sub_boxes.get_sub_bbox_indices ? m_sub_boxes.get_sub_bbox_indices
                      : table && table->get_sub_bbox_indices ? table->get_sub_bbox_indices
                                                            : &ModuleSceneObjectCallbacks::default_sub_bbox_indices;
    slot(*this, geometry_override, nodes, threshold);
}

void ModuleSceneObject::get_sub_bboxes(GeometryOverride* geometry_override, const CoreBasicArray<unsigned int>& nodes,
                                       RUzuzBbox3<float>* boxes) const
{
    const ModuleSceneObjectCallbacks* table = table_of(*this);
    const auto slot = m_sub_boxes.get_sub_bboxes ? m_sub_boxes.get_sub_bboxes
                      : table && table->get_sub_bboxes ? table->get_sub_bboxes
                                                      : &ModuleSceneObjectCallbacks::default_sub_bboxes;
    // One box is written per node, so boxes must have room for nodes.get_count() entries.
    slot(*this, geometry_override, nodes, boxes);
}

void ModuleSceneObject::get_sub_bboxes_at(GeometryOverride* geometry_override, const CtxEval& ctx,
                                          const double& time, const CoreBasicArray<unsigned int>& nodes,
                                          RUzuzBbox3<float>* boxes) const
{
    const ModuleSceneObjectCallbacks* table = table_of(*this);
    const auto slot = m_sub_boxes.get_sub_bboxes_at ? m_sub_boxes.get_sub_bboxes_at
                      : table && table->get_sub_bboxes_at ? table->get_sub_bboxes_at
                                                         : &ModuleSceneObjectCallbacks::default_sub_bboxes_at;
    slot(*this, geometry_override, ctx, time, nodes, boxes);
}

ResourceData* ModuleSceneObject::get_gas_data(GeometryOverride* geometry_override)
{
    // The cast gives null both for no override and for an override of another kind; either way the
    // object's own GAS resource is returned.
    if (auto* resource_override = dynamic_cast<GeometryResourceOverride*>(geometry_override))
        return get_resource_override(RESOURCE_ID_GAS, *resource_override, nullptr);
    return get_resource(RESOURCE_ID_GAS);
}

void ModuleSceneObject::get_displacements(CoreArray<ModuleDisplacement*>& displacements) const
{
    // The links of the object's "displacements", as they are now: an edit
    // of a linked displacement, or a new link, is there at the next build.
    const OfObject* object = get_object();
    const OfAttr* links = object ? object->attribute_exists("displacements") : nullptr;
    // A missing object, a missing attribute, one that is not a reference and an empty list all
    // lead to the list stored by set_displacements.
    if (!links || links->get_type() != OfAttr::TYPE_REFERENCE || links->get_value_count() == 0) {
        displacements = m_displacements;
        return;
    }
    displacements.set_count(links->get_value_count());
    for (unsigned int i = 0; i < displacements.get_count(); ++i) {
        const OfObject* linked = links->get_object(i, OfAttr::VALUE_PAGE_LIVE, true);
        // A link that is empty or leads to another kind of module leaves a null in its place
        // instead of being skipped, so entry i still belongs to shading group i.
        displacements[i] = linked ? dynamic_cast<ModuleDisplacement*>(linked->get_module()) : nullptr;
    }
}

ResourceData* ModuleSceneObject::get_resource_override(const int& id, GeometryResourceOverride& geometry_override,
                                                       void* data) const
{
    OfObject* object = get_object();
    if (!object) return nullptr;
    // What the override kept was built from the object as it was.
    geometry_override.get_resource_handler().drop_stale(get_resource_serial());
    // Looked up only after the stale entries are dropped, otherwise data built from the earlier
    // state of the object could be returned. This first look takes no lock, so requests for data
    // already built do not wait on each other.
    ResourceObject* kept = geometry_override.get_resource_handler().get_item(id);
    if (kept)
        if (ResourceData* found = kept->get_data()) return found;
    // Built once: the second look under the resource's own lock.
    struct Unlock {
        // Null when the handler has no resource for the id; then nothing is locked and the
        // destructor does nothing. Otherwise the lock is released on every way out, including the
        // early returns below.
        ResourceObject* resource;
        ~Unlock()
        {
            if (resource) resource->unlock();
        }
    } unlock{kept};
    if (kept) {
        kept->lock();
        // Another thread may have finished building between the first look and the lock, and its
        // data is then used instead of building a second copy.
        if (ResourceData* found = kept->get_data()) return found;
    }
    ResourceData* supplied = nullptr;
    bool owned = true;
    ModuleStageSource* source = ModuleStageSource::get_installed();
    auto& module = const_cast<ModuleSceneObject&>(*this);
    if (!source || !source->supply_override(module, id, geometry_override, data, supplied, owned)) {
        const ModuleSceneObjectCallbacks* table = table_of(*this);
        supplied = table && table->create_resource_override
                       ? table->create_resource_override(*object, id, geometry_override, data)
                       : nullptr;
        // Set again because the source received owned by reference and may have changed it before
        // declining; what the table's function creates is to be kept by the override.
        owned = true;
    }
    // Shared data is not stored in the handler, so the source is asked again at the next request.
    // It is returned even when kept is null.
    if (!owned) return supplied;
    std::unique_ptr<ResourceData> made(supplied);
    // With no resource to hold it, the new data is deleted by made. When nothing was built,
    // nothing is stored, so the next request tries again.
    if (!kept || !made) return nullptr;
    kept->set_data(made.get());
    // The resource holds the data from here on, so made gives it up without deleting it and the
    // caller must not delete it either.
    return made.release();
}

void ModuleSceneObjectCallbacks::init_callbacks(OfClassCallbacks& target)
{
    // The base part is filled first, whatever kind of table target is; the slots below are copied
    // only when it is a table of this kind. They are copied as they stand, nulls included, over
    // what target held.
    ModuleSceneItemCallbacks::init_callbacks(target);
    ModuleSceneObjectCallbacks* table = dynamic_cast<ModuleSceneObjectCallbacks*>(&target);
    if (!table) return;
    table->ray_hit = ray_hit;
    table->ray_hit_nearest = ray_hit_nearest;
    table->frustum_hit = frustum_hit;
    table->get_geometry_override = get_geometry_override;
    table->create_resource_override = create_resource_override;
    table->get_sub_bbox_indices = get_sub_bbox_indices;
    table->get_sub_bboxes = get_sub_bboxes;
    table->get_sub_bboxes_at = get_sub_bboxes_at;
}

void ModuleSceneObjectCallbacks::default_sub_bbox_indices(const ModuleSceneObject&, GeometryOverride*,
                                                          CoreVector<unsigned int>& nodes, const float&)
{
    // Existing entries in nodes stay. The number matters little to the default box functions,
    // which give every node the whole box.
    nodes.add(0u);
}

void ModuleSceneObjectCallbacks::default_sub_bboxes(const ModuleSceneObject& object,
                                                    GeometryOverride* geometry_override,
                                                    const CoreBasicArray<unsigned int>& nodes,
                                                    RUzuzBbox3<float>* boxes)
{
    // Computed once before the loop, since the box does not depend on the node. The virtual
    // get_bbox is called, so a class that overrides only its box gets matching sub-boxes without
    // filling a slot.
    const RUzuzBbox3<float> box = outward(object.get_bbox(true, geometry_override));
    for (unsigned int i = 0; i < nodes.get_count(); ++i) boxes[i] = box;
}

void ModuleSceneObjectCallbacks::default_sub_bboxes_at(const ModuleSceneObject& object,
                                                       GeometryOverride* geometry_override, const CtxEval& ctx,
                                                       const double& time,
                                                       const CoreBasicArray<unsigned int>& nodes,
                                                       RUzuzBbox3<float>* boxes)
{
    const RUzuzBbox3<float> box = outward(object.get_bbox_at(ctx, time, true, geometry_override));
    for (unsigned int i = 0; i < nodes.get_count(); ++i) boxes[i] = box;
}

ModuleMaterial* ModuleSceneObject::get_material(const unsigned int& group) const
{
    return group < m_shading_groups.size() ? m_shading_groups[group].material : nullptr;
}

const CoreString& ModuleSceneObject::get_shading_group(const unsigned int& group) const
{
    return group < m_shading_groups.size() ? m_shading_groups[group].name : CoreString::get_null_string();
}

void ModuleSceneObject::set_shading_group(const unsigned int& group, const CoreString& name, ModuleMaterial* material)
{
    // Groups may be set in any order: setting group 3 on an empty list makes four entries, with 0
    // to 2 left with an empty name and a null material. Growing can move the entries, so a name
    // reference taken earlier from get_shading_group must not be used afterwards.
    if (group >= m_shading_groups.size()) m_shading_groups.resize(group + 1);
    m_shading_groups[group].name = name;
    m_shading_groups[group].material = material;
}
