// Applying overrides: every dirty object and attribute record brings its
// item back to the state it had before any override and replays its stack
// from the last record to the first, project overrides level by level first.
#include "qd_of/of_attr.h"
#include "qd_of/of_attr_state.h"
#include "qd_of/of_cid.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_overrides.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/private/of_overrides_tools.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

using namespace of_overrides;

namespace {

// A pass prepares one set of read options, then walks the nested contexts for project overrides
// and the override tree for object overrides. Both walks end in _apply_overrides_on_attributes,
// while locks, disabled states, comments, custom attributes and cams go through
// _apply_overrides_on_object. An item is put asleep before its first change and woken after its
// records are replayed. Clean records are skipped, so code that edits a stack must also mark it
// dirty, as take_out_own_records does. For values and states, the record at index 0 is read last
// and wins.
const char* const s_state_event = "EVT_ID_OF_ITEM_STATE_CHANGE";

// State 3 also keeps the replay from being taken for edits, because the engine's on_item_event
// forwards object events only in state 0. The state is set before the event goes out, so listeners
// already see the sleeping object. Each call needs a later wake(), which is why the apply
// functions return whether they touched the object.
void put_asleep(OfObject& object)
{
    object.asleep();
    object.set_state(3);
    object.send_event(s_state_event);
}

// The state is 0 again before the event is sent, so from here on the engine's on_item_event can
// forward the object's events once more. Call it only after the last change of the replay.
void wake(OfObject& object)
{
    object.awake(false);
    object.set_state(0);
    object.send_event(s_state_event);
}

// The class-definition reader takes grouped attributes inside an
// "attribute_group" entry.
OfAttr* create_custom_attribute(OfObject& object, const ObjectOverrideInfos::CustomAttrInfos& record,
                                const OfSerialOptions& options, CoreVector<OfAttr*>& created)
{
    if (!record.m_entry) return nullptr;
    CoreVector<const ParserEntry*> entries;
    std::unique_ptr<ParserEntry> wrapper;
    if (!record.m_group.is_empty()) {
        wrapper = make_entry("attribute_group");
        wrapper->add_string(record.m_group);
        // The group takes over the entry it is given, so it gets a copy and the record keeps its
        // own for the next replay. A record with m_group "size" is read as an "attribute_group"
        // entry holding "size" and a group with that one copy.
        wrapper->add_group(nullptr)->add_entry(*new ParserEntry(*record.m_entry));
        entries.add(wrapper.get());
    } else {
        entries.add(record.m_entry.get());
    }
    // The list may already hold attributes of records replayed earlier, so only its growth shows
    // that this call made one. With 2 items before and 3 after, the last is the new attribute;
    // with 2 and 2, the attribute already carrying the name is returned instead.
    const unsigned int before = created.get_count();
    OfCid::deserialize_attrs(object, entries, options, created, true);
    return created.get_count() > before ? created.get_last() : object.attribute_exists(record.m_name);
}

} // namespace

// ---- The pass --------------------------------------------------------------------------------------------

void OfOverrides::_apply_overrides(const OfSerialOptions& options, const uint32_t& mask)
{
    // The engine's _update_content asks is_applying() before it starts a pass, so a content
    // rebuilt in the middle of this one does not start a second replay inside it. The flag is
    // lowered only after the scope below has ended and listening is restored.
    m_applying = true;
    {
        ScopedListeningOff listening(*this);
        OfSerialOptions prepared(options);
        _prepare_options(options, prepared);
        // Project overrides come first because they reload the contexts whose settings they
        // change. The object pass then looks its keys up in the content that results, not in
        // content about to be replaced.
        if (mask & KIND_PROJECT) _apply_project_overrides(prepared);
        if (mask & KIND_OBJECT) _apply_object_overrides(prepared);
    }
    m_applying = false;
}

