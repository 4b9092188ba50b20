// The added functions join_path, log_info, rand and to_string.

#include <gtest/gtest.h>

#include <KSeExpr/ExprFunc.h>

#include <limits>
#include <string>
#include <vector>

#include "expr_test_support.h"
#include "qd_expr/private/expression_builtins.h"
#include "qd_base/testing/core_log_capture.h"

namespace {

// Runs the added functions inside whole expressions, and in one test through direct eval calls,
// and checks result type, value, error text and log output. The table test sets each row's text on
// a fresh TestExpression, with gives_text choosing the wanted type, then evaluates it with notify
// true and false, so both paths must agree. The random generator's state outlives a single
// expression: a seed set through one shows in draws made through another, so those tests depend on
// the order of their evaluate calls. Tests that evaluate log_info hold a CoreLogCapture while they
// do so.
struct Case {
    const char* text;
    Result::Type kind;  // TYPE_NONE: the text is invalid
    const char* text_value;
    double number_value;
};

// The added functions that give text.
bool gives_text(const char* text)
{
    // With position 0, rfind can match only at the very start, so this tests the outermost call: a
    // to_string nested inside log_info would not count.
    const std::string call(text);
    return call.rfind("to_string", 0) == 0 || call.rfind("join_path", 0) == 0;
}

}  // namespace

TEST(ExpressionBuiltinsTest, TableOfCases)
{
    // Cutting goes toward zero: -2.75 with 1 decimal gives -2.7. A fractional count is cut as
    // well, so 2.7 acts as 2, and a negative count acts as 0. In exponent form only the digits
    // before the exponent are cut: 1.23456e-07 with 2 decimals gives 1.23e-07.
    const Case cases[] = {
        // join_path: parts untouched, one "/" between them.
        {"join_path(\"a\", \"b\", \"c\")", Result::TYPE_STRING, "a/b/c", 0.0},
        {"join_path(\"a/\", \"/b\")", Result::TYPE_STRING, "a///b", 0.0},
        {"join_path(\"\", \"b\")", Result::TYPE_STRING, "/b", 0.0},
        {"join_path(name, \"cache\", name)", Result::TYPE_STRING, "shot/cache/shot", 0.0},
        {"join_path(\"a\", 1)", Result::TYPE_NONE, "", 0.0},
        {"join_path(\"a\")", Result::TYPE_NONE, "", 0.0},
        // to_string: decimals cut, never rounded.
        {"to_string(3.14159)", Result::TYPE_STRING, "3.14159", 0.0},
        {"to_string(3.14159, 2)", Result::TYPE_STRING, "3.14", 0.0},
        {"to_string(3.14159, 0)", Result::TYPE_STRING, "3", 0.0},
        {"to_string(3.14159, -1)", Result::TYPE_STRING, "3", 0.0},
        {"to_string(3.14159, 2.7)", Result::TYPE_STRING, "3.14", 0.0},
        {"to_string(3.14159, 9)", Result::TYPE_STRING, "3.14159", 0.0},
        {"to_string(3.14159, 1e30)", Result::TYPE_STRING, "3.14159", 0.0},
        {"to_string(-2.75, 1)", Result::TYPE_STRING, "-2.7", 0.0},
        {"to_string(42, 3)", Result::TYPE_STRING, "42", 0.0},
        {"to_string(0.000000123456, 2)", Result::TYPE_STRING, "1.23e-07", 0.0},
        {"to_string(0.000000123456, 0)", Result::TYPE_STRING, "1e-07", 0.0},
        {"to_string(-1.5e300, 0)", Result::TYPE_STRING, "-1e+300", 0.0},
        {"to_string(\"keep.this.text\", 2)", Result::TYPE_STRING, "keep.this.text", 0.0},
        {"to_string(name)", Result::TYPE_STRING, "shot", 0.0},
        {"to_string([1, 2, 3])", Result::TYPE_NONE, "", 0.0},
        {"to_string(1, \"2\")", Result::TYPE_NONE, "", 0.0},
        {"to_string(1, [1, 2, 3])", Result::TYPE_NONE, "", 0.0},
        // rand: seeding returns 0; wrong argument types refuse the call.
        {"rand(5)", Result::TYPE_VECTOR, "", 0.0},
        {"rand(1e300)", Result::TYPE_VECTOR, "", 0.0},
        {"rand(\"5\")", Result::TYPE_NONE, "", 0.0},
        {"rand([1, 2, 3])", Result::TYPE_NONE, "", 0.0},
        {"rand(1, 2, 3)", Result::TYPE_NONE, "", 0.0},
        // log_info returns 0.
        {"log_info(\"x\", 2)", Result::TYPE_VECTOR, "", 0.0},
        {"log_info(\"x\", [1, 2, 3])", Result::TYPE_NONE, "", 0.0},
    };
    CoreLogCapture capture;  // keeps log_info off the console
    for (const Case& c : cases) {
        // The wanted type follows the function, even for rows that must fail, so a refusal there
        // comes from the arguments and not from a text result where a number was wanted.
        TestExpression expression(gives_text(c.text) ? string_type() : numeric_type(1));
        expression.m_variables["name"] = [] { return new TestVariable(std::string("shot")); };
        expression.set(c.text);
        for (bool notify : {true, false}) {
            const Result result = expression.evaluate(notify);
            // Stops the whole test on a wrong type, because the reads below pick get_string or
            // get_vector by the expected type.
            ASSERT_EQ(result.get_type(), c.kind) << c.text << " " << expression.get_error().get_data();
            if (c.kind == Result::TYPE_STRING) {
                EXPECT_STREQ(result.get_string().get_data(), c.text_value) << c.text;
            } else if (c.kind == Result::TYPE_VECTOR) {
                EXPECT_EQ(result.get_vector()[0], c.number_value) << c.text;
            }
        }
        // Checked after both evaluations, so evaluating a refused text must not clear its error.
        if (c.kind == Result::TYPE_NONE) {
            EXPECT_FALSE(expression.get_error().is_empty()) << c.text;
        }
    }
}

