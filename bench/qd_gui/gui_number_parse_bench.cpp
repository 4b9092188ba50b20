// Committing 10^5 number texts through the number edit's parse (plain
// numbers, numbers with an operator, numbers with a unit) against
// std::strtod of the same texts, in one run. Opens the display.
#include <FL/Fl.H>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/fields/gui_number_edit.h"

namespace {

constexpr int k_count = 100000;

enum Kind { PLAIN = 0, OPERATOR = 1, UNIT = 2 };

// The numbers run from -50 to 74.5 in steps of 0.125 and repeat after 997 texts. For i = 1 the
// text is "-49.875000", "+=-49.875000" or "-49.875000 m", depending on the kind. Since 997 is odd,
// a number meets the other operator on its next turn.
std::vector<std::string> texts(const Kind& kind)
{
    std::vector<std::string> out;
    out.reserve(k_count);
    for (int i = 0; i < k_count; ++i) {
        const std::string number = std::to_string((i % 997) * 0.125 - 50.0);
        out.push_back(kind == OPERATOR ? (i % 2 ? "+=" : "-=") + number : kind == UNIT ? number + " m" : number);
    }
    return out;
}

class BenchWindow : public GuiWindow {
public:
    explicit BenchWindow(GuiApp& app) : GuiWindow(app, 0, 0, 300, 100, "bench") {}
};

class BenchEdit : public GuiNumberEdit {
public:
    using GuiNumberEdit::GuiNumberEdit;
    // Puts the text straight into the edit's own fields and calls its change handler, so no key
    // events are timed. Text and modified flag are set first because on_changed takes no
    // arguments, and the flag is raised again for each commit.
    void commit(const std::string& text)
    {
        m_text = CoreString(text.data(), static_cast<int>(text.size()));
        m_modified = true;
        on_changed();
    }
};

template <Kind kind>
void ours(benchmark::State& state)
{
    // Made before the loop, so building the strings is not timed.
    const std::vector<std::string> all = texts(kind);
    GuiApp app(0, nullptr);
    app.on_start();
    BenchWindow* window = new BenchWindow(app);
    BenchEdit* edit = new BenchEdit(*window, 10, 10, 200, 20, "");
    // Only the unit texts need a unit type; the other two kinds run on an edit without one.
    if (kind == UNIT) edit->set_unit_type("distance");
    double sum = 0.0;
    for (auto _ : state) {
        for (const std::string& t : all) {
            // One edit takes all the texts without a reset, so each commit starts from the state
            // the previous one left.
            edit->commit(t);
            sum += edit->get_value();
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * k_count);
    window->destroy();
    app.on_quit();
}

template <Kind kind>
void peer(benchmark::State& state)
{
    const std::vector<std::string> all = texts(kind);
    double sum = 0.0;
    for (auto _ : state) {
        // The number after an operator's two characters, as ours reads it.
        for (const std::string& t : all) sum += std::strtod(t.c_str() + (kind == OPERATOR ? 2 : 0), nullptr);
    }
    // Using the sum keeps the compiler from dropping the parses as dead code.
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * k_count);
}

BENCHMARK(ours<PLAIN>)->Name("ours_number_parse/plain");
BENCHMARK(peer<PLAIN>)->Name("strtod_number_parse/plain");
BENCHMARK(ours<OPERATOR>)->Name("ours_number_parse/operator");
BENCHMARK(peer<OPERATOR>)->Name("strtod_number_parse/operator");
BENCHMARK(ours<UNIT>)->Name("ours_number_parse/unit");
BENCHMARK(peer<UNIT>)->Name("strtod_number_parse/unit");

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("gui_number_parse");
    // Each word completes both benchmark names, as in "ours_number_parse/unit" against
    // "strtod_number_parse/unit", so a new kind needs its two registrations above and its word
    // here.
    for (const char* c : {"plain", "operator", "unit"})
        reporter.add_pair(c, std::string("ours_number_parse/") + c, std::string("strtod_number_parse/") + c,
                          bench_report::Measure::PER_ITEM);
    return reporter.run(argc, argv);
}
