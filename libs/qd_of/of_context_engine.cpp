/*
 * Gives a context the behaviour of its engine: it turns the parsed entries of a context into
 * objects and option values, and writes them back as entries or as text. Loading goes in stages
 * that share one ParseSerialData: parse_serial sorts the entries into options, sub-contexts and
 * object records, deserialize_objects makes the objects, and deserialize_attrs then fills in their
 * attributes and uses up the records. Saving goes through serialize_content, which adds options,
 * objects and sub-contexts to the context's group, or streams the sub-contexts as text when the
 * save scope asks for it. The thread-local pointers of of_save_scope tell nested serialize calls
 * where such text goes. The unknown engine leaves this path: it keeps the content of its context
 * as text and puts that text back on saving.
 */
#include "qd_of/of_context_engine.h"

#include <algorithm>
#include <filesystem>

#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_of/of_action.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/private/of_context_bbox.h"
#include "qd_of/private/of_save_scope.h"
#include "qd_system/sys_filesystem.h"
#include "qd_text_parser/parser_arenas.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_text_out.h"

// The second argument names the base class. The is_..._engine tests and the walk in get_icon
// follow this chain, so a file reference engine also counts as an overrides engine.
CORE_IMPLEMENT_CLASS(OfContextEngine, CoreBaseObject)
CORE_IMPLEMENT_CLASS(OfProjectContextEngine, OfContextEngine)
CORE_IMPLEMENT_CLASS(OfUnknownContextEngine, OfContextEngine)
CORE_IMPLEMENT_CLASS(OfOverridesContextEngine, OfContextEngine)
CORE_IMPLEMENT_CLASS(OfFileReferenceContextEngine, OfOverridesContextEngine)

namespace {

// A relative name of a referenced file, written into a project saved in
// another folder, names the same file from there.
CoreString name_from_folder(const OfApp& app, const CoreString& name, const CoreString& folder)
{
    // Empty names, absolute names and names holding a '$' do not depend on the folder of the
    // project, so they are returned as they are.
    if (name.is_empty() || SysFilesystem::is_absolute(name) || name.find('$') != CoreBasicString::npos) return name;
    const CoreString found = OfContext::resolve_project_filename(app, name);
    // Both sides are compared as full paths, so two spellings of one file count as the same. A
    // name that resolves to nothing is kept unchanged rather than turned into a wrong path.
    const CoreString file = found.is_empty() ? found : SysFilesystem::get_full_file_path(found);
    if (file.is_empty()) return name;
    // If the same relative name already reaches the same file from the new folder, it stays as the
    // user wrote it. A different file of that name there is not enough, hence the comparison of
    // full paths.
    const CoreString there = folder + "/" + name;
    if (SysFilesystem::file_exists(there) && SysFilesystem::get_full_file_path(there) == file) return name;
    // Worked out on the text of the paths alone, without touching the disk. For the file
    // /a/shared/x.dat and the folder /a/out this gives ../shared/x.dat.
    const std::filesystem::path relative =
        std::filesystem::path(file.get_data()).lexically_relative(std::filesystem::path(folder.get_data()));
    // The relative path is empty when none can be formed, for instance between two drives; the
    // full path is written then. generic_string gives forward slashes on every platform.
    return relative.empty() ? file : CoreString(relative.generic_string().c_str());
}

// Changes the string values of the entry in place; values of other types are left alone.
void rewrite_names_for_folder(const OfApp& app, ParserEntry& names, const CoreString& folder)
{
    for (unsigned int i = 0; i < names.get_value_count(); ++i)
        if (names.is_value_string(i)) names.set_string(name_from_folder(app, names.get_string(i), folder), i);
}
const char* const s_engine_task = "Engine serialization...";

// Fills in what the engines have in common. Engine must offer class_info() and a static
// create_engine; an engine with its own way of parsing replaces parse_serial afterwards, as the
// unknown engine does.
template <class Engine>
OfContextEngine::Descriptor make_descriptor(const char* serial_name)
{
    OfContextEngine::Descriptor descriptor;
    descriptor.class_info = &Engine::class_info();
    descriptor.serial_name = serial_name;
    descriptor.create_engine = &Engine::create_engine;
    descriptor.parse_serial = &OfContextEngine::parse_serial;
    return descriptor;
}

// The registry hands out const descriptors; icons are written in place.
OfContextEngine::Descriptor* writable(const OfContextEngine::Descriptor* descriptor)
{
    // Casting const away is valid here because the descriptors in this file are declared as
    // non-const statics. Declaring one const would make the write to its icon undefined behaviour.
    return const_cast<OfContextEngine::Descriptor*>(descriptor);
}
} // namespace

// ---- Parse data ---------------------------------------------------------------------------

OfContextEngine::ParseSerialData::~ParseSerialData()
{
    // Records never created (a load that gave up) go with the data.
    for (ObjectSerial* record : objects_to_load) delete record;
    // Normally empty by now, since deserialize_data_attrs takes these records out. They are still
    // here when a load stops between making the objects and reading their attributes.
    for (ObjectSerial* record : objects_loaded) delete record;
}

