#pragma once
// VolumeSurface: a homogeneous volume that fills the inside of another scene
// object whose surface is closed and faces outward. Per batch it traces the
// surface once for every crossing of every ray, decides from the crossings'
// orientations where each ray is inside, and marches those stretches with
// footprint stepping. One primitive.
//
// The per-thread data (create_thread_data) is a stack of scratch records
// that keep their grown buffers between batches; the renderer keeps it as
// the evaluation context's thread data.

#include <cstdint>
#include <memory>
#include <vector>

#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_geom/geometry_descriptors.h"
#include "qd_geom/geometry_object.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_geom/geometry_sample.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_volume/volume_geometry/volume_raymarch.h"

class ModuleSceneObject;

// Where a ray crosses the surface, and whether it goes in there.
struct VolumeSurfaceCrossing {
    double t = 0.0;
    bool entering = false;
};

// One batch's working record: the crossing filter's record, the crossing
// lists of the rays, the sample each crossing is oriented by and the object
// stack of the inner trace.
struct VolumeSurfaceScratch : GeometryRaytraceCtx::FilterData {
    // Grows the crossing lists to ray_count rays.
    void reserve(const unsigned& ray_count);

    std::vector<std::vector<VolumeSurfaceCrossing>> crossings;
    GeometrySample sample;
    GeometryObjectDescriptor object_stack;
    unsigned ray_count = 0;
};

// A thread's records; the last one put back is taken first.
struct VolumeSurfaceScratchStack {
    std::unique_ptr<VolumeSurfaceScratch> take();
    void put_back(std::unique_ptr<VolumeSurfaceScratch> scratch);

    std::vector<std::unique_ptr<VolumeSurfaceScratch>> records;
};

class VolumeSurface : public GeometryObject {
public:
    VolumeSurface();
    VolumeSurface(const VolumeSurface& other) = default;
    VolumeSurface& operator=(const VolumeSurface& other) = default;
    ~VolumeSurface() override = default;

    CORE_DECLARE_CLASS(VolumeSurface, GeometryObject)

    // The size of the object itself.
    unsigned long long get_meomory_size() const { return sizeof(VolumeSurface); }

    // Not owned. Takes the surface's box and its largest extent as the
    // reference length; null zeroes both. Keeps the cached steps.
    void set_surface(ModuleSceneObject* surface);
    ModuleSceneObject* get_surface() const { return m_surface; }
    void set_density(const double& density) { m_density = density; }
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

    // A new, empty stack of scratch records (a VolumeSurfaceScratchStack);
    // null when no memory is left.
    static void* create_thread_data();
    // Null is ignored.
    static void destroy_thread_data(void* data);

    GeometryObject* get_copy() const override;
    RUzuzBbox3<double> get_bbox() const override { return m_bbox; }
    // The surface's box at the shading context's time base + time.
    RUzuzBbox3<double> get_bbox_at(const CtxEval& ctx, const double& time) const override;
    const CoreBasicArray<CoreString>& get_shading_group_names() const override { return m_shading_group_names; }
    bool is_animated() const override;
    unsigned int get_primitive_count() const override { return 1; }
    unsigned int get_primitive_edge_count(const unsigned int&) const override { return 0; }
    void compute_primitive_bbox(const CtxEval& ctx, const unsigned int& primitive,
                                RUzuzBbox3<double>& bbox) const override;
    void compute_primitive_bbox_at(const CtxEval& ctx, const unsigned int& primitive, const double& time,
                                   RUzuzBbox3<double>& bbox) const override;
    double estimate_primitive_area(const CtxEval&, const unsigned int&, const RUzuzMatrix4x4<double>&) const override
    {
        return 0.0;
    }
    unsigned int get_primitive_shading_group_index(const unsigned int&) const override { return 0; }
    bool is_geometry_linear() const override { return true; }
    bool is_primitive_linear(const unsigned int&) const override { return true; }
    bool is_primitive_edge_linear(const unsigned int&, const unsigned int&) const override { return true; }
    void compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,
                                 GeometrySample& sample) const override;
    // Nothing without a surface, a positive density, a shading context or an
    // inner ray-trace context.
    void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                             GeometryRaytraceCtx& raytrace) const override;
    using GeometryObject::intersect_primitive;

    static CoreBasicArray<CoreString> m_shading_group_names;

private:
    double compute_step(const double& quality) const { return m_settings.compute_step(quality); }
    // Records every surface crossing of every ray of ctx into the scratch
    // record; false without an inner ray-trace context.
    bool find_crossings(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx, const RUzuzRay::Type& type,
                        VolumeSurfaceScratch& scratch) const;
    static bool crossing_filter(const CtxEval& eval, const GeometryRaytraceCtx& ctx, const unsigned int& ray,
                                GeometryIntersection& hit, GeometryRaytraceCtx::FilterData& data);

    ModuleSceneObject* m_surface = nullptr;
    RUzuzBbox3<double> m_bbox;
    VolumeRaymarchSettings m_settings;
    double m_density = 1.0;
    bool m_density_scale_compensation = true;
};
