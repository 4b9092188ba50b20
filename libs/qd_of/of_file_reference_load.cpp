// Loading, unloading and reloading referenced files: the content update,
// the "project" format's loading function, loads with or without nested
// references, and the unload that keeps what the rest of the scene uses.
#include <memory>

#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_overrides.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/private/of_file_reference_watcher.h"
#include "qd_of/private/of_referenced_files.h"
#include "qd_system/sys_filesystem.h"

namespace {

using of_referenced_files::canonical_file;

// Gives null when the context is driven by another kind of engine, so callers test the pointer.
// The static cast is valid only because is_file_reference_engine() is asked first.
OfFileReferenceContextEngine* file_reference_engine(OfContext& context)
{
    OfContextEngine& engine = context.get_engine();
    return engine.is_file_reference_engine() ? static_cast<OfFileReferenceContextEngine*>(&engine) : nullptr;
}

} // namespace

// ---- Content update -----------------------------------------------------------------------------

bool OfFileReferenceContextEngine::is_file_used_by_parent(FileRecord& own, const CoreString& folder)
{
    // Detects a cycle: a file that an engine further up already reads would end up containing
    // itself. Paths are compared in resolved form, so two spellings of one file match. A match
    // empties this context and returns true, which makes on_update_content() leave the file out of
    // its load.
    OfContext& context = get_context();
    const CoreString canonical = of_referenced_files::resolve(own, folder);
    // No record but this engine's own holds the file: none above reads it.
    unsigned int mine = 0;
    // A file listed twice here counts twice. With two own records and two holders in all, 2 <= 2
    // ends the test without climbing; a third holder gives 3 > 2, and the contexts above must be
    // searched to learn whether it is one of them.
    for (FileRecord* record : m_file_records)
        if (record->counted && record->canonical == canonical) ++mine;
    if (of_referenced_files::holders(canonical, folder) <= mine) return false;
    bool used = false;
    // Reference engines hear item events: the contexts above that hear none
    // are passed over.
    auto hearer_above = [](const OfContext& below) {
        const OfContext* parent = below.get_parent();
        return parent ? parent->get_item_event_hearer() : nullptr;
    };
    for (OfContext* parent = hearer_above(context); parent; parent = hearer_above(*parent)) {
        OfFileReferenceContextEngine* engine = file_reference_engine(*parent);
        // A context above may hear item events without being a file reference. It is stepped over,
        // and the climb goes on from it.
        if (!engine) continue;
        for (FileRecord* record : engine->m_file_records) {
            if (record->filename.is_empty() || of_referenced_files::resolve(*record, folder) != canonical) continue;
            context.clear();
            CORE_LOG_ERROR("Failed to use filename '" << own.filename << "' on reference context '"
                                                      << context.get_full_name()
                                                      << "' as this filename is already used by the parent context '"
                                                      << parent->get_full_name() << "'.\n");
            // The search does not stop at the first match, so each clashing record above gets its
            // own log line naming its context.
            used = true;
        }
    }
    return used;
}

