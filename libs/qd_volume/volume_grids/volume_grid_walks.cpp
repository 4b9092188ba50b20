// Where a grid has content inside its record's box: boxes of active regions
// and origins of aligned cells, per value type.
//
// Upper bounds are inclusive throughout: the record's box ends at the last
// active voxel, a node or tile region ends at origin + width - 1, and every
// scan runs up to and including its high corner. Coordinates are 64-bit so
// that no sum of origin and width or cell step can overflow.

#include "qd_base/core_log.h"
#include "qd_volume/private/volume_grid_types.h"

namespace volume_grid {

namespace {

// A box of voxels with both corners included, so one voxel has lo equal to hi. The walk hands a
// Region to a policy only once lo <= hi holds on all three axes.
struct Region {
    int64_t lo[3];
    int64_t hi[3];
};

// Decides by value alone whether a constant tile is content; the tile's active state is not read.
// Zero and NaN do not count, and a vector counts as soon as one of its three components does, so
// (0, 0, 2) passes.
template <class V>
bool tile_counts(const V& v)
{
    if constexpr (std::is_same_v<V, bool>) {
        return v;
    } else if constexpr (std::is_floating_point_v<V>) {
        return !std::isnan(v) && v != V(0);
    } else if constexpr (ValueTraits<V>::COMPONENTS == 1) {
        return v != V(0);
    } else {
        return tile_counts(v[0]) || tile_counts(v[1]) || tile_counts(v[2]);
    }
}

// What one walk appends, with the item limit of the call.
template <class Item>
class Output {
public:
    // Copies the limit but keeps a reference to the list, which must outlive this object. Items
    // already in the list stay and are not counted.
    Output(CoreVector<Item>& list, const uint64_t& limit) : m_list(list), m_limit(limit) {}
    bool add(const Item& item)
    {
        // The check comes before the append, so exactly `limit` items still count as a full walk.
        // With a limit of 3, the fourth add sets m_stopped and returns false, and that false is
        // passed up through each level of the walk to end it.
        if (m_count >= m_limit) {
            m_stopped = true;
            return false;
        }
        ++m_count;
        m_list.add(item);
        return true;
    }
    bool stopped() const { return m_stopped; }

private:
    CoreVector<Item>& m_list;
    uint64_t m_limit;
    uint64_t m_count = 0;
    bool m_stopped = false;
};

// Voxels are centred on whole coordinates, so the box grows by half a voxel on each side: voxels 0
// to 7 give -0.5 to 7.5, and boxes of neighbouring voxels touch without a gap.
inline RUzuzBbox3<float> voxel_box(const int64_t lo[3], const int64_t hi[3])
{
    return RUzuzBbox3<float>(
        RUzuzVec3<float>(static_cast<float>(lo[0]) - 0.5f, static_cast<float>(lo[1]) - 0.5f,
                         static_cast<float>(lo[2]) - 0.5f),
        RUzuzVec3<float>(static_cast<float>(hi[0]) + 0.5f, static_cast<float>(hi[1]) + 0.5f,
                         static_cast<float>(hi[2]) + 0.5f));
}

// Appends for boxes.
struct BoxPolicy {
    // Policies share one shape, Item, region() and leaf(), which Walk calls without knowing what
    // is appended.
    typedef RUzuzBbox3<float> Item;
    // One box whatever the step, since a region is already a single block.
    static bool region(Output<Item>& out, const Region& r, const int64_t&) { return out.add(voxel_box(r.lo, r.hi)); }
    template <class LeafT>
    static bool leaf(Output<Item>& out, const LeafT& leaf, const Region& r, const int64_t& s)
    {
        // Cuts the leaf region into aligned blocks of s voxels and shrinks each to its active
        // voxels. `& -s` rounds down to a multiple of s for negative values too, as s is a power
        // of two: -5 with s = 4 gives -8. With s = 2 and only voxel x = 1 active in block 0 to 1,
        // the box spans 0.5 to 1.5 in x.
        for (int64_t bz = r.lo[2] & -s; bz <= r.hi[2]; bz += s)
            for (int64_t by = r.lo[1] & -s; by <= r.hi[1]; by += s)
                for (int64_t bx = r.lo[0] & -s; bx <= r.hi[0]; bx += s) {
                    // Starts inside out so that the first active voxel sets both corners; without
                    // one, `any` keeps these values from being used.
                    int64_t lo[3] = {INT64_MAX, INT64_MAX, INT64_MAX}, hi[3] = {INT64_MIN, INT64_MIN, INT64_MIN};
                    bool any = false;
                    // A block can be wider than the leaf, so the scan is held to r. The leaf masks
                    // coordinates down to its own width, and one outside it would silently read
                    // another voxel.
                    for (int64_t z = std::max(bz, r.lo[2]); z <= std::min(bz + s - 1, r.hi[2]); ++z)
                        for (int64_t y = std::max(by, r.lo[1]); y <= std::min(by + s - 1, r.hi[1]); ++y)
                            for (int64_t x = std::max(bx, r.lo[0]); x <= std::min(bx + s - 1, r.hi[0]); ++x) {
                                if (!leaf.isValueOn(openvdb::Coord(int32_t(x), int32_t(y), int32_t(z)))) continue;
                                any = true;
                                lo[0] = std::min(lo[0], x), lo[1] = std::min(lo[1], y), lo[2] = std::min(lo[2], z);
                                hi[0] = std::max(hi[0], x), hi[1] = std::max(hi[1], y), hi[2] = std::max(hi[2], z);
                            }
                    if (any && !out.add(voxel_box(lo, hi))) return false;
                }
        return true;
    }
};

// Appends for cells.
struct CellPolicy {
    typedef RUzuzVec3<int> Item;
    // Appends the origin of each aligned cell that touches the region. The first origin may lie
    // below r.lo: 5 to 9 with s = 4 gives 4 and 8. The casts to int fit, because the lowest 32-bit
    // integer is itself a multiple of every step up to 4096.
    static bool region(Output<Item>& out, const Region& r, const int64_t& s)
    {
        for (int64_t z = r.lo[2] & -s; z <= r.hi[2]; z += s)
            for (int64_t y = r.lo[1] & -s; y <= r.hi[1]; y += s)
                for (int64_t x = r.lo[0] & -s; x <= r.hi[0]; x += s)
                    if (!out.add(Item(int(x), int(y), int(z)))) return false;
        return true;
    }
    template <class LeafT>
    static bool leaf(Output<Item>& out, const LeafT& leaf, const Region& r, const int64_t& s)
    {
        // The origin is appended unclipped, so it stays a multiple of s even where the box cuts
        // through the cell. The activity test comes first, so an empty block uses up none of the
        // limit.
        for (int64_t bz = r.lo[2] & -s; bz <= r.hi[2]; bz += s)
            for (int64_t by = r.lo[1] & -s; by <= r.hi[1]; by += s)
                for (int64_t bx = r.lo[0] & -s; bx <= r.hi[0]; bx += s)
                    if (block_active(leaf, r, bx, by, bz, s) && !out.add(Item(int(bx), int(by), int(bz))))
                        return false;
        return true;
    }
    // Looks only at the part of the block inside r and ends at the first active voxel.
    template <class LeafT>
    static bool block_active(const LeafT& leaf, const Region& r, const int64_t& bx, const int64_t& by,
                             const int64_t& bz, const int64_t& s)
    {
        for (int64_t z = std::max(bz, r.lo[2]); z <= std::min(bz + s - 1, r.hi[2]); ++z)
            for (int64_t y = std::max(by, r.lo[1]); y <= std::min(by + s - 1, r.hi[1]); ++y)
                for (int64_t x = std::max(bx, r.lo[0]); x <= std::min(bx + s - 1, r.hi[0]); ++x)
                    if (leaf.isValueOn(openvdb::Coord(int32_t(x), int32_t(y), int32_t(z)))) return true;
        return false;
    }
};

// Goes down the tree from root to leaves, clipping each node and tile to the record's box, and
// stops opening nodes once the step is as wide as they are. In the standard layout the widths are
// 4096, 128 and 8 voxels, which are steps 12, 7 and 3.
template <class GridT, class Policy>
class Walk {
public:
    typedef typename GridT::TreeType TreeT;
    typedef typename TreeT::RootNodeType RootT;
    typedef typename RootT::ChildNodeType UpperT;
    typedef typename UpperT::ChildNodeType LowerT;
    typedef typename LowerT::ChildNodeType LeafT;
    typedef typename GridT::ValueType V;

