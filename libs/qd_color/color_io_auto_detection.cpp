/*
 * Finds the default colour space for a file extension, using one of two tables: a built-in one,
 * which can be edited and is saved with the preferences, and one read from a mapping file. Lookups
 * work on neither directly: set_active publishes a constant copy of the chosen table, and each
 * reader holds that copy through a shared pointer. Edits go to the built-in table and are
 * republished if it is the one in use. The mutex guards only the published pointer, so edits and
 * file loading must not run at the same time as each other.
 */
#include "qd_color/color_io_auto_detection.h"

#include "qd_appcore/app_base.h"
#include "qd_base/core_log.h"
#include "qd_color/color_io.h"
#include "qd_color/color_io_manager.h"
#include "qd_of/of_app.h"
#include "qd_system/sys_filesystem.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_file.h"
#include "qd_text_parser/parser_group.h"

std::unique_ptr<ColorIOAutoDetection> ColorIOAutoDetection::s_instance;

namespace {

// Returned by Table::find for an unknown name; as a row number it would lie past any real table.
const unsigned int s_none = 0xFFFFFFFFu;

CoreString builtin_space(const CoreString& name) { return ColorIOManager::BUILTIN_FAMILY + ColorIOManager::FAMILY_SEPARATOR + name; }

// Lookups split a list at the commas and compare whole pieces. "jpg, jpeg" must therefore be
// stored as "jpg,jpeg", or the second piece would be " jpeg" and never match.
CoreString without_spaces(const CoreString& text)
{
    CoreString result(text);
    result.replace(CoreBasicString(" "), CoreBasicString(""), true);
    return result;
}

}  // namespace

// ---- Tables --------------------------------------------------------------------------------

void ColorIOAutoDetection::Table::append(const CoreString& name, const CoreString& extension_list,
                                         const CoreString& color_space)
{
    // The three lists run in parallel, one index being one row, so whatever adds or removes must
    // do it in all three.
    names.add(name);
    extensions.add(without_spaces(extension_list));
    color_spaces.add(color_space);
}

void ColorIOAutoDetection::Table::insert_before_last(const CoreString& name, const CoreString& extension_list,
                                                     const CoreString& color_space)
{
    // An empty table has no last row to stay behind, and get_count() - 1 would wrap around to
    // 4294967295.
    if (names.is_empty()) {
        append(name, extension_list, color_space);
        return;
    }
    // Keeps the "default" row at the end. With the nine built-in rows last is 8: the new row takes
    // index 8 and "default" moves to 9.
    const unsigned int last = names.get_count() - 1;
    names.insert(name, last);
    extensions.insert(without_spaces(extension_list), last);
    color_spaces.insert(color_space, last);
}

// Compares the whole name and returns the first match, so a second row of the same name is not
// reached.
unsigned int ColorIOAutoDetection::Table::find(const CoreString& name) const
{
    for (unsigned int i = 0; i < names.get_count(); ++i)
        if (names[i] == name) return i;
    return s_none;
}

// ---- Lifetime --------------------------------------------------------------------------------

bool ColorIOAutoDetection::static_init(OfApp* app)
{
    // An instance that already exists is kept, and the application passed with a later call is
    // then ignored.
    if (!s_instance) s_instance = std::make_unique<ColorIOAutoDetection>(app);
    return true;
}

void ColorIOAutoDetection::destroy() { s_instance.reset(); }

ColorIOAutoDetection::ColorIOAutoDetection(OfApp* app) : m_app(app), m_file_read(false), m_file_in_use(false)
{
    const CoreString linear = builtin_space(ColorIOManager::BUILTIN_LINEAR);
    const CoreString srgb = builtin_space(ColorIOManager::BUILTIN_SRGB);
    const struct {
        const char* name;
        const char* extensions;
        const CoreString* space;
    } rows[] = {{"Open EXR", "exr, sxr", &linear}, {"Jpeg", "jpg, jpeg", &srgb}, {"Bitmap", "bmp", &srgb},
                {"Targa", "tga", &srgb},           {"Png", "png", &srgb},        {"Tiff", "tif, tiff", &srgb},
                {"Tx", "tx, tex", &linear},        {"HDR", "hdr", &linear},      {"default", "Other", &srgb}};
    // "default" has to be the last row added, because later insertions go in front of whatever
    // stands last.
    for (const auto& row : rows) m_builtin.append(CoreString(row.name), CoreString(row.extensions), *row.space);
    // Publishes a table before anyone can ask, so get_active never returns null and the lookups
    // need no test.
    set_active(false);
}

