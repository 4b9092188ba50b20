#pragma once
// Test doubles of the module kinds. Each answers what the test scripted
// (through the kinds' own setters, or the scripts here) and records the
// calls of the operations the callers under test make, in order, as text
// ("require_motion_blur 1", "get_parent").
//
//     OfTestApp app;
//     register_module_test_classes(app.get_factory().get_classes());
//     OfObject* tree = app.get_factory().add_object("tree", "SceneObjectScatterer");
//     auto* module = dynamic_cast<TestSceneObjectTree*>(tree->get_module());

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qd_modules/module_camera.h"
#include "qd_modules/module_geometry.h"
#include "qd_modules/module_image.h"
#include "qd_modules/module_language.h"
#include "qd_modules/module_material.h"
#include "qd_modules/module_scene_object_tree.h"
#include "qd_modules/module_tool.h"

class OfClassFactory;

// The calls made, in order.
class TestCallLog {
public:
    void record(const std::string& call) const { m_calls.push_back(call); }
    const std::vector<std::string>& get_calls() const { return m_calls; }
    void clear_calls() { m_calls.clear(); }

private:
    mutable std::vector<std::string> m_calls;
};

// The scene item operations, scripted and recorded, over any item kind.
template <class Base>
class TestSceneItemOf : public Base, public TestCallLog {
public:
    // The transform at a time: the scripted one whose time is nearest
    // below or at it (the first before all), else the item's own.
    void script_transform_at(const double& time, const RUzuzTransform& transform) { m_transforms[time] = transform; }
    // Flag bits of the item's flag word (the deformation and animation
    // motion-blur bits 2 and 4 among them).
    void script_item_flag_bits(const uint32_t& bits) { Base::set_item_flags(Base::get_item_flags() | bits); }

    ModuleSceneItem* get_parent() const override
    {
        record("get_parent");
        return Base::get_parent();
    }
    bool is_constrained() const override
    {
        record("is_constrained");
        return Base::is_constrained();
    }
    bool is_inherit_transform() const override
    {
        record("is_inherit_transform");
        return Base::is_inherit_transform();
    }
    RUzuzTransform get_transform_at(const double& time) const override
    {
        record("get_transform_at " + number(time));
        if (m_transforms.empty()) return Base::get_transform_at(time);
        auto at = m_transforms.upper_bound(time);
        if (at != m_transforms.begin()) --at;
        return at->second;
    }
    void compute_transform_at(const double& time, RUzuzTransform& transform) const override
    {
        record("compute_transform_at " + number(time));
        Base::compute_transform_at(time, transform);
    }
    void set_transform(const RUzuzTransform& transform) override
    {
        record("set_transform");
        Base::set_transform(transform);
    }
    void require_motion_blur(const int& count) override
    {
        record("require_motion_blur " + std::to_string(count));
        Base::require_motion_blur(count);
    }
    void update_animation_motion_blur(const bool& enabled) override
    {
        record(std::string("update_animation_motion_blur ") + (enabled ? "1" : "0"));
        Base::update_animation_motion_blur(enabled);
    }
    void set_matrices_as_dirty(const OfAttr::ValuePage& page) override
    {
        record("set_matrices_as_dirty " + std::to_string(int(page)));
        Base::set_matrices_as_dirty(page);
    }
    void destroy_gl_data(GlUtilsGlCtx& ctx) override
    {
        record("destroy_gl_data");
        Base::destroy_gl_data(ctx);
    }
    void udpate_variables_status(const CoreBasicArray<unsigned int>& loaded,
                                 const CoreBasicArray<unsigned int>& unloaded) override
    {
        std::string call = "udpate_variables_status";
        for (unsigned int i = 0; i < loaded.get_count(); ++i) call += " +" + std::to_string(loaded[i]);
        for (unsigned int i = 0; i < unloaded.get_count(); ++i) call += " -" + std::to_string(unloaded[i]);
        record(call);
    }

protected:
    static std::string number(const double& value)
    {
        char text[32];
        std::snprintf(text, sizeof(text), "%.17g", value);
        return text;
    }

private:
    std::map<double, RUzuzTransform> m_transforms;
};

class TestSceneItem : public TestSceneItemOf<ModuleSceneItem> {
public:
    CORE_DECLARE_CLASS(TestSceneItem, ModuleSceneItem)
};

class TestSceneObjectTree : public TestSceneItemOf<ModuleSceneObjectTree> {
public:
    CORE_DECLARE_CLASS(TestSceneObjectTree, ModuleSceneObjectTree)
    const CoreVector<ModuleSceneObject*>& get_base_objects() const override
    {
        record("get_base_objects");
        return ModuleSceneObjectTree::get_base_objects();
    }
    const CoreVector<unsigned int>& get_instances() const override
    {
        record("get_instances");
        return ModuleSceneObjectTree::get_instances();
    }
    const RUzuzMatrix4x4<double>& get_instance_matrix(const unsigned int& instance) const override
    {
        record("get_instance_matrix " + std::to_string(instance));
        return ModuleSceneObjectTree::get_instance_matrix(instance);
    }
};

