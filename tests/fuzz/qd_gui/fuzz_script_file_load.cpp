// Arbitrary bytes (zero bytes, lone carriage returns, invalid UTF-8, very
// long lines) written to a file, read back by the script editor panel's
// loader and, when it accepts them, put into a script edit that then lays
// the text out and draws it into a context that discards the drawing:
// nothing may crash.
// An accepted text holds no carriage return and no zero byte, and is the
// file's bytes without the carriage returns.
//
// First byte: bit 0 repeats the rest up to a 100 KB line.
// Needs an X server (scripts/fuzz runs it under xvfb-run).
#include <FL/Fl.H>
#include <FL/x.H>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "qd_base/core_log.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/text_editor/gui_script_edit.h"
#include "qd_gui/text_editor/gui_script_editor_widget.h"

namespace {

// Clips reach FLTK only inside a real drawing pass.
class FuzzScriptEdit : public GuiScriptEdit {
public:
    using GuiScriptEdit::GuiScriptEdit;

protected:
    void push_clip(const int&, const int&, const int&, const int&) override {}
    void pop_clip() override {}
};

// Draws nothing: the drawing calls are made, no FLTK drawing pass is needed.
class DiscardDc : public GuiWidgetDc {
public:
    explicit DiscardDc(GuiWidget& widget) : GuiWidgetDc(widget) {}
    void draw_text(const CoreString&, const int&, const int&, const unsigned char&, const unsigned char&,
                   const unsigned char&) override
    {
    }
    void draw_rect(const int&, const int&, const int&, const int&, const unsigned char&, const unsigned char&,
                   const unsigned char&) override
    {
    }
    void draw_rectf(const int&, const int&, const int&, const int&, const unsigned char&, const unsigned char&,
                    const unsigned char&) override
    {
    }
    void draw_line(const int&, const int&, const int&, const int&, const unsigned char&, const unsigned char&,
                   const unsigned char&, LineStyle) override
    {
    }
    void draw_pixel(const int&, const int&, const unsigned char&, const unsigned char&, const unsigned char&) override {}
};

class FuzzWindow : public GuiWindow {
public:
    explicit FuzzWindow(GuiApp& app) : GuiWindow(app, 0, 0, 400, 300, "fuzz") {}
};

struct World {
    std::unique_ptr<GuiApp> app;
    FuzzScriptEdit* edit = nullptr;
    std::string path;
};

World& world()
{
    static World* w = [] {
        World* made = new World;  // kept for the process: the fuzzer never ends it
        fl_open_display();
        if (!fl_display) {
            std::fprintf(stderr, "fuzz_script_file_load: no X display\n");
            std::abort();
        }
        made->app = std::make_unique<GuiApp>(0, nullptr);
        made->app->on_start();
        FuzzWindow* window = new FuzzWindow(*made->app);
        made->edit = new FuzzScriptEdit(*window, 0, 0, 400, 300);
        made->edit->set_show_syntax_color(true);
        made->edit->set_show_line_number_column(true);
        const char* tmp = std::getenv("TMPDIR");
        made->path = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_script_file_load." + std::to_string(::getpid());
        CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_FATAL);  // refusals are expected
        return made;
    }();
    return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 17)) return 0;
    World& w = world();
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((data[0] & 1) && !bytes.empty())
        while (bytes.size() < 100000) bytes += bytes.substr(0, 100000 - bytes.size());
    {
        std::ofstream out(w.path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    CoreString text;
    const bool loaded = GuiScriptEditorWidget::load_script_from_file(w.path.c_str(), text);
    std::remove(w.path.c_str());
    std::string expected;
    for (const char c : bytes)
        if (c != '\r') expected += c;
    if (loaded) {
        if (expected.find('\0') != std::string::npos) std::abort();
        if (std::string(text.get_data(), text.get_length()) != expected) std::abort();
    } else if (bytes.find('\0') == std::string::npos) {
        std::abort();  // only a zero byte is refused here
    }
    if (!loaded) return 0;
    w.edit->load_text(text);
    DiscardDc dc(*w.edit);
    w.edit->draw(dc);
    w.edit->on_edit_undo();
    w.edit->draw(dc);
    return 0;
}
