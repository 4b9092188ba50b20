// Grid dilation: each pass makes every inactive voxel that touches an active
// one active, with the mean of the active values that touch it.
//
// A pass works on leaf masks. The seeds (every leaf of the grid in the first
// pass, the voxels the pass before added later on) are shared among tasks;
// each task dilates the masks of its slice in a mask tree of its own, and the
// calling thread merges those trees and adds the shells of active tiles.
// The new voxels, leaf by leaf, are then averaged by the tasks from a padded
// copy of the 27 grid leaves around each leaf; once all are done the calling
// thread writes them into the leaves the grid has and inserts the leaves it
// lacks. While tasks run the grid is only read.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <type_traits>
#include <vector>

#include "qd_volume/private/volume_openvdb_grids.h"
#include <openvdb/tools/Morphology.h>
#include <openvdb/tree/LeafManager.h>
#include <openvdb/tree/ValueAccessor.h>

#include "qd_appcore/app_base.h"
#include "qd_base/core_log.h"
#include "qd_system/sys_thread_task.h"
#include "qd_volume/private/volume_grid_types.h"
#include "qd_volume/private/volume_openvdb_tools_private.h"
#include "qd_volume/volume_geometry/volume_openvdb_tools.h"

namespace {

// What adding it to a sum changes nothing: -0 for floating point, so that a
// sum of active values keeps the sign of its zeros.
template <class S>
S sum_identity()
{
    if constexpr (std::is_same_v<S, bool>) return false;
    else if constexpr (std::is_floating_point_v<S>) return S(-0.0);
    else if constexpr (std::is_integral_v<S> || std::is_same_v<S, __int128>) return S(0);
    else return S(sum_identity<typename S::value_type>());
}

// The voxels of a leaf and the layer around it, x outermost.
constexpr int PAD = 10;
constexpr int pad_index(const int& x, const int& y, const int& z) { return ((x + 1) * PAD + (y + 1)) * PAD + (z + 1); }

// The 26 neighbours in the order the mean adds them: dx outermost, dz innermost.
struct NeighbourOffsets {
    int offsets[26];
    constexpr NeighbourOffsets() : offsets()
    {
        int n = 0;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz)
                    if (dx != 0 || dy != 0 || dz != 0) offsets[n++] = (dx * PAD + dy) * PAD + dz;
    }
};
constexpr NeighbourOffsets NEIGHBOURS;

// The bits of a row of eight voxels as eight 0/1 flags.
struct RowFlags {
    uint8_t flags[256][8];
    constexpr RowFlags() : flags()
    {
        for (unsigned row = 0; row < 256; ++row)
            for (unsigned z = 0; z < 8; ++z) flags[row][z] = uint8_t((row >> z) & 1u);
    }
};
constexpr RowFlags ROW_FLAGS;

template <class GridT>
class DilationTask : public SysThreadTask {
public:
    typedef typename GridT::TreeType TreeT;
    typedef typename GridT::ValueType ValueT;
    typedef typename TreeT::LeafNodeType LeafT;
    typedef typename TreeT::template ValueConverter<openvdb::ValueMask>::Type MaskTreeT;
    typedef typename MaskTreeT::LeafNodeType MaskLeafT;
    typedef typename LeafT::NodeMaskType MaskT;
    typedef volume_tools::MeanTraits<ValueT> Mean;
    typedef typename Mean::Sum Sum;
    // A read accessor of one round: the tree's nodes stay put within a round.
    typedef openvdb::tree::ValueAccessor<TreeT, false> Reader;
    static_assert(LeafT::LOG2DIM == 3, "the padded block assumes leaves of 8^3 voxels");

    struct Seed {
        openvdb::Coord origin;
        const MaskT* mask;
    };
    // What one round reads; the calling thread fills it between rounds.
    struct Pass {
        TreeT* tree = nullptr;
        std::vector<Seed> seeds;
        std::vector<MaskLeafT*> targets;
    };
    enum class Round { GROW, AVERAGE, WRITE };

    DilationTask()
        : m_sums(std::make_unique<Sum[]>(PAD * PAD * PAD)), m_on(std::make_unique<uint8_t[]>(PAD * PAD * PAD)),
          m_count(std::make_unique<uint8_t[]>(512))
    {
    }

    void prepare(const Pass& pass, const Round& round, const size_t& begin, const size_t& end)
    {
        m_pass = &pass;
        m_round = round;
        m_begin = begin;
        m_end = end;
        m_error = nullptr;
    }

