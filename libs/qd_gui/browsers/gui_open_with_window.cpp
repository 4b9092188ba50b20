/*
 * Edits which widget classes are associated with a scene item's class or its base classes, and
 * which of them is the default. show_modal opens the window, init builds a check button per class
 * and refreshes a working copy of the application's association table, and populate_spreadsheet
 * lists the widgets for the current class. Edits touch only the working copy until Save All copies
 * it back; Cancel and Escape close without doing so. Bold type is state as well as looks: a bold
 * widget name marks the default, and the cell handler reads it back.
 */
#include "qd_gui/browsers/gui_open_with_window.h"

#include "qd_application/app_associations.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/fields/gui_label.h"
#include "qd_gui/item_views/gui_spreadsheet_cell_image.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_item.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(GuiOpenWithWindow, GuiWindow)

namespace {

// The numbers must match the order of the add_column calls and of the add_cell calls in
// populate_spreadsheet: handlers cast the cells at these positions to fixed types without a check.
enum Column : unsigned { COLUMN_ASSOCIATE = 0, COLUMN_WIDGET = 1, COLUMN_DESCRIPTION = 2 };

bool contains(const CoreVector<CoreString>& names, const CoreString& name)
{
    for (const CoreString& n : names)
        if (n == name) return true;
    return false;
}

void set_bold(GuiWidget& widget, const bool& bold)
{
    GuiFont font = widget.get_font();
    font.set_weight(bold ? GuiFont::WEIGHT_BOLD : GuiFont::WEIGHT_NORMAL);
    widget.set_font(font);
}

}  // namespace

// ---- Cells and background -------------------------------------------------------------------------------------

void GuiOpenWithWindowCellClassName::draw(GuiSpreadsheetDrawContext& ctx)
{
    if (!m_bold) {
        GuiSpreadsheetCellBasicText::draw(ctx);
        return;
    }
    // The font belongs to the drawing context and is changed through a reference, so the weight is
    // set back after drawing; otherwise cells drawn later would turn bold too.
    GuiFont& font = ctx.get_font();
    const GuiFont::Weight previous = font.get_weight();
    font.set_weight(GuiFont::WEIGHT_BOLD);
    GuiSpreadsheetCellBasicText::draw(ctx);
    font.set_weight(previous == GuiFont::WEIGHT_BOLD ? previous : GuiFont::WEIGHT_NORMAL);
}

void GuiOpenWithWindowBackground::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    auto& wdc = static_cast<GuiWidgetDc&>(dc);
    const GuiColorScheme& scheme = get_color_scheme();
    unsigned char r, g, b;
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    scheme.get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BACKGROUND, r, g, b);
    wdc.draw_rectf(x, y, w, h, r, g, b);
    // Light lines on the top and left and border lines on the bottom and right make the area look
    // raised.
    scheme.get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_LIGHT, r, g, b);
    wdc.draw_line(x, y, x + w - 1, y, r, g, b, GuiWidgetDc::LINE_STYLE_SOLID);
    wdc.draw_line(x, y, x, y + h - 1, r, g, b, GuiWidgetDc::LINE_STYLE_SOLID);
    scheme.get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BORDER, r, g, b);
    wdc.draw_line(x, y + h - 1, x + w - 1, y + h - 1, r, g, b, GuiWidgetDc::LINE_STYLE_SOLID);
    wdc.draw_line(x + w - 1, y, x + w - 1, y + h - 1, r, g, b, GuiWidgetDc::LINE_STYLE_SOLID);
    // The panel behind the spreadsheet is created with a null window and so draws no triangles.
    if (!m_window) return;
    const GuiImage& triangle = GuiResource::right_triangle_label();
    const CoreVector<GuiCheckButton*>& buttons = m_window->get_class_buttons();
    // Starts at 1 because a triangle stands between a button and the one to its left. With a
    // button at x = 100 and a triangle 12 wide it is drawn at 90 and overlaps the button by 2
    // pixels.
    for (unsigned i = 1; i < buttons.get_count(); ++i) {
        const GuiCheckButton& button = *buttons[i];
        triangle.draw_disabled(button.get_x() - int(triangle.get_width()) + 2,
                               button.get_y() + (button.get_height() - int(triangle.get_height())) / 2);
    }
}

// ---- The window -----------------------------------------------------------------------------------------------

