// Framework functions: argument counts, operands at preparation, per-call
// data and the Arguments view.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "expr_test_support.h"

namespace {

// Gives expressions framework functions built as TestFunction objects, each with a count range, a
// result type callback and an evaluation callback, and checks what those callbacks see. Setting
// the text runs the first callback on the operands; evaluate runs the second, which reads
// arguments and writes results through an Arguments view. What TestFunction records is static and
// shared by the tests, so those that read it reset it just before calling set.
std::vector<double> values_of(const Result& result)
{
    return std::vector<double>(result.get_vector().begin(), result.get_vector().end());
}

// Copying into a std::vector lets one EXPECT_EQ compare both the size and the elements.
std::vector<double> values_of(const Operand& operand)
{
    return std::vector<double>(operand.get_values().begin(), operand.get_values().end());
}

// The function's value is the number of arguments it received, so a test can read from the result
// how many arrived. The new object is handed to whoever calls the hook.
IFunction* counting_function(int min_count, int max_count)
{
    return new TestFunction(min_count, max_count, [](const CoreVector<Operand>&) { return numeric_type(1); },
                            [](Arguments& args) { args.write_result(static_cast<double>(args.get_count()), 0); });
}

}  // namespace

TEST(ExpressionFunctionTest, ArgumentCountsRefusedBeforeResultType)
{
    struct Case {
        int min_count;
        int max_count;
        const char* text;
        bool valid;
        const char* error_part;
    };
    // With a maximum of -1 six arguments pass, while the minimum of 1 still refuses an empty call.
    const Case cases[] = {
        {1, -1, "f(7)", true, ""},
        {1, -1, "f(1, 2, 3, 4, 5, 6)", true, ""},
        {1, -1, "f()", false, "Too few args for function f"},
        {2, 2, "f(1, 2)", true, ""},
        {2, 2, "f(1)", false, "Too few args for function f"},
        {2, 2, "f(1, 2, 3)", false, "Too many args for function f"},
    };
    for (const Case& c : cases) {
        TestExpression expression(numeric_type(1));
        // Capturing the row by reference works because the expression holding the hook ends with
        // the same loop pass.
        expression.m_functions["f"] = [&c] { return counting_function(c.min_count, c.max_count); };
        // Reset before set, because the result type callback runs while the text is prepared, not
        // at evaluation.
        TestFunction::s_result_type_calls = 0;
        expression.set(c.text);
        EXPECT_EQ(expression.is_valid(), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(TestFunction::s_result_type_calls, 1) << c.text;
            // The expected value is the number of commas plus one: "f(1, 2, 3, 4, 5, 6)" has five
            // commas, so 6. This holds only for texts with at least one argument and no commas
            // nested inside one.
            EXPECT_EQ(expression.evaluate(false).get_vector()[0], std::count(c.text, c.text + strlen(c.text), ',') + 1.0)
                << c.text;
        } else {
            // The count is checked first, so a result type callback may rely on getting a number
            // of operands within its declared range.
            EXPECT_EQ(TestFunction::s_result_type_calls, 0) << c.text;
            EXPECT_NE(std::string(expression.get_error().get_data()).find(c.error_part), std::string::npos)
                << c.text << ": " << expression.get_error().get_data();
        }
    }
}

TEST(ExpressionFunctionTest, OperandsDescribeLiteralsAndVariables)
{
    TestExpression expression(numeric_type(1));
    expression.m_variables["x"] = [] { return new TestVariable(std::vector<double>{4.0, 5.0, 6.0}); };
    expression.m_variables["s"] = [] { return new TestVariable(std::string("text")); };
    expression.m_functions["f"] = [] { return counting_function(1, -1); };

    TestFunction::s_seen_operands.clear();
    expression.set("f(\"lit\", 2, [1, 2, 3], x, [1, x[0], 3], s)");
    ASSERT_TRUE(expression.is_valid()) << expression.get_error().get_data();
    // A single preparation must ask for the result type once; the reference taken below points
    // into this static list.
    ASSERT_EQ(TestFunction::s_seen_operands.size(), 1u);
    const std::vector<Operand>& operands = TestFunction::s_seen_operands[0];
    ASSERT_EQ(operands.size(), 6u);

    struct Expected {
        VariableType::Type kind;
        int dimension;
        std::vector<double> values;
        const char* text;
    };
    // Values are known at preparation only for constants. The variable x gives its dimension but
    // no values, and s gives an empty text. [1, x[0], 3] gives three zeros, not even its constant
    // 1 and 3, so having three values does not prove that they are known.
    const Expected expected[] = {
        {VariableType::TYPE_STRING, 1, {}, "lit"},
        {VariableType::TYPE_NUMERIC, 1, {2.0}, ""},
        {VariableType::TYPE_NUMERIC, 3, {1.0, 2.0, 3.0}, ""},
        {VariableType::TYPE_NUMERIC, 3, {}, ""},
        {VariableType::TYPE_NUMERIC, 3, {0.0, 0.0, 0.0}, ""},
        {VariableType::TYPE_STRING, 1, {}, ""},
    };
    // The earlier assert on six operands keeps expected[i] within the table.
    for (size_t i = 0; i < operands.size(); ++i) {
        EXPECT_EQ(operands[i].get_type().get_type(), expected[i].kind) << i;
        EXPECT_EQ(operands[i].get_type().get_dimension(), expected[i].dimension) << i;
        EXPECT_EQ(values_of(operands[i]), expected[i].values) << i;
        EXPECT_STREQ(operands[i].get_string().get_data(), expected[i].text) << i;
    }
    EXPECT_EQ(operands[0].get_type().get_lifetime(), VariableType::LIFETIME_CONSTANT);
    EXPECT_EQ(operands[3].get_type().get_lifetime(), VariableType::LIFETIME_VARYING);
}

