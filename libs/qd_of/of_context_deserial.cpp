// Contexts read back from their serial entries: the context tree first,
// then contexts and instances, objects, disabled states, late instances,
// attributes and locks, in sweeps that retry what waits for something else.
#include <memory>
#include <vector>

#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_log.h"
#include "qd_base/core_set.h"
#include "qd_of/of_app.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/private/of_consumed_read.h"
#include "qd_of/private/of_keyables_suspended.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

// Turns a parsed serial tree into live contexts and objects. _deserialize copies the context
// entries into ContextSerial records, and its passes hand results on through them: make_contexts
// sets a record's context, the engine fills its data, and the attribute and rule passes read both.
// Records point into the parser tree instead of copying it, so the tree must last until the last
// pass that reads it; TreeRelease clears parts earlier only where nothing later needs them. The
// add_object and add_objects entry points skip the context passes: they create objects muted in
// state 1, read the attributes, then set state 0.
constinit thread_local const ParserEntry* of_consumed_read::t_entry = nullptr;
// One pointer per thread, so reads running on different threads do not see each other's value.
// _deserialize sets up a Releasing scope anew for each record whose attributes it reads.
constinit thread_local const OfContext* of_consumed_read::t_releasing = nullptr;

namespace {
typedef OfContextEngine::ObjectSerial ObjectSerial;

// The sources the reader's ring checks walked on this thread.
constinit thread_local unsigned long long t_ring_steps = 0;

// Accepts a null entry, so the result of a failed lookup can be passed straight in. On false, out
// keeps what it held, which lets callers preset a default or try a second entry name into the same
// string.
bool string_value(const ParserEntry* entry, CoreString& out)
{
    if (!entry || entry->get_value_count() < 1 || !entry->is_value_string(0)) return false;
    out = entry->get_string(0);
    return true;
}

// One parsed context entry.
struct ContextSerial {
    // Null only for the root record. The parent owns this record through children, so the plain
    // pointer stays valid as long as the tree of records does.
    ContextSerial* parent = nullptr;
    CoreString name;
    CoreString path;  // below the context read ("/a/b"), empty for it
    CoreString source;
    // The source after options.get_item_path, stored by make_contexts so that add_late_instances
    // can look up the same path again once the objects are read.
    CoreString resolved_source;
    CoreString copy_from;
    const ParserGroup* group = nullptr;  // for the node positions
    uint64_t creation_date = 0;
    CoreVector<ParserEntry*> directives;
    // Null until make_contexts succeeds for this record (the root's is set beforehand). The later
    // passes test it, because a refused or late record has none.
    OfContext* context = nullptr;
    bool locked = false;
    bool disabled = false;
    CoreString comment;
    CoreString colortag;
    CoreVector<ParserEntry*> rules;
    const OfContextEngine::Descriptor* descriptor = nullptr;
    OfContextEngine* engine = nullptr;
    // Stays null for an entry with only a name and for an instance, which is how _deserialize
    // tells the records that have no objects to read.
    std::unique_ptr<OfContextEngine::ParseSerialData> data;
    // Held by pointer so that a record keeps its address when the vector grows: the children's
    // parent pointers and the flat record list rely on it.
    std::vector<std::unique_ptr<ContextSerial>> children;
};

// Gives a usable descriptor for any name: a class that is not registered falls back to the unknown
// engine's, so callers need no null check.
const OfContextEngine::Descriptor& descriptor_for(const CoreString& name)
{
    const OfContextEngine::Descriptor* descriptor = OfContext::get_engine_descriptor(name);
    return descriptor ? *descriptor : OfUnknownContextEngine::get_descriptor();
}

// Reads one context entry and its sub-contexts into records; keep takes what
// the entry lacks from the context read into.
bool parse_context(ContextSerial& record, ParserEntry& entry, const bool& keep, const OfContext& into)
{
    // A context entry is a name, optionally followed by one group; anything else fails the whole
    // read.
    if (entry.get_value_count() > 2 || entry.get_value_count() < 1 || !entry.is_value_string(0)) {
        CORE_LOG_WARNING("OfContext.deserialize: Too many values in context defintion.\n");
        return false;
    }
    record.name = entry.get_string(0);
    // keep is true only for the root of a MODE_REFERENCE read; sub-contexts are parsed with false.
    // The values taken here act as defaults that the entry's own settings may then replace.
    if (keep) {
        record.creation_date = into.get_creation_date();
        record.comment = into.get_comment();
        record.colortag = into.get_colortag();
        record.locked = into.is_user_locked();
        record.disabled = (into.get_flags() & OfItem::FLAG_DISABLED) != 0;
    }
    // A name alone is a valid, empty context: the kept values stand, and with no data the record
    // takes no part in the object passes.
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
    // Keeps the earliest entry of a name, so a duplicate setting further down is ignored. CAM
    // entries are different: each one is collected.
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
    // The cast reads the stored number as unsigned 32 bits: a value of -1, for instance, becomes
    // 4294967295 and not a huge 64-bit number by sign extension.
    if (const ParserEntry* created = group->get_keyword("#created"))
        if (created->get_value_count() > 0 && created->is_value_int(0))
            record.creation_date = static_cast<uint32_t>(created->get_int(0));
    if (comment && !string_value(comment, record.comment)) record.comment.clear();
    if (colortag && !string_value(colortag, record.colortag)) record.colortag.clear();
    // A locked entry that is present but holds no boolean means unlocked, whereas a malformed
    // disabled entry leaves the value chosen before it.
    if (locked) record.locked = locked->get_value_count() > 0 && locked->is_value_bool(0) && locked->get_bool(0);
    else if (!keep) record.locked = false;
    if (disabled && disabled->get_value_count() > 0 && disabled->is_value_bool(0)) record.disabled = disabled->get_bool(0);
    string_value(copy_from, record.copy_from);
    // An instance ends here, since its content comes from its source. It therefore has no
    // directives, no data and no child records, whatever else its group holds.
    if (string_value(source, record.source)) return true;

    CoreVector<ParserEntry*> entries;
    // Functions are directives for the application and identifiers go to the engine's parser;
    // entries of other types are passed over.
    for (ParserEntry* item : group->get_all_entries()) {
        if (!item) continue;
        if (item->get_type() == ParserEntry::TYPE_FUNCTION) record.directives.add(item);
        else if (item->get_type() == ParserEntry::TYPE_IDENTIFIER) entries.add(item);
    }
    CoreVector<ParserEntry*> sub_contexts;
    // The engine decides which identifiers are sub-contexts and which are its own objects, through
    // its own parse_serial when it has one and the common one otherwise.
    record.data.reset(record.descriptor->parse_serial ? record.descriptor->parse_serial(sub_contexts, entries)
                                                      : OfContextEngine::parse_serial(sub_contexts, entries));
    record.data->context_entry = &entry;
    for (ParserEntry* sub : sub_contexts) {
        auto child = std::make_unique<ContextSerial>();
        child->parent = &record;
        child->descriptor = &descriptor_for(sub->get_name());
        child->name = sub->get_string(0);
        child->path = record.path + "/" + child->name;
        // The reference is taken before the move and stays good after it, because moving the
        // unique_ptr does not move the record it points to.
        ContextSerial& added = *child;
        record.children.push_back(std::move(child));
        // One malformed sub-context at any depth makes the whole parse fail. This happens before
        // any context is created, so nothing has to be undone.
        if (!parse_context(added, *sub, false, into)) return false;
    }
    return true;
}

// Lists a parent before its children. The root is thus records[0], and make_contexts can create a
// child in the same sweep as its parent.
void list_records(ContextSerial& record, CoreVector<ContextSerial*>& out)
{
    out.add(&record);
    for (auto& child : record.children) list_records(*child, out);
}

// The last step of a read: items reach state 0 only after contexts, objects, attributes and rules
// have been dealt with.
void set_items_live(const CoreVector<OfItem*>& items)
{
    for (OfItem* item : items) item->set_state(0);
}

// A deferred read of a context met while an evaluation runs on it.
struct CmdDeserializeData : OfCommandData {
    OfContext* context = nullptr;
    // The entry in binary form, owned by the command, so the replay does not depend on the
    // caller's parser tree still being there.
    CoreVector<char> entry;
    OfSerialOptions options;
};

// Rebuilds the entry from its bytes and runs the normal deserialize. The original caller was
// already told true, so a failure here can only be logged.
void replay_deserialize(OfCommandData* data)
{
    CmdDeserializeData& record = static_cast<CmdDeserializeData&>(*data);
    // Shared by both reads: bin_to_string moves it past the name, and set_binary goes on from
    // there with the values.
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
    // May be null when the parent record's own context could not be made; both callers treat that
    // as the end of their pass.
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
    // Starts at 1 because records[0] is the root, whose context already exists.
    for (unsigned int i = 1; i < records.get_count(); ++i) waiting.add(records[i]);
    // Each sweep retries what the last one put in next, and a sweep that makes nothing ends the
    // loop. If A is an instance of B and B is listed later, the first sweep can make B and hold A
    // back, and the second makes A.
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
                // Only the factory's default context is reused, by identity. Any other name,
                // already present or not, goes through add_context.
                OfContext* existing = parent->context_exists(record->name);
                // The default context is the factory's own: a project's entry for it fills it.
                if (existing && existing == &factory.get_default()) made = existing;
                else made = parent->add_context(record->name, record->descriptor->class_info);
            } else {
                // An instance of the default context is dropped for good: it goes neither to next
                // nor to late, so no warning about a missing source follows.
                if (record->source == factory.get_default().get_full_name()) {
                    progress = true;
                    continue;
                }
                record->resolved_source = options.get_item_path(record->source);
                OfContext* source = nullptr;
                // While pasting, a path that names a copied context must lead to its new copy, so
                // the paste table is asked before the factory.
                if (options.m_mode & OfSerialOptions::MODE_PASTE) {
                    if (OfContext* const* pasted = options.m_pasted_contexts.find(record->resolved_source))
                        source = *pasted;
                }
                if (!source) source = factory.context_exists(record->resolved_source);
                if (!source) source = parent->add_pending_context2(record->resolved_source);
                // A context cannot be an instance of its parent or of anything above it, as it
                // would then contain itself. Such a record waits like one without a source.
                if (!source || source == parent || parent->is_child_of(*source, false)) {
                    next.add(record);
                    continue;
                }
                made = parent->add_instance(*source, record->name);
            }
            // A refused context is not retried. If it has child records, they then find no parent
            // context and make this pass return false.
            if (!made) continue;
            progress = true;
            record->context = made;
            record->engine = &made->get_engine();
            if (record->group) made->deserialize_positions(*record->group);
            // Points the copied path at the context just made, so later records that name it as
            // source find the copy. The reverse entry of the previous target is removed first;
            // otherwise two contexts would claim the same origin.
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
    // Works on a copy, since the attribute pass still needs the full list in its original order.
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
            // A partial load counts as progress but stays in the list: the objects it did create
            // may be what another record waits for. If A needs an object of B, A may stay partial
            // in the first sweep and finish in the second, after B.
            if (result == OfContextEngine::RESULT_PARTIALLY_LOADED) progress = true;
            next.add(record);
        }
        loading = next;
        // A whole sweep without a new object means the remaining records wait for something that
        // will not come, so another sweep could not help.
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
        // Looks again with the path make_contexts resolved. A source still missing costs only this
        // instance; the others are tried all the same.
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
            // Done here because _deserialize has already applied the disabled states of the other
            // records by the time this pass runs.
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
        // For a tree that is not consumed, m_tops stays all null, which turns lets_go into false
        // and read into a no-op.
        if (!of_consumed_read::is_consumed(entry)) return;
        const CoreClassInfo* plain = OfProjectContextEngine::get_descriptor().class_info;
        for (unsigned int i = 0; i < object_list.get_count(); ++i) {
            ContextSerial* top = object_list[i];
            while (top->parent && top->parent != &root) top = top->parent;
            // Objects held directly by the context read into have no top below the root, so their
            // entries are never released here.
            if (top == &root || !top->parent) continue;
            m_tops[i] = top;
            unsigned int* left = m_unread.find(top);
            // Counts per top: if /a, /a/b and /a/c all have objects, /a gets 3, and its part can
            // go only after the third of them is read.
            m_unread.set(top, left ? *left + 1 : 1u);
        }
        for (ContextSerial* record : records) {
            ContextSerial* top = record;
            while (top->parent && top->parent != &root) top = top->parent;
            // One such record anywhere below a top keeps that top's whole part, because clearing
            // works on the top's group and not on single records.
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
        // Must be called once per index, after that record's attributes are read. With a count of
        // 3 the first two calls leave 2 and 1 and return; the third reaches 0 and clears the
        // group.
        ContextSerial* top = m_tops[i];
        if (!top) return;
        unsigned int* left = m_unread.find(top);
        if (!left || --*left > 0 || m_kept.contains(top) || !top->group) return;
        // From here on, entry pointers held by the records below this top no longer lead anywhere.
        // apply_rules still runs over these records, but it finds no rules in them and otherwise
        // uses only their created objects.
        const_cast<ParserGroup*>(top->group)->clear();
        top->group = nullptr;
    }

