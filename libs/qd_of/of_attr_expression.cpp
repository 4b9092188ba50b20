// What drives an attribute value besides its stored value and its curve: an
// expression per value, a shading variable and a texture per attribute.

#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_expression.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/private/of_attr_anim.h"
#include "qd_of/private/of_attr_commands.h"
#include "qd_of/private/of_attr_def.h"
#include "qd_of/private/of_expression_state.h"
#include "qd_shading_vars/shading_variable.h"
#include "qd_shading_vars/shading_variable_register.h"

using namespace of_attr_storage;
using namespace of_attr_anim;

namespace {

// Holds one postponed expression call. The arrays are copied into vectors the record owns, because
// it is replayed after the caller's arrays may be gone. An activation call uses the same record
// with no texts.
struct CmdSetExpression : CmdDataAttr {
    CmdSetExpression(const OfAttr& attr, const CoreBasicArray<CoreString>& t, const CoreBasicArray<unsigned int>& i,
                     const CoreBasicArray<bool>& a, void* d)
        : CmdDataAttr(attr), data(d)
    {
        texts.add_array(t);
        indices.add_array(i);
        activated.add_array(a);
    }
    CoreVector<CoreString> texts;
    CoreVector<unsigned int> indices;
    CoreVector<bool> activated;
    void* data;
};

// Shading-variable and texture edits: which one, and its argument.
struct CmdAttrDriver : CmdDataAttr {
    // The kind decides which fields below carry meaning: BIND reads text, ACTIVATE flag, TEXTURE
    // text with has_texture, CHANNEL_GROUP group, and UNBIND none of them.
    enum Kind { BIND, UNBIND, ACTIVATE, TEXTURE, CHANNEL_GROUP };
    CmdAttrDriver(const OfAttr& attr, const Kind& k, void* d) : CmdDataAttr(attr), kind(k), data(d) {}
    Kind kind;
    void* data;
    CoreString text;  // the name, or the texture's full name
    bool flag = false;
    // Tells a request to clear the texture (false) from one whose named texture can no longer be
    // found at replay (true, but the lookup yields null).
    bool has_texture = false;
    short group = 0;
};

// Replays through the public method, so flags, lock and index ranges are checked again against the
// state at replay time. If the record no longer resolves to an attribute, the command is dropped.
void replay_set_expression(OfCommandData* record)
{
    auto& r = static_cast<CmdSetExpression&>(*record);
    if (OfAttr* attr = r.get()) attr->set_expression(r.texts, r.indices, r.activated, r.data);
}

void replay_activate_expression(OfCommandData* record)
{
    // The record's texts are empty here and are not read; only the flags and their indices matter.
    auto& r = static_cast<CmdSetExpression&>(*record);
    if (OfAttr* attr = r.get()) attr->activate_expression(r.activated, r.indices, r.data);
}

void replay_driver(OfCommandData* record)
{
    auto& r = static_cast<CmdAttrDriver&>(*record);
    OfAttr* attr = r.get();
    if (!attr) return;
    switch (r.kind) {
    case CmdAttrDriver::BIND: attr->bind_shading_variable(r.text, r.data); break;
    case CmdAttrDriver::UNBIND: attr->unbind_shading_variable(r.data); break;
    case CmdAttrDriver::ACTIVATE: attr->activate_shading_variable(r.flag, r.data); break;
    case CmdAttrDriver::TEXTURE: {
        // The texture is found again by path: it may have gone meanwhile.
        OfObject* texture = r.has_texture ? attr->get_parent_object()->get_factory().object_exists(r.text) : nullptr;
        // A null texture is passed on only when clearing was asked for. If a texture was named but
        // has gone, the attribute keeps the one it has.
        if (!r.has_texture || texture) attr->set_texture(texture, r.data);
        break;
    }
    case CmdAttrDriver::CHANNEL_GROUP: attr->set_texture_channel_group(r.group, r.data); break;
    }
}

// Gives the getters below a lasting string to return by reference when there is nothing to report.
const CoreString& empty_text() { return CoreString::get_null_string(); }

} // namespace

