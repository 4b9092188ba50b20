#pragma once
// The toolkit's input facade and its vocabulary: every value equals FLTK's
// own code, so it compares with FLTK's event state directly. All members
// are static; "the current event" is the FLTK event being handled, "now"
// the state of the device at the moment of the call.
// Coordinates: "screen" are FLTK's root coordinates, "absolute" are those of
// the window holding a widget (widget positions), "relative" are from the
// widget's own corner. GUI thread only.

#include "qd_base/core_base_object.h"
#include "qd_base/core_string.h"
#include "qd_math/ruzuz_vec.h"

class GuiWidget;

class Gui : public CoreBaseType {
public:
    static const CoreClassInfo& class_info();
    static void ___class_destructor__(void* object, const bool& is_array);

    enum KeyId : int {
        KEY_ID_BACKSPACE = 65288, KEY_ID_TAB = 65289, KEY_ID_ENTER = 65293, KEY_ID_PAUSE = 65299,
        KEY_ID_SCROLL_LOCK = 65300, KEY_ID_ESCAPE = 65307,
        KEY_ID_HOME = 65360, KEY_ID_LEFT = 65361, KEY_ID_UP = 65362, KEY_ID_RIGHT = 65363, KEY_ID_DOWN = 65364,
        KEY_ID_PAGE_UP = 65365, KEY_ID_PAGE_DOWN = 65366, KEY_ID_END = 65367,
        KEY_ID_PRINT = 65377, KEY_ID_INSERT = 65379, KEY_ID_MENU = 65383, KEY_ID_HELP = 65384,
        KEY_ID_NUM_LOCK = 65407,
        KEY_ID_KEYPAD_ENTER = 65421, KEY_ID_KEYPAD_MULTIPLY = 65450, KEY_ID_KEYPAD_ADD = 65451,
        KEY_ID_KEYPAD_SUBTRACT = 65453, KEY_ID_KEYPAD_DECIMAL = 65454, KEY_ID_KEYPAD_DEVIDE = 65455,
        KEY_ID_KEYPAD_0 = 65456, KEY_ID_KEYPAD_1, KEY_ID_KEYPAD_2, KEY_ID_KEYPAD_3, KEY_ID_KEYPAD_4,
        KEY_ID_KEYPAD_5, KEY_ID_KEYPAD_6, KEY_ID_KEYPAD_7, KEY_ID_KEYPAD_8, KEY_ID_KEYPAD_9,
        KEY_ID_F1 = 65470, KEY_ID_F2, KEY_ID_F3, KEY_ID_F4, KEY_ID_F5, KEY_ID_F6, KEY_ID_F7, KEY_ID_F8,
        KEY_ID_F9, KEY_ID_F10, KEY_ID_F11, KEY_ID_F12,
        KEY_ID_LEFT_SHIFT = 65505, KEY_ID_RIGHT_SHIFT = 65506, KEY_ID_LEFT_CONTROL = 65507,
        KEY_ID_RIGHT_CONTROL = 65508, KEY_ID_CAPS_LOCK = 65509, KEY_ID_LEFT_META = 65511,
        KEY_ID_RIGHT_META = 65512, KEY_ID_LEFT_ALT = 65513, KEY_ID_RIGHT_ALT = 65514, KEY_ID_DELETE = 65535
    };

    enum ModifierKeyId : int {
        MODIFIER_KEY_ID_SHIFT = 0x10000, MODIFIER_KEY_ID_CAPS_LOCK = 0x20000, MODIFIER_KEY_ID_CTRL = 0x40000,
        MODIFIER_KEY_ID_ALT = 0x80000, MODIFIER_KEY_ID_NUM_LOCK = 0x100000, MODIFIER_KEY_ID_META = 0x400000,
        MODIFIER_KEY_ID_SCROLL_LOCK = 0x800000, MODIFIER_KEY_ID_BUTTON_LEFT = 0x1000000,
        MODIFIER_KEY_ID_BUTTON_MIDDLE = 0x2000000, MODIFIER_KEY_ID_BUTTON_RIGHT = 0x4000000
    };

    enum MouseButtonId : int { MOUSE_BUTTON_ID_LEFT = 1, MOUSE_BUTTON_ID_MIDDLE = 2, MOUSE_BUTTON_ID_RIGHT = 3 };

    enum MouseCursorId : int {
        MOUSE_CURSOR_DEFAULT = 0, MOUSE_CURSOR_NO_ENTRY = 1, MOUSE_CURSOR_MOVE = 27, MOUSE_CURSOR_HAND = 31,
        MOUSE_CURSOR_ARROW = 35, MOUSE_CURSOR_HELP = 47, MOUSE_CURSOR_CROSS = 66, MOUSE_CURSOR_WAIT = 76,
        MOUSE_CURSOR_INSERT = 77, MOUSE_CURSOR_NS = 78, MOUSE_CURSOR_WE = 79, MOUSE_CURSOR_NWSE = 80,
        MOUSE_CURSOR_NESW = 81, MOUSE_CURSOR_NONE = 255
    };

