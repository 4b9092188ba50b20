// Contexts read back from their serial entries: the context tree first,
// then contexts and instances, objects, disabled states, late instances,
// attributes and locks, in sweeps that retry what waits for something else.
#include <algorithm>
#include <memory>
#include <vector>

#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_log.h"
#include "qd_base/core_set.h"
#include "qd_of/of_app.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_callbacks.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_module.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/private/of_attr_storage.h"
#include "qd_of/private/of_change_hearing.h"
#include "qd_of/private/of_consumed_read.h"
#include "qd_of/private/of_read_scope.h"
#include "qd_system/sys_timer.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

constinit thread_local const ParserEntry* of_consumed_read::t_entry = nullptr;
constinit thread_local const OfContext* of_consumed_read::t_releasing = nullptr;

namespace {
typedef OfContextEngine::ObjectSerial ObjectSerial;

// The most objects whose attributes a context's read takes in one run (see
// OfContext::deserialize_attrs).
constexpr unsigned int s_attr_read_run = 1024;

bool string_value(const ParserEntry* entry, CoreString& out)
{
    if (!entry || entry->get_value_count() < 1 || !entry->is_value_string(0)) return false;
    out = entry->get_string(0);
    return true;
}

// One parsed context entry.
struct ContextSerial {
    ContextSerial* parent = nullptr;
    CoreString name;
    CoreString path;  // below the context read ("/a/b"), empty for it
    CoreString source;
    CoreString resolved_source;
    CoreString copy_from;
    const ParserGroup* group = nullptr;  // for the node positions
    uint64_t creation_date = 0;
    CoreVector<ParserEntry*> directives;
    OfContext* context = nullptr;
    bool locked = false;
    bool disabled = false;
    CoreString comment;
    CoreString colortag;
    CoreVector<ParserEntry*> rules;
    const OfContextEngine::Descriptor* descriptor = nullptr;
    OfContextEngine* engine = nullptr;
    std::unique_ptr<OfContextEngine::ParseSerialData> data;
    std::vector<std::unique_ptr<ContextSerial>> children;
};

const OfContextEngine::Descriptor& descriptor_for(const CoreString& name)
{
    const OfContextEngine::Descriptor* descriptor = OfContext::get_engine_descriptor(name);
    return descriptor ? *descriptor : OfUnknownContextEngine::get_descriptor();
}

// Reads one context entry and its sub-contexts into records; keep takes what
// the entry lacks from the context read into.
bool parse_context(ContextSerial& record, ParserEntry& entry, const bool& keep, const OfContext& into)
{
    if (entry.get_value_count() > 2 || entry.get_value_count() < 1 || !entry.is_value_string(0)) {
        CORE_LOG_WARNING("OfContext.deserialize: Too many values in context defintion.\n");
        return false;
    }
    record.name = entry.get_string(0);
    if (keep) {
        record.creation_date = into.get_creation_date();
        record.comment = into.get_comment();
        record.colortag = into.get_colortag();
        record.locked = into.is_user_locked();
        record.disabled = (into.get_flags() & OfItem::FLAG_DISABLED) != 0;
    }
    if (entry.get_value_count() == 1) return true;
    if (!entry.is_value_group(1)) {
        CORE_LOG_WARNING("OfContext.deserialize: Missing context group definition.\n");
        return false;
    }
    ParserGroup* group = entry.get_group(1);
    record.group = group;
    // A context holds its objects' entries among its settings: one walk finds
    // the rules, in order, and the first entry of each setting, where a
    // search per name would walk them all again for each.
    static const CoreString s_cam("CAM"), s_comment("comment"), s_colortag("colortag"), s_locked("locked"),
        s_disabled("disabled"), s_copy_from("copy_from"), s_source("source");
    const ParserEntry* comment = nullptr;
    const ParserEntry* colortag = nullptr;
    const ParserEntry* locked = nullptr;
    const ParserEntry* disabled = nullptr;
    const ParserEntry* copy_from = nullptr;
    const ParserEntry* source = nullptr;
    const auto first = [](const ParserEntry*& found, const ParserEntry& item, const CoreString& name) {
        if (!found && item.is_named(name)) found = &item;
    };
    for (unsigned int i = 0; i < group->get_entry_count(); ++i) {
        ParserEntry* item = group->get_entry(i);
        if (!item) continue;
        // Told apart by length first: the objects' entries (class names)
        // mostly match no setting's length.
        switch (item->get_name_length()) {
        case 3:
            if (item->is_named(s_cam)) record.rules.add(item);
            break;
        case 6:
            first(locked, *item, s_locked);
            first(source, *item, s_source);
            break;
        case 7: first(comment, *item, s_comment); break;
        case 8:
            first(colortag, *item, s_colortag);
            first(disabled, *item, s_disabled);
            break;
        case 9: first(copy_from, *item, s_copy_from); break;
        default: break;
        }
    }
    if (const ParserEntry* created = group->get_keyword("#created"))
        if (created->get_value_count() > 0 && created->is_value_int(0))
            record.creation_date = static_cast<uint32_t>(created->get_int(0));
    if (comment && !string_value(comment, record.comment)) record.comment.clear();
    if (colortag && !string_value(colortag, record.colortag)) record.colortag.clear();
    if (locked) record.locked = locked->get_value_count() > 0 && locked->is_value_bool(0) && locked->get_bool(0);
    else if (!keep) record.locked = false;
    if (disabled && disabled->get_value_count() > 0 && disabled->is_value_bool(0)) record.disabled = disabled->get_bool(0);
    string_value(copy_from, record.copy_from);
    if (string_value(source, record.source)) return true;

    CoreVector<ParserEntry*> entries;
    for (ParserEntry* item : group->get_all_entries()) {
        if (!item) continue;
        if (item->get_type() == ParserEntry::TYPE_FUNCTION) record.directives.add(item);
        else if (item->get_type() == ParserEntry::TYPE_IDENTIFIER) entries.add(item);
    }
    CoreVector<ParserEntry*> sub_contexts;
    record.data.reset(record.descriptor->parse_serial ? record.descriptor->parse_serial(sub_contexts, entries)
                                                      : OfContextEngine::parse_serial(sub_contexts, entries));
    record.data->context_entry = &entry;
    for (ParserEntry* sub : sub_contexts) {
        auto child = std::make_unique<ContextSerial>();
        child->parent = &record;
        child->descriptor = &descriptor_for(sub->get_name());
        child->name = sub->get_string(0);
        child->path = record.path + "/" + child->name;
        ContextSerial& added = *child;
        record.children.push_back(std::move(child));
        if (!parse_context(added, *sub, false, into)) return false;
    }
    return true;
}

void list_records(ContextSerial& record, CoreVector<ContextSerial*>& out)
{
    out.add(&record);
    for (auto& child : record.children) list_records(*child, out);
}

void set_items_live(const CoreVector<OfItem*>& items)
{
    for (OfItem* item : items) item->set_state(0);
}

// Values read from a file are no edits: automatic keying ignores them.
class KeyablesSuspended {
public:
    explicit KeyablesSuspended(OfObjectFactory& factory) : m_factory(factory) { m_factory.accept_keyables(false); }
    ~KeyablesSuspended() { m_factory.accept_keyables(true); }
    KeyablesSuspended(const KeyablesSuspended&) = delete;
    KeyablesSuspended& operator=(const KeyablesSuspended&) = delete;

private:
    OfObjectFactory& m_factory;
};

// A deferred read of a context met while an evaluation runs on it.
struct CmdDeserializeData : OfCommandData {
    OfContext* context = nullptr;
    CoreVector<char> entry;
    OfSerialOptions options;
};

void replay_deserialize(OfCommandData* data)
{
    CmdDeserializeData& record = static_cast<CmdDeserializeData&>(*data);
    unsigned long long position = 0;
    const CoreString name = ParserValue::bin_to_string(record.entry, position);
    ParserEntry entry(name, ParserEntry::TYPE_IDENTIFIER, 0, 0);
    const bool read = entry.set_binary(record.entry, position) &&
                      record.context->deserialize(entry, record.options, static_cast<AppProgressBar*>(nullptr));
    if (!read)
        CORE_LOG_WARNING("OfContext.deserialize: Deferred read of '" << record.context->get_full_name()
                                                                     << "' failed.\n");
}

// ---- The passes of a context's read ----------------------------------------------------------
// _deserialize runs them in this order: each needs what the one before made
// (contexts before their objects, objects before their attributes, every
// attribute before the rules that select them).

// The context a record's context is made in: its parent record's, or the
// context read into for the records at the top.
OfContext* parent_context(const ContextSerial& record, const ContextSerial& root, OfContext& into)
{
    return record.parent && record.parent != &root ? record.parent->context : &into;
}

// Contexts and instances, in sweeps: an instance waits for its source, made
// by a later record or by a reference still to come. What never finds its
// source is left in `late` (false: a record without its parent, nothing
// more is to be read).
bool make_contexts(OfContext& into, const ContextSerial& root, const CoreVector<ContextSerial*>& records,
                   const OfSerialOptions& options, CoreVector<ContextSerial*>& late)
{
    OfObjectFactory& factory = into.get_factory();
    OfApp& app = into.get_application();
    CoreVector<ContextSerial*> waiting;
    for (unsigned int i = 1; i < records.get_count(); ++i) waiting.add(records[i]);
    for (bool progress = true; progress && !waiting.is_empty();) {
        progress = false;
        CoreVector<ContextSerial*> next;
        for (ContextSerial* record : waiting) {
            OfContext* parent = parent_context(*record, root, into);
            if (!parent) {
                CORE_LOG_WARNING("OfContext.deserialize: Context '" << into.build_full_name() << record->path
                                                                    << "', missing context parent.\n");
                return false;
            }
            OfContext* made = nullptr;
            if (record->source.is_empty()) {
                OfContext* existing = parent->context_exists(record->name);
                // The default context is the factory's own: a project's entry for it fills it.
                if (existing && existing == &factory.get_default()) made = existing;
                else made = parent->add_context(record->name, record->descriptor->class_info);
            } else {
                if (record->source == factory.get_default().get_full_name()) {
                    progress = true;
                    continue;
                }
                record->resolved_source = options.get_item_path(record->source);
                OfContext* source = nullptr;
                if (options.m_mode & OfSerialOptions::MODE_PASTE) {
                    if (OfContext* const* pasted = options.m_pasted_contexts.find(record->resolved_source))
                        source = *pasted;
                }
                if (!source) source = factory.context_exists(record->resolved_source);
                if (!source) source = parent->add_pending_context2(record->resolved_source);
                if (!source || source == parent || parent->is_child_of(*source, false)) {
                    next.add(record);
                    continue;
                }
                made = parent->add_instance(*source, record->name);
            }
            if (!made) continue;
            progress = true;
            record->context = made;
            record->engine = &made->get_engine();
            if (record->group) made->deserialize_positions(*record->group);
            if ((options.m_mode & OfSerialOptions::MODE_PASTE) && !record->copy_from.is_empty() &&
                options.m_pasted_contexts.contains(record->copy_from)) {
                if (OfContext* const* before = options.m_pasted_contexts.find(record->copy_from))
                    options.m_pasted_context_sources.remove(*before);
                options.m_pasted_contexts.set(record->copy_from, made);
                options.m_pasted_context_sources.set(made, record->copy_from);
            }
            for (ParserEntry* directive : record->directives) app.add_directive(directive, made);
        }
        waiting = next;
    }
    late = waiting;
    return true;
}

// The objects of every record, in sweeps until none makes progress: an
// engine may wait for objects of another context (false, some never came).
bool read_objects(const CoreVector<ContextSerial*>& object_list, const OfSerialOptions& options, AppProgressBar* bar)
{
    CoreVector<ContextSerial*> loading = object_list;
    while (!loading.is_empty()) {
        bool progress = false;
        CoreVector<ContextSerial*> next;
        for (ContextSerial* record : loading) {
            const OfContextEngine::Result result = record->engine->deserialize_objects(record->data.get(), options, bar);
            if (result == OfContextEngine::RESULT_LOADED) {
                progress = true;
                continue;
            }
            if (result == OfContextEngine::RESULT_PARTIALLY_LOADED) progress = true;
            next.add(record);
        }
        loading = next;
        if (!progress) return false;
    }
    return true;
}

// The instances whose source came only with the objects (a reference read
// above, say), made now, disabled as read (false, a record without its parent).
bool add_late_instances(OfContext& into, const ContextSerial& root, const CoreVector<ContextSerial*>& late,
                        CoreVector<OfItem*>& items)
{
    OfObjectFactory& factory = into.get_factory();
    for (ContextSerial* record : late) {
        OfContext* source = factory.context_exists(record->resolved_source);
        OfContext* parent = parent_context(*record, root, into);
        if (!source) {
            CORE_LOG_WARNING("OfContext.deserialize: Context '" << into.build_full_name() << record->path
                                                                << "', missing source context.\n");
            continue;
        }
        if (!parent) {
            CORE_LOG_WARNING("OfContext.deserialize: Context '" << into.build_full_name() << record->path
                                                                << "', missing context parent.\n");
            return false;
        }
        if (OfContext* made = parent->add_instance(*source, record->name)) {
            record->context = made;
            made->set_disabled(record->disabled);
            items.add(made);
        }
    }
    return true;
}

// A tree that goes with the read lets go of each top-level context's part
// once every context in it is read, when nothing read later (a rule, a
// directive, another engine's records) points into it.
class TreeRelease {
public:
    // Counts, for a consumed tree, the records with objects below each top
    // context, and keeps the tops something read later points into.
    TreeRelease(const ParserEntry& entry, const ContextSerial& root, const CoreVector<ContextSerial*>& records,
                const CoreVector<ContextSerial*>& object_list)
        : m_tops(object_list.get_count(), nullptr)
    {
        if (!of_consumed_read::is_consumed(entry)) return;
        const CoreClassInfo* plain = OfProjectContextEngine::get_descriptor().class_info;
        for (unsigned int i = 0; i < object_list.get_count(); ++i) {
            ContextSerial* top = object_list[i];
            while (top->parent && top->parent != &root) top = top->parent;
            if (top == &root || !top->parent) continue;
            m_tops[i] = top;
            unsigned int* left = m_unread.find(top);
            m_unread.set(top, left ? *left + 1 : 1u);
        }
        for (ContextSerial* record : records) {
            ContextSerial* top = record;
            while (top->parent && top->parent != &root) top = top->parent;
            if (!record->rules.is_empty() || !record->directives.is_empty() || !record->source.is_empty() ||
                record->descriptor->class_info != plain)
                m_kept.add(top);
        }
    }

