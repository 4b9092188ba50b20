// The host's GUI. The program with --gui under the test's X server: the
// screenshot (the window's size, not blank), a project that does not load
// (an empty project instead, the reason told), no display, options that
// need --gui. The main window built in the test's process: the attribute
// editor and the node graph (its nodes and a reference link) over the
// selection, an edit made through the attribute editor's commands and
// saved, the load error's message box, and closing the window, which ends
// the loop and deletes the window. The main menu: an edit undone and redone
// with the shortcuts, saved and read back by a second host; quitting with
// unsaved changes (Save, Discard, Cancel) and a failed save's message box.
// Whole contexts deleted in the tree and undone: the same file saved, the
// nodes and links back in place; a renamed context's row where the scene
// has it.
#include <png.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <cmath>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host_test_fixture.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_sdk_support/sdk_helpers.h"
#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_main_menu.h"
#include "qd_application/app_selection.h"
#include "qd_editors/editors/ae_attr_number_field.h"
#include "qd_editors/framework/ae_attr_edit_field.h"
#include "qd_editors/framework/ae_attr_field.h"
#include "qd_editors/framework/ae_attr_group.h"
#include "qd_editors/framework/ae_widget_with_options.h"
#include "qd_animation/anim_f_curve.h"
#include "qd_of/of_time.h"
#include "qd_gui/application/gui_app_main_menu.h"
#include "qd_gui/application/gui_floating_window.h"
#include "qd_gui/application/gui_viewport.h"
#include "qd_gui/application/gui_viewport_toolbar.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/layout/gui_grid.h"
#include "qd_gui/browsers/gui_browser.h"
#include "qd_gui/browsers/gui_browser_picker.h"
#include "qd_gui/browsers/gui_explorer.h"
#include "qd_gui/browsers/gui_file_browser.h"
#include "qd_gui/browsers/gui_browser_spreadsheet.h"
#include "qd_gui/browsers/gui_message_box.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/browsers/gui_class_creation_window.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/item_views/gui_item_draw.h"
#include "qd_gui/item_views/gui_list_view.h"
#include "qd_gui/node_graph/gui_nodal_link.h"
#include "qd_gui/tests/gui_modal_script_test_support.h"
#include "qd_gui/tests/gui_menu_test_support.h"
#include "qd_gui/item_views/gui_of_item_spreadsheet_row.h"
#include "qd_gui/menu/gui_item_actions.h"
#include "qd_gui/menu/gui_of_item_menu.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/node_graph/gui_nodal_node.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"
#include "qd_gui/toolbars/gui_toolbar.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_host/host_gui.h"
#include "qd_host/host_run.h"
#include "qd_host/host_nodal_view.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_expression.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/of_vars.h"
#include "qd_system/sys_filesystem.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <X11/keysym.h>
#include <FL/Fl_Box.H>
#include <FL/Fl_Window.H>

namespace {

using host_test::HostRun;
using host_test::HostTest;

// A small scene: three objects in two contexts, one referring to another.
const char* const s_gui_scene =
    "#Kelvaran_Orvanta_Version 4.0\n"
    "#Kelvaran_Orvanta_Project_Version 0.94\n"
    "Context \"lib\" {\n"
    "    FixtureItem { name \"rock\" size 3.0 label \"stone\" count 3 }\n"
    "    FixtureItem { name \"tree\" size 8.0 }\n"
    "}\n"
    "Context \"shots\" {\n"
    "    FixtureItem { name \"pebble\" size 2.5 target \"project://lib/rock\" }\n"
    "}\n";

struct Png {
    bool read = false;
    unsigned width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

// An 8-bit RGB PNG as the host writes it, rows top first.
Png read_png(const std::string& path)
{
    Png out;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_read_info(png, info);
        out.width = png_get_image_width(png, info);
        out.height = png_get_image_height(png, info);
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB && png_get_bit_depth(png, info) == 8) {
            out.rgb.resize(size_t(out.width) * out.height * 3);
            for (unsigned y = 0; y < out.height; ++y) png_read_row(png, out.rgb.data() + size_t(y) * out.width * 3, nullptr);
            png_read_end(png, nullptr);
            out.read = true;
        }
    }
    png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
    std::fclose(file);
    return out;
}

size_t colour_count(const Png& image)
{
    std::set<unsigned> colours;
    for (size_t i = 0; i + 2 < image.rgb.size(); i += 3)
        colours.insert((unsigned(image.rgb[i]) << 16) | (unsigned(image.rgb[i + 1]) << 8) | image.rgb[i + 2]);
    return colours.size();
}

class HostGuiProgramTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        write_file(temp_path("gui.project"), s_gui_scene);
        // Under the leak checker the program keeps fontconfig's patterns of
        // the faces FLTK opened (never closed) at its exit: fontconfig's, as
        // the GUI test programs' are, suppressed by the shared list.
        const char* options = std::getenv("LSAN_OPTIONS");
        std::string value = std::string("suppressions=") + QD_HOST_LSAN_SUPPRESSIONS;
        if (options && *options) value += std::string(":") + options;
        if (!options || std::string(options).find("suppressions=") == std::string::npos)
            setenv("LSAN_OPTIONS", value.c_str(), 1);
#ifdef QD_HOST_GUI_PRELOAD
        // The GL driver's LLVM, loaded late, has thread-locals the leak
        // checker misreads at exit (it crashed now and then): loaded at start
        // it has none of that kind.
        // The GUI module brings more such libraries (log4cplus, gnutls) whose
        // thread-local blocks the C library takes from malloc. GCC 12's
        // sanitizer, watching __tls_get_addr, takes the 16 bytes before a
        // block that starts 16 bytes past a page for the old C library's
        // header: there it read the allocator's chunk header, and the leak
        // check scanned a wild range and crashed at exit, now and then.
        // Unwatched, the blocks are still scanned: the checker counts what
        // the dynamic linker allocates as reachable and reads it.
        // The GL driver is preloaded as well: the program closes its display
        // at the end, which unloads the driver, and what the driver keeps in
        // its globals (never freed) would then read as leaked. Preloaded, it
        // stays mapped, and its globals are scanned as they were.
        const char* asan = std::getenv("ASAN_OPTIONS");
        launcher_ = {"/usr/bin/env", std::string("LD_PRELOAD=") + QD_HOST_GUI_PRELOAD,
                     std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : std::string()) +
                         "intercept_tls_get_addr=0"};
#endif
    }
};

TEST_F(HostGuiProgramTest, TheScreenshotIsTheMainWindowAfterItsFirstFullRedraw)
{
    const std::string picture = temp_path("app.png");
    const HostRun run = host({"--gui", "--select", "project://shots/pebble", "--screenshot", picture,
                              temp_path("gui.project")});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(count(run.out, "Wrote '" + picture + "' (1280 x 800)"), 1) << run.out;
    const Png image = read_png(picture);
    ASSERT_TRUE(image.read);
    EXPECT_EQ(image.width, unsigned(HostMainWindow::s_width));
    EXPECT_EQ(image.height, unsigned(HostMainWindow::s_height));
    // Panels, texts and nodes, not a cleared window.
    EXPECT_GT(colour_count(image), 32u);
    EXPECT_FALSE(SysFilesystem::file_exists((picture + ".part").c_str()));
}

TEST_F(HostGuiProgramTest, TheGuiModeMapsTheGuiLibraries)
{
    const HostRun run = host({"--modules", QD_HOST_PROBE_MODULES, "--gui", "--screenshot", temp_path("app.png"),
                              temp_path("gui.project")});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<std::string> mapped = host_test::gui_libraries_mapped(run.out);
    // Names as mapped: the files the versioned names lead to.
    for (const std::string name : {"libfltk.so.", "libfltk_gl.so.", "libOpenGL.so.", "libX11.so.", "libqd_gui.so",
                                   "qd_host_gui.so"})
        EXPECT_TRUE(std::any_of(mapped.begin(), mapped.end(),
                                [&name](const std::string& file) { return file.rfind(name, 0) == 0; }))
            << name << "\n" << run.out;
}

// The names of the threads the probe module found still running at exit.
std::vector<std::string> threads_at_exit(const std::string& out)
{
    const size_t begin = out.find("--- threads\n"), end = out.find("--- end of threads\n");
    if (begin == std::string::npos || end == std::string::npos || end < begin) return {"-"};
    std::vector<std::string> names;
    for (size_t at = begin + std::strlen("--- threads\n"); at < end;) {
        const size_t next = out.find('\n', at);
        names.push_back(out.substr(at, next - at));
        at = next + 1;
    }
    return names;
}

TEST_F(HostGuiProgramTest, TheGuiModeEndsWithItsMainThreadAlone)
{
    // Where the program tears down at the end (the sanitizer builds), the
    // leak checker stops and scans every thread still running at exit: the
    // software GL driver's two pools, a thread a core each, were among them
    // until the display closed with the process. A run that shows the window
    // and one that fails after it end alike.
    if (!host_run::s_full_teardown) GTEST_SKIP() << "this build leaves at once, the window and its driver up";
    const std::string pipe = temp_path("pipe.png");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        std::string screenshot;
        int code;
    };
    for (const Case& c : {Case{temp_path("app.png"), 0}, Case{pipe, 1}}) {
        const HostRun run = host({"--modules", QD_HOST_PROBE_MODULES, "--gui", "--screenshot", c.screenshot,
                                  "--save", temp_path("saved.project"), temp_path("gui.project")});
        EXPECT_EQ(run.code, c.code) << c.screenshot << "\n" << run.err;
        EXPECT_EQ(threads_at_exit(run.out), std::vector<std::string>{"qd_host"}) << c.screenshot;
    }
}

TEST_F(HostGuiProgramTest, AProjectThatDoesNotLoadLeavesAnEmptyProjectAndTellsWhy)
{
    write_file(temp_path("cut.project"), "FixtureItem { name \"x\" size 1.0\n");
    const std::string picture = temp_path("cut.png"), saved = temp_path("empty.project");
    const HostRun run = host({"--gui", "--screenshot", picture, "--save", saved, temp_path("cut.project")});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(count(run.err, "is cut off: its groups or strings do not close"), 1) << run.err;
    EXPECT_TRUE(read_png(picture).read);
    const std::string text = read_file(saved);
    EXPECT_NE(text.find("Context \"default\""), std::string::npos) << text;
    EXPECT_EQ(text.find("FixtureItem"), std::string::npos) << text;
}

TEST_F(HostGuiProgramTest, TheRunEndsWithItsScreenshotAndItsSaveWritten)
{
    // The process leaves at once after them (the window and the scene are
    // not torn down first): both files are whole, and the code is the run's.
    const std::string picture = temp_path("app.png"), saved = temp_path("saved.project");
    const HostRun run = host({"--gui", "--screenshot", picture, "--save", saved, temp_path("gui.project")});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "Loaded '" + temp_path("gui.project") + "': 3 objects, 2 contexts\nWrote '" + picture +
                           "' (1280 x 800)\nSaved '" + saved + "'\n");
    const Png image = read_png(picture);
    ASSERT_TRUE(image.read);
    EXPECT_GT(colour_count(image), 32u);
    const HostRun check = host({saved, "--print", "project://shots/pebble"});
    ASSERT_EQ(check.code, 0) << check.err;
    EXPECT_EQ(check.out.rfind("Loaded '" + saved + "': 3 objects, 2 contexts\n", 0), 0u) << check.out;
    EXPECT_NE(check.out.find("size 2.5"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("target \"project://lib/rock\""), std::string::npos) << check.out;
    // A save that fails is the run's failure, told as the terminal host tells it.
    const std::string folder = temp_folder();
    const HostRun refused = host({"--gui", "--screenshot", picture, "--save", folder, temp_path("gui.project")});
    EXPECT_EQ(refused.code, 1) << refused.err;
    EXPECT_EQ(count(refused.err, "qd_host: error: cannot save '" + folder + "': ParserFile.write: Can't save project '" +
                                     folder + "'\n"),
              1)
        << refused.err;
}

// A small capture of two rows, as the window's read-back gives it.
host_gui::Capture small_capture()
{
    host_gui::Capture capture;
    capture.width = 3;
    capture.height = 2;
    capture.rgb = std::string(size_t(3 * 2 * 3), '\x40');
    return capture;
}

