#pragma once
// The node of the node graph: a title header over a column of zones, an
// output anchor on its right, a plug button that folds the zones away and
// two count buttons above it; and the relay dot.
//
// A node caches three display lists (body, picking, minimap) that the graph
// rebuilds while the node's draw state asks for it. Zoomed out, a node under
// the mouse grows to its natural screen size and shrinks back once the
// mouse left ("fading"), stepped by the application's timers through a
// record the graph owns, so the node may die while a step is pending.

#include <memory>
#include <vector>

#include "qd_gui/node_graph/gui_nodal.h"
#include "qd_gui/node_graph/gui_nodal_item.h"

class GuiImage;
class GuiNodalNodeZone;
class GuiNodalNodeZoneButton;
class GuiNodalNodeZoneHeader;

namespace GuiNodalBodyShapes {
struct Body;
}

class GuiNodalNode : public GuiNodalNodeBase {
public:
    enum ZoneDisplay : int32_t { ZONE_DISPLAY_ALL = 0, ZONE_DISPLAY_CONNECTED = 1, ZONE_DISPLAY_NONE = 2 };
    GuiNodalNode(GuiNodal& graph, const CoreString& name, const int& x, const int& y, const unsigned& anchors);
    // Frees its lists; a pending fade step finds the node gone.
    ~GuiNodalNode() override;
    CORE_DECLARE_CLASS(GuiNodalNode, GuiNodalNodeBase)

    // ---- Virtual operations -------------------------------------------------------------------
    // A disabled node ignores it; otherwise the fading bits follow.
    void set_is_highlighted(const bool& on) override;
    void draw(GuiDc& dc) override;
    void _draw(GuiDc& dc) override;
    void draw_select(GuiDc& dc) override;
    void _draw_select(GuiDc& dc) override;
    void update_content(GuiDc& dc) override;
    int get_width() const override { return m_width; }
    int get_height() const override { return m_height; }
    void set_selected(bool on) override;
    void set_disabled(bool on) override;
    void set_ghost(bool on) override;
    // Followed for parts not made yet, which take the hidden state they would have had.
    void set_is_hidden(bool hidden, const bool& recursive) override;
    virtual void draw_mini(GuiDc& dc);
    virtual void _draw_mini(GuiDc& dc);
    virtual bool is_animatable() const { return m_animatable; }
    virtual void set_centered_icon(bool on);
    // Only the flag.
    void set_centered_icon() { m_centered_icon = true; }
    // Every list name becomes 0 (the lists died with their context).
    virtual void reset_gl_lists();
    // True when the last compile of the body list noted all it draws, so
    // the batch of nodes drawn whole may send its shapes with other nodes'.
    bool has_noted_body() const { return m_body_noted && m_body_shapes != nullptr; }
    // The minimap drawing last asked for when it is a plain rectangle (no
    // outline): its colour with alpha and its size.
    virtual bool get_mini_rect(RUzuzVec4<unsigned char>& colour, int& width, int& height) const;
    // True when update_content lays the node out the same at the graph's
    // present zoom as at any other: a new scale then leaves its layout and
    // asks only for its cached drawings again (text sizes and fades follow
    // the zoom).
    virtual bool has_zoom_invariant_content() const;
    // True when the picking drawing of such a node is the same at any zoom
    // (no part shown is drawn at the screen's scale there): a zoom step
    // keeps its picking list.
    bool has_zoom_invariant_picking() const;
    const GuiNodalNode* as_node() const override { return this; }

    // ---- Look ---------------------------------------------------------------------------------
    // Background, highlight and selected colours, border, right anchor and title.
    void set_color(const RUzuzVec3<unsigned char>& c);
    void set_title_normal_color(const RUzuzVec3<unsigned char>& c) { m_title_normal_color = c; }
    void set_title_selected_color(const RUzuzVec3<unsigned char>& c) { m_title_selected_color = c; }
    const RUzuzVec3<unsigned char>& get_title_bg_color() const { return *m_title_color; }
    const bool& is_centered_icon() const { return m_centered_icon; }
    void set_width(const int& w) { m_width = w; }
    void set_height(const int& h)
    {
        m_height = h;
        ++s_place_generation;
    }
    int get_min_width() const;
    int get_min_height() const;
    void set_animatable(const bool& on) { m_animatable = on; }
    const bool& get_manage_fading() const { return m_manage_fading; }
    void set_manage_fading() { m_manage_fading = !m_manage_fading; }
    const unsigned& get_fading_runtime() const { return m_fading_runtime; }
    void set_fading_runtime(const unsigned& t) { m_fading_runtime = t; }
    bool has_fading_record() const { return m_fading != nullptr; }
    void set_name(const CoreString& name);
    void set_name(const GuiNodal::GraphTextInfo& info);
    CoreString get_name() const;

