#pragma once
// The entry point of the host's GUI module, which qd_host opens for --gui:
// the GUI's libraries (FLTK, GL, X and the panels) load only then.

class HostLogger;
namespace host_run {
struct Options;
}

namespace host_gui_entry {

// Runs the GUI mode to its end: the exit code, 2 without a display.
using Entry = int (*)(const host_run::Options& options, HostLogger& logger);
// The name the module exports it under.
inline constexpr const char* s_name = "qd_host_gui_main";

} // namespace host_gui_entry

extern "C" int qd_host_gui_main(const host_run::Options& options, HostLogger& logger);
