// The view's creation paths (the popup menu's "New" entries, class
// shortcuts, instancing, the class creation window, "Create Input") and the
// popup menu's content and rename request. Every creation goes through the
// item actions or the host's commands, so it is undoable; a record on the
// triggering widget tells the item actions where the new item goes.
#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_object.h"
#include "qd_application/app_selection.h"
#include "qd_base/core_set.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/browsers/gui_class_creation_window.h"
#include "qd_gui/browsers/gui_item_rename_window.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_of_item_menu.h"
#include "qd_gui/node_graph/gui_nodal_backdrop.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"
#include "qd_node_graph/nodal_base.h"
#include "qd_node_graph/nodal_base_context.h"
#include "qd_node_graph/nodal_base_dot.h"
#include "qd_node_graph/nodal_base_object.h"
#include "qd_node_graph/nodal_batch.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

#include <map>
#include <memory>

namespace {

// One name serves three uses in add_to_popup_menu: the key for finding the action, the name it is
// registered under and the label of its menu entry.
constexpr const char* s_create_input_action = "Create Input";

// The records attached around one creation call, by widget: each is detached
// and freed by the same call that attached it.
std::map<const GuiWidget*, std::unique_ptr<GuiItemActions::CreateItemNodalPosition>>& attached_records()
{
    // Shared by all views and keyed by widget address, so a widget has at most one record here at
    // a time.
    static std::map<const GuiWidget*, std::unique_ptr<GuiItemActions::CreateItemNodalPosition>> records;
    return records;
}

// The search starts at the widget itself, then climbs its parents. The result is null when the
// chain holds no view, and callers must test for that.
NodalBase* find_view(GuiWidget& widget)
{
    for (GuiWidget* w = &widget; w; w = w->get_parent())
        if (auto* view = dynamic_cast<NodalBase*>(w)) return view;
    return nullptr;
}

}  // namespace

// ---- Preferred position -------------------------------------------------------------------------

void NodalBase::add_preferred_nodal_position_to_widget(NodalBase& view, GuiWidget& widget)
{
    // The cursor is read afresh here, so the record tells where the mouse is at the time of this
    // call and not where the view last noted it.
    view.set_mouse_coords(Gui::get_relative_mouse_x(&view), Gui::get_relative_mouse_y(&view));
    view.update_mouse_location();
    auto record = std::make_unique<GuiItemActions::CreateItemNodalPosition>();
    record->position_slot = view.m_position_slot;
    // The vertical axis is flipped between the graph and the record: a mouse at (120, 40) in the
    // graph is recorded as (120, -40).
    record->position = RUzuzVec2<int>(view.get_graph_mouse_pos().x, -view.get_graph_mouse_pos().y);
    GuiItemActions::set_nodal_preferred_position(widget, record.get());
    // Moving the pointer into the map leaves the record at the same address, so the one just given
    // to the widget stays valid. An earlier record of the same widget is freed here, after the
    // widget has been pointed at the new one.
    attached_records()[&widget] = std::move(record);
}

void NodalBase::remove_preferred_nodal_position_from_widget(GuiWidget& widget)
{
    // The widget lets go of the record before the map frees it; the other way round it would
    // briefly hold a dangling pointer. Erasing a widget that has no record does nothing.
    GuiItemActions::set_nodal_preferred_position(widget, nullptr);
    attached_records().erase(&widget);
}

namespace {

// Attaches the view's record to the widget for one scope.
class PreferredPosition {
public:
    // The widget is held by reference and must outlive this object, since the destructor hands it
    // to the remove function.
    PreferredPosition(NodalBase& view, GuiWidget& widget, void (*add)(NodalBase&, GuiWidget&),
                      void (*remove)(GuiWidget&))
        : m_widget(widget), m_remove(remove)
    {
        add(view, widget);
    }
    // Detaching in the destructor covers early returns as well as the normal end of the scope.
    ~PreferredPosition() { m_remove(m_widget); }
    // A copy would detach the record a second time, or while the first holder still needs it.
    PreferredPosition(const PreferredPosition&) = delete;
    PreferredPosition& operator=(const PreferredPosition&) = delete;

private:
    GuiWidget& m_widget;
    void (*m_remove)(GuiWidget&);
};

}  // namespace

