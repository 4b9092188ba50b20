// Grid accessors, samplers and the voxel fetch, per value type.

#include "qd_volume/private/volume_grid_types.h"

namespace volume_grid {

namespace {

// One component of an interpolating sampler: the trilinear value and its
// three derivatives of the eight corners c[bx + 2 by + 4 bz]. Differences in
// the component type, weights in double, each result converted to the
// component type after its first term and again after the second.
template <class S>
void trilinear(const S c[8], const double& fx, const double& fy, const double& fz, S& value, S derivative[3])
{
    // fx, fy and fz are the position's fractions within the cell; the g weights belong to the
    // corners on the low side.
    const double gx = 1.0 - fx, gy = 1.0 - fy, gz = 1.0 - fz;
    // c000 c100 c010 c110 c001 c101 c011 c111
    const double lower = (c[0] * gx + c[1] * fx) * gy + (c[2] * gx + c[3] * fx) * fy;
    // lower is the face at z = 0, upper the one at z = 1. If the corners are 0 on the low x side
    // and 4 on the high one, fx = 0.25 makes both faces 1, so the value is 1 for any fz, with
    // derivatives (4, 0, 0).
    const double upper = (c[4] * gx + c[5] * fx) * gy + (c[6] * gx + c[7] * fx) * fy;
    value = static_cast<S>(static_cast<S>(lower * gz) + upper * fz);

    // Differences along the four x edges, blended over y and then z. Derivatives are per index
    // step, not per unit of world length.
    const S dx0 = c[1] - c[0], dx1 = c[3] - c[2], dx2 = c[5] - c[4], dx3 = c[7] - c[6];
    const double x_lower = dx0 * gy + dx1 * fy;
    const double x_upper = dx2 * gy + dx3 * fy;
    derivative[0] = static_cast<S>(static_cast<S>(x_lower * gz) + x_upper * fz);

    // These pairs run through z before x, unlike the x edges, so the weights below are gz, fz
    // first and gx, fx second. Reordering one without the other would mix up the edges.
    const S dy0 = c[2] - c[0], dy1 = c[6] - c[4], dy2 = c[3] - c[1], dy3 = c[7] - c[5];
    const double y_lower = dy0 * gz + dy1 * fz;
    const double y_upper = dy2 * gz + dy3 * fz;
    derivative[1] = static_cast<S>(static_cast<S>(y_lower * gx) + y_upper * fx);

    // The z edges run through x before y, with the weights in that order.
    const S dz0 = c[4] - c[0], dz1 = c[5] - c[1], dz2 = c[6] - c[2], dz3 = c[7] - c[3];
    const double z_lower = dz0 * gx + dz1 * fx;
    const double z_upper = dz2 * gx + dz3 * fx;
    derivative[2] = static_cast<S>(static_cast<S>(z_lower * gy) + z_upper * fy);
}

// The type trilinear works in: a scalar is its own component, a Vec3 gives its element type.
template <class V>
struct Component {
    typedef V Type;
};
template <class T>
struct Component<openvdb::math::Vec3<T>> {
    typedef T Type;
};

}  // namespace

template <class GridT>
void sample_value_gradient(typename TypedAccessor<GridT>::Accessor& accessor, const RUzuzVec3<double>& index_pos,
                           typename GridT::ValueType& value, typename GridT::ValueType derivatives[3])
{
    typedef typename GridT::ValueType V;
    // Floor, not truncation, keeps the fraction from going negative: -0.25 lies in cell -1 with
    // fraction 0.75.
    const int32_t i = floor_to_int32(index_pos.x), j = floor_to_int32(index_pos.y), k = floor_to_int32(index_pos.z);
    const int32_t i1 = next_index(i), j1 = next_index(j), k1 = next_index(k);
    // Types that are not interpolated take the value of the voxel at the floored position. The
    // derivatives are differences to the next voxel on each axis, so both are constant throughout
    // a voxel.
    if constexpr (!is_interpolated<V>()) {
        value = accessor.getValue(openvdb::Coord(i, j, k));
        derivatives[0] = ValueTraits<V>::difference(accessor.getValue(openvdb::Coord(i1, j, k)), value);
        derivatives[1] = ValueTraits<V>::difference(accessor.getValue(openvdb::Coord(i, j1, k)), value);
        derivatives[2] = ValueTraits<V>::difference(accessor.getValue(openvdb::Coord(i, j, k1)), value);
    } else {
        typedef typename GridT::TreeType::LeafNodeType LeafT;
        V corners[8];
        // The usual case: all eight corners in one leaf-sized block. With a
        // leaf there they are read from its buffer; without one the block
        // lies in one tile, whose value they all share. Either way they are
        // the values the accessor gives, without eight look-ups.
        constexpr int32_t LAST = int32_t(LeafT::DIM) - 1;
        // The mask gives the coordinate inside the leaf, for negative indices too. With a leaf of
        // 8, index 14 gives 6 and its neighbour 15 is in the same leaf; 15 and -1 both give 7, so
        // their neighbours lie in the next one.
        const bool one_block = (i & LAST) != LAST && (j & LAST) != LAST && (k & LAST) != LAST;
        const LeafT* leaf = one_block ? accessor.probeConstLeaf(openvdb::Coord(i, j, k)) : nullptr;
        if (leaf) {
            // A leaf stores z fastest and x slowest. With a leaf of 8, DX is 64 and DY is 8: local
            // (1,2,3) is offset 83, and the opposite corner is 83 + 73 = 156.
            const openvdb::Index o = LeafT::coordToOffset(openvdb::Coord(i, j, k));
            constexpr openvdb::Index DX = LeafT::DIM * LeafT::DIM, DY = LeafT::DIM, DZ = 1;
            corners[0] = leaf->getValue(o);
            corners[1] = leaf->getValue(o + DX);
            corners[2] = leaf->getValue(o + DY);
            corners[3] = leaf->getValue(o + DX + DY);
            corners[4] = leaf->getValue(o + DZ);
            corners[5] = leaf->getValue(o + DX + DZ);
            corners[6] = leaf->getValue(o + DY + DZ);
            corners[7] = leaf->getValue(o + DX + DY + DZ);
        } else if (one_block) {
            // Equal corners make the derivatives zero.
            const V tile = accessor.getValue(openvdb::Coord(i, j, k));
            for (V& corner : corners) corner = tile;
        } else {
            // The cell straddles leaves, so its corners can come from several leaves or tiles, and
            // each has to be looked up by coordinate. The order must stay that of trilinear: x
            // changes fastest, then y, then z.
            corners[0] = accessor.getValue(openvdb::Coord(i, j, k));
            corners[1] = accessor.getValue(openvdb::Coord(i1, j, k));
            corners[2] = accessor.getValue(openvdb::Coord(i, j1, k));
            corners[3] = accessor.getValue(openvdb::Coord(i1, j1, k));
            corners[4] = accessor.getValue(openvdb::Coord(i, j, k1));
            corners[5] = accessor.getValue(openvdb::Coord(i1, j, k1));
            corners[6] = accessor.getValue(openvdb::Coord(i, j1, k1));
            corners[7] = accessor.getValue(openvdb::Coord(i1, j1, k1));
        }
        const double fx = index_pos.x - i, fy = index_pos.y - j, fz = index_pos.z - k;
        if constexpr (ValueTraits<V>::COMPONENTS == 1) {
            trilinear<V>(corners, fx, fy, fz, value, derivatives);
        } else {
            typedef typename Component<V>::Type S;
            // Components are interpolated independently. The results are stored by axis first and
            // component second.
            for (unsigned c = 0; c < 3; ++c) {
                const S per_corner[8] = {corners[0][c], corners[1][c], corners[2][c], corners[3][c],
                                         corners[4][c], corners[5][c], corners[6][c], corners[7][c]};
                S d[3];
                trilinear<S>(per_corner, fx, fy, fz, value[c], d);
                derivatives[0][c] = d[0];
                derivatives[1][c] = d[1];
                derivatives[2][c] = d[2];
            }
        }
    }
}

template <class GridT>
VolumeOpenvdbAccessor* create_accessor(const VolumeOpenvdbGrid& record)
{
    // The cast is unchecked: GridT has to be the record's real grid type, which holds when the
    // function is called through the slot install_read_functions filled. The accessor is built on
    // this grid's tree, so the record must keep the grid for as long as the accessor is used.
    const GridT& grid = static_cast<const GridT&>(*record.grid);
    // The caller owns it until destroy_accessor.
    return std::make_unique<TypedAccessor<GridT>>(grid.tree()).release();
}

void destroy_accessor(const VolumeOpenvdbGrid&, VolumeOpenvdbAccessor* accessor)
{
    // Deletes through the base type, so one function serves every grid type. Null does nothing.
    std::unique_ptr<VolumeOpenvdbAccessor> owned(accessor);
}

// access.accessor must come from create_accessor of the same GridT. Value and derivatives are each
// converted by to_scalar on their own, after the interpolation.
template <class GridT>
void sample_scalar(const VolumeOpenvdbGridAccessor& access, const RUzuzVec3<double>& index_pos, float& value,
                   RUzuzVec3<float>& gradient)
{
    typedef typename GridT::ValueType V;
    V v;
    V d[3];
    sample_value_gradient<GridT>(accessor_of<GridT>(access.accessor), index_pos, v, d);
    value = ValueTraits<V>::to_scalar(v);
    gradient = RUzuzVec3<float>(ValueTraits<V>::to_scalar(d[0]), ValueTraits<V>::to_scalar(d[1]),
                                ValueTraits<V>::to_scalar(d[2]));
}

// derivatives[a] is the change of the whole vector along index axis a, not the gradient of
// component a.
template <class GridT>
void sample_vector(const VolumeOpenvdbGridAccessor& access, const RUzuzVec3<double>& index_pos,
                   RUzuzVec3<float>& value, RUzuzVec3<float> derivatives[3])
{
    typedef typename GridT::ValueType V;
    V v;
    V d[3];
    sample_value_gradient<GridT>(accessor_of<GridT>(access.accessor), index_pos, v, d);
    value = RUzuzVec3<float>(component(v, 0), component(v, 1), component(v, 2));
    for (unsigned a = 0; a < 3; ++a)
        derivatives[a] = RUzuzVec3<float>(component(d[a], 0), component(d[a], 1), component(d[a], 2));
}

// Reads one voxel by its integer coordinate, with no interpolation. An inactive voxel gives
// whatever value the tree holds there, possibly the background.
template <class GridT>
void get_scalar_value(const VolumeOpenvdbGridAccessor& access, const openvdb::Coord& ijk, float& out)
{
    out = ValueTraits<typename GridT::ValueType>::to_scalar(accessor_of<GridT>(access.accessor).getValue(ijk));
}

template <class GridT>
void get_vector_value(const VolumeOpenvdbGridAccessor& access, const openvdb::Coord& ijk, RUzuzVec3<float>& out)
{
    const typename GridT::ValueType v = accessor_of<GridT>(access.accessor).getValue(ijk);
    out = RUzuzVec3<float>(component(v, 0), component(v, 1), component(v, 2));
}

// The template bodies live in this source, so other sources link only against what is instantiated
// here. A new sampler template needs its own entry; destroy_accessor is no template and needs
// none.
#define QD_VOLUME_INSTANTIATE_SAMPLERS(GridT)                                                                      \
    template void sample_value_gradient<GridT>(TypedAccessor<GridT>::Accessor&, const RUzuzVec3<double>&,         \
                                               GridT::ValueType&, GridT::ValueType[3]);                           \
    template VolumeOpenvdbAccessor* create_accessor<GridT>(const VolumeOpenvdbGrid&);                              \
    template void sample_scalar<GridT>(const VolumeOpenvdbGridAccessor&, const RUzuzVec3<double>&, float&,        \
                                       RUzuzVec3<float>&);                                                         \
    template void sample_vector<GridT>(const VolumeOpenvdbGridAccessor&, const RUzuzVec3<double>&,                \
                                       RUzuzVec3<float>&, RUzuzVec3<float>[3]);                                    \
    template void get_scalar_value<GridT>(const VolumeOpenvdbGridAccessor&, const openvdb::Coord&, float&);       \
    template void get_vector_value<GridT>(const VolumeOpenvdbGridAccessor&, const openvdb::Coord&, RUzuzVec3<float>&);
QD_VOLUME_FOR_EACH_GRID_TYPE(QD_VOLUME_INSTANTIATE_SAMPLERS)

}  // namespace volume_grid
