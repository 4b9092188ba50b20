// The test classes of the node graph's items load with every attribute in
// the value kind the node graph reads.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "qd_application/app_object.h"
#include "qd_application/testing/app_nodal_item_classes.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

// Registers the node graph's item classes with an application's factory, makes one object of each
// class and checks its attributes against a table. Registration has to come first, because the
// factory makes objects by class name. The table drives both the creation of the objects and the
// checks, so covering another attribute takes only another row.
TEST(AppNodalItemClasses, EveryClassLoadsWithItsAttributes)
{
    AppObject app;
    OfObjectFactory& factory = app.get_factory();
    ASSERT_TRUE(add_nodal_item_classes(factory.get_classes()));
    ASSERT_TRUE(add_nodal_item_classes(factory.get_classes()));  // twice: left alone
    // An unknown class name gives null, which a caller can tell from an empty class text.
    EXPECT_EQ(get_nodal_item_class_cid("Nothing"), nullptr);

    // One row describes one attribute. The count tells a colour, made with its three doubles in
    // place, from a list such as "references", which starts with no values.
    struct Case {
        const char* cls;
        const char* attr;
        OfAttr::Type type;
        OfAttr::Container container;
        unsigned int count;  // values made with the object (0: a growable array)
    };
    const auto S = OfAttr::CONTAINER_SINGLE, A = OfAttr::CONTAINER_ARRAY;
    const Case cases[] = {
        {"NodalItemBackdrop", "title", OfAttr::TYPE_STRING, S, 1},
        {"NodalItemBackdrop", "width", OfAttr::TYPE_LONG, S, 1},
        {"NodalItemBackdrop", "height", OfAttr::TYPE_LONG, S, 1},
        {"NodalItemBackdrop", "color", OfAttr::TYPE_DOUBLE, A, 3},
        {"NodalItemBackdrop", "autofit", OfAttr::TYPE_BOOL, S, 1},
        {"NodalItemNote", "text", OfAttr::TYPE_STRING, S, 1},
        {"NodalItemNote", "width", OfAttr::TYPE_LONG, S, 1},
        {"NodalItemNote", "height", OfAttr::TYPE_LONG, S, 1},
        {"NodalItemNote", "background_color", OfAttr::TYPE_DOUBLE, A, 3},
        {"NodalItemNote", "foreground_color", OfAttr::TYPE_DOUBLE, A, 3},
        {"NodalItemNote", "font", OfAttr::TYPE_LONG, S, 1},
        {"NodalItemNote", "autofit", OfAttr::TYPE_BOOL, S, 1},
        {"NodalItemSubnet", "title", OfAttr::TYPE_STRING, S, 1},
        {"NodalItemSubnet", "text", OfAttr::TYPE_STRING, S, 1},
        {"NodalItemSubnet", "width", OfAttr::TYPE_LONG, S, 1},
        {"NodalItemSubnet", "height", OfAttr::TYPE_LONG, S, 1},
        {"NodalItemSubnet", "color", OfAttr::TYPE_DOUBLE, A, 3},
        {"NodalItemSubnet", "autofit", OfAttr::TYPE_BOOL, S, 1},
        {"NodalItemSubnet", "references", OfAttr::TYPE_REFERENCE, A, 0},
        {"NodalItemDot", "size", OfAttr::TYPE_LONG, S, 1},
        {"NodalItemDot", "color", OfAttr::TYPE_DOUBLE, A, 3},
        {"NodalItemDot", "input", OfAttr::TYPE_REFERENCE, S, 1},
        {"NodalItemDot", "outputs", OfAttr::TYPE_REFERENCE, A, 0},
        {"NodalItemDot", "attributes", OfAttr::TYPE_STRING, A, 0},
    };
    // Holds one object per class, shared by all rows of that class. The pointers come from the
    // factory and are not deleted here.
    std::map<std::string, OfObject*> objects;
    for (const Case& c : cases) {
        // The lookup inserts a null pointer for a class not met before, and the reference lets the
        // next line fill that slot. The first NodalItemNote row makes "NodalItemNote_object", and
        // the six rows after it reuse that object.
        OfObject*& object = objects[c.cls];
        if (!object) object = factory.add_object(CoreString(c.cls) + "_object", c.cls);
        ASSERT_NE(object, nullptr) << c.cls;
        const OfAttr* attr = object->attribute_exists(c.attr);
        // Fatal, because the pointer is read just below. The three checks after it are not fatal,
        // so a wrong type does not hide a wrong count, and the message names the class and
        // attribute of the failing row.
        ASSERT_NE(attr, nullptr) << c.cls << " " << c.attr;
        EXPECT_EQ(attr->get_type(), c.type) << c.cls << " " << c.attr;
        EXPECT_EQ(attr->get_container(), c.container) << c.cls << " " << c.attr;
        EXPECT_EQ(attr->get_value_count(), c.count) << c.cls << " " << c.attr;
    }
}
