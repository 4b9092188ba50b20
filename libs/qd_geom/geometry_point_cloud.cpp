/*
 * Stores a cloud of points, optionally tied to supporting geometries, in two reference-counted
 * records: one holds the point count and the supports, the other the positions, normals,
 * velocities and motion samples. Copied clouds share records, and the init methods replace or
 * duplicate a shared record before they write. Arrays are sized by the point count in the first
 * record, so that record has to be set up before the second. Further position samples come from a
 * loader on first use and are published through atomic pointers. Time queries blend these samples,
 * or move the positions along the velocities when there are fewer than two.
 */
#include "qd_geom/geometry_point_cloud.h"

#include "qd_math/ruzuz_half_float.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

typedef RUzuzVec3<float> F3;

template <class T>
std::unique_ptr<T[]> allocate(const uint32_t& n)
{
    // The array form of make_unique value-initializes its elements, so the 16-bit code arrays
    // start as zeros.
    return std::make_unique<T[]>(size_t(n));
}

// Blend weights at or below this are dropped.
constexpr float s_min_weight = 1e-4f;

// The weights of a span's two ends that count: (1 - f, f), or the kept one
// alone at 1 when the other is dropped, so the blend keeps its full weight.
void span_weights(const double& fraction, float& first, float& second)
{
    // A fraction of 0.25 gives 0.75 and 0.25. A fraction of 0.00005 drops the second end and
    // raises the first from 0.99995 to 1. Both ends cannot be dropped together, since the two
    // weights sum to 1. Callers skip an end of weight 0, so a dropped sample is not loaded, and at
    // fraction 0 the sample after the span's start is not touched.
    const float f = float(fraction);
    first = 1.0f - f > s_min_weight ? 1.0f - f : 0.0f;
    second = f > s_min_weight ? f : 0.0f;
    if (second == 0.0f)
        first = 1.0f;
    else if (first == 0.0f)
        second = 1.0f;
}

// The two overloads let the store templates take float or double input with the same loop; the
// float one passes the value through.
F3 to_float(const F3& v) { return v; }
F3 to_float(const RUzuzVec3<double>& v) { return F3(float(v.x), float(v.y), float(v.z)); }

// Builds the per-sample table: an atomic pointer that readers look at and, beside it, the storage
// that owns what was loaded. A null pointer means the sample is not loaded yet. The reference
// sample borrows the positions array instead of owning storage, so its pointer has to be renewed
// whenever that array is replaced. A reference index equal to the sample count means that no
// sample is borrowed.
void allocate_table(GeometryPointCloud::Geometry& g)
{
    const unsigned count = g.m_sampling.get_sample_count();
    g.m_samples = std::make_unique<std::atomic<F3*>[]>(count);
    g.m_sample_storage = std::make_unique<std::unique_ptr<F3[]>[]>(count);
    if (g.m_reference_sample < count) g.m_samples[g.m_reference_sample].store(g.m_positions.get());
}

// Leaves the sampling and the loader in place, so that positions_changed can build the table again
// later.
void discard_table(GeometryPointCloud::Geometry& g)
{
    g.m_samples.reset();
    g.m_sample_storage.reset();
}

// Frees the loaded samples but keeps the table, so they are loaded again on demand. Pointers
// handed out earlier for these samples dangle afterwards, so no reader may still be using them.
void unload_samples(GeometryPointCloud::Geometry& g)
{
    if (!g.m_samples) return;
    for (unsigned s = 0; s < g.m_sampling.get_sample_count(); ++s) {
        // The reference entry points at the positions array and owns nothing here.
        if (s == g.m_reference_sample) continue;
        g.m_samples[s].store(nullptr);
        g.m_sample_storage[s].reset();
    }
}

// Makes `to` a deep copy of n elements, not bytes; a null source leaves `to` null, so a missing
// array stays missing. The memcpy requires a trivially copyable T.
template <class T>
void copy_array(std::unique_ptr<T[]>& to, const std::unique_ptr<T[]>& from, const size_t& n)
{
    if (!from) {
        to.reset();
        return;
    }
    to = std::make_unique<T[]>(n);
    std::memcpy(to.get(), from.get(), n * sizeof(T));
}

} // namespace

namespace {

// Both descriptor kinds carry the deformed geometry and matrix of a support.
template <class Descriptor>
void set_deformed(GeometryPointCloud::Geometry& g, const CoreArray<Descriptor>& s)
{
    // Both lists get the same length and order as the descriptors, because get_sample looks them
    // up with the support index of a point.
    g.m_deformed_geometries.set_count(s.get_count());
    g.m_support_matrices.set_count(s.get_count());
    for (unsigned k = 0; k < s.get_count(); ++k) {
        g.m_deformed_geometries[k] = s[k].deformed_geometry;
        g.m_support_matrices[k] = s[k].matrix;
    }
}

} // namespace

// ---------------------------------------------------------------- records

unsigned long long GeometryPointCloud::Topology::get_memory_size() const
{
    // The UVs take 4 bytes per point, as two 16-bit codes.
    return sizeof(Topology) + m_objects.get_memory_size() + m_base_geometries.get_memory_size() +
           m_support_indices.get_memory_size() + m_primitive_ids.get_memory_size() +
           (m_uvs ? 4ull * m_point_count : 0ull);
}

