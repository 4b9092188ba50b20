// Reading the entry of an attribute back: every form the writer makes and
// the older ones, paths of referenced objects, embedded objects, and the
// modes of the serial options (paste, replace, flatten).

#include <memory>
#include <optional>
#include <utility>

#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_cid.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/of_time.h"
#include "qd_of/private/of_attr_anim.h"
#include "qd_of/private/of_attr_colour_count.h"
#include "qd_of/private/of_attr_commands.h"
#include "qd_of/private/of_attr_def.h"
#include "qd_of/private/of_attr_storage.h"
#include "qd_of/private/of_read_scope.h"
#include "qd_of/private/of_short_list.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

using namespace of_attr_storage;
using namespace of_attr_anim;

namespace {

// A deferred read keeps copies of what it was given: the caller's entry and
// options are gone by the time the queue is flushed.
struct CmdDataReadEntry : public CmdDataAttr {
    CmdDataReadEntry(const OfAttr& attr, const ParserEntry& e, const OfSerialOptions& o, void* r)
        : CmdDataAttr(attr), entry(e), options(o), requester(r)
    {
    }
    ParserEntry entry;
    OfSerialOptions options;
    // A bare pointer, not a copy. It is null for a deferred deserialize, which has no requester;
    // replay_add_entry hands it on.
    void* requester;
};

// Runs the whole read again from the stored copies. Its result is dropped, since the caller
// already got false when the read was put off.
void replay_deserialize(OfCommandData* record)
{
    auto* command = static_cast<CmdDataReadEntry*>(record);
    if (OfAttr* attr = command->get()) attr->deserialize(command->entry, command->options);
}

void replay_add_entry(OfCommandData* record)
{
    auto* command = static_cast<CmdDataReadEntry*>(record);
    if (OfAttr* attr = command->get()) attr->add_entry(command->entry, command->requester, command->options);
}

bool is_paste(const OfSerialOptions& options) { return (options.m_mode & OfSerialOptions::MODE_PASTE) != 0; }

// True when a paste should bring the texture alone. The readers below then leave numbers and
// curves as they are.
bool paste_texture_only(const OfSerialOptions& options)
{
    return is_paste(options) && options.m_paste_mode == OfSerialOptions::MODE_PASTE_ATTR_TEXTURE;
}

// Leaves out untouched unless the first value is a bool, so callers put their default in it
// beforehand and may ignore the result.
bool first_bool(const ParserEntry& entry, bool& out)
{
    if (entry.get_value_count() == 0 || !entry.is_value_bool(0)) return false;
    out = entry.get_bool(0);
    return true;
}

// Integer values of an entry that can name a value index.
void read_indices(const ParserEntry& entry, CoreVector<unsigned int>& out)
{
    for (unsigned int k = 0; k < entry.get_value_count(); ++k)
        if (entry.is_value_int(k) && entry.get_int(k) >= 0) {
            // The cast follows the test for a negative number, which would otherwise turn into a
            // huge index. Repeats are kept once, in the order read: 2, -1, 2, 0 gives 2, 0.
            const unsigned int index = static_cast<unsigned int>(entry.get_int(k));
            if (!out.exists(index)) out.add(index);
        }
}

// An embedded object whose own "active" value is off starts as a disabled value.
bool is_switched_off(const OfObject& object)
{
    const OfAttr* active = object.attribute_exists("active");
    if (!active) return false;
    // An "active" attribute whose declaration sits on a proto object does not count here; the test
    // goes on for one without a proto or one declared on an ordinary object.
    const OfAttr* declaring = active->get_proto();
    if (declaring && declaring->get_parent_object()->is_proto()) return false;
    // Without a stored value there is nothing to call off, so the object counts as on. Below,
    // numbers are read as bools, and a type other than the three listed does not switch the object
    // off.
    if (active->get_serialized_value_count() == 0) return false;
    switch (active->get_type()) {
    case OfAttr::TYPE_BOOL:
    case OfAttr::TYPE_LONG:
    case OfAttr::TYPE_DOUBLE: return !active->get_bool(0);
    default: return false;
    }
}

const CoreString& default_context_prefix()
{
    // Built at the first call and kept for the whole run, so a default context name that changed
    // later would not be seen. The trailing slash keeps a context whose name merely starts the
    // same from matching.
    static const CoreString prefix(OfContext::get_default_context_name() + "/");
    return prefix;
}

} // namespace

// ---- External paths ------------------------------------------------------------------------------

CoreString resolve_external_path(const CoreString& path, const OfAttr& attr);

