/*
 * Finds the particle objects in a list of scene objects and answers frustum and ray-frustum
 * queries over them. A build runs two parallel passes, one to flag the usable objects and one to
 * box them, and then makes the tree from the boxes. At query time the handle's callbacks walk the
 * tree in world space, and the tree's leaf callbacks come back to this object, where
 * m_particle_objects turns the leaf number into an index in m_objects. The tree holds a pointer to
 * its handle, so install_tree_callbacks must follow each rebuild or copy.
 */
#include "qd_accel/gas_particle_tree.h"

#include <algorithm>
#include <vector>

#include "private/gas_instancing.h"
#include "private/gas_scene_leaf.h"
#include "qd_appcore/app_base.h"
#include "qd_geom/geometry_object.h"
#include "qd_modules/module_geometry.h"
#include "qd_modules/module_scene_object.h"

namespace {

// The geometry of a particle object, or null for any other object.
const GeometryObject* particle_geometry(const ModuleSceneObject* object)
{
    if (!object || !object->is_kindof(ModuleParticle::class_info())) return nullptr;
    return static_cast<const ModuleGeometry*>(object)->get_geometry(true);
}

}  // namespace

// Writes one flag per object of its own run and nothing else, so the tasks need no lock between
// them.
void GasParticleTree::CheckTask::run(const unsigned int&)
{
    for (unsigned k = 0; k < m_count; ++k) {
        const ModuleSceneObject* object = m_objects[k];
        const GeometryObject* geometry = particle_geometry(object);
        // An object becomes a leaf only if it has geometry, at least one vertex and a matrix that
        // can be placed. BboxTask relies on all of this.
        m_flags[k] = geometry && geometry->get_vertex_count() != 0 &&
                     gas_instancing::is_placeable(object->get_global_matrix(OfAttr::VALUE_PAGE_LIVE));
    }
}

// Fills boxes for a run of leaves. m_bboxes and m_particle_objects start at the run's first leaf,
// while m_objects is the whole array, because the listed indices count from its start.
void GasParticleTree::BboxTask::run(const unsigned int&)
{
    for (unsigned k = 0; k < m_count; ++k) {
        const ModuleSceneObject* object = m_objects[m_particle_objects[k]];
        const RUzuzBbox3<double> box = object->get_bbox(true, nullptr);
        const RUzuzBbox3<float> narrow = gas_float_box::narrow(box);
        m_bboxes[k] = gas_instancing::transform_box(narrow, object->get_global_matrix(OfAttr::VALUE_PAGE_LIVE));
        // No null test is needed, as build lists only objects that CheckTask found to have
        // geometry; the objects must not change between the two passes. The sum stays in the task,
        // so threads share no counter.
        m_particle_count += double(particle_geometry(object)->get_vertex_count());
    }
}

GasParticleTree::GasParticleTree()
{
    // These callbacks receive the handle as an argument and hold no pointer to it, unlike those of
    // the tree.
    set_ray_frustum_callback(&ray_frustum_hit_callback);
    set_frustum_callback(&frustum_hit_callback);
}

// The tree starts out empty here; the assignment rebuilds it with callbacks that name the new
// object.
GasParticleTree::GasParticleTree(const GasParticleTree& other) : GasObject(other) { *this = other; }

GasParticleTree& GasParticleTree::operator=(const GasParticleTree& other)
{
    if (this == &other) return *this;
    GasObject::operator=(other);
    m_objects = other.m_objects;
    m_particle_objects = other.m_particle_objects;
    m_particle_count = other.m_particle_count;
    // The same boxes build the same tree; its callbacks name this copy.
    CoreArray<RUzuzBbox3<float>> boxes;
    // Boxes must come back in leaf order, because the copied m_particle_objects is indexed by leaf
    // number.
    if (!other.m_tree.is_empty()) other.m_tree.get_leaf_bboxes(boxes);
    if (boxes.get_count())
        m_tree.create(boxes, nullptr);
    else
        m_tree.clear();
    install_tree_callbacks();
    return *this;
}

GasParticleTree::~GasParticleTree() = default;

// Passes this as the user pointer that the leaf callbacks cast back, so the handle has to stay at
// its address while its tree is queried.
void GasParticleTree::install_tree_callbacks()
{
    m_tree.set_leaf_ray_frustum_callback(&leaf_ray_frustum_hit_callback, this);
    m_tree.set_leaf_frustum_callback(&leaf_frustum_hit_callback, this);
}

