// Arbitrary bytes committed as the text of a number edit, as the user's
// typing and enter key commit it: bare, after an operator ("*=", "+=",
// "-=", "/="), followed by a unit, with a unit type or none, as a float or
// an integer, with a range or none, over a start value up to the largest
// doubles. Nothing may crash, the value stays finite, and a commit that
// reports no change leaves the value and the committed text as they were.
//
// First byte: bits 0-2 the operator (0-3 none), bits 3-4 the unit appended
// (none, " cm", "m", " km"), bit 5 the distance unit type, bit 6 the
// integer format, bit 7 the range [-10, 10]; second byte: the start value.
// Needs an X server (scripts/fuzz runs it under xvfb-run).
#include <FL/Fl.H>
#include <FL/x.H>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/fields/gui_number_edit.h"

namespace {

class FuzzNumberEdit : public GuiNumberEdit {
public:
    using GuiNumberEdit::GuiNumberEdit;
    // What typing and the enter key leave behind before the commit.
    void commit(const std::string& text)
    {
        m_text = CoreString(text.data(), static_cast<int>(text.size()));
        m_modified = true;
        on_changed();
    }
    std::string committed_text() const
    {
        return std::string(get_previous_text().get_data(), get_previous_text().get_length());
    }
};

class FuzzWindow : public GuiWindow {
public:
    explicit FuzzWindow(GuiApp& app) : GuiWindow(app, 0, 0, 300, 60, "fuzz") {}
};

struct World {
    std::unique_ptr<GuiApp> app;
    FuzzNumberEdit* edit = nullptr;
    int changed = 0, unchanged = 0;
};

void on_changed(EventObject&, const CoreString&, void* world) { ++static_cast<World*>(world)->changed; }
void on_unchanged(EventObject&, const CoreString&, void* world) { ++static_cast<World*>(world)->unchanged; }

World& world()
{
    static World* w = [] {
        World* made = new World;  // kept for the process: the fuzzer never ends it
        fl_open_display();
        if (!fl_display) {
            std::fprintf(stderr, "fuzz_gui_number_edit: no X display\n");
            std::abort();
        }
        made->app = std::make_unique<GuiApp>(0, nullptr);
        made->app->on_start();
        FuzzWindow* window = new FuzzWindow(*made->app);
        made->edit = new FuzzNumberEdit(*window, 10, 10, 200, 20, "");
        EventObject::connect(*made->edit, GuiEvents::s_line_edit_changed, &on_changed, made);
        EventObject::connect(*made->edit, GuiNumberEdit::s_event_unchanged, &on_unchanged, made);
        return made;
    }();
    return *w;
}

void fail(const char* what, const std::string& text, const double& value)
{
    std::fprintf(stderr, "fuzz_gui_number_edit: %s (text of %zu bytes, value %.17g)\n", what, text.size(), value);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > (1u << 16) + 2) return 0;
    World& w = world();
    FuzzNumberEdit& edit = *w.edit;
    static const char* const k_operators[] = {"", "", "", "", "*=", "+=", "-=", "/="};
    static const char* const k_units[] = {"", " cm", "m", " km"};
    static const double k_starts[] = {0.0, 3.0, -2.5, 1e-300, 5e9, -5e9, 1e300, 1.7976931348623157e308,
                                      -1.7976931348623157e308};
    const uint8_t mode = data[0];
    edit.set_unit_type(mode & 0x20 ? "distance" : "");
    edit.set_format(mode & 0x40 ? GuiNumberEdit::FORMAT_INTEGER : GuiNumberEdit::FORMAT_FLOAT);
    edit.set_range(-10.0, 10.0);
    edit.enable_range((mode & 0x80) != 0);
    edit.set_value(k_starts[data[1] % (sizeof(k_starts) / sizeof(k_starts[0]))], true);
    const double before = edit.get_value();
    const std::string before_text = edit.committed_text();
    if (!std::isfinite(before)) fail("a set value is not finite", before_text, before);

    const std::string text =
        std::string(k_operators[mode & 7]) + std::string(reinterpret_cast<const char*>(data + 2), size - 2) +
        k_units[(mode >> 3) & 3];
    w.changed = w.unchanged = 0;
    edit.commit(text);
    const double after = edit.get_value();
    if (!std::isfinite(after)) fail("the committed value is not finite", text, after);
    if (w.changed + w.unchanged != 1) fail("a commit raised other than one event", text, after);
    const std::string shown(edit.get_text().get_data(), edit.get_text().get_length());
    if (w.unchanged && (after != before || edit.committed_text() != before_text || shown != before_text))
        fail("an unchanged commit changed the value or the text", text, after);
    return 0;
}
