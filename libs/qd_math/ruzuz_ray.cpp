/*
 * Supplies the class records of the two ray classes, the deleters handed to those records, and the
 * printable names of ray types. Asking for the RUzuzRay record obtains the RUzuzBasicRay record
 * first, so parents exist before children whichever is requested first.
 */
#include "qd_math/ruzuz_ray.h"

const CoreClassInfo& RUzuzBasicRay::class_info()
{
    // The function-local static makes new_class run once, even when several threads arrive
    // together; later calls return the same record.
    static const CoreClassInfo* s_info = CoreClassInfo::new_class(
        "RUzuzBasicRay", &RUzuzBasicRay::___class_destructor__, &CoreBaseType::class_info(), nullptr);
    return *s_info;
}

void RUzuzBasicRay::___class_destructor__(void* object, const bool& is_array)
{
    if (is_array) delete[] static_cast<RUzuzBasicRay*>(object);
    else delete static_cast<RUzuzBasicRay*>(object);
}

const CoreClassInfo& RUzuzRay::class_info()
{
    static const CoreClassInfo* s_info = CoreClassInfo::new_class(
        "RUzuzRay", &RUzuzRay::___class_destructor__, &RUzuzBasicRay::class_info(), nullptr);
    return *s_info;
}

void RUzuzRay::___class_destructor__(void* object, const bool& is_array)
{
    // The flag must match how the object was allocated, because new[] storage needs delete[]; a
    // null pointer does nothing.
    if (is_array) delete[] static_cast<RUzuzRay*>(object);
    else delete static_cast<RUzuzRay*>(object);
}

const char* RUzuzRay::get_type_name(const Type& type)
{
    switch (type) {
    case TYPE_CAMERA: return "TYPE_CAMERA";
    case TYPE_SHADOW: return "TYPE_SHADOW";
    case TYPE_GI: return "TYPE_GI";
    case TYPE_REFLECTION: return "TYPE_REFLECTION";
    case TYPE_REFRACTION: return "TYPE_REFRACTION";
    case TYPE_SSS: return "TYPE_SSS";
    case TYPE_PREVIZ: return "TYPE_PREVIZ";
    case TYPE_BAKING: return "TYPE_BAKING";
    }
    return "TYPE_UNKNOWN";
}

namespace {

// The ray classes are registered when the library is loaded, as well as on
// first use.
struct RegisterRayClasses {
    RegisterRayClasses()
    {
        RUzuzBasicRay::class_info();
        RUzuzRay::class_info();
    }
} s_register_ray_classes;

} // namespace
