// The abstract base of every renderable geometry.
//
// Polygon meshes, subdivision surfaces, curves, volumes and the analytic
// primitives derive from it; acceleration trees, query contexts and shading
// reach geometry only through these operations. The virtual operations stand
// in a fixed order that later geometries rely on: a subclass overrides them
// and places any operation of its own after them, never among them. Nine are
// pure; every other has a neutral default. Indices are not range-checked:
// callers keep them within the counts the object reports.
//
// Render threads call the const operations of one object concurrently; the
// defaults touch nothing but their arguments.
#pragma once

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_modules/ctx_eval.h"
#include "qd_resources/resource_object.h"

class AppProgressBar;
class GeometryFragment;
class GeometryFrustumCtx;
class GeometryPointCloud;
class GeometryRaytraceCtx;
class GeometrySample;
class GeometryUvMap;
class GeometryColorMap;
class GeometryNormalMap;
class GeometryUvTile;

class GeometryObject : public ResourceData {
public:
    GeometryObject() = default;
    GeometryObject(const GeometryObject& other) = default;
    GeometryObject& operator=(const GeometryObject& other) = default;
    ~GeometryObject() override = default;

    // get_memory_size, get_hash_key, is_serializable, serialize and
    // deserialize come from ResourceData unchanged.
    CORE_DECLARE_CLASS(GeometryObject, ResourceData)