// The names in a folder, sorted.
std::vector<std::string> folder_names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const CoreString& name : SysFilesystem::get_files(folder.c_str(), true, nullptr)) names.emplace_back(name.get_data());
    for (const CoreString& name : SysFilesystem::get_folders(folder.c_str(), true, nullptr))
        names.emplace_back(name.get_data());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(HostGuiProgramTest, TheScreenshotWriterReplacesOnlyARegularFile)
{
    // What is not a regular file stays what it was (it became a PNG, and the run reported success).
    struct Target {
        const char* name;
        mode_t type;
    };
    std::vector<Target> targets{{"pipe.png", S_IFIFO}, {"folder.png", S_IFDIR}, {"to_pipe.png", S_IFLNK}};
    ASSERT_EQ(mkfifo(temp_path("pipe.png").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(temp_path("folder.png").c_str(), 0700), 0);
    ASSERT_EQ(symlink(temp_path("pipe.png").c_str(), temp_path("to_pipe.png").c_str()), 0);
    // As root a device node can be made: a null device of our own, and a link to it.
    if (mknod(temp_path("null.png").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
        targets.push_back({"null.png", S_IFCHR});
        ASSERT_EQ(symlink(temp_path("null.png").c_str(), temp_path("to_null.png").c_str()), 0);
        targets.push_back({"to_null.png", S_IFLNK});
    }
    const std::vector<std::string> before = folder_names(temp_folder());
    for (const Target& target : targets) {
        const std::string path = temp_path(target.name);
        CoreString error;
        EXPECT_FALSE(host_gui::write_png(small_capture(), path.c_str(), error)) << target.name;
        EXPECT_EQ(std::string(error.get_data()),
                  "cannot write '" + path + "': '" + path + "' is not a regular file: it is not replaced");
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0) << target.name;
        EXPECT_EQ(st.st_mode & S_IFMT, target.type) << target.name;
    }
    EXPECT_EQ(folder_names(temp_folder()), before);
    // The program says so and fails.
    const std::string pipe = temp_path("pipe.png");
    const HostRun run = host({"--gui", "--screenshot", pipe, temp_path("gui.project")});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(count(run.err, "qd_host: error: --screenshot: cannot write '" + pipe + "': '" + pipe +
                                 "' is not a regular file: it is not replaced\n"),
              1)
        << run.err;
    struct stat st;
    ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // A regular file is replaced.
    write_file(temp_path("old.png"), "old");
    CoreString error;
    ASSERT_TRUE(host_gui::write_png(small_capture(), temp_path("old.png").c_str(), error)) << error.get_data();
    const Png written = read_png(temp_path("old.png"));
    ASSERT_TRUE(written.read);
    EXPECT_EQ(written.width, 3u);
    EXPECT_EQ(written.height, 2u);
}

TEST_F(HostGuiProgramTest, TheScreenshotWriterWritesThroughNoLinkAndOverNoOtherFile)
{
    // Its temporary was the target's name + ".part", opened with fopen: a link
    // planted there had its target overwritten, a file of that name was lost.
    write_file(temp_path("victim.txt"), "keep me");
    ASSERT_EQ(symlink(temp_path("victim.txt").c_str(), temp_path("shot.png.part").c_str()), 0);
    write_file(temp_path("keep.png.part"), "a file of the user's");
    CoreString error;
    ASSERT_TRUE(host_gui::write_png(small_capture(), temp_path("shot.png").c_str(), error)) << error.get_data();
    ASSERT_TRUE(host_gui::write_png(small_capture(), temp_path("keep.png").c_str(), error)) << error.get_data();
    EXPECT_TRUE(read_png(temp_path("shot.png")).read);
    EXPECT_TRUE(read_png(temp_path("keep.png")).read);
    EXPECT_EQ(read_file(temp_path("victim.txt")), "keep me");
    EXPECT_EQ(read_file(temp_path("keep.png.part")), "a file of the user's");
    struct stat st;
    ASSERT_EQ(lstat(temp_path("shot.png.part").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // A link to a regular file is written through, as the save does; a
    // replaced file keeps its permission bits.
    write_file(temp_path("real.png"), "old");
    ASSERT_EQ(chmod(temp_path("real.png").c_str(), 0640), 0);
    ASSERT_EQ(symlink(temp_path("real.png").c_str(), temp_path("to_real.png").c_str()), 0);
    ASSERT_TRUE(host_gui::write_png(small_capture(), temp_path("to_real.png").c_str(), error)) << error.get_data();
    ASSERT_EQ(lstat(temp_path("to_real.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(read_png(temp_path("real.png")).read);
    ASSERT_EQ(stat(temp_path("real.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Every legal name: the temporary name is cut to fit 255 bytes.
    std::vector<std::string> expected{"keep.png", "keep.png.part", "real.png", "shot.png", "shot.png.part",
                                      "to_real.png", "victim.txt"};
    for (size_t length = 251; length <= 255; ++length) {
        const std::string name = std::string(length - 4, 'n') + ".png";
        ASSERT_TRUE(host_gui::write_png(small_capture(), temp_path(name).c_str(), error))
            << length << ": " << error.get_data();
        EXPECT_TRUE(read_png(temp_path(name)).read) << length;
        expected.push_back(name);
    }

    // Two writers of one path at once both succeed, and one whole picture is left.
    for (int round = 0; round < 6; ++round) {
        bool written[2] = {false, false};
        std::thread other([&] {
            CoreString theirs;
            written[1] = host_gui::write_png(small_capture(), temp_path("both.png").c_str(), theirs);
        });
        CoreString ours;
        written[0] = host_gui::write_png(small_capture(), temp_path("both.png").c_str(), ours);
        other.join();
        EXPECT_TRUE(written[0]) << round;
        EXPECT_TRUE(written[1]) << round;
        EXPECT_TRUE(read_png(temp_path("both.png")).read) << round;
    }
    expected.push_back("both.png");
    // No temporary is left behind.
    for (const char* kept : {"gui.project", "props.project", "scene.project"}) expected.push_back(kept);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder_names(temp_folder()), expected);
}

TEST_F(HostGuiProgramTest, WrongUsesOfTheGuiOptionsAreRefused)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const std::string project = temp_path("gui.project");
    const Case cases[] = {
        {{"--screenshot", temp_path("x.png"), project}, "--select and --screenshot need --gui"},
        {{"--select", "project://lib/rock", project}, "--select and --screenshot need --gui"},
        {{"--gui", project, project}, "--gui opens one project at most"},
        {{"--gui", "--select", "project://lib/nothing", "--screenshot", temp_path("x.png"), project},
         "--select: no item 'project://lib/nothing'"},
    };
    for (const Case& c : cases) {
        const HostRun run = host(c.arguments);
        EXPECT_NE(run.code, 0) << c.message;
        EXPECT_EQ(count(run.err, c.message), 1) << run.err;
    }
    EXPECT_FALSE(SysFilesystem::file_exists(temp_path_string("x.png")));
}

TEST_F(HostGuiProgramTest, WithoutADisplayItSaysSoInOneLineAndExitsWith2)
{
    CoreVector<CoreString> args;
    for (const char* a : {"-u", "DISPLAY", QD_HOST_PROGRAM, "--gui"}) args.add(a);
    args.add(temp_path("gui.project").c_str());
    int code = -1;
    const std::string out = temp_path("out.txt"), err = temp_path("err.txt");
    sys_launch_process_and_capture("/usr/bin/env", args, out.c_str(), err.c_str(), code);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(read_file(err), "qd_host: no display: --gui needs an X server (DISPLAY is unset or cannot be opened)\n");
    EXPECT_EQ(read_file(out), "");
}

// The demo's kind of scene: an animated object with an instance in another
// context and a reference to it.
const char* const s_source_scene =
    "#Kelvaran_Orvanta_Version 4.0\n"
    "#Kelvaran_Orvanta_Project_Version 0.94\n"
    "Context \"lib\" {\n"
    "    FixtureItem {\n"
    "        name \"rock\"\n"
    "        size { value[] { fcurve { key 0 1.0 1.0 key 0 24.0 6.5 } } }\n"
    "        label \"stone\"\n"
    "    }\n"
    "    FixtureItem { name \"tree\" size 8.0 }\n"
    "}\n"
    "Context \"shots\" {\n"
    "    FixtureItem { name \"rock_copy\" source \"project://lib/rock\" }\n"
    "    FixtureItem { name \"pebble\" size 2.5 target \"project://lib/rock\" }\n"
    "}\n";

// The program's GUI driven by the session driver (real X events), as the demo drives it.
class HostGuiSessionTest : public HostGuiProgramTest {
protected:
    HostRun session(const std::vector<std::string>& steps, const std::string& project,
                    const std::vector<std::string>& options = {}) const
    {
        CoreVector<CoreString> args;
        args.add(host_test::s_time_bound);
        args.add(QD_HOST_GUI_SESSION);
        for (const std::string& step : steps) args.add(step.c_str());
        args.add("--");
        for (const std::string& word : launcher_) args.add(word.c_str());
        for (const char* word : {QD_HOST_PROGRAM, "--modules", QD_HOST_FIXTURE_MODULES, "--gui"}) args.add(word);
        for (const std::string& word : options) args.add(word.c_str());
        args.add(project.c_str());
        HostRun run;
        const std::string out = temp_path("session_out.txt"), err = temp_path("session_err.txt");
        sys_launch_process_and_capture("/usr/bin/timeout", args, out.c_str(), err.c_str(), run.code);
        run.out = read_file(out);
        run.err = read_file(err);
        return run;
    }
    // rock's node title in the window, as the graph lays the scene out.
    static constexpr const char* s_rock = "430,198";
};

TEST_F(HostGuiSessionTest, AClickAtOnceAfterTheWindowOpensReachesTheGraph)
{
    // The first click came before the window was drawn (or before the graph
    // had found what lay under the pointer) and was lost: the session then
    // waited for a title that never came.
    write_file(temp_path("source.project"), s_source_scene);
    const HostRun run = session({"--timeout", "20", "--click", s_rock, "--key", "Delete", "--title",
                                 "*source.project - qd_host", "--key", "ctrl+z", "--title", "source.project - qd_host",
                                 "--key", "ctrl+q", "--exit"},
                                temp_path("source.project"));
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(count(run.out, "DeleteItems(\"project://lib/rock\")\n"), 1) << run.out;
    EXPECT_EQ(count(run.out, "title: *source.project - qd_host\n"), 1) << run.out;
    EXPECT_EQ(count(run.out, "Undo()\n"), 1) << run.out;
}

TEST_F(HostGuiSessionTest, TheShelfKeptInTheUsersConfigurationIsThereAtTheNextStartAndASaveKeepsWhatItCouldNotRead)
{
    // The host never read the user's configuration file: the shelf was
    // empty at every start, and the next change wrote its one item over
    // the file's.
    const std::string header = "#Kelvaran_Serial_Version 1.2\n\nshelf 0 0 0 \"\"\nshelf_category 0 \"General\" no\n";
    const std::string turntable = "shelf_item 0 \"General\" 1 no \"Turntable\" \"\" \"\" \"\" \"Script\" \"\" \"\"\n";
    struct Case {
        const char* name;
        std::string before;
        bool kept;  // the file as it was
    };
    const Case cases[] = {{"readable", header + turntable, false}, {"malformed", header + "shelf_item 0 {\n", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string home = temp_path(std::string("home_") + c.name);
        const std::string file = home + "/.config/qd/config.cfg";
        ASSERT_TRUE(SysFilesystem::create_folder((home + "/.config/qd").c_str(), true));
        ASSERT_TRUE(write_file(file, c.before));
        const std::vector<std::string> launcher = launcher_;
        if (launcher_.empty()) launcher_.push_back("/usr/bin/env");
        launcher_.push_back("HOME=" + home);
        launcher_.push_back("XDG_CONFIG_HOME=");
        const std::string shot = temp_path(std::string("shelf_") + c.name + ".png");
        // The lower viewport's "+", "Shelf Board"; a right click on the
        // shelf, "Add Item...", a title typed, "Add".
        // The pointer rests on each entry before its click: the menu, a
        // window of its own, may still be drawing when the main window has
        // settled.
        const HostRun run = session({"--timeout", "20", "--settle", "--click", "568,476", "--settle", "--move",
                                     "624,613", "--click", "624,613", "--settle", "--shot", shot, "--rclick",
                                     "620,560", "--settle", "--move", "668,646", "--click", "668,646", "--window",
                                     "Add A New Item", "--settle", "--move",
                                     "620,300", "--type", "second", "--click", "745,537", "--settle", "--key",
                                     "ctrl+q", "--exit"},
                                    temp_path("gui.project"));
        launcher_ = launcher;
        ASSERT_EQ(run.code, 0) << run.err << run.out;
        const std::string after = read_file(file);
        if (c.kept) {
            EXPECT_EQ(after, c.before);
            continue;
        }
        EXPECT_EQ(count(after, "\"Turntable\""), 1) << after;
        EXPECT_EQ(count(after, "\"second\""), 1) << after;
        // The kept item's button, read at the start, on the shelf's "General" tab.
        const Png image = read_png(shot);
        ASSERT_TRUE(image.read);
        size_t icon = 0;
        for (unsigned y = 522; y < 540; ++y)
            for (unsigned x = 322; x < 342; ++x) {
                const unsigned char* p = image.rgb.data() + (size_t(y) * image.width + x) * 3;
                if (p[2] > p[0] + 30) ++icon;
            }
        EXPECT_GT(icon, 20u);
    }
}

TEST_F(HostGuiSessionTest, UndoAndRedoFromTheEditMenuAreEchoedAsTheirShortcutsAre)
{
    // Ctrl+Z over a panel echoed "Undo()"; the menu's Undo and Redo undid
    // and redid without a word.
    write_file(temp_path("source.project"), s_source_scene);
    const HostRun run = session({"--timeout", "20", "--click", s_rock, "--key", "Delete", "--title",
                                 "*source.project - qd_host", "--click", "49,9", "--settle", "--move", "85,35",
                                 "--click", "85,35", "--title", "source.project - qd_host", "--click", "49,9",
                                 "--settle", "--move", "85,52", "--click", "85,52", "--title", "*source.project - qd_host", "--key", "ctrl+z", "--title",
                                 "source.project - qd_host", "--key", "ctrl+q", "--exit"},
                                temp_path("source.project"));
    ASSERT_EQ(run.code, 0) << run.err << run.out;
    // The menu's Undo, its Redo, then the shortcut's Undo.
    EXPECT_EQ(count(run.out, "Undo()\n"), 2) << run.out;
    EXPECT_EQ(count(run.out, "Redo()\n"), 1) << run.out;
}

TEST_F(HostGuiSessionTest, EveryWaitHasABoundThatFailsTheSessionWithAMessageAndEndsTheHost)
{
    write_file(temp_path("source.project"), s_source_scene);
    struct Case {
        std::vector<std::string> steps;
        const char* message;
    };
    const Case cases[] = {
        {{"--timeout", "2", "--title", "never - qd_host"}, "gave up waiting for the title 'never - qd_host' after 2 s\n"},
        {{"--timeout", "2", "--popup"}, "gave up waiting for a menu to open and be drawn after 2 s\n"},
        {{"--timeout", "2", "--window", "Open File"}, "gave up waiting for the window 'Open File' after 2 s\n"},
        {{"--timeout", "2", "--exit"}, "gave up waiting for the host to exit after 2 s\n"},
    };
    for (const Case& c : cases) {
        const HostRun run = session(c.steps, temp_path("source.project"));
        EXPECT_EQ(run.code, 1) << c.message << run.err;
        EXPECT_EQ(count(run.err, std::string("qd_host_gui_session: ") + c.message), 1) << run.err;
    }
}

TEST_F(HostGuiSessionTest, AfterDeleteAndUndoTheSavedFileHoldsTheObjectItsInstanceAndTheReferenceToIt)
{
    write_file(temp_path("source.project"), s_source_scene);
    const HostRun run = session({"--click", s_rock, "--key", "Delete", "--title", "*source.project - qd_host", "--key",
                                 "ctrl+z", "--title", "source.project - qd_host", "--key", "ctrl+s", "--key", "ctrl+q",
                                 "--exit"},
                                temp_path("source.project"));
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(count(run.out, "Saved '" + temp_path("source.project") + "'\n"), 1) << run.out;
    // Read back by the program: the animated size, the instance's source, the reference.
    const std::pair<const char*, const char*> kept[] = {{"project://lib/rock", "key 0 24.0 6.5"},
                                                        {"project://shots/rock_copy", "source \"project://lib/rock\""},
                                                        {"project://shots/pebble", "target \"project://lib/rock\""}};
    for (const auto& [path, text] : kept) {
        const HostRun check = host({temp_path("source.project"), "--print", path});
        ASSERT_EQ(check.code, 0) << path << check.err;
        EXPECT_EQ(check.out.rfind("Loaded '" + temp_path("source.project") + "': 4 objects, 2 contexts\n", 0), 0u)
            << check.out;
        EXPECT_NE(check.out.find(text), std::string::npos) << path << "\n" << check.out;
    }
}

TEST_F(HostGuiSessionTest, ADragMovesANodeAndUndoPutsItBackAWheelStepZoomsAndARightClickOpensTheMenu)
{
    write_file(temp_path("source.project"), s_source_scene);
    const std::string shot[4] = {temp_path("start.png"), temp_path("dragged.png"), temp_path("undone.png"),
                                 temp_path("wheeled.png")};
    // rock's title dragged 100 pixels down, Ctrl+Z; a wheel step towards
    // the user over empty space; a right click there, its menu closed.
    const HostRun run = session({"--timeout", "20", "--shot", shot[0], "--drag", "430,198,430,298", "--settle", "--shot",
                                 shot[1], "--key", "ctrl+z", "--settle", "--shot", shot[2], "--wheel", "620,300,-1",
                                 "--settle", "--shot", shot[3], "--rclick", "620,420", "--popup", "--key", "Escape",
                                 "--settle", "--key", "ctrl+q", "--exit"},
                                temp_path("source.project"));
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(count(run.out, "SetItemsPositions()\n"), 1) << run.out;
    EXPECT_EQ(count(run.out, "Undo()\n"), 1) << run.out;
    Png image[4];
    for (int i = 0; i < 4; ++i) {
        image[i] = read_png(shot[i]);
        ASSERT_TRUE(image[i].read) << shot[i];
    }
    auto pixel = [](const Png& png, int x, int y) {
        const unsigned char* p = &png.rgb[(size_t(y) * png.width + size_t(x)) * 3];
        return (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
    };
    // A point of rock's body, the same 100 pixels below, and the graph's empty space.
    const unsigned body = pixel(image[0], 460, 228), empty = pixel(image[0], 600, 400);
    ASSERT_NE(body, empty);
    EXPECT_EQ(pixel(image[0], 460, 328), empty);
    EXPECT_EQ(pixel(image[1], 460, 228), empty);
    EXPECT_EQ(pixel(image[1], 460, 328), body);
    EXPECT_EQ(pixel(image[2], 460, 228), body);
    EXPECT_EQ(pixel(image[2], 460, 328), empty);
    // Zoomed out: less of the graph is node bodies.
    auto bodies = [&](const Png& png) {
        size_t n = 0;
        for (int y = 50; y < 455; ++y)
            for (int x = 315; x < 925; ++x) n += pixel(png, x, y) == body;
        return n;
    };
    EXPECT_LT(bodies(image[3]) * 10, bodies(image[2]) * 9);
}

TEST_F(HostGuiSessionTest, AWheelOverTheTreeWhereItCannotScrollLeavesTheListBesideItWhereItWas)
{
    // The tree left the wheel unhandled, FLTK offered it to the other widgets
    // of the window, and the horizontal bar of the list beside the tree took
    // it: the list moved sideways. Over the list the bar still follows it.
    const std::string shot[3] = {temp_path("start.png"), temp_path("tree.png"), temp_path("list.png")};
    const HostRun run = session({"--timeout", "20", "--shot", shot[0], "--wheel", "60,300,-1", "--settle", "--shot",
                                 shot[1], "--wheel", "230,300,-1", "--settle", "--shot", shot[2], "--key", "ctrl+q",
                                 "--exit"},
                                temp_path("gui.project"));
    ASSERT_EQ(run.code, 0) << run.err;
    Png image[3];
    for (int i = 0; i < 3; ++i) {
        image[i] = read_png(shot[i]);
        ASSERT_TRUE(image[i].read) << shot[i];
    }
    auto pixel = [](const Png& png, int x, int y) {
        const unsigned char* p = &png.rgb[(size_t(y) * png.width + size_t(x)) * 3];
        return (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
    };
    // The list's horizontal bar along the browser's bottom: its knob starts
    // at the left, the track's colour at the right end.
    const int bar_y = 772, from = 154, to = 300;
    const unsigned track = pixel(image[0], to, bar_y);
    auto knob = [&](const Png& png) {
        for (int x = from; x < to; ++x)
            if (pixel(png, x, bar_y) != track) return x;
        return to;
    };
    ASSERT_LT(knob(image[0]), from + 10);
    EXPECT_EQ(knob(image[1]), knob(image[0]));
    EXPECT_GT(knob(image[2]), knob(image[1]));
}

TEST_F(HostGuiSessionTest, TabOverTheGraphOpensTheCreationWindowWhereTheFocusWasAndTheChosenClassIsCreated)
{
    // Over empty space of the graph, with the focus on no widget (the
    // release went to the focus only, never to the graph) and after a
    // click into the graph (the press moved the focus to the browser).
    for (const char* reach : {"--move", "--click"}) {
        SCOPED_TRACE(reach);
        write_file(temp_path("source.project"), s_source_scene);
        const HostRun run = session({"--timeout", "20", reach, "620,420", "--key", "Tab", "--settle", "--type", "fix",
                                     "--key", "Return", "--title", "*source.project - qd_host", "--key", "ctrl+s",
                                     "--title", "source.project - qd_host", "--key", "ctrl+q", "--exit"},
                                    temp_path("source.project"));
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(count(run.out, "CreateObject()\n"), 1) << run.out;
        const HostRun check = host({temp_path("source.project")});
        ASSERT_EQ(check.code, 0) << check.err;
        EXPECT_EQ(check.out.rfind("Loaded '" + temp_path("source.project") + "': 5 objects, 2 contexts\n", 0), 0u)
            << check.out;
    }
}

TEST_F(HostGuiSessionTest, AfterTheWindowIsResizedEveryPanelIsDrawnAtItsNewSize)
{
    // The node graph's GL window went out once at its old size after each
    // resize (the picture shifted, a black band, what lay there before
    // left inside it; a small window left it blank) until a click drew it.
    write_file(temp_path("source.project"), s_source_scene);
    const std::string shot[4] = {temp_path("start.png"), temp_path("large.png"), temp_path("small.png"),
                                 temp_path("back.png")};
    const HostRun run = session({"--timeout", "20", "--shot", shot[0], "--resize", "1500,1100", "--settle", "--shot",
                                 shot[1], "--resize", "520,360", "--settle", "--shot", shot[2], "--resize", "1280,800",
                                 "--settle", "--shot", shot[3], "--key", "ctrl+q", "--exit"},
                                temp_path("source.project"), {"--select", "project://shots/pebble"});
    ASSERT_EQ(run.code, 0) << run.err;
    Png image[4];
    for (int i = 0; i < 4; ++i) {
        image[i] = read_png(shot[i]);
        ASSERT_TRUE(image[i].read) << shot[i];
    }
    ASSERT_EQ(image[1].width, 1500u);
    ASSERT_EQ(image[2].width, 520u);
    ASSERT_EQ(image[3].width, 1280u);
    auto pixel = [](const Png& png, int x, int y) {
        const unsigned char* p = &png.rgb[(size_t(y) * png.width + size_t(x)) * 3];
        return (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
    };
    // rock's body and the graph's empty space, as the window opened.
    const unsigned body = pixel(image[0], 460, 228), empty = pixel(image[0], 600, 400);
    ASSERT_NE(body, empty);
    // Enlarged, the graph fills its larger pane: below and right of where
    // the old picture ended it is empty space, not black or other panels.
    for (const auto& [x, y] : {std::pair{700, 600}, {1000, 300}, {1050, 600}, {400, 620}})
        EXPECT_EQ(pixel(image[1], x, y), empty) << x << "," << y;
    // Shrunk, the graph's pane is drawn, not left in one colour.
    std::set<unsigned> pane;
    for (int y = 50; y < 200; ++y)
        for (int x = 135; x < 370; ++x) pane.insert(pixel(image[2], x, y));
    EXPECT_GT(pane.size(), 2u);
    // Back at the first size, the first picture again.
    for (const auto& [x, y] : {std::pair{460, 228}, {600, 400}, {900, 440}, {320, 100}, {920, 60}})
        EXPECT_EQ(pixel(image[3], x, y), pixel(image[0], x, y)) << x << "," << y;
}

TEST_F(HostGuiSessionTest, CtrlSAfterAStartOnAFileThatDidNotLoadWritesNothingOverThatFile)
{
    // Each fails after the project had been read in (the file was already
    // the current one): the window showed the empty project under that
    // file's name, and Ctrl+S wrote the empty project over it.
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"reference.project", "Context \"shot\" {\n    reference_file(\"gone.project\")\n}\n"},
        {"import.project", "Context \"shot\" {\n    import_project(\"gone.project\", \"skip\", \"skip\")\n}\n"
                           "FixtureItem { name \"rock\" size 3.0 }\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = temp_path(c.name);
        write_file(file, c.text);
        // The reason's box closed by Escape; Ctrl+S asks for a file (the
        // browser, closed by Escape too); nothing is saved.
        const HostRun run = session({"--timeout", "20", "--key", "Escape", "--settle", "--key", "ctrl+s", "--window",
                                     "Save File", "--settle", "--key", "Escape", "--settle", "--title",
                                     "Untitled - qd_host", "--key", "ctrl+q", "--exit"},
                                    file);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(count(run.err, "refers to the missing file 'gone.project'"), 1) << run.err;
        EXPECT_EQ(run.out.find("Saved '"), std::string::npos) << run.out;
        EXPECT_EQ(read_file(file), c.text);
    }
}

TEST_F(HostGuiSessionTest, SaveAsIntoAFolderThatIsNotThereSaysWhyAndTheWindowStays)
{
    write_file(temp_path("source.project"), s_source_scene);
    // The name typed over the offered one, relative to the project's folder;
    // the box's Ok by Return; then the window quits as before.
    const HostRun run = session({"--timeout", "20", "--key", "ctrl+shift+s", "--window", "Save File", "--settle",
                                 "--click", "600,656", "--key",
                                 "ctrl+a", "--type", "gone", "--key", "slash", "--type", "out.project", "--key",
                                 "Return", "--settle", "--key", "Return", "--settle", "--title",
                                 "source.project - qd_host", "--key", "ctrl+q", "--exit"},
                                temp_path("source.project"));
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(count(run.err, "qd_host: error: cannot save '" + temp_path("gone/out.project") + "': the folder '" +
                                 temp_path("gone") + "' does not exist\n"),
              1)
        << run.err;
    EXPECT_EQ(read_file(temp_path("source.project")), s_source_scene);
}

TEST_F(HostGuiSessionTest, TheFailedSavesMessageBoxShowsTheErrorIcon)
{
    // It showed the information icon. The error icon is a red disc.
    write_file(temp_path("source.project"), s_source_scene);
    const std::string shot = temp_path("box.png");
    const HostRun run = session({"--timeout", "20", "--key", "ctrl+shift+s", "--window", "Save File", "--settle",
                                 "--click", "600,656", "--key", "ctrl+a", "--type", "gone", "--key", "slash", "--type",
                                 "out.project", "--key", "Return", "--settle", "--shot", shot, "--key", "Return",
                                 "--settle", "--title", "source.project - qd_host", "--key", "ctrl+q", "--exit"},
                                temp_path("source.project"));
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(count(run.err, "qd_host: error: cannot save '" + temp_path("gone/out.project") + "'"), 1) << run.err;
    const Png image = read_png(shot);
    ASSERT_TRUE(image.read);
    int red = 0;
    for (size_t i = 0; i + 2 < image.rgb.size(); i += 3)
        red += image.rgb[i] == 200 && image.rgb[i + 1] == 40 && image.rgb[i + 2] == 40;
    EXPECT_GT(red, 300);
}

TEST_F(HostGuiSessionTest, AnObjectDraggedInTheExplorerOntoAContextRowMovesThereUndoably)
{
    // FLTK gives the widget the drag starts in no FL_DND_ENTER, only drags:
    // the explorer never took a drop from its own rows.
    write_file(temp_path("nest.project"), "#Kelvaran_Orvanta_Version 4.0\n#Kelvaran_Orvanta_Project_Version 0.94\n"
                                          "Context \"lib\" {\n    FixtureItem { name \"rock\" size 3.0 }\n}\n"
                                          "Context \"shots\" {\n    Context \"props\" {\n    }\n"
                                          "    FixtureItem { name \"pebble\" size 2.5 target \"project://lib/rock\" }\n}\n");
    // The explorer into shots (its row, then its place in the tree): props,
    // then pebble. pebble onto itself, then onto props; undone and redone.
    const HostRun run = session({"--timeout", "20", "--click", "219,113", "--settle", "--click", "72,128", "--settle",
                                 "--drag", "223,113,226,115", "--settle", "--drag", "223,113,215,95", "--title",
                                 "*nest.project - qd_host", "--key", "ctrl+z", "--title", "nest.project - qd_host",
                                 "--key", "ctrl+shift+z", "--title", "*nest.project - qd_host", "--key", "ctrl+s",
                                 "--title", "nest.project - qd_host", "--key", "ctrl+q", "--exit"},
                                temp_path("nest.project"));
    ASSERT_EQ(run.code, 0) << run.err << run.out;
    EXPECT_EQ(count(run.out, "MoveItemsTo()\n"), 1) << run.out;
    const HostRun check = host({temp_path("nest.project"), "--print", "project://shots/props/pebble"});
    ASSERT_EQ(check.code, 0) << check.err;
    EXPECT_NE(check.out.find("target \"project://lib/rock\""), std::string::npos) << check.out;
    EXPECT_EQ(host({temp_path("nest.project"), "--print", "project://shots/pebble"}).code, 1);
}

TEST_F(HostGuiSessionTest, ACopyPastedInTheExplorerGetsAPlaceOfItsOwnInTheGraph)
{
    // The copy came with its original's place and its node hid right under
    // the original's.
    write_file(temp_path("nest.project"), "#Kelvaran_Orvanta_Version 4.0\n#Kelvaran_Orvanta_Project_Version 0.94\n"
                                          "Context \"lib\" {\n    FixtureItem { name \"rock\" size 3.0 }\n}\n"
                                          "Context \"shots\" {\n    Context \"props\" {\n    }\n"
                                          "    FixtureItem { name \"pebble\" size 2.5 target \"project://lib/rock\" }\n}\n");
    const std::string shot = temp_path("pasted.png");
    // The explorer into shots; pebble's row copied and pasted there.
    const HostRun run = session({"--timeout", "20", "--click", "219,113", "--settle", "--click", "72,128", "--settle",
                                 "--click", "223,113", "--settle", "--key", "ctrl+c", "--key", "ctrl+v", "--title",
                                 "*nest.project - qd_host", "--settle", "--shot", shot, "--key", "ctrl+s", "--title",
                                 "nest.project - qd_host", "--key", "ctrl+q", "--exit"},
                                temp_path("nest.project"));
    ASSERT_EQ(run.code, 0) << run.err << run.out;
    EXPECT_EQ(count(run.out, "PasteItems()\n"), 1) << run.out;
    // The saved places of the two, in the graph's slot.
    const std::string text = read_file(temp_path("nest.project"));
    auto place = [&text](const std::string& name) {
        const size_t at = text.find("name \"" + name + "\"\n");
        const size_t line = at == std::string::npos ? at : text.find("positions ", at);
        return line == std::string::npos ? std::string() : text.substr(line, text.find('\n', line) - line);
    };
    ASSERT_NE(place("pebble"), "") << text;
    ASSERT_NE(place("pebble1"), "") << text;
    EXPECT_NE(place("pebble1"), place("pebble")) << text;
}

TEST_F(HostGuiSessionTest, TabFromANumberInTheAttributeEditorGoesToTheTextRowBelow)
{
    // Tab went past the text row to the next number: what was typed for
    // the label landed in the count, which takes no letters.
    write_file(temp_path("source.project"), s_source_scene);
    const HostRun run = session({"--timeout", "20", "--click", "1160,134", "--key", "Tab", "--type", "moss", "--key",
                                 "Return", "--title", "*source.project - qd_host", "--key", "ctrl+s", "--title",
                                 "source.project - qd_host", "--key", "ctrl+q", "--exit"},
                                temp_path("source.project"), {"--select", "project://shots/pebble"});
    ASSERT_EQ(run.code, 0) << run.err << run.out;
    EXPECT_EQ(count(run.out, "SetValue(\"project://shots/pebble.label[0]\", \"moss\")\n"), 1) << run.out;
    const HostRun check = host({temp_path("source.project"), "--print", "project://shots/pebble"});
    ASSERT_EQ(check.code, 0) << check.err;
    EXPECT_NE(check.out.find("label \"moss\""), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("size 2.5"), std::string::npos) << check.out;
}

TEST_F(HostGuiSessionTest, FileOpenOfAnotherProjectKeepsItsVariablesThroughTheSave)
{
    // A new project took the variables' holders away with the old scene:
    // the opened project's $SHOT was unknown (warned twice) and its save
    // had no variables.
    std::string second = host_test::s_scene;
    const std::string shot = "SHOT \"string\" \"010\"";
    ASSERT_NE(second.find(shot), std::string::npos);
    second.replace(second.find(shot), shot.size(), "SHOT \"string\" \"020\"");
    write_file(temp_path("second.project"), second);
    // The file name field of the file browser, which opens in the project's folder.
    const HostRun run = session({"--timeout", "20", "--key", "ctrl+o", "--window", "Open File", "--settle", "--click",
                                 "620,656", "--type",
                                 "second.project", "--key", "Return", "--title", "second.project - qd_host", "--key",
                                 "ctrl+s", "--settle", "--key", "ctrl+q", "--exit"},
                                temp_path("scene.project"));
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(count(run.out, "Loaded '" + temp_path("second.project") + "': 5 objects, 4 contexts\n"), 1) << run.out;
    EXPECT_EQ(count(run.out, "Saved '" + temp_path("second.project") + "'\n"), 1) << run.out;
    EXPECT_EQ(count(run.err, "unknown '$SHOT' variable"), 0) << run.err;
    const std::string saved = read_file(temp_path("second.project"));
    EXPECT_EQ(count(saved, "variables {\n    variables {\n        SHOT \"string\" \"020\"\n"), 1) << saved;
    EXPECT_EQ(count(saved, "label \"$SHOT\""), 1) << saved;
}

TEST_F(HostGuiSessionTest, TextThatIsNoProjectIsRefusedAtStartAndByFileOpenAndKeepsItsBytes)
{
    // It opened as an empty project under its own name without a word, and
    // Ctrl+S wrote that empty project over the text.
    const std::string notes = temp_path("notes.txt");
    const char* const text = "hello\n";
    write_file(notes, text);
    write_file(temp_path("source.project"), s_source_scene);
    const std::string message = "'" + notes +
                                "' is not a project file: none of its entries is a context, an object or a project "
                                "setting (the first, 'hello', at line 1, column 1)";
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        std::string project;
    };
    // The reason's box closed by Escape; Ctrl+S asks for a file (the
    // browser, closed by Escape too); nothing is saved.
    const std::vector<std::string> after = {"--key", "Escape", "--settle", "--title", "Untitled - qd_host", "--key",
                                            "ctrl+s", "--window", "Save File", "--settle", "--key", "Escape",
                                            "--settle", "--title",
                                            "Untitled - qd_host", "--key", "ctrl+q", "--exit"};
    Case cases[] = {
        {"start", {"--timeout", "20"}, notes},
        // The file name field of the browser, which opens in the project's folder.
        {"file open",
         {"--timeout", "20", "--key", "ctrl+o", "--window", "Open File", "--settle", "--click", "620,656", "--type",
          "notes.txt", "--key",
          "Return", "--settle"},
         temp_path("source.project")},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.steps.insert(c.steps.end(), after.begin(), after.end());
        const HostRun run = session(c.steps, c.project);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(count(run.err, message), 1) << run.err;
        EXPECT_EQ(run.out.find("Saved '"), std::string::npos) << run.out;
        EXPECT_EQ(read_file(notes), text);
    }
}

TEST_F(HostGuiSessionTest, TheStartsReasonBoxHoldsTheMainWindowUntilItIsClosed)
{
    // Ctrl+Q, a click in the graph and Ctrl+O while the box is up reach no
    // window but the box: the main window keeps its title and the process
    // runs on; once Escape closes the box, Ctrl+Q ends it.
    const std::string file = temp_path("reference.project");
    write_file(file, "Context \"shot\" {\n    reference_file(\"gone.project\")\n}\n");
    const HostRun run = session({"--timeout", "20", "--key", "ctrl+q", "--click", "620,300", "--key", "ctrl+o",
                                 "--settle", "--title", "Untitled - qd_host", "--key", "Escape", "--settle", "--title",
                                 "Untitled - qd_host", "--key", "ctrl+q", "--exit"},
                                file);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(count(run.err, "refers to the missing file 'gone.project'"), 1) << run.err;
}

TEST_F(HostGuiSessionTest, AfterAStartOnAFileThatDidNotLoadTheFileBrowserOpensInThatFilesFolder)
{
    // It opened in the program's folder: a name typed there found nothing.
    write_file(temp_path("source.project"), s_source_scene);
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"reference.project", "Context \"shot\" {\n    reference_file(\"gone.project\")\n}\n"},
        {"notes.txt", "hello\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(temp_path(c.name), c.text);
        // The reason's box closed by Escape, then a bare name typed into the
        // browser's file name field.
        const HostRun run = session({"--timeout", "20", "--key", "Escape", "--settle", "--key", "ctrl+o", "--window",
                                     "Open File", "--settle", "--click", "620,656", "--type", "source.project",
                                     "--key", "Return", "--title",
                                     "source.project - qd_host", "--key", "ctrl+q", "--exit"},
                                    temp_path(c.name));
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(count(run.out, "Loaded '" + temp_path("source.project") + "': 4 objects, 2 contexts\n"), 1) << run.out;
    }
}

TEST_F(HostGuiSessionTest, CtrlSWritesTheSameBytesAsTheCommandLinesSave)
{
    // A file the GUI saved once (dated, its nodes placed), saved again by
    // Ctrl+S and by --save: one writer, the same bytes to the last.
    const std::string gui = temp_path("gui.project"), copy = temp_path("copy.project"),
                      saved = temp_path("saved.project");
    write_file(gui, s_source_scene);
    const std::vector<std::string> save_and_quit = {"--click", "620,420", "--key", "ctrl+s", "--settle",
                                                    "--key", "ctrl+q", "--exit"};
    ASSERT_EQ(session(save_and_quit, gui).code, 0);
    write_file(copy, read_file(gui));
    const HostRun line = host({copy, "--save", saved});
    ASSERT_EQ(line.code, 0) << line.err;
    const HostRun again = session(save_and_quit, gui);
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(count(again.out, "Saved '" + gui + "'\n"), 1) << again.out;
    const std::string by_gui = read_file(gui), by_line = read_file(saved);
    ASSERT_FALSE(by_gui.empty());
    EXPECT_EQ(by_gui, by_line);
}

// The main window in this process, over the scene loaded as the host loads it.
class HostGuiWindowTest : public GuiAppTest {
protected:
    std::unique_ptr<GuiApp> make_app() override
    {
        CoreVector<CoreString> folders;
        folders.add(QD_HOST_FIXTURE_MODULES);
        folders.add(QD_HOST_GUI_MODULES);
        return std::make_unique<HostGuiApp>(0, nullptr, folders);
    }
    void SetUp() override
    {
        GuiAppTest::SetUp();
        OfClassFactory& classes = app().get_factory().get_classes();
        if (!classes.exists("ProjectItem")) classes.add("ProjectItem", "", 0);
        app().populate_prefs();
        app().set_class_definition_key(QD_HOST_CLASS_DEFINITION_KEY);
        host_gui::start_services(app());
        classes.scan_modules();
        host_gui::register_widget_classes(classes);
        write_side_files();
        ASSERT_TRUE(write_file(m_folder.get_file("gui.project"), scene()));
        OfSerialOptions options(app(), OfSerialOptions::MODE_DEFAULT);
        unsigned objects = 0, contexts = 0;
        ASSERT_TRUE(app().get_factory().load_project(m_folder.get_file("gui.project").c_str(), options, objects,
                                                     contexts, nullptr));
        ASSERT_EQ(objects, scene_objects());
        window = new HostMainWindow(app(), "qd_host");
        CoreString error;
        ASSERT_TRUE(window->load_layout(QD_HOST_LAYOUT_FILE, error)) << error.get_data();
        handle = GuiWidgetHandle(*window);
    }
    void TearDown() override
    {
        if (GuiWidget* left = handle.get()) left->destroy();
        pump_deletions();
        pump_deletions();
        GuiAppTest::TearDown();
        host_gui::stop_services();
    }
    // The project the window opens on, the objects its load counts, and the
    // files beside it that it reads.
    virtual const char* scene() const { return s_gui_scene; }
    virtual unsigned scene_objects() const { return scene() == s_gui_scene ? 3u : 4u; }
    virtual void write_side_files() {}
    OfObject& object(const char* path) { return *app().get_factory().item_exists(path)->to_object(); }
    // A real press of a button at (x, y) on the screen, seen, then its release.
    void press(const int& x, const int& y, const unsigned& button)
    {
        ASSERT_TRUE(gui_test_warp_pointer(x, y));
        ASSERT_TRUE(pump_ticks(3));
        ASSERT_TRUE(gui_test_xtest_button(button, true));
        const int state = button == 1 ? FL_BUTTON1 : FL_BUTTON3;
        ASSERT_TRUE(pump_until([state] { return Fl::event_state(state) != 0; }));
        ASSERT_TRUE(gui_test_xtest_button(button, false));
    }
    // Shows the window, clicks into the image view's viewport (so the main
    // window is the event window) and undocks its panel (kept in panel,
    // when given) into a floating window, shown.
    void undock_the_image_view(GuiViewport*& image_view, GuiFloatingWindow*& floating, GuiWidgetHandle* panel = nullptr)
    {
        show();
        ASSERT_TRUE(pump_until([&] { return window->find_node_graph() && window->find_node_graph()->is_shown(); }));
        ASSERT_TRUE(pump_ticks(3));
        GuiViewport& middle = *window->get_viewport().get_sub_viewports()[1]->get_sub_viewports()[0];
        image_view = middle.get_sub_viewports()[1];
        const Fl_Window& fl = *window->get_fl_window();
        ASSERT_NO_FATAL_FAILURE(press(fl.x() + image_view->get_toolbar()->get_x() + image_view->get_toolbar()->get_width() / 2,
                                      fl.y() + image_view->get_toolbar()->get_y() + 5, 1));
        ASSERT_TRUE(pump_until([] { return Fl::event_state(FL_BUTTON1) == 0; }));
        ASSERT_TRUE(pump_ticks(3));
        ASSERT_EQ(app().get_event_window(), window);
        ASSERT_EQ(image_view->get_widget_count(), 1u);
        if (panel) *panel = GuiWidgetHandle(*image_view->get_viewport_widget(0));
        image_view->undock_tab(0);
        ASSERT_TRUE(pump_until([&] {
            for (GuiWindow* w : host_app().get_floating_windows())
                if (auto* f = dynamic_cast<GuiFloatingWindow*>(w); f && f->is_shown() && f->get_widget_count() == 1)
                    floating = f;
            return floating != nullptr;
        }));
        ASSERT_EQ(image_view->get_widget_count(), 0u);
        ASSERT_TRUE(pump_ticks(5));
    }
    void select(const char* path)
    {
        CoreVector<OfItem*> items;
        items.add(&object(path));
        app().get_selection().set_selection(AppSelection::get_global_group_label(),
                                            AppSelection::get_global_slot_label(), items);
    }
    void show()
    {
        window->show();
        HostMainWindow::show_viewports(window->get_viewport());
    }
    AEWidget& editor()
    {
        AEWidgetWithOptions* panel = window->find_attribute_editor();
        EXPECT_NE(panel, nullptr);
        return panel->get_editor();
    }
    // The rows the attribute editor shows, by attribute name.
    std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        for (AEAttrGroup* group : editor().get_groups())
            for (unsigned i = 0; group && i < group->get_field_count(); ++i)
                if (OfAttr* attr = group->get_field(i)->get_attr()) out.push_back(attr->get_name().get_data());
        return out;
    }
    AEAttrField* row(const char* name)
    {
        for (AEAttrGroup* group : editor().get_groups())
            for (unsigned i = 0; group && i < group->get_field_count(); ++i)
                if (group->get_field(i)->get_attr() && group->get_field(i)->get_attr()->get_name() == name)
                    return group->get_field(i);
        return nullptr;
    }

    HostGuiApp& host_app() { return static_cast<HostGuiApp&>(app()); }
    // The File menu's load and save over the factory, as the host's are.
    void give_actions()
    {
        host_app().set_current_project_filename(m_folder.get_file("gui.project").c_str());
        HostProjectActions actions;
        actions.load = [this](const CoreString& path) {
            OfSerialOptions options(app(), OfSerialOptions::MODE_DEFAULT);
            unsigned objects = 0, contexts = 0;
            host_app().set_current_project_filename(path);
            return app().get_factory().load_project(path, options, objects, contexts, nullptr);
        };
        actions.save = [this](const CoreString& path) {
            ++saves;
            if (!app().get_factory().save_project(path)) {
                error = "cannot save '" + path + "'";
                return false;
            }
            host_app().set_current_project_filename(path);
            return true;
        };
        actions.clear = [this] {
            app().new_project();
            host_app().set_current_project_filename(CoreString());
        };
        actions.error = [this] { return error; };
        window->set_project_actions(std::move(actions));
    }
    // A key with modifiers as the keyboard gives it to the window.
    void key(int key, int state)
    {
        ASSERT_NE(window->get_hidden_focus_widget(), nullptr);
        gui_test_send(*window->get_hidden_focus_widget(), GuiTestEvent{FL_KEYDOWN, key, state, 10, 10, ""});
    }
    AEAttrNumberField* size_field()
    {
        AEAttrField* size = row("size");
        if (!size || !size->get_edit_widget()) return nullptr;
        return dynamic_cast<AEAttrNumberField*>(size->get_edit_widget()->get_widgets()[0]);
    }
    double size_of_pebble() { return object("project://shots/pebble").get_attribute("size")->get_double(0); }
    AppMainMenuItem* menu_item(const char* path) { return app().get_main_menu().get_item(path, true); }
    // The pebble's size set through the host's command, as an editor does.
    bool edit(const char* value)
    {
        OfCommandCaller* set = app().get_command_manager().get_caller("SetValue");
        if (!set) return false;
        CoreArray<CoreString> paths(1);
        paths[0] = "project://shots/pebble.size";
        return !set->call(nullptr, OfCommandArgument(paths), OfCommandArgument(CoreString(value))).is_null();
    }

    // A drag with the first button through the X server: pressed at a,
    // moved in steps, released at b.
    void real_drag(const RUzuzVec2<int>& a, const RUzuzVec2<int>& b, const int& steps)
    {
        ASSERT_TRUE(gui_test_warp_pointer(a.x, a.y));
        ASSERT_TRUE(gui_test_xtest_button(1, true));
        ASSERT_TRUE(pump_until([] { return Fl::event_state(FL_BUTTON1) != 0; }));
        for (int i = 1; i <= steps; ++i)
            ASSERT_TRUE(gui_test_warp_pointer(a.x + (b.x - a.x) * i / steps, a.y + (b.y - a.y) * i / steps));
        ASSERT_TRUE(gui_test_xtest_button(1, false));
        ASSERT_TRUE(pump_until([] { return Fl::event_state(FL_BUTTON1) == 0; }));
    }

    CoreTempFolder m_folder;
    HostMainWindow* window = nullptr;
    GuiWidgetHandle handle;
    CoreString error;
    int saves = 0;
};

TEST_F(HostGuiWindowTest, TheEditorAndTheGraphShowTheSelectionAndAnEditorEditIsSaved)
{
    ASSERT_NE(window->find_browser(), nullptr);
    HostNodalView* graph = window->find_node_graph();
    ASSERT_NE(graph, nullptr);
    select("project://shots/pebble");
    show();
    ASSERT_TRUE(pump_until([&] { return !rows().empty() && !editor().is_ask_rebuild(); }));

    EXPECT_EQ(editor().get_selection().get_count(), 1u);
    EXPECT_TRUE(editor().get_selection().exists(&object("project://shots/pebble")));
    EXPECT_EQ(rows(), (std::vector<std::string>{"size", "label", "count", "target"}));

    // A node for each object of the project, none for the viewports' widget objects.
    std::set<std::string> shown;
    for (GuiNodalNode* node : graph->get_nodes())
        if (OfItem* item = node ? graph->get_node_item(*node) : nullptr) shown.insert(item->get_full_name().get_data());
    EXPECT_EQ(shown, (std::set<std::string>{"project://lib/rock", "project://lib/tree", "project://shots/pebble"}));
    // The reference is a link.
    CoreVector<GuiNodalLink*> links;
    graph->get_links_for_attr(*object("project://shots/pebble").get_attribute("target"), links);
    EXPECT_EQ(links.get_count(), 1u);
    ASSERT_EQ(graph->get_selection().get_count(), 1u);
    EXPECT_EQ(graph->get_node_item(**graph->get_selection().begin()), &object("project://shots/pebble"));

    // The size row's number editor commits through the command layer.
    AEAttrField* size = row("size");
    ASSERT_NE(size, nullptr);
    ASSERT_NE(size->get_edit_widget(), nullptr);
    auto* field = dynamic_cast<AEAttrNumberField*>(size->get_edit_widget()->get_widgets()[0]);
    ASSERT_NE(field, nullptr);
    AppBuiltinCommands& commands = app().get_builtin_commands();
    commands.clear_calls();
    field->set_value(6.5);
    field->on_value_changed();
    ASSERT_EQ(commands.get_calls().size(), 1u);
    EXPECT_EQ(commands.get_calls()[0].name, "SetValue");
    EXPECT_TRUE(commands.get_calls()[0].done);
    EXPECT_EQ(object("project://shots/pebble").get_attribute("size")->get_double(0), 6.5);

    // Saved as --save saves, and read back by the program.
    const std::string saved = m_folder.get_file("edited.project");
    ASSERT_TRUE(app().get_factory().save_project(saved.c_str()));
    const std::string out = m_folder.get_file("out.txt"), err = m_folder.get_file("err.txt");
    CoreVector<CoreString> args;
    for (const char* a : {"--modules", QD_HOST_FIXTURE_MODULES, "--print", "project://shots/pebble"}) args.add(a);
    args.add(saved.c_str());
    int code = -1;
    sys_launch_process_and_capture(QD_HOST_PROGRAM, args, out.c_str(), err.c_str(), code);
    ASSERT_EQ(code, 0) << read_file(err);
    EXPECT_NE(read_file(out).find("size 6.5"), std::string::npos) << read_file(out);
    // The viewports' widget objects live in the scene while shown, but are no project items.
    EXPECT_EQ(read_file(saved).find("NodalView"), std::string::npos);
}

// The widest label of the editor's rows, as measured with its marks.
unsigned panel_label_width(AEWidget& panel)
{
    unsigned widest = 0;
    for (AEAttrGroup* group : panel.get_groups())
        for (unsigned i = 0; group && i < group->get_field_count(); ++i)
            if (!group->get_field(i)->is_bottom_layout())
                widest = std::max(widest, unsigned(group->get_field(i)->get_label_size().x));
    return widest;
}

TEST_F(HostGuiWindowTest, TheEditorsLabelsShowWholeWheneverTheValuesKeepTheirRoom)
{
    // The label column kept the editors 160 pixels first: "Target", whose
    // row has the widest buttons, was cut to "T..." beside wide editors in
    // a narrow panel; and, placed for one build's labels, the column cut
    // the wider labels of the next ("Target [2] (m)").
    show();
    ASSERT_TRUE(pump_until([&] { return window->find_node_graph() && window->find_node_graph()->is_shown(); }));
    ASSERT_TRUE(pump_ticks(3));
    GuiViewport& columns = *window->get_viewport().get_sub_viewports()[1];
    ASSERT_EQ(columns.get_type(), GuiViewport::TYPE_VERTICAL);
    GuiGridBorder* border = columns.get_grid()->get_column_border(0);
    ASSERT_NE(border, nullptr);
    Fl_Window& fl = *window->get_fl_window();
    struct Step {
        const char* what;
        int dx;
        const char* selected;
    };
    const Step steps[] = {{"first shown", 0, "project://lib/tree"}, {"another object", 0, "project://shots/pebble"},
                          {"narrowed", 200, nullptr},         {"narrowed more", 120, nullptr},
                          {"widened", -160, nullptr},         {"widened back", -160, nullptr},
                          {"narrowed a little", 60, nullptr}, {"another object", 0, "project://lib/rock"},
                          {"two objects", 0, "two"},          {"one object", 0, "project://shots/pebble"},
                          {"narrowed to 250", 35, nullptr},   {"narrowed to 230", 20, nullptr},
                          {"narrowed to 200", 30, nullptr},   {"widened to 350", -150, nullptr}};
    for (const Step& step : steps) {
        if (step.dx != 0) {
            const RUzuzVec2<int> at(fl.x() + border->get_x() + border->get_width() / 2,
                                    fl.y() + border->get_y() + border->get_height() / 2);
            real_drag(at, RUzuzVec2<int>(at.x + step.dx, at.y), 8);
        }
        if (step.selected && std::string(step.selected) == "two") {
            CoreVector<OfItem*> items;
            items.add(&object("project://lib/rock"));
            items.add(&object("project://shots/pebble"));
            app().get_selection().set_selection(AppSelection::get_global_group_label(),
                                                AppSelection::get_global_slot_label(), items);
        } else if (step.selected) {
            select(step.selected);
        }
        ASSERT_TRUE(pump_until([&] { return !rows().empty() && !editor().is_ask_rebuild(); }));
        ASSERT_TRUE(pump_ticks(3));
        AEWidget& panel = editor();
        bool checked = false;
        for (const char* name : {"size", "label", "count", "target"}) {
            AEAttrField* field = row(name);
            ASSERT_NE(field, nullptr) << name;
            int tw = 0, th = 0;
            field->get_font().get_text_size(field->get_label(), tw, th);
            // Where every label fits; the editors keep 100 pixels beside it.
            const int needed = int(AEAttrField::get_x_margin()) + int(field->get_max_modifier_width()) +
                               int(panel_label_width(panel));
            if (panel.get_width() - needed < 100) continue;
            checked = true;
            EXPECT_GE(field->get_label_box_width(), tw)
                << step.what << ": " << name << " cut in a panel " << panel.get_width() << " wide, separator at "
                << panel.get_vertical_separator_position();
        }
        if (const char* folder = std::getenv("QD_GUI_TEST_SHOTS"))
            gui_test_capture(fl).write_png(std::string(folder) + "/labels-" + std::to_string(&step - steps) + ".png");
        // Only a panel too narrow for both leaves the labels unchecked.
        if (panel.get_width() >= 230) {
            EXPECT_TRUE(checked) << step.what;
        }
    }
}

TEST_F(HostGuiWindowTest, ADragOrATypedNumberOnAnAnimatedValueKeysItAtTheCurrentTimeAsOneUndoableStep)
{
    // Both were refused ("is animated: its curve gives its values, not a
    // set"): an animated value could not be changed in the editor at all.
    AppBuiltinCommands& commands = app().get_builtin_commands();
    CoreArray<CoreString> paths(1);
    paths[0] = "project://lib/rock.size";
    CoreArray<double> values(1);
    values[0] = 1.0;
    ASSERT_TRUE(commands.set_key(paths, 5.0, values, 0));
    OfAttr& size_attr = *object("project://lib/rock").get_attribute("size");
    ASSERT_TRUE(size_attr.is_animated(0));
    ASSERT_EQ(app().get_factory().get_time().get_current(), 0.0);
    select("project://lib/rock");
    show();
    ASSERT_TRUE(pump_until([&] { return size_field() && !editor().is_ask_rebuild(); }));
    OfCommandManager& history = app().get_command_manager();
    const auto before = history.get_current_command().get();
    const auto keys = [&] {
        std::vector<std::pair<double, double>> out;
        const FCurve* curve = size_attr.get_fcurve(0);
        for (unsigned i = 0; curve && i < curve->get_key_count(); ++i)
            out.emplace_back(curve->get_key(i).get_x(), curve->get_key(i).get_value());
        return out;
    };

    // A drag moves the value live, the release keys it at the current time.
    for (const double step : {4.0, 10.0}) {
        size_field()->set_value(step);
        size_field()->on_value_changing();
        EXPECT_EQ(size_attr.get_double(0), step);
    }
    commands.clear_calls();
    size_field()->on_value_changed();
    ASSERT_EQ(commands.get_calls().size(), 1u);
    EXPECT_EQ(commands.get_calls()[0].name, "SetKey");
    EXPECT_TRUE(commands.get_calls()[0].done);
    EXPECT_EQ(keys(), (std::vector<std::pair<double, double>>{{0.0, 10.0}, {5.0, 1.0}}));
    EXPECT_EQ(size_attr.get_double(0), 10.0);
    ASSERT_NE(history.get_current_command().get(), before);
    // Undo takes the key away and the value follows the curve again; redo keys it again.
    history.undo();
    EXPECT_EQ(keys(), (std::vector<std::pair<double, double>>{{5.0, 1.0}}));
    EXPECT_EQ(size_attr.get_double(0), 1.0);
    EXPECT_EQ(history.get_current_command().get(), before);
    history.redo();
    EXPECT_EQ(keys(), (std::vector<std::pair<double, double>>{{0.0, 10.0}, {5.0, 1.0}}));
    EXPECT_EQ(size_attr.get_double(0), 10.0);

    // A typed number on the key there sets it; with an item whose size is
    // not animated, that one is set, and one undo takes back both.
    CoreVector<OfItem*> items;
    items.add(&object("project://lib/tree"));
    items.add(&object("project://lib/rock"));
    app().get_selection().set_selection(AppSelection::get_global_group_label(),
                                        AppSelection::get_global_slot_label(), items);
    ASSERT_TRUE(pump_until([&] { return size_field() && !editor().is_ask_rebuild() && editor().get_selection().get_count() == 2; }));
    const auto keyed = history.get_current_command().get();
    size_field()->set_value(6.0);
    size_field()->on_value_changed();
    EXPECT_EQ(keys(), (std::vector<std::pair<double, double>>{{0.0, 6.0}, {5.0, 1.0}}));
    EXPECT_EQ(size_attr.get_double(0), 6.0);
    EXPECT_EQ(object("project://lib/tree").get_attribute("size")->get_double(0), 6.0);
    EXPECT_FALSE(object("project://lib/tree").get_attribute("size")->is_animated(0));
    history.undo();
    EXPECT_EQ(history.get_current_command().get(), keyed);
    EXPECT_EQ(keys(), (std::vector<std::pair<double, double>>{{0.0, 10.0}, {5.0, 1.0}}));
    EXPECT_EQ(object("project://lib/tree").get_attribute("size")->get_double(0), 8.0);
    EXPECT_EQ(window->get_status_text(), "");
}

// The node graph driven with pointer events, as a user drags in it.
class HostGraphTest : public HostGuiWindowTest {
protected:
    void SetUp() override
    {
        HostGuiWindowTest::SetUp();
        graph = window->find_node_graph();
        ASSERT_NE(graph, nullptr);
        show();
        ASSERT_TRUE(pump_until([&] { return graph->is_shown() && graph->get_nodes().get_count() == 3; }));
        ASSERT_TRUE(redraw());
    }
    void TearDown() override
    {
        Fl::e_state = 0;
        Fl::e_clicks = 0;
        Fl::e_keysym = 0;
        HostGuiWindowTest::TearDown();
    }
    bool redraw()
    {
        graph->redraw();
        return pump_ticks(2);
    }
    // The screen pixel of a world point of the graph.
    RUzuzVec2<int> pixel(const int& x, const int& y) const
    {
        RUzuzVec2<int> screen;
        graph->world_to_screen(RUzuzVec2<int>(x, y), screen);
        return screen;
    }
    RUzuzVec2<int> pixel(const GuiNodalNodeBase& item) const { return pixel(item.get_world_x(), item.get_world_y()); }
    int send(const char* event, const RUzuzVec2<int>& at, int state = 0, int key = 0)
    {
        Fl::e_state = state;
        Fl::e_keysym = key;
        Fl::e_clicks = 0;
        Fl::e_x_root = at.x;
        Fl::e_y_root = at.y;
        return graph->process_event(event);
    }
    // Hovers until the pick pass finds the item near its position; that pixel.
    RUzuzVec2<int> find(const GuiNodalItem& item)
    {
        const RUzuzVec2<int> base = pixel(static_cast<const GuiNodalNodeBase&>(item));
        for (int dx : {0, 3, -3, 6, -6})
            for (int dy : {0, 2, -2, 4, -4}) {
                const RUzuzVec2<int> at(base.x + dx, base.y + dy);
                for (int i = 0; i < 2; ++i) {
                    send("EVT_ID_MOUSE_MOVE", at);
                    EXPECT_TRUE(redraw());
                }
                if (graph->get_object_under_mouse() == &item) return at;
            }
        ADD_FAILURE() << "item not picked";
        return base;
    }
    // Press at a, drag to b in steps (drawn, so that the pick pass sees b), release there.
    void drag(const RUzuzVec2<int>& a, const RUzuzVec2<int>& b, const int& button = 1)
    {
        const int mask = button == 1 ? FL_BUTTON1 : button == 2 ? FL_BUTTON2 : FL_BUTTON3;
        // The press takes what the last pick pass found under the pointer.
        for (int i = 0; i < 2; ++i) {
            send("EVT_ID_MOUSE_MOVE", a);
            ASSERT_TRUE(redraw());
        }
        send("EVT_ID_MOUSE_DOWN", a, mask, FL_Button + button);
        for (int i = 1; i <= 4; ++i) {
            send("EVT_ID_MOUSE_DRAG", RUzuzVec2<int>(a.x + (b.x - a.x) * i / 4, a.y + (b.y - a.y) * i / 4), mask);
            ASSERT_TRUE(redraw());
        }
        send("EVT_ID_MOUSE_UP", b, 0, FL_Button + button);
        ASSERT_TRUE(redraw());
    }
    NodalBaseObject& node(const char* path)
    {
        auto* n = dynamic_cast<NodalBaseObject*>(graph->get_graph_node_from_object(object(path)));
        EXPECT_NE(n, nullptr) << path;
        return *n;
    }
    GuiNodalNodeBase& zone(const char* path, const char* attr)
    {
        GuiNodalNodeBase* z = graph->get_graph_node_from_object(*object(path).get_attribute(attr));
        EXPECT_NE(z, nullptr) << path << "." << attr;
        return *z;
    }
    size_t links_of(const char* path, const char* attr)
    {
        CoreVector<GuiNodalLink*> links;
        graph->get_links_for_attr(*object(path).get_attribute(attr), links);
        return links.get_count();
    }
    std::string value(const char* path, const char* attr)
    {
        return object(path).get_attribute(attr)->get_string().get_data();
    }
    HostNodalView* graph = nullptr;
};

TEST_F(HostGraphTest, ALinkDrawnOrCutIsACommandOnTheAttributeAndTheGraphShowsTheScene)
{
    AppBuiltinCommands& commands = app().get_builtin_commands();
    OfCommandManager& history = app().get_command_manager();
    ASSERT_EQ(value("project://lib/tree", "target"), "");
    ASSERT_EQ(links_of("project://lib/tree", "target"), 0u);
    commands.clear_calls();

    // From rock's output onto tree's Target.
    const RUzuzVec2<int> from = find(*node("project://lib/rock").get_right_anchor());
    const RUzuzVec2<int> to = find(*zone("project://lib/tree", "target").get_left_anchor());
    drag(from, to);
    ASSERT_EQ(commands.get_calls().size(), 1u);
    EXPECT_EQ(commands.get_calls()[0].name, "SetValue");
    EXPECT_EQ(value("project://lib/tree", "target"), "project://lib/rock");
    EXPECT_EQ(links_of("project://lib/tree", "target"), 1u);

    // Undone: the value and the link go.
    history.undo();
    ASSERT_TRUE(redraw());
    EXPECT_EQ(value("project://lib/tree", "target"), "");
    EXPECT_EQ(links_of("project://lib/tree", "target"), 0u);
    history.redo();
    ASSERT_TRUE(redraw());
    ASSERT_EQ(links_of("project://lib/tree", "target"), 1u);

    // The knife across the link clears the value, and the link goes with it.
    CoreVector<GuiNodalLink*> links;
    graph->get_links_for_attr(*object("project://lib/tree").get_attribute("target"), links);
    const CoreArray<RUzuzVec2<double>>& points = links[0]->get_draw_points();
    ASSERT_GT(points.get_count(), 1u);
    // Half way along the polyline's span (its points are graph units, y up).
    const RUzuzVec2<double>& first = points[0];
    const RUzuzVec2<double>& last = points[points.get_count() - 1];
    const RUzuzVec2<int> centre =
        pixel(int(std::lround((first.x + last.x) / 2)), -int(std::lround((first.y + last.y) / 2)));
    commands.clear_calls();
    drag(RUzuzVec2<int>(centre.x - 6, centre.y - 30), RUzuzVec2<int>(centre.x + 6, centre.y + 30), 3);
    ASSERT_EQ(commands.get_calls().size(), 1u);
    EXPECT_EQ(commands.get_calls()[0].name, "SetValue");
    EXPECT_EQ(value("project://lib/tree", "target"), "");
    EXPECT_EQ(links_of("project://lib/tree", "target"), 0u);
    // And the cut is undone as one step.
    history.undo();
    ASSERT_TRUE(redraw());
    EXPECT_EQ(value("project://lib/tree", "target"), "project://lib/rock");
    EXPECT_EQ(links_of("project://lib/tree", "target"), 1u);
}

const char* const s_row_scene =
    "#Kelvaran_Orvanta_Version 4.0\n"
    "#Kelvaran_Orvanta_Project_Version 0.94\n"
    "Context \"lib\" {\n"
    "    FixtureItem { name \"rock\" size 3.0 }\n"
    "    FixtureItem { name \"pebble\" size 2.5 }\n"
    "    FixtureItem { name \"tree\" size 8.0 target \"project://lib/rock\" }\n"
    "}\n";

class HostStraightLinkTest : public HostGraphTest {
protected:
    const char* scene() const override { return s_row_scene; }
    unsigned scene_objects() const override { return 3u; }
};

TEST_F(HostStraightLinkTest, AStraightLinkIsSeenAcrossTheNodeItPasses)
{
    // Tree is dragged far to the right of rock, level with it: the link
    // from rock's output to tree's Target runs straight; pebble dragged onto
    // its way hid it, the link being drawn under every node.
    Fl_Window& fl = *window->get_fl_window();
    const auto move = [&](const char* path, const int& dx, const int& dy) {
        const RUzuzVec2<int> a = pixel(node(path)) + RUzuzVec2<int>(50, 25);
        const RUzuzVec2<int> b = a + RUzuzVec2<int>(dx, dy);
        ASSERT_TRUE(gui_test_warp_pointer(a.x, a.y));
        ASSERT_TRUE(redraw());
        ASSERT_TRUE(gui_test_xtest_button(1, true));
        ASSERT_TRUE(pump_until([] { return Fl::event_state(FL_BUTTON1) != 0; }));
        for (int i = 1; i <= 6; ++i) {
            ASSERT_TRUE(gui_test_warp_pointer(a.x + dx * i / 6, a.y + dy * i / 6));
            ASSERT_TRUE(redraw());
        }
        ASSERT_TRUE(gui_test_xtest_button(1, false));
        ASSERT_TRUE(pump_until([] { return Fl::event_state(FL_BUTTON1) == 0; }));
        ASSERT_TRUE(redraw());
        ASSERT_EQ(pixel(node(path)), b - RUzuzVec2<int>(50, 25)) << path;
    };
    const GuiNodalNodeBase& rock = node("project://lib/rock");
    const GuiNodalNodeBase& pebble = node("project://lib/pebble");
    const GuiNodalNodeBase& tree = node("project://lib/tree");
    ASSERT_EQ(rock.get_world_y(), tree.get_world_y());
    ASSERT_EQ(pebble.get_world_y(), tree.get_world_y());
    move("project://lib/pebble", 0, 150);
    move("project://lib/tree", pixel(pebble).x - pixel(tree).x + 40, 0);
    move("project://lib/pebble", (pixel(rock).x + pixel(tree).x) / 2 - pixel(pebble).x, -150);
    // The pointer away from the graph's items, so that nothing is highlighted.
    ASSERT_TRUE(gui_test_warp_pointer(pixel(pebble).x, pixel(pebble).y + 200));
    ASSERT_TRUE(redraw());

    CoreVector<GuiNodalLink*> links;
    graph->get_links_for_attr(*object("project://lib/tree").get_attribute("target"), links);
    ASSERT_EQ(links.get_count(), 1u);
    const CoreArray<RUzuzVec2<double>>& points = links[0]->get_draw_points();
    ASSERT_EQ(points.get_count(), 2u) << "the link is not drawn straight";
    const RUzuzVec2<double> a = points[0], b = points[1];
    const RUzuzVec2<int> top_left = pixel(pebble);
    const RUzuzVec2<int> bottom_right = pixel(pebble.get_world_x() + pebble.get_width(),
                                              pebble.get_world_y() + pebble.get_height());
    // The link's pixels inside pebble, 3 pixels in from its edges.
    std::vector<RUzuzVec2<int>> inside;
    for (int i = 0; i <= 400; ++i) {
        const double t = i / 400.0;
        const RUzuzVec2<int> p =
            pixel(int(std::lround(a.x + (b.x - a.x) * t)), -int(std::lround(a.y + (b.y - a.y) * t)));
        if (p.x > top_left.x + 3 && p.x < bottom_right.x - 3 && p.y > top_left.y + 3 && p.y < bottom_right.y - 3 &&
            (inside.empty() || inside.back() != RUzuzVec2<int>(p.x - fl.x(), p.y - fl.y())))
            inside.push_back(RUzuzVec2<int>(p.x - fl.x(), p.y - fl.y()));
    }
    ASSERT_GT(inside.size(), 40u) << "the link does not cross pebble";
    const GuiTestCapture linked = gui_test_capture(fl);
    if (const char* folder = std::getenv("QD_GUI_TEST_SHOTS")) linked.write_png(std::string(folder) + "/straight-link.png");

    // With the link cut, pebble's pixels where it ran change: it was seen there.
    OfCommandCaller* set = app().get_command_manager().get_caller("SetValue");
    ASSERT_NE(set, nullptr);
    CoreArray<CoreString> paths(1);
    paths[0] = "project://lib/tree.target";
    ASSERT_FALSE(set->call(nullptr, OfCommandArgument(paths), OfCommandArgument(CoreString())).is_null());
    ASSERT_TRUE(pump_until([&] { return links_of("project://lib/tree", "target") == 0; }));
    ASSERT_TRUE(redraw());
    const GuiTestCapture unlinked = gui_test_capture(fl);
    size_t changed = 0;
    for (const RUzuzVec2<int>& p : inside) {
        bool differs = false;
        for (int dy = -1; dy <= 1; ++dy) differs = differs || linked.at(p.x, p.y + dy) != unlinked.at(p.x, p.y + dy);
        if (differs) ++changed;
    }
    EXPECT_GT(changed * 10, inside.size() * 9) << changed << " of " << inside.size() << " pixels show the link";
}

TEST_F(HostGraphTest, ALinkFollowsItsObjectsMovedToAnotherContextAndBackByUndoAndRedo)
{
    // A move takes the moved object's node away and brings it back: the
    // link from rock into pebble's Target went with it, whichever end moved.
    struct Case {
        const char* moved;
        const char* to;
    };
    const Case cases[] = {{"project://lib/rock", "project://shots"}, {"project://shots/pebble", "project://lib"}};
    AppBuiltinCommands& commands = app().get_builtin_commands();
    OfCommandManager& history = app().get_command_manager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moved);
        OfObject& moved = object(c.moved);
        // The objects stay the same through the moves; their paths change.
        OfObject& rock = object("project://lib/rock");
        OfObject& pebble = object("project://shots/pebble");
        CoreVector<OfItem*> items;
        items.add(&moved);
        OfItem* to = app().get_factory().item_exists(c.to);
        ASSERT_NE(to, nullptr);
        const CoreString before = moved.get_full_name();
        auto linked = [&] {
            CoreVector<GuiNodalLink*> links;
            graph->get_links_for_attr(*pebble.get_attribute("target"), links);
            // From rock's node (its output anchor) as it is now.
            GuiNodalNodeBase* from = links.get_count() == 1 ? links[0]->get_node_from() : nullptr;
            GuiNodalNodeBase* node = graph->get_graph_node_from_object(rock);
            return from && node && (from == node || from->get_parent_node() == node);
        };
        ASSERT_TRUE(linked());
        ASSERT_TRUE(commands.move_items_to(items, *to, nullptr));
        ASSERT_NE(moved.get_full_name(), before);
        ASSERT_TRUE(redraw());
        EXPECT_TRUE(linked());
        history.undo();
        ASSERT_EQ(moved.get_full_name(), before);
        ASSERT_TRUE(redraw());
        EXPECT_TRUE(linked());
        history.redo();
        ASSERT_TRUE(redraw());
        EXPECT_TRUE(linked());
        history.undo();
        ASSERT_TRUE(redraw());
    }
}

TEST_F(HostGraphTest, UndoOfANodeMovePutsTheNodeBack)
{
    NodalBaseObject& rock = node("project://lib/rock");
    const RUzuzVec2<int> before = rock.get_local_pos();
    const RUzuzVec2<int> grip = pixel(rock.get_world_x() + rock.get_width() / 2, rock.get_world_y() + 6);
    for (int i = 0; i < 2; ++i) {
        send("EVT_ID_MOUSE_MOVE", grip);
        ASSERT_TRUE(redraw());
    }
    ASSERT_EQ(graph->get_object_under_mouse(), &rock);
    drag(grip, RUzuzVec2<int>(grip.x, grip.y + 100));
    const RUzuzVec2<int> moved = rock.get_local_pos();
    ASSERT_NE(moved, before);
    RUzuzVec2<int> stored;
    ASSERT_TRUE(object("project://lib/rock").get_position(graph->get_position_slot(), stored));
    EXPECT_EQ(stored, moved);

    app().get_command_manager().undo();
    ASSERT_TRUE(redraw());
    EXPECT_EQ(rock.get_local_pos(), before);
    ASSERT_TRUE(object("project://lib/rock").get_position(graph->get_position_slot(), stored));
    EXPECT_EQ(stored, before);
    app().get_command_manager().redo();
    ASSERT_TRUE(redraw());
    EXPECT_EQ(rock.get_local_pos(), moved);
}

TEST_F(HostGraphTest, TabOverTheGraphOffersTheProjectItemClassesAndCreatesTheChosenOne)
{
    GuiClassCreationWindow& w = *graph->get_class_creation_window();
    const unsigned objects = app().get_factory().get_root().get_all_objects_count(OfItem::empty_flags_mask);
    std::vector<std::string> offered;
    ModalScript script(app(), [&w] { w.hide(); });
    script.then([&] {
        if (!w.is_shown()) return false;
        GuiListView& list = w.get_creation_widget()->get_list();
        for (unsigned i = 0; i < list.get_item_count(); ++i) offered.push_back(list.get_item_name(i).get_data());
        w.validate();
        return true;
    });
    script.then([&] {
        if (w.is_shown()) w.hide();
        return true;
    });
    script.start();
    // Tab pressed and released with the pointer over the graph, as the X server sends them.
    const RUzuzVec2<int> over = pixel(node("project://lib/rock").get_world_x() - 40, node("project://lib/rock").get_world_y() - 40);
    ASSERT_TRUE(gui_test_warp_pointer(over.x, over.y));
    ASSERT_TRUE(pump_until([&] { return Gui::get_below_mouse_widget() == graph; }));
    ASSERT_TRUE(gui_test_xtest_key(XK_Tab, true));
    ASSERT_TRUE(pump_until([] { return Gui::is_key_down(NodalBase::s_tab_key); }));
    pump_ticks(10);
    graph->process_event(GuiEvents::s_key_down);
    ASSERT_TRUE(gui_test_xtest_key(XK_Tab, false));
    ASSERT_TRUE(pump_until([] { return !Gui::is_key_down(NodalBase::s_tab_key); }));
    pump_ticks(10);
    Fl::e_keysym = NodalBase::s_tab_key;
    graph->process_event(GuiEvents::s_key_up);

    EXPECT_EQ(offered, std::vector<std::string>{"FixtureItem"});
    CoreVector<OfObject*> all;
    app().get_factory().get_root().get_all_objects(all, OfItem::empty_flags_mask, false);
    ASSERT_EQ(all.get_count(), objects + 1);
    unsigned fixtures = 0;
    for (OfObject* o : all)
        if (o && o->get_class_name() == "FixtureItem") ++fixtures;
    EXPECT_EQ(fixtures, 4u);
}

TEST_F(HostGraphTest, ARealTabOverTheGraphOpensTheCreationWindowAndLeavesTheFocusOnTheGraph)
{
    // Only the X server's events, press and release at once as a quick tap:
    // the press read the keyboard after the release and went on to move the
    // focus to the browser.
    GuiClassCreationWindow& w = *graph->get_class_creation_window();
    const RUzuzVec2<int> over =
        pixel(node("project://lib/rock").get_world_x() - 40, node("project://lib/rock").get_world_y() - 40);
    // Twice: the second Tab comes after the window gave the focus back.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        int opened = 0;
        ModalScript script(app(), [&w] { w.hide(); });
        script.then([&] {
            if (!w.is_shown()) return false;
            ++opened;
            w.hide();
            return true;
        });
        script.start();
        ASSERT_TRUE(gui_test_warp_pointer(over.x, over.y));
        ASSERT_TRUE(pump_until([&] { return Gui::get_below_mouse_widget() == graph; }));
        ASSERT_TRUE(gui_test_xtest_button(1, true));
        ASSERT_TRUE(gui_test_xtest_button(1, false));
        ASSERT_TRUE(pump_until([&] { return graph->has_focus() && Fl::event_state(FL_BUTTON1) == 0; }));
        ASSERT_TRUE(gui_test_xtest_key(XK_Tab, true));
        ASSERT_TRUE(gui_test_xtest_key(XK_Tab, false));
        ASSERT_TRUE(pump_until([&] { return opened > 0; }, 10.0));
        EXPECT_TRUE(script.finished());
        ASSERT_TRUE(pump_ticks(3));
        EXPECT_EQ(opened, 1);
        EXPECT_FALSE(w.is_shown());
        EXPECT_TRUE(graph->has_focus());
    }
}

TEST_F(HostGraphTest, TheGraphKeepsDrawingBehindTheReferenceChooser)
{
    // Under the chooser's modal loop a change of the graph behind it is
    // drawn: rock moved aside shows at its new place and leaves the old one.
    Fl_Window& fl = *window->get_fl_window();
    NodalBaseObject& rock = node("project://lib/rock");
    auto title = [&] {
        const RUzuzVec2<int> p = pixel(rock.get_world_x() + 20, rock.get_world_y() + 4);
        return RUzuzVec2<int>(p.x - fl.x(), p.y - fl.y());
    };
    // Above where the chooser opens, over the window's middle.
    rock.set_local_pos(rock.get_local_pos().x, rock.get_local_pos().y - 80);
    ASSERT_TRUE(redraw());
    ASSERT_TRUE(redraw());
    const RUzuzVec2<int> before = title();
    const uint32_t body = gui_test_capture(fl).at(before.x, before.y);
    const uint32_t empty = gui_test_capture(fl).at(before.x, before.y - 60);
    ASSERT_NE(body, empty);

    GuiBrowserPicker& picker = app().get_browser_picker();
    RUzuzVec2<int> after;
    bool shown = false, drawn = false;
    uint32_t old_place = body, new_place = empty;
    ModalScript script(app(), [&picker] { picker.hide(); });
    script.then([&] {
        if (!picker.is_shown()) return false;
        shown = true;
        rock.set_local_pos(rock.get_local_pos().x + 200, rock.get_local_pos().y);
        graph->redraw();
        return true;
    });
    script.then([&] {
        after = title();
        const GuiTestCapture shot = gui_test_capture(fl);
        old_place = shot.at(before.x, before.y);
        new_place = shot.at(after.x, after.y);
        return old_place == empty && new_place == body;
    });
    script.then([&] {
        drawn = true;
        picker.hide();
        return true;
    });
    script.start();
    CoreVector<OfItem*> picked;
    picker.show(CoreVector<OfItem*>(), picked, CoreVector<const OfClass*>(), nullptr, CoreVector<OfItem*>(), false,
                CoreString());
    ASSERT_TRUE(shown);
    // Both points lie outside the chooser.
    const int px = picker.get_x() - fl.x(), py = picker.get_y() - fl.y();
    for (const RUzuzVec2<int>& p : {before, after})
        EXPECT_FALSE(p.x >= px && p.x < px + picker.get_width() && p.y >= py && p.y < py + picker.get_height());
    EXPECT_TRUE(drawn) << std::hex << old_place << " " << new_place;
}

TEST_F(HostGraphTest, DelOverTheGraphDeletesTheSelectedObjectUndoably)
{
    select("project://lib/rock");
    ASSERT_TRUE(pump_until([&] { return graph->get_selection().get_count() == 1; }));
    graph->set_focus();
    ASSERT_TRUE(pump_until([&] { return graph->has_focus(); }));
    AppBuiltinCommands& commands = app().get_builtin_commands();
    commands.clear_calls();
    Fl::e_state = 0;
    Fl::e_keysym = FL_Delete;
    Fl::e_text = const_cast<char*>("");
    Fl::e_length = 0;
    graph->process_event("EVT_ID_KEY_DOWN");
    ASSERT_EQ(commands.get_calls().size(), 1u);
    EXPECT_EQ(commands.get_calls()[0].name, "DeleteItems");
    EXPECT_EQ(app().get_factory().item_exists("project://lib/rock"), nullptr);
    ASSERT_TRUE(redraw());
    EXPECT_EQ(graph->get_nodes().get_count(), 2u);

    app().get_command_manager().undo();
    ASSERT_TRUE(redraw());
    ASSERT_NE(app().get_factory().item_exists("project://lib/rock"), nullptr);
    EXPECT_EQ(graph->get_nodes().get_count(), 3u);
}

// How many of the application's selected objects were being deleted, at
// each selection change.
void count_deleting(EventObject& app, const CoreString&, void* data)
{
    const CoreVector<OfItem*>& items = static_cast<GuiApp&>(app).get_selection().get_items(
        AppSelection::get_global_group_label(), AppSelection::get_global_slot_label());
    int deleting = 0;
    for (OfItem* item : items)
        if (item && item->is_object() && item->to_object()->get_state() == OfObject::STATE_DELETING) ++deleting;
    static_cast<std::vector<int>*>(data)->push_back(deleting);
}

TEST_F(HostGraphTest, NodesSelectedTogetherAndDeletedPutNoneOfTheirObjectsBackIntoTheSelection)
{
    // A box around every node selects them all.
    int left = 1 << 30, top = 1 << 30, right = -(1 << 30), bottom = -(1 << 30);
    for (GuiNodalNode* n : graph->get_nodes()) {
        left = std::min(left, n->get_world_x());
        top = std::min(top, n->get_world_y());
        right = std::max(right, n->get_world_x() + n->get_width());
        bottom = std::max(bottom, n->get_world_y() + n->get_height());
    }
    const RUzuzVec2<int> a = pixel(left, top), b = pixel(right, bottom);
    drag(RUzuzVec2<int>(std::min(a.x, b.x) - 20, std::min(a.y, b.y) - 20),
         RUzuzVec2<int>(std::max(a.x, b.x) + 20, std::max(a.y, b.y) + 20));
    ASSERT_EQ(graph->get_selection().get_count(), 3u);
    ASSERT_EQ(app().get_selection().get_items(AppSelection::get_global_group_label(),
                                              AppSelection::get_global_slot_label()).get_count(), 3u);

    std::vector<int> seen;
    EventObject::connect(app(), AppSelection::s_event_changed, &count_deleting, &seen);
    graph->set_focus();
    ASSERT_TRUE(pump_until([&] { return graph->has_focus(); }));
    Fl::e_state = 0;
    Fl::e_keysym = FL_Delete;
    Fl::e_text = const_cast<char*>("");
    Fl::e_length = 0;
    graph->process_event("EVT_ID_KEY_DOWN");
    EventObject::disconnect(app(), AppSelection::s_event_changed, &count_deleting, &seen);
    for (const char* path : {"project://lib/rock", "project://lib/tree", "project://shots/pebble"})
        EXPECT_EQ(app().get_factory().item_exists(path), nullptr) << path;
    // Every selection the application announced held none of the deleted objects.
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](int n) { return n > 0; }), 0);
    EXPECT_EQ(app().get_selection().get_items(AppSelection::get_global_group_label(),
                                              AppSelection::get_global_slot_label()).get_count(), 0u);
    ASSERT_TRUE(redraw());
    EXPECT_EQ(graph->get_nodes().get_count(), 0u);
    EXPECT_EQ(graph->get_selection().get_count(), 0u);

    app().get_command_manager().undo();
    ASSERT_TRUE(redraw());
    EXPECT_EQ(graph->get_nodes().get_count(), 3u);
    for (const char* path : {"project://lib/rock", "project://lib/tree", "project://shots/pebble"})
        EXPECT_NE(app().get_factory().item_exists(path), nullptr) << path;
}

// The graph over an object with an instance in another context, driven
// through the X server as a user works in it.
class HostSourceGraphTest : public HostGuiWindowTest {
protected:
    const char* scene() const override { return s_source_scene; }
    void SetUp() override
    {
        HostGuiWindowTest::SetUp();
        graph = window->find_node_graph();
        ASSERT_NE(graph, nullptr);
        give_actions();
        show();
        ASSERT_TRUE(pump_until([&] { return graph->is_shown() && graph->get_nodes().get_count() == 4; }));
        graph->redraw();
        ASSERT_TRUE(pump_ticks(3));
    }
    void TearDown() override
    {
        Fl::e_state = 0;
        HostGuiWindowTest::TearDown();
    }
    GuiNodalNode* node(const char* path)
    {
        OfItem* item = app().get_factory().item_exists(path);
        return item ? dynamic_cast<GuiNodalNode*>(graph->get_graph_node_from_object(*item)) : nullptr;
    }
    // The icons the item's node shows, and those the item has now.
    std::vector<const GuiImage*> shown(const char* path)
    {
        GuiNodalNode* n = node(path);
        if (!n || !n->get_header()) return {};
        const CoreVector<const GuiImage*>& icons = n->get_header()->get_line(0).text_info.icons;
        return std::vector<const GuiImage*>(icons.begin(), icons.end());
    }
    std::vector<const GuiImage*> current(const char* path)
    {
        CoreVector<const GuiImage*> icons;
        bool enabled_look = true;
        const OfItem* item = app().get_factory().item_exists(path);
        for (int size : {1, 2})
            GuiItemDraw::get_of_item_icon(item, icons, enabled_look, ImageIcon::ImageIconSize(size), true);
        return std::vector<const GuiImage*>(icons.begin(), icons.end());
    }
    // A real click on the node's title, once the graph has seen the pointer there.
    void click(const char* path)
    {
        GuiNodalNode* n = node(path);
        ASSERT_NE(n, nullptr) << path;
        RUzuzVec2<int> at;
        graph->world_to_screen(RUzuzVec2<int>(n->get_world_x() + n->get_width() / 2, n->get_world_y() + 6), at);
        ASSERT_TRUE(gui_test_warp_pointer(at.x, at.y));
        ASSERT_TRUE(pump_until([&] { return Gui::get_below_mouse_widget() == graph; }));
        graph->redraw();
        ASSERT_TRUE(pump_ticks(3));
        ASSERT_TRUE(gui_test_xtest_button(1, true));
        ASSERT_TRUE(gui_test_xtest_button(1, false));
        ASSERT_TRUE(pump_until([&] { return graph->get_selection().get_count() == 1 && graph->get_selection().exists(n); }))
            << path;
    }
    void keys(std::initializer_list<unsigned> chord)
    {
        for (unsigned k : chord) ASSERT_TRUE(gui_test_xtest_key(k, true));
        for (auto it = std::rbegin(chord); it != std::rend(chord); ++it) ASSERT_TRUE(gui_test_xtest_key(*it, false));
    }
    bool exists(const char* path) { return app().get_factory().item_exists(path) != nullptr; }
    // Every node shows the icons its item has now.
    void expect_icons_follow_the_scene(const char* when)
    {
        graph->redraw();
        ASSERT_TRUE(pump_ticks(3));
        for (const char* path : {"project://lib/rock", "project://lib/tree", "project://shots/rock_copy",
                                 "project://shots/pebble"})
            if (exists(path)) {
                EXPECT_EQ(shown(path), current(path)) << when << ": " << path;
            }
    }
    HostNodalView* graph = nullptr;
};

TEST_F(HostSourceGraphTest, AfterDeleteAndUndoTheSourceNodeShowsItsSourceMarkAgain)
{
    const char* rock = "project://lib/rock";
    ASSERT_TRUE(object(rock).is_source());
    // Its own icon and the source mark, at two sizes.
    ASSERT_EQ(current(rock).size(), 4u);
    expect_icons_follow_the_scene("at start");

    // rock deleted with Del over the graph (its instance goes with it), then Ctrl+Z.
    click(rock);
    keys({XK_Delete});
    ASSERT_TRUE(pump_until([&] { return !exists(rock); }));
    keys({XK_Control_L, XK_z});
    ASSERT_TRUE(pump_until([&] { return exists(rock) && exists("project://shots/rock_copy"); }));
    ASSERT_TRUE(object(rock).is_source());
    EXPECT_TRUE(object(rock).get_attribute("size")->is_animated(0));
    expect_icons_follow_the_scene("after the undo");
    EXPECT_EQ(shown(rock).size(), 4u);

    // The instance alone deleted: the mark goes; undone: it comes back.
    click("project://shots/rock_copy");
    keys({XK_Delete});
    ASSERT_TRUE(pump_until([&] { return !exists("project://shots/rock_copy"); }));
    ASSERT_FALSE(object(rock).is_source());
    expect_icons_follow_the_scene("without the instance");
    EXPECT_EQ(shown(rock).size(), 2u);
    keys({XK_Control_L, XK_z});
    ASSERT_TRUE(pump_until([&] { return exists("project://shots/rock_copy"); }));
    expect_icons_follow_the_scene("with the instance back");
    EXPECT_EQ(shown(rock).size(), 4u);
}

// The names of the items the browser's tree highlights.
std::vector<std::string> highlighted(GuiExplorer& tree)
{
    CoreVector<unsigned int> rows;
    tree.get_ordered_row_selection(rows);
    std::vector<std::string> names;
    for (const unsigned int index : rows) {
        auto* row = dynamic_cast<GuiOfItemSpreadsheetRow*>(tree.get_row(int(index)));
        if (row && row->get_item()) names.push_back(row->get_item()->get_full_name().get_data());
    }
    return names;
}

TEST_F(HostSourceGraphTest, TheBrowsersTreeAndItsListAgreeAfterADeleteAndItsUndo)
{
    ASSERT_TRUE(pump_until([&] { return window->find_browser() && window->find_browser()->is_shown(); }));
    GuiBrowser& browser = *window->find_browser();
    ASSERT_NE(browser.get_explorer(), nullptr);
    ASSERT_NE(browser.get_spreadsheet(), nullptr);
    GuiExplorer& tree = *browser.get_explorer();
    GuiBrowserSpreadsheet& list = *browser.get_spreadsheet();
    auto listed = [&] {
        const OfContext* context = list.get_current_context();
        return context ? std::string(context->get_full_name().get_data()) : std::string();
    };
    // rock chosen in the graph: the list shows lib's items, the tree highlights lib.
    click("project://lib/rock");
    ASSERT_TRUE(pump_until([&] { return listed() == "project://lib"; }));
    ASSERT_TRUE(pump_ticks(3));
    EXPECT_EQ(highlighted(tree), std::vector<std::string>{"project://lib"});
    struct Step {
        const char* name;
        std::initializer_list<unsigned> chord;
        bool rock_exists;
    };
    // The tree was built again for each; it lost its highlight while the list kept lib.
    for (const Step& step : {Step{"Del", {XK_Delete}, false}, Step{"Ctrl+Z", {XK_Control_L, XK_z}, true}}) {
        keys(step.chord);
        ASSERT_TRUE(pump_until([&] { return exists("project://lib/rock") == step.rock_exists; })) << step.name;
        ASSERT_TRUE(pump_ticks(5));
        EXPECT_EQ(listed(), "project://lib") << step.name;
        EXPECT_EQ(highlighted(tree), std::vector<std::string>{"project://lib"}) << step.name;
    }
}

TEST_F(HostGraphTest, CtrlCThenCtrlVOverTheGraphPastesACopyOfTheSelectionUndoably)
{
    select("project://lib/rock");
    ASSERT_TRUE(pump_until([&] { return graph->get_selection().get_count() == 1; }));
    const unsigned objects = app().get_factory().get_root().get_all_objects_count(OfItem::empty_flags_mask);
    // The keys pressed with the pointer over the graph, as the X server sends them.
    const RUzuzVec2<int> over = pixel(node("project://lib/rock").get_world_x() - 40, node("project://lib/rock").get_world_y() - 40);
    ASSERT_TRUE(gui_test_warp_pointer(over.x, over.y));
    ASSERT_TRUE(pump_until([&] { return Gui::get_below_mouse_widget() == graph; }));
    graph->set_focus();
    ASSERT_TRUE(pump_until([&] { return graph->has_focus(); }));
    auto chord = [&](const unsigned key) {
        ASSERT_TRUE(gui_test_xtest_key(XK_Control_L, true));
        ASSERT_TRUE(gui_test_xtest_key(key, true));
        ASSERT_TRUE(gui_test_xtest_key(key, false));
        ASSERT_TRUE(gui_test_xtest_key(XK_Control_L, false));
        pump_ticks(5);
    };
    AppBuiltinCommands& commands = app().get_builtin_commands();
    commands.clear_calls();
    chord(XK_c);
    EXPECT_TRUE(commands.get_calls().empty());
    chord(XK_v);
    ASSERT_TRUE(pump_until([&] { return !commands.get_calls().empty(); }));
    ASSERT_EQ(commands.get_calls().size(), 1u);
    EXPECT_EQ(commands.get_calls()[0].name, "PasteItems");
    EXPECT_TRUE(commands.get_calls()[0].done);
    EXPECT_EQ(app().get_factory().get_root().get_all_objects_count(OfItem::empty_flags_mask), objects + 1);
    // Beside the original, in its context, with its values.
    CoreVector<OfObject*> in_lib;
    app().get_factory().get_context("project://lib")->get_all_objects(in_lib, OfItem::empty_flags_mask, false);
    ASSERT_EQ(in_lib.get_count(), 3u);
    OfObject* copy = nullptr;
    for (OfObject* o : in_lib)
        if (o && o != &object("project://lib/rock") && o != &object("project://lib/tree")) copy = o;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->get_attribute("size")->get_double(0), 3.0);
    ASSERT_TRUE(redraw());
    EXPECT_EQ(graph->get_nodes().get_count(), 4u);

    app().get_command_manager().undo();
    ASSERT_TRUE(redraw());
    EXPECT_EQ(app().get_factory().get_root().get_all_objects_count(OfItem::empty_flags_mask), objects);
    EXPECT_EQ(graph->get_nodes().get_count(), 3u);
}