// The point count comes in as a parameter because it lives in the topology record. For 1000
// points, positions add 12000 bytes (three floats each) and normals 6000 (three 16-bit codes
// each).
unsigned long long GeometryPointCloud::Geometry::get_memory_size(const uint32_t& n) const
{
    unsigned long long size = sizeof(Geometry) + 8ull * m_deformed_geometries.get_count() +
                              128ull * m_support_matrices.get_count();
    if (m_positions) size += 12ull * n;
    if (m_velocities) size += 12ull * n;
    if (m_normals) size += 6ull * n;
    if (m_samples) {
        const unsigned count = m_sampling.get_sample_count();
        size += 8ull * count;
        // The reference sample is skipped because its data is the positions array, which is
        // already counted above.
        for (unsigned s = 0; s < count; ++s)
            if (s != m_reference_sample && m_sample_storage[s]) size += 12ull * n;
    }
    return size;
}

GeometryPointCloud::Topology* GeometryPointCloud::acquire(Topology* t)
{
    // Relaxed order is enough, since the caller reaches the record through a cloud that already
    // holds a reference, so it cannot go away meanwhile.
    t->m_ref_count.fetch_add(1, std::memory_order_relaxed);
    return t;
}

GeometryPointCloud::Geometry* GeometryPointCloud::acquire(Geometry* g)
{
    g->m_ref_count.fetch_add(1, std::memory_order_relaxed);
    return g;
}

void GeometryPointCloud::release(Topology* t)
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last holder. The
    // temporary unique_ptr then deletes the record. The acquire-release order makes writes by the
    // other holders visible before the destructor runs.
    if (t->m_ref_count.fetch_sub(1, std::memory_order_acq_rel) <= 1) std::unique_ptr<Topology> owner(t);
}

void GeometryPointCloud::release(Geometry* g)
{
    if (g->m_ref_count.fetch_sub(1, std::memory_order_acq_rel) <= 1) std::unique_ptr<Geometry> owner(g);
}

// ---------------------------------------------------------------- class

const CoreClassInfo& GeometryPointCloud::class_info()
{
    // A function-local static is initialized once, on the first call, even when several threads
    // arrive together.
    static const CoreClassInfo* s_info = CoreClassInfo::new_class(
        "GeometryPointCloud", &GeometryPointCloud::___class_destructor__, &CoreBaseType::class_info(), nullptr);
    return *s_info;
}

void GeometryPointCloud::___class_destructor__(void* object, const bool& is_array)
{
    // is_array has to match the form of new that made the object, since mixing delete and delete[]
    // is undefined.
    if (is_array) delete[] static_cast<GeometryPointCloud*>(object);
    else delete static_cast<GeometryPointCloud*>(object);
}

// Both records exist from here on, and the other methods use them without a null check. A cloud
// made this way has a count but no arrays.
GeometryPointCloud::GeometryPointCloud(const unsigned& point_count)
    : m_topology(std::make_unique<Topology>().release()), m_geometry(std::make_unique<Geometry>().release())
{
    m_topology->m_point_count = point_count;
}

// A plain copy shares both records and costs two reference counts. A deformed copy shares the
// topology but gets values of its own, so that they can change without touching the source.
// Samples the source has already loaded are not copied; the new table loads them again when asked.
GeometryPointCloud::GeometryPointCloud(const GeometryPointCloud& other, const bool& deformed)
    : CoreBaseType(other), m_topology(acquire(other.m_topology)), m_deformed(deformed)
{
    if (!deformed) {
        m_geometry = acquire(other.m_geometry);
        return;
    }
    m_geometry = std::make_unique<Geometry>().release();
    copy_values_from(*other.m_geometry);
    // Has to follow copy_values_from, because the choice of the reference sample and its table
    // entry depend on the positions already being there.
    apply_sampling(other.m_geometry->m_sampling, other.m_geometry->m_loader);
}

GeometryPointCloud::~GeometryPointCloud()
{
    release(m_topology);
    release(m_geometry);
}

// The m_deformed flag of the target stays as it was. The topology is taken over first, since
// copy_values_from sizes its copies by this cloud's point count.
GeometryPointCloud& GeometryPointCloud::operator=(const GeometryPointCloud& other)
{
    if (this == &other) return *this;
    if (m_topology != other.m_topology) {
        Topology* old = m_topology;
        // The new record is acquired before the old one is released, so the cloud refers to a live
        // record throughout.
        m_topology = acquire(other.m_topology);
        release(old);
    }
    // If either side is deformed, the values are copied rather than shared, so later changes to
    // one cloud do not reach the other.
    if (m_deformed || other.m_deformed) {
        // A record that others also hold is swapped for an empty one instead of being overwritten,
        // which leaves the other holders' values alone.
        if (m_geometry->m_ref_count.load(std::memory_order_acquire) >= 2) {
            Geometry* old = m_geometry;
            m_geometry = std::make_unique<Geometry>().release();
            release(old);
        }
        copy_values_from(*other.m_geometry);
        apply_sampling(other.m_geometry->m_sampling, other.m_geometry->m_loader);
    } else if (m_geometry != other.m_geometry) {
        Geometry* old = m_geometry;
        m_geometry = acquire(other.m_geometry);
        release(old);
    }
    return *this;
}

// Divides the size of each record among its holders, so that a sum over the sharing clouds counts
// it about once: a topology of 1000 bytes held by four clouds adds 250 to each. The lower bound of
// 1 keeps the divisor from being zero.
unsigned long long GeometryPointCloud::get_memory_size() const
{
    const unsigned long long t = m_topology->get_memory_size();
    const unsigned long long g = m_geometry->get_memory_size(m_topology->m_point_count);
    const unsigned long long ts = (unsigned long long)std::max<int32_t>(1, m_topology->m_ref_count.load());
    const unsigned long long gs = (unsigned long long)std::max<int32_t>(1, m_geometry->m_ref_count.load());
    return sizeof(*this) + t / ts + g / gs;
}

// ---------------------------------------------------------------- sharing

