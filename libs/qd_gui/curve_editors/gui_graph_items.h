#pragma once
// The items a graph widget shows: curves, their points, the points' tangent
// handles, and the timeline (the vertical line at the highlighted x value).
// Items keep pixel positions in the widget's view (y upwards) and draw them
// under the widget's orthographic projection; each also draws a pick image
// of itself in its unique pick colour (0, 0, 0 until the widget gives it
// one). The widget owns its curves and timeline, a curve its points, a point
// its tangents. GUI thread only.

#include <memory>

#include "qd_base/core_array.h"
#include "qd_base/core_list.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_events/event_object.h"
#include "qd_math/ruzuz_vec.h"

class GuiDc;
class GuiGraphWidget;
class GuiGraphCurve;
class GuiGraphTangent;

class GuiGraphItem : public EventObject {
public:
    enum GraphItemState : unsigned {
        GRAPH_ITEM_STATE_SELECTED = 1,
        GRAPH_ITEM_STATE_HIGHLIGHTED = 2,
        GRAPH_ITEM_STATE_DISABLED = 4,
        GRAPH_ITEM_STATE_PRESELECTED = 8,
        GRAPH_ITEM_STATE_MOVING = 16,
        GRAPH_ITEM_STATE_HIDDEN = 32,
    };

    GuiGraphItem(GuiGraphWidget& graph, const RUzuzVec3<unsigned char>& normal,
                 const RUzuzVec3<unsigned char>& highlight);
    // Graph, colours and states; the copy has no pick colour.
    GuiGraphItem(const GuiGraphItem& other);
    GuiGraphItem& operator=(const GuiGraphItem&) = delete;
    // Forgets the pick colour (the colour goes back to the widget's pool).
    ~GuiGraphItem() override;
    CORE_DECLARE_CLASS(GuiGraphItem, EventObject)

    virtual void draw(GuiDc& dc) = 0;
    virtual void draw_select(GuiDc& dc) = 0;

    GuiGraphWidget& get_graph() const { return m_graph; }
    const RUzuzVec3<unsigned char>& get_normal_color() const { return m_normal_color; }
    void set_normal_color(const RUzuzVec3<unsigned char>& color) { m_normal_color = color; }
    const RUzuzVec3<unsigned char>& get_highlight_color() const { return m_highlight_color; }
    void set_highlight_color(const RUzuzVec3<unsigned char>& color) { m_highlight_color = color; }
    const RUzuzVec3<unsigned char>& get_select_color() const { return m_select_color; }
    void set_select_color(const RUzuzVec3<unsigned char>& color) { m_select_color = color; }
    // Select colour when selected, else highlight colour when highlighted, else normal.
    const RUzuzVec3<unsigned char>& get_color() const;
    const RUzuzVec3<unsigned char>& get_draw_select_color() const { return m_pick_color; }

    // True registers the item for picking (a pick colour given the first
    // time); false removes the registration, the colour stays.
    void set_selectable(bool selectable);
    bool is_selectable() const;

    const unsigned& get_states() const { return m_states; }
    bool get_state_is_active(const unsigned& state) const { return (m_states & state) == state; }
    bool get_is_selected() const { return get_state_is_active(GRAPH_ITEM_STATE_SELECTED); }
    bool get_is_highlighted() const { return get_state_is_active(GRAPH_ITEM_STATE_HIGHLIGHTED); }
    bool get_is_hidden() const { return get_state_is_active(GRAPH_ITEM_STATE_HIDDEN); }
    void set_is_selected(const bool& selected) { set_state(GRAPH_ITEM_STATE_SELECTED, selected); }
    void set_is_highlighted(const bool& highlighted) { set_state(GRAPH_ITEM_STATE_HIGHLIGHTED, highlighted); }
    void hide() { set_state(GRAPH_ITEM_STATE_HIDDEN, true); }
    void show() { set_state(GRAPH_ITEM_STATE_HIDDEN, false); }
    static CoreString get_graph_item_state_name(const unsigned& state);

protected:
    void set_state(const unsigned& state, const bool& on) { m_states = on ? m_states | state : m_states & ~state; }

private:
    GuiGraphWidget& m_graph;
    RUzuzVec3<unsigned char> m_normal_color;
    RUzuzVec3<unsigned char> m_highlight_color;
    RUzuzVec3<unsigned char> m_select_color{255, 128, 0};
    unsigned m_states = 0;
    RUzuzVec3<unsigned char> m_pick_color{0, 0, 0};
};

