#pragma once
// The input of the grid tool benchmarks: a fog shell, the band of a sphere
// of radius 128 voxels (a 256^3 box), 3 voxels each side, densities falling
// from 1 at the surface to 0 at the band's edge, voxels only; and the
// application whose workers run our side.

#include <algorithm>
#include <cmath>

#include "qd_volume/private/volume_openvdb_grids.h"
#include <openvdb/tools/LevelSetSphere.h>

#include "qd_appcore/testing/app_test_app.h"

inline AppTestApp& application()
{
    static AppTestApp* s_app = new AppTestApp();
    return *s_app;
}

inline const openvdb::FloatGrid& fog_shell()
{
    static const openvdb::FloatGrid::Ptr s_shell = [] {
        openvdb::initialize();
        openvdb::FloatGrid::Ptr grid = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(
            128.0f, openvdb::Vec3f(0.0f), 1.0f, 3.0f);
        for (auto it = grid->tree().beginValueOn(); it; ++it)
            it.setValue(std::max(0.0f, 1.0f - std::fabs(*it) / 3.0f));
        grid->tree().voxelizeActiveTiles();
        grid->setGridClass(openvdb::GRID_FOG_VOLUME);
        grid->setName("shell");
        return grid;
    }();
    return *s_shell;
}
