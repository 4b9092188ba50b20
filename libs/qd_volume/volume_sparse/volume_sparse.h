// The geometry object through which the renderer sees a sparse density
// volume: every kept top-level cell of the data is one primitive, bounded
// by its cell, hit by ray marching and shaded at the samples the march
// produced. The data is not owned; copies show the same data, which its
// owner keeps alive as long as they exist. A null data shows nothing.
#pragma once

#include <cstdint>

#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_geom/geometry_object.h"

class VolumeSparseData;

class VolumeSparse : public GeometryObject {
public:
    // Ray classes of a batch: shadow rays, GI rays and every other type.
    enum RayClass { RAY_CLASS_OTHER = 0, RAY_CLASS_SHADOW = 1, RAY_CLASS_GI = 2, RAY_CLASS_COUNT = 3 };

    explicit VolumeSparse(const VolumeSparseData* data);
    VolumeSparse(const VolumeSparse& other);
    VolumeSparse& operator=(const VolumeSparse& other);
    ~VolumeSparse() override;

    CORE_DECLARE_CLASS(VolumeSparse, GeometryObject)

    GeometryObject* get_copy() const override;
    // The data's box widened to double (zero without data).
    RUzuzBbox3<double> get_bbox() const override;
    const CoreBasicArray<CoreString>& get_shading_group_names() const override { return m_shading_group_names; }
    unsigned int get_primitive_count() const override;
    unsigned int get_primitive_edge_count(const unsigned int&) const override { return 0; }
    // The primitive's cell clipped to the data's box.
    void compute_primitive_bbox(const CtxEval& ctx, const unsigned int& primitive,
                                RUzuzBbox3<double>& box) const override;
    // The transformed volume of one cell.
    double estimate_primitive_area(const CtxEval& ctx, const unsigned int& primitive,
                                   const RUzuzMatrix4x4<double>& matrix) const override;
    unsigned int get_primitive_shading_group_index(const unsigned int&) const override { return 0; }
    bool is_geometry_linear() const override { return true; }
    bool is_primitive_linear(const unsigned int&) const override { return true; }
    bool is_primitive_edge_linear(const unsigned int&, const unsigned int&) const override { return true; }
    // Position and frame of a sample the march pushed: the normal points
    // down the density gradient, or along the main axis of the eye
    // direction where there is none.
    void compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,
                                 GeometrySample& sample) const override;
    using GeometryObject::intersect_primitive;
    // Marches the batch through the primitive with the step factor of the
    // batch's ray class (that of its first world ray).
    void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                             GeometryRaytraceCtx& raytrace) const override;

    // The object alone, the data not counted.
    uint64_t get_meomory_size() const;

    // The factor that scales the march's equal step for a ray class (1 by
    // default).
    const float& get_step_factor(const RayClass& ray_class) const { return m_step_factor[ray_class]; }
    void set_step_factor(const RayClass& ray_class, const float& factor) { m_step_factor[ray_class] = factor; }

    // "default", the one shading group.
    static const CoreBasicArray<CoreString> m_shading_group_names;

private:
    float m_reserved[RAY_CLASS_COUNT];
    float m_step_factor[RAY_CLASS_COUNT];
    const VolumeSparseData* m_data;
};
