#pragma once
// The base of everything the node-graph widget shows and picks
// (GuiNodalItem), and of every rectangular item: nodes, their zones, dots,
// backdrops, notes and subnets (GuiNodalNodeBase).
//
// Positions are whole graph units growing right and down; drawing negates
// y. A node owns its children (zones, anchors, embedded nodes), never its
// links. A change of state marks the item dirty up to its top-level node.
// GUI thread only.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_events/event_object.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_math/ruzuz_vec.h"

class GuiDc;
class GuiNodal;
class GuiNodalLink;
class GuiNodalNode;
class GuiNodalNodeZoneAnchor;
class GuiNodalNodeZoneText;

class GuiNodalItem : public EventObject {
public:
    // Dirty: the content is to be updated; clean: updated, its cached drawings
    // to be rebuilt; cached: those are current.
    enum ItemDrawState : uint32_t { ITEM_DRAW_STATE_DIRTY = 0, ITEM_DRAW_STATE_CLEAN = 1, ITEM_DRAW_STATE_CACHED = 2 };

    explicit GuiNodalItem(GuiNodal& graph);
    GuiNodalItem(const GuiNodalItem&) = delete;
    GuiNodalItem& operator=(const GuiNodalItem&) = delete;
    ~GuiNodalItem() override;
    CORE_DECLARE_CLASS(GuiNodalItem, EventObject)

    virtual void set_is_highlighted(const bool& on) = 0;
    virtual bool get_is_highlighted() const = 0;
    virtual void set_draw_state(const ItemDrawState& state);
    const ItemDrawState& get_draw_state() const { return m_draw_state; }
    bool get_is_dirty() const { return m_draw_state == ITEM_DRAW_STATE_DIRTY; }

    const RUzuzVec3<unsigned char>& get_bg_highlight_color() const { return m_bg_highlight_color; }
    void set_bg_highlight_color(const RUzuzVec3<unsigned char>& c) { m_bg_highlight_color = c; }
    const RUzuzVec3<unsigned char>& get_bg_normal_color() const { return m_bg_normal_color; }
    void set_bg_normal_color(const RUzuzVec3<unsigned char>& c) { m_bg_normal_color = c; }
    const RUzuzVec3<unsigned char>& get_bg_disabled_color() const { return m_bg_disabled_color; }
    void set_bg_disabled_color(const RUzuzVec3<unsigned char>& c) { m_bg_disabled_color = c; }
    const RUzuzVec3<unsigned char>& get_bg_selected_color() const { return m_bg_selected_color; }
    void set_bg_selected_color(const RUzuzVec3<unsigned char>& c) { m_bg_selected_color = c; }
    void set_bg_colors(const RUzuzVec3<unsigned char>& normal, const RUzuzVec3<unsigned char>& highlight,
                       const RUzuzVec3<unsigned char>& selected);
    const RUzuzVec3<unsigned char>& get_bg_color() const { return *m_bg_color; }
    // The caller keeps the colour alive.
    void set_bg_color(const RUzuzVec3<unsigned char>& c) { m_bg_color = &c; }

    const bool& get_is_culled() const { return m_culled; }
    void set_is_culled(const bool& culled) { m_culled = culled; }
    GuiNodal& get_graph() const { return *m_graph; }
    const RUzuzVec3<unsigned char>& get_select_color() const { return m_select_color; }
    // A fresh picking colour, registered with the graph.
    void set_selectable();

protected:
    // The graph's note that every node is marked dirty stops holding.
    void drop_graph_dirty_mark();

private:
    friend class GuiNodal;
    // Packed without holes: a graph of 10^5 objects holds some 700,000 items.
    ItemDrawState m_draw_state = ITEM_DRAW_STATE_DIRTY;
    RUzuzVec3<unsigned char> m_bg_highlight_color{255, 255, 255};
    RUzuzVec3<unsigned char> m_bg_normal_color{255, 255, 255};
    RUzuzVec3<unsigned char> m_bg_disabled_color{255, 255, 255};
    RUzuzVec3<unsigned char> m_bg_selected_color{255, 255, 255};
    RUzuzVec3<unsigned char> m_select_color{0, 0, 0};
    bool m_culled = false;
    const RUzuzVec3<unsigned char>* m_bg_color = &m_bg_normal_color;
    GuiNodal* m_graph;
};

