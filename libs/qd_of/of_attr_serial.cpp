// Writing the entry of an attribute: its form (declaration, group, plain
// values or bare name), the group's entries in their order, the flag
// entries and the paths under which referenced objects are written.

#include <memory>

#include "qd_of/of_attr_state.h"
#include "qd_of/of_cid.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/private/of_attr_anim.h"
#include "qd_of/private/of_attr_def.h"
#include "qd_of/private/of_attr_storage.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_value.h"

using namespace of_attr_storage;
using namespace of_attr_anim;

namespace {

// flag is a bit mask: one shared bit on one value is enough. An attribute without values gives
// false.
bool any_value_flag(const OfAttrShared* share, const uint8_t& flag)
{
    for (const uint32_t value : share->values)
        if (entry(value).flags & flag) return true;
    return false;
}

// An expression that a file keeps as its own entry (a legacy one is kept as the value's text).
const OfExpression::Expression* written_expression(const OfAttrValueEntry& value)
{
    const OfExpression::Expression* expression = expression_of(value);
    return expression && !expression->is_legacy() ? expression : nullptr;
}

bool any_written_expression(const OfAttrShared* share)
{
    for (const uint32_t value : share->values)
        if (written_expression(entry(value))) return true;
    return false;
}

// Null covers two cases, no texture id at all and an id whose object is gone. serialize_group
// writes no texture entry for either.
OfObject* texture_object(const OfAttrShared* share)
{
    if (share->texture == OfAttrPtr::s_null) return nullptr;
    return reference_pool().get(share->texture)->object;
}

std::unique_ptr<ParserEntry> new_entry(const CoreString& name)
{
    return std::make_unique<ParserEntry>(name, ParserEntry::TYPE_IDENTIFIER, 0, 0);
}

// Ownership leaves the unique_ptr with release() and passes to the group. The returned pointer is
// only for filling the entry in and must not be deleted by the caller.
ParserEntry* add_entry_to(ParserGroup& group, const CoreString& name)
{
    auto entry = new_entry(name);
    return group.add_entry(*entry.release());
}

// The key of nearly every attribute written: made once, not a string each time.
const CoreString& value_key()
{
    static const CoreString s_value("value");
    return s_value;
}

} // namespace

const OfAttr* OfAttr::get_declaring_attr() const
{
    // Falls back to this attribute when no declaring one is found, so callers use the result
    // without a null test. In that case comparing against the declaration means comparing with
    // itself.
    const OfAttr* declaring = of_attr_def::declaring(*m_def, this);
    return declaring ? declaring : this;
}

// ---- Choosing the form --------------------------------------------------------------------------

ParserEntry* OfAttr::serialize(const OfSerialOptions& options) const
{
    const OfAttr* declaring = get_declaring_attr();
    // An attribute whose declaring object is no proto has to carry its declaration along, which
    // OfCid writes. With m_no_declarations it takes the ordinary forms below instead.
    if (!declaring->m_object->is_proto() && !options.m_no_declarations) return OfCid::serialize_attr(*this, options);
    std::unique_ptr<ParserEntry> entry = new_entry(get_name());
    // The group form is used on request or when a plain value list could not hold everything. The
    // flags go into the same group, after the other entries. The caller owns the entry that is
    // returned.
    if (options.m_force_group || is_serialize_group_needed(options)) {
        ParserGroup* group = entry->add_group(nullptr);
        serialize_group(options, group);
        serialize_flags(group);
        return entry.release();
    }
    // The bare name: an entry without values.
    if (options.m_skip_plain_values) return entry.release();
    // An instance's embedded objects decide for themselves whether they are written.
    if (is_local() || options.m_write_inherited_values || get_type() == TYPE_OBJECT)
        serialize_value(options, entry.get());
    return entry.release();
}

