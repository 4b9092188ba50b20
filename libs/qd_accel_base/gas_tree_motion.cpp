/*
 * Stores one box per tree node and time sample, and answers box lookups at one sample or blended
 * between two. configure ties the object to a static tree and allocates the boxes, set_sample then
 * fills them one sample at a time, and the getters read them. All of them address a box as node
 * times sample count plus sample, so the array fits only one pairing of tree and count. While
 * boxes are held the tree pointer is non-null.
 */
#include "qd_accel_base/gas_tree_motion.h"

#include <algorithm>

// get_memory_size multiplies by a literal 24, so a change in the box layout has to stop the build
// here.
static_assert(sizeof(RUzuzBbox3<float>) == 24, "a sample box is accounted as 24 bytes");

namespace {

const RUzuzBbox3<float> ZERO_BOX(RUzuzVec3<float>(0.0f, 0.0f, 0.0f), RUzuzVec3<float>(0.0f, 0.0f, 0.0f));

// Linear per component and not clamped: mins of 2 and 6 at time 0.25 give 0.75 x 2 + 0.25 x 6 = 3,
// and a time outside 0 to 1 extrapolates.
RUzuzBbox3<float> blend(const RUzuzBbox3<float>& a, const RUzuzBbox3<float>& b, const float& time)
{
    RUzuzBbox3<float> r;
    for (unsigned k = 0; k < 3; ++k) {
        r.min[k] = (1.0f - time) * a.min[k] + time * b.min[k];
        r.max[k] = (1.0f - time) * a.max[k] + time * b.max[k];
    }
    return r;
}

}  // namespace

GasTreeMotion::~GasTreeMotion() = default;

uint64_t GasTreeMotion::get_memory_size() const
{
    uint64_t size = sizeof(GasTreeMotion);
    // The 64-bit literal comes first so that the whole product is computed in 64 bits; 7 nodes
    // with 3 samples add 504 bytes.
    if (m_sample_bboxes) size += 24ull * m_static_tree->get_node_count() * m_sample_count;
    return size;
}

void GasTreeMotion::clear()
{
    m_sample_bboxes.reset();
    m_sample_count = 0;
    m_static_tree = nullptr;
}

void GasTreeMotion::configure(const GasTree* tree, const unsigned& sample_count)
{
    // The sample count is the stride of the box array, so a new count makes the old boxes unusable
    // just as a new tree does.
    if (tree != m_static_tree || sample_count != m_sample_count) m_sample_bboxes.reset();
    m_static_tree = tree;
    m_sample_count = sample_count;
    // A null tree, a zero count or a tree without nodes leaves the boxes null, and set_sample then
    // returns false.
    if (!m_sample_bboxes && tree && sample_count && tree->get_node_count())
        m_sample_bboxes = std::make_unique<RUzuzBbox3<float>[]>(size_t(sample_count) * tree->get_node_count());
}

bool GasTreeMotion::set_sample(const unsigned& sample, const CoreBasicArray<RUzuzBbox3<float>>& boxes,
                               const CoreBasicArray<unsigned>& indices)
{
    if (!m_static_tree || !m_sample_bboxes || sample >= m_sample_count) return false;
    const bool indexed = indices.get_count() > 0;
    const unsigned items = indexed ? indices.get_count() : boxes.get_count();
    if (items != m_static_tree->get_leaf_count()) return false;
    const GasTree::Node* nodes = m_static_tree->get_nodes();
    // Runs from the last node down to the root because an inner node's union reads its children's
    // boxes for this sample. This needs children stored at higher indices than their parent.
    for (unsigned i = m_static_tree->get_node_count(); i-- > 0;) {
        RUzuzBbox3<float>& out = m_sample_bboxes[size_t(i) * m_sample_count + sample];
        const GasTree::Node& n = nodes[i];
        if (n.is_leaf()) {
            out = boxes[indexed ? indices[n.value] : n.value];
            continue;
        }
        const RUzuzBbox3<float>& a = get_sample_bbox(n.value, sample);
        const RUzuzBbox3<float>& b = get_sample_bbox(n.value + 1, sample);
        for (unsigned k = 0; k < 3; ++k) {
            out.min[k] = std::min(a.min[k], b.min[k]);
            out.max[k] = std::max(a.max[k], b.max[k]);
        }
    }
    return true;
}

