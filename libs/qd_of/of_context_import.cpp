// Project imports and file references, copies and pastes through copy
// entries, and instance contexts.
#include <memory>

#include "qd_appcore/app_dialog.h"
#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_channel_manager.h"
#include "qd_of/of_class.h"
#include "qd_of/of_context.h"
#include "qd_of/of_module.h"
#include "qd_of/of_nodal_position_manager.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_overrides.h"
#include "qd_of/of_vars.h"
#include "qd_system/sys_filesystem.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_file.h"
#include "qd_text_parser/parser_group.h"
#include "qd_of/private/of_context_lock.h"
#include "qd_of/private/of_vars_check.h"

namespace {
// Brings items into a context by reading a project file, by serializing live items to parser
// entries and pasting them back, or by making instances tied to a source. The file and copy routes
// both go through an OfSerialOptions, which carries paths and resources and so has to be filled
// before the first item is made. Pastes and instances work on source(), the context whose table
// holds the content, so calling them on an instance changes its source. Failures come back as
// null, false or an output vector left without new items.
double number_value(const ParserEntry* entry, const double& fallback)
{
    if (!entry || entry->get_value_count() < 1) return fallback;
    if (entry->is_value_double(0)) return entry->get_double(0);
    // A version written as an integer still counts, so 1 reads as 1.0; a missing entry, one
    // without values or one of another type gives the fallback.
    if (entry->is_value_int(0)) return entry->get_int(0);
    return fallback;
}
} // namespace

// ---- Imports ------------------------------------------------------------------------------

CoreString OfContext::get_name_from_filename(const CoreString& filename)
{
    CoreString last = filename;
    // Both kinds of separator are cut in turn, so "a/b\c.project" first becomes "b\c.project",
    // then "c.project", and the dot below leaves "c".
    for (const char* separator : {"/", "\\"}) {
        CoreVector<CoreString> parts = last.split(separator, true);
        if (!parts.is_empty()) last = parts.get_last();
    }
    const unsigned int dot = last.find(".");
    // A name that begins with its only dot, such as ".project", ends up empty; import_project
    // refuses that unless it is replacing and uses the context's own name.
    return dot == CoreBasicString::npos ? last : last.sub_string(0, dot);
}

// An absolute name is only checked for existence, never searched for. A relative one is tried in
// each lookup folder in their order, where the first hit wins, and last against the current
// folder. An empty result means that no file was found.
CoreString OfContext::resolve_project_filename(const OfApp& app, const CoreString& name)
{
    if (name.is_empty()) return CoreString();
    if (SysFilesystem::is_absolute(name)) return SysFilesystem::file_exists(name) ? name : CoreString();
    for (const CoreString& folder : app.get_lookup_paths()) {
        CoreString candidate = folder;
        // "/show" and "a.project" give "/show/a.project"; an empty folder gets no slash, since
        // that would turn the name into one at the root of the file system.
        if (!candidate.is_empty() && !candidate.ends_with("/")) candidate += '/';
        candidate += name;
        if (SysFilesystem::file_exists(candidate)) return candidate;
    }
    return SysFilesystem::file_exists(name) ? name : CoreString();
}

