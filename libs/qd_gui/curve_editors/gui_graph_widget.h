#pragma once
// An OpenGL view of a two-dimensional graph (for instance time and value):
// a pannable, zoomable window on the graph plane with an adaptive grid,
// labelled axes, a highlighted horizontal range, the timeline at the
// highlighted x value, and curves with their points and tangents.
//
// Picking: every selectable item has a unique three-byte colour (red never
// 0) from one pool shared by all graph widgets of the process; the items are
// drawn in these colours into an off-screen RGB buffer and the pixel under
// the mouse is looked up. Colours of destroyed items go back to the pool;
// when all 255^3 are in use a new item stays unpickable (one warning).
//
// The view's pixels count from the bottom-left corner, y upwards. Extents
// (zoom levels) stay at most kMaxZoomLevel so every conversion stays finite.
//
// Abstract: a concrete editor supplies on_gl_context_destroyed, fit_view,
// the curves with their evaluate, and fills the move, add and remove hooks.
// GUI thread only.

#include "qd_base/core_hash_table.h"
#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_gui/core/gui_gl_widget.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_of/of_attr.h"

class GuiGraphItem;
class GuiGraphCurve;
class GuiGraphTangent;
class GuiGraphTimeline;
class ParserGroup;

// Pick colours are keyed by red * 65536 + green * 256 + blue.
struct GuiGraphPickColorKey {
    static uint32_t hash(const RUzuzVec3<unsigned char>& c)
    {
        return CoreHashKey<uint32_t>::hash(uint32_t(c.x) << 16 | uint32_t(c.y) << 8 | uint32_t(c.z));
    }
};

class GuiGraphWidget : public GuiGlWidget {
public:
    enum GraphState : unsigned {
        GRAPH_STATE_ITEM_MOVE = 1,
        GRAPH_STATE_GRAPH_PAN = 2,
        GRAPH_STATE_MULTISELECTION_SQUARE = 4,
        GRAPH_STATE_TANGENT_MOVE = 8,
        GRAPH_STATE_TIMELINE_MOVE = 16,
    };
    using PickRegistry = CoreHashTable<RUzuzVec3<unsigned char>, GuiGraphItem*, GuiGraphPickColorKey>;

    static constexpr double kMaxZoomLevel = 1e12;
    static constexpr double kMinZoomStep = 0.1;  // an extent at or below it is not zoomed in

    GuiGraphWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    ~GuiGraphWidget() override;
    CORE_DECLARE_CLASS(GuiGraphWidget, GuiGlWidget)

    // ---- Overridden ----------------------------------------------------------------------------
    // "GuiGraphWidget": offsets and zoom levels; a value is taken only when
    // finite, a zoom level only when also positive and at most the cap.
    void load_settings(const ParserGroup& group) override;
    void save_settings(ParserGroup& group) override;
    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;
    void update_color_scheme(const GuiColorScheme& scheme) override;

    // ---- Hooks -----------------------------------------------------------------------------------
    virtual void debug_draw(GuiDc& dc);
    virtual void draw_select(GuiDc& dc);
    virtual void update_content() {}
    virtual void fit_view(bool animate) = 0;
    virtual void manage_highlight();
    virtual void manage_add_point() {}
    virtual void manage_remove() {}
    virtual void selection_changed() {}
    virtual void manage_move_points(const CoreSet<GuiGraphItem*>&) {}
    virtual void manage_move_tangent(GuiGraphTangent&) {}
    virtual void manage_move_time();
    virtual void end_move_points() {}
    virtual void end_move_tangent() {}
    virtual void end_move_time();
    virtual bool get_can_move_tangent(GuiGraphTangent&) { return true; }

