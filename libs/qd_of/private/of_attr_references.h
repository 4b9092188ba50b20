#pragma once
// What the object side tells the reference layer of attributes.

class OfObject;

namespace of_attr_references {
// A dying object leaves the queued object calls that name it: their replay
// skips it instead of touching freed memory.
void forget_queued_object(const OfObject& object);
} // namespace of_attr_references
