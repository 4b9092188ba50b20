// The tag-list presets file: type groups at the root, "preset" groups in
// them, each with a "name" and its "values". Every count and kind is
// checked before a value is read: an entry that does not fit is passed over.
#include <new>

#include "qd_application/app_preferences.h"
#include "qd_editors/editors/ae_attr_tag_list_field.h"
#include "qd_gui/application/gui_app.h"
#include "qd_system/sys_file.h"
#include "qd_system/sys_filesystem.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_file.h"
#include "qd_text_parser/parser_group.h"

namespace {

// The group an entry holds as its only value, or null.
ParserGroup* group_of(ParserEntry* entry)
{
    return entry && entry->is_group() ? entry->get_group(0) : nullptr;
}

AEAttrTagListField::Preset read_preset(const ParserGroup& group)
{
    AEAttrTagListField::Preset preset;
    // A missing name, or one that is no text, leaves the name empty.
    if (const ParserEntry* name = group.get_entry(CoreString("name")))
        if (name->get_value_count() > 0 && name->is_value_string(0)) preset.m_name = name->get_string(0);
    if (const ParserEntry* values = group.get_entry(CoreString("values")))
        for (unsigned int i = 0; i < values->get_value_count(); ++i)
            if (values->is_value_string(i)) preset.m_values.add(values->get_string(i));
    return preset;
}

}  // namespace

void AEAttrTagListField::read_presets(const ParserGroup& root, PresetTable& table)
{
    for (unsigned int i = 0; i < root.get_entry_count(); ++i) {
        ParserEntry* type = root.get_entry(i);
        const ParserGroup* presets = group_of(type);
        if (!presets) continue;
        const CoreString key = type->get_name().get_lower_case();
        CoreVector<Preset>* list = table.get(key);
        if (!list) {
            table.set(key, CoreVector<Preset>());
            list = table.get(key);
        }
        for (unsigned int j = 0; j < presets->get_entry_count(); ++j) {
            ParserEntry* entry = presets->get_entry(j);
            if (!entry || !(entry->get_name() == "preset")) continue;
            if (const ParserGroup* group = group_of(entry)) list->add(read_preset(*group));
        }
    }
}

void AEAttrTagListField::load_presets(const CoreString& path, PresetTable& table)
{
    // Nothing to read is no fault: the table stays empty without a word.
    if (path.is_empty() || !SysFilesystem::file_exists(path) || !SysFilesystem::is_regular_file(path)) return;
    {
        SysFile probe(path, SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_BINARY);
        if (!probe.is_opened()) return;
    }
    try {
        ParserFile file{CoreString()};
        if (!file.read(path, CoreString(), nullptr)) return;
        read_presets(file.get_root(), table);
    } catch (const std::bad_alloc&) {
        // A file loads whole or not at all.
        table.remove_all();
    }
}

std::unique_ptr<AEAttrTagListField::PresetTable>& AEAttrTagListField::presets_slot()
{
    static std::unique_ptr<PresetTable> s_table;
    return s_table;
}

AEAttrTagListField::PresetTable& AEAttrTagListField::get_presets()
{
    std::unique_ptr<PresetTable>& table = presets_slot();
    if (table) return *table;
    // Kept whatever the file holds: it is read once per process.
    table = std::make_unique<PresetTable>();
    CoreString path;
    if (const AppItemPreferences* item = get_application().get_preferences().get_item("user_interface", "tags_list_file"))
        path = item->get_string_value();
    load_presets(path, *table);
    return *table;
}
