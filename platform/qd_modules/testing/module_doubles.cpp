/*
 * Registers test classes whose callback tables create and destroy the module doubles, and follows
 * material switches to the material they choose. Registration builds each table on first use and
 * hands it to the class, so an object of that class gets its double through the table's create
 * slot.
 */
#include "qd_modules/testing/module_doubles.h"

#include <vector>

#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"

CORE_IMPLEMENT_CLASS(TestSceneItem, ModuleSceneItem)
CORE_IMPLEMENT_CLASS(TestSceneObjectTree, ModuleSceneObjectTree)
CORE_IMPLEMENT_CLASS(TestGeometry, ModulePolymesh)
CORE_IMPLEMENT_CLASS(TestCamera, ModuleCamera)
CORE_IMPLEMENT_CLASS(TestMaterial, ModuleMaterial)
CORE_IMPLEMENT_CLASS(TestLayer3d, ModuleLayer3d)
CORE_IMPLEMENT_CLASS(TestTool, ModuleTool)

ModuleMaterial* resolve_test_switch(ModuleMaterial* material, const GeometryIntersection& intersection)
{
    // The switches already followed, kept to detect a loop. If A chooses B and B chooses A, the
    // walk stops at B and returns it, though it is a switch itself.
    std::vector<const ModuleMaterial*> passed;
    while (material && material->is_switch()) {
        passed.push_back(material);
        ModuleMaterial* choice = material->get_switch_choice(intersection);
        for (const ModuleMaterial* seen : passed) {
            if (seen == choice) return material;
        }
        // A null choice ends the loop and is returned as null.
        material = choice;
    }
    return material;
}

namespace {

// Each pair of table and module types has its own static table, so entries naming the same pair,
// such as the two material classes, share one. The slots are filled before the table is first
// handed out.
template <class Table, class Module>
OfClassCallbacks& table_of()
{
    // One table per kind for the process: classes keep a pointer to it.
    static Table table = [] {
        Table made;
        made.create_module = &ModuleObjectCallbacks::create_module_of<Module>;
        made.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        return made;
    }();
    return table;
}

} // namespace

void register_module_test_classes(OfClassFactory& classes)
{
    struct Entry {
        const char* name;
        OfClassCallbacks* table;
    };
    // Images use the real ModuleImage instead of a double. The entry with a null table becomes a
    // class without callbacks set here.
    const Entry entries[] = {
        {"SceneItem", &table_of<ModuleSceneItemCallbacks, TestSceneItem>()},
        {"SceneObjectCombiner", &table_of<ModuleSceneObjectCallbacks, TestSceneObjectTree>()},
        {"SceneObjectScatterer", &table_of<ModuleSceneObjectCallbacks, TestSceneObjectTree>()},
        {"GeometryPolymesh", &table_of<ModuleSceneObjectCallbacks, TestGeometry>()},
        {"FurGeometry", &table_of<ModuleSceneObjectCallbacks, TestGeometry>()},
        {"GeometryParticleContainer", &table_of<ModuleSceneObjectCallbacks, TestGeometry>()},
        {"Camera", &table_of<ModuleSceneItemCallbacks, TestCamera>()},
        {"Material", &table_of<ModuleMaterialCallbacks, TestMaterial>()},
        {"MaterialSwitch", &table_of<ModuleMaterialCallbacks, TestMaterial>()},
        {"Layer3d", &table_of<ModuleObjectCallbacks, TestLayer3d>()},
        {"Image", &table_of<ModuleObjectCallbacks, ModuleImage>()},
        {"Tool", &table_of<ModuleToolCallbacks, TestTool>()},
        {"SubsampleFilterCryptomatte", nullptr},
    };
    for (const Entry& entry : entries) {
        // A class already registered under the name is left alone with its callbacks, so a second
        // call changes nothing and a test may register its own class first.
        if (classes.get(entry.name)) continue;
        OfClass* cls = classes.add(entry.name, "", 0);
        if (cls && entry.table) cls->set_callbacks(*entry.table);
    }
}
