// The tree of accepted spheres behind blue-noise spreading: it answers
// whether a candidate sphere overlaps any sphere stored before. An item is
// stored in every child its box reaches, down to the maximum depth or to
// the first node no larger than the item. One pass owns one tree per
// shading group; nothing is shared between threads.
#pragma once

#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_vec.h"

#include <cstdint>
#include <memory>

class SamplingOctree {
public:
    struct Item {
        RUzuzVec3<float> position;
        double radius;
    };

    struct Node {
        std::unique_ptr<Node> children[8];  // child i: the upper half in x for bit 4, y for 2, z for 1
        CoreVector<uint32_t> indices;       // into the tree's items
    };

    SamplingOctree();
    ~SamplingOctree();
    SamplingOctree(const SamplingOctree&) = delete;
    SamplingOctree& operator=(const SamplingOctree&) = delete;

    // Empties the tree and starts over on box (rounded to float).
    void init(const RUzuzBbox3<double>& box, int max_depth);
    void insert(const Item& item);
    // The item's sphere overlaps a stored one: their centres are closer
    // than the sum of their radii.
    bool has_conflict(const Item& item) const;

    const CoreVector<Item>& get_items() const { return m_items; }
    const RUzuzBbox3<float>& get_bbox() const { return m_bbox; }

private:
    void insert(Node& node, const RUzuzBbox3<float>& box, const int& depth, const RUzuzBbox3<float>& item_box,
                const float& item_size_sq, const uint32_t& index);
    bool query(const Node& node, const RUzuzBbox3<float>& box, const RUzuzBbox3<float>& query_box,
               const Item& item) const;

    int32_t m_max_depth;
    RUzuzBbox3<float> m_bbox;
    std::unique_ptr<Node> m_root;
    CoreVector<Item> m_items;
};
