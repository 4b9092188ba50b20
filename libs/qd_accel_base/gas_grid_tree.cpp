/*
 * Spreads items over a uniform grid and answers ray and frustum queries in two steps. A query
 * walks the tree over the cell boxes, which calls back with a cell number, and the grid then hands
 * the query on to that cell's own tree. create_grid lays out the cells, the item list and the cell
 * tree, while create_sub_tree fills one cell when a query asks for it. The item list groups the
 * items by cell, so each cell is a slice of it, and the optional leaf index table has the same
 * order. Leaf callbacks and indices have to be in place before the first query, because a sub-tree
 * is given them once, as it is built.
 */
#include "qd_accel_base/gas_grid_tree.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "private/gas_gather.h"
#include "qd_appcore/app_base.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_system/sys_lock.h"

namespace {

// Fills the callback slot until an owner sets one, so the slot is never null and is called without
// a test. The boxes stay as the caller made them.
void leaf_bbox_none(void*, const CtxEval&, const unsigned&, const unsigned*, RUzuzBbox3<float>*) {}

// A cell index along an axis that never leaves the grid: NaN and negative
// offsets go to the first cell, offsets past the end to the last.
unsigned cell_index(const double& offset, const unsigned& cells)
{
    // Written as a negation because every comparison with NaN is false, so NaN ends here too.
    if (!(offset > 0.0)) return 0;
    // Tested before the cast, since converting a double beyond the range of unsigned is undefined.
    // The subtraction needs cells to be at least 1.
    if (offset >= double(cells)) return cells - 1;
    return std::min(static_cast<unsigned>(offset), cells - 1);
}

// Inside: every plane keeps the box's corner nearest its back side in front.
bool inside_frustum(const RUzuzFrustumBox& frustum, const RUzuzBbox3<float>& box)
{
    const auto in_front = [&](const RUzuzVec3<double>& n, const double& d) {
        double v = d;
        // Takes the corner with the smallest n·p + d: the minimum where the normal is not
        // negative, else the maximum. For n = (1, 0, -2), d = 0 and a box from 1 to 3 on each axis
        // this gives 1 + 0 - 6 = -5, so a box that only crosses the plane fails.
        for (unsigned a = 0; a < 3; ++a) v += n[a] * (n[a] >= 0.0 ? double(box.min[a]) : double(box.max[a]));
        return v >= 0.0;
    };
    // Capped so that the loop stays within MAX_PLANES whatever count the frustum carries.
    const unsigned planes = std::min<unsigned>(frustum.m_plane_count, RUzuzFrustum::MAX_PLANES);
    for (unsigned i = 0; i < planes; ++i)
        if (!in_front(frustum.m_normals[i], frustum.m_offsets[i])) return false;
    return in_front(frustum.m_near_normal, frustum.m_near_offset) &&
           in_front(frustum.m_far_normal, frustum.m_far_offset);
}

}  // namespace

GasGridTree::GasGridTree() : m_leaf_bbox_callback(&leaf_bbox_none)
{
    // The leaves of the cell tree are the grid's cells. The tree keeps this raw pointer, so the
    // grid has to stay at its address.
    m_cell_tree.set_leaf_raytrace_callbacks(&grid_cell_ray_hit_callback, &grid_cell_ray_hit_nearest_callback, this);
    m_cell_tree.set_leaf_frustum_callback(&grid_cell_frustum_hit_callback, this);
    m_cell_tree.set_leaf_ray_frustum_callback(&grid_cell_ray_frustum_hit_callback, this);
}

GasGridTree::~GasGridTree() = default;

// Drops the contents but keeps the callbacks, the application and the label. The pointers in
// m_cells do not own the sub-trees, so both arrays go together and no query may still hold a
// sub-tree.
void GasGridTree::clear()
{
    m_sub_trees.reset();
    m_cells.reset();
    m_cell_locks.reset();
    m_cell_count = 0;
    m_items.clear();
    m_leaf_indices.reset();
    m_cell_tree.clear();
    // Stored directly rather than through add_memory, so the memory callback is not told of a
    // clear.
    m_memory_size.store(sizeof(GasGridTree), std::memory_order_relaxed);
}

