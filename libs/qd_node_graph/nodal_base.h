#pragma once
// The node-graph view of the scene: a GuiNodal in which each node stands
// for a scene item (object, context, or the item object of a backdrop,
// note, subnet or dot) and links stand for attribute references. Abstract:
// the application's view derives from it and decides which objects get
// nodes and which attributes get zones. GUI thread only, no lock.
//
// The view keeps two registration tables (graph node or zone to scene
// item and back), per-item node settings saved with the viewport, and
// queues of link work done in update_content before the next repaint.
// Positions taken from the graph mouse are stored as (x, -y).

#include "qd_base/core_hash_table.h"
#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/node_graph/gui_nodal.h"
#include "qd_gui/menu/gui_item_actions.h"
#include "qd_gui/node_graph/gui_nodal_link_pair.h"
#include "qd_math/ruzuz_vec.h"

class CoreBaseObject;
class GuiAction;
class GuiMenu;
class GuiOfItemMenu;
class GuiClassCreationWidget;
class GuiClassCreationWindow;
class GuiNodalLink;
class GuiNodalNode;
class GuiNodalNodeBase;
class GuiNodalNodeZoneAnchor;
class GuiViewportWidget;
class NodalBaseAttr;
class NodalBaseContext;
class NodalBaseDot;
class NodalBaseObject;
class NodalDotManager;
class OfApp;
class OfAttr;
class OfClass;
class OfClassFactory;
class OfContext;
class OfItem;
class OfObject;
class OfObjectFactory;

struct NodeSettings {
    bool collapsed = true;
};

class NodalBase : public GuiNodal {
public:
    NodalBase(GuiWidget& parent, const int& x, const int& y, const int& width, const int& height,
              bool scale_text_with_zoom, bool drop_enabled);
    ~NodalBase() override;
    // The view owns its creation window and dot manager: a copy would free them twice.
    NodalBase(const NodalBase&) = delete;
    NodalBase& operator=(const NodalBase&) = delete;
    CORE_DECLARE_CLASS(NodalBase, GuiNodal)

    static constexpr int s_tab_key = 65289;

    // ---- Overrides of the widget ------------------------------------------------------------
    void load_settings(const ParserGroup& group) override;
    void save_settings(ParserGroup& group) override;
    int process_event(const CoreString& event) override;
    bool takes_tab_under_pointer() const override { return true; }
    void paste(const CoreString& text) override;
    void clear() override;
    void update_content(GuiDc& dc) override;
    void remove_node(GuiNodalNodeBase& node) override;
    // Registers the dot with its object and puts it in the graph.
    void add_dot(GuiNodalDot& dot) override;
    // delete_object: the dot object goes through the delete action (the item follows from the
    // scene's events); otherwise only the item goes, the dot object and the dot tables stay.
    void remove_dot(GuiNodalDot& dot, bool delete_object) override;
    // A new dot object and its item; null when the object cannot be made.
    GuiNodalDot* instantiate_dot(int x, int y) override;
    void selection_changed() override;
    void draw_last(GuiDc& dc) override;

    // ---- Backdrops, notes and subnets, each shown from a scene object of its own -------------------
    // New objects and their items; null when the scene refuses the object (a locked or read-only
    // context): nothing is made and no batch stays open.
    GuiNodalBackdrop* instantiate_backdrop(const CoreString& title, int x, int y,
                                           const CoreSet<GuiNodalNodeBase*>& content) override;
    GuiNodalNote* instantiate_note(const CoreString& text, int x, int y) override;
    GuiNodalSubnet* instantiate_subnet(const CoreString& title, int x, int y) override;
    void add_backdrop(GuiNodalBackdrop& backdrop) override;
    void add_note(GuiNodalNote& note) override;
    void add_subnet(GuiNodalSubnet& subnet) override;
    // delete_objects: the objects go through the delete action (the item follows the scene's
    // removal notice); otherwise only the item goes. A subnet without object is the toolkit's.
    void remove_backdrop(GuiNodalBackdrop& backdrop, bool delete_objects) override;
    void remove_note(GuiNodalNote& note, bool delete_objects) override;
    void remove_subnet(GuiNodalSubnet& subnet, bool delete_objects) override;

