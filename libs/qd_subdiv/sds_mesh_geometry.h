#pragma once
// SdsMeshGeometry: the positions of a subdivision surface over its quad
// topology (SdsMeshBase, not owned, must outlive it): the point cloud with
// motion vectors and deferred time samples, the Bezier records, corners and
// tangents, the rest Bezier mesh, and the boxes and areas per shading group.
//
// Built on one thread (set, set_positions_sampling), then read by any number
// of threads. The Bezier corners of a time sample are computed on first use
// under the geometry's lock, which is always taken before the point cloud's.
// Copies are complete and independent: their Bezier mesh reads their own
// arrays and their samples load through an adapter over the copy.

#include <atomic>
#include <memory>

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_shared_pointer.h"
#include "qd_geom/geometry_point_cloud.h"
#include "qd_geom/geometry_positions.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_time_sampling.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_resources/resource_object.h"
#include "qd_subdiv/sds_bezier_mesh.h"
#include "qd_subdiv/sds_mesh_base.h"
#include "qd_system/sys_lock.h"

class AppProgressBar;
class CtxEval;
class GeometryFragment;
class GeometrySample;
class PolyMesh;
class SysThreadTaskManager;
struct SdsBoundsSum;

class SdsMeshGeometry : public ResourceData {
public:
    enum InterpolationMode : uint32_t {
        INTERPOLATION_LINEAR = 0,
        INTERPOLATION_FIXED_CORNERS = 1,
        INTERPOLATION_SMOOTH = 2,
        INTERPOLATION_FIXED_BORDERS = 3
    };

    // Projected areas on the planes normal to X, Y and Z, and where the
    // true area lies between their length L and their sum.
    struct AreaInfo {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        float ratio = 0.0f;
    };

    // Writes the positions of every vertex of the source mesh (before any
    // split of non-quad faces) at one time sample.
    class SampleLoader {
    public:
        SampleLoader() = default;
        SampleLoader(const SampleLoader&) = default;
        SampleLoader& operator=(const SampleLoader&) = default;
        virtual ~SampleLoader() = default;
        virtual void get_positions(const RUzuzTimeSampling& sampling, const unsigned& sample_index,
                                   RUzuzVec3<float>* positions) = 0;
    };
    typedef CoreSharedPointer<SampleLoader, CoreSharedCounter> LoaderPointer;

    // The time samples of a polygon mesh's point cloud; the sample index
    // alone selects the sample.
    class PolyMeshSampleLoader : public SampleLoader {
    public:
        explicit PolyMeshSampleLoader(const PolyMesh* mesh) : m_mesh(mesh) {}
        PolyMeshSampleLoader(const PolyMeshSampleLoader&) = default;
        PolyMeshSampleLoader(PolyMeshSampleLoader&&) = default;
        PolyMeshSampleLoader& operator=(const PolyMeshSampleLoader&) = default;
        PolyMeshSampleLoader& operator=(PolyMeshSampleLoader&&) = default;
        void get_positions(const RUzuzTimeSampling& sampling, const unsigned& sample_index,
                           RUzuzVec3<float>* positions) override;
        // The source's point count (0 without a source).
        unsigned get_point_count() const;

    private:
        const PolyMesh* m_mesh;
    };

    // The point cloud's loader: runs the caller's loader and subdivides its
    // positions when the base mesh split non-quad faces.
    class PointCloudSampleLoader : public GeometryPointCloud::SampleLoader {
    public:
        PointCloudSampleLoader(SdsMeshGeometry* geometry, const LoaderPointer& loader)
            : m_geometry(geometry), m_loader(loader)
        {
        }
        ~PointCloudSampleLoader() override = default;
        void get_positions(const RUzuzTimeSampling& sampling, const unsigned& sample_index,
                           RUzuzVec3<float>* positions) override;
        const LoaderPointer& get_loader() const { return m_loader; }

    private:
        SdsMeshGeometry* m_geometry;
        LoaderPointer m_loader;
    };

    SdsMeshGeometry();
    SdsMeshGeometry(const SdsMeshGeometry& other);
    SdsMeshGeometry& operator=(const SdsMeshGeometry& other);
    ~SdsMeshGeometry() override;

