#pragma once
// Steps run from the application's timer while a window's modal loop runs:
// each returns true once done (a step may wait for what an earlier one
// caused). A step that never becomes done fails and runs the close action,
// so no test hangs. Keys are handed to a widget with FLTK's event state set.

#include <FL/Fl.H>

#include <cstddef>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_events.h"

class ModalScript {
public:
    ModalScript(GuiApp& app, std::function<void()> close) : m_app(&app), m_close(std::move(close)) {}
    ~ModalScript() { m_app->remove_timer(&ModalScript::tick, this); }
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;
    ModalScript& then(std::function<bool()> step)
    {
        m_steps.push_back(std::move(step));
        return *this;
    }
    void start() { m_app->add_timer(1, &ModalScript::tick, this, true); }
    bool finished() const { return !m_failed && m_next == m_steps.size(); }
    // True when the first count steps ran, none timing out: a step that
    // closes the window ends the loop, maybe before a later one's turn.
    bool finished_first(const size_t& count) const { return !m_failed && m_next >= count; }

private:
    static void tick(void* p)
    {
        ModalScript& s = *static_cast<ModalScript*>(p);
        if (s.m_next >= s.m_steps.size()) return;
        if (s.m_steps[s.m_next]()) ++s.m_next, s.m_waited = 0;
        else if (++s.m_waited > 3000) {
            s.m_failed = true;
            s.m_next = s.m_steps.size();
            s.m_close();
            return;
        }
        if (s.m_next < s.m_steps.size()) s.m_app->add_timer(1, &ModalScript::tick, p, true);
    }
    GuiApp* m_app;
    std::function<void()> m_close;
    std::vector<std::function<bool()>> m_steps;
    size_t m_next = 0;
    int m_waited = 0;
    bool m_failed = false;
};

// A key-down (or key-up) with its text and modifier state.
inline int send_key(GuiWidget& w, const int& key, const char* text = "", const int& state = 0,
                    const char* event = GuiEvents::s_key_down)
{
    Fl::e_keysym = key;
    Fl::e_state = state;
    Fl::e_text = const_cast<char*>(text);
    Fl::e_length = static_cast<int>(std::strlen(text));
    Fl::e_clicks = 0;
    return w.process_event(event);
}
