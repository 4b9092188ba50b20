#pragma once
// Messages are built as usual (the handler admits every level) and then
// dropped, so that the fuzzers exercise the message code without output.

#include <cstdlib>
#include <string>

#include "qd_base/testing/core_log_quiet.h"

inline void fuzz_quiet_log()
{
    static const bool s_quiet = (core_log_quiet(CoreLogHandler::LEVEL_DEBUG), true);
    (void)s_quiet;
}

// Where a target writes its input as a file: the folder the fuzz script
// gives each run (and empties after it), "/tmp" when run by hand.
inline std::string fuzz_temp_folder()
{
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/";
}
