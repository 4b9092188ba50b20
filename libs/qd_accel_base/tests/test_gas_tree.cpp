/*
 * Builds GasTree objects from float and double boxes and checks the resulting node array: size,
 * depth, child links, flag bits, leaf boxes and counted memory. The boxes go through one of the
 * create overloads and are then handed again to expect_valid_tree, or to expect_reference_shape,
 * which repeats the splitting in ReferenceBuild and compares node by node. The progress bar
 * decides the split strategy: with a bar the application's acceleration mode is used, so that mode
 * has to be set before create, while a null bar gives split_sah_bins_fast.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "gas_tree_check.h"
#include "qd_accel_base/gas_tree.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_appcore/testing/app_test_app.h"

namespace {

// The bounding box an empty tree reports: a point at the origin, not an inverted box with its
// minimum above its maximum.
const RUzuzBbox3<float> zero_box(RUzuzVec3<float>(0.0f), RUzuzVec3<float>(0.0f));

}  // namespace

TEST(GasTree, EmptyAfterConstructionClearAndZeroItems)
{
    static_assert(!std::is_copy_constructible_v<GasTree> && !std::is_copy_assignable_v<GasTree>,
                  "a copy would share the node array");
    GasTree tree;
    // Run after each way of reaching the empty state. The memory size must fall back to the bare
    // object, so neither nodes nor a leaf-index table may still be counted.
    auto expect_empty = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_TRUE(tree.is_empty());
        EXPECT_EQ(tree.get_nodes(), nullptr);
        EXPECT_EQ(tree.get_leaf_count(), 0u);
        EXPECT_EQ(tree.get_node_count(), 0u);
        EXPECT_EQ(tree.get_depth(), 0u);
        EXPECT_EQ(tree.get_bbox(), zero_box);
        EXPECT_EQ(tree.get_memory_size(), sizeof(GasTree));
    };
    expect_empty("new");
    EXPECT_EQ(tree.get_split_callback(), &GasTree::split_sah_bins_fast);

    const std::vector<RUzuzBbox3<float>> boxes = random_boxes(10, 1);
    tree.create(boxes.data(), 10, nullptr);
    ASSERT_FALSE(tree.is_empty());
    // Reversed on purpose: entry 3 is 6, so a table that outlived clear would show up below, where
    // leaf 3 must map to 3 again.
    const unsigned table[10] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    tree.set_leaf_indices(table);
    tree.clear();
    expect_empty("cleared");
    EXPECT_EQ(tree.get_leaf_index(3), 3u) << "clear drops the leaf-index table";

    tree.create(boxes.data(), 10, nullptr);
    tree.set_leaf_indices(table);
    // The pointer is valid and only the count is zero. The nodes and the table of the previous
    // build must go all the same.
    tree.create(boxes.data(), 0, nullptr);
    expect_empty("built over nothing");
    tree.create(CoreBasicArray<RUzuzBbox3<double>>(), nullptr);
    expect_empty("built over no double boxes");
}

TEST(GasTree, OneAndTwoLeaves)
{
    GasTree tree;
    const RUzuzBbox3<float> a = box_at(1, 2, 3);
    // With one item the root itself is the leaf, so there is one node, the depth is 1 and the
    // tree's box equals the item's box exactly.
    tree.create(&a, 1, nullptr);
    EXPECT_EQ(tree.get_node_count(), 1u);
    EXPECT_EQ(tree.get_depth(), 1u);
    EXPECT_TRUE(tree.get_nodes()[0].is_leaf());
    EXPECT_EQ(tree.get_nodes()[0].value, 0u);
    EXPECT_EQ(tree.get_bbox(), a);

    const RUzuzBbox3<float> two[2] = {box_at(5, 0, 0), box_at(-5, 0, 0)};
    tree.create(two, 2, nullptr);
    expect_valid_tree(tree, two, nullptr, 2);
    const GasTree::Node* n = tree.get_nodes();
    EXPECT_EQ(tree.get_depth(), 2u);
    EXPECT_FALSE(n[0].is_leaf());
    // An inner node's value is the index of its first child, and the second child follows directly
    // at value + 1. Here the children of node 0 are nodes 1 and 2.
    EXPECT_EQ(n[0].value, 1u);
    EXPECT_EQ(n[1].value, 0u) << "leaf 0 is the first child";
    EXPECT_EQ(n[2].value, 1u);
    // The second child lies towards negative x.
    EXPECT_EQ(n[0].get_axis(), 0u);
    // The first child starts at x = 4.5 and the second ends at x = -4.5, so the largest gap, 9,
    // lies on the negative x side and sets the reverse bit.
    EXPECT_EQ(n[0].get_reverse(), 1u);
    EXPECT_EQ(tree.get_bbox(),
              RUzuzBbox3<float>(RUzuzVec3<float>(-5.5f, -0.5f, -0.5f), RUzuzVec3<float>(5.5f, 0.5f, 0.5f)));
}

// Every strategy, through the application's acceleration mode, over several
// sizes; a bar also sees one step per leaf.
TEST(GasTree, ShapeByAccelerationModeAndSize)
{
    struct Mode {
        AppBase::AccelerationMode mode;
        GasTree::SplitCallback strategy;
    };
    // The last row casts a bare 7 to the mode and expects the same strategy as the row that
    // favours speed over interactivity.
    const Mode modes[] = {
        {AppBase::ACCELERATION_MODE_FULL_INTERACTIVITY, &GasTree::split_median},
        {AppBase::ACCELERATION_MODE_FAVOR_INTERACTIVITY_OVER_SPEED, &GasTree::split_hybrid},
        {AppBase::ACCELERATION_MODE_FAVOR_SPEED_OVER_INTERACTIVITY, &GasTree::split_sah_bins_fast},
        {AppBase::ACCELERATION_MODE_FULL_SPEED, &GasTree::split_sah_bins},
        {static_cast<AppBase::AccelerationMode>(7), &GasTree::split_sah_bins_fast},
    };
    AppTestApp app;
    for (const Mode& m : modes) {
        for (unsigned count : {3u, 17u, 130u, 2000u}) {
            SCOPED_TRACE(testing::Message() << "mode " << int(m.mode) << ", " << count << " boxes");
            // create receives only the boxes and the bar, so the mode must already be set on the
            // application when the build starts.
            app.set_acceleration_mode(m.mode);
            AppProgressBar* bar = app.create_progress_bar("build", false, false);
            const std::vector<RUzuzBbox3<float>> boxes = random_boxes(count, count);
            GasTree tree;
            tree.create(CoreBasicArray<RUzuzBbox3<float>>(const_cast<RUzuzBbox3<float>*>(boxes.data()), count), bar);
            EXPECT_EQ(tree.get_split_callback(), m.strategy);
            expect_valid_tree(tree, boxes.data(), nullptr, count);
            // The steps are float additions, up to 2000 of them, so the sum is compared with a
            // tolerance instead of exactly.
            EXPECT_NEAR(bar->get_value(), 1.0f, 1e-4f) << "one step per leaf";
            // The caller destroys the bar; the tree only borrows it for the build.
            bar->destroy();
        }
    }

    // Without a bar the fast SAH builds, whatever was stored before.
    GasTree tree;
    // create overwrites a callback stored earlier, so setting one by hand does not choose the
    // strategy of the next build.
    tree.set_split_callback(&GasTree::split_median);
    const std::vector<RUzuzBbox3<float>> boxes = random_boxes(50, 3);
    tree.create(boxes.data(), 50, nullptr);
    EXPECT_EQ(tree.get_split_callback(), &GasTree::split_sah_bins_fast);
}

TEST(GasTree, IndexListsAndLeafIndexTables)
{
    const RUzuzBbox3<float> boxes[4] = {box_at(0, 0, 0), box_at(10, 0, 0), box_at(20, 0, 0), box_at(30, 0, 0)};
    // Positions name boxes, repeats allowed; leaf numbers are positions.
    const unsigned indices[5] = {3, 1, 1, 0, 2};
    GasTree tree;
    // Five entries over four boxes give five leaves, with box 1 held by leaves 1 and 2. Leaf 0
    // holds boxes[3], the one centred at x = 30.
    tree.create(CoreBasicArray<RUzuzBbox3<float>>(const_cast<RUzuzBbox3<float>*>(boxes), 4),
                CoreBasicArray<unsigned>(const_cast<unsigned*>(indices), 5), nullptr);
    expect_valid_tree(tree, boxes, indices, 5);
    EXPECT_EQ(tree.get_leaf_index(4), 4u) << "no table: the leaf number itself";

    // The size without a table. Each table entry adds 4 bytes, so five leaves add 20, and dropping
    // the table must lead back to exactly this number.
    const uint64_t built = tree.get_memory_size();
    const unsigned table[5] = {50, 51, 52, 53, 54};
    tree.set_leaf_indices(table);
    EXPECT_EQ(tree.get_leaf_index(0), 50u);
    EXPECT_EQ(tree.get_leaf_index(4), 54u);
    EXPECT_EQ(tree.get_memory_size(), built + 5 * 4);
    const unsigned again[5] = {9, 8, 7, 6, 5};
    tree.set_leaf_indices(again);
    EXPECT_EQ(tree.get_leaf_index(1), 8u);
    EXPECT_EQ(tree.get_memory_size(), built + 5 * 4) << "a second table reuses the first one's room";
    tree.set_leaf_indices(nullptr);
    EXPECT_EQ(tree.get_leaf_index(1), 1u);
    EXPECT_EQ(tree.get_memory_size(), built);
    // Dropping a table that is already gone must change nothing, in particular not subtract its
    // size a second time.
    tree.set_leaf_indices(nullptr);
    EXPECT_EQ(tree.get_memory_size(), built);

    tree.set_leaf_indices(table);
    // The five-entry table is still set while the new build has only four leaves, so keeping it
    // would pair entries with the wrong items. Afterwards only 2 * 4 - 1 = 7 nodes of 32 bytes are
    // counted besides the object.
    tree.create(boxes, 4, nullptr);
    EXPECT_EQ(tree.get_leaf_index(2), 2u) << "a new build discards the table";
    EXPECT_EQ(tree.get_memory_size(), sizeof(GasTree) + 7 * 32);
}

// The axis and side of the largest gap between the children; ties keep the
// earlier of x+, x-, y+, y-, z+, z-. Other flag bits stay as they are.
TEST(GasTree, TraversalBitsFromTheLargestGap)
{
    struct Case {
        const char* name;
        RUzuzBbox3<float> first, second;
        unsigned axis, reverse;
    };
    // For the overlapping pair, x+ gives -1.5 - 2 = -3.5, x- gives -4.5, both y sides give -4, z+
    // gives -5.5 and z- gives -2 - 0.5 = -2.5. The largest is z-, hence axis 2 with reverse. For
    // the pair with gaps on two axes, x+ gives 1 and y- gives 3.
    const Case cases[] = {
        {"second beyond +x", box_at(0, 0, 0), box_at(3, 0, 0), 0, 0},
        {"second beyond -x", box_at(0, 0, 0), box_at(-3, 0, 0), 0, 1},
        {"second beyond +y", box_at(0, 0, 0), box_at(0, 3, 0), 1, 0},
        {"second beyond -z", box_at(0, 0, 0), box_at(0, 0, -3), 2, 1},
        {"gaps on two axes, the larger wins", box_at(0, 0, 0), box_at(2, -4, 0), 1, 1},
        {"overlap on every axis: least negative gap", box_at(0, 0, 0, 2), box_at(0.5f, 0, -1.5f, 2), 2, 1},
        {"identical boxes: all six tie, x+ stands", box_at(1, 1, 1), box_at(1, 1, 1), 0, 0},
        {"equal gaps on x- and y+: x- comes first", box_at(0, 0, 0), box_at(-2, 2, 0), 0, 1},
        {"equal gaps on y- and z+: y- comes first", box_at(0, 0, 0), box_at(0, -2, 2), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GasTree::Node first, second, node;
        first.min = c.first.min;
        first.max = c.first.max;
        second.min = c.second.min;
        second.max = c.second.max;
        // The axis and reverse bits start out set, so a result of axis 0 without reverse requires
        // them to be cleared first; merely OR-ing in the new value would fail. The high bits are
        // set and bit 0 is clear, to show that both kinds survive.
        node.flags = 0xFFFFFFF0u | GasTree::Node::AXIS_MASK | GasTree::Node::FLAG_REVERSE;
        GasTree::compute_node_traversal_order(node, first, second);
        EXPECT_EQ(node.get_axis(), c.axis);
        EXPECT_EQ(node.get_reverse(), c.reverse);
        EXPECT_EQ(node.flags & ~0xEu, 0xFFFFFFF0u) << "only bits 1-3 change";
    }
}

TEST(GasTree, BestAxisOfABox)
{
    struct Case {
        RUzuzVec3<float> size;
        unsigned axis;
    };
    // On a tie the lower axis wins: sizes 2, 1, 2 give axis 0 and sizes 1, 2, 2 give axis 1. A box
    // without extent gives axis 0.
    const Case cases[] = {
        {{3, 2, 1}, 0}, {{1, 3, 2}, 1}, {{1, 2, 3}, 2}, {{2, 2, 1}, 0}, {{1, 2, 2}, 1}, {{2, 1, 2}, 0}, {{0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GasTree::get_best_axis(RUzuzBbox3<float>(RUzuzVec3<float>(0.0f), c.size)), c.axis)
            << c.size.x << " " << c.size.y << " " << c.size.z;
    }
}

// Nearest rounding would put 0.1 above 0.1 and 0.3 below 0.3: a float box
// inside its item. Narrowing rounds the minimum down and the maximum up.
TEST(GasTree, DoubleBoxesNarrowOutward)
{
    // 16777217 is 2^24 + 1 and falls between two floats, 1e-40 is subnormal as a float, and 1e39
    // exceeds the float range, so as a minimum it must become the largest float and as a maximum
    // infinity. The values 0.5, -2 and 0 are exact and must not move.
    const double values[] = {0.1, 0.3, -0.1, 1.0 / 3.0, 1e-40, -1e-40, 16777217.0, 1e39, -1e39, 0.5, -2.0, 0.0};
    std::vector<RUzuzBbox3<double>> boxes;
    for (double lo : values) {
        for (double hi : values) {
            if (hi < lo) continue;
            // The z axis takes the negated pair with its ends swapped, so each value is rounded as
            // a minimum and as a maximum under both signs while min <= max still holds.
            boxes.emplace_back(RUzuzVec3<double>(lo, lo, -hi), RUzuzVec3<double>(hi, hi + 0.0, -lo));
        }
    }
    const unsigned count = static_cast<unsigned>(boxes.size());
    auto expect_tight_outward = [](const RUzuzBbox3<float>& f, const RUzuzBbox3<double>& d) {
        for (unsigned a = 0; a < 3; ++a) {
            EXPECT_LE(double(f.min[a]), d.min[a]);
            EXPECT_GE(double(f.max[a]), d.max[a]);
            // One float step at most: the next float inward would cut the item.
            const float in_min = std::nextafter(f.min[a], std::numeric_limits<float>::infinity());
            const float in_max = std::nextafter(f.max[a], -std::numeric_limits<float>::infinity());
            EXPECT_GT(double(in_min), d.min[a]);
            EXPECT_LT(double(in_max), d.max[a]);
        }
    };

    GasTree tree;
    tree.create(CoreBasicArray<RUzuzBbox3<double>>(boxes.data(), count), nullptr);
    ASSERT_EQ(tree.get_leaf_count(), count);
    const GasTree::Node* nodes = tree.get_nodes();
    for (unsigned i = 0; i < tree.get_node_count(); ++i) {
        if (!nodes[i].is_leaf()) continue;
        SCOPED_TRACE(testing::Message() << "leaf " << nodes[i].value);
        // The node order depends on the splits, so a leaf is matched to its source box through its
        // value and not through its place in the array.
        expect_tight_outward(nodes[i].get_bbox(), boxes[nodes[i].value]);
    }

    // The indexed form gathers: leaf k holds the box named by entry k.
    std::vector<unsigned> indices = {5, 0, 5, 2};
    tree.create(CoreBasicArray<RUzuzBbox3<double>>(boxes.data(), count), CoreBasicArray<unsigned>(indices.data(), 4),
                nullptr);
    ASSERT_EQ(tree.get_leaf_count(), 4u);
    for (unsigned i = 0; i < tree.get_node_count(); ++i) {
        const GasTree::Node& n = tree.get_nodes()[i];
        if (!n.is_leaf()) continue;
        SCOPED_TRACE(testing::Message() << "indexed leaf " << n.value);
        expect_tight_outward(n.get_bbox(), boxes[indices[n.value]]);
    }
}

// Large degenerate inputs: everything in one spot, boxes inside boxes
// around one centre, and centres spaced by a constant ratio. Each still
// makes a valid tree of 2n - 1 nodes, and the halved runs stay shallow.
TEST(GasTree, MillionDegenerateBoxes)
{
    const unsigned count = 1000000;
    std::vector<RUzuzBbox3<float>> coincident(count, box_at(7, -3, 2));
    std::vector<RUzuzBbox3<float>> nested(count);
    std::vector<RUzuzBbox3<float>> geometric(count);
    for (unsigned i = 0; i < count; ++i) {
        nested[i] = box_at(0, 0, 0, 1e-3f * float(i + 1));
        // The powers grow to roughly 5e21, far inside the float range. Far out the half size of
        // 0.25 is lost in rounding, so those boxes become flat on x.
        const float x = std::pow(1.00005f, float(i)) - 1.0f;
        geometric[i] = box_at(x, 0, 0, 0.25f);
    }
    AppTestApp app;
    struct Input {
        const char* name;
        const std::vector<RUzuzBbox3<float>>* boxes;
    };
    const Input inputs[] = {{"coincident", &coincident}, {"nested", &nested}, {"geometric", &geometric}};
    for (const Input& in : inputs) {
        for (auto mode : {AppBase::ACCELERATION_MODE_FULL_INTERACTIVITY, AppBase::ACCELERATION_MODE_FULL_SPEED,
                          AppBase::ACCELERATION_MODE_FAVOR_SPEED_OVER_INTERACTIVITY}) {
            SCOPED_TRACE(testing::Message() << in.name << ", mode " << int(mode));
            app.set_acceleration_mode(mode);
            AppProgressBar* bar = app.create_progress_bar("build", false, false);
            GasTree tree;
            tree.create(in.boxes->data(), count, bar);
            expect_valid_tree(tree, in.boxes->data(), nullptr, count);
            // Halving a million items takes 20 steps, since 2^19 < 1000000 <= 2^20, and the leaf
            // level makes it 21. The geometric input has distinct centres, so its depth depends on
            // the strategy and is not fixed here.
            if (in.boxes != &geometric) {
                // Same centroid everywhere: every run is halved.
                EXPECT_EQ(tree.get_depth(), 21u);
            }
            bar->destroy();
        }
    }
}

namespace {

// The build's recursion over the strategy alone, reading every run through
// the positions (no copies): the tree every build must make.
struct ReferenceBuild {
    std::vector<std::pair<bool, unsigned>> nodes{{false, 0}};  // leaf, value
    GasTree::SplitCallback strategy;
    GasTreeSplitContext ctx;

    // Both children are appended as a pair before either is descended into, and the first subtree
    // is finished before the second. This order fixes the node numbers that are compared later.
    // Three items split after the first give root value 1, a leaf at node 1, and node 2 with value
    // 3. The strategy reorders items in place and reports the size of the first part in left.
    void split(const unsigned& node, unsigned* items, const unsigned& count)
    {
        if (count <= 1) {
            nodes[node] = {true, items[0]};
            return;
        }
        const unsigned first = unsigned(nodes.size());
        nodes.resize(first + 2);
        nodes[node] = {false, first};
        unsigned left = 1;
        // Two items never reach the strategy: they are split one and one in their present order.
        if (count > 2) {
            strategy(ctx, items, count, left);
            // A split that leaves one side empty would recurse on the same run forever, so it is
            // replaced by halving: 5 items become 2 and 3.
            if (left == 0 || left >= count) left = count / 2;
        }
        split(first, items, left);
        split(first + 1, items + left, count - left);
    }
};

void expect_reference_shape(const GasTree& tree, const RUzuzBbox3<float>* boxes, const unsigned* indices,
                            const unsigned& count, const GasTree::SplitCallback& strategy)
{
    std::vector<RUzuzVec3<float>> centroids(count);
    std::vector<unsigned> positions(count);
    for (unsigned k = 0; k < count; ++k) {
        positions[k] = k;
        const RUzuzBbox3<float>& b = boxes[indices ? indices[k] : k];
        // Centroids are stored by position, not by box, so a box named twice in the index list has
        // two equal entries here.
        for (unsigned a = 0; a < 3; ++a) centroids[k][a] = GasTree::get_centroid(b.min[a], b.max[a]);
    }
    GasTreeBins bins;
    // The bins and the context point at the same centroid array, which has to stay alive and
    // unmoved until split returns.
    bins.centroids = centroids.data();
    ReferenceBuild ref;
    ref.strategy = strategy;
    ref.ctx.boxes = boxes;
    ref.ctx.centroids = centroids.data();
    ref.ctx.item_indices = indices;
    ref.ctx.bins = &bins;
    ref.split(0, positions.data(), count);
    // Stops this helper before the loop reads past the shorter of the two node lists.
    ASSERT_EQ(tree.get_node_count(), ref.nodes.size());
    unsigned wrong = 0;
    // A single differing split shifts the numbers of the nodes after it, so reporting ends after
    // five mismatches.
    for (unsigned i = 0; i < ref.nodes.size() && wrong < 5; ++i) {
        const GasTree::Node& n = tree.get_nodes()[i];
        if (n.is_leaf() != ref.nodes[i].first || n.value != ref.nodes[i].second) {
            ADD_FAILURE() << "node " << i << ": leaf " << n.is_leaf() << " value " << n.value << ", expected leaf "
                          << ref.nodes[i].first << " value " << ref.nodes[i].second;
            ++wrong;
        }
    }
}

}  // namespace

// The builds' binned strategies read copies of their runs; the trees are
// those of the strategies reading through the positions.
TEST(GasTree, BinnedBuildsMakeTheStrategiesTrees)
{
    std::vector<std::vector<RUzuzBbox3<float>>> sets;
    sets.push_back(random_boxes(5000, 77));
    // Clusters of identical boxes, and a slab flat on x.
    std::vector<RUzuzBbox3<float>> clusters;
    // The remainders by 3 and 5 give 15 distinct boxes with 60 copies each. Runs made of one box's
    // copies have no centroid spread to split on.
    for (unsigned k = 0; k < 900; ++k) clusters.push_back(box_at(float(k % 3) * 10.0f, float(k % 5), 0.0f, 1.0f));
    sets.push_back(clusters);
    std::vector<RUzuzBbox3<float>> flat = random_boxes(700, 5);
    for (auto& b : flat) b.min.x = b.max.x = 2.0f;
    sets.push_back(flat);
    // A few undefined coordinates among ordinary boxes.
    std::vector<RUzuzBbox3<float>> odd = random_boxes(300, 9);
    // Touches nine boxes, 0 to 296 in steps of 37. Comparisons with NaN are false, so the tree and
    // the reference agree only if both treat such centroids alike.
    for (unsigned k = 0; k < 300; k += 37) odd[k].max.y = std::numeric_limits<float>::quiet_NaN();
    sets.push_back(odd);

    AppTestApp app;
    // Affects only the build that gets a bar; the two builds with a null bar use the fast strategy
    // regardless.
    app.set_acceleration_mode(AppBase::ACCELERATION_MODE_FULL_SPEED);
    for (const auto& boxes : sets) {
        const unsigned count = unsigned(boxes.size());
        SCOPED_TRACE(testing::Message() << count << " boxes");
        GasTree fast;
        fast.create(boxes.data(), count, nullptr);
        expect_reference_shape(fast, boxes.data(), nullptr, count, &GasTree::split_sah_bins_fast);

        AppProgressBar* bar = app.create_progress_bar("build", false, false);
        GasTree full;
        full.create(boxes.data(), count, bar);
        bar->destroy();
        ASSERT_EQ(full.get_split_callback(), &GasTree::split_sah_bins);
        expect_reference_shape(full, boxes.data(), nullptr, count, &GasTree::split_sah_bins);

        // Through an index list that repeats and reorders boxes.
        std::vector<unsigned> indices(count + count / 2);
        // 7919 is prime and divides none of the set sizes, so the first count entries are a
        // permutation and the rest repeat its beginning. With 5000 boxes, entries 1 and 5001 both
        // name box 2919.
        for (unsigned k = 0; k < indices.size(); ++k) indices[k] = (k * 7919u) % count;
        GasTree indexed;
        indexed.create(boxes.data(), indices.data(), unsigned(indices.size()), nullptr);
        expect_reference_shape(indexed, boxes.data(), indices.data(), unsigned(indices.size()),
                               &GasTree::split_sah_bins_fast);
    }
}