    // Whether the i-th record's object entries may go as its objects are read:
    // nothing read later points into its top's part.
    bool lets_go(const unsigned int& i) const { return m_tops[i] && !m_kept.contains(m_tops[i]); }

    // The i-th record with objects is read: its top's part goes when it was the last.
    void read(const unsigned int& i)
    {
        ContextSerial* top = m_tops[i];
        if (!top) return;
        unsigned int* left = m_unread.find(top);
        if (!left || --*left > 0 || m_kept.contains(top) || !top->group) return;
        const_cast<ParserGroup*>(top->group)->clear();
        top->group = nullptr;
    }

private:
    std::vector<ContextSerial*> m_tops;
    CoreHashTable<ContextSerial*, unsigned int> m_unread;
    CoreSet<ContextSerial*> m_kept;
};

// The rules come last, so that they find every attribute they select; what
// was read is then the reference the user's edits are compared with.
void apply_rules(const CoreVector<ContextSerial*>& records)
{
    for (ContextSerial* record : records) {
        if (!record->context) continue;
        for (ParserEntry* rule : record->rules) record->context->deserialize_cam(*rule);
        if (record->data)
            for (OfObject* object : record->data->created_objects) object->dirty_attributes_revert(true);
    }
}


// The instances of an object, and theirs, with the dates they have now: a
// read's reactions and wakes stamp them, and the dates are put back after.
void keep_instance_dates(const OfObject& source, std::vector<std::pair<OfObject*, uint64_t>>& dates)
{
    for (OfObject* instance : source.get_instances()) {
        dates.emplace_back(instance, instance->get_modified_date());
        keep_instance_dates(*instance, dates);
    }
}

} // namespace

