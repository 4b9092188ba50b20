#pragma once
// VolumeGeometry: the renderable volume of one density grid of a volume's
// grid container, one primitive bounded by the grid's active region. Rays
// are marched through the grid by the density record's own marcher; with a
// velocity grid of the same container the volume renders with motion blur:
// the cells of 2^level voxels that hold density are bounded at the reference
// time and at both ends of the frame interval in a motion tree, and each ray
// meets the cells deformed by the velocity at its own time and samples the
// density where the matter came from.
//
// Node tree and motion cells live in the density grid's index space for
// linear grids and in the object's local space (what the grid's transform
// maps index positions to) for frustum grids; m_bbox is always in index
// space, and the (u, v, w) pushed with each sample are positions normalised
// to it.
//
// create, the setters, copy and assignment run on one thread while nothing
// renders; render threads then query concurrently, each through its own
// thread data (VolumeOpenvdbThreadData, the evaluation context's thread
// data). The motion trees are built once, on first need, under the
// object's lock.

#include <atomic>
#include <cstdint>
#include <memory>

#include "qd_accel_base/gas_compressed_tree.h"
#include "qd_accel_base/gas_compressed_tree_motion.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_geom/geometry_object.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_system/sys_lock.h"
#include "qd_volume/volume_geometry/volume_raymarch.h"

class AppBase;
class AppProgressBar;
class CtxShader;
class ModuleTexture;
class VolumeGeometryData;
class VolumeGeometryMarchCtx;
class VolumeGeometryOpTable;
class VolumeOpenvdb;
class VolumeOpenvdbThreadData;

class VolumeGeometry : public GeometryObject {
public:
    // Past this level a cell is larger than the walks list.
    static constexpr unsigned MAX_VELOCITY_LEVEL = 12;
    // Base step: half a voxel diagonal.
    static constexpr double BASE_STEP = 0.8660254037844386;

    explicit VolumeGeometry(const VolumeGeometryData& data);
    // Copies hold an operator table of their own with the same entries; a
    // copy's motion trees are rebuilt on first need (the source's refer to
    // the source's cell tree).
    VolumeGeometry(const VolumeGeometry& other);
    VolumeGeometry& operator=(const VolumeGeometry& other);
    ~VolumeGeometry() override;

    CORE_DECLARE_CLASS(VolumeGeometry, GeometryObject)
    // The object, its trees' reports and its cell list.
    unsigned long long get_memory_size() const override;

    // Chooses the density grid and the velocity grid (an index at or above
    // the total grid count: none) with its mip level `level` (clamped to
    // MAX_VELOCITY_LEVEL with a warning), installs the cell operators, builds
    // the node tree over the density grid's active boxes and resets the step
    // settings. A velocity grid whose operators cannot be installed is
    // dropped with an error: the volume renders without motion blur. `bar`
    // may be null.
    void create(AppBase& app, const unsigned& density_index, const unsigned& velocity_index, const unsigned& level,
                const bool& velocity_in_world_space, AppProgressBar* bar);

    // A multiplier of 0 or less makes the volume invisible; a null texture
    // removes it (not owned).
    void set_density_multiplier(const float& multiplier, const ModuleTexture* texture);
    void set_density_offset(const double& offset) { m_density_offset = static_cast<float>(offset); }
    void set_density_scale_compensation(const bool& on) { m_density_scale_compensation = on; }
    // A duration of 0, below 0 or not finite is refused with a warning.
    // Both settings size the motion boxes: a change makes the next use
    // rebuild the motion trees.
    void set_frame_duration(const float& duration);
    void set_velocity_multiplier(const float& multiplier);
    // Step settings; create resets them.
    void set_ray_diff_multiplier(const double& multiplier) { m_settings.set_ray_diff_multiplier(multiplier); }
    void set_ray_diff_multiplier(const RUzuzRay::Type& type, const double& multiplier)
    {
        m_settings.set_ray_diff_multiplier(type, multiplier);
    }
    void set_raytrace_quality(const double& quality) { m_settings.set_raytrace_quality(quality); }
    void set_raytrace_quality(const RUzuzRay::Type& type, const double& quality)
    {
        m_settings.set_raytrace_quality(type, quality);
    }

    const unsigned& get_density_grid_index() const { return m_density_grid_index; }
    const unsigned& get_velocity_grid_index() const { return m_velocity_grid_index; }
    const unsigned& get_velocity_level() const { return m_velocity_level; }
    // The density record's placement (local to world); the identity without
    // a density grid.
    const RUzuzMatrix4x4<double>& get_model_matrix() const;
    const RUzuzBbox3<float>& get_index_bbox() const { return m_bbox; }
    const double& get_base_step() const { return m_settings.m_min_raytrace_step; }
    const double& get_max_step() const { return m_settings.m_reference_length; }
    const VolumeRaymarchSettings& get_raymarch_settings() const { return m_settings; }
    const float& get_density_multiplier() const { return m_density_multiplier; }
    const float& get_density_offset() const { return m_density_offset; }
    const float& get_inverse_frame_duration() const { return m_inverse_frame_duration; }
    const float& get_velocity_multiplier() const { return m_velocity_multiplier; }
    bool is_frustum() const { return m_frustum; }
    const GasCompressedTree& get_node_tree() const { return m_tree; }
    const GasCompressedTree& get_static_tree() const { return m_static_tree; }
    const GasCompressedTreeMotion& get_motion_tree() const { return m_motion_tree; }
    // The index-space origins of the motion cells, in the trees' leaf order.
    const CoreVector<RUzuzVec3<int>>& get_cell_origins() const { return m_cell_origins; }
    VolumeOpenvdb* get_vdb() const { return m_vdb; }
    bool is_motion_tree_dirty() const { return m_motion_tree_dirty.load(std::memory_order_acquire); }

