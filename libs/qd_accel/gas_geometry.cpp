/*
 * Builds a grid over the bounding boxes of a geometry's primitives and answers ray, frustum and
 * box queries on it. create() sorts the primitives by shading group, draws each group from a base
 * or a replacement geometry, with an additional one on top if asked, and leaves a table that turns
 * a leaf number back into geometry and primitive. A query walks the static grid, or a motion tree
 * rebuilt on demand when its blur key has changed; for rays and frustums the tree calls back per
 * leaf, where the shading records decide whether the primitive is intersected. create() has to
 * come before the queries, since the motion trees are configured from the static grid and share
 * its leaf numbers. Tree memory is tallied in atomics, as several threads may rebuild slots during
 * rendering.
 */
#include "qd_accel/gas_geometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "private/gas_float_box.h"
#include "private/gas_motion_slots.h"
#include "qd_appcore/app_base.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_evalctx/ctx_motion_blur.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_object.h"
#include "qd_geom/geometry_point_cloud.h"
#include "qd_modules/module_material.h"
#include "qd_modules/module_scene_object.h"
#include "qd_modules_helpers/ctx_helpers.h"
#include "qd_of/of_app.h"
#include "qd_of/of_object_factory.h"
#include "qd_shading_vars/shading_variables_ctx.h"

namespace {

// Has static storage because first_source returns a reference, which must stay valid when there is
// no descriptor or its path is empty.
const GeometrySourceEntry s_no_source;

// The entry the shading records are looked up for: the first of the path.
const GeometrySourceEntry& first_source(const GeometryObjectDescriptor* desc)
{
    return desc && desc->scene_objects.get_count() ? desc->scene_objects[0] : s_no_source;
}

// The ray-trace descriptor is handed on read-only, but the handle is the
// one that fills in which geometry, group and identifier a hit belongs to.
GeometryObjectDescriptor* writable(const GeometryObjectDescriptor* desc)
{
    return const_cast<GeometryObjectDescriptor*>(desc);
}

// A group without a material can show up as a null pointer or as the shared empty marker, so both
// are tested before the pointer is used as a material.
bool has_material(const ShadingGroupLinks& links)
{
    return links.material && links.material != ShadingGroupLinks::material_empty;
}

// The shading records a frustum query's ray type selects in the shader.
const SceneObjectShading* frustum_shading(const CtxShader& shader, const GeometryFrustumCtx& ctx)
{
    const GeometryFrustumData* data = ctx.get_data();
    if (!data) return nullptr;
    // The cast to unsigned lets one comparison turn down negative types as well: -1 becomes a huge
    // number and fails the range test below.
    const unsigned type = static_cast<unsigned>(data->m_ray_type);
    return type < CtxGas::s_type_count ? shader.get_gas_ctx(data->m_ray_type).get_shading() : nullptr;
}

// Previz rays show an object with wireframe flag 0 as its wires, unless an
// outer level already filters them. The scene object's flag turns down
// nearly every query; the ray's type and the filters are asked after it.
[[gnu::always_inline]] inline bool object_wants_wireframe(const GeometryRaytraceCtx& ctx)
{
    const GeometryObjectDescriptor* desc = ctx.m_object_desc;
    if (!desc || desc->scene_objects.get_count() == 0) return false;
    // Takes the last entry of the path, whereas the shading lookup goes by the first one. The
    // count was tested above, so the subtraction can't wrap.
    const ModuleSceneObject* object = desc->scene_objects[desc->scene_objects.get_count() - 1].object;
    return object && object->get_wireframe_flag() == 0;
}

bool ray_wants_wireframe(const GeometryRaytraceCtx& ctx)
{
    if (ctx.get_ray_count() == 0 || !ctx.get_world_rays()) return false;
    // The first ray speaks for the whole packet. The filter test that follows keeps a nested level
    // from pushing the wire filter a second time.
    if (ctx.get_world_ray(0).get_type() != RUzuzRay::TYPE_PREVIZ) return false;
    return !ctx.has_intersection_filter(&CtxHelpers::filter_wireframes_callback);
}

bool wants_wireframe(const GeometryRaytraceCtx& ctx)
{
    return object_wants_wireframe(ctx) && ray_wants_wireframe(ctx);
}

// The default context's variables, asked for once: every primitive without
// shading variables of its own takes them.
const ShadingVariableAccessor* default_variables()
{
    // A local static is initialised once, even when several threads arrive together. Later calls
    // return that same pointer, so the default context's variables have to stay where they are.
    static const ShadingVariableAccessor* const s_variables = ShadingVariablesCtx::get_default_ctx().get_variables();
    return s_variables;
}

// The shading opacity a primitive of material takes.
float shading_opacity(const GeometryRaytraceCtx& ctx, const ModuleMaterial* material)
{
    const GeometryRaytraceData& data = *ctx.get_data();
    // Mode 0 gives 0 and mode 1 gives 1 without a look at the material. Other modes ask the
    // material, and fall back to 1 when there is no material or no valid first ray.
    const uint32_t mode = data.m_opacity_mode;
    if (mode == 0) return 0.0f;
    if (mode == 1 || material == ShadingGroupLinks::material_empty || !material) return 1.0f;
    const int32_t first = data.m_first_index;
    if (first < 0 || first > data.m_last_index || !data.m_world_rays) return 1.0f;
    const unsigned type = static_cast<unsigned>(data.m_world_rays[first].get_type());
    // Example: for ray type 3 and mask 8, bit 3 is set, so a reduction of 0.25 gives 0.75. A type
    // whose bit is clear gives 1. The test against 32 comes first because shifting a 32-bit mask
    // by 32 or more is undefined.
    if (type < 32 && ((material->get_ray_type_mask() >> type) & 1u)) return 1.0f - material->get_opacity_reduction();
    return 1.0f;
}

// The grid's query of a ray whose object may show as wires: under the wire
// filter when the ray wants it, its record on this frame for the traversal.
[[gnu::noinline]] void wired_grid_query(const GasGridTree& grid, const CtxEval& eval, CtxShader& shader,
                                        GeometryRaytraceCtx& ctx, const bool nearest)
{
    // The caller has already asked the object's half of wants_wireframe, so just the ray's half is
    // left to test here.
    const bool filtered = ray_wants_wireframe(ctx);
    CtxHelpers::WireframeFilterData wires;
    if (filtered) {
        wires.m_nearest = nearest;
        ctx.push_intersection_filter(&CtxHelpers::filter_wireframes_callback, wires);
    }
    if (nearest)
        grid.ray_hit_nearest(eval, shader, ctx);
    else
        grid.ray_hit(eval, shader, ctx);
    // The filter refers to a record on this frame, so it has to come off before the function
    // returns, and just when it was pushed above.
    if (filtered) ctx.pop_intersection_filter();
}

// A static query: inline in its callbacks, so that without wires the grid's
// call is their last and takes no frame.
[[gnu::always_inline]] inline void static_grid_query(const GeometryObject* geometry, const GasGridTree& grid,
                                                     const CtxEval& eval, CtxShader& shader,
                                                     GeometryRaytraceCtx& ctx, const bool nearest)
{
    // Names the geometry the whole object was built from. The leaf callback later adds the source
    // geometry that was really hit, as deformed_geometry.
    if (GeometryObjectDescriptor* desc = writable(ctx.m_object_desc)) desc->base_geometry = geometry;
    ctx.m_motion_mode = 0;
    if (object_wants_wireframe(ctx))
        wired_grid_query(grid, eval, shader, ctx, nearest);
    else if (nearest)
        grid.ray_hit_nearest(eval, shader, ctx);
    else
        grid.ray_hit(eval, shader, ctx);
}

}  // namespace