// ---- Entry points ---------------------------------------------------------------------------

bool OfContext::deserialize(const ParserEntry& entry, const OfSerialOptions& options, AppProgressBar* bar)
{
    // The read sets its items live: once, or listeners hear each turn live twice.
    CoreVector<OfItem*> items;
    return deserialize(entry, options, items, bar);
}

bool OfContext::deserialize(const ParserEntry& entry, const OfSerialOptions& options, CoreVector<OfItem*>& items,
                            AppProgressBar* bar)
{
    const OfContextEngine::Descriptor* own = get_engine_descriptor(source().get_engine().get_class_info());
    const bool read = _deserialize(entry, options, items, own ? *own : OfProjectContextEngine::get_descriptor(), bar);
    set_items_live(items);
    return read;
}

bool OfContext::_deserialize(const ParserEntry& const_entry, const OfSerialOptions& options,
                             CoreVector<OfItem*>& items, OfContextEngine::Descriptor descriptor, AppProgressBar* bar)
{
    OfObjectFactory& factory = get_factory();
    OfApp& app = get_application();
    if (is_protected() && app.is_evaluating()) {
        auto record = std::make_unique<CmdDeserializeData>();
        record->context = this;
        record->entry = const_entry.get_binary();
        // The replay reads with the options it was given.
        record->options = options;
        factory.add_command(*this, &replay_deserialize, record.release());
        app.stop_evaluation(false);
        return true;
    }
    factory.flush();
    ParserEntry& entry = const_cast<ParserEntry&>(const_entry);
    struct LoadScope {
        explicit LoadScope(OfObjectFactory& f) : factory(f) { factory.begin_load(); }
        ~LoadScope() { factory.end_load(); }
        OfObjectFactory& factory;
    } load_scope(factory);

    ContextSerial root;
    // The records' paths are below this context, whose full name (as long
    // as the context is deep) is only made for a message.
    root.context = this;
    root.descriptor = &descriptor;
    std::unique_ptr<OfContextEngine> temporary;
    if (descriptor.class_info == &get_engine().get_class_info()) {
        root.engine = &get_engine();
    } else {
        temporary.reset(descriptor.create_engine ? descriptor.create_engine(*this) : nullptr);
        root.engine = temporary ? temporary.get() : &get_engine();
    }
    if (!parse_context(root, entry, (options.m_mode & OfSerialOptions::MODE_REFERENCE) != 0, *this)) {
        CORE_LOG_WARNING("OfContext.deserialize: Failed to parse context serial for '" << get_full_name() << "'.\n");
        return false;
    }
    if (options.m_mode & OfSerialOptions::MODE_REPLACE) {
        root.disabled = root.disabled || is_disabled();
        root.locked = root.locked || is_user_locked();
    }
    for (ParserEntry* directive : root.directives) app.add_directive(directive, this);

    CoreVector<ContextSerial*> records;
    list_records(root, records);
    if (root.group) deserialize_positions(*root.group);

    CoreVector<ContextSerial*> late;
    if (!make_contexts(*this, root, records, options, late)) return false;

    // Listeners read the options of the read (a paste's tables among them).
    factory.send_event(EventObject::EventInfo("EVT_ID_OF_DESERIALIZED_CONTEXT", const_cast<OfSerialOptions*>(&options)),
                       nullptr);
    // Each made context's date, comment and tag (instances carry no content
    // of their own, but these), and the records with objects to read.
    CoreVector<ContextSerial*> object_list;
    for (ContextSerial* record : records) {
        if (!record->context) continue;
        if (record->creation_date) record->context->set_creation_date(record->creation_date);
        if (!record->comment.is_empty()) record->context->set_comment(record->comment);
        if (!record->colortag.is_empty()) record->context->set_colortag(record->colortag);
        if (!record->data) continue;
        object_list.add(record);
        if (record != &root) items.add(record->context);
    }

    AppProgressBar* own_bar = nullptr;
    if (!bar) bar = own_bar = app.create_progress_bar("Deserializing Context...", false, false);
    bar->set_value(0.0f);
    bar->begin_task(0.4f, false);
    const bool read_all = read_objects(object_list, options, bar);
    bar->end_task();
    if (!read_all) CORE_LOG_ERROR("Failed to load some objects.\n");

    for (ContextSerial* record : records)
        if (record->context && record != &root) record->context->set_disabled(record->disabled);
    set_disabled(root.disabled);

    const bool parents_found = add_late_instances(*this, root, late, items);

    for (ContextSerial* record : object_list)
        for (OfObject* object : record->data->created_objects) items.add(object);

    TreeRelease release(const_entry, root, records, object_list);
    bar->begin_task(0.5f, false);
    for (unsigned int i = 0; i < object_list.get_count(); ++i) {
        ContextSerial* record = object_list[i];
        const of_consumed_read::Releasing releasing(release.lets_go(i) ? record->context : nullptr);
        record->engine->deserialize_attrs(record->data.get(), options, object_list.get_count() < 50 ? bar : nullptr);
        record->context->set_user_locked(record->locked);
        release.read(i);
    }
    bar->end_task();
    bar->begin_task(0.1f, false);
    apply_rules(records);
    bar->end_task();
    if (own_bar) {
        own_bar->finish();
        own_bar->destroy();
    }
    factory.send_event("EVT_ID_OF_DESERIALIZED_CONTEXT_OBJECTS", nullptr);
    return parents_found;
}

// ---- Objects ---------------------------------------------------------------------------------

