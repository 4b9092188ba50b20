/*
 * Draws spreadsheet cells, marks searched words in their text, compares and filters texts, and
 * passes edit requests on to the owning spreadsheet. Drawing goes down the class chain: the basic
 * cell fills the background, the text cell adds highlight marks, an optional "..." button and the
 * text, and the icon cell puts its image in the space left free by get_edit_offset. The layers
 * share one mutable draw context, so a colour or width changed by one is seen by the next. Word
 * ranges are cached as bytes and turned into pixels at each draw. Edits reach the sheet through
 * the cell's row.
 */
#include "qd_gui/item_views/gui_spreadsheet_cell.h"

#include <algorithm>
#include <cstring>

#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/item_views/gui_spreadsheet.h"

CORE_IMPLEMENT_CLASS(GuiSpreadsheetDrawContext, GuiWidgetDc)
CORE_IMPLEMENT_CLASS(GuiSpreadsheetCell, CoreBaseObject)
CORE_IMPLEMENT_CLASS(GuiSpreadsheetCellBasic, GuiSpreadsheetCell)
CORE_IMPLEMENT_CLASS(GuiSpreadsheetCellBasicText, GuiSpreadsheetCellBasic)
CORE_IMPLEMENT_CLASS(GuiSpreadsheetCellBasicTextWithIcon, GuiSpreadsheetCellBasicText)

namespace {
// The comma operator calls each class_info() in turn, base classes ahead of those derived from
// them, and yields true. The calls thus run during static initialization instead of waiting for a
// first use.
const bool s_classes_made =
    (GuiSpreadsheetDrawContext::class_info(), GuiSpreadsheetCell::class_info(), GuiSpreadsheetCellBasic::class_info(),
     GuiSpreadsheetCellBasicText::class_info(), GuiSpreadsheetCellBasicTextWithIcon::class_info(), true);

using S = GuiColorScheme;

// a x p + b x (1 - p), per channel, truncated.
void mix(const unsigned char* a, const RUzuzVec3<unsigned char>& b, const double& p, unsigned char* out)
{
    // With p between 0 and 1 each result stays within 0 to 255. The cast drops the fraction: a =
    // 0, b = 255, p = 0.9 gives 25.5, stored as 25.
    const unsigned char bb[3] = {b.x, b.y, b.z};
    for (int i = 0; i < 3; ++i) out[i] = static_cast<unsigned char>(a[i] * p + bb[i] * (1.0 - p));
}
}  // namespace

GuiSpreadsheetDrawContext::GuiSpreadsheetDrawContext(GuiSpreadsheet& spreadsheet)
    : GuiWidgetDc(spreadsheet), m_spreadsheet(&spreadsheet)
{
}

// ---- GuiSpreadsheetCell ---------------------------------------------------------------------------------------------

void GuiSpreadsheetCell::init(GuiSpreadsheetRow& row)
{
    // Rebinds the cell to a row and puts the four state flags back to their defaults. Data held by
    // derived classes, such as text or colours, is left alone.
    m_row = &row;
    m_enabled = true;
    m_is_locked = false;
    m_selectable = true;
    m_is_read_only = false;
}

// The base answer ignores the flag; the text cell uses it to keep its edit button from selecting.
bool GuiSpreadsheetCell::is_selectable(const bool&) const { return m_selectable; }

// Null when the cell has no row, which is why the editing methods test the result first.
GuiSpreadsheet* GuiSpreadsheetCell::get_spreadsheet() const { return m_row ? m_row->get_spreadsheet() : nullptr; }

int GuiSpreadsheetCell::compare(GuiSpreadsheetCell* other)
{
    // A null cell sorts after this one.
    if (!other) return -1;
    const CoreString a = get_text(), b = other->get_text();
    const unsigned n = std::min(a.get_length(), b.get_length());
    // Only the common length is compared, and memcmp is skipped when it is 0. For "ab" against
    // "abc" the first two bytes are equal, so the lengths decide and the result is -1.
    const int r = n ? std::memcmp(a.get_data(), b.get_data(), n) : 0;  // memcmp compares unsigned bytes
    if (r != 0) return r < 0 ? -1 : 1;
    return a.get_length() == b.get_length() ? 0 : a.get_length() < b.get_length() ? -1 : 1;
}

