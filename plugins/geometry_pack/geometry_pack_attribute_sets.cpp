/*
 * Copies attribute values of a scene object into plain struct fields, pairing each field with an
 * attribute by its string name. The two set-level read methods run through fixed lists of names,
 * and the type of the field picks the overload and with it the getter. Values come from the live
 * page, and nothing is cached here between calls. Without the attribute a single-value field keeps
 * what it held while a list ends empty, so a set filled a second time from another object can
 * still carry single values of the first.
 */
#include "geometry_pack/geometry_pack_attribute_sets.h"

#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"

namespace GeometryAttributeReads {

namespace {
// Narrows the lookup to a const attribute, so the readers below cannot write through it. Null
// means that the object has no attribute of that name.
const OfAttr* attr_of(const OfObject& object, const char* name) { return object.attribute_exists(name); }
} // namespace

int32_t long_of(const OfObject& object, const char* name)
{
    const OfAttr* attr = attr_of(object, name);
    return attr ? attr->get_long(0, OfAttr::VALUE_PAGE_LIVE) : 0;
}
// The && stops at a null attribute, so a missing one reads as false and is never dereferenced.
bool bool_of(const OfObject& object, const char* name)
{
    const OfAttr* attr = attr_of(object, name);
    return attr && attr->get_bool(0, OfAttr::VALUE_PAGE_LIVE);
}
void set_read_only(OfObject& object, const char* name, const bool& read_only)
{
    // Skipping an absent name lets callers loop over lists of names without testing each one
    // first.
    if (OfAttr* attr = object.attribute_exists(name)) attr->set_read_only(read_only);
}

// The output is a non-const reference, so the field's type must match an overload exactly: an
// unsigned or enum field would not compile rather than be converted silently.
void read(const OfObject& o, const char* name, bool& out)
{
    if (const OfAttr* a = attr_of(o, name)) out = a->get_bool(0, OfAttr::VALUE_PAGE_LIVE);
}
void read(const OfObject& o, const char* name, int32_t& out)
{
    if (const OfAttr* a = attr_of(o, name)) out = a->get_long(0, OfAttr::VALUE_PAGE_LIVE);
}
void read(const OfObject& o, const char* name, double& out)
{
    if (const OfAttr* a = attr_of(o, name)) out = a->get_double(0, OfAttr::VALUE_PAGE_LIVE);
}
void read(const OfObject& o, const char* name, Vec3& out)
{
    // The value count is checked per component, so a short attribute is padded with zeros: two
    // values 4 and 5 give 4, 5, 0. Values past the third are ignored.
    if (const OfAttr* a = attr_of(o, name))
        for (unsigned int i = 0; i < 3; ++i)
            out[i] = i < a->get_value_count() ? a->get_double(i, OfAttr::VALUE_PAGE_LIVE) : 0.0;
}
void read(const OfObject& o, const char* name, CoreString& out)
{
    if (const OfAttr* a = attr_of(o, name)) out = a->get_string(0, OfAttr::VALUE_PAGE_LIVE, true);
}
void read(const OfObject& o, const char* name, OfObject*& out)
{
    // An attribute without values gives null instead of a read of index 0, which differs from a
    // missing attribute, where the old pointer stays. The field is a raw pointer, and the sets
    // have no code that releases it.
    if (const OfAttr* a = attr_of(o, name)) out = a->get_value_count() ? a->get_object(0, OfAttr::VALUE_PAGE_LIVE, true) : nullptr;
}
// Needs a name of its own because its output type is the same as that of the single-object read,
// so overloading could not tell the two apart. It differs in calling get_group.
void read_group(const OfObject& o, const char* name, OfObject*& out)
{
    if (const OfAttr* a = attr_of(o, name)) out = a->get_value_count() ? a->get_group(0, OfAttr::VALUE_PAGE_LIVE, true) : nullptr;
}
void read(const OfObject& o, const char* name, CoreArray<CoreString>& out)
{
    // Cleared before the lookup, so a missing attribute leaves an empty list and not the entries
    // of an earlier read.
    out.clear();
    if (const OfAttr* a = attr_of(o, name))
    {
        // Sized once from the attribute, then filled by index: three values give entries 0 to 2,
        // and a count of zero skips the loop. The other list readers follow the same pattern.
        out.set_count(a->get_value_count());
        for (unsigned int i = 0; i < out.get_count(); ++i) out[i] = a->get_string(i, OfAttr::VALUE_PAGE_LIVE, true);
    }
}
void read(const OfObject& o, const char* name, CoreArray<OfObject*>& out)
{
    out.clear();
    if (const OfAttr* a = attr_of(o, name))
    {
        out.set_count(a->get_value_count());
        for (unsigned int i = 0; i < out.get_count(); ++i) out[i] = a->get_object(i, OfAttr::VALUE_PAGE_LIVE, true);
    }
}
void read(const OfObject& o, const char* name, CoreArray<bool>& out)
{
    out.clear();
    if (const OfAttr* a = attr_of(o, name))
    {
        out.set_count(a->get_value_count());
        for (unsigned int i = 0; i < out.get_count(); ++i) out[i] = a->get_bool(i, OfAttr::VALUE_PAGE_LIVE);
    }
}
void read(const OfObject& o, const char* name, CoreArray<int32_t>& out)
{
    out.clear();
    if (const OfAttr* a = attr_of(o, name))
    {
        out.set_count(a->get_value_count());
        for (unsigned int i = 0; i < out.get_count(); ++i) out[i] = a->get_long(i, OfAttr::VALUE_PAGE_LIVE);
    }
}

} // namespace GeometryAttributeReads