// Reads the files again, or marks the reference unloaded when the options allow no load. Record i
// belongs to value i of the "filename" attribute, and that pairing decides which files are
// skipped. A rejected file is only left out of the list: the remaining files still load.
void OfFileReferenceContextEngine::on_update_content(const OfSerialOptions& options)
{
    OfContext& context = get_context();
    // Without a loader or a record there is nothing to read, so content left from an earlier file
    // is dropped. The return comes before the deserializing state is added, so nothing has to be
    // undone.
    if (!m_loader || m_file_records.is_empty()) {
        context.clear();
        return;
    }
    OfApp& app = context.get_application();
    const OfAttr* attr = context.attribute_exists("filename");
    CoreVector<CoreString> files;
    const CoreString& project = app.get_current_project_filename();
    const CoreString folder = SysFilesystem::get_current_folder();
    for (unsigned int i = 0; i < m_file_records.get_count(); ++i) {
        FileRecord& record = *m_file_records[i];
        // Values the user disabled and empty names are skipped before a watcher is made, so they
        // never start one here. The index test covers an attribute that has fewer values than
        // there are records.
        if ((attr && i < attr->get_value_count() && attr->is_value_disabled(i)) || record.filename.is_empty())
            continue;
        // The watcher is made on the first update that uses the record and then kept, so repeated
        // updates do not link the file again.
        if (!record.watcher) {
            record.watcher = std::make_unique<ResourceWatcher>(*this);
            record.watcher->link(record.filename);
        }
        // The file's name is resolved afresh at each update.
        const CoreString canonical = of_referenced_files::resolve(record, folder, true);
        // A project that references itself would load without end. An unsaved project has an empty
        // filename and skips the comparison.
        if (!project.is_empty() && canonical == canonical_file(project)) {
            context.clear();
            CORE_LOG_ERROR("Failed to use filename '" << record.filename << "' on reference context '"
                                                      << context.get_full_name()
                                                      << "' as this is the current project filename.\n");
            continue;
        }
        // The loader receives the name as the record holds it; the canonical form serves only for
        // the comparisons.
        if (!is_file_used_by_parent(record, folder)) files.add(record.filename);
    }
    // Held until every item has been imported, locked and had its state reset. No return lies
    // between here and the matching removal, and one added there would leave the engine marked as
    // deserializing.
    add_state_deserializing(STATE_DESERIALIZING_REFERENCE);
    const CoreString label =
        files.get_count() == 1 ? "Reloading file '" + files[0] + "'...\n" : CoreString("Reloading files...\n");
    AppProgressBar* bar = app.create_progress_bar(label, true, false);
    if (options.can_load()) {
        // The loading function returns nothing, so failure comes back through this flag. It is
        // cleared first so that an older failure cannot be taken for one of this load.
        m_load_failed = false;
        if (!files.is_empty()) {
            CoreVector<OfObject*> objects;
            m_loader->load_function(files, context, objects, bar);
            // Referenced content is read-only in structure.
            CoreVector<OfItem*> items;
            // The empty mask asks for items whatever their flags, so disabled content is locked as
            // well.
            context.get_all_items(items, OfItem::empty_flags_mask);
            for (OfItem* item : items) {
                item->set_remote(true);
                item->set_content_locked(true);
            }
        }
        // One load is used up even when the file list was empty. With a budget of one, a reference
        // updated later with the same options falls into the unloaded branch below.
        options.decrement_nb_load();
        // A file that could not be read is not loaded: the next update tries again.
        m_loading_state = m_load_failed ? LOADING_STATE_LOADING : LOADING_STATE_LOADED;
        // The flag has been turned into the loading state by now and must not reach the next
        // update.
        m_load_failed = false;
    } else {
        // Reached when the load budget is spent. The reference keeps its filenames and can be
        // loaded later through load().
        m_loading_state = LOADING_STATE_UNLOADED;
    }
    if (bar) bar->destroy();
    CoreVector<OfItem*> items;
    context.get_all_items(items, OfItem::empty_flags_mask);
    for (OfItem* item : items) item->set_state(0);
    remove_state_deserializing(STATE_DESERIALIZING_REFERENCE);
    // The loading actions follow the state this update left.
    refresh_attributes();
}

// Imports the project straight into the context. It does not fill the objects list, and the caller
// finds the new items by asking the context. A failed import is reported by setting m_load_failed,
// which on_update_content() reads once this returns.
void OfFileReferenceContextEngine::load_project_objects(const CoreBasicArray<CoreString>& files, OfContext& context,
                                                        CoreVector<OfObject*>&, AppProgressBar*)
{
    // A project reference reads one file.
    const CoreString file = files.is_empty() ? CoreString() : files[0];
    OfFileReferenceContextEngine* engine = file_reference_engine(context);
    if (!engine) {
        CORE_LOG_ERROR("Unexpected error: Cannot reference project '" << file << "' in a non-reference context\n");
        return;
    }
    // A first load brings the content in as a reference. When the engine already counts as loaded,
    // the import replaces what is there, as in a reload.
    const OfSerialOptions::Mode mode =
        engine->is_loaded() ? OfSerialOptions::MODE_REPLACE : OfSerialOptions::MODE_REFERENCE;
    CoreVector<OfItem*> items;
    if (!context.import_project(file, mode, engine->get_import_variable_mode(), engine->get_import_aov_mode(), items)) {
        CORE_LOG_ERROR("Failed to reference project '" << file << "'.");
        engine->m_load_failed = true;
    }
}

// ---- Loading --------------------------------------------------------------------------------------

