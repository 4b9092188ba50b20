/*
 * Gives MinimalGeometry's class macro and its destruction counter their single definition.
 */
#include "test_geometries.h"

CORE_IMPLEMENT_CLASS(MinimalGeometry, GeometryObject)

int MinimalGeometry::s_destroyed = 0;
