/*
 * Keeps a scene item's transform, relative to its parent, and the global matrix made from it in
 * step with the object's attributes. Control runs two ways: construction, loading and attribute
 * changes read the attributes into m_transform and rebuild the matrix, while the set and change
 * methods go through place, which updates both and then writes the attribute. The global matrix is
 * the parent's times the item's own, so a parent has to be placed before its children. Matrices
 * keyed by time form a separate sorted list that only get_global_matrix_at reads.
 */
#include "qd_modules/module_scene_item.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "qd_of/of_object.h"

CORE_IMPLEMENT_CLASS(ModuleSceneItem, ModuleGlObject)

void ModuleSceneItem::set_global_matrix(const Matrix& matrix, const OfAttr::ValuePage& page)
{
    // Matrix, inverse and dirty flag of a page change together, so the inverse always belongs to
    // the matrix beside it.
    const unsigned int i = page_index(page);
    m_matrices[i] = matrix;
    m_inverses[i] = matrix.inverse();
    m_dirty[i] = false;
}

void ModuleSceneItem::set_global_matrix_key(const double& time, const Matrix& matrix)
{
    // Keeps the keys sorted with one key per time; an equal time replaces the matrix.
    // get_global_matrix_at relies on both, for its binary search and for a divisor that is not
    // zero.
    const auto at = std::lower_bound(m_keys.begin(), m_keys.end(), time,
                                     [](const Key& key, const double& t) { return key.time < t; });
    if (at != m_keys.end() && at->time == time) at->matrix = matrix;
    else m_keys.insert(at, Key{time, matrix});
}

ModuleSceneItem::Matrix ModuleSceneItem::get_global_matrix_at(const double& time) const
{
    // Without keys the item does not move over time, and the first page's matrix serves for every
    // time.
    if (m_keys.empty()) return m_matrices[0];
    if (!(time > m_keys.front().time)) return m_keys.front().matrix;  // a NaN time too
    // Times outside the keys are held at the nearest end, not extrapolated.
    if (!(time < m_keys.back().time)) return m_keys.back().matrix;
    // Here the time lies strictly between the first and last key, so a key exists on both sides
    // and neither iterator leaves the list.
    const auto after = std::upper_bound(m_keys.begin(), m_keys.end(), time,
                                        [](const double& t, const Key& key) { return t < key.time; });
    const Key& a = *(after - 1);
    const Key& b = *after;
    // With keys at 0 and 2, time 0.5 gives w = 0.25: three quarters of the earlier matrix and one
    // quarter of the later.
    const double w = (time - a.time) / (b.time - a.time);
    // The blend is per element, so between two rotated keys the axes can shorten: halfway from
    // (1,0) to (0,1) is (0.5,0.5), of length about 0.71.
    Matrix blend;
    for (unsigned int r = 0; r < 4; ++r)
        for (unsigned int c = 0; c < 4; ++c) blend.m[r][c] = (1.0 - w) * a.matrix.m[r][c] + w * b.matrix.m[r][c];
    return blend;
}

// The time is ignored here: one transform holds for every time.
RUzuzTransform ModuleSceneItem::get_transform_at(const double&) const { return m_transform; }

void ModuleSceneItem::compute_transform_at(const double& time, RUzuzTransform& transform) const
{
    transform = get_transform_at(time);
}

void ModuleSceneItem::set_transform(const RUzuzTransform& transform) { m_transform = transform; }

// The count is added to the running total, so a negative one takes users off again.
void ModuleSceneItem::require_motion_blur(const int& count) { m_motion_blur_users.fetch_add(count); }

CoreString ModuleSceneItem::get_kinematic_full_name() const
{
    std::vector<const ModuleSceneItem*> chain;
    for (const ModuleSceneItem* item = this; item; item = item->get_parent()) {
        // Parents can form a loop; stopping at the first item seen twice keeps the walk finite.
        if (std::find(chain.begin(), chain.end(), item) != chain.end()) break;
        chain.push_back(item);
    }
    CoreString name;
    // The chain runs from the item up, so it is read backwards: c under b under a gives "/a/b/c".
    // An item without an object still adds its slash.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        name += "/";
        if (const OfObject* object = (*it)->get_object()) name += object->get_name();
    }
    return name;
}

// Only raises the flag; the old matrix stays until set_global_matrix replaces it and clears the
// flag.
void ModuleSceneItem::set_matrices_as_dirty(const OfAttr::ValuePage& page) { m_dirty[page_index(page)] = true; }

void ModuleSceneItem::set_translation(const RUzuzVec3<double>& value, const Space& space, void* sender)
{
    // The last argument picks how place writes the attribute: true for set_double, false for
    // change_double.
    place(value, space, sender, PART_TRANSLATION, true);
}

void ModuleSceneItem::change_translation(const RUzuzVec3<double>& value, const Space& space, void* sender)
{
    place(value, space, sender, PART_TRANSLATION, false);
}

void ModuleSceneItem::set_rotation(const RUzuzVec3<double>& value, const Space& space, void* sender)
{
    place(value, space, sender, PART_ROTATION, true);
}

