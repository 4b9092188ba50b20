// Load-time set-up of the library: every class descriptor exists before the
// first object is made.
#include "qd_curve/curve_mesh.h"
#include "qd_curve/curve_mesh_property.h"
#include "qd_curve/tube_mesh.h"

namespace {

struct CurveLibraryInit {
    CurveLibraryInit()
    {
        TubeMesh::class_info();
        TubeMeshProperty::class_info();
        CurveMesh::class_info();
        CurveMeshProperty::class_info();
    }
};

const CurveLibraryInit s_init;

}  // namespace