// Makes a record for one object entry and, by recursion, for its embedded objects. An entry
// without a group or without a string name is passed over together with everything embedded in it.
// The record keeps pointers into the parsed tree, so the tree must stay alive for as long as the
// records are used.
void OfContextEngine::ParseSerialData::add_object_serial_to_load(ParserEntry* entry, ObjectSerial* parent)
{
    static const CoreString s_created("#created"), s_modified("#modified"), s_name("name"), s_source("source"),
        s_copy_from("copy_from"), s_specialize("specialize"), s_embedded("embedded_objects");
    if (!entry || entry->get_value_count() < 1 || !entry->is_value_group(0)) return;
    ParserGroup* group = entry->get_group(0);
    // One pass for the entries a record needs, the first of each name.
    const ParserEntry* name = nullptr;
    const ParserEntry* copy_from = nullptr;
    const ParserEntry* source = nullptr;
    const ParserEntry* specialize = nullptr;
    ParserEntry* embedded = nullptr;
    for (unsigned int i = 0; i < group->get_entry_count(); ++i) {
        ParserEntry* item = group->get_entry(i);
        // The length selects the one name that can match, so most entries cost no string
        // comparison. The case numbers are the lengths of the names above, 4 for "name" up to 16
        // for "embedded_objects", and must change with them.
        if (!item) continue;
        // Asked without copying the name out of the tree.
        switch (item->get_name_length()) {
        case 4:
            if (!name && item->is_named(s_name)) name = item;
            break;
        case 6:
            if (!source && item->is_named(s_source)) source = item;
            break;
        case 9:
            if (!copy_from && item->is_named(s_copy_from)) copy_from = item;
            break;
        case 10:
            if (!specialize && item->is_named(s_specialize)) specialize = item;
            break;
        case 16:
            if (!embedded && item->is_named(s_embedded)) embedded = item;
            break;
        default: break;
        }
    }
    const char* chars = nullptr;
    unsigned int length = 0;
    // The name is copied straight from the tree, without a value object.
    if (!name || name->get_value_count() < 1 || !name->get_string_chars(0, chars, length)) return;
    // Made only after the name has been checked, so the early returns above have nothing to free.
    ObjectSerial* record = new ObjectSerial;
    record->entry = entry;
    // The dates are found now, while the entry is at hand, for the read of
    // the attributes that comes after every object of the load is made.
    record->dates_found = true;
    for (unsigned int i = 0; i < group->get_keyword_count(); ++i) {
        const ParserEntry* item = group->get_keyword_entry(i);
        if (!item) continue;
        switch (item->get_name_length()) {
        case 8:
            // As with the entries above, the first keyword of each name wins and later ones are
            // ignored.
            if (!record->created && item->is_named(s_created)) record->created = item;
            break;
        case 9:
            if (!record->modified && item->is_named(s_modified)) record->modified = item;
            break;
        default: break;
        }
    }
    record->name.set_data(chars, static_cast<int>(length));
    // With a parent whose path is a.b and the name c, full_name becomes a.b.c.
    record->parent = parent;
    // A top-level record's path is its name: not copied.
    if (parent) record->full_name = parent->get_full_name() + "." + record->name;
    // Added before the embedded entries are visited, so a parent always comes before its children
    // in the list. From here on the data owns the record.
    objects_to_load.add(record);
    if (copy_from && copy_from->get_value_count() > 0 && copy_from->is_value_string(0))
        record->copy_from = copy_from->get_string(0);
    // A string in "source" takes precedence. "specialize" is looked at only when there is none,
    // and it fills the same source field.
    if (source && source->get_value_count() > 0 && source->is_value_string(0)) {
        record->source = source->get_string(0);
    } else {
        if (specialize && specialize->get_value_count() > 0 && specialize->is_value_string(0)) {
            record->source = specialize->get_string(0);
            // Marks only embedded objects: a top-level record takes its source from "specialize"
            // without being flagged as specialized.
            record->is_specialized = parent != nullptr;
        }
    }
    if (embedded && embedded->get_value_count() > 0 && embedded->is_value_group(0)) {
        ParserGroup* children = embedded->get_group(0);
        for (unsigned int i = 0; i < children->get_entry_count(); ++i)
            add_object_serial_to_load(children->get_entry(i), record);
    }
}

// ---- Base engine ------------------------------------------------------------------------------

OfContextEngine::OfContextEngine(OfContext& context) : m_context(context) { register_component_implementation(); }

// The descriptor is built on the first call and lives until the program ends, so its address can
// be kept and compared, as serialize_content does with the one of the project engine.
const OfContextEngine::Descriptor& OfContextEngine::get_descriptor()
{
    static Descriptor descriptor = make_descriptor<OfContextEngine>("");
    return descriptor;
}
OfContextEngine* OfContextEngine::create_engine(OfContext& context) { return new OfContextEngine(context); }

// These tests also hold for classes derived from the one named, not just for the exact class.
bool OfContextEngine::is_project_engine() const { return is_kindof(OfProjectContextEngine::class_info()); }
bool OfContextEngine::is_unknown_engine() const { return is_kindof(OfUnknownContextEngine::class_info()); }
bool OfContextEngine::is_override_engine() const { return is_kindof(OfOverridesContextEngine::class_info()); }
bool OfContextEngine::is_file_reference_engine() const
{
    return is_kindof(OfFileReferenceContextEngine::class_info());
}

