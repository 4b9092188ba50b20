/*
 * Sizes the per-ray storage of an instancing level and resolves world matrices recursively towards
 * the outermost frame, caching the products in the entries. A product is refreshed only after
 * set_matrix on that same entry, so outer levels have to be set before an inner world matrix is
 * requested.
 */
#include "qd_geom/gas_instance_frame.h"

void GasInstanceFrame::prepare(const unsigned int& ray_count, const bool& has_motion, GasInstanceFrame* parent)
{
    if (ray_count > m_capacity) {
        m_local_rays = std::make_unique<RUzuzBasicRay[]>(ray_count);
        m_matrices = std::make_unique<MatrixEntry[]>(ray_count);
        // The old dt entries are fewer than the new capacity. Dropping them even without motion
        // lets a later call with motion see null and allocate the full number.
        m_matrices_dt.reset();
        if (has_motion) m_matrices_dt = std::make_unique<MatrixEntry[]>(ray_count);
        m_capacity = ray_count;
    } else if (has_motion && !m_matrices_dt && m_capacity) {
        m_matrices_dt = std::make_unique<MatrixEntry[]>(m_capacity);
    }
    m_parent = parent;
    m_has_motion = has_motion;
}

const GasInstanceFrame::Mat& GasInstanceFrame::get_world_matrix(const unsigned int& ray) const
{
    MatrixEntry& entry = m_matrices[ray];
    if (!entry.m_computed) {
        entry.m_world_matrix = m_parent ? m_parent->get_world_matrix(ray) * entry.m_matrix : entry.m_matrix;
        entry.m_computed = true;
    }
    return entry.m_world_matrix;
}

const GasInstanceFrame::Mat& GasInstanceFrame::get_world_matrix_dt(const unsigned int& ray) const
{
    MatrixEntry& entry = m_matrices_dt[ray];
    if (!entry.m_computed) {
        if (m_parent) {
            const Mat& parent = m_parent->m_has_motion ? m_parent->get_world_matrix_dt(ray) : m_parent->get_world_matrix(ray);
            entry.m_world_matrix = parent * entry.m_matrix;
        } else {
            entry.m_world_matrix = entry.m_matrix;
        }
        entry.m_computed = true;
    }
    return entry.m_world_matrix;
}
