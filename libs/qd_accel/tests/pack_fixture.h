/*
 * Collects the parallel arrays from which a geometry pack is created and lets a finished pack
 * stand as one scene object. PackInputs gathers items and geometries, then passes views of its
 * vectors to one of the two forms of create. PackObjects registers a class whose modules are
 * PackObject and whose sub-box callbacks go to the pack, so a tree over these objects gets both
 * its boxes and its hits from the pack. Packs and geometries are held by plain pointer and must
 * outlive their use here.
 */
#pragma once
// Test support for geometry packs: the arrays of a pack's create in one
// record, and a scene object over a pack (its sub-boxes are the pack's
// island nodes, its queries the pack's) for packs under the scene tree.

#include <gtest/gtest.h>

#include <vector>

#include "gas_geometry_fixture.h"
#include "qd_accel/gas_geometry_pack.h"
#include "qd_modules/module_displacement.h"
#include "qd_of/of_app.h"
#include "scene_tree_fixture.h"

namespace pack_fixture {

typedef RUzuzMatrix4x4<double> M4;

struct PackInputs {
    // One item per matrix; its inverse is added unless given.
    void add_item(const unsigned& geometry, const M4& matrix)
    {
        // An item adds one entry to each of these arrays, so index i means the same item in all of
        // them. Both index arrays get the same geometry; a test that wants them to differ changes
        // one afterwards.
        numbering_indices.push_back(geometry);
        geometry_indices.push_back(geometry);
        matrices.push_back(matrix);
        inverses.push_back(matrix.inverse());
        group_flags.push_back(CoreVector<unsigned int>());
        replacement.push_back(nullptr);
        additional.push_back(nullptr);
    }
    // Geometry k numbers and bases its items; offsets per geometry and per
    // item alike (k x 10).
    void add_geometry(GeometryObject* geometry)
    {
        numbering.push_back(geometry);
        base.push_back(geometry);
    }
    void fill_offsets(const unsigned& count, const unsigned& step = 10)
    {
        // Clears first, so a second call replaces the offsets; a count of 3 and a step of 10 give
        // 0, 10, 20.
        offsets.clear();
        for (unsigned k = 0; k < count; ++k) offsets.push_back(k * step);
    }
    template <class T>
    static CoreBasicArray<T> view(std::vector<T>& v)
    {
        return CoreBasicArray<T>(v.data(), unsigned(v.size()));
    }
    void create(GasGeometryPack& pack, OfApp& app, const bool& merge = false, AppProgressBar* bar = nullptr)
    {
        // Unset offsets become zeros, enough for either way of indexing: 3 items over 2 geometries
        // give three zeros. They stay set afterwards, so a test that adds items and creates again
        // has to call fill_offsets itself.
        if (offsets.empty()) fill_offsets(unsigned(std::max(matrices.size(), base.size())), 0);
        pack.create(app, view(numbering), view(base), view(numbering_indices), view(geometry_indices), view(offsets),
                    view(matrices), view(inverses), CoreBasicArray<bool>(visibilities.get_data(), visibilities.get_count()),
                    view(pre_hits), merge, bar);
    }
    void create_displaced(GasGeometryPack& pack, OfApp& app, const bool& merge = false, AppProgressBar* bar = nullptr)
    {
        if (offsets.empty()) fill_offsets(unsigned(std::max(matrices.size(), base.size())), 0);
        // Replacement and additional geometries, group flags and displacements go only to this
        // longer overload; create() leaves them out.
        pack.create(app, view(numbering), view(base), view(replacement), view(additional), view(numbering_indices),
                    view(geometry_indices), view(offsets), view(matrices), view(inverses),
                    CoreBasicArray<bool>(visibilities.get_data(), visibilities.get_count()), view(pre_hits),
                    view(group_flags), view(displacements), merge, bar);
    }

