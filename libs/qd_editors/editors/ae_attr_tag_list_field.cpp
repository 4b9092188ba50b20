/*
 * Edits all the values of a tag attribute as a list: an entry field on top adds tags, a
 * spreadsheet below shows one row per value, and AEAttrTagListField joins the two to the row's
 * attributes. A text or preset confirmed in the entry field goes to add_value or add_values, which
 * send commands to the attributes that lack it. synchronize_from_attrs builds the rows from the
 * displayed attribute, row i for value i, and remove_value counts on that match. Removals take the
 * spreadsheet rows out themselves. Additions and removals end in update_height, so that the
 * attribute row follows.
 */
#include "qd_editors/editors/ae_attr_tag_list_field.h"

#include <algorithm>
#include <memory>
#include <new>

#include "qd_application/app_builtin_commands.h"
#include "qd_editors/editors/ae_attr_tag_list_spreadsheet.h"
#include "qd_editors/framework/ae_attr_field.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/item_views/gui_spreadsheet_cell_image.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_command.h"

CORE_IMPLEMENT_CLASS(TagListField, GuiTagField)
CORE_IMPLEMENT_CLASS(AEAttrTagListField, GuiWidget)

namespace {

// Candidate data: a preset name, or anything else.
void* const k_preset_data = reinterpret_cast<void*>(1);

// The rows a tag list grows to, at most, under its entry field.
constexpr unsigned int k_max_rows = 42;

CoreVector<CoreString> paths_of(const CoreVector<OfAttr*>& attrs)
{
    CoreVector<CoreString> paths;
    for (unsigned int i = 0; i < attrs.get_count(); ++i) paths.add(attrs[i]->get_full_name());
    return paths;
}

// Compares stored texts with their variables unresolved, so a variable and the text it resolves to
// count as two tags.
bool holds(const OfAttr& attr, const CoreString& text)
{
    // Every value, disabled ones included: a disabled tag is still held.
    const unsigned int n = attr.get_value_count(false);
    for (unsigned int i = 0; i < n; ++i)
        if (attr.get_raw_string(i, OfAttr::VALUE_PAGE_LIVE, true) == text) return true;
    return false;
}

}  // namespace

// ---- Entry field ----------------------------------------------------------------------------

TagListField::TagListField(AEAttrTagListField& owner, const int& x, const int& y, const int& w)
    : GuiTagField(owner, x, y, w, ""), m_owner(&owner)
{
    connect(*this, "EVT_ID_TAG_FIELD_MENU_SHOW", &TagListField::on_menu_show, nullptr);
    connect(*this, "EVT_ID_TAG_FIELD_MENU_ITEM_SELECTED", &TagListField::on_menu_item_selected, nullptr);
}

TagListField::~TagListField() = default;

void TagListField::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiTagField::resize(x, y, w, h);
    const AEAttrField& row = m_owner->get_attr_field();
    // Masking, not assigning, keeps square corners square: the editor rounds only the top, and
    // beside buttons just the part shared with the right side stays.
    if (row.has_modifiers() || row.has_shading_variable_button() || row.has_expression_button())
        set_roundness(GuiWidget::Roundness(get_roundness() & GuiWidget::ROUNDNESS_RIGHT));
}

// Without the reset, on_value_changed would look the typed text up as a preset name and add
// nothing when none matches.
void TagListField::on_value_edited()
{
    GuiTagField::on_value_edited();
    // A typed text is no longer the candidate chosen before it.
    set_item_data(nullptr);
}

void TagListField::on_value_changed()
{
    AEAttrField& row = m_owner->get_attr_field();
    if (row.get_modifiable_attrs().is_empty()) return;
    // Text and item data are both read before the field is cleared below. The text is trimmed
    // first, so blanks alone add nothing.
    const CoreString text = get_text().get_trim();
    const bool preset = get_item_data() == k_preset_data;
    if (text.is_empty()) return;
    if (preset) {
        if (const CoreVector<AEAttrTagListField::Preset>* presets = m_owner->get_type_presets())
            for (unsigned int i = 0; i < presets->get_count(); ++i)
                if ((*presets)[i].m_name == text) {
                    m_owner->add_values((*presets)[i].m_values);
                    break;
                }
    } else {
        m_owner->add_value(text);
    }
    set_text("");
    set_item_data(nullptr);
}

