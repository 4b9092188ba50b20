/*
 * Stores an instanced scene in parallel arrays, one family indexed by geometry slot and one by
 * item, and derives a flat numbering of shading groups from them. init sizes the arrays,
 * set_geometry fills the slots, and set_item then places them, in that order because placing an
 * item counts the primitives of the geometry found in its slot. After the merge flag is chosen,
 * build_shading_groups lays out the offsets that the box and group lookups depend on. Unplaced
 * items and empty slots contribute no groups.
 */
#include "qd_geom/geometry_scene_info.h"

#include "qd_geom/geometry_object.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

template <class T>
unsigned long long storage_of(const CoreArray<T>& a)
{
    // Counts the reserved capacity, not just the elements in use.
    return sizeof(T) * (unsigned long long)a.get_capacity();
}

unsigned long long strings_of(const CoreArray<CoreString>& a)
{
    unsigned long long size = storage_of(a);
    // Adds the text lengths on top of the string objects, which storage_of has already counted.
    for (const CoreString& s : a) size += s.get_length();
    return size;
}

CoreString joined(const CoreString& prefix, const char* separator, const CoreString& name)
{
    CoreString s(prefix);
    s += separator;
    s += name;
    return s;
}

} // namespace

GeometrySceneInfo::GeometrySceneInfo(ResourceBundleManager* manager) : GeometryObjectBundle(manager) {}

GeometrySceneInfo::GeometrySceneInfo(const GeometrySceneInfo& other) : GeometryObjectBundle(nullptr)
{
    copy_from(other);
}

GeometrySceneInfo& GeometrySceneInfo::operator=(const GeometrySceneInfo& other)
{
    if (this != &other) {
        ResourceData::operator=(other);
        copy_from(other);
    }
    return *this;
}

GeometrySceneInfo::~GeometrySceneInfo() = default;

void GeometrySceneInfo::copy_from(const GeometrySceneInfo& other)
{
    // Guards direct calls; operator= has its own check because it assigns the ResourceData part
    // first.
    if (this == &other) return;
    GeometryObjectBundle::copy_from(other);
    // Copying is written out by hand, so a new member must be added to this list or the copy keeps
    // its old value.
    m_geometry_names = other.m_geometry_names;
    m_geometry_anim_types = other.m_geometry_anim_types;
    m_geometry_subdiv = other.m_geometry_subdiv;
    m_geometry_indices = other.m_geometry_indices;
    m_instance_indices = other.m_instance_indices;
    m_matrices = other.m_matrices;
    m_inv_matrices = other.m_inv_matrices;
    m_item_names = other.m_item_names;
    m_kinematic_paths = other.m_kinematic_paths;
    m_visibilities = other.m_visibilities;
    m_shading_group_items = other.m_shading_group_items;
    m_shading_group_offsets = other.m_shading_group_offsets;
    m_shading_group_bboxes = other.m_shading_group_bboxes;
    m_merge_shading_groups = other.m_merge_shading_groups;
    m_animation_mode = other.m_animation_mode;
}

unsigned long long GeometrySceneInfo::get_memory_size() const
{
    return GeometryObjectBundle::get_memory_size() + strings_of(m_geometry_names) + storage_of(m_geometry_anim_types) +
           storage_of(m_geometry_subdiv) + storage_of(m_geometry_indices) + storage_of(m_instance_indices) +
           storage_of(m_matrices) + storage_of(m_inv_matrices) + strings_of(m_item_names) +
           strings_of(m_kinematic_paths) + storage_of(m_visibilities) + storage_of(m_shading_group_items) +
           storage_of(m_shading_group_offsets) + storage_of(m_shading_group_bboxes) + 240;
}