void OfFileReferenceContextEngine::load(const bool& recursive)
{
    // Reads files only when the state is unloaded, so a second call does not read them again. A
    // recursive call still goes down to the nested references in that case, since some of those
    // may be unloaded while this one is loaded.
    OfOverrides* overrides = get_overrides();
    if (m_loading_state == LOADING_STATE_UNLOADED) {
        // Leaving the unloaded state before the update keeps a nested call to load() on this
        // engine from starting a second update.
        m_loading_state = LOADING_STATE_LOADING;
        set_content_dirty(false);
        // The update starts from the top override engine, which may be a context above this one.
        // Without overrides, or without a top engine, this engine updates itself.
        OfOverridesContextEngine* top = overrides ? overrides->get_top_override_engine() : this;
        if (!top) top = this;
        if (recursive) {
            top->update_content_and_clean(OfSerialOptions::get_default(), is_serializing());
        } else {
            // A budget of one load: only this reference's update reads files.
            OfSerialOptions once(OfSerialOptions::get_default());
            once.set_nb_load(1);
            top->update_content_and_clean(once, false);
        }
        refresh_attributes();
    }
    // Runs after this reference's own update, because the nested contexts exist only once its
    // content has been read. Each nested engine repeats the same steps for its own children.
    if (recursive && overrides) {
        CoreVector<OfContext*> nested;
        OfOverrides::get_sub_override_contexts(get_context(), nested);
        for (OfContext* context : nested)
            if (OfFileReferenceContextEngine* engine = file_reference_engine(*context)) engine->load(true);
    }
    // Undoes the switch-off made by unload(). It comes last, when the content of this reference
    // and its nested ones is in place.
    if (overrides) overrides->set_listening_events(true);
}

// Walks the scene breadth first from the root. The vector grows while it is read, so the loop goes
// by index and asks for the count at each turn. Disabled contexts are not entered.
void OfFileReferenceContextEngine::load_all(OfApp& app)
{
    CoreVector<OfContext*> walk;
    walk.add(&app.get_factory().get_root());
    for (unsigned int i = 0; i < walk.get_count(); ++i) {
        CoreArray<OfContext*> contexts;
        walk[i]->get_contexts(contexts, OfItem::enabled_flags_mask);
        for (OfContext* context : contexts) {
            // The recursive load reaches the references nested in this one.
            if (OfFileReferenceContextEngine* engine = file_reference_engine(*context)) engine->load(true);
            else walk.add(context);
        }
    }
}

// Marks the content dirty and updates this engine directly, not through the top override engine as
// load() does. Objects are suspended around the update, and the clean-up afterwards must follow it
// to end that suspension.
void OfFileReferenceContextEngine::reload()
{
    suspend_all_objects();
    set_content_dirty(true);
    update_content(OfSerialOptions::get_default());
    clean_all_suspended_objects(false);
}

// ---- Unloading -------------------------------------------------------------------------------------

namespace {

typedef OfFileReferenceContextEngine::UnloadingTag Tag;

// Tags what an unload of the reference context R removes and what the
// rest of the scene still uses, and so keeps.
class UnloadTagger {
public:
    // The reference itself is the boundary: anything whose chain of parents does not pass through
    // it counts as outside.
    explicit UnloadTagger(OfContext& reference) : m_reference(reference) {}

    CoreHashTable<OfContext*, Tag> contexts;
    CoreHashTable<OfObject*, Tag> objects;

    // Tags everything under the context. An item may already be tagged keep because something
    // visited earlier depends on it, so the remove tag is set only where no tag exists. A keep
    // tag, by contrast, replaces a remove tag.
    void walk(OfContext& context)
    {
        CoreArray<OfContext*> subs;
        context.get_contexts(subs, OfItem::empty_flags_mask);
        for (OfContext* sub : subs) {
            if (context_used_outside(*sub, true)) keep(*sub);
            else if (!contexts.contains(sub)) contexts.set(sub, OfFileReferenceContextEngine::UNLOADING_TAG_REMOVE);
            // The content of an instance is not walked; the instance is tagged as a whole.
            if (!sub->is_instance()) walk(*sub);
        }
        CoreArray<OfObject*> items;
        context.get_objects(items, OfItem::empty_flags_mask);
        for (OfObject* object : items) {
            tag_object(*object);
            // Embedded objects get a tag of their own, since one can be used from outside while
            // its parent is not. Keeping it then keeps the parent too.
            for (OfObject* embedded : object->get_embedded_objects()) tag_object(*embedded);
        }
    }

    // Null and untagged contexts give false, so callers can pass a source or parent without
    // testing it first.
    bool is_tagged_remove(OfContext* context) const
    {
        const Tag* tag = context ? contexts.find(context) : nullptr;
        return tag && *tag == OfFileReferenceContextEngine::UNLOADING_TAG_REMOVE;
    }
    bool is_tagged_remove(OfObject* object) const
    {
        const Tag* tag = object ? objects.find(object) : nullptr;
        return tag && *tag == OfFileReferenceContextEngine::UNLOADING_TAG_REMOVE;
    }

private:
    // The reference counts as reaching itself, so its direct children are inside. A null context
    // is outside.
    bool reaches_reference(const OfContext* context) const
    {
        for (; context; context = context->get_parent())
            if (context == &m_reference) return true;
        return false;
    }

