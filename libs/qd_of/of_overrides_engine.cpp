// The override context engine: it owns the context's overrides, rebuilds a
// dirty content and applies the overrides of the top override engine again,
// reads and writes the overrides with the context, and keeps the override
// group list of the context's options.

#include "qd_of/of_context_engine.h"

#include "qd_base/core_log.h"
#include "qd_of/of_action.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_overrides.h"
#include "qd_of/of_serial_options.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {
// Loading sorts the parsed entries, hands the override records to m_overrides and only then lets
// the top override engine update its content. An update of dirty content puts the records aside,
// rebuilds through on_update_content, replays from the top engine and gives the placed positions
// back. Three switches keep these steps apart: listening to events, permission to update, and the
// private flag raised while content is being rebuilt. Outside such work, object events flow
// through on_item_event into the records. Actions on the options object are passed on to the
// application.
OfContextEngine& engine_of(const OfContext& context) { return context.get_engine(); }

// The static cast is valid only because is_override_engine() has been asked first. Callers must be
// ready for null, which is what an engine of another kind gives.
OfOverridesContextEngine* as_override_engine(OfContextEngine& engine)
{
    return engine.is_override_engine() ? static_cast<OfOverridesContextEngine*>(&engine) : nullptr;
}

// One action attribute of the override options, carrying an action of its own name.
OfAttr* add_action_option(OfContext& context, const char* name, const char* group, OfAction::Callback callback)
{
    // Attribute and action share one name. If the attribute cannot be added the result is null, so
    // callers test it before changing it further.
    OfAttr* attr = context.add_attribute(name, OfAttr::TYPE_ACTION, OfAttr::CONTAINER_SINGLE,
                                         OfAttr::VISUAL_HINT_DEFAULT, group);
    if (!attr) return nullptr;
    if (OfAction* action = attr->add_action(name)) action->set_callback(callback);
    return attr;
}

// The override context whose options object is object; null for any other.
OfContext* context_of_options(OfObject& object)
{
    // The action callbacks all go through this check. An action run on an object that is not the
    // options object of its context does nothing, yet still returns 1.
    OfContext* context = object.get_context();
    return context && context->is_options(object) ? context : nullptr;
}
} // namespace

// ---- Undo record -------------------------------------------------------------------------------

OfOverridesContextEngine::ClearOverridesUndoData::ClearOverridesUndoData() = default;
OfOverridesContextEngine::ClearOverridesUndoData::ClearOverridesUndoData(ParserEntry* entry) : serial(entry) {}
OfOverridesContextEngine::ClearOverridesUndoData::~ClearOverridesUndoData() = default;

// ---- Life ----------------------------------------------------------------------------------------

OfOverridesContextEngine::OfOverridesContextEngine(OfContext& context)
    : OfContextEngine(context), m_context_flags(static_cast<uint32_t>(context.get_flags()))
{
    m_overrides = std::make_unique<OfOverrides>(*this);
    // A context that already has its options object counts as initialized, so a later init()
    // returns at once and leaves the records as they are.
    m_overrides_initialized = context.options_exists();
    // A new engine starts out dirty, so its first permitted update builds the content instead of
    // only replaying overrides.
    add_private_flag(PRIVATE_FLAG_CONTENT_DIRTY);
}

OfOverridesContextEngine::~OfOverridesContextEngine()
{
    // A context that changes engine keeps its content: the overrides become
    // part of it. A deleted context drops them.
    const OfContext& context = get_context();
    if (context.get_state() != 2 && !context.is_remote() && is_private_flag(PRIVATE_FLAG_REPLACED))
        m_overrides->make_local();
    m_reference_override_group.reset();
    m_overrides.reset();
}

bool OfOverridesContextEngine::is_top_level_reference() const { return m_overrides->is_top_level_reference(); }

// ---- Content ----------------------------------------------------------------------------------

void OfOverridesContextEngine::set_content_dirty(bool recursive)
{
    add_private_flag(PRIVATE_FLAG_CONTENT_DIRTY);
    OfContextEngine::set_content_dirty(recursive);
}

