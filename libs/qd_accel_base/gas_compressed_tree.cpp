// GasCompressedTree: state, build and quantization.

#include "qd_accel_base/gas_compressed_tree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "private/gas_box_code.h"
#include "qd_accel_base/gas_tree_traversal.h"
#include "qd_appcore/app_base.h"
#include "qd_appcore/app_progress_bar.h"

namespace {

// Builds a binary tree over item boxes and stores each node's two child boxes as byte offsets from
// the node's own decoded box. A create call with two or more items runs three passes:
// recurse_split partitions the positions and lays out the nodes, compute_bboxes unites exact boxes
// bottom-up, and quantize_codes encodes them top-down. The order is fixed, because encoding a node
// needs the exact boxes of both children and the decoded box of the node itself. m_leaf_count and
// m_node_count size the owned arrays, and m_memory_size is adjusted whenever those arrays come or
// go.
constexpr float INV_255 = GAS_INV_255;
// The float nearest 0.01/255: a margin that keeps most coded planes off
// the exact ones. It is absolute, so the encoder also checks each plane.
constexpr float MARGIN = 3.9215687e-05f;

using gas_traversal::narrow_outward;

// A function-local static is constructed on first use, so even a tree with static storage duration
// starts from an initialized box.
const RUzuzBbox3<float>& origin_box()
{
    static const RUzuzBbox3<float> box(RUzuzVec3<float>(0.0f, 0.0f, 0.0f), RUzuzVec3<float>(0.0f, 0.0f, 0.0f));
    return box;
}

// The decoder's planes for one axis, in the decoder's float operations.
float decoded_min(const float& pmin, const float& pmax, const unsigned& offset)
{
    // The step is rounded before it is multiplied by the offset. Regrouping the product could
    // round differently from the decoder, and the encoder's check would then prove nothing about
    // the planes a traversal sees.
    const float step = (pmax - pmin) * INV_255;
    const float lo = pmin + static_cast<float>(offset) * step;
    // Rounding can carry offset 255 slightly past the far side, so the plane is clamped to the
    // parent. Offset 0 gives pmin itself, which is why the encoder can stop there.
    return lo < pmax ? lo : pmax;
}
float decoded_max(const float& pmin, const float& pmax, const unsigned& offset)
{
    const float step = (pmax - pmin) * INV_255;
    const float hi = pmax - static_cast<float>(offset) * step;
    return hi > pmin ? hi : pmin;
}

// Rounds down, which moves a coded plane outward: a smaller offset lies nearer the parent's own
// plane.
unsigned quantize(const float& value)
{
    const float q = std::floor(value);
    // Written as a negated test so that NaN also yields 0. A tiny extent can make the scale
    // infinite, and infinity times a zero distance is NaN, which must not reach the integer cast.
    if (!(q > 0.0f)) return 0;
    return q >= 255.0f ? 255u : static_cast<unsigned>(q);
}

void unite(RUzuzBbox3<float>& box, const RUzuzBbox3<float>& a, const RUzuzBbox3<float>& b)
{
    for (unsigned k = 0; k < 3; ++k) {
        box.min[k] = a.min[k] < b.min[k] ? a.min[k] : b.min[k];
        box.max[k] = a.max[k] > b.max[k] ? a.max[k] : b.max[k];
    }
}

}  // namespace

GasCompressedTree::GasCompressedTree() : m_bbox(origin_box()) {}

GasCompressedTree::GasCompressedTree(const GasCompressedTree& other) : m_bbox(origin_box()) { copy_from(other); }

GasCompressedTree& GasCompressedTree::operator=(const GasCompressedTree& other)
{
    if (this != &other) copy_from(other);
    return *this;
}

GasCompressedTree::~GasCompressedTree() = default;

