// The host's GUI mode, built as a module that qd_host opens for --gui: the
// GUI application object's run (project, edits, main window and its loop,
// then the save) and what the GUI adds to the start-up.

#include <cstdio>

#include "qd_application/app_selection.h"
#include "qd_host/host_gui.h"
#include "qd_host/host_gui_entry.h"
#include "qd_host/host_logger.h"
#include "qd_host/host_run.h"
#include "qd_system/sys_environment.h"
#include "qd_system/sys_filesystem.h"

namespace host_run {

// The project, the edits, the main window and its loop, then the save.
template <>
int Host<HostGuiApp>::run_gui()
{
    CoreString problem, failed;
    for (const CoreString& project : m_options.projects) {
        if (load(project)) continue;
        failed = project;
        // The user gets an empty project and the reason, not an end. It is
        // no longer that file's: a save must not write the empty project
        // over the file that did not load.
        problem = m_failure;
        m_app->new_project();
        m_app->set_current_project_filename(CoreString());
        break;
    }
    for (const CoreString& set : m_options.sets)
        if (!set_value(set)) return 1;
    HostMainWindow* window = new HostMainWindow(*m_app, "qd_host");  // freed by the application (destroy)
    CoreString error;
    if (!window->load_layout(QD_HOST_LAYOUT_FILE, error)) {
        window->destroy();
        fail(error);
        return 1;
    }
    // The main menu's load and save are the command line's.
    HostProjectActions actions;
    actions.load = [this](const CoreString& path) { return load(path); };
    actions.save = [this](const CoreString& path) {
        if (!save(path)) return false;
        m_app->set_current_project_filename(SysFilesystem::get_full_file_path(path));
        return true;
    };
    actions.clear = [this] {
        m_app->new_project();
        m_app->set_current_project_filename(CoreString());
    };
    actions.error = [this] { return m_failure; };
    window->set_project_actions(std::move(actions));
    if (!failed.is_empty()) window->set_browse_folder(SysFilesystem::get_folder(SysFilesystem::get_full_file_path(failed)));
    if (!m_options.select.is_empty()) {
        OfItem* item = m_app->get_factory().item_exists(m_options.select);
        if (!item) {
            window->destroy();
            fail("--select: no item '" + m_options.select + "'");
            return 1;
        }
        CoreVector<OfItem*> items;
        items.add(item);
        m_app->get_selection().set_selection(AppSelection::get_global_group_label(),
                                             AppSelection::get_global_slot_label(), items);
    }
    const bool shown = host_gui::run(*m_app, *window, m_options.screenshot, problem, error, !host_run::s_full_teardown);
    // What follows the loop: the screenshot's report, then the save.
    const auto finish = [&]() {
        if (!shown) {
            fail("--screenshot: " + error);
            return 1;
        }
        if (!m_options.screenshot.is_empty()) {
            std::printf("Wrote '%s' (%d x %d)\n", m_options.screenshot.get_data(), HostMainWindow::s_width,
                        HostMainWindow::s_height);
            std::fflush(stdout);
        }
        if (!m_options.save.is_empty() && !save(m_options.save)) return 1;
        return 0;
    };
    const int code = finish();
    // The window was left for this (10^5 nodes took a third of opening as
    // many objects to tear down).
    leave_at_once(code);
    return code;
}

// The image view's folder, then the GUI plug-ins' "modules" folder beside
// the program, after the others.
template <>
void Host<HostGuiApp>::add_gui_module_folders(CoreVector<CoreString>& folders) const
{
    const CoreString gui(QD_HOST_GUI_MODULES);
    if (!gui.is_empty() && SysFilesystem::folder_exists(gui)) folders.add(gui);
    const CoreString program = sys_get_executable_full_path();
    if (program.is_empty()) return;
    const CoreString beside = SysFilesystem::get_folder(program) + "/modules";
    // A module found twice (this folder given by --modules too) loads once.
    if (SysFilesystem::folder_exists(beside)) folders.add(beside);
}

template <>
void Host<HostGuiApp>::start_gui_services()
{
    m_app->set_class_definition_key(QD_HOST_CLASS_DEFINITION_KEY);
    host_gui::start_services(*m_app);
    m_app->read_user_configuration();
}

template <>
void Host<HostGuiApp>::register_gui_classes(OfClassFactory& classes)
{
    host_gui::register_widget_classes(classes);
}

template <>
void Host<HostGuiApp>::stop_gui_services()
{
    host_gui::stop_services();
    // The software GL driver keeps two pools of threads, a thread a core
    // each, until its display closes. Left to the process's exit, all of
    // them were still running when the leak checker stopped every thread to
    // scan it (a check that once failed): the process ends with its main
    // thread alone.
    host_gui::close_display();
}

} // namespace host_run

int qd_host_gui_main(const host_run::Options& options, HostLogger& logger)
{
    if (!host_gui::has_display()) {
        std::fprintf(stderr, "qd_host: no display: --gui needs an X server (DISPLAY is unset or cannot be opened)\n");
        return 2;
    }
    host_run::Host<HostGuiApp> host(options, logger);
    return host.run();
}
