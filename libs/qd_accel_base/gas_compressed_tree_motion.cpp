/*
 * Lays quantized boxes for a number of time samples over the nodes of a static tree and sends rays
 * through a blend of two box sets. configure binds the tree and allocates, then set_sample fills
 * each sample that queries will read. The ray_hit variants end in query, which picks two code
 * sources and two root boxes per ray, wraps them in a view and runs the traversal with a leaf
 * callback. The two ray_query forms build the same kinds of view but collect hits in a vector. The
 * static tree's node count sizes the code buffer.
 */
#include "qd_accel_base/gas_compressed_tree_motion.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "private/gas_compressed_view.h"
#include "private/gas_query_steps.h"

using namespace gas_traversal;
using gas_query::each_ray;
using gas_query::has_chains;

namespace {

constexpr size_t CODE_SIZE = sizeof(GasCompressedTree::BoxCode);

// Rounds the buffer size up to a multiple of 16 bytes: 3 nodes with 2 samples need 42 bytes and
// get 48. The nodes are widened to size_t first so that the product is not computed in 32 bits.
size_t code_bytes(const unsigned& nodes, const unsigned& samples)
{
    return (size_t(nodes) * samples * CODE_SIZE + 15) & ~size_t(15);
}

// The two samples around a span, the last one standing in past the end.
void span_samples(const unsigned& count, const unsigned& span, unsigned& s0, unsigned& s1)
{
    // The count must not be zero, since count - 1 would wrap; callers test that first. With 3
    // samples, span 1 gives samples 1 and 2, while span 2 gives 2 and 2, so the blend has the same
    // boxes on both sides.
    const unsigned last = count - 1;
    s0 = std::min(span, last);
    s1 = std::min(span + 1, last);
}

}  // namespace

GasCompressedTreeMotion::GasCompressedTreeMotion() = default;

GasCompressedTreeMotion::GasCompressedTreeMotion(const GasCompressedTreeMotion& other) { copy_from(other); }

GasCompressedTreeMotion& GasCompressedTreeMotion::operator=(const GasCompressedTreeMotion& other)
{
    if (this != &other) copy_from(other);
    return *this;
}

GasCompressedTreeMotion::~GasCompressedTreeMotion() = default;

void GasCompressedTreeMotion::copy_from(const GasCompressedTreeMotion& other)
{
    // Both buffers are built in locals before any member changes, so a failed allocation leaves
    // this object as it was.
    std::unique_ptr<uint8_t[]> codes;
    std::unique_ptr<RUzuzBbox3<float>[]> roots;
    if (other.m_sample_codes) {
        // The size is worked out again from the other object's static tree, which must therefore
        // still exist, with the node count it had at configure, when a copy is made.
        const size_t bytes = code_bytes(other.m_static_tree->get_node_count(), other.m_sample_count);
        codes = std::make_unique<uint8_t[]>(bytes);
        std::copy_n(other.m_sample_codes.get(), bytes, codes.get());
    }
    if (other.m_sample_bboxes) {
        roots = std::make_unique<RUzuzBbox3<float>[]>(other.m_sample_count);
        std::copy_n(other.m_sample_bboxes.get(), other.m_sample_count, roots.get());
    }
    m_static_tree = other.m_static_tree;
    m_sample_codes = std::move(codes);
    m_sample_bboxes = std::move(roots);
    m_sample_count = other.m_sample_count;
    m_velocity_time_scale = other.m_velocity_time_scale;
    m_raytrace_motion_callback = other.m_raytrace_motion_callback;
    m_raytrace_nearest_motion_callbacks[0] = other.m_raytrace_nearest_motion_callbacks[0];
    m_raytrace_nearest_motion_callbacks[1] = other.m_raytrace_nearest_motion_callbacks[1];
    m_raytrace_motion_user_data = other.m_raytrace_motion_user_data;
}

uint64_t GasCompressedTreeMotion::get_memory_size() const
{
    uint64_t size = sizeof(GasCompressedTreeMotion);
    // Counts the codes in use and not the rounding of code_bytes: 3 nodes with 2 samples add 42
    // bytes, not 48. The shared static tree is left out because it is not owned.
    if (m_sample_codes) size += uint64_t(m_static_tree->get_node_count()) * m_sample_count * CODE_SIZE;
    if (m_sample_bboxes) size += uint64_t(m_sample_count) * sizeof(RUzuzBbox3<float>);
    return size;
}

void GasCompressedTreeMotion::free_samples()
{
    m_sample_codes.reset();
    m_sample_bboxes.reset();
    // The count goes to zero with the buffers, so the queries see no samples rather than index
    // null pointers.
    m_sample_count = 0;
}

