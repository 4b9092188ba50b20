#pragma once
// The host's "Geometry" class, which the geometry plug-ins derive from, for
// the tests: the scene-object root classes, then "Geometry", as the host
// declares them (qd_modules/module_geometry_classes.h).

#include "qd_modules/module_geometry_classes.h"
#include "qd_of/of_app.h"
#include "qd_of/of_object_factory.h"

// Declares the root classes and "Geometry"; the class, or null when the
// factory refused it.
inline OfClass* declare_geometry_class(OfApp& app) { return declare_geometry_classes(app.get_factory().get_classes()); }
