// Filling a sparse density volume from a callback: leaf tiles in parallel,
// a row of a node's children per task; allocation, linking and collapsing of
// constant cells on the calling thread.
#include <cmath>
#include <limits>

#include "qd_base/core_log.h"
#include "qd_system/sys_thread_task.h"
#include "qd_volume/volume_sparse/volume_sparse_data.h"

namespace {

// One row of a node's children: up to 7 tiles filled one after another.
class VolumeSparseFillTask : public SysThreadTask {
public:
    // Workers touch just this task and the tiles it was given; allocation, links and counts stay
    // with the calling thread, so no lock is taken here. The callback gets the worker's
    // thread_index, and callbacks of different rows can overlap in time.
    void run(const unsigned int& thread_index) override
    {
        const RUzuzVec3<float> c = (box.max - box.min) * VolumeSparseConst::VOXEL_SIZE;
        RUzuzBbox3<float> tile_box;
        tile_box.min = RUzuzVec3<float>(box.min.x + float(x_begin) * c.x, box.min.y + float(y) * c.y,
                                        box.min.z + float(z) * c.z);
        for (int32_t x = x_begin; x < x_end; ++x) {
            tile_box.max = tile_box.min + c;
            callback(thread_index, *tiles[x], tile_box, user_data);
            constant[x] = tiles[x]->is_constant();
            // The x position is a running sum, so a tile starts exactly where the previous one
            // ended, while y and z are multiplied out once per row.
            tile_box.min.x += c.x;
        }
    }

    int32_t x_begin = 0, x_end = 0;
    int32_t y = 0, z = 0;
    // The three arrays are indexed by child x, not by x - x_begin: a row 2..5 uses slots 2, 3 and
    // 4. Other slots may hold leftovers from an earlier node, because tasks are reused.
    uint32_t tile_ids[7] = {};
    VolumeSparseTile* tiles[7] = {};
    // Written by the worker and read by the calling thread, which must first wait for the tasks to
    // complete.
    bool constant[7] = {};
    // The box of the whole parent node, from which run() derives the tile boxes.
    RUzuzBbox3<float> box;
    VolumeSparseFillCallback callback = nullptr;
    void* user_data = nullptr;
};

// The constant a node stands for when nothing below it varies: every child
// it visited is a constant and all agree (a node that no child of the region
// reached is empty). False when it must stay a node.
bool collapsed_constant(const VolumeSparseNode& node, uint32_t& constant)
{
    // child_count counts the children that stayed a tile or a node, so a non-zero count already
    // rules out a constant. Past this test the remaining entries are constants or CHILD_NO_DATA.
    if (node.child_count != 0) return false;
    bool any = false;
    constant = 0;
    for (const uint32_t& child : node.children) {
        // Unvisited children do not veto a collapse: 0x3C00 beside CHILD_NO_DATA gives 0x3C00 for
        // the whole node. The constant then also covers cells outside the region, which the ray
        // marcher cuts off at m_bbox.
        if (child == VolumeSparseConst::CHILD_NO_DATA) continue;
        if (!any) {
            constant = child;
            any = true;
        } else if (child != constant) {
            return false;
        }
    }
    return true;
}

// Cell range [lo, hi) of the region along one axis, in cells of the given
// inverse size; false when it cannot be counted.
bool cell_range(const float& inv_size, const float& region_min, const float& region_max, int64_t& lo, int64_t& hi)
{
    // With an inverse size of 0.5, a region from -1 to 3 gives floor(-0.5) = -1 and ceil(1.5) = 2,
    // so cells -1, 0 and 1.
    const double a = std::floor(double(inv_size * region_min));
    const double b = std::ceil(double(inv_size * region_max));
    // Written as negated comparisons so that a NaN fails too. Keeping both ends within 2^31 holds
    // a difference below 2^32, so the product of two counts still fits 64 bits.
    if (!(std::fabs(a) < 2147483648.0) || !(std::fabs(b) < 2147483648.0)) return false;
    lo = static_cast<int64_t>(a);
    hi = static_cast<int64_t>(b);
    return true;
}

// A child range [lo, hi) of a node along one axis, limited to 0..7.
void child_range(const float& region_min, const float& region_max, const float& box_min, const float& box_max,
                 const float& c, int32_t& lo, int32_t& hi)
{
    // A box whose edge vanished in rounding, or is NaN, gets an empty range instead of a division
    // by it.
    if (!(c > 0.0f)) {
        lo = hi = 0;
        return;
    }
    // For a box from 0 to 7 with c = 1, a region from 2.5 to 4.2 gives lo = 2 and hi = 5, so
    // children 2, 3 and 4. A box outside the region ends with lo >= hi, and the loops over it do
    // nothing.
    const float a = std::floor((std::max(region_min, box_min) - box_min) / c);
    const float b = std::ceil((std::min(region_max, box_max) - box_min) / c);
    lo = a > 0.0f ? static_cast<int32_t>(std::min(a, 7.0f)) : 0;
    hi = b > 0.0f ? static_cast<int32_t>(std::min(b, 7.0f)) : 0;
}

} // namespace