TEST(ExpressionFunctionTest, GetIntTruncatesAndClamps)
{
    struct Case {
        double value;
        int expected;
    };
    // Converting a double that does not fit an int is undefined in C++, so the large values and
    // infinity are clamped and NaN gives 0. Cutting goes toward zero: -2.9 gives -2, not -3.
    const Case cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {0.0, 0},
        {1e20, std::numeric_limits<int>::max()},
        {-1e20, std::numeric_limits<int>::min()},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<int>::max()},
    };
    for (const Case& c : cases) {
        TestExpression expression(numeric_type(1));
        const double value = c.value;
        // A variable can carry NaN and infinity into the call, with no need to write them as
        // literals. The hook captures its own copy of the number.
        expression.m_variables["v"] = [value] { return new TestVariable(std::vector<double>{value}); };
        expression.m_functions["as_int"] = [] {
            // The int goes back out as a double, which holds every 32-bit integer exactly, so the
            // comparison below can be exact.
            return new TestFunction(1, 1, [](const CoreVector<Operand>&) { return numeric_type(1); },
                                    [](Arguments& args) { args.write_result(args.get_int(0), 0); });
        };
        expression.set("as_int(v)");
        EXPECT_EQ(expression.evaluate(false).get_vector()[0], c.expected) << c.value;
    }
}

TEST(ExpressionFunctionTest, UserDataPerCallAndNullUserData)
{
    TestExpression expression(string_type());
    expression.m_functions["tag"] = make_tag_function;
    expression.m_functions["plain"] = [] {
        return new TestFunction(1, 1, [](const CoreVector<Operand>&) { return string_type(); },
                                [](Arguments& args) {
                                    EXPECT_EQ(args.get_user_data(), nullptr);
                                    args.write_result(args.get_string(0));
                                });
    };
    expression.set("join_path(tag(\"a\"), tag(\"b\"), plain(\"c\"))");
    ASSERT_TRUE(expression.is_valid()) << expression.get_error().get_data();
    // Two calls of tag hold one piece of user data each, and plain adds none. The data belongs to
    // the call, not to the function name, or the count would be 1.
    EXPECT_EQ(LiveCounts::s_user_data, 2);
    // Going back to true after a silent run shows that the silent run left the prepared data
    // usable.
    for (bool notify : {true, false, true}) {
        const Result result = expression.evaluate(notify);
        EXPECT_STREQ(result.get_string().get_data(), "<a>/<b>/c") << notify;
    }
    // Silent evaluations keep their own data only while they run.
    EXPECT_EQ(LiveCounts::s_user_data, 2);
}

TEST(ExpressionFunctionTest, ArgumentsRefuseWhatDoesNotFitTheCall)
{
    TestExpression expression(numeric_type(3));
    expression.m_functions["probe"] = [] {
        return new TestFunction(2, 2, [](const CoreVector<Operand>&) { return numeric_type(3); },
                                [](Arguments& args) {
                                    double values[5] = {1.0, 2.0, 3.0, 4.0, 5.0};
                                    // Only the first three values fit the dimension of 3, leaving
                                    // 1, 2, 3; the two writes after it change nothing.
                                    args.write_result(values, 5);       // two too many
                                    args.write_result(99.0, 3);         // past the dimension
                                    args.write_result("not a string");  // numeric call
                                    // Reading an argument as the wrong type, or past the last one,
                                    // gives an empty text or 0.0 and does not end the evaluation.
                                    EXPECT_STREQ(args.get_string(0), "");   // numeric argument
                                    EXPECT_EQ(args.get_double(1), 0.0);     // string argument
                                    EXPECT_EQ(args.get_double(7), 0.0);     // no such argument
                                    EXPECT_STREQ(args.get_string(1), "s");
                                    // Replaces the third component with 4 + 10 = 14, which gives
                                    // the final 1, 2, 14 and shows that valid writes still work
                                    // after refused ones.
                                    args.write_result(args.get_double(0) + 10.0, 2);
                                });
    };
    expression.set("probe(4, \"s\")");
    ASSERT_TRUE(expression.is_valid()) << expression.get_error().get_data();
    EXPECT_EQ(values_of(expression.evaluate(false)), (std::vector<double>{1.0, 2.0, 14.0}));
}

TEST(ExpressionFunctionTest, UnusableResultTypesAreRefusedWithAMessage)
{
    for (int dimension : {0, 17}) {
        TestExpression expression(numeric_type(1));
        expression.m_functions["wide"] = [dimension] {
            // The call passes the count check with its zero arguments, so the result type is the
            // only ground for refusal. The evaluation callback can stay empty because this test
            // never evaluates.
            return new TestFunction(0, 0, [dimension](const CoreVector<Operand>&) { return numeric_type(dimension); },
                                    [](Arguments&) {});
        };
        expression.set("wide()");
        EXPECT_FALSE(expression.is_valid()) << dimension;
        EXPECT_NE(std::string(expression.get_error().get_data()).find("Function wide gave an unusable result type"),
                  std::string::npos)
            << expression.get_error().get_data();
    }
}

TEST(ExpressionFunctionTest, FrameworkFunctionTakesPrecedenceOverAddedOne)
{
    TestExpression expression(string_type());
    expression.m_functions["join_path"] = [] {
        return new TestFunction(2, 2, [](const CoreVector<Operand>&) { return string_type(); },
                                [](Arguments& args) { args.write_result("framework"); });
    };
    expression.set("join_path(\"a\", \"b\")");
    // The added join_path would give "a/b" here, so the text tells which of the two functions ran.
    EXPECT_STREQ(expression.evaluate(false).get_string().get_data(), "framework");
}
