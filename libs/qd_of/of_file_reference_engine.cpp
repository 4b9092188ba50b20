// The file reference engine: its class, records, descriptor and parse data,
// the registry of referenced file formats, and the queries on its files.
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "qd_base/core_hash_table.h"
#include "qd_base/core_log.h"
#include "qd_base/core_set.h"
#include "qd_base/core_tree.h"
#include "qd_of/of_app.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_object.h"
#include "qd_of/of_overrides.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/private/of_file_reference_watcher.h"
#include "qd_of/private/of_referenced_files.h"
#include "qd_system/sys_filesystem.h"
#include "qd_text_parser/parser_entry.h"

namespace {

// The formats one engine class registered itself, by lower-case extension.
class EngineFileFormatManager {
public:
    OfReferenceFileFormatLoader* find(const CoreString& extension) const
    {
        OfReferenceFileFormatLoader* const* found = m_table.find(extension);
        return found ? *found : nullptr;
    }
    void add(const CoreString& extension, const OfReferenceFileFormatLoader& loader)
    {
        // Engines keep pointers to the records: each lives apart from the table.
        m_loaders.push_back(std::make_unique<OfReferenceFileFormatLoader>(loader));
        m_table.set(extension, m_loaders.back().get());
    }
    const CoreHashTable<CoreString, OfReferenceFileFormatLoader*>& get_table() const { return m_table; }

private:
    CoreHashTable<CoreString, OfReferenceFileFormatLoader*> m_table;
    std::vector<std::unique_ptr<OfReferenceFileFormatLoader>> m_loaders;
};

class FileFormatRegistry {
public:
    typedef CoreTree<EngineFileFormatManager*> Node;

    FileFormatRegistry() : m_root(new EngineFileFormatManager)
    {
        m_index.set(&OfFileReferenceContextEngine::class_info(), &m_root);
    }
    ~FileFormatRegistry()
    {
        m_root.visit([](Node& node) { delete node.get_item(); });
    }
    FileFormatRegistry(const FileFormatRegistry&) = delete;
    FileFormatRegistry& operator=(const FileFormatRegistry&) = delete;

    static FileFormatRegistry& get()
    {
        static FileFormatRegistry registry;
        return registry;
    }

    Node* find_node(const CoreClassInfo& engine_class) const
    {
        Node* const* found = m_index.find(&engine_class);
        return found ? *found : nullptr;
    }

    // A class derived from the engine gets a node below its direct base's;
    // a class whose base has none yet gets its base registered first.
    Node* get_or_add_node(const CoreClassInfo& engine_class)
    {
        if (Node* node = find_node(engine_class)) return node;
        if (!engine_class.is_kindof(OfFileReferenceContextEngine::class_info())) return nullptr;
        const CoreClassInfo* base = engine_class.get_base();
        Node* parent = base ? get_or_add_node(*base) : nullptr;
        if (!parent) return nullptr;
        Node* node = parent->add_child(new EngineFileFormatManager);
        m_index.set(&engine_class, node);
        return node;
    }

    const OfReferenceFileFormatLoader* lookup(const CoreClassInfo& engine_class, const CoreString& extension) const
    {
        const CoreString key = extension.get_lower_case();
        for (Node* node = find_node(engine_class); node; node = node->get_parent())
            if (OfReferenceFileFormatLoader* loader = node->get_item()->find(key)) return loader;
        return nullptr;
    }

    // Every extension from the class up to the root, each once, first seen
    // first; with a filter, only those read by the same loading function.
    void list(const CoreClassInfo& engine_class, CoreArray<CoreString>& out,
              const OfReferenceFileFormatLoader::LoadFunction* only) const
    {
        CoreSet<CoreString> seen;
        for (Node* node = find_node(engine_class); node; node = node->get_parent())
            for (auto it = node->get_item()->get_table().begin(); it != node->get_item()->get_table().end(); ++it)
                if (!only || it.get_value()->load_function == *only) seen.add(it.get_key());
        out = seen.get_items();
    }

private:
    Node m_root;
    CoreHashTable<const CoreClassInfo*, Node*> m_index;
};

} // namespace

OfReferenceFileFormatLoader* of_file_reference_find_loader(const CoreClassInfo& engine_class,
                                                           const CoreString& extension)
{
    return const_cast<OfReferenceFileFormatLoader*>(FileFormatRegistry::get().lookup(engine_class, extension));
}

