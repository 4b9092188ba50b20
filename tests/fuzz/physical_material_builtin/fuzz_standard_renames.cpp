// Runs the Standard material's pre-read renames over an arbitrary
// serialized group, at a version from the first byte: a file older than
// 0.92 is left with no former name, one entry of each current name that had
// either (an entry already of the current name kept as it was, else the
// first former one's value), and every other entry as it was; a newer file
// is left unchanged.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "../qd_text_parser/fuzz_common.h"
#include "physical_material_builtin/material_standard.h"
#include "qd_base/core_version.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {
// The pairs the upgrade renames (former, current), built from the stems.
std::vector<std::pair<std::string, std::string>> renames()
{
    std::vector<std::pair<std::string, std::string>> rows = {
        {"mix", "diffuse_sss_mix"},
        {"subsurface_diffusion", "diffuse_sss_mode"},
        {"subsurface_density_scale", "diffuse_sss_density_scale"},
        {"sss_group", "diffuse_sss_group"},
    };
    for (const char* k : {"1", "2", "3"})
        for (const char* what : {"color", "distance", "weight"})
            rows.push_back({std::string("subsurface_") + what + "_" + k, std::string("diffuse_sss_") + what + "_" + k});
    for (const char* k : {"1", "2"})
        for (const char* what : {"color", "strength", "roughness", "anisotropy", "anisotropy_rotation",
                                 "fresnel_preset", "fresnel_mode", "index_of_refraction", "fresnel_reflectivity",
                                 "fresnel_edge_tint", "brdf", "exit_color", "normal_mode", "normal_input"}) {
            const std::string w = what;
            rows.push_back({"specular_" + w + "_" + k, std::string("specular_") + k + "_" + w});
        }
    return rows;
}

std::string value_of(const ParserEntry* entry)
{
    if (!entry) return std::string();
    CoreString text;
    entry->get_value_text(text, false, 0);
    return std::string(text.get_data(), text.get_length());
}

// Every entry's name with its values, in order.
std::vector<std::string> entries_of(const ParserGroup& group)
{
    std::vector<std::string> out;
    for (unsigned int i = 0; i < group.get_entry_count(); ++i) {
        const ParserEntry* e = group.get_entry(i);
        out.push_back(std::string(e->get_name().get_data()) + "=" + value_of(e));
    }
    return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    if (size < 1 || size > 1 << 16) return 0;
    static const std::vector<std::pair<std::string, std::string>> s_rows = renames();
    ParserGroup group;
    const CoreString text(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    group.set_text(text, CoreVersion(0.94), nullptr);
    // 0.85 to 1.00: both sides of 0.92.
    const CoreVersion version(0.85 + (data[0] % 16) / 100.0);
    const std::vector<std::string> before = entries_of(group);
    std::map<std::string, std::pair<unsigned int, std::string>> old_of, new_of;
    std::map<std::string, bool> renamed;
    for (const auto& [o, n] : s_rows) {
        old_of[o] = {group.get_entries(CoreString(o.c_str())).get_count(), value_of(group.get_entry(CoreString(o.c_str())))};
        new_of[n] = {group.get_entries(CoreString(n.c_str())).get_count(), value_of(group.get_entry(CoreString(n.c_str())))};
        renamed[o] = renamed[n] = true;
    }
    _ModulePhysicalMaterialStandardCallbacks_::on_pre_deserialize_object(version, group);
    if (!(0.92 - version.get_value() > CoreVersion::epsilon)) {
        if (entries_of(group) != before) std::abort();
        return 0;
    }
    for (const auto& [o, n] : s_rows) {
        if (group.get_entry(CoreString(o.c_str()))) std::abort();
        const unsigned int count = group.get_entries(CoreString(n.c_str())).get_count();
        const std::string value = value_of(group.get_entry(CoreString(n.c_str())));
        if (new_of[n].first > 0) {
            if (count != new_of[n].first || value != new_of[n].second) std::abort();
        } else if (old_of[o].first > 0) {
            if (count != 1 || value != old_of[o].second) std::abort();
        } else if (count != 0) {
            std::abort();
        }
    }
    // Nothing else was touched, nor its order.
    std::vector<std::string> others_before, others_after;
    for (const std::string& e : before)
        if (!renamed.count(e.substr(0, e.find('=')))) others_before.push_back(e);
    for (const std::string& e : entries_of(group))
        if (!renamed.count(e.substr(0, e.find('=')))) others_after.push_back(e);
    if (others_before != others_after) std::abort();
    return 0;
}