void OfOverrides::_prepare_options(const OfSerialOptions& in, OfSerialOptions& out) const
{
    out = in;
    // Without pasted items the copy goes out unchanged, and MODE_PASTE is not added to it.
    if (m_pasted_objects.is_empty() && m_pasted_contexts.is_empty()) return;
    out.m_mode |= OfSerialOptions::MODE_PASTE;
    OfObjectFactory& factory = get_context().get_factory();
    for (auto it = m_pasted_objects.begin(); it != m_pasted_objects.end(); ++it)
        if (OfObject* object = factory.object_exists(it->get_value())) {
            // The link is stored in both directions, from the source key to the pasted object and
            // back. Names that no longer lead to an object in the factory are left out of both
            // maps, so the two always agree.
            out.m_pasted_objects.set(it->get_key(), object);
            out.m_pasted_object_sources.set(object, it->get_key());
        }
    for (auto it = m_pasted_contexts.begin(); it != m_pasted_contexts.end(); ++it)
        if (OfContext* context = factory.context_exists(it->get_value())) {
            out.m_pasted_contexts.set(it->get_key(), context);
            out.m_pasted_context_sources.set(context, it->get_key());
        }
}

void OfOverrides::_prepare_options_per_context(const OfContext& context, OfSerialOptions& options) const
{
    options.m_filename = engine_filename(context.get_engine());
    // The options are often a copy of ones prepared earlier. Clearing the three path fields first
    // keeps a context outside any import point from inheriting the prefix of another context.
    options.m_path_prefix.clear();
    options.m_path_replacement.clear();
    options.m_path_replacement_context = nullptr;
    // The walk starts at the parent, so a context that is itself an import point does not count
    // for its own paths. The nearest import point wins: with A above B above the context and both
    // being import points, B is used.
    for (const OfContext* parent = context.get_parent(); parent; parent = parent->get_parent())
        if (parent->is_import_point()) {
            options.m_path_prefix = "project:/";
            options.set_path_replacement(*parent);
            break;
        }
}

void OfOverrides::_prepare_options_for_attributes(const OfContext& context, OfSerialOptions& options) const
{
    _prepare_options_per_context(context, options);
    // Attribute values are read on top of what the attribute holds after the restore, so they
    // replace it. The second flag tells the reader that the values come from an override record.
    options.m_mode |= OfSerialOptions::MODE_REPLACE;
    options.m_reading_override_values = true;
}

void OfOverrides::_prepare_options_for_object(OfSerialOptions& options) const
{
    // This undoes what _prepare_options_for_attributes sets, in case the incoming options carry
    // it. The entry built for an object lists only a few states, so nothing it leaves out may be
    // reset.
    options.m_mode &= ~int32_t(OfSerialOptions::MODE_REPLACE);
    options.m_reading_override_values = false;
    options.m_reset_unlisted = false;
}

// The context a record's values are read for: its source context, or this
// one when that context no longer exists.
const OfContext& OfOverrides::source_context(const OverrideSource& source) const
{
    const OfContext& context = get_context();
    if (source.is_top_level_override()) return context;
    const OfContext* found = context.context_exists(source.m_context_path);
    return found ? *found : context;
}

// ---- Project overrides -------------------------------------------------------------------------------------

void OfOverrides::_apply_project_overrides(OfSerialOptions& options)
{
    OfContext& context = get_context();
    // Contexts are handled breadth first, because reloading one can change which contexts lie
    // below it. With A and B at the first level and A1 inside A, the order is A, B, then A1, and
    // A1 is looked up only after A has been reloaded.
    CoreVector<OfContext*> level;
    get_sub_override_contexts(context, level);
    while (!level.is_empty()) {
        CoreVector<OfContext*> next;
        for (OfContext* sub : level) {
            // Without records there is no settings' key to work out.
            OfObject* settings = m_override_tree->is_empty() ? nullptr : sub->get_options();
            const CoreString key = settings ? context.get_item_path(*settings) : CoreString();
            CoreSharedPointer<ObjectOverrides>* found = settings ? m_override_tree->find(key) : nullptr;
            if (found) {
                // The shared pointer is copied because _detach_overrides below takes the key out
                // of the tree, while the records are still in use here.
                CoreSharedPointer<ObjectOverrides> overrides = *found;
                {
                    // Content updates stay off while the settings change and wake up, so that the
                    // context is not rebuilt halfway through its records. The scope ends before
                    // the explicit reload further down.
                    ScopedUpdateContentOff updates(*this);
                    if (_apply_overrides_on_attributes(settings, *overrides, key, KIND_PROJECT, OverrideSource(),
                                                       OverrideSource::NO_GROUP, options, false))
                        wake(*settings);
                }
                // The replay drops attribute records whose stacks have run empty, so the whole
                // entry can become empty only now. It is then detached and the context loses its
                // overridden mark.
                if (overrides->m_attribute_overrides.is_empty() && overrides->m_stack.is_empty()) {
                    CoreVector<CoreString> keys;
                    keys.add(key);
                    _detach_overrides(keys);
                    sub->set_overriden(false);
                }
            }
            // The context loads what its settings now say before the next level.
            reload_engine_content(static_cast<OfOverridesContextEngine&>(sub->get_engine()), options);
            // The contexts below are collected after the reload, so the next level is made of what
            // the new settings brought in.
            get_sub_override_contexts(*sub, next);
        }
        level = next;
    }
}

