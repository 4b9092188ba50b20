#pragma once
// Test support for fuzz targets: from the first call on, the main log
// handler admits messages of `level` and above (so the code under test
// builds them) and drops them without output.

#include "qd_base/core_log.h"

void core_log_quiet(const int& level = CoreLogHandler::LEVEL_DEBUG);