// ---- MotionData --------------------------------------------------------------

GasGeometry::MotionData::MotionData(GasGeometry& owner) : m_owner(&owner)
{
    // The tree gets the same ray callback and user pointer as the static grid, so a leaf number
    // must mean the same primitive in both. The owner's address is kept, so the owner must not
    // move while the slot lives.
    m_tree.set_leaf_bbox_callbacks(&GasGeometry::get_leaf_bboxes_at, &owner, false);
    m_tree.set_leaf_raytrace_callbacks(&GasGeometry::primitive_ray_hit_callback,
                                       &GasGeometry::primitive_ray_hit_callback,
                                       &GasGeometry::primitive_ray_hit_callback, &owner);
    owner.add_tree_memory(int64_t(get_tree_memory()));
}

GasGeometry::MotionData::~MotionData() { retire(); }

// Takes this tree's bytes off the owner's tally. The flag makes it work once: if it is called
// ahead of destruction, the destructor's call does nothing and the bytes are not subtracted twice.
void GasGeometry::MotionData::retire()
{
    if (m_retired) return;
    m_retired = true;
    m_owner->add_tree_memory(-int64_t(get_tree_memory()));
}

uint64_t GasGeometry::MotionData::get_tree_memory() const
{
    // The tree object itself lies inside MotionData, which get_memory_size counts with sizeof.
    // Leaving it in here would count it twice.
    return m_tree.get_memory_size() - sizeof(GasGridTreeMotion);
}

// ---- BboxTask -------------------------------------------------------------------

void GasGeometry::BboxTask::run(const unsigned int& thread_index)
{
    // The worker's own context of the evaluation, when it has one.
    const CtxEval* ctx = m_eval;
    // An index beyond the thread count has no context of its own, and creating one may yield null.
    // In both cases the task works with the context it was given.
    if (thread_index < m_eval->get_thread_count()) {
        CtxEval* own = m_eval->get_thread_ctx(thread_index);
        if (!own) own = m_eval->create_thread_ctx(thread_index);
        if (own) ctx = own;
    }
    // m_count goes in as the number of primitives to box and comes out as the number of valid
    // boxes, which create reads after the wait. compute_bboxes holds it by reference, but the
    // assignment happens after it has returned.
    m_count = compute_bboxes(*ctx, m_geometry, m_primitives, m_count, m_offset, m_bboxes, m_out_primitives,
                             m_progress_bar);
}

// ---- GasGeometry ------------------------------------------------------------------

GasGeometry::GasGeometry() : m_motion(*this) {}

// A slot destroyed together with m_motion still calls add_tree_memory on this object, so the
// counters used there must outlive m_motion.
GasGeometry::~GasGeometry() = default;

// Leaves are stored in source order, so two boundaries are enough to find the geometry. With 5
// base, 2 replacement and 3 additional leaves the boundaries are 5 and 7: leaf 4 is base, leaf 6
// replacement, leaf 7 additional. An empty source has equal boundaries and is never picked.
const GeometryObject* GasGeometry::get_geometry(const unsigned& leaf) const
{
    if (leaf < m_replacement_begin) return m_base_geometry;
    if (leaf < m_additional_begin) return m_replacement_geometry;
    return m_additional_geometry;
}