// Has to follow create, which clears the table and fixes the item count. With items {2, 0, 1} and
// values {10, 11, 12} the table becomes {12, 10, 11}, so a cell's slice starts at the same first
// position in both arrays.
void GasGridTree::set_leaf_indices(const unsigned* values)
{
    const unsigned n = m_items.get_count();
    if (!values) {
        if (m_leaf_indices) {
            m_leaf_indices.reset();
            add_memory(-int64_t(n) * int64_t(sizeof(unsigned)));
        }
        return;
    }
    // A second call writes over the table in place, as the item count only changes in create, and
    // so its memory is counted once.
    if (!m_leaf_indices) {
        m_leaf_indices = std::make_unique<unsigned[]>(n);
        add_memory(int64_t(n) * int64_t(sizeof(unsigned)));
    }
    for (unsigned k = 0; k < n; ++k) m_leaf_indices[k] = values[m_items[k]];
}

void GasGridTree::set_leaf_bbox_callbacks(GasLeafBboxCallback callback, void* user, const bool& parallel)
{
    if (callback) m_leaf_bbox_callback = callback;
    m_leaf_bbox_user_data = user;
    m_parallel_bboxes = parallel;
}

// These are held for the sub-trees only. The cell tree keeps the grid's own callbacks from the
// constructor.
void GasGridTree::set_leaf_raytrace_callbacks(GasLeafRaytraceCallback all_hits, GasLeafRaytraceCallback nearest,
                                              void* user)
{
    if (all_hits) m_leaf_raytrace_callback = all_hits;
    if (nearest) m_leaf_raytrace_nearest_callback = nearest;
    m_leaf_raytrace_user_data = user;
}

void GasGridTree::set_leaf_frustum_callback(GasLeafFrustumCallback callback, void* user)
{
    if (callback) m_leaf_frustum_callback = callback;
    m_leaf_frustum_user_data = user;
}

void GasGridTree::set_leaf_ray_frustum_callback(GasLeafRayFrustumCallback callback, void* user)
{
    if (callback) m_leaf_ray_frustum_callback = callback;
    m_leaf_ray_frustum_user_data = user;
}

void GasGridTree::set_memory_update_callback(GasMemoryUpdateCallback callback, void* user)
{
    m_memory_update_callback = callback;
    m_memory_update_user_data = user;
}

void GasGridTree::add_memory(const int64_t& change) const
{
    uint64_t before = m_memory_size.load(std::memory_order_relaxed);
    // A negative change wraps around in unsigned arithmetic and so subtracts: 1000 with a change
    // of -40 gives 960.
    uint64_t after = before + uint64_t(change);
    // A failed exchange reloads before, so after has to be worked out again. On leaving the loop
    // the two are the totals on either side of this change alone.
    while (!m_memory_size.compare_exchange_weak(before, after, std::memory_order_relaxed))
        after = before + uint64_t(change);
    // No lock is held here, so threads may be in the callback together and their calls may come in
    // another order than the changes.
    if (m_memory_update_callback) m_memory_update_callback(before, after, m_memory_update_user_data);
}

void GasGridTree::create(const CoreBasicArray<RUzuzBbox3<float>>& boxes, const unsigned& cells, AppProgressBar* bar)
{
    create(boxes.get_data(), nullptr, boxes.get_count(), cells, bar);
}

// Box ids[j] becomes item j, and the number of ids, not of boxes, sets the item count.
void GasGridTree::create(const CoreBasicArray<RUzuzBbox3<float>>& boxes, const CoreBasicArray<unsigned>& ids,
                         const unsigned& cells, AppProgressBar* bar)
{
    create(boxes.get_data(), ids.get_data(), ids.get_count(), cells, bar);
}

