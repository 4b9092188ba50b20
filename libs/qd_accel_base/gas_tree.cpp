/*
 * Builds a binary tree of bounding boxes over a list of items and stores it in one node array. The
 * create overloads reduce their input to float boxes with optional indices, clear the old tree and
 * call create_nodes, which computes centroids, chooses a split strategy and starts recurse_split.
 * The recursion fixes only the shape, by reordering item positions and handing out node slots; a
 * refit afterwards fills in the boxes and traversal bits. Leaf callbacks are set separately and
 * survive a rebuild.
 */
#include "qd_accel_base/gas_tree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "qd_accel_base/gas_tree_traversal.h"
#include "qd_appcore/app_base.h"
#include "qd_appcore/app_progress_bar.h"

using gas_traversal::narrow_outward;

GasTree::GasTree() = default;

GasTree::~GasTree() = default;

// Callbacks and their user pointers are left alone. The memory count restarts at the bare object,
// and later steps add their arrays to it.
void GasTree::clear()
{
    m_nodes.reset();
    m_leaf_indices.reset();
    m_leaf_count = 0;
    m_node_count = 0;
    m_depth = 0;
    m_finite_boxes = false;
    m_memory_size = sizeof(GasTree);
}

void GasTree::note_finite_boxes()
{
    // One infinite or NaN coordinate in any node turns the flag off and ends the scan; a tree
    // without nodes ends with true.
    m_finite_boxes = true;
    for (unsigned i = 0; i < m_node_count && m_finite_boxes; ++i)
        for (unsigned a = 0; a < 3; ++a)
            if (!std::isfinite(m_nodes[i].min[a]) || !std::isfinite(m_nodes[i].max[a])) m_finite_boxes = false;
}

// The array must hold m_leaf_count entries and be set after create, because create clears it.
// Memory is counted only when the array appears or goes away, so refilling it changes nothing:
// 1000 leaves add 4000 bytes once, with 4-byte unsigned.
void GasTree::set_leaf_indices(const unsigned* indices)
{
    if (!indices) {
        if (m_leaf_indices) {
            m_leaf_indices.reset();
            m_memory_size -= uint64_t(m_leaf_count) * sizeof(unsigned);
        }
        return;
    }
    if (!m_leaf_indices) {
        m_leaf_indices = std::make_unique<unsigned[]>(m_leaf_count);
        m_memory_size += uint64_t(m_leaf_count) * sizeof(unsigned);
    }
    std::copy(indices, indices + m_leaf_count, m_leaf_indices.get());
}

RUzuzBbox3<float> GasTree::get_bbox() const
{
    // Without nodes there is no root to read. Otherwise node 0 is the root.
    if (!m_nodes) return RUzuzBbox3<float>(RUzuzVec3<float>(), RUzuzVec3<float>());
    return m_nodes[0].get_bbox();
}

void GasTree::create(const CoreBasicArray<RUzuzBbox3<float>>& boxes, AppProgressBar* bar)
{
    create(boxes.get_data(), boxes.get_count(), bar);
}

void GasTree::create(const CoreBasicArray<RUzuzBbox3<float>>& boxes, const CoreBasicArray<unsigned>& indices,
                     AppProgressBar* bar)
{
    create(boxes.get_data(), indices.get_data(), indices.get_count(), bar);
}

void GasTree::create(const RUzuzBbox3<float>* boxes, const unsigned& count, AppProgressBar* bar)
{
    create(boxes, nullptr, count, bar);
}

// A leaf stores a position in the index list, not the item's own number: with indices {7, 3}, leaf
// value 0 stands for boxes[7]. The indices must not be this tree's own leaf array, which clear()
// frees before they are read.
void GasTree::create(const RUzuzBbox3<float>* boxes, const unsigned* indices, const unsigned& count,
                     AppProgressBar* bar)
{
    clear();
    // Leaves an empty tree, and keeps the node array size 2 * count - 1 from wrapping below zero.
    if (count == 0) return;
    m_leaf_count = count;
    create_nodes(boxes, indices, bar);
}

