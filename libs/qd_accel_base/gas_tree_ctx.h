#pragma once
// The per-query scratch of the tree traversals and the leaf-callback
// protocol.
//
// Trees never intersect items: at a leaf they call a function pointer that
// the tree's owner installed, and the owner records hits in the query's
// context. Everything a query writes lives in the shading context: two
// chains hang on its internal record, one of ray-data records (copies of a
// query's rays and the packed rays of the packet kernel) and one of
// traversal contexts (stack and last-hit caches). A query borrows the head
// of each chain and gives it back; a leaf callback that starts a nested
// query on the same shading context borrows the next element, so a chain is
// as long as the deepest nesting and no query allocates once it has grown.

#include <cstdint>
#include <memory>

#include "qd_accel_base/gas_tree_simd_node.h"
#include "qd_geom/geometry_frustum.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_vector_ops/simd_f.h"

class CtxEval;
class CtxShader;
namespace gas_traversal {
struct FloatRay;
}

typedef void (*GasLeafRaytraceCallback)(void* user, const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                                        GeometryRaytraceCtx& ctx);
typedef void (*GasLeafFrustumCallback)(void* user, const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                                       GeometryFrustumCtx& ctx);
typedef void (*GasLeafRayFrustumCallback)(void* user, const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                                          GeometryRayFrustumCtx& ctx);

// The shared callbacks that do nothing, so an unset slot finds nothing.
void gas_leaf_raytrace_none(void* user, const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                            GeometryRaytraceCtx& ctx);
void gas_leaf_frustum_none(void* user, const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                           GeometryFrustumCtx& ctx);
void gas_leaf_ray_frustum_none(void* user, const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                               GeometryRayFrustumCtx& ctx);

// A node box as two rows of four floats, the fourth lanes 0.
struct alignas(16) GasBbox {
    float min[4];
    float max[4];
};

struct GasTreeStackEntry {
    uint32_t node = 0;
    float entry = 0.0f;
    float exit = 0.0f;      // compressed trees only
    int32_t first_ray = 0;  // the ray range of a packet query
    int32_t last_ray = 0;
    uint8_t leaf = 0;  // compressed trees only
};
static_assert(sizeof(GasTreeStackEntry) == 24, "a stack entry is accounted as 24 bytes");

// The last leaf of one ray type; valid only for the tree it names.
struct GasTreeCacheEntry {
    const void* tree = nullptr;
    unsigned leaf = 0;
};

struct GasTreeCtx {
    static constexpr unsigned RAY_TYPE_COUNT = 8;

    GasTreeCtx();
    GasTreeCtx(const GasTreeCtx&) = delete;
    GasTreeCtx& operator=(const GasTreeCtx&) = delete;
    ~GasTreeCtx();

    // Makes room for count entries; the old entries are not kept.
    void reserve_stack(const unsigned& count);
    void clear_caches();
    // The bytes of this context and its arrays (not those after it).
    uint64_t get_size() const;

    std::unique_ptr<GasTreeStackEntry[]> stack;
    uint32_t stack_capacity = 0;
    uint32_t stack_size = 0;
    // Scratch of the compressed trees; the trees here leave it alone.
    std::unique_ptr<GasBbox[]> box_table;
    uint32_t box_count = 0;
    std::unique_ptr<uint64_t[]> slot_table;
    uint32_t slot_count = 0;
    std::unique_ptr<uint32_t[]> free_slots;
    uint32_t free_slot_count = 0;  // capacity of free_slots
    uint32_t next_slot = 0;        // the next never-used slot
    uint32_t free_count = 0;       // slots in free_slots
    GasTreeCacheEntry hit_cache[RAY_TYPE_COUNT];
    GasTreeCacheEntry nearest_cache[RAY_TYPE_COUNT];
    GasTreeCacheEntry ray_frustum_cache[RAY_TYPE_COUNT];
    uint8_t keep_cache = 0;
    unsigned children[2] = {0, 0};
    uint32_t child_hit[2] = {0, 0};
    float child_entry[2] = {0.0f, 0.0f};
    float intervals[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t node = 0;
    float entry = 0.0f;
    float exit = 0.0f;
    int32_t first_ray = 0;
    int32_t last_ray = 0;
    uint8_t leaf = 0;
    // The float ray of a single-ray walk one level up, for the walks its
    // leaves start on the same ray (they borrow this context): made from
    // the ray at given_source with the start given_start, valid while that
    // walk runs, null otherwise.
    const gas_traversal::FloatRay* given_ray = nullptr;
    const RUzuzBasicRay* given_source = nullptr;
    double given_start = 0.0;
    std::unique_ptr<GasTreeCtx> next;
};

// A list with room for four entries in place; it moves to the heap past that.
class GasSmallList {
public:
    static constexpr unsigned IN_PLACE = 4;

