// Attribute animation: curves attached to values, keys and virtual keys, the
// values following the scene time, evaluation at any time; what a value owns
// beside its pages; the scene time's registry of animated attributes and the
// factory's automatic keying.

#include <cmath>
#include <limits>

#include "qd_appcore/app_base.h"
#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_time.h"
#include "qd_of/of_vars.h"
#include "qd_of/private/of_attr_anim.h"
#include "qd_of/private/of_attr_commands.h"
#include "qd_of/private/of_attr_def.h"
#include "qd_of/private/of_expression_state.h"
#include "qd_of/private/of_read_scope.h"
#include "qd_text_parser/parser_entry.h"

using namespace of_attr_storage;
using namespace of_attr_anim;

namespace {
// Keeps animated values in step with their curves. A value's curve, expression and mark of being
// animated live in its entry, and attaching an animated curve registers the attribute with the
// scene time. When the time changes, update_linked_attrs walks the registered attributes and has
// each evaluate its curves and store what differs; an edit of a curve comes back through
// on_anim_update instead. Calls that arrive while evaluation locks the attribute are packed into
// records and replayed later through the same public methods. Writes that come from a curve run in
// a KeyScope, so that they are not taken for edits to be keyed.
constexpr double s_tolerance = 1e-8;
// Index that stands for all values of an attribute. No real index reaches it, so the bounds tests
// reject it wherever it is not handled first.
constexpr uint32_t s_all = 0xFFFFFFFFu;
} // namespace

// ---- What a value owns beside its pages ------------------------------------------------------

void OfAttrValueExtraDeleter::operator()(OfAttrValueExtra* extra) const
{
    if (!extra) return;
    // Whoever deletes an expression resets it first, so the bindings forget it.
    if (extra->expression) extra->expression->reset(false);
    delete extra;
}

namespace of_attr_anim {

// The extra block is made on first need, so a plain value carries only a null pointer. Readers
// therefore have to allow for a missing block, while writers come through here.
OfAttrValueExtra& make_extra(OfAttrValueEntry& entry)
{
    if (!entry.extra) entry.extra.reset(new OfAttrValueExtra());
    return *entry.extra;
}

// Both curves of the value are replaced, whatever they held. With no attribute, or with an
// application default outside the known key types, the keys are linear. An ordinary value gets the
// ramp 0 to 0 and 1 to 1; a gradient gets only the key at 0.
void init_curve_value(OfAttrValueEntry& entry, const OfAttr* attr)
{
    OfAttrValueExtra& extra = make_extra(entry);
    FCurveKey::KeyType type = FCurveKey::KEY_TYPE_LINEAR;
    bool gradient = false;
    if (attr) {
        const int wanted = attr->get_parent_object()->get_factory().get_application().get_default_key_interpolation_type();
        if (wanted >= 0 && wanted < FCurveKey::KEY_TYPE_COUNT) type = static_cast<FCurveKey::KeyType>(wanted);
        gradient = attr->get_visual_hint() == OfAttr::VISUAL_HINT_GRADIENT;
    }
    for (std::unique_ptr<FCurve>& curve : extra.curves) {
        curve = std::make_unique<FCurve>();
        curve->set_key(0.0, type, 0.0);
        if (!gradient) curve->set_key(1.0, type, 1.0);
    }
}

// A curve missing in the source leaves the target's curve as it is. Where the target already has
// one, its content is assigned in place, so pointers to that curve object stay good.
void copy_curves(const OfAttrValueEntry& from, OfAttrValueEntry& to)
{
    OfAttrValueExtra& extra = make_extra(to);
    for (int p = 0; p < 2; ++p) {
        const FCurve* source = curve_of(from, p);
        if (!source) continue;
        if (extra.curves[p]) *extra.curves[p] = *source;
        else extra.curves[p] = std::make_unique<FCurve>(*source);
    }
}

// Only the expression goes; the block stays, because it may still hold curves. The reset comes
// first for the same reason as in the deleter.
void drop_expression(OfAttrValueEntry& entry)
{
    if (!entry.extra || !entry.extra->expression) return;
    entry.extra->expression->reset(false);
    entry.extra->expression.reset();
}

} // namespace of_attr_anim

// Strips a value of its animation and expression but keeps the block and its two value curves. The
// attribute may be null, in which case the scene time is not told.
void OfAttr::release_value_extra(OfAttrValueEntry& e, OfAttr* attr)
{
    if (!e.extra) return;
    // Prototypes outlive the scene time when the factory goes.
    if (e.extra->anim && attr && (e.flags & OfAttrValueEntry::VALUE_ANIMATED))
        if (OfTime* time = attr->m_object->get_factory().m_time.get()) time->remove_attr(*attr);
    drop_expression(e);
    e.extra->anim.reset();
    e.flags = static_cast<uint8_t>(e.flags & ~OfAttrValueEntry::VALUE_ANIMATED);
}

