// A scalar density field stored as a sparse hierarchy of half-float samples.
// Space is cut into cubic top-level cells (the primitives); a kept cell holds
// a constant, a tile of 8x8x8 lattice samples, or a node that cuts it into
// 7x7x7 children, each again a constant, a tile or a node. Cells that are
// zero everywhere are not stored. Records link to each other by 32-bit ids
// into paged pools, 256 records to a page.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_half_float.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_resources/resource_object.h"

class CtxEval;
class GeometryRaytraceCtx;
struct VolumeSparseFillCtx;
struct VolumeSparseRaytraceCtx;

struct VolumeSparseConst {
    VolumeSparseConst& operator=(const VolumeSparseConst&) { return *this; }
    VolumeSparseConst& operator=(VolumeSparseConst&&) { return *this; }

    static constexpr uint32_t CHILD_LEAF_MASK = 0x40000000u;
    static constexpr uint32_t CHILD_NODE_MASK = 0x80000000u;
    static constexpr uint32_t CHILD_TYPE_MASK = 0xC0000000u;
    static constexpr uint32_t CHILD_INDEX_MASK = 0x3FFFFFFFu;
    // A child outside the filled region.
    static constexpr uint32_t CHILD_NO_DATA = 0xFFFFFFFFu;
    static constexpr float VOXEL_SIZE = 1.0f / 7.0f;
    static constexpr float UVW_TO_VOXEL = 6.9993f;
    static constexpr uint32_t VALUE_OFFSET_X[8] = {0, 1, 2, 3, 64, 65, 66, 67};
    static constexpr uint32_t VALUE_OFFSET_Y[8] = {0, 4, 8, 12, 128, 132, 136, 140};
    static constexpr uint32_t VALUE_OFFSET_Z[8] = {0, 16, 32, 48, 256, 272, 288, 304};
    static constexpr uint32_t VOXEL_OFFSET_Y[7] = {0, 7, 14, 21, 28, 35, 42};
    static constexpr uint32_t VOXEL_OFFSET_Z[7] = {0, 49, 98, 147, 196, 245, 294};
    // Sample indices of the eight cell corners, (0,0,0) to (7,7,7), x fastest.
    static constexpr uint32_t CORNER_INDEX[8] = {0, 67, 140, 207, 304, 371, 444, 511};

    static uint16_t quantize_density(const float& density)
    {
        return RUzuzHalfFloatConverter::convert_float_to_half(density);
    }
    static float dequantize_density(const uint16_t& value)
    {
        return RUzuzHalfFloatConverter::convert_half_to_float(value);
    }
};

struct VolumeSparseTile {
    uint16_t values[512];

    VolumeSparseTile() { std::memset(values, 0, sizeof(values)); }
    VolumeSparseTile(const VolumeSparseTile&) = default;
    VolumeSparseTile& operator=(const VolumeSparseTile&) = default;

    const uint16_t& get_value(const unsigned& x, const unsigned& y, const unsigned& z) const
    {
        return values[VolumeSparseConst::VALUE_OFFSET_X[x] + VolumeSparseConst::VALUE_OFFSET_Y[y] +
                      VolumeSparseConst::VALUE_OFFSET_Z[z]];
    }
    void set_value(const unsigned& x, const unsigned& y, const unsigned& z, const uint16_t& value)
    {
        values[VolumeSparseConst::VALUE_OFFSET_X[x] + VolumeSparseConst::VALUE_OFFSET_Y[y] +
               VolumeSparseConst::VALUE_OFFSET_Z[z]] = value;
    }
    // All 512 samples bit-identical to the first.
    bool is_constant() const;
};

struct VolumeSparseNode {
    uint16_t values[512];  // the node's own coarse lattice, in the tile layout
    uint32_t children[343];
    uint32_t child_count;  // children that are tiles or nodes

    VolumeSparseNode() { reset(); }
    VolumeSparseNode(const VolumeSparseNode&) = default;
    VolumeSparseNode& operator=(const VolumeSparseNode&) = default;