// The icon is stored in the descriptor, so it applies to all engines of the class. A class that is
// no context engine, or has no descriptor registered, gets a warning and nothing is changed.
void OfContextEngine::set_icon(const CoreClassInfo& engine_class, const GuiIcon* icon)
{
    if (!engine_class.is_kindof(OfContextEngine::class_info())) {
        CORE_LOG_WARNING("Failed to set context engine icon: the specified class info ("
                         << engine_class.get_name() << ") is not a OfContextEngine class info.\n");
        return;
    }
    if (const Descriptor* descriptor = OfContext::get_engine_descriptor(engine_class)) {
        writable(descriptor)->icon = icon;
        return;
    }
    CORE_LOG_WARNING("Failed to set engine icon : '" << engine_class.get_name() << "' not found.\n");
}

void OfContextEngine::set_icon(const CoreString& serial_name, const GuiIcon* icon)
{
    if (const Descriptor* descriptor = OfContext::get_engine_descriptor(serial_name)) {
        writable(descriptor)->icon = icon;
        return;
    }
    CORE_LOG_WARNING("Failed to set engine icon : '" << serial_name << "' not found.\n");
}

// Goes from the engine's own class up through its bases and takes the first icon found. A class
// without an icon, or without a descriptor, thus shows the one of its nearest base that has one;
// null means that none has.
const GuiIcon* OfContextEngine::get_icon() const
{
    for (const CoreClassInfo* info = &get_class_info(); info; info = info->get_base()) {
        const Descriptor* descriptor = OfContext::get_engine_descriptor(*info);
        if (descriptor && descriptor->icon) return descriptor->icon;
    }
    return nullptr;
}

// The base engine keeps no dirty state of its own here: it just passes a recursive call on to the
// engines of its sub-contexts, which go on in the same way.
void OfContextEngine::set_content_dirty(bool recursive)
{
    if (!recursive) return;
    CoreArray<OfContext*> contexts;
    m_context.get_contexts(contexts, OfItem::empty_flags_mask);
    for (OfContext* context : contexts) context->get_engine().set_content_dirty(true);
}

// The caller owns the group that is returned. When populate_settings reports that there is nothing
// to store, the group is freed and null is returned instead.
ParserGroup* OfContextEngine::get_settings() const
{
    ParserGroup* group = new ParserGroup(CoreString());
    if (populate_settings(*group, &m_context)) return group;
    delete group;
    return nullptr;
}

// Takes remote marks and content locks off the items of the context. Sub-contexts are handled by
// their own engine, whose last step unlocks the sub-context itself. The settings are only handed
// down here; the base engine does not read them.
void OfContextEngine::init(ParserGroup* settings)
{
    CoreVector<OfItem*> items;
    m_context.get_items(items, OfItem::empty_flags_mask);
    for (OfItem* item : items) {
        item->set_remote(false);
        if (OfObject* object = item->to_object()) object->set_content_locked(false);
        else if (OfContext* context = item->to_context()) context->get_engine().init(settings);
    }
    m_context.set_content_locked(false);
}

bool OfContextEngine::populate_settings(ParserGroup& group, OfContext* context) const
{
    // The settings of the base engine are the context's custom attribute rules.
    return (context ? *context : m_context).serialize_cams(group);
}

// Adds action attributes for storing, loading, importing and clearing the custom attribute rules,
// and only when the application has experimental features enabled. An attribute that could not be
// added is skipped without stopping the others.
void OfContextEngine::populate_options()
{
    if (!m_context.get_application().is_experimental_features_enabled()) return;
    const struct {
        const char* name;
        OfAction::Callback callback;
    } actions[] = {{"create_CAM_set", &OfContext::save_cam_set_cb},
                   {"load_CAM_set", &OfContext::load_cam_set_cb},
                   {"import_CAM_set", &OfContext::import_cam_set_cb},
                   {"remove_all_cams", &OfContext::clear_cam_cb}};
    for (const auto& action : actions) {
        OfAttr* attr = m_context.add_attribute(action.name, OfAttr::TYPE_ACTION, OfAttr::CONTAINER_SINGLE,
                                               OfAttr::VISUAL_HINT_DEFAULT, OfContext::get_cam_group_name());
        if (!attr) continue;
        if (OfAction* added = attr->add_action(action.name)) added->set_callback(action.callback);
    }
}

// Adding options can itself report changes. The flag is up while populate_options runs, and
// _on_options_changed drops such reports, so on_options_changed is not called for options that are
// still being set up.
void OfContextEngine::_populate_options()
{
    add_private_flag(PRIVATE_FLAG_POPULATING_OPTIONS);
    populate_options();
    remove_private_flag(PRIVATE_FLAG_POPULATING_OPTIONS);
}

void OfContextEngine::_on_options_changed(OfObject& options)
{
    if (is_private_flag(PRIVATE_FLAG_POPULATING_OPTIONS)) return;
    on_options_changed(options);
}

// Called by the constructor, so making an engine is enough to have the implementations registered
// with the factory of its application.
void OfContextEngine::register_component_implementation()
{
    // Once per component factory: an application made later gets its own.
    of_context_bbox::register_implementations(m_context.get_application().get_component_factory());
}

void OfContextEngine::on_options_changed(OfObject&) {}
void OfContextEngine::on_context_event(const CoreString&) {}
int OfContextEngine::on_item_event(const EventObject::EventInfo&, OfItem*) { return 0; }
bool OfContextEngine::hears_item_events() const { return false; }