    void run(const unsigned int&) override
    {
        try {
            switch (m_round) {
            case Round::GROW: grow(); break;
            case Round::AVERAGE: average(); break;
            case Round::WRITE: write(); break;
            }
        } catch (...) {
            // Rethrown on the calling thread once the round is over.
            m_error = std::current_exception();
        }
    }

    const std::exception_ptr& get_error() const { return m_error; }
    std::unique_ptr<MaskTreeT> take_grown() { return std::move(m_grown); }
    std::vector<std::unique_ptr<LeafT>>& get_new_leaves() { return m_new_leaves; }

private:
    // The seeds of the slice dilated by one voxel into a mask tree of their own.
    void grow()
    {
        m_grown = std::make_unique<MaskTreeT>(false);
        {
            openvdb::tree::ValueAccessor<MaskTreeT, false> acc(*m_grown);
            for (size_t i = m_begin; i < m_end; ++i) {
                const Seed& seed = m_pass->seeds[i];
                auto leaf = std::make_unique<MaskLeafT>(seed.origin, false);
                leaf->setValueMask(*seed.mask);
                acc.addLeaf(leaf.get());
                leaf.release();
            }
        }
        openvdb::tree::LeafManager<MaskTreeT> leaves(*m_grown, 0, true);
        openvdb::tools::morphology::Morphology<MaskTreeT> morphology(leaves);
        morphology.setThreaded(false);
        morphology.dilateVoxels(1, openvdb::tools::NN_FACE_EDGE_VERTEX, false);
    }

