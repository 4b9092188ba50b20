// qd_host: builds the application object, the object factory and the class
// factory, scans the module folders, then loads the project files it is
// given, applies the edits, prints what was asked and saves.
//
//     qd_host [--modules DIR]... [--set ITEM_PATH.ATTR=VALUE]... [--print PATH]...
//             [--save FILE] [--stats] [--log-level N] PROJECT...
//     qd_host --gui [--select PATH] [--screenshot FILE] [--set ...]... [--save FILE] [PROJECT]
//
// Steps run in that order: load every project, set, print, save, statistics.
// The first failure ends the run with one message and exit code 1; a wrong
// command line gives exit code 2.
//
// With --gui the application is the GUI one: the project loads (one that
// does not is told in a message box, or on the console with --screenshot,
// and an empty project opens instead), the edits are made, the main window
// opens with the shipped viewport layout and the selection, and the loop
// runs until the window closes (or the screenshot is written); --save
// saves after it. Without a display it says so and exits with 2.

// The GUI mode lives in a module of its own, opened only for --gui.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qd_dynlib/dso_file.h"
#include "qd_host/host_app.h"
#include "qd_host/host_gui_entry.h"
#include "qd_host/host_logger.h"
#include "qd_host/host_run.h"
#include "qd_system/sys_memory.h"

#ifndef QD_HOST_GUI_MODULE
#define QD_HOST_GUI_MODULE ""
#endif

namespace {

using host_run::Options;

const char* const s_usage =
    "usage: qd_host [options] PROJECT...\n"
    "  --modules DIR             a module folder, scanned before the others (repeatable)\n"
    "  --set ITEM_PATH.ATTR=VALUE  set an attribute through the command manager (repeatable;\n"
    "                            ATTR may end in [index])\n"
    "  --print PATH              print the entry text of an item (repeatable)\n"
    "  --save FILE               save the project to FILE\n"
    "  --stats                   print the memory and scene statistics at the end\n"
    "  --log-level N             0 fatal, 1 error, 2 warning, 3 info (default), 4 debug\n"
    "  --gui                     open the project in the GUI (one project at most)\n"
    "  --select PATH             with --gui: select the item first\n"
    "  --screenshot FILE         with --gui: write the main window as a PNG after its first\n"
    "                            full redraw, then quit\n"
    "Module folders: the --modules folders, then those of QD_HOST_MODULES (separated by ':'),\n"
    "then the build tree's modules folder.\n"
    "Files nest at most 2000 imports deep, and the contexts that imported and referenced files\n"
    "bring at most QD_HOST_MAX_CONTEXT_DEPTH (25000) levels deep; deeper ones refuse the load.\n";

int usage_error(const CoreString& message)
{
    std::fprintf(stderr, "qd_host: %s\n%s", message.get_data(), s_usage);
    return 2;
}

// 0 when the options were read, else the exit code.
int parse_options(int argc, char** argv, Options& options, bool& help)
{
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        auto value = [&](CoreString& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        CoreString text;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            help = true;
        } else if (std::strcmp(arg, "--stats") == 0) {
            options.stats = true;
        } else if (std::strcmp(arg, "--gui") == 0) {
            options.gui = true;
        } else if (std::strcmp(arg, "--modules") == 0 || std::strcmp(arg, "--set") == 0 ||
                   std::strcmp(arg, "--print") == 0 || std::strcmp(arg, "--save") == 0 ||
                   std::strcmp(arg, "--log-level") == 0 || std::strcmp(arg, "--select") == 0 ||
                   std::strcmp(arg, "--screenshot") == 0) {
            if (!value(text) || text.is_empty()) return usage_error(CoreString("option ") + arg + " needs a value");
            if (std::strcmp(arg, "--modules") == 0) options.modules.push_back(text);
            else if (std::strcmp(arg, "--set") == 0) options.sets.push_back(text);
            else if (std::strcmp(arg, "--print") == 0) options.prints.push_back(text);
            else if (std::strcmp(arg, "--save") == 0) options.save = text;
            else if (std::strcmp(arg, "--select") == 0) options.select = text;
            else if (std::strcmp(arg, "--screenshot") == 0) options.screenshot = text;
            else {
                char* end = nullptr;
                const long level = std::strtol(text.get_data(), &end, 10);
                if (*end != '\0' || level < 0 || level > 16)
                    return usage_error("--log-level takes a number from 0 to 16, not '" + text + "'");
                options.log_level = static_cast<int>(level);
            }
        } else if (arg[0] == '-' && arg[1] != '\0') {
            return usage_error(CoreString("unknown option '") + arg + "'");
        } else {
            options.projects.push_back(arg);
        }
    }
    return 0;
}

// The GUI module's run, or null (with the reason told) when it cannot be opened.
host_gui_entry::Entry open_gui_module()
{
    // Open for the process: the GUI's libraries keep statics until exit.
    static const DsoFile s_module{CoreString(QD_HOST_GUI_MODULE)};
    const auto entry = reinterpret_cast<host_gui_entry::Entry>(s_module.get_pointer(host_gui_entry::s_name));
    if (!entry) std::fprintf(stderr, "qd_host: error: --gui: cannot open the GUI module '%s'\n", QD_HOST_GUI_MODULE);
    return entry;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    bool help = false;
    if (const int code = parse_options(argc, argv, options, help)) return code;
    if (help) {
        std::fputs(s_usage, stdout);
        return 0;
    }
    if (options.projects.empty() && (!options.sets.empty() || !options.prints.empty()))
        return usage_error("--set and --print need a project to work on");
    if (!options.gui && (!options.select.is_empty() || !options.screenshot.is_empty()))
        return usage_error("--select and --screenshot need --gui");
    if (options.gui && (options.projects.size() > 1 || !options.prints.empty() || options.stats))
        return usage_error("--gui opens one project at most, without --print or --stats");
    // A project's scene fills the heap: the terminal host runs with it asked
    // for huge pages (a tenth of the page faults, a quarter of a large
    // load's time). Nothing is open or written yet.
    if (!options.gui) SysMemory::restart_with_huge_page_heap(argv);
    host_gui_entry::Entry gui = nullptr;
    if (options.gui && !(gui = open_gui_module())) return 1;
    options.argc = argc;
    options.argv = argv;
    HostLogger logger;
    CoreLogger* previous = CoreLogHandler::s_main_log_handler.set_logger(logger);
    CoreLogHandler::s_main_log_handler.set_level(options.log_level);
    int code = 0;
    if (gui) {
        code = gui(options, logger);
    } else {
        host_run::Host<HostApp> host(options, logger);
        code = host.run();
        host.leave_at_once(code);
    }
    CoreLogHandler::s_main_log_handler.set_logger(previous);
    return code;
}

