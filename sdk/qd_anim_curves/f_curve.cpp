/*
 * Keeps a curve as keys in rising x order and evaluates it with one cubic per segment, shaped by
 * the type of the key at the segment's end. Edits go through edited(), which raises the version
 * and places the optional virtual key among the stored ones. eval works straight from the keys,
 * while lut_eval uses a table that it rebuilds when the table's version is not the curve's.
 * Methods such as set_key and remove_key call on_curve_modified last, when the curve is consistent
 * again.
 */
#include "qd_anim_curves/f_curve.h"

#include <algorithm>
#include <cmath>

#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

CORE_IMPLEMENT_CLASS(FCurve, CoreBaseObject)

namespace {

// One segment from key k to key k + 1, ready to evaluate. eval builds it on
// the fly and the lookup table keeps it, so both give the same bits.
struct Segment {
    // y0 is the start key's own value. It differs from c[0] in a step to the next value, where
    // c[0] is already the end key's value.
    double x0, x1, y0;
    double c[4];  // a + t (b + t (c + t d))

    // Needs x0 <= x < x1. eval and lut_eval pick the last segment that starts at or before x, so a
    // zero-width segment between keys at one x is never divided by here.
    double value_at(const double& x) const
    {
        // The segment's own start is its key, whatever the type (a step to
        // the next value starts right after it).
        if (x == x0) return y0;
        const double t = (x - x0) / (x1 - x0);
        return c[0] + t * (c[1] + t * (c[2] + t * c[3]));
    }
};

// An out-of-range type becomes linear, so the stored type can be relied on to be one of the
// enumerators.
FCurveKey::KeyType valid_type(const FCurveKey::KeyType& type)
{
    return type >= 0 && type < FCurveKey::KEY_TYPE_COUNT ? type : FCurveKey::KEY_TYPE_LINEAR;
}

// Checked before an x is stored in a key: a NaN among the keys would break the ordering that the
// binary searches need.
bool is_finite_number(const double& value)
{
    return std::isfinite(value);
}

const char* const s_entry_name = "fcurve";
const char* const s_key_name = "key";

} // namespace

// The owner is set when the curve hands out the key by non-const reference. Telling it raises the
// version, without which lut_eval would go on using the old table. A detached key has no owner and
// just takes the value.
void FCurveKey::set_value(const double& value)
{
    m_value = value;
    if (m_owner != nullptr) m_owner->edited();
}

CoreString FCurveKey::get_key_type_ui_name(const KeyType& type)
{
    switch (type) {
    case KEY_TYPE_LINEAR: return "Linear";
    case KEY_TYPE_STEP: return "Step";
    case KEY_TYPE_SMOOTH: return "Smooth";
    case KEY_TYPE_EASE: return "Ease";
    case KEY_TYPE_STEP_NEXT: return "Step Next";
    default: return "Unknown";
    }
}

struct FCurve::Lut {
    // Segment k runs from effective key k to k + 1, so there are count - 1 of them, and none for a
    // single key.
    std::vector<Segment> segments;
    double first_x = 0.0, first_y = 0.0, last_x = 0.0, last_y = 0.0;
    unsigned int count = 0;  // effective keys
    // Uniform cells over [first_x, last_x]; each holds the last segment whose
    // start falls in or before it.
    std::vector<unsigned int> cells;
    // Cells per unit of x. It is 0 when the width is zero or overflows, and then every x falls in
    // cell 0.
    double cell_scale = 0.0;

    // Needs at least one cell. The negated test also sends NaN to cell 0, and the upper bound is
    // tested before the cast because casting a double that does not fit is undefined. With 4 cells
    // over [0, 10] the scale is 0.4, so x = 6 gives 2.4 and cell 2.
    unsigned int cell_of(const double& x) const
    {
        const double v = (x - first_x) * cell_scale;
        if (!(v > 0.0)) return 0;
        const double top = static_cast<double>(cells.size() - 1);
        if (v >= top) return static_cast<unsigned int>(cells.size() - 1);
        return static_cast<unsigned int>(v);
    }

    unsigned long long get_memory_size() const
    {
        return sizeof(*this) + segments.capacity() * sizeof(Segment) + cells.capacity() * sizeof(unsigned int);
    }
};

FCurve::FCurve() = default;