RUzuzBbox3<float> GasTreeMotion::get_bbox(const unsigned& sample) const
{
    if (sample >= m_sample_count || !m_sample_bboxes) return ZERO_BOX;
    return get_sample_bbox(0, sample);
}

void GasTreeMotion::get_leaf_bboxes(const unsigned& sample, RUzuzBbox3<float>* out) const
{
    const unsigned leaves = m_static_tree->get_leaf_count();
    if (sample >= m_sample_count || !m_sample_bboxes) {
        std::fill(out, out + leaves, ZERO_BOX);
        return;
    }
    const GasTree::Node* nodes = m_static_tree->get_nodes();
    for (unsigned i = 0; i < m_static_tree->get_node_count(); ++i) {
        // Boxes land by leaf number, not in node order, so out needs room for the tree's leaf
        // count.
        if (nodes[i].is_leaf()) out[nodes[i].value] = get_sample_bbox(i, sample);
    }
}

void GasTreeMotion::get_leaf_bboxes(const unsigned& sample, const float& time, RUzuzBbox3<float>* out) const
{
    const unsigned leaves = m_static_tree->get_leaf_count();
    // The last sample has no successor: with 3 samples, sample 1 blends with 2, while sample 2
    // gives zero boxes even at time 0.
    if (sample + 1 >= m_sample_count || !m_sample_bboxes) {
        std::fill(out, out + leaves, ZERO_BOX);
        return;
    }
    const GasTree::Node* nodes = m_static_tree->get_nodes();
    for (unsigned i = 0; i < m_static_tree->get_node_count(); ++i) {
        if (nodes[i].is_leaf())
            out[nodes[i].value] = blend(get_sample_bbox(i, sample), get_sample_bbox(i, sample + 1), time);
    }
}

void GasTreeMotion::get_leaf_bboxes(const unsigned& sample, CoreArray<RUzuzBbox3<float>>& out) const
{
    out.clear();
    out.set_count(m_static_tree->get_leaf_count());
    get_leaf_bboxes(sample, out.get_data());
}

void GasTreeMotion::get_leaf_bboxes(const unsigned& sample, const float& time, CoreArray<RUzuzBbox3<float>>& out) const
{
    out.clear();
    out.set_count(m_static_tree->get_leaf_count());
    get_leaf_bboxes(sample, time, out.get_data());
}

void GasTreeMotion::get_node_bboxes(const unsigned& sample, const CoreBasicArray<unsigned>& nodes,
                                    RUzuzBbox3<float>* out) const
{
    const bool valid = sample < m_sample_count && m_sample_bboxes;
    for (unsigned i = 0; i < nodes.get_count(); ++i) out[i] = valid ? get_sample_bbox(nodes[i], sample) : ZERO_BOX;
}

void GasTreeMotion::get_node_bboxes(const unsigned& sample, const float& time, const CoreBasicArray<unsigned>& nodes,
                                    RUzuzBbox3<float>* out) const
{
    const bool valid = sample + 1 < m_sample_count && m_sample_bboxes;
    for (unsigned i = 0; i < nodes.get_count(); ++i)
        out[i] =
            valid ? blend(get_sample_bbox(nodes[i], sample), get_sample_bbox(nodes[i], sample + 1), time) : ZERO_BOX;
}

void GasTreeMotion::set_leaf_raytrace_callbacks(GasLeafRaytraceCallback all_hits, GasLeafRaytraceCallback nearest,
                                                void* user)
{
    if (all_hits) m_raytrace_callback = all_hits;
    if (nearest) m_raytrace_nearest_callback = m_raytrace_nearest_vectors_callback = nearest;
    // One pointer serves all three slots, so a call with null callbacks still changes what the
    // kept ones receive.
    m_raytrace_user_data = user;
}

void GasTreeMotion::set_leaf_raytrace_callbacks(GasLeafRaytraceCallback all_hits, GasLeafRaytraceCallback nearest,
                                                GasLeafRaytraceCallback nearest_vectors, void* user)
{
    if (all_hits) m_raytrace_callback = all_hits;
    if (nearest) m_raytrace_nearest_callback = nearest;
    if (nearest_vectors) m_raytrace_nearest_vectors_callback = nearest_vectors;
    m_raytrace_user_data = user;
}
