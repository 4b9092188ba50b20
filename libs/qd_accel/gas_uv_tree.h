#pragma once
// GasUvTree: a tree in uv space over the uv edges of a set of geometry
// objects, one leaf per edge. A query point (a ray's origin gives u and v,
// its spot size the radius) gets a coverage that is 1 away from every edge
// and falls towards 0 on an edge, so that the geometries' uv wireframe
// comes out as smooth lines. GeometryUvMapData holds one geometry's uv
// values and edges.
//
// update stores what to build; build loads the geometries (in parallel for
// two or more) and builds the tree, reporting on a progress bar of its own;
// a dirty tree answers every query with 1. Queries only read the tree and
// may run at once on a built one; update, build and copies must not run
// while it is queried. The application, the objects and their modules must
// outlive the tree.

#include <cstdint>

#include "qd_accel_base/gas_tree.h"
#include "qd_base/core_array.h"
#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_system/sys_thread_task.h"

class AppBase;
class CtxEval;
class CtxShader;
class GeometryRaytraceCtx;
class ModuleGeometry;
class OfObject;

class GeometryUvMapData {
public:
    // An edge: its first value's index in the low half, its second's in the
    // high half.
    static uint64_t make_edge(const uint32_t& first, const uint32_t& second)
    {
        return uint64_t(first) | (uint64_t(second) << 32);
    }
    static uint32_t first_of(const uint64_t& edge) { return uint32_t(edge); }
    static uint32_t second_of(const uint64_t& edge) { return uint32_t(edge >> 32); }

    GeometryUvMapData() = default;
    GeometryUvMapData(const ModuleGeometry* geometry, const unsigned& uv_map_index)
        : m_geometry(geometry), m_uv_map_index(uv_map_index)
    {}
    GeometryUvMapData(const GeometryUvMapData&) = default;
    GeometryUvMapData(GeometryUvMapData&&) = default;
    GeometryUvMapData& operator=(const GeometryUvMapData&) = default;
    GeometryUvMapData& operator=(GeometryUvMapData&&) = default;
    ~GeometryUvMapData() = default;

    // Fills the values and edges from the module's geometry.
    void load();
    // Box i holds the two values of edge i.
    void get_bboxes(CoreVector<RUzuzBbox3<float>>& boxes) const;
    bool is_empty() const { return m_values.get_count() == 0 || m_edges.get_count() == 0; }
    unsigned long long get_memory_size() const;

    const ModuleGeometry* get_geometry() const { return m_geometry; }
    const uint32_t& get_uv_map_index() const { return m_uv_map_index; }
    const CoreArray<RUzuzVec3<float>>& get_values() const { return m_values; }
    const CoreArray<uint64_t>& get_edges() const { return m_edges; }

private:
    const ModuleGeometry* m_geometry = nullptr;
    uint32_t m_uv_map_index = 0xFFFFFFFFu;
    CoreArray<RUzuzVec3<float>> m_values;
    CoreArray<uint64_t> m_edges;
};

// Loads one record on a worker, unless the application is stopping.
class GeometryUvMapDataTask : public SysThreadTask {
public:
    GeometryUvMapDataTask(AppBase& application, GeometryUvMapData& data) : m_application(&application), m_data(&data)
    {}
    void run(const unsigned int& thread_index) override;

private:
    AppBase* m_application;
    GeometryUvMapData* m_data;
};

class GasUvTree : public GasTree {
public:
    GasUvTree() = default;
    // The tree over the copied records is built again the same way.
    GasUvTree(const GasUvTree& other);
    GasUvTree& operator=(const GasUvTree& other);
    ~GasUvTree() override;

    // Marks the tree dirty and keeps what to build; builds nothing.
    void update(AppBase& application, const CoreSet<OfObject*>& geometries, const bool& use_first_uv_map,
                const CoreString& uv_map_name);
    void build();
    // The coverage of the context's rays; 1 for a dirty tree.
    float ray_hit(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const;
    static void leaf_raytrace_callback(void* user, const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                                       GeometryRaytraceCtx& ctx);

    const CoreSet<OfObject*>* get_geometries() const { return &m_geometries; }
    const bool& get_use_first_uv_map() const { return m_use_first_uv_map; }
    const CoreString& get_uv_map_name() const { return m_uv_map_name; }
    const bool& is_dirty() const { return m_dirty; }
    bool is_empty() const { return m_data.get_count() == 0 && m_leaves.get_count() == 0; }
    const CoreVector<GeometryUvMapData>& get_data() const { return m_data; }
    // Leaf i: its record in the low half, its edge in the high half.
    const CoreVector<uint64_t>& get_leaves() const { return m_leaves; }
    uint64_t get_memory_size() const override;

private:
    // The distance from point to the line through a and b (their x and y).
    static float get_distance_from_point_to_line(const RUzuzVec2<float>& point, const RUzuzVec3<float>& a,
                                                 const RUzuzVec3<float>& b);
    void reset();
    // The base tree over the records' edges, leaf i for entry i of the leaves.
    void create_tree(AppProgressBar* bar);

    AppBase* m_application = nullptr;
    CoreSet<OfObject*> m_geometries;
    bool m_use_first_uv_map = true;
    CoreString m_uv_map_name;
    CoreVector<GeometryUvMapData> m_data;
    CoreVector<uint64_t> m_leaves;
    bool m_dirty = true;
};
