#pragma once
// Support of the handle tests: small archives written into the test's
// folder (written beside the target and renamed over it, so that readers of
// the old file keep a whole file), file times moved on, and the archive
// cache set up for each test.

#include <gtest/gtest.h>
#include <sys/time.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_file_list.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_math/ruzuz_matrix.h"

namespace abc_tools_test {

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;
namespace Util = Alembic::Util;

inline void write_archive(const std::string& path, const std::function<void(Abc::OObject&)>& build)
{
    const std::string written = path + ".new";
    {
        Abc::OArchive archive = Abc::CreateArchiveWithInfo(Alembic::AbcCoreOgawa::WriteArchive(), written,
                                                           "tools test", "a description");
        Abc::OObject top = archive.getTop();
        build(top);
    }
    ASSERT_EQ(std::rename(written.c_str(), path.c_str()), 0) << path;
}

inline void set_file_time(const std::string& path, long long seconds)
{
    const struct timeval times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
}

inline AbcFileList files_of(const std::string& path) { return AbcFileList(CoreString(path.c_str())); }

inline G::XformSample translate_sample(double x, double y = 0.0, double z = 0.0)
{
    G::XformSample sample;
    G::XformOp op(G::kTranslateOperation, G::kTranslateHint);
    op.setVector(G::V3d{x, y, z});
    sample.addOp(op);
    return sample;
}

inline uint32_t uniform(Abc::OObject& top, double step, double start)
{
    return top.getArchive().addTimeSampling(Abc::TimeSampling(step, start));
}

// A transform /xform translated by (x0 + k, 0, 0) at time 1 + k for each of
// count samples (one constant sample when count is 1), with a mesh below it.
inline void write_xform_archive(const std::string& path, double x0, int count = 1)
{
    write_archive(path, [x0, count](Abc::OObject& top) {
        G::OXform xform = count > 1 ? G::OXform(top, "xform", uniform(top, 1.0, 1.0)) : G::OXform(top, "xform");
        for (int k = 0; k < count; ++k) xform.getSchema().set(translate_sample(x0 + k));
        G::OPolyMesh mesh(xform, "mesh");
        const std::vector<G::V3f> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        const std::vector<int32_t> indices = {0, 1, 2, 3}, counts = {4};
        mesh.getSchema().set(G::OPolyMeshSchema::Sample(points, indices, counts));
    });
}

inline double translation_x(const RUzuzMatrix4x4<double>& matrix) { return matrix.m[0][3]; }

// Asks the cache for the list with the up-to-date check, which reopens an
// archive whose files changed, and gives the handle back.
inline void reopen(const AbcFileList& files)
{
    AbcInputArchiveHandle* handle = AbcInput::get_archive(files);
    AbcInput::release_archive(handle);
    delete handle;
}

// Each test gets a folder and the archive cache.
class AbcToolsTest : public CoreTempFolderTest {
protected:
    void SetUp() override
    {
        CoreTempFolderTest::SetUp();
        AbcInput::init(nullptr);
    }
    void TearDown() override
    {
        AbcInput::destroy();
        CoreTempFolderTest::TearDown();
    }
};

}  // namespace abc_tools_test
