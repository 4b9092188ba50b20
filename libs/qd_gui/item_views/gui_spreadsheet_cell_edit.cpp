/*
 * Draws four kinds of spreadsheet text cell and routes clicks on them to an overlaid editor, a
 * file dialog or an expression window. In the three cells with a button, draw() works out the
 * button rectangle and stores it, and is_selectable() and on_click() test the mouse against it, so
 * a hit test is only as fresh as the last draw. The number cell has no button: on_edit_content()
 * shows a child widget of the sheet, draw() copies its text into the cell, and losing the focus
 * ends the edit. Widgets that may be destroyed before the cell are held through GuiWidgetHandle
 * and tested for null before use.
 */
#include "qd_gui/item_views/gui_spreadsheet_cell_edit.h"

#include <algorithm>
#include <string>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/browsers/gui_variable_edit_window.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/item_views/gui_spreadsheet.h"
#include "qd_img/image_icon.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_vars.h"

CORE_IMPLEMENT_CLASS(CellNumberEdit, GuiNumberEdit)
CORE_IMPLEMENT_CLASS(GuiSpreadsheetCellNumberEdit, GuiSpreadsheetCellBasicText)
CORE_IMPLEMENT_CLASS(GuiSpreadsheetCellFilename, GuiSpreadsheetCellBasicText)
CORE_IMPLEMENT_CLASS(GuiSpreadsheetCellScriptField, GuiSpreadsheetCellBasicText)
CORE_IMPLEMENT_CLASS(GuiSpreadsheetCellExpressionField, GuiSpreadsheetCellBasicText)

namespace {
using S = GuiColorScheme;
// Calls class_info() on the five classes during static initialisation. The comma operator drops
// the results and leaves true, so the constant exists only for those calls.
const bool s_classes_made =
    (CellNumberEdit::class_info(), GuiSpreadsheetCellNumberEdit::class_info(), GuiSpreadsheetCellFilename::class_info(),
     GuiSpreadsheetCellScriptField::class_info(), GuiSpreadsheetCellExpressionField::class_info(), true);

// The drawing context cuts longer lines; the summary stops short of that.
constexpr size_t k_summary_bytes = 1024;

// share × (0, 5) + (1 - share) × background, per channel, truncated.
RUzuzVec3<unsigned char> blend(const GuiSpreadsheetDrawContext& ctx, const double& share)
{
    const RUzuzVec3<unsigned char>& shadow = ctx.get_color(S::GROUP_NORMAL, S::ROLE_SHADOW);
    // With share 0.2, a shadow channel of 101 over a background of 200 gives 20.2 + 160 = 180.2,
    // stored as 180. For shares between 0 and 1 the result stays within a byte.
    auto mix = [&](const unsigned char& a, const unsigned char& b) {
        return static_cast<unsigned char>(share * a + (1.0 - share) * b);
    };
    return RUzuzVec3<unsigned char>(mix(shadow.x, ctx.m_background_color[0]), mix(shadow.y, ctx.m_background_color[1]),
                                    mix(shadow.z, ctx.m_background_color[2]));
}

// Button rectangles are x, y, width, height throughout, not two corners.
void fill_button(GuiSpreadsheetDrawContext& ctx, const int32_t* b)
{
    const RUzuzVec3<unsigned char> c = blend(ctx, 0.2);
    ctx.draw_rectf(b[0], b[1], b[2], b[3], c.x, c.y, c.z);
}

void separator(GuiSpreadsheetDrawContext& ctx, const int& x, const int& top, const int& bottom)
{
    // A larger share than the button fill's 0.2, so the line stands out against the button it
    // borders.
    const RUzuzVec3<unsigned char> c = blend(ctx, 0.35);
    ctx.draw_line(x, top, x, bottom, c.x, c.y, c.z, GuiWidgetDc::LINE_STYLE_SOLID);
}

void dots(GuiSpreadsheetDrawContext& ctx, const int32_t* b, const unsigned char* color)
{
    // Moving the top down by one and taking one off the height keeps the bottom edge where it was.
    ctx.draw_text("...", b[0], b[1] + 1, b[2], b[3] - 1, color[0], color[1], color[2], GuiWidget::JUSTIFY_CENTER);
}

// The left button of the file-name and script cells.
void place_left_button(GuiSpreadsheetCell& cell, const GuiSpreadsheetDrawContext& ctx, int32_t* b)
{
    GuiSpreadsheet* sheet = cell.get_spreadsheet();
    const int px = sheet ? sheet->get_padding_x() : 0;
    // The button grows into the vertical padding only when the sheet asks for it; otherwise it is
    // as high as the cell's content.
    const int v = sheet && sheet->is_fit_button_in_height_cell() ? sheet->get_padding_y() : 0;
    // The button starts in the left padding but ends 14 pixels past m_x whatever the padding: with
    // m_x 40 and px 4 it runs from 36 to 54. That stays inside the 18 pixels that
    // get_edit_offset() reserves, so text and button don't overlap if either number is changed
    // together with the other.
    b[0] = ctx.m_x - px;
    b[1] = ctx.m_y - v;
    b[2] = px + 14;
    b[3] = ctx.m_height + 2 * v;
}

// False without a sheet. Before the first draw the rectangle is still all zeros.
bool over(const GuiSpreadsheetCell& cell, const int32_t* b)
{
    GuiSpreadsheet* sheet = cell.get_spreadsheet();
    return sheet && Gui::is_mouse_over_region(sheet, b);
}
}  // namespace