// ---- Expressions ---------------------------------------------------------------------------------

bool OfAttr::can_manage_expression() const
{
    // The flag is needed but not enough: the type must qualify too. A list of doubles can take
    // expressions, one per value, while a reference can only if it is a single value.
    // set_expression and activate_expression return silently when this is false.
    if (!(m_flags & FLAG_ALLOW_EXPRESSION)) return false;
    switch (get_type()) {
    case TYPE_BOOL:
    case TYPE_LONG:
    case TYPE_DOUBLE:
    case TYPE_STRING:
    case TYPE_FILE: return get_visual_hint() != VISUAL_HINT_TAG && get_visual_hint() != VISUAL_HINT_CUSTOM_UI;
    case TYPE_REFERENCE: return get_container() == CONTAINER_SINGLE;
    default: return false;
    }
}

OfExpression::Expression* OfAttr::get_expression_wrapper(unsigned int index) const
{
    // Reads the source's share, so an expression that the attribute inherits is found as well. An
    // index past the end gives null, which spares the getters built on this a range check of their
    // own.
    const OfAttrShared* share = get_source_share();
    return index < share->get_count() ? expression_of(entry(share->values[index])) : nullptr;
}

const CoreString& OfAttr::get_expression(unsigned int index) const
{
    const OfExpression::Expression* e = get_expression_wrapper(index);
    // A deactivated expression reads as empty text, so an empty result does not prove that none is
    // there; is_expression_bound tells the two apart.
    return e && e->is_activated() ? e->get_raw_expression() : empty_text();
}

bool OfAttr::is_expression_bound(unsigned int index) const { return get_expression_wrapper(index) != nullptr; }

bool OfAttr::is_expression_activated(unsigned int index) const
{
    const OfExpression::Expression* e = get_expression_wrapper(index);
    return e && e->is_activated();
}

bool OfAttr::is_expression_legacy(unsigned int index) const
{
    const OfExpression::Expression* e = get_expression_wrapper(index);
    return e && e->is_legacy();
}

bool OfAttr::is_any_expression_bound() const
{
    // Deactivated expressions count too; the search ends at the first one found.
    for (const uint32_t value : get_source_share()->values)
        if (expression_of(entry(value))) return true;
    return false;
}

void OfAttr::set_expression(const CoreString& text, unsigned int index, bool activated, void* data)
{
    // Wraps the single value as arrays of length one over this call's parameters. They last only
    // for the call, which is enough because a deferred command copies them.
    set_expression(CoreBasicArray<CoreString>(const_cast<CoreString*>(&text), 1),
                   CoreBasicArray<unsigned int>(&index, 1), CoreBasicArray<bool>(&activated, 1), data);
}