bool GasGeometry::create(const CtxEval& eval, const GeometryObject* geometry, const GeometryObject* base_geometry,
                         AppProgressBar* progress_bar)
{
    const unsigned groups = geometry ? geometry->get_shading_group_names().get_count() : 0u;
    // All-zero flags send every group to the base geometry, so the missing replacement and
    // additional geometries are not needed.
    CoreArray<unsigned int> flags(groups, 0u);
    return create(eval, geometry, base_geometry, nullptr, nullptr, flags, progress_bar);
}

bool GasGeometry::create(const CtxEval& eval, const GeometryObject* geometry, const GeometryObject* base_geometry,
                         const GeometryObject* replacement_geometry, const GeometryObject* additional_geometry,
                         const CoreBasicArray<unsigned int>& group_flags, AppProgressBar* progress_bar)
{
    m_geometry = geometry;
    m_base_geometry = base_geometry;
    m_replacement_geometry = replacement_geometry;
    m_additional_geometry = additional_geometry;
    const unsigned group_count = geometry ? geometry->get_shading_group_names().get_count() : 0u;
    // There must be exactly one flag word per shading group, as the loops below index both by the
    // same number. A mismatch returns false before anything is built.
    if (group_count != group_flags.get_count()) return false;

    AppProgressBar* bar = progress_bar;
    const CoreString no_name;

    // Primitives by shading group. One whose group lies beyond the groups
    // has no list to go to: it gets no leaf and counts as invalid.
    const unsigned primitive_count = geometry ? geometry->get_primitive_count() : 0u;
    std::vector<CoreVector<unsigned int>> lists(group_count);
    unsigned dropped = 0;
    if (bar) {
        // The fractions given to the five begin_task calls in this function, 0.2, 0.1, 0.1, 0.3
        // and 0.3, add up to 1. A new stage has to take its share from the others.
        bar->begin_task(no_name, 0.2f, false);
        bar->set_step_count(primitive_count);
    }
    for (unsigned p = 0; p < primitive_count; ++p) {
        const unsigned group = geometry->get_primitive_shading_group_index(p);
        if (group < group_count)
            lists[group].add(p);
        else
            ++dropped;
        if (bar) bar->step(p + 1);
    }
    if (bar) bar->end_task();

    // Leaves asked per group, the list sizes and whether anything moves.
    m_group_leaf_counts.set_count(group_count);
    unsigned totals[3] = {0, 0, 0};  // base, replacement, additional
    bool animated = false;
    // Just the sources that some group's flags select are asked. An animated geometry that no
    // group uses doesn't switch the object to motion queries.
    const auto moving = [](const GeometryObject* source) { return source && source->is_animated(); };
    if (bar) {
        bar->begin_task(no_name, 0.1f, false);
        bar->set_step_count(group_count);
    }
    for (unsigned g = 0; g < group_count; ++g) {
        const unsigned n = lists[g].get_count();
        // Bit 0 takes the group from the replacement geometry instead of the base; bit 1 adds it
        // from the additional geometry too. A group of 10 primitives with flags 3 gives 10
        // replacement and 10 additional leaves, and a group leaf count of 20.
        const unsigned flags = group_flags[g];
        // Counted before any box is computed, so a primitive dropped later for an invalid box is
        // still included. The frustum query's contain mode sums these counts.
        m_group_leaf_counts[g] = n;
        if (flags & 1u) {
            totals[1] += n;
            animated = animated || moving(m_replacement_geometry);
        } else {
            totals[0] += n;
            animated = animated || moving(m_base_geometry);
        }
        if (flags & 2u) {
            totals[2] += n;
            m_group_leaf_counts[g] += n;
            animated = animated || moving(m_additional_geometry);
        }
        if (bar) bar->step(g + 1);
    }
    if (bar) bar->end_task();

    // The three source lists, each in group order.
    std::vector<unsigned> sources[3];
    for (unsigned k = 0; k < 3; ++k) sources[k].reserve(totals[k]);
    if (bar) {
        bar->begin_task(no_name, 0.1f, false);
        bar->set_step_count(group_count);
    }
    for (unsigned g = 0; g < group_count; ++g) {
        const CoreVector<unsigned int>& list = lists[g];
        const unsigned flags = group_flags[g];
        // The lists hold primitive numbers of m_geometry, yet they are later used to index the
        // base, replacement and additional geometries. All of these must therefore number their
        // primitives alike.
        std::vector<unsigned>& first = sources[(flags & 1u) ? 1 : 0];
        first.insert(first.end(), list.begin(), list.end());
        if (flags & 2u) sources[2].insert(sources[2].end(), list.begin(), list.end());
        lists[g].clear();
        if (bar) bar->step(g + 1);
    }
    if (bar) bar->end_task();
    lists.clear();
    const GeometryObject* const geometries[3] = {m_base_geometry, m_replacement_geometry, m_additional_geometry};
    // A list whose source geometry is missing has nothing to box.
    for (unsigned k = 0; k < 3; ++k)
        if (!geometries[k] && !sources[k].empty()) {
            // Has to happen before the total and the start offsets are taken, or the arrays would
            // keep room for boxes nobody writes. Counting them as dropped brings them into the
            // warning below.
            dropped += unsigned(sources[k].size());
            sources[k].clear();
        }

    const unsigned total = unsigned(sources[0].size() + sources[1].size() + sources[2].size());
    // boxes and m_primitives run in parallel: entry i of both belongs to leaf i. Whatever moves or
    // removes an entry in one must do the same in the other.
    std::vector<RUzuzBbox3<float>> boxes(total);
    m_primitives.clear();
    m_primitives.set_count(total);
    if (bar) {
        bar->begin_task(no_name, 0.3f, false);
        bar->set_step_count(total);
    }
    unsigned valid = 0;
    // Where each source begins before invalid boxes are dropped. Sizes 10, 4 and 6 give 0, 10 and
    // 14.
    const unsigned starts[3] = {0, unsigned(sources[0].size()), unsigned(sources[0].size() + sources[1].size())};
    if (eval.get_thread_index() < eval.get_thread_count()) {
        // Already on a worker: no nested tasks.
        unsigned counts[3];
        unsigned write = 0;
        for (unsigned k = 0; k < 3; ++k) {
            // Writing starts where the previous source's valid boxes ended, so the result is
            // already packed and needs no move afterwards. starts[k] serves just as the progress
            // offset here.
            counts[k] = sources[k].empty()
                            ? 0u
                            : compute_bboxes(eval, geometries[k], sources[k].data(), unsigned(sources[k].size()),
                                             starts[k], boxes.data() + write, m_primitives.get_data() + write, bar);
            write += counts[k];
        }
        m_replacement_begin = counts[0];
        m_additional_begin = counts[0] + counts[1];
        valid = write;
    } else {
        // From here on the tasks step the bar from worker threads.
        if (bar) bar->detach_from_main_thread();
        OfObjectFactory* factory = eval.get_object_factory();
        SysThreadTaskManager manager(factory ? &factory->get_application().get_thread_manager() : nullptr);
        const unsigned workers = std::max(1u, manager.get_max_thread_count());
        // Rounds up to about four runs per worker, so that a slow run doesn't leave the other
        // workers idle for long. With 1000 boxes and 8 workers this is (1000 + 31) / 32 = 32
        // primitives. The sum is done in 64 bits so it can't overflow, and the minimum of 1 keeps
        // the loop below advancing.
        const unsigned run = std::max(1u, unsigned((uint64_t(total) + 4ull * workers - 1) / (4ull * workers)));
        std::vector<BboxTask> tasks;
        unsigned task_list[3] = {0, 0, 0};
        for (unsigned k = 0; k < 3; ++k) {
            const unsigned length = unsigned(sources[k].size());
            // Runs are cut within one source list, because a task has a single geometry for all
            // its primitives.
            for (unsigned first = 0; first < length; first += run) {
                BboxTask task;
                task.m_eval = &eval;
                task.m_geometry = geometries[k];
                task.m_primitives = sources[k].data() + first;
                task.m_offset = starts[k] + first;
                // Input and output use the same offset, so each task writes to a slice of its own
                // and the workers need no lock.
                task.m_bboxes = boxes.data() + task.m_offset;
                task.m_out_primitives = m_primitives.get_data() + task.m_offset;
                task.m_count = std::min(run, length - first);
                task.m_progress_bar = bar;
                tasks.push_back(task);
                ++task_list[k];
            }
        }
        // Tasks are handed over once the vector has stopped growing. The workers write m_count
        // into these very objects, and a later push_back could move them.
        for (BboxTask& task : tasks) manager.add_task(task, false, true);
        manager.wait_until_completed();
        unsigned counts[3] = {0, 0, 0};
        unsigned index = 0;
        unsigned write = 0;
        for (unsigned k = 0; k < 3; ++k)
            for (unsigned t = 0; t < task_list[k]; ++t, ++index) {
                const BboxTask& task = tasks[index];
                // Valid boxes move down over the dropped ones, in input order.
                if (write != task.m_offset) {
                    std::copy(boxes.begin() + task.m_offset, boxes.begin() + task.m_offset + task.m_count,
                              boxes.begin() + write);
                    std::copy(m_primitives.get_data() + task.m_offset,
                              m_primitives.get_data() + task.m_offset + task.m_count, m_primitives.get_data() + write);
                }
                write += task.m_count;
                counts[k] += task.m_count;
            }
        // The boundaries count valid boxes, not requested ones, because get_geometry compares them
        // with leaf numbers after packing.
        m_replacement_begin = counts[0];
        m_additional_begin = counts[0] + counts[1];
        valid = write;
        // total no longer contains the primitives dropped earlier for their group or a missing
        // source, so they are added back for the warning.
        const unsigned asked = total + dropped;
        if (valid < asked)
            CORE_LOG_WARNING("GasGeometry.create: " << (asked - valid) << "/" << asked
                                                    << " bboxes have been removed because of invalid values!\n");
    }
    if (valid < total) {
        boxes.resize(valid);
        m_primitives.set_count(valid);
    }
    if (bar) bar->end_task();
    // Swapping with an empty vector gives the memory back, which clear() would not, and so lowers
    // the peak while the grid is built.
    for (std::vector<unsigned>& list : sources) std::vector<unsigned>().swap(list);

    // The square root of the leaf count, rounded to the nearest integer: 1000 leaves give 31.6 and
    // so 32. An empty geometry still asks for 1.
    const unsigned cells = std::max(1u, unsigned(std::floor(std::sqrt(double(valid)) + 0.5)));
    if (bar) bar->begin_task(no_name, 0.3f, false);
    m_grid.create(boxes.data(), valid, cells, bar);
    if (bar) bar->end_task();

    m_grid.set_leaf_bbox_callbacks(&get_leaf_bboxes, this, false);
    m_grid.set_leaf_raytrace_callbacks(&primitive_ray_hit_callback, &primitive_ray_hit_callback, this);
    m_grid.set_leaf_frustum_callback(&primitive_frustum_hit_callback, this);
    m_grid.set_memory_update_callback(&memory_update_callback, this);
    typedef GasObjectCallbacks<GasGeometry> Callbacks;
    // When no selected source moves, the motion entries get the static query too, and rays never
    // cause a motion slot to be built.
    set_raytrace_callbacks(&Callbacks::ray_hit<&GasGeometry::static_query, false>,
                           animated ? &Callbacks::ray_hit<&GasGeometry::motion_query, false>
                                    : &Callbacks::ray_hit<&GasGeometry::static_query, false>,
                           &Callbacks::ray_hit<&GasGeometry::static_query, true>,
                           animated ? &Callbacks::ray_hit<&GasGeometry::motion_query, true>
                                    : &Callbacks::ray_hit<&GasGeometry::static_query, true>);
    set_frustum_callback(&frustum_hit_callback);

    // Every slot starts over, so the next motion query rebuilds it.
    uint64_t memory = m_grid.get_memory_size() - sizeof(GasGridTree);
    m_motion.update();
    for (unsigned s = 0; s < m_motion.get_count(); ++s) {
        MotionData* data = m_motion.peek(s);
        // The callback comes off first, because the slot's memory is summed directly below and a
        // report from clear() would count the change again. update_motion_blur puts it back.
        data->m_tree.set_memory_update_callback(nullptr, nullptr);
        data->m_tree.clear();
        // 0 marks a slot as not built. This relies on no blur having 0 as its key, since
        // get_motion_data would then take the cleared tree for a finished one.
        data->m_key.store(0, std::memory_order_release);
        memory += data->get_tree_memory();
    }
    // Both counters are overwritten rather than adjusted, so reports that arrived during the build
    // or came from an earlier grid leave no trace.
    m_advertised_memory.exchange(memory);
    m_tree_memory.exchange(memory);
    return true;
}

