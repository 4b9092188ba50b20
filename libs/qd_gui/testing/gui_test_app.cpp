/*
 * Starts an application for each test, runs FLTK's loop until a condition holds, and feeds input
 * in at two levels. Synthetic events and the drag clock act inside the process and take effect at
 * once. Pointer warps, XTest input and the window close go through the X server, so their effects
 * show only once the loop has been pumped. Captures read the drawn window back as RGB bytes for
 * tests to compare or save. FLTK's event fields and the drag clock are statics shared by the whole
 * process.
 */
#include "qd_gui/testing/gui_test_app.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/extensions/XTest.h>
#include <png.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include <X11/Xft/Xft.h>
#include <fontconfig/fontconfig.h>

#include "qd_application/testing/app_fltk_pump.h"
#include "qd_gui/core/private/gui_font_faces.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/private/gui_drag_watch.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object_factory.h"

namespace {

// Fontconfig keeps its patterns' element arrays as offsets from the
// pattern, which the leak checker cannot follow, and FLTK never closes a
// face it opened: every face open at exit would read as a leak. At the end
// of the test program the faces the fonts opened are closed (Xft keeping
// no closed face) and fontconfig's configuration is freed.
class GuiTestFontRelease : public ::testing::Environment {
public:
    void TearDown() override
    {
        // With no display opened there is no Xft state to undo.
        if (!fl_display) return;
        if (FcPattern* defaults = FcPatternCreate()) {
            // Must be set before the closes below: Xft otherwise keeps a number of closed fonts
            // cached for reuse, and those would stay allocated.
            FcPatternAddInteger(defaults, XFT_MAX_UNREF_FONTS, 0);
            XftDefaultSet(fl_display, defaults);
        }
        for (void* face : gui_font_opened_faces()) XftFontClose(fl_display, static_cast<XftFont*>(face));
        // Xft destroys the pattern set above when it is replaced. This has to come before FcFini,
        // as the pattern is fontconfig's.
        XftDefaultSet(fl_display, nullptr);
        FcFini();
    }
};
::testing::Environment* const s_font_release = ::testing::AddGlobalTestEnvironment(new GuiTestFontRelease);

}  // namespace

void GuiAppTest::SetUp()
{
    // FLTK's event state is a set of statics: each test starts with the one
    // a fresh program has, not the last key, text or modifiers an earlier
    // test handed to a widget (a stale text is typed in by the next Enter).
    Fl::e_keysym = Fl::e_original_keysym = 0;
    Fl::e_state = 0;
    Fl::e_text = const_cast<char*>("");
    Fl::e_length = 0;
    Fl::e_clicks = Fl::e_is_click = 0;
    Fl::e_dx = Fl::e_dy = 0;
    m_app = make_app();
    // The framework variables the host makes (kept by generic objects), so
    // that paths may use them.
    OfObjectFactory& factory = m_app->get_factory();
    if (!factory.get_classes().exists("Generic")) factory.get_classes().add_from_cid("class \"Generic\"");
    factory.init_vars();
    // Connected before on_start, so idle ticks are counted from the application's first.
    EventObject::connect(*m_app, GuiEvents::s_application_idle, &GuiAppTest::on_tick, this);
    m_app->on_start();
}

void GuiAppTest::TearDown()
{
    // The application is told to quit while it still exists, then destroyed. The last check lets
    // FLTK handle what that left pending before the next test starts.
    m_app->on_quit();
    m_app.reset();
    Fl::check();
}

void GuiAppTest::on_tick(EventObject&, const CoreString&, void* self) { ++static_cast<GuiAppTest*>(self)->m_ticks; }

bool GuiAppTest::pump_until(const std::function<bool()>& done, const double& watchdog_seconds)
{
    return app_fltk_pump_until(done, watchdog_seconds);
}

bool GuiAppTest::pump_ticks(const int& count)
{
    // The target is relative to the ticks already counted: at 7 ticks, a count of 3 waits for 10.
    // Each test has its own fixture object, so the count starts at 0.
    const int target = m_ticks + count;
    return pump_until([&] { return m_ticks >= target; });
}

bool GuiAppTest::pump_deletions()
{
    // Two idle passes: widgets, then the FLTK windows handed over meanwhile.
    struct Marker {
        int runs = 0;
        static void run(void* m) { ++static_cast<Marker*>(m)->runs; }
    } marker;
    m_app->add_timer(320, &Marker::run, &marker, true);
    // False means the watchdog ran out before the marker's timer ran.
    const bool ok = pump_until([&] { return marker.runs > 0; });
    return ok;
}

// Calls the widget's own handle directly, so FLTK's dispatch, with its choice of the focused or
// pushed widget, takes no part. The result is the widget's: nonzero when it used the event.
int gui_test_send(Fl_Widget& widget, const GuiTestEvent& e)
{
    Fl::e_number = e.event;
    Fl::e_keysym = e.key;
    Fl::e_state = e.state;
    Fl::e_x = e.x;
    Fl::e_y = e.y;
    // A window counts as its own window here, because window() on it would give its parent. With
    // the window at (40, 40) on the screen, an event at (10, 5) gets the root position (50, 45).
    Fl_Window* window = widget.as_window() ? widget.as_window() : widget.window();
    Fl::e_x_root = e.x + (window ? window->x_root() : 0);
    Fl::e_y_root = e.y + (window ? window->y_root() : 0);
    // FLTK is handed the pointer, not a copy, so the text must outlive any later reading of the
    // event state. It must not be null, as its length is taken next.
    Fl::e_text = const_cast<char*>(e.text);
    Fl::e_length = static_cast<int>(std::char_traits<char>::length(e.text));
    return widget.handle(e.event);
}

