// The linear set's rotated sample steps of the scalar value types, apart from
// the stored ones to keep each file's compile short.

#include "qd_volume/private/volume_cell_steps.h"
#include "qd_volume/private/volume_vector_steps.h"

namespace volume_ops {

const Row BOOL_LINEAR_ROTATED_STEPS = StepRow<LinearPositions, LinearRotatedScalarSamples<openvdb::BoolGrid>>::steps;
const Row FLOAT_LINEAR_ROTATED_STEPS = StepRow<LinearPositions, LinearRotatedScalarSamples<openvdb::FloatGrid>>::steps;
const Row DOUBLE_LINEAR_ROTATED_STEPS =
    StepRow<LinearPositions, LinearRotatedScalarSamples<openvdb::DoubleGrid>>::steps;
const Row INT32_LINEAR_ROTATED_STEPS = StepRow<LinearPositions, LinearRotatedScalarSamples<openvdb::Int32Grid>>::steps;
const Row INT64_LINEAR_ROTATED_STEPS = StepRow<LinearPositions, LinearRotatedScalarSamples<openvdb::Int64Grid>>::steps;

}  // namespace volume_ops