void OfContext::add_objects(const CoreVector<ObjectSerial*>& to_load, CoreVector<ObjectSerial*>& loaded,
                            const OfSerialOptions& options, CoreArray<OfObject*>* created, const int& index,
                            const State& state, AppProgressBar* bar, CoreVector<ObjectSerial*>* unresolved)
{
    OfObjectFactory& factory = get_factory();
    const KeyablesSuspended keyables(factory);
    OfContext& root = factory.get_root();
    const unsigned int first_loaded = loaded.get_count();
    CoreSet<ObjectSerial*> failed;
    CoreString class_name;
    OfClass* named_class = nullptr;  // class_name's class, once found
    // The first round walks the records as given; later rounds what waited.
    CoreVector<ObjectSerial*> waiting;
    const CoreVector<ObjectSerial*>* round = &to_load;
    while (!round->is_empty()) {
        CoreVector<ObjectSerial*> next;
        bool progress = false;
        for (ObjectSerial* record : *round) {
            if (record->parent && !record->parent->object) {
                if (failed.contains(record->parent)) failed.add(record);
                else next.add(record);
                continue;
            }
            // Most records of a context name one class: its name is copied out
            // of the tree once, not once per entry.
            const ParserEntry& entry = *record->entry;
            if (!entry.is_named(class_name)) {
                class_name = entry.get_name();
                named_class = nullptr;
            }
            OfObject* source = nullptr;
            if (!record->source.is_empty()) {
                const CoreString& path = record->source;
                if (path.get_length() >= 7 && path.begins_with("ext://")) {
                    const CoreString full = root.get_name() + "/" + path.sub_string(6);
                    source = factory.object_exists(full);
                    if (!source || source->get_class_name() != class_name)
                        source = root.add_pending_object(full, class_name);
                } else {
                    const CoreString resolved = path.begins_with("project://default/") ? path : options.get_item_path(path);
                    if (options.m_mode & OfSerialOptions::MODE_PASTE)
                        if (OfObject* const* pasted = options.m_pasted_objects.find(resolved)) source = *pasted;
                    if (!source) source = object_exists(resolved);
                    if (!source) source = add_pending_object(resolved, class_name);
                }
                if (!source) {
                    next.add(record);
                    continue;
                }
            }
            OfObject* object = nullptr;
            CoreString ring;
            if (record->parent) {
                OfObject& owner = *record->parent->object;
                object = owner.embedded_object_exists(record->name, empty_flags_mask);
                if (object) {
                    if (object->is_pending())
                        object->desactivate_flag(FLAG_PENDING | FLAG_STATIC | FLAG_ZOMBIE);
                    if (source && object->get_source() != source) object->make_instance(*source);
                } else {
                    object = owner.add_embedded_object(record->name, source ? source->get_class_name() : class_name,
                                                       source, index);
                }
            } else {
                const CoreString& name = record->name.is_empty() && source ? source->get_name() : record->name;
                OfClass* cls = source ? factory.get_classes().get(source->get_class_name())
                                      : named_class ? named_class
                                                    : (named_class = factory.get_classes().get(class_name));
                // A source whose chain of sources comes back to the placeholder
                // this object would fill makes a ring: the object is refused,
                // as an instance of itself is, and the placeholder, which
                // instances already follow, waits on (removed, it would take
                // them along while the read still holds them).
                if (cls && source)
                    for (const OfObject* up = source; up; up = up->get_source())
                        if (up->is_pending() && &up->get_class() == cls && up->get_context() == &this->source() &&
                            up->get_name() == name) {
                            if (up->get_instances().is_empty()) break;
                            ring = "'" + up->get_full_name() + "'";
                            for (const OfObject* on = source; on != up; on = on->get_source())
                                ring += " -> '" + on->get_full_name() + "'";
                            ring += " -> '" + up->get_full_name() + "'";
                            break;
                        }
                if (!ring.is_empty()) {
                    // Refused below, with the ring named.
                } else if (cls) {
                    object = this->source().create_object(name, *cls, index, state);
                    if (object && source && !object->make_instance(*source)) {
                        remove_object(*object, true);
                        object = nullptr;
                    }
                } else if (factory.get_classes().get("Unknown")) {
                    // Kept as text under a stand-in class, written back as read.
                    object = add_object(name, "Unknown", index, state);
                    if (object) {
                        CoreString text;
                        if (record->entry->get_value_count() > 0 && record->entry->is_value_group(0))
                            record->entry->get_group(0)->get_text(text, false, true, 1);
                        object->set_custom_data(CoreCustomData::get_custom_data_key("UnknownAskedClass"), class_name);
                        object->set_custom_data(CoreCustomData::get_custom_data_key("UnknownEntries"), text);
                    }
                }
            }
            if (!object) {
                if (ring.is_empty()) CORE_LOG_WARNING("Failed to load object '" << record->get_full_name() << "'.\n");
                else
                    CORE_LOG_WARNING("Failed to load object '" << record->get_full_name()
                                                               << "': its instance sources make a ring: " << ring << ".\n");
                failed.add(record);
                continue;
            }
            progress = true;
            if (bar) bar->increment();
            record->object = object;
            if (record->is_specialized) {
                object->m_is_override = true;
                object->set_cap_delete(false);
            }
            if ((options.m_mode & OfSerialOptions::MODE_PASTE) && !record->copy_from.is_empty() &&
                options.m_pasted_objects.contains(record->copy_from)) {
                if (OfObject* const* before = options.m_pasted_objects.find(record->copy_from))
                    options.m_pasted_object_sources.remove(*before);
                options.m_pasted_objects.set(record->copy_from, object);
                options.m_pasted_object_sources.set(object, record->copy_from);
            }
            loaded.add(record);
        }
        if (!progress) {
            for (ObjectSerial* record : next) {
                if (unresolved) {
                    unresolved->add(record);
                } else {
                    CORE_LOG_WARNING("Cannot resolve object '" << record->get_full_name() << "'.\n");
                    delete record;
                }
            }
            break;
        }
        waiting = std::move(next);
        round = &waiting;
    }
    for (ObjectSerial* record : failed) delete record;
    if (created) {
        const unsigned int start = created->get_count();
        created->set_count(start + loaded.get_count() - first_loaded);
        for (unsigned int i = first_loaded; i < loaded.get_count(); ++i) (*created)[start + i - first_loaded] = loaded[i]->object;
    }
}