class GuiNodalNodeBase : public GuiNodalItem {
public:
    enum NodeState : uint32_t {
        NODE_STATE_SELECTED = 1,
        NODE_STATE_HIGHLIGHTED = 2,
        NODE_STATE_DISABLED = 4,
        NODE_STATE_FADING_IN = 8,
        NODE_STATE_FADING_IN_DELAYED = 16,
        NODE_STATE_FADING_OUT = 32,
        NODE_STATE_FADING_OUT_DELAYED = 64,
        NODE_STATE_SIMPLIFIED = 128,
        NODE_STATE_HIDDEN = 256,
        NODE_STATE_PRESELECTED = 512,
        NODE_STATE_MOVING = 1024,
        NODE_STATE_COLLAPSED = 2048,
        NODE_STATE_GHOST = 4096
    };
    enum NodeAnchor : uint32_t {
        NODE_ANCHOR_LEFT = 1,
        NODE_ANCHOR_RIGHT = 2,
        NODE_ANCHOR_SIDES = 3,
        NODE_ANCHOR_UP = 4,
        NODE_ANCHOR_BOTTOM = 8,
        NODE_ANCHOR_ALL = 15,
        NODE_ANCHOR_ABSOLUTE = 16
    };

    static unsigned m_ghost_alpha;
    static unsigned m_passthrough_alpha;

    GuiNodalNodeBase(GuiNodalNodeBase* parent, GuiNodal& graph, const int& x, const int& y, const unsigned& anchors);
    // Deletes the children and leaves the parent's children list.
    ~GuiNodalNodeBase() override;
    CORE_DECLARE_CLASS(GuiNodalNodeBase, GuiNodalItem)

    // ---- Virtual operations, in table order ----------------------------------------------------
    void set_is_highlighted(const bool& on) override;
    bool get_is_highlighted() const override { return (m_states & NODE_STATE_HIGHLIGHTED) != 0; }
    void set_draw_state(const ItemDrawState& state) override;
    virtual void draw(GuiDc& dc) = 0;
    virtual void _draw(GuiDc& dc) { draw(dc); }
    virtual void draw_select(GuiDc& dc) = 0;
    virtual void _draw_select(GuiDc& dc) { draw_select(dc); }
    // The item as a node, null for zones, anchors, buttons and the rest: a
    // type test cheaper than a cast down the zones' deep hierarchy.
    virtual const GuiNodalNode* as_node() const { return nullptr; }
    // True for zones (GuiNodalNodeZone and what derives from it), as cheaply.
    virtual bool is_zone() const { return false; }
    // The same for anchors and buttons, and the item as a text zone: a
    // node's layout asks them of each of its parts.
    virtual bool is_anchor() const { return false; }
    virtual bool is_button() const { return false; }
    virtual GuiNodalNodeZoneText* as_zone_text() { return nullptr; }
    virtual void update_content(GuiDc& dc) = 0;
    virtual int get_width() const = 0;
    virtual int get_height() const = 0;
    virtual void set_center(const RUzuzVec2<int>& center);
    virtual RUzuzVec2<int> get_center();
    virtual void get_bbox(RUzuzVec2<int>& min, RUzuzVec2<int>& max) const;
    virtual int get_in_link_x() const;
    virtual int get_in_link_y() const;
    virtual int get_out_link_x() const;
    virtual int get_out_link_y() const;
    virtual void set_selected(bool on);
    virtual void set_is_preselected(const bool& on);
    virtual void set_disabled(bool on);
    virtual void set_ghost(bool on);
    virtual void move(const int& dx, const int& dy);
    virtual void move_to(const int& x, const int& y);
    virtual void set_is_hidden(bool hidden, const bool& recursive);
    virtual bool can_begin_link_creation() { return true; }
    virtual bool can_begin_link_destruction(const GuiNodalLink&) { return true; }