void OfAttr::set_expression(const CoreBasicArray<CoreString>& texts, const CoreBasicArray<unsigned int>& indices,
                            const CoreBasicArray<bool>& activated, void* data)
{
    if (!can_manage_expression()) return;
    // Surplus entries in the longer array are ignored: three texts with two indices set two
    // values. The activated array may be shorter still, and a missing flag means active.
    const unsigned int count = std::min(texts.get_count(), indices.get_count());
    OfObjectFactory& factory = m_object->get_factory();
    // A call counts as a no-op only if nothing is queued for this attribute, since a queued
    // command could still change what is compared here, and only if the values are its own.
    bool noop = !factory.has_command(*this) && is_local();
    for (unsigned int i = 0; i < count && noop; ++i) {
        // An index out of range ends the comparison before the value table is read with it; the
        // call is then treated as a real change and left to the index check further down.
        if (indices[i] >= m_shared->get_count()) {
            noop = false;
            break;
        }
        const OfExpression::Expression* e = expression_of(entry(m_shared->values[indices[i]]));
        const bool on = i < activated.get_count() ? activated[i] : true;
        // Text and activation must both match. With "a+1" stored and active, setting "a+1" without
        // a flag is a no-op, but setting it with false is not. Empty text is a no-op where no
        // expression exists.
        noop = e ? e->get_raw_expression() == texts[i] && e->is_activated() == on : texts[i].is_empty();
    }
    // A no-op skips the lock test and so does not stop an evaluation for nothing. Off the
    // application thread the call is deferred even then.
    if ((!noop && stop_evaluation_if_locked(false)) || !factory.get_application().is_app_thread()) {
        defer(&replay_set_expression, new CmdSetExpression(*this, texts, indices, activated, data));
        return;
    }
    // Commands queued earlier are applied first, so this edit lands on top of them in call order.
    flush_queue();
    // One bad index refuses the whole call, before the attribute is made local or any value is
    // touched.
    if (!_check_valid_indices(indices.get_data(), count)) return;
    make_local(true, data);
    // An expression is a live change: the committed state and a remote
    // object's revert state are those from before it.
    update_saved_state(VALUE_PAGE_LIVE, noop);
    bool changed = false;
    for (unsigned int i = 0; i < count; ++i) {
        const unsigned int at = indices[i];
        OfAttrValueEntry& e = entry(m_shared->values[at]);
        const CoreString& text = texts[i];
        // Empty text means removal, and it counts as a change only if there was an expression to
        // drop.
        if (text.is_empty()) {
            if (expression_of(e)) {
                drop_expression(e);
                changed = true;
            }
            continue;
        }
        CoreString compiled = text, legacy;
        // Conversion is tried only where the value already holds a legacy expression. On success
        // the converted text is compiled and the original kept beside it; if the conversion comes
        // back empty, the given text is used as it is.
        if (const OfExpression::Expression* current = expression_of(e); current && current->is_legacy()) {
            const CoreString converted = OfExpression::Expression::handle_legacy_expression(*this, text);
            if (!converted.is_empty()) {
                compiled = converted;
                legacy = text;
            }
        }
        OfAttrValueExtra& extra = make_extra(e);
        // A new wrapper starts with empty text and is tied to this attribute and value index; the
        // real text goes in below, once its activation is set.
        if (!extra.expression) extra.expression = std::make_unique<OfExpression::Expression>(this, at, CoreString());
        OfExpression::Expression* wrapper = extra.expression.get();
        if (i < activated.get_count() && !activated[i]) wrapper->deactivate();
        else wrapper->activate();
        // The |= does not short-circuit, so the text is set on each wrapper even after an earlier
        // one has reported a change.
        changed |= wrapper->set_expression(compiled, legacy);
    }
    if (!noop && changed) send_event_set_value(indices.get_data(), count, VALUE_PAGE_LIVE, data, 0, 0);
}

void OfAttr::activate_expression(bool activated, unsigned int index, void* data)
{
    activate_expression(CoreBasicArray<bool>(&activated, 1), CoreBasicArray<unsigned int>(&index, 1), data);
}

void OfAttr::activate_expression(const CoreBasicArray<bool>& activated, const CoreBasicArray<unsigned int>& indices,
                                 void* data)
{
    if (!can_manage_expression()) return;
    const unsigned int count = std::min(activated.get_count(), indices.get_count());
    OfObjectFactory& factory = m_object->get_factory();
    bool noop = !factory.has_command(*this) && is_local();
    // Unlike the loop in set_expression, this one goes on after a difference is found, because
    // each index in range must be checked for a missing expression.
    for (unsigned int i = 0; i < count; ++i) {
        if (indices[i] >= m_shared->get_count()) {
            noop = false;
            continue;
        }
        const OfExpression::Expression* e = expression_of(entry(m_shared->values[indices[i]]));
        // One value without an expression refuses the whole call: with indices 0 and 1 and an
        // expression only on 0, neither is switched.
        if (!e) {
            CORE_LOG_ERROR("Attribute '" << get_full_name() << "': can't enabled expression. Expression usage on value ("
                                         << indices[i] << ") must have been activated first.\n");
            return;
        }
        if (e->is_activated() != activated[i]) noop = false;
    }
    if ((!noop && stop_evaluation_if_locked(false)) || !factory.get_application().is_app_thread()) {
        defer(&replay_activate_expression,
              new CmdSetExpression(*this, CoreBasicArray<CoreString>(), indices, activated, data));
        return;
    }
    flush_queue();
    if (!_check_valid_indices(indices.get_data(), count)) return;
    make_local(true, data);
    update_saved_state(VALUE_PAGE_LIVE, false);
    for (unsigned int i = 0; i < count; ++i) {
        // Looked up again, because the queue flushed above may have removed or switched
        // expressions since the first loop.
        OfExpression::Expression* e = expression_of(entry(m_shared->values[indices[i]]));
        if (!e || e->is_activated() == activated[i]) continue;
        if (activated[i]) {
            e->activate();
            // Evaluated at once, so that the result does not wait for a later trigger.
            // Deactivating needs no such step.
            e->evaluate(true);
        } else {
            e->deactivate();
        }
    }
    if (!noop) send_event_set_value(indices.get_data(), count, VALUE_PAGE_LIVE, data, 0, 0);
}

