// Loading an OpenVDB file into a grid container: records for the grids of
// the eight value types, level sets made fog volumes, component grids joined
// into vector grids, placements moved into the container's cache.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <openvdb/io/Compression.h>
#include <openvdb/io/DelayedLoadMetadata.h>
#include <openvdb/io/GridDescriptor.h>
#include <openvdb/tools/LevelSetUtil.h>
#include <openvdb/tools/Prune.h>

#include "qd_base/core_log.h"
#include "qd_system/sys_filesystem.h"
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

// How a grid's values are stored: the size of a value, of its half-float
// form (0 for types without one) and the kind of its leaves.
struct ValueLayout {
    enum Leaf { VALUES, BOOLS, MASK };
    std::int64_t size = 0;
    std::int64_t half_size = 0;
    Leaf leaf = VALUES;
};

template <class V>
ValueLayout layout_of()
{
    ValueLayout layout;
    layout.size = sizeof(V);
    if constexpr (openvdb::io::RealToHalf<V>::isReal) layout.half_size = sizeof(typename openvdb::io::RealToHalf<V>::HalfT);
    if constexpr (std::is_same_v<V, bool>) layout.leaf = ValueLayout::BOOLS;
    return layout;
}

// Follows one grid's tree as OpenVDB reads it (the topology of the root,
// the internal nodes and the leaves, then the leaf buffers in the order the
// root's table sorts its children), reading only masks and sizes, and
// checks that every part lies within the grid and that every compressed
// chunk fits the buffer it is read into. OpenVDB 10.0.1 copies a blosc
// chunk marked as stored uncompressed into the leaf's buffer before it
// compares the sizes, and reads as many children as an internal node's mask
// names, past the grid's end.
class TreeWalk {
public:
    TreeWalk(std::istream& in, const std::int64_t& end, const std::uint32_t& version,
             const std::uint32_t& compression, const bool& half, const ValueLayout& layout)
        : m_in(in), m_at(static_cast<std::int64_t>(in.tellg())), m_end(end), m_version(version),
          m_compression(compression), m_half(half), m_layout(layout)
    {
    }

    bool walk()
    {
        std::int32_t buffers = 0;
        if (!take(&buffers, sizeof(buffers)) || !skip(m_layout.size)) return false;
        std::uint32_t tiles = 0, children = 0;
        if (!take(&tiles, sizeof(tiles)) || !take(&children, sizeof(children))) return false;
        if (tiles == 0 && children == 0) return true;
        // Each tile is a position, a value and a flag; each child takes at
        // least its position and two masks.
        const std::int64_t left = m_end - position();
        if (std::int64_t(tiles) * (12 + m_layout.size + 1) + std::int64_t(children) * (12 + 2 * 4096) > left)
            return false;
        if (!skip(std::int64_t(tiles) * (12 + m_layout.size + 1))) return false;
        // The table keeps the last child of each position, in position order.
        struct Child {
            std::int32_t origin[3];
            std::size_t first, last;  // its leaves
        };
        std::vector<Child> table;
        for (std::uint32_t n = 0; n < children; ++n) {
            Child child;
            if (!take(child.origin, sizeof(child.origin))) return false;
            child.first = m_leaves.size();
            if (!internal_topology(5)) return false;
            child.last = m_leaves.size();
            table.push_back(child);
        }
        auto before = [](const Child& a, const Child& b) {
            return std::lexicographical_compare(a.origin, a.origin + 3, b.origin, b.origin + 3);
        };
        std::stable_sort(table.begin(), table.end(), before);
        for (std::size_t i = 0; i < table.size(); ++i) {
            if (i + 1 < table.size() && !before(table[i], table[i + 1])) continue;
            for (std::size_t leaf = table[i].first; leaf < table[i].last; ++leaf)
                if (!leaf_buffers(m_leaves[leaf])) return false;
        }
        return true;
    }

private:
    static constexpr std::int64_t LEAF_MASK_BYTES = 64;

    std::int64_t position() const { return m_at; }