// Holds the state flag around the virtual do_deserialize_objects, so engines override the do_
// method and need not handle the flag themselves. deserialize_attrs does the same for the second
// stage.
OfContextEngine::Result OfContextEngine::deserialize_objects(ParseSerialData* data, const OfSerialOptions& options,
                                                             AppProgressBar* bar)
{
    add_state_deserializing(STATE_DESERIALIZING_OBJECTS);
    const Result result = do_deserialize_objects(data, options, bar);
    remove_state_deserializing(STATE_DESERIALIZING_OBJECTS);
    return result;
}
void OfContextEngine::deserialize_attrs(ParseSerialData* data, const OfSerialOptions& options, AppProgressBar* bar)
{
    add_state_deserializing(STATE_DESERIALIZING_ATTRS);
    do_deserialize_attrs(data, options, bar);
    remove_state_deserializing(STATE_DESERIALIZING_ATTRS);
}
OfContextEngine::Result OfContextEngine::do_deserialize_objects(ParseSerialData* data, const OfSerialOptions& options,
                                                                AppProgressBar* bar)
{
    // Without data there is nothing left to create, which counts as loaded.
    if (!data) return RESULT_LOADED;
    return deserialize_data_objects(*data, *this, options, bar);
}
void OfContextEngine::do_deserialize_attrs(ParseSerialData* data, const OfSerialOptions& options, AppProgressBar* bar)
{
    if (data) deserialize_data_attrs(*data, *this, options, bar);
}

// ---- Reading ----------------------------------------------------------------------------------

OfContextEngine::ParseSerialData* OfContextEngine::parse_serial(CoreVector<ParserEntry*>& sub_contexts,
                                                               const CoreBasicArray<ParserEntry*>& entries)
{
    ParseSerialData* data = new ParseSerialData;
    prepare_serial_data(*data, sub_contexts, entries);
    return data;
}

// Sorts each entry by the first test that it passes. The order matters: an options or copy_from
// entry must be caught before the last branch, which would take it for an object. An options entry
// without a group falls through and makes no record, as that needs a group too.
void OfContextEngine::prepare_serial_data(ParseSerialData& data, CoreVector<ParserEntry*>& sub_contexts,
                                          const CoreBasicArray<ParserEntry*>& entries)
{
    static const CoreString s_options("options"), s_copy_from("copy_from");
    for (ParserEntry* entry : entries) {
        if (!entry) continue;
        // Asked without copying the name out of the tree.
        const unsigned int count = entry->get_value_count();
        // Unlike the entries inside an object, a repeated options or copy_from entry replaces the
        // earlier one.
        if (entry->is_named(s_options) && count > 0 && entry->is_value_group(0)) data.options_entry = entry;
        else if (entry->is_named(s_copy_from) && count > 0 && entry->is_value_string(0)) data.copy_from = entry->get_string(0);
        else if (OfContext::is_valid_serial(entry)) sub_contexts.add(entry);
        else data.add_object_serial_to_load(entry, nullptr);
    }
}

// Makes the objects of the waiting records. Options are read first, and records that could not be
// made end up in objects_to_load again, which decides the result. The data may already hold loaded
// records from an earlier call; those are kept and not handled twice.
OfContextEngine::Result OfContextEngine::deserialize_data_objects(ParseSerialData& data, OfContextEngine& engine,
                                                                  const OfSerialOptions& options, AppProgressBar* bar)
{
    OfContext& context = engine.get_context();
    deserialize_data_options(data, engine, options);
    // The list is taken out of the data because add_objects receives objects_to_load as the place
    // for what is left over. Clearing it explicitly avoids relying on what a move leaves behind.
    CoreVector<ObjectSerial*> pending(std::move(data.objects_to_load));
    data.objects_to_load.remove_all();
    const unsigned int loaded_before = data.objects_loaded.get_count();
    data.objects_loaded.reserve(loaded_before + pending.get_count());
    context.add_objects(pending, data.objects_loaded, options, nullptr, 0, 1, bar, &data.objects_to_load);
    data.created_objects.reserve(data.created_objects.get_count() + data.objects_loaded.get_count() - loaded_before);
    // Starts after the records that were loaded before this call, so their objects are not added
    // to created_objects a second time.
    for (unsigned int i = loaded_before; i < data.objects_loaded.get_count(); ++i) {
        OfObject* object = data.objects_loaded[i]->object;
        data.created_objects.add(object);
        // Known under the copied context's path; without one, or when the
        // object's own copy origin named it already, that origin stands.
        if ((options.m_mode & OfSerialOptions::MODE_PASTE) && object && !data.copy_from.is_empty()) {
            // With copy_from "project/a" and an object b the path is "project/a/b".
            // m_pasted_objects leads from that path to the new object, and m_pasted_object_sources
            // leads back.
            const CoreString path = data.copy_from + "/" + object->get_name();
            options.m_pasted_objects.set(path, object);
            if (!options.m_pasted_object_sources.contains(object)) options.m_pasted_object_sources.set(object, path);
        }
    }
    // The empty case must be tested first: with no records at all both counts are 0, and the next
    // test would report that nothing was loaded. With 10 records, 10 left over means nothing
    // loaded and 3 left over means partially loaded.
    if (data.objects_to_load.is_empty()) return RESULT_LOADED;
    if (data.objects_to_load.get_count() == pending.get_count()) return RESULT_NOTHING_LOADED;
    return RESULT_PARTIALLY_LOADED;
}

