// The frustum set: corner positions carried into the density grid's local
// space by its own transform, and the sample steps for the scalar value types,
// samples as local-space displacements (the rotated ones in
// volume_ops_frustum_rotated.cpp); the voxel mapping of the frustum set.

#include "qd_volume/private/volume_cell_steps.h"
#include "qd_volume/private/volume_vector_steps.h"
#include "qd_volume/volume_operators/volume_voxel_map.h"

namespace volume_ops {

const Row FRUSTUM_POSITION_STEPS = StepRow<FrustumPositions, NoSamples>::steps;

namespace {
// Sample steps write index-space points first and carry them into local
// space after the reads.
template <template <class> class Samples, class GridT>
constexpr const Row& steps_of = StepRow<LinearPositions, Samples<GridT>>::steps;

const Row BOOL_STORED = steps_of<FrustumStoredScalarSamples, openvdb::BoolGrid>;
const Row FLOAT_STORED = steps_of<FrustumStoredScalarSamples, openvdb::FloatGrid>;
const Row DOUBLE_STORED = steps_of<FrustumStoredScalarSamples, openvdb::DoubleGrid>;
const Row INT32_STORED = steps_of<FrustumStoredScalarSamples, openvdb::Int32Grid>;
const Row INT64_STORED = steps_of<FrustumStoredScalarSamples, openvdb::Int64Grid>;
}  // namespace

const SampleRows FRUSTUM_STORED_SAMPLE_STEPS = {&BOOL_STORED,
                                                &FLOAT_STORED,
                                                &DOUBLE_STORED,
                                                &INT32_STORED,
                                                &INT64_STORED,
                                                &VEC3I_FRUSTUM_STORED_STEPS,
                                                &VEC3S_FRUSTUM_STORED_STEPS,
                                                &VEC3D_FRUSTUM_STORED_STEPS};
const SampleRows FRUSTUM_ROTATED_SAMPLE_STEPS = {&BOOL_FRUSTUM_ROTATED_STEPS,
                                                 &FLOAT_FRUSTUM_ROTATED_STEPS,
                                                 &DOUBLE_FRUSTUM_ROTATED_STEPS,
                                                 &INT32_FRUSTUM_ROTATED_STEPS,
                                                 &INT64_FRUSTUM_ROTATED_STEPS,
                                                 &VEC3I_FRUSTUM_ROTATED_STEPS,
                                                 &VEC3S_FRUSTUM_ROTATED_STEPS,
                                                 &VEC3D_FRUSTUM_ROTATED_STEPS};

}  // namespace volume_ops

RUzuzVec3<float> map_voxel_to_grid_frustum(RUzuzVec3<float> point, const VolumeOpenvdbGrid* const& source,
                                           const VolumeOpenvdbGrid* const& target)
{
    const openvdb::Vec3d a = source->grid->transform().indexToWorld(openvdb::Vec3d(point.x, point.y, point.z));
    const RUzuzVec3<float> b = volume_ops::affine_f(source->xform->matrix_f, static_cast<float>(a.x()),
                                                    static_cast<float>(a.y()), static_cast<float>(a.z()));
    const RUzuzVec3<float> c = volume_ops::affine_f(target->xform->inverse_f, b.x, b.y, b.z);
    const openvdb::Vec3d d = target->grid->transform().worldToIndex(openvdb::Vec3d(c.x, c.y, c.z));
    return RUzuzVec3<float>(static_cast<float>(d.x()), static_cast<float>(d.y()), static_cast<float>(d.z()));
}
