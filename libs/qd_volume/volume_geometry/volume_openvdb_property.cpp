// Grid properties: construction by the grid's value type and the evaluation
// callbacks of each type, and the volume data's factory.

#include "qd_volume/volume_geometry/volume_openvdb_property.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include <openvdb/openvdb.h>

#include "qd_base/core_log.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_math/ruzuz_time_sampling.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_scene_object.h"
#include "qd_volume/private/volume_grid_types.h"
#include "qd_volume/volume_geometry/volume.h"
#include "qd_volume/volume_geometry/volume_geometry.h"
#include "qd_volume/volume_grids/volume_openvdb.h"

namespace {

typedef RUzuzVec3<double> D3;

// Saturating: NaN gives 0, values past the range its ends.
long long to_int64(const double& v)
{
    // NaN compares unequal to itself. The test has to come first: NaN fails both range tests below
    // and would reach the cast, which is undefined for it.
    if (!(v == v)) return 0;
    // The literal rounds to 2^63 as a double, the first value that does not fit, hence >= and not
    // >. The next smaller double, 2^63 - 1024, casts exactly.
    if (v >= 9223372036854775807.0) return std::numeric_limits<long long>::max();
    if (v <= -9223372036854775808.0) return std::numeric_limits<long long>::min();
    return static_cast<long long>(v);
}

// For a bool argument this overload and the general one both match; this one wins as the more
// specialised, so true becomes exactly 1 in either callback type.
template <class T>
T convert(const bool& v)
{
    return v ? T(1) : T(0);
}
// Floating values bound for long long go through the saturating conversion, because a plain cast
// of an out-of-range value is undefined. In range they truncate toward zero: -2.7 gives -2. Other
// pairs are cast directly, so an int64 beyond 2^53 may be rounded when read as double.
template <class T, class S>
T convert(const S& v)
{
    if constexpr (std::is_same_v<T, long long> && std::is_floating_point_v<S>) return to_int64(static_cast<double>(v));
    else return static_cast<T>(v);
}

template <class V>
struct ScalarOf {
    typedef V Type;
};
// Unwraps vector grids, so that Vec3<float> reports float and shares the type code of a plain
// float grid.
template <class S>
struct ScalarOf<openvdb::math::Vec3<S>> {
    typedef S Type;
};

template <class V>
constexpr unsigned components()
{
    return volume_grid::ValueTraits<V>::COMPONENTS;
}

// Component c of a value, in the callback's type.
template <class T, class V>
T component_of(const V& v, const unsigned& c)
{
    // The branch is chosen at compile time because a scalar has no operator[]; an ordinary if
    // would not compile for scalar grids.
    if constexpr (components<V>() == 1) {
        (void)c;
        return convert<T>(v);
    } else {
        return convert<T>(v[c]);
    }
}

// The eight voxels (i..i+1, j..j+1, k..k+1), c[bx + 2 by + 4 bz]: from the
// leaf's buffer when the block lies in one leaf, else through the accessor.
template <class GridT>
void corners(typename volume_grid::TypedAccessor<GridT>::Accessor& accessor, const int32_t& i, const int32_t& j,
             const int32_t& k, typename GridT::ValueType c[8])
{
    typedef typename GridT::TreeType::LeafNodeType LeafT;
    // DIM is a power of two, so masking with DIM - 1 gives the position within the leaf, for
    // negative coordinates too. With a DIM of 8, -2 masks to 6 and its neighbour -1 is in the same
    // leaf, while -1 masks to 7 and its neighbour 0 is in the next.
    constexpr int32_t LAST = int32_t(LeafT::DIM) - 1;
    if ((i & LAST) != LAST && (j & LAST) != LAST && (k & LAST) != LAST) {
        if (const LeafT* leaf = accessor.probeConstLeaf(openvdb::Coord(i, j, k))) {
            const openvdb::Index o = LeafT::coordToOffset(openvdb::Coord(i, j, k));
            // Leaf buffers run fastest along z, then y, then x. With a DIM of 8 a step in x is 64
            // entries and a step in y is 8, so corner n = 5 (x and z bits set) is read at o + 65.
            constexpr openvdb::Index DX = LeafT::DIM * LeafT::DIM, DY = LeafT::DIM;
            for (unsigned n = 0; n < 8; ++n)
                c[n] = leaf->getValue(o + ((n & 1) ? DX : 0) + ((n & 2) ? DY : 0) + ((n & 4) ? 1 : 0));
        } else {
            // Without a leaf the block lies in one tile: one value for all.
            const typename GridT::ValueType tile = accessor.getValue(openvdb::Coord(i, j, k));
            for (unsigned n = 0; n < 8; ++n) c[n] = tile;
        }
        return;
    }
    // The block crosses a leaf border on at least one axis, so its corners may come from different
    // leaves or tiles and each is looked up by coordinate.
    const int32_t i1 = volume_grid::next_index(i), j1 = volume_grid::next_index(j), k1 = volume_grid::next_index(k);
    for (unsigned n = 0; n < 8; ++n)
        c[n] = accessor.getValue(openvdb::Coord((n & 1) ? i1 : i, (n & 2) ? j1 : j, (n & 4) ? k1 : k));
}

// The value at an index position: the containing voxel (floored) for bool
// and integer grids, the trilinear blend in double for the others.
template <class GridT>
typename GridT::ValueType lookup(typename volume_grid::TypedAccessor<GridT>::Accessor& accessor, const D3& p)
{
    typedef typename GridT::ValueType V;
    const int32_t i = volume_grid::floor_to_int32(p.x), j = volume_grid::floor_to_int32(p.y),
                  k = volume_grid::floor_to_int32(p.z);
    // Blending would invent values between integers or flags, so these grids return the stored
    // voxel unchanged.
    if constexpr (!volume_grid::is_interpolated<V>()) {
        return accessor.getValue(openvdb::Coord(i, j, k));
    } else {
        // Fractions are measured from the floored corner, also below zero: x = -0.25 gives i = -1
        // and a = 0.75, which puts three quarters of the weight on voxel 0.
        const double a = p.x - i, b = p.y - j, c = p.z - k;
        V values[8];
        corners<GridT>(accessor, i, j, k, values);
        double sum[3] = {0.0, 0.0, 0.0};
        for (unsigned n = 0; n < 8; ++n) {
            // The bits of n pick the same corner as in corners(), so both must keep one bit order.
            // The eight weights add up to 1. With a = 0.25, b = 0.5, c = 0, corner 1 weighs 0.25 *
            // 0.5 * 1 = 0.125 and corners 4 to 7 weigh nothing.
            const double w = ((n & 1) ? a : 1.0 - a) * ((n & 2) ? b : 1.0 - b) * ((n & 4) ? c : 1.0 - c);
            for (unsigned m = 0; m < components<V>(); ++m) sum[m] += w * component_of<double>(values[n], m);
        }
        if constexpr (components<V>() == 1) {
            return static_cast<V>(sum[0]);
        } else {
            typedef typename V::value_type S;
            return V(static_cast<S>(sum[0]), static_cast<S>(sum[1]), static_cast<S>(sum[2]));
        }
    }
}

// What an evaluation reads: the record and this thread's accessor of the
// same level, and the hit's position in the record's index space.
struct Lookup {
    const VolumeOpenvdbGrid* record = nullptr;
    VolumeOpenvdbAccessor* accessor = nullptr;
    D3 position;
};

// Fills out in three stages: check that the hit belongs to this container, pick record and
// accessor for the property's level, then carry the hit from the density grid's space to the
// record's. On false, out may be partly filled and must not be used.
bool prepare(const VolumeOpenvdbProperty& property, const CtxEval& eval, const GeometryFragment& fragment,
             Lookup& out)
{
    const VolumeOpenvdb* vdb = property.get_vdb();
    // Only the hits of a volume of this container with a density grid.
    const VolumeGeometry* geo = dynamic_cast<const VolumeGeometry*>(fragment.get_deformed_geometry());
    // The cast gives null for a missing geometry as well as for one of another kind. Comparing
    // containers matters because the indices below only have meaning within one container.
    if (!vdb || !geo || geo->get_vdb() != vdb) return false;
    const unsigned d = geo->get_density_grid_index();
    const unsigned index = property.get_grid_index();
    if (d >= vdb->get_total_grid_count() || index >= vdb->get_total_grid_count()) return false;
    // The density record says where the hit lies, the other record says what is read there. They
    // may be the same grid or have quite different transforms.
    const VolumeOpenvdbGrid& density = vdb->get_grid(d);
    const VolumeOpenvdbGrid& grid = vdb->get_grid(index);
    if (!density.grid || !grid.grid) return false;

    const ModuleSceneObject* object =
        fragment.get_scene_object_count() > 0 ? fragment.get_last_scene_object() : nullptr;
    const CtxEval child(object, eval, false);
    VolumeOpenvdbThreadData* data = static_cast<VolumeOpenvdbThreadData*>(child.get_thread_data());
    if (!data) return false;
    VolumeOpenvdbThreadData& thread = *data;
    // Record and accessor always of one level.
    const unsigned level = property.get_level();
    // Levels count from 1 here: 0 is the grid itself and level n is entry n - 1, so a level equal
    // to the count is still valid.
    if (level > 0) {
        if (level > grid.mip_levels.get_count() || !grid.mip_levels[level - 1]) return false;
        out.record = grid.mip_levels[level - 1];
        out.accessor = thread.get_mip_accessor(*vdb, index, level - 1);
        // The log level is tested first, so a muted log does not use up the flag. exchange returns
        // the former value, which lets a single thread through when several arrive together;
        // relaxed order suffices since the flag guards nothing but this message.
        if (CoreLogHandler::s_main_log_handler.admits(3) &&
            !property.level_reported().exchange(true, std::memory_order_relaxed)) {
            const unsigned count = index < thread.mip_accessors.get_count() ? thread.mip_accessors[index].get_count() : 0u;
            CORE_LOG_INFO("VolumeOpenvdbProperty: " << count << "\n");
        }
    } else {
        out.record = &grid;
        out.accessor = thread.get_accessor(*vdb, index);
    }
    if (!out.accessor || !out.record->grid) return false;

    // The normalised position is the density grid's index position; a
    // frustum grid carries it to its local space.
    const RUzuzBbox3<float>& b = geo->get_index_bbox();
    // Maps u, v, w from 0..1 onto the box: with min 10 and max 20, u = 0.5 gives 10 + 0.5 * 10 =
    // 15. The cast makes the subtraction run in double.
    D3 p(b.min.x + fragment.get_u() * (static_cast<double>(b.max.x) - b.min.x),
         b.min.y + fragment.get_v() * (static_cast<double>(b.max.y) - b.min.y),
         b.min.z + fragment.get_w() * (static_cast<double>(b.max.z) - b.min.z));
    if (!density.is_linear) {
        const openvdb::Vec3d q = density.grid->transform().indexToWorld(openvdb::Vec3d(p.x, p.y, p.z));
        p = D3(q.x(), q.y(), q.z());
    }
    const VolumeOpenvdbGrid& r = *out.record;
    // Pointers are compared, not matrices: records sharing one transform skip the round trip and
    // its rounding. If either has none, the position is passed on as it is.
    if (density.xform != r.xform && density.xform && r.xform) {
        // Affine product with the translation in column 3; the bottom row is not used. For
        // example, a density scale of 0.5 takes p.x = 8 to w.x = 4, and a record with unit scale
        // then keeps 4 as its index position.
        const RUzuzMatrix4x4<double>& m = density.xform->matrix;
        const D3 w(m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3],
                   m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3],
                   m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3]);
        const RUzuzMatrix4x4<double>& n = r.xform->inverse;
        p = D3(n.m[0][0] * w.x + n.m[0][1] * w.y + n.m[0][2] * w.z + n.m[0][3],
               n.m[1][0] * w.x + n.m[1][1] * w.y + n.m[1][2] * w.z + n.m[1][3],
               n.m[2][0] * w.x + n.m[2][1] * w.y + n.m[2][2] * w.z + n.m[2][3]);
    }
    // Mirror of the density step above: the non-linear part was undone first there, so it has to
    // be applied last here, after the matrices.
    if (!r.is_linear) {
        const openvdb::Vec3d q = r.grid->transform().worldToIndex(openvdb::Vec3d(p.x, p.y, p.z));
        p = D3(q.x(), q.y(), q.z());
    }
    out.position = p;
    return true;
}

