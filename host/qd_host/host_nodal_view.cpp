#include "qd_host/host_nodal_view.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_object.h"
#include "qd_base/core_array.h"
#include "qd_base/core_set.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/node_graph/gui_nodal_layouter.h"
#include "qd_host/host_gui.h"
#include "qd_modules/module_widget.h"
#include "qd_node_graph/nodal_base_dot.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_nodal_position_manager.h"
#include "qd_of/of_object_factory.h"

HostNodalAttr::HostNodalAttr(NodalBaseObject& node, OfAttr& attr)
    : NodalBaseAttr(node, attr, RUzuzVec3<unsigned char>(120, 160, 200))
{
}

HostNodalObject::HostNodalObject(NodalBase& view, OfObject& object, const int& x, const int& y)
    : NodalBaseObject(view, object, x, y, NODE_ANCHOR_SIDES, false)
{
}

NodalBaseAttr& HostNodalObject::instantiate_attr(OfAttr& attr)
{
    return *new HostNodalAttr(*this, attr);  // a child zone: the graph deletes it
}

HostNodalView::HostNodalView(GuiWidget& parent, const int& x, const int& y, const int& width, const int& height)
    : NodalBase(parent, x, y, width, height, false, false)
{
    // The first picture of the view is the fitted one, not a step of the animation.
    set_animated_fit(false);
    // The view shows the whole project: its nodes keep their places under the
    // root context's slot (without one, moves were neither stored nor undone).
    const OfContext& root = get_factory().get_root();
    const CoreString& slot = get_app().get_nodal_position_manager().get_runtime_slot(root);
    set_position_slot(slot.is_empty() ? root.get_full_name() : slot);
    // Tab and New offer every class a project item may be made of (none were
    // offered but contexts).
    OfClassFactory& classes = get_factory().get_classes();
    CoreVector<const OfClass*> offered;
    const CoreArray<OfClass*> found = classes.get_classes("ProjectItem");
    for (unsigned i = 0; i < found.get_count(); ++i)
        if (found[i] && found[i]->get_name() != "ProjectItem") offered.add(found[i]);
    set_filter_classes(offered);
}

bool HostNodalView::is_shown_object(const OfObject& object)
{
    if (object.is_private() || object.is_embedded()) return false;
    ModuleObject* module = object.get_module();
    return !(module && module->get_class_info().is_kindof(ModuleWidget::class_info()));
}

NodalBaseObject& HostNodalView::create_object_node(OfObject& object, const int& x, const int& y)
{
    return *new HostNodalObject(*this, object, x, y);  // the graph deletes its nodes
}

bool HostNodalView::can_connect_nodes(GuiNodalNodeBase* from, GuiNodalNodeBase* to, bool apply)
{
    auto* zone = dynamic_cast<NodalBaseAttr*>(to);
    if (!zone || !zone->get_attr()) {
        // A dot's input takes an object.
        auto* object = dynamic_cast<NodalBaseObject*>(from);
        auto* dot = dynamic_cast<NodalBaseDot*>(to);
        return object && object->get_object() && dot && is_connection_possible(*object, *dot, apply);
    }
    if (auto* dot = dynamic_cast<NodalBaseDot*>(from)) return is_connection_possible(*zone, *dot, apply);
    auto* object = dynamic_cast<NodalBaseObject*>(from);
    if (!object || !object->get_object()) return false;
    OfAttr& attr = *zone->get_attr();
    if (attr.get_type() != OfAttr::TYPE_REFERENCE || !attr.get_object_filters().is_empty())
        return is_connection_possible(attr, *object->get_object(), apply, true);
    // A reference that names no class takes any object, as its value does
    // when it is set by name.
    OfObject* parent = attr.get_parent_object();
    if (!parent || !parent->is_editable(0xFFFF) || !attr.is_editable(0xFFFF)) return false;
    if (!apply) return true;
    AppBuiltinCommands& commands = get_application().get_builtin_commands();
    const CoreString name = object->get_object()->get_full_name();
    if (attr.is_array() || attr.is_list()) {
        CoreArray<CoreString> paths(1), names(1);
        paths[0] = attr.get_full_name();
        names[0] = name;
        if (attr.is_array() && attr.get_value_count() > 0) return commands.set_value(paths[0], names, nullptr);
        return commands.add_value(paths, names, nullptr);
    }
    return commands.set_value(attr.get_full_name(), name, nullptr);
}

bool HostNodalView::filter_attribute(const OfAttr& attr, CoreString&)
{
    return attr.get_type() == OfAttr::TYPE_REFERENCE;
}

