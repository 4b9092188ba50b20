#pragma once
// Support of the export tests: access to the export's steps, a tree that
// frees itself, and scene objects of the module test classes with their
// test modules.

#include <gtest/gtest.h>

#include <string>

#include "qd_alembic_scene/abc_export.h"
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
    static bool copy(ExportNode& node, Alembic::Abc::OObject& parent, const AbcExportOptions& options,
                     CoreNameServer& names)
    {
        return AbcSceneOutput::copy_data_from_source(node, parent, options, names);
    }
};

namespace abc_scene_test {

// A root whose nodes go with it.
struct ExportTree {
    AbcSceneOutput::ExportNode root;
    ExportTree() = default;
    ExportTree(const ExportTree&) = delete;
    ExportTree& operator=(const ExportTree&) = delete;
    ~ExportTree() { AbcSceneOutputTestAccess::delete_tree(root); }
};

// The object and its test module.
template <class Module>
struct SceneObject {
    OfObject* object = nullptr;
    Module* module = nullptr;
};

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
