// Steps of the vector value types: what the installers put in the sample
// half, the corners each move keeps and evaluates, the voxel a corner reads
// (nearest, through turned and scaled placements), the rotated vectors, and
// random neighbour chains against a reload at the final cell in every set.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <openvdb/math/Transform.h>

#include "qd_volume/private/volume_vector_steps.h"
#include "qd_volume/volume_operators/volume_geometry_op_table.h"
#include "volume_registered_grids.h"

namespace {

using volume_cell_moves::carried_from;

// Compares all four lanes by representation, so lane 3 counts, a -0 differs from a +0, and two
// NaNs with the same bits are equal, which operator== on floats would not give.
bool same_bits(const SimdF& a, const SimdF& b) { return std::memcmp(&a, &b, sizeof(SimdF)) == 0; }

// The order is an index: SET_NAMES and the rows of the installer test's cases are laid out in it,
// and SET_COUNT sizes both. A new set goes before SET_COUNT, with an entry in each of them and a
// case in rows_of.
enum Set { LINEAR_STORED, LINEAR_ROTATED, FRUSTUM_STORED, FRUSTUM_ROTATED, SET_COUNT };
const char* const SET_NAMES[SET_COUNT] = {"linear stored", "linear rotated", "frustum stored", "frustum rotated"};

// The default branch serves FRUSTUM_ROTATED, so any value not named above it also ends up with
// those rows.
const volume_ops::SampleRows& rows_of(const Set& set)
{
    switch (set) {
    case LINEAR_STORED: return volume_ops::LINEAR_STORED_SAMPLE_STEPS;
    case LINEAR_ROTATED: return volume_ops::LINEAR_ROTATED_SAMPLE_STEPS;
    case FRUSTUM_STORED: return volume_ops::FRUSTUM_STORED_SAMPLE_STEPS;
    default: return volume_ops::FRUSTUM_ROTATED_SAMPLE_STEPS;
    }
}

// A float density grid and a velocity grid of vector type GridT, each of the
// given placement (unit voxels when null), registered in one container, with
// cursors over both. The grids' placements as given are kept: the container
// moves their affine part into its cache.
template <class GridT>
class VectorWalk {
public:
    // The placement copies are taken between setTransform and add, since add registers the grid's
    // transform and the grid no longer holds the whole placement afterwards. The velocity tree is
    // left empty here, so until a test writes voxels each read gives the background.
    VectorWalk(openvdb::math::Transform::Ptr density_transform, openvdb::math::Transform::Ptr velocity_transform,
               const typename GridT::ValueType& background = typename GridT::ValueType(0))
    {
        openvdb::FloatGrid::Ptr density = make_registered_grid<openvdb::FloatGrid>(0.0f, "density");
        velocity = make_registered_grid<GridT>(background, "velocity");
        // The grid gets its own copy, so registering it leaves the caller's transform as it was.
        if (density_transform) density->setTransform(density_transform->copy());
        if (velocity_transform) velocity->setTransform(velocity_transform->copy());
        density_placement = density->transform().copy();
        velocity_placement = velocity->transform().copy();
        m_density = add(density);
        m_velocity = add(velocity);
        m_data = m_vdb.create_thread_data();
    }
    // The thread data is returned to the container that made it. Copying is deleted because two
    // walks would otherwise hand the same pointer back.
    ~VectorWalk() { m_vdb.destroy_thread_data(m_data); }
    VectorWalk(const VectorWalk&) = delete;
    VectorWalk& operator=(const VectorWalk&) = delete;

    // Gives a cursor that is prepared for the level and placed at the origin, but whose corners no
    // step has filled yet. The caller has to run the null move first, or fill the slots itself,
    // before a neighbour move has anything to carry.
    VolumeCellCursor cursor(const unsigned& level, const RUzuzVec3<int32_t>& origin)
    {
        VolumeCellCursor c;
        c.prepare(nullptr, m_vdb, *m_data, m_density, m_velocity, level);
        c.m_cell_origin = origin;
        return c;
    }
    // Picks the row of 27 steps by set and by the grid's vector type; the index into it is the
    // move number.
    static const volume_ops::Row& steps(const Set& set) { return *rows_of(set)[volume_ops::value_type_of<GridT>()]; }
    const VolumeOpenvdbGrid& density_record() const { return m_vdb.get_grid(m_density); }
    const VolumeOpenvdbGrid& velocity_record() const { return m_vdb.get_grid(m_velocity); }
    // The corner samples of a reload at the cell.
    VolumeCellCursor reload(const Set& set, const unsigned& level, const RUzuzVec3<int32_t>& origin)
    {
        // A new cursor has no earlier corners to keep, so the null move's step is the one run: it
        // fills all eight from the grids.
        VolumeCellCursor c = cursor(level, origin);
        steps(set)[volume_cell_moves::NULL_MOVE](c);
        return c;
    }

