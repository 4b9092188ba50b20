// The output archive handle: refusals with their messages, the writer text
// and time sampling of a new archive, copies sharing one writer (the file
// appears when the last lets go), and a failed write that leaves the
// earlier file as it was and no other file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <dirent.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "abc_io_test_support.h"
#include "qd_alembic_io/abc_output_archive_handle.h"
#include "qd_appcore/testing/app_test_app.h"

namespace {

using namespace abc_io_test;

// Each test opens an AbcOutputArchiveHandle on a path in a temporary folder and judges the outcome
// from the disk: files_in shows whether anything besides the target was left there, and contents
// reads a file back byte for byte. The target appears when the last copy of the handle is reset,
// so a test must let go of its copies, and of the Alembic objects made from them, before it looks.
std::vector<std::string> files_in(const std::string& folder)
{
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, just as an empty one does. readdir
    // promises no order, which does not matter while the tests expect one name at most.
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class OutputArchiveTest : public CoreTempFolderTest {
protected:
    // Passed to each handle; its version name ends up in the writer text that the second test
    // reads back.
    AppTestApp m_app;
};

TEST_F(OutputArchiveTest, RefusalsLeaveAnInvalidHandleAndTheirMessage)
{
    struct Case {
        std::string name;
        std::string message;
    };
    // The parent folders do not exist, so creation fails inside the library and leaves text in the
    // error log, while the empty name yields the handle's message alone.
    const std::string missing = temp_path("no/such/folder/out.abc");
    for (const Case& c : {Case{"", "Failed to create the Alembic output file: filename is empty.\n"},
                          Case{missing, "Failed to create the output Alembic file '" + missing + "'.\n"}}) {
        // The capture must exist before the handle, whose constructor writes the messages.
        CoreLogCapture log(1);
        AbcOutputArchiveHandle handle(c.name.c_str(), 1.0 / 24.0, 0.0, m_app);
        EXPECT_FALSE(handle.is_valid()) << c.name;
        EXPECT_EQ(handle.get_time_sampling_index(), 0u) << c.name;
        EXPECT_EQ(std::string(handle.get_filename().get_data()), c.name);
        EXPECT_TRUE(log.contains(c.message.c_str(), 1)) << log.get_all_text().get_data();
        // The library's own text, for the caller's messages.
        EXPECT_EQ(handle.get_error_log().is_empty(), c.name.empty()) << c.name;
        if (!c.name.empty()) {
            EXPECT_TRUE(log.contains("Alembic error log:\n", 1));
        }
    }
    EXPECT_TRUE(files_in(temp_folder()).empty());
}

TEST_F(OutputArchiveTest, ANewArchiveCompletedWhenTheLastCopyLetsGo)
{
    const std::string path = temp_path("out.abc");
    AbcOutputArchiveHandle handle(path.c_str(), 1.0 / 24.0, 0.0, m_app);
    ASSERT_TRUE(handle.is_valid()) << handle.get_error_log().get_data();
    // Alembic gives each archive a default time sampling at index 0, so the one made from the step
    // and start lands at 1.
    EXPECT_EQ(handle.get_time_sampling_index(), 1u);
    const Abc::TimeSamplingPtr sampling = handle.get_archive().getTimeSampling(1);
    ASSERT_TRUE(sampling);
    // Sample 24 of a sampling that starts at 0 with a step of 1/24 lies at 24 * 1/24 = 1.
    EXPECT_EQ(sampling->getSampleTime(24), 1.0);
    // The temporary object ends with this statement. A named one would hold on to the archive and
    // keep the resets below from completing the file.
    Abc::OObject(handle.get_archive().getTop(), "exported");

    AbcOutputArchiveHandle copy(handle);
    AbcOutputArchiveHandle assigned = copy;
    EXPECT_EQ(copy.get_time_sampling_index(), 1u);
    EXPECT_EQ(std::string(assigned.get_filename().get_data()), path);
    // Resetting one copy empties that copy alone; the writer lives on in the other two.
    handle.reset();
    EXPECT_FALSE(handle.is_valid());
    EXPECT_EQ(handle.get_time_sampling_index(), 0u);
    copy.reset();
    // One copy still writes: nothing at the target yet.
    EXPECT_FALSE(std::ifstream(path).good());
    EXPECT_TRUE(assigned.is_valid());
    assigned.reset();
    ASSERT_TRUE(std::ifstream(path).good());
    EXPECT_EQ(files_in(temp_folder()), std::vector<std::string>{"out.abc"});

    // With the quiet policy a read failure shows in valid() and the error log instead of an
    // exception.
    Abc::IArchive archive(Alembic::AbcCoreOgawa::ReadArchive(), path, Abc::ErrorHandler::kQuietNoopPolicy);
    ASSERT_TRUE(archive.valid()) << archive.getErrorLog();
    std::string writer, version, date, description;
    uint32_t api = 0;
    Abc::GetArchiveInfo(archive, writer, version, api, date, description);
    EXPECT_EQ(writer, std::string("Kelvaran Orvanta ") + m_app.get_version_name().get_data());
    EXPECT_EQ(description, "");
    // ctime's form without its line end: "Tue Dec 29 16:00:00 2026".
    EXPECT_EQ(date.size(), 24u) << date;
    EXPECT_EQ(archive.getTop().getNumChildren(), 1u);
}

TEST_F(OutputArchiveTest, AFailedWriteLeavesTheEarlierFile)
{
    const std::string path = temp_path("out.abc");
    std::ofstream(path, std::ios::binary) << "earlier";
    {
        // Writes past 4 KiB fail as on a full disk.
        struct rlimit previous;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
        struct sigaction ignore = {}, old = {};
        // The default action of SIGXFSZ ends the process. Ignored, it lets the write call return
        // an error, which the library then has to handle.
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &old);
        struct rlimit small = previous;
        // Just the soft limit is lowered; the hard limit stays, so the process may raise it again
        // without privileges.
        small.rlim_cur = 4096;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        {
            AbcOutputArchiveHandle handle(path.c_str(), 1.0, 0.0, m_app);
            ASSERT_TRUE(handle.is_valid());
            Abc::OObject object(handle.get_archive().getTop(), "big");
            // 100000 floats are 400000 bytes, far past the 4096 allowed.
            std::vector<float> values(100000, 1.0f);
            Abc::OArrayProperty(object.getProperties(), "values", Abc::DataType(Util::kFloat32POD))
                .set(Abc::ArraySample(values.data(), Abc::DataType(Util::kFloat32POD), Abc::Dimensions(values.size())));
            // The object goes first, since it holds on to the archive and would keep the handle's
            // reset from being the last.
            object.reset();
            handle.reset();
        }
        // The limit and the signal action belong to the whole process, so both are put back before
        // the checks and the tests that follow.
        setrlimit(RLIMIT_FSIZE, &previous);
        sigaction(SIGXFSZ, &old, nullptr);
    }
    EXPECT_EQ(contents(path), "earlier");
    EXPECT_EQ(files_in(temp_folder()), std::vector<std::string>{"out.abc"});
}

}  // namespace