    // The target leaves of the slice keep only their new voxels; the means of
    // those are staged for the grid's own leaves and written into new leaves
    // for the others.
    void average()
    {
        m_staged.clear();
        m_values.clear();
        m_new_leaves.clear();
        Reader reader(*m_pass->tree);
        for (size_t t = m_begin; t < m_end; ++t) {
            MaskLeafT& target = *m_pass->targets[t];
            const openvdb::Coord& origin = target.origin();
            MaskT fresh = target.getValueMask();
            LeafT* own = reader.probeLeaf(origin);
            if (own) fresh -= own->getValueMask();
            else if (reader.isValueOn(origin)) fresh.setOff();
            if (fresh.isOff()) {
                target.setValueMask(fresh);
                continue;
            }
            const ValueT fill = gather(reader, origin, fresh);
            count_active();
            std::unique_ptr<LeafT> made;
            if (!own) made = std::make_unique<LeafT>(origin, fill, false);
            // The new voxels that touch an active one.
            int pads[512];
            openvdb::Index offsets[512];
            int n = 0;
            for (int x = 0; x < 8; ++x)
                for (int y = 0; y < 8; ++y)
                    for (unsigned row = fresh.template getWord<uint8_t>(openvdb::Index(x * 8 + y)); row != 0; row &= row - 1) {
                        const int z = __builtin_ctz(row);
                        const openvdb::Index i = openvdb::Index((x << 6) | (y << 3) | z);
                        if (m_count[i] == 0) continue;
                        pads[n] = pad_index(x, y, z);
                        offsets[n++] = i;
                    }
            // Eight sums side by side, each adding its voxel's neighbours in
            // the same order.
            const Sum* sums = m_sums.get();
            MaskT written;
            for (int g = 0; g < n; g += 8) {
                const int m = std::min(8, n - g);
                const int* c = pads + g;
                const int last = m - 1;
                // Eight named chains stay in registers; a short batch
                // repeats its last voxel.
                const Sum *p0 = sums + c[0], *p1 = sums + c[std::min(1, last)], *p2 = sums + c[std::min(2, last)],
                          *p3 = sums + c[std::min(3, last)], *p4 = sums + c[std::min(4, last)],
                          *p5 = sums + c[std::min(5, last)], *p6 = sums + c[std::min(6, last)],
                          *p7 = sums + c[std::min(7, last)];
                Sum s0 = sum_identity<Sum>(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
                for (const int& d : NEIGHBOURS.offsets) {
                    Mean::add(s0, p0[d]);
                    Mean::add(s1, p1[d]);
                    Mean::add(s2, p2[d]);
                    Mean::add(s3, p3[d]);
                    Mean::add(s4, p4[d]);
                    Mean::add(s5, p5[d]);
                    Mean::add(s6, p6[d]);
                    Mean::add(s7, p7[d]);
                }
                const Sum* batch[8] = {&s0, &s1, &s2, &s3, &s4, &s5, &s6, &s7};
                for (int j = 0; j < m; ++j) {
                    const openvdb::Index i = offsets[g + j];
                    const ValueT value = Mean::mean(*batch[j], m_count[i]);
                    written.setOn(i);
                    if (made) made->setValueOn(i, value);
                    else m_values.push_back(value);
                }
            }
            target.setValueMask(written);
            if (made) m_new_leaves.push_back(std::move(made));
            else m_staged.push_back(Staged{own, &target});
        }
    }

    // The number of active voxels in the 3^3 block around each voxel of the
    // gathered leaf, in three sweeps of three.
    void count_active()
    {
        const uint8_t* __restrict on = m_on.get();
        uint8_t* __restrict count = m_count.get();
        uint8_t zs[PAD][PAD][8];
        uint8_t ys[PAD][8][8];
        for (int x = 0; x < PAD; ++x)
            for (int y = 0; y < PAD; ++y) {
                const uint8_t* r = on + (x * PAD + y) * PAD;
                for (int z = 0; z < 8; ++z) zs[x][y][z] = uint8_t(r[z] + r[z + 1] + r[z + 2]);
            }
        for (int x = 0; x < PAD; ++x)
            for (int y = 0; y < 8; ++y)
                for (int z = 0; z < 8; ++z) ys[x][y][z] = uint8_t(zs[x][y][z] + zs[x][y + 1][z] + zs[x][y + 2][z]);
        for (int x = 0; x < 8; ++x)
            for (int y = 0; y < 8; ++y)
                for (int z = 0; z < 8; ++z)
                    count[(x << 6) | (y << 3) | z] = uint8_t(ys[x][y][z] + ys[x + 1][y][z] + ys[x + 2][y][z]);
    }

    // The staged means into the grid's leaves, in the order they were made.
    void write()
    {
        size_t k = 0;
        for (const Staged& staged : m_staged) {
            const MaskT& mask = staged.target->getValueMask();
            if constexpr (std::is_same_v<ValueT, bool>) {
                for (auto it = mask.beginOn(); it; ++it) staged.own->setValueOn(it.pos(), m_values[k++]);
            } else {
                ValueT* data = staged.own->buffer().data();
                for (openvdb::Index w = 0; w < MaskT::WORD_COUNT; ++w)
                    for (uint64_t word = mask.template getWord<uint64_t>(w); word != 0; word &= word - 1)
                        data[w * 64 + openvdb::Index(__builtin_ctzll(word))] = m_values[k++];
                staged.own->getValueMask() |= mask;
            }
        }
    }

    // Copies the grid's values and active states of the leaf at `origin` and
    // of the layer around it (inactive ones as the identity of the sum) where
    // the neighbours of the `fresh` voxels lie; returns the inactive value of
    // the leaf's place when the grid has no leaf there.
    ValueT gather(Reader& reader, const openvdb::Coord& origin, const MaskT& fresh)
    {
        // The voxels on the low, all and high layers along x, y and z.
        uint64_t along_x[3] = {fresh.template getWord<uint64_t>(0), 0, fresh.template getWord<uint64_t>(7)};
        for (openvdb::Index w = 0; w < MaskT::WORD_COUNT; ++w) along_x[1] |= fresh.template getWord<uint64_t>(w);
        const uint64_t along_y[3] = {0xFFull, ~0ull, 0xFFull << 56};
        const uint64_t along_z[3] = {0x0101010101010101ull, ~0ull, 0x8080808080808080ull};
        ValueT fill = openvdb::zeroVal<ValueT>();
        const Sum none = sum_identity<Sum>();
        Sum* sums = m_sums.get();
        uint8_t* on = m_on.get();
        for (int bx = -1; bx <= 1; ++bx)
            for (int by = -1; by <= 1; ++by)
                for (int bz = -1; bz <= 1; ++bz) {
                    // A neighbour leaf that no fresh voxel touches is not read.
                    if ((along_x[bx + 1] & along_y[by + 1] & along_z[bz + 1]) == 0) continue;
                    // Local bounds within the neighbour leaf: its whole width
                    // in the middle, its touching layer at the sides.
                    const int x0 = bx < 0 ? 7 : 0, x1 = bx > 0 ? 0 : 7;
                    const int y0 = by < 0 ? 7 : 0, y1 = by > 0 ? 0 : 7;
                    const int z0 = bz < 0 ? 7 : 0, z1 = bz > 0 ? 0 : 7;
                    const openvdb::Coord corner = origin.offsetBy(bx * 8, by * 8, bz * 8);
                    if (const LeafT* leaf = reader.probeConstLeaf(corner)) {
                        const MaskT& mask = leaf->getValueMask();
                        const ValueT* data = nullptr;
                        if constexpr (!std::is_same_v<ValueT, bool>) data = leaf->buffer().data();
                        for (int x = x0; x <= x1; ++x)
                            for (int y = y0; y <= y1; ++y) {
                                const unsigned row = mask.template getWord<uint8_t>(openvdb::Index(x * 8 + y));
                                const int p = pad_index(x + bx * 8, y + by * 8, bz * 8);
                                const openvdb::Index i = openvdb::Index((x << 6) | (y << 3));
                                if (bz != 0) {
                                    const bool active = ((row >> z0) & 1u) != 0;
                                    sums[p + z0] = active ? value_sum(*leaf, data, i + openvdb::Index(z0)) : none;
                                    on[p + z0] = active ? 1 : 0;
                                    continue;
                                }
                                // The whole row, then the inactive ones cleared.
                                if constexpr (std::is_same_v<Sum, ValueT> && !std::is_same_v<ValueT, bool>) {
                                    std::memcpy(static_cast<void*>(sums + p), data + i, 8 * sizeof(Sum));
                                } else {
                                    for (int z = 0; z < 8; ++z) sums[p + z] = value_sum(*leaf, data, i + openvdb::Index(z));
                                }
                                for (unsigned off = ~row & 0xFFu; off != 0; off &= off - 1) sums[p + __builtin_ctz(off)] = none;
                                std::memcpy(on + p, ROW_FLAGS.flags[row], 8);
                            }
                        continue;
                    }
                    ValueT v;
                    const bool active = reader.probeValue(corner, v);
                    if (bx == 0 && by == 0 && bz == 0) fill = v;
                    const Sum s = active ? Mean::to_sum(v) : none;
                    for (int x = x0; x <= x1; ++x)
                        for (int y = y0; y <= y1; ++y)
                            for (int z = z0; z <= z1; ++z) {
                                const int p = pad_index(x + bx * 8, y + by * 8, z + bz * 8);
                                sums[p] = s;
                                on[p] = active ? 1 : 0;
                            }
                }
        return fill;
    }

    static Sum value_sum(const LeafT& leaf, const ValueT* data, const openvdb::Index& i)
    {
        if constexpr (std::is_same_v<ValueT, bool>) return leaf.getValue(i);
        else return Mean::to_sum(data[i]);
    }

    struct Staged {
        LeafT* own;
        const MaskLeafT* target;
    };

    const Pass* m_pass = nullptr;
    Round m_round = Round::GROW;
    size_t m_begin = 0;
    size_t m_end = 0;
    std::exception_ptr m_error;
    std::unique_ptr<MaskTreeT> m_grown;
    std::vector<Staged> m_staged;
    std::vector<ValueT> m_values;
    std::vector<std::unique_ptr<LeafT>> m_new_leaves;
    // The padded block of the leaf being averaged.
    std::unique_ptr<Sum[]> m_sums;
    std::unique_ptr<uint8_t[]> m_on;
    // Active voxels around each voxel of the leaf, itself included.
    std::unique_ptr<uint8_t[]> m_count;
};

// The passes of one call: rounds of tasks on the workers, or on the calling
// thread alone when one worker runs.
template <class GridT>
class Dilation {
public:
    typedef DilationTask<GridT> Task;
    typedef typename Task::TreeT TreeT;
    typedef typename Task::MaskTreeT MaskTreeT;
    typedef typename Task::MaskLeafT MaskLeafT;
    typedef typename Task::Round Round;

