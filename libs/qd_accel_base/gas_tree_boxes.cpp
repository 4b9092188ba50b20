// Refit, the box queries, coverages, islands and the summary of a GasTree.
// None of them calls a leaf callback.

#include <algorithm>
#include <cmath>
#include <vector>

#include "qd_accel_base/gas_tree.h"
#include "qd_base/core_log.h"
#include "qd_base/core_string.h"

namespace {

// Touching boxes overlap.
bool overlaps(const GasTree::Node& node, const RUzuzBbox3<float>& box)
{
    // One separating axis is enough to reject. Both comparisons are strict, so a box ending at 1
    // overlaps one starting at 1, and a NaN bound, which fails every comparison, never rejects a
    // node.
    for (unsigned a = 0; a < 3; ++a) {
        if (node.max[a] < box.min[a] || box.max[a] < node.min[a]) return false;
    }
    return true;
}

RUzuzBbox3<float> cube(const RUzuzVec3<float>& point, const float& half)
{
    return RUzuzBbox3<float>(RUzuzVec3<float>(point.x - half, point.y - half, point.z - half),
                             RUzuzVec3<float>(point.x + half, point.y + half, point.z + half));
}

// Volume and the x-y, y-z and x-z areas.
RUzuzVec4<float> measures(const RUzuzVec3<float>& min, const RUzuzVec3<float>& max)
{
    // Extents are clamped at zero because get_node_coverages also passes the intersection of two
    // boxes, which is inverted when they are disjoint; two negative extents would otherwise
    // multiply into a positive area.
    const float dx = std::max(max.x - min.x, 0.0f);
    const float dy = std::max(max.y - min.y, 0.0f);
    const float dz = std::max(max.z - min.z, 0.0f);
    return RUzuzVec4<float>(dx * dy * dz, dx * dy, dy * dz, dx * dz);
}

void add_point(CoreString& text, const RUzuzVec3<float>& p)
{
    text += "(";
    text += p.x;
    text += ", ";
    text += p.y;
    text += ", ";
    text += p.z;
    text += ")\n";
}

}  // namespace

float GasTree::get_centroid(const float& min, const float& max)
{
    // For 3e38 and 3e38 the sum is infinite, and halving each end first gives 3e38 again. When an
    // end is itself infinite the first result stands: infinite, or NaN for opposite infinities.
    const float c = (min + max) * 0.5f;
    // Two finite ends near the float limit overflow their sum.
    if (std::isinf(c) && std::isfinite(min) && std::isfinite(max)) return min * 0.5f + max * 0.5f;
    return c;
}

bool GasTree::refit(const CoreBasicArray<RUzuzBbox3<float>>& boxes)
{
    if (boxes.get_count() != m_leaf_count) return false;
    refit_nodes(boxes.get_data(), nullptr);
    return true;
}

bool GasTree::refit(const CoreBasicArray<RUzuzBbox3<float>>& boxes, const CoreBasicArray<unsigned>& indices)
{
    // Only the number of indices has to match the leaf count. The box array may be longer or
    // shared between leaves, but each index must already be below its count, since refit_nodes
    // reads through it unchecked.
    if (indices.get_count() != m_leaf_count) return false;
    refit_nodes(boxes.get_data(), indices.get_data());
    return true;
}

void GasTree::refit_nodes(const RUzuzBbox3<float>* boxes, const unsigned* indices)
{
    // Runs from the last node to the root. Children have larger indices than their parent, so both
    // child boxes are already new when the parent takes their union; a forward walk would join old
    // boxes.
    for (unsigned i = m_node_count; i-- > 0;) {
        Node& node = m_nodes[i];
        if (node.is_leaf()) {
            const RUzuzBbox3<float>& box = boxes[indices ? indices[node.value] : node.value];
            node.min = box.min;
            node.max = box.max;
            continue;
        }
        const Node& first = m_nodes[node.value];
        const Node& second = m_nodes[node.value + 1];
        for (unsigned a = 0; a < 3; ++a) {
            node.min[a] = std::min(first.min[a], second.min[a]);
            node.max[a] = std::max(first.max[a], second.max[a]);
        }
        // New boxes can move the largest gap between the children to another axis or side, so the
        // bits that get_node_traversal_order reads are set again.
        compute_node_traversal_order(node, first, second);
    }
    note_finite_boxes();
}

void GasTree::get_node_bbox(GasTreeCtx&, const unsigned& node, GasBbox& box) const
{
    const Node& n = m_nodes[node];
    for (unsigned a = 0; a < 3; ++a) {
        box.min[a] = n.min[a];
        box.max[a] = n.max[a];
    }
    // In the node these fourth lanes hold value and flags, which are no coordinates, so they are
    // not copied.
    box.min[3] = box.max[3] = 0.0f;
}

