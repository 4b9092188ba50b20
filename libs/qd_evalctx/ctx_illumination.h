// Per-light caches of illumination samples along the current ray.
//
// The renderer appends samples (typically at a volume's illumination
// depths), cooks each cache once (sorted by distance) and reads them back
// with iterators; a remembered cursor makes searches at increasing
// distances cost almost nothing.
#pragma once

#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_vec.h"

#include <cstdint>
#include <memory>

struct LightSample {
    RUzuzVec3<double> d;
    RUzuzVec3<float> c;
    RUzuzVec3<float> o;
    double z = 0.0;  // distance along the ray; the sort key
    double pdf = 0.0;
};

class CtxIllumination;

class CtxIlluminationCache {
public:
    struct Iterator {
        const CtxIlluminationCache* cache;
        int32_t index;  // first sample at or beyond the start; -1 when empty
        double z_end;
    };

    CtxIlluminationCache(const CtxIlluminationCache& other) = default;
    CtxIlluminationCache(CtxIlluminationCache&& other) noexcept
        : m_samples(std::move(other.m_samples)), m_dirty(other.m_dirty), m_cursor(other.m_cursor)
    {
    }
    CtxIlluminationCache& operator=(const CtxIlluminationCache& other) = default;
    CtxIlluminationCache& operator=(CtxIlluminationCache&& other) noexcept;

    void clear()
    {
        m_samples.remove_all();
        m_dirty = true;
    }
    void cook();
    const bool& is_dirty() const { return m_dirty; }
    CoreVector<LightSample>& get_samples() { return m_samples; }
    const CoreVector<LightSample>& get_samples() const { return m_samples; }
    // Needs a cooked cache.
    Iterator get_iterator(const double& z_begin, const double& z_end);
    void dump() const;
    unsigned long long get_memory_size() const
    {
        return m_samples.get_memory_size() + sizeof(m_dirty) + sizeof(m_cursor);
    }
    const unsigned int& get_cursor() const { return m_cursor; }

private:
    friend class CtxIllumination;
    CtxIlluminationCache() = default;

    CoreVector<LightSample> m_samples;
    bool m_dirty = true;
    unsigned int m_cursor = 0;
};

class CtxIllumination {
public:
    explicit CtxIllumination(const unsigned int& light_count);
    ~CtxIllumination() = default;

    void clear();
    // light below the light count.
    CtxIlluminationCache& get_light_cache(const unsigned int& light) { return m_caches[light]; }
    const CtxIlluminationCache& get_light_cache(const unsigned int& light) const { return m_caches[light]; }
    const unsigned int& get_light_count() const { return m_cache_count; }
    unsigned long long get_memory_size() const;

private:
    // A copy starts empty; assignment does nothing (levels never share caches).
    CtxIllumination(const CtxIllumination&) : CtxIllumination(0u) {}
    CtxIllumination& operator=(const CtxIllumination&) { return *this; }

    std::unique_ptr<CtxIlluminationCache[]> m_caches;
    unsigned int m_cache_count;
};