    Walk(const RUzuzBbox3<int32_t>& bbox, const unsigned& level, Output<typename Policy::Item>& out)
        : m_bbox(bbox), m_level(std::min(level, 12u)), m_size(int64_t(1) << m_level), m_out(out)
    {
    }

    // Returns nothing; whether the limit ended the walk is read from the Output afterwards.
    void run(const TreeT& tree)
    {
        const RootT& root = tree.root();
        if (root.empty()) return;
        for (auto it = root.cbeginChildAll(); it; ++it) {
            Region r;
            if (!clip(it.getCoord(), RootT::ChildNodeType::DIM, r)) continue;
            V value = openvdb::zeroVal<V>();  // set by probeChild where no child is
            if (const UpperT* child = it.probeChild(value)) {
                // At level 12 the step equals the width of this node, so opening it would add no
                // detail. A node without children holds only tiles and is summarised at any level.
                if (m_level < 12 && !child->getChildMask().isOff()) {
                    if (!upper(*child)) return;
                } else if (!summarise(*child)) {
                    return;
                }
            } else if (tile_counts(value) && !Policy::region(m_out, r, m_size)) {
                return;
            }
        }
    }

private:
    // Intersects a node or tile with the box: origin 120, width 8 and a box ending at 125 give 120
    // to 125. On false, r is only partly filled and must not be used. Reading the corners through
    // a pointer to x needs x, y and z to lie one after another.
    bool clip(const openvdb::Coord& origin, const int64_t& width, Region& r) const
    {
        const int32_t* lo = &m_bbox.min.x;
        const int32_t* hi = &m_bbox.max.x;
        for (unsigned a = 0; a < 3; ++a) {
            r.lo[a] = std::max<int64_t>(origin[a], lo[a]);
            r.hi[a] = std::min<int64_t>(int64_t(origin[a]) + width - 1, hi[a]);
            if (r.lo[a] > r.hi[a]) return false;
        }
        return true;
    }