// Packs the valid boxes at the front of the output and returns their number; both output arrays
// need room for count entries. If primitives 7, 8 and 9 come in and 8 has an invalid box, the
// output is 7 and 9 and the result 2. Progress goes by primitives read, not boxes written.
unsigned GasGeometry::compute_bboxes(const CtxEval& eval, const GeometryObject* geometry, const unsigned* primitives,
                                     const unsigned& count, const unsigned& progress_base, RUzuzBbox3<float>* bboxes,
                                     unsigned* out_primitives, AppProgressBar* progress_bar)
{
    unsigned written = 0;
    for (unsigned i = 0; i < count; ++i) {
        RUzuzBbox3<double> box;
        geometry->compute_primitive_bbox(eval, primitives[i], box);
        RUzuzBbox3<float> narrow;
        if (gas_float_box::narrow_valid(box, narrow)) {
            bboxes[written] = narrow;
            out_primitives[written] = primitives[i];
            ++written;
        }
        if (progress_bar) progress_bar->step(progress_base + i + 1);
    }
    return written;
}

void GasGeometry::get_leaf_bboxes(void* user, const CtxEval& eval, const unsigned& count, const unsigned* leaves,
                                  RUzuzBbox3<float>* out)
{
    const GasGeometry& self = *static_cast<const GasGeometry*>(user);
    for (unsigned k = 0; k < count; ++k) {
        const unsigned leaf = leaves[k];
        RUzuzBbox3<double> box;
        self.get_geometry(leaf)->compute_primitive_bbox(eval, self.m_primitives[leaf], box);
        // Unlike compute_bboxes, nothing may be dropped here: the tree expects the box of
        // leaves[k] at out[k].
        out[k] = gas_float_box::narrow(box);
    }
}