// The refusals come before the changes: an empty name, a file that cannot be read, a declined
// version prompt, an empty context name or a failed variable check return false while variables,
// channel settings and content are still untouched. Keep new checks above the point where the
// variables are deserialized. After that the result is the one _deserialize gives.
bool OfContext::import_project(const CoreString& given, const OfSerialOptions::Mode& mode,
                               const OfImportOptions::VariableMode& variables, const OfImportOptions::AovMode& aovs,
                               CoreVector<OfItem*>& items)
{
    if (given.is_empty()) return false;
    OfApp& app = get_application();
    // A relative name is the file the lookup folders find (the project's own
    // folder first), not one that the current folder happens to hold.
    const CoreString resolved = resolve_project_filename(app, given);
    // When the lookup finds nothing, the name as given goes on to the reader, so a failed read is
    // logged under the name the caller knows.
    const CoreString& filename = resolved.is_empty() ? given : resolved;
    // The file's folder is searched first for its includes; the application's
    // own lookup paths stay as they are, so other threads never see them swapped.
    const CoreString folder = SysFilesystem::get_folder(filename);
    CoreVector<CoreString> search;
    search.add(folder);
    for (const CoreString& path : app.get_lookup_paths()) search.add(path);
    // The node positions' prefix is this context's full name, made only if
    // the file's positions need it.
    struct PrefixScope {
        // Stays null when the mode sets no prefix. Otherwise the destructor ends the import on
        // each way out, a failed read or a declined prompt included, so a new early return needs
        // no cleanup of its own.
        OfNodalPositionManager* manager = nullptr;
        ~PrefixScope()
        {
            if (manager) manager->end_import();
        }
    } prefix;
    if (mode & (OfSerialOptions::MODE_DEFAULT | OfSerialOptions::MODE_REFERENCE)) {
        prefix.manager = &app.get_nodal_position_manager();
        prefix.manager->set_import_prefix(*this);
    }
    ParserFile file;
    if (!OfObjectFactory::read_project_file(filename, file, search)) {
        CORE_LOG_ERROR("Failed to import project '" << filename << "'.\n");
        return false;
    }
    ParserGroup& top = file.get_root();
    // A file without a readable version counts as 0.9; the same number is handed to the options
    // further down.
    const double version = number_value(top.get_keyword("#Kelvaran_Orvanta_Project_Version"), 0.9);
    // Only a file newer than the factory's version raises the question, and only a yes goes on; an
    // equal or older one is read without asking.
    if (version > OfObjectFactory::get_version()) {
        const AppDialog answer = app.message_box(
            "Loading project saved with a newer version of Kelvaran Orvanta.\nSome information may be lost...\n\n"
            "Do you want to continue?",
            "Warning", AppDialog::no(), AppDialog::STYLE_YES_NO);
        if (answer != AppDialog::yes()) return false;
    }
    // Replacing keeps this context's name whatever the file is called; in the other modes
    // "shots/a.project" gives the name "a".
    const CoreString name = (mode & OfSerialOptions::MODE_REPLACE) ? get_name() : get_name_from_filename(filename);
    if (name.is_empty()) {
        CORE_LOG_ERROR("Failed to import project '" << filename << "'.\n");
        return false;
    }
    // The file's content is wrapped to look like a serialized project context: an identifier entry
    // with the name as value 0 and a group as value 1. note_copied_items relies on the same layout
    // for contexts.
    ParserEntry content(OfProjectContextEngine::get_descriptor().serial_name, ParserEntry::TYPE_IDENTIFIER, 0, 0);
    content.add_string(name);
    ParserGroup& group = *content.add_group(nullptr);
    top.move_entries(group);
    // An import is whole or refused: the variables it would read are checked first.
    if (variables != OfImportOptions::VARIABLE_MODE_SKIP && get_factory().m_vars && !of_vars::check_group(&group))
        return false;
    if (variables != OfImportOptions::VARIABLE_MODE_SKIP && get_factory().m_vars)
        get_factory().m_vars->deserialize(&group, variables == OfImportOptions::VARIABLE_MODE_REPLACE);

    if (aovs == OfImportOptions::AOV_MODE_IMPORT)
        if (ParserEntry* preferences = top.get_keyword("#preferences"))
            if (preferences->is_group()) app.get_channel_manager().load_config(*preferences->get_group(0));

    OfSerialOptions options(app, mode);
    options.m_path_prefix = get_factory().get_root().get_name();
    options.set_path_replacement(*this);
    options.m_folder = folder;
    options.m_filename = filename;
    options.m_object_framework_version = version;
    // Without a readable number here the options keep the version they were constructed with.
    if (const ParserEntry* written_by = top.get_keyword("#Kelvaran_Orvanta_Version"))
        options.m_project_version = number_value(written_by, options.m_project_version);
    options.read_resources(top);
    set_import_point(true);
    // The two directive calls bracket the deserialization, and the items' states are set to 0 in
    // between, so the directives are executed on items already reset. They are executed even when
    // the read reports failure; only the returned value tells the difference.
    app.init_directives();
    const bool read = _deserialize(content, options, items, OfProjectContextEngine::get_descriptor(), nullptr);
    for (OfItem* item : items) item->set_state(0);
    app.execute_directives();
    return read;
}

