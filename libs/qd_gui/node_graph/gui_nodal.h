#pragma once
// The node-graph widget: an OpenGL widget that owns a graph of items
// (nodes and dots, links, backdrops, notes, subnets) and shows them in a
// pannable, zoomable view.
//
// Ownership: every item handed over by an add operation is the widget's
// (an item made for another graph is not taken);
// the remove operations and clear delete it, and so does the destructor for
// what is left. An item the widget does not hold is refused by the remove
// operations (nothing deleted). The selection, hover pointers and the other
// interaction sets only refer to items; an item that goes is dropped from
// all of them. Subclasses bind items to a scene through the protected
// virtual hooks, whose bodies here do nothing or answer the neutral value.
// GUI thread only.

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "qd_base/core_hash_table.h"
#include "qd_base/core_list.h"
#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_gl_widget.h"
#include "qd_math/ruzuz_vec.h"

class GuiApp;
class GuiImage;
class GuiOfItemMenu;
class GuiMenu;
class GuiAction;
class GuiWindow;
class ParserGroup;
class GridOptions;
class GuiNodalLayouter;
class GuiNodalItem;
class GuiNodalNodeBase;
class GuiNodalNode;
class GuiNodalNodeZoneAnchor;
class GuiNodalLink;
class GuiNodalDot;
class GuiNodalBackdrop;
class GuiNodalNote;
class GuiNodalSubnet;

// The picking colours' hash.
struct GuiNodalColorHash {
    static uint32_t hash(const RUzuzVec3<unsigned char>& c)
    {
        return CoreHash::get_hash(static_cast<unsigned long long>((unsigned(c.x) << 16) | (unsigned(c.y) << 8) | c.z));
    }
};

class GuiNodal : public GuiGlWidget {
public:
    struct GraphTextInfo {
        CoreString text;
        CoreVector<const GuiImage*> icons;
        int size = 12;
        int weight = 0;
        int style = 0;
        GuiWidget::Justify justify = GuiWidget::JUSTIFY_CENTER;
        bool strike_through = false;
        bool underline = false;
    };
    struct TextureCache {
        const GuiImage* image = nullptr;
        int width = 0;
        int height = 0;
        int repeat_u = 0;
        int repeat_v = 0;
        bool operator==(const TextureCache& o) const
        {
            return image == o.image && width == o.width && height == o.height && repeat_u == o.repeat_u &&
                   repeat_v == o.repeat_v;
        }
        uint64_t get_hash() const;
    };
    // A value stepped by the application's timers from `from` towards `to`
    // (either way) over `duration` ms; it stops at `to` and removes its
    // pending timer when it goes.
    struct AnimatedValue {
        AnimatedValue(GuiApp& app, const int& from, const int& to, const int& duration, const int& interval);
        ~AnimatedValue();
        AnimatedValue(const AnimatedValue&) = delete;
        AnimatedValue& operator=(const AnimatedValue&) = delete;
        // -1 keeps the current to or duration.
        void start(const int& new_to, const int& new_duration);
        // Running off, value back to from, start time 0.
        void stop();
        uint32_t now() const { return clock ? clock() : app_runtime(); }
        uint32_t app_runtime() const;
        static void on_timer(void* self);
        // The run time in milliseconds; the application's when empty.
        std::function<uint32_t()> clock;
        GuiApp* app;
        int from;
        int to;
        int value;
        int duration;
        int interval;
        int start_time = 0;
        bool running = false;
    };
    // The user data of a node's fading timer: the graph frees it when the
    // fade ends, or when it removes the timer (at its end).
    struct FadeRecord {
        GuiNodal* graph;
        GuiNodalNode* node;
    };
    enum DisplayNodeLabel : int { DISPLAY_NODE_LABEL_0 = 0, DISPLAY_NODE_LABEL_1 = 1, DISPLAY_NODE_LABEL_2 = 2 };
    enum GraphState : int {
        GRAPH_STATE_IDLE = 0,
        GRAPH_STATE_LINK_CREATION = 1,
        GRAPH_STATE_LINK_DESTRUCTION = 2,
        GRAPH_STATE_LINK_WAITING = 3,
        GRAPH_STATE_NODE_MOVE = 4,
        GRAPH_STATE_NODE_DRAGGING = 5,
        GRAPH_STATE_GRAPH_PAN = 6,
        GRAPH_STATE_MULTISELECTION_SQUARE = 7,
        GRAPH_STATE_KNIFE = 8,
        GRAPH_STATE_NODE_RESIZE = 9,
        GRAPH_STATE_MINIMAP_DRAG = 10
    };
    static CoreString get_graph_state_name(const GraphState& state);

    GuiNodal(GuiWidget& parent, const int& x, const int& y, const int& width, const int& height,
             bool scale_text_with_zoom, bool drop_enabled);
    CORE_DECLARE_CLASS(GuiNodal, GuiGlWidget)

    void draw(GuiDc& dc) override;
    // The interaction state machine; 1 when the event was used.
    int process_event(const CoreString& event) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;
    void on_gl_context_destroyed() override;
    // The "GuiNodal" group: view and options. A value outside its range
    // (zoom factor below 1 or past the largest zoom ratio, grid size below
    // 1, label mode outside 0-2) or of another type keeps the current one;
    // the rest is still read.
    void load_settings(const ParserGroup& group) override;
    void save_settings(ParserGroup& group) override;

