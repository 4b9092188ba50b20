/*
 * Builds a small modal form and turns its two text fields into one favourites entry. Key presses
 * in either field lead to update_previews(), which expands both texts, shows or hides the
 * previews, switches the Ok button and refreshes the label hint. Ok leads to apply(), which hands
 * the entry to the application and then refreshes the file browser. Ok, Cancel and Escape all end
 * in hide(), which also destroys the window, so members must not be used after it.
 */
#include "qd_gui/browsers/gui_favorite_window.h"

#include "qd_gui/application/gui_app.h"
#include "qd_gui/browsers/gui_file_browser.h"
#include "qd_gui/browsers/private/gui_file_browser_paths.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/toolbars/gui_panel.h"
#include "qd_of/of_expression.h"

namespace {
constexpr int s_key_escape = 65307;
constexpr unsigned s_adding_bit = 1u << 31;
} // namespace

// The base class paints first, so the hint lands on top of the empty field. It needs the drawing
// calls of GuiWidgetDc, so on another kind of GuiDc no hint appears.
void GuiAliasEdit::draw(GuiDc& dc)
{
    GuiLineEdit::draw(dc);
    if (!get_text().is_empty() || m_alias.is_empty()) return;
    auto* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    if (!wdc) return;
    const int label = get_label_width();
    const RUzuzVec3<unsigned char>& hint = get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_LIGHT);
    // The text area starts 8 pixels after the label and is 12 narrower than the rest of the field,
    // which leaves 4 pixels free at the right edge.
    wdc->draw_text(m_alias, get_x() + label + 8, get_y() + 2, get_width() - label - 12, get_height() - 2, hint[0],
                   hint[1], hint[2], JUSTIFY_LEFT);
}

GuiFavoriteWindow::GuiFavoriteWindow(GuiWindow& parent, GuiFileBrowserWidget& widget, const int& x, const int& y,
                                     const CoreString& path, const CoreString& label, const unsigned& index)
    : GuiWindow(parent, x, y, 450, 122, CoreString()),
      m_widget(&widget),
      m_old_path(path),
      m_old_label(label),
      m_adding((index & s_adding_bit) != 0),
      m_index(index)
{
    set_title(m_adding ? "Add Favorite" : "Edit Favorite");
    set_resizable(false);
    const int w = get_width(), h = get_height();
    auto* frame = new GuiFrame(*this, 0, 0, w, h, CoreString());
    frame->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    const auto stretch = [](GuiWidget& field) {
        field.set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_TOP);
    };
    m_label_field = new GuiAliasEdit(*frame, 45, 8, w / 2 - 53, 20, "Label");
    m_label_field->set_text(label, false);
    stretch(*m_label_field);
    m_label_preview = new GuiLineEdit(*frame, w / 2 + 8, 8, w / 2 - 16, 20, CoreString());
    m_path_field = new GuiLineEdit(*frame, 45, m_label_field->get_y() + m_label_field->get_height() + 8, w - 53, 20,
                                   "Path");
    m_path_field->set_text(path, false);
    stretch(*m_path_field);
    m_path_preview =
        new GuiLineEdit(*frame, 40, m_path_field->get_y() + m_path_field->get_height() + 4, w - 48, 20, CoreString());
    for (GuiLineEdit* preview : {m_label_preview, m_path_preview}) {
        preview->set_draw_decoration(false);
        preview->set_read_only(true, false);
        preview->set_background_color(GuiColorScheme::ROLE_BACKGROUND);
        stretch(*preview);
    }
    m_cancel_button = new GuiPushButton(*frame, w - 106, h - 32, 96, 22, "Cancel");
    // Placed from the Cancel button, so that one must exist first: at a width of 450 Cancel starts
    // at 344 and Ok at 243, and with 96 pixels each the gap is 5.
    m_ok_button = new GuiPushButton(*frame, m_cancel_button->get_x() - 101, h - 32, 96, 22, "Ok");
    for (GuiPushButton* button : {m_ok_button, m_cancel_button}) {
        button->set_constraints(CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
        button->set_roundness(ROUNDNESS_BOTTOM_LEFT);
    }
    // The cast gives both list elements the same pointer type, which a braced list in a range-for
    // needs.
    for (GuiLineEdit* field : {static_cast<GuiLineEdit*>(m_label_field), m_path_field})
        connect(*field, "EVT_ID_LINE_EDIT_KEY_PRESSED", &GuiFavoriteWindow::on_field_key, nullptr);
    connect(*m_ok_button, GuiEvents::s_push_button_click, &GuiFavoriteWindow::on_ok, nullptr);
    connect(*m_cancel_button, GuiEvents::s_push_button_click, &GuiFavoriteWindow::on_cancel, nullptr);
    // Runs last because it uses both fields, both previews and the Ok button, and it sets their
    // state for the initial texts.
    update_previews();
}

