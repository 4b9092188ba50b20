/*
 * Evaluates the subdivision mesh at a stored position sample or at a given time, as plain
 * vertices, Bezier meshes or the controls of one patch. The Bezier corners of a sample are
 * computed on first request and kept in a table shared by the threads: readers go through atomic
 * slots, writers through a lock. A mesh at a time begins with topology and gathers weighted
 * samples on top. Given a second sampling, it blends between that sampling's instants, each of
 * them blended from the own samples. Without sampled positions the stored mesh is moved along its
 * velocities.
 */
#include "qd_subdiv/sds_mesh_geometry.h"

namespace {

// Blend weights at or below this are dropped.
constexpr float s_min_weight = 0.0001f;

// The weights of a span's two ends that count: (1 - f, f), or the kept one
// alone at 1 when the other is dropped, so the blend keeps its full weight.
void span_weights(const double& fraction, float& first, float& second)
{
    // A fraction of 0.25 gives (0.75, 0.25). At 0.00005 the second end is dropped and the first
    // becomes 1; at 0.99995 it is the other way round.
    const float f = static_cast<float>(fraction);
    first = 1.0f - f > s_min_weight ? 1.0f - f : 0.0f;
    second = f > s_min_weight ? f : 0.0f;
    if (second == 0.0f)
        first = 1.0f;
    else if (first == 0.0f)
        second = 1.0f;
}

}  // namespace

// Computed once per sample; published with release so that a reader that
// finds the slot set sees the whole buffer.
const RUzuzVec3<float>* SdsMeshGeometry::get_bezier_corners_sample(const unsigned int& sample) const
{
    // Null also means that no separate corners exist, in which case add_sample passes the
    // positions in their place.
    if (m_interpolation_mode == INTERPOLATION_LINEAR || m_bezier_corners.is_empty()) return nullptr;
    CornerSamples& table = m_bezier_corners_samples;
    if (sample >= table.m_count) return nullptr;
    RUzuzVec3<float>* corners = table.m_slots[sample].load(std::memory_order_acquire);
    if (corners) return corners;
    SysThreadLockGuard<SysThreadLock> guard(m_samples_lock, SysThreadLockBase::DURATION_MEDIUM);
    // Another thread may have filled the slot between the first load and the lock, so look again
    // before computing. Relaxed order is enough here, since the lock already orders this load
    // after that thread's store.
    corners = table.m_slots[sample].load(std::memory_order_relaxed);
    if (corners) return corners;
    const RUzuzVec3<float>* positions = m_point_cloud.get_sample_positions(sample);
    if (!positions) return nullptr;
    const SdsMeshBase::TopologyContext context = make_context(true);
    std::unique_ptr<RUzuzVec3<float>[]> block = std::make_unique<RUzuzVec3<float>[]>(m_bezier_corners.get_count());
    SdsMeshBase::compute_bezier_corners(
        context, CoreBasicArray<RUzuzVec3<float>>(const_cast<RUzuzVec3<float>*>(positions), m_point_cloud.get_point_count()),
        block.get(), nullptr);
    corners = block.get();
    // The table takes ownership before the pointer is published, so a reader never sees a buffer
    // that could still be freed on leaving this function.
    table.m_blocks[sample] = std::move(block);
    table.m_slots[sample].store(corners, std::memory_order_release);
    advert_memory_changed();
    return corners;
}

SdsBezierMesh SdsMeshGeometry::make_sample_mesh() const
{
    return SdsBezierMesh(get_patch_count(), m_point_cloud.get_point_count(),
                         m_base_mesh ? m_base_mesh->m_quad_indices.get_data() : nullptr,
                         m_bezier_patches.is_empty() ? nullptr : m_bezier_patches.get_data(), nullptr);
}

void SdsMeshGeometry::add_sample(SdsBezierMesh& mesh, const unsigned& sample, const float& weight) const
{
    const RUzuzVec3<float>* positions = m_point_cloud.get_sample_positions(sample);
    // A sample without positions adds nothing, and the weights of the others are not raised to
    // make up for it.
    if (!positions) return;
    const RUzuzVec3<float>* corners = get_bezier_corners_sample(sample);
    mesh.add_vertices(positions, corners ? corners : positions, weight);
}