bool OfAttr::is_serialization_needed(const OfAttr& attr, const OfSerialOptions&)
{
    // Settings are looked for in the source share, so an attribute can need a group for settings
    // that its own share does not hold.
    const OfAttrShared* source = attr.get_source_share();
    if (source->settings && !source->settings->entries.empty()) return true;
    if (attr.has_ui_data() || attr.is_locked()) return true;
    return attr.has_flag_modifications();
}

bool OfAttr::is_serialize_group_needed(const OfSerialOptions& options) const
{
    // These tests mirror what serialize_group and serialize_flags can write. A new kind of entry
    // there needs a test here as well, or it is lost whenever the plain form is chosen.
    if (any_value_flag(m_shared, OfAttrValueEntry::VALUE_ANIMATED)) return true;
    if (texture_object(m_shared)) return true;
    if (has_flag_modifications()) return true;
    if (get_type() == TYPE_CURVE) return true;
    if (get_source_share()->shading_variable != OfAttrPtr::s_null) return true;
    if (any_written_expression(m_shared)) return true;
    if (m_shared->disabled && !m_shared->disabled->is_empty()) return true;
    if (any_value_flag(m_shared, OfAttrValueEntry::VALUE_LOCKED)) return true;
    return is_serialization_needed(*this, options);
}

// ---- The group form ----------------------------------------------------------------------------------

