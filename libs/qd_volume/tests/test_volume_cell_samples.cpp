// Sample steps of the linear set, samples as stored: the lane value of each
// scalar type, the voxels a cell's corners read, the samples every move
// carries, and random neighbour chains against a reload at the final cell
// with a velocity grid of another placement.

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "volume_sample_walk.h"

namespace {

using volume_cell_moves::carried_from;

// Corner 0 of the cell at the origin reads `value`, corner 1 the background.
template <class GridT>
void expect_lanes(const typename GridT::ValueType& value, const typename GridT::ValueType& background,
                  const uint32_t& value_bits, const uint32_t& background_bits, const char* label)
{
    SampleWalk<GridT> walk(background, nullptr);
    walk.velocity->tree().setValue(openvdb::Coord(0, 0, 0), value);
    VolumeCellCursor cursor = walk.cursor(0, RUzuzVec3<int32_t>(0, 0, 0));
    // Step 13 fills all eight corners from a cursor that holds no earlier samples; the tests below
    // use it as the full reload.
    walk.steps()[13](cursor);
    // The expected values arrive as bit patterns and are compared by bits, since a NaN never
    // equals itself and its payload would otherwise go unchecked.
    const float v = std::bit_cast<float>(value_bits), b = std::bit_cast<float>(background_bits);
    EXPECT_TRUE(same_bits(cursor.m_corner_samples[0], SimdF(v, v, v, v)))
        << label << ": " << cursor.m_corner_samples[0].x() << " for " << v;
    EXPECT_TRUE(same_bits(cursor.m_corner_samples[1], SimdF(b, b, b, b)))
        << label << " background: " << cursor.m_corner_samples[1].x() << " for " << b;
}

uint32_t bits(const float& f) { return std::bit_cast<uint32_t>(f); }

TEST(VolumeCellSamples, EachScalarTypeGivesItsLaneValueInAllFourLanes)
{
    const float inf = std::numeric_limits<float>::infinity();
    expect_lanes<openvdb::FloatGrid>(1.5f, -2.5f, bits(1.5f), bits(-2.5f), "float");
    // A quiet NaN with payload 0x1234, which has to reach the lanes with its bits unchanged.
    const float payload_nan = std::bit_cast<float>(0x7fc01234u);
    expect_lanes<openvdb::FloatGrid>(payload_nan, -0.25f, 0x7fc01234u, bits(-0.25f), "float NaN");
    // 1e300 is far above the largest float, about 3.4e38, so the narrowing gives infinity, while
    // 0.1 rounds to the nearest float.
    expect_lanes<openvdb::DoubleGrid>(1e300, 0.1, bits(inf), bits(0.1f), "double huge");
    expect_lanes<openvdb::DoubleGrid>(-1e300, 3.0000000596046448, bits(-inf), bits(3.0f), "double -huge, tie to even");
    // 16777217 lies halfway between the floats 16777216 and 16777218, and the tie goes to the even
    // mantissa, so the lanes hold 16777216.
    expect_lanes<openvdb::Int32Grid>((1 << 24) + 1, -7, bits(16777216.0f), bits(-7.0f), "int32");
    // -16777219 is halfway between -16777218 and -16777220 and goes to the latter, whose mantissa
    // is even. 2147483647 has more bits than a float holds and rounds up to 2^31.
    expect_lanes<openvdb::Int32Grid>(-(1 << 24) - 3, 2147483647, bits(-16777220.0f), bits(2147483648.0f),
                                     "int32 ties");
    // 2^40 does not fit 32 bits but is exact as a float, so a detour through a 32-bit integer
    // would show here.
    expect_lanes<openvdb::Int64Grid>((int64_t(1) << 24) + 1, int64_t(1) << 40, bits(16777216.0f),
                                     bits(1099511627776.0f), "int64");
    expect_lanes<openvdb::Int64Grid>(-(int64_t(1) << 40), -5, bits(-1099511627776.0f), bits(-5.0f), "int64 negative");
    expect_lanes<openvdb::BoolGrid>(true, false, bits(1.0f), bits(0.0f), "bool");
    // With a background of true, a stored false must win at corner 0 although it differs from the
    // background.
    expect_lanes<openvdb::BoolGrid>(false, true, bits(0.0f), bits(1.0f), "bool background true");
}

// Gives each voxel of the small ranges used here its own number, exact as a float: (5, -3, 2)
// gives 5 - 300 + 20000 = 19705.
float voxel_value(const openvdb::Coord& c) { return float(c.x() + 100 * c.y() + 10000 * c.z()); }

TEST(VolumeCellSamples, TheCornersReadTheOriginVoxelAndItsNeighboursAtTheCellSize)
{
    SampleWalk<openvdb::FloatGrid> walk(-1.0f, nullptr);
    struct Case {
        unsigned level;
        RUzuzVec3<int32_t> origin;
    };
    for (const Case& c : {Case{0, RUzuzVec3<int32_t>(5, -3, 2)}, Case{3, RUzuzVec3<int32_t>(-8, 0, 16)}}) {
        const int32_t size = int32_t(1) << c.level;
        for (int i = 0; i < 8; ++i) {
            // Bits 0, 1 and 2 of the corner number choose the far side in x, y and z. At level 3
            // the size is 8, so corner 5 of the cell at (-8, 0, 16) is voxel (0, 0, 24).
            const openvdb::Coord v(c.origin.x + ((i & 1) ? size : 0), c.origin.y + ((i & 2) ? size : 0),
                                   c.origin.z + ((i & 4) ? size : 0));
            // Only corner voxels are filled, so a read one voxel off falls on the background of -1
            // or on another corner's number.
            walk.velocity->tree().setValue(v, voxel_value(v));
        }
        VolumeCellCursor cursor = walk.cursor(c.level, c.origin);
        walk.steps()[13](cursor);
        for (int i = 0; i < 8; ++i) {
            const openvdb::Coord v(c.origin.x + ((i & 1) ? size : 0), c.origin.y + ((i & 2) ? size : 0),
                                   c.origin.z + ((i & 4) ? size : 0));
            EXPECT_TRUE(same_bits(cursor.m_corner_samples[i], SimdF(voxel_value(v))))
                << "level " << c.level << " corner " << i << ": " << cursor.m_corner_samples[i].x();
        }
        // The positions are those of the position steps.
        VolumeCellCursor positions = walk.cursor(c.level, c.origin);
        volume_ops::LINEAR_POSITION_STEPS[13](positions);
        for (int i = 0; i < 8; ++i) EXPECT_TRUE(same_bits(cursor.m_corner_positions[i], positions.m_corner_positions[i]));
    }
}

TEST(VolumeCellSamples, EveryMoveCarriesItsSharedSamplesWholeAndReadsTheOthers)
{
    SampleWalk<openvdb::FloatGrid> walk(0.0f, nullptr);
    // The block encloses the tested cell, whose corners span x 4 to 8, y -4 to 0 and z 12 to 16,
    // so no corner reads the background.
    for (int x = 0; x < 16; ++x)
        for (int y = -8; y < 8; ++y)
            for (int z = 8; z < 24; ++z) walk.velocity->tree().setValue(openvdb::Coord(x, y, z), voxel_value(openvdb::Coord(x, y, z)));
    for (int k = 0; k < 27; ++k) {
        VolumeCellCursor cursor = walk.cursor(2, RUzuzVec3<int32_t>(4, -4, 12));
        // Copied before the made-up values go in. Both cursors stand on the same cell: a step does
        // not shift the origin, it only completes the corners of the cell already entered.
        VolumeCellCursor reload = cursor;
        walk.steps()[13](reload);
        SimdF old_positions[8], old_samples[8];
        for (int i = 0; i < 8; ++i) {
            // Each corner gets values of its own, so a carry from the wrong corner is noticed.
            old_positions[i] = cursor.m_corner_positions[i] = SimdF(1000.0f + i, 2000.0f + i, -3.0f - i, 0.0f);
            // The four lanes differ, unlike those of a sample read from a scalar grid: corner 2
            // holds (-3, 7, 2, 1). A carry that copied one lane and spread it would fail.
            old_samples[i] = cursor.m_corner_samples[i] = SimdF(-1.0f - i, 7.0f, float(i), 0.5f * i);
        }
        walk.steps()[k](cursor);
        for (int i = 0; i < 8; ++i) {
            // Zero or more names the old corner whose sample and position are taken over; a
            // negative result means the corner must be read anew and match the reload.
            const int from = carried_from(k, i);
            EXPECT_TRUE(same_bits(cursor.m_corner_samples[i], from >= 0 ? old_samples[from] : reload.m_corner_samples[i]))
                << "move " << k << " corner " << i;
            EXPECT_TRUE(same_bits(cursor.m_corner_positions[i],
                                  from >= 0 ? old_positions[from] : reload.m_corner_positions[i]))
                << "move " << k << " corner " << i;
        }
    }
}

template <class GridT>
void expect_chains_match_reloads()
{
    // Voxels of 0.75 turned about z and moved, filled where the walks go.
    openvdb::math::Transform::Ptr t = openvdb::math::Transform::createLinearTransform(0.75);
    t->postRotate(0.3, openvdb::math::Z_AXIS);
    t->postTranslate(openvdb::Vec3d(0.4, -0.3, 1.1));
    SampleWalk<GridT> walk(value_of<typename GridT::ValueType>(12345u), t);
    // The box includes both ends, so it is 96 voxels wide on each axis, from -48 to 47.
    fill_hashed(*walk.velocity, openvdb::CoordBBox(openvdb::Coord(-48), openvdb::Coord(47)));
    // Guards the setup: if both grids shared one placement record, the chains would no longer
    // cover a velocity grid placed differently from the density grid.
    EXPECT_NE(walk.density_record().xform, walk.velocity_record().xform);
    EXPECT_EQ(chain_mismatches(walk, volume_ops::LINEAR_STORED_SAMPLE_STEPS, walk.DENSITY, 105), 0u);
}

TEST(VolumeCellSamples, NeighbourChainsEndOnTheSamplesOfAReloadForEveryScalarType)
{
    expect_chains_match_reloads<openvdb::BoolGrid>();
    expect_chains_match_reloads<openvdb::FloatGrid>();
    expect_chains_match_reloads<openvdb::DoubleGrid>();
    expect_chains_match_reloads<openvdb::Int32Grid>();
    expect_chains_match_reloads<openvdb::Int64Grid>();
}

}  // namespace