// Brings curves, animated marks and expressions over from another share, value by value. Only the
// indices both sides have are touched: from three values to four, the fourth keeps what it had.
void OfAttr::copy_value_extras(const OfAttrShared& from)
{
    const unsigned int count = std::min(from.get_count(), m_shared->get_count());
    for (unsigned int i = 0; i < count; ++i) {
        const OfAttrValueEntry& source = entry(from.values[i]);
        OfAttrValueEntry& target = entry(m_shared->values[i]);
        // Both shares can point at the same entry. Going on would drop the target's expression,
        // which is then also the source's, before it could be copied.
        if (&source == &target) continue;
        // Neither holds a curve or an expression (a copied value mostly):
        // only the animated mark goes, as below.
        if (!source.extra && !target.extra) {
            target.flags = static_cast<uint8_t>(target.flags & ~OfAttrValueEntry::VALUE_ANIMATED);
            continue;
        }
        // The curve: a copy bound to this attribute.
        const AnimFCurve* curve = anim_of(source);
        // This has to be read before the curve is replaced below, because the registration further
        // down depends on the change from the old state to the new one.
        const bool was_animated = anim_of(target) && (target.flags & OfAttrValueEntry::VALUE_ANIMATED);
        if (curve) {
            OfAttrValueExtra& extra = make_extra(target);
            extra.anim = std::make_unique<AnimFCurve>(*curve, *this, &OfAttr::on_anim_update);
        } else if (target.extra) {
            target.extra->anim.reset();
        }
        const bool animated = curve && (source.flags & OfAttrValueEntry::VALUE_ANIMATED);
        target.flags = static_cast<uint8_t>((target.flags & ~OfAttrValueEntry::VALUE_ANIMATED) |
                                            (animated ? OfAttrValueEntry::VALUE_ANIMATED : 0));
        // The scene time counts registrations, so it is told only when the state flips. A value
        // animated before and after keeps its one registration.
        if (animated && !was_animated) get_time().add_attr(*this);
        else if (!animated && was_animated) get_time().remove_attr(*this);
        // The expression: an expression cannot be copied, so a new one is
        // made from the same text.
        OfExpression::Expression* expression = expression_of(source);
        drop_expression(target);
        if (expression) {
            const bool legacy = expression->is_legacy();
            const CoreString compiled = expression->get_expression();
            const CoreString raw = expression->get_raw_expression();
            auto copy = std::make_unique<OfExpression::Expression>(this, i, CoreString());
            // The active state is carried over before the text is set, so the new expression
            // receives its text in the state the source was in.
            if (expression->is_activated()) copy->activate();
            else copy->deactivate();
            // The pointer is kept because ownership moves into the entry on the next line. The
            // text is set only once the value owns the expression.
            OfExpression::Expression* made = copy.get();
            make_extra(target).expression = std::move(copy);
            made->set_expression(compiled, legacy ? raw : CoreString());
        }
    }
}

// ---- Key-update scopes ----------------------------------------------------------------------------

void OfAttr::push_key_update(const bool& follow)
{
    get_runtime().key_update.add(follow);
}

// Pushing created the runtime block if there was none, so popping the last scope gives it up again
// when nothing else uses it. That matters to store_followed_double, which refuses attributes that
// have one.
void OfAttr::pop_key_update()
{
    if (!m_runtime) return;
    if (!m_runtime->key_update.is_empty()) m_runtime->key_update.remove(m_runtime->key_update.get_count() - 1);
    release_runtime_if_idle();
}

// Without an open scope the answer is yes: an ordinary write moves the virtual key. Inside
// push(true) then push(false) it is no, and after one pop it is yes again.
bool OfAttr::keys_follow() const
{
    return !m_runtime || m_runtime->key_update.is_empty() || m_runtime->key_update.get_last();
}

// ---- Deferred calls ----------------------------------------------------------------------------------

struct OfAttrAnimation {
    // A scope in which writes made from the curve itself leave the virtual key alone.
    class KeyScope {
    public:
        explicit KeyScope(OfAttr& attr) : m_attr(attr) { m_attr.push_key_update(false); }
        ~KeyScope() { m_attr.pop_key_update(); }
        KeyScope(const KeyScope&) = delete;
        KeyScope& operator=(const KeyScope&) = delete;