GuiOpenWithWindow::GuiOpenWithWindow(GuiApp& app, const OfItem& item, const int& x, const int& y, const int& w,
                                     const int& h)
    : GuiWindow(app, x, y, w, h, ""), m_item(&item), m_working(std::make_unique<AssociationsData>(app))
{
    set_title("Choose Default Widget");
    m_background = new GuiOpenWithWindowBackground(*this, 0, 0, w, h, this);
    m_background->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    int tw = 0, th = 0;
    get_text_size("Class Name", tw, th);
    m_label = new GuiLabel(*m_background, 5, 8, tw, 20, "Class Name");
    m_label->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_LEFT, CONSTRAINT_TOP);

    // The label ends at 28, so the panel starts at 38. Its height is h - 80, which puts its bottom
    // at h - 42, 10 pixels above the buttons at h - 32.
    const int ly = m_label->get_y() + m_label->get_height() + 10;
    auto* panel = new GuiOpenWithWindowBackground(*this, 0, ly, w, h - m_label->get_height() - m_label->get_y() - 52,
                                                  nullptr);
    panel->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    m_spreadsheet = new GuiSpreadsheet(*panel, 1, ly + 1, panel->get_width() - 2, panel->get_height() - 2, nullptr,
                                       nullptr);
    m_spreadsheet->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    m_spreadsheet->set_show_line_edit(false);
    m_spreadsheet->set_show_header_row(false);
    m_spreadsheet->set_full_row_select(true);
    m_spreadsheet->set_show_cursor(false);
    m_spreadsheet->add_column("Associate", 70, true, true);
    m_spreadsheet->add_column("Widget", 200, true, true);
    m_spreadsheet->add_column("Description", 800, true, true);
    m_spreadsheet->set_column_enabled(COLUMN_DESCRIPTION, false);
    connect(*m_spreadsheet, GuiEvents::s_spreadsheet_cell_updated, &GuiOpenWithWindow::on_spreadsheet_cell_value_changed,
            this);
    connect(*m_spreadsheet, GuiEvents::s_spreadsheet_selection_changed,
            &GuiOpenWithWindow::on_spreadsheet_selection_changed, this);

    const int by = h - 32;
    m_default_button = new GuiPushButton(*m_background, 10, by, 96, 22, "Make Default");
    m_default_button->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_BOTTOM, CONSTRAINT_LEFT, CONSTRAINT_BOTTOM);
    m_default_button->set_tooltip("Set current selection as default");
    // Stays disabled until exactly one row is selected; see on_spreadsheet_selection_changed.
    m_default_button->disable();
    m_cancel_button = new GuiPushButton(*m_background, w - 106, by, 96, 22, "Cancel");
    m_ok_button = new GuiPushButton(*m_background, w - 106 - 101, by, 96, 22, "Save All");
    for (GuiPushButton* button : {m_default_button, m_cancel_button, m_ok_button}) {
        button->set_style(GuiPushButton::STYLE_ROUND);
        if (button != m_default_button)
            button->set_constraints(CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    }
    connect(*m_default_button, GuiEvents::s_push_button_click, &GuiOpenWithWindow::on_default, nullptr);
    connect(*m_cancel_button, GuiEvents::s_push_button_click, &GuiOpenWithWindow::on_cancel, nullptr);
    connect(*m_ok_button, GuiEvents::s_push_button_click, &GuiOpenWithWindow::on_ok, nullptr);
}

GuiOpenWithWindow::~GuiOpenWithWindow() = default;

void GuiOpenWithWindow::show_modal()
{
    // The base call comes first and the blocking loop last: the class buttons and rows have to be
    // in place before the loop takes over.
    GuiWindow::show_modal();
    init();
    populate_spreadsheet();
    modal_blocking_loop();
}