    // False means that the limit was reached, not that the node was empty.
    bool upper(const UpperT& node)
    {
        for (auto it = node.cbeginChildAll(); it; ++it) {
            Region r;
            if (!clip(it.getCoord(), LowerT::DIM, r)) continue;
            V value = openvdb::zeroVal<V>();  // set by probeChild where no child is
            if (const LowerT* child = it.probeChild(value)) {
                // The same choice one level down: a step of 128 is the width of this child. Leaves
                // are therefore reached only with steps of 64 or less.
                if (m_level < 7 && !child->getChildMask().isOff()) {
                    if (!lower(*child)) return false;
                } else if (!summarise(*child)) {
                    return false;
                }
            } else if (tile_counts(value) && !Policy::region(m_out, r, m_size)) {
                return false;
            }
        }
        return true;
    }

    bool lower(const LowerT& node)
    {
        for (auto it = node.cbeginChildAll(); it; ++it) {
            Region r;
            if (!clip(it.getCoord(), LeafT::DIM, r)) continue;
            V value = openvdb::zeroVal<V>();  // set by probeChild where no child is
            if (const LeafT* leaf = it.probeChild(value)) {
                if (!Policy::leaf(m_out, *leaf, r, m_size)) return false;
            } else if (tile_counts(value) && !Policy::region(m_out, r, m_size)) {
                return false;
            }
        }
        return true;
    }

    // A node not opened: its active voxels and tiles, clipped to the box.
    template <class NodeT>
    bool summarise(const NodeT& node)
    {
        // Must start empty, as the call below only grows it. Passing true makes it look at single
        // voxels; otherwise a leaf with one active voxel would count as full.
        openvdb::CoordBBox active;
        node.evalActiveBoundingBox(active, true);
        if (active.empty()) return true;
        Region r;
        const int32_t* lo = &m_bbox.min.x;
        const int32_t* hi = &m_bbox.max.x;
        for (unsigned a = 0; a < 3; ++a) {
            r.lo[a] = std::max<int64_t>(active.min()[a], lo[a]);
            r.hi[a] = std::min<int64_t>(active.max()[a], hi[a]);
            // Active content wholly outside the record's box adds nothing, and the walk goes on.
            if (r.lo[a] > r.hi[a]) return true;
        }
        return Policy::region(m_out, r, m_size);
    }

    const RUzuzBbox3<int32_t>& m_bbox;
    // Stays declared before m_size, whose initialiser reads it.
    unsigned m_level;
    int64_t m_size;
    Output<typename Policy::Item>& m_out;
};

template <class GridT, class Policy>
bool walk(const VolumeOpenvdbGrid& record, const unsigned& level, CoreVector<typename Policy::Item>& list,
          const uint64_t& limit, const char* what)
{
    // Held for the whole walk.
    const std::shared_ptr<const GridT> grid = std::static_pointer_cast<const GridT>(record.grid);
    Output<typename Policy::Item> out(list, limit);
    // An empty box is a success with nothing appended, and the grid is not touched. Any other
    // record must hold a grid.
    if (record.bbox.is_empty()) return true;
    Walk<GridT, Policy>(record.bbox, level, out).run(grid->tree());
    // On a stop the list keeps the items appended so far, and the caller sees false.
    if (!out.stopped()) return true;
    CORE_LOG_ERROR("VolumeOpenvdbGrid: " << what << " of grid '" << record.get_name() << "' at level "
                                         << std::min(level, 12u) << " stopped after " << limit << " items.\n");
    return false;
}

}  // namespace

template <class GridT>
bool collect_boxes_limited(const VolumeOpenvdbGrid& record, const unsigned& level, CoreVector<RUzuzBbox3<float>>& boxes,
                           const uint64_t& limit)
{
    return walk<GridT, BoxPolicy>(record, level, boxes, limit, "collect_boxes");
}

template <class GridT>
bool collect_cells_limited(const VolumeOpenvdbGrid& record, const unsigned& level, CoreVector<RUzuzVec3<int>>& cells,
                           const uint64_t& limit)
{
    return walk<GridT, CellPolicy>(record, level, cells, limit, "collect_cells");
}

// The templates are defined only in this source file, so each grid type needs its instantiation
// here; a type absent from the list fails at link time.
#define QD_VOLUME_INSTANTIATE_WALKS(GridT)                                                                      \
    template bool collect_boxes_limited<GridT>(const VolumeOpenvdbGrid&, const unsigned&,                      \
                                               CoreVector<RUzuzBbox3<float>>&, const uint64_t&);               \
    template bool collect_cells_limited<GridT>(const VolumeOpenvdbGrid&, const unsigned&,                      \
                                               CoreVector<RUzuzVec3<int>>&, const uint64_t&);
QD_VOLUME_FOR_EACH_GRID_TYPE(QD_VOLUME_INSTANTIATE_WALKS)

}  // namespace volume_grid
