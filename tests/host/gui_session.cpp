// qd_host_gui_session: runs qd_host's GUI and works in its main window as a
// person would, through the X server's test extension (real pointer and key
// events), so that the demo and CI can run a whole session unattended.
//
//   qd_host_gui_session [--timeout SECONDS] STEP... -- QD_HOST_ARGS...
//   qd_host_gui_session --differs A.png B.png X,Y,W,H
//
// Steps, in order, on the first top-level window whose title ends with
// " - qd_host" (window coordinates), once it is drawn and its pixels stay
// the same (events sent before that were lost):
//   --title TEXT    wait until the title is TEXT
//   --move X,Y      move the pointer there and let the window settle
//   --click X,Y     move the pointer there and click the left button
//   --rclick X,Y    the same with the right button
//   --drag X,Y,X2,Y2  press the left button at X,Y, move to X2,Y2 in steps,
//                   release there
//   --wheel X,Y,N   N wheel steps there (N < 0: towards the user)
//   --type TEXT     type the text (letters, digits, '.', '_', '-', ' ')
//   --key KEYS      press a chord: "ctrl+z", "ctrl+shift+s", "Return", "Escape"
//   --resize W,H    ask for the window to be W x H pixels, as a window
//                   manager would, and wait until it is
//   --settle        wait until the window is drawn (no panel left black)
//                   and its pixels stay the same
//   --popup         wait until a menu (a window of its own) is open and drawn
//                   (mostly other pixels than the main window's beneath it)
//   --window TITLE  wait until a window of that title of the host started here
//                   (a dialog, the file browser) is open: a --settle at once after
//                   the key that opens it could find the main window still unchanged
//   --shot FILE     write the screen over the window (menus included) as a PNG
//   --exit          wait until the host exits; the session's code is its code
// Each wait gives up after the timeout (30 seconds) with a message and exit
// code 1; the host is ended then (and dies with the driver in any case). The
// wait for the window at start takes at least 30 seconds whatever the
// timeout, so that a short one meant for the steps does not cut a slow start.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <png.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const s_suffix = " - qd_host";

struct Step {
    std::string name, value;
};

Display* g_display = nullptr;
pid_t g_host = -1;
int g_host_status = -1;
int g_timeout = 30;
// The last X error: a window that went away answers with one, and Xlib's
// own handler would end the driver and leave the host running.
int g_x_error = 0;

int record_x_error(Display*, XErrorEvent* event)
{
    g_x_error = event->error_code;
    return 0;
}

bool host_running()
{
    if (g_host_status >= 0) return false;
    int status = 0;
    if (waitpid(g_host, &status, WNOHANG) != g_host) return true;
    g_host_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return false;
}

// Polls until the condition holds, the host ends or the timeout passes.
bool wait_for(const std::function<bool()>& done, const std::string& what, int seconds = g_timeout)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        XSync(g_display, False);
        if (done()) return true;
        if (!host_running()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (host_running())
        std::fprintf(stderr, "qd_host_gui_session: gave up waiting for %s after %d s\n", what.c_str(), seconds);
    else
        std::fprintf(stderr, "qd_host_gui_session: the host exited (code %d) while waiting for %s\n", g_host_status,
                     what.c_str());
    return false;
}

