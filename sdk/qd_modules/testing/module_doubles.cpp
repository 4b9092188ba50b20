#include "qd_modules/testing/module_doubles.h"

#include <vector>

#include "qd_modules/module_group.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"

CORE_IMPLEMENT_CLASS(TestSceneItem, ModuleSceneItem)
CORE_IMPLEMENT_CLASS(TestSceneObjectTree, ModuleSceneObjectTree)
CORE_IMPLEMENT_CLASS(TestGeometry, ModulePolymesh)
CORE_IMPLEMENT_CLASS(TestFurGeometry, ModuleGeometry)
CORE_IMPLEMENT_CLASS(TestParticles, ModuleParticle)
CORE_IMPLEMENT_CLASS(TestCamera, ModuleCamera)
CORE_IMPLEMENT_CLASS(TestMaterial, ModuleMaterial)
CORE_IMPLEMENT_CLASS(TestLayer3d, ModuleLayer3d)
CORE_IMPLEMENT_CLASS(TestTool, ModuleTool)
CORE_IMPLEMENT_CLASS(TestImage, ModuleImage)
CORE_IMPLEMENT_CLASS(TestScriptingEngine, ModuleScripting)

TestImage::~TestImage()
{
    std::vector<std::pair<void*, std::thread>> workers;
    {
        const std::lock_guard<std::mutex> guard(m_workers_lock);
        workers.swap(m_workers);
    }
    for (auto& worker : workers) worker.second.join();
}

void TestImage::compute_image(const Quality& quality, void* client, const RUzuzVec4<float>*, const double&,
                              const bool&)
{
    record("compute_image " + std::to_string(quality));
    const Quality level = quality;
    const std::lock_guard<std::mutex> guard(m_workers_lock);
    m_workers.emplace_back(client, std::thread([this, level] {
        set_level_image(level, ImageHandle(get_level_width(level), get_level_height(level), 4));
    }));
}

void TestImage::stop_compute_image(void* client)
{
    record("stop_compute_image");
    std::vector<std::thread> stopping;
    {
        const std::lock_guard<std::mutex> guard(m_workers_lock);
        for (size_t i = 0; i < m_workers.size();) {
            if (m_workers[i].first == client) {
                stopping.push_back(std::move(m_workers[i].second));
                m_workers.erase(m_workers.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
    for (std::thread& worker : stopping) worker.join();
    ModuleImage::stop_compute_image(client);
}

void TestImage::script_level(const Quality& quality)
{
    set_level_image(quality, ImageHandle(get_level_width(quality), get_level_height(quality), 4));
}

ModuleMaterial* resolve_test_switch(ModuleMaterial* material, const GeometryIntersection& intersection)
{
    std::vector<const ModuleMaterial*> passed;
    while (material && material->is_switch()) {
        passed.push_back(material);
        ModuleMaterial* choice = material->get_switch_choice(intersection);
        for (const ModuleMaterial* seen : passed) {
            if (seen == choice) return material;
        }
        material = choice;
    }
    return material;
}

namespace {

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
        const char* base = "";
    };
    const Entry entries[] = {
        {"SceneItem", &table_of<ModuleSceneItemCallbacks, TestSceneItem>()},
        {"SceneObjectCombiner", &table_of<ModuleSceneObjectCallbacks, TestSceneObjectTree>()},
        {"SceneObjectScatterer", &table_of<ModuleSceneObjectCallbacks, TestSceneObjectTree>()},
        {"GeometryPolymesh", &table_of<ModuleSceneObjectCallbacks, TestGeometry>()},
        {"FurGeometry", &table_of<ModuleSceneObjectCallbacks, TestFurGeometry>()},
        {"GeometryParticleContainer", &table_of<ModuleSceneObjectCallbacks, TestParticles>()},
        {"Camera", &table_of<ModuleSceneItemCallbacks, TestCamera>()},
        {"Material", &table_of<ModuleMaterialCallbacks, TestMaterial>()},
        {"MaterialSwitch", &table_of<ModuleMaterialCallbacks, TestMaterial>()},
        {"Layer3d", &table_of<ModuleObjectCallbacks, TestLayer3d>()},
        {"Group", &table_of<ModuleObjectCallbacks, ModuleGroup>()},
        {"Image", &table_of<ModuleObjectCallbacks, TestImage>()},
        {"Tool", &table_of<ModuleToolCallbacks, TestTool>()},
        {"Scripting", &table_of<ModuleScriptingCallbacks, ModuleScripting>()},
        {"TestScripting", &table_of<ModuleScriptingCallbacks, TestScriptingEngine>(), "Scripting"},
        {"TestLanguage", &table_of<ModuleLanguageCallbacks, ModuleLanguage>()},
        {"SubsampleFilterCryptomatte", nullptr},
    };
    for (const Entry& entry : entries) {
        if (classes.get(entry.name)) continue;
        // Images and their layers are project items where the test has that base.
        const bool item = std::string(entry.name) == "Image" || std::string(entry.name) == "Layer3d";
        const char* base = item && classes.get("ProjectItem") ? "ProjectItem" : entry.base;
        OfClass* cls = classes.add(entry.name, base, 0);
        if (cls && entry.table) cls->set_callbacks(*entry.table);
    }
}