void OfAttr::enable_expression(bool enable)
{
    // Nothing is sent and no expression is dropped when the flag already has the wanted state.
    // This also ends the recursion early for instances that agree.
    if (((m_flags & FLAG_ALLOW_EXPRESSION) != 0) == enable) return;
    const int previous = static_cast<int>(m_flags);
    m_flags = enable ? (m_flags | FLAG_ALLOW_EXPRESSION) : (m_flags & ~static_cast<uint32_t>(FLAG_ALLOW_EXPRESSION));
    // The event takes a pointer to the old flags, which is a local variable, so a handler must
    // read it during the call.
    int before = previous;
    m_object->send_event("EVT_ID_OF_OBJECT_ATTR_FLAGS", this, &before);
    for (OfObject* instance : m_object->get_instances())
        if (OfAttr* mirror = get_same_attr(instance)) mirror->enable_expression(enable);
    // Only this attribute's own values: a source's expressions stay its own.
    if (is_local())
        for (const uint32_t value : m_shared->values) drop_expression(entry(value));
}

// ---- Shading variables ------------------------------------------------------------------------------

void OfAttr::register_shading_variable_name(const CoreString& name)
{
    if (name.is_empty()) return;
    // The stripping functions edit their argument, so they work on a copy. Only the register gets
    // the bare name; bind_shading_variable stores the name as given, with flags and operator.
    CoreString bare = name;
    ShadingVariable::strip_flags(bare);
    ShadingVariable::strip_operator(bare);
    // The shading core's register is not changed under a running evaluation:
    // the name waits for its end (the factory's flush then registers it).
    if (m_object->get_factory().get_application().is_evaluating()) ShadingVariableRegister::request_name_registration(bare);
    else ShadingVariableRegister::force_name_registration(bare);
}

void OfAttr::bind_shading_variable(const CoreString& name, void* data)
{
    if (stop_evaluation_if_locked(false)) {
        auto* record = new CmdAttrDriver(*this, CmdAttrDriver::BIND, data);
        record->text = name;
        defer(&replay_driver, record);
        return;
    }
    flush_queue();
    register_shading_variable_name(name);
    make_local(true, data);
    update_saved_state(VALUE_PAGE_COMMITTED, false);
    // The null handle means no name is bound. A fresh pool slot is raw storage, so the string is
    // constructed in place; a later bind assigns to the existing string and leaves the activation
    // flag as it was.
    if (m_shared->shading_variable == OfAttrPtr::s_null) {
        m_shared->shading_variable = name_pool().allocate();
        new (name_pool().get(m_shared->shading_variable)) CoreString(name);
    } else {
        *name_pool().get(m_shared->shading_variable) = name;
    }
    queue_event(OfAttrEvent::TYPE_SET_VALUE, data, 0, CoreVector<unsigned int>());
}