// The lookup table and its version are not copied, so the copy builds its own at its first
// lut_eval. The virtual key's position is copied because edited() does not run here.
FCurve::FCurve(const FCurve& other)
    : CoreBaseObject(other),
      m_keys(other.m_keys),
      m_next_id(other.m_next_id),
      m_ids_wrapped(other.m_ids_wrapped),
      m_has_virtual(other.m_has_virtual),
      m_virtual(other.m_virtual),
      m_virtual_pos(other.m_virtual_pos),
      m_virtual_replaces(other.m_virtual_replaces)
{
}

// Only a change to the stored keys is announced. A different virtual key alone still raises the
// version inside assign_keys.
FCurve& FCurve::operator=(const FCurve& other)
{
    if (assign_keys(other)) on_curve_modified();
    return *this;
}

// Defined in this file because Lut is a complete type only here.
FCurve::~FCurve() = default;

// Returns whether the stored keys changed. The comparison has to come before the copy, which
// overwrites what it compares. m_virtual_pos and m_virtual_replaces are not copied, since edited()
// derives them again whenever keys or virtual key differ.
bool FCurve::assign_keys(const FCurve& other)
{
    if (this == &other) return false;
    bool changed = m_keys.size() != other.m_keys.size();
    for (size_t i = 0; !changed && i < m_keys.size(); ++i) changed = !m_keys[i].same_as(other.m_keys[i]);
    const bool virtual_changed = m_has_virtual != other.m_has_virtual ||
                                 (m_has_virtual && !m_virtual.same_as(other.m_virtual));
    m_keys = other.m_keys;
    m_next_id = other.m_next_id;
    m_ids_wrapped = other.m_ids_wrapped;
    m_has_virtual = other.m_has_virtual;
    m_virtual = other.m_virtual;
    if (changed || virtual_changed) edited();
    return changed;
}

unsigned long long FCurve::get_memory_size() const
{
    unsigned long long size = sizeof(*this) + m_keys.capacity() * sizeof(FCurveKey);
    // A const lut_eval on another thread may be replacing the table, so it is read under the lock.
    std::lock_guard<std::mutex> lock(m_lut_mutex);
    if (m_lut) size += m_lut->get_memory_size();
    return size;
}

// Keys ----------------------------------------------------------------------

int FCurve::find_key(const FCurveKeyId& id) const
{
    if (!id.is_valid()) return -1;
    // The keys are ordered by x and not by id, so only a linear scan can find one.
    for (size_t i = 0; i < m_keys.size(); ++i)
        if (m_keys[i].m_id == id) return static_cast<int>(i);
    return -1;
}

FCurveKeyId FCurve::next_id()
{
    for (;;) {
        const uint32_t id = m_next_id++;
        if (m_next_id == 0) {
            // After 2^32 - 1 keys the counter starts again, skipping ids in use.
            m_next_id = 1;
            m_ids_wrapped = true;
        }
        if (FCurveKeyId(id) == get_reserved_key_id()) continue;
        // Until the counter has wrapped, no earlier id can come up again, which spares the scan
        // over the keys.
        if (!m_ids_wrapped || find_key(FCurveKeyId(id)) < 0) return FCurveKeyId(id);
    }
}

// Has to run after the keys or the virtual key have changed and before the next evaluation:
// effective_key trusts the position found here.
void FCurve::edited()
{
    ++m_version;
    if (m_has_virtual) {
        // The virtual key goes before the first stored key not below its x. With keys at 0, 10 and
        // 20, a virtual key at 15 gets position 2 and is inserted; one at 10 gets position 1 and
        // stands in for the stored key.
        const auto at = std::lower_bound(m_keys.begin(), m_keys.end(), m_virtual.m_x,
                                         [](const FCurveKey& key, const double& x) { return key.m_x < x; });
        m_virtual_pos = static_cast<unsigned int>(at - m_keys.begin());
        m_virtual_replaces = at != m_keys.end() && at->m_x == m_virtual.m_x;
    }
}

