/*
 * Answers questions about the pointer, buttons, keys, pen, screen and clipboard, mostly from
 * FLTK's global state, with Xlib called directly to move the pointer. Two sources are mixed: some
 * calls ask the device at the moment of the call, while others read the FLTK event being handled
 * and mean something only inside its handler. Hit tests take the live pointer position, add the
 * window's screen position to widget coordinates and end in one inclusive rectangle test. The name
 * lookups scan static tables built from the enumerators. The mutable state kept here is the
 * clipboard signature and the flag that its change notice is registered.
 */
#include "qd_gui/core/gui.h"

#include <FL/Fl.H>
#include <FL/Fl_Tooltip.H>
#include <FL/Fl_Window.H>
#include <FL/filename.H>
#include <FL/x.H>

#include "qd_gui/core/gui_pen_tablet.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/core/private/gui_class_names.h"

const CoreClassInfo& Gui::class_info()
{
    // Made on the first call, so static initialisers elsewhere may ask for it in any order.
    // Evaluating the base's class_info() as an argument makes the parent's descriptor exist first.
    static const CoreClassInfo* s_info =
        CoreClassInfo::new_class("Gui", &Gui::___class_destructor__, &CoreBaseType::class_info(), nullptr);
    return *s_info;
}

void Gui::___class_destructor__(void* object, const bool& is_array)
{
    // The flag must tell how the object was allocated: delete on an array, or delete[] on a single
    // object, is undefined behaviour. The cast restores the type that void* lost, without which no
    // destructor could run.
    if (is_array) delete[] static_cast<Gui*>(object);
    else delete static_cast<Gui*>(object);
}

CoreString Gui::clipboard_signature;