// ---- Object overrides ---------------------------------------------------------------------------------------

void OfOverrides::_apply_object_overrides(OfSerialOptions& options)
{
    OfContext& context = get_context();
    // Keys and objects are only collected during the loop and handled by pass.run() afterwards, so
    // the tree is not changed while it is being iterated.
    RemoveOverridesProcess pass(&context.get_factory(), &context);
    CoreVector<OfObject*> asleep;
    const CoreString& options_name = OfContext::get_options_object_name();
    // Holding the shared pointer keeps this tree alive for the whole loop, even if the member were
    // given another one meanwhile.
    CoreSharedPointer<OverrideGroupInfos> tree = m_override_tree;
    for (auto it = tree->begin(); it != tree->end(); ++it) {
        const CoreString& key = it->get_key();
        CoreSharedPointer<ObjectOverrides> overrides = it->get_value();
        OfObject* object = nullptr;
        get_overridden_object(context, key, object);
        // A key without an object is not an error: its records stay as they are, still dirty if
        // they were, and are replayed by a later pass that finds the object.
        if (object) {
            object->pre_process_override(*this, key);
            const bool slept = _apply_overrides_on_object(object, key.ends_with(options_name), *overrides, options);
            // The result of the object step is passed on, so an object already asleep is not put
            // asleep a second time. Either step may be the one that did it, hence the combined
            // test before the object is listed for waking.
            const bool replayed = _apply_overrides_on_attributes(object, *overrides, key, KIND_OBJECT,
                                                                 OverrideSource(), OverrideSource::NO_GROUP, options,
                                                                 slept);
            if (slept || replayed) asleep.add(object);
        }
        if (overrides->m_stack.is_empty() && overrides->m_attribute_overrides.is_empty()) {
            pass.m_keys_to_detach.add(key);
            if (object) pass.m_objects_to_clear.add(object);
        } else if (object && !overrides->has_top_level_object_override() &&
                   !overrides->has_top_level_attribute_override()) {
            // The records stay in the tree, but none was made at the top level. The object is
            // therefore listed for clearing while its key is kept.
            pass.m_objects_to_clear.add(object);
        }
    }
    pass.run(*this);
    OfObjectFactory& factory = context.get_factory();
    // Waking waits until every object has been replayed and the emptied keys are gone, so no
    // object wakes while another one is half restored. The batch wraps the attribute changes this
    // causes.
    factory.begin_attr_change_batch();
    for (OfObject* object : asleep) wake(*object);
    factory.end_attr_change_batch();
}