    private:
        OfAttr& m_attr;
    };

    // Holds a deferred attachment. The parser entry is copied because the caller's entry need not
    // live until the replay, and the index is copied because it came by reference.
    struct AddFCurve : CmdDataAttr {
        AddFCurve(const OfAttr& attr, const ParserEntry* e, AnimFCurve* c, const unsigned int& i, void* d)
            : CmdDataAttr(attr), entry(e ? std::make_unique<ParserEntry>(*e) : nullptr), curve(c), index(i), data(d)
        {
        }
        std::unique_ptr<ParserEntry> entry;
        // Owned until replayed: the attribute takes it then.
        std::unique_ptr<AnimFCurve> curve;
        unsigned int index;
        void* data;
    };
    // One record serves three calls. Removing a curve leaves the time at 0.0, and following the
    // time leaves the index at 0 and the data null, as those calls do not use them.
    struct IndexData : CmdDataAttr {
        IndexData(const OfAttr& attr, const unsigned int& i, const double& t, void* d)
            : CmdDataAttr(attr), index(i), time(t), data(d)
        {
        }
        unsigned int index;
        double time;
        void* data;
    };
    // The curve is not owned here, so the pointer may be compared but not followed until a value
    // is found that still holds it.
    struct AnimUpdate : CmdDataAttr {
        AnimUpdate(const OfAttr& attr, AnimFCurve& c) : CmdDataAttr(attr), curve(&c) {}
        AnimFCurve* curve;
    };

    // Ownership is released only when the attribute still exists; otherwise the curve is freed
    // together with the record.
    static void cmd_add_fcurve(OfCommandData* record)
    {
        auto& r = static_cast<AddFCurve&>(*record);
        if (OfAttr* attr = r.get()) attr->_add_fcurve(r.entry.get(), r.index, r.data, r.curve.release());
    }
    static void cmd_remove_fcurve(OfCommandData* record)
    {
        auto& r = static_cast<IndexData&>(*record);
        if (OfAttr* attr = r.get()) attr->remove_fcurve(r.index, r.data);
    }
    // The replay goes through the public method, so the checks for locking, animatability and
    // range are made against the state at that moment and not at the time of the call.
    static void cmd_set_key(OfCommandData* record)
    {
        auto& r = static_cast<IndexData&>(*record);
        if (OfAttr* attr = r.get()) attr->set_key(r.time, r.index, r.data);
    }
    static void cmd_set_time(OfCommandData* record)
    {
        auto& r = static_cast<IndexData&>(*record);
        if (OfAttr* attr = r.get()) attr->set_time(r.time);
    }
    static void cmd_on_anim_update(OfCommandData* record)
    {
        auto& r = static_cast<AnimUpdate&>(*record);
        OfAttr* attr = r.get();
        if (!attr) return;
        // The curve may have gone with its value since the call was queued.
        for (const uint32_t value : attr->m_shared->values)
            if (anim_of(entry(value)) == r.curve) {
                OfAttr::on_anim_update(*attr, *r.curve);
                return;
            }
    }
};

using KeyScope = OfAttrAnimation::KeyScope;

// ---- Attaching and removing curves ----------------------------------------------------------------

OfTime& OfAttr::get_time() const { return m_object->get_factory().get_time(); }

// The scope closes before this returns. A caller that goes on to set keys and wants the virtual
// key left alone has to open its own, as set_key does.
AnimFCurve* OfAttr::add_fcurve(const unsigned int& index, void* data)
{
    KeyScope scope(*this);
    return add_fcurve(nullptr, index, data, nullptr);
}

AnimFCurve* OfAttr::add_fcurve(const ParserEntry& entry, const unsigned int& index, void* data)
{
    return add_fcurve(&entry, index, data, nullptr);
}

// Takes ownership of the curve passed in, or makes a fresh one bound to this attribute. Held in a
// unique_ptr, it is handed on either to the deferred record or to _add_fcurve.
AnimFCurve* OfAttr::add_fcurve(const ParserEntry* entry, const unsigned int& index, void* data, AnimFCurve* curve)
{
    std::unique_ptr<AnimFCurve> owned(curve ? curve : new AnimFCurve(*this, &OfAttr::on_anim_update));
    if (stop_evaluation_if_locked(is_local())) {
        // The raw pointer is saved before release gives the curve to the record. What the caller
        // gets back is owned by that record until the replay.
        AnimFCurve* pending = owned.get();
        defer(&OfAttrAnimation::cmd_add_fcurve,
              new OfAttrAnimation::AddFCurve(*this, entry, owned.release(), index, data));
        return pending;
    }
    return _add_fcurve(entry, index, data, owned.release());
}

