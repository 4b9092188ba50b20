#pragma once
// A shading variable is named by the text bound to an attribute. The text
// may carry decorations around the bare name:
//
//     [operator] name [operator] [flags]
//
// - operator: one of = + * - / ^ %. Before the name it combines the base B
//   (the attribute's value or texture) with the variable V as B op V; after
//   the name as V op B. "=" gives V either way. At most one operator is
//   taken: the leading one when both ends carry one.
// - flags, at the end: "?" sets FLAG_FALLBACK (a sample without the variable
//   uses the base), "!" sets FLAG_TEXTURE_FIRST (a textured attribute
//   ignores the variable). In any order, each at most once counted.
//
// strip_flags runs first, then strip_operator; what remains is the bare name
// that the register knows. A bare name passes both unchanged.

#include "qd_base/core_string.h"

// The per-sample values of the shading variables, keyed by global index.
class ShadingVariableAccessor;

class ShadingVariable {
public:
    // How a variable's value V combines with the base B, per component.
    enum Operator {
        OPERATOR_NONE = 0,           // bare name: V
        OPERATOR_SET = 1,            // "=name": V
        OPERATOR_SET_AFTER = 2,      // "name=": V
        OPERATOR_ADD = 3,            // "+name": B + V
        OPERATOR_ADD_AFTER = 4,      // "name+": V + B
        OPERATOR_MULTIPLY = 5,       // "*name": B * V
        OPERATOR_MULTIPLY_AFTER = 6, // "name*": V * B
        OPERATOR_SUBTRACT = 7,       // "-name": B - V
        OPERATOR_SUBTRACT_FROM = 8,  // "name-": V - B
        OPERATOR_DIVIDE = 9,         // "/name": B / V
        OPERATOR_DIVIDE_INTO = 10,   // "name/": V / B
        OPERATOR_POWER = 11,         // "^name": B to the power V
        OPERATOR_POWER_OF = 12,      // "name^": V to the power B
        OPERATOR_MODULO = 13,        // "%name": remainder of B / V
        OPERATOR_MODULO_OF = 14,     // "name%": remainder of V / B
        OPERATOR_COUNT = 15
    };

    enum Flag {
        FLAG_FALLBACK = 1,      // "?"
        FLAG_TEXTURE_FIRST = 2  // "!"
    };

    // Removes the trailing flag characters; returns their bits.
    static int strip_flags(CoreString& name);
    // Removes one operator character (leading, else trailing); returns the
    // operator, OPERATOR_NONE when there is none.
    static Operator strip_operator(CoreString& name);
};
