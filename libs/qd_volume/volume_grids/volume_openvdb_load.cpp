// Loading an OpenVDB file into a grid container: records for the grids of
// the eight value types, level sets made fog volumes, component grids joined
// into vector grids, placements moved into the container's cache.

#include <cstdint>
#include <exception>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <openvdb/io/DelayedLoadMetadata.h>
#include <openvdb/io/GridDescriptor.h>
#include <openvdb/tools/LevelSetUtil.h>
#include <openvdb/tools/Prune.h>

#include "qd_base/core_log.h"
#include "qd_volume/private/volume_grid_load.h"
#include "qd_volume/volume_grids/volume_grid_raymarch.h"
#include "qd_volume/volume_grids/volume_openvdb_helpers.h"

namespace volume_grid {

namespace {

template <class GridT>
struct Marchers;
#define QD_VOLUME_MARCHERS(GridT, type)                                                       \
    template <>                                                                               \
    struct Marchers<GridT> {                                                                  \
        static constexpr VolumeOpenvdbGrid::RayMarch linear = &ray_march_linear_##type;       \
        static constexpr VolumeOpenvdbGrid::RayMarch frustum = &ray_march_frustum_##type;     \
    };
QD_VOLUME_MARCHERS(openvdb::BoolGrid, bool)
QD_VOLUME_MARCHERS(openvdb::FloatGrid, float)
QD_VOLUME_MARCHERS(openvdb::DoubleGrid, double)
QD_VOLUME_MARCHERS(openvdb::Int32Grid, int32)
QD_VOLUME_MARCHERS(openvdb::Int64Grid, int64)
QD_VOLUME_MARCHERS(openvdb::Vec3IGrid, vec3i)
QD_VOLUME_MARCHERS(openvdb::Vec3SGrid, vec3s)
QD_VOLUME_MARCHERS(openvdb::Vec3DGrid, vec3d)
#undef QD_VOLUME_MARCHERS

std::string name_of(const CoreBasicString& name) { return std::string(name.get_data(), name.get_length()); }

}  // namespace

std::string cut_message(const char* text)
{
    std::string message(text ? text : "");
    if (message.size() > 200) message.resize(200);
    return message;
}

template <class GridT>
void convert_level_set_to_fog(std::shared_ptr<openvdb::GridBase> grid)
{
    if (!grid || grid->getGridClass() != openvdb::GRID_LEVEL_SET) return;
    GridT* typed = static_cast<GridT*>(grid.get());
    CORE_LOG_INFO("VolumeOpenvdbGrid: " << grid->getName().c_str()
                                        << ": the level set has been converted into a fog volume\n");
    openvdb::tools::sdfToFogVolume(*typed, std::numeric_limits<typename GridT::ValueType>::max());
}
template void convert_level_set_to_fog<openvdb::FloatGrid>(std::shared_ptr<openvdb::GridBase> grid);
template void convert_level_set_to_fog<openvdb::DoubleGrid>(std::shared_ptr<openvdb::GridBase> grid);

bool install_grid_functions(VolumeOpenvdbGrid& record, std::shared_ptr<openvdb::GridBase> grid)
{
    if (!grid) return false;
    return dispatch_grid_type(*grid, [&](auto* typed) {
        typedef std::remove_pointer_t<decltype(typed)> GridT;
        if constexpr (std::is_same_v<GridT, openvdb::FloatGrid> || std::is_same_v<GridT, openvdb::DoubleGrid>)
            convert_level_set_to_fog<GridT>(grid);
        install_read_functions(record, grid);
        record.ray_march = record.is_linear ? Marchers<GridT>::linear : Marchers<GridT>::frustum;
    });
}

bool group_component_grid(std::shared_ptr<openvdb::GridBase> grid, OpenvdbGridCompoundTable& table)
{
    if (!grid) return false;
    const CoreString name(grid->getName().c_str());
    const unsigned length = name.get_length();
    if (length <= 2) return false;
    const char* text = name.get_data();
    if (text[length - 2] != '.') return false;
    unsigned component = 0;
    switch (text[length - 1]) {
    case 'x': component = 0; break;
    case 'y': component = 1; break;
    case 'z': component = 2; break;
    default: return false;
    }
    table[name.sub_string(0, length - 2)].components[component] = grid;
    return true;
}

template <class S>
std::shared_ptr<openvdb::GridBase> join_component_grids(const CoreBasicString& base_name,
                                                         const OpenvdbGridCompound& compound)
{
    typedef typename openvdb::tree::Tree4<S, 5, 4, 3>::Type ScalarTreeT;
    typedef openvdb::Grid<ScalarTreeT> ScalarGridT;
    typedef openvdb::math::Vec3<S> VecT;
    typedef openvdb::Grid<typename openvdb::tree::Tree4<VecT, 5, 4, 3>::Type> VectorGridT;

    typename ScalarGridT::ConstPtr parts[3];
    VecT background(S(0), S(0), S(0));
    for (unsigned c = 0; c < 3; ++c) {
        parts[c] = openvdb::gridConstPtrCast<ScalarGridT>(compound.components[c]);
        if (parts[c]) background[c] = parts[c]->background();
    }
    typename VectorGridT::Ptr grid = VectorGridT::create(background);
    grid->setName(name_of(base_name));
    for (unsigned c = 0; c < 3; ++c)
        if (parts[c]) {
            grid->setTransform(parts[c]->transform().copy());
            break;
        }
    for (unsigned c = 0; c < 3; ++c)
        if (parts[c]) grid->tree().topologyUnion(parts[c]->tree(), false);

    const ScalarTreeT missing(S(0));
    typedef openvdb::tree::ValueAccessor<const ScalarTreeT> AccessorT;
    AccessorT x(parts[0] ? parts[0]->tree() : missing);
    AccessorT y(parts[1] ? parts[1]->tree() : missing);
    AccessorT z(parts[2] ? parts[2]->tree() : missing);
    for (auto it = grid->tree().beginValueOn(); it; ++it) {
        const openvdb::Coord xyz = it.getCoord();
        it.setValue(VecT(x.getValue(xyz), y.getValue(xyz), z.getValue(xyz)));
    }
    openvdb::tools::prune(grid->tree(), openvdb::zeroVal<VecT>());
    return grid;
}
template std::shared_ptr<openvdb::GridBase> join_component_grids<int32_t>(const CoreBasicString&,
                                                                          const OpenvdbGridCompound&);
template std::shared_ptr<openvdb::GridBase> join_component_grids<float>(const CoreBasicString&,
                                                                        const OpenvdbGridCompound&);
template std::shared_ptr<openvdb::GridBase> join_component_grids<double>(const CoreBasicString&,
                                                                         const OpenvdbGridCompound&);

void configure_file(openvdb::io::File& file, const VolumeOpenvdb& vdb)
{
    if (vdb.is_limit_copy()) file.setCopyMaxBytes(static_cast<openvdb::Index64>(vdb.get_copy_limit_mb()) * 1000000u);
}

}  // namespace volume_grid