namespace {

// Runs class_info() during static initialisation for its side effect; the comma operator then
// yields the true that is stored.
const bool s_classes_made = (Gui::class_info(), true);

struct Named {
    int value;
    const char* name;
};

// Linear search in which the first match wins. N is deduced from the array, so a table can grow
// without a count to update. The results are string literals or the caller's fallback and must not
// be freed.
template <size_t N> const char* name_of(const Named (&table)[N], const int& value, const char* other)
{
    for (const Named& n : table) {
        if (n.value == value) return n.name;
    }
    return other;
}

// Pairs the enumerator's value with its own spelling, so the two cannot drift apart:
// QD_NAMED(KEY_ID_TAB) becomes {65289, "KEY_ID_TAB"}.
#define QD_NAMED(id) {Gui::id, #id}
const Named s_key_names[] = {
    QD_NAMED(KEY_ID_BACKSPACE), QD_NAMED(KEY_ID_TAB), QD_NAMED(KEY_ID_ENTER), QD_NAMED(KEY_ID_PAUSE),
    QD_NAMED(KEY_ID_SCROLL_LOCK), QD_NAMED(KEY_ID_ESCAPE), QD_NAMED(KEY_ID_HOME), QD_NAMED(KEY_ID_LEFT),
    QD_NAMED(KEY_ID_UP), QD_NAMED(KEY_ID_RIGHT), QD_NAMED(KEY_ID_DOWN), QD_NAMED(KEY_ID_PAGE_UP),
    QD_NAMED(KEY_ID_PAGE_DOWN), QD_NAMED(KEY_ID_END), QD_NAMED(KEY_ID_PRINT), QD_NAMED(KEY_ID_INSERT),
    QD_NAMED(KEY_ID_MENU), QD_NAMED(KEY_ID_HELP), QD_NAMED(KEY_ID_NUM_LOCK), QD_NAMED(KEY_ID_KEYPAD_ENTER),
    QD_NAMED(KEY_ID_KEYPAD_MULTIPLY), QD_NAMED(KEY_ID_KEYPAD_ADD), QD_NAMED(KEY_ID_KEYPAD_SUBTRACT),
    QD_NAMED(KEY_ID_KEYPAD_DECIMAL), QD_NAMED(KEY_ID_KEYPAD_DEVIDE), QD_NAMED(KEY_ID_KEYPAD_0),
    QD_NAMED(KEY_ID_KEYPAD_1), QD_NAMED(KEY_ID_KEYPAD_2), QD_NAMED(KEY_ID_KEYPAD_3), QD_NAMED(KEY_ID_KEYPAD_4),
    QD_NAMED(KEY_ID_KEYPAD_5), QD_NAMED(KEY_ID_KEYPAD_6), QD_NAMED(KEY_ID_KEYPAD_7), QD_NAMED(KEY_ID_KEYPAD_8),
    QD_NAMED(KEY_ID_KEYPAD_9), QD_NAMED(KEY_ID_F1), QD_NAMED(KEY_ID_F2), QD_NAMED(KEY_ID_F3), QD_NAMED(KEY_ID_F4),
    QD_NAMED(KEY_ID_F5), QD_NAMED(KEY_ID_F6), QD_NAMED(KEY_ID_F7), QD_NAMED(KEY_ID_F8), QD_NAMED(KEY_ID_F9),
    QD_NAMED(KEY_ID_F10), QD_NAMED(KEY_ID_F11), QD_NAMED(KEY_ID_F12), QD_NAMED(KEY_ID_LEFT_SHIFT),
    QD_NAMED(KEY_ID_RIGHT_SHIFT), QD_NAMED(KEY_ID_LEFT_CONTROL), QD_NAMED(KEY_ID_RIGHT_CONTROL),
    QD_NAMED(KEY_ID_CAPS_LOCK), QD_NAMED(KEY_ID_LEFT_META), QD_NAMED(KEY_ID_RIGHT_META), QD_NAMED(KEY_ID_LEFT_ALT),
    QD_NAMED(KEY_ID_RIGHT_ALT), QD_NAMED(KEY_ID_DELETE)};
// One bit per entry, and the lookup compares whole values: a combined state such as Shift with
// Ctrl, 0x50000, finds no name and gives the unknown text.
const Named s_modifier_names[] = {
    QD_NAMED(MODIFIER_KEY_ID_SHIFT), QD_NAMED(MODIFIER_KEY_ID_CAPS_LOCK), QD_NAMED(MODIFIER_KEY_ID_CTRL),
    QD_NAMED(MODIFIER_KEY_ID_ALT), QD_NAMED(MODIFIER_KEY_ID_NUM_LOCK), QD_NAMED(MODIFIER_KEY_ID_META),
    QD_NAMED(MODIFIER_KEY_ID_SCROLL_LOCK), QD_NAMED(MODIFIER_KEY_ID_BUTTON_LEFT),
    QD_NAMED(MODIFIER_KEY_ID_BUTTON_MIDDLE), QD_NAMED(MODIFIER_KEY_ID_BUTTON_RIGHT)};
const Named s_button_names[] = {QD_NAMED(MOUSE_BUTTON_ID_LEFT), QD_NAMED(MOUSE_BUTTON_ID_MIDDLE),
                                QD_NAMED(MOUSE_BUTTON_ID_RIGHT)};
const Named s_cursor_names[] = {
    QD_NAMED(MOUSE_CURSOR_DEFAULT), QD_NAMED(MOUSE_CURSOR_NO_ENTRY), QD_NAMED(MOUSE_CURSOR_MOVE),
    QD_NAMED(MOUSE_CURSOR_HAND), QD_NAMED(MOUSE_CURSOR_ARROW), QD_NAMED(MOUSE_CURSOR_HELP),
    QD_NAMED(MOUSE_CURSOR_CROSS), QD_NAMED(MOUSE_CURSOR_WAIT), QD_NAMED(MOUSE_CURSOR_INSERT),
    QD_NAMED(MOUSE_CURSOR_NS), QD_NAMED(MOUSE_CURSOR_WE), QD_NAMED(MOUSE_CURSOR_NWSE), QD_NAMED(MOUSE_CURSOR_NESW),
    QD_NAMED(MOUSE_CURSOR_NONE)};
const Named s_device_names[] = {QD_NAMED(DEVICE_MOUSE), QD_NAMED(DEVICE_STYLUS), QD_NAMED(DEVICE_ERASER),
                                QD_NAMED(DEVICE_AIRBRUSH), QD_NAMED(DEVICE_TOUCH)};
const Named s_depth_names[] = {QD_NAMED(COLOR_DEPTH_RGB), QD_NAMED(COLOR_DEPTH_RGBA), QD_NAMED(COLOR_DEPTH_L),
                               QD_NAMED(COLOR_DEPTH_LA), QD_NAMED(COLOR_DEPTH_A)};
#undef QD_NAMED

bool inside(const int& px, const int& py, const int& x, const int& y, const int& w, const int& h)
{
    // Both ends count: x = 5 with w = 10 accepts 5 to 15, which is eleven positions. Touching
    // neighbours therefore share an edge, and a rectangle of size zero still contains its corner
    // point.
    return x <= px && px <= x + w && y <= py && py <= y + h;
}

// The screen position of the window holding the widget, (0, 0) without one.
bool window_origin(const GuiWidget* widget, int& wx, int& wy)
{
    // Zeroed before any return, so a caller may ignore the result and still add the offsets.
    wx = wy = 0;
    const GuiWindow* window = widget ? widget->get_window() : nullptr;
    if (!window) return false;
    // A window's own position is already in screen coordinates. Adding it again would count it
    // twice, so the origin stays (0, 0) when the widget is the window itself.
    if (window != widget) wx = window->get_x(), wy = window->get_y();
    return true;
}

// The deepest visible descendant of w under the pointer; later children lie on top.
GuiWidget* descend(GuiWidget* w, const int& wx, const int& wy, const int& px, const int& py)
{
    GuiWidget* result = w;
    // A hit does not end the loop: a later sibling overwrites an earlier one. With no hit at all,
    // w itself is the answer.
    for (GuiWidget* child : w->get_children()) {
        // A menu is a child of its owner but lives in a window of its own,
        // at screen coordinates.
        if (!child->is_visible() || gui_is_kind_named(*child, "GuiMenu")) continue;
        // Child positions count from the window and not from the parent, so wx and wy pass down
        // the recursion unchanged. A child reaching outside its parent is found only where the
        // parent is hit too.
        if (!inside(px, py, child->get_x() + wx, child->get_y() + wy, child->get_width(), child->get_height()))
            continue;
        result = child->get_children().get_count() > 0 ? descend(child, wx, wy, px, py) : child;
    }
    return result;
}

bool s_clipboard_notice_registered = false;

void on_clipboard_changed(int source, void*)
{
    // FLTK passes 1 for the clipboard and 0 for the selection buffer. Merely selecting text must
    // not drop the signature.
    if (source == 1) Gui::clipboard_signature = CoreString();
}

} // namespace