// Polygon meshes, fur, particle containers: their geometry, properties
// and shading groups as scripted; each over its own module kind.
template <class Base>
class TestGeometryOf : public TestSceneItemOf<Base> {
public:
    // The geometry and primitive counts the object answers; 0 until scripted.
    void script_counts(const double& geometries, const double& primitives)
    {
        m_geometries = geometries;
        m_primitives = primitives;
    }
    double get_geometry_count() const override { return m_geometries; }
    double get_primitive_count() const override { return m_primitives; }
    // The box get_bbox answers; empty until scripted.
    void script_bbox(const RUzuzBbox3<double>& box) { m_bbox = box; }
    RUzuzBbox3<double> get_bbox(const bool&, GeometryOverride*) const override { return m_bbox; }
    void register_properties(const CoreBasicArray<CoreString>& names) override
    {
        std::string call = "register_properties";
        for (unsigned int i = 0; i < names.get_count(); ++i) call += std::string(" ") + names[i].get_data();
        this->record(call);
        Base::register_properties(names);
    }

private:
    double m_geometries = 0.0;
    double m_primitives = 0.0;
    RUzuzBbox3<double> m_bbox;
};

class TestGeometry : public TestGeometryOf<ModulePolymesh> {
public:
    CORE_DECLARE_CLASS(TestGeometry, ModulePolymesh)
};

// Fur: a geometry that is no polygon mesh.
class TestFurGeometry : public TestGeometryOf<ModuleGeometry> {
public:
    CORE_DECLARE_CLASS(TestFurGeometry, ModuleGeometry)
};

class TestParticles : public TestGeometryOf<ModuleParticle> {
public:
    CORE_DECLARE_CLASS(TestParticles, ModuleParticle)
};

class TestCamera : public TestSceneItemOf<ModuleCamera> {
public:
    CORE_DECLARE_CLASS(TestCamera, ModuleCamera)
    const CameraConfig& get_camera_configuration() const override
    {
        record("get_camera_configuration");
        return ModuleCamera::get_camera_configuration();
    }
};

// A material, or a switch whose choice per intersection is scripted: a
// fixed choice, or a function of the intersection.
class TestMaterial : public ModuleMaterial, public TestCallLog {
public:
    CORE_DECLARE_CLASS(TestMaterial, ModuleMaterial)
    typedef ModuleMaterial* (*Chooser)(const GeometryIntersection& intersection, void* data);

    void script_switch(ModuleMaterial* choice)
    {
        m_switch = true;
        m_choice = choice;
        m_chooser = nullptr;
    }
    void script_switch(Chooser chooser, void* data)
    {
        m_switch = true;
        m_chooser = chooser;
        m_chooser_data = data;
    }
    bool is_switch() const override
    {
        record("is_switch");
        return m_switch;
    }
    ModuleMaterial* get_switch_choice(const GeometryIntersection& intersection) const override
    {
        record("get_switch_choice");
        if (!m_switch) return nullptr;
        return m_chooser ? m_chooser(intersection, m_chooser_data) : m_choice;
    }
    bool is_physical_material() const override
    {
        record("is_physical_material");
        return ModuleMaterial::is_physical_material();
    }
    int get_subsurface_group_id() const override
    {
        record("get_subsurface_group_id");
        return ModuleMaterial::get_subsurface_group_id();
    }

private:
    bool m_switch = false;
    ModuleMaterial* m_choice = nullptr;
    Chooser m_chooser = nullptr;
    void* m_chooser_data = nullptr;
};

class TestLayer3d : public ModuleLayer3d, public TestCallLog {
public:
    CORE_DECLARE_CLASS(TestLayer3d, ModuleLayer3d)
    ImageCanvas* peek_source_image(int quality) const override
    {
        record("peek_source_image " + std::to_string(quality));
        return ModuleLayer3d::peek_source_image(quality);
    }
    const CoreVector<OfObject*>& get_subpixel_filters() const override
    {
        record("get_subpixel_filters");
        return ModuleLayer3d::get_subpixel_filters();
    }
};

// An image whose levels are computed on worker threads: each single-level
// compute_image starts a thread that makes the level (an RGBA image of the
// level's size) and hands it to the module, which tells its callbacks on
// that thread; stop_compute_image waits for the client's threads, so that
// no level of theirs arrives afterwards, and stops the client's
// progressive computation (the range form, the module's own). The calls are recorded on the calling thread
// ("compute_image 2", "stop_compute_image"); script_level sets a level at
// once, on the calling thread.
class TestImage : public ModuleImage, public TestCallLog {
public:
    CORE_DECLARE_CLASS(TestImage, ModuleImage)
    TestImage() = default;
    ~TestImage() override;
    using ModuleImage::compute_image;
    void compute_image(const Quality& quality, void* client, const RUzuzVec4<float>* region, const double& time,
                       const bool& flag) override;
    void stop_compute_image(void* client) override;
    void script_level(const Quality& quality);

private:
    std::mutex m_workers_lock;
    std::vector<std::pair<void*, std::thread>> m_workers;
};

