// qd_host_gui_session: runs qd_host's GUI and works in its main window as a
// person would, through the X server's test extension (real pointer and key
// events), so that the demo and CI can run a whole session unattended.
//
//   qd_host_gui_session STEP... -- QD_HOST_ARGS...
//
// Steps, in order, on the first top-level window whose title ends with
// " - qd_host" (window coordinates):
//   --title TEXT    wait until the title is TEXT
//   --click X,Y     move the pointer there and click the left button
//   --type TEXT     type the text (letters, digits, '.', '_', '-', ' ')
//   --key KEYS      press a chord: "ctrl+z", "ctrl+shift+s", "Return", "Escape"
//   --popup         wait until a menu (a window of its own) is open
//   --shot FILE     write the screen over the window (menus included) as a PNG
//   --exit          wait until the host exits; the session's code is its code
// Each wait gives up after 30 seconds with a message and exit code 1.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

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

bool host_running()
{
    if (g_host_status >= 0) return false;
    int status = 0;
    if (waitpid(g_host, &status, WNOHANG) != g_host) return true;
    g_host_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return false;
}

// Polls until the condition holds, the host ends or 30 s pass.
bool wait_for(const std::function<bool()>& done, const std::string& what)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        XSync(g_display, False);
        if (done()) return true;
        if (!host_running()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::fprintf(stderr, "qd_host_gui_session: gave up waiting for %s\n", what.c_str());
    return false;
}

std::string title_of(Window window)
{
    char* name = nullptr;
    std::string out;
    if (XFetchName(g_display, window, &name) && name) out = name;
    if (name) XFree(name);
    return out;
}

Window find_main_window()
{
    Window root_return = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(g_display, DefaultRootWindow(g_display), &root_return, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        const std::string title = title_of(children[i]);
        XWindowAttributes attributes;
        if (title.size() >= std::strlen(s_suffix) &&
            title.compare(title.size() - std::strlen(s_suffix), std::string::npos, s_suffix) == 0 &&
            XGetWindowAttributes(g_display, children[i], &attributes) && attributes.map_state == IsViewable)
            found = children[i];
    }
    if (children) XFree(children);
    return found;
}

bool popup_open(Window main)
{
    Window root_return = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    bool open = false;
    if (!XQueryTree(g_display, DefaultRootWindow(g_display), &root_return, &parent, &children, &count)) return false;
    for (unsigned int i = 0; i < count && !open; ++i) {
        XWindowAttributes attributes;
        open = children[i] != main && XGetWindowAttributes(g_display, children[i], &attributes) &&
               attributes.map_state == IsViewable && attributes.override_redirect;
    }
    if (children) XFree(children);
    return open;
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

// The screen over the window, as 8-bit RGB; written beside the target and
// renamed over it.
bool shot(Window window, const std::string& path)
{
    XWindowAttributes attributes;
    int sx = 0, sy = 0;
    if (!XGetWindowAttributes(g_display, window, &attributes) || !to_screen(window, 0, 0, sx, sy)) return false;
    XImage* image = XGetImage(g_display, DefaultRootWindow(g_display), sx, sy, unsigned(attributes.width),
                              unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image) return false;
    const int w = attributes.width, h = attributes.height;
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

int main(int argc, char** argv)
{
    std::vector<Step> steps;
    int host_at = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            host_at = i + 1;
            break;
        }
        if (arg == "--exit" || arg == "--popup") {
            steps.push_back({arg, ""});
            continue;
        }
        if (arg != "--title" && arg != "--click" && arg != "--type" && arg != "--key" && arg != "--shot")
            return usage(("unknown step '" + arg + "'").c_str());
        if (i + 1 >= argc) return usage(("step " + arg + " needs a value").c_str());
        steps.push_back({arg, argv[++i]});
    }
    if (host_at < 0 || host_at >= argc) return usage("no host command after '--'");
    g_display = XOpenDisplay(nullptr);
    if (!g_display) return usage("no display");
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(g_display, &event, &error, &major, &minor)) return usage("the X server has no XTest");

    g_host = fork();
    if (g_host == 0) {
        execv(argv[host_at], argv + host_at);
        std::perror("qd_host_gui_session: exec");
        _exit(127);
    }
    if (g_host < 0) return usage("cannot start the host");

    Window window = 0;
    if (!wait_for([&] { return (window = find_main_window()) != 0; }, "the main window")) return 1;
    for (const Step& step : steps) {
        bool done = true;
        if (step.name == "--title") {
            done = wait_for([&] { return title_of(window) == step.value; }, "the title '" + step.value + "'");
            if (done) std::printf("title: %s\n", step.value.c_str());
        } else if (step.name == "--click") {
            int x = 0, y = 0, sx = 0, sy = 0;
            done = std::sscanf(step.value.c_str(), "%d,%d", &x, &y) == 2 && to_screen(window, x, y, sx, sy);
            if (done) {
                XTestFakeMotionEvent(g_display, -1, sx, sy, 0);
                XTestFakeButtonEvent(g_display, 1, True, 0);
                XTestFakeButtonEvent(g_display, 1, False, 0);
                XSync(g_display, False);
            }
        } else if (step.name == "--type") {
            done = type(step.value);
        } else if (step.name == "--key") {
            done = chord(step.value);
        } else if (step.name == "--popup") {
            done = wait_for([&] { return popup_open(window); }, "a menu to open");
        } else if (step.name == "--shot") {
            done = shot(window, step.value);
            if (done) std::printf("wrote %s\n", step.value.c_str());
        } else if (step.name == "--exit") {
            done = wait_for([] { return !host_running(); }, "the host to exit");
        }
        std::fflush(stdout);
        if (!done) {
            std::fprintf(stderr, "qd_host_gui_session: step %s %s failed\n", step.name.c_str(), step.value.c_str());
            if (host_running()) kill(g_host, SIGTERM);
            waitpid(g_host, nullptr, 0);
            return 1;
        }
    }
    if (host_running()) {
        kill(g_host, SIGTERM);
        waitpid(g_host, nullptr, 0);
        std::fprintf(stderr, "qd_host_gui_session: the host was still running after the last step\n");
        return 1;
    }
    XCloseDisplay(g_display);
    return g_host_status;
}
