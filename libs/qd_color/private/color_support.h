#pragma once
// Shared helpers of the colour library: OpenColorIO set-up and exception
// logging, the case rule of colour-space names, and whole-file writes.

#include <OpenColorIO/OpenColorIO.h>

#include <exception>

#include "qd_base/core_string.h"

namespace OCIO = OCIO_NAMESPACE;

namespace color_support {

// Routes OpenColorIO's own messages to the process-wide log (once).
void install_ocio_logging();

// Logs "OCIO exception: " + the exception's text at the level.
void log_ocio_exception(const int& level, const std::exception& exception);

// The name of a colour space of the configuration that equals name in
// every letter but case; empty when there is none (or it is name itself).
// OpenColorIO treats such names as one, so a second one cannot be added.
CoreString find_case_clash(const OCIO::Config& config, const CoreBasicString& name);

// What a processor would read through the configuration's transforms
// checked before it is made: every file a file transform names (found as
// the colour library finds it) is a regular file of at most max_lut_bytes,
// and no look reaches itself through the looks it applies. The transforms
// of the named colour spaces and of the display transform given (either may
// be null or empty) are followed through looks, colour-space transforms,
// groups, views and named transforms. False with the reason in problem
// (a file's path, or the look chain "a" -> "b" -> "a").
bool check_processor_inputs(const OCIO::Config& config, const char* const* spaces, const unsigned& space_count,
                            const OCIO::ConstTransformRcPtr& transform, const unsigned long long& max_lut_bytes,
                            CoreString& problem);

// folder + "/" + name, without doubling a trailing "/".
CoreString join_path(const CoreString& folder, const char* name);

// Writes the bytes to a new file beside path and renames it over path, so
// that path never holds a partial file. False when nothing was written.
bool write_file_replacing(const CoreString& path, const char* data, const unsigned long long& size);

}  // namespace color_support
