#pragma once
// Shared support of the volume grid tests: OpenVDB initialised once, records
// made from grids built in memory, and a thread's accessor of a record.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qd_volume/private/volume_openvdb_grids.h"

#include "qd_volume/private/volume_grid_types.h"
#include "qd_volume/volume_grids/volume_openvdb.h"

inline void init_openvdb_once()
{
    static const bool done = [] {
        openvdb::initialize();
        return true;
    }();
    (void)done;
}

// A record over the grid with its reading functions.
inline VolumeOpenvdbGrid record_of(std::shared_ptr<openvdb::GridBase> grid)
{
    init_openvdb_once();
    VolumeOpenvdbGrid record;
    EXPECT_TRUE(volume_grid::install_read_functions(record, grid));
    return record;
}

// An accessor of a record, destroyed with the holder.
class HeldAccessor {
public:
    explicit HeldAccessor(const VolumeOpenvdbGrid& record) : m_record(record)
    {
        m_access.grid = &record;
        m_access.accessor = record.create_accessor(record);
    }
    HeldAccessor(const HeldAccessor&) = delete;
    HeldAccessor& operator=(const HeldAccessor&) = delete;
    ~HeldAccessor() { m_record.destroy_accessor(m_record, m_access.accessor); }
    const VolumeOpenvdbGridAccessor& get() const { return m_access; }

private:
    const VolumeOpenvdbGrid& m_record;
    VolumeOpenvdbGridAccessor m_access;
};

template <class GridT>
std::shared_ptr<GridT> make_grid(const typename GridT::ValueType& background, const char* name = "grid")
{
    init_openvdb_once();
    typename GridT::Ptr grid = GridT::create(background);
    grid->setName(name);
    return grid;
}
