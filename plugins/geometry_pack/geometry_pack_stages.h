#pragma once
// The stage table of the geometry pack: the 25 stages its class declares,
// each with the attributes that make it stale, the stages it is built from
// and the stage that serves it, and the attribute groups they use.

#include <initializer_list>

#include "qd_base/core_vector.h"
#include "qd_base/core_string.h"
#include "qd_modules/module_geometry_pack.h"

class OfClass;

namespace GeometryPackStages {

typedef ModuleGeometryPack M;

// The tube attributes (14) and the subdivision-level attributes (10), in order.
const CoreVector<CoreString>& tube_attributes();
const CoreVector<CoreString>& level_attributes();

struct Declaration {
    int id;
    CoreVector<CoreString> attrs;
    CoreVector<int> deps;
    int shared_id;  // -1: not shared
};
// The class's declarations, in the order it declares them.
const CoreVector<Declaration>& declarations();

// Declares every stage on the class, then the sharings.
void declare(OfClass& cls);

CoreVector<int> ids(std::initializer_list<int> list);
CoreVector<CoreString> names(std::initializer_list<const char*> list);
CoreVector<CoreString> join(std::initializer_list<const CoreVector<CoreString>*> lists);

} // namespace GeometryPackStages

inline void geometry_pack_declare_stages(OfClass& cls) { GeometryPackStages::declare(cls); }
