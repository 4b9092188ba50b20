// Curve values (TYPE_CURVE): each value holds a curve per page, edited key
// by key or replaced whole, and read through the curve's lookup table.

#include <cmath>
#include <memory>

#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/private/of_attr_anim.h"
#include "qd_of/private/of_attr_commands.h"

using namespace of_attr_storage;
using namespace of_attr_anim;

// Edits and reads attribute values that are curves. The public setters turn their arguments into
// index, key and number lists and call one underscore worker for each kind of edit. When
// stop_evaluation_if_locked reports true, the worker copies its arguments into a Record and defers
// it, and replay later calls the same worker again. Otherwise the worker flushes the queue, makes
// the value local, writes the page curves and queues an event with the output dirtiness. Page 0 is
// the live curve and page 1 the committed one: a committed write reaches both, a live write page 0
// alone.
struct OfAttrCurves {
    enum Kind { ADD_KEY, REMOVE_KEY, SET_CURVE, KEY_TYPE, KEY_X, KEY_Y };
    // One record type serves each kind of edit. A worker fills just the fields that replay passes
    // back for its kind, and the rest keep their defaults: a KEY_X record carries numbers and ids,
    // with type 0 and no curve.
    struct Record : CmdDataAttr {
        Record(const OfAttr& attr, const Kind& k, const CoreBasicArray<unsigned int>& i, void* d, const int& p)
            : CmdDataAttr(attr), kind(k), data(d), page(p)
        {
            // The indices are added to a vector of the record's own, because the array passed in
            // may be built on the address of a single argument (see one() below), which is gone
            // once the public call returns.
            indices.add_array(i);
        }
        Kind kind;
        CoreVector<unsigned int> indices;
        // The requester, kept as a bare pointer: the record neither owns nor copies what it points
        // to. It ends up as the event's m_requester.
        void* data;
        // A ValuePage stored as int and cast back in replay. ADD_KEY and REMOVE_KEY records carry
        // one too, but replay does not pass it on, since those two workers write both pages in any
        // case.
        int page;
        int type = 0;
        double x = 0.0;
        CoreVector<double> numbers;
        CoreVector<FCurveKeyId> ids;
        // A copy owned by the record, made in _set_curve; null for the other kinds of edit.
        std::unique_ptr<FCurve> curve;
    };

    // Calls the worker again with the stored arguments, so its type, range and lock checks are
    // made anew against the attribute as it is at replay time, not as it was when the edit was
    // asked for.
    static void replay(OfCommandData* record)
    {
        auto& r = static_cast<Record&>(*record);
        OfAttr* attr = r.get();
        // When the record yields no attribute, the edit is dropped without an event.
        if (!attr) return;
        const OfAttr::ValuePage page = static_cast<OfAttr::ValuePage>(r.page);
        switch (r.kind) {
        case ADD_KEY: attr->_add_curve_key(r.type, r.x, r.numbers, r.indices, r.data); break;
        case REMOVE_KEY: attr->_remove_curve_key(r.ids, r.indices, r.data); break;
        case SET_CURVE:
            // _set_curve stores exactly one index, so indices[0] is the value to write. The test
            // guards both the dereference of the curve and the subscript.
            if (r.curve && !r.indices.is_empty()) attr->_set_curve(*r.curve, r.indices[0], r.data, page);
            break;
        case KEY_TYPE: attr->_set_curve_key_type(r.type, r.ids, r.indices, r.data, page); break;
        case KEY_X: attr->_set_curve_key_x(r.numbers, r.ids, r.indices, r.data, page); break;
        case KEY_Y: attr->_set_curve_key_y(r.numbers, r.ids, r.indices, r.data, page); break;
        }
    }

    // Lists the indices 0 to count - 1, which lets an overload without an index use the same
    // worker as one with it: a count of 3 gives 0, 1, 2 and a count of 0 an empty list. The count
    // may exceed what the attribute holds, since the workers skip indices out of range.
    static CoreVector<unsigned int> all(const OfAttr& attr, const unsigned int& count)
    {
        (void)attr;
        CoreVector<unsigned int> out;
        for (unsigned int i = 0; i < count; ++i) out.add(i);
        return out;
    }
};

