/*
 * Places many instances of geometries in one tree, so that a ray or frustum query walks the
 * instances first and each geometry second. create copies its tables and runs build, which
 * collects leaf nodes per item on worker threads, boxes them through the item matrices and builds
 * a tree over the boxes. A leaf number leads through the leaf and placed tables to an item, its
 * matrices and its geometry structure. A leaf hit moves the query into item space, runs the
 * geometry from the leaf's node and brings the results back. Geometry structures are built on
 * first request and shared through slots; motion slots hold a moving tree and matrices per sample.
 * create must finish before queries start, since it replaces tables they read without a lock.
 */
#include "qd_accel/gas_geometry_pack.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include <emmintrin.h>

#include "private/gas_float_box.h"
#include "private/gas_instancing.h"
#include "private/gas_motion_slots.h"
#include "qd_appcore/app_base.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_evalctx/ctx_motion_blur.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_intersection_map.h"
#include "qd_geom/geometry_object.h"
#include "qd_modules/module_displacement.h"
#include "qd_of/of_app.h"
#include "qd_of/of_object_factory.h"

using gas_instancing::Mat;

namespace {

typedef GasMotionSlots<GasGeometryPack::MotionData, GasGeometryPack> Slots;
typedef GasLeafCallbacks<GasGeometryPack> Leaves;

// Does nothing without a bar. The bar is detached from the main thread because the tasks step it
// from worker threads. A step count of zero leaves the bar's own count untouched.
void begin_task(AppProgressBar* bar, const char* name, const float& weight, const unsigned& steps)
{
    if (!bar) return;
    bar->begin_task(CoreString(name), weight, false);
    bar->detach_from_main_thread();
    if (steps) bar->set_step_count(steps);
}

// The worker's own context of the build's evaluation.
const CtxEval& worker_ctx(const CtxEval& eval, const unsigned& thread_index)
{
    // Gives each worker a context of its own, created on first use. An index beyond the context's
    // thread count, or a creation that yields null, falls back to the shared build context, so
    // callers get a usable reference either way.
    if (thread_index < eval.get_thread_count()) {
        CtxEval* own = eval.get_thread_ctx(thread_index);
        if (!own) own = eval.create_thread_ctx(thread_index);
        if (own) return *own;
    }
    return eval;
}

// A displaced item's box in its own space: the shells move each vertex
// along its normal by up to the bound's length, whichever way the normal
// points, so every axis grows by that length (an axis's own component
// alone leaves a slanted or other-axis move outside).
RUzuzBbox3<float> grow(const RUzuzBbox3<float>& box, const RUzuzVec3<double>& bound)
{
    // A bound of (3, 4, 0) gives a reach of 5, so a box from 1 to 2 on some axis becomes -4 to 7.
    // The sums are made in double and then narrowed with below for the minimum and above for the
    // maximum, so that rounding to float does not shrink the box.
    const double reach = std::sqrt(bound.x * bound.x + bound.y * bound.y + bound.z * bound.z);
    RUzuzBbox3<float> out;
    for (unsigned a = 0; a < 3; ++a) {
        out.min[a] = gas_float_box::below(double(box.min[a]) - reach);
        out.max[a] = gas_float_box::above(double(box.max[a]) + reach);
    }
    return out;
}

// Query contexts hold the descriptor through a const pointer, while a leaf has to record its item
// in it. Writing through the result is defined only when the descriptor object itself was not
// declared const.
GeometryObjectDescriptor* writable(const GeometryObjectDescriptor* desc)
{
    return const_cast<GeometryObjectDescriptor*>(desc);
}

// Destroys a bar (never deletes it) when its build ends, thrown or not.
struct BarDestroyer {
    void operator()(AppProgressBar* bar) const { bar->destroy(); }
};

// Ones on the diagonal and +0 elsewhere, compared by bits: a -0 entry or
// translation changes the signs of zero results.
bool is_identity_bits(const Mat& m)
{
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c) {
            const double e = m.m[r][c];
            // The comparison e != 0.0 lets -0 pass because -0 equals +0, so the sign bit is tested
            // separately. A NaN entry fails the comparison on or off the diagonal.
            if (r == c ? e != 1.0 : (e != 0.0 || std::signbit(e))) return false;
        }
    return true;
}

// Whether the identity product of a ray is the ray with its origin plus
// +0 (a -0 coordinate comes out +0): it is when every coordinate is finite
// (0 x inf or a NaN would make NaN of a neighbouring axis) and no direction
// coordinate is -0 (the sum of zeros is -0 only when all are). The source's
// inverse direction, 1 / d, is -inf exactly for a -0 (or a negative d too
// small for its reciprocal, which takes the product for nothing).
bool identity_carries(const RUzuzBasicRay& ray)
{
    const RUzuzVec3<double>& o = ray.get_origin();
    const RUzuzVec3<double>& d = ray.get_direction();
    const RUzuzVec3<double>& inverse = ray.get_inverse_direction();
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffll));
    const __m128d top = _mm_set1_pd(DBL_MAX);
    // The six coordinates fill three pairs: origin x and y, then origin z with direction x, then
    // direction y and z. Which lane holds which coordinate does not matter, since the result
    // demands that both lanes pass in all three tests.
    const __m128d a = _mm_loadu_pd(&o.x);
    const __m128d b = _mm_set_pd(d.x, o.z);
    const __m128d c = _mm_loadu_pd(&d.y);
    // Clearing the sign bit gives the magnitude, and comparing it with DBL_MAX rejects infinities.
    // A NaN is rejected too, because an ordered comparison with NaN is false.
    const __m128d finite =
        _mm_and_pd(_mm_and_pd(_mm_cmple_pd(_mm_and_pd(a, magnitude), top), _mm_cmple_pd(_mm_and_pd(b, magnitude), top)),
                   _mm_cmple_pd(_mm_and_pd(c, magnitude), top));
    const __m128d low = _mm_set1_pd(-HUGE_VAL);
    // The z test works on the low lane alone. Its upper lane comes from _mm_load_sd, which sets it
    // to zero, so the OR keeps the y result there unchanged.
    const __m128d negative_zero =
        _mm_or_pd(_mm_cmpeq_pd(_mm_loadu_pd(&inverse.x), low), _mm_cmpeq_sd(_mm_load_sd(&inverse.z), low));
    // Both mask bits must be set, hence 3. One infinite coordinate or one -0 direction clears at
    // least one bit, and the ray then takes the full matrix product.
    return _mm_movemask_pd(_mm_andnot_pd(negative_zero, finite)) == 3;
}

}  // namespace

