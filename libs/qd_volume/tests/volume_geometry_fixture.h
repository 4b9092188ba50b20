#pragma once
// Support of the grid-backed volume tests: a volume data filled from grids
// made in memory (registered like loaded grids, one companion slot each), an
// application for create, and thread data installed on a ray batch's
// evaluation for the volume to find.

#include <memory>
#include <vector>

#include <openvdb/math/Transform.h>

#include "qd_appcore/testing/app_test_app.h"
#include "qd_volume/volume_geometry/volume.h"
#include "qd_volume/volume_geometry/volume_geometry.h"
#include "qd_volume/volume_grids/volume_openvdb.h"
#include "qd_volume/volume_grids/volume_openvdb_helpers.h"
#include "volume_registered_grids.h"

// A float grid of `value` on the voxels lo..hi (a dense active block).
inline openvdb::FloatGrid::Ptr block_grid(const openvdb::Coord& lo, const openvdb::Coord& hi, const float& value,
                                          const char* name = "density")
{
    openvdb::FloatGrid::Ptr grid = make_registered_grid<openvdb::FloatGrid>(0.0f, name);
    grid->tree().denseFill(openvdb::CoordBBox(lo, hi), value, true);
    return grid;
}

class VolumeGeometryTestData {
public:
    // The grids become file grids 0, 1, ... of a container.
    explicit VolumeGeometryTestData(const std::vector<openvdb::GridBase::Ptr>& grids) : m_data(false, false, 0)
    {
        init_openvdb_once();
        std::vector<std::shared_ptr<void>> list(grids.begin(), grids.end());
        VolumeOpenVdbHelpers::init_volume_from_grids(list.data(), static_cast<unsigned>(list.size()), false, vdb());
    }
    VolumeGeometryTestData(const VolumeGeometryTestData&) = delete;
    VolumeGeometryTestData& operator=(const VolumeGeometryTestData&) = delete;
    ~VolumeGeometryTestData()
    {
        for (const Installed& i : m_installed) {
            i.eval->set_thread_data(nullptr);
            m_data.destroy_thread_data(i.data);
        }
    }

    VolumeGeometryData& data() { return m_data; }
    VolumeOpenvdb& vdb() { return *m_data.get_vdb(); }
    AppTestApp& app() { return m_app; }

    // Thread data for the context's thread (removed again with this object).
    void install(const CtxEval& eval)
    {
        void* data = m_data.create_thread_data();
        eval.set_thread_data(data);
        m_installed.push_back(Installed{&eval, data});
    }

private:
    struct Installed {
        const CtxEval* eval;
        void* data;
    };
    AppTestApp m_app;
    VolumeGeometryData m_data;
    std::vector<Installed> m_installed;
};