void GasGridTree::create(const RUzuzBbox3<float>* boxes, const unsigned& count, const unsigned& cells,
                         AppProgressBar* bar)
{
    create(boxes, nullptr, count, cells, bar);
}

void GasGridTree::create(const RUzuzBbox3<float>* boxes, const unsigned* ids, const unsigned& count,
                         const unsigned& cells, AppProgressBar* bar)
{
    // Cleared before the count is tested, so an empty input leaves an empty grid rather than the
    // old one.
    clear();
    if (count == 0) return;
    create_grid(boxes, ids, count, cells, bar);
}

void GasGridTree::create(const CtxEval& eval, const CoreBasicArray<unsigned>& ids, const unsigned& cells,
                         AppProgressBar* bar)
{
    if (ids.get_count() == 0) {
        clear();
        return;
    }
    // The boxes are fetched before clear, so if the callback throws, the old grid is still whole.
    std::vector<RUzuzBbox3<float>> boxes(ids.get_count());
    get_leaf_bboxes(eval, ids.get_count(), ids.get_data(), boxes.data());
    clear();
    // The boxes already follow the order of ids, hence the null. The ids are not kept: unless
    // set_leaf_indices is given them afterwards, sub-trees ask for their boxes by position
    // instead.
    create_grid(boxes.data(), nullptr, ids.get_count(), cells, bar);
}

