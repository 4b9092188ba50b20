#pragma once
// The sample rules of the vector value types (Vec3i, Vec3s, Vec3d) for the
// step templates of the operator table. A corner's vector is read at the
// velocity voxel nearest to its mapped voxel and each component rounded to
// float (int32 and double to the nearest float). Rotated sets multiply it by
// the upper 3x3 of the density grid's inverse placement, so that a world
// vector becomes a displacement in the density grid's local space. The
// frustum sets store a vector read as stored as a displacement in density
// voxels carried into local space: W(p + v) - W(p), W(p) being the corner's
// position that the frustum position rule already wrote. Lane 3 of a sample
// is never written (kept slots carry it along).

#include "qd_volume/private/volume_cell_steps.h"
#include "qd_volume/volume_operators/volume_voxel_map.h"

namespace volume_ops {

// The 27 steps of the vector sets, by value type and set.
extern const Row VEC3I_LINEAR_STORED_STEPS;
extern const Row VEC3S_LINEAR_STORED_STEPS;
extern const Row VEC3D_LINEAR_STORED_STEPS;
extern const Row VEC3I_LINEAR_ROTATED_STEPS;
extern const Row VEC3S_LINEAR_ROTATED_STEPS;
extern const Row VEC3D_LINEAR_ROTATED_STEPS;
extern const Row VEC3I_FRUSTUM_STORED_STEPS;
extern const Row VEC3S_FRUSTUM_STORED_STEPS;
extern const Row VEC3D_FRUSTUM_STORED_STEPS;
extern const Row VEC3I_FRUSTUM_ROTATED_STEPS;
extern const Row VEC3S_FRUSTUM_ROTATED_STEPS;
extern const Row VEC3D_FRUSTUM_ROTATED_STEPS;

template <class T>
__attribute__((always_inline)) inline RUzuzVec3<float> vector_lanes(const openvdb::math::Vec3<T>& v)
{
    return RUzuzVec3<float>(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
}

// The upper 3x3 of a float matrix on v, each row summed (x m0 + y m1) + z m2.
__attribute__((always_inline)) inline RUzuzVec3<float> linear_part_f(const RUzuzMatrix4x4<float>& m,
                                                                     const RUzuzVec3<float>& v)
{
    return RUzuzVec3<float>((v.x * m.m[0][0] + v.y * m.m[0][1]) + v.z * m.m[0][2],
                            (v.x * m.m[1][0] + v.y * m.m[1][1]) + v.z * m.m[1][2],
                            (v.x * m.m[2][0] + v.y * m.m[2][1]) + v.z * m.m[2][2]);
}

// Lanes 0 to 2 replaced, lane 3 as it was.
__attribute__((always_inline)) inline void write_xyz(SimdF& slot, const RUzuzVec3<float>& v)
{
    slot = SimdF(v.x, v.y, v.z, slot.w());
}

// The index-space position of corner I.
template <int I>
inline RUzuzVec3<float> corner_position(const CellBounds& b)
{
    return RUzuzVec3<float>((I & 1) ? b.hi_x : b.lo_x, (I & 2) ? b.hi_y : b.lo_y, (I & 4) ? b.hi_z : b.lo_z);
}

// Linear sets: the corner voxel mapped as the linear scalar rule maps it.
template <class GridT, bool ROTATE>
struct LinearVectorSamples {
    static constexpr bool CARRIES = true;
    struct Context {
        explicit Context(const VolumeCellCursor& cursor)
            : to_itself(maps_to_itself(cursor.m_density_grid, cursor.m_velocity_grid)),
              accessor(volume_grid::accessor_of<GridT>(cursor.m_velocity_accessor)),
              model(to_itself ? nullptr : &cursor.m_density_grid->xform->matrix_f),
              inverse(to_itself ? nullptr : &cursor.m_velocity_grid->xform->inverse_f),
              rotation(ROTATE ? &cursor.m_density_grid->xform->inverse_f : nullptr)
        {
        }
        bool to_itself;
        typename volume_grid::TypedAccessor<GridT>::Accessor& accessor;
        const RUzuzMatrix4x4<float>* model;
        const RUzuzMatrix4x4<float>* inverse;
        const RUzuzMatrix4x4<float>* rotation;
    };
    template <int I>
    __attribute__((always_inline)) static void read(VolumeCellCursor& cursor, const Context& context)
    {
        const RUzuzVec3<int> voxel = corner_voxel<I>(cursor);
        const RUzuzVec3<int> v =
            context.to_itself ? voxel : map_linear_products(voxel, *context.model, *context.inverse);
        RUzuzVec3<float> value = vector_lanes(context.accessor.getValue(openvdb::Coord(v.x, v.y, v.z)));
        if constexpr (ROTATE) value = linear_part_f(*context.rotation, value);
        write_xyz(cursor.m_corner_samples[I], value);
    }
};

// Frustum sets, after the frustum position rule has written the corners'
// local positions: the corner voxel carried through both grids' transforms
// and rounded to the nearest velocity voxel (a record that is both grids
// maps every voxel to itself).
template <class GridT, bool ROTATE>
struct FrustumVectorSamples {
    static constexpr bool CARRIES = true;
    struct Context {
        explicit Context(const VolumeCellCursor& cursor)
            : density(cursor.m_density_grid), velocity(cursor.m_velocity_grid),
              accessor(volume_grid::accessor_of<GridT>(cursor.m_velocity_accessor)),
              transform(cursor.m_density_grid->grid->transform()), bounds(cell_bounds(cursor)),
              rotation(ROTATE ? &cursor.m_density_grid->xform->inverse_f : nullptr)
        {
        }
        const VolumeOpenvdbGrid* density;
        const VolumeOpenvdbGrid* velocity;
        typename volume_grid::TypedAccessor<GridT>::Accessor& accessor;
        const openvdb::math::Transform& transform;
        CellBounds bounds;
        const RUzuzMatrix4x4<float>* rotation;
    };
    template <int I>
    __attribute__((always_inline)) static void read(VolumeCellCursor& cursor, const Context& context)
    {
        RUzuzVec3<int> v = corner_voxel<I>(cursor);
        if (context.density != context.velocity) {
            const RUzuzVec3<float> q = map_voxel_to_grid_frustum(
                RUzuzVec3<float>(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)),
                context.density, context.velocity);
            v = RUzuzVec3<int>(nearest_voxel(q.x), nearest_voxel(q.y), nearest_voxel(q.z));
        }
        RUzuzVec3<float> value = vector_lanes(context.accessor.getValue(openvdb::Coord(v.x, v.y, v.z)));
        SimdF& slot = cursor.m_corner_samples[I];
        if constexpr (ROTATE) {
            write_xyz(slot, linear_part_f(*context.rotation, value));
        } else {
            const RUzuzVec3<float> p = corner_position<I>(context.bounds);
            const openvdb::Vec3d moved =
                context.transform.indexToWorld(openvdb::Vec3d(p.x + value.x, p.y + value.y, p.z + value.z));
            // The difference of the two rounded local points.
            const SimdF& position = cursor.m_corner_positions[I];
            write_xyz(slot, RUzuzVec3<float>(static_cast<float>(moved.x()) - position.x(),
                                             static_cast<float>(moved.y()) - position.y(),
                                             static_cast<float>(moved.z()) - position.z()));
        }
    }
};

}  // namespace volume_ops
