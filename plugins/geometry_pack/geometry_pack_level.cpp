/*
 * Turns an object's attributes into the refinement level of one sub-object. The two readers
 * collect the fixed level, the property range and the crease range, and a text form of both groups
 * serves piece keys. The computation then tries the creases of the mesh, next a geometry property,
 * and last the fixed level, which also catches driving data that can't be used. Driven values are
 * summed in 64 bits and clamped to their group's range, while the fixed level is returned without
 * clamping.
 */
#include "geometry_pack/geometry_pack_level.h"

#include <cmath>
#include <cstring>

#include "qd_base/core_log.h"
#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_half_float.h"
#include "qd_geom/geometry_property_collection.h"
#include "qd_geom/geometry_scene_info.h"
#include "qd_modules/module_geometry.h"
#include "qd_modules/module_geometry_pack.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_polymesh/poly_mesh.h"
#include "qd_polymesh/poly_mesh_property.h"
#include "qd_resources/resource_property.h"

namespace {

// A missing attribute reads as 0, so an absent "subdivision_level_mode" leaves the property route
// inactive.
int32_t long_of(const OfObject& object, const char* name)
{
    const OfAttr* attr = object.attribute_exists(name);
    return attr ? attr->get_long() : 0;
}

void warn(const CoreString& text)
{
    // The level is tested before the stream is built, so the text is formatted only when it will
    // be logged.
    if (CoreLogHandler::s_main_log_handler.get_level() >= 2)
        CoreLogHandler::s_main_log_handler.log(2, CoreLogStream() << text);
}

CoreString sub_object(const uint32_t& index, const ModuleObject& module)
{
    CoreString text = "the sub-object ";
    text += static_cast<unsigned int>(index);
    text += " in the bundle '";
    text += module.get_object_name();
    text += "'";
    return text;
}

// Copying the bytes avoids reading through a cast pointer, which would be undefined for data that
// is misaligned or of another type.
template <class T>
T read_value(const void* data)
{
    T value;
    std::memcpy(&value, data, sizeof(T));
    return value;
}

// Value 0 of the values as an unsigned level; false when there is none.
bool level_value(const ResourceProperty& values, uint32_t& out)
{
    // An empty property or one without storage has no value 0 to read. The caller then uses the
    // fixed level.
    if (values.get_value_count() == 0 || !values.get_values()) return false;
    const void* v = values.get_value(0);
    switch (values.get_value_type()) {
    // Signed types are widened to int32_t first so that the sign survives the unsigned result. An
    // int8 of -1 becomes 0xFFFFFFFF, which compute_tessellation_level casts back to -1.
    case ResourceProperty::INT_8: out = static_cast<uint32_t>(static_cast<int32_t>(read_value<int8_t>(v))); return true;
    case ResourceProperty::UINT_8: out = read_value<uint8_t>(v); return true;
    case ResourceProperty::INT_16: out = static_cast<uint32_t>(static_cast<int32_t>(read_value<int16_t>(v))); return true;
    case ResourceProperty::UINT_16: out = read_value<uint16_t>(v); return true;
    case ResourceProperty::INT_32: out = static_cast<uint32_t>(read_value<int32_t>(v)); return true;
    case ResourceProperty::UINT_32: out = read_value<uint32_t>(v); return true;
    // Only the low 32 bits of a 64-bit value are kept: 2^32 + 5 comes out as 5.
    case ResourceProperty::INT_64: out = static_cast<uint32_t>(read_value<int64_t>(v)); return true;
    case ResourceProperty::UINT_64: out = static_cast<uint32_t>(read_value<uint64_t>(v)); return true;
    case ResourceProperty::FLOAT_16: {
        // Only infinity and NaN need rejecting here. The largest finite half is 65504, which fits
        // the integer cast without a range test.
        const float f = RUzuzHalfFloatConverter::convert_half_to_float(read_value<uint16_t>(v));
        if (!std::isfinite(f)) return false;
        out = static_cast<uint32_t>(static_cast<int64_t>(std::trunc(f)));
        return true;
    }
    case ResourceProperty::FLOAT_32: {
        const float f = read_value<float>(v);
        // Converted only when it fits: the cast of anything else is undefined.
        if (!std::isfinite(f) || !(std::fabs(f) < 9.2e18f)) return false;
        // The step through int64_t keeps negative values defined, since casting a negative float
        // straight to unsigned is not. -1.5 truncates to -1 and is stored as 0xFFFFFFFF.
        out = static_cast<uint32_t>(static_cast<int64_t>(std::trunc(f)));
        return true;
    }
    case ResourceProperty::FLOAT_64: {
        const double d = read_value<double>(v);
        if (!std::isfinite(d) || !(std::fabs(d) < 9.2e18)) return false;
        out = static_cast<uint32_t>(static_cast<int64_t>(std::trunc(d)));
        return true;
    }
    case ResourceProperty::CHAR: out = static_cast<uint32_t>(static_cast<int32_t>(read_value<int8_t>(v))); return true;
    case ResourceProperty::WCHAR: out = read_value<uint16_t>(v); return true;
    }
    // A type outside the list yields no level, which the caller handles like an empty property.
    return false;
}

// The maximum is applied last, so it wins when the range is inverted: level 4 with min 5 and max 3
// goes to 5 and then to 3. After both tests the value lies within int32_t bounds, so the narrowing
// loses nothing.
int32_t clamp(int64_t level, const int32_t& min, const int32_t& max)
{
    if (level <= min) level = min;
    if (level >= max) level = max;
    return static_cast<int32_t>(level);
}

} // namespace

