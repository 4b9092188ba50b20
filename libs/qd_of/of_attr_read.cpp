// Reading plain values (numbers, texts) into an attribute of an object being
// read asleep, that still shares its class's values: the values are made its
// own at their final size, written once, and announced by one change record.

#include <cmath>

#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_expression.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/private/of_attr_def.h"
#include "qd_of/private/of_attr_storage.h"
#include "qd_of/private/of_expression_state.h"
#include "qd_of/private/of_read_scope.h"
#include "qd_text_parser/parser_entry.h"

using namespace of_attr_storage;

namespace {

constexpr double s_tolerance = 1e-8;  // as the sets compare doubles
// Longer arrays take the general read.
constexpr unsigned int s_short_array = 16;

// The number a count-fixing hint asks for, or 0.
unsigned int hinted_count(const OfAttr::VisualHint& hint)
{
    switch (hint) {
    case OfAttr::VISUAL_HINT_COLOR:
    case OfAttr::VISUAL_HINT_RGB: return 3;
    case OfAttr::VISUAL_HINT_L: return 1;
    case OfAttr::VISUAL_HINT_LA: return 2;
    case OfAttr::VISUAL_HINT_RGBA: return 4;
    default: return 0;
    }
}

} // namespace

bool OfAttr::read_shared_values(const ParserEntry& source)
{
    const OfAttrDef& def = *m_def;
    const Type type = def.type;
    if (type != TYPE_DOUBLE && type != TYPE_LONG && type != TYPE_BOOL && type != TYPE_STRING) return false;
    // Only a value shared with a class, asleep, with nothing queued, no
    // override and no validator of its own (a validator may read the value
    // half written) reads here.
    if (is_local() || def.owner == this || !def.owner || !def.owner->m_object->is_proto()) return false;
    if (m_override != OfAttrPtr::s_null || !def.rare().validators.is_empty()) return false;
    if (!m_runtime || m_runtime->sleep <= 0 || m_runtime->reading) return false;
    if (def.visual_hint == VISUAL_HINT_FILENAME_SAVE || def.visual_hint == VISUAL_HINT_FILENAME_OPEN) return false;
    if (m_object->get_factory().get_command_count() != 0) return false;
    const OfAttrShared& borrowed = *m_shared;
    const unsigned int count = borrowed.get_count();
    const unsigned int given = source.get_value_count();
    if (const unsigned int hinted = hinted_count(def.visual_hint)) {
        if (hinted != count) return false;
    } else if (count == 0 || (def.container == CONTAINER_ARRAY && count != given && def.owner->get_value_count() == 0) ||
               (def.container == CONTAINER_LIST && count != given)) {
        return false;
    }
    const unsigned int n = count < given ? count : given;
    if (count > s_short_array) return false;
    for (const uint32_t handle : borrowed.values)
        if (entry(handle).extra) return false;
    // A text set over a disabled value enables it: the set does that.
    if (type == TYPE_STRING && borrowed.disabled) return false;
    const bool legacy = type == TYPE_STRING && can_manage_expression();

    // The values as the sets would leave them over copies of the class's:
    // a number equal to the class's keeps the class's, a clamped one takes
    // the general read (its validator event sees the values half written).
    OfAttrValueEntry::Slot slots[s_short_array][2];
    // Texts are read where the tree keeps them: no value object is made.
    const char* text_data[s_short_array];
    unsigned int text_length[s_short_array];
    bool texts_changed = false;
    for (unsigned int i = 0; i < count; ++i) {
        const OfAttrValueEntry& from = entry(borrowed.values[i]);
        slots[i][0] = from.pages[0];
        slots[i][1] = from.pages[1];
        text_data[i] = nullptr;
        if (i >= n) continue;
        const ParserValue::Type kind = source.get_value_type(i);
        if (type == TYPE_STRING) {
            // A legacy text that becomes an expression takes the set.
            const char* data = nullptr;
            unsigned int length = 0;
            if (kind != ParserValue::TYPE_STRING || !source.get_string_chars(i, data, length)) return false;
            if (legacy && OfExpression::may_become_legacy_expression(data, length) &&
                !OfExpression::Expression::handle_legacy_expression(*this, CoreString(data, static_cast<int>(length)))
                     .is_empty())
                return false;
            text_data[i] = data;
            text_length[i] = length;
            const of_attr_text::View text(data, length);
            texts_changed |= !of_attr_text::equals(from.pages[0], text) || !of_attr_text::equals(from.pages[1], text);
        } else if (type == TYPE_DOUBLE) {
            // A number, as is_value_double tells (NaN is none), read once.
            if (kind != ParserValue::TYPE_DOUBLE && kind != ParserValue::TYPE_INT) return false;
            double v = kind == ParserValue::TYPE_DOUBLE ? source.get_double(i) : source.get_int(i);
            if (std::isnan(v)) return false;
            if (std::fabs(from.pages[0].d - v) <= s_tolerance && std::fabs(from.pages[1].d - v) <= s_tolerance) continue;
            if (validate(v, i)) return false;
            slots[i][0].d = slots[i][1].d = v;
        } else if (type == TYPE_LONG) {
            if (kind != ParserValue::TYPE_INT) return false;
            int32_t v = source.get_int(i);
            if (from.pages[0].l == v && from.pages[1].l == v) continue;
            if (validate(v, i)) return false;
            slots[i][0].l = slots[i][1].l = v;
        } else {
            if (kind != ParserValue::TYPE_BOOL) return false;
            bool v = source.get_bool(i);
            if (from.pages[0].b == v && from.pages[1].b == v) continue;
            if (validate(v, i)) return false;
            slots[i][0].b = slots[i][1].b = v;
        }
    }

    // Made local: a share of its own holding the values above, the class's
    // filters, disabled values and settings, as a copy would hold them.
    const uint32_t handle = share_pool().allocate();
    OfAttrShared* share = new (share_pool().get(handle)) OfAttrShared();
    share->handle = handle;
    share->owner = m_handle;
    share->values.reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
        const uint32_t value = new_value(type);
        OfAttrValueEntry& to = entry(value);
        if (type == TYPE_STRING) {
            const OfAttrValueEntry& from = entry(borrowed.values[i]);
            if (text_data[i]) {
                of_attr_text::set(to.pages[0], of_attr_text::View(text_data[i], text_length[i]));
                of_attr_text::share(to.pages[1], to.pages[0]);
            } else {
                for (int p = 0; p < 2; ++p) of_attr_text::share(to.pages[p], from.pages[p]);
            }
        } else {
            to.pages[0] = slots[i][0];
            to.pages[1] = slots[i][1];
        }
        to.flags = static_cast<uint8_t>(entry(borrowed.values[i]).flags & OfAttrValueEntry::VALUE_LOCKED);
        share->values.add(value);
    }
    share->visible.store(nullptr, std::memory_order_relaxed);  // not yet published: no fence
    if (!borrowed.filters.is_empty()) share->filters = borrowed.filters;
    if (borrowed.disabled) share->disabled = std::make_unique<CoreVector<uint32_t>>(*borrowed.disabled);
    if (borrowed.settings) share->settings = std::make_unique<OfAttrSettings>(*borrowed.settings);
    m_shared = share;
    m_share_owner = m_handle;
    m_source = OfAttrPtr::s_null;
    // The copy and the localizing each count the attribute.
    ++m_object->m_local_attr_count;
    if (!is_private()) ++m_object->m_public_local_attr_count;
    change_local_count(1);
    m_state = static_cast<uint16_t>(m_state & ~(STATE_LOCAL_MUTED | STATE_DISABLED | STATE_LOCKED));
    if (texts_changed) {
        // Changed texts are announced to the object as their set announces
        // them, while the read keeps the listeners' own records out.
        const unsigned int kept = m_runtime->events.get_count();
        m_runtime->reading = true;
        static const CoreString s_validator_set("EVT_ID_OF_OBJECT_ATTR_VALIDATOR_SET_VALUE");
        // Mostly unheard: asked with the name's mark made once, as the send asks.
        static const EventObject::NameMark s_validator_mark(s_validator_set);
        const bool heard = m_object->is_heard(s_validator_mark, true);
        if (heard) m_object->send_event(s_validator_set, this, this);
        flush_queue();
        if (m_runtime) {
            m_runtime->reading = false;
            while (m_runtime->events.get_count() > kept) m_runtime->events.remove(m_runtime->events.get_count() - 1);
        }
        // Where the announcement ran nobody's code, the set's record is filed
        // below as a number's is.
        if (heard || !m_runtime || m_runtime->sleep <= 0) {
            send_event_set_value(nullptr, n, VALUE_PAGE_COMMITTED, nullptr, 0, 0);
            return true;
        }
    }

    // The record the read's announcement files, made where it is kept; the
    // dirtiness it asks for waits for the wake.
    OfAttrRuntime& runtime = *m_runtime;
    runtime.events.add(OfAttrEvent(OfAttrEvent::TYPE_SET_VALUE));
    OfAttrEvent& record = runtime.events.get_last();
    record.m_indices.swap(runtime.spare_indices);
    record.m_indices.reserve(n);
    for (unsigned int i = 0; i < n; ++i) record.m_indices.add(i);
    record.m_count = n;
    record.m_flags = indirect_flag();
    // What the dirtiness send does for a value attribute of an object asleep
    // on the application's thread while nothing evaluates: held for the wake.
    const OfApp& app = m_object->get_factory().get_application();
    if (m_object->is_proto() || app.is_evaluating() || !(of_read_scope::is_app_thread(app) || app.is_app_thread())) {
        send_dirtiness(m_output_dirtiness, 0);
        return true;
    }
    flush_queue();
    if (m_runtime && m_runtime->sleep > 0) {
        m_runtime->pending = true;
        m_runtime->pending_dirtiness |= m_output_dirtiness;
    } else {
        send_dirtiness(m_output_dirtiness, 0);
    }
    return true;
}