namespace {

// OpenVDB reads on past the end of a truncated file without noticing (cut
// inside the header, it loads no grids; cut by a byte, a damaged last grid):
// the header, the metadata and every grid descriptor must be read whole, and
// each grid must end, after its descriptor, within the file. It also trusts
// the tile and child counts of a tree's root: past the end of its data it
// loops over billions of them (allocating a node for each child), so they
// must fit in the grid's bytes.
class FileExtent : public openvdb::io::Archive {
public:
    bool holds_its_grids(const char* path)
    {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in) return false;
        const std::int64_t size = static_cast<std::int64_t>(in.tellg());
        in.seekg(0);
        readHeader(in);
        setFormatVersion(in);
        setLibraryVersion(in);
        setDataCompression(in);
        openvdb::MetaMap meta;
        meta.readMeta(in);
        std::int32_t count = 0;
        in.read(reinterpret_cast<char*>(&count), sizeof(count));
        if (!in || count < 0) return false;
        for (std::int32_t i = 0; i < count; ++i) {
            openvdb::io::GridDescriptor descriptor;
            const openvdb::GridBase::Ptr grid = descriptor.read(in);
            if (!in) return false;
            const std::int64_t at = static_cast<std::int64_t>(in.tellg());
            if (descriptor.getEndPos() <= at || descriptor.getEndPos() > size) return false;
            if (!root_fits(grid, descriptor, in)) return false;
            in.clear();
            in.seekg(descriptor.getEndPos());
        }
        return true;
    }

private:
    // Grids of the current layout (transform before topology) of the value
    // types we read; the counts are checked against the least each tile (a
    // position, a value, a flag) and each child (a position) takes.
    static bool root_fits(const openvdb::GridBase::Ptr& grid, const openvdb::io::GridDescriptor& descriptor,
                          std::istream& in)
    {
        if (!grid || descriptor.isInstance() ||
            openvdb::io::getFormatVersion(in) < openvdb::OPENVDB_FILE_VERSION_GRID_INSTANCING)
            return true;
        std::int64_t value_size = 0;
        volume_grid::dispatch_grid_type(*grid, [&](auto* typed) {
            value_size = sizeof(typename std::remove_pointer_t<decltype(typed)>::ValueType);
        });
        if (!value_size) return true;
        in.seekg(descriptor.getGridPos());
        readGridCompression(in);
        grid->readMeta(in);
        grid->readTransform(in);
        std::int32_t buffers = 0;
        in.read(reinterpret_cast<char*>(&buffers), sizeof(buffers));
        in.seekg(value_size, std::ios::cur);
        std::uint32_t tiles = 0, children = 0;
        in.read(reinterpret_cast<char*>(&tiles), sizeof(tiles));
        in.read(reinterpret_cast<char*>(&children), sizeof(children));
        if (!in) return false;
        const std::int64_t left = descriptor.getEndPos() - static_cast<std::int64_t>(in.tellg());
        return std::int64_t(tiles) * (12 + value_size + 1) + std::int64_t(children) * 12 <= left;
    }
};

