#pragma once
// TessellationMeshGeometry: the positions of a tessellated subdivision
// surface in the vertex numbering of its TessellationMeshBase (not owned),
// built from the SdsMeshGeometry of the same mesh (not owned; both must
// outlive it and its copies): the tessellated positions and motion
// vectors, later time samples tessellated on first use, one unit normal
// per patch grid point, and boxes and area records per shading group and
// for the whole mesh. It answers the surface samples, boxes at a time and
// area estimates of rendering, and the ray and frustum tests of its quads.
//
// Built once on one thread by set (normals and boxes in tasks on the
// calling thread's workers from 128 patches on, with results that do not
// depend on the thread count), then read by any number of threads; the only
// later write is the on-demand load of a time sample, under the point
// cloud's lock. Positions of the interior vertices of edges that no
// tessellated patch has are NaN, so no box takes them.

#include <cstdint>

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_geom/geometry_point_cloud.h"
#include "qd_geom/geometry_positions.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_time_sampling.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_resources/resource_object.h"
#include "qd_tessellate/tess_mesh_base.h"

class AppProgressBar;
class CtxEval;
class GeometryFragment;
class GeometryFrustumCtx;
class GeometryRaytraceCtx;
class GeometrySample;
class SdsMeshGeometry;
class SysThreadManager;
class SysThreadTaskManager;

class TessellationMeshGeometry : public ResourceData {
public:
    // Tessellates a time sample of the source for the point cloud. It reads
    // the base and the source, never the geometry, so that copies of the
    // geometry that share the cloud may outlive the original.
    class SampleLoader : public GeometryPointCloud::SampleLoader {
    public:
        SampleLoader(const TessellationMeshBase* base, const SdsMeshGeometry* source) : m_base(base), m_source(source)
        {}
        ~SampleLoader() override = default;
        void get_positions(const RUzuzTimeSampling& sampling, const unsigned& sample,
                           RUzuzVec3<float>* positions) override;

    private:
        const TessellationMeshBase* m_base;
        const SdsMeshGeometry* m_source;
    };
    class ComputeTessBboxesTask;

    static const CoreString s_normal_map_name;  // "tessellation"

    TessellationMeshGeometry();
    TessellationMeshGeometry(const TessellationMeshGeometry& other);
    TessellationMeshGeometry& operator=(const TessellationMeshGeometry& other);
    ~TessellationMeshGeometry() override;

    CORE_DECLARE_CLASS(TessellationMeshGeometry, ResourceData)
    unsigned long long get_memory_size() const override;

    void set(const TessellationMeshBase& base, const SdsMeshGeometry& geometry, AppProgressBar* progress);

    const TessellationMeshBase* get_base_mesh() const { return m_base; }
    const GeometryPointCloud* get_point_cloud() const { return &m_point_cloud; }
    unsigned int get_vertex_count() const { return m_point_cloud.get_point_count(); }
    bool is_animated() const { return m_point_cloud.is_animated(); }
    const RUzuzBbox3<float>& get_bbox() const { return m_bbox; }
    // A zero box for a group past the count.
    const RUzuzBbox3<float>& get_shading_group_bbox(const unsigned int& group) const;
    unsigned int get_primitive_count() const { return m_base ? m_base->get_primitive_count() : 0u; }
    unsigned int get_primitive_edge_count(const unsigned int&) const { return 4; }
    unsigned int get_primitive_shading_group_index(const unsigned int& primitive) const
    {
        return m_base->get_primitive_shading_group_index(primitive);
    }
    const CoreBasicArray<CoreString>& get_shading_group_names() const { return m_base->get_shading_group_names(); }
    bool is_geometry_linear() const { return true; }
    bool is_primitive_linear(const unsigned int&) const { return true; }
    bool is_primitive_edge_linear(const unsigned int&, const unsigned int&) const { return true; }
    bool is_primitive_edge_visible(const unsigned int&, const unsigned int&) const { return true; }
    unsigned int get_normal_map_count() const { return 1; }
    const CoreString& get_normal_map_name(const unsigned int&) const { return s_normal_map_name; }

