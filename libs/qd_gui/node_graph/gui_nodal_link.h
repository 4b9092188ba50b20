#pragma once
// A connection between two items of the node graph, from an output end to
// an input end. Complete links are known to both ends; the graph owns them
// and decides when each is updated and drawn.
//
// End points are graph units with y down, as node positions are; the draw
// points are stored for OpenGL, y negated. A curve is laid along the
// vertical axis (evaluated as a function of the vertical distance), so
// links leave and enter their ends vertically.

#include <cstdint>

#include "qd_base/core_array.h"
#include "qd_gui/node_graph/gui_nodal_item.h"

class GuiNodalLink : public GuiNodalItem {
public:
    enum LinkState : uint32_t {
        LINK_STATE_NORMAL = 0,
        LINK_STATE_CREATION = 1,
        LINK_STATE_DESTRUCTION = 2,
        LINK_STATE_DESTROYED = 3,
        LINK_STATE_CREATION_DND = 4
    };
    enum LinkShape : uint32_t {
        LINK_SHAPE_PLAIN = 1,
        LINK_SHAPE_DASHED = 2,
        LINK_SHAPE_DOTTED = 4,
        LINK_SHAPE_THICK = 8,
        LINK_SHAPE_STRAIGHT = 32,
        LINK_SHAPE_CURVE = 64,
        LINK_SHAPE_AUTO = 128
    };
    // Within it an end can be grabbed; also the length of the highlighted plug.
    static double m_plug_pickable_radius;

    // A complete link (shapes plain | auto), listed by both ends.
    GuiNodalLink(GuiNodal& graph, GuiNodalNodeBase& from, GuiNodalNodeBase& to);
    // A link being created from one end (shapes plain | curve); that end is not told yet.
    GuiNodalLink(GuiNodal& graph, GuiNodalNodeBase* node, bool at_to_end);
    // Tells the graph the gesture ended and leaves both ends' links.
    ~GuiNodalLink() override;
    CORE_DECLARE_CLASS(GuiNodalLink, GuiNodalItem)

    static CoreString get_link_state_name(const LinkState& state);
    static CoreString get_link_shape_name(const LinkShape& shape);

    void set_is_highlighted(const bool& on) override;
    bool get_is_highlighted() const override { return m_highlighted; }
    // The items drawn as the ends; subclasses may draw to another item than the logical end.
    virtual GuiNodalNodeBase* get_display_node_from() const { return m_from; }
    virtual GuiNodalNodeBase* get_display_node_to() const { return m_to; }
    // The state and both ends at log level 3.
    virtual void debug() const;

    const LinkState& get_state() const { return m_state; }
    void set_state(const LinkState& state) { m_state = state; }
    const uint32_t& get_shapes() const { return m_shapes; }
    // Replaces the group (style or path form) the shape belongs to.
    void set_shape(const LinkShape& shape);
    void activate_shape(const LinkShape& shape) { m_shapes |= shape; }
    void desactivate_shape(const LinkShape& shape) { m_shapes &= ~uint32_t(shape); }
    bool get_shape_is_active(const LinkShape& shape) const { return (m_shapes & shape) == shape; }
    GuiNodalNodeBase* get_detached_node() const { return m_detached; }
    void set_dnd_from(const RUzuzVec2<int>& position) { m_dnd_from = position; }
    const short& get_plug() const { return m_plug; }
    const CoreArray<RUzuzVec2<double>>& get_draw_points() const
    {
        sample_deferred_points();
        return m_draw_points;
    }
    GuiNodalNodeBase* get_node_from() const { return m_from; }
    GuiNodalNodeBase* get_node_to() const { return m_to; }
    // Leaves the former end's links, joins the new one's; the link is dirty.
    void set_node_from(GuiNodalNodeBase* node);
    void set_node_to(GuiNodalNodeBase* node);
    void set_default_colors();
    // The end that stays while the other moves; null outside a gesture.
    GuiNodalNodeBase* get_dangling_node() const;

    void complete_creation(GuiNodalNodeBase* node);
    void begin_destruction(GuiNodalNodeBase* end);
    void cancel_destruction();
    // Reconnects the pulled end to new_end, or releases the link when it is null.
    void complete_destruction(GuiNodalNodeBase* new_end);