// The extensions read by the same function as a given loader, for the
// filename attribute's filter; none without a loader.
void of_file_reference_extensions_of(const CoreClassInfo& engine_class, const OfReferenceFileFormatLoader* loader,
                                     CoreArray<CoreString>& extensions)
{
    if (!loader) {
        extensions.set_count(0);
        return;
    }
    FileFormatRegistry::get().list(engine_class, extensions, &loader->load_function);
}

// ---- Records ---------------------------------------------------------------------------------

namespace {

// Every live record, and how many of them hold each resolved name. Kept
// for the process's life: records may go late in its exit.
struct ReferencedFiles {
    std::mutex lock;
    std::unordered_set<OfFileReferenceContextEngine::FileRecord*> records;
    CoreHashTable<CoreString, uint32_t> counts;
    // The folder in which every record was last resolved; empty when some
    // were resolved elsewhere.
    CoreString folder;
};

ReferencedFiles& referenced_files()
{
    static ReferencedFiles& s_files = *new ReferencedFiles;
    return s_files;
}

void uncount(ReferencedFiles& files, OfFileReferenceContextEngine::FileRecord& record)
{
    if (!record.counted) return;
    record.counted = false;
    if (uint32_t* count = files.counts.find(record.canonical); count && --*count == 0)
        files.counts.remove(record.canonical);
}

// With the index's lock held.
const CoreString& resolve_locked(ReferencedFiles& files, OfFileReferenceContextEngine::FileRecord& record,
                                 const CoreString& folder)
{
    if (record.counted && record.canonical_filename == record.filename && record.canonical_folder == folder)
        return record.canonical;
    uncount(files, record);
    record.canonical = of_referenced_files::canonical_file(record.filename);
    record.canonical_filename = record.filename;
    record.canonical_folder = folder;
    if (!record.filename.is_empty()) {
        ++files.counts[record.canonical];
        record.counted = true;
    }
    return record.canonical;
}

} // namespace

CoreString of_referenced_files::canonical_file(const CoreString& file)
{
    const CoreString resolved = SysFilesystem::get_full_file_path(file);
    return resolved.is_empty() ? file : resolved;
}

CoreString of_referenced_files::resolve(Record& record, const CoreString& folder, const bool& again)
{
    ReferencedFiles& files = referenced_files();
    std::lock_guard<std::mutex> hold(files.lock);
    if (files.folder != folder) files.folder.clear();
    if (again) uncount(files, record);
    return resolve_locked(files, record, folder);
}

unsigned int of_referenced_files::holders(const CoreString& canonical, const CoreString& folder)
{
    ReferencedFiles& files = referenced_files();
    std::lock_guard<std::mutex> hold(files.lock);
    if (files.folder.is_empty() || files.folder != folder) {
        for (Record* record : files.records) resolve_locked(files, *record, folder);
        files.folder = folder;
    }
    const uint32_t* count = files.counts.find(canonical);
    return count ? *count : 0;
}

OfFileReferenceContextEngine::FileRecord::FileRecord()
{
    ReferencedFiles& files = referenced_files();
    std::lock_guard<std::mutex> hold(files.lock);
    files.records.insert(this);
}

OfFileReferenceContextEngine::FileRecord::~FileRecord()
{
    ReferencedFiles& files = referenced_files();
    std::lock_guard<std::mutex> hold(files.lock);
    uncount(files, *this);
    files.records.erase(this);
}

void OfFileReferenceContextEngine::FileRecord::set_filename(const CoreString& name)
{
    filename = name;
    of_referenced_files::resolve(*this, SysFilesystem::get_current_folder());
}

// ---- Class -----------------------------------------------------------------------------------

OfFileReferenceContextEngine::OfFileReferenceContextEngine(OfContext& context) : OfOverridesContextEngine(context)
{
    OfApp& app = context.get_application();
    // With this loading mode a new reference reads nothing until asked to.
    if (app.is_experimental_features_enabled() && static_cast<int>(app.get_reference_loading_mode()) == 1)
        m_loading_state = LOADING_STATE_UNLOADED;
}

OfFileReferenceContextEngine::~OfFileReferenceContextEngine() { clear_data(); }

OfContextEngine* OfFileReferenceContextEngine::create_engine(OfContext& context)
{
    return new OfFileReferenceContextEngine(context);
}