TEST_F(HostGraphTest, ACopyPastedOverTheGraphLandsAtThePointerAndIsTheSelection)
{
    select("project://lib/rock");
    ASSERT_TRUE(pump_until([&] { return graph->get_selection().get_count() == 1; }));
    const int rock_x = node("project://lib/rock").get_world_x();
    const int rock_y = node("project://lib/rock").get_world_y();
    // Away from the original, so that a copy on top of it shows.
    const RUzuzVec2<int> over = pixel(rock_x + 160, rock_y + 120);
    ASSERT_TRUE(gui_test_warp_pointer(over.x, over.y));
    ASSERT_TRUE(pump_until([&] { return Gui::get_below_mouse_widget() == graph; }));
    graph->set_focus();
    ASSERT_TRUE(pump_until([&] { return graph->has_focus(); }));
    for (const unsigned key : {unsigned(XK_c), unsigned(XK_v)}) {
        ASSERT_TRUE(gui_test_xtest_key(XK_Control_L, true));
        ASSERT_TRUE(gui_test_xtest_key(key, true));
        ASSERT_TRUE(gui_test_xtest_key(key, false));
        ASSERT_TRUE(gui_test_xtest_key(XK_Control_L, false));
        pump_ticks(5);
    }
    AppBuiltinCommands& commands = app().get_builtin_commands();
    ASSERT_TRUE(pump_until([&] { return !commands.get_calls().empty(); }));
    CoreVector<OfObject*> in_lib;
    app().get_factory().get_context("project://lib")->get_all_objects(in_lib, OfItem::empty_flags_mask, false);
    OfObject* copy = nullptr;
    for (OfObject* o : in_lib)
        if (o && o != &object("project://lib/rock") && o != &object("project://lib/tree")) copy = o;
    ASSERT_NE(copy, nullptr);
    const CoreVector<OfItem*>& selected =
        app().get_selection().get_items(AppSelection::get_global_group_label(), AppSelection::get_global_slot_label());
    ASSERT_EQ(selected.get_count(), 1u);
    EXPECT_EQ(selected[0], copy);
    ASSERT_TRUE(redraw());
    ASSERT_EQ(graph->get_selection().get_count(), 1u);
    GuiNodalNodeBase* pasted = graph->get_graph_node_from_object(*copy);
    ASSERT_NE(pasted, nullptr);
    EXPECT_TRUE(graph->get_selection().contains(pasted));
    EXPECT_NEAR(pasted->get_world_x(), rock_x + 160, 2);
    EXPECT_NEAR(pasted->get_world_y(), rock_y + 120, 2);
    EXPECT_EQ(node("project://lib/rock").get_world_x(), rock_x);
    EXPECT_EQ(node("project://lib/rock").get_world_y(), rock_y);
}

