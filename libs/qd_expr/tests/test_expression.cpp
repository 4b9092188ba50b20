// The expression interface: results, notifying and silent evaluation,
// activation, validity, ownership of created objects and error texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "expr_test_support.h"

namespace {

// Copies the payload into a type that compares with ==. A result of another kind has an empty
// vector, so it gives {} here; check get_type() first where that matters.
std::vector<double> values_of(const Result& result)
{
    return std::vector<double>(result.get_vector().begin(), result.get_vector().end());
}

// Registers x as (1, 2, 3), the value behind the expected numbers in the tests below. Returns its
// argument.
TestExpression* with_vector_x(TestExpression* expression)
{
    expression->m_variables["x"] = [] { return new TestVariable(std::vector<double>{1.0, 2.0, 3.0}); };
    return expression;
}

}  // namespace

TEST(ResultTest, PayloadFollowsKind)
{
    const Result none;
    EXPECT_EQ(none.get_type(), Result::TYPE_NONE);
    // Copying a result without payload must keep its kind, and the getters must answer with empty
    // values instead of failing.
    const Result copy_of_none(none);
    EXPECT_EQ(copy_of_none.get_type(), Result::TYPE_NONE);
    EXPECT_TRUE(copy_of_none.get_vector().is_empty());
    EXPECT_TRUE(copy_of_none.get_string().is_empty());

    const Result one(2.5);
    EXPECT_EQ(one.get_type(), Result::TYPE_VECTOR);
    EXPECT_EQ(values_of(one), std::vector<double>{2.5});

    const double three[] = {1.0, -2.0, 3.5};
    const Result from_pointer(three, 3);
    EXPECT_EQ(values_of(from_pointer), (std::vector<double>{1.0, -2.0, 3.5}));
    // Building from a pointer with a count and building from a vector must lead to the same
    // payload.
    EXPECT_EQ(values_of(Result(from_pointer.get_vector())), values_of(from_pointer));

    Result text("abc");
    EXPECT_EQ(text.get_type(), Result::TYPE_STRING);
    EXPECT_STREQ(text.get_string().get_data(), "abc");
    EXPECT_TRUE(text.get_vector().is_empty());

    // Assignment releases the target's payload and takes the other kind.
    text = from_pointer;
    EXPECT_EQ(text.get_type(), Result::TYPE_VECTOR);
    EXPECT_EQ(values_of(text), values_of(from_pointer));
    text = Result(CoreString("back"));
    EXPECT_STREQ(text.get_string().get_data(), "back");
    // None has to replace the text entirely: the kind must change, not just the string become
    // empty.
    text = none;
    EXPECT_EQ(text.get_type(), Result::TYPE_NONE);
}

TEST(ResultTest, PayloadsOfEverySizeSurviveCopiesAndMoves)
{
    // Small payloads live in the result itself, larger ones are owned: both
    // must outlive the result they were copied or moved from.
    for (int count : {0, 1, 3, 8, 9, 40}) {
        std::vector<double> values;
        // Neighbouring elements differ, so a shifted or shortened copy shows: count 3 gives -3,
        // -2.5, -2.
        for (int i = 0; i < count; ++i) values.push_back(0.5 * i - 3.0);
        // Held by pointer so that the source can be destroyed while its copies live on. For count
        // 0, values.data() may be null, and the result must still be a vector.
        auto source = std::make_unique<Result>(values.data(), count);
        const Result copied(*source);
        // The targets start with another kind or another value, so assignment has to release
        // something first.
        Result assigned("x");
        assigned = *source;
        Result moved(std::move(*source));
        Result move_assigned(7.0);
        // The payload has now moved twice, from source to moved to here.
        move_assigned = std::move(moved);
        // Destroyed before the checks, so a copy that still pointed into the source would be
        // caught.
        source.reset();
        // moved is left out because its payload has been moved away.
        for (const Result* result : std::vector<const Result*>{&copied, &assigned, &move_assigned}) {
            ASSERT_EQ(result->get_type(), Result::TYPE_VECTOR) << count;
            EXPECT_EQ(values_of(*result), values) << count;
        }
        // A copy is a vector of its own.
        CoreVector<double> copy(move_assigned.get_vector());
        EXPECT_EQ(copy.get_count(), static_cast<unsigned int>(count));
    }
    for (size_t length : {0u, 1u, 63u, 64u, 300u}) {
        std::string text;
        for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
        auto source = std::make_unique<Result>(CoreString(text.c_str()));
        const Result copied(*source);
        Result assigned(1.0);
        assigned = *source;
        Result moved(std::move(*source));
        Result move_assigned("old");
        move_assigned = std::move(moved);
        source.reset();
        for (const Result* result : std::vector<const Result*>{&copied, &assigned, &move_assigned}) {
            // Length 0 matters here: an empty text must stay a string and not turn into none.
            ASSERT_EQ(result->get_type(), Result::TYPE_STRING) << length;
            EXPECT_EQ(result->get_string().get_length(), length);
            EXPECT_STREQ(result->get_string().get_data(), text.c_str()) << length;
        }
    }
}

