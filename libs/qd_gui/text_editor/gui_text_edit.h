#pragma once
// The multi-line UTF-8 text editor: lines without line ends, a cursor and a
// selection as byte positions, tabs expanded on the way in, every edit
// recorded as an undoable step of actions, lexical syntax colouring from
// seven word lists, a line-number column, two scroll bars, and log output
// (append with a level, a line limit for read-only logs).
//
// The lines stay a list; an index of their handles gives line i at once,
// so drawing, the block-comment pass and long edits never walk the list.
// GUI thread only.

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_list.h"
#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_gui/text_editor/gui_text_edit_action.h"

class GuiDc;
class GuiMenu;
class GuiScrollbar;

namespace GuiEvents {
inline constexpr const char* s_text_edit_changed = "EVT_ID_TEXT_EDIT_CHANGED";
inline constexpr const char* s_text_edit_modified = "EVT_ID_TEXT_EDIT_MODIFIED";
inline constexpr const char* s_text_edit_cursor_changed = "EVT_ID_TEXT_EDIT_CURSOR_CHANGED";
inline constexpr const char* s_text_edit_validate = "EVT_ID_TEXT_EDIT_VALIDATE";
inline constexpr const char* s_text_edit_font_size_changed = "EVT_ID_TEXT_EDIT_FONT_SIZE_CHANGED";
}  // namespace GuiEvents

class GuiTextEdit : public GuiWidget {
public:
    // One undo or redo step.
    struct ActionList {
        enum Type : int {
            ACTION_LIST_NONE = 0,
            ACTION_LIST_INDENT = 1,
            ACTION_LIST_BACKSPACE = 2,
            ACTION_LIST_DELETE = 3,
            ACTION_LIST_REMOVE_LINES = 4,
            ACTION_LIST_TYPING = 5,
            ACTION_LIST_PASTE = 6,
            ACTION_LIST_CUT = 7,
            ACTION_LIST_NEW_LINE = 8,
            ACTION_LIST_DUPLICATE = 9,
            ACTION_LIST_REPLACE = 10,
            ACTION_LIST_COMMENT = 11,
            ACTION_LIST_INSERT = 12
        };
        static const char* get_type_name(const Type& type);
        Type type = ACTION_LIST_NONE;
        CoreVector<GuiTextEditAction*> actions;
    };

    // One word of a syntax list and the state of its incremental matcher.
    struct KeywordData {
        int matched = 0;
        int start = -1;
        CoreString word;
        void reset()
        {
            matched = 0;
            start = -1;
        }
    };