// Installs, registers and appends a record for the grid; a singular
// placement skips it with a warning.
void add_loaded_grid(const std::shared_ptr<openvdb::GridBase>& grid, VolumeOpenvdb& vdb,
                     CoreVector<VolumeOpenvdbGrid>& records)
{
    VolumeOpenvdbGrid record;
    if (!volume_grid::install_grid_functions(record, grid)) return;
    try {
        record.xform = vdb.register_transform(grid);
    } catch (const openvdb::ArithmeticError&) {
        CORE_LOG_WARNING("VolumeOpenVdbHelpers.init_volume_from_grids: the grid '"
                         << grid->getName().c_str() << "' has a singular transform and is skipped.\n");
        return;
    }
    records.add(record);
}

template <class S>
void add_joined_grids(const volume_grid::OpenvdbGridCompoundTable& table, VolumeOpenvdb& vdb,
                      CoreVector<VolumeOpenvdbGrid>& records)
{
    for (const auto& entry : table)
        add_loaded_grid(volume_grid::join_component_grids<S>(entry.key, entry.value), vdb, records);
}

}  // namespace

void VolumeOpenVdbHelpers::init_volume_from_grids(std::shared_ptr<void>* grids, const unsigned& count,
                                                  const bool& join_components, VolumeOpenvdb& vdb)
{
    CoreVector<VolumeOpenvdbGrid> records;
    volume_grid::OpenvdbGridCompoundTable floats, doubles, ints;
    for (unsigned i = 0; grids && i < count; ++i) {
        const std::shared_ptr<openvdb::GridBase> grid = std::static_pointer_cast<openvdb::GridBase>(grids[i]);
        if (!grid) continue;
        if (join_components) {
            volume_grid::OpenvdbGridCompoundTable* table = nullptr;
            if (grid->isType<openvdb::FloatGrid>()) table = &floats;
            else if (grid->isType<openvdb::DoubleGrid>()) table = &doubles;
            else if (grid->isType<openvdb::Int32Grid>()) table = &ints;
            if (table && volume_grid::group_component_grid(grid, *table)) continue;
        }
        add_loaded_grid(grid, vdb, records);
    }
    add_joined_grids<float>(floats, vdb, records);
    add_joined_grids<double>(doubles, vdb, records);
    add_joined_grids<int32_t>(ints, vdb, records);

    CoreVector<VolumeOpenvdbGrid>& target = vdb.get_grids();
    target.remove_all();
    for (const VolumeOpenvdbGrid& record : records) target.add(record);
    const unsigned n = records.get_count();
    vdb.set_grid_count(n);
    for (unsigned i = 0; i < n; ++i) target.add(VolumeOpenvdbGrid());
}

bool VolumeOpenvdb::load_file(const char* path, const bool& join_components)
{
    clear_xforms();
    // A failed reload must not leave the old count over an empty list.
    m_grid_count = 0;
    if (!path || !*path) return false;
    // OpenVDB hands the delayed-loading metadata of a file or grid to blosc
    // unchecked, and a damaged one makes blosc read out of bounds; whole
    // reads never use it, so it is read as unknown bytes and dropped.
    openvdb::Metadata::unregisterType(openvdb::io::DelayedLoadMetadata::staticTypeName());
    openvdb::io::File file(path);
    volume_grid::configure_file(file, *this);
    // Any exception of OpenVDB (not only its I/O error) or of the standard
    // library fails the load with its text.
    // Read whole, never delayed: OpenVDB's delayed reading aborts on some
    // damaged files (an assertion on its delayed-load metadata), leaves a
    // leaf whose read failed unreleasable, and would read on render
    // threads; every grid is wanted resident anyway.
    try {
        file.open(false);
    } catch (const std::exception& e) {
        CORE_LOG_WARNING("Failed to open OpenVDB file '" << path << "': " << volume_grid::cut_message(e.what()).c_str()
                                                         << "\n");
        return false;
    } catch (...) {
        CORE_LOG_WARNING("Failed to open OpenVDB file '" << path << "': unknown error\n");
        return false;
    }
    std::string failure;
    try {
        if (!FileExtent().holds_its_grids(path))
            throw std::runtime_error("the file ends before its grids do, or a grid holds more nodes than bytes");
        const openvdb::GridPtrVecPtr grids = file.getGrids();
        std::vector<std::shared_ptr<void>> list;
        if (grids) list.assign(grids->begin(), grids->end());
        VolumeOpenVdbHelpers::init_volume_from_grids(list.data(), static_cast<unsigned>(list.size()),
                                                     join_components, *this);
        file.close();
        return true;
    } catch (const std::exception& e) {
        failure = volume_grid::cut_message(e.what());
    } catch (...) {
        failure = "unknown error";
    }
    CORE_LOG_ERROR("Failed to load grids from OpenVDB file '" << path << "': " << failure.c_str() << "\n");
    clear_xforms();
    m_grid_count = 0;
    return false;
}