// Sets the key at x, or inserts one if none is there. An existing key keeps its id, and setting
// what it already holds neither raises the version nor notifies. A non-finite x or y gives an
// invalid id.
FCurveKeyId FCurve::set_key(const double& x, const FCurveKey::KeyType& type, const double& y)
{
    if (!is_finite_number(x) || !is_finite_number(y)) return FCurveKeyId();
    const FCurveKey::KeyType key_type = valid_type(type);
    const auto at = std::lower_bound(m_keys.begin(), m_keys.end(), x,
                                     [](const FCurveKey& key, const double& value) { return key.m_x < value; });
    if (at != m_keys.end() && at->m_x == x) {
        if (at->m_type == key_type && at->m_value == y) return at->m_id;
        at->m_type = key_type;
        at->m_value = y;
        const FCurveKeyId id = at->m_id;
        edited();
        on_curve_modified();
        return id;
    }
    const FCurveKeyId id = next_id();
    m_keys.insert(at, FCurveKey(x, y, key_type, id));
    edited();
    on_curve_modified();
    return id;
}

// Unlike set_key, this always inserts, so several keys can share one x. upper_bound puts the new
// key after those already there, which makes it the one eval finds at that x, unless it is the
// first of the curve's keys to be passed by a later addition.
FCurveKeyId FCurve::add_key(const double& x, const double& y, const FCurveKey::KeyType& type)
{
    if (!is_finite_number(x) || !is_finite_number(y)) return FCurveKeyId();
    const auto at = std::upper_bound(m_keys.begin(), m_keys.end(), x,
                                     [](const double& value, const FCurveKey& key) { return value < key.m_x; });
    const FCurveKeyId id = next_id();
    m_keys.insert(at, FCurveKey(x, y, valid_type(type), id));
    edited();
    on_curve_modified();
    return id;
}

void FCurve::remove_key(const FCurveKeyId& id)
{
    const int index = find_key(id);
    if (index < 0) return;
    m_keys.erase(m_keys.begin() + index);
    edited();
    on_curve_modified();
}

// An unknown id gives 0.0, which looks the same as a key at time 0.
double FCurve::get_key_time(const FCurveKeyId& id) const
{
    const int index = find_key(id);
    return index < 0 ? 0.0 : m_keys[index].m_x;
}

FCurveKey::KeyType FCurve::get_key_type(const FCurveKeyId& id) const
{
    const int index = find_key(id);
    return index < 0 ? FCurveKey::KEY_TYPE_LINEAR : m_keys[index].m_type;
}

// The reference points into the key vector, so inserting, removing or moving keys can invalidate
// it or leave it on another key. An unknown id gives m_detached, reset on each such call so that
// earlier writes to it do not show.
FCurveKey& FCurve::get_key(const FCurveKeyId& id)
{
    const int index = find_key(id);
    if (index < 0) {
        m_detached = FCurveKey();
        return m_detached;
    }
    m_keys[index].m_owner = this;
    return m_keys[index];
}

FCurveKeyId FCurve::get_first_key_after(const double& x) const
{
    const auto at = std::upper_bound(m_keys.begin(), m_keys.end(), x,
                                     [](const double& value, const FCurveKey& key) { return value < key.m_x; });
    return at == m_keys.end() ? FCurveKeyId() : at->m_id;
}

// The tangents are offsets from their own end points, so t1 normally has a negative time. The
// curve is parametric: the parameter s whose time is x is searched first, then the value is taken
// at s. An x outside the span gives the nearer end value, and an empty span or NaN gives p0's.
double FCurve::compute_bezier(const RUzuzVec2<double>& p0, const RUzuzVec2<double>& t0, const RUzuzVec2<double>& p1,
                              const RUzuzVec2<double>& t1, const double& x)
{
    const double x0 = p0[0], x3 = p1[0];
    if (!(x3 > x0)) return p0[1];
    if (!(x > x0)) return p0[1];
    if (!(x < x3)) return p1[1];
    // Control points inside [x0, x3] in time make the time strictly rising
    // along the curve but for flat ends, so bisection finds the one parameter.
    const double x1 = std::clamp(x0 + t0[0], x0, x3), x2 = std::clamp(x3 + t1[0], x0, x3);
    const double y0 = p0[1], y1 = p0[1] + t0[1], y2 = p1[1] + t1[1], y3 = p1[1];
    const auto bezier = [](const double& a, const double& b, const double& c, const double& d, const double& s) {
        const double r = 1.0 - s;
        return r * r * r * a + 3.0 * r * r * s * b + 3.0 * r * s * s * c + s * s * s * d;
    };
    // Halves [lo, hi] until no double lies between them, or 64 times. With control times 0, 1, 2,
    // 3 and x = 1.5 it closes in on s = 0.5; values 0, 0, 3, 3 then give 1.5.
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 64 && lo < hi; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (mid <= lo || mid >= hi) break;
        if (bezier(x0, x1, x2, x3, mid) < x)
            lo = mid;
        else
            hi = mid;
    }
    return bezier(y0, y1, y2, y3, 0.5 * (lo + hi));
}