void OfAttr::unbind_shading_variable(void* data)
{
    if (stop_evaluation_if_locked(false)) {
        defer(&replay_driver, new CmdAttrDriver(*this, CmdAttrDriver::UNBIND, data));
        return;
    }
    flush_queue();
    make_local(true, data);
    update_saved_state(VALUE_PAGE_COMMITTED, false);
    if (m_shared->shading_variable != OfAttrPtr::s_null) {
        // The string was built by placement new, so it must be destroyed by hand before its slot
        // is released. The handle is then nulled so that no getter reads the freed slot.
        name_pool().get(m_shared->shading_variable)->~CoreString();
        name_pool().release(m_shared->shading_variable);
        m_shared->shading_variable = OfAttrPtr::s_null;
        // Back to active, because binding does not touch this flag: after deactivate, unbind and a
        // new bind, the new variable starts active.
        m_shared->shading_variable_activated = 1;
    }
    queue_event(OfAttrEvent::TYPE_SET_VALUE, data, 0, CoreVector<unsigned int>());
}

void OfAttr::activate_shading_variable(const bool& activated, void* data)
{
    if (stop_evaluation_if_locked(false)) {
        auto* record = new CmdAttrDriver(*this, CmdAttrDriver::ACTIVATE, data);
        record->flag = activated;
        defer(&replay_driver, record);
        return;
    }
    flush_queue();
    make_local(true, data);
    // Stored even while no variable is bound; is_shading_variable_activated reports true only when
    // there is also a name.
    m_shared->shading_variable_activated = activated ? 1 : 0;
    queue_event(OfAttrEvent::TYPE_SET_VALUE, data, 0, CoreVector<unsigned int>());
}

void OfAttr::enable_shading_variable(const bool& enabled)
{
    // Changes only the flag, here and on the matching attributes of instances; a bound name stays
    // stored.
    m_flags = enabled ? (m_flags | FLAG_SHADING_VARIABLE) : (m_flags & ~static_cast<uint32_t>(FLAG_SHADING_VARIABLE));
    for (OfObject* instance : m_object->get_instances())
        if (OfAttr* mirror = get_same_attr(instance)) mirror->enable_shading_variable(enabled);
}

const CoreString& OfAttr::get_bound_shading_variable() const
{
    const OfAttrShared* share = get_source_share();
    // The reference points at the pooled string itself, so callers should copy it if they need it
    // beyond the next bind or unbind.
    return share->shading_variable == OfAttrPtr::s_null ? empty_text() : *name_pool().get(share->shading_variable);
}

bool OfAttr::is_bound_to_shading_variable() const { return get_source_share()->shading_variable != OfAttrPtr::s_null; }

bool OfAttr::is_shading_variable_activated() const
{
    const OfAttrShared* share = get_source_share();
    return share->shading_variable != OfAttrPtr::s_null && share->shading_variable_activated != 0;
}

// ---- Textures ------------------------------------------------------------------------------------------

void OfAttr::set_texture(OfObject* texture, void* data) { _set_texture(texture, data, 0); }