TEST_F(HostGraphTest, TheAddTabMenuOffersThePanelsButNotTheWidgetKindItself)
{
    OfClassFactory& classes = app().get_factory().get_classes();
    struct Case {
        const char* name;
        bool creatable;
    };
    for (const Case& c : {Case{"Widget", false}, Case{"BrowserPanel", true}, Case{"AttributeEditor", true},
                          Case{"NodalView", true}}) {
        const OfClass* cls = classes.get(c.name);
        ASSERT_NE(cls, nullptr) << c.name;
        EXPECT_EQ(cls->is_ui_creatable(), c.creatable) << c.name;
    }
}

TEST_F(HostGraphTest, StoredPlacesSurviveAReloadOfTheGraphAndOnlyNewNodesAreLaidOut)
{
    const CoreString slot = graph->get_position_slot();
    CoreVector<OfItem*> items;
    items.add(&object("project://lib/rock"));
    CoreVector<RUzuzVec2<int>> places;
    places.add(RUzuzVec2<int>(500, 700));
    ASSERT_TRUE(app().get_builtin_commands().set_items_positions(items, places, slot, nullptr));
    const RUzuzVec2<int> tree = node("project://lib/tree").get_local_pos();
    // A new object, without a place of its own.
    OfObject* fresh = app().get_builtin_commands().create_object("fresh", "FixtureItem", AppSelection::get_local_slot_label(),
                                                                 "project://lib", nullptr);
    ASSERT_NE(fresh, nullptr);
    RUzuzVec2<int> at;
    fresh->remove_position(slot);
    ASSERT_FALSE(fresh->get_position(slot, at));

    graph->clear();
    graph->add_scene_objects();
    ASSERT_TRUE(redraw());
    EXPECT_EQ(node("project://lib/rock").get_local_pos(), RUzuzVec2<int>(500, 700));
    EXPECT_EQ(node("project://lib/tree").get_local_pos(), tree);
    // The new node lies below every placed one.
    NodalBaseObject& added = node("project://lib/fresh");
    for (const char* path : {"project://lib/rock", "project://lib/tree", "project://shots/pebble"})
        EXPECT_GE(added.get_local_y(), node(path).get_local_y() + node(path).get_height()) << path;
}

