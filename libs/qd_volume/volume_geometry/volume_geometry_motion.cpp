// The motion-blur trees of a grid-backed volume: every cell of 2^level voxels
// that holds density, bounded as it is and with its corners moved by
// -velocity and +velocity over one frame duration, built in parallel on the
// application's workers.

#include <algorithm>
#include <memory>
#include <vector>

#include "qd_appcore/app_base.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_geometry.h"
#include "qd_of/of_app.h"
#include "qd_of/of_object_factory.h"
#include "qd_system/sys_thread_manager.h"
#include "qd_system/sys_thread_task.h"
#include "qd_volume/volume_geometry/volume_geometry.h"
#include "qd_volume/volume_geometry/volume_geometry_march_ctx.h"
#include "qd_volume/volume_grids/volume_openvdb.h"
#include "qd_volume/volume_operators/volume_geometry_op_table.h"

namespace {

// Turns the occupied cells of the density grid into a static and a motion bounding tree when the
// motion data is marked dirty. The calling thread holds a lock while it collects the cells, gives
// each worker its own grid accessors and cursor, and splits the cell list into ranges. The tasks
// read the shared build record and write three boxes per cell, at that cell's index. After they
// finish, the calling thread hands the contexts back, builds both trees from the boxes and clears
// the dirty flag last.
constexpr float HUGE_F = 3.4028235e38f;

// Inverted bounds, so the first point added becomes both minimum and maximum; starting from zero
// would pull the origin into every box.
RUzuzBbox3<float> empty_box()
{
    return RUzuzBbox3<float>(RUzuzVec3<float>(HUGE_F, HUGE_F, HUGE_F), RUzuzVec3<float>(-HUGE_F, -HUGE_F, -HUGE_F));
}

}  // namespace

// What every task of one build shares; each task writes only its own cells.
struct VolumeGeometry::MotionBuild {
    // Indexed by worker; the pointers are released by hand through the grid set once the tasks are
    // done.
    std::vector<VolumeOpenvdbThreadData*> thread_data;
    CoreVector<RUzuzVec3<int>> cells;
    CoreArray<RUzuzBbox3<float>> static_boxes;
    CoreArray<RUzuzBbox3<float>> boxes_0;
    CoreArray<RUzuzBbox3<float>> boxes_1;
    float k = 0.0f;  // velocity multiplier times frame duration
    AppProgressBar* bar = nullptr;
};

// The cells [first, end) of one build.
class VolumeGeometry::ComputeBboxesTask : public SysThreadTask {
public:
    ComputeBboxesTask(MotionBuild& build, const uint32_t& first, const uint32_t& end)
        : m_build(&build), m_first(first), m_end(end)
    {
    }
    void run(const unsigned int& thread_index) override;

private:
    MotionBuild* m_build;
    uint32_t m_first;
    uint32_t m_end;
};

void VolumeGeometry::ComputeBboxesTask::run(const unsigned int& thread_index)
{
    MotionBuild& build = *m_build;
    // A worker index past the sets would be the thread manager's fault;
    // the first set is the fallback of a serial run.
    const unsigned w = thread_index < build.thread_data.size() ? thread_index : 0u;
    // Stepping changes this cursor, so two tasks running at once must not share a worker index.
    // The context read here has to be the last one in the set's used list, where build_motion_tree
    // puts it.
    VolumeCellCursor& cursor = build.thread_data[w]->used_contexts.get_last()->cursor;
    for (uint32_t c = m_first; c < m_end; ++c) {
        const RUzuzVec3<int>& origin = build.cells[c];
        volume_cell_step_to(cursor, RUzuzVec3<int32_t>(origin.x, origin.y, origin.z));
        RUzuzBbox3<float>& s = build.static_boxes[c];
        RUzuzBbox3<float>& b0 = build.boxes_0[c];
        RUzuzBbox3<float>& b1 = build.boxes_1[c];
        s = b0 = b1 = empty_box();
        for (unsigned i = 0; i < 8; ++i) {
            const SimdF& p = cursor.m_corner_positions[i];
            const SimdF& v = cursor.m_corner_samples[i];
            const RUzuzVec3<float> pos(p.get(0), p.get(1), p.get(2));
            // With k = 0.5 and a velocity of 2 along x, a corner at x = 5 goes to 4 in b0 and to 6
            // in b1.
            const RUzuzVec3<float> w3(v.get(0) * build.k, v.get(1) * build.k, v.get(2) * build.k);
            s.extend(pos);
            b0.extend(RUzuzVec3<float>(pos.x - w3.x, pos.y - w3.y, pos.z - w3.z));
            b1.extend(RUzuzVec3<float>(pos.x + w3.x, pos.y + w3.y, pos.z + w3.z));
        }
        if (build.bar) build.bar->step(c + 1);
    }
}

