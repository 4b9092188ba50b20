#pragma once
// A read whose tree its caller throws away once it is read (a project loaded
// from its file): the reader may let go of each top-level context's part of
// the tree as soon as that part is read, so that a large project's load does
// not hold its whole file's tree beside the scene.

class ParserEntry;

namespace of_consumed_read {

extern constinit thread_local const ParserEntry* t_entry;

inline bool is_consumed(const ParserEntry& entry) { return t_entry == &entry; }

class Scope {
public:
    explicit Scope(const ParserEntry& entry) : m_previous(t_entry) { t_entry = &entry; }
    ~Scope() { t_entry = m_previous; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    const ParserEntry* m_previous;
};

} // namespace of_consumed_read
