/*
 * Adds motion to a static grid by keeping boxes at several times for the cell tree and for each
 * cell's tree, and answers ray queries with them. configure ties it to a grid, and update_samples
 * then fills the cell tree and those sub-trees whose static tree exists. The other cells are
 * marked stale, and get_sub_tree fills them when a ray reaches them, having the grid build the
 * static tree if needed. The grid is only pointed to, so it has to outlive its use here.
 */
#include "qd_accel_base/gas_grid_tree_motion.h"

#include <algorithm>
#include <vector>

#include "private/gas_gather.h"
#include "qd_evalctx/ctx_motion_blur.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_system/sys_lock.h"

namespace {

// Keeps the callback slot from ever being null. The boxes stay as the caller made them.
void leaf_bbox_at_none(void*, const CtxEval&, const double&, const unsigned&, const unsigned*, RUzuzBbox3<float>*) {}

}  // namespace

GasGridTreeMotion::GasGridTreeMotion() : m_leaf_bbox_callback(&leaf_bbox_at_none)
{
    // One grid callback serves both nearest slots. The choice between the two leaf callbacks is
    // left to the sub-trees, which get both.
    m_cell_tree.set_leaf_raytrace_callbacks(&grid_cell_ray_hit_callback, &grid_cell_ray_hit_nearest_callback,
                                            &grid_cell_ray_hit_nearest_callback, this);
    m_memory_size.store(own_size(), std::memory_order_relaxed);
}

GasGridTreeMotion::~GasGridTreeMotion() = default;

// The size without the per-cell arrays, which configure adds on top.
uint64_t GasGridTreeMotion::own_size() const
{
    return sizeof(GasGridTreeMotion) + (m_cell_tree.get_memory_size() - sizeof(GasTreeMotion));
}

void GasGridTreeMotion::add_memory(const int64_t& change) const
{
    uint64_t before = m_memory_size.load(std::memory_order_relaxed);
    uint64_t after = before + uint64_t(change);
    // The failed exchange has put the current total into before, so after is recomputed from it.
    while (!m_memory_size.compare_exchange_weak(before, after, std::memory_order_relaxed))
        after = before + uint64_t(change);
    if (m_memory_update_callback) m_memory_update_callback(before, after, m_memory_update_user_data);
}

void GasGridTreeMotion::clear()
{
    // Forgetting the grid also lets a following configure with the same pointer go through instead
    // of returning early.
    m_static_tree = nullptr;
    m_sub_trees.reset();
    m_cell_locks.reset();
    m_cell_tree.clear();
    m_memory_size.store(own_size(), std::memory_order_relaxed);
}

void GasGridTreeMotion::configure(const GasGridTree* grid)
{
    // Only the pointer is compared. If the grid was created anew at the same address, clear has to
    // come first, or the arrays keep the old number of cells.
    if (grid == m_static_tree) return;
    clear();
    m_static_tree = grid;
    // For an empty grid m_sub_trees stays null, which is what update_samples and the ray queries
    // test.
    if (!grid || grid->get_cell_count() == 0) return;
    const unsigned n = grid->get_cell_count();
    m_sub_trees = std::make_unique<GasGridSubTreeMotion[]>(n);
    m_cell_locks = std::make_unique<SysThreadLock[]>(n);
    uint64_t added = uint64_t(n) * sizeof(SysThreadLock);
    for (unsigned c = 0; c < n; ++c) {
        // The callbacks are copied here, so they have to be set before configure. Later setter
        // calls do not reach these sub-trees.
        m_sub_trees[c].set_leaf_raytrace_callbacks(m_leaf_raytrace_callback, m_leaf_raytrace_nearest_callback,
                                                   m_leaf_raytrace_nearest_vectors_callback, m_leaf_raytrace_user_data);
        added += m_sub_trees[c].get_memory_size();
    }
    // Added without calling the memory callback, unlike the changes made while samples are filled.
    m_memory_size.fetch_add(added, std::memory_order_relaxed);
}

void GasGridTreeMotion::set_leaf_bbox_callbacks(GasLeafBboxAtTimeCallback callback, void* user, const bool& parallel)
{
    if (callback) m_leaf_bbox_callback = callback;
    m_leaf_bbox_user_data = user;
    m_parallel_bboxes = parallel;
}

void GasGridTreeMotion::set_leaf_raytrace_callbacks(GasLeafRaytraceCallback all_hits, GasLeafRaytraceCallback nearest,
                                                    void* user)
{
    // The nearest callback fills both nearest slots; if it is null, both keep what they had.
    set_leaf_raytrace_callbacks(all_hits, nearest, nearest, user);
}