    // Values 0, every child without data, no child counted.
    void reset();
    const uint32_t& get_child(const unsigned& x, const unsigned& y, const unsigned& z) const
    {
        return children[x + VolumeSparseConst::VOXEL_OFFSET_Y[y] + VolumeSparseConst::VOXEL_OFFSET_Z[z]];
    }
    void set_child(const unsigned& x, const unsigned& y, const unsigned& z, const unsigned& child)
    {
        children[x + VolumeSparseConst::VOXEL_OFFSET_Y[y] + VolumeSparseConst::VOXEL_OFFSET_Z[z]] = child;
    }
    // The tile's eight corner samples at this node's lattice points around
    // child (x, y, z).
    void copy_child_corners(const unsigned& x, const unsigned& y, const unsigned& z, const VolumeSparseTile& tile);
    // The same from any lattice in the tile layout (a child node's values).
    void copy_child_corners(const unsigned& x, const unsigned& y, const unsigned& z, const uint16_t* lattice);
};

struct VolumeSparsePrimitive {
    RUzuzVec3<float> origin;  // minimum corner of the top-level cell
    uint32_t child;
    uint32_t depth;  // the depth the cell was filled with

    VolumeSparsePrimitive() : origin(0.0f, 0.0f, 0.0f) {}
    VolumeSparsePrimitive(const VolumeSparsePrimitive&) = default;
    VolumeSparsePrimitive& operator=(const VolumeSparsePrimitive&) = default;
};

// The store of one record type: pages of 256 records addressed by ids
// (page index << 8) | slot. A page is released as soon as every slot it
// handed out is free again; its page-table entry stays and is reused first
// once every listed page has been released.
template <class T, size_t ALIGNMENT>
class VolumeSparsePool {
public:
    static constexpr uint32_t PAGE_RECORDS = 256;
    struct Header {
        int32_t free_head = -1;  // most recently freed slot
        int32_t free_count = 0;
        int32_t used_count = 0;  // slots ever handed out, in slot order
        int32_t open_position = -1;  // position in the open list, -1 while full
    };
    struct Page {
        T records[PAGE_RECORDS];
        Header header;
    };

    VolumeSparsePool() = default;
    VolumeSparsePool(const VolumeSparsePool& other) { copy_from(other); }
    VolumeSparsePool(VolumeSparsePool&& other) noexcept { take(other); }
    VolumeSparsePool& operator=(const VolumeSparsePool& other)
    {
        if (this != &other) {
            release();
            copy_from(other);
        }
        return *this;
    }
    VolumeSparsePool& operator=(VolumeSparsePool&& other) noexcept
    {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~VolumeSparsePool() { release(); }

    // A slot (its contents are whatever it held); false when no page can be
    // had or the id would need a page index of page_limit or more.
    bool allocate(uint32_t& id, T*& record, const uint32_t& page_limit = 0x01000000u);
    void free(const uint32_t& id);
    T& get(const uint32_t& id) { return m_pages[id >> 8]->records[id & 0xFF]; }
    const T& get(const uint32_t& id) const { return m_pages[id >> 8]->records[id & 0xFF]; }
    // Frees every page.
    void release();

    uint32_t get_page_count() const { return static_cast<uint32_t>(m_pages.size()); }
    uint32_t get_page_capacity() const { return static_cast<uint32_t>(m_pages.capacity()); }
    uint32_t get_released_count() const { return m_released_count; }
    const std::vector<uint32_t>& get_open_pages() const { return m_open_pages; }
    bool is_page_live(const uint32_t& page) const { return page < m_pages.size() && m_pages[page]; }
    const Header& get_header(const uint32_t& page) const { return m_pages[page]->header; }
    uint64_t get_memory_size() const;

private:
    struct PageDeleter {
        void operator()(Page* page) const { ::operator delete(page, std::align_val_t(ALIGNMENT)); }
    };
    typedef std::unique_ptr<Page, PageDeleter> PagePtr;
    static PagePtr new_page(const int32_t& open_position);
    void copy_from(const VolumeSparsePool& other);
    void take(VolumeSparsePool& other);

    std::vector<PagePtr> m_pages;  // null after a page was released
    uint32_t m_released_count = 0;  // released entries at the front of the open list
    std::vector<uint32_t> m_open_pages;
};

// Fill callback: stores at each of the tile's 8x8x8 lattice points the
// density there (the tile covers `box`, its samples all 0 on entry).
typedef void (*VolumeSparseFillCallback)(const unsigned& thread_index, VolumeSparseTile& tile,
                                         const RUzuzBbox3<float>& box, void* user_data);

class VolumeSparseData : public ResourceData {
public:
    typedef VolumeSparsePool<VolumeSparseTile, 128> TilePool;
    typedef VolumeSparsePool<VolumeSparseNode, 8> NodePool;
    typedef VolumeSparsePool<VolumeSparsePrimitive, 8> PrimitivePool;
    // Children hold 30-bit ids: tiles and nodes live on pages below this.
    static constexpr uint32_t s_child_page_limit = 1u << 22;
    // Deeper hierarchies would overflow the march's step divisor.
    static constexpr unsigned s_max_depth = 10;
    static constexpr uint64_t s_max_cell_count = 1ull << 30;

