/*
 * Copies what an import read about one Alembic object into the attributes of the scene object made
 * for it. Each kind's override writes the shared attributes first, then its own, and ends by
 * marking the item configured. The set_ helpers find their attribute through a small per-thread
 * cache and skip one the object lacks, so a class may have only some of them. The item must have
 * its object, ranges, keys and groups before the call, since without an object nothing is written
 * and the call still returns true.
 */
#include "qd_alembic_scene/abc_item.h"

#include "qd_alembic_io/abc_internal.h"
#include "qd_alembic_scene/abc_scene_tools.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"

namespace {

const char* const s_default_shading_group = "default";
const char* const s_default_material = "project://default/material";

// An attribute's name, made once where it is named, with the places the
// last objects of a few classes held it at (per thread: imports may run on
// several). Objects of one class list their attributes alike, so the next
// object's is taken from its class's place once its name there is checked;
// a lookup by name (hashing the name, then the class's table) is the
// fallback.
struct AttrPlaces {
    static constexpr unsigned int s_count = 4;  // the kinds an import writes share a site
    // Null marks a slot not yet filled; it matches no lookup, because the class compared is the
    // address of a real object.
    const OfClass* cls[s_count] = {};
    unsigned int index[s_count] = {};
    unsigned int next = 0;  // the slot the next class takes
};
struct AttrName {
    const CoreString& name;
    AttrPlaces& places;
};
// Every expansion is a separate lambda with its own statics, so each place of use has its own name
// and cache. The name is built on the first pass only, so text must be the same on every call
// there. The references in the result stay valid because both targets outlive the call.
#define ABC_ATTR_NAME(text)                                                                                      \
    ([]() -> AttrName {                                                                                          \
        static const CoreString s_name(text);                                                                    \
        thread_local AttrPlaces s_places;                                                                        \
        return AttrName{s_name, s_places};                                                                       \
    }())

// The attribute of that name when the object has one, else null (after the
// lookup's warning when warn).
OfAttr* attribute(OfObject& object, const AttrName& key, const bool& warn = true)
{
    const OfClass* cls = &object.get_class();
    AttrPlaces& places = key.places;
    for (unsigned int i = 0; i < AttrPlaces::s_count; ++i)
        if (places.cls[i] == cls) {
            // The stored index is only a hint: a null attribute or one with another name falls
            // through to the lookup, which then corrects the slot.
            if (OfAttr* attr = object.get_attribute(places.index[i]); attr && attr->get_name() == key.name)
                return attr;
            // A class holds at most one slot, so no later one can match.
            break;
        }
    const unsigned int index = object.find_attribute_index(key.name);
    // A miss is not cached. The lookup by name is repeated here only for its warning, and a quiet
    // caller gets null at once.
    if (index == 0xFFFFFFFFu) return warn ? object.get_attribute(key.name) : nullptr;
    unsigned int slot = 0;
    while (slot < AttrPlaces::s_count && places.cls[slot] != cls) ++slot;
    // A class that already has a slot reuses it; otherwise slots are replaced in turn. The first
    // four classes fill slots 0 to 3, and a fifth, with next at 4, takes slot 0 again.
    if (slot == AttrPlaces::s_count) slot = places.next++ % AttrPlaces::s_count;
    places.cls[slot] = cls;
    places.index[slot] = index;
    return object.get_attribute(index);
}

void set_string(OfObject& object, const AttrName& name, const CoreString& value)
{
    if (OfAttr* attr = attribute(object, name)) attr->set_string(value, 0, nullptr);
}
void set_strings(OfObject& object, const AttrName& name, const CoreBasicArray<CoreString>& values)
{
    if (OfAttr* attr = attribute(object, name)) attr->set_string(values, nullptr);
}
void set_long(OfObject& object, const AttrName& name, const int32_t& value)
{
    if (OfAttr* attr = attribute(object, name)) attr->set_long(value, 0, nullptr);
}
void set_doubles(OfObject& object, const AttrName& name, const CoreBasicArray<double>& values)
{
    if (OfAttr* attr = attribute(object, name)) attr->set_double(values, nullptr);
}
void set_bool(OfObject& object, const AttrName& name, const bool& value)
{
    if (OfAttr* attr = attribute(object, name)) attr->set_bool(value, 0, nullptr);
}

const CoreString& default_shading_group()
{
    static const CoreString s_group(s_default_shading_group);
    return s_group;
}

// What every shading group of a geometry starts with, made once per group
// count (per thread, as the places) and kept: a set that raises an event
// running another import meanwhile finds them unchanged.
struct GroupDefaults {
    explicit GroupDefaults(const unsigned int& count)
        : materials(count, CoreString(s_default_material)), visibles(count, true), empty(count, CoreString())
    {
    }
    CoreArray<CoreString> materials;
    CoreArray<bool> visibles;
    CoreArray<CoreString> empty;
};
constexpr unsigned int s_kept_group_counts = 64;
const GroupDefaults& group_defaults(const unsigned int& count, std::unique_ptr<GroupDefaults>& made)
{
    // Holding pointers keeps each GroupDefaults at a fixed address until the thread ends, so a
    // reference handed out earlier survives later calls.
    thread_local std::unique_ptr<GroupDefaults> s_kept[s_kept_group_counts];
    // Counts 0 to 63 use the kept table. From 64 on the defaults go into the caller's made, which
    // must then outlive the returned reference.
    std::unique_ptr<GroupDefaults>& slot = count < s_kept_group_counts ? s_kept[count] : made;
    if (!slot) slot = std::make_unique<GroupDefaults>(count);
    return *slot;
}

// Sample counts fit the attributes' 32 bits; larger ones are clamped, not wrapped.
int32_t as_long(const uint32_t& count) { return count > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(count); }

} // namespace