bool OfOverridesContextEngine::is_parent_updating_content() const
{
    // Checked on the engine itself first, then on the nearest parent context that has an override
    // engine. That parent alone decides; contexts with other engines are stepped over, and without
    // an override parent the answer is false.
    if (is_private_flag(PRIVATE_FLAG_UPDATING_CONTENT)) return true;
    for (OfContext* parent = get_context().get_parent(); parent; parent = parent->get_parent()) {
        OfOverridesContextEngine* engine = as_override_engine(engine_of(*parent));
        if (engine) return engine->is_private_flag(PRIVATE_FLAG_UPDATING_CONTENT);
    }
    return false;
}

bool OfOverridesContextEngine::can_update_content() const
{
    OfContext& context = get_context();
    // An update can be refused in three ways: by the state of the options object, by the update
    // switch that loading turns off, and by a rebuild already running here or in the nearest
    // override parent.
    if (context.options_exists() && context.get_options()->get_state() == 2) return false;
    if (!m_overrides->is_update_content_allowed()) return false;
    return !is_parent_updating_content();
}

void OfOverridesContextEngine::update_content(const OfSerialOptions& options)
{
    // A refused update is not lost. The dirty flag is cleared only inside _update_content, so the
    // next permitted call still rebuilds.
    if (can_update_content()) _update_content(true, options);
}

void OfOverridesContextEngine::update_content_and_clean(const OfSerialOptions& options, const bool& loading_only)
{
    update_content(options);
    // The cleaning runs even when the update before it was refused.
    clean_all_suspended_objects(loading_only);
}

// Dirty content is rebuilt and then overridden; clean content only gets its overrides replayed. In
// both cases the replay runs on the top override engine, which holds the records for the contexts
// nested below it.
void OfOverridesContextEngine::_update_content(const bool& apply, const OfSerialOptions& options)
{
    OfOverridesContextEngine* top = OfOverrides::get_top_override_engine(get_context());
    get_context().get_application().stop_evaluation(true);
    const bool top_applying = top && top->m_overrides->is_applying();
    bool listening = true;
    if (is_private_flag(PRIVATE_FLAG_CONTENT_DIRTY)) {
        // Cleared before the rebuild and not after it, so that content marked dirty while it is
        // being built is rebuilt once more by the next update.
        remove_private_flag(PRIVATE_FLAG_CONTENT_DIRTY);
        // The records stay for the replay; they are detached from the content
        // about to be rebuilt.
        m_overrides->store_overrides();
        // The order matters: the records must be stored before clear() removes those of the nested
        // contexts.
        m_overrides->clear();
        // The places given in outer graphs, as the content has them now, go
        // back onto the rebuilt content.
        if (!m_placed_content.is_empty()) m_content_positions.reset(make_content_positions());
        // Events sent by the rebuild would otherwise reach the records as if the items had been
        // edited. The previous value is kept and put back at the end, so a caller that had already
        // turned listening off finds it still off.
        listening = set_listening_events(false);
        // While this flag is up, can_update_content() refuses updates for this engine and for
        // override contexts whose nearest override parent it is.
        add_private_flag(PRIVATE_FLAG_UPDATING_CONTENT);
        on_update_content(options);
        remove_private_flag(PRIVATE_FLAG_UPDATING_CONTENT);
        // If the top engine is already applying, this rebuild was started from within its pass.
        // That pass goes on to replay the records itself, so a second one is not started.
        if (apply && top && !top->m_overrides->is_applying()) top->m_overrides->_apply_overrides(options, 3);
        apply_content_positions();
    } else {
        // Leaving here is harmless for the listening switch, as it has not been touched yet on
        // this path.
        if (!apply || !top || top_applying) return;
        listening = set_listening_events(false);
        top->m_overrides->_apply_overrides(options, 3);
    }
    set_listening_events(listening);
}

void OfOverridesContextEngine::on_update_content(const OfSerialOptions&) {}

void OfOverridesContextEngine::apply_overrides()
{
    OfOverridesContextEngine* top = OfOverrides::get_top_override_engine(get_context());
    if (!top) return;
    // This replays without rebuilding, even if the content is dirty; the dirty flag stays as it
    // is. Without a top override engine there is nothing to replay.
    const bool listening = set_listening_events(false);
    top->m_overrides->_apply_overrides(OfSerialOptions::get_default(), 3);
    set_listening_events(listening);
}