// Sets both import modes on the engine before init hands it the file, so they are in place when
// init runs. An empty filename is allowed and gives a context named "reference"; null comes back
// only when the context could not be added.
OfContext* OfContext::reference_file(const CoreString& filename, const OfImportOptions::VariableMode& variables,
                                     const OfImportOptions::AovMode& aovs)
{
    CoreString name = filename.is_empty() ? CoreString("reference") : SysFilesystem::get_filename_without_extension(filename);
    if (name.is_empty()) name = "reference";
    OfContext* context = add_context(name, &OfFileReferenceContextEngine::class_info());
    if (!context) return nullptr;
    if (context->get_engine().is_file_reference_engine()) {
        auto& engine = static_cast<OfFileReferenceContextEngine&>(context->get_engine());
        engine.set_import_variable_mode(variables);
        engine.set_import_aov_mode(aovs);
        // Setting the file up is not an edit to record as an override.
        OfOverrides* overrides = engine.get_overrides();
        // The call yields the previous state, which is put back after init, so overrides that were
        // not listening before do not start to listen here.
        const bool listening = overrides ? overrides->set_listening_events(false) : false;
        engine.init(filename);
        if (overrides) overrides->set_listening_events(listening);
    }
    // Locked last, once the engine is set up. From then on copy_content_from and copy_content_to
    // refuse this context as a target.
    context->set_content_locked(true);
    return context;
}

// ---- Copies and pastes -----------------------------------------------------------------------

CoreVector<ParserEntry*> OfContext::build_copy_entries(const CoreVector<OfContext*>& contexts,
                                                       const CoreVector<OfObject*>& objects)
{
    CoreVector<ParserEntry*> entries;
    // The options need an application, which is taken from the first context or, without contexts,
    // from the context of the first object. If there is neither, the result is empty.
    OfContext* any = !contexts.is_empty() ? contexts[0] : (!objects.is_empty() ? objects[0]->find_context() : nullptr);
    if (!any) return entries;
    OfSerialOptions options(any->get_application(), OfSerialOptions::MODE_COPY);
    for (OfContext* context : contexts)
        if (ParserEntry* entry = context->serialize(options, nullptr)) entries.add(entry);
    for (OfObject* object : objects)
        if (ParserEntry* entry = object->serialize(options)) entries.add(entry);
    // Serializing the items gathers their resources in the options, so this entry can be built
    // only after both loops. It is a keyword and not an identifier, which keeps paste_copy_entries
    // from pasting it as an item.
    if (!options.m_resources.is_empty()) {
        ParserEntry* holder = new ParserEntry("#resources", ParserEntry::TYPE_KEYWORD, 0, 0);
        ParserGroup* group = holder->add_group(nullptr);
        for (auto it = options.m_resources.begin(); it != options.m_resources.end(); ++it)
            group->add_entry(*it.get_value());
        entries.add(holder);
    }
    return entries;
}

namespace {
// Every copied item is known by its path before the paste, so that pasted
// items that refer to each other find the pasted ones.
void note_copied_items(ParserEntry& entry, const OfSerialOptions& options)
{
    // A context entry has its name first and its group second, an object entry starts with its
    // group, hence index 1 or 0 below. An entry of neither form is skipped along with whatever it
    // holds.
    const bool context = OfContext::is_valid_serial(&entry);
    if (!context && (entry.get_value_count() < 1 || !entry.is_value_group(0))) return;
    ParserGroup* group = entry.get_group(context ? 1 : 0);
    const ParserEntry* copy_from = group->get_entry("copy_from");
    if (copy_from && copy_from->get_value_count() > 0 && copy_from->is_value_string(0)) {
        if (context) options.m_pasted_contexts.set(copy_from->get_string(0), nullptr);
        else options.m_pasted_objects.set(copy_from->get_string(0), nullptr);
    }
    // An object's children sit in a separate embedded group, a context's directly in its own
    // group. An object without embedded objects has nothing further to walk and ends the
    // recursion.
    ParserEntry* embedded = context ? nullptr : group->get_entry("embedded_objects");
    ParserGroup* children = embedded && embedded->get_value_count() > 0 && embedded->is_value_group(0)
                                ? embedded->get_group(0)
                                : (context ? group : nullptr);
    if (!children) return;
    for (unsigned int i = 0; i < children->get_entry_count(); ++i) note_copied_items(*children->get_entry(i), options);
}
} // namespace

// Works in three passes whose order matters: note the path of each copied item, read the
// resources, then paste. If A refers to B and A is pasted first, B's path is already known as a
// copied one; noting and pasting in a single pass would lose that.
void OfContext::paste_copy_entries(ParserGroup& group, CoreVector<OfItem*>& pasted)
{
    OfSerialOptions options(get_application(), OfSerialOptions::MODE_PASTE);
    for (ParserEntry* entry : group.get_all_entries())
        if (entry && entry->get_type() == ParserEntry::TYPE_IDENTIFIER) note_copied_items(*entry, options);
    options.read_resources(group);
    CoreVector<ParserEntry*> entries;
    for (ParserEntry* entry : group.get_all_entries())
        if (entry && entry->get_type() == ParserEntry::TYPE_IDENTIFIER) entries.add(entry);
    paste_items(entries, pasted, options);
}

