#pragma once
// The zones a node is built of: the zone base, the anchor (the plug where
// links attach) and the button (text, glyph and image buttons with click
// and drag events), and the drag-and-drop payload that carries anchors.
//
// A zone's local position is relative to its node, y growing upwards; its
// drawing runs in the node's translation, offset by its local position.

#include "qd_base/core_vector.h"
#include "qd_gui/node_graph/gui_nodal.h"
#include "qd_gui/node_graph/gui_nodal_item.h"

namespace GuiNodalBodyShapes {
struct Recorder;
}

class GuiNodalNodeZone : public GuiNodalNodeBase {
public:
    GuiNodalNodeZone(GuiNodalNodeBase& parent, const unsigned& anchors, const int& width, const int& height);
    CORE_DECLARE_CLASS(GuiNodalNodeZone, GuiNodalNodeBase)
    bool is_zone() const final { return true; }
    int get_width() const override { return m_width; }
    int get_height() const override { return m_height; }
    virtual void set_width(const int& w) { m_width = w; }
    virtual void set_height(const int& h) { m_height = h; }
    // The nearest ancestor that is not a zone.
    GuiNodalNodeBase* get_parent_node() const;

private:
    int m_width;
    int m_height;
};

class GuiNodalNodeZoneAnchor : public GuiNodalNodeZone {
public:
    enum Shape : uint32_t { SHAPE_CIRCLE = 1, SHAPE_HALF_CIRCLE = 2 };
    GuiNodalNodeZoneAnchor(GuiNodalNodeBase& parent, const NodeAnchor& side);
    CORE_DECLARE_CLASS(GuiNodalNodeZoneAnchor, GuiNodalNodeZone)
    bool is_anchor() const final { return true; }

    void set_is_highlighted(const bool& on) override;
    void draw(GuiDc& dc) override;
    void draw_select(GuiDc& dc) override;
    // The pick rectangle follows the size.
    void update_content(GuiDc& dc) override;
    bool can_begin_link_creation() override;
    bool can_begin_link_destruction(const GuiNodalLink& link) override;
    virtual void set_orientation(const NodeAnchor& orientation) { m_orientation = orientation; }
    virtual void set_absolute() { m_side = NODE_ANCHOR_ABSOLUTE; }

    const NodeAnchor& get_side() const { return m_side; }
    const NodeAnchor& get_orientation() const { return m_orientation; }
    const bool& is_pass_through() const { return m_pass_through; }
    void set_pass_through(bool on) { m_pass_through = on; }
    const uint32_t& get_shape() const { return m_shape; }
    void set_shape_half_circle(const float& angle);
    const float& get_size() const { return m_size; }
    void set_size(const float& size) { m_size = size; }
    const float& get_angle() const { return m_angle; }
    const RUzuzVec4<int>& get_select_zone() const { return m_select_zone; }
    void set_select_zone(const RUzuzVec4<int>& zone) { m_select_zone = zone; }
    // The circle's alpha at the graph's zoom (255 with texts scaled by zoom).
    int get_circle_alpha() const;

private:
    // The radius factor: one screen pixel when screen-sized, else the scale.
    float get_factor() const;
    // Notes what draw draws at that radius for a node's body.
    void note(GuiNodalBodyShapes::Recorder& rec, const double& radius) const;
    NodeAnchor m_side;
    NodeAnchor m_orientation;
    bool m_pass_through = false;
    uint32_t m_shape = SHAPE_CIRCLE;
    float m_size = 4.0f;
    float m_angle = 0.0f;
    RUzuzVec4<int> m_select_zone{0, 0, 0, 0};
};

class GuiNodalNodeZoneButton : public GuiNodalNodeZone {
public:
    enum ButtonActionMode : int { BUTTON_ACTION_CLICK = 0, BUTTON_ACTION_DOUBLE_CLICK = 1, BUTTON_ACTION_DRAG = 2 };
    enum ShapeBit : uint32_t {
        SHAPE_FRAMED_TEXT = 1,
        SHAPE_LINK = 4,
        SHAPE_IMAGE = 16,
        SHAPE_COLLAPSE = 32,
        SHAPE_EXPAND = 64,
        SHAPE_CORNER = 128,
        SHAPE_DELETE = 256,
        SHAPE_PLUG = 512
    };
    GuiNodalNodeZoneButton(GuiNodalNodeBase& parent, const CoreString& text, const RUzuzVec2<int>& size,
                           const unsigned& shape);
    CORE_DECLARE_CLASS(GuiNodalNodeZoneButton, GuiNodalNodeZone)
    bool is_button() const final { return true; }

    void draw(GuiDc& dc) override;
    void draw_select(GuiDc& dc) override;
    void update_content(GuiDc& dc) override;

    // Sized by the text (+10 by +5) when auto-sized.
    void set_text(const CoreString& text);
    const CoreString& get_text() const { return m_text_info.text; }
    GuiNodal::GraphTextInfo& get_text_info() { return m_text_info; }
    const int& get_text_width() const { return m_text_width; }
    const int& get_text_height() const { return m_text_height; }
    const bool& is_auto_size() const { return m_auto_size; }
    const int& get_link_start_x() const { return m_link_start.x; }
    const int& get_link_start_y() const { return m_link_start.y; }
    const int& get_link_target_x() const { return m_link_target.x; }
    const int& get_link_target_y() const { return m_link_target.y; }
    const RUzuzVec3<unsigned char>& get_current_border_color() const { return *m_current_border_color; }
    const ButtonActionMode& get_action_mode() const { return m_action_mode; }
    void set_action_mode(const ButtonActionMode& mode) { m_action_mode = mode; }
    const uint32_t& get_shape() const { return m_shape; }
    void set_shape_collapse() { m_shape = SHAPE_COLLAPSE; }
    void set_shape_expand() { m_shape = SHAPE_EXPAND; }
    void set_shape_corner() { m_shape = SHAPE_CORNER; }
    void set_shape_delete() { m_shape = SHAPE_DELETE; }
    // The image index drawn: 0, or the owning node's zone display mode for a plug button.
    unsigned get_image_index() const;

    void click();
    void drag_begin();
    // A plug button reports delta.y; any other button moves by delta, kept
    // right of 25 and below 25 + the parent's height.
    void drag(RUzuzVec2<int> delta);
    void drag_end(bool accepted);

    void draw_shape_corner(bool solid);
    void draw_shape_delete(bool solid);
    void draw_shape_image(bool solid, unsigned index);
    void draw_shape_collapse();
    void draw_shape_expand();

protected:
    void set_is_highlighted(const bool& on) override;

private:
    bool m_auto_size;
    GuiNodal::GraphTextInfo m_text_info;
    int m_text_width = 0;
    int m_text_height = 0;
    RUzuzVec2<int> m_link_start{0, 0};
    RUzuzVec2<int> m_link_target{0, 0};
    const RUzuzVec3<unsigned char>* m_current_border_color;
    ButtonActionMode m_action_mode = BUTTON_ACTION_DOUBLE_CLICK;
    uint32_t m_shape;
};
