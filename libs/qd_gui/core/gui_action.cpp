/*
 * Turns a shortcut text into modifier and mouse-button flags plus up to two key codes, and later
 * compares these with the event being handled. The constructor does the parsing, and
 * is_shortcut_pressed then needs only the parsed fields and Gui's event state. Parsing also
 * rebuilds the text in one canonical form, so shortcuts written in different orders read alike.
 * Matching does not run anything: whoever finds a match has to invoke call itself.
 */
#include "qd_gui/core/gui_action.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>

#include <cstring>

#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_widget.h"

CORE_IMPLEMENT_CLASS(GuiAction, EventObject)

namespace {

const bool s_classes_made = (GuiAction::class_info(), true);

// One spelling of a key. alternate is the keypad's code for the same character, or 0 when there is
// none.
struct KeyToken {
    const char* token;
    int key;
    int alternate;
};

// Tokens must be lower case, because the text is lowered before the lookup. Plus needs a word
// since '+' separates the pieces.
const KeyToken s_tokens[] = {
    {"bkspace", FL_BackSpace, 0}, {"tab", FL_Tab, 0}, {"enter", FL_Enter, 0}, {"pause", FL_Pause, 0},
    {"slock", FL_Scroll_Lock, 0}, {"esc", FL_Escape, 0}, {"home", FL_Home, 0}, {"end", FL_End, 0},
    {"left", FL_Left, 0}, {"up", FL_Up, 0}, {"right", FL_Right, 0}, {"down", FL_Down, 0},
    {"pgup", FL_Page_Up, 0}, {"pgdown", FL_Page_Down, 0}, {"print", FL_Print, 0}, {"insert", FL_Insert, 0},
    {"menu", FL_Menu, 0}, {"help", FL_Help, 0}, {"numlock", FL_Num_Lock, 0}, {"capslock", FL_Caps_Lock, 0},
    {"lmeta", FL_Meta_L, 0}, {"rmeta", FL_Meta_R, 0}, {"del", FL_Delete, 0},
    {"plus", '+', FL_KP + '+'}, {"add", '+', FL_KP + '+'}, {"minus", '-', FL_KP + '-'},
    {"subtract", '-', FL_KP + '-'}, {"*", '*', FL_KP + '*'}, {"multiply", '*', FL_KP + '*'},
    {"/", '/', FL_KP + '/'}, {"devide", '/', FL_KP + '/'}, {"decimal", '.', FL_KP + '.'}, {"space", ' ', 0},
};

// The key's name in the canonical text; other keys give their own character.
CoreString key_name(const int& key)
{
    static const struct {
        int key;
        const char* name;
    } names[] = {
        {' ', "space"}, {'+', "plus"}, {'-', "minus"}, {FL_BackSpace, "backspace"}, {FL_Tab, "tab"},
        {FL_Enter, "enter"}, {FL_Pause, "pause"}, {FL_Scroll_Lock, "slock"}, {FL_Escape, "esc"}, {FL_Home, "home"},
        {FL_Left, "left"}, {FL_Up, "up"}, {FL_Right, "right"}, {FL_Down, "down"}, {FL_Page_Up, "pgup"},
        {FL_Page_Down, "pgdown"}, {FL_End, "end"}, {FL_Print, "print"}, {FL_Insert, "insert"}, {FL_Menu, "menu"},
        {FL_Help, "help"}, {FL_Num_Lock, "numlock"}, {FL_Caps_Lock, "capslock"}, {FL_Meta_L, "lmeta"},
        {FL_Meta_R, "rmeta"}, {FL_Delete, "del"},
    };
    // Searched before the character rule below: space, '+' and '-' are under 256 too and would
    // come out as themselves, and a bare '+' would read as a separator.
    for (const auto& n : names) {
        if (n.key == key) return CoreString(n.name);
    }
    if (key > FL_F && key <= FL_F + 12) {
        // Zero-filled, so the text is terminated at either length: FL_F + 5 gives "f5", and FL_F +
        // 12 gives '1' and then '0' + 2, "f12".
        char text[4] = {'f', 0, 0, 0};
        const int n = key - FL_F;
        if (n < 10) text[1] = char('0' + n);
        else text[1] = '1', text[2] = char('0' + n - 10);
        return CoreString(text);
    }
    if (key > 0 && key < 256) {
        const char c = static_cast<char>(key);
        return CoreString(&c, 1);
    }
    // Codes with neither a name nor a character give an empty text.
    return CoreString();
}

} // namespace

GuiAction::GuiAction(GuiWidget& widget, const CoreString& name, Callback callback, const CoreString& shortcut,
                     const CoreString& tooltip, void* data, const GuiImage* icon)
    : m_widget(&widget), m_name(name), m_tooltip(tooltip), m_data(data), m_icon(icon),
      m_callback(callback)
{
    parse_shortcut(shortcut);
}