void OfOverridesContextEngine::suspend_all_objects()
{
    CoreVector<OfItem*> items;
    get_context().get_all_items(items, OfItem::empty_flags_mask);
    for (OfItem* item : items) {
        item->set_state(3);  // sends the state change event
        // An item already pending gets the new state but is not marked again. The zombie mark set
        // below is what clean_all_suspended_objects looks for, so items that lose it in between
        // survive the cleaning.
        if (item->is_pending()) continue;
        item->set_zombie(true);
        item->set_pending(true);
    }
}

void OfOverridesContextEngine::clean_all_suspended_objects(const bool& loading_only)
{
    CoreVector<OfItem*> items;
    get_context().get_all_items(items, OfItem::empty_flags_mask);
    CoreVector<OfItem*> collected;
    for (OfItem* item : items) {
        // Items that are not zombies are in use again and stay. With loading_only set, zombies in
        // any state other than 1 stay as well.
        if (!item->is_zombie() || (loading_only && item->get_state() != 1)) continue;
        if (const OfObject* object = item->to_object()) {
            // A live saved reference still points at it: it stays.
            bool referenced = false;
            for (unsigned int i = 0; i < object->get_dependency_count() && !referenced; ++i) {
                const OfAttr* user = object->get_dependency(i);
                const OfObject* owner = user ? user->get_parent_object() : nullptr;
                // Four things make a reference count: the attribute is saveable, it has an owner,
                // the owner is not a zombie, and no expression is active on its first value. If
                // zombie A refers to zombie B and nothing else does, B is not held and both are
                // collected together.
                referenced = user && user->is_saveable() && owner && !owner->is_zombie() &&
                             !user->is_expression_activated(0);
            }
            if (referenced) continue;
        }
        collected.add(item);
    }
    // The items are gathered first and removed in one call, so the dependencies checked above are
    // not changed by earlier removals.
    if (!collected.is_empty()) OfContext::remove_items(get_context().get_factory(), collected, nullptr);
}

// ---- Switches ---------------------------------------------------------------------------------

bool OfOverridesContextEngine::is_listening_events() const { return m_overrides->is_listening_events(); }
// The value returned is the one to put back later: callers keep it and pass it in again when they
// are done, which lets such sections nest.
bool OfOverridesContextEngine::set_listening_events(const bool& value) { return m_overrides->set_listening_events(value); }
bool OfOverridesContextEngine::is_update_content_allowed() const { return m_overrides->is_update_content_allowed(); }
bool OfOverridesContextEngine::set_allowed_update_content(const bool& value)
{
    return m_overrides->set_allowed_update_content(value);
}

// ---- Loading -------------------------------------------------------------------------------------

OfContextEngine::ParseSerialData* OfOverridesContextEngine::parse_serial(CoreVector<ParserEntry*>& sub_contexts,
                                                                        const CoreBasicArray<ParserEntry*>& entries)
{
    // This derived type is how do_deserialize_objects later recognizes data that may carry
    // override entries.
    OverrideParseSerialData* data = new OverrideParseSerialData;
    prepare_serial_data(*data, sub_contexts, entries);
    return data;
}

void OfOverridesContextEngine::prepare_serial_data(OverrideParseSerialData& data,
                                                   CoreVector<ParserEntry*>& sub_contexts,
                                                   const CoreBasicArray<ParserEntry*>& entries)
{
    CoreVector<ParserEntry*> others;
    for (ParserEntry* entry : entries) {
        if (!entry) continue;
        const CoreString& name = entry->get_name();
        const unsigned int count = entry->get_value_count();
        // An entry is taken only if its values have the expected form; otherwise it goes to the
        // base class with the rest. Loose "override" entries are all collected, while of several
        // "overrides" or "content_positions" entries the last one is kept.
        if (name == "override" && count == 2 && entry->is_value_string(0) && entry->is_value_group(1))
            data.override_entries.add(entry);
        else if (name == "overrides" && count > 0 && entry->is_value_group(0))
            data.overrides_entry = entry;
        else if (name == "content_positions" && count > 0 && entry->is_value_group(0))
            data.positions_entry = entry;
        else
            others.add(entry);
    }
    OfContextEngine::prepare_serial_data(data, sub_contexts, others);
}

