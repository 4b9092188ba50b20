// Message boxes asked from worker threads: shown on the application thread
// with the worker's answer handed back, and the default answer for a
// worker still waiting when the loop stops.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "gui_modal_script_test_support.h"
#include "qd_appcore/app_dialog.h"
#include "qd_gui/browsers/gui_message_box.h"
#include "qd_gui/testing/gui_test_app.h"

namespace {

// Tells when another thread asks for a timer (the worker's box request).
class SignallingApp : public GuiApp {
public:
    SignallingApp() : GuiApp(0, nullptr) {}
    void add_timer(const unsigned int& milliseconds, void (*callback)(void*), void* data, const bool& flag) override
    {
        GuiApp::add_timer(milliseconds, callback, data, flag);
        if (is_app_thread()) return;
        const std::lock_guard<std::mutex> lock(m_lock);
        m_asked = true;
        m_changed.notify_all();
    }
    // The watchdog only ends a test that would otherwise hang.
    bool wait_for_request()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_asked; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_asked = false;
};

class GuiAppMessageBoxThreadsTest : public GuiAppTest {
protected:
    std::unique_ptr<GuiApp> make_app() override { return std::make_unique<SignallingApp>(); }
    SignallingApp& signalling() { return static_cast<SignallingApp&>(app()); }
    GuiMessageBox* shown_box()
    {
        for (GuiWindow* w : app().get_top_windows())
            if (w->is_kindof(GuiMessageBox::class_info()) && w->is_shown()) return static_cast<GuiMessageBox*>(w);
        return nullptr;
    }
};

TEST_F(GuiAppMessageBoxThreadsTest, AWorkersBoxShowsOnTheApplicationThreadAndTheWorkerGetsTheAnswer)
{
    std::atomic<int> answer{-1};
    std::atomic<bool> answered{false};
    int geometry[4] = {0, 0, 0, 0};
    std::thread worker([&] {
        answer = app().message_box("Overwrite?", "Save", AppDialog::VALUE_NO, AppDialog::STYLE_YES_NO, geometry)
                     .get_value();
        answered = true;
    });
    std::string message;
    ModalScript script(app(), [this] {
        if (GuiMessageBox* box = shown_box()) box->hide();
    });
    script.then([&] {
        GuiMessageBox* box = shown_box();
        if (!box) return false;
        message = box->get_message().get_data();
        send_key(*box, FL_Enter);
        return true;
    });
    script.start();
    const bool done = pump_until([&] { return answered.load(); });
    if (!done) app().quit();  // releases the worker
    worker.join();
    ASSERT_TRUE(done);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(message, "Overwrite?");
    EXPECT_EQ(answer.load(), int(AppDialog::VALUE_YES));
    EXPECT_GT(geometry[2], 0);  // written on the application thread, read after the hand-over
}

TEST_F(GuiAppMessageBoxThreadsTest, AWorkerWaitingWhenTheLoopStopsGetsTheDefaultAnswer)
{
    std::atomic<int> answer{-1};
    std::thread worker([&] {
        answer = app().message_box("Continue?", "Render", AppDialog::VALUE_CANCEL, AppDialog::STYLE_OK_CANCEL)
                     .get_value();
    });
    // The request is made but the loop has not run: the application stops.
    const bool asked = signalling().wait_for_request();
    app().quit();
    worker.join();
    ASSERT_TRUE(asked);
    EXPECT_EQ(answer.load(), int(AppDialog::VALUE_CANCEL));
    EXPECT_EQ(shown_box(), nullptr);

    // Asked after the stop: the default at once.
    std::thread late([&] {
        answer = app().message_box("Again?", "Render", AppDialog::VALUE_NO, AppDialog::STYLE_YES_NO).get_value();
    });
    late.join();
    EXPECT_EQ(answer.load(), int(AppDialog::VALUE_NO));
    app().fire_pending_timers();
    EXPECT_EQ(shown_box(), nullptr);
}

}  // namespace