// Both arrays are allocated and filled before any member changes, so a failed allocation leaves
// the target as it was. The user pointers are copied as plain pointers: both trees then hand the
// same objects to their callbacks.
void GasCompressedTree::copy_from(const GasCompressedTree& other)
{
    std::unique_ptr<Node[]> nodes;
    if (other.m_nodes) {
        nodes = std::make_unique<Node[]>(other.m_node_count);
        std::copy(other.m_nodes.get(), other.m_nodes.get() + other.m_node_count, nodes.get());
    }
    std::unique_ptr<unsigned[]> indices;
    if (other.m_leaf_indices) {
        indices = std::make_unique<unsigned[]>(other.m_leaf_count);
        std::copy(other.m_leaf_indices.get(), other.m_leaf_indices.get() + other.m_leaf_count, indices.get());
    }
    m_nodes = std::move(nodes);
    m_leaf_indices = std::move(indices);
    m_bbox = other.m_bbox;
    m_root_index = other.m_root_index;
    m_leaf_count = other.m_leaf_count;
    m_node_count = other.m_node_count;
    m_depth = other.m_depth;
    m_memory_size = other.m_memory_size;
    m_split_callback = other.m_split_callback;
    m_raytrace_callback = other.m_raytrace_callback;
    m_raytrace_nearest_callback = other.m_raytrace_nearest_callback;
    m_frustum_callback = other.m_frustum_callback;
    m_ray_frustum_callback = other.m_ray_frustum_callback;
    m_raytrace_user_data = other.m_raytrace_user_data;
    m_frustum_user_data = other.m_frustum_user_data;
    m_ray_frustum_user_data = other.m_ray_frustum_user_data;
}

void GasCompressedTree::clear()
{
    // The table is tested too, because set_leaf_indices on an empty tree still creates a
    // zero-length one. Callbacks and their user pointers survive a clear, so a rebuilt tree keeps
    // them.
    if (m_node_count == 0 && !m_leaf_indices) return;
    m_root_index = 0xFFFFFFFFu;
    m_leaf_count = 0;
    m_node_count = 0;
    m_depth = 0;
    m_leaf_indices.reset();
    m_nodes.reset();
    m_memory_size = sizeof(GasCompressedTree);
}

void GasCompressedTree::set_leaf_indices(const unsigned* indices)
{
    if (!indices) {
        if (m_leaf_indices) {
            m_leaf_indices.reset();
            // The byte count depends on m_leaf_count, so the table has to be dropped while that
            // count still matches it.
            m_memory_size -= uint64_t(m_leaf_count) * sizeof(unsigned);
        }
        return;
    }
    // An existing table is overwritten in place. Its size always fits, since a build clears the
    // table before it sets a new leaf count.
    if (!m_leaf_indices) {
        m_leaf_indices = std::make_unique<unsigned[]>(m_leaf_count);
        m_memory_size += uint64_t(m_leaf_count) * sizeof(unsigned);
    }
    std::copy(indices, indices + m_leaf_count, m_leaf_indices.get());
}

void GasCompressedTree::set_leaf_raytrace_callbacks(GasLeafRaytraceCallback all_hits, GasLeafRaytraceCallback nearest,
                                                    void* user)
{
    // The leaf invocations call through these slots without a null test, so a null argument must
    // not be stored. One user pointer serves both slots and is replaced even when both functions
    // are null.
    if (all_hits) m_raytrace_callback = all_hits;
    if (nearest) m_raytrace_nearest_callback = nearest;
    m_raytrace_user_data = user;
}

void GasCompressedTree::set_leaf_frustum_callback(GasLeafFrustumCallback callback, void* user)
{
    if (callback) m_frustum_callback = callback;
    m_frustum_user_data = user;
}

void GasCompressedTree::set_leaf_ray_frustum_callback(GasLeafRayFrustumCallback callback, void* user)
{
    if (callback) m_ray_frustum_callback = callback;
    m_ray_frustum_user_data = user;
}

void GasCompressedTree::decode_box_code(const BoxCode& code, const SimdF& parent_min, const SimdF& parent_max,
                                        SimdF& first_min, SimdF& first_max, SimdF& second_min, SimdF& second_max)
{
    // decoded_min and decoded_max repeat this arithmetic one axis at a time; a change to the
    // decoder has to be made there as well.
    gas_decode_box_code(code, parent_min, parent_max, first_min, first_max, second_min, second_max);
}

