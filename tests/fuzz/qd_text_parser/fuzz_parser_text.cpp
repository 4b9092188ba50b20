// Reads arbitrary text with both string rules, then checks that the
// writer's text of the tree reads back to a tree with the same text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_common.h"
#include "qd_text_parser/parser_group.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    if (size > 1 << 20) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    const unsigned int length = static_cast<unsigned int>(size);
    for (const double version : {1.0, 1.2}) {
        ParserGroup group;
        group.set_text(text, length, CoreVersion(version), nullptr);
        for (const bool multi_line : {true, false}) {
            CoreString first;
            group.get_text(first, false, multi_line, 1);
            ParserGroup again;
            again.set_text(first, default_parser_serial_version, nullptr);
            CoreString second;
            again.get_text(second, false, multi_line, 1);
            if (!(first == second)) {
                std::fprintf(stderr, "first:\n[%s]\nsecond:\n[%s]\n", first.get_data(), second.get_data());
                std::abort();
            }
        }
    }
    return 0;
}