class GuiGraphPoint : public GuiGraphItem {
public:
    enum RenderMode : int { RENDER_MODE_NORMAL = 0, RENDER_MODE_DASHED = 1 };

    // Selectable at once; not added to the curve (add_graph_point does that).
    GuiGraphPoint(GuiGraphCurve& curve, const double& x, const double& y, const RUzuzVec3<unsigned char>& normal,
                  const RUzuzVec3<unsigned char>& highlight);
    GuiGraphPoint(const GuiGraphPoint&) = delete;
    GuiGraphPoint& operator=(const GuiGraphPoint&) = delete;
    ~GuiGraphPoint() override;
    CORE_DECLARE_CLASS(GuiGraphPoint, GuiGraphItem)

    void draw(GuiDc& dc) override;
    void draw_select(GuiDc& dc) override;
    virtual void draw_highlight() {}

    const RUzuzVec2<double>& get_position() const { return m_position; }
    const double& get_x() const { return m_position.x; }
    const double& get_y() const { return m_position.y; }
    void set_position(const RUzuzVec2<double>& p) { m_position = p; }
    void set_position(const double& x, const double& y) { m_position = {x, y}; }
    void set_x(const double& x) { m_position.x = x; }
    void set_y(const double& y) { m_position.y = y; }
    const RUzuzVec2<double>& get_graph_position() const { return m_graph_position; }
    const double& get_graph_x() const { return m_graph_position.x; }
    const double& get_graph_y() const { return m_graph_position.y; }
    void set_graph_position(const RUzuzVec2<double>& p) { m_graph_position = p; }
    void set_graph_x(const double& x) { m_graph_position.x = x; }
    void set_graph_y(const double& y) { m_graph_position.y = y; }
    GuiGraphCurve& get_curve() const { return m_curve; }
    const RenderMode& get_render_mode() const { return m_render_mode; }
    void set_render_mode(const RenderMode& mode) { m_render_mode = mode; }
    void set_point_draw_size(const float& size) { m_draw_size = size; }
    const float& get_point_draw_size() const { return m_draw_size; }
    const float& get_point_pick_size() const { return m_pick_size; }

    // Moves the tangent, made on first use.
    void update_tangent1(const double& x, const double& y);
    void update_tangent1(const RUzuzVec2<double>& p) { update_tangent1(p.x, p.y); }
    void update_tangent2(const double& x, const double& y);
    void update_tangent2(const RUzuzVec2<double>& p) { update_tangent2(p.x, p.y); }
    // Nothing without the tangent.
    void hide_tangent1();
    void show_tangent1();
    void hide_tangent2();
    void show_tangent2();
    GuiGraphTangent* get_tangent1() const { return m_tangent1.get(); }
    GuiGraphTangent* get_tangent2() const { return m_tangent2.get(); }

protected:
    void draw_discs(const float& radius, const RUzuzVec3<unsigned char>& color) const;

private:
    RUzuzVec2<double> m_position;
    RUzuzVec2<double> m_graph_position{0, 0};
    GuiGraphCurve& m_curve;
    RenderMode m_render_mode = RENDER_MODE_NORMAL;
    float m_draw_size = 2.5f;
    float m_pick_size = 3.5f;
    std::unique_ptr<GuiGraphTangent> m_tangent1;
    std::unique_ptr<GuiGraphTangent> m_tangent2;
};

class GuiGraphTangent : public GuiGraphPoint {
public:
    // Magenta whatever normal says; selectable.
    GuiGraphTangent(const GuiGraphPoint& point, const double& x, const double& y,
                    const RUzuzVec3<unsigned char>& normal, const RUzuzVec3<unsigned char>& highlight);
    CORE_DECLARE_CLASS(GuiGraphTangent, GuiGraphPoint)

    const GuiGraphPoint& get_point() const { return m_point; }

private:
    const GuiGraphPoint& m_point;
};

class GuiGraphTimeline : public GuiGraphItem {
public:
    GuiGraphTimeline(GuiGraphWidget& graph, const RUzuzVec3<unsigned char>& normal,
                     const RUzuzVec3<unsigned char>& highlight);
    CORE_DECLARE_CLASS(GuiGraphTimeline, GuiGraphItem)

