/*
 * Places many scene objects in one world-space tree and traces ray packets and frustums through
 * it. A build asks the objects in parallel for sub nodes, flattens these into leaf tables,
 * computes one world box per leaf and builds the tree. A query walks the tree, and each leaf
 * reached moves the rays into its object's space, lets the object trace them from the leaf's node,
 * and brings the results back. Motion queries follow the same path with matrices and boxes sampled
 * over time, kept in motion slots that share the leaf numbering. Rebuilding or assigning must
 * reset those slots, since they are sized and indexed by the leaf tables.
 */
#include "qd_accel/gas_scene_tree.h"

#include <algorithm>
#include <vector>

#include "private/gas_instancing.h"
#include "private/gas_motion_slots.h"
#include "private/gas_scene_leaf.h"
#include "qd_appcore/app_base.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_evalctx/ctx_motion_blur.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_intersection_map.h"
#include "qd_math/ruzuz_kernel_isa.h"
#include "qd_modules/module_scene_object.h"
#include "qd_modules_helpers/ctx_helpers.h"

using gas_instancing::Mat;

namespace {

typedef GasMotionSlots<GasSceneTree::MotionData, GasSceneTree> Slots;
typedef GasLeafCallbacks<GasSceneTree> Leaves;

void begin_task(AppProgressBar* bar, const char* name, const float& weight, const unsigned& steps)
{
    // The bar is optional throughout the build. A step count of 0 leaves the steps unset, as in
    // the last phase, where the tree is handed the bar itself.
    if (!bar) return;
    bar->begin_task(CoreString(name), weight, false);
    if (steps) bar->set_step_count(steps);
}

}  // namespace

// ---- motion slots ---------------------------------------------------------

void GasSceneTree::bind_motion_slot(MotionData& data)
{
    // The slot itself is the user pointer, so a leaf reached through this tree finds the matrices
    // of its own slot. The slot must therefore stay at its address while the tree can call back.
    // The three entries cover all hits, nearest hit and nearest hit with motion vectors.
    data.m_tree.set_leaf_raytrace_callbacks(
        &Leaves::motion_ray_hit<&GasSceneTree::leaf_ray_hit_motion>,
        &Leaves::motion_ray_hit<&GasSceneTree::leaf_ray_hit_nearest_motion>,
        &Leaves::motion_ray_hit<&GasSceneTree::leaf_ray_hit_nearest_motion_vectors>, &data);
    advert_memory_changed();
}

// ---- tasks ----------------------------------------------------------------

void GasSceneTree::CheckTask::run(const unsigned int&)
{
    // Each task writes just the node lists of its own index range, so the tasks share the vector
    // without a lock. An object that fails a test keeps an empty list.
    for (unsigned i = m_begin; i < m_end; ++i) {
        const ModuleSceneObject* object = m_objects[i];
        if (object) {
            const double primitives = object->get_primitive_count();
            // The self-comparison rejects a NaN count. BboxTask and the leaves use their objects
            // without a null or matrix test, so they rely on the checks made here.
            if (primitives == primitives && primitives != 0.0 &&
                gas_instancing::is_placeable(object->get_global_matrix(OfAttr::VALUE_PAGE_LIVE))) {
                // The override array may be shorter than the object array, or empty; objects
                // beyond its end have no override.
                GeometryOverride* geometry_override = i < m_overrides->get_count() ? (*m_overrides)[i] : nullptr;
                object->get_sub_bbox_indices(geometry_override, m_node_lists[i], m_threshold);
            }
        }
        if (m_progress_bar) m_progress_bar->step(i + 1);
    }
}

