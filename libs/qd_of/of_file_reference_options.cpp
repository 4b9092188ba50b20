// The file reference engine's options: the "filename" list and the loading
// actions, their read-only states, the settings group, setting an engine up
// from settings or from a file, option changes, and the file watcher.
#include "qd_base/core_log.h"
#include "qd_of/of_action.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_expression.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_overrides.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/private/of_file_reference_watcher.h"
#include "qd_resources/resource_manager.h"
#include "qd_system/sys_filesystem.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {
// Used both as the attribute's name and as the key in the settings group, so changing it would
// break the reading of stored settings.
const char* const s_filename = "filename";
const char* const s_file_group = "file";
} // namespace

// ---- Options ----------------------------------------------------------------------------------

void OfFileReferenceContextEngine::populate_options()
{
    OfContext& context = get_context();
    const bool experimental = context.get_application().is_experimental_features_enabled();
    if (OfAttr* filename = context.add_attribute(s_filename, OfAttr::TYPE_STRING, OfAttr::CONTAINER_LIST,
                                                 OfAttr::VISUAL_HINT_FILENAME_OPEN, s_file_group)) {
        // The list starts with one empty value. update_filter_and_container() therefore treats a
        // single empty string like an empty list.
        filename->add_string(CoreString());
        CoreArray<CoreString> extensions;
        get_file_format_extensions(get_class_info(), extensions);
        filename->set_filename_extensions(extensions);
    }
    struct ActionOption {
        const char* name;
        OfAction::Callback callback;
        // True for actions that become private when experimental features are off. Of the four,
        // only "reload" then stays visible.
        bool hidden_without_experimental;
    };
    const ActionOption actions[] = {{"load_current", &load_current_cb, true},
                                    {"load_recursively", &load_recursively_cb, true},
                                    {"unload", &unload_cb, true},
                                    {"reload", &reload_cb, false}};
    for (const ActionOption& option : actions) {
        OfAttr* attr = context.add_attribute(option.name, OfAttr::TYPE_ACTION, OfAttr::CONTAINER_SINGLE,
                                             OfAttr::VISUAL_HINT_DEFAULT, s_file_group);
        if (!attr) continue;
        // The action carries the attribute's name and runs one of the static callbacks, which find
        // their engine through the options object.
        if (OfAction* action = attr->add_action(attr->get_name())) action->set_callback(option.callback);
        if (option.hidden_without_experimental && !experimental) attr->set_private(true);
    }
    OfOverridesContextEngine::populate_options();
}

// Loading is possible only from the unloaded state, and unloading or reloading only outside it.
// After a failed load the state is still loading, so "reload" stays available for another try
// while the two load actions are read-only.
void OfFileReferenceContextEngine::refresh_attributes()
{
    OfOverridesContextEngine::refresh_attributes();
    OfContext& context = get_context();
    const bool unloaded = m_loading_state == LOADING_STATE_UNLOADED;
    for (const char* name : {"load_current", "load_recursively"})
        if (OfAttr* attr = context.attribute_exists(name)) attr->set_read_only(!unloaded);
    for (const char* name : {"unload", "reload"})
        if (OfAttr* attr = context.attribute_exists(name)) attr->set_read_only(unloaded);
}

// Fits the file dialog's filter and the attribute's container to the loader of the first file.
// With no file chosen, the filter offers every extension this engine class supports, and the
// container is left as it is.
void OfFileReferenceContextEngine::update_filter_and_container()
{
    OfAttr* attr = get_context().attribute_exists(s_filename);
    if (!attr) return;
    const unsigned int count = attr->get_value_count();
    CoreArray<CoreString> extensions;
    if (count == 0 || (count == 1 && attr->get_string(0).is_empty())) {
        get_file_format_extensions(get_class_info(), extensions);
        attr->set_filename_extensions(extensions);
        return;
    }
    const CoreString first = attr->get_string(0);
    const CoreString extension = SysFilesystem::get_file_extension(first);
    const OfReferenceFileFormatLoader* loader = of_file_reference_find_loader(get_class_info(), extension);
    if (loader && loader->supports_file_list) {
        attr->set_container(OfAttr::CONTAINER_LIST);
    } else if (loader) {
        attr->set_container(OfAttr::CONTAINER_SINGLE);
        // A format that takes one file cuts the list. With three names present, the attribute
        // drops to one value and set_data_count() brings the records to the same count, which
        // keeps record i paired with value i.
        if (attr->get_value_count() != 1) attr->set_value_count(1, this);
        set_data_count(1);
    } else {
        // An unknown extension only logs a warning. The container keeps its kind, and the filter
        // is built with a null loader.
        CORE_LOG_WARNING("Engine '" << get_class_info().get_name() << "' does not support the file extension '"
                                    << extension << "' (filename: '" << first << "').\n");
    }
    of_file_reference_extensions_of(get_class_info(), loader, extensions);
    attr->set_filename_extensions(extensions);
}

// ---- Settings ----------------------------------------------------------------------------------

ParserGroup* OfFileReferenceContextEngine::get_settings() const
{
    // The group is newly allocated and no pointer to it is kept here, so it passes to the caller.
    ParserGroup* group = new ParserGroup("settings");
    populate_settings(*group, &get_context());
    return group;
}

