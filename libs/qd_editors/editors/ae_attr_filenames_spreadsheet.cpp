/*
 * Implements the list and its cells: how a value is drawn and edited, and how the rows a gesture
 * covers are translated into value indices of the edited attributes. A row carries its attribute,
 * a value index and an expression-edit flag; show_expression_cell() and show_filename_cell()
 * switch that flag together with the class of the third cell. File names picked and rows deleted
 * are handed to the field, which issues the commands, whereas a drop sends its reordering command
 * from here. Target lists depend on the selection and the preselected row at the moment
 * collect_value_indices() is called.
 */
#include "qd_editors/editors/ae_attr_filenames_spreadsheet.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "qd_application/app_builtin_commands.h"
#include "qd_editors/editors/ae_attr_filename_field.h"
#include "qd_editors/editors/ae_attr_filenames_field.h"
#include "qd_editors/framework/ae_attr_field.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/item_views/gui_spreadsheet_cell_image.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"

CORE_IMPLEMENT_CLASS(AEAttrFilenamesSpreadsheetCellExprState, GuiSpreadsheetCellBasic)
CORE_IMPLEMENT_CLASS(AEAttrFilenamesSpreadsheetCellFilename, GuiSpreadsheetCellFilename)
CORE_IMPLEMENT_CLASS(AEAttrFilenamesSpreadsheetCellExpressionField, GuiSpreadsheetCellExpressionField)
CORE_IMPLEMENT_CLASS(AEAttrFilenamesSpreadsheet, GuiSpreadsheet)

namespace {

// Grows the array by one and writes the last slot, which is the index the old count gives.
template <class T>
void push(CoreArray<T>& array, const T& value)
{
    const unsigned int n = array.get_count();
    array.set_count(n + 1);
    array[n] = value;
}

constexpr int k_icon = 16;

// A sigma, white on transparent.
std::vector<unsigned char> sigma_pixels()
{
    // Four bytes per pixel, starting at zero so that whatever is not drawn below stays fully
    // transparent.
    std::vector<unsigned char> px(size_t(k_icon) * k_icon * 4, 0);
    auto set = [&px](const int& x, const int& y) {
        // Rows follow each other from the top: pixel (4, 3) starts at byte (3 * 16 + 4) * 4 = 208.
        // No bounds are checked, so coordinates must stay within 0 to 15.
        unsigned char* p = &px[(size_t(y) * k_icon + size_t(x)) * 4];
        p[0] = p[1] = p[2] = p[3] = 255;
    };
    // The two horizontal bars, on rows 3 and 12, from column 4 to 11.
    for (int x = 4; x <= 11; ++x) set(x, 3), set(x, 12);
    // The two diagonals start at (5, 4) and (5, 11) and come together at (9, 8) and (9, 7), which
    // makes the point of the sigma.
    for (int i = 0; i <= 4; ++i) set(5 + i, 4 + i), set(5 + i, 11 - i);
    return px;
}

// Plain, tinted with the selection colour, tinted with the disabled
// selected-text colour: made once, from the first scheme that asks.
const GuiImage& sigma_icon(const GuiWidget& asking, const int& which)
{
    // A function-local static is initialised on the first call, so the tints keep the colours of
    // that moment and later calls do not look at the asking widget.
    static const std::unique_ptr<GuiImage> s_icons[3] = {
        [] {
            const std::vector<unsigned char> px = sigma_pixels();
            return std::make_unique<GuiImage>(px.data(), unsigned(k_icon), unsigned(k_icon), 4u);
        }(),
        [&asking] {
            const std::vector<unsigned char> px = sigma_pixels();
            auto image = std::make_unique<GuiImage>(px.data(), unsigned(k_icon), unsigned(k_icon), 4u);
            const auto& c = asking.get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_SELECTION);
            // The tint changes the image in place, which is why each variant is built from its own
            // pixels.
            image->fill(c.x, c.y, c.z);
            return image;
        }(),
        [&asking] {
            const std::vector<unsigned char> px = sigma_pixels();
            auto image = std::make_unique<GuiImage>(px.data(), unsigned(k_icon), unsigned(k_icon), 4u);
            const auto& c = asking.get_color(GuiColorScheme::GROUP_DISABLED, GuiColorScheme::ROLE_SELECTED_TEXT);
            image->fill(c.x, c.y, c.z);
            return image;
        }()};
    // The index is not checked: it must be 0 for plain, 1 for the selection tint or 2 for the tint
    // used on an activated cell.
    return *s_icons[which];
}

