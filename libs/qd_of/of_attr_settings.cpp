// Attribute settings (named entries in the value share), UI data (string
// pairs per attribute in one process-wide table) and the flag word.

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/private/of_attr_commands.h"
#include "qd_of/private/of_attr_storage.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

using namespace of_attr_storage;

// ---- Settings storage ---------------------------------------------------------------------

OfAttrSettings::OfAttrSettings(const OfAttrSettings& other)
{
    // Copies deeply: every ParserEntry is duplicated, so two shares never own the same one.
    // construct_share and adopt_copy depend on this when they give an attribute settings of its
    // own.
    entries.reserve(other.entries.size());
    for (const auto& pair : other.entries) entries.emplace_back(pair.first, std::make_unique<ParserEntry>(*pair.second));
}

// Searches in the order of adding and returns null for an unknown key. The entry stays owned by
// this object: the pointer survives growth of the list, because entries sit behind unique_ptr, but
// not removal of its key.
ParserEntry* OfAttrSettings::find(const CoreString& key) const
{
    for (const auto& pair : entries)
        if (pair.first == key) return pair.second.get();
    return nullptr;
}

namespace {

// An add_settings call put off while the attribute is locked. Key and entry are copies, since the
// caller's may be gone at replay; data is a bare pointer and has to stay valid until then.
struct CmdDataAddSettings : public CmdDataAttr {
    CmdDataAddSettings(const OfAttr& attr, const CoreString& k, const ParserEntry& e, void* d)
        : CmdDataAttr(attr), key(k), entry(e), data(d)
    {
    }
    CoreString key;
    ParserEntry entry;
    void* data;
};

// Goes through add_settings again, so the duplicate tests run against the state at replay time. If
// the command no longer yields an attribute, nothing is done.
void replay_add_settings(OfCommandData* record)
{
    auto* command = static_cast<CmdDataAddSettings*>(record);
    if (OfAttr* attr = command->get()) attr->add_settings(command->key, command->entry, command->data);
}

// The text form serves as the test for equality in add_settings: two entries count as the same
// when they would be written alike.
CoreString entry_text(const ParserEntry& entry)
{
    CoreString text;
    entry.get_text(text, false, 0);
    return text;
}

ParserEntry* find_settings(const OfAttrShared* share, const CoreString& key)
{
    // A missing share and a share that never had settings give the same answer, null.
    return share && share->settings ? share->settings->find(key) : nullptr;
}

unsigned int settings_count(const OfAttrShared* share)
{
    return share && share->settings ? static_cast<unsigned int>(share->settings->entries.size()) : 0;
}

void settings_keys(const OfAttrShared* share, CoreVector<CoreString>& keys)
{
    // Emptied before the early return, so the caller never keeps keys from an earlier call.
    keys.remove_all();
    if (!share || !share->settings) return;
    for (const auto& pair : share->settings->entries) keys.add(pair.first);
}

// The attribute's path in messages: a context's options object goes by its context.
CoreString message_path(const OfAttr& attr) { return attr.get_full_name(); }

} // namespace

// ---- Settings -----------------------------------------------------------------------------

void OfAttr::add_settings(const CoreString& key, const ParserEntry& entry, void* data)
{
    if (stop_evaluation_if_locked(false)) {
        defer(&replay_add_settings, new CmdDataAddSettings(*this, key, entry, data));
        return;
    }
    flush_queue();
    // Looks at the settings the attribute currently reads, wherever they come from. Adding an
    // entry with the same text neither makes the attribute local nor sends an event.
    if (const ParserEntry* existing = find_settings(get_source_share(), key))
        if (entry_text(*existing) == entry_text(entry)) return;
    // Has to come before any write: until then m_shared may belong to another attribute, and
    // everyone reading that share would get the new key. It may also replace m_shared, so nothing
    // found earlier is reused below.
    make_local(true, data);
    if (!m_shared->settings) m_shared->settings = std::make_unique<OfAttrSettings>();
    // Reached with the key present only if its text differs. The old entry wins; to change a
    // setting, remove the key first.
    if (m_shared->settings->find(key)) {
        CORE_LOG_WARNING("Failed to add settings in attribute '" << message_path(*this) << "', key '" << key
                                                                  << "' already exists.\n");
        return;
    }
    m_shared->settings->entries.emplace_back(key, std::make_unique<ParserEntry>(entry));
    queue_event(OfAttrEvent::TYPE_SETTINGS, data, 0, CoreVector<unsigned int>());
}

void OfAttr::remove_settings(const CoreString& key, void* data)
{
    if (!m_shared->settings) return;
    auto& entries = m_shared->settings->entries;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->first != key) continue;
        // Erasing invalidates the iterator, hence the return right after the event. Keys are
        // unique, so there is no second match to look for, and an unknown key sends no event.
        entries.erase(it);
        queue_event(OfAttrEvent::TYPE_SETTINGS, data, 0, CoreVector<unsigned int>());
        return;
    }
}

void OfAttr::remove_all_settings(void* data)
{
    if (!m_shared->settings) return;
    m_shared->settings->entries.clear();
    queue_event(OfAttrEvent::TYPE_SETTINGS, data, 0, CoreVector<unsigned int>());
}