void OfContext::deserialize_attrs(const CoreVector<ObjectSerial*>& loaded, const OfSerialOptions& options,
                                  AppProgressBar* bar, const bool& delete_entries)
{
    OfObjectFactory& factory = get_factory();
    const KeyablesSuspended keyables(factory);
    const of_read_scope::Scope scope(factory.get_application());
    // What the runs of a large context's read share (one run for a small
    // context). The walk of the referrers is kept from run to run, so that a
    // run walks only what the runs before it did not. The dirtiness that
    // each run's wakes send, when they are unheard, is kept until the runs
    // are woken and then spread to the referrers run by run, the latest
    // first, through the references each run found (made by the objects of
    // its own run and of the runs read before it): one walk for all of them
    // instead of one through every run read before, for each run.
    struct AttrRuns {
        // The objects by their place in the context's list.
        std::vector<OfObject*> objects;
        bool several = false;
        CoreHashTable<const OfObject*, const OfAttr*> reached;
        CoreHashTable<const OfObject*, char> state;  // 1 being walked, 2 done
        struct Send {
            unsigned int at;  // the woken object's place
            int sent, flags;
        };
        std::vector<Send> sends;
        // A run woken unheard: its objects' places and the start of its sends.
        struct Run {
            unsigned int first, end;
            size_t sends;
        };
        std::vector<Run> woken;
        // The place of each object read that refers to others, twice over,
        // plus one when its wake sets its own dirtiness.
        CoreHashTable<const OfObject*, unsigned int> placed;

        void forget_walk()
        {
            reached.remove_all();
            state.remove_all();
        }

        // Each wake leaves its dirtiness on every attribute it reaches, the
        // latest wake's standing: walked from the last wake back, an
        // attribute already passed on from passes on nothing new (the
        // dirtiness it hands on is its own, whoever reached it).
        void spread_sends()
        {
            CoreHashTable<const OfObject*, bool> decided;
            CoreHashTable<const OfAttr*, bool> passed;
            std::vector<std::pair<const OfObject*, int>> walk;
            const auto spread = [&](const Run& run, const Send& send) {
                walk.push_back({objects[send.at], send.sent});
                while (!walk.empty()) {
                    const auto [from, flowing] = walk.back();
                    walk.pop_back();
                    for (void* link = from->get_first_dependency(); link; link = from->get_next_dependency(link)) {
                        const OfObject::Dependency& dep =
                            static_cast<CoreList<OfObject::Dependency>::Node*>(link)->get_item();
                        OfAttr* referrer = dep.attr;
                        if (dep.kind == OfObject::DEPENDENCY_OVERRIDE || !referrer ||
                            !(referrer->m_input_dirtiness & flowing))
                            continue;
                        OfObject& object = *referrer->m_object;
                        // A referrer of a run read later came after this wake.
                        const unsigned int* at = placed.find(&object);
                        if (at && *at / 2 < run.first) continue;
                        if (decided.set(&object, true)) {
                            const bool own_run = at && *at / 2 < run.end;
                            if (!own_run || *at / 2 < send.at || !(*at & 1))
                                object.set_dirtiness(referrer->m_output_dirtiness, send.flags);
                        }
                        if (!passed.set(referrer, true) || object.is_disabled()) continue;
                        if ((referrer->m_flags & OfAttr::FLAG_DG_ACTIVE) && referrer->m_output_dirtiness != 0)
                            walk.push_back({&object, referrer->m_output_dirtiness});
                    }
                }
            };
            // The runs woken last first, each from its last object back, an
            // object's sends in order.
            for (size_t r = woken.size(); r-- > 0;) {
                const size_t begin = woken[r].sends, end = r + 1 < woken.size() ? woken[r + 1].sends : sends.size();
                for (size_t k = end; k > begin;) {
                    size_t first = k - 1;
                    while (first > begin && sends[first - 1].at == sends[k - 1].at) --first;
                    for (size_t i = first; i < k; ++i) spread(woken[r], sends[i]);
                    k = first;
                }
            }
            sends.clear();
            woken.clear();
        }
    } runs;
    // The passes over the loaded objects' attributes, kept inside this
    // function for the private access of the context's friendship.
    struct AttrRead {
        OfObjectFactory& factory;
        AttrRuns& runs;
        // The place of the run's first object in the context's list.
        const unsigned int offset;
        const CoreVector<ObjectSerial*>& loaded;
        const OfSerialOptions& options;
        const bool delete_entries;
        // Each top-level object's part of a consumed tree goes once it is read.
        const bool lets_go;
        const unsigned int count = loaded.get_count();
        // Each object's attributes read, one span of a single list: one block
        // for the context instead of one for every object.
        CoreVector<OfAttr*> read_attrs;
        std::vector<std::pair<unsigned int, unsigned int>> read_spans = std::vector<std::pair<unsigned int, unsigned int>>(count);
        std::vector<const ParserEntry*> user_data = std::vector<const ParserEntry*>(count, nullptr);
        // The reactions and the wake below date every change now, of the objects
        // and of their instances: the dates read stay, and so do the instances'.
        std::vector<std::pair<OfObject*, uint64_t>> dates = std::vector<std::pair<OfObject*, uint64_t>>(count);
        std::vector<std::pair<OfObject*, uint64_t>> instance_dates;
        bool any_user_data = false;
        bool own_attrs = true;  // every attribute read is its object's
        bool referred = false, factory_hears = false;

        AttrRead(OfObjectFactory& f, AttrRuns& shared, const unsigned int& first,
                 const CoreVector<ObjectSerial*>& records, const OfSerialOptions& o, const bool& free_entries,
                 const bool& let_go)
            : factory(f), runs(shared), offset(first), loaded(records), options(o), delete_entries(free_entries),
              lets_go(let_go)
        {
        }

        // The passes below meet each object's attributes long after their lines
        // left the cache: those of the next object are asked for while one is
        // worked on, together, not met one miss after another.
        void fetch_attrs(const unsigned int& next) const
        {
            if (next >= count) return;
            for (const OfAttr* attr : loaded[next]->object->m_attributes) __builtin_prefetch(&attr->m_runtime);
        }
        static void fetch_runtimes(const OfObject& object)
        {
            for (const OfAttr* attr : object.m_attributes) __builtin_prefetch(attr->m_runtime);
            for (const OfAttr* attr : object.m_attributes)
                if (const OfAttrRuntime* runtime = attr->m_runtime) __builtin_prefetch(runtime->events.get_data());
        }

        // Every object asleep before any is read: what a read changes is held
        // until the objects it may reach are all in.
        void sleep_all() const
        {
            for (unsigned int i = 0; i < count; ++i) {
                fetch_attrs(i + 1);
                loaded[i]->object->set_state(3);
                loaded[i]->object->asleep();
            }
        }

        // Each object's dates and attributes read from its entry, last first
        // (as the records' chain is read ahead).
        void read_entries(AppProgressBar* bar)
        {
            CoreVector<OfAttr*> object_read;
            for (unsigned int i = count; i-- > 0;) {
                read_ahead(loaded, i, true);
                ObjectSerial& record = *loaded[i];
                OfObject& object = *record.object;
                const bool dated = read_dates(record);
                if (dated) dates[i] = {&object, object.get_modified_date()};
                keep_instance_dates(object, instance_dates);
                object.deserialize_attrs(options, *record.entry, object_read, user_data[i], nullptr);
                if (!dated) dates[i] = {&object, object.get_modified_date()};
                any_user_data |= user_data[i] != nullptr;
                // Nothing reads a top-level object's entry once its attributes
                // are in (its embedded objects come after it in the list and
                // were read before it), unless user data read waits in the
                // tree: its group goes now, not with the whole context's.
                if (lets_go && !record.parent && !any_user_data && record.entry->get_value_count() > 0 &&
                    record.entry->is_value_group(0))
                    record.entry->get_group(0)->clear();
                for (const OfAttr* attr : object_read) own_attrs &= attr->m_object == &object;
                read_spans[i] = {read_attrs.get_count(), object_read.get_count()};
                read_attrs.add_array(object_read.get_data(), object_read.get_count());
                if (bar) bar->increment();
            }
        }

        // The dates an object's entry holds, set on it (true, a modified date was read).
        static bool read_dates(const ObjectSerial& record)
        {
            static const CoreString s_created("#created"), s_modified("#modified");
            OfObject& object = *record.object;
            const ParserEntry& entry = *record.entry;
            bool dated = false;
            if (entry.get_value_count() > 0 && entry.is_value_group(0)) {
                const ParserGroup* group = const_cast<ParserEntry&>(entry).get_group(0);
                if (const ParserEntry* created = record.dates_found ? record.created : group->get_keyword(s_created))
                    if (created->get_value_count() > 0 && created->is_value_int(0))
                        object.set_creation_date(static_cast<uint32_t>(created->get_int(0)));
                if (const ParserEntry* modified = record.dates_found ? record.modified : group->get_keyword(s_modified))
                    if (modified->get_value_count() > 0 && modified->is_value_int(0)) {
                        object.set_modified_date(static_cast<uint32_t>(modified->get_int(0)));
                        dated = true;
                    }
            }
            return dated;
        }

        // Taken once every span is in: the list no longer moves.
        CoreBasicArray<OfAttr*> read(const unsigned int& i)
        {
            return CoreBasicArray<OfAttr*>(read_attrs.get_data() + read_spans[i].first, read_spans[i].second);
        }

        // What a read record leaves on an object that nobody else hears: a
        // change (whose date the caller stamps) and, for references and textures,
        // the mark that its referenced objects are to be listed again.
        static bool take_read_records(OfObject& object, const CoreBasicArray<OfAttr*>& attrs)
        {
            bool changed = false;
            for (OfAttr* attr : attrs) {
                if (attr->m_runtime)
                    for (const OfAttrEvent& event : attr->m_runtime->events) {
                        if (event.m_type == OfAttrEvent::TYPE_SLEEP_MARKER || event.m_type == OfAttrEvent::TYPE_PROPAGATE)
                            continue;
                        changed = true;
                        const OfAttr::Type type = attr->get_type();
                        if (type == OfAttr::TYPE_REFERENCE || type == OfAttr::TYPE_OBJECT ||
                            (event.m_flags & OfAttrEvent::EVENT_FLAG_REFERENCES) ||
                            (event.m_type == OfAttrEvent::TYPE_TEXTURE && attr->is_texturable()))
                            object.m_referenced_objects_dirty = true;
                    }
                attr->release_runtime_if_idle();
            }
            return changed;
        }

        // Whether the wake of an attribute sends what it held: the last sleep
        // level ends on records of its own.
        static bool held_send(const OfAttr& attr)
        {
            const OfAttrRuntime* runtime = attr.m_runtime;
            return runtime && runtime->sleep == 1 && runtime->pending && !runtime->events.is_empty() &&
                   runtime->events.get_last().m_type != OfAttrEvent::TYPE_SLEEP_MARKER;
        }
        static bool sets_own_dirtiness(const OfObject& object)
        {
            for (const OfAttr* attr : object.m_attributes)
                if (held_send(*attr)) return true;
            return false;
        }

        // The referrers reached from the loaded objects, through any number of
        // references: each an object that hears nothing, has no instances, is
        // embedded nowhere and is reached through one attribute whose dirtiness
        // is its own, with no loop among them. Anything else wakes object by
        // object. The walk of the runs before stands (a run reads references
        // from its own objects only) unless an object of this run refers to
        // one it passed, whose referrers then grew: this run's walk is then
        // made afresh.
        bool plan_referrers() const
        {
            CoreHashTable<const OfObject*, const OfAttr*>& reached = runs.reached;
            bool trusted = true;
            for (unsigned int i = 0; i < count && trusted; ++i)
                for (const OfObject::Reference& ref : loaded[i]->object->m_references)
                    if (const char* seen = runs.state.find(ref.target); seen && *seen == 2) trusted = false;
            CoreHashTable<const OfObject*, char> afresh;
            CoreHashTable<const OfObject*, char>& state = trusted ? runs.state : afresh;
            // The object the referrer's edge reaches, or null: refused (false),
            // nothing to walk on.
            const auto reach = [&](const OfObject::Dependency& dep, const OfObject*& next) {
                next = nullptr;
                const OfAttr* referrer = dep.attr;
                if (dep.kind == OfObject::DEPENDENCY_OVERRIDE || !referrer) return true;
                const OfObject* object = referrer->m_object;
                const OfAttr* const* known = reached.find(object);
                if (known && *known != referrer) return false;
                if (!known) {
                    reached.set(object, referrer);
                    if (object->is_proto() || (factory_hears && OfAttr::is_change_heard_by(factory, referrer)) ||
                        !object->m_instances.is_empty() || object->get_parent_attribute() ||
                        object->is_change_heard(false) || referrer->is_override() ||
                        (referrer->m_flags & OfAttr::FLAG_DIRTINESS_PASS_THROUGH))
                        return false;
                }
                next = object;
                return true;
            };
            std::vector<std::pair<const OfObject*, void*>> stack;
            for (const ObjectSerial* record : loaded) {
                const OfObject* start = record->object;
                if (state[start] != 0) continue;
                state[start] = 1;
                stack.push_back({start, start->get_first_dependency()});
                while (!stack.empty()) {
                    const OfObject* object = stack.back().first;
                    void* link = stack.back().second;
                    if (!link) {
                        state[object] = 2;
                        stack.pop_back();
                        continue;
                    }
                    stack.back().second = object->get_next_dependency(link);
                    const OfObject* next = nullptr;
                    if (!reach(static_cast<CoreList<OfObject::Dependency>::Node*>(link)->get_item(), next)) return false;
                    if (!next) continue;
                    char& seen = state[next];
                    if (seen == 1) return false;
                    if (seen == 2) continue;
                    seen = 1;
                    stack.push_back({next, next->get_first_dependency()});
                }
            }
            if (!trusted)
                for (auto it = afresh.begin(); it != afresh.end(); ++it) runs.state.set(it.get_key(), 2);
            // A wake that sends without records of its own is left to the full walk.
            for (const ObjectSerial* record : loaded)
                for (const OfAttr* attr : record->object->m_attributes)
                    if (const OfAttrRuntime* runtime = attr->m_runtime;
                        runtime && runtime->pending && !held_send(*attr) && runtime->sleep == 1)
                        return false;
            return true;
        }

        // From here on a load runs nobody's code when nobody hears the changes
        // of its objects or the batch of their wakes, nothing is queued or
        // evaluating, no user data is read and no attribute overrides or reaches
        // another: each object then reacts and wakes at once, while its
        // attributes are at hand, and keeps the dates read (the stamps between
        // are seen by nobody).
        bool wakes_unheard()
        {
            static const CoreString s_batch_begin("EVT_ID_OF_ATTR_CHANGE_BATCH_BEGIN");
            if (count == 0 || any_user_data || !own_attrs || factory.has_queued_commands() ||
                !loaded[0]->object->changes_at_once())
                return false;
            // Cached subgraphs need not be empty: what a wake hands on is walked
            // below from the objects themselves, whatever the cache holds.
            if (OfAttr::overrides_exist() || factory.may_have_handlers(s_batch_begin)) return false;
            // The factory's listeners (an expression reading some value, say)
            // may hear none of these attributes.
            factory_hears = OfAttr::is_change_heard_by(factory, nullptr);
            if (factory_hears) {
                // The factory's share of each answer is the same for all of them.
                const of_change_hearing::Factory hearing = of_change_hearing::factory_hearing(factory);
                for (const ObjectSerial* record : loaded)
                    for (const OfAttr* attr : record->object->m_attributes)
                        if (of_change_hearing::is_heard(hearing, *attr)) return false;
            }
            for (const ObjectSerial* record : loaded) {
                const OfObject& object = *record->object;
                if (object.wakes_unheard()) continue;
                // Referred to by others, it still wakes unheard when all that its
                // wake reaches hears nothing either (checked below).
                if (object.is_proto() || !object.m_instances.is_empty() || object.get_parent_attribute() ||
                    object.is_change_heard(false))
                    return false;
                referred = true;
            }
            return !referred || plan_referrers();
        }

        // The dates read, and the instances' from before, put back over the
        // stamps of the reactions and wakes.
        void restore_dates() const
        {
            factory.begin_attr_change_batch();
            for (const auto& [object, date] : instance_dates) object->set_modified_date(date);
            for (const auto& [object, date] : dates) object->set_modified_date(date);
            factory.end_attr_change_batch();
        }

        // The place of each object of the run that refers to others, for
        // the walks of the sends of this run and of those woken before it.
        void place(const bool& own) const
        {
            for (unsigned int i = 0; i < count; ++i) {
                const OfObject& object = *loaded[i]->object;
                if (!object.m_references.is_empty())
                    runs.placed.set(&object, (offset + i) * 2 + (own && sets_own_dirtiness(object)));
            }
        }

        // Every object reacts and wakes at once, unheard (wakes_unheard() said
        // so); the dirtiness the referred objects' wakes send is kept, to be
        // walked to their referrers once the runs are woken.
        void wake_unheard()
        {
            if (referred) {
                place(true);
                runs.woken.push_back({offset, offset + count, runs.sends.size()});
                for (unsigned int i = 0; i < count; ++i) {
                    OfObject& object = *loaded[i]->object;
                    if (!object.get_first_dependency() || object.is_disabled()) continue;
                    // What the wake sends: per attribute, the dirtiness that
                    // flows and the flags of its send.
                    for (const OfAttr* attr : object.m_attributes)
                        if (held_send(*attr) && (attr->m_flags & OfAttr::FLAG_DG_ACTIVE)) {
                            const int dirtiness = attr->m_runtime->pending_dirtiness;
                            const int sent = dirtiness != 0 && !(attr->m_flags & OfAttr::FLAG_DIRTINESS_PASS_THROUGH)
                                                 ? attr->m_output_dirtiness
                                                 : dirtiness;
                            if (sent != 0) runs.sends.push_back({offset + i, sent, attr->m_runtime->pending_flags});
                        }
                }
            } else if (runs.several) {
                place(false);
            }
            for (unsigned int i = 0; i < count; ++i) {
                ObjectSerial* record = loaded[i];
                fetch_attrs(i + 1);
                fetch_runtimes(*record->object);
                take_read_records(*record->object, read(i));
                record->object->awake_unheard();
                if (delete_entries) delete record->entry;
                delete record;
            }
            restore_dates();
        }

        // An object without a module, a class callback, instances or an
        // overriding attribute runs nobody's code as it hears what was read: the
        // queue is replayed once and the date stamped once, as the last of the
        // stamps would leave it.
        static bool reacts_alone(const OfObject& object, const CoreBasicArray<OfAttr*>& attrs)
        {
            if (object.get_module_base() || !object.m_instances.is_empty()) return false;
            for (const OfClass* cls = object.m_class; cls; cls = cls->get_base_class())
                if (const OfClassCallbacks* callbacks = cls->get_callbacks_or_null(); callbacks && callbacks->on_attribute_change)
                    return false;
            for (const OfAttr* attr : attrs)
                if (attr->m_object != &object || attr->is_override()) return false;
            return true;
        }

        // The general way: each object hears what was read, its user data is
        // read, and all wake in one batch of changes.
        void react_and_wake()
        {
            for (unsigned int i = 0; i < count; ++i) {
                OfObject& object = *loaded[i]->object;
                const CoreBasicArray<OfAttr*> attrs = read(i);
                if (!attrs.is_empty()) factory.flush();
                if (!attrs.is_empty() && reacts_alone(object, attrs)) {
                    if (take_read_records(object, attrs)) object.set_modified_date(sys_time());
                } else {
                    for (OfAttr* attr : attrs) {
                        int dirtiness = attr->get_output_dirtiness();
                        attr->on_attribute_change(dirtiness, 2);
                    }
                }
                if (OfModule* module = object.get_module_base()) module->update_resource_keys();
            }
            for (unsigned int i = 0; i < count; ++i)
                if (user_data[i]) loaded[i]->object->deserialize_user_data(*user_data[i]);
            factory.begin_attr_change_batch();
            for (ObjectSerial* record : loaded) {
                record->object->awake(false);
                if (delete_entries) delete record->entry;
                delete record;
            }
            for (const auto& [object, date] : instance_dates) object->set_modified_date(date);
            for (const auto& [object, date] : dates) object->set_modified_date(date);
            factory.end_attr_change_batch();
        }
    };
    const bool lets_go = !delete_entries && of_consumed_read::releases_objects_of(*this);
    const unsigned int count = loaded.get_count();
    runs.objects.resize(count);
    for (unsigned int i = 0; i < count; ++i) runs.objects[i] = loaded[i]->object;
    const auto read_run = [&](const CoreVector<ObjectSerial*>& run, const unsigned int& offset) {
        AttrRead pass(factory, runs, offset, run, options, delete_entries, lets_go);
        pass.sleep_all();
        pass.read_entries(bar);
        if (pass.wakes_unheard()) {
            pass.wake_unheard();
            return;
        }
        // Its wakes are heard: what the runs before sent goes first (not to
        // the referrers this run read), and their walk may no longer hold.
        if (runs.several) pass.place(false);
        runs.spread_sends();
        runs.forget_walk();
        pass.react_and_wake();
    };
    if (count < 2 * s_attr_read_run) {
        read_run(loaded, 0);
        runs.spread_sends();
        return;
    }
    // A large context's objects are read in runs, each run whole with its
    // objects' embedded ones: the records the passes hold while the objects
    // sleep (each attribute's sleep and change records, the lists of the
    // read) are then those of one run, taken again by the next, not those of
    // every object at once, left behind as holes among what the objects
    // keep. A run ends where no record after it belongs to an object before
    // it (the embedded records follow their owners). The runs are read from
    // the last one back, as a run reads its objects, so that every object is
    // read in the order of a read in one run: an instance and its source
    // merge their custom attributes in the same order (and with the same
    // messages), whatever runs they fall in.
    runs.several = true;
    bool any_embedded = false;
    for (unsigned int i = 0; i < count && !any_embedded; ++i) any_embedded = loaded[i]->parent != nullptr;
    CoreHashTable<const ObjectSerial*, unsigned int> tops;
    if (any_embedded)
        for (unsigned int i = 0; i < count; ++i)
            if (!loaded[i]->parent) tops.set(loaded[i], i);
    // The least position of the top-level owner of the records from i on.
    std::vector<unsigned int> least(count + 1, count);
    for (unsigned int i = count; i-- > 0;) {
        unsigned int top = i;
        if (any_embedded && loaded[i]->parent) {
            const ObjectSerial* owner = loaded[i]->parent;
            while (owner->parent) owner = owner->parent;
            const unsigned int* at = tops.find(owner);
            top = at ? *at : 0;
        }
        least[i] = std::min(top, least[i + 1]);
    }
    std::vector<unsigned int> starts;
    for (unsigned int start = 0; start < count;) {
        starts.push_back(start);
        unsigned int end = std::min(count, start + s_attr_read_run);
        while (end < count && least[end] < end) ++end;
        if (count - end < s_attr_read_run / 2) end = count;
        start = end;
    }
    CoreVector<ObjectSerial*> run;
    for (size_t r = starts.size(); r-- > 0;) {
        const unsigned int start = starts[r], end = r + 1 < starts.size() ? starts[r + 1] : count;
        run.remove_all();
        run.add_array(loaded.get_data() + start, end - start);
        read_run(run, start);
    }
    runs.spread_sends();
}

