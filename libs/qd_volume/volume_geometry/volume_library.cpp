// Load-time set-up of the library: the class descriptors of its classes
// exist before the first object is made.

#include "qd_volume/volume_geometry/volume.h"
#include "qd_volume/volume_geometry/volume_box.h"
#include "qd_volume/volume_geometry/volume_geometry.h"
#include "qd_volume/volume_geometry/volume_openvdb_property.h"
#include "qd_volume/volume_geometry/volume_surface.h"
#include "qd_volume/volume_sparse/volume_sparse.h"

namespace {

struct VolumeLibraryInit {
    VolumeLibraryInit()
    {
        Volume::class_info();
        VolumeBox::class_info();
        VolumeGeometry::class_info();
        VolumeGeometryData::class_info();
        VolumeOpenvdbProperty::class_info();
        VolumeSparse::class_info();
        VolumeSurface::class_info();
    }
};

const VolumeLibraryInit s_init;

}  // namespace