// ---- motion slots ---------------------------------------------------------

void GasGeometryPack::bind_motion_slot(MotionData& data)
{
    // The user pointer is the slot, not the pack, because a motion leaf needs the slot's matrices
    // and sample count as well. The motion tree takes a third callback, for nearest hits with
    // motion vectors, which the static tree does not have.
    data.m_tree.set_leaf_raytrace_callbacks(
        &Leaves::motion_ray_hit<&GasGeometryPack::leaf_ray_hit, LeafKind::ALL_HITS>,
        &Leaves::motion_ray_hit<&GasGeometryPack::leaf_ray_hit, LeafKind::NEAREST>,
        &Leaves::motion_ray_hit<&GasGeometryPack::leaf_ray_hit, LeafKind::NEAREST_VECTORS>, &data);
}

// ---- tasks ----------------------------------------------------------------

void GasGeometryPack::CheckTask::run(const unsigned int& thread_index)
{
    const CtxEval& eval = worker_ctx(*m_eval, thread_index);
    const GasGeometryPack& pack = *m_pack;
    // Tasks cover disjoint item ranges and write just the lists of their own items, so the lists
    // need no lock. An item that fails one of the tests keeps an empty list.
    for (unsigned i = m_begin; i < m_end; ++i) {
        // This test comes first because the lines below index the geometry and matrix tables
        // without a bounds check.
        if (pack.has_entries(i)) {
            const GeometryObject* base = pack.m_base_geometries[pack.geometry_index(i)];
            if (base && base->get_primitive_count() != 0 && gas_instancing::is_placeable(pack.m_matrices[i])) {
                if (pack.is_displaced(i)) {
                    // A displaced item becomes a single leaf at node 0. Its box is the whole grown
                    // geometry box, so splitting it into several nodes would give each of them the
                    // same box.
                    m_lists[i].add(0u);
                } else if (const GasGeometry* gas = pack.get_geometry_gas(eval, i)) {
                    gas->get_island_nodes(m_lists[i], m_threshold);
                }
            }
        }
        if (m_progress_bar) m_progress_bar->step(i + 1);
    }
}

// Runs after the leaf tables are complete. Placed item p owns the boxes from its first leaf f to f
// plus its leaf count minus 1, so tasks over different placed items write to separate parts of the
// box array.
void GasGeometryPack::BboxTask::run(const unsigned int& thread_index)
{
    const CtxEval& eval = worker_ctx(*m_eval, thread_index);
    const GasGeometryPack& pack = *m_pack;
    for (unsigned p = m_begin; p < m_end; ++p) {
        const unsigned i = pack.m_placed_items[p];
        const unsigned f = pack.m_placed_first_leaf[p];
        pack.compute_leaf_bboxes(eval, i, pack.m_matrices[i], false, 0.0, f, pack.m_placed_leaf_counts[p],
                                 m_bboxes + f);
        if (m_progress_bar) m_progress_bar->step(p + 1);
    }
}

// ---- GasGeometryPack --------------------------------------------------------

GasGeometryPack::GasGeometryPack() : m_motion(*this) {}

GasGeometryPack::~GasGeometryPack() = default;

// Does nothing, and its address serves as a marker: leaf_ray_hit compares a callback with it and
// leaves out the call.
void GasGeometryPack::default_pre_hit(const CtxEval&, GeometryRaytraceCtx&, void*) {}

// A null callback keeps the function set before, while the user pointer is replaced in both cases.
// The callback is used when a motion slot is rebuilt, so a slot that is already current keeps its
// matrices.
void GasGeometryPack::set_matrices_callback(MatricesCallback callback, void* user)
{
    m_matrices_user_data = user;
    if (callback) m_matrices_callback = callback;
}

// Tells whether each table lookup for item i stays in range. The order matters: the item's own
// indices are checked before the shading and geometry slots, which are derived for that item.
// Items that fail are left out of the leaf tables, which lets the query code use the tables
// without repeating these checks.
bool GasGeometryPack::has_entries(const unsigned& i) const
{
    if (i >= m_matrices.get_count() || i >= m_inverse_matrices.get_count()) return false;
    if (i >= m_numbering_indices.get_count() || m_numbering_indices[i] >= m_numbering_geometries.get_count())
        return false;
    if (i >= m_geometry_indices.get_count() || m_geometry_indices[i] >= m_base_geometries.get_count()) return false;
    if (shading_slot(i) >= m_shading_group_offsets.get_count()) return false;
    if (m_displacement && i >= m_item_group_flags.get_count()) return false;
    // The slot count is the number of items' flag lists with displacement and the number of base
    // geometries without, so it has to be set before this function is called.
    return gas_slot(i) < m_gas_slot_count;
}

bool GasGeometryPack::is_displaced(const unsigned& item) const
{
    return m_displacement && item < m_displaced.get_count() && m_displaced[item];
}

RUzuzVec3<double> GasGeometryPack::get_displacement_bound(const unsigned& item) const
{
    return item < m_displacement_bounds.get_count() ? m_displacement_bounds[item] : RUzuzVec3<double>();
}

bool GasGeometryPack::is_shading_slot_visible(const unsigned& slot) const
{
    // Just an explicit false hides a slot. An empty table, or a slot beyond its end, means
    // visible, so callers may pass no visibilities at all.
    return m_visibilities.get_count() == 0 || slot >= m_visibilities.get_count() || m_visibilities[slot];
}

