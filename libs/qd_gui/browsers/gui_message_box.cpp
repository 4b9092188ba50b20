/*
 * Lays out a message box and runs it until it has an answer. set_style picks the buttons from a
 * table and then calls set_message, which measures the text, sizes the window and lets
 * set_button_layout place buttons, check box and list. show() resets the answer to -1, blocks in
 * the modal loop and fills in the Escape answer if none was stored; buttons and keys store theirs
 * before hiding the window. Buttons are indexed from right to left throughout. The question and
 * error icons are rendered in code and shared by all boxes.
 */
#include "qd_gui/browsers/gui_message_box.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/item_views/gui_list_view.h"
#include "qd_gui/text_editor/gui_text_edit.h"
#include "qd_gui/toolbars/gui_panel.h"

CORE_IMPLEMENT_CLASS(GuiMessageBox, GuiWindow)

namespace {

constexpr int s_key_return = 65293;
constexpr int s_key_escape = 65307;
constexpr int s_key_keypad_enter = 65421;

const char* standard_name(const unsigned& value)
{
    switch (value) {
    case AppDialog::VALUE_OK: return "Ok";
    case AppDialog::VALUE_CANCEL: return "Cancel";
    case AppDialog::VALUE_ABORT: return "Abort";
    case AppDialog::VALUE_RETRY: return "Retry";
    case AppDialog::VALUE_IGNORE: return "Ignore";
    case AppDialog::VALUE_YES: return "Yes";
    case AppDialog::VALUE_NO: return "No";
    default: return "Unknown";
    }
}

// A white mark on a disc, drawn once per size class at first use: a
// question mark on blue, or a cross on red for an error.
class DiscIcon {
public:
    enum Mark { MARK_QUESTION, MARK_ERROR };
    explicit DiscIcon(const Mark& mark)
    {
        // Renders one bitmap per size class; an entry the loop does not reach stays null.
        const unsigned char* blocks[ImageIcon::IMAGE_ICON_SIZE_COUNT] = {};
        for (int c = 0; c <= int(ImageIcon::IMAGE_ICON_SIZE_128); ++c) {
            const int n = ImageIcon::get_image_icon_int_size(ImageIcon::ImageIconSize(c));
            m_pixels[c] = render(n, mark);
            blocks[c] = m_pixels[c].data();
        }
        m_icon = std::make_unique<GuiIcon>(blocks);
    }
    const GuiIcon& get() const { return *m_icon; }

private:
    // u and v run from -1 to 1 across the disc, with v growing downwards. The cross is two
    // diagonal bands clipped to a square: (0.3, 0.3) lies on it because u - v is 0, while (0.4, 0)
    // does not, as both differences are 0.4.
    static bool on_mark(const double& u, const double& v, const Mark& mark)
    {
        if (mark == MARK_ERROR)
            return std::fabs(u) < 0.45 && std::fabs(v) < 0.45 && (std::fabs(u - v) < 0.16 || std::fabs(u + v) < 0.16);
        // An upper arc, a stem and a dot, in disc units.
        const double arc = std::sqrt(u * u + (v + 0.3) * (v + 0.3));
        // A ring around (0, -0.3) with its lower left quarter cut away, which leaves the open hook
        // of the question mark.
        const bool on_arc = arc > 0.22 && arc < 0.42 && !(v > -0.3 && u < 0.0);
        // The stem starts at v = -0.1, just above the ring's inner lower edge at -0.08, so the two
        // join without a gap.
        const bool on_stem = std::fabs(u) < 0.1 && v > -0.1 && v < 0.3;
        const bool on_dot = u * u + (v - 0.55) * (v - 0.55) < 0.015;
        return on_arc || on_stem || on_dot;
    }
    static std::vector<unsigned char> render(const int& n, const Mark& mark)
    {
        // Four bytes per pixel, zero at first: pixels outside the disc are skipped below and keep
        // alpha 0, so they stay transparent.
        std::vector<unsigned char> px(size_t(n) * size_t(n) * 4, 0);
        // Centre and radius are chosen so that the outer pixels land on the rim: for n = 32 both
        // are 15.5, so column 0 gives u = -1 and column 31 gives u = 1.
        const double c = (n - 1) / 2.0, radius = n / 2.0 - 0.5;
        static const unsigned char blue[3] = {40, 110, 200}, red[3] = {200, 40, 40};
        const unsigned char* disc = mark == MARK_ERROR ? red : blue;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const double u = (x - c) / radius, v = (y - c) / radius;
                if (u * u + v * v > 1.0) continue;
                unsigned char* p = &px[(size_t(y) * size_t(n) + size_t(x)) * 4];
                const bool white = on_mark(u, v, mark);
                for (int k = 0; k < 3; ++k) p[k] = white ? 255 : disc[k];
                p[3] = 255;
            }
        return px;
    }
    // Declared before the icon and so destroyed after it: the pointers given to GuiIcon stay valid
    // for the icon's whole life.
    std::vector<unsigned char> m_pixels[ImageIcon::IMAGE_ICON_SIZE_COUNT];
    std::unique_ptr<GuiIcon> m_icon;
};