    // ---- Virtual operations, in table order --------------------------------------------------
    // Ends a gesture in progress, then deletes every item.
    virtual void clear();
    virtual int get_graph_zone_width() const { return get_width() - 4; }
    virtual int get_graph_zone_height() const { return get_height() - 4; }
    // Brings dirty nodes up to date.
    virtual void update_content(GuiDc& dc);
    virtual void add_node(GuiNodalNode* node);
    virtual void add_link(GuiNodalLink* link);
    // Nothing happens for an item this graph does not hold.
    virtual void remove_node(GuiNodalNodeBase& node);

protected:
    virtual bool on_link_remove(GuiNodalLink&, const CoreString&) { return true; }
    virtual bool on_links_remove(const CoreSet<GuiNodalLink*>&, const CoreString&) { return true; }

public:
    virtual GuiNodalLink& create_link(GuiNodalNodeBase* from, GuiNodalNodeBase* to);
    virtual void add_backdrop(GuiNodalBackdrop& backdrop);
    virtual void remove_backdrop(GuiNodalBackdrop& backdrop, bool notify);
    virtual void add_note(GuiNodalNote& note);
    virtual void remove_note(GuiNodalNote& note, bool notify);
    virtual void add_subnet(GuiNodalSubnet& subnet);
    virtual void remove_subnet(GuiNodalSubnet& subnet, bool notify);
    virtual void add_dot(GuiNodalDot& dot);
    virtual void remove_dot(GuiNodalDot& dot, bool notify);

protected:
    virtual void selection_changed() {}

public:
    // Puts a node in the view, rows of 60 units from the view's top-left
    // plus (50, 50).
    virtual void init_node_location(GuiNodalNodeBase& node);

protected:
    virtual void init_layout() {}
    virtual void draw_first(GuiDc&) {}
    virtual void draw_last(GuiDc&) {}
    virtual void reset_gl_lists();
    virtual void end_move_selection(const CoreSet<GuiNodalNodeBase*>&, bool) {}
    virtual void apply_nodes_positions(const CoreSet<GuiNodalNode*>&) {}
    virtual void end_resize_selection(GuiNodalNodeBase&) {}
    virtual void apply_nodes_property(const CoreSet<GuiNodalNode*>&) {}
    virtual bool validate_link_creation(GuiNodalNodeBase*, GuiNodalNodeBase*) { return true; }
    virtual bool check_link_creation(GuiNodalNodeBase*, GuiNodalNodeBase*) { return true; }
    virtual void update_creation_links(GuiNodalNodeZoneAnchor*) {}

public:
    // Takes the link out of the graph's links and every interaction set (its
    // ends keep it), and deletes it when destroy is set; nothing for a link
    // this graph does not hold.
    virtual void unref_link(GuiNodalLink* link, bool destroy);

protected:
    // True when the pulled end of the link would go back where it came from
    // (its own anchor, or any anchor of the same dot).
    virtual bool is_reconnecting_on_same_plug(GuiNodalLink* link, GuiNodalNodeZoneAnchor* anchor);
    virtual void begin_link_creation(const GuiNodalLink&) {}
    virtual void end_link_creation() {}
    virtual bool try_initiate_dnd(const CoreSet<GuiNodalNodeBase*>&) { return false; }
    virtual bool try_initiate_dnd_link(GuiNodalNodeBase&) { return false; }
    virtual int on_dnd_enter() { return 0; }
    virtual int on_dnd_drag() { return 0; }
    virtual int on_dnd_release() { return 0; }
    virtual int on_dnd_leave() { return 0; }
    virtual bool has_local_dnd_position(const GuiNodalNodeZoneAnchor*, RUzuzVec2<int>&) { return false; }
    // Fits the view to the selection (when asked and not empty) or to the whole graph.
    virtual void manage_fit(bool selection_only);
    // Acts on the object under the mouse; true when the release is used up.
    virtual bool manage_double_left_click(const bool& shift);
    virtual void references_button_activated(GuiNodalNode&) {}
    virtual void dependencies_button_activated(GuiNodalNode&) {}
    // Null when no item can be made (its scene object refused, in a derived graph).
    virtual GuiNodalBackdrop* instantiate_backdrop(const CoreString& title, int x, int y,
                                                   const CoreSet<GuiNodalNodeBase*>& content);
    virtual GuiNodalNote* instantiate_note(const CoreString& text, int x, int y);
    virtual GuiNodalSubnet* instantiate_subnet(const CoreString& title, int x, int y);
    virtual GuiNodalDot* instantiate_dot(int x, int y);
    // Splits the link at the mouse with a new dot, which becomes the selection;
    // nothing changes when no dot is made.
    virtual void insert_dot(GuiNodalLink& link);
    // Replaces the link by two through the dot's anchors, in the link's shapes.
    virtual void insert_dot(GuiNodalDot& dot, GuiNodalLink& link);
    // Appends the members of the backdrops among the laid-out items (their
    // world positions brought up to date).
    virtual void apply_layout(CoreVector<GuiNodalNodeBase*>& items, bool silent);
    virtual void fill_popup_menu(GuiOfItemMenu& menu);
    virtual void add_to_popup_menu(GuiOfItemMenu&) {}
    // Links to a ghost node are drawn dotted.
    virtual void update_link_aspect(GuiNodalLink& link);
    virtual bool manage_link_node_insertion(GuiNodalLink&, GuiNodalNode&) { return false; }

public:
    virtual void get_text_size(const CoreString& text, int& w, int& h) const { GuiWidget::get_text_size(text, w, h); }