ColorIOAutoDetection::~ColorIOAutoDetection() = default;

ColorIOAutoDetection::TablePtr ColorIOAutoDetection::get_active() const
{
    // The lock covers only the copying of the pointer. The table behind it is constant and stays
    // alive as long as the reader holds it, even if another one is published meanwhile.
    std::lock_guard<std::mutex> lock(m_active_mutex);
    return m_active;
}

void ColorIOAutoDetection::set_active(const bool& file)
{
    // Built aside, then published whole.
    TablePtr table = std::make_shared<const Table>(file ? m_file : m_builtin);
    m_file_in_use = file;
    // Taken only after the copy is made, so readers wait for a pointer swap and not for the
    // copying of three lists.
    std::lock_guard<std::mutex> lock(m_active_mutex);
    // table now holds the previous version. It was declared before the lock and so is released
    // after it: freeing an old table does not keep readers waiting.
    m_active.swap(table);
}

void ColorIOAutoDetection::builtin_changed()
{
    // While the file's table is active, edits stay in the built-in table unseen; they show once
    // set_active(false) publishes it.
    if (!m_file_in_use) set_active(false);
}

// ---- Lookups ---------------------------------------------------------------------------------

unsigned int ColorIOAutoDetection::get_categories_count() const { return get_active()->get_count(); }

CoreString ColorIOAutoDetection::get_file_format(const unsigned int& index) const
{
    // The range test and the access must use the same snapshot. Two calls of get_active could
    // return tables of different length.
    const TablePtr table = get_active();
    return index < table->get_count() ? table->names[index] : CoreString();
}

CoreString ColorIOAutoDetection::get_extension_from_file_format(const CoreString& name) const
{
    const TablePtr table = get_active();
    const unsigned int row = table->find(name);
    if (row == s_none) {
        CORE_LOG_ERROR("Can't get extensions from category '" << name << "' because this category doesn't exist.\n");
        return CoreString();
    }
    return table->extensions[row];
}

CoreString ColorIOAutoDetection::get_default_color_space_from_file_format(const CoreString& name) const
{
    const TablePtr table = get_active();
    const unsigned int row = table->find(name);
    if (row == s_none) {
        CORE_LOG_ERROR("Can't get color space from category '" << name << "' because this category doesn't exist.\n");
        // An unknown category still yields a usable colour space, whereas the extension lookup
        // above answers with an empty string.
        return builtin_space(ColorIOManager::BUILTIN_SRGB);
    }
    return table->color_spaces[row];
}

CoreString ColorIOAutoDetection::get_default_color_space_from_extension(const CoreString& extension) const
{
    const TablePtr table = get_active();
    CoreString fallback;
    // The fallback is read from the table, so changing the "default" row changes the answer for
    // all unlisted extensions. The built-in sRGB space steps in only if that row is gone.
    const unsigned int default_row = table->find(CoreString("default"));
    if (default_row == s_none) {
        CORE_LOG_ERROR("Can't get color space from category 'default' because this category doesn't exist.\n");
        fallback = builtin_space(ColorIOManager::BUILTIN_SRGB);
    } else {
        fallback = table->color_spaces[default_row];
    }
    // Only the key is lower-cased. The rows are compared as stored, so they have to list their
    // extensions in lower case and without a dot.
    const CoreString key = extension.get_lower_case();
    // Starting from the fallback also steers the loop. With the built-in table "EXR" becomes
    // "exr", matches the first row and stops there with linear. "jpg" matches a row whose sRGB
    // equals the fallback, so the search goes on to the end and still gives sRGB.
    CoreString result = fallback;
    // The first row that lists the extension with a colour space other than the fallback decides.
    for (unsigned int i = 0; i < table->get_count() && result == fallback; ++i) {
        const CoreVector<CoreString> pieces = table->extensions[i].split(",");
        for (const CoreString& piece : pieces)
            if (piece == key) result = table->color_spaces[i];
    }
    return result;
}

// ---- Editing -----------------------------------------------------------------------------------

