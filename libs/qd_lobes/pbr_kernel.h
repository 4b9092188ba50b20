#pragma once
// Radial diffusion profiles of unit scale for the subsurface lobes: a 2-D
// density over the plane that depends on the distance r only (integrating
// 2 pi r f(r) over [0, max_radius] gives 1), and the radius of a sample.
// The kernels hold no data; all their arithmetic is in float.

#include "qd_base/core_basic_array.h"
#include "qd_base/core_scratchpad_object.h"

class PbrKernel2DRadial : public CoreScratchpadObject {
public:
    PbrKernel2DRadial() = default;
    PbrKernel2DRadial(const PbrKernel2DRadial&) = default;
    PbrKernel2DRadial& operator=(const PbrKernel2DRadial&) = default;
    ~PbrKernel2DRadial() override;

    virtual float max_radius() const = 0;
    // The density per unit area at distance r.
    virtual float raw_evaluate(const float& r) const = 0;
    // The radius for u in [0, 1].
    virtual float raw_sample(const float& u) const = 0;
};

// Constant over the disk of area 1; 0.5 on its rim.
class PbrKernelDisk : public PbrKernel2DRadial {
public:
    float max_radius() const override;
    float raw_evaluate(const float& r) const override;
    float raw_sample(const float& u) const override;
};

// exp(-pi r^2), cut at 1.4247938 and renormalised.
class PbrKernelGaussian : public PbrKernel2DRadial {
public:
    float max_radius() const override;
    float raw_evaluate(const float& r) const override;
    float raw_sample(const float& u) const override;
};

// (1 - r)^3 10/pi on the unit disk, sampled through a table of its
// inverse radial CDF built once when the library loads.
class PbrKernelCubic : public PbrKernel2DRadial {
public:
    float max_radius() const override;
    float raw_evaluate(const float& r) const override;
    float raw_sample(const float& u) const override;

    // The table's 1024 radii, for levels 0, 1/1023, ..., 1 of the CDF.
    static CoreBasicArray<float> get_inverse_cdf_table();
};

// Two exponentials, e^-r and e^(-r/3), each cut at 10/3 of its own scale.
class PbrKernelEmpirical : public PbrKernel2DRadial {
public:
    float max_radius() const override;
    float raw_evaluate(const float& r) const override;
    float raw_sample(const float& u) const override;
};
