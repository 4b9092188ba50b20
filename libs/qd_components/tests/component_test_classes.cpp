/*
 * Implements the class support declared by the small test hierarchy.
 */
#include "component_test_classes.h"

CORE_IMPLEMENT_CLASS(TestShape, CoreBaseObject)
CORE_IMPLEMENT_CLASS(TestCircle, TestShape)
CORE_IMPLEMENT_CLASS(TestRing, TestCircle)
CORE_IMPLEMENT_CLASS(TestOther, CoreBaseObject)