void OfAttr::serialize_group(const OfSerialOptions& options, ParserGroup* group) const
{
    if (!group) return;
    const OfAttrShared* share = m_shared;
    const unsigned int count = share->get_count();
    // Guards the values only. Texture, expressions, locks and the other entries below are written
    // even when the values are skipped or inherited.
    if (!options.m_skip_plain_values && (is_local() || options.m_write_inherited_values)) {
        if (get_type() == TYPE_CURVE) {
            const int page = options.m_value_page == VALUE_PAGE_COMMITTED ? 1 : 0;
            for (unsigned int i = 0; i < count; ++i) {
                const FCurve* curve = curve_of(entry(share->values[i]), page);
                // A missing curve leaves a gap, and the array index keeps the others in place:
                // with curves at 0 and 2 the group gets value[0] and value[2].
                if (!curve) continue;
                std::unique_ptr<ParserEntry> value(curve->serialize());
                if (!value) continue;
                // The entry is made by the curve, so it is renamed to the key under which this
                // attribute's values are kept.
                value->rename("value");
                value->set_array(true, i);
                group->add_entry(*value.release());
            }
        } else if (any_value_flag(share, OfAttrValueEntry::VALUE_ANIMATED)) {
            // One animated value makes all of them indexed entries, since a curve needs a group of
            // its own. With three values and only the second animated, value[0] and value[2] hold
            // plain values and value[1] holds a group with the curve.
            for (unsigned int i = 0; i < count; ++i) {
                ParserEntry* value = add_entry_to(*group, value_key());
                value->set_array(true, i);
                const OfAttrValueEntry& e = entry(share->values[i]);
                if (e.flags & OfAttrValueEntry::VALUE_ANIMATED) {
                    ParserGroup* inner = value->add_group(nullptr);
                    if (const AnimFCurve* curve = anim_of(e))
                        if (ParserEntry* written = curve->serialize()) inner->add_entry(*written);
                } else {
                    serialize_value(options, value, i);
                }
            }
        } else {
            // Without curves or animation a single entry takes the whole list in order.
            serialize_value(options, add_entry_to(*group, value_key()));
        }
    }
    if (OfObject* texture = texture_object(share)) {
        bool skip = false;
        // For a texture write_object_path never sets skip, so the result needs no test here.
        const CoreString path = write_object_path(*texture, options, true, skip);
        ParserEntry* item = add_entry_to(*group, "texture");
        item->add_string(path);
        // Channel group 0 is the unwritten default; another number follows the path as a second
        // value.
        if (share->texture_channel_group != 0) item->add_int(share->texture_channel_group);
    }
    if (share->shading_variable != OfAttrPtr::s_null) {
        ParserEntry* item = add_entry_to(*group, "shading_variable");
        // The order is fixed: activation first, then the name.
        item->add_bool(share->shading_variable_activated != 0);
        item->add_string(*name_pool().get(share->shading_variable));
    }
    for (unsigned int i = 0; i < count; ++i) {
        const OfAttrValueEntry& value = entry(share->values[i]);
        const OfExpression::Expression* expression = written_expression(value);
        // An expression edited away from the referenced one is written even when legacy or gone.
        if (!expression && has_expression_overrides(i)) expression = expression_of(value);
        else if (!expression) continue;
        ParserEntry* item = add_entry_to(*group, "expression");
        // The index is written only when there are several values, so a single value gives a plain
        // expression entry.
        if (count > 1) item->set_array(true, i);
        // Where an override removed the expression, an empty string is written, so the removal
        // itself is recorded.
        item->add_string(expression ? expression->get_raw_expression() : CoreString());
        // An active expression gets no second value; only a deactivated one is followed by false.
        if (expression && !expression->is_activated()) item->add_bool(false);
    }
    if (options.m_write_flag_differences && m_revert_state && m_revert_state->m_serial) {
        // The flags the user changed on referenced content, against what the reference gave.
        const ParserEntry& reverted = *m_revert_state->m_serial;
        // Only a reverted entry whose single value is a group can be compared. Otherwise saved is
        // null and the loop below does not run.
        const ParserGroup* saved =
            reverted.get_value_count() == 1 && reverted.is_value_group(0) ? reverted.get_value(0)->get_group() : nullptr;
        const char* names[3] = {"locked", "disabled", "mute_local"};
        // names and bits are matched by position, so they must be extended together and the loop
        // bound with them.
        const uint16_t bits[3] = {STATE_LOCKED, STATE_DISABLED, STATE_LOCAL_MUTED};
        for (int i = 0; saved && i < 3; ++i) {
            const ParserEntry* found = saved->get_entry(CoreString(names[i]));
            // A flag that the reference did not record as a bool has nothing to be compared with
            // and is passed over.
            if (!found || found->get_value_count() == 0 || !found->is_value_bool(0)) continue;
            const bool current = (m_state & bits[i]) != 0;
            // If the reference gave locked as true and the state bit is now clear, locked is
            // written as false; equal values write nothing.
            if (found->get_bool(0) != current) add_entry_to(*group, names[i])->add_bool(current);
        }
    }
    if (any_value_flag(share, OfAttrValueEntry::VALUE_LOCKED)) {
        ParserEntry* item = add_entry_to(*group, "locked_values");
        // Stores indexes, not flags: with values 0 and 2 of three locked, the entry holds 0 and 2.
        for (unsigned int i = 0; i < count; ++i)
            if (entry(share->values[i]).flags & OfAttrValueEntry::VALUE_LOCKED) item->add_int(static_cast<int>(i));
    }
    const OfAttrShared* source = get_source_share();
    // The source share decides whether settings are written, but the pairs come from this
    // attribute's own share, so both must have them.
    if (source->settings && !source->settings->entries.empty() && share->settings) {
        ParserEntry* item = add_entry_to(*group, "settings");
        for (const auto& pair : share->settings->entries) {
            ParserGroup* pair_group = item->add_group(nullptr);
            add_entry_to(*pair_group, "key")->add_string(pair.first);
            // The share keeps its own entry, so the group is given a copy that it can own.
            pair_group->add_entry(*std::make_unique<ParserEntry>(*pair.second).release());
        }
    }
    if (ParserEntry* ui = serialize_uidata()) group->add_entry(*ui);
    if (share->disabled && !share->disabled->is_empty()) {
        ParserEntry* item = add_entry_to(*group, "value_disabled");
        for (const uint32_t index : *share->disabled) item->add_int(static_cast<int>(index));
    }
}

