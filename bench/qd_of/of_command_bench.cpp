// Commands: 1,000,000 set-value commands called by name through the command
// manager with undo recording, then undoing them all, side by side with a
// plain undo stack of std::unique_ptr commands doing the same edits. Reports
// commands per second and the heap held per recorded command.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_base/core_log.h"
#include "qd_of/of_command.h"
#include "qd_of/testing/of_test_app.h"

namespace {

constexpr unsigned int s_commands = 1000000;
constexpr unsigned int s_slots = 1024;

// Both benchmarks edit this one table. Each undoes its edits before an iteration ends, so the next
// starts from zeros again.
std::vector<double> g_values(s_slots, 0.0);

// Counts bytes in blocks that malloc has handed out and not got back. Freed memory that the
// allocator keeps for reuse is left out, so the difference of two readings is growth in live
// blocks.
size_t heap_in_use() { return mallinfo2().uordblks; }

class SetValue : public OfCommand {
public:
    SetValue(unsigned int slot, double value) : m_slot(slot), m_value(value) {}
    bool do_exec() override
    {
        // The old value has to be read before the write, as unexec() has nothing else to restore
        // from. Command 1025 finds 1.0 in slot 1 and leaves 1025.0; undoing it brings back 1.0,
        // and undoing command 1 later brings back 0.0. That works only when commands are undone
        // newest first.
        m_old = g_values[m_slot];
        g_values[m_slot] = m_value;
        return true;
    }
    bool unexec() override
    {
        g_values[m_slot] = m_old;
        return true;
    }

private:
    unsigned int m_slot;
    double m_value;
    double m_old = 0;
};

OfCommand* make_set_value(void*, const CoreArray<OfCommandArgument>& args)
{
    // Arguments are read by position, so their order must match the register_command() call below:
    // slot, then value.
    return new SetValue(static_cast<unsigned int>(args[0]), static_cast<double>(args[1]));
}

void BM_SetValueUndoAll_Ours(benchmark::State& state)
{
    CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_ERROR);
    double per_command = 0;
    for (auto _ : state) {
        // Building the app, registering the command and making the argument array stay off the
        // clock.
        state.PauseTiming();
        auto app = std::make_unique<OfTestApp>();
        // The limit equals the number of commands issued below. With a smaller one, fewer commands
        // could be left to undo than SetItemsProcessed() counts.
        app->set_history_size(s_commands);
        OfCommandManager& manager = app->get_command_manager();
        manager.echo_command(false);
        CommandRegistrar::register_command("SetValue", &make_set_value, OfCommandArgument::TYPE_UINT, "slot",
                                           OfCommandArgument::TYPE_DOUBLE, "value");
        CoreArray<OfCommandArgument> args(2);
        // Read after the app and the arguments exist, so that their memory is not charged to the
        // commands.
        const size_t before = heap_in_use();
        state.ResumeTiming();
        for (unsigned int i = 0; i < s_commands; ++i) {
            args[0] = OfCommandArgument(i % s_slots);
            args[1] = OfCommandArgument(double(i));
            CommandRegistrar::call("SetValue", args);
        }
        state.PauseTiming();
        // Must be read before the undo loop, while the recorded commands are still held. Each
        // iteration overwrites the figure, so the counter shows the last one.
        per_command = double(heap_in_use() - before) / s_commands;
        state.ResumeTiming();
        while (manager.is_undoable()) manager.undo();
        state.PauseTiming();
        app.reset();
        state.ResumeTiming();
    }
    // One item is a command both executed and undone, as the clock runs during both loops.
    state.SetItemsProcessed(int64_t(state.iterations()) * s_commands);
    state.counters["bytes_per_command"] = per_command;
}

// The peer: the usual hand-written undo stack.
struct PlainCommand {
    // The history deletes commands through a base pointer, which needs a virtual destructor.
    virtual ~PlainCommand() = default;
    virtual void exec() = 0;
    virtual void undo() = 0;
};
struct PlainSetValue : PlainCommand {
    PlainSetValue(unsigned int slot, double value) : slot(slot), value(value) {}
    void exec() override
    {
        old = g_values[slot];
        g_values[slot] = value;
    }
    void undo() override { g_values[slot] = old; }
    unsigned int slot;
    double value;
    double old = 0;
};

void BM_SetValueUndoAll_Peer(benchmark::State& state)
{
    double per_command = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<PlainCommand>> history;
        const size_t before = heap_in_use();
        for (unsigned int i = 0; i < s_commands; ++i) {
            auto command = std::make_unique<PlainSetValue>(i % s_slots, double(i));
            command->exec();
            // The move leaves `command` null, so exec() has to come first. Nothing is reserved, so
            // the time includes the vector's regrowth.
            history.push_back(std::move(command));
        }
        state.PauseTiming();
        per_command = double(heap_in_use() - before) / s_commands;
        state.ResumeTiming();
        // Newest first, as a slot's older values sit in older commands. pop_back() also frees the
        // command, so freeing is timed too.
        while (!history.empty()) {
            history.back()->undo();
            history.pop_back();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * s_commands);
    state.counters["bytes_per_command"] = per_command;
}

BENCHMARK(BM_SetValueUndoAll_Ours)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetValueUndoAll_Peer)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("qd_of_command_bench");
    reporter.add_token_pairs("_Ours", "_Peer");
    return reporter.run(argc, argv);
}
