#pragma once
// The cells of a GuiSpreadsheet. A cell knows its row and a few state
// flags, nothing of its position: the spreadsheet fills a
// GuiSpreadsheetDrawContext with the cell's rectangles and colours and calls
// the cell's draw. The row owns its cells.
//
// Texts are compared byte by byte (unsigned), case-sensitively. Searched
// words are found by bytes on ASCII case folding only, so highlight ranges
// are byte ranges of the original text whatever its UTF-8 content.
// GUI thread only.

#include <cstdint>

#include "qd_base/core_base_object.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_dc.h"

class GuiImage;
class GuiSpreadsheet;
class OfContext;
class GuiSpreadsheetRow;

// What the spreadsheet hands a cell to draw with: the cell rectangle
// (inside the padding), the text rectangle (indented in the tree column),
// colours and flags. The spreadsheet fills it before each cell.
class GuiSpreadsheetDrawContext : public GuiWidgetDc {
public:
    explicit GuiSpreadsheetDrawContext(GuiSpreadsheet& spreadsheet);
    CORE_DECLARE_CLASS(GuiSpreadsheetDrawContext, GuiWidgetDc)

    int m_x = 0, m_y = 0, m_width = 10, m_height = 10;
    int m_text_x = 0, m_text_y = 0, m_text_width = 10, m_text_height = 10;
    unsigned char m_text_color[3] = {255, 255, 255};
    unsigned char m_inactive_text_color[3] = {255, 255, 255};
    unsigned char m_background_color[3] = {0, 0, 0};
    bool m_highlight_text_enabled = false;
    bool m_row_selected = false;
    bool m_cell_selected = false;
    bool m_row_highlighted = false;
    bool m_read_only = false;
    // The working context of the enclosing viewport, else the root context.
    const OfContext* m_context = nullptr;
    GuiSpreadsheet* m_spreadsheet;
};

class GuiSpreadsheetCell : public CoreBaseObject {
public:
    explicit GuiSpreadsheetCell(GuiSpreadsheetRow& row) : m_row(&row) {}
    GuiSpreadsheetCell(const GuiSpreadsheetCell&) = default;
    GuiSpreadsheetCell& operator=(const GuiSpreadsheetCell&) = default;
    ~GuiSpreadsheetCell() override = default;
    CORE_DECLARE_CLASS(GuiSpreadsheetCell, CoreBaseObject)

    virtual void init(GuiSpreadsheetRow& row);
    virtual void remove_all_data() {}
    // Asked with true when a button goes down on the cell, false on release.
    virtual bool is_selectable(const bool& flag) const;
    virtual void set_is_selectable(const bool& selectable) { m_selectable = selectable; }
    virtual void set_enable(const bool& enabled) { m_enabled = enabled; }
    virtual bool is_enabled() const { return m_enabled; }
    virtual void draw(GuiSpreadsheetDrawContext&) {}
    virtual bool on_edit_content() { return false; }
    virtual bool on_double_click() { return false; }
    virtual bool on_click(const bool&) { return false; }
    virtual void on_edit_changed(const int&, const int&) {}
    virtual void on_cursor_enter(const int&, const int&) {}
    virtual void on_cursor_leave(const int&, const int&) {}
    virtual CoreString get_text() = 0;
    virtual CoreString get_pastable_text() { return get_text(); }
    // -1 when this cell's text sorts first, 0 when equal, 1 otherwise.
    virtual int compare(GuiSpreadsheetCell* other);
    virtual void refresh_data() {}
    virtual void on_value_changing() {}
    virtual void on_value_changed() {}

    GuiSpreadsheetRow* get_row() const { return m_row; }
    GuiSpreadsheet* get_spreadsheet() const;
    const bool& get_is_locked() const { return m_is_locked; }
    void set_is_locked(const bool& locked) { m_is_locked = locked; }
    const bool& get_is_read_only() const { return m_is_read_only; }
    void set_is_read_only(const bool& read_only) { m_is_read_only = read_only; }

    // Editing through the spreadsheet: the cell becomes its clicked cell
    // (and its preselected one when asked) before the edit starts.
    void start_edit_content(const bool& preselect);
    void stop_edit_content();

private:
    GuiSpreadsheetRow* m_row;
    bool m_enabled = true;
    bool m_is_locked = false;
    bool m_selectable = true;
    bool m_is_read_only = false;
};

class GuiSpreadsheetCellBasic : public GuiSpreadsheetCell {
public:
    // A found word: byte position and byte length in the text, left edge
    // and width in pixels from the text origin.
    struct HighlightRange {
        int32_t position = 0;
        int32_t length = 0;
        int32_t x = 0;
        int32_t width = 0;
    };

    explicit GuiSpreadsheetCellBasic(GuiSpreadsheetRow& row) : GuiSpreadsheetCell(row) {}
    GuiSpreadsheetCellBasic(const GuiSpreadsheetCellBasic&) = default;
    GuiSpreadsheetCellBasic& operator=(const GuiSpreadsheetCellBasic&) = default;
    CORE_DECLARE_CLASS(GuiSpreadsheetCellBasic, GuiSpreadsheetCell)

    void draw(GuiSpreadsheetDrawContext& ctx) override;
    void refresh_data() override { m_highlight_computed = false; }
    virtual void set_text(const CoreString&) {}
    // Horizontal offset of the text inside the cell.
    virtual int get_edit_offset() { return 0; }
    virtual void set_has_value(const bool&) {}
    virtual bool get_has_value() const { return true; }

