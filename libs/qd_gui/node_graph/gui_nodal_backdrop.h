#pragma once
// The grouping items of the node graph: backdrops (titled frames laid
// behind the items of their body, nested in trees of backdrops), notes
// (sticky texts) and subnets (ellipses that hide the items collapsed into
// them). None owns the items it lists; the graph owns them all.

#include "qd_base/core_set.h"
#include "qd_base/core_vector.h"
#include "qd_gui/node_graph/gui_nodal_item.h"
#include "qd_math/ruzuz_bbox.h"

class GuiNodalNode;
class GuiNodalNodeZoneButton;
class GuiNodalNodeZoneHeader;
class GuiNodalNodeZoneText;

class GuiNodalBackdrop : public GuiNodalNodeBase {
public:
    GuiNodalBackdrop(GuiNodal& graph, const CoreString& title, const int& x, const int& y);
    // Frees the content set only: the graph disconnects the backdrop first.
    ~GuiNodalBackdrop() override;
    CORE_DECLARE_CLASS(GuiNodalBackdrop, GuiNodalNodeBase)

    void draw(GuiDc& dc) override;
    void draw_select(GuiDc& dc) override;
    void update_content(GuiDc& dc) override;
    int get_width() const override { return m_width; }
    int get_height() const override { return m_height; }
    // The content that is not selected moves along (the selection moves itself).
    void move(const int& dx, const int& dy) override;
    void move_to(const int& x, const int& y) override;
    virtual void set_width(const int& w) { m_width = w; }
    virtual void set_height(const int& h) { m_height = h; }
    virtual void set_origin(const RUzuzVec2<int>& origin) { set_local_pos(origin); }
    virtual void set_geometry(const RUzuzVec2<int>& origin, int width, int height, bool);
    virtual void set_title(const CoreString& title);
    virtual void draw_mini(GuiDc& dc);
    // Lays the content out inside the body, then fits around it.
    virtual void layout();

    CoreString get_title() const;
    GuiNodalNodeZoneHeader* get_header() const { return m_header; }
    GuiNodalNodeZoneButton* get_resize_grip() const { return m_resize_grip; }
    GuiNodalNodeZoneButton* get_lock_button() const { return m_lock_button; }
    // The body under the header, graph coordinates with y down (min x, min y, max x, max y).
    const RUzuzBbox2<int>& get_content_frame() const { return m_content_frame; }
    // Components 0 to 1; selected and highlighted a quarter brighter.
    void set_color(const RUzuzVec3<double>& rgb);
    void autofit(bool);

    // ---- Content ----------------------------------------------------------------------------------
    const CoreSet<GuiNodalNodeBase*>& get_content() const { return m_content; }
    void add_to_content(GuiNodalNodeBase* node);
    // The last entry takes its place.
    void remove_from_content(GuiNodalNodeBase* node);
    bool is_in_content(const GuiNodalNodeBase* node) const;
    // A copy of items, then autofit.
    void set_content(const CoreSet<GuiNodalNodeBase*>& items);
    // Every node, note and subnet below this backdrop, nested ones included.
    void get_node_hierarchy(CoreSet<GuiNodalNodeBase*>& out, bool include_self);
    const bool& is_content_locked() const { return m_content_locked; }
    void set_content_locked(bool locked);
    GuiNodalBackdrop* get_parent_backdrop() const { return m_parent_backdrop; }
    void set_parent_backdrop(GuiNodalBackdrop* parent) { m_parent_backdrop = parent; }

    // ---- Hierarchy ------------------------------------------------------------------------------------
    // The item leaves this tree, then lands in the innermost unlocked
    // backdrop of the tree whose body holds its box. Nothing while locked.
    void check_content(GuiNodalNode& node);
    void check_content(const CoreSet<GuiNodalNodeBase*>& items);
    // The node goes into the first tree (of unlocked roots) whose body holds it.
    static void check_hierarchies(GuiNodalNode& node, const CoreSet<GuiNodalBackdrop*>& backdrops);
    // Hands the content to the parent backdrop and leaves the tree; the root of the tree.
    GuiNodalBackdrop* disconnect_from_hierarchy();
    // Roots not selected, then selected roots, each above its parent.
    static void draw_hierarchies(GuiDc& dc, CoreSet<GuiNodalBackdrop*>& backdrops);
    static void pick_hierarchies(GuiDc& dc, const CoreSet<GuiNodalBackdrop*>& backdrops);
    static void debug_hierarchies(CoreString label, const CoreSet<GuiNodalBackdrop*>& backdrops);

    void on_lock_button(EventObject& sender, const CoreString& event, void* data);
    void on_resize(EventObject& sender, const EventObject::EventInfo& info, void* data);

private:
    GuiNodalBackdrop* get_root();
    bool check_root(GuiNodalNodeBase& node, const RUzuzBbox2<int>& box);
    void remove_node_from_hierarchy(GuiNodalNodeBase* node);
    bool node_exists_in_hierarchy(GuiNodalNodeBase* node);
    void check_item(GuiNodalNodeBase& item);
    void draw_root(GuiDc& dc, unsigned depth);
    void pick_root(GuiDc& dc, unsigned depth);
    void debug_root(unsigned depth);

