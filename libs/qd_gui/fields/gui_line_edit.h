#pragma once
// The single-line text field: an optional label left of a text box, UTF-8
// text edited with the keyboard and the mouse, cut, copy, paste and delete
// through keys and a context menu, and an optional list of candidate values
// offered in a popup below the field.
//
// Cursor and selection anchor are byte positions (-1: none); steps cover
// whole characters, a character's length coming from its first byte. A
// sequence cut short (by the end of the text, or by a byte that cannot
// continue it, as in invalid text pasted or set) counts as the bytes it
// has, so no step or deletion reaches past the text or into the next
// character, and the cursor always rests on a character start.
//
// Commit protocol: "EVT_ID_LINE_EDIT_KEY_PRESSED" after every editing or
// committing key and "EVT_ID_LINE_EDIT_VALUE_EDITED" on every key release
// and paste tell that the text is being edited; "EVT_ID_LINE_EDIT_CHANGED"
// that an edited text was committed (an enter key on a modified text, the
// loss of the focus with a text other than the committed one, a cut, a
// candidate validated); "EVT_ID_LINE_EDIT_VALIDATE" that an enter key
// confirmed an unmodified text (the reason in get_validation()). Escape
// brings the committed text back and announces no change.
//
// GUI thread only.

#include <memory>
#include <string>

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_widget.h"

class GuiLineEditCandidatePopup;
class GuiMenu;

class GuiLineEdit : public GuiWidget {
public:
    enum Style : int { STYLE_FLAT = 0, STYLE_ROUND = 1, STYLE_COUNT = 2 };
    enum Validation : int {
        VALIDATION_NONE = 0, VALIDATION_FOCUS_OUT = 1, VALIDATION_KEY_ENTER = 2, VALIDATION_KEY_RETURN = 3,
        VALIDATION_COUNT = 4
    };
    static const char* get_style_name(const Style& style);
    static const char* get_validation_name(const Validation& validation);

    // (x, y, w, h) is the text box; a label widens the widget to the left.
    GuiLineEdit(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h, const CoreString& label);
    // A field beside the other one, under the same parent and in the same
    // place, with every setting and text copied; the copy makes its own
    // candidate popup and context menu when it needs them.
    GuiLineEdit(const GuiLineEdit& other);
    GuiLineEdit& operator=(const GuiLineEdit&) = delete;
    CORE_DECLARE_CLASS(GuiLineEdit, GuiWidget)

    void show() override;
    void set_focus() override;
    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;

    // ---- Operations added, in slot order ------------------------------------------------
    // Filters typed characters by their first byte; all pass here.
    virtual bool is_allowed_key(int) const { return true; }
    virtual int get_label_width();
    virtual void set_null_value(const CoreString& value) { m_null_value = value; }
    virtual CoreString get_null_value() const { return m_null_value; }

    // ---- Text and selection ---------------------------------------------------------------
    // Line feeds become blanks, carriage returns go; no event. modified
    // sets the modified flag.
    void set_text(const CoreString& text, const bool& modified);
    const CoreString& get_text() const { return m_text; }
    CoreString get_selected_text() const;
    bool split_selection(CoreString& before, CoreString& selected, CoreString& after) const;
    void select_all();
    void select_end();
    void deselect_all();
    void set_cursor_on_mouse();
    void focus_on_cursor();
    void align_text_on_the_right();
    // Latches to true once the text differs from the committed one.
    const bool& is_modified() const;
    bool is_read_only() const { return m_read_only; }
    void set_read_only(const bool& read_only, const bool& greyed);
    const Validation& get_validation() const { return m_validation; }

    // ---- Label and appearance ---------------------------------------------------------------
    // The text box keeps its place and width.
    void set_label(const CoreString& label);
    const CoreString& get_label() const { return m_label; }
    void set_style(const Style& style);
    const Style& get_style() const { return m_style; }
    void set_roundness(const Roundness& roundness);
    const Roundness& get_roundness() const { return m_roundness; }
    void set_background_color(const GuiColorScheme::Role& role);
    const GuiColorScheme::Role& get_background_color() const { return m_background_role; }
    void set_draw_decoration(const bool& draw);
    const bool& is_draw_decoration() const { return m_draw_decoration; }
    void set_text_font(const GuiFont& font) { m_text_font = font; }
    const GuiFont& get_text_font() const { return m_text_font; }
    void set_custom_color_text(const unsigned char& r, const unsigned char& g, const unsigned char& b);
    void get_custom_color_text(unsigned char& r, unsigned char& g, unsigned char& b) const;
    void set_use_custom_color_text(const bool& use) { m_use_custom_text_color = use; }
    const bool& is_use_custom_color_text() const { return m_use_custom_text_color; }
    void set_offset_position_text(const unsigned& x, const unsigned& y);
    void set_null_label(const CoreString& label) { m_null_label = label; }
    const CoreString& get_null_label() const { return m_null_label; }
    void set_item_data(void* data) { m_item_data = data; }
    void* get_item_data() const { return m_item_data; }
    void set_force_display_cursor(const bool& force);
    void set_disable_characters_group(const bool& disable) { m_disable_characters_group = disable; }
    const bool& is_disable_characters_group() const { return m_disable_characters_group; }
    void set_is_align_text_on_the_right(const bool& align) { m_align_text_on_the_right = align; }
    GuiMenu* get_popup_menu() const { return m_popup_menu; }

