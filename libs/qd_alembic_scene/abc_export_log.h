#pragma once
// The export's tagged log line: abc_log(level, parts...) joins text parts
// (C strings, std::string, CoreString) and 32-bit integers without
// separators and logs "[abc] <text>\n" at the level; nothing is built when
// the main handler does not admit the level.

#include <cstdint>
#include <string>

#include "qd_base/core_log.h"
#include "qd_base/core_string.h"

namespace abc_log_detail {

inline void append(CoreString& text, const char* part) { text += part ? part : ""; }
inline void append(CoreString& text, const std::string& part)
{
    text.append(part.data(), static_cast<unsigned int>(part.size()));
}
inline void append(CoreString& text, const CoreBasicString& part) { text += part; }
inline void append(CoreString& text, const CoreString& part) { text += part; }
inline void append(CoreString& text, const int32_t& part) { text += static_cast<int>(part); }
inline void append(CoreString& text, const uint32_t& part) { text += static_cast<unsigned int>(part); }

} // namespace abc_log_detail

template <class... Parts>
CoreString abc_concat(const Parts&... parts)
{
    CoreString text;
    (abc_log_detail::append(text, parts), ...);
    return text;
}

template <class... Parts>
void abc_log(const int32_t& level, const Parts&... parts)
{
    if (!CoreLogHandler::s_main_log_handler.admits(level)) return;
    CoreLogStream stream;
    stream << "[abc] " << abc_concat(parts...) << "\n";
    CoreLogHandler::s_main_log_handler.log(level, stream);
}
