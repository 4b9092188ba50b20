// How a number result reaches the attribute value its expression drives.
// The full set records the change and sends it through the attribute's
// dispatch; a result that the object alone would hear takes the set's
// effects directly: the value, the saved state, the object's own handling of
// the change, its dirtiness and keying, in the same order.

#include <cmath>

#include "qd_of/of_app.h"
#include "qd_of/of_class.h"
#include "qd_of/of_expression.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/private/of_attr_anim.h"
#include "qd_of/private/of_attr_def.h"
#include "qd_of/private/of_attr_storage.h"
#include "qd_of/private/of_expression_state.h"

namespace OfExpression {

namespace {

// The attribute setters' tolerance for an unchanged double.
constexpr double s_double_tolerance = 1e-8;

bool validates(const OfAttr& attr, const OfAttrDef& def)
{
    return attr.is_range_enabled() || def.any_validator_enabled();
}

} // namespace

bool Expression::store_unheard(const double& value)
{
    OfAttr& attr = *m_target_attr;
    const OfAttrDef& def = *attr.m_def;
    if (def.type != OfAttr::TYPE_DOUBLE) return false;
    // The object's factory, which the expression keeps.
    OfObjectFactory& factory = *m_factory;
    QuietStores& quiet = thread_state().quiet;
    // On the application thread, neither deferred nor stopping an
    // evaluation, and nothing queued that the set would replay first.
    if (quiet.factory != &factory) {
        if (factory.get_application().is_evaluating() || attr.stop_evaluation_if_locked(false)) return false;
        if (quiet.in_pass) quiet.factory = &factory;
    }
    if (factory.has_queued_commands()) return false;
    OfObject& object = *attr.m_object;
    // No change in flight (no sleep, no records, no key scopes) on a value
    // of its own.
    if (attr.m_runtime || !attr.is_local() || m_target_index >= attr.m_shared->get_count()) return false;
    OfAttrValueEntry& entry = of_attr_storage::entry(attr.m_shared->values[m_target_index]);
    // An animated value moves its virtual key whatever it holds.
    if (of_attr_anim::anim_of(entry)) return false;
    if (std::fabs(entry.pages[0].d - value) <= s_double_tolerance &&
        std::fabs(entry.pages[1].d - value) <= s_double_tolerance)
        return true;
    // Heard by nothing but the object: no hook, no listener, and of the
    // factory's listeners at most this binding, with nothing to mark.
    if (validates(attr, def) || object.is_proto() || object.is_remote() || attr.is_override() ||
        attr.is_change_heard(quiet.in_pass ? &quiet : nullptr) ||
        !of_attr_storage::reaches_nothing(attr))
        return false;
    const int dirtiness = attr.m_output_dirtiness;
    attr.update_saved_state(OfAttr::VALUE_PAGE_COMMITTED, false);
    attr.store_double(entry, value, OfAttr::VALUE_PAGE_COMMITTED);
    // What the dispatch does for the object: its date, dirtiness and keys.
    attr.take_unheard_change(OfAttrEvent::TYPE_SET_VALUE, 0, &m_target_index, 1, dirtiness, 0);
    return true;
}

} // namespace OfExpression
