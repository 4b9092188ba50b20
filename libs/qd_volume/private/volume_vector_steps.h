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

#include <typeinfo>

#include <openvdb/math/Maps.h>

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

// Points of the density grid's index space carried into its local space by
// its transform, in double. A frustum map is called directly, which lets the
// compiler see through it; any other map goes through the transform.
class LocalMap {
public:
    explicit LocalMap(const openvdb::math::Transform& transform) : m_transform(transform)
    {
        const openvdb::math::MapBase* map = transform.baseMap().get();
        if (typeid(*map) == typeid(openvdb::math::NonlinearFrustumMap))
            m_frustum = static_cast<const openvdb::math::NonlinearFrustumMap*>(map);
    }
    __attribute__((always_inline)) openvdb::Vec3d operator()(const openvdb::Vec3d& p) const
    {
        return m_frustum ? m_frustum->openvdb::math::NonlinearFrustumMap::applyMap(p) : m_transform.indexToWorld(p);
    }

private:
    const openvdb::math::Transform& m_transform;
    const openvdb::math::NonlinearFrustumMap* m_frustum = nullptr;
};

// Frustum sets, after the index-space positions are written: the corner voxel
// carried through both grids' transforms and cached matrices (as
// map_voxel_to_grid_frustum does) and rounded to the nearest velocity voxel (a
// record that is both grids maps every voxel to itself); then the position
// carried into local space, and the vector with it.
template <class GridT, bool ROTATE>
struct FrustumVectorSamples {
    static constexpr bool CARRIES = true;
    struct Context {
        explicit Context(const VolumeCellCursor& cursor)
            : to_itself(cursor.m_density_grid == cursor.m_velocity_grid),
              accessor(volume_grid::accessor_of<GridT>(cursor.m_velocity_accessor)),
              local(cursor.m_density_grid->grid->transform()), model(cursor.m_density_grid->xform->matrix_f),
              inverse(cursor.m_velocity_grid->xform->inverse_f),
              velocity_transform(cursor.m_velocity_grid->grid->transform()),
              rotation(cursor.m_density_grid->xform->inverse_f)
        {
        }
        bool to_itself;
        typename volume_grid::TypedAccessor<GridT>::Accessor& accessor;
        LocalMap local;
        const RUzuzMatrix4x4<float>& model;
        const RUzuzMatrix4x4<float>& inverse;
        const openvdb::math::Transform& velocity_transform;
        const RUzuzMatrix4x4<float>& rotation;
    };
    template <int I>
    __attribute__((always_inline)) static void read(VolumeCellCursor& cursor, const Context& context)
    {
        RUzuzVec3<int> v = corner_voxel<I>(cursor);
        if (!context.to_itself) {
            const openvdb::Vec3d a = context.local(
                openvdb::Vec3d(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)));
            const RUzuzVec3<float> b =
                affine_f(context.model, static_cast<float>(a.x()), static_cast<float>(a.y()), static_cast<float>(a.z()));
            const RUzuzVec3<float> c = affine_f(context.inverse, b.x, b.y, b.z);
            const openvdb::Vec3d d = context.velocity_transform.worldToIndex(openvdb::Vec3d(c.x, c.y, c.z));
            v = RUzuzVec3<int>(nearest_voxel(static_cast<float>(d.x())), nearest_voxel(static_cast<float>(d.y())),
                               nearest_voxel(static_cast<float>(d.z())));
        }
        const RUzuzVec3<float> value = vector_lanes(context.accessor.getValue(openvdb::Coord(v.x, v.y, v.z)));
        SimdF& position = cursor.m_corner_positions[I];
        SimdF& slot = cursor.m_corner_samples[I];
        const float px = position.x(), py = position.y(), pz = position.z();
        const openvdb::Vec3d w = context.local(openvdb::Vec3d(px, py, pz));
        const RUzuzVec3<float> at(static_cast<float>(w.x()), static_cast<float>(w.y()), static_cast<float>(w.z()));
        write_xyz(position, at);
        if constexpr (ROTATE) {
            write_xyz(slot, linear_part_f(context.rotation, value));
        } else {
            // The difference of the two rounded local points.
            const openvdb::Vec3d moved = context.local(openvdb::Vec3d(px + value.x, py + value.y, pz + value.z));
            write_xyz(slot, RUzuzVec3<float>(static_cast<float>(moved.x()) - at.x, static_cast<float>(moved.y()) - at.y,
                                             static_cast<float>(moved.z()) - at.z));
        }
    }
};

}  // namespace volume_ops