// Moves a key and keeps its id, with the vector sorted throughout for the searches that follow.
void FCurve::set_key_time(const FCurveKeyId& id, const double& x)
{
    const int index = find_key(id);
    if (index < 0 || !is_finite_number(x) || m_keys[index].m_x == x) return;
    // Where the key goes among the others: the first of them not before x.
    const auto less = [](const FCurveKey& key, const double& value) { return key.m_x < value; };
    // The key's old x would mislead a search over the whole vector, so the parts before and after
    // it, each sorted, are searched separately. If no key before it is at or above x, the place
    // lies in the later part.
    const auto self = m_keys.begin() + index;
    const auto below = std::lower_bound(m_keys.begin(), self, x, less);
    const auto above = std::lower_bound(self + 1, m_keys.end(), x, less);
    const auto at = below != self ? below : above;
    if (at != m_keys.end() && at->m_x == x) {
        // Another key holds x: it goes.
        FCurveKey moved = m_keys[index];
        m_keys.erase(self);
        moved.m_x = x;
        auto to = std::lower_bound(m_keys.begin(), m_keys.end(), x, less);
        to = m_keys.erase(to);
        m_keys.insert(to, moved);
    } else {
        // Only the keys between the old and the new place shift by one.
        if (at < self) std::rotate(at, self, self + 1);
        else if (at > self + 1) std::rotate(self, self + 1, at);
        // Moving left, the key lands at the found place; moving right, one before it, as the key's
        // own slot closes up. With keys at 0, 10, 20, 30, moving 10 to 25 finds index 3 and lands
        // at index 2: 0, 20, 25, 30.
        const size_t to = at < self ? size_t(at - m_keys.begin()) : size_t(at - m_keys.begin()) - 1;
        m_keys[to].m_x = x;
    }
    edited();
    on_curve_modified();
}

// The order depends on x alone, so the key stays where it is. An unknown id, a non-finite y or the
// same value changes nothing.
void FCurve::set_key_value(const FCurveKeyId& id, const double& y)
{
    const int index = find_key(id);
    if (index < 0 || !is_finite_number(y) || m_keys[index].m_value == y) return;
    m_keys[index].m_value = y;
    edited();
    on_curve_modified();
}

void FCurve::set_key_type(const FCurveKeyId& id, const FCurveKey::KeyType& type)
{
    const int index = find_key(id);
    const FCurveKey::KeyType key_type = valid_type(type);
    if (index < 0 || m_keys[index].m_type == key_type) return;
    m_keys[index].m_type = key_type;
    edited();
    on_curve_modified();
}

double FCurve::get_key_value(const FCurveKeyId& id) const
{
    const int index = find_key(id);
    return index < 0 ? 0.0 : m_keys[index].m_value;
}

// Indexes the stored keys in x order. An index past the end gives an invalid id, and the virtual
// key is not counted.
FCurveKeyId FCurve::get_key_id(const unsigned int& i) const
{
    return i < m_keys.size() ? m_keys[i].m_id : FCurveKeyId();
}

FCurveKey& FCurve::get_first_key()
{
    if (m_keys.empty()) {
        m_detached = FCurveKey();
        return m_detached;
    }
    m_keys[0].m_owner = this;
    return m_keys[0];
}

const FCurveKey& FCurve::get_first_key() const
{
    // A shared constant instead of m_detached, which callers can write to through the non-const
    // overload.
    static const FCurveKey s_detached;
    return m_keys.empty() ? s_detached : m_keys[0];
}

const FCurveKey& FCurve::get_last_key() const
{
    // Not m_detached: a write through get_first_key on an empty curve must
    // not show here.
    static const FCurveKey s_detached;
    return m_keys.empty() ? s_detached : m_keys.back();
}

// remove_if keeps the remaining keys in order, so no sorting is needed, and the whole set costs
// one version step and one notification.
void FCurve::remove_keys(const CoreSet<FCurveKeyId>& ids)
{
    if (ids.is_empty()) return;
    const size_t before = m_keys.size();
    m_keys.erase(std::remove_if(m_keys.begin(), m_keys.end(),
                                [&ids](const FCurveKey& key) { return ids.contains(key.m_id); }),
                 m_keys.end());
    if (m_keys.size() == before) return;
    edited();
    on_curve_modified();
}

