// The hit record: which geometry, primitive, sub-primitive and point a ray
// or a sampling routine reached, when, through which scene objects, under
// which world matrix and in which medium. From these it derives, on demand,
// the local and world differential geometry, the ray differentials and the
// primitive's area, each cached behind a stale bit that the setters raise
// for exactly the caches they invalidate.
//
// A value object used by one thread at a time: the const accessors update
// the caches without locking. The geometries, scene objects, ray, motion
// matrix and custom data it points to belong to others.
#pragma once

#include "qd_geom/geometry_descriptors.h"
#include "qd_geom/geometry_differential.h"
#include "qd_geom/geometry_sample.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_types.h"

class GeometryCustomData;
class GeometryObject;

class GeometryFragment {
public:
    enum Flags : unsigned int {
        FLAG_LOCAL_SAMPLE_DIRTY = 1,
        FLAG_WORLD_SAMPLE_DIRTY = 2,
        FLAG_DIFFERENTIALS_DIRTY = 4,
        FLAG_PRIMITIVE_AREA_DIRTY = 8,
        FLAG_WORLD_MATRIX = 16
    };
    static constexpr unsigned int FLAG_ALL_DIRTY = 15;

    typedef RUzuzVec3<double> Vec;
    typedef RUzuzMatrix4x4<double> Mat;

    GeometryFragment() { clear(); }
    // Every member, caches and flags included; the scene-object list deeply.
    GeometryFragment(const GeometryFragment&) = default;
    GeometryFragment(GeometryFragment&&) = default;
    GeometryFragment& operator=(const GeometryFragment&) = default;
    GeometryFragment& operator=(GeometryFragment&&) = default;
    ~GeometryFragment() = default;

    // Back to the empty record; the scene-object storage is kept. The caches
    // are left as they are, stale by the flags.
    void clear();
    void init(const GeometryObjectDescriptor& object, const GeometrySampleDescriptor& sample,
              const GeometryMediumDescriptor& medium);
    void init(const GeometryObjectDescriptor& object, const GeometrySampleDescriptor& sample,
              const GeometryMediumDescriptor& medium, const Mat& world, Mat* world_dt);
    void init(const GeometryObjectDescriptor& object, const GeometrySampleDescriptor& sample, const Mat& world,
              Mat* world_dt);
    // The parameters of other (descriptors, world matrix, motion-matrix
    // pointer, ray), not its custom data or caches.
    void copy_params(const GeometryFragment& other);
    // As copy_params, but this record keeps its motion-matrix pointer and
    // fills the matrix it points to with other's motion (or world) matrix.
    void copy_params_and_matrix_dt(const GeometryFragment& other);

    const GeometryObjectDescriptor& get_object_desc() const { return m_object_desc; }
    void set_object_desc(const GeometryObjectDescriptor& desc);
    const GeometrySampleDescriptor& get_sample_desc() const { return m_sample_desc; }
    void set_sample_desc(const GeometrySampleDescriptor& desc);
    const GeometryMediumDescriptor& get_medium_desc() const { return m_medium_desc; }
    void set_medium_desc(const GeometryMediumDescriptor& desc) { m_medium_desc = desc; }
    const GeometrySourceHierarchy& get_scene_objects() const { return m_object_desc.scene_objects; }

    const unsigned int& get_geometry_index() const { return m_object_desc.geometry_index; }
    void set_geometry_index(const unsigned int& index) { m_object_desc.geometry_index = index; }
    const unsigned int& get_material_index() const { return m_object_desc.material_index; }
    void set_material_index(const unsigned int& index) { m_object_desc.material_index = index; }
    const unsigned int& get_local_geometry_index() const { return m_object_desc.local_geometry_index; }
    void set_local_geometry_index(const unsigned int& index) { m_object_desc.local_geometry_index = index; }

    const GeometryObject* get_base_geometry() const { return m_object_desc.base_geometry; }
    const GeometryObject* get_deformed_geometry() const { return m_object_desc.deformed_geometry; }
    // A null deformed geometry stands for base.
    void set_geometry(const GeometryObject* base, const GeometryObject* deformed);