namespace {

// Releases the lock on every way out of the build, the early return and exceptions included;
// copying is disabled so that it unlocks once.
struct HeldLock {
    explicit HeldLock(SysThreadLock& lock) : m_lock(lock) { m_lock.lock(SysThreadLockBase::DURATION_MEDIUM); }
    ~HeldLock() { m_lock.unlock(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    SysThreadLock& m_lock;
};

}  // namespace

void VolumeGeometry::build_motion_tree(const CtxEval& eval) const
{
    // Waiting threads may run the build's tasks meanwhile.
    const HeldLock held(m_motion_lock);
    // Tested again under the lock: a thread that waited for another one's build finds the flag
    // cleared and leaves without repeating the work.
    if (!m_motion_tree_dirty.load(std::memory_order_acquire)) return;
    // The application of the evaluation's factory; none outside an
    // evaluation: then no bar, and the tasks run on the calling thread's
    // thread manager.
    OfObjectFactory* factory = eval.get_object_factory();
    AppBase* app = factory ? &factory->get_application() : nullptr;
    AppProgressBar* bar = nullptr;
    if (app) {
        CoreString name;
        if (const ModuleObject* module = eval.get_module())
            if (dynamic_cast<const ModuleGeometry*>(module)) name = module->get_object_name();
        CoreString label("Building motion blur acceleration structure for object '");
        label += name;
        label += "'";
        bar = app->create_progress_bar(label, true, false);
    }
    auto begin = [bar](const float& weight) {
        if (bar) bar->begin_task(CoreString(), weight, false);
    };
    auto end = [bar] {
        if (bar) bar->end_task();
    };

    MotionBuild build;
    build.bar = bar;
    const VolumeOpenvdbGrid& density = m_vdb->get_grid(m_density_grid_index);
    begin(0.3f);
    // A grid without a collector leaves the list empty and so takes the same path as a grid with
    // no occupied cells.
    if (density.collect_cells) density.collect_cells(density, m_velocity_level, build.cells);
    end();
    begin(0.7f);
    if (build.cells.is_empty()) {
        // Drops the results of an earlier build; the flag is still cleared below, so an empty grid
        // is not collected again on each call.
        m_cell_origins.clear();
        m_static_tree.clear();
        m_motion_tree.clear();
    } else {
        const uint32_t n = build.cells.get_count();
        // Sized before any task starts, so that tasks can write by index without the arrays moving
        // under them.
        build.static_boxes.set_count(n);
        build.boxes_0.set_count(n);
        build.boxes_1.set_count(n);
        build.k = m_velocity_multiplier / m_inverse_frame_duration;
        SysThreadTaskManager task_manager(app ? &app->get_thread_manager() : nullptr);
        const unsigned T = std::max(1u, task_manager.get_max_thread_count());
        // Up to four ranges per worker, but no more than there are cells. Both n and T are at
        // least 1 here, so U is never zero in the division below.
        const uint32_t U = static_cast<uint32_t>(std::min<uint64_t>(n, 4ull * T));
        const uint32_t C = (n + U - 1) / U;

        // One accessor set and march context per worker.
        for (unsigned t = 0; t < T; ++t) {
            VolumeOpenvdbThreadData* data = m_vdb->create_thread_data();
            build.thread_data.push_back(data);
            std::unique_ptr<VolumeGeometryMarchCtx> march = data->take_context();
            march->cursor.prepare(m_ops.get(), *m_vdb, *data, m_density_grid_index, m_velocity_grid_index,
                                  m_velocity_level);
            m_ops->entries[VolumeGeometryOpTable::NULL_SAMPLE_STEP](march->cursor);
            const unsigned room = 256u >> m_velocity_level;
            // A pooled context may already have the room; only a smaller list is grown. Level 0
            // asks for 256 entries, level 3 for 32.
            if (march->leaf_hits.get_capacity() < room) {
                march->leaf_hits.clear();
                march->leaf_hits.reserve(room);
            }
            data->used_contexts.add(std::move(march));
        }

        begin(0.4f);
        if (bar) bar->set_step_count(n);
        std::vector<std::unique_ptr<ComputeBboxesTask>> tasks;
        tasks.reserve(U);
        // Rounding C up can use up the cells before U ranges are made, hence the second test. With
        // n = 11 and T = 2, U is 8 and C is 2: six tasks result, the last one clipped to [10, 11).
        for (uint32_t j = 0; j < U && j * C < n; ++j)
            tasks.push_back(std::make_unique<ComputeBboxesTask>(build, j * C, std::min(n, (j + 1) * C)));
        for (std::unique_ptr<ComputeBboxesTask>& task : tasks) task_manager.add_task(*task, false, true);
        // The tasks point into the local build record and are owned by the local vector, so
        // nothing may leave this scope before they are done.
        task_manager.wait_until_completed();

        for (VolumeOpenvdbThreadData* data : build.thread_data) {
            // The context goes back to its thread data before that data is destroyed; the
            // moved-from slot is then removed from the used list.
            data->give_back_context(std::move(data->used_contexts.get_last()));
            data->used_contexts.remove(data->used_contexts.get_count() - 1);
            m_vdb->destroy_thread_data(data);
        }
        build.thread_data.clear();

        end();
        begin(0.3f);
        // Moved only now because the tasks read the cells. Order is kept, so box i in each array
        // still belongs to origin i.
        m_cell_origins = std::move(build.cells);
        m_static_tree.create(build.static_boxes, bar);
        end();
        // The motion tree refers to the static tree, which therefore has to be created first.
        // Sample 0 takes the boxes moved by -velocity, sample 1 those moved by +velocity.
        m_motion_tree.configure(&m_static_tree, 2);
        m_motion_tree.set_velocity_time_scale(m_inverse_frame_duration);
        const CoreArray<unsigned> no_indices;
        m_motion_tree.set_sample(0, build.boxes_0, no_indices);
        m_motion_tree.set_sample(1, build.boxes_1, no_indices);
    }
    end();
    if (bar) bar->destroy();
    // Stored after both trees are complete: a thread that reads false with acquire order also sees
    // their contents.
    m_motion_tree_dirty.store(false, std::memory_order_release);
}
