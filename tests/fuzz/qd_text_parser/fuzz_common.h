#pragma once
// Messages are built as usual (the handler admits every level) and then
// dropped, so that the fuzzers exercise the message code without output.

#include "qd_base/core_log.h"

class FuzzQuietLogger : public CoreLogger {
public:
    void output(const CoreLogMessage&) override {}
};

inline void fuzz_quiet_log()
{
    static FuzzQuietLogger* s_logger = [] {
        FuzzQuietLogger* logger = new FuzzQuietLogger;
        CoreLogHandler::s_main_log_handler.set_logger(*logger);
        CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_DEBUG);
        return logger;
    }();
    (void)s_logger;
}