void GeometrySceneObjectSet::read(const OfObject& o)
{
    using GeometryAttributeReads::read;
    using GeometryAttributeReads::read_group;
    // The using-declarations above are required: inside a member called read, the plain name would
    // find only that member, which takes one argument, and hide the overloads of the namespace.
    read(o, "translate", translate);
    read(o, "rotate", rotate);
    read(o, "shear", shear);
    read(o, "scale", scale);
    read(o, "rotation_order", rotation_order);
    read(o, "parent", parent);
    read(o, "constraints", constraints);
    read(o, "inherit_transform", inherit_transform);
    read(o, "reference_frame", reference_frame);
    read(o, "scale_pivot", scale_pivot);
    read(o, "rotate_pivot", rotate_pivot);
    read(o, "scale_pivot_offset", scale_pivot_offset);
    read(o, "rotate_pivot_offset", rotate_pivot_offset);
    read(o, "translate_offset", translate_offset);
    read(o, "rotate_offset", rotate_offset);
    read(o, "scale_offset", scale_offset);
    read(o, "rotation_offset_order", rotation_offset_order);
    read(o, "display_visible", display_visible);
    read(o, "display_pickable", display_pickable);
    read(o, "display_color", display_color);
    read(o, "display_custom_color", display_custom_color);
    read(o, "aim_distance", aim_distance);
    read(o, "visibility_mode", visibility_mode);
    // The one attribute whose name differs from its field. It is read apart from visibility_mode,
    // so the set holds both values.
    read(o, "__visibility_mode__", visibility_mode_resolved);
    read(o, "enable_motion_blur", enable_motion_blur);
    read(o, "require_motion_blur", require_motion_blur);
    read(o, "raytrace_offset", raytrace_offset);
    read(o, "unseen_by_renderer", unseen_by_renderer);
    read(o, "unseen_by_camera", unseen_by_camera);
    read(o, "unseen_by_rays", unseen_by_rays);
    read(o, "unseen_by_reflections", unseen_by_reflections);
    read(o, "unseen_by_refractions", unseen_by_refractions);
    read(o, "unseen_by_gi", unseen_by_gi);
    read(o, "unseen_by_sss", unseen_by_sss);
    read(o, "cast_shadows", cast_shadows);
    read(o, "receive_shadows", receive_shadows);
    read(o, "receive_self_shadows", receive_self_shadows);
    read(o, "is_emitter", is_emitter);
    // Must stay read_group: a plain read would compile just as well, but would call get_object
    // instead.
    read_group(o, "lights", lights);
    read(o, "override_material", override_material);
    read(o, "matte_object", matte_object);
    read(o, "matte_color", matte_color);
    read(o, "matte_alpha", matte_alpha);
    read(o, "shading_variables", shading_variables);
    read(o, "display_mode", display_mode);
    read(o, "highlight_mode", highlight_mode);
    read(o, "custom_id", custom_id);
}

void GeometryObjectSet::read(const OfObject& o)
{
    // Qualified calls avoid the member of the same name here, in place of using-declarations. Each
    // list takes its length from its own attribute and nothing evens them out, so code that walks
    // materials alongside shading_groups has to check both counts.
    GeometryAttributeReads::read(o, "uv_maps", uv_maps);
    GeometryAttributeReads::read(o, "uv_maps_loaded", uv_maps_loaded);
    GeometryAttributeReads::read(o, "shading_groups", shading_groups);
    GeometryAttributeReads::read(o, "materials", materials);
    GeometryAttributeReads::read(o, "clip_maps", clip_maps);
    GeometryAttributeReads::read(o, "displacements", displacements);
    GeometryAttributeReads::read(o, "sg_shading_variables", sg_shading_variables);
    GeometryAttributeReads::read(o, "visibles", visibles);
    GeometryAttributeReads::read(o, "is_geometry_animated", is_geometry_animated);
    GeometryAttributeReads::read(o, "deformers", deformers);
    GeometryAttributeReads::read(o, "raytrace_quality", raytrace_quality);
    GeometryAttributeReads::read(o, "displacement_mode", displacement_mode);
    GeometryAttributeReads::read(o, "displacement_storage_mode", displacement_storage_mode);
    GeometryAttributeReads::read(o, "displacement_tessellation_mode", displacement_tessellation_mode);
    GeometryAttributeReads::read(o, "displacement_adaptive_span_count", displacement_adaptive_span_count);
    GeometryAttributeReads::read(o, "displacement_uniform_span_count", displacement_uniform_span_count);
    GeometryAttributeReads::read(o, "displacement_triangulation_mode", displacement_triangulation_mode);
    GeometryAttributeReads::read(o, "displacement_stitching_mode", displacement_stitching_mode);
    GeometryAttributeReads::read(o, "smoothing_approximation", smoothing_approximation);
}