TEST_F(HostGraphTest, AnObjectBackOnAnotherNodesPlaceKeepsItWhereOnlyAPastedCopyMovesOff)
{
    // rock and tree share a place: rock deleted and undone, or moved to
    // another context, stays on it (a pasted copy is another matter).
    const CoreString slot = graph->get_position_slot();
    CoreVector<OfItem*> items;
    items.add(&object("project://lib/rock"));
    items.add(&object("project://lib/tree"));
    CoreVector<RUzuzVec2<int>> places;
    places.add(RUzuzVec2<int>(500, 700));
    places.add(RUzuzVec2<int>(500, 700));
    AppBuiltinCommands& commands = app().get_builtin_commands();
    ASSERT_TRUE(commands.set_items_positions(items, places, slot, nullptr));
    OfCommandManager& history = app().get_command_manager();
    CoreVector<CoreString> names;
    names.add("project://lib/rock");
    ASSERT_TRUE(commands.delete_items(names));
    history.undo();
    ASSERT_TRUE(redraw());
    RUzuzVec2<int> at;
    ASSERT_TRUE(object("project://lib/rock").get_position(slot, at));
    EXPECT_EQ(at, RUzuzVec2<int>(500, 700));
    EXPECT_EQ(node("project://lib/rock").get_local_pos(), RUzuzVec2<int>(500, 700));
    EXPECT_EQ(node("project://lib/tree").get_local_pos(), RUzuzVec2<int>(500, 700));
    // Moved to another context: the node is made again, on its place.
    CoreVector<OfItem*> moved;
    moved.add(&object("project://lib/rock"));
    ASSERT_TRUE(commands.move_items_to(moved, *app().get_factory().item_exists("project://shots"), nullptr));
    ASSERT_TRUE(redraw());
    ASSERT_TRUE(object("project://shots/rock").get_position(slot, at));
    EXPECT_EQ(at, RUzuzVec2<int>(500, 700));
    EXPECT_EQ(node("project://shots/rock").get_local_pos(), RUzuzVec2<int>(500, 700));
}

// Objects arriving one after another without a place each go below the
// nodes as they are at its arrival, whatever moved, went or was drawn in
// between (the arrivals of a large paste no longer look over every node).
// The view is wide enough that below the nodes stays in view.
TEST_F(HostGraphTest, ObjectsArrivingWithoutAPlaceGoBelowTheNodesAsTheyAreAtEachArrival)
{
    graph->set_view(-5000, -5000, 10000);
    ASSERT_TRUE(redraw());
    const CoreString slot = graph->get_position_slot();
    AppBuiltinCommands& commands = app().get_builtin_commands();
    struct Step {
        const char* name;
        std::function<void()> before;
    };
    const Step steps[] = {
        {"first", [] {}},
        {"right after", [] {}},
        {"after a node moved left and down",
         [&] {
             CoreVector<OfItem*> items;
             items.add(&object("project://lib/rock"));
             CoreVector<RUzuzVec2<int>> places;
             places.add(RUzuzVec2<int>(-400, 900));
             ASSERT_TRUE(commands.set_items_positions(items, places, slot, nullptr));
         }},
        {"after the lowest went",
         [&] {
             CoreVector<CoreString> names;
             names.add("project://lib/fresh2");
             ASSERT_TRUE(commands.delete_items(names));
         }},
        {"after a draw", [&] { ASSERT_TRUE(redraw()); }},
        {"after the leftmost moved back right",
         [&] {
             CoreVector<OfItem*> items;
             items.add(&object("project://lib/rock"));
             CoreVector<RUzuzVec2<int>> places;
             places.add(RUzuzVec2<int>(300, 100));
             ASSERT_TRUE(commands.set_items_positions(items, places, slot, nullptr));
         }},
        {"last", [] {}},
    };
    int made = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.before();
        int left = INT_MAX, bottom = INT_MIN;
        for (GuiNodalNode* n : graph->get_nodes()) {
            if (n->get_parent_node()) continue;
            left = std::min(left, n->get_local_x());
            bottom = std::max(bottom, n->get_local_y() + n->get_height());
        }
        ASSERT_NE(left, INT_MAX);
        const std::string name = "fresh" + std::to_string(made++);
        OfObject* fresh = commands.create_object(name.c_str(), "FixtureItem", AppSelection::get_local_slot_label(),
                                                 "project://lib", nullptr);
        ASSERT_NE(fresh, nullptr);
        RUzuzVec2<int> at;
        ASSERT_TRUE(fresh->get_position(slot, at));
        EXPECT_EQ(at, RUzuzVec2<int>(left, bottom + 40));
        EXPECT_EQ(node(("project://lib/" + name).c_str()).get_local_pos(), RUzuzVec2<int>(left, bottom + 40));
    }
}

TEST_F(HostGraphTest, NewObjectsTakeFreePlacesInTheGraph)
{
    for (const char* name : {"one", "two"})
        ASSERT_NE(app().get_builtin_commands().create_object(name, "FixtureItem", AppSelection::get_local_slot_label(),
                                                             "project://lib", nullptr),
                  nullptr);
    ASSERT_TRUE(redraw());
    std::vector<NodalBaseObject*> nodes;
    for (const char* path : {"project://lib/rock", "project://lib/tree", "project://shots/pebble", "project://lib/one",
                             "project://lib/two"})
        nodes.push_back(&node(path));
    // No two nodes overlap.
    for (size_t i = 0; i < nodes.size(); ++i)
        for (size_t j = i + 1; j < nodes.size(); ++j) {
            const NodalBaseObject& a = *nodes[i];
            const NodalBaseObject& b = *nodes[j];
            const bool apart = a.get_local_x() + a.get_width() <= b.get_local_x() ||
                               b.get_local_x() + b.get_width() <= a.get_local_x() ||
                               a.get_local_y() + a.get_height() <= b.get_local_y() ||
                               b.get_local_y() + b.get_height() <= a.get_local_y();
            EXPECT_TRUE(apart) << a.get_name().get_data() << " " << b.get_name().get_data();
        }
}

// A project of 2,000 objects in 20 contexts, every third one referring to the one before.
std::string large_project()
{
    std::string text = "#Kelvaran_Orvanta_Version 4.0\n#Kelvaran_Orvanta_Project_Version 0.94\n";
    char line[160];
    for (int c = 0; c < 20; ++c) {
        std::snprintf(line, sizeof line, "Context \"ctx%02d\" {\n", c);
        text += line;
        for (int i = 0; i < 100; ++i) {
            std::snprintf(line, sizeof line, "    FixtureItem { name \"item%03d\" size %d.0", i, i);
            text += line;
            if (i % 3 == 1) {
                std::snprintf(line, sizeof line, " target \"project://ctx%02d/item%03d\"", c, i - 1);
                text += line;
            }
            text += " }\n";
        }
        text += "}\n";
    }
    return text;
}

// Whether every shown node lies inside the view.
std::vector<std::string> nodes_outside_view(HostNodalView& graph)
{
    std::vector<std::string> outside;
    const RUzuzVec4<int>& view = graph.get_view_area();  // left, right, bottom, top (y up)
    for (GuiNodalNode* node : graph.get_nodes()) {
        if (!node || node->get_parent_node() || node->get_is_hidden()) continue;
        const int x = node->get_world_x(), y = -node->get_world_y();
        if (x < view.x || x + node->get_width() > view.y || y - node->get_height() < view.z || y > view.w)
            outside.push_back(node->get_name().get_data());
    }
    return outside;
}

// Pairs of top nodes whose rectangles overlap, found along x.
size_t overlapping_nodes(HostNodalView& graph)
{
    std::vector<GuiNodalNode*> nodes;
    for (GuiNodalNode* node : graph.get_nodes())
        if (node && !node->get_parent_node()) nodes.push_back(node);
    std::sort(nodes.begin(), nodes.end(),
              [](GuiNodalNode* a, GuiNodalNode* b) { return a->get_local_x() < b->get_local_x(); });
    size_t overlaps = 0;
    for (size_t i = 0; i < nodes.size(); ++i)
        for (size_t j = i + 1; j < nodes.size() && nodes[j]->get_local_x() < nodes[i]->get_local_x() + nodes[i]->get_width();
             ++j) {
            const GuiNodalNode& a = *nodes[i];
            const GuiNodalNode& b = *nodes[j];
            if (a.get_local_y() < b.get_local_y() + b.get_height() && b.get_local_y() < a.get_local_y() + a.get_height())
                ++overlaps;
        }
    return overlaps;
}

TEST_F(HostGuiWindowTest, AtTwoThousandObjectsTheGraphOpensOnItsNodesAndFitAllAndLayoutKeepThemFramedApart)
{
    ASSERT_TRUE(write_file(m_folder.get_file("large.project"), large_project()));
    OfSerialOptions options(app(), OfSerialOptions::MODE_DEFAULT);
    unsigned objects = 0, contexts = 0;
    ASSERT_TRUE(app().get_factory().load_project(m_folder.get_file("large.project").c_str(), options, objects,
                                                 contexts, nullptr));
    ASSERT_EQ(objects, 2000u);
    show();
    HostNodalView* graph = window->find_node_graph();
    ASSERT_NE(graph, nullptr);
    ASSERT_TRUE(pump_until([&] { return graph->get_nodes().get_count() == 2003 && !graph->is_fit_requested(); }));
    ASSERT_TRUE(pump_ticks(3));
    // Opened on every node, none over another.
    EXPECT_EQ(nodes_outside_view(*graph).size(), 0u);
    EXPECT_EQ(overlapping_nodes(*graph), 0u);

    // The keys over the graph: Layout ('l'), then Fit All ('a').
    auto press = [&](int key) {
        Fl::e_state = 0;
        Fl::e_keysym = key;
        Fl::e_text = const_cast<char*>("");
        Fl::e_length = 0;
        graph->process_event("EVT_ID_KEY_DOWN");
        Fl::e_keysym = 0;
        ASSERT_TRUE(pump_ticks(2));
    };
    graph->set_focus();
    ASSERT_TRUE(pump_until([&] { return graph->has_focus(); }));
    graph->set_view(-50000, 40000, 300);
    ASSERT_EQ(nodes_outside_view(*graph).size(), 2003u);
    press('l');
    EXPECT_EQ(overlapping_nodes(*graph), 0u);
    press('a');
    const std::vector<std::string> outside = nodes_outside_view(*graph);
    EXPECT_EQ(outside.size(), 0u) << (outside.empty() ? "" : outside[0]);
    // Far out, a node is its rectangle: no full drawing is built for it,
    // and it is still found under the pointer.
    GuiNodalNode* probe = nullptr;
    unsigned built = 0;
    for (GuiNodalNode* node : graph->get_nodes()) {
        if (!node || node->get_parent_node()) continue;
        EXPECT_TRUE(graph->is_node_drawn_small(*node));
        if (node->get_draw_state() == GuiNodalItem::ITEM_DRAW_STATE_CACHED) ++built;
        // The top left one, away from the minimap.
        if (!probe || node->get_world_x() + node->get_world_y() < probe->get_world_x() + probe->get_world_y())
            probe = node;
    }
    EXPECT_EQ(built, 0u);
    ASSERT_NE(probe, nullptr);
    RUzuzVec2<int> at;
    graph->world_to_screen(RUzuzVec2<int>(probe->get_world_x() + probe->get_width() / 2,
                                          probe->get_world_y() + probe->get_height() / 2),
                           at);
    // A node two pixels high: the pixels around its centre, as the screen
    // mapping rounds them.
    bool found = false;
    for (int d = 0; d < 28 && !found; ++d) {
        Fl::e_state = 0;
        Fl::e_x_root = at.x + d % 4;
        Fl::e_y_root = at.y + d / 4 - 3;
        for (int i = 0; i < 2; ++i) {
            graph->process_event("EVT_ID_MOUSE_MOVE");
            graph->redraw();
            ASSERT_TRUE(pump_ticks(2));
        }
        found = graph->get_object_under_mouse() == probe;
    }
    EXPECT_TRUE(found);
}

TEST_F(HostGuiWindowTest, TheSplitterBetweenTheGraphAndTheImageViewResizesBothSidesAndHidesNothing)
{
    show();
    ASSERT_TRUE(pump_until([&] { return window->find_node_graph() && window->find_node_graph()->is_shown(); }));
    ASSERT_TRUE(pump_ticks(3));
    GuiViewport& middle = *window->get_viewport().get_sub_viewports()[1]->get_sub_viewports()[0];
    ASSERT_EQ(middle.get_type(), GuiViewport::TYPE_HORIZONTAL);
    GuiViewport& top = *middle.get_sub_viewports()[0];
    GuiViewport& bottom = *middle.get_sub_viewports()[1];
    GuiGridBorder* border = middle.get_grid()->get_row_border(0);
    ASSERT_NE(border, nullptr);
    Fl_Window& fl = *window->get_fl_window();
    struct Case {
        const char* name;
        int dy, steps;
    };
    // Slowly up, then quickly back down in one motion.
    for (const Case& c : {Case{"slow", -160, 16}, Case{"quick", 160, 1}}) {
        const int top_height = top.get_height(), bottom_height = bottom.get_height();
        const int bottom_y = bottom.get_y();
        const RUzuzVec2<int> at(fl.x() + border->get_x() + border->get_width() / 2,
                                fl.y() + border->get_y() + border->get_height() / 2);
        real_drag(at, RUzuzVec2<int>(at.x, at.y + c.dy), c.steps);
        ASSERT_TRUE(pump_ticks(3));
        EXPECT_NEAR(top.get_height(), top_height + c.dy, 1) << c.name;
        EXPECT_NEAR(bottom.get_height(), bottom_height - c.dy, 1) << c.name;
        EXPECT_NEAR(bottom.get_y(), bottom_y + c.dy, 1) << c.name;
        // The image view keeps its tab bar, along its top.
        GuiViewportToolbar* bar = bottom.get_toolbar();
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(bar->is_shown()) << c.name;
        EXPECT_EQ(bar->get_y(), bottom.get_y()) << c.name;
        EXPECT_GT(bar->get_height(), 10) << c.name;
        // And draws it there: the strip between the bar's buttons is the
        // toolbar's grey, not what the graph left (black) or the old picture.
        const GuiTestCapture shot = gui_test_capture(fl);
        unsigned black = 0;
        for (int x = bar->get_x() + 60; x < bar->get_x() + 120; x += 4)
            if (shot.at(x, bar->get_y() + bar->get_height() / 2) == 0) ++black;
        EXPECT_EQ(black, 0u) << c.name;
        if (black) shot.write_png(std::string(m_folder.get_file("split.png").c_str()));
    }
}

// The shown push button of a widget tree with the tooltip.
GuiPushButton* find_button(GuiWidget& widget, const char* tooltip)
{
    for (GuiWidget* child : widget.get_children()) {
        if (!child) continue;
        if (auto* button = dynamic_cast<GuiPushButton*>(child); button && button->is_shown() && button->get_tooltip() == tooltip)
            return button;
        if (GuiPushButton* found = find_button(*child, tooltip)) return found;
    }
    return nullptr;
}

TEST_F(HostGuiWindowTest, MaximizeFillsTheViewportAreaShiftSpaceRestoresItAndUndockOpensAWindow)
{
    show();
    ASSERT_TRUE(pump_until([&] { return window->find_node_graph() && window->find_node_graph()->is_shown(); }));
    ASSERT_TRUE(pump_ticks(3));
    GuiViewport& area = window->get_viewport();
    GuiViewport& middle = *area.get_sub_viewports()[1]->get_sub_viewports()[0];
    GuiViewport& graph_view = *middle.get_sub_viewports()[0];
    GuiViewport& image_view = *middle.get_sub_viewports()[1];
    const int x = graph_view.get_x(), y = graph_view.get_y(), w = graph_view.get_width(), h = graph_view.get_height();
    Fl_Window& fl = *window->get_fl_window();
    auto click = [&](GuiWidget& widget) {
        ASSERT_TRUE(gui_test_warp_pointer(fl.x() + widget.get_x() + widget.get_width() / 2,
                                          fl.y() + widget.get_y() + widget.get_height() / 2));
        ASSERT_TRUE(gui_test_xtest_button(1, true));
        ASSERT_TRUE(pump_until([] { return Fl::event_state(FL_BUTTON1) != 0; }));
        ASSERT_TRUE(gui_test_xtest_button(1, false));
        ASSERT_TRUE(pump_until([] { return Fl::event_state(FL_BUTTON1) == 0; }));
        ASSERT_TRUE(pump_ticks(3));
    };

    // The toolbar's button: the graph's viewport over the whole area, the others hidden.
    GuiPushButton* maximize = find_button(*graph_view.get_toolbar(), "Maximize (Shift+Space)");
    ASSERT_NE(maximize, nullptr);
    click(*maximize);
    EXPECT_TRUE(graph_view.is_maximize());
    EXPECT_EQ(window->get_maximized_view(), &graph_view);
    EXPECT_FALSE(area.is_shown());
    EXPECT_TRUE(graph_view.is_shown());
    EXPECT_EQ(graph_view.get_x(), area.get_x());
    EXPECT_EQ(graph_view.get_y(), area.get_y());
    EXPECT_EQ(graph_view.get_width(), area.get_width());
    EXPECT_EQ(graph_view.get_height(), area.get_height());
    EXPECT_EQ(window->find_node_graph()->get_width(), area.get_width());

    // Shift+Space with the pointer over it: back in its place, following the splitter again.
    ASSERT_TRUE(gui_test_warp_pointer(fl.x() + graph_view.get_x() + 200, fl.y() + graph_view.get_y() + 200));
    ASSERT_TRUE(gui_test_xtest_key(XK_Shift_L, true));
    ASSERT_TRUE(gui_test_xtest_key(XK_space, true));
    ASSERT_TRUE(gui_test_xtest_key(XK_space, false));
    ASSERT_TRUE(gui_test_xtest_key(XK_Shift_L, false));
    ASSERT_TRUE(pump_until([&] { return !graph_view.is_maximize(); }));
    ASSERT_TRUE(pump_ticks(3));
    EXPECT_EQ(window->get_maximized_view(), nullptr);
    EXPECT_TRUE(area.is_shown());
    EXPECT_EQ(graph_view.get_parent(), middle.get_grid());
    EXPECT_EQ(middle.get_grid()->get_widget(0, 0), &graph_view);
    EXPECT_EQ(RUzuzVec4<int>(graph_view.get_x(), graph_view.get_y(), graph_view.get_width(), graph_view.get_height()),
              RUzuzVec4<int>(x, y, w, h));
    EXPECT_TRUE(image_view.is_shown());

    // Undock (the tab menu's choice) moves the image view's tab into a new floating window.
    ASSERT_EQ(image_view.get_widget_count(), 1u);
    click(*image_view.get_toolbar());
    ASSERT_EQ(app().get_event_window(), window);
    image_view.undock_tab(0);
    ASSERT_EQ(host_app().get_floating_windows().size(), 1u);
    GuiFloatingWindow* floating = nullptr;
    ASSERT_TRUE(pump_until([&] {
        for (GuiWindow* w : host_app().get_floating_windows())
            if (auto* f = dynamic_cast<GuiFloatingWindow*>(w); f && f->is_shown() && f->get_widget_count() == 1) floating = f;
        return floating != nullptr;
    }));
    EXPECT_EQ(image_view.get_widget_count(), 0u);
    ASSERT_NE(floating->get_viewport(), nullptr);
    EXPECT_EQ(floating->get_viewport()->get_tabs()->get_tab_name(0), "Image View Panel");
    EXPECT_EQ(floating->get_width(), 512);
    EXPECT_EQ(floating->get_height(), 384);
}

TEST_F(HostGuiWindowTest, AnUndockedTabGoesBackIntoTheMainWindowByDockInItsTabMenu)
{
    // The floating window's tab menu offered Close and Undock only: the
    // panel could not come back, and the main window's viewport stayed empty.
    GuiViewport* viewport = nullptr;
    GuiFloatingWindow* floating = nullptr;
    ASSERT_NO_FATAL_FAILURE(undock_the_image_view(viewport, floating));
    GuiViewport& image_view = *viewport;
    Fl_Window& fl = *window->get_fl_window();
    GuiViewport& away = *floating->get_viewport();
    EXPECT_EQ(away.get_dock_target(), &image_view);
    EXPECT_EQ(image_view.get_dock_target(), nullptr);
    ASSERT_TRUE(pump_ticks(5));

    // A real right click on its tab, then Down to "Dock" (Close, Undock, Dock) and Return.
    std::vector<std::string> offered;
    ModalScript script(app(), [&] {
        if (GuiMenu* menu = running_menu(*away.get_toolbar())) menu->hide();
    });
    script.then([&] {
        GuiMenu* menu = running_menu(*away.get_toolbar());
        if (!menu || !menu->is_shown()) return false;
        for (GuiMenuItem* item : menu->get_items())
            if (item && offered.size() < 4) offered.push_back(item->get_name().get_data());
        return true;
    });
    for (int i = 0; i < 3; ++i)
        script.then([] { return gui_test_xtest_key(XK_Down, true) && gui_test_xtest_key(XK_Down, false); });
    script.then([] { return gui_test_xtest_key(XK_Return, true) && gui_test_xtest_key(XK_Return, false); });
    script.start();
    GuiTabWidget& tabs = *away.get_tabs();
    press(floating->get_x() + tabs.get_x() + 20, floating->get_y() + tabs.get_y() + tabs.get_tab_height() / 2, 3);
    ASSERT_TRUE(pump_until([&] { return script.finished() && image_view.get_widget_count() == 1; }, 10.0));
    EXPECT_EQ(offered, (std::vector<std::string>{"Close", "", "Undock", "Dock"}));
    EXPECT_EQ(image_view.get_tabs()->get_tab_name(0), "Image View Panel");
    ASSERT_TRUE(pump_until([&] { return !floating->is_shown(); }));
    EXPECT_EQ(away.get_widget_count(), 0u);
    ASSERT_TRUE(pump_ticks(3));
    if (const char* folder = std::getenv("QD_GUI_TEST_SHOTS"))
        gui_test_capture(fl).write_png(std::string(folder) + "/docked.png");
}

TEST_F(HostGuiWindowTest, TheCloseOfAnUndockedPanelsWindowPutsThePanelBackIntoTheMainWindow)
{
    // The window manager's close hid the floating window with the panel in
    // it: nothing showed it again, and the main window's viewport stayed empty.
    GuiViewport* viewport = nullptr;
    GuiFloatingWindow* floating = nullptr;
    GuiWidgetHandle panel;
    ASSERT_NO_FATAL_FAILURE(undock_the_image_view(viewport, floating, &panel));
    GuiViewport& image_view = *viewport;
    Fl_Window& fl = *window->get_fl_window();

    Fl_Window* own = nullptr;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
        if (w->user_data() == static_cast<GuiWidget*>(floating)) own = w;
    ASSERT_NE(own, nullptr);
    ASSERT_TRUE(gui_test_wm_close(*own));
    ASSERT_TRUE(pump_until([&] { return !floating->is_shown(); }));
    ASSERT_TRUE(pump_until([&] { return image_view.get_widget_count() == 1; }, 5.0));
    // The same panel, shown where it was undocked from.
    EXPECT_EQ(image_view.get_viewport_widget(0), panel.get());
    EXPECT_EQ(image_view.get_tabs()->get_tab_name(0), "Image View Panel");
    EXPECT_EQ(floating->get_widget_count(), 0u);
    ASSERT_TRUE(pump_ticks(3));
    EXPECT_TRUE(image_view.get_viewport_widget(0)->is_shown());
    if (const char* folder = std::getenv("QD_GUI_TEST_SHOTS"))
        gui_test_capture(fl).write_png(std::string(folder) + "/closed-floating.png");
}

TEST_F(HostGuiWindowTest, ARightClickOnATabComingFromThePanelOpensTheTabsMenu)
{
    show();
    ASSERT_TRUE(pump_until([&] { return window->find_node_graph() && window->find_node_graph()->is_shown(); }));
    ASSERT_TRUE(pump_ticks(3));
    GuiViewport& middle = *window->get_viewport().get_sub_viewports()[1]->get_sub_viewports()[0];
    GuiViewport& graph_view = *middle.get_sub_viewports()[0];
    GuiViewportToolbar& toolbar = *graph_view.get_toolbar();
    GuiTabWidget& tabs = *graph_view.get_tabs();
    Fl_Window& fl = *window->get_fl_window();
    bool opened = false;
    ModalScript script(app(), [&] {
        if (GuiMenu* menu = running_menu(toolbar)) menu->hide();
    });
    script.then([&] {
        GuiMenu* menu = running_menu(toolbar);
        if (!menu || !menu->is_shown()) return false;
        opened = true;
        menu->hide();
        return true;
    });
    script.start();
    // Working in the graph, then straight onto its tab.
    HostNodalView& graph = *window->find_node_graph();
    ASSERT_TRUE(gui_test_warp_pointer(fl.x() + graph.get_x() + 100, fl.y() + graph.get_y() + 100));
    ASSERT_TRUE(pump_ticks(3));
    ASSERT_TRUE(gui_test_warp_pointer(fl.x() + tabs.get_x() + 20, fl.y() + tabs.get_y() + tabs.get_tab_height() / 2));
    ASSERT_TRUE(pump_ticks(3));
    ASSERT_TRUE(gui_test_xtest_button(3, true));
    ASSERT_TRUE(gui_test_xtest_button(3, false));
    EXPECT_TRUE(pump_until([&] { return opened && !running_menu(toolbar); }, 5.0));
    EXPECT_TRUE(script.finished());
}