namespace {
typedef OfAttrCurves::Record CurveRecord;

// Presents a single argument as an array of one element. The const_cast is there because the
// constructor is given a non-const pointer; the element is the caller's own variable, so treat the
// result as read-only and do not keep it beyond the call.
CoreBasicArray<unsigned int> one(const unsigned int& index)
{
    return CoreBasicArray<unsigned int>(const_cast<unsigned int*>(&index), 1);
}
CoreBasicArray<FCurveKeyId> one(const FCurveKeyId& id) { return CoreBasicArray<FCurveKeyId>(const_cast<FCurveKeyId*>(&id), 1); }
CoreBasicArray<double> one(const double& value) { return CoreBasicArray<double>(const_cast<double*>(&value), 1); }

// The highest page a write reaches, for loops that start at page 0: COMMITTED gives 1, so pages 0
// and 1 are written, and LIVE gives 0, so the committed curve stays. get_curve uses the same
// number as the page to read.
inline int top_page(const OfAttr::ValuePage& page) { return page == OfAttr::VALUE_PAGE_COMMITTED ? 1 : 0; }
} // namespace

// The common end of the workers. The event carries the indices really written, not those asked
// for. live_flag marks the event itself, while live_mode affects just the mode given to
// send_dirtiness, so the two can differ.
void OfAttr::queue_curve_event(const int32_t& type, void* data, const CoreVector<unsigned int>& indices,
                               const CoreBasicArray<FCurveKeyId>& ids, const bool& live_flag, const bool& live_mode)
{
    OfAttrEvent event(type);
    event.m_requester = data;
    event.m_indices = indices;
    event.m_key_ids.add_array(ids);
    if (live_flag) event.m_flags = OfAttrEvent::EVENT_FLAG_LIVE;
    add_event(std::move(event));
    send_dirtiness(m_output_dirtiness, live_mode ? 16 : 0);
}

// ---- Adding and removing keys -----------------------------------------------------------------------------

void OfAttr::_add_curve_key(const int& type, const double& x, const CoreBasicArray<double>& ys,
                            const CoreBasicArray<unsigned int>& indices, void* data)
{
    if (get_type() != TYPE_CURVE) return;
    // True means the edit cannot be made now. All arguments go into the record and nothing is
    // written here, so no event is sent until the replay.
    if (stop_evaluation_if_locked(false)) {
        auto* record = new CurveRecord(*this, OfAttrCurves::ADD_KEY, indices, data, VALUE_PAGE_COMMITTED);
        record->type = type;
        record->x = x;
        record->numbers.add_array(ys);
        defer(&OfAttrCurves::replay, record);
        return;
    }
    // Edits queued earlier are applied first, so that this one lands on top of them in the order
    // of the calls. make_local follows, before m_shared is read or written.
    flush_queue();
    make_local(true, data);
    // A type number out of range becomes a linear key: -1 or KEY_TYPE_COUNT still adds a key.
    // _set_curve_key_type differs, as it refuses such a number.
    const FCurveKey::KeyType key_type =
        type >= 0 && type < FCurveKey::KEY_TYPE_COUNT ? static_cast<FCurveKey::KeyType>(type) : FCurveKey::KEY_TYPE_LINEAR;
    CoreVector<unsigned int> written;
    CoreVector<FCurveKeyId> ids;
    // Indices and ys are paired by position and the shorter list ends the loop. With indices 0, 2
    // and ys 1.5, 4.0, value 0 gets a key of 1.5 at x and value 2 one of 4.0. A skipped index
    // still uses up its y, which keeps the pairs in step.
    for (unsigned int i = 0; i < indices.get_count() && i < ys.get_count(); ++i) {
        if (indices[i] >= m_shared->get_count()) continue;
        OfAttrValueEntry& e = entry(m_shared->values[indices[i]]);
        FCurve* live = curve_of(e, 0);
        FCurve* committed = curve_of(e, 1);
        // The key goes to both pages or to neither, so the live and committed curves do not drift
        // apart.
        if (!live || !committed) continue;
        live->set_key(x, key_type, ys[i]);
        // The id reported is the one the committed curve returns. ids and written grow together,
        // so id k in the event belongs to index k.
        ids.add(committed->set_key(x, key_type, ys[i]));
        written.add(indices[i]);
    }
    queue_curve_event(OfAttrEvent::TYPE_ADD_VALUE, data, written, ids, false, false);
}

