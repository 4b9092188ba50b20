// Grid dilation: each pass makes every inactive voxel that touches an active
// one active, with the mean of the active values that touch it. The tasks of
// a pass only read the tree and collect candidates in one table per worker;
// the calling thread merges the tables and writes the tree between passes.

#include <algorithm>
#include <memory>
#include <vector>

#include <openvdb/openvdb.h>
#include <openvdb/tree/ValueAccessor.h>

#include "qd_appcore/app_base.h"
#include "qd_base/core_array.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_log.h"
#include "qd_system/sys_thread_task.h"
#include "qd_volume/private/volume_grid_types.h"
#include "qd_volume/private/volume_openvdb_tools_private.h"
#include "qd_volume/volume_geometry/volume_openvdb_tools.h"

namespace {

template <class GridT>
class DilationTask : public SysThreadTask {
public:
    typedef typename GridT::TreeType TreeT;
    typedef typename GridT::ValueType ValueT;
    typedef volume_tools::MeanTraits<ValueT> Mean;
    typedef openvdb::tree::ValueAccessor<const TreeT> Accessor;
    typedef typename TreeT::ValueOnCIter Walk;

    struct DilationData {
        openvdb::Coord coord;
        typename Mean::Sum value{};
        int32_t step = 0;
        float weight = 0.0f;
    };
    typedef CoreHashTable<openvdb::Coord, DilationData> Table;
    typedef CoreArray<DilationData> Frontier;

    // The walk's items: active voxels and active tiles, each tile one item.
    static uint64_t walk_item_count(const TreeT& tree) { return tree.activeLeafVoxelCount() + tree.activeTileCount(); }

    void init(const std::shared_ptr<openvdb::GridBase>& grid, const uint32_t& task_index, const uint32_t& task_count,
              Table* tables, Frontier* frontier)
    {
        if (!m_accessor || !m_walk) {
            const TreeT& tree = openvdb::gridConstPtrCast<GridT>(grid)->constTree();
            m_accessor = std::make_unique<Accessor>(tree);
            m_walk = std::make_unique<Walk>(tree.cbeginValueOn());
            m_item_count = walk_item_count(tree);
        }
        m_task_index = task_index;
        m_task_count = task_count;
        m_tables = tables;
        m_frontier = frontier;
    }

    void run(const unsigned int& thread_index) override
    {
        Table& table = m_tables[thread_index];
        const bool from_frontier = m_frontier->get_count() != 0;
        if (from_frontier) m_item_count = m_frontier->get_count();
        else if (!m_walk) return;  // the walk served the first pass
        const uint64_t begin = slice_bound(m_task_index);
        const uint64_t end = slice_bound(m_task_index + 1);
        if (from_frontier) {
            for (uint64_t i = begin; i < end; ++i) {
                const openvdb::Coord& xyz = (*m_frontier)[static_cast<unsigned>(i)].coord;
                grow(xyz, m_accessor->getValue(xyz), table);
            }
            return;
        }
        Walk& walk = *m_walk;
        for (uint64_t i = 0; i < begin && walk; ++i) ++walk;
        for (uint64_t i = begin; i < end && walk; ++i, ++walk) {
            if (walk.isVoxelValue()) grow(walk.getCoord(), *walk, table);
            else grow_tile(walk.getBoundingBox(), *walk, table);
        }
        m_walk.reset();
    }

private:
    uint64_t slice_bound(const uint32_t& k) const
    {
        return static_cast<uint64_t>((static_cast<unsigned __int128>(k) * m_item_count) / m_task_count);
    }

    void grow(const openvdb::Coord& xyz, const ValueT& v, Table& table)
    {
        const typename Mean::Sum contribution = Mean::to_sum(v);
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    if (dx == 0 && dy == 0 && dz == 0) continue;
                    const openvdb::Coord p = xyz.offsetBy(dx, dy, dz);
                    if (m_accessor->isValueOn(p)) continue;
                    if (DilationData* data = table.find(p)) {
                        Mean::add(data->value, contribution);
                        data->weight += 1.0f;
                    } else {
                        DilationData record;
                        record.coord = p;
                        record.value = contribution;
                        record.step = 1;
                        record.weight = 1.0f;
                        table.add(p, record);
                    }
                }
    }

    // A tile stands for all its voxels; only those on its faces can touch
    // a voxel outside it.
    void grow_tile(const openvdb::CoordBBox& box, const ValueT& v, Table& table)
    {
        const openvdb::Coord& lo = box.min();
        const openvdb::Coord& hi = box.max();
        for (int32_t x = lo.x(); x <= hi.x(); ++x)
            for (int32_t y = lo.y(); y <= hi.y(); ++y) {
                const bool side = x == lo.x() || x == hi.x() || y == lo.y() || y == hi.y();
                const int32_t step = side || hi.z() == lo.z() ? 1 : hi.z() - lo.z();
                for (int32_t z = lo.z(); z <= hi.z(); z += step) grow(openvdb::Coord(x, y, z), v, table);
            }
    }

    std::unique_ptr<Accessor> m_accessor;
    std::unique_ptr<Walk> m_walk;
    uint64_t m_item_count = 0;
    uint32_t m_task_index = 0;
    uint32_t m_task_count = 0;
    Table* m_tables = nullptr;
    Frontier* m_frontier = nullptr;
};

