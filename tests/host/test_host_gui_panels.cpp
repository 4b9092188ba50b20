// The host's GUI with its plug-in panels, in the test's process, driven by
// real pointer and key events: the shelf board (an item added through its
// menu and its edit window shows in its default view; a click on an item
// that runs nothing says why), panels undocked into windows of their own
// and docked back, and a viewport's tab bar that always shows its current
// tab.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include "qd_application/app_shelf.h"
#include "qd_base/core_log.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_gui/application/gui_floating_window.h"
#include "qd_gui/application/gui_viewport.h"
#include "qd_gui/application/gui_viewport_toolbar.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/browsers/gui_file_browser.h"
#include "qd_gui/browsers/gui_browser.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/layout/gui_tab_widget.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_gui/tests/gui_menu_test_support.h"
#include "qd_gui/tests/gui_modal_script_test_support.h"
#include "qd_gui/toolbars/gui_shelf_item.h"
#include "qd_host/host_gui.h"
#include "qd_host/host_nodal_view.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"

// After the test headers: Xlib's macros would rename gtest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <FL/x.H>

namespace {

const char* const s_scene =
    "#Kelvaran_Orvanta_Version 4.0\n"
    "#Kelvaran_Orvanta_Project_Version 0.94\n"
    "Context \"lib\" {\n"
    "    FixtureItem { name \"rock\" size 3.0 }\n"
    "}\n";

// The first widget below (or at) root of the class name, depth first.
GuiWidget* find_class(GuiWidget& root, const char* name)
{
    if (root.get_class_info().get_name() == name) return &root;
    for (GuiWidget* child : root.get_children())
        if (child)
            if (GuiWidget* found = find_class(*child, name)) return found;
    return nullptr;
}

template <class T>
void find_all(GuiWidget& root, std::vector<T*>& out)
{
    if (root.is_destroyed()) return;
    if (auto* found = dynamic_cast<T*>(&root)) out.push_back(found);
    for (GuiWidget* child : root.get_children())
        if (child) find_all(*child, out);
}

// The menu running below (or at) root, null when none runs.
GuiMenu* running_menu_below(GuiWidget& root)
{
    if (GuiMenu* menu = running_menu(root)) return menu;
    for (GuiWidget* child : root.get_children())
        if (child && !child->is_destroyed())
            if (GuiMenu* menu = running_menu_below(*child)) return menu;
    return nullptr;
}

class HostPanelTest : public GuiAppTest {
protected:
    std::unique_ptr<GuiApp> make_app() override
    {
        CoreVector<CoreString> folders;
        folders.add(QD_HOST_FIXTURE_MODULES);
        folders.add(QD_HOST_GUI_MODULES);
        folders.add(QD_HOST_PANEL_MODULES);
        return std::make_unique<HostGuiApp>(0, nullptr, folders);
    }
    void SetUp() override
    {
        // What the panels keep for the user goes into the test's folder.
        const char* config = std::getenv("XDG_CONFIG_HOME");
        m_had_config_home = config != nullptr;
        if (config) m_config_home = config;
        setenv("XDG_CONFIG_HOME", m_folder.get_file("config").c_str(), 1);
        GuiAppTest::SetUp();
        OfClassFactory& classes = app().get_factory().get_classes();
        if (!classes.exists("ProjectItem")) classes.add("ProjectItem", "", 0);
        app().populate_prefs();
        app().set_class_definition_key(QD_HOST_CLASS_DEFINITION_KEY);
        host_gui::start_services(app());
        classes.scan_modules();
        host_gui::register_widget_classes(classes);
        ASSERT_TRUE(write_file(m_folder.get_file("gui.project"), s_scene));
        OfSerialOptions options(app(), OfSerialOptions::MODE_DEFAULT);
        unsigned objects = 0, contexts = 0;
        ASSERT_TRUE(app().get_factory().load_project(m_folder.get_file("gui.project").c_str(), options, objects,
                                                     contexts, nullptr));
        window = new HostMainWindow(app(), "qd_host");
        CoreString error;
        ASSERT_TRUE(window->load_layout(QD_HOST_LAYOUT_FILE, error)) << error.get_data();
        handle = GuiWidgetHandle(*window);
        window->show();
        HostMainWindow::show_viewports(window->get_viewport());
        ASSERT_TRUE(pump_until([&] { return window->find_node_graph() && window->find_node_graph()->is_shown(); }));
        ASSERT_TRUE(pump_ticks(3));
    }
    void TearDown() override
    {
        if (GuiWidget* left = handle.get()) left->destroy();
        pump_deletions();
        pump_deletions();
        GuiAppTest::TearDown();
        host_gui::stop_services();
        if (m_had_config_home) setenv("XDG_CONFIG_HOME", m_config_home.c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
    }
    HostGuiApp& host_app() { return static_cast<HostGuiApp&>(app()); }
    // The viewports of the shipped layout.
    GuiViewport& middle() { return *window->get_viewport().get_sub_viewports()[1]->get_sub_viewports()[0]; }
    GuiViewport& lower() { return *middle().get_sub_viewports()[1]; }
    GuiViewport& left() { return *window->get_viewport().get_sub_viewports()[0]; }
    // Screen coordinates of a point of a widget of the main window.
    int screen_x(const GuiWidget& widget, const int& dx) const { return window->get_fl_window()->x() + widget.get_x() + dx; }
    int screen_y(const GuiWidget& widget, const int& dy) const { return window->get_fl_window()->y() + widget.get_y() + dy; }
    // A real press and release of a button at (x, y) on the screen.
    void click(const int& x, const int& y, const unsigned& button = 1)
    {
        ASSERT_TRUE(gui_test_warp_pointer(x, y));
        ASSERT_TRUE(pump_ticks(3));
        ASSERT_TRUE(gui_test_xtest_button(button, true));
        const int state = button == 1 ? FL_BUTTON1 : FL_BUTTON3;
        ASSERT_TRUE(pump_until([state] { return Fl::event_state(state) != 0; }));
        ASSERT_TRUE(gui_test_xtest_button(button, false));
    }
    // Real key presses for the text (letters, digits and spaces).
    static bool type(const char* text)
    {
        for (const char* c = text; *c; ++c) {
            const bool upper = std::isupper(static_cast<unsigned char>(*c)) != 0;
            const unsigned key = *c == ' ' ? XK_space : unsigned(std::tolower(static_cast<unsigned char>(*c)));
            if (upper && !gui_test_xtest_key(XK_Shift_L, true)) return false;
            if (!gui_test_xtest_key(key, true) || !gui_test_xtest_key(key, false)) return false;
            if (upper && !gui_test_xtest_key(XK_Shift_L, false)) return false;
        }
        return true;
    }
    static bool key(const unsigned& keysym) { return gui_test_xtest_key(keysym, true) && gui_test_xtest_key(keysym, false); }
    // The shown top window of the class, null when there is none.
    GuiWindow* shown_window(const char* class_name)
    {
        for (GuiWindow* top : app().get_top_windows())
            if (top && top->get_class_info().get_name() == class_name && top->is_shown()) return top;
        return nullptr;
    }
    void shot(const char* name)
    {
        if (const char* folder = std::getenv("QD_GUI_TEST_SHOTS")) {
            Fl::flush();
            gui_test_capture(*window->get_fl_window()).write_png(std::string(folder) + "/" + name);
        }
    }

    CoreTempFolder m_folder;
    std::string m_config_home;
    bool m_had_config_home = false;
    HostMainWindow* window = nullptr;
    GuiWidgetHandle handle;
};

// ---- The shelf board -----------------------------------------------------------------------------------------

class HostShelfTest : public HostPanelTest {
protected:
    void SetUp() override
    {
        HostPanelTest::SetUp();
        if (HasFatalFailure()) return;
        app().get_shelf().clear();
        lower().create_and_add_widget("ShelfBoard", true, true);
        ASSERT_TRUE(pump_ticks(3));
        tabs = dynamic_cast<GuiTabWidget*>(find_class(lower(), "ShelfTabsManager"));
        ASSERT_NE(tabs, nullptr);
        shelf = tabs->get_parent();
        ASSERT_TRUE(shelf->is_shown());
    }
    std::vector<GuiShelfItem*> buttons()
    {
        std::vector<GuiShelfItem*> out;
        find_all(*shelf, out);
        return out;
    }
    // A real right click on the shelf's free area, then the menu's entry
    // reached by Down steps and Return.
    void choose_from_shelf_menu(const int& downs)
    {
        ModalScript script(app(), [&] {
            if (GuiMenu* menu = running_menu(*shelf)) menu->hide();
        });
        script.then([&] {
            GuiMenu* menu = running_menu(*shelf);
            return menu && menu->is_shown();
        });
        for (int i = 0; i < downs; ++i) script.then([] { return key(XK_Down); });
        script.then([] { return key(XK_Return); });
        script.start();
        ASSERT_NO_FATAL_FAILURE(click(screen_x(*shelf, shelf->get_width() / 2), screen_y(*shelf, shelf->get_height() - 30), 3));
        ASSERT_TRUE(pump_until([&] { return script.finished() && !running_menu(*shelf); }, 10.0));
    }
    // In the edit window that opened: the title typed over the one shown,
    // then its "Add" (or "Ok") clicked.
    void fill_in_edit_window(const char* title)
    {
        GuiWindow* edit = nullptr;
        ASSERT_TRUE(pump_until([&] { return (edit = shown_window("ShelfEditWindow")) != nullptr; }, 10.0));
        ASSERT_TRUE(pump_ticks(3));
        std::vector<GuiPushButton*> found;
        find_all(*edit, found);
        GuiPushButton* add = nullptr;
        for (GuiPushButton* button : found)
            if (button->get_label() == "Add" || button->get_label() == "Ok") add = button;
        ASSERT_NE(add, nullptr);
        // Keys go to the window under the pointer (no window manager).
        ASSERT_TRUE(gui_test_warp_pointer(edit->get_x() + 20, edit->get_y() + 20));
        ASSERT_TRUE(pump_ticks(3));
        ASSERT_TRUE(gui_test_xtest_key(XK_Control_L, true) && key(XK_a) && gui_test_xtest_key(XK_Control_L, false));
        ASSERT_TRUE(key(XK_BackSpace));
        ASSERT_TRUE(type(title));
        ASSERT_TRUE(pump_ticks(5));
        ASSERT_NO_FATAL_FAILURE(click(edit->get_x() + add->get_x() + add->get_width() / 2,
                                      edit->get_y() + add->get_y() + add->get_height() / 2));
        ASSERT_TRUE(pump_until([&] { return shown_window("ShelfEditWindow") == nullptr; }, 10.0));
        ASSERT_TRUE(pump_ticks(5));
    }