void GasGridTreeMotion::set_leaf_raytrace_callbacks(GasLeafRaytraceCallback all_hits, GasLeafRaytraceCallback nearest,
                                                    GasLeafRaytraceCallback nearest_vectors, void* user)
{
    if (all_hits) m_leaf_raytrace_callback = all_hits;
    if (nearest) m_leaf_raytrace_nearest_callback = nearest;
    if (nearest_vectors) m_leaf_raytrace_nearest_vectors_callback = nearest_vectors;
    m_leaf_raytrace_user_data = user;
}

void GasGridTreeMotion::set_memory_update_callback(GasMemoryUpdateCallback callback, void* user)
{
    m_memory_update_callback = callback;
    m_memory_update_user_data = user;
}

void GasGridTreeMotion::get_leaf_bboxes_at(const CtxEval& eval, const double& time, const unsigned& count,
                                           const unsigned* ids, RUzuzBbox3<float>* boxes) const
{
    gas_gather::in_chunks(count, m_parallel_bboxes, [&](const unsigned first, const unsigned n) {
        m_leaf_bbox_callback(m_leaf_bbox_user_data, eval, time, n, ids + first, boxes + first);
    });
}

// Must not run during queries: it reconfigures the sub-trees and writes their samples without
// taking the cell locks.
void GasGridTreeMotion::update_samples(const CtxEval& eval, const CtxMotionBlur& motion_blur)
{
    const GasGridTree* grid = m_static_tree;
    if (!grid || !m_sub_trees) return;
    const unsigned n = grid->get_cell_count();
    const unsigned samples = motion_blur.get_sample_count();
    int64_t change = 0;
    // Sizes are read before and after each configure, so the callback hears of one net change at
    // the end.
    const uint64_t cell_tree_before = m_cell_tree.get_memory_size();
    m_cell_tree.configure(&grid->get_cell_tree(), samples);
    change += int64_t(m_cell_tree.get_memory_size()) - int64_t(cell_tree_before);
    for (unsigned c = 0; c < n; ++c) {
        GasGridSubTreeMotion& sub = m_sub_trees[c];
        const uint64_t before = sub.get_memory_size();
        const GasGridSubTree* built = grid->get_cell(c).sub_tree.load(std::memory_order_acquire);
        sub.configure(built, samples);
        // Without a static tree there is nothing to hang samples on yet, so the cell is left for
        // get_sub_tree.
        sub.m_stale.store(built == nullptr, std::memory_order_release);
        change += int64_t(sub.get_memory_size()) - int64_t(before);
    }

    const unsigned items = grid->get_items().get_count();
    // Both arrays follow the grid's item list, so the boxes of one cell lie together from
    // cell.first on.
    const unsigned* ids = grid->get_leaf_indices() ? grid->get_leaf_indices() : grid->get_items().get_data();
    std::vector<RUzuzBbox3<float>> boxes(items);
    std::vector<RUzuzBbox3<float>> cell_boxes(n);
    // Sample s lies s spans after the frame begin: begin 0 and span 0.25 give 0, 0.25, 0.5.
    // get_sub_tree adds up the times in the same way, so late cells get the same ones.
    double t = motion_blur.get_frame_begin();
    for (unsigned s = 0; s < samples; ++s) {
        // Asks for the items of stale cells too, as the cell tree needs a box for every cell.
        get_leaf_bboxes_at(eval, t, items, ids, boxes.data());
        for (unsigned c = 0; c < n; ++c) {
            const GasGridTree::Cell& cell = grid->get_cell(c);
            GasGridSubTreeMotion& sub = m_sub_trees[c];
            if (sub.get_static_tree()) {
                sub.set_sample(s, CoreBasicArray<RUzuzBbox3<float>>(boxes.data() + cell.first, cell.count),
                               CoreBasicArray<unsigned>());
                cell_boxes[c] = sub.get_bbox(s);
            } else {
                // A stale cell gets its box by joining the item boxes, so that rays can reach it
                // and cause its fill. The grid makes no cell without items, so the first box
                // exists.
                RUzuzBbox3<float> box = boxes[cell.first];
                for (unsigned k = 1; k < cell.count; ++k) {
                    const RUzuzBbox3<float>& b = boxes[cell.first + k];
                    for (unsigned a = 0; a < 3; ++a) {
                        box.min[a] = std::min(box.min[a], b.min[a]);
                        box.max[a] = std::max(box.max[a], b.max[a]);
                    }
                }
                cell_boxes[c] = box;
            }
        }
        // Comes after the loop over the cells, because it takes all their boxes for this sample.
        m_cell_tree.set_sample(s, CoreBasicArray<RUzuzBbox3<float>>(cell_boxes.data(), n), CoreBasicArray<unsigned>());
        t += motion_blur.get_span_duration();
    }
    if (change != 0) add_memory(change);
}

