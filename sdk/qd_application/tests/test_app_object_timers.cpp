// The application object's timers on FLTK's timeouts, pumped on the test's
// thread (the GUI thread). Ordering checks lean on FLTK running timeouts in
// the order they fall due: a later sentinel proves that nothing else ran.
#include <gtest/gtest.h>

#include <vector>

#include "qd_application/app_object.h"
#include "qd_application/testing/app_fltk_pump.h"

namespace {

struct Counter {
    int runs = 0;
};

void count(void* data) { ++static_cast<Counter*>(data)->runs; }

struct Repeater {
    AppObject* app;
    int runs = 0;
    int remove_at = 0;     // removes itself after asking for a repeat on this run
    int repeat_until = 0;  // asks for a repeat while runs is below it
    Counter sentinel;
};

void repeat(void* data)
{
    Repeater& r = *static_cast<Repeater*>(data);
    ++r.runs;
    if (r.runs < r.repeat_until) r.app->repeat_timer(1, &repeat, &r);
    if (r.runs == r.remove_at) {
        r.app->remove_timer(&repeat, &r);
        r.app->add_timer(20, &count, &r.sentinel, true);
    }
    if (r.runs == r.repeat_until) r.app->add_timer(20, &count, &r.sentinel, true);
}

TEST(AppObjectTimers, OnePendingTimerPerPair)
{
    AppObject app;
    Counter a, b, sentinel;
    app.add_timer(0, &count, &a, true);
    app.add_timer(0, &count, &a, false);  // re-arms the pending one
    app.add_timer(0, &count, &b, true);   // another pair
    app.add_timer(5, &count, &sentinel, true);
    ASSERT_TRUE(app_fltk_pump_until([&] { return sentinel.runs == 1; }));
    EXPECT_EQ(a.runs, 1);
    EXPECT_EQ(b.runs, 1);

    // A pair that ran may be added again; re-arming takes the new delay.
    app.add_timer(0, &count, &a, true);
    app.add_timer(60000, &count, &b, true);
    app.add_timer(0, &count, &b, true);
    app.add_timer(5, &count, &sentinel, true);
    ASSERT_TRUE(app_fltk_pump_until([&] { return sentinel.runs == 2; }));
    EXPECT_EQ(a.runs, 2);
    EXPECT_EQ(b.runs, 2);
}

TEST(AppObjectTimers, RemovalCancelsThePendingTimerOnly)
{
    AppObject app;
    Counter a, b, sentinel;
    app.remove_timer(&count, &a);  // nothing pending: no effect
    app.add_timer(0, &count, &a, true);
    app.add_timer(0, &count, &b, true);
    app.remove_timer(&count, &a);
    app.remove_timer(&count, &a);
    app.add_timer(5, &count, &sentinel, true);
    ASSERT_TRUE(app_fltk_pump_until([&] { return sentinel.runs == 1; }));
    EXPECT_EQ(a.runs, 0);
    EXPECT_EQ(b.runs, 1);
    app.remove_timer(&count, &b);  // already ran: no effect
}

TEST(AppObjectTimers, RepeatsInsideTheCallbackAndRemovalThere)
{
    const struct {
        int repeat_until;
        int remove_at;
        int runs;
    } cases[] = {
        {4, 0, 4},  // repeats three times, then stops by not asking
        {9, 3, 3},  // the removal on run 3 cancels the repeat asked there
        {9, 1, 1},
    };
    for (const auto& c : cases) {
        AppObject app;
        Repeater r;
        r.app = &app;
        r.repeat_until = c.repeat_until;
        r.remove_at = c.remove_at;
        app.add_timer(1, &repeat, &r, true);
        ASSERT_TRUE(app_fltk_pump_until([&] { return r.sentinel.runs == 1; }));
        EXPECT_EQ(r.runs, c.runs) << c.repeat_until << " " << c.remove_at;
    }
}

TEST(AppObjectTimers, RepeatOutsideItsCallbackIsAnAdd)
{
    AppObject app;
    Counter a, sentinel;
    app.repeat_timer(0, &count, &a);
    app.repeat_timer(0, &count, &a);
    app.add_timer(5, &count, &sentinel, true);
    ASSERT_TRUE(app_fltk_pump_until([&] { return sentinel.runs == 1; }));
    EXPECT_EQ(a.runs, 1);
}

struct Chain {
    AppObject* app;
    std::vector<int> order;
};
Chain* s_chain = nullptr;
void first(void*);
void second(void*) { s_chain->order.push_back(2); }
void third(void*) { s_chain->order.push_back(3); }
void first(void*)
{
    s_chain->order.push_back(1);
    // A zero delay waits for the current callback to end.
    s_chain->app->add_timer(0, &third, nullptr, true);
    s_chain->order.push_back(10);
}

TEST(AppObjectTimers, ZeroDelayRunsAfterTheCurrentEvent)
{
    AppObject app;
    Chain chain{&app, {}};
    s_chain = &chain;
    app.add_timer(0, &first, nullptr, true);
    app.add_timer(0, &second, nullptr, true);
    ASSERT_TRUE(app_fltk_pump_until([&] { return chain.order.size() == 4; }));
    // 3 waits for first to return; against 2 its turn is FLTK's.
    ASSERT_EQ(chain.order.size(), 4u);
    EXPECT_EQ(chain.order[0], 1);
    EXPECT_EQ(chain.order[1], 10);
    EXPECT_EQ(chain.order[2] + chain.order[3], 5);
    s_chain = nullptr;
}

TEST(AppObjectTimers, DestroyingTheObjectCancelsItsTimers)
{
    Counter a, sentinel;
    {
        AppObject app;
        app.add_timer(0, &count, &a, true);
        app.repeat_timer(0, &count, &a);
    }
    AppObject app;
    app.add_timer(5, &count, &sentinel, true);
    ASSERT_TRUE(app_fltk_pump_until([&] { return sentinel.runs == 1; }));
    EXPECT_EQ(a.runs, 0);
}

}  // namespace

TEST(AppObjectTimers, TheTestHookRunsEachPendingTimerOnceAndCountsThem)
{
    AppObject app;
    Counter a, b;
    Repeater r;
    r.app = &app;
    r.repeat_until = 100;
    app.add_timer(60000, &count, &a, true);
    app.add_timer(60000, &count, &b, true);
    app.add_timer(60000, &repeat, &r, true);
    app.add_timer(60000, &count, &a, true);  // the same pair: still one
    EXPECT_EQ(app.get_pending_timer_count(), 3u);
    EXPECT_TRUE(app.is_timer_pending(&count, &a));
    EXPECT_FALSE(app.is_timer_pending(&count, &r.sentinel));
    // The repeat asked by the callback waits for the next call.
    EXPECT_EQ(app.fire_pending_timers(), 3u);
    EXPECT_EQ(a.runs, 1);
    EXPECT_EQ(b.runs, 1);
    EXPECT_EQ(r.runs, 1);
    EXPECT_EQ(app.get_pending_timer_count(), 1u);
    EXPECT_TRUE(app.is_timer_pending(&repeat, &r));
    EXPECT_EQ(app.fire_pending_timers(), 1u);
    EXPECT_EQ(r.runs, 2);
    app.remove_timer(&repeat, &r);
    EXPECT_EQ(app.get_pending_timer_count(), 0u);
    EXPECT_EQ(app.fire_pending_timers(), 0u);
    EXPECT_EQ(r.runs, 2);
}