// Shared by the whole fill and reused node after node. This works because fill_node waits for its
// tasks before it returns, so no two nodes use the tasks at once.
struct VolumeSparseFillCtx {
    SysThreadTaskManager task_manager{nullptr};
    int32_t task_count = 49;
    // One task per (y, z) row of a node, 7 * 7 = 49 at most.
    VolumeSparseFillTask tasks[49];
    RUzuzBbox3<float> region;
    uint32_t depth = 0;
};

// Leaves the volume empty rather than partly filled. It returns void so that fill_region can leave
// with a single return statement.
void VolumeSparseData::fail_fill(const char* why)
{
    clear();
    m_bbox.set(RUzuzVec3<float>(0.0f), RUzuzVec3<float>(0.0f));
    CORE_LOG_ERROR("VolumeSparseData::fill_region: " << why << "\n");
}

void VolumeSparseData::fill_region(const RUzuzBbox3<float>& region, const unsigned& depth,
                                   VolumeSparseFillCallback callback, void* user_data)
{
    clear();
    const float S = m_primitive_size;
    // The negated test also catches NaN. The inverse is tested separately because a tiny positive
    // size can have an infinite one.
    if (!(S > 0.0f) || !std::isfinite(S) || !std::isfinite(m_inv_primitive_size))
        return fail_fill("the primitive size must be positive and finite.");
    if (depth > s_max_depth) return fail_fill("the depth must not exceed 10.");
    if (!callback) return fail_fill("no fill callback.");
    int64_t lo[3], hi[3];
    for (unsigned axis = 0; axis < 3; ++axis) {
        if (!std::isfinite(region.min[axis]) || !std::isfinite(region.max[axis]) ||
            !cell_range(m_inv_primitive_size, region.min[axis], region.max[axis], lo[axis], hi[axis]))
            return fail_fill("the region is not finite.");
    }
    const int64_t count[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    const bool empty = count[0] <= 0 || count[1] <= 0 || count[2] <= 0;
    // Dividing the limit avoids overflowing the triple product, and for whole counts the test is
    // exact: 2048 * 1024 * 512 is 2^30 and passes, 513 in the last place fails. The empty test
    // comes first, since it keeps zero and negative counts out of the division.
    if (!empty && uint64_t(count[0]) * uint64_t(count[1]) > s_max_cell_count / uint64_t(count[2]))
        return fail_fill("the region holds more than 2^30 cells.");

    VolumeSparseFillCtx ctx;
    for (VolumeSparseFillTask& task : ctx.tasks) {
        task.callback = callback;
        task.user_data = user_data;
    }
    ctx.region = region;
    ctx.depth = depth;

    const RUzuzVec3<float> origin(float(lo[0]) * S, float(lo[1]) * S, float(lo[2]) * S);
    RUzuzVec3<float> minimum = origin;
    for (int64_t z = 0; !empty && z < count[2]; ++z, minimum.z += S) {
        minimum.y = origin.y;
        for (int64_t y = 0; y < count[1]; ++y, minimum.y += S) {
            // Restarting from the origin gives every row the same sequence of sums, so cells in
            // neighbouring rows line up exactly.
            minimum.x = origin.x;
            for (int64_t x = 0; x < count[0]; ++x, minimum.x += S) {
                const RUzuzBbox3<float> cell(minimum, minimum + RUzuzVec3<float>(S));
                uint32_t primitive_id;
                VolumeSparsePrimitive* primitive;
                if (!m_primitives.allocate(primitive_id, primitive)) return fail_fill("out of primitive records.");
                primitive->origin = minimum;
                primitive->depth = depth;
                primitive->child = VolumeSparseConst::CHILD_NO_DATA;
                // Depths 0 and 1 both mean a single tile spanning the cell, filled right here with
                // thread index 0.
                if (depth <= 1) {
                    uint32_t tile_id;
                    VolumeSparseTile* tile;
                    if (!m_tiles.allocate(tile_id, tile, s_child_page_limit)) {
                        m_primitives.free(primitive_id);
                        return fail_fill("out of tile records.");
                    }
                    *tile = VolumeSparseTile();
                    callback(0, *tile, cell, user_data);
                    if (tile->is_constant()) {
                        // Read before the tile goes back to the pool. A constant is kept as raw
                        // half-float bits with the type bits clear, which is how the ray marcher
                        // recognises it.
                        const uint16_t value = tile->values[0];
                        m_tiles.free(tile_id);
                        if (value == 0) {
                            m_primitives.free(primitive_id);
                            continue;
                        }
                        primitive->child = value;
                    } else {
                        primitive->child = tile_id | VolumeSparseConst::CHILD_LEAF_MASK;
                        ++m_leaf_count;
                    }
                    m_primitive_ids.add(primitive_id);
                    continue;
                }
                uint32_t node_id;
                VolumeSparseNode* node;
                if (!m_nodes.allocate(node_id, node, s_child_page_limit)) {
                    // The primitive is not in m_primitive_ids yet, so it has to be handed back
                    // here.
                    m_primitives.free(primitive_id);
                    return fail_fill("out of node records.");
                }
                node->reset();
                // Listed before it is filled, so that a failed fill releases
                // whatever the node already holds.
                primitive->child = node_id | VolumeSparseConst::CHILD_NODE_MASK;
                m_primitive_ids.add(primitive_id);
                if (!fill_node(ctx, *primitive, *node, cell, 1)) return fail_fill("out of tile or node records.");
                uint32_t constant;
                if (!collapsed_constant(*node, constant)) {
                    ++m_node_count;
                    continue;
                }
                // Nothing below needs freeing: a node that collapses has no tile or node children
                // left.
                m_nodes.free(node_id);
                if (constant == 0) {
                    // fill_node lists no primitives, so the last entry is still the one added
                    // above.
                    m_primitive_ids.remove(m_primitive_ids.get_count() - 1);
                    m_primitives.free(primitive_id);
                } else {
                    primitive->child = constant;
                }
            }
        }
    }
    // The region itself, not the union of the cells, and set only once the fill has succeeded. The
    // ray marcher clips each primitive to this box.
    m_bbox = region;

    // The counts, each line built only when the log takes it.
    const unsigned primitives = m_primitive_ids.get_count();
    const struct {
        const char* name;
        unsigned count;
        uint64_t record_size;
    } reports[] = {{"primitive_count=", primitives, sizeof(VolumeSparsePrimitive)},
                   {"node_count=", m_node_count, sizeof(VolumeSparseNode)},
                   {"leaf_count=", m_leaf_count, sizeof(VolumeSparseTile)}};
    for (const auto& report : reports) {
        if (!core_log_admits(3)) continue;
        CoreString line(report.name);
        line += report.count;
        line += " (";
        line += static_cast<unsigned long long>(uint64_t(report.count) * report.record_size);
        line += " bytes)\n";
        CoreLogHandler::s_main_log_handler.log(3, line);
    }
}

// Fills one node, recursing until the children are tiles. The primitive's node is level 1: depth 2
// gives it tiles directly, depth 3 puts one more layer of nodes between. False means a pool ran
// out; whatever was allocated is already linked, so the caller can release it through the tree.
bool VolumeSparseData::fill_node(VolumeSparseFillCtx& ctx, VolumeSparsePrimitive& primitive, VolumeSparseNode& node,
                                 const RUzuzBbox3<float>& box, const unsigned& level)
{
    static_cast<void>(primitive);  // passed down for callers that need the cell
    const RUzuzVec3<float> c = (box.max - box.min) * VolumeSparseConst::VOXEL_SIZE;
    int32_t lo[3], hi[3];
    for (unsigned axis = 0; axis < 3; ++axis)
        child_range(ctx.region.min[axis], ctx.region.max[axis], box.min[axis], box.max[axis], c[axis], lo[axis],
                    hi[axis]);

    if (level + 1 < ctx.depth) {
        for (int32_t z = lo[2]; z < hi[2]; ++z)
            for (int32_t y = lo[1]; y < hi[1]; ++y)
                for (int32_t x = lo[0]; x < hi[0]; ++x) {
                    uint32_t child_id;
                    VolumeSparseNode* child;
                    if (!m_nodes.allocate(child_id, child, s_child_page_limit)) return false;
                    child->reset();
                    node.set_child(x, y, z, child_id | VolumeSparseConst::CHILD_NODE_MASK);
                    RUzuzBbox3<float> child_box;
                    child_box.min = box.min + RUzuzVec3<float>(float(x) * c.x, float(y) * c.y, float(z) * c.z);
                    child_box.max = child_box.min + c;
                    const bool filled = fill_node(ctx, primitive, *child, child_box, level + 1);
                    // Feeds the node's own coarse lattice, which the ray marcher samples when its
                    // step outgrows the voxels. It must precede the free below, which gives up the
                    // child's values.
                    node.copy_child_corners(x, y, z, child->values);
                    if (!filled) return false;
                    uint32_t constant;
                    if (collapsed_constant(*child, constant)) {
                        // The link is replaced before the child is freed. A child that turned out
                        // empty is stored as 0, not CHILD_NO_DATA, so it counts as a visited value
                        // when this node is tested: 0 beside 0x3C00 keeps the node.
                        node.set_child(x, y, z, constant);
                        m_nodes.free(child_id);
                    } else {
                        ++node.child_count;
                        ++m_node_count;
                    }
                }
        return true;
    }

    // The children are tiles: a task per row, run in parallel.
    int32_t used = 0;
    bool allocated = true;
    for (int32_t z = lo[2]; z < hi[2] && allocated; ++z)
        for (int32_t y = lo[1]; y < hi[1] && allocated; ++y) {
            VolumeSparseFillTask& task = ctx.tasks[used];
            task.box = box;
            task.x_begin = lo[0];
            task.x_end = hi[0];
            task.y = y;
            task.z = z;
            for (int32_t x = lo[0]; x < hi[0]; ++x) {
                uint32_t tile_id;
                VolumeSparseTile* tile;
                if (!m_tiles.allocate(tile_id, tile, s_child_page_limit)) {
                    allocated = false;
                    break;
                }
                *tile = VolumeSparseTile();
                task.tile_ids[x] = tile_id;
                // Workers write through this pointer while later rows are still being allocated,
                // so the pool must not move records when it grows.
                task.tiles[x] = tile;
                // Linked at once: a failed fill releases it with the node.
                node.set_child(x, y, z, tile_id | VolumeSparseConst::CHILD_LEAF_MASK);
            }
            // The unfinished row is never queued; its tiles are linked already and go with the
            // node.
            if (!allocated) break;
            ++used;
            ctx.task_manager.add_task(task, false, true);
        }
    // Needed on failure as well: queued tasks still write into tiles that the caller is about to
    // release.
    ctx.task_manager.wait_until_completed();
    if (!allocated) return false;
    // Rows are taken last to first, so where two rows write the same lattice value, the one with
    // the lower y and z decides.
    for (int32_t t = used - 1; t >= 0; --t) {
        const VolumeSparseFillTask& task = ctx.tasks[t];
        for (int32_t x = task.x_begin; x < task.x_end; ++x) {
            const VolumeSparseTile& tile = *task.tiles[x];
            node.copy_child_corners(x, task.y, task.z, tile);
            if (task.constant[x]) {
                // The tile is a reference into the pool, so its corners and its value are taken
                // before it is freed.
                node.set_child(x, task.y, task.z, tile.values[0]);
                m_tiles.free(task.tile_ids[x]);
            } else {
                ++node.child_count;
                ++m_leaf_count;
            }
        }
    }
    return true;
}