// ---- AbcItem ----------------------------------------------------------------------

AbcItem::AbcItem(Type type) : m_type(type) {}

AbcItem::~AbcItem() = default;

bool AbcItem::set_object_attributes(const PivotMode& pivot_mode)
{
    if (!m_object) return true;
    OfObject& object = *m_object;
    set_strings(object, ABC_ATTR_NAME("filename_sys"), get_file_list().get_files());
    set_string(object, ABC_ATTR_NAME("object_name"), m_full_name);
    if (OfAttr* attr = attribute(object, ABC_ATTR_NAME("data_hash_key_timestamp"))) attr->set_long(get_timestamps(), nullptr);
    // Matrix mode writes nothing here, so the attribute keeps the value it had.
    if (pivot_mode != PIVOT_MODE_MATRIX) set_long(object, ABC_ATTR_NAME("pivot_mode"), pivot_mode);
    if (m_visibility.m_type != AbcVisibilityHeader::VISIBILITY_TYPE_UNDEFINED) {
        set_long(object, ABC_ATTR_NAME("visibility_type"), m_visibility.m_type);
        set_doubles(object, ABC_ATTR_NAME("visibility_range"), m_visibility.m_time_range);
    }
    if (OfAttr* valid = attribute(object, ABC_ATTR_NAME("valid_data"), false)) valid->set_bool(true, 0, nullptr);
    return true;
}

// Dereferences m_object unchecked, so callers must have tested it first.
void AbcItem::set_transform_attributes(const PivotMode& pivot_mode, const AbcPivotData& pivot_data)
{
    OfObject& object = *m_object;
    if (pivot_mode == PIVOT_MODE_PIVOTS) {
        AbcSceneTools::configure_objects_attributes(object, true, false);
        AbcSceneTools::set_pivot_attributes(object, pivot_data, false);
        return;
    }
    // Read in place: the attribute copies the values.
    const RUzuzMatrix4x4<double> global = pivot_data.get_global_matrix();
    double values[16];
    for (unsigned int r = 0; r < 4; ++r)
        for (unsigned int c = 0; c < 4; ++c) values[4 * r + c] = global[r][c];
    // The sixteen values lie row after row: row 3, column 0 lands at index 12.
    set_doubles(object, ABC_ATTR_NAME("base_matrix"), CoreBasicArray<double>(values, 16));
    set_bool(object, ABC_ATTR_NAME("inherit_transform"), pivot_data.m_inherits);
}

// ---- AbcLocator -------------------------------------------------------------------

AbcLocator::AbcLocator() : AbcItem(TYPE_LOCATOR) {}

AbcLocator::~AbcLocator() = default;

bool AbcLocator::set_object_attributes(const PivotMode& pivot_mode)
{
    if (m_to_create && m_object) {
        AbcItem::set_object_attributes(pivot_mode);
        set_transform_attributes(pivot_mode, m_pivot_data);
        // A locator's sample count is its animation frame count, whereas a geometry writes its
        // sample count as the deformation frame count.
        set_long(*m_object, ABC_ATTR_NAME("anim_frame_count"), as_long(m_sample_count));
        // A range is written only when it holds exactly two values; otherwise the attribute is
        // left alone.
        if (m_anim_range.get_count() == 2) set_doubles(*m_object, ABC_ATTR_NAME("anim_range"), m_anim_range);
    }
    m_configured = true;
    return true;
}

// ---- AbcGeometry ------------------------------------------------------------------

AbcGeometry::AbcGeometry(Type type) : AbcItem(type) {}

AbcGeometry::~AbcGeometry() = default;