void GuiSpreadsheetCell::start_edit_content(const bool& preselect)
{
    GuiSpreadsheet* sheet = get_spreadsheet();
    if (!sheet) return;
    // start_edit_cell_content takes no cell argument, so the position has to be stored in the
    // sheet before the call.
    const RUzuzVec2<unsigned int> at = sheet->get_cell_indices(*this);
    if (preselect) sheet->set_preselection(static_cast<int>(at.x), static_cast<int>(at.y));
    sheet->set_clicked_cell_position(static_cast<int>(at.x), static_cast<int>(at.y));
    sheet->start_edit_cell_content();
}

void GuiSpreadsheetCell::stop_edit_content()
{
    if (GuiSpreadsheet* sheet = get_spreadsheet()) sheet->end_edit_cell_content();
}

// ---- GuiSpreadsheetCellBasic ----------------------------------------------------------------------------------------

void GuiSpreadsheetCellBasic::set_background_color(const unsigned char& r, const unsigned char& g,
                                                   const unsigned char& b)
{
    m_background_color[0] = r, m_background_color[1] = g, m_background_color[2] = b;
    // Setting a colour also turns it on. hide_background_color only clears this flag, so the
    // stored colour can still be read.
    m_show_background_color = true;
}

void GuiSpreadsheetCellBasic::get_background_color(unsigned char& r, unsigned char& g, unsigned char& b) const
{
    r = m_background_color[0], g = m_background_color[1], b = m_background_color[2];
}

void GuiSpreadsheetCellBasic::draw(GuiSpreadsheetDrawContext& ctx)
{
    GuiSpreadsheet& sheet = *ctx.m_spreadsheet;
    const int px = sheet.get_padding_x(), py = sheet.get_padding_y();
    // The context rectangle lies inside the padding, so it is widened on both sides: m_x = 10,
    // m_width = 50 and px = 4 fill from 6 over 58 pixels.
    const int x = ctx.m_x - px, y = ctx.m_y - py, w = ctx.m_width + 2 * px, h = ctx.m_height + 2 * py;
    // A selected cell gets its own fill when several cells are selected, or when the sheet has a
    // preselection and does not select full rows. This fill takes precedence over the cell's own
    // background colour.
    if (ctx.m_cell_selected &&
        (sheet.is_multi_cell_selected() || (!sheet.is_full_row_select() && sheet.is_preselection()))) {
        const S::Group group =
            sheet.has_focus() && sheet.is_enabled() && is_enabled() ? S::GROUP_NORMAL : S::GROUP_DISABLED;
        const RUzuzVec3<unsigned char>& color = sheet.get_color(group, S::ROLE_SELECTION);
        ctx.draw_rectf(x, y, w, h, color.x, color.y, color.z);
        // Later steps blend with the context's background, so it must follow the selection fill
        // for the highlight marks and edit button to match.
        ctx.m_background_color[0] = color.x, ctx.m_background_color[1] = color.y, ctx.m_background_color[2] = color.z;
    } else if (m_show_background_color) {
        ctx.draw_rectf(x, y, w, h, m_background_color[0], m_background_color[1], m_background_color[2]);
    }
}

void GuiSpreadsheetCellBasic::compute_highlight(const CoreString& text, const CoreVector<CoreString>& words,
                                                const bool& case_sensitive)
{
    m_highlight_ranges.remove_all();
    // ASCII folding keeps every byte where it was: positions stay those of
    // the original text, whatever multi-byte characters it holds.
    const CoreString haystack = case_sensitive ? text : text.get_lower_case();
    for (const CoreString& given : words) {
        const CoreString word = case_sensitive ? given : given.get_lower_case();
        // An empty word has no extent to mark.
        if (word.is_empty()) continue;
        // The search resumes one byte after the last match, not after its end, so "aa" in "aaa" is
        // found at 0 and 1. Ranges are grouped by word, not sorted by position.
        for (unsigned at = haystack.find(word); at != CoreString::npos; at = haystack.find(word, at + 1)) {
            HighlightRange range;
            range.position = static_cast<int32_t>(at);
            range.length = static_cast<int32_t>(word.get_length());
            m_highlight_ranges.add(range);
        }
    }
}

