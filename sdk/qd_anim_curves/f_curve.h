#pragma once
// FCurve: a function curve y(x) through keys sorted by x.
//
// - Keys are sorted by x; set_key at the x of an existing key replaces that
//   key's type and value and keeps its id, while add_key there adds another
//   key after those at that x (at such an x the last of them holds; the
//   curve jumps there). Positions and values must be
//   finite: a key or virtual key with a NaN or infinite x or y is ignored.
// - Ids are non-zero, unique within the curve and deterministic: the same
//   edits give the same ids, and copies keep ids and the id counter, so two
//   curves edited alike (the two pages of a curve value) agree on ids.
//   Operations given an id the curve does not hold do nothing. One id is
//   reserved and never given to a key (get_reserved_key_id), so that
//   callers searching keys may skip it.
// - eval(x) is exact: the segment's formula in double precision; before
//   the first key and after the last it is the end key's value (also for a
//   NaN x, which gives the first key's value); without keys it is 0.
// - The virtual key is a provisional point the curve passes through until
//   remove_virtual_key: eval and lut_eval count it (it replaces a real key at
//   the same x); key counts, ids and the serial entry do not.
// - lut_eval(x) reads cached per-segment coefficients through a uniform grid.
//   It gives exactly eval's value (the same arithmetic on the same
//   coefficients), so its tolerance is zero, at keys and between them. The
//   cache follows every edit, including a value written in place through
//   get_first_key, and is built once, under a lock, by whichever thread
//   reads first; many threads may call lut_eval and eval at once while no
//   thread edits the curve.
// - Each edit that changes the keys calls on_curve_modified once, after
//   it; edits that change nothing, virtual keys and in-place writes do not.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "qd_anim_curves/f_curve_key.h"
#include "qd_base/core_base_object.h"
#include "qd_base/core_set.h"
#include "qd_math/ruzuz_vec.h"

class ParserEntry;

class FCurve : public CoreBaseObject {
public:
    CORE_DECLARE_CLASS(FCurve, CoreBaseObject)

    FCurve();
    FCurve(const FCurve& other);
    FCurve& operator=(const FCurve& other);
    ~FCurve() override;

    unsigned long long get_memory_size() const override;

    // The id this curve keeps for itself (0xFFFFFFFF): no key ever has it,
    // so no key query returns it.
    static constexpr FCurveKeyId get_reserved_key_id() { return FCurveKeyId(0xFFFFFFFFu); }

    // The serial form: a new entry "fcurve" holding a group with one entry
    // "key" per real key: type (integer), x, y (doubles, written exactly).
    // The caller deletes it.
    virtual ParserEntry* serialize() const;
    // Replaces the keys with those of an entry named "fcurve" of that form
    // (whatever its array mark); the keys get the ids 1, 2, ... in order.
    // Anything malformed (another name, a missing group, an unknown entry,
    // a key without exactly type, x and y, a type outside 0-4, a non-finite
    // number, x decreasing) returns false with the curve unchanged.
    virtual bool deserialize(const ParserEntry& entry);

    // Sets a key at x and returns its id (none for a non-finite x or y).
    FCurveKeyId set_key(const double& x, const FCurveKey::KeyType& type, const double& y);
    // Adds a key at x, after any keys already there, and returns its id
    // (none for a non-finite x or y).
    FCurveKeyId add_key(const double& x, const double& y, const FCurveKey::KeyType& type);
    void remove_key(const FCurveKeyId& id);
    void clear() { remove_all_keys(); }
    // Moves a key; a key already at the new x is removed and the moved key
    // keeps its id.
    void set_key_time(const FCurveKeyId& id, const double& x);
    void set_key_value(const FCurveKeyId& id, const double& y);
    void set_key_type(const FCurveKeyId& id, const FCurveKey::KeyType& type);
    // 0 (and the linear type) for an unknown id.
    double get_key_value(const FCurveKeyId& id) const;
    double get_key_time(const FCurveKeyId& id) const;
    FCurveKey::KeyType get_key_type(const FCurveKeyId& id) const;
    // The key's index in x order; -1 for an unknown id.
    int get_key_index(const FCurveKeyId& id) const { return find_key(id); }
    // The key itself, whose value may be written in place (as through
    // get_first_key); an unknown id gives a detached key that writes never
    // reach. Valid until the next edit.
    FCurveKey& get_key(const FCurveKeyId& id);
    // The first key strictly after x; none when there is none.
    FCurveKeyId get_first_key_after(const double& x) const;

