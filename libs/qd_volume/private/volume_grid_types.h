#pragma once
// The per-value-type functions of a grid record: accessors, samplers, voxel
// fetch and region walks, for the eight value types a volume grid may hold
// (bool, float, double, int32, int64, Vec3i, Vec3s, Vec3d). Instantiated for
// each grid type in the library's own .cpp files; OpenVDB stays here.

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>

#include "qd_volume/private/volume_openvdb_grids.h"
#include <openvdb/tree/ValueAccessor.h>

#include "qd_volume/volume_grids/volume_openvdb.h"

namespace volume_grid {

// A thread's read-only accessor of one grid's tree: a node cached at each of
// the three levels below the root, registered with the tree, no mutex.
template <class GridT>
class TypedAccessor : public VolumeOpenvdbAccessor {
public:
    typedef typename GridT::TreeType TreeT;
    typedef openvdb::tree::ValueAccessor3<const TreeT, true, 0, 1, 2> Accessor;
    explicit TypedAccessor(const TreeT& tree) : accessor(tree) {}
    Accessor accessor;
};

template <class GridT>
inline typename TypedAccessor<GridT>::Accessor& accessor_of(VolumeOpenvdbAccessor* accessor)
{
    return static_cast<TypedAccessor<GridT>*>(accessor)->accessor;
}

// floor(v) as int32; NaN and values outside int32 give -2147483648.
inline int32_t floor_to_int32(const double& v)
{
    const double f = std::floor(v);
    if (!(f >= -2147483648.0 && f <= 2147483647.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(f);
}

// The neighbour index one step up, wrapping at the top of the int32 range
// instead of overflowing.
inline int32_t next_index(const int32_t& i) { return static_cast<int32_t>(static_cast<uint32_t>(i) + 1u); }

// The single-precision third, and the same number widened to double.
constexpr float THIRD_F = 0.33333334f;
constexpr double THIRD_D = 0.3333333432674408;

// Per value type: its component type and count, the difference of two values
// in the value type and the conversions to float that the record functions
// make.
template <class V>
struct ValueTraits;

template <>
struct ValueTraits<bool> {
    static constexpr unsigned COMPONENTS = 1;
    static bool difference(const bool& a, const bool& b) { return a != b; }
    static float to_scalar(const bool& v) { return v ? 1.0f : 0.0f; }
};
template <>
struct ValueTraits<int32_t> {
    static constexpr unsigned COMPONENTS = 1;
    // Wraps like the machine does rather than overflowing.
    static int32_t difference(const int32_t& a, const int32_t& b)
    {
        return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
    }
    static float to_scalar(const int32_t& v) { return static_cast<float>(v); }
};
template <>
struct ValueTraits<int64_t> {
    static constexpr unsigned COMPONENTS = 1;
    static int64_t difference(const int64_t& a, const int64_t& b)
    {
        return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
    }
    static float to_scalar(const int64_t& v) { return static_cast<float>(v); }
};
template <>
struct ValueTraits<float> {
    static constexpr unsigned COMPONENTS = 1;
    static float difference(const float& a, const float& b) { return a - b; }
    static float to_scalar(const float& v) { return v; }
};
template <>
struct ValueTraits<double> {
    static constexpr unsigned COMPONENTS = 1;
    static double difference(const double& a, const double& b) { return a - b; }
    static float to_scalar(const double& v) { return static_cast<float>(v); }
};
template <>
struct ValueTraits<openvdb::Vec3i> {
    static constexpr unsigned COMPONENTS = 3;
    static openvdb::Vec3i difference(const openvdb::Vec3i& a, const openvdb::Vec3i& b)
    {
        return openvdb::Vec3i(ValueTraits<int32_t>::difference(a[0], b[0]), ValueTraits<int32_t>::difference(a[1], b[1]),
                              ValueTraits<int32_t>::difference(a[2], b[2]));
    }
    // The sum in 32 bits (wrapping), then the mean in single precision.
    static float to_scalar(const openvdb::Vec3i& v)
    {
        const uint32_t sum = static_cast<uint32_t>(v[0]) + static_cast<uint32_t>(v[1]) + static_cast<uint32_t>(v[2]);
        return static_cast<float>(static_cast<int32_t>(sum)) * THIRD_F;
    }
};
template <>
struct ValueTraits<openvdb::Vec3s> {
    static constexpr unsigned COMPONENTS = 3;
    static openvdb::Vec3s difference(const openvdb::Vec3s& a, const openvdb::Vec3s& b) { return a - b; }
    static float to_scalar(const openvdb::Vec3s& v) { return ((v[0] + v[1]) + v[2]) * THIRD_F; }
};
template <>
struct ValueTraits<openvdb::Vec3d> {
    static constexpr unsigned COMPONENTS = 3;
    static openvdb::Vec3d difference(const openvdb::Vec3d& a, const openvdb::Vec3d& b) { return a - b; }
    static float to_scalar(const openvdb::Vec3d& v) { return static_cast<float>(((v[0] + v[1]) + v[2]) * THIRD_D); }
};

template <class V>
constexpr bool is_interpolated()
{
    return std::is_same_v<V, float> || std::is_same_v<V, double> || std::is_same_v<V, openvdb::Vec3s> ||
           std::is_same_v<V, openvdb::Vec3d>;
}

// Component c of a value as float, for the vector functions.
template <class V>
inline float component(const V& v, const unsigned& c)
{
    if constexpr (ValueTraits<V>::COMPONENTS == 1) {
        (void)c;
        return ValueTraits<V>::to_scalar(v);
    } else {
        return static_cast<float>(v[c]);
    }
}

// The value at an index-space position and its derivative along x, y and z
// (per voxel): the voxel's own value with forward differences for bool and
// integer types, the trilinear interpolant and its derivatives for the others.
template <class GridT>
void sample_value_gradient(typename TypedAccessor<GridT>::Accessor& accessor, const RUzuzVec3<double>& index_pos,
                           typename GridT::ValueType& value, typename GridT::ValueType derivatives[3]);

template <class GridT>
VolumeOpenvdbAccessor* create_accessor(const VolumeOpenvdbGrid& record);
void destroy_accessor(const VolumeOpenvdbGrid& record, VolumeOpenvdbAccessor* accessor);

template <class GridT>
void sample_scalar(const VolumeOpenvdbGridAccessor& access, const RUzuzVec3<double>& index_pos, float& value,
                   RUzuzVec3<float>& gradient);
template <class GridT>
void sample_vector(const VolumeOpenvdbGridAccessor& access, const RUzuzVec3<double>& index_pos,
                   RUzuzVec3<float>& value, RUzuzVec3<float> derivatives[3]);

template <class GridT>
void get_scalar_value(const VolumeOpenvdbGridAccessor& access, const openvdb::Coord& ijk, float& out);
template <class GridT>
void get_vector_value(const VolumeOpenvdbGridAccessor& access, const openvdb::Coord& ijk, RUzuzVec3<float>& out);

// The walks stop once a call has appended `limit` items and would append
// more: they log one error and return false.
constexpr uint64_t WALK_ITEM_LIMIT = uint64_t(1) << 26;
template <class GridT>
bool collect_boxes_limited(const VolumeOpenvdbGrid& record, const unsigned& level, CoreVector<RUzuzBbox3<float>>& boxes,
                           const uint64_t& limit);
template <class GridT>
bool collect_cells_limited(const VolumeOpenvdbGrid& record, const unsigned& level, CoreVector<RUzuzVec3<int>>& cells,
                           const uint64_t& limit);
template <class GridT>
bool collect_boxes(const VolumeOpenvdbGrid& record, const unsigned& level, CoreVector<RUzuzBbox3<float>>& boxes)
{
    return collect_boxes_limited<GridT>(record, level, boxes, WALK_ITEM_LIMIT);
}
template <class GridT>
bool collect_cells(const VolumeOpenvdbGrid& record, const unsigned& level, CoreVector<RUzuzVec3<int>>& cells)
{
    return collect_cells_limited<GridT>(record, level, cells, WALK_ITEM_LIMIT);
}

// Fills the record's reading functions (accessors, samplers, voxel fetch,
// walks) for the grid's value type, with the grid, its active-voxel box and
// its transform kind; the ray marcher and the placement are left as they are.
// False, the record unchanged, for a grid of another value type.
bool install_read_functions(VolumeOpenvdbGrid& record, std::shared_ptr<openvdb::GridBase> grid);

// Calls f with a null pointer of the grid's type (GridT*), testing the types
// in the library's order: bool, float, double, int32, int64, Vec3i, Vec3s,
// Vec3d. False when the grid holds none of them.
template <class F>
bool dispatch_grid_type(const openvdb::GridBase& grid, F&& f)
{
    if (grid.isType<openvdb::BoolGrid>()) f(static_cast<openvdb::BoolGrid*>(nullptr));
    else if (grid.isType<openvdb::FloatGrid>()) f(static_cast<openvdb::FloatGrid*>(nullptr));
    else if (grid.isType<openvdb::DoubleGrid>()) f(static_cast<openvdb::DoubleGrid*>(nullptr));
    else if (grid.isType<openvdb::Int32Grid>()) f(static_cast<openvdb::Int32Grid*>(nullptr));
    else if (grid.isType<openvdb::Int64Grid>()) f(static_cast<openvdb::Int64Grid*>(nullptr));
    else if (grid.isType<openvdb::Vec3IGrid>()) f(static_cast<openvdb::Vec3IGrid*>(nullptr));
    else if (grid.isType<openvdb::Vec3SGrid>()) f(static_cast<openvdb::Vec3SGrid*>(nullptr));
    else if (grid.isType<openvdb::Vec3DGrid>()) f(static_cast<openvdb::Vec3DGrid*>(nullptr));
    else return false;
    return true;
}

}  // namespace volume_grid

// Explicit instantiations live in the .cpp file of each function family.
#define QD_VOLUME_FOR_EACH_GRID_TYPE(X)                                                                             \
    X(openvdb::BoolGrid) X(openvdb::FloatGrid) X(openvdb::DoubleGrid) X(openvdb::Int32Grid) X(openvdb::Int64Grid) \
        X(openvdb::Vec3IGrid) X(openvdb::Vec3SGrid) X(openvdb::Vec3DGrid)