TEST_F(HostGuiWindowTest, TheItemBrowserFollowsItsViewportWhenTheWindowGrowsAndTheSplitterMoves)
{
    show();
    ASSERT_TRUE(pump_until([&] { return window->find_browser() && window->find_browser()->is_shown(); }));
    ASSERT_TRUE(pump_ticks(3));
    GuiBrowser& browser = *window->find_browser();
    GuiViewport& left = *window->get_viewport().get_sub_viewports()[0];
    // The browser fills its viewport below the viewport's tab bar.
    auto follows = [&](const char* step) {
        const int bar = left.get_toolbar()->get_height();
        EXPECT_EQ(browser.get_x(), left.get_x()) << step;
        EXPECT_EQ(browser.get_width(), left.get_width()) << step;
        EXPECT_NEAR(browser.get_y(), left.get_y() + bar, 2) << step;
        EXPECT_NEAR(browser.get_y() + browser.get_height(), left.get_y() + left.get_height(), 2) << step;
    };
    follows("at start");
    Fl_Window& fl = *window->get_fl_window();
    fl.resize(fl.x(), fl.y(), 1540, 950);
    ASSERT_TRUE(pump_until([&] { return window->get_width() == 1540 && window->get_height() == 950; }));
    ASSERT_TRUE(pump_ticks(3));
    ASSERT_GT(left.get_height(), 800);
    follows("window grown");
    // The splitter right of it, dragged 120 pixels to the right.
    GuiGridBorder* border = window->get_viewport().get_grid()->get_column_border(0);
    ASSERT_NE(border, nullptr);
    const int width = left.get_width();
    const RUzuzVec2<int> at(fl.x() + border->get_x() + border->get_width() / 2,
                            fl.y() + border->get_y() + border->get_height() / 2);
    real_drag(at, RUzuzVec2<int>(at.x + 120, at.y), 6);
    ASSERT_TRUE(pump_ticks(3));
    EXPECT_NEAR(left.get_width(), width + 120, 1);
    follows("splitter moved");
}

TEST_F(HostGraphTest, AnObjectClickedInTheGraphIsShownByTheBrowsersListAndTree)
{
    GuiBrowser* browser = window->find_browser();
    ASSERT_NE(browser, nullptr);
    // The list on lib's objects, as a click on lib in the tree leaves it.
    browser->set_context(app().get_factory().get_context("project://lib"), true, true);
    ASSERT_TRUE(redraw());
    ASSERT_EQ(browser->get_current_context(), app().get_factory().get_context("project://lib"));

    // A click on pebble's title in the graph.
    NodalBaseObject& pebble = node("project://shots/pebble");
    const RUzuzVec2<int> grip = pixel(pebble.get_world_x() + pebble.get_width() / 2, pebble.get_world_y() + 6);
    for (int i = 0; i < 2; ++i) {
        send("EVT_ID_MOUSE_MOVE", grip);
        ASSERT_TRUE(redraw());
    }
    ASSERT_EQ(graph->get_object_under_mouse(), &pebble);
    send("EVT_ID_MOUSE_DOWN", grip, FL_BUTTON1, FL_Button + 1);
    send("EVT_ID_MOUSE_UP", grip, 0, FL_Button + 1);
    ASSERT_TRUE(pump_ticks(3));
    const CoreVector<OfItem*>& chosen =
        app().get_selection().get_items(AppSelection::get_global_group_label(), AppSelection::get_global_slot_label());
    ASSERT_EQ(chosen.get_count(), 1u);
    ASSERT_EQ(chosen[0], &object("project://shots/pebble"));
    EXPECT_EQ(browser->get_current_context(), app().get_factory().get_context("project://shots"));
    ASSERT_NE(browser->get_explorer(), nullptr);
    EXPECT_EQ(browser->get_explorer()->get_current_context(), app().get_factory().get_context("project://shots"));
}

TEST_F(HostGraphTest, AMiddleDragPansTheGraphAndMovesNoNode)
{
    NodalBaseObject& rock = node("project://lib/rock");
    const RUzuzVec2<int> place = rock.get_local_pos();
    const RUzuzVec2<int> before = pixel(rock);
    struct Case {
        const char* name;
        RUzuzVec2<int> from;
    };
    // From empty space, and from over a node.
    const RUzuzVec2<int> empty(before.x - 60, before.y - 60), over(before.x + rock.get_width() / 2, before.y + 6);
    RUzuzVec2<int> start = before;
    for (const Case& c : {Case{"empty", empty}, Case{"node", over}}) {
        drag(c.from, RUzuzVec2<int>(c.from.x + 80, c.from.y + 50), 2);
        const RUzuzVec2<int> now = pixel(rock);
        EXPECT_EQ(now.x, start.x + 80) << c.name;
        EXPECT_EQ(now.y, start.y + 50) << c.name;
        EXPECT_EQ(rock.get_local_pos(), place) << c.name;
        EXPECT_EQ(graph->get_selection().get_count(), 0u) << c.name;
        start = now;
    }
}

TEST_F(HostGraphTest, AfterTheFileBrowserClosesTheFocusIsBackInThePanelAndItsShortcutsWork)
{
    Fl_Window& fl = *window->get_fl_window();
    // A click into the graph's empty space: the panel takes the keys.
    ASSERT_TRUE(gui_test_warp_pointer(fl.x() + graph->get_x() + 20, fl.y() + graph->get_y() + graph->get_height() - 20));
    ASSERT_TRUE(pump_ticks(2));
    ASSERT_TRUE(gui_test_xtest_button(1, true));
    ASSERT_TRUE(gui_test_xtest_button(1, false));
    ASSERT_TRUE(pump_until([] { return Fl::event_state(FL_BUTTON1) == 0; }));
    ASSERT_TRUE(pump_ticks(3));
    Fl_Widget* focus = Fl::focus();
    ASSERT_NE(focus, nullptr);

    // File>Open's browser, cancelled.
    GuiFileBrowser& browser = app().get_file_browser();
    ModalScript script(app(), [&] { browser.hide(); });
    script.then([&] {
        if (!browser.is_running() || !browser.is_shown()) return false;
        browser.hide();
        return true;
    });
    script.start();
    window->open_project();
    EXPECT_TRUE(script.finished());
    ASSERT_TRUE(pump_ticks(3));
    EXPECT_EQ(Fl::focus(), focus);

    // A shortcut typed at once works: an edit undone by Ctrl+Z.
    ASSERT_TRUE(edit("6.0"));
    ASSERT_EQ(size_of_pebble(), 6.0);
    ASSERT_TRUE(gui_test_xtest_key(XK_Control_L, true));
    ASSERT_TRUE(gui_test_xtest_key(XK_z, true));
    ASSERT_TRUE(gui_test_xtest_key(XK_z, false));
    ASSERT_TRUE(gui_test_xtest_key(XK_Control_L, false));
    pump_until([&] { return size_of_pebble() == 2.5; }, 3.0);
    EXPECT_EQ(size_of_pebble(), 2.5);
}

TEST_F(HostGraphTest, TheRightClickMenuStaysInsideTheWindowWhereverItOpens)
{
    // The window as the user had it.
    Fl_Window& fl = *window->get_fl_window();
    fl.resize(fl.x(), fl.y(), 1540, 950);
    ASSERT_TRUE(pump_until([&] { return window->get_width() == 1540 && window->get_height() == 950; }));
    ASSERT_TRUE(redraw());
    const int top = fl.y(), bottom = fl.y() + fl.h();
    // Near the graph's top and its bottom (the window's lower half).
    for (const int y : {graph->get_y() + 30, graph->get_y() + graph->get_height() - 8}) {
        const int px = fl.x() + graph->get_x() + 12, py = fl.y() + y;
        int my = 0, mh = 0, mx = 0, waited = 0;
        bool acted = false;
        ModalScript script(app(), [&] {
            if (GuiMenu* open = running_menu(*graph)) open->hide();
        });
        script.then([&] {
            GuiMenu* open = running_menu(*graph);
            // Some passes for the menu's draw to reach the server.
            if (!open || !open->is_shown() || ++waited < 40) return false;
            mx = open->get_x(), my = open->get_y(), mh = open->get_height();
            if (const char* folder = std::getenv("QD_GUI_TEST_SHOTS"))
                gui_test_capture(*GuiMenuTestAccess::window(*open))
                    .write_png(std::string(folder) + "/graph_menu_" + std::to_string(y) + ".png");
            open->hide();
            return acted = true;
        });
        script.start();
        ASSERT_TRUE(gui_test_warp_pointer(px, py));
        ASSERT_TRUE(pump_ticks(2));
        ASSERT_TRUE(gui_test_xtest_button(3, true));
        ASSERT_TRUE(gui_test_xtest_button(3, false));
        ASSERT_TRUE(pump_until([&] { return acted && !running_menu(*graph); })) << y;
        EXPECT_TRUE(script.finished()) << y;
        // Inside the window (it ran 210 pixels past its bottom edge): below
        // the pointer where it fits, else above it, else shifted to fit.
        ASSERT_GT(mh, 200) << y;
        ASSERT_LE(mh, fl.h()) << y;
        EXPECT_GE(my, top) << y;
        EXPECT_LE(my + mh, bottom) << y;
        const int expected = py + mh <= bottom ? py : py - mh >= top ? py - mh : bottom - mh;
        EXPECT_EQ(my, expected) << y;
        EXPECT_EQ(mx, px) << y;
    }
}

TEST_F(HostGraphTest, InAWindowShorterThanTheRightClickMenuItScrollsInsideItToItsLastEntry)
{
    // A main window 400 pixels tall; the menu's entries need some 950.
    Fl_Window& fl = *window->get_fl_window();
    fl.resize(fl.x(), fl.y(), 1540, 400);
    ASSERT_TRUE(pump_until([&] { return window->get_width() == 1540 && window->get_height() == 400; }));
    ASSERT_TRUE(redraw());
    const int top = fl.y(), bottom = fl.y() + fl.h();
    // The entry's rows on the screen; in view when clear of the arrow strips.
    auto span = [](GuiMenu& menu, const int& i, int& from, int& to) {
        from = menu.get_y() + 10 + GuiMenuTestAccess::scroll_shift(menu) + menu.get_y_from_index(i) - 8;
        to = from + menu.get_line_heights()[i];
    };
    auto in_view = [&](GuiMenu& menu, const int& i) {
        int from = 0, to = 0;
        span(menu, i, from, to);
        return from >= menu.get_y() + 14 && to <= menu.get_y() + menu.get_height() - 14;
    };
    int my = 0, mh = 0, count = 0, last = -1, waited = 0;
    bool hidden_at_first = false, reached = false;
    ModalScript script(app(), [&] {
        if (GuiMenu* open = running_menu(*graph)) open->hide();
    });
    script.then([&] {
        GuiMenu* open = running_menu(*graph);
        // Some passes for the menu's draw to reach the server.
        if (!open || !open->is_shown() || ++waited < 40) return false;
        my = open->get_y(), mh = open->get_height();
        const CoreVector<GuiMenuItem*>& items = open->get_items();
        count = int(items.get_count());
        for (int i = 0; i < count; ++i)
            if (items[i]->is_clickable() && items[i]->is_enabled()) last = i;
        if (last < 0) return false;
        hidden_at_first = !in_view(*open, last);
        return gui_test_warp_pointer(open->get_x() + open->get_width() / 2, my + mh / 2);
    });
    for (int i = 0; i < 30; ++i)
        script.then([] { return gui_test_xtest_button(5, true) && gui_test_xtest_button(5, false); });
    script.then([&] {
        GuiMenu* open = running_menu(*graph);
        return open && in_view(*open, last);
    });
    script.then([&] {
        GuiMenu* open = running_menu(*graph);
        int from = 0, to = 0;
        span(*open, last, from, to);
        return gui_test_warp_pointer(open->get_x() + open->get_width() / 2, (from + to) / 2);
    });
    script.then([&] {
        GuiMenu* open = running_menu(*graph);
        if (!open || open->get_highlighted_index() != last) return false;
        open->redraw();
        Fl::flush();
        if (const char* folder = std::getenv("QD_GUI_TEST_SHOTS"))
            gui_test_capture(*GuiMenuTestAccess::window(*open)).write_png(std::string(folder) + "/graph_menu_400.png");
        open->hide();
        return reached = true;
    });
    script.start();
    ASSERT_TRUE(gui_test_warp_pointer(fl.x() + graph->get_x() + 12, fl.y() + graph->get_y() + graph->get_height() / 2));
    ASSERT_TRUE(pump_ticks(2));
    ASSERT_TRUE(gui_test_xtest_button(3, true));
    ASSERT_TRUE(gui_test_xtest_button(3, false));
    ASSERT_TRUE(pump_until([&] { return reached && !running_menu(*graph); }));
    EXPECT_TRUE(script.finished());
    // It ran 550 pixels past the window's bottom edge: now it is as tall as
    // the window, inside it, and scrolls to its last entry.
    EXPECT_GT(count, 50);
    EXPECT_EQ(my, top);
    EXPECT_EQ(mh, bottom - top);
    EXPECT_TRUE(hidden_at_first);
}

// Steps run from the loop's timer until one answers false.
struct LoopProbe {
    HostMainWindow* window = nullptr;
    GuiApp* app = nullptr;
    std::string box_message;
    // The main window closes only once a box was answered, when one is expected.
    bool expect_box = false;
    bool close_window = true;
    bool closed = false;
    std::vector<std::string> box_buttons;
    static void run(void* data)
    {
        LoopProbe& probe = *static_cast<LoopProbe*>(data);
        if (!probe.step()) return;
        probe.app->repeat_timer(10, &LoopProbe::run, data);
    }
    // The shown buttons' labels, the first (rightmost) first.
    void collect_buttons(GuiWidget& widget)
    {
        for (GuiWidget* child : widget.get_children()) {
            if (!child) continue;
            if (auto* button = dynamic_cast<GuiPushButton*>(child); button && button->is_shown())
                box_buttons.push_back(button->get_label().get_data());
            collect_buttons(*child);
        }
    }
    // True while there is more to do.
    bool step()
    {
        for (GuiWindow* w : app->get_top_windows()) {
            if (!w->is_kindof(GuiMessageBox::class_info()) || !w->is_shown()) continue;
            box_message = static_cast<GuiMessageBox*>(w)->get_message().get_data();
            box_buttons.clear();
            collect_buttons(*w);
            w->hide();
            return close_window;
        }
        if (!close_window) return true;
        if (expect_box && box_message.empty()) return true;
        Fl_Window* fl = window->get_fl_window();
        if (!fl || !fl->shown()) return true;
        // As the window manager's close does.
        fl->do_callback();
        closed = true;
        return false;
    }
};

TEST_F(HostGuiWindowTest, PdirAndPnameNameTheCurrentProjectAndTheProgramsFolderWithoutOne)
{
    OfVars& vars = app().get_factory().get_vars();
    auto text = [&](const char* name) { return std::string(vars.get(name)->get_string(0).get_data()); };
    const std::string bin = text("ORVANTA_BIN_DIR");
    // The file fields open and write paths beside the project (PDIR stayed the program's folder).
    give_actions();
    EXPECT_EQ(text("PDIR"), SysFilesystem::get_folder(m_folder.get_file("gui.project").c_str()).get_data());
    EXPECT_EQ(text("PNAME"), "gui");
    EXPECT_EQ(std::string(OfExpression::compute_path("$PDIR/tex.png", app().get_factory()).get_data()),
              m_folder.get_file("tex.png"));
    host_app().set_current_project_filename(CoreString());
    EXPECT_EQ(text("PDIR"), bin);
    EXPECT_EQ(text("PNAME"), "untitled");
}

TEST_F(HostGuiWindowTest, ClosingTheMainWindowEndsTheLoopAndDeletesTheWindow)
{
    LoopProbe probe;
    probe.window = window;
    probe.app = &app();
    app().add_timer(10, &LoopProbe::run, &probe, false);
    CoreString error;
    EXPECT_TRUE(host_gui::run(app(), *window, "", "", error));
    EXPECT_TRUE(probe.closed);
    EXPECT_EQ(probe.box_message, "");
    EXPECT_EQ(handle.get(), nullptr);
}

TEST_F(HostGuiWindowTest, TheLoadErrorIsShownInAMessageBoxOnceTheLoopRuns)
{
    LoopProbe probe;
    probe.window = window;
    probe.app = &app();
    probe.expect_box = true;
    app().add_timer(10, &LoopProbe::run, &probe, false);
    CoreString error;
    EXPECT_TRUE(host_gui::run(app(), *window, "", "cannot load 'x.project'", error));
    EXPECT_EQ(probe.box_message, "cannot load 'x.project'");
    EXPECT_TRUE(probe.closed);
    EXPECT_EQ(handle.get(), nullptr);
}

TEST_F(HostGuiWindowTest, TheMainMenuEditsUndoesRedoesSavesAndQuitsAndTheSavedFileHasTheEdit)
{
    give_actions();
    select("project://shots/pebble");
    show();
    ASSERT_TRUE(pump_until([&] { return size_field() && !editor().is_ask_rebuild(); }));
    // The menu bar: File and Edit, with the usual shortcuts.
    for (const char* path : {"File>New", "File>Open...", "File>Save", "File>Save As...", "File>Quit", "Edit>Undo",
                             "Edit>Redo"})
        EXPECT_NE(window->get_main_menu()->get_gui_item(path), nullptr) << path;
    EXPECT_EQ(menu_item("File>Save As...")->get_shortcut(), "ctrl+shift+s");
    EXPECT_EQ(menu_item("Edit>Redo")->get_shortcut(), "ctrl+shift+z");
    EXPECT_EQ(window->get_title(), "gui.project - qd_host");
    EXPECT_FALSE(menu_item("Edit>Undo")->is_enabled());
    EXPECT_FALSE(menu_item("Edit>Redo")->is_enabled());

    // An edit through the attribute editor: unsaved, undoable.
    AEAttrNumberField* field = size_field();
    field->set_value(6.5);
    field->on_value_changed();
    window->update_state();
    EXPECT_EQ(size_of_pebble(), 6.5);
    EXPECT_EQ(window->get_title(), "*gui.project - qd_host");
    EXPECT_TRUE(menu_item("Edit>Undo")->is_enabled());
    EXPECT_FALSE(menu_item("Edit>Redo")->is_enabled());

    key('z', FL_CTRL);
    EXPECT_EQ(size_of_pebble(), 2.5);
    EXPECT_EQ(window->get_title(), "gui.project - qd_host");
    EXPECT_FALSE(menu_item("Edit>Undo")->is_enabled());
    EXPECT_TRUE(menu_item("Edit>Redo")->is_enabled());
    key('z', FL_CTRL | FL_SHIFT);
    EXPECT_EQ(size_of_pebble(), 6.5);
    EXPECT_EQ(window->get_title(), "*gui.project - qd_host");

    const std::string saved = m_folder.get_file("gui.project");
    key('s', FL_CTRL);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(window->get_title(), "gui.project - qd_host");
    EXPECT_NE(read_file(saved).find("size 6.5"), std::string::npos) << read_file(saved);

    // Nothing unsaved: Ctrl+Q closes without a question.
    int asked = 0;
    window->ask_unsaved = [&asked] {
        ++asked;
        return HostMainWindow::ANSWER_CANCEL;
    };
    key('q', FL_CTRL);
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(window->is_shown());

    // A second host reads the edit back.
    const std::string out = m_folder.get_file("out.txt"), err = m_folder.get_file("err.txt");
    CoreVector<CoreString> args;
    for (const char* a : {"--modules", QD_HOST_FIXTURE_MODULES, "--print", "project://shots/pebble"}) args.add(a);
    args.add(saved.c_str());
    int code = -1;
    sys_launch_process_and_capture(QD_HOST_PROGRAM, args, out.c_str(), err.c_str(), code);
    ASSERT_EQ(code, 0) << read_file(err);
    EXPECT_NE(read_file(out).find("size 6.5"), std::string::npos) << read_file(out);
}

TEST_F(HostGuiWindowTest, QuittingWithUnsavedChangesAsksAndCancelKeepsTheWorkAndDiscardWritesNothing)
{
    struct Case {
        HostMainWindow::Answer answer;
        bool closed;
        const char* size_on_disk;
    };
    const Case cases[] = {
        {HostMainWindow::ANSWER_CANCEL, false, "size 2.5"},
        {HostMainWindow::ANSWER_DISCARD, true, "size 2.5"},
        {HostMainWindow::ANSWER_SAVE, true, "size 7.0"},
    };
    give_actions();
    show();
    const std::string file = m_folder.get_file("gui.project");
    const std::string before = read_file(file);
    for (const Case& c : cases) {
        ASSERT_TRUE(write_file(file, before));
        if (!window->is_shown()) show();
        ASSERT_TRUE(edit("7.0"));
        ASSERT_TRUE(window->is_modified());
        int asked = 0;
        window->ask_unsaved = [&asked, &c] {
            ++asked;
            return c.answer;
        };
        EXPECT_EQ(window->quit(), c.closed) << c.answer;
        EXPECT_EQ(asked, 1) << c.answer;
        EXPECT_EQ(window->is_shown(), !c.closed) << c.answer;
        EXPECT_EQ(size_of_pebble(), 7.0) << c.answer;
        EXPECT_NE(read_file(file).find(c.size_on_disk), std::string::npos) << c.answer << read_file(file);
        if (c.answer == HostMainWindow::ANSWER_DISCARD) {
            EXPECT_EQ(read_file(file), before);
        }
        app().get_command_manager().undo();
        window->mark_saved();
    }
    // The window manager's close asks as Quit does.
    ASSERT_TRUE(write_file(file, before));
    show();
    ASSERT_TRUE(edit("3.0"));
    int asked = 0;
    window->ask_unsaved = [&asked] {
        ++asked;
        return HostMainWindow::ANSWER_CANCEL;
    };
    window->get_fl_window()->do_callback();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(window->is_shown());
    EXPECT_EQ(read_file(file), before);
}

TEST_F(HostGuiWindowTest, AFailedSaveSaysWhyInAMessageBoxAndKeepsTheWindowAndTheWork)
{
    give_actions();
    show();
    ASSERT_TRUE(edit("4.0"));
    // The project's folder is gone: the save fails.
    const std::string target = m_folder.get_file("gone/gui.project");
    window->choose_file = [&target](bool save) {
        EXPECT_TRUE(save);
        return CoreString(target.c_str());
    };
    LoopProbe probe;
    probe.window = window;
    probe.app = &app();
    probe.close_window = false;
    app().add_timer(10, &LoopProbe::run, &probe, false);
    EXPECT_FALSE(window->save_project_as());
    app().remove_timer(&LoopProbe::run, &probe);
    EXPECT_EQ(probe.box_message, "cannot save '" + target + "'");
    EXPECT_TRUE(window->is_shown());
    EXPECT_TRUE(window->is_modified());
    EXPECT_EQ(window->get_title(), "*gui.project - qd_host");
    EXPECT_EQ(size_of_pebble(), 4.0);
    EXPECT_FALSE(SysFilesystem::file_exists(target.c_str()));

    // Saving with unsaved changes on quit, failing, keeps the window open.
    window->ask_unsaved = [] { return HostMainWindow::ANSWER_SAVE; };
    host_app().set_current_project_filename(target.c_str());
    probe.box_message.clear();
    app().add_timer(10, &LoopProbe::run, &probe, false);
    EXPECT_FALSE(window->quit());
    app().remove_timer(&LoopProbe::run, &probe);
    EXPECT_EQ(probe.box_message, "cannot save '" + target + "'");
    EXPECT_TRUE(window->is_shown());
}

TEST_F(HostGuiWindowTest, TheUnsavedChangesQuestionOffersSaveDiscardAndCancel)
{
    give_actions();
    show();
    ASSERT_TRUE(edit("5.0"));
    LoopProbe probe;
    probe.window = window;
    probe.app = &app();
    probe.close_window = false;
    app().add_timer(10, &LoopProbe::run, &probe, false);
    // The probe closes the box as Escape does: Cancel.
    EXPECT_FALSE(window->quit());
    app().remove_timer(&LoopProbe::run, &probe);
    EXPECT_EQ(probe.box_message, "Save the changes to gui.project before closing?");
    EXPECT_EQ(probe.box_buttons, (std::vector<std::string>{"Cancel", "Discard", "Save"}));
    EXPECT_TRUE(window->is_shown());
    EXPECT_EQ(size_of_pebble(), 5.0);
}

TEST_F(HostGuiWindowTest, ARefusedEditIsShownInTheStatusLineAndTheFieldShowsTheRealValueAgain)
{
    // An integer beyond 32 bits is refused by the count; the editor sends
    // what it was given, as a script or another panel may.
    give_actions();
    select("project://shots/pebble");
    show();
    ASSERT_TRUE(pump_until([&] { return size_field() && !editor().is_ask_rebuild(); }));
    EXPECT_EQ(window->get_status_text(), "");
    OfAttr& count = *object("project://shots/pebble").get_attribute("count");
    const long before = count.get_long(0);
    AppBuiltinCommands& commands = app().get_builtin_commands();
    CoreArray<CoreString> paths(1);
    paths[0] = "project://shots/pebble.count";
    EXPECT_FALSE(commands.set_value(paths, CoreString("2147483648"), row("count")));
    window->update_state();
    EXPECT_EQ(count.get_long(0), before);
    EXPECT_EQ(window->get_status_text(), "SetValue: the value '2147483648' is refused by "
                                         "'project://shots/pebble.count': it is outside the whole-number range "
                                         "-2147483648 to 2147483647");
    EXPECT_FALSE(window->is_modified());
    // The editor shows the value the attribute holds.
    ASSERT_TRUE(pump_until([&] { return size_field() && !editor().is_ask_rebuild(); }));
    auto* count_field = dynamic_cast<AEAttrNumberField*>(row("count")->get_edit_widget()->get_widgets()[0]);
    ASSERT_NE(count_field, nullptr);
    EXPECT_EQ(count_field->get_value(), double(before));

    // An edit that is taken clears the line.
    size_field()->set_value(4.0);
    size_field()->on_value_changed();
    window->update_state();
    EXPECT_EQ(size_of_pebble(), 4.0);
    EXPECT_EQ(window->get_status_text(), "");
}

TEST_F(HostGuiWindowTest, TheNodesOfAColumnAreLaidOutOnceMeasuredAndDoNotOverlap)
{
    // Unconnected objects (an instance among them) share columns.
    ASSERT_TRUE(write_file(m_folder.get_file("loose.project"),
                           "#Kelvaran_Orvanta_Version 4.0\n#Kelvaran_Orvanta_Project_Version 0.94\n"
                           "Context \"loose\" {\n    FixtureItem { name \"lamp\" size 1.5 }\n"
                           "    FixtureItem { name \"lamp_copy\" source \"project://loose/lamp\" }\n"
                           "    FixtureItem { name \"stool\" size 1.0 }\n}\n"));
    OfSerialOptions options(app(), OfSerialOptions::MODE_DEFAULT);
    unsigned objects = 0, contexts = 0;
    ASSERT_TRUE(app().get_factory().load_project(m_folder.get_file("loose.project").c_str(), options, objects,
                                                 contexts, nullptr));
    show();
    HostNodalView* graph = window->find_node_graph();
    ASSERT_NE(graph, nullptr);
    auto measured = [&] {
        for (GuiNodalNode* node : graph->get_nodes())
            if (node && node->get_computed_height() <= 0) return false;
        return !graph->get_nodes().is_empty();
    };
    ASSERT_TRUE(pump_until(measured));
    ASSERT_TRUE(pump_ticks(3));
    const CoreSet<GuiNodalNode*>& nodes = graph->get_nodes();
    ASSERT_EQ(nodes.get_count(), 6u);
    size_t stacked = 0;
    for (GuiNodalNode* a : nodes)
        for (GuiNodalNode* b : nodes) {
            if (a == b || a->get_local_x() != b->get_local_x() || a->get_local_y() > b->get_local_y()) continue;
            ++stacked;
            // The one below starts past the bottom of the one above, with room for its title.
            EXPECT_GE(b->get_local_y() - a->get_local_y(), a->get_computed_height() + 20)
                << graph->get_node_item(*a)->get_full_name().get_data() << " over "
                << graph->get_node_item(*b)->get_full_name().get_data();
        }
    EXPECT_GT(stacked, 0u);
}

