#pragma once
// What an instance of a scene object overrides of its geometry: the
// shading-group links of the instance and a scalar (0 keeps the object's
// base geometry), and the override record a geometry module makes from
// them, which keeps one resource per id for that override.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "qd_base/core_array.h"
#include "qd_modules/scene_object_shading.h"
#include "qd_resources/resource_object.h"

class GeometryObject;
class ModuleDisplacement;
class OfObject;
class ResourceManager;

// The base of geometry overrides: a resource user (it holds resources) and
// an event object.
class GeometryOverride : public ResourceUser {
public:
    GeometryOverride() = default;
    ~GeometryOverride() override = default;
    CORE_DECLARE_CLASS(GeometryOverride, ResourceUser)

    // Its resources may go whenever their manager drops them.
    bool is_protected() const override { return false; }
};

class GeometryOverrideConfig {
public:
    // One per shading group of the object; a displacement of
    // ShadingGroupLinks::displacement_invalid leaves the object's.
    CoreArray<ShadingGroupLinks> links;
    double scalar = 0.0;
};

// One resource object per id, linked on first request through the
// manager of the override's object; the handler's end unlinks and destroys
// them, with the stages they hold.
class ResourceHandlerOverride {
public:
    explicit ResourceHandlerOverride(ResourceUser& owner) : m_owner(owner) {}
    ~ResourceHandlerOverride();
    ResourceHandlerOverride(const ResourceHandlerOverride&) = delete;
    ResourceHandlerOverride& operator=(const ResourceHandlerOverride&) = delete;

    void set_manager(ResourceManager* manager) { m_manager = manager; }
    // Null without a manager. Render threads may ask at once.
    ResourceObject* get_item(const int& id);
    // Drops the data of every item when serial is not the one given last
    // (the object's resource serial): stages built from the object before
    // an edit of it are made again. Edits and evaluations stay apart, as
    // for the object's own stages; a repeated serial costs one load.
    void drop_stale(const uint64_t& serial);
    // Drops the data of every item, whatever the serial (what the override
    // serves changed).
    void drop_all();

private:
    struct Link {
        int id;
        ResourceConnection connection;
    };
    ResourceUser& m_owner;
    ResourceManager* m_manager = nullptr;
    std::mutex m_mutex;  // guards m_links
    std::vector<Link> m_links;
    std::atomic<uint64_t> m_serial{0};
};

class GeometryResourceOverride : public GeometryOverride {
public:
    explicit GeometryResourceOverride(OfObject& object);
    ~GeometryResourceOverride() override;
    CORE_DECLARE_CLASS(GeometryResourceOverride, GeometryOverride)

    // Takes the links and the scalar: the displacement list becomes, group
    // by group, the link's displacement (none for the empty one) or, for
    // displacement_invalid, the object's own; displaced when one of them is
    // on.
    void configure(const CoreBasicArray<ShadingGroupLinks>& links, const double& scalar);

    OfObject& get_object() const { return m_object; }
    ResourceHandlerOverride& get_resource_handler() { return m_handler; }
    const bool& is_displaced() const { return m_displaced; }
    const double& get_scalar() const { return m_scalar; }
    const CoreArray<ModuleDisplacement*>& get_displacements() const { return m_displacements; }

    // The override's own base geometry, which its GEOMETRY stage serves
    // while the scalar is not 0 (null: the object's); as the module's
    // geometry, set by the loader that read it, not owned, and it must
    // outlive the override's stages.
    const GeometryObject* get_geometry() const { return m_geometry; }
    // Other curves drop the stages built from the ones before.
    void set_geometry(const GeometryObject* geometry);

private:
    OfObject& m_object;
    ResourceHandlerOverride m_handler;
    bool m_displaced = false;
    double m_scalar = 0.0;
    CoreArray<ModuleDisplacement*> m_displacements;
    const GeometryObject* m_geometry = nullptr;
};
