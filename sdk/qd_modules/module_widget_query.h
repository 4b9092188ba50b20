#pragma once
// What a viewport tool or another widget asks a module widget to pick
// (colours, items, vertices, a ray cast): a position in the widget, the
// rectangle or radius around it, and how the ray casts run.

#include "qd_base/core_vector.h"

class GasObject;
class ModuleSceneItem;

struct ModuleWidgetQuery {
    // Widget coordinates, y downwards.
    int m_x = 0;
    int m_y = 0;
    // The pick rectangle (items) or the pick radius (vertices); 0 x 0 picks
    // at the position.
    int m_width = 0;
    int m_height = 0;
    // The opacity a hit needs to count.
    float m_threshold = 0.0f;
    // Use the last scene object of a hit (the innermost instance) instead of the first.
    bool m_take_last = false;
    // When set, casts run on this acceleration structure instead of the
    // layer's; not owned.
    const GasObject* m_accelerator = nullptr;
    // Restricts casts and vertex gathering to these items; empty: none.
    CoreVector<ModuleSceneItem*> m_items;
    bool m_cast_flag = false;
    // Gather edges as well as vertices.
    bool m_gather_edges = false;
    // Give vertex positions projected to the screen.
    bool m_project = false;
};