CoreString resolve_external_path(const CoreString& path, const OfAttr& attr)
{
    const OfContext* context = attr.get_parent_object()->find_context();
    if (!path.begins_with("ext://") || !context) return path;
    const CoreString rest = path.sub_string(5);
    unsigned int points = 0;
    for (const OfContext* walk = context; walk; walk = walk->get_parent()) {
        if (!walk->is_import_point()) continue;
        // The second import point met on the way out gives the base. With import points A around B
        // around the object, B is the first and A the second, so the result is A's full name plus
        // the rest. With B alone the root's name is used, and with none the path stays as it is.
        if (++points == 2) return walk->get_full_name() + rest;
    }
    if (points == 1) return attr.get_parent_object()->get_factory().get_root().get_name() + rest;
    return path;
}

// ---- Reading --------------------------------------------------------------------------------------------

bool OfAttr::deserialize(const ParserEntry& entry, const OfSerialOptions& options)
{
    if (stop_evaluation_if_locked(false)) {
        defer(&replay_deserialize, new CmdDataReadEntry(*this, entry, options, nullptr));
        // False means that the read was put off, not that it failed: the copies are read when the
        // queue is replayed.
        return false;
    }
    flush_queue();
    const OfAttr* declaring = get_declaring_attr();
    // An attribute declared outside a proto object carries its declaration in the entry, so OfCid
    // reads it. m_no_declarations skips that and reads the entry as a plain setting.
    if (!declaring->m_object->is_proto() && !options.m_no_declarations) {
        OfCid::deserialize_attr(*m_object, entry, options);
        return true;
    }
    if (entry.get_value_count() == 1 && entry.is_value_group(0)) {
        const ParserGroup* group = entry.get_value(0)->get_group();
        deserialize_group(*group, options);
        // Must follow deserialize_group, which sets a state the group does not name to false. This
        // call then falls back to the declaration instead: if the declaration is locked and the
        // group is silent, the attribute is unlocked by the first call and locked again by this
        // one.
        deserialize_flags(*group);
        return true;
    }
    if (get_type() == TYPE_OBJECT) {
        _deserialize_embedded(&entry, nullptr);
        return true;
    }
    make_local(true, nullptr);
    // A plain entry names neither texture nor curves, so when pasting or replacing, the old ones
    // go before the new value is stored. A paste of the texture alone keeps the curves, and the
    // value is not read either.
    if (options.m_mode & (OfSerialOptions::MODE_PASTE | OfSerialOptions::MODE_REPLACE)) {
        if (get_serialized_texture()) set_texture(nullptr, nullptr);
        if (!paste_texture_only(options) && is_serialized_animated(0xFFFFFFFFu) && has_serialized_fcurve(0xFFFFFFFFu))
            for (unsigned int i = 0; i < m_shared->get_count(); ++i)
                if (get_serialized_fcurve(i)) remove_fcurve(i, nullptr);
    }
    if (!paste_texture_only(options)) deserialize_value(options, entry);
    return true;
}

