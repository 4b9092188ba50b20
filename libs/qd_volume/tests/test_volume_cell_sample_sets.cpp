// Sample steps of the rotated linear set and of both frustum sets, scalar
// value types: the rotation by the density grid's world-to-local block, the
// frustum displacement, the nearest velocity voxel of a mapped corner, what
// every move carries, and random neighbour chains against reloads.

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "volume_sample_walk.h"

namespace {

using volume_cell_moves::carried_from;
using volume_ops::FRUSTUM_ROTATED_SAMPLE_STEPS;
using volume_ops::FRUSTUM_STORED_SAMPLE_STEPS;
using volume_ops::LINEAR_ROTATED_SAMPLE_STEPS;
using volume_ops::LINEAR_STORED_SAMPLE_STEPS;

// Each call returns a new transform, so a caller may rotate or shift its own copy. Two untouched
// results are equal, which the test of records sharing one placement relies on.
openvdb::math::Transform::Ptr frustum_transform()
{
    return openvdb::math::Transform::createFrustumTransform(
        openvdb::BBoxd(openvdb::Vec3d(-64, -64, -64), openvdb::Vec3d(64, 64, 64)), 0.5, 20.0, 0.25);
}

// A placement whose world-to-local matrix has the block `r` and the
// translation `t`; the model matrix is not read by walks over one grid.
VolumeOpenvdbGrid::XForm placement(const float (&r)[3][3], const float (&t)[3] = {0, 0, 0})
{
    VolumeOpenvdbGrid::XForm x;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) x.inverse_f.m[row][col] = r[row][col];
        // The translation sits in column 3 and the block in columns 0 to 2, so output lane i of a
        // rotation is row i times the vector.
        x.inverse_f.m[row][3] = t[row];
    }
    return x;
}

// Text for failure messages only, with six decimals per lane. Whether two samples match is decided
// by same_bits.
std::string bits_of(const SimdF& s)
{
    std::string out;
    for (unsigned lane = 0; lane < 4; ++lane) out += std::to_string(s.get(lane)) + " ";
    return out;
}

// The sample of corner 0 of the cell at the origin after a null move of the
// rotated set over one float grid that is density and velocity at once, under
// `transform` (linear when null) and the placement `x`; voxel (0, 0, 0) holds v.
SimdF rotated_sample(const VolumeOpenvdbGrid::XForm& x, const float& v, const bool& frustum)
{
    SampleWalk<openvdb::FloatGrid> walk(-3.0f, frustum ? frustum_transform() : nullptr);
    walk.velocity->tree().setValue(openvdb::Coord(0, 0, 0), v);
    // The one record index goes to the cursor as density and as velocity, so no mapping between
    // two grids plays a part in the result.
    const unsigned both = walk.add_velocity_record(&x);
    VolumeCellCursor cursor = walk.cursor(0, RUzuzVec3<int32_t>(0, 0, 0), both, both);
    // The null move fills every corner. Corner 0 reads the voxel at the cell origin, the one that
    // was set to v.
    walk.steps(frustum ? FRUSTUM_ROTATED_SAMPLE_STEPS : LINEAR_ROTATED_SAMPLE_STEPS)[13](cursor);
    return cursor.m_corner_samples[0];
}

