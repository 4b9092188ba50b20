// Presets: named values an attribute's definition offers, shared by every
// attribute of one declaration; an enumeration keeps them in step with its
// values.

#include "qd_base/core_log.h"
#include "qd_of/of_context.h"
#include "qd_of/of_enum.h"
#include "qd_of/of_object.h"
#include "qd_of/private/of_attr_def.h"
#include "qd_of/private/of_attr_storage.h"

using namespace of_attr_storage;

namespace {

// Keeps the list of label, value and icon entries in an attribute's definition and matches it
// against the attribute's current value. Reads go through rare() and changes through
// of_attr_def::edit, so a change reaches the definition instead of one attribute's values. Labels
// are the lookup key, and the label overloads resolve to an index first. Applying a preset writes
// its value as text. Which preset is applied is not stored: it is found by comparing the current
// value's text with the preset values.
CoreString attr_path(const OfAttr& attr) { return attr.get_full_name(); }

void log_missing(const OfAttr& attr, const CoreString& label)
{
    CORE_LOG_WARNING("Attribute '" << attr_path(attr) << "', preset '" << label << "' not found.\n");
}

} // namespace

void OfAttr::add_preset(const CoreString& label, const CoreString& value, const GuiIcon* icon)
{
    if (label.is_empty()) {
        CORE_LOG_ERROR("Attribute '" << attr_path(*this) << "', cannot add a preset with no label.\n");
        return;
    }
    // A label already present is left as it is: the earlier value and icon stay and no event is
    // raised. Adding "Low" twice with values "1" and "2" keeps "1".
    if (get_preset_index(label) >= 0) return;
    of_attr_def::edit(m_def, this).edit_rare().presets.push_back({label, value, icon});
    OfAttrEvent event(OfAttrEvent::TYPE_PRESET);
    raise_object_attr_changed(event);
}

unsigned int OfAttr::get_preset_count() const { return static_cast<unsigned int>(m_def->rare().presets.size()); }
bool OfAttr::has_preset() const { return !m_def->rare().presets.empty(); }

// An index past the end gives the null string instead of failing. The returned reference points
// into the preset list, so it must not be kept across a call that changes the list.
const CoreString& OfAttr::get_preset_label(const unsigned int& index) const
{
    return index < m_def->rare().presets.size() ? m_def->rare().presets[index].label : CoreString::get_null_string();
}
const CoreString& OfAttr::get_preset_value(const unsigned int& index) const
{
    return index < m_def->rare().presets.size() ? m_def->rare().presets[index].value : CoreString::get_null_string();
}
const GuiIcon* OfAttr::get_preset_icon(const unsigned int& index) const
{
    return index < m_def->rare().presets.size() ? m_def->rare().presets[index].icon : nullptr;
}

// A linear search that stops at the first equal label, so if two presets come to share a label,
// the later one is reached by index only. -1 means not found, and callers test for it before
// casting to unsigned.
int OfAttr::get_preset_index(const CoreString& label) const
{
    for (size_t i = 0; i < m_def->rare().presets.size(); ++i)
        if (m_def->rare().presets[i].label == label) return static_cast<int>(i);
    return -1;
}

const CoreString& OfAttr::get_preset_value(const CoreString& label) const
{
    const int index = get_preset_index(label);
    if (index < 0) {
        log_missing(*this, label);
        return CoreString::get_null_string();
    }
    return m_def->rare().presets[static_cast<size_t>(index)].value;
}

// An index out of range is ignored without a message, and no preset event is raised. The new label
// is not compared with the others, so keeping labels distinct is up to the caller.
void OfAttr::set_preset_label(const unsigned int& index, const CoreString& label)
{
    if (index < m_def->rare().presets.size()) of_attr_def::edit(m_def, this).edit_rare().presets[index].label = label;
}

void OfAttr::set_preset_value(const unsigned int& index, const CoreString& value)
{
    if (index < m_def->rare().presets.size()) of_attr_def::edit(m_def, this).edit_rare().presets[index].value = value;
}

void OfAttr::set_preset_value(const CoreString& label, const CoreString& value)
{
    const int index = get_preset_index(label);
    if (index < 0) log_missing(*this, label);
    else of_attr_def::edit(m_def, this).edit_rare().presets[static_cast<size_t>(index)].value = value;
}

void OfAttr::apply_preset(const unsigned int& index)
{
    if (index >= m_def->rare().presets.size()) {
        CORE_LOG_WARNING("Attribute '" << attr_path(*this) << "', failed to apply preset: index (" << index
                                       << ") out of range.\n");
        return;
    }
    // A copy: writing may rebuild the presets of an enumeration.
    const CoreString value = m_def->rare().presets[index].value;
    // Only value 0 is written, whatever the number of values, and it passes through the text
    // setter even for numeric types.
    const unsigned int first = 0;
    _set_string(&value, &first, 1, nullptr, VALUE_PAGE_COMMITTED, 0);
}

void OfAttr::apply_preset(const CoreString& label)
{
    const int index = get_preset_index(label);
    if (index < 0) log_missing(*this, label);
    else apply_preset(static_cast<unsigned int>(index));
}