bool OfOverrides::_apply_overrides_on_object(OfObject* object, const bool& is_options, ObjectOverrides& overrides,
                                             OfSerialOptions& options)
{
    // A dirty entry with an empty stack still has work to do if an initial state was saved, since
    // the object must go back to it. With neither a stack nor a saved state there is nothing to
    // replay or undo.
    if (!object || !overrides.is_dirty() || (overrides.m_stack.is_empty() && !overrides.initial_state_exists()))
        return false;
    put_asleep(*object);
    // The first replay saves the untouched object; later ones start by restoring that saved state.
    // Without the restore, a record removed since the last pass would leave its effect behind.
    if (!overrides.initial_state_exists()) {
        overrides.backup_initial_state(object, 0);
    } else {
        ScopedListeningOff listening(*this);
        overrides.restore_initial_state(object);
    }
    // Every record is gone and the object is back in its initial state. The result is still true,
    // because the object sleeps and the caller has to wake it.
    if (overrides.m_stack.is_empty()) {
        overrides.reset_dirty();
        return true;
    }

    // These four are gathered over the whole stack and read once after the loop. Custom attributes
    // and cams, in contrast, are made while the loop runs.
    std::unique_ptr<ParserEntry> locked, disabled, comment, colortag;
    CoreVector<OfAttr*> created;
    bool has_top_level = false;
    OfContext* holder = object->get_context();
    // The index is tested before it is lowered, which lets an unsigned counter reach 0 safely.
    // With 3 records the body sees 2, 1 and 0; with none it is not entered.
    for (uint32_t i = overrides.m_stack.get_count(); i-- > 0;) {
        ObjectOverrideInfos& record = overrides.m_stack[i];
        const uint32_t reasons = record.m_reasons;
        // A later turn replaces what an earlier one stored. If record 2 locks and record 0
        // unlocks, the unlock entry is the one left at the end. A record without either reason
        // leaves the choice standing.
        if (reasons & (ObjectOverrideInfos::REASON_LOCKED | ObjectOverrideInfos::REASON_UNLOCKED))
            locked.reset(_serialize_lock_override((reasons & ObjectOverrideInfos::REASON_LOCKED) != 0));
        if (reasons & (ObjectOverrideInfos::REASON_DISABLED | ObjectOverrideInfos::REASON_ENABLED))
            disabled.reset(_serialize_disable_override((reasons & ObjectOverrideInfos::REASON_DISABLED) != 0));
        if (record.m_comment_entry) comment = std::make_unique<ParserEntry>(*record.m_comment_entry);
        if (record.m_colortag_entry) colortag = std::make_unique<ParserEntry>(*record.m_colortag_entry);
        if (record.is_top_level_override()) has_top_level = true;

        if (!record.m_custom_attributes.is_empty()) {
            OfSerialOptions prepared(options);
            _prepare_options_per_context(source_context(record.m_source), prepared);
            prepared.m_mode |= OfSerialOptions::MODE_REPLACE | OfSerialOptions::MODE_COPY;
            for (ObjectOverrideInfos::CustomAttrInfos& custom : record.m_custom_attributes) {
                OfAttr* existing = object->attribute_exists(custom.m_name);
                if (existing && existing->is_custom()) {
                    custom.m_entry.reset(OfCid::serialize_attr(*existing, prepared));
                    // The attribute must leave the list before it is removed from the object,
                    // because the list is handed to set_overriden_flag after the loop and would
                    // otherwise hold a removed attribute.
                    created.remove_item(existing);
                    object->remove_attribute(*existing);
                    overrides.update_initial_state(custom);
                }
                // A record marked as removed stops here: the attribute has been taken away above
                // and nothing replaces it.
                if (!custom.m_removed) {
                    custom.m_attr = create_custom_attribute(*object, custom, prepared, created);
                    overrides.update_initial_state(custom);
                }
            }
        }
        // Cams belong to the context and not to its options object, so they are replayed only for
        // an options key whose object has a context, and all changes below go to that context.
        if (is_options && holder && !record.m_cams.is_empty()) {
            OfSerialOptions cam_options(OfSerialOptions::get_default());
            cam_options.m_mode |= OfSerialOptions::MODE_COPY;
            cam_options.m_excluded_flags = OfAttr::FLAG_SAVEABLE;
            OfContext& context = *holder;
            for (ObjectOverrideInfos::CamAttrInfos& cam : record.m_cams) {
                OfAttr* existing = context.attribute_exists(cam.m_name);
                // The all-ones index stands for an attribute that does not exist. It is not below
                // any real cam count, so the test that follows fails without a separate check.
                const unsigned int index = existing ? context.find_cam(*existing) : 0xFFFFFFFFu;
                if (existing && index < context.get_cam_count()) {
                    cam.m_entry.reset(OfCid::serialize_attr(*existing, cam_options));
                    cam.m_rule = context.get_cam_rule(index);
                    cam.m_exclusion_rule = context.get_cam_exclusion_rule(index);
                    cam.m_disabled = context.is_cam_disabled(index);
                    cam.m_builtin = context.is_cam_builtin(index);
                    created.remove_item(existing);
                    context.remove_cam(index, true);
                    overrides.update_cam_initial_state(cam);
                } else if (existing) {
                    // An attribute with the cam's name that is not a cam is in the way of the one
                    // to be made, so it is removed as a plain attribute.
                    created.remove_item(existing);
                    context.remove_attribute(cam.m_name);
                }
                if (!cam.m_removed && cam.m_entry) {
                    // The cam is built from a copy, so the record keeps its own entry for the next
                    // replay.
                    std::unique_ptr<ParserEntry> entry(_make_cam_entry(new ParserEntry(*cam.m_entry), cam.m_rule,
                                                                       cam.m_exclusion_rule, cam.m_disabled,
                                                                       cam.m_builtin));
                    OfAttr* attr = context.deserialize_cam(*entry);
                    cam.m_attr = attr;
                    if (attr && record.is_top_level_override()) created.add(attr);
                    overrides.update_cam_initial_state(cam);
                }
            }
        }
    }

    if (locked || disabled || comment || colortag) {
        // Reading an object sets its lock and disabled states from the entry,
        // so the states no record sets are written as they are now.
        std::unique_ptr<ParserEntry> entry = make_entry(object->get_full_name());
        ParserGroup& group = *entry->add_group(nullptr);
        // For an options object the lock is that of its context, so the context's state is the one
        // written when no record sets it.
        const bool is_locked = is_options && holder ? holder->is_user_locked() : object->is_user_locked();
        // The group takes over the entries, which is why the pointers are released instead of
        // copied. Entries left in their unique_ptr would be freed a second time.
        group.add_entry(locked ? *locked.release() : *_serialize_lock_override(is_locked));
        group.add_entry(disabled ? *disabled.release()
                                 : *_serialize_disable_override((object->get_flags() & OfItem::FLAG_DISABLED) != 0));
        if (comment) group.add_entry(*comment.release());
        if (colortag) group.add_entry(*colortag.release());
        OfSerialOptions prepared(options);
        _prepare_options_for_object(prepared);
        object->deserialize(*entry, prepared, true);
    }
    if (has_top_level) set_overriden_flag(created, true, false);
    overrides.set_partially_applied();
    if (has_top_level) set_overriden_flag(object, true);
    overrides.reset_dirty();
    return true;
}

