#pragma once
// Internal to the writers: what the EXR and OpenImageIO sides share.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qd_base/core_string.h"
#include "qd_color/color_io.h"
#include "qd_color/color_io_converter.h"

namespace image_io_save {

// Floor division, also for negative values.
inline int64_t floor_div(const int64_t& a, const int64_t& b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// From the default colour space to color_space; false (no conversion) when
// the text is empty, the conversion cannot be made or changes nothing.
inline bool configure_converter(ColorIOConverter& converter, const CoreString& color_space)
{
    if (color_space.is_empty()) return false;
    return converter.configure(ColorIO::get_full_color_space_name(ColorIO::get_default_color_space_name()),
                               ColorIO::get_full_color_space_name(color_space)) &&
           converter.is_enabled();
}

// Floats to the bits of halves, rounded to nearest even; the conversion
// instruction where the processor has one, else (or without allow_simd)
// one value at a time. Both give the same bits.
void floats_to_half_bits(const float* in, uint16_t* out, const size_t& count, const bool& allow_simd = true);

// False (logged once) when target exists and is not a regular file (or a
// link to one): a device, a FIFO, a socket or a folder in its place is never
// replaced by a save.
bool is_replaceable(const CoreString& target);
// A new empty file beside target with its extension (created exclusively),
// into temporary; false (logged) when none can be made.
bool create_temporary_beside(const CoreString& target, CoreString& temporary);
// Renames the complete temporary file over target with the target's
// permissions (a new target gets the usual ones); false (logged) leaves
// the target as it was. The temporary file is gone afterwards either way.
bool replace_with_temporary(CoreString& temporary, const CoreString& target);
// Removes the temporary file, if any, and empties the name.
void discard_temporary(CoreString& temporary);

// While one lives on a thread, the targets that replace_with_temporary puts
// in place on that thread are recorded in order (the report of a save).
class WrittenFiles {
public:
    WrittenFiles();
    ~WrittenFiles();
    WrittenFiles(const WrittenFiles&) = delete;
    WrittenFiles& operator=(const WrittenFiles&) = delete;
    const std::vector<CoreString>& get() const { return m_files; }
    // Into the innermost recorder of the thread, if any.
    static void record(const CoreString& target);

private:
    std::vector<CoreString> m_files;
    WrittenFiles* m_previous;
};

}  // namespace image_io_save
