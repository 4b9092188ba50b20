/*
 * Gives export tests a geometry whose answers come straight from vectors, and a fixture to export
 * it with. TestMeshGeometry takes its topology in the constructor and its maps and box through
 * public members, which the getters read at the time of the call, so a test can change them
 * between exports. The fixture registers the module classes and creates the archive manager before
 * a test body runs; the test then adds objects, gets options that point into the temporary folder,
 * and exports.
 */
#pragma once
// Support of the export driver and writer tests: a polygon geometry with
// maps from plain vectors, and a test application with the module classes
// whose exports go into a test folder.

#include <string>
#include <vector>

#include "qd_alembic_io/abc_input_archive_manager.h"
#include "qd_alembic_scene/abc_export.h"
#include "qd_alembic_scene/abc_import.h"
#include "qd_alembic_scene/tests/abc_export_test_support.h"
#include "qd_alembic_scene/tests/abc_scene_archives.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_geom/geometry_point_cloud.h"

namespace abc_scene_test {

using F3 = RUzuzVec3<float>;

// Polygons over points, with shading groups and UV and normal maps as
// given (a map without indices has one value per corner, or per point).
class TestMeshGeometry : public GeometryObject {
public:
    struct Map {
        std::vector<F3> values;
        std::vector<unsigned int> indices;
    };
    // The vectors have to agree, as nothing here checks them: one group per polygon, and as many
    // indices as the counts add up to. Counts of {4, 3} need 7 indices, the second polygon
    // starting at index 4, and two groups.
    TestMeshGeometry(const std::vector<F3>& points, const std::vector<unsigned int>& counts,
                     const std::vector<unsigned int>& indices, const std::vector<unsigned int>& groups,
                     const std::vector<std::string>& names)
        : m_counts(counts), m_indices(indices), m_groups(groups)
    {
        m_cloud.init(static_cast<unsigned>(points.size()), points.data(), nullptr, nullptr);
        for (const std::string& name : names) m_names.add(CoreString(name.c_str()));
    }
    std::vector<Map> uv_maps;
    std::vector<Map> normal_maps;
    // Returned as it stands by get_bbox and not computed from the points, so a test that depends
    // on the bounds sets it.
    RUzuzBbox3<double> box;

    // Copying isn't supported: a caller gets null.
    GeometryObject* get_copy() const override { return nullptr; }
    RUzuzBbox3<double> get_bbox() const override { return box; }
    const CoreBasicArray<CoreString>& get_shading_group_names() const override { return m_names; }
    unsigned int get_primitive_count() const override { return static_cast<unsigned int>(m_counts.size()); }
    // Here and in the shading group getter, p must be below get_primitive_count(); the vector
    // access is unchecked.
    unsigned int get_primitive_edge_count(const unsigned int& p) const override { return m_counts[p]; }
    // This and the other empty overrides leave their output arguments untouched; they are there so
    // that the class can be instantiated.
    void compute_primitive_bbox(const CtxEval&, const unsigned int&, RUzuzBbox3<double>&) const override {}
    unsigned int get_primitive_shading_group_index(const unsigned int& p) const override { return m_groups[p]; }
    void compute_fragment_sample(const CtxEval&, const GeometryFragment&, GeometrySample&) const override {}
    void intersect_primitive(const CtxEval&, const unsigned int&, GeometryRaytraceCtx&) const override {}
    using GeometryObject::intersect_primitive;
    void get_primitive_indices(CoreArray<unsigned int>& out) const override
    {
        out.set_count(static_cast<unsigned int>(m_indices.size()));
        for (unsigned int i = 0; i < out.get_count(); ++i) out[i] = m_indices[i];
    }
    const GeometryPointCloud* get_point_cloud() const override { return &m_cloud; }
    unsigned int get_uv_map_count() const override { return static_cast<unsigned int>(uv_maps.size()); }
    // All maps, UV and normal alike, share the one name "map", whatever the index.
    const CoreString& get_uv_map_name(const unsigned int&) const override { return m_map_name; }
    bool get_uv_map_data(const unsigned int& i, CoreArray<F3>& values, CoreArray<unsigned int>& indices) const override
    {
        return copy(uv_maps, i, values, indices);
    }
    unsigned int get_normal_map_count() const override { return static_cast<unsigned int>(normal_maps.size()); }
    const CoreString& get_normal_map_name(const unsigned int&) const override { return m_map_name; }
    bool get_normal_map_data(const unsigned int& i, CoreArray<F3>& values, CoreArray<unsigned int>& indices) const override
    {
        return copy(normal_maps, i, values, indices);
    }

private:
    static bool copy(const std::vector<Map>& maps, const unsigned int& i, CoreArray<F3>& values,
                     CoreArray<unsigned int>& indices)
    {
        // Past the last map, the caller's arrays keep what they held and only the result tells of
        // it.
        if (i >= maps.size()) return false;
        values.set_count(static_cast<unsigned int>(maps[i].values.size()));
        for (unsigned int k = 0; k < values.get_count(); ++k) values[k] = maps[i].values[k];
        // For a map without indices this sets the count to 0, which clears anything left in the
        // caller's array from an earlier map.
        indices.set_count(static_cast<unsigned int>(maps[i].indices.size()));
        for (unsigned int k = 0; k < indices.get_count(); ++k) indices[k] = maps[i].indices[k];
        return true;
    }
    GeometryPointCloud m_cloud;
    std::vector<unsigned int> m_counts, m_indices, m_groups;
    CoreVector<CoreString> m_names;
    CoreString m_map_name{"map"};
};

class AbcExportSceneTest : public ::testing::Test {
protected:
    AbcExportSceneTest()
    {
        // Comes first because add() can only make objects of classes the factory already knows.
        register_module_test_classes(app.get_factory().get_classes());
        AbcInputArchiveManager::create(&app);
    }
    ~AbcExportSceneTest() override
    {
        // The objects go while the archive manager still exists, and both steps run before the
        // members are destroyed, so the application and the folder are still there for them.
        app.get_factory().remove_all_objects();
        AbcInputArchiveManager::destroy();
    }
    template <class Module>
    SceneObject<Module> add(const std::string& name, const char* cls)
    {
        return add_scene_object<Module>(app, name, cls);
    }
    // The default range is the single frame 1. Both ends are given to the options as they are, so
    // a longer export passes both.
    AbcExportOptions options(const std::string& file, const int& start = 1, const int& end = 1)
    {
        AbcExportOptions out(&app);
        out.filename = CoreString(folder.get_file(file).c_str());
        out.start_frame = start;
        out.end_frame = end;
        return out;
    }
    // Repacks the list into the container the exporter takes, keeping the order, and returns the
    // exporter's own result unchanged.
    unsigned int export_all(const std::vector<OfObject*>& objects, const AbcExportOptions& options)
    {
        CoreVector<OfObject*> array;
        for (OfObject* object : objects) array.add(object);
        return AbcScene::export_objects(array, options);
    }

    // Members are destroyed in reverse order, so the folder goes before the application.
    OfTestApp app;
    CoreTempFolder folder;
};

} // namespace abc_scene_test