void ColorIOAutoDetection::add_file_format(const CoreString& name, const CoreString& extensions,
                                           const CoreString& color_space)
{
    // The new row goes in front of the last one, so the index of "default" grows by one; indexes
    // kept from before the call may be stale.
    m_builtin.insert_before_last(name, extensions, color_space);
    builtin_changed();
}

void ColorIOAutoDetection::remove_file_format(const unsigned int& index)
{
    // The index counts rows of the built-in table, also while the file's table is active. The
    // setters below count the same way.
    if (index >= m_builtin.get_count()) return;
    m_builtin.names.remove(index);
    m_builtin.extensions.remove(index);
    m_builtin.color_spaces.remove(index);
    builtin_changed();
}

void ColorIOAutoDetection::set_file_format(const unsigned int& index, const CoreString& name)
{
    if (index >= m_builtin.get_count()) {
        CORE_LOG_WARNING("Can not find the category to rename. \n");
        return;
    }
    m_builtin.names[index] = name;
    builtin_changed();
}

void ColorIOAutoDetection::set_extension_from_file_format(const unsigned int& index, const CoreString& extensions)
{
    // Every row past the table is reported as the missing category.
    if (index >= m_builtin.get_count()) {
        CORE_LOG_ERROR("Can't set extensions from category: can't find the category.\n");
        return;
    }
    m_builtin.extensions[index] = without_spaces(extensions);
    builtin_changed();
}

void ColorIOAutoDetection::set_default_color_space_from_file_format(const unsigned int& index,
                                                                   const CoreString& color_space)
{
    if (index >= m_builtin.get_count()) {
        CORE_LOG_ERROR("Can't set color space from category: can't find the category.\n");
        return;
    }
    // Stores the full name, which needs the manager; without one the text is kept as given.
    m_builtin.color_spaces[index] = ColorIO::get_full_color_space_name(color_space);
    builtin_changed();
}

// ---- The mapping file ------------------------------------------------------------------------------

bool ColorIOAutoDetection::build_from_file(const CoreString& path)
{
    // Forgets the earlier file first. Each failing return below leaves m_file_read false, so rows
    // gathered up to that point are not put to use.
    m_file_read = false;
    m_file = Table();
    if (!m_app || path.is_empty() || !SysFilesystem::file_exists(path)) return false;
    ParserFile file(path);
    if (!file.read(CoreString(), CoreString(), nullptr)) {
        CORE_LOG_WARNING("Color Management: color space mapping configuration file '" << path
                                                                                       << "' has errors and can't be read.\n");
        return false;
    }
    ParserGroup& root = file.get_root();
    bool has_default = false;
    for (unsigned int i = 0; i < root.get_entry_count(); ++i) {
        ParserEntry* entry = root.get_entry(i);
        if (!entry) continue;
        // A top-level entry without a value rejects the whole file, while a category with an empty
        // inner entry, further down, loses only its own row.
        if (!entry->has_value()) {
            CORE_LOG_WARNING("Color Management: color space mapping configuration file '"
                             << path << "' has an entry without value: '" << entry->get_name() << ".\n");
            return false;
        }
        // Entries that are no group, and groups lacking "extensions" or "color_space", are passed
        // over without a message.
        if (!entry->is_value_group(0)) continue;
        ParserGroup* group = entry->get_group(0);
        ParserEntry* extensions = group ? group->get_entry(CoreString("extensions")) : nullptr;
        ParserEntry* space = group ? group->get_entry(CoreString("color_space")) : nullptr;
        if (!extensions || !space) continue;
        // An entry named but holding nothing: the row is left out.
        if (!extensions->has_value() || !space->has_value()) {
            CORE_LOG_WARNING("Color Management: color space mapping configuration file '"
                             << path << "': category '" << entry->get_name()
                             << "' has an entry without value and was ignored.\n");
            continue;
        }
        // Once "default" has been read, later rows go in front of it: a file listing A, default, B
        // gives A, B, default.
        if (has_default) m_file.insert_before_last(entry->get_name(), extensions->get_string(0), space->get_string(0));
        else m_file.append(entry->get_name(), extensions->get_string(0), space->get_string(0));
        if (entry->get_name() == "default") has_default = true;
    }
    m_file_read = true;
    return true;
}