void FCurve::remove_all_keys()
{
    if (m_keys.empty()) return;
    m_keys.clear();
    edited();
    on_curve_modified();
}

// The virtual key takes part in evaluation only. It has no valid id, the id lookups do not see it
// and serialize does not write it. Setting it again replaces the previous one.
void FCurve::set_virtual_key(const double& x, const double& y, const FCurveKey::KeyType& type)
{
    if (!is_finite_number(x) || !is_finite_number(y)) return;
    const FCurveKey::KeyType key_type = valid_type(type);
    if (m_has_virtual && m_virtual.m_x == x && m_virtual.m_value == y && m_virtual.m_type == key_type) return;
    m_virtual = FCurveKey(x, y, key_type, FCurveKeyId());
    m_has_virtual = true;
    edited();
}

void FCurve::remove_virtual_key()
{
    if (!m_has_virtual) return;
    m_has_virtual = false;
    edited();
}

// The type of the first stored key strictly after t, which is the type shaping the segment that
// holds t. Past the last key, that key's type is given.
FCurveKey::KeyType FCurve::get_next_key_type(const double& t) const
{
    if (m_keys.empty()) return FCurveKey::KEY_TYPE_LINEAR;
    const auto after = std::upper_bound(m_keys.begin(), m_keys.end(), t,
                                        [](const double& value, const FCurveKey& key) { return value < key.m_x; });
    return after == m_keys.end() ? m_keys.back().m_type : after->m_type;
}

// Takes the last stored key strictly before t, so a key exactly at t does not count. At or before
// the first key, the first key's type is given.
FCurveKey::KeyType FCurve::get_previous_key_type(const double& t) const
{
    if (m_keys.empty()) return FCurveKey::KEY_TYPE_LINEAR;
    const auto at = std::lower_bound(m_keys.begin(), m_keys.end(), t,
                                     [](const FCurveKey& key, const double& value) { return key.m_x < value; });
    return at == m_keys.begin() ? m_keys.front().m_type : (at - 1)->m_type;
}

// Evaluation ----------------------------------------------------------------

unsigned int FCurve::effective_count() const
{
    // A virtual key at the x of a stored key takes its place, so it adds nothing to the count.
    const unsigned int count = static_cast<unsigned int>(m_keys.size());
    return m_has_virtual && !m_virtual_replaces ? count + 1 : count;
}

// Needs i below effective_count(). With keys at 0, 10, 20 and a virtual key at 15, index 2 is the
// virtual key and index 3 reads m_keys[2]. With the virtual key at 10, nothing shifts and index 2
// reads m_keys[2].
FCurve::KeyView FCurve::effective_key(const unsigned int& i) const
{
    const FCurveKey* key;
    if (!m_has_virtual || i < m_virtual_pos)
        key = &m_keys[i];
    else if (i == m_virtual_pos)
        key = &m_virtual;
    else
        key = &m_keys[m_virtual_replaces ? i : i - 1];
    return KeyView{key->m_x, key->m_value, key->m_type};
}

