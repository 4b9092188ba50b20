// qd_host as a hostile user meets it: inputs that crashed or hung the host,
// saves onto what is not a file, and projects that lost data on their way
// through a load and a save. Each run is bounded in time (exit code 124
// when it hung).
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "host_test_fixture.h"
#include "qd_host/host_app.h"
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
    // V0 holds the first text, each next variable twice the one before.
    auto doubling = [](const char* first, int levels) {
        std::string text = std::string("variables { variables {\n    V0 \"string\" \"") + first + "\"\n";
        for (int i = 1; i < levels; ++i) {
            const std::string before = "$V" + std::to_string(i - 1);
            text += "    V" + std::to_string(i) + " \"string\" \"" + before + before + "\"\n";
        }
        return text + "} }\nContext \"a\" { FixtureItem { name \"x\" } }\n";
    };
    write_file(temp_path("doubling.project"), doubling("abcdefgh", 40));
    const HostRun run = host({temp_path("doubling.project")});
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_EQ(count(run.err, "\n"), 1) << run.err;
    EXPECT_NE(run.err.find("grows beyond 1048576 bytes where it expands '$V"), std::string::npos) << run.err;
    // Below the limit the same chain loads.
    write_file(temp_path("small.project"), doubling("ab", 10));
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

// The host's temporary sub-folders (LUTs, compiled shaders, an image history)
// sit in a folder of its own of a random name under TMPDIR that the user
// alone may enter: what another local user planted at TMPDIR/<name>, a
// folder or a link, is never written into.
TEST_F(HostFaultTest, TemporarySubFoldersAreNeverOnesPlantedInTheTemporaryFolder)
{
    const std::string tmp = temp_path("tmp");
    const std::string elsewhere = temp_path("elsewhere");
    ASSERT_EQ(mkdir(tmp.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0777), 0);
    ASSERT_EQ(mkdir((tmp + "/luts").c_str(), 0777), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), (tmp + "/osl").c_str()), 0);
    const char* saved = std::getenv("TMPDIR");
    const std::string kept = saved ? saved : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    CoreString private_folder;
    {
        HostApp app({});
        CoreString luts, osl, again;
        ASSERT_TRUE(app.request_temp_sub_folder("luts", luts));
        ASSERT_TRUE(app.request_temp_sub_folder("osl", osl));
        ASSERT_TRUE(app.request_temp_sub_folder("luts", again));
        EXPECT_EQ(again, luts);
        EXPECT_FALSE(app.request_temp_sub_folder("..", again));
        EXPECT_FALSE(app.request_temp_sub_folder("a/b", again));
        const std::string l = luts.get_data(), o = osl.get_data();
        ASSERT_TRUE(l.size() > 6 && o.size() > 5);
        EXPECT_EQ(l.rfind(tmp + "/qd-", 0), 0u) << l;
        EXPECT_NE(l, tmp + "/luts/");
        EXPECT_NE(o, tmp + "/osl/");
        const std::string parent = l.substr(0, l.size() - 5);
        EXPECT_EQ(o.substr(0, o.size() - 4), parent);
        private_folder = parent.c_str();
        for (const std::string& folder : {parent, l, o}) {
            struct stat st;
            ASSERT_EQ(lstat(folder.c_str(), &st), 0) << folder;
            EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
            EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
        }
        write_file(o + "shader.oso", "compiled");
    }
    if (saved) setenv("TMPDIR", kept.c_str(), 1);
    else unsetenv("TMPDIR");
    // The planted folder and the link's target got nothing; the private
    // folder went with the application.
    EXPECT_TRUE(SysFilesystem::get_files((tmp + "/luts").c_str(), true, nullptr).is_empty());
    EXPECT_TRUE(SysFilesystem::get_files(elsewhere.c_str(), true, nullptr).is_empty());
    EXPECT_FALSE(SysFilesystem::folder_exists(private_folder));
}

// ---- Data loss ----------------------------------------------------------------------------------

