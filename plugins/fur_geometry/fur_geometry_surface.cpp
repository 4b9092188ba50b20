// The fur object's surface stages: the tube (or ribbon) of its curves, at
// rest and deformed, and the curves' properties seen through the tube.
#include <memory>

#include "fur_geometry/fur_geometry_module.h"
#include "geometry_pack/geometry_pack_tube.h"
#include "qd_curve/curve_mesh.h"
#include "qd_curve/curve_mesh_property.h"
#include "qd_curve/tube_mesh.h"
#include "qd_geom/geometry_property_collection.h"
#include "qd_modules/module_geometry_override.h"
#include "qd_of/of_object.h"

namespace {

typedef ModuleGeometry M;

// What a tube property loads its values from, on first use of a sample.
struct TubePropertyLoadDataInfo : public GeometryProperty::LoadDataInfo {
    // The record owns none of these three. Loading happens later than creation, so the curve
    // property, the tube property and the collection must all still exist when a sample is first
    // used.
    const CurveMeshProperty* curve_property = nullptr;
    TubeMeshProperty* tube_property = nullptr;
    const GeometryPropertyCollection* collection = nullptr;

    static void load(const unsigned int& sample, GeometryProperty::LoadDataInfo* info)
    {
        // The downcast holds because create_surface_properties pairs this function with a record
        // of exactly this type.
        auto* record = static_cast<TubePropertyLoadDataInfo*>(info);
        record->tube_property->init(sample, record->curve_property->get_values_property(sample));
        // Comes after init, so that the collection is told of the change once the sample's values
        // are in place.
        record->collection->advert_memory_changed();
    }
};

// Fetches the inputs of one request: from the module, or for an override.
class Inputs {
public:
    Inputs(ModuleSceneObject& module, GeometryResourceOverride* geometry_override)
        : m_module(module), m_override(geometry_override)
    {
    }
    ResourceData* fetch(const int& id)
    {
        // All inputs of a request come from the same source. Mixing them would build an overridden
        // surface from the module's ordinary curves.
        if (!m_override) return m_module.get_resource(id, nullptr);
        return m_module.get_resource_override(id, *m_override, nullptr);
    }

private:
    ModuleSceneObject& m_module;
    GeometryResourceOverride* m_override;
};

typedef _ModuleFurGeometryCallbacks_ C;

ResourceData* dispatch(OfObject& object, const int& id, GeometryResourceOverride* geometry_override)
{
    // Both entry points end here and differ only in the override, which is null for an ordinary
    // request.
    ModuleSceneObject* module = dynamic_cast<ModuleSceneObject*>(object.get_module());
    if (!module) return nullptr;
    Inputs in(*module, geometry_override);
    // A missing input or one that is not a CurveMesh becomes null in the cast, and create_surface
    // then returns null.
    if (id == M::RESOURCE_ID_SURFACE)
        return C::create_surface(object, dynamic_cast<CurveMesh*>(in.fetch(M::RESOURCE_ID_GEOMETRY)));
    // This input must agree with the dependency that on_attribute_change sets for a deformed or
    // animated object.
    if (id == M::RESOURCE_ID_SURFACE_DEFORMED)
        return C::create_surface(object, dynamic_cast<CurveMesh*>(in.fetch(M::RESOURCE_ID_GEOMETRY_DEFORMED)));
    if (id == M::RESOURCE_ID_SURFACE_PROPERTIES) {
        // The properties are tied to the surface at rest, not the deformed one, matching the
        // dependencies set in init_class.
        const auto* properties = dynamic_cast<const GeometryPropertyCollection*>(in.fetch(M::RESOURCE_ID_GEOMETRY_PROPERTIES));
        const auto* tube = dynamic_cast<const TubeMesh*>(in.fetch(M::RESOURCE_ID_SURFACE));
        return C::create_surface_properties(object, properties, tube);
    }
    return nullptr;
}

} // namespace

ResourceData* _ModuleFurGeometryCallbacks_::create_resource(OfObject& object, const int& id, void*)
{
    return dispatch(object, id, nullptr);
}

ResourceData* _ModuleFurGeometryCallbacks_::create_resource_override(OfObject& object, const int& id,
                                                                     GeometryResourceOverride& geometry_override, void*)
{
    return dispatch(object, id, &geometry_override);
}

TubeMesh* _ModuleFurGeometryCallbacks_::create_surface(OfObject& object, CurveMesh* curves)
{
    if (!curves) return nullptr;
    // The settings are read from the object at each build. An attribute that affects the tube also
    // belongs in surface_attributes() and deformed_surface_attributes(), or changing it would not
    // invalidate the surface. The caller receives ownership.
    return geometry_pack_build_tube(*curves, GeometryTubeSettings::read(object)).release();
}

GeometryPropertyCollection* _ModuleFurGeometryCallbacks_::create_surface_properties(
    OfObject&, const GeometryPropertyCollection* properties, const TubeMesh* tube)
{
    if (!properties || !tube) return nullptr;
    auto collection = std::make_unique<GeometryPropertyCollection>();
    CoreVector<GeometryProperty*> list;
    for (unsigned int p = 0; p < properties->get_property_count(); ++p) {
        const auto* curve_property = dynamic_cast<const CurveMeshProperty*>(properties->get_property(p));
        // Other kinds of property are skipped, so indices can shift: if the second of three is
        // skipped, source property 2 becomes tube property 1.
        if (!curve_property) continue;
        auto tube_property = std::make_unique<TubeMeshProperty>(*tube, *curve_property);
        auto record = std::make_unique<TubePropertyLoadDataInfo>();
        record->curve_property = curve_property;
        // These raw addresses stay valid after the later release() calls, which give up ownership
        // without moving the objects.
        record->tube_property = tube_property.get();
        record->collection = collection.get();
        // The record is handed over with the callback, and no sample is loaded here. This must
        // precede the next line, whose release() leaves tube_property null.
        tube_property->set_deferred_loading(&TubePropertyLoadDataInfo::load, record.release());
        list.add(tube_property.release());
    }
    // No curve property: no properties at all, not an empty collection.
    if (list.get_count() == 0) return nullptr;
    collection->set(list);
    return collection.release();
}