// The plain getters read through get_source_share, so an override, a disabled state or local
// muting decides whose settings are seen.
ParserEntry* OfAttr::settings_exists(const CoreString& key) const { return find_settings(get_source_share(), key); }
ParserEntry* OfAttr::get_settings(const CoreString& key) const { return find_settings(get_source_share(), key); }
unsigned int OfAttr::get_settings_count() const { return settings_count(get_source_share()); }
void OfAttr::get_settings_keys(CoreVector<CoreString>& keys) const { settings_keys(get_source_share(), keys); }
// The serialized getters read m_shared directly and ignore overrides, disabling and muting.
ParserEntry* OfAttr::serialized_settings_exists(const CoreString& key) const { return find_settings(m_shared, key); }
ParserEntry* OfAttr::get_serialized_settings(const CoreString& key) const { return find_settings(m_shared, key); }
unsigned int OfAttr::get_serialized_settings_count() const { return settings_count(m_shared); }
void OfAttr::get_serialized_settings_keys(CoreVector<CoreString>& keys) const { settings_keys(m_shared, keys); }

// ---- UI data ----------------------------------------------------------------------------------

namespace {

// The pairs of one attribute, in the order they were first set.
struct UiTable {
    std::vector<std::pair<CoreString, CoreString>> pairs;
    CoreString* find(const CoreString& key)
    {
        for (auto& pair : pairs)
            if (pair.first == key) return &pair.second;
        return nullptr;
    }
};

// Touched from the application thread only, like the attributes.
std::unordered_map<const OfAttr*, std::unique_ptr<UiTable>>& ui_tables()
{
    static auto* tables = new std::unordered_map<const OfAttr*, std::unique_ptr<UiTable>>();  // outlives static attributes
    return *tables;
}

// Looks up without inserting, unlike the operator[] in set_ui_data, so asking for UI data never
// creates a table.
UiTable* ui_table(const OfAttr* attr)
{
    auto& tables = ui_tables();
    const auto it = tables.find(attr);
    return it == tables.end() ? nullptr : it->second.get();
}

} // namespace

void OfAttr::set_ui_data(const CoreString& key, const CoreString& value)
{
    std::unique_ptr<UiTable>& table = ui_tables()[this];
    if (!table) table = std::make_unique<UiTable>();
    // Setting a known key again replaces the value in place, so the pair keeps its position and
    // serialize_uidata keeps its order.
    if (CoreString* existing = table->find(key)) *existing = value;
    else table->pairs.emplace_back(key, value);
}

CoreString* OfAttr::get_ui_data(const CoreString& key)
{
    UiTable* table = ui_table(this);
    return table ? table->find(key) : nullptr;
}

bool OfAttr::has_ui_data() const
{
    const UiTable* table = ui_table(this);
    // Clearing the last key leaves an empty table behind, so a table alone does not mean there is
    // data.
    return table && !table->pairs.empty();
}

void OfAttr::clear_ui_data(const CoreString& key)
{
    UiTable* table = ui_table(this);
    if (!table) return;
    for (auto it = table->pairs.begin(); it != table->pairs.end(); ++it)
        if (it->first == key) {
            table->pairs.erase(it);
            return;
        }
}

void OfAttr::clear_ui_data()
{
    auto& tables = ui_tables();
    // Tables are keyed by address: one left behind by a dead attribute would be found by a later
    // one at the same address.
    if (!tables.empty()) tables.erase(this);
}

ParserEntry* OfAttr::serialize_uidata() const
{
    const UiTable* table = ui_table(this);
    // Null means no table at all; a table emptied key by key still gives an entry with an empty
    // group.
    if (!table) return nullptr;
    auto entry = std::make_unique<ParserEntry>(CoreString("ui_settings"), ParserEntry::TYPE_IDENTIFIER, 0, 0);
    ParserGroup* group = entry->add_group(nullptr);
    for (const auto& pair : table->pairs)
        if (ParserEntry* item = group->add_entry(pair.first)) item->add_string(pair.second);
    // Ownership passes to the caller, who has to delete the entry.
    return entry.release();
}

void OfAttr::deserialize_uidata(const ParserGroup& group)
{
    // The group replaces the current pairs; it is not merged into them.
    clear_ui_data();
    for (unsigned int i = 0; i < group.get_entry_count(); ++i) {
        const ParserEntry* item = group.get_entry(i);
        // Items whose first value is missing or not a string are skipped, and the rest still load.
        if (item && item->get_value_count() > 0 && item->is_value_string(0))
            set_ui_data(item->get_name(), item->get_string(0));
    }
}

// ---- The flag word --------------------------------------------------------------------------------

void OfAttr::set_flags(const int& flags)
{
    // Read before the write below, because the event hands listeners the old word. It is a local,
    // so the pointer is good only during send_event.
    int previous = get_flags();
    m_flags = static_cast<uint32_t>(flags);
    // The XOR leaves the bits that changed: from 6 to 4 it gives 2. The event is sent only if the
    // texturable bit is among them.
    if ((previous ^ flags) & FLAG_TEXTURABLE) m_object->send_event("EVT_ID_OF_OBJECT_ATTR_FLAGS", this, &previous);
    // Each mirror sets its own instances in turn, so the word travels down the whole tree of
    // instances.
    for (OfObject* instance : m_object->get_instances())
        if (OfAttr* mirror = get_same_attr(instance))
            if (mirror != this) mirror->set_flags(flags);
}