void GeometrySceneInfo::init(const unsigned int& geometry_count, const unsigned int& item_count,
                             const int& animation_mode, const int& visibility_mode)
{
    init_arrays(geometry_count);
    m_geometry_names.remove_all();
    m_geometry_names.set_count(geometry_count);
    m_geometry_anim_types.set_count(geometry_count);
    m_geometry_subdiv.set_count(geometry_count);
    m_instance_indices.set_count(geometry_count);
    m_geometry_indices.set_count(item_count);
    // Marks every item as unplaced. The value lies beyond any geometry index, so get_item_geometry
    // yields null for it, and place_item will not reuse such an item's inverse.
    m_geometry_indices.fill(0xFFFFFFFFu);
    m_matrices.set_count(item_count);
    m_inv_matrices.set_count(item_count);
    m_item_names.clear();
    m_item_names.set_count(item_count);
    m_kinematic_paths.clear();
    m_kinematic_paths.set_count(item_count);
    m_visibilities.clear();
    // In other modes the array stays empty, and place_item takes that as the sign to drop the
    // visible argument.
    if (visibility_mode == 1) m_visibilities.set_count(item_count);
    // The shading group arrays and the merge flag are left as they were, so build_shading_groups
    // has to run again after the new items are set.
    m_animation_mode = animation_mode;
}

void GeometrySceneInfo::set_geometry(ResourceBundleItem* item, const CoreString& name, const int& anim_type,
                                     const bool& is_subdiv, const unsigned int& index)
{
    if (index >= get_geometry_count()) return;
    GeometryObjectBundle::set_geometry(item, index);
    m_geometry_names[index] = name;
    m_geometry_anim_types[index] = anim_type;
    m_geometry_subdiv[index] = is_subdiv;
}

void GeometrySceneInfo::set_item(const unsigned int& index, const unsigned int& geometry, const Matrix& matrix,
                                 const CoreString& name, const CoreString& kinematic_path, const bool& visible)
{
    // A rejected index leaves the item's old texts in place.
    if (!place_item(index, geometry, matrix, visible)) return;
    m_item_names[index] = name;
    m_kinematic_paths[index] = kinematic_path;
}

void GeometrySceneInfo::set_item(const unsigned int& index, const unsigned int& geometry, const Matrix& matrix,
                                 CoreString&& name, CoreString&& kinematic_path, const bool& visible)
{
    // The texts are moved only after the indices pass, so on rejection the caller's strings are
    // untouched.
    if (!place_item(index, geometry, matrix, visible)) return;
    m_item_names[index] = std::move(name);
    m_kinematic_paths[index] = std::move(kinematic_path);
}

// Fills everything about an item except its texts. Placing in ascending order makes the shared
// inverse pay off: items 4, 5 and 6 with one matrix need one inversion, whereas in descending
// order the previous item is still unplaced and each is inverted.
bool GeometrySceneInfo::place_item(const unsigned int& index, const unsigned int& geometry, const Matrix& matrix,
                                   const bool& visible)
{
    // Both indices come from imported files.
    if (index >= m_geometry_indices.get_count() || geometry >= m_instance_indices.get_count()) return false;
    // Items under one placement come one after another with its matrix: the
    // previous item's inverse is the one this matrix gives when the bits
    // are the same (every placed item keeps the inverse of its matrix).
    if (index > 0 && m_geometry_indices[index - 1] != 0xFFFFFFFFu &&
        std::memcmp(&m_matrices[index - 1], &matrix, sizeof(Matrix)) == 0)
        m_inv_matrices[index] = m_inv_matrices[index - 1];
    else
        m_inv_matrices[index] = matrix.inverse();
    m_matrices[index] = matrix;
    m_geometry_indices[index] = geometry;
    // The last placement wins: if items 2 and then 5 use geometry 0, the entry for geometry 0 is
    // 5.
    m_instance_indices[geometry] = index;
    // Each placement counts the geometry's primitives once more.
    if (const GeometryObject* g = get_geometries()[geometry]) add_primitives(g->get_primitive_count());
    if (!m_visibilities.is_empty()) m_visibilities[index] = visible;
    return true;
}