// Does the attachment itself and owns the curve from the first line, so each early return frees
// it. The result is null for an index out of range, otherwise the curve the value holds, which
// need not be the one passed in.
AnimFCurve* OfAttr::_add_fcurve(const ParserEntry* serial, const unsigned int& index, void* data, AnimFCurve* curve)
{
    std::unique_ptr<AnimFCurve> owned(curve);
    flush_queue();
    // Nothing to attach to: the curve goes rather than leak.
    if (index >= get_value_count()) return nullptr;
    // The attribute must have values of its own before the entry is looked up; otherwise the curve
    // would land on the source it follows.
    make_local(true, data);
    OfAttrValueEntry& e = entry(m_shared->values[index]);
    OfAttrValueExtra& extra = make_extra(e);
    if (!extra.anim) {
        extra.anim = std::move(owned);
        get_time().add_attr(*this);
    } else {
        // The value already has a curve, so that object stays and only takes over the content.
        // Sleeping around the assignment keeps it from being handled as an edit in the middle, and
        // the curve passed in is freed before waking.
        asleep();
        *extra.anim = *owned;
        get_time().add_attr(*this);
        owned.reset();
        awake(true);
    }
    // Listeners hear of the change only when the value becomes animated; replacing the curve of an
    // animated value raises no event here.
    if (!(e.flags & OfAttrValueEntry::VALUE_ANIMATED)) {
        e.flags |= OfAttrValueEntry::VALUE_ANIMATED;
        OfAttrEvent event(OfAttrEvent::TYPE_ANIMATE);
        event.m_indices.add(index);
        event.m_requester = data;
        raise_object_attr_changed(event);
    }
    AnimFCurve* attached = extra.anim.get();
    // A curve with one bad key is refused whole, and said so: a load that
    // went on with an empty curve would save it empty.
    if (serial && !attached->deserialize(*serial))
        CORE_LOG_ERROR("(" << serial->get_line() << ":" << serial->get_column() << ") The animation curve of '"
                           << get_full_name() << "' holds a key it cannot read (an unknown type, a value that is not "
                           << "a finite number, a time before the one before, or a missing value).\n");
    m_object->send_event("EVT_ID_OF_OBJECT_ATTR_CURVE_ADDED", this, this);
    return attached;
}

// The curve starts with a key at the current time holding the live value, so attaching it does not
// move the value. At time 2.0 with a live value of 3.5, the key is 2.0 to 3.5.
AnimFCurve* OfAttr::add_fcurve_with_key(const unsigned int& index, void* data)
{
    KeyScope scope(*this);
    AnimFCurve* curve = add_fcurve(nullptr, index, data, nullptr);
    if (curve) curve->set_key(get_time().get_current(), FCurveKey::KEY_TYPE_LINEAR, get_double(index, VALUE_PAGE_LIVE));
    return curve;
}

// Handles one value and answers false, without an event, when it has no curve of its own entry to
// remove.
bool OfAttr::_remove_fcurve(const unsigned int& index, void* data)
{
    if (index >= m_shared->get_count() || !anim_of(entry(m_shared->values[index]))) return false;
    // Sent before the curve is destroyed, while the attribute still has it.
    m_object->send_event("EVT_ID_OF_OBJECT_ATTR_CURVE_REMOVED", this, this);
    make_local(true, data);
    // The entry is looked up again and not kept from the test above, since making the attribute
    // local may put other entries behind its values.
    OfAttrValueEntry& e = entry(m_shared->values[index]);
    if (e.extra) e.extra->anim.reset();
    get_time().remove_attr(*this);
    if (e.flags & OfAttrValueEntry::VALUE_ANIMATED) {
        e.flags = static_cast<uint8_t>(e.flags & ~OfAttrValueEntry::VALUE_ANIMATED);
        OfAttrEvent event(OfAttrEvent::TYPE_ANIMATE);
        event.m_indices.add(index);
        event.m_requester = data;
        raise_object_attr_changed(event);
    }
    return true;
}

// Accepts one index or the mark for all values. For all, values without a curve are passed over by
// _remove_fcurve, so a mixed attribute needs no test here.
void OfAttr::remove_fcurve(const unsigned int& index, void* data)
{
    if (stop_evaluation_if_locked(true)) {
        defer(&OfAttrAnimation::cmd_remove_fcurve, new OfAttrAnimation::IndexData(*this, index, 0.0, data));
        return;
    }
    flush_queue();
    if (index != s_all) {
        _remove_fcurve(index, data);
        return;
    }
    for (unsigned int i = 0; i < m_shared->get_count(); ++i) _remove_fcurve(i, data);
}

