/*
 * Keeps one resource per id for an override of a scene object's geometry and decides when the data
 * in those resources has to go. The constructor takes the manager from the object's factory, and
 * get_item links a resource the first time its id is asked for. configure and set_geometry drop
 * everything when the curves being served change, while drop_stale does so when the object's
 * serial moves. The list of links is shared by the threads that ask, so its mutex covers each
 * search and change made while the handler is in use.
 */
#include "qd_modules/module_geometry_override.h"

#include <string>

#include "qd_modules/module_displacement.h"
#include "qd_modules/module_scene_object.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_resources/resource_manager.h"

CORE_IMPLEMENT_CLASS(GeometryOverride, ResourceUser)
CORE_IMPLEMENT_CLASS(GeometryResourceOverride, GeometryOverride)

ResourceHandlerOverride::~ResourceHandlerOverride()
{
    if (!m_manager) return;
    // The keys are this handler's own: a resource left unused in the manager
    // would never be asked for again, and would hold its stage until the
    // manager ends.
    for (Link& link : m_links)
        if (link.connection.is_valid()) m_manager->unlink(link.connection, true);
}

ResourceObject* ResourceHandlerOverride::get_item(const int& id)
{
    // Held over both the search and the linking, so two threads asking for the same new id cannot
    // each add a link for it.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Link& link : m_links)
        if (link.id == id) return link.connection.get_resource();
    if (!m_manager) return nullptr;
    // A key of this handler's own: overrides never share their resources.
    const CoreString key = ResourceObject::make_unique_key(this) + ":" + CoreString(std::to_string(id).c_str());
    m_links.push_back({id, m_manager->link(m_owner, key, CoreBasicArray<CoreString>())});
    return m_links.back().connection.get_resource();
}

void ResourceHandlerOverride::drop_stale(const uint64_t& serial)
{
    if (m_serial.load(std::memory_order_acquire) == serial) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // A thread that waited for the lock finds the serial already stored by the one before it and
    // leaves alone any data rebuilt since. The serial is stored only after the drop, so the
    // unlocked check above cannot pass while old data is still there.
    if (m_serial.load(std::memory_order_relaxed) == serial) return;
    for (const Link& link : m_links)
        if (ResourceObject* resource = link.connection.get_resource())
            if (resource->get_data()) resource->set_data(nullptr);
    m_serial.store(serial, std::memory_order_release);
}

void ResourceHandlerOverride::drop_all()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Link& link : m_links)
        if (ResourceObject* resource = link.connection.get_resource())
            if (resource->get_data()) resource->set_data(nullptr);
}

GeometryResourceOverride::GeometryResourceOverride(OfObject& object) : m_object(object), m_handler(*this)
{
    m_handler.set_manager(object.get_factory().get_resource_manager());
}

GeometryResourceOverride::~GeometryResourceOverride() = default;

void GeometryResourceOverride::set_geometry(const GeometryObject* geometry)
{
    if (geometry == m_geometry) return;
    // The GEOMETRY stage serves the override's own curves only under a scalar.
    const bool served = m_geometry && m_scalar != 0.0;
    m_geometry = geometry;
    // Curves swapped under a scalar of 0 drop nothing, since they were not being served. Going
    // from null to curves under 0.5 does drop, because the stages held until then came from the
    // object.
    if (served || (geometry && m_scalar != 0.0)) m_handler.drop_all();
}

void GeometryResourceOverride::configure(const CoreBasicArray<ShadingGroupLinks>& links, const double& scalar)
{
    // Whether the override's own curves or the object's are served.
    if (m_geometry && (scalar != 0.0) != (m_scalar != 0.0)) m_handler.drop_all();
    // Stored only after the comparison above, which needs the old value: with curves set, 0 to 0.5
    // drops the data and 0.5 to 0.8 keeps it.
    m_scalar = scalar;
    CoreArray<ModuleDisplacement*> own;
    if (const ModuleSceneObject* module = dynamic_cast<const ModuleSceneObject*>(m_object.get_module()))
        module->get_displacements(own);
    m_displacements.set_count(links.get_count());
    m_displaced = false;
    for (unsigned int s = 0; s < links.get_count(); ++s) {
        ModuleDisplacement* displacement = links[s].displacement;
        // This test comes before the one for the empty mark, so an object's own entry that is the
        // empty mark also ends as null. A group past the end of the object's list gets null too.
        if (displacement == ShadingGroupLinks::displacement_invalid) displacement = s < own.get_count() ? own[s] : nullptr;
        if (displacement == ShadingGroupLinks::displacement_empty) displacement = nullptr;
        m_displacements[s] = displacement;
        if (displacement && !displacement->is_off()) m_displaced = true;
    }
}