// ---- Names ------------------------------------------------------------------------------------------------------

const char* Gui::get_key_id_name(const int& value) { return name_of(s_key_names, value, "KEY_ID_UNKNOWN"); }

const char* Gui::get_modifier_key_id_name(const int& value)
{
    return name_of(s_modifier_names, value, "MODIFIER_KEY_ID_UNKNOWN");
}

const char* Gui::get_mouse_button_id_name(const int& value)
{
    return name_of(s_button_names, value, "MOUSE_BUTTON_ID_UNKNOWN");
}

const char* Gui::get_mouse_cursor_name(const int& value) { return name_of(s_cursor_names, value, "MOUSE_CURSOR_UNKNOWN"); }

const char* Gui::get_device_id_name(const int& value) { return name_of(s_device_names, value, "DEVICE_UNKNOWN"); }

const char* Gui::get_channel_depth_name(const int& value) { return name_of(s_depth_names, value, "COLOR_DEPTH_UNKNOWN"); }

unsigned int Gui::get_channel_count_by_color_depth(const ColorDepth& depth)
{
    switch (depth) {
    case COLOR_DEPTH_RGB: return 3;
    case COLOR_DEPTH_RGBA: return 4;
    case COLOR_DEPTH_L: return 1;
    case COLOR_DEPTH_LA: return 2;
    case COLOR_DEPTH_A: return 1;
    }
    // Reached when a number outside the enumeration was cast to ColorDepth. Callers that divide by
    // the count have to expect 0.
    return 0;
}