// Callback for one grid type and one result type. Returns count once the outputs are written, or 0
// with the outputs untouched when the hit cannot be evaluated. Output pointers may be null and are
// then skipped.
template <class GridT, class T>
unsigned evaluate_grid(const GeometryProperty& base, const CtxEval& eval, const GeometryFragment& fragment,
                  const unsigned&, T* value, T* d_dx, T* d_dy, T* d_dz, const unsigned& count)
{
    typedef typename GridT::ValueType V;
    const VolumeOpenvdbProperty& property = static_cast<const VolumeOpenvdbProperty&>(base);
    Lookup at;
    if (!prepare(property, eval, fragment, at)) return 0;
    // A record reloaded with a grid of another type since: its accessor is
    // not of this callback's type.
    if (at.record->create_accessor != &volume_grid::create_accessor<GridT>) return 0;
    typename volume_grid::TypedAccessor<GridT>::Accessor& accessor =
        volume_grid::accessor_of<GridT>(at.accessor);
    constexpr unsigned N = components<V>();
    // Value and derivatives come from one sampling of the same position. The cheaper lookup below
    // is kept for calls that want the value alone, so value is known to be non-null there.
    if (!value || d_dx || d_dy || d_dz) {
        V v;
        V g[3];
        volume_grid::sample_value_gradient<GridT>(accessor, at.position, v, g);
        for (unsigned i = 0; i < count; ++i) {
            // Counts above the component count wrap around: four values from a vector grid are x,
            // y, z, x, and a scalar grid repeats its one value.
            const unsigned c = i % N;
            if (value) value[i] = component_of<T>(v, c);
            if (d_dx) d_dx[i] = component_of<T>(g[0], c);
            if (d_dy) d_dy[i] = component_of<T>(g[1], c);
            if (d_dz) d_dz[i] = component_of<T>(g[2], c);
        }
    } else {
        const V v = lookup<GridT>(accessor, at.position);
        for (unsigned i = 0; i < count; ++i) value[i] = component_of<T>(v, i % N);
    }
    return count;
}