private:
    // Runs parallel to object_list: the top record of the i-th entry, or null where nothing may be
    // released.
    std::vector<ContextSerial*> m_tops;
    CoreHashTable<ContextSerial*, unsigned int> m_unread;
    // Tops whose part must outlive the attribute pass. Filled by the constructor and only read
    // afterwards.
    CoreSet<ContextSerial*> m_kept;
};

// The rules come last, so that they find every attribute they select; what
// was read is then the reference the user's edits are compared with.
void apply_rules(const CoreVector<ContextSerial*>& records)
{
    for (ContextSerial* record : records) {
        if (!record->context) continue;
        // All rules of a record run before its objects' reference state is taken, so what a rule
        // changes counts as read and not as an edit.
        for (ParserEntry* rule : record->rules) record->context->deserialize_cam(*rule);
        if (record->data)
            for (OfObject* object : record->data->created_objects) object->dirty_attributes_revert(true);
    }
}


} // namespace

// ---- Entry points ---------------------------------------------------------------------------

bool OfContext::deserialize(const ParserEntry& entry, const OfSerialOptions& options, AppProgressBar* bar)
{
    // The read sets its items live: once, or listeners hear each turn live twice.
    CoreVector<OfItem*> items;
    // Hands over an empty list and leaves set_state to the overload below.
    return deserialize(entry, options, items, bar);
}