// ---- Number cell ---------------------------------------------------------------------------------------------------

CellNumberEdit::CellNumberEdit(GuiWidget& parent, GuiSpreadsheetCellNumberEdit& cell)
    : GuiNumberEdit(parent, 0, 0, 10, 10, ""), m_cell(&cell)
{
}

void CellNumberEdit::on_changed()
{
    // The base handles the change first, so listeners to the sheet's event find the editor up to
    // date. After forget_cell() no event is raised.
    GuiNumberEdit::on_changed();
    if (GuiSpreadsheet* sheet = m_cell ? m_cell->get_spreadsheet() : nullptr) sheet->raise_event(GuiEvents::s_spreadsheet_cell_updated);
}

int CellNumberEdit::process_event(const CoreString& event)
{
    if (event != GuiEvents::s_widget_focus_out && event != GuiEvents::s_widget_focus_loose)
        return GuiLineEdit::process_event(event);
    // The base gets the focus event while the editor is still shown and the cell is still editing.
    // Hiding comes next and doesn't depend on the cell, so an editor whose cell is gone still
    // disappears.
    GuiLineEdit::process_event(event);
    hide();
    if (!m_cell) return 1;
    m_cell->stop_edit_content();
    if (GuiSpreadsheet* sheet = m_cell->get_spreadsheet()) sheet->redraw();
    return 1;
}

GuiSpreadsheetCellNumberEdit::GuiSpreadsheetCellNumberEdit(GuiSpreadsheetRow& row)
    : GuiSpreadsheetCellBasicText(row, "")
{
    // A row without a sheet gives a cell without an editor: get_number_edit() is then null and
    // on_edit_content() returns false. The editor is a child of the sheet, so the cell keeps a
    // handle rather than a plain pointer.
    if (GuiSpreadsheet* sheet = get_spreadsheet()) {
        auto* edit = new CellNumberEdit(*sheet, *this);
        edit->enable_tab_navigation(false);
        edit->hide();
        m_number_edit = GuiWidgetHandle(*edit);
    }
}

GuiSpreadsheetCellNumberEdit::~GuiSpreadsheetCellNumberEdit()
{
    // The order matters: the editor must drop its pointer to this cell before destroy(), or a
    // focus event during its removal would call into a half-destroyed cell. A null handle means
    // the sheet took the editor with it.
    if (CellNumberEdit* edit = get_number_edit()) {
        edit->forget_cell();
        edit->destroy();
    }
}

CellNumberEdit* GuiSpreadsheetCellNumberEdit::get_number_edit() const
{
    // The cast holds because the constructor is the only place that sets the handle, and it stores
    // a CellNumberEdit.
    return static_cast<CellNumberEdit*>(m_number_edit.get());
}

