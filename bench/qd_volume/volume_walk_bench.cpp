// The corner-velocity walk of a volume's motion blur against OpenVDB's dual
// grid sampler, on the cells of a 256^3 fog sphere made by vdb_tool and a
// float velocity grid of 1.5 times its voxel size, shifted by a third of a
// voxel:
//
//   neighbours/<level>  the sorted cells (z, then y, then x) walked through
//                       the operator table (a neighbour entry where the next
//                       cell touches the last one, else a reload)
//   reload/<level>      the same cells, every one a reload (entry 40)
//
// The peer fetches the same eight corner voxels of every cell with
// tools::DualGridSampler<..., tools::PointSampler> (density index to world
// to velocity index, nearest voxel) and forms the same eight corner
// positions. Levels 0 and 2. The ratios are our time over the peer's; the
// agreement lines give the share of cells whose eight samples are equal.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "qd_volume/private/volume_openvdb_grids.h"
#include <openvdb/tools/Interpolation.h>

#include "bench_report/bench_report.h"
#include "qd_volume/private/volume_grid_types.h"
#include "qd_volume/volume_operators/volume_cell_cursor.h"
#include "qd_volume/volume_operators/volume_geometry_op_table.h"
#include "volume_bench_sphere.h"

namespace {

struct Scene {
    openvdb::FloatGrid::Ptr density, velocity;
    // The grids' own transforms, before the container moves their placement
    // into its cache: what the peer maps with.
    openvdb::math::Transform::Ptr density_transform, velocity_transform;
    VolumeOpenvdb vdb{false, false, 0};
    unsigned density_index = 0, velocity_index = 0;
    VolumeGeometryOpTable table;
    std::vector<RUzuzVec3<int32_t>> cells[2];  // levels 0 and 2
};
Scene* g_scene = nullptr;

constexpr unsigned LEVELS[2] = {0, 2};

unsigned add_record(Scene& scene, openvdb::FloatGrid::Ptr grid)
{
    VolumeOpenvdbGrid record;
    volume_grid::install_read_functions(record, grid);
    record.xform = scene.vdb.register_transform(grid);
    return scene.vdb.add_grid(record);
}

bool make_scene(Scene& scene)
{
    scene.density = make_bench_fog_sphere();
    if (!scene.density) return false;
    const openvdb::math::Transform& dt = scene.density->transform();
    const double voxel = dt.voxelSize()[0];
    scene.velocity = openvdb::FloatGrid::create(0.0f);
    openvdb::math::Transform::Ptr vt = openvdb::math::Transform::createLinearTransform(1.5 * voxel);
    vt->postTranslate(dt.indexToWorld(openvdb::Vec3d(0.0)) + openvdb::Vec3d(voxel / 3.0));
    scene.velocity->setTransform(vt);
    // Velocity values over the sphere's box, one per voxel.
    const openvdb::CoordBBox box = scene.density->evalActiveVoxelBoundingBox();
    const openvdb::Vec3d lo = vt->worldToIndex(dt.indexToWorld(box.min().asVec3d())) - openvdb::Vec3d(2.0);
    const openvdb::Vec3d hi = vt->worldToIndex(dt.indexToWorld(box.max().asVec3d())) + openvdb::Vec3d(2.0);
    auto acc = scene.velocity->getAccessor();
    for (int z = int(lo.z()); z <= int(hi.z()); ++z)
        for (int y = int(lo.y()); y <= int(hi.y()); ++y)
            for (int x = int(lo.x()); x <= int(hi.x()); ++x)
                acc.setValue(openvdb::Coord(x, y, z), float((x * 7 + y * 13 + z * 29) % 101) * 0.01f);
    scene.density_transform = scene.density->transform().copy();
    scene.velocity_transform = scene.velocity->transform().copy();
    scene.density_index = add_record(scene, scene.density);
    scene.velocity_index = add_record(scene, scene.velocity);
    if (!install_geometry_ops(scene.table, scene.density, scene.velocity, false)) return false;
    for (unsigned l = 0; l < 2; ++l) {
        CoreVector<RUzuzVec3<int>> found;
        const VolumeOpenvdbGrid& record = scene.vdb.get_grid(scene.density_index);
        record.collect_cells(record, LEVELS[l], found);
        std::vector<RUzuzVec3<int32_t>>& cells = scene.cells[l];
        for (const RUzuzVec3<int>& c : found) cells.push_back(c);
        std::sort(cells.begin(), cells.end(), [](const RUzuzVec3<int32_t>& a, const RUzuzVec3<int32_t>& b) {
            return std::make_tuple(a.z, a.y, a.x) < std::make_tuple(b.z, b.y, b.x);
        });
    }
    return true;
}

float corner_sum(const VolumeCellCursor& cursor)
{
    float sum = 0.0f;
    for (int i = 0; i < 8; ++i) sum += cursor.m_corner_samples[i].x() + cursor.m_corner_positions[i].x();
    return sum;
}

// Our walk over the cells of a level; `samples` (when given) receives the
// eight samples of each cell.
template <bool RELOAD>
float walk(VolumeOpenvdbThreadData& data, const unsigned& l, std::vector<float>* samples)
{
    VolumeCellCursor cursor;
    cursor.prepare(&g_scene->table, g_scene->vdb, data, g_scene->density_index, g_scene->velocity_index, LEVELS[l]);
    g_scene->table.entries[VolumeGeometryOpTable::NULL_SAMPLE_STEP](cursor);
    float sum = 0.0f;
    for (const RUzuzVec3<int32_t>& cell : g_scene->cells[l]) {
        if (RELOAD) {
            cursor.m_cell_origin = cell;
            g_scene->table.entries[VolumeGeometryOpTable::NULL_SAMPLE_STEP](cursor);
        } else {
            volume_cell_step_to(cursor, cell);
        }
        sum += corner_sum(cursor);
        if (samples)
            for (int i = 0; i < 8; ++i) samples->push_back(cursor.m_corner_samples[i].x());
    }
    return sum;
}

float peer_walk(const unsigned& l, std::vector<float>* samples)
{
    typedef openvdb::FloatGrid::ConstAccessor Accessor;
    const Accessor accessor = g_scene->velocity->getConstAccessor();
    const openvdb::tools::DualGridSampler<Accessor, openvdb::tools::PointSampler> sampler(
        accessor, *g_scene->velocity_transform, *g_scene->density_transform);
    const int32_t size = int32_t(1) << LEVELS[l];
    float sum = 0.0f;
    float values[8], positions[8][3];
    for (const RUzuzVec3<int32_t>& cell : g_scene->cells[l]) {
        const float lo[3] = {float(cell.x) - 0.5f, float(cell.y) - 0.5f, float(cell.z) - 0.5f};
        for (int i = 0; i < 8; ++i) {
            const int bx = i & 1, by = (i >> 1) & 1, bz = (i >> 2) & 1;
            values[i] = sampler(openvdb::Coord(cell.x + bx * size, cell.y + by * size, cell.z + bz * size));
            positions[i][0] = lo[0] + float(bx * size);
            positions[i][1] = lo[1] + float(by * size);
            positions[i][2] = lo[2] + float(bz * size);
        }
        for (int i = 0; i < 8; ++i) sum += values[i] + positions[i][0];
        if (samples) samples->insert(samples->end(), values, values + 8);
    }
    return sum;
}

template <bool RELOAD>
void ours(benchmark::State& state)
{
    const unsigned l = unsigned(state.range(0));
    VolumeOpenvdbThreadData* data = g_scene->vdb.create_thread_data();
    for (auto _ : state) benchmark::DoNotOptimize(walk<RELOAD>(*data, l, nullptr));
    g_scene->vdb.destroy_thread_data(data);
    state.SetItemsProcessed(state.iterations() * int64_t(g_scene->cells[l].size()));
}

void peer(benchmark::State& state)
{
    const unsigned l = unsigned(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(peer_walk(l, nullptr));
    state.SetItemsProcessed(state.iterations() * int64_t(g_scene->cells[l].size()));
}

void print_agreement()
{
    VolumeOpenvdbThreadData* data = g_scene->vdb.create_thread_data();
    for (unsigned l = 0; l < 2; ++l) {
        std::vector<float> a, b;
        walk<false>(*data, l, &a);
        peer_walk(l, &b);
        size_t equal = 0, cells = g_scene->cells[l].size();
        for (size_t c = 0; c < cells; ++c) equal += std::equal(a.begin() + 8 * c, a.begin() + 8 * c + 8, b.begin() + 8 * c);
        std::printf("agreement walk/level%u %.5f of %zu cells\n", LEVELS[l], cells ? double(equal) / double(cells) : 1.0,
                    cells);
    }
    g_scene->vdb.destroy_thread_data(data);
}

}  // namespace

int main(int argc, char** argv)
{
    openvdb::initialize();
    Scene scene;
    if (!make_scene(scene)) {
        std::fprintf(stderr, "no fog sphere (vdb_tool missing?): nothing to measure\n");
        return 0;
    }
    g_scene = &scene;
    bench_report::RatioReporter reporter("walk");
    for (unsigned l = 0; l < 2; ++l) {
        const std::string arg = "/" + std::to_string(l);
        const std::string name = "level" + std::to_string(LEVELS[l]);
        benchmark::RegisterBenchmark("ours_neighbours", ours<false>)->Arg(l)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("ours_reload", ours<true>)->Arg(l)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("peer", peer)->Arg(l)->Unit(benchmark::kMillisecond);
        reporter.add_pair("neighbours/" + name, "ours_neighbours" + arg, "peer" + arg);
        reporter.add_pair("reload/" + name, "ours_reload" + arg, "peer" + arg);
    }
    print_agreement();
    return reporter.run(argc, argv);
}
