// The grid container, its grid records, the placement cache and the
// per-thread accessor sets.

#include "qd_volume/volume_grids/volume_openvdb.h"

#include <openvdb/openvdb.h>

#include "qd_volume/volume_geometry/volume_geometry_march_ctx.h"

// ---- Grid records ------------------------------------------------------------------------------

VolumeOpenvdbGrid::VolumeOpenvdbGrid() = default;

// Every field, the grid shared and the level list by value (its pointers,
// not the level records).
VolumeOpenvdbGrid::VolumeOpenvdbGrid(const VolumeOpenvdbGrid&) = default;
VolumeOpenvdbGrid& VolumeOpenvdbGrid::operator=(const VolumeOpenvdbGrid&) = default;

// The level records belong to the container; only the list goes.
VolumeOpenvdbGrid::~VolumeOpenvdbGrid() = default;

CoreString VolumeOpenvdbGrid::get_name() const
{
    if (!grid) return CoreString::get_null_string();
    return CoreString(grid->getName().c_str());
}

// ---- Thread data ---------------------------------------------------------------------------------

VolumeOpenvdbThreadData::VolumeOpenvdbThreadData() = default;

VolumeOpenvdbThreadData::~VolumeOpenvdbThreadData() { release_accessors(); }

// Deletes through the virtual destructor, without the records' destroy functions, since no
// container is at hand. Each slot is cleared as its accessor is freed, so none can be deleted
// twice.
void VolumeOpenvdbThreadData::release_accessors()
{
    for (VolumeOpenvdbAccessor*& accessor : accessors) {
        std::unique_ptr<VolumeOpenvdbAccessor> owned(accessor);
        accessor = nullptr;
    }
    for (CoreArray<VolumeOpenvdbAccessor*>& levels : mip_accessors)
        for (VolumeOpenvdbAccessor*& accessor : levels) {
            std::unique_ptr<VolumeOpenvdbAccessor> owned(accessor);
            accessor = nullptr;
        }
    accessors.clear();
    mip_accessors.clear();
}

void VolumeOpenvdbThreadData::init(const VolumeOpenvdb& vdb)
{
    // Accessors of an earlier init are not kept, nor lost.
    release_accessors();
    // Covers all records, companions and baked grids included, so that slot i always belongs to
    // record i.
    const unsigned n = vdb.get_total_grid_count();
    accessors.set_count(n);
    mip_accessors.set_count(n);
    for (unsigned i = 0; i < n; ++i) {
        const VolumeOpenvdbGrid& record = vdb.get_grid(i);
        // A record without a grid leaves its slot null, which the look-ups below read as "not made
        // yet" and try again.
        if (record.grid && record.create_accessor) accessors[i] = record.create_accessor(record);
        const unsigned m = record.mip_levels.get_count();
        if (m == 0) continue;
        mip_accessors[i].set_count(m);
        for (unsigned j = 0; j < m; ++j) {
            const VolumeOpenvdbGrid* level = record.mip_levels[j];
            if (level && level->grid && level->create_accessor) mip_accessors[i][j] = level->create_accessor(*level);
        }
    }
}

VolumeOpenvdbAccessor* VolumeOpenvdbThreadData::get_accessor(const VolumeOpenvdb& vdb, const unsigned& index)
{
    if (index >= vdb.get_total_grid_count()) return nullptr;
    // Records added after init lie beyond the arrays. With 4 slots and a fifth record, index 4
    // grows both arrays to 5, and the accessor is then made below. Both grow together so that they
    // stay indexed alike.
    if (index >= accessors.get_count()) {
        accessors.set_count(vdb.get_total_grid_count());
        mip_accessors.set_count(vdb.get_total_grid_count());
    }
    // Taken after the growth, which may move the slots. Being a reference, it also stores the new
    // accessor for the next call.
    VolumeOpenvdbAccessor*& accessor = accessors[index];
    if (!accessor) {
        const VolumeOpenvdbGrid& record = vdb.get_grid(index);
        if (record.grid && record.create_accessor) accessor = record.create_accessor(record);
    }
    return accessor;
}