// Ends the host: asked first, then killed when it does not go within the timeout.
void end_host()
{
    if (!host_running()) return;
    kill(g_host, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(g_timeout);
    while (host_running() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (host_running()) {
        kill(g_host, SIGKILL);
        waitpid(g_host, nullptr, 0);
        g_host_status = 128 + SIGKILL;
    }
}

std::string title_of(Window window)
{
    char* name = nullptr;
    std::string out;
    if (XFetchName(g_display, window, &name) && name) out = name;
    if (name) XFree(name);
    return out;
}

// Whether the process is the host or one it started (a debugger's program).
bool host_or_below(pid_t pid)
{
    for (int depth = 0; depth < 16 && pid > 1; ++depth) {
        if (pid == g_host) return true;
        FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
        if (!file) return false;
        char text[512] = {};
        const size_t read = std::fread(text, 1, sizeof(text) - 1, file);
        std::fclose(file);
        // The parent follows the name, which is in parentheses and may hold any byte.
        const char* close = std::strrchr(text, ')');
        int parent = 0;
        if (read == 0 || !close || std::sscanf(close + 1, " %*c %d", &parent) != 1) return false;
        pid = pid_t(parent);
    }
    return false;
}

// Whether the window is not another process's by the process id the toolkit
// gives it: a host of an earlier session on the same server, ended, may still
// have its window up until the server has seen that host go.
bool of_our_host(Window window)
{
    const Atom pid_atom = XInternAtom(g_display, "_NET_WM_PID", True);
    if (pid_atom == None) return true;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool ours = true;
    if (XGetWindowProperty(g_display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && type == XA_CARDINAL && format == 32 && count == 1)
        ours = host_or_below(pid_t(*reinterpret_cast<unsigned long*>(data)));
    if (data) XFree(data);
    return ours;
}

// The first mapped top-level window that the test accepts, or 0.
template <typename Test>
Window first_top_window(const Test& accepts)
{
    Window root_return = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(g_display, DefaultRootWindow(g_display), &root_return, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(g_display, children[i], &attributes) && attributes.map_state == IsViewable &&
            accepts(children[i], attributes))
            found = children[i];
    }
    if (children) XFree(children);
    return found;
}

Window find_main_window()
{
    return first_top_window([](Window window, const XWindowAttributes&) {
        if (!of_our_host(window)) return false;
        const std::string title = title_of(window);
        return title.size() >= std::strlen(s_suffix) &&
               title.compare(title.size() - std::strlen(s_suffix), std::string::npos, s_suffix) == 0;
    });
}

Window find_popup(Window main)
{
    return first_top_window([main](Window window, const XWindowAttributes& attributes) {
        return window != main && attributes.override_redirect;
    });
}

bool window_open(const std::string& title)
{
    return first_top_window([&title](Window window, const XWindowAttributes&) {
               return of_our_host(window) && title_of(window) == title;
           }) != 0;
}

bool to_screen(Window window, int x, int y, int& sx, int& sy)
{
    Window child = 0;
    return XTranslateCoordinates(g_display, window, DefaultRootWindow(g_display), x, y, &sx, &sy, &child);
}

void press(KeySym sym, bool down)
{
    const KeyCode code = XKeysymToKeycode(g_display, sym);
    if (code) XTestFakeKeyEvent(g_display, code, down ? True : False, 0);
    XFlush(g_display);
}

bool chord(const std::string& keys)
{
    std::vector<KeySym> held;
    size_t start = 0;
    while (start <= keys.size()) {
        size_t end = keys.find('+', start);
        if (end == std::string::npos) end = keys.size();
        const std::string part = keys.substr(start, end - start);
        KeySym sym = part == "ctrl" ? XK_Control_L : part == "shift" ? XK_Shift_L : XStringToKeysym(part.c_str());
        if (sym == NoSymbol) {
            std::fprintf(stderr, "qd_host_gui_session: unknown key '%s'\n", part.c_str());
            return false;
        }
        held.push_back(sym);
        start = end + 1;
    }
    for (KeySym sym : held) press(sym, true);
    for (auto it = held.rbegin(); it != held.rend(); ++it) press(*it, false);
    XSync(g_display, False);
    return true;
}

bool type(const std::string& text)
{
    for (char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        std::string name = plain ? std::string(1, c)
                           : c == '.' ? "period"
                           : c == '_' ? "shift+underscore"
                           : c == '-' ? "minus"
                           : c == ' ' ? "space"
                                      : "";
        if (name.empty()) {
            std::fprintf(stderr, "qd_host_gui_session: cannot type '%c'\n", c);
            return false;
        }
        if (!chord(name)) return false;
    }
    return true;
}

void append_png_bytes(png_structp png, png_bytep data, png_size_t size)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}
void flush_png_bytes(png_structp) {}

// The screen over the window as 8-bit RGB rows; empty when it cannot be read.
std::string capture(Window window, int& w, int& h)
{
    XWindowAttributes attributes;
    int sx = 0, sy = 0;
    if (!XGetWindowAttributes(g_display, window, &attributes) || !to_screen(window, 0, 0, sx, sy)) return {};
    // The part on the screen only: XGetImage fails on a rectangle past its edge.
    const int screen_w = DisplayWidth(g_display, DefaultScreen(g_display));
    const int screen_h = DisplayHeight(g_display, DefaultScreen(g_display));
    w = std::min(attributes.width, screen_w - sx);
    h = std::min(attributes.height, screen_h - sy);
    if (sx < 0 || sy < 0 || w <= 0 || h <= 0) return {};
    g_x_error = 0;
    XImage* image = XGetImage(g_display, DefaultRootWindow(g_display), sx, sy, unsigned(w), unsigned(h), AllPlanes,
                              ZPixmap);
    XSync(g_display, False);
    if (!image || g_x_error) {
        if (image) XDestroyImage(image);
        return {};
    }
    std::string rgb(size_t(w) * size_t(h) * 3, '\0');
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            char* out = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
            out[0] = char((pixel & image->red_mask) >> __builtin_ctzl(image->red_mask));
            out[1] = char((pixel & image->green_mask) >> __builtin_ctzl(image->green_mask));
            out[2] = char((pixel & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
        }
    XDestroyImage(image);
    return rgb;
}

// Whether the window is drawn: more than a cleared background, and no panel
// left black (a mapped window, or the part a resize adds, is black until its
// draw reaches the server, and a GL panel's first frame may come well after
// the rest of the window's). The drawn window holds next to no pure black.
bool drawn(const std::string& rgb)
{
    bool uniform = true;
    size_t black = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        if (uniform && i > 0 && rgb.compare(i, 3, rgb, 0, 3) != 0) uniform = false;
        black += rgb[i] == 0 && rgb[i + 1] == 0 && rgb[i + 2] == 0;
    }
    return !uniform && black * 100 < rgb.size() / 3;
}

// The pixels of a window on the screen, where they were read.
struct Look {
    std::string rgb;
    int x = 0, y = 0, w = 0, h = 0;
};

// The main window's last settled look: what a menu opened by the next press
// covers until it is drawn.
Look g_settled;

// Waits until the window is drawn and three looks 50 ms apart find the same
// pixels: input sent before the toolkit has shown the window is dropped.
bool settle(Window window, const std::string& what, int seconds = g_timeout)
{
    std::string last;
    int same = 0, w = 0, h = 0;
    const bool settled = wait_for(
        [&] {
            std::string now = capture(window, w, h);
            if (now.empty() || !drawn(now)) {
                same = 0;
                last.clear();
                return false;
            }
            same = now == last ? same + 1 : 0;
            last = std::move(now);
            if (same >= 2) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            return false;
        },
        "the main window to be drawn and settle (" + what + ")", seconds);
    if (settled && to_screen(window, 0, 0, g_settled.x, g_settled.y)) {
        g_settled.rgb = std::move(last);
        g_settled.w = w, g_settled.h = h;
    }
    return settled;
}

// The share of the look's pixels that differ from the settled main window's
// beneath them (pixels outside it count as differing).
double share_changed(const Look& look)
{
    if (look.w <= 0 || look.h <= 0) return 0.0;
    size_t changed = 0;
    for (int y = 0; y < look.h; ++y)
        for (int x = 0; x < look.w; ++x) {
            const int bx = look.x + x - g_settled.x, by = look.y + y - g_settled.y;
            const char* now = &look.rgb[(size_t(y) * size_t(look.w) + size_t(x)) * 3];
            changed += bx < 0 || by < 0 || bx >= g_settled.w || by >= g_settled.h ||
                       std::memcmp(now, &g_settled.rgb[(size_t(by) * size_t(g_settled.w) + size_t(bx)) * 3], 3) != 0;
        }
    return double(changed) / (double(look.w) * double(look.h));
}

// Waits until a menu is open and drawn: a window of its own whose pixels
// differ from the main window's beneath it for the most part and stay the
// same over three looks. A menu mapped but not drawn yet shows what it
// covers, and a shot then would show no menu.
bool popup_drawn(Window main)
{
    Look last;
    int same = 0;
    return wait_for(
        [&] {
            const Window popup = find_popup(main);
            Look now;
            if (popup) now.rgb = capture(popup, now.w, now.h);
            if (now.rgb.empty() || !to_screen(popup, 0, 0, now.x, now.y) || share_changed(now) < 0.5) {
                same = 0;
                last = Look();
                return false;
            }
            same = now.rgb == last.rgb && now.x == last.x && now.y == last.y ? same + 1 : 0;
            last = std::move(now);
            if (same >= 2) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            return false;
        },
        "a menu to open and be drawn");
}

// The screen over the window, as 8-bit RGB; written beside the target and
// renamed over it.
bool shot(Window window, const std::string& path)
{
    int w = 0, h = 0;
    const std::string rgb = capture(window, w, h);
    if (rgb.empty()) return false;
    std::string bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool encoded = png && info && !setjmp(png_jmpbuf(png));
    if (encoded) {
        png_set_write_fn(png, &bytes, &append_png_bytes, &flush_png_bytes);
        png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < h; ++y) png_write_row(png, reinterpret_cast<png_const_bytep>(rgb.data() + size_t(y) * w * 3));
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    if (!encoded) return false;
    const std::string temporary = path + ".session-" + std::to_string(getpid());
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

int usage(const char* message)
{
    std::fprintf(stderr, "qd_host_gui_session: %s\nusage: qd_host_gui_session STEP... -- QD_HOST_ARGS...\n", message);
    return 2;
}

} // namespace

// Pointer steps: a move, then the buttons (a drag moves between them).
bool pointer_to(Window window, int x, int y)
{
    int sx = 0, sy = 0;
    if (!to_screen(window, x, y, sx, sy)) return false;
    XTestFakeMotionEvent(g_display, -1, sx, sy, 0);
    XSync(g_display, False);
    return true;
}

// The pointer moved there and the window settled, as a person's pointer
// rests before a press: what a panel finds under the pointer is found
// when it draws (a press at once took what was there before).
bool rest_at(Window window, int x, int y) { return pointer_to(window, x, y) && settle(window, "the pointer to rest"); }

bool button(unsigned int which, bool down)
{
    XTestFakeButtonEvent(g_display, which, down ? True : False, 0);
    XSync(g_display, False);
    return true;
}

bool pointer_step(Window window, const Step& step)
{
    int v[4] = {0, 0, 0, 0};
    if (step.name == "--drag") {
        if (std::sscanf(step.value.c_str(), "%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3]) != 4) return false;
        if (!rest_at(window, v[0], v[1]) || !button(1, true)) return false;
        // In steps, each seen by the host before the next: a toolkit takes
        // a drag from motion events, not from where the button comes up.
        const int steps = 8;
        for (int i = 1; i <= steps; ++i) {
            if (!pointer_to(window, v[0] + (v[2] - v[0]) * i / steps, v[1] + (v[3] - v[1]) * i / steps)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return button(1, false);
    }
    const int wanted = step.name == "--wheel" ? 3 : 2;
    if (std::sscanf(step.value.c_str(), "%d,%d,%d", &v[0], &v[1], &v[2]) != wanted) return false;
    if (!rest_at(window, v[0], v[1])) return false;
    if (step.name == "--move") return true;
    if (step.name == "--wheel") {
        // Button 4 turns away from the user, 5 towards.
        const unsigned int which = v[2] >= 0 ? 4 : 5;
        for (int i = 0; i < std::abs(v[2]); ++i)
            if (!button(which, true) || !button(which, false)) return false;
        return true;
    }
    const unsigned int which = step.name == "--rclick" ? 3 : 1;
    return button(which, true) && button(which, false);
}

bool resize(Window window, const std::string& size)
{
    int w = 0, h = 0;
    if (std::sscanf(size.c_str(), "%d,%d", &w, &h) != 2 || w <= 0 || h <= 0) return false;
    XResizeWindow(g_display, window, unsigned(w), unsigned(h));
    XSync(g_display, False);
    return wait_for(
        [&] {
            XWindowAttributes attributes;
            return XGetWindowAttributes(g_display, window, &attributes) && attributes.width == w &&
                   attributes.height == h;
        },
        "the window to be " + std::to_string(w) + " x " + std::to_string(h));
}

// An 8-bit RGB picture read from a PNG file; empty when it cannot be read.
std::string read_png(const std::string& path, int& w, int& h)
{
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::string rgb(PNG_IMAGE_SIZE(image), '\0');
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    w = int(image.width), h = int(image.height);
    return rgb;
}

// --differs A B X,Y,W,H: whether the two pictures differ in most of the box
// (exit 0) or not (exit 1); CI's check that a shot shows the menu it was
// taken for.
int differs(const std::string& a, const std::string& b, const std::string& box)
{
    int x = 0, y = 0, w = 0, h = 0, aw = 0, ah = 0, bw = 0, bh = 0;
    if (std::sscanf(box.c_str(), "%d,%d,%d,%d", &x, &y, &w, &h) != 4 || x < 0 || y < 0 || w <= 0 || h <= 0)
        return usage("--differs needs a box X,Y,W,H");
    const std::string first = read_png(a, aw, ah), second = read_png(b, bw, bh);
    if (first.empty() || second.empty()) return usage("--differs cannot read its pictures");
    if (x + w > std::min(aw, bw) || y + h > std::min(ah, bh)) return usage("--differs: the box is not in both pictures");
    size_t changed = 0;
    for (int row = y; row < y + h; ++row)
        for (int column = x; column < x + w; ++column)
            changed += std::memcmp(&first[(size_t(row) * size_t(aw) + size_t(column)) * 3],
                                   &second[(size_t(row) * size_t(bw) + size_t(column)) * 3], 3) != 0;
    const int percent = int(changed * 100 / (size_t(w) * size_t(h)));
    std::printf("%s and %s differ in %d%% of the box %s\n", a.c_str(), b.c_str(), percent, box.c_str());
    return percent >= 50 ? 0 : 1;
}

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "--differs") return differs(argv[2], argv[3], argv[4]);
    std::vector<Step> steps;
    int host_at = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--timeout" && steps.empty() && i + 1 < argc) {
            g_timeout = std::atoi(argv[++i]);
            if (g_timeout <= 0) return usage("--timeout needs a number of seconds above 0");
            continue;
        }
        if (arg == "--") {
            host_at = i + 1;
            break;
        }
        if (arg == "--exit" || arg == "--popup" || arg == "--settle") {
            steps.push_back({arg, ""});
            continue;
        }
        if (arg != "--title" && arg != "--move" && arg != "--click" && arg != "--rclick" && arg != "--drag" &&
            arg != "--wheel" && arg != "--type" && arg != "--key" && arg != "--shot" && arg != "--resize" &&
            arg != "--window")
            return usage(("unknown step '" + arg + "'").c_str());
        if (i + 1 >= argc) return usage(("step " + arg + " needs a value").c_str());
        steps.push_back({arg, argv[++i]});
    }
    if (host_at < 0 || host_at >= argc) return usage("no host command after '--'");
    // A server that is there but busy can refuse a connection now and then
    // (seen at load 60, between two sessions of one test): asked again
    // within the start's bound.
    const char* display_name = std::getenv("DISPLAY");
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(g_timeout, 30));
    while (!(g_display = XOpenDisplay(nullptr)) && display_name && *display_name &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!g_display) return usage("no display");
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(g_display, &event, &error, &major, &minor)) return usage("the X server has no XTest");
    XSetErrorHandler(&record_x_error);

    const pid_t driver = getpid();
    g_host = fork();
    if (g_host == 0) {
        // The host goes with the driver, however the driver ends: a host
        // left behind kept its output open and whoever read it waiting.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != driver) _exit(127);
        execv(argv[host_at], argv + host_at);
        std::perror("qd_host_gui_session: exec");
        _exit(127);
    }
    if (g_host < 0) return usage("cannot start the host");

    Window window = 0;
    const int start = std::max(g_timeout, 30);
    if (!wait_for([&] { return (window = find_main_window()) != 0; }, "the main window", start) ||
        !settle(window, "at start", start)) {
        end_host();
        return 1;
    }
    for (const Step& step : steps) {
        bool done = true;
        if (step.name == "--title") {
            done = wait_for([&] { return title_of(window) == step.value; }, "the title '" + step.value + "'");
            if (done) std::printf("title: %s\n", step.value.c_str());
        } else if (step.name == "--move" || step.name == "--click" || step.name == "--rclick" || step.name == "--drag" ||
                   step.name == "--wheel") {
            done = pointer_step(window, step);
        } else if (step.name == "--type") {
            done = type(step.value);
        } else if (step.name == "--key") {
            done = chord(step.value);
        } else if (step.name == "--resize") {
            done = resize(window, step.value);
        } else if (step.name == "--settle") {
            done = settle(window, "--settle");
        } else if (step.name == "--popup") {
            done = popup_drawn(window);
        } else if (step.name == "--window") {
            done = wait_for([&] { return window_open(step.value); }, "the window '" + step.value + "'");
        } else if (step.name == "--shot") {
            done = shot(window, step.value);
            if (done) std::printf("wrote %s\n", step.value.c_str());
        } else if (step.name == "--exit") {
            done = wait_for([] { return !host_running(); }, "the host to exit");
        }
        std::fflush(stdout);
        if (!done) {
            std::fprintf(stderr, "qd_host_gui_session: step %s %s failed\n", step.name.c_str(), step.value.c_str());
            end_host();
            return 1;
        }
    }
    if (host_running()) {
        end_host();
        std::fprintf(stderr, "qd_host_gui_session: the host was still running after the last step\n");
        return 1;
    }
    XCloseDisplay(g_display);
    return g_host_status;
}
