/*
 * Shows a path as a row of buttons and lets the user move along it. build_layout cuts the path
 * into pieces and makes for each a name button and an arrow button, both carrying the folder's
 * full path as target; a click passes a folder to the browser through the bar. A press on the bar
 * swaps the row for a line edit, whose text comes back through validate, becomes the stored path
 * and rebuilds the row. Rebuilding destroys the old buttons, so code running inside one must not
 * use the button's members after a move.
 */
#include "qd_gui/browsers/gui_file_browser_path_field.h"

#include "qd_gui/application/gui_app.h"
#include "qd_gui/browsers/gui_file_browser.h"
#include "qd_gui/browsers/private/gui_file_browser_icons.h"
#include "qd_gui/browsers/private/gui_file_browser_paths.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_of/of_expression.h"
#include "qd_system/sys_filesystem.h"

CORE_IMPLEMENT_CLASS(GuiFileBrowserPathField, GuiWidget)

namespace {

typedef GuiColorScheme S;

// Takes plain ints so that callers can compute the group as 0 for enabled and 1 for disabled; the
// casts to the scheme's enums are done here.
const RUzuzVec3<unsigned char>& color(const GuiWidget& w, const int& group, const int& role)
{
    return w.get_color(S::Group(group), S::Role(role));
}

// The result can be null, so callers test it before drawing or measuring.
const GuiImage* image_16(const GuiIcon& icon) { return icon.get_image(ImageIcon::IMAGE_ICON_SIZE_16); }

} // namespace

// ---- Buttons -------------------------------------------------------------------------------------------

GuiFileBrowserPathFieldButton::GuiFileBrowserPathFieldButton(GuiFileBrowserPathField& field, const int& x,
                                                             const int& y, const int& w, const int& h,
                                                             const CoreString& target)
    : GuiWidget(field, x, y, w, h), m_target(target), m_field(&field)
{
}

void GuiFileBrowserPathFieldButton::set_roundness(const Roundness& roundness)
{
    if (roundness == m_roundness) return;
    m_roundness = roundness;
    redraw();
}

// Keeps m_hovered, which draw turns into the frame colour. Hover events end here with 1; the rest
// go to GuiWidget.
int GuiFileBrowserPathFieldButton::process_event(const CoreString& event)
{
    // Hiding counts as leaving: a button hidden under the mouse would otherwise come back with its
    // hover frame still on.
    if (event == GuiEvents::s_mouse_enter || event == GuiEvents::s_mouse_leave || event == "EVT_ID_WIDGET_HIDE") {
        m_hovered = event == GuiEvents::s_mouse_enter;
        redraw();
        return 1;
    }
    if (event == GuiEvents::s_mouse_move) {
        const bool over = Gui::is_mouse_over_widget(this);
        // Moves arrive in numbers while the mouse stays on one side of the edge, so a redraw is
        // asked for just when the state flips.
        if (over == m_hovered) return 1;
        m_hovered = over;
        redraw();
        return 1;
    }
    return GuiWidget::process_event(event);
}

void GuiFileBrowserPathFieldButton::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    // The fill follows the enabled state, while the frame below takes group 0 in both states and
    // varies with hover.
    const int g = is_enabled() ? 0 : 1;
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    const RUzuzVec3<unsigned char>& inside = color(*this, g, S::ROLE_BACKGROUND);
    dc.draw_rectf(x + 1, y + 1, w - 2, h - 2, inside[0], inside[1], inside[2]);
    // The rounded frame needs a widget context. With another kind of context the square fill is
    // all that is drawn.
    auto* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    if (!wdc) return;
    const RUzuzVec3<unsigned char>& frame = color(*this, 0, m_hovered ? S::ROLE_SELECTION : S::ROLE_BORDER);
    wdc->draw_round_frame(m_roundness, x, y, w, h, frame[0], frame[1], frame[2]);
}

