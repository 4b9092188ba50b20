/*
 * Sorts each light's samples by depth and finds where a depth interval starts in them. Samples are
 * appended first, then cook() orders them and rewinds the cursor; get_iterator() relies on that
 * order, as it walks from the cursor and takes z to be ascending. CtxIllumination owns one cache
 * per light and passes clearing and size queries on to them.
 */
#include "qd_evalctx/ctx_illumination.h"

#include "qd_base/core_log.h"
#include "qd_evalctx/ctx_fast_math.h"

#include <utility>

CtxIlluminationCache& CtxIlluminationCache::operator=(CtxIlluminationCache&& other) noexcept
{
    if (this != &other) {
        std::swap(m_samples, other.m_samples);
        other.m_samples.remove_all();
        m_dirty = other.m_dirty;
        m_cursor = other.m_cursor;
    }
    return *this;
}

void CtxIlluminationCache::cook()
{
    if (m_samples.get_count())
        ctx_fast::sort_by_depth(m_samples.get_data(), m_samples.get_count(), [](const LightSample& s) { return s.z; });
    m_cursor = 0;
    m_dirty = false;
}

CtxIlluminationCache::Iterator CtxIlluminationCache::get_iterator(const double& z_begin, const double& z_end)
{
    const unsigned int n = m_samples.get_count();
    if (!n) return Iterator{this, -1, z_end};
    // clear() leaves the cursor alone and the sample list can shrink, so the cursor may lie past
    // the end and is clamped first.
    unsigned int i = m_cursor < n ? m_cursor : n - 1;
    unsigned int start;
    if (m_samples[i].z >= z_begin) {
        while (i > 0 && m_samples[i - 1].z >= z_begin) --i;
        m_cursor = i;
        start = i;
    } else {
        while (i + 1 < n && m_samples[i + 1].z < z_begin) ++i;
        m_cursor = i;
        // With z = 1, 2, 4, 7, cursor 0 and z_begin 3, the walk stops at index 1 and start is 2.
        // When all samples lie before z_begin, start equals n, so a reader has to check the index
        // against the count.
        start = i + 1;
    }
    return Iterator{this, static_cast<int32_t>(start), z_end};
}

void CtxIlluminationCache::dump() const
{
    CoreLogHandler& log = CoreLogHandler::s_main_log_handler;
    if (!log.admits(CoreLogHandler::LEVEL_INFO)) return;
    for (unsigned int i = 0; i < m_samples.get_count(); ++i) {
        const LightSample& s = m_samples[i];
        CoreString text;
        text += i;
        text += ": z=";
        text += s.z;
        text += " d=(";
        text += s.d.x;
        text += ", ";
        text += s.d.y;
        text += ", ";
        text += s.d.z;
        text += ") c=(";
        text += s.c.x;
        text += ", ";
        text += s.c.y;
        text += ", ";
        text += s.c.z;
        text += ") o=(";
        text += s.o.x;
        text += ", ";
        text += s.o.y;
        text += ", ";
        text += s.o.z;
        text += ") pdf=";
        text += s.pdf;
        text += "\n";
        log.log(CoreLogHandler::LEVEL_INFO, text);
    }
}

// The cache constructor is private and open to this class as a friend, which std::make_unique is
// not; hence the plain new.
CtxIllumination::CtxIllumination(const unsigned int& light_count)
    : m_caches(std::unique_ptr<CtxIlluminationCache[]>(new CtxIlluminationCache[light_count])),
      m_cache_count(light_count)
{
}

void CtxIllumination::clear()
{
    for (unsigned int i = 0; i < m_cache_count; ++i) m_caches[i].clear();
}

unsigned long long CtxIllumination::get_memory_size() const
{
    unsigned long long size = sizeof(*this);
    for (unsigned int i = 0; i < m_cache_count; ++i) size += m_caches[i].get_memory_size() + sizeof(void*);
    return size;
}
