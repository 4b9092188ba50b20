#pragma once
// The grids of one volume: VolumeOpenvdb holds grid records (VolumeOpenvdbGrid),
// each a shared OpenVDB grid with the functions chosen once for its value type
// that read, sample and walk it; the affine placements of the grids live in a
// shared cache of XForm records; render threads read the grids through their
// own value accessors (VolumeOpenvdbThreadData).
//
// Record layout of the container: the file's grids first (get_grid_count of
// them), then one slot per file grid for its dilated companion, then the
// grids baked from meshes.
//
// Nothing here locks: the container is changed while a volume is prepared and
// only read while it renders, each thread through its own thread data. The
// operations that add grids (loading, baking, dilated companions, mip
// levels) must not overlap any other use of the same container.

#include <cstdint>
#include <memory>

#include <openvdb/version.h>

#include "qd_base/core_array.h"
#include "qd_base/core_hash.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_vec.h"

namespace openvdb {
OPENVDB_USE_VERSION_NAMESPACE
namespace OPENVDB_VERSION_NAME {
class GridBase;
namespace math {
class Coord;
}
}  // namespace OPENVDB_VERSION_NAME
}  // namespace openvdb

class AppBase;
class CtxEval;
class GeometryObject;
class GeometryRaytraceCtx;
class VolumeGeometryMarchCtx;
class VolumeOpenvdbGrid;

// One thread's value accessor of one grid, opaque to callers; the grid's own
// functions know its tree type. Deleted through the virtual destructor.
class VolumeOpenvdbAccessor {
public:
    virtual ~VolumeOpenvdbAccessor() = default;
};

// What the value functions and the marchers receive: a record and the calling
// thread's accessor of it. Built on the stack for each use.
struct VolumeOpenvdbGridAccessor {
    const VolumeOpenvdbGrid* grid = nullptr;
    VolumeOpenvdbAccessor* accessor = nullptr;
};

class VolumeOpenvdbGridHelpers {};

class VolumeOpenvdbGrid : public VolumeOpenvdbGridHelpers {
public:
    typedef openvdb::math::Coord Coord;

    // A grid's affine placement, shared by the grids that have the same one.
    struct XForm {
        RUzuzMatrix4x4<double> matrix;   // local to world, column vectors
        RUzuzMatrix4x4<double> inverse;  // world to local
        RUzuzMatrix4x4<float> matrix_f;
        RUzuzMatrix4x4<float> inverse_f;
        RUzuzVec3<double> scale;
    };

    typedef void (*RayMarch)(CtxEval& eval, const VolumeOpenvdbGridAccessor& access, VolumeGeometryMarchCtx& march,
                             GeometryRaytraceCtx& ctx);
    typedef void (*GetScalarValue)(const VolumeOpenvdbGridAccessor& access, const Coord& ijk, float& out);
    typedef void (*GetVectorValue)(const VolumeOpenvdbGridAccessor& access, const Coord& ijk, RUzuzVec3<float>& out);
    typedef void (*SampleScalar)(const VolumeOpenvdbGridAccessor& access, const RUzuzVec3<double>& index_pos,
                                 float& value, RUzuzVec3<float>& gradient);
    typedef void (*SampleVector)(const VolumeOpenvdbGridAccessor& access, const RUzuzVec3<double>& index_pos,
                                 RUzuzVec3<float>& value, RUzuzVec3<float> derivatives[3]);
    // Both walks return false when they stopped at their item limit (logged).
    typedef bool (*CollectBoxes)(const VolumeOpenvdbGrid& record, const unsigned& level,
                                 CoreVector<RUzuzBbox3<float>>& boxes);
    typedef bool (*CollectCells)(const VolumeOpenvdbGrid& record, const unsigned& level,
                                 CoreVector<RUzuzVec3<int>>& cells);
    typedef VolumeOpenvdbAccessor* (*CreateAccessor)(const VolumeOpenvdbGrid& record);
    typedef void (*DestroyAccessor)(const VolumeOpenvdbGrid& record, VolumeOpenvdbAccessor* accessor);