GasGeometryPack::PreHitCallback GasGeometryPack::pre_hit_of(const unsigned& geometry) const
{
    // A geometry without an entry has no pre-hit callback, and leaf_ray_hit accepts the null.
    return geometry < m_pre_hit_callbacks.get_count() ? m_pre_hit_callbacks[geometry] : nullptr;
}

void GasGeometryPack::create(OfApp& app, CoreBasicArray<GeometryObject*> numbering_geometries,
                             CoreBasicArray<GeometryObject*> base_geometries,
                             CoreBasicArray<GeometryObject*> replacement_geometries,
                             CoreBasicArray<GeometryObject*> additional_geometries,
                             const CoreBasicArray<unsigned int>& numbering_indices,
                             const CoreBasicArray<unsigned int>& geometry_indices,
                             const CoreBasicArray<unsigned int>& shading_group_offsets,
                             const CoreBasicArray<Matrix>& matrices, const CoreBasicArray<Matrix>& inverse_matrices,
                             const CoreBasicArray<bool>& visibilities,
                             const CoreBasicArray<PreHitCallback>& pre_hit_callbacks,
                             CoreBasicArray<CoreVector<unsigned int>> group_flags,
                             const CoreBasicArray<ModuleDisplacement*>& displacements,
                             const bool& merge_shading_groups, AppProgressBar* bar)
{
    m_merge_shading_groups = merge_shading_groups;
    m_matrices = matrices;
    m_inverse_matrices = inverse_matrices;
    m_visibilities = visibilities;
    m_pre_hit_callbacks = pre_hit_callbacks;
    m_numbering_indices = numbering_indices;
    m_geometry_indices = geometry_indices;
    m_shading_group_offsets = shading_group_offsets;
    m_numbering_geometries = numbering_geometries;
    m_base_geometries = base_geometries;
    m_replacement_geometries = replacement_geometries;
    m_additional_geometries = additional_geometries;
    m_item_group_flags = group_flags;
    // Has to be set before the loop below, since has_entries checks the flag lists in this mode
    // alone, and before build, which chooses leaves and boxes by it.
    m_displacement = true;

    const unsigned n = m_matrices.get_count();
    m_displacement_bounds.clear();
    m_displacement_bounds.set_count(n);
    m_displaced.clear();
    m_displaced.set_count(n);
    // Dropping the slots destroys the geometry structures of an earlier create, so pointers handed
    // out by get_geometry_gas end here. Releasing them before the new array is allocated avoids
    // holding both at once.
    m_gas_slots.reset();
    m_gas_slot_count = m_item_group_flags.get_count();
    m_gas_slots = std::make_unique<GasSlot[]>(m_gas_slot_count);
    for (unsigned i = 0; i < n; ++i) {
        if (!has_entries(i) || !m_base_geometries[geometry_index(i)]) continue;
        // The item's groups and the offset of its shading slot, as its
        // leaves read them.
        RUzuzVec3<double> bound;
        const unsigned first = m_shading_group_offsets[shading_slot(i)];
        const CoreVector<unsigned int>& flags = m_item_group_flags[i];
        // Flag j belongs to shading group first + j. With an offset of 5 and three flags, the
        // modules of groups 5, 6 and 7 are looked at.
        for (unsigned j = 0; j < flags.get_count(); ++j) {
            const unsigned group = first + j;
            const ModuleDisplacement* module = group < displacements.get_count() ? displacements[group] : nullptr;
            // A group past the end of the displacement list, a null module and a module that is
            // off count alike as not displaced.
            if (!module || module->is_off()) continue;
            // One active module is enough to treat the whole item as displaced, even if its bound
            // is zero.
            m_displaced[i] = true;
            // The bound is the largest value per axis, not a sum: modules with (1, 0, 2) and (0,
            // 3, 1) give (1, 3, 2).
            for (unsigned a = 0; a < 3; ++a) bound[a] = std::max(bound[a], module->get_bound()[a]);
        }
        m_displacement_bounds[i] = bound;
    }
    build(app, bar);
}

void GasGeometryPack::create(OfApp& app, CoreBasicArray<GeometryObject*> numbering_geometries,
                             CoreBasicArray<GeometryObject*> base_geometries,
                             const CoreBasicArray<unsigned int>& numbering_indices,
                             const CoreBasicArray<unsigned int>& geometry_indices,
                             const CoreBasicArray<unsigned int>& shading_group_offsets,
                             const CoreBasicArray<Matrix>& matrices, const CoreBasicArray<Matrix>& inverse_matrices,
                             const CoreBasicArray<bool>& visibilities,
                             const CoreBasicArray<PreHitCallback>& pre_hit_callbacks,
                             const bool& merge_shading_groups, AppProgressBar* bar)
{
    m_merge_shading_groups = merge_shading_groups;
    m_matrices = matrices;
    m_inverse_matrices = inverse_matrices;
    m_visibilities = visibilities;
    m_pre_hit_callbacks = pre_hit_callbacks;
    m_numbering_indices = numbering_indices;
    m_geometry_indices = geometry_indices;
    m_shading_group_offsets = shading_group_offsets;
    m_numbering_geometries = numbering_geometries;
    m_base_geometries = base_geometries;
    // The displacement tables are cleared so that a pack used with displacement before does not
    // keep their contents or count their entries in its memory size.
    m_replacement_geometries.clear();
    m_additional_geometries.clear();
    m_item_group_flags.clear();
    m_displacement_bounds.clear();
    m_displaced.clear();
    m_displacement = false;
    m_gas_slots.reset();
    // Without displacement the slots are counted by base geometry, so items that place the same
    // geometry share one structure. The item that asks first supplies the numbering geometry for
    // it.
    m_gas_slot_count = m_base_geometries.get_count();
    m_gas_slots = std::make_unique<GasSlot[]>(m_gas_slot_count);
    build(app, bar);
}

