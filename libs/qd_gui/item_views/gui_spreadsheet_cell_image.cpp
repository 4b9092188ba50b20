/*
 * Draws spreadsheet cells that show a picture: an icon, a check mark or a colour swatch. Each
 * draw() lets the base paint first, then picks an image from the cell's state and the context's
 * selection. A click on the icon cell flips its enabled state, while a click on the check box
 * flips its value and notifies the sheet. Images passed in are used through plain pointers and may
 * be recoloured while drawing, so the check box can hold a copy of its own for the selected look.
 * The colour cells share one static swatch, refilled before each use.
 */
#include "qd_gui/item_views/gui_spreadsheet_cell_image.h"

#include <algorithm>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/item_views/gui_spreadsheet.h"
#include "qd_img/image_icon.h"

CORE_IMPLEMENT_CLASS(GuiSpreadsheetCellBasicIcon, GuiSpreadsheetCellBasic)
CORE_IMPLEMENT_CLASS(GuiSpreadsheetCellCheckbox, GuiSpreadsheetCellBasic)

namespace {
// Runs class_info() for both classes at static initialisation; the value itself carries nothing.
const bool s_classes_made =
    (GuiSpreadsheetCellBasicIcon::class_info(), GuiSpreadsheetCellCheckbox::class_info(), true);

void draw_centred(const GuiImage& image, const GuiSpreadsheetDrawContext& ctx, const bool& enabled)
{
    // A 16-pixel image in a width of 40 is moved right by 12. The casts keep the subtraction
    // signed, so an image of 16 in a height of 10 gets -3 and sticks out on both sides.
    const int x = ctx.m_text_x + (ctx.m_width - static_cast<int>(image.get_width())) / 2;
    const int y = ctx.m_text_y + (ctx.m_height - static_cast<int>(image.get_height())) / 2;
    if (enabled) image.draw(x, y);
    else image.draw_disabled(x, y);
}

// The colour cell's swatch: a white square the colour is filled into.
GuiImage& swatch()
{
    // One image serves all callers, so its content lasts only until the next fill: fill and draw
    // must stay together.
    static GuiImage image(14, 14, 3);
    static const bool made = (image.get_data(), true);
    (void)made;
    return image;
}
}  // namespace

// ---- Icon -------------------------------------------------------------------------------------------------------------

GuiSpreadsheetCellBasicIcon::GuiSpreadsheetCellBasicIcon(GuiSpreadsheetRow& row, GuiImage* icon, GuiImage* selected_icon)
    : GuiSpreadsheetCellBasic(row), m_icon(icon), m_selected_icon(selected_icon)
{
    set_is_selectable(false);
}

void GuiSpreadsheetCellBasicIcon::set_icons(GuiImage* icon, GuiImage* selected_icon)
{
    m_icon = icon;
    m_selected_icon = selected_icon;
}

void GuiSpreadsheetCellBasicIcon::draw(GuiSpreadsheetDrawContext& ctx)
{
    GuiSpreadsheetCellBasic::draw(ctx);
    // A null selected icon falls back to the plain one, and with neither nothing is drawn over the
    // background.
    GuiImage* image = ctx.m_cell_selected && m_selected_icon ? m_selected_icon : m_icon;
    if (!image) return;
    // The fill changes the image the pointer refers to, not a copy.
    if (ctx.m_cell_selected && !m_selected_icon) image->fill(ctx.m_text_color[0], ctx.m_text_color[1], ctx.m_text_color[2]);
    draw_centred(*image, ctx, is_enabled() && !ctx.m_read_only);
}

bool GuiSpreadsheetCellBasicIcon::on_click(const bool&)
{
    // The enabled state is what the click toggles, so only the lock is tested: a check on
    // is_enabled() would keep a switched-off icon from being switched on again.
    if (!get_is_locked()) set_enable(!is_enabled());
    return false;
}

// ---- Check box --------------------------------------------------------------------------------------------------------

GuiSpreadsheetCellCheckbox::GuiSpreadsheetCellCheckbox(GuiSpreadsheetRow& row, GuiImage* icon, bool tint_selected_icon)
    : GuiSpreadsheetCellBasic(row), m_icon(icon), m_tint_selected_icon(tint_selected_icon)
{
    set_is_selectable(false);
    // With tinting the selected look gets its own copy, kept apart from the caller's image.
    // Otherwise, or with no icon, both states use the same pointer.
    if (icon && tint_selected_icon) m_owned_selected = std::make_unique<GuiImage>(*icon);
    else m_selected_icon = icon;
}

// The owned image is duplicated, since two cells can't share a unique_ptr; the other icon pointers
// are shared. A new field has to be added here and in the assignment below.
GuiSpreadsheetCellCheckbox::GuiSpreadsheetCellCheckbox(const GuiSpreadsheetCellCheckbox& other)
    : GuiSpreadsheetCellBasic(other), m_value(other.m_value), m_icon(other.m_icon),
      m_selected_icon(other.m_selected_icon), m_tint_selected_icon(other.m_tint_selected_icon),
      m_owned_selected(other.m_owned_selected ? std::make_unique<GuiImage>(*other.m_owned_selected) : nullptr)
{
}

