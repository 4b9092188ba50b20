// The split strategies of the tree builds. Costs are summed in double from
// float box extents; ties keep the earlier axis and the earlier candidate,
// so a build is the same on every machine.

#include <cstdint>
#include <limits>
#include <utility>

#include "qd_accel_base/gas_tree.h"

namespace {

constexpr double NO_COST = 1e308;
constexpr float FLOAT_MAX = std::numeric_limits<float>::max();

struct Bounds {
    RUzuzVec3<float> min;
    RUzuzVec3<float> max;
    float extent(const unsigned& axis) const { return max[axis] - min[axis]; }
};

// Centroid bounds of a run; an empty run has both corners at the origin.
Bounds centroid_bounds(const RUzuzVec3<float>* centroids, const unsigned* items, const unsigned& count)
{
    Bounds b;
    if (count == 0) return b;
    b.min = b.max = centroids[items[0]];
    for (unsigned i = 1; i < count; ++i) {
        const RUzuzVec3<float>& c = centroids[items[i]];
        for (unsigned a = 0; a < 3; ++a) {
            if (c[a] < b.min[a]) b.min[a] = c[a];
            if (c[a] > b.max[a]) b.max[a] = c[a];
        }
    }
    return b;
}

unsigned widest_axis(const Bounds& b) { return GasTree::get_best_axis(RUzuzBbox3<float>(b.min, b.max)); }

// Too thin to split on: below 1e-8, or NaN.
bool splittable(const float& extent) { return static_cast<double>(extent) >= 1e-8; }

void unite(RUzuzBbox3<float>& box, const RUzuzBbox3<float>& other)
{
    for (unsigned a = 0; a < 3; ++a) {
        if (other.min[a] < box.min[a]) box.min[a] = other.min[a];
        if (other.max[a] > box.max[a]) box.max[a] = other.max[a];
    }
}

double surface_area(const RUzuzBbox3<float>& box)
{
    const double dx = box.max.x - box.min.x;
    const double dy = box.max.y - box.min.y;
    const double dz = box.max.z - box.min.z;
    return 2.0 * (dx * dy + dx * dz + dy * dz);
}

// The empty box that resets a bin: every union with it is the other box.
const RUzuzBbox3<float>& empty_box()
{
    static const RUzuzBbox3<float> box(RUzuzVec3<float>(FLOAT_MAX), RUzuzVec3<float>(-FLOAT_MAX));
    return box;
}

// Prefix unions from the left and suffix unions from the right over bins
// 0 ... n; candidate j puts bins 0 ... j on the left.
void sweep(GasTreeBins& bins, const unsigned& n)
{
    bins.left_counts[0] = bins.bin_counts[0];
    bins.left_boxes[0] = bins.bin_boxes[0];
    for (unsigned i = 1; i < n; ++i) {
        bins.left_counts[i] = bins.left_counts[i - 1] + bins.bin_counts[i];
        bins.left_boxes[i] = bins.left_boxes[i - 1];
        unite(bins.left_boxes[i], bins.bin_boxes[i]);
    }
    bins.right_counts[n - 1] = bins.bin_counts[n];
    bins.right_boxes[n - 1] = bins.bin_boxes[n];
    for (unsigned i = n - 1; i >= 1; --i) {
        bins.right_counts[i - 1] = bins.right_counts[i] + bins.bin_counts[i];
        bins.right_boxes[i - 1] = bins.right_boxes[i];
        unite(bins.right_boxes[i - 1], bins.bin_boxes[i]);
    }
}

double candidate_cost(const GasTreeBins& bins, const unsigned& j)
{
    return surface_area(bins.left_boxes[j]) * bins.left_counts[j] +
           surface_area(bins.right_boxes[j]) * bins.right_counts[j];
}

// Ascending by centroid on the axis: Lomuto partitions around the last
// element, recursing before the pivot and looping after it.
void quicksort(unsigned* a, int lo, int hi, const RUzuzVec3<float>* centroids, const unsigned& axis)
{
    while (hi - lo >= 1) {
        const float pivot = centroids[a[hi]][axis];
        int store = lo;
        for (int i = lo; i < hi; ++i) {
            if (centroids[a[i]][axis] < pivot) std::swap(a[i], a[store++]);
        }
        std::swap(a[store], a[hi]);
        if (store - 1 - lo >= 1) quicksort(a, lo, store - 1, centroids, axis);
        lo = store + 1;
    }
}

// Sorts a run of at most 16 into the axis's sort area and scores every
// boundary between two items. Returns whether a candidate beat best.
bool score_sorted(const GasTreeSplitContext& ctx, const unsigned* items, const unsigned& count, const unsigned& axis,
                  double& best, unsigned& left_count)
{
    GasTreeBins& bins = *ctx.bins;
    unsigned* sorted = bins.sorted[axis];
    for (unsigned i = 0; i < count; ++i) sorted[i] = items[i];
    quicksort(sorted, 0, int(count) - 1, ctx.centroids, axis);
    for (unsigned j = 0; j < count; ++j) {
        bins.bin_counts[j] = 1.0f;
        bins.bin_boxes[j] = ctx.get_box(sorted[j]);
    }
    sweep(bins, count - 1);
    bool improved = false;
    for (unsigned j = 0; j + 1 < count; ++j) {
        const double cost = static_cast<float>(candidate_cost(bins, j));
        if (cost < best) {
            best = cost;
            left_count = j + 1;
            improved = true;
        }
    }
    return improved;
}

// Bins a larger run along the axis and scores the 15 planes between the
// bins. Returns whether a candidate beat best; split is then its plane.
bool score_binned(const GasTreeSplitContext& ctx, const unsigned* items, const unsigned& count, const unsigned& axis,
                  const Bounds& bounds, double& best, float& split)
{
    GasTreeBins& bins = *ctx.bins;
    for (unsigned b = 0; b < GasTreeBins::BIN_COUNT; ++b) {
        bins.bin_counts[b] = 0.0f;
        bins.bin_boxes[b] = empty_box();
    }
    const double extent = bounds.extent(axis);
    const float scale = static_cast<float>(16.0 / extent);
    const float origin = bounds.min[axis];
    for (unsigned i = 0; i < count; ++i) {
        const float x = (ctx.centroids[items[i]][axis] - origin) * scale;
        // NaN and non-positive go to bin 0; the test before the conversion
        // keeps huge values defined.
        unsigned b = 0;
        if (x > 0.0f) b = x >= 15.0f ? 15u : static_cast<unsigned>(x);
        bins.bin_counts[b] += 1.0f;
        unite(bins.bin_boxes[b], ctx.get_box(items[i]));
    }
    sweep(bins, GasTreeBins::CANDIDATE_COUNT);
    const float step = static_cast<float>(extent * 0.0625);
    bool improved = false;
    for (unsigned j = 0; j < GasTreeBins::CANDIDATE_COUNT; ++j) {
        const double cost = candidate_cost(bins, j);
        if (cost < best) {
            best = cost;
            split = static_cast<float>(j + 1) * step + origin;
            improved = true;
        }
    }
    return improved;
}

}  // namespace

