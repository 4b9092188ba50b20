// The corner-velocity walk of a volume's motion blur over a Vec3s velocity
// grid, in the four sets of the operator table, against OpenVDB's dual grid
// sampler on the same corners. The density is the 256^3 fog sphere that
// vdb_tool makes, once with its own linear placement and once under a frustum
// transform over its active box; each has a Vec3s velocity grid of about 1.5
// times its voxel over its world box.
//
//   <set>         the sorted cells (z, then y, then x) of level 0 walked
//                 through the table (a neighbour entry where the next cell
//                 touches the last one, else a reload)
//   <set>/level2  the same at level 2
//
// The peer fetches the eight corner vectors of every cell with
// tools::DualGridSampler<..., tools::PointSampler> (density index to world to
// velocity index, nearest voxel; the frustum sets through the density grid's
// frustum transform) and forms the same corners with OpenVDB's own calls:
// index-space positions (linear sets) or positions carried into the density
// grid's local space by its transform (frustum sets), vectors as read, turned
// by the inverse of the density grid's affine part (rotated sets) or made the
// local displacement W(p + v) - W(p) (frustum, stored). The agreement lines
// give the share of corners equal to the peer's within 1e-5 (relative).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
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

enum Set { LINEAR_STORED, LINEAR_ROTATED, FRUSTUM_STORED, FRUSTUM_ROTATED, SET_COUNT };
const char* const SET_NAMES[SET_COUNT] = {"linear_stored", "linear_rotated", "frustum_stored", "frustum_rotated"};
constexpr unsigned LEVELS[2] = {0, 2};

// One density placement (linear or frustum) with its velocity grid.
struct Placement {
    openvdb::FloatGrid::Ptr density;
    openvdb::Vec3SGrid::Ptr velocity;
    // The grids' own transforms, before the container moves their affine
    // part into its cache: what the peer maps with.
    openvdb::math::Transform::Ptr density_transform, velocity_transform;
    // The density grid's transform once that part is moved (its local space).
    openvdb::math::Transform::Ptr local_transform;
    // The inverse of the density grid's affine part, for world vectors.
    openvdb::Mat4d inverse_affine;
    unsigned density_index = 0, velocity_index = 0;
};

struct Scene {
    VolumeOpenvdb vdb{false, false, 0};
    Placement placements[2];  // linear, frustum
    VolumeGeometryOpTable tables[SET_COUNT];
    std::vector<RUzuzVec3<int32_t>> cells[2];  // levels 0 and 2
};
Scene* g_scene = nullptr;

const Placement& placement_of(const Set& set) { return g_scene->placements[set >= FRUSTUM_STORED ? 1 : 0]; }
bool rotates(const Set& set) { return set == LINEAR_ROTATED || set == FRUSTUM_ROTATED; }

template <class GridT>
unsigned add_record(Scene& scene, typename GridT::Ptr grid)
{
    VolumeOpenvdbGrid record;
    volume_grid::install_read_functions(record, grid);
    record.xform = scene.vdb.register_transform(grid);
    return scene.vdb.add_grid(record);
}

// A Vec3s velocity grid of voxels about 1.5 times the density's, over the
// world box of the density's active index box, shifted by a third of a voxel;
// vectors of up to a voxel.
openvdb::Vec3SGrid::Ptr make_velocity(const openvdb::FloatGrid& density)
{
    const openvdb::CoordBBox box = density.evalActiveVoxelBoundingBox();
    const openvdb::math::Transform& dt = density.transform();
    openvdb::BBoxd world;
    for (int i = 0; i < 8; ++i)
        world.expand(dt.indexToWorld(openvdb::Vec3d((i & 1) ? box.max().x() + 1 : box.min().x() - 1,
                                                    (i & 2) ? box.max().y() + 1 : box.min().y() - 1,
                                                    (i & 4) ? box.max().z() + 1 : box.min().z() - 1)));
    const openvdb::Vec3d extent = world.extents();
    const double voxel = std::max(extent.x(), std::max(extent.y(), extent.z())) / (box.dim().asVec3d().x() / 1.5);
    openvdb::Vec3SGrid::Ptr velocity = openvdb::Vec3SGrid::create(openvdb::Vec3s(0.0f));
    openvdb::math::Transform::Ptr vt = openvdb::math::Transform::createLinearTransform(voxel);
    vt->postTranslate(world.min() + openvdb::Vec3d(voxel / 3.0));
    velocity->setTransform(vt);
    const openvdb::Vec3d hi = vt->worldToIndex(world.max()) + openvdb::Vec3d(2.0);
    auto acc = velocity->getAccessor();
    for (int z = -2; z <= int(hi.z()); ++z)
        for (int y = -2; y <= int(hi.y()); ++y)
            for (int x = -2; x <= int(hi.x()); ++x)
                acc.setValue(openvdb::Coord(x, y, z), openvdb::Vec3s(float((x * 7 + y * 13 + z * 29) % 101) * 0.01f,
                                                                     float((x * 11 + y * 3 + z * 17) % 89) * -0.01f,
                                                                     float((x * 5 + y * 23 + z * 2) % 97) * 0.01f));
    return velocity;
}