// ---- Filter classes -------------------------------------------------------------------------------

void NodalBase::set_filter_classes(const CoreVector<OfClass const*>& classes)
{
    // The list is stored as given, null entries included, and its readers do the filtering. It
    // must be stored before on_add_class runs, because that method rebuilds the creation widget's
    // classes from this member.
    m_filter_classes = classes;
    on_add_class(get_factory().get_classes(), "", nullptr);
}

// ---- Popup menu -----------------------------------------------------------------------------------

void NodalBase::fill_popup_menu(GuiOfItemMenu& menu)
{
    GuiNodal::fill_popup_menu(menu);
    menu.add_separator("Content");
    const OfContext* context = get_creation_context();
    connect(menu, GuiOfItemMenu::s_event_rename_item, &NodalBase::on_menu_rename, nullptr);
    GuiMenu* new_menu = menu.add_sub_menu("New", nullptr);
    // A popup is modal: one record per view serves the menu shown.
    m_popup_position.position_slot = m_position_slot;
    // The record is a member because the menu keeps a pointer to it after this method returns. The
    // vertical axis is flipped as in add_preferred_nodal_position_to_widget.
    m_popup_position.position = RUzuzVec2<int>(get_graph_mouse_pos().x, -get_graph_mouse_pos().y);
    GuiItemActions::set_nodal_preferred_position(menu, &m_popup_position);
    CoreVector<const OfClass*> classes;
    for (const OfClass* cls : m_filter_classes)
        if (cls && filter_creation_class(*cls)) classes.add(cls);
    // The callback is given no view here: on_create_item_menu finds it by climbing from the
    // triggering widget, and passes that widget on to the item actions.
    if (new_menu) GuiItemActions::build_item_creation_menu(*new_menu, classes, context, true, &on_create_item_menu);
    // New is greyed where nothing can be made: the application tells why.
    if (const OfContext& edited = get_edited_context(); !GuiItemActions::is_context_writable(edited))
        get_application().tell_refusal(read_only_message(edited));
    // Stays null when the mouse is over neither an object node nor a context node, and the items
    // menu is then built with null.
    const OfItem* item = nullptr;
    if (auto* node = dynamic_cast<NodalBaseObject*>(get_object_under_mouse()))
        item = node->get_object();
    else if (auto* context_node = dynamic_cast<NodalBaseContext*>(get_object_under_mouse()))
        item = context_node->get_context();
    menu.build_items_menu(item);
}

void NodalBase::add_to_popup_menu(GuiOfItemMenu& menu)
{
    // Both are cleared before the early returns, so a menu opened away from a plug cannot act on
    // the plug of an earlier menu; get_menu_zone then returns null.
    m_menu_anchor = nullptr;
    m_menu_zone = nullptr;
    auto* anchor = dynamic_cast<GuiNodalNodeZoneAnchor*>(get_object_under_mouse());
    if (!anchor) return;
    menu.add_separator("Plug");
    auto* zone = dynamic_cast<NodalBaseAttr*>(anchor->get_parent());
    // The plug counts only if its parent is an attribute zone that sits directly in an object node
    // and still has an attribute.
    if (!zone || !dynamic_cast<NodalBaseObject*>(zone->get_parent()) || !zone->get_attr()) return;
    m_menu_anchor = anchor;
    m_menu_zone = zone;
    // One action for every popup: registering one each time would pile them up on the view.
    GuiAction* action = get_action(s_create_input_action);
    // A menu entry calls its action with the menu.
    auto call = [](GuiWidget& widget, const GuiAction& triggered, void* data) {
        if (auto* from = dynamic_cast<GuiMenu*>(&widget)) on_menu_create_input(*from, triggered, data);
    };
    // The view is registered as the action's data, which on_menu_create_input casts back. The
    // lambda captures nothing, so the plus sign can turn it into a plain function pointer.
    if (!action) action = register_action(s_create_input_action, +call, "", "", this, nullptr);
    if (!action) return;
    GuiMenuItem* entry = menu.add_item(*action, s_create_input_action);
    if (!entry) return;
    const OfAttr& attr = *zone->get_attr();
    const OfObject* object = attr.get_parent_object();
    // The edited context, the object and the attribute must all accept changes. A reference
    // attribute then qualifies by its type alone, while one of another type must be texturable.
    // The object is tested for null before it is asked anything.
    const bool enabled = GuiItemActions::is_context_writable(get_edited_context()) && object &&
                         object->is_editable(0xffff) && attr.is_editable(0xffff) &&
                         (attr.get_type() == OfAttr::TYPE_REFERENCE || attr.is_texturable());
    if (!enabled) entry->disable();
}