    // ---- Zones ----------------------------------------------------------------------------------
    GuiNodalNodeZoneHeader* get_header() const { return m_header; }
    void set_header(GuiNodalNodeZoneHeader* header) { m_header = header; }
    // The embedded node's zones too, when there is one.
    CoreVector<GuiNodalNodeZone*> get_zones() const;
    GuiNodalNodeZone* get_zone(int i) const;
    unsigned get_zone_count() const { return m_zones.get_count(); }
    // The caller has made the zone a child.
    void add_zone(GuiNodalNodeZone& zone);
    void remove_zone(GuiNodalNodeZone& zone);
    const ZoneDisplay& get_zones_display_mode() const { return m_zone_display; }
    void set_zones_display_mode(const ZoneDisplay& mode, bool force);
    GuiNodalNodeZone* get_pass_through() const { return m_pass_through; }
    void set_pass_through(GuiNodalNodeZone* zone);
    GuiNodalNode* get_embedded_node() const { return m_embedded_node; }
    // The caller makes the node a child of this one.
    void set_embedded_node(GuiNodalNode* node);
    const bool& is_embedded() const { return m_embedded; }
    // Made when first drawn whole or asked for.
    GuiNodalNodeZoneButton* get_plug_button() const;
    void remove_plug_button();
    // The count buttons are made when first shown or asked for.
    GuiNodalNodeZoneButton* get_references_button() const;
    GuiNodalNodeZoneButton* get_dependencies_button() const;
    int get_default_input_y() const;
    void ask_dependencies_update(const bool& on) { m_dependencies_update_asked = on; }
    const bool& get_dependencies_update_asked() const { return m_dependencies_update_asked; }
    void set_dependency_count(const unsigned& n) { m_dependency_count = n; }
    const unsigned& get_dependency_count() const { return m_dependency_count; }
    void set_references_count(const unsigned& n) { m_references_count = n; }
    const unsigned& get_references_count() const { return m_references_count; }

    // ---- Display lists ---------------------------------------------------------------------------
    void cache_draw(GuiDc& dc);
    void cache_draw_select(GuiDc& dc);
    void cache_draw_mini(GuiDc& dc);
    // Notes what the minimap drawing is to be without compiling its list:
    // drawn as a rectangle in a batch, or compiled when drawn from its list.
    void note_mini_drawing();
    const int& get_body_list() const { return m_body_list; }
    const int& get_picking_list() const { return m_picking_list; }
    const int& get_minimap_list() const { return m_minimap_list; }

    // ---- Button and fading callbacks ----------------------------------------------------------------
    void on_references_activate(EventObject& sender, const CoreString& event, void* data);
    void on_dependencies_activate(EventObject& sender, const CoreString& event, void* data);
    void on_plug_button_drag(EventObject& sender, const EventObject::EventInfo& info, void* data);
    static void manage_fading(void* record);

protected:
    virtual void update_right_anchor(GuiDc& dc);
    // No rounded corner and no tab here.
    virtual GuiWidget::Roundness get_roundness(bool for_picking) const;
    void compute_size();
    void on_child_deleted(GuiNodalNodeBase& child) override;
    // The count buttons, hidden while their counts are 0.
    void make_late_parts() override;
    // The side anchors' records while they are not made.
    LateAnchor* get_late_anchor(const NodeAnchor& side) override
    {
        return side == NODE_ANCHOR_LEFT ? &m_late_left : side == NODE_ANCHOR_RIGHT ? &m_late_right : nullptr;
    }
    GuiImage* m_side_image = nullptr;
    int m_width = 0;
    int m_height = 0;

private:
    friend class GuiNodal;
    friend class GuiNodalNodeZoneHeader;
    friend class GuiNodalWholeBatch;
    // What draw does before the node's own drawing: false (the node marked
    // dirty) without a body list.
    bool begin_draw();
    // The plug button the header's late parts stand for, laid out as the last update left it.
    void make_plug_button();
    bool has_plug_button() const;
    // Compiles fill into the list, making one when it names none; false when none could be made.
    bool compile(int& list, void (GuiNodalNode::*fill)(GuiDc&), GuiDc& dc);
    // The body list compiled where its last compile only noted the body:
    // false (the node marked dirty) when it could not be.
    bool compile_stale_body(GuiDc& dc);
    void mark_dirty();
    void dirty_incoming_links();
    // One fade step; false once the fade is over (the record is then freed).
    bool step_fading();

