#pragma once
// A read whose tree its caller throws away once it is read (a project loaded
// from its file): the reader may let go of each top-level context's part of
// the tree as soon as that part is read, so that a large project's load does
// not hold its whole file's tree beside the scene.

class OfContext;
class ParserEntry;

namespace of_consumed_read {

extern constinit thread_local const ParserEntry* t_entry;
// The context whose objects' entries the attribute read lets go of, each
// once its object is read (nothing later reads them): null for none.
extern constinit thread_local const OfContext* t_releasing;

inline bool is_consumed(const ParserEntry& entry) { return t_entry == &entry; }
inline bool releases_objects_of(const OfContext& context) { return t_releasing == &context; }

class Releasing {
public:
    explicit Releasing(const OfContext* context) : m_previous(t_releasing) { t_releasing = context; }
    ~Releasing() { t_releasing = m_previous; }
    Releasing(const Releasing&) = delete;
    Releasing& operator=(const Releasing&) = delete;

private:
    const OfContext* m_previous;
};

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