// `level` counts from zero here: 0 picks mip_levels[0], the first coarser level.
VolumeOpenvdbAccessor* VolumeOpenvdbThreadData::get_mip_accessor(const VolumeOpenvdb& vdb, const unsigned& index,
                                                                 const unsigned& level)
{
    if (index >= vdb.get_total_grid_count()) return nullptr;
    const VolumeOpenvdbGrid& record = vdb.get_grid(index);
    if (level >= record.mip_levels.get_count()) return nullptr;
    if (index >= mip_accessors.get_count()) {
        accessors.set_count(vdb.get_total_grid_count());
        mip_accessors.set_count(vdb.get_total_grid_count());
    }
    CoreArray<VolumeOpenvdbAccessor*>& levels = mip_accessors[index];
    // Grown apart from the outer array, because an existing record can gain levels after init.
    if (level >= levels.get_count()) levels.set_count(record.mip_levels.get_count());
    VolumeOpenvdbAccessor*& accessor = levels[level];
    if (!accessor) {
        const VolumeOpenvdbGrid* mip = record.mip_levels[level];
        if (mip && mip->grid && mip->create_accessor) accessor = mip->create_accessor(*mip);
    }
    return accessor;
}

std::unique_ptr<VolumeGeometryMarchCtx> VolumeOpenvdbThreadData::take_context()
{
    if (free_contexts.is_empty()) return std::make_unique<VolumeGeometryMarchCtx>();
    // Moved out before its slot is removed; the other order would destroy the context.
    std::unique_ptr<VolumeGeometryMarchCtx> context = std::move(free_contexts.get_last());
    free_contexts.remove(free_contexts.get_count() - 1);
    return context;
}

void VolumeOpenvdbThreadData::give_back_context(std::unique_ptr<VolumeGeometryMarchCtx> context)
{
    if (context) free_contexts.add(std::move(context));
}

// ---- Container --------------------------------------------------------------------------------------

VolumeOpenvdb::VolumeOpenvdb(const bool& delayed_loading, const bool& limit_copy, const unsigned& copy_limit_mb)
    : m_copy_limit_mb(copy_limit_mb), m_delayed_loading(delayed_loading), m_limit_copy(limit_copy)
{
}

VolumeOpenvdb::~VolumeOpenvdb()
{
    // Runs before any member is destroyed, so the records go before the placements and level
    // records they point to.
    clear_xforms();
    // The records go with m_grids, their level records with m_mip_records.
}

// Searches the file grids only; companions and baked grids come after them and are not found.
// Where names repeat, the lowest index wins.
unsigned VolumeOpenvdb::get_grid_index(const CoreBasicString& name) const
{
    for (unsigned i = 0; i < m_grid_count && i < m_grids.get_count(); ++i)
        if (m_grids[i].get_name() == name) return i;
    return NO_GRID;
}

CoreString VolumeOpenvdb::get_grid_name(const unsigned& index) const
{
    if (index >= m_grid_count || index >= m_grids.get_count()) return CoreString();
    return m_grids[index].get_name();
}

unsigned long long VolumeOpenvdb::get_memory_size() const
{
    // Uses the capacity, not the count, since reserved slots take memory too.
    unsigned long long size = sizeof(*this) + sizeof(VolumeOpenvdbGrid) * static_cast<unsigned long long>(m_grids.get_capacity());
    for (const VolumeOpenvdbGrid& record : m_grids)
        if (record.grid) size += record.grid->memUsage();
    size += sizeof(void*) * static_cast<unsigned long long>(m_xforms.get_count());
    return size;
}

// Splits the grid's transform in two: the affine part goes to the cache and its inverse is
// multiplied into the grid. A plain grid with voxel size 0.1 ends up with an identity transform
// and an XForm of scale 0.1. The grid is changed in place, so a second call would register the
// identity.
const VolumeOpenvdbGrid::XForm* VolumeOpenvdb::register_transform(std::shared_ptr<openvdb::GridBase> grid)
{
    openvdb::math::Transform& transform = grid->transform();
    // A copy, because preMult changes the map it is read from. The inverse is worked out before
    // preMult runs, so a throw leaves both grid and cache as they were.
    const openvdb::Mat4d m = transform.baseMap()->getAffineMap()->getMat4();
    // Throws for a singular placement.
    transform.preMult(m.inverse(0.0));
    // OpenVDB multiplies row vectors and XForm column vectors, so the matrix is transposed: an x
    // translation moves from m(3, 0) to k.m[0][3].
    RUzuzMatrix4x4<double> k;
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c) k.m[r][c] = m(c, r);
    return get_xform(k);
}

