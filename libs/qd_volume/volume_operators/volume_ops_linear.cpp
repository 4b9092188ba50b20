// The linear set: corner positions in the density grid's index space, and the
// sample steps for the scalar value types, samples as stored or rotated; the
// voxel mapping of the linear set.

#include "qd_volume/private/volume_cell_steps.h"
#include "qd_volume/private/volume_vector_steps.h"
#include "qd_volume/volume_operators/volume_voxel_map.h"

namespace volume_ops {

const Row LINEAR_POSITION_STEPS = StepRow<LinearPositions, NoSamples>::steps;

namespace {
const Row BOOL_STEPS = StepRow<LinearPositions, LinearStoredScalarSamples<openvdb::BoolGrid>>::steps;
const Row FLOAT_STEPS = StepRow<LinearPositions, LinearStoredScalarSamples<openvdb::FloatGrid>>::steps;
const Row DOUBLE_STEPS = StepRow<LinearPositions, LinearStoredScalarSamples<openvdb::DoubleGrid>>::steps;
const Row INT32_STEPS = StepRow<LinearPositions, LinearStoredScalarSamples<openvdb::Int32Grid>>::steps;
const Row INT64_STEPS = StepRow<LinearPositions, LinearStoredScalarSamples<openvdb::Int64Grid>>::steps;

const Row BOOL_ROTATED = StepRow<LinearPositions, LinearRotatedScalarSamples<openvdb::BoolGrid>>::steps;
const Row FLOAT_ROTATED = StepRow<LinearPositions, LinearRotatedScalarSamples<openvdb::FloatGrid>>::steps;
const Row DOUBLE_ROTATED = StepRow<LinearPositions, LinearRotatedScalarSamples<openvdb::DoubleGrid>>::steps;
const Row INT32_ROTATED = StepRow<LinearPositions, LinearRotatedScalarSamples<openvdb::Int32Grid>>::steps;
const Row INT64_ROTATED = StepRow<LinearPositions, LinearRotatedScalarSamples<openvdb::Int64Grid>>::steps;
}  // namespace

const SampleRows LINEAR_STORED_SAMPLE_STEPS = {&BOOL_STEPS,
                                               &FLOAT_STEPS,
                                               &DOUBLE_STEPS,
                                               &INT32_STEPS,
                                               &INT64_STEPS,
                                               &VEC3I_LINEAR_STORED_STEPS,
                                               &VEC3S_LINEAR_STORED_STEPS,
                                               &VEC3D_LINEAR_STORED_STEPS};
const SampleRows LINEAR_ROTATED_SAMPLE_STEPS = {&BOOL_ROTATED,
                                                &FLOAT_ROTATED,
                                                &DOUBLE_ROTATED,
                                                &INT32_ROTATED,
                                                &INT64_ROTATED,
                                                &VEC3I_LINEAR_ROTATED_STEPS,
                                                &VEC3S_LINEAR_ROTATED_STEPS,
                                                &VEC3D_LINEAR_ROTATED_STEPS};

}  // namespace volume_ops

RUzuzVec3<int> map_voxel_to_grid_linear(RUzuzVec3<int> voxel, const VolumeOpenvdbGrid* const& source,
                                        const VolumeOpenvdbGrid* const& target)
{
    return volume_ops::map_linear(voxel, source, target);
}
