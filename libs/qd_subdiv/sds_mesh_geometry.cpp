/*
 * Manages the arrays behind a subdivision surface's geometry, copies them, and fills its time
 * samples on demand. Installing a sampling hands the point cloud an adapter that points back to
 * the geometry and sizes the table of corner samples to match. When the cloud asks for a sample,
 * the adapter runs the caller's loader and, if the base mesh carries a subdivision topology,
 * subdivides the loaded positions into the cloud's buffer. The rest mesh is built over the
 * geometry's current arrays, so it has to be made again after they are replaced.
 */
#include "qd_subdiv/sds_mesh_geometry.h"

#include <algorithm>
#include <cstring>

#include "qd_polymesh/poly_mesh.h"

CORE_IMPLEMENT_CLASS(SdsMeshGeometry, ResourceData)

namespace {

// Registered when the library is loaded.
const CoreClassInfo& s_registered = SdsMeshGeometry::class_info();

}  // namespace

// ---------------------------------------------------------------- corner samples

void SdsMeshGeometry::CornerSamples::reset(const unsigned& count)
{
    // Frees all earlier corner blocks, so pointers taken from them become invalid; no reader may
    // be active during a reset.
    m_slots.reset();
    m_blocks.reset();
    m_count = count;
    if (count == 0) return;
    m_slots = std::make_unique<std::atomic<RUzuzVec3<float>*>[]>(count);
    m_blocks = std::make_unique<std::unique_ptr<RUzuzVec3<float>[]>[]>(count);
    // A null slot means that the sample has not been computed. Relaxed order is enough because
    // building happens on one thread.
    for (unsigned s = 0; s < count; ++s) m_slots[s].store(nullptr, std::memory_order_relaxed);
}

unsigned SdsMeshGeometry::CornerSamples::filled_count() const
{
    unsigned n = 0;
    for (unsigned s = 0; s < m_count; ++s)
        if (m_slots[s].load(std::memory_order_acquire)) ++n;
    return n;
}

// ---------------------------------------------------------------- construction

SdsMeshGeometry::SdsMeshGeometry()
    : m_base_mesh(nullptr), m_interpolation_mode(INTERPOLATION_LINEAR), m_point_cloud(0),
      m_bbox(RUzuzVec3<float>(0.0f), RUzuzVec3<float>(0.0f))
{
    (void)s_registered;
}

SdsMeshGeometry::SdsMeshGeometry(const SdsMeshGeometry& other)
    : ResourceData(other), m_base_mesh(nullptr), m_interpolation_mode(INTERPOLATION_LINEAR), m_point_cloud(0),
      m_bbox(RUzuzVec3<float>(0.0f), RUzuzVec3<float>(0.0f))
{
    copy_from(other);
}

SdsMeshGeometry& SdsMeshGeometry::operator=(const SdsMeshGeometry& other)
{
    // Copying onto itself would drop the corner samples, because both branches of copy_from reset
    // them.
    if (this == &other) return *this;
    ResourceData::operator=(other);
    copy_from(other);
    return *this;
}

// A complete copy: the Bezier mesh reads this geometry's arrays and the time
// samples load through an adapter over this geometry, so the copy outlives
// its source safely. The lock stays this geometry's own.
void SdsMeshGeometry::copy_from(const SdsMeshGeometry& other)
{
    // The base mesh is shared by pointer, so it has to outlive the copy as well.
    m_base_mesh = other.m_base_mesh;
    m_interpolation_mode = other.m_interpolation_mode;
    m_point_cloud = other.m_point_cloud;
    m_vertex_infos = other.m_vertex_infos;
    m_vertex_local_topologies = other.m_vertex_local_topologies;
    m_patch_tangent_infos = other.m_patch_tangent_infos;
    m_bezier_patches = other.m_bezier_patches;
    m_bezier_corners = other.m_bezier_corners;
    m_bezier_corners_motion_vectors = other.m_bezier_corners_motion_vectors;
    m_bezier_tangents = other.m_bezier_tangents;
    m_shading_group_bboxes = other.m_shading_group_bboxes;
    m_shading_group_areas = other.m_shading_group_areas;
    m_bbox = other.m_bbox;
    m_area = other.m_area;
    // The sampling first: it may give the point cloud arrays of its own,
    // which the rest mesh then reads.
    LoaderPointer loader;
    const GeometryPointCloud::LoaderPointer& adapter = other.m_point_cloud.get_geometry().m_loader;
    // The cloud just copied may still use the adapter bound to the source geometry. The caller's
    // loader is taken out of it so that a new adapter can be bound to this one. A null or foreign
    // adapter leaves loader empty.
    if (const auto* own = dynamic_cast<const PointCloudSampleLoader*>(adapter.get())) loader = own->get_loader();
    if (other.has_positions_sampling() && loader) set_positions_sampling(other.get_positions_sampling(), loader);
    else m_bezier_corners_samples.reset(other.m_bezier_corners_samples.m_count);
    // Either a patch or a source shows that the other geometry had a mesh. This one is built over
    // the arrays copied above, since a plain copy would go on reading the source's arrays.
    if (other.m_bezier_mesh.get_patch_count() > 0 || other.m_bezier_mesh.get_source_count() > 0) make_rest_mesh();
    else m_bezier_mesh = SdsBezierMesh();
}

