#pragma once
// The host program run as a child process on small fixture projects, with
// the fixture module folder and a time bound (a run that hangs ends with
// exit code 124 instead of holding the tests).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_system/sys_process.h"

namespace host_test {

inline const char* const s_scene =
    "#Kelvaran_Orvanta_Version 4.0\n"
    "#Kelvaran_Orvanta_Project_Version 0.94\n"
    "variables { variables { SHOT \"string\" \"010\" } }\n"
    "Context \"lib\" {\n"
    "    FixtureItem {\n"
    "        name \"rock\"\n"
    "        size { value[] { fcurve { key 0 1.0 1.0 key 0 10.0 5.0 } } }\n"
    "        label \"stone\"\n"
    "        count 3\n"
    "    }\n"
    "}\n"
    "Context \"shots\" {\n"
    "    FixtureItem { name \"rock_copy\" source \"project://lib/rock\" }\n"
    "    FixtureItem { name \"pebble\" size 2.5 target \"project://lib/rock\" }\n"
    "    Context \"lib_copy\" { #created 1234567 comment \"an instance\" colortag \"blue\" source \"project://lib\" }\n"
    "    import_project(\"props.project\", \"append\", \"skip\")\n"
    "}\n";
inline const char* const s_props = "FixtureItem { name \"chair\" size 4.0 }\n"
                            "Context \"set\" { FixtureItem { name \"lamp\" label \"$SHOT\" } }\n";

// Seconds a run may take; far above what any of these projects needs.
inline const char* const s_time_bound = "120";

// The file names, without their folders, of the libraries of the GUI mode
// alone (FLTK, OpenGL with GLX, GLEW and GLU, X, the GUI core and the host's
// GUI module) in a run's memory map as the probe module writes it; "-"
// alone when the run wrote no map.
inline std::vector<std::string> gui_libraries_mapped(const std::string& out)
{
    static const char* const s_gui[] = {"libfltk", "libGL", "libOpenGL", "libGLEW", "libX11", "libqd_gui.", "qd_host_gui."};
    const size_t begin = out.find("--- maps\n"), end = out.find("--- end of maps\n");
    if (begin == std::string::npos || end == std::string::npos || end < begin) return {"-"};
    std::vector<std::string> found;
    for (size_t at = begin; at < end;) {
        const size_t next = out.find('\n', at);
        const std::string line = out.substr(at, next - at);
        at = next + 1;
        const size_t slash = line.rfind('/');
        if (slash == std::string::npos) continue;
        const std::string name = line.substr(slash + 1);
        for (const char* gui : s_gui)
            if (name.rfind(gui, 0) == 0 && (found.empty() || found.back() != name)) found.push_back(name);
    }
    return found;
}

struct HostRun {
    int code = -1;
    std::string out, err;
};

class HostTest : public CoreTempFolderTest {
protected:
    void SetUp() override
    {
        CoreTempFolderTest::SetUp();
        write_file(temp_path("scene.project"), s_scene);
        write_file(temp_path("props.project"), s_props);
    }

    // The program with the fixture module folder, then the arguments.
    HostRun host(const std::vector<std::string>& arguments, bool with_modules = true) const
    {
        CoreVector<CoreString> args;
        args.add(s_time_bound);
        for (const std::string& word : launcher_) args.add(word.c_str());
        args.add(QD_HOST_PROGRAM);
        if (with_modules) {
            args.add("--modules");
            args.add(QD_HOST_FIXTURE_MODULES);
        }
        for (const std::string& argument : arguments) args.add(argument.c_str());
        HostRun run;
        const std::string out = temp_path("stdout.txt"), err = temp_path("stderr.txt");
        sys_launch_process_and_capture("/usr/bin/timeout", args, out.c_str(), err.c_str(), run.code);
        run.out = read_file(out);
        run.err = read_file(err);
        return run;
    }

    // Words run before the program (e.g. "/usr/bin/env" "NAME=value"): the
    // program's own environment, not the time bound's.
    std::vector<std::string> launcher_;

    static int count(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

}  // namespace host_test