void OfContextEngine::deserialize_data_attrs(ParseSerialData& data, OfContextEngine& engine,
                                             const OfSerialOptions& options, AppProgressBar* bar)
{
    if (data.objects_loaded.is_empty()) return;
    // The records are deleted by the attribute pass; the vector is emptied
    // before, so that the data never deletes them twice.
    const CoreVector<ObjectSerial*> loaded(std::move(data.objects_loaded));
    data.objects_loaded.remove_all();
    engine.get_context().deserialize_attrs(loaded, options, bar, false);
}

// Virtually nothing but a bridge to deserialize_options, which copes with a null options_entry.
void OfContextEngine::deserialize_data_options(ParseSerialData& data, OfContextEngine& engine,
                                               const OfSerialOptions& options)
{
    deserialize_options(engine.get_context(), data.options_entry, options);
}

// Reads the options entry back into the context. A null entry, or one without a group, leaves the
// context as it is, its custom attribute rules included, even in replace mode.
void OfContextEngine::deserialize_options(OfContext& context, const ParserEntry* entry, const OfSerialOptions& options)
{
    if (!entry || entry->get_value_count() < 1 || !entry->is_value_group(0)) return;
    // The flag is set on a copy, so the caller's options stay as they are for the objects read
    // after this.
    OfSerialOptions values(options);
    values.m_no_declarations = true;
    ParserGroup* group = const_cast<ParserEntry*>(entry)->get_group(0);
    ParserEntry* embedded = group->get_entry("embedded_objects");
    if (embedded && embedded->get_value_count() > 0 && embedded->is_value_group(0)) {
        // The embedded objects are added before any option value is read, so that an option
        // holding one of them is read when the object is already there.
        OfObject* owner = context.get_options();
        ParserGroup* objects = embedded->get_group(0);
        if (owner)
            for (unsigned int i = 0; i < objects->get_entry_count(); ++i)
                context.add_embedded_object(*owner, *objects->get_entry(i), values);
    }
    // Replacing drops the present rules first; done after the loop below, it would remove the
    // rules just read from the entry.
    if (options.m_mode & OfSerialOptions::MODE_REPLACE) context.remove_all_cams(true);
    for (unsigned int i = 0; i < group->get_entry_count(); ++i) {
        const ParserEntry* option = group->get_entry(i);
        const CoreString& name = option->get_name();
        if (name == "embedded_objects") continue;
        if (name == "CAM") {
            context.deserialize_cam(*option);
            continue;
        }
        // The entries are read in the order of the file, so an attribute brought in by a CAM entry
        // can take a value from a later entry. An option that the context does not have is skipped
        // silently.
        if (OfAttr* attr = context.attribute_exists(name)) {
            attr->deserialize(*option, values);
            attr->dirty_revert(true);
        }
    }
}

// ---- Writing ----------------------------------------------------------------------------------

ParserEntry* OfContextEngine::serialize_options(const OfContext& context, const OfSerialOptions& options)
{
    ParserEntry* entry = new ParserEntry("options", ParserEntry::TYPE_IDENTIFIER, 0, 0);
    ParserGroup* group = entry->add_group(nullptr);
    OfSerialOptions values(options);
    values.m_no_declarations = true;
    CoreVector<OfObject*> embedded;
    CoreSet<OfObject*> seen;
    const unsigned int count = context.get_attribute_count();
    for (unsigned int i = 0; i < count; ++i) {
        const OfAttr* attr = context.get_attribute(i);
        // Actions hold no value to store, so they are left out along with attributes that are not
        // saveable.
        if (!attr || !attr->is_saveable() || attr->get_type() == OfAttr::TYPE_ACTION) continue;
        if (context.find_cam(*attr) != 0xFFFFFFFFu) continue;  // written with its rule below
        if (ParserEntry* written = attr->serialize(values)) {
            // A save into a folder (its own m_folder) keeps referenced files found.
            if (!options.m_folder.is_empty() && attr->get_name() == "filename" &&
                context.get_engine().is_file_reference_engine())
                rewrite_names_for_folder(context.get_application(), *written, options.m_folder);
            group->add_entry(*written);
        }
        if (attr->get_type() != OfAttr::TYPE_OBJECT || !attr->get_parent_object()) continue;
        // The objects an object-typed option holds are the options object's
        // embedded objects placed in that attribute.
        for (OfObject* object : attr->get_parent_object()->get_embedded_objects()) {
            // The embedded objects are those of the whole options object, so each is taken only
            // for the attribute it is placed in. The set keeps an object from being written twice.
            if (object->is_static() || object->get_parent_attribute() != attr || seen.contains(object)) continue;
            seen.add(object);
            embedded.add(object);
        }
    }
    if (!embedded.is_empty()) {
        ParserEntry* holder = group->add_entry("embedded_objects", 0, 0);
        ParserGroup* objects = holder->add_group(nullptr);
        // Objects are written with the caller's options and not with the copy, whose
        // m_no_declarations is meant for the option attributes alone.
        for (OfObject* object : embedded)
            if (ParserEntry* written = object->serialize(options)) objects->add_entry(*written);
    }
    for (unsigned int i = 0; i < context.get_cam_count(); ++i)
        if (ParserEntry* cam = context.serialize_cam(i)) group->add_entry(*cam);
    if (group->get_entry_count() > 0) return entry;
    delete entry;
    return nullptr;
}

