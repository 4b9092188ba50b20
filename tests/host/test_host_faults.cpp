// qd_host as a hostile user meets it: inputs that crashed or hung the host,
// saves onto what is not a file, and projects that lost data on their way
// through a load and a save. Each run is bounded in time (exit code 124
// when it hung).
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "host_test_fixture.h"
#include "qd_system/sys_filesystem.h"

namespace {

using namespace host_test;

class HostFaultTest : public HostTest {
protected:
    std::string fifo(const std::string& name) const
    {
        const std::string path = temp_path(name);
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
        return path;
    }
    static bool is_fifo(const std::string& path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    }
};

// ---- Crashes and a hang ------------------------------------------------------------------------

TEST_F(HostFaultTest, VariablesThatDoubleAtEachLevelAreRefusedPastTheLimit)
{
    std::string text = "variables { variables {\n    V0 \"string\" \"abcdefgh\"\n";
    for (int i = 1; i < 40; ++i)
        text += "    V" + std::to_string(i) + " \"string\" \"$V" + std::to_string(i - 1) + "$V" + std::to_string(i - 1) +
                "\"\n";
    text += "} }\nContext \"a\" { FixtureItem { name \"x\" } }\n";
    write_file(temp_path("doubling.project"), text);
    const HostRun run = host({temp_path("doubling.project")});
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_EQ(count(run.err, "\n"), 1) << run.err;
    EXPECT_NE(run.err.find("grows beyond 1048576 bytes where it expands '$V"), std::string::npos) << run.err;
    // Below the limit the same chain loads.
    std::string small = "variables { variables {\n    V0 \"string\" \"ab\"\n";
    for (int i = 1; i < 10; ++i)
        small += "    V" + std::to_string(i) + " \"string\" \"$V" + std::to_string(i - 1) + "$V" + std::to_string(i - 1) +
                 "\"\n";
    small += "} }\n";
    write_file(temp_path("small.project"), small);
    const HostRun fine = host({temp_path("small.project")});
    EXPECT_EQ(fine.code, 0) << fine.err;
}

TEST_F(HostFaultTest, AModuleThatFailsToRegisterIsNamedAndPassedOver)
{
    const HostRun run = host({"--modules", QD_HOST_FAILING_MODULES, temp_path("scene.project")});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out.rfind("Loaded '" + temp_path("scene.project") + "': 5 objects", 0), 0u) << run.out;
    const std::string folder = QD_HOST_FAILING_MODULES;
    EXPECT_NE(run.err.find("module '" + folder + "/throwing_module.so' failed to register its classes (no licence for "
                           "this module): skipped."),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("module '" + folder + "/null_class_module.so' handed back a null class: ignored."),
              std::string::npos)
        << run.err;
    // The class the failed module registered before it threw is gone with it.
    write_file(temp_path("half.project"), "Context \"a\" { HalfMade { name \"x\" } }\n");
    const HostRun half = host({"--modules", QD_HOST_FAILING_MODULES, temp_path("half.project")});
    EXPECT_EQ(half.code, 1);
    EXPECT_NE(half.err.find("unknown class 'HalfMade'"), std::string::npos) << half.err;
}

