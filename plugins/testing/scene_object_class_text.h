#pragma once
// The root classes the scene-object plug-ins derive from, as the host
// declares them (qd_modules/module_geometry_classes.h).

#include "qd_modules/module_geometry_classes.h"