// On each axis only the inner minimum and inner maximum are coded; the other child takes the
// parent's plane, which is valid because the parent contains both. Example: parent 0..10, a 0..4,
// b 6..10. The minimum 6 belongs to b and gives offset 152, decoded near 5.96; the maximum 4
// belongs to a and also gives 152, decoded near 4.04, with owner bit 3 + k set.
GasCompressedTree::BoxCode GasCompressedTree::encode_box_code(const RUzuzBbox3<float>& parent,
                                                              const RUzuzBbox3<float>& a, const RUzuzBbox3<float>& b)
{
    BoxCode code{{0, 0, 0}, 0, {0, 0, 0}};
    for (unsigned k = 0; k < 3; ++k) {
        const float pmin = parent.min[k];
        const float pmax = parent.max[k];
        const float ext = pmax - pmin;
        // On a flat axis the zero offsets decode to the parent's planes for both children, and the
        // division below is avoided.
        if (!(ext > 0.0f)) continue;
        const float scale = 255.0f / ext;

        // The child whose minimum lies further in gets the coded plane.
        const bool first_min = !(b.min[k] >= a.min[k]);
        const float target_min = first_min ? a.min[k] : b.min[k];
        // Clamping to pmin keeps the distance from going negative when the margin reaches past the
        // parent. In the example above, the margin turns 153 into about 152.999, so the floor
        // gives 152.
        const float v = std::max(target_min - MARGIN, pmin) - pmin;
        unsigned lo = quantize(scale * v);
        // The margin is absolute: far from the origin it can vanish below
        // the rounding of the decoder, so the plane is checked against it.
        while (lo > 0 && decoded_min(pmin, pmax, lo) > target_min) --lo;
        code.min_offsets[k] = static_cast<uint8_t>(lo);
        if (first_min) code.owner_bits |= uint8_t(1u << k);

        const bool first_max = b.max[k] > a.max[k];
        const float target_max = first_max ? a.max[k] : b.max[k];
        // Mirror of the minimum: the offset counts inward from pmax, so lowering it moves the
        // plane outward.
        unsigned hi = quantize(scale * (pmax - std::min(target_max + MARGIN, pmax)));
        while (hi > 0 && decoded_max(pmin, pmax, hi) < target_max) --hi;
        code.max_offsets[k] = static_cast<uint8_t>(hi);
        if (first_max) code.owner_bits |= uint8_t(1u << (3 + k));
    }
    return code;
}

void GasCompressedTree::create(const CoreBasicArray<RUzuzBbox3<float>>& boxes, AppProgressBar* bar)
{
    create(boxes.get_data(), boxes.get_count(), bar);
}

void GasCompressedTree::create(const CoreBasicArray<RUzuzBbox3<float>>& boxes, const CoreBasicArray<unsigned>& indices,
                               AppProgressBar* bar)
{
    create(boxes.get_data(), indices.get_data(), indices.get_count(), bar);
}

void GasCompressedTree::create(const RUzuzBbox3<float>* boxes, const unsigned& count, AppProgressBar* bar)
{
    create(boxes, nullptr, count, bar);
}

void GasCompressedTree::create(const RUzuzBbox3<float>* boxes, const unsigned* indices, const unsigned& count,
                               AppProgressBar* bar)
{
    // Must come before the count is set, since clear zeroes it. It also resets m_memory_size, to
    // which create_nodes only adds.
    clear();
    m_leaf_count = count;
    create_nodes(boxes, indices, bar);
}

void GasCompressedTree::create(const CoreBasicArray<RUzuzBbox3<double>>& boxes, AppProgressBar* bar)
{
    if (boxes.get_count() == 0) {
        clear();
        return;
    }
    // The narrowed copy may die with this call: a build keeps no pointer to the boxes it was
    // given.
    std::vector<RUzuzBbox3<float>> narrowed(boxes.get_count());
    for (unsigned i = 0; i < boxes.get_count(); ++i) narrowed[i] = narrow_outward(boxes[i]);
    create(narrowed.data(), boxes.get_count(), bar);
}

