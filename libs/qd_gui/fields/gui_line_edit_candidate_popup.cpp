#include "qd_gui/fields/gui_line_edit_candidate_popup.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/item_views/gui_list_view.h"

CORE_IMPLEMENT_CLASS(GuiLineEditCandidatePopup, GuiWindow)

namespace {
const bool s_classes_made = (GuiLineEditCandidatePopup::class_info(), true);
constexpr int k_row_height = 18;
}  // namespace

GuiLineEditCandidatePopup::GuiLineEditCandidatePopup(GuiApp& app) : GuiWindow(app, 1, 1, 320, 200, "")
{
    set_focus_receiver(true);
    set_resizable(false);
    set_border_drawn(false);
    m_list = new GuiListView(*this, 0, 0, get_width(), get_height());
    m_list->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    set_title("GuiLineEditCandidatePopup");
}

GuiLineEditCandidatePopup::~GuiLineEditCandidatePopup() = default;

void GuiLineEditCandidatePopup::clear_candidates()
{
    m_values.remove_all();
    m_data.remove_all();
}

void GuiLineEditCandidatePopup::add_candidate(const CoreString& value, void* data)
{
    m_values.add(value);
    m_data.add(data);
}

void GuiLineEditCandidatePopup::refill_and_place()
{
    m_list->remove_all_items();
    for (unsigned i = 0; i < m_values.get_count(); ++i) m_list->add_item(m_values[i], nullptr, true, m_data[i]);
    GuiLineEdit& field = *m_owner;
    const GuiWindow* window = field.get_window();
    const int wx = window ? window->get_x() : 0, wy = window ? window->get_y() : 0;
    // Rows that fit below the field; a field whose bottom is below the
    // screen's gets one row per candidate (then the max line count).
    const long long room = static_cast<long long>(Gui::get_screen_height()) - wy - field.get_y() - field.get_height();
    unsigned long long rows = room < 0 ? m_values.get_count() : static_cast<unsigned long long>(room) / k_row_height;
    if (rows > m_values.get_count()) rows = m_values.get_count();
    if (field.m_candidates_max_lines > 0 && rows > static_cast<unsigned>(field.m_candidates_max_lines))
        rows = static_cast<unsigned>(field.m_candidates_max_lines);
    const int height = static_cast<int>(rows) * k_row_height;
    resize(wx + field.get_x(), wy + field.get_y() + field.get_height(), field.get_width(), height + 1);
    m_list->resize(m_list->get_x(), m_list->get_y(), field.get_width(), height);
}

void GuiLineEditCandidatePopup::open(GuiLineEdit& owner)
{
    m_owner = &owner;
    m_mouse_x = m_mouse_y = INT_MIN;
    connect(*m_list, GuiEvents::s_list_view_validate, &GuiLineEditCandidatePopup::on_list_validate, nullptr);
    connect(*m_list, GuiEvents::s_list_view_select, &GuiLineEditCandidatePopup::on_list_select, nullptr);
    refill_and_place();
    capture_events(true);
    show_modal();
    // Showing lays the children out by their constraints again: the list
    // takes back the rows' height, one pixel short of the popup's.
    m_list->resize(m_list->get_x(), m_list->get_y(), get_width(), get_height() - 1);
    modal_blocking_loop();
}

// FLTK moves no focus while a window holds the grab: the popup's own grab
// is set aside for the move. The focus then lands on this popup, which must
// not take it for a click away and close: a closed popup given the grab
// back would keep every other window from ever taking the focus again.
void GuiLineEditCandidatePopup::take_focus_from(GuiLineEdit& field)
{
    if (!field.has_focus()) return;
    // Letting the grab go hands the focus round again: the flag covers it.
    m_moving_focus = true;
    Fl_Window* grab = Fl::grab();
    if (grab) Fl::grab(nullptr);
    field.lose_focus();
    m_moving_focus = false;
    if (grab && is_shown() && Fl::grab() == nullptr) Fl::grab(grab);
}

void GuiLineEditCandidatePopup::close_for_field()
{
    hide();
    if (m_owner) take_focus_from(*m_owner);
}

void GuiLineEditCandidatePopup::on_list_select(GuiWidget&, const CoreString&, void*)
{
    const int selected = m_list->get_selected_index();
    if (selected < 0 || m_hovering || !m_owner) return;
    GuiLineEdit& field = *m_owner;
    field.set_text(m_list->get_item_name(static_cast<unsigned>(selected)), false);
    field.set_item_data(m_list->get_item_data(static_cast<unsigned>(selected)));
    field.m_cursor = 0;
    field.m_anchor = static_cast<int>(field.get_text().get_length());
    take_focus_from(field);
}

