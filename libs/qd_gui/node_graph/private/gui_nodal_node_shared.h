#pragma once
// What a node's two sources (gui_nodal_node.cpp and the layered drawing's
// gui_nodal_node_layers.cpp) share.

#include <GL/glew.h>

#include <cstdint>

#include "qd_gui/node_graph/gui_nodal_node.h"

namespace gui_nodal_node_detail {

// A display list that was made and is still the GL's.
inline bool valid_list(const int& list) { return list > 0 && glIsList(GLuint(list)); }

// The states of a node fading in or out, now or after a delay.
inline constexpr uint32_t s_fading_bits =
    GuiNodalNodeBase::NODE_STATE_FADING_IN | GuiNodalNodeBase::NODE_STATE_FADING_IN_DELAYED |
    GuiNodalNodeBase::NODE_STATE_FADING_OUT | GuiNodalNodeBase::NODE_STATE_FADING_OUT_DELAYED;

}  // namespace gui_nodal_node_detail