void GuiOpenWithWindow::init()
{
    // Removes the buttons of an earlier showing, so that a second show_modal does not add another
    // set beside them.
    for (GuiCheckButton* button : m_class_buttons) button->destroy();
    m_class_buttons = CoreVector<GuiCheckButton*>();
    m_class_names = CoreVector<CoreString>();
    CoreVector<CoreString> names, labels;
    if (m_item->is_object()) {
        // Collects the class and its bases, most derived first, and stops before "ProjectItem". So
        // names[0] is the item's own class.
        for (const OfClass* cls = &static_cast<const OfObject*>(m_item)->get_class();
             cls && cls->get_name() != "ProjectItem"; cls = cls->get_base_class()) {
            names.add(cls->get_name());
            labels.add(cls->get_ui_name());
        }
    } else if (m_item->is_context()) {
        names.add("Context");
        labels.add("Context");
    }
    const AssociationsData& app_table = get_application().get_associations();
    const CoreArray<OfClass*> widgets = get_application().get_factory().get_classes().get_classes("Widget");
    CoreString remembered;
    int x = m_label->get_x() + m_label->get_width() + 5;
    // Counts down so that the buttons run from the most basic class on the left to the item's own
    // on the right; m_class_names gets the same order, and both are indexed together. Three names
    // give k = 2, 1, 0; an empty list gives no pass at all.
    for (unsigned k = names.get_count(); k-- > 0;) {
        int tw = 0, th = 0;
        get_text_size(labels[k], tw, th);
        auto* button = new GuiCheckButton(*m_background, x, m_label->get_y(), tw + 20, m_label->get_height(), labels[k]);
        // The button is tw + 20 wide, which leaves 10 pixels before the next one for the triangle.
        x += tw + 30;
        button->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_LEFT, CONSTRAINT_TOP);
        button->set_style(static_cast<GuiCheckButton::Style>(2));
        connect(*button, GuiEvents::s_check_button_click, &GuiOpenWithWindow::on_classes_button, nullptr);
        button->show();
        // Starts again from the application's table, which drops edits left unsaved by an earlier
        // showing.
        m_working->copy_from(app_table);
        bool associated = false;
        // A name in the table counts only if a widget class of that name is registered at present.
        for (const CoreString& widget : m_working->get(names[k]))
            for (const OfClass* cls : widgets) associated = associated || cls->get_name() == widget;
        if (associated) {
            set_bold(*button, true);
            // Later passes overwrite this, so the most derived class with an association wins. If
            // C derives from B and B from A, and only A and B have associations, B is remembered.
            remembered = names[k];
        }
        m_class_buttons.add(button);
        m_class_names.add(names[k]);
    }
    // Without any association the item's own class is chosen; with no class names at all the
    // current class is empty.
    m_current_class = !remembered.is_empty() ? remembered : names.is_empty() ? CoreString() : names[0];
    for (unsigned i = 0; i < m_class_names.get_count(); ++i)
        if (m_class_names[i] == m_current_class) m_class_buttons[i]->set_value(true);
    m_background->redraw();
}

void GuiOpenWithWindow::populate_spreadsheet()
{
    m_spreadsheet->remove_all_data(false);
    const CoreVector<CoreString> associated = m_working->get(m_current_class);
    // The first associated name is taken as the default.
    const CoreString default_widget = associated.is_empty() ? CoreString() : associated[0];
    // The built-in associations cannot be undone here (the user's are the
    // ones the boxes add and remove).
    const CoreVector<CoreString> fixed =
        get_application().get_associations().get(m_current_class, AssociationsData::TYPE_BUILTIN);
    for (const OfClass* cls : get_application().get_factory().get_classes().get_classes("Widget")) {
        if (cls->get_ui_name() == "Widget" || cls->get_ui_name() == "Quick View") continue;
        // The row keeps the class name, which is the key used in the association table; the user
        // sees the UI name in the second cell.
        auto* row = new GuiOpenWithSpreadsheetRow(*m_spreadsheet, cls->get_name());
        auto* box = new GuiSpreadsheetCellCheckbox(*row, nullptr, false);
        auto* name = new GuiOpenWithWindowCellClassName(*row, cls->get_ui_name());
        auto* doc = new GuiSpreadsheetCellBasicText(*row, cls->get_class_doc(true));
        box->set_is_checked(contains(associated, cls->get_name()));
        if (!default_widget.is_empty() && cls->get_name() == default_widget) {
            name->set_bold(true);
            // The default widget must also count as associated, since the cell handler removes the
            // association of an unticked row.
            box->set_is_checked(true);
        }
        // Only the tick is locked: a built-in association can still be made the default through
        // the button.
        if (contains(fixed, cls->get_name())) box->set_enable(false);
        row->add_cell(box);
        row->add_cell(name);
        row->add_cell(doc);
        m_spreadsheet->add_row(*row, false);
    }
    m_spreadsheet->redraw();
}

GuiOpenWithSpreadsheetRow* GuiOpenWithWindow::row_at(const unsigned& index) const
{
    // Gives null for a row of another type, which is why callers test the result before using its
    // cells.
    return dynamic_cast<GuiOpenWithSpreadsheetRow*>(m_spreadsheet->get_row(int(index)));
}

// ---- Handlers ---------------------------------------------------------------------------------------------------

void GuiOpenWithWindow::on_classes_button(GuiCheckButton& button, const CoreString&, void*)
{
    for (unsigned i = 0; i < m_class_buttons.get_count(); ++i) {
        // Makes the check buttons act as a group: the clicked one is on and the others are off,
        // even if it was on before.
        m_class_buttons[i]->set_value(m_class_buttons[i] == &button);
        if (m_class_buttons[i] == &button) m_current_class = m_class_names[i];
    }
    // Rows are filled from the working copy, so edits made for the previous class are kept and
    // show again on return.
    populate_spreadsheet();
}

