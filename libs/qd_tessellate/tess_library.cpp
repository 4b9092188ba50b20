// Load-time set-up of the library: every class descriptor exists before the
// first object is made.
#include "qd_tessellate/tess_mesh.h"
#include "qd_tessellate/tess_mesh_base.h"
#include "qd_tessellate/tess_mesh_geometry.h"
#include "qd_tessellate/tess_mesh_maps.h"
#include "qd_tessellate/tess_mesh_property.h"

namespace {

struct TessellationLibraryInit {
    TessellationLibraryInit()
    {
        TessellationMeshBase::class_info();
        TessellationMeshGeometry::class_info();
        TessellationMeshMaps::class_info();
        TessellationMesh::class_info();
        TessellationMeshProperty::class_info();
    }
};

const TessellationLibraryInit s_init;

}  // namespace