// An icon without a 16-pixel image gives an empty image instead of null, so the list always has an
// object to point its cells at.
std::unique_ptr<GuiImage> copy_of(const GuiIcon& icon)
{
    const GuiImage* image = icon.get_image(ImageIcon::IMAGE_ICON_SIZE_16);
    return image ? std::make_unique<GuiImage>(*image) : std::make_unique<GuiImage>();
}

// Null when the cell's row is of another class; callers test for it before reading the attribute.
AEAttrFilenamesSpreadsheetRow* row_of(const GuiSpreadsheetCell& cell)
{
    return dynamic_cast<AEAttrFilenamesSpreadsheetRow*>(cell.get_row());
}

}  // namespace

AEAttrFilenamesSpreadsheetRow::~AEAttrFilenamesSpreadsheetRow() = default;

// ---- Cells ----------------------------------------------------------------------------------------------------------

bool AEAttrFilenamesSpreadsheetCellExprState::toggle()
{
    // A locked or disabled cell keeps its state and raises no event, yet the result is true in
    // either case.
    if (!get_is_locked() && is_enabled()) {
        m_activated = !m_activated;
        // Just the cell's own flag has changed so far; the attribute is changed by the field's
        // click handler, which reads this flag.
        if (GuiSpreadsheet* sheet = get_spreadsheet()) sheet->raise_event(GuiEvents::s_spreadsheet_cell_updated);
    }
    return true;
}

void AEAttrFilenamesSpreadsheetCellExprState::draw(GuiSpreadsheetDrawContext& ctx)
{
    GuiSpreadsheet* sheet = get_spreadsheet();
    if (!sheet) return;
    // Affects colours and icon only; whether a click may toggle the state is decided in toggle().
    const bool enabled = sheet->is_enabled() && !ctx.m_read_only;
    // The base drawing goes first because the fills below paint over it.
    GuiSpreadsheetCellBasic::draw(ctx);
    const int px = sheet->get_padding_x(), py = sheet->get_padding_y();
    // The content area is widened by the padding and then pulled in by one pixel on each side.
    // With x 10, width 19 and padding 3, the fill starts at 8 and is 19 + 6 - 2 = 23 wide.
    const int x = ctx.m_x - px + 1, y = ctx.m_y - py + 1, w = ctx.m_width + 2 * px - 2, h = ctx.m_height + 2 * py - 2;
    const unsigned char* bg = ctx.m_background_color;
    if (m_activated) {
        const auto& c = sheet->get_color(enabled ? GuiColorScheme::GROUP_NORMAL : GuiColorScheme::GROUP_DISABLED,
                                         GuiColorScheme::ROLE_SELECTION);
        ctx.draw_rectf(x, y, w, h, c.x, c.y, c.z);
        // The fill hides the row's selection background, so an outline in that background colour
        // keeps the selection visible.
        if (ctx.m_cell_selected || ctx.m_row_selected) ctx.draw_rect(x, y, w, h, bg[0], bg[1], bg[2]);
    } else {
        ctx.draw_rectf(x, y, w, h, bg[0], bg[1], bg[2]);
    }
    // Activated takes precedence over bound; an expression that is bound but switched off gets the
    // selection tint on the plain background.
    const GuiImage& icon = sigma_icon(*sheet, m_activated ? 2 : m_bound ? 1 : 0);
    // Centred in the content area by integer division: a 16-pixel icon in a width of 19 starts 1
    // pixel in.
    icon.draw(enabled, ctx.m_x + (ctx.m_width - int(icon.get_width())) / 2,
              ctx.m_y + (ctx.m_height - int(icon.get_height())) / 2, false);
}

void AEAttrFilenamesSpreadsheetCellFilename::refresh_data()
{
    // The base refresh runs first, as its text is then replaced by the attribute's. Without an
    // attribute the base result stands.
    GuiSpreadsheetCellFilename::refresh_data();
    const AEAttrFilenamesSpreadsheetRow* row = row_of(*this);
    const OfAttr* attr = row ? row->get_attr() : nullptr;
    if (!attr) return;
    const unsigned int i = row->get_value_index();
    // The display mode picks between the raw and the plain string of the live page, so a cell has
    // to be refreshed when the mode changes.
    set_text(m_editor->shows_resolved_expressions() ? attr->get_raw_string(i, OfAttr::VALUE_PAGE_LIVE)
                                                    : attr->get_string(i, OfAttr::VALUE_PAGE_LIVE));
}