void OfAttr::serialize_flags(ParserGroup* group) const
{
    if (!group) return;
    const OfAttr* declaring = get_declaring_attr();
    // True for a local attribute that no proto declares. serialize() brings one here when
    // m_no_declarations is set.
    const bool custom_local = is_local() && !declaring->m_object->is_proto();
    auto write = [&](const char* name, const bool& value, const bool& declared) {
        // A flag is written when it differs from the declaration: declared hidden and shown here
        // gives hidden false. A custom attribute may be its own declaration and then never
        // differs, so its set flags are written as well; its cleared flags still are not.
        if (value != declared || (value && custom_local)) add_entry_to(*group, name)->add_bool(value);
    };
    write("hidden", is_hidden(), declaring->is_hidden());
    write("disabled", (m_state & STATE_DISABLED) != 0, (declaring->m_state & STATE_DISABLED) != 0);
    write("locked", (m_state & STATE_LOCKED) != 0, (declaring->m_state & STATE_LOCKED) != 0);
    write("mute_local", (m_state & STATE_LOCAL_MUTED) != 0, (declaring->m_state & STATE_LOCAL_MUTED) != 0);
    write("promoted", (m_flags & FLAG_PROMOTE_ATTRIBUTE) != 0, (declaring->m_flags & FLAG_PROMOTE_ATTRIBUTE) != 0);
}

// ---- Values ------------------------------------------------------------------------------------------

void OfAttr::serialize_value(const OfSerialOptions& options, ParserEntry* target) const
{
    if (!target) return;
    const OfAttrShared* share = m_shared;
    const unsigned int count = share->get_count();
    if (get_type() == TYPE_OBJECT) {
        const OfAttr* source = m_source == OfAttrPtr::s_null ? nullptr : static_cast<OfAttr*>(OfAttrPtr(m_source));
        // A source outside a proto means the embedded objects are instances of the source's
        // objects.
        if (source && !source->m_object->is_proto()) {
            // An instance's embedded objects are written only when one of them differs from its source.
            bool differs = false;
            for (unsigned int i = 0; i < count && !differs; ++i) {
                const OfObject* object = entry(share->values[i]).pages[0].object;
                // Objects that are missing or are not instances cannot count as a difference.
                if (!object || !object->is_instance()) continue;
                for (unsigned int a = 0; a < object->get_attribute_count() && !differs; ++a) {
                    // One local attribute that can be saved is enough, and both loops stop there.
                    const OfAttr* attr = object->get_attribute(a);
                    differs = attr->is_local() && attr->is_saveable();
                }
            }
            // Nothing has been added to target yet, so leaving here keeps the entry a bare name.
            if (!differs) return;
            ParserGroup* group = target->add_group(nullptr);
            CoreString path;
            if (options.m_mode & OfSerialOptions::MODE_COPY) {
                const OfContext* context = source->m_object->get_context();
                // In copy mode the source is named by its full path. For a context's options
                // object that is the full name of the context, to which the attribute name is
                // joined with a dot.
                path = context && context->options_exists() && context->is_options(*source->m_object)
                           ? context->get_full_name()
                           : source->m_object->get_full_name();
                path += ".";
                path += source->get_name();
            } else if (const OfContext* context = m_object->find_context()) {
                // Outside copy mode the path is the one the context gives for the attribute,
                // passed through the options. Without a context it stays empty.
                path = options.get_item_path(context->get_attribute_path(*source));
            }
            add_entry_to(*group, "source")->add_string(path);
            // From here on target is the inner value entry, so the object names below land beside
            // source in the group and not on the outer entry.
            target = add_entry_to(*group, value_key());
        }
        bool written = false;
        for (unsigned int i = 0; i < count; ++i)
            if (const OfObject* object = entry(share->values[i]).pages[0].object) {
                // Embedded objects are written by name behind a dot, the same form
                // write_object_path uses for children of this object.
                target->add_string(CoreString(".") + object->get_name());
                written = true;
            }
        // With no values and no source outside a proto, an empty string keeps the entry from being
        // a bare name. Null objects in a list that is not empty do not lead here.
        if (!written && (!source || source->m_object->is_proto()) && count == 0) target->add_string(CoreString());
        return;
    }
    // Values are appended to the same entry without an index, so their order is their position.
    for (unsigned int i = 0; i < count; ++i) serialize_value(options, target, i);
    // An emptied reference list on an instance would otherwise leave a bare name, with nothing to
    // show that it has no references.
    if (get_type() == TYPE_REFERENCE && count == 0 && m_object->is_instance()) target->add_string(CoreString());
}