bool OfAttr::deserialize_group(const ParserGroup& group, const OfSerialOptions& options)
{
    // The states a group's read leaves, from what it read of them.
    const auto settle = [this](const CoreVector<unsigned int>& disabled, const CoreVector<unsigned int>& locked_list,
                               const bool& is_disabled_read, const bool& is_locked_read, const bool& mute_local) {
        // Most groups hold values alone: where the sets below could neither
        // be deferred nor run a queued command, those that would change
        // nothing are not made.
        const OfApp& app = m_object->get_factory().get_application();
        // If one of these conditions fails, the state read now may not be the state at the time
        // the set takes effect, so the sets below are made without comparing.
        const bool at_once = (of_read_scope::is_app_thread(app) || app.is_app_thread()) && !app.is_evaluating() &&
                             m_object->get_factory().get_command_count() == 0;
        const Type type = get_type();
        // For these three types an empty list is still passed on when the attribute is not local
        // or already holds disabled marks, because that is how old marks get cleared. For other
        // types an empty list is skipped.
        const bool disables = type == TYPE_STRING || type == TYPE_REFERENCE || type == TYPE_OBJECT;
        if (!at_once || !disabled.is_empty() || (disables && (!is_local() || m_shared->disabled)))
            set_disabled_values(disabled, nullptr);
        // The indices are checked here, after the values are read, because "locked_values" may
        // stand before the value entries that make the attribute grow.
        CoreVector<unsigned int> to_lock;
        for (const unsigned int index : locked_list)
            if (index < get_value_count()) to_lock.add(index);
        if (!to_lock.is_empty()) set_value_locked(to_lock, true, nullptr);
        if (!at_once || is_disabled() != is_disabled_read) set_disabled(is_disabled_read);
        if (!at_once || is_locked() != is_locked_read) set_locked(is_locked_read, nullptr);
        set_local_mute_state(mute_local);
    };
    static const CoreBasicString s_value("value");
    // Most declarations' settings hold one value alone: read without the
    // lists the entries below would collect (a replacing read also drops
    // what the group does not name, below).
    if (group.get_entry_count() == 1 && !(options.m_mode & OfSerialOptions::MODE_REPLACE)) {
        const ParserEntry* item = group.get_entry(0u);
        // An indexed entry such as value[2] takes the long way below, as it may have to grow the
        // attribute or carry a curve.
        if (item && item->get_type() != ParserEntry::TYPE_FUNCTION && item->is_named(s_value) && !item->is_array()) {
            if (!paste_texture_only(options)) deserialize_value(options, *item);
            // The group names no states, so each of them is settled as off, just as the long way
            // would do.
            settle(CoreVector<unsigned int>(), CoreVector<unsigned int>(), false, false, false);
            return true;
        }
    }
    CoreVector<OfObject*> objects;
    // Each index list runs in step with its partner: object_indices with objects, string_indices
    // with strings. Indexed entries fill them during the loop, and store_collected writes them in
    // one go after it.
    CoreVector<unsigned int> object_indices, string_indices, disabled, locked_list;
    CoreVector<CoreString> strings, expressions;
    CoreVector<unsigned int> expression_indices;
    // Sized by the first indexed value entry, the only kind that reads curves.
    CoreVector<bool> expression_active, curve_read;
    bool mute_local = false, is_disabled_read = false, is_locked_read = false, texture_read = false;
    const unsigned int entry_count = group.get_entry_count();
    for (unsigned int e = 0; e < entry_count; ++e) {
        const ParserEntry* item = group.get_entry(e);
        if (!item || item->get_type() == ParserEntry::TYPE_FUNCTION) continue;
        // Keys are compared where the tree keeps the entry's name; "value",
        // the one most groups hold, with a name made once (above).
        const auto called = [item](const char* key) { return item->is_named(CoreBasicString(key)); };
        if (item->is_named(s_value)) {
            if (!item->is_array()) {
                if (!paste_texture_only(options)) deserialize_value(options, *item);
                continue;
            }
            const unsigned int index = item->get_array_count();
            // A file names only the values it holds: an index beyond what the
            // group's entries could fill is refused rather than allocated.
            if (index >= get_value_count() + entry_count) continue;
            if (index >= get_value_count()) set_value_count(index + 1, nullptr);
            // Kept at least as long as the value count, so that the write to curve_read[index]
            // further down stays in range after the attribute has grown.
            if (curve_read.get_count() < get_value_count()) curve_read.resize(get_value_count());
            // An empty entry of another type has done its work by making room for its index. A
            // curve entry goes on to the curve reader.
            if (item->get_value_count() == 0 && get_type() != TYPE_CURVE) continue;
            if (get_type() == TYPE_CURVE) {
                if (index >= m_shared->get_count()) continue;
                make_local(true, nullptr);
                // The curve reads an entry named as it writes it.
                ParserEntry named(*item);
                named.rename("fcurve");
                OfAttrValueEntry& value = entry(m_shared->values[index]);
                for (int page = 0; page < 2; ++page)
                    if (FCurve* curve = curve_of(value, page)) {
                        // Read into a separate curve first, so that a failed read leaves the
                        // stored one whole. Both pages read the same entry, hence the error is
                        // logged for page 0 alone.
                        FCurve read;
                        if (read.deserialize(named)) *curve = read;
                        else if (page == 0)
                            CORE_LOG_ERROR("(" << item->get_line() << ":" << item->get_column() << ") The curve of '"
                                               << get_full_name() << "' holds a key it cannot read.\n");
                    }
                CoreVector<unsigned int> changed;
                changed.add(index);
                // The curves were assigned directly and not through a setter, so the change has to
                // be announced here.
                queue_event(OfAttrEvent::TYPE_SET_VALUE, nullptr, 0, changed);
            } else if (!item->is_value_group(0)) {
                if (!(is_paste(options) && index >= get_value_count()))
                    deserialize_value(options, *item, 0, index, objects, object_indices, strings, string_indices);
            } else if (!paste_texture_only(options) && index < get_value_count()) {
                const ParserGroup* inner = item->get_value(0)->get_group();
                for (const ParserEntry* curve_entry : inner->get_entries("fcurve")) {
                    // Pasting values alone turns the curve into one number: a present curve is
                    // removed first, then the pasted one is evaluated at the current time and its
                    // result stored.
                    if (is_paste(options) && options.m_paste_mode == OfSerialOptions::MODE_PASTE_ATTR_VALUE) {
                        // The value at the current time, without the animation.
                        if (get_serialized_fcurve(index)) remove_fcurve(index, nullptr);
                        FCurve curve;
                        if (curve.deserialize(*curve_entry))
                            set_double(curve.eval(m_object->get_factory().get_time().get_current()), index, nullptr);
                    } else if (add_fcurve(*curve_entry, index, nullptr)) {
                        // Marks the curve as coming from this group, so that the clean-up of the
                        // replace mode below does not remove it again.
                        curve_read[index] = true;
                    }
                }
            }
        } else if (called("texture")) {
            if (item->get_value_count() == 0 || !item->is_value_string(0)) continue;
            // Pasting values or animation alone leaves the present texture and its channel group
            // untouched.
            if (is_paste(options) && (options.m_paste_mode == OfSerialOptions::MODE_PASTE_ATTR_VALUE ||
                                      options.m_paste_mode == OfSerialOptions::MODE_PASTE_ATTR_ANIMATION))
                continue;
            const CoreString path = options.get_item_path(item->get_string(0));
            OfObject* texture = nullptr;
            // An object pasted in the same operation takes precedence over one of that path in the
            // context, so a pasted attribute points to the pasted texture and not to the one it
            // was copied from.
            if (is_paste(options))
                if (OfObject* const* pasted = options.m_pasted_objects.find(path)) texture = *pasted;
            if (!texture)
                if (OfContext* context = m_object->find_context()) {
                    const CoreString resolved = resolve_external_path(path, *this);
                    if (resolved.get_length() > 6 && resolved.begins_with("ext://"))
                        texture = context->get_external_object(resolved, "Texture");
                    else if (!(texture = context->object_exists(resolved)))
                        texture = context->add_pending_object(resolved, "Texture");
                }
            if (texture) {
                texture_read = true;
                set_texture(texture, nullptr);
            }
            if (item->get_value_count() > 1 && item->is_value_int(1))
                set_texture_channel_group(static_cast<short>(item->get_int(1)), nullptr);
        } else if (called("shading_variable")) {
            // Two forms are read: a string alone, which is active, or a bool followed by the
            // string. Anything else is skipped.
            CoreString variable;
            bool activated = true;
            if (item->get_value_count() > 0 && item->is_value_string(0)) {
                variable = item->get_string(0);
            } else if (item->get_value_count() == 2 && item->is_value_bool(0) && item->is_value_string(1)) {
                activated = item->get_bool(0);
                variable = item->get_string(1);
            } else {
                continue;
            }
            // Entries from framework versions before 0.92 get a "#" in front of the name: "foo"
            // becomes "#foo".
            if (options.get_object_framework_version() < 0.92) variable = CoreString("#") + variable;
            bind_shading_variable(variable, nullptr);
            activate_shading_variable(activated, nullptr);
        } else if (called("expression")) {
            if (item->get_value_count() == 0 || !item->is_value_string(0)) continue;
            expressions.add(item->get_string(0));
            expression_indices.add(item->is_array() ? item->get_array_count() : 0u);
            // An expression is active unless its second value is an explicit false. Without an
            // index it belongs to value 0, so expression[2] followed by a text and false gives
            // index 2, inactive.
            expression_active.add(!(item->get_value_count() > 1 && item->is_value_bool(1) && !item->get_bool(1)));
        } else if (called("mute_local")) {
            first_bool(*item, mute_local);
        } else if (called("disabled")) {
            first_bool(*item, is_disabled_read);
        } else if (called("settings")) {
            if (item->get_value_count() != 1 || !item->is_value_group(0)) continue;
            // The first entry named "key" is the key and the first one with any other name is the
            // value, in either order; further entries are ignored.
            const ParserGroup* pair = item->get_value(0)->get_group();
            const ParserEntry* key = nullptr;
            const ParserEntry* value = nullptr;
            for (unsigned int k = 0; k < pair->get_entry_count(); ++k) {
                const ParserEntry* candidate = pair->get_entry(k);
                if (candidate->get_name() == "key") {
                    if (!key) key = candidate;
                } else if (!value) {
                    value = candidate;
                }
            }
            if (key && value && key->get_value_count() == 1 && key->is_value_string(0))
                add_settings(key->get_string(0), *value, nullptr);
        } else if (called("ui_settings")) {
            if (item->get_value_count() > 0 && item->is_value_group(0)) deserialize_uidata(*item->get_value(0)->get_group());
        } else if (called("value_disabled")) {
            read_indices(*item, disabled);
        } else if (called("locked")) {
            first_bool(*item, is_locked_read);
        } else if (called("locked_values")) {
            read_indices(*item, locked_list);
        }
    }
    // Most groups collect nothing to store (their numbers and texts are
    // stored as read): the call is made only for what was collected.
    if (!objects.is_empty() || !strings.is_empty()) store_collected(objects, object_indices, strings, string_indices);
    // A replacing read also clears what the group leaves out. Old value locks go first, before
    // settle below sets those the group lists; in the other order the new locks would be removed
    // as well.
    if (options.m_mode & OfSerialOptions::MODE_REPLACE) {
        CoreVector<unsigned int> unlock;
        for (unsigned int i = 0; i < m_shared->get_count(); ++i)
            if (entry(m_shared->values[i]).flags & OfAttrValueEntry::VALUE_LOCKED) unlock.add(i);
        if (!unlock.is_empty()) set_value_locked(unlock, false, nullptr);
        // texture_read is true when a texture was found and set above, so the new one is not
        // thrown away here.
        if (!texture_read && get_serialized_texture()) set_texture(nullptr, nullptr);
        // What the entry does not mention goes: animation it carries no curve for.
        for (unsigned int i = 0; i < m_shared->get_count(); ++i)
            if (is_serialized_animated(i) && get_serialized_fcurve(i) && !(i < curve_read.get_count() && curve_read[i]))
                remove_fcurve(i, nullptr);
    }
    settle(disabled, locked_list, is_disabled_read, is_locked_read, mute_local);
    // Done after the loop, when the value count has its final size, so an expression may stand in
    // the group before the value it belongs to.
    if (!expressions.is_empty()) set_expression(expressions, expression_indices, expression_active, nullptr);
    return true;
}

