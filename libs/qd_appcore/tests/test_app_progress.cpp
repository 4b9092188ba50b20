/*
 * Checks progress bars and the application that lists them. A bar nests tasks, each covering a
 * share of its parent's range, and turns the current task's local value into a value for the whole
 * bar. The application takes up changes when its bars are flushed: the flush refreshes the cached
 * values, moves destroyed bars out of the live list and, if something changed, raises one event.
 * The fixture counts those events. Bars are made by the application and given up with destroy, not
 * with delete.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd_appcore/app_progress_bar.h"
#include "qd_appcore/testing/app_test_app.h"
#include "qd_system/sys_lock.h"

namespace {
void count_event(EventObject&, const CoreString&, void* data)
{
    ++*static_cast<int*>(data);
}

class AppProgress : public ::testing::Test {
protected:
    void SetUp() override
    {
        EventObject::connect(app, CoreString(AppBase::s_event_progress_bars_changed), &count_event, &events);
    }
    AppTestApp app;
    int events = 0;
};
} // namespace

TEST_F(AppProgress, NestedTaskArithmetic)
{
    // The two flags say whether the bar goes to the history after it is destroyed and whether it
    // can be aborted.
    AppProgressBar* bar = app.create_progress_bar("load", false, false);
    EXPECT_EQ(bar->get_text(), "load");
    EXPECT_EQ(&bar->get_application(), &app);
    bar->set_value(0.5f);
    EXPECT_EQ(bar->get_global_value(), 0.5f);

    bar->set_value(0.25f);
    // Starting at 0.25 with a share of 0.5, the task covers 0.25 to 0.75, so its local 1.0 is 0.75
    // of the bar.
    bar->begin_task("half", 0.5f, false);
    EXPECT_EQ(bar->get_task_name(), "half");
    EXPECT_EQ(bar->get_value(), 0.0f);
    bar->set_value(1.0f);
    EXPECT_EQ(bar->get_global_value(), 0.75f);
    EXPECT_EQ(bar->end_task(), 0u);  // not timed
    EXPECT_EQ(bar->get_global_value(), 0.75f);
    EXPECT_EQ(bar->get_task_name(), "load");

    // What is left of the current task.
    bar->set_value(0.4f);
    // Without a share the task takes the remaining 0.6, so half of it gives 0.4 + 0.5 * 0.6 = 0.7.
    bar->begin_task("rest", false);
    bar->set_value(0.5f);
    EXPECT_FLOAT_EQ(bar->get_global_value(), 0.7f);

    // A nested task inside it covers a share of its range; ending jumps to its end.
    bar->begin_task(0.25f, false);
    // The nested task covers a quarter of the 0.6, from 0.7 to 0.85, and half of that is 0.775.
    bar->increment(0.5f);
    EXPECT_FLOAT_EQ(bar->get_global_value(), 0.775f);
    bar->end_task();
    EXPECT_FLOAT_EQ(bar->get_global_value(), 0.85f);
    EXPECT_FLOAT_EQ(bar->get_value(), 0.75f);
    bar->end_task();
    EXPECT_FLOAT_EQ(bar->get_global_value(), 1.0f);

    // The records are reused at their depth.
    bar->start();
    EXPECT_EQ(bar->get_global_value(), 0.0f);
    bar->begin_task(0.25f, false);
    bar->set_increment(0.5f);
    bar->increment();
    bar->increment();
    EXPECT_FLOAT_EQ(bar->get_global_value(), 0.25f);
    bar->end_task();

    // Ending with no task open completes the bar and keeps the root current.
    bar->end_task();
    EXPECT_EQ(bar->get_global_value(), 1.0f);
    EXPECT_EQ(bar->get_task_name(), "load");
    bar->destroy();
}

TEST_F(AppProgress, StepsAdvanceAboutOncePerPercent)
{
    AppProgressBar* bar = app.create_progress_bar("steps", false, false);
    bar->set_step_count(1000);  // period 10, increment 0.01
    // Of these ten calls only step 0 moves the bar, because the index has to be a multiple of the
    // period.
    for (unsigned int i = 0; i < 10; ++i) bar->step(i);
    EXPECT_FLOAT_EQ(bar->get_global_value(), 0.01f);
    bar->step(10);
    bar->step(15);
    bar->step(20);
    EXPECT_FLOAT_EQ(bar->get_global_value(), 0.03f);

    bar->start();
    bar->set_step_count(50);  // period 1, increment 0.02
    for (unsigned int i = 0; i < 5; ++i) bar->step(i);
    EXPECT_FLOAT_EQ(bar->get_global_value(), 0.1f);

    // A task below one percent of the bar: period = count.
    bar->start();
    bar->begin_task(0.005f, false);
    bar->set_step_count(10);
    // Step 0 already adds period / count = 10 / 10 = 1, the whole task, which is 0.005 of the bar.
    for (unsigned int i = 0; i < 10; ++i) bar->step(i);
    EXPECT_FLOAT_EQ(bar->get_global_value(), 0.005f);
    // Step 10 lies past the last index and overfills the task to twice its range. Ending the task
    // sets the bar back to the task's end, 0.005.
    bar->step(10);
    EXPECT_FLOAT_EQ(bar->get_global_value(), 0.01f);
    bar->end_task();
    EXPECT_FLOAT_EQ(bar->get_global_value(), 0.005f);

    // No steps advance nothing.
    bar->set_step_count(0);
    bar->step(0);
    EXPECT_FLOAT_EQ(bar->get_global_value(), 0.005f);

    // Past the end of the bar, what is left is a negative range: no visible
    // advance, so the period is the count.
    bar->set_value(1.5f);
    bar->begin_task("overshoot", false);
    bar->set_step_count(10);
    // The value 1.5 isn't clamped, so the task's range is 1.0 - 1.5 = -0.5. With a period of 10
    // step 1 does nothing, and step 10 adds the full -0.5, which leads back to 1.0.
    bar->step(1);
    EXPECT_FLOAT_EQ(bar->get_global_value(), 1.5f);
    bar->step(10);
    EXPECT_FLOAT_EQ(bar->get_global_value(), 1.0f);
    bar->end_task();

    // A range of many bars: every step is visible.
    bar->start();
    bar->begin_task(1.0e9f, false);
    bar->set_step_count(4);
    bar->step(1);
    EXPECT_FLOAT_EQ(bar->get_global_value(), 2.5e8f);
    bar->destroy();
}

TEST_F(AppProgress, AbortAndTheGuiHooks)
{
    AppProgressBar* fixed = app.create_progress_bar("fixed", false, false);
    EXPECT_FALSE(fixed->is_abortable());
    EXPECT_FALSE(fixed->abort());
    EXPECT_FALSE(fixed->must_abort());

    AppProgressBar* bar = app.create_progress_bar("abortable", false, true);
    EXPECT_TRUE(bar->is_abortable());
    EXPECT_TRUE(bar->is_valid_context());
    const unsigned int checks = app.get_check_for_events_count();
    EXPECT_FALSE(bar->must_abort());
    EXPECT_EQ(app.get_check_for_events_count(), checks + 1);  // a bar of the application thread asks the loop

    // An abort click handled while the loop runs.
    app.set_check_for_events_action([](AppTestApp& a, void*) { a.abort_progress_bar(1); }, nullptr);
    // Index 1 in the action is the bar made second, as live bars are listed in the order they were
    // created.
    app.flush_progress_bars();
    EXPECT_TRUE(bar->must_abort());
    EXPECT_FALSE(bar->is_abortable());
    EXPECT_FALSE(bar->abort());  // a second abort
    app.set_check_for_events_action(nullptr, nullptr);

    // Changes of a bar of the application thread call progress_update.
    const unsigned int updates = app.get_progress_update_count();
    bar->set_value(0.1f);
    bar->begin_task(0.5f, false);
    bar->increment(0.1f);
    bar->step(0);
    bar->end_task();
    EXPECT_EQ(app.get_progress_update_count(), updates + 5);
    bar->finish();  // no context check
    EXPECT_EQ(app.get_progress_update_count(), updates + 5);

    // Detached: the current task and those under it report nothing.
    bar->start();
    bar->begin_task(0.5f, false);  // still reports: one more update
    // Works on the task that is current now, so the begin_task before it was still reported and
    // the five calls after it are not.
    bar->detach_from_main_thread();
    bar->set_value(0.5f);
    bar->begin_task(0.5f, false);
    bar->set_value(0.5f);
    bar->end_task();
    bar->end_task();
    EXPECT_EQ(app.get_progress_update_count(), updates + 6);
    EXPECT_EQ(app.get_off_thread_hook_count(), 0u);

    EXPECT_FALSE(app.is_progress_bar_abortable(0));
    fixed->destroy();
    bar->destroy();
}

TEST_F(AppProgress, FlushRetiresBarsAndCachesValues)
{
    app.flush_progress_bars();
    // With no bars the average is 1.0 rather than a division by zero, and a flush without changes
    // raises no event.
    EXPECT_EQ(app.get_progress_bars_count(), 0u);
    EXPECT_EQ(app.get_progress_bars_average(), 1.0f);
    EXPECT_EQ(events, 0);

    AppProgressBar* first = app.create_progress_bar("first", true, false);
    AppProgressBar* second = app.create_progress_bar("second", false, true);
    first->set_value(0.5f);
    app.flush_progress_bars();
    // Two new bars and a changed value are reported by one event, as the flush raises it once for
    // everything.
    EXPECT_EQ(events, 1);
    ASSERT_EQ(app.get_progress_bars_count(), 2u);
    EXPECT_EQ(app.get_progress_bar_value(0), 0.5f);
    EXPECT_EQ(app.get_progress_bar_value(1), 0.0f);
    EXPECT_EQ(app.get_progress_bars_average(), 0.25f);
    EXPECT_EQ(app.get_progress_bar_text(1), "second");
    EXPECT_TRUE(app.is_progress_bar_abortable(1));
    EXPECT_FALSE(app.is_progress_bar_aborted(1));

    app.flush_progress_bars();  // nothing changed
    EXPECT_EQ(events, 1);
    second->set_value(0.5f);
    app.flush_progress_bars();
    EXPECT_EQ(events, 2);
    EXPECT_EQ(app.get_progress_bars_average(), 0.5f);

    first->destroy();
    // After destroy, this flush takes the bar off the live list, so the second bar moves down to
    // index 0.
    app.flush_progress_bars();
    EXPECT_EQ(events, 3);
    ASSERT_EQ(app.get_progress_bars_count(), 1u);
    EXPECT_EQ(app.get_progress_bar_text(0), "second");
    ASSERT_EQ(app.get_old_progress_bars_count(), 1u);
    EXPECT_EQ(app.get_old_progress_bar_text(0), "first");

    second->destroy();  // not kept
    app.flush_progress_bars();
    EXPECT_EQ(events, 4);
    EXPECT_EQ(app.get_progress_bars_count(), 0u);
    EXPECT_EQ(app.get_progress_bars_average(), 1.0f);
    EXPECT_EQ(app.get_old_progress_bars_count(), 1u);
}

TEST_F(AppProgress, HistoryKeepsTheLastHundred)
{
    for (int i = 0; i < 101; ++i) {
        AppProgressBar* bar = app.create_progress_bar(CoreString("bar ") + i, true, false);
        bar->destroy();
        app.flush_progress_bars();
    }
    // The 101st bar pushes out the oldest, bar 0, so index i now holds bar i + 1.
    ASSERT_EQ(app.get_old_progress_bars_count(), 100u);
    EXPECT_EQ(app.get_old_progress_bar_text(0), "bar 1");
    EXPECT_EQ(app.get_old_progress_bar_text(98), "bar 99");
    EXPECT_EQ(app.get_old_progress_bar_text(99), "bar 100");
    for (int i = 101; i < 150; ++i) {
        app.create_progress_bar(CoreString("bar ") + i, true, false)->destroy();
    }
    // One flush retires 49 bars at once. 150 bars were made in all and 100 are kept, so the oldest
    // left is 150 - 100 = 50.
    app.flush_progress_bars();
    EXPECT_EQ(app.get_old_progress_bar_text(0), "bar 50");
    EXPECT_EQ(app.get_old_progress_bar_text(99), "bar 149");

    events = 0;
    app.clear_progress_bars_history();
    EXPECT_EQ(app.get_old_progress_bars_count(), 0u);
    EXPECT_EQ(events, 1);
    app.clear_progress_bars_history();  // raised even when empty
    EXPECT_EQ(events, 2);

    app.create_progress_bar("after", true, false)->destroy();
    app.flush_progress_bars();
    EXPECT_EQ(app.get_old_progress_bar_text(0), "after");
}

TEST_F(AppProgress, DurationsAreMeasuredOnce)
{
    AppProgressBar* bar = app.create_progress_bar("timed", true, false);
    bar->begin_task("t", 0.5f, true);
    const uint32_t task_ms = bar->end_task();
    EXPECT_LT(task_ms, 60000u);  // a monotonic difference, never a wrapped one
    bar->finish();
    const uint32_t duration = bar->get_duration();
    // A second finish must not measure again; the history later reports this same number.
    bar->finish();
    EXPECT_EQ(bar->get_duration(), duration);
    bar->destroy();
    app.flush_progress_bars();
    EXPECT_EQ(app.get_old_progress_bar_duration(0), duration);
    // The pointer can still be read after the flush because the bar was created with the history
    // flag and the history holds it.
    EXPECT_TRUE(bar->is_destroyed());
    EXPECT_TRUE(bar->keep_in_history());
}

namespace {
// What a listener of the flush's event sees of the live bars.
struct BarView {
    std::vector<std::string> texts;
    std::vector<bool> abortable;
    std::vector<bool> aborted;
};

void read_from_listener(EventObject& sender, const CoreString&, void* data)
{
    AppBase& app = static_cast<AppBase&>(sender);
    BarView& view = *static_cast<BarView*>(data);
    for (unsigned int i = 0; i < app.get_progress_bars_count(); ++i) {
        view.texts.push_back(app.get_progress_bar_text(i).get_data());
        view.abortable.push_back(app.is_progress_bar_abortable(i));
        view.aborted.push_back(app.is_progress_bar_aborted(i));
    }
}

void create_from_listener(EventObject& sender, const CoreString&, void*)
{
    // Creating a bar needs the lock that the flush still holds while it raises the event, so this
    // call throws.
    static_cast<AppBase&>(sender).create_progress_bar("nested", false, false);
}
} // namespace

TEST_F(AppProgress, ListenerThatTakesTheLockDoesNotWedgeIt)
{
    // A listener must not create bars; if one does, the dead-lock report
    // leaves the lock free and nothing half made behind.
    const CoreString name(AppBase::s_event_progress_bars_changed);
    EventObject::connect(app, name, &create_from_listener, nullptr);
    app.create_progress_bar("a", false, false)->destroy();
    EXPECT_THROW(app.flush_progress_bars(), SysThreadLock::DeadLockException);
    // Without this the next flush would throw again. The same callback and data pointer as in
    // connect name the connection to drop.
    EXPECT_TRUE(EventObject::disconnect(app, name, &create_from_listener, nullptr));

    AppProgressBar* bar = app.create_progress_bar("b", false, false);
    app.flush_progress_bars();
    EXPECT_EQ(app.get_progress_bars_count(), 1u);
    EXPECT_EQ(app.get_progress_bar_text(0), "b");
    bar->destroy();
}

TEST_F(AppProgress, ListenersReadTheBarsDuringTheFlush)
{
    BarView view;
    const CoreString name(AppBase::s_event_progress_bars_changed);
    EventObject::connect(app, name, &read_from_listener, &view);
    AppProgressBar* first = app.create_progress_bar("first", false, false);
    AppProgressBar* second = app.create_progress_bar("second", false, true);
    ASSERT_TRUE(second->abort());
    app.flush_progress_bars();
    // Each name appears once, so the listener ran once. The extra parentheses keep the macro from
    // splitting the braces at the commas.
    EXPECT_EQ(view.texts, (std::vector<std::string>{"first", "second"}));
    // The second bar was created abortable, but after an abort it no longer counts as such.
    EXPECT_EQ(view.abortable, (std::vector<bool>{false, false}));
    EXPECT_EQ(view.aborted, (std::vector<bool>{false, true}));

    // The lock is free again for the next caller.
    AppProgressBar* third = app.create_progress_bar("third", false, false);
    EXPECT_EQ(app.get_progress_bar_text(2), "third");
    // The view is a local and dies before the application, so the connection to it has to go
    // first.
    EXPECT_TRUE(EventObject::disconnect(app, name, &read_from_listener, &view));
    first->destroy();
    second->destroy();
    third->destroy();
}