// Expects a cleared grid and at least one item, as the bounds start from item 0.
void GasGridTree::create_grid(const RUzuzBbox3<float>* boxes, const unsigned* ids, const unsigned& count,
                              const unsigned& cells, AppProgressBar* bar)
{
    // Kept for the progress bars of later sub-tree builds, so the application has to outlive the
    // queries. Without a bar the values of an earlier create stay.
    if (bar) {
        m_application = &bar->get_application();
        m_label = bar->get_text();
    }
    const auto box_of = [&](const unsigned& j) -> const RUzuzBbox3<float>& { return boxes[ids ? ids[j] : j]; };

    double lo[3], hi[3];
    for (unsigned a = 0; a < 3; ++a) {
        lo[a] = box_of(0).min[a];
        hi[a] = box_of(0).max[a];
    }
    for (unsigned j = 1; j < count; ++j)
        for (unsigned a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], double(box_of(j).min[a]));
            hi[a] = std::max(hi[a], double(box_of(j).max[a]));
        }
    double e[3], r[3];
    for (unsigned a = 0; a < 3; ++a) e[a] = hi[a] - lo[a];
    const double widest = std::max(e[0], std::max(e[1], e[2]));
    // Ratios to the widest axis, held at 0.1 or more so that a flat axis cannot bring the product
    // below to zero. Extents 10, 5, 0 give 1, 0.5, 0.1; for 400 cells s is then about 20, and the
    // axes get 20, 10 and 1 cells, 200 slots in all.
    for (unsigned a = 0; a < 3; ++a) r[a] = widest > 0.0 ? std::max(e[a] / widest, 0.1) : 1.0;
    const double s = std::pow(double(cells) / (r[0] * r[1] * r[2]), 0.3333333333333333);
    unsigned n[3];
    double f[3];
    for (unsigned a = 0; a < 3; ++a) {
        if (e[a] > 1e-8 && std::isfinite(e[a])) {
            // The half rounds to the nearest count. An infinite extent on another axis makes s
            // NaN, which fails the test below and gives one cell.
            const double cells_on_axis = r[a] * s + 0.5;
            // Bounded so that the cell map stays addressable.
            n[a] = cells_on_axis >= 1.0 ? unsigned(std::min(cells_on_axis, 1024.0)) : 1u;
            // The factor just under 1 keeps the far edge inside the last cell: extent 10 with 20
            // cells gives 1.9998, so offset 10 maps to 19.998, cell 19.
            f[a] = 0.9999 / (e[a] / n[a]);
        } else {
            n[a] = 1;
            // Every centre on this axis goes to cell 0. An infinite offset times zero is NaN,
            // which cell_index sends there as well.
            f[a] = 0.0;
        }
    }

    const size_t slots = size_t(n[0]) * n[1] * n[2];
    // ~0u marks a slot without items. Cells are numbered in the order in which their first item
    // turns up, so empty slots cost nothing after this function.
    std::vector<unsigned> map(slots, ~0u);
    std::vector<RUzuzBbox3<float>> cell_boxes;
    std::vector<unsigned> counts;
    std::vector<unsigned> item_cell(count);
    for (unsigned j = 0; j < count; ++j) {
        const RUzuzBbox3<float>& b = box_of(j);
        unsigned i[3];
        for (unsigned a = 0; a < 3; ++a) {
            // The centre in double: the float sum can overflow near the limit.
            const double centre = (double(b.min[a]) + double(b.max[a])) * 0.5;
            i[a] = cell_index((centre - lo[a]) * f[a], n[a]);
        }
        const size_t slot = i[0] + size_t(n[0]) * (i[1] + size_t(n[1]) * i[2]);
        if (map[slot] == ~0u) {
            map[slot] = unsigned(cell_boxes.size());
            cell_boxes.push_back(b);
            counts.push_back(1);
        } else {
            // The cell box joins the whole item boxes, not just their centres. It may reach past
            // its slot and overlap others, and without that a ray would miss the parts of items
            // that stick out.
            RUzuzBbox3<float>& c = cell_boxes[map[slot]];
            for (unsigned a = 0; a < 3; ++a) {
                c.min[a] = std::min(c.min[a], b.min[a]);
                c.max[a] = std::max(c.max[a], b.max[a]);
            }
            ++counts[map[slot]];
        }
        item_cell[j] = map[slot];
    }

    m_cell_count = unsigned(cell_boxes.size());
    m_cells = std::make_unique<Cell[]>(m_cell_count);
    m_cell_locks = std::make_unique<SysThreadLock[]>(m_cell_count);
    m_sub_trees = std::make_unique<std::unique_ptr<GasGridSubTree>[]>(m_cell_count);
    // A running sum of the counts: 3, 1, 2 items give first positions 0, 3, 4.
    unsigned first = 0;
    for (unsigned c = 0; c < m_cell_count; ++c) {
        m_cells[c].first = first;
        first += counts[c];
    }
    m_items.set_count(count);
    for (unsigned j = 0; j < count; ++j) {
        Cell& cell = m_cells[item_cell[j]];
        // The cell's count serves as write cursor and ends at the number counted above. Items keep
        // their input order within a cell.
        m_items[cell.first + cell.count++] = j;
    }
    // The boxes go in by cell number, because the callbacks use the leaf they are given as an
    // index into m_cells.
    m_cell_tree.create(cell_boxes.data(), m_cell_count, bar);

    // The cell tree is a member, so its own size is already within sizeof(GasGridTree) and only
    // its surplus is added.
    uint64_t memory = sizeof(GasGridTree) + m_items.get_memory_size() + uint64_t(m_cell_count) * sizeof(Cell) +
                      uint64_t(m_cell_count) * sizeof(SysThreadLock) + m_label.get_capacity() +
                      (m_cell_tree.get_memory_size() - sizeof(GasTree));
    m_memory_size.store(memory, std::memory_order_relaxed);
}

void GasGridTree::get_leaf_bboxes(const CtxEval& eval, const unsigned& count, const unsigned* ids,
                                  RUzuzBbox3<float>* boxes) const
{
    // Each chunk shifts ids and boxes by the same first, so chunks write separate ranges. With
    // m_parallel_bboxes set the callback has to bear calls from several threads at once.
    gas_gather::in_chunks(count, m_parallel_bboxes, [&](const unsigned first, const unsigned n) {
        m_leaf_bbox_callback(m_leaf_bbox_user_data, eval, n, ids + first, boxes + first);
    });
}

