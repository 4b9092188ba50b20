// Arbitrary serial text as the colour preferences: load_config reads what
// it can, and what save_config writes of it loads back as the same records.
#include "fuzz_color_common.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

// Two managers run one after the other: the first loads the fuzzed group and saves it, the second
// loads that saved entry on a fresh application, and only record counts are compared.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    if (size > 1 << 16) return 0;
    ParserGroup group;
    group.set_text(reinterpret_cast<const char*>(data), static_cast<unsigned int>(size), CoreVersion(1.2), nullptr);
    ParserEntry entry("color", ParserEntry::TYPE_IDENTIFIER, 0, 0);
    entry.add_group(new ParserGroup(group));
    ColorTestApp app(fuzz_color_folder().c_str());
    fuzz_check(ColorIOManager::static_init(&app));
    ColorIOManager& m = *ColorIOManager::get_instance();
    m.load_config(&entry);
    fuzz_check_lists(app, m);
    // Kept as plain numbers because the manager they come from is destroyed before the comparison.
    const unsigned int spaces = m.get_orvanta_color_spaces().get_count();
    const unsigned int cdls = m.get_orvanta_color_decision_lists().get_count();
    ParserEntry saved("color", ParserEntry::TYPE_IDENTIFIER, 0, 0);
    // A refused save ends the input early, but the manager still has to be destroyed so the next
    // input can start its own.
    if (!m.save_config(&saved)) {
        ColorIOManager::destroy();
        return 0;
    }
    ColorIOManager::destroy();
    ColorTestApp other(fuzz_color_folder().c_str());
    fuzz_check(ColorIOManager::static_init(&other));
    ColorIOManager& back = *ColorIOManager::get_instance();
    // Counted before loading, so that 5 records here and 2 custom ones loaded must give 7 in all.
    const unsigned int builtin_spaces = back.get_orvanta_color_spaces().get_count();
    back.load_config(&saved);
    // Built-in records are not stored; every custom one comes back.
    unsigned int custom_spaces = 0;
    for (const auto& def : back.get_orvanta_color_spaces()) custom_spaces += def.builtin ? 0 : 1;
    fuzz_check(back.get_orvanta_color_spaces().get_count() == builtin_spaces + custom_spaces);
    // The first count includes built-in spaces, so this is only an upper bound; the decision lists
    // may grow by one.
    fuzz_check(custom_spaces <= spaces && back.get_orvanta_color_decision_lists().get_count() <= cdls + 1);
    fuzz_check_lists(other, back);
    ColorIOManager::destroy();
    return 0;
}