    VolumeOpenvdbGrid();
    // Copies share the grid and the mip-level records; they never free them.
    VolumeOpenvdbGrid(const VolumeOpenvdbGrid& other);
    VolumeOpenvdbGrid& operator=(const VolumeOpenvdbGrid& other);
    virtual ~VolumeOpenvdbGrid();

    // The grid's name, or the null string without a grid.
    CoreString get_name() const;
    // A deep copy of the grid placed back in world space (the cached
    // placement put in front of its transform) and grown by one voxel layer
    // on the application's workers. Null without a grid.
    std::shared_ptr<openvdb::GridBase> create_dilated_copy(AppBase& app) const;

    std::shared_ptr<openvdb::GridBase> grid;
    RUzuzBbox3<int32_t> bbox;   // index-space box of the active voxels, inclusive
    const XForm* xform = nullptr;  // owned by the container's cache
    bool is_linear = false;
    RayMarch ray_march = nullptr;
    GetScalarValue get_scalar_value = nullptr;
    GetVectorValue get_vector_value = nullptr;
    SampleScalar sample_scalar = nullptr;
    SampleVector sample_vector = nullptr;
    CoreVector<VolumeOpenvdbGrid*> mip_levels;  // level 1 first; owned by the container
    CollectBoxes collect_boxes = nullptr;
    CollectCells collect_cells = nullptr;
    CreateAccessor create_accessor = nullptr;
    DestroyAccessor destroy_accessor = nullptr;
};

class VolumeOpenvdb;

// One render thread's accessors of one container, and its pooled march
// contexts. Records and mip levels added after init get their accessor on
// first look-up on this thread.
class VolumeOpenvdbThreadData {
public:
    VolumeOpenvdbThreadData();
    VolumeOpenvdbThreadData(const VolumeOpenvdbThreadData&) = delete;
    VolumeOpenvdbThreadData& operator=(const VolumeOpenvdbThreadData&) = delete;
    // Deletes every accessor and march context still held.
    ~VolumeOpenvdbThreadData();

    void init(const VolumeOpenvdb& vdb);

    // This thread's accessor of record `index` (of its mip level `level`,
    // 1 first), made on first use; null when there is no such grid.
    VolumeOpenvdbAccessor* get_accessor(const VolumeOpenvdb& vdb, const unsigned& index);
    VolumeOpenvdbAccessor* get_mip_accessor(const VolumeOpenvdb& vdb, const unsigned& index, const unsigned& level);

    // The pools of march contexts: the last one freed is the first taken
    // again, with the buffers it grew.
    std::unique_ptr<VolumeGeometryMarchCtx> take_context();
    void give_back_context(std::unique_ptr<VolumeGeometryMarchCtx> context);

    CoreArray<VolumeOpenvdbAccessor*> accessors;
    CoreArray<CoreArray<VolumeOpenvdbAccessor*>> mip_accessors;
    CoreVector<std::unique_ptr<VolumeGeometryMarchCtx>> free_contexts;
    CoreVector<std::unique_ptr<VolumeGeometryMarchCtx>> used_contexts;

private:
    void release_accessors();
};

class VolumeOpenvdb {
public:
    static constexpr unsigned NO_GRID = 0xFFFFFFFFu;

    VolumeOpenvdb(const bool& delayed_loading, const bool& limit_copy, const unsigned& copy_limit_mb);
    VolumeOpenvdb(const VolumeOpenvdb&) = delete;
    VolumeOpenvdb& operator=(const VolumeOpenvdb&) = delete;
    ~VolumeOpenvdb();

    // Replaces the content with the grids of an OpenVDB file, joining
    // scalar grids named <base>.x/.y/.z into vector grids when asked; read
    // whole, never delayed, so that no read is left for render threads.
    // False, with the reason logged and no records left, when the file
    // cannot be opened or read.
    bool load_file(const char* path, const bool& join_components);
    // Adds a fog volume baked from a triangle and quad mesh (a frustum
    // lattice fitted to the mesh when a camera matrix is given). False, with
    // a warning and nothing added, for a name of a file grid, a bad mesh or
    // bad settings.
    bool bake_geometry(const CoreBasicString& name, const GeometryObject& geometry, const double& voxel_size,
                       const double& band_width, const RUzuzMatrix4x4<double>* object_matrix,
                       const RUzuzMatrix4x4<double>* camera_matrix);
    // The most voxels a bake may cover (the mesh's box in index space grown
    // by the band on each side), for every container; more is refused with
    // a warning before anything is allocated.
    static constexpr unsigned long long DEFAULT_BAKE_VOXEL_LIMIT = 1ull << 28;
    static void set_bake_voxel_limit(const unsigned long long& voxels);
    static unsigned long long get_bake_voxel_limit();