    // Public so that tests can fill the tree after construction. The record refers to this same
    // grid, so values written later are what the next step reads.
    typename GridT::Ptr velocity;
    openvdb::math::Transform::Ptr density_placement, velocity_placement;

private:
    // The record needs its xform before add_grid takes it. The index returned is what get_grid and
    // the cursor's prepare are given.
    unsigned add(std::shared_ptr<openvdb::GridBase> grid)
    {
        VolumeOpenvdbGrid record = record_of(grid);
        record.xform = m_vdb.register_transform(grid);
        return m_vdb.add_grid(record);
    }
    VolumeOpenvdb m_vdb{false, false, 0};
    unsigned m_density = 0, m_velocity = 0;
    VolumeOpenvdbThreadData* m_data = nullptr;
};

// A vector of the type from three small numbers.
template <class V>
V vec(const double& x, const double& y, const double& z)
{
    // Casting each component lets one set of literals serve int, float and double vectors. Callers
    // pass whole numbers, as the cast to int would drop a fraction.
    typedef typename V::ValueType C;
    return V(C(x), C(y), C(z));
}

// Exact comparison of the first three lanes; lane 3 is not looked at. Unlike same_bits it takes -0
// for 0, which a product with a negative matrix entry can leave.
bool lanes_are(const SimdF& s, const float& x, const float& y, const float& z)
{
    return s.x() == x && s.y() == y && s.z() == z;
}

// Tapered over index 0 to 15 with a voxel size of 0.5. That size is why the rotated frustum
// vectors come out doubled: the inverse of 0.5 is 2. Each call builds a new transform.
openvdb::math::Transform::Ptr frustum_placement()
{
    return openvdb::math::Transform::createFrustumTransform(
        openvdb::BBoxd(openvdb::Vec3d(0, 0, 0), openvdb::Vec3d(15, 15, 15)), 0.5, 5.0, 0.5);
}

TEST(VolumeVectorSteps, TheInstallersPutEachVectorSetInTheSampleHalf)
{
    init_openvdb_once();
    // This grid keeps the default transform, which is linear; only the other one is given a
    // frustum, and that difference is what the installer has to tell apart.
    const std::shared_ptr<openvdb::GridBase> linear = make_registered_grid<openvdb::FloatGrid>(0.0f, "linear");
    const std::shared_ptr<openvdb::GridBase> frustum = make_registered_grid<openvdb::FloatGrid>(0.0f, "frustum");
    frustum->setTransform(frustum_placement());
    struct Case {
        openvdb::Name type;
        volume_ops::ValueType value_type;
        // Indexed by Set, so the four addresses in each case below follow the enum's order.
        const volume_ops::Row* rows[SET_COUNT];
    };
    const Case cases[] = {
        {openvdb::Vec3IGrid::gridType(),
         volume_ops::VEC3I,
         {&volume_ops::VEC3I_LINEAR_STORED_STEPS, &volume_ops::VEC3I_LINEAR_ROTATED_STEPS,
          &volume_ops::VEC3I_FRUSTUM_STORED_STEPS, &volume_ops::VEC3I_FRUSTUM_ROTATED_STEPS}},
        {openvdb::Vec3SGrid::gridType(),
         volume_ops::VEC3S,
         {&volume_ops::VEC3S_LINEAR_STORED_STEPS, &volume_ops::VEC3S_LINEAR_ROTATED_STEPS,
          &volume_ops::VEC3S_FRUSTUM_STORED_STEPS, &volume_ops::VEC3S_FRUSTUM_ROTATED_STEPS}},
        {openvdb::Vec3DGrid::gridType(),
         volume_ops::VEC3D,
         {&volume_ops::VEC3D_LINEAR_STORED_STEPS, &volume_ops::VEC3D_LINEAR_ROTATED_STEPS,
          &volume_ops::VEC3D_FRUSTUM_STORED_STEPS, &volume_ops::VEC3D_FRUSTUM_ROTATED_STEPS}},
    };
    // Gathers the sample steps of 3 types, 4 sets and 27 moves, 324 pointers. After sorting, equal
    // pointers would be neighbours, and std::unique returns the end only if it finds none.
    std::vector<VolumeGeometryOpTable::Step> seen;
    for (const Case& c : cases)
        for (const Set set : {LINEAR_STORED, LINEAR_ROTATED, FRUSTUM_STORED, FRUSTUM_ROTATED}) {
            const std::string label = c.type + " " + SET_NAMES[set];
            const bool is_linear = set == LINEAR_STORED || set == LINEAR_ROTATED;
            const bool rotate = set == LINEAR_ROTATED || set == FRUSTUM_ROTATED;
            // Both sides are row addresses, so this checks that the set's table points at the
            // named row itself and not at one with equal contents.
            EXPECT_EQ(rows_of(set)[c.value_type], c.rows[set]) << label;
            VolumeGeometryOpTable table;
            // The velocity grid is made from its type name, so the installer has to find the
            // vector type at run time. A failed install stops the test, since the entries compared
            // below would mean nothing.
            ASSERT_TRUE(install_geometry_ops(table, is_linear ? linear : frustum, openvdb::GridBase::createGrid(c.type),
                                             rotate)) << label;
            const volume_ops::Row& positions =
                is_linear ? volume_ops::LINEAR_POSITION_STEPS : volume_ops::FRUSTUM_POSITION_STEPS;
            // Move k has its position step at entry k and its sample step at 27 + k, so move 5
            // uses entries 5 and 32. The position half depends only on linear or frustum and not
            // on vector type or rotation.
            for (unsigned k = 0; k < 27; ++k) {
                EXPECT_EQ(table.entries[k], positions[k]) << label << " entry " << k;
                EXPECT_EQ(table.entries[27 + k], (*c.rows[set])[k]) << label << " entry " << 27 + k;
                EXPECT_NE(table.entries[27 + k], nullptr) << label << " entry " << 27 + k;
                seen.push_back(table.entries[27 + k]);
            }
        }
    // Every set of every type is a routine of its own per move.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
}

// Old slots are sentinels with distinct lane 3s: a kept corner is its old
// slot bit for bit, an evaluated one the reload's lanes 0 to 2 with its own
// slot's lane 3 left as it was.
void expect_moves_keep_and_evaluate(const Set& set, openvdb::math::Transform::Ptr density_transform)
{
    VectorWalk<openvdb::Vec3SGrid> walk(density_transform, nullptr, openvdb::Vec3s(0.5f, -1.0f, 2.0f));
    // Each component follows one axis with its own scale or offset, so a sample read from a wrong
    // voxel or with swapped components does not match the reload.
    for (int x = -4; x < 12; ++x)
        for (int y = -4; y < 12; ++y)
            for (int z = -4; z < 12; ++z)
                walk.velocity->tree().setValue(openvdb::Coord(x, y, z), openvdb::Vec3s(float(x), float(y) * 0.5f, float(z) + 0.25f));
    for (int k = 0; k < 27; ++k) {
        // At level 1 a cell is two voxels wide, so its origin has even coordinates.
        const RUzuzVec3<int32_t> origin(2, 0, 4);
        const VolumeCellCursor reload = walk.reload(set, 1, origin);
        // The cursor already stands at the cell the move ends on, because a step evaluates at
        // m_cell_origin and does not advance it. The slots filled below play the part of the cell
        // it came from.
        VolumeCellCursor cursor = walk.cursor(1, origin);
        SimdF old_positions[8], old_samples[8];
        for (int i = 0; i < 8; ++i) {
            // Slot and saved copy are set together, because the step overwrites the slots in place
            // and the originals are needed afterwards. Slot 3 holds the position (1003, 2003, -6,
            // 12) and the sample (-4, 7, 3, 1.75).
            old_positions[i] = cursor.m_corner_positions[i] = SimdF(1000.0f + i, 2000.0f + i, -3.0f - i, 9.0f + i);
            old_samples[i] = cursor.m_corner_samples[i] = SimdF(-1.0f - i, 7.0f, float(i), 0.5f * i + 0.25f);
        }
        walk.steps(set)[k](cursor);
        for (int i = 0; i < 8; ++i) {
            // The slot this corner had before the move, or a negative number if the old cell did
            // not have it. Indexing the saved arrays with it also catches a step that overwrites a
            // slot before carrying it on.
            const int from = carried_from(k, i);
            const std::string label = std::string(SET_NAMES[set]) + " move " + std::to_string(k) + " corner " +
                                      std::to_string(i);
            if (from >= 0) {
                EXPECT_TRUE(same_bits(cursor.m_corner_positions[i], old_positions[from])) << label;
                EXPECT_TRUE(same_bits(cursor.m_corner_samples[i], old_samples[from])) << label;
            } else {
                const SimdF& p = reload.m_corner_positions[i];
                const SimdF& s = reload.m_corner_samples[i];
                // The expected value takes three lanes from the reload and lane 3 from the
                // sentinel in the same slot, so a step that stores a full register over the slot
                // fails here.
                EXPECT_TRUE(same_bits(cursor.m_corner_positions[i], SimdF(p.x(), p.y(), p.z(), old_positions[i].w())))
                    << label;
                EXPECT_TRUE(same_bits(cursor.m_corner_samples[i], SimdF(s.x(), s.y(), s.z(), old_samples[i].w())))
                    << label;
            }
        }
        // The cell's minimum is its origin less half a voxel, whatever the level: (2, 0, 4) gives
        // (1.5, -0.5, 3.5) although the cell is two voxels wide. It has to be set by each move,
        // including those that keep corners.
        EXPECT_EQ(cursor.m_cell_min.x, 1.5f);
        EXPECT_EQ(cursor.m_cell_min.y, -0.5f);
        EXPECT_EQ(cursor.m_cell_min.z, 3.5f);
    }
}

TEST(VolumeVectorSteps, EveryMoveKeepsItsSharedCornersWholeAndEvaluatesTheOthersInEverySet)
{
    expect_moves_keep_and_evaluate(LINEAR_STORED, openvdb::math::Transform::createLinearTransform(0.5));
    expect_moves_keep_and_evaluate(LINEAR_ROTATED, openvdb::math::Transform::createLinearTransform(0.5));
    expect_moves_keep_and_evaluate(FRUSTUM_STORED, frustum_placement());
    expect_moves_keep_and_evaluate(FRUSTUM_ROTATED, frustum_placement());
}

// Index x turned to world y: OpenVDB's matrices act on row vectors.
openvdb::math::Transform::Ptr quarter_turn()
{
    // The first row is the image of index x, here (0, 1, 0), and the second that of index y, (-1,
    // 0, 0).
    const openvdb::Mat4d m(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return openvdb::math::Transform::createLinearTransform(m);
}

template <class GridT>
void expect_quarter_turn()
{
    typedef typename GridT::ValueType V;
    // The background of nines marks a read of any voxel that was not set on purpose.
    VectorWalk<GridT> walk(quarter_turn(), nullptr, vec<V>(9, 9, 9));
    walk.velocity->tree().setValue(openvdb::Coord(0, 1, 0), vec<V>(0, 1, 0));
    // Where a turn the wrong way or a transposed matrix would read.
    walk.velocity->tree().setValue(openvdb::Coord(0, -1, 0), vec<V>(5, 5, 5));
    // This is the voxel the corner would read if the turn were left out altogether.
    walk.velocity->tree().setValue(openvdb::Coord(1, 0, 0), vec<V>(6, 6, 6));
    // The registered matrix acts on column vectors, so it is the transpose of the one given to
    // OpenVDB: the -1 moves from row 1, column 0 to row 0, column 1.
    const RUzuzMatrix4x4<float>& affine = walk.density_record().xform->matrix_f;
    EXPECT_EQ(affine.m[0][1], -1.0f);
    EXPECT_EQ(affine.m[1][0], 1.0f);
    // Density voxel (1, 0, 0) lies at world (0, 1, 0), which with unit velocity voxels is voxel
    // (0, 1, 0). The stored set keeps its vector (0, 1, 0); the rotated set applies the inverse
    // turn and gets (1, 0, 0).
    const VolumeCellCursor stored = walk.reload(LINEAR_STORED, 0, RUzuzVec3<int32_t>(1, 0, 0));
    const VolumeCellCursor rotated = walk.reload(LINEAR_ROTATED, 0, RUzuzVec3<int32_t>(1, 0, 0));
    const char* type = GridT::gridType().c_str();
    EXPECT_TRUE(lanes_are(stored.m_corner_samples[0], 0.0f, 1.0f, 0.0f)) << type;
    EXPECT_TRUE(lanes_are(rotated.m_corner_samples[0], 1.0f, 0.0f, 0.0f)) << type;
    // Positions stay in the density grid's index space.
    EXPECT_TRUE(lanes_are(rotated.m_corner_positions[0], 0.5f, -0.5f, -0.5f)) << type;
    EXPECT_TRUE(same_bits(rotated.m_corner_positions[7], stored.m_corner_positions[7])) << type;
}

TEST(VolumeVectorSteps, AQuarterTurnedDensityGridReadsTheTurnedVoxelAndTurnsTheVectorBack)
{
    expect_quarter_turn<openvdb::Vec3IGrid>();
    expect_quarter_turn<openvdb::Vec3SGrid>();
    expect_quarter_turn<openvdb::Vec3DGrid>();
}

TEST(VolumeVectorSteps, HalfVoxelsAgainstUnitVoxelsReadTheNearestVoxel)
{
    // Every velocity voxel holds its own coordinates.
    VectorWalk<openvdb::Vec3SGrid> walk(openvdb::math::Transform::createLinearTransform(0.5), nullptr,
                                        openvdb::Vec3s(99.0f));
    // The range covers the voxels the cases read, so a 99 in a sample means that the lookup went
    // outside it.
    for (int x = -6; x <= 6; ++x)
        for (int y = -6; y <= 6; ++y)
            for (int z = -6; z <= 6; ++z)
                walk.velocity->tree().setValue(openvdb::Coord(x, y, z), openvdb::Vec3s(float(x), float(y), float(z)));
    struct Case {
        // The density voxel at corner 0, and the velocity voxel it is expected to read. As a voxel
        // holds its own coordinates, read is also the expected vector.
        RUzuzVec3<int32_t> voxel, read;
    };
    // Halves go up: -1.5 to -1, 3.5 to 4 (truncation would give -1 and 3).
    for (const Case& c : {Case{{4, -3, 7}, {2, -1, 4}}, Case{{-3, 1, -1}, {-1, 1, 0}}, Case{{-4, -5, 0}, {-2, -2, 0}},
                          Case{{5, 9, -7}, {3, 5, -3}}}) {
        // The last case also rules out rounding halves to even: 5 and 9 map to 2.5 and 4.5, which
        // must go to 3 and 5, where ties to even would give 2 and 4.
        const VolumeCellCursor stored = walk.reload(LINEAR_STORED, 0, c.voxel);
        const VolumeCellCursor rotated = walk.reload(LINEAR_ROTATED, 0, c.voxel);
        EXPECT_TRUE(lanes_are(stored.m_corner_samples[0], float(c.read.x), float(c.read.y), float(c.read.z)))
            << c.voxel.x << " " << c.voxel.y << " " << c.voxel.z << " read " << stored.m_corner_samples[0].x() << " "
            << stored.m_corner_samples[0].y() << " " << stored.m_corner_samples[0].z();
        // The density grid's inverse placement doubles the vector.
        EXPECT_TRUE(
            lanes_are(rotated.m_corner_samples[0], 2.0f * float(c.read.x), 2.0f * float(c.read.y), 2.0f * float(c.read.z)))
            << c.voxel.x << " " << c.voxel.y << " " << c.voxel.z;
    }
}

template <class GridT>
void expect_rotation_without_translation()
{
    typedef typename GridT::ValueType V;
    const char* type = GridT::gridType().c_str();
    // The translation is applied after the scale, so world x is 0.5 times index x plus 10. The
    // rotated x is 2 * 1 = 2; had the inverse translation been included, it would be 2 * (1 - 10)
    // = -18.
    openvdb::math::Transform::Ptr half = openvdb::math::Transform::createLinearTransform(0.5);
    half->postTranslate(openvdb::Vec3d(10, 20, 30));
    // With an empty tree each lookup gives the background, so only the matrix product can change
    // the result, not where the corners land.
    VectorWalk<GridT> moved(half, nullptr, vec<V>(1, 2, 3));
    const VolumeCellCursor c = moved.reload(LINEAR_ROTATED, 2, RUzuzVec3<int32_t>(-4, 8, 0));
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(lanes_are(c.m_corner_samples[i], 2.0f, 4.0f, 6.0f)) << type << " " << i;
    // The velocity grid's placement plays no part in the product.
    VectorWalk<GridT> coarse(nullptr, openvdb::math::Transform::createLinearTransform(2.0), vec<V>(1, 0, 0));
    const VolumeCellCursor d = coarse.reload(LINEAR_ROTATED, 0, RUzuzVec3<int32_t>(3, 3, 3));
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(lanes_are(d.m_corner_samples[i], 1.0f, 0.0f, 0.0f)) << type << " " << i;
}

TEST(VolumeVectorSteps, RotatedSetsTakeTheDensityGridsLinearPartWithoutItsTranslation)
{
    expect_rotation_without_translation<openvdb::Vec3IGrid>();
    expect_rotation_without_translation<openvdb::Vec3SGrid>();
    expect_rotation_without_translation<openvdb::Vec3DGrid>();
}

TEST(VolumeVectorSteps, EachVectorTypeGivesItsComponentsAsNearestFloats)
{
    // Above 2^24 floats are two apart. 16777217 lies midway and goes to the even neighbour
    // 16777216, -16777219 goes to -16777220 the same way, and the largest int rounds up to 2^31.
    VectorWalk<openvdb::Vec3IGrid> ints(nullptr, nullptr, openvdb::Vec3i((1 << 24) + 1, -(1 << 24) - 3, 2147483647));
    const VolumeCellCursor a = ints.reload(LINEAR_STORED, 0, RUzuzVec3<int32_t>(0, 0, 0));
    EXPECT_TRUE(lanes_are(a.m_corner_samples[3], 16777216.0f, -16777220.0f, 2147483648.0f));
    // The first component is beyond a float's range and becomes infinity. The second is 3 + 2^-24,
    // less than half a float step above 3, so it rounds to 3.
    VectorWalk<openvdb::Vec3DGrid> doubles(nullptr, nullptr, openvdb::Vec3d(1e300, 3.0000000596046448, 0.1));
    const VolumeCellCursor b = doubles.reload(LINEAR_STORED, 0, RUzuzVec3<int32_t>(0, 0, 0));
    EXPECT_TRUE(lanes_are(b.m_corner_samples[5], std::numeric_limits<float>::infinity(), 3.0f, 0.1f));
    // Lane 3 is never written: the fresh cursor's zero stays.
    EXPECT_EQ(a.m_corner_samples[3].w(), 0.0f);
    EXPECT_EQ(b.m_corner_samples[5].w(), 0.0f);
}

// A vector per voxel that differs from its neighbours' in every component.
uint32_t voxel_hash(const openvdb::Coord& c)
{
    // Negative coordinates wrap to unsigned, where overflow is defined. The result depends on the
    // coordinates alone, so a voxel gets the same vector in each run and for each set.
    uint32_t h = uint32_t(c.x()) * 73856093u ^ uint32_t(c.y()) * 19349663u ^ uint32_t(c.z()) * 83492791u;
    h ^= h >> 13;
    return h * 0x5bd1e995u;
}
// A linear velocity placement whose voxels -n to n span the world box of the
// density index box [-lo, hi]^3 under `density`.
openvdb::math::Transform::Ptr velocity_over(const openvdb::math::Transform& density, const double& lo,
                                            const double& hi, const int& n)
{
    // A default box is empty with its limits inverted, so the first expand sets both ends. The
    // arguments are used with their signs as given: -2 and 18 mean the index box from -2 to 18.
    openvdb::BBoxd world;
    for (int i = 0; i < 8; ++i)
        world.expand(density.indexToWorld(openvdb::Vec3d((i & 1) ? hi : lo, (i & 2) ? hi : lo, (i & 4) ? hi : lo)));
    const openvdb::Vec3d extent = world.extents();
    // The longest side decides the voxel size, which keeps voxels cubic; shorter sides span fewer
    // than 2n of them. With n = 12 the longest side is 24 voxels.
    const double voxel = std::max(extent.x(), std::max(extent.y(), extent.z())) / double(2 * n);
    openvdb::math::Transform::Ptr t = openvdb::math::Transform::createLinearTransform(voxel);
    // Puts index -n at the box's minimum corner, so index n falls on or past its maximum on each
    // axis.
    t->postTranslate(world.min() + openvdb::Vec3d(double(n) * voxel));
    return t;
}

// Two bits of the hash go to each component, giving x from 1 to 1.75, y from -1 to -1.75 and z
// from 0.5 to 2. A hash of 27 gives (1.75, -1.5, 1.5). No vector is short, so the relative error
// bound stays usable, and doubling these quarters is exact.
openvdb::Vec3s away_from_zero(const uint32_t& h)
{
    return openvdb::Vec3s(1.0f + 0.25f * float(h & 3u), -1.0f - 0.25f * float((h >> 2) & 3u),
                          2.0f - 0.5f * float((h >> 4) & 3u));
}

TEST(VolumeVectorSteps, FrustumSetsReadTheNearestVoxelAndStoreLocalDisplacementsOrRotatedVectors)
{
    VectorWalk<openvdb::Vec3SGrid> fitted(frustum_placement(), velocity_over(*frustum_placement(), -2.0, 18.0, 12),
                                          openvdb::Vec3s(0.0f));
    // Two voxels more on each side than the 12 the placement was fitted with, so corners near the
    // rim do not round into the zero background.
    const int n = 14;
    for (int x = -n; x <= n; ++x)
        for (int y = -n; y <= n; ++y)
            for (int z = -n; z <= n; ++z) {
                const openvdb::Coord c(x, y, z);
                fitted.velocity->tree().setValue(c, away_from_zero(voxel_hash(c)));
            }
    // The density grid's inverse placement is the frustum's voxel scale.
    const RUzuzMatrix4x4<float>& r = fitted.density_record().xform->inverse_f;
    // Asserted, not expected, because the exact factor of 2 in the rotated comparison below rests
    // on it.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) ASSERT_EQ(r.m[i][j], i == j ? 2.0f : 0.0f) << i << " " << j;
    // After registration the scale is held in the record's xform, so indexToWorld on this
    // transform gives the frustum's local space and not world space.
    const openvdb::math::Transform& local = fitted.density_record().grid->transform();
    unsigned rounded_up = 0, corners = 0;
    for (const unsigned level : {0u, 1u})
        for (const RUzuzVec3<int32_t> origin : {RUzuzVec3<int32_t>(0, 0, 0), RUzuzVec3<int32_t>(6, 2, 10),
                                                RUzuzVec3<int32_t>(12, 12, 12), RUzuzVec3<int32_t>(-2, 8, 4)}) {
            const VolumeCellCursor stored = fitted.reload(FRUSTUM_STORED, level, origin);
            const VolumeCellCursor rotated = fitted.reload(FRUSTUM_ROTATED, level, origin);
            const int32_t s = int32_t(1) << level;
            for (int i = 0; i < 8; ++i) {
                const std::string label = "level " + std::to_string(level) + " cell " + std::to_string(origin.x) +
                                          " " + std::to_string(origin.y) + " " + std::to_string(origin.z) +
                                          " corner " + std::to_string(i);
                // Bits 0, 1 and 2 of the corner number select the far side in x, y and z. Corner 5
                // of the level 1 cell at (6, 2, 10) is voxel (8, 2, 12).
                const openvdb::Coord c(origin.x + ((i & 1) ? s : 0), origin.y + ((i & 2) ? s : 0),
                                       origin.z + ((i & 4) ? s : 0));
                const RUzuzVec3<float> q = map_voxel_to_grid_frustum(
                    RUzuzVec3<float>(float(c.x()), float(c.y()), float(c.z())), &fitted.density_record(),
                    &fitted.velocity_record());
                // The half is added in double, so the sum does not round a point just below a half
                // up to the next voxel.
                const openvdb::Coord nearest(int(std::floor(double(q.x) + 0.5)), int(std::floor(double(q.y) + 0.5)),
                                             int(std::floor(double(q.z) + 0.5)));
                const openvdb::Coord truncated(int(q.x), int(q.y), int(q.z));
                const openvdb::Vec3s v = fitted.velocity->tree().getValue(nearest);
                // Counts by value and not by voxel, since two voxels can hold the same vector. The
                // final check therefore rests on samples that truncation would really have
                // changed, more than 8 of the 64 corners.
                if (fitted.velocity->tree().getValue(truncated) != v) ++rounded_up;
                ++corners;
                // Rotated: the vector read, doubled exactly.
                EXPECT_TRUE(lanes_are(rotated.m_corner_samples[i], 2.0f * v.x(), 2.0f * v.y(), 2.0f * v.z())) << label;
                // Stored: W(p + v) - W(p) against double arithmetic.
                const openvdb::Vec3d p(c.x() - 0.5, c.y() - 0.5, c.z() - 0.5);
                const openvdb::Vec3d w = local.indexToWorld(p);
                // The frustum map is not linear, so a displacement has no single matrix: both ends
                // are mapped and subtracted, and the result depends on where p lies.
                const openvdb::Vec3d oracle = local.indexToWorld(p + openvdb::Vec3d(v)) - w;
                const SimdF& got = stored.m_corner_samples[i];
                const openvdb::Vec3d error = openvdb::Vec3d(got.x(), got.y(), got.z()) - oracle;
                EXPECT_LE(error.length(), 1e-5 * oracle.length()) << label << " vector " << got.x() << " " << got.y()
                                                                   << " " << got.z() << " for " << oracle;
                // Positions in local space, the same in both sets.
                const SimdF& at = stored.m_corner_positions[i];
                // Relative for points far out, with the added 1 keeping the bound from vanishing
                // for points near the local origin.
                EXPECT_LE((openvdb::Vec3d(at.x(), at.y(), at.z()) - w).length(), 1e-6 * (1.0 + w.length())) << label;
                EXPECT_TRUE(same_bits(at, rotated.m_corner_positions[i])) << label;
            }
            EXPECT_EQ(stored.m_cell_min.x, float(origin.x) - 0.5f);
            EXPECT_EQ(rotated.m_cell_min.z, float(origin.z) - 0.5f);
        }
    // Truncating the mapped points would have read other voxels.
    EXPECT_GT(rounded_up, corners / 8) << corners;
}

TEST(VolumeVectorSteps, AFrustumSetStoresAZeroVectorAsExactlyZero)
{
    // W(p + 0) and W(p) have to cancel to the last bit, without a residue from two differently
    // rounded paths. The bit comparison also refuses a -0.
    VectorWalk<openvdb::Vec3DGrid> walk(frustum_placement(), nullptr, openvdb::Vec3d(0.0));
    const VolumeCellCursor c = walk.reload(FRUSTUM_STORED, 0, RUzuzVec3<int32_t>(3, 7, 11));
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(same_bits(c.m_corner_samples[i], SimdF(0.0f))) << i;
}

template <class V>
V vector_of(const uint32_t& h)
{
    // Splits the hash into signed fields of 10, 10 and 12 bits, the shift down extending the sign:
    // x and y run from -512 to 511, z from -2048 to 2047. The fields use all 32 bits, so different
    // hashes give different integer vectors. The background hash 12345 gives (0, 3, 57).
    const double x = double(int32_t(h) >> 22), y = double(int32_t(h << 10) >> 22), z = double(int32_t(h << 20) >> 20);
    if constexpr (std::is_same_v<typename V::ValueType, int32_t>) return V(int32_t(x), int32_t(y), int32_t(z));
    else if constexpr (std::is_same_v<typename V::ValueType, float>) return V(float(x * 3e-3), float(y * 3e-3), float(z * 1e-3));
    else return V(x * 3.0000001e-3, y * 3.0000001e-3, z * 1.0000001e-3);
}

// 1000 walks of 100 random neighbour moves, each compared after every move
// with a reload at its cell: 10^5 chains.
template <class GridT>
void expect_chains_match_reloads(const Set& set, openvdb::math::Transform::Ptr density_transform,
                                 openvdb::math::Transform::Ptr velocity_transform, const int& fill)
{
    typedef typename GridT::ValueType V;
    // The background is not zero, since chains do leave the filled voxels: at level 2, 100 moves
    // of 4 voxels can take a cell 400 voxels from its start.
    VectorWalk<GridT> walk(density_transform, velocity_transform, vector_of<V>(12345u));
    for (int x = -fill; x < fill; ++x)
        for (int y = -fill; y < fill; ++y)
            for (int z = -fill; z < fill; ++z) {
                const openvdb::Coord c(x, y, z);
                walk.velocity->tree().setValue(c, vector_of<V>(voxel_hash(c)));
            }
    // Records that share one xform would let the linear map return the input voxel directly, and
    // the chains would then not exercise the placements.
    EXPECT_NE(walk.density_record().xform, walk.velocity_record().xform);
    // The fixed seed makes the chain and move numbers in a failure message repeatable.
    std::mt19937 rng(101);
    unsigned mismatches = 0;
    for (int chain = 0; chain < 1000; ++chain) {
        const unsigned level = rng() % 3;
        std::uniform_int_distribution<int32_t> start(-24, 24);
        // Made at the zero cell first because the mask that aligns the random start to the level's
        // cells is only there once the cursor is prepared.
        VolumeCellCursor cursor = walk.cursor(level, RUzuzVec3<int32_t>(0, 0, 0));
        cursor.m_cell_origin = RUzuzVec3<int32_t>(start(rng) & cursor.m_cell_mask, start(rng) & cursor.m_cell_mask,
                                                  start(rng) & cursor.m_cell_mask);
        // Fills all eight corners at the start; without it the first neighbour move would carry
        // corners that were never evaluated.
        walk.steps(set)[volume_cell_moves::NULL_MOVE](cursor);
        for (int move = 0; move < 100; ++move) {
            // Draws one of 26 numbers and shifts those from the null move upward by one, so the
            // null move is skipped and each of the other moves can come up.
            int k = int(rng() % 26);
            if (k >= volume_cell_moves::NULL_MOVE) ++k;
            // The origin has to be at the new cell before the step runs, as the missing corners
            // are evaluated there.
            cursor.m_cell_origin.x += cursor.m_cell_size * volume_cell_moves::move_dx(k);
            cursor.m_cell_origin.y += cursor.m_cell_size * volume_cell_moves::move_dy(k);
            cursor.m_cell_origin.z += cursor.m_cell_size * volume_cell_moves::move_dz(k);
            walk.steps(set)[k](cursor);
            // A separate cursor, whose corners are not copied back, so a corner carried wrongly
            // stays in the chain and shows in later comparisons too.
            const VolumeCellCursor reload = walk.reload(set, level, cursor.m_cell_origin);
            bool same = true;
            for (int i = 0; i < 8; ++i)
                same = same && same_bits(cursor.m_corner_samples[i], reload.m_corner_samples[i]) &&
                       same_bits(cursor.m_corner_positions[i], reload.m_corner_positions[i]);
            // The counter goes up only when the comparison failed. The first three mismatches are
            // reported one by one, and the rest only add to the total checked at the end.
            if (!same && ++mismatches <= 3)
                ADD_FAILURE() << GridT::gridType() << " " << SET_NAMES[set] << " chain " << chain << " move " << move;
        }
    }
    EXPECT_EQ(mismatches, 0u) << GridT::gridType() << " " << SET_NAMES[set];
}

// Velocity voxels of 0.75 turned about z and moved.
openvdb::math::Transform::Ptr turned_velocity()
{
    // The later calls act after the earlier ones: scale, then turn, then move. The turn mixes x
    // and y, so a step along one density axis changes two velocity coordinates.
    openvdb::math::Transform::Ptr t = openvdb::math::Transform::createLinearTransform(0.75);
    t->postRotate(0.3, openvdb::math::Z_AXIS);
    t->postTranslate(openvdb::Vec3d(0.4, -0.3, 1.1));
    return t;
}

template <class GridT>
void expect_linear_chains(const Set& set)
{
    // The voxel sizes 0.8 and 0.75 and the turn keep the two lattices from lining up, so the
    // rounding to the nearest voxel differs from corner to corner.
    expect_chains_match_reloads<GridT>(set, openvdb::math::Transform::createLinearTransform(0.8), turned_velocity(), 48);
}

TEST(VolumeVectorSteps, LinearStoredNeighbourChainsEndOnAReloadForEveryVectorType)
{
    expect_linear_chains<openvdb::Vec3IGrid>(LINEAR_STORED);
    expect_linear_chains<openvdb::Vec3SGrid>(LINEAR_STORED);
    expect_linear_chains<openvdb::Vec3DGrid>(LINEAR_STORED);
}

TEST(VolumeVectorSteps, LinearRotatedNeighbourChainsEndOnAReloadForEveryVectorType)
{
    expect_linear_chains<openvdb::Vec3IGrid>(LINEAR_ROTATED);
    expect_linear_chains<openvdb::Vec3SGrid>(LINEAR_ROTATED);
    expect_linear_chains<openvdb::Vec3DGrid>(LINEAR_ROTATED);
}

template <class GridT>
void expect_frustum_chains(const Set& set)
{
    openvdb::math::Transform::Ptr density = openvdb::math::Transform::createFrustumTransform(
        openvdb::BBoxd(openvdb::Vec3d(-64, -64, -64), openvdb::Vec3d(64, 64, 64)), 0.5, 20.0, 0.25);
    // The fit and the fill both use 40, so the filled voxels are the ones laid over density
    // indices -48 to 48. Chains start within -24 to 24 and may wander out of that box.
    expect_chains_match_reloads<GridT>(set, density, velocity_over(*density, -48.0, 48.0, 40), 40);
}

TEST(VolumeVectorSteps, FrustumStoredNeighbourChainsEndOnAReloadForEveryVectorType)
{
    expect_frustum_chains<openvdb::Vec3IGrid>(FRUSTUM_STORED);
    expect_frustum_chains<openvdb::Vec3SGrid>(FRUSTUM_STORED);
    expect_frustum_chains<openvdb::Vec3DGrid>(FRUSTUM_STORED);
}

TEST(VolumeVectorSteps, FrustumRotatedNeighbourChainsEndOnAReloadForEveryVectorType)
{
    expect_frustum_chains<openvdb::Vec3IGrid>(FRUSTUM_ROTATED);
    expect_frustum_chains<openvdb::Vec3SGrid>(FRUSTUM_ROTATED);
    expect_frustum_chains<openvdb::Vec3DGrid>(FRUSTUM_ROTATED);
}

}  // namespace
