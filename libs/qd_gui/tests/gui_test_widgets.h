/*
 * Provides widgets and windows that keep a log of what they receive, so tests can check routing
 * and call counts. An event is logged in process_event first, then answered from the results map
 * if its name is there, and otherwise passed to the base class. Raised events arrive by a separate
 * path: listen() connects the object to itself, and the static handler appends to raised. Since
 * the two logs are apart, a test can tell an event that was delivered from one that was raised.
 */
#pragma once
// Widgets that record what reaches them, for the widget tree's tests.

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <map>
#include <string>
#include <vector>

#include "qd_gui/core/gui_widget.h"
#include "qd_gui/core/gui_window.h"

// Logs every process_event and every raise of the names it listens to;
// answers scripted results, and hands other names to the default handling.
class RecordingWidget : public GuiWidget {
public:
    RecordingWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
        : GuiWidget(parent, x, y, w, h)
    {
    }
    RecordingWidget(GuiApp& app, const int& x, const int& y, const int& w, const int& h) : GuiWidget(app, x, y, w, h) {}
    int process_event(const CoreString& event) override
    {
        // Logged before the lookup, so scripted events show up too.
        processed.push_back(event.get_data());
        auto found = results.find(event.get_data());
        // A scripted answer skips the base handling altogether: with results["x"] = 1, event "x"
        // returns 1 and has no other effect.
        if (found != results.end()) return found->second;
        return GuiWidget::process_event(event);
    }
    // Unlike the redraw, constraint and clipping overrides, this one counts without calling the
    // base class.
    void widget_update() override { ++updates; }
    void widget_redraw() override
    {
        ++redraws;
        GuiWidget::widget_redraw();
    }
    void apply_constraints(const int& px, const int& py, const int& pw, const int& ph) override
    {
        ++constraint_passes;
        GuiWidget::apply_constraints(px, py, pw, ph);
    }
    void apply_clipping() override
    {
        ++clipping_passes;
        GuiWidget::apply_clipping();
    }
    // The text is only recorded; the base class's paste doesn't run.
    void paste(const CoreString& text) override { pasted.push_back(text.get_data()); }
    // Records raises of these names.
    void listen(const std::vector<const char*>& names)
    {
        // Call this before the action under test, since earlier raises are not recorded.
        for (const char* name : names) EventObject::connect(*this, name, &RecordingWidget::on_raised, this);
    }
    Fl_Widget* router() const { return get_widget(); }
    Fl_Group* group() const { return get_group(); }
    using GuiWidget::process_actions;

    std::vector<std::string> processed;
    std::vector<std::string> raised;
    std::vector<std::string> pasted;
    // Event name to the value process_event returns for it; empty at first, so every event gets
    // the default handling until a test adds an entry.
    std::map<std::string, int> results;
    int updates = 0;
    int redraws = 0;
    int constraint_passes = 0;
    int clipping_passes = 0;

private:
    static void on_raised(EventObject&, const CoreString& name, void* self)
    {
        static_cast<RecordingWidget*>(self)->raised.push_back(name.get_data());
    }
};

// A window whose FLTK window the tests can reach.
class TestWindow : public GuiWindow {
public:
    TestWindow(GuiApp& app, const int& x, const int& y, const int& w, const int& h)
        : GuiWindow(app, x, y, w, h, "test")
    {
    }
    // FLTK's as_window() gives null for a widget that isn't a window, so this relies on the
    // underlying widget being one.
    Fl_Window* fl_window() const { return get_widget()->as_window(); }
};

// A window that records like RecordingWidget.
class RecordingWindow : public GuiWindow {
public:
    RecordingWindow(GuiApp& app, const int& x, const int& y, const int& w, const int& h)
        : GuiWindow(app, x, y, w, h, "recording")
    {
    }
    RecordingWindow(GuiWindow& parent, const int& x, const int& y, const int& w, const int& h)
        : GuiWindow(parent, x, y, w, h, "recording")
    {
    }
    int process_event(const CoreString& event) override
    {
        // Same order as in RecordingWidget: log, scripted answer, then the base window.
        processed.push_back(event.get_data());
        auto found = results.find(event.get_data());
        if (found != results.end()) return found->second;
        return GuiWindow::process_event(event);
    }
    void listen(const std::vector<const char*>& names)
    {
        for (const char* name : names) EventObject::connect(*this, name, &RecordingWindow::on_raised, this);
    }
    void paste(const CoreString& text) override { pasted.push_back(text.get_data()); }
    Fl_Window* fl_window() const { return get_widget()->as_window(); }
    using GuiWindow::process_actions;

    std::vector<std::string> processed;
    std::vector<std::string> raised;
    std::vector<std::string> pasted;
    std::map<std::string, int> results;

private:
    // The static handler gets its window back through the untyped pointer given to connect, so
    // that pointer must be a RecordingWindow.
    static void on_raised(EventObject&, const CoreString& name, void* self)
    {
        static_cast<RecordingWindow*>(self)->raised.push_back(name.get_data());
    }
};