    GeometryObject* get_copy() const override;
    // In local space.
    RUzuzBbox3<double> get_bbox() const override;
    // With a velocity grid: the cells' box blended towards the end of the
    // frame interval on the side of `time` (builds the motion trees first).
    RUzuzBbox3<double> get_bbox_at(const CtxEval& eval, const double& time) const override;
    const CoreBasicArray<CoreString>& get_shading_group_names() const override { return m_shading_group_names; }
    bool is_animated() const override;
    unsigned int get_primitive_count() const override;
    unsigned int get_primitive_edge_count(const unsigned int&) const override { return 0; }
    void compute_primitive_bbox(const CtxEval& eval, const unsigned int& primitive,
                                RUzuzBbox3<double>& bbox) const override;
    void compute_primitive_bbox_at(const CtxEval& eval, const unsigned int& primitive, const double& time,
                                   RUzuzBbox3<double>& bbox) const override;
    // The index-space box's volume under the matrix's scales.
    double estimate_primitive_area(const CtxEval& eval, const unsigned int& primitive,
                                   const RUzuzMatrix4x4<double>& matrix) const override;
    unsigned int get_primitive_shading_group_index(const unsigned int&) const override { return 0; }
    bool is_geometry_linear() const override { return true; }
    bool is_primitive_linear(const unsigned int&) const override { return true; }
    bool is_primitive_edge_linear(const unsigned int&, const unsigned int&) const override { return true; }
    // A surface point at the sample's position (moved by its velocity over
    // the fragment's time), the frame from the density gradient.
    void compute_fragment_sample(const CtxEval& eval, const GeometryFragment& fragment,
                                 GeometrySample& sample) const override;
    // Pushes one medium sample per sample of positive density. Nothing
    // without the evaluation's thread data or shading context (an error,
    // once per object).
    void intersect_primitive(const CtxEval& eval, const unsigned int& primitive,
                             GeometryRaytraceCtx& ctx) const override;
    using GeometryObject::intersect_primitive;

    static CoreBasicArray<CoreString> m_shading_group_names;

    class ComputeBboxesTask;
    struct MotionBuild;

private:
    void copy_from(const VolumeGeometry& other);
    void reset_steps();
    bool has_velocity() const;
    // Builds (or, without cells, clears) the motion structures when they are
    // dirty; one thread builds, the others wait and find them built.
    void build_motion_tree(const CtxEval& eval) const;
    void march_motion(const CtxEval& eval, CtxShader& shader, VolumeGeometryMarchCtx& march,
                      GeometryRaytraceCtx& ctx) const;
    // The velocity at a density-grid index position, read through the
    // fragment's scene object's thread data, in the units the motion
    // cells use.
    RUzuzVec3<float> read_velocity(const CtxEval& eval, const GeometryFragment& fragment,
                                   const RUzuzVec3<double>& P) const;
    // Logs a missing thread data or shading context once per object.
    void report_missing_context(const char* what) const;

    VolumeOpenvdb* m_vdb = nullptr;
    std::unique_ptr<VolumeGeometryOpTable> m_ops;
    uint32_t m_density_grid_index = 0xFFFFFFFFu;
    uint32_t m_velocity_grid_index = 0xFFFFFFFFu;
    uint32_t m_velocity_level = 0;
    bool m_frustum = false;
    // Set by create and the motion settings (one thread, nothing rendering),
    // cleared by the build under m_motion_lock.
    mutable std::atomic<bool> m_motion_tree_dirty{true};
    bool m_velocity_in_world_space = false;
    RUzuzBbox3<float> m_bbox;
    GasCompressedTree m_tree;
    mutable GasCompressedTree m_static_tree;
    mutable GasCompressedTreeMotion m_motion_tree;
    mutable CoreVector<RUzuzVec3<int>> m_cell_origins;
    mutable SysThreadLock m_motion_lock;
    // Base step (m_min_raytrace_step), largest step (m_reference_length),
    // the per-type steps and ray-differential multipliers.
    VolumeRaymarchSettings m_settings;
    bool m_density_scale_compensation = true;
    float m_density_offset = 0.0f;
    float m_density_multiplier = 1.0f;
    float m_inverse_frame_duration = 1.0f;
    float m_velocity_multiplier = 1.0f;
    const ModuleTexture* m_density_texture = nullptr;
    mutable std::atomic<bool> m_context_reported{false};
};

// The moved-cell test of the motion marcher: the ray in the context's lanes
// (Moeller-Trumbore, single precision, four triangles at a time) against the
// twelve face triangles of the cell in moved_corner. t_in and t_out are the
// nearest and farthest distances at which the ray's line meets a face (a
// negative distance counts; 3.4028235e38 and -3.4028235e38 without a hit),
// with the unit-cell coordinates there; ties go to the earlier triangle.
// False when no face is met.
bool volume_intersect_moved_cell(VolumeGeometryMarchCtx& march, float& t_in, RUzuzVec3<float>& at_in, float& t_out,
                                 RUzuzVec3<float>& at_out);