    void refresh_highlight() { m_highlight_computed = false; }
    bool is_background_color() const { return m_show_background_color; }
    void set_background_color(const unsigned char& r, const unsigned char& g, const unsigned char& b);
    void get_background_color(unsigned char& r, unsigned char& g, unsigned char& b) const;
    void hide_background_color() { m_show_background_color = false; }
    // The ranges of the last computation (empty before the first).
    const CoreVector<HighlightRange>& get_highlight_ranges() const { return m_highlight_ranges; }

    // Draws the text over the found words' marks; nothing without words or
    // when the column does not highlight.
    void draw_highlight(GuiSpreadsheetDrawContext& ctx, const CoreString& text, const int& x_offset,
                        const int& y_offset, const bool& clamp_on_left);

protected:
    // Every occurrence of each non-empty word, overlaps included; ASCII
    // case folding unless case_sensitive.
    void compute_highlight(const CoreString& text, const CoreVector<CoreString>& words, const bool& case_sensitive);
    void convert_highlight_position_in_pixel(GuiSpreadsheetDrawContext& ctx, const CoreString& text,
                                             const bool& clamped, const int& x_offset, const bool& from_right);

private:
    bool m_show_background_color = false;
    unsigned char m_background_color[3] = {0, 0, 0};
    bool m_highlight_computed = false;
    CoreVector<HighlightRange> m_highlight_ranges;
};

class GuiSpreadsheetCellBasicText : public GuiSpreadsheetCellBasic {
public:
    enum TextFilter : int { TEXT_FILTER_NONE = 0, TEXT_FILTER_INTEGER = 1, TEXT_FILTER_DECIMAL = 2 };

    GuiSpreadsheetCellBasicText(GuiSpreadsheetRow& row, CoreString text)
        : GuiSpreadsheetCellBasic(row), m_text(std::move(text))
    {
    }
    GuiSpreadsheetCellBasicText(const GuiSpreadsheetCellBasicText&) = default;
    GuiSpreadsheetCellBasicText& operator=(const GuiSpreadsheetCellBasicText&) = default;
    CORE_DECLARE_CLASS(GuiSpreadsheetCellBasicText, GuiSpreadsheetCellBasic)

    void draw(GuiSpreadsheetDrawContext& ctx) override;
    bool is_selectable(const bool& flag) const override;
    bool on_click(const bool& pressed) override;
    bool on_double_click() override;
    CoreString get_text() override { return m_text; }
    // Stored only when it passes the text filter.
    void set_text(const CoreString& text) override;
    void set_has_value(const bool& has_value) override { m_has_value = has_value; }
    bool get_has_value() const override { return m_has_value; }

    // An empty text passes every filter.
    static bool is_text_valid(const CoreString& text, const TextFilter& filter);
    const TextFilter& get_text_filter() const { return m_text_filter; }
    void set_text_filter(const TextFilter& filter) { m_text_filter = filter; }
    bool is_override_text_color() const { return m_override_text_color; }
    void set_override_text_color(const bool& override_color) { m_override_text_color = override_color; }
    void set_text_color(const unsigned char& r, const unsigned char& g, const unsigned char& b);
    void get_text_color(unsigned char& r, unsigned char& g, unsigned char& b) const;
    void enable_clamp_text_on_left(const bool& enable) { m_clamp_text_on_left = enable; }
    void set_justify_on_right(const bool& right) { m_justify_on_right = right; }
    const bool& get_is_text_editable() const { return m_is_text_editable; }
    void set_is_text_editable(const bool& editable) { m_is_text_editable = editable; }
    // Where the "..." button was drawn last (x, y, width, height).
    const int32_t* get_edit_button() const { return m_edit_button; }

protected:
    void start_edit_cell_content();

private:
    TextFilter m_text_filter = TEXT_FILTER_NONE;
    CoreString m_text;
    bool m_has_value = true;
    bool m_override_text_color = false;
    unsigned char m_text_color[3] = {255, 255, 255};
    bool m_clamp_text_on_left = false;
    bool m_justify_on_right = false;
    bool m_is_text_editable = false;
    int32_t m_edit_button[4] = {0, 0, 0, 0};
};

class GuiSpreadsheetCellBasicTextWithIcon : public GuiSpreadsheetCellBasicText {
public:
    GuiSpreadsheetCellBasicTextWithIcon(GuiSpreadsheetRow& row, CoreString text)
        : GuiSpreadsheetCellBasicText(row, std::move(text))
    {
    }
    GuiSpreadsheetCellBasicTextWithIcon(const GuiSpreadsheetCellBasicTextWithIcon&) = default;
    GuiSpreadsheetCellBasicTextWithIcon& operator=(const GuiSpreadsheetCellBasicTextWithIcon&) = default;
    CORE_DECLARE_CLASS(GuiSpreadsheetCellBasicTextWithIcon, GuiSpreadsheetCellBasicText)

    void draw(GuiSpreadsheetDrawContext& ctx) override;
    int get_edit_offset() override;
    // Not owned.
    void set_icon(const GuiImage* icon) { m_icon = icon; }
    const GuiImage* get_icon() const { return m_icon; }

private:
    const GuiImage* m_icon = nullptr;
};
