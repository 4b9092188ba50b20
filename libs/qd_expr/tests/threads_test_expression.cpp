// Silent evaluations of the same expressions on 8 threads at once.

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "expr_test_support.h"
#include "qd_base/testing/core_log_capture.h"

namespace {

// Checks that prepared expressions can be evaluated silently by several threads at once without
// mixing their results. The main thread prepares a text and a numeric expression, then each thread
// evaluates both again and again against fixed answers, so state shared between calls would show
// as a wrong value. The failure count, callback counters and captured log are read only after all
// threads have joined.
constexpr int s_thread_count = 8;
constexpr int s_rounds = 2000;

void add_hooks(TestExpression& expression)
{
    expression.m_variables["name"] = [] { return new TestVariable(std::string("shot_010")); };
    expression.m_variables["v"] = [] { return new TestVariable(std::vector<double>{3.14159}); };
    expression.m_variables["x"] = [] { return new TestVariable(std::vector<double>{1.0, 2.0, 3.0}); };
    expression.m_functions["tag"] = make_tag_function;
}

}  // namespace

TEST(ExpressionThreadsTest, SilentEvaluationsDoNotShareState)
{
    CoreLogCapture capture(CoreLogHandler::LEVEL_INFO);

    TestExpression text(string_type());
    add_hooks(text);
    // v * 1000 is 3141.59, cut to 3141.5 where rounding would give 3141.6.
    text.set("join_path(name, to_string(v, 2), tag(name), to_string(\"end\"), to_string(v * 1000, 1))");
    ASSERT_TRUE(text.is_valid()) << text.get_error().get_data();
    const std::string expected_text = "shot_010/3.14/<shot_010>/end/3141.5";

    TestExpression numeric(numeric_type(3));
    add_hooks(numeric);
    // rand(1, 1) is 1 whatever the generator's state, so threads drawing at once cannot change the
    // sum. With log_info giving 0, the result is [2 + v + 1, 4 + 0 + 1, 6 + 0 + 1].
    numeric.set("x * 2 + [v, 0, log_info(\"v=\", v)] + rand(1, 1)");
    ASSERT_TRUE(numeric.is_valid()) << numeric.get_error().get_data();

    // One run before the threads start separates a plainly wrong result from one caused by running
    // in parallel.
    ASSERT_STREQ(text.evaluate(false).get_string().get_data(), expected_text.c_str());

    // Every wrong result is counted; the first one is kept to say what went wrong.
    std::atomic<int> failures{0};
    std::mutex first_failure_mutex;
    std::string first_failure;
    auto fail = [&](const std::string& what) {
        // The increment returns the old count, so exactly one caller sees 0 and goes on to store
        // its message.
        if (failures++ > 0) return;
        std::lock_guard<std::mutex> lock(first_failure_mutex);
        first_failure = what;
    };
    // Holds each thread until all have arrived, so that the evaluations overlap.
    std::latch start(s_thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < s_thread_count; ++t) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int round = 0; round < s_rounds; ++round) {
                const Result a = text.evaluate(false);
                if (a.get_type() != Result::TYPE_STRING || expected_text != a.get_string().get_data())
                    fail("text gave kind " + std::to_string(a.get_type()) + " \"" + a.get_string().get_data() + "\"");
                const Result b = numeric.evaluate(false);
                const std::vector<double> values(b.get_vector().begin(), b.get_vector().end());
                // Adds in the same order as the expression, so rounding agrees and exact
                // comparison works.
                if (b.get_type() != Result::TYPE_VECTOR || values != std::vector<double>{2.0 + 3.14159 + 1.0, 5.0, 7.0}) {
                    std::string what = "numeric gave kind " + std::to_string(b.get_type()) + ":";
                    for (double value : values) what += " " + std::to_string(value);
                    fail(what);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(failures.load(), 0) << first_failure;
    EXPECT_EQ(text.m_string_calls + numeric.m_numerical_calls, 0);
    const std::vector<CoreString> texts = capture.get_texts(CoreLogHandler::LEVEL_INFO);
    // 8 * 2000 = 16000 lines, one per numeric evaluation, none lost or doubled.
    ASSERT_EQ(texts.size(), static_cast<size_t>(s_thread_count * s_rounds));
    for (const CoreString& line : texts) EXPECT_STREQ(line.get_data(), "v=3.14159\n");
}