OfContextEngine::Result OfOverridesContextEngine::deserialize_objects(ParseSerialData* data,
                                                                      const OfSerialOptions& options,
                                                                      AppProgressBar* bar)
{
    // The content is built once, after the overrides are read.
    const bool allowed = set_allowed_update_content(false);
    const Result result = OfContextEngine::deserialize_objects(data, options, bar);
    // The earlier value is put back instead of true, so a load running inside a section that
    // forbids updates does not allow them again.
    set_allowed_update_content(allowed);
    if (OfOverridesContextEngine* top = OfOverrides::get_top_override_engine(get_context())) {
        // Only the top engine updates, because the replay for nested contexts runs from there.
        top->update_content(options);
        // An update gives the positions back only when it rebuilds. This call also covers content
        // that was already built when the positions were read.
        if (top == this) apply_content_positions();
    }
    return result;
}

void OfOverridesContextEngine::deserialize_attrs(ParseSerialData*, const OfSerialOptions&, AppProgressBar*) {}
void OfOverridesContextEngine::do_deserialize_attrs(ParseSerialData*, const OfSerialOptions&, AppProgressBar*) {}

OfContextEngine::Result OfOverridesContextEngine::do_deserialize_objects(ParseSerialData* data,
                                                                         const OfSerialOptions& options,
                                                                         AppProgressBar* bar)
{
    // The cast also gives null when data is null, so both that case and plain data continue below
    // with an object that has no override entries.
    if (OverrideParseSerialData* overrides = dynamic_cast<OverrideParseSerialData*>(data))
        return deserialize_data_objects(*overrides, *this, options, bar);
    // Serial data of the plain engine carries no overrides.
    OverrideParseSerialData empty;
    if (data) {
        empty.options_entry = data->options_entry;
        empty.context_entry = data->context_entry;
        empty.copy_from = data->copy_from;
    }
    return deserialize_data_objects(empty, *this, options, bar);
}

OfContextEngine::Result OfOverridesContextEngine::deserialize_data_objects(OverrideParseSerialData& data,
                                                                           OfOverridesContextEngine& engine,
                                                                           const OfSerialOptions& options,
                                                                           AppProgressBar* bar)
{
    OfContextEngine::deserialize_data_objects(data, engine, options, bar);
    if (!data.options_entry)
        CORE_LOG_ERROR("Failed to load context '" << engine.get_context().get_full_name()
                                                  << "': the project file is too old. Try to save it with a previous "
                                                     "version.\n");
    // The older form: loose "override" entries read as the objects of one group.
    std::unique_ptr<ParserEntry> gathered;
    const ParserEntry* entry = data.overrides_entry;
    // With the loose entries "a" {...} and "b" {...}, the gathered form is one "overrides" group
    // holding object "a" {...} and object "b" {...}. If there are none, an empty group is read.
    // The entries are copied because the parsed ones still belong to the data.
    if (!entry) {
        gathered = std::make_unique<ParserEntry>(CoreString("overrides"), ParserEntry::TYPE_IDENTIFIER, 0, 0);
        ParserGroup* group = gathered->add_group(nullptr);
        for (ParserEntry* old : data.override_entries) {
            ParserEntry* copy = group->add_entry(*new ParserEntry(*old));
            if (copy) copy->rename("object");
        }
        entry = gathered.get();
    }
    engine.m_overrides->deserialize(*entry, OfSerialOptions::get_default());
    // Given to the content once it is built.
    if (data.positions_entry) {
        // A copy is kept, since the content these positions belong to is built only after this
        // function has returned.
        engine.m_content_positions = std::make_unique<ParserEntry>(*data.positions_entry);
        const ParserGroup& items = *data.positions_entry->get_group(0);
        for (unsigned int i = 0; i < items.get_entry_count(); ++i) {
            const ParserEntry& item = *items.get_entry(i);
            // The names are remembered as placed content. As long as there are any,
            // _update_content writes down the current positions before each rebuild, so they are
            // not lost with the old content.
            if (item.get_value_count() == 2 && item.is_value_string(0) && item.is_value_group(1))
                engine.m_placed_content.add_unique(item.get_string(0));
        }
    }
    CoreVector<CoreString> names;
    engine.on_deserialize_filter_out_overrides(names);
    if (!names.is_empty()) engine.m_overrides->clear();
    return RESULT_LOADED;
}

void OfOverridesContextEngine::on_deserialize_filter_out_overrides(CoreVector<CoreString>&) {}

