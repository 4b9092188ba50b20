#include "qd_host/host_nodal_view.h"

#include "qd_base/core_array.h"
#include "qd_base/core_set.h"
#include "qd_gui/node_graph/gui_nodal_layouter.h"
#include "qd_modules/module_widget.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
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

bool HostNodalView::filter_attribute(const OfAttr& attr, CoreString&)
{
    return attr.get_type() == OfAttr::TYPE_REFERENCE;
}

void HostNodalView::add_object(OfObject& object, bool)
{
    if (is_shown_object(object)) create_node(object, nullptr);
}

void HostNodalView::add_scene_objects()
{
    CoreArray<OfObject*> objects;
    get_factory().get_root().get_all_objects(objects, OfItem::empty_flags_mask, false);
    for (OfObject* object : objects)
        if (object) add_object(*object, false);
    // Once every node is there, so that each reference finds the node it leads to.
    for (OfObject* object : objects)
        if (auto* node = object ? dynamic_cast<NodalBaseObject*>(get_graph_node_from_object(*object)) : nullptr)
            compute_links(*node, false);
    CoreSet<GuiNodalNodeBase*> batch;
    get_layoutable_nodes(batch, false);
    GuiNodalLayouter layouter(*this);
    layouter.set_silent_layout(true);
    layouter.layout(batch, RUzuzVec2<int>(0, 0));
    request_fit();
}
