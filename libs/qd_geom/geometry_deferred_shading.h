// Deferred shading: materials (volumes above all) that collect every sample
// of a ray through one object before shading them together in depth order.
//
// GeometryDeferredShading keeps, per ray and object, what rebuilds a hit
// record for any sample later: the scene-object chain and indices, the
// instance's world matrix (and the end-of-interval one with motion), the
// ray, the time and the local eye direction. It holds one group per shading
// group of the object, each configured with its shading class, material,
// shading variables and opacity; a material adds its samples to its group's
// sample list (a depth and a fixed-size payload each) and reads them sorted
// by depth. GeometryDeferredShadingPool recycles groups and sample lists;
// the end-of-interval matrix and custom data come from the intersection
// map's pools. Everything belongs to one shading context, one thread.
#pragma once

#include "qd_base/core_basic_array.h"
#include "qd_base/core_pool.h"
#include "qd_geom/geometry_custom_data.h"
#include "qd_geom/geometry_descriptors.h"
#include "qd_geom/geometry_free_stack.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_modules/module_types.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

class GeometryDeferredShading;
class GeometryDeferredShadingPool;
class GeometryIntersection;
class GeometryRaytraceCtx;
class OfClass;
class ShadingVariableAccessor;

// The samples of one group: depths in insertion order, each with a payload
// of get_data_size() bytes. Buffers keep their capacity across uses.
class GeometryDeferredShadingData {
public:
    // A deep copy: the copy has its own buffers (empty when the heap has no
    // room for them).
    GeometryDeferredShadingData(const GeometryDeferredShadingData& other);
    GeometryDeferredShadingData& operator=(const GeometryDeferredShadingData& other);

    // Empties the list for payloads of size bytes.
    void init(const unsigned long long& size);
    // Empties the list with payload size 0.
    void clear() { init(0); }

    // Appends a sample at depth and returns its payload slot; null, and the
    // list unchanged, when the buffers cannot grow.
    void* add(const double& depth);
    // The same, then the payload is copied from source.
    void* add(const double& depth, const void* source);

    const uint32_t& get_count() const { return m_count; }
    const unsigned long long& get_data_size() const { return m_payload_size; }
    const double& get_min_depth() const { return m_min_depth; }
    const double& get_max_depth() const { return m_max_depth; }
    const double& get_depth(const unsigned int& i) const { return m_depths.get()[i]; }
    void* get_data(const unsigned int& i) const { return m_payload.get() + m_payload_size * i; }
    // A view that owns nothing.
    CoreBasicArray<double> get_depths() const { return CoreBasicArray<double>(m_depths.get(), m_count); }
    // The sample indices by ascending depth (NaN depths last); sorted again
    // only after samples were added.
    const CoreBasicArray<unsigned int>& get_depth_order() const;

    // The list, its payload capacity and 8 bytes per depth slot.
    unsigned long long get_memory_size() const;

    // The payload capacity for sample count + 1: unchanged when it
    // suffices, else max(2 x capacity, 16 x size), in 64 bits. False when
    // the samples alone would not fit in the address space.
    static bool grow_payload_capacity(const unsigned long long& capacity, const unsigned long long& size,
                                      const uint32_t& count, unsigned long long& grown);

private:
    friend class GeometryDeferredShadingPool;
    friend struct GeometryDeferredShadingDataDelete;
    GeometryDeferredShadingData() = default;
    ~GeometryDeferredShadingData() = default;

    struct FreeBlock {
        void operator()(void* block) const { std::free(block); }
    };

    double m_min_depth = 1e308;
    double m_max_depth = -1e308;
    std::unique_ptr<double, FreeBlock> m_depths;
    std::unique_ptr<unsigned char, FreeBlock> m_payload;
    unsigned long long m_payload_capacity = 0;
    unsigned long long m_payload_size = 0;
    uint32_t m_depth_capacity = 0;
    uint32_t m_count = 0;
    mutable CoreBasicArray<unsigned int> m_depth_order;
    mutable std::unique_ptr<unsigned int[]> m_order_storage;
    mutable uint32_t m_order_capacity = 0;
};

struct GeometryDeferredShadingDataDelete {
    void operator()(GeometryDeferredShadingData* data) const { delete data; }
};

class GeometryDeferredShadingGroup {
public:
    GeometryDeferredShadingGroup& operator=(const GeometryDeferredShadingGroup& other) = default;

    void configure(const OfClass* shading_class, ModuleMaterial* material, const ShadingVariableAccessor* variables,
                   const float& opacity)
    {
        m_shading_class = shading_class;
        m_shading_material = material;
        m_shading_variables = variables;
        m_shading_opacity = opacity;
    }

