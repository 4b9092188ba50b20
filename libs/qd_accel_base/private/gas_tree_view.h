#pragma once
// The kernels' view of a GasTree's nodes, and of a motion tree's boxes at
// one ray's time.

#include <cmath>

#include "qd_accel_base/gas_tree.h"
#include "qd_accel_base/gas_tree_motion.h"
#include "qd_accel_base/gas_tree_traversal.h"

struct GasTreeView {
    // The eight words of a node can be read directly (min x, y, z, value,
    // max x, y, z, flags).
    static constexpr bool PACKED_NODES = true;
    // Its walks may keep their waiting children in their own frame.
    static constexpr bool FRAME_STACK = true;
    const GasTree::Node* nodes;

    const float* halves(const unsigned& node) const { return reinterpret_cast<const float*>(&nodes[node]); }

    bool is_leaf(const unsigned& node) const { return nodes[node].is_leaf(); }
    unsigned first_child(const unsigned& node) const { return nodes[node].value; }
    unsigned leaf_number(const unsigned& node) const { return nodes[node].value; }
    unsigned order(const unsigned& node, const bool* sign) const
    {
        return (sign[nodes[node].get_axis()] ? 1u : 0u) ^ nodes[node].get_reverse();
    }
    void box(const unsigned& node, SimdF& min, SimdF& max) const
    {
        const float* half = reinterpret_cast<const float*>(&nodes[node]);
        min = SimdF::load(half) & SimdF::s_mask_xyz;
        max = SimdF::load(half + 4) & SimdF::s_mask_xyz;
    }
};

// Boxes between the two samples around the ray's time, grown by the
// rounding of the blend so that a parent's box still holds its children's.
struct GasTreeMotionView : GasTreeView {
    static constexpr bool PACKED_NODES = false;
    const GasTreeMotion* tree;
    unsigned sample;
    float fraction;

    GasTreeMotionView(const GasTreeMotion& motion, const GeometryMotionBlurSample& time)
        : GasTreeView{motion.get_static_tree()->get_nodes()},
          tree(&motion),
          sample(time.m_span_index),
          fraction(static_cast<float>(time.m_fraction))
    {
        const unsigned last = motion.get_sample_count() - 1;
        if (sample >= last) {
            sample = last - 1;
            fraction = 1.0f;
        }
    }

    void box(const unsigned& node, SimdF& min, SimdF& max) const
    {
        const RUzuzBbox3<float>& a = tree->get_sample_bbox(node, sample);
        const RUzuzBbox3<float>& b = tree->get_sample_bbox(node, sample + 1);
        alignas(16) float lo[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        alignas(16) float hi[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        constexpr float grow = 2.384185791015625e-07f;  // 2^-22
        for (unsigned k = 0; k < 3; ++k) {
            const float l = a.min[k] + (b.min[k] - a.min[k]) * fraction;
            const float h = a.max[k] + (b.max[k] - a.max[k]) * fraction;
            lo[k] = l - (std::fabs(a.min[k]) + std::fabs(b.min[k])) * grow;
            hi[k] = h + (std::fabs(a.max[k]) + std::fabs(b.max[k])) * grow;
        }
        min = SimdF::load(lo);
        max = SimdF::load(hi);
    }
};
