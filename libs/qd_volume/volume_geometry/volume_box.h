#pragma once
// VolumeBox: a procedural volume, an axis-aligned box centred on the origin
// of its object space, filled with a medium of constant density shaped along
// each axis by an optional falloff curve, offset by a constant and optionally
// modulated by a texture. One primitive; every ray that reaches it is marched
// through the box with footprint stepping.
//
// VolumeDensityTextureFilter: the intersection filter that scales each new
// medium sample by the mean colour of a texture evaluated at it; the box and
// the grid-backed volume push it for the samples of one call.

#include <cstdint>

#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_geom/geometry_object.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_volume/volume_geometry/volume_raymarch.h"

class FCurve;
class ModuleTexture;

struct VolumeDensityTextureFilter : GeometryRaytraceCtx::FilterData {
    const ModuleTexture* texture = nullptr;

    // Scales the hit's density and density differential by (r + g + b) x
    // 0.333333 of the texture at the hit, evaluated one shading level down;
    // drops the hit when the scaled density is 0 or less. Without a shading
    // context the texture cannot be evaluated and the hit is dropped.
    static bool filter(const CtxEval& eval, const GeometryRaytraceCtx& ctx, const unsigned int& ray,
                       GeometryIntersection& hit, GeometryRaytraceCtx::FilterData& data);
    // Pushes the filter with this record onto the context's stack.
    void push(GeometryRaytraceCtx& ctx) { ctx.push_intersection_filter(&filter, *this); }
};

class VolumeBox : public GeometryObject {
public:
    explicit VolumeBox(const RUzuzVec3<float>& size);
    VolumeBox(const VolumeBox& other) = default;
    VolumeBox& operator=(const VolumeBox& other) = default;
    ~VolumeBox() override = default;

    CORE_DECLARE_CLASS(VolumeBox, GeometryObject)

    // The size of the object itself; nothing it points to is counted.
    unsigned long long get_meomory_size() const { return sizeof(VolumeBox); }

    // Keeps the cached steps (the step setters refresh them).
    void set_size(const RUzuzVec3<float>& size);
    const RUzuzVec3<float>& get_size() const { return m_size; }
    // A null texture removes it; the texture is not owned.
    void set_density(const double& density, const ModuleTexture* texture);
    // Not owned; a null curve counts as the constant 1.
    void set_density_falloff(const FCurve* x, const FCurve* y, const FCurve* z);
    void set_density_offset(const double& offset) { m_density_offset = offset; }
    void set_density_scale_compensation(const bool& on) { m_density_scale_compensation = on; }

    void set_min_raytrace_step(const double& step) { m_settings.set_min_raytrace_step(step); }
    void set_raytrace_sample_count(const unsigned& count) { m_settings.set_raytrace_sample_count(count); }
    void set_raytrace_quality(const double& quality) { m_settings.set_raytrace_quality(quality); }
    void set_raytrace_quality(const RUzuzRay::Type& type, const double& quality)
    {
        m_settings.set_raytrace_quality(type, quality);
    }
    void set_ray_diff_multiplier(const double& multiplier) { m_settings.set_ray_diff_multiplier(multiplier); }
    void set_ray_diff_multiplier(const RUzuzRay::Type& type, const double& multiplier)
    {
        m_settings.set_ray_diff_multiplier(type, multiplier);
    }
    const VolumeRaymarchSettings& get_raymarch_settings() const { return m_settings; }
    const double& get_density() const { return m_density; }
    const double& get_density_offset() const { return m_density_offset; }
    const ModuleTexture* get_density_texture() const { return m_density_texture; }

    GeometryObject* get_copy() const override;
    RUzuzBbox3<double> get_bbox() const override;
    const CoreBasicArray<CoreString>& get_shading_group_names() const override { return m_shading_group_names; }
    unsigned int get_primitive_count() const override { return 1; }
    unsigned int get_primitive_edge_count(const unsigned int&) const override { return 0; }
    void compute_primitive_bbox(const CtxEval& ctx, const unsigned int& primitive,
                                RUzuzBbox3<double>& bbox) const override;
    // The box's volume under the matrix's scales.
    double estimate_primitive_area(const CtxEval& ctx, const unsigned int& primitive,
                                   const RUzuzMatrix4x4<double>& matrix) const override;
    unsigned int get_primitive_shading_group_index(const unsigned int&) const override { return 0; }
    bool is_geometry_linear() const override { return true; }
    bool is_primitive_linear(const unsigned int&) const override { return true; }
    bool is_primitive_edge_linear(const unsigned int&, const unsigned int&) const override { return true; }
    // A surface point at the pushed position whose normal points along the
    // axis of its largest coordinate, whatever the side.
    void compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,
                                 GeometrySample& sample) const override;
    // Pushes one medium sample per step of positive density; nothing without
    // a shading context, for a density of 0 or less, or for a size with a
    // zero or non-finite component.
    void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                             GeometryRaytraceCtx& raytrace) const override;
    using GeometryObject::intersect_primitive;

    static CoreBasicArray<CoreString> m_shading_group_names;

private:
    double compute_step(const double& quality) const { return m_settings.compute_step(quality); }
    // Clips [tmin, tmax] to the box; an axis along which the ray does not
    // move clips nothing inside the slab and empties the interval outside it.
    bool intersect(const RUzuzBasicRay& ray, double& tmin, double& tmax) const;
    bool has_usable_size() const;

    RUzuzVec3<float> m_size;
    RUzuzVec3<float> m_half_size;
    RUzuzVec3<float> m_inverse_size;
    VolumeRaymarchSettings m_settings;
    double m_density = 1.0;
    bool m_density_scale_compensation = true;
    double m_density_offset = 0.0;
    const ModuleTexture* m_density_texture = nullptr;
    const FCurve* m_density_falloff[3] = {nullptr, nullptr, nullptr};
};