const GasGridSubTreeMotion& GasGridTreeMotion::get_sub_tree(const CtxEval& eval, CtxShader& shader,
                                                            const unsigned& cell) const
{
    GasGridSubTreeMotion& sub = m_sub_trees[cell];
    // Filled cells are returned without the lock; the acquire pairs with the release store that
    // ends a fill.
    if (!sub.m_stale.load(std::memory_order_acquire)) return sub;
    int64_t change = 0;
    {
        // A throwing fill leaves the cell stale and free for the next ask.
        SysThreadLockGuard<SysThreadLock> guard(m_cell_locks[cell], SysThreadLockBase::DURATION_MEDIUM);
        // Tested again under the lock, since another thread may have filled the cell in the
        // meantime. Then change stays 0 and nothing is reported.
        if (sub.m_stale.load(std::memory_order_acquire)) {
            // These settings have to match those given to update_samples, or the samples of this
            // cell disagree with its box in the cell tree.
            const CtxMotionBlur& motion_blur = shader.m_motion_blur;
            const GasGridTree& grid = *m_static_tree;
            // May take the grid's lock for the same cell while this one is held, so code under the
            // grid's lock must not ask for this one.
            const GasGridSubTree& built = grid.get_sub_tree(eval, cell);
            const uint64_t before = sub.get_memory_size();
            const unsigned samples = motion_blur.get_sample_count();
            sub.configure(&built, samples);
            const GasGridTree::Cell& c = grid.get_cell(cell);
            const unsigned* ids =
                (grid.get_leaf_indices() ? grid.get_leaf_indices() : grid.get_items().get_data()) + c.first;
            std::vector<RUzuzBbox3<float>> boxes(c.count);
            double t = motion_blur.get_frame_begin();
            for (unsigned s = 0; s < samples; ++s) {
                get_leaf_bboxes_at(eval, t, c.count, ids, boxes.data());
                sub.set_sample(s, CoreBasicArray<RUzuzBbox3<float>>(boxes.data(), c.count),
                               CoreBasicArray<unsigned>());
                t += motion_blur.get_span_duration();
            }
            change = int64_t(sub.get_memory_size()) - int64_t(before);
            // Cleared last: a thread that sees false reads the samples without the lock.
            sub.m_stale.store(false, std::memory_order_release);
        }
    }
    if (change != 0) add_memory(change);
    return sub;
}

void GasGridTreeMotion::ray_hit(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const
{
    // True after clear, before configure and for an empty grid; the ray then gets no hits.
    if (!m_sub_trees) return;
    m_cell_tree.ray_hit(eval, shader, ctx, true);
}

void GasGridTreeMotion::ray_hit_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const
{
    if (!m_sub_trees) return;
    m_cell_tree.ray_hit_nearest(eval, shader, ctx, true);
}

void GasGridTreeMotion::cell_ray_hit(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                                     const unsigned& cell) const
{
    // The shader goes along because a first fill reads the motion blur settings from it.
    get_sub_tree(eval, shader, cell).ray_hit(eval, shader, ctx);
}

void GasGridTreeMotion::cell_ray_hit_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                                             const unsigned& cell) const
{
    get_sub_tree(eval, shader, cell).ray_hit_nearest(eval, shader, ctx);
}

// The pointer is the one the constructor gave to the cell tree, so the cast gets back the same
// type.
void GasGridTreeMotion::grid_cell_ray_hit_callback(void* motion_grid, const unsigned& cell, const CtxEval& eval,
                                                   CtxShader& shader, GeometryRaytraceCtx& ctx)
{
    static_cast<const GasGridTreeMotion*>(motion_grid)->cell_ray_hit(eval, shader, ctx, cell);
}

void GasGridTreeMotion::grid_cell_ray_hit_nearest_callback(void* motion_grid, const unsigned& cell, const CtxEval& eval,
                                                           CtxShader& shader, GeometryRaytraceCtx& ctx)
{
    static_cast<const GasGridTreeMotion*>(motion_grid)->cell_ray_hit_nearest(eval, shader, ctx, cell);
}