void GasTree::create(const CoreBasicArray<RUzuzBbox3<double>>& boxes, AppProgressBar* bar)
{
    std::vector<RUzuzBbox3<float>> narrowed(boxes.get_count());
    for (unsigned i = 0; i < boxes.get_count(); ++i) narrowed[i] = narrow_outward(boxes[i]);
    create(narrowed.data(), boxes.get_count(), bar);
}

void GasTree::create(const CoreBasicArray<RUzuzBbox3<double>>& boxes, const CoreBasicArray<unsigned>& indices,
                     AppProgressBar* bar)
{
    // Gathering the boxes in index order allows a build without indices, and leaf values still are
    // positions in the index list.
    std::vector<RUzuzBbox3<float>> gathered(indices.get_count());
    for (unsigned i = 0; i < indices.get_count(); ++i) gathered[i] = narrow_outward(boxes[indices[i]]);
    create(gathered.data(), indices.get_count(), bar);
}

void GasTree::create_nodes(const RUzuzBbox3<float>* boxes, const unsigned* indices, AppProgressBar* bar)
{
    const unsigned count = m_leaf_count;
    std::vector<unsigned> positions(count);
    std::vector<RUzuzVec3<float>> centroids(count);
    // Centroids are stored by position, while boxes are reached through the indices when there are
    // any. Splits reorder the positions, so both lookups stay valid during the build.
    for (unsigned k = 0; k < count; ++k) {
        positions[k] = k;
        const RUzuzBbox3<float>& box = boxes[indices ? indices[k] : k];
        for (unsigned a = 0; a < 3; ++a) centroids[k][a] = get_centroid(box.min[a], box.max[a]);
    }

    m_node_count = 1;
    m_depth = 1;
    // A binary tree in which every inner node has two children needs 2n - 1 nodes for n leaves, so
    // 5 items take 9. The size_t cast keeps the doubling from overflowing unsigned.
    m_nodes = std::make_unique<Node[]>(2 * size_t(count) - 1);

    GasTreeSplitContext ctx;
    ctx.boxes = boxes;
    ctx.centroids = centroids.data();
    ctx.item_indices = indices;
    ctx.progress_bar = bar;
    ctx.leaf_counter = 0;

    // Without a progress bar there is no application to ask for its mode, so the build uses the
    // same strategy as the default case.
    SplitCallback strategy = &GasTree::split_sah_bins_fast;
    if (bar) {
        // One step per item matches recurse_split, which steps the bar once for each leaf.
        bar->set_step_count(count);
        switch (bar->get_application().get_acceleration_mode()) {
            case AppBase::ACCELERATION_MODE_FULL_INTERACTIVITY:
                strategy = &GasTree::split_median;
                break;
            case AppBase::ACCELERATION_MODE_FAVOR_INTERACTIVITY_OVER_SPEED:
                strategy = &GasTree::split_hybrid;
                break;
            case AppBase::ACCELERATION_MODE_FULL_SPEED:
                strategy = &GasTree::split_sah_bins;
                break;
            default:
                strategy = &GasTree::split_sah_bins_fast;
                break;
        }
    }
    m_split_callback = strategy;

    std::unique_ptr<GasTreeBins> bins;
    // The median split works without bins. For the others, one set is allocated here and reused by
    // every split of the build.
    if (strategy != &GasTree::split_median) {
        bins = std::make_unique<GasTreeBins>();
        bins->centroids = centroids.data();
        ctx.bins = bins.get();
    }
    // The binned strategies read their runs from copies moved with the
    // positions (the others reorder the positions alone).
    std::unique_ptr<GasRunItems> run_items;
    if (strategy == &GasTree::split_sah_bins_fast || strategy == &GasTree::split_sah_bins) {
        run_items = std::make_unique<GasRunItems>(positions.data(), boxes, indices, centroids.data(), count);
        ctx.run_items = run_items.get();
    }

    recurse_split(ctx, m_nodes[0], 1, positions.data(), count);
    bins.reset();
    run_items.reset();

    // Boxes and traversal bits bottom-up, as a refit does.
    refit_nodes(boxes, indices);
    m_memory_size += uint64_t(m_node_count) * sizeof(Node);
}