void GasCompressedTree::create(const CoreBasicArray<RUzuzBbox3<double>>& boxes, const CoreBasicArray<unsigned>& indices,
                               AppProgressBar* bar)
{
    if (indices.get_count() == 0) {
        clear();
        return;
    }
    std::vector<RUzuzBbox3<float>> gathered(indices.get_count());
    // One box is gathered per list entry, so an item listed twice becomes two leaves, and the
    // inner build needs no index list.
    for (unsigned i = 0; i < indices.get_count(); ++i) gathered[i] = narrow_outward(boxes[indices[i]]);
    create(gathered.data(), indices.get_count(), bar);
}

void GasCompressedTree::create_nodes(const RUzuzBbox3<float>* boxes, const unsigned* indices, AppProgressBar* bar)
{
    const unsigned n = m_leaf_count;
    if (n == 1) {
        m_nodes = std::make_unique<Node[]>(1);
        m_node_count = 1;
        m_depth = 1;
        m_root_index = 0;
        m_bbox = boxes[indices ? indices[0] : 0];
        Node& root = m_nodes[0];
        // Decoded from the root box: the box itself, then its corners exchanged.
        root.code = BoxCode{{255, 255, 255}, 0, {255, 255, 255}};
        // A node always has two references, so both name leaf 0. On an axis 0..10 the second
        // decodes to a minimum near 10 and a maximum near 0.
        root.flags = Node::FLAG_FIRST_LEAF | Node::FLAG_SECOND_LEAF;
        root.first = 0;
        root.second = 0;
    } else if (n >= 2) {
        // Leaves take no node, so n items need exactly n - 1: every node splits one run in two
        // until single items remain.
        m_nodes = std::make_unique<Node[]>(n - 1);
        m_root_index = 0;
        std::vector<unsigned> positions(n);
        std::vector<RUzuzVec3<float>> centroids(n);
        for (unsigned k = 0; k < n; ++k) {
            // Splitting reorders positions, not the caller's indices. Leaf references therefore
            // hold k, and the box is looked up through indices when needed.
            positions[k] = k;
            const RUzuzBbox3<float>& box = boxes[indices ? indices[k] : k];
            for (unsigned a = 0; a < 3; ++a) centroids[k][a] = GasTree::get_centroid(box.min[a], box.max[a]);
        }

        // Without a progress bar there is no application to ask for its acceleration mode, so this
        // default stands.
        GasTree::SplitCallback strategy = &GasCompressedTree::split_sah_bins_fast;
        if (bar) {
            bar->set_value(0.0f);
            bar->set_step_count(n);
            switch (bar->get_application().get_acceleration_mode()) {
                case AppBase::ACCELERATION_MODE_FULL_INTERACTIVITY:
                    strategy = &GasCompressedTree::split_median;
                    break;
                case AppBase::ACCELERATION_MODE_FAVOR_INTERACTIVITY_OVER_SPEED:
                    strategy = &GasCompressedTree::split_hybrid;
                    break;
                case AppBase::ACCELERATION_MODE_FULL_SPEED:
                    strategy = &GasCompressedTree::split_sah_bins;
                    break;
                default:
                    strategy = &GasCompressedTree::split_sah_bins_fast;
                    break;
            }
        }
        m_split_callback = strategy;

        GasCompressedTreeSplitContext ctx;
        ctx.boxes = boxes;
        ctx.item_indices = indices;
        ctx.centroids = centroids.data();
        ctx.progress_bar = bar;
        ctx.leaf_counter = 0;
        std::unique_ptr<GasTreeBins> bins;
        if (strategy != &GasCompressedTree::split_median) {
            bins = std::make_unique<GasTreeBins>();
            bins->centroids = centroids.data();
            ctx.bins = bins.get();
        }
        // As in GasTree's build: copies of the runs for the binned strategies.
        std::unique_ptr<GasRunItems> run_items;
        if (strategy == &GasCompressedTree::split_sah_bins_fast || strategy == &GasCompressedTree::split_sah_bins) {
            run_items = std::make_unique<GasRunItems>(positions.data(), boxes, indices, centroids.data(), n);
            ctx.run_items = run_items.get();
        }
        // The root is already counted; recurse_split takes further nodes from this counter.
        m_node_count = 1;
        m_depth = 1;
        recurse_split(ctx, 0, 1, positions.data(), n);
        // The recursion measures node levels only; this adds the level of the leaves. Two items
        // give one node and a depth of 2.
        m_depth += 1;
        // The split scratch is freed before the box arrays are allocated, which lowers peak
        // memory. ctx still points to it and must not be used from here on.
        bins.reset();
        run_items.reset();

        std::vector<RUzuzBbox3<float>> node_boxes(m_node_count);
        GasCompressedTreeComputeBboxContext bbox_ctx{boxes, indices, node_boxes.data()};
        compute_bboxes(bbox_ctx, 0, node_boxes[0]);
        m_bbox = node_boxes[0];

        // Nodes and leaves are both numbered from 0, so leaves are shifted by the node count. With
        // 3 items there are 2 nodes and 5 entries, and leaf 1 sits at entry 3.
        std::vector<RUzuzBbox3<float>> decoded(size_t(m_node_count) + n);
        GasCompressedTreeQuantizeBboxContext quantize_ctx{boxes, indices, node_boxes.data(), decoded.data()};
        quantize_tree(quantize_ctx, 0, m_bbox);
    }
    m_memory_size += uint64_t(m_node_count) * sizeof(Node);
    if (bar) bar->set_value(1.0f);
}