// Combines the tables into the first, writes the new voxels and makes them
// the frontier; every table ends empty.
template <class GridT>
void merge_pass(typename DilationTask<GridT>::Table* tables, const unsigned& table_count,
                typename DilationTask<GridT>::Frontier& frontier,
                openvdb::tree::ValueAccessor<typename GridT::TreeType>& writer)
{
    typedef DilationTask<GridT> Task;
    typedef typename Task::Mean Mean;
    typedef typename Task::DilationData Data;
    frontier.clear();
    typename Task::Table& combined = tables[0];
    for (unsigned w = 1; w < table_count; ++w) {
        for (auto it = tables[w].begin(); it != tables[w].end(); ++it) {
            const Data& other = it->value;
            if (Data* data = combined.find(other.coord)) {
                Mean::add(data->value, other.value);
                data->weight += other.weight;
                data->step = std::min(data->step, other.step);
            } else {
                combined.add(other.coord, other);
            }
        }
        tables[w].remove_all();
    }
    frontier.set_count(combined.get_count());
    unsigned i = 0;
    for (auto it = combined.begin(); it != combined.end(); ++it, ++i) {
        Data& data = it->value;
        const typename GridT::ValueType value = Mean::mean(data.value, static_cast<unsigned>(data.weight));
        data.value = Mean::to_sum(value);
        data.weight = 1.0f;
        writer.setValue(data.coord, value);
        frontier[i] = data;
    }
    combined.remove_all();
}

}  // namespace

template <class GridT>
void VolumeOpenvdbTools::dilate_grid(std::shared_ptr<openvdb::GridBase>& grid, const AppBase& app,
                                     const unsigned& pass_count)
{
    typedef DilationTask<GridT> Task;
    typename GridT::Ptr typed = openvdb::gridPtrCast<GridT>(grid);
    if (!typed || pass_count == 0) return;
    openvdb::tree::ValueAccessor<typename GridT::TreeType> writer(typed->tree());
    SysThreadTaskManager task_manager(&app.get_thread_manager());
    const uint64_t T = task_manager.get_max_thread_count();
    // Items of the first pass counted in 64 bits: tiles are one item each.
    const uint64_t C = Task::walk_item_count(typed->constTree());
    uint64_t n = T;
    if ((C + T - 1) / T < 8) n = (C + 7) / 8;
    typename Task::Frontier frontier;
    if (n <= 1) {
        std::vector<typename Task::Table> tables(1);
        Task task;
        task.init(grid, 0, 1, tables.data(), &frontier);
        for (unsigned pass = 0; pass < pass_count; ++pass) {
            task.run(0);
            merge_pass<GridT>(tables.data(), 1, frontier, writer);
        }
        return;
    }
    std::vector<typename Task::Table> tables(T);
    std::vector<std::unique_ptr<Task>> tasks;
    tasks.reserve(n);
    for (uint64_t k = 0; k < n; ++k) {
        tasks.push_back(std::make_unique<Task>());
        tasks.back()->init(grid, static_cast<uint32_t>(k), static_cast<uint32_t>(n), tables.data(), &frontier);
    }
    for (unsigned pass = 0; pass < pass_count; ++pass) {
        for (std::unique_ptr<Task>& task : tasks) task_manager.add_task(*task, false, true);
        task_manager.wait_until_completed();
        merge_pass<GridT>(tables.data(), static_cast<unsigned>(T), frontier, writer);
    }
}

void VolumeOpenvdbTools::qd_dilate(std::shared_ptr<openvdb::GridBase>& grid, const AppBase& app,
                                   const unsigned& pass_count)
{
    const bool known = grid && volume_grid::dispatch_grid_type(*grid, [&](auto* typed) {
        typedef std::remove_pointer_t<decltype(typed)> GridT;
        dilate_grid<GridT>(grid, app, pass_count);
    });
    if (!known) CORE_LOG_WARNING("VolumeOpenvdbTools::qd_dilate -- Grid type not supported.\n");
}

template void VolumeOpenvdbTools::dilate_grid<openvdb::BoolGrid>(std::shared_ptr<openvdb::GridBase>&, const AppBase&,
                                                                 const unsigned&);
template void VolumeOpenvdbTools::dilate_grid<openvdb::FloatGrid>(std::shared_ptr<openvdb::GridBase>&, const AppBase&,
                                                                  const unsigned&);
template void VolumeOpenvdbTools::dilate_grid<openvdb::DoubleGrid>(std::shared_ptr<openvdb::GridBase>&,
                                                                   const AppBase&, const unsigned&);
template void VolumeOpenvdbTools::dilate_grid<openvdb::Int32Grid>(std::shared_ptr<openvdb::GridBase>&, const AppBase&,
                                                                  const unsigned&);
template void VolumeOpenvdbTools::dilate_grid<openvdb::Int64Grid>(std::shared_ptr<openvdb::GridBase>&, const AppBase&,
                                                                  const unsigned&);
template void VolumeOpenvdbTools::dilate_grid<openvdb::Vec3IGrid>(std::shared_ptr<openvdb::GridBase>&, const AppBase&,
                                                                  const unsigned&);
template void VolumeOpenvdbTools::dilate_grid<openvdb::Vec3SGrid>(std::shared_ptr<openvdb::GridBase>&, const AppBase&,
                                                                  const unsigned&);
template void VolumeOpenvdbTools::dilate_grid<openvdb::Vec3DGrid>(std::shared_ptr<openvdb::GridBase>&, const AppBase&,
                                                                  const unsigned&);