void GasGeometryPack::build(OfApp& app, AppProgressBar* bar)
{
    const unsigned n = m_matrices.get_count();
    std::vector<RUzuzBbox3<float>> boxes;
    // All tables are emptied up front, so with zero items the code goes on to build a tree over no
    // boxes and still installs the callbacks.
    m_placed_items.clear();
    m_placed_leaf_counts.clear();
    m_placed_first_leaf.clear();
    m_placed_identity.clear();
    m_leaf_nodes.clear();
    m_leaf_placed_items.clear();
    m_visible_item_count = 0;
    if (n > 0) {
        // This context lives for the build alone. The tasks hold a plain pointer to it, so they
        // have to finish before the block ends.
        std::unique_ptr<CtxEval> eval = std::make_unique<CtxEval>(app.get_factory(), app.get_max_thread_count());
        SysThreadTaskManager manager(&app.get_thread_manager());
        // The lower limit of 1 keeps the task count, and with it the divisor below, above zero.
        const unsigned workers = std::max(1u, manager.get_max_thread_count());

        begin_task(bar, "check bundle geometries", 0.4f, n);
        std::vector<CoreVector<unsigned int>> lists(n);
        {
            // Up to four tasks per worker let uneven items spread out. With 8 workers and 100
            // items the count is 32, the chunk is (100 + 31) / 32 = 4, and 25 tasks are made. With
            // 5 items the count is 5 and each task gets one.
            const unsigned count = std::min(4 * workers, n);
            const unsigned chunk = (n + count - 1) / count;
            std::vector<CheckTask> tasks;
            for (unsigned begin = 0; begin < n; begin += chunk) {
                CheckTask task;
                task.m_pack = this;
                task.m_eval = eval.get();
                task.m_lists = lists.data();
                task.m_threshold = n > 1 ? 0.3f : 0.0f;
                task.m_begin = begin;
                task.m_end = std::min(n, begin + chunk);
                task.m_progress_bar = bar;
                tasks.push_back(task);
            }
            gas_instancing::run_tasks(manager, tasks);
        }
        if (bar) bar->end_task();

        // The tables link both directions. If item 0 gives nodes 4 and 7 and item 1 gives node 0,
        // the leaf nodes are 4, 7, 0, the placed item per leaf is 0, 0, 1, the first leaves are 0
        // and 2 and the leaf counts are 2 and 1.
        gas_instancing::make_leaf_tables(lists, m_placed_items, m_placed_leaf_counts, m_placed_first_leaf,
                                         m_leaf_nodes, m_leaf_placed_items);
        const unsigned placed = m_placed_items.get_count();
        const unsigned leaves = m_leaf_nodes.get_count();
        lists.clear();
        // The inverse matrix is the one tested, because it is what carries a ray into the item.
        // The result is kept per placed item so that a leaf hit reads a flag instead of comparing
        // sixteen numbers.
        m_placed_identity.set_count(placed);
        for (unsigned p = 0; p < placed; ++p)
            m_placed_identity[p] = is_identity_bits(m_inverse_matrices[m_placed_items[p]]);
        // Counts visible placed items, not leaves. This is the number a containment query has to
        // reach, and there each item adds at most one hit, through its first leaf.
        for (unsigned p = 0; p < placed; ++p)
            if (is_shading_slot_visible(shading_slot(m_placed_items[p]))) ++m_visible_item_count;
        // The array gets its final size before the tasks take pointers into it; growing it later
        // could move the boxes.
        boxes.resize(leaves);

        // With nothing placed, count would be 0 and the chunk division would divide by zero.
        if (placed > 0) {
            begin_task(bar, "create tree", 0.3f, placed);
            const unsigned count = std::min(4 * workers, placed);
            const unsigned chunk = (placed + count - 1) / count;
            std::vector<BboxTask> tasks;
            for (unsigned begin = 0; begin < placed; begin += chunk) {
                BboxTask task;
                task.m_pack = this;
                task.m_eval = eval.get();
                task.m_bboxes = boxes.data();
                task.m_begin = begin;
                task.m_end = std::min(placed, begin + chunk);
                task.m_progress_bar = bar;
                tasks.push_back(task);
            }
            gas_instancing::run_tasks(manager, tasks);
            if (bar) bar->end_task();
        }
    }

    if (bar) bar->begin_task(CoreString("create tree"), m_displacement ? 0.9f : 0.3f, false);
    // Box k must describe leaf k, because the tree hands that number to the leaf callbacks, which
    // look it up in the leaf tables.
    m_tree.create(boxes.data(), unsigned(boxes.size()), bar);
    typedef GasObjectCallbacks<GasGeometryPack> Callbacks;
    set_raytrace_callbacks(&Callbacks::ray_hit<&GasGeometryPack::static_query, false>,
                           &Callbacks::ray_hit<&GasGeometryPack::motion_query, false>,
                           &Callbacks::ray_hit<&GasGeometryPack::static_query, true>,
                           &Callbacks::ray_hit<&GasGeometryPack::motion_query, true>);
    set_frustum_callback(&frustum_hit_callback);
    // The tree keeps the address of this pack as the user pointer, so the pack must stay where it
    // is while the tree is in use.
    m_tree.set_leaf_raytrace_callbacks(&Leaves::ray_hit<&GasGeometryPack::leaf_ray_hit, LeafKind::ALL_HITS, nullptr>,
                                       &Leaves::ray_hit<&GasGeometryPack::leaf_ray_hit, LeafKind::NEAREST, nullptr>,
                                       this);
    m_tree.set_leaf_frustum_callback(&Leaves::frustum_hit<&GasGeometryPack::leaf_frustum_hit>, this);
    if (bar) bar->end_task();

    // Earlier motion slots were configured on the old tree and indexed by the old placed items, so
    // they must not outlive a rebuild of either.
    Slots::reset(m_motion);
}

// The checked way in, for an item that may lack entries. placed_geometry_gas leaves the check out
// and is meant for items that passed has_entries during build.
const GasGeometry* GasGeometryPack::get_geometry_gas(const CtxEval& eval, unsigned item) const
{
    if (!has_entries(item)) return nullptr;
    return placed_geometry_gas(eval, item);
}

