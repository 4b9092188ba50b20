// Reads arbitrary bytes as serial text; the file's binary form of the tree
// either refuses it or reads back to the same tree.
#include <cstdint>
#include <cstdlib>

#include "fuzz_common.h"
#include "fuzz_tree_compare.h"
#include "qd_text_parser/parser_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    if (size > 1 << 20) return 0;
    ParserFile file;
    file.get_root().set_text(reinterpret_cast<const char*>(data), static_cast<unsigned int>(size),
                             default_parser_serial_version, nullptr);
    const CoreVector<char> bytes = file.get_binary();
    if (bytes.is_empty()) return 0;  // refused with a message
    ParserFile back;
    if (!back.set_binary(bytes)) std::abort();
    if (!fuzz_same_tree(file.get_root(), back.get_root())) std::abort();
    return 0;
}