    // Packed by size, pointers first: a graph may hold 10^5 nodes.
    GuiNodalNodeZoneHeader* m_header = nullptr;
    // What the body list draws, noted as it was compiled (while m_body_noted).
    std::unique_ptr<GuiNodalBodyShapes::Body> m_body_shapes;
    GuiNodal::FadeRecord* m_fading = nullptr;
    const RUzuzVec3<unsigned char>* m_title_color = nullptr;
    GuiNodalNodeZoneButton* m_plug_button = nullptr;
    GuiNodalNodeZone* m_pass_through = nullptr;
    GuiNodalNode* m_embedded_node = nullptr;
    GuiNodalNodeZoneButton* m_references_button = nullptr;
    GuiNodalNodeZoneButton* m_dependencies_button = nullptr;
    CoreVector<GuiNodalNodeZone*> m_zones;
    // scale_free_parts of the node at a tree generation (0: never asked).
    mutable uint64_t m_scale_free_generation = 0;
    ZoneDisplay m_zone_display = ZONE_DISPLAY_ALL;
    ZoneDisplay m_saved_zone_display = ZONE_DISPLAY_ALL;
    int m_body_list = -1;
    int m_picking_list = -1;
    int m_minimap_list = -1;
    // What the minimap list was compiled from: a list still valid with the
    // same drawing is kept, not compiled again at every update.
    struct MiniDrawing {
        int width = 0, height = 0;
        unsigned alpha = 0;
        RUzuzVec3<unsigned char> bg, outline;
        bool ghost = false, outlined = false;
        bool operator==(const MiniDrawing& other) const
        {
            return bg == other.bg && outline == other.outline && width == other.width && height == other.height &&
                   alpha == other.alpha && ghost == other.ghost && outlined == other.outlined;
        }
    };
    MiniDrawing m_minimap_drawing;
    MiniDrawing get_mini_drawing() const;
    // The drawing last asked for (by note_mini_drawing or cache_draw_mini).
    MiniDrawing m_noted_mini_drawing;
    int m_min_screen_width = 100;
    int m_min_screen_height = 16;
    int m_fade_steps = 30;
    int m_fade_duration = 100;
    unsigned m_fading_runtime = 0;
    unsigned m_last_fade_step = 0;
    int m_fade_out_delay = 500;
    float m_last_zoom_ratio;
    unsigned m_dependency_count = 0;
    unsigned m_references_count = 0;
    // The plug button's scale and place from the last update, while it is not made.
    float m_plug_scale = 1.0f;
    RUzuzVec2<int> m_plug_pos{0, 0};
    LateAnchor m_late_left;
    LateAnchor m_late_right;
    RUzuzVec3<unsigned char> m_title_normal_color;
    RUzuzVec3<unsigned char> m_title_selected_color;
    bool m_auto_display_change = false;
    bool m_centered_icon = false;
    // Set by a zoom step that left the node's layout and picking drawing:
    // its picking list is not compiled again (until its next update).
    bool m_keep_picking_list = false;
    mutable bool m_scale_free = false;
    bool m_mini_drawing_noted = false;
    // While the body list is compiled: its header's end is drawn after it.
    bool m_compiling_body = false;
    // The body list's drawings noted at its last compile hold all it draws.
    bool m_body_noted = false;
    // While the body is noted without its list compiled.
    bool m_noting_only = false;
    // The body list does not hold the body last noted: compiled when drawn.
    bool m_body_list_stale = false;
    bool m_manage_fading = false;
    bool m_animatable = true;
    bool m_embedded = false;
    bool m_dependencies_update_asked = false;
    // The hidden state the count buttons have while not made yet.
    bool m_late_buttons_hidden = false;
};

// A relay point on links: a round node whose position is its centre and
// whose size is its diameter, with an input anchor on the left and an
// output anchor on the right, both at the centre. Hovered, it shows a ring
// whose left and right quarters pick the input and output anchors.
class GuiNodalDot : public GuiNodalNode {
public:
    GuiNodalDot(GuiNodal& graph, const unsigned& anchors, const int& size);
    CORE_DECLARE_CLASS(GuiNodalDot, GuiNodalNode)

    void draw(GuiDc& dc) override;
    void draw_select(GuiDc& dc) override;
    void update_content(GuiDc& dc) override;
    int get_width() const override { return m_size; }
    int get_height() const override { return m_size; }
    void set_center(const RUzuzVec2<int>& center) override;
    RUzuzVec2<int> get_center() override { return get_local_pos(); }
    void get_bbox(RUzuzVec2<int>& min, RUzuzVec2<int>& max) const override;
    // (x, y) is the top-left corner.
    void move_to(const int& x, const int& y) override;
    bool can_begin_link_creation() override;
    bool can_begin_link_destruction(const GuiNodalLink& link) override;
    void draw_mini(GuiDc& dc) override;
    // Sized and picked in screen units.
    bool has_zoom_invariant_content() const override { return false; }
    bool get_mini_rect(RUzuzVec4<unsigned char>&, int&, int&) const override { return false; }
    // One size is both the width and the height: either changes the height.
    virtual void set_width(const int& w)
    {
        m_size = w;
        ++s_place_generation;
    }
    virtual void set_height(const int& h)
    {
        m_size = h;
        ++s_place_generation;
    }
    virtual void set_origin(const RUzuzVec2<int>& origin) { set_local_pos(origin); }

