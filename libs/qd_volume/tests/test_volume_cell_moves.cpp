// Cell moves and corner positions: the move table against its literal form,
// the corners of a cell, the carried corners of every move, and long random
// chains of neighbour moves against a reload at the final cell, in the
// linear and the frustum set.

#include <cstring>
#include <random>
#include <string>

#include <openvdb/math/Transform.h>

#include "qd_volume/private/volume_cell_steps.h"
#include "volume_registered_grids.h"

namespace {

using volume_cell_moves::carried_from;

// The move table as written out, carried pairs "new<old" and the computed
// corners.
struct MoveRow {
    // The number is k = (dx + 1) + 3 * (dy + 1) + 9 * (dz + 1). The move (1, 0, 0) gives 2 + 3 + 9
    // = 14, and standing still gives 13.
    int k, dx, dy, dz;
    // Pairs ascend by new corner with one space between them, because the test compares the whole
    // string.
    const char* carried;
    // Ascending digits of the corners no old corner supplies. Together with the new corners in
    // carried they name each of the eight once.
    const char* computed;
};
// Row 14 steps one cell along +x. The old high-x face becomes the new low-x face, so new corners
// 0, 2, 4 and 6 take old corners 1, 3, 5 and 7, and the new high-x face 1, 3, 5, 7 has to be
// computed.
const MoveRow MOVE_TABLE[27] = {
    {0, -1, -1, -1, "7<0", "0123456"},         {1, 0, -1, -1, "6<0 7<1", "012345"},
    {2, 1, -1, -1, "6<1", "0123457"},          {3, -1, 0, -1, "5<0 7<2", "012346"},
    {4, 0, 0, -1, "4<0 5<1 6<2 7<3", "0123"},  {5, 1, 0, -1, "4<1 6<3", "012357"},
    {6, -1, 1, -1, "5<2", "0123467"},          {7, 0, 1, -1, "4<2 5<3", "012367"},
    {8, 1, 1, -1, "4<3", "0123567"},           {9, -1, -1, 0, "3<0 7<4", "012456"},
    {10, 0, -1, 0, "2<0 3<1 6<4 7<5", "0145"}, {11, 1, -1, 0, "2<1 6<5", "013457"},
    {12, -1, 0, 0, "1<0 3<2 5<4 7<6", "0246"}, {13, 0, 0, 0, "", "01234567"},
    {14, 1, 0, 0, "0<1 2<3 4<5 6<7", "1357"},  {15, -1, 1, 0, "1<2 5<6", "023467"},
    {16, 0, 1, 0, "0<2 1<3 4<6 5<7", "2367"},  {17, 1, 1, 0, "0<3 4<7", "123567"},
    {18, -1, -1, 1, "3<4", "0124567"},         {19, 0, -1, 1, "2<4 3<5", "014567"},
    {20, 1, -1, 1, "2<5", "0134567"},          {21, -1, 0, 1, "1<4 3<6", "024567"},
    {22, 0, 0, 1, "0<4 1<5 2<6 3<7", "4567"},  {23, 1, 0, 1, "0<5 2<7", "134567"},
    {24, -1, 1, 1, "1<6", "0234567"},          {25, 0, 1, 1, "0<6 1<7", "234567"},
    {26, 1, 1, 1, "0<7", "1234567"},
};

TEST(VolumeCellMoves, TheCarryRuleGivesTheMoveTable)
{
    // move_index and the three move_d functions are checked as inverses of each other, then the
    // carry rule is written out in the table's notation and compared as text.
    for (const MoveRow& row : MOVE_TABLE) {
        EXPECT_EQ(volume_cell_moves::move_index(row.dx, row.dy, row.dz), row.k);
        EXPECT_EQ(volume_cell_moves::move_dx(row.k), row.dx);
        EXPECT_EQ(volume_cell_moves::move_dy(row.k), row.dy);
        EXPECT_EQ(volume_cell_moves::move_dz(row.k), row.dz);
        std::string carried, computed;
        for (int i = 0; i < 8; ++i) {
            const int from = carried_from(row.k, i);
            // A negative source means that no old corner lies at this place and the corner must be
            // computed.
            if (from < 0) {
                computed += char('0' + i);
            } else {
                if (!carried.empty()) carried += ' ';
                carried += std::to_string(i) + "<" + std::to_string(from);
            }
        }
        EXPECT_EQ(carried, row.carried) << "move " << row.k;
        EXPECT_EQ(computed, row.computed) << "move " << row.k;
        // The number of axes that change decides what two cells share: one axis leaves a face of 4
        // corners, two an edge of 2, three a single corner. The null move carries 0, although its
        // cell is unchanged, because it serves as the full reload.
        const int moving = (row.dx != 0) + (row.dy != 0) + (row.dz != 0);
        const int expected_carried[4] = {0, 4, 2, 1};
        EXPECT_EQ(volume_cell_moves::carried_count(row.k), expected_carried[moving]) << "move " << row.k;
    }
}

// Compares all four lanes by their bytes. Unlike ==, this tells +0.0 from -0.0 and accepts a NaN
// that matches bit for bit.
bool same_bits(const SimdF& a, const SimdF& b) { return std::memcmp(&a, &b, sizeof(SimdF)) == 0; }

// A density grid record (linear, or under a frustum transform) and the
// position half of its set.
class VolumeCellPositions : public ::testing::Test {
protected:
    VolumeCellPositions()
    {
        linear = add(make_registered_grid<openvdb::FloatGrid>(0.0f, "linear"), false);
        frustum = add(make_registered_grid<openvdb::FloatGrid>(0.0f, "frustum"), true);
    }
    // The transform goes onto the grid before the record is made and the transform registered, so
    // that both start from the final one.
    unsigned add(openvdb::FloatGrid::Ptr grid, const bool& as_frustum)
    {
        if (as_frustum) {
            // An index box from -64 to 64 on each axis, taper 0.5, depth 20 and voxel size 0.25.
            openvdb::math::Transform::Ptr t = openvdb::math::Transform::createFrustumTransform(
                openvdb::BBoxd(openvdb::Vec3d(-64, -64, -64), openvdb::Vec3d(64, 64, 64)), 0.5, 20.0, 0.25);
            grid->setTransform(t);
        } else {
            grid->setTransform(openvdb::math::Transform::createLinearTransform(0.5));
        }
        VolumeOpenvdbGrid record = record_of(grid);
        record.xform = vdb.register_transform(grid);
        return vdb.add_grid(record);
    }
    // Sets by hand just the fields the position steps are given here: density grid, level, size
    // and mask. The velocity pointers stay null and the cell origin stays zero, so callers set the
    // origin before they run a step.
    VolumeCellCursor cursor_for(const unsigned& index, const unsigned& level)
    {
        VolumeCellCursor cursor;
        cursor.m_density_grid = &vdb.get_grid(index);
        cursor.m_level = level;
        cursor.m_cell_size = int32_t(1) << level;
        cursor.m_cell_mask = -cursor.m_cell_size;
        return cursor;
    }
    static const volume_ops::Row& steps_of(const bool& as_frustum)
    {
        return as_frustum ? volume_ops::FRUSTUM_POSITION_STEPS : volume_ops::LINEAR_POSITION_STEPS;
    }