// ---- Mouse position -----------------------------------------------------------------------------------------------

void Gui::get_mouse_screen_position(int& x, int& y) { Fl::get_mouse(x, y); }

// Queries the pointer anew on each call. Code that needs a matching x and y should use
// get_mouse_screen_position, since the pointer can move between two separate calls.
int Gui::get_mouse_screen_position_x()
{
    int x, y;
    get_mouse_screen_position(x, y);
    return x;
}

int Gui::get_mouse_screen_position_y()
{
    int x, y;
    get_mouse_screen_position(x, y);
    return y;
}

int Gui::set_mouse_screen_position(const int& x, const int& y)
{
    // A pen reports absolute positions: the pointer is not moved under it.
    if (get_device_type() != DEVICE_MOUSE) return -1;
    // Opens the X connection if no window has done so yet; fl_display is unusable before that.
    fl_open_display();
    if (!fl_display) return -1;
    // The earlier setting is remembered, so tooltips that were already switched off stay off after
    // the move.
    const bool tooltips = Fl_Tooltip::enabled();
    if (tooltips) Fl_Tooltip::disable();
    // With no source window and the root window as destination, x and y are taken as absolute
    // screen coordinates.
    const int moved = XWarpPointer(fl_display, None, RootWindow(fl_display, fl_screen), 0, 0, 0, 0, x, y);
    // Xlib buffers requests. Without the flush the pointer would not move until something else
    // sends the buffer.
    XFlush(fl_display);
    if (tooltips) Fl_Tooltip::enable();
    if (moved == BadWindow) return -1;
    // FLTK refreshes these only when the next event arrives. Setting them by hand lets
    // get_relative_mouse_coords see the new position within the same handler.
    Fl::e_x_root = x;
    Fl::e_y_root = y;
    return 0;
}

void Gui::get_absolute_mouse_coords(const GuiWidget* widget, int& x, int& y)
{
    get_mouse_screen_position(x, y);
    const GuiWindow* window = widget ? widget->get_window() : nullptr;
    // With the pointer at 500 and the window at 300, x becomes 200. The widget serves only to find
    // the window; its own position is not subtracted.
    if (window) x -= window->get_x(), y -= window->get_y();
}

int Gui::get_absolute_mouse_x(const GuiWidget* widget)
{
    int x, y;
    get_absolute_mouse_coords(widget, x, y);
    return x;
}

int Gui::get_absolute_mouse_y(const GuiWidget* widget)
{
    int x, y;
    get_absolute_mouse_coords(widget, x, y);
    return y;
}

void Gui::get_relative_mouse_coords(const GuiWidget* widget, int& x, int& y)
{
    x = y = 0;
    const GuiWindow* window = widget ? widget->get_window() : nullptr;
    if (!window) return;
    // Uses the event's position and not the live pointer, so repeated calls while handling one
    // event agree even if the mouse has moved on.
    x = Fl::event_x_root() - window->get_x();
    y = Fl::event_y_root() - window->get_y();
    // With the event at 500, the window at 300 and the widget at 40, x is 160. For a window the
    // first subtraction already reached its own corner.
    if (window != widget) x -= widget->get_x(), y -= widget->get_y();
}

int Gui::get_relative_mouse_x(const GuiWidget* widget)
{
    int x, y;
    get_relative_mouse_coords(widget, x, y);
    return x;
}

int Gui::get_relative_mouse_y(const GuiWidget* widget)
{
    int x, y;
    get_relative_mouse_coords(widget, x, y);
    return y;
}

int Gui::get_mouse_dx() { return Fl::event_dx(); }