void GasParticleTree::create(const AppBase& app, const CoreArray<ModuleSceneObject*>& objects, AppProgressBar* bar)
{
    // Only the pointers are copied; the objects must outlive the queries, which read them again at
    // each leaf.
    m_objects.copy_from(objects.get_data(), objects.get_count());
    build(app, bar);
}

void GasParticleTree::create(const AppBase& app, const CoreVector<ModuleSceneObject*>& objects, AppProgressBar* bar)
{
    m_objects.copy_from(objects.get_data(), objects.get_count());
    build(app, bar);
}

// Turns m_objects, which both create overloads fill first, into the leaf list, the point total and
// the tree.
void GasParticleTree::build(const AppBase& app, AppProgressBar* bar)
{
    const unsigned n = m_objects.get_count();
    // Cleared before the test for an empty list, so that an earlier build leaves no count or
    // leaves behind.
    m_particle_count = 0.0;
    m_particle_objects.clear();
    if (n == 0) {
        m_tree.clear();
        install_tree_callbacks();
        return;
    }
    // One byte per flag, not packed bits, lets threads write neighbouring flags without touching
    // the same memory location.
    std::vector<unsigned char> flags(n, 0);
    {
        SysThreadTaskManager manager(&app.get_thread_manager());
        const unsigned count = std::max(1u, std::min(manager.get_thread_count(), n));
        // Rounds up so that the runs cover everything: 10 objects on 4 threads give runs of 3, 3,
        // 3 and 1. The limits on count keep the divisor and the chunk at 1 or more, without which
        // the loop could not advance.
        const unsigned chunk = (n + count - 1) / count;
        std::vector<CheckTask> tasks;
        for (unsigned begin = 0; begin < n; begin += chunk) {
            CheckTask task;
            task.m_objects = m_objects.get_data() + begin;
            task.m_flags = flags.data() + begin;
            task.m_count = std::min(chunk, n - begin);
            tasks.push_back(task);
        }
        // The flags are read right after this, so every task has to be finished when the call
        // returns. It also comes after the last push_back, which may move the tasks.
        gas_instancing::run_tasks(manager, tasks);
    }
    unsigned leaves = 0;
    for (const unsigned char& f : flags) leaves += f ? 1u : 0u;
    m_particle_objects.set_count(leaves);
    // Keeps the input order: flags 1, 0, 1, 1 give the list 0, 2, 3.
    for (unsigned i = 0, l = 0; i < n; ++i)
        if (flags[i]) m_particle_objects[l++] = i;
    std::vector<RUzuzBbox3<float>> boxes(leaves);
    if (leaves) {
        SysThreadTaskManager manager(&app.get_thread_manager());
        const unsigned count = std::max(1u, std::min(manager.get_thread_count(), leaves));
        const unsigned chunk = (leaves + count - 1) / count;
        std::vector<BboxTask> tasks;
        for (unsigned begin = 0; begin < leaves; begin += chunk) {
            BboxTask task;
            task.m_objects = m_objects.get_data();
            task.m_bboxes = boxes.data() + begin;
            task.m_particle_objects = m_particle_objects.get_data() + begin;
            task.m_count = std::min(chunk, leaves - begin);
            tasks.push_back(task);
        }
        gas_instancing::run_tasks(manager, tasks);
        // Added up on the calling thread once the tasks are done.
        for (const BboxTask& task : tasks) m_particle_count += task.m_particle_count;
    }
    m_tree.create(boxes.data(), leaves, bar);
    install_tree_callbacks();
}

void GasParticleTree::frustum_hit_callback(const GasObject* gas, const CtxEval& eval, CtxShader& shader,
                                           GeometryFrustumCtx& ctx)
{
    const GasParticleTree& self = *static_cast<const GasParticleTree*>(gas);
    // The leaf boxes are in world space, so the world frustum is used as it is. The counters and
    // flags are reset so that nothing from an earlier query carries over.
    ctx.m_local_frustum = ctx.get_world_frustum();
    ctx.m_counted = 0;
    ctx.m_hit_count = 0;
    ctx.m_missed = false;
    ctx.m_caller_flag = false;
    self.m_tree.frustum_hit(eval, shader, ctx, false);
}