// The result says whether pasted holds anything, not whether each item made it. That is why the
// add_copy methods pass an empty vector and read pasted[0] only after true.
bool OfContext::process_copy_paste(const CoreVector<OfContext*>& contexts, const CoreVector<OfObject*>& objects,
                                   CoreVector<OfItem*>& pasted)
{
    CoreVector<ParserEntry*> entries = build_copy_entries(contexts, objects);
    if (entries.is_empty()) return false;
    ParserGroup group{CoreString()};
    for (ParserEntry* entry : entries) group.add_entry(*entry);
    paste_copy_entries(group, pasted);
    return !pasted.is_empty();
}

OfContext* OfContext::add_copy(const OfContext& context)
{
    CoreVector<OfContext*> contexts;
    // The cast is needed only because the entry builder takes vectors of non-const pointers.
    contexts.add(const_cast<OfContext*>(&context));
    CoreVector<OfItem*> pasted;
    if (!process_copy_paste(contexts, CoreVector<OfObject*>(), pasted)) return nullptr;
    return pasted[0]->to_context();
}

OfObject* OfContext::add_copy(const OfObject& object)
{
    CoreVector<OfObject*> objects;
    objects.add(const_cast<OfObject*>(&object));
    CoreVector<OfItem*> pasted;
    if (!process_copy_paste(CoreVector<OfContext*>(), objects, pasted)) return nullptr;
    return pasted[0]->to_object();
}

OfItem* OfContext::add_copy(const OfItem& item)
{
    if (const OfObject* object = item.to_object()) return add_copy(*object);
    if (const OfContext* context = item.to_context()) return add_copy(*context);
    return nullptr;
}

// Does nothing but log a warning when this context is an instance or is content locked. The other
// context may itself be an instance, as its items are read from its source's table.
void OfContext::copy_content_from(const OfContext& other, const bool& with_contexts, const bool& clear_first)
{
    if (m_source) {
        CORE_LOG_WARNING("Context '" << get_full_name() << "' cannot copy the content from '" << other.get_full_name()
                                     << "' as it is an instance of '" << m_source->get_full_name() << "'.\n");
        return;
    }
    if (is_content_locked()) {
        CORE_LOG_WARNING("Context '" << get_full_name() << "' cannot copy the content from '" << other.get_full_name()
                                     << "' as it is content locked.\n");
        return;
    }
    if (clear_first) clear();
    CoreVector<OfContext*> contexts;
    CoreVector<OfObject*> objects;
    {
        const OfContext& table = other.source();
        // The lock covers only the listing of the items; serializing and pasting start after it is
        // released.
        OfContextScopedLock lock(*table.m_lock);
        // Objects and contexts go to separate vectors, and build_copy_entries takes contexts
        // first: a table holding object A, context B and object C is serialized as B, A, C.
        for (uint32_t slot : table.m_order) {
            const Item& item = table.m_items[slot];
            if (item.object) objects.add(item.object.get());
            else if (item.context && with_contexts) contexts.add(item.context.get());
        }
    }
    CoreVector<OfItem*> pasted;
    process_copy_paste(contexts, objects, pasted);
}

// Serializes the content once and pastes the same group into each target in turn. A target that is
// an instance or is content locked is skipped with a warning, and the remaining ones still get
// their copy.
void OfContext::copy_content_to(const CoreBasicArray<OfContext*>& targets, const bool& with_contexts,
                                const bool& clear_first) const
{
    CoreVector<OfContext*> contexts;
    CoreVector<OfObject*> objects;
    {
        const OfContext& table = source();
        OfContextScopedLock lock(*table.m_lock);
        for (uint32_t slot : table.m_order) {
            const Item& item = table.m_items[slot];
            if (item.object) objects.add(item.object.get());
            else if (item.context && with_contexts) contexts.add(item.context.get());
        }
    }
    CoreVector<ParserEntry*> entries = build_copy_entries(contexts, objects);
    // With nothing to copy the method ends before a target is cleared, even if clear_first is set;
    // copy_content_from, in contrast, clears before it lists the other context's items.
    if (entries.is_empty()) return;
    ParserGroup group{CoreString()};
    for (ParserEntry* entry : entries) group.add_entry(*entry);
    for (OfContext* target : targets) {
        if (target->m_source) {
            CORE_LOG_WARNING("Context '" << target->get_full_name() << "' cannot copy the content from '"
                                         << get_full_name() << "' as it is an instance of '"
                                         << target->m_source->get_full_name() << "'.\n");
            continue;
        }
        if (target->is_content_locked()) {
            CORE_LOG_WARNING("Context '" << target->get_full_name() << "' cannot copy the content from '"
                                         << get_full_name() << "' as it is content locked.\n");
            continue;
        }
        if (clear_first) target->clear();
        CoreVector<OfItem*> pasted;
        target->paste_copy_entries(group, pasted);
    }
}