void GuiSpreadsheetCellNumberEdit::draw(GuiSpreadsheetDrawContext& ctx)
{
    CellNumberEdit* edit = get_number_edit();
    // The editor holds the real value and the cell's text is a copy refreshed here, so text set on
    // the cell directly is replaced at the next draw.
    if (edit) set_text(edit->get_text());
    GuiSpreadsheetCellBasicText::draw(ctx);
    GuiSpreadsheet* sheet = get_spreadsheet();
    if (edit && sheet && edit->is_shown()) {
        const int px = sheet->get_padding_x(), py = sheet->get_padding_y();
        // Repositioning at each draw keeps a shown editor on its cell when the cell moves. With
        // m_y 100, height 20 and py 3 the padded cell spans 97 to 123 and the editor 98 to 122,
        // leaving one pixel free above and below.
        edit->set_size(ctx.m_x - px, ctx.m_y - py + 1, ctx.m_width + px, ctx.m_height - 2 + 2 * py);
    }
}

bool GuiSpreadsheetCellNumberEdit::on_edit_content()
{
    CellNumberEdit* edit = get_number_edit();
    if (!edit) return false;
    // The editor is shown before it takes the focus. Its place is set by the next draw(), which
    // skips hidden editors.
    if (!edit->is_shown()) edit->show();
    edit->set_focus();
    return true;
}

// ---- File-name cell -----------------------------------------------------------------------------------------------

GuiSpreadsheetCellFilename::GuiSpreadsheetCellFilename(GuiSpreadsheetRow& row, const GuiFilenameField::Mode& mode)
    : GuiSpreadsheetCellBasicText(row, ""), m_mode(mode)
{
    set_is_text_editable(true);
}

void GuiSpreadsheetCellFilename::draw(GuiSpreadsheetDrawContext& ctx)
{
    GuiSpreadsheetCellBasicText::draw(ctx);
    // The rectangle must be set before the fill, the icon and the separator use it. The button is
    // painted after the base has drawn the cell, so it lies on top.
    place_left_button(*this, ctx, m_browse_button);
    fill_button(ctx, m_browse_button);
    const bool save = m_mode == GuiFilenameField::MODE_SAVE_FILE;
    const GuiIcon& icon = save ? GuiResource::save_iconrc() : GuiResource::open_iconrc();
    if (const GuiImage* image = icon.get_image(ImageIcon::IMAGE_ICON_SIZE_16)) {
        GuiSpreadsheet* sheet = get_spreadsheet();
        // The icon looks enabled only if both the sheet and the cell are.
        const bool enabled = sheet && sheet->is_enabled() && is_enabled();
        image->draw(enabled, m_browse_button[0] + 1, m_browse_button[1] + (save ? 1 : 2), false);
    }
    const int x = m_browse_button[0] + m_browse_button[2];
    // The line's end is the button's last pixel row: top 97 with height 26 covers rows 97 to 122.
    separator(ctx, x, m_browse_button[1], m_browse_button[1] + m_browse_button[3] - 1);
}

bool GuiSpreadsheetCellFilename::is_selectable(const bool& flag) const
{
    // With flag false a press on the button doesn't select the cell, so it is left to on_click().
    // With flag true the button is ignored.
    if (!flag && over(*this, m_browse_button)) return false;
    return GuiSpreadsheetCellBasicText::is_selectable(flag);
}

bool GuiSpreadsheetCellFilename::on_click(const bool& pressed)
{
    if (over(*this, m_browse_button)) {
        // The result is dropped on purpose of handling: the click counts as used even if the
        // dialog was cancelled.
        pressed_button();
        return true;
    }
    return GuiSpreadsheetCellBasicText::on_click(pressed);
}

bool GuiSpreadsheetCellFilename::on_double_click()
{
    // The dialog opens for a double click anywhere in the cell. The base gets the event only when
    // no new path was stored, which includes a cancelled dialog.
    if (pressed_button()) return true;
    return GuiSpreadsheetCellBasicText::on_double_click();
}

bool GuiSpreadsheetCellFilename::pressed_button()
{
    CoreString start = get_text();
    if (start.is_empty()) {
        if (GuiSpreadsheet* sheet = get_spreadsheet()) {
            // Factory variables, the attribute and the sheet may each be missing; the dialog then
            // starts from an empty path.
            const OfVars* vars = sheet->get_application().get_factory().find_vars();
            if (OfAttr* pdir = vars ? vars->get("PDIR") : nullptr) start = pdir->get_string(0);
        }
    }
    static const char* const titles[] = {"Save File", "Open File", "Choose Folder"};
    // The mode indexes the titles, so their order must follow GuiFilenameField::Mode. Clamping
    // keeps an unexpected value inside the array: 5 becomes 2, the folder title, which matches the
    // default branch of run_dialog().
    const int m = std::clamp(static_cast<int>(m_mode), 0, 2);
    const CoreString chosen = run_dialog(start, titles[m]);
    // The comparison is with the cell's text, not with the start path, so picking the PDIR folder
    // itself for an empty cell still counts as a change.
    if (chosen.is_empty() || chosen == get_text()) return false;
    set_text(chosen);
    return true;
}