bool AbcGeometry::set_geometry_attributes(const PivotMode& pivot_mode)
{
    if (!m_object) return true;
    AbcItem::set_object_attributes(pivot_mode);
    OfObject& object = *m_object;
    if (m_parent_pivot) set_transform_attributes(pivot_mode, *m_parent_pivot);

    set_string(object, ABC_ATTR_NAME("base_data_hash_key"), m_base_data_hash_key);
    // An empty data or properties key leaves the attribute's present value, while the base key
    // above is written even when empty.
    if (!m_data_hash_key.is_empty()) set_string(object, ABC_ATTR_NAME("data_hash_key"), m_data_hash_key);
    if (!m_properties_hash_key.is_empty()) set_string(object, ABC_ATTR_NAME("properties_hash_key"), m_properties_hash_key);
    // Runs after the keys are stored, so anything reacting to the dirtiness already reads the new
    // ones.
    object.propagate_dirtiness(OfAttr::DIRTINESS_ALL, 0, nullptr);

    set_long(object, ABC_ATTR_NAME("deformation_type"), m_deformation_type);
    set_long(object, ABC_ATTR_NAME("deform_frame_count"), as_long(m_sample_count));
    // A count of 0 or 1 is not written, so the attribute keeps its value.
    if (m_anim_frame_count > 1) set_long(object, ABC_ATTR_NAME("anim_frame_count"), as_long(m_anim_frame_count));
    if (m_anim_range.get_count() == 2) set_doubles(object, ABC_ATTR_NAME("anim_range"), m_anim_range);
    if (m_deform_range.get_count() == 2) set_doubles(object, ABC_ATTR_NAME("deform_range"), m_deform_range);

    // This changes the item itself: a geometry without groups gets one named "default", so count
    // below is at least 1. A second call finds that group and adds no other.
    if (m_shading_groups.is_empty()) m_shading_groups.add(default_shading_group());
    const unsigned int count = m_shading_groups.get_count();
    std::unique_ptr<GroupDefaults> made;  // for a count past the kept ones
    // The per-group lists must be as long as shading_groups, since entries pair up by position.
    // Three groups give three default materials, three true visibles and three empty strings for
    // each of the remaining lists.
    const GroupDefaults& defaults = group_defaults(count, made);
    set_strings(object, ABC_ATTR_NAME("shading_groups"), m_shading_groups);
    set_strings(object, ABC_ATTR_NAME("materials"), defaults.materials);
    if (OfAttr* attr = attribute(object, ABC_ATTR_NAME("visibles"))) attr->set_bool(defaults.visibles, nullptr);
    if (!m_uv_map.is_empty()) set_strings(object, ABC_ATTR_NAME("uv_maps"), CoreBasicArray<CoreString>(&m_uv_map, 1));
    // Set even when there is no UV map name to write.
    set_bool(object, ABC_ATTR_NAME("uv_maps_loaded"), true);
    set_strings(object, ABC_ATTR_NAME("clip_maps"), defaults.empty);
    set_strings(object, ABC_ATTR_NAME("displacements"), defaults.empty);
    set_strings(object, ABC_ATTR_NAME("sg_shading_variables"), defaults.empty);
    return true;
}

// ---- AbcMesh ----------------------------------------------------------------------

AbcMesh::AbcMesh() : AbcGeometry(TYPE_MESH) {}

AbcMesh::~AbcMesh() = default;

bool AbcMesh::set_object_attributes(const PivotMode& pivot_mode)
{
    // Returns early without an object, which is why m_object is tested again below.
    set_geometry_attributes(pivot_mode);
    // Written only on a change, so an unchanged flag raises no change event.
    if (m_object)
        if (OfAttr* attr = attribute(*m_object, ABC_ATTR_NAME("enable_subdivision_surface")))
            if (attr->get_bool(0, OfAttr::VALUE_PAGE_LIVE) != m_subdivision) attr->set_bool(m_subdivision, 0, nullptr);
    // Set with or without an object, as for the other kinds.
    m_configured = true;
    return true;
}

// ---- AbcCurve and AbcPointCloud ---------------------------------------------------

namespace {

// The set-up curves and point clouds share.
bool set_curve_or_points_attributes(AbcGeometry& item, const AbcItem::PivotMode& pivot_mode)
{
    // Calls the non-virtual geometry step; calling set_object_attributes here would come straight
    // back to this function.
    item.set_geometry_attributes(pivot_mode);
    item.m_configured = true;
    return true;
}

} // namespace

AbcCurve::AbcCurve() : AbcGeometry(TYPE_CURVE) {}

AbcCurve::~AbcCurve() = default;

bool AbcCurve::set_object_attributes(const PivotMode& pivot_mode) { return set_curve_or_points_attributes(*this, pivot_mode); }

AbcPointCloud::AbcPointCloud() : AbcGeometry(TYPE_POINT_CLOUD) {}

AbcPointCloud::~AbcPointCloud() = default;

bool AbcPointCloud::set_object_attributes(const PivotMode& pivot_mode)
{
    // Point clouds add nothing of their own; an attribute meant only for them would be written
    // here, after the shared call.
    return set_curve_or_points_attributes(*this, pivot_mode);
}