namespace {
uint32_t s_clock_ms = 0;
}

// Time starts at 1000 ms and moves only through advance: after advance(250) the watch reads 1250.
// The time is one static, so only one clock should live at once; a second would set the first
// one's time back.
GuiTestDragClock::GuiTestDragClock()
{
    s_clock_ms = 1000;
    GuiDragWatch::set_test_clock(&GuiTestDragClock::now);
}

GuiTestDragClock::~GuiTestDragClock() { GuiDragWatch::set_test_clock(nullptr); }

void GuiTestDragClock::advance(const uint32_t& milliseconds) { s_clock_ms += milliseconds; }

uint32_t GuiTestDragClock::now() { return s_clock_ms; }

bool gui_test_warp_pointer(const int& screen_x, const int& screen_y)
{
    fl_open_display();
    // With no source window and the root as destination, the coordinates are absolute on the
    // screen. The server keeps the pointer on the screen, so a target outside it is never reached
    // and the wait ends false after 10 seconds.
    XWarpPointer(fl_display, None, RootWindow(fl_display, fl_screen), 0, 0, 0, 0, screen_x, screen_y);
    XSync(fl_display, False);
    return app_fltk_pump_until([&] {
        int x, y;
        Fl::get_mouse(x, y);
        return x == screen_x && y == screen_y;
    }, 10.0);
}

bool gui_test_xtest_key(const unsigned int& keysym, const bool& press)
{
    fl_open_display();
    const KeyCode code = XKeysymToKeycode(fl_display, keysym);
    // Code 0 means that no key of the current keyboard map gives this keysym. Modifiers are not
    // added: "A" and "a" are normally the same key, so the caller presses Shift itself.
    if (code == 0) return false;
    XTestFakeKeyEvent(fl_display, code, press ? True : False, CurrentTime);
    XSync(fl_display, False);
    return true;
}

bool gui_test_xtest_button(const unsigned int& button, const bool& press)
{
    fl_open_display();
    XTestFakeButtonEvent(fl_display, button, press ? True : False, CurrentTime);
    XSync(fl_display, False);
    return true;
}

bool gui_test_wm_close(Fl_Window& window)
{
    // A window that is not shown has no X window to send to.
    if (!window.shown()) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = fl_xid(&window);
    event.xclient.message_type = XInternAtom(fl_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(fl_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // Sent with an empty event mask, the message goes to the client that created the window, which
    // is this process. FLTK sees it when the loop next runs, so the caller has to pump.
    if (!XSendEvent(fl_display, fl_xid(&window), False, NoEventMask, &event)) return false;
    XSync(fl_display, False);
    return true;
}

uint32_t GuiTestCapture::at(const int& x, const int& y) const
{
    // The value for a point outside cannot be mistaken for a pixel, as those end at 0x00ffffff. An
    // empty capture gives it everywhere.
    if (x < 0 || y < 0 || x >= width || y >= height) return 0xffffffffu;
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    // The bytes are held as char, which may be signed. Without the uint8_t casts a byte such as
    // 0x80 would sign-extend and spill into the other channels.
    return (uint32_t(uint8_t(rgb[i])) << 16) | (uint32_t(uint8_t(rgb[i + 1])) << 8) | uint8_t(rgb[i + 2]);
}

bool GuiTestCapture::write_png(const std::string& path) const
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A libpng error during the writing jumps back to this setjmp, which then returns nonzero.
    // That makes ok false, skips the writing and falls through to the same cleanup, possibly
    // leaving a partial file.
    bool ok = png && info && !setjmp(png_jmpbuf(png));
    if (ok) {
        png_init_io(png, file);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y)
            png_write_row(png, reinterpret_cast<png_const_bytep>(rgb.data() + static_cast<size_t>(y) * width * 3));
        png_write_end(png, nullptr);
    }
    // Either structure may be missing when its creation failed, so only those made are passed.
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    std::fclose(file);
    return ok;
}

GuiTestCapture gui_test_capture(Fl_Window& window)
{
    GuiTestCapture capture;
    // Pending redraws are sent and the server is waited for first, else the pixels read could be
    // those of an older drawing.
    Fl::flush();
    XSync(fl_display, False);
    window.make_current();
    capture.width = window.w();
    capture.height = window.h();
    // Given no buffer, fl_read_image allocates one with new[], which the array unique_ptr frees.
    // Alpha 0 asks for three bytes a pixel, the layout that at() and write_png count on.
    std::unique_ptr<uchar[]> pixels(fl_read_image(nullptr, 0, 0, capture.width, capture.height));
    if (pixels) capture.rgb.assign(reinterpret_cast<const char*>(pixels.get()), size_t(capture.width) * capture.height * 3);
    else capture.width = capture.height = 0;
    return capture;
}