CoreString GuiSpreadsheetCellFilename::run_dialog(const CoreString& start, const CoreString& title)
{
    GuiSpreadsheet* sheet = get_spreadsheet();
    // An empty result reads as a cancelled dialog to pressed_button().
    if (!sheet) return CoreString();
    GuiApp& app = sheet->get_application();
    switch (m_mode) {
    case GuiFilenameField::MODE_SAVE_FILE:
        return GuiWidget::save_file(app, start, title, m_browser_filter, nullptr);
    case GuiFilenameField::MODE_OPEN_FILE:
        return GuiWidget::open_file(app, start, title, m_browser_filter);
    default:
        return GuiWidget::open_folder(app, start, title);
    }
}

// ---- Script cell ---------------------------------------------------------------------------------------------------

GuiSpreadsheetCellScriptField::GuiSpreadsheetCellScriptField(GuiSpreadsheetRow& row)
    : GuiSpreadsheetCellBasicText(row, "")
{
}

void GuiSpreadsheetCellScriptField::set_script(const CoreString& script)
{
    m_script = script;
    // A std::string can't be built from a null pointer, so missing data becomes an empty script.
    const std::string all = script.get_data() ? script.get_data() : "";
    std::string summary;
    size_t start = 0;
    // "a\nb" becomes "a  b  ", and five lines a to e become "a  b  c  d...". A script ending in a
    // newline leaves start equal to the length, which substr() accepts and answers with an empty
    // line.
    for (int line = 0; line < 4; ++line) {
        const size_t end = all.find('\n', start);
        summary += all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line == 3) {
            summary += "...";
            break;
        }
        summary += "  ";
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // summary[cut] is the first byte dropped. If a three-byte character fills bytes 1022 to 1024,
    // cut steps from 1024 back to 1022 and the whole character goes. A shortened summary also
    // loses its closing dots.
    if (summary.size() > k_summary_bytes) {
        // Back to the start of a character: continuation bytes are 10xxxxxx.
        size_t cut = k_summary_bytes;
        while (cut > 0 && (static_cast<unsigned char>(summary[cut]) & 0xC0) == 0x80) --cut;
        summary.resize(cut);
    }
    set_text(summary.c_str());
}

void GuiSpreadsheetCellScriptField::draw(GuiSpreadsheetDrawContext& ctx)
{
    // The summary is drawn in the inactive colour by changing the shared context for one call. The
    // saved colour is put back for whatever is drawn next, and the dots use it too.
    unsigned char text_color[3] = {ctx.m_text_color[0], ctx.m_text_color[1], ctx.m_text_color[2]};
    std::copy(ctx.m_inactive_text_color, ctx.m_inactive_text_color + 3, ctx.m_text_color);
    GuiSpreadsheetCellBasicText::draw(ctx);
    std::copy(text_color, text_color + 3, ctx.m_text_color);
    place_left_button(*this, ctx, m_button);
    fill_button(ctx, m_button);
    dots(ctx, m_button, text_color);
    separator(ctx, m_button[0] + m_button[2], m_button[1], m_button[1] + m_button[3] - 1);
}

bool GuiSpreadsheetCellScriptField::is_selectable(const bool& flag) const
{
    // Unlike the file-name cell, this doesn't ask the base: outside the button the answer is true.
    return !(!flag && over(*this, m_button));
}

bool GuiSpreadsheetCellScriptField::on_click(const bool&)
{
    if (!over(*this, m_button)) return false;
    // pressed_button() does nothing in this class; derived cells override it to open their editor.
    pressed_button();
    return true;
}

bool GuiSpreadsheetCellScriptField::on_double_click() { return on_click(true); }

// ---- Expression cell -----------------------------------------------------------------------------------------------

