// Random meshes and settings baked into a container: the bytes give the
// points (within a box of edge 4), the polygon sizes and vertex indices
// (which may point past the points or the index list), the voxel size and
// band width (sometimes zero, negative or not finite) and optional object
// and camera matrices. Every bake adds one fog volume record with a
// placement or is refused with nothing added. With QD_FUZZ_WIDE set
// (scripts/fuzz runs that mode too) the voxel size spans 1e-6 to 10 and the
// band 0.1 to 1e7, bounded by a bake voxel limit of 2^18.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "../qd_text_parser/fuzz_common.h"
#include "qd_volume/volume_grids/volume_openvdb.h"
#include "volume_test_mesh.h"

#include "qd_volume/private/volume_openvdb_grids.h"

namespace {

void fuzz_check(bool condition)
{
    if (!condition) std::abort();
}

class Bytes {
public:
    Bytes(const uint8_t* data, const size_t& size) : m_data(data), m_size(size) {}
    uint8_t next() { return m_at < m_size ? m_data[m_at++] : 0; }
    // A value in [-range, range].
    double signed_value(const double& range) { return (static_cast<double>(next()) - 127.5) / 127.5 * range; }
    bool empty() const { return m_at >= m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

double setting(Bytes& in, const double& lo, const double& hi)
{
    const uint8_t pick = in.next();
    switch (pick % 16) {
    case 0: return 0.0;
    case 1: return -lo;
    case 2: return std::numeric_limits<double>::quiet_NaN();
    case 3: return std::numeric_limits<double>::infinity();
    default: return lo + (hi - lo) * static_cast<double>(in.next()) / 255.0;
    }
}

RUzuzMatrix4x4<double> matrix_of(Bytes& in, const double& translation)
{
    RUzuzMatrix4x4<double> m;
    for (unsigned r = 0; r < 3; ++r) {
        for (unsigned c = 0; c < 3; ++c) m.m[r][c] = in.signed_value(2.0);
        m.m[r][3] = in.signed_value(translation);
    }
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    static const bool s_init = (openvdb::initialize(), true);
    (void)s_init;
    if (size > 4096) return 0;
    static const bool wide = [] {
        if (!std::getenv("QD_FUZZ_WIDE")) return false;
        VolumeOpenvdb::set_bake_voxel_limit(1u << 18);
        return true;
    }();
    Bytes in(data, size);
    const uint8_t flags = in.next();
    const double voxel = wide ? std::pow(10.0, setting(in, -6.0, 1.0)) : setting(in, 0.05, 0.5);
    const double band = wide ? std::pow(10.0, setting(in, -1.0, 7.0)) : setting(in, 0.5, 4.0);
    RUzuzMatrix4x4<double> object, camera;
    if (flags & 1) object = matrix_of(in, 2.0);
    if (flags & 2) camera = matrix_of(in, 8.0);

    VolumeTestMesh mesh;
    const unsigned point_count = in.next() % 65;
    if (!(flags & 4)) {
        std::vector<VolumeTestMesh::F3> points(point_count);
        for (VolumeTestMesh::F3& p : points)
            p = VolumeTestMesh::F3(static_cast<float>(in.signed_value(2.0)), static_cast<float>(in.signed_value(2.0)),
                                   static_cast<float>(in.signed_value(2.0)));
        mesh.set_points(points);
    }
    const unsigned polygon_count = in.next() % 97;
    for (unsigned i = 0; i < polygon_count; ++i) mesh.sizes.push_back(in.next() % 7);
    while (!in.empty()) mesh.indices.push_back(in.next() % (point_count + 2));

    VolumeOpenvdb vdb(false, false, 0);
    const bool baked = vdb.bake_geometry("mesh", mesh, voxel, band, (flags & 1) ? &object : nullptr,
                                         (flags & 2) ? &camera : nullptr);
    if (baked) {
        fuzz_check(vdb.get_total_grid_count() == 1);
        const VolumeOpenvdbGrid& record = vdb.get_grid(0);
        fuzz_check(record.grid && record.xform && record.ray_march && record.grid->getName() == "mesh");
        VolumeOpenvdbThreadData* thread = vdb.create_thread_data();
        VolumeOpenvdbGridAccessor access;
        access.grid = &record;
        access.accessor = thread->get_accessor(vdb, 0);
        if (!record.bbox.is_empty()) {
            float value = 0;
            RUzuzVec3<float> gradient;
            record.sample_scalar(access, RUzuzVec3<double>(record.bbox.min.x, record.bbox.min.y, record.bbox.min.z),
                                 value, gradient);
            fuzz_check(value >= 0.0f && value <= 1.0f);
        }
        vdb.destroy_thread_data(thread);
    } else {
        fuzz_check(vdb.get_total_grid_count() == 0);
    }
    return 0;
}