void OfAttr::deserialize_flags(const ParserGroup& group)
{
    const OfAttr* declaring = get_declaring_attr();
    // A flag the group does not name, or names with something other than a bool, takes the
    // declaration's state: with a hidden declaration, silence hides the attribute and an explicit
    // false shows it.
    auto read = [&group](const char* name, const bool& declared) {
        bool value = declared;
        if (const ParserEntry* item = group.get_entry(name)) first_bool(*item, value);
        return value;
    };
    const bool hidden = read("hidden", declaring->is_hidden());
    const bool locked = read("locked", declaring->is_locked());
    const bool disabled = read("disabled", declaring->is_disabled());
    const bool muted = read("mute_local", (declaring->m_state & STATE_LOCAL_MUTED) != 0);
    const bool promoted = read("promoted", (declaring->m_flags & FLAG_PROMOTE_ATTRIBUTE) != 0);
    set_hidden(hidden);
    set_locked(locked, nullptr);
    set_disabled(disabled);
    set_local_mute_state(muted);
    // Just the promote bit is changed; the other flags are passed back as they are. Nothing is set
    // when the bit already matches.
    if (promoted != ((m_flags & FLAG_PROMOTE_ATTRIBUTE) != 0))
        set_flags(promoted ? (get_flags() | FLAG_PROMOTE_ATTRIBUTE) : (get_flags() & ~FLAG_PROMOTE_ATTRIBUTE));
}