void GasGeometry::get_leaf_bboxes_at(void* user, const CtxEval& eval, const double& time, const unsigned& count,
                                     const unsigned* leaves, RUzuzBbox3<float>* out)
{
    const GasGeometry& self = *static_cast<const GasGeometry*>(user);
    // The motion grids ask at times of the scene; the geometry answers at
    // motion times, which the thread's shading context offsets.
    const CtxShader* shader = eval.get_shader_ctx();
    // Example: a scene time of 10.25 with a time base of 10 asks the geometry for 0.25.
    const double t = shader ? time - shader->m_time_base : time;
    for (unsigned k = 0; k < count; ++k) {
        const unsigned leaf = leaves[k];
        const GeometryObject* geometry = self.get_geometry(leaf);
        const unsigned primitive = self.m_primitives[leaf];
        RUzuzBbox3<double> box;
        geometry->compute_primitive_bbox_at(eval, primitive, t, box);
        // A primitive can have a valid box at rest and an invalid one at some motion time. Its
        // leaf number is fixed by then, so it gets the rest box, which also replaces whatever the
        // failed attempt left in out[k].
        if (!gas_float_box::narrow_valid(box, out[k])) {
            geometry->compute_primitive_bbox(eval, primitive, box);
            out[k] = gas_float_box::narrow(box);
        }
    }
}