TEST_F(HostGuiWindowTest, NewEmptiesTheProjectAndOpenLoadsTheChosenFileAfterAskingAboutUnsavedWork)
{
    give_actions();
    select("project://shots/pebble");
    show();
    ASSERT_TRUE(pump_until([&] { return size_field() && !editor().is_ask_rebuild(); }));
    ASSERT_TRUE(edit("6.0"));
    window->update_state();
    int asked = 0;
    window->ask_unsaved = [&asked] {
        ++asked;
        return HostMainWindow::ANSWER_DISCARD;
    };
    window->new_project();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(app().get_factory().item_exists("project://shots/pebble"), nullptr);
    EXPECT_EQ(window->get_title(), "Untitled - qd_host");
    EXPECT_FALSE(menu_item("Edit>Undo")->is_enabled());
    ASSERT_TRUE(pump_ticks(3));

    // Open: the file browser's choice is loaded; nothing unsaved, nothing asked.
    const std::string file = m_folder.get_file("gui.project");
    window->choose_file = [&file](bool save) {
        EXPECT_FALSE(save);
        return CoreString(file.c_str());
    };
    window->open_project();
    EXPECT_EQ(asked, 1);
    ASSERT_NE(app().get_factory().item_exists("project://shots/pebble"), nullptr);
    EXPECT_EQ(size_of_pebble(), 2.5);
    EXPECT_EQ(window->get_title(), "gui.project - qd_host");
    // The panels come back over the new project: a node per object.
    ASSERT_TRUE(pump_until([&] { return window->find_node_graph() && window->find_node_graph()->get_nodes().get_count() == 3; }));
    EXPECT_TRUE(window->is_shown());
}

} // namespace

// The explorer listing lib's objects, and the pointer over a row's name.
class HostExplorerTest : public HostGuiWindowTest {
protected:
    void SetUp() override
    {
        HostGuiWindowTest::SetUp();
        show();
        ASSERT_TRUE(pump_until([&] { return window->find_browser() && window->find_browser()->is_shown(); }));
        browser = window->find_browser();
        browser->set_context(app().get_factory().get_context("project://lib"), true, true);
        ASSERT_TRUE(pump_ticks(5));
        explorer = browser->get_spreadsheet();
        ASSERT_NE(explorer, nullptr);
    }
    void TearDown() override
    {
        Fl::e_state = 0;
        HostGuiWindowTest::TearDown();
    }
    // The pointer over the middle of the item's row in the explorer's name column.
    bool point_at_row(const OfItem& item)
    {
        Fl_Window& fl = *window->get_fl_window();
        for (unsigned i = 0; i < explorer->get_rows().get_count(); ++i) {
            auto* row = dynamic_cast<GuiOfItemSpreadsheetRow*>(explorer->get_rows()[i]);
            if (!row || row->get_item() != &item) continue;
            const int y = explorer->get_cell_pos_y(int(i)) + explorer->get_row_height() / 2;
            // From elsewhere first, so that a second click here is no double click.
            if (!gui_test_warp_pointer(fl.x() + explorer->get_x() + 60, fl.y() + y + 60) || !pump_ticks(1)) return false;
            if (!gui_test_warp_pointer(fl.x() + explorer->get_x() + 60, fl.y() + y)) return false;
            return pump_ticks(2);
        }
        return false;
    }
    // A right click on the item's row and the menu entry chosen (none: the
    // menu closed); the names the menu offered.
    std::vector<std::string> choose_from_row_menu(const OfItem& item, const char* entry)
    {
        std::vector<std::string> offered;
        EXPECT_TRUE(point_at_row(item));
        GuiMenu& menu = explorer->get_item_menu();  // NOLINT
        MenuScript script(app(), menu);
        script.then([&] { return menu.is_shown(); }).then([&] {
            for (GuiMenuItem* i : menu.get_items())
                if (i) offered.push_back(i->get_name().get_data()), enabled[i->get_name().get_data()] = i->is_enabled();
            GuiMenuItem* chosen = nullptr;
            for (GuiMenuItem* i : menu.get_items())
                if (entry && i && i->get_name() == entry && i->is_enabled()) chosen = i;
            EXPECT_TRUE(chosen || !entry) << entry;
            if (chosen) GuiMenuTestAccess::choose(menu, *chosen);
            else menu.hide();
            return true;
        });
        script.start();
        EXPECT_TRUE(gui_test_xtest_button(3, true));
        EXPECT_TRUE(gui_test_xtest_button(3, false));
        EXPECT_TRUE(pump_until([&] { return script.finished() && !menu.is_popup_running(); }));
        EXPECT_FALSE(script.failed());
        pump_ticks(3);
        return offered;
    }
    GuiBrowser* browser = nullptr;
    GuiBrowserSpreadsheet* explorer = nullptr;
    // Whether each entry of the last menu was enabled, by name.
    std::map<std::string, bool> enabled;
};

TEST_F(HostExplorerTest, RenameFromARowsMenuEditsThatRowsNameAndTheNewNameIsUndoable)
{
    OfObject& rock = object("project://lib/rock");
    const std::vector<std::string> offered = choose_from_row_menu(rock, "Rename");
    ASSERT_NE(std::find(offered.begin(), offered.end(), "Rename"), offered.end());
    GuiLineEdit* edit = explorer->get_cell_line_edit();
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(pump_until([&] { return edit->is_shown() && edit->has_focus(); }));
    EXPECT_EQ(std::string(edit->get_text().get_data()), "rock");
    // Lower-case letters' key symbols are their codes.
    for (const char k : std::string("boulder")) {
        ASSERT_TRUE(gui_test_xtest_key(unsigned(k), true));
        ASSERT_TRUE(gui_test_xtest_key(unsigned(k), false));
    }
    ASSERT_TRUE(gui_test_xtest_key(XK_Return, true));
    ASSERT_TRUE(gui_test_xtest_key(XK_Return, false));
    ASSERT_TRUE(pump_until([&] { return app().get_factory().item_exists("project://lib/boulder") != nullptr; }));
    EXPECT_EQ(app().get_factory().item_exists("project://lib/rock"), nullptr);
    app().get_command_manager().undo();
    EXPECT_NE(app().get_factory().item_exists("project://lib/rock"), nullptr);
    EXPECT_EQ(app().get_factory().item_exists("project://lib/boulder"), nullptr);
}

TEST_F(HostExplorerTest, DisableAndEnableFromARowsMenuAreUndoableCommandsAndARepeatIsTold)
{
    OfObject& rock = object("project://lib/rock");
    AppBuiltinCommands& commands = app().get_builtin_commands();
    auto own_disabled = [&] { return (rock.get_flags() & OfItem::FLAG_DISABLED) != 0; };
    ASSERT_FALSE(own_disabled());
    struct Step {
        const char* entry;
        const char* command;
        bool disabled;
    };
    for (const Step& step : {Step{"Disable", "DisableItems", true}, Step{"Enable", "EnableItems", false}}) {
        commands.clear_calls();
        choose_from_row_menu(rock, step.entry);
        ASSERT_EQ(commands.get_calls().size(), 1u) << step.entry;
        EXPECT_EQ(commands.get_calls()[0].name, step.command);
        EXPECT_TRUE(commands.get_calls()[0].done) << step.entry;
        EXPECT_EQ(own_disabled(), step.disabled) << step.entry;
    }
    // Both undone in turn, then redone.
    app().get_command_manager().undo();
    EXPECT_TRUE(own_disabled());
    app().get_command_manager().undo();
    EXPECT_FALSE(own_disabled());
    app().get_command_manager().redo();
    EXPECT_TRUE(own_disabled());
    // The menu offers only Enable now; Disable asked all the same (as its
    // shortcut may) changes nothing and says so.
    choose_from_row_menu(rock, nullptr);
    EXPECT_FALSE(enabled["Disable"]);
    EXPECT_TRUE(enabled["Enable"]);
    CoreLogCapture log;
    commands.clear_calls();
    CoreVector<OfItem*> items;
    items.add(&rock);
    GuiItemActions::enable_disable_items(*explorer, items, true);
    ASSERT_EQ(commands.get_calls().size(), 1u);
    EXPECT_FALSE(commands.get_calls()[0].done);
    EXPECT_EQ(log.get_texts(2), std::vector<CoreString>{"Disable: the items are disabled already.\n"});
    EXPECT_TRUE(own_disabled());
}

// The demo's saved project with dates long past: an item stamped anew by an
// undo shows in the saved text. The backdrop is a referenced file.
const char* const s_dated_scene =
    "#Kelvaran_Orvanta_Version 4.0\n"
    "#Kelvaran_Orvanta_Project_Version 0.94\n"
    "Context \"lib\" {\n"
    "    #created 1000000001\n"
    "    FixtureItem { name \"rock\" #version 0.0 #created 1000000002 #modified 1000000003 size 3.0 label \"stone\" }\n"
    "    FixtureItem { name \"tree\" #version 0.0 #created 1000000004 #modified 1000000005 size 8.0 }\n"
    "}\n"
    "Context \"shots\" {\n"
    "    #created 1000000006\n"
    "    FixtureItem { name \"rock_copy\" #version 0.0 #created 1000000007 #modified 1000000008\n"
    "        source \"project://lib/rock\" }\n"
    "    FixtureItem { name \"pebble\" #version 0.0 #created 1000000009 #modified 1000000010 size 2.5\n"
    "        target \"project://lib/rock\" }\n"
    "    Context \"sets\" {\n"
    "        #created 1000000011\n"
    "        Reference \"backdrop\" { #created 1000000012 options { filename \"@BACKDROP@\" } }\n"
    "    }\n"
    "    Context \"props\" {\n"
    "        #created 1000000013\n"
    "        FixtureItem { name \"chair\" #version 0.0 #created 1000000014 #modified 1000000015 size 4.0\n"
    "            target \"project://lib/tree\" }\n"
    "        Context \"set\" {\n"
    "            #created 1000000016\n"
    "            FixtureItem { name \"lamp\" #version 0.0 #created 1000000017 #modified 1000000018 size 1.5 }\n"
    "        }\n"
    "    }\n"
    "}\n";

const char* const s_backdrop =
    "#Kelvaran_Orvanta_Version 4.0\n"
    "#Kelvaran_Orvanta_Project_Version 0.94\n"
    "FixtureItem { name \"sky\" #version 0.0 #created 1000000101 #modified 1000000102 size 9.0 label \"dusk\" }\n"
    "FixtureItem { name \"hills\" #version 0.0 #created 1000000103 #modified 1000000104 size 6.0 target \"sky\" }\n";

// Whole contexts deleted in the browser's tree and brought back by undo,
// driven through the X server.
class HostContextDeleteTest : public HostGuiWindowTest {
protected:
    const char* scene() const override { return m_scene.c_str(); }
    unsigned scene_objects() const override { return 8u; }
    void write_side_files() override
    {
        const std::string backdrop = m_folder.get_file("backdrop.project");
        ASSERT_TRUE(write_file(backdrop, s_backdrop));
        m_scene = s_dated_scene;
        m_scene.replace(m_scene.find("@BACKDROP@"), 10, backdrop);
    }
    void SetUp() override
    {
        HostGuiWindowTest::SetUp();
        if (HasFatalFailure()) return;
        graph = window->find_node_graph();
        ASSERT_NE(graph, nullptr);
        show();
        ASSERT_TRUE(pump_until([&] { return window->find_browser() && window->find_browser()->is_shown(); }));
        tree = window->find_browser()->get_explorer();
        ASSERT_NE(tree, nullptr);
        ASSERT_TRUE(pump_until([&] { return graph->is_shown() && graph->get_nodes().get_count() == 8; }));
        graph->redraw();
        ASSERT_TRUE(pump_ticks(3));
    }
    void TearDown() override
    {
        Fl::e_state = 0;
        HostGuiWindowTest::TearDown();
    }
    bool exists(const char* path) { return app().get_factory().item_exists(path) != nullptr; }
    void keys(std::initializer_list<unsigned> chord)
    {
        for (unsigned k : chord) ASSERT_TRUE(gui_test_xtest_key(k, true));
        for (auto it = std::rbegin(chord); it != std::rend(chord); ++it) ASSERT_TRUE(gui_test_xtest_key(*it, false));
    }
    // The row of the item in the tree (its parents opened), -1 when none.
    int tree_row(const OfItem& item)
    {
        CoreVector<OfItem*> items;
        items.add(const_cast<OfItem*>(&item));
        tree->opened_rows_with_ofitem(items);
        pump_ticks(3);
        for (unsigned i = 0; i < tree->get_rows().get_count(); ++i) {
            auto* row = dynamic_cast<GuiOfItemSpreadsheetRow*>(tree->get_rows()[i]);
            if (row && !row->is_removed() && row->get_item() == &item) return int(i);
        }
        return -1;
    }
    // A real click on the item's row in the tree.
    void click_row(const char* path)
    {
        OfItem* item = app().get_factory().item_exists(path);
        ASSERT_NE(item, nullptr) << path;
        const int index = tree_row(*item);
        ASSERT_GE(index, 0) << path;
        Fl_Window& fl = *window->get_fl_window();
        const int x = fl.x() + tree->get_x() + 60;
        const int y = fl.y() + tree->get_cell_pos_y(index) + tree->get_row_height() / 2;
        // From elsewhere first, so that a click here is no double click.
        ASSERT_TRUE(gui_test_warp_pointer(x, y + 80));
        ASSERT_TRUE(pump_ticks(1));
        ASSERT_TRUE(gui_test_warp_pointer(x, y));
        ASSERT_TRUE(pump_ticks(2));
        ASSERT_TRUE(gui_test_xtest_button(1, true));
        ASSERT_TRUE(gui_test_xtest_button(1, false));
        ASSERT_TRUE(pump_until([&] { return highlighted_in(*tree) == std::vector<std::string>{path}; })) << path;
    }
    static std::vector<std::string> highlighted_in(GuiExplorer& sheet)
    {
        CoreVector<unsigned int> rows;
        sheet.get_ordered_row_selection(rows);
        std::vector<std::string> names;
        for (const unsigned int index : rows) {
            auto* row = dynamic_cast<GuiOfItemSpreadsheetRow*>(sheet.get_row(int(index)));
            if (row && row->get_item()) names.push_back(row->get_item()->get_full_name().get_data());
        }
        return names;
    }
    std::string saved(const char* name)
    {
        const std::string path = m_folder.get_file(name);
        EXPECT_TRUE(app().get_factory().save_project(path.c_str())) << name;
        return read_file(path);
    }
    // The context deleted with Del in the tree, then Ctrl+Z.
    void delete_and_undo(const char* path, const std::vector<const char*>& gone)
    {
        click_row(path);
        keys({XK_Delete});
        ASSERT_TRUE(pump_until([&] { return !exists(path); })) << path;
        for (const char* item : gone) EXPECT_FALSE(exists(item)) << item;
        keys({XK_Control_L, XK_z});
        ASSERT_TRUE(pump_until([&] { return exists(path); })) << path;
        for (const char* item : gone) EXPECT_TRUE(exists(item)) << item;
        graph->redraw();
        ASSERT_TRUE(pump_ticks(3));
    }
    std::string m_scene;
    HostNodalView* graph = nullptr;
    GuiExplorer* tree = nullptr;
};

struct DeletedContext {
    const char* path;
    std::vector<const char*> gone;  // what goes with it
};
const DeletedContext s_deleted_contexts[] = {
    {"project://shots/sets/backdrop", {"project://shots/sets/backdrop/sky", "project://shots/sets/backdrop/hills"}},
    {"project://shots/sets", {"project://shots/sets/backdrop/sky"}},
    {"project://shots/props", {"project://shots/props/chair", "project://shots/props/set/lamp"}},
    {"project://lib", {"project://lib/rock", "project://lib/tree", "project://shots/rock_copy"}},
};

TEST_F(HostContextDeleteTest, UndoOfAContextsDeletionSavesTheFileSavedBeforeIt)
{
    for (const DeletedContext& c : s_deleted_contexts) {
        const std::string before = saved("before.project");
        delete_and_undo(c.path, c.gone);
        EXPECT_EQ(saved("after.project"), before) << c.path;
    }
}

