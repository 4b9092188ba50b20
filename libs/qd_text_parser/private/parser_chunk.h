#pragma once
// A chunk of the binary form: an 8-byte size, least significant byte first,
// then that many bytes. Entries and groups both write and read them.

#include "qd_base/core_vector.h"
#include "qd_text_parser/parser_value.h"

namespace parser_chunk {

// Reserves the size in front of a chunk; returns where it stands in out.
inline unsigned int begin(CoreVector<char>& out)
{
    const unsigned int size_at = out.get_count();
    ParserValue::size_to_bin(out, 0);
    return size_at;
}

// Fills the reserved size with the bytes appended since begin.
inline void end(CoreVector<char>& out, const unsigned int& size_at)
{
    const unsigned long long size = out.get_count() - (size_at + 8ull);
    for (unsigned int i = 0; i < 8; ++i) out[size_at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
}

// Reads a chunk's size and moves position past it; false unless the whole
// chunk lies in data (size is 0 when the size itself could not be read).
inline bool read_size(const CoreVector<char>& data, unsigned long long& position, unsigned long long& size)
{
    bool ok = true;
    size = ParserValue::bin_to_size(data, position, &ok);
    return ok && size <= data.get_count() - position;
}

}  // namespace parser_chunk
