#pragma once
// The quick view: shows, inside itself, the widget the application
// associates with the last selected object or context. Each widget class
// is made once, as an object of the root context with its widget a child
// of the quick view, and kept; switching items of another class hides one
// and shows the other. Without an association (or for the quick view's own
// class, never embedded) it offers "Choose Default Widget...", which opens
// the open-with window.
//
// The cached objects live in the project: a reset of the project or the
// removal of one of them drops its entry (its widget destroyed), and the
// next selection makes a fresh one.

#include <map>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_widget.h"

class GuiApp;
class OfItem;
class OfObject;
class OfObjectFactory;
class ParserGroup;

class QuickViewWidget : public GuiWidget {
public:
    struct OpenedWidget {
        OfObject* object = nullptr;
        GuiWidget* widget = nullptr;
        GuiWidgetHandle handle;  // null once the widget is gone
    };

    QuickViewWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    ~QuickViewWidget() override;

    // Nothing is stored.
    void load_settings(const ParserGroup& group) override;
    void save_settings(ParserGroup& group) override;
    void show() override;
    void draw(GuiDc& dc) override;
    void widget_update() override;
    int process_event(const CoreString& event) override;

    // A selection changed: the view catches up at its next update while shown.
    void set_selection();
    void show_item_widget(const CoreVector<OfItem*>& items);

    static const CoreString& get_label_text();
    const bool& has_item() const { return m_has_item; }
    const OpenedWidget& get_current() const { return m_current; }
    unsigned int get_cache_count() const { return unsigned(m_cache.size()); }
    // Where the label was last drawn (x, y, width, height); zero while it is not.
    const int* get_label_box() const { return m_label_box; }
    const bool& is_hovered() const { return m_hover; }
    const bool& is_pressed() const { return m_pressed; }

private:
    void hide_current();
    void drop(const CoreString& class_name);
    void open_associations();
    void on_associations_changed(GuiApp& app, const CoreString& event, void* data);
    void on_remove_object(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_remove_all_objects(OfObjectFactory& factory, const CoreString& event, void* data);

    bool m_has_item = false;
    std::map<CoreString, OpenedWidget> m_cache;  // by widget class name
    OpenedWidget m_current;
    int m_label_box[4] = {0, 0, 0, 0};
    bool m_hover = false;
    bool m_pressed = false;
};