// Callbacks, user data and the velocity time scale survive, so a later configure can go on using
// them.
void GasCompressedTreeMotion::clear()
{
    free_samples();
    m_static_tree = nullptr;
}

void GasCompressedTreeMotion::configure(const GasCompressedTree* tree, const unsigned& sample_count)
{
    // Trees are compared by address. A tree rebuilt in place looks like the current one and keeps
    // the old buffers, so call clear first when its node count may have changed.
    if (tree != m_static_tree || sample_count != m_sample_count) free_samples();
    m_static_tree = tree;
    m_sample_count = sample_count;
    // With a null tree the requested count is still stored although no buffer exists, which is why
    // the queries test the tree before they trust the count.
    if (!tree || sample_count == 0) return;
    if (!m_sample_codes) m_sample_codes = std::make_unique<uint8_t[]>(code_bytes(tree->get_node_count(), sample_count));
    if (!m_sample_bboxes) m_sample_bboxes = std::make_unique<RUzuzBbox3<float>[]>(sample_count);
}

// Neither index is checked. With 3 samples, node 2 at sample 1 lies at (2 x 3 + 1) x 7 = 49 bytes.
const GasCompressedTree::BoxCode& GasCompressedTreeMotion::get_sample_code(const unsigned& node,
                                                                           const unsigned& sample) const
{
    return *reinterpret_cast<const GasCompressedTree::BoxCode*>(m_sample_codes.get() +
                                                                (size_t(node) * m_sample_count + sample) * CODE_SIZE);
}

bool GasCompressedTreeMotion::set_sample(const unsigned& sample, const CoreBasicArray<RUzuzBbox3<float>>& boxes,
                                         const CoreBasicArray<unsigned>& leaf_indices)
{
    const GasCompressedTree* tree = m_static_tree;
    if (!tree || tree->is_empty() || sample >= m_sample_count || !m_sample_codes || !m_sample_bboxes) return false;
    const unsigned n = tree->get_leaf_count();
    const unsigned* indices = leaf_indices.get_data() ? leaf_indices.get_data() : nullptr;
    if (indices) {
        if (leaf_indices.get_count() != n) return false;
        // Each index is checked before the first write, so a bad one cannot leave a sample half
        // replaced.
        for (unsigned l = 0; l < n; ++l)
            if (indices[l] >= boxes.get_count()) return false;
    } else if (boxes.get_count() != n) {
        return false;
    }
    // The samples of one node lie side by side, so writing a single sample means starting at its
    // own offset and stepping over the others. With 3 samples, sample 1 starts at byte 7 and moves
    // on by 21 per node.
    uint8_t* codes = m_sample_codes.get() + size_t(sample) * CODE_SIZE;
    const size_t stride = size_t(m_sample_count) * CODE_SIZE;
    // A single leaf has no hierarchy to quantize. It gets a fixed code at node 0, and its exact
    // box is kept as the root box of the sample.
    if (n == 1) {
        const GasCompressedTree::BoxCode single{{255, 255, 255}, 0, {255, 255, 255}};
        std::copy_n(reinterpret_cast<const uint8_t*>(&single), CODE_SIZE, codes);
        m_sample_bboxes[sample] = boxes[indices ? indices[0] : 0];
        return true;
    }
    std::vector<RUzuzBbox3<float>> node_boxes(tree->get_node_count());
    GasCompressedTreeComputeBboxContext bbox_ctx{boxes.get_data(), indices, node_boxes.data()};
    // The exact boxes have to come first: quantize_codes reads them from node_boxes, and the root
    // box stored from node_boxes[0] is where the encoding starts.
    tree->compute_bboxes(bbox_ctx, 0, node_boxes[0]);
    m_sample_bboxes[sample] = node_boxes[0];
    // Scratch space with room for one decoded box per node and per leaf, needed because codes are
    // relative to decoded boxes rather than exact ones. It is dropped on return.
    std::vector<RUzuzBbox3<float>> decoded(size_t(tree->get_node_count()) + n);
    GasCompressedTreeQuantizeBboxContext quantize_ctx{boxes.get_data(), indices, node_boxes.data(), decoded.data()};
    tree->quantize_codes(quantize_ctx, 0, m_sample_bboxes[sample], codes, stride);
    return true;
}

void GasCompressedTreeMotion::set_leaf_raytrace_callbacks(GasLeafRaytraceCallback all_hits,
                                                          GasLeafRaytraceCallback nearest, void* user)
{
    // The single nearest callback fills both motion selector entries, so the selector makes no
    // difference after this call.
    set_leaf_raytrace_callbacks(all_hits, nearest, nearest, user);
}

