/*
 * Lets a test assemble an expression from lambdas: factories go into the name maps, set() hands
 * over a text, and the create methods run the factory that matches each name asked for. The hooks
 * stored in a TestFunction then decide its result type and its value. Recorded callbacks and call
 * counts are public, so tests can compare them directly.
 */
#pragma once
// A configurable expression, variables and functions for the bridge's tests.

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qd_expr/expression.h"
#include "qd_expr/expression_function.h"

// Objects alive right now, to check that the expression deletes what it owns.
struct LiveCounts {
    static std::atomic<int> s_variables;
    static std::atomic<int> s_functions;
    static std::atomic<int> s_user_data;
};

class TestVariable : public IVariable {
public:
    explicit TestVariable(std::vector<double> values);
    explicit TestVariable(std::string text);
    TestVariable(const VariableType& type, std::vector<double> values);
    TestVariable(const VariableType& type, std::string text);
    ~TestVariable() override;
    // Hands out a pointer into m_text without copying, so it is good only while this variable
    // lives. A variable built from numbers gives "".
    void evaluate_string(const char** result) override { *result = m_text.c_str(); }
    void evaluate_numerical(double* result) override;

private:
    // Each constructor fills just one of these two members; the other stays empty.
    std::vector<double> m_values;
    std::string m_text;
};

struct TestUserData : public UserData {
    TestUserData() { ++LiveCounts::s_user_data; }
    ~TestUserData() override { --LiveCounts::s_user_data; }
    // Holds a result text beyond the end of the evaluate hook that produced it.
    CoreString m_text;
};

class TestFunction : public IFunction {
public:
    using ResultTypeHook = std::function<VariableType(const CoreVector<Operand>&)>;
    using EvaluateHook = std::function<void(Arguments&)>;

    TestFunction(int min_count, int max_count, ResultTypeHook result_type, EvaluateHook evaluate,
                 bool with_user_data = false);
    ~TestFunction() override;

    UserData* get_user_data() const override;
    VariableType get_result_type(const CoreVector<Operand>& operands) override;
    void evaluate(Arguments& args) override { m_evaluate(args); }

    // Every operand list that get_result_type saw, across all test functions.
    static std::vector<std::vector<Operand>> s_seen_operands;
    // Rises together with s_seen_operands, by one per get_result_type call.
    static int s_result_type_calls;

private:
    ResultTypeHook m_result_type;
    EvaluateHook m_evaluate;
    // When false, get_user_data returns null and the evaluate hook must not use user data.
    bool m_with_user_data;
};

VariableType numeric_type(int dimension = 1);
VariableType string_type();

// tag(s) gives "<s>", kept in the call's UserData as framework functions do.
IFunction* make_tag_function();

class TestExpression : public IExpression {
public:
    explicit TestExpression(VariableType return_type = numeric_type(3)) : m_return_type(return_type) {}

    VariableType get_return_type() override { return m_return_type; }
    IVariable* create_variable(const CoreString& name) override;
    IFunction* create_function(const CoreString& name) override;
    void on_reset(bool value) override;
    void on_evaluate_numerical(const double* values, int count) override;
    void on_evaluate_string(const char* text) override;

    // The text is passed on as a null-terminated string, so it must not contain a zero byte.
    void set(const std::string& text) { set_expression_impl(CoreString(text.c_str())); }
    using IExpression::get_function_names;
    using IExpression::get_seexpr_expression;

    VariableType m_return_type;
    // A factory must return a newly allocated object on each call, because the expression deletes
    // what it was given.
    std::map<std::string, std::function<IVariable*()>> m_variables;
    std::map<std::string, std::function<IFunction*()>> m_functions;

    int m_create_variable_calls = 0;
    int m_create_function_calls = 0;
    // One flag per on_reset call, in order: {true, false} is a reset(true) followed by a text that
    // replaced another.
    std::vector<bool> m_resets;
    int m_numerical_calls = 0;
    // Holds the values of the latest call only; m_numerical_calls tells whether there was one.
    std::vector<double> m_numerical;
    int m_string_calls = 0;
    std::string m_string;
};
