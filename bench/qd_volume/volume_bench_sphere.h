#pragma once
// The 256^3 fog sphere the volume benchmarks run on, made by vdb_tool in a
// folder of its own and read back; null when vdb_tool is missing or fails.

#include <unistd.h>

#include <cstdio>
#include <string>

#include "qd_volume/private/volume_openvdb_grids.h"

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_system/sys_process.h"

inline openvdb::FloatGrid::Ptr make_bench_fog_sphere()
{
    openvdb::FloatGrid::Ptr density;
#ifdef QD_VDB_TOOL
    char folder[] = "/tmp/qd_volume_bench_XXXXXX";
    if (!mkdtemp(folder)) return density;
    const std::string path = std::string(folder) + "/sphere.vdb";
    int code = -1;
    const bool made = sys_launch_process_and_wait_result(
        QD_VDB_TOOL, "", CoreVector<CoreString>{"-quiet", "-sphere", "dim=256", "-ls2fog", "-write", path.c_str()}, code);
    if (made) {
        openvdb::io::File file(path);
        file.open();
        openvdb::GridPtrVecPtr grids = file.getGrids();
        file.close();
        for (openvdb::GridBase::Ptr& grid : *grids)
            if (!density) density = openvdb::gridPtrCast<openvdb::FloatGrid>(grid);
    }
    std::remove(path.c_str());
    rmdir(folder);
#endif
    return density;
}