    // ---- Registry ------------------------------------------------------------------------------
    void remove_link(GuiNodalLink* link) { unref_link(link, true); }
    const CoreSet<GuiNodalNode*>& get_nodes() const { return m_nodes; }
    const CoreSet<GuiNodalLink*>& get_links() const { return m_links; }
    const CoreSet<GuiNodalBackdrop*>& get_backdrops() const { return m_backdrops; }
    const CoreSet<GuiNodalNote*>& get_notes() const { return m_notes; }
    const CoreSet<GuiNodalSubnet*>& get_subnets() const { return m_subnets; }
    GuiNodalLink* get_creation_link() const { return m_creation_link; }
    const CoreVector<GuiNodalLink*>& get_creation_links() const { return m_creation_links; }
    GuiNodalLink* get_destruction_link() const { return m_destruction_link; }
    const CoreList<GuiNodalNodeBase*>& get_draw_order() const { return m_draw_order; }
    // True when the item is one of this graph's top-level items.
    bool holds(const GuiNodalNodeBase& item) const;

    // ---- Interaction sets (read by the tests and the interaction code) -----------------------------
    const CoreSet<GuiNodalNodeBase*>& get_selection() const { return m_selection; }
    const CoreSet<GuiNodalNodeBase*>& get_preselection() const { return m_preselection; }
    const CoreSet<GuiNodalItem*>& get_highlighted_items() const { return m_highlighted; }
    const CoreSet<GuiNodalNodeBase*>& get_visible_nodes() const { return m_visible_nodes; }
    const CoreSet<GuiNodalLink*>& get_links_cut() const { return m_links_cut; }
    const CoreVector<RUzuzVec2<int>>& get_knife_path() const { return m_knife_path; }
    const CoreSet<GuiNodalNodeBase*>& get_backdrop_update_requests() const { return m_backdrop_update_requests; }
    const bool& is_backdrop_update_pending() const { return m_backdrop_update_pending; }
    GuiNodalItem* get_preselected_item() const { return m_preselected_item; }
    GuiNodalItem* get_object_under_mouse() const { return m_object_under_mouse; }
    GuiNodalItem* get_previous_object_under_mouse() const { return m_previous_object_under_mouse; }
    GuiNodalNodeBase* get_focused_node() const { return m_focused_node; }
    const GraphState& get_state() const { return m_state; }
    // Gesture entry points of the interaction code: the state and what it holds.
    void set_state(const GraphState& state) { m_state = state; }
    void set_creation_link(GuiNodalLink* link) { m_creation_link = link; }
    void add_creation_link(GuiNodalLink* link) { m_creation_links.add(link); }
    void set_destruction_link(GuiNodalLink* link) { m_destruction_link = link; }
    void add_knife_point(const RUzuzVec2<int>& p) { m_knife_path.add(p); }
    void add_knife_point(const int& x, const int& y) { m_knife_path.add(RUzuzVec2<int>(x, y)); }
    void clear_knife_path() { m_knife_path.remove_all(); }
    void add_link_cut(GuiNodalLink* link) { m_links_cut.add(link); }
    void select(GuiNodalNodeBase& item, const bool& on);
    void preselect(GuiNodalNodeBase& item, const bool& on);
    void set_highlighted_item(GuiNodalItem& item, const bool& on);
    void set_hover(GuiNodalItem* preselected, GuiNodalItem* under_mouse, GuiNodalItem* previous);
    void set_focused_node(GuiNodalNodeBase* node) { m_focused_node = node; }
    void set_visible_node(GuiNodalNodeBase& node) { m_visible_nodes.add(&node); }

    // ---- Picking colours ------------------------------------------------------------------------
    // Writes a fresh colour (never red 0) into color and registers the item;
    // colours of removed items are reused first. With none left the colour
    // is (0, 0, 0) and the item cannot be picked.
    void add_clickable_node(GuiNodalItem& item, RUzuzVec3<unsigned char>& color);
    void remove_clickable_node(GuiNodalItem& item);
    GuiNodalItem* get_clickable_node(const RUzuzVec3<unsigned char>& color) const;
    unsigned get_clickable_count() const { return m_clickable.get_count(); }
    // The process' next fresh colour; the free colours are forgotten (tests).
    static void reset_pick_colors(const RUzuzVec3<unsigned char>& next);
    // Drops every hover, highlight, pre-selection and selection reference.
    void pre_remove_item(GuiNodalNodeBase& item);
    void request_backdrop_update(GuiNodalNodeBase& item);

    // ---- Backdrop upkeep and layout --------------------------------------------------------------
    // What a layout moves: top-level items outside backdrops and the
    // backdrops (carrying their content); notes only through a backdrop.
    void get_layoutable_nodes(CoreSet<GuiNodalNodeBase*>& out, bool selection_only) const;
    void get_nodes_and_backdrops(CoreSet<GuiNodalNodeBase*>& out) const;
    void get_nodes_outside_backdrops(CoreSet<GuiNodalNode*>& out) const;
    // Null until the grid window was first opened.
    GridOptions* get_grid_options() const;

    // ---- Fading records and display lists ------------------------------------------------------------
    FadeRecord* add_fade_record(GuiNodalNode& node);
    // Also drops a record's pending timer.
    void free_fade_record(FadeRecord* record);
    unsigned get_fade_record_count() const { return unsigned(m_fade_records.size()); }
    // Queued on the shared GL context, deleted at the next draw.
    void delete_lists(const unsigned& first, const unsigned& count);