TEST(VariableTypeTest, DefaultsAndSize)
{
    const VariableType type;
    // A default-made type is the error type. Result type hooks return it to refuse their operands,
    // as picky does further down.
    EXPECT_EQ(type.get_type(), VariableType::TYPE_ERROR);
    EXPECT_EQ(type.get_dimension(), 1);
    EXPECT_EQ(type.get_lifetime(), VariableType::LIFETIME_ERROR);
    TestVariable variable(std::vector<double>{1.0, 2.0});
    // The dimension came from the two values given to the constructor.
    EXPECT_EQ(variable.get_type(), numeric_type(2));
    EXPECT_EQ(variable.get_memory_size(), 12u);
}

TEST(ExpressionTest, NumericNotifyingAndSilent)
{
    TestExpression expression(numeric_type(3));
    with_vector_x(&expression);
    // With x = (1, 2, 3) this is (2, 4, 6) + (0, 0, 1) = (2, 4, 7).
    expression.set("x * 2 + [0, 0, 1]");
    ASSERT_TRUE(expression.is_valid()) << expression.get_error().get_data();
    EXPECT_STREQ(expression.get_seexpr_expression(), "x * 2 + [0, 0, 1]");

    const Result notified = expression.evaluate(true);
    ASSERT_EQ(notified.get_type(), Result::TYPE_VECTOR);
    EXPECT_EQ(values_of(notified), (std::vector<double>{2.0, 4.0, 7.0}));
    // The notifying evaluation both returns the values and passes them to the callback, once.
    EXPECT_EQ(expression.m_numerical_calls, 1);
    EXPECT_EQ(expression.m_numerical, (std::vector<double>{2.0, 4.0, 7.0}));

    const Result silent = expression.evaluate(false);
    EXPECT_EQ(values_of(silent), (std::vector<double>{2.0, 4.0, 7.0}));
    // Still 1: the silent evaluation returns the same values without reaching the callback.
    EXPECT_EQ(expression.m_numerical_calls, 1);
    EXPECT_EQ(expression.m_string_calls, 0);
}

TEST(ExpressionTest, StringNotifyingAndSilent)
{
    TestExpression expression(string_type());
    expression.m_variables["name"] = [] { return new TestVariable(std::string("shot_010")); };
    expression.set("name");
    const Result notified = expression.evaluate(true);
    ASSERT_EQ(notified.get_type(), Result::TYPE_STRING);
    // The text must arrive twice, in the returned result and through on_evaluate_string.
    EXPECT_STREQ(notified.get_string().get_data(), "shot_010");
    EXPECT_EQ(expression.m_string_calls, 1);
    EXPECT_EQ(expression.m_string, "shot_010");

    const Result silent = expression.evaluate(false);
    EXPECT_STREQ(silent.get_string().get_data(), "shot_010");
    EXPECT_EQ(expression.m_string_calls, 1);
    // The return type picks the callback, so the numeric one is not called for a text even when
    // notifying.
    EXPECT_EQ(expression.m_numerical_calls, 0);
}