    // ---- Operations of the view, in table order ----------------------------------------------
    virtual void set_selection(const CoreVector<OfItem*>& items);
    virtual NodalBaseContext& instantiate_node(OfContext& context, const int& x, const int& y);
    virtual NodalBaseObject& create_object_node(OfObject& object, const int& x, const int& y) = 0;
    // Supplied by the application's view; never called here.
    virtual void view_operation_0() = 0;
    virtual void view_operation_1() = 0;
    virtual bool can_connect_nodes(GuiNodalNodeBase* from, GuiNodalNodeBase* to, bool flag) = 0;
    virtual const OfContext* get_creation_context() const;
    virtual void register_graph_node(GuiNodalNodeBase& node, CoreBaseObject& item);
    // True when the attribute gets a zone; may set label (the null string keeps the zone's own text).
    virtual bool filter_attribute(const OfAttr& attr, CoreString& label) = 0;
    virtual bool filter_creation_class(const OfClass&) const { return true; }
    virtual bool filter_object(const OfObject& object);
    virtual void get_node_connexity(GuiNodalNodeBase& node, CoreSet<NodalBaseObject*>& out);
    virtual void ignore_next_selection_change() {}
    virtual void add_object(OfObject& object, bool flag) = 0;
    virtual void add_context(OfContext&) {}
    virtual NodalBaseObject* add_guest_object(OfObject&) { return nullptr; }
    virtual bool can_autoconnect(OfClass&) const { return false; }
    virtual bool can_autoconnect(NodalBaseObject&) const { return false; }
    virtual bool accept_object(const OfObject& object, const bool& flag) = 0;
    virtual bool is_valid_context(const OfContext&) { return false; }
    virtual bool is_guest_input(const OfObject&, const OfAttr&) { return false; }
    virtual bool is_guest_output(const OfObject&, const OfAttr&) { return false; }
    virtual void on_rename_context(OfObjectFactory& factory, const CoreString& event, void* data);
    virtual void on_remove_object(OfObjectFactory& factory, const CoreString& event, void* data);
    virtual void on_remove_context(OfObjectFactory& factory, const CoreString& event, void* data);

    // ---- Accessors ------------------------------------------------------------------------------
    RUzuzVec3<unsigned char>& get_guest_bg_color() { return m_guest_bg_color; }
    RUzuzVec3<unsigned char>& get_guest_text_color() { return m_guest_text_color; }
    RUzuzVec3<unsigned char>& get_hud_text_bg_color() { return m_hud_text_bg_color; }
    RUzuzVec3<unsigned char>& get_hud_text_color() { return m_hud_text_color; }
    const bool& get_is_selection_change_issuer() const { return m_is_selection_change_issuer; }
    void set_is_selection_change_issuer(bool on) { m_is_selection_change_issuer = on; }
    const CoreString& get_position_slot() const { return m_position_slot; }
    void set_position_slot(const CoreString& slot) { m_position_slot = slot; }
    // The place a node of a referenced file's object had when the object went
    // with its file's content (the file changed or was reloaded): given to the
    // object of that name when it comes back without one, and forgotten then.
    bool take_left_place(const OfObject& object, RUzuzVec3<int>& place);
    const OfContext* get_common_context() const { return m_common_context; }
    void set_common_context(const OfContext* context) { m_common_context = context; }
    CoreHashTable<const OfItem*, NodeSettings>& get_nodes_settings() { return m_nodes_settings; }
    OfContext& get_nodal_context() const;
    NodalDotManager& get_dot_manager();
    GuiClassCreationWidget* get_class_creation_widget() const;
    // Null once the window is gone (the application deletes its windows first when it goes).
    GuiClassCreationWindow* get_class_creation_window() const;
    const bool& get_follow_default_node_state_pref() const { return m_follow_default_node_state_pref; }
    const bool& get_tab_pressed() const { return m_tab_pressed; }
    CoreVector<OfClass const*>& get_filter_classes() { return m_filter_classes; }
    const GuiNodal::GraphTextInfo& get_hud_text_info() const { return m_hud_text_info; }
    const CoreVector<NodalBaseAttr*>& get_pending_attr_links() const { return m_pending_attr_links; }
    const CoreVector<NodalBaseObject*>& get_pending_node_links() const { return m_pending_node_links; }
    const CoreVector<OfObject*>& get_pending_object_links() const { return m_pending_object_links; }
    void add_pending_attr_links(NodalBaseAttr& zone);
    void add_pending_node_links(NodalBaseObject& node);
    void add_pending_object_links(OfObject& object);
    // Forgets a zone that is going away from the queue of link updates.
    void forget_pending_attr(const NodalBaseAttr& zone);
    OfApp& get_app() const;
    OfObjectFactory& get_factory() const;

