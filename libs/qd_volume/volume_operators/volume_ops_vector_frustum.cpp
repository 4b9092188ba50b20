// The frustum sets' stored steps of the vector value types (the rotated ones
// in volume_ops_vector_frustum_rotated.cpp): corner positions and vectors in
// the density grid's local space (the positions written in index space first,
// carried over with their vectors).

#include "qd_volume/private/volume_vector_steps.h"

namespace volume_ops {

const Row VEC3I_FRUSTUM_STORED_STEPS = StepRow<LinearPositions, FrustumVectorSamples<openvdb::Vec3IGrid, false>>::steps;
const Row VEC3S_FRUSTUM_STORED_STEPS = StepRow<LinearPositions, FrustumVectorSamples<openvdb::Vec3SGrid, false>>::steps;
const Row VEC3D_FRUSTUM_STORED_STEPS = StepRow<LinearPositions, FrustumVectorSamples<openvdb::Vec3DGrid, false>>::steps;

}  // namespace volume_ops