    GuiTabWidget* tabs = nullptr;
    GuiWidget* shelf = nullptr;
};

TEST_F(HostShelfTest, AnItemAddedThroughTheMenuShowsInTheDefaultViewAndItsTooltipFollowsItsSettings)
{
    // The update pass takes the shelf off the dirty set before it runs its
    // update, which then saw nothing to do: the new item showed only after
    // another view was chosen.
    EXPECT_EQ(tabs->get_count(), 0u);
    // Slot, Category, View, then "Add Item...".
    ASSERT_NO_FATAL_FAILURE(choose_from_shelf_menu(4));
    ASSERT_NO_FATAL_FAILURE(fill_in_edit_window("Turntable"));
    ASSERT_EQ(app().get_shelf().get_item_count(), 1u);
    ASSERT_TRUE(pump_until([&] { return tabs->get_count() == 1u; }, 5.0));
    EXPECT_TRUE(tabs->is_tabs_showing());
    EXPECT_EQ(tabs->get_tab_name(0), "General");
    std::vector<GuiShelfItem*> shown = buttons();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0]->is_shown());
    EXPECT_EQ(shown[0]->get_title(), "Turntable");
    shot("shelf-added.png");

    // Its own menu's "Edit Settings...": the new title is the tooltip's.
    GuiShelfItem& button = *shown[0];
    ModalScript script(app(), [&] {
        if (GuiMenu* menu = running_menu(button)) menu->hide();
    });
    script.then([&] {
        GuiMenu* menu = running_menu(button);
        return menu && menu->is_shown();
    });
    script.then([] { return key(XK_Down); }).then([] { return key(XK_Return); });
    script.start();
    ASSERT_NO_FATAL_FAILURE(click(screen_x(button, button.get_width() / 2), screen_y(button, button.get_height() / 2), 3));
    ASSERT_TRUE(pump_until([&] { return script.finished(); }, 10.0));
    ASSERT_NO_FATAL_FAILURE(fill_in_edit_window("Spin"));
    ASSERT_TRUE(pump_until([&] {
        const std::vector<GuiShelfItem*> now = buttons();
        return now.size() == 1u && now[0]->get_title() == "Spin";
    }, 5.0)) << app().get_shelf().get_items(0, "General")[0].get_title().get_data();
    EXPECT_NE(buttons()[0]->get_tooltip().find("Spin"), CoreBasicString::npos) << buttons()[0]->get_tooltip().get_data();
    EXPECT_EQ(buttons()[0]->get_tooltip().find("Turntable"), CoreBasicString::npos) << buttons()[0]->get_tooltip().get_data();
}