    // ---- Node settings ------------------------------------------------------------------------
    NodeSettings* get_node_settings(const OfItem& item);
    void set_node_settings(const OfItem& item, const NodeSettings& settings);
    void set_node_collapse_settings(const OfItem& item, const bool& collapsed);
    bool get_node_collapse_settings(const OfItem& item) const;

    // ---- Registration -------------------------------------------------------------------------
    void unregister_graph_node(GuiNodalNodeBase& node);
    GuiNodalNodeBase* get_graph_node_from_object(const CoreBaseObject& item) const;
    const CoreBaseObject* get_object_from_graph_node(const GuiNodalNode& node) const;
    OfItem* get_node_item(GuiNodalNodeBase& node) const;
    GuiNodalNodeBase* get_visible_parent(OfObject& object, bool walk_up) const;
    unsigned get_registered_count() const { return m_node_items.get_count(); }

    // ---- Links from attribute references ------------------------------------------------------
    // Links stand for references and are derived from the values. Every link of the view is made
    // by create_link, registered by add_link and leaves the four tables in unref_link, before the
    // widget deletes it. A pair of end owners holds one link.
    void add_link(GuiNodalLink* link) override;
    void unref_link(GuiNodalLink* link, bool destroy) override;
    // A new, unregistered link; dangling on the missing end when one is null.
    GuiNodalLink& create_link(GuiNodalNodeBase* from, GuiNodalNodeBase* to) override;
    // Pattern and colour from the scene; replaces the widget's own rule.
    void update_link_aspect(GuiNodalLink& link) override;
    // Another link held under the pair goes first (removed from the widget, or only unregistered
    // while the widget drags or detaches it).
    void add_link_to_hash(const GuiNodalLinkPair& pair, GuiNodalLink& link);
    // Nothing changes for a link that is not registered under the pair.
    void remove_link_from_hash(GuiNodalLinkPair& pair, GuiNodalLink& link);
    // Moves a registered link's from end and registers it under its new pair.
    void reroute_link(GuiNodalLink& link, GuiNodalNodeBase& from);
    // Null and an empty pair for what is not registered.
    GuiNodalLink* get_link_from_pair(GuiNodalLinkPair& pair);
    GuiNodalLinkPair& get_pair_from_link(GuiNodalLink& link);
    // Null for an attribute or item with no link.
    const CoreVector<GuiNodalLink*>* get_attr_links(const OfAttr& attr) const;
    const CoreVector<GuiNodalLink*>* get_item_links(const OfItem& item) const;
    void get_links_for_attr(const OfAttr& attr, CoreVector<GuiNodalLink*>& out) const;
    unsigned get_registered_link_count() const { return m_link_pairs.get_count(); }
    // The registered link between the two (either order); null while the widget detaches it.
    GuiNodalLink* check_link_exists(GuiNodalNodeBase* a, GuiNodalNodeBase* b);
    // The registered link, or with through_dots the link into the zone from a dot fed by the other.
    GuiNodalLink* connection_exists(GuiNodalNodeBase* a, GuiNodalNodeBase* b, bool through_dots);
    // Links recomputed from the scene's current values.
    void update_attr_links(const OfAttr& attr);
    void compute_links(NodalBaseObject& node, bool with_dependents);
    void compute_links(NodalBaseDot& dot, bool remove_stale);
    void compute_links(NodalBaseContext& node, bool with_dependents);

private:
    friend struct NodalBaseLinksAccess;
    CoreHashTable<GuiNodalLinkPair, GuiNodalLink*> m_pair_links;
    CoreHashTable<GuiNodalLink*, GuiNodalLinkPair> m_link_pairs;
    // What get_pair_from_link answers for a link it does not know (reset at each such call).
    GuiNodalLinkPair m_no_pair;
    // The subnet grouping the guests of an attribute (inputs) or an object (outputs), made by
    // the first recomputation with more than 5 and updated by the next ones.
    CoreHashTable<const CoreBaseObject*, GuiNodalSubnet*> m_guest_subnets;
    void group_guests(const CoreBaseObject& key, const CoreString& title, const RUzuzVec2<int>& centre,
                      const CoreSet<GuiNodalNodeBase*>& guests);

public:

