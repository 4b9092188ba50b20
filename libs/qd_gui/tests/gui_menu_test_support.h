#pragma once
// The menus' tests reach private steps and the hover watch's clock through
// GuiMenuTestAccess; a drawing context records filled rectangles; a script
// drives a popup's modal loop from the application's timer; another acts
// on a menu that a widget makes and pops up itself.

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_router.h"
#include "qd_gui/menu/private/gui_menu_hover_watch.h"

class GuiMenuTestAccess {
public:
    static void set_hover_clock(uint32_t (*clock)()) { GuiMenu::HoverWatch::set_test_clock(clock); }
    static void set_sel_box(GuiMenu& menu, const int& index, const bool& notify) { menu.set_sel_box(index, notify); }
    static void submenu_timer(GuiMenu& menu) { GuiMenu::submenu_timer(&menu); }
    static const int& candidate(const GuiMenu& menu) { return menu.m_sub_menu_candidate; }
    static Fl_Window* window(const GuiMenu& menu) { return menu.m_menu_router.get(); }
    static bool on_key_pressed(GuiMenu& menu) { return menu.on_key_pressed(); }
    static void set_popup_y(GuiMenu& menu, const int& y) { menu.m_popup_y = y; }
    // How far a scrolling menu's entries lie below where they would unscrolled.
    static int scroll_shift(const GuiMenu& menu) { return menu.scroll_shift(); }
    // As if the entry had been clicked in the open menu.
    static void choose(GuiMenu& menu, GuiMenuItem& item) { menu.choose(&item, false); }
    static void visibility(GuiMenu& menu, const CoreString& filter,
                           CoreVector<GuiMenu::filters_items_and_path>& results)
    {
        menu.set_and_refresh_items_visibility(filter, results, CoreString(), false);
    }
    static void draw_marks(GuiMenu& menu, GuiWidgetDc& dc, const CoreString& text, const CoreVector<CoreString>& words,
                           const int& x, const int& y)
    {
        menu.draw_highlighted_word_line(dc, text, words, false, menu.get_font(), x, y, GuiColorScheme::ROLE_BACKGROUND,
                                        -1, -1);
    }
};

// Records the filled rectangles it is asked to draw.
class RecordingDc : public GuiWidgetDc {
public:
    explicit RecordingDc(GuiWidget& widget) : GuiWidgetDc(widget) {}
    void draw_rectf(const int& x, const int& y, const int& w, const int& h, const unsigned char&, const unsigned char&,
                    const unsigned char&) override
    {
        rects.push_back({x, y, w, h});
    }
    struct Rect {
        int x, y, w, h;
    };
    std::vector<Rect> rects;
};

// The hover watch's clock while one lives.
class HoverClock {
public:
    HoverClock() { s_now = 1000, GuiMenuTestAccess::set_hover_clock(&HoverClock::now); }
    ~HoverClock() { GuiMenuTestAccess::set_hover_clock(nullptr); }
    HoverClock(const HoverClock&) = delete;
    HoverClock& operator=(const HoverClock&) = delete;
    void advance(const uint32_t& ms) { s_now += ms; }

private:
    static uint32_t now() { return s_now; }
    static inline uint32_t s_now = 0;
};

// Steps run from the application's timer while a popup's loop runs: each
// returns true once done (a step may wait for what an earlier one caused).
// A step that never becomes done, or a popup still open after the last
// step, is failed and the chain closed with Escape, so no test hangs.
class MenuScript {
public:
    MenuScript(GuiApp& app, GuiMenu& menu) : m_app(&app), m_menu(menu) {}
    ~MenuScript() { m_app->remove_timer(&MenuScript::tick, this); }
    MenuScript& then(std::function<bool()> step)
    {
        m_steps.push_back(std::move(step));
        return *this;
    }
    // Arms the script; call just before popup.
    void start() { m_app->add_timer(1, &MenuScript::tick, this, true); }
    bool finished() const { return m_next == m_steps.size(); }
    bool failed() const { return m_failed; }
    // The step that never became done (the count of steps when none).
    size_t failed_step() const { return m_failed_step; }

private:
    static void tick(void* p)
    {
        MenuScript& s = *static_cast<MenuScript*>(p);
        GuiMenu* menu = static_cast<GuiMenu*>(s.m_menu.get());
        if (s.m_next < s.m_steps.size()) {
            if (s.m_steps[s.m_next]())
                ++s.m_next, s.m_waited = 0;
            else if (++s.m_waited > 3000)
                s.abort();
        } else if (!menu || !menu->is_popup_running()) {
            return;
        } else if (++s.m_waited > 3000) {
            s.abort();
        }
        if (!s.m_aborted) s.m_app->add_timer(1, &MenuScript::tick, p, true);
    }
    void abort()
    {
        m_failed = m_aborted = true;
        m_failed_step = m_next;
        m_next = m_steps.size();
        if (GuiMenu* menu = static_cast<GuiMenu*>(m_menu.get()); menu && menu->is_shown()) menu->hide();
    }
    GuiApp* m_app;
    GuiWidgetHandle m_menu;
    std::vector<std::function<bool()>> m_steps;
    size_t m_next = 0;
    size_t m_failed_step = 0;
    int m_waited = 0;
    bool m_failed = false;
    bool m_aborted = false;
};

// Runs act on the menu that find gives, once its popup shows, then closes
// it if act left it open; a menu that never shows fails the test.
class OpenMenuDriver {
public:
    OpenMenuDriver(GuiApp& app, std::function<GuiMenu*()> find, std::function<void(GuiMenu&)> act)
        : m_app(app), m_find(std::move(find)), m_act(std::move(act))
    {
        m_app.add_timer(1, &OpenMenuDriver::tick, this, true);
    }
    ~OpenMenuDriver() { m_app.remove_timer(&OpenMenuDriver::tick, this); }
    bool acted() const { return m_acted; }

private:
    static void tick(void* p)
    {
        auto& self = *static_cast<OpenMenuDriver*>(p);
        GuiMenu* menu = self.m_find();
        if (menu && menu->is_popup_running() && menu->is_shown()) {
            self.m_acted = true;
            self.m_act(*menu);
            if (menu->is_shown()) menu->hide();
            return;
        }
        if (++self.m_waited > 3000) {
            ADD_FAILURE() << "the menu never showed";
            if (menu && menu->is_shown()) menu->hide();
            return;
        }
        self.m_app.add_timer(1, &OpenMenuDriver::tick, p, true);
    }
    GuiApp& m_app;
    std::function<GuiMenu*()> m_find;
    std::function<void(GuiMenu&)> m_act;
    bool m_acted = false;
    int m_waited = 0;
};

// The menu among the widget's children whose popup runs.
inline GuiMenu* running_menu(const GuiWidget& widget)
{
    for (GuiWidget* child : widget.get_children())
        if (child->get_class_info().is_kindof(GuiMenu::class_info()))
            if (static_cast<GuiMenu*>(child)->is_popup_running()) return static_cast<GuiMenu*>(child);
    return nullptr;
}
