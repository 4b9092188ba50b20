#pragma once
// A count of the changes that can make a widget find another colour scheme
// through its parents: any widget's or window's parent set or cleared, a
// widget's own scheme made, a widget destroyed. A scheme found while the
// count stays the same is still the one the walk would find.

#include <cstdint>

uint64_t gui_widget_tree_generation();
void gui_widget_tree_changed();
