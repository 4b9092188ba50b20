// The ordered hit lists of a ray batch: one path per ray, from near to far.
//
// The map decides which hits are worth keeping. It accumulates the
// transmission through the hits of a path, lowers the path's far distance
// once the path is opaque (its transmission at or below the transparency
// threshold) or full (the maximum length reached), and drops the records
// that a nearer hit hides or pushes beyond the length limit. Records at one
// distance are kept or dropped together, so a path whose far end is such a
// run may hold more records than the limit. The far distance is the live
// upper limit of every further hit of the ray.
//
// Records, their end-of-interval matrices and their custom data come from
// three pools the map refers to (the shading context owns them) and go back
// there when a record leaves a path; nothing on the insertion path touches
// the heap once the pools have grown. One thread.
#pragma once

#include "qd_base/core_pool.h"
#include "qd_geom/geometry_custom_data.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_geom/geometry_intersection_pool.h"
#include "qd_math/ruzuz_matrix.h"

#include <cstdint>
#include <memory>

struct GeometryIntersectionPath {
    GeometryIntersection* m_first = nullptr;  // nearest, null when empty
    GeometryIntersection* m_last = nullptr;   // farthest, null when empty
    uint32_t m_count = 0;
    // No hit at or beyond it is accepted; only ever lowered while the path lives.
    double m_tfar = 0.0;
};

class GeometryIntersectionMap {
public:
    typedef RUzuzMatrix4x4<double> Mat;
    typedef CorePool<Mat> MatrixPool;

    GeometryIntersectionMap(GeometryIntersectionPool& intersection_pool, MatrixPool& matrix_pool,
                            GeometryCustomDataPool& custom_data_pool);
    // The pools, the limits and as many paths, each empty with the source
    // path's far distance: records are never shared between maps.
    GeometryIntersectionMap(const GeometryIntersectionMap& other);
    GeometryIntersectionMap& operator=(const GeometryIntersectionMap&) = delete;
    // Gives every record back.
    ~GeometryIntersectionMap();

    // count empty paths with one far distance, or tfar_values[i] for path i.
    void init(const unsigned int& count, const double& tfar);
    void init(const unsigned int& count, const double* tfar_values);
    // Gives the records of every path back; no path is left in use.
    void clear();
    void clear_path(const unsigned int& i, const double& tfar);
    // Paths first up to end exclusive.
    void clear_paths(const unsigned int& first, const unsigned int& end, const double& tfar);
    void clear_paths(const unsigned int& first, const unsigned int& end, const double* tfar_values);

    const GeometryIntersectionPath& get_path(const unsigned int& i) const { return m_paths[i]; }
    const unsigned int& get_path_count() const { return m_path_count; }
    const unsigned int& get_max_path_length() const { return m_max_path_length; }
    const float& get_transparency_threshold() const { return m_transparency_threshold; }
    const unsigned int& get_depth_offset() const { return m_depth_offset; }
    void set_max_path_length(const unsigned int& length) { m_max_path_length = length; }
    void set_transparency_threshold(const float& threshold) { m_transparency_threshold = threshold; }
    void set_limits(const unsigned int& max_path_length, const float& transparency_threshold)
    {
        m_max_path_length = max_path_length;
        m_transparency_threshold = transparency_threshold;
    }
    void set_depth_offset(const unsigned int& offset) { m_depth_offset = offset; }

    // Links the record into path i by distance, after the records at the
    // same distance. True when it was linked: the map then owns it. False
    // when the path is full or opaque before it: the record is untouched
    // but for its transmission, and the caller gives it back.
    bool insert_intersection(const unsigned int& i, GeometryIntersection* record);
    // Unlinks the record; the records behind it move up one depth. The
    // caller owns the record afterwards. The path's count, far distance and
    // transmissions stay as they were.
    void remove_intersection(const unsigned int& i, GeometryIntersection* record);
    // Lowers the far distance to t; with remove, also gives back the records
    // at or beyond it.
    void clamp_path(const unsigned int& i, const double& t, const bool& remove);
    // Carries the records above level one instance level out: matrix m is
    // applied after their world matrix (and after their end-of-interval
    // matrix, or m_dt is, with m_dt making one for a record without it);
    // their level becomes level.
    void transform_path(const unsigned int& i, const Mat& m, const unsigned int& level);
    void transform_path(const unsigned int& i, const Mat& m, const Mat& m_dt, const unsigned int& level);

    GeometryIntersection* new_intersection() { return m_intersection_pool->new_intersection(); }
    void free_intersection(GeometryIntersection* record) { m_intersection_pool->free_intersection(record); }
    Mat* new_matrix() { return m_matrix_pool->new_item(); }
    void free_matrix(Mat* matrix) { m_matrix_pool->delete_item(matrix); }
    GeometryCustomData* new_custom_data(const unsigned long long& size) { return m_custom_data_pool->new_data(size); }
    void free_custom_data(GeometryCustomData* block) { m_custom_data_pool->free_data(block); }
    // Gives a record that is in no path back with its end-of-interval
    // matrix and its custom data.
    void free_record(GeometryIntersection* record);

    GeometryIntersectionPool& get_intersection_pool() const { return *m_intersection_pool; }
    MatrixPool& get_matrix_pool() const { return *m_matrix_pool; }
    GeometryCustomDataPool& get_custom_data_pool() const { return *m_custom_data_pool; }

    unsigned long long get_memory_size() const;

    // 1 when the medium has thickness (or a NaN one), else
    // 1 - shading opacity x medium opacity, in float.
    static float get_local_transmission(const GeometryIntersection& record)
    {
        const float thickness = record.get_medium_thickness();
        if (thickness > 0.0f || thickness != thickness) return 1.0f;
        return 1.0f - record.m_shading_opacity * record.get_medium_opacity();
    }

private:
    // free_record, and the path counts one record less.
    void release(GeometryIntersectionPath& path, GeometryIntersection* record);
    void empty_path(GeometryIntersectionPath& path, const double& tfar);
    void close_path(GeometryIntersectionPath& path) const;
    void reserve_paths(const unsigned int& count);

    GeometryIntersectionPool* m_intersection_pool;
    MatrixPool* m_matrix_pool;
    GeometryCustomDataPool* m_custom_data_pool;
    unsigned int m_path_count = 0;
    std::unique_ptr<GeometryIntersectionPath[]> m_paths;
    unsigned int m_path_capacity = 0;
    float m_transparency_threshold = 1e-8f;
    unsigned int m_max_path_length = 1;
    unsigned int m_depth_offset = 0;
};
