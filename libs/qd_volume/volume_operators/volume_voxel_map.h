#pragma once
// Carrying an index-space point of one grid record into the index space of
// another through world space, with the records' cached float matrices: the
// source's model matrix, then the target's inverse model matrix, each row
// summed as (m0 x + m1 y) + m2 z + m3 in single precision.

#include "qd_math/ruzuz_vec.h"

class VolumeOpenvdbGrid;

// The target voxel whose centre is nearest to the mapped voxel (floor of the
// mapped point + 0.5 per axis). A NaN or a component outside int32 gives
// -2147483648. Records that share one XForm and both have linear transforms
// give the input voxel itself.
RUzuzVec3<int> map_voxel_to_grid_linear(RUzuzVec3<int> voxel, const VolumeOpenvdbGrid* const& source,
                                        const VolumeOpenvdbGrid* const& target);

// The frustum form: the source grid's OpenVDB transform (index to local) in
// double, rounded to float, the two float matrices, then the target grid's
// transform (local to index) in double, rounded to float; not rounded to a
// voxel.
RUzuzVec3<float> map_voxel_to_grid_frustum(RUzuzVec3<float> point, const VolumeOpenvdbGrid* const& source,
                                           const VolumeOpenvdbGrid* const& target);