    // ---- Connection rules and link creation ---------------------------------------------------
    // Which plugs may take a dragged link, and the scene change a made link stands for.
    bool check_link_creation(GuiNodalNodeBase* a, GuiNodalNodeBase* b) override;
    bool validate_link_creation(GuiNodalNodeBase* a, GuiNodalNodeBase* b) override;
    void begin_link_creation(const GuiNodalLink& link) override;
    void update_creation_links(GuiNodalNodeZoneAnchor* anchor) override;
    void end_link_creation() override;

protected:
    // The attribute takes the object; with apply the command is issued.
    bool is_connection_possible(OfAttr& attr, OfObject& object, bool apply, bool creating);
    bool is_connection_possible(NodalBaseAttr& zone, NodalBaseDot& dot, bool apply);
    // The dot's input takes the node's object, and so does every attribute the dot feeds.
    bool is_connection_possible(NodalBaseObject& node, NodalBaseDot& dot, bool apply);

private:
    // Whether the attribute could take what the dot carries; never applies anything.
    bool is_connection_possible(OfAttr& attr, NodalBaseDot& dot);
    // The class "Texture", looked up again while it is missing.
    const OfClass* get_texture_class();
    const OfClass* m_texture_class = nullptr;

public:

    // ---- Link removal, reconnection, quick connect and insertion on links -----------------------
    // Links stand for references: removing them edits the values (one command of each kind at
    // most, in the named batch; an empty name joins the caller's batch). True when a command was
    // issued or a link came from a dot without input.
    bool on_link_remove(GuiNodalLink& link, const CoreString& batch_name) override;
    bool on_links_remove(const CoreSet<GuiNodalLink*>& links, const CoreString& batch_name) override;
    // True keeps the detached link (same plug, or an equivalent one through a dot fed by the same
    // object; such a link is re-routed).
    bool is_reconnecting_on_same_plug(GuiNodalLink* link, GuiNodalNodeZoneAnchor* anchor) override;
    // The first attribute zone of target without an incoming link that takes source.
    virtual bool quick_connect_nodes(NodalBaseObject& source, NodalBaseObject& target, short mode);
    virtual bool quick_connect_nodes(NodalBaseObject& source, NodalBaseDot& dot);
    // A node dropped on a link: true when it was inserted (an object's "InsertNode" batch then
    // stays open for the end of the move).
    bool manage_link_node_insertion(GuiNodalLink& link, GuiNodalNode& node) override;
    void insert_dot(GuiNodalLink& link) override;
    void insert_dot(GuiNodalDot& dot, GuiNodalLink& link) override;

    // ---- Scene synchronisation -----------------------------------------------------------------
    // The node of an object or a context made inside parent (null: at the top of the graph), with
    // its zones or children and the item's events connected; the existing node when the item has
    // one (null when that one is of another kind).
    NodalBaseObject* create_node(OfObject& object, GuiNodalNode* parent);
    NodalBaseContext* create_node(OfContext& context, GuiNodalNode* parent);
    // The item's node goes (an object's embedded objects' nodes first); the item also leaves the
    // queues of link work and the node settings, whether it has a node or not.
    void remove_object_node(const OfObject& object);
    void remove_context_node(const OfContext& context);
    // The item's source, when it is an instance, gets its icons again at the next content update.
    void queue_source_icons(const OfItem& item);
    void refresh_source_icons();