void GeometryPointCloud::restart_topology(const unsigned& n)
{
    if (m_topology->m_ref_count.load(std::memory_order_acquire) >= 2) {
        Topology* old = m_topology;
        m_topology = std::make_unique<Topology>().release();
        release(old);
    } else {
        m_topology->m_objects.clear();
        m_topology->m_base_geometries.clear();
        m_topology->m_support_indices.remove_all();
        m_topology->m_primitive_ids.remove_all();
        m_topology->m_uvs.reset();
    }
    m_topology->m_point_count = n;
}

// Makes the record safe to overwrite without disturbing other holders. Unlike detach_geometry it
// copies nothing across, because its callers go on to set or remove all three arrays.
void GeometryPointCloud::restart_geometry()
{
    if (m_geometry->m_ref_count.load(std::memory_order_acquire) < 2) return;
    Geometry* old = m_geometry;
    m_geometry = std::make_unique<Geometry>().release();
    release(old);
}

// Copy on write: when the record is shared, this cloud gets its own duplicate before a change.
// `kept` names the one part the caller is about to replace, which is left out to save the copy. An
// unshared record is used as it is, so the skipped part may still hold its old value.
void GeometryPointCloud::detach_geometry(const Kept& kept)
{
    if (m_geometry->m_ref_count.load(std::memory_order_acquire) < 2) return;
    const Geometry& from = *m_geometry;
    const uint32_t n = m_topology->m_point_count;
    std::unique_ptr<Geometry> g = std::make_unique<Geometry>();
    g->m_deformed_geometries = from.m_deformed_geometries;
    g->m_support_matrices = from.m_support_matrices;
    if (kept != SKIP_POSITIONS) copy_array(g->m_positions, from.m_positions, n);
    if (kept != SKIP_NORMALS) copy_array(g->m_normals, from.m_normals, 3 * size_t(n));
    if (kept != SKIP_VELOCITIES) copy_array(g->m_velocities, from.m_velocities, n);
    if (kept != SKIP_SAMPLING && from.m_sampling.get_sample_count() > 0) {
        g->m_sampling = from.m_sampling;
        g->m_reference_sample = from.m_reference_sample;
        g->m_loader = from.m_loader;
        // The table needs the duplicate's own positions for its reference entry. When the
        // positions are skipped there is no table yet, and positions_changed builds it once the
        // new ones are stored.
        if (g->m_positions && from.m_samples) {
            allocate_table(*g);
            for (unsigned s = 0; s < from.m_sampling.get_sample_count(); ++s) {
                // allocate_table has already pointed the reference entry at the new positions.
                // Samples not loaded so far stay null and are loaded on demand.
                if (s == from.m_reference_sample || !from.m_sample_storage[s]) continue;
                copy_array(g->m_sample_storage[s], from.m_sample_storage[s], n);
                // The entry must point into the duplicate's storage, since the old record may be
                // destroyed by the release below.
                g->m_samples[s].store(g->m_sample_storage[s].get());
            }
        }
    }
    // The duplicate is complete before it is swapped in, so an exception while copying leaves the
    // cloud on its old record.
    Geometry* old = m_geometry;
    m_geometry = g.release();
    release(old);
}

// Copies the arrays and deformed supports but not the sampling. Both records must describe the
// same number of points, as this cloud's count is used for the source too. Replacing the positions
// leaves an existing table's reference entry stale, so callers run apply_sampling straight
// afterwards.
void GeometryPointCloud::copy_values_from(const Geometry& from)
{
    const uint32_t n = m_topology->m_point_count;
    Geometry& g = *m_geometry;
    copy_array(g.m_positions, from.m_positions, n);
    copy_array(g.m_normals, from.m_normals, 3 * size_t(n));
    copy_array(g.m_velocities, from.m_velocities, n);
    g.m_deformed_geometries = from.m_deformed_geometries;
    g.m_support_matrices = from.m_support_matrices;
}

// ---------------------------------------------------------------- time sampling

void GeometryPointCloud::apply_sampling(const RUzuzTimeSampling& sampling, const LoaderPointer& loader)
{
    Geometry& g = *m_geometry;
    discard_table(g);
    if (sampling.get_sample_count() > 0 && loader) {
        g.m_sampling = sampling;
        g.m_loader = loader;
        const unsigned count = g.m_sampling.get_sample_count();
        // The count serves as "no reference sample". If the sample at time 0 exists, the stored
        // positions stand in for it: with times -0.5, 0 and 0.5 the reference becomes 1 and sample
        // 1 needs no loading. With times 0.25 and 0.75 it stays 2, and both samples come from the
        // loader.
        g.m_reference_sample = count;
        if (g.m_positions) {
            const unsigned k = g.m_sampling.get_nearest_sample(0.0);
            if (std::fabs(g.m_sampling.get_sample_time(k)) <= 1e-8) g.m_reference_sample = k;
        }
        // Runs after the reference is chosen, because it fills that entry.
        allocate_table(g);
    } else {
        g.m_sampling.clear();
        g.m_reference_sample = 0;
        g.m_loader.release();
    }
}

void GeometryPointCloud::init_sampling(const RUzuzTimeSampling& sampling, LoaderPointer loader)
{
    // The sampling need not be duplicated, as apply_sampling replaces it.
    detach_geometry(SKIP_SAMPLING);
    apply_sampling(sampling, loader);
}

