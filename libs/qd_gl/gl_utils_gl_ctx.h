#pragma once
// Display lists given up while another GL context was current, deleted once
// the owning context is current again. The process keeps one queue; it can
// be moved but not copied (two copies would delete the same names, the
// second time names the driver may have handed out again).

#include <cstdint>
#include <memory>

class GlUtilsGlCtx {
public:
    GlUtilsGlCtx();
    GlUtilsGlCtx(const GlUtilsGlCtx&) = delete;
    GlUtilsGlCtx& operator=(const GlUtilsGlCtx&) = delete;
    GlUtilsGlCtx(GlUtilsGlCtx&& other) noexcept;
    GlUtilsGlCtx& operator=(GlUtilsGlCtx&& other) noexcept;
    // Deletes no lists.
    virtual ~GlUtilsGlCtx();

    // Queues range consecutive lists from list; nothing is deleted yet.
    void delete_lists(const unsigned& list, const unsigned& range);
    // Deletes the queued ranges that still name display lists, in queue
    // order, in the current context; then empties the queue.
    void flush_gl_commands();
    // Empties the queue without deleting (the context is gone).
    void clear_pending_commands();

    uint32_t get_count() const { return m_count; }
    uint32_t get_capacity() const { return m_capacity; }

private:
    struct Entry {
        uint32_t list;
        uint32_t range;
    };
    std::unique_ptr<Entry[]> m_entries;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};