void OfAttr::remove_preset(const unsigned int& index)
{
    if (index >= m_def->rare().presets.size()) {
        CORE_LOG_WARNING("Attribute '" << attr_path(*this) << "', failed to remove preset: index (" << index
                                       << ") out of range.\n");
        return;
    }
    // Asked before the erase, because erasing shifts the indices. With presets A, B, C and B
    // applied, removing index 1 applies A afterwards, while removing index 0 leaves the value
    // alone. When no preset is applied the answer is 0xFFFFFFFF, which cannot equal an index that
    // passed the range test.
    const unsigned int applied = get_applied_preset_index();
    std::vector<OfAttrDef::Preset>& presets = of_attr_def::edit(m_def, this).edit_rare().presets;
    presets.erase(presets.begin() + index);
    OfAttrEvent event(OfAttrEvent::TYPE_PRESET);
    raise_object_attr_changed(event);
    if (applied == index && !m_def->rare().presets.empty()) apply_preset(0u);
}

void OfAttr::remove_preset(const CoreString& label)
{
    const int index = get_preset_index(label);
    if (index < 0) {
        CORE_LOG_WARNING("Attribute '" << attr_path(*this) << "', failed to remove preset: label '" << label
                                       << "' not found.\n");
        return;
    }
    remove_preset(static_cast<unsigned int>(index));
}

void OfAttr::remove_all_presets()
{
    // An empty list raises no event. Unlike remove_preset, clearing the list leaves the
    // attribute's value as it stands.
    if (m_def->rare().presets.empty()) return;
    of_attr_def::edit(m_def, this).edit_rare().presets.clear();
    OfAttrEvent event(OfAttrEvent::TYPE_PRESET);
    raise_object_attr_changed(event);
}

// Builds the text of the current value and returns the first preset whose value equals it. For an
// embedded-object attribute, a null reference or a disabled one the text stays empty, so a preset
// with an empty value matches. Without a match the result is 0xFFFFFFFF, which
// get_applied_preset_label turns into an empty label through its range test.
unsigned int OfAttr::get_applied_preset_index() const
{
    CoreString text;
    const Type type = get_type();
    if (type == TYPE_REFERENCE) {
        const OfAttrShared* share = get_source_share();
        for (unsigned int i = 0; i < share->get_count(); ++i) {
            const bool disabled = share->disabled && share->disabled->exists(i);
            // A list shows its first visible value; other containers their first.
            if (disabled && is_list()) continue;
            const OfObject* object = reference_pool().get(entry(share->values[i]).pages[0].reference)->object;
            if (!disabled && object && !object->is_disabled()) {
                const OfContext* context = m_object->get_context();
                text = context ? context->get_object_path(*object) : object->get_full_name();
            }
            break;
        }
    } else if (type != TYPE_OBJECT) {
        text = get_string(0, VALUE_PAGE_LIVE, is_list() && type == TYPE_STRING);
    }
    for (size_t i = 0; i < m_def->rare().presets.size(); ++i)
        if (m_def->rare().presets[i].value == text) return static_cast<unsigned int>(i);
    return 0xFFFFFFFFu;
}

CoreString OfAttr::get_applied_preset_label() const
{
    const unsigned int index = get_applied_preset_index();
    return index < m_def->rare().presets.size() ? m_def->rare().presets[index].label : CoreString();
}

void OfAttr::get_preset_hints(CoreArray<bool>& hints) const { m_object->get_attr_preset_hints(hints, *this); }

void OfAttr::get_tag_candidates(CoreVector<CoreString>& candidates, CoreArray<bool>& hints) const
{
    // Without an enumeration the definition's callback, if there is one, supplies both candidates
    // and hints. With one, the preset labels are appended and the object supplies the hints.
    if (!m_def->rare().enumeration) {
        if (m_def->rare().tag_candidates) m_def->rare().tag_candidates(*m_object, *this, candidates, hints);
        return;
    }
    for (const auto& preset : m_def->rare().presets) candidates.add(preset.label);
    m_object->get_attr_preset_hints(hints, *this);
}

void OfAttr::populate_presets_from_enum()
{
    if (m_def->has_rare())
        of_attr_def::edit(m_def, this).edit_rare().presets.clear();
    if (const OfEnum* enumeration = m_def->rare().enumeration) {
        for (unsigned int i = 0; i < enumeration->get_value_count(); ++i) {
            const CoreString& label = enumeration->get_label(i);
            CoreString value;
            // The preset value has to equal what the attribute's text will read as, or it would
            // not be recognised as applied. An entry labelled "Low" with value 2 gives "Low" under
            // the enum hint and "2" otherwise.
            if (get_visual_hint() == VISUAL_HINT_ENUM) value = label;
            else value += enumeration->get_value(i);
            of_attr_def::edit(m_def, this).edit_rare().presets.push_back({label, value, nullptr});
        }
    }
    // Before initialization only the list is rebuilt: no event is filed and no dirtiness is sent.
    if (!is_initialized()) return;
    OfAttrEvent event(OfAttrEvent::TYPE_SET_VALUE);
    event.m_count = get_value_count();
    add_event(std::move(event));
    send_dirtiness(m_output_dirtiness, 0);
}