    // Culling, then the draw points when the link is dirty.
    void update_content();
    // The same for the graph's content pass over the area it shows: a dirty
    // link whose curve bounds, widened by margin, miss the area samples its
    // points when something next reads them (a zoom step dirties every
    // link, and those out of view sampled their curves again for nothing).
    void update_content_for_area(const RUzuzVec4<int>& area, const double& margin);
    // Bounds (min x, max x, min y, max y) holding the draw points whatever
    // the curve's sampling: its ends and control values, from the ends as
    // they are now.
    RUzuzVec4<double> get_curve_bounds() const;
    void compute_curve(const int& max_segments);
    // The end the mouse may grab (plug -1 from, 1 to), or null.
    GuiNodalNodeBase* get_highlighted_plug();

    // Whether the draw points, widened by margin on every side, meet the
    // area (left, right, bottom, top) given in their own coordinates.
    bool meets_area(const RUzuzVec4<int>& area, const double& margin) const;

    // Drawn as one segment whose to end is not left of its from end: it
    // meets no body of its own ends, and the graph draws it above the nodes
    // so that it stays seen across those between its ends.
    bool is_straight_ahead() const
    {
        sample_deferred_points();
        return m_points_valid && m_points_key.step < 0.0f && m_points_key.tx >= m_points_key.fx &&
               m_draw_points.get_count() == 2;
    }

    // Vertices only: the graph opens the primitive and sets the colour.
    void draw(GuiDc& dc);
    // The polyline without the points nearer than `step` on both axes to the
    // last one sent (the last point is always sent), between a caller's
    // begin and end of a strip.
    void draw_sparse(const double& step);
    void draw_select(GuiDc& dc);
    void draw_highlighted_plug(GuiDc& dc);

    // Leaves both ends and forgets them.
    void detach();

private:
    // A curve from its lower end (x1, y1) up to (x0, y0), y down, as
    // compute_curve samples it: the x offset from x1 along the rise dy is
    // the Bezier of 0, t0.y, dx + t1.y, dx.
    struct CurveFrame {
        double x0, y0, x1, y1, dx, dy;
        RUzuzVec2<double> t0, t1;
    };
    CurveFrame get_curve_frame(const int& fx, const int& fy, const int& tx, const int& ty) const;
    void note_culling();
    // The draw points of the ends as they are now; the link is clean.
    void sample_points();
    void sample_deferred_points() const
    {
        if (m_points_deferred) const_cast<GuiNodalLink*>(this)->sample_points();
    }
    // The step along the vertical distance m between two curve samples, for
    // a curve `width` across.
    float curve_step(const int& m, const int& width, const int& max_segments) const;
    static int curve_width(const int& fx, const int& tx);
    int get_from_x() const;
    int get_from_y() const;
    int get_to_x() const;
    int get_to_y() const;
    // The mouse in graph coordinates, y down.
    RUzuzVec2<int> mouse() const;
    RUzuzVec2<int> out_point() const;
    RUzuzVec2<int> in_point() const;
    int target_x() const;
    int target_y() const;
    // The loose end of a drag-and-drop link (both coordinates, y down).
    RUzuzVec2<int> dnd_from_end() const;
    RUzuzVec2<int> dnd_to_end() const;

    LinkState m_state;
    uint32_t m_shapes;
    GuiNodalNodeBase* m_detached = nullptr;
    RUzuzVec2<int> m_dnd_from{0, 0};
    bool m_highlighted = false;
    short m_plug = 0;
    CoreArray<RUzuzVec2<double>> m_draw_points;
    // What the draw points were made from (a step of -1: straight).
    struct PointsKey {
        int fx = 0, fy = 0, tx = 0, ty = 0;
        float step = 0.0f;
        bool operator==(const PointsKey& o) const
        {
            return fx == o.fx && fy == o.fy && tx == o.tx && ty == o.ty && step == o.step;
        }
    };
    PointsKey m_points_key;
    bool m_points_valid = false;
    // Left dirty by update_content_for_area: the points are sampled when read.
    bool m_points_deferred = false;
    // The draw points' bounds (min x, max x, min y, max y), made with them.
    RUzuzVec4<double> m_points_box{0.0, -1.0, 0.0, -1.0};
    void note_points_box();
    GuiNodalNodeBase* m_from = nullptr;
    GuiNodalNodeBase* m_to = nullptr;
};