// A value that follows an animated source is localized with a copy of the
// curve, and the copy loses its animation: the source stays animated.
void OfAttr::remove_anim(const unsigned int& index, void* data)
{
    if (has_serialized_fcurve(index)) remove_fcurve(index, data);
}

// ---- Keys ---------------------------------------------------------------------------------------------

void OfAttr::set_key(const double& time, const unsigned int& index, void* data)
{
    if (stop_evaluation_if_locked(true)) {
        defer(&OfAttrAnimation::cmd_set_key, new OfAttrAnimation::IndexData(*this, index, time, data));
        return;
    }
    if (!is_animatable()) return;
    flush_queue();
    if (index == s_all) {
        // Each value goes through the whole method again, so each gets its own curve if it has
        // none.
        for (unsigned int i = 0; i < get_value_count(); ++i) set_key(time, i, data);
        return;
    }
    if (index >= get_value_count()) return;
    // Read before anything is localized or attached, so the key records the value as it stood when
    // the call ran.
    const double value = get_double(index, VALUE_PAGE_LIVE);
    // This sees the source's curve as well when the attribute follows one, which is why the curve
    // is fetched anew from the own entry after make_local.
    if (get_fcurve(index)) {
        KeyScope scope(*this);
        // A key set through an instance goes on the instance's own curve.
        make_local(true, data);
        anim_of(entry(m_shared->values[index]))->set_key(time, FCurveKey::KEY_TYPE_LINEAR, value);
        return;
    }
    // With no curve yet, one is attached first. The result can be null, and then no key is set.
    if (AnimFCurve* curve = add_fcurve(index, data)) {
        KeyScope scope(*this);
        curve->set_key(time, FCurveKey::KEY_TYPE_LINEAR, value);
    }
}

// Places the temporary key at the current time with the value given. Its type follows the
// application setting: 0 takes the default key type, 1 that of the next key, 2 that of the
// previous one, and anything else is smooth. A default type out of range also falls back to
// smooth.
void OfAttr::_update_virtual_key(AnimFCurve* curve, const double& value)
{
    if (!curve) return;
    const double t = get_time().get_current();
    const AppBase& app = m_object->get_factory().get_application();
    FCurveKey::KeyType type = FCurveKey::KEY_TYPE_SMOOTH;
    switch (app.get_default_virtual_key_interpolation_type()) {
    case 0: {
        const int wanted = app.get_default_key_interpolation_type();
        type = wanted >= 0 && wanted < FCurveKey::KEY_TYPE_COUNT ? static_cast<FCurveKey::KeyType>(wanted)
                                                                 : FCurveKey::KEY_TYPE_SMOOTH;
        break;
    }
    case 1: type = curve->get_next_key_type(t); break;
    case 2: type = curve->get_previous_key_type(t); break;
    default: break;
    }
    curve->set_virtual_key(t, value, type);
}

// ---- Reads ------------------------------------------------------------------------------------------

AnimFCurve* OfAttr::get_fcurve(const unsigned int& index) const
{
    const OfAttrShared* share = get_source_share();
    return index < share->get_count() ? anim_of(entry(share->values[index])) : nullptr;
}

// For all values the question is whether at least one has a curve; an attribute with curves on one
// value of three answers true.
bool OfAttr::has_fcurve(const unsigned int& index) const
{
    if (index != s_all) return get_fcurve(index) != nullptr;
    const OfAttrShared* share = get_source_share();
    for (const uint32_t value : share->values)
        if (anim_of(entry(value))) return true;
    return false;
}

// Tests the mark alone. A value can hold a curve without being driven by it, and then get_fcurve
// finds one while this is false.
bool OfAttr::is_driver_anim_fcurve(const unsigned int& index) const
{
    const OfAttrShared* share = get_source_share();
    return index < share->get_count() && (entry(share->values[index]).flags & OfAttrValueEntry::VALUE_ANIMATED);
}

// Counts a value as animated when it carries the mark or when an active expression depends on the
// time. A switched-off expression, or one that reads no time, does not count. For all values one
// is enough.
bool OfAttr::is_animated(const unsigned int& index) const
{
    const OfAttrShared* share = get_source_share();
    const auto animated = [](const OfAttrValueEntry& e) {
        if (e.flags & OfAttrValueEntry::VALUE_ANIMATED) return true;
        const OfExpression::Expression* expression = expression_of(e);
        return expression && expression->is_activated() && expression->is_time_dependent();
    };
    if (index != s_all) return index < share->get_count() && animated(entry(share->values[index]));
    for (const uint32_t value : share->values)
        if (animated(entry(value))) return true;
    return false;
}

