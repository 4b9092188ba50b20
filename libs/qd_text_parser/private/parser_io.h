#pragma once
// Writing a whole file safely: the bytes go to a new file in the target's
// folder, which is renamed over the target only when every byte is on disk.
// A target that is a symbolic link is written through to the file it names,
// and a replaced file keeps its permission bits.

#include "qd_base/core_string.h"

namespace parser_io {
// False when the temporary file cannot be made (nothing is written).
// Otherwise written becomes false on a short write or a failed rename.
bool write_file(const CoreString& filename, const char* data, const unsigned long long& size, bool& written);
}  // namespace parser_io