    std::vector<GeometryObject*> numbering, base, replacement, additional;
    std::vector<unsigned> numbering_indices, geometry_indices, offsets;
    std::vector<M4> matrices, inverses;
    // A CoreArray, since a std::vector of bool packs its bits and has no data() for view() to
    // read.
    CoreArray<bool> visibilities;
    std::vector<GasGeometryPack::PreHitCallback> pre_hits;
    std::vector<CoreVector<unsigned int>> group_flags;
    std::vector<ModuleDisplacement*> displacements;
};

// A scene object whose queries and sub-boxes are those of a pack.
class PackObject : public ModuleSceneObject {
public:
    double get_geometry_count() const override { return 1.0; }
    // Zero for a missing pack or an empty tree; the null test has to come first.
    double get_primitive_count() const override { return pack && !pack->get_tree().is_empty() ? 1.0 : 0.0; }
    void ray_hit(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const override
    {
        // The context chooses the motion or the static walk; frustum_hit has no such choice.
        if (ctx.m_motion_mode)
            pack->ray_hit_motion(eval, shader, ctx);
        else
            pack->ray_hit_static(eval, shader, ctx);
    }
    void ray_hit_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const override
    {
        if (ctx.m_motion_mode)
            pack->ray_hit_nearest_motion(eval, shader, ctx);
        else
            pack->ray_hit_nearest_static(eval, shader, ctx);
    }
    void frustum_hit(const CtxEval& eval, CtxShader& shader, GeometryFrustumCtx& ctx) const override
    {
        pack->frustum_hit(eval, shader, ctx);
    }
    // Not owned. The queries and callbacks read it without a null test, so it is set before they
    // run.
    const GasGeometryPack* pack = nullptr;
};

inline void pack_indices(const ModuleSceneObject& object, GeometryOverride*, CoreVector<unsigned int>& nodes,
                         const float& threshold)
{
    // The cast is unchecked; it holds because this callback is registered for the class whose
    // create_module makes PackObject.
    static_cast<const PackObject&>(object).pack->get_island_nodes(nodes, threshold);
}

inline void pack_bboxes(const ModuleSceneObject& object, GeometryOverride*, const CoreBasicArray<unsigned int>& nodes,
                        RUzuzBbox3<float>* out)
{
    static_cast<const PackObject&>(object).pack->get_node_bboxes(nodes, out);
}

inline void pack_bboxes_at(const ModuleSceneObject& object, GeometryOverride*, const CtxEval& eval, const double& time,
                           const CoreBasicArray<unsigned int>& nodes, RUzuzBbox3<float>* out)
{
    static_cast<const PackObject&>(object).pack->get_node_bboxes_at(eval, time, nodes, out);
}

// Scene objects of the class "PackObject" in the scene's factory.
struct PackObjects {
    explicit PackObjects(gas_fixture::Scene& scene) : scene(scene)
    {
        table.create_module = &ModuleObjectCallbacks::create_module_of<PackObject>;
        table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        table.get_sub_bbox_indices = &pack_indices;
        table.get_sub_bboxes = &pack_bboxes;
        table.get_sub_bboxes_at = &pack_bboxes_at;
        scene.eval.get_factory().get_classes().add("PackObject", "", 0)->set_callbacks(table);
    }
    // Removes all objects of the factory, including any a test made by other means.
    ~PackObjects() { scene.eval.get_factory().remove_all_objects(); }
    PackObject* add(const GasGeometryPack* pack, const M4& matrix)
    {
        const std::string name = "pack" + std::to_string(objects.size());
        OfObject* object = scene.eval.get_factory().add_object(name.c_str(), "PackObject");
        PackObject* module = dynamic_cast<PackObject*>(object->get_module());
        module->pack = pack;
        module->set_global_matrix(matrix);
        objects.push_back(module);
        return module;
    }
    CoreBasicArray<ModuleSceneObject*> list()
    {
        // Built from the present buffer and count, so take a new list after add().
        return CoreBasicArray<ModuleSceneObject*>(objects.data(), unsigned(objects.size()));
    }

    gas_fixture::Scene& scene;
    ModuleSceneObjectCallbacks table;
    std::vector<ModuleSceneObject*> objects;
};

inline OfApp& of_app(gas_fixture::Scene& scene) { return scene.eval.get_factory().get_application(); }

// The texts of the progress bars the application still lists.
inline std::vector<std::string> bar_texts(AppBase& app)
{
    std::vector<std::string> out;
    for (unsigned k = 0; k < app.get_progress_bars_count(); ++k) out.push_back(app.get_progress_bar_text(k).get_data());
    return out;
}

}  // namespace pack_fixture