GuiFileBrowserPathFieldPath::GuiFileBrowserPathFieldPath(GuiFileBrowserPathField& field, const int& x, const int& y,
                                                         const int& w, const int& h, const CoreString& label,
                                                         const CoreString& target)
    : GuiFileBrowserPathFieldButton(field, x, y, w, h, target), m_label(label)
{
}

int GuiFileBrowserPathFieldPath::process_event(const CoreString& event)
{
    // A disabled button goes straight to GuiWidget and skips the hover handling of the button
    // class, so its frame does not light up.
    if (!is_enabled()) return GuiWidget::process_event(event);
    // The press is answered without acting; the move waits for the release.
    if (event == GuiEvents::s_mouse_down) return 1;
    if (event == GuiEvents::s_mouse_up) {
        // The bar is rebuilt by the move: the target is copied first.
        const CoreString target = get_target();
        // This call can destroy the button it was made from, so nothing after it reads a member.
        get_field().get_browser_widget().set_directory(target, false);
        return 1;
    }
    return GuiFileBrowserPathFieldButton::process_event(event);
}

void GuiFileBrowserPathFieldPath::draw(GuiDc& dc)
{
    GuiFileBrowserPathFieldButton::draw(dc);
    auto* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    if (!wdc) return;
    const RUzuzVec3<unsigned char>& text = color(*this, is_enabled() ? 0 : 1, S::ROLE_TEXT);
    wdc->draw_text(m_label, get_x(), get_y() + 1, get_width(), get_height(), text[0], text[1], text[2], JUSTIFY_CENTER);
}

// Reads the disk at each call and follows the browser's current setting for hidden entries, so the
// menu reflects the folder as it is at the click.
CoreVector<CoreString> GuiFileBrowserPathFieldArrow::get_sub_folders() const
{
    const bool hidden = get_field().get_browser_widget().is_show_hidden_folder_and_files();
    CoreVector<CoreString> folders = SysFilesystem::get_folders(get_target(), hidden, nullptr);
    CoreString::alpha_sort(folders, true);
    return folders;
}

int GuiFileBrowserPathFieldArrow::process_event(const CoreString& event)
{
    if (!is_enabled()) return GuiWidget::process_event(event);
    if (event == GuiEvents::s_mouse_down) return 1;
    if (event != GuiEvents::s_mouse_up) return GuiFileBrowserPathFieldButton::process_event(event);
    // The menu's loop may rebuild the bar (this arrow goes) or destroy the
    // browser: what the choice needs is copied, and both are checked after.
    const CoreString target = get_target();
    const CoreVector<CoreString> folders = get_sub_folders();
    // The bar is fetched before the menu opens, since get_field reads a member of this arrow,
    // which may be gone afterwards.
    GuiFileBrowserPathField& field = get_field();
    GuiWidgetHandle field_alive(field);
    auto* menu = new GuiMenu(this);
    const GuiImage* folder_image = file_browser_image(FileBrowserIcon::FOLDER);
    for (unsigned i = 0; i < folders.get_count(); ++i) {
        GuiMenuItem* entry = menu->add_item(folders[i]);
        entry->set_icon(folder_image);
        // The index is stored plus one, so that the first folder is not mistaken for no data:
        // folder 0 is stored as 1, and 0 is left to mean that nothing was chosen.
        entry->set_data(reinterpret_cast<void*>(intptr_t(i) + 1));
    }
    menu->popup(*this, GuiMenu::MENU_ANCHOR_BOTTOM, 0, 0);
    intptr_t chosen = 0;
    // The number is taken out before the menu is destroyed, because the entry belongs to the menu.
    if (GuiMenuItem* entry = menu->get_last_selected_item()) chosen = reinterpret_cast<intptr_t>(entry->get_data());
    menu->destroy();
    // The handle is tested before the reference is used, as the reference says nothing about
    // whether the bar still exists. The bar can also still exist while it or a parent is marked
    // destroyed, hence the second test.
    if (chosen < 1 || size_t(chosen) > folders.get_count() || !field_alive.get() || field.is_recursive_destroyed())
        return 1;
    // The target ends with a separator, so the name is simply appended: "/a/" and "b" give "/a/b".
    // Entry 1 maps back to folders[0].
    field.get_browser_widget().set_directory(target + folders[unsigned(chosen - 1)], false);
    return 1;
}

