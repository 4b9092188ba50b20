// Reads arbitrary bytes as the binary form; a tree that reads whole writes
// bytes that read back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_common.h"
#include "qd_text_parser/parser_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    if (size > 1 << 20) return 0;
    CoreVector<char> bytes;
    bytes.add_array(reinterpret_cast<const char*>(data), static_cast<unsigned int>(size));
    bytes.shrink_to_fit();  // reads past the input land outside the block
    ParserFile file;
    if (!file.set_binary(bytes)) return 0;
    const CoreVector<char> first = file.get_binary();
    ParserFile again;
    if (!again.set_binary(first)) std::abort();
    const CoreVector<char> second = again.get_binary();
    if (first.get_count() != second.get_count() ||
        std::memcmp(first.get_data(), second.get_data(), first.get_count()) != 0)
        std::abort();
    // The tree also writes and reads as text.
    CoreString text;
    file.get_text(text);
    ParserGroup group;
    group.set_text(text, default_parser_serial_version, nullptr);
    return 0;
}
