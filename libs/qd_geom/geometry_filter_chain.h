// The object-filter chain shared by the frustum and ray-frustum contexts.
// The context holds only the top (callback, record) pair; each record keeps
// the pair that was on top before it was pushed, so the records, owned by
// the callers, form a list from the newest to the oldest filter.
#pragma once

class CtxEval;

template <typename Ctx>
struct GeometryObjectFilterChain {
    struct FilterData;
    typedef bool (*Callback)(const CtxEval& eval, const Ctx& ctx, FilterData& data);

    struct FilterData {
        Callback m_callback = nullptr;  // the filter below this one
        FilterData* m_data = nullptr;
    };

    Callback m_callback = nullptr;
    FilterData* m_data = nullptr;

    void push(Callback callback, FilterData& data)
    {
        data.m_callback = m_callback;
        data.m_data = m_data;
        m_callback = callback;
        m_data = &data;
    }
    // The chain must not be empty.
    void pop()
    {
        FilterData* top = m_data;
        m_callback = top->m_callback;
        m_data = top->m_data;
    }
    void clear()
    {
        m_callback = nullptr;
        m_data = nullptr;
    }

    // Oldest first; the first filter that refuses ends the chain.
    static bool apply(Callback callback, FilterData* data, const CtxEval& eval, const Ctx& ctx)
    {
        if (!callback) return true;
        if (!apply(data->m_callback, data->m_data, eval, ctx)) return false;
        return callback(eval, ctx, *data);
    }
    bool apply(const CtxEval& eval, const Ctx& ctx) const { return apply(m_callback, m_data, eval, ctx); }
};