void GuiFileBrowserPathFieldArrow::draw(GuiDc& dc)
{
    GuiFileBrowserPathFieldButton::draw(dc);
    // Centres the picture 6 pixels from the left edge: a 16 pixel picture starts at x - 2. That is
    // the middle of the 12 pixel button build_layout makes from an image of that width.
    if (const GuiImage* picture = image_16(GuiResource::right_triangle_label_iconrc()))
        picture->draw(is_enabled(), get_x() - int(picture->get_width()) / 2 + 6, get_y(), false);
}

// ---- The bar -------------------------------------------------------------------------------------------

GuiFileBrowserPathField::GuiFileBrowserPathField(GuiFileBrowserWidget& browser, const int& x, const int& y,
                                                 const int& w, const int& h)
    : GuiWidget(browser, x, y, w, h), m_browser(&browser)
{
    // The line edit has to exist before build_layout and set_field_mode run, since the mode change
    // shows or hides it without a null test.
    m_text_field = new GuiLineEdit(*this, x, y + 1, w, 16, CoreString());
    m_text_field->hide();
    m_text_field->set_draw_decoration(false);
    m_text_field->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    // Both a change and a validation reported by the line edit end in the same method, so either
    // one closes the text mode.
    connect(*m_text_field, GuiEvents::s_line_edit_changed, &GuiFileBrowserPathField::validate, nullptr);
    connect(*m_text_field, GuiEvents::s_line_edit_validate, &GuiFileBrowserPathField::validate, nullptr);
    build_layout();
    set_field_mode(FIELD_MODE_BUTTONS);
}

// Can be called in any mode: the new buttons take the mode the bar is in. For a formatted path
// "/usr/lib" the pieces are "/", "usr" and "lib", with the targets "/", "/usr/" and "/usr/lib/".
void GuiFileBrowserPathField::build_layout()
{
    const CoreString separator = SysFilesystem::get_folder_separator();
    CoreString text = file_browser_format(m_path);
    // The added separator closes the last piece, so the loop needs no special case for a path
    // without one at the end. It also gives an empty formatted path one piece, the separator.
    text += separator;
    // Each piece up to a separator is a segment; an empty one (a leading
    // separator, or two in a row) shows the separator itself.
    struct Piece {
        CoreString label, target;
    };
    CoreVector<Piece> pieces;
    CoreString target;
    for (unsigned int at = 0;;) {
        const unsigned int next = text.find(separator, at);
        if (next == CoreBasicString::npos) break;
        const CoreString piece = text.sub_string(at, next - at);
        target += piece;
        target += separator;
        pieces.add(Piece{piece.is_empty() ? separator : piece, target});
        at = next + separator.get_length();
        // A single character left over can be nothing but the closing separator. Without this
        // stop, "/a/" plus the added separator would yield an extra empty piece after "a".
        if (at + 1 >= text.get_length()) break;
    }

    for (const Segment& segment : m_segments) {
        segment.first->destroy();
        segment.second->destroy();
    }
    m_segments.remove_all();

    const GuiImage* down = image_16(GuiResource::down_triangle_text_iconrc());
    // Half the image plus 4 pixels of room: a 16 pixel image, or none at all, gives 12.
    const int arrow_width = (down ? int(down->get_width()) : 16) / 2 + 4;
    int x = get_x();
    for (unsigned i = 0; i < pieces.get_count(); ++i) {
        int tw = 0, th = 0;
        // The name button is its text plus 8 pixels. A text 30 wide gives a button of 38, its
        // arrow starts at x + 38, and with a 12 pixel arrow the next segment starts at x + 50.
        get_text_size(pieces[i].label, tw, th);
        auto* path = new GuiFileBrowserPathFieldPath(*this, x, get_y(), tw + 8, 18, pieces[i].label, pieces[i].target);
        x += path->get_width();
        auto* arrow = new GuiFileBrowserPathFieldArrow(*this, x, get_y(), arrow_width, 18, pieces[i].target);
        x += arrow->get_width();
        // Rounded only at the row's two outer ends.
        path->set_roundness(i == 0 ? ROUNDNESS_LEFT : ROUNDNESS_NONE);
        arrow->set_roundness(i + 1 == pieces.get_count() ? ROUNDNESS_RIGHT : ROUNDNESS_NONE);
        m_segments.add(Segment(path, arrow));
    }
    // Applies the unchanged mode again, because the new buttons know nothing of it and have to be
    // hidden while the text field is in use.
    set_field_mode(m_field_mode);
}