TEST_F(HostShelfTest, AClickOnAnItemThatRunsNothingSaysWhy)
{
    // The host has no scripting engine: a click returned before a word.
    for (const char* script : {"", "turn.py"}) {
        AppShelfItem item;
        item.set_slot(0);
        item.set_kind(1);
        item.set_category("General");
        item.set_title(*script ? "Spin" : "Turntable");
        item.set_script_filename(script);
        app().get_shelf().add_item(item);
    }
    ASSERT_TRUE(pump_until([&] { return buttons().size() == 2u; }, 5.0));
    ASSERT_TRUE(pump_ticks(3));
    CoreLogCapture logs;
    for (GuiShelfItem* button : buttons()) {
        ASSERT_NO_FATAL_FAILURE(click(screen_x(*button, button->get_width() / 2), screen_y(*button, button->get_height() / 2)));
        ASSERT_TRUE(pump_until([] { return Fl::event_state(FL_BUTTON1) == 0; }));
        ASSERT_TRUE(pump_ticks(3));
    }
    EXPECT_EQ(logs.get_texts(1), (std::vector<CoreString>{"The script file path is empty.\n",
                                                          "Shelf item 'Spin': no scripting engine is loaded to run "
                                                          "'turn.py'.\n"}));
}

// ---- Undocked panels ------------------------------------------------------------------------------------