TEST(ExpressionBuiltinsTest, LogInfoLogsOneInfoLine)
{
    CoreLogCapture capture(CoreLogHandler::LEVEL_INFO);
    TestExpression expression(numeric_type(1));
    expression.m_variables["name"] = [] { return new TestVariable(std::string("shot")); };
    // The six arguments are joined with nothing between them, which is why the text passes its own
    // " " pieces.
    expression.set("log_info(\"var is : \", 2, \" \", name, \" \", 0.5)");
    ASSERT_TRUE(expression.is_valid()) << expression.get_error().get_data();
    EXPECT_EQ(expression.evaluate(true).get_vector()[0], 0.0);
    const std::vector<CoreLogCapture::Entry> entries = capture.get_entries();
    // Setting the text and asking is_valid must log nothing, or there would be more than this one
    // entry. The assert also guards the index 0 reads below.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, 3);
    EXPECT_STREQ(entries[0].text.get_data(), "var is : 2 shot 0.5\n");

    // Below the Info level nothing is logged, and the value is still 0.
    CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_WARNING);
    EXPECT_EQ(expression.evaluate(false).get_vector()[0], 0.0);
    // The count still includes the line from the first evaluation, so 1 means that the second one
    // added nothing.
    EXPECT_EQ(capture.get_count(), 1u);
}

TEST(ExpressionBuiltinsTest, LogInfoNamesTheRefusedArgument)
{
    TestExpression expression(numeric_type(1));
    expression.set("log_info(\"v\", [1, 2, 3])");
    EXPECT_FALSE(expression.is_valid());
    const std::string error = expression.get_error().get_data();
    // Arguments are counted from 0 in this message, so "Argument 1" is the vector, the second one.
    // Column 1 is where the call starts; the vector itself starts at column 15.
    EXPECT_NE(error.find("Line 1, column 1: Argument 1 must either be a string or a scalar"), std::string::npos)
        << error;
}

TEST(ExpressionBuiltinsTest, RandSeedingRepeatsAndRangesHold)
{
    TestExpression seed(numeric_type(1));
    seed.set("rand(5)");
    TestExpression draw(numeric_type(1));
    draw.set("rand()");
    ASSERT_TRUE(seed.is_valid() && draw.is_valid());

    EXPECT_EQ(seed.evaluate(false).get_vector()[0], 0.0);
    // The draw must come straight after the seeding, since each further draw may give another
    // value.
    const double first = draw.evaluate(false).get_vector()[0];
    for (int i = 0; i < 3; ++i) {
        // Seeds with notify true here and false above: both paths must put the generator in the
        // same state.
        EXPECT_EQ(seed.evaluate(true).get_vector()[0], 0.0);
        EXPECT_EQ(draw.evaluate(false).get_vector()[0], first);
    }

    struct Range {
        const char* text;
        double low;
        double high;
    };
    // Bounds given in reverse order cover the same range: rand(3, 1) must stay within 1 and 3.
    const Range ranges[] = {{"rand()", 0.0, 1.0}, {"rand(1, 3)", 1.0, 3.0}, {"rand(3, 1)", 1.0, 3.0}};
    for (const Range& range : ranges) {
        TestExpression expression(numeric_type(1));
        expression.set(range.text);
        bool varied = false;
        double previous = expression.evaluate(false).get_vector()[0];
        for (int i = 0; i < 500; ++i) {
            const double value = expression.evaluate(false).get_vector()[0];
            EXPECT_GE(value, range.low) << range.text;
            EXPECT_LE(value, range.high) << range.text;
            // One change between neighbouring draws is enough. Without this check, a function that
            // gave the same in-range number each time would pass.
            varied = varied || value != previous;
            previous = value;
        }
        EXPECT_TRUE(varied) << range.text;
    }
}