    VolumeOpenvdb vdb{false, false, 0};
    unsigned linear = 0, frustum = 0;
};

TEST_F(VolumeCellPositions, TheNullMovePutsTheCornersOnTheOuterFacesOfTheCellsVoxels)
{
    VolumeCellCursor cursor = cursor_for(linear, 0);
    // Entry 13 is the null move. It computes all eight corners from the cell origin and needs no
    // earlier corner values.
    volume_ops::LINEAR_POSITION_STEPS[13](cursor);
    // Positions lie half a voxel below the voxel coordinates. A cell of size 1 at 0 therefore
    // reaches from 0 - 0.5 to 0 + 1 - 0.5 = 0.5.
    EXPECT_EQ(cursor.m_corner_positions[0].x(), -0.5f);
    EXPECT_EQ(cursor.m_corner_positions[0].z(), -0.5f);
    EXPECT_EQ(cursor.m_corner_positions[7].x(), 0.5f);
    EXPECT_EQ(cursor.m_corner_positions[7].y(), 0.5f);
    EXPECT_EQ(cursor.m_corner_positions[7].z(), 0.5f);
    EXPECT_EQ(cursor.m_cell_min.x, -0.5f);
    EXPECT_EQ(cursor.m_cell_min.y, -0.5f);
    EXPECT_EQ(cursor.m_cell_min.z, -0.5f);

    cursor = cursor_for(linear, 3);
    cursor.m_cell_origin = RUzuzVec3<int32_t>(-8, 0, 16);
    volume_ops::LINEAR_POSITION_STEPS[13](cursor);
    const SimdF& c0 = cursor.m_corner_positions[0];
    const SimdF& c7 = cursor.m_corner_positions[7];
    const SimdF& c5 = cursor.m_corner_positions[5];
    // With size 8 the low corner is (-8, 0, 16) - 0.5, and the high one adds 8 on each axis: x is
    // -8 + 8 - 0.5 = -0.5.
    EXPECT_TRUE(same_bits(c0, SimdF(-8.5f, -0.5f, 15.5f, 0.0f)));
    EXPECT_TRUE(same_bits(c7, SimdF(-0.5f, 7.5f, 23.5f, 0.0f)));
    // Corner 5 is binary 101: high x, low y, high z.
    EXPECT_TRUE(same_bits(c5, SimdF(-0.5f, -0.5f, 23.5f, 0.0f)));
    EXPECT_EQ(cursor.m_cell_min.x, -8.5f);

    // The frustum set maps each corner through the grid's transform and keeps
    // the low bound in index space.
    const openvdb::math::Transform& t = vdb.get_grid(frustum).grid->transform();
    // Were this transform linear, the checks below would not exercise the frustum mapping.
    EXPECT_FALSE(t.isLinear());
    cursor = cursor_for(frustum, 3);
    cursor.m_cell_origin = RUzuzVec3<int32_t>(-8, 0, 16);
    volume_ops::FRUSTUM_POSITION_STEPS[13](cursor);
    EXPECT_EQ(cursor.m_cell_min.x, -8.5f);
    EXPECT_EQ(cursor.m_cell_min.z, 15.5f);
    // The corner is mapped in double and narrowed to float once per lane at the end. The bitwise
    // comparison depends on that order.
    const openvdb::Vec3d local = t.indexToWorld(openvdb::Vec3d(-0.5, -0.5, 23.5));
    EXPECT_TRUE(same_bits(cursor.m_corner_positions[5],
                          SimdF(float(local.x()), float(local.y()), float(local.z()), 0.0f)));
    // Shows that the stored position is no longer the index coordinate.
    EXPECT_NE(cursor.m_corner_positions[5].x(), -0.5f);
}

TEST_F(VolumeCellPositions, EveryMoveCarriesItsSharedCornersWholeAndComputesTheOthers)
{
    for (const bool as_frustum : {false, true}) {
        for (int k = 0; k < 27; ++k) {
            VolumeCellCursor cursor = cursor_for(as_frustum ? frustum : linear, 2);
            // A step expects the origin of the cell it arrives in, so the same origin serves all
            // 27 moves and a single reload is the reference for each.
            cursor.m_cell_origin = RUzuzVec3<int32_t>(8, -4, 12);
            // Copied before the markers are written, so the reference holds nothing but computed
            // corners.
            VolumeCellCursor reload = cursor;
            steps_of(as_frustum)[13](reload);
            // Old corners that no computation gives: markers with lane 3 zero.
            SimdF old[8];
            // Every corner gets its own values, so a corner carried from the wrong source is
            // noticed as well as one that was recomputed.
            for (int i = 0; i < 8; ++i) old[i] = cursor.m_corner_positions[i] = SimdF(1000.0f + i, 2000.0f + i, -3.0f - i, 0.0f);
            steps_of(as_frustum)[k](cursor);
            for (int i = 0; i < 8; ++i) {
                const int from = carried_from(k, i);
                const SimdF& expected = from >= 0 ? old[from] : reload.m_corner_positions[i];
                EXPECT_TRUE(same_bits(cursor.m_corner_positions[i], expected))
                    << (as_frustum ? "frustum" : "linear") << " move " << k << " corner " << i;
                EXPECT_EQ(cursor.m_corner_positions[i].w(), 0.0f);
            }
            // The low bound is renewed by every move, including those that carry corner 0: -4 -
            // 0.5 = -4.5.
            EXPECT_EQ(cursor.m_cell_min.y, -4.5f);
        }
    }
}

TEST_F(VolumeCellPositions, NeighbourChainsEndOnTheCornersOfAReload)
{
    // A constant seed lets a reported chain and move be run again.
    std::mt19937 rng(79);
    // Linear coordinates stay below 2^23 (the bounds are then exact); the
    // frustum chains stay near the frustum.
    for (const bool as_frustum : {false, true}) {
        // The longest chain adds 200 * 8 = 1600 to a linear start of at most 2^21, which stays far
        // below 2^23, where floats can still hold halves.
        const int32_t reach = as_frustum ? 96 : (1 << 21);
        unsigned mismatches = 0;
        for (int chain = 0; chain < 500; ++chain) {
            const unsigned level = rng() % 4;
            VolumeCellCursor cursor = cursor_for(as_frustum ? frustum : linear, level);
            std::uniform_int_distribution<int32_t> start(-reach, reach);
            cursor.m_cell_origin =
                RUzuzVec3<int32_t>(start(rng) & cursor.m_cell_mask, start(rng) & cursor.m_cell_mask, start(rng) & cursor.m_cell_mask);
            steps_of(as_frustum)[13](cursor);
            for (int move = 0; move < 200; ++move) {
                // Draws from 26 numbers and steps over 13, the null move, which would reload and
                // so wipe out any error gathered so far: 12 stays 12, 13 becomes 14 and 25 becomes
                // 26.
                int k = int(rng() % 26);
                if (k >= 13) ++k;
                // The origin advances by whole cells before the step runs, since the step computes
                // its new corners from the cell it arrives in.
                cursor.m_cell_origin.x += cursor.m_cell_size * volume_cell_moves::move_dx(k);
                cursor.m_cell_origin.y += cursor.m_cell_size * volume_cell_moves::move_dy(k);
                cursor.m_cell_origin.z += cursor.m_cell_size * volume_cell_moves::move_dz(k);
                steps_of(as_frustum)[k](cursor);
                // A fresh cursor has no corners to carry over. It is compared after every move, so
                // an error is reported where it first appears and not only at the end of the
                // chain.
                VolumeCellCursor reload = cursor_for(as_frustum ? frustum : linear, level);
                reload.m_cell_origin = cursor.m_cell_origin;
                steps_of(as_frustum)[13](reload);
                bool same = std::memcmp(&reload.m_cell_min, &cursor.m_cell_min, sizeof(cursor.m_cell_min)) == 0;
                for (int i = 0; i < 8; ++i) same = same && same_bits(cursor.m_corner_positions[i], reload.m_corner_positions[i]);
                // All mismatches are counted, but only the first three of each set are printed, as
                // one wrong corner can spread through the rest of a chain.
                if (!same && ++mismatches <= 3)
                    ADD_FAILURE() << (as_frustum ? "frustum" : "linear") << " chain " << chain << " move " << move
                                  << " at " << cursor.m_cell_origin.x << ", " << cursor.m_cell_origin.y << ", "
                                  << cursor.m_cell_origin.z;
            }
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

}  // namespace