// Needs k + 1 below effective_count(). The type of the end key k1 decides the shape, so changing a
// key's type alters the segment before it.
void FCurve::segment_coefficients(const unsigned int& k, double coefficients[4]) const
{
    const KeyView k0 = effective_key(k), k1 = effective_key(k + 1);
    const double dy = k1.y - k0.y;
    switch (k1.type) {
    case FCurveKey::KEY_TYPE_STEP:
        coefficients[0] = k0.y;
        coefficients[1] = coefficients[2] = coefficients[3] = 0.0;
        return;
    case FCurveKey::KEY_TYPE_STEP_NEXT:
        coefficients[0] = k1.y;
        coefficients[1] = coefficients[2] = coefficients[3] = 0.0;
        return;
    // y0 + dy * t * t * (3 - 2t), flat at both ends. For dy = 10 it has risen by 1.5625 at t =
    // 0.25 and by 5 at t = 0.5.
    case FCurveKey::KEY_TYPE_EASE:
        coefficients[0] = k0.y;
        coefficients[1] = 0.0;
        coefficients[2] = 3.0 * dy;
        coefficients[3] = -2.0 * dy;
        return;
    case FCurveKey::KEY_TYPE_SMOOTH: {
        // Cubic Hermite; a key's slope is that of the line through its neighbours.
        const unsigned int count = effective_count();
        // The first and last key have one neighbour, so the index is clamped and the key itself
        // serves as the other.
        auto slope = [this, &count](const unsigned int& i) {
            const KeyView before = effective_key(i == 0 ? 0 : i - 1);
            const KeyView after = effective_key(i + 1 >= count ? count - 1 : i + 1);
            // Neighbours at one x (keys added at one time) give a flat slope.
            const double dx = after.x - before.x;
            return dx > 0.0 ? (after.y - before.y) / dx : 0.0;
        };
        // Slopes are per unit of x and t spans the segment, hence the factor h. For keys (0, 0),
        // (10, 10), (20, 0) the first segment has m0 = 10 and m1 = 0, so the coefficients are 0,
        // 10, 10, -10, giving 6.25 at t = 0.5 and 10 at t = 1.
        const double h = k1.x - k0.x;
        const double m0 = h * slope(k), m1 = h * slope(k + 1);
        coefficients[0] = k0.y;
        coefficients[1] = m0;
        coefficients[2] = 3.0 * dy - 2.0 * m0 - m1;
        coefficients[3] = -2.0 * dy + m0 + m1;
        return;
    }
    default:  // linear
        coefficients[0] = k0.y;
        coefficients[1] = dy;
        coefficients[2] = coefficients[3] = 0.0;
        return;
    }
}

// The curve is held constant outside its keys and is 0 without any. The negated test gives NaN the
// first value. Getting past both end tests implies at least two keys with different x.
double FCurve::eval(const double& x) const
{
    const unsigned int count = effective_count();
    if (count == 0) return 0.0;
    const KeyView first = effective_key(0);
    // At the first x the search below picks the last key there.
    if (!(x >= first.x)) return first.y;
    const KeyView last = effective_key(count - 1);
    if (x >= last.x) return last.y;
    // The last key at or before x.
    unsigned int lo = 0, hi = count - 1;  // key lo <= x < key hi
    // Keeps key lo at or before x and key hi after it, so the loop ends on a segment of positive
    // width even when keys share an x.
    while (hi - lo > 1) {
        const unsigned int mid = lo + (hi - lo) / 2;
        if (effective_key(mid).x <= x)
            lo = mid;
        else
            hi = mid;
    }
    Segment segment{effective_key(lo).x, effective_key(lo + 1).x, effective_key(lo).y, {}};
    segment_coefficients(lo, segment.c);
    return segment.value_at(x);
}

// Const, as it only refreshes a cache. It reads the keys without guarding them, so the curve must
// not be edited while it runs.
void FCurve::build_lut() const
{
    std::lock_guard<std::mutex> lock(m_lut_mutex);
    // Another thread may have built the table while this one waited for the lock. The lock orders
    // the two, so a relaxed load is enough here.
    if (m_lut_version.load(std::memory_order_relaxed) == m_version) return;
    auto lut = std::make_unique<Lut>();
    lut->count = effective_count();
    if (lut->count > 0) {
        const KeyView first = effective_key(0), last = effective_key(lut->count - 1);
        lut->first_x = first.x;
        lut->first_y = first.y;
        lut->last_x = last.x;
        lut->last_y = last.y;
    }
    if (lut->count > 1) {
        const unsigned int segment_count = lut->count - 1;
        lut->segments.resize(segment_count);
        for (unsigned int k = 0; k < segment_count; ++k) {
            Segment& segment = lut->segments[k];
            const KeyView k0 = effective_key(k);
            segment.x0 = k0.x;
            segment.y0 = k0.y;
            segment.x1 = effective_key(k + 1).x;
            segment_coefficients(k, segment.c);
        }
        // About two cells per segment, with at most 2^20 in all, so a lookup starts close to its
        // segment without the table growing past bounds.
        const unsigned int cell_count = std::min(2u * segment_count, 1u << 20);
        lut->cells.assign(cell_count, 0);
        const double width = lut->last_x - lut->first_x;
        lut->cell_scale = std::isfinite(width) && width > 0.0 ? static_cast<double>(cell_count) / width : 0.0;
        // Segments come in rising order, so a later start in the same cell overwrites an earlier
        // one. Keys at 0, 1 and 10 make 4 cells with scale 0.4; both segments start in cell 0,
        // which ends up holding 1.
        for (unsigned int k = 0; k < segment_count; ++k) lut->cells[lut->cell_of(lut->segments[k].x0)] = k;
        // A cell in which no segment starts takes over the one from the cell before it. In that
        // example, cells 1 to 3 become 1.
        for (unsigned int c = 1; c < cell_count; ++c) lut->cells[c] = std::max(lut->cells[c], lut->cells[c - 1]);
    }
    m_lut = std::move(lut);
    // Stored last, with release order, so a thread that sees this version also sees the finished
    // table.
    m_lut_version.store(m_version, std::memory_order_release);
}

