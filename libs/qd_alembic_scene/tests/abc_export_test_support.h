/*
 * Lets the export tests run single steps of AbcSceneOutput and supplies the objects they run on.
 * The access struct forwards each call to a static step, so a test can build the node tree, print
 * it, create properties or write samples one step at a time. ExportTree holds a root and passes it
 * to the tree deletion when it goes out of scope. Scene objects are created through the test
 * application's factory, with their module cast to the type the test asks for.
 */
#pragma once
// Support of the export tests: access to the export's steps, a tree that
// frees itself, and scene objects of the module test classes with their
// test modules.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd_alembic_scene/abc_export.h"
#include "qd_geom/geometry_object.h"
#include "qd_math/ruzuz_transform.h"
#include "qd_modules/testing/module_doubles.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

struct AbcSceneOutputTestAccess {
    using ExportNode = AbcSceneOutput::ExportNode;
    static unsigned int build(const CoreBasicArray<OfObject*>& objects, const AbcExportOptions& options,
                              ExportNode& root)
    {
        return AbcSceneOutput::build_export_hierarchy(objects, options, root);
    }
    static CoreString print(const ExportNode& node, const CoreString& prefix = CoreString())
    {
        return AbcSceneOutput::print_export_node_tree(node, prefix);
    }
    static void delete_tree(ExportNode& root) { AbcSceneOutput::delete_tree(root); }
    static unsigned int write_object(Alembic::Abc::OObject& parent, ExportNode& node, const unsigned int& sampling,
                                     const AbcExportOptions& options, unsigned int& counter, CoreNameServer& names)
    {
        return AbcSceneOutput::recursive_write_object(parent, node, sampling, options, counter, names);
    }
    static void create_properties(ExportNode& node, const AbcExportOptions& options)
    {
        AbcSceneOutput::create_properties(node, options);
    }
    // The samples are reset before they are written. write_properties_only makes the second call
    // alone, for tests that need the state left by an earlier write.
    static void write_properties(ExportNode& node)
    {
        AbcSceneOutput::reset_properties_samples(node);
        AbcSceneOutput::write_properties_samples(node);
    }
    static void add_transform_ops(Alembic::AbcGeom::XformSample& sample, const RUzuzTransform& transform)
    {
        AbcSceneOutput::add_transform_ops(sample, transform);
    }
    static void add_matrix_op(Alembic::AbcGeom::XformSample& sample, const RUzuzMatrix4x4<double>& m)
    {
        AbcSceneOutput::add_matrix_op(sample, m);
    }
    static void write_properties_only(ExportNode& node) { AbcSceneOutput::write_properties_samples(node); }
    static bool copy(ExportNode& node, Alembic::Abc::OObject& parent, const AbcExportOptions& options,
                     CoreNameServer& names)
    {
        return AbcSceneOutput::copy_data_from_source(node, parent, options, names);
    }
};

namespace abc_scene_test {

// A geometry that only names its shading groups.
class ShadingGroupsGeometry : public GeometryObject {
public:
    // Names are added in the order given with no check here for duplicates, so the index of a name
    // in the vector is its shading group index.
    explicit ShadingGroupsGeometry(const std::vector<std::string>& groups)
    {
        for (const std::string& group : groups) m_names.add(CoreString(group.c_str()));
    }
    // No clone is offered: a caller gets null, so this geometry suits only code that does not need
    // a copy.
    GeometryObject* get_copy() const override { return nullptr; }
    RUzuzBbox3<double> get_bbox() const override { return RUzuzBbox3<double>(); }
    const CoreBasicArray<CoreString>& get_shading_group_names() const override { return m_names; }
    // With no primitives, a loop over this count never reaches the per-primitive stubs below,
    // which leave their output arguments untouched.
    unsigned int get_primitive_count() const override { return 0; }
    unsigned int get_primitive_edge_count(const unsigned int&) const override { return 0; }
    void compute_primitive_bbox(const CtxEval&, const unsigned int&, RUzuzBbox3<double>&) const override {}
    unsigned int get_primitive_shading_group_index(const unsigned int&) const override { return 0; }
    void compute_fragment_sample(const CtxEval&, const GeometryFragment&, GeometrySample&) const override {}
    void intersect_primitive(const CtxEval&, const unsigned int&, GeometryRaytraceCtx&) const override {}
    using GeometryObject::intersect_primitive;

private:
    CoreVector<CoreString> m_names;
};

// A root whose nodes go with it.
struct ExportTree {
    AbcSceneOutput::ExportNode root;
    ExportTree() = default;
    // Copying is disabled so that one root is handed to delete_tree by one destructor.
    ExportTree(const ExportTree&) = delete;
    ExportTree& operator=(const ExportTree&) = delete;
    ~ExportTree() { AbcSceneOutputTestAccess::delete_tree(root); }
};

// The object and its test module.
template <class Module>
struct SceneObject {
    // Plain pointers without ownership: dropping a SceneObject frees neither the object nor its
    // module.
    OfObject* object = nullptr;
    Module* module = nullptr;
};

// Problems are recorded with EXPECT, so the function returns in every case. The module stays null
// when the factory gives no object and also when the object's module is not a Module; a caller has
// to check it before use.
template <class Module>
SceneObject<Module> add_scene_object(OfTestApp& app, const std::string& name, const char* cls)
{
    SceneObject<Module> out;
    out.object = app.get_factory().add_object(name.c_str(), cls);
    EXPECT_NE(out.object, nullptr) << name;
    if (out.object) out.module = dynamic_cast<Module*>(out.object->get_module());
    EXPECT_NE(out.module, nullptr) << name;
    return out;
}

} // namespace abc_scene_test