void OfAttr::set_local_mute_state(const bool& muted)
{
    // An unchanged state sends no event. Muting needs STATE_CAN_MUTE_LOCAL, while unmuting is
    // allowed without it.
    if (((m_state & STATE_LOCAL_MUTED) != 0) == muted) return;
    if (muted && !(m_state & STATE_CAN_MUTE_LOCAL)) return;
    m_state = static_cast<uint16_t>(muted ? (m_state | STATE_LOCAL_MUTED) : (m_state & ~STATE_LOCAL_MUTED));
    // The state belongs to the attribute as a whole, so the event lists each of its indices.
    CoreVector<unsigned int> indices;
    for (unsigned int i = 0; i < get_value_count(); ++i) indices.add(i);
    queue_event(OfAttrEvent::TYPE_SET_VALUE, nullptr, 4, indices, OfAttrEvent::EVENT_FLAG_VALUE_STATE);
}

// ---- Values ------------------------------------------------------------------------------------------------

bool OfAttr::deserialize_value(const OfSerialOptions& options, const ParserEntry& source)
{
    // Normally the caller's entry itself; for a reference list it is moved to the filtered copy in
    // kept, which must live as long as read is used.
    const ParserEntry* read = &source;
    std::optional<ParserEntry> kept;  // only a reference list reads a copy
    unsigned int known_count = 0xFFFFFFFFu;
    // With a container its colour hint does not fix, the values read decide
    // the count, as for any attribute.
    const Type type = get_type();  // a read changes it nowhere
    if (const unsigned int fixed = of_attr_colour_count::fixed_by_values(type, get_container(), get_visual_hint())) {
        set_value_count(fixed, nullptr);
    } else if (type == TYPE_REFERENCE && is_list()) {
        kept.emplace(CoreString("value"), ParserEntry::TYPE_IDENTIFIER, 0, 0);
        // Empty and non-string values are left out, so the list is as long as its real paths: "a",
        // "", "b" makes two references and not three.
        for (unsigned int k = 0; k < source.get_value_count(); ++k)
            if (source.is_value_string(k) && !source.get_string(k).is_empty()) kept->add_string(source.get_string(k));
        read = &*kept;
        set_value_count(kept->get_value_count(), nullptr);
    } else if (type == TYPE_OBJECT) {
        _deserialize_embedded(&source, nullptr);
        return true;
    } else {
        // The count follows the entry if the attribute is empty, if it is a list, or if it is an
        // array whose declaration has no values. Otherwise it stays: a fixed 3-value attribute
        // given 2 numbers keeps its third, and given 4 it ignores the last.
        const unsigned int count = get_value_count(), given = source.get_value_count();
        if (count == 0 || (is_array() && count != given && get_declaring_attr()->get_value_count() == 0) ||
            (is_list() && count != given))
            set_value_count(given, nullptr);
        else
            known_count = count;  // unchanged: not asked again below
    }
    const unsigned int count = known_count != 0xFFFFFFFFu ? known_count : get_value_count();
    const unsigned int n = count < read->get_value_count() ? count : read->get_value_count();
    CoreVector<OfObject*> objects;
    CoreVector<unsigned int> object_indices, string_indices;
    CoreVector<CoreString> strings;
    const OfApp& app = m_object->get_factory().get_application();
    if (is_asleep() && (of_read_scope::is_app_thread(app) || app.is_app_thread()) && !app.is_evaluating()) {
        // Already asleep (an object being read) where a nested sleep would not
        // be deferred: the sets' own records are dropped as it would drop them.
        flush_queue();
        // Events up to this count were there before the read and must survive it. With 2 kept and
        // 5 at the end, the loop below removes numbers 4, 3 and 2, from the back.
        const unsigned int kept = m_runtime->events.get_count();
        m_runtime->reading = true;
        // Numbers are first tried in place; a false sends the value through the ordinary setters,
        // which also collect objects and strings.
        for (unsigned int i = 0; i < n; ++i)
            if (!read_number_in_place(*read, i))
                deserialize_value(options, *read, i, i, objects, object_indices, strings, string_indices);
        if (!objects.is_empty() || !strings.is_empty()) store_collected(objects, object_indices, strings, string_indices);
        // Flushed before the trimming, so that events caused by queued work are dropped with the
        // others. m_runtime is tested again afterwards, since the setters and the flush ran in
        // between.
        flush_queue();
        if (m_runtime) {
            m_runtime->reading = false;
            while (m_runtime->events.get_count() > kept) m_runtime->events.remove(m_runtime->events.get_count() - 1);
        }
    } else {
        asleep();
        for (unsigned int i = 0; i < n; ++i)
            deserialize_value(options, *read, i, i, objects, object_indices, strings, string_indices);
        store_collected(objects, object_indices, strings, string_indices);
        awake(true);
    }
    // One event for the n values together stands in for those of the single sets.
    send_event_set_value(nullptr, n, VALUE_PAGE_COMMITTED, nullptr, 0, 0);
    // A reference to an item that does not exist would be saved empty: the
    // read says so rather than losing the path. One with a class filter keeps
    // the path in a placeholder of that class, which the load keeps; the
    // user is told all the same.
    if (type == TYPE_REFERENCE && !is_paste(options))
        for (unsigned int i = 0; i < strings.get_count(); ++i) {
            // Looked up again from the attribute, because setting the strings does not tell which
            // were found. resolve_reference_path yields null for an unknown name without a class
            // filter and a pending object with one, hence the error and the warning.
            if (strings[i].is_empty() || string_indices[i] >= get_value_count()) continue;
            const OfObject* target = get_object(string_indices[i]);
            if (!target)
                CORE_LOG_ERROR("(" << source.get_line() << ":" << source.get_column() << ") The reference '"
                                   << get_full_name() << "' names '" << strings[i] << "', which does not exist.\n");
            else if (target->is_pending())
                CORE_LOG_WARNING("(" << source.get_line() << ":" << source.get_column() << ") The reference '"
                                     << get_full_name() << "' names '" << strings[i]
                                     << "', which does not exist: a placeholder stands for it.\n");
        }
    return true;
}

