/*
 * Keeps, for each class name, an ordered list of widget class names whose first one is the
 * default, and loads and saves that table as serial text. A change of the table ends in an event
 * on the application, unless the table is a scratch one. Loading parses into such a scratch table
 * and copies it over only when the whole text is good, so a refused text changes nothing. Saving
 * writes each list backwards, because reading puts each entry at the front. A file that was found
 * but could not be read is remembered, and save refuses to write over it.
 */
#include "qd_application/app_associations.h"

#include <algorithm>
#include <memory>

#include "qd_application/app_object.h"
#include "qd_base/core_log.h"
#include "qd_of/of_class.h"
#include "qd_of/of_object.h"
#include "qd_system/sys_file.h"
#include "qd_system/sys_filesystem.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_file.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_value.h"

namespace {

// Class names are identifiers; nothing else is kept, so that every table
// writes as text that reads back.
bool is_class_name(const CoreString& name)
{
    if (name.is_empty()) return false;
    for (unsigned int i = 0; i < name.get_length(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

}  // namespace

AssociationsData::AssociationsData(AppObject& app) : m_app(app) {}

const char* const AssociationsData::s_event_changed = "EVT_ID_OPEN_WITH_ASSOCIATIONS_CHANGED";

// The widget and the type together identify an entry, so one widget can stand in a list twice,
// once as the user's and once built in. Adding an entry that is there already, without the default
// flag, changes nothing and raises no event.
void AssociationsData::add(const CoreString& class_name, const CoreString& widget_class_name, const bool& as_default,
                           const bool& user)
{
    if (!is_class_name(class_name) || !is_class_name(widget_class_name)) return;
    const Type type = user ? TYPE_USER : TYPE_BUILTIN;
    // This makes the row when it is missing, which is why the names are checked first. A new row
    // receives an entry below, so no empty row stays in the table.
    std::vector<Entry>& widgets = m_table[class_name];
    const auto at = std::find_if(widgets.begin(), widgets.end(), [&](const Entry& e) {
        return e.widget == widget_class_name && e.type == type;
    });
    if (!as_default) {
        if (at != widgets.end()) return;
        widgets.push_back(Entry{widget_class_name, type});
        notify_changed();
        return;
    }
    // The first test matters for an empty list, where begin and end are equal and the widget still
    // has to be inserted.
    if (at != widgets.end() && at == widgets.begin()) return;  // already the default
    // Erasing makes the iterator invalid, so the insert asks for begin again. With A, B, C, making
    // C the default gives C, A, B.
    if (at != widgets.end()) widgets.erase(at);
    widgets.insert(widgets.begin(), Entry{widget_class_name, type});
    notify_changed();
}

void AssociationsData::notify_changed() const
{
    if (m_notify) m_app.raise_event(s_event_changed);
}

void AssociationsData::clear()
{
    if (m_table.empty()) return;
    m_table.clear();
    notify_changed();
}

bool AssociationsData::remove(const CoreString& class_name, const CoreString& widget_class_name, const bool& user)
{
    const auto found = m_table.find(class_name);
    if (found == m_table.end()) return false;
    const Type type = user ? TYPE_USER : TYPE_BUILTIN;
    std::vector<Entry>& widgets = found->second;
    const auto at = std::find_if(widgets.begin(), widgets.end(), [&](const Entry& e) {
        return e.widget == widget_class_name && e.type == type;
    });
    if (at == widgets.end()) return false;
    widgets.erase(at);
    // The row goes with its last entry, so that same_table finds no difference between a class
    // emptied this way and one never added. The widgets reference is dead after this.
    if (widgets.empty()) m_table.erase(found);
    notify_changed();
    return true;
}

void AssociationsData::copy_from(const AssociationsData& other)
{
    // An equal table is left alone and raises no event. Only the rows are copied: the application
    // and the notify flag stay those of this table.
    if (&other == this || same_table(other)) return;
    m_table = other.m_table;
    notify_changed();
}

bool AssociationsData::same_table(const AssociationsData& other) const
{
    // With equal row counts it is enough to find this table's names in the other one. The order
    // within a row counts, since its first entry is the default.
    if (m_table.size() != other.m_table.size()) return false;
    for (const auto& [name, widgets] : m_table) {
        const auto found = other.m_table.find(name);
        if (found == other.m_table.end() || found->second.size() != widgets.size()) return false;
        for (size_t i = 0; i < widgets.size(); ++i)
            if (widgets[i].widget != found->second[i].widget || widgets[i].type != found->second[i].type) return false;
    }
    return true;
}

CoreVector<CoreString> AssociationsData::get(const CoreString& class_name) const
{
    // A widget that is both the user's and built in is listed once, at the place of its first
    // entry.
    CoreVector<CoreString> out;
    const auto found = m_table.find(class_name);
    if (found != m_table.end())
        for (const Entry& e : found->second)
            if (!out.exists(e.widget)) out.add(e.widget);
    return out;
}

CoreVector<CoreString> AssociationsData::get(const CoreString& class_name, const Type& type) const
{
    // No test for duplicates is needed, because add keeps at most one entry for a widget and type.
    CoreVector<CoreString> out;
    const auto found = m_table.find(class_name);
    if (found != m_table.end())
        for (const Entry& e : found->second)
            if (e.type == type) out.add(e.widget);
    return out;
}

CoreString AssociationsData::get_default(const CoreString& class_name) const
{
    const CoreVector<CoreString> widgets = get(class_name);
    return widgets.is_empty() ? CoreString() : widgets[0];
}

CoreString AssociationsData::get_default(const OfItem& item, const bool& inherited,
                                         const CoreBasicArray<CoreString>* class_names) const
{
    const CoreVector<CoreString> widgets = get(item, inherited, class_names);
    return widgets.is_empty() ? CoreString() : widgets[0];
}

CoreVector<CoreString> AssociationsData::get(const OfItem& item, const bool& inherited,
                                             const CoreBasicArray<CoreString>* class_names) const
{
    std::vector<CoreString> chain;
    if (const OfObject* object = item.to_object()) {
        for (const OfClass* cls = &object->get_class(); cls; cls = inherited ? cls->get_base_class() : nullptr)
            chain.push_back(cls->get_name());
    } else {
        chain.push_back("Context");
    }
    CoreVector<CoreString> out;
    // A widget keeps the place it got from the nearest class: with A, B on the class and B, C on
    // its base, the result is A, B, C.
    for (const CoreString& name : chain) {
        for (const CoreString& widget : get(name)) {
            if (class_names && !class_names->exists(widget)) continue;
            if (!out.exists(widget)) out.add(widget);
        }
    }
    return out;
}

// ---- The user's file ------------------------------------------------------------------------------

namespace {

const char* const s_entry = "association";
// This is 16777216 bytes, so a size that passes the limit also fits the unsigned int length of
// load_text.
constexpr long long s_max_file_size = 16ll << 20;

}  // namespace

CoreString AppOpenWithAssociations::get_user_filename() const
{
    return get_application().get_config().get_app_prefs_path() + "associations";
}

bool AppOpenWithAssociations::load_text(const char* text, const unsigned int& length)
{
    AssociationsData read(get_application());
    read.set_notify(false);  // a scratch table: only the final copy is a change
    // A length of zero counts as blank too, so an empty file loads as an empty table.
    bool blank = true;
    for (unsigned int i = 0; i < length && blank; ++i)
        blank = text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r';
    if (blank) {  // the file of an empty table
        copy_from(read);
        return true;
    }
    ParserGroup group;
    if (!group.set_text(text, length, default_parser_serial_version, nullptr)) return false;
    for (const ParserEntry* entry : group.get_all_entries()) {
        if (!entry) return false;
        // The header lines the writer puts first ("#..._Version").
        if (entry->get_name().begins_with("#")) continue;
        if (entry->get_name() != s_entry || entry->get_value_count() != 4) return false;
        if (!entry->is_value_string(0) || !entry->is_value_string(1) || !entry->is_value_bool(2) ||
            !entry->is_value_int(3))
            return false;
        const int type = entry->get_int(3);
        const CoreString& class_name = entry->get_string(0);
        const CoreString& widget = entry->get_string(1);
        // The names are tested here because add would drop a bad one silently, and the text has to
        // be refused as a whole.
        if ((type != TYPE_USER && type != TYPE_BUILTIN) || !is_class_name(class_name) || !is_class_name(widget))
            return false;
        // In file order: a default read later goes first.
        read.add(class_name, widget, entry->get_bool(2), type == TYPE_USER);
    }
    copy_from(read);
    return true;
}

bool AppOpenWithAssociations::load(const CoreString& path)
{
    // A missing file returns before the path is marked as unreadable, so a first save can still
    // create it.
    if (!SysFilesystem::is_regular_file(path)) return false;
    // A file there that is not read back stays as the user left it.
    m_unreadable = path;
    const unsigned long long size = SysFilesystem::get_file_size(path);
    if (size > static_cast<unsigned long long>(s_max_file_size)) return false;
    SysFile file;
    if (!file.open(path, SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_BINARY)) return false;
    // One byte more than the size, so that an empty file still asks for a real block. A failed
    // allocation gives null here instead of throwing.
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[size + 1]);
    if (!bytes) return false;
    const long long read = file.read(bytes.get(), 1, static_cast<long long>(size));
    file.close();
    if (read != static_cast<long long>(size)) return false;
    if (!load_text(bytes.get(), static_cast<unsigned int>(size))) {
        CORE_LOG_ERROR("AppOpenWithAssociations.load: '" << path << "' is not an associations file: it is not read.\n");
        return false;
    }
    m_unreadable.clear();
    return true;
}

void AppOpenWithAssociations::fill(ParserGroup& group) const
{
    for (const auto& [class_name, widgets] : get_table()) {
        // Written last first, so that reading them back in order (each a
        // default, to the front) gives this order.
        for (size_t i = widgets.size(); i-- > 0;) {
            // For a list B, A the entries are written A, B. Reading puts A first, then B in front
            // of it, and the list is B, A again.
            ParserEntry* entry = group.add_entry(s_entry);
            entry->add_string(class_name);
            entry->add_string(widgets[i].widget);
            entry->add_bool(true);
            entry->add_int(static_cast<int>(widgets[i].type));
        }
    }
}

CoreString AppOpenWithAssociations::get_text() const
{
    ParserGroup group;
    fill(group);
    CoreString text;
    group.get_text(text, false, true, 0);
    return text;
}

bool AppOpenWithAssociations::save(const CoreString& path) const
{
    // The paths are compared as texts, so the table can still be saved to another path while the
    // unread file is kept.
    if (!m_unreadable.is_empty() && m_unreadable == path) {
        CORE_LOG_ERROR("AppOpenWithAssociations.save: '" << path
                                                         << "' could not be read when it was loaded: it is kept, and "
                                                            "these associations are not saved over it.\n");
        return false;
    }
    const CoreString folder = SysFilesystem::get_folder(path);
    if (!folder.is_empty() && !SysFilesystem::folder_exists(folder) && !SysFilesystem::create_folder(folder, true))
        return false;
    ParserGroup* root = new ParserGroup();
    fill(*root);
    ParserFile file(*root);
    if (file.write(ParserFile::MODE_TEXT, path, CoreString())) return true;
    CORE_LOG_ERROR("AppOpenWithAssociations.save: cannot write '" << path << "': the previous file is kept.\n");
    return false;
}