void GasSceneTree::BboxTask::run(const unsigned int&)
{
    for (unsigned u = m_begin; u < m_end; ++u) {
        // u counts used objects and i indexes the full object array. Node counts and first leaves
        // go by u, overrides by i, and mixing them up would pair an object with another one's
        // leaves.
        const unsigned i = m_used_objects[u];
        const ModuleSceneObject* object = m_objects[i];
        const Mat& m = object->get_global_matrix(OfAttr::VALUE_PAGE_LIVE);
        const unsigned c = m_node_counts[u];
        const unsigned f = m_first_leaves[u];
        GeometryOverride* geometry_override = i < m_overrides->get_count() ? (*m_overrides)[i] : nullptr;
        // Views this object's slice of the flat node table. With f = 2 and c = 3 the nodes and
        // boxes 2, 3 and 4 belong to it, so no two tasks write the same box.
        const CoreBasicArray<unsigned int> nodes(const_cast<unsigned*>(m_leaf_nodes + f), c);
        object->get_sub_bboxes(geometry_override, nodes, m_bboxes + f);
        // The object delivers boxes in its own space; they are moved to world space in place,
        // before the tree sees them.
        for (unsigned j = 0; j < c; ++j) m_bboxes[f + j] = gas_instancing::transform_box(m_bboxes[f + j], m);
        // Totals are gathered per task and added up by build once the tasks have run, which avoids
        // shared counters.
        m_geometry_count += object->get_geometry_count();
        m_primitive_count += object->get_primitive_count();
        if (m_progress_bar) m_progress_bar->step(u + 1);
    }
}

// ---- GasSceneTree ---------------------------------------------------------

GasSceneTree::GasSceneTree() : m_motion(*this)
{
    typedef GasObjectCallbacks<GasSceneTree> Callbacks;
    set_raytrace_callbacks(&Callbacks::ray_hit<&GasSceneTree::static_query, false>,
                           &Callbacks::ray_hit<&GasSceneTree::motion_query, false>,
                           &Callbacks::ray_hit<&GasSceneTree::static_query, true>,
                           &Callbacks::ray_hit<&GasSceneTree::motion_query, true>);
    set_frustum_callback(&frustum_hit_callback);
}

// The motion slots are bound to this object instead of being taken from the other one, because
// their callbacks carry pointers to their owner and data.
GasSceneTree::GasSceneTree(const GasSceneTree& other) : GasObject(other), m_motion(*this) { *this = other; }

GasSceneTree& GasSceneTree::operator=(const GasSceneTree& other)
{
    if (this == &other) return *this;
    GasObject::operator=(other);
    m_objects = other.m_objects;
    m_overrides = other.m_overrides;
    m_used_objects = other.m_used_objects;
    m_node_counts = other.m_node_counts;
    m_first_leaves = other.m_first_leaves;
    m_leaf_nodes = other.m_leaf_nodes;
    m_leaf_objects = other.m_leaf_objects;
    m_geometry_count = other.m_geometry_count;
    m_primitive_count = other.m_primitive_count;
    // The same boxes build the same tree; its callbacks name this copy.
    CoreArray<RUzuzBbox3<float>> boxes;
    // Leaf boxes are read back from the other tree, so the copy does not run the check and box
    // phases again. They have to come in leaf order, as the leaf tables copied above are indexed
    // by leaf number.
    if (!other.m_tree.is_empty()) other.m_tree.get_leaf_bboxes(boxes);
    if (boxes.get_count())
        m_tree.create(boxes, nullptr);
    else
        m_tree.clear();
    install_tree_callbacks();
    // Motion data is not carried over; the copy starts with reset slots.
    Slots::reset(m_motion);
    return *this;
}

GasSceneTree::~GasSceneTree() = default;

void GasSceneTree::install_tree_callbacks()
{
    // The user pointer is this object, so every path that builds, copies or clears the tree calls
    // this function afterwards. Otherwise a copied tree could not find its own tables.
    m_tree.set_leaf_raytrace_callbacks(&Leaves::ray_hit<&GasSceneTree::leaf_ray_hit_static>,
                                       &Leaves::ray_hit<&GasSceneTree::leaf_ray_hit_nearest_static>, this);
    m_tree.set_leaf_frustum_callback(&Leaves::frustum_hit<&GasSceneTree::leaf_frustum_hit>, this);
}

GeometryOverride* GasSceneTree::override_of(const unsigned& object) const
{
    // Covers the create overload without overrides, which passes an empty array, as well as arrays
    // shorter than the object list.
    return object < m_overrides.get_count() ? m_overrides[object] : nullptr;
}

