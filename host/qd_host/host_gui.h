#pragma once
// The host's GUI: its application object (the GUI application object
// loading projects as the terminal host does), the widget classes it adds
// for the libraries' panels, and the main window with its viewports.
//
// Widget classes, each registered only when no module brought one of the
// name: "BrowserPanel" (the item browser with its explorer), "AttributeEditor"
// (the attribute editor with its options toolbar) and "NodalView" (the node
// graph). The image view comes from its plug-in, "ImageViewPanel".

#include <memory>
#include <string>

#include "qd_base/core_string.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_window.h"
#include "qd_host/host_loading.h"

class AEWidgetWithOptions;
class Fl_Window;
class GuiBrowser;
class GuiViewport;
class HostNodalView;
class OfClassFactory;

class HostGuiApp : public HostLoading<GuiApp> {
public:
    HostGuiApp(int argc, char** argv, const CoreVector<CoreString>& library_paths);
    // The host's "general" category comes first: the GUI's items join it.
    bool populate_prefs() override;
    // The GUI shows its own progress: nothing goes to the console.
    void set_progress_shown(const bool&) {}
    void end_progress_line() {}
};

namespace host_gui {

// Whether an X server can be reached; the GUI needs one.
bool has_display();
// The process-wide services the panels rely on (plate images, colour
// management): made before the modules are scanned, ended once the
// application, and every widget with it, is gone.
void start_services(OfApp& app);
void stop_services();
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
// call returns.
bool run(GuiApp& app, HostMainWindow& window, const CoreString& screenshot, const CoreString& message,
         CoreString& error);

} // namespace host_gui

// The application's main window: one viewport over the whole client area,
// laid out from a layout file. Closing it ends the run loop.
class HostMainWindow : public GuiWindow {
public:
    static constexpr int s_width = 1280;
    static constexpr int s_height = 800;

    HostMainWindow(GuiApp& app, const CoreString& title);
    // Reads the layout file into the viewport; false with the reason when
    // the file cannot be read as serial text.
    bool load_layout(const CoreString& path, CoreString& error);
    GuiViewport& get_viewport() const { return *m_viewport; }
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
    ~HostMainWindow() override = default;

private:
    GuiViewport* m_viewport = nullptr;
};