void TagListField::on_value_validate(const GuiLineEdit::Validation& validation)
{
    if (validation == GuiLineEdit::VALIDATION_FOCUS_OUT) return;
    // Confirming an unchanged text of a mixed row still writes it to every item.
    const AEAttrField& row = m_owner->get_attr_field();
    if (row.is_value_mixed() && !row.get_modifiable_attrs().is_empty()) on_value_changed();
}

void TagListField::on_selector_pressed()
{
    refresh_candidates();
    GuiTagField::on_selector_pressed();
}

void TagListField::on_keypressed(GuiLineEdit&, const CoreString&, void*) { refresh_candidates(); }

void TagListField::on_canditates_popup_opening(GuiLineEdit&, const CoreString&, void*) { refresh_candidates(); }

void TagListField::set_field_read_only(const bool& read_only) { GuiTagField::set_read_only(read_only, read_only); }

void TagListField::refresh_candidates()
{
    remove_all_values();
    const AEAttrField& row = m_owner->get_attr_field();
    if (const CoreVector<AEAttrTagListField::Preset>* presets = m_owner->get_type_presets();
        presets && !presets->is_empty()) {
        add_value("{Presets}", true, nullptr);
        // The marker lets on_value_changed tell a preset from a tag of the same name.
        for (unsigned int i = 0; i < presets->get_count(); ++i) add_value((*presets)[i].m_name, true, k_preset_data);
        add_value("{Values}", true, nullptr);
    }
    const CoreVector<OfAttr*>& attrs = row.get_modifiable_attrs();
    if (attrs.is_empty()) return;
    CoreVector<CoreString> candidates;
    CoreArray<bool> hints;
    attrs[attrs.get_count() - 1]->get_tag_candidates(candidates, hints);
    const TagListFieldSpreadsheet& sheet = m_owner->get_spreadsheet();
    for (unsigned int i = 0; i < candidates.get_count(); ++i) {
        // Column 1 holds the tag text, column 0 the check box. With candidates a, b, c and a row
        // b, only a and c are offered.
        bool listed = false;
        for (unsigned int r = 0; r < sheet.get_row_count() && !listed; ++r)
            if (GuiSpreadsheetCell* cell = sheet.get_cell(1, int(r))) listed = cell->get_text() == candidates[i];
        // The hint is looked up by the candidate's own index, not by its place in the shortened
        // list; a missing hint counts as true.
        if (!listed) add_value(candidates[i], i < hints.get_count() ? hints[i] : true, nullptr);
    }
}

void TagListField::on_menu_show(GuiTagField&, const EventObject::EventInfo& info, void*)
{
    m_owner->show_lock_menu_items(static_cast<GuiMenu*>(info.get_data()));
}

// The entry field's text is no value of the list: nothing to commit first.
void TagListField::on_menu_item_selected(GuiTagField&, const EventObject::EventInfo& info, void*)
{
    m_owner->run_chosen_lock_item(static_cast<const GuiMenu*>(info.get_data()), {}, [this] { deselect_text(); });
}

// ---- Editor ---------------------------------------------------------------------------------

AEAttrTagListField::AEAttrTagListField(GuiWidget& parent, const int& x, const int& y, AEAttrField& row,
                                       const int& value_index)
    : GuiWidget(parent, x, y, 10, 100), AEAttrEdit(row, value_index)
{
    const int w = get_width(), h = get_height();
    // Children of the editor, freed by the widget tree.
    m_tag_field = new TagListField(*this, x, y, w);
    m_tag_field->set_roundness(GuiWidget::ROUNDNESS_TOP);
    m_tag_field->set_item_menu_style(GuiListButton::ITEM_STYLE_PLAIN);
    m_tag_field->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_TOP);
    const int th = m_tag_field->get_height();
    m_override_modifier_height = unsigned(th);
    // One pixel is left free on the left and right for the frame that draw paints. In an editor 10
    // wide and 100 high with an entry field 20 high, the sheet is 8 by 80.
    m_spreadsheet = new TagListFieldSpreadsheet(*this, x + 1, y + th, w - 2, h - th);
    m_spreadsheet->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    synchronize_from_attrs();
}

AEAttrTagListField::~AEAttrTagListField() = default;

