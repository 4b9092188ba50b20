/*
 * Draws one tree row's icons and name in a label widget, turns mouse input on the label into
 * selection, and lets the user edit the name in place. The item makes its label on first need, and
 * the label hands its events back to the item. A press preselects and the release selects. A Shift
 * click that leaves the selection unchanged arms a timer, whose callback opens a line edit over
 * the label. The rename state is static, so one rename at most runs across all trees. Finishing by
 * key, focus loss or outside click goes through end_rename, while a dying label clears the state
 * itself.
 */
#include "qd_gui/item_views/gui_tree_item_basic.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/fields/gui_line_edit.h"

CORE_IMPLEMENT_CLASS(GuiTreeItemBasicWidget, GuiWidget)
CORE_IMPLEMENT_CLASS(GuiTreeItemBasic, GuiTreeItem)

namespace {
// The comma expression calls both class_info functions during static initialisation and drops
// their results; the constant itself is simply true.
const bool s_classes_made = (GuiTreeItemBasicWidget::class_info(), GuiTreeItemBasic::class_info(), true);

using S = GuiColorScheme;

// One rename for all trees.
GuiTreeItemBasicWidget* s_pending = nullptr;
// True from add_timer until the callback runs or the timer is removed. While it is true, s_pending
// names the label to edit.
bool s_timer_armed = false;
// Stays true until end_rename has destroyed the line edit, so neither rename() nor the timer
// callback can open a second editor while the first is being closed.
bool s_rename_active = false;
// The open line edit, a child widget of the s_pending label. It also serves as the data pointer of
// the application's mouse listener.
GuiLineEdit* s_edit = nullptr;

// Falls back to 16 when there is no tree or the size class gives no positive size, so callers can
// always add the result to a width.
int icon_pixels(const GuiTree* tree)
{
    const int px = tree ? ImageIcon::get_image_icon_int_size(tree->get_icon_size()) : 16;
    return px > 0 ? px : 16;
}
}  // namespace

// ---- The label widget ---------------------------------------------------------------------------------------------

GuiTreeItemBasicWidget::GuiTreeItemBasicWidget(GuiTreeItemBasic& item, const int& x, const int& y, const int& w,
                                               const int& h)
    : GuiWidget(item, x, y, w, h), m_item(&item)
{
}

// Only the label that owns the pending or running rename touches the static state. Without this,
// the timer, the mouse listener and s_pending would go on using a deleted label or edit.
GuiTreeItemBasicWidget::~GuiTreeItemBasicWidget()
{
    if (s_pending != this) return;
    if (s_timer_armed) {
        // The timer carries no label pointer of its own; it is identified by the callback and the
        // null data it was added with.
        get_application().remove_timer(&GuiTreeItemBasic::rename_timer_callback, nullptr);
        s_timer_armed = false;
    }
    if (s_rename_active && s_edit) {
        // The line edit is our child and goes with us.
        get_application().remove_mouse_listener(&GuiTreeItemBasic::on_rename_mouse, s_edit);
        s_edit = nullptr;
        s_rename_active = false;
    }
    s_pending = nullptr;
}

GuiLineEdit* GuiTreeItemBasicWidget::get_rename_edit() const { return s_pending == this ? s_edit : nullptr; }

