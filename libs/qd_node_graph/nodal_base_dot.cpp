#include "qd_node_graph/nodal_base_dot.h"

#include "qd_node_graph/nodal_base.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"

CORE_IMPLEMENT_CLASS(NodalBaseDot, GuiNodalDot)

namespace {
int dot_size(const OfObject& object)
{
    const OfAttr* size = object.get_attribute("size");
    const int value = size ? int(size->get_long()) : 0;
    return value > 0 ? value : 12;
}
}  // namespace

NodalBaseDot::NodalBaseDot(NodalBase& view, OfObject& object, const CoreString& position_slot)
    : GuiNodalDot(view, NODE_ANCHOR_SIDES, dot_size(object)),
      m_object(&object),
      m_input_attr(object.get_attribute("input")),
      m_position_slot(position_slot)
{
}
