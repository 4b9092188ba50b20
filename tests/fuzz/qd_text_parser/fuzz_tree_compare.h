/*
 * Walks two trees in step, pairing entries by position and values by index, and stops at the first
 * difference. The two functions call each other: the tree walk hands over each pair of values, and
 * a nested group leads back to the tree walk. Entry order counts, so the same entries in another
 * order differ.
 */
#pragma once
// Whether two trees hold the same entries and values, compared by what the
// typed getters give (the spelling of a number may differ).

#include <cstring>

#include "qd_text_parser/parser_group.h"

inline bool fuzz_same_tree(const ParserGroup& a, const ParserGroup& b);

inline bool fuzz_same_value(const ParserValue& a, const ParserValue& b)
{
    // Must come first: the getters below read b by the type of a.
    if (a.get_type() != b.get_type()) return false;
    switch (a.get_type()) {
    case ParserValue::TYPE_GROUP: return fuzz_same_tree(*a.get_group(), *b.get_group());
    case ParserValue::TYPE_BOOL: return a.get_as_bool() == b.get_as_bool();
    case ParserValue::TYPE_CHAR: return a.get_as_char() == b.get_as_char();
    case ParserValue::TYPE_INT: return a.get_as_int() == b.get_as_int();
    case ParserValue::TYPE_DOUBLE: {
        const double x = a.get_as_double();
        const double y = b.get_as_double();
        // Compares bits, so a NaN matches its own copy while 0.0 and -0.0 differ.
        return std::memcmp(&x, &y, sizeof(x)) == 0;
    }
    case ParserValue::TYPE_STRING: return a.get_as_string() == b.get_as_string();
    case ParserValue::TYPE_BINARY_DATA: {
        unsigned int na = 0;
        unsigned int nb = 0;
        const void* da = a.get_as_binary_data(na);
        const void* db = b.get_as_binary_data(nb);
        // With no bytes on either side the pointers are not touched.
        return na == nb && (na == 0 || std::memcmp(da, db, na) == 0);
    }
    default: return true;
    }
}

inline bool fuzz_same_tree(const ParserGroup& a, const ParserGroup& b)
{
    // Null entries are dropped before pairing, so x, null, y matches x, y.
    CoreVector<const ParserEntry*> ea;
    CoreVector<const ParserEntry*> eb;
    for (const ParserEntry* e : a.get_all_entries())
        if (e) ea.add(e);
    for (const ParserEntry* e : b.get_all_entries())
        if (e) eb.add(e);
    if (ea.get_count() != eb.get_count()) return false;
    for (unsigned int i = 0; i < ea.get_count(); ++i) {
        const ParserEntry& x = *ea[i];
        const ParserEntry& y = *eb[i];
        // Equal value counts keep k in range for y below.
        if (!(x.get_name() == y.get_name()) || x.get_type() != y.get_type() ||
            x.get_array_count() != y.get_array_count() || !(x.get_template() == y.get_template()) ||
            x.get_value_count() != y.get_value_count())
            return false;
        for (unsigned int k = 0; k < x.get_value_count(); ++k)
            if (!fuzz_same_value(*x.get_value(k), *y.get_value(k))) return false;
    }
    return true;
}