NodalBaseAttr* NodalBase::get_menu_zone() const
{
    // The zone may have gone while the menu was shown: only a registered one is read.
    if (!m_menu_zone || !m_node_items.find(m_menu_zone)) return nullptr;
    // The anchor is compared by address and not read. If the zone is still registered but neither
    // of its anchors is the remembered one, the plug counts as gone.
    if (m_menu_zone->get_left_anchor() != m_menu_anchor && m_menu_zone->get_right_anchor() != m_menu_anchor)
        return nullptr;
    return m_menu_zone;
}

void NodalBase::on_menu_rename(GuiMenu&, const CoreString&, void*)
{
    OfItem* item = nullptr;
    if (auto* node = dynamic_cast<NodalBaseObject*>(get_object_under_mouse()))
        item = node->get_object();
    else if (auto* context_node = dynamic_cast<NodalBaseContext*>(get_object_under_mouse()))
        item = context_node->get_context();
    // Over empty graph space, or over a node of another kind, there is nothing to rename and no
    // window is made.
    if (!item) return;
    // A top window of the application, which frees it; its Enter destroys it at once.
    auto* window = new GuiItemRenameWindow(get_application(), 0, 0, *item);
    // Centres the window over the view: a view at x 100 with width 800 and a window 300 wide give
    // 100 + 500 / 2 = 350. A window wider than the view starts to the left of it.
    const int x = get_x() + (get_width() - window->get_width()) / 2;
    const int y = get_y() + (get_height() - window->get_height()) / 2;
    window->set_size(x, y, window->get_width(), window->get_height());
    window->show_modal();
}

// ---- Creation callbacks ---------------------------------------------------------------------------

void NodalBase::on_create_item_menu(GuiWidget& widget, const GuiAction& action, void*)
{
    const OfClass* cls = GuiItemActions::get_create_class(action);
    NodalBase* view = find_view(widget);
    if (!cls || !view) return;
    view->set_focus();
    view->ignore_next_selection_change();
    // The triggering widget is passed rather than the view, since fill_popup_menu attached the
    // position record to the menu and not to the view.
    GuiItemActions::process_create_item(widget, *cls, view->get_creation_context());
}

void NodalBase::on_create_item_shortcut(GuiWidget& widget, const GuiAction& action, void* data)
{
    auto* view = static_cast<NodalBase*>(data);
    if (!view) return;
    // The record stays on the widget until this method returns, so it is in place during the
    // creation call below.
    PreferredPosition at(*view, widget, &add_preferred_nodal_position_to_widget,
                         &remove_preferred_nodal_position_from_widget);
    GuiItemActions::process_shortcut_creation_class(widget, action.get_shortcut(), view->get_creation_context());
}

void NodalBase::on_instantiate(GuiWidget& widget, const GuiAction&, void* data)
{
    auto* view = static_cast<NodalBase*>(data);
    if (!view) return;
    PreferredPosition at(*view, widget, &add_preferred_nodal_position_to_widget,
                         &remove_preferred_nodal_position_from_widget);
    view->ignore_next_selection_change();
    GuiItemActions::instantiate_items(*view);
}