bool OfContext::deserialize(const ParserEntry& entry, const OfSerialOptions& options, CoreVector<OfItem*>& items,
                            AppProgressBar* bar)
{
    // The descriptor comes from the source's engine, because an instance takes its content from
    // there. An engine class without a descriptor is read as a plain project context.
    const OfContextEngine::Descriptor* own = get_engine_descriptor(source().get_engine().get_class_info());
    const bool read = _deserialize(entry, options, items, own ? *own : OfProjectContextEngine::get_descriptor(), bar);
    // Runs after a failed read too, so items gathered before the failure do not stay in their
    // loading state.
    set_items_live(items);
    return read;
}

bool OfContext::_deserialize(const ParserEntry& const_entry, const OfSerialOptions& options,
                             CoreVector<OfItem*>& items, OfContextEngine::Descriptor descriptor, AppProgressBar* bar)
{
    OfObjectFactory& factory = get_factory();
    OfApp& app = get_application();
    // Reading would change a context an evaluation is using. The entry and options are copied into
    // a command, the evaluation is asked to stop, and the caller gets true and an empty items list
    // before anything is read.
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
    // Ends the load on each way out, early returns included. Being declared before the records, it
    // is destroyed after them.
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
    // Used when the descriptor names another engine class than this context has: a temporary
    // engine of that class then reads the root's entries. If none can be created, the context's
    // own engine does it.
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
    // A replacing read can add the disabled and locked states but not lift them: a context
    // disabled before stays so even if the entry says enabled.
    if (options.m_mode & OfSerialOptions::MODE_REPLACE) {
        root.disabled = root.disabled || is_disabled();
        root.locked = root.locked || is_user_locked();
    }
    for (ParserEntry* directive : root.directives) app.add_directive(directive, this);

    CoreVector<ContextSerial*> records;
    list_records(root, records);
    if (root.group) deserialize_positions(*root.group);

    CoreVector<ContextSerial*> late;
    // Stops before the event and before a progress bar is created, so there is neither to close on
    // this path.
    if (!make_contexts(*this, root, records, options, late)) return false;

    // Listeners read the options of the read (a paste's tables among them).
    factory.send_event(EventObject::EventInfo("EVT_ID_OF_DESERIALIZED_CONTEXT", const_cast<OfSerialOptions*>(&options)),
                       nullptr);
    // Each made context's date, comment and tag (instances carry no content
    // of their own, but these), and the records with objects to read.
    CoreVector<ContextSerial*> object_list;
    // Skips records still waiting in late, which have no context yet.
    for (ContextSerial* record : records) {
        if (!record->context) continue;
        if (record->creation_date) record->context->set_creation_date(record->creation_date);
        if (!record->comment.is_empty()) record->context->set_comment(record->comment);
        if (!record->colortag.is_empty()) record->context->set_colortag(record->colortag);
        if (!record->data) continue;
        object_list.add(record);
        // The root is left out of items: it existed before the read, and its state is not this
        // read's to change.
        if (record != &root) items.add(record->context);
    }

    AppProgressBar* own_bar = nullptr;
    // Only a bar created here is finished and destroyed at the end; one passed in stays the
    // caller's. The three tasks take 0.4 for objects, 0.5 for attributes and 0.1 for rules,
    // together 1.0.
    if (!bar) bar = own_bar = app.create_progress_bar("Deserializing Context...", false, false);
    bar->set_value(0.0f);
    bar->begin_task(0.4f, false);
    const bool read_all = read_objects(object_list, options, bar);
    bar->end_task();
    // Not fatal: the objects that did load still get their attributes, and the return value does
    // not reflect this error.
    if (!read_all) CORE_LOG_ERROR("Failed to load some objects.\n");

    // Disabled states wait until the objects exist, and the context read into comes after those
    // below it.
    for (ContextSerial* record : records)
        if (record->context && record != &root) record->context->set_disabled(record->disabled);
    set_disabled(root.disabled);

    // Kept until the end, so that a missing parent does not stop the attributes and rules of what
    // was read.
    const bool parents_found = add_late_instances(*this, root, late, items);

    // Appended after the contexts, so set_items_live reaches the contexts made from records before
    // the objects in them.
    for (ContextSerial* record : object_list)
        for (OfObject* object : record->data->created_objects) items.add(object);

    TreeRelease release(const_entry, root, records, object_list);
    bar->begin_task(0.5f, false);
    {
        const CoreClassInfo* plain = OfProjectContextEngine::get_descriptor().class_info;
        HeldSends held;
        for (unsigned int i = 0; i < object_list.get_count(); ++i) {
            ContextSerial* record = object_list[i];
            // Holds the context only while this record's attributes are read, and null when its
            // entries must stay. The scope ends with the loop turn, so no record inherits the
            // previous one's setting.
            const of_consumed_read::Releasing releasing(release.lets_go(i) ? record->context : nullptr);
            held.enter(&record->engine->get_class_info() == plain);
            // The bar goes down to single objects only for short lists: with 49 records the engine
            // receives it, with 50 it gets null.
            record->engine->deserialize_attrs(record->data.get(), options, object_list.get_count() < 50 ? bar : nullptr);
            held.leave();
            // The lock is set once the record's attributes are in, so the read itself does not
            // work on a context it has just locked.
            record->context->set_user_locked(record->locked);
            // Comes after the last use of this record's entries, because it may clear the group
            // that holds them.
            release.read(i);
        }
        held.spread();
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
    // False only when a late instance had no parent context; missing sources and objects are
    // logged instead.
    return parents_found;
}

// ---- Objects ---------------------------------------------------------------------------------

unsigned long long OfContext::ring_check_steps() { return t_ring_steps; }

// Creates the objects of to_load but reads no attributes. Takes over the records: created ones are
// appended to loaded, refused ones are deleted, and those that never resolve go to unresolved, or
// are logged and deleted when it is null. Afterwards the caller must not use the pointers in
// to_load unless they are in one of the two lists.
void OfContext::add_objects(const CoreVector<ObjectSerial*>& to_load, CoreVector<ObjectSerial*>& loaded,
                            const OfSerialOptions& options, CoreArray<OfObject*>* created, const int& index,
                            const State& state, AppProgressBar* bar, CoreVector<ObjectSerial*>* unresolved)
{
    OfObjectFactory& factory = get_factory();
    const of_keyables::Suspended keyables(factory);
    OfContext& root = factory.get_root();
    // loaded may already hold records from earlier calls; this mark separates them from the ones
    // created now.
    const unsigned int first_loaded = loaded.get_count();
    // Refused records stay allocated until the end, since embedded records still compare their
    // parent with this set.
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
            // An embedded object needs its owner first. If the owner was refused, the record fails
            // with it at once; otherwise it waits for the next round.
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
                    // Tried in order: the pasted copy, an existing object, then a pending
                    // placeholder that lets the instance be made before its source is read.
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
                    // A placeholder made by an earlier reference becomes the real object, so what
                    // already refers to it keeps the same object.
                    if (object->is_pending())
                        object->desactivate_flag(FLAG_PENDING | FLAG_STATIC | FLAG_ZOMBIE);
                    if (source && object->get_source() != source) object->make_instance(*source);
                } else {
                    // The source's class wins over the entry's name, so that the embedded object
                    // and its source agree.
                    object = owner.add_embedded_object(record->name, source ? source->get_class_name() : class_name,
                                                       source, index);
                }
            } else {
                // A record without a name takes its source's; without a source the name stays
                // empty.
                const CoreString& name = record->name.is_empty() && source ? source->get_name() : record->name;
                OfClass* cls = source ? factory.get_classes().get(source->get_class_name())
                                      : named_class ? named_class
                                                    : (named_class = factory.get_classes().get(class_name));
                // A source whose chain of sources comes back to the placeholder
                // this object would fill makes a ring: the object is refused,
                // as an instance of itself is, and the placeholder, which
                // instances already follow, waits on (removed, it would take
                // them along while the read still holds them).
                // Only the placeholder of that name can close one: without
                // one that instances follow, the chain is not walked.
                const OfItem* named = cls && source ? this->source().find_item(name) : nullptr;
                const OfObject* held = named && named->is_object() ? static_cast<const OfObject*>(named) : nullptr;
                // Example: b is an instance of placeholder a, and the entry of a now names b as
                // source. The walk starts at b, counts one step and reaches a, which matches. The
                // message then reads 'a' -> 'b' -> 'a', with full names.
                if (held && held->is_pending() && &held->get_class() == cls && !held->get_instances().is_empty())
                    for (const OfObject* up = source; up; up = up->get_source(), ++t_ring_steps)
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
                    // An object that cannot follow its source is removed again, so the failure
                    // leaves no sourceless object behind.
                    if (object && source && !object->make_instance(*source)) {
                        remove_object(*object, true);
                        object = nullptr;
                    }
                } else if (factory.get_classes().get("Unknown")) {
                    // Kept as text under a stand-in class, written back as read.
                    object = add_object(name, "Unknown", index, state);
                    if (object) {
                        CoreString text;
                        // Without a group the saved text stays empty, but the asked class name is
                        // still kept.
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
                // Does not count as progress: a round in which objects are only refused ends the
                // loop.
                failed.add(record);
                continue;
            }
            progress = true;
            if (bar) bar->increment();
            record->object = object;
            // A specialized object overrides one that belongs to its owner's source, so it cannot
            // be deleted on its own.
            if (record->is_specialized) {
                object->m_is_override = true;
                object->set_cap_delete(false);
            }
            // Same exchange as for contexts: later records that name the copied path get the new
            // object, and the old target loses its reverse entry first.
            if ((options.m_mode & OfSerialOptions::MODE_PASTE) && !record->copy_from.is_empty() &&
                options.m_pasted_objects.contains(record->copy_from)) {
                if (OfObject* const* before = options.m_pasted_objects.find(record->copy_from))
                    options.m_pasted_object_sources.remove(*before);
                options.m_pasted_objects.set(record->copy_from, object);
                options.m_pasted_object_sources.set(object, record->copy_from);
            }
            loaded.add(record);
        }
        // Nothing was created in this round, so the records left would meet the same missing
        // parents and sources again. This also ends a cycle of records waiting for each other.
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
        // Safe to replace only now, after the walk: from the second round on, round points at
        // waiting itself.
        waiting = std::move(next);
        round = &waiting;
    }
    for (ObjectSerial* record : failed) delete record;
    if (created) {
        // Appends only this call's objects. With 10 entries in created, 3 earlier records in
        // loaded and 2 new ones, the count becomes 10 + 5 - 3 = 12, and loaded[3] and loaded[4] go
        // to places 10 and 11.
        const unsigned int start = created->get_count();
        created->set_count(start + loaded.get_count() - first_loaded);
        for (unsigned int i = first_loaded; i < loaded.get_count(); ++i) (*created)[start + i - first_loaded] = loaded[i]->object;
    }
}

