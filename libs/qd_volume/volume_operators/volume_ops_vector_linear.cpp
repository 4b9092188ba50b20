// The linear sets' steps of the vector value types: corner positions in the
// density grid's index space, vectors as stored or rotated.

#include "qd_volume/private/volume_vector_steps.h"

namespace volume_ops {

const Row VEC3I_LINEAR_STORED_STEPS = StepRow<LinearPositions, LinearVectorSamples<openvdb::Vec3IGrid, false>>::steps;
const Row VEC3S_LINEAR_STORED_STEPS = StepRow<LinearPositions, LinearVectorSamples<openvdb::Vec3SGrid, false>>::steps;
const Row VEC3D_LINEAR_STORED_STEPS = StepRow<LinearPositions, LinearVectorSamples<openvdb::Vec3DGrid, false>>::steps;
const Row VEC3I_LINEAR_ROTATED_STEPS = StepRow<LinearPositions, LinearVectorSamples<openvdb::Vec3IGrid, true>>::steps;
const Row VEC3S_LINEAR_ROTATED_STEPS = StepRow<LinearPositions, LinearVectorSamples<openvdb::Vec3SGrid, true>>::steps;
const Row VEC3D_LINEAR_ROTATED_STEPS = StepRow<LinearPositions, LinearVectorSamples<openvdb::Vec3DGrid, true>>::steps;

}  // namespace volume_ops