    Dilation(TreeT& tree, SysThreadTaskManager& task_manager)
        : m_task_manager(task_manager), m_workers(std::max(1u, task_manager.get_thread_count()))
    {
        m_pass.tree = &tree;
    }

    void run(const unsigned& pass_count)
    {
        TreeT& tree = *m_pass.tree;
        for (auto it = tree.cbeginLeaf(); it; ++it)
            if (!it->isEmpty()) m_pass.seeds.push_back({it->origin(), &it->getValueMask()});
        const bool tiles = tree.hasActiveTiles();
        for (unsigned pass = 0; pass < pass_count; ++pass) {
            if (m_pass.seeds.empty() && !(pass == 0 && tiles)) return;
            std::unique_ptr<MaskTreeT> grown = grow();
            if (pass == 0 && tiles) add_tile_shells(*grown);
            m_pass.targets.clear();
            grown->getNodes(m_pass.targets);
            // More slices than workers: the new voxels are spread unevenly.
            const unsigned n = run_round(Round::AVERAGE, m_pass.targets.size(), 16, 4 * m_workers);
            // Writing is a few stores a voxel: on the calling thread it costs
            // less than one more round of the workers.
            openvdb::tree::ValueAccessor<TreeT> writer(tree);
            for (unsigned k = 0; k < n; ++k) {
                m_tasks[k]->prepare(m_pass, Round::WRITE, 0, 0);
                m_tasks[k]->run(0);
                if (m_tasks[k]->get_error()) std::rethrow_exception(m_tasks[k]->get_error());
            }
            for (unsigned k = 0; k < n; ++k)
                for (std::unique_ptr<typename Task::LeafT>& leaf : m_tasks[k]->get_new_leaves()) {
                    writer.addLeaf(leaf.get());  // the tree owns it once added
                    leaf.release();
                }
            // The voxels just added seed the next pass; older ones have no
            // inactive neighbour left.
            m_pass.seeds.clear();
            for (MaskLeafT* target : m_pass.targets)
                if (!target->isEmpty()) m_pass.seeds.push_back({target->origin(), &target->getValueMask()});
            m_grown = std::move(grown);
        }
    }

private:
    std::unique_ptr<MaskTreeT> grow()
    {
        // One mask tree per worker: each more is one more merge.
        const unsigned n = run_round(Round::GROW, m_pass.seeds.size(), 16, m_workers);
        std::unique_ptr<MaskTreeT> grown = m_tasks[0]->take_grown();
        for (unsigned k = 1; k < n; ++k) grown->merge(*m_tasks[k]->take_grown());
        return grown;
    }

