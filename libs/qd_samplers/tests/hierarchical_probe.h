#pragma once
// Test access to the shared orderings of the hierarchical sampler.

#include "qd_samplers/hierarchical_sampler_2d.h"

struct HierarchicalSampler2dProbe {
    static const uint32_t* get_indices(const unsigned int& n) { return HierarchicalSampler2d::get_indices(n); }
};