    const unsigned int& get_vertex_id() const { return m_sample_desc.vertex_id; }
    void set_vertex_id(const unsigned int& id);
    const unsigned int& get_primitive_id() const { return m_sample_desc.primitive_id; }
    void set_primitive_id(const unsigned int& id);
    const unsigned int& get_sub_primitive_id() const { return m_sample_desc.sub_primitive_id; }
    void set_sub_primitive_id(const unsigned int& id);

    const double& get_u() const { return m_sample_desc.u; }
    const double& get_v() const { return m_sample_desc.v; }
    const double& get_w() const { return m_sample_desc.w; }
    const double& get_sub_u() const { return m_sample_desc.sub_u; }
    const double& get_sub_v() const { return m_sample_desc.sub_v; }
    const double& get_sub_w() const { return m_sample_desc.sub_w; }
    Vec get_uvw() const { return Vec(m_sample_desc.u, m_sample_desc.v, m_sample_desc.w); }
    Vec get_sub_uvw() const { return Vec(m_sample_desc.sub_u, m_sample_desc.sub_v, m_sample_desc.sub_w); }
    // w becomes 0.
    void set_uv(const double& u, const double& v);
    void set_uvw(const double& u, const double& v, const double& w);
    void set_sub_uv(const double& u, const double& v);
    void set_sub_uvw(const double& u, const double& v, const double& w);

    const double& get_time() const { return m_sample_desc.time; }
    const double& get_time_delta() const { return m_sample_desc.time_delta; }
    void set_time(const double& time, const double& time_delta);
    const Vec& get_local_eye_dir() const { return m_sample_desc.local_eye_dir; }
    void set_local_eye_dir(const Vec& dir);

    const float& get_medium_opacity() const { return m_medium_desc.opacity; }
    const float& get_medium_thickness() const { return m_medium_desc.thickness; }
    const float& get_medium_density() const { return m_medium_desc.density; }
    const RUzuzVec3<float>& get_medium_density_diff() const { return m_medium_desc.density_diff; }
    void set_medium_opacity(const float& value) { m_medium_desc.opacity = value; }
    void set_medium_thickness(const float& value) { m_medium_desc.thickness = value; }
    void set_medium_density(const float& value) { m_medium_desc.density = value; }
    void set_medium_density_diff(const RUzuzVec3<float>& value) { m_medium_desc.density_diff = value; }

    const Mat& get_world_matrix() const { return m_world_matrix; }
    void set_world_matrix(const Mat& matrix);
    Mat* get_world_matrix_dt() const { return m_world_matrix_dt; }
    void set_world_matrix_dt(Mat* matrix);
    bool has_world_matrix() const { return (m_flags & FLAG_WORLD_MATRIX) != 0; }
    // The world matrix becomes m x W (m applied after W), or m without one.
    void multiply_world_matrix(const Mat& m);
    void reset_world_matrix();

    const RUzuzRay* get_ray() const { return m_ray; }
    void set_ray(const RUzuzRay* ray);
    GeometryCustomData* get_custom_data() const { return m_custom_data; }
    void set_custom_data(GeometryCustomData* data) { m_custom_data = data; }

