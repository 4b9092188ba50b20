#pragma once
// Walks of the sample steps over grid records in one container: a velocity
// grid of one value type, a unit-voxel density grid, and any further density
// records; hashed voxel values and random neighbour chains against reloads.
// Grids are made through the registry.

#include <cstdint>
#include <cstring>
#include <random>
#include <type_traits>

#include <openvdb/math/Transform.h>

#include "qd_volume/private/volume_cell_steps.h"
#include "volume_registered_grids.h"

inline bool same_bits(const SimdF& a, const SimdF& b) { return std::memcmp(&a, &b, sizeof(SimdF)) == 0; }

template <class GridT>
class SampleWalk {
public:
    static constexpr unsigned DENSITY = 0, VELOCITY = 1;

    // Record DENSITY: a float grid of unit voxels; record VELOCITY: the
    // velocity grid, under `velocity_transform` when one is given.
    SampleWalk(const typename GridT::ValueType& background, openvdb::math::Transform::Ptr velocity_transform)
    {
        openvdb::FloatGrid::Ptr density = make_registered_grid<openvdb::FloatGrid>(0.0f, "density");
        velocity = make_registered_grid<GridT>(background, "velocity");
        if (velocity_transform) velocity->setTransform(velocity_transform);
        add(density);
        add(velocity);
        m_data = m_vdb.create_thread_data();
    }
    ~SampleWalk() { m_vdb.destroy_thread_data(m_data); }
    SampleWalk(const SampleWalk&) = delete;
    SampleWalk& operator=(const SampleWalk&) = delete;

    // Add records before making cursors: adding may move the records.
    // A float density grid under `transform`, its placement moved to the cache.
    unsigned add_density(openvdb::math::Transform::Ptr transform)
    {
        openvdb::FloatGrid::Ptr density = make_registered_grid<openvdb::FloatGrid>(0.0f, "density");
        density->setTransform(transform);
        return add(density);
    }
    // Another record of the velocity grid, with a placement the caller owns.
    unsigned add_velocity_record(const VolumeOpenvdbGrid::XForm* xform)
    {
        VolumeOpenvdbGrid record = record_of(velocity);
        record.xform = xform;
        return m_vdb.add_grid(record);
    }

    VolumeCellCursor cursor(const unsigned& level, const RUzuzVec3<int32_t>& origin, const unsigned& density = DENSITY,
                            const unsigned& velocity_index = VELOCITY)
    {
        VolumeCellCursor c;
        c.prepare(nullptr, m_vdb, *m_data, density, velocity_index, level);
        c.m_cell_origin = origin;
        return c;
    }
    static const volume_ops::Row& steps(const volume_ops::SampleRows& rows = volume_ops::LINEAR_STORED_SAMPLE_STEPS)
    {
        return *rows[volume_ops::value_type_of<GridT>()];
    }
    const VolumeOpenvdbGrid& record(const unsigned& index) const { return m_vdb.get_grid(index); }
    const VolumeOpenvdbGrid& density_record() const { return record(DENSITY); }
    const VolumeOpenvdbGrid& velocity_record() const { return record(VELOCITY); }

    typename GridT::Ptr velocity;

private:
    unsigned add(std::shared_ptr<openvdb::GridBase> grid)
    {
        VolumeOpenvdbGrid record = record_of(grid);
        record.xform = m_vdb.register_transform(grid);
        return m_vdb.add_grid(record);
    }
    VolumeOpenvdb m_vdb{false, false, 0};
    VolumeOpenvdbThreadData* m_data = nullptr;
};

// A value per voxel that differs from its neighbours.
inline uint32_t voxel_hash(const openvdb::Coord& c)
{
    uint32_t h = uint32_t(c.x()) * 73856093u ^ uint32_t(c.y()) * 19349663u ^ uint32_t(c.z()) * 83492791u;
    h ^= h >> 13;
    return h * 0x5bd1e995u;
}
template <class V>
V value_of(const uint32_t& h)
{
    if constexpr (std::is_same_v<V, bool>) return (h & 1) != 0;
    else if constexpr (std::is_same_v<V, float>) return float(int32_t(h)) * 1e-3f;
    else if constexpr (std::is_same_v<V, double>) return double(int32_t(h)) * 1.000000001e-3;
    else if constexpr (std::is_same_v<V, int32_t>) return int32_t(h);
    else return int64_t(int32_t(h)) << 20;
}

// Every voxel of the box set to its hashed value.
template <class GridT>
void fill_hashed(GridT& grid, const openvdb::CoordBBox& box)
{
    typename GridT::Accessor accessor = grid.getAccessor();
    for (openvdb::CoordBBox::Iterator<true> c = box.begin(); c; ++c)
        accessor.setValue(*c, value_of<typename GridT::ValueType>(voxel_hash(*c)));
}

// Random chains of neighbour moves of one set (1000 chains of 100 moves from
// starts near the origin, levels 0 to 2), each prefix compared bit for bit
// with a reload at its final cell. Returns the mismatches; the first three
// are reported. The reloads must mostly read stored voxels: a quarter of
// their lane values at least differ from the background's (every set keeps
// the value in lane 3).
template <class GridT>
unsigned chain_mismatches(SampleWalk<GridT>& walk, const volume_ops::SampleRows& rows, const unsigned& density,
                          const unsigned& seed)
{
    const volume_ops::Row& steps = walk.steps(rows);
    std::mt19937 rng(seed);
    const float background = volume_ops::scalar_lanes(walk.velocity->background()).w();
    unsigned mismatches = 0, stored_reads = 0, reads = 0;
    for (int chain = 0; chain < 1000; ++chain) {
        const unsigned level = rng() % 3;
        std::uniform_int_distribution<int32_t> start(-24, 24);
        VolumeCellCursor cursor = walk.cursor(level, RUzuzVec3<int32_t>(0, 0, 0), density);
        cursor.m_cell_origin = RUzuzVec3<int32_t>(start(rng) & cursor.m_cell_mask, start(rng) & cursor.m_cell_mask,
                                                  start(rng) & cursor.m_cell_mask);
        steps[13](cursor);
        for (int move = 0; move < 100; ++move) {
            int k = int(rng() % 26);
            if (k >= 13) ++k;
            cursor.m_cell_origin.x += cursor.m_cell_size * volume_cell_moves::move_dx(k);
            cursor.m_cell_origin.y += cursor.m_cell_size * volume_cell_moves::move_dy(k);
            cursor.m_cell_origin.z += cursor.m_cell_size * volume_cell_moves::move_dz(k);
            steps[k](cursor);
            VolumeCellCursor reload = walk.cursor(level, cursor.m_cell_origin, density);
            steps[13](reload);
            bool same = true;
            for (int i = 0; i < 8; ++i) {
                same = same && same_bits(cursor.m_corner_samples[i], reload.m_corner_samples[i]) &&
                       same_bits(cursor.m_corner_positions[i], reload.m_corner_positions[i]);
                stored_reads += reload.m_corner_samples[i].w() != background ? 1 : 0;
                ++reads;
            }
            if (!same && ++mismatches <= 3) ADD_FAILURE() << "chain " << chain << " move " << move;
        }
    }
    EXPECT_GT(4 * stored_reads, reads) << stored_reads << " of " << reads << " reads off the background";
    return mismatches;
}