    // An active tile stands for all its voxels: the layer around its box,
    // where not active, is new.
    void add_tile_shells(MaskTreeT& grown)
    {
        const TreeT& tree = *m_pass.tree;
        openvdb::tree::ValueAccessor<const TreeT> reader(tree);
        openvdb::tree::ValueAccessor<MaskTreeT> mask(grown);
        typename TreeT::ValueOnCIter it = tree.cbeginValueOn();
        it.setMaxDepth(TreeT::ValueOnCIter::LEAF_DEPTH - 1);
        for (; it; ++it) {
            const openvdb::CoordBBox box = it.getBoundingBox();
            const openvdb::Coord lo = box.min().offsetBy(-1), hi = box.max().offsetBy(1);
            for (int32_t x = lo.x(); x <= hi.x(); ++x)
                for (int32_t y = lo.y(); y <= hi.y(); ++y) {
                    const bool side = x == lo.x() || x == hi.x() || y == lo.y() || y == hi.y();
                    const int32_t step = side ? 1 : hi.z() - lo.z();
                    for (int32_t z = lo.z(); z <= hi.z(); z += step) {
                        const openvdb::Coord p(x, y, z);
                        if (!reader.isValueOn(p)) mask.setValueOn(p);
                    }
                }
        }
    }

    // Splits `count` items into slices of at least `least` items, at most
    // `most` of them, and runs the round; returns the number of tasks.
    unsigned run_round(const Round& round, const size_t& count, const size_t& least, const unsigned& most)
    {
        const size_t limit = m_workers == 1 ? 1 : most;
        const size_t wanted = std::min<size_t>(limit, std::max<size_t>(1, (count + least - 1) / least));
        const unsigned n = static_cast<unsigned>(wanted);
        for (unsigned k = 0; k < n; ++k)
            task_at(k).prepare(m_pass, round, count * k / n, count * (k + 1) / n);
        start(n);
        return n;
    }

    void start(const unsigned& n)
    {
        if (n == 1) {
            m_tasks[0]->run(0);
        } else {
            for (unsigned k = 0; k < n; ++k) m_task_manager.add_task(*m_tasks[k], false, true);
            m_task_manager.wait_until_completed();
        }
        for (unsigned k = 0; k < n; ++k)
            if (m_tasks[k]->get_error()) std::rethrow_exception(m_tasks[k]->get_error());
    }

    Task& task_at(const unsigned& k)
    {
        while (m_tasks.size() <= k) m_tasks.push_back(std::make_unique<Task>());
        return *m_tasks[k];
    }

    SysThreadTaskManager& m_task_manager;
    const unsigned m_workers;
    typename Task::Pass m_pass;
    // The mask tree whose leaves are the seeds of the coming pass.
    std::unique_ptr<MaskTreeT> m_grown;
    std::vector<std::unique_ptr<Task>> m_tasks;
};

}  // namespace

template <class GridT>
void VolumeOpenvdbTools::dilate_grid(std::shared_ptr<openvdb::GridBase>& grid, const AppBase& app,
                                     const unsigned& pass_count)
{
    typename GridT::Ptr typed = openvdb::gridPtrCast<GridT>(grid);
    if (!typed || pass_count == 0) return;
    SysThreadTaskManager task_manager(&app.get_thread_manager());
    Dilation<GridT> dilation(typed->tree(), task_manager);
    dilation.run(pass_count);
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