// Instances are changed along with their source, and their own instances in turn through the
// recursion. An instance without the matching attribute is skipped.
void OfAttr::set_animatable(const bool& animatable)
{
    m_flags = animatable ? (m_flags | FLAG_ANIMATABLE) : (m_flags & ~static_cast<uint32_t>(FLAG_ANIMATABLE));
    for (OfObject* instance : m_object->get_instances())
        if (OfAttr* mirror = get_same_attr(instance)) mirror->set_animatable(animatable);
}

// ---- Following the time ----------------------------------------------------------------------------

void OfAttr::set_time(const double& time)
{
    if (stop_evaluation_if_locked(false)) {
        defer(&OfAttrAnimation::cmd_set_time, new OfAttrAnimation::IndexData(*this, 0, time, nullptr));
        return;
    }
    set_value_time(time);
}

// Moves the driven values to the given time. An attribute that follows a source has nothing to do,
// as its values are read from there. Each value is treated separately, so one can change while its
// neighbour only reports a possible difference nearby.
void OfAttr::set_value_time(const double& time)
{
    if (!is_local()) return;
    for (unsigned int i = 0; i < m_shared->get_count(); ++i) {
        OfAttrValueEntry& e = entry(m_shared->values[i]);
        const OfExpression::Expression* expression = expression_of(e);
        AnimFCurve* curve = anim_of(e);
        // An active expression takes precedence over the curve: both may be present, and writing
        // the curve's result would fight with what the expression computes.
        if ((expression && expression->is_activated()) || !(e.flags & OfAttrValueEntry::VALUE_ANIMATED) || !curve)
            continue;
        // The temporary key belonged to the time just left. It goes before the evaluation, so the
        // value comes from the curve's own keys.
        curve->remove_virtual_key();
        const double c = curve->eval(time);
        const double d = get_double(i, VALUE_PAGE_LIVE);
        // Differences up to 1e-8 count as equal, which keeps rounding from raising an event on
        // each time change.
        if (std::fabs(c - d) > s_tolerance) {
            const bool stored = store_followed_double(i, c);
            // A stored value nobody hears about needs no scope and no record.
            if (stored && send_unheard_change(OfAttrEvent::TYPE_SET_VALUE, &i, 1, m_output_dirtiness, 0,
                                              OfAttrEvent::EVENT_FLAG_INDIRECT))
                continue;
            KeyScope scope(*this);
            if (!stored) {
                // The general setter runs asleep, so its own event is dropped. The one queued
                // below, marked as indirect, then reports the change once for both ways of
                // storing.
                asleep();
                _set_double(&c, &i, 1, nullptr, VALUE_PAGE_COMMITTED, 0);
                awake(true);
            }
            queue_event(OfAttrEvent::TYPE_SET_VALUE, nullptr, 0, take_index_list(i), OfAttrEvent::EVENT_FLAG_INDIRECT);
            continue;
        }
        // Static here, but what reads the neighbouring frames (motion blur) may differ.
        const double s = get_time().get_spf();
        for (const double probe : {time - s, time - 2.0 * s, time + s, time + 2.0 * s})
            if (std::fabs(curve->eval(probe) - c) > s_tolerance) {
                // A change without values: it reaches what depends on the attribute, no reader of a value.
                queue_event(OfAttrEvent::TYPE_ANIMATE, nullptr, 0, CoreVector<unsigned int>(),
                            OfAttrEvent::EVENT_FLAG_INDIRECT);
                break;
            }
    }
}

// The short way to store a followed value. It returns false, with nothing stored, when a condition
// fails, and the caller then has to use the general setter.
bool OfAttr::store_followed_double(const unsigned int& index, const double& value)
{
    // The setter asleep would store the value, drop its own change on waking
    // and leave the virtual key alone: for an idle double attribute without
    // validators or range on the application thread, that is the store alone.
    if (get_type() != TYPE_DOUBLE || m_runtime || (m_flags & FLAG_NUMERIC_RANGE) || !m_def->rare().validators.is_empty())
        return false;
    const OfApp& app = m_object->get_factory().get_application();
    if (app.is_evaluating() || !app.is_app_thread()) return false;
    flush_queue();
    // Asked again because flushing the queue can run calls that create the runtime block or end
    // the attribute's having values of its own.
    if (m_runtime || !is_local()) return false;
    // Comes before the store, so that the state is taken with the old value still in place.
    update_saved_state(VALUE_PAGE_COMMITTED, false);
    store_double(entry(m_shared->values[index]), value, VALUE_PAGE_COMMITTED);
    return true;
}