    // ---- Tree -------------------------------------------------------------------------------
    GuiNodalNodeBase* get_parent() const { return m_parent; }
    // Appends to the new parent's children; callers moving a node call
    // remove_child on the former parent first.
    void set_parent(GuiNodalNodeBase* parent);
    // The nearest ancestor that is a GuiNodalNode.
    GuiNodalNodeBase* get_parent_node() const;
    // A node's parts left for later (see make_late_parts) are made first.
    const CoreVector<GuiNodalNodeBase*>& get_children() const
    {
        if (m_late_anchors) const_cast<GuiNodalNodeBase*>(this)->make_late_anchors();
        if (m_late_parts) const_cast<GuiNodalNodeBase*>(this)->make_late_parts();
        return m_children;
    }
    // The children made so far, for walks that pass over what a late part
    // would be: hidden, without links, neither drawn nor picked.
    const CoreVector<GuiNodalNodeBase*>& get_made_children() const { return m_children; }
    void add_child(GuiNodalNodeBase* child)
    {
        m_children.add(child);
        ++s_tree_generation;
    }
    // The first equal entry; the last one takes its place.
    void remove_child(GuiNodalNodeBase* child);
    bool is_child_of(const GuiNodalNodeBase* node) const;
    // Changes with every change of any item's children or screen sizing:
    // what a node caches about its parts holds while it stays the same.
    static uint64_t get_tree_generation() { return s_tree_generation; }
    // Changes with every change of any item's local place, of a node's
    // height or parent, or of a graph's node set: what is worked out from
    // the nodes' places holds while it stays the same.
    static uint64_t get_place_generation() { return s_place_generation; }

    // ---- Links --------------------------------------------------------------------------------
    const CoreVector<GuiNodalLink*>& get_links() const { return m_links; }
    unsigned get_links_count() const { return m_links.get_count(); }
    // Null at or past the count.
    GuiNodalLink* get_link(int i) const;
    void add_link(GuiNodalLink* link) { m_links.add(link); }
    void remove_link(GuiNodalLink* link);
    void remove_links() { m_links.remove_all(); }
    void get_connexity(CoreVector<GuiNodalLink*>& out) const;
    void get_connexity_from(CoreVector<GuiNodalLink*>& out) const;
    void get_connexity_to(CoreVector<GuiNodalLink*>& out) const;
    void dirty_links();

    // ---- States --------------------------------------------------------------------------------
    const uint32_t& get_states() const { return m_states; }
    bool get_state_is_active(const uint32_t& state) const { return (m_states & state) == state; }
    void activate_state(const uint32_t& state) { m_states |= state; }
    void desactivate_state(const uint32_t& state) { m_states &= ~state; }
    bool get_is_selected() const { return (m_states & NODE_STATE_SELECTED) != 0; }
    bool get_is_disabled() const { return (m_states & NODE_STATE_DISABLED) != 0; }
    bool get_is_hidden() const { return (m_states & NODE_STATE_HIDDEN) != 0; }
    bool get_is_preselected() const { return (m_states & NODE_STATE_PRESELECTED) != 0; }
    bool get_is_ghost() const { return (m_states & NODE_STATE_GHOST) != 0; }
    bool is_collapsed() const { return (m_states & NODE_STATE_COLLAPSED) != 0; }
    void set_collapsed(const bool& on);
    bool get_is_fading() const { return (m_states & (8u | 16u | 32u | 64u)) != 0; }
    bool get_is_fading_in() const { return (m_states & (8u | 16u)) != 0; }
    bool get_is_fading_out() const { return (m_states & 32u) != 0; }