TEST(ExpressionTest, NestedSilentEvaluationsKeepTheirOwnState)
{
    // A function of the outer text evaluates another expression silently
    // while the outer evaluation is half done: neither may touch the
    // other's values or texts.
    TestExpression inner_numbers(numeric_type(3));
    with_vector_x(&inner_numbers);
    // Gives (11, 22, 33), whose components inner_sum adds up to 66.
    inner_numbers.set("[10, 20, 30] + x");
    TestExpression inner_text(string_type());
    // Gives "p/3", which the outer text places between "1" and "2".
    inner_text.set("join_path(\"p\", to_string(3))");

    TestExpression outer_numbers(numeric_type(3));
    with_vector_x(&outer_numbers);
    outer_numbers.m_functions["inner_sum"] = [&] {
        return new TestFunction(0, 0, [](const CoreVector<Operand>&) { return numeric_type(1); },
                                [&](Arguments& args) {
                                    const std::vector<double> values = values_of(inner_numbers.evaluate(false));
                                    double sum = 0.0;
                                    for (double value : values) sum += value;
                                    args.write_result(sum, 0);
                                });
    };
    // (2, 4, 6) plus 66 in each component is (68, 70, 72). Shared value storage would let the
    // inner x or sum leak into these numbers.
    outer_numbers.set("x * 2 + inner_sum()");
    ASSERT_TRUE(outer_numbers.is_valid()) << outer_numbers.get_error().get_data();

    TestExpression outer_text(string_type());
    outer_text.m_functions["nested"] = [&] {
        return new TestFunction(
            0, 0, [](const CoreVector<Operand>&) { return string_type(); },
            [&](Arguments& args) {
                auto* data = static_cast<TestUserData*>(args.get_user_data());
                // The Result returned here is a temporary that dies with this statement. Its text
                // has to be copied into the user data before a pointer to it is handed on.
                data->m_text = inner_text.evaluate(false).get_string();
                args.write_result(data->m_text.get_data());
            },
            true);
    };
    outer_text.set("join_path(to_string(1), nested(), to_string(2))");
    ASSERT_TRUE(outer_text.is_valid()) << outer_text.get_error().get_data();

    for (int round = 0; round < 2; ++round) {  // the second reuses what the first left
        EXPECT_EQ(values_of(outer_numbers.evaluate(false)), (std::vector<double>{68.0, 70.0, 72.0}));
        EXPECT_STREQ(outer_text.evaluate(false).get_string().get_data(), "1/p/3/2");
        // The outer evaluation notifies while the nested one stays silent; the mix must not alter
        // the text.
        EXPECT_STREQ(outer_text.evaluate(true).get_string().get_data(), "1/p/3/2");
    }
}

TEST(ExpressionTest, DeactivatedGivesNoneUntilActivated)
{
    TestExpression expression(numeric_type(1));
    expression.set("1 + 2");
    expression.deactivate();
    EXPECT_FALSE(expression.is_activated());
    // Validity describes the text and activation is a separate switch, so deactivating leaves the
    // expression valid.
    EXPECT_TRUE(expression.is_valid());
    EXPECT_EQ(expression.evaluate(true).get_type(), Result::TYPE_NONE);
    EXPECT_EQ(expression.evaluate(false).get_type(), Result::TYPE_NONE);
    // evaluate(true) returned none above, and it must not have notified with stale or empty values
    // either.
    EXPECT_EQ(expression.m_numerical_calls, 0);

    expression.activate();
    // The text survived deactivation: 1 + 2 evaluates without another set().
    EXPECT_EQ(values_of(expression.evaluate(true)), std::vector<double>{3.0});
    EXPECT_EQ(expression.m_numerical_calls, 1);
}

TEST(ExpressionTest, InvalidTextsGiveNoneAndAnError)
{
    struct Case {
        const char* text;
        VariableType return_type;
        // Only a part of the error text, looked up with find, so more text may surround it.
        const char* error_part;
    };
    const Case cases[] = {
        {"y + 1", numeric_type(1), "Line 1, column 1: No variable named 'y'"},
        {"nothere(1)", numeric_type(1), "Function nothere has no definition"},
        {"1 +", numeric_type(1), "Unexpected end of expression"},
        {"2", string_type(), "incompatible with desired type"},
        {"\"text\"", numeric_type(3), "incompatible with desired type"},
        {"a = 1;\nb = a + zz;\nb", numeric_type(1), "Line 2, column 9: No variable named 'zz'"},
        // A return type the engine cannot hold is refused, not asserted on.
        {"1", numeric_type(0), "incompatible with desired type"},
        {"[1, 2, 3]", numeric_type(40), "incompatible with desired type"},
    };
    for (const Case& c : cases) {
        // A new expression for each row, so that call counts start at zero and no error from the
        // previous row remains.
        TestExpression expression(c.return_type);
        expression.set(c.text);
        EXPECT_FALSE(expression.is_valid()) << c.text;
        EXPECT_EQ(expression.evaluate(true).get_type(), Result::TYPE_NONE) << c.text;
        EXPECT_EQ(expression.evaluate(false).get_type(), Result::TYPE_NONE) << c.text;
        // The sum is zero only if neither callback ran, although the first evaluation asked to
        // notify.
        EXPECT_EQ(expression.m_numerical_calls + expression.m_string_calls, 0) << c.text;
        const std::string error = expression.get_error().get_data();
        EXPECT_NE(error.find(c.error_part), std::string::npos) << c.text << " gave: " << error;
    }
}

