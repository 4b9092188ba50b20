/*
 * Implements test objects that raise a shared counter when built and lower it when destroyed, so a
 * test can check ownership by reading three numbers. A TestExpression looks up a factory by name
 * to create a variable or function, and each function runs the hooks it was constructed with.
 * Callbacks from the expression are recorded in its members for later checks. The counters and the
 * operand log are static and are not cleared here, so their values carry over from one test to the
 * next.
 */
#include "expr_test_support.h"

#include <gtest/gtest.h>

std::atomic<int> LiveCounts::s_variables{0};
std::atomic<int> LiveCounts::s_functions{0};
std::atomic<int> LiveCounts::s_user_data{0};

std::vector<std::vector<Operand>> TestFunction::s_seen_operands;
int TestFunction::s_result_type_calls = 0;

namespace {
// The global function table exists for the whole test program.
class ExpressionEnvironment : public ::testing::Environment {
public:
    void SetUp() override { IExpression::initialize(); }
    void TearDown() override { IExpression::uninitialize(); }
};
// Registered during static initialization, so that the environment is known when RUN_ALL_TESTS
// calls SetUp. GoogleTest owns the object and deletes it.
const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new ExpressionEnvironment);
}  // namespace

VariableType numeric_type(int dimension)
{
    return VariableType(VariableType::TYPE_NUMERIC, dimension, VariableType::LIFETIME_VARYING);
}

VariableType string_type()
{
    return VariableType(VariableType::TYPE_STRING, 1, VariableType::LIFETIME_VARYING);
}

IFunction* make_tag_function()
{
    return new TestFunction(
        1, 1, [](const CoreVector<Operand>&) { return string_type(); },
        [](Arguments& args) {
            // The cast holds because the trailing true below makes TestFunction::get_user_data
            // create a TestUserData.
            auto* data = static_cast<TestUserData*>(args.get_user_data());
            // Plain assignment first, so text from an earlier evaluation is dropped: "s" gives
            // "<s>" each time.
            data->m_text = "<";
            data->m_text += args.get_string(0);
            data->m_text += ">";
            // The pointer leads into the user data; one into a local string would dangle once this
            // hook returns.
            args.write_result(data->m_text.get_data());
        },
        true);
}

// The base is initialized before m_values, so values.size() is read before the move. {1, 2, 3}
// gives dimension 3.
TestVariable::TestVariable(std::vector<double> values)
    : IVariable(numeric_type(static_cast<int>(values.size()))), m_values(std::move(values))
{
    ++LiveCounts::s_variables;
}

TestVariable::TestVariable(std::string text) : IVariable(string_type()), m_text(std::move(text))
{
    ++LiveCounts::s_variables;
}

// The type is taken as given and not matched against the number of values, so a test can declare
// dimension 17 with no values at all.
TestVariable::TestVariable(const VariableType& type, std::vector<double> values) : IVariable(type), m_values(std::move(values))
{
    ++LiveCounts::s_variables;
}

TestVariable::TestVariable(const VariableType& type, std::string text) : IVariable(type), m_text(std::move(text))
{
    ++LiveCounts::s_variables;
}

TestVariable::~TestVariable()
{
    --LiveCounts::s_variables;
}

// No buffer size is passed in: result must have room for m_values.size() doubles. With no values
// it stays untouched.
void TestVariable::evaluate_numerical(double* result)
{
    for (size_t i = 0; i < m_values.size(); ++i) result[i] = m_values[i];
}

TestFunction::TestFunction(int min_count, int max_count, ResultTypeHook result_type, EvaluateHook evaluate,
                           bool with_user_data)
    : IFunction(min_count, max_count), m_result_type(std::move(result_type)), m_evaluate(std::move(evaluate)),
      m_with_user_data(with_user_data)
{
    ++LiveCounts::s_functions;
}

TestFunction::~TestFunction()
{
    --LiveCounts::s_functions;
}

// Each call allocates another object and keeps no pointer to it, so the caller has to delete it.
UserData* TestFunction::get_user_data() const
{
    return m_with_user_data ? new TestUserData() : nullptr;
}

VariableType TestFunction::get_result_type(const CoreVector<Operand>& operands)
{
    ++s_result_type_calls;
    // Copied before the hook runs, so operands of a refused call are logged too and outlive the
    // list passed in.
    s_seen_operands.emplace_back(operands.begin(), operands.end());
    return m_result_type(operands);
}

IVariable* TestExpression::create_variable(const CoreString& name)
{
    ++m_create_variable_calls;
    auto it = m_variables.find(name.get_data());
    // An unknown name gives null but has been counted above. Using operator[] instead of find
    // would insert an empty factory, and calling that throws.
    return it == m_variables.end() ? nullptr : it->second();
}

IFunction* TestExpression::create_function(const CoreString& name)
{
    ++m_create_function_calls;
    auto it = m_functions.find(name.get_data());
    return it == m_functions.end() ? nullptr : it->second();
}

void TestExpression::on_reset(bool value)
{
    m_resets.push_back(value);
}

void TestExpression::on_evaluate_numerical(const double* values, int count)
{
    ++m_numerical_calls;
    // Copies the values, since the pointer need not stay valid after this callback.
    m_numerical.assign(values, values + count);
}

void TestExpression::on_evaluate_string(const char* text)
{
    ++m_string_calls;
    m_string = text;
}
