#pragma once
// The layout toolbar: a list panel whose one section, "Transform", shows
// the transform of the last selected scene items in three rows of fields,
// the space buttons (World, Local, Screen) and one button per transform
// tool. Selections without scene items (a tool picked in the "tools"
// group) keep the items shown; a removed item leaves at once.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_gui/item_views/gui_list_panel.h"

class GuiCheckButton;
class LayoutToolbarTransformItems;
class LayoutToolbarTransformPanel;
class OfItem;
class OfObjectFactory;
class ParserGroup;

class LayoutToolbarWidget : public GuiListPanel {
public:
    LayoutToolbarWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    ~LayoutToolbarWidget() override;
    CORE_DECLARE_CLASS(LayoutToolbarWidget, GuiListPanel)

    // Nothing is stored.
    void load_settings(const ParserGroup& group) override;
    void save_settings(ParserGroup& group) override;
    void widget_update() override;

    void set_selection(const CoreVector<OfItem*>& items, const bool& flag);
    const CoreVector<OfItem*>& get_scene_items() const { return m_scene_items; }
    LayoutToolbarTransformPanel& get_transform_panel() const { return *m_panel; }

private:
    void on_remove_object(OfObjectFactory& factory, const CoreString& event, void* data);

    CoreVector<OfItem*> m_scene_items;
    LayoutToolbarTransformPanel* m_panel = nullptr;  // a child: the tree owns it
};

// The base of the panels the toolbar lists.
class LayoutToolbarPanel : public GuiWidget {
public:
    LayoutToolbarPanel(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);

    void load_settings(const ParserGroup& group) override;
    void save_settings(ParserGroup& group) override;
    // Re-reads what the panel shows.
    virtual void refresh() = 0;
    virtual void selection_changed(const CoreVector<OfItem*>& items, const bool& flag);

protected:
    ~LayoutToolbarPanel() override = default;
};

class LayoutToolbarTransformPanel : public LayoutToolbarPanel {
public:
    static constexpr int s_margin = 45;

    LayoutToolbarTransformPanel(LayoutToolbarWidget& owner, const int& x, const int& y, const int& w, const int& h);

    void show() override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;
    void refresh() override;
    // A tool among the items sets the tool buttons, else the rows refresh.
    void selection_changed(const CoreVector<OfItem*>& items, const bool& flag) override;

    bool is_world() const;
    bool is_local() const;
    bool is_screen() const;

    LayoutToolbarWidget& get_owner() const { return *m_owner; }
    LayoutToolbarTransformItems& get_translate_items() const { return *m_translate; }
    LayoutToolbarTransformItems& get_rotate_items() const { return *m_rotate; }
    LayoutToolbarTransformItems& get_scale_items() const { return *m_scale; }
    GuiCheckButton& get_world_button() const { return *m_world; }
    GuiCheckButton& get_local_button() const { return *m_local; }
    GuiCheckButton& get_screen_button() const { return *m_screen; }

protected:
    ~LayoutToolbarTransformPanel() override = default;

private:
    void on_world(GuiCheckButton& button, const CoreString& event, void* data);
    void on_local(GuiCheckButton& button, const CoreString& event, void* data);
    void on_screen(GuiCheckButton& button, const CoreString& event, void* data);
    // The clicked button alone on, then the active tool's "space".
    void choose_space(GuiCheckButton& chosen, const int& value);

    LayoutToolbarWidget* m_owner;
    int m_margin = s_margin;
    LayoutToolbarTransformItems* m_translate = nullptr;  // children: the tree owns them
    LayoutToolbarTransformItems* m_rotate = nullptr;
    LayoutToolbarTransformItems* m_scale = nullptr;
    GuiCheckButton* m_world = nullptr;
    GuiCheckButton* m_local = nullptr;
    GuiCheckButton* m_screen = nullptr;
};