    // ---- Curves and the pick registry ------------------------------------------------------------
    // The widget takes ownership.
    void add_curve(GuiGraphCurve& curve);
    // Forgotten by hover and selection, then deleted.
    void remove_curve(GuiGraphCurve& curve);
    void clear_curves();
    const CoreSet<GuiGraphCurve*>& get_curves() const { return m_curves; }
    // Before a curve deletes one of its points.
    void on_remove_item(GuiGraphItem& item);
    // A colour of (0, 0, 0) is replaced by a new one from the pool first
    // (left (0, 0, 0), and the item not registered, when the pool is empty).
    void add_select_item(GuiGraphItem& item, RUzuzVec3<unsigned char>& color);
    GuiGraphItem* get_select_item(const RUzuzVec3<unsigned char>& color) const;
    void remove_select_item(const RUzuzVec3<unsigned char>& color);
    const PickRegistry& get_select_items() const { return m_select_items; }
    GuiGraphTimeline& get_timeline() const { return *m_timeline; }

    // ---- The process-wide pool of pick colours --------------------------------------------------
    // A colour no item uses any more; ignored for (0, 0, 0) and for a colour
    // not handed out yet.
    static void release_pick_color(const RUzuzVec3<unsigned char>& color);
    // The colour the counter gives at position index (0 is (1, 1, 1)).
    static RUzuzVec3<unsigned char> get_pick_color_at(const uint32_t& index);
    static constexpr uint32_t kPickColorCount = 255u * 255u * 255u;
    // Test hooks: the counter's next position, and the free colours.
    static uint32_t get_pick_color_counter_for_test();
    static void set_pick_color_counter_for_test(const uint32_t& next, const bool& clear_free);
    static uint32_t get_free_pick_color_count_for_test();

    // ---- Selection (items of one run-time class only) -------------------------------------------
    void add_to_selection(GuiGraphItem& item);
    void remove_from_selection(GuiGraphItem* item, bool silent);
    void clear_selection(bool notify);
    void set_selection(const CoreSet<GuiGraphItem*>& items, bool notify);
    const CoreSet<GuiGraphItem*>& get_selection() const { return m_selection; }
    void get_items_in_zone(const RUzuzVec4<int>& rect, CoreSet<GuiGraphItem*>& out) const;
    void manage_select_item(bool add);
    void manage_rectangle_selection(bool add);
    const RUzuzVec4<int>& get_selection_rectangle() const { return m_selection_rect; }

    // ---- View and conversions (pixels relative to the widget, y upwards unless said) -----------
    double compute_graph_x_from_mouse(const int& mx) const;
    // my is a mouse y, downwards.
    double compute_graph_y_from_mouse(const int& my) const;
    int compute_pos_x_px(const double& gx) const;
    int compute_pos_y_px(const double& gy) const;
    double get_pixel_width() const;
    static bool is_inside(int x, int y, int x0, int x1, int y0, int y1);
    void compute_view_area();
    void compute_cell_info();
    void update_cell_info();
    static void compute_cell_size(double& step, double& cell_px, const RUzuzVec2<int>& limits, const double& zoom,
                                  const int& size_px);
    void compute_first_cell_location();
    void update_first_cell_location();
    // The first grid line at or after offset: floor(offset) + k * step.
    static double get_first_cell_value(const double& offset, const double& step);
    // How many grid lines a view of that extent draws at most.
    static unsigned get_grid_line_limit(const double& zoom, const double& step, const int& size_px);

    const RUzuzVec4<int>& get_view_area() const { return m_view_area; }
    const RUzuzVec2<int>& get_view_origin() const { return m_view_origin; }
    const RUzuzVec2<int>& get_view_size() const { return m_view_size; }
    const RUzuzVec2<double>& get_graph_cell_step() const { return m_cell_step; }
    void set_graph_cell_step(const double& x, const double& y) { m_cell_step = {x, y}; }
    const RUzuzVec2<double>& get_graph_zoom_level() const { return m_zoom; }
    void set_graph_zoom_level(const double& x, const double& y) { m_zoom = {x, y}; }
    void set_graph_zoom_level_x(const double& x) { m_zoom.x = x; }
    const RUzuzVec2<double>& get_graph_offset() const { return m_offset; }
    void set_graph_offset(const double& x, const double& y) { m_offset = {x, y}; }
    void set_graph_offset_x(const double& x) { m_offset.x = x; }
    const RUzuzVec2<double>& get_cell_current_size_px() const { return m_cell_px; }
    void set_cell_current_size_px(const double& x, const double& y) { m_cell_px = {x, y}; }
    const RUzuzVec2<double>& get_first_cell_value() const { return m_first_cell; }
    void set_first_cell_value(const double& x, const double& y) { m_first_cell = {x, y}; }
    const double& get_highlighted_x_value() const { return m_highlighted_x; }
    void set_highlighted_x_value(const double& x) { m_highlighted_x = x; }
    const RUzuzVec2<double>& get_highlighted_range() const { return m_highlighted_range; }
    void set_highlighted_range(const double& start, const double& end) { m_highlighted_range = {start, end}; }