    GuiNodalNodeZoneHeader* m_header = nullptr;
    GuiNodalNodeZoneButton* m_resize_grip = nullptr;
    GuiNodalNodeZoneButton* m_lock_button = nullptr;
    int m_width = 400;
    int m_height = 200;
    bool m_content_locked = false;
    RUzuzBbox2<int> m_content_frame;
    CoreSet<GuiNodalNodeBase*> m_content;
    GuiNodalBackdrop* m_parent_backdrop = nullptr;
};

class GuiNodalNote : public GuiNodalNodeBase {
public:
    GuiNodalNote(GuiNodal& graph, const CoreString& text, const int& x, const int& y);
    CORE_DECLARE_CLASS(GuiNodalNote, GuiNodalNodeBase)

    void draw(GuiDc& dc) override;
    void draw_select(GuiDc& dc) override;
    void update_content(GuiDc& dc) override;
    int get_width() const override { return m_width; }
    int get_height() const override { return m_height; }
    virtual void set_width(const int& w) { m_width = w; }
    virtual void set_height(const int& h) { m_height = h; }
    virtual void set_origin(const RUzuzVec2<int>& origin) { set_local_pos(origin); }
    virtual void set_geometry(int width, int height, bool);
    virtual void set_text(const CoreString& text);
    virtual void draw_mini(GuiDc& dc);

    CoreString get_text() const;
    void set_font_size(int size);
    int get_font_size() const;
    void set_color(const RUzuzVec3<double>& rgb);
    // The text keeps this colour when the note is selected or highlighted.
    void set_content_color(const RUzuzVec3<double>& rgb);
    void autofit(bool);
    const RUzuzVec2<int>& get_content_size() const { return m_content_size; }
    GuiNodalNodeZoneHeader* get_header() const { return m_header; }
    GuiNodalNodeZoneText* get_text_zone() const { return m_text_zone; }
    GuiNodalNodeZoneButton* get_resize_grip() const { return m_resize_grip; }
    void on_resize(EventObject& sender, const EventObject::EventInfo& info, void* data);

private:
    void compute_content_size();
    // The outline with its cut-off top-left corner.
    void shape(unsigned mode) const;

    GuiNodalNodeZoneHeader* m_header = nullptr;
    GuiNodalNodeZoneButton* m_resize_grip = nullptr;
    GuiNodalNodeZoneText* m_text_zone = nullptr;
    int m_width = 320;
    int m_height = 200;
    CoreVector<CoreString> m_lines;
    RUzuzVec2<int> m_content_size{0, 0};
};

class GuiNodalSubnet : public GuiNodalNodeBase {
public:
    GuiNodalSubnet(GuiNodal& graph, const CoreString& title, const int& x, const int& y, const CoreString& text);
    // The hidden items reappear and lose their parent first.
    ~GuiNodalSubnet() override;
    CORE_DECLARE_CLASS(GuiNodalSubnet, GuiNodalNodeBase)

    void draw(GuiDc& dc) override;
    void draw_select(GuiDc& dc) override;
    void update_content(GuiDc& dc) override;
    int get_width() const override { return m_width; }
    int get_height() const override { return m_height; }
    int get_in_link_x() const override;
    int get_in_link_y() const override;
    int get_out_link_x() const override;
    int get_out_link_y() const override;
    void move(const int& dx, const int& dy) override;
    // The hidden items are gathered at the subnet's position.
    void move_to(const int& x, const int& y) override;
    virtual void set_width(const int& w);
    virtual void set_height(const int& h);
    virtual void set_origin(const RUzuzVec2<int>& origin) { set_local_pos(origin); }
    virtual void set_geometry(int width, int height, bool);
    virtual void set_text(const CoreString& text);
    virtual void set_title(const CoreString& title);
    virtual void draw_mini(GuiDc& dc);
    virtual void set_content(const CoreSet<GuiNodalNodeBase*>& items);

    CoreString get_text() const;
    CoreString get_title() const;
    void set_color(const RUzuzVec3<double>& rgb);
    RUzuzVec3<double> get_color() const;
    void autofit(bool);
    GuiNodalNodeZoneHeader* get_header() const { return m_header; }
    GuiNodalNodeZoneText* get_text_zone() const { return m_text_zone; }
    GuiNodalNodeZoneButton* get_delete_button() const { return m_delete_button; }
    const RUzuzVec2<int>& get_text_size() const { return m_text_size; }

    // ---- Content: the items are hidden and become the subnet's children -------------------
    const CoreSet<GuiNodalNodeBase*>& get_content() const { return m_content; }
    // A node of another subnet leaves that one first.
    void add_to_content(GuiNodalNodeBase* node);
    // A node of another subnet is left alone; one of none is shown again.
    void remove_from_content(GuiNodalNodeBase* node);
    void clear_content();
    bool is_in_content(const GuiNodalNodeBase* node) const { return node && m_content.contains(const_cast<GuiNodalNodeBase*>(node)); }
    void on_delete_button_click(EventObject& sender, const CoreString& event, void* data);

private:
    void update_count_display();
    void compute_text_size();
    void ellipse(bool filled) const;

    static CoreVector<RUzuzVec2<double>> m_shape;
    GuiNodalNodeZoneHeader* m_header = nullptr;
    GuiNodalNodeZoneButton* m_delete_button = nullptr;
    GuiNodalNodeZoneText* m_text_zone = nullptr;
    CoreVector<CoreString> m_lines;
    RUzuzVec2<int> m_text_size{0, 0};
    int m_width = 50;
    int m_height = 50;
    CoreSet<GuiNodalNodeBase*> m_content;
};
