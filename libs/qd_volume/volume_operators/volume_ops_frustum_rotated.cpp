// The frustum set's rotated sample steps of the scalar value types, apart
// from the stored ones to keep each file's compile short.

#include "qd_volume/private/volume_cell_steps.h"
#include "qd_volume/private/volume_vector_steps.h"

namespace volume_ops {

const Row BOOL_FRUSTUM_ROTATED_STEPS = StepRow<LinearPositions, FrustumRotatedScalarSamples<openvdb::BoolGrid>>::steps;
const Row FLOAT_FRUSTUM_ROTATED_STEPS =
    StepRow<LinearPositions, FrustumRotatedScalarSamples<openvdb::FloatGrid>>::steps;
const Row DOUBLE_FRUSTUM_ROTATED_STEPS =
    StepRow<LinearPositions, FrustumRotatedScalarSamples<openvdb::DoubleGrid>>::steps;
const Row INT32_FRUSTUM_ROTATED_STEPS =
    StepRow<LinearPositions, FrustumRotatedScalarSamples<openvdb::Int32Grid>>::steps;
const Row INT64_FRUSTUM_ROTATED_STEPS =
    StepRow<LinearPositions, FrustumRotatedScalarSamples<openvdb::Int64Grid>>::steps;

}  // namespace volume_ops