TEST(VolumeCellSampleSets, RotationTurnsTheScalarByTheDensityGridsBlockRowByRow)
{
    // The scalar v is turned as the vector (v, v, v), so lane i becomes v times the sum of row i,
    // and lane 3 keeps v itself. For the quarter turn and v = 2 that is (-2, 2, 2, 2).
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* label;
        float r[3][3];
        float v;
        // Compared bit by bit, so the order of the additions counts: (1 + 1e8) - 1e8 is 0 in
        // float, while 1 + (1e8 - 1e8) would be 1.
        SimdF expected;
    };
    const Case cases[] = {
        {"diag(2, 3, 4)", {{2, 0, 0}, {0, 3, 0}, {0, 0, 4}}, 1.5f, SimdF(3.0f, 4.5f, 6.0f, 1.5f)},
        // 1 + 1e8 rounds to 1e8 before -1e8 is added.
        {"row (1, 1e8, -1e8)", {{1, 1e8f, -1e8f}, {0, 1, 0}, {0, 0, 1}}, 1.0f, SimdF(0.0f, 1.0f, 1.0f, 1.0f)},
        {"quarter turn", {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, 2.0f, SimdF(-2.0f, 2.0f, 2.0f, 2.0f)},
        {"identity", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0.1f, SimdF(0.1f)},
        {"identity, -3e38", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, -3e38f, SimdF(-3e38f)},
        {"identity, zero", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0.0f, SimdF(0.0f)},
    };
    // Both sets share one column of expected values: the rotated frustum set turns the value by
    // the block just as the linear one does, with no trace of the frustum's curvature.
    for (const bool frustum : {false, true})
        for (const Case& c : cases) {
            const VolumeOpenvdbGrid::XForm x = placement(c.r);
            const SimdF got = rotated_sample(x, c.v, frustum);
            EXPECT_TRUE(same_bits(got, c.expected)) << c.label << (frustum ? " frustum: " : " linear: ") << bits_of(got);
            // The translation column has no effect.
            const VolumeOpenvdbGrid::XForm moved = placement(c.r, {100.0f, -7.5f, 3e5f});
            // Measured against the first result and not the expected value, so this check speaks
            // for the translation alone.
            EXPECT_TRUE(same_bits(rotated_sample(moved, c.v, frustum), got)) << c.label << " translated";
        }
    // Infinity times the zero elements of the identity.
    const float r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Infinity times zero is NaN, and every row of the identity has two zeros, so lanes 0 to 2 all
    // become NaN. A shortcut that skipped zero elements or the identity would leave infinity
    // there. Lane 3 is not multiplied and stays infinite.
    for (const bool frustum : {false, true}) {
        const SimdF got = rotated_sample(placement(r), inf, frustum);
        for (unsigned lane = 0; lane < 3; ++lane) EXPECT_TRUE(std::isnan(got.get(lane))) << lane;
        EXPECT_EQ(got.w(), inf);
    }
}

TEST(VolumeCellSampleSets, RotationReadsAllThreeLanesBeforeWritingAny)
{
    struct Case {
        RUzuzMatrix4x4<float> r;
        SimdF in, expected;
    };
    RUzuzMatrix4x4<float> quarter, swap;
    // Only the x and y part of the matrix is written. The expected third lane, 3 from 3, rests on
    // the default matrix being the identity there.
    quarter.m[0][0] = 0, quarter.m[0][1] = 1, quarter.m[1][0] = -1, quarter.m[1][1] = 0;
    swap.m[0][0] = 0, swap.m[0][1] = 1, swap.m[1][0] = 1, swap.m[1][1] = 0;
    // For quarter, x is 0 * 1 + 1 * 2 = 2 and y is -1 * 1 + 0 * 2 = -1. Had the new x been written
    // first, y would come out as -2. The swap would likewise give 2 in place of 1.
    for (const Case& c : {Case{quarter, SimdF(1, 2, 3, 9), SimdF(2, -1, 3, 9)},
                          Case{swap, SimdF(1, 2, 3, -4), SimdF(2, 1, 3, -4)}}) {
        SimdF s = c.in;
        // Works in place on the first three lanes, and lane 3 passes through unchanged.
        volume_ops::rotate_sample(s, c.r);
        EXPECT_TRUE(same_bits(s, c.expected)) << bits_of(s);
    }
}

