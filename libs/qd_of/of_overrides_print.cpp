// Printing the override tree to the log: which objects are overridden, by
// which sources and for which reasons, and on request the entries, initial
// states, revert states and flags of each attribute override.

#include "qd_base/core_log.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_attr_state.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_overrides.h"
#include "qd_of/of_serial_options.h"
#include "qd_text_parser/parser_entry.h"

namespace {
// Serves both as the level of the messages and as the level tested before printing starts, so no
// text is built for a log that would drop it.
constexpr int s_print_level = CoreLogHandler::LEVEL_INFO;

// Each piece of a line is a message of its own.
void put(const CoreBasicString& text) { CoreLogHandler::s_main_log_handler.log(s_print_level, text); }

CoreString dashes(const unsigned int& count)
{
    CoreString line;
    for (unsigned int i = 0; i < count; ++i) line += "-";
    return line;
}

CoreString entry_text(const ParserEntry& entry)
{
    CoreString text;
    entry.get_text(text, false, 1);
    return text;
}

// "- " or " . ", then the index when the stack holds more than one record.
CoreString record_head(const char* bullet, const unsigned int& index, const unsigned int& count)
{
    // With three records, the one at index 1 starts with "- 1) "; a lone record gets just "- ".
    CoreString head(bullet);
    if (count != 1) {
        head += index;
        head += ") ";
    }
    return head;
}

// An empty context path stands for the top override context, and group_object() reads it the same
// way.
CoreString source_text(const OverrideSource& source)
{
    if (source.m_context_path.is_empty()) return CoreString(" (local override)");
    return CoreString(" (from context : '") + source.m_context_path + "')";
}

// The override group object that a record came from: the group index-th
// value of the "override_groups" list of the source context.
const OfObject* group_object(const OfContext* top, const OverrideSource& source)
{
    if (!top) return nullptr;
    // The named context may not exist; its null passes through the next line and ends in a null
    // result instead of an access.
    const OfContext* context = source.m_context_path.is_empty() ? top : top->context_exists(source.m_context_path);
    const OfAttr* groups = context ? context->attribute_exists("override_groups") : nullptr;
    // A group index past the end of the list, such as 2 with two groups, also gives null, and
    // group_text() then prints its failure text.
    if (!groups || source.m_group_index >= groups->get_value_count()) return nullptr;
    return groups->get_object(source.m_group_index, OfAttr::VALUE_PAGE_LIVE);
}

CoreString group_text(const OfContext* top, const OverrideSource& source, const char* failure)
{
    CoreString text("; from override set (");
    text += source.m_group_index;
    text += ") '";
    const OfObject* group = group_object(top, source);
    text += group ? group->get_full_name() : CoreString(failure);
    text += "'\n";
    return text;
}

CoreString state_text(const char* label, const OfAttrState* state)
{
    CoreString text(label);
    if (!state) return text + " =0\n";
    // The entry is owned here and freed on return. When serialize() gives null, the line holds
    // just the label.
    std::unique_ptr<ParserEntry> entry(state->serialize());
    text += " ";
    if (entry) text += entry_text(*entry);
    return text + "\n";
}
} // namespace

// Goes through the tree twice. An object record with content is listed under one of the two
// headings: APPLIED if its object is found below the top context, STORED if not.
void OfOverrides::print(CoreString title, bool details) const
{
    if (!core_log_admits(s_print_level)) return;
    const CoreString line = dashes(83) + "\n";
    put(line);
    if (!title.is_empty()) put(title + ":\n");
    put(dashes(38) + " APPLIED :\n");
    do_print(OVERRIDE_STATE_APPLIED, details);
    put(dashes(38) + " STORED :\n");
    do_print(OVERRIDE_STATE_STORED, details);
    put(line);
}

