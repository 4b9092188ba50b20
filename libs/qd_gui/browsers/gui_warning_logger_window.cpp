/*
 * Shows log messages in a read-only text view and records which way the window was dismissed. Both
 * constructors go through init, which creates the children with the buttons hidden; show then lays
 * out the buttons for the current style before the base class shows the window. Incoming text is
 * cut at newlines, stamped with the application's running time and appended piece by piece. A
 * button click or a closing key stores the result first and then calls hide, which empties the
 * view.
 */
#include "qd_gui/browsers/gui_warning_logger_window.h"

#include <cstdio>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/text_editor/gui_text_edit.h"
#include "qd_gui/toolbars/gui_panel.h"

CORE_IMPLEMENT_CLASS(GuiWarningLoggerWindow, GuiWindow)

GuiWarningLoggerWindow::GuiWarningLoggerWindow(GuiApp& app, const int& x, const int& y, const CoreString& title)
    : GuiWindow(app, x, y, 520, 320, title)
{
    init();
}

GuiWarningLoggerWindow::GuiWarningLoggerWindow(GuiWindow& parent, const int& x, const int& y, const CoreString& title)
    : GuiWindow(parent, x, y, 520, 320, title)
{
    init();
}

void GuiWarningLoggerWindow::init()
{
    // For a 520 by 320 window the buttons start at 408, 282 and end at 504. The text view covers
    // 12 to 504 across and 12 to 265 down, which leaves 17 pixels above the button row.
    const int w = get_width(), h = get_height();
    m_frame = new GuiFrame(*this, 0, 0, w, h, "");
    m_frame->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    // Both buttons get the same place here; set_button_layout moves them apart when both are
    // wanted.
    m_close_button = new GuiPushButton(*m_frame, w - 112, h - 38, 96, 22, "Close");
    m_hide_button = new GuiPushButton(*m_frame, w - 112, h - 38, 96, 22, "Hide");
    for (GuiPushButton* button : {m_close_button, m_hide_button}) {
        button->set_roundness(ROUNDNESS_BOTTOM_LEFT);
        button->set_focus_receiver(true);
        connect(*button, GuiEvents::s_push_button_click, &GuiWarningLoggerWindow::on_button, nullptr);
        button->hide();
    }
    // Children stand in the window's own coordinates.
    m_text = new GuiTextEdit(*this, 12, 12, w - 28, h - 67);
    m_text->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    m_text->enable_autoscroll_last_line(true);
    m_text->set_read_only(true);
    m_value = -1;
    m_style = STYLE_CLOSE;
}

CoreString GuiWarningLoggerWindow::get_time_stamp(const uint32_t& milliseconds)
{
    // 3725000 ms is 3725 s and gives "01:02:05". Hours are not wrapped at 24, and the largest
    // 32-bit value still gives only four hour digits, so 32 characters are enough.
    const uint32_t seconds = milliseconds / 1000;
    char text[32];
    std::snprintf(text, sizeof(text), "%02u:%02u:%02u\t", unsigned(seconds / 3600), unsigned(seconds % 3600 / 60),
                  unsigned(seconds % 60));
    return CoreString(text);
}

void GuiWarningLoggerWindow::append_message(const CoreString& text, CoreLogHandler::Level level)
{
    const uint32_t now = get_application().get_runtime();
    CoreVector<CoreString> pieces;
    // Only an empty view needs a stamp in front. Otherwise the text goes on from the last line,
    // because a message that ended in a newline has already left the stamp of the next line behind
    // it.
    CoreString buffer = m_text->get_text().is_empty() ? get_time_stamp(now) : CoreString();
    const char* data = text.get_data();
    for (unsigned i = 0; i < text.get_length(); ++i) {
        buffer += CoreString(data + i, 1);
        if (data[i] != '\n') continue;
        pieces.add(buffer);
        // "a\nb" sent to an empty view becomes two pieces, the stamp with "a\n" and the stamp with
        // "b".
        buffer = get_time_stamp(now);
    }
    if (!buffer.is_empty()) pieces.add(buffer);
    for (const CoreString& piece : pieces) m_text->append(piece, level);
    if (is_shown()) redraw();
}