void GuiAction::parse_shortcut(const CoreString& text)
{
    // Everything is reset first, so parsing again leaves nothing of the previous shortcut.
    m_key = m_alternate_key = 0;
    m_ctrl = m_shift = m_alt = m_left_mouse = m_middle_mouse = m_right_mouse = false;
    if (text.is_empty()) {
        m_shortcut = CoreString();
        return;
    }
    const CoreVector<CoreString> pieces = text.get_lower_case().split("+ ");
    // Reads at most four pieces, enough for three modifiers and a key; later ones are ignored.
    for (unsigned int i = 0; i < pieces.get_count() && i < 4; ++i) {
        const CoreString& p = pieces[i];
        if (p == "ctrl") m_ctrl = true;
        else if (p == "shift") m_shift = true;
        else if (p == "alt") m_alt = true;
        else if (p == "leftmouse") m_left_mouse = true;
        else if (p == "rightmouse") m_right_mouse = true;
        else if (p == "midmouse") m_middle_mouse = true;
        else {
            bool found = false;
            // The table goes first so that "*" and "/" get their keypad alternate, which the
            // single-character rule below would not give them.
            for (const KeyToken& t : s_tokens) {
                if (p == t.token) {
                    m_key = t.key;
                    if (t.alternate) m_alternate_key = t.alternate;
                    found = true;
                    break;
                }
            }
            if (found) continue;
            // The length check keeps a plain "f" for the single-character rule. "f5" gives FL_F +
            // 5, and "f12" gives FL_F + 10 + 2.
            if (p.get_length() == 2 && p[0] == 'f' && p[1] >= '1' && p[1] <= '9') {
                m_key = FL_F + (p[1] - '0');
            } else if (p.get_length() == 3 && p[0] == 'f' && p[1] == '1' && p[2] >= '0' && p[2] <= '2') {
                m_key = FL_F + 10 + (p[2] - '0');
            } else if (p.get_length() == 1) {
                // Going through unsigned char keeps bytes above 127 from becoming negative key
                // codes.
                m_key = static_cast<unsigned char>(p[0]);
                // A digit also matches on the keypad: "5" stores '5' and FL_KP + '5'.
                if (p[0] >= '0' && p[0] <= '9') m_alternate_key = FL_KP + p[0];
            }
        }
    }
    // The canonical text: the flags in a fixed order, then the key, each
    // piece title-cased and joined with '+'.
    CoreString canonical;
    const struct {
        bool set;
        const char* name;
    } flags[] = {{m_ctrl, "ctrl"},           {m_shift, "shift"},           {m_alt, "alt"},
                 {m_left_mouse, "leftmouse"}, {m_middle_mouse, "midmouse"}, {m_right_mouse, "rightmouse"}};
    // The order comes from this array and not from the input: "shift+ctrl+s" is collected as "ctrl
    // + shift + s" and ends as "Ctrl+Shift+S".
    for (const auto& f : flags) {
        if (!f.set) continue;
        if (!canonical.is_empty()) canonical += " + ";
        canonical += f.name;
    }
    if (m_key) {
        canonical += " + ";
        canonical += key_name(m_key);
    }
    m_shortcut = CoreString();
    const CoreVector<CoreString> parts = canonical.split("+ ");
    for (unsigned int i = 0; i < parts.get_count(); ++i) {
        if (i > 0) m_shortcut += "+";
        m_shortcut += parts[i].get_title();
    }
}

bool GuiAction::call(GuiWidget& widget) const
{
    // False means only that no callback is set; it says nothing about what a callback did.
    if (!m_callback) return false;
    // Passes on the widget given by the caller, which need not be m_widget.
    m_callback(widget, *this, m_data);
    return true;
}

bool GuiAction::is_shortcut_pressed() const
{
    // Each flag must equal the event's state, not merely be present: Ctrl+S does not match while
    // Shift is also held. Meta and the lock keys are not compared, so Caps Lock does not get in
    // the way.
    if (m_ctrl != Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_CTRL)) return false;
    if (m_shift != Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_SHIFT)) return false;
    if (m_alt != Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_ALT)) return false;
    if (m_left_mouse != Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_BUTTON_LEFT)) return false;
    if (m_middle_mouse != Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_BUTTON_MIDDLE)) return false;
    if (m_right_mouse != Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_BUTTON_RIGHT)) return false;
    // A shortcut made of modifiers or mouse buttons alone never matches here.
    if (!m_key && !m_alternate_key) return false;
    const int key = Gui::get_last_key_pressed();
    // The non-zero tests keep an unset code from matching an event whose key is 0. FLTK reports
    // letter keys unshifted, which fits the lower-case codes stored by the parser.
    return (m_key && key == m_key) || (m_alternate_key && key == m_alternate_key);
}