// The table is muted while it adds the context, and its earlier state is restored before the paste
// event goes out. Sending first would send from a muted table, and restoring a plain false would
// unmute one that had been muted by the caller.
OfContext* OfContext::paste_context(const ParserEntry& entry, const OfSerialOptions& options)
{
    OfContext& table = source();
    const bool was_mute = table.is_mute();
    table.set_mute(true);
    OfContext* context = table.add_context(entry, options);
    table.set_mute(was_mute);
    if (context) table.send_event("EVT_ID_OF_PASTE_CONTEXT", context, const_cast<OfSerialOptions*>(&options));
    return context;
}

// Takes the same steps as paste_context, in the same order. The event is sent only if an object
// was made, and it carries the options used for the paste.
OfObject* OfContext::paste_object(const ParserEntry& entry, const OfSerialOptions& options)
{
    OfContext& table = source();
    const bool was_mute = table.is_mute();
    table.set_mute(true);
    OfObject* object = table.add_object(entry, options, 0);
    table.set_mute(was_mute);
    if (object) table.send_event("EVT_ID_OF_PASTE_OBJECT", object, const_cast<OfSerialOptions*>(&options));
    return object;
}

// Decides by the shape of the entry: a context's serial name is tested first, then a group as the
// first value, which marks an object. Other entries are logged and give null.
OfItem* OfContext::paste_item(const ParserEntry& entry, const OfSerialOptions& options)
{
    if (is_valid_serial_name(entry.get_name())) return paste_context(entry, options);
    if (entry.get_value_count() > 0 && entry.is_value_group(0)) return paste_object(entry, options);
    CORE_LOG_WARNING("OfContext.paste_item: Unrecognized serialization.\n");
    return nullptr;
}

// Entries of neither form are passed over without the warning that paste_item logs, and a failed
// paste adds nothing. So pasted can grow by less than the number of entries, and positions in the
// two need not match.
void OfContext::paste_items(const CoreBasicArray<ParserEntry*>& entries, CoreVector<OfItem*>& pasted,
                            const OfSerialOptions& options)
{
    for (ParserEntry* entry : entries) {
        OfItem* item = nullptr;
        if (is_valid_serial_name(entry->get_name())) item = paste_context(*entry, options);
        else if (entry->get_value_count() > 0 && entry->is_value_group(0)) item = paste_object(*entry, options);
        if (item) pasted.add(item);
    }
}

// ---- Instances --------------------------------------------------------------------------------