    // ---- Text and textures ------------------------------------------------------------------------
    // Makes the text info's size, weight and style the active GL font.
    void use_font(const GraphTextInfo& info);
    void reset_default_font();
    // Changes when the widget's font family changes: a text width measured
    // under the same number is still that text's width (the family, the
    // text and its size, weight and style decide it).
    unsigned get_text_measure_serial();
    void register_texture(const GuiImage* image, const int& w, const int& h, const int& ru, const int& rv);
    void remove_texture(const GuiImage* image, const int& w, const int& h);
    // A texture of w by h graph units from the current origin downwards.
    void draw_texture(const GuiImage* image, const int& w, const int& h);
    // The list draw_texture calls for the image; 0 (the image asked for, as
    // draw_texture asks) while it has none.
    unsigned get_texture_list(const GuiImage* image, const int& w, const int& h);
    const CoreVector<TextureCache>& get_texture_requests() const { return m_texture_requests; }
    const CoreVector<TextureCache>& get_texture_removals() const { return m_texture_removals; }
    bool is_texture_cached(const GuiImage* image, const int& w, const int& h, const int& ru, const int& rv) const;
    unsigned get_texture_cache_count() const { return m_texture_cache.get_count(); }
    // The zoom read-out, "Zoom: " and the scale in percent (two figures below 10%).
    CoreString get_zoom_text() const;
    // The built-in 16-pixel plug pictures, kinds 0 to 2; null otherwise.
    static const GuiImage* get_plug_state_image(unsigned kind);
    static const GuiImage* get_drop_icon();

    // ---- View -------------------------------------------------------------------------------------------
    const int& get_view_x_setting() const { return m_view_x; }
    const int& get_view_y_setting() const { return m_view_y; }
    const int& get_zoom_factor() const { return m_zoom_factor; }
    const float& get_zoom_ratio() const { return m_zoom_ratio; }
    // A node shown at a tenth of its size or less has nothing legible left:
    // it is drawn and picked as its plain rectangle, and its full drawing
    // is only built once it is larger (thousands of zoomed-out nodes
    // compiled and drew their every part at each zoom step).
    static constexpr float s_small_node_ratio = 0.1f;
    bool is_node_drawn_small(const GuiNodalNodeBase& node) const;
    const float& get_zoom_ratio_r() const { return m_zoom_ratio_r; }
    const float& get_max_zoom_ratio() const { return m_max_zoom_ratio; }
    const float& get_min_zoom_ratio() const { return m_min_zoom_ratio; }
    const float& get_zoom_simplification_ratio() const { return m_zoom_simplification_ratio; }
    const bool& get_allow_node_zoom() const { return m_allow_node_zoom; }
    void set_allow_node_zoom(const bool& on) { m_allow_node_zoom = on; }
    const DisplayNodeLabel& get_display_node_label() const { return m_display_node_label; }
    const bool& is_scale_text_with_zoom() const { return m_scale_text_with_zoom; }
    // Sets x, y and zoom factor and brings the ratios and view area along.
    void set_view(const int& x, const int& y, const int& zoom_factor) { set_view_settings(RUzuzVec3<int>(x, y, zoom_factor)); }
    // Half away from zero.
    static int round(const float& v);
    // Screen pixels to item coordinates (y down) and back.
    void screen_to_world(const RUzuzVec2<int>& screen, RUzuzVec2<int>& world) const;
    void world_to_screen(const RUzuzVec2<int>& world, RUzuzVec2<int>& screen) const;
    void compute_graph_bounding();
    // The selection's bounds in graph coordinates (the empty box without one).
    void compute_selection_bounding();
    const RUzuzVec4<int>& get_selection_bounding() const { return m_selection_bounding; }
    const RUzuzVec3<int>& get_fit_key(unsigned i) const { return m_fit_keys[i < 4 ? i : 3]; }
    const int& get_fit_key_count() const { return m_fit_key_count; }
    bool can_zoom_node() const;
    bool can_autoexpand_node() const;
    const RUzuzVec2<int>& get_mouse_pos() const { return m_mouse_pos; }
    void set_mouse_coords(const int& x, const int& y) { m_mouse_pos = RUzuzVec2<int>(x, y); }
    const RUzuzVec2<int>& get_graph_mouse_pos() const { return m_graph_mouse_pos; }
    // Milliseconds before a node under the mouse grows: none while a link is drawn.
    int get_node_highlight_delay() const;
    // Graph mouse position := the graph point under the mouse position.
    void update_mouse_location();
    // True when this widget is the one below the mouse.
    bool get_mouse_is_over() const;
    void set_is_highlighting_allowed(const bool& on) { m_is_highlighting_allowed = on; }
    const bool& get_is_highlighting_allowed() const { return m_is_highlighting_allowed; }
    const bool& get_is_move_issuer() const { return m_is_move_issuer; }
    void set_is_move_issuer(const bool& on) { m_is_move_issuer = on; }
    // The last alignment of the magnet per axis and its state (0 none, 1 edge near,
    // 2 edge locked, 5 centre near, 6 centre locked).
    const RUzuzVec2<int>& get_magnet_guides() const { return m_magnet_guides; }
    int get_magnet_state(const unsigned& axis) const { return m_magnet_state[axis ? 1 : 0]; }
    const RUzuzVec4<int>& get_view_area() const { return m_view_area; }
    const RUzuzVec2<int>& get_placement_cursor() const { return m_placement_cursor; }
    const RUzuzVec4<int>& get_graph_bounding() const { return m_graph_bounding; }
    const bool& is_fit_requested() const { return m_fit_requested; }
    void request_fit() { m_fit_requested = true; }
    const bool& is_animated_fit() const { return m_animated_fit; }
    void set_animated_fit(bool on) { m_animated_fit = on; }
    const bool& is_minimap_enabled() const { return m_minimap_enabled; }
    void enable_minimap(bool on) { m_minimap_enabled = on; }
    const int& get_minimap_size() const { return m_minimap_size; }
    // The kind of the last minimap press (pick_minimap's answer), 0 after the release.
    const int& get_minimap_press() const { return m_minimap_press; }
    const bool& is_grid_snap() const { return m_grid_snap; }
    const bool& is_grid_display() const { return m_grid_display; }
    const bool& is_magnet() const { return m_magnet; }
    const int& get_grid_size() const { return m_grid_size; }
    const bool& is_move_mode() const { return m_move_mode; }
    const bool& is_drop_enabled() const { return m_drop_enabled; }
    const int& get_drop_icon_size() const { return m_drop_icon_size; }
    const AnimatedValue& get_fit_animation() const { return *m_fit_animation; }
    const AnimatedValue& get_drop_animation() const { return *m_drop_animation; }
    const int& get_link_draw_mode() const { return m_link_draw_mode; }
    const RUzuzVec3<float>& get_bg_color() const { return m_bg_color; }
    const RUzuzVec3<float>& get_focus_color() const { return m_focus_color; }
    void convert_color(const GuiColorScheme::Role& role, RUzuzVec3<float>& out) const;
    // The widget's scheme colour; the scheme found through the parents is
    // kept while no widget's parent or own scheme changed (every part of
    // every node asks it: 10^5 nodes walked the parents millions of times).
    const RUzuzVec3<unsigned char>& get_color(const GuiColorScheme::Group& group, const GuiColorScheme::Role& role) const;
    using GuiWidget::get_color;
    void set_drop_hover(const bool& on) { m_drop_hover = on; }
    // True when left < x < right and bottom < y < top.
    static bool is_inside(int x, int y, int left, int right, int top, int bottom)
    {
        return left < x && x < right && bottom < y && y < top;
    }

protected:
    // Deletes what the graph still holds.
    ~GuiNodal() override;

