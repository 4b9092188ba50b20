#pragma once
// The calling thread's expression evaluation state: visit marks and the
// explicit-time overrides under which an attribute is evaluated at any time.

#include "qd_base/core_set.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_expression.h"

class OfObjectFactory;
class OfObjectVariableValue;

namespace OfExpression {

// False when Expression::handle_legacy_expression leaves the text as it is
// whatever the attribute: it turns only texts with a '$' or "local_var".
bool may_become_legacy_expression(const char* data, const unsigned int& length);

// What a pass over the queue of dirty expressions found silent around the
// attributes it stores into without a send: their factory (on its
// application thread, not evaluating), the factory whose listeners hear
// only the changes that expressions read, a class and a context that hear
// no change. Between two such stores only evaluations run, which connect no
// listener; anything else (a store that is heard, a recompile) forgets it.
struct QuietStores {
    bool in_pass = false;
    const OfObjectFactory* factory = nullptr;
    const OfObjectFactory* read_only_heard = nullptr;
    const OfClass* cls = nullptr;
    const OfContext* context = nullptr;
    void forget()
    {
        factory = nullptr;
        read_only_heard = nullptr;
        cls = nullptr;
        context = nullptr;
    }
};

struct EvaluationState {
    CoreSet<Expression*> visited;
    // The queued expressions that passes evaluate on their own, without
    // marking them in visited (no other expression reads their results),
    // innermost first: a pass may run inside another's evaluation.
    struct Alone {
        const Expression* expression;
        const Alone* outer;
    };
    const Alone* alone = nullptr;
    bool is_alone(const Expression* e) const
    {
        for (const Alone* mark = alone; mark; mark = mark->outer)
            if (mark->expression == e) return true;
        return false;
    }
    bool frame_override = false;
    double frame = 0.0;
    bool time_override = false;
    double time = -1.7976931348623157e308;
    QuietStores quiet;
    // Cycles met while a check counts them quietly.
    bool counting_cycles = false;
    unsigned int cycles = 0;
};

// The calling thread's state, made at its first use. Initial-exec: asked by
// every evaluation and every read of a value, without a call into the
// dynamic loader.
[[gnu::tls_model("initial-exec")]] extern constinit thread_local EvaluationState* t_evaluation_state;
EvaluationState& make_thread_state();
inline EvaluationState& thread_state()
{
    EvaluationState* state = t_evaluation_state;
    return state ? *state : make_thread_state();
}

// Moves on whenever attributes or items come, go or are renamed: a path
// resolved at one generation resolves the same while it lasts.
uint32_t binding_generation();
void bump_binding_generation();
// Whether the factory's only listener of attributes being added is the
// expression bindings and no expression waits for an attribute's path: such
// an arrival asks nothing of them but a new generation.
bool binding_ignores_attr_added(const OfObjectFactory& factory);

// Logs that the expression, met again inside its own evaluation, closes a
// cycle.
void report_cycle(Expression& expression);

// Evaluates the expression at an explicit time and frame on the calling
// thread, without writing anything; the thread's state is restored after.
Result evaluate_at(Expression& expression, const double& time, const double& frame);

// Whether an attribute of the object may read its values where an
// expression is bound: false only when no attribute of it goes through an
// override and none of the few expressions bound on attribute values belongs
// to the object, its sources or a class prototype (whose values are the
// only others it reads).
bool may_read_attr_expressions(const OfObject& object);

// The variable's object is going: the compiled calls that read it let go.
void forget_variable(const OfObjectVariableValue& value);

// The folder that $PDIR names for the expression: that of the referenced
// file its content was read from, empty elsewhere (the variable then holds).
CoreString ref_pdir(const Expression& expression, const OfContext* context);

} // namespace OfExpression

// What the expression code reads of an attribute's values.
struct OfAttrExpressions {
    static OfExpression::Expression* wrapper(const OfAttr& attr, const unsigned int& index)
    {
        return attr.get_expression_wrapper(index);
    }
};