// Reads one entry with everything embedded in it and returns the first object created, or null if
// there is none.
OfObject* OfContext::add_object(const ParserEntry& entry, const OfSerialOptions& options, const int& index)
{
    OfContextEngine::ParseSerialData data;
    data.add_object_serial_to_load(const_cast<ParserEntry*>(&entry), nullptr);
    const CoreVector<ObjectSerial*> to_load(std::move(data.objects_to_load));
    // Leaves data without pointers to the records, because add_objects may delete them while data
    // is still alive.
    data.objects_to_load.remove_all();
    CoreVector<ObjectSerial*> loaded;
    CoreArray<OfObject*> created;
    OfContext& table = source();
    // Keeps the source context quiet while objects are half read. The earlier setting is restored,
    // not simply switched off, so a caller that had muted the context finds it muted still.
    const bool was_mute = table.is_mute();
    table.set_mute(true);
    add_objects(to_load, loaded, options, &created, index, 1, nullptr, nullptr);
    deserialize_attrs(loaded, options, nullptr, false);
    // Comes after the attributes, so an object leaves state 1 only when its content is there.
    for (OfObject* object : created) object->set_state(0);
    table.set_mute(was_mute);
    if (created.is_empty()) {
        CoreString text;
        entry.get_text(text, true, 0);
        CORE_LOG_INFO(text);
        CORE_LOG_WARNING("OfContext.add_object: Invalid parser entry.\n");
        return nullptr;
    }
    // Sent after the mute setting is restored, as listeners would otherwise miss it.
    table.send_event("EVT_ID_OF_ADD_OBJECT", created[0], nullptr);
    return created[0];
}