ParserEntry* OfContextEngine::serialize(ParserEntry* entry, const OfSerialOptions& options, AppProgressBar* bar) const
{
    return serialize_content(entry, options, bar, false);
}

ParserEntry* OfContextEngine::serialize_export(ParserEntry* entry, const OfSerialOptions& options,
                                               AppProgressBar* bar) const
{
    return serialize_content(entry, options, bar, true);
}

// Adds the content of the context to the group that is the second value of the entry, the first
// being the name. An entry of another shape is returned unchanged. Plain saves and exports share
// this code; export_options keeps the options in the result even when the mode asks for a
// flattened top.
ParserEntry* OfContextEngine::serialize_content(ParserEntry* entry, const OfSerialOptions& options, AppProgressBar* bar,
                                                const bool& export_options) const
{
    if (!entry || entry->get_value_count() < 2 || !entry->is_value_group(1)) return entry;
    ParserGroup* group = entry->get_group(1);
    // Only the top of a flattened tree loses its options; below it the
    // content is written as a plain save.
    const bool flatten_top = !export_options && (options.m_mode & OfSerialOptions::MODE_FLATTEN_TOP) != 0;
    std::unique_ptr<OfSerialOptions> plain;
    if (flatten_top) {
        // Options are passed on as const, so the changed mode needs a copy. What is collected in
        // the copy's m_resources is handed back at the end.
        plain = std::make_unique<OfSerialOptions>(options);
        plain->m_mode = OfSerialOptions::MODE_DEFAULT;
    } else if (ParserEntry* written = serialize_options(m_context, options)) {
        group->add_entry(*written);
    }
    const OfSerialOptions& used = plain ? *plain : options;
    CoreArray<OfObject*> objects;
    CoreArray<OfContext*> contexts;
    m_context.get_objects(objects, OfItem::empty_flags_mask);
    m_context.get_contexts(contexts, OfItem::empty_flags_mask);
    // Nested calls share the bar. The task name shows whether an outer call already began this
    // task; only the call that began it sets the step count and ends it.
    const bool own_task = bar && bar->get_task_name() != s_engine_task;
    if (own_task) {
        bar->begin_task(s_engine_task, 1.0f, false);
        bar->set_step_count(m_context.get_all_objects_count(OfItem::empty_flags_mask));
    }
    const bool copying = (used.m_mode & OfSerialOptions::MODE_COPY) != 0;
    for (OfObject* object : objects) {
        // A static object is written only while copying and only if it may be copied. Sub-contexts
        // follow another rule below: while copying, the copy capability alone decides for them.
        if (object->is_kindof("ProjectItem") && ((copying && object->is_cap_copy()) || !object->is_static()))
            if (ParserEntry* written = object->serialize(used)) group->add_entry(*written);
        if (bar) bar->increment();
    }
    // A save writes each sub-context of the top as text at once (as the
    // file's writer would at that level) and lets go of its tree.
    const bool as_text = of_save_scope::keeps_text_of_children(m_context);
    // A sub-context of the project engine written straight as its text at
    // the top level (appended to text), as OfContext::serialize and this
    // function would make its entry: its objects write their own text, what
    // else it holds is written from small trees. Only for the contexts that
    // writes_context_text takes: their entry is made so.
    const auto writes_context_text = [](const OfContext& context, const OfSerialOptions& options,
                                         const AppProgressBar* bar) {
        const OfContextEngine& engine = context.get_engine();
        if (!bar || context.get_source() || engine.is_unknown_engine() ||
            OfContext::get_engine_descriptor(engine.get_class_info()) != &OfProjectContextEngine::get_descriptor())
            return false;
        return (options.m_mode & (OfSerialOptions::MODE_COPY | OfSerialOptions::MODE_EXPORT |
                                  OfSerialOptions::MODE_FLATTEN_TOP | OfSerialOptions::MODE_FLATTEN)) == 0;
    };
    // Must give the same entries in the same order as the tree it stands in for. A change to what
    // OfContext::serialize or serialize_content writes has to be made here as well, or the two
    // ways of saving drift apart.
    const auto write_context_text = [](const OfContext& context, const OfSerialOptions& options, AppProgressBar* bar,
                                        CoreString& text) {
        OfContextEngine& engine = context.get_engine();
        // The engine is writing for as long as its text is made.
        struct Serializing {
            bool& flag;
            const bool was;
            ~Serializing() { flag = was; }
        } serializing{engine.m_serializing, engine.m_serializing};
        engine.m_serializing = true;
        ParserTextOut out(text);
        ParserGroup scratch;
        const auto write_entries = [&](const ParserGroup& group) {
            for (const ParserEntry* entry : group.get_all_entries()) {
                if (!entry) continue;
                out.new_line(1);
                out.entry(*entry, 2);
            }
        };
        // The one scratch group is used again for each small piece, so it is emptied as soon as it
        // is written; otherwise the positions would appear again with the rules at the end.
        const auto write_scratch = [&]() {
            write_entries(scratch);
            scratch.clear();
        };
        out.write(OfProjectContextEngine::get_descriptor().serial_name);
        out.value_string(context.get_name());
        out.write(" {", 2);
        out.new_line(1);
        // The number passed with a literal is its length and must change along with the text.
        out.write("#created", 8);
        // Keeps the low 32 bits of the date and hands them on as a signed number: 4000000000
        // becomes -294967296.
        out.value(static_cast<int>(static_cast<uint32_t>(context.get_creation_date())));
        const CoreString comment = context.get_comment();
        if (!comment.is_empty()) {
            out.new_line(1);
            out.write("comment", 7);
            out.value_string(comment);
        }
        const CoreString colortag = context.get_colortag();
        if (!colortag.is_empty()) {
            out.new_line(1);
            out.write("colortag", 8);
            out.value_string(colortag);
        }
        context.serialize_positions(scratch);
        write_scratch();
        if (context.is_user_locked()) {
            out.new_line(1);
            out.write("locked yes", 10);
        }
        if (context.get_flags() & OfItem::FLAG_DISABLED) {
            out.new_line(1);
            out.write("disabled yes", 12);
        }
        // The engine's content, as serialize_content writes it.
        bool options_hold_cams = false;
        if (const std::unique_ptr<ParserEntry> written{serialize_options(context, options)}) {
            out.new_line(1);
            out.entry(*written, 2);
            // Remembers whether the options already brought the rules along, so that they are not
            // written a second time at the end.
            options_hold_cams = written->get_value_count() > 0 && written->is_value_group(0) &&
                                written->get_value(0)->get_group()->get_entry(CoreString("CAM")) != nullptr;
        }
        CoreArray<OfObject*> objects;
        CoreArray<OfContext*> contexts;
        context.get_objects(objects, OfItem::empty_flags_mask);
        context.get_contexts(contexts, OfItem::empty_flags_mask);
        const bool own_task = bar->get_task_name() != s_engine_task;
        if (own_task) {
            bar->begin_task(s_engine_task, 1.0f, false);
            bar->set_step_count(context.get_all_objects_count(OfItem::empty_flags_mask));
        }
        of_save_scope::DirectText direct{out, 2, scratch};
        for (OfObject* object : objects) {
            // No test for copying is needed here, as writes_context_text refuses that mode; the
            // same goes for the sub-contexts below.
            if (object->is_kindof("ProjectItem") && !object->is_static()) {
                out.new_line(1);
                // The inner block limits the time during which t_direct_text points to this output
                // to the one serialize call. An object that returns an entry after all is written
                // from it, and the entry is freed here.
                ParserEntry* written = nullptr;
                {
                    const of_save_scope::Pointing<of_save_scope::DirectText> writing(of_save_scope::t_direct_text,
                                                                                     &direct);
                    written = object->serialize(options);
                }
                // An object writes its text here and gives no entry.
                if (written) {
                    out.entry(*written, 2);
                    delete written;
                }
            }
            bar->increment();
        }
        for (OfContext* sub : contexts) {
            if (sub->is_static()) continue;
            // Deeper levels are made as trees and written from them; only this level writes its
            // text directly.
            if (const std::unique_ptr<ParserEntry> written{sub->serialize(options, bar)}) {
                out.new_line(1);
                out.entry(*written, 2);
            }
        }
        if (own_task) bar->end_task();
        // Rules that were not part of the options are written last. A file reference engine does
        // not get them here.
        if (!engine.is_file_reference_engine() && !options_hold_cams) {
            context.serialize_cams(scratch);
            write_scratch();
        }
        out.new_line(0);
        out.put('}');
        out.flush();
    };
    unsigned int last_length = 0;
    for (OfContext* context : contexts) {
        if (copying ? !context->is_cap_copy() : context->is_static()) continue;
        if (!as_text) {
            if (ParserEntry* written = context->serialize(used, bar)) group->add_entry(*written);
            continue;
        }
        of_save_scope::TextSink* const sink = of_save_scope::t_text_sink;
        // Done for the first sub-context that is written, as the stream exists afterwards. The
        // entries made so far, such as options and objects, go out first where moves_to_top
        // accepts them, and the entry count at that moment is noted in the sink.
        if (sink && !sink->stream) {
            // The file's text starts with what is made before the contexts.
            sink->stream = std::make_unique<ParserFile::TextStream>(sink->file, sink->filename);
            for (const ParserEntry* written : group->get_all_entries())
                if (of_save_scope::moves_to_top(written)) sink->stream->add_entry(*written);
            sink->written = group->get_entry_count();
        }
        // Contexts of a project are often alike: the text is given room for
        // the last one's and a little more instead of doubling up to it.
        CoreString text;
        // A last text of 8000 characters reserves 9000. The ull suffixes make the sum 64 bits
        // wide, so it cannot wrap before it is capped to what an unsigned int holds. The first
        // context reserves nothing.
        if (!sink) text.reserve(static_cast<unsigned int>(std::min(last_length + last_length / 8ull, 0xFFFFFFFEull)));
        {
            // What is still made as a tree lives only until its text is
            // made: its pieces come from one arena rather than a heap block each.
            const ParserTreeScope tree;
            if (of_save_scope::writes_direct_text() && writes_context_text(*context, used, bar)) {
                write_context_text(*context, used, bar, sink ? sink->stream->begin_entry() : text);
            } else {
                ParserEntry* written = context->serialize(used, bar);
                // Tested before begin_entry is called, so a context that gives no entry does not
                // leave one open in the stream.
                if (!written) continue;
                written->get_text(sink ? sink->stream->begin_entry() : text, true, 1);
                delete written;
            }
        }
        if (sink) {
            sink->stream->end_entry();
            continue;
        }
        last_length = text.get_length();
        // Without a sink the finished text goes into the group as a raw entry. The string holds
        // the whole context, keyword and name included, and not just its content.
        ParserEntry* raw = group->add_entry(CoreString("Context"));
        raw->set_as_raw_text(true);
        raw->add_string(text);
    }
    if (own_task) bar->end_task();
    // The copy gathered its resources apart from the caller's options; without this step those of
    // a flattened save would be lost to the caller.
    if (plain)
        for (auto it = plain->m_resources.begin(); it != plain->m_resources.end(); ++it)
            options.m_resources.set(it.get_key(), it.get_value());
    return entry;
}