// Handles a run of at least two items: runs of one become leaf references in the parent and never
// recurse.
void GasCompressedTree::recurse_split(GasCompressedTreeSplitContext& ctx, const unsigned& node, unsigned depth,
                                      unsigned* items, const unsigned& count)
{
    m_depth = std::max(m_depth, depth);
    Node& n = m_nodes[node];
    n.code = BoxCode{{0, 0, 0}, 0, {0, 0, 0}};
    n.flags = 0;
    if (count == 2) {
        n.first = items[0];
        n.second = items[1];
        n.flags = Node::FLAG_FIRST_LEAF | Node::FLAG_SECOND_LEAF;
        if (ctx.progress_bar) {
            ctx.leaf_counter += 2;
            ctx.progress_bar->step(ctx.leaf_counter);
        }
        return;
    }
    unsigned left = 0;
    m_split_callback(ctx, items, count, left);
    // A strategy that leaves one side empty would recurse without end, so the run is halved in its
    // current order. For a count of 3 this gives 1 and 2.
    if (left == 0 || left >= count) left = count / 2;
    // The array never moves during a build, so n stays valid.
    if (left == 1) {
        n.first = items[0];
        n.flags |= Node::FLAG_FIRST_LEAF;
        if (ctx.progress_bar) ctx.progress_bar->step(++ctx.leaf_counter);
    } else {
        n.first = m_node_count++;
    }
    if (left == count - 1) {
        n.second = items[count - 1];
        n.flags |= Node::FLAG_SECOND_LEAF;
        if (ctx.progress_bar) ctx.progress_bar->step(++ctx.leaf_counter);
    } else {
        // Both children are numbered before either is descended into, so two inner children are
        // adjacent and a child's index is always greater than its parent's.
        n.second = m_node_count++;
    }
    const unsigned first = n.first, second = n.second;
    const bool first_node = !(n.flags & Node::FLAG_FIRST_LEAF);
    const bool second_node = !(n.flags & Node::FLAG_SECOND_LEAF);
    if (first_node) recurse_split(ctx, first, depth + 1, items, left);
    if (second_node) recurse_split(ctx, second, depth + 1, items + left, count - left);
}

// Writes the node's box only to the box argument, so callers pass the node's own entry of
// node_boxes if the quantizer is to find it.
void GasCompressedTree::compute_bboxes(GasCompressedTreeComputeBboxContext& ctx, const unsigned& node,
                                       RUzuzBbox3<float>& box) const
{
    const Node& n = m_nodes[node];
    RUzuzBbox3<float> a, b;
    if (n.flags & Node::FLAG_FIRST_LEAF) {
        a = ctx.boxes[ctx.item_indices ? ctx.item_indices[n.first] : n.first];
    } else {
        compute_bboxes(ctx, n.first, ctx.node_boxes[n.first]);
        a = ctx.node_boxes[n.first];
    }
    if (n.flags & Node::FLAG_SECOND_LEAF) {
        b = ctx.boxes[ctx.item_indices ? ctx.item_indices[n.second] : n.second];
    } else {
        compute_bboxes(ctx, n.second, ctx.node_boxes[n.second]);
        b = ctx.node_boxes[n.second];
    }
    unite(box, a, b);
}