    // The node feeding the dot through any chain of dots; null without an
    // input link, or when the chain runs into a dot met before (a cycle).
    GuiNodalNode* get_input_node() const;
    // The first ancestor that is not a dot, when it is a node.
    GuiNodalNode* get_parent_node() const;
    // Components 0 to 1; selected and highlighted a quarter brighter.
    void set_color(const RUzuzVec3<double>& rgb);
    using GuiNodalNode::set_color;
    // The square picked while not hovered: left, right, bottom, top around the centre (y up).
    const RUzuzVec4<int>& get_pick_square() const { return m_pick; }

protected:
    void update_right_anchor(GuiDc& dc) override;
    // The node's cached drawings are not used: a dot draws directly.
    void _draw(GuiDc&) override {}
    void _draw_select(GuiDc&) override {}
    void _draw_mini(GuiDc&) override {}

private:
    // Half the size, rounded half away from zero.
    int get_radius() const;
    // The minimap and pick scale: one screen pixel a unit when screen-sized.
    float get_screen_factor() const;
    int m_size;
    RUzuzVec4<int> m_pick{0, 0, 0, 0};
};

// The minimap drawings of nodes that are plain rectangles, sent to the GL as
// one batch of quads in the order they come (a display-list call each cost
// more than the rest of a frame of thousands of far-out nodes). Any other
// drawing waits for close.
class GuiNodalMiniBatch {
public:
    GuiNodalMiniBatch() = default;
    ~GuiNodalMiniBatch() { close(); }
    GuiNodalMiniBatch(const GuiNodalMiniBatch&) = delete;
    GuiNodalMiniBatch& operator=(const GuiNodalMiniBatch&) = delete;
    // False (nothing kept) when the node's drawing is not a plain rectangle.
    bool add(const GuiNodalNode& node);
    // Sends what was kept.
    void close();

private:
    // Sent, and the GL flushed, each time this many are kept.
    static constexpr size_t s_flushed_rects = 8192;
    struct Rect {
        RUzuzVec4<unsigned char> colour;
        int x = 0, y = 0, width = 0, height = 0;
    };
    std::vector<Rect> m_rects;
};

namespace GuiGlPlacedGlyphs {
struct Run;
}

// Top-level nodes drawn whole whose header's end (the large label, the icons
// after it) is drawn after the body list, kept to be drawn in layers: each
// node after every earlier node whose drawing's bounds meet its own, so each
// pixel meets the drawings in the order the nodes come. A layer's body lists
// are called one after the other, then its ends pass by pass (all labels as
// one draw, then each icon of the ends), as texturing switched on and off
// around every end made the software renderer copy its fragment state. Any
// other drawing waits for close.
class GuiNodalWholeBatch {
public:
    explicit GuiNodalWholeBatch(GuiDc& dc);
    ~GuiNodalWholeBatch();
    GuiNodalWholeBatch(const GuiNodalWholeBatch&) = delete;
    GuiNodalWholeBatch& operator=(const GuiNodalWholeBatch&) = delete;
    // False (nothing kept, nothing drawn) when the node is not drawn this way.
    bool add(GuiNodalNode& node);
    // Draws what was kept.
    void close();

private:
    // Bounds in clip coordinates: x0, y0, x1, y1.
    struct Box {
        float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
        void add(const Box& other);
        bool meets(const Box& other) const;
    };
    struct Label {
        size_t first = 0, count = 0;  // of m_corners
        unsigned texture = 0;
        RUzuzVec4<unsigned char> colour;
    };
    struct Kept {
        GuiNodalNode* node = nullptr;
        Box box;
        unsigned layer = 0;
        size_t first_label = 0;  // of m_labels, one a label drawing of the end
    };
    bool body_box(const GuiNodalNode& node, Box& box) const;
    // The end's drawing of that index: a label joins runs (sent when the
    // atlas changes or an icon comes), an icon is drawn.
    void draw_end(const Kept& kept, const unsigned& drawing, std::vector<GuiGlPlacedGlyphs::Run>& runs,
                  unsigned& texture);
    GuiDc& m_dc;
    // The graph's projection and viewport, read at the first node kept.
    bool m_frame_plain = false;
    double m_sx = 0.0, m_sy = 0.0, m_tx = 0.0, m_ty = 0.0, m_px = 0.0, m_py = 0.0;
    std::vector<Kept> m_kept;
    std::vector<Label> m_labels;
    // The labels' glyph corners, placed as the GL would place them, and the
    // kept boxes by the cells they touch.
    struct Corners;
    std::unique_ptr<Corners> m_corners;
};