void GasGeometry::primitive_ray_hit_callback(void* user, const unsigned& leaf, const CtxEval& eval,
                                             CtxShader& shader, GeometryRaytraceCtx& ctx)
{
    const GasGeometry& self = *static_cast<const GasGeometry*>(user);
    const GeometryObject* geometry = self.get_geometry(leaf);
    // A reference into the table, not a copy on the stack: the last call can be a jump.
    const unsigned& primitive = self.m_primitives[leaf];
    // The offset shifts the geometry's own group numbers to those of the shading records. The
    // frustum callbacks add it the same way, and the two must agree.
    const unsigned group = geometry->get_primitive_shading_group_index(primitive) + unsigned(ctx.m_material_offset);
    // The group's record read in place: only a few of its fields are needed.
    const GeometryObjectDescriptor* desc = ctx.m_object_desc;
    const SceneObjectShading* shading = ctx.m_object_shading;
    const ShadingGroupLinks* links = shading ? shading->get_links(first_source(desc).index, group) : nullptr;
    if (!links) return;
    ModuleMaterial* const material = links->material;
    // Tests the group's own material, before the override is applied below. An override material
    // therefore doesn't make a group without a material visible.
    if (!has_material(*links)) return;
    const ShadingVariablesCtx* const variables = links->shading_variables;
    const ShadingGroupLinks::ClipMap* const clip_map = links->clip_map;
    // These fields and the material are set before the primitive filters run, because the filters
    // receive ctx and can read them from there.
    if (GeometryObjectDescriptor* out = writable(desc)) {
        out->deformed_geometry = geometry;
        out->material_index = group;
        out->geometry_index = ctx.m_geometry_index;
    }
    ctx.m_shading_material = shader.m_override_material ? shader.m_override_material : material;
    ctx.m_shading_variables = variables == ShadingGroupLinks::shading_variables_empty || !variables
                                  ? default_variables()
                                  : variables->get_variables();
    // Without filters the pass accepts: no call for it at every primitive.
    if (ctx.has_primitive_filters() && !ctx.apply_primitive_filters(eval, primitive)) return;
    // Goes by the material that was finally chosen, so an override also brings its own opacity.
    ctx.m_shading_opacity = shading_opacity(ctx, ctx.m_shading_material);
    if (clip_map == ShadingGroupLinks::clip_map_empty) {
        geometry->intersect_primitive(eval, primitive, ctx);
        return;
    }
    // The filter reads this record during the intersection, so it must live until the pop. This is
    // why the path without a clip map returns separately above.
    CtxHelpers::ClipMapFilterData clip;
    clip.m_clip_map = clip_map;
    ctx.push_intersection_filter(&CtxHelpers::filter_clip_map_callback, clip);
    geometry->intersect_primitive(eval, primitive, ctx);
    ctx.pop_intersection_filter();
}

void GasGeometry::primitive_frustum_hit_callback(void* user, const unsigned& leaf, const CtxEval& eval,
                                                 CtxShader& shader, GeometryFrustumCtx& ctx)
{
    const GasGeometry& self = *static_cast<const GasGeometry*>(user);
    const GeometryObject* geometry = self.get_geometry(leaf);
    const unsigned primitive = self.m_primitives[leaf];
    const unsigned group =
        geometry->get_primitive_shading_group_index(primitive) + unsigned(ctx.m_caller_values.m_material_offset);
    ShadingGroupLinks links;
    // The same two conditions as for rays, a shading record and a real material, but the override
    // material, the primitive filters and the opacity play no part in a frustum query.
    if (!CtxHelpers::get_shading(frustum_shading(shader, ctx), first_source(ctx.m_object_desc), group, links) ||
        !has_material(links))
        return;
    if (ctx.m_object_desc) {
        ctx.m_object_desc->deformed_geometry = geometry;
        ctx.m_object_desc->material_index = group;
        ctx.m_object_desc->geometry_index = ctx.m_caller_values.m_geometry_index;
    }
    geometry->intersect_primitive(eval, primitive, ctx);
}

void GasGeometry::motion_query(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                               const bool& nearest) const
{
    if (GeometryObjectDescriptor* desc = writable(ctx.m_object_desc)) desc->base_geometry = m_geometry;
    CtxHelpers::WireframeFilterData wires;
    // The filter goes on before the tree is chosen, so that it covers the motion tree and the
    // fallback to the static grid alike.
    const bool filtered = wants_wireframe(ctx);
    if (filtered) {
        wires.m_nearest = nearest;
        ctx.push_intersection_filter(&CtxHelpers::filter_wireframes_callback, wires);
    }
    // May rebuild the slot's tree on the spot, so the first query with a new blur key carries that
    // cost, and others asking for the same slot wait for it.
    const MotionData* data = get_motion_data(eval, shader.m_motion_blur);
    if (data) {
        if (nearest)
            data->m_tree.ray_hit_nearest(eval, shader, ctx);
        else
            data->m_tree.ray_hit(eval, shader, ctx);
    } else if (nearest) {
        // A blur without a slot: the shapes at rest.
        m_grid.ray_hit_nearest(eval, shader, ctx);
    } else {
        m_grid.ray_hit(eval, shader, ctx);
    }
    if (filtered) ctx.pop_intersection_filter();
}

void GasGeometry::static_query(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                               const bool& nearest) const
{
    static_grid_query(m_geometry, m_grid, eval, shader, ctx, nearest);
}