// ---- Saving and settings ---------------------------------------------------------------------------

ParserEntry* OfOverridesContextEngine::serialize(ParserEntry* entry, const OfSerialOptions& options,
                                                 AppProgressBar*) const
{
    // No objects and no sub-contexts: they come back from the referenced content.
    if (!entry || entry->get_value_count() < 2 || !entry->is_value_group(1)) return entry;
    ParserGroup* group = entry->get_group(1);
    if (ParserEntry* written = serialize_options(get_context(), options)) group->add_entry(*written);
    if (ParserEntry* overrides = m_overrides->serialize(options)) group->add_entry(*overrides);
    // Positions are written by the top override engine only; a nested override context leaves them
    // out.
    if (OfOverrides::get_top_override_engine(get_context()) == this)
        if (ParserEntry* positions = make_content_positions()) group->add_entry(*positions);
    return entry;
}

bool OfOverridesContextEngine::populate_settings(ParserGroup& group, OfContext* context) const
{
    // A null context means the engine's own. The settings are wrapped in an "overrides" entry with
    // a group, the form that settings_overrides below unwraps for init() and load_overrides().
    ParserEntry* settings = m_overrides->get_settings(context ? context : &get_context());
    if (!settings) return false;
    ParserEntry* holder = group.add_entry("overrides");
    holder->add_group(nullptr)->add_entry(*settings);
    return true;
}

namespace {
// The first entry of the group of the settings' "overrides" entry, or null.
const ParserEntry* settings_overrides(ParserGroup* settings)
{
    // Missing settings, a missing entry, a wrong form and an empty group all give null, so the
    // functions that use this pass null on without telling these cases apart.
    if (!settings) return nullptr;
    ParserEntry* overrides = settings->get_entry("overrides");
    if (!overrides || overrides->get_value_count() < 1 || !overrides->is_value_group(0)) return nullptr;
    ParserGroup* group = overrides->get_group(0);
    return group->get_entry_count() > 0 ? group->get_entry(0) : nullptr;
}
} // namespace

void OfOverridesContextEngine::init(ParserGroup* settings)
{
    // Runs once per engine. The flag is set before the work starts, so a call coming back in from
    // it returns at once. load_overrides() has no such guard and reads the settings each time it
    // is called.
    if (m_overrides_initialized) return;
    m_overrides_initialized = true;
    if (settings) m_overrides->clear_top_context_cache();
    m_overrides->init(settings_overrides(settings));
}

void OfOverridesContextEngine::load_overrides(ParserGroup* settings)
{
    m_overrides->load_from_settings(settings_overrides(settings));
}

// ---- Options ------------------------------------------------------------------------------------

void OfOverridesContextEngine::populate_options()
{
    OfContext& context = get_context();
    const bool experimental = context.get_application().is_experimental_features_enabled();
    add_action_option(context, "clear", "local_overrides", &clear_overrides_cb);
    add_action_option(context, "cleanup", "local_overrides", &cleanup_overrides_cb);
    // The attribute is made in either case and only hidden when experimental features are off, so
    // code looking it up by name still finds it.
    if (OfAttr* create = add_action_option(context, "create_override_group", "local_overrides",
                                           &extract_override_group_cb))
        create->set_private(!experimental);
    if (OfAttr* groups = context.add_attribute("override_groups", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_LIST,
                                               OfAttr::VISUAL_HINT_DEFAULT, "override_groups")) {
        CoreVector<CoreString> filters;
        filters.add("OverrideGroup");
        groups->set_object_filters(filters, nullptr);
        groups->set_saveable(false);
        groups->set_private(!experimental);
    }
    add_action_option(context, "print", "content", &prints_override_cb);
    // This must come after the actions are added, because refresh_attributes() finds them by name
    // and silently skips those that do not exist yet.
    refresh_attributes();
    OfContextEngine::populate_options();
}

void OfOverridesContextEngine::refresh_attributes()
{
    OfContext& context = get_context();
    const bool remote = context.is_remote();
    // A remote context shows these actions but does not let them be used. It runs again from
    // on_context_event when the remote flag changes.
    for (const char* name : {"clear", "cleanup", "create_override_group"})
        if (OfAttr* attr = context.attribute_exists(name)) attr->set_read_only(remote);
}