void OfAttr::_set_texture(OfObject* texture, void* data, const unsigned int& origin)
{
    if (!is_texturable()) return;
    if (stop_evaluation_if_locked(false)) {
        auto* record = new CmdAttrDriver(*this, CmdAttrDriver::TEXTURE, data);
        record->has_texture = texture != nullptr;
        if (texture) record->text = texture->get_full_name();
        defer(&replay_driver, record);
        return;
    }
    flush_queue();
    // Compared after the flush, so replayed texture commands count. Setting the same texture again
    // ends here, with no event.
    if (m_shared->texture != OfAttrPtr::s_null && reference_pool().get(m_shared->texture)->object == texture) return;
    // Tested before anything is changed, so a refused texture leaves the current one and its
    // dependency in place.
    if (texture && texture->is_cyclic_reference(this)) {
        CoreVector<CoreString> cycle;
        texture->diagnostic_cyclic_reference(this, cycle);
        CoreString message = "Texture on Attribute '" + get_full_name() + "': referencing '" +
                             texture->get_full_name() + "' will create a cyclic dependency:\n";
        // Walks the list backwards; the test runs before the decrement, so the unsigned index does
        // not wrap. Entries A, B, C print as "C >", "B >", "A", each on its own line.
        for (unsigned int i = cycle.get_count(); i-- > 0;) message += cycle[i] + (i > 0 ? " >\n" : "\n");
        CORE_LOG_ERROR(message);
        OfAttrEvent event(OfAttrEvent::TYPE_TEXTURE);
        event.m_requester = data;
        raise_object_attr_error(&event);
        return;
    }
    make_local(true, data);
    if (m_shared->texture == OfAttrPtr::s_null) {
        m_shared->texture = reference_pool().allocate();
        new (reference_pool().get(m_shared->texture)) OfAttrReference();
    }
    // The old texture's edge has to go while the reference still names it; once the pointer is
    // overwritten there is no way from here to find that edge.
    OfAttrReference& reference = *reference_pool().get(m_shared->texture);
    if (reference.object)
        if (void* edge = reference.object->dependency_exists(this, OfObject::DEPENDENCY_TEXTURE, 0xFFFFFFFFu))
            reference.object->remove_dep(edge);
    reference.object = texture;
    // Added with the same kind and index that the lookup above uses, or the next change of texture
    // would not find this edge to remove.
    if (texture) texture->add_dep(this, OfObject::DEPENDENCY_TEXTURE, 0xFFFFFFFFu);
    queue_event(OfAttrEvent::TYPE_TEXTURE, data, 0, CoreVector<unsigned int>(), static_cast<int>(origin));
}

void OfAttr::retarget_texture(OfObject* texture)
{
    // Swaps the pointer only: no edge is added or removed, no cycle is tested and no event is
    // queued, so the caller has to keep the dependencies in step.
    if (m_shared && m_shared->texture != OfAttrPtr::s_null) reference_pool().get(m_shared->texture)->object = texture;
}

OfObject* OfAttr::get_texture(const bool& enabled_only) const
{
    const OfAttrShared* share = get_source_share();
    // There are two ways to have no texture: no reference record at all, or a record whose object
    // is null, as clearing leaves behind.
    if (share->texture == OfAttrPtr::s_null) return nullptr;
    OfObject* texture = reference_pool().get(share->texture)->object;
    if (texture && enabled_only && texture->is_disabled()) return nullptr;
    return texture;
}

void OfAttr::set_texture_channel_group(const short& group, void* data)
{
    if (!is_texturable()) return;
    if (stop_evaluation_if_locked(false)) {
        auto* record = new CmdAttrDriver(*this, CmdAttrDriver::CHANNEL_GROUP, data);
        record->group = group;
        defer(&replay_driver, record);
        return;
    }
    flush_queue();
    make_local(true, data);
    // Kept apart from the texture reference, so it can be set with no texture and survives a
    // change of texture.
    m_shared->texture_channel_group = group;
    queue_event(OfAttrEvent::TYPE_TEXTURE, data, 0, CoreVector<unsigned int>());
}

short OfAttr::get_texture_channel_group() const { return get_source_share()->texture_channel_group; }

// ---- What an attribute that goes leaves behind ------------------------------------------------------

void OfAttr::forget_links()
{
    CoreVector<OfObjectFactory::Keyable>& keyables = m_object->get_factory().m_keyables;
    for (unsigned int i = 0; i < keyables.get_count(); ++i)
        if (keyables[i].attr == this) {
            // Removal shifts the later entries down, so the loop stops here instead of going on
            // with a stale index.
            keyables.remove(i);
            break;
        }
    // Own expressions go first, while the values they read are all there.
    if (m_shared && m_shared->owner == m_handle)
        for (const uint32_t value : m_shared->values) drop_expression(entry(value));
    OfExpression::Binding::forget_attr(*this);
}

void OfAttr::tell_value_count_changed(const unsigned int& old_count)
{
    // The sender carries no data of its own and is shared by all calls. The handler gets the
    // attribute through the event info and the old count through a pointer to a local copy, valid
    // only during the call.
    static EventObject sender;
    unsigned int previous = old_count;
    OfExpression::Binding::on_attr_value_count_changed(sender, EventObject::EventInfo(CoreString(), this), &previous);
}
