#pragma once
// The classes that the project read tests load into: "Item" with a double,
// a long kept in 0-10, a string and an array of two doubles.

#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"

inline OfClass* declare_project_items(OfClassFactory& classes)
{
    classes.add("Generic", "", 0);
    classes.add("ProjectItem", "", 0);
    OfClass* item = classes.add("Item", "ProjectItem", 0);
    item->add_attribute("size", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    item->add_attribute("count", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    item->add_attribute("label", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    item->add_attribute("pos", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_DEFAULT, "");
    item->get_attribute("pos")->set_value_count(2, nullptr);
    item->get_attribute("count")->enable_range(true);
    item->get_attribute("count")->set_numeric_range(0, 10);
    return item;
}