// What the loader could not place, or could only read in part, refuses the
// project with the entry's place instead of being dropped or emptied.
TEST_F(HostFaultTest, EntriesTheLoaderCannotPlaceRefuseTheProject)
{
    const std::string target = temp_path("kept.project");
    write_file(target, "kept");
    const std::string saved = read_file(temp_path("scene.project"));
    struct Case {
        const char* name;
        std::string text;
        std::string message;  // after "'<file>', "
    } cases[] = {
        {"two_names", "Context \"a\" \"b\" { FixtureItem { name \"x\" } }\n",
         "line 1, column 1: a context entry holds one name and a group"},
        {"numeric_context", "Context 5 { FixtureItem { name \"x\" } }\n",
         "line 1, column 1: the name of a context is not a string"},
        {"no_name", "Context \"a\" {\n    FixtureItem { size 2.0 }\n}\n", "line 2, column 5: the object has no name"},
        {"numeric_name", "Context \"a\" {\n    FixtureItem { name 7 }\n}\n",
         "line 2, column 19: the name of an object is not a string"},
        {"empty_name", "Context \"a\" {\n    FixtureItem { name \"\" }\n}\n",
         "line 2, column 19: the name of an object is not a string"},
        {"nested_object", "Context \"a\" {\n    FixtureItem { name \"x\"\n        FixtureItem { name \"y\" } }\n}\n",
         "line 3, column 9: an object inside an object"},
        {"size_text", "Context \"a\" {\n    FixtureItem { name \"x\" size \"big\" }\n}\n",
         "line 2, column 28: the value of 'size' is not a number"},
        {"count_fraction", "Context \"a\" {\n    FixtureItem { name \"x\" count 1.5 }\n}\n",
         "line 2, column 28: the value of 'count' is not a whole number"},
        {"target_number", "Context \"a\" {\n    FixtureItem { name \"x\" target 5 }\n}\n",
         "line 2, column 28: the value of 'target' is not an item path"},
        // Out of the class's order and after an entry that names no attribute.
        {"size_text_late", "Context \"a\" {\n    FixtureItem { name \"x\" count 2 extra 1 size \"big\" }\n}\n",
         "line 2, column 44: the value of 'size' is not a number"},
        {"count_fraction_late",
         "Context \"a\" {\n    FixtureItem { name \"x\" size 1.0 label \"l\" extra 2 count 1.5 }\n}\n",
         "line 2, column 55: the value of 'count' is not a whole number"},
        // Within and after a run of objects of one class.
        {"size_text_second", "Context \"a\" {\n    FixtureItem { name \"x\" }\n    FixtureItem { name \"y\" size \"big\" }\n}\n",
         "line 3, column 28: the value of 'size' is not a number"},
        // A run of another class between: each run checks its own class's attributes.
        {"after_another_class",
         "Context \"a\" {\n    FixtureItem { name \"x\" }\n    ProjectItem { name \"p\" size \"big\" }\n"
         "    FixtureItem { name \"y\" count 1.5 }\n}\n",
         "line 4, column 28: the value of 'count' is not a whole number"},
        {"unknown_after_run",
         "Context \"a\" {\n    FixtureItem { name \"x\" }\n    FixtureItem { name \"y\" }\n    FixtureItemX { name \"z\" }\n}\n",
         "line 4, column 5: unknown class 'FixtureItemX'"},
        // Cut right after a context's name: groups and strings are balanced.
        {"cut", saved.substr(0, saved.find("Context \"shots\"") + 16),
         "line 12, column 1: the context entry has no group"},
    };
    for (const Case& c : cases) {
        const std::string path = temp_path(std::string(c.name) + ".project");
        write_file(path, c.text);
        const HostRun run = host({path, "--save", target});
        EXPECT_EQ(run.code, 1) << c.name;
        EXPECT_EQ(run.err, "qd_host: error: '" + path + "', " + c.message + "\n") << c.name;
        EXPECT_EQ(read_file(target), "kept") << c.name;
    }
}