    const int& get_mouse_x() const { return m_mouse_x; }
    const int& get_mouse_y() const { return m_mouse_y; }
    const int& get_previous_mouse_x() const { return m_previous_mouse_x; }
    const int& get_previous_mouse_y() const { return m_previous_mouse_y; }
    // The current position becomes the previous one.
    void set_mouse_coords(const int& x, const int& y);
    const int& get_move_initial_mouse_x() const { return m_move_initial_x; }
    const int& get_move_initial_mouse_y() const { return m_move_initial_y; }
    void set_move_initial_mouse_coords(const int& x, const int& y)
    {
        m_move_initial_x = x;
        m_move_initial_y = y;
    }

    const CoreString& get_unit_values() const { return m_unit_values; }
    void set_unit_values(const CoreString& family) { m_unit_values = family; }
    const OfAttr::Type& get_type_values() const { return m_type_values; }
    void set_values_unit(const OfAttr::Type& type) { m_type_values = type; }

    GuiGraphItem* get_object_under_mouse() const { return m_object_under_mouse; }
    GuiGraphItem* get_previous_object_under_mouse() const { return m_previous_object_under_mouse; }
    GuiGraphTangent* get_moving_tangent() const { return m_moving_tangent; }
    void set_moving_tangent(GuiGraphTangent* tangent) { m_moving_tangent = tangent; }
    const bool& get_is_dirty() const { return m_is_dirty; }
    void set_is_dirty(const bool& dirty) { m_is_dirty = dirty; }
    const bool& is_mouse_inside() const { return m_mouse_inside; }

    const RUzuzVec3<unsigned char>& get_bg_color() const { return m_bg_color; }
    const RUzuzVec3<unsigned char>& get_visible_range_color() const { return m_visible_range_color; }
    const RUzuzVec3<unsigned char>& get_current_frame_color() const { return m_current_frame_color; }
    const RUzuzVec3<unsigned char>& get_selectee_color() const { return m_selectee_color; }
    const RUzuzVec3<unsigned char>& get_grid_line_color() const { return m_grid_line_color; }
    const RUzuzVec3<unsigned char>& get_grid_text_color() const { return m_grid_text_color; }
    const RUzuzVec3<unsigned char>& get_grid_line_zero_color() const { return m_grid_line_zero_color; }

    // ---- States -----------------------------------------------------------------------------------
    static CoreString get_graph_state_name(const GraphState& state);
    void activate_state(const unsigned& state) { m_states |= state; }
    void desactivate_state(const unsigned& state) { m_states &= ~state; }
    bool get_state_is_active(const unsigned& state) const { return (m_states & state) == state; }
    bool get_is_state_idle() const { return m_states == 0; }
    bool get_is_state_item_move() const { return get_state_is_active(GRAPH_STATE_ITEM_MOVE); }
    bool get_is_state_graph_pan() const { return get_state_is_active(GRAPH_STATE_GRAPH_PAN); }
    bool get_is_state_multiselection_square() const { return get_state_is_active(GRAPH_STATE_MULTISELECTION_SQUARE); }
    bool get_is_state_tangent_move() const { return get_state_is_active(GRAPH_STATE_TANGENT_MOVE); }
    bool get_is_state_timeline_move() const { return get_state_is_active(GRAPH_STATE_TIMELINE_MOVE); }
    void set_state_item_move(bool on) { set_state(GRAPH_STATE_ITEM_MOVE, on); }
    void set_state_graph_pan(bool on) { set_state(GRAPH_STATE_GRAPH_PAN, on); }
    void set_state_multiselection_square(bool on) { set_state(GRAPH_STATE_MULTISELECTION_SQUARE, on); }
    void set_state_tangent_move(bool on) { set_state(GRAPH_STATE_TANGENT_MOVE, on); }
    void set_state_timeline_move(bool on) { set_state(GRAPH_STATE_TIMELINE_MOVE, on); }

