// qd_host run as a process on small projects: loads, edits, prints, saves,
// statistics, and one clear message with a failing exit code for each bad
// input, with nothing written over an existing file.
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host_test_fixture.h"

namespace {

using namespace host_test;

// The source and its first save are not expected to match, since saving turns the import into a
// plain context. The test therefore compares the first save with a save of that save, which must
// have settled.
TEST_F(HostTest, LoadsImportsSavesAndTheSavedFileLoadsBackEqual)
{
    const std::string first = temp_path("first.project"), second = temp_path("second.project");
    const HostRun saved = host({temp_path("scene.project"), "--save", first});
    ASSERT_EQ(saved.code, 0) << saved.err;
    // Standard error must be empty even though the run succeeded, so a warning fails the test as
    // well. The instance lib_copy adds nothing to the counts below: it is not among the 4
    // contexts, and the rock seen through it is not a sixth object.
    EXPECT_EQ(saved.err, "");
    // rock, rock_copy, pebble and the imported chair and lamp; lib, shots and the imported props and set.
    EXPECT_EQ(saved.out, "Loaded '" + temp_path("scene.project") + "': 5 objects, 4 contexts\nSaved '" + first + "'\n");
    const std::string text = read_file(first);
    // The label must come back as $SHOT and not as its value 010, so a save keeps the variable's
    // name. The lib_copy part spans several lines and so also pins the order of its attributes and
    // their indentation.
    for (const char* part : {"SHOT \"string\" \"010\"", "key 0 10.0 5.0", "source \"project://lib/rock\"",
                             "target \"project://lib/rock\"", "Context \"props\"", "label \"$SHOT\"",
                             "Context \"lib_copy\" {\n        #created 1234567\n        comment \"an instance\"\n"
                             "        colortag \"blue\"\n"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    EXPECT_EQ(text.find("import_project"), std::string::npos);  // the import's items are saved instead

    // Only the saved file is given here; host() still adds the fixture modules, without which
    // FixtureItem would be an unknown class.
    const HostRun again = host({first, "--save", second});
    ASSERT_EQ(again.code, 0) << again.err;
    // The whole text is compared, so the value 1234567 after #created has to survive the load
    // instead of being replaced by the time of the run.
    EXPECT_EQ(read_file(second), text);
}

// The terminal host leaves without tearing the scene down once its files
// are written: a saved project far larger than any write buffer is whole,
// and what it printed last is there.
TEST_F(HostTest, ASavedFileIsWholeAfterTheRunEnds)
{
    std::string text = "#Kelvaran_Orvanta_Version 4.0\n#Kelvaran_Orvanta_Project_Version 0.94\n";
    // 4 contexts of 500 items each give the 2000 objects and 4 contexts expected in the Loaded
    // lines below. The names o0 to o499 repeat in each context, which is allowed because an item
    // is found by its path.
    for (int c = 0; c < 4; ++c) {
        text += "Context \"c" + std::to_string(c) + "\" {\n";
        for (int i = 0; i < 500; ++i) {
            text += "    FixtureItem {\n        name \"o" + std::to_string(i) + "\"\n        count " + std::to_string(i) + "\n";
            // The item with i = 0 gets no target, so o0 does not refer to itself; the other 499 of
            // a context refer to it by its bare name.
            if (i) text += "        target \"o0\"\n";
            text += "        custom_attributes { attribute_group \"extra\" { string \"note\" { value \"n" +
                    std::to_string(i) + "\" } } }\n    }\n";
        }
        text += "}\n";
    }
    write_file(temp_path("big.project"), text);
    const std::string first = temp_path("first.project"), second = temp_path("second.project");
    const HostRun saved = host({temp_path("big.project"), "--save", first, "--stats"});
    ASSERT_EQ(saved.code, 0) << saved.err;
    EXPECT_NE(saved.out.find("Saved '" + first + "'\n"), std::string::npos) << saved.out;
    // Only the start of the line is checked, because the number after it is not fixed by this
    // test; what matters is that the statistics reached the captured output before the process
    // ended.
    EXPECT_NE(saved.out.find("    object count          = "), std::string::npos) << saved.out;
    const std::string written = read_file(first);
    // 1u << 18 is 262144 bytes, about 131 for each of the 2000 objects. This keeps the project
    // large enough for an unflushed buffer to show up as missing text.
    EXPECT_GT(written.size(), 1u << 18);
    // The 8 characters are a new line, four spaces, a brace, a new line and a brace. A file cut
    // short would end elsewhere, and a new line after the last brace would fail too.
    EXPECT_EQ(written.substr(written.size() - 8), "\n    }\n}");  // the last object, then its context
    // rfind with position 0 can match only at the very start, so this tests a prefix; the output
    // goes on with the Saved line and the statistics.
    EXPECT_EQ(saved.out.rfind("Loaded '" + temp_path("big.project") + "': 2000 objects, 4 contexts\n", 0), 0u) << saved.out;
    const HostRun again = host({first, "--save", second});
    ASSERT_EQ(again.code, 0) << again.err;
    // Without --stats the output holds just these two lines, so it can be compared whole.
    EXPECT_EQ(again.out, "Loaded '" + first + "': 2000 objects, 4 contexts\nSaved '" + second + "'\n");
    EXPECT_EQ(read_file(second), written);
}

// In contrast to an import, whose items are written into the saved project, a reference keeps only
// the file's name. The objects still count as loaded: chair and lamp are the 2 objects; shot,
// props and set are the 3 contexts.
TEST_F(HostTest, ReferencedFilesLoadAndAreSavedAsReferences)
{
    write_file(temp_path("shot.project"), "Context \"shot\" {\n    reference_file(\"props.project\")\n}\n");
    const std::string first = temp_path("first.project"), second = temp_path("second.project");
    // The path runs through props, the context that the load names after props.project, and the
    // print proves that items of the referenced file can be reached.
    const HostRun saved = host({temp_path("shot.project"), "--save", first, "--print", "project://shot/props/set/lamp"});
    ASSERT_EQ(saved.code, 0) << saved.err;
    EXPECT_EQ(saved.out.rfind("Loaded '" + temp_path("shot.project") + "': 2 objects, 3 contexts\n", 0), 0u) << saved.out;
    EXPECT_NE(saved.out.find("name \"lamp\""), std::string::npos) << saved.out;
    const std::string text = read_file(first);
    EXPECT_NE(text.find("filename \"props.project\""), std::string::npos) << text;
    // The name chair occurs only in props.project, so finding it here would mean that the content
    // had been copied into the save.
    EXPECT_EQ(text.find("chair"), std::string::npos) << text;  // the content stays in its file
    const HostRun again = host({first, "--save", second});
    ASSERT_EQ(again.code, 0) << again.err;
    // The second load has to find the same objects through the saved reference, which works only
    // while props.project stays in the temporary folder.
    EXPECT_EQ(again.out.rfind("Loaded '" + first + "': 2 objects, 3 contexts\n", 0), 0u) << again.out;
    EXPECT_EQ(read_file(second), text);
}

// An edit of referenced content is saved as an override of the reference:
// the referenced file stays as it was, and the saved project reads it back.
TEST_F(HostTest, ASetOnReferencedContentIsSavedAsAnOverride)
{
    write_file(temp_path("shot.project"), "Context \"shot\" {\n    reference_file(\"props.project\")\n}\n");
    const std::string target = temp_path("edited.project");
    // The chair has size 4.0 in props.project, and 9 is within the 0 to 10 that the fixture class
    // allows, so the value is accepted and differs from the stored one.
    const HostRun run = host({temp_path("shot.project"), "--set", "project://shot/props/chair.size=9", "--save", target});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string text = read_file(target);
    EXPECT_NE(text.find("overrides"), std::string::npos) << text;
    // The file is compared byte for byte with the text SetUp wrote, so even rewriting it in
    // another layout would fail.
    EXPECT_EQ(read_file(temp_path("props.project")), s_props);
    // A new process reads the value back, so it can only come from the saved override and not from
    // the memory of the run that made the edit.
    const HostRun check = host({target, "--print", "project://shot/props/chair"});
    ASSERT_EQ(check.code, 0) << check.err;
    // The value given as 9 is printed as 9.0. The leading spaces and the new line in the pattern
    // make it match the entire line and not part of another number.
    EXPECT_NE(check.out.find("    size 9.0\n"), std::string::npos) << check.out << "\n" << text;
}

// One run takes several edits, then prints and saves, and both outputs must show the edited state.
// The pebble starts with size 2.5 and the rock as its target, so the values checked cannot be left
// over from the scene.
TEST_F(HostTest, SetGoesThroughTheCommandManagerAndIsSaved)
{
    const std::string target = temp_path("edited.project");
    const HostRun run = host({temp_path("scene.project"), "--set", "project://shots/pebble.size=7.5", "--set",
                          "project://shots/pebble.label=a \"quoted\" text", "--set",
                          "project://shots/pebble.target=project://shots/props/chair", "--print",
                          "project://shots/pebble", "--save", target});
    ASSERT_EQ(run.code, 0) << run.err;
    // Each edit is echoed as the command the history records.
    EXPECT_NE(run.out.find("SetValue(\"project://shots/pebble.size\", \"7.5\")\n"), std::string::npos) << run.out;
    // In the echoed command each quote within the value is preceded by a backslash, so the
    // recorded text stays one string argument.
    EXPECT_NE(run.out.find("SetValue(\"project://shots/pebble.label\", \"a \\\"quoted\\\" text\")\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("FixtureItem {\n    name \"pebble\"\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("    size 7.5\n"), std::string::npos) << run.out;
    const HostRun check = host({target, "--print", "project://shots/pebble"});
    ASSERT_EQ(check.code, 0) << check.err;
    // The target was set by its full path but is written as props/chair, relative to the context
    // shots that holds both items. The three lines must follow each other directly: count stands
    // between label and target in the class, so this also shows that an unset count is left out.
    EXPECT_NE(check.out.find("    size 7.5\n    label \"a \\\"quoted\\\" text\"\n    target \"props/chair\"\n"),
              std::string::npos)
        << check.out;
}

// Each case reaches a different check: the range, the number format, whole numbers, the existence
// of the target, the index, the attribute name and the form of the argument.
TEST_F(HostTest, RefusedValuesChangeNothingAndLeaveTheTargetAlone)
{
    const std::string target = temp_path("kept.project");
    // The target exists beforehand with known text, so truncating, replacing or deleting it would
    // all be noticed.
    write_file(target, "kept");
    struct Case {
        const char* set;
        const char* message;
    } cases[] = {
        {"project://shots/pebble.size=20",
         "the value '20' is refused by 'project://shots/pebble.size': it is outside the range 0 to 10"},
        {"project://shots/pebble.size=abc", "the value 'abc' is refused by 'project://shots/pebble.size': it is not a number"},
        {"project://shots/pebble.count=1.5",
         "the value '1.5' is refused by 'project://shots/pebble.count': it is not a whole number"},
        {"project://shots/pebble.target=project://nowhere",
         "the value 'project://nowhere' is refused by 'project://shots/pebble.target': there is no object 'project://nowhere'"},
        {"project://shots/pebble.size[2]=1", "the index 2 is beyond the 1 values of 'project://shots/pebble.size'"},
        {"project://shots/pebble.weight=1", "no attribute 'project://shots/pebble.weight'"},
        {"project://shots/pebble", "expected ITEM_PATH.ATTR=VALUE"},
    };
    for (const Case& c : cases) {
        // A valid edit comes before the refused one. The save must still not happen, which shows
        // that one refusal stops the whole run and that no partly edited project is written.
        const HostRun run = host({temp_path("scene.project"), "--set", "project://shots/pebble.label=first", "--set", c.set,
                              "--save", target});
        // A refused --set ends with 1, even where the argument lacks its attribute and value; code
        // 2 goes with the errors that print the usage.
        EXPECT_EQ(run.code, 1) << c.set;
        EXPECT_EQ(run.err, std::string("qd_host: error: --set '") + c.set + "': " + c.message + "\n") << c.set;
        EXPECT_EQ(count(run.err, "\n"), 1) << run.err;
        EXPECT_EQ(read_file(target), "kept") << c.set;
    }
}

TEST_F(HostTest, BadInputsGiveOneMessageAndWriteNothing)
{
    const std::string target = temp_path("kept.project");
    write_file(target, "kept");
    // The text up to the first label ends inside the FixtureItem, so two groups, the item and the
    // context lib, are left open.
    const std::string saved = read_file(temp_path("scene.project"));
    // In the messages both '@' and '%' stand for the path of the case's own file. The order of the
    // cases matters: ref_saved.project needs the ref_a.project that the case before it left in the
    // folder. Its cycle closes on ref_b.project and not on the starting file, so the message lists
    // the way into the loop as well. The binary text is given its length of 10, since a plain C
    // string would end at the first zero byte.
    struct Case {
        const char* name;
        std::string text;
        std::string message;  // after "qd_host: error: "
    } cases[] = {
        {"binary.project", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10),
         "'@' is not a project file: it holds binary data, not serial text"},
        {"cut.project", saved.substr(0, saved.find("label")), "'@' is cut off: its groups or strings do not close"},
        {"unknown.project", "Context \"a\" {\n    Boulder { name \"x\" }\n}\n", "'@', line 2, column 5: unknown class 'Boulder'"},
        {"syntax.project", "Context \"a\" { FixtureItem { name \"x\" size 2.5 = } }\n",
         "'@', line 1, column 46: parse error: Entry '=' wrongly placed"},
        {"missing.project", "Context \"a\" { import_project(\"gone.project\", \"skip\", \"skip\") }\n",
         "'%' refers to the missing file 'gone.project'"},
        {"loop_a.project", "Context \"a\" { import_project(\"loop_b.project\", \"skip\", \"skip\") }\n",
         "cycle of references: '%' -> '" + temp_path("loop_b.project") + "' -> '%'"},
        {"ref_missing.project", "Context \"a\" { reference_file(\"gone.project\") }\n",
         "'%' refers to the missing file 'gone.project'"},
        {"ref_a.project", "Context \"a\" { reference_file(\"ref_b.project\") }\n",
         "cycle of references: '%' -> '" + temp_path("ref_b.project") + "' -> '%'"},
        {"ref_saved.project", "Reference \"r\" { options { filename \"ref_b.project\" } }\n",
         "cycle of references: '%' -> '" + temp_path("ref_b.project") + "' -> '" + temp_path("ref_a.project") +
             "' -> '" + temp_path("ref_b.project") + "'"},
    };
    // This file and loop_b.project are the other halves of the cycles. They are written before the
    // loop because the cases create only their own file; without them the message would be about a
    // missing file.
    write_file(temp_path("ref_b.project"), "FixtureItem { name \"x\" }\nContext \"b\" { reference_file(\"ref_a.project\") }\n");
    write_file(temp_path("loop_b.project"), "Context \"b\" { import_project(\"loop_a.project\", \"skip\", \"skip\") }\n");
    for (const Case& c : cases) {
        const std::string path = temp_path(c.name);
        write_file(path, c.text);
        std::string message = c.message;
        // Each pass replaces one mark and searches again from the start, so the loop ends only if
        // the path itself contains no '@'; the next line needs the same for '%'.
        for (size_t at; (at = message.find('@')) != std::string::npos;) message.replace(at, 1, path);
        for (size_t at; (at = message.find('%')) != std::string::npos;) message.replace(at, 1, path);
        const HostRun run = host({path, "--save", target});
        EXPECT_EQ(run.code, 1) << c.name;
        EXPECT_EQ(run.err, "qd_host: error: " + message + "\n") << c.name;
        // Empty output means that not even the Loaded line was printed, so the failure came before
        // the load was reported.
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(read_file(target), "kept") << c.name;
    }
    // The absent file needs a run of its own, because the loop above writes a file for every case.
    const HostRun none = host({temp_path("absent.project"), "--save", target});
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.err, "qd_host: error: cannot load '" + temp_path("absent.project") + "': no such file\n");
    EXPECT_EQ(read_file(target), "kept");
}

TEST_F(HostTest, FailedSaveIsReportedAndPrintNeedsAnItem)
{
    const std::string nowhere = temp_path("no_folder/out.project");
    const HostRun save = host({temp_path("scene.project"), "--save", nowhere});
    EXPECT_EQ(save.code, 1);
    // Only the start of the message is fixed here; the test of missing folders below checks the
    // reason that follows it.
    EXPECT_EQ(save.err.rfind("qd_host: error: cannot save '" + nowhere + "'", 0), 0u) << save.err;
    EXPECT_EQ(count(save.err, "\n"), 1) << save.err;
    // A read-only file is not replaced.
    const std::string locked = temp_path("locked.project");
    write_file(locked, "kept\n");
    // If the mode could not be set, the refusal would not be tested at all, so the test stops
    // here. The mode alone does not keep a file from being replaced: renaming another file over it
    // needs write permission on the folder only.
    ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
    const HostRun read_only = host({temp_path("scene.project"), "--save", locked});
    EXPECT_EQ(read_only.code, 1);
    EXPECT_EQ(read_only.err, "qd_host: error: cannot save '" + locked + "': the file is read-only\n");
    EXPECT_EQ(read_file(locked), "kept\n");
    // An item that is not there makes --print fail the run with code 1 instead of printing nothing
    // and succeeding.
    const HostRun print = host({temp_path("scene.project"), "--print", "project://shots/nothing"});
    EXPECT_EQ(print.code, 1);
    EXPECT_EQ(print.err, "qd_host: error: --print: no item 'project://shots/nothing'\n");
}

TEST_F(HostTest, ASaveIntoAFolderThatIsNotThereSaysSoAndWritesNothing)
{
    // The writer's own message named the file twice and gave no reason.
    write_file(temp_path("plain.txt"), "kept\n");
    struct Case {
        std::string target;
        std::string reason;
    };
    // When two levels are missing, the message names the full folder gone/deeper and not the first
    // missing part. The last case has a parent that exists but is a file, which gets a different
    // reason.
    const Case cases[] = {
        {temp_path("gone/out.project"), "the folder '" + temp_path("gone") + "' does not exist"},
        {temp_path("gone/deeper/out.project"), "the folder '" + temp_path("gone/deeper") + "' does not exist"},
        {temp_path("plain.txt/out.project"), "'" + temp_path("plain.txt") + "' is a file, not a folder"},
    };
    for (const Case& c : cases) {
        const HostRun run = host({temp_path("scene.project"), "--save", c.target});
        EXPECT_EQ(run.code, 1) << c.target;
        EXPECT_EQ(run.err, "qd_host: error: cannot save '" + c.target + "': " + c.reason + "\n");
        // The project itself loads, so the output need not be empty; it only must not claim a
        // save.
        EXPECT_EQ(count(run.out, "Saved"), 0) << run.out;
    }
    struct stat st;
    // stat must fail: the host may not create the missing folder on its own, not even as a
    // by-product of a failed save.
    EXPECT_NE(stat(temp_path("gone").c_str(), &st), 0);
    EXPECT_EQ(read_file(temp_path("plain.txt")), "kept\n");
}

TEST_F(HostTest, CommandLineErrorsShowTheUsage)
{
    // These arguments are wrong in themselves, whatever the projects hold. The test never writes
    // x.project, yet the message is about the log level, so the options are judged before a
    // project is loaded.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"--save"}, "option --save needs a value"},
        {{"--log-level", "high", "x.project"}, "--log-level takes a number from 0 to 16, not 'high'"},
        {{"--set", "a.b=1"}, "--set and --print need a project to work on"},
    };
    for (const Case& c : cases) {
        // The fixture modules are left out so that the program sees exactly the listed arguments.
        const HostRun run = host(c.args, false);
        EXPECT_EQ(run.code, 2) << c.message;
        // These messages start with the program's name alone, without the word error that the
        // failures with code 1 carry, and the usage must follow on the next line.
        EXPECT_EQ(run.err.rfind(std::string("qd_host: ") + c.message + "\nusage: qd_host", 0), 0u) << run.err;
    }
    // A missing folder given by --modules ends the run with 1, whereas the same folder named in
    // QD_HOST_MODULES only gives a warning, as the next test shows.
    const HostRun missing = host({"--modules", temp_path("none"), temp_path("scene.project")}, false);
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, "qd_host: error: the module folder '" + temp_path("none") + "' does not exist\n");
}

TEST_F(HostTest, ModuleFoldersComeFromTheSettingToo)
{
    // Without a folder for it, the fixture class is unknown.
    const HostRun bare = host({temp_path("scene.project")}, false);
    EXPECT_EQ(bare.code, 1);
    EXPECT_NE(bare.err.find("unknown class 'FixtureItem'"), std::string::npos) << bare.err;
    // The setting is a list separated by colons. The missing folder comes first, so the load
    // succeeds only if the host goes on to the next entry.
    setenv("QD_HOST_MODULES", (temp_path("none") + ":" + QD_HOST_FIXTURE_MODULES).c_str(), 1);
    const HostRun set = host({temp_path("scene.project")}, false);
    // The variable belongs to the test process and is inherited by the runs it starts, so it is
    // removed before the checks; otherwise later tests would load these modules too.
    unsetenv("QD_HOST_MODULES");
    EXPECT_EQ(set.code, 0) << set.err;
    EXPECT_EQ(set.err, "Warning: The module folder '" + temp_path("none") + "' of QD_HOST_MODULES does not exist.\n");
}

TEST_F(HostTest, StatisticsCountTheLoadedObjects)
{
    // The lambda returns a number, so it has to use EXPECT: the ASSERT macros of GoogleTest return
    // without a value and work only in functions that return void. That is why a missing key gives
    // -1 instead of ending the test.
    auto object_count = [this](const std::string& project) {
        const HostRun run = host({project, "--stats"});
        EXPECT_EQ(run.code, 0) << run.err;
        const std::string key = "    object count          = ";
        const size_t at = run.out.find(key);
        EXPECT_NE(at, std::string::npos) << run.out;
        for (const char* section : {"Memory\n", "Scene\n", "Resources\n"})
            EXPECT_NE(run.out.find(section), std::string::npos) << section;
        return at == std::string::npos ? -1 : std::atoi(run.out.c_str() + at + key.size());
    };
    const int base = object_count(temp_path("scene.project"));
    write_file(temp_path("props.project"), std::string(s_props) + "FixtureItem { name \"a\" }\nFixtureItem { name \"b\" }\n");
    // Only the difference is compared, so the test does not depend on what else the counter
    // includes. The scene imports props.project, so two more items there mean two more objects.
    // Two failed lookups cannot pass either, as -1 is not equal to -1 + 2.
    EXPECT_EQ(object_count(temp_path("scene.project")), base + 2);
}

TEST_F(HostTest, TheTerminalModeMapsNoLibraryOfTheGui)
{
    // host() has already passed --modules with the fixture folder, so this second one adds the
    // probe's folder. Both are needed: the scene uses FixtureItem, and the probe writes the memory
    // map at exit.
    const HostRun run = host({"--modules", QD_HOST_PROBE_MODULES, temp_path("scene.project"), "--set",
                              "project://shots/pebble.size=7.5", "--save", temp_path("saved.project"), "--stats"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("Saved '" + temp_path("saved.project") + "'"), std::string::npos) << run.out;
    // The helper returns a single "-" when the map is missing, so a run in which the probe wrote
    // nothing fails here instead of passing as free of GUI libraries.
    EXPECT_EQ(gui_libraries_mapped(run.out), std::vector<std::string>{}) << run.out;
    // The map is the run's own: the framework's library is in it.
    EXPECT_NE(run.out.find("/libqd_of.so\n"), std::string::npos);
}

// The terminal host starts again with its allocator asking for huge pages
// behind the heap where the system gives them on request; a user's own
// settings are kept, and one that already says how stands. The programs it
// starts inherit the user's own settings, not the host's. Output and exit
// codes are those of a run that does not start again.
TEST_F(HostTest, TheTerminalModeAsksForAHugePageHeapKeepingTheUsersSettings)
{
    // The kernel puts the active mode in brackets, as in "always [madvise] never". Where the file
    // does not exist the string stays empty and on_request is false, so the cases then expect the
    // user's settings unchanged.
    std::string mode;
    std::getline(std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"), mode);
    const bool on_request = mode.find("[madvise]") != std::string::npos;
    struct Case {
        std::vector<std::string> launcher;
        std::string seen;
        std::string inherited;
    };
    // The first case removes the variable with -u, so that a value from the environment of the
    // tests cannot change the result. The second shows the host's setting appended after a colon.
    // The third already sets hugetlb, so nothing is added on either kind of system.
    const Case cases[] = {
        {{"/usr/bin/env", "-u", "GLIBC_TUNABLES"}, on_request ? "'glibc.malloc.hugetlb=1'" : "none", "none"},
        {{"/usr/bin/env", "GLIBC_TUNABLES=glibc.malloc.perturb=0"},
         on_request ? "'glibc.malloc.perturb=0:glibc.malloc.hugetlb=1'" : "'glibc.malloc.perturb=0'",
         "'glibc.malloc.perturb=0'"},
        {{"/usr/bin/env", "GLIBC_TUNABLES=glibc.malloc.hugetlb=0"}, "'glibc.malloc.hugetlb=0'",
         "'glibc.malloc.hugetlb=0'"},
    };
    std::vector<HostRun> runs;
    for (const Case& c : cases) {
        // host() puts these words after the time bound and before the program, so env changes the
        // environment of the host alone. They stay in place for the failing run further down as
        // well.
        launcher_ = c.launcher;
        const HostRun run = host({"--modules", QD_HOST_PROBE_MODULES, temp_path("scene.project"), "--print",
                                  "project://shots/pebble"});
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_NE(run.out.find("--- allocator settings " + c.seen + "\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("--- inherited allocator settings " + c.inherited + "\n"), std::string::npos)
            << run.out;
        // Nothing of the start again is passed on.
        EXPECT_NE(run.out.find("--- inherited restart marker none\n"), std::string::npos) << run.out;
        runs.push_back(run);
        // A failing run fails the same way.
        const HostRun failed = host({temp_path("missing.project")});
        EXPECT_EQ(failed.code, 1);
        EXPECT_EQ(failed.err, "qd_host: error: cannot load '" + temp_path("missing.project") + "': no such file\n");
    }
    // What the runs print, but for the dates the objects were made at (a
    // second may pass between the runs).
    const auto printed = [](const std::string& out) {
        // The text is cut before the probe's part, because the memory map and the allocator
        // settings differ between the runs by design.
        std::istringstream lines(out.substr(0, out.find("--- maps\n")));
        std::string kept;
        for (std::string line; std::getline(lines, line);)
            if (line.find("#created ") == std::string::npos && line.find("#modified ") == std::string::npos)
                kept += line + "\n";
        return kept;
    };
    // Comparing each run with the last one is enough to show that all are equal.
    for (const HostRun& run : runs) EXPECT_EQ(printed(run.out), printed(runs.back().out));
    // Three empty outputs would also be equal, so this makes sure that the printed item is really
    // there.
    EXPECT_NE(printed(runs.back().out).find("pebble"), std::string::npos) << runs.back().out;
}

}  // namespace