void OfOverridesContextEngine::on_options_changed(OfObject& options)
{
    OfAttr* attr = options.get_changing_attr();
    // Changes made while an override group is being created are ignored, as are all attributes
    // other than the group list.
    if (!attr || is_private_flag(PRIVATE_FLAG_CREATING_OVERRIDE_GROUP) || attr->get_name() != "override_groups")
        return;
    const OfAttrEvent& event = attr->get_event_info();
    if (OfAttr::is_override_flag_change_event(event)) return;
    const int type = event.m_type;
    if (type >= 12 && type != OfAttrEvent::TYPE_PROPAGATE) return;
    CoreVector<CoreString> texts;
    const unsigned int count = attr->get_value_count();
    for (unsigned int i = 0; i < count; ++i) {
        OfObject* group = attr->get_object(i);
        const OfAttr* text = group ? group->attribute_exists("overrides") : nullptr;
        // A missing group, or one without an "overrides" attribute, still adds an empty text, so
        // that text i belongs to list value i. For the values g1, none and g3 the result has three
        // texts and the middle one is empty.
        texts.add(text ? text->get_string(0) : CoreString());
    }
    m_overrides->set_override_groups(texts);
}

int OfOverridesContextEngine::get_override_kind(const OfObject& object, const CoreString& name) const
{
    const OfContext* context = object.get_context();
    // The whole condition selects the result: 1 only for "override_groups" on the options object
    // of its own context. The same name on another object gives 2.
    return context && context->is_options(object) && name == "override_groups" ? 1 : 2;
}

// ---- Events ------------------------------------------------------------------------------------

void OfOverridesContextEngine::on_context_event(const CoreString& name)
{
    if (name != "EVT_ID_OF_ITEM_FLAGS") return;
    const OfContext& context = get_context();
    const uint32_t flags = static_cast<uint32_t>(context.get_flags());
    // The exclusive or leaves the bits that differ, and the mask keeps the remote one. If that bit
    // was set before and is not now, the test holds; a change of other flags alone passes by.
    if ((flags ^ m_context_flags) & OfItem::FLAG_REMOTE) {
        m_overrides->set_top_level_reference(!context.is_remote());
        refresh_attributes();
    }
    // Stored for every flags event, not just for remote changes, so the next comparison starts
    // from the latest flags. The constructor sets the first value.
    m_context_flags = flags;
}

int OfOverridesContextEngine::on_item_event(const EventObject::EventInfo& info, OfItem* item)
{
    if (!item) return 0;
    if (OfObject* object = item->to_object()) {
        // Objects put asleep by a replay are in state 3 and so do not get through here. Objects
        // with dirtiness bit 2 set and those of the factory's default context are left out too.
        if (object->get_state() == 0 && (object->get_dirtiness_flags() & 2) == 0 &&
            object->get_context() != &object->get_factory().get_default()) {
            m_overrides->on_object_event(info, *object);
            return 1;
        }
        return 0;
    }
    // An event on a context may mean that the chain of parents has changed, so the cached top
    // context is dropped and worked out again when next needed.
    if (item->to_context() && item->get_state() == 0) m_overrides->clear_top_context_cache();
    return 0;
}

// ---- Actions ---------------------------------------------------------------------------------------

int OfOverridesContextEngine::clear_overrides_cb(const OfAction&, OfObject& object, void*)
{
    if (OfContext* context = context_of_options(object)) context->get_application().clear_context_overrides(*context);
    return 1;
}

int OfOverridesContextEngine::cleanup_overrides_cb(const OfAction&, OfObject& object, void*)
{
    if (OfContext* context = context_of_options(object))
        context->get_application().cleanup_context_overrides(*context);
    return 1;
}

int OfOverridesContextEngine::extract_override_group_cb(const OfAction&, OfObject& object, void*)
{
    if (OfContext* context = context_of_options(object)) context->get_application().create_override_group(*context);
    return 1;
}

int OfOverridesContextEngine::prints_override_cb(const OfAction&, OfObject& object, void*)
{
    OfContext* context = context_of_options(object);
    // The context may have an engine of another kind, so it is checked before its records are
    // printed; without an override engine nothing is printed.
    OfOverridesContextEngine* engine = context ? as_override_engine(context->get_engine()) : nullptr;
    if (engine) engine->m_overrides->print(CoreString(), false);
    return 1;
}