    CORE_DECLARE_CLASS(SdsMeshGeometry, ResourceData)
    unsigned long long get_memory_size() const override;

    // Rebuilds everything from the base mesh and the source positions and
    // motion vectors (used when their count equals that of the positions).
    // Positions of another count than the base mesh's source vertices give
    // an empty geometry.
    void set(const SdsMeshBase& base, const CoreArray<RUzuzVec3<float>>& positions,
             const CoreArray<RUzuzVec3<float>>& motion_vectors, const InterpolationMode& mode,
             AppProgressBar* progress);
    // Installs deferred time samples and drops every corner sample.
    void set_positions_sampling(const RUzuzTimeSampling& sampling, LoaderPointer loader);

    static void set_vertices_interpolation(const CoreArray<unsigned>& quad_vertex_indices,
                                           const SdsMeshBase::EdgesTopology& edges, const InterpolationMode& mode,
                                           CoreArray<SdsMeshBase::VertexInfo>& vertex_infos);
    // The 24 tangent controls of a patch: 12 of the u-tangent patch (3j + i),
    // 12 of the v-tangent patch (12 + 4j + i), stored tangents where the
    // patch's corners are irregular.
    void get_bezier_tangents(const unsigned& patch, RUzuzVec3<float>* const tangents) const;

    const SdsMeshBase* get_base_mesh() const { return m_base_mesh; }
    const InterpolationMode& get_interpolation_mode() const { return m_interpolation_mode; }
    const GeometryPointCloud* get_point_cloud() const { return &m_point_cloud; }
    CoreBasicArray<RUzuzVec3<float>> get_vertices() const { return m_point_cloud.get_positions(); }
    CoreBasicArray<RUzuzVec3<float>> get_motion_vectors() const;
    bool has_motion_vectors() const { return m_point_cloud.has_velocities(); }
    // The Bezier corners of the motion vectors; empty where the patches
    // interpolate their vertices (the motion vectors serve as corners).
    CoreBasicArray<RUzuzVec3<float>> get_bezier_corners_motion_vectors() const
    {
        return m_bezier_corners_motion_vectors;
    }
    const RUzuzTimeSampling& get_positions_sampling() const { return m_point_cloud.get_sampling(); }
    bool has_positions_sampling() const { return m_point_cloud.has_sampling(); }
    bool is_animated() const { return has_motion_vectors() || has_positions_sampling(); }
    const RUzuzBbox3<float>& get_bbox() const { return m_bbox; }
    const RUzuzBbox3<float>& get_shading_group_bbox(const unsigned& index) const
    {
        return m_shading_group_bboxes[index];
    }
    const SdsBezierMesh& get_bezier_mesh() const { return m_bezier_mesh; }
    // Patches of the last build (0 when empty).
    unsigned get_patch_count() const { return m_bezier_mesh.get_patch_count(); }

    // Boxes of control points: one patch (at rest or at a time of the
    // context's shutter) and the vertices at a time.
    void compute_primitive_bbox(const CtxEval& ctx, const unsigned& primitive, RUzuzBbox3<double>& bbox) const;
    void compute_primitive_bbox_at(const CtxEval& ctx, const unsigned& primitive, const double& time,
                                   RUzuzBbox3<double>& bbox) const;
    RUzuzBbox3<float> get_bbox_at(const CtxEval& ctx, const double& time) const;

    // Positions and controls at a time sample, a time, or a time resampled
    // through a shutter; views over arrays the geometry keeps.
    void get_bezier_controls(const unsigned int& primitive, RUzuzVec3<float>* const controls) const
    {
        m_bezier_mesh.get_patch_controls(primitive, controls);
    }
    SdsBezierMesh get_bezier_mesh_sample(const unsigned int& sample) const;
    SdsBezierMesh get_bezier_mesh_at(const double& time) const;
    SdsBezierMesh get_bezier_mesh_at(const double& time, const RUzuzTimeSampling& sampling) const;
    void get_bezier_controls_sample(const unsigned int& primitive, const unsigned int& sample,
                                    RUzuzVec3<float>* const controls) const;
    void get_bezier_controls_at(const unsigned int& primitive, const double& time,
                                RUzuzVec3<float>* const controls) const;
    void get_bezier_controls_at(const unsigned int& primitive, const double& time,
                                const RUzuzTimeSampling& sampling, RUzuzVec3<float>* const controls) const;
    CoreBasicArray<RUzuzVec3<float>> get_vertices_sample(const unsigned int& sample) const;
    GeometryPositionArray get_vertices_at(const double& time) const;
    GeometryPositionArray get_vertices_at(const double& time, const RUzuzTimeSampling& sampling) const;