    // A deep copy of the same concrete class, owned by the caller.
    virtual GeometryObject* get_copy() const = 0;
    // The whole geometry in its local space.
    virtual RUzuzBbox3<double> get_bbox() const = 0;
    virtual RUzuzBbox3<double> get_bbox_at(const CtxEval& ctx, const double& time) const;
    virtual const CoreBasicArray<CoreString>& get_shading_group_names() const = 0;
    virtual RUzuzBbox3<double> get_shading_group_bbox(const unsigned int& shading_group) const;
    virtual void get_primitive_indices(CoreArray<unsigned int>& indices) const;
    virtual bool is_animated() const;
    virtual const GeometryPointCloud* get_point_cloud() const;
    virtual bool set_point_cloud(const GeometryPointCloud& point_cloud, AppProgressBar* progress_bar);
    virtual unsigned int get_vertex_count() const;
    virtual unsigned int get_primitive_count() const = 0;
    // A primitive has as many corners as edges.
    virtual unsigned int get_primitive_edge_count(const unsigned int& primitive) const = 0;
    virtual void compute_primitive_bbox(const CtxEval& ctx, const unsigned int& primitive,
                                        RUzuzBbox3<double>& box) const = 0;
    virtual void compute_primitive_bbox_at(const CtxEval& ctx, const unsigned int& primitive, const double& time,
                                           RUzuzBbox3<double>& box) const;
    virtual double estimate_area(const CtxEval& ctx, const RUzuzMatrix4x4<double>& matrix) const;
    virtual double estimate_shading_group_area(const CtxEval& ctx, const unsigned int& shading_group,
                                               const RUzuzMatrix4x4<double>& matrix) const;
    virtual double estimate_primitive_area(const CtxEval& ctx, const unsigned int& primitive,
                                           const RUzuzMatrix4x4<double>& matrix) const;
    virtual unsigned int get_primitive_shading_group_index(const unsigned int& primitive) const = 0;
    virtual unsigned int get_uv_map_count() const;
    virtual const CoreString& get_uv_map_name(const unsigned int& uv_map) const;
    virtual bool get_uv_map_data(const unsigned int& uv_map, CoreArray<RUzuzVec3<float>>& values,
                                 CoreArray<unsigned int>& indices) const;
    virtual void compute_fragment_uvw(const CtxEval& ctx, const GeometryFragment& fragment, const unsigned int& uv_map,
                                      RUzuzVec3<double>& uvw, RUzuzVec3<double>& duvw_du,
                                      RUzuzVec3<double>& duvw_dv) const;
    virtual void compute_edge_uvw(const CtxEval& ctx, const unsigned int& primitive, const unsigned int& edge,
                                  const unsigned int& uv_map, const double& t, RUzuzVec3<double>& uvw) const;
    virtual unsigned int get_color_map_count() const;
    virtual const CoreString& get_color_map_name(const unsigned int& color_map) const;
    virtual bool get_color_map_data(const unsigned int& color_map, CoreArray<RUzuzVec4<unsigned char>>& values,
                                    CoreArray<unsigned int>& indices) const;
    virtual void compute_fragment_color(const CtxEval& ctx, const GeometryFragment& fragment,
                                        const unsigned int& color_map, RUzuzVec4<float>& color) const;
    virtual unsigned int get_normal_map_count() const;
    virtual const CoreString& get_normal_map_name(const unsigned int& normal_map) const;
    virtual bool get_normal_map_data(const unsigned int& normal_map, CoreArray<RUzuzVec3<float>>& values,
                                     CoreArray<unsigned int>& indices) const;
    virtual bool is_primitive_uv_mapped(const unsigned int& primitive, const unsigned int& uv_map) const;
    virtual bool is_primitive_edge_visible(const unsigned int& primitive, const unsigned int& edge) const;
    virtual bool is_geometry_linear() const;
    virtual bool is_primitive_linear(const unsigned int& primitive) const;
    virtual bool is_primitive_edge_linear(const unsigned int& primitive, const unsigned int& edge) const;
    // The local differential geometry of a hit.
    virtual void compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,
                                         GeometrySample& sample) const = 0;
    virtual void compute_edge_sample(const CtxEval& ctx, const unsigned int& primitive, const unsigned int& edge,
                                     const double& t, const RUzuzVec3<double>& direction, GeometrySample& sample) const;
    // Gathers the primitive for a frustum query by its bounding box (modes 0
    // and 1); point gathering (mode 2) belongs to geometries that can list
    // their points.
    virtual void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                                     GeometryFrustumCtx& frustum) const;
    // Tests one primitive against the context's rays and pushes each hit.
    virtual void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                                     GeometryRaytraceCtx& raytrace) const = 0;

    // The name of the primitive's shading group.
    const CoreString& get_primitive_shading_group_name(const unsigned int& primitive) const
    {
        return get_shading_group_names()[get_primitive_shading_group_index(primitive)];
    }

    // Whole maps, filled through the counted map operations above: false,
    // and the record untouched, for an index at or beyond the count.
    bool get_uv_map(const unsigned int& index, GeometryUvMap& map) const;
    bool get_color_map(const unsigned int& index, GeometryColorMap& map) const;
    bool get_normal_map(const unsigned int& index, GeometryNormalMap& map) const;
    void get_uv_maps(CoreArray<GeometryUvMap>& maps) const;
    void get_color_maps(CoreArray<GeometryColorMap>& maps) const;
    void get_normal_maps(CoreArray<GeometryNormalMap>& maps) const;
    // The first map of that exact name; false, index untouched, for none.
    bool get_uv_map_index(const CoreString& name, unsigned int& index) const;
    // The tiles a UV map covers as (u low, v low, u high, v high); (0, 0,
    // 0, 0) for an index beyond the count or a map that touches nothing.
    RUzuzVec4<float> get_uv_range(const unsigned int& index) const;
    RUzuzVec4<float> get_uv_range(const GeometryUvMap& map) const;
    // The distinct tiles a UV map touches (none for a bad index). Values
    // that are not finite or whose index lies beyond the values are
    // skipped; past GeometryUvTile's caps the list is cut with a warning.
    void get_uv_tiles(const int& index, CoreArray<GeometryUvTile>& tiles) const;
    void get_uv_tiles(const GeometryUvMap& map, CoreArray<GeometryUvTile>& tiles) const;

    // "parametric": the one UV map every geometry has by default.
    static const CoreString& get_default_uv_map_name();
};