bool OfAttr::deserialize_value(const OfSerialOptions& options, const ParserEntry& source, const unsigned int& position,
                               const unsigned int& index, CoreVector<OfObject*>& objects,
                               CoreVector<unsigned int>& object_indices, CoreVector<CoreString>& strings,
                               CoreVector<unsigned int>& string_indices)
{
    // A position past the end is no failure: the value keeps what it has.
    if (position >= source.get_value_count()) return true;
    switch (source.get_value_type(position)) {
    // Bools, chars and numbers are stored at once. Strings are collected instead, so that
    // store_collected can set them together with one call.
    case ParserValue::TYPE_BOOL: set_bool(source.get_bool(position), index, nullptr); break;
    case ParserValue::TYPE_CHAR: set_long(source.get_char(position), index, nullptr); break;
    case ParserValue::TYPE_INT: set_long(source.get_int(position), index, nullptr); break;
    case ParserValue::TYPE_DOUBLE: {
        // NaN is no number: the value stays, as for a value of no known kind.
        if (!source.is_value_double(position)) break;
        // Keys of an animated value stay where they are while a file is read.
        push_key_update(false);
        set_double(source.get_double(position), index, nullptr);
        pop_key_update();
        break;
    }
    case ParserValue::TYPE_STRING: {
        // Read where the tree keeps the characters: no value object is made.
        const char* chars = nullptr;
        unsigned int length = 0;
        source.get_string_chars(position, chars, length);
        // Built from pointer and length, so the characters need no terminating zero.
        CoreString path(chars, static_cast<int>(length));
        if (get_type() == TYPE_REFERENCE) {
            const OfContext* context = m_object->find_context();
            const CoreString& prefix = default_context_prefix();
            // Already a full project path: the empty branch keeps it as read and out of the rules
            // below.
            if (path.begins_with("project://default/")) {
            } else if (context && context->is_root() && path.begins_with(prefix)) {
                // In the root context a path that starts with the default context's name is
                // completed to a project path, without going through the path replacement.
                path = CoreString("project://") + path;
            } else {
                // A plain name is kept as read: no copies of it for rules
                // that change nothing.
                if (!options.m_path_prefix.is_empty() && options.has_path_replacement())
                    path = options.get_item_path(path);
                if (path.begins_with("ext://")) path = resolve_external_path(path, *this);
                if (options.has_path_replacement() && context && path.begins_with(prefix) &&
                    options.get_path_replacement() == context->get_full_name())
                    path = CoreString("project://") + path;
            }
            if (is_paste(options)) {
                // A path that names a pasted object exactly is bound to that object at once, and
                // no string is collected for this index.
                if (OfObject* const* pasted = options.m_pasted_objects.find(path)) {
                    objects.add(*pasted);
                    object_indices.add(index);
                    break;
                }
                for (auto it = options.m_pasted_objects.begin(); it != options.m_pasted_objects.end(); ++it) {
                    const CoreString& from = it.get_key();
                    OfObject* object = it.get_value();
                    // Handles a path beneath a pasted object by swapping its beginning. With "a/b"
                    // pasted as "x/b1", the path "a/b/c" becomes "x/b1/c". The test for the slash
                    // keeps "a/bc" from matching.
                    if (object && path.get_length() > from.get_length() && path.begins_with(from) &&
                        path[from.get_length()] == '/') {
                        path = object->get_full_name() + path.sub_string(from.get_length());
                        break;
                    }
                }
            }
        }
        strings.add(std::move(path));
        string_indices.add(index);
        break;
    }
    default: break;
    }
    return true;
}