OfContext* OfContext::add_instance(OfContext& source_context, const CoreString& name)
{
    // Both sides are reduced to the contexts that hold the content. Instancing B, itself an
    // instance of A, therefore links the new context to A, and adding to an instance puts the new
    // context in its source's table.
    OfContext& table = source();
    OfContext& origin = source_context.source();
    // An instance inside its own source would make every walk endless.
    if (&origin == &table || table.is_child_of(origin, false)) {
        CORE_LOG_WARNING("OfContext.add_instance: Context '" << origin.get_full_name()
                                                             << "' cannot be instanced inside itself.\n");
        return nullptr;
    }
    CoreString unique = name.is_empty() ? origin.get_name() : name.get_identifier();
    OfContext* pending = nullptr;
    {
        OfContextScopedLock lock(*table.m_lock);
        // Ends on a free name or on a pending placeholder that bears the name. If "rig" belongs to
        // an ordinary item, the name server supplies another name and the search repeats; if "rig"
        // is pending, it is taken over under that name.
        while (OfItem* held = table.find_item(unique)) {
            OfContext* context = held->to_context();
            if (context && context->is_pending()) {
                pending = context;
                break;
            }
            table.m_name_server.generate_name(unique, unique);
        }
    }
    // The first check could not cover the placeholder, which is known only after the name search.
    // It may be the source itself or contain it, and converting it would put the source inside its
    // own instance.
    if (pending && (pending == &origin || origin.is_child_of(*pending, false))) {
        CORE_LOG_WARNING("OfContext.add_instance: Context '" << origin.get_full_name()
                                                             << "' cannot be instanced inside itself.\n");
        return nullptr;
    }
    const bool disabled_parent = is_disabled();
    if (!pending) {
        std::unique_ptr<OfContext> owned(
            new OfContext(get_factory(), origin.get_engine().get_class_info(), unique, &table, &origin));
        // The raw pointer is taken before the move, because owned is empty once the table has the
        // context.
        OfContext* instance = owned.get();
        table.attach_context_item(std::move(owned));
        // Being disabled through the parent and through the source are separate states, and both
        // can apply. They are set before the add event, so its handlers find them in place.
        if (disabled_parent) instance->set_parent_disabled(true);
        if (origin.is_disabled()) instance->set_source_disabled(true);
        table.send_event("EVT_ID_OF_ADD_CONTEXT", instance, nullptr);
        return instance;
    }
    // A placeholder made for a missing source becomes the instance: its own
    // content goes into the source's pending items or is dropped.
    const bool was_private = pending->is_private();
    // Whether the placeholder was private is read before these flags are cleared; the add event
    // further down depends on that earlier answer.
    pending->desactivate_flag(FLAG_PENDING | FLAG_STATIC | FLAG_ZOMBIE);
    // A placeholder already tied to this source skips the relinking. One tied to another source is
    // first taken out of that source's list, so that m_source and the m_instances lists keep
    // agreeing.
    if (pending->m_source != &origin) {
        if (pending->m_source) pending->m_source->m_instances.remove(pending->m_source->m_instances.find(pending));
        else {
            // Its content joins the source's where nothing there bears its
            // name; what meets a namesake is merged into it or dropped, with
            // its references repointed.
            pending->hand_over_pending_content(origin);
            // The engine is dropped only after the content has been handed over, and the engine
            // links are refreshed only once m_source and the source's list are both set.
            pending->m_engine.reset();
        }
        pending->m_source = &origin;
        origin.m_instances.add(pending);
        pending->refresh_engine_links();
    }
    if (was_private) table.send_event("EVT_ID_OF_ADD_CONTEXT", pending, nullptr);
    if (disabled_parent) pending->set_parent_disabled(true);
    if (origin.is_disabled()) pending->set_source_disabled(true);
    return pending;
}

OfItem* OfContext::add_instance(OfItem& source_item, const CoreString& name)
{
    if (OfObject* object = source_item.to_object()) return add_instance(*object, name, 0, 0);
    if (OfContext* context = source_item.to_context()) return add_instance(*context, name);
    return nullptr;
}

namespace {
// A new instance starts with its source's resources and colour tag. Each
// resource is linked again by its key: the resource and its data stay one,
// shared by both module objects, and no data is handed to two owners.
void copy_source_resources(const OfObject& source, OfObject& object)
{
    if (source.is_proto()) return;
    source.get_module();
    object.get_module();
    const OfModule* from = source.get_module_base();
    OfModule* to = object.get_module_base();
    if (from && to) {
        for (unsigned int i = 0; i < from->get_project_resource_count(); ++i)
            if (const ResourceObject* resource = from->get_project_resource(i))
                to->set_resource_data(from->get_project_resource_id(i), nullptr, resource->get_key());
    }
    // An empty tag is not copied, so the object then keeps the tag it already has.
    const CoreString tag = source.get_colortag();
    if (!tag.is_empty()) object.set_colortag(tag);
}
} // namespace

// The object is first added as an ordinary one of the source's class and then made an instance. If
// that second step fails it is removed again and null is returned, so no unlinked object stays
// behind. Resources and tag follow only after the link exists.
OfObject* OfContext::add_instance(const OfObject& source_object, const CoreString& name, const int& flags,
                                  const State& state)
{
    OfObject* object =
        add_object(name.is_empty() ? source_object.get_name() : name, source_object.get_class_name(), flags, state);
    if (object && !object->make_instance(const_cast<OfObject&>(source_object))) {
        remove_object(*object, true);
        return nullptr;
    }
    if (object) copy_source_resources(source_object, *object);
    return object;
}
