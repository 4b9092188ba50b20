#pragma once
// Fresnel terms: how much of the light arriving at a surface is reflected
// and how much passes, per colour channel. A material makes them in the
// shader's scratchpad and sets one on a lobe (PbrBxdf::m_fresnel).
//
// The three directions of evaluate are the outgoing direction wo, the
// incoming direction wi and the normal m the reflectance is taken about
// (the shading normal, or a microfacet normal): every term here uses only
// the cosine |wo . m| and ignores wi. get_bound(wo, n) is evaluate(wo, 0, n)
// and get_estimation, which the integrator uses to weigh lobes before it
// picks a direction, is get_bound unless a term knows better.

#include "qd_base/core_scratchpad_object.h"
#include "qd_math/ruzuz_vec.h"

class PbrFresnel : public CoreScratchpadObject {
public:
    typedef RUzuzVec3<double> Vec;

    PbrFresnel() = default;
    PbrFresnel(const PbrFresnel&) = default;
    PbrFresnel& operator=(const PbrFresnel&) = default;
    ~PbrFresnel() override = default;

    virtual void evaluate(const Vec& wo, const Vec& wi, const Vec& normal, Vec& reflectance, Vec& transmittance) const = 0;
    virtual void get_bound(const Vec& wo, const Vec& normal, Vec& reflectance, Vec& transmittance) const;
    virtual void get_estimation(const Vec& wo, const Vec& normal, Vec& reflectance, Vec& transmittance) const;
};

class PbrFresnelHelpers {
public:
    // The unpolarised reflectance of a smooth dielectric boundary for light
    // meeting it at cosine cos (its absolute value is used; above 1 counts
    // as 1), eta being the index of the far side over the near side:
    // ((eta - 1) / (eta + 1))^2 at normal incidence, 1 at grazing
    // incidence and past the critical angle (total internal reflection).
    // An eta that is not a positive finite number reflects everything.
    static double compute_dielectric_reflectance(const double& cos, const double& eta);
    // The same with the cosine of wo and the normal (both unit length).
    static double compute_dielectric_reflectance(const RUzuzVec3<double>& wo, const RUzuzVec3<double>& normal,
                                                 const double& eta);
    // The unpolarised reflectance of a conductor of complex index n + ik,
    // per channel: ((n - 1)^2 + k^2) / ((n + 1)^2 + k^2) at normal
    // incidence, 1 at grazing incidence. Never NaN: a channel whose n is not
    // positive or whose k is negative or NaN reflects everything.
    static double compute_conductor_reflectance(const double& cos, const double& n, const double& k);
};

// A smooth dielectric of relative index eta: reflectance F, transmittance
// 1 - F in every channel. eta 1 when made (nothing reflected).
class PbrFresnelDielectric : public PbrFresnel {
public:
    PbrFresnelDielectric() = default;
    void configure(const double& eta) { m_eta = eta; }
    const double& get_eta() const { return m_eta; }
    void evaluate(const Vec& wo, const Vec& wi, const Vec& normal, Vec& reflectance, Vec& transmittance) const override;

private:
    double m_eta = 1.0;
};

// A conductor of complex index n + ik per channel. It transmits nothing
// unless made with transmits true, then 1 - reflectance.
class PbrFresnelConductor : public PbrFresnel {
public:
    PbrFresnelConductor() = default;
    void configure(const Vec& n, const Vec& k, const bool& transmits);
    const Vec& get_n() const { return m_n; }
    const Vec& get_k() const { return m_k; }
    const bool& get_transmits() const { return m_transmits; }
    void evaluate(const Vec& wo, const Vec& wi, const Vec& normal, Vec& reflectance, Vec& transmittance) const override;

private:
    Vec m_n = Vec(1.0, 1.0, 1.0);
    Vec m_k;
    bool m_transmits = false;
};

// weight x first + (1 - weight) x second, both parts per channel; the
// weight is clamped to [0, 1] (NaN gives 0). A missing term counts as one
// that reflects nothing and transmits everything.
class PbrFresnelBlend : public PbrFresnel {
public:
    PbrFresnelBlend() = default;
    void configure(const PbrFresnel* first, const PbrFresnel* second, const double& weight);
    void evaluate(const Vec& wo, const Vec& wi, const Vec& normal, Vec& reflectance, Vec& transmittance) const override;

private:
    const PbrFresnel* m_first = nullptr;
    const PbrFresnel* m_second = nullptr;
    double m_weight = 0.0;
};

// The term of a diffuse base: it keeps all the light it is given
// (reflectance 1, transmittance 0). Its one value, the base's roughness,
// is kept for the integrator.
class PbrFresnelDiffuse : public PbrFresnel {
public:
    PbrFresnelDiffuse() = default;
    void evaluate(const Vec& wo, const Vec& wi, const Vec& normal, Vec& reflectance, Vec& transmittance) const override;

    double m_roughness = 0.0;
};

// Layers over a base term: every layer i, taken about its own normal and
// scaled by its weight (per channel), keeps (1 - weight_i x reflectance_i)
// of what reaches the layer below, so reflectance and transmittance are the
// base's times the product over the layers. Without a base the layers are
// evaluated over 1. Layers are kept in order, at most s_max_layers of them
// (no memory is taken per sample); the terms are not owned.
//
// m_layer_bounds (true when made, cleared by the materials) takes each
// layer's bound instead of its evaluation at the direction pair.
class PbrFresnelCombiner : public PbrFresnel {
public:
    static constexpr unsigned int s_max_layers = 8;

    PbrFresnelCombiner() = default;
    // False, and nothing added, for a null term or past s_max_layers.
    bool add_layer(const PbrFresnel* fresnel, const Vec& normal, const Vec& weight);
    const unsigned int& get_layer_count() const { return m_layer_count; }
    void set_layer_count(const unsigned int& count) { m_layer_count = count < m_layer_count ? count : m_layer_count; }
    void evaluate(const Vec& wo, const Vec& wi, const Vec& normal, Vec& reflectance, Vec& transmittance) const override;
    void get_bound(const Vec& wo, const Vec& normal, Vec& reflectance, Vec& transmittance) const override;

    const PbrFresnel* m_base = nullptr;
    bool m_layer_bounds = true;

private:
    struct Layer {
        const PbrFresnel* fresnel = nullptr;
        Vec normal;
        Vec weight;
    };
    // The layers' product of what each keeps.
    Vec layer_factor(const Vec& wo, const Vec& wi, const bool& bounds) const;

    Layer m_layers[s_max_layers];
    unsigned int m_layer_count = 0;
};
