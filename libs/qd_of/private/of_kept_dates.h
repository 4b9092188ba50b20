#pragma once
// While a context's attributes are read, the instances of its objects get
// back the dates they had before: a change that dates such an instance
// first tells the reads under way, which keep the date it had.

class OfObject;

namespace of_kept_dates {

class Keeper {
public:
    Keeper() : m_outer(t_innermost) { t_innermost = this; }
    virtual ~Keeper() { t_innermost = m_outer; }
    Keeper(const Keeper&) = delete;
    Keeper& operator=(const Keeper&) = delete;

    // Before the object's modified date is stamped.
    static void before_stamp(OfObject& object)
    {
        for (Keeper* keeper = t_innermost; keeper; keeper = keeper->m_outer) keeper->keep(object);
    }

protected:
    virtual void keep(OfObject& object) = 0;

private:
    // Read at every change that dates an object: no look-up call for it.
    [[gnu::tls_model("initial-exec")]] static inline constinit thread_local Keeper* t_innermost = nullptr;
    Keeper* m_outer;
};

}  // namespace of_kept_dates