int Gui::get_mouse_dy() { return Fl::event_dy(); }

bool Gui::is_mouse_over_widget(const GuiWidget* widget)
{
    if (!widget) return false;
    int px, py, wx, wy;
    get_mouse_screen_position(px, py);
    // The result is ignored on purpose: without a window the offsets are 0 and the widget's
    // position is tested as a screen position.
    window_origin(widget, wx, wy);
    return inside(px, py, widget->get_x() + wx, widget->get_y() + wy, widget->get_width(), widget->get_height());
}

// x and y are window coordinates, not offsets from the widget's corner. The widget only selects
// the window, and a null one makes the region a screen region.
bool Gui::is_mouse_over_region(const GuiWidget* widget, const int& x, const int& y, const int& w, const int& h)
{
    int px, py;
    get_mouse_screen_position(px, py);
    const GuiWindow* window = widget ? widget->get_window() : nullptr;
    const int wx = window ? window->get_x() : 0, wy = window ? window->get_y() : 0;
    return inside(px, py, x + wx, y + wy, w, h);
}

// rect must point to four ints in the order x, y, width, height.
bool Gui::is_mouse_over_region(const GuiWidget* widget, const int* rect)
{
    if (!rect) return false;
    return is_mouse_over_region(widget, rect[0], rect[1], rect[2], rect[3]);
}

bool Gui::is_mouse_over_screen_region(const int& x, const int& y, const int& w, const int& h)
{
    int px, py;
    get_mouse_screen_position(px, py);
    return inside(px, py, x, y, w, h);
}

GuiWidget* Gui::get_below_mouse_widget()
{
    int px, py;
    get_mouse_screen_position(px, py);
    GuiWindow* candidate = nullptr;
    for (Fl_Window* fl = Fl::first_window(); fl; fl = Fl::next_window(fl)) {
        // Relies on each FLTK window carrying either null or a GuiWidget pointer as its user data:
        // the kind check on the next line already calls through it.
        GuiWidget* widget = static_cast<GuiWidget*>(fl->user_data());
        if (!widget || !widget->is_kindof(GuiWindow::class_info())) continue;
        if (!inside(px, py, fl->x(), fl->y(), fl->w(), fl->h())) continue;
        GuiWindow* window = static_cast<GuiWindow*>(widget);
        const GuiWindow* root = window->get_root_window();
        // A hit in a window rooted in a floating window ends the search at once. Other hits only
        // replace the candidate, so among those the last in FLTK's window order is used.
        if (root && gui_is_kind_named(*root, "GuiFloatingWindow")) {
            return descend(window, window->get_x(), window->get_y(), px, py);
        }
        candidate = window;
    }
    // When no visible child is hit, descend gives back the window itself. Null means that no
    // window of the toolkit lies under the pointer.
    return candidate ? descend(candidate, candidate->get_x(), candidate->get_y(), px, py) : nullptr;
}

// ---- Buttons and clicks ---------------------------------------------------------------------------------------------

Gui::MouseButtonId Gui::get_event_mouse_button()
{
    // FLTK reports mouse buttons as key codes counted from FL_Button, so FL_Button + 3 gives 3,
    // the right button. A keyboard key lands outside 1 to 3: Tab gives 33 and is reported as 4, a
    // value without an enumerator.
    const int b = Fl::event_key() - FL_Button;
    return b >= 1 && b <= 3 ? static_cast<MouseButtonId>(b) : static_cast<MouseButtonId>(4);
}

bool Gui::is_mouse_button_pressed(const MouseButtonId& button)
{
    switch (button) {
    case MOUSE_BUTTON_ID_LEFT: return is_modifier_pressed(MODIFIER_KEY_ID_BUTTON_LEFT);
    case MOUSE_BUTTON_ID_MIDDLE: return is_modifier_pressed(MODIFIER_KEY_ID_BUTTON_MIDDLE);
    case MOUSE_BUTTON_ID_RIGHT: return is_modifier_pressed(MODIFIER_KEY_ID_BUTTON_RIGHT);
    }
    // The 4 that get_event_mouse_button returns for other buttons ends here, so it never counts as
    // pressed.
    return false;
}

