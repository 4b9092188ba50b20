// The frustum sets' rotated steps of the vector value types, apart from the
// stored ones to keep each file's compile short.

#include "qd_volume/private/volume_vector_steps.h"

namespace volume_ops {

const Row VEC3I_FRUSTUM_ROTATED_STEPS = StepRow<LinearPositions, FrustumVectorSamples<openvdb::Vec3IGrid, true>>::steps;
const Row VEC3S_FRUSTUM_ROTATED_STEPS = StepRow<LinearPositions, FrustumVectorSamples<openvdb::Vec3SGrid, true>>::steps;
const Row VEC3D_FRUSTUM_ROTATED_STEPS = StepRow<LinearPositions, FrustumVectorSamples<openvdb::Vec3DGrid, true>>::steps;

}  // namespace volume_ops