void HostNodalView::add_object(OfObject& object, bool)
{
    if (!is_shown_object(object)) return;
    // The extent worked out at the last arrival holds when no node has moved,
    // changed its height or parent, come or gone since: making this object's
    // node changes that node and its parts alone. (The arrivals of an undo of
    // a large delete each looked over every node.)
    const bool extent_known = m_extent_generation == GuiNodalNodeBase::get_place_generation();
    RUzuzVec2<int> stored;
    bool placed = object.get_position(get_position_slot(), stored);
    // A referenced object read again (its file changed back) stands where its node stood.
    RUzuzVec3<int> left_place;
    if (!placed && take_left_place(object, left_place)) {
        object.set_position(get_position_slot(), left_place);
        placed = true;
    }
    NodalBaseObject* made = create_node(object, nullptr);
    if (!made) return;
    // Its references and the references to it (a move to another context
    // takes the node away and brings it back: the links to it went along).
    add_pending_object_links(object);
    redraw();
    if (placed) {
        // A pasted copy brings its original's place: it would hide right under
        // the node of its original, so it goes where a new object goes. Any
        // other arrival (an undo, a move between contexts) keeps its place.
        const auto* host = dynamic_cast<const HostGuiApp*>(&get_application());
        if (!host || !host->is_pasting()) return;
        bool covered = false;
        for (GuiNodalNode* node : get_nodes())
            covered |= node && node != made && !node->get_parent_node() &&
                       node->get_local_x() == made->get_local_x() && node->get_local_y() == made->get_local_y();
        if (!covered) return;
    }
    // A new object without a place goes below the nodes there, not onto the
    // origin where the others of its kind piled up.
    int left = INT_MAX, bottom = INT_MIN;
    if (extent_known) {
        left = m_extent_left;
        bottom = m_extent_bottom;
    } else {
        for (GuiNodalNode* node : get_nodes()) {
            if (!node || node == made || node->get_parent_node()) continue;
            left = std::min(left, node->get_local_x());
            bottom = std::max(bottom, node->get_local_y() + node->get_height());
        }
    }
    if (left != INT_MAX) {
        RUzuzVec2<int> place(left, bottom + 40);
        // Where the user looks, when below the nodes lies out of view.
        if (!is_in_view(place, made->get_width(), made->get_height())) find_free_place_in_view(*made, place);
        object.set_position(get_position_slot(), place);
    }
    // With this node where it is now, for the next arrival.
    if (get_graph_node_from_object(object) != made || made->get_parent_node()) {
        m_extent_generation = 0;
        return;
    }
    m_extent_left = std::min(left, made->get_local_x());
    m_extent_bottom = std::max(bottom, made->get_local_y() + made->get_height());
    m_extent_generation = GuiNodalNodeBase::get_place_generation();
}

// The view area is left, right, bottom, top with y up; a node's place is its
// top left corner with y down.
bool HostNodalView::is_in_view(const RUzuzVec2<int>& place, const int& width, const int& height) const
{
    const RUzuzVec4<int>& view = get_view_area();
    if (view.y <= view.x || view.w <= view.z) return true;  // not drawn yet: no view to keep to
    return place.x >= view.x && place.x + width <= view.y && -place.y - height >= view.z && -place.y <= view.w;
}

void HostNodalView::find_free_place_in_view(const GuiNodalNode& made, RUzuzVec2<int>& place) const
{
    const RUzuzVec4<int>& view = get_view_area();
    const int width = made.get_width(), height = made.get_height();
    const int margin = 20, gap_x = 40, gap_y = 20;
    const int left = view.x + margin, right = view.y - margin, top = -view.w + margin, bottom = -view.z - margin;
    if (left + width > right || top + height > bottom) return;
    // The nodes in view, which a place must keep clear of.
    std::vector<RUzuzVec4<int>> taken;  // left, top, right, bottom, y down
    for (GuiNodalNode* node : get_nodes()) {
        if (!node || node == &made || node->get_parent_node()) continue;
        const int x = node->get_local_x(), y = node->get_local_y();
        const int r = x + node->get_width(), b = y + node->get_height();
        if (r + gap_x > left && x - gap_x < right && b + gap_y > top && y - gap_y < bottom)
            taken.emplace_back(x, y, r, b);
    }
    for (int y = top; y + height <= bottom; y += height + gap_y)
        for (int x = left; x + width <= right; x += width + gap_x) {
            bool free = true;
            for (const RUzuzVec4<int>& t : taken)
                if (x < t.z + gap_x && t.x < x + width + gap_x && y < t.w + gap_y && t.y < y + height + gap_y) {
                    free = false;
                    break;
                }
            if (free) {
                place = RUzuzVec2<int>(x, y);
                return;
            }
        }
}

