/*
 * Handles media along a ray for light sampling and for shading. For sampling, add_sample collects
 * density changes, cook_samples turns them into absolute densities with a running transmittance
 * and scattering integral, and the queries invert that integral or return its density, over the
 * whole medium or a subrange. For shading, init_shading and next_shading_fragment cut a path of
 * overlapping media into depth slices, while store_shading and load_shading carry a fragment's
 * values between slices in a linked list of records. Const queries rewrite shared scratch tables,
 * so one thread at a time may use an object.
 */
#include "qd_evalctx/ctx_volume.h"

#include "qd_base/core_log.h"
#include "qd_evalctx/ctx_fast_math.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_geom/geometry_intersection_map.h"
#include "qd_math/ruzuz_math.h"

#include <cmath>

namespace {

const double s_eps = static_cast<double>(RUzuz<float>::s_epsilon);
constexpr float s_log2_e = 1.442695f;

double smaller(const double& a, const double& b) { return a < b ? a : b; }
double larger(const double& a, const double& b) { return a > b ? a : b; }
// Keeps an approximate exponential from raising the transmittance; a NaN fails the comparison and
// becomes 1 too.
float clamp_one(const float& x) { return x < 1.0f ? x : 1.0f; }

}  // namespace

// Stores a segment as a change of both densities at its start and the opposite change at its end.
// A segment that starts where the newest event lies shares that event instead of adding its own.
void CtxVolume::add_sample(const double& z, const double& length, const float& a, const float& s)
{
    const unsigned int count = m_samples.get_count();
    if (!count || std::fabs(z - m_samples[count - 1].z) > 1e-8) {
        m_samples.add(Event{z, a, s});
        m_samples.add(Event{z + length, -a, -s});
        return;
    }
    Event& last = m_samples[count - 1];
    last.z = z;
    last.a += a;
    last.s += s;
    if (std::fabs(last.a) <= a * 1e-4f && std::fabs(last.s) <= s * 1e-4f) {
        // The same densities go on: the earlier segment now ends further.
        last.z = z + length;
        // Taking the new densities out again restores the closing change: -0.5 + 0.5 - 0.5 = -0.5.
        last.a -= a;
        last.s -= s;
    } else {
        m_samples.add(Event{z + length, -a, -s});
    }
}

// Advances the running state from zp to event i and replaces the event's changes by the absolute
// densities that hold from there on. A and S still describe the segment that ends here, so they
// are updated only after T and C. With A = 0.5, S = 0.2, T = 1, C = 0 and a length of 2, T becomes
// exp(-1) = 0.368 and C becomes 0.632 * 0.2 / 0.5 = 0.253.
void CtxVolume::finish(const unsigned int& i, double& zp, float& A, float& S, float& T, float& C)
{
    Event& e = m_samples[i];
    const float delta = static_cast<float>(zp - e.z);
    const float ai = A + e.a > 0.0f ? A + e.a : 0.0f;
    const float si = S + e.s > 0.0f ? S + e.s : 0.0f;
    const float ti = T * clamp_one(ctx_fast::exp2(delta * A * s_log2_e));
    // The closed form divides by A, so a nearly clear segment uses the linear limit; delta is
    // negative there, hence the minus sign.
    const float ci = A > s_eps ? (T - ti) * S / A + C : C - T * S * delta;
    e.a = ai;
    e.s = si;
    m_cdfs[i] = Cdf(ti, ci);
    A = ai;
    S = si;
    zp = e.z;
    T = ti;
    C = ci;
}