// One pointer per thread, so a save running on one thread does not redirect the output of another.
// Null means that no such output is set.
constinit thread_local const OfContext* of_save_scope::t_written_as_text = nullptr;
constinit thread_local of_save_scope::DirectText* of_save_scope::t_direct_text = nullptr;
constinit thread_local of_save_scope::TextSink* of_save_scope::t_text_sink = nullptr;

namespace {
// A single switch for the whole process, unlike the pointers above. When off, sub-contexts kept as
// text are first made as trees and then turned into text.
bool s_writes_direct_text = true;
} // namespace

bool of_save_scope::writes_direct_text() { return s_writes_direct_text; }
void of_save_scope::set_writes_direct_text(const bool& on) { s_writes_direct_text = on; }

// ---- Project engine ---------------------------------------------------------------------------

const OfContextEngine::Descriptor& OfProjectContextEngine::get_descriptor()
{
    // The serial name is the keyword in the file; write_context_text takes it from here too, so
    // both ways of writing agree.
    static Descriptor descriptor = make_descriptor<OfProjectContextEngine>("Context");
    return descriptor;
}
OfContextEngine* OfProjectContextEngine::create_engine(OfContext& context) { return new OfProjectContextEngine(context); }

// ---- Unknown engine ---------------------------------------------------------------------------