    // Takes a sample list from the record's pool when the group has none,
    // and empties it for payloads of size bytes.
    GeometryDeferredShadingData* alloc_data(const unsigned long long& size);
    GeometryDeferredShadingData* alloc_shading_data(const unsigned long long& size) { return alloc_data(size); }
    // Gives the sample list back to the pool.
    void free_data();
    void free_shading_data() { free_data(); }
    GeometryDeferredShadingData* get_data() const { return m_data; }
    GeometryDeferredShadingData* get_shading_data() const { return m_data; }
    // The group owns the block and gives it back to the custom-data pool.
    void set_custom_data(GeometryCustomData* block) { m_custom_data = block; }
    GeometryCustomData* get_custom_data() const { return m_custom_data; }

    const OfClass* get_shading_class() const { return m_shading_class; }
    ModuleMaterial* get_shading_material() const { return m_shading_material; }
    const ShadingVariableAccessor* get_shading_variables() const { return m_shading_variables; }
    const float& get_shading_opacity() const { return m_shading_opacity; }
    const uint32_t& get_shading_group_index() const { return m_shading_group_index; }
    GeometryDeferredShading* get_owner() const { return m_owner; }
    unsigned int get_material_index() const;

    const unsigned int& get_geometry_index() const;
    const unsigned int& get_local_geometry_index() const;
    const unsigned int& get_visibility_index() const;
    const GeometrySourceHierarchy& get_scene_objects() const;
    const unsigned int& get_scene_object_count() const;
    ModuleSceneObject* get_scene_object(const unsigned int& i) const;
    const unsigned int& get_scene_object_index(const unsigned int& i) const;
    ModuleSceneObject* get_first_scene_object() const;
    const unsigned int& get_first_scene_object_index() const;
    ModuleSceneObject* get_last_scene_object() const;
    const unsigned int& get_last_scene_object_index() const;
    ModuleSceneObject* get_first_visibility_object() const;
    const unsigned int& get_first_visibility_object_index() const;
    const RUzuzMatrix4x4<double>& get_world_matrix() const;
    RUzuzMatrix4x4<double>* get_world_matrix_dt() const;
    const RUzuzRay* get_ray() const;
    const RUzuzVec3<double>& get_local_eye_dir() const;
    const double& get_time() const;
    const double& get_time_delta() const;

    // The record's prepare_intersection for this group.
    void prepare_intersection(GeometryIntersection& record) const;

    unsigned long long get_memory_size() const { return sizeof(*this); }

    // The deferred-shading context chains the groups of one shading class here.
    GeometryDeferredShadingGroup* m_next = nullptr;

private:
    friend class GeometryDeferredShading;
    friend class GeometryDeferredShadingPool;
    friend struct GeometryDeferredShadingGroupDelete;
    GeometryDeferredShadingGroup() = default;
    GeometryDeferredShadingGroup(const GeometryDeferredShadingGroup&) = default;
    // Gives an attached sample list back to the owner's pool.
    ~GeometryDeferredShadingGroup();
    // Belongs to owner as group index; unchained; a sample list still
    // attached goes back to the pool.
    void init(GeometryDeferredShading* owner, const uint32_t& index);

    GeometryDeferredShading* m_owner = nullptr;
    const OfClass* m_shading_class = nullptr;
    ModuleMaterial* m_shading_material = nullptr;
    const ShadingVariableAccessor* m_shading_variables = nullptr;
    GeometryDeferredShadingData* m_data = nullptr;
    GeometryCustomData* m_custom_data = nullptr;
    float m_shading_opacity = 0.0f;
    uint32_t m_shading_group_index = 0;
};

struct GeometryDeferredShadingGroupDelete {
    void operator()(GeometryDeferredShadingGroup* group) const { delete group; }
};

// Free groups and sample lists. What is on the stacks belongs to the pool.
class GeometryDeferredShadingPool {
public:
    GeometryDeferredShadingPool() = default;
    // A copy starts with empty stacks: nothing is ever shared.
    GeometryDeferredShadingPool(const GeometryDeferredShadingPool&) {}
    // Destroys this pool's free items; nothing is taken from other.
    GeometryDeferredShadingPool& operator=(const GeometryDeferredShadingPool& other);
    ~GeometryDeferredShadingPool() = default;

    const uint32_t& get_free_data_count() const { return m_free_data.get_count(); }
    const uint32_t& get_free_group_count() const { return m_free_groups.get_count(); }
    unsigned long long get_memory_size() const;

private:
    friend class GeometryDeferredShading;
    friend class GeometryDeferredShadingGroup;

    // A free one, or a new empty one.
    GeometryDeferredShadingData* new_shading_data();
    GeometryDeferredShadingGroup* new_shading_group();
    void free_shading_data(GeometryDeferredShadingData* data);
    // The group holds no sample list.
    void free_shading_group(GeometryDeferredShadingGroup* group);

    GeometryFreeStack<GeometryDeferredShadingData, GeometryDeferredShadingDataDelete> m_free_data;
    GeometryFreeStack<GeometryDeferredShadingGroup, GeometryDeferredShadingGroupDelete> m_free_groups;
};

