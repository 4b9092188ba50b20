#pragma once
// The host's GUI: its application object (the GUI application object
// loading projects as the terminal host does), the widget classes it adds
// for the libraries' panels, and the main window with its viewports.
//
// Widget classes, each registered only when no module brought one of the
// name: "BrowserPanel" (the item browser with its explorer), "AttributeEditor"
// (the attribute editor with its options toolbar) and "NodalView" (the node
// graph). The image view comes from its plug-in, "ImageViewPanel".

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qd_base/core_string.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_window.h"
#include "qd_of/of_command.h"
#include "qd_host/host_loading.h"

class AEWidgetWithOptions;
class AppMainMenuItem;
class Fl_Widget;
class Fl_Window;
class GuiAppMainMenu;
class GuiBrowser;
class GuiFloatingWindow;
class GuiLabel;
class GuiToolbar;
class GuiViewport;
class HostNodalView;
class OfClassFactory;

class HostGuiApp : public HostLoading<GuiApp> {
public:
    HostGuiApp(int argc, char** argv, const CoreVector<CoreString>& library_paths);
    // The host's "general" category comes first: the GUI's items join it.
    bool populate_prefs() override;
    // Reads what the user keeps between runs: the configuration file (the
    // shelves and the configuration texts) and the widget associations.
    // A file there that does not read is kept: no save replaces it.
    void read_user_configuration();
    // The GUI shows its own progress: nothing goes to the console.
    void set_progress_shown(const bool&) {}
    void end_progress_line() {}
    // A viewport of the main window maximised over the main window's
    // viewports, and put back; a floating window of its own viewport.
    void maximize_view(GuiViewport* viewport) override;
    void restore_view() override;
    GuiFloatingWindow* open_new_floating_widget_window(GuiWindow& parent, CoreString widget_class, CoreString title,
                                                       const int& x, const int& y, const int& w, const int& h,
                                                       const bool& modal, void* data) override;
    void add_widget_in_floating_window_list(GuiWindow* window) override;
    void remove_widget_in_floating_window_list(GuiWindow* window) override;
    // The floating windows opened and not yet gone, in opening order.
    std::vector<GuiWindow*> get_floating_windows() const;
    // A viewport's item paste: the items of the text the paste brought (the
    // clipboard's) made in its working context by one PasteItems command;
    // text that holds no item is told. A viewport on the global selection
    // slot gets the same from its paste itself.
    void paste(const bool& local, const CoreString& context_path, const CoreString& slot, GuiWidget* widget) override;
    // Whether the items arriving now are a paste's (a copy brings its
    // original's place).
    bool is_pasting() const { return m_pasting; }

protected:
    // Keeps the pasted text for the item paste that follows it.
    void on_paste(GuiWidget& widget, const CoreString& text) override;

private:
    // The kept text's items into the context, by one command.
    void paste_items(const CoreString& context_path);

    std::vector<GuiWidgetHandle> m_floating;
    CoreString m_pasted_text;
    bool m_pasting = false;
};

namespace host_gui {

// Whether an X server can be reached; the GUI needs one.
bool has_display();
// The process-wide services the panels rely on (plate images, colour
// management): made before the modules are scanned, ended once the
// application, and every widget with it, is gone.
void start_services(OfApp& app);
void stop_services();
// Closes the GUI's X display, last, once no window or GL context is left:
// the GL driver ends its thread pools with it rather than at the process's
// exit.
void close_display();
// Adds "Widget" and the host's widget classes that no module registered.
void register_widget_classes(OfClassFactory& classes);

// The main window pixels, 8-bit RGB rows top first.
struct Capture {
    int width = 0, height = 0;
    std::string rgb;
};
// Writes the capture as an 8-bit RGB PNG through a new temporary file
// beside the target, renamed over it; through a link, the file it ends at.
// Only a regular file is replaced. False (and no file left) when it cannot.
bool write_png(const Capture& capture, const CoreString& path, CoreString& error);


} // namespace host_gui

class HostMainWindow;

namespace host_gui {

// Shows the window and runs the application's loop until the window is
// closed. With a screenshot path the loop ends instead after the first full
// redraw (five redraw ticks with the window shown, nothing left to draw
// and no event of the X server waiting), once the window is written there as a PNG; false, with the
// reason, when that write failed. A message given is shown in a message
// box once the loop runs. The window is destroyed and deleted before the
// call returns, unless leave_window is set: then it stays as it is for a
// process that ends at once after the call, without tearing it down.
bool run(GuiApp& app, HostMainWindow& window, const CoreString& screenshot, const CoreString& message,
         CoreString& error, const bool& leave_window = false);

} // namespace host_gui