bool OfFileReferenceContextEngine::populate_settings(ParserGroup& group, OfContext* context) const
{
    // Only the first file here: the "options" entry carries the whole list.
    if (ParserEntry* filename = group.add_entry(s_filename, 0, 0)) filename->add_string(get_filename());
    // Options are taken from the context passed in, or from the engine's own when that is null.
    // The base class adds its settings last.
    if (ParserEntry* options = serialize_options(context ? *context : get_context(), OfSerialOptions::get_default()))
        group.add_entry(*options);
    OfOverridesContextEngine::populate_settings(group, context);
    return true;
}

// Makes the content remote and locks it, as on_update_content() does after a load, but for items
// that came in by another way than the loader.
void OfFileReferenceContextEngine::mark_loaded_content()
{
    OfContext& context = get_context();
    CoreVector<OfItem*> items;
    context.get_items(items, OfItem::enabled_flags_mask);
    // Plain sub-contexts are walked; nested references mark their own.
    for (unsigned int i = 0; i < items.get_count(); ++i) {
        // Items of plain sub-contexts are added to the vector being read, so the loop must go by
        // index and ask for the count again at each turn.
        OfItem* item = items[i];
        item->set_remote(true);
        if (OfObject* object = item->to_object()) {
            object->set_content_locked(true);
        } else if (OfContext* sub = item->to_context()) {
            if (sub->get_engine().is_project_engine()) sub->get_items(items, OfItem::enabled_flags_mask);
        }
    }
    context.set_content_locked(true);
}

// Restores an engine in one of three ways: without settings it only marks the content; without an
// "options" entry it also restores records and loader; with one it restores the options and then
// the overrides. No file is read on purpose here, since updates are held back while the options
// come in.
void OfFileReferenceContextEngine::init(ParserGroup* settings)
{
    OfOverridesContextEngine::init(settings);
    if (!settings) {
        mark_loaded_content();
        return;
    }
    if (const ParserEntry* filename = settings->get_entry(s_filename)) {
        for (unsigned int i = 0; i < filename->get_value_count(); ++i) {
            FileRecord* record = new FileRecord;
            record->set_filename(filename->get_string(i));
            m_file_records.add(record);
        }
    }
    // The loader is picked from the records, so they must be filled first.
    m_loader = get_loader(get_filenames());
    const ParserEntry* options = settings->get_entry("options");
    if (!options) {
        mark_loaded_content();
        return;
    }
    // The earlier permission is saved and put back afterwards, so a caller that had already
    // forbidden updates keeps its setting.
    const bool allowed = set_allowed_update_content(false);
    // While this is false, on_options_changed() still brings the records in line with the
    // attribute, but rebuild_after_change() and update_after_change() stop before updating. That
    // lets the full file list from the options replace the single name read above.
    m_apply_filename_changes = false;
    deserialize_options(get_context(), options, OfSerialOptions::get_default());
    m_apply_filename_changes = true;
    set_allowed_update_content(allowed);
    mark_loaded_content();
    reset_content_dirty();
    // Overrides come after the options and the marking of the content, because they are applied on
    // top of both.
    load_overrides(settings);
    apply_overrides();
}

// Sets the engine up for one file without reading it. An empty name is accepted: it gives a null
// loader and one empty record, matching the single empty value that populate_options() creates.
void OfFileReferenceContextEngine::init(const CoreString& filename)
{
    if (!filename.is_empty()) {
        const CoreString extension = SysFilesystem::get_file_extension(filename);
        OfReferenceFileFormatLoader* loader = of_file_reference_find_loader(get_class_info(), extension);
        if (!loader) {
            CORE_LOG_ERROR("Unknown reference file format extension '" << extension << "' (filename: '" << filename
                                                                       << "').\n");
            // Leaves before a record is added or the attribute is set, so an unknown extension
            // changes nothing in the engine's own file list.
            return;
        }
        m_loader = loader;
    } else {
        m_loader = nullptr;
    }
    FileRecord* record = new FileRecord;
    // The record takes the computed path, while the attribute below is given the text as it was
    // passed in, so an expression in it stays editable.
    record->set_filename(OfExpression::compute_path(filename, get_context().get_factory()));
    m_file_records.add(record);

    const bool allowed = set_allowed_update_content(false);
    if (OfOverrides* overrides = get_overrides()) overrides->clear();
    m_apply_filename_changes = false;
    if (OfAttr* attr = get_context().attribute_exists(s_filename)) attr->set_string(filename, 0, this);
    m_apply_filename_changes = true;
    set_allowed_update_content(allowed);
    mark_loaded_content();
    set_content_dirty(false);
}

// ---- Option changes -------------------------------------------------------------------------------

