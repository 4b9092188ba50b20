#pragma once
// Test support: the host's classes of the node graph's own items
// ("NodalItemBackdrop", "NodalItemNote", "NodalItemSubnet",
// "NodalItemDot"), from class-definition text, with the attributes the node
// graph reads and writes in their value kinds. They get no module.
//
//     AppObject app;
//     add_nodal_item_classes(app.get_factory().get_classes());

#include "qd_base/core_string.h"
#include "qd_of/of_class_factory.h"

// The class-definition text of one of the four classes; null for another name.
inline const char* get_nodal_item_class_cid(const CoreString& name)
{
    static const char* const s_classes[][2] = {
        {"NodalItemBackdrop",
         "class \"NodalItemBackdrop\" { string \"title\" long \"width\" long \"height\" double[3] \"color\" "
         "bool \"autofit\" }"},
        {"NodalItemNote",
         "class \"NodalItemNote\" { string \"text\" long \"width\" long \"height\" double[3] \"background_color\" "
         "double[3] \"foreground_color\" long \"font\" bool \"autofit\" }"},
        {"NodalItemSubnet",
         "class \"NodalItemSubnet\" { string \"title\" string \"text\" long \"width\" long \"height\" "
         "double[3] \"color\" bool \"autofit\" reference[] \"references\" }"},
        {"NodalItemDot",
         "class \"NodalItemDot\" { long \"size\" double[3] \"color\" reference \"input\" reference[] \"outputs\" "
         "string[] \"attributes\" }"},
    };
    for (const auto& entry : s_classes)
        if (name == entry[0]) return entry[1];
    return nullptr;
}

// Adds the four classes (a class of that name already there is left alone);
// false when one could not be made.
inline bool add_nodal_item_classes(OfClassFactory& classes)
{
    for (const char* name : {"NodalItemBackdrop", "NodalItemNote", "NodalItemSubnet", "NodalItemDot"}) {
        if (classes.get(name)) continue;
        if (!classes.add_from_cid(get_nodal_item_class_cid(name))) return false;
    }
    return true;
}