unsigned GasTree::sort_items(unsigned* items, const unsigned& count, const RUzuzVec3<float>* centroids,
                             const unsigned& axis, const float& split)
{
    // Signed indices: the back may retreat past the start when every item goes back.
    int64_t front = 0;
    int64_t back = int64_t(count) - 1;
    while (front <= back) {
        // A NaN coordinate fails the test and goes back.
        if (centroids[items[front]][axis] <= split) {
            ++front;
        } else {
            std::swap(items[front], items[back]);
            --back;
        }
    }
    return static_cast<unsigned>(front);
}

void GasTree::split_median(const GasTreeSplitContext& ctx, unsigned* items, unsigned count, unsigned& left_count)
{
    const Bounds bounds = centroid_bounds(ctx.centroids, items, count);
    const unsigned axis = widest_axis(bounds);
    const float middle = GasTree::get_centroid(bounds.min[axis], bounds.max[axis]);
    const float extent = bounds.extent(axis);
    if (middle > FLOAT_MAX || extent > FLOAT_MAX || !splittable(extent)) {
        left_count = count / 2;
        return;
    }
    left_count = sort_items(items, count, ctx.centroids, axis, middle);
}

void GasTree::split_hybrid(const GasTreeSplitContext& ctx, unsigned* items, unsigned count, unsigned& left_count)
{
    if (count > 128)
        split_median(ctx, items, count, left_count);
    else
        split_sah_bins_fast(ctx, items, count, left_count);
}

void GasTree::split_sah_bins_fast(const GasTreeSplitContext& ctx, unsigned* items, unsigned count, unsigned& left_count)
{
    const Bounds bounds = centroid_bounds(ctx.centroids, items, count);
    const unsigned axis = widest_axis(bounds);
    if (!splittable(bounds.extent(axis))) {
        left_count = count / 2;
        return;
    }
    double best = NO_COST;
    if (count <= GasTreeBins::SORTED_RUN) {
        left_count = 0;
        score_sorted(ctx, items, count, axis, best, left_count);
        const unsigned* sorted = ctx.bins->sorted[axis];
        for (unsigned i = 0; i < count; ++i) items[i] = sorted[i];
        return;
    }
    float split = 0.0f;
    score_binned(ctx, items, count, axis, bounds, best, split);
    left_count = sort_items(items, count, ctx.centroids, axis, split);
}

void GasTree::split_sah_bins(const GasTreeSplitContext& ctx, unsigned* items, unsigned count, unsigned& left_count)
{
    const Bounds bounds = centroid_bounds(ctx.centroids, items, count);
    double best = NO_COST;
    bool found = false;
    unsigned best_axis = 0;
    if (count <= GasTreeBins::SORTED_RUN) {
        unsigned best_left = 0;
        for (unsigned axis = 0; axis < 3; ++axis) {
            if (!splittable(bounds.extent(axis))) continue;
            if (score_sorted(ctx, items, count, axis, best, best_left)) {
                found = true;
                best_axis = axis;
            }
        }
        if (!found) {
            left_count = count / 2;
            return;
        }
        const unsigned* sorted = ctx.bins->sorted[best_axis];
        for (unsigned i = 0; i < count; ++i) items[i] = sorted[i];
        left_count = best_left;
        return;
    }
    float best_split = 0.0f;
    bool qualified = false;
    for (unsigned axis = 0; axis < 3; ++axis) {
        if (!splittable(bounds.extent(axis))) continue;
        qualified = true;
        float split = 0.0f;
        if (score_binned(ctx, items, count, axis, bounds, best, split)) {
            best_axis = axis;
            best_split = split;
        }
    }
    if (!qualified) {
        left_count = count / 2;
        return;
    }
    left_count = sort_items(items, count, ctx.centroids, best_axis, best_split);
}