void GasTree::get_node_bboxes(const CoreBasicArray<unsigned>& nodes, RUzuzBbox3<float>* out) const
{
    for (unsigned i = 0; i < nodes.get_count(); ++i) out[i] = m_nodes[nodes[i]].get_bbox();
}

void GasTree::get_leaf_bboxes(RUzuzBbox3<float>* out) const
{
    // The order of the nodes does not matter here: each leaf box goes to the slot of its leaf
    // number, not of its node index.
    for (unsigned i = 0; i < m_node_count; ++i) {
        if (m_nodes[i].is_leaf()) out[m_nodes[i].value] = m_nodes[i].get_bbox();
    }
}

void GasTree::get_leaf_bboxes(CoreArray<RUzuzBbox3<float>>& out) const
{
    out.clear();
    out.set_count(m_leaf_count);
    get_leaf_bboxes(out.get_data());
}

void GasTree::get_leaves_in_bbox(GasTreeCtx& ctx, const RUzuzBbox3<float>& box, CoreVector<unsigned>& out) const
{
    out.remove_all();
    if (!m_nodes || !overlaps(m_nodes[0], box)) return;
    // Each step down leaves at most one sibling waiting, so the depth bounds the stack. The
    // context must not be in the middle of another walk, whose entries would be lost here.
    ctx.reserve_stack(2 * m_depth);
    ctx.stack_size = 0;
    unsigned node = 0;
    for (;;) {
        const Node& n = m_nodes[node];
        if (n.is_leaf()) {
            out.add(n.value);
        } else {
            // Children are tested before they are entered or pushed, and the box stays the same
            // throughout, so a popped node needs no second test. The second child waits, so the
            // leaves of the first are reported before its own.
            const bool first = overlaps(m_nodes[n.value], box);
            const bool second = overlaps(m_nodes[n.value + 1], box);
            if (first && second) {
                ctx.stack[ctx.stack_size++].node = n.value + 1;
                node = n.value;
                continue;
            }
            if (first || second) {
                node = first ? n.value : n.value + 1;
                continue;
            }
        }
        if (ctx.stack_size == 0) return;
        node = ctx.stack[--ctx.stack_size].node;
    }
}

unsigned GasTree::get_nearest_leaves(GasTreeCtx& ctx, const RUzuzVec3<float>& point, const float& radius,
                                     const unsigned& max_count, unsigned* leaves, float* distances) const
{
    // A max_count of 0 must leave here, because held - 1 below would wrap around with nothing
    // held.
    if (max_count == 0 || !m_nodes) return 0;
    ctx.reserve_stack(m_node_count);
    ctx.stack_size = 0;
    // A leaf qualifies when its box overlaps the cube, but its distance is taken to the box centre
    // and may exceed the radius. Shrinking the cube to the farthest held distance loses no nearer
    // leaf, since the centre of such a leaf, and so its box, reaches into the smaller cube.
    RUzuzBbox3<float> search = cube(point, radius);
    unsigned held = 0;
    unsigned node = 0;
    bool test = true;  // popped nodes and the root are tested against the search box
    for (;;) {
        const Node& n = m_nodes[node];
        if (!test || overlaps(n, search)) {
            if (n.is_leaf()) {
                float d2 = 0.0f;
                for (unsigned a = 0; a < 3; ++a) {
                    const float c = get_centroid(n.min[a], n.max[a]) - point[a];
                    d2 += c * c;
                }
                const float d = std::sqrt(d2);
                // The held leaves stay sorted by rising distance, so entry held - 1 is the
                // farthest. While there is room a leaf is added; after that it must be strictly
                // nearer and replaces the farthest. With max_count 2 and distances 1 and 4 held, a
                // leaf at 2 starts at slot 1, stops behind the 1 and leaves 1 and 2; the cube then
                // has half-size 2, or the radius if that is smaller.
                if (held < max_count || d < distances[held - 1]) {
                    unsigned at = held < max_count ? held++ : held - 1;
                    // After any held leaf of equal distance.
                    while (at > 0 && distances[at - 1] > d) {
                        distances[at] = distances[at - 1];
                        leaves[at] = leaves[at - 1];
                        --at;
                    }
                    distances[at] = d;
                    leaves[at] = n.value;
                    // The cube shrinks with the held distances but never
                    // grows past the radius.
                    if (held == max_count) search = cube(point, std::min(distances[held - 1], radius));
                }
            } else {
                const bool first = overlaps(m_nodes[n.value], search);
                const bool second = overlaps(m_nodes[n.value + 1], search);
                if (first && second) {
                    // The sibling's test can be out of date by the time it is popped, as leaves
                    // found meanwhile may shrink the cube. A pop therefore turns the test back on,
                    // while the direct descent skips it.
                    ctx.stack[ctx.stack_size++].node = n.value + 1;
                    node = n.value;
                    test = false;
                    continue;
                }
                if (first || second) {
                    node = first ? n.value : n.value + 1;
                    test = false;
                    continue;
                }
            }
        }
        if (ctx.stack_size == 0) return held;
        node = ctx.stack[--ctx.stack_size].node;
        test = true;
    }
}