GuiImage& AEAttrTagListField::eye_image()
{
    // One copy for every tag list of the process.
    static GuiImage s_eye = [] {
        const GuiImage* icon = GuiResource::eye_iconrc().get_image(ImageIcon::IMAGE_ICON_SIZE_16);
        return icon ? GuiImage(*icon) : GuiImage();
    }();
    return s_eye;
}

void AEAttrTagListField::synchronize_from_attrs()
{
    // The editor caused the change and already shows it.
    if (m_attr_field->is_change_issuer()) return;
    m_spreadsheet->remove_all_data(false);
    if (const OfAttr* attr = m_attr_field->get_attr()) {
        // Disabled values are counted too; leaving them out would shift the rows against the value
        // indices that removal uses.
        const unsigned int n = attr->get_value_count(false);
        for (unsigned int i = 0; i < n; ++i) {
            // The spreadsheet owns its rows, a row its cells.
            auto* line = new GuiSpreadsheetRow(*m_spreadsheet);
            auto* eye = new GuiSpreadsheetCellCheckbox(*line, &eye_image(), true);
            eye->set_is_checked(!attr->is_value_disabled(i));
            line->add_cell(eye);
            line->add_cell(new GuiSpreadsheetCellBasicText(*line, attr->get_raw_string(i, OfAttr::VALUE_PAGE_LIVE, true)));
            m_spreadsheet->add_row(*line, false);
        }
    }
    m_spreadsheet->redraw();
    update_height();
}

void AEAttrTagListField::update_height()
{
    const unsigned int th = unsigned(std::max(0, m_tag_field->get_height()));
    const unsigned int rows = m_spreadsheet->get_row_count();
    const unsigned int h = th + rows * unsigned(std::max(0, m_spreadsheet->get_row_total_height()));
    const unsigned int limit = th + k_max_rows * unsigned(std::max(0, m_spreadsheet->get_row_height()));
    // With an entry field of 20, a total row height of 18 and a row height of 17, 3 rows give 20 +
    // 54 = 74, while 50 rows give 920, cut to the limit 20 + 42 * 17 = 734.
    const int height = int(std::min(h, limit));
    // Read before set_size, because the attribute row is told only the difference: going from 100
    // to 74 it gets -26.
    const int old = get_height();
    set_size(get_x(), get_y(), get_width(), height);
    m_attr_field->update_height(height - old);
}

void AEAttrTagListField::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    const RUzuzVec3<unsigned char>& c = get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BORDER);
    const TagListFieldSpreadsheet& s = *m_spreadsheet;
    dc.draw_rect(s.get_x() - 1, s.get_y() - 1, s.get_width() + 2, s.get_height() + 2, c.x, c.y, c.z);
}

void AEAttrTagListField::set_read_only(const bool& read_only)
{
    m_tag_field->set_field_read_only(read_only);
    m_spreadsheet->GuiSpreadsheet::set_read_only(read_only);
}

void AEAttrTagListField::add_value(const CoreString& value)
{
    const CoreVector<OfAttr*>& attrs = m_attr_field->get_modifiable_attrs();
    CoreVector<CoreString> paths;
    // If one attribute holds the tag and another does not, only the second is named in the
    // command; when all of them hold it, no command is sent.
    for (unsigned int i = 0; i < attrs.get_count(); ++i)
        if (!holds(*attrs[i], value)) paths.add(attrs[i]->get_full_name());
    if (paths.is_empty()) return;
    CoreVector<CoreString> values;
    values.add(value);
    // No row is named as the source, and no spreadsheet row is added here: new rows are built by
    // synchronize_from_attrs.
    get_application().get_builtin_commands().add_value(paths, values, nullptr);
    update_height();
}

void AEAttrTagListField::add_values(const CoreBasicArray<CoreString>& values)
{
    const CoreVector<OfAttr*>& attrs = m_attr_field->get_modifiable_attrs();
    if (attrs.is_empty()) return;
    if (attrs.get_count() == 1) {
        const OfAttr& attr = *attrs[0];
        // Texts repeated in the preset are all kept: only what the attribute
        // held before counts.
        CoreVector<CoreString> kept;
        for (unsigned int i = 0; i < values.get_count(); ++i)
            if (!holds(attr, values[i])) kept.add(values[i]);
        if (kept.is_empty()) return;
        CoreVector<CoreString> paths;
        paths.add(attr.get_full_name());
        get_application().get_builtin_commands().add_value(paths, kept, nullptr);
        update_height();
        return;
    }
    // The attributes may lack different tags, while one command gives the same values to all its
    // paths. So the tags go one by one, each to the attributes without it, inside a batch that has
    // to be closed again.
    OfCommandManager& commands = get_application().get_command_manager();
    commands.begin_batch("AddTagValues");
    for (unsigned int i = 0; i < values.get_count(); ++i) add_value(values[i]);
    commands.end_batch();
    update_height();
}

