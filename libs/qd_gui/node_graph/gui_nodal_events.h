#pragma once
// The names of the events the node-graph widgets raise on their items.

namespace GuiNodalEvents {
inline constexpr const char* s_button_click = "EVT_ID_NODAL_BUTTON_CLICK";
inline constexpr const char* s_button_drag_begin = "EVT_ID_NODAL_BUTTON_DRAG_BEGIN";
// Data: for a plug button, an int with the vertical distance; otherwise none.
inline constexpr const char* s_button_drag = "EVT_ID_NODAL_BUTTON_DRAG";
// Data: a bool, true when the drop was accepted.
inline constexpr const char* s_button_drag_end = "EVT_ID_NODAL_BUTTON_DRAG_END";
}  // namespace GuiNodalEvents
