// Runs the shading rules' pre-read path rewrite over an arbitrary
// serialized group, for an object loaded under a root: afterwards every
// string of the first "override_info" entry that had a leading "project:/"
// starts with the root, no other value changed, and a second pass changes
// nothing.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../qd_text_parser/fuzz_common.h"
#include "qd_base/core_version.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"
#include "shading_rules/shading_rules_module.h"

namespace {

// One object of the rules class in a test application, with the project root set as custom data
// before the rewrite runs on it. The object stays null when the factory can't make it, which the
// target checks.
struct Scene {
    Scene()
    {
        app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
        CoreVector<OfClass*> classes;
        on_register_module(app, classes);
        object = app.get_factory().add_object("rules", "ShadingRules");
        if (object) object->set_custom_data(_ModuleShadingRulesCallbacks_::s_project_root_key, "project://ref/");
    }
    OfTestApp app;
    OfObject* object = nullptr;
};

// Gives one text per value, so that indexes match those of the entry. A value that isn't a string
// is noted by its type number alone; a missing entry gives an empty list.
std::vector<std::string> values_of(const ParserEntry* entry)
{
    std::vector<std::string> out;
    if (!entry) return out;
    for (unsigned int i = 0; i < entry->get_value_count(); ++i) {
        if (!entry->is_value_string(i)) {
            out.push_back("#" + std::to_string(int(entry->get_value_type(i))));
            continue;
        }
        const CoreString& text = entry->get_string(i);
        out.emplace_back(text.get_data(), text.get_length());
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    if (size > 1 << 16) return 0;
    // Built on the first input and shared by all later ones.
    static Scene s_scene;
    if (!s_scene.object) std::abort();
    static const CoreString s_name("override_info");
    ParserGroup group;
    const CoreString text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    group.set_text(text, CoreVersion(0.95), nullptr);
    const ParserEntry* entry = group.get_entry(s_name);
    std::vector<bool> token;
    if (entry)
        for (unsigned int i = 0; i < entry->get_value_count(); ++i)
            token.push_back(entry->is_value_string(i) && entry->get_string(i).begins_with("project:/"));
    const std::vector<std::string> before = values_of(entry);
    _ModuleShadingRulesCallbacks_::on_pre_deserialize(*s_scene.object, CoreVersion(0.95), group);
    // The entry is looked up again instead of relying on the pointer taken before the rewrite.
    const std::vector<std::string> after = values_of(group.get_entry(s_name));
    // Equal sizes keep token[i] and before[i] in range below.
    if (after.size() != before.size()) std::abort();
    for (size_t i = 0; i < after.size(); ++i) {
        if (!token[i] && after[i] != before[i]) std::abort();
        if (token[i] &&
            !group.get_entry(s_name)->get_string(static_cast<unsigned int>(i)).begins_with("project://ref/"))
            std::abort();
    }
    // The rewritten texts still begin with "project:/", so a pass that put the root in front again
    // would show up here as a difference from the first result.
    _ModuleShadingRulesCallbacks_::on_pre_deserialize(*s_scene.object, CoreVersion(0.95), group);
    if (values_of(group.get_entry(s_name)) != after) std::abort();
    return 0;
}