// What the main window's File menu does with the project, in the host's
// own terms (the checked load and save of the command line). Each answers
// false when it failed; error() then says why.
struct HostProjectActions {
    std::function<bool(const CoreString& path)> load;
    std::function<bool(const CoreString& path)> save;
    std::function<void()> clear;
    std::function<CoreString()> error;
};

// The application's main window: the host's main menu on a toolbar along
// the top, one viewport over the rest of the client area, laid out from a
// layout file. Its title names the project file, with "*" in front while
// there are unsaved changes. Quitting (the menu, Ctrl+Q or the window's
// close) with unsaved changes asks Save, Discard or Cancel first; closing
// ends the run loop.
class HostMainWindow : public GuiWindow {
public:
    static constexpr int s_width = 1280;
    static constexpr int s_height = 800;
    // The answers of the unsaved-changes question.
    enum Answer { ANSWER_SAVE, ANSWER_DISCARD, ANSWER_CANCEL };

    HostMainWindow(GuiApp& app, const CoreString& title);
    void show() override;
    // Builds File (New, Open..., Save, Save As..., Quit) and Edit (Undo, Redo)
    // into the application's main menu and shows it on the toolbar.
    void set_project_actions(HostProjectActions actions);
    // The title for the current project file and its saved state; the
    // menu's enabled states follow the command history.
    void update_state();
    bool is_modified() const;
    // The project as it is now counts as saved.
    void mark_saved();
    // The menu's commands.
    void new_project();
    void open_project();
    void open_project(const CoreString& path);
    // Where the file browser opens while the project has no file: the
    // folder of a file that did not load (the working folder before any).
    void set_browse_folder(const CoreString& folder) { m_browse_folder = folder; }
    bool save_project();
    bool save_project_as();
    bool save_project_as(const CoreString& path);
    void undo();
    void redo();
    // Asks about unsaved changes first; true when the window was closed.
    bool quit();
    // The file browser's choice (empty when cancelled) and the unsaved
    // changes question; tests replace them.
    std::function<CoreString(bool save)> choose_file;
    std::function<Answer()> ask_unsaved;
    GuiToolbar& get_toolbar() const { return *m_toolbar; }
    // The status line along the bottom: the last refused edit's reason (or
    // the GUI's last refusal), cleared by the next edit that is taken.
    const CoreString& get_status_text() const;
    // The status line's text, shown at once.
    void set_status(const CoreString& text);
    GuiAppMainMenu* get_main_menu() const { return m_main_menu.get(); }
    // Reads the layout file into the viewport; false with the reason when
    // the file cannot be read as serial text.
    bool load_layout(const CoreString& path, CoreString& error);
    GuiViewport& get_viewport() const { return *m_viewport; }
    // One viewport shown over the whole viewport area in place of the
    // others, until it is restored into its place.
    void maximize_view(GuiViewport& viewport);
    void restore_view();
    GuiViewport* get_maximized_view() const;
    // Shows the viewport and those below it, with their current tabs.
    static void show_viewports(GuiViewport& viewport);
    // The first shown widget of each host panel, null when the layout has none.
    GuiBrowser* find_browser() const;
    AEWidgetWithOptions* find_attribute_editor() const;
    HostNodalView* find_node_graph() const;
    // Reads the window back from the X server (the window must be shown).
    host_gui::Capture capture();
    // The FLTK window, null before the first show.
    Fl_Window* get_fl_window() const;

protected:
    ~HostMainWindow() override;

private:
    static void on_close(Fl_Widget*, void* window);
    static void run_command(AppMainMenuItem& item, void* window);
    // False when the user cancelled (or the save failed): the work stays.
    bool settle_unsaved();
    // Runs a change of project with the viewports emptied first and laid out
    // again after; the history starts anew.
    void replace_project(const std::function<void()>& change);
    void show_error(const CoreString& message);
    CoreString project_name() const;

    GuiViewport* m_viewport = nullptr;
    // The maximised viewport, the grid it came from and its cell there.
    GuiWidgetHandle m_maximized;
    GuiWidgetHandle m_maximized_parent;
    unsigned m_maximized_column = 0, m_maximized_row = 0;
    bool m_maximized_had_cell = false;
    GuiToolbar* m_toolbar = nullptr;
    GuiLabel* m_status = nullptr;
    std::unique_ptr<GuiAppMainMenu> m_main_menu;
    HostProjectActions m_actions;
    // The command current when the project was last saved or loaded (held,
    // so that its address is never another command's).
    CoreSharedPointer<OfCommand> m_saved_at;
    CoreString m_shown_title;
    CoreString m_layout_path;
    CoreString m_browse_folder;
    unsigned int m_refusals_seen = 0;
    // The GUI's own refusals (a context that takes no new node, a number
    // clamped to its range) seen so far.
    unsigned int m_gui_refusals_seen = 0;
    const OfCommand* m_last_command = nullptr;
};