TEST(ExpressionTest, TextsPastTheSizeOrNestingBoundAreRefused)
{
    // "1+1+...+1" nests one level per term; the engine prepares it by
    // recursion, which used to overflow the stack on long texts.
    const auto sum = [](int terms) {
        std::string text = "1";
        // Starts at 1 because the first term is already in text.
        for (int i = 1; i < terms; ++i) text += "+1";
        return text;
    };
    std::string chain = "s";
    // Each "->tag()" adds 7 bytes, so the chain has 1 + 6000 * 7 = 42001 bytes. That is below the
    // size bound, so only its nesting can get it refused.
    for (int i = 0; i < 6000; ++i) chain += "->tag()";
    struct Case {
        std::string text;
        const char* error;
        // True where the message must be the whole error, false where it only has to occur in it.
        bool exact;
    };
    // These sums have odd lengths, so 65537 bytes is the shortest one past the bound. 32768 terms
    // make exactly 65535 bytes, pass the size check and then fail on nesting.
    const Case cases[] = {
        {sum(40000), "Expression too long: 79999 bytes, at most 65535\n", true},
        {sum(32769), "Expression too long: 65537 bytes, at most 65535\n", true},
        {sum(32768), "Expression nested too deeply: more than 1000 levels\n", false},  // 65535 bytes
        {chain, "Expression nested too deeply: more than 1000 levels\n", false},
    };
    for (const Case& c : cases) {
        // The bounds are checked before any type: one return type for all.
        TestExpression expression(string_type());
        expression.m_variables["s"] = [] { return new TestVariable(std::string("s")); };
        expression.m_functions["tag"] = [] { return make_tag_function(); };
        expression.set(c.text);
        EXPECT_FALSE(expression.is_valid()) << c.text.size();
        EXPECT_EQ(expression.evaluate(false).get_type(), Result::TYPE_NONE);
        const std::string error = expression.get_error().get_data();
        if (c.exact) EXPECT_EQ(error, c.error);
        else EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // Refusal has to come before any factory runs. The counters are shared by the whole
        // program, so this also needs earlier tests to have left no object alive.
        EXPECT_EQ(LiveCounts::s_functions + LiveCounts::s_variables, 0) << "nothing was bound";

        // The refused text leaves the expression sound for the next one.
        expression.set("s->tag()->tag()");
        ASSERT_TRUE(expression.is_valid()) << expression.get_error().get_data();
        EXPECT_STREQ(expression.evaluate(false).get_string().get_data(), "<<s>>");
    }

    // Long sums below the nesting bound, and texts up to the size bound, stay.
    TestExpression expression(numeric_type(1));
    // 900 terms stay under the 1000 levels, and the value shows that no term was lost.
    expression.set(sum(900));
    EXPECT_EQ(expression.evaluate(false).get_vector()[0], 900.0);
    // One digit and 65534 spaces make 65535 bytes, the longest text allowed. Spaces add length
    // without adding nesting.
    expression.set("2" + std::string(65534, ' '));
    EXPECT_EQ(expression.evaluate(true).get_vector()[0], 2.0);
}

TEST(ExpressionTest, ValidTextHasNoErrorAndUnsetTextIsNotSet)
{
    TestExpression expression(numeric_type(1));
    EXPECT_FALSE(expression.is_set());
    // With no text there is nothing to evaluate, so the answer is none, as for an invalid or
    // deactivated expression.
    EXPECT_EQ(expression.evaluate(true).get_type(), Result::TYPE_NONE);
    expression.set("1");
    EXPECT_TRUE(expression.is_set());
    // A test can therefore tell success from failure by the error text being empty.
    EXPECT_TRUE(expression.get_error().is_empty());
}

