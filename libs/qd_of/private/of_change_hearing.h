#pragma once
// The factory's share of whether an attribute's change is heard
// (OfAttr::is_change_heard_by), asked once for the many attributes of a read.

class OfAttr;
class OfObjectFactory;

namespace of_change_hearing {

enum class Factory {
    NONE,   // no attribute's change is heard by the factory's listeners
    EVERY,  // every attribute's is
    READ,   // only the expression bindings listen: the changes expressions read
};

// As the factory's connections stand now.
Factory factory_hearing(const OfObjectFactory& factory);
// OfAttr::is_change_heard_by(factory, &attr), the factory's share given.
bool is_heard(const Factory& hearing, const OfAttr& attr);

} // namespace of_change_hearing