void OfOverrides::do_print(const OverrideState& state, bool details) const
{
    // A store without a tree leaves both headings empty.
    if (!core_log_admits(s_print_level) || !m_override_tree) return;
    const OfContext* top = get_top_override_context();
    const CoreString& options_name = OfContext::get_options_object_name();
    for (auto it = m_override_tree->begin(); it != m_override_tree->end(); ++it) {
        const CoreString& key = it.get_key();
        const ObjectOverrides* overrides = it.get_value().get();
        if (!overrides || (overrides->m_stack.is_empty() && overrides->m_attribute_overrides.is_empty())) continue;
        OfObject* object = nullptr;
        // Without a top context no object is looked up, so every record with content falls to the
        // STORED pass.
        if (top) get_overridden_object(*top, key, object);
        // Both tests must agree: the APPLIED pass keeps records with a live object, the STORED
        // pass those without one.
        if ((state == OVERRIDE_STATE_APPLIED) != (object != nullptr)) continue;
        // The settings of a context are kept under its options object. The cut takes off that name
        // alone, so the slash before it stays: the record for context sub prints as Context
        // 'sub/'.
        if (key.ends_with(options_name))
            put(CoreString("Context '") + key.sub_string(0, key.get_length() - options_name.get_length()) +
                "' :\n");
        else
            put(CoreString("Object '") + key + "' :\n");
        const unsigned int count = overrides->m_stack.get_count();
        for (unsigned int i = 0; i < count; ++i) {
            const ObjectOverrideInfos& record = overrides->m_stack[i];
            // Reason, source and group form one line in the log; the last piece brings the line
            // break in both cases.
            put(record_head("- ", i, count) + ObjectOverrideInfos::get_object_reason(record.m_reasons));
            put(source_text(record.m_source));
            put(record.is_from_override_group()
                    ? group_text(top, record.m_source, "FAILED TO RETRIEVE RELATED override set")
                    : CoreString("\n"));
            for (const ObjectOverrideInfos::CustomAttrInfos& custom : record.m_custom_attributes)
                put(CoreString("      * Custom Attribute ") + (custom.m_removed ? "Destroyed" : "Created") + " : " +
                    custom.m_name + "\n");
            for (const ObjectOverrideInfos::CamAttrInfos& cam : record.m_cams)
                put(CoreString("      * CAM Attribute ") + (cam.m_removed ? "Destroyed" : "Created") + " : " +
                    cam.m_name + "\n");
        }
        if (overrides->m_attribute_overrides.is_empty()) continue;
        // A live object can have applied and stored attribute overrides side by side, and the
        // applied ones come first. For an object that was not found, only the stored ones are
        // listed.
        if (state == OVERRIDE_STATE_APPLIED)
            do_print_attributes(top, *overrides, OVERRIDE_STATE_APPLIED, object, details);
        do_print_attributes(top, *overrides, OVERRIDE_STATE_STORED, object, details);
    }
}

void OfOverrides::do_print_attributes(const OfContext* top_context, const ObjectOverrides& overrides,
                                      const OverrideState& state, const OfObject* object, bool details) const
{
    for (const std::unique_ptr<AttributeOverrides>& attribute : overrides.m_attribute_overrides) {
        if (!attribute || attribute->is_partially_applied() != (state == OVERRIDE_STATE_APPLIED)) continue;
        // The mark is for stored overrides shown below a live object, where the APPLIED heading
        // alone would mislead.
        if (!attribute->is_partially_applied() && object)
            put(CoreString("- (STORED) attribute'") + attribute->m_name + "':\n");
        else
            put(CoreString("- attribute '") + attribute->m_name + "':\n");
        if (details) {
            // The revert state and flags come from the live attribute; without one the whole block
            // is left out, the initial state included.
            if (const OfAttr* live = attribute->get_attr()) {
                put(state_text("m_initial_state", attribute->m_initial_state.get()));
                put(state_text("m_revert", live->get_revert_state()));
                put(CoreString("\t") + live->get_flags_names() + "\n");
            }
        }
        const unsigned int count = attribute->m_stack.get_count();
        for (unsigned int i = 0; i < count; ++i) {
            const AttributeOverrideInfos& record = attribute->m_stack[i];
            put(record_head(" . ", i, count) + AttributeOverrideInfos::get_attribute_reason(record.m_reasons));
            put(source_text(record.m_source));
            // The entry goes on lines of its own between the source and the group; a record
            // without an entry gives an empty line there.
            if (details) put(CoreString("\n") + (record.m_entry ? entry_text(*record.m_entry) : CoreString()) + "\n");
            put(record.is_from_override_group()
                    ? group_text(top_context, record.m_source, "FAILED TO RETRIEVE RELATED OVERRIDE SET")
                    : CoreString("\n"));
        }
    }
}

void OfOverrides::print_serial(CoreString title) const
{
    if (!core_log_admits(s_print_level)) return;
    CoreString text;
    // When nothing is serialized the text stays empty, and a title, if given, is still printed.
    std::unique_ptr<ParserEntry> entry(serialize(OfSerialOptions::get_default()));
    if (entry) entry->get_text(text, true, 1);
    put(title.is_empty() ? text + "\n" : title + ": " + text + "\n");
}
