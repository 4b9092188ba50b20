// The parallel stencil evaluation of the refined vertices, the vertex
// normals and area estimates, the boxes, and the memory report.
#include "qd_osd_mesh/osd_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_math/ruzuz_math.h"
#include "qd_osd_mesh/private/osd_refinement.h"
#include "qd_system/sys_thread_task.h"

namespace {

typedef RUzuzVec3<float> F3;

bool finite(const F3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// One chunk of stencils applied to 3-float values; the worker's own scratch
// buffer holds the chunk until it is copied out in one block.
template <class T>
class ComputeOsdVerticesTask : public SysThreadTask {
public:
    void run(const unsigned int& thread_index) override
    {
        CoreArray<T> local;
        // A thread index beyond the shared buffers falls back to a buffer local to this run, so
        // two workers never write to the same scratch memory through a bad index.
        CoreArray<T>& buffer = thread_index < m_buffer_count ? m_buffers[thread_index] : local;
        const uint32_t needed = (m_end - m_begin) * m_width;
        // Buffers only grow and are reused by later chunks on the same thread. The old content
        // need not survive, but it has to be zeroed below because the weights are added onto it.
        if (buffer.get_count() < needed) {
            buffer.clear();
            buffer.set_count(needed);
        }
        T* accumulator = buffer.get_data();
        std::fill(accumulator, accumulator + needed, T(0));
        const int* sizes = m_stencil_table->GetSizes().data();
        const Far::Index* offsets = m_stencil_table->GetOffsets().data();
        const Far::Index* indices = m_stencil_table->GetControlIndices().data();
        const float* weights = m_stencil_table->GetWeights().data();
        for (uint32_t s = m_begin; s < m_end; ++s) {
            // Values are placed relative to m_begin, so the buffer needs room for one chunk only.
            // Three components are written per stencil whatever m_width says, so the width must be
            // at least 3.
            T* value = accumulator + (s - m_begin) * m_width;
            const int size = sizes[s];
            const Far::Index* index = indices + offsets[s];
            const float* weight = weights + offsets[s];
            for (int j = 0; j < size; ++j) {
                // Control values are read at a fixed stride of 3 floats, and the size_t product
                // keeps large indices from wrapping. A stencil with weights 0.5 and 0.5 on control
                // points 2 and 7 averages the values starting at elements 6 and 21.
                const T* control = m_source + 3 * size_t(index[j]);
                value[0] += weight[j] * control[0];
                value[1] += weight[j] * control[1];
                value[2] += weight[j] * control[2];
            }
        }
        // Each chunk covers its own range of the target, so tasks can copy out without a lock.
        // Chunk 64 to 96 at width 3 fills elements 192 to 287.
        std::memcpy(m_target + size_t(m_begin) * m_width, accumulator, sizeof(T) * needed);
    }

    const T* m_source = nullptr;
    T* m_target = nullptr;
    uint32_t m_begin = 0;
    uint32_t m_end = 0;
    uint32_t m_width = 3;
    const Far::StencilTableReal<float>* m_stencil_table = nullptr;
    CoreArray<T>* m_buffers = nullptr;
    uint32_t m_buffer_count = 0;
};

// Starts inverted at the largest float, so the first extend sets both ends. A group that receives
// no finite vertex keeps this inverted box.
RUzuzBbox3<float> start_box()
{
    const float m = 3.4028235e38f;
    return RUzuzBbox3<float>(F3(m, m, m), F3(-m, -m, -m));
}

// (w - |P|) / (x + y + z - |P|), or 0 when that denominator is too small.
void set_spread(RUzuzVec4<float>& area)
{
    // On entry w is the summed area and x, y, z the summed projections. Since |P| <= w <= x + y +
    // z, the result lies between 0 and 1 up to rounding. For (3, 4, 0) with w = 6, |P| is 5 and
    // the spread (6 - 5) / (7 - 5) = 0.5. A surface facing straight along one axis has a zero
    // denominator and gets 0, which makes the estimate equal to |P|.
    const float p = std::sqrt(area.x * area.x + area.y * area.y + area.z * area.z);
    const float denominator = area.x + area.y + area.z - p;
    area.w = denominator > RUzuz<float>::s_epsilon ? (area.w - p) / denominator : 0.0f;
}

F3 unit(const F3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Written as a negated comparison so that a NaN length also gives the zero vector, as a zero
    // length does; the division is then never by zero.
    if (!(length > 0.0f)) return F3(0.0f, 0.0f, 0.0f);
    return F3(v.x / length, v.y / length, v.z / length);
}

// An array by the core library's rule: the object, an overhead once it
// holds items, and the items.
unsigned long long array_memory(const unsigned long long& item_size, const unsigned long long& count)
{
    // Ten 4-byte items count as the object plus 12 plus 40 bytes; an empty array counts as the
    // object alone.
    return sizeof(CoreArray<char>) + (count ? 12ull : 0ull) + item_size * count;
}

} // namespace

OsdStencilChunks osd_stencil_chunks(const uint32_t& stencil_count, const uint32_t& thread_count)
{
    // Aims at four chunks per thread, but no chunk is smaller than 32 stencils. With 4 threads,
    // 1000 stencils give chunks of 63 and 16 tasks, the last holding 55; 100 stencils give chunks
    // of 32 and 4 tasks. The thread count must not be 0, as slots is a divisor.
    const uint32_t slots = 4 * thread_count;
    const uint32_t chunk = std::max(32u, (stencil_count - 1 + slots) / slots);
    // No stencils means no tasks. The test on stencil_count is needed because the rounding up
    // starts from stencil_count - 1, which wraps at 0.
    return OsdStencilChunks{chunk, stencil_count ? (stencil_count - 1 + chunk) / chunk : 0};
}

// Applies the stencil table to source and blocks until target is complete. The target needs 3
// floats per stencil and must not overlap the source, which other tasks are still reading while
// results are copied out. Without a refinement or a stencil table the target stays untouched.
void OsdMesh::compute_vertices(const float* source, float* target) const
{
    const Far::StencilTableReal<float>* stencils = m_refinement ? m_refinement->stencils.get() : nullptr;
    if (!stencils) return;
    SysThreadTaskManager manager(nullptr);
    const uint32_t n = uint32_t(stencils->GetNumStencils());
    const OsdStencilChunks split = osd_stencil_chunks(n, manager.get_thread_count());
    if (split.tasks == 0) return;
    // One scratch buffer per worker slot.
    const uint32_t slots = std::max(4 * manager.get_thread_count(), manager.get_max_thread_count());
    std::vector<CoreArray<float>> buffers(slots);
    // A starting size of 1000 floats covers chunks of up to 333 vertices; a task with a larger
    // chunk grows the buffer it uses.
    for (CoreArray<float>& buffer : buffers) buffer.set_count(1000);
    // The manager works on references, so the tasks and their buffers have to stay alive and in
    // place until wait_until_completed returns.
    std::vector<std::unique_ptr<ComputeOsdVerticesTask<float>>> tasks(split.tasks);
    for (uint32_t h = 0; h < split.tasks; ++h) {
        tasks[h] = std::make_unique<ComputeOsdVerticesTask<float>>();
        ComputeOsdVerticesTask<float>& t = *tasks[h];
        t.m_source = source;
        t.m_target = target;
        t.m_width = 3;
        t.m_begin = h * split.chunk;
        // The last chunk is cut at n, since the chunks together may reach past the end: 16 chunks
        // of 63 would cover 1008 of 1000 stencils.
        t.m_end = std::min(h * split.chunk + split.chunk, n);
        t.m_stencil_table = stencils;
        t.m_buffers = buffers.data();
        t.m_buffer_count = slots;
        manager.add_task(t, false, true);
    }
    manager.wait_until_completed();
}

// Sums weighted face normals per vertex and raw cross products per shading group. Both results are
// unfinished: the areas are twice their size and w is a plain sum until update_normals halves and
// converts them, and the normals are not normalised here. The group_areas array is only zeroed, so
// it must have its size beforehand.
void OsdMesh::accumulate_normals(CoreArray<RUzuzVec3<float>>& normals, AppProgressBar* progress)
{
    const OsdRefinedTopology& t = *m_refined_topology;
    OsdShadingGroupBounds& bounds = *m_shading_group_bounds;
    const uint32_t points = m_point_cloud.get_point_count();
    const uint32_t primitives = get_primitive_count();
    normals.clear();
    normals.set_count(points);
    normals.fill(F3(0.0f, 0.0f, 0.0f));
    bounds.group_areas.fill(RUzuzVec4<float>(0.0f, 0.0f, 0.0f, 0.0f));
    if (progress) progress->set_step_count(primitives);
    for (uint32_t i = 0; i < primitives; ++i) {
        const uint32_t g = t.primitive_shading_groups.get(i);
        const uint32_t o = t.primitive_index_offsets.get(i);
        uint32_t q[4];
        t.polygon_vertex_indices.get_indices(o, 4, q);
        // Each quad is split along the diagonal from corner 0 to corner 2, so those two corners
        // collect from both triangles and corners 1 and 3 from one.
        const uint32_t triangles[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
        for (const auto& tri : triangles) {
            const F3 a = m_point_cloud.get_position(tri[0]);
            const F3 b = m_point_cloud.get_position(tri[1]);
            const F3 c = m_point_cloud.get_position(tri[2]);
            const F3 e0 = b - a, e1 = c - b, e2 = a - c;
            // The cross product points to the side from which the corners run counter-clockwise,
            // and its length is twice the triangle's area.
            const F3 n = e2.cross(e0);
            const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            // One non-finite triangle would spoil the sum of its whole group, so it is left out of
            // the areas, as is a group number out of range. Absolute values keep opposite faces of
            // a closed shape from cancelling.
            if (std::isfinite(length) && g < bounds.group_areas.get_count()) {
                RUzuzVec4<float>& area = bounds.group_areas[g];
                area.x += std::fabs(n.x);
                area.y += std::fabs(n.y);
                area.z += std::fabs(n.z);
                area.w += length;
            }
            // Edges and normal are made unit length so that the weight depends on the corner angle
            // alone and not on triangle size. A triangle without area has a zero unit normal and
            // adds nothing.
            const F3 u0 = unit(e0), u1 = unit(e1), u2 = unit(e2), un = unit(n);
            // 1 minus the cosine of the interior angle at each corner.
            const double weights[3] = {1.0 + double(u0.dot(u2)), 1.0 + double(u0.dot(u1)), 1.0 + double(u1.dot(u2))};
            for (int k = 0; k < 3; ++k) {
                const F3 add(float(weights[k] * un.x), float(weights[k] * un.y), float(weights[k] * un.z));
                normals[tri[k]] = normals[tri[k]] + add;
            }
        }
        if (progress) progress->step(i + 1);
    }
}

// Reads the positions in the point cloud, so it has to run again after they change, or the normals
// and area records stay those of the old shape.
void OsdMesh::update_normals(AppProgressBar* progress)
{
    OsdShadingGroupBounds& bounds = *m_shading_group_bounds;
    CoreArray<F3> normals;
    accumulate_normals(normals, progress);
    bounds.area = RUzuzVec4<float>(0.0f, 0.0f, 0.0f, 0.0f);
    for (RUzuzVec4<float>& area : bounds.group_areas) {
        // Halving turns cross product lengths into triangle areas. A unit square in the xy plane
        // arrives as (0, 0, 2, 2) and becomes (0, 0, 1, 1).
        area = RUzuzVec4<float>(area.x * 0.5f, area.y * 0.5f, area.z * 0.5f, area.w * 0.5f);
        // The group is added to the mesh total before set_spread replaces its w by a ratio; the
        // other way round, the total would sum ratios in place of areas.
        bounds.area = RUzuzVec4<float>(bounds.area.x + area.x, bounds.area.y + area.y, bounds.area.z + area.z,
                                       bounds.area.w + area.w);
        set_spread(area);
    }
    set_spread(bounds.area);
    // The summed vectors are handed over as they are, and a mesh without points skips the call.
    if (normals.get_count()) m_point_cloud.init_normals(normals.get_data(), false);
}

void OsdMesh::update_bbox(AppProgressBar* progress)
{
    const OsdRefinedTopology& t = *m_refined_topology;
    OsdShadingGroupBounds& bounds = *m_shading_group_bounds;
    const uint32_t points = m_point_cloud.get_point_count();
    const uint32_t groups = bounds.group_bboxes.get_count();
    // A mesh without points gets zero boxes at the origin instead of inverted ones, and the
    // progress bar is completed here because the two sub-tasks below are not started.
    if (points == 0) {
        const RUzuzBbox3<float> zero(F3(0.0f, 0.0f, 0.0f), F3(0.0f, 0.0f, 0.0f));
        bounds.bbox = zero;
        bounds.group_bboxes.fill(zero);
        if (progress) progress->set_value(1.0f);
        return;
    }
    RUzuzBbox3<float> box = start_box();
    // The group boxes are built in a local array and stored at the end, so the bounds keep their
    // old values while the loops run.
    CoreArray<RUzuzBbox3<float>> group_boxes(groups, start_box());
    if (progress) {
        progress->begin_task(CoreString("compute vertices bbox"), 0.3f, false);
        progress->set_step_count(points);
    }
    for (uint32_t i = 0; i < points; ++i) {
        const F3 p = m_point_cloud.get_position(i);
        // An invalid vertex is logged and left out, since a NaN or infinite coordinate would make
        // the box useless. The logging happens in this loop only; the group loop skips such
        // vertices silently.
        if (finite(p)) {
            box.extend(p);
        } else {
            CORE_LOG_WARNING("OpenSubdivMesh: vertex " << i << " is not valid: (" << p.x << ", " << p.y << ", " << p.z
                                                       << ")\n");
        }
        if (progress) progress->step(i + 1);
    }
    const uint32_t polygons = t.polygon_vertex_count.get_count();
    if (progress) {
        progress->end_task();
        progress->begin_task(CoreString("compute shading group bboxes"), 0.7f, false);
        progress->set_step_count(polygons);
    }
    // The corners of all polygons lie one after another in polygon_vertex_indices, so a running
    // slot finds each polygon's first corner: counts {4, 4, 4} start at 0, 4 and 8. It has to
    // advance even when the group number is out of range.
    uint32_t slot = 0;
    for (uint32_t p = 0; p < polygons; ++p) {
        const uint32_t g = t.polygon_shading_groups.get(p);
        const uint32_t n = t.polygon_vertex_count.get(p);
        for (uint32_t k = 0; k < n; ++k) {
            const F3 v = m_point_cloud.get_position(t.polygon_vertex_indices.get(slot + k));
            if (g < groups && finite(v)) group_boxes[g].extend(v);
        }
        slot += n;
        if (progress) progress->step(p + 1);
    }
    if (progress) progress->end_task();
    bounds.bbox = box;
    bounds.group_bboxes = group_boxes;
}

// ---- Memory ------------------------------------------------------------------------------

unsigned long long OsdMesh::names_memory_size() const
{
    const CoreArray<CoreString>& names = m_refined_topology->shading_group_names;
    unsigned long long size = array_memory(sizeof(CoreString), names.get_count());
    // Capacity is counted rather than length, so reserved but unused characters are part of the
    // report.
    for (const CoreString& name : names) size += name.get_capacity();
    return size;
}

unsigned long long OsdMesh::uv_maps_memory_size() const
{
    const OsdRefinedTopology& t = *m_refined_topology;
    unsigned long long size = sizeof(t.uv_maps);
    for (const OsdRefinedUvMap& map : t.uv_maps) {
        size += map.values.get_memory_size() + map.name.get_capacity() + sizeof(OsdRefinedUvMap);
        // Index arrays are counted only where a map has its own; a map without one adds nothing
        // for indices.
        if (map.own_indices) size += map.own_indices->get_memory_size();
    }
    return size;
}

unsigned long long OsdMesh::color_maps_memory_size() const
{
    const OsdRefinedTopology& t = *m_refined_topology;
    unsigned long long size = sizeof(t.color_maps);
    for (const OsdRefinedColorMap& map : t.color_maps) {
        // Colour values count as 4 bytes each, with the array overhead added by array_memory.
        size += array_memory(4, map.values.get_count()) + map.name.get_capacity() + sizeof(OsdRefinedColorMap);
        if (map.own_indices) size += map.own_indices->get_memory_size();
    }
    return size;
}

unsigned long long OsdMesh::get_memory_size() const
{
    unsigned long long size = m_point_cloud.get_memory_size() + sizeof(*this);
    // Topology is counted only by a mesh that owns it, so adding up meshes that share one does not
    // count it repeatedly. The bounds below are counted for every mesh.
    if (m_own_topology) {
        const OsdRefinedTopology& t = *m_refined_topology;
        size += t.polygon_vertex_count.get_memory_size() + t.polygon_vertex_indices.get_memory_size() +
                t.polygon_shading_groups.get_memory_size() + t.primitive_polygon_indices.get_memory_size() +
                t.primitive_index_offsets.get_memory_size() + t.primitive_shading_groups.get_memory_size();
        size += array_memory(1, t.primitive_infos.get_count()) + names_memory_size();
        size += sizeof(t.primitive_index_count) + sizeof(t.quad_count) + sizeof(t.uv_compression_mode);
        size += uv_maps_memory_size() + color_maps_memory_size();
    }
    const OsdShadingGroupBounds& b = *m_shading_group_bounds;
    // A box is two 3-float vectors, 24 bytes, and an area record four floats, 16 bytes.
    size += array_memory(24, b.group_bboxes.get_count()) + array_memory(16, b.group_areas.get_count()) +
            sizeof(b.bbox) + sizeof(b.area);
    return size;
}

void OsdMesh::print_stats() const
{
    // Leaves early when info messages are not admitted, which saves walking all maps and names for
    // lines nobody would see.
    if (!core_log_admits(CoreLogHandler::LEVEL_INFO)) return;
    auto line = [](const char* label, const unsigned long long& number) { CORE_LOG_INFO(label << number << "\n"); };
    const GeometryPointCloud::Topology& pt = m_point_cloud.get_topology();
    const GeometryPointCloud::Geometry& pg = m_point_cloud.get_geometry();
    const unsigned long long points = m_point_cloud.get_point_count();
    line("POINT CLOUD: ", m_point_cloud.get_memory_size());
    line("  support_geometries:         ",
         sizeof(GeometryDescriptor) * pt.m_objects.get_count() + array_memory(sizeof(void*), pt.m_objects.get_count()) +
             array_memory(sizeof(void*), pt.m_base_geometries.get_count()) +
             array_memory(sizeof(void*), pg.m_deformed_geometries.get_count()));
    line("  geometry_indices:           ", pt.m_support_indices.get_memory_size());
    line("  primitive_indices:          ", pt.m_primitive_ids.get_memory_size());
    // These lines are worked out from the point count and a fixed number of bytes per point, and
    // an absent channel prints 0.
    line("  primitive_uvs:              ", pt.m_uvs ? 4 * points : 0);
    line("  positions:                  ", m_point_cloud.has_positions() ? 12 * points : 0);
    line("  normals:                    ", m_point_cloud.has_normals() ? 6 * points : 0);
    line("  velocities:                 ", m_point_cloud.has_velocities() ? 12 * points : 0);

    const OsdRefinedTopology& t = *m_refined_topology;
    unsigned long long uv_indices = 0, uv_values = 0;
    for (const OsdRefinedUvMap& map : t.uv_maps) {
        if (map.own_indices) uv_indices += map.own_indices->get_memory_size();
        uv_values += map.values.get_memory_size();
    }
    // The order matters: the lines below pick the entries by position, so a part added or moved
    // here needs its index changed there as well.
    const unsigned long long parts[9] = {t.polygon_vertex_count.get_memory_size(),
                                         t.polygon_vertex_indices.get_memory_size(),
                                         t.polygon_shading_groups.get_memory_size(),
                                         t.primitive_index_offsets.get_memory_size(),
                                         t.primitive_polygon_indices.get_memory_size(),
                                         t.primitive_shading_groups.get_memory_size(),
                                         array_memory(1, t.primitive_infos.get_count()),
                                         names_memory_size(),
                                         uv_maps_memory_size()};
    unsigned long long topology = 0;
    for (const unsigned long long& part : parts) topology += part;
    line("TOPOLOGY: ", topology);
    line("  polygon_vertex_count:       ", parts[0]);
    line("  polygon_vertex_indices:     ", parts[1]);
    line("  polygon_shading_groups:     ", parts[2]);
    line("  primitive_index_offsets:    ", parts[3]);
    line("  primitive_polygon_indices:  ", parts[4]);
    line("  primitive_shading_groups:   ", parts[5]);
    line("  primitive_infos:            ", parts[6]);
    line("  shading_group_names:        ", parts[7]);
    line("  uv_maps:                    ", parts[8]);
    // These three lines detail the uv_maps entry above. Their sizes are already in parts[8] and so
    // in the total, and must not be added again.
    line("    count:                    ", t.uv_maps.size());
    line("    polygon_indices:          ", uv_indices);
    line("    vertices:                 ", uv_values);
    line("  shading_group_bbox:         ", array_memory(24, m_shading_group_bounds->group_bboxes.get_count()));
}