// Text in which nothing is a project's loaded as an empty project, and the
// save after it wrote that project over the text. An empty file, comments
// alone, a header alone, or a project's own words beside unknown ones load.
TEST_F(HostFaultTest, AFileWithNothingOfAProjectInItIsRefusedAndKept)
{
    struct Case {
        const char* name;
        const char* text;
        const char* refusal;  // empty: it loads (after "is not a project file: ")
    } cases[] = {
        {"hello.txt", "hello\n", "(the first, 'hello', at line 1, column 1)"},
        {"words.project", "\n  size 1\nlabel \"x\" yes\n", "(the first, 'size', at line 2, column 3)"},
        {"empty.project", "", ""},
        {"comments.project", "// a note\n\n// another\n", ""},
        {"header.project", "#Kelvaran_Serial_Version 1.2\n#Kelvaran_Orvanta_Project_Version 0.94\n", ""},
        {"setting.project", "comment \"later\"\nhello 1\n", ""},
        {"object.project", "hello 1\nFixtureItem { name \"rock\" }\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = temp_path(c.name);
        write_file(path, c.text);
        const HostRun run = host({path, "--save", path});
        if (*c.refusal) {
            EXPECT_EQ(run.code, 1);
            EXPECT_EQ(run.err, "qd_host: error: '" + path +
                                   "' is not a project file: none of its entries is a context, an object or a "
                                   "project setting " +
                                   c.refusal + "\n");
            EXPECT_EQ(read_file(path), c.text);
        } else {
            EXPECT_EQ(run.code, 0) << run.err;
            EXPECT_EQ(count(run.out, "Saved '"), 1) << run.out;
        }
    }
    // A file read in by a directive is held to the same rule, in its own name.
    write_file(temp_path("notes.project"), "hello\n");
    write_file(temp_path("shot.project"), "Context \"shot\" {\n    import_project(\"notes.project\", \"skip\", \"skip\")\n}\n");
    const HostRun imported = host({temp_path("shot.project")});
    EXPECT_EQ(imported.code, 1);
    EXPECT_EQ(imported.err, "qd_host: error: '" + temp_path("notes.project") +
                                "' is not a project file: none of its entries is a context, an object or a project "
                                "setting (the first, 'hello', at line 1, column 1)\n");
}

// A variable whose value does not fit its type, or a type without a value,
// refuses the project with one error naming the variable and its line; the
// save that follows leaves its target as it was (a double "1.5" was saved
// as 0.0, a lone "string" as the value "string").
TEST_F(HostFaultTest, AVariableThatDoesNotFitItsTypeRefusesTheProject)
{
    const std::string target = temp_path("kept.project");
    write_file(target, "kept");
    struct Case {
        const char* name;
        const char* text;
        const char* message;
    } cases[] = {
        {"double_text", "variables { variables { A \"double\" \"1.5\" } }\nContext \"a\" { FixtureItem { name \"x\" } }\n",
         "The variable 'A' at line 1 has the type \"double\" but its value is not a number"},
        {"no_value", "variables {\n    variables {\n        A \"string\"\n    }\n}\nContext \"a\" { FixtureItem { name \"x\" } }\n",
         "The variable 'A' at line 3 has the type \"string\" but no value"},
    };
    for (const Case& c : cases) {
        const std::string path = temp_path(std::string(c.name) + ".project");
        write_file(path, c.text);
        const HostRun run = host({path, "--save", target});
        EXPECT_EQ(run.code, 1) << c.name;
        EXPECT_EQ(run.err, "qd_host: error: cannot load '" + path + "': " + c.message + "\n") << c.name;
        EXPECT_EQ(read_file(target), "kept") << c.name;
    }
}

// Objects that are each other's instance sources refuse the project with one
// error naming the ring (the host ended on them), as an instance of itself
// does; the save that follows leaves its target as it was.
TEST_F(HostFaultTest, ARingOfInstanceSourcesRefusesTheProject)
{
    const std::string target = temp_path("kept.project");
    write_file(target, "kept");
    struct Case {
        const char* name;
        const char* text;
        const char* message;
    } cases[] = {
        {"self", "Context \"lib\" { FixtureItem { name \"a\" source \"project://lib/a\" } }\n",
         "Failed to load object 'a'"},
        {"two", "Context \"lib\" {\n    FixtureItem { name \"a\" source \"project://lib/b\" }\n"
                "    FixtureItem { name \"b\" source \"project://lib/a\" }\n}\n",
         "Failed to load object 'b': its instance sources make a ring: 'project://lib/b' -> 'project://lib/a' -> "
         "'project://lib/b'"},
        {"three", "Context \"lib\" {\n    FixtureItem { name \"a\" source \"project://lib/b\" }\n"
                  "    FixtureItem { name \"b\" source \"project://lib/c\" }\n"
                  "    FixtureItem { name \"c\" source \"project://lib/a\" }\n}\n",
         "Failed to load object 'c': its instance sources make a ring: 'project://lib/c' -> 'project://lib/a' -> "
         "'project://lib/b' -> 'project://lib/c'"},
        {"two_contexts", "Context \"a\" { FixtureItem { name \"x\" source \"project://b/y\" } }\n"
                         "Context \"b\" { FixtureItem { name \"y\" source \"project://a/x\" } }\n",
         "Failed to load object 'y': its instance sources make a ring: 'project://b/y' -> 'project://a/x' -> "
         "'project://b/y'"},
    };
    for (const Case& c : cases) {
        const std::string path = temp_path(std::string(c.name) + ".project");
        write_file(path, c.text);
        const HostRun run = host({path, "--save", target});
        EXPECT_EQ(run.code, 1) << c.name;
        EXPECT_EQ(run.err, "qd_host: error: cannot load '" + path + "': " + c.message + "\n") << c.name;
        EXPECT_EQ(read_file(target), "kept") << c.name;
    }
}

TEST_F(HostFaultTest, ACurveWithABadKeyRefusesTheLoad)
{
    const char* const keys[] = {"key 7 10.0 5.0", "key 0 10.0 nan", "key 0 -1.0 5.0", "key 0 10.0"};
    for (const char* key : keys) {
        const std::string path = temp_path("curve.project");
        write_file(path, std::string("Context \"lib\" {\n    FixtureItem {\n        name \"rock\"\n"
                                     "        size { value[] { fcurve { key 0 0.0 1.0 ") +
                             key + " } } }\n    }\n}\n");
        const HostRun run = host({path, "--save", temp_path("out.project")});
        EXPECT_EQ(run.code, 1) << key;
        EXPECT_EQ(run.err, "qd_host: error: cannot load '" + path + "': (4:26) The animation curve of "
                           "'project://lib/rock.size' holds a key it cannot read (an unknown type, a value that is not "
                           "a finite number, a time before the one before, or a missing value)\n")
            << key;
        EXPECT_FALSE(SysFilesystem::file_exists(temp_path("out.project").c_str())) << key;
    }
}

TEST_F(HostFaultTest, AReferenceToAMissingItemRefusesTheLoad)
{
    write_file(temp_path("missing.project"), "Context \"a\" {\n    FixtureItem { name \"x\" target \"project://nowhere/rock\" }\n}\n");
    const HostRun run = host({temp_path("missing.project"), "--save", temp_path("out.project")});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "qd_host: error: cannot load '" + temp_path("missing.project") +
                           "': (2:28) The reference 'project://a/x.target' names 'project://nowhere/rock', which does "
                           "not exist\n");
    EXPECT_FALSE(SysFilesystem::file_exists(temp_path("out.project").c_str()));
}