const OfContextEngine::Descriptor& OfFileReferenceContextEngine::get_descriptor()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        add_file_format(class_info(), "project", &OfFileReferenceContextEngine::load_project_objects, false, true);
    });
    static const Descriptor descriptor = [] {
        Descriptor d;
        d.class_info = &class_info();
        d.serial_name = "Reference";
        d.create_engine = &OfFileReferenceContextEngine::create_engine;
        d.parse_serial = &OfFileReferenceContextEngine::parse_serial;
        return d;
    }();
    return descriptor;
}

// ---- File formats ------------------------------------------------------------------------------

void OfFileReferenceContextEngine::add_file_format(const CoreClassInfo& engine_class, const CoreString& extension,
                                                   OfReferenceFileFormatLoader::LoadFunction load_function,
                                                   bool supports_file_list, bool supports_localize)
{
    FileFormatRegistry& registry = FileFormatRegistry::get();
    FileFormatRegistry::Node* node = registry.get_or_add_node(engine_class);
    if (!node) {
        CORE_LOG_WARNING("Failed to register loader for file extension '" << extension << "': '"
                                                                          << engine_class.get_name()
                                                                          << "' is not a known engine.\n");
        return;
    }
    const CoreString key = extension.get_lower_case();
    if (node->get_item()->find(key)) {
        CORE_LOG_WARNING("Failed to register loader for file extension '"
                         << extension << "' into engine '" << engine_class.get_name()
                         << "': there is already a registered loader.\n");
        return;
    }
    OfReferenceFileFormatLoader loader;
    loader.load_function = load_function;
    loader.supports_file_list = supports_file_list;
    loader.supports_localize = supports_localize;
    node->get_item()->add(key, loader);
}

bool OfFileReferenceContextEngine::can_manage_file_format(const CoreClassInfo& engine_class,
                                                          const CoreString& extension)
{
    return of_file_reference_find_loader(engine_class, extension) != nullptr;
}

OfReferenceFileFormatLoader::LoadFunction
OfFileReferenceContextEngine::get_file_format_loader(const CoreClassInfo& engine_class, const CoreString& extension)
{
    const OfReferenceFileFormatLoader* loader = of_file_reference_find_loader(engine_class, extension);
    return loader ? loader->load_function : nullptr;
}

bool OfFileReferenceContextEngine::file_format_supports_file_list(const CoreClassInfo& engine_class,
                                                                  const CoreString& extension)
{
    const OfReferenceFileFormatLoader* loader = of_file_reference_find_loader(engine_class, extension);
    return loader && loader->supports_file_list;
}

bool OfFileReferenceContextEngine::file_format_supports_localize(const CoreClassInfo& engine_class,
                                                                 const CoreString& extension)
{
    const OfReferenceFileFormatLoader* loader = of_file_reference_find_loader(engine_class, extension);
    return loader && loader->supports_localize;
}

void OfFileReferenceContextEngine::get_file_format_extensions(const CoreClassInfo& engine_class,
                                                              CoreArray<CoreString>& extensions)
{
    FileFormatRegistry::get().list(engine_class, extensions, nullptr);
}

void OfFileReferenceContextEngine::get_file_format_extensions(CoreArray<CoreString>& extensions)
{
    get_file_format_extensions(class_info(), extensions);
}

// ---- Queries -------------------------------------------------------------------------------------

OfReferenceFileFormatLoader* OfFileReferenceContextEngine::get_loader(const CoreBasicArray<CoreString>& files)
{
    OfReferenceFileFormatLoader* chosen = nullptr;
    for (const CoreString& file : files) {
        if (file.is_empty()) continue;
        const CoreString extension = SysFilesystem::get_file_extension(file);
        OfReferenceFileFormatLoader* loader = of_file_reference_find_loader(get_class_info(), extension);
        if (!loader) {
            CORE_LOG_ERROR("Unsupported reference file format extension '" << extension << "' from file '" << file
                                                                           << "'.\n");
            return nullptr;
        }
        if (chosen && *chosen != *loader) {
            CORE_LOG_ERROR("The filename list contains mixed extensions with incompatible loaders.\n");
            return nullptr;
        }
        chosen = loader;
    }
    return chosen;
}

CoreVector<CoreString> OfFileReferenceContextEngine::get_filenames() const
{
    CoreVector<CoreString> out;
    for (const FileRecord* record : m_file_records)
        if (!record->value_disabled) out.add(record->filename);
    return out;
}

CoreString OfFileReferenceContextEngine::get_filename() const
{
    return m_file_records.is_empty() ? CoreString() : m_file_records[0]->filename;
}

