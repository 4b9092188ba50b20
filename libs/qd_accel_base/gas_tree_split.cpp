// The split strategies of the tree builds. Costs are summed in double from
// float box extents; ties keep the earlier axis and the earlier candidate,
// so a build is the same on every machine.

#include <cstdint>
#include <limits>
#include <utility>

#include "qd_accel_base/gas_tree.h"
#include "qd_vector_ops/simd_f.h"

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

// Scores the 15 planes between filled bins. Returns whether a candidate
// beat best; split is then its plane.
bool score_bins(GasTreeBins& bins, const double& extent, const float& origin, double& best, float& split)
{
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
    return score_bins(bins, extent, origin, best, split);
}

// The same over the run's copies, on each axis asked for at once (one pass
// over the run): the bins are those the positions would fill.
struct RunBins {
    SimdF min[3][GasTreeBins::BIN_COUNT];
    SimdF max[3][GasTreeBins::BIN_COUNT];
    float counts[3][GasTreeBins::BIN_COUNT];
};

template <unsigned AXES>
void bin_run(const GasRunItem* run, const unsigned& count, const unsigned* axes, const Bounds& bounds, RunBins& out)
{
    const RUzuzBbox3<float>& empty = empty_box();
    const SimdF empty_min(empty.min.x, empty.min.y, empty.min.z, 0.0f);
    const SimdF empty_max(empty.max.x, empty.max.y, empty.max.z, 0.0f);
    float origin[AXES], scale[AXES];
    for (unsigned k = 0; k < AXES; ++k) {
        for (unsigned b = 0; b < GasTreeBins::BIN_COUNT; ++b) {
            out.min[k][b] = empty_min;
            out.max[k][b] = empty_max;
            out.counts[k][b] = 0.0f;
        }
        const double extent = bounds.extent(axes[k]);
        scale[k] = static_cast<float>(16.0 / extent);
        origin[k] = bounds.min[axes[k]];
    }
    for (unsigned i = 0; i < count; ++i) {
        const GasRunItem& item = run[i];
        const SimdF lo = SimdF::load(item.min), hi = SimdF::load(item.max);
        for (unsigned k = 0; k < AXES; ++k) {
            const float x = (item.centroid[axes[k]] - origin[k]) * scale[k];
            unsigned b = 0;
            if (x > 0.0f) b = x >= 15.0f ? 15u : static_cast<unsigned>(x);
            out.counts[k][b] += 1.0f;
            // Operand order as in unite: a NaN lane of the item changes nothing.
            out.min[k][b] = min(lo, out.min[k][b]);
            out.max[k][b] = max(hi, out.max[k][b]);
        }
    }
}

double lane_area(const SimdF& min, const SimdF& max)
{
    alignas(16) float e[4];
    (max - min).store(e);
    const double dx = e[0], dy = e[1], dz = e[2];
    return 2.0 * (dx * dy + dx * dz + dy * dz);
}

// sweep and the candidate loop over bins held as four-lane boxes, with the
// operand order of unite and the float counts and double costs of the
// scalar sweep: candidate j puts bins 0 ... j on the left. ROUNDED rounds
// each cost to float first (the sorted path). Returns the last candidate
// that beat best, or -1.
template <bool ROUNDED>
int score_lanes(const SimdF* bin_min, const SimdF* bin_max, const float* counts, const unsigned& n, double& best)
{
    SimdF left_min[GasTreeBins::BIN_COUNT], left_max[GasTreeBins::BIN_COUNT];
    SimdF right_min[GasTreeBins::BIN_COUNT], right_max[GasTreeBins::BIN_COUNT];
    float left_count[GasTreeBins::BIN_COUNT], right_count[GasTreeBins::BIN_COUNT];
    left_min[0] = bin_min[0];
    left_max[0] = bin_max[0];
    left_count[0] = counts[0];
    for (unsigned i = 1; i < n; ++i) {
        left_count[i] = left_count[i - 1] + counts[i];
        left_min[i] = min(bin_min[i], left_min[i - 1]);
        left_max[i] = max(bin_max[i], left_max[i - 1]);
    }
    right_count[n - 1] = counts[n];
    right_min[n - 1] = bin_min[n];
    right_max[n - 1] = bin_max[n];
    for (unsigned i = n - 1; i >= 1; --i) {
        right_count[i - 1] = right_count[i] + counts[i];
        right_min[i - 1] = min(bin_min[i], right_min[i]);
        right_max[i - 1] = max(bin_max[i], right_max[i]);
    }
    int found = -1;
    for (unsigned j = 0; j < n; ++j) {
        double cost = lane_area(left_min[j], left_max[j]) * left_count[j] +
                      lane_area(right_min[j], right_max[j]) * right_count[j];
        if constexpr (ROUNDED) cost = static_cast<float>(cost);
        if (cost < best) {
            best = cost;
            found = int(j);
        }
    }
    return found;
}