// Indices come out in rising order and once each, even if a text is listed twice: values a, b, a,
// c with texts a and c give 0, 2, 3. remove_value needs that order.
CoreArray<unsigned int> AEAttrTagListField::matching_indices(const OfAttr& attr, const CoreVector<CoreString>& texts)
{
    CoreVector<unsigned int> found;
    const unsigned int n = attr.get_value_count(false);
    for (unsigned int i = 0; i < n; ++i) {
        const CoreString text = attr.get_raw_string(i, OfAttr::VALUE_PAGE_LIVE, false);
        for (unsigned int t = 0; t < texts.get_count(); ++t)
            if (texts[t] == text) {
                found.add(i);
                break;
            }
    }
    return found;
}

void AEAttrTagListField::gather_indices(CoreArray<CoreArray<unsigned int>>& out, const CoreVector<CoreString>& texts)
{
    const CoreVector<OfAttr*>& attrs = m_attr_field->get_attrs();
    out.set_count(attrs.get_count());
    for (unsigned int a = 0; a < attrs.get_count(); ++a)
        out[a] = attrs[a] ? matching_indices(*attrs[a], texts) : CoreArray<unsigned int>();
}

void AEAttrTagListField::remove_value(const CoreVector<CoreString>& texts)
{
    const CoreVector<OfAttr*>& modifiable = m_attr_field->get_modifiable_attrs();
    const OfAttr* reference = m_attr_field->get_attr();
    if (!reference || modifiable.is_empty()) return;
    // The rows shown, read before the command changes the values.
    const CoreArray<unsigned int> shown = matching_indices(*reference, texts);
    // Each item's own positions with its own path.
    CoreVector<CoreString> paths;
    // Runs parallel to paths: entry k lists the positions for path k. If one item holds a, b and
    // another b, a, removing a gives 0 for the first and 1 for the second.
    CoreArray<CoreArray<unsigned int>> indices;
    for (unsigned int a = 0; a < modifiable.get_count(); ++a) {
        CoreArray<unsigned int> own = matching_indices(*modifiable[a], texts);
        if (own.get_count() == 0) continue;
        paths.add(modifiable[a]->get_full_name());
        indices.set_count(indices.get_count() + 1);
        indices[indices.get_count() - 1] = own;
    }
    if (!paths.is_empty()) get_application().get_builtin_commands().remove_value(paths, indices, m_attr_field);
    // Goes from the last row up, as a removal shifts the rows below it: for 0 and 2, taking 0
    // first would move row 2 to 1. Testing before the decrement ends the unsigned count at 0 and
    // copes with an empty list.
    for (unsigned int k = shown.get_count(); k-- > 0;) {
        const int index = int(shown[k]);
        GuiSpreadsheetRow* line = m_spreadsheet->get_row(index);
        if (!line) continue;
        m_spreadsheet->remove_row(index);
        // remove_row hands the row back.
        std::unique_ptr<GuiSpreadsheetRow> gone(line);
    }
    m_spreadsheet->redraw();
    update_height();
}

void AEAttrTagListField::remove_all_values()
{
    const CoreVector<OfAttr*>& modifiable = m_attr_field->get_modifiable_attrs();
    if (modifiable.is_empty()) return;
    get_application().get_builtin_commands().remove_all_values(paths_of(modifiable), m_attr_field);
    m_spreadsheet->remove_all_data(true);
    m_spreadsheet->redraw();
    update_height();
}

const CoreVector<AEAttrTagListField::Preset>* AEAttrTagListField::get_type_presets()
{
    const OfAttr* attr = m_attr_field->get_attr();
    if (!attr) return nullptr;
    // The type name is lowered before the lookup, so presets have to be stored under lower-case
    // names. A null means no presets, which both callers in the entry field check.
    return get_presets().get(attr->get_enum_type().get_lower_case());
}