// Has to run after each replacement of the positions array, or the table's reference entry would
// point at freed memory. It also drops the loaded samples, which belonged to the former positions.
// Without positions the table goes, while the sampling stays and gets a new table when positions
// return.
void GeometryPointCloud::positions_changed()
{
    Geometry& g = *m_geometry;
    if (g.m_sampling.get_sample_count() == 0) return;
    if (!g.m_positions) {
        discard_table(g);
    } else if (g.m_samples) {
        unload_samples(g);
        if (g.m_reference_sample < g.m_sampling.get_sample_count())
            g.m_samples[g.m_reference_sample].store(g.m_positions.get());
    } else {
        allocate_table(g);
    }
}

// Returns sample k, loading it on the first request. The table must exist and k must be within it;
// callers check this. Although the method is const, it fills the shared record, so clouds that
// share the record also share the loaded samples.
const F3* GeometryPointCloud::load_sample(const unsigned& k) const
{
    Geometry& g = *m_geometry;
    // This acquire pairs with the release store below: a thread that sees the pointer also sees
    // the filled positions. Loaded samples are thus served without the lock.
    F3* p = g.m_samples[k].load(std::memory_order_acquire);
    if (p) return p;
    SysThreadLockGuard<SysThreadLock> guard(g.m_lock, SysThreadLockBase::DURATION_MEDIUM);
    // Another thread may have loaded the sample while this one waited for the lock. Relaxed order
    // will do here, since the lock already orders the two.
    p = g.m_samples[k].load(std::memory_order_relaxed);
    if (!p) {
        std::unique_ptr<F3[]> loaded = allocate<F3>(m_topology->m_point_count);
        g.m_loader->get_positions(g.m_sampling, k, loaded.get());
        p = loaded.get();
        // Storage takes ownership before the pointer is published. If the loader throws, nothing
        // has been published and the next call tries again.
        g.m_sample_storage[k] = std::move(loaded);
        g.m_samples[k].store(p, std::memory_order_release);
    }
    return p;
}

const F3* GeometryPointCloud::get_sample_positions(const unsigned& k) const
{
    if (!m_geometry->m_samples || k >= m_geometry->m_sampling.get_sample_count()) return nullptr;
    return load_sample(k);
}

// Collects the position arrays and weights that describe the cloud at `time`. With fewer than two
// samples these are the positions at weight 1 and the velocities at weight `time`, so a velocity
// of 2 at time 0.5 adds 1. With two or more samples the velocities are not used.
GeometryPositionArray GeometryPointCloud::get_positions_at(const double& time) const
{
    const Geometry& g = *m_geometry;
    GeometryPositionArray result(m_topology->m_point_count);
    if (g.m_sampling.get_sample_count() < 2) {
        if (g.m_positions) {
            result.add_source(g.m_positions.get(), 1.0f);
            if (g.m_velocities) result.add_source(g.m_velocities.get(), float(time));
        }
        return result;
    }
    // Without a table there is nothing to load from, so the result has no sources.
    if (!g.m_samples) return result;
    unsigned k = 0;
    double fraction = 0.0;
    g.m_sampling.get_span(time, k, fraction);
    float a = 0.0f, b = 0.0f;
    // If the span starts at sample 1 with fraction 0.25, sample 1 gets weight 0.75 and sample 2
    // gets 0.25.
    span_weights(fraction, a, b);
    if (a > 0.0f) result.add_source(load_sample(k), a);
    if (b > 0.0f) result.add_source(load_sample(k + 1), b);
    return result;
}

// Evaluates the cloud at the shutter's sample times and blends those results, so that between two
// shutter samples the motion is linear even if the cloud has finer samples of its own. This can
// add up to four sources, and the same sample may appear twice.
GeometryPositionArray GeometryPointCloud::get_positions_at(const double& time, const RUzuzTimeSampling& shutter) const
{
    const Geometry& g = *m_geometry;
    const RUzuzTimeSampling& own = g.m_sampling;
    GeometryPositionArray result(m_topology->m_point_count);
    if (own.get_sample_count() < 2 || !g.m_samples) {
        // The velocity term is never cut, however small the time.
        if (g.m_positions) {
            result.add_source(g.m_positions.get(), 1.0f);
            if (g.m_velocities) result.add_source(g.m_velocities.get(), float(time));
        }
        return result;
    }
    // The cloud's two samples around t, weighted by `weight` in all.
    auto add_around = [&](const double& t, const float& weight) {
        unsigned i = 0;
        double fraction = 0.0;
        own.get_span(t, i, fraction);
        float a = 0.0f, b = 0.0f;
        span_weights(fraction, a, b);
        // With weight 0.5 and fraction 0.25, the two samples get 0.375 and 0.125, which together
        // keep the 0.5.
        if (a > 0.0f) result.add_source(load_sample(i), a * weight);
        if (b > 0.0f) result.add_source(load_sample(i + 1), b * weight);
    };
    // A shutter with fewer than two samples has no span to blend over, so the cloud's own samples
    // are used at the exact time.
    if (shutter.get_sample_count() < 2) {
        add_around(time, 1.0f);
        return result;
    }
    unsigned j = 0;
    double fraction = 0.0;
    shutter.get_span(time, j, fraction);
    float a = 0.0f, c = 0.0f;
    span_weights(fraction, a, c);
    if (a > 0.0f) add_around(shutter.get_sample_time(j), a);
    // Fraction 0 drops this end, so the shutter's sample after j is read only when it carries
    // weight.
    if (c > 0.0f) add_around(shutter.get_sample_time(j + 1), c);
    return result;
}

// ---------------------------------------------------------------- encodings

void GeometryPointCloud::encode_normal(const F3& normal, const bool& normalized, uint16_t* code)
{
    F3 n = normal;
    if (!normalized) {
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (length != 0.0f) n = F3(n.x / length, n.y / length, n.z / length);
    }
    for (unsigned a = 0; a < 3; ++a) code[a] = RUzuzHalfFloatConverter::convert_float_to_normalized_half(n[a]);
}