// A reference with a class filter to an item that is not there keeps its
// path in a placeholder of that class, and the load goes on: the user is
// warned all the same (the load said nothing). One to an item written later
// in the file is no such reference.
TEST_F(HostFaultTest, AFilteredReferenceToAMissingItemIsWarnedOfAndKept)
{
    const std::string declared = "custom_attributes { reference \"other\" { filter \"FixtureItem\" value ";
    write_file(temp_path("filtered.project"),
               "Context \"a\" {\n    FixtureItem { name \"x\" " + declared +
                   "\"project://nowhere/rock\" } } }\n    FixtureItem { name \"z\" " + declared +
                   "\"project://a/y\" } } }\n    FixtureItem { name \"y\" }\n}\n");
    const HostRun run = host({temp_path("filtered.project"), "--save", temp_path("out.project")});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "Warning: (2:89) The reference 'project://a/x.other' names 'project://nowhere/rock', which does "
                       "not exist: a placeholder stands for it.\n");
    const std::string saved = read_file(temp_path("out.project"));
    EXPECT_NE(saved.find("value \"project://nowhere/rock\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("value \"y\" }"), std::string::npos) << saved;
}

TEST_F(HostFaultTest, ControlCharactersAreSavedEscapedAndLoadBackTheSame)
{
    const std::string first = temp_path("first.project"), second = temp_path("second.project");
    for (const char* value : {"a\x01" "b", "a\x1b[0m", "a\x7f" "b", "tab\there"}) {
        const HostRun run = host({temp_path("scene.project"), "--set", std::string("project://shots/pebble.label=") + value,
                                  "--save", first});
        ASSERT_EQ(run.code, 0) << run.err;
        const std::string text = read_file(first);
        for (const char c : text) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7f)) << int(c);
        const HostRun again = host({first, "--save", second});
        ASSERT_EQ(again.code, 0) << again.err;
        EXPECT_EQ(read_file(second), text);
        const HostRun print = host({first, "--print", "project://shots/pebble"});
        std::string escaped;
        for (const char c : std::string(value)) {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "\\x%02x", static_cast<unsigned char>(c));
            escaped += c == '\t' ? std::string("\\t") : (c < 0x20 || c == 0x7f) ? std::string(hex) : std::string(1, c);
        }
        EXPECT_NE(print.out.find("label \"" + escaped + "\""), std::string::npos) << print.out;
    }
}