// Replaces both matrices together, because place_item may copy this inverse for the next item.
// Merged group boxes are stored, so they need build_bounding_boxes afterwards; unmerged ones are
// computed on request from the new matrix.
void GeometrySceneInfo::update_matrix(const unsigned int& index, const Matrix& matrix)
{
    if (index >= m_matrices.get_count()) return;
    m_matrices[index] = matrix;
    m_inv_matrices[index] = matrix.inverse();
}

const GeometryObject* GeometrySceneInfo::get_item_geometry(const unsigned int& item) const
{
    const unsigned int g = m_geometry_indices[item];
    // Null covers an unplaced item as well as an empty geometry slot; item itself must be in
    // range.
    return g < get_geometry_count() ? get_geometries()[g] : nullptr;
}

const unsigned int& GeometrySceneInfo::get_shading_group_offset(unsigned int item) const
{
    // Offsets are indexed by geometry when merged and by item otherwise. In merged mode the item
    // must be placed, since its geometry index is used unchecked.
    return m_merge_shading_groups ? m_shading_group_offsets[m_geometry_indices[item]] : m_shading_group_offsets[item];
}

void GeometrySceneInfo::build_shading_groups()
{
    // Say geometry 0 has 2 groups, geometry 1 has 3, and items 0, 1, 2 use geometries 0, 1, 0.
    // Merged, the offsets are 0, 2 and the owners 0,0,1,1,1, which are geometry indices. Unmerged,
    // the offsets are 0, 2, 5 and the owners 0,0,1,1,1,2,2, which are item indices.
    m_shading_group_items.remove_all();
    if (m_merge_shading_groups) {
        m_shading_group_offsets.set_count(get_geometry_count());
        for (unsigned int k = 0; k < get_geometry_count(); ++k) {
            // Recorded even for an empty slot, so offsets stay aligned with the geometry indices.
            m_shading_group_offsets[k] = m_shading_group_items.get_count();
            if (const GeometryObject* g = get_geometries()[k])
                for (unsigned int a = 0; a < g->get_shading_group_names().get_count(); ++a) m_shading_group_items.add(k);
        }
        build_bounding_boxes();
        return;
    }
    // Unmerged boxes are derived in get_shading_group_bbox, so none are kept.
    m_shading_group_bboxes.clear();
    m_shading_group_offsets.set_count(m_geometry_indices.get_count());
    for (unsigned int i = 0; i < m_geometry_indices.get_count(); ++i) {
        m_shading_group_offsets[i] = m_shading_group_items.get_count();
        if (const GeometryObject* g = get_item_geometry(i))
            for (unsigned int a = 0; a < g->get_shading_group_names().get_count(); ++a) m_shading_group_items.add(i);
    }
}

GeometrySceneInfo::Box GeometrySceneInfo::empty_box()
{
    // Inverted on purpose: the first point or box merged in replaces both limits.
    return Box(RUzuzVec3<double>(1e308, 1e308, 1e308), RUzuzVec3<double>(-1e308, -1e308, -1e308));
}

GeometrySceneInfo::Box GeometrySceneInfo::transform_box(const Box& box, const Matrix& matrix)
{
    const double* m = &matrix.m[0][0];
    Box r = empty_box();
    // The three bits of c pick max or min per axis, so c = 5 is max x, min y, max z. All eight
    // corners are needed because a rotation can make any of them the extreme.
    for (unsigned int c = 0; c < 8; ++c) {
        const double x = (c & 1) ? box.max.x : box.min.x;
        const double y = (c & 2) ? box.max.y : box.min.y;
        const double z = (c & 4) ? box.max.z : box.min.z;
        // The matrix is taken as affine: the fourth column is added as translation and the bottom
        // row is ignored. With x scaled by -2 and moved by 5, the range 0..1 maps to 5 and 3, and
        // the min/max below restores the order as 3..5.
        const double p[3] = {m[0] * x + m[1] * y + m[2] * z + m[3], m[4] * x + m[5] * y + m[6] * z + m[7],
                             m[8] * x + m[9] * y + m[10] * z + m[11]};
        for (unsigned int a = 0; a < 3; ++a) {
            r.min[a] = std::min(r.min[a], p[a]);
            r.max[a] = std::max(r.max[a], p[a]);
        }
    }
    return r;
}