// Where each node of the graph lies and what each link joins, from where to
// where, as lines in a stable order.
std::vector<std::string> graph_picture(HostNodalView& graph)
{
    // A link's end by the attribute or object it stands for (an anchor: its holder's).
    const auto named = [](const GuiNodalNodeBase* end) -> std::string {
        for (const GuiNodalNodeBase* at = end; at; at = at->get_parent()) {
            if (auto* zone = dynamic_cast<const NodalBaseAttr*>(at))
                return zone->get_attr()->get_full_name().get_data();
            if (auto* node = dynamic_cast<const NodalBaseObject*>(at))
                return node->get_object()->get_full_name().get_data();
        }
        return end ? "?" : "(none)";
    };
    std::vector<std::string> lines;
    char text[256];
    for (GuiNodalNode* node : graph.get_nodes()) {
        if (!node || node->get_parent_node()) continue;
        std::snprintf(text, sizeof text, "node %s at %d,%d", named(node).c_str(), node->get_local_x(),
                      node->get_local_y());
        lines.push_back(text);
    }
    for (GuiNodalLink* link : graph.get_links()) {
        if (!link) continue;
        const CoreArray<RUzuzVec2<double>>& points = link->get_draw_points();
        std::string line = "link " + named(link->get_display_node_from()) + " -> " + named(link->get_display_node_to());
        if (points.get_count() > 0) {
            const RUzuzVec2<double>& a = points[0];
            const RUzuzVec2<double>& b = points[points.get_count() - 1];
            std::snprintf(text, sizeof text, " from %g,%g to %g,%g", a.x, a.y, b.x, b.y);
            line += text;
        }
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST_F(HostContextDeleteTest, UndoOfAContextsDeletionPutsItsNodesAndLinksBackWhereTheyWere)
{
    const std::vector<std::string> start = graph_picture(*graph);
    ASSERT_EQ(start.size(), 8u + 3u);  // the nodes, and the links of pebble, chair and hills
    for (const DeletedContext& c : s_deleted_contexts) {
        const std::vector<std::string> before = graph_picture(*graph);
        delete_and_undo(c.path, c.gone);
        EXPECT_EQ(graph_picture(*graph), before) << c.path;
    }
}


// The backdrop's file changed for another with the editor's command, then
// Ctrl+Z over the window.
TEST_F(HostContextDeleteTest, UndoOfAReferencedFilesChangePutsItsNodesBackAndTheNewNodesLandInView)
{
    const std::string other = m_folder.get_file("other.project");
    ASSERT_TRUE(write_file(other, "#Kelvaran_Orvanta_Version 4.0\n#Kelvaran_Orvanta_Project_Version 0.94\n"
                                  "FixtureItem { name \"stool\" size 4.0 }\n"
                                  "Context \"set\" {\n    FixtureItem { name \"lantern\" size 1.5 count 2 }\n}\n"));
    const char* backdrop = "project://shots/sets/backdrop";
    AppBuiltinCommands& commands = app().get_builtin_commands();
    // The view on the top row of nodes alone: below them lies out of view.
    graph->set_view(-50, -200, 300);
    graph->redraw();
    ASSERT_TRUE(pump_ticks(3));
    // The nodes' places and what the links join (a link's points follow its
    // nodes' drawing, which settles over a few draws after a zoom).
    const auto places = [&] {
        std::vector<std::string> lines = graph_picture(*graph);
        for (std::string& line : lines) line = line.substr(0, line.find(" from "));
        return lines;
    };
    const std::vector<std::string> before = places();
    const auto outside = [&] {
        std::vector<std::string> names;
        for (const std::string& name : nodes_outside_view(*graph))
            if (name == "stool" || name == "lantern") names.push_back(name);
        return names;
    };

    click_row(backdrop);
    const CoreString filename = CoreString(backdrop) + ".filename";
    ASSERT_TRUE(commands.set_value(filename, CoreString(other.c_str()), nullptr));
    ASSERT_TRUE(pump_until([&] { return exists("project://shots/sets/backdrop/set/lantern"); }));
    ASSERT_FALSE(exists("project://shots/sets/backdrop/sky"));
    graph->redraw();
    ASSERT_TRUE(pump_ticks(3));
    ASSERT_NE(graph->get_graph_node_from_object(object("project://shots/sets/backdrop/set/lantern")), nullptr);
    EXPECT_EQ(outside(), std::vector<std::string>{});
    EXPECT_EQ(overlapping_nodes(*graph), 0u);

    keys({XK_Control_L, XK_z});
    ASSERT_TRUE(pump_until([&] { return exists("project://shots/sets/backdrop/sky"); }));
    graph->redraw();
    ASSERT_TRUE(pump_ticks(3));
    EXPECT_EQ(places(), before);

    // Redone, and undone again: the same.
    keys({XK_Control_L, XK_Shift_L, XK_z});
    ASSERT_TRUE(pump_until([&] { return exists("project://shots/sets/backdrop/stool"); }));
    keys({XK_Control_L, XK_z});
    ASSERT_TRUE(pump_until([&] { return exists("project://shots/sets/backdrop/sky"); }));
    graph->redraw();
    ASSERT_TRUE(pump_ticks(3));
    EXPECT_EQ(places(), before);
}
TEST_F(HostContextDeleteTest, TheTreeShowsARenamedContextWhereTheSceneHasItAndAgainAfterTheUndo)
{
    const char* shots = "project://shots";
    // The sub-contexts of shots in the scene's order, and as the tree shows them.
    const auto in_scene = [&] {
        std::vector<std::string> names;
        const OfContext* context = app().get_factory().get_context(shots);
        for (unsigned i = 0; context && i < context->get_context_count(CoreBitFieldHelper()); ++i)
            names.push_back(context->get_context(i, CoreBitFieldHelper())->get_full_name().get_data());
        return names;
    };
    const auto in_tree = [&] {
        std::vector<std::string> names;
        const OfContext& context = *app().get_factory().get_context(shots);
        tree_row(*context.get_context(0, CoreBitFieldHelper()));  // shots opened
        const int parent = tree_row(context);
        for (unsigned i = 0; parent >= 0 && i < tree->get_rows().get_count(); ++i) {
            auto* row = dynamic_cast<GuiOfItemSpreadsheetRow*>(tree->get_rows()[i]);
            if (row && !row->is_removed() && row->get_parent_index() == parent && row->get_item() &&
                row->get_item()->to_context())
                names.push_back(row->get_item()->get_full_name().get_data());
        }
        return names;
    };
    ASSERT_EQ(in_scene(), (std::vector<std::string>{"project://shots/sets", "project://shots/props"}));
    EXPECT_EQ(in_tree(), in_scene());

    // F2 on sets' row, a new name typed: the renamed context comes last.
    click_row("project://shots/sets");
    keys({XK_F2});
    ASSERT_TRUE(pump_until([&] {
        GuiLineEdit* edit = tree->get_cell_line_edit();
        return edit && edit->is_shown() && edit->has_focus();
    }));
    EXPECT_EQ(std::string(tree->get_cell_line_edit()->get_text().get_data()), "sets");
    for (const char k : std::string("stage")) keys({unsigned(k)});
    keys({XK_Return});
    ASSERT_TRUE(pump_until([&] { return exists("project://shots/stage"); }));
    ASSERT_TRUE(pump_ticks(3));
    ASSERT_EQ(in_scene(), (std::vector<std::string>{"project://shots/props", "project://shots/stage"}));
    EXPECT_EQ(in_tree(), in_scene());

    // Ctrl+Z: back in its first place, in both.
    keys({XK_Control_L, XK_z});
    ASSERT_TRUE(pump_until([&] { return exists("project://shots/sets"); }));
    ASSERT_TRUE(pump_ticks(3));
    ASSERT_EQ(in_scene(), (std::vector<std::string>{"project://shots/sets", "project://shots/props"}));
    EXPECT_EQ(in_tree(), in_scene());
}

TEST_F(HostExplorerTest, CutInstantiateAndGroupFromARowsMenuRunTheirCommandsUndoably)
{
    AppBuiltinCommands& commands = app().get_builtin_commands();
    OfContext& lib = *app().get_factory().get_context("project://lib");
    auto count = [&] {
        CoreVector<OfObject*> objects;
        lib.get_all_objects(objects, OfItem::empty_flags_mask, false);
        return int(objects.get_count());
    };
    struct Step {
        const char* entry;
        const char* command;
        int change;  // objects in lib after the entry, against before
    };
    for (const Step& step : {Step{"Instantiate", "CreateInstancesTo", 1}, Step{"Cut", "DeleteItems", -1}}) {
        const int before = count();
        commands.clear_calls();
        CoreLogCapture log;
        choose_from_row_menu(object("project://lib/rock"), step.entry);
        ASSERT_EQ(commands.get_calls().size(), 1u) << step.entry;
        EXPECT_EQ(commands.get_calls()[0].name, step.command);
        EXPECT_TRUE(commands.get_calls()[0].done) << step.entry;
        EXPECT_TRUE(log.get_texts(2).empty()) << step.entry << ": " << log.get_texts(2)[0].get_data();
        EXPECT_EQ(count(), before + step.change) << step.entry;
        app().get_command_manager().undo();
        EXPECT_EQ(count(), before) << step.entry;
        ASSERT_NE(app().get_factory().item_exists("project://lib/rock"), nullptr) << step.entry;
    }
    // The instance is the rock's.
    ASSERT_TRUE(pump_ticks(5));
    choose_from_row_menu(object("project://lib/rock"), "Instantiate");
    CoreVector<OfObject*> in_lib;
    lib.get_all_objects(in_lib, OfItem::empty_flags_mask, false);
    bool instance = false;
    for (OfObject* o : in_lib) instance |= o && o->get_source() == &object("project://lib/rock");
    EXPECT_TRUE(instance);
    // This host's project has no group class: the command says so.
    CoreLogCapture log;
    commands.clear_calls();
    choose_from_row_menu(object("project://lib/tree"), "Group...");
    ASSERT_EQ(commands.get_calls().size(), 1u);
    EXPECT_EQ(commands.get_calls()[0].name, "CreateGroup");
    EXPECT_FALSE(commands.get_calls()[0].done);
    EXPECT_EQ(log.get_texts(1), std::vector<CoreString>{"CreateGroup: no class 'Group'.\n"});
}

TEST_F(HostExplorerTest, ACutRockComesBackWithAPasteAndAnActionWithoutCommandSaysSo)
{
    AppBuiltinCommands& commands = app().get_builtin_commands();
    choose_from_row_menu(object("project://lib/rock"), "Cut");
    ASSERT_EQ(app().get_factory().item_exists("project://lib/rock"), nullptr);
    commands.clear_calls();
    // Ctrl+V over the graph with the tree selected, as the X server sends it:
    // the items go beside the selection.
    select("project://lib/tree");
    HostNodalView* graph = window->find_node_graph();
    ASSERT_NE(graph, nullptr);
    Fl_Window& fl = *window->get_fl_window();
    ASSERT_TRUE(gui_test_warp_pointer(fl.x() + graph->get_x() + 20, fl.y() + graph->get_y() + graph->get_height() / 2));
    ASSERT_TRUE(pump_until([&] { return Gui::get_below_mouse_widget() == graph; }));
    graph->set_focus();
    ASSERT_TRUE(pump_until([&] { return graph->has_focus(); }));
    for (unsigned k : {unsigned(XK_Control_L), unsigned(XK_v)}) ASSERT_TRUE(gui_test_xtest_key(k, true));
    for (unsigned k : {unsigned(XK_v), unsigned(XK_Control_L)}) ASSERT_TRUE(gui_test_xtest_key(k, false));
    ASSERT_TRUE(pump_until([&] { return !commands.get_calls().empty(); }));
    EXPECT_EQ(commands.get_calls()[0].name, "PasteItems");
    EXPECT_TRUE(commands.get_calls()[0].done);
    EXPECT_NE(app().get_factory().item_exists("project://lib/rock"), nullptr);

    CoreLogCapture log;
    CoreVector<OfItem*> items;
    items.add(&object("project://lib/tree"));
    SdkHelpers::colortag_items(app(), items, "red");
    EXPECT_EQ(log.get_texts(2), std::vector<CoreString>{"Color Tag: this host has no command for it.\n"});
}

TEST_F(HostGraphTest, CtrlDAndShiftDOverTheGraphDisableAndEnableTheSelectionUndoably)
{
    select("project://lib/rock");
    ASSERT_TRUE(pump_until([&] { return graph->get_selection().get_count() == 1; }));
    const RUzuzVec2<int> over = pixel(node("project://lib/rock").get_world_x() - 40, node("project://lib/rock").get_world_y() - 40);
    ASSERT_TRUE(gui_test_warp_pointer(over.x, over.y));
    ASSERT_TRUE(pump_until([&] { return Gui::get_below_mouse_widget() == graph; }));
    graph->set_focus();
    ASSERT_TRUE(pump_until([&] { return graph->has_focus(); }));
    OfObject& rock = object("project://lib/rock");
    auto own_disabled = [&] { return (rock.get_flags() & OfItem::FLAG_DISABLED) != 0; };
    AppBuiltinCommands& commands = app().get_builtin_commands();
    struct Step {
        unsigned modifier;
        const char* command;
        bool disabled;
    };
    for (const Step& step : {Step{XK_Control_L, "DisableItems", true}, Step{XK_Shift_L, "EnableItems", false}}) {
        commands.clear_calls();
        ASSERT_TRUE(gui_test_xtest_key(step.modifier, true));
        ASSERT_TRUE(gui_test_xtest_key(XK_d, true));
        ASSERT_TRUE(gui_test_xtest_key(XK_d, false));
        ASSERT_TRUE(gui_test_xtest_key(step.modifier, false));
        ASSERT_TRUE(pump_until([&] { return !commands.get_calls().empty(); })) << step.command;
        EXPECT_EQ(commands.get_calls()[0].name, step.command);
        EXPECT_TRUE(commands.get_calls()[0].done) << step.command;
        EXPECT_EQ(own_disabled(), step.disabled) << step.command;
    }
    app().get_command_manager().undo();
    EXPECT_TRUE(own_disabled());
    app().get_command_manager().undo();
    EXPECT_FALSE(own_disabled());
}

// The project root carries the remote mark, yet takes a paste as any local
// context does (it refused every one), undoably.
TEST_F(HostGuiWindowTest, TheProjectRootTakesAPaste)
{
    OfObjectFactory& factory = app().get_factory();
    OfContext& root = factory.get_root();
    ASSERT_TRUE(root.is_remote());
    EXPECT_TRUE(root.get_can_paste());
    CoreString text;
    CoreVector<CoreString> paths;
    paths.add("project://lib/rock");
    ASSERT_TRUE(factory.get_copy_buffer(text, paths, nullptr, false));
    auto at_root = [&root] {
        CoreArray<OfObject*> objects;
        root.get_objects(objects, OfItem::empty_flags_mask);
        return objects.get_count();
    };
    const unsigned before = at_root();
    CoreLogCapture log;
    ASSERT_TRUE(app().get_builtin_commands().paste_items(text, "project:/"));
    EXPECT_TRUE(log.get_texts(2).empty());
    EXPECT_EQ(at_root(), before + 1);
    app().get_command_manager().undo();
    EXPECT_EQ(at_root(), before);
}

TEST_F(HostGuiWindowTest, APasteThatIsRefusedSaysWhetherTheDestinationOrTheClipboardRefusedIt)
{
    OfObjectFactory& factory = app().get_factory();
    factory.get_context("project://lib")->set_private(true);
    factory.get_context("project://shots")->set_content_locked(true);
    struct Case {
        const char* context;
        const char* message;
    };
    for (const Case& c : {Case{"project://lib", "Paste: project://lib is private: it takes no items.\n"},
                          Case{"project://shots", "Paste: project://shots is locked or not editable: it takes no items.\n"},
                          Case{"project://none", "Paste: there is no context project://none.\n"}}) {
        CoreLogCapture log;
        host_app().paste(true, c.context, CoreString(), nullptr);
        EXPECT_EQ(log.get_texts(2), std::vector<CoreString>{c.message}) << c.context;
    }
    factory.get_context("project://shots")->set_content_locked(false);
    CoreLogCapture log;
    host_app().paste(true, "project://shots", CoreString(), nullptr);
    EXPECT_EQ(log.get_texts(2), std::vector<CoreString>{"Paste: the clipboard is empty.\n"});
}

TEST_F(HostGuiSessionTest, ANumberTypedOrDraggedOnAnAnimatedSizeIsKeyedAtTheCurrentTimeAndUndone)
{
    // Both were refused: "the attribute 'project://lib/rock.size' is
    // animated: its curve gives its values, not a set".
    write_file(temp_path("source.project"), s_source_scene);
    const std::string shot = temp_path("keyed.png");
    const HostRun run = session({"--timeout", "20", "--click", "1160,134", "--key", "ctrl+a", "--type", "4", "--key",
                                 "Return", "--title", "*source.project - qd_host", "--settle", "--shot", shot, "--key",
                                 "ctrl+z", "--title", "source.project - qd_host", "--drag", "1060,134,1120,134",
                                 "--title", "*source.project - qd_host", "--key", "ctrl+s", "--title",
                                 "source.project - qd_host", "--key", "ctrl+q", "--exit"},
                                temp_path("source.project"), {"--select", "project://lib/rock"});
    ASSERT_EQ(run.code, 0) << run.err << run.out;
    EXPECT_EQ(count(run.out, "SetKey(\"project://lib/rock.size\", 0, "), 2) << run.out;
    EXPECT_EQ(count(run.out, "SetValue("), 0) << run.out;
    EXPECT_EQ(count(run.err, "animated"), 0) << run.err;
    EXPECT_TRUE(read_png(shot).read);
    // The drag's key at time 0 beside the curve's own two; the typed 4 was undone.
    const HostRun check = host({temp_path("source.project"), "--print", "project://lib/rock"});
    ASSERT_EQ(check.code, 0) << check.err;
    EXPECT_EQ(count(check.out, "key 0 0.0 "), 1) << check.out;
    EXPECT_EQ(count(check.out, "key 0 0.0 4.0"), 0) << check.out;
    EXPECT_EQ(count(check.out, "key 0 0.0 1.0\n"), 0) << check.out;
    EXPECT_EQ(count(check.out, "key 0 1.0 1.0"), 1) << check.out;
    EXPECT_EQ(count(check.out, "key 0 24.0 6.5"), 1) << check.out;
}

TEST_F(HostGuiSessionTest, ARefusalLeavesTheStatusLineAtTheNextEditThatIsTaken)
{
    // The line was emptied but not drawn again: the refusal stayed on the
    // screen through every later edit.
    write_file(temp_path("cycle.project"), "#Kelvaran_Orvanta_Version 4.0\n#Kelvaran_Orvanta_Project_Version 0.94\n"
                                           "Context \"lib\" {\n    FixtureItem { name \"rock\" size 3.0 }\n"
                                           "    FixtureItem { name \"pebble\" size 2.5 target \"project://lib/rock\" }\n}\n");
    const std::string refused = temp_path("refused.png"), taken = temp_path("taken.png");
    // rock's Target chosen as pebble, which refers to rock: a cycle, refused.
    const HostRun run = session({"--timeout", "20", "--click", "1270,194", "--settle",
                                 "--click", "560,269", "--settle", "--click", "797,584", "--settle", "--shot", refused, "--click",
                                 "1160,174", "--key", "ctrl+a", "--type", "5", "--key", "Return", "--title",
                                 "*cycle.project - qd_host", "--settle", "--shot", taken, "--key", "ctrl+s", "--title",
                                 "cycle.project - qd_host", "--key", "ctrl+q", "--exit"},
                                temp_path("cycle.project"), {"--select", "project://lib/rock"});
    ASSERT_EQ(run.code, 0) << run.err << run.out;
    EXPECT_EQ(count(run.err, "it would make a cycle of dependencies"), 1) << run.err;
    EXPECT_EQ(count(run.out, "SetValue(\"project://lib/rock.count\", \"5\")\n"), 1) << run.out;
    // The status line (the window's last 20 rows, left half) has text on the
    // first picture and none on the second.
    const auto text_pixels = [](const Png& image) {
        size_t bright = 0;
        for (unsigned y = image.height - 20; y < image.height; ++y)
            for (unsigned x = 0; x < image.width / 2; ++x) {
                const unsigned char* p = image.rgb.data() + (size_t(y) * image.width + x) * 3;
                if (p[0] > 150 && p[1] > 150 && p[2] > 150) ++bright;
            }
        return bright;
    };
    const Png before = read_png(refused), after = read_png(taken);
    ASSERT_TRUE(before.read && after.read);
    EXPECT_GT(text_pixels(before), 100u);
    EXPECT_EQ(text_pixels(after), 0u);
}

// The "+" menu's panels: the built-in views and every panel the GUI
// plug-ins beside the program register.
class HostPanelsTest : public HostGuiWindowTest {
protected:
    std::unique_ptr<GuiApp> make_app() override
    {
        CoreVector<CoreString> folders;
        folders.add(QD_HOST_FIXTURE_MODULES);
        folders.add(QD_HOST_GUI_MODULES);
        folders.add(QD_HOST_PANEL_MODULES);
        return std::make_unique<HostGuiApp>(0, nullptr, folders);
    }
};

TEST_F(HostPanelsTest, EveryPanelOfTheGuiPlugInsIsOfferedBesideTheBuiltInViewsAndOpensInAViewport)
{
    // The plug-ins were built where the host never looked, and their classes
    // were no widgets: the menu offered the built-in views alone.
    show();
    ASSERT_TRUE(pump_until([&] { return window->find_node_graph() && window->find_node_graph()->is_shown(); }));
    std::set<std::string> offered;
    for (const OfClass* cls : app().get_factory().get_classes().get_classes("Widget"))
        if (cls->is_ui_creatable()) offered.insert(cls->get_name().get_data());
    const std::set<std::string> panels = {"BuiltinPanels",     "LogPanel",         "QuickViewPanel", "ResourceViewPanel",
                                          "ShelfBoard",        "ToolOptionsPanel", "ToolsPanel"};
    std::set<std::string> expected = panels;
    for (const char* built_in : {"AttributeEditor", "BrowserPanel", "NodalView", "ImageViewPanel"}) expected.insert(built_in);
    EXPECT_EQ(offered, expected);
    // Each opens as a tab of the image view's viewport, with its widget.
    GuiViewport& middle = *window->get_viewport().get_sub_viewports()[1]->get_sub_viewports()[0];
    GuiViewport& view = *middle.get_sub_viewports()[1];
    for (const std::string& panel : panels) {
        const unsigned before = view.get_widget_count();
        view.create_and_add_widget(panel.c_str(), true, true);
        ASSERT_TRUE(pump_ticks(3)) << panel;
        ASSERT_EQ(view.get_widget_count(), before + 1) << panel;
        GuiBasicViewportWidget* opened = view.get_viewport_widget(before);
        ASSERT_NE(opened, nullptr) << panel;
        EXPECT_TRUE(opened->is_shown()) << panel;
    }
}

TEST_F(HostGuiSessionTest, ThePlusMenuOpensTheLogPanelOfItsPlugIn)
{
    write_file(temp_path("source.project"), s_source_scene);
    const std::string before = temp_path("before.png"), after = temp_path("after.png");
    // The node graph's "+", then the menu's "Log Panel".
    const HostRun run = session({"--timeout", "20", "--settle", "--shot", before, "--click", "531,32", "--popup",
                                 "--click", "582,118", "--settle", "--shot", after, "--key", "ctrl+q", "--exit"},
                                temp_path("source.project"));
    ASSERT_EQ(run.code, 0) << run.err << run.out;
    // The new tab's title, bright on the tab strip right of the graph's "+", which moves on.
    const auto title_pixels = [](const Png& image, const unsigned& left = 540, const unsigned& right = 600) {
        size_t bright = 0;
        for (unsigned y = 26; y < 39; ++y)
            for (unsigned x = left; x < right; ++x) {
                const unsigned char* p = image.rgb.data() + (size_t(y) * image.width + x) * 3;
                if (p[0] > 180 && p[1] > 180 && p[2] > 180) ++bright;
            }
        return bright;
    };
    const Png a = read_png(before), b = read_png(after);
    ASSERT_TRUE(a.read && b.read);
    ASSERT_GE(a.width, 720u);
    EXPECT_LT(title_pixels(a), 5u);
    EXPECT_GT(title_pixels(b), 40u);
    // The "+" follows a title as wide as "LOG PANEL", no wider (another
    // view's title would be).
    EXPECT_GT(title_pixels(b, 601, 617), 5u);
    EXPECT_EQ(title_pixels(b, 617, 720), 0u);
}

// The bright pixels of the status line (the window's last 20 rows, left half).
size_t status_text_pixels(const Png& image)
{
    size_t bright = 0;
    for (unsigned y = image.height - 20; y < image.height; ++y)
        for (unsigned x = 0; x < image.width / 2; ++x) {
            const unsigned char* p = image.rgb.data() + (size_t(y) * image.width + x) * 3;
            if (p[0] > 150 && p[1] > 150 && p[2] > 150) ++bright;
        }
    return bright;
}

// Pixels that differ between two pictures inside a rectangle.
size_t differing_pixels(const Png& a, const Png& b, const unsigned& left, const unsigned& top, const unsigned& right,
                        const unsigned& bottom)
{
    size_t n = 0;
    for (unsigned y = top; y < bottom && y < a.height && y < b.height; ++y)
        for (unsigned x = left; x < right && x < a.width && x < b.width; ++x)
            n += std::memcmp(&a.rgb[(size_t(y) * a.width + x) * 3], &b.rgb[(size_t(y) * b.width + x) * 3], 3) != 0;
    return n;
}

// The demo's project: its backdrop a referenced file beside it.
class HostReferenceSessionTest : public HostGuiSessionTest {
protected:
    void SetUp() override
    {
        HostGuiSessionTest::SetUp();
        write_file(temp_path("backdrop.project"), s_backdrop);
        std::string scene = s_dated_scene;
        scene.replace(scene.find("@BACKDROP@"), 10, temp_path("backdrop.project"));
        write_file(temp_path("edited.project"), scene);
    }
    // The explorer's tree rows, with the backdrop selected at start.
    static constexpr const char* s_backdrop_row = "118,164";
    static constexpr const char* s_lib_row = "60,110";
};

TEST_F(HostReferenceSessionTest, TabInAReferenceSaysWhyOnTheStatusLineAndTheLettersTypedNextFireNoShortcut)
{
    // Tab over the graph while the explorer's reference was the working
    // context did nothing to see (the terminal alone had the warning), and
    // "fix" typed for the window that never came toggled Centered Icons
    // ("i"). With the focus left in the explorer's tree, Tab moved the
    // focus instead, whatever the context. After lib is chosen, Tab opens
    // the window and the class is made.
    const std::string shot[3] = {temp_path("before.png"), temp_path("refused.png"), temp_path("made.png")};
    const HostRun run = session({"--timeout", "20", "--click", s_backdrop_row, "--settle", "--move", "620,400", "--settle", "--shot",
                                 shot[0], "--key", "Tab", "--settle", "--type", "fix", "--key", "Return", "--settle",
                                 "--shot", shot[1], "--click", s_lib_row, "--settle", "--move", "620,400", "--key", "Tab", "--settle",
                                 "--type", "fix", "--key", "Return", "--title", "*edited.project - qd_host", "--settle",
                                 "--shot", shot[2], "--key", "ctrl+s", "--title", "edited.project - qd_host", "--key",
                                 "ctrl+q", "--exit"},
                                temp_path("edited.project"), {"--select", "project://shots/sets/backdrop"});
    ASSERT_EQ(run.code, 0) << run.err << run.out;
    EXPECT_EQ(count(run.err, "Context project://shots/sets/backdrop cannot be modified: it is a reference to another "
                             "file.\n"),
              1)
        << run.err;
    EXPECT_EQ(count(run.out, "CreateObject()\n"), 1) << run.out;
    Png image[3];
    for (int i = 0; i < 3; ++i) {
        image[i] = read_png(shot[i]);
        ASSERT_TRUE(image[i].read) << shot[i];
    }
    EXPECT_EQ(status_text_pixels(image[0]), 0u);
    EXPECT_GT(status_text_pixels(image[1]), 100u);
    // The graph as it was: no shortcut changed how its nodes are drawn.
    EXPECT_EQ(differing_pixels(image[0], image[1], 315, 70, 925, 455), 0u);
    // The taken creation is an edit: the line is clear again.
    EXPECT_EQ(status_text_pixels(image[2]), 0u);
    const HostRun check = host({temp_path("edited.project")});
    ASSERT_EQ(check.code, 0) << check.err;
    EXPECT_EQ(check.out.rfind("Loaded '" + temp_path("edited.project") + "': 9 objects", 0), 0u) << check.out;
}

TEST_F(HostGuiSessionTest, ANumberTypedAboveItsRangeIsSetToTheBoundAndTheStatusLineSaysSo)
{
    // pebble's Size (0 to 10) typed as 20 became 10 without a word.
    const std::string clamped = temp_path("clamped.png"), cleared = temp_path("cleared.png");
    const HostRun run = session({"--timeout", "20", "--click", "1160,134", "--key", "ctrl+a", "--type", "20", "--key",
                                 "Return", "--title", "*gui.project - qd_host", "--settle", "--shot", clamped, "--click",
                                 "1160,174", "--key", "ctrl+a", "--type", "5", "--key", "Return", "--settle", "--shot",
                                 cleared, "--key", "ctrl+s", "--title", "gui.project - qd_host", "--key", "ctrl+q",
                                 "--exit"},
                                temp_path("gui.project"), {"--select", "project://shots/pebble"});
    ASSERT_EQ(run.code, 0) << run.err << run.out;
    EXPECT_EQ(count(run.err, "Warning: the value 20 is above the range 0 to 10 of 'project://shots/pebble.size': 10 is "
                             "set instead\n"),
              1)
        << run.err;
    EXPECT_EQ(count(run.out, "SetValue(\"project://shots/pebble.size\", \"10\")\n"), 1) << run.out;
    EXPECT_EQ(count(run.out, "SetValue(\"project://shots/pebble.count\", \"5\")\n"), 1) << run.out;
    const Png a = read_png(clamped), b = read_png(cleared);
    ASSERT_TRUE(a.read && b.read);
    EXPECT_GT(status_text_pixels(a), 100u);
    EXPECT_EQ(status_text_pixels(b), 0u);
    const HostRun check = host({temp_path("gui.project"), "--print", "project://shots/pebble"});
    ASSERT_EQ(check.code, 0) << check.err;
    EXPECT_EQ(count(check.out, "size 10.0\n"), 1) << check.out;
}

// The node bodies along the first row of the graph's area (y 60 to 455, x
// 315 to 925) that holds anything but the empty space's colour: runs of
// other colours 20 pixels wide or more, through the middle of that row's bodies.
int nodes_in_top_row(const Png& image)
{
    auto pixel = [&](unsigned x, unsigned y) {
        const unsigned char* p = &image.rgb[(size_t(y) * image.width + x) * 3];
        return (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
    };
    const unsigned empty = pixel(600, 440);
    unsigned top = 0;
    for (unsigned y = 70; y < 455 && !top; ++y)
        for (unsigned x = 315; x < 925 && !top; ++x)
            if (pixel(x, y) != empty) top = y;
    if (!top) return 0;
    // Below the title: the body's middle.
    const unsigned y = top + 25;
    int runs = 0, length = 0;
    for (unsigned x = 315; x <= 925; ++x) {
        if (x < 925 && pixel(x, y) != empty) {
            ++length;
            continue;
        }
        runs += length >= 20;
        length = 0;
    }
    return runs;
}

TEST_F(HostReferenceSessionTest, TheReferencedFilesNodesStayWhereTheyWereAfterASaveAndAReOpen)
{
    // The saved file holds places for the project's own nodes only: sky and
    // hills, from the referenced file, were laid out below them at the next
    // open. rock's title is dragged 105 pixels down first.
    const std::string first = temp_path("first.png"), reopened = temp_path("reopened.png");
    HostRun run = session({"--timeout", "20", "--shot", first, "--drag", "366,228,366,333", "--settle", "--key", "ctrl+s",
                           "--title", "edited.project - qd_host", "--key", "ctrl+q", "--exit"},
                          temp_path("edited.project"));
    ASSERT_EQ(run.code, 0) << run.err << run.out;
    EXPECT_EQ(count(run.out, "SetItemsPositions()\n"), 1) << run.out;
    const std::string saved = read_file(temp_path("edited.project"));
    run = session({"--timeout", "20", "--shot", reopened, "--key", "ctrl+q", "--exit"}, temp_path("edited.project"));
    ASSERT_EQ(run.code, 0) << run.err << run.out;
    // Nothing of the referenced file is written, into either file.
    EXPECT_EQ(read_file(temp_path("backdrop.project")), s_backdrop);
    EXPECT_EQ(count(saved, "sky"), 0) << saved;
    const Png a = read_png(first), b = read_png(reopened);
    ASSERT_TRUE(a.read && b.read);
    // rock, pebble, tree, chair, sky, hills and lamp at first; all but rock again.
    EXPECT_EQ(nodes_in_top_row(a), 7);
    EXPECT_EQ(nodes_in_top_row(b), 6);
}

TEST_F(HostReferenceSessionTest, AReferencedNodeDraggedStaysWhereItWasPutAfterASaveAndAReOpen)
{
    // sky, from the referenced file, is dragged out of the top row: the
    // saved project held no place for it, and the re-open laid it out in
    // the row again. Its place is saved by the reference, in the project.
    const std::string dragged = temp_path("dragged.png"), reopened = temp_path("reopened.png");
    HostRun run = session({"--timeout", "20", "--drag", "698,228,698,333", "--settle", "--shot", dragged, "--key", "ctrl+s",
                           "--title", "edited.project - qd_host", "--key", "ctrl+q", "--exit"},
                          temp_path("edited.project"));
    ASSERT_EQ(run.code, 0) << run.err << run.out;
    EXPECT_EQ(count(run.out, "SetItemsPositions()\n"), 1) << run.out;
    const std::string saved = read_file(temp_path("edited.project"));
    EXPECT_EQ(read_file(temp_path("backdrop.project")), s_backdrop);
    EXPECT_EQ(count(saved, "content_positions {\n"), 1) << saved;
    EXPECT_EQ(count(saved, "item \"sky\" {\n"), 1) << saved;
    EXPECT_EQ(count(saved, "hills"), 0) << saved;
    run = session({"--timeout", "20", "--shot", reopened, "--key", "ctrl+q", "--exit"}, temp_path("edited.project"));
    ASSERT_EQ(run.code, 0) << run.err << run.out;
    const Png a = read_png(dragged), b = read_png(reopened);
    ASSERT_TRUE(a.read && b.read);
    // All but sky in the top row, before and after.
    EXPECT_EQ(nodes_in_top_row(a), 6);
    EXPECT_EQ(nodes_in_top_row(b), 6);
    // The terminal host reads the project and writes it back the same.
    run = host({temp_path("edited.project"), "--save", temp_path("again.project")});
    ASSERT_EQ(run.code, 0) << run.err << run.out;
    EXPECT_EQ(read_file(temp_path("again.project")), saved);
}

// The longest run of pixels other than the graph's empty space down the
// column x between rows top and bottom: a node's body where x crosses it.
int body_height(const Png& image, unsigned x, unsigned top, unsigned bottom)
{
    auto pixel = [&](unsigned px, unsigned py) {
        const unsigned char* p = &image.rgb[(size_t(py) * image.width + px) * 3];
        return (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
    };
    const unsigned empty = pixel(600, 440);
    int longest = 0, run = 0;
    for (unsigned y = top; y < bottom; ++y) {
        run = pixel(x, y) == empty ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

TEST_F(HostReferenceSessionTest, ANodeMadeAfterCenteredIconsIsToggledTakesTheGraphsLook)
{
    // "i" over the graph toggles Centered Icons (a taller body, the icon on
    // top); a node made next through Tab kept the compact look.
    const std::string shot = temp_path("made.png");
    const HostRun run = session({"--timeout", "20", "--click", "620,400", "--key", "i", "--settle", "--key", "Tab",
                                 "--settle", "--type", "fix", "--key", "Return", "--settle", "--shot", shot, "--key",
                                 "ctrl+q", "--key", "Return", "--exit"},
                                temp_path("edited.project"));
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(count(run.out, "CreateObject()\n"), 1) << run.out;
    const Png image = read_png(shot);
    ASSERT_TRUE(image.read);
    // rock's body, through its middle; the new node's below the rows, where
    // the pointer was (its title's first pixels left of its middle).
    const int rock = body_height(image, 366, 190, 300);
    const int made = body_height(image, 647, 380, 455);
    EXPECT_GT(rock, 30);
    EXPECT_NEAR(made, rock, 2);
}

TEST_F(HostGuiSessionTest, FileOpenKeepsTheTabsAddedAndTheSplitterMovedSinceTheStart)
{
    // The open laid the viewports out again from the layout file: the log
    // tab was gone and the splitter back where the program starts it.
    write_file(temp_path("second.project"), s_gui_scene);
    const std::string made = temp_path("made.png"), opened = temp_path("opened.png");
    // The graph's "+" -> Log Panel; the splitter below it 100 pixels up.
    const HostRun run = session({"--timeout", "20", "--click", "531,32", "--popup", "--click", "582,118", "--settle",
                                 "--drag", "620,463,620,363", "--settle", "--shot", made, "--key", "ctrl+o", "--window",
                                 "Open File", "--settle", "--click", "620,656", "--type", "second.project", "--key",
                                 "Return", "--title", "second.project - qd_host", "--settle", "--shot", opened, "--key",
                                 "ctrl+q", "--exit"},
                                temp_path("gui.project"));
    ASSERT_EQ(run.code, 0) << run.err << run.out;
    EXPECT_EQ(count(run.out, "Loaded '" + temp_path("second.project") + "': 3 objects, 2 contexts\n"), 1) << run.out;
    const Png a = read_png(made), b = read_png(opened);
    ASSERT_TRUE(a.read && b.read);
    // The graph's tab strip with the log's tab, and the image view's moved
    // one, as they were.
    EXPECT_EQ(differing_pixels(a, b, 310, 24, 930, 41), 0u);
    EXPECT_EQ(differing_pixels(a, b, 310, 368, 930, 388), 0u);
}

TEST_F(HostReferenceSessionTest, TheGreyedNewOfTheGraphsMenuInAReferenceIsToldOnTheStatusLine)
{
    // The menu's New was greyed without a word of why.
    const std::string menu = temp_path("menu.png");
    const HostRun run = session({"--timeout", "20", "--click", s_backdrop_row, "--settle", "--rclick", "620,400",
                                 "--popup", "--shot", menu, "--key", "Escape", "--settle", "--key", "ctrl+q", "--exit"},
                                temp_path("edited.project"), {"--select", "project://shots/sets/backdrop"});
    ASSERT_EQ(run.code, 0) << run.err << run.out;
    const Png image = read_png(menu);
    ASSERT_TRUE(image.read);
    EXPECT_GT(status_text_pixels(image), 100u);
}