TEST(ExpressionBuiltinsTest, RandSeedClampsOutOfRangeValues)
{
    // Seeds that do not fit a 64-bit integer are clamped, so equal clamped
    // seeds draw the same sequence.
    TestExpression huge(numeric_type(1));
    huge.set("rand(1e300)");
    TestExpression limit(numeric_type(1));
    // This is the largest signed 64-bit integer. As a double it rounds up to 2^63, one more than
    // fits, so this seed needs clamping just as 1e300 does.
    limit.set("rand(9223372036854775807)");
    TestExpression draw(numeric_type(1));
    draw.set("rand()");
    huge.evaluate(false);
    const double after_huge = draw.evaluate(false).get_vector()[0];
    // Seeding again before the second draw is what makes the two draws comparable; each is the
    // first after its own seed.
    limit.evaluate(false);
    EXPECT_EQ(draw.evaluate(false).get_vector()[0], after_huge);
}

TEST(ExpressionBuiltinsTest, RegisteredWithCountsAndHelp)
{
    struct Entry {
        const char* name;
        int min_count;
        // -1 stands for no upper limit, as for log_info; join_path has a real limit of 100.
        int max_count;
        const char* help;
    };
    // The help is compared character by character, line breaks included, so any edit to a
    // registered text has to be repeated here.
    const Entry entries[] = {
        {"join_path", 2, 100, "Join 2 or more paths into one using platform specific path separators"},
        {"log_info", 1, -1,
         "Output values to the log. Accept 1 or more arguments. Each argument will be converted to a string, "
         "cancatenated, and then printed to the log as a single line.\n"
         "Also, since SeExpr requires function to alwasy return something, log_info always return 0.0.\n"
         "Use it like this for instance:\n\nvar = rand();\nnot_used = log_info(\"var is : \", var);\nvar\n"},
        {"to_string", 1, 2,
         "Convert the first argument to a string. The first argument is either a double or a string, and the "
         "second argument is optional, and is the *maximum* number of decimals to use when the first argument is "
         "a double."},
        {"rand", 0, 2,
         "Generate a random float value. The function accepts 3 types of signatures:\n"
         "1. rand() - returns a float value in the [0, 1] range.\n"
         "2. rand(float min, float max) - returns a float value in the [min, max] range.\n"
         "3. rand(int seed) - returns 0 and seed the random generator.\n"},
    };
    for (const Entry& entry : entries) {
        const KSeExpr::ExprFunc* function = KSeExpr::ExprFunc::lookup(entry.name);
        // Must end the test on a missing name, because the checks below dereference the pointer.
        ASSERT_NE(function, nullptr) << entry.name;
        EXPECT_EQ(function->minArgs(), entry.min_count) << entry.name;
        EXPECT_EQ(function->maxArgs(), entry.max_count) << entry.name;
        EXPECT_EQ(KSeExpr::ExprFunc::getDocString(entry.name), entry.help) << entry.name;
    }
}

TEST(ExpressionBuiltinsTest, CallsWithARefusedArgumentAreRefused)
{
    // pow given one argument is refused; a call around it used to be
    // accepted and then compiled, which read past pow's arguments.
    for (const char* text : {"log_info(1->pow())", "log_info(\"a\", pow(2))", "anything(1->pow())"}) {
        TestExpression expression(numeric_type(1));
        // A framework function that would accept any argument.
        expression.m_functions["anything"] = [] {
            // Its result type callback ignores the operands, so a refusal of the outer call can
            // come only from the inner pow.
            return new TestFunction(1, 1, [](const CoreVector<Operand>&) { return numeric_type(1); },
                                    [](Arguments& args) { args.write_result(1.0, 0); });
        };
        expression.set(text);
        EXPECT_FALSE(expression.is_valid()) << text;
        EXPECT_EQ(expression.evaluate(false).get_type(), Result::TYPE_NONE) << text;
        const std::string error = expression.get_error().get_data();
        EXPECT_NE(error.find("Too few args for function pow"), std::string::npos) << text << " gave: " << error;
    }
}

