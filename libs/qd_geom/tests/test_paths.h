// Shared pieces of the path, ray-trace and deferred-shading tests: the
// three pools a shading context owns, and readers of a path.
#pragma once

#include "qd_base/core_pool.h"
#include "qd_geom/geometry_custom_data.h"
#include "qd_geom/geometry_intersection_map.h"
#include "qd_geom/geometry_intersection_pool.h"

#include <vector>

struct TestPools {
    explicit TestPools(unsigned int block_size = 128) : records(block_size), matrices(block_size) {}

    // Records, matrices and custom-data blocks that are not on a free list.
    unsigned int records_out() const { return records.get_used_item_count() - records.get_free_count(); }
    unsigned int matrices_out() const { return matrices.get_used_count(); }

    GeometryIntersectionPool records;
    CorePool<RUzuzMatrix4x4<double>> matrices;
    GeometryCustomDataPool custom_data;
};

struct PathEntry {
    double t;
    unsigned int depth;
    float transmission;
    bool operator==(const PathEntry& o) const { return t == o.t && depth == o.depth && transmission == o.transmission; }
};

// Walks the path from the first record, checking the back links on the way.
inline std::vector<PathEntry> read_path(const GeometryIntersectionPath& path)
{
    std::vector<PathEntry> out;
    const GeometryIntersection* prev = nullptr;
    for (const GeometryIntersection* r = path.m_first; r; r = r->get_next()) {
        if (r->get_prev() != prev) return {{-1.0, 0xBADu, -1.0f}};
        out.push_back({r->m_t, r->get_depth(), r->m_transmission});
        prev = r;
    }
    if (prev != path.m_last) return {{-2.0, 0xBADu, -2.0f}};
    return out;
}

inline std::vector<double> read_distances(const GeometryIntersectionPath& path)
{
    std::vector<double> out;
    for (const GeometryIntersection* r = path.m_first; r; r = r->get_next()) out.push_back(r->m_t);
    return out;
}