void fill_placement(Scene& scene, Placement& p, openvdb::FloatGrid::Ptr density)
{
    p.density = density;
    p.velocity = make_velocity(*density);
    p.density_transform = density->transform().copy();
    p.velocity_transform = p.velocity->transform().copy();
    p.inverse_affine = density->transform().baseMap()->getAffineMap()->getMat4().inverse();
    p.density_index = add_record<openvdb::FloatGrid>(scene, density);
    p.velocity_index = add_record<openvdb::Vec3SGrid>(scene, p.velocity);
    p.local_transform = density->transform().copy();
}

bool make_scene(Scene& scene)
{
    openvdb::FloatGrid::Ptr sphere = make_bench_fog_sphere();
    if (!sphere) return false;
    // The same voxels under a frustum over the sphere's box, the far plane
    // twice as wide as the near one.
    const openvdb::CoordBBox box = sphere->evalActiveVoxelBoundingBox();
    openvdb::FloatGrid::Ptr frustum = openvdb::FloatGrid::create(sphere->treePtr());
    frustum->setTransform(openvdb::math::Transform::createFrustumTransform(
        openvdb::BBoxd(box.min().asVec3d(), box.max().asVec3d()), 0.5, 1.0, sphere->transform().voxelSize()[0]));
    fill_placement(scene, scene.placements[0], sphere);
    fill_placement(scene, scene.placements[1], frustum);
    for (int s = 0; s < SET_COUNT; ++s) {
        const Placement& p = scene.placements[s >= FRUSTUM_STORED ? 1 : 0];
        if (!install_geometry_ops(scene.tables[s], p.density, p.velocity, rotates(Set(s)))) return false;
    }
    for (unsigned l = 0; l < 2; ++l) {
        CoreVector<RUzuzVec3<int>> found;
        const VolumeOpenvdbGrid& record = scene.vdb.get_grid(scene.placements[0].density_index);
        record.collect_cells(record, LEVELS[l], found);
        std::vector<RUzuzVec3<int32_t>>& cells = scene.cells[l];
        for (const RUzuzVec3<int>& c : found) cells.push_back(c);
        std::sort(cells.begin(), cells.end(), [](const RUzuzVec3<int32_t>& a, const RUzuzVec3<int32_t>& b) {
            return std::make_tuple(a.z, a.y, a.x) < std::make_tuple(b.z, b.y, b.x);
        });
    }
    return true;
}

// Positions and vectors of one cell's corners, x y z per corner.
struct Corners {
    float positions[8][3], vectors[8][3];
};

float corner_sum(const Corners& c)
{
    float sum = 0.0f;
    for (int i = 0; i < 8; ++i) sum += c.vectors[i][0] + c.positions[i][0] + c.vectors[i][2];
    return sum;
}

// Our walk over the cells of a level; `out` (when given) receives the
// corners of each cell.
float walk(VolumeOpenvdbThreadData& data, const Set& set, const unsigned& l, std::vector<Corners>* out)
{
    const Placement& p = placement_of(set);
    const VolumeGeometryOpTable& table = g_scene->tables[set];
    VolumeCellCursor cursor;
    cursor.prepare(&table, g_scene->vdb, data, p.density_index, p.velocity_index, LEVELS[l]);
    table.entries[VolumeGeometryOpTable::NULL_SAMPLE_STEP](cursor);
    float sum = 0.0f;
    Corners c;
    for (const RUzuzVec3<int32_t>& cell : g_scene->cells[l]) {
        volume_cell_step_to(cursor, cell);
        for (int i = 0; i < 8; ++i) {
            c.positions[i][0] = cursor.m_corner_positions[i].x();
            c.positions[i][1] = cursor.m_corner_positions[i].y();
            c.positions[i][2] = cursor.m_corner_positions[i].z();
            c.vectors[i][0] = cursor.m_corner_samples[i].x();
            c.vectors[i][1] = cursor.m_corner_samples[i].y();
            c.vectors[i][2] = cursor.m_corner_samples[i].z();
        }
        sum += corner_sum(c);
        if (out) out->push_back(c);
    }
    return sum;
}