    unsigned get_count() const { return m_count; }
    void clear() { m_count = 0; }
    void add(const unsigned& value);
    unsigned& operator[](const unsigned& i) { return data()[i]; }
    const unsigned& operator[](const unsigned& i) const { return m_heap ? m_heap[i] : m_local[i]; }
    uint64_t get_heap_size() const { return m_heap ? uint64_t(m_capacity) * sizeof(unsigned) : 0; }

private:
    unsigned* data() { return m_heap ? m_heap.get() : m_local; }

    unsigned m_local[IN_PLACE] = {0, 0, 0, 0};
    std::unique_ptr<unsigned[]> m_heap;
    unsigned m_count = 0;
    unsigned m_capacity = IN_PLACE;
};

// One element of the ray-data chain.
struct GasRaytraceData {
    GasRaytraceData() = default;
    GasRaytraceData(const GasRaytraceData&) = delete;
    GasRaytraceData& operator=(const GasRaytraceData&) = delete;
    ~GasRaytraceData();

    // Room for the packed rays of ray_count rays and their slack (one
    // vector per block), zero-filled when it grows; it never shrinks.
    GasSimdRays* reserve_packed_rays(const unsigned& ray_count);
    // The bytes of this record and its packed rays (not those after it).
    uint64_t get_size() const;

    GeometryRaytraceData raytrace_data;
    GeometryRayFrustumData ray_frustum_data;
    GeometryFrustumData frustum_data;
    GasSmallList list;
    // An instancing level: the rays and matrices in the instance's space,
    // the path of scene objects down to it and its frustum box.
    GasInstanceFrame instance_frame;
    GeometryObjectDescriptor instance_path;
    RUzuzFrustumBox local_frustum_box;
    GasSimdRays packet_work[2];
    std::unique_ptr<GasSimdRays[]> packed_rays;
    // Per block, how far the rounding of the packed origins can move a distance.
    std::unique_ptr<SimdF[]> packed_slack;
    uint32_t packed_capacity = 0;  // in blocks of four rays
    std::unique_ptr<GasRaytraceData> next;
};
static_assert(sizeof(GasSimdRays) == 128, "a packed block is accounted as 128 bytes");

// The two chain heads of a shading context.
GasRaytraceData*& gas_raytrace_data_head(CtxShader& shader);
GasTreeCtx*& gas_tree_ctx_head(CtxShader& shader);

// Borrows the traversal context at the head of the shading context's chain
// for one query and gives it back when it goes out of scope. The head must
// be set.
class GasTreeCtxBorrow {
public:
    // Inline: every walk borrows one, and only the first at a depth makes
    // the next context or grows the stack.
    GasTreeCtxBorrow(CtxShader& shader, const unsigned& depth) : GasTreeCtxBorrow(gas_tree_ctx_head(shader), depth) {}
    // The same from the chain's head (gas_tree_ctx_head of the shading context).
    GasTreeCtxBorrow(GasTreeCtx*& head, const unsigned& depth) : m_head(head), m_ctx(m_head)
    {
        if (!m_ctx->next || m_ctx->stack_capacity < 2 * depth) [[unlikely]]
            make_room(depth);
        m_head = m_ctx->next.get();
        m_ctx->stack_size = 0;
    }
    GasTreeCtxBorrow(const GasTreeCtxBorrow&) = delete;
    GasTreeCtxBorrow& operator=(const GasTreeCtxBorrow&) = delete;
    ~GasTreeCtxBorrow() { m_head = m_ctx; }

    GasTreeCtx& get() const { return *m_ctx; }

private:
    // The next context when there is none, and a stack of 2 x depth.
    void make_room(const unsigned& depth);

    GasTreeCtx*& m_head;
    GasTreeCtx* m_ctx;
};

// The same for a ray-data record; the query's rays are copied into it.
class GasRaytraceDataBorrow {
public:
    GasRaytraceDataBorrow(CtxShader& shader, const GeometryRaytraceData& source);
    GasRaytraceDataBorrow(const GasRaytraceDataBorrow&) = delete;
    GasRaytraceDataBorrow& operator=(const GasRaytraceDataBorrow&) = delete;
    ~GasRaytraceDataBorrow() { m_head = m_record; }

    GasRaytraceData& get() const { return *m_record; }

private:
    GasRaytraceData*& m_head;
    GasRaytraceData* m_record;
};

// The cache slot of a ray type; an unknown type uses slot 0.
inline unsigned gas_cache_slot(const RUzuzRay::Type& type)
{
    const unsigned slot = static_cast<unsigned>(type);
    return slot < GasTreeCtx::RAY_TYPE_COUNT ? slot : 0u;
}