void OfAttr::store_collected(const CoreVector<OfObject*>& objects, const CoreVector<unsigned int>& object_indices,
                             const CoreVector<CoreString>& strings, const CoreVector<unsigned int>& string_indices)
{
    // Objects and strings have separate index lists, so each index is written through the list it
    // was collected in. An empty list makes no call.
    if (!objects.is_empty()) set_object(objects, object_indices, nullptr);
    if (!strings.is_empty()) set_string(strings, string_indices, nullptr);
}

// ---- Reference paths --------------------------------------------------------------------------------------------

OfObject* OfAttr::resolve_reference_path(const CoreString& text) const
{
    if (text.is_empty()) return nullptr;
    // A leading dot means an object embedded in the attribute's own object, so this works even
    // without a context.
    if (text.begins_with(".")) return m_object->embedded_object_exists(text.sub_string(1), OfItem::empty_flags_mask);
    OfContext* context = m_object->find_context();
    if (!context) return nullptr;
    const CoreString filter = get_object_filter();
    if (text.get_length() >= 7 && text.begins_with("ext://")) return context->get_external_object(text, filter);
    // An existing object wins. A placeholder is made just when a filter names its class; without a
    // filter an unknown path resolves to null.
    if (OfObject* object = context->object_exists(text)) return object;
    return filter.is_empty() ? nullptr : context->add_pending_object(text, filter);
}

void OfAttr::set_reference_paths(const CoreString* values, const unsigned int* indices, const unsigned int& count,
                                 void* data, const int& page, const unsigned int& origin)
{
    of_short_list::ShortList<OfObject*, 4> objects;
    // A path that resolves to nothing still adds a null, which keeps objects[i] in step with
    // indices[i].
    for (unsigned int i = 0; i < count; ++i) objects.add(resolve_reference_path(values[i]));
    _set_object(objects.get_data(), indices, count, data, page == VALUE_PAGE_LIVE ? VALUE_PAGE_LIVE : VALUE_PAGE_COMMITTED,
                CyclicCheckInfo(), origin);
}

// ---- Embedded objects -----------------------------------------------------------------------------------------