const GuiIcon& question_icon()
{
    // Built on the first call and kept until the program ends, so the returned reference can be
    // held.
    static const DiscIcon icon(DiscIcon::MARK_QUESTION);
    return icon.get();
}

const GuiIcon& error_icon()
{
    static const DiscIcon icon(DiscIcon::MARK_ERROR);
    return icon.get();
}

// The style's buttons, without the bits that only add to them.
int buttons_of(const int& style) { return style & ~int(AppDialog::STYLE_APPLY_ALL | AppDialog::STYLE_ERROR); }

}  // namespace

GuiMessageBox::GuiMessageBox(GuiApp& app, int x, int y, const CoreString& title, const CoreString& message)
    : GuiWindow(app, x, y, 400, 100, title)
{
    init(message);
}

GuiMessageBox::GuiMessageBox(GuiWindow& parent, int x, int y, const CoreString& title, const CoreString& message)
    : GuiWindow(parent, x, y, 400, 100, title)
{
    init(message);
}

GuiMessageBox::~GuiMessageBox() = default;

void GuiMessageBox::init(const CoreString& message)
{
    for (CoreString& label : m_custom_labels) label = CoreString();
    const int w = get_width(), h = get_height();
    m_frame = new GuiFrame(*this, 0, 0, w, h, "");
    m_frame->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    // Three buttons are created hidden whatever the style; set_button_layout shows as many as the
    // style needs.
    m_buttons.set_count(3);
    m_button_values.set_count(3);
    for (unsigned i = 0; i < 3; ++i) {
        GuiPushButton* button = new GuiPushButton(*m_frame, 288, 62, 96, 22, "");
        button->set_style(GuiPushButton::STYLE_ROUND);
        button->set_focus_receiver(true);
        connect(*button, GuiEvents::s_push_button_click, &GuiMessageBox::on_button, nullptr);
        button->hide();
        m_buttons[i] = button;
        m_button_values[i] = AppDialog::VALUE_OK;
    }
    m_apply_all = new GuiCheckbox(*m_frame, 16, h - 54, "Apply settings for all");
    m_apply_all->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_BOTTOM, CONSTRAINT_LEFT, CONSTRAINT_BOTTOM);
    m_apply_all->hide();
    const GuiImage* info = GuiResource::mb_info_iconrc().get_image(ImageIcon::IMAGE_ICON_SIZE_32);
    // The text starts to the right of the icon: a 32 pixel icon puts the view at x = 56, with 400
    // - 56 - 12 = 332 pixels of width.
    const int icon_w = info ? int(info->get_width()) : 32;
    m_message_view = new GuiTextEdit(*this, icon_w + 24, 16, w - (icon_w + 24) - 12, h - 90);
    m_message_view->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_TOP);
    m_message_view->set_read_only(true);
    m_message_view->set_text_font(get_font());
    m_message_view->set_draw_decoration(false);
    m_message_view->set_padding_line_y(2);
    m_message_view->set_enable_zoom(false);
    m_list = new GuiListView(*m_frame, 16, m_message_view->get_y() + m_message_view->get_height(), w - 32, 24);
    m_list->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    m_list->hide();
    m_list_count = 0;
    m_value = -1;
    m_default_value = AppDialog::VALUE_OK;
    // Must come after all the children are created, because set_style goes on into set_message and
    // set_button_layout, which use the view, the buttons, the check box and the list.
    set_style(AppDialog::STYLE_OK);
    set_message(message);
    m_showing = false;
}

