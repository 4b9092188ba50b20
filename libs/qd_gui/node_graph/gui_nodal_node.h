#pragma once
// The node of the node graph (a title header over its zones, anchors on its
// sides) and the relay dot. Their layout here is the plain one: the header
// on top, the anchors centred on their sides.

#include "qd_gui/node_graph/gui_nodal_item.h"

class GuiNodalNodeZoneHeader;

class GuiNodalNode : public GuiNodalNodeBase {
public:
    enum ZoneDisplayMode : int { ZONE_DISPLAY_NONE = 0, ZONE_DISPLAY_USED = 1, ZONE_DISPLAY_ALL = 2 };
    GuiNodalNode(GuiNodal& graph, const CoreString& name, const int& x, const int& y, const unsigned& anchors);
    CORE_DECLARE_CLASS(GuiNodalNode, GuiNodalNodeBase)

    void draw(GuiDc& dc) override;
    void draw_select(GuiDc& dc) override;
    void update_content(GuiDc& dc) override;
    virtual void draw_mini(GuiDc& dc);
    int get_width() const override { return m_width; }
    int get_height() const override { return m_height; }
    virtual void reset_gl_lists() {}

    // Null once the header was removed.
    GuiNodalNodeZoneHeader* get_header() const { return m_header; }
    const int& get_zones_display_mode() const { return m_zone_display_mode; }
    void set_zones_display_mode(const int& mode, const bool&) { m_zone_display_mode = mode; set_draw_state(ITEM_DRAW_STATE_DIRTY); }

protected:
    void on_child_deleted(GuiNodalNodeBase& child) override;
    int m_width = 60;
    int m_height = 30;

private:
    GuiNodalNodeZoneHeader* m_header = nullptr;
    int m_zone_display_mode = ZONE_DISPLAY_ALL;
};

class GuiNodalDot : public GuiNodalNode {
public:
    GuiNodalDot(GuiNodal& graph, const unsigned& anchors, const int& size);
    CORE_DECLARE_CLASS(GuiNodalDot, GuiNodalNode)
    void draw(GuiDc& dc) override;
    void update_content(GuiDc& dc) override;
};