    // Local geometry on the patches and area estimates under a transform.
    void compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment, GeometrySample& sample) const;
    void compute_edge_sample(const unsigned int& primitive, const unsigned int& edge, const double& t,
                             const RUzuzVec3<double>& position, GeometrySample& sample) const;
    double estimate_area(const CtxEval& ctx, const RUzuzMatrix4x4<double>& transform) const;
    double estimate_shading_group_area(const CtxEval& ctx, const unsigned int& group,
                                       const RUzuzMatrix4x4<double>& transform) const;
    double estimate_primitive_area(const CtxEval& ctx, const unsigned int& primitive,
                                   const RUzuzMatrix4x4<double>& transform) const;

private:
    friend class ComputeSdsBboxesTask;
    friend struct SdsMeshGeometryProbe;  // tests and benchmarks
    friend class SdsMeshProperty;
    friend struct SdsMeshPropertyAccess;

    // One published slot per time sample of the positions sampling; a
    // filled slot points into its owned block.
    struct CornerSamples {
        unsigned m_count = 0;
        std::unique_ptr<std::atomic<RUzuzVec3<float>*>[]> m_slots;
        std::unique_ptr<std::unique_ptr<RUzuzVec3<float>[]>[]> m_blocks;

        void reset(const unsigned& count);
        unsigned filled_count() const;
    };

    void copy_from(const SdsMeshGeometry& other);
    // The tangent controls from the patch's rest controls.
    void get_bezier_tangents(const unsigned& patch, const RUzuzVec3<float>* rest_controls,
                             RUzuzVec3<float>* const tangents) const;
    // The rest mesh over this geometry's own arrays (empty before a build).
    void make_rest_mesh();
    // A mesh with this geometry's topology and no source.
    SdsBezierMesh make_sample_mesh() const;
    void add_sample(SdsBezierMesh& mesh, const unsigned& sample, const float& weight) const;
    void add_samples_around(SdsBezierMesh& mesh, const double& time, const float& scale) const;
    const RUzuzVec3<float>* get_bezier_corners_sample(const unsigned int& sample) const;
    SdsMeshBase::TopologyContext make_context(const bool& with_subdivision) const;
    void clear_geometry();

    void update_bbox_and_area(SysThreadTaskManager& manager, AppProgressBar* progress);
    void update_bbox_and_area(AppProgressBar* progress);
    void clear_bbox_and_area(AppProgressBar* progress);
    void finish_bbox_and_area(const SdsBoundsSum* sums);
    // The accumulator of a patch: its shading group, or the group count
    // for a patch of no valid group.
    unsigned group_slot(const unsigned& patch) const;

    const SdsMeshBase* m_base_mesh;
    InterpolationMode m_interpolation_mode;
    GeometryPointCloud m_point_cloud;
    CoreArray<SdsMeshBase::VertexInfo> m_vertex_infos;
    CoreArray<SdsMeshBase::VertexLocalTopology> m_vertex_local_topologies;
    CoreArray<SdsMeshBase::PatchTangentInfo> m_patch_tangent_infos;
    CoreArray<SdsMeshBase::BezierPatch> m_bezier_patches;
    CoreArray<RUzuzVec3<float>> m_bezier_corners;
    CoreArray<RUzuzVec3<float>> m_bezier_corners_motion_vectors;
    CoreArray<RUzuzVec3<float>> m_bezier_tangents;
    CoreArray<RUzuzBbox3<float>> m_shading_group_bboxes;
    CoreArray<AreaInfo> m_shading_group_areas;
    RUzuzBbox3<float> m_bbox;
    AreaInfo m_area;
    SdsBezierMesh m_bezier_mesh;
    mutable SysThreadLock m_samples_lock;
    mutable CornerSamples m_bezier_corners_samples;
};