const GasGeometry* GasGeometryPack::placed_geometry_gas(const CtxEval& eval, const unsigned& item) const
{
    // Once built, a load: the leaves ask at every ray.
    if (const GasGeometry* gas = m_gas_slots[gas_slot(item)].gas.load(std::memory_order_acquire)) return gas;
    return build_geometry_gas(eval, item);
}

const GasGeometry* GasGeometryPack::build_geometry_gas(const CtxEval& eval, const unsigned& item) const
{
    GasSlot& slot = m_gas_slots[gas_slot(item)];
    // A throwing build leaves the slot empty and free for the next ask.
    SysThreadLockGuard<SysThreadLock> guard(slot.lock, SysThreadLockBase::DURATION_MEDIUM);
    // The slot is read again under the lock, because another thread may have finished the build
    // while this one waited. Without this second look the structure would be built twice and the
    // first one destroyed while in use.
    GasGeometry* gas = slot.gas.load(std::memory_order_acquire);
    if (!gas) {
        OfObjectFactory* factory = eval.get_object_factory();
        // The bar is null when the context has no object factory. Otherwise the holder destroys it
        // when this block ends, also if create throws.
        const std::unique_ptr<AppProgressBar, BarDestroyer> owned_bar(
            factory ? factory->get_application().create_progress_bar(
                          CoreString(m_displacement ? "Building bundle acceleration structure (Displace on)."
                                                    : "Building bundle acceleration structure."),
                          false, false)
                    : nullptr);
        AppProgressBar* bar = owned_bar.get();
        // The structure is filled in a local holder and reaches the slot after create returns, so
        // other threads cannot see it half built.
        std::unique_ptr<GasGeometry> built = std::make_unique<GasGeometry>();
        const GeometryObject* numbering = m_numbering_geometries[m_numbering_indices[item]];
        const GeometryObject* base = m_base_geometries[geometry_index(item)];
        if (m_displacement) {
            // Replacement and additional geometries are looked up by item, not by geometry index,
            // and an item beyond either list passes null.
            const GeometryObject* replacement =
                item < m_replacement_geometries.get_count() ? m_replacement_geometries[item] : nullptr;
            const GeometryObject* additional =
                item < m_additional_geometries.get_count() ? m_additional_geometries[item] : nullptr;
            built->create(eval, numbering, base, replacement, additional, m_item_group_flags[item], bar);
        } else {
            built->create(eval, numbering, base, bar);
        }
        // Ownership moves first, then the pointer is published. The release store pairs with the
        // acquire load in placed_geometry_gas, so a thread that sees the pointer without the lock
        // also sees the finished contents.
        slot.owned = std::move(built);
        gas = slot.owned.get();
        slot.gas.store(gas, std::memory_order_release);
    }
    return gas;
}

// Writes the boxes of the n leaves starting at f to out[0] through out[n - 1]. The matrix is a
// parameter because a motion rebuild passes the item's matrix at a sample time, while the static
// build passes the stored one; time counts when at_time is set.
void GasGeometryPack::compute_leaf_bboxes(const CtxEval& eval, const unsigned& item, const Matrix& matrix,
                                          const bool& at_time, const double& time, const unsigned& f,
                                          const unsigned& n, RUzuzBbox3<float>* out) const
{
    const bool displaced = is_displaced(item);
    if (displaced) {
        // Grown in the item's own space, where the shells are moved: the
        // item's matrix then carries the reach as it carries the shells.
        const GeometryObject* base = m_base_geometries[geometry_index(item)];
        const RUzuzBbox3<float> box = grow(
            gas_float_box::narrow(at_time ? base->get_bbox_at(eval, time) : base->get_bbox()), m_displacement_bounds[item]);
        for (unsigned k = 0; k < n; ++k) out[k] = box;
    } else {
        const GasGeometry* gas = get_geometry_gas(eval, item);
        // Presents the item's stretch of the leaf node table as an array. The const_cast is there
        // for the constructor's pointer type; the nodes are passed on as const.
        const CoreBasicArray<unsigned int> nodes(const_cast<unsigned*>(m_leaf_nodes.get_data() + f), n);
        // Without a structure each leaf gets a box of a single point, so that every output is
        // still written.
        if (!gas)
            for (unsigned k = 0; k < n; ++k) out[k] = RUzuzBbox3<float>(RUzuzVec3<float>(), RUzuzVec3<float>());
        else if (at_time)
            gas->get_node_bboxes_at(eval, time, nodes, out);
        else
            gas->get_node_bboxes(nodes, out);
    }
    // Up to here the boxes are in item space. They are moved in place, after any displacement
    // growth, so the reach is scaled and turned together with the item.
    for (unsigned k = 0; k < n; ++k) out[k] = gas_instancing::transform_box(out[k], matrix);
}

// ---- queries --------------------------------------------------------------

void GasGeometryPack::static_query(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                                   const bool& nearest) const
{
    if (nearest)
        m_tree.ray_hit_nearest(eval, shader, ctx, true);
    else
        m_tree.ray_hit(eval, shader, ctx, true);
}

void GasGeometryPack::frustum_hit_callback(const GasObject* gas, const CtxEval& eval, CtxShader& shader,
                                           GeometryFrustumCtx& ctx)
{
    const GasGeometryPack& self = *static_cast<const GasGeometryPack*>(gas);
    const GeometryFrustumData* data = ctx.get_data();
    if (data && data->m_gather_mode == GeometryFrustumData::GATHER_MODE_CONTAIN) {
        // Every visible item is expected to count, reached or not, so that a
        // caller comparing the two counts sees the whole pack inside only
        // when each of its items is.
        ctx.m_counted = int32_t(self.m_visible_item_count);
        // The leaves add to this count, so it starts from zero here. With 3 visible items of which
        // 2 are inside, the query ends with 2 hits against 3 expected, and the caller can tell
        // that the pack is not fully contained.
        ctx.m_hit_count = 0;
        ctx.m_missed = false;
    }
    self.m_tree.frustum_hit(eval, shader, ctx, true);
}

