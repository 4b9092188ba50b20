#include "qd_gui/browsers/gui_file_browser.h"

#include <FL/Fl.H>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_expression.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_vars.h"
#include "qd_system/sys_filesystem.h"

CORE_IMPLEMENT_CLASS(GuiFileBrowserWidget, GuiWidget)
CORE_IMPLEMENT_CLASS(GuiFileBrowser, GuiWindow)

CoreString GuiFileBrowserWidget::m_last_path;
const CoreString GuiFileBrowserWidget::s_favorites_label("*Favorites*");

namespace {

bool is_folder(const CoreString& path, OfObjectFactory& factory)
{
    return SysFilesystem::folder_exists(OfExpression::compute_path(path, factory));
}

bool is_file(const CoreString& path, OfObjectFactory& factory)
{
    return SysFilesystem::file_exists(OfExpression::compute_path(path, factory));
}

CoreString with_separator(CoreString path)
{
    const CoreString separator = SysFilesystem::get_folder_separator();
    if (!path.ends_with(separator)) path += separator;
    return path;
}

} // namespace

// ---- The body ------------------------------------------------------------------------------------------

GuiFileBrowserWidget::GuiFileBrowserWidget(GuiFileBrowser& browser, const int& x, const int& y, const int& w,
                                           const int& h)
    : GuiWidget(browser, x, y, w, h), m_browser(&browser)
{
    m_cancel_button = new GuiPushButton(*this, x + w - 95, y + h - 28, 85, 18, "Cancel");
    m_accept_button = new GuiPushButton(*this, x + w - 95, y + h - 52, 85, 18, "Open");
    for (GuiPushButton* button : {m_cancel_button, m_accept_button}) {
        button->set_constraints(CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
        button->set_roundness(ROUNDNESS_BOTTOM_LEFT);
        button->set_focus_receiver(false);
    }
    m_accept_button->disable();
    connect(*m_cancel_button, GuiEvents::s_push_button_click, &GuiFileBrowserWidget::on_cancel_button, nullptr);
    connect(*m_accept_button, GuiEvents::s_push_button_click, &GuiFileBrowserWidget::on_ok_button, nullptr);
    if (m_last_path.is_empty()) {
        const OfVars* vars = get_application().get_factory().find_vars();
        if (OfAttr* pdir = vars ? vars->get("PDIR") : nullptr) m_last_path = pdir->get_string(0);
    }
    set_directory(m_last_path, true);
    init_widget();
}

int GuiFileBrowserWidget::process_event(const CoreString& event)
{
    if (event == GuiEvents::s_key_up && Gui::get_last_key_pressed() == 65307) {
        cancel_button();
        return 1;
    }
    return GuiWidget::process_event(event);
}

void GuiFileBrowserWidget::init_widget()
{
    m_value = VALUE_CANCELLED;
    if (m_current_filters.is_empty() || m_filter_labels.is_empty()) set_filters(CoreString());
    update_accept_button();
}

void GuiFileBrowserWidget::set_mode(const FileBrowserMode& mode)
{
    m_mode = mode;
    static const char* const titles[] = {"Save File", "Open File", "Open Files", "Select Folder"};
    static const char* const labels[] = {"Save", "Open", "Open", "Select"};
    if (mode < MODE_SAVE_FILE || mode > MODE_SELECT_FOLDER) return;
    m_browser->set_title(titles[mode]);
    m_accept_button->set_label(labels[mode]);
    update_accept_button();
}

bool GuiFileBrowserWidget::set_directory(const CoreString& path, bool)
{
    CoreString formatted = path;
    SysFilesystem::format_path(formatted);
    for (unsigned int at = formatted.find("//"); at != CoreBasicString::npos; at = formatted.find("//"))
        formatted = formatted.sub_string(0, at) + formatted.sub_string(at + 1);
    if (!SysFilesystem::folder_exists(formatted)) return false;
    m_current_directory = with_separator(formatted);
    if (m_mode == MODE_SELECT_FOLDER) set_filename(CoreString());
    return true;
}

void GuiFileBrowserWidget::set_filters(const CoreString& filters)
{
    m_filter_lists.remove_all();
    m_filter_labels.remove_all();
    for (const CoreString& line : filters.split("\n", false)) {
        const CoreVector<CoreString> fields = line.split("\t", false);
        if (fields.is_empty()) continue;
        const CoreVector<CoreString> patterns = GuiFileBrowser::parse_filters(line);
        CoreString label = fields[0];
        label += " (";
        for (unsigned int i = 0; i < patterns.get_count(); ++i) {
            if (i > 0) label += ";";
            label += "*.";
            label += patterns[i];
        }
        label += ")";
        m_filter_lists.add(patterns);
        m_filter_labels.add(label);
    }
    CoreVector<CoreString> all;
    all.add("*");
    m_filter_lists.add(all);
    m_filter_labels.add("All Files (*.*)");
    m_selected_filter = 0;
    refresh_filter_selected();
}

void GuiFileBrowserWidget::set_selected_filter_index(int index)
{
    if (index < 0 || index >= int(m_filter_labels.get_count())) index = 0;
    m_selected_filter = m_filter_labels.is_empty() ? -1 : index;
    refresh_filter_selected();
}

void GuiFileBrowserWidget::refresh_filter_selected()
{
    if (m_selected_filter >= 0 && m_selected_filter < int(m_filter_lists.get_count()))
        m_current_filters = m_filter_lists[unsigned(m_selected_filter)];
}

void GuiFileBrowserWidget::set_filename(const CoreString& name)
{
    m_filename_text = name;
    update_accept_button();
}

void GuiFileBrowserWidget::update_accept_button()
{
    if (m_mode == MODE_SELECT_FOLDER || !m_filename_text.get_trim().is_empty()) m_accept_button->enable();
    else m_accept_button->disable();
}

CoreString GuiFileBrowserWidget::get_filename() const
{
    return m_value == VALUE_CANCELLED ? CoreString() : m_selected_file;
}

CoreArray<CoreString> GuiFileBrowserWidget::get_filenames() const
{
    CoreVector<CoreString> names;
    if (m_value == VALUE_CANCELLED) return CoreArray<CoreString>();
    const CoreString text = m_filename_text.get_trim();
    auto absolute = [this](const CoreString& name) {
        return SysFilesystem::is_relative(name) ? m_current_directory + name : name;
    };
    if (text.find('"') == CoreBasicString::npos) {
        if (!text.is_empty()) names.add(absolute(text));
    } else {
        unsigned int at = 0;
        while (true) {
            const unsigned int open = text.find('"', at);
            if (open == CoreBasicString::npos) break;
            const unsigned int close = text.find('"', open + 1);
            if (close == CoreBasicString::npos) break;
            names.add(absolute(text.sub_string(open + 1, close - open - 1)));
            at = close + 1;
            if (text.get_length() < 2 || at >= text.get_length() - 2) break;
        }
    }
    return CoreArray<CoreString>(names);
}

void GuiFileBrowserWidget::on_ok_button(GuiPushButton&, const CoreString&, void*) { ok_button(); }
void GuiFileBrowserWidget::on_cancel_button(GuiPushButton&, const CoreString&, void*) { cancel_button(); }

void GuiFileBrowserWidget::ok_button()
{
    OfObjectFactory& factory = get_application().get_factory();
    const CoreString text = m_filename_text.get_trim();
    CoreString candidate = m_selected_file;
    if (m_mode == MODE_SELECT_FOLDER) {
        if (text.is_empty()) {
            candidate = m_current_directory;
        } else if (is_folder(text, factory)) {
            candidate = text;
        } else {
            CoreString inside = with_separator(m_current_directory) + text;
            if (is_folder(inside, factory)) {
                SysFilesystem::format_path(inside);
                candidate = inside;
            }
        }
        valid_selection(candidate);
        return;
    }
    if (is_folder(text, factory)) {
        if (!set_directory(OfExpression::compute_path(text, factory), true)) set_directory(m_current_directory, true);
        set_filename(CoreString());
        return;
    }
    candidate = SysFilesystem::is_relative(text) ? m_current_directory + text : text;
    if (m_mode == MODE_SAVE_FILE && !m_current_filters.is_empty() && m_current_filters[0] != "*" &&
        SysFilesystem::get_file_extension(candidate) != m_current_filters[0]) {
        candidate += ".";
        candidate += m_current_filters[0];
    }
    if (m_mode == MODE_OPEN_FILE && !is_file(candidate, factory)) return;
    valid_selection(candidate);
}

void GuiFileBrowserWidget::valid_selection(const CoreString& path)
{
    m_selected_file = path;
    if (m_mode == MODE_SELECT_FOLDER) m_last_path = path;
    else m_last_path = SysFilesystem::get_folder(path);
    m_value = VALUE_ACCEPTED;
    m_browser->hide();
}

void GuiFileBrowserWidget::cancel_button()
{
    m_selected_file = CoreString();
    m_value = VALUE_CANCELLED;
    m_browser->hide();
}

// ---- The window -------------------------------------------------------------------------------------------

GuiFileBrowser::GuiFileBrowser(GuiApp& app, const int& x, const int& y, const int& w, const int& h)
    : GuiWindow(app, x, y, w, h, "File Browser")
{
    init();
}

GuiFileBrowser::GuiFileBrowser(GuiWindow& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiWindow(parent, x, y, w, h, "File Browser")
{
    init();
}

void GuiFileBrowser::init()
{
    m_modal_result = -1;
    m_widget = new GuiFileBrowserWidget(*this, 0, 0, get_width(), get_height());
    m_widget->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    m_running = false;
}

bool GuiFileBrowser::set_directory(const CoreString& path)
{
    return m_widget->set_directory(path == "." ? GuiFileBrowserWidget::m_last_path : path, true);
}

void GuiFileBrowser::show()
{
    if (m_running) {
        GuiWindow::show();
        return;
    }
    m_running = true;
    m_modal_result = -1;
    m_widget->init_widget();
    show_modal();
    modal_blocking_loop();
    m_running = false;
}

void GuiFileBrowser::hide()
{
    m_modal_result = 1;
    GuiWindow::hide();
}

CoreVector<CoreString> GuiFileBrowser::parse_filters(CoreString filter)
{
    CoreVector<CoreString> patterns;
    const CoreVector<CoreString> fields = filter.split("\t", false);
    if (fields.is_empty()) return patterns;
    const CoreString& wanted = fields.get_count() >= 2 ? fields[1] : fields[0];
    const unsigned int open = wanted.find('{');
    if (open == CoreBasicString::npos) {
        const unsigned int star = wanted.rev_find("*.");
        if (star != CoreBasicString::npos && wanted.get_length() > 2) {
            const CoreString pattern = wanted.sub_string(star + 2);
            if (!pattern.is_empty()) patterns.add(pattern);
        }
        return patterns;
    }
    const unsigned int close = wanted.find('}');
    if (close == CoreBasicString::npos || wanted.get_length() <= 2 || close < open) return patterns;
    for (const CoreString& extension : wanted.sub_string(open + 1, close - open - 1).split(",", false)) patterns.add(extension);
    return patterns;
}
