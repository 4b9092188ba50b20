#pragma once
// Support of the archive reader's tests: small archives written through the
// archive library's writers into the test's folder, file times moved on
// without waiting, and the archive cache set up for each test.

#include <gtest/gtest.h>
#include <sys/time.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_file_list.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/abc_input_archive_manager.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"

namespace abc_io_test {

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;
namespace Util = Alembic::Util;

// Writes an archive; build gets its top object.
inline void write_archive(const std::string& path, const std::function<void(Abc::OObject&)>& build)
{
    Abc::OArchive archive = Abc::CreateArchiveWithInfo(Alembic::AbcCoreOgawa::WriteArchive(), path, "writer test",
                                                       "a description");
    Abc::OObject top = archive.getTop();
    build(top);
}

// An int32 scalar "v" of the value on an object "o" below the top.
inline void write_value_archive(const std::string& path, int32_t value)
{
    write_archive(path, [value](Abc::OObject& top) {
        Abc::OObject o(top, "o");
        Abc::OScalarProperty(o.getProperties(), "v", Abc::DataType(Util::kInt32POD)).set(&value);
    });
}

// A quad mesh under a transform under a plain group: /group/xform/mesh.
inline void write_scene_archive(const std::string& path)
{
    write_archive(path, [](Abc::OObject& top) {
        Abc::OObject group(top, "group");
        G::OXform xform(group, "xform");
        G::XformSample s;
        s.addOp(G::XformOp(G::kTranslateOperation));
        xform.getSchema().set(s);
        G::OPolyMesh mesh(xform, "mesh");
        const std::vector<G::V3f> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        const std::vector<int32_t> indices = {0, 1, 2, 3}, counts = {4};
        mesh.getSchema().set(G::OPolyMeshSchema::Sample(points, indices, counts));
    });
}

// Sets the file's modification time to seconds since 1970 (a rewrite as
// the cache sees it).
inline void set_file_time(const std::string& path, long long seconds)
{
    const struct timeval times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
}

inline AbcFileList files_of(const std::vector<std::string>& paths)
{
    CoreVector<CoreString> names;
    for (const std::string& path : paths) names.add(CoreString(path.c_str()));
    return AbcFileList(names);
}

inline const Abc::IArchive* archive_of(const AbcInputArchiveHandle& handle)
{
    return static_cast<const Abc::IArchive*>(handle.get_archive());
}

// The value of "v" on "/o" of the handle's archive (-1 when unreadable).
inline int32_t value_of(const AbcInputArchiveHandle& handle)
{
    const Abc::IArchive* archive = archive_of(handle);
    if (!archive) return -1;
    Abc::IObject o(archive->getTop(), "o");
    Abc::IInt32Property v(o.getProperties(), "v");
    if (!v.valid()) return -1;
    return v.getValue();
}

// Each test gets a folder and a cache (of the given application).
class AbcIoTest : public CoreTempFolderTest {
protected:
    void SetUp() override
    {
        CoreTempFolderTest::SetUp();
        AbcInput::init(application());
    }
    void TearDown() override
    {
        AbcInput::destroy();
        CoreTempFolderTest::TearDown();
    }
    virtual AppBase* application() { return nullptr; }
    AbcInputArchiveManager& manager() { return *AbcInputArchiveManager::get(); }

    // Handles the test owns, released and deleted at its end.
    struct HandleDeleter {
        void operator()(AbcInputArchiveHandle* handle) const
        {
            AbcInput::release_archive(handle);
            delete handle;
        }
    };
    using Handle = std::unique_ptr<AbcInputArchiveHandle, HandleDeleter>;
    Handle get(const AbcFileList& files, bool up_to_date = true)
    {
        return Handle(manager().get_archive(files, up_to_date));
    }
    // The statistics' lines.
    std::vector<std::string> statistics()
    {
        CoreLogCapture log(3);
        manager().log_statistics();
        std::vector<std::string> lines;
        for (const CoreString& text : log.get_texts(3)) lines.emplace_back(text.get_data());
        return lines;
    }
    std::string user_count_line(unsigned int entry)
    {
        const std::vector<std::string> lines = statistics();
        const size_t at = 5 + 7 * size_t(entry) + 1;
        return at < lines.size() ? lines[at] : std::string();
    }
};

}  // namespace abc_io_test
