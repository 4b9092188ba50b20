/*
 * Creates all controls of the bar once, in the constructor, and afterwards only shows, hides,
 * relabels and moves them as the mode and the highlight flag change. Events of the edits, the
 * check button and the push buttons arrive in private handlers, which raise search events on the
 * widget itself; the listener then pulls the texts and the case flag through the getters. The
 * setters and refresh_layout use the control pointers without testing them, so a control has to
 * exist before the constructor's closing refresh_layout call.
 */
#include "qd_gui/fields/gui_search_widget.h"

#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/fields/gui_label.h"
#include "qd_gui/fields/gui_line_edit.h"

namespace {

constexpr int k_row_height = 18;

// Ties the left and right sides to those of the parent, so the width follows it, and both
// horizontal sides to the top, so the height stays.
void stretch(GuiWidget& w)
{
    w.set_constraints(GuiWidget::CONSTRAINT_LEFT, GuiWidget::CONSTRAINT_TOP, GuiWidget::CONSTRAINT_RIGHT,
                      GuiWidget::CONSTRAINT_TOP);
}

// Ties both vertical sides to the parent's right edge, so the widget moves with that edge and
// keeps its width.
void keep_right(GuiWidget& w)
{
    w.set_constraints(GuiWidget::CONSTRAINT_RIGHT, GuiWidget::CONSTRAINT_TOP, GuiWidget::CONSTRAINT_RIGHT,
                      GuiWidget::CONSTRAINT_TOP);
}

void show_if(GuiWidget& w, const bool& shown)
{
    if (shown) w.show();
    else w.hide();
}

}  // namespace

// The fill comes after the base drawing and covers the whole rectangle, so whatever the base
// paints inside it ends up underneath.
void GuiRenameBackground::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    dc.draw_rectf(RUzuzVec4<int>(get_x(), get_y(), get_width(), get_height()),
                  get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BACKGROUND));
}

GuiSearchWidget::GuiSearchWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h,
                                 const int& top)
    : GuiWidget(parent, x, y, w, h)
{
    // The columns are sized from the measured texts: rw serves both labels, cw the check button
    // and, through button_w, the push buttons.
    int rw = 0, cw = 0, th = 0;
    get_text_size("Replace With", rw, th);
    get_text_size("Case Sensitive", cw, th);
    const int button_w = cw + 15;

    // Children use the same coordinate space as the bar, so the background starts at x, y and not
    // at 0, 0.
    m_background = new GuiRenameBackground(*this, x, y, w, h);
    m_background->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    GuiWidget& bg = *m_background;

    // The 30 pixels cover the gaps and the button padding. With w 600, rw 70 and cw 80 the edit is
    // 420 wide and runs from x + 80 to x + 500; the button column starts at x + 503, is 95 wide
    // and ends 2 pixels before the right edge.
    const int edit_w = w - cw - rw - 30;
    m_source_edit = new GuiLineEdit(bg, x + rw + 10, y + top, edit_w, k_row_height, "");
    stretch(*m_source_edit);
    m_source_label = new GuiLabel(bg, x + 5, m_source_edit->get_y(), rw, k_row_height, "Search Text");
    m_source_label->set_justification(JUSTIFY_RIGHT);
    const int replace_y = m_source_edit->get_y() + m_source_edit->get_height() + 3;
    m_replace_edit = new GuiLineEdit(bg, x + rw + 10, replace_y, edit_w, k_row_height, "");
    stretch(*m_replace_edit);
    m_replace_label = new GuiLabel(bg, x + 5, replace_y, rw, k_row_height, "Replace With");
    m_replace_label->set_justification(JUSTIFY_RIGHT);
    connect(*m_source_edit, GuiEvents::s_line_edit_value_edited, &GuiSearchWidget::on_search_source_line_edit,
            nullptr);
    connect(*m_source_edit, GuiEvents::s_line_edit_changed, &GuiSearchWidget::on_search_source_line_validate,
            nullptr);
    connect(*m_replace_edit, GuiEvents::s_line_edit_value_edited, &GuiSearchWidget::on_search_replace_line_edit,
            nullptr);

    m_case_button = new GuiCheckButton(bg, m_source_edit->get_x() + m_source_edit->get_width() + 3,
                                       m_source_edit->get_y(), button_w, k_row_height, "Case Sensitive");
    keep_right(*m_case_button);
    // Searches start case sensitive. The value is set before the handler is connected, so this
    // first setting does not reach on_case_sensitive_button.
    m_case_button->set_value(true);
    m_case_button->set_style(GuiCheckButton::Style(2));  // the rounded field look
    connect(*m_case_button, GuiEvents::s_check_button_click, &GuiSearchWidget::on_case_sensitive_button, nullptr);

    // The push buttons share parent, size, style and right anchoring; only place and label differ.
    auto button = [&](const int& bx, const int& by, const char* label) {
        GuiPushButton* b = new GuiPushButton(bg, bx, by, button_w, k_row_height, label);
        keep_right(*b);
        b->set_style(GuiPushButton::STYLE_ROUND);
        return b;
    };
    m_main_button = button(m_replace_edit->get_x() + m_replace_edit->get_width() + 3, replace_y, "Apply");
    connect(*m_main_button, GuiEvents::s_push_button_click, &GuiSearchWidget::on_apply_rename_button, nullptr);
    // cw + 18 is button_w plus a gap of 3, which puts this button directly left of its neighbour.
    m_highlight_button = button(m_main_button->get_x() - cw - 18, m_main_button->get_y(), "Highlight");
    connect(*m_highlight_button, GuiEvents::s_push_button_click, &GuiSearchWidget::on_highlight_word_button,
            nullptr);
    m_replace_button = button(x + w - cw - 18, m_main_button->get_y() + m_main_button->get_height() + 3, "Replace");
    connect(*m_replace_button, GuiEvents::s_push_button_click, &GuiSearchWidget::on_replace_button, nullptr);
    m_replace_all_button = button(m_replace_button->get_x() - cw - 18, m_replace_button->get_y(), "Replace All");
    connect(*m_replace_all_button, GuiEvents::s_push_button_click, &GuiSearchWidget::on_replace_all_button,
            nullptr);
    // Applies the initial mode, MODE_RENAME, which hides Replace, Replace All and Highlight.
    refresh_layout();
}

