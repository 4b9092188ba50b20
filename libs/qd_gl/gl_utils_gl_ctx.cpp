/*
 * Keeps a growing array of display list ranges whose deletion must wait for the right GL context.
 * Queueing makes no GL call; flushing does, so it needs that context current.
 */
#include "qd_gl/gl_utils_gl_ctx.h"

#include <GL/gl.h>

#include <new>
#include <utility>

#include "qd_base/core_log.h"

GlUtilsGlCtx::GlUtilsGlCtx() = default;

GlUtilsGlCtx::GlUtilsGlCtx(GlUtilsGlCtx&& other) noexcept
    : m_entries(std::move(other.m_entries)), m_count(other.m_count), m_capacity(other.m_capacity)
{
    // The array has moved away, so a count left here would make the source index a null pointer.
    other.m_count = 0;
    other.m_capacity = 0;
}

GlUtilsGlCtx& GlUtilsGlCtx::operator=(GlUtilsGlCtx&& other) noexcept
{
    if (this != &other) {
        m_entries = std::move(other.m_entries);
        m_count = other.m_count;
        m_capacity = other.m_capacity;
        other.m_count = 0;
        other.m_capacity = 0;
    }
    return *this;
}

GlUtilsGlCtx::~GlUtilsGlCtx() = default;

void GlUtilsGlCtx::delete_lists(const unsigned& list, const unsigned& range)
{
    if (m_count == m_capacity) {
        const uint32_t capacity = m_capacity == 0 ? 1 : m_capacity * 2;
        std::unique_ptr<Entry[]> entries(new (std::nothrow) Entry[capacity]);
        // Capacity doubles from 1; at 2147483648 the doubling wraps to 0, which the second test
        // catches.
        if (!entries || capacity < m_capacity) {
            // The lists stay allocated; nothing else is lost.
            CORE_LOG_ERROR("GlUtilsGlCtx::delete_lists: out of memory, lists " << list << " to "
                                                                                << (list + range) << " kept\n");
            return;
        }
        for (uint32_t i = 0; i < m_count; ++i) entries[i] = m_entries[i];
        m_entries = std::move(entries);
        m_capacity = capacity;
    }
    m_entries[m_count++] = Entry{list, range};
}

void GlUtilsGlCtx::flush_gl_commands()
{
    for (uint32_t i = 0; i < m_count; ++i) {
        // Only the first name of a range is tested before the whole range is deleted.
        if (glIsList(m_entries[i].list)) glDeleteLists(m_entries[i].list, static_cast<GLsizei>(m_entries[i].range));
    }
    // The array and its capacity are kept for the next round of queueing.
    m_count = 0;
}

void GlUtilsGlCtx::clear_pending_commands() { m_count = 0; }