SdsMeshGeometry::~SdsMeshGeometry()
{
    m_bezier_corners_samples.reset(0);
    m_bezier_tangents.clear();
    m_shading_group_areas.clear();
    m_shading_group_bboxes.clear();
    m_bezier_corners_motion_vectors.clear();
    m_bezier_corners.clear();
    m_bezier_patches.clear();
    m_patch_tangent_infos.clear();
    m_vertex_local_topologies.clear();
    m_vertex_infos.clear();
}

unsigned long long SdsMeshGeometry::get_memory_size() const
{
    unsigned long long size = sizeof(SdsMeshGeometry);
    size += m_point_cloud.get_memory_size();
    size += m_vertex_infos.get_memory_size() + m_vertex_local_topologies.get_memory_size();
    size += m_patch_tangent_infos.get_memory_size() + m_bezier_patches.get_memory_size();
    size += m_bezier_corners.get_memory_size() + m_bezier_corners_motion_vectors.get_memory_size();
    size += m_bezier_tangents.get_memory_size() + m_shading_group_bboxes.get_memory_size();
    size += m_shading_group_areas.get_memory_size();
    size += sizeof(m_bezier_corners_samples) + sizeof(void*) * static_cast<unsigned long long>(m_bezier_corners_samples.m_count);
    size += sizeof(m_samples_lock);
    // Each filled slot is counted as one position per rest Bezier corner, so the size grows as
    // samples are computed.
    size += sizeof(RUzuzVec3<float>) * static_cast<unsigned long long>(m_bezier_corners.get_count()) *
            m_bezier_corners_samples.filled_count();
    return size;
}

CoreBasicArray<RUzuzVec3<float>> SdsMeshGeometry::get_motion_vectors() const
{
    if (!m_point_cloud.has_velocities()) return CoreBasicArray<RUzuzVec3<float>>();
    return m_point_cloud.get_velocities();
}

void SdsMeshGeometry::make_rest_mesh()
{
    const CoreBasicArray<RUzuzVec3<float>> positions = m_point_cloud.get_positions();
    const unsigned quad_count = m_base_mesh ? m_base_mesh->m_quad_indices.get_count() : 0;
    const unsigned patch_count = quad_count / 4;
    // Without separate Bezier corners the patches interpolate their vertices, and the positions
    // themselves serve as corners.
    const RUzuzVec3<float>* corners = m_bezier_corners.is_empty() ? positions.get_data() : m_bezier_corners.get_data();
    m_bezier_mesh = SdsBezierMesh(patch_count, positions.get_count(),
                                  m_base_mesh ? m_base_mesh->m_quad_indices.get_data() : nullptr,
                                  m_bezier_patches.is_empty() ? nullptr : m_bezier_patches.get_data(),
                                  positions.get_data(), corners, nullptr);
}