// Loads all entries as one batch, so an entry may use another as its source whatever their order.
// One event is sent for the batch, carrying the first object created.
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
    // The name is required, and the checks run left to right: get_group is reached only when the
    // first value is known to be a group.
    if (entry.get_value_count() < 1 || !entry.is_value_group(0) || !string_value(entry.get_group(0)->get_entry("name"), name)) {
        CORE_LOG_WARNING("OfContext.add_embedded_object: Failed to deserialize embedded object.\n");
        return nullptr;
    }
    ParserGroup* group = entry.get_group(0);
    CoreString path;
    bool specialized = false;
    // specialize is consulted only when there is no source entry, so an object with both is
    // treated as a plain instance.
    if (!string_value(group->get_entry("source"), path)) specialized = string_value(group->get_entry("specialize"), path);
    OfObject* source = nullptr;
    if (!path.is_empty()) {
        if (options.m_mode & OfSerialOptions::MODE_PASTE)
            if (OfObject* const* pasted = options.m_pasted_objects.find(path)) source = *pasted;
        if (!source) source = object_exists(path);
    }
    // A source that cannot be found is not fatal: the object is then made from the entry's own
    // class name, without a source.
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
    // Attributes are read only after the whole embedded tree exists, parents before children.
    // objects[i] and entries[i] belong together, so the two lists must grow in step.
    for (unsigned int i = 0; i < objects.get_count(); ++i) objects[i]->deserialize(*entries[i], options, false, nullptr);
    return object;
}

