// Arbitrary bytes (invalid UTF-8, control characters, long texts) given to
// a shown line edit as pasted text or through set_text, then the cursor
// walked and the text edited with the keys: nothing may crash, and after
// every key the cursor and the anchor rest on a character start (as the
// field counts characters: a lead byte with the continuation bytes that
// follow it, at most as many as it announces) or are -1.
//
// First byte: bit 0 pastes (else set_text), bits 1-5 a seed for the keys;
// 0xff or 0xfe repeats the text to 64 KB and walks it with a few keys only:
// each step measures the text before the cursor. FLTK expands every tab by
// counting the characters before it, so a long text of tabs takes minutes
// to measure: the long texts have their tabs made spaces (short texts keep
// them).
// Needs an X server (scripts/fuzz runs it under xvfb-run).
#include <FL/Fl.H>
#include <FL/x.H>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/fields/gui_line_edit.h"

namespace {

class FuzzEdit : public GuiLineEdit {
public:
    using GuiLineEdit::GuiLineEdit;
    Fl_Widget& router() const { return *get_widget(); }
    const int& cursor() const { return m_cursor; }
    const int& anchor() const { return m_anchor; }
};

class FuzzWindow : public GuiWindow {
public:
    explicit FuzzWindow(GuiApp& app) : GuiWindow(app, 0, 0, 400, 60, "fuzz") {}
};

struct World {
    std::unique_ptr<GuiApp> app;
    FuzzEdit* edit = nullptr;
};

World& world()
{
    static World* w = [] {
        World* made = new World;  // kept for the process: the fuzzer never ends it
        fl_open_display();
        if (!fl_display) {
            std::fprintf(stderr, "fuzz_gui_line_edit: no X display\n");
            std::abort();
        }
        made->app = std::make_unique<GuiApp>(0, nullptr);
        made->app->on_start();
        FuzzWindow* window = new FuzzWindow(*made->app);
        made->edit = new FuzzEdit(*window, 10, 10, 300, 20, "");
        window->show();
        Fl::check();
        made->edit->set_focus();
        made->edit->set_text("warm", false);  // opens the font's faces once
        return made;
    }();
    return *w;
}

bool is_continuation(const unsigned char c) { return (c & 0xc0) == 0x80; }

// The lead bytes UTF-8 allows; the old 5- and 6-byte leads (F8-FD) are one
// byte each, as the edit counts them.
int declared(const unsigned char b)
{
    if (b < 0xc0) return 1;
    if (b < 0xe0) return 2;
    if (b < 0xf0) return 3;
    if (b < 0xf8) return 4;
    return 1;
}

// A character starts at every byte that cannot continue one, and at a
// continuation byte that the nearest lead byte before it does not reach
// (a sequence has at most 4 bytes); the end of the text counts too.
bool is_start(const CoreString& text, const int& pos)
{
    const int n = static_cast<int>(text.get_length());
    if (pos < 0 || pos > n) return false;
    if (pos == 0 || pos == n) return true;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(text.get_data());
    if (!is_continuation(b[pos])) return true;
    for (int q = pos - 1; q >= 0 && q >= pos - 3; --q) {
        if (is_continuation(b[q])) continue;
        return pos - q >= declared(b[q]);
    }
    return true;
}

void check(const FuzzEdit& edit)
{
    for (const int pos : {edit.cursor(), edit.anchor()}) {
        if (pos == -1 || is_start(edit.get_text(), pos)) continue;
        std::fprintf(stderr, "position %d is no character start (text of %u bytes)\n", pos,
                     edit.get_text().get_length());
        std::abort();
    }
}

void key(FuzzEdit& edit, const int& k, const int& state, const char* text)
{
    Fl::e_number = FL_KEYDOWN;
    Fl::e_keysym = k;
    Fl::e_state = state;
    Fl::e_text = const_cast<char*>(text);
    Fl::e_length = static_cast<int>(std::char_traits<char>::length(text));
    edit.router().handle(FL_KEYDOWN);
    check(edit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 16) + 1) return 0;
    World& w = world();
    FuzzEdit& edit = *w.edit;
    if (!edit.has_focus()) edit.set_focus();
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool huge = data[0] >= 0xfe;
    if (huge && !bytes.empty()) {
        for (char& c : bytes)
            if (c == '\t') c = ' ';
        while (bytes.size() < (1u << 16)) bytes += bytes.substr(0, (1u << 16) - bytes.size());
    }
    const CoreString text(bytes.data(), static_cast<int>(bytes.size()));
    edit.set_text("", false);
    edit.set_focus();
    if (data[0] & 1) {
        // Pasted from another client: the text arrives as FLTK's event text.
        key(edit, FL_End, 0, "");
        Fl::e_number = FL_PASTE;
        Fl::e_text = const_cast<char*>(bytes.c_str());
        Fl::e_length = static_cast<int>(bytes.size());
        edit.router().handle(FL_PASTE);
    } else {
        edit.set_text(text, false);
    }
    check(edit);
    // Walks bounded by the key seed: long texts are measured whole at each step.
    const unsigned seed = (data[0] >> 1) & 0x1f;
    if (huge) {
        for (const int k : {FL_End, FL_Left, FL_BackSpace, FL_Home, FL_Delete, FL_Right}) key(edit, k, 0, "");
        edit.set_text("", false);  // the next input starts small
        return 0;
    }
    static const int walk[] = {FL_Home, FL_Right, FL_Right, FL_Right, FL_End, FL_Left, FL_Left, FL_BackSpace,
                               FL_Delete, FL_Left};
    for (int i = 0; i < 10; ++i) key(edit, walk[(i + seed) % 10], 0, "");
    key(edit, FL_Right, FL_CTRL, "");
    key(edit, FL_Left, FL_SHIFT, "");
    key(edit, FL_Left, FL_SHIFT | FL_CTRL, "");
    key(edit, 'x', 0, "x");
    key(edit, FL_Home, 0, "");
    for (int i = 0; i < 6; ++i) key(edit, FL_Right, (seed & (1u << (i % 6))) ? FL_SHIFT : 0, "");
    key(edit, FL_Delete, 0, "");
    key(edit, 0xc3, 0, "\xc3");  // a lone lead byte typed in
    key(edit, FL_Right, 0, "");
    key(edit, FL_BackSpace, 0, "");
    key(edit, FL_End, 0, "");
    key(edit, FL_BackSpace, 0, "");
    return 0;
}