CoreVector<CoreString> OfFileReferenceContextEngine::get_expressions() const
{
    CoreVector<CoreString> out;
    for (const FileRecord* record : m_file_records) out.add(record->expression);
    return out;
}

namespace {
bool all_files_allow(const CoreClassInfo& engine_class, const CoreVector<CoreString>& files,
                     bool OfReferenceFileFormatLoader::*flag)
{
    if (files.is_empty()) return false;
    for (const CoreString& file : files) {
        const OfReferenceFileFormatLoader* loader = of_file_reference_find_loader(engine_class, SysFilesystem::get_file_extension(file));
        if (!loader || !(loader->*flag)) return false;
    }
    return true;
}
} // namespace

bool OfFileReferenceContextEngine::supports_file_list() const
{
    return all_files_allow(get_class_info(), get_filenames(), &OfReferenceFileFormatLoader::supports_file_list);
}

bool OfFileReferenceContextEngine::supports_localize() const
{
    return all_files_allow(get_class_info(), get_filenames(), &OfReferenceFileFormatLoader::supports_localize);
}

void OfFileReferenceContextEngine::change_override_root_path(CoreString path, const OfContext& context)
{
    if (OfOverrides* overrides = get_overrides()) overrides->change_override_root_path(path, context);
}

int OfFileReferenceContextEngine::get_override_kind(const OfObject& object, const CoreString& attribute_name) const
{
    // Overrides of the file list itself go with those of the override groups.
    if (get_context().is_options(object) && (attribute_name == "filename" || attribute_name == "override_groups"))
        return 1;
    return 2;
}

bool OfFileReferenceContextEngine::can_update_content() const
{
    return OfOverridesContextEngine::can_update_content() &&
           (m_loading_state == LOADING_STATE_LOADING || m_loading_state == LOADING_STATE_LOADED);
}

// ---- Serial data -----------------------------------------------------------------------------------

OfContextEngine::ParseSerialData* OfFileReferenceContextEngine::parse_serial(
    CoreVector<ParserEntry*>& child_entries, const CoreBasicArray<ParserEntry*>& entries)
{
    FileRefParseSerialData* data = new FileRefParseSerialData;
    prepare_serial_data(*data, child_entries, entries);
    return data;
}

void OfFileReferenceContextEngine::prepare_serial_data(FileRefParseSerialData& data,
                                                       CoreVector<ParserEntry*>& child_entries,
                                                       const CoreBasicArray<ParserEntry*>& entries)
{
    CoreVector<ParserEntry*> rest;
    for (ParserEntry* entry : entries) {
        if (entry && (entry->get_name() == "filename" || entry->get_name() == "project_filename")) {
            if (entry->get_value_count() > 0 && entry->is_value_string(0)) data.filename = entry->get_string(0);
            continue;
        }
        rest.add(entry);
    }
    OfOverridesContextEngine::prepare_serial_data(data, child_entries, rest);
}

OfContextEngine::Result OfFileReferenceContextEngine::deserialize_objects(ParseSerialData* data,
                                                                          const OfSerialOptions& options,
                                                                          AppProgressBar* bar)
{
    OfOverrides* overrides = get_overrides();
    if ((options.m_mode & OfSerialOptions::MODE_PASTE) && m_loading_state == LOADING_STATE_UNLOADED && overrides) {
        // Overrides pasted into an unloaded reference find their new item
        // names when it is loaded later.
        overrides->clear_paste_item_mapping();
        for (auto it = options.m_pasted_objects.begin(); it != options.m_pasted_objects.end(); ++it)
            if (it.get_value()) overrides->add_paste_item_mapping(it.get_key(), it.get_value()->get_full_name(), true);
        for (auto it = options.m_pasted_contexts.begin(); it != options.m_pasted_contexts.end(); ++it)
            if (it.get_value())
                overrides->add_paste_item_mapping(it.get_key(), it.get_value()->get_full_name(), false);
    }
    OfOverridesContextEngine::deserialize_objects(data, options, bar);
    get_context().set_content_locked(true);
    return RESULT_LOADED;
}

void OfFileReferenceContextEngine::deserialize_attrs(ParseSerialData*, const OfSerialOptions&, AppProgressBar*) {}
void OfFileReferenceContextEngine::do_deserialize_attrs(ParseSerialData*, const OfSerialOptions&, AppProgressBar*) {}