void GasGeometryPack::motion_query(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                                   const bool& nearest) const
{
    // Under a tree the rays' motion samples are filled already; at the top
    // nothing filled them, and a context from the pool keeps the last
    // query's.
    if (!ctx.m_instance && ctx.m_motion_samples) shader.m_motion_blur.init_raytrace_ctx(ctx);
    // A context without motion samples does not ask for a slot, so it causes no motion build and
    // continues with the static tree.
    MotionData* data = ctx.m_motion_samples ? get_motion_data(eval, shader.m_motion_blur) : nullptr;
    if (!data || data->m_sample_count == 0) {
        // No slot for this blur: the items where they stand.
        if (nearest)
            m_tree.ray_hit_nearest(eval, shader, ctx, true);
        else
            m_tree.ray_hit(eval, shader, ctx, true);
        return;
    }
    if (nearest)
        data->m_tree.ray_hit_nearest(eval, shader, ctx, true);
    else
        data->m_tree.ray_hit(eval, shader, ctx, true);
}

void GasGeometryPack::leaf_ray_hit(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                                   GeometryRaytraceCtx& ctx, const LeafKind& kind, const MotionData* motion) const
{
    if (leaf >= m_leaf_placed_items.get_count()) return;
    GeometryRaytraceData& parent_data = *ctx.get_data();
    const int32_t first = parent_data.m_first_index;
    const int32_t last = parent_data.m_last_index;
    // The range includes its last ray. A negative start, an empty range or an end at or past the
    // ray count drops the leaf before any ray is touched.
    if (first < 0 || last < first || uint32_t(last) >= parent_data.m_ray_count) return;
    const unsigned p = m_leaf_placed_items[leaf];
    // Leaf to placed item to item: matrices of motion samples and identity flags are stored by p,
    // the tables given to create by i.
    const unsigned i = m_placed_items[p];
    const unsigned g = geometry_index(i);
    const unsigned h = shading_slot(i);
    if (!is_shading_slot_visible(h)) return;
    const GasGeometry* gas = placed_geometry_gas(eval, i);
    if (!gas) return;
    const bool nearest = kind != LeafKind::ALL_HITS;
    // Motion vectors are a variant of the nearest query, so vectors implies nearest.
    const bool vectors = kind == LeafKind::NEAREST_VECTORS;
    GasInstanceFrame* parent_frame = ctx.m_instance;
    // A nearest motion leaf under a level with second matrices keeps them.
    const bool frame_motion = vectors || (motion && nearest && parent_frame && parent_frame->has_motion());

    // The child context points to the frame and the local rays inside this record, so the record
    // has to live until the geometry queries and the path transforms below are done.
    gas_instancing::ScratchRecord scratch(shader);
    GasRaytraceData& record = scratch.get();
    GasInstanceFrame& frame = record.instance_frame;
    // A frame with the room, the parent and the motion already would be
    // left as it is: no call at every ray.
    if (frame.get_capacity() < parent_data.m_ray_count || frame.get_parent() != parent_frame ||
        frame.has_motion() != frame_motion)
        frame.prepare(parent_data.m_ray_count, frame_motion, parent_frame);
    GeometryRaytraceData& child_data = record.raytrace_data;
    // The child starts as a copy of the parent's data, and the lines below replace what differs.
    // The copy has to come first, or it would overwrite them.
    child_data = parent_data;
    // The intersection map is passed on for nearest queries, the ones whose paths are brought back
    // at the end of this function.
    if (!nearest) child_data.m_intersection_map = nullptr;
    GeometryRaytraceCtx& child = child_data.get_ctx();
    child.m_instance = &frame;
    child.m_local_rays = frame.get_local_rays();
    child.m_local_ray_stride = sizeof(RUzuzBasicRay);
    // Offsets add up through nested levels: a slot offset of 5 under a parent offset of 12 makes
    // the geometry's material groups start at 17.
    child.m_material_offset = int32_t(m_shading_group_offsets[h]) + ctx.m_material_offset;
    child.m_instance_level = ctx.m_instance_level + 1;
    // The geometry query begins at this leaf's own node instead of the root, so several leaves of
    // one item each search their part.
    child.m_start_node = m_leaf_nodes[leaf];
    // Recorded before the pre-hit callback and the geometry query, which can then find the item in
    // the descriptor.
    if (GeometryObjectDescriptor* desc = writable(ctx.m_object_desc)) desc->local_geometry_index = i;

    std::vector<char> skipped;
    gas_instancing::LeafPlacement placement;
    if (!motion) {
        placement.matrix = &m_matrices[i];
        placement.inverse = &m_inverse_matrices[i];
    } else {
        placement.moving = true;
        placement.sample_count = motion->m_sample_count;
        // Samples of one placed item lie next to each other. With 3 samples, placed item 2 starts
        // at entry 6. The product is formed in 64 bits so that it cannot wrap.
        placement.samples = motion->m_matrices.get_data() + uint64_t(p) * placement.sample_count;
        // Vector queries take the second matrices from the samples. A nearest leaf that merely has
        // to keep a parent's second matrices blends, and the others carry none.
        placement.dt = vectors        ? gas_instancing::MotionDt::SAMPLE
                       : frame_motion ? gas_instancing::MotionDt::BLEND
                                      : gas_instancing::MotionDt::NONE;
    }
    const bool identity = m_placed_identity[p];
    const auto parent_ray = [&](const unsigned& r) -> const RUzuzBasicRay& { return ctx.get_local_ray(r); };
    // Copying a ray instead of multiplying it needs both conditions: an identity inverse for the
    // item, and a ray for which that product changes nothing but the sign of a zero origin.
    const auto copies = [&](const RUzuzBasicRay& source) { return identity && identity_carries(source); };
    // A false result ends the leaf here, before the pre-hit callback is called and before the
    // geometry is searched.
    if (!gas_instancing::localize_rays(placement, parent_data, first, last, ctx.m_local_frustum, parent_ray, copies,
                                       frame, child, skipped))
        return;

    // The default does nothing: no call for it.
    if (PreHitCallback pre_hit = pre_hit_of(g); pre_hit && pre_hit != &default_pre_hit) pre_hit(eval, ctx, nullptr);
    // Narrows the child's inclusive ray range and then picks one of four queries by static or
    // motion and by nearest or all hits. It may be called several times, once for each stretch
    // between skipped rays.
    const auto run = [&](const int32_t& begin, const int32_t& end) {
        child_data.m_first_index = begin;
        child_data.m_last_index = end;
        if (!motion) {
            if (nearest)
                gas->ray_hit_nearest_static(eval, shader, child);
            else
                gas->ray_hit_static(eval, shader, child);
        } else if (nearest) {
            gas->ray_hit_nearest_motion(eval, shader, child);
        } else {
            gas->ray_hit_motion(eval, shader, child);
        }
    };
    // Without skipped rays, the one run is the whole range.
    if (skipped.empty())
        run(first, last);
    else
        gas_instancing::for_each_run(first, last, skipped, run);

    // The geometry worked in item space, so its paths are brought into this pack's space with the
    // per-ray matrices of the frame. This has to follow all the runs. In a nested pack, the outer
    // leaf applies its own matrices afterwards.
    if (nearest && parent_data.m_intersection_map) {
        GeometryIntersectionMap& map = *parent_data.m_intersection_map;
        for (int32_t r = first; r <= last; ++r) {
            // The skipped list is indexed by ray number, not by distance from the first ray, and
            // is empty when no ray was skipped.
            if (!skipped.empty() && skipped[unsigned(r)]) continue;
            const unsigned ray = unsigned(r);
            // Motion vectors need the path at a second moment as well, so the frame's second
            // matrix goes along.
            if (vectors)
                map.transform_path(ray, frame.get_matrix_entry(ray).m_matrix, frame.get_matrix_entry_dt(ray).m_matrix,
                                   ctx.m_instance_level);
            else
                map.transform_path(ray, frame.get_matrix_entry(ray).m_matrix, ctx.m_instance_level);
        }
    }
}