void HostNodalView::add_scene_objects()
{
    CoreArray<OfObject*> objects;
    get_factory().get_root().get_all_objects(objects, OfItem::empty_flags_mask, false);
    // Objects with a place of their own keep it; only the others are laid out.
    m_placed.remove_all();
    RUzuzVec2<int> stored;
    for (OfObject* object : objects)
        if (object && object->get_position(get_position_slot(), stored)) m_placed.add(object);
    for (OfObject* object : objects)
        if (object && is_shown_object(*object)) create_node(*object, nullptr);
    // Once every node is there, so that each reference finds the node it leads to.
    for (OfObject* object : objects)
        if (auto* node = object ? dynamic_cast<NodalBaseObject*>(get_graph_node_from_object(*object)) : nullptr)
            compute_links(*node, false);
    lay_out();
    m_measured_layout_pending = true;
}

void HostNodalView::lay_out()
{
    CoreSet<GuiNodalNodeBase*> batch;
    get_layoutable_nodes(batch, false);
    // The new ones go below the placed ones, not over them.
    CoreSet<GuiNodalNodeBase*> unplaced;
    int left = INT_MAX, bottom = INT_MIN;
    for (GuiNodalNodeBase* node : batch) {
        OfItem* item = node ? get_layout_item(*node) : nullptr;
        auto* object = item ? item->to_object() : nullptr;
        if (!object || !m_placed.contains(object)) {
            unplaced.add(node);
            continue;
        }
        left = std::min(left, node->get_local_x());
        bottom = std::max(bottom, node->get_local_y() + node->get_height());
    }
    if (!unplaced.is_empty() && (left == INT_MAX || !lay_out_in_order(batch, unplaced))) {
        GuiNodalLayouter layouter(*this);
        layouter.set_silent_layout(true);
        layouter.layout(unplaced, left == INT_MAX ? RUzuzVec2<int>(0, 0) : RUzuzVec2<int>(left, bottom + 60));
    }
    request_fit();
}

void HostNodalView::apply_layout(CoreVector<GuiNodalNodeBase*>& nodes, bool silent)
{
    if (!m_trying_layout) NodalBase::apply_layout(nodes, silent);
}

bool HostNodalView::lay_out_in_order(const CoreSet<GuiNodalNodeBase*>& batch, const CoreSet<GuiNodalNodeBase*>& unplaced)
{
    // A referenced file's nodes have no place in the saved project: the
    // layout of the whole graph, which put them where they were seen (its
    // order is the scene's), gives it to them again.
    std::vector<std::pair<GuiNodalNodeBase*, RUzuzVec2<int>>> was;
    for (GuiNodalNodeBase* node : batch)
        if (node) was.emplace_back(node, node->get_local_pos());
    m_trying_layout = true;
    {
        GuiNodalLayouter layouter(*this);
        layouter.set_silent_layout(true);
        layouter.layout(batch, RUzuzVec2<int>(0, 0));
    }
    m_trying_layout = false;
    CoreVector<GuiNodalNodeBase*> laid;
    std::vector<RUzuzVec4<int>> taken;  // the placed nodes' left, top, right, bottom
    for (const auto& [node, place] : was) {
        if (unplaced.contains(node)) {
            laid.add(node);
            continue;
        }
        node->move_to(place.x, place.y);
        taken.emplace_back(place.x, place.y, place.x + node->get_width(), place.y + node->get_height());
    }
    bool clear = true;
    for (unsigned i = 0; i < laid.get_count() && clear; ++i) {
        const GuiNodalNodeBase& node = *laid[i];
        const int x = node.get_local_x(), y = node.get_local_y();
        const int r = x + node.get_width(), b = y + node.get_height();
        for (const RUzuzVec4<int>& t : taken)
            if (x < t.z && t.x < r && y < t.w && t.y < b) {
                clear = false;
                break;
            }
    }
    if (!clear) {
        for (const auto& [node, place] : was) node->move_to(place.x, place.y);
        return false;
    }
    NodalBase::apply_layout(laid, true);
    return true;
}

void HostNodalView::update_content(GuiDc& dc)
{
    NodalBase::update_content(dc);
    if (!m_measured_layout_pending) return;
    CoreSet<GuiNodalNodeBase*> batch;
    get_layoutable_nodes(batch, false);
    for (GuiNodalNodeBase* node : batch)
        if (node && node->get_computed_height() <= 0) return;
    m_measured_layout_pending = false;
    lay_out();
    // Its pointers are kept no longer than the open: a new object may reuse one.
    m_placed.remove_all();
    // The measured places and their fit are drawn by the draw that measured
    // them (a second draw of every node cost a fifth of opening 10^5 objects).
    NodalBase::update_content(dc);
}