    bool take(void* to, const std::int64_t& bytes)
    {
        if (m_at < 0 || bytes > m_end - m_at) return false;
        m_in.read(static_cast<char*>(to), bytes);
        m_at += bytes;
        return bool(m_in);
    }
    bool skip(const std::int64_t& bytes)
    {
        if (m_at < 0 || bytes < 0 || bytes > m_end - m_at) return false;
        // A seek drops the stream's buffer: chunks, mostly small, are read
        // through it instead.
        if (bytes <= (std::int64_t(1) << 16)) m_in.ignore(bytes);
        else m_in.seekg(bytes, std::ios::cur);
        m_at += bytes;
        return bool(m_in);
    }
    // A node mask of 2^(3 log2) bits; its count of set bits.
    bool mask(const unsigned& log2, std::vector<std::uint64_t>& words, std::uint32_t& on)
    {
        words.assign(std::size_t(1) << (3 * log2 - 6), 0);
        if (!take(words.data(), std::int64_t(words.size()) * 8)) return false;
        on = 0;
        for (const std::uint64_t w : words) on += static_cast<std::uint32_t>(__builtin_popcountll(w));
        return true;
    }

    // One chunk of count values of `size` bytes, as readData reads it.
    bool chunk(const std::int64_t& count, const std::int64_t& size)
    {
        const std::int64_t bytes = count * size;
        if (m_compression & (openvdb::io::COMPRESS_BLOSC | openvdb::io::COMPRESS_ZIP)) {
            std::int64_t stored = 0;
            if (!take(&stored, sizeof(stored))) return false;
            // Stored uncompressed: exactly the buffer.
            if (stored <= 0) return stored == -bytes && skip(bytes);
            if (m_compression & openvdb::io::COMPRESS_BLOSC) {
                // blosc trusts its header: the sizes it gives must be those
                // of this chunk and of the buffer.
                std::uint32_t header[4];
                if (stored < std::int64_t(sizeof(header)) || !take(header, sizeof(header))) return false;
                if (std::int64_t(header[1]) != bytes || header[3] < sizeof(header) || std::int64_t(header[3]) > stored)
                    return false;
                return skip(stored - std::int64_t(sizeof(header)));
            }
            return skip(stored);
        }
        return skip(bytes);
    }

    // A node's values as readCompressedValues reads them: count values, or
    // only the active ones under mask compression.
    bool values(const unsigned& log2, const std::int64_t& count, const std::uint32_t& active)
    {
        enum { NO_MASK_OR_INACTIVE_VALS, NO_MASK_AND_MINUS_BG, NO_MASK_AND_ONE_INACTIVE_VAL, MASK_AND_NO_INACTIVE_VALS,
               MASK_AND_ONE_INACTIVE_VAL, MASK_AND_TWO_INACTIVE_VALS, NO_MASK_AND_ALL_VALS };
        std::int8_t metadata = NO_MASK_AND_ALL_VALS;
        const bool flagged = m_version >= openvdb::OPENVDB_FILE_VERSION_NODE_MASK_COMPRESSION;
        if (flagged && !take(&metadata, 1)) return false;
        if (metadata == NO_MASK_AND_ONE_INACTIVE_VAL || metadata == MASK_AND_ONE_INACTIVE_VAL ||
            metadata == MASK_AND_TWO_INACTIVE_VALS) {
            if (!skip(m_layout.size)) return false;
            if (metadata == MASK_AND_TWO_INACTIVE_VALS && !skip(m_layout.size)) return false;
        }
        if (metadata == MASK_AND_NO_INACTIVE_VALS || metadata == MASK_AND_ONE_INACTIVE_VAL ||
            metadata == MASK_AND_TWO_INACTIVE_VALS) {
            if (!skip(std::int64_t(1) << (3 * log2 - 3))) return false;
        }
        std::int64_t n = count;
        if ((m_compression & openvdb::io::COMPRESS_ACTIVE_MASK) && metadata != NO_MASK_AND_ALL_VALS && flagged)
            n = active;
        if (m_half && m_layout.half_size) return n < 1 || chunk(n, m_layout.half_size);
        return chunk(n, m_layout.size);
    }

    bool internal_topology(const unsigned& log2)
    {
        std::vector<std::uint64_t> children, active;
        std::uint32_t child_count = 0, active_count = 0;
        if (!mask(log2, children, child_count) || !mask(log2, active, active_count)) return false;
        const std::int64_t size = std::int64_t(1) << (3 * log2);
        const bool old = m_version < openvdb::OPENVDB_FILE_VERSION_NODE_MASK_COMPRESSION;
        if (!values(log2, old ? size - child_count : size, active_count)) return false;
        // Each child takes at least its masks: a mask naming more than the
        // grid holds is refused before any is followed.
        const std::int64_t least = log2 == 5 ? 2 * 512 : LEAF_MASK_BYTES;
        if (std::int64_t(child_count) * least > m_end - position()) return false;
        for (std::size_t w = 0; w < children.size(); ++w)
            for (std::uint64_t bits = children[w]; bits; bits &= bits - 1) {
                if (log2 == 5) {
                    if (!internal_topology(4)) return false;
                } else if (!leaf_topology()) {
                    return false;
                }
            }
        return true;
    }

