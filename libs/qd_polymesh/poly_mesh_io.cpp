// The byte block of a mesh, its import from OBJ and LightWave object files,
// and its statistics.
//
// Block (little-endian, counts uint32, coordinates float32, no alignment):
//   S (whole size), N, N positions, V (0 or N), V velocities, I, I corner
//   vertex indices, C, C corner counts; S = 20 + 12N + 12V + 4I + 4C.
#include "qd_polymesh/poly_mesh.h"

#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_lwo_format/lwo.h"
#include "qd_obj_format/obj.h"
#include "qd_polymesh/private/poly_mesh_block.h"
#include "qd_resources/resource_object.h"
#include "qd_system/sys_filesystem.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Writing byte by byte gives the same block on a host of either byte order and needs no alignment:
// 0x01020304 goes out as 04 03 02 01. The pointer is taken by reference and left just past the
// value, so serialize can chain its calls without keeping offsets.
void put_u32(unsigned char*& out, const uint32_t& v)
{
    out[0] = uint8_t(v), out[1] = uint8_t(v >> 8), out[2] = uint8_t(v >> 16), out[3] = uint8_t(v >> 24);
    out += 4;
}

// Unlike put_u32 this does not move the pointer; callers keep the offsets. Each byte is widened
// before its shift, because a bare byte promotes to int, where a top byte of 0x80 or more shifted
// by 24 would not fit.
uint32_t get_u32(const unsigned char* in)
{
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// Stores the raw bits of x, y and z, 12 bytes a vector, so no rounding takes place on the way out
// and back. The bits go through memcpy because reading a float through an integer pointer would
// break the aliasing rules.
void put_vectors(unsigned char*& out, const CoreBasicArray<RUzuzVec3<float>>& v)
{
    for (const RUzuzVec3<float>& p : v)
        for (const float c : {p.x, p.y, p.z}) {
            uint32_t bits;
            std::memcpy(&bits, &c, 4);
            put_u32(out, bits);
        }
}

// Checks nothing itself: the caller must already know that 12 * n bytes can be read from the
// pointer.
void get_vectors(const unsigned char* in, const uint32_t& n, std::vector<RUzuzVec3<float>>& v)
{
    v.resize(n);
    for (uint32_t i = 0; i < n; ++i)
        for (unsigned int a = 0; a < 3; ++a) {
            const uint32_t bits = get_u32(in + 12ull * i + 4 * a);
            std::memcpy(&v[i][a], &bits, 4);
        }
}

void get_indices(const unsigned char* in, const uint32_t& n, std::vector<unsigned int>& v)
{
    v.resize(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = get_u32(in + 4ull * i);
}

// Narrowing the size to unsigned int loses nothing here, since the vectors handed over were sized
// from 32-bit counts.
template <class T>
CoreBasicArray<T> view(std::vector<T>& v)
{
    return CoreBasicArray<T>(v.data(), static_cast<unsigned int>(v.size()));
}

void warn(const char* text) { CORE_LOG_WARNING(text); }

// Sizes as the statistics count them.
unsigned long long plain(const unsigned long long& element_bytes, const bool& stored)
{
    // An array is charged 16 bytes, and 12 more once it has storage: ten stored 4-byte elements
    // make 16 + 12 + 40 = 68.
    return 16ull + (stored ? 12ull : 0ull) + element_bytes;
}

template <class T>
unsigned long long plain(const CoreArray<T>& a, const unsigned long long& element_size = sizeof(T))
{
    // Storage is judged by capacity, not by count, so an array that was emptied but kept its
    // capacity still counts 28 bytes.
    return plain(element_size * a.get_count(), a.get_capacity() != 0);
}

unsigned long long text(const CoreString& s) { return 16ull + s.get_length(); }

} // namespace

// Returns a malloc'd block that the caller must release with free, or null with size 0. Only
// positions, velocities, corner indices and corner counts are kept; shading groups and the uv,
// color and normal maps are not. One triangle without velocities takes 20 + 36 + 0 + 12 + 4 = 72
// bytes.
void* PolyMesh::serialize(unsigned long long& size) const
{
    // An absent array is replaced by an empty one, so its count is written as 0 and no elements
    // follow.
    const CoreBasicArray<RUzuzVec3<float>> positions =
        m_point_cloud.has_positions() ? m_point_cloud.get_positions() : CoreBasicArray<RUzuzVec3<float>>();
    const CoreBasicArray<RUzuzVec3<float>> velocities =
        m_point_cloud.has_velocities() ? m_point_cloud.get_velocities() : CoreBasicArray<RUzuzVec3<float>>();
    const PolyMeshTopology& t = *m_topology;
    const unsigned long long n = positions.get_count(), v = velocities.get_count();
    const unsigned long long i = t.polygon_vertex_indices.get_count(), c = t.polygon_vertex_count.get_count();
    unsigned long long total;
    // Cleared before anything can fail, so that both error returns leave the caller with size 0.
    size = 0;
    if (!poly_mesh_block_size(n, v, i, c, total)) {
        CORE_LOG_ERROR("PolyMesh.serialize: the mesh needs " << total
                                                             << " bytes, more than a block can hold; nothing written.\n");
        return nullptr;
    }
    // The five counts alone take 20 bytes, so this is never a request for zero bytes and null can
    // only mean failure.
    unsigned char* block = static_cast<unsigned char*>(std::malloc(total));
    if (!block) {
        CORE_LOG_ERROR("PolyMesh.serialize: no memory for a block of " << total << " bytes.\n");
        return nullptr;
    }
    // The order of the writes from here on is the format: deserialize finds each array only by
    // walking the counts before it.
    unsigned char* out = block;
    put_u32(out, uint32_t(total));
    put_u32(out, uint32_t(n));
    put_vectors(out, positions);
    put_u32(out, uint32_t(v));
    put_vectors(out, velocities);
    put_u32(out, uint32_t(i));
    for (uint32_t k = 0; k < i; ++k) put_u32(out, t.polygon_vertex_indices.get(k));
    put_u32(out, uint32_t(c));
    for (uint32_t k = 0; k < c; ++k) put_u32(out, t.polygon_vertex_count.get(k));
    size = total;
    return block;
}

// Works in two stages. Everything is first checked and copied into local vectors, so a rejected
// block leaves the mesh as it was; then the mesh is replaced and what the block does not hold is
// rebuilt or reset. The data is only read, and stays with the caller.
bool PolyMesh::deserialize(void* data, const unsigned long long& size)
{
    // Four bytes are the least that lets the stored size be read.
    if (size < 4 || !data) {
        warn("PolyMesh.deserialize: Wrong serialization size.\n");
        return false;
    }
    const unsigned char* in = static_cast<const unsigned char*>(data);
    // The stored size has 32 bits, so this also turns away any block of 4 GiB or more, and the
    // offsets below stay far from the 64-bit limit.
    if (get_u32(in) != size) {
        warn("PolyMesh.deserialize: Serialization size mismatch.\n");
        return false;
    }
    // Every count is checked against what is left before it is used.
    unsigned long long at = 4;
    // Reads the count at the current offset and steps over it and its elements. The first test
    // guarantees four bytes are left, so size - at cannot wrap; the product is 64-bit, so a huge
    // count fails the comparison instead of wrapping to a small one.
    auto count = [&](const unsigned long long& element_size, uint32_t& out) {
        if (at + 4 > size) return false;
        out = get_u32(in + at);
        at += 4;
        if (element_size * out > size - at) return false;
        at += element_size * out;
        return true;
    };
    uint32_t n = 0, v = 0, i = 0, c = 0;
    // The positions follow the whole size and their own count, 4 bytes each.
    const unsigned long long at_positions = 8;
    unsigned long long at_velocities = 0, at_indices = 0, at_counts = 0;
    bool fits = count(12, n);
    // Taken before the next count is read, hence the 4 to skip it. For the 72-byte triangle the
    // offsets come out as 8, 48, 52 and 68, and the walk ends at 72. After a failed count they
    // mean nothing, but then they are not used either.
    at_velocities = at + 4;
    fits = fits && count(12, v);
    at_indices = at + 4;
    fits = fits && count(4, i);
    at_counts = at + 4;
    // The walk has to end exactly at the size, so trailing bytes are refused as well.
    fits = fits && count(4, c) && at == size;
    if (!fits) {
        warn("PolyMesh.deserialize: The stored counts do not fit the serialization size.\n");
        return false;
    }
    std::vector<RUzuzVec3<float>> positions, velocities;
    std::vector<unsigned int> indices, counts;
    get_indices(in + at_counts, c, counts);
    // Summed in 64 bits, so large counts cannot wrap around to a total that happens to match.
    unsigned long long corners = 0;
    for (const unsigned int& k : counts) corners += k;
    if (corners != i) {
        warn("PolyMesh.deserialize: The polygon corner counts do not sum to the stored corner count.\n");
        return false;
    }
    get_indices(in + at_indices, i, indices);
    // Later steps look up positions by these indices without a test of their own, so each is
    // checked here. With no positions, a single corner is enough to refuse the block.
    for (const unsigned int& k : indices)
        if (k >= n) {
            warn("PolyMesh.deserialize: A polygon corner names a vertex beyond the stored positions.\n");
            return false;
        }
    get_vectors(in + at_positions, n, positions);
    get_vectors(in + at_velocities, v, velocities);

    // Every polygon goes to group 0, the one group named "default" below, because the block
    // carries no groups.
    std::vector<unsigned int> groups(c, 0);
    compute_hash_key(view(positions), view(velocities), view(indices), view(counts), view(groups));
    restart_shared_records();
    // Velocities are handed on only when there is one for each position; otherwise the point cloud
    // gets null.
    m_point_cloud.init(n, positions.data(), nullptr, v == n && n > 0 ? velocities.data() : nullptr);
    PolyMeshTopology& t = *m_topology;
    t.polygon_vertex_indices.copy_from(view(indices));
    t.polygon_vertex_count.copy_from(view(counts));
    t.polygon_shading_groups.copy_from(view(groups));
    t.shading_group_names.clear();
    t.shading_group_names.set_count(1);
    t.shading_group_names[0] = CoreString("default");
    t.uv_maps.clear();
    t.color_maps.clear();
    t.crease_indices.clear();
    t.crease_sharpnesses.clear();
    // Has to follow the point cloud and the topology arrays and precede update_normals, which
    // walks the primitives and reads their corner positions.
    build_primitives(true, nullptr);
    update_normals(nullptr);
    m_geometry->resize_normal_maps(0);
    build_support_info(nullptr);
    update_bbox(nullptr);
    return true;
}

// The unnamed double is ignored. On every failure path the mesh is left untouched, because the
// readers fill locals only.
bool PolyMesh::import_from_file(const CoreString& path, const CoreString& name, const double&,
                                AppProgressBar* load_progress, AppProgressBar* build_progress)
{
    if (!SysFilesystem::file_exists(path)) {
        CORE_LOG_WARNING("PolyMesh.import_from_file: File '" << path << "' not found.\n");
        return false;
    }
    // The reader fills local arrays; the mesh changes only once it succeeded.
    CoreArray<RUzuzVec3<float>> positions;
    CoreArray<unsigned int> indices, counts, groups;
    CoreArray<CoreString> names;
    CoreArray<GeometryUvMap> uv_maps;
    CoreArray<GeometryNormalMap> normal_maps;
    CoreArray<GeometryColorMap> color_maps;
    ResourceImportData* raw_import_data = nullptr;
    bool read;
    // The choice rests on Lwo::is_valid, not on the file's extension; whatever it turns down is
    // read as OBJ. The name picks the object for LightWave only, and color maps and import data
    // come from OBJ only, so after a LightWave read those two stay empty and null.
    if (Lwo::is_valid(path)) {
        read = Lwo::load(path, name, positions, indices, counts, groups, names, uv_maps, normal_maps, load_progress);
    } else {
        read = Obj::load(path, positions, indices, counts, groups, names, uv_maps, normal_maps, color_maps,
                         raw_import_data, load_progress);
    }
    // Takes ownership before the first return that follows, so the import data of a failed read is
    // freed.
    std::unique_ptr<ResourceImportData> import_data(raw_import_data);
    if (load_progress) load_progress->finish();
    // A read that reports success but yields no positions counts as failed.
    if (!read || positions.get_count() == 0) {
        CORE_LOG_WARNING("loading '" << path << "/" << name << "' failed.\n");
        return false;
    }
    // Ownership passes to the mesh here; the pointer is null after a LightWave read.
    set_import_data(import_data.release());
    if (build_progress) build_progress->start();
    // The quad test and the build's report go with the build bar.
    set(positions, CoreBasicArray<RUzuzVec3<float>>(), indices, counts, groups, names, uv_maps, normal_maps,
        color_maps, build_progress != nullptr, build_progress);
    return true;
}

void PolyMesh::print_stats() const
{
    // Leaves before any size is added up when the log would drop the lines anyway.
    if (!core_log_admits(CoreLogHandler::LEVEL_INFO)) return;
    auto line = [](const char* label, const unsigned long long& value) {
        CORE_LOG_INFO(label << value << "\n");
    };
    const GeometryPointCloud::Topology& pt = m_point_cloud.get_topology();
    const GeometryPointCloud::Geometry& pg = m_point_cloud.get_geometry();
    const unsigned long long points = m_point_cloud.get_point_count();
    line("POINT CLOUD: ", m_point_cloud.get_memory_size());
    // Counts 128 bytes for each object, plus three arrays at 8 bytes an element.
    line("  support_geometries:         ", 128ull * pt.m_objects.get_count() + plain(pt.m_objects, 8) +
                                               plain(pt.m_base_geometries, 8) + plain(pg.m_deformed_geometries, 8));
    line("  geometry_indices:           ", pt.m_support_indices.get_memory_size());
    line("  primitive_indices:          ", pt.m_primitive_ids.get_memory_size());
    // The four per-point lines use fixed sizes: 6 bytes for a normal of three 16-bit codes, 12 for
    // three floats. An array that is not there counts 0.
    line("  primitive_uvs:              ", pt.m_uvs ? 4 * points : 0);
    line("  positions:                  ", pg.m_positions ? 12 * points : 0);
    line("  normals:                    ", pg.m_normals ? 6 * points : 0);
    line("  velocities:                 ", pg.m_velocities ? 12 * points : 0);

    const PolyMeshTopology& t = *m_topology;
    unsigned long long names = 0;
    for (const CoreString& n : t.shading_group_names) names += text(n);
    // The total starts at the 16 bytes that an array without storage is charged.
    unsigned long long uv_indices = 0, uv_values = 0, uv_total = 16;
    for (const PolyMeshUvMap& map : t.uv_maps) {
        // A map without indices of its own adds 0 here.
        const unsigned long long own = map.own_indices ? map.own_indices->get_memory_size() : 0;
        uv_indices += own;
        uv_values += map.values.get_memory_size();
        uv_total += map.values.get_memory_size() + 24 + text(map.name) + own;
    }
    // The order must match the labels below, which are paired with it by position; a new entry
    // needs a label, a place in both arrays and a higher loop bound.
    const unsigned long long topology[] = {
        t.polygon_vertex_count.get_memory_size(),
        t.polygon_vertex_indices.get_memory_size(),
        t.polygon_shading_groups.get_memory_size(),
        t.triangle_indices.get_memory_size(),
        t.primitive_index_offsets.get_memory_size(),
        t.primitive_polygon_indices.get_memory_size(),
        t.primitive_shading_groups.get_memory_size(),
        plain(t.primitive_infos),
        plain(names, t.shading_group_names.get_capacity() != 0),
        uv_total,
    };
    unsigned long long topology_sum = 0;
    for (const unsigned long long& s : topology) topology_sum += s;
    line("TOPOLOGY: ", topology_sum);
    const char* labels[] = {"  polygon_vertex_count:       ", "  polygon_vertex_indices:     ",
                            "  polygon_shading_groups:     ", "  triangle_indices:           ",
                            "  primitive_index_offsets:    ", "  primitive_polygon_indices:  ",
                            "  primitive_shading_groups:   ", "  primitive_infos:            ",
                            "  shading_group_names:        ", "  uv_maps:                    "};
    for (unsigned int k = 0; k < 10; ++k) line(labels[k], topology[k]);
    // These three lines break down the uv_maps figure above and are not added to the topology sum
    // again.
    line("    count:                    ", t.uv_maps.size());
    line("    polygon_indices:          ", uv_indices);
    line("    vertices:                 ", uv_values);

    const PolyMeshGeometry& g = *m_geometry;
    const unsigned long long boxes = plain(g.shading_group_bbox, 24);
    unsigned long long normal_indices = 0, normal_values = 0, normal_total = 16;
    for (const PolyMeshNormalMap& map : g.normal_maps) {
        const unsigned long long values = 6ull * map.normals.get_count();
        normal_indices += map.indices.get_memory_size();
        normal_values += values;
        normal_total += map.indices.get_memory_size() + values + text(map.name) + 16;
    }
    line("GEOMETRY: ", boxes + normal_total);
    line("  shading_group_bbox:         ", boxes);
    line("  normal_maps:                ", normal_total);
    line("    count:                    ", g.normal_maps.size());
    line("    polygon_indices:          ", normal_indices);
    line("    normals:                  ", normal_values);
}
