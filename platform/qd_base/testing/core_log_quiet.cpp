/*
 * Gives the main log handler a logger that discards its messages, and sets the handler's level.
 */
#include "qd_base/testing/core_log_quiet.h"

namespace {

class QuietLogger : public CoreLogger {
public:
    void output(const CoreLogMessage&) override {}
};

}  // namespace

void core_log_quiet(const int& level)
{
    // Static, because the handler goes on using the logger after this call returns.
    static QuietLogger s_logger;
    CoreLogHandler::s_main_log_handler.set_logger(s_logger);
    CoreLogHandler::s_main_log_handler.set_level(level);
}
