#pragma once
// The bridge's side of the expression engine. Private: only qd_expr's own
// sources include it, so callers never compile the engine's headers.

#include <memory>
#include <utility>
#include <vector>

#include <KSeExpr/ExprFunc.h>
#include <KSeExpr/ExprNode.h>
#include <KSeExpr/Expression.h>
#include <KSeExpr/VarBlock.h>

#include "qd_base/core_hash_table.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_expr/expression.h"
#include "qd_expr/expression_function.h"

// The engine's vector ops exist for 1 to 16 components.
constexpr int SE_EXPR_MAX_DIMENSION = 16;

// The engine prepares, compiles and deletes a parsed text by recursion, one
// call per level of nesting, and keeps text positions in 16 bits. A text
// past either bound is refused before it is prepared.
constexpr unsigned int SE_EXPR_MAX_TEXT_SIZE = 65535;
constexpr int SE_EXPR_MAX_DEPTH = 1000;

// Type conversions. to_engine_type never hands the engine a size it asserts
// on: strings and none get dimension 1, a numeric dimension outside 1..16
// becomes an error type, unknown kinds or lifetimes become errors.
KSeExpr::ExprType to_engine_type(const VariableType& type);
VariableType from_engine_type(const KSeExpr::ExprType& type);
bool is_engine_compatible(const VariableType& type);

// Double to integer conversions that clamp first (NaN gives 0).
int clamp_to_int(const double& value);
long long clamp_to_int64(const double& value);

class SeExprVariable : public KSeExpr::ExprVarRef {
public:
    explicit SeExprVariable(IVariable* variable);
    ~SeExprVariable() override;
    void eval(double* result) override;
    void eval(const char** result) override;

private:
    IVariable* m_variable;
};

class SeExprFunction : public KSeExpr::ExprFuncSimple {
public:
    explicit SeExprFunction(IFunction* function);
    ~SeExprFunction() override;
    SeExprFunction(const SeExprFunction&) = delete;
    SeExprFunction& operator=(const SeExprFunction&) = delete;

    KSeExpr::ExprType prep(KSeExpr::ExprFuncNode* node, bool wanted_scalar,
                           KSeExpr::ExprVarEnvBuilder& env_builder) const override;
    KSeExpr::ExprFuncNode::Data* evalConstant(const KSeExpr::ExprFuncNode* node, ArgHandle args) const override;
    void eval(ArgHandle args) override;

    IFunction* get_function() const { return m_function; }

private:
    IFunction* m_function;
};

// The data kept with one call of a framework function: the function's own
// UserData (may be null) and the call's prepared types, which let Arguments
// refuse reads and writes that do not fit the call.
class WrappedUserData : public KSeExpr::ExprFuncNode::Data {
public:
    WrappedUserData(UserData* user_data, const IFunction* function, const KSeExpr::ExprFuncNode* node);
    ~WrappedUserData() override;
    WrappedUserData(const WrappedUserData&) = delete;
    WrappedUserData& operator=(const WrappedUserData&) = delete;

    UserData* get_user_data() const { return m_user_data; }
    const IFunction* get_function() const { return m_function; }
    const VariableType& get_result_type() const { return m_result_type; }
    const CoreVector<VariableType>& get_argument_types() const { return m_argument_types; }

private:
    UserData* m_user_data;
    const IFunction* m_function;
    VariableType m_result_type;
    CoreVector<VariableType> m_argument_types;
};

// Storage of one evaluation on the current thread. A silent evaluation
// installs an active frame: the engine works on the frame's block, functions
// that return text keep it here and framework functions get fresh UserData
// here, so evaluations on several threads never share mutable state. A
// notifying evaluation and every preparation install an inactive frame:
// functions then use their per-call data, as the compiled text keeps it.
class EvaluationFrame {
public:
    explicit EvaluationFrame(const bool& active) : m_previous(s_current), m_level(active ? s_silent_level++ : 0)
    {
        s_current = active ? this : nullptr;
    }
    ~EvaluationFrame()
    {
        if (s_current == this) --s_silent_level;
        if (m_texts_used) release_texts();
        s_current = m_previous;
    }
    EvaluationFrame(const EvaluationFrame&) = delete;
    EvaluationFrame& operator=(const EvaluationFrame&) = delete;

    // The active frame of this thread, or null.
    static EvaluationFrame* get_current() { return s_current; }

    // The engine's block for this (active) frame. Blocks and texts belong to
    // the thread, one set per level of nested silent evaluations, and are
    // kept from one evaluation to the next: the engine's copies of its values
    // and the texts of functions reuse their storage.
    KSeExpr::VarBlock& get_block();
    // An empty text that stays as it is until the frame ends.
    CoreString& new_text();
    // This evaluation's UserData for a call, made on first use.
    UserData* get_user_data(const WrappedUserData& call);

private:
    // Initial-exec: read on every evaluation and every call of an added
    // function, without a call into the dynamic loader.
    [[gnu::tls_model("initial-exec")]] static thread_local EvaluationFrame* s_current;
    [[gnu::tls_model("initial-exec")]] static thread_local unsigned int s_silent_level;

    // Hands this frame's texts back to its level for the next evaluation.
    void release_texts();

    EvaluationFrame* m_previous;
    unsigned int m_level;  // of an active frame: the silent evaluations around it
    bool m_texts_used = false;
    std::vector<std::pair<const WrappedUserData*, std::unique_ptr<UserData>>> m_user_data;
};

class SeExprExpression : public KSeExpr::Expression {
public:
    explicit SeExprExpression(IExpression& owner);
    ~SeExprExpression() override;

    KSeExpr::ExprVarRef* resolveVar(const std::string& name) const override;
    KSeExpr::ExprFunc* resolveFunc(const std::string& name) const override;

    // Sets a new text (the engine drops the previous parse).
    void set_text(const std::string& text);
    // Drops the text with every created object.
    void clear();
    // Parses and binds the text when needed (outside any evaluation frame).
    bool prepare() const { return m_prepared ? m_valid : prepare_now(); }
    // Of a prepared, valid text: the kind and dimension of its value, kept
    // by the preparation (0 for a kind that gives no result).
    const VariableType::Type& get_result_kind() const { return m_result_kind; }
    const int& get_result_dimension() const { return m_result_dimension; }
    // The error text of the last preparation.
    CoreString compose_errors() const;

private:
    void delete_objects();
    bool prepare_now() const;
    // False, with an error, for a text too long or nested too deeply.
    bool within_bounds() const;
    // False, with an error, for an operator other than + on two strings.
    bool strings_only_joined() const;

    IExpression& m_owner;
    mutable bool m_prepared = false;
    mutable bool m_valid = false;
    mutable VariableType::Type m_result_kind = VariableType::TYPE_NONE;
    mutable int m_result_dimension = 0;
    mutable CoreVector<KSeExpr::ExprFunc*> m_entries;
    mutable CoreVector<SeExprFunction*> m_functions;
    mutable CoreHashTable<CoreString, SeExprVariable*> m_variables;
};

// The added functions' registration, in the order join_path, log_info,
// to_string, rand.
void register_builtin_functions();