void GuiOpenWithWindow::on_spreadsheet_selection_changed(GuiSpreadsheet&, const CoreString&, void*)
{
    CoreVector<unsigned int> rows;
    m_spreadsheet->get_selected_rows(rows);
    m_default_button->set_enable(rows.get_count() == 1);
}

void GuiOpenWithWindow::on_default(GuiPushButton&, const CoreString&, void*)
{
    CoreVector<unsigned int> rows;
    m_spreadsheet->get_selected_rows(rows);
    if (rows.get_count() != 1) return;
    GuiOpenWithSpreadsheetRow* chosen = row_at(rows[0]);
    if (!chosen) return;
    for (unsigned r = 0; r < m_spreadsheet->get_row_count(); ++r) {
        GuiOpenWithSpreadsheetRow* row = row_at(r);
        if (!row) continue;
        // Clears the mark on the other rows as well, so that one name at most is bold;
        // on_spreadsheet_cell_value_changed takes the default from it.
        static_cast<GuiOpenWithWindowCellClassName*>(row->get_cell(COLUMN_WIDGET))->set_bold(row == chosen);
    }
    static_cast<GuiSpreadsheetCellCheckbox*>(chosen->get_cell(COLUMN_ASSOCIATE))->set_is_checked(true);
    // The third argument marks the widget as default; the cell handler passes the bold flag in the
    // same place.
    m_working->add(m_current_class, chosen->get_widget_class(), true, true);
    m_spreadsheet->redraw();
}

// Does not look at which cell changed: it writes all rows to the working copy, then brings the
// bold marks into line with the result.
void GuiOpenWithWindow::on_spreadsheet_cell_value_changed(GuiSpreadsheet&, const CoreString&, void*)
{
    bool any = false;
    for (unsigned r = 0; r < m_spreadsheet->get_row_count(); ++r) {
        GuiOpenWithSpreadsheetRow* row = row_at(r);
        if (!row) continue;
        const auto* box = static_cast<GuiSpreadsheetCellCheckbox*>(row->get_cell(COLUMN_ASSOCIATE));
        const auto* name = static_cast<GuiOpenWithWindowCellClassName*>(row->get_cell(COLUMN_WIDGET));
        if (!box->is_checked()) m_working->remove(m_current_class, row->get_widget_class(), true);
        else m_working->add(m_current_class, row->get_widget_class(), name->is_bold(), true);
        any = any || box->is_checked();
    }
    // Unticking the default row removes it from the table, so the default is asked for again
    // rather than taken from the old marks.
    const CoreString default_widget = m_working->get_default(m_current_class);
    for (unsigned r = 0; r < m_spreadsheet->get_row_count(); ++r) {
        GuiOpenWithSpreadsheetRow* row = row_at(r);
        if (!row) continue;
        static_cast<GuiOpenWithWindowCellClassName*>(row->get_cell(COLUMN_WIDGET))
            ->set_bold(!default_widget.is_empty() && row->get_widget_class() == default_widget);
    }
    // The button that is on belongs to the current class. It is bold while at least one box is
    // ticked, the same sign init gives to classes with associations.
    for (GuiCheckButton* button : m_class_buttons) {
        if (!button->get_value()) continue;
        set_bold(*button, any);
        button->redraw();
        break;
    }
    m_spreadsheet->redraw();
}

void GuiOpenWithWindow::close()
{
    hide();
    destroy();
}

void GuiOpenWithWindow::on_ok(GuiPushButton&, const CoreString&, void*)
{
    AssociationsData& table = get_application().get_associations();
    // Copies the whole working table, so edits made under the other class buttons are saved too,
    // not just the rows in view.
    table.copy_from(*m_working);
    // Kept in the user's file, so that they hold at the next start.
    if (auto* user = dynamic_cast<AppOpenWithAssociations*>(&table)) user->save();
    close();
}

void GuiOpenWithWindow::on_cancel(GuiPushButton&, const CoreString&, void*) { close(); }

int GuiOpenWithWindow::process_event(const CoreString& event)
{
    // Escape may arrive as a key press or as a shortcut; both close the window and leave the
    // application's table as it was.
    if ((event == GuiEvents::s_key_down || event == GuiEvents::s_key_shortcut) &&
        Gui::get_last_key_pressed() == Gui::KEY_ID_ESCAPE) {
        close();
        return 1;
    }
    return GuiWidget::process_event(event);
}