void ModuleSceneItem::change_rotation(const RUzuzVec3<double>& value, const Space& space, void* sender)
{
    place(value, space, sender, PART_ROTATION, false);
}

void ModuleSceneItem::set_scaling(const RUzuzVec3<double>& value, const Space& space, void* sender)
{
    place(value, space, sender, PART_SCALING, true);
}

void ModuleSceneItem::change_scaling(const RUzuzVec3<double>& value, const Space& space, void* sender)
{
    place(value, space, sender, PART_SCALING, false);
}

namespace {
// The lengths of a matrix's three axes.
RUzuzVec3<double> axis_scaling(const RUzuzMatrix4x4<double>& matrix)
{
    // Subtracting the image of the origin removes the matrix's translation. If x is doubled and
    // moved by 5, the unit point lands at 7 and the origin at 5, which gives length 2.
    const RUzuzVec3<double> origin = RUzuzTransform::transform_translation(RUzuzVec3<double>(0.0, 0.0, 0.0), matrix);
    double lengths[3];
    for (unsigned int axis = 0; axis < 3; ++axis) {
        RUzuzVec3<double> unit(0.0, 0.0, 0.0);
        (axis == 0 ? unit.x : axis == 1 ? unit.y : unit.z) = 1.0;
        const RUzuzVec3<double> d = RUzuzTransform::transform_translation(unit, matrix) - origin;
        lengths[axis] = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    }
    return RUzuzVec3<double>(lengths[0], lengths[1], lengths[2]);
}
} // namespace

const ModuleSceneItem* ModuleSceneItem::placing_parent() const
{
    // An item that does not inherit is treated as having no parent, so for it world and object
    // space are the same.
    return is_inherit_transform() ? get_parent() : nullptr;
}

RUzuzVec3<double> ModuleSceneItem::get_translation(const Space& space) const
{
    const ModuleSceneItem* parent = placing_parent();
    if (space != SPACE_WORLD || !parent) return m_transform.translation;
    return RUzuzTransform::transform_translation(m_transform.translation, parent->get_global_matrix());
}

RUzuzVec3<double> ModuleSceneItem::get_rotation(const Space& space) const
{
    const ModuleSceneItem* parent = placing_parent();
    if (space != SPACE_WORLD || !parent) return m_transform.rotation;
    return RUzuzTransform::transform_rotation(m_transform.rotation, m_transform.rotation_order,
                                              parent->get_global_matrix());
}

RUzuzVec3<double> ModuleSceneItem::get_scaling(const Space& space) const
{
    const ModuleSceneItem* parent = placing_parent();
    if (space != SPACE_WORLD || !parent) return m_transform.scaling;
    // World scaling is a product per axis: an own 2 under a parent axis of length 3 reads as 6.
    const RUzuzVec3<double> by = axis_scaling(parent->get_global_matrix());
    return RUzuzVec3<double>(m_transform.scaling.x * by.x, m_transform.scaling.y * by.y, m_transform.scaling.z * by.z);
}

RUzuzVec3<double> ModuleSceneItem::to_object_space(const RUzuzVec3<double>& value, const Space& space,
                                                   const Part& part) const
{
    const ModuleSceneItem* parent = placing_parent();
    if (space != SPACE_WORLD || !parent) return value;
    // Undoes what the world getters do: under a parent moved by 5 in x, a world x of 7 becomes 2.
    const Matrix& to_parent = parent->get_inv_global_matrix();
    if (part == PART_ROTATION) return RUzuzTransform::transform_rotation(value, m_transform.rotation_order, to_parent);
    if (part == PART_TRANSLATION) return RUzuzTransform::transform_translation(value, to_parent);
    // A parent axis of no length leaves that axis as given.
    const RUzuzVec3<double> by = axis_scaling(parent->get_global_matrix());
    return RUzuzVec3<double>(by.x != 0.0 ? value.x / by.x : value.x, by.y != 0.0 ? value.y / by.y : value.y,
                             by.z != 0.0 ? value.z / by.z : value.z);
}

namespace {
// To be checked before vec3, which reads elements 0 to 2 without a test.
bool is_vec3(const OfAttr* attr) { return attr && attr->get_type() == OfAttr::TYPE_DOUBLE && attr->get_value_count() == 3; }
RUzuzVec3<double> vec3(const OfAttr& attr) { return RUzuzVec3<double>(attr.get_double(0), attr.get_double(1), attr.get_double(2)); }
} // namespace

void ModuleSceneItem::module_constructor(OfObject& object)
{
    // The base goes first, because read_placement does nothing while get_object returns null.
    ModuleGlObject::module_constructor(object);
    read_placement();
}

void ModuleSceneItem::on_deserialize(const CoreVersion& version, const ParserGroup& group,
                                     const OfSerialOptions& options)
{
    ModuleGlObject::on_deserialize(version, group, options);
    // Loading can bring other values, so transform, parent and matrix are all read anew.
    read_placement();
}