bool OfOverrides::_apply_overrides_on_attributes(OfObject* object, ObjectOverrides& overrides, const CoreString&,
                                                 const uint32_t& kind_mask, const OverrideSource&, const uint32_t&,
                                                 OfSerialOptions& options, const bool& asleep)
{
    if (!object) return false;
    bool replayed = false;
    bool slept = asleep;
    // The index moves on only when a record stays. After removing record 1 of 0, 1 and 2, the
    // former record 2 sits at index 1 and is visited next; a step in the loop header would skip
    // it.
    for (uint32_t i = 0; i < overrides.m_attribute_overrides.get_count();) {
        AttributeOverrides& record = *overrides.m_attribute_overrides[i];
        OfAttr* attr = object->attribute_exists(record.m_name);
        if (!attr) {
            // A record with a stack outlives its missing attribute. It is not marked clean, so a
            // dirty one is replayed by the first pass that finds the attribute again.
            if (record.m_stack.is_empty()) overrides.m_attribute_overrides.remove(i);
            else ++i;
            continue;
        }
        // The link is renewed even for clean records, because a rebuilt content can carry a new
        // attribute under the same name.
        record.set_attr(attr);
        const uint32_t kind = override_kind(*object, record.m_name);
        // A record of the other kind keeps its dirty mark, so it is still replayed when its own
        // pass comes.
        if (!(kind & kind_mask) || !record.is_dirty()) {
            ++i;
            continue;
        }
        replayed = true;
        // The object goes to sleep only at the first record that really changes something. An
        // object with clean records sends no state events.
        if (!slept) {
            put_asleep(*object);
            slept = true;
        }
        {
            ScopedListeningOff listening(*this);
            if (!record.initial_state_exists()) {
                // The revert state is read before the backup and acted on only after it, so the
                // saved state is the one the attribute had when the pass reached it.
                const bool current_revert = attr->get_revert_state() && !attr->is_revert_dirty();
                record.backup_initial_state(attr);
                if (current_revert) attr->revert(nullptr, true);
            } else {
                attr->restore_state(record.m_initial_state.get(), false);
            }
        }
        if (record.m_stack.is_empty()) {
            // Back on its referenced state: no longer an overridden attribute.
            set_overriden_flag(attr, false, false);
            // The reference to the record must not be used after this removal; the loop goes
            // straight on with the same index.
            overrides.m_attribute_overrides.remove(i);
            continue;
        }
        bool top_seen = false;
        bool top_from_group = false;
        for (uint32_t j = record.m_stack.get_count(); j-- > 0;) {
            AttributeOverrideInfos& entry = record.m_stack[j];
            OfSerialOptions prepared(options);
            // Each record gets its own copy of the options, since the file name and path prefix
            // depend on the context the record was made in.
            _prepare_options_for_attributes(source_context(entry.m_source), prepared);
            // The revert value is renewed before each record is read, so it ends up as the value
            // just below the last one. With a restored value of 1, a record 1 that sets 2 and a
            // record 0 that sets 5, it is last renewed while the attribute holds 2.
            attr->update_revert(true, nullptr);
            _deserialize_attribute(attr, entry.m_entry.get(), entry.m_reasons, prepared);
            connect_attribute_override_to_all_referenced_object(attr, &record);
            if (entry.is_top_level_override()) {
                top_seen = true;
                // The assignment is repeated for each top-level record, so the flag describes the
                // one read last, which is the one that decides the value.
                top_from_group = entry.is_from_override_group();
            }
        }
        record.set_partially_applied(kind);
        if (top_seen) {
            set_overriden_flag(attr, true, true);
            connect_attribute_override_to_all_referenced_object(attr, &record);
            // A value from an override group counts as overridden but gets no lasting revert
            // value: it is released and marked dirty, as for an attribute without any top-level
            // record.
            if (top_from_group) {
                attr->release_revert();
                attr->dirty_revert(true);
            } else {
                // Reverting the attribute returns to the value under its edit.
                attr->dirty_revert(false);
            }
        } else {
            set_overriden_flag(attr, false, false);
            attr->release_revert();
            attr->dirty_revert(true);
        }
        // Marked clean only when the replay is complete, so that the next pass skips the record
        // until its stack changes.
        record.reset_dirty();
        ++i;
    }
    return replayed;
}

