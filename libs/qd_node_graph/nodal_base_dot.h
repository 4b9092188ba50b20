#pragma once
// A dot's item in one view: a relay through which the object feeding the
// dot object ("input") reaches the attributes the dot feeds. The dot
// object belongs to its context; the item to the graph once added.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/node_graph/gui_nodal_node.h"

class NodalBase;
class OfAttr;
class OfObject;

class NodalBaseDot : public GuiNodalDot {
public:
    // The item of an existing dot object; its class declares "input".
    NodalBaseDot(NodalBase& view, OfObject& object, const CoreString& position_slot);
    CORE_DECLARE_CLASS(NodalBaseDot, GuiNodalDot)

    OfObject& get_object() const { return *m_object; }
    // The object's "input" attribute.
    OfAttr& get_attr() const { return *m_input_attr; }
    const CoreString& get_position_slot() const { return m_position_slot; }
    const CoreVector<const OfAttr*>& get_output_attrs() const { return m_output_attrs; }

private:
    friend class NodalBase;
    friend class NodalDotManager;
    // Makes the incoming links match the object's "input"; comes with the dots' own upkeep.
    void update_input_link() {}

    OfObject* m_object;
    OfAttr* m_input_attr;
    CoreString m_position_slot;
    // The attributes the dot feeds, as the item knows them.
    CoreVector<const OfAttr*> m_output_attrs;
};