    // ---- Look ------------------------------------------------------------------------------------
    const int& get_border_size() const { return m_border_size; }
    void set_border_size(const int& size) { m_border_size = size; }
    // A disabled node's is (10, 10, 10) whatever was set.
    const RUzuzVec3<unsigned char>& get_border_color() const;
    void set_border_color(const RUzuzVec3<unsigned char>& c) { m_border_color = c; }
    const float& get_scale() const { return m_scale; }
    void set_scale(const float& scale);
    const bool& is_screen_size() const { return m_screen_size; }
    void set_screen_size(const bool& on)
    {
        if (on != m_screen_size) ++s_tree_generation;
        m_screen_size = on;
    }
    const int& get_computed_width() const { return m_computed_width; }
    void set_computed_width(const int& w) { m_computed_width = w; }
    const int& get_computed_height() const { return m_computed_height; }
    void set_computed_height(const int& h) { m_computed_height = h; }
    const bool& get_propagate_highlight() const { return m_propagate_highlight; }
    void set_propagate_highlight(const bool& on) { m_propagate_highlight = on; }
    const RUzuzVec3<unsigned char>& get_text_normal_color() const { return m_text_normal_color; }
    void set_text_normal_color(const RUzuzVec3<unsigned char>& c) { m_text_normal_color = c; }
    const RUzuzVec3<unsigned char>& get_text_selected_color() const { return m_text_selected_color; }
    void set_text_selected_color(const RUzuzVec3<unsigned char>& c) { m_text_selected_color = c; }
    const RUzuzVec3<unsigned char>& get_text_disabled_color() const { return m_text_disabled_color; }
    void set_text_disabled_color(const RUzuzVec3<unsigned char>& c) { m_text_disabled_color = c; }
    const RUzuzVec3<unsigned char>& get_text_highlight_color() const { return m_text_highlight_color; }
    void set_text_highlight_color(const RUzuzVec3<unsigned char>& c) { m_text_highlight_color = c; }
    const RUzuzVec3<unsigned char>& get_text_color() const { return *m_text_color; }

    // ---- Positions -------------------------------------------------------------------------------
    const RUzuzVec2<int>& get_local_pos() const { return m_local_pos; }
    const int& get_local_x() const { return m_local_pos.x; }
    const int& get_local_y() const { return m_local_pos.y; }
    void set_local_pos(const RUzuzVec2<int>& p)
    {
        m_local_pos = p;
        m_world_pos_dirty = true;
        ++s_place_generation;
    }
    void set_local_pos(const int& x, const int& y) { set_local_pos(RUzuzVec2<int>(x, y)); }
    void set_local_x(const int& x) { set_local_pos(x, m_local_pos.y); }
    void set_local_y(const int& y) { set_local_pos(m_local_pos.x, y); }
    const RUzuzVec2<int>& get_world_pos() const { return m_world_pos; }
    const int& get_world_x() const { return m_world_pos.x; }
    const int& get_world_y() const { return m_world_pos.y; }
    void set_world_pos(const RUzuzVec2<int>& p) { m_world_pos = p; }
    void set_world_x(const int& x) { m_world_pos.x = x; }
    void set_world_y(const int& y) { m_world_pos.y = y; }
    const bool& get_world_pos_is_dirty() const { return m_world_pos_dirty; }
    void set_world_pos_is_dirty(const bool& dirty)
    {
        m_world_pos_dirty = dirty;
        if (!dirty) drop_graph_dirty_mark();
    }
    void compute_world_pos();
    const RUzuzVec2<int>& get_delta_out_link() const { return m_delta_out_link; }
    void set_delta_out_link(const int& dx, const int& dy) { m_delta_out_link = RUzuzVec2<int>(dx, dy); }
    const RUzuzVec2<int>& get_delta_in_link() const { return m_delta_in_link; }
    void set_delta_in_link(const int& dx, const int& dy) { m_delta_in_link = RUzuzVec2<int>(dx, dy); }
    int get_default_input_dx() const { return 3; }