// Works in place: afterwards the samples hold absolute densities, which a second pass would sum
// again, so m_sampled turns later calls away. Event i is the one still gathering changes, and it
// is finished only when an event far enough behind it turns up.
void CtxVolume::cook_samples(const double& z_max, const float& transmittance_min)
{
    if (m_sampled) return;
    const unsigned int count = m_samples.get_count();
    if (!count) {
        m_sampled = true;
        return;
    }
    ctx_fast::sort_by_depth(m_samples.get_data(), count, [](const Event& e) { return e.z; });
    m_cdfs.set_count(count + 1);  // room for an end event
    const double z0 = m_samples[0].z;
    const double zc = smaller(z_max, m_samples[count - 1].z);
    // Events closer together than a ten-thousandth of the covered depth are folded into one, which
    // avoids slivers: over [0, 10] that is 0.001.
    const double merge = (zc - z0) * 1e-4;
    unsigned int i = 0;
    double zp = z0;
    float A = 0.0f, S = 0.0f, T = 1.0f, C = 0.0f;
    for (unsigned int j = 1; j < count && m_samples[j].z <= zc; ++j) {
        if (m_samples[j].z - m_samples[i].z <= merge) {
            m_samples[i].a += m_samples[j].a;
            m_samples[i].s += m_samples[j].s;
            continue;
        }
        finish(i, zp, A, S, T, C);
        const float ti = T;
        ++i;
        // i never overtakes j, so the kept events move down over entries already read.
        m_samples[i] = m_samples[j];
        // The event just copied is still finished below; those after it are dropped, as too little
        // light gets that far.
        if (transmittance_min >= ti) break;
    }
    unsigned int kept = i;
    // Merged changes that cancel leave an event without effect, which is left out.
    if (std::fabs(m_samples[i].a) > s_eps || std::fabs(m_samples[i].s) > 0.001f) {
        finish(i, zp, A, S, T, C);
        kept = i + 1;
    }
    m_samples.set_count(kept);
    // A density still running after the last kept event gets an end at zc, so the integral covers
    // that stretch too. This is the extra entry reserved in m_cdfs.
    if (A > 0.0f || S > 0.0f) {
        m_samples.add(Event{zc, 0.0f, 0.0f});
        finish(kept, zp, A, S, T, C);
        ++kept;
    }
    m_cdfs.set_count(kept);
    // An empty range marks the cached subrange table as stale, since a range of real length
    // differs from it at one end or the other.
    m_range_begin = m_range_end = z0;
    m_range_first = 0;
    m_sampled = true;
}

// Rebuilds the table as if the ray began at z_begin with full transmittance and a zero integral.
// For samples at 0, 2, 5 and 9 and the range [3, 6], entries 0 and 1 are (1, 0), entry 2
// integrates from 3 to 5 and entry 3 from 5 to 6. Needs cooked samples and a z_begin not before
// the first one.
void CtxVolume::compute_range_t_cdfs(const double& z_begin, const double& z_end) const
{
    const unsigned int count = m_samples.get_count();
    m_range_cdfs.set_count(count);
    unsigned int i = 0;
    for (; i < count && m_samples[i].z <= z_begin; ++i) m_range_cdfs[i] = Cdf(1.0f, 0.0f);
    m_range_first = i ? i - 1 : 0;
    if (i == count || i == 0) return;
    double c = larger(m_samples[i - 1].z, z_begin);
    float T = 1.0f, C = 0.0f;
    unsigned int j = i;
    for (; j < count; ++j) {
        const double f = smaller(m_samples[j].z, z_end);
        const float a = m_samples[j - 1].a;
        const float s = m_samples[j - 1].s;
        float t_next = T;
        if (a > s_eps) {
            t_next = clamp_one(ctx_fast::exp2(static_cast<float>(c - f) * a * s_log2_e)) * T;
            C += (T - t_next) * s / a;
        } else {
            C += s * T * static_cast<float>(f - c);
        }
        T = t_next;
        m_range_cdfs[j] = Cdf(T, C);
        c = f;
        if (c >= z_end) break;
    }
    // Entries past the range repeat the final values, so the last one holds the range's total, by
    // which the queries normalise.
    for (++j; j < count; ++j) m_range_cdfs[j] = Cdf(T, C);
}

