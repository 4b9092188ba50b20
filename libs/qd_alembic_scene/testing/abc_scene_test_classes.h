#pragma once
// Test support: the five classes of objects made from Alembic data
// ("AbcXform", "GeometryAbcMesh", "GeometryAbcFur", "GeometryAbcPointCloud",
// "CameraAlembic"), from class-definition text, with every attribute the
// import writes and the Alembic wrappers read, in its value kind. Transforms
// get a scene-item module, shapes a geometry module and cameras a camera
// module, so a transform given to the item is recorded there.
//
//     OfTestApp app;
//     abc_scene_test::add_classes(app.get_factory());
//     OfObject* mesh = app.get_factory().add_object("mesh", "GeometryAbcMesh");

#include "qd_base/core_string.h"
#include "qd_of/of_object_factory.h"

namespace abc_scene_test {

// The class-definition text of one of the five classes; null for another
// name.
const char* get_class_cid(const CoreString& name);

// Adds the classes to the factory's class factory and gives each its module
// kind; false when one could not be made.
bool add_classes(OfObjectFactory& factory);

} // namespace abc_scene_test
