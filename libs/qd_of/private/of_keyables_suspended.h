#pragma once
// Values read from a file are no edits: automatic keying ignores them while
// a read lives.

#include "qd_of/of_object_factory.h"

namespace of_keyables {

class Suspended {
public:
    explicit Suspended(OfObjectFactory& factory) : m_factory(factory) { m_factory.accept_keyables(false); }
    ~Suspended() { m_factory.accept_keyables(true); }
    Suspended(const Suspended&) = delete;
    Suspended& operator=(const Suspended&) = delete;

private:
    OfObjectFactory& m_factory;
};

} // namespace of_keyables
