// The log panel's logger fed from 1 to 16 threads (through the main log
// handler, as code logs, and straight into the logger), and one drain of
// 10 000 queued lines into the panel's view.
#include <benchmark/benchmark.h>

#include <vector>

#include "log_panel/log_widget.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_window.h"

namespace {

// 1048576 messages. The benchmarks empty the queue once it passes half of this, which leaves room
// for 524288 more while thread 0 gets round to it.
constexpr size_t s_room = 1 << 20;  // no message dropped while measuring

// The main logger while measuring: drops what it is given.
class QuietLogger : public CoreLogger {
public:
    void output(const CoreLogMessage&) override {}
};

// One logger for all threads and for both logging benchmarks; the static is built once even if
// several threads arrive together. Each benchmark ends by taking what is left, so the next does
// not start with a filled queue.
LogLogger& shared_logger()
{
    static LogLogger s_logger(s_room);
    return s_logger;
}

void BM_LogThroughHandler(benchmark::State& state)
{
    static QuietLogger s_quiet;
    LogLogger& logger = shared_logger();
    // Only thread 0 changes the handler. The library starts the timed loop on all threads
    // together, so both loggers are in place before any thread logs.
    if (state.thread_index() == 0) {
        CoreLogHandler::s_main_log_handler.set_logger(s_quiet);
        CoreLogHandler::s_main_log_handler.add_logger(logger);
    }
    const CoreString text("a message of an ordinary length, logged by a worker\n");
    std::vector<AppLogMessage> taken;
    for (auto _ : state) {
        CoreLogHandler::s_main_log_handler.log(CoreLogHandler::LEVEL_INFO, text);
        // Thread 0 alone empties the queue, and inside the timed loop, so its share of the time
        // includes these takes.
        if (state.thread_index() == 0 && logger.get_queued_count() > s_room / 2) logger.take(taken);
    }
    state.SetItemsProcessed(state.iterations());
    // All threads have left the loop by now, so none still logs while the loggers are detached.
    if (state.thread_index() == 0) {
        CoreLogHandler::s_main_log_handler.remove_logger(logger);
        CoreLogHandler::s_main_log_handler.set_logger(nullptr);
        logger.take(taken);
    }
}
BENCHMARK(BM_LogThroughHandler)->ThreadRange(1, 16)->UseRealTime();

// The same load without the main handler; the difference from the benchmark above is the handler's
// share.
void BM_LogIntoLogger(benchmark::State& state)
{
    LogLogger& logger = shared_logger();
    const CoreLogMessage message(CoreLogHandler::LEVEL_INFO,
                                 CoreString("a message of an ordinary length, logged by a worker\n"));
    std::vector<AppLogMessage> taken;
    for (auto _ : state) {
        logger.output(message);
        if (state.thread_index() == 0 && logger.get_queued_count() > s_room / 2) logger.take(taken);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) logger.take(taken);
}
BENCHMARK(BM_LogIntoLogger)->ThreadRange(1, 16)->UseRealTime();

void BM_DrainTenThousandLines(benchmark::State& state)
{
    GuiApp app(0, nullptr);
    // Twice the 10000 lines of one drain, so the limit is not reached by a single batch.
    app.set_max_log_widget_lines_number(20000);
    GuiWindow* window = new GuiWindow(app, 0, 0, 600, 400, "log");  // destroyed below
    Log* log = new Log(*window, 0, 0, 600, 400);                    // the window owns it
    const CoreLogMessage message(CoreLogHandler::LEVEL_INFO, CoreString("a drained line of the log view\n"));
    for (auto _ : state) {
        // Clearing the view and queueing the lines are left out of the time; only drain is
        // measured, and each iteration queues a new batch for it.
        state.PauseTiming();
        log->clear();
        for (int i = 0; i < 10000; ++i) log->get_logger().output(message);
        state.ResumeTiming();
        log->drain();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
    window->destroy();
}
BENCHMARK(BM_DrainTenThousandLines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
