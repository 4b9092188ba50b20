#pragma once
// What shades the shading groups of the scene's objects.
//
// ShadingGroupLinks is one group's record: its material, clip map,
// displacement and shading variables, and a flag word. Each field may hold
// its empty sentinel (a distinct, non-null address of its own), which says
// that the group has nothing of that kind; a new record holds the four
// sentinels and no flag. SceneObjectShading keeps, per scene object (by
// its index in the scene), the records of its shading groups; the
// acceleration layer carries a pointer to one in every query.

#include <cstdint>
#include <vector>

class CtxEval;
class GeometryIntersection;
class GeometryRaytraceCtx;
class ModuleDisplacement;
class ModuleMaterial;
class ShadingVariablesCtx;

struct ShadingGroupLinks {
    // A clip map cuts hits away: the predicate, given its data, says
    // whether a hit stays. Without a predicate every hit stays.
    struct ClipMap {
        typedef bool (*Predicate)(const CtxEval& ctx, const GeometryRaytraceCtx& raytrace, const unsigned int& ray,
                                  const GeometryIntersection& hit, void* data);
        Predicate predicate = nullptr;
        void* data = nullptr;
    };

    static ModuleMaterial* const material_empty;
    static const ClipMap* const clip_map_empty;
    static ModuleDisplacement* const displacement_empty;
    // A link that leaves the group's displacement as the object has it (an
    // override's config); a switched-off displacement, never empty's.
    static ModuleDisplacement* const displacement_invalid;
    static const ShadingVariablesCtx* const shading_variables_empty;

    ModuleMaterial* material = material_empty;
    const ClipMap* clip_map = clip_map_empty;
    ModuleDisplacement* displacement = displacement_empty;
    const ShadingVariablesCtx* shading_variables = shading_variables_empty;
    uint32_t flags = 0;
};

class SceneObjectShading {
public:
    SceneObjectShading() = default;

    // The records of the object's shading groups, in group order,
    // replacing any it had.
    void set_object_links(const unsigned int& object, const ShadingGroupLinks* links, const unsigned int& count)
    {
        if (object >= m_objects.size()) m_objects.resize(object + 1);
        m_objects[object].assign(links, links + count);
    }
    // Null for an object without records or a group beyond its records.
    const ShadingGroupLinks* get_links(const unsigned int& object, const unsigned int& group) const
    {
        if (object >= m_objects.size() || group >= m_objects[object].size()) return nullptr;
        return &m_objects[object][group];
    }
    unsigned int get_object_count() const { return static_cast<unsigned int>(m_objects.size()); }
    unsigned int get_group_count(const unsigned int& object) const
    {
        return object < m_objects.size() ? static_cast<unsigned int>(m_objects[object].size()) : 0;
    }

private:
    std::vector<std::vector<ShadingGroupLinks>> m_objects;
};