bool Gui::is_mouse_button_pressed()
{
    return (Fl::event_state() &
            (MODIFIER_KEY_ID_BUTTON_LEFT | MODIFIER_KEY_ID_BUTTON_MIDDLE | MODIFIER_KEY_ID_BUTTON_RIGHT)) != 0;
}

// FLTK counts the repeats, with 0 for a first click, hence the added 1.
unsigned int Gui::get_event_clicks_count() { return static_cast<unsigned int>(Fl::event_clicks() + 1); }

// On a fourth fast click FLTK's count is 3 and 3 % 3 is 0, so this is true while
// get_event_clicks_count returns 4. Do not mix the two kinds of test.
bool Gui::is_one_click() { return Fl::event_clicks() % 3 == 0; }

bool Gui::is_double_click() { return Fl::event_clicks() % 3 == 1; }

bool Gui::is_triple_click() { return Fl::event_clicks() % 3 == 2; }

// ---- Keyboard ----------------------------------------------------------------------------------------------------------

int Gui::get_last_key_pressed() { return Fl::event_key(); }

// True if the key was held during the current event; the key need not be the one that caused it.
bool Gui::is_key_pressed(int key) { return Fl::event_key(key) != 0; }

// Asks for the key's state now, which may already differ from the event being handled.
bool Gui::is_key_down(int key) { return Fl::get_key(key) != 0; }

// One shared bit is enough, so a mask of several modifiers would pass with just one of them held.
bool Gui::is_modifier_pressed(const ModifierKeyId& modifier) { return (Fl::event_state() & modifier) != 0; }

bool Gui::is_modifier_shift() { return is_modifier_pressed(MODIFIER_KEY_ID_SHIFT); }

bool Gui::is_modifier_ctrl() { return is_modifier_pressed(MODIFIER_KEY_ID_CTRL); }

bool Gui::is_modifier_alt() { return is_modifier_pressed(MODIFIER_KEY_ID_ALT); }

bool Gui::is_modifier_meta() { return is_modifier_pressed(MODIFIER_KEY_ID_META); }

bool Gui::is_modifier_caps_lock() { return is_modifier_pressed(MODIFIER_KEY_ID_CAPS_LOCK); }

bool Gui::is_modifier_num_lock() { return is_modifier_pressed(MODIFIER_KEY_ID_NUM_LOCK); }

bool Gui::is_modifier_scroll_lock() { return is_modifier_pressed(MODIFIER_KEY_ID_SCROLL_LOCK); }

bool Gui::is_modifier_button_left() { return is_modifier_pressed(MODIFIER_KEY_ID_BUTTON_LEFT); }

bool Gui::is_modifier_button_middle() { return is_modifier_pressed(MODIFIER_KEY_ID_BUTTON_MIDDLE); }

bool Gui::is_modifier_button_right() { return is_modifier_pressed(MODIFIER_KEY_ID_BUTTON_RIGHT); }

CoreString Gui::get_event_text()
{
    const char* text = Fl::event_text();
    const int length = Fl::event_length();
    // The length is passed along because event text may contain zero bytes, which would otherwise
    // cut it short.
    return text && length > 0 ? CoreString(text, length) : CoreString();
}

CoreString Gui::get_key_pressed_text()
{
    int deleted = 0;
    // False for keys that insert no text, such as function keys. The call advances FLTK's compose
    // state, so use it once per key event.
    if (!Fl::compose(deleted)) return CoreString();
    // Drops any pending compose sequence so that the next key starts afresh; the event's text is
    // still there to read.
    Fl::compose_reset();
    return get_event_text();
}