// One float grid under a frustum transform serves as density and velocity:
// the corner voxels are read as they are.
TEST(VolumeCellSampleSets, TheFrustumSetStoresTheDisplacementOfTheValueThroughTheDensityTransform)
{
    SampleWalk<openvdb::FloatGrid> walk(0.0f, frustum_transform());
    const openvdb::math::Transform& w = walk.velocity->transform();
    // A multiple of 4, the cell size at level 2, so the corner voxels lie 4 apart, starting from
    // (4, -8, 12).
    const RUzuzVec3<int32_t> origin(4, -8, 12);
    // Both zeros are included because their displacement must be +0.0, while lane 3 has to keep
    // the sign of the stored value.
    const float values[8] = {0.5f, -2.0f, 0.0f, 7.25f, -0.0f, 1e-3f, 3.0f, -11.0f};
    for (int i = 0; i < 8; ++i)
        walk.velocity->tree().setValue(
            openvdb::Coord(origin.x + (i & 1) * 4, origin.y + ((i >> 1) & 1) * 4, origin.z + ((i >> 2) & 1) * 4),
            values[i]);
    VolumeCellCursor cursor = walk.cursor(2, origin, walk.VELOCITY, walk.VELOCITY);
    walk.steps(FRUSTUM_STORED_SAMPLE_STEPS)[13](cursor);
    for (int i = 0; i < 8; ++i) {
        // The value is read at the voxel coordinate, but the corner's position lies half a voxel
        // lower. Corner 7 reads voxel (8, -4, 16) and sits at (7.5, -4.5, 15.5).
        const float p[3] = {float(origin.x + (i & 1) * 4) - 0.5f, float(origin.y + ((i >> 1) & 1) * 4) - 0.5f,
                            float(origin.z + ((i >> 2) & 1) * 4) - 0.5f};
        const float v = values[i];
        const openvdb::Vec3d at = w.indexToWorld(openvdb::Vec3d(p[0], p[1], p[2]));
        // The value is added to each index axis before the mapping. A frustum stretches space
        // differently from place to place, so the displacement has to be the difference of two
        // mapped points. For corner 7, with v = -11, the second point is (-3.5, -15.5, 4.5).
        const openvdb::Vec3d moved = w.indexToWorld(openvdb::Vec3d(p[0] + v, p[1] + v, p[2] + v));
        const SimdF position(float(at.x()), float(at.y()), float(at.z()), 0.0f);
        // Both points are narrowed to float first and subtracted afterwards. Subtracting in double
        // and then narrowing could give other low bits.
        const SimdF sample(float(moved.x()) - position.x(), float(moved.y()) - position.y(),
                           float(moved.z()) - position.z(), v);
        EXPECT_TRUE(same_bits(cursor.m_corner_positions[i], position)) << i << ": " << bits_of(cursor.m_corner_positions[i]);
        EXPECT_TRUE(same_bits(cursor.m_corner_samples[i], sample)) << i << ": " << bits_of(cursor.m_corner_samples[i]);
        // Moving by either zero maps the same point twice, and a finite number minus itself is
        // +0.0.
        if (v == 0.0f) {
            // +0.0 in lanes 0 to 2 for either zero.
            EXPECT_TRUE(same_bits(cursor.m_corner_samples[i], SimdF(0.0f, 0.0f, 0.0f, v))) << i;
        }
    }
    // The positions are those of the frustum position steps.
    VolumeCellCursor positions = walk.cursor(2, origin, walk.VELOCITY, walk.VELOCITY);
    volume_ops::FRUSTUM_POSITION_STEPS[13](positions);
    // A sample step also writes the positions, and they must agree bit for bit with those of the
    // steps that compute positions alone.
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(same_bits(cursor.m_corner_positions[i], positions.m_corner_positions[i]));
}

// Packs a coordinate into one number, added up as integers and then converted: (1, 2, 3) gives 1 +
// 2000 + 3000000 = 3002001.
float coord_value(const openvdb::Coord& c) { return float(c.x() + 1000 * c.y() + 1000000 * c.z()); }

// Velocity voxels hold their coordinate, so lane 3 tells which voxel a corner read.
void fill_coords(openvdb::FloatGrid& grid, const openvdb::CoordBBox& box)
{
    openvdb::FloatGrid::Accessor accessor = grid.getAccessor();
    // The box includes both of its end corners, so a box from -1 to 1 covers 27 voxels.
    for (openvdb::CoordBBox::Iterator<true> c = box.begin(); c; ++c) accessor.setValue(*c, coord_value(*c));
}