    bool leaf_topology()
    {
        std::uint64_t words[LEAF_MASK_BYTES / 8];
        if (!take(words, sizeof(words))) return false;
        std::uint16_t on = 0;
        for (const std::uint64_t w : words) on = static_cast<std::uint16_t>(on + __builtin_popcountll(w));
        m_leaves.push_back(on);
        return true;
    }

    bool leaf_buffers(const std::uint16_t& active)
    {
        std::uint64_t words[LEAF_MASK_BYTES / 8];
        switch (m_layout.leaf) {
        case ValueLayout::MASK: return skip(LEAF_MASK_BYTES + 12);
        case ValueLayout::BOOLS: return skip(LEAF_MASK_BYTES + 12 + LEAF_MASK_BYTES);
        case ValueLayout::VALUES: break;
        }
        // The buffer's copy of the mask must count as the topology's does:
        // OpenVDB reads the values by one or the other.
        if (!take(words, sizeof(words))) return false;
        std::uint32_t on = 0;
        for (const std::uint64_t w : words) on += static_cast<std::uint32_t>(__builtin_popcountll(w));
        if (on != active) return false;
        std::int8_t buffers = 1;
        if (m_version < openvdb::OPENVDB_FILE_VERSION_NODE_MASK_COMPRESSION &&
            (!skip(12) || !take(&buffers, 1)))
            return false;
        if (!values(3, 512, active)) return false;
        // Older files' extra buffers: whole, zipped or not.
        const std::uint32_t compression = m_compression;
        m_compression &= openvdb::io::COMPRESS_ZIP;
        bool fits = true;
        for (int i = 1; i < buffers && fits; ++i)
            fits = (m_half && m_layout.half_size) ? chunk(512, m_layout.half_size) : chunk(512, m_layout.size);
        m_compression = compression;
        return fits;
    }

    std::istream& m_in;
    std::int64_t m_at;
    const std::int64_t m_end;
    const std::uint32_t m_version;
    std::uint32_t m_compression;
    const bool m_half;
    const ValueLayout m_layout;
    // The active count of every leaf, in the order read.
    std::vector<std::uint16_t> m_leaves;
};

// OpenVDB reads on past the end of a truncated file without noticing (cut
// inside the header, it loads no grids; cut by a byte, a damaged last grid):
// the header, the metadata and every grid descriptor must be read whole, and
// each grid must end, after its descriptor, within the file. Each grid's
// tree must then be followed to the end without leaving the grid (see
// TreeWalk).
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
            if (!tree_fits(grid, descriptor, in)) return false;
            in.clear();
            in.seekg(descriptor.getEndPos());
        }
        return true;
    }

private:
    // Grids of the current layout (transform before topology) of the value
    // types we read and of masks; other types are left to OpenVDB.
    static bool tree_fits(const openvdb::GridBase::Ptr& grid, const openvdb::io::GridDescriptor& descriptor,
                          std::istream& in)
    {
        const std::uint32_t version = openvdb::io::getFormatVersion(in);
        if (!grid || descriptor.isInstance() || version < openvdb::OPENVDB_FILE_VERSION_BOOL_LEAF_OPTIMIZATION)
            return true;
        ValueLayout layout;
        volume_grid::dispatch_grid_type(*grid, [&](auto* typed) {
            layout = layout_of<typename std::remove_pointer_t<decltype(typed)>::ValueType>();
        });
        if (grid->isType<openvdb::MaskGrid>()) {
            layout = layout_of<bool>();
            layout.leaf = ValueLayout::MASK;
        }
        if (!layout.size) return true;
        in.seekg(descriptor.getGridPos());
        readGridCompression(in);
        grid->readMeta(in);
        grid->readTransform(in);
        if (!in) return false;
        return TreeWalk(in, descriptor.getEndPos(), version, openvdb::io::getDataCompression(in),
                        grid->saveFloatAsHalf(), layout)
            .walk();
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
    // A FIFO would block the open for ever, a device be read without end.
    const CoreString name(path);
    if (SysFilesystem::file_exists(name) && !SysFilesystem::is_regular_file(name)) {
        CORE_LOG_WARNING("Failed to open OpenVDB file '" << path << "': not a regular file\n");
        return false;
    }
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
            throw std::runtime_error(
                "the file ends before its grids do, or a grid's tree runs past its end or into chunks larger than its nodes");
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