    // A text in the view's window pixels (a read-out, a caption), drawn
    // over the graph's own projection of pan and zoom.
    void draw_view_text(GuiDc& dc, const CoreString& text, const int& x, const int& y, const unsigned char& r,
                        const unsigned char& g, const unsigned char& b);

    // With null the requests empty (every item is taken); either way the
    // next content update settles them.
    void request_backdrop_update(GuiNodalNodeBase* item);
    void complete_backdrop_update_request();
    void update_all_backdrops();
    static void on_grid_settings(GuiWidget& source, const GuiAction& action, void* graph);

    void set_display_node_label(const DisplayNodeLabel& v) { m_display_node_label = v; }
    const bool& get_centered_icons() const { return m_centered_icons; }
    void set_centered_icons(const bool& on) { m_centered_icons = on; }
    const short& get_default_display_mode() const { return m_default_display_mode; }
    void set_default_display_mode(const short& mode) { m_default_display_mode = mode; }
    const bool& is_node_autoinsert_allowed() const { return m_node_autoinsert_allowed; }
    void set_node_autoinsert_allowed(const bool& on) { m_node_autoinsert_allowed = on; }
    const bool& is_link_culling() const { return m_link_culling; }
    // The focus colour follows, 1.8 times as light.
    void set_bg_color(const RUzuzVec3<float>& c);
    bool is_node_visible(const GuiNodalNodeBase& node) const;
    // A link drawn in one of the four shape passes (0 plain, 1 dashed, 2 dotted, 3 thick).
    struct PassLink {
        GuiNodalLink* link;
        int pass;
    };
    // The links under the nodes; those drawn straight ahead (which would
    // hide behind the nodes they cross) and the one a gesture pulls are
    // handed back, in pass order, for draw_links_above once the nodes are
    // drawn.
    void draw_links(GuiDc& dc, std::vector<PassLink>& above);
    void draw_links_above(GuiDc& dc, const std::vector<PassLink>& above);
    void cache_textures();
    void remove_textures();
    void cache_draw_texture(const GuiImage* image, const int& w, const int& h, const int& ru, const int& rv);
    void cache_remove_texture(const TextureCache& key);
    void draw_text(GuiGlWidgetDc& dc, const GraphTextInfo& info, const unsigned& width, GuiGlWidget::TextEllipsis ellipsis,
                   const GuiWidget::Justify& justify, const int& i, const float& f);
    void draw_text(GuiGlWidgetDc& dc, const CoreString& text, const unsigned& width, GuiGlWidget::TextEllipsis ellipsis,
                   const GuiWidget::Justify& justify, const int& i, const float& f);
    // Every node and note is to update its content.
    void set_is_dirty();
    RUzuzVec2<int> compute_graph_coords(const int& x, const int& y) const;
    void get_view_settings(RUzuzVec3<int>& out) const { out = RUzuzVec3<int>(m_view_x, m_view_y, m_zoom_factor); }
    // A zoom factor below 1 is taken as 1.
    void set_view_settings(const RUzuzVec3<int>& view);
    // Nothing for an empty rectangle.
    void fit_on_area(const RUzuzVec4<int>& rect);
    void unzoom_focused_node();
    // The run time of the animations and fades, in milliseconds.
    virtual uint32_t get_runtime() const;
    // One step of the fit animation from its value (the draw runs it).
    void step_fit_animation();
    // The view (x, y, zoom factor) that shows rect, margins included.
    void compute_fitting(const RUzuzVec4<int>& rect, RUzuzVec3<int>& view) const;
    // Scrolls the view when the position lies past its border; true when it moved.
    bool manage_autoscroll(const RUzuzVec2<int>& position, bool reset);
    void draw_minimap(GuiDc& dc);
    // 0 outside, 1 on the minimap, 2 on its resize corner, 3 on the view rectangle.
    int pick_minimap(int x, int y);
    void edit_minimap(const CoreString& event);
    // The i-th node; null at or past the count.
    GuiNodalNode* get_node(unsigned i) const;