SdsMeshBase::TopologyContext SdsMeshGeometry::make_context(const bool& with_subdivision) const
{
    // Reads the base mesh without a test, so one must be set. The context holds pointers into this
    // geometry's arrays and is valid only while they keep their storage.
    return SdsMeshBase::TopologyContext{
        &m_base_mesh->m_quad_indices,
        &m_vertex_infos,
        m_vertex_local_topologies.is_empty() ? nullptr : m_vertex_local_topologies.get_data(),
        m_bezier_patches.is_empty() ? nullptr : m_bezier_patches.get_data(),
        &m_base_mesh->m_edges_topology,
        with_subdivision ? m_base_mesh->m_subdivision_topology.get() : nullptr};
}

// ---------------------------------------------------------------- time samples

void SdsMeshGeometry::set_positions_sampling(const RUzuzTimeSampling& sampling, LoaderPointer loader)
{
    // The adapter stores this geometry's address and its own copy of the loader pointer, so the
    // geometry must not move in memory while the sampling is installed.
    GeometryPointCloud::LoaderPointer adapter(std::make_unique<PointCloudSampleLoader>(this, loader).release());
    m_point_cloud.init_sampling(sampling, adapter);
    // There is one slot per sample of the new sampling; corners computed for the former one no
    // longer apply.
    m_bezier_corners_samples.reset(sampling.get_sample_count());
    loader.release();
}

void SdsMeshGeometry::PointCloudSampleLoader::get_positions(const RUzuzTimeSampling& sampling,
                                                            const unsigned& sample_index, RUzuzVec3<float>* positions)
{
    SdsMeshGeometry& g = *m_geometry;
    const CoreBasicArray<RUzuzVec3<float>> rest = g.m_point_cloud.get_positions();
    const SdsMeshBase::SubdivisionTopology* subdivision =
        g.m_base_mesh ? g.m_base_mesh->m_subdivision_topology.get() : nullptr;
    // With a subdivision the loader supplies the vertices from before the split, not the cloud's
    // points, so the two counts may differ.
    const unsigned expected = subdivision ? subdivision->m_base_vertex_count : rest.get_count();
    // A source mesh of another count cannot fill this sample: it keeps the
    // rest positions.
    const auto* poly = dynamic_cast<const PolyMeshSampleLoader*>(m_loader.get());
    // Only a polygon mesh loader can report its count. Any other loader is run unchecked and must
    // write no more than the expected number of positions.
    if (!m_loader || (poly && poly->get_point_count() != expected)) {
        if (rest.get_count()) std::memcpy(static_cast<void*>(positions), rest.get_data(), sizeof(RUzuzVec3<float>) * rest.get_count());
        g.advert_memory_changed();
        return;
    }
    if (subdivision) {
        // The loaded vertices need a buffer of their own, as the output is laid out for the
        // subdivided points.
        CoreArray<RUzuzVec3<float>> source(expected);
        m_loader->get_positions(sampling, sample_index, source.get_data());
        const SdsMeshBase::TopologyContext context = g.make_context(true);
        SdsMeshBase::compute_subdivision_positions(source, context, positions,
                                                   g.m_interpolation_mode == INTERPOLATION_LINEAR, nullptr);
    } else {
        // What the loader leaves unwritten keeps the rest positions.
        if (rest.get_count()) std::memcpy(static_cast<void*>(positions), rest.get_data(), sizeof(RUzuzVec3<float>) * rest.get_count());
        m_loader->get_positions(sampling, sample_index, positions);
    }
    g.advert_memory_changed();
}

unsigned SdsMeshGeometry::PolyMeshSampleLoader::get_point_count() const
{
    return m_mesh ? m_mesh->get_point_cloud()->get_point_count() : 0;
}

void SdsMeshGeometry::PolyMeshSampleLoader::get_positions(const RUzuzTimeSampling&, const unsigned& sample_index,
                                                          RUzuzVec3<float>* positions)
{
    if (!m_mesh) return;
    const GeometryPointCloud& cloud = *m_mesh->get_point_cloud();
    const RUzuzVec3<float>* sample = cloud.get_sample_positions(sample_index);
    // Returning without writing leaves the buffer as the caller prepared it, which is why the
    // adapter's direct path copies the rest positions in first.
    if (!sample) return;
    // Writes the full point count of the source; the adapter has compared it with the expected
    // count before the call, so the copy fits the buffer.
    std::memcpy(static_cast<void*>(positions), sample, sizeof(RUzuzVec3<float>) * cloud.get_point_count());
}