void GasSceneTree::create(const AppBase& app, const CoreBasicArray<ModuleSceneObject*>& objects,
                          const CoreBasicArray<GeometryOverride*>& overrides, AppProgressBar* bar)
{
    // The tree keeps object and override pointers and follows them at query time, so both must
    // outlive it or be replaced by another create.
    m_objects = objects;
    m_overrides = overrides;
    build(app, bar);
}

void GasSceneTree::create(const AppBase& app, const CoreBasicArray<ModuleSceneObject*>& objects,
                          AppProgressBar* bar)
{
    create(app, objects, CoreBasicArray<GeometryOverride*>(), bar);
}

void GasSceneTree::build(const AppBase& app, AppProgressBar* bar)
{
    // Works from m_objects and m_overrides, which create sets first. The phases depend on each
    // other in order: node lists, then leaf tables, then boxes, then the tree.
    const unsigned n = m_objects.get_count();
    m_geometry_count = 0.0;
    m_primitive_count = 0.0;
    // Without objects the tables, tree and motion slots are still emptied, so that nothing of an
    // earlier build can be reached.
    if (n == 0) {
        m_used_objects.clear();
        m_node_counts.clear();
        m_first_leaves.clear();
        m_leaf_nodes.clear();
        m_leaf_objects.clear();
        m_tree.clear();
        install_tree_callbacks();
        Slots::reset(m_motion);
        return;
    }
    SysThreadTaskManager manager(&app.get_thread_manager());
    const unsigned workers = std::max(1u, manager.get_max_thread_count());
    if (bar) bar->detach_from_main_thread();

    // Check phase.
    begin_task(bar, "check objects", 0.4f, n);
    // One list per object, allocated up front so that the tasks can write through a stable
    // pointer.
    std::vector<CoreVector<unsigned int>> lists(n);
    {
        // Aims at four tasks per worker, so uneven objects spread better, but never more tasks
        // than objects. The chunk rounds up: 10 objects and 2 workers give count 8 and chunk 2,
        // hence 5 tasks.
        const unsigned count = std::min(4 * workers, n);
        const unsigned chunk = (n + count - 1) / count;
        std::vector<CheckTask> tasks;
        for (unsigned begin = 0; begin < n; begin += chunk) {
            CheckTask task;
            task.m_objects = m_objects.get_data();
            task.m_overrides = &m_overrides;
            task.m_node_lists = lists.data();
            task.m_threshold = n > 1 ? 0.3f : 0.0f;
            task.m_begin = begin;
            task.m_end = std::min(n, begin + chunk);
            task.m_progress_bar = bar;
            tasks.push_back(task);
        }
        gas_instancing::run_tasks(manager, tasks);
    }
    if (bar) bar->end_task();

    // Flattens the per-object lists into the tables that every later step uses. The box tasks read
    // them through raw pointers, so they must be complete and unchanged from here on.
    gas_instancing::make_leaf_tables(lists, m_used_objects, m_node_counts, m_first_leaves, m_leaf_nodes,
                                     m_leaf_objects);
    const unsigned used = m_used_objects.get_count();
    const unsigned leaves = m_leaf_nodes.get_count();
    lists.clear();

    // Box phase.
    std::vector<RUzuzBbox3<float>> boxes(leaves);
    // If no object passed the check, this phase is skipped and the tree is created from zero
    // leaves.
    if (used) {
        begin_task(bar, "create tree", 0.3f, used);
        const unsigned count = std::min(4 * workers, used);
        const unsigned chunk = (used + count - 1) / count;
        std::vector<BboxTask> tasks;
        for (unsigned begin = 0; begin < used; begin += chunk) {
            BboxTask task;
            task.m_objects = m_objects.get_data();
            task.m_overrides = &m_overrides;
            task.m_bboxes = boxes.data();
            task.m_node_counts = m_node_counts.get_data();
            task.m_first_leaves = m_first_leaves.get_data();
            task.m_leaf_nodes = m_leaf_nodes.get_data();
            task.m_used_objects = m_used_objects.get_data();
            task.m_begin = begin;
            task.m_end = std::min(used, begin + chunk);
            task.m_progress_bar = bar;
            tasks.push_back(task);
        }
        gas_instancing::run_tasks(manager, tasks);
        // The sums are read from the task elements themselves, so this has to wait until run_tasks
        // has finished with them.
        for (const BboxTask& task : tasks) {
            m_geometry_count += task.m_geometry_count;
            m_primitive_count += task.m_primitive_count;
        }
        if (bar) bar->end_task();
    }

    // The phase weights 0.4, 0.3 and 0.3 add up to the whole bar.
    begin_task(bar, "create tree", 0.3f, 0);
    m_tree.create(boxes.data(), leaves, bar);
    install_tree_callbacks();
    if (bar) bar->end_task();

    // Old motion data refers to the former leaf tables and tree, so it is reset as the last step.
    Slots::reset(m_motion);
}