    void tag_object(OfObject& object)
    {
        if (object_used_outside(object, true)) keep(object);
        else if (!objects.contains(&object)) objects.set(&object, OfFileReferenceContextEngine::UNLOADING_TAG_REMOVE);
    }

    // A context is used outside when it, or an instance of it at any depth, lies outside the
    // reference. For example, if R/A has an instance R/B, and R/B has an instance at the root,
    // then A, B and their ancestors below R are kept.
    bool context_used_outside(const OfContext& context, const bool& test_position) const
    {
        if (test_position && !reaches_reference(context.get_parent())) return true;
        const unsigned int count = context.get_instance_count(OfItem::enabled_flags_mask);
        CoreVector<OfContext*> instances;
        context.get_all_instances(instances, false, OfItem::enabled_flags_mask);
        for (unsigned int i = 0; i < count && i < instances.get_count(); ++i)
            if (context_used_outside(*instances[i], true)) return true;
        return false;
    }

    // Looks for use through instances, through attributes of outside objects that depend on this
    // one, and through embedded objects. Weak dependencies do not hold an object back. Embedded
    // objects are tested without the position check, because they go where their parent goes.
    bool object_used_outside(const OfObject& object, const bool& test_position) const
    {
        if (test_position && !reaches_reference(object.find_context())) return true;
        for (unsigned int i = 0; i < object.get_instance_count(); ++i)
            if (OfObject* instance = object.get_instance(i))
                if (object_used_outside(*instance, true)) return true;
        for (unsigned int i = 0; i < object.get_dependency_count(); ++i) {
            if (object.is_weak_reference_dependency(i)) continue;
            const OfAttr* dependency = object.get_dependency(i);
            const OfObject* owner = dependency ? dependency->get_parent_object() : nullptr;
            if (owner && !reaches_reference(owner->find_context())) return true;
        }
        for (OfObject* embedded : object.get_embedded_objects())
            if (object_used_outside(*embedded, false)) return true;
        return false;
    }

    // Keeping spreads to whatever the context needs to survive: its source and its parents. The
    // tag is written before the recursion, and the early return on an existing keep tag ends it
    // when links lead back here.
    void keep(OfContext& context)
    {
        Tag* tag = contexts.find(&context);
        if (tag && *tag == OfFileReferenceContextEngine::UNLOADING_TAG_KEEP) return;
        contexts.set(&context, OfFileReferenceContextEngine::UNLOADING_TAG_KEEP);
        if (OfContext* source = context.get_source()) keep(*source);
        keep_ancestors(context.get_parent());
    }

    // Takes along the source, the parent object and the contexts that hold it. If only R/A/x is
    // used outside, x and A are kept, while an unused R/A/y keeps its remove tag.
    void keep(OfObject& object)
    {
        Tag* tag = objects.find(&object);
        if (tag && *tag == OfFileReferenceContextEngine::UNLOADING_TAG_KEEP) return;
        objects.set(&object, OfFileReferenceContextEngine::UNLOADING_TAG_KEEP);
        // A source that is a prototype is left untagged.
        if (OfObject* source = object.get_source())
            if (!source->is_proto()) keep(*source);
        if (OfObject* parent = object.get_parent()) keep(*parent);
        keep_ancestors(object.find_context());
    }

    void keep_ancestors(OfContext* context)
    {
        for (; context && context != &m_reference && context->get_parent(); context = context->get_parent()) {
            Tag* tag = contexts.find(context);
            if (tag && *tag == OfFileReferenceContextEngine::UNLOADING_TAG_KEEP) return;
            // The loop body runs once at most: keep() calls back here with the next parent, and
            // that recursion does the climbing. It stops at the reference or at the root, and
            // neither is tagged by this climb.
            keep(*context);
            return;
        }
    }

    OfContext& m_reference;
};

} // namespace

