#pragma once
// Test support: OpenVDB files that vdb_tool writes, and files of grids built
// in memory.

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include <openvdb/io/File.h>

#include "qd_system/sys_process.h"
#include "volume_test_grids.h"

// Runs vdb_tool with the arguments (quietly); true when it exited with 0.
inline bool run_vdb_tool(std::initializer_list<std::string> args)
{
#ifdef QD_VDB_TOOL
    CoreVector<CoreString> argv{"-quiet"};
    for (const std::string& a : args) argv.add(CoreString(a.c_str()));
    int code = -1;
    return sys_launch_process_and_wait_result(QD_VDB_TOOL, "", argv, code) && code == 0;
#else
    (void)args;
    return false;
#endif
}

// A file of the level set sphere "sphere", its fog volume "ls2fog_sphere"
// and the gradient "grad_sphere" of the level set (Vec3s), as vdb_tool
// writes them.
inline bool write_sphere_file(const std::string& path, const int& dim = 32)
{
    return run_vdb_tool({"-sphere", "r=1", "d=" + std::to_string(dim), "-ls2fog", "keep=1", "-grad", "vdb=1",
                         "keep=1", "-write", path});
}

inline void write_grids(const std::string& path, const openvdb::GridPtrVec& grids)
{
    openvdb::io::File file(path);
    file.write(grids);
    file.close();
}

inline std::vector<char> read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const std::vector<char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

#ifdef QD_VDB_TOOL
#define QD_REQUIRE_VDB_TOOL()
#else
#define QD_REQUIRE_VDB_TOOL() GTEST_SKIP() << "vdb_tool is not installed"
#endif
