// The plain records from which a hit record is filled: the chain of scene
// objects and the geometry that was reached, where on it and when, and the
// medium it lies in.
#pragma once

#include "qd_math/ruzuz_vec.h"
#include "qd_modules/module_types.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

class GeometryObject;

// One scene object on the way to a hit.
struct GeometrySourceEntry {
    unsigned int index = 0;                       // the scene object's index
    ModuleSceneObject* object = nullptr;          // not owned
    GeometryOverride* geometry_override = nullptr;  // not owned, may be null
};

// The scene objects through which a hit was reached, outermost first. Four
// entries live inside the object; deeper instancing moves the list to one
// heap block of exactly the entries needed (no doubling, so deep but rare
// chains cost no slack). The list never shrinks while it lives, so a reused
// record keeps its block.
class GeometrySourceHierarchy {
public:
    static constexpr unsigned int INLINE_CAPACITY = 4;

    GeometrySourceHierarchy() = default;
    GeometrySourceHierarchy(const GeometrySourceHierarchy& other) { *this = other; }
    GeometrySourceHierarchy(GeometrySourceHierarchy&& other) { *this = other; }
    GeometrySourceHierarchy& operator=(const GeometrySourceHierarchy& other)
    {
        if (this == &other) return *this;
        set_count(other.m_count);
        const GeometrySourceEntry* from = other.get_items();
        GeometrySourceEntry* to = get_items();
        for (unsigned int i = 0; i < m_count; ++i) to[i] = from[i];
        return *this;
    }
    GeometrySourceHierarchy& operator=(GeometrySourceHierarchy&& other) { return *this = other; }
    ~GeometrySourceHierarchy() = default;

    const unsigned int& get_count() const { return m_count; }
    const unsigned int& get_capacity() const { return m_capacity; }
    bool is_on_heap() const { return m_heap != nullptr; }
    GeometrySourceEntry* get_items() { return m_heap ? m_heap.get() : m_inline_items; }
    const GeometrySourceEntry* get_items() const { return m_heap ? m_heap.get() : m_inline_items; }
    GeometrySourceEntry& operator[](const unsigned int& i) { return get_items()[i]; }
    const GeometrySourceEntry& operator[](const unsigned int& i) const { return get_items()[i]; }

    // Exactly count entries; new ones are index 0 with null pointers. When
    // the heap cannot supply the room the list keeps its old size.
    void set_count(const unsigned int& count)
    {
        if (count > m_capacity && !reserve_exactly(count)) return;
        GeometrySourceEntry* items = get_items();
        for (unsigned int i = m_count; i < count; ++i) items[i] = GeometrySourceEntry();
        m_count = count;
    }

    unsigned long long get_heap_size() const
    {
        return m_heap ? sizeof(GeometrySourceEntry) * static_cast<unsigned long long>(m_capacity) : 0;
    }

private:
    struct FreeBlock {
        void operator()(GeometrySourceEntry* block) const { std::free(block); }
    };

    bool reserve_exactly(const unsigned int& capacity)
    {
        const size_t bytes = sizeof(GeometrySourceEntry) * static_cast<size_t>(capacity);
        if (m_heap) {
            void* grown = std::realloc(m_heap.get(), bytes);
            if (!grown) return false;
            (void)m_heap.release();
            m_heap.reset(static_cast<GeometrySourceEntry*>(grown));
        } else {
            std::unique_ptr<GeometrySourceEntry, FreeBlock> block(static_cast<GeometrySourceEntry*>(std::malloc(bytes)));
            if (!block) return false;
            for (unsigned int i = 0; i < m_count; ++i) block.get()[i] = m_inline_items[i];
            m_heap = std::move(block);
        }
        m_capacity = capacity;
        return true;
    }

    GeometrySourceEntry m_inline_items[INLINE_CAPACITY];
    std::unique_ptr<GeometrySourceEntry, FreeBlock> m_heap;  // null while the entries are inline
    unsigned int m_capacity = INLINE_CAPACITY;
    unsigned int m_count = 0;
};

// Which scene objects and geometry a hit belongs to.
struct GeometryObjectDescriptor {
    GeometrySourceHierarchy scene_objects;
    unsigned int geometry_index = 0xFFFFFFFFu;
    unsigned int material_index = 0xFFFFFFFFu;
    // Position in scene_objects of the first entry that decides visibility;
    // 0xFFFFFFFF for none (readers then use entry 0).
    unsigned int first_visibility_entry = 0xFFFFFFFFu;
    unsigned int local_geometry_index = 0;
    const GeometryObject* base_geometry = nullptr;      // not owned
    const GeometryObject* deformed_geometry = nullptr;  // not owned; the base when not deformed
};

// Where on the geometry and when.
struct GeometrySampleDescriptor {
    unsigned int vertex_id = 0xFFFFFFFFu;
    unsigned int primitive_id = 0xFFFFFFFFu;
    unsigned int sub_primitive_id = 0xFFFFFFFFu;
    double u = 0.0, v = 0.0, w = 0.0;
    double sub_u = 0.0, sub_v = 0.0, sub_w = 0.0;
    double time = 0.0;
    double time_delta = 0.0;
    RUzuzVec3<double> local_eye_dir;
};

// The medium at the hit. The default is an opaque, infinitely thin medium
// of the largest finite density.
struct GeometryMediumDescriptor {
    float opacity = 1.0f;
    float thickness = 0.0f;
    float density = 3.40282347e38f;
    RUzuzVec3<float> density_diff;
};