// Called for a changed curve with the attribute it was bound to. It announces the animation change
// first and then brings the value that holds this curve to the current time. A curve belongs to
// one value, so the search ends at the first match.
void OfAttr::on_anim_update(OfAttr& attr, AnimFCurve& curve)
{
    if (attr.stop_evaluation_if_locked(true)) {
        attr.defer(&OfAttrAnimation::cmd_on_anim_update, new OfAttrAnimation::AnimUpdate(attr, curve));
        return;
    }
    attr.flush_queue();
    OfAttrEvent event(OfAttrEvent::TYPE_ANIMATE);
    attr.raise_object_attr_changed(event);
    for (unsigned int i = 0; i < attr.m_shared->get_count(); ++i) {
        if (anim_of(entry(attr.m_shared->values[i])) != &curve) continue;
        const double b = curve.eval(attr.get_time().get_current());
        const double c = attr.get_double(i, VALUE_PAGE_LIVE);
        if (std::fabs(b - c) > s_tolerance) {
            // The write comes from the curve, so it must not put a virtual key back on that same
            // curve.
            KeyScope scope(attr);
            attr._set_double(&b, &i, 1, nullptr, VALUE_PAGE_COMMITTED, 0);
        }
        return;
    }
}

// ---- Evaluation at a time ----------------------------------------------------------------------------

double OfAttr::get_double_at(const double& time, const unsigned int& index) const
{
    const OfAttrShared* share = get_source_share();
    if (index >= share->get_count()) return 0.0;
    const OfAttrValueEntry& e = entry(share->values[index]);
    if (OfExpression::Expression* expression = expression_of(e); expression && expression->is_activated()) {
        // Expressions take a frame beside the time: at time 2.0 with FPS at 25 the frame is 50.
        // Without that variable the rate stays 0.0, and so does the frame. A result that is not a
        // vector, or has no elements, reads as 0.0.
        double fps = 0.0;
        if (const OfVars* vars = m_object->get_factory().find_vars())
            if (const OfAttr* variable = vars->get("FPS")) fps = variable->get_double(0);
        const Result result = OfExpression::evaluate_at(*expression, time, time * fps);
        return result.get_type() == Result::TYPE_VECTOR && !result.get_vector().is_empty() ? result.get_vector()[0]
                                                                                          : 0.0;
    }
    if (const AnimFCurve* curve = anim_of(e)) return curve->eval(time);
    return get_double(index, VALUE_PAGE_LIVE);
}

// Finds a cycle by running the expression once and seeing whether the thread's cycle counter
// moved. Missing, inactive or invalid expressions are answered with false and not run.
bool OfAttr::is_expression_cyclic(unsigned int index) const
{
    const OfAttrShared* share = get_source_share();
    if (index >= share->get_count()) return false;
    OfExpression::Expression* expression = expression_of(entry(share->values[index]));
    if (!expression || !expression->is_activated() || !expression->is_valid()) return false;
    // An evaluation at an explicit time meets the expression again inside
    // itself if it closes a cycle, and writes nothing.
    OfExpression::EvaluationState& state = OfExpression::thread_state();
    // The earlier setting is put back afterwards, so a check made inside another one does not end
    // the outer count. Comparing with the count before, and not with zero, leaves out cycles met
    // earlier.
    const bool counting = state.counting_cycles;
    const unsigned int before = state.cycles;
    state.counting_cycles = true;
    const OfTime& now = m_object->get_factory().get_time();
    OfExpression::evaluate_at(*expression, now.get_current(), now.get_current_frame());
    state.counting_cycles = counting;
    return state.cycles != before;
}

// Each component is evaluated on its own, so one may come from an expression and another from a
// curve. Components the attribute lacks are 0.0: two values give x, y and 0.
RUzuzVec3<double> OfAttr::get_vec3d_at(const double& time)
{
    return RUzuzVec3<double>(get_double_at(time, 0), get_double_at(time, 1), get_double_at(time, 2));
}

RUzuzVec4<double> OfAttr::get_vec4d_at(const double& time)
{
    return RUzuzVec4<double>(get_double_at(time, 0), get_double_at(time, 1), get_double_at(time, 2),
                             get_double_at(time, 3));
}

void OfAttr::drive_bool(const bool& value, const unsigned int& index, void* data)
{
    _set_bool(&value, &index, 1, data, VALUE_PAGE_COMMITTED, true);
}