    // ---- Candidates ---------------------------------------------------------------------------
    void set_candidate_values(const CoreBasicArray<CoreString>& values);
    void set_candidate_values(const CoreBasicArray<CoreString>& values, const CoreBasicArray<void*>& data);
    void add_candidate_value(const CoreString& value, void* data);
    void remove_all_candidate_values();
    CoreBasicArray<CoreString> get_candidate_values() const;
    void set_canditates_popup_max_line_count(int count) { m_candidates_max_lines = count; }
    void enable_canditates_popup_on_keypressed(bool enable) { m_candidates_on_key = enable; }
    // The context menu at the pointer; returns when it closes.
    void popup_menu();

    static const CoreVector<char>& get_characters_groupe();
    static bool is_characters_group(const char& c);

protected:
    ~GuiLineEdit() override;

    virtual void on_focus_in();
    virtual void on_focus_out();
    virtual void on_changed();
    virtual void on_validate(const Validation& validation);

    const CoreString& get_previous_text() const { return m_previous_text; }
    void valid_text_selection();
    void show_canditates_popup(bool up_to_cursor);
    int on_edit_copy(bool cut);
    int on_edit_cut();
    int on_edit_paste();
    int on_edit_delete();
    int do_paste(const CoreString& text);

    void get_text_size_special_char(const CoreString& text, int& w, int& h) const;
    int get_cursor_index_from_mouse(const int& mouse_x);
    unsigned int get_next_character_increment(const int& pos) const;
    unsigned int get_previous_character_increment(const int& pos) const;
    int get_next_group_position(const int& pos) const;
    int get_previous_group_position(const int& pos) const;
    int get_character_count_from_position(const int& pos) const;
    int get_position_from_character_count(const int& count) const;
    static void replace_char(CoreString& text, const CoreString& what, const CoreString& with);
    // The measured width of the first length bytes, as get_text_size_special_char gives it.
    int text_width(const int& length) const;

    // ---- Fields -------------------------------------------------------------------------------------
    Style m_style = STYLE_ROUND;
    Roundness m_roundness = ROUNDNESS_ALL;
    CoreString m_text;
    CoreString m_previous_text;
    void* m_item_data = nullptr;
    mutable bool m_modified = false;
    bool m_draw_decoration = true;
    GuiColorScheme::Role m_background_role = GuiColorScheme::ROLE_BASE;
    CoreString m_label;
    GuiFont m_text_font;
    Validation m_validation = VALIDATION_NONE;
    bool m_read_only = false;
    bool m_greyed = false;
    int m_scroll_offset = 0;
    int m_cursor = -1;
    int m_anchor = -1;
    bool m_force_display_cursor = false;
    int m_label_width = 0;
    unsigned int m_text_offset_x = 0, m_text_offset_y = 0;
    bool m_disable_characters_group = false;
    bool m_use_custom_text_color = false;
    unsigned char m_custom_text_color[3] = {0, 0, 0};
    bool m_align_text_on_the_right = true;
    GuiMenu* m_popup_menu = nullptr;
    CoreString m_null_label;
    CoreString m_null_value;
    bool m_candidates_on_key = false;
    GuiLineEditCandidatePopup* m_candidate_popup = nullptr;  // destroyed with the field
    GuiWidgetHandle m_candidate_popup_link;                  // null once the popup went (the application's end)
    CoreVector<CoreString> m_candidate_values;
    CoreVector<void*> m_candidate_data;
    int m_candidates_max_lines = 10;

private:
    friend class GuiLineEditCandidatePopup;
    // The length of the character at pos, cut short as the header says.
    unsigned int char_length(const int& pos) const;
    // The start of the character that holds pos.
    int char_start(const int& pos) const;
    bool has_selection() const { return m_cursor != -1 && m_anchor != -1; }
    void delete_selection();
    void insert_at_cursor(const std::string& bytes);
    void set_text_bytes(const std::string& bytes);
    void recompute_scroll();
    int handle_key(const int& key, const bool& ctrl, const bool& shift, const CoreString& event);
    void destroy_candidate_popup();
    void after_key_edit();
    void text_region(int& x, int& y, int& w, int& h) const;

    // Advances of the printable ASCII characters in the widget's font: a
    // text of those alone measures as the sum of its characters' advances
    // (FLTK adds the glyphs' whole-pixel advances), so prefixes of such
    // texts are summed instead of measured.
    struct AsciiAdvances {
        int face = -1, size = -1;
        int advance[95] = {};
    };
    mutable AsciiAdvances m_ascii_advances;
};