    // ---- Anchors ---------------------------------------------------------------------------------
    bool get_anchor_is_active(const uint32_t& side) const { return (m_anchors & side) == side; }
    const uint32_t& get_anchors() const { return m_anchors; }
    void activate_anchor(const NodeAnchor& side);
    void desactivate_anchor(const NodeAnchor& side);
    // An anchor left for later (see set_late_anchors) is made when asked for.
    GuiNodalNodeZoneAnchor* get_left_anchor() const { return get_anchor(NODE_ANCHOR_LEFT); }
    GuiNodalNodeZoneAnchor* get_right_anchor() const { return get_anchor(NODE_ANCHOR_RIGHT); }
    GuiNodalNodeZoneAnchor* get_up_anchor() const { return get_anchor(NODE_ANCHOR_UP); }
    GuiNodalNodeZoneAnchor* get_bottom_anchor() const { return get_anchor(NODE_ANCHOR_BOTTOM); }
    // Null for any value but 1, 2, 4, 8.
    GuiNodalNodeZoneAnchor* get_anchor(const NodeAnchor& side) const
    {
        if (m_late_anchors & side) const_cast<GuiNodalNodeBase*>(this)->make_late_anchor(side);
        return get_made_anchor(side);
    }
    void set_anchor_disabled(bool on);
    void set_anchors_color(const RUzuzVec3<unsigned char>& c);

    // ---- Statics -----------------------------------------------------------------------------------
    static void compute_border_color(const RUzuzVec3<double>& rgb, RUzuzVec3<unsigned char>& out);
    // Sets the GL colour: pass-through alpha, else ghost alpha, else opaque.
    static void adjust_color(RUzuzVec3<unsigned char> color, bool ghost, bool pass_through);
    static CoreString get_node_state_name(const NodeState& state);
    static CoreString get_node_anchor_name(const NodeAnchor& anchor);

    // GL vertices of a rectangle from (x, y) (GL coordinates, y up) to
    // (x + w, y - h), its corners stepped by one screen pixel per bit of
    // corners (GuiWidget::Roundness), tabs above for bits 16 and 32.
    void draw_round_rect(const GuiWidget::Roundness& corners, const int& x, const int& y, const int& w, const int& h,
                         const bool& filled) const;
    // The corner step of draw_round_rect: one screen pixel in graph units.
    int get_corner_step() const;

protected:
    friend class GuiNodal;
    static inline uint64_t s_place_generation = 1;
    // A child was deleted on its own (not by this node's destructor).
    virtual void on_child_deleted(GuiNodalNodeBase&) {}
    // Makes the parts a node left for later (a node of 10^5 would otherwise
    // hold parts it never shows); an override calls this one first.
    virtual void make_late_parts() { m_late_parts = 0; }
    void set_late_parts() { m_late_parts = 1; }
    bool has_late_parts() const { return m_late_parts != 0; }
    // Moves a child to the place it has in the list.
    void move_child_to(GuiNodalNodeBase& child, unsigned index);

