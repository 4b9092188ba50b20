// The calls that touch FLTK refuse to run off the GUI thread, with an
// error, and the refusals are recorded for tests to assert.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "qd_application/app_gui_thread.h"
#include "qd_application/app_object.h"
#include "qd_base/testing/core_log_capture.h"

TEST(AppGuiThread, FltkCallsOffTheGuiThreadAreRefusedAndRecorded)
{
    AppObject app;  // names this thread the GUI thread
    AppGuiThread::clear_violations();
    CoreLogCapture capture;
    app.check_for_events();
    app.on_wait(0);
    EXPECT_TRUE(AppGuiThread::is_current());
    EXPECT_TRUE(AppGuiThread::get_violations().empty());

    bool elsewhere = true;
    std::thread other([&] {
        elsewhere = AppGuiThread::is_current();
        app.check_for_events();
        app.on_wait(0);
        AppGuiThread::check("GuiProgressBar::redraw");
    });
    other.join();
    EXPECT_FALSE(elsewhere);
    EXPECT_EQ(AppGuiThread::get_violations(),
              (std::vector<std::string>{"AppObject::check_for_events", "AppObject::on_wait", "GuiProgressBar::redraw"}));
    std::vector<std::string> errors;
    for (const auto& entry : capture.get_entries())
        if (entry.level == 1) errors.push_back(entry.text.get_data());
    EXPECT_EQ(errors, (std::vector<std::string>{"AppObject::check_for_events: not on the GUI thread, ignored.\n",
                                                "AppObject::on_wait: not on the GUI thread, ignored.\n",
                                                "GuiProgressBar::redraw: not on the GUI thread, ignored.\n"}));
    AppGuiThread::clear_violations();
    EXPECT_TRUE(AppGuiThread::get_violations().empty());
}
