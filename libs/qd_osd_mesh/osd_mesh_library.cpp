// Load-time set-up of the library: every class descriptor exists before the
// first object is made.
#include "qd_osd_mesh/osd_mesh.h"
#include "qd_osd_mesh/osd_mesh_records.h"

namespace {

struct OsdMeshLibraryInit {
    OsdMeshLibraryInit()
    {
        OsdMeshTopology::class_info();
        OsdMeshGeometry::class_info();
        OsdMeshMaps::class_info();
        OsdMesh::class_info();
    }
};

const OsdMeshLibraryInit s_init;

} // namespace
