/*
 * Provides a path field made of a label, an icon strip and a line edit, with a file or folder
 * dialog to fill it. The edit's text is the only store of the path: set_filename(), typing and
 * browse() all write there. Typed changes pass through validate(), which trims the text; browse()
 * writes the chosen path itself, shortened to a project-relative form where the settings allow.
 * Both then call the virtual-style hook first and raise the field's event after it, so the text is
 * already in place when listeners run.
 */
#include "qd_gui/fields/gui_filename_field.h"

#include <FL/Fl_Group.H>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/fields/gui_label.h"
#include "qd_gui/fields/private/gui_field_clip.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_expression.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_vars.h"
#include "qd_system/sys_filesystem.h"

CORE_IMPLEMENT_CLASS(GuiFilenameField, GuiWidget)

namespace {
const bool s_classes_made = (GuiFilenameField::class_info(), true);

// k_button is the strip at the left kept for the icon: the constructor starts the edit after it,
// and draw() adds it back to get the frame's width.
constexpr int k_height = 18;
constexpr int k_button = 18;

typedef GuiColorScheme S;

const char* default_title(const GuiFilenameField::Mode& mode)
{
    switch (mode) {
        case GuiFilenameField::MODE_OPEN_FILE: return "Open File";
        case GuiFilenameField::MODE_OPEN_FOLDER: return "Choose Folder";
        // Leaves the switch so that the return below serves both this mode and a value outside the
        // enum.
        case GuiFilenameField::MODE_SAVE_FILE: break;
    }
    return "Save File";
}
}  // namespace

GuiFilenameField::GuiFilenameField(GuiWidget& parent, const int& x, const int& y, const int& w,
                                   const CoreString& label)
    : GuiLabelledEdit(parent, x, y, w, k_height, s_event_menu_show, s_event_menu_item_selected, k_button, true)
{
    set_focus_receiver(true);
    // The label lies to the left of x, outside the width given by the caller. With x at 100 and a
    // text 60 wide it runs from 36 to 96, leaving a gap of 4.
    int tw = 0, th = 0;
    get_text_size(label, tw, th);
    m_label = new GuiLabel(*this, x - tw - 4, y + 1, tw, 16, label);
    m_label->set_active_constraints(false);
    // With x at 100 and w at 200 the edit starts at 118 and is 182 wide.
    m_edit = new GuiLineEdit(*this, x + k_button, y, w - k_button, 17, "");
    m_edit->set_active_constraints(false);
    // The edit draws no decoration of its own because draw() puts one frame around icon and edit
    // together.
    m_edit->set_draw_decoration(false);
    m_edit->set_style(GuiLineEdit::STYLE_FLAT);
    m_pressed_while_acting = true;
    // The changed and validate signals share one handler, which tells them apart by the event
    // name.
    connect(*m_edit, GuiEvents::s_line_edit_value_edited, &GuiFilenameField::forward_value_edited, nullptr);
    connect(*m_edit, GuiEvents::s_line_edit_changed, &GuiFilenameField::validate, nullptr);
    connect(*m_edit, GuiEvents::s_line_edit_validate, &GuiFilenameField::validate, nullptr);
    connect_focus_forwarders();
    connect_menu_forwarders();
    set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_LEFT, CONSTRAINT_TOP);
    set_clip_region(x - tw, y, w + tw, k_height);
}

// ---- Path and dialog settings -------------------------------------------------------------------

void GuiFilenameField::set_filename(const CoreString& filename) { m_edit->set_text(filename, false); }
const CoreString& GuiFilenameField::get_filename() const { return m_edit->get_text(); }

void GuiFilenameField::set_browser_properties(const CoreString& title, const CoreString& filter)
{
    // An empty title is allowed: browse() then uses the default for the current mode.
    m_browser_title = title;
    m_browser_filter = filter;
}

void GuiFilenameField::get_browser_properties(CoreString& title, CoreString& filter) const
{
    title = m_browser_title;
    filter = m_browser_filter;
}

void GuiFilenameField::set_browser_extensions(const CoreVector<CoreString>& extensions)
{
    // Replaces the filter given to set_browser_properties(); whichever is called last counts.
    m_browser_filter = get_browser_formated_extensions(extensions);
}

CoreString GuiFilenameField::get_browser_formated_extensions(const CoreBasicArray<CoreString>& extensions)
{
    // Without this an empty list would give the pattern "*.{}".
    if (extensions.get_count() == 0) return CoreString();
    // One line covers all extensions together, then each gets its own line, with a tab between
    // name and pattern. "png" and "jpg" give "Known Files\t*.{png,jpg}", "PNG\t*.{png}" and
    // "JPG\t*.{jpg}", joined by newlines. Extensions are passed without the dot, since the pattern
    // already has it.
    CoreString filter = "Known Files\t*.{";
    for (unsigned i = 0; i < extensions.get_count(); ++i) {
        if (i) filter += ",";
        filter += extensions[i];
    }
    filter += "}";
    for (unsigned i = 0; i < extensions.get_count(); ++i) {
        filter += "\n";
        filter += extensions[i].get_upper_case();
        filter += "\t*.{";
        filter += extensions[i];
        filter += "}";
    }
    return filter;
}

void GuiFilenameField::set_read_only(const bool& read_only, const bool& greyed)
{
    // Only the edit holds this state; draw() reads it back to choose how the icon looks.
    m_edit->set_read_only(read_only, greyed);
}

// ---- Events -----------------------------------------------------------------------------------

void GuiFilenameField::on_value_edited() { raise_event(s_event_value_edited); }