    void listen_to_default_node_state_from_pref(bool on);
    static void delete_selected_nodes_objects(NodalBase* view);

protected:
    // The item made from a class name chosen in the creation window, or null.
    OfItem* on_creation_menu_validate(const CoreString& name);
    void on_add_class(OfClassFactory& factory, const CoreString& event, void* data);
    void on_add_object(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_add_context(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_rename_object(OfObjectFactory& factory, const EventObject::EventInfo& info, void* data);
    void on_remove_all(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_attr_error(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_attr_list(OfObjectFactory& factory, const EventObject::EventInfo& info, void* data);
    // A shown object's move, node state or flags, relayed by its context.
    void on_object_item_event(OfObjectFactory& factory, const EventObject::EventInfo& info, void* data);
    // Events of the items that have nodes.
    void on_attr_change(OfObject& object, const CoreString& event, void* data);
    void on_item_move(OfItem& item, const CoreString& event, void* data);
    void on_item_property(OfItem& item, const CoreString& event, void* data);
    void on_itemflag_change(OfItem& item, const CoreString& event, void* data);
    void on_pref_node_state_changed(EventObject& sender, const CoreString& event, void* data);
    GuiViewportWidget* get_viewport_widget() const;
    // The enclosing viewport's working context, else the application's.
    const OfContext& get_edited_context() const;
    // Whether the edited context can be changed; when it cannot, the
    // warning and the application's refusal name it and say why.
    bool check_edited_context_writable() const;
    // "Context NAME cannot be modified: it is WHY."
    static CoreString read_only_message(const OfContext& context);
    // Opens the creation window at the mouse (after a Tab release over the view).
    void open_creation_window();

    // ---- Material preview scene ----------------------------------------------------------------
    // Hidden objects of the default context for the application's view to render previews with:
    // made on first request and kept; one that leaves the scene is made again on the next request
    // (null when it cannot be made).
    OfObject* get_mat_previz_camera();
    OfObject* get_mat_previz_geometry();
    OfObject* get_mat_previz_group();
    OfObject* get_mat_previz_renderer();
    void on_mat_previz_delete(OfObject& object, const CoreString& event, void* data);

    // ---- Creation and popup menus --------------------------------------------------------------
    void fill_popup_menu(GuiOfItemMenu& menu) override;
    void add_to_popup_menu(GuiOfItemMenu& menu) override;
    void set_filter_classes(const CoreVector<OfClass const*>& classes);
    void on_menu_rename(GuiMenu& menu, const CoreString& event, void* data);
    // Data: the view, except on_create_item_menu (which finds it among the widget's ancestors).
    static void on_create_item_menu(GuiWidget& widget, const GuiAction& action, void* data);
    static void on_create_item_shortcut(GuiWidget& widget, const GuiAction& action, void* data);
    static void on_instantiate(GuiWidget& widget, const GuiAction& action, void* data);
    static void on_menu_create_input(GuiMenu& menu, const GuiAction& action, void* data);

private:
    static void add_preferred_nodal_position_to_widget(NodalBase& view, GuiWidget& widget);
    static void remove_preferred_nodal_position_from_widget(GuiWidget& widget);
    // The popup menu's record: the menu holds its address while it is shown.
    GuiItemActions::CreateItemNodalPosition m_popup_position;
    // The plug the popup menu was opened on and its attribute zone; the zone is checked against
    // the registration before either is used.
    GuiNodalNodeZoneAnchor* m_menu_anchor = nullptr;
    NodalBaseAttr* m_menu_zone = nullptr;
    NodalBaseAttr* get_menu_zone() const;

protected:
    // ---- Layout: positions and display modes stored with the scene items ------------------------
    // The widget lays out, moves, resizes and collapses items by itself; these store the result
    // under the view's position slot, as undoable commands or, where only sizes were recomputed
    // or the layout is silent, directly.
    void apply_layout(CoreVector<GuiNodalNodeBase*>& nodes, bool silent) override;
    void apply_nodes_positions(const CoreSet<GuiNodalNode*>& nodes) override;
    void apply_nodes_property(const CoreSet<GuiNodalNode*>& nodes) override;
    // close_batch: the drop inserted the node into a link; only the "InsertNode" batch this view
    // left open then closes, never a batch opened by someone else.
    void end_move_selection(const CoreSet<GuiNodalNodeBase*>& moved, bool inserted) override;
    // Backdrops and notes: one undo step with position, width and height.
    void end_resize_selection(GuiNodalNodeBase& item) override;
    // Lays out from (origin x, -origin y); nothing for an empty set.
    void manage_layout(const CoreSet<GuiNodalNodeBase*>& nodes, const RUzuzVec2<int>& origin, const bool& silent);
    void manage_layout(const CoreSet<GuiNodalNodeBase*>& nodes, const bool& silent);
    // The scene item behind a graph item (object, context, dot, backdrop, note, subnet); null for
    // the widget's own items.
    OfItem* get_layout_item(GuiNodalNodeBase& item) const;

private:
    // The item objects of backdrops, notes and subnets.
    OfItem* get_annotation_item(GuiNodalNodeBase& item) const;
    static void on_layout(GuiWidget& widget, const GuiAction& action, void* view);
    // The batch depth of the "InsertNode" batch a node drop left open (0: none).
    unsigned m_insert_node_batch_level = 0;

private:
    static void on_delete_action(GuiWidget& widget, const GuiAction& action, void* data);

    CoreHashTable<GuiNodalNodeBase*, const CoreBaseObject*> m_node_items;
    CoreHashTable<const CoreBaseObject*, GuiNodalNodeBase*> m_item_nodes;
    bool m_follow_default_node_state_pref = false;
    GuiNodal::GraphTextInfo m_hud_text_info;
    bool m_links_deferral_off = false;
    CoreHashTable<const OfAttr*, CoreVector<GuiNodalLink*>> m_attr_links;
    CoreHashTable<const OfItem*, CoreVector<GuiNodalLink*>> m_item_links;
    CoreVector<GuiNodalNodeBase*> m_link_creation_disabled;
    CoreVector<GuiNodalNode*> m_link_creation_still_nodes;
    CoreHashTable<CoreString, CoreString> m_guest_names;
    CoreString m_position_slot;
    RUzuzVec3<unsigned char> m_hud_text_color;
    RUzuzVec3<unsigned char> m_hud_text_bg_color;
    RUzuzVec3<unsigned char> m_guest_bg_color;
    RUzuzVec3<unsigned char> m_guest_text_color;
    bool m_is_selection_change_issuer = false;
    // Set while the nodes of objects being deleted leave the graph: the
    // application's selection has dropped them already.
    bool m_removing_deleted = false;
    bool m_tab_pressed = false;
    // Set by a Tab the edited context refused: the letters typed next were
    // meant for the creation window and fire no shortcut, until another
    // key, a click or the pointer leaving ends it.
    bool m_typing_refused = false;
    CoreVector<OfClass const*> m_filter_classes;
    const OfContext* m_common_context = nullptr;
    CoreVector<NodalBaseAttr*> m_pending_attr_links;
    CoreVector<NodalBaseObject*> m_pending_node_links;
    CoreVector<OfObject*> m_pending_object_links;
    // Sources whose node icons are due at the next content update: an
    // instance made or removed starts or ends their source mark, and the
    // scene sends no event of its own on the source for it.
    CoreVector<const OfItem*> m_pending_source_icons;
    // By full name: see take_left_place. A referenced object is read again
    // from its file, which holds no place for it.
    CoreHashTable<CoreString, RUzuzVec3<int>> m_left_places;
    // A toolkit window: freed by destroy(), never by delete; by handle, since the application
    // may delete it before the view.
    GuiWidgetHandle m_class_creation_window;
    std::unique_ptr<NodalDotManager> m_dot_manager;
    OfObject* m_mat_previz_geometry = nullptr;
    OfObject* m_mat_previz_renderer = nullptr;
    OfObject* m_mat_previz_camera = nullptr;
    OfObject* m_mat_previz_group = nullptr;
    CoreHashTable<const OfItem*, NodeSettings> m_nodes_settings;
};