// ---- Creation-override queries ---------------------------------------------------------------------------

bool OfOverrides::has_attr_creation_override(const CoreString& object_path, const CoreString& attr_name,
                                             const CoreString& source_path, const uint32_t& group_index,
                                             const uint32_t& search_mode, const bool& removal) const
{
    const OfContext* top = get_top_override_context();
    CoreString key;
    // The path is turned into a tree key relative to the top override context. If that does not
    // work or gives an empty key, the answer is simply that no such record exists.
    if (_from_path_to_key(*top, object_path, key) || key.is_empty()) return false;
    return _has_attr_creation_override(top, key, attr_name, source_path, group_index, search_mode, removal);
}

bool OfOverrides::has_cam_creation_override(const CoreString& object_path, const CoreString& attr_name,
                                            const CoreString& source_path, const uint32_t& group_index,
                                            const uint32_t& search_mode, const bool& removal) const
{
    const OfContext* top = get_top_override_context();
    CoreString key;
    if (_from_path_to_key(*top, object_path, key) || key.is_empty()) return false;
    return _has_cam_creation_override(top, key, attr_name, source_path, group_index, search_mode, removal);
}

namespace {

// Whether a record of the range (of the group, when groups are searched)
// holds a creation record of `name` in its list `list` with that removal mark.
template <class Infos>
bool has_creation_record(const ObjectOverrides& overrides, CoreVector<Infos> ObjectOverrideInfos::*list,
                         const CoreString& name, const CoreString& source_path, const uint32_t& group_index,
                         const uint32_t& search_mode, const bool& removal)
{
    uint32_t first = 0, last = 0;
    if (!overrides.find_stack_range(source_path, search_mode, first, last)) return false;
    // Both ends of the range belong to it, so first and last both equal to 2 means that record 2
    // alone is checked.
    for (uint32_t i = first; i <= last; ++i) {
        const ObjectOverrideInfos& record = overrides.m_stack[i];
        // The group index matters only when groups are searched. Otherwise each record of the
        // range is looked at, whatever its index.
        if ((search_mode & OfOverrides::SEARCH_GROUPS) && record.m_source.m_group_index != group_index) continue;
        for (const Infos& infos : record.*list)
            if (infos.m_name == name && infos.m_removed == removal) return true;
    }
    return false;
}

}  // namespace

bool OfOverrides::_has_attr_creation_override(const OfContext*, const CoreString& key, const CoreString& attr_name,
                                              const CoreString& source_path, const uint32_t& group_index,
                                              const uint32_t& search_mode, const bool& removal) const
{
    const CoreSharedPointer<ObjectOverrides>* found = m_override_tree->find(key);
    // The member pointer picks the list to search, so custom attributes here and cams below share
    // one search. A key without records gives false before anything is dereferenced.
    return found && has_creation_record(**found, &ObjectOverrideInfos::m_custom_attributes, attr_name, source_path,
                                        group_index, search_mode, removal);
}