// Works from left to right: x and available advance past the icon before the name is placed. Only
// a GuiWidgetDc gets more than the base drawing.
void GuiTreeItemBasicWidget::draw(GuiDc& base_dc)
{
    GuiWidget::draw(base_dc);
    GuiTreeItemBasic& item = *m_item;
    GuiTree* tree = item.get_tree();
    set_font(item.get_font());
    GuiWidgetDc* dc = dynamic_cast<GuiWidgetDc*>(&base_dc);
    if (!dc) return;
    int x = get_x() + item.get_drawing_offset();
    int available = get_width() - item.get_drawing_offset();
    const int fh = get_font().get_height();
    // Centres the text line in the row: a height of 22 with a font height of 14 starts the text 4
    // pixels down.
    const int text_y = get_y() + static_cast<int>((get_height() - fh) * 0.5);
    if (item.get_icons().get_count() > 0) {
        const bool normal = item.is_enabled() && !item.is_draw_icon_disabled();
        // The icons are all drawn at the same x, later ones over earlier ones, which is why x
        // moves on by one icon width however many there are.
        for (const GuiImage* icon : item.get_icons()) {
            if (!icon) continue;
            if (normal) {
                icon->draw(x, get_y());
            } else {
                icon->draw_disabled(x, get_y());
            }
        }
        x += icon_pixels(tree);
        available -= icon_pixels(tree);
    }
    // During a rename the line edit shows the text, so the label stops after the icon.
    if (m_renaming) return;
    const CoreString& name = item.get_name();
    int name_w = 0, name_h = 0;
    get_text_size(name, name_w, name_h);
    const bool marked = item.is_selected() || item.is_highlighted() || item.is_preselected();
    if (marked && tree) {
        RUzuzVec3<unsigned char> c;
        if (tree->is_enabled()) {
            if (tree->is_active()) {
                c = item.is_selected() || item.is_preselected() ? item.get_background_selected_color()
                                                                : item.get_highlight_color();
            } else {
                c = item.get_background_highlight_color();
            }
            // This test comes last and overrides the choice above: the tree itself must hold the
            // focus, and a focused widget inside a row does not count.
            if (!tree->has_focus()) c = item.get_background_selected_no_focus_color();
        } else {
            c = get_color(S::GROUP_NORMAL, S::ROLE_WINDOW);
        }
        // Preselection is tested first, so an item both selected and preselected takes this
        // branch. The 8 extra pixels match the 4-pixel text margin on either side.
        if (item.is_preselected()) {
            dc->draw_rect(x, text_y, name_w + 8, fh, c.x, c.y, c.z);
        } else {
            dc->draw_rectf(x, text_y, name_w + 8, fh, c.x, c.y, c.z);
        }
    }
    const RUzuzVec3<unsigned char> text =
        item.is_selected() || item.is_highlighted() ? item.get_text_selected_color() : item.get_text_color();
    available -= 4;
    const int length = static_cast<int>(name.get_length());
    // A selected or highlighted item skips the keyword colouring and draws its whole name in the
    // selected text colour.
    if (item.m_keyword_highlight && !item.is_selected() && !item.is_highlighted()) {
        // The range is cut to the name.
        const int key_start = item.m_keyword_start, key_length = item.m_keyword_length;
        // With a 10-character name, start 8 and length 5 give a start of 8 and a count of 2,
        // leaving nothing after the keyword. Comparing with length - start avoids adding two
        // unchecked numbers, which could overflow.
        const int start = key_start < 0 ? 0 : (key_start > length ? length : key_start);
        const int count = key_length < 0 ? 0 : (key_length > length - start ? length - start : key_length);
        const CoreString before(name.get_data(), static_cast<unsigned>(start));
        const CoreString keyword(name.get_data() + start, static_cast<unsigned>(count));
        const CoreString after(name.get_data() + start + count, static_cast<unsigned>(length - start - count));
        int bw = 0, kw = 0, h = 0;
        get_text_size(before, bw, h);
        get_text_size(keyword, kw, h);
        const RUzuzVec3<unsigned char>& grey = get_color(S::GROUP_DISABLED, S::ROLE_FIELD_TEXT);
        dc->draw_text(before, x + 4, text_y, available, fh, grey.x, grey.y, grey.z, JUSTIFY_LEFT);
        dc->draw_text(keyword, x + 4 + bw, text_y, available, fh, text.x, text.y, text.z, JUSTIFY_LEFT);
        dc->draw_text(after, x + 4 + bw + kw, text_y, available, fh, grey.x, grey.y, grey.z, JUSTIFY_LEFT);
        return;
    }
    dc->draw_text(name, x + 4, text_y, available, fh, text.x, text.y, text.z, JUSTIFY_LEFT);
}

// The label widget can be wider than its text, so a press counts as on the item only within
// m_label_width. A handler returning non-zero ends the event here; otherwise the base class gets
// it.
int GuiTreeItemBasicWidget::process_event(const CoreString& event)
{
    GuiTreeItemBasic& item = *m_item;
    const bool over = Gui::is_mouse_over_region(this, get_x(), get_y(), m_label_width, get_height());
    int result = 0;
    if (event == GuiEvents::s_mouse_down && over) {
        if (Gui::is_double_click()) item.activate(true);
        result = item.on_mouse_down();
    } else if (event == GuiEvents::s_mouse_move) {
        result = item.on_mouse_move();
    } else if (event == GuiEvents::s_mouse_drag) {
        // While a name is being edited, a drag must not start moving the selection.
        result = s_rename_active ? 0 : item.on_mouse_drag();
    } else if (event == GuiEvents::s_mouse_up) {
        result = item.on_mouse_up();
    } else if (event == GuiEvents::s_dnd_enter) {
        result = item.on_dnd_enter();
    } else if (event == GuiEvents::s_dnd_drag) {
        result = item.on_dnd_drag();
    } else if (event == GuiEvents::s_dnd_release) {
        result = item.on_dnd_release();
    } else if (event == GuiEvents::s_dnd_leave) {
        result = item.on_dnd_leave();
    } else if (event == GuiEvents::s_mouse_down) {
        // Reached only for a press beside the label text. A plain left click there clears the
        // selection, while Ctrl or Shift keeps it; the result stays 0, so the base class still
        // sees the press.
        if (!Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_CTRL) && !Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_SHIFT) &&
            Gui::get_event_mouse_button() == Gui::MOUSE_BUTTON_ID_LEFT && item.get_tree()) {
            item.get_tree()->deselect_all(true);
        }
    }
    if (result != 0) return result;
    return GuiWidget::process_event(event);
}

