/*
 * Turns the bytes of an LWO2 object into flat mesh arrays. load reads the whole file and hands it
 * to parse, which walks the chunks and passes each to read_chunk with a reader bounded to that
 * chunk. read_chunk gathers everything in one Builder, where points and polygons get numbers that
 * run on across layers. Chunk order matters: points must precede the polygons that name them, tags
 * the PTAG entries that use them, and a polygon list its PTAG and VMAD chunks. Only when all
 * chunks have passed does parse fill the caller's arrays.
 */
#include "qd_lwo_format/lwo.h"

#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_system/sys_file.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Marks an absent surface, map value or group, and a polygon that was not kept. It also ends up in
// the map indices handed to the caller, for corners without a value.
constexpr unsigned int NO_INDEX = 0xFFFFFFFFu;

// Packs the first character into the top byte, as Reader::u does with four stored bytes, so the
// two compare directly: "FORM" is 0x464F524D on both sides.
uint32_t id(const char* four) { return uint32_t(uint8_t(four[0])) << 24 | uint32_t(uint8_t(four[1])) << 16 |
                                       uint32_t(uint8_t(four[2])) << 8 | uint32_t(uint8_t(four[3])); }

// A bounded big-endian reader over one chunk; any read past the end marks it
// failed and yields zeros.
struct Reader {
    const unsigned char* p;
    const unsigned char* end;
    bool ok = true;

    // Compares the count with the bytes left instead of forming p + n, which could lie far outside
    // the buffer for a bad length. After one failure it stays false.
    bool has(const unsigned long long& n) const { return ok && static_cast<unsigned long long>(end - p) >= n; }
    // True after a failure too, so that read loops end; callers have to look at ok to tell a clean
    // end from a failed one.
    bool done() const { return !ok || p >= end; }
    uint32_t u(const unsigned int& bytes)
    {
        if (!has(bytes)) {
            ok = false;
            return 0;
        }
        uint32_t v = 0;
        // Building the value by shifts gives the same result on any host byte order. bytes may be
        // at most 4, or the top ones are shifted out.
        for (unsigned int i = 0; i < bytes; ++i) v = v << 8 | p[i];
        p += bytes;
        return v;
    }
    float f4()
    {
        const uint32_t bits = u(4);
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    // A variable-length index: two bytes, or four whose first is 0xFF.
    uint32_t vx()
    {
        // The first byte is only peeked at, since it belongs to the index in both forms. FF 00 00
        // 01 gives 1 and 00 04 gives 4; a two-byte index therefore ends at 0xFEFF.
        if (has(1) && p[0] == 0xFF) return u(4) & 0x00FFFFFFu;
        return u(2);
    }
    // A zero-terminated string padded to an even length.
    std::string s0()
    {
        // The search stops at the chunk's end, so an unterminated string fails instead of running
        // into the next chunk.
        const unsigned char* zero = ok ? static_cast<const unsigned char*>(std::memchr(p, 0, size_t(end - p))) : nullptr;
        if (!zero) {
            ok = false;
            return std::string();
        }
        std::string text(reinterpret_cast<const char*>(p), size_t(zero - p));
        const size_t length = size_t(zero - p) + 1;
        // The terminator counts towards the even length: "Skin" takes 5 bytes and moves on by 6,
        // "abc" takes 4 and moves on by 4.
        p += length + (length & 1);
        if (p > end) p = end;  // the pad byte of the last string may be missing
        return text;
    }
};

// A named vertex map: one value per point (VMAP) and per polygon corner
// (VMAD) overrides.
struct VertexMap {
    std::string name;
    std::vector<RUzuzVec3<float>> values;
    // May be shorter than the point list, as it grows only up to the highest point given a value;
    // a point past its end has none.
    std::vector<unsigned int> of_point;                        // value per point, or NO_INDEX
    std::unordered_map<unsigned long long, unsigned int> of_corner;  // (polygon << 32 | point) -> value
};

// What has been read so far. counts and surfaces run in parallel, one entry per kept polygon, and
// corners holds the polygons' points back to back. pols_first, pols_count and pols_kept describe
// the last polygon list alone, because PTAG and VMAD number polygons within that list.
struct Builder {
    std::vector<RUzuzVec3<float>> positions;
    std::vector<unsigned int> corners, counts, surfaces;  // surfaces: tag index per polygon, or NO_INDEX
    std::vector<std::string> tags;
    std::vector<VertexMap> maps[2];  // uv, normal
    unsigned int layer_first_point = 0;
    unsigned int pols_first = 0, pols_count = 0;  // the last polygon list
    std::vector<unsigned char> pols_kept;          // per polygon of the last list: a kept face