// A scripting engine with scripted answers: whether it offers completion,
// the words its completion build adds to its language (the build then
// clears the language's rebuild flag), and help texts by word. Records
// "build_completion_list" and "get_help <word>".
class TestScriptingEngine : public ModuleScripting, public TestCallLog {
public:
    CORE_DECLARE_CLASS(TestScriptingEngine, ModuleScripting)
    void script_completion(const bool& offered, const CoreVector<CoreString>& words)
    {
        m_offered = offered;
        m_words = words;
    }
    void script_help(const CoreString& word, const CoreString& help) { m_help[word.get_data()] = help; }

    bool use_completion() const override { return m_offered; }
    bool build_completion_list() const override
    {
        record("build_completion_list");
        ModuleLanguage* language = get_language();
        if (!language) return false;
        language->add_completion(m_words);
        language->set_rebuild_completion(false);
        return true;
    }
    CoreString get_help(const CoreString& word) const override
    {
        record("get_help " + std::string(word.get_data()));
        const auto found = m_help.find(word.get_data());
        return found == m_help.end() ? CoreString() : found->second;
    }

private:
    bool m_offered = false;
    CoreVector<CoreString> m_words;
    std::map<std::string, CoreString> m_help;
};

// A viewport tool: records each call ("enter", "process_event
// EVT_ID_MOUSE_DOWN 3 4 1 1", "draw", ...; process_event lists name, x, y,
// button, buttons), answers process_event with the scripted result and,
// during every call, runs the scripted action on the tool context (to ask
// for a redraw, for instance).
class TestTool : public ModuleTool, public TestCallLog {
public:
    CORE_DECLARE_CLASS(TestTool, ModuleTool)
    void script_event_result(const int& result) { m_result = result; }
    void script_action(std::function<void(CtxTool&)> action) { m_action = std::move(action); }
    // The last event passed, whole.
    const CtxToolEvent& get_last_event() const { return m_last; }

    void enter(CtxTool& ctx) override { act("enter", ctx); }
    void leave(CtxTool& ctx) override { act("leave", ctx); }
    void update(CtxTool& ctx) override { act("update", ctx); }
    int process_event(CtxTool& ctx, const CtxToolEvent& event) override
    {
        m_last = event;
        act("process_event " + std::string(event.name.get_data()) + " " + std::to_string(event.x) + " " +
                std::to_string(event.y) + " " + std::to_string(event.button) + " " + std::to_string(event.buttons),
            ctx);
        return m_result;
    }
    void draw(CtxTool& ctx, CtxDraw&) override { act("draw", ctx); }
    void draw_2d(CtxTool& ctx) override { act("draw_2d", ctx); }
    void draw_3d(CtxTool& ctx) override { act("draw_3d", ctx); }
    void pre_destroy(CtxTool& ctx) override { act("pre_destroy", ctx); }
    // The box get_bbox answers with; none (false) until scripted.
    void script_bbox(const RUzuzBbox3<double>& box)
    {
        m_bbox = box;
        m_has_bbox = true;
    }
    bool get_bbox(CtxTool& ctx, RUzuzBbox3<double>& box) override
    {
        act("get_bbox", ctx);
        if (m_has_bbox) box = m_bbox;
        return m_has_bbox;
    }

    // The actions get_actions appends; none until scripted.
    void script_actions(const CoreVector<GuiAction*>& actions) { m_actions = actions; }
    void get_actions(CtxTool& ctx, CoreVector<GuiAction*>& actions) override
    {
        act("get_actions", ctx);
        actions.add_array(m_actions);
    }

private:
    void act(const std::string& call, CtxTool& ctx)
    {
        record(call);
        if (m_action) m_action(ctx);
    }
    int m_result = 0;
    std::function<void(CtxTool&)> m_action;
    CtxToolEvent m_last;
    RUzuzBbox3<double> m_bbox;
    bool m_has_bbox = false;
    CoreVector<GuiAction*> m_actions;
};

// Follows the switches from a material to the material they choose for the
// intersection: stops at none, at a material that is no switch, or at a
// choice that repeats one already passed (a loop).
ModuleMaterial* resolve_test_switch(ModuleMaterial* material, const GeometryIntersection& intersection);

// Adds the test classes and the module kinds their objects get:
//   "SceneItem" TestSceneItem; "SceneObjectCombiner", "SceneObjectScatterer"
//   TestSceneObjectTree; "GeometryPolymesh" TestGeometry; "FurGeometry"
//   TestFurGeometry; "GeometryParticleContainer" TestParticles; "Camera" TestCamera;
//   "Material", "MaterialSwitch" TestMaterial; "Layer3d" TestLayer3d;
//   "Group" ModuleGroup;
//   "Image" TestImage; "Tool" TestTool; "Scripting" ModuleScripting and
//   "TestScripting" (a kind of "Scripting") TestScriptingEngine;
//   "TestLanguage" ModuleLanguage; "SubsampleFilterCryptomatte" no
//   module.
// Classes of those names already there are left alone; "Image" and
// "Layer3d" are kinds of "ProjectItem" when that class is there.
void register_module_test_classes(OfClassFactory& classes);