TEST(VolumeCellSampleSets, AFrustumCornerReadsTheVelocityVoxelNearestToItsMappedPoint)
{
    // Scale and rotation differ from the density's frustum, so mapped corners fall between
    // velocity voxels and the choice of the nearest one matters.
    openvdb::math::Transform::Ptr t = openvdb::math::Transform::createLinearTransform(0.37);
    t->postRotate(0.7, openvdb::math::Y_AXIS);
    SampleWalk<openvdb::FloatGrid> walk(-1.0f, t);
    const unsigned density = walk.add_density(frustum_transform());
    struct Corner {
        RUzuzVec3<int32_t> origin;
        int i;
        openvdb::Coord nearest;
    };
    std::vector<Corner> corners;
    unsigned truncation_differs = 0;
    for (const int32_t z : {-40, 0, 36})
        for (const int32_t x : {-20, 8})
            for (int i = 0; i < 8; ++i) {
                const RUzuzVec3<int32_t> origin(x, -12, z);
                // Voxel coordinates without the half-voxel shift of the positions. The spacing of
                // 2 is the cell size at level 1, the level the walks below use.
                const RUzuzVec3<float> corner(float(origin.x + (i & 1) * 2), float(origin.y + ((i >> 1) & 1) * 2),
                                              float(origin.z + ((i >> 2) & 1) * 2));
                const RUzuzVec3<float> q = map_voxel_to_grid_frustum(corner, &walk.record(density), &walk.velocity_record());
                // floor(q + 0.5) rounds to nearest on both sides of zero: 2.6 gives 3 and -1.7
                // gives -2, where truncation gives 2 and -1. The sum is taken in double because in
                // float a value just under 0.5 plus 0.5 can round up to 1.
                const openvdb::Coord nearest(int(std::floor(double(q.x) + 0.5)), int(std::floor(double(q.y) + 0.5)),
                                             int(std::floor(double(q.z) + 0.5)));
                truncation_differs += nearest != openvdb::Coord(int(q.x), int(q.y), int(q.z)) ? 1 : 0;
                // All 48 expectations are collected and their surroundings filled before the first
                // walk. Where boxes overlap they write the same numbers, since a value depends
                // only on its coordinate.
                corners.push_back(Corner{origin, i, nearest});
                // The nearest voxel and its neighbours, truncation's among them.
                fill_coords(*walk.velocity, openvdb::CoordBBox(nearest.offsetBy(-1), nearest.offsetBy(1)));
            }
    // Makes sure that at least one corner can tell rounding from truncation. Otherwise the checks
    // below would pass for both.
    EXPECT_GT(truncation_differs, 0u);
    for (const volume_ops::SampleRows* rows : {&FRUSTUM_STORED_SAMPLE_STEPS, &FRUSTUM_ROTATED_SAMPLE_STEPS})
        for (const Corner& c : corners) {
            VolumeCellCursor cursor = walk.cursor(1, c.origin, density);
            walk.steps(*rows)[13](cursor);
            // Only corner i of this cell is looked at. The other seven have entries of their own.
            EXPECT_EQ(cursor.m_corner_samples[c.i].w(), coord_value(c.nearest)) << "corner " << c.i;
        }
}

TEST(VolumeCellSampleSets, FrustumRecordsOfOnePlacementReadTheCornerVoxelItself)
{
    // A separate velocity grid under an equal transform shares the density's XForm.
    SampleWalk<openvdb::FloatGrid> walk(-1.0f, frustum_transform());
    const unsigned density = walk.add_density(frustum_transform());
    // The two records have to share the registered transform and still own different grids. Only
    // then does reading the corner voxel follow from the equal placement and not from sampling the
    // density's own grid. If either fails, the rest would prove nothing, hence ASSERT.
    ASSERT_EQ(walk.record(density).xform, walk.velocity_record().xform);
    ASSERT_NE(walk.record(density).grid, walk.velocity_record().grid);
    const RUzuzVec3<int32_t> origins[] = {RUzuzVec3<int32_t>(-64, 0, 63), RUzuzVec3<int32_t>(17, -33, 5)};
    // The corners span o to o + 1 on each axis. The extra layer around them holds coordinates too,
    // so a read that is one voxel off returns that neighbour's number.
    for (const RUzuzVec3<int32_t>& o : origins)
        fill_coords(*walk.velocity, openvdb::CoordBBox(openvdb::Coord(o.x - 1, o.y - 1, o.z - 1),
                                                       openvdb::Coord(o.x + 2, o.y + 2, o.z + 2)));
    for (const volume_ops::SampleRows* rows : {&FRUSTUM_STORED_SAMPLE_STEPS, &FRUSTUM_ROTATED_SAMPLE_STEPS})
        for (const RUzuzVec3<int32_t>& origin : origins) {
            VolumeCellCursor cursor = walk.cursor(0, origin, density);
            walk.steps(*rows)[13](cursor);
            for (int i = 0; i < 8; ++i) {
                // The corner's own voxel, with no half-voxel shift and no rounding of a mapped
                // point.
                const openvdb::Coord c(origin.x + (i & 1), origin.y + ((i >> 1) & 1), origin.z + ((i >> 2) & 1));
                EXPECT_EQ(cursor.m_corner_samples[i].w(), coord_value(c)) << "corner " << i;
            }
        }
}