GuiSpreadsheetCellExpressionField::GuiSpreadsheetCellExpressionField(GuiSpreadsheetRow& row)
    : GuiSpreadsheetCellBasicText(row, "")
{
}

GuiSpreadsheetCellExpressionField::~GuiSpreadsheetCellExpressionField() { close_windows(); }

void GuiSpreadsheetCellExpressionField::close_windows()
{
    // A window already closed leaves a null handle and is skipped. Clearing the list makes a
    // second call harmless, as when remove_all_data() is followed by the destructor.
    for (const GuiWidgetHandle& handle : m_windows)
        if (GuiWidget* window = handle.get()) window->destroy();
    m_windows.clear();
}

void GuiSpreadsheetCellExpressionField::set_attrs(const CoreVector<OfAttr*>& attrs,
                                                  const CoreVector<unsigned int>& indices)
{
    // Both lists end up the same length, which pressed_button() relies on when it pairs their last
    // entries. Three attributes with indices {4, 7} store {4, 7, 0}; surplus indices are dropped.
    m_attrs = attrs;
    m_value_indices.remove_all();
    for (unsigned i = 0; i < attrs.get_count(); ++i)
        m_value_indices.add(indices.is_empty() || i >= indices.get_count() ? 0 : indices[i]);
}

void GuiSpreadsheetCellExpressionField::draw(GuiSpreadsheetDrawContext& ctx)
{
    GuiSpreadsheetCellBasicText::draw(ctx);
    GuiSpreadsheet* sheet = get_spreadsheet();
    const int px = sheet ? sheet->get_padding_x() : 0, py = sheet ? sheet->get_padding_y() : 0;
    // The button sits at the right and reaches through the padding: with m_x 40, width 100 and px
    // 4 it runs from 124 to 144. The vertical padding is covered whatever the sheet's fit setting.
    m_button[0] = ctx.m_x + ctx.m_width - 16;
    m_button[1] = ctx.m_y - py;
    m_button[2] = 16 + px;
    m_button[3] = ctx.m_height + 2 * py;
    fill_button(ctx, m_button);
    dots(ctx, m_button, ctx.m_text_color);
    separator(ctx, m_button[0], m_button[1], m_button[1] + m_button[3] - 1);
}

bool GuiSpreadsheetCellExpressionField::is_selectable(const bool& flag) const
{
    return !(!flag && over(*this, m_button));
}

bool GuiSpreadsheetCellExpressionField::on_click(const bool&)
{
    if (!over(*this, m_button)) return false;
    pressed_button();
    return true;
}

bool GuiSpreadsheetCellExpressionField::on_double_click()
{
    if (over(*this, m_button)) {
        pressed_button();
        return true;
    }
    // Outside the button the text is edited in place by the sheet.
    if (GuiSpreadsheet* sheet = get_spreadsheet()) sheet->start_edit_cell_content();
    return false;
}

void GuiSpreadsheetCellExpressionField::pressed_button()
{
    // The search goes by attributes and indices, not by m_windows, so a match is focused instead
    // of opening a second editor on the same values.
    const CoreVector<GuiVariableEditWindow*> open = GuiVariableEditWindow::find_windows(m_attrs, m_value_indices);
    if (!open.is_empty()) {
        for (GuiVariableEditWindow* window : open) window->set_script_editor_focus();
        return;
    }
    GuiSpreadsheet* sheet = get_spreadsheet();
    GuiWindow* parent = sheet ? sheet->get_window() : nullptr;
    // Also guards the get_last() calls below, which need at least one attribute.
    if (m_attrs.is_empty() || !parent) return;
    // Half the 600 width is taken off, so the window is centred on the button's left edge: button
    // x 500 and parent x 200 give 400, spanning 400 to 1000. It opens 50 pixels below the button's
    // top.
    auto* window = new GuiVariableEditWindow(*parent, m_attrs, m_value_indices, m_button[0] + parent->get_x() - 300,
                                             m_button[1] + parent->get_y() + 50, 600, 500, "");
    // With several attributes the editor starts from the last one's expression; a null entry gives
    // an empty script.
    const OfAttr* last = m_attrs.get_last();
    window->set_script(last ? last->get_expression(m_value_indices.get_last()) : CoreString());
    window->set_module_scripting_name("SeExpr");
    window->show();
    m_windows.push_back(GuiWidgetHandle(*window));
}
