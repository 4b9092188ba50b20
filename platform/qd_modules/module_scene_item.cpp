/*
 * Stores a scene item's placement: a global matrix with its inverse per value page, matrix keys
 * over time, and a transform. Matrices at a time are blended from the keys, or taken from the
 * first page when there are none. The parent chain serves to build the item's full kinematic name.
 */
#include "qd_modules/module_scene_item.h"

#include <algorithm>
#include <vector>

#include "qd_of/of_object.h"

CORE_IMPLEMENT_CLASS(ModuleSceneItem, ModuleGlObject)

void ModuleSceneItem::set_global_matrix(const Matrix& matrix, const OfAttr::ValuePage& page)
{
    const unsigned int i = page_index(page);
    // Matrix, inverse and flag change together, so the stored inverse matches the matrix of its
    // page.
    m_matrices[i] = matrix;
    m_inverses[i] = matrix.inverse();
    m_dirty[i] = false;
}

void ModuleSceneItem::set_global_matrix_key(const double& time, const Matrix& matrix)
{
    // Finds the first key not before the time, which keeps the keys sorted and one per time; the
    // blending relies on both.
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
    // The time now lies strictly between the first and last key, so a key exists on both sides and
    // their times differ, which keeps the division below from being by zero.
    const auto after = std::upper_bound(m_keys.begin(), m_keys.end(), time,
                                        [](const double& t, const Key& key) { return t < key.time; });
    const Key& a = *(after - 1);
    const Key& b = *after;
    // With keys at 0 and 2, time 0.5 gives w = 0.25: each element is 0.75 of the earlier matrix
    // plus 0.25 of the later.
    const double w = (time - a.time) / (b.time - a.time);
    Matrix blend;
    for (unsigned int r = 0; r < 4; ++r)
        for (unsigned int c = 0; c < 4; ++c) blend.m[r][c] = (1.0 - w) * a.matrix.m[r][c] + w * b.matrix.m[r][c];
    return blend;
}

// The time is ignored: the one stored transform holds for all times.
RUzuzTransform ModuleSceneItem::get_transform_at(const double&) const { return m_transform; }

void ModuleSceneItem::compute_transform_at(const double& time, RUzuzTransform& transform) const
{
    transform = get_transform_at(time);
}

void ModuleSceneItem::set_transform(const RUzuzTransform& transform) { m_transform = transform; }

// Adds to a running count of users; a negative count takes users off again.
void ModuleSceneItem::require_motion_blur(const int& count) { m_motion_blur_users.fetch_add(count); }

CoreString ModuleSceneItem::get_kinematic_full_name() const
{
    std::vector<const ModuleSceneItem*> chain;
    for (const ModuleSceneItem* item = this; item; item = item->get_parent()) {
        // Stops at the first repeated item, so a loop among the parents cannot run forever.
        if (std::find(chain.begin(), chain.end(), item) != chain.end()) break;
        chain.push_back(item);
    }
    CoreString name;
    // The chain was gathered from the item upwards, so it is read backwards to put the root first,
    // as in "/root/arm/hand". An item without an object adds just the slash.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        name += "/";
        if (const OfObject* object = (*it)->get_object()) name += object->get_name();
    }
    return name;
}

void ModuleSceneItem::set_matrices_as_dirty(const OfAttr::ValuePage& page) { m_dirty[page_index(page)] = true; }
