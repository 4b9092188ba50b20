/*
 * Turns a library message code into a name and a log level through one small table, and writes the
 * message to the main log with both. Lower levels are more serious, from 1 for errors to 4 for
 * debug output.
 */
#include "qd_osl_bridge/osl_error_handler.h"

#include "qd_base/core_log.h"

namespace {

struct Level {
    int code;
    const char* name;
    int log_level;
};

const Level s_levels[] = {
    {OIIO::ErrorHandler::EH_MESSAGE, "message", 3}, {OIIO::ErrorHandler::EH_INFO, "info", 3},
    {OIIO::ErrorHandler::EH_WARNING, "warning", 2}, {OIIO::ErrorHandler::EH_ERROR, "error", 1},
    {OIIO::ErrorHandler::EH_SEVERE, "severe", 1},   {OIIO::ErrorHandler::EH_DEBUG, "debug", 4},
};

const Level* find_level(const int& code)
{
    for (const Level& level : s_levels)
        if (level.code == code) return &level;
    // Both lookups replace this null with their own default, so an unlisted code is still logged,
    // as "unknown" at level 3.
    return nullptr;
}

}  // namespace

OSLErrorHandler::~OSLErrorHandler() = default;

const char* OSLErrorHandler::get_level_name(const int& code)
{
    const Level* level = find_level(code);
    return level ? level->name : "unknown";
}

int OSLErrorHandler::get_log_level(const int& code)
{
    const Level* level = find_level(code);
    return level ? level->log_level : 3;
}

void OSLErrorHandler::operator()(int code, const std::string& message)
{
    CORE_LOG(get_log_level(code), "OSL " << get_level_name(code) << " : " << message.c_str() << "\n");
}