// ---- queries --------------------------------------------------------------

void GasSceneTree::static_query(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                                const bool& nearest) const
{
    // The tree lives in world space, so the world rays serve directly as its local rays. The
    // stride is that of the full RUzuzRay record; leaves later switch to the smaller
    // RUzuzBasicRay.
    const GeometryRaytraceData* data = ctx.get_data();
    ctx.m_local_frustum = data->m_world_frustum;
    ctx.m_local_rays = data->m_world_rays;
    ctx.m_local_ray_stride = sizeof(RUzuzRay);
    ctx.m_motion_mode = 0;
    ctx.m_tnear_bound = 0.0;
    ctx.m_smoothing_factor = 0.0;
    ctx.m_start_node = 0;
    if (nearest)
        m_tree.ray_hit_nearest(eval, shader, ctx, false);
    else
        m_tree.ray_hit(eval, shader, ctx, false);
}

void GasSceneTree::motion_query(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                                const bool& nearest) const
{
    const GeometryRaytraceData* data = ctx.get_data();
    const CtxMotionBlur& blur = shader.m_motion_blur;
    // Unlike the static query, no local frustum is offered to the tree here. The leaves still read
    // the world frustum from the query data.
    ctx.m_local_frustum = nullptr;
    ctx.m_local_rays = data->m_world_rays;
    ctx.m_local_ray_stride = sizeof(RUzuzRay);
    ctx.m_tnear_bound = 0.0;
    ctx.m_smoothing_factor = 0.0;
    ctx.m_start_node = 0;
    // Static queries use mode 0; here the mode is 2 if the blur flag is set and 1 if not.
    ctx.m_motion_mode = blur.get_flag() ? 2u : 1u;
    MotionData::ray_hit(*this, eval, shader, ctx, nearest);
}

void GasSceneTree::frustum_hit_callback(const GasObject* gas, const CtxEval& eval, CtxShader& shader,
                                        GeometryFrustumCtx& ctx)
{
    const GasSceneTree& self = *static_cast<const GasSceneTree*>(gas);
    // The tree is in world space, so the world frustum is also the local one. The counters are
    // cleared here once per query, and the leaves then add to them.
    ctx.m_local_frustum = ctx.get_world_frustum();
    ctx.m_counted = 0;
    ctx.m_hit_count = 0;
    ctx.m_missed = false;
    ctx.m_caller_flag = false;
    self.m_tree.frustum_hit(eval, shader, ctx, false);
}

// ---- leaves ---------------------------------------------------------------

void GasSceneTree::leaf_ray_hit_static(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                                       GeometryRaytraceCtx& ctx) const
{
    // A null motion pointer makes the shared function use the objects' live matrices instead of
    // sampled ones.
    leaf_ray_hit(leaf, eval, shader, ctx, LeafKind::ALL_HITS, nullptr);
}

void GasSceneTree::leaf_ray_hit_nearest_static(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                                               GeometryRaytraceCtx& ctx) const
{
    leaf_ray_hit(leaf, eval, shader, ctx, LeafKind::NEAREST, nullptr);
}

void GasSceneTree::leaf_ray_hit_motion(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                                       GeometryRaytraceCtx& ctx, MotionData& data) const
{
    leaf_ray_hit(leaf, eval, shader, ctx, LeafKind::ALL_HITS, &data);
}

