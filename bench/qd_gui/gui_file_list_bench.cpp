// Filling the file browser's list from a folder of 50,000 files and sorting
// it by name (the refill's own sort) and then by size, against FLTK's
// Fl_File_Browser::load of the same folder (which lists and sorts by name),
// in one run. The folder is made once in the temporary folder and removed
// at the end. It opens the display: run it under an X server.
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Browser.H>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench_report/bench_report.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/browsers/gui_file_browser.h"
#include "qd_gui/browsers/gui_file_browser_spreadsheet.h"

namespace {

constexpr int k_files = 50000;

const std::string& folder()
{
    static const std::string s = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qd_file_list_bench_XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        for (int i = 0; i < k_files; ++i)
            std::ofstream(pattern + "/file_" + std::to_string((i * 7919) % k_files) + ".exr")
                << std::string(size_t(i % 97), 'x');
        return pattern + "/";
    }();
    return s;
}

GuiApp& app()
{
    static GuiApp* s_app = [] {
        GuiApp* a = new GuiApp(0, nullptr);  // lives to the end of the program
        a->on_start();
        return a;
    }();
    return *s_app;
}

void ours_fill(benchmark::State& state)
{
    GuiFileBrowser& browser = app().get_file_browser();
    GuiFileBrowserWidget& widget = browser.get_file_browser_widget();
    widget.set_filters("");
    GuiFileBrowserSpreadsheet& list = widget.get_file_list();
    for (auto _ : state) {
        list.set_sort_type(GuiFileBrowserSpreadsheet::SORT_NAME);
        list.set_directory(folder().c_str());
        list.widget_update();
        list.set_sort_type(GuiFileBrowserSpreadsheet::SORT_SIZE);
        list.sort_rows();
    }
    if (list.get_row_count() != unsigned(k_files)) state.SkipWithError("not listed");
}

void peer_fill(benchmark::State& state)
{
    Fl_Group::current(nullptr);
    auto window = std::make_unique<Fl_Double_Window>(0, 0, 420, 320, "peer");
    auto* list = new Fl_File_Browser(10, 10, 400, 300);  // owned by the window
    window->end();
    for (auto _ : state) list->load(folder().c_str());
    if (list->size() < k_files) state.SkipWithError("not listed");
}

BENCHMARK(ours_fill)->Name("ours_file_list_fill/50000")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(peer_fill)->Name("fltk_file_list_fill/50000")->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    folder();  // made before anything is timed
    int result = 0;
    {
        bench_report::RatioReporter reporter("file_list");
        reporter.add_pair("fill_50k", "ours_file_list_fill/50000", "fltk_file_list_fill/50000");
        result = reporter.run(argc, argv);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
    return result;
}