    // ---- Selection ---------------------------------------------------------------------------------------
    // Nodes, backdrops, notes and subnets only; false when already selected.
    // None of these calls selection_changed but set_selection.
    bool add_to_selection(GuiNodalNodeBase& item);
    void clear_selection();
    void set_selection(GuiNodalNodeBase& item);
    void set_selection(const CoreSet<GuiNodalNodeBase*>& items);
    void get_selected_nodes(CoreSet<GuiNodalNode*>& out, bool outside_backdrops) const;
    // kinds: 1 nodes, 2 subnets, 4 notes, 8 backdrops standing for their content.
    void get_selected_nodes(CoreSet<GuiNodalNodeBase*>& out, short kinds) const;
    static void compute_node_neighbours_recursively(GuiNodalNodeBase& node, CoreSet<GuiNodalNodeBase*>& out,
                                                    const bool& inputs, const bool& outputs);
    void set_preselected_item(GuiNodalItem* item) { m_preselected_item = item; }
    int get_drop_alpha() const;
    bool is_magnet_active() const { return m_magnet; }
    bool is_snapper_active() const { return m_grid_snap; }
    // The backdrops take in or let go of the moved selection (and a moved
    // backdrop of the items under its new place).
    void update_backdrops();

    // ---- Links ------------------------------------------------------------------------------------------
    // The link part of the left drag and release handling; true when it used
    // the event. from_dnd: a link dragged in from another graph widget.
    bool process_link_event(const CoreString& event, bool from_dnd);
    // Anchors stand for the items owning them; then validate_link_creation.
    bool manage_link_validation(GuiNodalNodeBase* from, GuiNodalNodeBase* to);
    // One extra creation link out of each node's right anchor.
    void build_creation_links(const CoreSet<GuiNodalNode*>& nodes);
    // The fixed end of the link being created or pulled; null otherwise.
    GuiNodalNodeBase* get_dangling_node() const;
    // True when the segments (a, b) and (p, q) cross at a point inside both:
    // the ends of each lie strictly on both sides of the other's line.
    // Touching or collinear segments do not cross. Exact in 64 bits for
    // coordinates within +-2^29.
    static bool segments_cross(const RUzuzVec2<int>& a, const RUzuzVec2<int>& b, const RUzuzVec2<int>& p,
                               const RUzuzVec2<int>& q);

private:
    CoreString m_measure_font_name;
    unsigned m_measure_serial = 1;
    friend struct GuiNodalAccess;
    // The nodes, backdrops, notes and subnets brought up to date (the first
    // part of update_content, run again after a fit it makes).
    void update_items(GuiDc& dc);
    // Set while update_content runs a requested fit: the fit asks for no
    // redraw, the same draw shows it.
    bool m_fitting_in_update = false;
    // ---- Picking and highlighting ------------------------------------------------------------------------
    GuiNodalItem* get_clickable_object(const RUzuzVec3<unsigned char>& color) const { return get_clickable_node(color); }
    // Renders the pickable items in their colours off screen and reads the pixel at (x, y).
    void pick_objects(GuiDc& dc, int x, int y);
    void manage_highlight();
    void highlight_item(GuiNodalItem* item, const bool& on);
    // Given, not picked: a press keeps it until the next draw picks again.
    void set_object_under_mouse(GuiNodalItem* item)
    {
        m_object_under_mouse = item;
        m_picked = false;
    }
    GuiNodalLink* get_link_under_mouse() const;
    // ---- Selection ---------------------------------------------------------------------------------------
    bool is_in_selection(GuiNodalItem& item) const;
    // Items whose box lies strictly inside the rectangle (graph coordinates).
    void get_items_in_zone(const RUzuzVec4<int>& rect, CoreSet<GuiNodalNodeBase*>& out) const;
    void manage_preview_rectangle_selection();
    void manage_rectangle_selection(bool shift, bool ctrl, GuiNodalNodeBase* item);
    // ---- Moving ------------------------------------------------------------------------------------------
    void start_move_selection(int dx, int dy);
    void move_selection(int dx, int dy);
    void stop_move_selection(bool inserted);
    void cancel_move_selection();
    void end_resize_selection_gesture();
    // A grid below 1 leaves the point as it is.
    void snap_coord(RUzuzVec2<int>& point) const;
    void magnet_coord(RUzuzVec2<int>& top_left, RUzuzVec2<int>& centre, RUzuzVec2<int>& bottom_right);
    void draw_snap() const;
    void draw_magnet_guides() const;
    void manage_drop_selection();
    // ---- Links and menu (the parts the event handler calls) ------------------------------------------------
    void manage_link_creation();
    void manage_link_destruction();
    void clear_creation_links(bool destroy);
    void manage_knife_cut();
    void manage_popup_menu();
    void on_menu_click(GuiMenu& menu, const CoreString& event, void* data);
    // The right-clicked item is still in the graph and still the preselected one.
    bool is_menu_target_live() const;
    // ---- Events ------------------------------------------------------------------------------------------
    int process_interaction_event(const CoreString& event, bool& consumed);
    void manage_wheel_zoom();
    bool manage_zoom_drag(bool& consumed);
    void apply_zoom_step(const float& f, const int& factor);
    void snap_zoom_to_max();
    void catch_up_with_release(bool shift);
    void manage_left_release(bool shift, bool ctrl);
    void manage_left_drag(bool shift, bool ctrl, bool& consumed);