void GuiLineEditCandidatePopup::on_list_validate(GuiWidget&, const CoreString&, void*)
{
    if (!m_owner) return;
    GuiLineEdit& field = *m_owner;
    field.raise_event(GuiEvents::s_line_edit_changed);
    hide();
    take_focus_from(field);
}

void GuiLineEditCandidatePopup::hide()
{
    if (!is_shown()) return;
    GuiWindow::hide();
    capture_events(false);
    remove_all_connection();
    if (m_closing && m_owner) take_focus_from(*m_owner);
}

void GuiLineEditCandidatePopup::draw(GuiDc& dc) { GuiWindow::draw(dc); }

int GuiLineEditCandidatePopup::process_event(const CoreString& event)
{
    m_hovering = false;
    GuiLineEdit* field = m_owner;
    if (event == GuiEvents::s_widget_focus_in) {
        if (is_shown() && !m_moving_focus) hide();
        return 1;
    }
    if (event == GuiEvents::s_widget_focus_out) return 1;
    if (event == GuiEvents::s_mouse_move) {
        // The toolkit also sends moves where the pointer did not move (a
        // window appearing under it, a focus change): they must not take
        // the row under the pointer over a row chosen with the keys.
        int mx = 0, my = 0;
        Gui::get_mouse_screen_position(mx, my);
        if (mx == m_mouse_x && my == m_mouse_y) return 1;
        m_mouse_x = mx, m_mouse_y = my;
        m_hovering = true;
        const int fh = field ? field->get_height() : 0, fw = field ? field->get_width() : 0;
        if (!Gui::is_mouse_over_region(this, 22, -fh, fw, fh)) {
            if (get_mouse_cursor() != Gui::MOUSE_CURSOR_DEFAULT) set_mouse_cursor(Gui::MOUSE_CURSOR_DEFAULT);
            if (Gui::is_mouse_over_region(this, 0, 0, get_width(), get_height())) m_list->process_event(event);
        }
        m_hovering = false;
        return 1;
    }
    if (event == GuiEvents::s_mouse_up) {
        if (Gui::is_mouse_over_region(this, 0, 0, get_width(), get_height())) {
            m_list->process_event(event);
        } else {
            m_closing = true;
            m_list->set_selected_index(-1);
            close_for_field();
        }
        return 1;
    }
    if (event == GuiEvents::s_key_down) {
        const int key = Gui::get_last_key_pressed();
        if (key == Gui::KEY_ID_ENTER || key == Gui::KEY_ID_KEYPAD_ENTER) {
            m_closing = true;
            const int selected = m_list->get_selected_index();
            if (field && selected >= 0 && selected < static_cast<int>(m_list->get_item_count())) {
                field->set_text(m_list->get_item_name(static_cast<unsigned>(selected)), false);
                field->set_item_data(m_list->get_item_data(static_cast<unsigned>(selected)));
            }
            if (field) {
                field->process_event(event);
                field->raise_event(GuiEvents::s_line_edit_changed);
            }
            close_for_field();
            return 1;
        }
        if (key == Gui::KEY_ID_UP || key == Gui::KEY_ID_DOWN || key == Gui::KEY_ID_PAGE_UP ||
            key == Gui::KEY_ID_PAGE_DOWN) {
            m_list->process_event(event);
            redraw();
            return 1;
        }
        if (key == Gui::KEY_ID_ESCAPE) {
            if (field) {
                field->process_event(event);
                field->raise_event(event);
            }
            close_for_field();
            return 1;
        }
        if (field) {
            GuiWidgetHandle self(*this);
            field->process_event(event);
            field->raise_event(event);
            if (!self.get()) return 1;
            const int found = m_list->find_item_by_name(field->get_text());
            if (found >= 0) m_list->set_selected_index(found);
        }
        return GuiWindow::process_event(event);
    }
    if (event == GuiEvents::s_key_up) {
        const int key = Gui::get_last_key_pressed();
        if (field && key != Gui::KEY_ID_UP && key != Gui::KEY_ID_DOWN && key != Gui::KEY_ID_PAGE_UP &&
            key != Gui::KEY_ID_PAGE_DOWN) {
            field->process_event(event);
            field->raise_event(event);
        }
        redraw();
        return 1;
    }
    return GuiWindow::process_event(event);
}