void OfAttr::add_curve_key(const int& type, const double& x, const double& y, const unsigned int& index, void* data)
{
    _add_curve_key(type, x, one(y), one(index), data);
}

void OfAttr::add_curve_key(const int& type, const double& x, const CoreBasicArray<double>& ys, void* data)
{
    // The number of ys decides which values are touched: two ys add a key to values 0 and 1 and
    // leave a third value as it is.
    _add_curve_key(type, x, ys, OfAttrCurves::all(*this, ys.get_count()), data);
}

void OfAttr::_remove_curve_key(const CoreBasicArray<FCurveKeyId>& ids, const CoreBasicArray<unsigned int>& indices,
                               void* data)
{
    if (get_type() != TYPE_CURVE) return;
    if (stop_evaluation_if_locked(false)) {
        auto* record = new CurveRecord(*this, OfAttrCurves::REMOVE_KEY, indices, data, VALUE_PAGE_COMMITTED);
        record->ids.add_array(ids);
        defer(&OfAttrCurves::replay, record);
        return;
    }
    flush_queue();
    make_local(true, data);
    // Repeated ids collapse in the set, which is then used unchanged for both pages of each listed
    // value.
    CoreSet<FCurveKeyId> set;
    for (const FCurveKeyId& id : ids) set.add(id);
    CoreVector<unsigned int> written;
    for (const unsigned int index : indices) {
        if (index >= m_shared->get_count()) continue;
        OfAttrValueEntry& e = entry(m_shared->values[index]);
        for (int p = 0; p < 2; ++p)
            if (FCurve* curve = curve_of(e, p)) curve->remove_keys(set);
        written.add(index);
    }
    queue_curve_event(OfAttrEvent::TYPE_REMOVE_VALUE, data, written, ids, false, false);
}

void OfAttr::remove_curve_key(const CoreBasicArray<FCurveKeyId>& ids, const unsigned int& index, void* data)
{
    _remove_curve_key(ids, one(index), data);
}
void OfAttr::remove_curve_key(const CoreBasicArray<FCurveKeyId>& ids, void* data)
{
    // The index list is fixed here, before the worker can defer. Values added before a replay are
    // therefore left alone, and indices that no longer exist by then are skipped.
    _remove_curve_key(ids, OfAttrCurves::all(*this, m_shared->get_count()), data);
}
void OfAttr::remove_curve_key(const FCurveKeyId& id, const unsigned int& index, void* data)
{
    _remove_curve_key(one(id), one(index), data);
}
void OfAttr::remove_curve_key(const FCurveKeyId& id, void* data)
{
    _remove_curve_key(one(id), OfAttrCurves::all(*this, m_shared->get_count()), data);
}

// ---- Whole curves ------------------------------------------------------------------------------------------

void OfAttr::_set_curve(const FCurve& curve, const unsigned int& index, void* data, const ValuePage& page)
{
    if (get_type() != TYPE_CURVE) return;
    if (stop_evaluation_if_locked(false)) {
        auto* record = new CurveRecord(*this, OfAttrCurves::SET_CURVE, one(index), data, page);
        record->curve = std::make_unique<FCurve>(curve);
        defer(&OfAttrCurves::replay, record);
        return;
    }
    flush_queue();
    make_local(true, data);
    update_saved_state(page, false);
    // Tested after the flush and make_local, so that the index is checked against the storage
    // about to be written rather than against an earlier state of it.
    if (index >= m_shared->get_count()) return;
    OfAttrValueEntry& e = entry(m_shared->values[index]);
    // The whole curve is assigned, so the keys of the old one are gone from each page written. A
    // live change leaves page 1 as it was until a committed call follows.
    for (int p = 0; p <= top_page(page); ++p)
        if (FCurve* target = curve_of(e, p)) *target = curve;
    CoreVector<unsigned int> written;
    written.add(index);
    // The key id list is empty because the curve was replaced as a whole and no single key was
    // edited.
    queue_curve_event(OfAttrEvent::TYPE_SET_COUNT, data, written, CoreBasicArray<FCurveKeyId>(), page == VALUE_PAGE_LIVE,
                      page == VALUE_PAGE_LIVE);
}

void OfAttr::change_curve(const FCurve& curve, const unsigned int& index, void* data)
{
    // The change_ methods write the live page alone and the set_ methods commit; that holds for
    // the key setters below as well.
    _set_curve(curve, index, data, VALUE_PAGE_LIVE);
}
void OfAttr::set_curve(const FCurve& curve, const unsigned int& index, void* data)
{
    _set_curve(curve, index, data, VALUE_PAGE_COMMITTED);
}