void GuiMessageBox::set_style(int style)
{
    m_style = style;
    struct Row {
        int style;
        unsigned values[3];
        int count;
        int default_value;
    };
    // Values are listed from the rightmost button to the left; a 0 fills a slot beyond the count.
    static const Row rows[] = {
        {AppDialog::STYLE_OK_CANCEL, {AppDialog::VALUE_CANCEL, AppDialog::VALUE_OK, 0}, 2, AppDialog::VALUE_OK},
        {AppDialog::STYLE_ABORT_RETRY_IGNORE,
         {AppDialog::VALUE_IGNORE, AppDialog::VALUE_RETRY, AppDialog::VALUE_ABORT}, 3, AppDialog::VALUE_RETRY},
        {AppDialog::STYLE_YES_NO_CANCEL, {AppDialog::VALUE_CANCEL, AppDialog::VALUE_NO, AppDialog::VALUE_YES}, 3,
         AppDialog::VALUE_YES},
        {AppDialog::STYLE_YES_NO, {AppDialog::VALUE_NO, AppDialog::VALUE_YES, 0}, 2, AppDialog::VALUE_YES},
        {AppDialog::STYLE_RETRY_CANCEL, {AppDialog::VALUE_CANCEL, AppDialog::VALUE_RETRY, 0}, 2,
         AppDialog::VALUE_RETRY},
    };
    const int base = buttons_of(style);
    // A style without a row in the table gets a single Ok button.
    Row chosen = {0, {AppDialog::VALUE_OK, 0, 0}, 1, AppDialog::VALUE_OK};
    for (const Row& row : rows)
        if (row.style == base) chosen = row;
    for (unsigned i = 0; i < 3; ++i) m_button_values[i] = chosen.values[i];
    m_button_count = chosen.count;
    // Overwrites an earlier set_default_value, so callers choose the style first and the default
    // answer afterwards.
    m_default_value = chosen.default_value;
    // The size depends on the buttons and the check box, so the same message is laid out again.
    set_message(m_message);
}

void GuiMessageBox::set_message(const CoreString& message)
{
    // set_style passes this very member as the argument, so the parameter may change along with
    // it; the code below reads only m_message.
    m_message = message;
    // Drops one final newline, which would otherwise count as a further line: "a\n" becomes "a",
    // but "a\n\n" keeps one.
    if (m_message.ends_with("\n")) m_message = m_message.sub_string(0, m_message.get_length() - 1);
    int text_w = 0;
    for (const CoreString& line : m_message.split("\n", true)) {
        int lw = 0, lh = 0;
        get_text_size(line, lw, lh);
        text_w = std::max(text_w, lw);
    }
    int w = text_w + 20;
    m_message_view->set_text(m_message);
    int t = m_message_view->get_lines_count() * m_message_view->get_text_line_height();
    // Limits the box for long texts. A widest line of 900 and a text height of 700 give w = 920,
    // cut to 800, and t = 600 + 18 = 618; the view then becomes 636 high.
    if (w > 800 || t > 600) {
        t = std::min(t, 600);
        if (w > 800) {
            w = 800;
            t += 18;
        }
    }
    m_message_view->set_size(m_message_view->get_x(), m_message_view->get_y(), m_message_view->get_width(), t + 18);
    const GuiImage* small = GuiResource::mb_info_iconrc().get_image(ImageIcon::IMAGE_ICON_SIZE_16);
    const int icon_w = small ? int(small->get_width()) : 16, icon_h = small ? int(small->get_height()) : 16;
    const int buttons = buttons_of(m_style);
    // The minimum widths hold the standard buttons, each 96 wide plus a gap of 12: two need 216 of
    // the 232, three need 324 of the 336.
    const bool narrow = buttons == AppDialog::STYLE_OK_CANCEL || buttons == AppDialog::STYLE_YES_NO ||
                        buttons == AppDialog::STYLE_RETRY_CANCEL;
    const int width = std::max(w + icon_w + 48, narrow ? 232 : 336);
    // With t = 40 and no check box the height is 114: the view ends at 16 + 58 = 74 and the
    // buttons start at 114 - 34 = 80. The check box adds 22, the same amount by which it raises
    // the button row.
    int height = std::max(t, icon_h) + ((m_style & AppDialog::STYLE_APPLY_ALL) ? 96 : 74);
    if (m_list_count > 0) height += m_list->get_height();
    set_size(get_x(), get_y(), width, height);
    // Follows set_size because the layout reads the window's new width and height.
    set_button_layout();
    if (is_shown()) redraw();
}