// Scales in double before narrowing, so a very short vector keeps its direction: (1e-60, 0, 0)
// becomes (1, 0, 0), whereas narrowing first would turn it into zero. The float overload is then
// told not to scale again.
void GeometryPointCloud::encode_normal(const D3& normal, const bool& normalized, uint16_t* code)
{
    D3 n = normal;
    if (!normalized) {
        const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (length != 0.0) n = D3(n.x / length, n.y / length, n.z / length);
    }
    encode_normal(to_float(n), true, code);
}

F3 GeometryPointCloud::decode_normal(const uint16_t* code)
{
    return F3(RUzuzHalfFloatConverter::convert_normalized_half_to_float(code[0]),
              RUzuzHalfFloatConverter::convert_normalized_half_to_float(code[1]),
              RUzuzHalfFloatConverter::convert_normalized_half_to_float(code[2]));
}

uint16_t GeometryPointCloud::encode_uv(const float& value)
{
    const float p = std::trunc(value * 65535.0f);
    if (!(p > 0.0f)) return 0;  // also NaN
    if (p >= 65535.0f) return 65535;
    return static_cast<uint16_t>(p);
}

float GeometryPointCloud::decode_uv(const uint16_t& code) { return float(code) * (1.0f / 65535.0f); }

// ---------------------------------------------------------------- geometry values

template <class V>
void GeometryPointCloud::store_positions(const V* positions)
{
    // The store methods write the record as it is, so callers first run restart_geometry or
    // detach_geometry. The input must not point into the array being replaced, which is freed
    // before the copy. A null input removes the array.
    Geometry& g = *m_geometry;
    const uint32_t n = m_topology->m_point_count;
    if (!positions) {
        g.m_positions.reset();
    } else {
        g.m_positions = allocate<F3>(n);
        for (uint32_t i = 0; i < n; ++i) g.m_positions[i] = to_float(positions[i]);
    }
    // Runs in both cases, since the table depends on whether positions exist as well as on where
    // they are.
    positions_changed();
}

template <class V>
void GeometryPointCloud::store_velocities(const V* velocities)
{
    Geometry& g = *m_geometry;
    const uint32_t n = m_topology->m_point_count;
    // The sample table holds positions only, so a change of velocities needs no update there.
    if (!velocities) {
        g.m_velocities.reset();
        return;
    }
    g.m_velocities = allocate<F3>(n);
    for (uint32_t i = 0; i < n; ++i) g.m_velocities[i] = to_float(velocities[i]);
}

template <class V>
void GeometryPointCloud::store_normals(const V* normals, const bool& normalized)
{
    Geometry& g = *m_geometry;
    const uint32_t n = m_topology->m_point_count;
    if (!normals) {
        g.m_normals.reset();
        return;
    }
    g.m_normals = allocate<uint16_t>(3 * n);
    // Codes are interleaved per point: the normal of point 4 sits at codes 12 to 14.
    for (uint32_t i = 0; i < n; ++i) encode_normal(normals[i], normalized, &g.m_normals[3 * size_t(i)]);
}

template <class V>
void GeometryPointCloud::set_geometry_arrays(const V* positions, const V* normals, const V* velocities)
{
    // Comes first, so that the writes below go to a record no other cloud holds.
    restart_geometry();
    store_positions(positions);
    store_normals(normals, false);
    store_velocities(velocities);
}

// Creates the chosen arrays for the caller to fill through the in-place setters, and removes the
// others. Filling the positions in place keeps their address, so the table entry set here stays
// valid.
void GeometryPointCloud::init_geometry(const bool& with_positions, const bool& with_normals,
                                       const bool& with_velocities)
{
    restart_geometry();
    Geometry& g = *m_geometry;
    const uint32_t n = m_topology->m_point_count;
    if (with_positions) g.m_positions = allocate<F3>(n);
    else g.m_positions.reset();
    if (with_normals) g.m_normals = allocate<uint16_t>(3 * n);
    else g.m_normals.reset();
    if (with_velocities) g.m_velocities = allocate<F3>(n);
    else g.m_velocities.reset();
    positions_changed();
}

void GeometryPointCloud::init_geometry(const F3* positions, const F3* normals, const F3* velocities)
{
    set_geometry_arrays(positions, normals, velocities);
}

void GeometryPointCloud::init_geometry(const D3* positions, const D3* normals, const D3* velocities)
{
    set_geometry_arrays(positions, normals, velocities);
}

// Updates the deformed geometries and matrices along with the arrays. The objects and base
// geometries in the topology stay as they are, and a deformed cloud is accepted, unlike in init.
void GeometryPointCloud::init_geometry(const F3* positions, const F3* normals, const F3* velocities,
                                       const CoreArray<GeometryDescriptor>& supports)
{
    set_geometry_arrays(positions, normals, velocities);
    set_deformed_supports(supports);
}

void GeometryPointCloud::init_geometry(const D3* positions, const D3* normals, const D3* velocities,
                                       const CoreArray<GeometryDescriptor>& supports)
{
    set_geometry_arrays(positions, normals, velocities);
    set_deformed_supports(supports);
}


// This descriptor kind supplies just the deformed geometry and matrix, the two values set_deformed
// reads.
void GeometryPointCloud::init_geometry(const F3* positions, const F3* normals, const F3* velocities,
                                       const CoreArray<SupportDeformedDescriptor>& supports)
{
    set_geometry_arrays(positions, normals, velocities);
    set_deformed(*m_geometry, supports);
}