TEST_F(HostFaultTest, ASaveThatNestsDeeperThanAReadTakesIsRefused)
{
    // 998 nested contexts in one file, and an import inside with two more levels.
    std::string text;
    for (int i = 0; i < 998; ++i) text += "Context \"c" + std::to_string(i) + "\" {\n";
    text += "import_project(\"deep.project\", \"skip\", \"skip\")\n";
    for (int i = 0; i < 998; ++i) text += "}\n";
    write_file(temp_path("nested.project"), text);
    write_file(temp_path("deep.project"), "Context \"d\" { Context \"e\" { FixtureItem { name \"x\" } } }\n");
    const std::string target = temp_path("out.project");
    write_file(target, "kept");
    const HostRun run = host({temp_path("nested.project"), "--save", target});
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_EQ(run.err, "qd_host: error: cannot save '" + target + "': ParserFile.write: Can't save project '" + target +
                           "': its groups nest deeper than 1000 levels, which no read takes back\n");
    EXPECT_EQ(read_file(target), "kept");
}

// Files that bring each other in, one a level deeper than the one before:
// past the stated depths the load is refused with where it stopped, never
// ended by the stack (a chain of 12,800 referenced files overflowed it).
TEST_F(HostFaultTest, FilesNestedPastTheStatedDepthsAreRefused)
{
    struct Case {
        const char* what;
        const char* link;  // how chain_i brings in chain_{i+1}
        int files;
        const char* max_context_depth;
        int refused_at;  // the file named in the message, or -1 when the chain loads
        const char* message;
    };
    const Case cases[] = {
        {"references", "Context \"next\" { reference_file(\"%s\") }", 30, "40", 19,
         "' refers to other files from contexts nested 40 levels deep, past the 40 levels a load takes"},
        {"references within the depth", "Context \"next\" { reference_file(\"%s\") }", 20, "40", -1, ""},
        {"imports into deep contexts", "Context \"next\" { import_project(\"%s\", \"skip\", \"skip\") }", 60, "40", 20,
         "' imports 'chain_21.project' into contexts nested deeper than 40 levels"},
        {"imports", "Context \"next\" { import_project(\"%s\", \"skip\", \"skip\") }", 2002, nullptr, 2000,
         "' imports 'chain_2001.project' below more than 2000 nested imports"},
        {"saved references", "Reference \"next\" { options { filename \"%s\" } }", 2002, nullptr, 2001,
         "' is referred to below more than 2000 nested files"},
        {"saved references within the depth", "Reference \"next\" { options { filename \"%s\" } }", 400, nullptr, -1,
         ""},
    };
    for (const Case& c : cases) {
        const std::string folder = temp_path(std::string("chain_") + std::to_string(&c - cases));
        ASSERT_TRUE(SysFilesystem::create_folder(folder.c_str(), false)) << folder;
        for (int i = 0; i < c.files; ++i) {
            std::string text = "FixtureItem { name \"o\" }\n";
            if (i + 1 < c.files) {
                char link[256];
                std::snprintf(link, sizeof(link), c.link, ("chain_" + std::to_string(i + 1) + ".project").c_str());
                text += std::string(link) + "\n";
            }
            write_file(folder + "/chain_" + std::to_string(i) + ".project", text);
        }
        launcher_.clear();
        if (c.max_context_depth)
            launcher_ = {"/usr/bin/env", std::string("QD_HOST_MAX_CONTEXT_DEPTH=") + c.max_context_depth};
        const HostRun run = host({folder + "/chain_0.project"});
        if (c.refused_at < 0) {
            EXPECT_EQ(run.code, 0) << c.what << ": " << run.err;
            EXPECT_NE(run.out.find(": " + std::to_string(c.files) + " objects"), std::string::npos) << c.what << run.out;
            continue;
        }
        EXPECT_EQ(run.code, 1) << c.what;
        EXPECT_EQ(run.err, "qd_host: error: '" + folder + "/chain_" + std::to_string(c.refused_at) + ".project" +
                               c.message + "\n")
            << c.what;
    }
}