    // First file grid of that name; NO_GRID when none.
    unsigned get_grid_index(const CoreBasicString& name) const;
    // The name of file grid `index`; an empty string beyond them.
    CoreString get_grid_name(const unsigned& index) const;
    unsigned long long get_memory_size() const;

    // Moves the grid's affine placement into the cache: the grid's transform
    // then maps index space to local space. Throws OpenVDB's arithmetic error
    // for a singular placement.
    const VolumeOpenvdbGrid::XForm* register_transform(std::shared_ptr<openvdb::GridBase> grid);
    const VolumeOpenvdbGrid::XForm* get_xform(const RUzuzMatrix4x4<double>& matrix);
    // Empties the record list and the cache.
    void clear_xforms();

    VolumeOpenvdbThreadData* create_thread_data() const;
    void destroy_thread_data(VolumeOpenvdbThreadData* data) const;

    // The index of the record holding the dilated companion of file grid
    // `index` (named after it with "_dilated"), made on first use; any
    // other index is returned unchanged. NO_GRID, with an error logged and
    // nothing added, when the companion cannot be made.
    unsigned get_dilated_grid(const unsigned& index, AppBase& app);
    // Makes sure record `index` has `level_count` mip levels (at most
    // MAX_MIP_LEVELS, with a warning), adding the missing coarser ones: from
    // the grid itself (dilated first with `dilate_first`) or from the last
    // existing level (always dilated first). Level L is mip_levels[L - 1].
    // Nothing for an index out of range or a record without a grid; on an
    // error while building, nothing is added and the error is logged.
    void create_mipmaps(const unsigned& index, AppBase& app, const unsigned& level_count, bool dilate_levels,
                        bool dilate_first);
    // Past this many levels a grid's coordinates collapse.
    static constexpr unsigned MAX_MIP_LEVELS = 12;

    // Appends a record; returns its index.
    unsigned add_grid(const VolumeOpenvdbGrid& record);
    // Keeps a copy of `level` as the next mip level of record `index`; the
    // container owns it. Null when there is no such record.
    VolumeOpenvdbGrid* add_mip_level(const unsigned& index, const VolumeOpenvdbGrid& level);

    unsigned get_grid_count() const { return m_grid_count; }
    void set_grid_count(const unsigned& count) { m_grid_count = count; }
    unsigned get_total_grid_count() const { return m_grids.get_count(); }
    const VolumeOpenvdbGrid& get_grid(const unsigned& index) const { return m_grids[index]; }
    VolumeOpenvdbGrid& get_grid(const unsigned& index) { return m_grids[index]; }
    CoreVector<VolumeOpenvdbGrid>& get_grids() { return m_grids; }
    const CoreVector<VolumeOpenvdbGrid>& get_grids() const { return m_grids; }

    bool is_delayed_loading() const { return m_delayed_loading; }
    bool is_limit_copy() const { return m_limit_copy; }
    unsigned get_copy_limit_mb() const { return m_copy_limit_mb; }

private:
    CoreVector<VolumeOpenvdbGrid> m_grids;
    uint32_t m_grid_count = 0;
    CoreHashTable<Core128BitHashKey, std::unique_ptr<VolumeOpenvdbGrid::XForm>> m_xforms;
    uint32_t m_copy_limit_mb = 0;
    bool m_delayed_loading = false;
    bool m_limit_copy = false;
    // The mip-level records of every record, freed once with the container.
    CoreVector<std::unique_ptr<VolumeOpenvdbGrid>> m_mip_records;
};
