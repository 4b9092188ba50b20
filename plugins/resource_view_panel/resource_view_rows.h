#pragma once
// The resource view's list as plain records, made before any spreadsheet
// row: which resources are listed and with which module requesters, their
// order, and the figures shown in the toolbar. Callers hold the manager's
// lock (ResourceManager::ScopedLock) while they read the requester lists:
// render threads request and drop meanwhile.

#include <vector>

#include "qd_base/core_basic_array.h"
#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_gui/item_views/gui_of_item_spreadsheet.h"

class AppUnits;
class ModuleObject;
class ResourceObject;

struct ResourceViewFilters {
    bool hide_empty = true;
    bool files_only = false;
    bool show_shared = false;
};

// One row to be: the resource, its module requesters (one, or all of them
// when shared rows are folded), the size in mebibytes (-1 while unknown),
// the tag and the sort name of the first requester's object.
struct ResourceViewRecord {
    ResourceObject* resource = nullptr;
    CoreSet<ModuleObject*> requesters;
    double size = -1.0;
    CoreString tag;
    GuiOfItemSpreadsheet::comparable_name sort_name;
};

// The sort types of the view's columns; 6 is the Path column's colour mode.
enum ResourceViewSortType : int {
    RESOURCE_SORT_PATH = 0,
    RESOURCE_SORT_CLASS = 1,
    RESOURCE_SORT_TAG = 2,
    RESOURCE_SORT_SIZE = 3,
    RESOURCE_SORT_REQUESTER_COUNT = 4,
    RESOURCE_SORT_SHARED = 5,
    RESOURCE_SORT_COLOR = 6
};

// What the memory bar shows, in mebibytes.
struct ResourceViewMemory {
    double used = 0.0;
    double unshared = 0.0;
    // used / unshared, 0 when nothing is unshared.
    double ratio = 0.0;
};

namespace ResourceViewRows {
// The data's memory size in mebibytes.
double get_size_in_mib(const ResourceObject& resource);
// The first requester's object's full name in lower case, split into its
// text and trailing number.
GuiOfItemSpreadsheet::comparable_name make_sort_name(const ModuleObject* module);
// The records of the resources in their order. need_sizes fills the sizes
// (once per resource).
void build(const CoreBasicArray<ResourceObject*>& resources, const ResourceViewFilters& filters,
           const bool& need_sizes, std::vector<ResourceViewRecord>& records);
// Negative when a sorts first ascending.
int compare(const ResourceViewRecord& a, const ResourceViewRecord& b, const int& sort_type);
// Nothing for order 0; ascending for 1, descending otherwise. Stable, so
// rows that compare equal keep the manager's order.
void sort(std::vector<ResourceViewRecord>& records, const int& sort_type, const int& order);

CoreString get_resource_count_text(const unsigned int& count);
CoreString get_requester_count_text(const unsigned long long& count);
// The sum of every resource's requester count.
unsigned long long get_requester_total(const CoreBasicArray<ResourceObject*>& resources);
ResourceViewMemory get_memory(const CoreBasicArray<ResourceObject*>& resources);
// "used / unshared", each through the unit system's "memory" type.
CoreString get_memory_text(const AppUnits& units, const ResourceViewMemory& memory);
}  // namespace ResourceViewRows
