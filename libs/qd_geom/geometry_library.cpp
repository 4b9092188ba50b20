// Load-time set-up of the library: every class descriptor exists before the
// first object is made, and the shared names are built.
#include "qd_geom/geometry_box.h"
#include "qd_geom/geometry_cylinder.h"
#include "qd_geom/geometry_disk.h"
#include "qd_geom/geometry_object.h"
#include "qd_geom/geometry_sphere.h"
#include "qd_geom/geometry_point_cloud.h"
#include "qd_geom/geometry_point_property.h"
#include "qd_geom/geometry_property_collection.h"
#include "qd_geom/geometry_positions.h"
#include "qd_geom/geometry_sample.h"

namespace {

// The constructor does all the work, so the one static object below is enough to run it.
struct GeometryLibraryInit {
    GeometryLibraryInit()
    {
        GeometryObject::class_info();
        GeometrySample::class_info();
        GeometryPositionArray::class_info();
        GeometryPointCloud::class_info();
        GeometryProperty::class_info();
        GeometryPointProperty::class_info();
        GeometryPropertyCollection::class_info();
        GeometryPointPropertyCollection::class_info();
        GeometryBox::class_info();
        GeometrySphere::class_info();
        GeometryCylinder::class_info();
        GeometryDisk::class_info();
        GeometrySquare::class_info();
        // The name is a static local to its function, built on the first call; calling it here
        // means later callers find it ready.
        GeometryObject::get_default_uv_map_name();
    }
};

// Constructed during static initialisation. The language fixes no order against the statics of
// other source files, so one that needs a descriptor should call class_info itself.
const GeometryLibraryInit s_init;

} // namespace
