#pragma once
// Test support: the host's scene classes that the image view and the node
// graph meet ("ProjectItem", "SceneItem", "Image", "Layer", "Texture",
// "CameraPerspective", "CameraFisheye", "GeometrySphere", "Group",
// "RendererRaytracer", "ToolPicker", "ToolPickFit", "ToolParticlePaint",
// "ToolPropertyPaint"), from class-definition text, with the attributes
// those views read and write. They get no module (a test sets callbacks).
//
// And the host's component interface "NodalViewGetAttrReferences" on
// reference attributes: one component per value of the attribute, with
// "ref" (the object referenced, as a pointer to its CoreBaseObject),
// "read_only" and "ref_alias" (the null string unless scripted).
//
//     AppObject app;
//     add_scene_classes(app.get_factory().get_classes());
//     AppAttrReferences& refs = declare_attr_references_interface(app.get_component_factory());

#include <map>
#include <memory>
#include <set>
#include <string>

#include "qd_base/core_string.h"
#include "qd_components/component_collection.h"
#include "qd_components/component_factory.h"
#include "qd_components/component_implementation.h"
#include "qd_components/component_interface.h"
#include "qd_components/component_property.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"

// The class-definition text of one of the classes; null for another name.
inline const char* get_scene_class_cid(const CoreString& name)
{
    static const char* const s_classes[][2] = {
        {"ProjectItem", "class \"ProjectItem\" { string \"metadata\" }"},
        {"SceneItem",
         "class \"SceneItem\" \"ProjectItem\" { double[3] \"translate\" double[3] \"rotate\" "
         "double[3] \"scale\" { value 1 1 1 } reference \"parent\" }"},
        {"Image",
         "class \"Image\" \"ProjectItem\" { double \"sampling_quality\" reference[] \"layers\" "
         "reference \"active_layer\" double[4] \"limited_region\" bool \"enable_limited_region\" "
         "long \"open_exr_output_compression_mode\" long[2] \"resolution\" double \"pixel_aspect_ratio\" }"},
        {"Layer",
         "class \"Layer\" \"ProjectItem\" { bool \"use_image_margin\" reference \"renderer\" "
         "reference \"active_camera\" reference \"geometries\" double[4] \"overscan\" }"},
        {"Texture", "class \"Texture\" \"ProjectItem\" { double[3] \"color\" reference \"input\" }"},
        {"CameraPerspective",
         "class \"CameraPerspective\" \"SceneItem\" { double \"aim_distance\" double \"field_of_view\" "
         "double \"focal_length\" double \"horizontal_aperture\" double \"vertical_aperture\" }"},
        {"CameraFisheye", "class \"CameraFisheye\" \"SceneItem\" { double \"aim_distance\" double \"field_of_view\" }"},
        {"GeometrySphere", "class \"GeometrySphere\" \"SceneItem\" { double \"radius\" reference \"material\" }"},
        {"Group",
         "class \"Group\" \"ProjectItem\" { reference[] \"objects\" reference[] \"references\" string \"filter\" }"},
        {"RendererRaytracer",
         "class \"RendererRaytracer\" \"ProjectItem\" { reference \"integrator\" long \"anti_aliasing_sample_count\" "
         "bool \"previz_mode\" }"},
        {"ToolPicker", "class \"ToolPicker\" { double \"opacity_threshold\" }"},
        {"ToolPickFit", "class \"ToolPickFit\" \"ToolPicker\" { }"},
        {"ToolParticlePaint",
         "class \"ToolParticlePaint\" { double \"opacity_threshold\" double \"radius\" reference \"container\" }"},
        {"ToolPropertyPaint",
         "class \"ToolPropertyPaint\" { double \"opacity_threshold\" double \"radius\" string \"property\" }"},
    };
    for (const auto& entry : s_classes)
        if (name == entry[0]) return entry[1];
    return nullptr;
}

// Adds every class, bases first (a class of that name already there is
// left alone); false when one could not be made.
inline bool add_scene_classes(OfClassFactory& classes)
{
    for (const char* name : {"ProjectItem", "SceneItem", "Image", "Layer", "Texture", "CameraPerspective",
                             "CameraFisheye", "GeometrySphere", "Group", "RendererRaytracer", "ToolPicker",
                             "ToolPickFit", "ToolParticlePaint", "ToolPropertyPaint"}) {
        if (classes.get(name)) continue;
        if (!classes.add_from_cid(get_scene_class_cid(name))) return false;
    }
    return true;
}

// The implementation of "NodalViewGetAttrReferences" for attributes: the
// objects a reference attribute refers to (none for another type), with
// the read-only flags and aliases scripted by referenced object full name.
class AppAttrReferences : public ComponentImplementation {
public:
    explicit AppAttrReferences(ComponentFactory* factory) : ComponentImplementation(factory) {}
    void script_read_only(const CoreString& full_name) { m_read_only.insert(full_name.get_data()); }
    void script_alias(const CoreString& full_name, const CoreString& alias) { m_aliases[full_name.get_data()] = alias; }

    unsigned int get_component_count(const CoreBaseObject& object) const override
    {
        const OfAttr& attr = static_cast<const OfAttr&>(object);
        return attr.get_type() == OfAttr::TYPE_REFERENCE ? attr.get_value_count() : 0u;
    }
    bool get_components(const CoreBaseObject& object, const CoreBasicArray<unsigned int>& indices,
                        ComponentCollection& out) const override
    {
        const OfAttr& attr = static_cast<const OfAttr&>(object);
        const unsigned int count = get_component_count(object);
        for (unsigned int k = 0; k < indices.get_count(); ++k) {
            if (indices[k] >= count) return false;
            OfObject* ref = attr.get_object(indices[k]);
            const std::string name = ref ? ref->get_full_name().get_data() : std::string();
            const auto alias = m_aliases.find(name);
            out.set_value(k, CoreString("ref"), CoreVariant(static_cast<void*>(static_cast<CoreBaseObject*>(ref))));
            out.set_value(k, CoreString("read_only"), CoreVariant(ref != nullptr && m_read_only.count(name) != 0));
            out.set_value(k, CoreString("ref_alias"),
                          CoreVariant(alias == m_aliases.end() ? CoreString::get_null_string() : alias->second));
        }
        return true;
    }

private:
    std::set<std::string> m_read_only;
    std::map<std::string, CoreString> m_aliases;
};

// Declares the interface with its three properties and the attributes'
// implementation, which the factory owns, and returns it; declared before
// (through this function), the one there.
inline AppAttrReferences& declare_attr_references_interface(ComponentFactory& factory)
{
    ComponentInterface* interface = const_cast<ComponentInterface*>(factory.find_interface("NodalViewGetAttrReferences"));
    if (!interface) {
        interface = factory.add_interface("NodalViewGetAttrReferences", "The objects an attribute refers to.");
        interface->add_property("ref", ComponentProperty::TYPE_REFERENCE, "the object referenced");
        interface->add_property("read_only", ComponentProperty::TYPE_BOOL, "whether the reference may not be changed");
        interface->add_property("ref_alias", ComponentProperty::TYPE_STRING, "the name the view shows for it");
    }
    // Declared before: the implementation already there (looked up for any object, by class).
    const ComponentImplementation* existing = interface->get_proxy(*interface, OfAttr::class_info()).get_implementation();
    if (existing) return *const_cast<AppAttrReferences*>(dynamic_cast<const AppAttrReferences*>(existing));
    auto implementation = std::make_unique<AppAttrReferences>(&factory);
    AppAttrReferences& made = *implementation;
    factory.set_implementation(*interface, OfAttr::class_info(), implementation.release());
    return made;
}
