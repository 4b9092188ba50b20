#pragma once
// The ready-made tree row: a name, icons drawn on top of each other, a
// selection background behind the name, an optional keyword part of the
// name drawn in the text colour (the rest greyed), and inline renaming for
// renamable items: Shift-clicking a selected item while the tree has the
// focus opens a line edit over the name 500 ms later (a second Shift-click
// meanwhile cancels); Return or focus out commits a changed text, Escape,
// Tab or an unchanged text cancel, a click elsewhere commits or cancels.
//
// The label widget is made when the row first comes into view or when it
// is asked for: a tree of many rows holds widgets only for the rows seen.
// It then becomes the first column widget, before those an owner added.
//
// At most one rename is pending or open at a time, for all trees. The
// pending widget is cleared when its label widget is destroyed, and the
// rename timer is removed then, so a timer never reaches a destroyed item.
// GUI thread only.

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_gui/item_views/gui_tree.h"

class GuiImage;
class GuiLineEdit;
class GuiTreeItemBasic;

// The label of a basic item: its first column widget.
class GuiTreeItemBasicWidget : public GuiWidget {
public:
    GuiTreeItemBasicWidget(GuiTreeItemBasic& item, const int& x, const int& y, const int& w, const int& h);
    CORE_DECLARE_CLASS(GuiTreeItemBasicWidget, GuiWidget)

    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;

    GuiTreeItemBasic& get_item() const { return *m_item; }
    const int& get_label_width() const { return m_label_width; }
    const bool& is_renaming() const { return m_renaming; }
    // The line edit of the open rename over this widget, or null.
    GuiLineEdit* get_rename_edit() const;

protected:
    ~GuiTreeItemBasicWidget() override;

private:
    friend class GuiTreeItemBasic;
    int m_label_width = 0;
    int m_label_height = 0;
    GuiTreeItemBasic* m_item = nullptr;
    bool m_tree_had_focus = false;
    bool m_pressed = false;
    bool m_renaming = false;
};

class GuiTreeItemBasic : public GuiTreeItem {
public:
    GuiTreeItemBasic(GuiTreeItem& parent, const CoreString& name, const GuiImage* icon);
    CORE_DECLARE_CLASS(GuiTreeItemBasic, GuiTreeItem)

    bool text_starts_with(const char& c) override;
    virtual bool is_renamable() { return false; }
    virtual CoreString get_item_name() { return m_name; }
    virtual void set_item_name(const CoreString& name);
    virtual void on_rename(const CoreString& text);
    virtual int on_mouse_down();
    virtual int on_mouse_move() { return 0; }
    virtual int on_mouse_drag() { return 0; }
    virtual int on_mouse_up();
    virtual int on_dnd_enter() { return 0; }
    virtual int on_dnd_drag() { return 0; }
    virtual int on_dnd_leave() { return 0; }
    virtual int on_dnd_release() { return 0; }

    const CoreString& get_name() const { return m_name; }
    void set_name(const CoreString& name) { set_item_name(name); }
    const bool& is_draw_icon_disabled() const { return m_draw_icon_disabled; }
    void set_draw_icon_disabled(const bool& disabled);
    const CoreArray<const GuiImage*>& get_icons() const { return m_icons; }
    void set_icons(const CoreArray<const GuiImage*>& icons);
    void set_icon(const GuiImage* icon);
    const GuiImage* get_icon() const { return m_icons.get_count() ? m_icons[0] : nullptr; }
    // Made here when the row was never in view.
    GuiTreeItemBasicWidget& get_label_widget() const;
    const RUzuzVec3<unsigned char>& get_highlight_color() const { return m_highlight_color; }
    const int& get_drawing_offset() const { return m_drawing_offset; }
    void set_drawing_offset(const int& offset) { m_drawing_offset = offset; }
    void enable_highlight_keyword(const int& start, const int& length);
    void disable_highlight_keyword();
    // Opens the rename at once when the item is renamable.
    void rename();

    // The process-wide rename state (for tests and owners).
    static GuiTreeItemBasicWidget* get_pending_rename_widget();
    static bool is_rename_timer_armed();
    static bool is_rename_active();
    static void rename_timer_callback(void* data);

protected:
    void prepare_row() override;

private:
    friend class GuiTreeItemBasicWidget;
    GuiTreeItemBasicWidget& make_label_widget();
    void update_label_size();
    static void on_rename_edit_event(EventObject& sender, const CoreString& event, void* data);
    static void on_rename_mouse(GuiWidget& sender, const CoreString& event, void* data);
    static void end_rename(const bool& commit);

    CoreString m_name;
    bool m_draw_icon_disabled = false;
    CoreArray<const GuiImage*> m_icons;
    GuiTreeItemBasicWidget* m_widget = nullptr;
    RUzuzVec3<unsigned char> m_highlight_color = RUzuzVec3<unsigned char>(200, 200, 200);
    int m_drawing_offset = 0;
    bool m_keyword_highlight = false;
    int m_keyword_start = 0;
    int m_keyword_length = 0;
};