// A velocity grid under its own placement, filled with hashed values where
// walks near the origin of the density records read.
template <class GridT>
class SetWalk {
public:
    // The velocity transform comes from a static function because it is needed here, while the
    // members are still being initialised.
    SetWalk() : walk(value_of<typename GridT::ValueType>(777u), velocity_transform())
    {
        // A density placement with its own scale, two rotations and a shift. Its block is far from
        // the identity, and mapped corners rarely meet velocity voxels exactly.
        openvdb::math::Transform::Ptr turned = openvdb::math::Transform::createLinearTransform(0.45);
        turned->postRotate(0.5, openvdb::math::X_AXIS);
        turned->postRotate(-0.2, openvdb::math::Z_AXIS);
        turned->postTranslate(openvdb::Vec3d(1.5, -2.0, 9.0));
        linear = walk.add_density(turned);
        // The same frustum shape, rotated and shifted, so it is a placement of its own beside the
        // velocity grid's linear one.
        openvdb::math::Transform::Ptr f = frustum_transform();
        f->postRotate(0.4, openvdb::math::Y_AXIS);
        f->postTranslate(openvdb::Vec3d(-3.0, 2.0, 5.0));
        frustum = walk.add_density(f);
        // 161 voxels per axis, about 4.2 million in all, which makes building this object the
        // costly part. Tests therefore build one and use it for all their sets.
        fill_hashed(*walk.velocity, openvdb::CoordBBox(openvdb::Coord(-80, -80, -80), openvdb::Coord(80, 80, 80)));
    }
    static openvdb::math::Transform::Ptr velocity_transform()
    {
        openvdb::math::Transform::Ptr t = openvdb::math::Transform::createLinearTransform(0.4);
        t->postRotate(0.3, openvdb::math::Z_AXIS);
        t->postTranslate(openvdb::Vec3d(0.4, -0.3, 1.1));
        return t;
    }
    unsigned density_of(const volume_ops::SampleRows& rows) const
    {
        // Sets are recognised by address, so callers must pass the global tables themselves. A
        // copy would match neither linear table and get the frustum density.
        return &rows == &LINEAR_ROTATED_SAMPLE_STEPS ? linear : &rows == &LINEAR_STORED_SAMPLE_STEPS ? walk.DENSITY
                                                                                                      : frustum;
    }

    SampleWalk<GridT> walk;
    unsigned linear = 0, frustum = 0;
};

// The order has to match the names below, as both arrays are read with the same index.
const volume_ops::SampleRows* const NEW_SETS[] = {&LINEAR_ROTATED_SAMPLE_STEPS, &FRUSTUM_STORED_SAMPLE_STEPS,
                                                  &FRUSTUM_ROTATED_SAMPLE_STEPS};
const char* const NEW_SET_NAMES[] = {"linear rotated", "frustum stored", "frustum rotated"};

TEST(VolumeCellSampleSets, EveryMoveCarriesItsSharedCornersWholeAndComputesTheOthers)
{
    SetWalk<openvdb::FloatGrid> set;
    for (int s = 0; s < 3; ++s) {
        // Picks from the set the row of 27 steps that belongs to this grid's value type.
        const volume_ops::Row& steps = set.walk.steps(*NEW_SETS[s]);
        const unsigned density = set.density_of(*NEW_SETS[s]);
        for (int k = 0; k < 27; ++k) {
            VolumeCellCursor cursor = set.walk.cursor(2, RUzuzVec3<int32_t>(4, -4, 12), density);
            // Taken before the markers go in and reloaded by the null move, so it shows what each
            // computed corner should be for the same origin.
            VolumeCellCursor reload = cursor;
            steps[13](reload);
            SimdF old_positions[8], old_samples[8];
            for (int i = 0; i < 8; ++i) {
                // Positions and samples get separate markers, so a move that carries one and
                // forgets the other is caught. In the samples lanes 0, 2 and 3 change with the
                // corner, and lane 3 is not zero, so it must travel along too.
                old_positions[i] = cursor.m_corner_positions[i] = SimdF(1000.0f + i, 2000.0f + i, -3.0f - i, 0.0f);
                old_samples[i] = cursor.m_corner_samples[i] = SimdF(-1.0f - i, 7.0f, float(i), 0.5f * i);
            }
            steps[k](cursor);
            for (int i = 0; i < 8; ++i) {
                const int from = carried_from(k, i);
                // A carried sample is compared with the old corner in all four lanes. The rotation
                // or displacement must not be applied to it a second time.
                EXPECT_TRUE(same_bits(cursor.m_corner_samples[i], from >= 0 ? old_samples[from] : reload.m_corner_samples[i]))
                    << NEW_SET_NAMES[s] << " move " << k << " corner " << i;
                EXPECT_TRUE(same_bits(cursor.m_corner_positions[i],
                                      from >= 0 ? old_positions[from] : reload.m_corner_positions[i]))
                    << NEW_SET_NAMES[s] << " move " << k << " corner " << i;
            }
            // The low bound stays in index space for the frustum sets as well: 4 - 0.5 = 3.5 and
            // 12 - 0.5 = 11.5.
            EXPECT_EQ(cursor.m_cell_min.x, 3.5f);
            EXPECT_EQ(cursor.m_cell_min.z, 11.5f);
        }
    }
}

