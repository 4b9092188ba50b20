// Reads arbitrary bytes as an archive file and rebuilds a tree from what
// was read; the tree archives again and rebuilds to the same text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_common.h"
#include "qd_text_parser/parser_archive.h"
#include "qd_text_parser/parser_group.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    if (size > 1 << 20) return 0;
    ParserArchive archive;
    ParserImpl::load_archive_data(archive, reinterpret_cast<const char*>(data), size);
    ParserGroup group;
    ParserImpl::group_set_archive(group, archive, nullptr);
    CoreString first;
    group.get_text(first, false, false, 1);
    ParserArchive again;
    ParserImpl::archive_group(group, again, false, nullptr);
    ParserGroup rebuilt;
    ParserImpl::group_set_archive(rebuilt, again, nullptr);
    CoreString second;
    rebuilt.get_text(second, false, false, 1);
    if (!(first == second)) {
        std::fprintf(stderr, "first:\n[%s]\nsecond:\n[%s]\n", first.get_data(), second.get_data());
        std::abort();
    }
    return 0;
}