void GasSceneTree::leaf_ray_hit_nearest_motion(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                                               GeometryRaytraceCtx& ctx, MotionData& data) const
{
    leaf_ray_hit(leaf, eval, shader, ctx, LeafKind::NEAREST, &data);
}

void GasSceneTree::leaf_ray_hit_nearest_motion_vectors(const unsigned& leaf, const CtxEval& eval,
                                                       CtxShader& shader, GeometryRaytraceCtx& ctx,
                                                       MotionData& data) const
{
    // The vector variant also asks for a second matrix per ray, which carries the hit to its place
    // at the other time.
    leaf_ray_hit(leaf, eval, shader, ctx, LeafKind::NEAREST_VECTORS, &data);
}

void GasSceneTree::leaf_ray_hit(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                                GeometryRaytraceCtx& ctx, const LeafKind& kind, const MotionData* motion) const
{
    // The whole body is one lambda, so each return inside it ends the work for this leaf.
    ruzuz_kernel_call([&] {
        if (leaf >= m_leaf_objects.get_count()) return;
        GeometryRaytraceData& world = *ctx.get_data();
        const int32_t first = world.m_first_index;
        const int32_t last = world.m_last_index;
        // Refuses an empty or negative ray range, missing rays and a range that ends past the ray
        // count. The cast to unsigned is sound because last is known to be at least first, and
        // first at least 0.
        if (first < 0 || last < first || !world.m_world_rays || uint32_t(last) >= world.m_ray_count) return;
        // A leaf leads to a used object and that to the full array. With objects 0 and 2 used,
        // having one and two leaves, the tables are {0, 2} and {0, 1, 1}: leaf 2 gives u = 1 and i
        // = 2.
        const unsigned u = m_leaf_objects[leaf];
        const unsigned i = m_used_objects[u];
        const ModuleSceneObject* object = m_objects[i];
        // The first ray's type stands for the whole packet, both for visibility and for the near
        // bound below.
        const RUzuzRay::Type type = world.m_world_rays[first].get_type();
        if (!gas_scene_leaf::is_visible(*object, type, shader)) return;
        GeometryOverride* geometry_override = override_of(i);
        const bool vectors = kind == LeafKind::NEAREST_VECTORS;
        const bool nearest = kind != LeafKind::ALL_HITS;

        gas_instancing::ScratchRecord scratch(shader);
        GasRaytraceData& record = scratch.get();
        GasInstanceFrame& frame = record.instance_frame;
        // Sized for all rays of the query, not just the current range, because entries are
        // addressed by the ray's own number.
        frame.prepare(world.m_ray_count, vectors, nullptr);
        GeometryRaytraceData& local_data = record.raytrace_data;
        // A working copy, so that the ray range, opacity mode and map pointer can be changed for
        // this object without touching the caller's data. The map itself is still shared, so
        // nearest hits land where the caller reads them.
        local_data = world;
        if (!nearest) local_data.m_intersection_map = nullptr;

        GeometryRaytraceCtx& local = local_data.get_ctx();
        local.m_instance = &frame;
        GeometryObjectDescriptor& path = record.instance_path;
        path.scene_objects.set_count(0);
        path.first_visibility_entry = 0;
        path.scene_objects.set_count(1);
        path.scene_objects[0].index = i;
        path.scene_objects[0].object = const_cast<ModuleSceneObject*>(object);
        path.scene_objects[0].geometry_override = geometry_override;
        local.m_object_desc = &path;
        local.m_local_rays = frame.get_local_rays();
        local.m_local_ray_stride = sizeof(RUzuzBasicRay);
        local.m_accel_pointer = geometry_override;
        // Camera and previz rays start with a bound of 0; other ray types use the object's own ray
        // offset.
        local.m_tnear_bound =
            type != RUzuzRay::TYPE_CAMERA && type != RUzuzRay::TYPE_PREVIZ ? object->get_ray_offset() : 0.0;
        local.m_material_offset = 0;
        local.m_geometry_index = 0;
        local.m_instance_value = 0;
        local.m_instance_level = 1;
        // An object may own several leaves. Passing the node of this leaf lets the object trace
        // that part instead of its whole tree each time.
        local.m_start_node = m_leaf_nodes[leaf];
        // Needs the object path filled in above. The opacity mode is changed in the working copy,
        // so the next object is not affected.
        if (CtxHelpers::is_matte_object(local, path) && world.m_matte_mode) local_data.m_opacity_mode = 1;

        // Rays whose matrix has no inverse miss this object; the others are
        // queried in runs of consecutive rays.
        std::vector<char> skipped;
        gas_instancing::LeafPlacement placement;
        if (!motion) {
            // Without motion one matrix pair serves all rays.
            placement.matrix = &object->get_global_matrix(OfAttr::VALUE_PAGE_LIVE);
            placement.inverse = &object->get_inv_global_matrix(OfAttr::VALUE_PAGE_LIVE);
        } else {
            placement.moving = true;
            placement.sample_count = motion->m_sample_count;
            const Mat* a = motion->m_matrices.get();
            // Matrices are stored object by object, with all samples of one object together: u = 2
            // and 3 samples start at entry 6. This must match the order in which
            // update_motion_blur writes them.
            placement.samples = a ? a + u * placement.sample_count : nullptr;
            placement.dt = vectors ? gas_instancing::MotionDt::SAMPLE : gas_instancing::MotionDt::NONE;
        }
        const auto world_ray = [&](const unsigned& r) -> const RUzuzBasicRay& { return world.m_world_rays[r]; };
        const auto never = [](const RUzuzBasicRay&) { return false; };
        if (!gas_instancing::localize_rays(placement, world, first, last, world.m_world_frustum, world_ray, never,
                                           frame, local, skipped))
            return;

        // Both ends of a run are inclusive. With rays 0 to 5 and ray 2 skipped, the object is
        // called for 0 to 1 and then for 3 to 5.
        gas_instancing::for_each_run(first, last, skipped, [&](const int32_t& begin, const int32_t& end) {
            local_data.m_first_index = begin;
            local_data.m_last_index = end;
            if (nearest)
                object->ray_hit_nearest(eval, shader, local);
            else
                object->ray_hit(eval, shader, local);
        });

        // The object worked on localized rays, so its results have to go back through the matrix
        // of each ray. An all-hits query has no map in its working copy and needs no such step.
        if (nearest && world.m_intersection_map) {
            GeometryIntersectionMap& map = *world.m_intersection_map;
            for (int32_t r = first; r <= last; ++r) {
                // An empty vector means that no ray was skipped. A skipped ray was not traced
                // against this object, so its path must stay as it is.
                if (!skipped.empty() && skipped[unsigned(r)]) continue;
                const GasInstanceFrame::MatrixEntry& entry = frame.get_matrix_entry(unsigned(r));
                if (vectors)
                    map.transform_path(unsigned(r), entry.m_matrix, frame.get_matrix_entry_dt(unsigned(r)).m_matrix, 0);
                else
                    map.transform_path(unsigned(r), entry.m_matrix, 0);
            }
        }
    });
}