class HostDockTest : public HostPanelTest {
protected:
    void SetUp() override
    {
        HostPanelTest::SetUp();
        if (HasFatalFailure()) return;
        lower().create_and_add_widget("LogPanel", true, true);
        ASSERT_TRUE(pump_ticks(3));
        ASSERT_EQ(lower().get_widget_count(), 2u);
        log = GuiWidgetHandle(*lower().get_viewport_widget(1));
    }
    // A real right click on the tab at x (in the tab bar) of the viewport,
    // then Down steps and Return in its menu (Close, Undock, Dock, ...).
    void choose_from_tab_menu(GuiViewport& viewport, const int& x, const int& downs)
    {
        GuiViewportToolbar& toolbar = *viewport.get_toolbar();
        ModalScript script(app(), [&] {
            if (GuiMenu* menu = running_menu(toolbar)) menu->hide();
        });
        script.then([&] {
            GuiMenu* menu = running_menu(toolbar);
            return menu && menu->is_shown();
        });
        for (int i = 0; i < downs; ++i) script.then([] { return key(XK_Down); });
        script.then([] { return key(XK_Return); });
        script.start();
        GuiTabWidget& tabs = *viewport.get_tabs();
        GuiWindow& on = *viewport.get_window();
        ASSERT_NO_FATAL_FAILURE(click(on.get_x() + tabs.get_x() + x, on.get_y() + tabs.get_y() + tabs.get_tab_height() / 2, 3));
        ASSERT_TRUE(pump_until([&] { return script.finished() && !running_menu(toolbar); }, 10.0));
    }
    // The log's tab (the lower viewport's last) undocked through its menu,
    // into a window shown with it alone.
    GuiFloatingWindow* undock_the_log()
    {
        GuiTabWidget& tabs = *lower().get_tabs();
        // The pointer's window is the event window the floating one goes over.
        EXPECT_NO_FATAL_FAILURE(click(screen_x(tabs, tabs.get_add_tab_x() + 60), screen_y(tabs, 5)));
        EXPECT_TRUE(pump_ticks(3));
        EXPECT_NO_FATAL_FAILURE(choose_from_tab_menu(lower(), tabs.get_add_tab_x() - 20, 2));
        GuiFloatingWindow* floating = nullptr;
        EXPECT_TRUE(pump_until([&] {
            for (GuiWindow* w : host_app().get_floating_windows())
                if (auto* f = dynamic_cast<GuiFloatingWindow*>(w); f && f->is_shown() && f->get_widget_count() == 1 &&
                                                                   f->get_viewport_widget(0) == log.get())
                    floating = f;
            return floating != nullptr;
        }, 10.0));
        EXPECT_TRUE(pump_ticks(5));
        return floating;
    }
    static Fl_Window* fl_window_of(GuiWindow& window)
    {
        for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
            if (w->user_data() == static_cast<GuiWidget*>(&window)) return w;
        return nullptr;
    }
    // The log back in the viewport as its current tab, its title shown whole.
    void expect_log_current_in(GuiViewport& viewport)
    {
        ASSERT_GE(viewport.get_current_index(), 0);
        const unsigned current = unsigned(viewport.get_current_index());
        EXPECT_EQ(viewport.get_viewport_widget(current), log.get());
        EXPECT_TRUE(log.get() && log.get()->is_shown());
        GuiTabWidget& tabs = *viewport.get_tabs();
        EXPECT_EQ(tabs.get_selected_tab(), current);
        EXPECT_EQ(tabs.get_tab_name(current), "Log Panel");
        EXPECT_EQ(tabs.get_shown_title(current), "LOG PANEL");
    }