void ModuleSceneItem::read_placement()
{
    const OfObject* object = get_object();
    if (!object) return;
    // Starting from the current transform means a missing attribute, or one that is not three
    // doubles, leaves its part as it was.
    RUzuzTransform transform = m_transform;
    if (const OfAttr* a = object->attribute_exists("translate"); is_vec3(a)) transform.translation = vec3(*a);
    if (const OfAttr* a = object->attribute_exists("rotate"); is_vec3(a)) transform.rotation = vec3(*a);
    if (const OfAttr* a = object->attribute_exists("scale"); is_vec3(a)) transform.scaling = vec3(*a);
    // The stored members themselves: what a subclass makes of its own
    // transform and parent is its business once it is made.
    m_transform = transform;
    // The parent and the inherit flag must be read before the matrix is built from them.
    read_parent();
    place_under_parent(m_inherit_transform ? m_parent : nullptr);
}

void ModuleSceneItem::read_parent()
{
    const OfObject* object = get_object();
    if (!object) return;
    // Only an item whose object names its parent is placed by it; others
    // keep the parent they were given.
    if (const OfAttr* a = object->attribute_exists("parent"); a && a->get_type() == OfAttr::TYPE_REFERENCE) {
        // An empty reference, or one to an object whose module is not a scene item, clears the
        // parent.
        const OfObject* to = a->get_value_count() ? a->get_object(0, OfAttr::VALUE_PAGE_LIVE, true) : nullptr;
        ModuleSceneItem* parent = to ? dynamic_cast<ModuleSceneItem*>(to->get_module()) : nullptr;
        // An item that names itself gets no parent, or its matrix would be multiplied into itself
        // on each placing.
        set_parent(parent != this ? parent : nullptr);
    }
    if (const OfAttr* a = object->attribute_exists("inherit_transform");
        a && a->get_type() == OfAttr::TYPE_BOOL && a->get_value_count())
        set_inherit_transform(a->get_bool(0));
}

void ModuleSceneItem::place_under_parent(const ModuleSceneItem* parent)
{
    // Uses m_transform and the parent's matrix as they stand, so both must be up to date; with a
    // null parent the own matrix is the global one.
    Matrix own;
    m_transform.compute_global_matrix(own);
    set_global_matrix(parent ? parent->get_global_matrix() * own : own);
}

void ModuleSceneItem::on_attribute_change(const OfAttr& attr, int& dirtiness, const int& flags)
{
    ModuleGlObject::on_attribute_change(attr, dirtiness, flags);
    const CoreString& name = attr.get_name();
    // A change of the parent's placement reaches its children through
    // their "parent": each follows it (and theirs follow them).
    if (name == "parent" || name == "inherit_transform") {
        // Either attribute can change which parent places the item. The transform keeps its
        // values, so the item moves with its new parent and does not hold its world position.
        read_parent();
        place_under_parent(placing_parent());
        return;
    }
    const bool translate = name == "translate", rotate = name == "rotate", scale = name == "scale";
    if ((!translate && !rotate && !scale) || !is_vec3(&attr)) return;
    const RUzuzVec3<double> value = vec3(attr);
    // Only the changed part is replaced; the other two come from the stored transform.
    RUzuzTransform transform = m_transform;
    if (translate) transform.translation = value;
    else if (rotate) transform.rotation = value;
    else transform.scaling = value;
    // Must come before the matrix is rebuilt, which reads m_transform.
    set_transform(transform);
    place_under_parent(placing_parent());
}

void ModuleSceneItem::place(const RUzuzVec3<double>& value, const Space& space, void* sender, const Part& part,
                            const bool& commit)
{
    // A locked rotation or translation drops the call before anything changes; scaling has no such
    // check.
    if (part == PART_ROTATION ? !is_rotatable() : part == PART_TRANSLATION ? !is_translatable() : false) return;
    const ModuleSceneItem* parent = placing_parent();
    // The transform and the attribute both hold values relative to the parent, so world input is
    // converted once here.
    const RUzuzVec3<double> local = to_object_space(value, space, part);
    RUzuzTransform transform = m_transform;
    if (part == PART_ROTATION) transform.rotation = local;
    else if (part == PART_TRANSLATION) transform.translation = local;
    else transform.scaling = local;
    set_transform(transform);
    Matrix own;
    m_transform.compute_global_matrix(own);
    set_global_matrix(parent ? parent->get_global_matrix() * own : own);
    OfObject* object = get_object();
    const char* name = part == PART_ROTATION ? "rotate" : part == PART_TRANSLATION ? "translate" : "scale";
    OfAttr* attr = object ? object->attribute_exists(name) : nullptr;
    // An item without an object, or without a fitting attribute, has still been placed by now;
    // only the write is skipped.
    if (!attr || attr->get_type() != OfAttr::TYPE_DOUBLE || attr->get_value_count() != 3) return;
    // The converted value is written, not the one passed in: a world x of 7 under a parent at 5
    // stores 2.
    const double values[3] = {local.x, local.y, local.z};
    for (unsigned int i = 0; i < 3; ++i) {
        if (commit) attr->set_double(values[i], i, sender);
        else attr->change_double(values[i], i, sender);
    }
}