const OfContextEngine::Descriptor& OfUnknownContextEngine::get_descriptor()
{
    // The lambda lets the parse function be replaced while the static is being initialised, so no
    // caller ever sees the descriptor with the base one.
    static Descriptor descriptor = [] {
        Descriptor d = make_descriptor<OfUnknownContextEngine>("");
        d.parse_serial = &OfUnknownContextEngine::parse_serial;
        return d;
    }();
    return descriptor;
}
OfContextEngine* OfUnknownContextEngine::create_engine(OfContext& context) { return new OfUnknownContextEngine(context); }

// The data comes back without records or options, so the second stage finds no objects to fill.
// The loader works from context_entry instead, which has to be set before deserialize_objects is
// called.
OfContextEngine::ParseSerialData* OfUnknownContextEngine::parse_serial(CoreVector<ParserEntry*>&,
                                                                      const CoreBasicArray<ParserEntry*>&)
{
    // The whole group stays text: nothing of it becomes a sub-context.
    return new ParseSerialData;
}

// Shows the kept text as an option that is read-only, takes no expressions and plays no part in
// the dependency graph. The attribute is for display: saving uses m_content and not its value.
void OfUnknownContextEngine::populate_options()
{
    OfContext& context = get_context();
    OfAttr* content = context.add_attribute("content", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE,
                                            OfAttr::VISUAL_HINT_SCRIPT, "Content");
    if (!content) return;
    content->set_read_only(true);
    content->set_flags(content->get_flags() & ~OfAttr::FLAG_ALLOW_EXPRESSION);
    content->set_dg_active(false);
}

// Keeps the keyword and the text of the group, so a context of a kind that is not known here
// survives a load and a save. Old content is cleared first, so loading an entry without a group
// leaves the text empty.
OfContextEngine::Result OfUnknownContextEngine::do_deserialize_objects(ParseSerialData* data, const OfSerialOptions&,
                                                                       AppProgressBar*)
{
    if (!data || !data->context_entry) return RESULT_LOADED;
    ParserEntry& entry = *data->context_entry;
    m_serial_name = entry.get_name();
    m_content.clear();
    if (entry.get_value_count() > 1 && entry.is_value_group(1)) entry.get_group(1)->get_text(m_content, false, true, 1);
    // The attribute may be missing when adding it failed; m_content still holds the text for
    // saving.
    if (OfAttr* content = get_context().attribute_exists("content")) content->set_string(m_content, 0, nullptr);
    return RESULT_LOADED;
}

// Runs as the last stage, when the content is in place, and then locks and disables the context.
// It does so even without any data.
void OfUnknownContextEngine::do_deserialize_attrs(ParseSerialData*, const OfSerialOptions&, AppProgressBar*)
{
    OfContext& context = get_context();
    context.set_content_locked(true);
    context.set_disabled(true);
}

// Fills the group from the kept text instead of calling serialize_content, so options and objects
// are not written one by one. With no kept text the entry is returned as it came.
ParserEntry* OfUnknownContextEngine::serialize(ParserEntry* entry, const OfSerialOptions&, AppProgressBar*) const
{
    if (entry && !m_content.is_empty() && entry->get_value_count() > 1 && entry->is_value_group(1))
        entry->get_group(1)->set_text(m_content, default_parser_serial_version, nullptr);
    return entry;
}