    GuiWidgetHandle log;
};

TEST_F(HostDockTest, DockPutsAPanelBackWhereItWasUndockedFromOrWhereItIsSeenWhenThatViewportIsGone)
{
    // Dock took the first viewport of the window, the narrow browser's: the
    // log landed there untitled, over the browser.
    GuiFloatingWindow* floating = undock_the_log();
    ASSERT_NE(floating, nullptr);
    ASSERT_EQ(lower().get_widget_count(), 1u);
    ASSERT_NO_FATAL_FAILURE(choose_from_tab_menu(*floating->get_viewport(), 20, 3));
    ASSERT_TRUE(pump_until([&] { return lower().get_widget_count() == 2u && !floating->is_shown(); }, 10.0));
    ASSERT_TRUE(pump_ticks(3));
    expect_log_current_in(lower());
    EXPECT_EQ(left().get_widget_count(), 1u);
    EXPECT_TRUE(window->find_browser() && window->find_browser()->is_shown());
    shot("docked-back.png");

    // Its viewport closed meanwhile: it goes where it is seen, titled.
    floating = undock_the_log();
    ASSERT_NE(floating, nullptr);
    GuiPushButton* close = nullptr;
    std::vector<GuiPushButton*> found;
    find_all(*lower().get_toolbar(), found);
    for (GuiPushButton* button : found)
        if (button->is_shown() && button->get_tooltip() == "Close Tabs") close = button;
    ASSERT_NE(close, nullptr);
    GuiWidgetHandle closed(lower());
    // The floating window moved off the viewport's toolbar, as the user would.
    floating->resize(window->get_x() + window->get_width() + 10, window->get_y(), 300, 300);
    ASSERT_TRUE(pump_ticks(5));
    ASSERT_NO_FATAL_FAILURE(click(screen_x(*close, close->get_width() / 2), screen_y(*close, close->get_height() / 2)));
    ASSERT_TRUE(pump_until([&] { return !closed.get() || closed.get()->is_destroyed(); }, 10.0));
    ASSERT_TRUE(pump_ticks(5));
    ASSERT_NO_FATAL_FAILURE(choose_from_tab_menu(*floating->get_viewport(), 20, 3));
    HostNodalView* graph = window->find_node_graph();
    ASSERT_NE(graph, nullptr);
    GuiViewport* graph_view = nullptr;
    for (GuiWidget* w = graph; w && !graph_view; w = w->get_parent()) graph_view = dynamic_cast<GuiViewport*>(w);
    ASSERT_NE(graph_view, nullptr);
    ASSERT_TRUE(pump_until([&] { return graph_view->get_widget_count() == 2u && !floating->is_shown(); }, 10.0));
    ASSERT_TRUE(pump_ticks(3));
    expect_log_current_in(*graph_view);
    EXPECT_EQ(left().get_widget_count(), 1u);
    shot("docked-where-seen.png");
}

