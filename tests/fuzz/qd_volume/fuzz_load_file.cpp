// Arbitrary bytes as an OpenVDB file: the first byte picks delayed reading
// and the join of components, the rest is the file. Every load succeeds or
// fails with an empty container; each loaded grid is walked and sampled at
// the corners of its box through a thread's accessors.
//
// Files whose grids hold blosc chunks are left out unless QD_FUZZ_WIDE is
// set (scripts/fuzz runs that mode too): OpenVDB 10.0.1 copies a damaged
// uncompressed blosc chunk into its buffer before checking its size, which
// the load's walk of each tree must refuse first. operator new is capped
// (volume_capped_new.cpp) so that absurd sizes throw as in a plain build.
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "../qd_text_parser/fuzz_common.h"
#include "qd_volume/private/volume_grid_types.h"
#include "qd_volume/volume_grids/volume_openvdb.h"

namespace {

void fuzz_check(bool condition)
{
    if (!condition) std::abort();
}

class Bytes {
public:
    Bytes(const uint8_t* data, const size_t& size) : m_data(data), m_size(size) {}
    bool skip(const uint64_t& n)
    {
        if (n > m_size - m_at) return false;
        m_at += n;
        return true;
    }
    template <class T>
    bool read(T& value)
    {
        if (sizeof(T) > m_size - m_at) return false;
        std::memcpy(&value, m_data + m_at, sizeof(T));
        m_at += sizeof(T);
        return true;
    }
    bool skip_string()
    {
        uint32_t n = 0;
        return read(n) && skip(n);
    }
    bool seek(const int64_t& at)
    {
        if (at < 0 || static_cast<uint64_t>(at) > m_size) return false;
        m_at = static_cast<size_t>(at);
        return true;
    }
    bool is_uuid_text() const
    {
        if (36 > m_size - m_at) return false;
        for (size_t i = 0; i < 36; ++i) {
            const char c = static_cast<char>(m_data[m_at + i]);
            const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
            if (hyphen ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
        }
        return true;
    }
    bool flags_at(const int64_t& at, uint32_t& flags) const
    {
        if (at < 0 || static_cast<uint64_t>(at) > m_size || 4 > m_size - static_cast<size_t>(at)) return false;
        std::memcpy(&flags, m_data + at, 4);
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// The layout OpenVDB reads up to each grid's compression flags; true when
// it can be followed and no grid is blosc-compressed (files of versions
// before per-grid flags are zip or uncompressed).
bool without_blosc(const uint8_t* data, const size_t& size)
{
    Bytes in(data, size);
    int64_t magic = 0;
    uint32_t version = 0, library[2];
    if (!in.read(magic) || magic != 0x56444220) return true;  // refused at once
    if (!in.read(version) || version < 211) return false;
    if (version < 222) return true;
    char offsets = 0;
    if (!in.read(library) || !in.read(offsets) || !offsets || !in.is_uuid_text() || !in.skip(36)) return false;
    uint32_t count = 0;
    if (!in.read(count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t bytes = 0;
        if (!in.skip_string() || !in.skip_string() || !in.read(bytes) || !in.skip(bytes)) return false;
    }
    int32_t grids = 0;
    if (!in.read(grids)) return false;
    // Each descriptor (name, type, parent, grid, block and end positions)
    // is followed by its grid; the next one starts at the end position.
    for (int32_t i = 0; i < grids; ++i) {
        int64_t positions[3];
        uint32_t flags = 0;
        if (!in.skip_string() || !in.skip_string() || !in.skip_string() || !in.read(positions) ||
            !in.flags_at(positions[0], flags) || (flags & 0x4) || !in.seek(positions[2]))
            return false;
    }
    return true;
}

void walk_and_sample(const VolumeOpenvdb& vdb)
{
    VolumeOpenvdbThreadData* thread = vdb.create_thread_data();
    for (unsigned i = 0; i < vdb.get_total_grid_count(); ++i) {
        const VolumeOpenvdbGrid& record = vdb.get_grid(i);
        if (!record.grid) continue;
        fuzz_check(i < vdb.get_grid_count() && record.xform && record.ray_march);
        CoreVector<RUzuzBbox3<float>> boxes;
        volume_grid::dispatch_grid_type(*record.grid, [&](auto* typed) {
            typedef std::remove_pointer_t<decltype(typed)> GridT;
            volume_grid::collect_boxes_limited<GridT>(record, 3, boxes, 1u << 14);
        });
        VolumeOpenvdbGridAccessor access;
        access.grid = &record;
        access.accessor = thread->get_accessor(vdb, i);
        if (record.bbox.is_empty()) continue;
        for (int corner = 0; corner < 8; ++corner) {
            const RUzuzVec3<double> at(corner & 1 ? record.bbox.max.x : record.bbox.min.x,
                                       corner & 2 ? record.bbox.max.y : record.bbox.min.y,
                                       corner & 4 ? record.bbox.max.z : record.bbox.min.z);
            float value = 0;
            RUzuzVec3<float> gradient, vector, derivatives[3];
            record.sample_scalar(access, at, value, gradient);
            record.sample_vector(access, at, vector, derivatives);
        }
    }
    vdb.destroy_thread_data(thread);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    static const bool s_init = (openvdb::initialize(), true);
    (void)s_init;
    static const bool wide = std::getenv("QD_FUZZ_WIDE") != nullptr;
    if (size < 1 || size > 1 << 16 || (!wide && !without_blosc(data + 1, size - 1))) return 0;
    const std::string path = fuzz_temp_folder() + "qd_fuzz_load_vdb_" + std::to_string(getpid()) + ".vdb";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    VolumeOpenvdb vdb((data[0] & 1) != 0, (data[0] & 2) != 0, 1);
    if (vdb.load_file(path.c_str(), (data[0] & 4) != 0)) {
        fuzz_check(vdb.get_total_grid_count() == 2 * vdb.get_grid_count());
        walk_and_sample(vdb);
    } else {
        fuzz_check(vdb.get_total_grid_count() == 0 && vdb.get_grid_count() == 0);
    }
    unlink(path.c_str());
    return 0;
}