    // What an anchor not made yet would hold beyond a fresh one: a graph of
    // 10^5 objects held 300,000 anchors it never showed. The item keeps it
    // up to date through the calls that reach its anchors (states, colour,
    // layout, world positions), and the anchor made from it is the one those
    // calls would have left.
    struct LateAnchor {
        RUzuzVec2<int> local_pos{0, 0};
        RUzuzVec2<int> world_pos{0, 0};
        float scale = 1.0f;
        // The pick radius of its last update (select zone -r-5, r+5, -r-1, r+1).
        int select_radius = 0;
        RUzuzVec3<unsigned char> bg_normal{255, 255, 255};
        // Hidden, ghost, disabled and preselected bits.
        uint16_t states = 0;
        // The item's colour scheme when it was made (see the palettes in the source).
        uint16_t palette = 0;
        // Which colours the current ones are: normal, highlight, selected,
        // disabled for the background; normal, selected, disabled, highlight for the text.
        uint8_t bg_kind = 0;
        uint8_t text_kind = 0;
        uint8_t draw_state = ITEM_DRAW_STATE_DIRTY;
        bool world_pos_dirty = true;
        bool updated = false;
        // A node's output: sized 10, half circle at 270, in screen units when screen_size.
        bool output = false;
        bool screen_size = false;
        bool propagate_highlight = false;
    };
    // The record of a side left for later; only items that leave anchors for
    // later keep records.
    virtual LateAnchor* get_late_anchor(const NodeAnchor&) { return nullptr; }
    // Leaves the anchors of the sides for later; each side needs a record.
    // Called from a constructor, where the anchors would have been made.
    void set_late_anchors(const unsigned& sides);
    bool is_late_anchor(const NodeAnchor& side) const { return (m_late_anchors & side) != 0; }
    // The anchor of the side as made so far, null while left for later.
    GuiNodalNodeZoneAnchor* get_made_anchor(const NodeAnchor& side) const;
    // Every anchor of the item and of its parts left for later, nested nodes
    // apart: before a drawing of them all.
    void make_late_anchors_within();
    // Marks the item and those above dirty, as a change of an anchor does.
    void dirty_from_anchor();

private:
    void make_late_anchor(const NodeAnchor& side);
    void make_late_anchors();
    // Calls f on the record of each side left for later.
    template <class F>
    void late_anchors_do(F&& f)
    {
        for (const NodeAnchor side : {NODE_ANCHOR_LEFT, NODE_ANCHOR_RIGHT, NODE_ANCHOR_UP, NODE_ANCHOR_BOTTOM})
            if (m_late_anchors & side)
                if (LateAnchor* a = get_late_anchor(side)) f(*a);
    }
    void anchors_do(void (*f)(GuiNodalNodeZoneAnchor&, void*), void* data) const;
    static inline uint64_t s_tree_generation = 1;
    // The current colours follow the state bits.
    // Packed as the item's members: words, then pointers, then bytes.
    GuiNodalNodeBase* m_parent = nullptr;
    CoreVector<GuiNodalNodeBase*> m_children;
    CoreVector<GuiNodalLink*> m_links;
    uint32_t m_states = 0;
    int m_border_size = 5;
    float m_scale = 1.0f;
    int m_computed_width = 0;
    int m_computed_height = 0;
    uint32_t m_anchors = 0;
    RUzuzVec2<int> m_local_pos;
    RUzuzVec2<int> m_world_pos{0, 0};
    RUzuzVec2<int> m_delta_out_link{0, 0};
    RUzuzVec2<int> m_delta_in_link{0, 0};
    GuiNodalNodeZoneAnchor* m_left_anchor = nullptr;
    GuiNodalNodeZoneAnchor* m_right_anchor = nullptr;
    GuiNodalNodeZoneAnchor* m_up_anchor = nullptr;
    GuiNodalNodeZoneAnchor* m_bottom_anchor = nullptr;
    const RUzuzVec3<unsigned char>* m_text_color = &m_text_normal_color;
    RUzuzVec3<unsigned char> m_border_color{10, 10, 10};
    RUzuzVec3<unsigned char> m_text_normal_color;
    RUzuzVec3<unsigned char> m_text_selected_color;
    RUzuzVec3<unsigned char> m_text_disabled_color;
    RUzuzVec3<unsigned char> m_text_highlight_color;
    // In one byte: the parts left for later, and the sides whose anchors are.
    uint8_t m_late_parts : 1 = 0;
    uint8_t m_late_anchors : 4 = 0;
    bool m_screen_size = false;
    bool m_propagate_highlight = false;
    bool m_world_pos_dirty = true;
};
