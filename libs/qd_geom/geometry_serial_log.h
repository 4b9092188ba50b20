// The two warnings that the library's byte-record readers and writers log.
#pragma once

#include "qd_base/core_log.h"
#include "qd_base/core_serial.h"

// "<where>: serial is too small: size=<size>\n", or, for too big,
// "<where>: serial is too big: position=<position> size=<size>\n"; level 2.
inline void geometry_log_serial_size(const char* where, const bool& too_big, const CoreSerial& serial)
{
    if (!core_log_admits(2)) return;
    CoreLogStream stream;
    stream << where << ": serial is too " << (too_big ? "big: position=" : "small: ");
    if (too_big) stream << serial.get_position() << " ";
    stream << "size=" << serial.get_size() << "\n";
    CoreLogHandler::s_main_log_handler.log(2, stream);
}