// Children are taken in adjacent pairs, so a node stores only the first child's index and the
// second is the next one. With 3 items split 2 and 1, the root's children are nodes 1 and 2, node
// 1's children are 3 and 4, and the count ends at 5 with a depth of 3, the root being level 1.
void GasTree::recurse_split(GasTreeSplitContext& ctx, Node& node, unsigned depth, unsigned* items,
                            const unsigned& count)
{
    if (count <= 1) {
        node.flags |= Node::FLAG_LEAF;
        node.value = items[0];
        if (ctx.progress_bar) ctx.progress_bar->step(++ctx.leaf_counter);
        return;
    }
    node.flags &= ~uint32_t(Node::FLAG_LEAF);
    const unsigned first = m_node_count;
    node.value = first;
    m_node_count += 2;
    m_depth = std::max(m_depth, depth + 1);

    // Two items can only split one and one, so the strategy is not asked.
    unsigned left_count = 1;
    if (count > 2) {
        m_split_callback(ctx, items, count, left_count);
        // A split that leaves one side empty would recurse on the same count without end. Halving
        // in the current order always makes progress: 7 items become 3 and 4.
        if (left_count == 0 || left_count >= count) left_count = count / 2;
    }
    // The node reference stays valid: the array never moves during a build.
    recurse_split(ctx, m_nodes[first], depth + 1, items, left_count);
    recurse_split(ctx, m_nodes[first + 1], depth + 1, items + left_count, count - left_count);
}

// Both callbacks share one user pointer, and it is replaced even when a callback is null and so
// kept. The two setters below treat their user pointers the same way.
void GasTree::set_leaf_raytrace_callbacks(GasLeafRaytraceCallback all_hits, GasLeafRaytraceCallback nearest, void* user)
{
    if (all_hits) m_raytrace_callback = all_hits;
    if (nearest) m_raytrace_nearest_callback = nearest;
    m_raytrace_user_data = user;
}

void GasTree::set_leaf_frustum_callback(GasLeafFrustumCallback callback, void* user)
{
    if (callback) m_frustum_callback = callback;
    m_frustum_user_data = user;
}

void GasTree::set_leaf_ray_frustum_callback(GasLeafRayFrustumCallback callback, void* user)
{
    if (callback) m_ray_frustum_callback = callback;
    m_ray_frustum_user_data = user;
}

void GasTree::compute_node_traversal_order(Node& node, const Node& first, const Node& second)
{
    // Each gap is the signed distance between the children along one axis, negative where they
    // overlap. Even entries measure second lying above first, odd ones the opposite. For first at
    // x 0..1 and second at x 3..4, the x gaps are 2 and -4; if 2 is the largest of all six, the
    // axis is 0 without the reverse flag, and swapping the children would set it.
    const float gaps[6] = {second.min.x - first.max.x, first.min.x - second.max.x, second.min.y - first.max.y,
                           first.min.y - second.max.y, second.min.z - first.max.z, first.min.z - second.max.z};
    float best = std::numeric_limits<float>::lowest();
    unsigned choice = 0;
    for (unsigned i = 0; i < 6; ++i) {
        // The strict comparison keeps the earliest of equal gaps, and a NaN gap is never chosen;
        // if none qualifies, choice stays at 0.
        if (gaps[i] > best) {
            best = gaps[i];
            choice = i;
        }
    }
    const unsigned axis = choice / 2;
    const unsigned reverse = choice % 2;
    // The old axis and reverse bits are cleared first, so repeating this on a node does not mix
    // two results; the bits outside those masks are kept.
    node.flags = (node.flags & ~uint32_t(Node::AXIS_MASK | Node::FLAG_REVERSE)) | (axis << Node::AXIS_SHIFT) |
                 (reverse ? uint32_t(Node::FLAG_REVERSE) : 0u);
}

// Returns the longest axis, with ties going to the lower one: extents 2, 2, 2 give 0, and 1, 3, 3
// give 1.
unsigned GasTree::get_best_axis(const RUzuzBbox3<float>& box)
{
    const float ex = box.max.x - box.min.x;
    const float ey = box.max.y - box.min.y;
    const float ez = box.max.z - box.min.z;
    unsigned axis = ey > ex ? 1u : 0u;
    if (ez > std::max(ex, ey)) axis = 2;
    return axis;
}