OfObject* OfContext::add_object(const ParserEntry& entry, const OfSerialOptions& options, const int& index)
{
    OfContextEngine::ParseSerialData data;
    data.add_object_serial_to_load(const_cast<ParserEntry*>(&entry), nullptr);
    const CoreVector<ObjectSerial*> to_load(std::move(data.objects_to_load));
    data.objects_to_load.remove_all();
    CoreVector<ObjectSerial*> loaded;
    CoreArray<OfObject*> created;
    OfContext& table = source();
    const bool was_mute = table.is_mute();
    table.set_mute(true);
    add_objects(to_load, loaded, options, &created, index, 1, nullptr, nullptr);
    deserialize_attrs(loaded, options, nullptr, false);
    for (OfObject* object : created) object->set_state(0);
    table.set_mute(was_mute);
    if (created.is_empty()) {
        CoreString text;
        entry.get_text(text, true, 0);
        CORE_LOG_INFO(text);
        CORE_LOG_WARNING("OfContext.add_object: Invalid parser entry.\n");
        return nullptr;
    }
    table.send_event("EVT_ID_OF_ADD_OBJECT", created[0], nullptr);
    return created[0];
}

void OfContext::add_objects(const CoreBasicArray<ParserEntry*>& entries, const OfSerialOptions& options,
                            const int& index)
{
    OfContextEngine::ParseSerialData data;
    for (ParserEntry* entry : entries) data.add_object_serial_to_load(entry, nullptr);
    const CoreVector<ObjectSerial*> to_load(std::move(data.objects_to_load));
    data.objects_to_load.remove_all();
    CoreVector<ObjectSerial*> loaded;
    CoreArray<OfObject*> created;
    OfContext& table = source();
    const bool was_mute = table.is_mute();
    table.set_mute(true);
    add_objects(to_load, loaded, options, &created, index, 1, nullptr, nullptr);
    deserialize_attrs(loaded, options, nullptr, false);
    for (OfObject* object : created) object->set_state(0);
    table.set_mute(was_mute);
    if (created.is_empty()) {
        CORE_LOG_WARNING("OfContext.add_objects: No object has been created.\n");
        return;
    }
    table.send_event("EVT_ID_OF_ADD_OBJECT", created[0], nullptr);
}