void GeometryPointCloud::init_geometry(const D3* positions, const D3* normals, const D3* velocities,
                                       const CoreArray<SupportDeformedDescriptor>& supports)
{
    set_geometry_arrays(positions, normals, velocities);
    set_deformed(*m_geometry, supports);
}

void GeometryPointCloud::init_positions(const F3& value)
{
    // The other arrays survive, while the old positions are not worth duplicating since they are
    // replaced next.
    detach_geometry(SKIP_POSITIONS);
    const uint32_t n = m_topology->m_point_count;
    m_geometry->m_positions = allocate<F3>(n);
    for (uint32_t i = 0; i < n; ++i) m_geometry->m_positions[i] = value;
    positions_changed();
}

void GeometryPointCloud::init_positions(const F3* positions)
{
    detach_geometry(SKIP_POSITIONS);
    store_positions(positions);
}

void GeometryPointCloud::init_positions(const D3* positions)
{
    detach_geometry(SKIP_POSITIONS);
    store_positions(positions);
}

// Encodes the normal once and repeats its three codes for each point.
void GeometryPointCloud::init_normals(const F3& value)
{
    detach_geometry(SKIP_NORMALS);
    const uint32_t n = m_topology->m_point_count;
    uint16_t code[3];
    encode_normal(value, false, code);
    m_geometry->m_normals = allocate<uint16_t>(3 * n);
    for (uint32_t i = 0; i < n; ++i) std::memcpy(&m_geometry->m_normals[3 * size_t(i)], code, sizeof(code));
}

void GeometryPointCloud::init_normals(const F3* normals, const bool& normalized)
{
    detach_geometry(SKIP_NORMALS);
    store_normals(normals, normalized);
}

void GeometryPointCloud::init_normals(const D3* normals, const bool& normalized)
{
    detach_geometry(SKIP_NORMALS);
    store_normals(normals, normalized);
}

// Gives all points the same velocity; positions_changed is not needed, as the table does not
// depend on velocities.
void GeometryPointCloud::init_velocities(const F3& value)
{
    detach_geometry(SKIP_VELOCITIES);
    const uint32_t n = m_topology->m_point_count;
    m_geometry->m_velocities = allocate<F3>(n);
    for (uint32_t i = 0; i < n; ++i) m_geometry->m_velocities[i] = value;
}

void GeometryPointCloud::init_velocities(const F3* velocities)
{
    detach_geometry(SKIP_VELOCITIES);
    store_velocities(velocities);
}

void GeometryPointCloud::init_velocities(const D3* velocities)
{
    detach_geometry(SKIP_VELOCITIES);
    store_velocities(velocities);
}

// ---------------------------------------------------------------- supports

void GeometryPointCloud::set_uvs(const RUzuzVec2<float>* uvs)
{
    // Writes the topology in place, so the callers have run restart_topology before getting here.
    Topology& t = *m_topology;
    if (!uvs) {
        t.m_uvs.reset();
        return;
    }
    t.m_uvs = allocate<uint16_t>(2 * t.m_point_count);
    for (uint32_t i = 0; i < t.m_point_count; ++i) {
        t.m_uvs[2 * size_t(i)] = encode_uv(uvs[i].x);
        t.m_uvs[2 * size_t(i) + 1] = encode_uv(uvs[i].y);
    }
}

// Fills the topology side of the supports; the deformed geometries and matrices belong to the
// other record and are set separately. Null ids or UVs remove what was stored.
void GeometryPointCloud::set_supports(const CoreArray<GeometryDescriptor>& supports, const unsigned* support_indices,
                                      const unsigned* primitive_ids, const RUzuzVec2<float>* uvs)
{
    Topology& t = *m_topology;
    const unsigned count = supports.get_count();
    t.m_objects.set_count(count);
    t.m_base_geometries.set_count(count);
    for (unsigned k = 0; k < count; ++k) {
        t.m_objects[k] = supports[k].object;
        t.m_base_geometries[k] = supports[k].base_geometry;
    }
    // With one support each point belongs to it, so no indices are kept and get_sample reads an
    // empty list as support 0. Otherwise count - 1 is passed as the largest index to expect.
    if (support_indices && count > 1) t.m_support_indices.copy_from(support_indices, t.m_point_count, count - 1);
    else t.m_support_indices.remove_all();
    if (primitive_ids) t.m_primitive_ids.copy_from(primitive_ids, t.m_point_count);
    else t.m_primitive_ids.remove_all();
    set_uvs(uvs);
}

void GeometryPointCloud::set_deformed_supports(const CoreArray<GeometryDescriptor>& supports)
{
    set_deformed(*m_geometry, supports);
}

namespace {

CoreArray<GeometryDescriptor> one_support(const GeometryDescriptor& support)
{
    CoreArray<GeometryDescriptor> supports(1);
    supports[0] = support;
    return supports;
}

} // namespace

// Replaces the supports and keeps the point count and the arrays. A deformed cloud is refused,
// with false and no change, because its topology comes from the cloud it was copied from.
bool GeometryPointCloud::init_support(const CoreArray<GeometryDescriptor>& supports, const unsigned* support_indices,
                                      const unsigned* primitive_ids, const RUzuzVec2<float>* uvs)
{
    if (m_deformed) return false;
    restart_topology(m_topology->m_point_count);
    set_supports(supports, support_indices, primitive_ids, uvs);
    // Other clouds may still share the geometry record, so it is duplicated before the deformed
    // supports are written into it.
    detach_geometry(KEEP_ALL);
    set_deformed_supports(supports);
    return true;
}

bool GeometryPointCloud::init_support(GeometryDescriptor support, const unsigned* primitive_ids,
                                      const RUzuzVec2<float>* uvs)
{
    return init_support(one_support(support), nullptr, primitive_ids, uvs);
}

