#pragma once
// GasPoint: frustum and ray-frustum (ray packet) acceleration over the
// points of one particle cloud, a grid whose leaves are the points (each a
// degenerate box). Frustum queries count, test or gather the points; a ray
// frustum records its nearest point inside (depth, edge weight, point, the
// current scene object).
//
// The points are those of the cloud's point cloud, at most its vertex
// count; a point that is not finite is never hit. The cloud must outlive
// the queries: cells are built lazily from its positions.

#include "qd_accel_base/gas_grid_tree.h"
#include "qd_accel_base/gas_object.h"

class AppBase;
class AppProgressBar;
class ParticleCloud;

class GasPoint : public GasObject {
public:
    GasPoint();
    GasPoint(const GasPoint& other);
    GasPoint& operator=(const GasPoint& other);
    ~GasPoint() override;

    void create(const AppBase& app, const CtxEval& eval, const ParticleCloud* cloud, AppProgressBar* bar);

    const unsigned& get_primitive_count() const { return m_point_count; }
    RUzuzBbox3<double> get_bbox() const override;
    unsigned long long get_memory_size() const override;

    // The points a cloud offers: its vertex count, no more than its point
    // cloud holds (0 without one).
    static unsigned get_point_count(const ParticleCloud* cloud);

    static void frustum_hit_callback(const GasObject* gas, const CtxEval& eval, CtxShader& shader,
                                     GeometryFrustumCtx& ctx);
    static void ray_frustum_hit_callback(const GasObject* gas, const CtxEval& eval, CtxShader& shader,
                                         GeometryRayFrustumCtx& ctx);
    static void leaf_frustum_hit_callback(void* user, const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                                          GeometryFrustumCtx& ctx);
    static void leaf_ray_frustum_hit_callback(void* user, const unsigned& leaf, const CtxEval& eval,
                                              CtxShader& shader, GeometryRayFrustumCtx& ctx);
    // Degenerate boxes at the points (at the origin for a point that is not
    // finite).
    static void get_leaf_bboxes(const ParticleCloud* cloud, const CtxEval& eval, const unsigned int& count,
                                const unsigned int* points, RUzuzBbox3<float>* out);
    void leaf_frustum_hit(const unsigned& leaf, GeometryFrustumCtx& ctx) const;
    void leaf_ray_frustum_hit(const unsigned& leaf, GeometryRayFrustumCtx& ctx) const;

private:
    static void leaf_bboxes_callback(void* cloud, const CtxEval& eval, const unsigned& count, const unsigned* points,
                                     RUzuzBbox3<float>* out);
    void build(const unsigned& cells, AppProgressBar* bar);
    // The point's position; false for a point that is not finite.
    bool get_position(const unsigned& point, RUzuzVec3<double>& out) const;

    unsigned m_point_count = 0;
    const ParticleCloud* m_cloud = nullptr;
    GasGridTree m_grid;
    unsigned m_cells = 0;
};