TEST(VolumeCellSampleSets, TheTwoFrustumSetsLeaveTheSamePositionsAndLaneThree)
{
    SetWalk<openvdb::DoubleGrid> set;
    const volume_ops::Row& stored = set.walk.steps(FRUSTUM_STORED_SAMPLE_STEPS);
    const volume_ops::Row& rotated = set.walk.steps(FRUSTUM_ROTATED_SAMPLE_STEPS);
    // Counts corners whose lane 0 differs between the sets. If it stayed at zero, the two sets
    // would be storing the same thing and their agreement elsewhere would mean little.
    unsigned lanes_differ = 0;
    for (int k = 0; k < 27; ++k) {
        VolumeCellCursor a = set.walk.cursor(1, RUzuzVec3<int32_t>(-6, 10, 2), set.frustum);
        VolumeCellCursor b = a;
        // Both cursors are loaded at the old cell first, so the move that follows has real corners
        // to carry.
        stored[13](a);
        rotated[13](b);
        // The sum is made on b and then copied to a, which keeps the two origins equal. The factor
        // 2 is the cell size at level 1: move 14 takes x from -6 to -4.
        a.m_cell_origin.x = b.m_cell_origin.x += 2 * volume_cell_moves::move_dx(k);
        a.m_cell_origin.y = b.m_cell_origin.y += 2 * volume_cell_moves::move_dy(k);
        a.m_cell_origin.z = b.m_cell_origin.z += 2 * volume_cell_moves::move_dz(k);
        stored[k](a);
        rotated[k](b);
        for (int i = 0; i < 8; ++i) {
            EXPECT_TRUE(same_bits(a.m_corner_positions[i], b.m_corner_positions[i])) << "move " << k << " corner " << i;
            // Compared as bit patterns, so a difference in the sign of a zero counts as well.
            EXPECT_EQ(std::bit_cast<uint32_t>(a.m_corner_samples[i].w()), std::bit_cast<uint32_t>(b.m_corner_samples[i].w()))
                << "move " << k << " corner " << i;
            lanes_differ += a.m_corner_samples[i].x() != b.m_corner_samples[i].x() ? 1 : 0;
        }
    }
    EXPECT_GT(lanes_differ, 0u);
}

template <class GridT>
void expect_chains_match_reloads_in_every_new_set()
{
    // One filled grid serves all three sets. Only the density record changes from set to set, as
    // density_of chooses it.
    SetWalk<GridT> set;
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(chain_mismatches(set.walk, *NEW_SETS[s], set.density_of(*NEW_SETS[s]), 106 + s), 0u)
            << NEW_SET_NAMES[s];
}

// One test per value type, so a failure names the type whose row of steps is wrong. A bool grid
// can give only two different values.
TEST(VolumeCellSampleSets, NeighbourChainsEndOnTheCornersOfAReloadInEverySetForBool)
{
    expect_chains_match_reloads_in_every_new_set<openvdb::BoolGrid>();
}
TEST(VolumeCellSampleSets, NeighbourChainsEndOnTheCornersOfAReloadInEverySetForFloat)
{
    expect_chains_match_reloads_in_every_new_set<openvdb::FloatGrid>();
}
// Values are read as double, while the samples the chains compare are held in float lanes.
TEST(VolumeCellSampleSets, NeighbourChainsEndOnTheCornersOfAReloadInEverySetForDouble)
{
    expect_chains_match_reloads_in_every_new_set<openvdb::DoubleGrid>();
}
TEST(VolumeCellSampleSets, NeighbourChainsEndOnTheCornersOfAReloadInEverySetForInt32)
{
    expect_chains_match_reloads_in_every_new_set<openvdb::Int32Grid>();
}
// Carried and reloaded corners must agree bit for bit, so both paths have to convert a 64-bit
// integer to float in the same way.
TEST(VolumeCellSampleSets, NeighbourChainsEndOnTheCornersOfAReloadInEverySetForInt64)
{
    expect_chains_match_reloads_in_every_new_set<openvdb::Int64Grid>();
}

}  // namespace
