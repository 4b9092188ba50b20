// Runs the base physical material's pre-read upgrade over an arbitrary
// serialized group: afterwards no "lpe_label" entry is left, and there is
// one "light_path_expression_label" when there was either (the ones there
// stay as they were).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../qd_text_parser/fuzz_common.h"
#include "physical_material/physical_material_module.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {
std::string text_of(const ParserEntry* entry)
{
    if (!entry) return std::string();
    CoreString text;
    entry->get_value_text(text, false, 0);
    return std::string(text.get_data(), text.get_length());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    if (size < 1 || size > 1 << 16) return 0;
    static const CoreString s_old("lpe_label");
    static const CoreString s_new("light_path_expression_label");
    ParserGroup group;
    const CoreString text(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    group.set_text(text, CoreVersion(0.94), nullptr);
    const unsigned int old_count = group.get_entries(s_old).get_count();
    const unsigned int new_count = group.get_entries(s_new).get_count();
    const std::string first_old = text_of(group.get_entry(s_old));
    const std::string first_new = text_of(group.get_entry(s_new));
    // The version is not looked at: any will do.
    _ModulePhysicalMaterialCallbacks_::on_pre_deserialize_object(CoreVersion(data[0] / 100.0), group);
    if (group.get_entry(s_old)) std::abort();
    const unsigned int after = group.get_entries(s_new).get_count();
    if (new_count > 0) {
        if (after != new_count || text_of(group.get_entry(s_new)) != first_new) std::abort();
    } else if (old_count > 0) {
        if (after != 1 || text_of(group.get_entry(s_new)) != first_old) std::abort();
    } else if (after != 0) {
        std::abort();
    }
    return 0;
}