// Takes ids and UVs from one descriptor per point; null removes both. It relies on
// restart_topology having run.
void GeometryPointCloud::set_sample_descriptors(const GeometryPrimitiveSampleDescriptor* samples)
{
    Topology& t = *m_topology;
    if (!samples) {
        t.m_primitive_ids.remove_all();
        t.m_uvs.reset();
        return;
    }
    t.m_uvs = allocate<uint16_t>(2 * t.m_point_count);
    uint32_t largest = 0;  // of (id + 1), so that "none" counts as 0
    for (uint32_t i = 0; i < t.m_point_count; ++i) {
        t.m_uvs[2 * size_t(i)] = encode_uv(samples[i].u);
        t.m_uvs[2 * size_t(i) + 1] = encode_uv(samples[i].v);
        // Ids of 4, none and 9 count as 5, 0 and 10, so init below receives 9 as the largest.
        // Without the shift, "none" would read as the largest unsigned value and hide the true
        // maximum.
        largest = std::max<uint32_t>(largest, samples[i].primitive_id + 1u);
    }
    // Has to come before the set calls, which fill the storage it prepares.
    t.m_primitive_ids.init(t.m_point_count, largest - 1u);
    for (uint32_t i = 0; i < t.m_point_count; ++i) t.m_primitive_ids.set(i, samples[i].primitive_id);
}

bool GeometryPointCloud::init_support(GeometryDescriptor support, const GeometryPrimitiveSampleDescriptor* samples)
{
    if (m_deformed) return false;
    restart_topology(m_topology->m_point_count);
    const CoreArray<GeometryDescriptor> supports = one_support(support);
    // Clears the ids and UVs, so the sample descriptors have to be applied after it.
    set_supports(supports, nullptr, nullptr, nullptr);
    set_sample_descriptors(samples);
    detach_geometry(KEEP_ALL);
    set_deformed_supports(supports);
    return true;
}

// Gives the cloud a new point count and drops its supports. The topology comes first, because
// init_geometry reads the new count from it. Returns false, changing nothing, for a deformed
// cloud.
bool GeometryPointCloud::init(const unsigned& n, const bool& with_positions, const bool& with_normals,
                              const bool& with_velocities)
{
    if (m_deformed) return false;
    restart_topology(n);
    init_geometry(with_positions, with_normals, with_velocities);
    return true;
}

bool GeometryPointCloud::init(const unsigned& n, const F3* positions, const F3* normals, const F3* velocities)
{
    if (m_deformed) return false;
    restart_topology(n);
    init_geometry(positions, normals, velocities);
    return true;
}

bool GeometryPointCloud::init(const unsigned& n, const GeometryDescriptor& support, const unsigned* primitive_ids,
                              const RUzuzVec2<float>* uvs, const F3* positions, const F3* normals,
                              const F3* velocities)
{
    // The null stands for the support indices, which a single support does not need.
    return init(n, one_support(support), nullptr, primitive_ids, uvs, positions, normals, velocities);
}

bool GeometryPointCloud::init(const unsigned& n, const GeometryDescriptor& support,
                              const GeometryPrimitiveSampleDescriptor* samples, const F3* positions, const F3* normals,
                              const F3* velocities)
{
    if (m_deformed) return false;
    restart_topology(n);
    const CoreArray<GeometryDescriptor> supports = one_support(support);
    set_supports(supports, nullptr, nullptr, nullptr);
    set_sample_descriptors(samples);
    // Passes the supports again, since the geometry record needs their deformed geometries and
    // matrices.
    init_geometry(positions, normals, velocities, supports);
    return true;
}

bool GeometryPointCloud::init(const unsigned& n, const CoreArray<GeometryDescriptor>& supports,
                              const unsigned* support_indices, const unsigned* primitive_ids,
                              const RUzuzVec2<float>* uvs, const F3* positions, const F3* normals,
                              const F3* velocities)
{
    if (m_deformed) return false;
    restart_topology(n);
    // Expects the new point count to be in place already, as the index, id and UV arrays are read
    // for that many points.
    set_supports(supports, support_indices, primitive_ids, uvs);
    init_geometry(positions, normals, velocities, supports);
    return true;
}

// ---------------------------------------------------------------- queries

F3 GeometryPointCloud::get_normal(const unsigned& i) const { return decode_normal(&m_geometry->m_normals[3 * size_t(i)]); }

// Gives the stored positions without regard to time; sampled or velocity motion goes through
// get_positions_at. The view is empty when there are no positions.
CoreBasicArray<F3> GeometryPointCloud::get_positions() const
{
    if (!m_geometry->m_positions) return CoreBasicArray<F3>();
    return CoreBasicArray<F3>(m_geometry->m_positions.get(), m_topology->m_point_count);
}

CoreBasicArray<F3> GeometryPointCloud::get_velocities() const
{
    if (!m_geometry->m_velocities) return CoreBasicArray<F3>();
    return CoreBasicArray<F3>(m_geometry->m_velocities.get(), m_topology->m_point_count);
}

void GeometryPointCloud::get_positions(CoreArray<F3>& out) const
{
    // Sized to the point count even when the cloud has no positions; the array is then filled with
    // zeros.
    out.set_count(get_point_count());
    get_positions(out.get_data());
}

void GeometryPointCloud::get_normals(CoreArray<F3>& out) const
{
    out.set_count(get_point_count());
    get_normals(out.get_data());
}

// A cloud without velocities has none to give: the array comes back empty,
// as the view does, rather than as zeros that read like motion data.
void GeometryPointCloud::get_velocities(CoreArray<F3>& out) const
{
    if (!has_velocities()) {
        out.clear();
        return;
    }
    out.set_count(get_point_count());
    get_velocities(out.get_data());
}