void GasParticleTree::ray_frustum_hit_callback(const GasObject* gas, const CtxEval& eval, CtxShader& shader,
                                               GeometryRayFrustumCtx& ctx)
{
    const GasParticleTree& self = *static_cast<const GasParticleTree*>(gas);
    const GeometryRayFrustumData* data = ctx.get_data();
    if (!data) return;
    // Each entry gets its own walk of the tree, with the context set up anew for it.
    for (unsigned f = 0; f < data->m_nb_rays; ++f) {
        ctx.init(f);
        self.m_tree.ray_frustum_hit(eval, shader, ctx, false);
    }
}

void GasParticleTree::leaf_frustum_hit_callback(void* user, const unsigned& leaf, const CtxEval& eval,
                                                CtxShader& shader, GeometryFrustumCtx& ctx)
{
    // The user pointer is the one set by install_tree_callbacks.
    static_cast<const GasParticleTree*>(user)->leaf_frustum_hit(leaf, eval, shader, ctx);
}

void GasParticleTree::leaf_ray_frustum_hit_callback(void* user, const unsigned& leaf, const CtxEval& eval,
                                                    CtxShader& shader, GeometryRayFrustumCtx& ctx)
{
    static_cast<const GasParticleTree*>(user)->leaf_ray_frustum_hit(leaf, eval, shader, ctx);
}

void GasParticleTree::leaf_frustum_hit(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                                       GeometryFrustumCtx& ctx) const
{
    if (leaf >= m_particle_objects.get_count()) return;
    const unsigned i = m_particle_objects[leaf];
    gas_scene_leaf::frustum_leaf(eval, shader, ctx, i, *m_objects[i], nullptr, 0);
}

// Places the packet in the object's space within a scratch record and lets the object do the test,
// leaving the caller's data in world space for the next leaf.
void GasParticleTree::leaf_ray_frustum_hit(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                                           GeometryRayFrustumCtx& ctx) const
{
    if (leaf >= m_particle_objects.get_count()) return;
    const GeometryRayFrustumData* world = ctx.get_data();
    // Besides ending empty queries, this makes the read of ray 0 below valid.
    if (!world || world->m_nb_rays == 0 || !world->m_world_rays) return;
    const unsigned i = m_particle_objects[leaf];
    ModuleSceneObject* object = m_objects[i];
    // The type of the first ray stands for the whole packet.
    if (!gas_scene_leaf::is_visible(*object, world->m_world_rays[0].get_type(), shader)) return;
    const gas_instancing::Mat& m = object->get_global_matrix(OfAttr::VALUE_PAGE_LIVE);
    const gas_instancing::Mat& inverse = object->get_inv_global_matrix(OfAttr::VALUE_PAGE_LIVE);

    gas_instancing::ScratchRecord scratch(shader);
    GasRaytraceData& record = scratch.get();
    record.instance_frame.prepare(world->m_nb_rays, false, nullptr);
    GeometryRayFrustumData& local_data = record.ray_frustum_data;
    local_data = *world;
    GeometryRayFrustumCtx& local = local_data.get_ctx();
    // The inverse comes first, then the matrix itself. Both have the same type, so swapping them
    // would still compile.
    local.init_local(ctx, inverse, m, object);
    object->ray_frustum_hit(eval, shader, local);
}

RUzuzBbox3<double> GasParticleTree::get_bbox() const
{
    const RUzuzBbox3<float> box = m_tree.get_bbox();
    // Every float converts to double exactly, so the box neither grows nor shrinks.
    return RUzuzBbox3<double>(RUzuzVec3<double>(box.min.x, box.min.y, box.min.z),
                              RUzuzVec3<double>(box.max.x, box.max.y, box.max.z));
}

unsigned long long GasParticleTree::get_memory_size() const
{
    uint64_t size = sizeof(GasParticleTree);
    if (m_objects.get_count()) size += 12 + uint64_t(m_objects.get_count()) * sizeof(ModuleSceneObject*);
    if (m_particle_objects.get_count()) size += 12 + uint64_t(m_particle_objects.get_count()) * sizeof(unsigned);
    // The tree's own size is already part of sizeof(GasParticleTree) and is taken off once.
    return size + m_tree.get_memory_size() - sizeof(GasTree);
}