TEST(ExpressionTest, VariableCreatedOncePerNameAndFunctionOncePerCall)
{
    TestExpression expression(numeric_type(3));
    with_vector_x(&expression);
    expression.m_functions["twice"] = [] {
        return new TestFunction(1, 1, [](const CoreVector<Operand>&) { return numeric_type(1); },
                                [](Arguments& args) { args.write_result(2.0 * args.get_double(0), 0); });
    };
    // The three uses of x share one variable, while each call of twice gets a function object of
    // its own. The value is 3 * x + 2 + 4, so (3, 6, 9) + 6 = (9, 12, 15).
    expression.set("x + x + x + twice(1) + twice(2)");
    ASSERT_TRUE(expression.is_valid()) << expression.get_error().get_data();
    EXPECT_EQ(expression.m_create_variable_calls, 1);
    EXPECT_EQ(expression.m_create_function_calls, 2);
    // An exact count works only if no earlier test left a variable alive, since the counter is
    // static.
    EXPECT_EQ(LiveCounts::s_variables, 1);
    EXPECT_EQ(LiveCounts::s_functions, 2);
    EXPECT_EQ(values_of(expression.evaluate(false)), (std::vector<double>{9.0, 12.0, 15.0}));
}

TEST(ExpressionTest, CreatedObjectsDeletedOnResetNewTextAndDestruction)
{
    // Returns a raw pointer for a unique_ptr to take over, so that the test decides when the
    // expression is destroyed.
    auto make = [] {
        auto* expression = new TestExpression(numeric_type(3));
        with_vector_x(expression);
        expression->m_functions["keep"] = [] {
            // The result type follows the operand, and the final true gives each call a user data
            // object whose deletion can be counted.
            return new TestFunction(1, 1, [](const CoreVector<Operand>& operands) { return operands[0].get_type(); },
                                    [](Arguments& args) { args.write_result(args.get_double(0), 0); }, true);
        };
        return expression;
    };

    // Reset of an expression that never had a text does nothing.
    std::unique_ptr<TestExpression> expression(make());
    expression->reset(true);
    // on_reset must not be called when there was no text to drop.
    EXPECT_TRUE(expression->m_resets.empty());

    expression->set("x + keep(1)");
    ASSERT_TRUE(expression->is_valid()) << expression->get_error().get_data();
    EXPECT_EQ(LiveCounts::s_variables, 1);
    EXPECT_EQ(LiveCounts::s_functions, 1);
    // One user data object for the single keep call; the variable x has none.
    EXPECT_EQ(LiveCounts::s_user_data, 1);

    expression->reset(true);
    EXPECT_EQ(expression->m_resets, std::vector<bool>{true});
    EXPECT_FALSE(expression->is_set());
    EXPECT_EQ(LiveCounts::s_variables, 0);
    EXPECT_EQ(LiveCounts::s_functions, 0);
    // Functions and their user data must go together; deleting only the function would leave this
    // counter at 1.
    EXPECT_EQ(LiveCounts::s_user_data, 0);

    // A second text drops the first one's objects and calls on_reset(false).
    expression->set("x + keep(1) + keep(2)");
    // The new text does not use x, so the variable count falls to 0, while keep(3) brings one
    // function and one user data object. The text set just before followed a reset, had nothing to
    // replace and therefore added no flag.
    expression->set("keep(3)");
    EXPECT_EQ(expression->m_resets, (std::vector<bool>{true, false}));
    EXPECT_EQ(LiveCounts::s_variables, 0);
    EXPECT_EQ(LiveCounts::s_functions, 1);
    EXPECT_EQ(LiveCounts::s_user_data, 1);
    // A single value although the return type has three components: a scalar text is not widened
    // to the return type's dimension.
    EXPECT_EQ(values_of(expression->evaluate(false)), std::vector<double>{3.0});

    // This is the unique_ptr's reset, which destroys the expression. The earlier
    // expression->reset(true) only dropped its text.
    expression.reset();
    EXPECT_EQ(LiveCounts::s_functions, 0);
    EXPECT_EQ(LiveCounts::s_user_data, 0);
}

