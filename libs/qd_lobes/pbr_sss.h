#pragma once
// Subsurface scattering by probe rays. A radial diffusion profile (a kernel
// of unit scale, scaled per channel by the mean free path) gives the
// distance at which light leaves the surface; PbrSssScatter draws an exit
// point by shooting a probe ray along one of three axes through a disk
// around the entry point, picks one of the hits of the same material (or
// subsurface group), records it in the scatter record and then scatters
// diffusely out of it. PbrSss is the diffuse exit, PbrSssScatter the whole
// lobe. The kernel is not owned.

#include "qd_lobes/pbr_kernel.h"
#include "qd_lobes/pbr_surface.h"

class CtxEval;
class CtxShader;

class PbrSss : public PbrSurface {
public:
    // Writes the exit normal that shading uses in place of the hit's.
    typedef void (*NormalCallback)(void* user, const CtxEval& ctx, CtxShader& shader, RUzuzVec3<double>& normal);

    PbrSss() = default;
    PbrSss(const PbrSss&) = default;
    PbrSss& operator=(const PbrSss&) = default;

    // Channel probabilities colour/(r + g + b), or a third each for a colour
    // of no weight.
    void configure(const RUzuzVec3<double>& position, const RUzuzVec3<double>& geometric_normal,
                   const RUzuzVec3<double>& origin, const RUzuzVec3<double>& normal, const RUzuzVec3<double>& tangent,
                   const RUzuzVec3<float>& color, const bool& facing_check, const float& sampling_weight,
                   NormalCallback callback, void* callback_data);

    unsigned int get_scatter_sample_dimension() const override { return 5; }
    float get_sampling_weight(const RUzuzVec3<double>&) const override { return m_sampling_weight; }
    // Cosine-weighted around the record's exit normal, the value normalised
    // by the scatter. No record: no contribution.
    bool raw_sample(const RUzuzVec3<double>& wo, const CoreBasicArray<float>& samples, const PbrScatter* record,
                    PbrSample& sample) const override;
    bool raw_evaluate(const RUzuzVec3<double>& wo, const PbrSample& sample, const PbrScatter* record,
                      PbrEval& eval) const override;
    bool scatter(const CtxEval& ctx, CtxShader& shader, const CoreBasicArray<float>& samples,
                 PbrScatter& record) const override = 0;
    virtual void normalize_scatter_result(const PbrScatter& record, RUzuzVec3<float>& value) const = 0;

    const RUzuzVec3<float>& get_prob_axis() const { return m_prob_axis; }
    const RUzuzVec3<float>& get_prob_channel() const { return m_prob_channel; }
    const float& get_sampling_weight() const { return m_sampling_weight; }
    NormalCallback get_normal_callback() const { return m_callback; }
    void* get_normal_callback_data() const { return m_callback_data; }

protected:
    NormalCallback m_callback = nullptr;
    void* m_callback_data = nullptr;
    RUzuzVec3<float> m_prob_axis = RUzuzVec3<float>(0.25f, 0.25f, 0.5f);
    RUzuzVec3<float> m_prob_channel;
    float m_sampling_weight = 0.0f;
};

class PbrSssScatter : public PbrSss {
public:
    PbrSssScatter() = default;
    PbrSssScatter(const PbrSssScatter&) = default;
    PbrSssScatter& operator=(const PbrSssScatter&) = default;

    // A mean free path below 1e-5 (or NaN) is 1e-5.
    void configure(const PbrKernel2DRadial* const& kernel, const RUzuzVec3<float>& mean_free_path,
                   const RUzuzVec3<double>& position, const RUzuzVec3<double>& geometric_normal,
                   const RUzuzVec3<double>& origin, const RUzuzVec3<double>& normal, const RUzuzVec3<double>& tangent,
                   const RUzuzVec3<float>& color, const bool& facing_check, NormalCallback callback,
                   void* callback_data);

    // The ratio of mean free path to profile scale for a surface albedo, per
    // channel: modes 1 to 3 are three fits of the approximate reflectance
    // profiles, any other mode 1.
    static RUzuzVec3<float> mean_free_path_to_profile_scale_ratio(const int& mode, const RUzuzVec3<float>& albedo);

    // Always true; the record's pdf is 0 when the probe found nothing.
    bool scatter(const CtxEval& ctx, CtxShader& shader, const CoreBasicArray<float>& samples,
                 PbrScatter& record) const override;
    float scatter_pdf(const PbrScatter& record) const override;
    // The colour-weighted mean free path; their mean for a colour of no weight.
    float get_scatter_profile_scale() const override;
    void normalize_scatter_result(const PbrScatter& record, RUzuzVec3<float>& value) const override;
    virtual RUzuzVec3<float> scatter_value(const RUzuzVec3<double>& p, const RUzuzVec3<double>& n) const;

    // The profile per channel at distance r (r kept off 0), for the lobe's
    // inverse mean free path or a given one.
    RUzuzVec3<float> rgb_profile(const double& r) const { return scaled_profile(m_inv_mean_free_path, r); }
    RUzuzVec3<float> scaled_profile(const RUzuzVec3<float>& inv, const double& r) const;

    const PbrKernel2DRadial* get_kernel() const { return m_kernel; }
    const RUzuzVec3<float>& get_mean_free_path() const { return m_mean_free_path; }
    const RUzuzVec3<float>& get_inv_mean_free_path() const { return m_inv_mean_free_path; }
    const RUzuzVec3<float>& get_probe_radius2() const { return m_probe_radius2; }
    const RUzuzVec3<double>& get_probe_tangent() const { return m_probe_tangent; }
    const RUzuzVec3<double>& get_probe_bitangent() const { return m_probe_bitangent; }

private:
    const PbrKernel2DRadial* m_kernel = nullptr;  // not owned
    RUzuzVec3<float> m_mean_free_path;
    RUzuzVec3<float> m_inv_mean_free_path;
    RUzuzVec3<float> m_probe_radius2;
    RUzuzVec3<double> m_probe_tangent;
    RUzuzVec3<double> m_probe_bitangent;
};