// Scores the bins of axis slot k of a binned run, as score_binned does.
bool score_run_bins(const RunBins& run_bins, const unsigned& k, const unsigned& axis, const Bounds& bounds,
                    double& best, float& split)
{
    const int j =
        score_lanes<false>(run_bins.min[k], run_bins.max[k], run_bins.counts[k], GasTreeBins::CANDIDATE_COUNT, best);
    if (j < 0) return false;
    const double extent = bounds.extent(axis);
    const float step = static_cast<float>(extent * 0.0625);
    split = static_cast<float>(j + 1) * step + bounds.min[axis];
    return true;
}

// quicksort on run slots keyed by their centroids: the same comparisons
// on the same keys, so the same order as sorting the positions.
void quicksort_slots(uint8_t* a, int lo, int hi, const float* keys)
{
    while (hi - lo >= 1) {
        const float pivot = keys[a[hi]];
        int store = lo;
        for (int i = lo; i < hi; ++i) {
            if (keys[a[i]] < pivot) std::swap(a[i], a[store++]);
        }
        std::swap(a[store], a[hi]);
        if (store - 1 - lo >= 1) quicksort_slots(a, lo, store - 1, keys);
        lo = store + 1;
    }
}

// score_sorted over the run's copies; order receives the sorted slots.
bool score_sorted_run(const GasRunItem* run, const unsigned& count, const unsigned& axis, double& best,
                      unsigned& left_count, uint8_t* order)
{
    float keys[GasTreeBins::SORTED_RUN];
    for (unsigned i = 0; i < count; ++i) {
        order[i] = uint8_t(i);
        keys[i] = run[i].centroid[axis];
    }
    quicksort_slots(order, 0, int(count) - 1, keys);
    SimdF bin_min[GasTreeBins::SORTED_RUN] = {}, bin_max[GasTreeBins::SORTED_RUN] = {};
    float ones[GasTreeBins::SORTED_RUN] = {};
    for (unsigned j = 0; j < count; ++j) {
        bin_min[j] = SimdF::load(run[order[j]].min);
        bin_max[j] = SimdF::load(run[order[j]].max);
        ones[j] = 1.0f;
    }
    const int j = score_lanes<true>(bin_min, bin_max, ones, count - 1, best);
    if (j < 0) return false;
    left_count = unsigned(j) + 1;
    return true;
}

// Rewrites a short run and its copies in the given order.
void apply_order(unsigned* items, GasRunItem* run, const unsigned& count, const uint8_t* order)
{
    unsigned positions[GasTreeBins::SORTED_RUN];
    GasRunItem copies[GasTreeBins::SORTED_RUN];
    for (unsigned i = 0; i < count; ++i) {
        positions[i] = items[order[i]];
        copies[i] = run[order[i]];
    }
    for (unsigned i = 0; i < count; ++i) {
        items[i] = positions[i];
        run[i] = copies[i];
    }
}

Bounds run_bounds(const GasRunItem* run, const unsigned& count)
{
    Bounds b;
    if (count == 0) return b;
    SimdF lo = SimdF::load(run[0].centroid), hi = lo;
    for (unsigned i = 1; i < count; ++i) {
        const SimdF c = SimdF::load(run[i].centroid);
        lo = min(c, lo);
        hi = max(c, hi);
    }
    alignas(16) float l[4], h[4];
    lo.store(l);
    hi.store(h);
    b.min = RUzuzVec3<float>(l[0], l[1], l[2]);
    b.max = RUzuzVec3<float>(h[0], h[1], h[2]);
    return b;
}

