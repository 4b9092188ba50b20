#pragma once
// OSLErrorHandler: the shading-language library's messages into the main
// log, as "OSL <level name> : <text>" at the level its code maps to. It
// keeps nothing, so the library may call it from any thread.

#include <string>

#include <OpenImageIO/errorhandler.h>

class OSLErrorHandler : public OIIO::ErrorHandler {
public:
    OSLErrorHandler() = default;
    ~OSLErrorHandler() override;

    void operator()(int code, const std::string& message) override;

    // The level name and log level of a message code; "unknown", 3 for a
    // code not in the table.
    static const char* get_level_name(const int& code);
    static int get_log_level(const int& code);
};