    // Finds the map by kind and exact name or adds it, so chunks of several layers that share a
    // name fill one map. The reference holds only until another map of the same kind is added.
    VertexMap& map(const unsigned int& kind, const std::string& name)
    {
        for (VertexMap& m : maps[kind])
            if (m.name == name) return m;
        maps[kind].push_back(VertexMap());
        maps[kind].back().name = name;
        return maps[kind].back();
    }
};

// The result is false on every path, so a caller can warn and give up in one return statement.
bool fail(const CoreString& name, const char* chunk, const char* what)
{
    CORE_LOG_WARNING("Lwo.load: '" << name << "' " << chunk << ": " << what << ".\n");
    return false;
}

// Takes the reader by value: however much of the chunk is consumed here, parse advances its own by
// the chunk length. Skipping an unknown chunk therefore needs no code.
bool read_chunk(Builder& b, const uint32_t& kind, Reader r, const CoreString& name)
{
    // Counts the points read since the last LAYR; stored point indices start again at 0 in each
    // layer and are checked against this.
    const unsigned int layer_points = unsigned(b.positions.size()) - b.layer_first_point;
    if (kind == id("LAYR")) {
        b.layer_first_point = unsigned(b.positions.size());
        // Forgets the last polygon list, so that a PTAG or VMAD in the new layer cannot reach
        // polygons of the previous one.
        b.pols_count = 0;
        b.pols_kept.clear();
    } else if (kind == id("TAGS")) {
        while (!r.done()) b.tags.push_back(r.s0());
        if (!r.ok) return fail(name, "TAGS", "a tag is not terminated");
    } else if (kind == id("PNTS")) {
        const unsigned long long bytes = static_cast<unsigned long long>(r.end - r.p);
        // A point is three 4-byte floats. The second test keeps point numbers below NO_INDEX, so
        // that no real point can be taken for the marker.
        if (bytes % 12 || b.positions.size() + bytes / 12 >= NO_INDEX)
            return fail(name, "PNTS", "the length is no whole number of points");
        while (!r.done()) {
            const float x = r.f4(), y = r.f4(), z = r.f4();
            b.positions.emplace_back(x, y, z);
        }
    } else if (kind == id("POLS")) {
        const uint32_t type = r.u(4);
        // Lists of other types are still walked and checked, as a PTAG that follows counts their
        // polygons, but they add no faces.
        const bool faces = type == id("FACE") || type == id("PTCH") || type == id("SUBD");
        b.pols_first = unsigned(b.counts.size());
        b.pols_count = 0;
        b.pols_kept.clear();
        while (!r.done()) {
            // Only the low ten bits are the point count, so a polygon has at most 1023 points.
            const unsigned int n = r.u(2) & 0x03FFu;
            const size_t first = b.corners.size();
            for (unsigned int k = 0; k < n; ++k) {
                const uint32_t point = r.vx();
                if (!r.ok) break;
                if (point >= layer_points) return fail(name, "POLS", "a polygon names a point beyond its layer");
                // Indices are stored global: point 1 of a layer that starts at 5 becomes 6.
                if (faces) b.corners.push_back(b.layer_first_point + point);
            }
            if (!r.ok) return fail(name, "POLS", "a polygon runs past the chunk");
            const bool kept = faces && n >= 3;
            // Faces of fewer than three points are dropped, and the corners already added for them
            // have to go too, or later polygons would start at the wrong corner.
            if (faces && !kept) b.corners.resize(first);
            if (kept) {
                b.counts.push_back(n);
                b.surfaces.push_back(NO_INDEX);
            }
            // Dropped polygons get an entry as well, which keeps positions here equal to the
            // file's numbering.
            b.pols_kept.push_back(kept ? 1 : 0);
            ++b.pols_count;
        }
        // Polygons are checked one by one in the loop, so this catches a chunk too short for its
        // type.
        if (!r.ok) return fail(name, "POLS", "the polygon list is cut short");
    } else if (kind == id("PTAG")) {
        const uint32_t type = r.u(4);
        if (type != id("SURF")) return true;
        // Kept polygons of the last list in order: their global numbers.
        std::vector<unsigned int> global(b.pols_count, NO_INDEX);
        // With pols_first 7 and pols_kept 1, 0, 1 the numbers become 7, NO_INDEX, 8.
        unsigned int next = b.pols_first;
        for (unsigned int i = 0; i < b.pols_count; ++i)
            if (b.pols_kept[i]) global[i] = next++;
        while (!r.done()) {
            const uint32_t polygon = r.vx();
            const uint32_t tag = r.u(2);
            if (!r.ok) return fail(name, "PTAG", "an entry runs past the chunk");
            if (polygon >= b.pols_count) return fail(name, "PTAG", "an entry names a polygon beyond the list");
            if (tag >= b.tags.size()) return fail(name, "PTAG", "an entry names a tag beyond the tags");
            // Entries for dropped polygons are checked like the others and then ignored; of
            // several for one polygon the last one counts.
            if (global[polygon] != NO_INDEX) b.surfaces[global[polygon]] = tag;
        }
    } else if (kind == id("VMAP") || kind == id("VMAD")) {
        const bool per_corner = kind == id("VMAD");
        const char* chunk = per_corner ? "VMAD" : "VMAP";
        const uint32_t type = r.u(4);
        const unsigned int dimension = r.u(2);
        const std::string map_name = r.s0();
        if (!r.ok) return fail(name, chunk, "the header is cut short");
        const int which = type == id("TXUV") ? 0 : type == id("NORM") ? 1 : -1;
        // Map types other than these two are skipped without an error.
        if (which < 0) return true;
        // A uv needs at least two components and a normal three. Up to four are read to stay in
        // step with the entries, but the fourth is not stored.
        if (dimension < (which == 0 ? 2u : 3u) || dimension > 4) return fail(name, chunk, "a wrong dimension");
        VertexMap& m = b.map(unsigned(which), map_name);
        std::vector<unsigned int> global;
        if (per_corner) {
            global.assign(b.pols_count, NO_INDEX);
            unsigned int next = b.pols_first;
            for (unsigned int i = 0; i < b.pols_count; ++i)
                if (b.pols_kept[i]) global[i] = next++;
        }
        while (!r.done()) {
            const uint32_t point = r.vx();
            const uint32_t polygon = per_corner ? r.vx() : 0;
            // Components the map lacks stay zero, such as z of a two-component uv.
            float v[4] = {0, 0, 0, 0};
            for (unsigned int k = 0; k < dimension; ++k) v[k] = r.f4();
            if (!r.ok) return fail(name, chunk, "an entry runs past the chunk");
            if (point >= layer_points) return fail(name, chunk, "an entry names a point beyond its layer");
            if (per_corner && polygon >= b.pols_count)
                return fail(name, chunk, "an entry names a polygon beyond the list");
            const unsigned int value = unsigned(m.values.size());
            m.values.emplace_back(v[0], v[1], v[2]);
            const unsigned int p = b.layer_first_point + point;
            if (per_corner) {
                // Both halves of the key are global numbers, so overrides of different layers in
                // one map do not collide.
                if (global[polygon] != NO_INDEX) m.of_corner[(unsigned long long)global[polygon] << 32 | p] = value;
            } else {
                if (m.of_point.size() <= p) m.of_point.resize(size_t(p) + 1, NO_INDEX);
                m.of_point[p] = value;
            }
        }
    }
    // Other chunks (BBOX, SURF, CLIP, ...) carry nothing a mesh keeps.
    return true;
}

} // namespace