TEST(ExpressionTest, AddedErrorsJoinTheEngineErrors)
{
    TestExpression expression(numeric_type(1));
    // The lambdas copy this pointer. It stays valid for them because the expression outlives the
    // functions it owns.
    TestExpression* owner = &expression;
    expression.m_functions["picky"] = [owner] {
        return new TestFunction(1, 1,
                                [owner](const CoreVector<Operand>&) {
                                    // Offsets count from zero with the end excluded: in "y +
                                    // picky(1)" the name fills 4 to 8, given as 4 and 9. The
                                    // reported column counts from one, hence column 5 below.
                                    owner->add_error("picky refuses everything", 4, 9);
                                    // Returning the error type is what refuses the call; add_error
                                    // supplies the explanation.
                                    return VariableType();
                                },
                                [](Arguments&) {});
    };
    expression.set("y + picky(1)");
    EXPECT_FALSE(expression.is_valid());
    const std::string error = expression.get_error().get_data();
    // The unknown variable and the refused call must both be reported, neither replacing the
    // other.
    EXPECT_NE(error.find("No variable named 'y'"), std::string::npos) << error;
    EXPECT_NE(error.find("Line 1, column 5: picky refuses everything"), std::string::npos) << error;

    // An error without a position has no line and column.
    expression.m_functions["picky"] = [owner] {
        return new TestFunction(1, 1,
                                [owner](const CoreVector<Operand>&) {
                                    owner->add_error("no position", -1, -1);
                                    return VariableType();
                                },
                                [](Arguments&) {});
    };
    expression.set("picky(1)");
    // Compared as a whole to show that nothing comes before the message and that a newline ends
    // it.
    EXPECT_EQ(std::string(expression.get_error().get_data()), "no position\n");
}

TEST(ExpressionTest, RefusalWithoutMessageStillExplains)
{
    TestExpression expression(string_type());
    // The second argument is a number where join_path wants a text. The wording of the error is
    // left open; it just must not be empty.
    expression.set("join_path(\"a\", 1)");
    EXPECT_FALSE(expression.is_valid());
    EXPECT_FALSE(expression.get_error().is_empty());
}

TEST(ExpressionTest, UnusableVariableTypesMakeTheTextInvalid)
{
    // Dimensions the engine cannot hold never reach it.
    for (int dimension : {0, -3, 17}) {
        TestExpression expression(numeric_type(1));
        // The type is given explicitly because the other constructor derives the dimension from
        // the number of values, which can never be -3. dimension is captured by value, as the
        // lambda is stored in the map.
        expression.m_variables["v"] = [dimension] { return new TestVariable(numeric_type(dimension), std::vector<double>{}); };
        expression.set("v + 1");
        EXPECT_FALSE(expression.is_valid()) << dimension;
        EXPECT_EQ(expression.evaluate(false).get_type(), Result::TYPE_NONE);
    }
    // A string type's dimension is not looked at.
    TestExpression expression(string_type());
    expression.m_variables["s"] = [] {
        // Dimension 5 would not fit the single text given, yet the variable has to be accepted and
        // evaluated.
        return new TestVariable(VariableType(VariableType::TYPE_STRING, 5, VariableType::LIFETIME_VARYING), "ok");
    };
    expression.set("s");
    EXPECT_STREQ(expression.evaluate(false).get_string().get_data(), "ok");
}

TEST(ExpressionTest, FunctionNamesAreAppended)
{
    CoreVector<CoreString> names;
    // An entry placed beforehand shows whether the call appends to the list or replaces it.
    names.add("mine");
    TestExpression::get_function_names(names);
    // "mine" and the five names looked up below already make six entries.
    ASSERT_GT(names.get_count(), 5u);
    EXPECT_STREQ(names[0].get_data(), "mine");
    for (const char* added : {"join_path", "log_info", "rand", "to_string", "sin"})
        EXPECT_NE(names.find(CoreString(added)), CoreVector<CoreString>::npos) << added;
    // Searching from index 1 skips the caller's own entry, so a hit would mean that it had been
    // added twice.
    EXPECT_EQ(names.find(CoreString("mine"), 1), CoreVector<CoreString>::npos);
}