TEST_F(HostDockTest, AnUndockedPanelsWindowIsAWindowOfItsOwnAndItsCloseDocksThePanelBack)
{
    // The window was the main window's transient, untitled: the window
    // manager greyed its maximise and close.
    GuiFloatingWindow* floating = undock_the_log();
    ASSERT_NE(floating, nullptr);
    Fl_Window* own = fl_window_of(*floating);
    ASSERT_NE(own, nullptr);
    Window parent = 0;
    EXPECT_EQ(XGetTransientForHint(fl_display, fl_xid(own), &parent), 0) << parent;
    char* name = nullptr;
    ASSERT_NE(XFetchName(fl_display, fl_xid(own), &name), 0);
    EXPECT_STREQ(name, "Log Panel");
    XFree(name);
    Atom* protocols = nullptr;
    int count = 0;
    bool closes = false;
    if (XGetWMProtocols(fl_display, fl_xid(own), &protocols, &count)) {
        for (int i = 0; i < count; ++i) closes = closes || protocols[i] == XInternAtom(fl_display, "WM_DELETE_WINDOW", False);
        XFree(protocols);
    }
    EXPECT_TRUE(closes);
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_NE(XGetWMNormalHints(fl_display, fl_xid(own), &hints, &supplied), 0);
    EXPECT_FALSE((hints.flags & PMaxSize) && (hints.flags & PMinSize) && hints.max_width == hints.min_width &&
                 hints.max_height == hints.min_height);

    // The window manager's close (its title bar's button): the panel docks
    // back, the window goes.
    ASSERT_TRUE(gui_test_wm_close(*own));
    ASSERT_TRUE(pump_until([&] { return lower().get_widget_count() == 2u && !floating->is_shown(); }, 10.0));
    ASSERT_TRUE(pump_ticks(3));
    expect_log_current_in(lower());
}

// ---- The tab bar -------------------------------------------------------------------------------------------

TEST_F(HostPanelTest, TheTabBarAlwaysShowsTheCurrentTab)
{
    // A fourth tab in the lower viewport became current past the room of
    // its bar: the bar showed the three others, the current one was only in
    // the "More..." list.
    GuiViewport& view = lower();
    for (const char* panel : {"LogPanel", "ShelfBoard"}) view.create_and_add_widget(panel, true, true);
    ASSERT_TRUE(pump_ticks(3));
    GuiTabWidget& tabs = *view.get_tabs();
    ASSERT_EQ(tabs.get_count(), 3u);
    // Its "+", then "Resource View Panel" (Image View Panel, Layout Toolbar,
    // Log Panel, Quick View Panel, Resource View Panel).
    GuiViewportToolbar& toolbar = *view.get_toolbar();
    ModalScript script(app(), [&] {
        if (GuiMenu* menu = running_menu_below(toolbar)) menu->hide();
    });
    script.then([&] {
        GuiMenu* menu = running_menu_below(toolbar);
        return menu && menu->is_shown();
    });
    for (int i = 0; i < 5; ++i) script.then([] { return key(XK_Down); });
    script.then([] { return key(XK_Return); });
    script.start();
    ASSERT_NO_FATAL_FAILURE(click(screen_x(tabs, tabs.get_add_tab_x() + tabs.get_add_tab_width() / 2),
                                  screen_y(tabs, tabs.get_add_tab_y() + tabs.get_add_tab_height() / 2)));
    ASSERT_TRUE(pump_until([&] { return script.finished() && tabs.get_count() == 4u; }, 10.0));
    ASSERT_TRUE(pump_ticks(3));
    ASSERT_EQ(tabs.get_tab_name(3), "Resource View Panel");
    EXPECT_EQ(tabs.get_selected_tab(), 3u);
    ASSERT_LT(tabs.get_visible_count(), 4u);
    EXPECT_TRUE(tabs.is_shown_tab(3));
    EXPECT_TRUE(tabs.get_more_button().is_shown());
    shot("tab-bar-current.png");
    // The other end: the first tab picked from "More..." is shown in its turn.
    ASSERT_FALSE(tabs.is_shown_tab(0));
    ModalScript more(app(), [&] { tabs.get_overflow_menu().hide(); });
    more.then([&] { return tabs.get_overflow_menu().is_shown(); });
    more.then([] { return key(XK_Down); }).then([] { return key(XK_Return); });
    more.start();
    GuiPushButton& button = tabs.get_more_button();
    ASSERT_NO_FATAL_FAILURE(click(screen_x(button, button.get_width() / 2), screen_y(button, button.get_height() / 2)));
    ASSERT_TRUE(pump_until([&] { return more.finished() && tabs.get_selected_tab() == 0u; }, 10.0));
    ASSERT_TRUE(pump_ticks(3));
    EXPECT_TRUE(tabs.is_shown_tab(0));
    EXPECT_EQ(view.get_current_index(), 0);
}