void OfAttr::_deserialize_embedded(const ParserEntry* names, const ParserEntry*)
{
    CoreVector<OfObject*> collected;
    if (names)
        for (unsigned int k = 0; k < names->get_value_count(); ++k) {
            if (!names->is_value_string(k)) continue;
            const CoreString& text = names->get_string(k);
            // Names without the leading dot are ignored, and a name listed twice is collected
            // once. Without names the list stays empty, which sets the count to 0.
            if (!text.begins_with(".")) continue;
            if (OfObject* object = m_object->embedded_object_exists(text.sub_string(1), OfItem::empty_flags_mask))
                if (!collected.exists(object)) collected.add(object);
        }
    asleep();
    make_local(true, nullptr);
    CoreVector<OfObject*> removal;
    const unsigned int count = collected.get_count();
    // removal is passed in to take the objects the new count lets go of. The loop below takes off
    // those the entry names again, as they may simply have moved to another slot.
    _do_set_value_count_embedded(count, removal, false, nullptr);
    OfValueHandles& values = m_shared->values;
    if (count > 0) {
        CoreVector<unsigned int> disabled;
        for (unsigned int k = 0; k < count; ++k) {
            OfObject* object = collected[k];
            removal.remove_item(object);
            OfAttrValueEntry& value = entry(values[k]);
            OfObject* previous = value.pages[0].object;
            // An object pushed out of its slot is removed unless the entry still names it. With
            // slots A, B and the names B, C: A goes to removal, while B, replaced by C in slot 1,
            // is kept because it now fills slot 0.
            if (previous && previous != object && !removal.exists(previous) && !collected.exists(previous))
                removal.add(previous);
            value.pages[0].object = value.pages[1].object = object;
            adopt_embedded(*object, k);
            if (is_switched_off(*object)) disabled.add(k);
        }
        set_disabled_values(disabled, nullptr);
        m_object->m_referenced_objects_dirty = true;
        send_event_set_value(nullptr, count, VALUE_PAGE_LIVE, nullptr, 0, 0);
    }
    // Done after the slots have been rewritten, so that they point to the new objects by the time
    // the old ones are cleaned up.
    cleanup_embedded_object(CoreBasicArray<OfObject*>(removal.get_data(), removal.get_count()));
    awake(false);
    for (const uint32_t handle : values) {
        OfObject* object = entry(handle).pages[0].object;
        if (!object) continue;
        const int inherited = object->get_source() ? object->get_source()->get_flags() : 0;
        // The source's flags are added to the object's own; none is cleared.
        object->set_flags(object->get_flags() | inherited);
    }
}

void OfAttr::add_entry(const ParserEntry& source, void* requester, const OfSerialOptions& options)
{
    if (get_type() != TYPE_OBJECT || !source.is_group()) return;
    if (stop_evaluation_if_locked(false)) {
        defer(&replay_add_entry, new CmdDataReadEntry(*this, source, options, requester));
        return;
    }
    flush_queue();
    const OfClassFactory& classes = m_object->get_factory().get_classes();
    const CoreVector<CoreString>& filters = get_object_filters();
    // The first filter is the class an added object must be or derive from, and the entry's name
    // is the class to create. Without a filter, or with an unknown or unrelated class, nothing is
    // added.
    OfClass* required = filters.is_empty() ? nullptr : classes.get(filters[0]);
    OfClass* cls = classes.get(source.get_name());
    if (!required || !cls || !cls->is_kindof(*required)) return;
    const ParserGroup* group = source.get_value(0)->get_group();
    // The class's default name serves when the group has no "name" entry that starts with a
    // string.
    CoreString name = cls->get_object_default_name();
    if (const ParserEntry* item = group->get_entry("name"))
        if (item->get_value_count() > 0 && item->is_value_string(0)) name = item->get_string(0);
    OfObject* from = nullptr;
    if (const ParserEntry* item = group->get_entry("source"))
        if (item->get_value_count() > 0 && item->is_value_string(0)) {
            const CoreString path = options.get_item_path(item->get_string(0));
            // As with textures, a source pasted in the same operation is preferred to one found in
            // the context. If neither exists, the object is created without a source.
            if (is_paste(options))
                if (OfObject* const* pasted = options.m_pasted_objects.find(path)) from = *pasted;
            if (!from)
                if (const OfContext* context = m_object->find_context()) from = context->object_exists(path);
        }
    OfObject* object = m_object->add_embedded_object(name, cls->get_name(), from, 0);
    if (!object) {
        CORE_LOG_WARNING("Attribute '" << get_full_name() << "', failed to add object from serial.\n");
        return;
    }
    if (is_paste(options))
        if (const ParserEntry* item = group->get_entry("copy_from"))
            if (item->get_value_count() > 0 && item->is_value_string(0)) {
                // Recorded before the object is read below, so that references inside it to the
                // path it was copied from already lead to the new object.
                options.m_pasted_objects.set(item->get_string(0), object);
                options.m_pasted_object_sources.set(object, item->get_string(0));
            }
    // The count before growing is the index of the slot to be appended.
    const unsigned int index = m_shared->get_count();
    adopt_embedded(*object, index);
    object->set_flags(object->get_flags() | (from ? from->get_flags() : 0));
    asleep();
    object->deserialize(source, options);
    make_local(true, requester);
    _do_set_value_count_embedded(index + 1, false, requester);
    // Fetched after make_local and the new count, since the slot does not exist before. Both pages
    // get the same object, so live and committed agree.
    OfAttrValueEntry& value = entry(m_shared->values[index]);
    value.pages[0].object = value.pages[1].object = object;
    m_object->m_referenced_objects_dirty = true;
    awake(true);
    // Sent after awake, outside the sleep that covers the reading of the object, and so announces
    // the addition as a whole.
    send_event_add_value(requester);
}