void GuiFileBrowserPathField::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiWidget::resize(x, y, w, h);
    m_text_field->resize(x, y, w, 16);
    // The buttons get their positions from the bar when they are made, so a move or resize makes
    // them anew.
    build_layout();
}

// The two modes are exclusive: either the segments or the line edit are shown. FIELD_MODE_NONE,
// the state before the constructor finishes, leaves visibility as it is.
void GuiFileBrowserPathField::set_field_mode(const GuiFileBrowserPathFieldMode& mode)
{
    m_field_mode = mode;
    if (mode == FIELD_MODE_TEXT || mode == FIELD_MODE_BUTTONS) {
        const bool buttons = mode == FIELD_MODE_BUTTONS;
        for (const Segment& segment : m_segments) {
            if (buttons) {
                segment.first->show();
                segment.second->show();
            } else {
                segment.first->hide();
                segment.second->hide();
            }
        }
        if (buttons) m_text_field->hide();
        else m_text_field->show();
    }
    redraw();
}

int GuiFileBrowserPathField::process_event(const CoreString& event)
{
    if (event == GuiEvents::s_mouse_down && Gui::is_mouse_over_widget(this)) {
        set_field_mode(FIELD_MODE_TEXT);
        // The field starts from the stored path, so text left over from an earlier edit is
        // dropped.
        m_text_field->set_text(m_path, false);
        m_text_field->bring_to_front();
        m_text_field->set_focus();
        // The press that opened the field is passed on to it, since the field was not shown when
        // the press arrived. The release below follows the same way.
        return m_text_field->process_event(event);
    }
    if (event == GuiEvents::s_mouse_up && Gui::is_mouse_over_widget(this)) return m_text_field->process_event(event);
    return GuiWidget::process_event(event);
}

void GuiFileBrowserPathField::validate(GuiLineEdit&, const CoreString&, void*)
{
    // The text is read from the field itself, and the expanded form is what get_path returns from
    // here on.
    m_path = OfExpression::compute_path(m_text_field->get_text(), get_application().get_factory());
    build_layout();
    set_field_mode(FIELD_MODE_BUTTONS);
    // Raised last, so that a listener finds the new path stored and the buttons rebuilt. The bar
    // does not move the browser itself here.
    raise_event(GuiEvents::s_line_edit_validate);
}

void GuiFileBrowserPathField::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    const RUzuzVec3<unsigned char>& inside = color(*this, is_enabled() ? 0 : 1, S::ROLE_BASE);
    dc.draw_rectf(x + 1, y + 1, w - 2, h - 2, inside[0], inside[1], inside[2]);
    GuiResource::down_triangle_text().draw(x + w - 13, y);
    auto* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    if (!wdc) return;
    const RUzuzVec3<unsigned char>& frame = color(*this, 0, S::ROLE_BORDER);
    wdc->draw_round_frame(ROUNDNESS_ALL, x, y, w, h, frame[0], frame[1], frame[2]);
}
