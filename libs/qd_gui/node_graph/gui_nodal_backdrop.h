#pragma once
// The plain items of the node graph: backdrops (titled frames holding a
// content set, nested in a tree of backdrops), notes and subnets (which
// hold a content set too). Their drawing is a frame in their colour.

#include "qd_base/core_set.h"
#include "qd_gui/node_graph/gui_nodal_item.h"

// The shared body of the three: no run-time class of its own (each
// registers with GuiNodalNodeBase as its parent).
class GuiNodalPlainItem : public GuiNodalNodeBase {
public:
    GuiNodalPlainItem(GuiNodal& graph, const CoreString& title, const int& x, const int& y);
    void draw(GuiDc& dc) override;
    void draw_select(GuiDc& dc) override;
    void update_content(GuiDc& dc) override;
    // The minimap's square in the item's colour.
    virtual void draw_mini(GuiDc& dc);
    int get_width() const override { return m_width; }
    int get_height() const override { return m_height; }
    const CoreString& get_title() const { return m_title; }

protected:
    CoreString m_title;
    int m_width = 200;
    int m_height = 120;
};

class GuiNodalBackdrop : public GuiNodalPlainItem {
public:
    GuiNodalBackdrop(GuiNodal& graph, const CoreString& title, const int& x, const int& y);
    CORE_DECLARE_CLASS(GuiNodalBackdrop, GuiNodalNodeBase)
    void set_content(const CoreSet<GuiNodalNodeBase*>& content) { m_content = content; }
    const CoreSet<GuiNodalNodeBase*>& get_content() const { return m_content; }
    void add_to_content(GuiNodalNodeBase* item) { m_content.add(item); }
    // The last entry takes its place.
    void remove_from_content(GuiNodalNodeBase* item) { m_content.remove(item); }
    GuiNodalBackdrop* get_parent_backdrop() const { return m_parent_backdrop; }
    void set_parent_backdrop(GuiNodalBackdrop* parent) { m_parent_backdrop = parent; }
    // Hands the content to the parent backdrop and leaves the parent's content.
    void disconnect_from_hierarchy();

private:
    CoreSet<GuiNodalNodeBase*> m_content;
    GuiNodalBackdrop* m_parent_backdrop = nullptr;
};

class GuiNodalNote : public GuiNodalPlainItem {
public:
    GuiNodalNote(GuiNodal& graph, const CoreString& text, const int& x, const int& y);
    CORE_DECLARE_CLASS(GuiNodalNote, GuiNodalNodeBase)
};

class GuiNodalSubnet : public GuiNodalPlainItem {
public:
    GuiNodalSubnet(GuiNodal& graph, const CoreString& title, const int& x, const int& y, const CoreString& text);
    CORE_DECLARE_CLASS(GuiNodalSubnet, GuiNodalNodeBase)
    const CoreSet<GuiNodalNodeBase*>& get_content() const { return m_content; }
    void add_to_content(GuiNodalNodeBase* item) { m_content.add(item); }
    void remove_from_content(GuiNodalNodeBase* item) { m_content.remove(item); }
    void clear_content() { m_content.remove_all(); }

private:
    CoreSet<GuiNodalNodeBase*> m_content;
};