void GasGeometry::frustum_hit_callback(const GasObject* gas, const CtxEval& eval, CtxShader& shader,
                                       GeometryFrustumCtx& ctx)
{
    const GasGeometry& self = *static_cast<const GasGeometry*>(gas);
    if (ctx.m_object_desc) ctx.m_object_desc->base_geometry = self.m_geometry;
    // Results are cleared before the data is checked, so a query without data ends with no hits
    // rather than those of the previous object.
    ctx.m_counted = 0;
    ctx.m_hit_count = 0;
    ctx.m_missed = false;
    ctx.m_caller_flag = false;
    const GeometryFrustumData* data = ctx.get_data();
    if (!data) return;
    switch (data->m_gather_mode) {
    case GeometryFrustumData::GATHER_MODE_OVERLAP:
        self.m_grid.frustum_hit(eval, shader, ctx);
        return;
    case GeometryFrustumData::GATHER_MODE_CONTAIN: {
        const SceneObjectShading* shading = frustum_shading(shader, ctx);
        const GeometrySourceEntry& source = first_source(ctx.m_object_desc);
        // Sums the leaves of the groups that have a material, the same test by which the primitive
        // callback lets leaves through. Groups of 10, 4 and 6 leaves, the second without material,
        // give 16. The sum must be ready before the traversal starts.
        for (unsigned g = 0; g < self.m_group_leaf_counts.get_count(); ++g) {
            ShadingGroupLinks links;
            const unsigned group = unsigned(ctx.m_caller_values.m_material_offset) + g;
            if (CtxHelpers::get_shading(shading, source, group, links) && has_material(links))
                ctx.m_counted += int32_t(self.m_group_leaf_counts[g]);
        }
        self.m_grid.frustum_hit(eval, shader, ctx);
        return;
    }
    case GeometryFrustumData::GATHER_MODE_POINTS:
    case GeometryFrustumData::GATHER_MODE_POINT_CLOUD_VERTICES: {
        const GeometryPointCloud* cloud = self.m_base_geometry ? self.m_base_geometry->get_point_cloud() : nullptr;
        const unsigned points = cloud ? cloud->get_point_count() : 0u;
        // Without a point cloud there are no points to mark, so the query runs as a plain
        // traversal.
        if (points == 0) {
            self.m_grid.frustum_hit(eval, shader, ctx);
            return;
        }
        // The marks only grow; the first points count.
        if (ctx.m_point_marks.get_count() < points) ctx.m_point_marks.set_count(points);
        // The buffer is reused between queries and may be longer than this cloud, so just its own
        // part is reset.
        std::fill(ctx.m_point_marks.get_data(), ctx.m_point_marks.get_data() + points, static_cast<unsigned char>(0));
        self.m_grid.frustum_hit(eval, shader, ctx);
        const bool vertices = data->m_gather_mode == GeometryFrustumData::GATHER_MODE_POINT_CLOUD_VERTICES;
        // Points are pushed after the traversal and from the marks, so a point reached through
        // several primitives is reported once, and in index order.
        for (unsigned i = 0; i < points; ++i) {
            if (!ctx.m_point_marks[i]) continue;
            const RUzuzVec3<float> p = cloud->get_position(i);
            const RUzuzVec3<double> position(p.x, p.y, p.z);
            if (vertices)
                ctx.push_point_cloud_vertex(position, self.m_base_geometry, i);
            else
                ctx.push_point(position);
        }
        return;
    }
    default:
        return;
    }
}

void GasGeometry::add_tree_memory(const int64_t& change) const
{
    uint64_t before = m_tree_memory.load(std::memory_order_relaxed);
    // A negative change works through unsigned wrap-around: 1000 plus the converted -200 is 800. A
    // failed exchange reloads before, so after is worked out again from the current value.
    uint64_t after = before + uint64_t(change);
    while (!m_tree_memory.compare_exchange_weak(before, after, std::memory_order_relaxed))
        after = before + uint64_t(change);
    uint64_t announced = m_advertised_memory.load(std::memory_order_relaxed);
    const uint64_t gap = announced > after ? announced - after : after - announced;
    // Announces a change when it exceeds a twentieth of the new size. From 1000 to 1040 the gap is
    // 40 against 52, so nothing is said; from 1000 to 1100 it is 100 against 55. If several
    // threads get here with the same old value, the exchange lets one of them announce.
    if (gap > after / 20 &&
        m_advertised_memory.compare_exchange_strong(announced, after, std::memory_order_relaxed))
        advert_memory_changed();
}

void GasGeometry::memory_update_callback(const unsigned long long& old_size, const unsigned long long& new_size,
                                         void* owner)
{
    // The sizes are unsigned, so they are converted before subtracting to keep a shrinking tree's
    // change negative.
    static_cast<const GasGeometry*>(owner)->add_tree_memory(int64_t(new_size) - int64_t(old_size));
}

unsigned long long GasGeometry::get_memory_size() const
{
    // Brings the slot list up to date before its count is used below. The slots' trees are already
    // in m_tree_memory, so just the slot objects are added per slot.
    m_motion.update();
    return sizeof(GasGeometry) + uint64_t(m_group_leaf_counts.get_count()) * sizeof(unsigned) +
           uint64_t(m_primitives.get_count()) * sizeof(unsigned) +
           uint64_t(m_motion.get_count()) * sizeof(MotionData) + m_tree_memory.load(std::memory_order_relaxed);
}

