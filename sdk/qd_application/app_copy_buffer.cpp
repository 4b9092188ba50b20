/*
 * Serialises attributes into parser entries held oldest first, and passes a chosen entry to the
 * application's builtin commands to paste. The buffer owns its entries, so a pointer from a getter
 * dangles once clear runs or add_entry drops that entry.
 */
#include "qd_application/app_copy_buffer.h"

#include "qd_application/app_object.h"
#include "qd_base/core_log.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_serial_options.h"
#include "qd_text_parser/parser_entry.h"

AppCopyBuffer::AppCopyBuffer(AppObject& app) : m_app(app) {}

// Defined here, where ParserEntry is complete: the header only declares it, and unique_ptr needs
// the full type to delete.
AppCopyBuffer::~AppCopyBuffer() = default;

void AppCopyBuffer::clear() { m_entries.clear(); }

const ParserEntry* AppCopyBuffer::get_entry(const unsigned int& i) const
{
    return i < m_entries.size() ? m_entries[i].get() : nullptr;
}

const ParserEntry* AppCopyBuffer::get_last_entry() const { return m_entries.empty() ? nullptr : m_entries.back().get(); }

void AppCopyBuffer::add_entry(const OfAttr& attr)
{
    // Everything the attribute holds, inherited values included, and no
    // declaration: the entry is read into attributes of other objects.
    OfSerialOptions options(m_app, OfSerialOptions::MODE_COPY);
    options.m_force_group = true;
    options.m_write_inherited_values = true;
    options.m_no_declarations = true;
    std::unique_ptr<ParserEntry> entry(attr.serialize(options));
    if (!entry) return;
    // At 64 entries index 0 goes first, so every kept entry moves down one index. A failed
    // serialisation returned earlier and dropped nothing.
    if (m_entries.size() >= s_max_entries) m_entries.erase(m_entries.begin());
    m_entries.push_back(std::move(entry));
}

bool AppCopyBuffer::paste_buffer(const int& mode, const ParserEntry* entry, const CoreBasicArray<OfAttr*>& attributes,
                                 void* data)
{
    if (!entry) {
        CORE_LOG_ERROR("AppCopyBuffer.paste_buffer: there is no entry to paste.\n");
        return false;
    }
    return m_app.get_builtin_commands().paste_attributes(mode, *entry, attributes, data);
}