template <Set SET>
float peer_walk(const unsigned& l, std::vector<Corners>* out)
{
    const Placement& p = placement_of(SET);
    typedef openvdb::Vec3SGrid::ConstAccessor Accessor;
    const Accessor accessor = p.velocity->getConstAccessor();
    const openvdb::tools::DualGridSampler<Accessor, openvdb::tools::PointSampler> sampler(
        accessor, *p.velocity_transform, *p.density_transform);
    const openvdb::math::Transform& local = *p.local_transform;
    const int32_t size = int32_t(1) << LEVELS[l];
    float sum = 0.0f;
    Corners c;
    for (const RUzuzVec3<int32_t>& cell : g_scene->cells[l]) {
        const float lo[3] = {float(cell.x) - 0.5f, float(cell.y) - 0.5f, float(cell.z) - 0.5f};
        for (int i = 0; i < 8; ++i) {
            const int bx = i & 1, by = (i >> 1) & 1, bz = (i >> 2) & 1;
            openvdb::Vec3d v = sampler(openvdb::Coord(cell.x + bx * size, cell.y + by * size, cell.z + bz * size));
            const openvdb::Vec3d q(lo[0] + float(bx * size), lo[1] + float(by * size), lo[2] + float(bz * size));
            openvdb::Vec3d at = q;
            if constexpr (SET == FRUSTUM_STORED || SET == FRUSTUM_ROTATED) at = local.indexToWorld(q);
            if constexpr (SET == FRUSTUM_STORED) v = local.indexToWorld(q + v) - at;
            if constexpr (SET == LINEAR_ROTATED || SET == FRUSTUM_ROTATED) v = p.inverse_affine.transform3x3(v);
            for (int k = 0; k < 3; ++k) {
                c.positions[i][k] = float(at[k]);
                c.vectors[i][k] = float(v[k]);
            }
        }
        sum += corner_sum(c);
        if (out) out->push_back(c);
    }
    return sum;
}

void ours(benchmark::State& state)
{
    const Set set = Set(state.range(0));
    const unsigned l = unsigned(state.range(1));
    VolumeOpenvdbThreadData* data = g_scene->vdb.create_thread_data();
    for (auto _ : state) benchmark::DoNotOptimize(walk(*data, set, l, nullptr));
    g_scene->vdb.destroy_thread_data(data);
    state.SetItemsProcessed(state.iterations() * int64_t(g_scene->cells[l].size()));
}

template <Set SET>
void peer(benchmark::State& state)
{
    const unsigned l = unsigned(state.range(1));
    for (auto _ : state) benchmark::DoNotOptimize(peer_walk<SET>(l, nullptr));
    state.SetItemsProcessed(state.iterations() * int64_t(g_scene->cells[l].size()));
}

typedef float (*PeerWalk)(const unsigned&, std::vector<Corners>*);
const PeerWalk PEER_WALKS[SET_COUNT] = {&peer_walk<LINEAR_STORED>, &peer_walk<LINEAR_ROTATED>,
                                        &peer_walk<FRUSTUM_STORED>, &peer_walk<FRUSTUM_ROTATED>};

bool close(const float& a, const float& b) { return std::fabs(a - b) <= 1e-5f * std::max(1.0f, std::fabs(b)); }

void print_agreement()
{
    VolumeOpenvdbThreadData* data = g_scene->vdb.create_thread_data();
    for (int s = 0; s < SET_COUNT; ++s)
        for (unsigned l = 0; l < 2; ++l) {
            std::vector<Corners> a, b;
            walk(*data, Set(s), l, &a);
            PEER_WALKS[s](l, &b);
            size_t equal = 0, corners = 8 * a.size();
            for (size_t c = 0; c < a.size(); ++c)
                for (int i = 0; i < 8; ++i) {
                    bool same = true;
                    for (int k = 0; k < 3; ++k)
                        same = same && close(a[c].positions[i][k], b[c].positions[i][k]) &&
                               close(a[c].vectors[i][k], b[c].vectors[i][k]);
                    equal += same ? 1 : 0;
                }
            std::printf("agreement walk/%s/level%u %.5f of %zu corners\n", SET_NAMES[s], LEVELS[l],
                        corners ? double(equal) / double(corners) : 1.0, corners);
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
    typedef void (*Peer)(benchmark::State&);
    const Peer peers[SET_COUNT] = {&peer<LINEAR_STORED>, &peer<LINEAR_ROTATED>, &peer<FRUSTUM_STORED>,
                                   &peer<FRUSTUM_ROTATED>};
    bench_report::RatioReporter reporter("walk");
    for (int s = 0; s < SET_COUNT; ++s)
        for (unsigned l = 0; l < 2; ++l) {
            const std::string arg = "/" + std::to_string(s) + "/" + std::to_string(l);
            const std::string ours_name = std::string("ours_") + SET_NAMES[s];
            const std::string peer_name = std::string("peer_") + SET_NAMES[s];
            benchmark::RegisterBenchmark(ours_name.c_str(), ours)->Args({s, int(l)})->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(peer_name.c_str(), peers[s])->Args({s, int(l)})->Unit(benchmark::kMillisecond);
            reporter.add_pair(std::string(SET_NAMES[s]) + (l ? "/level" + std::to_string(LEVELS[l]) : ""),
                              ours_name + arg, peer_name + arg);
        }
    print_agreement();
    return reporter.run(argc, argv);
}