// The cell number is not checked and has to be below get_cell_count.
const GasGridSubTree& GasGridTree::get_sub_tree(const CtxEval& eval, const unsigned& cell) const
{
    const GasGridSubTree* tree = m_cells[cell].sub_tree.load(std::memory_order_acquire);
    return tree ? *tree : create_sub_tree(eval, cell);
}

const GasGridSubTree& GasGridTree::create_sub_tree(const CtxEval& eval, const unsigned& cell) const
{
    // The bar is made and destroyed outside the cell lock: making one takes
    // the application's lock, which an application thread may hold while it
    // waits for the render threads.
    // A throwing build leaves the cell empty and free for the next ask.
    const auto destroy = [](AppProgressBar* bar) { bar->destroy(); };
    std::unique_ptr<AppProgressBar, decltype(destroy)> owned_bar(nullptr, destroy);
    if (m_application) {
        CoreString name = m_label;
        name += " (";
        name += cell;
        name += ")";
        owned_bar.reset(m_application->create_progress_bar(name, false, false));
    }
    AppProgressBar* bar = owned_bar.get();
    const Cell& c = m_cells[cell];
    GasGridSubTree* built = nullptr;
    uint64_t added = 0;
    {
        SysThreadLockGuard<SysThreadLock> guard(m_cell_locks[cell], SysThreadLockBase::DURATION_MEDIUM);
        // Looked at again under the lock, as another thread may have built the tree while this one
        // waited. In that case added stays 0 and the memory is counted once.
        built = c.sub_tree.load(std::memory_order_acquire);
        if (!built) {
            // The same values go to the box callback and into the sub-tree as its leaf indices, so
            // both speak of the same items.
            const unsigned* ids = (m_leaf_indices ? m_leaf_indices.get() : m_items.get_data()) + c.first;
            std::vector<RUzuzBbox3<float>> boxes(c.count);
            get_leaf_bboxes(eval, c.count, ids, boxes.data());
            std::unique_ptr<GasGridSubTree> tree = std::make_unique<GasGridSubTree>();
            tree->create(boxes.data(), c.count, bar);
            tree->set_leaf_indices(ids);
            tree->set_leaf_raytrace_callbacks(m_leaf_raytrace_callback, m_leaf_raytrace_nearest_callback,
                                              m_leaf_raytrace_user_data);
            tree->set_leaf_frustum_callback(m_leaf_frustum_callback, m_leaf_frustum_user_data);
            tree->set_leaf_ray_frustum_callback(m_leaf_ray_frustum_callback, m_leaf_ray_frustum_user_data);
            built = tree.get();
            added = tree->get_memory_size();
            // The owner takes the tree first and the pointer is published last. Once the store is
            // seen, other threads walk the tree without the lock, so nothing may be set on it
            // afterwards.
            m_sub_trees[cell] = std::move(tree);
            m_cells[cell].sub_tree.store(built, std::memory_order_release);
        }
    }
    owned_bar.reset();
    // Outside the lock, so the memory callback does not hold up threads waiting for this cell.
    if (added) add_memory(int64_t(added));
    return *built;
}

