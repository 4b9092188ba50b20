// Expressions evaluated at explicit times on worker threads: each thread
// keeps its own evaluation state and nothing is written or bound.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "qd_animation/anim_f_curve.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_expression.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace {

// Eight objects get a chain of expressions, and worker threads evaluate them at explicit times
// against results computed beforehand on one thread. The values at the current time and the count
// of bound expressions must come out unchanged. A second test makes driver calls on a worker,
// checks that none has taken effect after the join, then flushes and checks the outcome of each.
CoreString numbered(const char* prefix, const int& number)
{
    CoreString name(prefix);
    name += number;
    return name;
}

// A class of two doubles, with the bindings wired as the host wires them.
OfClass* declare_node(OfTestApp& app)
{
    app.connect_expression_bindings();
    OfClass* cls = app.get_factory().get_classes().add_from_cid("class \"Node\"");
    cls->add_attribute("x", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    cls->add_attribute("y", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    return cls;
}

TEST(OfExpressionThreadsTest, EightThreadsEvaluateExpressionsThatReadEachOther)
{
    OfTestApp app;
    OfObjectFactory& factory = app.get_factory();
    declare_node(app);
    constexpr int count = 8;
    std::vector<OfAttr*> ys;
    for (int i = 0; i < count; ++i) {
        OfObject* object = factory.get_default().add_object(numbered("o", i), "Node", 0, 0);
        // Two linear keys give x(i) = time * (i + 1), so object 3 reads 2.0 at time 0.5.
        AnimFCurve* curve = object->get_attribute("x")->add_fcurve(0, nullptr);
        curve->set_key(0.0, FCurveKey::KEY_TYPE_LINEAR, 0.0);
        curve->set_key(1.0, FCurveKey::KEY_TYPE_LINEAR, double(i + 1));
        ys.push_back(object->get_attribute("y"));
    }
    // y(i) = x(i) + y(i + 1): a chain of driven values, the last reading x alone;
    // the first also reads itself through a path, which each thread sees as a cycle.
    for (int i = count - 1; i >= 0; --i) {
        CoreString text = "get_double(\"x\")";
        // For object 0 the finished text is get_double("x") + get_double("o1.y") + get_double("y")
        // * 0. The factor 0 keeps the self-read from changing the sum, and object 7 has no next
        // object to read.
        if (i + 1 < count) text += " + get_double(\"" + numbered("o", i + 1) + ".y\")";
        if (i == 0) text += " + get_double(\"y\") * 0";
        ys[static_cast<size_t>(i)]->set_expression(text, 0, true, nullptr);
    }
    CoreLogCapture quiet(1);  // the self-read's cycle warning, once per evaluation
    // Filled on this thread before any worker starts; the workers then just read it, so it needs
    // no lock.
    std::vector<std::vector<double>> expected(count);
    for (int k = 0; k < count; ++k)
        for (int step = 0; step <= 10; ++step)
            expected[static_cast<size_t>(k)].push_back(ys[static_cast<size_t>(k)]->get_double_at(step / 10.0, 0));
    ASSERT_DOUBLE_EQ(expected[0][10], 36.0);  // 1 + 2 + ... + 8 at time 1
    // The last object reads its own x alone: 8 * 0.5 = 4.
    ASSERT_DOUBLE_EQ(expected[7][5], 4.0);

    // Both are taken before the workers start, as the state that evaluation at explicit times must
    // leave as it was.
    const double before = ys[0]->get_double();
    const unsigned int bound = OfExpression::Binding::get_bound_expression_count();
    std::vector<std::thread> threads;
    // One slot for each thread, so the counts need no lock and a failure tells which thread saw
    // it.
    std::vector<int> mismatches(count, 0);
    for (int t = 0; t < count; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round)
                for (int step = 0; step <= 10; ++step) {
                    // For the same step and round the eight threads pick eight different objects:
                    // thread 3 at step 4 of round 2 takes 9 % 8 = 1. Over 50 rounds a thread meets
                    // each object at each step at least six times.
                    const size_t k = static_cast<size_t>((t + step + round) % count);
                    // Compared exactly, not within a tolerance: the same expression at the same
                    // time has to give the same double on whichever thread it runs.
                    if (ys[k]->get_double_at(step / 10.0, 0) != expected[k][static_cast<size_t>(step)])
                        ++mismatches[static_cast<size_t>(t)];
                }
        });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < count; ++t) EXPECT_EQ(mismatches[static_cast<size_t>(t)], 0) << t;
    EXPECT_DOUBLE_EQ(ys[0]->get_double(), before);
    EXPECT_EQ(OfExpression::Binding::get_bound_expression_count(), bound);
}

TEST(OfExpressionThreadsTest, DriversSetFromAWorkerWaitForTheApplicationThread)
{
    OfTestApp app;
    OfObjectFactory& factory = app.get_factory();
    OfClass* cls = declare_node(app);
    cls->get_attribute("y")->set_texturable(true);
    OfObject* a = factory.get_default().add_object("a", "Node", 0, 0);
    OfObject* texture = factory.get_default().add_object("t", "Node", 0, 0);
    OfAttr* x = a->get_attribute("x");
    OfAttr* y = a->get_attribute("y");
    x->set_animatable(true);
    std::thread worker([&] {
        y->set_expression("3 * 4", 0, true, nullptr);
        x->set_double(2.0);
        // The key is given a time but no value. The 2.0 expected of the curve comes from the
        // set_double queued just before, so these two calls must keep their order.
        x->set_key(1.0, 0, nullptr);
        y->set_texture(texture, nullptr);
        y->bind_shading_variable("worker_name", nullptr);
    });
    // With the worker joined, all five calls have returned, so the checks below see the effect of
    // the queue and not of a slow thread.
    worker.join();
    // Nothing has happened yet: the calls wait in the factory's queue, in order.
    EXPECT_FALSE(y->is_expression_bound(0));
    EXPECT_FALSE(x->has_fcurve(0));
    EXPECT_EQ(y->get_texture(false), nullptr);
    factory.flush();
    EXPECT_DOUBLE_EQ(y->get_double(), 12.0);
    ASSERT_TRUE(x->has_fcurve(0));
    EXPECT_DOUBLE_EQ(x->get_fcurve(0)->eval(1.0), 2.0);
    EXPECT_EQ(y->get_texture(false), texture);
    EXPECT_EQ(std::string(y->get_bound_shading_variable().get_data()), "worker_name");
}

} // namespace