bool OfOverrides::_has_cam_creation_override(const OfContext*, const CoreString& key, const CoreString& attr_name,
                                             const CoreString& source_path, const uint32_t& group_index,
                                             const uint32_t& search_mode, const bool& removal) const
{
    const CoreSharedPointer<ObjectOverrides>* found = m_override_tree->find(key);
    return found && has_creation_record(**found, &ObjectOverrideInfos::m_cams, attr_name, source_path, group_index,
                                        search_mode, removal);
}

// ---- Clearing ------------------------------------------------------------------------------------------------

void OfOverrides::clear()
{
    // The records of the override contexts nested below this one, made
    // directly or by their groups: they come back when the rebuilt content
    // reads those contexts again. This context's own records stay. Only the
    // tree's records are removed: without any, the path (as long as the
    // context is deep) is not worked out.
    if (m_override_tree->is_empty()) return;
    CoreString path;
    get_context_path(*get_top_override_context(), get_context(), path);
    remove_overrides(KIND_PROJECT | KIND_OBJECT, path, SEARCH_BELOW, OVERRIDE_STATE_ALL);
    remove_overrides(KIND_PROJECT | KIND_OBJECT, path, SEARCH_BELOW | SEARCH_GROUPS, OVERRIDE_STATE_ALL);
}

void OfOverrides::clear_and_apply(const ParserEntry* entry, const OfSerialOptions& options)
{
    OfOverridesContextEngine* top = get_top_override_engine();
    // Nothing to clear and nothing to read (a new context's first settings):
    // the content has nothing to show again.
    if (!entry && m_override_tree->is_empty()) return;
    clear();
    // The context's own records go before the new ones are read, so the two sets do not mix.
    // Records that come from override groups stay in their stacks. With a null entry this only
    // clears.
    take_out_own_records();
    if (entry) _deserialize(OverrideSource::NO_GROUP, *entry, OfSerialOptions::get_default());
    // The content is rebuilt from the top override context, since that is where the replay
    // happens, and items left suspended by the rebuild are cleaned up after it.
    if (top) {
        engine_update_content(*top, options);
        clean_engine_suspended(*top, true);
    }
}

void OfOverrides::take_out_own_records()
{
    if (m_override_tree->is_empty()) return;
    CoreString path;
    get_context_path(*get_top_override_context(), get_context(), path);
    CoreVector<CoreString> emptied;
    for (auto it = m_override_tree->begin(); it != m_override_tree->end(); ++it) {
        ObjectOverrides& overrides = *it->get_value();
        uint32_t first = 0, last = 0;
        // Only the first record of the range is examined. If it comes from an override group, the
        // stack is left as it is.
        if (overrides.find_stack_range(path, SEARCH_EQUAL, first, last) &&
            !overrides.m_stack[first].is_from_override_group()) {
            overrides.m_stack[first].release();
            overrides.m_stack.remove(first);
            // The dirty mark makes the next pass restore the item and replay what is left; without
            // it the effect of the removed record would stay.
            overrides.set_dirty();
        }
        for (uint32_t i = 0; i < overrides.m_attribute_overrides.get_count();) {
            AttributeOverrides& attr = *overrides.m_attribute_overrides[i];
            if (attr.find_stack_range(path, SEARCH_EQUAL, first, last) &&
                !attr.m_stack[first].is_from_override_group()) {
                attr.m_stack[first].release();
                attr.m_stack.remove(first);
                attr.set_dirty();
            }
            // A record still backing an item up stays: the next pass restores the item.
            if (attr.m_stack.is_empty() && !attr.initial_state_exists()) overrides.m_attribute_overrides.remove(i);
            else ++i;
        }
        // An entry that still holds an initial state is kept even when it is empty, because the
        // next pass needs it to put the object back. The others are collected and detached after
        // the loop, which is iterating over the same tree.
        if (overrides.m_stack.is_empty() && overrides.m_attribute_overrides.is_empty() &&
            !overrides.initial_state_exists())
            emptied.add(it->get_key());
    }
    if (!emptied.is_empty()) _detach_overrides(emptied);
}