void GasGeometryPack::leaf_frustum_hit(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                                       GeometryFrustumCtx& ctx) const
{
    if (leaf >= m_leaf_placed_items.get_count()) return;
    GeometryFrustumData* parent_data = ctx.get_data();
    if (!parent_data || !ctx.get_local_frustum()) return;
    const int32_t mode = parent_data->m_gather_mode;
    // Modes outside 0 to 3 end here, which leaves the default branch of the switch below with the
    // in-range modes that have no case of their own.
    if (mode < 0 || mode > 3) return;
    const unsigned p = m_leaf_placed_items[leaf];
    const unsigned i = m_placed_items[p];
    const unsigned h = shading_slot(i);
    if (!is_shading_slot_visible(h)) return;
    const GasGeometry* gas = placed_geometry_gas(eval, i);
    if (!gas) return;
    const Mat& m = m_matrices[i];

    gas_instancing::ScratchRecord scratch(shader);
    GasRaytraceData& record = scratch.get();
    GeometryFrustumData& child_data = record.frustum_data;
    child_data = *parent_data;
    // Both matrices are handed over to express the frustum in item space. The result is stored in
    // the scratch record, which the child context points to during the query.
    gas_instancing::transform_frustum_box(*ctx.get_local_frustum(), m, m_inverse_matrices[i],
                                          record.local_frustum_box);
    GeometryFrustumCtx& child = child_data.get_ctx();
    child.m_object_desc = ctx.m_object_desc;
    child.m_local_frustum = &record.local_frustum_box;
    child.m_caller_values = ctx.m_caller_values;
    // As for rays, material offsets add up over nested levels and the level grows by one.
    child.m_caller_values.m_material_offset = int32_t(m_shading_group_offsets[h]) + ctx.m_caller_values.m_material_offset;
    child.m_caller_values.m_instance_level = ctx.m_caller_values.m_instance_level + 1;
    child.m_caller_values.m_start_node = m_leaf_nodes[leaf];

    switch (mode) {
    case GeometryFrustumData::GATHER_MODE_OVERLAP:
        gas->frustum_hit(eval, shader, child);
        // A leaf adds at most one hit, however many primitives the geometry reports.
        if (child.m_hit_count != 0) ctx.m_hit_count += 1;
        break;
    case GeometryFrustumData::GATHER_MODE_CONTAIN:
        // The query covers the whole item: only its first leaf asks it.
        if (leaf != m_placed_first_leaf[p]) break;
        gas->frustum_hit(eval, shader, child);
        // The item counts as inside when the geometry hit everything it expected: 12 of 12 adds
        // one, 11 of 12 adds nothing.
        if (child.m_hit_count == child.m_counted) ctx.m_hit_count += 1;
        // Once one item reports a miss, the flag stays set for the rest of the query.
        ctx.m_missed = ctx.m_missed || child.m_missed;
        break;
    default: {
        CoreVector<GeometryVertex>* points = parent_data->m_points;
        // Remembers where this leaf's points begin. If the list holds 10 points before the query
        // and 14 after, entries 10 to 13 are moved out of item space, while the earlier ones were
        // handled by their own leaves and must not be moved twice.
        const unsigned before = points ? points->get_count() : 0u;
        gas->frustum_hit(eval, shader, child);
        if (points)
            for (unsigned k = before; k < points->get_count(); ++k)
                (*points)[k].m_position = m.transform_point((*points)[k].m_position);
        break;
    }
    }
}

// ---- motion ---------------------------------------------------------------

GasGeometryPack::MotionData* GasGeometryPack::get_motion_data(const CtxEval& eval, const CtxMotionBlur& blur) const
{
    return Slots::get(m_motion, *this, eval, blur);
}

