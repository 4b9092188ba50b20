// The linear set: corner positions in the density grid's index space, and the
// sample steps for the scalar value types, samples as stored (the rotated ones
// in volume_ops_linear_rotated.cpp); the voxel mapping of the linear set.

#include "qd_volume/private/volume_cell_steps.h"
#include "qd_volume/private/volume_vector_steps.h"
#include "qd_volume/volume_operators/volume_voxel_map.h"

namespace volume_ops {

// StepRow joins a position policy with a sample policy; NoSamples in the second place makes this
// the row for positions alone. A const at namespace scope is private to its file unless declared
// extern beforehand, so other files can link to this name only through such a declaration.
const Row LINEAR_POSITION_STEPS = StepRow<LinearPositions, NoSamples>::steps;

namespace {
const Row BOOL_STEPS = StepRow<LinearPositions, LinearStoredScalarSamples<openvdb::BoolGrid>>::steps;
const Row FLOAT_STEPS = StepRow<LinearPositions, LinearStoredScalarSamples<openvdb::FloatGrid>>::steps;
const Row DOUBLE_STEPS = StepRow<LinearPositions, LinearStoredScalarSamples<openvdb::DoubleGrid>>::steps;
const Row INT32_STEPS = StepRow<LinearPositions, LinearStoredScalarSamples<openvdb::Int32Grid>>::steps;
const Row INT64_STEPS = StepRow<LinearPositions, LinearStoredScalarSamples<openvdb::Int64Grid>>::steps;
}  // namespace

// Both tables keep one order of value types: bool, float, double, int32, int64, Vec3i, Vec3s,
// Vec3d. They hold addresses, not rows, so it does not matter whether the vector rows, defined in
// another file, are initialised before or after the table.
const SampleRows LINEAR_STORED_SAMPLE_STEPS = {&BOOL_STEPS,
                                               &FLOAT_STEPS,
                                               &DOUBLE_STEPS,
                                               &INT32_STEPS,
                                               &INT64_STEPS,
                                               &VEC3I_LINEAR_STORED_STEPS,
                                               &VEC3S_LINEAR_STORED_STEPS,
                                               &VEC3D_LINEAR_STORED_STEPS};
const SampleRows LINEAR_ROTATED_SAMPLE_STEPS = {&BOOL_LINEAR_ROTATED_STEPS,
                                                &FLOAT_LINEAR_ROTATED_STEPS,
                                                &DOUBLE_LINEAR_ROTATED_STEPS,
                                                &INT32_LINEAR_ROTATED_STEPS,
                                                &INT64_LINEAR_ROTATED_STEPS,
                                                &VEC3I_LINEAR_ROTATED_STEPS,
                                                &VEC3S_LINEAR_ROTATED_STEPS,
                                                &VEC3D_LINEAR_ROTATED_STEPS};

}  // namespace volume_ops

RUzuzVec3<int> map_voxel_to_grid_linear(RUzuzVec3<int> voxel, const VolumeOpenvdbGrid* const& source,
                                        const VolumeOpenvdbGrid* const& target)
{
    // By the rounding rule stated in volume_voxel_map.h, a mapped component of 2.5 becomes voxel 3
    // and one of -0.5 becomes voxel 0.
    return volume_ops::map_linear(voxel, source, target);
}