TEST_F(HostPanelTest, ANarrowViewportsBarShowsItsCurrentTabWithAShortenedTitle)
{
    // The left viewport made about 80 pixels wide by its splitter, dragged
    // as a user does: its bar showed no tab at all, only the buttons before.
    GuiViewport& view = left();
    view.create_and_add_widget("LogPanel", true, true);
    ASSERT_TRUE(pump_ticks(3));
    GuiTabWidget& tabs = *view.get_tabs();
    ASSERT_EQ(tabs.get_count(), 2u);
    const unsigned current = tabs.get_selected_tab();
    const int from = screen_x(view, view.get_width() + 2), y = screen_y(view, view.get_height() / 2);
    ASSERT_TRUE(gui_test_warp_pointer(from, y));
    ASSERT_TRUE(pump_ticks(3));
    ASSERT_TRUE(gui_test_xtest_button(1, true));
    ASSERT_TRUE(pump_until([] { return Fl::event_state(FL_BUTTON1) != 0; }));
    const int to = screen_x(view, 88);
    for (int i = 1; i <= 6; ++i) {
        ASSERT_TRUE(gui_test_warp_pointer(from + (to - from) * i / 6, y));
        ASSERT_TRUE(pump_ticks(2));
    }
    ASSERT_TRUE(gui_test_xtest_button(1, false));
    ASSERT_TRUE(pump_until([] { return Fl::event_state(FL_BUTTON1) == 0; }));
    ASSERT_TRUE(pump_ticks(5));
    ASSERT_LT(view.get_width(), 100);
    shot("narrow-bar.png");
    EXPECT_EQ(tabs.get_selected_tab(), current);
    EXPECT_TRUE(tabs.is_shown()) << "the tab bar is not shown";
    EXPECT_TRUE(tabs.is_shown_tab(current));
    // The first letter at least, then "...".
    const std::string title = tabs.get_shown_title(current).get_data();
    const std::string whole = tabs.get_tab_name(current).get_upper_case().get_data();
    ASSERT_GE(title.size(), 4u) << title;
    EXPECT_EQ(title.substr(title.size() - 3), "...");
    EXPECT_EQ(whole.compare(0, title.size() - 3, title, 0, title.size() - 3), 0) << title << " / " << whole;
    // Inside the bar.
    EXPECT_LE(tabs.get_x() + tabs.get_width(), view.get_x() + view.get_width());
}