    void set_zoom_factor(const int& zoom_factor);
    // The picking pass makes them again at the widget's size.
    void delete_picking_buffers();
    // The widget's end: its texture lists and objects and picking buffers, when its context lives.
    void release_gl_names();
    // Ratios and view area from the view settings, then the nodes told of a new scale.
    void propagate_view();
    // After a new zoom ratio: a node whose layout depends on the zoom is to
    // update (as set_is_dirty asks), the others keep their layout and only
    // build their cached drawings again when shown; every link is to update.
    void rescale_content();
    // The square the minimap maps (min x, min y, max x, max y); false without items.
    bool minimap_applies(bool dragging);
    void compute_view_area();
    // The body of clear: ends a gesture, deletes every item, empties the sets.
    void clear_items();
    void end_gesture();
    // An item goes: every reference to it is dropped (its destructor calls it).
    void forget_item(GuiNodalItem& item);
    void forget_node(GuiNodalNodeBase& node);
    void note_node(const GuiNodalNodeBase& node) { m_live.add(&node); }
    void add_to_draw_order(GuiNodalNodeBase& item);
    // False when the item is not in the draw order.
    bool remove_from_draw_order(GuiNodalNodeBase& item);
    void forget_link(GuiNodalLink& link);
    friend class GuiNodalItem;
    friend class GuiNodalNodeBase;
    friend class GuiNodalLink;
    friend class GuiNodalNode;
    friend class GuiNodalLayouter;
    friend class GridOptions;
    static void on_fit(GuiWidget&, const GuiAction&, void*);
    static void on_fit_all(GuiWidget&, const GuiAction&, void*);
    static void on_grid(GuiWidget&, const GuiAction&, void*);
    static void on_magnet(GuiWidget&, const GuiAction&, void*);
    static void on_cull_links(GuiWidget&, const GuiAction&, void*);
    static void on_allow_node_autoinsert(GuiWidget&, const GuiAction&, void*);
    static void on_display_node_label(GuiWidget&, const GuiAction&, void*);
    static void on_animated_fit(GuiWidget&, const GuiAction&, void*);
    static void on_center_node_icon(GuiWidget&, const GuiAction&, void*);
    static void on_move_mode(GuiWidget&, const GuiAction&, void*);
    static void on_drop_selection(GuiWidget&, const GuiAction&, void*);
    static void on_subnet_selection(GuiWidget&, const GuiAction&, void*);
    static void on_backdrop_selection(GuiWidget&, const GuiAction&, void*);
    static void on_select_neighbors(GuiWidget&, const GuiAction&, void*);
    static void on_node_display(GuiWidget&, const GuiAction&, void*);