void GuiSpreadsheetCellBasic::convert_highlight_position_in_pixel(GuiSpreadsheetDrawContext& ctx,
                                                                  const CoreString& text, const bool& clamped,
                                                                  const int& x_offset, const bool& from_right)
{
    int text_width = 0, h = 0;
    ctx.get_text_size(text, text_width, h, GuiFont::WEIGHT_NORMAL);
    const int available = ctx.m_text_width - x_offset;
    for (HighlightRange& range : m_highlight_ranges) {
        const unsigned position = static_cast<unsigned>(range.position), length = static_cast<unsigned>(range.length);
        int match = 0;
        ctx.get_text_size(text.sub_string(position, length), match, h, GuiFont::WEIGHT_NORMAL);
        int negative = 0;
        // When the text is clamped on its left, its end sits at the right edge, so the match is
        // placed by the width of everything from its start to the end of the text.
        if (clamped && from_right) {
            int tail = 0;
            ctx.get_text_size(text.sub_string(position), tail, h, GuiFont::WEIGHT_NORMAL);
            range.x = available - tail;
            // A start cut off on the left is moved to 0 and the hidden part taken from the width.
            // With available = 100, tail = 120 and match = 30, x goes from -20 to 0 and the width
            // is 30 - 1 - 20 = 9.
            if (range.x < 0) negative = range.x, range.x = 0;
        } else {
            int before = 0;
            ctx.get_text_size(text.sub_string(0, position), before, h, GuiFont::WEIGHT_NORMAL);
            range.x = before;
        }
        range.width = std::max(0, match - 1 + negative);
    }
}

void GuiSpreadsheetCellBasic::draw_highlight(GuiSpreadsheetDrawContext& ctx, const CoreString& text,
                                             const int& x_offset, const int& y_offset, const bool& clamp_on_left)
{
    GuiSpreadsheet& sheet = *ctx.m_spreadsheet;
    const CoreVector<CoreString>& words = sheet.get_highlight_text();
    if (words.is_empty() || !ctx.m_highlight_text_enabled) return;
    const unsigned char* bg = ctx.m_background_color;
    // This pass draws in the background colour; its use is the returned flag telling whether the
    // text had to be clamped. It comes before the marks, and the text cell draws the visible text
    // afterwards.
    const bool clamped =
        ctx.draw_text_clampable(text, ctx.m_text_x + x_offset, ctx.m_text_y + y_offset, ctx.m_text_width - x_offset,
                                ctx.m_text_height - y_offset, bg[0], bg[1], bg[2], true, clamp_on_left, false);
    // Byte ranges are kept until refresh_data or refresh_highlight clears the flag. Pixel
    // positions are redone at each draw because they depend on the current text width and
    // clamping.
    if (!m_highlight_computed) {
        m_highlight_computed = true;
        compute_highlight(text, words, sheet.is_case_sensitive_highlight_enabled());
    }
    convert_highlight_position_in_pixel(ctx, text, clamped, x_offset, clamp_on_left);
    unsigned char fill[3];
    mix(bg, sheet.get_color(S::GROUP_NORMAL, S::ROLE_SELECTION), 0.8, fill);
    int tw = 0, th = 0;
    ctx.get_text_size(text, tw, th, GuiFont::WEIGHT_NORMAL);
    const int available = ctx.m_text_width - x_offset;
    for (const HighlightRange& range : m_highlight_ranges) {
        if (range.width == 0) continue;
        int left = range.x, width = range.width;
        // Marks stop at the right edge of the text area: with 100 available, left = 90 and width =
        // 29 leave 10. A match starting at 120 gets -20 and is skipped below.
        if (left + width > available) width = available - left;
        if (left < 0) width += left, left = 0;
        if (width <= 0) continue;
        // Centres the mark on the text rectangle: y = 20, height 30 and text height 14 give 20 +
        // 15 - 7 = 28 with no offset.
        const int top = static_cast<int>(y_offset + ctx.m_text_y + ctx.m_text_height / 2.0 - th / 2.0);
        ctx.draw_rectf(ctx.m_text_x + x_offset + left, top, width, th, fill[0], fill[1], fill[2]);
    }
}

