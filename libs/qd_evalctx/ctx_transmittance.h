// Transmittance along one ray.
//
// Media (intervals of constant extinction) and surfaces (opacities at a
// depth) are collected as events, compiled into samples of a piecewise
// exponential transmittance and queried at one depth, at sorted depths or
// over a depth range. Between two samples the transmittance is the first
// one's times exp(-extinction x distance), evaluated in float with the fast
// exponential. The const queries move a lookup cursor, so an object belongs
// to one thread.
#pragma once

#include "qd_base/core_basic_array.h"
#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_vec.h"

class CtxTransmittance {
public:
    typedef RUzuzVec3<float> Color;

    struct Event {
        double depth;
        Color value;  // extinction change, or opacity
    };
    struct Sample {
        double depth;
        Color extinction;     // from this depth to the next sample
        Color transmittance;  // from the origin up to and including this depth
    };

    CtxTransmittance() = default;
    CtxTransmittance(const CtxTransmittance&) = default;
    CtxTransmittance(CtxTransmittance&& other) noexcept;
    CtxTransmittance& operator=(const CtxTransmittance&) = default;
    CtxTransmittance& operator=(CtxTransmittance&& other) noexcept;

    void add_extinction(const double& depth, const double& length, const Color& sigma);
    void add_opacity(const double& depth, const Color& opacity);
    void compile(const double& max_depth, const float& threshold);

    void evaluate(const double& t, Color& out) const;
    // Ascending depths; out[j] answers depths[j].
    void evaluate(const CoreBasicArray<double>& depths, Color* out) const;
    // The depths at the indices of order, ascending in list order.
    void evaluate(const CoreBasicArray<unsigned int>& order, const double* depths, Color* out) const;

    const CoreVector<Sample>& get_samples() const { return m_samples; }
    // A view into the compiled samples covering [t0, t1].
    CoreBasicArray<Sample> get_samples(const double& t0, const double& t1) const;
    void get_total(Color& out) const;
    bool is_empty() const { return m_samples.get_count() == 0; }
    void clear();
    void dump_samples() const;

    const CoreVector<Event>& get_extinction_events() const { return m_extinctions; }
    const CoreVector<Event>& get_opacity_events() const { return m_opacities; }

private:
    // The last sample whose depth is below t, from the cursor; needs
    // first.depth < t <= last.depth.
    unsigned int find(const double& t) const;
    static void attenuate(const Sample& s, const double& t, Color& out);
    template <typename Query>
    void evaluate_sorted(const unsigned int& count, const Query& query, Color* out) const;

    CoreVector<Event> m_extinctions;
    CoreVector<Event> m_opacities;
    CoreVector<Sample> m_samples;
    mutable unsigned int m_cursor = 0;
};