// Gives the same values as eval, from the table. An up-to-date table is read without the lock, so
// the curve must not be edited meanwhile.
double FCurve::lut_eval(const double& x) const
{
    if (m_lut_version.load(std::memory_order_acquire) != m_version) build_lut();
    const Lut& lut = *m_lut;
    if (lut.count == 0) return 0.0;
    if (!(x >= lut.first_x)) return lut.first_y;
    if (x >= lut.last_x) return lut.last_y;
    // The cell gives a starting point only, and the walks below settle on the segment with x in
    // its range. With keys at 0, 1 and 10, x = 0.5 starts at segment 1 and steps back to 0.
    unsigned int k = lut.cells[lut.cell_of(x)];
    const unsigned int last_segment = static_cast<unsigned int>(lut.segments.size() - 1);
    while (k > 0 && x < lut.segments[k].x0) --k;
    while (k < last_segment && x >= lut.segments[k + 1].x0) ++k;
    return lut.segments[k].value_at(x);
}

// Serial form -----------------------------------------------------------------

ParserEntry* FCurve::serialize() const
{
    // One "fcurve" entry holds a group with a "key" line per stored key: type, x, value. Ids are
    // not written. The caller owns the returned entry.
    auto entry = std::make_unique<ParserEntry>(CoreString(s_entry_name), ParserEntry::TYPE_IDENTIFIER, 0, 0);
    ParserGroup* group = entry->add_group(nullptr);
    for (const FCurveKey& key : m_keys) {
        ParserEntry* line = group->add_entry(CoreString(s_key_name));
        line->add_int(static_cast<int>(key.m_type));
        line->add_double(key.m_x);
        line->add_double(key.m_value);
    }
    return entry.release();
}

// Reads what serialize writes. The keys are gathered in a local vector, so any malformed line
// returns false with the curve untouched.
bool FCurve::deserialize(const ParserEntry& entry)
{
    if (entry.get_name() != CoreString(s_entry_name) || entry.get_value_count() != 1 || !entry.is_value_group(0))
        return false;
    const ParserGroup* group = entry.get_value(0)->get_group();
    if (group == nullptr) return false;
    std::vector<FCurveKey> keys;
    const CoreVector<ParserEntry*>& lines = group->get_all_entries();
    keys.reserve(lines.get_count());
    for (const ParserEntry* line : lines) {
        if (line == nullptr || line->get_type() != ParserEntry::TYPE_IDENTIFIER || line->get_name() != CoreString(s_key_name) ||
            line->get_value_count() != 3 || !line->is_value_int(0) || !line->is_value_double(1) ||
            !line->is_value_double(2))
            return false;
        const int type = line->get_int(0);
        const double x = line->get_double(1), y = line->get_double(2);
        if (type < 0 || type >= FCurveKey::KEY_TYPE_COUNT || !is_finite_number(x) || !is_finite_number(y)) return false;
        // Equal x values are accepted, as add_key can produce them; a falling x is refused because
        // it would break the searches.
        if (!keys.empty() && !(keys.back().m_x <= x)) return false;
        // Ids are numbered afresh from 1 in key order, so ids held from before the call may now
        // name other keys.
        keys.emplace_back(x, y, static_cast<FCurveKey::KeyType>(type),
                          FCurveKeyId(static_cast<uint32_t>(keys.size() + 1)));
    }
    // Compared before the move below, so reading back an equal curve leaves its version alone and
    // notifies nobody.
    const bool changed = keys.size() != m_keys.size() ||
                         !std::equal(keys.begin(), keys.end(), m_keys.begin(),
                                     [](const FCurveKey& a, const FCurveKey& b) { return a.same_as(b); });
    m_keys = std::move(keys);
    m_next_id = static_cast<uint32_t>(m_keys.size() + 1);
    m_ids_wrapped = false;
    if (changed) {
        edited();
        on_curve_modified();
    }
    return true;
}