void GasCompressedTreeMotion::set_leaf_raytrace_callbacks(GasLeafRaytraceCallback all_hits,
                                                          GasLeafRaytraceCallback nearest_1,
                                                          GasLeafRaytraceCallback nearest_2, void* user)
{
    // A null callback keeps the one already set, so the leaf functions can call through the
    // pointers without a test.
    if (all_hits) m_raytrace_motion_callback = all_hits;
    if (nearest_1) m_raytrace_nearest_motion_callbacks[0] = nearest_1;
    if (nearest_2) m_raytrace_nearest_motion_callbacks[1] = nearest_2;
    // Unlike the callbacks, the user pointer is replaced even by null.
    m_raytrace_motion_user_data = user;
}

// The overloads without a user argument pass the stored pointer; the others pass the caller's
// pointer as it is, null included, for that query alone.
void GasCompressedTreeMotion::ray_hit(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const
{
    query(eval, shader, ctx, m_raytrace_motion_user_data, false, false);
}
void GasCompressedTreeMotion::ray_hit(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                                      void* user) const
{
    query(eval, shader, ctx, user, false, false);
}
void GasCompressedTreeMotion::ray_hit_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const
{
    query(eval, shader, ctx, m_raytrace_motion_user_data, true, false);
}
void GasCompressedTreeMotion::ray_hit_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                                              void* user) const
{
    query(eval, shader, ctx, user, true, false);
}
void GasCompressedTreeMotion::ray_hit_velocity(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const
{
    query(eval, shader, ctx, m_raytrace_motion_user_data, false, true);
}
void GasCompressedTreeMotion::ray_hit_velocity(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                                               void* user) const
{
    query(eval, shader, ctx, user, false, true);
}
void GasCompressedTreeMotion::ray_hit_nearest_velocity(const CtxEval& eval, CtxShader& shader,
                                                       GeometryRaytraceCtx& ctx) const
{
    query(eval, shader, ctx, m_raytrace_motion_user_data, true, true);
}
void GasCompressedTreeMotion::ray_hit_nearest_velocity(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                                                       void* user) const
{
    query(eval, shader, ctx, user, true, true);
}

// Tests run from the special cases to the general one: a single leaf, too few samples to blend,
// then a walk for each ray with its own pair of samples.
void GasCompressedTreeMotion::query(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx, void* user,
                                    const bool& nearest_hits, const bool& velocity) const
{
    const GasCompressedTree* tree = m_static_tree;
    if (!tree) return;
    const auto leaf_call = [&](const unsigned& leaf, GeometryRaytraceCtx& c) {
        if (nearest_hits)
            leaf_ray_hit_nearest_motion(leaf, eval, shader, c, user);
        else
            leaf_ray_hit_motion(leaf, eval, shader, c, user);
    };
    // The leaf is called without any box test and whatever the sample count, so its callback must
    // be able to reject a miss. It receives the whole context in one call, not ray by ray.
    if (tree->get_leaf_count() == 1) {
        leaf_call(0, ctx);
        return;
    }
    // The static tree uses its own callbacks here but is given this query's user pointer, so both
    // sets of callbacks must accept the same user data.
    if (m_sample_count < 2) {
        if (nearest_hits)
            tree->ray_hit_nearest(eval, shader, ctx, user);
        else
            tree->ray_hit(eval, shader, ctx, user);
        return;
    }
    if (tree->is_empty() || !has_chains(shader)) return;
    // The velocity form needs exactly one sample on each side of time zero; with three or more the
    // velocity request falls through to the span blend.
    const bool velocity_form = velocity && m_sample_count == 2;
    each_ray(shader, ctx, [&](GeometryRaytraceCtx& c, const unsigned& ray) {
        GasTreeCtxBorrow tc(shader, tree->get_depth());
        // The walk has to begin at this tree's root, while the incoming start node is the caller's
        // and is put back after the ray.
        const uint32_t saved_start = c.m_start_node;
        c.m_start_node = 0;
        const auto leaf = [&](const unsigned& number) { leaf_call(number, c); };
        const auto run = [&](const auto& view) {
            if (nearest_hits)
                nearest(view, this, tree->get_leaf_count(), tc.get(), c, ray, leaf);
            else
                all_hits<false>(view, this, tree->get_leaf_count(), tc.get(), c, ray, leaf);
        };
        const size_t stride = size_t(m_sample_count) * CODE_SIZE;
        if (velocity_form) {
            const double t = c.get_world_ray(ray).get_time();
            // The sign of the time picks the extreme sample and its size becomes the factor. With
            // a time scale of 2, time -0.25 takes sample 0 at factor 0.5; time 0 takes sample 1 at
            // factor 0.
            const unsigned sample = t >= 0.0 ? 1u : 0u;
            const GasCodeSource codes[2] = {gas_static_codes(*tree),
                                            GasCodeSource{m_sample_codes.get() + sample * CODE_SIZE, stride}};
            const RUzuzBbox3<float> roots[2] = {tree->get_bbox(), m_sample_bboxes[sample]};
            GasBlendVelocity blend;
            blend.factor = static_cast<float>(std::fabs(t * double(m_velocity_time_scale)));
            run(GasCompressedView<GasBlendVelocity>(*tree, tc.get(), codes, roots, blend));
        } else {
            const GeometryMotionBlurSample& time = c.m_motion_samples[ray];
            unsigned s0 = 0, s1 = 0;
            // Span and fraction are read per ray, so rays of one packet may blend different pairs
            // of samples.
            span_samples(m_sample_count, time.m_span_index, s0, s1);
            const GasCodeSource codes[2] = {GasCodeSource{m_sample_codes.get() + s0 * CODE_SIZE, stride},
                                            GasCodeSource{m_sample_codes.get() + s1 * CODE_SIZE, stride}};
            const RUzuzBbox3<float> roots[2] = {m_sample_bboxes[s0], m_sample_bboxes[s1]};
            GasBlendLerp blend;
            blend.weight = static_cast<float>(time.m_fraction);
            run(GasCompressedView<GasBlendLerp>(*tree, tc.get(), codes, roots, blend));
        }
        c.m_start_node = saved_start;
    });
}

// No leaf callback is involved: a leaf is reported through its index in the static tree. A single
// sample is enough, as it then serves as both ends of the blend.
void GasCompressedTreeMotion::ray_query(CtxShader& shader, const unsigned& sample, const float& weight,
                                        const RUzuzBasicRay& ray, const double& t_min, const double& t_max,
                                        CoreVector<GasLeafHit>& hits) const
{
    const GasCompressedTree* tree = m_static_tree;
    if (!tree || tree->is_empty() || m_sample_count == 0 || !has_chains(shader)) return;
    GasTreeCtxBorrow tc(shader, tree->get_depth());
    unsigned s0 = 0, s1 = 0;
    span_samples(m_sample_count, sample, s0, s1);
    const size_t stride = size_t(m_sample_count) * CODE_SIZE;
    const GasCodeSource codes[2] = {GasCodeSource{m_sample_codes.get() + s0 * CODE_SIZE, stride},
                                    GasCodeSource{m_sample_codes.get() + s1 * CODE_SIZE, stride}};
    const RUzuzBbox3<float> roots[2] = {m_sample_bboxes[s0], m_sample_bboxes[s1]};
    GasBlendLerp blend;
    blend.weight = weight;
    const GasCompressedView<GasBlendLerp> view(*tree, tc.get(), codes, roots, blend);
    // A one-leaf tree goes through the same walk, told apart by the flag, instead of skipping the
    // boxes as query does.
    gas_ray_query_walk(
        view, tc.get(), ray, t_min, t_max, tree->get_leaf_count() == 1,
        [&](const unsigned& leaf) { return tree->get_leaf_index(leaf); }, hits);
}

void GasCompressedTreeMotion::ray_query_velocity(CtxShader& shader, const float& time, const RUzuzBasicRay& ray,
                                                 const double& t_min, const double& t_max,
                                                 CoreVector<GasLeafHit>& hits) const
{
    const GasCompressedTree* tree = m_static_tree;
    // Two samples are required because a time of zero or more reads sample 1.
    if (!tree || tree->is_empty() || m_sample_count < 2 || !has_chains(shader)) return;
    GasTreeCtxBorrow tc(shader, tree->get_depth());
    const unsigned sample = time >= 0.0f ? 1u : 0u;
    const size_t stride = size_t(m_sample_count) * CODE_SIZE;
    const GasCodeSource codes[2] = {gas_static_codes(*tree),
                                    GasCodeSource{m_sample_codes.get() + sample * CODE_SIZE, stride}};
    const RUzuzBbox3<float> roots[2] = {tree->get_bbox(), m_sample_bboxes[sample]};
    GasBlendVelocity blend;
    // The factor is not clamped here, so a time beyond 1 over the scale gives a factor above 1.
    blend.factor = std::fabs(time * m_velocity_time_scale);
    const GasCompressedView<GasBlendVelocity> view(*tree, tc.get(), codes, roots, blend);
    gas_ray_query_walk(
        view, tc.get(), ray, t_min, t_max, tree->get_leaf_count() == 1,
        [&](const unsigned& leaf) { return tree->get_leaf_index(leaf); }, hits);
}