// Returns the one shared record for this matrix, making it on first use. The pointer belongs to
// the cache and stays valid until clear_xforms.
const VolumeOpenvdbGrid::XForm* VolumeOpenvdb::get_xform(const RUzuzMatrix4x4<double>& matrix)
{
    // The key is a hash of the bytes of these 16 values, so only bitwise equal matrices share a
    // record; 0.0 and -0.0 give two.
    double values[16];
    for (unsigned i = 0; i < 16; ++i) values[i] = matrix.m[i / 4][i % 4];
    Core128BitHashKey key;
    CoreHash::generate_md5(values, sizeof(values), key);
    if (std::unique_ptr<VolumeOpenvdbGrid::XForm>* found = m_xforms.find(key)) return found->get();
    std::unique_ptr<VolumeOpenvdbGrid::XForm> xform = std::make_unique<VolumeOpenvdbGrid::XForm>();
    xform->matrix = matrix;
    xform->inverse = matrix.inverse();
    // Both float matrices are rounded from the double ones, so the inverse is not worked out at
    // float precision.
    xform->matrix_f = RUzuzMatrix4x4<float>(xform->matrix);
    xform->inverse_f = RUzuzMatrix4x4<float>(xform->inverse);
    RUzuzVec3<double> translation, x_axis, y_axis, z_axis, shearing;
    // Only the scale is kept; the other parts are dropped.
    decompose_matrix(matrix, translation, x_axis, y_axis, z_axis, shearing, xform->scale);
    // Read before the move, which leaves xform null. The record has its own allocation, so its
    // address holds when the table is rearranged.
    const VolumeOpenvdbGrid::XForm* result = xform.get();
    m_xforms[key] = std::move(xform);
    return result;
}

// Records go first, as their xform pointers lead into the cache. m_grid_count keeps its value, so
// the name look-ups check the size of the list as well.
void VolumeOpenvdb::clear_xforms()
{
    m_grids.remove_all();
    m_xforms.remove_all();
}

// The caller owns the result and gives it back to destroy_thread_data. Until release, the
// unique_ptr frees it if init throws.
VolumeOpenvdbThreadData* VolumeOpenvdb::create_thread_data() const
{
    std::unique_ptr<VolumeOpenvdbThreadData> data = std::make_unique<VolumeOpenvdbThreadData>();
    data->init(*this);
    return data.release();
}

// Hands each accessor to the destroy function of its own record, then clears the slot so that the
// thread data's destructor does not delete it again. The bounds checks cover a container that now
// has fewer records or levels than the thread data has slots.
void VolumeOpenvdb::destroy_thread_data(VolumeOpenvdbThreadData* data) const
{
    if (!data) return;
    std::unique_ptr<VolumeOpenvdbThreadData> owned(data);
    for (unsigned i = 0; i < owned->accessors.get_count(); ++i) {
        VolumeOpenvdbAccessor*& accessor = owned->accessors[i];
        if (accessor && i < m_grids.get_count() && m_grids[i].destroy_accessor) {
            m_grids[i].destroy_accessor(m_grids[i], accessor);
            accessor = nullptr;
        }
    }
    for (unsigned i = 0; i < owned->mip_accessors.get_count() && i < m_grids.get_count(); ++i) {
        CoreArray<VolumeOpenvdbAccessor*>& levels = owned->mip_accessors[i];
        for (unsigned j = 0; j < levels.get_count() && j < m_grids[i].mip_levels.get_count(); ++j) {
            const VolumeOpenvdbGrid* level = m_grids[i].mip_levels[j];
            if (levels[j] && level && level->destroy_accessor) {
                level->destroy_accessor(*level, levels[j]);
                levels[j] = nullptr;
            }
        }
    }
    // What is left (accessors without a record to destroy them, the pooled
    // march contexts) goes with the thread data.
}

// Leaves m_grid_count alone; a record counts as a file grid only once set_grid_count covers its
// index.
unsigned VolumeOpenvdb::add_grid(const VolumeOpenvdbGrid& record) { return m_grids.add(record); }

VolumeOpenvdbGrid* VolumeOpenvdb::add_mip_level(const unsigned& index, const VolumeOpenvdbGrid& level)
{
    if (index >= m_grids.get_count()) return nullptr;
    // Each level gets its own allocation, so the pointers in mip_levels stay valid as
    // m_mip_records grows. The index was checked first, so a refused level is not kept.
    VolumeOpenvdbGrid* kept = m_mip_records[m_mip_records.add(std::make_unique<VolumeOpenvdbGrid>(level))].get();
    // Only the record in the container gains the level; copies made earlier have their own list.
    m_grids[index].mip_levels.add(kept);
    return kept;
}