void OfFileReferenceContextEngine::unload()
{
    OfContext& reference = get_context();
    if (OfOverrides* overrides = get_overrides()) {
        // Stored while the overridden items still exist. Listening stays off until load() turns it
        // on again.
        overrides->store_overrides();
        overrides->set_listening_events(false);
    }
    // Evaluation is stopped before the tagging, so that objects it protects are released before
    // removal starts.
    if (reference.get_protected_object_count() > 0) reference.get_application().stop_evaluation(true);

    UnloadTagger tagger(reference);
    tagger.walk(reference);

    CoreVector<OfContext*> contexts_to_remove;
    CoreVector<OfContext*> implied;
    CoreVector<OfFileReferenceContextEngine*> to_reset;
    for (auto it = tagger.contexts.begin(); it != tagger.contexts.end(); ++it) {
        OfContext* context = it.get_key();
        if (OfFileReferenceContextEngine* engine = file_reference_engine(*context)) {
            if (OfOverrides* overrides = engine->get_overrides())
                overrides->clear_and_apply(nullptr, OfSerialOptions::get_default());
            // In this state on_options_changed() returns at once, so option changes caused by the
            // unload do not start a new load. Kept engines leave the state at the end of this
            // method.
            engine->m_loading_state = LOADING_STATE_UNLOADING;
        }
        if (it.get_value() == UNLOADING_TAG_REMOVE) {
            OfContext* parent = context->get_parent();
            // An item that goes with its parent or its source must not be removed a second time.
            // For an unused R/A/B, only A is put on the removal list and B is implied.
            if ((parent != &reference && tagger.is_tagged_remove(parent)) ||
                (context->is_instance() && tagger.is_tagged_remove(context->get_source())))
                implied.add(context);
            else
                contexts_to_remove.add(context);
        } else {
            if (OfFileReferenceContextEngine* engine = file_reference_engine(*context)) to_reset.add(engine);
            // Kept items stay in the scene but are marked pending.
            context->set_pending(true);
        }
    }
    CoreVector<OfObject*> objects_to_remove;
    for (auto it = tagger.objects.begin(); it != tagger.objects.end(); ++it) {
        OfObject* object = it.get_key();
        if (it.get_value() == UNLOADING_TAG_KEEP) {
            object->set_pending(true);
            continue;
        }
        OfContext* holder = object->find_context();
        // The same rule for objects: only those that no removed context, source or parent takes
        // along are removed one by one. An unused object in a kept context is the usual case.
        const bool with_context = contexts_to_remove.find(holder) != CoreVector<OfContext*>::npos ||
                                  implied.find(holder) != CoreVector<OfContext*>::npos;
        const bool with_source = !object->is_proto() && tagger.is_tagged_remove(object->get_source());
        const bool with_parent = object->is_embedded() && tagger.is_tagged_remove(object->get_parent());
        if (!with_context && !with_source && !with_parent) objects_to_remove.add(object);
    }
    // Removal starts only when both lists are complete, because the sorting above reads parents,
    // sources and holders of items that are about to go.
    for (OfObject* object : objects_to_remove)
        if (OfContext* holder = object->find_context()) holder->remove_object(*object, true);
    for (OfContext* context : contexts_to_remove)
        if (OfContext* parent = context->get_parent()) parent->remove_context(*context);

    // This engine is not in the tag table, which holds what lies below it, so it is added by hand.
    // Refreshing the attributes makes the load actions available again.
    to_reset.add(this);
    for (OfFileReferenceContextEngine* engine : to_reset) {
        engine->m_loading_state = LOADING_STATE_UNLOADED;
        engine->refresh_attributes();
    }
    set_content_dirty(false);
}

// ---- Actions -----------------------------------------------------------------------------------------

namespace {
// Actions receive the options object, and its context leads back to the engine. Null means there
// is no context or another kind of engine, and the callbacks then do nothing.
OfFileReferenceContextEngine* engine_of_options(OfObject& options)
{
    OfContext* context = options.find_context();
    return context ? file_reference_engine(*context) : nullptr;
}
} // namespace

// Loads this reference alone; nested ones stay unloaded. Like the other callbacks, it returns 1
// whether or not an engine was found.
int OfFileReferenceContextEngine::load_current_cb(const OfAction&, OfObject& options, void*)
{
    if (OfFileReferenceContextEngine* engine = engine_of_options(options)) engine->load(false);
    return 1;
}

int OfFileReferenceContextEngine::load_recursively_cb(const OfAction&, OfObject& options, void*)
{
    if (OfFileReferenceContextEngine* engine = engine_of_options(options)) engine->load(true);
    return 1;
}

int OfFileReferenceContextEngine::unload_cb(const OfAction&, OfObject& options, void*)
{
    if (OfFileReferenceContextEngine* engine = engine_of_options(options)) engine->unload();
    return 1;
}

int OfFileReferenceContextEngine::reload_cb(const OfAction&, OfObject& options, void*)
{
    if (OfFileReferenceContextEngine* engine = engine_of_options(options)) engine->reload();
    return 1;
}