GuiSearchWidget::~GuiSearchWidget() = default;

// Derives visibility, the main label and the place of Highlight from m_mode and m_show_highlight,
// so it has to run after either changes. The reference is the button Highlight stands left of; the
// cases that set none return early.
void GuiSearchWidget::refresh_layout()
{
    GuiPushButton* reference = nullptr;
    switch (m_mode) {
    case MODE_SEARCH:
        m_replace_edit->hide();
        m_replace_label->hide();
        m_main_button->set_label("Find");
        m_replace_button->hide();
        m_replace_all_button->hide();
        reference = m_main_button;
        break;
    case MODE_RENAME:
        m_replace_edit->show();
        m_replace_label->show();
        m_main_button->set_label("Apply");
        m_replace_button->hide();
        m_replace_all_button->hide();
        // Rename has no highlighting whatever the flag says; the flag itself is kept and counts
        // again in the next mode.
        m_highlight_button->hide();
        return;
    case MODE_SEARCH_REPLACE:
        m_replace_edit->show();
        m_replace_label->show();
        m_main_button->set_label("Find");
        m_replace_button->show();
        m_replace_all_button->show();
        reference = m_replace_all_button;
        break;
    default:
        return;
    }
    // With the reference at x 503 and a button width of 95, Highlight goes to 503 - 95 - 3 = 405.
    show_if(*m_highlight_button, m_show_highlight);
    // set_size, so that later resizes of the bar keep the new place.
    if (m_show_highlight)
        m_highlight_button->set_size(reference->get_x() - m_highlight_button->get_width() - 3, reference->get_y(),
                                   m_highlight_button->get_width(), k_row_height);
}

void GuiSearchWidget::set_mode(const Mode& mode)
{
    m_mode = mode;
    refresh_layout();
}

void GuiSearchWidget::set_show_highlight_button(const bool& show)
{
    m_show_highlight = show;
    refresh_layout();
}

// Muting keeps a text set by the program from being reported as a user's edit. The edit always
// leaves here unmuted, even if it was muted before.
void GuiSearchWidget::set_text_quietly(GuiLineEdit& edit, const CoreString& text)
{
    edit.set_mute(true);
    edit.set_text(text, false);
    edit.set_mute(false);
}

void GuiSearchWidget::set_source_text(const CoreString& text) { set_text_quietly(*m_source_edit, text); }
void GuiSearchWidget::set_replace_text(const CoreString& text) { set_text_quietly(*m_replace_edit, text); }
const CoreString& GuiSearchWidget::get_source_text() const { return m_source_edit->get_text(); }
const CoreString& GuiSearchWidget::get_replace_text() const { return m_replace_edit->get_text(); }
void GuiSearchWidget::set_is_case_sensitive(const bool& value) { m_case_button->set_value(value); }
bool GuiSearchWidget::get_is_case_sensitive() const { return m_case_button->get_value(); }

// Clears the texts without edit events; the case flag and the mode stay as they are.
void GuiSearchWidget::reset()
{
    set_source_text("");
    set_replace_text("");
}

void GuiSearchWidget::set_focus_on_search_field() { m_source_edit->set_focus(); }

void GuiSearchWidget::on_search_source_line_edit(GuiLineEdit&, const CoreString&, void*)
{
    raise_event(GuiEvents::s_search_source_text_changed);
}

void GuiSearchWidget::on_search_source_line_validate(GuiLineEdit&, const CoreString&, void*)
{
    // Searching alone runs as the text changes; the other modes wait for their button.
    if (m_mode == MODE_SEARCH) raise_event(GuiEvents::s_search_validate);
}

void GuiSearchWidget::on_search_replace_line_edit(GuiLineEdit&, const CoreString&, void*)
{
    raise_event(GuiEvents::s_search_replace_text_changed);
}

void GuiSearchWidget::on_case_sensitive_button(GuiCheckButton&, const CoreString&, void*)
{
    raise_event(GuiEvents::s_search_case_changed);
}

// Serves the main button in every mode, so "Find" and "Apply" raise the same event and a listener
// tells them apart by get_mode.
void GuiSearchWidget::on_apply_rename_button(GuiPushButton&, const CoreString&, void*)
{
    raise_event(GuiEvents::s_search_validate);
}

void GuiSearchWidget::on_highlight_word_button(GuiPushButton&, const CoreString&, void*)
{
    raise_event(GuiEvents::s_search_highlight_word);
}

void GuiSearchWidget::on_replace_button(GuiPushButton&, const CoreString&, void*)
{
    raise_event(GuiEvents::s_search_replace);
}

void GuiSearchWidget::on_replace_all_button(GuiPushButton&, const CoreString&, void*)
{
    raise_event(GuiEvents::s_search_replace_all);
}
