#pragma once
// Messages are built as usual (the handler admits every level) and then
// dropped, so that the fuzzers exercise the message code without output.

#include "qd_base/testing/core_log_quiet.h"

inline void fuzz_quiet_log()
{
    static const bool s_quiet = (core_log_quiet(CoreLogHandler::LEVEL_DEBUG), true);
    (void)s_quiet;
}