int GuiFavoriteWindow::process_event(const CoreString& event)
{
    if (event == GuiEvents::s_key_down && Gui::get_last_key_pressed() == s_key_escape) {
        hide();
        return 1;
    }
    return GuiWindow::process_event(event);
}

void GuiFavoriteWindow::hide()
{
    GuiWindow::hide();
    destroy();
}

void GuiFavoriteWindow::show_modal()
{
    GuiWindow::show_modal();
    if (!m_path_field->get_text().is_empty()) {
        m_label_field->set_focus();
        m_label_field->select_all();
    } else {
        m_path_field->set_focus();
    }
}

void GuiFavoriteWindow::update_previews()
{
    OfObjectFactory& factory = get_application().get_factory();
    // Trimmed texts are compared, so outer spaces alone do not bring up a preview. The expanded
    // text is returned even when the preview stays hidden.
    const auto preview = [&factory](const GuiLineEdit& field, GuiLineEdit& shown) {
        const CoreString expanded = OfExpression::compute_path(field.get_text(), factory);
        if (expanded.get_trim() == field.get_text().get_trim()) {
            shown.hide();
        } else {
            shown.set_text(expanded, false);
            shown.show();
        }
        return expanded;
    };
    const CoreString label = preview(*m_label_field, *m_label_preview);
    const CoreString path = preview(*m_path_field, *m_path_preview);
    if (path.is_empty()) m_ok_button->disable();
    else m_ok_button->enable();
    // The hint comes from the expanded path and is only displayed: apply() still stores an entry
    // without a label. set_alias() merely keeps the text, hence the explicit redraw.
    if (label.is_empty()) {
        m_label_field->set_alias(file_browser_place_name(path));
        m_label_field->redraw();
    }
}

void GuiFavoriteWindow::apply()
{
    GuiApp& app = get_application();
    const CoreString label = m_label_field->get_text();
    // The text is stored as typed, not expanded, so variables stay in the entry. Path "/data/art"
    // with label "Art" gives "/data/art|Art".
    CoreString entry = m_path_field->get_text();
    if (!label.is_empty()) {
        entry += "|";
        entry += label;
    }
    if (m_adding) app.add_favorites_folders(entry);
    else app.rename_favorites_folders(m_index, entry);
    // The handle and the local pointer are taken before hide(), since this window's members cannot
    // be relied on afterwards. The browser is refreshed only if it still exists and is not being
    // destroyed.
    GuiWidgetHandle widget_alive(*m_widget);
    GuiFileBrowserWidget* widget = m_widget;
    hide();
    if (widget_alive.get() && !widget->is_recursive_destroyed()) widget->fill_favorites();
}

void GuiFavoriteWindow::on_field_key(GuiLineEdit&, const CoreString&, void*) { update_previews(); }

void GuiFavoriteWindow::on_ok(GuiPushButton&, const CoreString&, void*)
{
    // apply() does not check the path itself, so the button state set by update_previews() is the
    // guard here.
    if (m_ok_button->is_enabled()) apply();
}

void GuiFavoriteWindow::on_cancel(GuiPushButton&, const CoreString&, void*) { hide(); }
