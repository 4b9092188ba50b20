// Arbitrary serial text read as the tag-list presets file's tree, through
// the tag list editor's presets reader. Nothing may crash; every key is
// lower case and no preset holds more values than the text has words.
// No display: the reader is the table's only.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "qd_base/core_log.h"
#include "qd_editors/editors/ae_attr_tag_list_field.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_value.h"

namespace {

void check(const bool& holds, const char* what)
{
    if (holds) return;
    std::fprintf(stderr, "fuzz_editors_tag_presets: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    // The parser's warnings on malformed text: quiet, or the log is the run.
    static const bool s_quiet = (CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_FATAL), true);
    (void)s_quiet;
    ParserGroup root;
    root.set_text(reinterpret_cast<const char*>(data), static_cast<unsigned int>(size), default_parser_serial_version,
                  nullptr);
    AEAttrTagListField::PresetTable table;
    AEAttrTagListField::read_presets(root, table);
    // Read twice into one table: the second read appends to the same lists.
    AEAttrTagListField::PresetTable twice;
    AEAttrTagListField::read_presets(root, twice);
    AEAttrTagListField::read_presets(root, twice);
    check(twice.get_count() == table.get_count(), "a second read made other types");
    for (auto it = table.begin(); it != table.end(); ++it) {
        check(it.get_key() == it.get_key().get_lower_case(), "a key is not lower case");
        const CoreVector<AEAttrTagListField::Preset>* again = twice.get(it.get_key());
        check(again && again->get_count() == 2 * it.get_value().get_count(), "a second read lost presets");
        for (const AEAttrTagListField::Preset& preset : it.get_value())
            check(preset.m_values.get_count() <= size, "more values than the text has bytes");
    }
    return 0;
}