int Gui::get_count_of_next_character(const char& first_byte)
{
    // Where char is signed, 0xC3 would be -61 and pass the first test as ASCII. As unsigned it is
    // 195 and gives 2. Only this byte is examined, so the caller must check that the rest of the
    // character is present.
    const unsigned char b = static_cast<unsigned char>(first_byte);
    if (b < 0x80) return 1;
    if (b < 0xC0) return 1;  // a continuation byte cannot start a character
    if (b < 0xE0) return 2;
    if (b < 0xF0) return 3;
    if (b < 0xF8) return 4;
    // F8-FF start no character UTF-8 allows: one byte each.
    return 1;
}

// ---- Pen ---------------------------------------------------------------------------------------------------------------

Gui::DeviceId Gui::get_device_type() { return GuiPenTablet::get_state().device; }

float Gui::get_pressure()
{
    // A mouse has no pressure of its own, so a held button counts as full. With no button held,
    // the stored tablet pressure is returned even for the mouse.
    if (get_device_type() == DEVICE_MOUSE && is_mouse_button_pressed()) return 1.0f;
    return GuiPenTablet::get_state().pressure;
}

// The mouse gives 0 whatever tilt the tablet state still holds.
float Gui::get_x_tilt() { return get_device_type() == DEVICE_MOUSE ? 0.0f : GuiPenTablet::get_state().x_tilt; }

float Gui::get_y_tilt() { return get_device_type() == DEVICE_MOUSE ? 0.0f : GuiPenTablet::get_state().y_tilt; }

// ---- Screen and cursor -------------------------------------------------------------------------------------------------

int Gui::get_screen_width() { return Fl::w(); }

int Gui::get_screen_height() { return Fl::h(); }

RUzuzVec4<int> Gui::get_screen_bbox(int x, int y)
{
    int sx, sy, sw, sh;
    // FLTK falls back to its first screen when none contains the point. The result is position and
    // size, not two corners: a screen to the right of one 1920 wide starts at x = 1920 and reports
    // its own width.
    Fl::screen_xywh(sx, sy, sw, sh, Fl::screen_num(x, y));
    return RUzuzVec4<int>(sx, sy, sw, sh);
}

void Gui::set_mouse_cursor(const MouseCursorId& cursor)
{
    // Affects only the window FLTK lists first, and does nothing while no window is shown. The
    // cast holds because the enumerators carry FLTK's cursor codes.
    if (Fl_Window* front = Fl::first_window()) front->cursor(static_cast<Fl_Cursor>(cursor));
}

// ---- Clipboard and system ---------------------------------------------------------------------------------------------

void Gui::copy_to_clipboard(const CoreString& text, const char* signature)
{
    // Registered on the first copy, since until then this function has stored no signature that
    // could go stale.
    if (!s_clipboard_notice_registered) {
        Fl::add_clipboard_notify(&on_clipboard_changed, nullptr);
        s_clipboard_notice_registered = true;
    }
    // A null signature clears the old one; otherwise plain text would pass for the signed content
    // copied before it.
    clipboard_signature = signature ? CoreString(signature) : CoreString();
    // The final 1 selects the clipboard, 0 the selection buffer. FLTK keeps its own copy, so text
    // need not outlive the call.
    Fl::copy(text.get_data(), static_cast<int>(text.get_length()), 1);
}

void Gui::copy_to_selection_buffer(const CoreString& text)
{
    // Leaves clipboard_signature alone, as it describes the clipboard only.
    Fl::copy(text.get_data(), static_cast<int>(text.get_length()), 0);
}

void Gui::paste_from_clipboard()
{
    // Only requests the text: FLTK delivers it to the focused widget as an FL_PASTE event,
    // possibly after this returns. Without a focused widget nothing happens.
    if (Fl_Widget* focus = Fl::focus()) Fl::paste(*focus, 1, Fl::clipboard_plain_text);
}

void Gui::paste_from_selection_buffer()
{
    if (Fl_Widget* focus = Fl::focus()) Fl::paste(*focus, 0, Fl::clipboard_plain_text);
}

void Gui::open_uri(const CoreString& uri) { fl_open_uri(uri.get_data()); }
