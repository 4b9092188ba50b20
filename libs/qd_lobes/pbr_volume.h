#pragma once
// The lobe of participating media. Along the camera ray of the current
// fragment it draws a scattering distance from a piecewise exponential
// density that the volume material gives as a list of segments, builds the
// scatter record there with the medium's transmittance and scattering
// colour, and scatters with the Schlick phase function. A normalised
// distance t is the ray distance t z_scale + z_offset. Transmittance,
// deferred-shading group, segments and phase evaluator are not owned.
//
// The phase is drawn over the whole sphere: both sampling and evaluation
// report that density, (1 - k^2)/(1 + k wi.wo)^2 / (4 pi); without energy
// conservation (the spherical flag) the value keeps the 1/pi
// normalisation. The mix configure takes is the share of the integrator's
// samples the lobe asks for (its sampling multiplier).

#include "qd_base/core_basic_array.h"
#include "qd_base/core_scratchpad_object.h"
#include "qd_pbr_core/pbr_bxdf.h"

class CtxTransmittance;
class GeometryDeferredShadingGroup;
class ModuleSceneObject;
class OfAttrDynEvaluator;

class PbrVolume : public PbrBxdf {
public:
    // Where a segment's medium was found: the scene objects, the surface
    // coordinates and the primitive and geometry of the hit, and its
    // scattering coefficients.
    struct Medium {
        ModuleSceneObject* m_objects[2] = {nullptr, nullptr};
        double m_uvw[3] = {0.0, 0.0, 0.0};
        uint32_t m_primitive_id = 0xFFFFFFFFu;
        uint32_t m_geometry_index = 0xFFFFFFFFu;
        float m_scattering[3] = {0.0f, 0.0f, 0.0f};
    };
    // One segment entry, fields in the order the volume material fills
    // them: its medium (null for an empty segment and the closing entry),
    // its normalised start t, the smallest scattering coefficient of its
    // medium, the governing extinction, the ray's transmittance at the
    // start, the cumulative weight W before it, the emission integrated
    // over it and the sum of its opacity integral's components. From the
    // start the density is scattering x transmittance x
    // exp(-extinction (t - start)); the last two are the material's, for
    // after integration.
    struct Sample {
        const Medium* m_medium = nullptr;
        float m_start = 0.0f;
        float m_scattering = 0.0f;
        float m_extinction = 0.0f;
        float m_transmittance = 0.0f;
        float m_weight = 0.0f;
        float m_emission[3] = {0.0f, 0.0f, 0.0f};
        float m_opacity_sum = 0.0f;
    };
    // What a scatter leaves in the record, in the shader's scratchpad.
    struct ScatterData : public CoreScratchpadObject {
        RUzuzVec3<float> m_color;
        RUzuzVec3<float> m_transmittance;
        float m_phase = 0.0f;  // within [-0.99, 0.99]
        unsigned int m_segment = 0;
    };

    PbrVolume() = default;
    PbrVolume(const PbrVolume&) = default;
    PbrVolume& operator=(const PbrVolume&) = default;
    // Moving takes the segments over; the source keeps none.
    PbrVolume(PbrVolume&& other) noexcept;
    PbrVolume& operator=(PbrVolume&& other) noexcept;

    void configure(const CtxTransmittance* const& transmittance, const GeometryDeferredShadingGroup* const& group,
                   const CoreBasicArray<Sample>& samples, const double& z_offset, const double& z_scale,
                   const RUzuzVec3<float>& color, const RUzuzVec3<double>& normal, const float& phase,
                   const float& mix, const bool& energy_conservation,
                   const OfAttrDynEvaluator* const& phase_evaluator);

    static double compute_phase_schlick(const double& k, const double& c);
    static double sample_phase_schlick(const double& k, const double& u);
    // The float exponential approximation the segments' densities use.
    static float fast_exp(const float& x);

    unsigned int get_scatter_sample_dimension() const override { return 1; }
    float get_sampling_multiplier() const override { return m_sampling_multiplier; }
    // False with fewer than two segments (or a fragment without a ray).
    bool scatter(const CtxEval& ctx, CtxShader& shader, const CoreBasicArray<float>& samples,
                 PbrScatter& record) const override;
    float scatter_pdf(const PbrScatter& record) const override;
    bool raw_sample(const RUzuzVec3<double>& wo, const CoreBasicArray<float>& samples, const PbrScatter* record,
                    PbrSample& sample) const override;
    bool raw_evaluate(const RUzuzVec3<double>& wo, const PbrSample& sample, const PbrScatter* record,
                      PbrEval& eval) const override;
    virtual void get_ray_range(double& near, double& far) const;
    // The record at ray distance t with the given pdf; false with at most
    // one segment or where the segment has no medium.
    virtual bool set_volume_scatter(const CtxEval& ctx, CtxShader& shader, const double& t, const float& pdf,
                                    PbrScatter& record) const;

    const CoreBasicArray<Sample>& get_samples() const { return m_samples; }
    const double& get_z_offset() const { return m_z_offset; }
    const double& get_z_scale() const { return m_z_scale; }
    const float& get_phase() const { return m_phase; }
    const bool& is_spherical() const { return m_spherical; }
    const OfAttrDynEvaluator* get_phase_evaluator() const { return m_phase_evaluator; }
    const CtxTransmittance* get_transmittance() const { return m_transmittance; }
    const GeometryDeferredShadingGroup* get_deferred_shading_group() const { return m_group; }

private:
    // The segment whose start is the last not beyond the normalised t.
    unsigned int segment_of(const double& t) const;
    float density_at(const unsigned int& segment, const double& t) const;
    bool set_scatter(const CtxEval& ctx, CtxShader& shader, const double& t, const float& pdf,
                     const unsigned int& segment, PbrScatter& record) const;
    // The record's data when it is this kind's.
    static const ScatterData* data_of(const PbrScatter* record);

    const CtxTransmittance* m_transmittance = nullptr;
    const GeometryDeferredShadingGroup* m_group = nullptr;
    CoreBasicArray<Sample> m_samples;
    double m_z_offset = 0.0;
    double m_z_scale = 1.0;
    float m_inv_total_weight = 0.0f;
    float m_phase = 0.0f;
    float m_sampling_multiplier = 1.0f;
    bool m_spherical = false;
    const OfAttrDynEvaluator* m_phase_evaluator = nullptr;
};