void GuiFilenameField::validate(GuiLineEdit& edit, const CoreString& event, void*)
{
    // Trimmed before the hooks and events, so they see the text without surrounding blanks.
    edit.set_text(edit.get_text().get_trim(), false);
    if (event == GuiEvents::s_line_edit_validate) {
        on_value_validate(edit.get_validation());
        raise_event(s_event_value_validate);
    } else {
        on_value_changed();
        raise_event(s_event_value_changed);
    }
}

void GuiFilenameField::forward_value_edited(GuiLineEdit&, const CoreString&, void*) { on_value_edited(); }
// ---- Shared members -----------------------------------------------------------------------------

void GuiFilenameField::set_tooltip(const CoreString& tooltip)
{
    // The label and the edit cover most of the field and are widgets of their own, so they need
    // the tooltip too.
    GuiWidget::set_tooltip(tooltip);
    m_label->set_tooltip(tooltip);
    m_edit->set_tooltip(tooltip);
}

void GuiFilenameField::select_text() { m_edit->select_all(); }
void GuiFilenameField::deselect_text() { m_edit->deselect_all(); }
void GuiFilenameField::enable() { GuiWidget::enable(); }

// ---- Button and dialog ------------------------------------------------------------------------

void GuiFilenameField::browse()
{
    GuiApp& app = get_application();
    CoreString project;
    // Without a PDIR variable the project stays empty, which turns off both the starting folder
    // and the shortening below. Trailing slashes are then cut, "/work/demo//" becoming
    // "/work/demo", but a lone "/" is kept.
    if (const OfAttr* pdir = app.get_factory().get_vars().get("PDIR")) {
        project = pdir->get_string(0, OfAttr::ValuePage(0), true);
        SysFilesystem::format_path(project);
    }
    while (project.get_length() > 1 && project.ends_with("/")) project = project.sub_string(0, project.get_length() - 1);
    // The test for a relative value looks at the computed path, not at the text, so a value
    // starting with a variable is left as typed when it computes to an absolute path.
    CoreString start = m_edit->get_text();
    // An empty field starts in the project's folder, and so does a relative
    // value (it opened in the program's current folder).
    if (start.is_empty()) start = project;
    else if (!project.is_empty() && SysFilesystem::is_relative(OfExpression::compute_path(start, app.get_factory())))
        start = project + "/" + start;
    const CoreString title = m_browser_title.is_empty() ? CoreString(default_title(m_mode)) : m_browser_title;
    CoreString path;
    switch (m_mode) {
        case MODE_OPEN_FILE: path = open_file(app, start, title, m_browser_filter); break;
        case MODE_OPEN_FOLDER: path = open_folder(app, start, title); break;
        case MODE_SAVE_FILE: path = save_file(app, start, title, m_browser_filter, nullptr); break;
    }
    // Inside the project's folder, written relative to it where the value allows.
    const CoreString inside = project == "/" ? project : project + "/";
    // The slash at the end of the prefix keeps "/work/demo2/a.png" from counting as inside
    // "/work/demo". The length test demands something after the prefix, so the project's folder
    // itself is never shortened to nothing.
    if (m_project_path_form != PROJECT_PATH_FULL && !project.is_empty() && path.get_length() > inside.get_length() &&
        path.begins_with(inside)) {
        // For the project "/work/demo", "/work/demo/img/a.png" becomes "$PDIR/img/a.png" in the
        // variable form and "img/a.png" otherwise.
        const CoreString rest = path.sub_string(inside.get_length());
        path = m_project_path_form == PROJECT_PATH_VARIABLE ? "$PDIR/" + rest : rest;
    }
    // Compared after the shortening, so choosing the file already named in the field raises no
    // event. An empty path leaves the text alone.
    if (path.is_empty() || path == m_edit->get_text()) return;
    m_edit->set_text(path, false);
    on_value_changed();
    raise_event(s_event_value_changed);
}

// ---- Drawing ----------------------------------------------------------------------------------

void GuiFilenameField::draw(GuiDc& dc)
{
    GuiWidgetDc* wdc = draw_start(dc, false, 2);
    if (!wdc) return;
    const int x = get_x(), y = get_y(), h = get_height();
    const RUzuzVec3<unsigned char>& border = get_color(S::GROUP_NORMAL, S::ROLE_BORDER);

    const bool save_picture = !m_custom_icon && m_mode == MODE_SAVE_FILE;
    const GuiImage* picture = m_custom_icon;
    if (!picture)
        picture = (save_picture ? GuiResource::save_iconrc() : GuiResource::open_iconrc())
                      .get_image(ImageIcon::IMAGE_ICON_SIZE_16);
    // The built-in save picture sits one pixel higher than the open picture or a custom icon.
    const int py = save_picture ? y + 1 : y + 2;
    // The pressed look replaces the hover background and draws the picture in its disabled form.
    if (m_pressed) {
        dc.draw_rectf(RUzuzVec4<int>(x + 1, y + 1, 16, h - 2), get_color(S::GROUP_NORMAL, S::ROLE_SELECTION));
        if (picture) picture->draw(false, x + 1, py, m_hovered);
    } else {
        if (m_hovered && m_draw_frame)
            dc.draw_rectf(RUzuzVec4<int>(x + 1, y + 1, 16, h - 2), get_color(S::GROUP_HIGHLIGHTED, S::ROLE_BACKGROUND));
        // A read-only edit also greys the icon, even while the field itself is enabled.
        if (picture) picture->draw(is_enabled() && !m_edit->is_read_only(), x + 1, py, m_hovered);
    }
    if (m_draw_frame)
        wdc->draw_round_frame(m_roundness, x, y, m_edit->get_width() + k_button, h, border.x, border.y, border.z);
}
