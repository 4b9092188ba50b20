#pragma once
// The definition record that every attribute made from one declaration
// shares: kind, settings, presets, actions and filters. The custom
// attributes of many objects declared alike share one record too, until
// one of them changes a setting (of_attr_def::edit).

#include <memory>
#include <vector>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_of/of_action.h"
#include "qd_of/of_attr.h"

class OfAttrGroupName;

struct OfAttrDef {
    struct Preset {
        CoreString label;
        CoreString value;
        const GuiIcon* icon = nullptr;
    };
    struct Validator {
        void* function = nullptr;
        void* user_data = nullptr;
        bool indexed = false;
        bool enabled = true;
    };
    // What few declarations set, apart: a custom attribute's record (one
    // for each of them) stays small.
    struct Rare {
        CoreString enum_type;
        CoreString context_filter;  // also the scripting filter
        CoreString group_filter;
        CoreString null_label;
        CoreString null_value;
        std::vector<Preset> presets;
        std::vector<std::unique_ptr<OfAction>> action_storage;
        CoreVector<OfAction*> actions;
        OfAttr::TagCandidateCallback tag_candidates = nullptr;
        OfEnum* enumeration = nullptr;
        CoreVector<Validator> validators;
    };

    const OfAttr* owner = nullptr;
    OfAttr::Type type = OfAttr::TYPE_BOOL;
    const CoreString* group = nullptr;  // interned by the object factory
    OfAttr::VisualHint visual_hint = OfAttr::VISUAL_HINT_DEFAULT;
    CoreString name;
    OfAttr::Container container = OfAttr::CONTAINER_SINGLE;
    OfAttr::TextureMode texture_mode = OfAttr::TEXTURE_MODE_REPLACE;
    double range_min = 0.0;
    double range_max = 1.0;
    double ui_range_min = 0.0;
    double ui_range_max = 1.0;
    int32_t def_input_dirtiness = OfAttr::DIRTINESS_ALL;
    int32_t def_output_dirtiness = OfAttr::DIRTINESS_ALL;
    // Declared on a class prototype (not a custom attribute of one object).
    bool from_proto = false;
    // Whether embedded objects of an attribute of their own keep the rename capability.
    bool embedded_flag_policy = true;
    // Declared alike by the custom attributes of several objects: each of
    // them declares it (owner stays null) and none changes it in place.
    bool shared = false;

    // The rare settings, empty ones when none was set.
    const Rare& rare() const { return m_rare ? *m_rare : s_no_rare; }
    bool has_rare() const { return m_rare != nullptr; }
    // Whether a set runs a validator (one that may change the value).
    bool any_validator_enabled() const
    {
        for (const Validator& validator : rare().validators)
            if (validator.enabled) return true;
        return false;
    }
    Rare& edit_rare()
    {
        if (!m_rare) m_rare = std::make_unique<Rare>();
        return *m_rare;
    }
    void copy_settings(const OfAttrDef& other);

private:
    std::unique_ptr<Rare> m_rare;
    static const Rare s_no_rare;
};

namespace of_attr_def {
// The attribute that declares the record, as seen from attr (itself for a
// shared record).
inline const OfAttr* declaring(const OfAttrDef& def, const OfAttr* attr) { return def.shared ? attr : def.owner; }
inline bool declares(const OfAttrDef& def, const OfAttr* attr) { return def.shared || def.owner == attr; }
// The record to change: a shared one is first copied into attr's own.
OfAttrDef& edit(std::shared_ptr<OfAttrDef>& def, const OfAttr* attr);
inline const std::shared_ptr<OfAttrDef>& unshared(std::shared_ptr<OfAttrDef>& def, const OfAttr* attr)
{
    if (def->shared) edit(def, attr);
    return def;
}
// The record of a new custom attribute with the default settings, shared
// with the attributes declared alike.
std::shared_ptr<OfAttrDef> find_shared(const CoreString& name, const OfAttr::Type& type,
                                       const OfAttr::Container& container, const OfAttr::VisualHint& hint,
                                       const CoreString* group);
} // namespace of_attr_def