// Needs at least one sample. A range that covers the medium uses the full table; another is
// clipped to the medium and recomputed only when it differs from the cached one. first receives
// the segment that holds the start of the range, and the pointer holds until the tables are next
// rebuilt.
const CtxVolume::Cdf* CtxVolume::select_cdfs(const double& z_begin, const double& z_end, unsigned int& first) const
{
    const double z_first = m_samples[0].z;
    const double z_last = m_samples[m_samples.get_count() - 1].z;
    if (z_begin <= z_first + 1e-8 && z_last - 1e-8 <= z_end) {
        first = 0;
        return m_cdfs.get_data();
    }
    const double b = larger(z_begin, z_first);
    const double e = smaller(z_end, z_last);
    if (std::fabs(b - m_range_begin) > 1e-8 || std::fabs(e - m_range_end) > 1e-8 ||
        m_range_cdfs.get_count() != m_samples.get_count()) {
        compute_range_t_cdfs(b, e);
        m_range_begin = b;
        m_range_end = e;
    }
    first = m_range_first;
    return m_range_cdfs.get_data();
}

// Sorts indices and leaves the keys as they are. Without an array from the caller the result lives
// in m_order, which the next such call overwrites.
unsigned int* CtxVolume::sorted(const CoreBasicArray<double>& keys, unsigned int* order) const
{
    const unsigned int n = keys.get_count();
    if (!order) {
        m_order.set_count(n);
        order = m_order.get_data();
    }
    for (unsigned int k = 0; k < n; ++k) order[k] = k;
    const double* key = keys.get_data();
    ctx_fast::sort_by_depth(order, n, [key](const unsigned int& k) { return key[k]; });
    return order;
}

// Picks depths in proportion to the scattered light that gets through, by inverting the integral.
// The numbers are visited in ascending order so that the segment index only moves forward, yet
// each result goes to its number's own place. A pdf of 0 marks an entry for which no depth could
// be drawn.
void CtxVolume::depths(const CoreBasicArray<double>& u, const double& z_begin, const double& z_end, const bool& ranged,
                       double* depths, double* pdfs, unsigned int* order) const
{
    const unsigned int n = u.get_count();
    const unsigned int count = m_samples.get_count();
    if (!m_sampled || !count) {
        for (unsigned int k = 0; k < n; ++k) {
            depths[k] = ranged ? z_end : 0.0;
            pdfs[k] = 0.0;
        }
        return;
    }
    order = sorted(u, order);
    unsigned int first = 0;
    const Cdf* cdf = ranged ? select_cdfs(z_begin, z_end, first) : m_cdfs.get_data();
    const float c_max = cdf[count - 1].y;
    unsigned int i = first + 1;
    for (unsigned int q = 0; q < n; ++q) {
        const unsigned int k = order[q];
        const float target = c_max * static_cast<float>(u[k]);
        while (i < count && target >= cdf[i].y) ++i;
        // The target reaches the total, as with u = 1 or when nothing scatters and the total is 0;
        // this also keeps a zero total out of the divisions below.
        if (i >= count) {
            depths[k] = z_end;
            pdfs[k] = 0.0;
            continue;
        }
        const unsigned int seg = i - 1;
        const double f = larger(m_samples[seg].z, z_begin);
        // Stops short of the segment's end, so that a lookup of the depth finds the same segment:
        // for 2 to 4 the limit is 3.998.
        const double limit = (smaller(m_samples[i].z, z_end) - f) * 0.999 + f;
        const float rest = target - cdf[seg].y;
        // For u from 0 up, a segment is chosen only if the integral grows across it, so o, the
        // scattering density times the transmittance at its start, is above zero.
        const float o = m_samples[seg].s * cdf[seg].x;
        const float a = m_samples[seg].a;
        double depth;
        if (a > s_eps) {
            // With a = 0.5, o = 0.2 and rest = 0.1 the logarithm is of 0.75, and the depth lies
            // 0.288 / 0.5 = 0.575 behind f.
            depth = f - static_cast<double>(ctx_fast::log(1.0f - a / o * rest)) / a;
            // A logarithm out of range (NaN or infinite) lands on the limit.
            depth = depth < limit ? depth : limit;
            pdfs[k] = clamp_one(ctx_fast::exp2(static_cast<float>(f - depth) * a * s_log2_e)) * o / c_max;
        } else {
            depth = rest / o + f;
            depth = depth < limit ? depth : limit;
            pdfs[k] = o / c_max;
        }
        depths[k] = depth;
    }
}