void GasSceneTree::leaf_frustum_hit(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                                    GeometryFrustumCtx& ctx) const
{
    if (leaf >= m_leaf_objects.get_count()) return;
    const unsigned i = m_used_objects[m_leaf_objects[leaf]];
    // Passes the index in the full object array, which is also the one overrides go by, together
    // with the node this leaf stands for.
    gas_scene_leaf::frustum_leaf(eval, shader, ctx, i, *m_objects[i], override_of(i), m_leaf_nodes[leaf]);
}

// ---- motion ---------------------------------------------------------------

GasSceneTree::MotionData* GasSceneTree::get_motion_data(const CtxEval& eval, const CtxMotionBlur& blur) const
{
    return Slots::get(m_motion, *this, eval, blur);
}

void GasSceneTree::update_motion_blur(const CtxEval& eval, const CtxMotionBlur& blur, MotionData& data) const
{
    Slots::rebuild(data, blur, [&] {
        const unsigned used = m_used_objects.get_count();
        const unsigned samples = blur.get_sample_count();
        // The buffer is kept while the sample count stays the same. At least one entry is
        // allocated, so the pointer is not null even when no object is used.
        if (data.m_sample_count != samples || !data.m_matrices)
            data.m_matrices = std::make_unique<Matrix[]>(std::max(1u, used * samples));
        data.m_tree.configure(&m_tree, samples);
        // Called for sample k at time t; it must fill the boxes of all leaves, in the same order
        // as the static tree.
        const auto fill = [&](const unsigned& k, const double& t, RUzuzBbox3<float>* boxes) {
            for (unsigned u = 0; u < used; ++u) {
                const unsigned i = m_used_objects[u];
                const ModuleSceneObject* object = m_objects[i];
                GeometryOverride* geometry_override = override_of(i);
                const unsigned c = m_node_counts[u];
                const unsigned f = m_first_leaves[u];
                const CoreBasicArray<unsigned int> nodes(const_cast<unsigned*>(m_leaf_nodes.get_data() + f), c);
                Matrix m;
                // Only objects flagged as moving are evaluated at time t. The others repeat their
                // live matrix and boxes in every sample, which keeps the layout uniform.
                if (object->get_item_flags() & gas_scene_leaf::ITEM_MOVING) {
                    m = object->get_global_matrix_at(t);
                    object->get_sub_bboxes_at(geometry_override, eval, t, nodes, boxes + f);
                } else {
                    m = object->get_global_matrix(OfAttr::VALUE_PAGE_LIVE);
                    object->get_sub_bboxes(geometry_override, nodes, boxes + f);
                }
                // Sample k of object u goes to u * samples + k, so with 4 samples the entry for u
                // = 1, k = 2 is 6. leaf_ray_hit slices the array in the same way.
                data.m_matrices[u * samples + k] = m;
                // The boxes must be moved with the matrix of the same sample, or rays could miss a
                // moving object at that time.
                for (unsigned j = 0; j < c; ++j) boxes[f + j] = gas_instancing::transform_box(boxes[f + j], m);
            }
        };
        Slots::set_samples(data, blur, blur.get_frame_begin(), m_leaf_nodes.get_count(), fill);
        advert_memory_changed();
    });
}

