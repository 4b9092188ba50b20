// The frustum sets' steps of the vector value types: corner positions and
// vectors in the density grid's local space (the positions written in index
// space first, carried over with their vectors).

#include "qd_volume/private/volume_vector_steps.h"

namespace volume_ops {

const Row VEC3I_FRUSTUM_STORED_STEPS = StepRow<LinearPositions, FrustumVectorSamples<openvdb::Vec3IGrid, false>>::steps;
const Row VEC3S_FRUSTUM_STORED_STEPS = StepRow<LinearPositions, FrustumVectorSamples<openvdb::Vec3SGrid, false>>::steps;
const Row VEC3D_FRUSTUM_STORED_STEPS = StepRow<LinearPositions, FrustumVectorSamples<openvdb::Vec3DGrid, false>>::steps;
const Row VEC3I_FRUSTUM_ROTATED_STEPS = StepRow<LinearPositions, FrustumVectorSamples<openvdb::Vec3IGrid, true>>::steps;
const Row VEC3S_FRUSTUM_ROTATED_STEPS = StepRow<LinearPositions, FrustumVectorSamples<openvdb::Vec3SGrid, true>>::steps;
const Row VEC3D_FRUSTUM_ROTATED_STEPS = StepRow<LinearPositions, FrustumVectorSamples<openvdb::Vec3DGrid, true>>::steps;

}  // namespace volume_ops