    // ---- Text ---------------------------------------------------------------------------------------
    // v rounded to two decimals, "%g".
    static CoreString double_to_string(const double& v, int);
    void get_value_with_unit(double v, CoreString& out) const;

    // ---- Drawing and events -------------------------------------------------------------------------
    void draw_grid(GuiDc& dc);
    void draw_highlighted_range(GuiDc& dc);
    void draw_highlighted_x_value(GuiDc& dc);
    // (x, y) a mouse position, y downwards.
    void pick_objects(GuiDc& dc, int x, int y);
    void move_items();
    void manage_pan(const int& dx, const int& dy);
    void update_selection_rectangle();
    // How many grid lines the last draw drew, per axis.
    const RUzuzVec2<unsigned>& get_last_grid_line_counts() const { return m_last_grid_lines; }

private:
    void set_state(const unsigned& state, bool on) { on ? activate_state(state) : desactivate_state(state); }
    void read_colors();
    void set_mouse_from_event();
    void wheel_zoom();
    void drag_zoom();
    void delete_pick_buffers();
    static void on_delete_items(GuiWidget& widget, const GuiAction& action, void* data);
    static void on_fit(GuiWidget& widget, const GuiAction& action, void* data);

    RUzuzVec4<int> m_view_area{0, 0, 0, 0};
    RUzuzVec2<int> m_view_origin{0, 0};
    RUzuzVec2<int> m_view_size{0, 0};
    RUzuzVec2<double> m_cell_step{1, 1};
    RUzuzVec2<int> m_cell_limits_x{30, 60};
    RUzuzVec2<int> m_cell_limits_y{30, 60};
    RUzuzVec2<double> m_zoom{10, 10};
    RUzuzVec2<double> m_offset{0, 0};
    RUzuzVec2<double> m_cell_px{0, 0};
    RUzuzVec2<double> m_first_cell{0, 0};
    double m_highlighted_x = 0;
    RUzuzVec2<double> m_highlighted_range{0, 0};
    std::unique_ptr<GuiGraphTimeline> m_timeline;
    RUzuzVec3<unsigned char> m_bg_color;
    RUzuzVec3<unsigned char> m_visible_range_color;
    RUzuzVec3<unsigned char> m_current_frame_color;
    RUzuzVec3<unsigned char> m_selectee_color;
    RUzuzVec3<unsigned char> m_grid_line_color;
    RUzuzVec3<unsigned char> m_grid_text_color;
    RUzuzVec3<unsigned char> m_grid_line_zero_color;
    int m_mouse_x = 0;
    int m_mouse_y = 0;
    int m_previous_mouse_x = 0;
    int m_previous_mouse_y = 0;
    int m_move_initial_x = -1;
    int m_move_initial_y = -1;
    CoreString m_unit_values;
    OfAttr::Type m_type_values = OfAttr::TYPE_DOUBLE;
    CoreSet<GuiGraphCurve*> m_curves;
    bool m_mouse_inside = false;
    GuiGraphItem* m_object_under_mouse = nullptr;
    GuiGraphItem* m_previous_object_under_mouse = nullptr;
    CoreSet<GuiGraphItem*> m_selection;
    RUzuzVec4<int> m_selection_rect{0, 0, 0, 0};
    GuiGraphTangent* m_moving_tangent = nullptr;
    unsigned m_states = 0;
    bool m_is_dirty = true;
    PickRegistry m_select_items;
    unsigned m_pick_render_buffer = 0;
    unsigned m_pick_frame_buffer = 0;
    bool m_pick_buffers_stale = false;
    // The actions registered on the parent, removed with the widget.
    GuiWidgetHandle m_action_owner;
    GuiAction* m_remove_action = nullptr;
    GuiAction* m_fit_action = nullptr;
    RUzuzVec2<unsigned> m_last_grid_lines{0, 0};
};