// Gives the density with which the matching depths call would pick these depths, provided both get
// the same range. Visiting them in ascending order lets the segment index move forward only.
void CtxVolume::pdfs(const CoreBasicArray<double>& depths, const double& z_begin, const double& z_end,
                     const bool& ranged, double* pdfs, unsigned int* order) const
{
    const unsigned int n = depths.get_count();
    const unsigned int count = m_samples.get_count();
    if (!m_sampled || !count) {
        for (unsigned int k = 0; k < n; ++k) pdfs[k] = 0.0;
        return;
    }
    order = sorted(depths, order);
    unsigned int first = 0;
    const Cdf* cdf = ranged ? select_cdfs(z_begin, z_end, first) : m_cdfs.get_data();
    const float c_max = cdf[count - 1].y;
    unsigned int seg = first;
    for (unsigned int q = 0; q < n; ++q) {
        const unsigned int k = order[q];
        const double d = depths[k];
        while (seg + 1 < count && m_samples[seg + 1].z <= d) ++seg;
        // Outside the medium, or nothing scatters: no density.
        if (!(d < z_end) || seg + 1 >= count || d < m_samples[seg].z || !(c_max > 0.0f)) {
            pdfs[k] = 0.0;
            continue;
        }
        const float a = m_samples[seg].a;
        const double from = larger(z_begin, m_samples[seg].z);
        // The same density as in depths; nothing divides by a, so a clear segment needs no case of
        // its own.
        pdfs[k] = clamp_one(ctx_fast::exp2(static_cast<float>(from - d) * a * s_log2_e)) * cdf[seg].x *
                  m_samples[seg].s / c_max;
    }
}

// Uses the whole medium; with no samples, each depth and pdf comes out as 0.
void CtxVolume::get_illumination_depths(const CoreBasicArray<double>& u, double* out, double* pdf_out,
                                        unsigned int* order) const
{
    const unsigned int count = m_samples.get_count();
    const double z0 = count ? m_samples[0].z : 0.0;
    const double z1 = count ? m_samples[count - 1].z : 0.0;
    depths(u, z0, z1, false, out, pdf_out, order);
}

void CtxVolume::get_illumination_depths(const CoreBasicArray<double>& u, const double& z_begin, const double& z_end,
                                        double* out, double* pdf_out, unsigned int* order) const
{
    depths(u, z_begin, z_end, true, out, pdf_out, order);
}

void CtxVolume::get_illumination_depths_pdfs(const CoreBasicArray<double>& d, double* out, unsigned int* order) const
{
    const unsigned int count = m_samples.get_count();
    const double z0 = count ? m_samples[0].z : 0.0;
    const double z1 = count ? m_samples[count - 1].z : 0.0;
    pdfs(d, z0, z1, false, out, order);
}

void CtxVolume::get_illumination_depths_pdfs(const CoreBasicArray<double>& d, const double& z_begin,
                                             const double& z_end, double* out, unsigned int* order) const
{
    pdfs(d, z_begin, z_end, true, out, order);
}