bool AEAttrFilenamesSpreadsheetCellFilename::is_enabled() const
{
    if (m_editor->shows_resolved_expressions()) return GuiSpreadsheetCellFilename::is_enabled();
    const AEAttrFilenamesSpreadsheetRow* row = row_of(*this);
    const OfAttr* attr = row ? row->get_attr() : nullptr;
    // The value comes from an active expression here, so typing a name over it is refused. A row
    // in expression edit is exempt, because its text is the expression itself.
    if (attr && !row->is_expression_edit() && attr->is_expression_bound(row->get_value_index()) &&
        attr->is_expression_activated(row->get_value_index()))
        return false;
    return GuiSpreadsheetCellFilename::is_enabled();
}

bool AEAttrFilenamesSpreadsheetCellFilename::pressed_button()
{
    const AEAttrFilenamesSpreadsheetRow* row = row_of(*this);
    const OfAttr* attr = row ? row->get_attr() : nullptr;
    // Browsing for a file would compete with an expression, so the button does nothing while one
    // is being edited or is active.
    if (!row || row->is_expression_edit() || (attr && attr->is_expression_activated(row->get_value_index())))
        return false;
    const bool chosen = GuiSpreadsheetCellFilename::pressed_button();
    // Choosing a file changes the cell's text alone; the commit carries it to the attributes, and
    // a false result commits nothing.
    if (chosen) m_editor->commit_filename_cell(*this);
    return chosen;
}

void AEAttrFilenamesSpreadsheetCellExpressionField::pressed_button()
{
    const AEAttrField& field = m_editor->get_attr_field();
    CoreArray<CoreArray<unsigned int>> lists;
    // The targets are worked out at each press, because the selection or Shift may have changed
    // since show_expression_cell() set them.
    m_editor->get_spreadsheet().collect_value_indices(lists, Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_SHIFT));
    if (lists.is_empty()) return;
    const CoreVector<OfAttr*>& attrs = field.get_modifiable_attrs();
    CoreVector<OfAttr*> targets;
    CoreVector<unsigned int> indices;
    // Flattens the lists into pairs: lists {0, 2} for the first attribute and {1} for the second
    // give three targets with indices 0, 2, 1.
    for (unsigned int a = 0; a < attrs.get_count() && a < lists.get_count(); ++a)
        for (unsigned int k = 0; k < lists[a].get_count(); ++k) {
            targets.add(attrs[a]);
            indices.add(lists[a][k]);
        }
    // Must precede the base call, which then works with these targets.
    set_attrs(targets, indices);
    GuiSpreadsheetCellExpressionField::pressed_button();
}

// ---- The list -------------------------------------------------------------------------------------------------------

AEAttrFilenamesSpreadsheet::AEAttrFilenamesSpreadsheet(GuiWidget& parent, AEAttrFilenamesField& editor, const int& x,
                                                       const int& y, const int& w, const int& h)
    : GuiSpreadsheet(parent, x, y, w, h, nullptr, nullptr), m_eye(copy_of(GuiResource::eye_iconrc())),
      m_selected_eye(copy_of(GuiResource::eye_selected_iconrc())), m_editor(&editor), m_edit(&editor)
{
    set_tree_mode(false);
    set_show_line_edit(false);
    set_show_header_column(false);
    set_show_header_row(false);
    set_show_horizontal_grid(false);
    set_shaded(true);
    set_row_height(14);
    set_full_row_select(true);
    set_show_cursor(false);
    // Required by get_rows_concerned(), which lets the row under the mouse stand in for the
    // selection.
    enable_preselection(true);
    set_dnd_mode(DndMode(1));
}

AEAttrFilenamesSpreadsheet::~AEAttrFilenamesSpreadsheet() = default;

AEAttrFilenamesSpreadsheetRow* AEAttrFilenamesSpreadsheet::create_row(OfAttr* attr, const unsigned int& index)
{
    // Owned by the spreadsheet once added, with its cells.
    auto* row = new AEAttrFilenamesSpreadsheetRow(*this, attr, index);
    // The cells get plain pointers to icons this list owns, so the icons have to live as long as
    // the rows.
    auto* eye = new GuiSpreadsheetCellCheckbox(*row, m_eye.get(), false);
    eye->set_selected_icon(m_selected_eye.get());
    row->add_cell(eye);
    row->add_cell(new AEAttrFilenamesSpreadsheetCellExprState(*row));
    // Cells are added in column order, which makes this one column 2. The expression cell is left
    // without its text here; update_rows() supplies that afterwards through
    // show_expression_cell(), or swaps the cell.
    if (attr && attr->is_expression_activated(index)) {
        row->add_cell(new AEAttrFilenamesSpreadsheetCellExpressionField(*row, *m_editor));
    } else {
        auto* file = new AEAttrFilenamesSpreadsheetCellFilename(*row, m_editor->get_file_mode(), *m_editor);
        row->add_cell(file);
        file->refresh_data();
    }
    return row;
}