void OfAttr::serialize_value(const OfSerialOptions& options, ParserEntry* target, const unsigned int& index) const
{
    if (!target || index >= m_shared->get_count()) return;
    const ValuePage page = options.m_value_page == VALUE_PAGE_COMMITTED ? VALUE_PAGE_COMMITTED : VALUE_PAGE_LIVE;
    // The enumerator itself is the array index here, so VALUE_PAGE_LIVE and VALUE_PAGE_COMMITTED
    // must keep matching slots 0 and 1, which saved_slot selects by hand.
    const OfAttrValueEntry::Slot& slot = entry(m_shared->values[index]).pages[page];
    switch (get_type()) {
    case TYPE_BOOL: target->add_bool(slot.b); break;
    case TYPE_LONG: target->add_int(slot.l); break;
    case TYPE_DOUBLE: target->add_double(slot.d); break;
    case TYPE_STRING:
    // Reads with raw set, so an activated legacy expression is written in place of the text.
    case TYPE_FILE: target->add_string(_get_string(m_shared, index, page, true)); break;
    case TYPE_REFERENCE: {
        const OfObject* object = reference_pool().get(slot.reference)->object;
        if (!object) {
            // A single reference keeps its place with an empty string, but a list drops null
            // entries: A, null, B is written as A, B, and B moves from position 2 to 1.
            if (!is_list()) target->add_string(CoreString());
            break;
        }
        bool skip = false;
        const CoreString path = write_object_path(*object, options, false, skip);
        if (!skip) target->add_string(path);
        break;
    }
    default: break;
    }
}

// ---- Paths of referenced objects -----------------------------------------------------------------------

CoreString OfAttr::write_object_path(const OfObject& object, const OfSerialOptions& options, const bool& texture,
                                     bool& skip) const
{
    skip = false;
    // A child of this object is written relative to it, whatever the mode. Textures are excluded
    // and get a full path form.
    if (!texture && object.get_parent() == m_object) return CoreString(".") + object.get_name();
    CoreString path;
    if (options.m_mode & (OfSerialOptions::MODE_COPY | OfSerialOptions::MODE_FLATTEN)) {
        // A pending object has no path worth copying, so the caller is told to leave the value
        // out. Textures are written regardless.
        if (!texture && object.is_pending()) {
            skip = true;
            return CoreString();
        }
        path = object.get_full_name();
    } else if ((object.is_static() || !options.m_export_root || !object.is_external_dependency(*options.m_export_root)) &&
               (!texture || !object.is_pending())) {
        const OfContext* context = m_object->find_context();
        // Reached for objects that belong with what is being written: static ones, those outside
        // the export root's external dependencies, or all when no root is set, pending textures
        // excepted. Returning here is final.
        path = options.get_item_path(context ? context->get_object_path(object) : object.get_full_name());
        return path;
    } else if (object.is_external()) {
        path = object.get_full_name();
    } else {
        path = CoreString("ext://") + m_object->get_factory().get_root().get_object_path(object);
    }
    // Flatten mode always takes the first branch above, so the key looked up is the object's full
    // name. A path without a substitute is kept as it is.
    if (options.m_mode & OfSerialOptions::MODE_FLATTEN)
        if (const CoreString* substitute = options.m_path_substitutions.find(path)) path = *substitute;
    return path;
}