    // Sampling at hits, boxes, areas and the normal map.
    void compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment, GeometrySample& sample) const;
    void compute_primitive_bbox(const CtxEval& ctx, const unsigned int& primitive, RUzuzBbox3<double>& box) const;
    void compute_primitive_bbox_at(const CtxEval& ctx, const unsigned int& primitive, const double& time,
                                   RUzuzBbox3<double>& box) const;
    RUzuzBbox3<float> get_bbox_at(const CtxEval& ctx, const double& time) const;
    double estimate_area(const CtxEval& ctx, const RUzuzMatrix4x4<double>& transform) const;
    double estimate_primitive_area(const CtxEval& ctx, const unsigned int& primitive,
                                   const RUzuzMatrix4x4<double>& transform) const;
    // 0 for a group past the count.
    double estimate_shading_group_area(const CtxEval& ctx, const unsigned int& group,
                                       const RUzuzMatrix4x4<double>& transform) const;
    bool get_normal_map_data(const unsigned int& map, CoreArray<RUzuzVec3<float>>& normals,
                             CoreArray<unsigned int>& indices) const;

    // Rays of the context's batch and the context's frustum against one quad.
    void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive, GeometryRaytraceCtx& raytrace) const;
    void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive, GeometryFrustumCtx& frustum) const;

    // The positions at a time of a shutter: P + t V without own samples;
    // otherwise the own samples around the time (a shutter of one sample)
    // or around each of the shutter's two samples that bracket it. A blend
    // that drops a sample (weight 1e-4 or less) renormalises the weights it
    // keeps, at each of its two levels.
    static GeometryPositionArray get_positions_at_time(const GeometryPointCloud& cloud, const double& time,
                                                       const RUzuzTimeSampling& shutter);
    // One vertex of the cloud at a time by the same rule.
    static RUzuzVec3<float> get_vertex_position_at_time(const GeometryPointCloud& cloud, const unsigned int& vertex,
                                                        const double& time, const RUzuzTimeSampling& shutter);
    static RUzuzVec3<float> get_vertex_position_at_sample_time(const GeometryPointCloud& cloud,
                                                               const unsigned int& vertex, const double& time);

private:
    friend class ComputeTessNormalsTask;
    friend struct TessellationMeshGeometryProbe;  // tests and benchmarks

    // set with the workers of a given thread manager (null: the calling
    // thread's).
    void build(const TessellationMeshBase& base, const SdsMeshGeometry& geometry, AppProgressBar* progress,
               SysThreadManager* manager);
    void compute_normals(const SdsMeshGeometry& geometry, SysThreadTaskManager& manager, AppProgressBar* progress);
    void compute_normals(const SdsMeshGeometry& geometry, AppProgressBar* progress);
    void update_bbox_and_area(SysThreadTaskManager& manager, AppProgressBar* progress);
    void update_bbox_and_area(AppProgressBar* progress);
    // Fills m_base's topology into a position array laid out like the
    // cloud's: NaN first, then every vertex a tessellated patch has.
    static void tessellate(const TessellationMeshBase& base, const class SdsBezierMesh& mesh, RUzuzVec3<float>* values);
    // Tasks of about four per worker, at least 16 patches each.
    static void split_tasks(const unsigned int& patch_count, const unsigned int& thread_count, unsigned int& chunk,
                            unsigned int& task_count);
    struct PatchSums {
        double x = 0.0, y = 0.0, z = 0.0, a = 0.0;
    };
    // One patch: its finite vertices into its group's extremes (groups
    // below group_count), and the sums of its quads' cross products
    // (|n.x|, |n.y|, |n.z|, |n|, finite lengths only) into sums.
    // grid: room for S x S vertex indices.
    void patch_bbox_and_area(const unsigned int& patch, RUzuzVec3<float>* minimums, RUzuzVec3<float>* maximums,
                             const unsigned int& group_count, PatchSums& sums, unsigned int* grid) const;
    // The group boxes from the extremes and the records from the patch
    // sums, folded in patch order.
    void finish_bbox_and_area(const RUzuzVec3<float>* minimums, const RUzuzVec3<float>* maximums,
                              const PatchSums* sums);
    void clear_bbox_and_area();
    // The quad of a primitive of a tessellated patch: its vertices, its
    // grid indices and its patch's inner index; false for any other.
    bool primitive_quad(const unsigned int& primitive, unsigned int (&vertices)[4], unsigned int (&grid)[4],
                        unsigned int& inner) const;

    const TessellationMeshBase* m_base;
    const SdsMeshGeometry* m_sds_geometry;
    GeometryPointCloud m_point_cloud;
    CoreArray<RUzuzVec3<float>> m_normals;
    CoreArray<RUzuzBbox3<float>> m_shading_group_bboxes;
    CoreArray<RUzuzVec4<float>> m_shading_group_areas;
    RUzuzBbox3<float> m_bbox;
    RUzuzVec4<float> m_area;
};