// Looks at the first 12 bytes alone and ignores the length between the two tags, so parse may
// still refuse a file that passes here.
bool Lwo::is_valid(const CoreString& path)
{
    SysFile file;
    if (!file.open(path, SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_BINARY)) return false;
    unsigned char head[12];
    if (file.read(head, 1, 12) != 12) return false;
    return std::memcmp(head, "FORM", 4) == 0 && std::memcmp(head + 8, "LWO2", 4) == 0;
}

// On failure the caller's arrays are left as they were, since they are first written after the
// last chunk has been accepted.
bool Lwo::parse(const unsigned char* data, const unsigned long long& size, const CoreString& name,
                CoreArray<RUzuzVec3<float>>& positions, CoreArray<unsigned int>& vertex_indices,
                CoreArray<unsigned int>& vertex_counts, CoreArray<unsigned int>& shading_groups,
                CoreArray<CoreString>& shading_group_names, CoreArray<GeometryUvMap>& uv_maps,
                CoreArray<GeometryNormalMap>& normal_maps, AppProgressBar* progress)
{
    Reader form{data, data + size};
    if (form.u(4) != id("FORM")) return fail(name, "FORM", "not a LightWave object");
    const uint32_t length = form.u(4);
    if (form.u(4) != id("LWO2")) return fail(name, "FORM", "not an LWO2 object");
    // The length counts the "LWO2" tag just read, hence the 4. Testing for less than 4 first keeps
    // the unsigned subtraction from wrapping.
    if (!form.ok || length < 4 || length - 4 > static_cast<unsigned long long>(form.end - form.p))
        return fail(name, "FORM", "the file is shorter than its length says");
    // Bytes behind the stated length are ignored.
    form.end = form.p + (length - 4);
    Builder b;
    // One step per 4096 bytes: a length of 10000 gives 3 steps.
    if (progress) progress->set_step_count(unsigned(length / 4096 + 1));
    while (!form.done()) {
        const uint32_t kind = form.u(4);
        const uint32_t chunk = form.u(4);
        if (!form.ok || !form.has(chunk)) return fail(name, "FORM", "a chunk runs past the end of the file");
        if (!read_chunk(b, kind, Reader{form.p, form.p + chunk}, name)) return false;
        form.p += chunk;
        // An odd chunk is followed by a pad byte that its length leaves out: 5 bytes move on by 6.
        // The last chunk may lack it.
        if ((chunk & 1) && form.p < form.end) ++form.p;
        if (progress) progress->step(unsigned((form.p - data) / 4096));
    }

    positions.copy_from(b.positions.data(), unsigned(b.positions.size()));
    vertex_indices.copy_from(b.corners.data(), unsigned(b.corners.size()));
    vertex_counts.copy_from(b.counts.data(), unsigned(b.counts.size()));
    // Surfaces in order of first use; polygons without one in "default".
    std::vector<unsigned int> group_of_tag(b.tags.size(), NO_INDEX);
    std::vector<std::string> names;
    unsigned int untagged = NO_INDEX;
    shading_groups.set_count(unsigned(b.counts.size()));
    for (size_t i = 0; i < b.counts.size(); ++i) {
        // A reference, so that the number assigned below is remembered for later polygons of the
        // same tag. Surfaces none, none, 1, none, 0 give groups 0, 0, 1, 0, 2.
        unsigned int& group = b.surfaces[i] == NO_INDEX ? untagged : group_of_tag[b.surfaces[i]];
        if (group == NO_INDEX) {
            group = unsigned(names.size());
            names.push_back(b.surfaces[i] == NO_INDEX ? std::string("default") : b.tags[b.surfaces[i]]);
        }
        shading_groups[unsigned(i)] = group;
    }
    // An object without faces still gets one group name.
    if (names.empty()) names.push_back("default");
    shading_group_names.clear();
    shading_group_names.set_count(unsigned(names.size()));
    for (size_t i = 0; i < names.size(); ++i)
        shading_group_names[unsigned(i)] = CoreString(names[i].c_str(), int(names[i].size()));

    // Per corner: the polygon's own value, else the point's, else none.
    auto fill = [&](auto& out, const VertexMap& m) {
        out.m_name = CoreString(m.name.c_str(), int(m.name.size()));
        out.m_values.copy_from(m.values.data(), unsigned(m.values.size()));
        out.m_indices.set_count(unsigned(b.corners.size()));
        unsigned int slot = 0;
        // The polygon number here is the index into counts, the same global number read_chunk put
        // into the of_corner keys.
        for (size_t polygon = 0; polygon < b.counts.size(); ++polygon)
            for (unsigned int k = 0; k < b.counts[polygon]; ++k, ++slot) {
                const unsigned int point = b.corners[slot];
                unsigned int value = point < m.of_point.size() ? m.of_point[point] : NO_INDEX;
                if (!m.of_corner.empty()) {
                    auto found = m.of_corner.find((unsigned long long)polygon << 32 | point);
                    if (found != m.of_corner.end()) value = found->second;
                }
                out.m_indices[slot] = value;
            }
    };
    uv_maps.clear();
    uv_maps.set_count(unsigned(b.maps[0].size()));
    for (size_t i = 0; i < b.maps[0].size(); ++i) fill(uv_maps[unsigned(i)], b.maps[0][i]);
    normal_maps.clear();
    normal_maps.set_count(unsigned(b.maps[1].size()));
    for (size_t i = 0; i < b.maps[1].size(); ++i) fill(normal_maps[unsigned(i)], b.maps[1][i]);
    return true;
}

bool Lwo::load(const CoreString& path, const CoreString& name, CoreArray<RUzuzVec3<float>>& positions,
               CoreArray<unsigned int>& vertex_indices, CoreArray<unsigned int>& vertex_counts,
               CoreArray<unsigned int>& shading_groups, CoreArray<CoreString>& shading_group_names,
               CoreArray<GeometryUvMap>& uv_maps, CoreArray<GeometryNormalMap>& normal_maps,
               AppProgressBar* progress)
{
    SysFile file;
    if (!file.open(path, SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_BINARY)) {
        CORE_LOG_WARNING("Lwo.load: cannot open '" << path << "'.\n");
        return false;
    }
    std::vector<unsigned char> bytes(size_t(file.get_size()));
    // An empty file skips the read and is left for parse to refuse, as it lacks the "FORM" tag.
    if (!bytes.empty() && file.read(bytes.data(), 1, (long long)bytes.size()) != (long long)bytes.size()) {
        CORE_LOG_WARNING("Lwo.load: cannot read '" << path << "'.\n");
        return false;
    }
    return parse(bytes.data(), bytes.size(), name.get_length() ? name : path, positions, vertex_indices,
                 vertex_counts, shading_groups, shading_group_names, uv_maps, normal_maps, progress);
}