TessellationLevelSettings read_tessellation_level_settings(const OfObject& object)
{
    TessellationLevelSettings settings;
    settings.active = long_of(object, "subdivision_level_mode") != 0;
    // Read before the early return because the fixed level is the fallback of every route,
    // including crease driving. A negative value survives the unsigned field, as it is cast back
    // to int32_t on return.
    settings.level = static_cast<uint32_t>(long_of(object, "raytrace_tessellation_level"));
    // The remaining fields keep their defaults when property driving is off. Editing an unused
    // range then leaves the key text unchanged and causes no rebuild through the key.
    if (!settings.active) return settings;
    const OfAttr* property = object.attribute_exists("subdivision_level_property");
    settings.property_id =
        static_cast<uint32_t>(ModuleGeometry::get_property_id(property ? property->get_string() : CoreString()));
    settings.min = long_of(object, "property_driven_min_subdivision");
    settings.max = long_of(object, "property_driven_max_subdivision");
    settings.offset = long_of(object, "property_driven_subdivision_offset");
    return settings;
}

CreaseLevelSettings read_crease_level_settings(const OfObject& object)
{
    CreaseLevelSettings crease;
    const OfAttr* active = object.attribute_exists("activate_crease_driven_subdivision");
    // A missing attribute counts as switched off, and the range then stays at its defaults, as in
    // the property settings.
    crease.active = active && active->get_bool();
    if (!crease.active) return crease;
    crease.min = long_of(object, "crease_driven_min_subdivision");
    crease.max = long_of(object, "crease_driven_max_subdivision");
    crease.offset = long_of(object, "crease_driven_subdivision_offset");
    return crease;
}

// Every field that can change the computed level must appear here, or pieces refined differently
// would carry the same text.
CoreString get_level_settings_text(const TessellationLevelSettings& settings, const CreaseLevelSettings& crease)
{
    CoreString text;
    text += settings.active;
    text += static_cast<unsigned int>(settings.property_id);
    text += static_cast<unsigned int>(settings.level);
    text += static_cast<unsigned int>(settings.min);
    text += static_cast<unsigned int>(settings.max);
    text += static_cast<int>(settings.offset);
    text += crease.active;
    text += static_cast<unsigned int>(crease.min);
    text += static_cast<unsigned int>(crease.max);
    text += static_cast<int>(crease.offset);
    return text;
}