void AEAttrFilenamesSpreadsheet::show_expression_cell(AEAttrFilenamesSpreadsheetRow& row, const bool& quote)
{
    // The flag is set even if the cell already has the right class, since the commit handlers
    // decide by the flag.
    row.set_expression_edit(true);
    // An existing expression cell is kept and refilled, and a new one is made only when the row
    // shows another kind of cell.
    auto* cell = dynamic_cast<GuiSpreadsheetCellExpressionField*>(row.get_cell(2));
    if (!cell) {
        cell = new AEAttrFilenamesSpreadsheetCellExpressionField(row, *m_editor);
        row.set_cell(2, cell);
    }
    const OfAttr* attr = row.get_attr();
    if (!attr) return;
    const unsigned int i = row.get_value_index();
    // A literal of the stored text: quotes and backslashes in names stay characters.
    cell->set_expression(quote ? AEAttrField::to_expression_literal(attr->get_string(i, OfAttr::VALUE_PAGE_LIVE))
                               : attr->get_expression(i));
    // The displayed value's index is used for every modifiable attribute as a first setting;
    // pressed_button() replaces these with indices matched by text.
    const CoreVector<OfAttr*>& attrs = m_edit->get_attr_field().get_modifiable_attrs();
    CoreVector<unsigned int> indices;
    for (unsigned int a = 0; a < attrs.get_count(); ++a) indices.add(i);
    cell->set_attrs(attrs, indices);
}

void AEAttrFilenamesSpreadsheet::show_filename_cell(AEAttrFilenamesSpreadsheetRow& row)
{
    // From here on the field treats the text of this row as a file name when it is committed.
    row.set_expression_edit(false);
    auto* cell = dynamic_cast<GuiSpreadsheetCellFilename*>(row.get_cell(2));
    if (!cell) {
        cell = new AEAttrFilenamesSpreadsheetCellFilename(row, m_editor->get_file_mode(), *m_editor);
        cell->refresh_data();
        row.set_cell(2, cell);
    }
    // Also for a cell that was kept: it drops text left from an edit and follows the current
    // display mode.
    cell->refresh_data();
    if (const OfAttr* attr = row.get_attr())
        cell->set_browser_filter(GuiFilenameField::get_browser_formated_extensions(attr->get_filename_extensions()));
}

// The rows a gesture applies to. With rows 1 and 3 selected, the mouse over row 3 or over no row
// gives 1 and 3, while the mouse over row 4 gives row 4 alone. The result may be empty.
CoreVector<unsigned int> AEAttrFilenamesSpreadsheet::get_rows_concerned() const
{
    CoreVector<unsigned int> rows;
    const int pre = get_preselection_row();
    if (pre == -1 || is_row_selected(pre)) get_selected_rows(rows);
    else if (pre >= 0 && unsigned(pre) < get_row_count()) rows.add(unsigned(pre));
    return rows;
}

void AEAttrFilenamesSpreadsheet::collect_value_indices(CoreArray<CoreArray<unsigned int>>& lists,
                                                       const bool& all_matching) const
{
    // Edits go to the modifiable attributes by default; the overload below lets the eye column
    // cover the others as well.
    collect_value_indices(lists, all_matching, m_edit->get_attr_field().get_modifiable_attrs());
}