    // Scene objects. Positions must be below the count; the last-entry
    // accessors need a non-empty list.
    const unsigned int& get_scene_object_count() const { return m_object_desc.scene_objects.get_count(); }
    void set_scene_object_count(const unsigned int& count) { m_object_desc.scene_objects.set_count(count); }
    ModuleSceneObject* get_scene_object(const unsigned int& i) const { return m_object_desc.scene_objects[i].object; }
    const unsigned int& get_scene_object_index(const unsigned int& i) const { return m_object_desc.scene_objects[i].index; }
    GeometryOverride* get_geometry_override(const unsigned int& i) const
    {
        return m_object_desc.scene_objects[i].geometry_override;
    }
    void set_scene_object(const unsigned int& i, ModuleSceneObject* object, const unsigned int& index,
                          GeometryOverride* geometry_override);
    // The list becomes this one entry, which also decides visibility.
    void set_scene_object(ModuleSceneObject* object, const unsigned int& index, GeometryOverride* geometry_override);
    ModuleSceneObject* get_first_scene_object() const { return get_scene_object(0); }
    const unsigned int& get_first_scene_object_index() const { return get_scene_object_index(0); }
    GeometryOverride* get_first_geometry_override() const { return get_geometry_override(0); }
    ModuleSceneObject* get_last_scene_object() const { return get_scene_object(last_entry()); }
    const unsigned int& get_last_scene_object_index() const { return get_scene_object_index(last_entry()); }
    GeometryOverride* get_last_geometry_override() const { return get_geometry_override(last_entry()); }
    ModuleSceneObject* get_first_visibility_object() const { return get_scene_object(visibility_entry()); }
    const unsigned int& get_first_visibility_object_index() const { return get_scene_object_index(visibility_entry()); }
    GeometryOverride* get_first_visibility_geometry_override() const
    {
        return get_geometry_override(visibility_entry());
    }

    // The cache state; setters raise its stale bits.
    const unsigned int& get_flags() const { return m_flags; }
    void set_flags(const unsigned int& flags) { m_flags = flags; }

    // Derived data, computed on first request after a change.
    const GeometrySample& get_local_sample(const CtxEval& ctx) const
    {
        update_local_sample(ctx);
        return m_local_sample;
    }
    const GeometrySample& get_world_sample(const CtxEval& ctx) const
    {
        update_world_sample(ctx);
        return m_world_sample;
    }
    const double& get_primitive_area(const CtxEval& ctx) const
    {
        update_primitive_area(ctx);
        return m_primitive_area;
    }
    const GeometryDifferential& get_differentials(const CtxEval& ctx) const
    {
        update_differentials(ctx);
        return m_differentials;
    }
    // The same without the result, for callers that read the caches later.
    void update_local_sample(const CtxEval& ctx) const
    {
        if (m_flags & FLAG_LOCAL_SAMPLE_DIRTY) compute_local_sample(ctx);
    }
    void update_world_sample(const CtxEval& ctx) const
    {
        if (m_flags & FLAG_WORLD_SAMPLE_DIRTY) compute_world_sample(ctx);
    }
    void update_primitive_area(const CtxEval& ctx) const
    {
        if (m_flags & FLAG_PRIMITIVE_AREA_DIRTY) compute_primitive_area(ctx);
    }
    void update_differentials(const CtxEval& ctx) const
    {
        if (m_flags & FLAG_DIFFERENTIALS_DIRTY) recompute_differentials(ctx);
    }

    // Ready-made data from geometries that compute their own differential
    // geometry. Without a matrix the world sample is the local one and the
    // world matrix the identity; with one, the world sample is the local one
    // carried by (m, m_dt).
    void set_user_sample(const GeometrySample& sample);
    void set_user_sample(const GeometrySample& sample, const Mat& m, Mat* m_dt);
    void set_user_sample(const GeometrySample& local, const GeometrySample& world, const Mat& m, Mat* m_dt);
    void set_user_point_sample(const Vec& p, const Vec& n, const bool& normalized);
    void set_user_point_sample(const Vec& p, const Vec& n, const Vec& smoothed_p, const Vec& smoothed_n,
                               const bool& normalized);
    void set_user_point_sample(const Vec& p, const Vec& n, const bool& normalized, const Mat& m, Mat* m_dt);
    void set_user_point_sample(const Vec& p, const Vec& n, const Vec& smoothed_p, const Vec& smoothed_n,
                               const bool& normalized, const Mat& m, Mat* m_dt);
    void set_user_surface_sample(const Vec& p, const Vec& dpdu, const Vec& dpdv);
    void set_user_surface_sample(const Vec& p, const Vec& dpdu, const Vec& dpdv, const Vec& smoothed_p,
                                 const Vec& smoothed_n);
    void set_user_surface_sample(const Vec& p, const Vec& dpdu, const Vec& dpdv, const Mat& m, Mat* m_dt);
    void set_user_surface_sample(const Vec& p, const Vec& dpdu, const Vec& dpdv, const Vec& smoothed_p,
                                 const Vec& smoothed_n, const Mat& m, Mat* m_dt);
    void set_user_differentials(const GeometryDifferential& differentials);
    void set_user_differentials(const CtxEval& ctx, const double& width);
    void set_user_differentials(const CtxEval& ctx, const Vec& dpdx, const Vec& dpdy, const double& area);
    void set_user_differentials(const CtxEval& ctx, const Vec& dpdx, const Vec& dpdy);
    void set_user_primitive_area(const double& area);