// The file voxel count of the grid's statistics: the decimal form of the
// entry (leading blanks and a sign, then digits), saturated to 32 bits.
unsigned file_voxel_count(const openvdb::GridBase& grid)
{
    openvdb::MetaMap::Ptr stats = grid.getStatsMetadata();
    if (!stats) return 0;
    openvdb::Metadata::Ptr entry = (*stats)[openvdb::GridBase::META_FILE_VOXEL_COUNT];
    if (!entry) return 0;
    // The text form is parsed so that the entry's stored type does not matter. Parsing stops at
    // the first non-digit: "12abc" gives 12, and text without digits gives 0.
    const std::string text = entry->str();
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    unsigned long long n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        n = n * 10 + static_cast<unsigned>(text[i] - '0');
        // Pinning n at 2^32 keeps the next n * 10 far from overflow however many digits follow,
        // and a pinned value stays above the limit, so the result is still 4294967295.
        if (n > 0xFFFFFFFFull) n = 0x100000000ull;
    }
    if (negative) return 0;
    return n > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<unsigned>(n);
}

}  // namespace

CORE_IMPLEMENT_CLASS(VolumeOpenvdbProperty, GeometryProperty)

VolumeOpenvdbProperty::VolumeOpenvdbProperty(const VolumeOpenvdb* vdb, const unsigned& grid_index, const unsigned& level)
    : GeometryProperty(CoreString(), RUzuzTimeSampling(0.0), GeometryProperty::NO_TYPE, 0, 0, 0),
      m_vdb(vdb),
      m_grid_index(grid_index),
      m_level(level)
{
    // An early return leaves a valid object with an empty name, NO_TYPE and no callbacks set here.
    if (!vdb || grid_index >= vdb->get_total_grid_count()) return;
    const std::shared_ptr<openvdb::GridBase> grid = vdb->get_grid(grid_index).grid;
    if (!grid) return;
    // Name, type and voxel count are taken from the grid itself, whatever m_level is. The name is
    // set ahead of the dispatch, so a grid of an unsupported type keeps its name though it gets no
    // type or callbacks.
    set_name(CoreString(grid->getName().c_str()));
    volume_grid::dispatch_grid_type(*grid, [&](auto* typed) {
        typedef std::remove_pointer_t<decltype(typed)> GridT;
        typedef typename GridT::ValueType V;
        // bool 1 (UINT_8), int32 4, int64 6, float 9, double 10.
        typedef typename ScalarOf<V>::Type S;
        if constexpr (std::is_same_v<S, bool>) m_value_type = static_cast<ResourceProperty::Type>(1);
        else if constexpr (std::is_same_v<S, int32_t>) m_value_type = static_cast<ResourceProperty::Type>(4);
        else if constexpr (std::is_same_v<S, int64_t>) m_value_type = static_cast<ResourceProperty::Type>(6);
        else if constexpr (std::is_same_v<S, float>) m_value_type = static_cast<ResourceProperty::Type>(9);
        else m_value_type = static_cast<ResourceProperty::Type>(10);
        m_value_extent = components<V>();
        // Both callbacks are bound to the grid type found now; evaluate_grid compares it with the
        // record again at each call, since the container's grid can change later.
        set_evaluate_callbacks(&evaluate_grid<GridT, long long>, &evaluate_grid<GridT, double>);
    });
    m_value_count = file_voxel_count(*grid);
}

