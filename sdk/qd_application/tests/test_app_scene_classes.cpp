// The host's scene classes load with the attributes the views use, and the
// component interface on reference attributes answers what they refer to.
#include <gtest/gtest.h>

#include "qd_application/app_object.h"
#include "qd_application/testing/app_nodal_item_classes.h"
#include "qd_application/testing/app_scene_classes.h"
#include "qd_components/component_proxy.h"
#include "qd_of/of_class.h"
#include "qd_of/of_object_factory.h"

// Makes an object for each row and looks at the attribute on that object, so the class definition
// must not just parse but also yield the expected type and number of values.
TEST(AppSceneClasses, EveryClassLoadsWithItsBaseAndAttributes)
{
    AppObject app;
    OfClassFactory& classes = app.get_factory().get_classes();
    ASSERT_TRUE(add_scene_classes(classes));
    ASSERT_TRUE(add_scene_classes(classes));  // twice: left alone
    // An unknown class name has no definition text and answers null.
    EXPECT_EQ(get_scene_class_cid("Nothing"), nullptr);
    const struct {
        const char* cls;
        // An empty text means that the row makes no claim about a base, and the check is skipped.
        const char* base;
        const char* attr;
        OfAttr::Type type;
        // The number of values a new object starts with: 4 for the limited region, 3 for a
        // translation, and 0 for the reference lists of a group, which begin empty.
        unsigned int count;
    } cases[] = {
        {"Image", "ProjectItem", "sampling_quality", OfAttr::TYPE_DOUBLE, 1},
        {"Image", "ProjectItem", "limited_region", OfAttr::TYPE_DOUBLE, 4},
        {"Image", "ProjectItem", "enable_limited_region", OfAttr::TYPE_BOOL, 1},
        {"Image", "ProjectItem", "active_layer", OfAttr::TYPE_REFERENCE, 1},
        {"Layer", "ProjectItem", "use_image_margin", OfAttr::TYPE_BOOL, 1},
        {"Layer", "ProjectItem", "renderer", OfAttr::TYPE_REFERENCE, 1},
        {"Layer", "ProjectItem", "active_camera", OfAttr::TYPE_REFERENCE, 1},
        {"SceneItem", "ProjectItem", "translate", OfAttr::TYPE_DOUBLE, 3},
        {"Texture", "ProjectItem", "metadata", OfAttr::TYPE_STRING, 1},
        {"CameraPerspective", "SceneItem", "aim_distance", OfAttr::TYPE_DOUBLE, 1},
        {"CameraPerspective", "SceneItem", "rotate", OfAttr::TYPE_DOUBLE, 3},
        {"CameraPerspective", "SceneItem", "field_of_view", OfAttr::TYPE_DOUBLE, 1},
        {"CameraFisheye", "SceneItem", "aim_distance", OfAttr::TYPE_DOUBLE, 1},
        {"GeometrySphere", "SceneItem", "radius", OfAttr::TYPE_DOUBLE, 1},
        {"Group", "ProjectItem", "objects", OfAttr::TYPE_REFERENCE, 0},
        {"Group", "ProjectItem", "references", OfAttr::TYPE_REFERENCE, 0},
        {"RendererRaytracer", "ProjectItem", "integrator", OfAttr::TYPE_REFERENCE, 1},
        {"RendererRaytracer", "ProjectItem", "previz_mode", OfAttr::TYPE_BOOL, 1},
        {"ToolPicker", "", "opacity_threshold", OfAttr::TYPE_DOUBLE, 1},
        {"ToolPickFit", "ToolPicker", "opacity_threshold", OfAttr::TYPE_DOUBLE, 1},
        {"ToolParticlePaint", "", "opacity_threshold", OfAttr::TYPE_DOUBLE, 1},
        {"ToolPropertyPaint", "", "opacity_threshold", OfAttr::TYPE_DOUBLE, 1},
    };
    for (const auto& c : cases) {
        const OfClass* cls = classes.get(c.cls);
        ASSERT_NE(cls, nullptr) << c.cls;
        if (*c.base) {
            EXPECT_TRUE(cls->is_kindof(CoreString(c.base))) << c.cls;
        }
        // Several rows share a class and so ask for the same name, "a_Image" four times for
        // instance. The factory must still return an object for a name asked for before.
        OfObject* object = app.get_factory().add_object(CoreString("a_") + c.cls, c.cls);
        ASSERT_NE(object, nullptr) << c.cls;
        // Despite its name this returns the attribute itself, or null when the object has none.
        const OfAttr* attr = object->attribute_exists(c.attr);
        ASSERT_NE(attr, nullptr) << c.cls << "." << c.attr;
        EXPECT_EQ(attr->get_type(), c.type) << c.cls << "." << c.attr;
        EXPECT_EQ(attr->get_value_count(), c.count) << c.cls << "." << c.attr;
    }
    // With the node graph's item classes beside them.
    EXPECT_TRUE(add_nodal_item_classes(classes));
}