// ---- The scene time's animated attributes -------------------------------------------------------------

OfTime::LinkedAttr OfTime::make_linked(OfAttr& attr, const int32_t& count)
{
    const OfAttrWeak weak(attr);
    return {&attr, count, weak.handle, weak.generation};
}

// Attributes are grouped by their object and counted, since several values of one attribute can be
// animated. With curves attached to x and y the record stands at 2, and the attribute is still
// visited once per time change.
void OfTime::add_attr(OfAttr& attr)
{
    std::vector<LinkedAttr>& records = m_linked[attr.get_parent_object()];
    for (LinkedAttr& record : records)
        if (record.attr == &attr) {
            ++record.count;
            return;
        }
    records.push_back(make_linked(attr, 1));
}

// Takes off one registration and drops the record when the count reaches zero. An attribute that
// was never registered is ignored.
void OfTime::remove_attr(OfAttr& attr)
{
    const auto found = m_linked.find(attr.get_parent_object());
    if (found == m_linked.end()) return;
    std::vector<LinkedAttr>& records = found->second;
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].attr != &attr) continue;
        if (--records[i].count > 0) return;
        // The last record fills the gap, so removal does not shift the others and their order is
        // not kept. Erasing the object's empty group ends the use of the reference, hence the
        // return straight after.
        records[i] = records.back();
        records.pop_back();
        if (records.empty()) m_linked.erase(found);
        return;
    }
}

// Brings each registered attribute to the current time. Those deleted during the walk resolve to
// null through their weak handle and are skipped.
void OfTime::update_linked_attrs()
{
    // Attributes may come and go while they follow the time: walk a copy,
    // in storage kept from one time change to the next (a change made while
    // following the time starts with storage of its own).
    std::vector<OfAttrWeak> attrs;
    // Swapping leaves the member empty, so a nested time change cannot disturb the list being
    // walked here.
    attrs.swap(m_following);
    attrs.clear();
    for (const auto& pair : m_linked)
        for (const LinkedAttr& record : pair.second) {
            OfAttrWeak& weak = attrs.emplace_back();
            weak.handle = record.handle;
            weak.generation = record.generation;
        }
    // On the application thread with no evaluation running nothing defers:
    // the values follow the time without each asking.
    const OfApp& app = m_factory.get_application();
    const bool app_thread = app.is_app_thread();
    // The walk runs on one thread: the sends it makes need not ask which.
    const of_read_scope::Scope scope(app);
    for (const OfAttrWeak& weak : attrs)
        if (OfAttr* attr = weak.get()) {
            // Whether an evaluation is running is asked for each attribute, since following the
            // time may itself start one; the thread cannot change during the walk.
            if (app_thread && !app.is_evaluating()) attr->set_value_time(m_current);
            else attr->set_time(m_current);
        }
    attrs.clear();
    // The larger buffer is kept. A nested call may have handed back storage of its own by now, and
    // it is replaced only if this one holds more.
    if (attrs.capacity() > m_following.capacity()) m_following.swap(attrs);
}

// ---- Automatic keying ---------------------------------------------------------------------------------

void OfObjectFactory::accept_keyables(const bool& accept) { m_keyable_acceptance += accept ? 1 : -1; }

// Notes a value to be keyed later, with one record per attribute and each index once. Indices 0, 2
// and 0 of the same attribute leave one record holding 0 and 2. Nothing is noted unless acceptance
// is above zero.
void OfObjectFactory::add_keyable(OfAttr& attr, const unsigned int& index)
{
    if (m_keyable_acceptance <= 0) return;
    for (Keyable& keyable : m_keyables)
        if (keyable.attr == &attr) {
            if (!keyable.indices.exists(index)) keyable.indices.add(index);
            return;
        }
    Keyable keyable;
    keyable.attr = &attr;
    keyable.indices.add(index);
    m_keyables.add(keyable);
}

void OfObjectFactory::clear_keyables() { m_keyables.remove_all(); }

// Keys the recorded values and empties the list. The time is read once before the loop, so all
// keys land on the same time, and set_key takes each value as it is when its turn comes.
void OfObjectFactory::set_key_to_keyables()
{
    // Keying changes values, which would record them again: key a copy.
    const CoreVector<Keyable> keyables = m_keyables;
    m_keyables.remove_all();
    const double time = get_time().get_current();
    for (const Keyable& keyable : keyables) {
        for (const unsigned int index : keyable.indices) {
            CORE_LOG_INFO("    " << keyable.attr->get_full_name() << "[" << index << "]\n");
            keyable.attr->set_key(time, index, nullptr);
        }
    }
}