// Needs the offsets from build_shading_groups. When merged, each box is the union over every item
// using the geometry: a local range 0..1 placed at x = 0 and x = 10 becomes 0..11. A group whose
// geometry is never placed keeps the inverted empty box.
void GeometrySceneInfo::build_bounding_boxes()
{
    const unsigned int groups = m_shading_group_items.get_count();
    m_shading_group_bboxes.set_count(groups);
    m_shading_group_bboxes.fill(empty_box());
    for (unsigned int i = 0; i < m_geometry_indices.get_count(); ++i) {
        const GeometryObject* g = get_item_geometry(i);
        if (!g) continue;
        // Asked for only after the null check, which guarantees that the item has a valid geometry
        // index.
        const unsigned int offset = get_shading_group_offset(i);
        for (unsigned int a = 0; a < g->get_shading_group_names().get_count(); ++a) {
            // Stops at the end of the box array if a geometry now reports more groups than were
            // numbered.
            if (offset + a >= groups) break;
            const Box b = transform_box(g->get_shading_group_bbox(a), m_matrices[i]);
            Box& into = m_shading_group_bboxes[offset + a];
            for (unsigned int k = 0; k < 3; ++k) {
                into.min[k] = std::min(into.min[k], b.min[k]);
                into.max[k] = std::max(into.max[k], b.max[k]);
            }
        }
    }
}

GeometrySceneInfo::Box GeometrySceneInfo::get_shading_group_bbox(const unsigned int& group) const
{
    if (m_merge_shading_groups) return m_shading_group_bboxes[group];
    const unsigned int i = m_shading_group_items[group];
    // Subtracting the item's offset gives the group's index within its geometry: group 4 of an
    // item starting at 2 is local group 2.
    if (const GeometryObject* g = get_item_geometry(i))
        return transform_box(g->get_shading_group_bbox(group - m_shading_group_offsets[i]), m_matrices[i]);
    return Box(RUzuzVec3<double>(0, 0, 0), RUzuzVec3<double>(0, 0, 0));
}

void GeometrySceneInfo::build_shading_group_names(CoreVector<CoreString>& names, const ShadingGroupMode& mode) const
{
    const char* separator = mode == SHADING_GROUP_MODE_ITEM_NAME ? "/" : ">";
    // Merged groups belong to no single item, so the geometry name is the prefix and mode only
    // selects the separator. The loops visit groups in the same order as build_shading_groups,
    // which keeps the names aligned with the group numbers.
    if (m_merge_shading_groups) {
        for (unsigned int k = 0; k < get_geometry_count(); ++k)
            if (const GeometryObject* g = get_geometries()[k])
                for (const CoreString& s : g->get_shading_group_names())
                    names.add(joined(m_geometry_names[k], separator, s));
        return;
    }
    const bool by_path = mode != SHADING_GROUP_MODE_ITEM_NAME;
    // A path "root" and a group "paint" give "root>paint"; an item name would give "root/paint".
    const CoreArray<CoreString>& prefixes = by_path ? m_kinematic_paths : m_item_names;
    for (unsigned int i = 0; i < prefixes.get_count() && i < m_geometry_indices.get_count(); ++i)
        if (const GeometryObject* g = get_item_geometry(i))
            for (const CoreString& s : g->get_shading_group_names()) names.add(joined(prefixes[i], separator, s));
}

void GeometrySceneInfo::get_matrices_at(const double&, Matrix* out) const
{
    // The time is ignored, so every time yields the stored matrices. out must have room for one
    // matrix per item.
    std::copy(m_matrices.begin(), m_matrices.end(), out);
}