// ---- Key types and positions ---------------------------------------------------------------------------------

void OfAttr::_set_curve_key_type(const int& type, const CoreBasicArray<FCurveKeyId>& ids,
                                 const CoreBasicArray<unsigned int>& indices, void* data, const ValuePage& page)
{
    if (get_type() != TYPE_CURVE) return;
    if (stop_evaluation_if_locked(false)) {
        auto* record = new CurveRecord(*this, OfAttrCurves::KEY_TYPE, indices, data, page);
        record->type = type;
        record->ids.add_array(ids);
        defer(&OfAttrCurves::replay, record);
        return;
    }
    flush_queue();
    make_local(true, data);
    update_saved_state(page, false);
    // A type number out of range writes no key and queues no event, though the value has been made
    // local by this point.
    if (type < 0 || type >= FCurveKey::KEY_TYPE_COUNT) return;
    CoreVector<unsigned int> written;
    for (const unsigned int index : indices) {
        if (index >= m_shared->get_count()) continue;
        OfAttrValueEntry& e = entry(m_shared->values[index]);
        // Each id is applied in each listed value on each page reached: 2 ids in 3 values make 12
        // calls for a committed edit and 6 for a live one.
        for (const FCurveKeyId& id : ids)
            for (int p = 0; p <= top_page(page); ++p)
                if (FCurve* curve = curve_of(e, p)) curve->set_key_type(id, static_cast<FCurveKey::KeyType>(type));
        written.add(index);
    }
    queue_curve_event(OfAttrEvent::TYPE_SET_VALUE, data, written, ids, false, page == VALUE_PAGE_LIVE);
}

void OfAttr::set_curve_key_type(const int& type, const CoreBasicArray<FCurveKeyId>& ids, const unsigned int& index,
                                void* data)
{
    _set_curve_key_type(type, ids, one(index), data, VALUE_PAGE_COMMITTED);
}
void OfAttr::set_curve_key_type(const int& type, const CoreBasicArray<FCurveKeyId>& ids, void* data)
{
    _set_curve_key_type(type, ids, OfAttrCurves::all(*this, m_shared->get_count()), data, VALUE_PAGE_COMMITTED);
}
void OfAttr::set_curve_key_type(const int& type, const FCurveKeyId& id, const unsigned int& index, void* data)
{
    _set_curve_key_type(type, one(id), one(index), data, VALUE_PAGE_COMMITTED);
}
void OfAttr::set_curve_key_type(const int& type, const FCurveKeyId& id, void* data)
{
    _set_curve_key_type(type, one(id), OfAttrCurves::all(*this, m_shared->get_count()), data, VALUE_PAGE_COMMITTED);
}

void OfAttr::_set_curve_key_x(const CoreBasicArray<double>& xs, const CoreBasicArray<FCurveKeyId>& ids,
                              const CoreBasicArray<unsigned int>& indices, void* data, const ValuePage& page)
{
    if (get_type() != TYPE_CURVE) return;
    if (stop_evaluation_if_locked(false)) {
        auto* record = new CurveRecord(*this, OfAttrCurves::KEY_X, indices, data, page);
        record->numbers.add_array(xs);
        record->ids.add_array(ids);
        defer(&OfAttrCurves::replay, record);
        return;
    }
    flush_queue();
    make_local(true, data);
    update_saved_state(page, false);
    CoreVector<unsigned int> written;
    for (const unsigned int index : indices) {
        if (index >= m_shared->get_count()) continue;
        OfAttrValueEntry& e = entry(m_shared->values[index]);
        // Here the numbers pair with the key ids, not with the indices: ids A, B with xs 0.0, 0.5
        // move A to 0.0 and B to 0.5 in each listed value. In _set_curve_key_y the numbers pair
        // with the indices instead.
        for (unsigned int j = 0; j < ids.get_count() && j < xs.get_count(); ++j)
            for (int p = 0; p <= top_page(page); ++p)
                if (FCurve* curve = curve_of(e, p)) curve->set_key_time(ids[j], xs[j]);
        written.add(index);
    }
    queue_curve_event(OfAttrEvent::TYPE_SET_VALUE, data, written, ids, page == VALUE_PAGE_LIVE, page == VALUE_PAGE_LIVE);
}