// ---- The item -----------------------------------------------------------------------------------------------------

GuiTreeItemBasic::GuiTreeItemBasic(GuiTreeItem& parent, const CoreString& name, const GuiImage* icon)
    : GuiTreeItem(&parent), m_name(name)
{
    if (icon) m_icons = CoreArray<const GuiImage*>(1u, icon);
}

GuiTreeItemBasicWidget& GuiTreeItemBasic::get_label_widget() const
{
    // The label is made on demand even from this const getter, hence the cast. Calling it on a row
    // that was never in view creates the widget.
    return m_widget ? *m_widget : const_cast<GuiTreeItemBasic*>(this)->make_label_widget();
}

void GuiTreeItemBasic::prepare_row()
{
    // Rows come into view repeatedly, but the label is made once and then kept.
    if (!m_widget) make_label_widget();
}

GuiTreeItemBasicWidget& GuiTreeItemBasic::make_label_widget()
{
    // The 1 by 22 size is a starting value. m_widget has to be set before update_label_size, which
    // does nothing while it is null.
    m_widget = new GuiTreeItemBasicWidget(*this, 0, 0, 1, 22);  // owned by this item, its widget parent
    insert_widget(m_widget, 0);  // the first column, before any an owner added
    update_label_size();
    return *m_widget;
}

// Only the name is lower-cased, so the caller must pass a lower-case character: "Lamp" matches 'l'
// but not 'L'. An empty name matches nothing.
bool GuiTreeItemBasic::text_starts_with(const char& c)
{
    const CoreString lower = m_name.get_lower_case();
    return !lower.is_empty() && lower[0] == c;
}

// Computes the clickable width used by process_event, following the layout in draw: a 40-pixel
// name with a 16-pixel icon gives 40 + 16 + 8 = 64. Several icons count once because they overlap.
void GuiTreeItemBasic::update_label_size()
{
    if (!m_widget) return;  // measured when the label is made
    int w = 0, h = 0;
    m_widget->get_text_size(m_name, w, h);
    if (m_icons.get_count() > 0) w += icon_pixels(get_tree());
    m_widget->m_label_width = w + 8;
    m_widget->m_label_height = m_widget->get_height();
}

void GuiTreeItemBasic::set_item_name(const CoreString& name)
{
    m_name = name;
    update_label_size();
}

void GuiTreeItemBasic::set_icon(const GuiImage* icon)
{
    m_icons = icon ? CoreArray<const GuiImage*>(1u, icon) : CoreArray<const GuiImage*>();
    update_label_size();
}

void GuiTreeItemBasic::set_icons(const CoreArray<const GuiImage*>& icons)
{
    m_icons = icons;
    update_label_size();
}

void GuiTreeItemBasic::set_draw_icon_disabled(const bool& disabled)
{
    if (disabled == m_draw_icon_disabled) return;
    m_draw_icon_disabled = disabled;
    if (m_icons.get_count() > 0) redraw();
}

// Stores the range as given, even if negative or past the end. It is cut at each draw, so it also
// survives a later change to a shorter name.
void GuiTreeItemBasic::enable_highlight_keyword(const int& start, const int& length)
{
    m_keyword_highlight = true;
    m_keyword_start = start;
    m_keyword_length = length;
}

void GuiTreeItemBasic::disable_highlight_keyword() { m_keyword_highlight = false; }

// The name is updated before the event is raised, so listeners read the new one. The event is
// raised even when the text is the same.
void GuiTreeItemBasic::on_rename(const CoreString& text)
{
    if (text != m_name) set_item_name(text);
    raise_event(GuiEvents::s_tree_item_basic_rename);
}