// The walk comes back through grid_cell_ray_hit_callback into cell_ray_hit with the number of a
// cell.
void GasGridTree::ray_hit(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const
{
    m_cell_tree.ray_hit(eval, shader, ctx, true);
}

void GasGridTree::ray_hit_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const
{
    m_cell_tree.ray_hit_nearest(eval, shader, ctx, true);
}

void GasGridTree::frustum_hit(const CtxEval& eval, CtxShader& shader, GeometryFrustumCtx& ctx) const
{
    m_cell_tree.frustum_hit(eval, shader, ctx, true);
}

void GasGridTree::ray_frustum_hit(const CtxEval& eval, CtxShader& shader, GeometryRayFrustumCtx& ctx) const
{
    m_cell_tree.ray_frustum_hit(eval, shader, ctx, true);
}

void GasGridTree::cell_ray_hit(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                               const unsigned& cell) const
{
    const GasGridSubTree& tree = get_sub_tree(eval, cell);
    // The context is shared with the walk of the cell tree, whose start node means nothing in this
    // tree. The sub-tree is fetched first, so a build that throws leaves the start untouched.
    const uint32_t saved = ctx.m_start_node;
    ctx.m_start_node = 0;
    tree.ray_hit(eval, shader, ctx);
    ctx.m_start_node = saved;
}

namespace {

// The cell's tree from its root, the start put back after.
[[gnu::noinline]] void nearest_from_root(const GasGridSubTree& tree, const CtxEval& eval, CtxShader& shader,
                                         GeometryRaytraceCtx& ctx)
{
    const uint32_t saved = ctx.m_start_node;
    ctx.m_start_node = 0;
    tree.ray_hit_nearest(eval, shader, ctx);
    ctx.m_start_node = saved;
}

}  // namespace

void GasGridTree::cell_ray_hit_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                                       const unsigned& cell) const
{
    // Nearly every walk meets a built cell and starts at the root: no start
    // to keep aside and no build to be ready for.
    const GasGridSubTree* built = m_cells[cell].sub_tree.load(std::memory_order_acquire);
    if (built && ctx.m_start_node == 0) [[likely]] {
        built->ray_hit_nearest(eval, shader, ctx);
        // Zero is the value found on entry, so this restores it whatever the walk left there.
        ctx.m_start_node = 0;
        return;
    }
    nearest_from_root(get_sub_tree(eval, cell), eval, shader, ctx);
}

void GasGridTree::cell_frustum_hit(const CtxEval& eval, CtxShader& shader, GeometryFrustumCtx& ctx,
                                   const unsigned& cell) const
{
    const GasGridSubTree& tree = get_sub_tree(eval, cell);
    const RUzuzFrustumBox* frustum = ctx.get_local_frustum();
    // If the cell's whole box is inside, so are the boxes of its items, and they are counted in
    // one go without the leaf callback. Without the flag or a local frustum the tree is walked.
    if (ctx.m_caller_flag && frustum && inside_frustum(*frustum, tree.get_bbox())) {
        ctx.m_hit_count += int32_t(tree.get_leaf_count());
        return;
    }
    tree.frustum_hit(eval, shader, ctx);
}

void GasGridTree::cell_ray_frustum_hit(const CtxEval& eval, CtxShader& shader, GeometryRayFrustumCtx& ctx,
                                       const unsigned& cell) const
{
    get_sub_tree(eval, cell).ray_frustum_hit(eval, shader, ctx);
}

// The void pointer is the one the constructor gave to the cell tree, so the cast gets back the
// same type. The three callbacks below rely on this too.
void GasGridTree::grid_cell_ray_hit_callback(void* grid, const unsigned& cell, const CtxEval& eval, CtxShader& shader,
                                             GeometryRaytraceCtx& ctx)
{
    static_cast<const GasGridTree*>(grid)->cell_ray_hit(eval, shader, ctx, cell);
}

void GasGridTree::grid_cell_ray_hit_nearest_callback(void* grid, const unsigned& cell, const CtxEval& eval,
                                                     CtxShader& shader, GeometryRaytraceCtx& ctx)
{
    static_cast<const GasGridTree*>(grid)->cell_ray_hit_nearest(eval, shader, ctx, cell);
}

void GasGridTree::grid_cell_frustum_hit_callback(void* grid, const unsigned& cell, const CtxEval& eval,
                                                 CtxShader& shader, GeometryFrustumCtx& ctx)
{
    static_cast<const GasGridTree*>(grid)->cell_frustum_hit(eval, shader, ctx, cell);
}

void GasGridTree::grid_cell_ray_frustum_hit_callback(void* grid, const unsigned& cell, const CtxEval& eval,
                                                     CtxShader& shader, GeometryRayFrustumCtx& ctx)
{
    static_cast<const GasGridTree*>(grid)->cell_ray_frustum_hit(eval, shader, ctx, cell);
}