// A problem in a file that the project imports or refers to is told in that
// file's own name and refuses the load the same way as in the project.
TEST_F(HostFaultTest, ProblemsInImportedAndReferencedFilesNameTheirFile)
{
    const std::string broken = temp_path("broken.project");
    write_file(broken, "Context \"b\" {\n    FixtureItem { name \"x\" size 2.5 = }\n}\n");
    const std::string message = "qd_host: error: '" + broken + "', line 2, column 36: parse error: Entry '=' wrongly placed\n";
    for (const char* directive : {"reference_file(\"broken.project\")", "import_project(\"broken.project\", \"skip\", \"skip\")"}) {
        write_file(temp_path("shot.project"), std::string("Context \"shot\" {\n    ") + directive + "\n}\n");
        const HostRun run = host({temp_path("shot.project"), "--save", temp_path("out.project")});
        EXPECT_EQ(run.code, 1) << directive;
        EXPECT_EQ(run.err, message) << directive;
    }
    // A saved reference context is checked the same way.
    write_file(temp_path("saved.project"), "Reference \"r\" { options { filename \"broken.project\" } }\n");
    const HostRun saved = host({temp_path("saved.project")});
    EXPECT_EQ(saved.code, 1);
    EXPECT_EQ(saved.err, message);
    // And an entry the loader cannot place in an imported file.
    write_file(broken, "Context \"b\" {\n    FixtureItem { name \"x\" count 1.5 }\n}\n");
    write_file(temp_path("shot.project"), "Context \"shot\" {\n    import_project(\"broken.project\", \"skip\", \"skip\")\n}\n");
    const HostRun entry = host({temp_path("shot.project")});
    EXPECT_EQ(entry.code, 1);
    EXPECT_EQ(entry.err, "qd_host: error: '" + broken + "', line 2, column 28: the value of 'count' is not a whole number\n");
}

TEST_F(HostFaultTest, ASaveOverAFileTheProjectReadsIsRefused)
{
    const std::string backdrop = "FixtureItem { name \"chair\" size 4.0 }\n";
    write_file(temp_path("backdrop.project"), backdrop);
    write_file(temp_path("shot.project"), "Context \"shot\" {\n    reference_file(\"backdrop.project\")\n}\n");
    write_file(temp_path("imports.project"), "Context \"shot\" {\n    import_project(\"backdrop.project\", \"skip\", \"skip\")\n}\n");
    for (const char* project : {"shot.project", "imports.project"}) {
        const HostRun run = host({temp_path(project), "--save", temp_path("backdrop.project")});
        EXPECT_EQ(run.code, 1) << project;
        EXPECT_EQ(run.err, "qd_host: error: cannot save '" + temp_path("backdrop.project") +
                               "': the project imports or refers to that file\n")
            << project;
        EXPECT_EQ(read_file(temp_path("backdrop.project")), backdrop);
    }
    // Saving the project over itself stays allowed.
    const HostRun self = host({temp_path("shot.project"), "--save", temp_path("shot.project")});
    EXPECT_EQ(self.code, 0) << self.err;
}