GasGeometry::MotionData* GasGeometry::get_motion_data(const CtxEval& eval, const CtxMotionBlur& motion_blur) const
{
    MotionData* data = m_motion.get(motion_blur.get_slot_index());
    if (!data) return nullptr;
    // A check without the lock for the common case. The acquire load pairs with the release store
    // in update_motion_blur: whoever sees the matching key also sees the finished tree. The caller
    // then reads the tree without a lock, so blurs with different keys must not use one slot at
    // the same time.
    if (data->m_key.load(std::memory_order_acquire) != motion_blur.get_key())
        update_motion_blur(eval, motion_blur, *data);
    return data;
}

void GasGeometry::update_motion_blur(const CtxEval& eval, const CtxMotionBlur& motion_blur, MotionData& data) const
{
    // A throwing rebuild leaves the slot stale and free for the next ask,
    // its tree reporting its memory again.
    SysThreadLockGuard<SysThreadLock> guard(data.m_lock, SysThreadLockBase::DURATION_MEDIUM);
    // Asked again under the lock: a thread that waited here while another rebuilt the slot finds
    // the key matching and has nothing left to do.
    if (data.m_key.load(std::memory_order_acquire) != motion_blur.get_key()) {
        const uint64_t before = data.get_tree_memory();
        // Reports are switched off during the rebuild, because the difference is added in one step
        // afterwards. With them on, each change would be counted twice.
        data.m_tree.set_memory_update_callback(nullptr, nullptr);
        try {
            data.m_tree.configure(&m_grid);
            data.m_tree.update_samples(eval, motion_blur);
        } catch (...) {
            data.m_tree.set_memory_update_callback(&memory_update_callback, const_cast<GasGeometry*>(this));
            throw;
        }
        data.m_tree.set_memory_update_callback(&memory_update_callback, const_cast<GasGeometry*>(this));
        const uint64_t after = data.get_tree_memory();
        // Example: a tree that grows from 4096 to 6144 bytes adds 2048.
        if (after != before) add_tree_memory(int64_t(after) - int64_t(before));
        // Must stay the last step. As soon as the key matches, other threads use the tree without
        // taking the lock.
        data.m_key.store(motion_blur.get_key(), std::memory_order_release);
    }
}

RUzuzBbox3<double> GasGeometry::get_bbox() const
{
    const RUzuzBbox3<float> box = m_grid.get_bbox();
    return RUzuzBbox3<double>(RUzuzVec3<double>(box.min.x, box.min.y, box.min.z),
                              RUzuzVec3<double>(box.max.x, box.max.y, box.max.z));
}

RUzuzBbox3<double> GasGeometry::get_bbox_at(const CtxEval& eval, const double& time) const
{
    const CtxShader* shader = eval.get_shader_ctx();
    if (!shader) return get_bbox();
    const CtxMotionBlur& blur = shader->m_motion_blur;
    const MotionData* data = get_motion_data(eval, blur);
    // With fewer than two samples there is nothing to interpolate between, so the box at rest is
    // returned.
    if (!data || data->m_tree.get_sample_count() < 2) return get_bbox();
    unsigned sample = 0;
    double fraction = 0.0;
    blur.get_time_sampling().get_span(time, sample, fraction);
    if (sample + 1 >= data->m_tree.get_sample_count()) return get_bbox();
    const float f = float(fraction);
    const RUzuzBbox3<float> a = data->m_tree.get_bbox(sample);
    const RUzuzBbox3<float> b = data->m_tree.get_bbox(sample + 1);
    RUzuzBbox3<double> out;
    for (unsigned k = 0; k < 3; ++k) {
        // Corners are blended linearly between neighbouring samples: minima of 2 and 4 with a
        // fraction of 0.25 give 2.5.
        out.min[k] = double(a.min[k] * (1.0f - f) + b.min[k] * f);
        out.max[k] = double(a.max[k] * (1.0f - f) + b.max[k] * f);
    }
    return out;
}

void GasGeometry::get_node_bboxes(const CoreBasicArray<unsigned int>& nodes, RUzuzBbox3<float>* out) const
{
    // The numbers in nodes refer to the static grid's cell tree, the same tree get_island_nodes
    // takes its nodes from.
    m_grid.get_cell_tree().get_node_bboxes(nodes, out);
}

void GasGeometry::get_island_nodes(CoreVector<unsigned int>& out, const float& threshold) const
{
    m_grid.get_cell_tree().get_island_nodes(out, threshold);
}

void GasGeometry::get_node_bboxes_at(const CtxEval& eval, const double& time,
                                     const CoreBasicArray<unsigned int>& nodes, RUzuzBbox3<float>* out) const
{
    const CtxShader* shader = eval.get_shader_ctx();
    const MotionData* data = shader ? get_motion_data(eval, shader->m_motion_blur) : nullptr;
    // data is null whenever there is no shading context, so past this test shader can be used
    // without a check of its own.
    if (!data || data->m_tree.get_sample_count() < 2) {
        get_node_bboxes(nodes, out);
        return;
    }
    unsigned sample = 0;
    double fraction = 0.0;
    shader->m_motion_blur.get_time_sampling().get_span(time, sample, fraction);
    // Takes the same node numbers as the static version, so the motion tree's cell tree has to
    // number its nodes as the static grid does.
    data->m_tree.get_cell_tree().get_node_bboxes(sample, float(fraction), nodes, out);
}