void GeometryPointCloud::get_positions(F3* out) const { get_positions(out, 0, get_point_count()); }
void GeometryPointCloud::get_normals(F3* out) const { get_normals(out, 0, get_point_count()); }
void GeometryPointCloud::get_velocities(F3* out) const { get_velocities(out, 0, get_point_count()); }

// A cloud may lack any of its arrays (a count alone was given): the bulk
// reads then give zeros rather than read an array that is not there.
void GeometryPointCloud::get_positions(F3* out, const unsigned& begin, const unsigned& end) const
{
    const F3* positions = m_geometry->m_positions.get();
    // The output starts at index 0 whatever the range: begin 10 and end 13 fill out[0] to out[2].
    // The range is not checked against the point count, and begin at or above end writes nothing.
    for (unsigned i = begin; i < end; ++i) out[i - begin] = positions ? positions[i] : F3(0, 0, 0);
}

void GeometryPointCloud::get_normals(F3* out, const unsigned& begin, const unsigned& end) const
{
    const bool normals = has_normals();
    for (unsigned i = begin; i < end; ++i) out[i - begin] = normals ? get_normal(i) : F3(0, 0, 0);
}

void GeometryPointCloud::get_velocities(F3* out, const unsigned& begin, const unsigned& end) const
{
    const F3* velocities = m_geometry->m_velocities.get();
    for (unsigned i = begin; i < end; ++i) out[i - begin] = velocities ? velocities[i] : F3(0, 0, 0);
}

// Gathers what is known about point i, which must be below the point count. Missing positions,
// normals or velocities read as zeros.
void GeometryPointCloud::get_sample(const unsigned& i, GeometryPointSample& sample) const
{
    const Topology& t = *m_topology;
    const Geometry& g = *m_geometry;
    if (has_support()) {
        const uint32_t s = t.m_support_indices.is_empty() ? 0u : t.m_support_indices.get(i);
        // An index from outside data beyond the supports reads as none.
        if (s < t.m_objects.get_count()) {
            sample.object = t.m_objects[s];
            sample.base_geometry = t.m_base_geometries[s];
        } else {
            sample.object = nullptr;
            sample.base_geometry = nullptr;
        }
        // Checked apart from the objects, because these lists live in the geometry record and can
        // differ in length from those in the topology.
        sample.deformed_geometry = s < g.m_deformed_geometries.get_count() ? g.m_deformed_geometries[s] : nullptr;
        // Without a matrix for this support, the field keeps the value the caller passed in.
        if (s < g.m_support_matrices.get_count()) sample.matrix = g.m_support_matrices[s];
        // The cast turns an id with all bits set into -1, the same value a cloud without supports
        // reports.
        sample.primitive_id = static_cast<int32_t>(t.m_primitive_ids.get(i));
        if (t.m_uvs) {
            sample.u = decode_uv(t.m_uvs[2 * size_t(i)]);
            sample.v = decode_uv(t.m_uvs[2 * size_t(i) + 1]);
        } else {
            sample.u = sample.v = 0.0f;
        }
    } else {
        sample.object = nullptr;
        sample.base_geometry = nullptr;
        sample.deformed_geometry = nullptr;
        sample.primitive_id = -1;
    }
    sample.position = g.m_positions ? g.m_positions[i] : F3(0, 0, 0);
    sample.normal = g.m_normals ? get_normal(i) : F3(0, 0, 0);
    sample.velocity = g.m_velocities ? g.m_velocities[i] : F3(0, 0, 0);
}

// ---------------------------------------------------------------- in-place writes

void GeometryPointCloud::set_normal(const F3& value, const unsigned& i)
{
    // Writes into the record without detaching, so clouds sharing it see the change too. The
    // normals array must exist already, for example from init_geometry.
    encode_normal(value, false, &m_geometry->m_normals[3 * size_t(i)]);
}

void GeometryPointCloud::set_positions(const F3* in) { set_positions(in, 0, get_point_count()); }
void GeometryPointCloud::set_velocities(const F3* in) { set_velocities(in, 0, get_point_count()); }
void GeometryPointCloud::set_normals(const F3* in) { set_normals(in, 0, get_point_count()); }

void GeometryPointCloud::set_positions(const F3* in, const unsigned& begin, const unsigned& end)
{
    // Overwrites values inside the existing array, so the table's reference entry stays valid.
    // in[0] goes to point `begin`.
    for (unsigned i = begin; i < end; ++i) m_geometry->m_positions[i] = in[i - begin];
}

void GeometryPointCloud::set_velocities(const F3* in, const unsigned& begin, const unsigned& end)
{
    for (unsigned i = begin; i < end; ++i) m_geometry->m_velocities[i] = in[i - begin];
}

void GeometryPointCloud::set_normals(const F3* in, const unsigned& begin, const unsigned& end)
{
    // Each vector is scaled to unit length by set_normal before it is encoded.
    for (unsigned i = begin; i < end; ++i) set_normal(in[i - begin], i);
}

void GeometryPointCloud::set_positions(const CoreBasicArray<F3>& in)
{
    // An empty array changes nothing. A non-empty one must hold a value for each point, as its
    // count is not compared with the cloud's.
    if (in.get_count() != 0) set_positions(in.get_data());
}

void GeometryPointCloud::set_positions(const CoreBasicArray<F3>& in, const unsigned& begin, const unsigned& end)
{
    // The array holds just the range, so it needs at least end - begin values.
    if (in.get_count() != 0) set_positions(in.get_data(), begin, end);
}