TEST_F(HostFaultTest, WhatIsNotARegularFileIsRefusedAtOnce)
{
    const std::string pipe = fifo("pipe.project");
    write_file(temp_path("sub.txt"), "x");
    struct Case {
        const char* name;
        std::string text;
        std::string message;  // after "qd_host: error: "
    } cases[] = {
        {"", "", "cannot load '" + pipe + "': it is not a regular file"},
        {"folder.project", "", ""},
        {"ref.project", "Context \"a\" { reference_file(\"pipe.project\") }\n",
         "'@' refers to 'pipe.project', which is not a regular file"},
        {"imp.project", "Context \"a\" { import_project(\"pipe.project\", \"skip\", \"skip\") }\n",
         "'@' refers to 'pipe.project', which is not a regular file"},
        {"zero.project", "Context \"a\" { import_project(\"/dev/zero\", \"skip\", \"skip\") }\n",
         "'@' refers to '/dev/zero', which is not a regular file"},
        {"inc.project", "#include \"pipe.project\"\nContext \"a\" { }\n",
         "cannot load '@': File 'pipe.project' is not a regular file: it cannot be included"},
        {"inc_zero.project", "#include \"/dev/zero\"\nContext \"a\" { }\n",
         "cannot load '@': File '/dev/zero' is not a regular file: it cannot be included"},
    };
    ASSERT_EQ(mkdir(temp_path("folder.project").c_str(), 0700), 0);
    for (const Case& c : cases) {
        const std::string path = *c.name ? temp_path(c.name) : pipe;
        if (!c.text.empty()) write_file(path, c.text);
        std::string message = c.message;
        for (size_t at; (at = message.find('@')) != std::string::npos;) message.replace(at, 1, path);
        const HostRun run = host({path});
        EXPECT_EQ(run.code, 1) << path << "\n" << run.err;
        if (!message.empty()) {
            EXPECT_EQ(run.err, "qd_host: error: " + message + "\n") << path;
        }
        EXPECT_EQ(count(run.err, "\n"), 1) << run.err;
    }
    // A FIFO named like a module in a module folder is not tried.
    ASSERT_EQ(mkdir(temp_path("modules").c_str(), 0700), 0);
    fifo("modules/pipe.so");
    const HostRun modules = host({"--modules", temp_path("modules"), temp_path("scene.project")});
    EXPECT_EQ(modules.code, 0) << modules.err;
    EXPECT_NE(modules.err.find("'" + temp_path("modules") + "/pipe.so' is not a regular file: skipped."),
              std::string::npos)
        << modules.err;
}

// ---- Unsafe saves ------------------------------------------------------------------------------

TEST_F(HostFaultTest, ASaveOntoWhatIsNotARegularFileIsRefusedAndLeavesIt)
{
    std::vector<std::string> targets{fifo("out.fifo")};
    // As root a device node can be made: a null device of our own.
    if (mknod(temp_path("null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) targets.push_back(temp_path("null"));
    ASSERT_EQ(symlink(temp_path("out.fifo").c_str(), temp_path("link.project").c_str()), 0);
    targets.push_back(temp_path("link.project"));
    for (const std::string& target : targets) {
        const HostRun run = host({temp_path("scene.project"), "--save", target});
        EXPECT_EQ(run.code, 1) << target;
        EXPECT_EQ(run.err, "qd_host: error: cannot save '" + target + "': '" + target +
                               "' is not a regular file: it is not replaced\n")
            << target;
        struct stat st;
        ASSERT_EQ(lstat(target.c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode)) << target;
    }
    EXPECT_TRUE(is_fifo(temp_path("out.fifo")));
    // A link to a regular file is saved through.
    write_file(temp_path("real.project"), "old");
    ASSERT_EQ(symlink(temp_path("real.project").c_str(), temp_path("to_real.project").c_str()), 0);
    const HostRun through = host({temp_path("scene.project"), "--save", temp_path("to_real.project")});
    EXPECT_EQ(through.code, 0) << through.err;
    EXPECT_NE(read_file(temp_path("real.project")).find("Context \"lib\""), std::string::npos);
}

TEST_F(HostFaultTest, ASaveRemovesTemporariesThatKilledSavesLeft)
{
    // A temporary of a save whose process is gone, and one of a save still running (this process).
    const std::string stale = temp_path(".~out.project.999999999.abcdefghijkl.tmp");
    const std::string live = temp_path(".~out.project." + std::to_string(getpid()) + ".abcdefghijkl.tmp");
    const std::string other = temp_path("notes.tmp");
    for (const std::string& path : {stale, live, other}) write_file(path, "partial");
    const HostRun run = host({temp_path("scene.project"), "--save", temp_path("out.project")});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_FALSE(SysFilesystem::file_exists(stale.c_str()));
    EXPECT_TRUE(SysFilesystem::file_exists(live.c_str()));
    EXPECT_TRUE(SysFilesystem::file_exists(other.c_str()));
    // Nothing else of the save is left beside its target.
    const CoreVector<CoreString> files = SysFilesystem::get_files(temp_folder().c_str(), true, nullptr);
    for (const CoreString& name : files) {
        const std::string text = name.get_data();
        EXPECT_TRUE(text.rfind(".~", 0) != 0 || temp_path(text) == live) << text;
    }
}

}  // namespace