GuiSpreadsheetCellCheckbox& GuiSpreadsheetCellCheckbox::operator=(const GuiSpreadsheetCellCheckbox& other)
{
    if (this == &other) return *this;
    GuiSpreadsheetCellBasic::operator=(other);
    m_value = other.m_value;
    m_icon = other.m_icon;
    m_selected_icon = other.m_selected_icon;
    m_tint_selected_icon = other.m_tint_selected_icon;
    m_owned_selected = other.m_owned_selected ? std::make_unique<GuiImage>(*other.m_owned_selected) : nullptr;
    return *this;
}

// Destroying the unique_ptr needs the full GuiImage type, which is included here.
GuiSpreadsheetCellCheckbox::~GuiSpreadsheetCellCheckbox() = default;

void GuiSpreadsheetCellCheckbox::set_icon(GuiImage* image)
{
    // This tests the icon being replaced, so m_icon must be assigned last. Only a tinting cell
    // that already had an icon copies the new one.
    if (m_icon && m_tint_selected_icon) {
        m_owned_selected = image ? std::make_unique<GuiImage>(*image) : nullptr;
        m_selected_icon = nullptr;
    } else {
        m_owned_selected.reset();
        m_selected_icon = image;
    }
    m_icon = image;
}

void GuiSpreadsheetCellCheckbox::set_selected_icon(GuiImage* image)
{
    // Drops the copy made for tinting, so the image given here takes its place.
    m_owned_selected.reset();
    m_selected_icon = image;
}

void GuiSpreadsheetCellCheckbox::draw(GuiSpreadsheetDrawContext& ctx)
{
    GuiSpreadsheetCellBasic::draw(ctx);
    // Unchecked and any third value look alike: background only.
    if (m_value != VALUE_CHECKED) return;
    const GuiImage* image = nullptr;
    if (m_icon) {
        GuiImage* chosen = m_icon;
        if (ctx.m_cell_selected) {
            // Without a selected icon the plain one is drawn, and tinting then fills that one.
            if (GuiImage* selected = get_selected_icon()) chosen = selected;
            if (m_tint_selected_icon) chosen->fill(ctx.m_text_color[0], ctx.m_text_color[1], ctx.m_text_color[2]);
        }
        image = chosen;
    } else {
        const GuiIcon& icon = ctx.m_cell_selected ? GuiResource::checker_selected_iconrc() : GuiResource::checker_iconrc();
        image = icon.get_image(ImageIcon::IMAGE_ICON_SIZE_16);
    }
    if (!image) return;
    GuiSpreadsheet* sheet = get_spreadsheet();
    // A cell without a sheet is drawn as enabled. The cell's own enabled state affects clicks but
    // not the look.
    draw_centred(*image, ctx, (!sheet || sheet->is_enabled()) && !ctx.m_read_only);
}

bool GuiSpreadsheetCellCheckbox::on_click(const bool&)
{
    if (!get_is_locked() && is_enabled()) {
        // Any value other than checked becomes checked, so a third state leaves on the first
        // click. The value changes before the event, so listeners read the new one.
        m_value = m_value == VALUE_CHECKED ? VALUE_UNCHECKED : VALUE_CHECKED;
        if (GuiSpreadsheet* sheet = get_spreadsheet()) sheet->raise_event(GuiEvents::s_spreadsheet_cell_updated);
    }
    // The click counts as handled even when the cell is locked or disabled.
    return true;
}

CoreString GuiSpreadsheetCellCheckbox::get_pastable_text()
{
    if (m_value == VALUE_CHECKED) return "true";
    if (m_value == VALUE_UNCHECKED) return "false";
    // A value that is neither checked nor unchecked pastes as empty text.
    return "";
}

// ---- Colour -----------------------------------------------------------------------------------------------------------

GuiSpreadsheetCellColor::GuiSpreadsheetCellColor(GuiSpreadsheetRow& row, const RUzuzVec3<double>& color)
    : GuiSpreadsheetCellBasic(row), m_color(color)
{
}

CoreString GuiSpreadsheetCellColor::get_values_text() const
{
    // The numbers are those stored in m_color, before the conversion draw() applies to its copy.
    if (!m_has_value) return "";
    CoreString text;
    text += m_color.x;
    text += ", ";
    text += m_color.y;
    text += ", ";
    text += m_color.z;
    return text;
}

void GuiSpreadsheetCellColor::draw(GuiSpreadsheetDrawContext& ctx)
{
    GuiSpreadsheetCellBasic::draw(ctx);
    RUzuzVec4<float> c(static_cast<float>(m_color.x), static_cast<float>(m_color.y), static_cast<float>(m_color.z), 1.0f);
    // Converts only the local copy; without a sheet the stored colour is shown as it is. The
    // swatch appears even when m_has_value is false, with empty text.
    if (GuiSpreadsheet* sheet = get_spreadsheet()) sheet->get_application().convert_linear_to_default(c);
    auto byte = [](const float& v) {
        // A channel of 0.5 gives 127.5 and is cut to 127; 2.0 gives 510 and is held at 255.
        const float s = v * 255.0f;
        // NaN and out-of-range channels land inside 0..255.
        return static_cast<unsigned char>(!(s > 0.0f) ? 0.0f : s > 255.0f ? 255.0f : s);
    };
    GuiImage& image = swatch();
    image.fill(byte(c.x), byte(c.y), byte(c.z));
    const int x = ctx.m_text_x + get_edit_offset(), y = ctx.m_text_y;
    image.draw(x, y);
    ctx.draw_text(get_values_text(), x, y, 255, 255, 255);
}