OfObject* OfContext::add_embedded_object(OfObject& owner, ParserEntry& entry, const OfSerialOptions& options)
{
    CoreString name;
    if (entry.get_value_count() < 1 || !entry.is_value_group(0) || !string_value(entry.get_group(0)->get_entry("name"), name)) {
        CORE_LOG_WARNING("OfContext.add_embedded_object: Failed to deserialize embedded object.\n");
        return nullptr;
    }
    ParserGroup* group = entry.get_group(0);
    CoreString path;
    bool specialized = false;
    if (!string_value(group->get_entry("source"), path)) specialized = string_value(group->get_entry("specialize"), path);
    OfObject* source = nullptr;
    if (!path.is_empty()) {
        if (options.m_mode & OfSerialOptions::MODE_PASTE)
            if (OfObject* const* pasted = options.m_pasted_objects.find(path)) source = *pasted;
        if (!source) source = object_exists(path);
    }
    OfObject* object =
        owner.add_embedded_object(name, source ? source->get_class_name() : entry.get_name(), source, 0);
    if (!object) {
        CORE_LOG_WARNING("OfContext.add_embedded_object: Failed to deserialize embedded object.\n");
        return nullptr;
    }
    if (specialized) {
        object->m_is_override = true;
        object->set_cap_delete(false);
    }
    CoreVector<OfObject*> objects;
    CoreVector<ParserEntry*> entries;
    objects.add(object);
    entries.add(&entry);
    add_embedded_objects(object, &entry, options, objects, entries);
    for (unsigned int i = 0; i < objects.get_count(); ++i) objects[i]->deserialize(*entries[i], options, false, nullptr);
    return object;
}