// Prepares the click that on_mouse_up completes. The item must be in a tree. An item already
// selected is not preselected, so a press on it can begin a drag of the whole selection.
int GuiTreeItemBasic::on_mouse_down()
{
    GuiTree& tree = *get_tree();
    const bool double_click = Gui::is_double_click();
    if (!double_click) tree.clear_preselection();
    GuiTreeItemBasicWidget& widget = get_label_widget();
    // Must be read before set_focus below: a click that merely brings the focus to the tree must
    // not count as a rename click.
    widget.m_tree_had_focus = tree.has_focus();
    if (tree.is_focus_receiver() && !tree.has_focus()) {
        tree.set_focus();
        widget.m_tree_had_focus = false;
    }
    if (!double_click && !is_selected()) preselect();
    widget.m_pressed = true;
    return 1;
}

int GuiTreeItemBasic::on_mouse_up()
{
    if (Gui::is_double_click()) return 1;
    GuiTreeItemBasicWidget& widget = get_label_widget();
    // Evaluated before select(), because m_pressed is reset there. Shift alone qualifies; Shift
    // with Ctrl does not.
    const bool rename_click = widget.m_pressed && is_renamable() &&
                              Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_SHIFT) &&
                              !Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_CTRL) && widget.m_tree_had_focus;
    const bool was_selected = is_selected();
    // A copy, since select() may change the tree's own list and the comparison below needs the
    // earlier state.
    const CoreVector<GuiTreeItem*> before = get_tree()->get_selection();
    if (widget.m_pressed) {
        select(false);
        widget.m_pressed = false;
    }
    if (!rename_click) return 1;
    // A second rename click while the timer is running cancels the waiting rename instead of
    // restarting it.
    if (s_timer_armed) {
        get_application().remove_timer(&GuiTreeItemBasic::rename_timer_callback, nullptr);
        s_timer_armed = false;
        if (!s_rename_active) s_pending = nullptr;
        return 1;
    }
    // Only a click that left the selection as it was asks for a rename.
    const CoreVector<GuiTreeItem*>& after = get_tree()->get_selection();
    // Compares order as well as content: going from two selected items to one, or swapping them,
    // prevents the rename.
    bool unchanged = after.get_count() == before.get_count();
    for (unsigned i = 0; unchanged && i < after.get_count(); ++i) unchanged = after[i] == before[i];
    if (was_selected && unchanged && !s_rename_active) {
        s_pending = &widget;
        s_timer_armed = true;
        get_application().add_timer(500, &GuiTreeItemBasic::rename_timer_callback, nullptr, true);
    }
    return 1;
}

// Opens the editor at once by calling the timer callback directly. A waiting timer is removed
// first, so it cannot fire later for the same or another label.
void GuiTreeItemBasic::rename()
{
    if (!is_renamable()) return;
    if (s_timer_armed) {
        get_application().remove_timer(&GuiTreeItemBasic::rename_timer_callback, nullptr);
        s_timer_armed = false;
    }
    if (s_rename_active) return;  // one rename at a time
    s_pending = &get_label_widget();
    rename_timer_callback(nullptr);
}

GuiTreeItemBasicWidget* GuiTreeItemBasic::get_pending_rename_widget() { return s_pending; }
bool GuiTreeItemBasic::is_rename_timer_armed() { return s_timer_armed; }
bool GuiTreeItemBasic::is_rename_active() { return s_rename_active; }

void GuiTreeItemBasic::rename_timer_callback(void*)
{
    s_timer_armed = false;
    if (!s_pending || s_rename_active) return;
    GuiTreeItemBasicWidget& widget = *s_pending;
    if (widget.is_recursive_destroyed()) {
        s_pending = nullptr;
        return;
    }
    GuiTreeItemBasic& item = widget.get_item();
    s_rename_active = true;
    int tw = 0, th = 0;
    widget.get_text_size(item.get_item_name(), tw, th);
    // The edit is a child of the label and starts 16 pixels in. A 50-pixel name gives a width of
    // 74 here, then 66 once the resize below has measured the edit's own text.
    GuiLineEdit* edit = new GuiLineEdit(widget, widget.get_x() + 16, widget.get_y(), tw + 24, widget.get_height(), "");
    s_edit = edit;
    edit->set_font(widget.get_font());
    edit->set_color(S::GROUP_NORMAL, S::ROLE_BASE, widget.get_color(S::GROUP_NORMAL, S::ROLE_BASE));
    edit->set_color(S::GROUP_NORMAL, S::ROLE_FIELD_TEXT, widget.get_color(S::GROUP_NORMAL, S::ROLE_TEXT));
    edit->set_roundness(ROUNDNESS_NONE);
    edit->set_text(item.get_item_name(), false);
    edit->set_offset_position_text(static_cast<unsigned>(-1), static_cast<unsigned>(-3));
    edit->enable_tab_navigation(false);
    edit->show();
    widget.m_renaming = true;
    edit->set_focus();
    edit->select_all();
    int ew = 0, eh = 0;
    widget.get_text_size(edit->get_text(), ew, eh);
    edit->resize(edit->get_x(), edit->get_y(), ew + 16, edit->get_height());
    item.redraw();
    // Connected only after the focus, selection and resize calls, so events raised by those steps
    // do not reach the handler.
    for (const char* name : {GuiEvents::s_line_edit_validate, GuiEvents::s_widget_focus_out, GuiEvents::s_key_down,
                             GuiEvents::s_key_up}) {
        EventObject::connect(*edit, name, &GuiTreeItemBasic::on_rename_edit_event, nullptr);
    }
    widget.get_application().add_mouse_listener(&GuiTreeItemBasic::on_rename_mouse, edit);
}