class GeometryDeferredShading {
public:
    typedef RUzuzMatrix4x4<double> Mat;

    GeometryDeferredShading(GeometryDeferredShadingPool& pool, GeometryCustomDataPool& custom_data_pool,
                            CorePool<Mat>& matrix_pool);
    // Gives every group, sample list, custom data and the matrix back.
    ~GeometryDeferredShading();

    // Takes group_count groups for the hit of ray in ctx (the object
    // descriptor, instance frame and world ray of the context) after giving
    // back everything of the previous use.
    void init(const GeometryRaytraceCtx& ctx, const unsigned int& ray, const unsigned int& group_count);
    void configure_shading_group(const unsigned int& index, const OfClass* shading_class, ModuleMaterial* material,
                                 const ShadingVariableAccessor* variables, const float& opacity)
    {
        m_groups[index]->configure(shading_class, material, variables, opacity);
    }
    GeometryDeferredShadingGroup& get_shading_group(const unsigned int& index) const { return *m_groups[index]; }
    GeometryDeferredShadingGroup& operator[](const unsigned int& index) const { return *m_groups[index]; }
    const uint32_t& get_shading_group_count() const { return m_shading_group_count; }

    // The record's hit as group's: scene objects, indices, world matrices,
    // ray, time and eye direction, and the group's shading data. The
    // end-of-interval matrix stays this record's. The record's distance,
    // radius, smoothing factor, custom data, links and transmission are kept.
    void prepare_intersection(const GeometryDeferredShadingGroup& group, GeometryIntersection& record) const;

    const GeometrySourceHierarchy& get_scene_objects() const { return m_scene_objects; }
    const unsigned int& get_scene_object_count() const { return m_scene_objects.get_count(); }
    ModuleSceneObject* get_scene_object(const unsigned int& i) const { return m_scene_objects[i].object; }
    const unsigned int& get_scene_object_index(const unsigned int& i) const { return m_scene_objects[i].index; }
    ModuleSceneObject* get_first_scene_object() const { return get_scene_object(0); }
    const unsigned int& get_first_scene_object_index() const { return get_scene_object_index(0); }
    ModuleSceneObject* get_last_scene_object() const { return get_scene_object(last_entry()); }
    const unsigned int& get_last_scene_object_index() const { return get_scene_object_index(last_entry()); }
    ModuleSceneObject* get_first_visibility_object() const { return get_scene_object(visibility_entry()); }
    const unsigned int& get_first_visibility_object_index() const { return get_scene_object_index(visibility_entry()); }
    const unsigned int& get_geometry_index() const { return m_geometry_index; }
    const unsigned int& get_visibility_index() const { return m_visibility_index; }
    const unsigned int& get_local_geometry_index() const { return m_local_geometry_index; }
    const unsigned int& get_material_offset() const { return m_material_offset; }
    const Mat& get_world_matrix() const { return m_world_matrix; }
    Mat* get_world_matrix_dt() const { return m_world_matrix_dt; }
    const RUzuzRay* get_ray() const { return m_ray; }
    const RUzuzVec3<double>& get_local_eye_dir() const { return m_local_eye_dir; }
    const double& get_time() const { return m_time; }
    const double& get_time_delta() const { return m_time_delta; }

    GeometryDeferredShadingPool& get_pool() const { return *m_pool; }
    GeometryCustomDataPool& get_custom_data_pool() const { return *m_custom_data_pool; }

    // The record, 12 with a group array and 8 per slot of it.
    unsigned long long get_memory_size() const;

private:
    // An empty record over the same pools.
    GeometryDeferredShading(const GeometryDeferredShading& other);
    // Copies nothing.
    GeometryDeferredShading& operator=(const GeometryDeferredShading&) { return *this; }

    void clear_all();
    unsigned int last_entry() const { return m_scene_objects.get_count() - 1; }
    unsigned int visibility_entry() const { return m_visibility_index == 0xFFFFFFFFu ? 0u : m_visibility_index; }

    GeometryDeferredShadingPool* m_pool;
    GeometryCustomDataPool* m_custom_data_pool;
    CorePool<Mat>* m_matrix_pool;
    GeometrySourceHierarchy m_scene_objects;
    uint32_t m_visibility_index = 0xFFFFFFFFu;
    uint32_t m_geometry_index = 0xFFFFFFFFu;
    uint32_t m_local_geometry_index = 0;
    uint32_t m_material_offset = 0;
    Mat m_world_matrix;
    Mat* m_world_matrix_dt = nullptr;  // from the matrix pool; null without motion
    const RUzuzRay* m_ray = nullptr;
    RUzuzVec3<double> m_local_eye_dir;
    double m_time = 0.0;
    double m_time_delta = 0.0;
    uint32_t m_shading_group_count = 0;
    std::unique_ptr<GeometryDeferredShadingGroup*[]> m_groups;
    uint32_t m_group_capacity = 0;
};
