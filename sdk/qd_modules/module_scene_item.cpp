#include "qd_modules/module_scene_item.h"

#include <algorithm>
#include <vector>

#include "qd_of/of_object.h"

CORE_IMPLEMENT_CLASS(ModuleSceneItem, ModuleGlObject)

void ModuleSceneItem::set_global_matrix(const Matrix& matrix, const OfAttr::ValuePage& page)
{
    const unsigned int i = page_index(page);
    m_matrices[i] = matrix;
    m_inverses[i] = matrix.inverse();
    m_dirty[i] = false;
}

void ModuleSceneItem::set_global_matrix_key(const double& time, const Matrix& matrix)
{
    const auto at = std::lower_bound(m_keys.begin(), m_keys.end(), time,
                                     [](const Key& key, const double& t) { return key.time < t; });
    if (at != m_keys.end() && at->time == time) at->matrix = matrix;
    else m_keys.insert(at, Key{time, matrix});
}

ModuleSceneItem::Matrix ModuleSceneItem::get_global_matrix_at(const double& time) const
{
    if (m_keys.empty()) return m_matrices[0];
    if (!(time > m_keys.front().time)) return m_keys.front().matrix;  // a NaN time too
    if (!(time < m_keys.back().time)) return m_keys.back().matrix;
    const auto after = std::upper_bound(m_keys.begin(), m_keys.end(), time,
                                        [](const double& t, const Key& key) { return t < key.time; });
    const Key& a = *(after - 1);
    const Key& b = *after;
    const double w = (time - a.time) / (b.time - a.time);
    Matrix blend;
    for (unsigned int r = 0; r < 4; ++r)
        for (unsigned int c = 0; c < 4; ++c) blend.m[r][c] = (1.0 - w) * a.matrix.m[r][c] + w * b.matrix.m[r][c];
    return blend;
}

RUzuzTransform ModuleSceneItem::get_transform_at(const double&) const { return m_transform; }

void ModuleSceneItem::compute_transform_at(const double& time, RUzuzTransform& transform) const
{
    transform = get_transform_at(time);
}

void ModuleSceneItem::set_transform(const RUzuzTransform& transform) { m_transform = transform; }

void ModuleSceneItem::require_motion_blur(const int& count) { m_motion_blur_users.fetch_add(count); }

CoreString ModuleSceneItem::get_kinematic_full_name() const
{
    std::vector<const ModuleSceneItem*> chain;
    for (const ModuleSceneItem* item = this; item; item = item->get_parent()) {
        if (std::find(chain.begin(), chain.end(), item) != chain.end()) break;
        chain.push_back(item);
    }
    CoreString name;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        name += "/";
        if (const OfObject* object = (*it)->get_object()) name += object->get_name();
    }
    return name;
}

void ModuleSceneItem::set_matrices_as_dirty(const OfAttr::ValuePage& page) { m_dirty[page_index(page)] = true; }

void ModuleSceneItem::set_translation(const RUzuzVec3<double>& value, const Space& space, void* sender)
{
    place(value, space, sender, false, true);
}

void ModuleSceneItem::change_translation(const RUzuzVec3<double>& value, const Space& space, void* sender)
{
    place(value, space, sender, false, false);
}

void ModuleSceneItem::set_rotation(const RUzuzVec3<double>& value, const Space& space, void* sender)
{
    place(value, space, sender, true, true);
}

void ModuleSceneItem::change_rotation(const RUzuzVec3<double>& value, const Space& space, void* sender)
{
    place(value, space, sender, true, false);
}

void ModuleSceneItem::place(const RUzuzVec3<double>& value, const Space& space, void* sender, const bool& rotation,
                            const bool& commit)
{
    if (rotation ? !is_rotatable() : !is_translatable()) return;
    const ModuleSceneItem* parent = is_inherit_transform() ? get_parent() : nullptr;
    RUzuzVec3<double> local = value;
    if (space == SPACE_WORLD && parent) {
        const Matrix& to_parent = parent->get_inv_global_matrix();
        local = rotation ? RUzuzTransform::transform_rotation(value, m_transform.rotation_order, to_parent)
                         : RUzuzTransform::transform_translation(value, to_parent);
    }
    RUzuzTransform transform = m_transform;
    if (rotation) transform.rotation = local;
    else transform.translation = local;
    set_transform(transform);
    Matrix own;
    m_transform.compute_global_matrix(own);
    set_global_matrix(parent ? parent->get_global_matrix() * own : own);
    OfObject* object = get_object();
    OfAttr* attr = object ? object->attribute_exists(rotation ? "rotate" : "translate") : nullptr;
    if (!attr || attr->get_type() != OfAttr::TYPE_DOUBLE || attr->get_value_count() != 3) return;
    const double values[3] = {local.x, local.y, local.z};
    for (unsigned int i = 0; i < 3; ++i) {
        if (commit) attr->set_double(values[i], i, sender);
        else attr->change_double(values[i], i, sender);
    }
}