    unsigned int get_key_count() const { return static_cast<unsigned int>(m_keys.size()); }
    // Key i in x order; the none id past the count.
    FCurveKeyId get_key_id(const unsigned int& i) const;
    // i < get_key_count().
    const FCurveKey& get_key(const unsigned int& i) const { return m_keys[i]; }
    // The first key, whose value may be read and written in place. An empty
    // curve gives a detached key (value 0) that writes never reach.
    FCurveKey& get_first_key();
    const FCurveKey& get_first_key() const;
    // The last real key (the virtual key does not count); an empty curve
    // gives a detached key at x 0 with value 0.
    const FCurveKey& get_last_key() const;

    void remove_keys(const CoreSet<FCurveKeyId>& ids);
    void remove_all_keys();

    double eval(const double& x) const;
    double lut_eval(const double& x) const;

    // One virtual key per curve; a new one replaces the old.
    void set_virtual_key(const double& x, const double& y, const FCurveKey::KeyType& type);
    void remove_virtual_key();
    bool has_virtual_key() const { return m_has_virtual; }

    // The value at x of the cubic Bezier segment from the key p0 to the key
    // p1 with the out-tangent t0 of p0 and the in-tangent t1 of p1, each a
    // (time, value) offset from its key. The tangents' times are held within
    // the segment, so that the segment has one value per time; x outside it
    // gives the value of the nearer key, and a segment of no length p0's.
    static double compute_bezier(const RUzuzVec2<double>& p0, const RUzuzVec2<double>& t0,
                                 const RUzuzVec2<double>& p1, const RUzuzVec2<double>& t1, const double& x);

    // The type of the nearest real key strictly after x (before x); the
    // last (first) key's type when there is none; linear without keys.
    FCurveKey::KeyType get_next_key_type(const double& t) const;
    FCurveKey::KeyType get_previous_key_type(const double& t) const;

protected:
    // Runs after each edit that changed the keys.
    virtual void on_curve_modified() {}
    // Copies other's keys and id counter; true when the keys changed. No callback.
    bool assign_keys(const FCurve& other);

private:
    friend class FCurveKey;
    struct Lut;
    struct KeyView {
        double x;
        double y;
        FCurveKey::KeyType type;
    };

    // The keys eval sees: the real keys with the virtual key merged in.
    unsigned int effective_count() const;
    KeyView effective_key(const unsigned int& i) const;
    // Segment k (from key k to key k + 1) as a + t (b + t (c + t d)), t in [0, 1].
    void segment_coefficients(const unsigned int& k, double coefficients[4]) const;
    double eval_segment(const unsigned int& k, const double& x, const double& x0, const double& x1,
                        const double coefficients[4], const FCurveKey::KeyType& type) const;

    int find_key(const FCurveKeyId& id) const;
    FCurveKeyId next_id();
    void edited();  // after any change that eval sees
    void build_lut() const;

    std::vector<FCurveKey> m_keys;
    uint32_t m_next_id = 1;
    bool m_ids_wrapped = false;
    bool m_has_virtual = false;
    FCurveKey m_virtual;
    unsigned int m_virtual_pos = 0;   // where the virtual key stands among the keys
    bool m_virtual_replaces = false;  // a real key has its x
    FCurveKey m_detached;
    // Counts changes that eval sees; the table is current when built at this count.
    uint64_t m_version = 1;
    mutable std::atomic<uint64_t> m_lut_version{0};
    mutable std::unique_ptr<Lut> m_lut;
    mutable std::mutex m_lut_mutex;
};