void GasCompressedTree::quantize_tree(GasCompressedTreeQuantizeBboxContext& ctx, const unsigned& node,
                                      const RUzuzBbox3<float>& box) const
{
    quantize_codes(ctx, node, box, nullptr, 0);
}

void GasCompressedTree::quantize_codes(GasCompressedTreeQuantizeBboxContext& ctx, const unsigned& start,
                                       const RUzuzBbox3<float>& start_box, uint8_t* codes, const size_t& stride) const
{
    unsigned node = start;
    RUzuzBbox3<float> parent = start_box;
    // Recurses into first children and loops over second ones, so a long chain of second children
    // uses no extra stack.
    for (;;) {
        // The method is const, yet it can write nodes: constness of the unique_ptr does not extend
        // to the array it owns.
        Node& n = m_nodes[node];
        const bool first_leaf = (n.flags & Node::FLAG_FIRST_LEAF) != 0;
        const bool second_leaf = (n.flags & Node::FLAG_SECOND_LEAF) != 0;
        const RUzuzBbox3<float>& a =
            first_leaf ? ctx.boxes[ctx.item_indices ? ctx.item_indices[n.first] : n.first] : ctx.node_boxes[n.first];
        const RUzuzBbox3<float>& b = second_leaf ? ctx.boxes[ctx.item_indices ? ctx.item_indices[n.second] : n.second]
                                                 : ctx.node_boxes[n.second];
        const BoxCode code = encode_box_code(parent, a, b);
        if (codes)
            std::copy_n(reinterpret_cast<const uint8_t*>(&code), sizeof(BoxCode), codes + node * stride);
        else
            n.code = code;

        alignas(16) float pmin[4] = {parent.min.x, parent.min.y, parent.min.z, 0.0f};
        alignas(16) float pmax[4] = {parent.max.x, parent.max.y, parent.max.z, 0.0f};
        SimdF amin, amax, bmin, bmax;
        // Children are encoded against this decoded box, not their exact one, because a traversal
        // has only decoded boxes to start from.
        decode_box_code(code, SimdF::load(pmin), SimdF::load(pmax), amin, amax, bmin, bmax);
        RUzuzBbox3<float>& da = ctx.decoded_boxes[first_leaf ? m_node_count + n.first : n.first];
        RUzuzBbox3<float>& db = ctx.decoded_boxes[second_leaf ? m_node_count + n.second : n.second];
        for (unsigned k = 0; k < 3; ++k) {
            da.min[k] = amin.get(k);
            da.max[k] = amax.get(k);
            db.min[k] = bmin.get(k);
            db.max[k] = bmax.get(k);
        }

        if (!codes) {
            // The axis and side of the largest gap between the exact boxes.
            const float gaps[6] = {b.min.x - a.max.x, a.min.x - b.max.x, b.min.y - a.max.y,
                                   a.min.y - b.max.y, b.min.z - a.max.z, a.min.z - b.max.z};
            // Gaps are negative where the boxes overlap, so the search starts below them and picks
            // the least overlap if nothing is separated. Ties keep the earlier entry.
            float best = std::numeric_limits<float>::lowest();
            unsigned choice = 0;
            for (unsigned i = 0; i < 6; ++i) {
                if (gaps[i] > best) {
                    best = gaps[i];
                    choice = i;
                }
            }
            // Old axis and reverse bits are dropped and leaf bits kept. Choice 3, where b ends
            // before a begins on y, gives axis 1 and reverse: 4 + 16, or 23 with both leaf bits.
            n.flags = uint8_t((n.flags & (Node::FLAG_FIRST_LEAF | Node::FLAG_SECOND_LEAF)) |
                              ((choice / 2) << Node::AXIS_SHIFT) | ((choice % 2) ? Node::FLAG_REVERSE : 0));
        }

        if (!first_leaf) quantize_codes(ctx, n.first, da, codes, stride);
        if (second_leaf) return;
        // db is still intact after the recursion, since each child has its own entry in
        // decoded_boxes.
        parent = db;
        node = n.second;
    }
}