TEST_F(HostPanelTest, TheLayoutToolbarIsOfferedAndTitledAsWhatItIsAndALayoutNamingItsClassOpensIt)
{
    // The "+" menu offered it as "Builtin Panels", its class's name, and
    // the tab took that name too.
    GuiViewport& view = lower();
    GuiTabWidget& tabs = *view.get_tabs();
    const unsigned before = tabs.get_count();
    GuiViewportToolbar& toolbar = *view.get_toolbar();
    std::vector<std::string> offered;
    int downs = -1;
    bool found = false;
    ModalScript script(app(), [&] {
        if (GuiMenu* menu = running_menu_below(toolbar)) menu->hide();
    });
    script.then([&] {
        GuiMenu* menu = running_menu_below(toolbar);
        if (!menu || !menu->is_shown()) return false;
        for (GuiMenuItem* item : menu->get_items())
            if (item && !item->is_separator()) offered.push_back(item->get_name().get_data());
        for (size_t i = 0; i < offered.size(); ++i)
            if (offered[i] == "Layout Toolbar") downs = int(i) + 1;
        found = downs > 0;
        return true;
    });
    // Down to it, then Return, as a user picks it (Escape when it is not there).
    script.then([&] {
        if (downs <= 0) return true;
        --downs;
        return key(XK_Down) && downs == 0;
    });
    script.then([&] { return key(found ? XK_Return : XK_Escape); });
    script.start();
    ASSERT_NO_FATAL_FAILURE(click(screen_x(tabs, tabs.get_add_tab_x() + tabs.get_add_tab_width() / 2),
                                  screen_y(tabs, tabs.get_add_tab_y() + tabs.get_add_tab_height() / 2)));
    ASSERT_TRUE(pump_until([&] { return script.finished(); }, 10.0));
    EXPECT_EQ(std::find(offered.begin(), offered.end(), "Builtin Panels"), offered.end());
    ASSERT_TRUE(found);
    ASSERT_TRUE(pump_until([&] { return tabs.get_count() == before + 1; }, 10.0));
    ASSERT_TRUE(pump_ticks(3));
    EXPECT_EQ(tabs.get_tab_name(before), "Layout Toolbar");
    shot("layout-toolbar.png");
    // A layout file names the panel by its class, as saved layouts did.
    const std::string layout = m_folder.get_file("layout.txt");
    ASSERT_TRUE(write_file(layout, "split_v {\n    ratio 0.5\n    views {\n        tab { editor \"BuiltinPanels\" }\n"
                                   "        selected_tab 0\n    }\n    views {\n        tab { editor \"NodalView\" }\n"
                                   "        selected_tab 0\n    }\n}\n"));
    CoreString error;
    ASSERT_TRUE(window->load_layout(layout.c_str(), error)) << error.get_data();
    ASSERT_TRUE(pump_ticks(3));
    // Read into the left viewport beside its browser.
    GuiTabWidget& loaded = *left().get_tabs();
    std::vector<std::string> titles;
    for (unsigned i = 0; i < loaded.get_count(); ++i) titles.push_back(loaded.get_tab_name(i).get_data());
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Layout Toolbar"), titles.end());
}

// ---- The file browser --------------------------------------------------------------------------------------

TEST_F(HostPanelTest, ANameTypedAsSoonAsTheFileBrowserOpensGoesToItsFileNameField)
{
    // The list had the keys: its type-ahead took the name, the field stayed empty.
    HostProjectActions actions;
    actions.load = [](const CoreString&) { return false; };
    actions.save = [](const CoreString&) { return false; };
    actions.clear = [] {};
    actions.error = [] { return CoreString(); };
    window->set_project_actions(std::move(actions));
    ASSERT_TRUE(pump_ticks(3));
    GuiFileBrowser& browser = app().get_file_browser();
    std::string typed;
    ModalScript script(app(), [&] { browser.hide(); });
    script.then([&] { return browser.is_shown(); });
    script.then([&] {
        return gui_test_warp_pointer(browser.get_x() + browser.get_width() / 2, browser.get_y() + 60);
    });
    script.then([] { return type("gui"); });
    script.then([&] {
        typed = browser.get_file_browser_widget().get_typed_filename().get_data();
        return typed == "gui";
    });
    script.then([&] {
        browser.hide();
        return true;
    });
    script.start();
    // Ctrl+O with the pointer over the main window.
    ASSERT_TRUE(gui_test_warp_pointer(screen_x(window->get_viewport(), 400), screen_y(window->get_viewport(), 200)));
    ASSERT_TRUE(pump_ticks(3));
    ASSERT_TRUE(gui_test_xtest_key(XK_Control_L, true) && key(XK_o) && gui_test_xtest_key(XK_Control_L, false));
    EXPECT_TRUE(pump_until([&] { return script.finished_first(4) && !browser.is_shown(); }, 20.0));
    EXPECT_EQ(typed, "gui");
}

}  // namespace
