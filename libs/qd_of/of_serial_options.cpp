/*
 * Holds the settings of a framework read or write and moves item paths from a prefix to a
 * replacement. The replacement is plain text or a context whose full name is built on first use,
 * which const readers can do because those fields are mutable. One process-wide default is built
 * from an app; until then readers share a plain instance.
 */
#include "qd_of/of_serial_options.h"

#include <memory>

#include "qd_of/of_app.h"
#include "qd_of/of_context.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {
std::unique_ptr<OfSerialOptions>& default_options()
{
    static std::unique_ptr<OfSerialOptions> options;
    return options;
}
} // namespace

OfSerialOptions::OfSerialOptions(OfApp& app, const Mode& mode)
{
    m_mode = mode;
    if (mode == MODE_COPY || mode == MODE_PASTE) {
        m_clipboard = 1;
        m_clipboard_prefix = "__clipboard_";
    }
    m_project_version = app.get_current_project_version();
    m_object_framework_version = app.get_current_object_framework_version();
}

OfSerialOptions::OfSerialOptions(const OfSerialOptions& other) : OfSerialOptionsFields(other)
{
    // With the budget off, can_load() is true for the copy even if the source has used up its own.
    // Assignment differs: it carries both fields over.
    m_use_nb_load = false;
    m_nb_load = 0;
}

const OfSerialOptions& OfSerialOptions::operator=(const OfSerialOptions& other)
{
    if (this != &other) OfSerialOptionsFields::operator=(other);
    return *this;
}

void OfSerialOptions::set_path_replacement(const OfContext& context)
{
    m_path_replacement.clear();
    // Only the address is kept, so the context must live until get_path_replacement() first runs,
    // also for copies made before that.
    m_path_replacement_context = &context;
}

const CoreString& OfSerialOptions::get_path_replacement() const
{
    if (m_path_replacement_context) {
        m_path_replacement = m_path_replacement_context->build_full_name();
        // Dropping the pointer makes later calls return the stored text, so the name is built once
        // and a later rename is not picked up.
        m_path_replacement_context = nullptr;
    }
    return m_path_replacement;
}

CoreString OfSerialOptions::get_item_path(const CoreString& path) const
{
    // A path equal to the prefix comes back unchanged too, and this length test keeps path[length]
    // below within the string.
    if (m_path_prefix.is_empty() || !has_path_replacement() || m_path_prefix.get_length() >= path.get_length())
        return path;
    if (!path.begins_with(m_path_prefix)) return path;
    // Whole names only: "project://shot1" is no prefix of "project://shot10".
    const unsigned int length = m_path_prefix.get_length();
    const char next = path[length];
    if (m_path_prefix[length - 1] != '/' && next != '/' && next != '.') return path;
    return get_path_replacement() + path.sub_string(length);
}

void OfSerialOptions::read_resources(const ParserGroup& group) const
{
    ParserEntry* holder = group.get_keyword("#resources");
    if (!holder || holder->get_value_count() < 1 || !holder->is_value_group(0)) return;
    const ParserGroup& entries = *holder->get_group(0);
    for (unsigned int i = 0; i < entries.get_entry_count(); ++i) {
        ParserEntry* resource = entries.get_entry(i);
        if (resource->get_value_count() > 0 && resource->is_value_string(0) &&
            !m_resources.contains(resource->get_string(0)))
            m_resources.set(resource->get_string(0), resource);
    }
}

void OfSerialOptions::create_default_options(OfApp& app)
{
    // Only the first call builds the options; a later call, even with another app, keeps the
    // versions read then.
    if (!default_options()) default_options() = std::make_unique<OfSerialOptions>(app, MODE_DEFAULT);
}

const OfSerialOptions& OfSerialOptions::get_default()
{
    // Readers used before any factory exists get the plain defaults.
    static const OfSerialOptions plain;
    return default_options() ? *default_options() : plain;
}

CoreString OfSerialOptions::get_mode_paste_label(const ModePasteAdvanced& mode)
{
    switch (mode) {
    case MODE_PASTE_ATTR: return "paste_attr";
    case MODE_PASTE_ATTR_VALUE: return "paste_attr_value";
    case MODE_PASTE_ATTR_ANIMATION: return "paste_attr_animation";
    case MODE_PASTE_ATTR_TEXTURE: return "paste_attr_texture";
    default: return "unknown";
    }
}