// ---- GuiSpreadsheetCellBasicText ------------------------------------------------------------------------------------

bool GuiSpreadsheetCellBasicText::is_text_valid(const CoreString& text, const TextFilter& filter)
{
    if (filter == TEXT_FILTER_NONE || text.is_empty()) return true;
    int points = 0;
    for (unsigned i = 0; i < text.get_length(); ++i) {
        const char c = text.get_data()[i];
        if (c >= '0' && c <= '9') continue;
        // The point counter moves only under the decimal filter, so "1.5" passes and "1.2.3" fails
        // at its second point. Signs, spaces and exponents fail under both filters.
        if (filter == TEXT_FILTER_DECIMAL && c == '.' && ++points == 1) continue;
        return false;
    }
    return true;
}

void GuiSpreadsheetCellBasicText::set_text(const CoreString& text)
{
    // A rejected text leaves the old text and the has-value flag as they were. The constructor's
    // text does not go through this check, and changing the filter does not recheck the stored
    // text.
    if (!is_text_valid(text, m_text_filter)) return;
    m_text = text;
    set_has_value(true);
}

void GuiSpreadsheetCellBasicText::set_text_color(const unsigned char& r, const unsigned char& g, const unsigned char& b)
{
    m_text_color[0] = r, m_text_color[1] = g, m_text_color[2] = b;
    // Setting a colour also makes it replace the context's text colour in draw.
    m_override_text_color = true;
}

void GuiSpreadsheetCellBasicText::get_text_color(unsigned char& r, unsigned char& g, unsigned char& b) const
{
    r = m_text_color[0], g = m_text_color[1], b = m_text_color[2];
}

void GuiSpreadsheetCellBasicText::draw(GuiSpreadsheetDrawContext& ctx)
{
    // The order matters: background first, then marks, then button and text, since each would
    // cover what was drawn before it.
    GuiSpreadsheetCellBasic::draw(ctx);
    draw_highlight(ctx, m_text, get_edit_offset(), 0, m_clamp_text_on_left);
    const unsigned char* color = m_override_text_color ? m_text_color : ctx.m_text_color;
    GuiSpreadsheet& sheet = *ctx.m_spreadsheet;
    if (m_is_text_editable) {
        const int px = sheet.get_padding_x(), py = sheet.get_padding_y();
        // The button takes the last 16 pixels of the cell plus the right padding. With m_x = 100,
        // m_width = 80 and px = 4 it starts at 164 and is 20 wide, ending at 184. The rectangle is
        // stored because the mouse tests in is_selectable and on_click use it.
        m_edit_button[0] = ctx.m_x + ctx.m_width - 16;
        m_edit_button[1] = ctx.m_y - py;
        m_edit_button[2] = 16 + px;
        m_edit_button[3] = ctx.m_height + 2 * py;
        unsigned char fill[3], dots[3];
        mix(ctx.m_background_color, sheet.get_color(S::GROUP_NORMAL, S::ROLE_BORDER), 0.9, fill);
        const RUzuzVec3<unsigned char> bg(ctx.m_background_color[0], ctx.m_background_color[1],
                                          ctx.m_background_color[2]);
        mix(ctx.m_text_color, bg, 0.7, dots);
        ctx.draw_rectf(m_edit_button[0], m_edit_button[1], m_edit_button[2], m_edit_button[3], fill[0], fill[1],
                       fill[2]);
        ctx.draw_text("...", m_edit_button[0], m_edit_button[1] + 1, m_edit_button[2], m_edit_button[3] - 1, dots[0],
                      dots[1], dots[2], GuiWidget::JUSTIFY_CENTER);
        // The context belongs to the caller, so the reduced width is still there when draw
        // returns.
        ctx.m_width -= 16;
    }
    const int offset = get_edit_offset();
    ctx.draw_text_clampable(m_text, ctx.m_text_x + offset, ctx.m_text_y, ctx.m_text_width - offset, ctx.m_text_height,
                            color[0], color[1], color[2], true, m_clamp_text_on_left, m_justify_on_right);
}