TEST_F(HostFaultTest, AnExpressionThatReadsItselfIsRefusedAsACycle)
{
    // Each value is "<attribute> { value ... expression ... }" of item a or b in context "lib".
    auto project = [](const std::string& a, const std::string& b) {
        // The version line makes the reader take backslash escapes in strings.
        return "#Kelvaran_Serial_Version 1.2\nContext \"lib\" {\n    FixtureItem { name \"a\" " + a + " }\n    FixtureItem { name \"b\" " + b + " }\n}\n";
    };
    const std::string reads_a_label = "label { value \"x\" expression \"get_string(\\\"project://lib/a.label\\\")\" }";
    struct Case {
        std::string a, b, cyclic;
    } cases[] = {
        // Texts are not joined here: the expression library's string operators
        // free with the wrong delete, which the address checker stops on.
        {"label { value \"x\" expression \"get_string(\\\"label\\\")\" }", "", "project://lib/a.label[0]"},
        {"size { value 1 expression \"get_double(\\\"size\\\") + 1\" }", "", "project://lib/a.size[0]"},
        // Through another item: a reads b, b reads a.
        {"label { value \"x\" expression \"get_string(\\\"project://lib/b.label\\\")\" }", reads_a_label,
         "project://lib/a.label[0]"},
    };
    const std::string target = temp_path("out.project");
    for (const Case& c : cases) {
        write_file(temp_path("cycle.project"), project(c.a, c.b));
        write_file(target, "kept");
        const HostRun run = host({temp_path("cycle.project"), "--save", target});
        EXPECT_EQ(run.code, 1) << c.a;
        EXPECT_EQ(run.err, "qd_host: error: cannot load '" + temp_path("cycle.project") + "': the expression of '" +
                               c.cyclic + "' reads its own value (a cyclic dependency)\n")
            << c.a;
        EXPECT_EQ(read_file(target), "kept") << c.a;
    }
    // One that reads another value loads, and saves back the same each time.
    write_file(temp_path("chain.project"), project("label \"stone\"", reads_a_label));
    const HostRun first = host({temp_path("chain.project"), "--save", target});
    ASSERT_EQ(first.code, 0) << first.err;
    const std::string saved = read_file(target);
    EXPECT_NE(saved.find("value \"stone\""), std::string::npos) << saved;
    const HostRun again = host({target, "--save", target});
    ASSERT_EQ(again.code, 0) << again.err;
    // The load evaluates b's expression again and dates b when the clock's
    // second has turned since the first save: compare all but that date.
    const auto undated = [](const std::string& text) {
        std::string out;
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(at, end - at);
            if (line.find("#modified") == std::string::npos) out += line + "\n";
            at = end + 1;
        }
        return out;
    };
    EXPECT_EQ(undated(read_file(target)), undated(saved));
}

// Saved into another folder, a project names its referenced files from there.
TEST_F(HostFaultTest, ASaveInAnotherFolderRewritesRelativeReferences)
{
    for (const char* folder : {"a", "a/sets", "b", "b/deep"}) ASSERT_EQ(mkdir(temp_path(folder).c_str(), 0700), 0);
    write_file(temp_path("a/backdrop.project"), "FixtureItem { name \"chair\" size 4.0 }\n");
    write_file(temp_path("a/sets/lamp.project"), "FixtureItem { name \"lamp\" }\n");
    write_file(temp_path("a/shot.project"), "Context \"shot\" {\n    reference_file(\"backdrop.project\")\n"
                                            "    Context \"more\" { reference_file(\"sets/lamp.project\") }\n}\n");
    struct Case {
        const char* target;
        const char* backdrop;  // the names the saved file holds
        const char* lamp;
    } cases[] = {
        {"b/shot.project", "../a/backdrop.project", "../a/sets/lamp.project"},
        {"b/deep/shot.project", "../../a/backdrop.project", "../../a/sets/lamp.project"},
        {"a/sets/shot.project", "../backdrop.project", "lamp.project"},
        {"a/again.project", "backdrop.project", "sets/lamp.project"},  // the same folder keeps the names
    };
    for (const Case& c : cases) {
        const std::string target = temp_path(c.target);
        const HostRun run = host({temp_path("a/shot.project"), "--save", target});
        ASSERT_EQ(run.code, 0) << c.target << "\n" << run.err;
        const std::string saved = read_file(target);
        EXPECT_NE(saved.find(std::string("filename \"") + c.backdrop + "\""), std::string::npos) << saved;
        EXPECT_NE(saved.find(std::string("filename \"") + c.lamp + "\""), std::string::npos) << saved;
        const HostRun again = host({target, "--print", "project://shot/backdrop/chair", "--print", "project://shot/more/lamp/lamp"});
        EXPECT_EQ(again.code, 0) << c.target << "\n" << again.err;
    }
}

