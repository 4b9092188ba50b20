#pragma once
// A saved state of an attribute: its serial entry on one value page, its
// flags, embedded objects, object filters and revert data. It is complete in
// itself, so it outlives the attribute it was taken from and can be written
// out as an "OfAttrSerial" entry.

#include <cstdint>
#include <memory>
#include <vector>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_of/of_attr.h"

class ParserEntry;

class OfAttrState {
public:
    struct Embedded {
        std::unique_ptr<ParserEntry> serial;
        CoreString name;
        CoreString class_name;
    };

    OfAttrState();
    OfAttrState(const OfAttrState& other);
    OfAttrState& operator=(const OfAttrState& other);
    ~OfAttrState();

    // Drops every entry and both arrays; the flags stay.
    void clear();
    OfAttrState* create_copy() const;
    // The "OfAttrSerial" entry; the caller owns it.
    ParserEntry* serialize() const;
    // Leaves the state untouched unless the entry is an "OfAttrSerial" entry
    // holding exactly one group.
    void deserialize(const ParserEntry& entry);
    CoreString get_text(const bool& multi_line) const;

    uint32_t m_flags = 0;
    std::unique_ptr<ParserEntry> m_serial;
    std::vector<Embedded> m_embedded;
    CoreVector<CoreString> m_filters;
    uint32_t m_value_count = 0;
    bool m_revert_dirty = false;
    std::unique_ptr<ParserEntry> m_revert_serial;
};