int32_t compute_tessellation_level(ModuleObject& module, const TessellationLevelSettings& settings,
                                   const CreaseLevelSettings& crease, const uint32_t& index)
{
    const GeometrySceneInfo* scene =
        dynamic_cast<const GeometrySceneInfo*>(module.get_resource(ModuleSceneObject::RESOURCE_ID_GEOMETRY, nullptr));
    // An index beyond the scene is not an error here. It leads to the fallbacks and their
    // warnings.
    const bool present = scene && index < scene->get_geometry_count();
    if (crease.active) {
        // A geometry that is not a polygon mesh leaves the sharpness list empty, and so ends in
        // the warning below.
        const PolyMesh* mesh = present ? dynamic_cast<const PolyMesh*>(scene->get_geometries()[index]) : nullptr;
        CoreArray<float> sharpnesses;
        if (mesh) mesh->get_polygon_creases_sharpnesses(sharpnesses);
        if (sharpnesses.get_count()) {
            // The maximum starts at 1, so crease driving asks for at least 2 before offset and
            // clamping. A largest sharpness of 2.7 with offset 0 gives floor 2, plus 1, so level
            // 3.
            uint32_t m = 1;
            for (const float& s : sharpnesses) {
                // A negative (or not a number) sharpness is an uncreased edge.
                // 4294967295 is no float: anything from 2^32 up saturates instead
                // of an undefined cast.
                const uint32_t f = !(s > 0.0f)          ? 0u
                                   : s >= 4294967296.0f ? 0xFFFFFFFFu
                                                        : static_cast<uint32_t>(std::floor(s));
                if (f > m) m = f;
            }
            // Wide sums: a huge sharpness or offset is clamped, never wrapped.
            return clamp(static_cast<int64_t>(m) + crease.offset + 1, crease.min, crease.max);
        }
        // Creases were asked for but none were found. Control goes on to the property route
        // instead of returning.
        warn("Unable to load the crease level to drive the tesselation of " + sub_object(index, module) + ".\n");
    }
    // 0xFFFFFFFF is the id that stands for no property, so nothing is looked up and no warning is
    // given.
    if (!settings.active || settings.property_id == 0xFFFFFFFFu) return static_cast<int32_t>(settings.level);

    // The property of the geometry's scene item, by its global name.
    const GeometryProperty* property = nullptr;
    // The id is a position in the global name list, not in the collection of a scene item. It is
    // turned into a name here, and the collection is searched by that name.
    CoreVector<CoreString> names;
    ModuleGeometry::get_global_property_names(names);
    ModuleGeometryPack* pack = dynamic_cast<ModuleGeometryPack*>(&module);
    const GeometryPropertyBundle* properties = pack ? pack->get_geometry_property<GeometryPropertyBundle>() : nullptr;
    if (present && properties && settings.property_id < names.get_count() &&
        index < scene->get_instance_indices().get_count()) {
        // Properties are stored per scene item while the index counts geometries, so the instance
        // index translates one into the other. Each index is checked against its list before it is
        // used.
        const unsigned int item = scene->get_instance_indices()[index];
        const GeometryPropertyCollection* collection =
            item < properties->get_property_count() ? properties->get_properties()[item] : nullptr;
        if (collection) property = collection->get_property(collection->get_property_index(names[settings.property_id]));
    }
    if (!property) {
        warn("The property set to drive the tessellation level of " + sub_object(index, module) + " does not exist.\n");
        return static_cast<int32_t>(settings.level);
    }
    // One value per element is required: a UV or a colour has several, and none of them is the
    // obvious level.
    if (property->get_value_count() != 1) {
        warn("The following property is not a scalar property : '" + property->get_name() +
             "'. It can not be used to drive the tessellation level of " + sub_object(index, module) + ".\n");
        return static_cast<int32_t>(settings.level);
    }
    // Only the first values property is consulted, and level_value takes only its value 0, so one
    // number drives the whole sub-object. An int8 value of -1 with offset 3 gives level 2 before
    // clamping.
    const PolyMeshProperty* values = dynamic_cast<const PolyMeshProperty*>(property);
    const ResourceProperty* sample = values ? values->get_values_property(0) : nullptr;
    uint32_t v = 0;
    // Nothing to convert: the fixed level.
    if (!sample || !level_value(*sample, v)) return static_cast<int32_t>(settings.level);
    // A signed value keeps its sign; the sum is bounded, never an overflow.
    return clamp(static_cast<int64_t>(static_cast<int32_t>(v)) + settings.offset, settings.min, settings.max);
}