void CtxVolume::dump_samples() const
{
    CoreLogHandler& log = CoreLogHandler::s_main_log_handler;
    if (!log.admits(CoreLogHandler::LEVEL_INFO)) return;
    for (unsigned int i = 0; i < m_samples.get_count(); ++i) {
        CoreString text;
        text += i;
        text += ": z=";
        text += m_samples[i].z;
        text += " a=";
        text += m_samples[i].a;
        text += " s=";
        text += m_samples[i].s;
        // Before cooking, a and s are printed as changes and the table is left out; afterwards
        // they are absolute densities.
        if (m_sampled && i < m_cdfs.get_count()) {
            text += " t=";
            text += m_cdfs[i].x;
            text += " c=";
            text += m_cdfs[i].y;
        }
        text += "\n";
        log.log(CoreLogHandler::LEVEL_INFO, text);
    }
}

// The records drawn from m_pool are not part of the sum.
unsigned long long CtxVolume::get_memory_size() const
{
    return sizeof(*this) + m_samples.get_memory_size() + m_cdfs.get_memory_size() + m_order.get_memory_size() +
           m_range_cdfs.get_memory_size();
}

// ---- Slicing -------------------------------------------------------------

namespace {

double start_of(const GeometryIntersection* f) { return f->m_t; }
double end_of(const GeometryIntersection* f) { return f->m_t + static_cast<double>(f->get_medium_thickness()); }
// Allows 0.1 % of the thickness, so that rounding does not leave a sliver for one more slice: a
// medium from 4 to 6 counts as ended at 5.998.
bool ends_within(const GeometryIntersection* f, const double& end)
{
    return f->m_t + static_cast<double>(f->get_medium_thickness()) * 0.999 <= end;
}

}  // namespace

// Leaves m_active alone, so a caller that removes the active record must fetch its successor first
// and reset m_active itself.
void CtxVolume::unlink(VolumeShading* record)
{
    if (record->prev) record->prev->next = record->next;
    else m_active_head = record->next;
    if (record->next) record->next->prev = record->prev;
    else m_active_tail = record->prev;
    m_pool.delete_item(record);
}

CtxVolume::VolumeShading* CtxVolume::record_of(const GeometryIntersection* fragment) const
{
    for (VolumeShading* r = m_active_head; r; r = r->next)
        if (r->fragment == fragment) return r;
    return nullptr;
}

void CtxVolume::clear_shading()
{
    while (m_active_head) unlink(m_active_head);
    m_active = nullptr;
}

void CtxVolume::disable_shading()
{
    clear_shading();
    m_path = nullptr;
    m_path_fragment = nullptr;
    m_shading_fragment = nullptr;
    m_shading_index = 0;
    m_shading_begin = m_next_begin = m_shading_end = 0.0;
    m_shading_slicing = false;
}

const RUzuzRay* CtxVolume::get_ray() const { return m_shading_fragment ? m_shading_fragment->get_ray() : nullptr; }

// Reads m_path and m_shading_slicing, so both must be set before. A null fragment ends the walk.
void CtxVolume::start_fragment(GeometryIntersection* fragment)
{
    m_path_fragment = m_shading_fragment = fragment;
    m_active = nullptr;
    m_shading_index = 0;
    if (!fragment) return;
    m_shading_begin = start_of(fragment);
    GeometryIntersection* next = fragment->get_next();
    // Without slicing the next fragment does not cut this one short; only m_tfar does.
    m_next_begin = m_shading_slicing && next ? start_of(next) : m_path->m_tfar;
}

// A slice ends at the nearest boundary: the next path fragment's start, the current fragment's end
// or, with slicing, the end of an active one. No medium in the list thus starts or stops inside
// it.
void CtxVolume::end_slice()
{
    double end = m_next_begin;
    if (m_shading_fragment && end_of(m_shading_fragment) < end) end = end_of(m_shading_fragment);
    if (m_shading_slicing)
        for (const VolumeShading* r = m_active_head; r; r = r->next)
            if (end_of(r->fragment) < end) end = end_of(r->fragment);
    m_shading_end = end;
}