void GuiMessageBox::set_button_layout()
{
    const int h = get_height();
    // Base line for the button row, whose top lies 34 above it. It is the window's bottom, or h -
    // 28 + 6 = h - 22 when the check box sits below the buttons.
    int a = h;
    if (m_style & AppDialog::STYLE_APPLY_ALL) {
        m_apply_all->set_size(m_apply_all->get_x(), h - 28, m_apply_all->get_width(), m_apply_all->get_height());
        m_apply_all->show();
        a = m_apply_all->get_y() + 6;
    } else {
        m_apply_all->hide();
    }
    // Total width used so far from the right edge, gaps included. Standard buttons start 108, 216
    // and 324 pixels left of that edge.
    int sum = 0;
    for (int i = 0; i < 3; ++i) {
        GuiPushButton& button = *m_buttons[unsigned(i)];
        if (i >= m_button_count) {
            button.hide();
            continue;
        }
        const CoreString label = m_custom_labels[i].is_empty() ? CoreString(standard_name(m_button_values[unsigned(i)]))
                                                               : m_custom_labels[i];
        button.set_label(label);
        button.show();
        int lw = 0, lh = 0;
        get_text_size(label, lw, lh);
        const int bw = std::max(96, lw + 20);
        sum += bw + 12;
        button.set_size(get_width() - sum, a - 34, bw, 22);
        button.set_constraints(CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    }
    if (m_list_count > 0) {
        const int top = m_message_view->get_y() + m_message_view->get_height();
        // The list fills the space from the message down to 6 pixels above the buttons.
        m_list->set_size(16, top, m_list->get_width(), a - top - 40);
        m_list->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
        m_list->show();
    } else {
        m_list->hide();
    }
    // Long custom labels can need more room than set_message reserved. One label 400 pixels wide
    // gives a button of 420 and a sum of 432, so a window 336 wide grows to 444.
    if (get_width() < sum) set_size(get_x(), get_y(), sum + 12, get_height());
}

void GuiMessageBox::set_default_value(const AppDialog& value)
{
    m_default_value = value.get_value();
    // -1 has all bits set and would pass the VALUE_ALL test, so it is ruled out first.
    m_apply_all->set_value(value.get_value() != -1 && (value.get_value() & AppDialog::VALUE_ALL) != 0);
}

void GuiMessageBox::set_list(const CoreVector<CoreString>& strings)
{
    m_list_count = int(strings.get_count());
    for (const CoreString& s : strings) m_list->add_item(s, static_cast<const GuiImage*>(nullptr), false, nullptr);
}

void GuiMessageBox::set_custom_button1_label(const CoreString& label)
{
    m_custom_labels[0] = label;
    set_button_layout();
}

void GuiMessageBox::set_custom_button2_label(const CoreString& label)
{
    m_custom_labels[1] = label;
    set_button_layout();
}

void GuiMessageBox::set_custom_button3_label(const CoreString& label)
{
    m_custom_labels[2] = label;
    set_button_layout();
}

void GuiMessageBox::show()
{
    if (is_resizable() && m_list_count == 0) set_resizable(false);
    if (m_showing) {
        GuiWindow::show();
        return;
    }
    m_value = -1;
    // Set before show_modal, so that a call of show() while the box is up takes the short path
    // above instead of starting a second loop.
    m_showing = true;
    GuiWidgetHandle handle(*this);
    show_modal();
    // VALUE_ALL belongs to no button, so it is masked out before the comparison. A default of -1
    // matches none and leaves the focus alone.
    const int wanted = m_default_value == -1 ? -1 : m_default_value & ~int(AppDialog::VALUE_ALL);
    for (int i = 0; i < m_button_count; ++i)
        if (int(m_button_values[unsigned(i)]) == wanted) {
            m_buttons[unsigned(i)]->set_focus();
            break;
        }
    modal_blocking_loop();
    // The box can be destroyed while the loop runs; the handle is then empty and no member may be
    // touched.
    if (!handle.get()) return;
    // Closed by the window manager or hidden by a caller: answer as Escape.
    if (m_value == -1) m_value = get_escape_value();
    m_showing = false;
}

void GuiMessageBox::draw(GuiDc& dc)
{
    GuiWindow::draw(dc);
    const GuiImage* image = get_icon().get_image(ImageIcon::IMAGE_ICON_SIZE_32);
    if (!image) return;
    // Above a list the 32 pixel icon is centred in the space over it: a list starting at y = 100
    // puts the icon at 34.
    const int y = m_list_count > 0 ? m_list->get_y() / 2 - 16 : 16;
    image->draw(16, y);
}

const GuiIcon& GuiMessageBox::get_icon() const
{
    if (m_style & AppDialog::STYLE_ERROR) return error_icon();
    // Compares the whole style, extra bits included, so Ok combined with STYLE_APPLY_ALL shows the
    // question mark.
    return m_style == AppDialog::STYLE_OK ? GuiResource::mb_info_iconrc() : question_icon();
}

// Also used by show() for a box that closed without an answer, so each style has to map to one of
// its own buttons here.
int GuiMessageBox::get_escape_value() const
{
    switch (buttons_of(m_style)) {
    case AppDialog::STYLE_OK_CANCEL:
    case AppDialog::STYLE_YES_NO_CANCEL:
    case AppDialog::STYLE_RETRY_CANCEL: return AppDialog::VALUE_CANCEL;
    case AppDialog::STYLE_ABORT_RETRY_IGNORE: return AppDialog::VALUE_IGNORE;
    case AppDialog::STYLE_YES_NO: return AppDialog::VALUE_NO;
    default: return AppDialog::VALUE_OK;
    }
}

int GuiMessageBox::get_return_value() const
{
    // Depends on the style alone; a default set by set_default_value only moves the focus.
    switch (buttons_of(m_style)) {
    case AppDialog::STYLE_ABORT_RETRY_IGNORE:
    case AppDialog::STYLE_RETRY_CANCEL: return AppDialog::VALUE_RETRY;
    case AppDialog::STYLE_YES_NO_CANCEL:
    case AppDialog::STYLE_YES_NO: return AppDialog::VALUE_YES;
    default: return AppDialog::VALUE_OK;
    }
}

int GuiMessageBox::process_event(const CoreString& event)
{
    if (event != GuiEvents::s_key_down) return GuiWidget::process_event(event);
    const int key = Gui::get_last_key_pressed();
    if (key == s_key_escape) {
        m_value = get_escape_value();
        hide();
    } else if (key == s_key_return || key == s_key_keypad_enter) {
        m_value = get_return_value();
        hide();
    }
    // Key presses count as handled even when they do nothing here, so they go no further up to the
    // base class.
    return 1;
}

void GuiMessageBox::on_button(GuiPushButton& button, const CoreString&, void*)
{
    for (int i = 0; i < m_button_count; ++i)
        if (m_buttons[unsigned(i)] == &button) {
            m_value = int(m_button_values[unsigned(i)]);
            // The check box is read only here: answers given by Escape or Return come without
            // VALUE_ALL.
            if (m_apply_all->get_value()) m_value |= AppDialog::VALUE_ALL;
            hide();
            return;
        }
}