OfItem* NodalBase::on_creation_menu_validate(const CoreString& name)
{
    if (name.is_empty()) return nullptr;
    // These two names ask for a context and are handled before the class lookup; the last argument
    // tells a reference from a plain context.
    if (name == "Context" || name == "Reference") {
        PreferredPosition at(*this, *this, &add_preferred_nodal_position_to_widget,
                             &remove_preferred_nodal_position_from_widget);
        ignore_next_selection_change();
        return GuiItemActions::process_create_context(*this, get_creation_context(), name == "Reference");
    }
    OfClass* cls = get_factory().get_classes().get(name);
    if (!cls) return nullptr;

    CoreSet<GuiNodalNodeBase*> selected;
    get_selected_nodes(selected, 15);
    // With nothing selected, the backdrop and subnet names fall through to the ordinary creation
    // below, which places the item at the mouse.
    if (name == "NodalItemBackdrop" && !selected.is_empty()) {
        unzoom_focused_node();
        GuiNodalBackdrop* backdrop = instantiate_backdrop("backdrop selection", 0, 0, selected);
        if (!backdrop) return nullptr;  // refused by the scene: nothing made
        add_backdrop(*backdrop);
        return get_node_item(*backdrop);
    }
    if (name == "NodalItemSubnet" && !selected.is_empty()) {
        GuiNodalSubnet* subnet = instantiate_subnet("subnet selection", get_graph_mouse_pos().x, -get_graph_mouse_pos().y);
        if (!subnet) return nullptr;
        subnet->set_content(selected);
        add_subnet(*subnet);
        GuiNodal::set_selection(static_cast<GuiNodalNodeBase&>(*subnet));
        return get_node_item(*subnet);
    }

    // The sources are gathered before the creation, which may change the selection. The set stays
    // empty when auto-insertion is off or the class cannot be connected automatically, and no link
    // is then made.
    CoreSet<GuiNodalNodeBase*> sources;
    if (is_node_autoinsert_allowed() && can_autoconnect(*cls)) get_selected_nodes(sources, 1);
    // Creation and connections form one undo step; a refused creation closes it empty.
    NodalBatch batch(get_application().get_command_manager(), sources.is_empty() ? "" : "Autoconnect");

    // Declared outside the block so that the result outlives the position record, which is
    // detached before the connections are made.
    OfObject* object = nullptr;
    {
        PreferredPosition at(*this, *this, &add_preferred_nodal_position_to_widget,
                             &remove_preferred_nodal_position_from_widget);
        ignore_next_selection_change();
        object = GuiItemActions::process_create_item(*this, *cls, get_creation_context());
    }
    if (batch.is_open() && object) {
        GuiNodalNodeBase* node = get_graph_node_from_object(*object);
        // If the new object has no node, both casts give null and the loop connects nothing; the
        // object is still returned.
        auto* dot = dynamic_cast<NodalBaseDot*>(node);
        auto* target = dynamic_cast<NodalBaseObject*>(node);
        for (GuiNodalNodeBase* selected_node : sources) {
            auto* source = dynamic_cast<NodalBaseObject*>(selected_node);
            // The selection may hold nodes that stand for no object, and these cannot be a source.
            if (!source) continue;
            if (dot) {
                dot->update_content(get_dc());
                quick_connect_nodes(*source, *dot);
            } else if (target) {
                quick_connect_nodes(*source, *target, 2);
            }
        }
    }
    return object;
}

// ---- Create Input -----------------------------------------------------------------------------------