// Returns at once when the static pointers are null. end_rename clears them first, so the
// focus-out it causes itself cannot end the rename twice.
void GuiTreeItemBasic::on_rename_edit_event(EventObject&, const CoreString& event, void*)
{
    if (!s_pending || !s_edit) return;
    GuiTreeItemBasicWidget& widget = *s_pending;
    GuiLineEdit& edit = *s_edit;
    auto fit = [&] {
        int w = 0, h = 0;
        widget.get_text_size(edit.get_text(), w, h);
        edit.resize(widget.get_x() + 16, widget.get_y(), w + 16, widget.get_height());
        widget.get_item().redraw();
    };
    if (event == GuiEvents::s_key_down) {
        fit();
        const int key = Gui::get_last_key_pressed();
        // Other keys only refit the edit to its text; Escape and Tab cancel.
        if (key != FL_Escape && key != FL_Tab) return;
        end_rename(false);
        return;
    }
    if (event == GuiEvents::s_key_up) {
        if (edit.is_shown()) fit();
        return;
    }
    // The line edit drops its focus on Escape before the key reaches us,
    // and a Tab it does not take moves the focus away: such a focus out
    // cancels like the keys themselves.
    const int key = Gui::get_last_key_pressed();
    const bool cancel_key =
        (Fl::event() == FL_KEYBOARD || Fl::event() == FL_UNFOCUS) && (key == FL_Escape || key == FL_Tab);
    const bool changed = edit.get_text() != widget.get_item().get_item_name();
    // Commits only changed text, and only on validation or focus loss without a cancelling key;
    // otherwise the editor closes and the old name stays.
    end_rename(!cancel_key && changed &&
               (event == GuiEvents::s_line_edit_validate || event == GuiEvents::s_widget_focus_out));
}

void GuiTreeItemBasic::on_rename_mouse(GuiWidget& sender, const CoreString& event, void* data)
{
    GuiLineEdit* edit = static_cast<GuiLineEdit*>(data);
    // The pointer from the listener is compared with s_edit before it is used, so a call for an
    // edit that is no longer current is ignored.
    if (event != GuiEvents::s_mouse_down || edit != s_edit || !s_pending) return;
    if (&sender == edit || Gui::is_mouse_over_widget(edit)) return;
    end_rename(edit->get_text() != s_pending->get_item().get_item_name());
}

// Closes the editor, and with commit passes its text to on_rename. The pointers are cleared first
// because moving the focus back to the tree can raise further edit events.
void GuiTreeItemBasic::end_rename(const bool& commit)
{
    GuiTreeItemBasicWidget* widget = s_pending;
    GuiLineEdit* edit = s_edit;
    s_pending = nullptr;
    s_edit = nullptr;
    if (!widget || !edit) {
        s_rename_active = false;
        return;
    }
    GuiApp& app = widget->get_application();
    app.remove_mouse_listener(&GuiTreeItemBasic::on_rename_mouse, edit);
    if (!widget->is_recursive_destroyed()) {
        GuiTreeItemBasic& item = widget->get_item();
        if (commit) {
            item.on_rename(edit->get_text());
            widget->redraw();
        }
        widget->m_renaming = false;
        if (GuiTree* tree = item.get_tree(); tree && !tree->is_destroyed()) tree->set_focus();
        widget->redraw();
    }
    // Destroyed last, as the commit above still reads the text from the edit.
    edit->destroy();
    s_rename_active = false;
}