void AEAttrFilenamesSpreadsheet::collect_value_indices(CoreArray<CoreArray<unsigned int>>& lists,
                                                       const bool& all_matching,
                                                       const CoreBasicArray<OfAttr*>& attrs) const
{
    // Produces one list per attribute in the order of attrs, empty where nothing matches, so
    // callers can pair lists[a] with attrs[a].
    lists.clear();
    const OfAttr* shown = m_edit->get_attr_field().get_attr();
    const CoreVector<unsigned int> rows = get_rows_concerned();
    // Repeated texts are kept, because the counting below needs to know how many rows hold each
    // one. A row without an attribute contributes an empty text.
    std::vector<std::string> texts;
    for (unsigned int r = 0; r < rows.get_count(); ++r) {
        const auto* row = dynamic_cast<const AEAttrFilenamesSpreadsheetRow*>(get_row(int(rows[r])));
        const OfAttr* attr = row ? row->get_attr() : nullptr;
        texts.push_back(attr ? attr->get_raw_string(row->get_value_index(), OfAttr::VALUE_PAGE_LIVE).get_data() : "");
    }
    for (unsigned int a = 0; a < attrs.get_count(); ++a) {
        CoreArray<unsigned int> list;
        const OfAttr& attr = *attrs[a];
        const unsigned int n = attr.get_value_count();
        if (all_matching) {
            // Every value with a wanted text is taken, in the shown attribute too: with row 0
            // selected in a, b, a the list is 0, 2.
            const std::set<std::string> wanted(texts.begin(), texts.end());
            for (unsigned int j = 0; j < n; ++j)
                if (wanted.count(attr.get_raw_string(j, OfAttr::VALUE_PAGE_LIVE).get_data())) push(list, j);
        } else if (&attr == shown) {
            // Rows stand in value order, so the row number is the value index. A number past the
            // current value count is left out.
            for (unsigned int r = 0; r < rows.get_count(); ++r)
                if (rows[r] < n) push(list, rows[r]);
        } else {
            // Takes at most as many values per text as there are rows with it, from the front.
            // Rows a, a, b against the values b, a, c, a, a give 0, 1, 3: c is not wanted and the
            // last a finds its count used up.
            std::map<std::string, unsigned int> counts;
            for (const std::string& t : texts) ++counts[t];
            for (unsigned int j = 0; j < n; ++j) {
                const std::string t = attr.get_raw_string(j, OfAttr::VALUE_PAGE_LIVE).get_data();
                auto found = counts.find(t);
                // Empty values are skipped, so an unset entry of another attribute is not paired
                // with an empty row.
                if (t.empty() || found == counts.end() || found->second == 0) continue;
                push(list, j);
                --found->second;
            }
        }
        push(lists, list);
    }
}

int AEAttrFilenamesSpreadsheet::process_event(const CoreString& event)
{
    // Delete is taken here even in a read-only list, where it removes nothing, so the base class
    // does not get to handle it.
    if (event == GuiEvents::s_key_down && Gui::get_last_key_pressed() == Gui::KEY_ID_DELETE) {
        if (!is_read_only()) m_editor->on_delete();
        return 1;
    }
    return GuiSpreadsheet::process_event(event);
}

bool AEAttrFilenamesSpreadsheet::do_initiate_dnd_event()
{
    // Drags the row under the mouse rather than the selection; without such a row no drag starts.
    GuiSpreadsheetRow* row = get_row(get_preselection_row());
    return row ? initiate_dnd_event(row) : false;
}

bool AEAttrFilenamesSpreadsheet::is_valid_dnd_data()
{
    if (is_read_only()) return false;
    const CoreVector<CoreBaseObject*>& data = get_dnd_event_data();
    // Exactly one dragged row is accepted, and the check does not ask which list it came from;
    // on_dnd_release() makes that distinction.
    return data.get_count() == 1 && dynamic_cast<const GuiSpreadsheetRow*>(data[0]) != nullptr;
}

int AEAttrFilenamesSpreadsheet::on_dnd_release()
{
    // A row of another list moves nothing here.
    if (get_dnd_widget() != this) return GuiSpreadsheet::on_dnd_release();
    // The base class moves the row and works out the permutation, so it has to run first; a zero
    // result means there is nothing to pass on.
    const int result = GuiSpreadsheet::on_dnd_release();
    if (!result) return result;
    // Read before the command, whose change event may rebuild the rows and lose the selection.
    CoreVector<unsigned int> selected;
    get_selected_rows(selected);
    const CoreVector<unsigned int> permutation = get_permute_rows();
    const OfAttr* attr = m_edit->get_attr_field().get_attr();
    if (attr) {
        AppBuiltinCommands& commands = get_application().get_builtin_commands();
        CoreArray<CoreArray<unsigned int>> orders;
        CoreArray<unsigned int> order;
        // The command takes one order per target, so the permutation is wrapped as the single
        // entry of orders.
        for (unsigned int i = 0; i < permutation.get_count(); ++i) push(order, permutation[i]);
        push(orders, order);
        if (OfContext* context = AEAttrFilenameField::get_reference_context(*attr)) {
            CoreVector<OfContext*> contexts;
            contexts.add(context);
            commands.permute_reference_filename(contexts, orders, nullptr);
        } else {
            CoreVector<CoreString> names;
            // An attribute that has a source is reordered through the source's name, and otherwise
            // through its own.
            const OfAttr* source = attr->get_source();
            names.add((source ? source : attr)->get_full_name());
            commands.permute_values(names, orders, nullptr);
        }
    }
    // Selects the moved rows at their new places. Entry b of the permutation is the former
    // position of row b: with 2, 0, 1 and row 2 selected before, row 0 is selected now.
    for (unsigned int s = 0; s < selected.get_count(); ++s)
        for (unsigned int b = 0; b < permutation.get_count(); ++b)
            if (permutation[b] == selected[s]) set_selection_row(int(b), true);
    return result;
}