void OfAttr::change_curve_key_x(const double& x, const FCurveKeyId& id, const unsigned int& index, void* data)
{
    _set_curve_key_x(one(x), one(id), one(index), data, VALUE_PAGE_LIVE);
}
void OfAttr::change_curve_key_x(const double& x, const FCurveKeyId& id, void* data)
{
    _set_curve_key_x(one(x), one(id), OfAttrCurves::all(*this, m_shared->get_count()), data, VALUE_PAGE_LIVE);
}
void OfAttr::change_curve_key_x(const CoreBasicArray<double>& xs, const CoreBasicArray<FCurveKeyId>& ids,
                                const unsigned int& index, void* data)
{
    _set_curve_key_x(xs, ids, one(index), data, VALUE_PAGE_LIVE);
}
void OfAttr::change_curve_key_x(const CoreBasicArray<double>& xs, const CoreBasicArray<FCurveKeyId>& ids, void* data)
{
    _set_curve_key_x(xs, ids, OfAttrCurves::all(*this, m_shared->get_count()), data, VALUE_PAGE_LIVE);
}
void OfAttr::set_curve_key_x(const double& x, const FCurveKeyId& id, const unsigned int& index, void* data)
{
    _set_curve_key_x(one(x), one(id), one(index), data, VALUE_PAGE_COMMITTED);
}
void OfAttr::set_curve_key_x(const double& x, const FCurveKeyId& id, void* data)
{
    _set_curve_key_x(one(x), one(id), OfAttrCurves::all(*this, m_shared->get_count()), data, VALUE_PAGE_COMMITTED);
}
void OfAttr::set_curve_key_x(const CoreBasicArray<double>& xs, const CoreBasicArray<FCurveKeyId>& ids,
                             const unsigned int& index, void* data)
{
    _set_curve_key_x(xs, ids, one(index), data, VALUE_PAGE_COMMITTED);
}
void OfAttr::set_curve_key_x(const CoreBasicArray<double>& xs, const CoreBasicArray<FCurveKeyId>& ids, void* data)
{
    _set_curve_key_x(xs, ids, OfAttrCurves::all(*this, m_shared->get_count()), data, VALUE_PAGE_COMMITTED);
}

// ---- Key values ------------------------------------------------------------------------------------------

void OfAttr::_set_curve_key_y(const CoreBasicArray<double>& ys, const CoreBasicArray<FCurveKeyId>& ids,
                              const CoreBasicArray<unsigned int>& indices, void* data, const ValuePage& page)
{
    if (get_type() != TYPE_CURVE) return;
    const unsigned int listed = std::min(ys.get_count(), indices.get_count());
    // Decides whether the call alters anything. Commands still waiting may change the curves, and
    // a value that is not local has yet to be made so; in both cases the edit counts as a change
    // and the comparison below is skipped.
    bool change = m_object->get_factory().has_command(*this) || !is_local();
    for (unsigned int i = 0; i < listed && !change; ++i) {
        if (indices[i] >= m_shared->get_count()) continue;
        const FCurve* live = curve_of(entry(m_shared->values[indices[i]]), 0);
        if (!live) continue;
        // An exact comparison with the live page, without tolerance; one key that differs is
        // enough. A NaN differs from everything, itself included, so it counts as a change.
        for (const FCurveKeyId& id : ids)
            if (live->get_key_value(id) != ys[i]) change = true;
    }
    // A live edit that changes nothing ends here. A committed one goes on, because page 0 may
    // already hold the number from a live edit while page 1 does not.
    if (!change && page == VALUE_PAGE_LIVE) return;
    if (change && stop_evaluation_if_locked(false)) {
        auto* record = new CurveRecord(*this, OfAttrCurves::KEY_Y, indices, data, page);
        record->numbers.add_array(ys);
        record->ids.add_array(ids);
        defer(&OfAttrCurves::replay, record);
        return;
    }
    flush_queue();
    make_local(true, data);
    update_saved_state(page, false);
    CoreVector<unsigned int> written;
    for (unsigned int i = 0; i < listed; ++i) {
        if (indices[i] >= m_shared->get_count()) continue;
        OfAttrValueEntry& e = entry(m_shared->values[indices[i]]);
        for (const FCurveKeyId& id : ids)
            for (int p = 0; p <= top_page(page); ++p)
                if (FCurve* curve = curve_of(e, p)) curve->set_key_value(id, ys[i]);
        written.add(indices[i]);
    }
    // A commit of numbers that are already live stores them without a second event. Say
    // change_curve_key_y sets 0.7 and set_curve_key_y then sends 0.7: the first writes page 0 and
    // queues a live event, the second finds no difference, copies 0.7 to page 1 and ends here.
    if (!change) return;
    queue_curve_event(OfAttrEvent::TYPE_SET_VALUE, data, written, ids, page == VALUE_PAGE_LIVE, page == VALUE_PAGE_LIVE);
}