// The own samples around a time, their weights scaled; the fraction alone
// decides what is dropped.
void SdsMeshGeometry::add_samples_around(SdsBezierMesh& mesh, const double& time, const float& scale) const
{
    unsigned s = 0;
    double fraction = 0.0;
    m_point_cloud.get_sampling().get_span(time, s, fraction);
    float a = 0.0f, b = 0.0f;
    span_weights(fraction, a, b);
    if (a > 0.0f) add_sample(mesh, s, a * scale);
    // Sample s + 1 is touched only when its weight counts, so a time that falls on sample s does
    // not depend on a following one.
    if (b > 0.0f) add_sample(mesh, s + 1, b * scale);
}

SdsBezierMesh SdsMeshGeometry::get_bezier_mesh_sample(const unsigned int& sample) const
{
    SdsBezierMesh mesh = make_sample_mesh();
    add_sample(mesh, sample, 1.0f);
    return mesh;
}

SdsBezierMesh SdsMeshGeometry::get_bezier_mesh_at(const double& time) const
{
    if (has_positions_sampling()) {
        SdsBezierMesh mesh = make_sample_mesh();
        add_samples_around(mesh, time, 1.0f);
        return mesh;
    }
    // Works on a copy, so the stored mesh stays at its rest state. Time acts as the weight of the
    // velocities: at 0.5 half a velocity is added to each vertex.
    SdsBezierMesh mesh = m_bezier_mesh;
    if (m_point_cloud.has_velocities()) {
        const RUzuzVec3<float>* velocities = m_point_cloud.get_velocities().get_data();
        const RUzuzVec3<float>* corners =
            m_bezier_corners_motion_vectors.is_empty() ? velocities : m_bezier_corners_motion_vectors.get_data();
        mesh.add_vertices(velocities, corners, static_cast<float>(time));
    }
    return mesh;
}

SdsBezierMesh SdsMeshGeometry::get_bezier_mesh_at(const double& time, const RUzuzTimeSampling& sampling) const
{
    // A sampling with fewer than two samples has no span to blend across, so the time is evaluated
    // directly.
    if (!has_positions_sampling() || sampling.get_sample_count() < 2) return get_bezier_mesh_at(time);
    unsigned j = 0;
    double fraction = 0.0;
    sampling.get_span(time, j, fraction);
    float a = 0.0f, w = 0.0f;
    span_weights(fraction, a, w);
    SdsBezierMesh mesh = make_sample_mesh();
    // The weights multiply: an outer 0.5 and an inner 0.25 add a sample at 0.125. Up to four
    // additions are made and their weights sum to 1; the same sample may be added twice.
    if (a > 0.0f) add_samples_around(mesh, sampling.get_sample_time(j), a);
    if (w > 0.0f) add_samples_around(mesh, sampling.get_sample_time(j + 1), w);
    return mesh;
}

void SdsMeshGeometry::get_bezier_controls_sample(const unsigned int& primitive, const unsigned int& sample,
                                                 RUzuzVec3<float>* const controls) const
{
    // A mesh is put together for this one patch; a caller that needs many patches of a sample does
    // better to keep the mesh.
    get_bezier_mesh_sample(sample).get_patch_controls(primitive, controls);
}

void SdsMeshGeometry::get_bezier_controls_at(const unsigned int& primitive, const double& time,
                                             RUzuzVec3<float>* const controls) const
{
    get_bezier_mesh_at(time).get_patch_controls(primitive, controls);
}

void SdsMeshGeometry::get_bezier_controls_at(const unsigned int& primitive, const double& time,
                                             const RUzuzTimeSampling& sampling, RUzuzVec3<float>* const controls) const
{
    get_bezier_mesh_at(time, sampling).get_patch_controls(primitive, controls);
}

CoreBasicArray<RUzuzVec3<float>> SdsMeshGeometry::get_vertices_sample(const unsigned int& sample) const
{
    const RUzuzVec3<float>* positions = m_point_cloud.get_sample_positions(sample);
    if (!positions) return CoreBasicArray<RUzuzVec3<float>>();
    return CoreBasicArray<RUzuzVec3<float>>(const_cast<RUzuzVec3<float>*>(positions), m_point_cloud.get_point_count());
}

GeometryPositionArray SdsMeshGeometry::get_vertices_at(const double& time) const
{
    return m_point_cloud.get_positions_at(time);
}

GeometryPositionArray SdsMeshGeometry::get_vertices_at(const double& time, const RUzuzTimeSampling& sampling) const
{
    return m_point_cloud.get_positions_at(time, sampling);
}