void GasSceneTree::dirty_motion_blur() { Slots::dirty(m_motion); }

// ---- boxes and memory -------------------------------------------------------

RUzuzBbox3<double> GasSceneTree::get_bbox() const { return gas_instancing::widen(m_tree.get_bbox()); }

RUzuzBbox3<double> GasSceneTree::get_bbox_at(const CtxEval& eval, const double& time) const
{
    return Slots::get_bbox_at(m_motion, *this, m_tree, eval, time, Slots::Ends::CLAMP);
}

unsigned long long GasSceneTree::get_memory_size() const
{
    uint64_t size = sizeof(GasSceneTree);
    // A non-empty array counts 12 bytes plus its entries, an empty one nothing: 5 entries of 4
    // bytes give 32.
    const auto array = [](const unsigned& count, const uint64_t& entry) { return count ? 12 + count * entry : 0; };
    size += array(m_objects.get_count(), sizeof(ModuleSceneObject*));
    size += array(m_used_objects.get_count(), sizeof(unsigned));
    size += array(m_node_counts.get_count(), sizeof(unsigned));
    size += array(m_first_leaves.get_count(), sizeof(unsigned));
    size += array(m_leaf_nodes.get_count(), sizeof(unsigned));
    size += array(m_leaf_objects.get_count(), sizeof(unsigned));
    // The tree object is a member and already in sizeof(GasSceneTree), so its own size is taken
    // off again.
    size += m_tree.get_memory_size() - sizeof(GasTree);
    size += Slots::get_memory_size(m_motion, [&](const MotionData& data) -> uint64_t {
        // Matrices are counted per used object and sample; a slot without a matrix buffer adds
        // nothing here. The cast widens the product to 64 bits before multiplying.
        return data.m_matrices ? uint64_t(m_used_objects.get_count()) * data.m_sample_count * sizeof(Matrix) : 0;
    });
    return size;
}