void OfAttr::change_curve_key_y(const double& y, const CoreBasicArray<FCurveKeyId>& ids, const unsigned int& index,
                                void* data)
{
    _set_curve_key_y(one(y), ids, one(index), data, VALUE_PAGE_LIVE);
}
void OfAttr::change_curve_key_y(const double& y, const FCurveKeyId& id, const unsigned int& index, void* data)
{
    _set_curve_key_y(one(y), one(id), one(index), data, VALUE_PAGE_LIVE);
}
void OfAttr::change_curve_key_y(const CoreBasicArray<double>& ys, const CoreBasicArray<FCurveKeyId>& ids, void* data)
{
    // One y for each value, given to each of the listed keys: ys 0.2, 0.9 with two ids set both
    // keys to 0.2 in curve 0 and to 0.9 in curve 1.
    _set_curve_key_y(ys, ids, OfAttrCurves::all(*this, ys.get_count()), data, VALUE_PAGE_LIVE);
}
void OfAttr::change_curve_key_y(const CoreBasicArray<double>& ys, const FCurveKeyId& id, void* data)
{
    _set_curve_key_y(ys, one(id), OfAttrCurves::all(*this, ys.get_count()), data, VALUE_PAGE_LIVE);
}
void OfAttr::set_curve_key_y(const double& y, const CoreBasicArray<FCurveKeyId>& ids, const unsigned int& index,
                             void* data)
{
    _set_curve_key_y(one(y), ids, one(index), data, VALUE_PAGE_COMMITTED);
}
void OfAttr::set_curve_key_y(const double& y, const FCurveKeyId& id, const unsigned int& index, void* data)
{
    _set_curve_key_y(one(y), one(id), one(index), data, VALUE_PAGE_COMMITTED);
}
void OfAttr::set_curve_key_y(const CoreBasicArray<double>& ys, const CoreBasicArray<FCurveKeyId>& ids, void* data)
{
    _set_curve_key_y(ys, ids, OfAttrCurves::all(*this, ys.get_count()), data, VALUE_PAGE_COMMITTED);
}
void OfAttr::set_curve_key_y(const CoreBasicArray<double>& ys, const FCurveKeyId& id, void* data)
{
    _set_curve_key_y(ys, one(id), OfAttrCurves::all(*this, ys.get_count()), data, VALUE_PAGE_COMMITTED);
}

// ---- Reads -------------------------------------------------------------------------------------------------

FCurve* OfAttr::get_curve(const unsigned int& index, const ValuePage& page) const
{
    if (get_type() != TYPE_CURVE) return nullptr;
    // Reads go through the source share, which need not be m_shared. The result points at the
    // stored curve and stays owned by the storage; a write through it would bypass make_local, the
    // event and the dirtiness. An index out of range gives null.
    const OfAttrShared* share = get_source_share();
    return index < share->get_count() ? curve_of(entry(share->values[index]), top_page(page)) : nullptr;
}

double OfAttr::get_curve_double(const double& x, const unsigned int& index, const ValuePage& page) const
{
    // Lets callers read a plain number the same way as a curve; x then plays no part.
    if (get_type() != TYPE_CURVE) return get_double(index, page);
    const FCurve* curve = get_curve(index, page);
    return curve ? curve->lut_eval(x) : 0.0;
}