// Walks the embedded_objects groups depth first and appends each object made with its entry. A
// missing or malformed group simply ends that branch. Attributes are left to the caller.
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
        // A child without a group or a name is skipped together with everything embedded in it.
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
            // Unlike the outermost object, a nested one with an unknown source gets a placeholder
            // under the root, to be filled when that source is read.
            if (!source) source = get_factory().get_root().add_pending_object(path, child->get_name());
        }
        OfObject* object =
            owner->add_embedded_object(name, source ? source->get_class_name() : child->get_name(), source, 0);
        // Skipping before both adds keeps the lists aligned; the children are dropped too, as they
        // have no owner.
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
        // Tested before anything is created. If a copy of /a were read into /a/b, its origin /a
        // would be above the target, and null is returned.
        OfContext* origin = get_factory().context_exists(text);
        // Never into itself or below itself.
        if (origin && (origin == &table || table.is_child_of(*origin, false))) return nullptr;
    }
    // An entry with just a name gives an empty context without a particular engine class; there is
    // nothing to deserialize.
    if (entry.get_value_count() != 2 || !group) return table.add_context(name, nullptr);
    if (string_value(group->get_entry("source"), text)) {
        // A pasted source is replaced by the full name of its new copy, which the factory lookup
        // below then finds.
        if (options.m_mode & OfSerialOptions::MODE_PASTE)
            if (OfContext* const* pasted = options.m_pasted_contexts.find(text); pasted && *pasted) text = (*pasted)->get_full_name();
        OfContext* source_context = get_factory().context_exists(text);
        return source_context ? add_instance(*source_context, name) : nullptr;
    }
    OfContext* context = table.add_context(name, descriptor.class_info);
    if (!context) return nullptr;
    // Set before the read, so the context is already marked remote while its content is being
    // made.
    if (options.m_mode & (OfSerialOptions::MODE_REFERENCE | OfSerialOptions::MODE_REPLACE)) context->set_remote(true);
    // All or nothing for the caller: if the read fails, the new context is removed again and null
    // is returned.
    if (!context->deserialize(entry, options, static_cast<AppProgressBar*>(nullptr))) {
        table.remove_context(*context);
        return nullptr;
    }
    return context;
}

