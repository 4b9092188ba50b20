// The test application's run loop: timers wait for run_timers, one pending
// per (callback, data); loop hooks and progress bars are counted; the
// evaluation time is settable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd_appcore/app_progress_bar.h"
#include "qd_of/testing/of_test_app.h"

namespace {

struct Fixture {
    OfTestApp* app = nullptr;
    std::vector<std::string> ran;
};

struct Tagged {
    Fixture* fixture;
    const char* name;
};

void record(void* data)
{
    Tagged& t = *static_cast<Tagged*>(data);
    t.fixture->ran.push_back(t.name);
}

Fixture* g_fixture = nullptr;
Tagged g_inner{nullptr, "inner"};

// Arms another timer, and itself again, from inside a timer.
void arming(void* data)
{
    record(data);
    g_fixture->app->add_timer(0, &record, &g_inner, true);
    g_fixture->app->add_timer(0, &arming, data, true);
}

// Removes the timer that was armed after it, and runs the loop from inside.
Tagged g_later{nullptr, "later"};
void removing(void* data)
{
    record(data);
    g_fixture->app->remove_timer(&record, &g_later);
    EXPECT_EQ(g_fixture->app->run_timers(), 0u);  // the outer run goes on
}

} // namespace

TEST(OfTestAppLoop, ATimerArmedInsideATimerRunsAtTheNextRun)
{
    OfTestApp app;
    Fixture fixture{&app, {}};
    g_fixture = &fixture;
    g_inner.fixture = &fixture;
    Tagged outer{&fixture, "outer"};
    Tagged plain{&fixture, "plain"};

    EXPECT_EQ(app.run_timers(), 0u);
    app.add_timer(100, &arming, &outer, false);
    app.add_timer(5, &record, &plain, true);
    app.add_timer(7, &record, &plain, false);  // the same (callback, data): one pending, new delay
    ASSERT_EQ(app.get_pending_timers().size(), 2u);
    EXPECT_EQ(app.get_pending_timers()[1].milliseconds, 7u);
    EXPECT_FALSE(app.get_pending_timers()[1].flag);
    EXPECT_EQ(app.get_armed_timer_count(), 3u);
    EXPECT_TRUE(fixture.ran.empty());  // nothing runs before the loop does

    EXPECT_EQ(app.run_timers(), 2u);
    EXPECT_EQ(fixture.ran, (std::vector<std::string>{"outer", "plain"}));
    // What the timer armed waits for this run.
    ASSERT_EQ(app.get_pending_timers().size(), 2u);
    EXPECT_EQ(app.run_timers(), 2u);
    EXPECT_EQ(fixture.ran, (std::vector<std::string>{"outer", "plain", "inner", "outer"}));
    EXPECT_EQ(app.get_armed_timer_count(), 7u);
    app.remove_timer(&arming, &outer);
    app.remove_timer(&record, &g_inner);
    app.remove_timer(&record, &g_inner);  // not pending: nothing
    EXPECT_EQ(app.run_timers(), 0u);
    EXPECT_EQ(fixture.ran.size(), 4u);
    g_fixture = nullptr;
}

TEST(OfTestAppLoop, ATimerRemovedDuringARunDoesNotRun)
{
    OfTestApp app;
    Fixture fixture{&app, {}};
    g_fixture = &fixture;
    g_later.fixture = &fixture;
    Tagged first{&fixture, "first"};
    app.add_timer(0, &removing, &first, true);
    app.add_timer(0, &record, &g_later, true);
    app.repeat_timer(0, &record, &first);
    EXPECT_EQ(app.run_timers(), 2u);
    EXPECT_EQ(fixture.ran, (std::vector<std::string>{"first", "first"}));
    EXPECT_TRUE(app.get_pending_timers().empty());
    g_fixture = nullptr;
}

TEST(OfTestAppLoop, HooksAreCountedAndTheEvaluationTimeIsSettable)
{
    OfTestApp app;
    AppBase& base = app;
    EXPECT_EQ(base.get_evaluation_time(), 0.0);
    app.set_evaluation_time(2.5);
    EXPECT_EQ(base.get_evaluation_time(), 2.5);
    base.disable();
    base.disable();
    base.enable();
    for (int i = 0; i < 3; ++i) base.check_for_events();
    EXPECT_EQ(app.get_disable_count(), 2u);
    EXPECT_EQ(app.get_enable_count(), 1u);
    EXPECT_EQ(app.get_check_for_events_count(), 3u);

    EXPECT_TRUE(app.get_created_progress_bars().empty());
    AppProgressBar* a = base.create_progress_bar("Alembic export", true, false);
    AppProgressBar* b = base.create_progress_bar("Loading", false, true);
    a->destroy();
    b->destroy();
    base.flush_progress_bars();
    const auto bars = app.get_created_progress_bars();  // kept after the bars are gone
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].text, "Alembic export");
    EXPECT_TRUE(bars[0].keep_in_history);
    EXPECT_FALSE(bars[0].abortable);
    EXPECT_EQ(bars[1].text, "Loading");
    EXPECT_FALSE(bars[1].keep_in_history);
    EXPECT_TRUE(bars[1].abortable);
}