    enum DeviceId : int { DEVICE_MOUSE = 0, DEVICE_STYLUS = 1, DEVICE_ERASER = 2, DEVICE_AIRBRUSH = 4, DEVICE_TOUCH = 5 };

    enum ColorDepth : int { COLOR_DEPTH_RGB = 0, COLOR_DEPTH_RGBA = 1, COLOR_DEPTH_L = 2, COLOR_DEPTH_LA = 3, COLOR_DEPTH_A = 4 };

    Gui() = default;
    Gui(const Gui&) = default;
    Gui(Gui&&) = default;
    Gui& operator=(const Gui&) = default;
    Gui& operator=(Gui&&) = default;
    ~Gui() = default;

    // The signature given with the last text this process put on the
    // clipboard; emptied when another program takes the clipboard.
    static CoreString clipboard_signature;

    // ---- Names of the vocabulary ----------------------------------------------------------
    static const char* get_key_id_name(const int& value);
    static const char* get_modifier_key_id_name(const int& value);
    static const char* get_mouse_button_id_name(const int& value);
    static const char* get_mouse_cursor_name(const int& value);
    static const char* get_device_id_name(const int& value);
    static const char* get_channel_depth_name(const int& value);
    static unsigned int get_channel_count_by_color_depth(const ColorDepth& depth);

    // ---- Mouse position --------------------------------------------------------------------
    // The pointer position now, in screen coordinates.
    static void get_mouse_screen_position(int& x, int& y);
    static int get_mouse_screen_position_x();
    static int get_mouse_screen_position_y();
    // Moves the pointer: 0, or -1 on failure or while a pen is the device.
    static int set_mouse_screen_position(const int& x, const int& y);
    // The pointer now in the coordinates of the widget's window (screen
    // coordinates without one).
    static void get_absolute_mouse_coords(const GuiWidget* widget, int& x, int& y);
    static int get_absolute_mouse_x(const GuiWidget* widget);
    static int get_absolute_mouse_y(const GuiWidget* widget);
    // The current event's position from the widget's corner; 0, 0 without window.
    static void get_relative_mouse_coords(const GuiWidget* widget, int& x, int& y);
    static int get_relative_mouse_x(const GuiWidget* widget);
    static int get_relative_mouse_y(const GuiWidget* widget);
    // The wheel movement of the current event.
    static int get_mouse_dx();
    static int get_mouse_dy();
    // The pointer now lies inside the widget's rectangle (its window's
    // position added); the right and bottom edges count as inside.
    static bool is_mouse_over_widget(const GuiWidget* widget);
    static bool is_mouse_over_region(const GuiWidget* widget, const int& x, const int& y, const int& w, const int& h);
    static bool is_mouse_over_region(const GuiWidget* widget, const int* rect);
    static bool is_mouse_over_screen_region(const int& x, const int& y, const int& w, const int& h);
    // The deepest visible widget under the pointer, or null.
    static GuiWidget* get_below_mouse_widget();

    // ---- Mouse buttons and clicks ------------------------------------------------------------
    // 1 left, 2 middle, 3 right, else 4.
    static MouseButtonId get_event_mouse_button();
    static bool is_mouse_button_pressed(const MouseButtonId& button);
    static bool is_mouse_button_pressed();
    // 1 for a single click.
    static unsigned int get_event_clicks_count();
    // FLTK's click count modulo 3: a fourth fast click is a single one again.
    static bool is_one_click();
    static bool is_double_click();
    static bool is_triple_click();

    // ---- Keyboard --------------------------------------------------------------------------------
    // The key of the current event.
    static int get_last_key_pressed();
    static bool is_key_pressed(int key);
    static bool is_key_down(int key);
    // The bit is set in the current event's state.
    static bool is_modifier_pressed(const ModifierKeyId& modifier);
    static bool is_modifier_shift();
    static bool is_modifier_ctrl();
    static bool is_modifier_alt();
    static bool is_modifier_meta();
    static bool is_modifier_caps_lock();
    static bool is_modifier_num_lock();
    static bool is_modifier_scroll_lock();
    static bool is_modifier_button_left();
    static bool is_modifier_button_middle();
    static bool is_modifier_button_right();
    static CoreString get_event_text();
    // The text the key press types, or empty.
    static CoreString get_key_pressed_text();
    // The byte length of the UTF-8 character starting with the byte (1 for
    // a byte that cannot start one).
    static int get_count_of_next_character(const char& first_byte);

    // ---- Pen -------------------------------------------------------------------------------------
    static DeviceId get_device_type();
    // 1 while the mouse is the device and a button is held, else the pen's.
    static float get_pressure();
    static float get_x_tilt();
    static float get_y_tilt();

    // ---- Screen and cursor -------------------------------------------------------------------------
    static int get_screen_width();
    static int get_screen_height();
    static RUzuzVec4<int> get_screen_bbox(int x, int y);
    static void set_mouse_cursor(const MouseCursorId& cursor);

    // ---- Clipboard and system ---------------------------------------------------------------------
    static void copy_to_clipboard(const CoreString& text, const char* signature);
    static void copy_to_selection_buffer(const CoreString& text);
    static void paste_from_clipboard();
    static void paste_from_selection_buffer();
    static void open_uri(const CoreString& uri);
};
