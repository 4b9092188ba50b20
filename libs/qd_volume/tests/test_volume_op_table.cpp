// The operator table: what each installer writes for every transform kind,
// flag and value type, the dispatch by the velocity grid's type, refusals
// that leave the table as it was, and the entry a walker calls per target.

#include <string>
#include <utility>
#include <vector>

#include <openvdb/math/Transform.h>

#include "qd_volume/private/volume_cell_steps.h"
#include "qd_volume/volume_operators/volume_geometry_op_table.h"
#include "volume_registered_grids.h"

namespace {

// A step that does nothing and serves by its address alone. It marks table entries that nobody has
// written.
void sentinel_step(VolumeCellCursor&) {}

// A grid of a registered type made by name, so that this file instantiates
// no grid type of its own.
std::shared_ptr<openvdb::GridBase> grid_of(const openvdb::Name& type)
{
    // createGrid looks the type name up in OpenVDB's registry and throws when it is not there, so
    // registration has to come first.
    init_openvdb_once();
    return openvdb::GridBase::createGrid(type);
}

// A new table holds nulls, but an installer also writes null for a sample set that is not built.
// Filling the table with the sentinel lets a test tell a written null from an untouched entry.
VolumeGeometryOpTable sentinel_table()
{
    VolumeGeometryOpTable table;
    for (VolumeGeometryOpTable::Step& entry : table.entries) entry = &sentinel_step;
    return table;
}

// A grid with a tapered, non-linear transform, to drive the installers into the frustum sets. It
// holds no voxels, as installing looks at the transform and not the tree.
std::shared_ptr<openvdb::GridBase> frustum_grid()
{
    openvdb::FloatGrid::Ptr grid = make_registered_grid<openvdb::FloatGrid>(0.0f, "frustum");
    grid->setTransform(openvdb::math::Transform::createFrustumTransform(
        openvdb::BBoxd(openvdb::Vec3d(0, 0, 0), openvdb::Vec3d(15, 15, 15)), 0.5, 5.0, 1.0));
    return grid;
}

// Picks the sample row by transform kind and rotate flag, then by value type. The result is null
// for a combination that has no built set, and callers must allow for that.
const volume_ops::Row* expected_samples(const volume_ops::ValueType& type, const bool& linear, const bool& rotate)
{
    if (linear) return rotate ? volume_ops::LINEAR_ROTATED_SAMPLE_STEPS[type] : volume_ops::LINEAR_STORED_SAMPLE_STEPS[type];
    return rotate ? volume_ops::FRUSTUM_ROTATED_SAMPLE_STEPS[type] : volume_ops::FRUSTUM_STORED_SAMPLE_STEPS[type];
}

// Entries 0-26 the position steps of the transform, 27-53 the sample steps of
// the set (null where the set is not built).
void expect_set(const VolumeGeometryOpTable& table, const volume_ops::ValueType& type, const bool& linear,
                const bool& rotate, const char* label)
{
    // The position steps depend on the transform kind alone, so neither the value type nor the
    // rotate flag takes part in choosing this row.
    const volume_ops::Row& positions = linear ? volume_ops::LINEAR_POSITION_STEPS : volume_ops::FRUSTUM_POSITION_STEPS;
    const volume_ops::Row* samples = expected_samples(type, linear, rotate);
    for (unsigned k = 0; k < 27; ++k) {
        EXPECT_EQ(table.entries[k], positions[k]) << label << " entry " << k;
        // The comparison above would also pass with null on both sides, so the position entries
        // are checked for null on their own.
        EXPECT_NE(table.entries[k], nullptr) << label << " entry " << k;
        // A set that is not built must show as 27 written nulls. Entries left over from an earlier
        // install would fail here.
        EXPECT_EQ(table.entries[27 + k], samples ? (*samples)[k] : nullptr) << label << " entry " << 27 + k;
    }
}

TEST(VolumeOpTable, ANewTableHoldsNoCallback)
{
    const VolumeGeometryOpTable table;
    for (const VolumeGeometryOpTable::Step& entry : table.entries) EXPECT_EQ(entry, nullptr);
}

// Calls the typed installers directly, past the dispatch, with the value type, transform kind and
// rotate flag varied independently.
TEST(VolumeOpTable, EachInstallerWritesAll54EntriesForEveryTransformAndFlag)
{
    typedef void (*Installer)(VolumeGeometryOpTable&, std::shared_ptr<openvdb::GridBase>, const bool&);
    // The order has to follow the ValueType numbering, because the loop uses one index both to
    // pick the installer and to look up the expected row.
    const Installer installers[volume_ops::TYPE_COUNT] = {
        &install_geometry_ops_bool,  &install_geometry_ops_float, &install_geometry_ops_double,
        &install_geometry_ops_int32, &install_geometry_ops_int64, &install_geometry_ops_vec3i,
        &install_geometry_ops_vec3s, &install_geometry_ops_vec3d};
    // Both placement grids hold floats whatever installer runs: here the value type comes from the
    // installer, and the grid gives just its transform.
    const std::shared_ptr<openvdb::GridBase> linear = make_registered_grid<openvdb::FloatGrid>(0.0f, "linear");
    const std::shared_ptr<openvdb::GridBase> frustum = frustum_grid();
    for (int type = 0; type < volume_ops::TYPE_COUNT; ++type)
        for (const bool is_linear : {true, false})
            for (const bool rotate : {false, true}) {
                // Each round starts from a fresh sentinel table. With a reused one, an entry the
                // installer skipped could pass on the value of the round before.
                VolumeGeometryOpTable table = sentinel_table();
                installers[type](table, is_linear ? linear : frustum, rotate);
                for (const VolumeGeometryOpTable::Step& entry : table.entries) EXPECT_NE(entry, &sentinel_step);
                const std::string label = "type " + std::to_string(type) + (is_linear ? " linear" : " frustum") +
                                          (rotate ? " rotated" : " stored");
                expect_set(table, volume_ops::ValueType(type), is_linear, rotate, label.c_str());
            }
    // The built sets hold distinct steps per type.
    EXPECT_NE(volume_ops::LINEAR_STORED_SAMPLE_STEPS[volume_ops::FLOAT], nullptr);
    // Entry 13 is the middle of the 27, with offset 0 on the three axes: 1 + 3 + 9. Float and
    // double must differ there, or one type's values would be read through the other's step.
    EXPECT_NE((*volume_ops::LINEAR_STORED_SAMPLE_STEPS[volume_ops::FLOAT])[13],
              (*volume_ops::LINEAR_STORED_SAMPLE_STEPS[volume_ops::DOUBLE])[13]);
}

// One table is reused through the whole test and never cleared, so each install has to overwrite
// what the previous one wrote.
TEST(VolumeOpTable, TheVelocityGridsTypePicksTheSampleStepsAndALaterInstallReplacesAll)
{
    // The density grid is Int32 on purpose. A dispatch that looked at it instead of the velocity
    // grid would fail for the other types in the list.
    const std::shared_ptr<openvdb::GridBase> density = grid_of(openvdb::Int32Grid::gridType());
    std::vector<std::pair<std::shared_ptr<openvdb::GridBase>, volume_ops::ValueType>> cases;
    cases.emplace_back(grid_of(openvdb::BoolGrid::gridType()), volume_ops::BOOL);
    cases.emplace_back(grid_of(openvdb::FloatGrid::gridType()), volume_ops::FLOAT);
    cases.emplace_back(grid_of(openvdb::DoubleGrid::gridType()), volume_ops::DOUBLE);
    cases.emplace_back(grid_of(openvdb::Int32Grid::gridType()), volume_ops::INT32);
    cases.emplace_back(grid_of(openvdb::Int64Grid::gridType()), volume_ops::INT64);
    // Float comes a second time, after Int64, to show that a type can be installed again over
    // another.
    cases.emplace_back(grid_of(openvdb::FloatGrid::gridType()), volume_ops::FLOAT);
    VolumeGeometryOpTable table;
    for (const auto& c : cases) {
        EXPECT_TRUE(install_geometry_ops(table, density, c.first, false));
        expect_set(table, c.second, true, false, c.first->type().c_str());
    }
    // Without a velocity grid the density grid stands for it.
    EXPECT_TRUE(install_geometry_ops(table, density, density, false));
    expect_set(table, volume_ops::INT32, true, false, "density twice");
    // The scalar types have all four sets.
    const std::shared_ptr<openvdb::GridBase> frustum = frustum_grid();
    // The transform kind now comes from the density argument, while the type still comes from the
    // velocity grid, so the two choices are shown to be independent.
    for (const auto& c : cases)
        for (const bool is_linear : {true, false})
            for (const bool rotate : {false, true}) {
                const std::string label = c.first->type() + (is_linear ? " linear" : " frustum") +
                                          (rotate ? " rotated" : " stored");
                EXPECT_TRUE(install_geometry_ops(table, is_linear ? density : frustum, c.first, rotate)) << label;
                expect_set(table, c.second, is_linear, rotate, label.c_str());
                // expect_set accepts null samples when the expected row is null. This check makes
                // sure that the reload entry, at least, exists in these sets.
                EXPECT_NE(table.entries[VolumeGeometryOpTable::NULL_SAMPLE_STEP], nullptr) << label;
            }
}

// A refusal has to be decided before the first write, since a table left half replaced would mix
// steps of two value types or transforms.
TEST(VolumeOpTable, ARefusedInstallLeavesTheTableAsItWas)
{
    const std::shared_ptr<openvdb::GridBase> density = make_registered_grid<openvdb::FloatGrid>(0.0f, "density");
    struct Case {
        std::shared_ptr<openvdb::GridBase> density, velocity;
        bool rotate;
        const char* label;
    };
    std::vector<Case> cases;
    // An unsupported velocity type and a null on either side are refused with false. A missing
    // velocity pointer is not replaced by the density grid: a caller without velocity passes the
    // density grid twice, as the test above does.
    cases.push_back(Case{density, grid_of(openvdb::MaskGrid::gridType()), false, "mask grid"});
    cases.push_back(Case{density, nullptr, false, "no velocity pointer"});
    cases.push_back(Case{nullptr, density, false, "no density pointer"});
    for (const Case& c : cases) {
        VolumeGeometryOpTable table = sentinel_table();
        EXPECT_FALSE(install_geometry_ops(table, c.density, c.velocity, c.rotate)) << c.label;
        for (const VolumeGeometryOpTable::Step& entry : table.entries) EXPECT_EQ(entry, &sentinel_step) << c.label;
    }
}

// First the slot arithmetic on its own, then a cursor that walks through a real table.
TEST(VolumeOpTable, AWalkerCallsTheNeighbourEntryTheReloadOrNothing)
{
    struct Case {
        RUzuzVec3<int32_t> origin, target;
        uint32_t level;
        int slot;
    };
    // The lowest value is written as a subtraction because 2147483648 does not fit an int, so its
    // negation would have a wider type.
    const int32_t top = 2147483647, bottom = -2147483647 - 1;
    // A cell is 1 << level wide. A target in the cell already held gives -1. A neighbour gives 27
    // + (dx + 1) + 3(dy + 1) + 9(dz + 1): from (8, 8, 8) at level 3, (16, 8, 0) lies at offset (1,
    // 0, -1), so 27 + 2 + 3 + 0 = 32. Negative targets round down: -1 is in the cell next door,
    // slot 39, but -9 is two cells away and gives 40. In the last two rows a 32-bit difference
    // would wrap to -1 or 1 and look like a neighbour.
    for (const Case& c : {Case{{0, 0, 0}, {0, 0, 0}, 0, -1},
                          Case{{0, 0, 0}, {1, 0, -1}, 0, 32},
                          Case{{8, 8, 8}, {16, 8, 0}, 3, 32},
                          Case{{0, 0, 0}, {2, 0, 0}, 0, 40},
                          Case{{0, 0, 0}, {7, 7, 7}, 3, -1},
                          Case{{0, 0, 0}, {8, 0, 0}, 3, 41},
                          Case{{0, 0, 0}, {-1, 0, 0}, 3, 39},
                          Case{{0, 0, 0}, {-8, -8, -8}, 3, 27},
                          Case{{0, 0, 0}, {15, 15, 15}, 3, 40},
                          Case{{0, 0, 0}, {-9, 0, 0}, 3, 40},
                          Case{{0, 0, 0}, {-1, 5, 17}, 3, 40},
                          Case{{0, 0, 0}, {-1, 5, 7}, 3, 39},
                          Case{{bottom, 0, 0}, {top, 0, 0}, 0, 40},
                          Case{{top, 0, 0}, {bottom, 0, 0}, 0, 40}}) {
        EXPECT_EQ(volume_cell_step_slot(c.origin, c.target, c.level), c.slot)
            << c.target.x << ", " << c.target.y << ", " << c.target.z << " level " << c.level;
    }

    // Through a filled table: the cursor moves to the target's cell and holds
    // what a reload there gives.
    VolumeOpenvdb vdb{false, false, 0};
    openvdb::FloatGrid::Ptr grid = make_registered_grid<openvdb::FloatGrid>(0.5f, "density");
    // The one voxel that differs from the background 0.5 sits at the origin of a level 3 cell,
    // where corner 0 of that cell reads it.
    grid->tree().setValue(openvdb::Coord(-8, 8, 16), 3.0f);
    VolumeOpenvdbGrid record = record_of(grid);
    record.xform = vdb.register_transform(grid);
    const unsigned index = vdb.add_grid(record);
    VolumeOpenvdbThreadData* data = vdb.create_thread_data();
    VolumeGeometryOpTable table;
    ASSERT_TRUE(install_geometry_ops(table, grid, grid, false));
    VolumeCellCursor cursor;
    // The same index serves as density and velocity, to match the install above. Level 3 makes the
    // cells 8 voxels wide.
    cursor.prepare(&table, vdb, *data, index, index, 3);
    // The walk starts from a loaded cell, so that the neighbour steps below have corner data to
    // start from.
    table.entries[VolumeGeometryOpTable::NULL_SAMPLE_STEP](cursor);
    struct Step {
        RUzuzVec3<int32_t> target, origin;
        int slot;
    };
    // The steps run in order, each from the cell the one before it left. (3, 4, 5) stays in the
    // first cell. (-1, 5, 7) rounds down to (-8, 0, 0). (-1, 8, 8) then moves up in y and z: 27 +
    // 1 + 6 + 18 = 52. (-30, 9, 17) is three cells away in x, so it gives 40.
    for (const Step& s : {Step{{3, 4, 5}, {0, 0, 0}, -1}, Step{{-1, 5, 7}, {-8, 0, 0}, 39},
                          Step{{-1, 8, 8}, {-8, 8, 8}, 52}, Step{{-30, 9, 17}, {-32, 8, 16}, 40}}) {
        EXPECT_EQ(volume_cell_step_to(cursor, s.target), s.slot);
        EXPECT_EQ(cursor.m_cell_origin.x, s.origin.x);
        EXPECT_EQ(cursor.m_cell_origin.y, s.origin.y);
        EXPECT_EQ(cursor.m_cell_origin.z, s.origin.z);
        // The reload runs on a copy, so the walking cursor keeps what its own steps produced.
        // Otherwise an error in one step would be wiped out before the next.
        VolumeCellCursor reload = cursor;
        table.entries[VolumeGeometryOpTable::NULL_SAMPLE_STEP](reload);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(cursor.m_corner_samples[i].x(), reload.m_corner_samples[i].x());
            EXPECT_EQ(cursor.m_corner_positions[i].x(), reload.m_corner_positions[i].x());
        }
    }
    // The walk ended at (-32, 8, 16), where no voxel is set, so corner 0 reads the background. The
    // next move lands on the cell of the set voxel and must pick up its 3.
    EXPECT_EQ(cursor.m_corner_samples[0].x(), 0.5f);
    volume_cell_step_to(cursor, RUzuzVec3<int32_t>(-8, 8, 16));
    EXPECT_EQ(cursor.m_corner_samples[0].x(), 3.0f);
    vdb.destroy_thread_data(data);
}

}  // namespace