// sort_items on the positions and their copies together.
unsigned partition_run(unsigned* items, GasRunItem* run, const unsigned& count, const unsigned& axis,
                       const float& split)
{
    int64_t front = 0;
    int64_t back = int64_t(count) - 1;
    while (front <= back) {
        if (run[front].centroid[axis] <= split) {
            ++front;
        } else {
            std::swap(items[front], items[back]);
            GasRunItem& a = run[front];
            GasRunItem& b = run[back];
            const SimdF c = SimdF::load(a.centroid), lo = SimdF::load(a.min), hi = SimdF::load(a.max);
            SimdF::load(b.centroid).store(a.centroid);
            SimdF::load(b.min).store(a.min);
            SimdF::load(b.max).store(a.max);
            c.store(b.centroid);
            lo.store(b.min);
            hi.store(b.max);
            --back;
        }
    }
    return static_cast<unsigned>(front);
}

}  // namespace

GasRunItems::GasRunItems(const unsigned* first, const RUzuzBbox3<float>* boxes, const unsigned* indices,
                         const RUzuzVec3<float>* centroids, const unsigned& count)
    : positions(first), items(std::make_unique_for_overwrite<GasRunItem[]>(count))
{
    for (unsigned k = 0; k < count; ++k) {
        GasRunItem& item = items[k];
        const RUzuzBbox3<float>& box = boxes[indices ? indices[k] : k];
        for (unsigned a = 0; a < 3; ++a) {
            item.centroid[a] = centroids[k][a];
            item.min[a] = box.min[a];
            item.max[a] = box.max[a];
        }
        item.centroid[3] = item.min[3] = item.max[3] = 0.0f;
    }
}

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
    if (ctx.run_items) {
        GasRunItem* run = ctx.run_items->at(items);
        const Bounds bounds = run_bounds(run, count);
        const unsigned axis = widest_axis(bounds);
        if (!splittable(bounds.extent(axis))) {
            left_count = count / 2;
            return;
        }
        if (count <= GasTreeBins::SORTED_RUN) {
            left_count = 0;
            double best = NO_COST;
            uint8_t order[GasTreeBins::SORTED_RUN];
            score_sorted_run(run, count, axis, best, left_count, order);
            apply_order(items, run, count, order);
            return;
        }
        RunBins run_bins;
        bin_run<1>(run, count, &axis, bounds, run_bins);
        double best = NO_COST;
        float split = 0.0f;
        score_run_bins(run_bins, 0, axis, bounds, best, split);
        left_count = partition_run(items, run, count, axis, split);
        return;
    }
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
    if (ctx.run_items && count <= GasTreeBins::SORTED_RUN) {
        GasRunItem* run = ctx.run_items->at(items);
        const Bounds run_bound = run_bounds(run, count);
        double best = NO_COST;
        bool found = false;
        unsigned best_axis = 0, best_left = 0;
        uint8_t order[3][GasTreeBins::SORTED_RUN];
        for (unsigned axis = 0; axis < 3; ++axis) {
            if (!splittable(run_bound.extent(axis))) continue;
            if (score_sorted_run(run, count, axis, best, best_left, order[axis])) {
                found = true;
                best_axis = axis;
            }
        }
        if (!found) {
            left_count = count / 2;
            return;
        }
        apply_order(items, run, count, order[best_axis]);
        left_count = best_left;
        return;
    }
    if (ctx.run_items) {
        GasRunItem* run = ctx.run_items->at(items);
        const Bounds run_bound = run_bounds(run, count);
        unsigned axes[3];
        unsigned used = 0;
        for (unsigned axis = 0; axis < 3; ++axis)
            if (splittable(run_bound.extent(axis))) axes[used++] = axis;
        if (used == 0) {
            left_count = count / 2;
            return;
        }
        double best = NO_COST;
        unsigned best_axis = 0;
        float best_split = 0.0f;
        RunBins run_bins;
        if (used == 3)
            bin_run<3>(run, count, axes, run_bound, run_bins);
        else if (used == 2)
            bin_run<2>(run, count, axes, run_bound, run_bins);
        else
            bin_run<1>(run, count, axes, run_bound, run_bins);
        for (unsigned k = 0; k < used; ++k) {
            float split = 0.0f;
            if (score_run_bins(run_bins, k, axes[k], run_bound, best, split)) {
                best_axis = axes[k];
                best_split = split;
            }
        }
        left_count = partition_run(items, run, count, best_axis, best_split);
        return;
    }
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