    GuiTextEdit(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    CORE_DECLARE_CLASS(GuiTextEdit, GuiWidget)

    void show() override;
    void draw(GuiDc& dc) override;
    void widget_update() override;
    int process_event(const CoreString& event) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;
    // Called on a fresh context menu before the editor's own items.
    virtual void add_to_popup_menu(GuiMenu&) {}
    // Raises "EVT_ID_TEXT_EDIT_CHANGED".
    virtual void on_changed();

    // ---- Whole text --------------------------------------------------------------------------------------
    void set_text(const CoreString& text);
    CoreString get_text() const;
    void clear();
    void insert(const CoreString& text, int line, int column);
    void append_after_cursor(const CoreString& text);
    // Trailing spaces and tabs of every line go, as one undoable step.
    void remove_whitespaces();

    // ---- Current line and selection -------------------------------------------------------------------------
    CoreString get_current_line() const;
    void set_current_line(const CoreString& text, unsigned column);
    CoreString get_text_selected() const;
    void select_all();
    int on_edit_select_all();
    void deselect_all();
    void goto_line(const int& line);
    void get_infos(unsigned& line, unsigned& column, unsigned& line_count) const;
    bool is_text_modified() const { return m_modified_count != 0; }
    void reset_is_text_modified() { m_modified_count = 0; }

    // ---- Undo -------------------------------------------------------------------------------------------
    int on_edit_undo();
    int on_edit_redo();

    // ---- Editing commands ------------------------------------------------------------------------------------
    int on_edit_copy(bool cut);
    int on_edit_cut();
    int on_edit_paste();
    int on_edit_delete();
    int on_comment_lines();
    int on_uncomment_lines();
    int on_duplicate_lines();
    bool find_next_text(const CoreString& text, bool case_sensitive);
    bool find_next_and_replace_text(const CoreString& text, const CoreString& replacement, bool case_sensitive);
    // One pass over the occurrences present when it starts, as one step;
    // the number replaced.
    unsigned replace_all_text(const CoreString& text, const CoreString& replacement, bool case_sensitive);

    // ---- Settings -----------------------------------------------------------------------------------------
    void set_padding_line_y(const int& padding) { m_padding_line_y = padding; }
    const int& get_padding_line_y() const { return m_padding_line_y; }
    // A read-only view drops its oldest lines beyond the new limit at once.
    void set_max_lines(const unsigned& max_lines);
    const unsigned& get_max_lines() const { return m_max_lines; }
    void set_draw_decoration(const bool& draw) { m_draw_decoration = draw; }
    const bool& is_draw_decoration() const { return m_draw_decoration; }
    void set_enable_zoom(const bool& enable) { m_enable_zoom = enable; }
    const bool& is_enable_zoom() const { return m_enable_zoom; }
    void enable_autoscroll_last_line(const bool& enable) { m_autoscroll_last_line = enable; }
    void set_read_only(const bool& read_only, const bool& show_as_disabled = false)
    {
        m_read_only = read_only;
        m_show_as_disabled = show_as_disabled;
    }
    const bool& is_read_only() const { return m_read_only; }
    void set_force_display_cursor(const bool& force);
    void set_highlighted_cursor_line(const bool& highlighted);
    const bool& is_highlighted_cursor_line() const { return m_highlighted_cursor_line; }
    void set_show_line_number_column(const bool& show);
    int get_text_height() const;
    int get_text_line_height() const { return get_text_height() + m_padding_line_y; }
    int get_font_size() const { return m_font.get_size(); }
    int get_lines_count() const { return m_index.count(); }
    void reset_scrollbar() {}

    // ---- Syntax colouring --------------------------------------------------------------------------------
    void set_keywords(const CoreBasicArray<CoreString>& words);
    void set_reserved_keywords(const CoreBasicArray<CoreString>& words);
    void set_preprocessor_keywords(const CoreBasicArray<CoreString>& words);
    void set_operators(const CoreBasicArray<CoreString>& words);
    void set_strings(const CoreBasicArray<CoreString>& words);
    void set_line_comments(const CoreBasicArray<CoreString>& words);
    void set_block_comments(const CoreBasicArray<CoreString>& words);
    void set_show_syntax_color(bool on);
    void recompute_all_syntax_color();
    void set_highlighted_word(const CoreString& word, const bool& partial, bool case_sensitive);
    void disable_highlighted_word();
    void set_highlighted_word_auto_mode(const bool& on);
    const bool& is_highlighted_word_auto_mode() const { return m_highlighted_word_auto_mode; }
    CoreSet<CoreString> get_variables_from_text();

    // ---- Layout, font and log output --------------------------------------------------------------------------
    bool get_current_mouse_location(int& column, int& line) const;
    void set_cursor_on_mouse();
    void set_background_color(GuiColorScheme::Role role);
    void set_text_color(GuiColorScheme::Role role) { m_text_color = role; }
    void set_text_font(const GuiFont& font);
    const GuiFont& get_text_font() const { return m_font; }
    void set_font_size(const int& size);
    void zoom_in();
    void zoom_out();
    void zoom_default();
    void append(const CoreString& text, CoreLogHandler::Level level);
    static CoreString get_word_warp(const CoreString& text, const int& width, const GuiFont& font);
    // The width of a text in the widget's font, at signs measured as themselves.
    void get_text_size_special_char(const CoreString& text, int& w, int& h) const;

protected:
    ~GuiTextEdit() override;

    // ---- Editing primitives: each records an action of the open step ----------------------------------------
    void insert_line(const int& index, const CoreString& text, GuiTextEditLineInfo* info);
    void insert_text(const int& line, const int& position, const CoreString& text);
    void remove_line(const int& index);
    void remove_text(const int& line, const int& position, const int& count);
    void set_line(const int& line, const CoreString& text);
    void remove_text_selected();
    void valid_text_selection();
    void on_modified();

    // ---- Support ----------------------------------------------------------------------------------------------
    static void split_line(const CoreString& text, CoreVector<CoreString>& out);
    CoreString get_tabulation(const CoreString& line, int position) const;
    CoreString get_tabulation(const unsigned& line, int position) const;
    // Every tab of text expanded at the tab stops, line by line.
    CoreString expand_tabs(const CoreString& text) const;
    int get_begin_line_text_position(int line) const;
    unsigned get_next_character_increment(const CoreString& line, const int& position) const;
    unsigned get_next_character_increment(const unsigned& line, const int& position) const;
    unsigned get_previous_character_increment(const CoreString& line, const int& position) const;
    unsigned get_previous_character_increment(const unsigned& line, const int& position) const;
    int get_character_count_from_position(const CoreString& line, const int& position) const;
    int get_character_count_from_position(const unsigned& line, const int& position) const;
    int get_position_from_character_count(const CoreString& line, const int& count) const;
    int get_position_from_character_count(const unsigned& line, const int& count) const;
    void get_next_group_position(int& column, int& line) const;
    void get_previous_group_position(int& column, int& line) const;
    // Line i's text; an empty text past the last line.
    const CoreString& line_at(const int& i) const;

    // ---- Layout and drawing -------------------------------------------------------------------------------------
    void focus_on_cursor();
    void on_scroll(GuiWidget& scrollbar, const CoreString& event, void* data);
    void get_cursor_index_from_mouse(const int& mx, const int& my, int& column, int& line) const;
    void get_cursor_pixel_position(int& x, int& y) const;
    void draw_syntaxe_color_line(GuiDc& dc, const CoreString& line, GuiTextEditLineInfo& info, int x, int y,
                                 int first, int end);
    void draw_highlighted_word_line(GuiDc& dc, const CoreString& line, GuiTextEditLineInfo& info, int x, int y,
                                    int first, int end);
    void draw_text_clamped(GuiDc& dc, const CoreString& text, const int& x, const int& y, const unsigned char& r,
                           const unsigned char& g, const unsigned char& b, unsigned offset);
    void select_highlighted_word();
    // Inserts pasted text as one step; 0 on a read-only editor.
    int do_paste(const CoreString& text);
    // The context menu's entries and their states, after the subclass's.
    void fill_popup_menu(GuiMenu& menu);
    void popup_menu();

    // ---- Members, in the editor's order ---------------------------------------------------------------------
    CoreList<CoreString> m_lines;
    CoreList<GuiTextEditLineInfo> m_line_infos;
    GuiFont m_font;
    bool m_read_only = false;
    bool m_show_as_disabled = false;
    bool m_enable_zoom = true;
    bool m_draw_decoration = true;
    bool m_layout_dirty = false;
    int m_number_column_width = 0;
    bool m_show_line_number_column = false;
    bool m_show_syntax_color = false;
    GuiScrollbar* m_hscroll = nullptr;  // children of the editor
    GuiScrollbar* m_vscroll = nullptr;
    int m_scroll_x = 0;
    int m_first_line = 0;
    int m_margin_x = 5;
    int m_margin_y = 1;
    int m_padding_line_y = 0;
    unsigned m_max_lines = 0;
    int m_cursor_column = -1, m_cursor_line = 0;
    int m_selection_column = -1, m_selection_line = 0;
    int m_preferred_column = 0;
    GuiColorScheme::Role m_background_color = GuiColorScheme::ROLE_BACKGROUND;
    GuiColorScheme::Role m_text_color = GuiColorScheme::ROLE_TEXT;
    unsigned char m_number_column_color[3] = {0, 0, 0};
    int m_tab_size = 4;
    int m_default_font_size = 12;
    int m_modified_count = 0;
    int m_max_drawn_bytes = 1024;
    CoreVector<ActionList> m_undo_steps;
    CoreVector<ActionList> m_redo_steps;
    ActionList::Type m_current_type = ActionList::ACTION_LIST_NONE;
    CoreVector<GuiTextEditAction*> m_current_actions;
    CoreArray<KeywordData> m_keywords, m_reserved_keywords, m_preprocessor_keywords, m_block_comments,
        m_line_comments, m_operators, m_strings;
    bool m_highlight_partial = false;
    bool m_highlighted_word_auto_mode = false;
    CoreString m_highlighted_word;
    bool m_highlight_case_sensitive = true;
    bool m_highlighted_cursor_line = false;
    bool m_comment_blocks_dirty = true;
    bool m_comment_blocks_running = false;
    int m_comment_blocks_next_line = 0;
    int m_open_block_comment = -1;
    bool m_force_display_cursor = false;
    bool m_autoscroll_last_line = false;
    int m_longest_line_width = -1;
    bool m_click_armed = false;
    // Line i of m_lines and m_line_infos in constant time.
    GuiTextEditLineIndex m_index{m_lines, m_line_infos};

    // Open and close a step around primitives (subclasses record their own
    // commands with them).
    // The line scan of the dirty lines among first to last, and the block
    // runs of lines first to end - 1.
    void compute_syntax_color(const int& first, const int& last);
    void compute_comment_blocks_syntax_color(const int& first, const int& end);
    void start_undo(ActionList::Type type, const int& line, int& column);
    void stop_undo(const int& line, const int& column);

private:
    void do_undo();
    void do_redo();
    void clear_undo();
    void clear_redo();
    // Hands a new action to the open step and applies it.
    void record(GuiTextEditAction* action);
    void after_undo_redo();

    // Input.
    void ensure_cursor();
    int on_wheel();
    void on_mouse_press();
    int on_key_down();
    int on_shortcut(const int& key);
    int on_special_key(const int& key);
    void remove_lines_of_selection();
    void indent(const bool& back);
    void end_edit();
    int end_move();

    void refresh_layout();
    void apply_max_lines_limite();
    void get_text_color(CoreLogHandler::Level& level, unsigned char& r, unsigned char& g, unsigned char& b) const;
    void get_text_color(GuiTextEditLineInfo::SyntaxType& type, unsigned char& r, unsigned char& g,
                        unsigned char& b) const;
    static void disable_syntaxe_color(CoreVector<GuiTextEditLineInfo::SyntaxColor>& runs, const int& from,
                                      const int& to);
    static bool is_keyword(const char& c, const int& position, KeywordData& entry);
    static bool is_keywords_exists(const CoreString& word, const CoreArray<KeywordData>& list);
    static bool is_alpha(const char& c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
    static bool is_number(const char& c) { return c >= '0' && c <= '9'; }
    static bool is_separator(const char& c) { return !is_alpha(c) && !is_number(c) && c != '_'; }
    void install_list(CoreArray<KeywordData>& list, const CoreBasicArray<CoreString>& words);
    void mark_all_lines_dirty();
    // The runs of a line as drawing walks them: block runs, then scan runs,
    // by start (block runs first on equal starts).
    static void sorted_runs(const GuiTextEditLineInfo& info, CoreVector<GuiTextEditLineInfo::SyntaxColor>& out);
    int text_width(const char* data, const unsigned& length) const;

    uint32_t m_scan_generation = 1;
};