    bool m_scale_text_with_zoom;
    CoreVector<TextureCache> m_texture_requests;
    CoreVector<TextureCache> m_texture_removals;
    CoreSet<GuiNodalNode*> m_nodes;
    CoreSet<GuiNodalLink*> m_links;
    CoreSet<GuiNodalBackdrop*> m_backdrops;
    CoreSet<GuiNodalNote*> m_notes;
    CoreSet<GuiNodalSubnet*> m_subnets;
    GuiNodalLink* m_creation_link = nullptr;
    CoreVector<GuiNodalLink*> m_creation_links;
    GuiNodalLink* m_destruction_link = nullptr;
    RUzuzVec2<int> m_selection_corner_a{0, 0};
    RUzuzVec2<int> m_selection_corner_b{0, 0};
    CoreSet<GuiNodalNodeBase*> m_preselection;
    unsigned m_picking_render_buffer = 0;
    unsigned m_picking_frame_buffer = 0;
    CoreSet<GuiNodalNodeBase*> m_selection;
    CoreHashTable<RUzuzVec3<unsigned char>, GuiNodalItem*, GuiNodalColorHash> m_clickable;
    mutable const GuiColorScheme* m_scheme = nullptr;
    mutable uint64_t m_scheme_generation = 0;
    GuiNodalItem* m_preselected_item = nullptr;
    GuiNodalItem* m_object_under_mouse = nullptr;
    // Where the last pick read its pixel, once one has.
    RUzuzVec2<int> m_picked_at = RUzuzVec2<int>(-1, -1);
    bool m_picked = false;
    GuiNodalItem* m_previous_object_under_mouse = nullptr;
    GuiNodalNodeBase* m_focused_node = nullptr;
    CoreSet<GuiNodalItem*> m_highlighted;
    CoreSet<GuiNodalNodeBase*> m_visible_nodes;
    CoreList<GuiNodalNodeBase*> m_draw_order;
    // Each item's place in m_draw_order: a removal or a raise unlinks it
    // without walking the list (a delete of thousands walked it twice a node).
    CoreHashTable<GuiNodalNodeBase*, CoreList<GuiNodalNodeBase*>::Node*> m_draw_order_places;
    // Every node and note still holds set_is_dirty's marks (an item's state
    // going clean, or a new node, ends this): marking again changes nothing,
    // so a removal does not walk every node once more.
    bool m_all_marked_dirty = false;
    RUzuzVec3<float> m_bg_color;
    RUzuzVec3<float> m_focus_color;
    RUzuzVec4<int> m_view_area{0, 0, 0, 0};
    RUzuzVec2<int> m_mouse_pos{0, 0};
    RUzuzVec2<int> m_mouse_pos_a{0, 0};
    RUzuzVec2<int> m_mouse_pos_b{0, 0};
    int m_view_x = 0;
    int m_view_y = 0;
    int m_zoom_factor = 1;
    float m_zoom_ratio = 1.0f;
    float m_zoom_ratio_r = 1.0f;
    RUzuzVec2<int> m_graph_mouse_pos{0, 0};
    RUzuzVec2<int> m_graph_mouse_pos_b{0, 0};
    GraphState m_state = GRAPH_STATE_IDLE;
    bool m_is_highlighting_allowed = false;
    bool m_allow_node_zoom = false;
    bool m_force_node_zoom = false;
    // The last pointer move's place (forgotten at any other event but a
    // wheel step), and whether the move being handled came to it again: such
    // a move (the pointer warped where it was before each wheel step) leaves
    // the last picture and its pick as they are, and is not drawn again.
    RUzuzVec2<int> m_last_move_pos{INT_MIN, INT_MIN};
    bool m_move_in_place = false;
    DisplayNodeLabel m_display_node_label = DISPLAY_NODE_LABEL_1;
    bool m_node_autoinsert_allowed = true;
    bool m_centered_icons = false;
    int m_link_draw_mode = 0x40;
    bool m_link_culling = false;
    short m_default_display_mode = 0;
    float m_max_zoom_ratio = 1.0f;
    float m_min_zoom_ratio = 0.01f;
    float m_zoom_simplification_ratio = 0.0f;
    bool m_is_move_issuer = false;
    RUzuzVec2<int> m_placement_cursor{50, 50};
    // A cached texture: its display list and the texture object it binds.
    struct TextureNames {
        unsigned list = 0;
        unsigned texture = 0;
    };
    CoreHashTable<TextureCache, TextureNames> m_texture_cache;
    RUzuzVec4<int> m_graph_bounding{2000000, 2000000, -2000000, -2000000};
    RUzuzVec4<int> m_selection_bounding{2000000, 2000000, -2000000, -2000000};
    bool m_fit_requested = false;
    bool m_backdrop_update_pending = false;
    CoreSet<GuiNodalNodeBase*> m_backdrop_update_requests;
    bool m_animated_fit = true;
    std::unique_ptr<AnimatedValue> m_fit_animation;
    RUzuzVec3<int> m_fit_keys[4];
    int m_fit_key_count = 0;
    bool m_drop_enabled;
    int m_drop_icon_size = 48;
    std::unique_ptr<AnimatedValue> m_drop_animation;
    bool m_drop_hover = false;
    bool m_layout_initialised = false;
    CoreVector<RUzuzVec2<int>> m_knife_path;
    CoreSet<GuiNodalLink*> m_links_cut;
    bool m_grid_snap = false;
    bool m_grid_display = true;
    bool m_magnet = false;
    int m_grid_size = 40;
    bool m_move_mode = false;
    // The grid window, made on first use; destroyed with the graph.
    GuiWidgetHandle m_grid_options;
    // The item the open context menu was made for (null: none).
    GuiNodalItem* m_menu_target = nullptr;
    bool m_minimap_enabled = true;
    int m_minimap_size = 150;
    // Per widget: two graphs (floating windows) never share a gesture.
    bool m_autoscroll_active = false;
    RUzuzVec2<int> m_autoscroll_accum{0, 0};
    RUzuzVec2<int> m_autoscroll_last{0, 0};
    int m_minimap_press = 0;
    std::vector<std::unique_ptr<FadeRecord>> m_fade_records;
    // The move under way (null item: none) and what it restores.
    GuiNodalNodeBase* m_moved_item = nullptr;
    RUzuzVec2<int> m_move_start_pos{0, 0};
    RUzuzVec2<int> m_axis_factors{1, 1};
    CoreVector<RUzuzVec2<int>> m_start_positions;
    // The nodes whose zone display modes the start positions hold (plug resize with Shift).
    CoreVector<GuiNodalNode*> m_saved_mode_nodes;
    bool m_plug_resize = false;
    CoreVector<double> m_stretch_distances;
    double m_stretch_radius = 1.0;
    RUzuzVec2<int> m_magnet_guides{0, 0};
    int16_t m_magnet_state[2] = {0, 0};
    CoreVector<GuiNodalNodeBase*> m_downstream_anchors;
    CoreVector<int> m_input_anchor_offsets;
    // Every node base made for this graph and not yet deleted: removals
    // check a reference here before reading through it.
    CoreSet<const GuiNodalNodeBase*> m_live;
};
