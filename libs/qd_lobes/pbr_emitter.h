#pragma once
// The lobe of emitting materials: a surface lobe that never scatters.

#include "qd_lobes/pbr_surface.h"

class PbrEmitter : public PbrSurface {
public:
    PbrEmitter() = default;
    PbrEmitter(const PbrEmitter&) = default;
    PbrEmitter& operator=(const PbrEmitter&) = default;

    // Nothing to set.
    void configure() {}

    // False, and the records are left as they were.
    bool raw_sample(const RUzuzVec3<double>& wo, const CoreBasicArray<float>& samples, const PbrScatter* record,
                    PbrSample& sample) const override;
    bool raw_evaluate(const RUzuzVec3<double>& wo, const PbrSample& sample, const PbrScatter* record,
                      PbrEval& eval) const override;
};