void OfContext::add_embedded_objects(OfObject* owner, ParserEntry* entry, const OfSerialOptions& options,
                                     CoreVector<OfObject*>& objects, CoreVector<ParserEntry*>& entries)
{
    if (!owner || !entry || entry->get_value_count() < 1 || !entry->is_value_group(0)) return;
    ParserEntry* embedded = entry->get_group(0)->get_entry("embedded_objects");
    if (!embedded || embedded->get_value_count() < 1 || !embedded->is_value_group(0)) return;
    ParserGroup* children = embedded->get_group(0);
    for (unsigned int i = 0; i < children->get_entry_count(); ++i) {
        ParserEntry* child = children->get_entry(i);
        CoreString name;
        if (child->get_value_count() < 1 || !child->is_value_group(0) ||
            !string_value(child->get_group(0)->get_entry("name"), name))
            continue;
        ParserGroup* group = child->get_group(0);
        CoreString path;
        if (!string_value(group->get_entry("source"), path)) string_value(group->get_entry("specialize"), path);
        OfObject* source = nullptr;
        if (!path.is_empty()) {
            if (options.m_mode & OfSerialOptions::MODE_PASTE)
                if (OfObject* const* pasted = options.m_pasted_objects.find(path)) source = *pasted;
            if (!source) source = object_exists(path);
            if (!source) source = get_factory().get_root().add_pending_object(path, child->get_name());
        }
        OfObject* object =
            owner->add_embedded_object(name, source ? source->get_class_name() : child->get_name(), source, 0);
        if (!object) continue;
        objects.add(object);
        entries.add(child);
        add_embedded_objects(object, child, options, objects, entries);
    }
}

// ---- Contexts from entries --------------------------------------------------------------------

OfContext* OfContext::add_context(const ParserEntry& entry, const OfSerialOptions& options)
{
    const OfContextEngine::Descriptor& descriptor = descriptor_for(entry.get_name());
    if (entry.get_value_count() < 1 || !entry.is_value_string(0)) return nullptr;
    const CoreString& name = entry.get_string(0);
    OfContext& table = source();
    ParserGroup* group = entry.get_value_count() > 1 && entry.is_value_group(1)
                             ? const_cast<ParserEntry&>(entry).get_group(1)
                             : nullptr;
    CoreString text;
    if (group && string_value(group->get_entry("copy_from"), text)) {
        OfContext* origin = get_factory().context_exists(text);
        // Never into itself or below itself.
        if (origin && (origin == &table || table.is_child_of(*origin, false))) return nullptr;
    }
    if (entry.get_value_count() != 2 || !group) return table.add_context(name, nullptr);
    if (string_value(group->get_entry("source"), text)) {
        if (options.m_mode & OfSerialOptions::MODE_PASTE)
            if (OfContext* const* pasted = options.m_pasted_contexts.find(text); pasted && *pasted) text = (*pasted)->get_full_name();
        OfContext* source_context = get_factory().context_exists(text);
        return source_context ? add_instance(*source_context, name) : nullptr;
    }
    OfContext* context = table.add_context(name, descriptor.class_info);
    if (!context) return nullptr;
    if (options.m_mode & (OfSerialOptions::MODE_REFERENCE | OfSerialOptions::MODE_REPLACE)) context->set_remote(true);
    if (!context->deserialize(entry, options, static_cast<AppProgressBar*>(nullptr))) {
        table.remove_context(*context);
        return nullptr;
    }
    return context;
}

bool OfContext::parse_attribute(const CoreString& text, CoreString& name, unsigned int& index, bool& has_index,
                                bool& indexed)
{
    if (text.is_empty()) return false;
    const unsigned int length = text.get_length();
    if (text[length - 1] != ']') {
        name = text;
        index = 0;
        has_index = false;
        indexed = false;
        return true;
    }
    if (length > 3) {
        for (unsigned int i = length - 1; i-- > 0;) {
            if (text[i] != '[') continue;
            const CoreString digits = text.sub_string(i + 1, length - 2 - i);
            bool numeric = !digits.is_empty() && i > 0;
            for (unsigned int k = 0; k < digits.get_length(); ++k)
                if (digits[k] < '0' || digits[k] > '9') numeric = false;
            if (!numeric) break;
            index = static_cast<unsigned int>(digits.to_int());
            name = text.sub_string(0, i);
            has_index = true;
            indexed = true;
            return true;
        }
    }
    CORE_LOG_WARNING("Invalid attribute name '" << text << "'.\n");
    return false;
}
