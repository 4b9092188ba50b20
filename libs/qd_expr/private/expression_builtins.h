/*
 * Declares functions in the engine's own form: prep checks a call's arguments and gives its type,
 * evalConstant makes the data kept with the call, and eval computes the value. The function
 * objects have no fields; what a call has to remember goes into the nested Data types instead.
 */
#pragma once
// The functions that the bridge adds to the global function table:
// join_path, log_info, rand and to_string. Private to qd_expr.

#include <KSeExpr/ExprFuncX.h>
#include <KSeExpr/ExprNode.h>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_expr/expression.h"

class JoinPathFunction : public KSeExpr::ExprFuncSimple {
public:
    struct StringData : public KSeExpr::ExprFuncNode::Data {
        // true makes the call's node the owner that deletes this data, so each object must come
        // from new and belong to one node.
        StringData() : Data(true) {}
        // A string result leaves eval as a bare pointer, so its characters need an owner that
        // outlives eval.
        CoreString m_text;
    };

    // true declares the function thread safe to the engine, so mutable state must not be added to
    // the object itself.
    JoinPathFunction() : ExprFuncSimple(true) {}
    KSeExpr::ExprType prep(KSeExpr::ExprFuncNode* node, bool wanted_scalar,
                           KSeExpr::ExprVarEnvBuilder& env_builder) const override;
    KSeExpr::ExprFuncNode::Data* evalConstant(const KSeExpr::ExprFuncNode* node, ArgHandle args) const override;
    void eval(ArgHandle args) override;
};

class LogFunction : public KSeExpr::ExprFuncSimple {
public:
    struct TypeData : public KSeExpr::ExprFuncNode::Data {
        TypeData() : Data(true) {}
        // The handle that eval receives gives a count of arguments but not their types, so the
        // types have to travel with the call.
        CoreVector<VariableType> m_types;
    };

    LogFunction() : ExprFuncSimple(true) {}
    KSeExpr::ExprType prep(KSeExpr::ExprFuncNode* node, bool wanted_scalar,
                           KSeExpr::ExprVarEnvBuilder& env_builder) const override;
    KSeExpr::ExprFuncNode::Data* evalConstant(const KSeExpr::ExprFuncNode* node, ArgHandle args) const override;
    void eval(ArgHandle args) override;
};

class RandFunction : public KSeExpr::ExprFuncSimple {
public:
    RandFunction() : ExprFuncSimple(true) {}
    KSeExpr::ExprType prep(KSeExpr::ExprFuncNode* node, bool wanted_scalar,
                           KSeExpr::ExprVarEnvBuilder& env_builder) const override;
    KSeExpr::ExprFuncNode::Data* evalConstant(const KSeExpr::ExprFuncNode* node, ArgHandle args) const override;
    void eval(ArgHandle args) override;

    // The next integer of the process's generator, 0 to 32767.
    static int next_integer();
};

class ToStringFunction : public KSeExpr::ExprFuncSimple {
public:
    struct StringData : public KSeExpr::ExprFuncNode::Data {
        StringData() : Data(true) {}
        CoreString m_text;
        bool m_has_decimals = false;
        VariableType m_type;
    };

    ToStringFunction() : ExprFuncSimple(true) {}
    KSeExpr::ExprType prep(KSeExpr::ExprFuncNode* node, bool wanted_scalar,
                           KSeExpr::ExprVarEnvBuilder& env_builder) const override;
    // Being const, it can hand state on to eval only through the data it returns.
    KSeExpr::ExprFuncNode::Data* evalConstant(const KSeExpr::ExprFuncNode* node, ArgHandle args) const override;
    void eval(ArgHandle args) override;

    // Cuts the decimals of a number's text to at most max_decimals (no
    // rounding), keeping an exponent part.
    static void cut_decimals(CoreString& text, const int& max_decimals);
};