// The reported flag is left out of the list: an atomic cannot be copied, and the copy reports its
// level for itself.
VolumeOpenvdbProperty::VolumeOpenvdbProperty(const VolumeOpenvdbProperty& other)
    : GeometryProperty(other), m_vdb(other.m_vdb), m_grid_index(other.m_grid_index), m_level(other.m_level)
{
}

VolumeOpenvdbProperty& VolumeOpenvdbProperty::operator=(const VolumeOpenvdbProperty& other)
{
    // Without this test, assigning a property to itself would clear the reported flag and let the
    // message appear again.
    if (this == &other) return *this;
    GeometryProperty::operator=(other);
    m_vdb = other.m_vdb;
    m_grid_index = other.m_grid_index;
    m_level = other.m_level;
    // The property may now stand for another grid or level, so its message is due once more.
    m_level_reported.store(false, std::memory_order_relaxed);
    return *this;
}

VolumeOpenvdbProperty::~VolumeOpenvdbProperty() = default;

// ---- the volume data's factory ------------------------------------------------

GeometryProperty* VolumeGeometryData::create_property(const unsigned& index, unsigned level) const
{
    if (!m_vdb || index >= m_vdb->get_total_grid_count()) return nullptr;
    const VolumeOpenvdbGrid& record = m_vdb->get_grid(index);
    // A level the grid does not have would be read past its levels.
    if (level > record.mip_levels.get_count()) {
        CORE_LOG_WARNING("VolumeGeometryData.create_property: grid " << index << " has "
                                                                    << record.mip_levels.get_count()
                                                                    << " mip levels, not " << level << ".\n");
        return nullptr;
    }
    // Ownership passes to the caller, who has to delete the property.
    return std::make_unique<VolumeOpenvdbProperty>(m_vdb.get(), index, level).release();
}

GeometryProperty* VolumeGeometryData::create_property(const CoreString& name, unsigned level) const
{
    // An unknown name gives null without a warning; a known one goes through the index overload
    // and its level check.
    const unsigned index = get_grid_index(name);
    if (index == VolumeOpenvdb::NO_GRID) return nullptr;
    return create_property(index, level);
}
