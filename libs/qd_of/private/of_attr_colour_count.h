#pragma once
// The count a colour hint fixes on every value read of its attribute.

#include "qd_of/of_attr.h"

namespace of_attr_colour_count {

// 0: the hint fixes none for this attribute's type and container. The colour
// hints fix the count of the container they come with; an object attribute
// holds embedded objects, not colour channels.
inline unsigned int fixed_by_values(const OfAttr::Type& type, const OfAttr::Container& container,
                                    const OfAttr::VisualHint& hint)
{
    if (type == OfAttr::TYPE_OBJECT) return 0;
    switch (hint) {
    case OfAttr::VISUAL_HINT_COLOR:
    case OfAttr::VISUAL_HINT_RGB: return container == OfAttr::CONTAINER_ARRAY ? 3 : 0;
    case OfAttr::VISUAL_HINT_L: return container == OfAttr::CONTAINER_SINGLE ? 1 : 0;
    case OfAttr::VISUAL_HINT_LA: return container == OfAttr::CONTAINER_ARRAY ? 2 : 0;
    case OfAttr::VISUAL_HINT_RGBA: return container == OfAttr::CONTAINER_ARRAY ? 4 : 0;
    default: return 0;
    }
}

} // namespace of_attr_colour_count