void GasGeometryPack::update_motion_blur(const CtxEval& eval, const CtxMotionBlur& blur, MotionData& data) const
{
    // The lambda holds the work of a rebuild, and the result tells whether this call did it. The
    // sample matrices and the motion tree are filled together, because a leaf hit combines the
    // two.
    const bool rebuilt = Slots::rebuild(data, blur, [&] {
        const unsigned n = m_matrices.get_count();
        const unsigned samples = blur.get_sample_count();
        data.m_matrices.clear();
        // Sized for all items, although rows are written for placed ones, which cannot be more
        // numerous. The entry for placed item p and sample s is p * samples + s, the layout
        // leaf_ray_hit reads.
        data.m_matrices.set_count(n * samples);
        data.m_tree.configure(&m_tree, samples);
        if (n * samples == 0) return;
        // A working copy that starts with the static matrices and is reused from sample to sample.
        // An item the callback does not write keeps its matrix from the sample before.
        CoreArray<Matrix> at(m_matrices);
        const auto fill = [&](const unsigned& s, const double& time, RUzuzBbox3<float>* boxes) {
            // Without a callback the items stay where create put them.
            if (m_matrices_callback) m_matrices_callback(m_matrices_user_data, time, at.get_data());
            for (unsigned p = 0; p < m_placed_items.get_count(); ++p) {
                const unsigned i = m_placed_items[p];
                const unsigned f = m_placed_first_leaf[p];
                data.m_matrices[p * samples + s] = at[i];
                // Computed with the matrix and the geometry at the same time, so the box covers
                // both the item's movement and the geometry's own.
                compute_leaf_bboxes(eval, i, at[i], true, time, f, m_placed_leaf_counts[p], boxes + f);
            }
        };
        // The start time is given relative to the frame time: a begin of 9.75 with a frame time of
        // 10 gives -0.25.
        Slots::set_samples(data, blur, blur.get_frame_begin() - blur.get_frame_time(), m_leaf_nodes.get_count(), fill);
    });
    // Announced by the thread that rebuilt; the others found the slot current and changed no
    // memory.
    if (rebuilt) advert_memory_changed();
}

// ---- boxes and memory -------------------------------------------------------

RUzuzBbox3<double> GasGeometryPack::get_bbox() const { return gas_instancing::widen(m_tree.get_bbox()); }

// One sample, or a time past the last span, gives the static box.
RUzuzBbox3<double> GasGeometryPack::get_bbox_at(const CtxEval& eval, const double& time) const
{
    return Slots::get_bbox_at(m_motion, *this, m_tree, eval, time, Slots::Ends::STATIC);
}

void GasGeometryPack::get_node_bboxes(const CoreBasicArray<unsigned int>& nodes, RUzuzBbox3<float>* out) const
{
    m_tree.get_node_bboxes(nodes, out);
}

void GasGeometryPack::get_island_nodes(CoreVector<unsigned int>& out, const float& threshold) const
{
    m_tree.get_island_nodes(out, threshold);
}

void GasGeometryPack::get_node_bboxes_at(const CtxEval& eval, const double& time,
                                         const CoreBasicArray<unsigned int>& nodes, RUzuzBbox3<float>* out) const
{
    const CtxShader* shader = eval.get_shader_ctx();
    const MotionData* data = shader ? get_motion_data(eval, shader->m_motion_blur) : nullptr;
    // Falls back to the static boxes when there is no shader context or slot, when fewer than two
    // samples leave nothing to interpolate, or when the tree is empty.
    if (!data || data->m_tree.get_sample_count() < 2 || m_tree.is_empty()) {
        get_node_bboxes(nodes, out);
        return;
    }
    unsigned sample = 0;
    double fraction = 0.0;
    // Turns the time into a span and a position within it. Sample 2 with fraction 0.25 means a
    // quarter of the way from sample 2 to sample 3.
    shader->m_motion_blur.get_time_sampling().get_span(time, sample, fraction);
    data->m_tree.get_node_bboxes(sample, float(fraction), nodes, out);
}

unsigned long long GasGeometryPack::get_memory_size() const
{
    uint64_t size = sizeof(GasGeometryPack);
    // Uses capacity instead of count, so reserved but unused room is included.
    const auto bytes = [](const auto& array) { return uint64_t(array.get_capacity()) * sizeof(array[0]); };
    size += bytes(m_numbering_geometries) + bytes(m_base_geometries) + bytes(m_replacement_geometries) +
            bytes(m_additional_geometries) + bytes(m_numbering_indices) + bytes(m_geometry_indices) +
            bytes(m_shading_group_offsets) + bytes(m_matrices) + bytes(m_inverse_matrices) + bytes(m_item_group_flags) +
            bytes(m_displacement_bounds) + bytes(m_visibilities) + bytes(m_displaced) + bytes(m_placed_items) +
            bytes(m_placed_leaf_counts) + bytes(m_placed_first_leaf) + bytes(m_placed_identity) + bytes(m_leaf_nodes) +
            bytes(m_leaf_placed_items) + bytes(m_pre_hit_callbacks);
    // The vector objects themselves are part of the table's bytes above; this adds the storage
    // each one holds.
    for (unsigned i = 0; i < m_item_group_flags.get_count(); ++i)
        size += uint64_t(m_item_group_flags[i].get_capacity()) * sizeof(unsigned);
    size += uint64_t(m_gas_slot_count) * sizeof(GasSlot);
    // Walks slots, not items, so a shared structure is counted once. Slots that were not asked for
    // yet add nothing, so the size can grow after create.
    for (unsigned s = 0; s < m_gas_slot_count; ++s)
        if (const GasGeometry* gas = m_gas_slots[s].gas.load(std::memory_order_acquire)) size += gas->get_memory_size();
    // The tree object is a member and already inside sizeof(GasGeometryPack), so its fixed size is
    // taken off again.
    size += m_tree.get_memory_size() - sizeof(GasTree);
    // The sample matrices belong to this pack's slots, so their bytes are supplied through the
    // lambda.
    size += Slots::get_memory_size(m_motion, [&](const MotionData& data) { return bytes(data.m_matrices); });
    return size;
}