TEST(AppSceneClasses, TheReferenceInterfaceAnswersEachReferencedObject)
{
    AppObject app;
    OfObjectFactory& factory = app.get_factory();
    ASSERT_TRUE(add_scene_classes(factory.get_classes()));
    // One class with a reference list and a plain double, so the same object can supply both an
    // attribute with references and one without.
    ASSERT_TRUE(factory.get_classes().add_from_cid("class \"Links\" { reference[] \"refs\" double \"d\" }"));
    ComponentFactory& components = app.get_component_factory();
    EXPECT_EQ(components.find_interface("NodalViewGetAttrReferences"), nullptr);
    AppAttrReferences& refs = declare_attr_references_interface(components);
    // The addresses are compared because the scripted answers below are given to this object; a
    // second instance would not know them.
    EXPECT_EQ(&declare_attr_references_interface(components), &refs);  // once
    const ComponentInterface* interface = components.find_interface("NodalViewGetAttrReferences");
    ASSERT_NE(interface, nullptr);
    // find_property answers ~0u for a name it does not know, so a valid index is any other value.
    for (const char* name : {"ref", "read_only", "ref_alias"}) EXPECT_NE(interface->find_property(name), ~0u) << name;

    OfObject* a = factory.add_object("a", "Texture");
    OfObject* b = factory.add_object("b", "Texture");
    OfObject* links = factory.add_object("links", "Links");
    OfAttr& attr = *links->attribute_exists("refs");
    // The order of these two calls decides the order of the components read later: a at index 0, b
    // at index 1.
    attr.add_object(a, nullptr);
    attr.add_object(b, nullptr);
    // Answers are scripted by the full name of the referenced object. What is not scripted keeps
    // its default: a is not read-only, and b has no alias.
    refs.script_read_only(b->get_full_name());
    refs.script_alias(a->get_full_name(), "first");

    ComponentProxy proxy = components.get_proxy(*interface, attr);
    ASSERT_FALSE(proxy.is_null());
    ComponentCollection out(components);
    ASSERT_TRUE(proxy.get_components(out));
    ASSERT_EQ(out.get_count(), 2u);
    const struct {
        OfObject* ref;
        bool read_only;
        const char* alias;
    } expected[] = {{a, false, "first"}, {b, true, nullptr}};
    for (unsigned int k = 0; k < 2; ++k) {
        const CoreVariant& ref = out.get_value(k, CoreString("ref"));
        // Both sides are brought to CoreBaseObject before comparing, since a pointer to a base
        // part need not have the same address as the whole object.
        EXPECT_EQ(static_cast<CoreBaseObject*>(ref.to_pointer()), static_cast<CoreBaseObject*>(expected[k].ref)) << k;
        EXPECT_EQ(out.get_value(k, CoreString("read_only")).to_bool(), expected[k].read_only) << k;
        const CoreString alias = out.get_value(k, CoreString("ref_alias")).get_string();
        // A null alias in the table stands for one that was never scripted, which the interface
        // reports as the null string.
        EXPECT_EQ(alias, expected[k].alias ? CoreString(expected[k].alias) : CoreString::get_null_string()) << k;
    }
    // Another type of attribute has no references.
    ComponentProxy other = components.get_proxy(*interface, *links->attribute_exists("d"));
    ComponentCollection none(components);
    // The result of the call is left open; what counts is that the collection stays empty.
    other.get_components(none);
    EXPECT_EQ(none.get_count(), 0u);
}