void GasTree::get_node_coverages(CoreArray<RUzuzVec4<float>>& out) const
{
    out.clear();
    out.set_count(m_node_count);
    // Going backwards makes the coverages of both children final before their parent reads them.
    for (unsigned i = m_node_count; i-- > 0;) {
        const Node& n = m_nodes[i];
        if (n.is_leaf()) {
            out[i] = RUzuzVec4<float>(1.0f, 1.0f, 1.0f, 1.0f);
            continue;
        }
        const Node& a = m_nodes[n.value];
        const Node& b = m_nodes[n.value + 1];
        const RUzuzVec4<float> ma = measures(a.min, a.max);
        const RUzuzVec4<float> mb = measures(b.min, b.max);
        RUzuzVec3<float> omin, omax;
        for (unsigned k = 0; k < 3; ++k) {
            omin[k] = std::max(a.min[k], b.min[k]);
            omax[k] = std::min(a.max[k], b.max[k]);
        }
        const RUzuzVec4<float> mo = measures(omin, omax);
        const RUzuzVec4<float> mn = measures(n.min, n.max);
        const RUzuzVec4<float> ca = out[n.value];
        const RUzuzVec4<float> cb = out[n.value + 1];
        RUzuzVec4<float> c;
        for (unsigned k = 0; k < 4; ++k) {
            // Sums what the children cover and takes their shared part off once, weighted by their
            // mean coverage. Two full unit cubes with a gap of 2 between them on x give (1 + 1 -
            // 0) / 4 = 0.5 by volume. If they are 2 long and overlap by 1, it is (2 + 2 - 1) / 3 =
            // 1.
            const float numerator = ma[k] * ca[k] + mb[k] * cb[k] - 0.5f * mo[k] * (ca[k] + cb[k]);
            // A flat box has no volume and may lack some areas; such a measure counts as covered,
            // which avoids a division by zero and leaves the decision to the others.
            c[k] = mn[k] > 0.0f ? numerator / mn[k] : 1.0f;
        }
        out[i] = c;
    }
}

void GasTree::get_island_nodes(CoreVector<unsigned>& out, const float& threshold) const
{
    out.remove_all();
    if (!m_nodes) return;
    CoreArray<RUzuzVec4<float>> coverages;
    get_node_coverages(coverages);
    // An accepted node is not expanded, which keeps the islands disjoint, and a rejected one is
    // replaced by both children, so no leaf is lost. The second child is popped first, so its
    // islands come out first.
    std::vector<unsigned> stack(1, 0u);
    while (!stack.empty()) {
        const unsigned node = stack.back();
        stack.pop_back();
        const Node& n = m_nodes[node];
        const RUzuzVec4<float>& c = coverages[node];
        // A NaN component fails every comparison and splits the node.
        if (n.is_leaf() || (c[0] >= threshold && c[1] >= threshold && c[2] >= threshold && c[3] >= threshold)) {
            out.add(node);
            continue;
        }
        stack.push_back(n.value);
        stack.push_back(n.value + 1);
    }
}

void GasTree::print() const
{
    CoreLogHandler& log = CoreLogHandler::s_main_log_handler;
    const int level = CoreLogHandler::LEVEL_INFO;
    // Leaves before any text is built when the log would not take the level.
    if (!log.admits(level)) return;
    if (!m_nodes) {
        log.log(level, "---- empty\n");
        return;
    }
    const RUzuzBbox3<float> box = get_bbox();
    log.log(level, "---- bbox\n");
    log.log(level, "-------- min ");
    CoreString text;
    add_point(text, box.min);
    log.log(level, text);
    log.log(level, "-------- max ");
    text = CoreString();
    add_point(text, box.max);
    log.log(level, text);
    text = CoreString("---- nodes ");
    text += m_node_count;
    text += "\n";
    log.log(level, text);
    text = CoreString("---- tree depth ");
    text += m_depth;
    text += "\n";
    log.log(level, text);
    log.log(level, "---- memory usage ");
    text = CoreString();
    // Whole kilobytes, rounded down, of the node array and the object alone: 199 nodes make 6368
    // bytes plus the object. The total further down comes from the virtual get_memory_size and
    // keeps its fraction.
    text += static_cast<unsigned long long>((uint64_t(m_node_count) * sizeof(Node) + sizeof(GasTree)) / 1024);
    text += "KB\n";
    log.log(level, text);
    log.log(level, "---- total memory usage ");
    text = CoreString();
    text += static_cast<float>(get_memory_size()) / 1024.0f;
    text += "KB\n";
    log.log(level, text);
}