    explicit VolumeSparseData(const float& primitive_size);
    VolumeSparseData(const VolumeSparseData& other);
    VolumeSparseData(VolumeSparseData&& other) noexcept;
    VolumeSparseData& operator=(const VolumeSparseData& other);
    VolumeSparseData& operator=(VolumeSparseData&& other) noexcept;
    ~VolumeSparseData() override;

    VolumeSparsePrimitive& get_primitive(const unsigned& index) { return m_primitives.get(m_primitive_ids[index]); }
    const VolumeSparsePrimitive& get_primitive(const unsigned& index) const
    {
        return m_primitives.get(m_primitive_ids[index]);
    }
    VolumeSparseNode& get_node(const unsigned& id) { return m_nodes.get(id); }
    const VolumeSparseNode& get_node(const unsigned& id) const { return m_nodes.get(id); }
    VolumeSparseTile& get_leaf(const unsigned& id) { return m_tiles.get(id); }
    const VolumeSparseTile& get_leaf(const unsigned& id) const { return m_tiles.get(id); }

    unsigned get_primitive_count() const { return m_primitive_ids.get_count(); }
    const RUzuzBbox3<float>& get_bbox() const { return m_bbox; }
    const float& get_primitive_size() const { return m_primitive_size; }
    const float& get_inv_primitive_size() const { return m_inv_primitive_size; }
    const uint32_t& get_leaf_count() const { return m_leaf_count; }
    const uint32_t& get_node_count() const { return m_node_count; }
    const TilePool& get_tiles() const { return m_tiles; }
    const NodePool& get_nodes() const { return m_nodes; }
    const PrimitivePool& get_primitives() const { return m_primitives; }

    // Releases what the child word references (the word is unchanged).
    void clean_child(const unsigned& child);
    void clean_node(VolumeSparseNode& node);
    void clear();
    // The tight box of the kept cells (zero without any).
    void compute_bbox();
    // The object and its pools; the primitive list is not counted.
    uint64_t get_meomory_size() const;

    // Clears the data and fills it for the region from the callback, at the
    // given depth (0 and 1: a tile under each cell; d >= 2: d - 1 levels of
    // nodes above the tiles). A bad cell size, region or depth, or a pool
    // that cannot grow, leaves the data empty with an error.
    void fill_region(const RUzuzBbox3<float>& region, const unsigned& depth, VolumeSparseFillCallback callback,
                     void* user_data);
    // False when a pool could not grow (the fill stops).
    bool fill_node(VolumeSparseFillCtx& ctx, VolumeSparsePrimitive& primitive, VolumeSparseNode& node,
                   const RUzuzBbox3<float>& box, const unsigned& level);

    // Marches every ray of the batch through the primitive, pushing a medium
    // sample per positive density.
    void raytrace_primitive(const CtxEval& eval, const unsigned& prim_index, GeometryRaytraceCtx& ctx,
                            const float& reserved, const float& step_factor) const;
    bool raytrace_node(const CtxEval& eval, const VolumeSparseNode& node, GeometryRaytraceCtx& ctx,
                       VolumeSparseRaytraceCtx& march) const;
    bool raytrace_tile(const CtxEval& eval, const VolumeSparseTile& tile, GeometryRaytraceCtx& ctx,
                       VolumeSparseRaytraceCtx& march) const;
    bool raytrace_const(const CtxEval& eval, const uint16_t& value, GeometryRaytraceCtx& ctx,
                        VolumeSparseRaytraceCtx& march) const;

private:
    // The tile walk over any lattice in the tile layout (a tile's samples or
    // a node's coarse lattice).
    bool raytrace_lattice(const CtxEval& eval, const uint16_t* values, GeometryRaytraceCtx& ctx,
                          VolumeSparseRaytraceCtx& march) const;
    // Drops everything after a failed fill.
    void fail_fill(const char* why);

    RUzuzBbox3<float> m_bbox;
    float m_primitive_size;
    float m_inv_primitive_size;
    CoreVector<unsigned> m_primitive_ids;
    TilePool m_tiles;
    NodePool m_nodes;
    PrimitivePool m_primitives;
    uint32_t m_leaf_count = 0;
    uint32_t m_node_count = 0;
};