void ColorIOAutoDetection::use_file_config(const bool& use)
{
    if (!m_app) return;
    if (!use) {
        set_active(false);
    } else {
        const CoreString& path = m_app->get_color_space_mapping_config_file();
        // A path that is set is read again on every call. With an empty path a table read earlier
        // is reused; if there is none, build_from_file fails at once and the built-in table is
        // taken without a warning.
        if ((!m_file_read || !path.is_empty()) && !build_from_file(path)) {
            if (!path.is_empty())
                CORE_LOG_WARNING("Color Management: failed to load color space mapping configuration file '"
                                 << path << "'. Defaulting to Orvanta built-in associations.\n");
            set_active(false);
            return;
        }
        if (m_file_read) set_active(true);
    }
    check_mappings();
    // Raised after set_active, so a listener that asks for a colour space already gets the answer
    // of the new table.
    ColorIO::get_instance()->raise_event(CoreString(ColorIO::s_event_color_space_by_extension_changed));
}

bool ColorIOAutoDetection::check_mappings() const
{
    const TablePtr table = get_active();
    // failed counts rows and missing holds distinct names: three rows pointing to one unknown
    // space are reported as 1 unknown space assigned to 3 mappings.
    unsigned int failed = 0;
    CoreVector<CoreString> missing;
    for (const CoreString& space : table->color_spaces) {
        // Without a manager color_space_exists is false for every name, so then all rows count as
        // failed.
        if (ColorIO::color_space_exists(space)) continue;
        ++failed;
        missing.add_unique(space);
    }
    if (failed == 0) return true;
    // The text is put together only if the level will be logged; the result is false either way.
    if (core_log_admits(CoreLogHandler::LEVEL_WARNING)) {
        CoreLogStream text;
        text << "Color Management: found " << missing.get_count() << " unknown color space(s) assigned to " << failed
             << " file format / color space mapping(s):\n";
        for (const CoreString& name : missing) text << "'" << name << "'\n";
        text << "Please update the file format / color space mappings or set an OCIO configuration that defines the "
                "missing color spaces and restart Orvanta.\n";
        CoreLogHandler::s_main_log_handler.log(CoreLogHandler::LEVEL_WARNING, text);
    }
    return false;
}

// ---- Preferences -----------------------------------------------------------------------------------

bool ColorIOAutoDetection::save_config(ParserEntry* entry)
{
    if (!entry || m_builtin.get_count() == 0) return false;
    // Adds to a group that is already there, since ColorIO::save_config hands the same entry to
    // the manager first.
    ParserGroup* group = entry->is_group() ? entry->get_group(0) : entry->add_group(nullptr);
    for (unsigned int i = 0; i < m_builtin.get_count(); ++i) {
        // One entry per row with three strings in fixed order: name, extensions, colour space.
        // load_config reads them back by these positions.
        ParserEntry* row = group->add_entry(CoreString("extension"));
        row->add_string(m_builtin.names[i]);
        row->add_string(m_builtin.extensions[i]);
        row->add_string(m_builtin.color_spaces[i]);
    }
    return true;
}

// Merges into the built-in table: a row with a known name is overwritten, an unknown one is added,
// and rows the preferences do not mention keep their current values.
bool ColorIOAutoDetection::load_config(ParserEntry* entry)
{
    if (!entry || !entry->has_value() || !entry->is_value_group(0)) return false;
    ParserGroup* group = entry->get_group(0);
    for (unsigned int i = 0; group && i < group->get_entry_count(); ++i) {
        ParserEntry* row = group->get_entry(i);
        // The entry is shared with the manager's settings, so anything that is not an "extension"
        // row starting with a string is skipped silently.
        if (!row || !row->is_named("extension") || !row->has_value() || !row->is_value_string(0)) continue;
        // Positions 1 and 2 are read below, so a shorter row has to be dropped before that.
        if (row->get_value_count() < 3) {
            CORE_LOG_WARNING("Color Management: the file format mapping '" << row->get_string(0)
                                                                          << "' in the preferences has fewer than three "
                                                                             "values and was ignored.\n");
            continue;
        }
        const CoreString& name = row->get_string(0);
        const unsigned int index = m_builtin.find(name);
        if (index != s_none) {
            // The setters strip spaces, resolve the full colour space name and republish the
            // table, so nothing more is needed in this branch.
            set_extension_from_file_format(index, row->get_string(1));
            set_default_color_space_from_file_format(index, row->get_string(2));
        } else {
            m_builtin.insert_before_last(name, row->get_string(1), row->get_string(2));
            builtin_changed();
        }
    }
    return true;
}