void NodalBase::on_menu_create_input(GuiMenu&, const GuiAction&, void* data)
{
    auto* view = static_cast<NodalBase*>(data);
    if (!view) return;
    NodalBaseAttr* zone = view->get_menu_zone();
    GuiClassCreationWindow* window = view->get_class_creation_window();
    // The creation window is shared by the view's creation paths, so a request made while it is
    // already shown is dropped.
    if (!zone || !zone->get_attr() || !window || window->is_shown()) return;
    const OfAttr& attr = *zone->get_attr();
    // A reference attribute names the classes it accepts through its object filters, and a
    // texturable one takes textures. Otherwise the list stays empty and no class is offered.
    CoreVector<CoreString> names;
    if (attr.get_type() == OfAttr::TYPE_REFERENCE)
        names = attr.get_object_filters();
    else if (attr.is_texturable())
        names.add("Texture");
    OfClassFactory& factory = view->get_factory().get_classes();
    CoreSet<OfClass*> seen;
    CoreVector<const OfClass*> offered;
    CoreVector<const OfClass*> refused;
    for (const CoreString& base : names) {
        const CoreArray<OfClass*> found = factory.get_classes(base);
        for (unsigned i = 0; i < found.get_count(); ++i) {
            // Two base names can lead to the same class. The set refuses the second insertion, so
            // the class lands once in either the offered or the refused list.
            if (!found[i] || !seen.add(found[i])) continue;
            // filter_object works on objects, so the class is judged by its prototype. This turns
            // away the view's own backdrop, note, subnet and dot classes, and those outside the
            // view's filter.
            if (view->filter_object(found[i]->get_proto()))
                offered.add(found[i]);
            else
                refused.add(found[i]);
        }
    }
    GuiClassCreationWidget* widget = window->get_creation_widget();
    if (widget) {
        // The widget offers the classes derived from those given too: the refused ones stay out.
        widget->set_excluded_classes(refused);
        widget->set_filter_classes(offered, false);
    }
    int sx = 0, sy = 0;
    Gui::get_mouse_screen_position(sx, sy);
    window->set_size(sx, sy, 200, 300);
    view->set_mouse_coords(Gui::get_relative_mouse_x(view), Gui::get_relative_mouse_y(view));
    view->update_mouse_location();
    window->set_parent(view->get_window());
    window->show();
    // The choice is read as soon as show returns, so this code relies on show not returning before
    // the user has finished with the window.
    const CoreString name = window->get_selected_value();
    window->hide();
    // The window was lent to the view's window while shown and goes back to the application's top
    // window, whatever was chosen.
    window->set_parent(view->get_application().get_top_window());
    view->set_focus();
    if (widget) widget->set_excluded_classes(CoreVector<const OfClass*>());
    // Rebuilds the widget's classes from the view's own filter, replacing the narrower list set
    // for this plug. This comes before the test for an empty name, so a cancelled choice restores
    // the widget too.
    view->on_add_class(factory, "", nullptr);

    if (name.is_empty()) return;
    OfClass* cls = factory.get(name);
    // The plug may have gone while the window was shown.
    zone = view->get_menu_zone();
    if (!cls || !zone) return;
    CoreString slot;
    const OfContext* context = nullptr;
    if (GuiViewportWidget* viewport = view->get_viewport_widget()) {
        slot = viewport->get_active_selection_slot();
        if (slot == AppSelection::get_local_slot_label()) slot = CoreString();
        context = viewport->get_working_context();
    }
    // The viewport's working context comes first; the application's is used when there is no
    // viewport or it has no working context.
    if (!context) context = &view->get_application().get_working_context();
    GuiApp& app = view->get_application();
    // Open until the method returns, so the creation, the link and the stored position are undone
    // together.
    NodalBatch batch(app.get_command_manager(), "CreateObjectAsInput");
    OfObject* object = app.get_builtin_commands().create_object(cls->get_object_default_name(), cls->get_name(), slot,
                                                                context->get_full_name(), nullptr);
    if (!object) return;
    GuiNodalNodeBase* node = view->get_graph_node_from_object(*object);
    // The view may have made the node already, in answer to the factory's event for the new
    // object. Otherwise it is added here and looked up again.
    if (!node) {
        view->add_object(*object, false);
        node = view->get_graph_node_from_object(*object);
    }
    // Creating the object sends events that can change the graph, so the plug is looked up once
    // more. If it has gone, the new object stays in the scene without a link.
    zone = view->get_menu_zone();
    if (!node || !zone) return;
    view->manage_link_validation(node, zone);
    // The content is brought up to date before the node is centred, because centring depends on
    // its size.
    node->update_content(view->get_dc());
    const RUzuzVec2<int> plug = view->m_menu_anchor->get_world_pos();
    // The node goes to the left of the plug at the same height: a plug at (400, 80) puts its
    // centre at (250, 80).
    node->set_center(RUzuzVec2<int>(plug.x - 150, plug.y));
    CoreVector<OfItem*> items;
    items.add(object);
    CoreVector<RUzuzVec2<int>> positions;
    // The local position is stored, not the centre set above, because on_item_move applies a
    // stored position as the node's local one.
    positions.add(node->get_local_pos());
    app.get_builtin_commands().set_items_positions(items, positions, view->m_position_slot, nullptr);
}