namespace {
// Entry i of a curve read: the curve at x(i), the number of a plain value, 0 otherwise.
template <typename X>
void read_curve_values(const OfAttr& attr, CoreArray<double>& out, X x, const OfAttr::ValuePage& page)
{
    // x is a callable that maps a value index to the position to read, so one loop serves both the
    // single x and the array of xs. The size of out follows the attribute, not the caller's array.
    const unsigned int count = attr.get_value_count();
    out.set_count(count);
    for (unsigned int i = 0; i < count; ++i) {
        switch (attr.get_type()) {
        case OfAttr::TYPE_CURVE: out[i] = attr.get_curve_double(x(i), i, page); break;
        case OfAttr::TYPE_BOOL:
        case OfAttr::TYPE_LONG:
        case OfAttr::TYPE_DOUBLE: out[i] = attr.get_double(i, page); break;
        default: out[i] = 0.0; break;
        }
    }
}
} // namespace

void OfAttr::get_curve_values(CoreArray<double>& out, const double& x, const ValuePage& page) const
{
    read_curve_values(*this, out, [&x](const unsigned int&) { return x; }, page);
}

void OfAttr::get_curve_values(CoreArray<double>& out, const CoreBasicArray<double>& xs, const ValuePage& page) const
{
    // Values without an x of their own are read at 0: xs holding just 0.25 on three curves reads
    // them at 0.25, 0 and 0.
    read_curve_values(*this, out, [&xs](const unsigned int& i) { return i < xs.get_count() ? xs[i] : 0.0; }, page);
}

RUzuzVec2<double> OfAttr::get_curve_vec2d(const double& x, const ValuePage& page) const
{
    // Component i comes from curve i, all at the same x. On a curve attribute with a single value
    // the second component is 0.0.
    return RUzuzVec2<double>(get_curve_double(x, 0, page), get_curve_double(x, 1, page));
}
RUzuzVec3<double> OfAttr::get_curve_vec3d(const double& x, const ValuePage& page) const
{
    return RUzuzVec3<double>(get_curve_double(x, 0, page), get_curve_double(x, 1, page), get_curve_double(x, 2, page));
}
RUzuzVec4<double> OfAttr::get_curve_vec4d(const double& x, const ValuePage& page) const
{
    return RUzuzVec4<double>(get_curve_double(x, 0, page), get_curve_double(x, 1, page), get_curve_double(x, 2, page),
                             get_curve_double(x, 3, page));
}
RUzuzVec2<double> OfAttr::get_curve_vec2d(const RUzuzVec2<double>& v, const ValuePage& page) const
{
    // Each component has its own position: v = (0.2, 0.8) reads curve 0 at 0.2 and curve 1 at 0.8.
    return RUzuzVec2<double>(get_curve_double(v[0], 0, page), get_curve_double(v[1], 1, page));
}
RUzuzVec3<double> OfAttr::get_curve_vec3d(const RUzuzVec3<double>& v, const ValuePage& page) const
{
    return RUzuzVec3<double>(get_curve_double(v[0], 0, page), get_curve_double(v[1], 1, page),
                             get_curve_double(v[2], 2, page));
}
RUzuzVec4<double> OfAttr::get_curve_vec4d(const RUzuzVec4<double>& v, const ValuePage& page) const
{
    return RUzuzVec4<double>(get_curve_double(v[0], 0, page), get_curve_double(v[1], 1, page),
                             get_curve_double(v[2], 2, page), get_curve_double(v[3], 3, page));
}

// ---- Gradients that grow --------------------------------------------------------------------------------------

void OfAttr::grow_gradient(const unsigned int& old_count)
{
    // To be called once the count has grown, with the count from before. Without an old value
    // there is no curve to take the keys from, so old_count 0 does nothing, and neither does a
    // count that stayed or shrank.
    if (get_visual_hint() != VISUAL_HINT_GRADIENT || old_count == 0 || m_shared->get_count() <= old_count) return;
    const FCurve* model = curve_of(entry(m_shared->values[0]), 0);
    if (!model) return;
    // A copy of the first live curve with its key values set to 0.0, so the added curves start
    // with as many keys as the first one.
    FCurve zeroed(*model);
    for (unsigned int k = 0; k < zeroed.get_key_count(); ++k) zeroed.set_key_value(zeroed.get_key_id(k), 0.0);
    // Growing from 3 to 4 values writes value 3 alone, on both pages. No event is queued here.
    for (unsigned int i = old_count; i < m_shared->get_count(); ++i) {
        OfAttrValueEntry& e = entry(m_shared->values[i]);
        for (int p = 0; p < 2; ++p)
            if (FCurve* curve = curve_of(e, p)) *curve = zeroed;
    }
}
