// The linear set: corner positions in the density grid's index space; the
// voxel mapping of the linear set.

#include "qd_volume/private/volume_cell_steps.h"
#include "qd_volume/volume_operators/volume_voxel_map.h"

namespace volume_ops {

const Row LINEAR_POSITION_STEPS = StepRow<LinearPositions, NoSamples>::steps;

// Sample steps of the linear sets are not built yet.
const SampleRows LINEAR_STORED_SAMPLE_STEPS = {};
const SampleRows LINEAR_ROTATED_SAMPLE_STEPS = {};

}  // namespace volume_ops

RUzuzVec3<int> map_voxel_to_grid_linear(RUzuzVec3<int> voxel, const VolumeOpenvdbGrid* const& source,
                                        const VolumeOpenvdbGrid* const& target)
{
    return volume_ops::map_linear(voxel, source, target);
}