// Splits a name such as "values[12]" into "values" and 12. has_index and indexed receive the same
// value on each successful path, and on false none of the outputs is touched.
bool OfContext::parse_attribute(const CoreString& text, CoreString& name, unsigned int& index, bool& has_index,
                                bool& indexed)
{
    if (text.is_empty()) return false;
    const unsigned int length = text.get_length();
    // Without a closing bracket at the end the whole text is the name, even if it holds a bracket
    // further in.
    if (text[length - 1] != ']') {
        name = text;
        index = 0;
        has_index = false;
        indexed = false;
        return true;
    }
    // The shortest indexed form has 4 characters, as in "a[0]"; "a[]" falls through to the
    // warning.
    if (length > 3) {
        // Searches from the right, so only the last bracket pair is the index: "a[b][2]" gives the
        // name "a[b]" and index 2.
        for (unsigned int i = length - 1; i-- > 0;) {
            if (text[i] != '[') continue;
            // The length leaves out both brackets: in "values[12]" the text has 10 characters and
            // i is 6, so 10 - 2 - 6 = 2 characters are taken from position 7.
            const CoreString digits = text.sub_string(i + 1, length - 2 - i);
            // i > 0 demands a name before the bracket, so "[12]" is refused, as are empty and
            // non-digit indices such as "a[-1]".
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
