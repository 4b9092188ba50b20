#pragma once
// The bounding-box answers of contexts and their engines.

class ComponentFactory;

namespace of_context_bbox {
// Registers both answers on the factory when it has the "bounding_box"
// interface and they are not registered there yet.
void register_implementations(ComponentFactory& factory);
}  // namespace of_context_bbox
