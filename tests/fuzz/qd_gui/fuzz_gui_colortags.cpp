// Arbitrary serial text read as a colour-tags tree: nothing may crash, no
// tag comes without a "color_tags" group, and never more tags than that
// group has entries. No display needed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "qd_base/testing/core_log_quiet.h"
#include "qd_gui/application/private/gui_app_colortags.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    core_log_quiet(2);
    if (size > 1 << 20) return 0;
    ParserGroup root;
    root.set_text(reinterpret_cast<const char*>(data), static_cast<unsigned int>(size), default_parser_serial_version,
                  nullptr);
    std::vector<GuiAppColorTag> tags;
    const bool found = gui_app_read_colortags(root, tags);
    if (!found && !tags.empty()) {
        std::fprintf(stderr, "tags without color_tags\n");
        std::abort();
    }
    if (!found) return 0;
    const ParserEntry* entry = root.get_entry(CoreString("color_tags"));
    const ParserGroup* group = entry ? const_cast<ParserEntry*>(entry)->get_group(0) : nullptr;
    if (!group || tags.size() > group->get_entry_count()) {
        std::fprintf(stderr, "more tags than entries\n");
        std::abort();
    }
    return 0;
}