// Keeps a pointer to the path, which must outlive the walk. The first fragment is current right
// after this call; next_shading_fragment moves on from it.
void CtxVolume::init_shading(const GeometryIntersectionPath& path, const bool& slicing)
{
    clear_shading();
    m_path = &path;
    m_shading_slicing = slicing;
    start_fragment(path.m_first);
    if (m_shading_fragment) end_slice();
}

// Expects store_shading after each fragment is shaded, since only recorded fragments come back in
// later slices. With A over [0, 10], B over [4, 6] and m_tfar at 20, the walk gives A in [0, 4], B
// and then A in [4, 6], A in [6, 10], and then null.
GeometryIntersection* CtxVolume::next_shading_fragment()
{
    if (!m_path_fragment) return nullptr;
    if (!m_shading_slicing) {
        start_fragment(m_path_fragment->get_next());
        if (m_shading_fragment) end_slice();
        return m_shading_fragment;
    }
    VolumeShading* candidate = m_active_head;
    if (m_active) {
        // Read before the record may be unlinked, which hands it back to the pool.
        candidate = m_active->next;
        if (ends_within(m_active->fragment, m_shading_end)) unlink(m_active);
    }
    m_active = candidate;
    // Another active fragment is shaded over the same slice. The path fragment's own record, like
    // the end of the list, closes the slice instead.
    if (candidate && candidate->fragment != m_path_fragment) {
        ++m_shading_index;
        m_shading_fragment = candidate->fragment;
        return m_shading_fragment;
    }
    // Depth remains before the next path fragment, so a further slice opens where this one ended
    // if a record is left to shade.
    if (m_shading_end < m_next_begin) {
        VolumeShading* first = candidate ? candidate : m_active_head;
        if (first) {
            m_active = first;
            m_shading_fragment = first->fragment;
            m_shading_index = 0;
            m_shading_begin = m_shading_end;
            end_slice();
            return m_shading_fragment;
        }
    }
    start_fragment(m_path_fragment->get_next());
    if (m_shading_fragment) end_slice();
    return m_shading_fragment;
}

// Keeps the values only while the fragment reaches beyond the current slice; its record is reused
// from slice to slice, so a fragment has at most one.
void CtxVolume::store_shading(const float& v0, const RUzuzVec3<float>& v1, const RUzuzVec3<float>& v2,
                              const RUzuzVec3<float>& v3, const double& v4)
{
    if (!m_shading_slicing || !m_shading_fragment) return;
    GeometryIntersection* f = m_shading_fragment;
    if (!ends_within(f, m_shading_end)) {
        VolumeShading* record = m_active && m_active->fragment == f ? m_active : record_of(f);
        if (!record) {
            record = m_pool.new_item();
            record->fragment = f;
            record->prev = m_active_tail;
            record->next = nullptr;
            if (m_active_tail) m_active_tail->next = record;
            else m_active_head = record;
            m_active_tail = record;
            // The path fragment's new record waits at the tail: the older
            // active fragments of this slice are shaded before the walk
            // reaches it.
            if (f != m_path_fragment) m_active = record;
        }
        record->value_0 = v0;
        record->value_1 = v1;
        record->value_2 = v2;
        record->value_3 = v3;
        record->value_4 = v4;
    } else if (f->get_medium_thickness() > 0.0f) {
        // Moves the slice end to the exact end of the medium, which the tolerance of ends_within
        // may have left slightly further on.
        m_shading_end = end_of(f);
    }
}

// Returns false and leaves the arguments untouched when no record is active, as in the slice where
// a path fragment is first entered.
bool CtxVolume::load_shading(float& v0, RUzuzVec3<float>& v1, RUzuzVec3<float>& v2, RUzuzVec3<float>& v3,
                             double& v4) const
{
    if (!m_active) return false;
    v0 = m_active->value_0;
    v1 = m_active->value_1;
    v2 = m_active->value_2;
    v3 = m_active->value_3;
    v4 = m_active->value_4;
    return true;
}