// A relative name is opened where it was checked (the project's folder),
// not in the folder the host runs from.
TEST_F(HostFaultTest, ARelativeNameOpensTheFileBesideTheProject)
{
    ASSERT_EQ(mkdir(temp_path("p").c_str(), 0700), 0);
    write_file(temp_path("p/props.project"), "FixtureItem { name \"right\" }\n");
    write_file(temp_path("props.project"), "FixtureItem { name \"wrong\" }\n");
    for (const char* directive : {"import_project(\"props.project\", \"skip\", \"skip\")", "reference_file(\"props.project\")"}) {
        write_file(temp_path("p/shot.project"), std::string("Context \"shot\" {\n    ") + directive + "\n}\n");
        // The host runs from the temporary folder, which holds its own props.project.
        CoreVector<CoreString> args;
        for (const char* arg : {"-c", "cd \"$0\" && exec \"$@\""}) args.add(arg);
        for (const std::string& arg : {temp_folder(), std::string("/usr/bin/timeout"), std::string(s_time_bound),
                                       std::string(QD_HOST_PROGRAM), std::string("--modules"),
                                       std::string(QD_HOST_FIXTURE_MODULES), std::string("p/shot.project"),
                                       std::string("--print"), std::string("project://shot/props/right")})
            args.add(arg.c_str());
        int code = -1;
        const std::string out = temp_path("out.txt"), err = temp_path("err.txt");
        sys_launch_process_and_capture("/bin/sh", args, out.c_str(), err.c_str(), code);
        EXPECT_EQ(code, 0) << directive << "\n" << read_file(err);
        EXPECT_NE(read_file(out).find("name \"right\""), std::string::npos) << directive << "\n" << read_file(out);
    }
}

TEST_F(HostFaultTest, SetsTheFrameworkOrTheValueRefusesAreRefusedWithTheirReason)
{
    const std::string target = temp_path("kept.project");
    write_file(target, "kept");
    struct Case {
        const char* set;
        const char* message;
    } cases[] = {
        // pebble refers to rock; rock referring to pebble would close a cycle.
        {"project://lib/rock.target=project://shots/pebble",
         "the value 'project://shots/pebble' is refused by 'project://lib/rock.target': it would make a cycle of "
         "dependencies"},
        {"project://lib/rock.size=3",
         "the attribute 'project://lib/rock.size' is animated: its curve gives its values, not a set"},
        {"project://shots/pebble.count=2147483648",
         "the value '2147483648' is refused by 'project://shots/pebble.count': it is outside the whole-number range "
         "-2147483648 to 2147483647"},
        {"project://shots/pebble.count=-99999999999999999999",
         "the value '-99999999999999999999' is refused by 'project://shots/pebble.count': it is outside the "
         "whole-number range -2147483648 to 2147483647"},
    };
    for (const Case& c : cases) {
        const HostRun run = host({temp_path("scene.project"), "--set", c.set, "--print", "project://lib/rock", "--save", target});
        EXPECT_EQ(run.code, 1) << c.set;
        EXPECT_EQ(run.err, std::string("qd_host: error: --set '") + c.set + "': " + c.message + "\n") << c.set;
        EXPECT_EQ(run.out.find("SetValue"), std::string::npos) << run.out;
        EXPECT_EQ(read_file(target), "kept") << c.set;
    }
    // The edge case that fits still sets.
    const HostRun fits = host({temp_path("scene.project"), "--set", "project://shots/pebble.count=2147483647", "--print",
                               "project://shots/pebble"});
    EXPECT_EQ(fits.code, 0) << fits.err;
    EXPECT_NE(fits.out.find("count 2147483647"), std::string::npos) << fits.out;
}

}  // namespace