    // The world geometric normal faces against dir (or the ray, when there is one).
    bool is_facing(const CtxEval& ctx) const;
    bool is_facing(const CtxEval& ctx, const Vec& dir) const;
    // Whether a footprint of the given width in ray steps reaches an edge of
    // the primitive (any, a visible one, or one of the sub-primitive); when
    // it does, ratio tells how far the footprint crosses it.
    bool is_near_edge(const CtxEval& ctx, const double& width, double& ratio) const;
    bool is_near_sub_edge(const CtxEval& ctx, const double& width, double& ratio) const;
    bool is_near_visible_edge(const CtxEval& ctx, const double& width, double& ratio) const;

    static void compute_differentials(const GeometrySample& sample, const double& width, GeometryDifferential& d);
    static void compute_differentials(const GeometrySample& sample, const RUzuzRay* ray, GeometryDifferential& d);
    // (du/dx, dv/dx) and (du/dy, dv/dy) from dpdx = du/dx dpdu + dv/dx dpdv
    // (and likewise for y), solved in the two axes least aligned with n.
    static void compute_parametric_differentials(const Vec& n, const Vec& dpdu, const Vec& dpdv, const Vec& dpdx,
                                                 const Vec& dpdy, RUzuzVec2<double>& duvdx, RUzuzVec2<double>& duvdy);
    static void compute_position_differentials(const Vec& p, const Vec& n, const RUzuzRay& ray,
                                               GeometryPositionDifferential& out);

protected:
    GeometryObjectDescriptor m_object_desc;
    GeometrySampleDescriptor m_sample_desc;
    GeometryMediumDescriptor m_medium_desc;
    Mat m_world_matrix;
    Mat* m_world_matrix_dt = nullptr;
    const RUzuzRay* m_ray = nullptr;
    GeometryCustomData* m_custom_data = nullptr;
    mutable GeometrySample m_local_sample;
    mutable GeometrySample m_world_sample;
    mutable GeometryDifferential m_differentials;
    mutable double m_primitive_area = 0.0;
    mutable unsigned int m_flags = FLAG_ALL_DIRTY;

private:
    unsigned int last_entry() const { return get_scene_object_count() - 1; }
    unsigned int visibility_entry() const
    {
        return m_object_desc.first_visibility_entry == 0xFFFFFFFFu ? 0u : m_object_desc.first_visibility_entry;
    }

    void compute_local_sample(const CtxEval& ctx) const;
    void compute_world_sample(const CtxEval& ctx) const;
    void compute_primitive_area(const CtxEval& ctx) const;
    void recompute_differentials(const CtxEval& ctx) const;

    void store_user_sample(const GeometrySample& local);
    void store_user_sample(const GeometrySample& local, const Mat& m, Mat* m_dt);
    void derive_parametric_differentials(const GeometrySample& sample);
    bool near_edge(double m, const double& p, double& ratio) const;

    static void compute_position_differentials_exact(const Vec& p, const Vec& n, const RUzuzRay& ray,
                                                     GeometryPositionDifferential& out);
    static void compute_position_differentials_approx(const Vec& p, const Vec& n, const RUzuzRay& ray,
                                                      GeometryPositionDifferential& out);
};