    void draw(GuiDc& dc) override;
    void draw_select(GuiDc& dc) override;
    const int& get_x() const { return m_x; }
    void set_x(const int& x) { m_x = x; }
    const int& get_height() const { return m_height; }
    void set_height(const int& h) { m_height = h; }

private:
    int m_x = 0;
    int m_height = 0;
};

class GuiGraphCurve : public GuiGraphItem {
public:
    enum CurveState : unsigned { CURVE_STATE_DIRTY = 1, CURVE_STATE_TO_EVAL = 2 };

    // The highlight colour is derived from normal (the argument is not used);
    // selectable at once; not added to the graph (add_curve does that).
    GuiGraphCurve(GuiGraphWidget& graph, const RUzuzVec3<unsigned char>& normal,
                  const RUzuzVec3<unsigned char>& highlight, const CoreString& text);
    GuiGraphCurve& operator=(const GuiGraphCurve&) = delete;
    ~GuiGraphCurve() override;
    CORE_DECLARE_CLASS(GuiGraphCurve, GuiGraphItem)

    void draw(GuiDc& dc) override;
    void draw_select(GuiDc& dc) override;
    virtual void draw_highlight() {}
    // Rebuilds the parts (and places points and tangents) for the graph's view.
    virtual void evaluate() = 0;
    // Evaluates when asked to, then redraws the graph.
    virtual void update_content();

    // ---- Points: owned, in curve order ----------------------------------------------------------
    void add_graph_point(GuiGraphPoint& point);
    // Nothing for an index past the points.
    void remove_graph_point(const unsigned& index);
    void swap_graph_points(const unsigned& i, const unsigned& j);
    const CoreList<GuiGraphPoint*>& get_graph_points() const { return m_graph_points; }
    // Null past the points.
    GuiGraphPoint* get_graph_point(const unsigned& index) const;

    // ---- Parts: the polyline in pixels, part k the segment from the k-th drawn point -------
    void set_point_parts_count(const unsigned& count);
    // Nothing for a part that does not exist.
    void add_point(const unsigned& part, const RUzuzVec2<double>& p);
    void clear_points();
    const CoreArray<CoreVector<RUzuzVec2<double>>>& get_points() const { return m_parts; }
    // The empty vector for a part that does not exist.
    const CoreVector<RUzuzVec2<double>>& get_points(const unsigned& part) const;

    // Parts and points go (the graph forgets each point first).
    void clear();
    // The curve and its points leave the graph's selection without notification.
    void unselect_self();

    int get_first_draw_point_index() const;
    int get_last_draw_point_index() const;

    const CoreString& get_text() const { return m_text; }
    bool get_is_dirty() const { return (m_curve_states & CURVE_STATE_DIRTY) != 0; }
    void set_is_dirty(const bool& dirty) { set_curve_state(CURVE_STATE_DIRTY, dirty); }
    bool get_is_to_eval() const { return (m_curve_states & CURVE_STATE_TO_EVAL) != 0; }
    void set_is_to_eval(const bool& to_eval) { set_curve_state(CURVE_STATE_TO_EVAL, to_eval); }
    const int& get_line_width() const { return m_line_width; }
    void set_line_width(const int& width) { m_line_width = width; }
    const int& get_pick_line_width() const { return m_pick_line_width; }

    static RUzuzVec3<unsigned char> get_default_select_color() { return {220, 220, 220}; }
    // Each component c becomes min(255, c * 1.25 + 150), in single precision.
    static void get_default_highlight_color(RUzuzVec3<unsigned char>& color);

protected:
    // The item part as copied; no parts, no points, no text.
    GuiGraphCurve(const GuiGraphCurve& other);

private:
    void set_curve_state(const unsigned& state, const bool& on)
    {
        m_curve_states = on ? m_curve_states | state : m_curve_states & ~state;
    }
    // The graph forgets the point and its tangents.
    void forget_point(GuiGraphPoint& point);

    CoreArray<CoreVector<RUzuzVec2<double>>> m_parts;
    CoreList<GuiGraphPoint*> m_graph_points;
    CoreString m_text;
    unsigned m_curve_states = CURVE_STATE_DIRTY;
    int m_line_width = 1;
    int m_pick_line_width = 7;
};
