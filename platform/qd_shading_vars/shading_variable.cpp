/*
 * Peels decorations off the ends of a variable's text, editing the string in place and returning
 * what was removed as codes. Flags must go first, because a trailing one hides an operator behind
 * it: "name+?" becomes "name+" with FLAG_FALLBACK, then "name" with OPERATOR_ADD_AFTER.
 */
#include "qd_shading_vars/shading_variable.h"

namespace {

struct OperatorSign {
    char sign;
    ShadingVariable::Operator before;  // sign before the name
    ShadingVariable::Operator after;   // sign after the name
};

constexpr OperatorSign s_signs[] = {
    {'=', ShadingVariable::OPERATOR_SET, ShadingVariable::OPERATOR_SET_AFTER},
    {'+', ShadingVariable::OPERATOR_ADD, ShadingVariable::OPERATOR_ADD_AFTER},
    {'*', ShadingVariable::OPERATOR_MULTIPLY, ShadingVariable::OPERATOR_MULTIPLY_AFTER},
    {'-', ShadingVariable::OPERATOR_SUBTRACT, ShadingVariable::OPERATOR_SUBTRACT_FROM},
    {'/', ShadingVariable::OPERATOR_DIVIDE, ShadingVariable::OPERATOR_DIVIDE_INTO},
    {'^', ShadingVariable::OPERATOR_POWER, ShadingVariable::OPERATOR_POWER_OF},
    {'%', ShadingVariable::OPERATOR_MODULO, ShadingVariable::OPERATOR_MODULO_OF},
};

// The result points into the static table, so it stays valid; null means the character is no
// operator.
const OperatorSign* find_sign(const char& c)
{
    for (const OperatorSign& sign : s_signs)
        if (sign.sign == c) return &sign;
    return nullptr;
}

} // namespace

int ShadingVariable::strip_flags(CoreString& name)
{
    int flags = 0;
    unsigned int length = name.get_length();
    // Scans back to the first non-flag character. Repeats set the same bit again, and text made
    // only of flags ends up empty.
    for (; length > 0; --length) {
        const char c = name[length - 1];
        if (c == '?')
            flags |= FLAG_FALLBACK;
        else if (c == '!')
            flags |= FLAG_TEXTURE_FIRST;
        else
            break;
    }
    if (length != name.get_length()) name = name.sub_string(0, length);
    return flags;
}

ShadingVariable::Operator ShadingVariable::strip_operator(CoreString& name)
{
    // Without this check, the first and last character lookups below would index an empty string.
    if (name.is_empty()) return OPERATOR_NONE;
    // Checking the front first makes the leading sign win: "+a-" returns OPERATOR_ADD and leaves
    // "a-".
    if (const OperatorSign* sign = find_sign(name[0])) {
        name = name.sub_string(1);
        return sign->before;
    }
    if (const OperatorSign* sign = find_sign(name[name.get_length() - 1])) {
        name = name.sub_string(0, name.get_length() - 1);
        return sign->after;
    }
    return OPERATOR_NONE;
}