bool GuiSpreadsheetCellBasicText::is_selectable(const bool& flag) const
{
    if (!GuiSpreadsheetCellBasic::is_selectable(flag)) return false;
    // With the flag false, a mouse over the button as last drawn makes the cell refuse selection;
    // with the flag true the button plays no part.
    if (m_is_text_editable && !flag) {
        GuiSpreadsheet* sheet = get_spreadsheet();
        if (sheet && Gui::is_mouse_over_region(sheet, m_edit_button)) return false;
    }
    return true;
}

bool GuiSpreadsheetCellBasicText::on_click(const bool&)
{
    // True means the click was used to start an edit, which needs an enabled, editable cell and
    // the mouse over the button. A double click, by contrast, works anywhere on the cell.
    GuiSpreadsheet* sheet = get_spreadsheet();
    if (!sheet || !is_enabled() || !m_is_text_editable || !Gui::is_mouse_over_region(sheet, m_edit_button))
        return false;
    start_edit_cell_content();
    return true;
}

bool GuiSpreadsheetCellBasicText::on_double_click()
{
    if (!is_enabled() || !m_is_text_editable) return false;
    start_edit_cell_content();
    return true;
}

void GuiSpreadsheetCellBasicText::start_edit_cell_content()
{
    GuiSpreadsheet* sheet = get_spreadsheet();
    if (!sheet) return;
    if (!sheet->is_full_row_select()) {
        sheet->start_edit_cell_content();
        return;
    }
    // The edit of a whole row opens on this cell's column for this once.
    unsigned index = 0;
    for (unsigned i = 0; i < get_row()->get_cell_count(); ++i)
        if (get_row()->get_cell(i) == this) {
            index = i;
            break;
        }
    // The sheet's column setting is borrowed for one call and then put back, so the sheet must
    // read it within start_edit_cell_content. The index stays 0 if the row does not list this
    // cell.
    const unsigned previous = sheet->get_column_index_of_full_row_edition();
    sheet->set_column_index_of_full_row_edition(index);
    sheet->start_edit_cell_content();
    sheet->set_column_index_of_full_row_edition(previous);
}

// ---- GuiSpreadsheetCellBasicTextWithIcon --------------------------------------------------------------------------

void GuiSpreadsheetCellBasicTextWithIcon::draw(GuiSpreadsheetDrawContext& ctx)
{
    GuiSpreadsheetCellBasicText::draw(ctx);
    if (!m_icon) return;
    const int x = ctx.m_text_x + 1;
    // The signed cast lets a taller icon give a negative offset and overhang evenly: a 20-pixel
    // icon in a height of 16 starts 2 pixels higher.
    const int y = ctx.m_text_y + (ctx.m_height - static_cast<int>(m_icon->get_height())) / 2;
    if (is_enabled() && !ctx.m_read_only) m_icon->draw(x, y);
    else m_icon->draw_disabled(x, y);
}

int GuiSpreadsheetCellBasicTextWithIcon::get_edit_offset()
{
    // Used for both text and marks, so they shift together. A 16-pixel icon gives 20: it is drawn
    // from pixel 1 to 16, leaving 3 free before the text.
    return m_icon ? static_cast<int>(m_icon->get_width()) + 4 : 0;
}