TEST(ExpressionBuiltinsTest, StringsAreOnlyJoined)
{
    // The engine gives the product of two strings a string type and a null
    // text, which crashed the added functions and the engine's own + and ==.
    const struct {
        const char* text;
        bool text_result;
        // The operator the message must name. In the third row that is the inner '*', not the '+'
        // around it, which is allowed between strings.
        char operation;
    } cases[] = {
        {"join_path(\"a\" * \"b\", \"c\")", true, '*'},
        {"to_string(\"a\" - \"b\")", true, '-'},
        {"(\"a\" * \"b\") + \"c\"", true, '*'},
        {"x = \"a\" / \"b\"; x", true, '/'},
        {"\"a\" != (\"a\" % \"b\")", false, '%'},
    };
    for (const auto& c : cases) {
        TestExpression expression(c.text_result ? string_type() : numeric_type(1));
        // The row that assigns to x shows that the refusal also holds when the bad operation sits
        // in an assignment before the final value.
        expression.set(c.text);
        EXPECT_FALSE(expression.is_valid()) << c.text;
        EXPECT_EQ(expression.evaluate(false).get_type(), Result::TYPE_NONE) << c.text;
        const std::string error = expression.get_error().get_data();
        // Starting from a std::string makes each + append. Between the char and the literal alone,
        // + would be pointer arithmetic.
        const std::string expected = std::string("Operator ") + c.operation + " does not apply to strings (only + joins them)";
        EXPECT_NE(error.find(expected), std::string::npos) << c.text << " gave: " << error;
    }
}

TEST(ExpressionBuiltinsTest, AddedFunctionsReadANullStringArgumentAsEmpty)
{
    // A call as the engine's interpreter hands it over: the call's data, the
    // result slot, the argument count, then the arguments; a null text.
    struct Call {
        // Each op entry holds its own index, so slot numbers can be read directly: 1 is the data,
        // 2 the result, 3 the count (2.0), 4 and 5 the arguments. Slot 4 is left null and slot 5
        // holds "c".
        explicit Call(KSeExpr::ExprFuncNode::Data* data) {
            c[1] = reinterpret_cast<char*>(data);
            fp[3] = 2.0;
            c[5] = const_cast<char*>("c");
        }
        // The handle is built on this object's own arrays, so the Call has to outlive its use, and
        // the result is read back from c[2].
        KSeExpr::ExprFuncSimple::ArgHandle handle() { return KSeExpr::ExprFuncSimple::ArgHandle(op, fp, c, stack); }
        int op[6] = {0, 1, 2, 3, 4, 5};
        double fp[6] = {};
        // The zeroing runs before the constructor body, so it gives slot 4 its null text without
        // wiping slots 1 and 5.
        char* c[6] = {};
        std::vector<int> stack;
    };

    JoinPathFunction join_path;
    JoinPathFunction::StringData join_data;
    Call join_call(&join_data);
    join_path.eval(join_call.handle());
    // The null part counts as an empty one and still gets its separator: "" + "/" + "c".
    EXPECT_STREQ(join_call.c[2], "/c");

    ToStringFunction to_string;
    ToStringFunction::StringData to_string_data;
    // Calling eval directly skips the preparation of an expression, so the argument type is filled
    // in by hand.
    to_string_data.m_type = string_type();
    Call to_string_call(&to_string_data);
    to_string.eval(to_string_call.handle());
    // The call also carries "c" as its second argument; with a string type first, that must not
    // reach the result.
    EXPECT_STREQ(to_string_call.c[2], "");

    CoreLogCapture capture(CoreLogHandler::LEVEL_INFO);
    LogFunction log_info;
    LogFunction::TypeData log_data;
    // One type per argument, in order: two entries to match the count of 2 in the call.
    log_data.m_types.add(string_type());
    log_data.m_types.add(string_type());
    Call log_call(&log_data);
    log_info.eval(log_call.handle());
    ASSERT_EQ(capture.get_count(), 1u);
    EXPECT_STREQ(capture.get_entries()[0].text.get_data(), "c\n");
}

TEST(ExpressionBuiltinsTest, RefusedCallsStillReportErrorsOfLaterArguments)
{
    // Every argument is prepared, even after one that refuses the call.
    for (const char* text : {"join_path(1, zz)", "rand(\"a\", zz)", "to_string([1, 2, 3], zz)",
                             "log_info([1, 2, 3], zz)"}) {
        TestExpression expression(gives_text(text) ? string_type() : numeric_type(1));
        expression.set(text);
        EXPECT_FALSE(expression.is_valid()) << text;
        const std::string error = expression.get_error().get_data();
        // Searches within the error text, since the message about the first argument may stand
        // there too.
        EXPECT_NE(error.find("No variable named 'zz'"), std::string::npos) << text << " gave: " << error;
    }
}