void GuiWarningLoggerWindow::set_message(const CoreString& text, CoreLogHandler::Level level)
{
    // Clearing first makes append_message find an empty view, so the new text starts with a stamp.
    m_text->clear();
    append_message(text, level);
}

CoreString GuiWarningLoggerWindow::get_messages() const { return m_text->get_text(); }

void GuiWarningLoggerWindow::clear()
{
    m_text->clear();
    redraw();
}

void GuiWarningLoggerWindow::set_max_lines(const unsigned int& count) { m_text->set_max_lines(count); }

void GuiWarningLoggerWindow::set_style(const Style& style)
{
    if (style == m_style) return;
    m_style = style;
    // A hidden window needs no layout now, since show does it each time.
    if (is_shown()) set_button_layout();
}

const char* GuiWarningLoggerWindow::get_style_name(const Style& style)
{
    switch (style) {
    case STYLE_CLOSE: return "STYLE_CLOSE";
    case STYLE_HIDE: return "STYLE_HIDE";
    default: return "STYLE_UNKNOWN";
    }
}

const char* GuiWarningLoggerWindow::get_value_name(const Value& value)
{
    switch (value) {
    case VALUE_CLOSE: return "VALUE_CLOSE";
    case VALUE_HIDE: return "VALUE_HIDE";
    default: return "VALUE_UNKNOWN";
    }
}

void GuiWarningLoggerWindow::set_button_layout()
{
    const int x = get_width() - 112, y = get_height() - 38;
    auto place = [](GuiPushButton& button, const int& bx, const int& by) {
        button.set_size(bx, by, 96, 22);
        button.set_constraints(CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    };
    // The switch works on the int because 2, both buttons, has no enumerator. Other values leave
    // the buttons as they are.
    switch (int(m_style)) {
    case STYLE_CLOSE:
        place(*m_close_button, x, y);
        m_hide_button->hide();
        m_close_button->show();
        m_close_button->set_focus();
        break;
    case STYLE_HIDE:
        place(*m_hide_button, x, y);
        m_close_button->hide();
        m_hide_button->show();
        m_hide_button->set_focus();
        break;
    case 2:
        place(*m_hide_button, x, y);
        // 104 is the button width of 96 and a gap of 8.
        place(*m_close_button, x - 104, y);
        m_hide_button->show();
        m_close_button->show();
        m_close_button->set_focus();
        break;
    default:
        break;
    }
}

void GuiWarningLoggerWindow::show()
{
    set_button_layout();
    GuiWindow::show();
}

void GuiWarningLoggerWindow::hide()
{
    // get_messages has nothing left of the shown text after this, so a caller that wants it must
    // read it before hiding.
    m_text->clear();
    GuiWindow::hide();
}

void GuiWarningLoggerWindow::on_button(GuiPushButton& button, const CoreString&, void*)
{
    // Stored before hide, so code that runs during the hiding already sees the new value.
    m_value = &button == m_hide_button ? VALUE_HIDE : VALUE_CLOSE;
    hide();
}

int GuiWarningLoggerWindow::process_event(const CoreString& event)
{
    if (is_shown() && (event == GuiEvents::s_key_down || event == GuiEvents::s_key_shortcut)) {
        const int key = Gui::get_last_key_pressed();
        if (key == Gui::KEY_ID_ESCAPE || key == Gui::KEY_ID_ENTER || key == Gui::KEY_ID_KEYPAD_ENTER) {
            m_value = VALUE_CLOSE;
            hide();
        }
        // While the window is shown, every key event ends here, also for keys that do not dismiss
        // it; the base class does not get them.
        return 1;
    }
    return GuiWindow::process_event(event);
}