void OfFileReferenceContextEngine::rebuild_after_change()
{
    set_content_dirty(false);
    // The two init() methods clear this flag while they write the attribute themselves, so their
    // own writes do not start an update.
    if (!m_apply_filename_changes) return;
    if (is_deserializing()) {
        update_after_change();
        return;
    }
    // Objects are suspended before the old content goes and cleaned up once the new content is
    // there. The update runs from the top override engine; without one, no update is made.
    suspend_all_objects();
    if (OfOverridesContextEngine* top = OfOverrides::get_top_override_engine(get_context()))
        top->update_content(OfSerialOptions::get_default());
    clean_all_suspended_objects(false);
}

// Updates only if the content is dirty. During deserialization it suspends and cleans the objects
// itself; at other times it updates without that bracket.
void OfFileReferenceContextEngine::update_after_change()
{
    if (!m_apply_filename_changes || !is_content_dirty()) return;
    const bool deserializing = is_deserializing();
    if (deserializing) suspend_all_objects();
    if (OfOverridesContextEngine* top = OfOverrides::get_top_override_engine(get_context()))
        top->update_content(OfSerialOptions::get_default());
    if (deserializing) clean_all_suspended_objects(true);
}

// Receives every option change. Changes to other attributes go to the base class; those to
// "filename" must first reach the records, then the loader, and only then the content, since each
// step reads the result of the one before.
void OfFileReferenceContextEngine::on_options_changed(OfObject& options)
{
    OfAttr* attr = options.get_changing_attr();
    // An unload may change options while it takes content away, and reacting to that would load
    // the files again.
    if (m_loading_state == LOADING_STATE_UNLOADING || !attr) return;
    const OfAttrEvent& event = attr->get_event_info();
    if (OfAttr::is_override_flag_change_event(event)) return;
    if (attr->get_name() != s_filename) {
        OfOverridesContextEngine::on_options_changed(options);
        return;
    }
    switch (event.m_type) {
    case OfAttrEvent::TYPE_SET_VALUE: {
        const unsigned int count = attr->get_value_count();
        bool changed = false;
        for (const unsigned int index : event.m_indices) {
            // The event can name values that no longer exist. With two values left and indices 1
            // and 2, only index 1 is handled.
            if (index >= count) continue;
            // Asked before sync_record() touches the same index. Each named index is synced, even
            // after one has already been found changed.
            if (value_modified(*attr, index)) changed = true;
            sync_record(*attr, index);
        }
        if (changed) {
            // Must come before the loader is picked, because it may cut the list to one file and
            // the loader is chosen from what remains.
            update_filter_and_container();
            m_loader = get_loader(get_filenames());
            rebuild_after_change();
        } else {
            update_after_change();
        }
        return;
    }
    case OfAttrEvent::TYPE_PERMUTE_VALUE:
        // Positions are synced, not the index values in the event. For indices 2, 0, 1 the loop
        // handles records 0, 1 and 2, each reading the value now at its place.
        for (unsigned int i = 0; i < event.m_indices.get_count(); ++i) sync_record(*attr, i);
        m_loader = get_loader(get_filenames());
        rebuild_after_change();
        return;
    case OfAttrEvent::TYPE_SET_COUNT: {
        const unsigned int count = attr->get_value_count();
        set_data_count(count);
        // With one value or none left, the filter may have to open up again. A longer list keeps
        // the filter it has.
        if (count <= 1) update_filter_and_container();
        m_loader = get_loader(get_filenames());
        // The content of the files that went must go with them.
        rebuild_after_change();
        return;
    }
    default:
        update_after_change();
        return;
    }
}

// ---- File watcher -------------------------------------------------------------------------------------

OfFileReferenceContextEngine::ResourceWatcher::~ResourceWatcher() { unlink(); }

// Can be called repeatedly: the connection is reset at the end, so a second call, such as the one
// from the destructor, returns at the first test.
void OfFileReferenceContextEngine::ResourceWatcher::unlink()
{
    if (!m_connection.is_valid()) return;
    if (ResourceManager* manager = m_engine->get_context().get_factory().get_resource_manager())
        manager->unlink(m_connection, true);
    m_connection = ResourceConnection();
}

void OfFileReferenceContextEngine::ResourceWatcher::link(const CoreString& filename)
{
    // The same name keeps its connection. For another name the old link is dropped before the new
    // one is made, so a watcher follows one file at most.
    if (filename == m_filename) return;
    unlink();
    m_filename = filename;
    if (m_filename.is_empty()) return;
    ResourceManager* manager = m_engine->get_context().get_factory().get_resource_manager();
    if (!manager) return;
    CoreVector<CoreString> files;
    files.add(m_filename);
    // The link's name includes the path, so watchers of different files get different names.
    m_connection = manager->link(*this, "referenced_project=" + m_filename, files);
}

// Called when the watched file changes. It suspends the objects but has no clean-up call of its
// own, unlike reload(), because update_content_and_clean() does both parts. Without overrides, the
// engine updates itself.
void OfFileReferenceContextEngine::ResourceWatcher::refresh()
{
    // A changed file reloads its reference and every reference nested in it.
    m_engine->set_content_dirty(true);
    m_engine->suspend_all_objects();
    OfOverrides* overrides = m_engine->get_overrides();
    OfOverridesContextEngine* top = overrides ? overrides->get_top_override_engine() : m_engine;
    if (top) top->update_content_and_clean(OfSerialOptions::get_default(), false);
}
