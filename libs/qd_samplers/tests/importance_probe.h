/*
 * Forwards calls and field reads to the private parts of ImageSampler's sibling
 * ImportanceSampler2d, so tests can drive its table builder and both searches without an image.
 * The wrappers turn std::vector input into the pointer and count the sampler takes.
 */
#pragma once
// Test access to the table builders of the importance sampler.

#include <vector>

#include "qd_samplers/importance_sampler_2d.h"

struct ImportanceSampler2dProbe {
    static std::vector<float> inverse_table(std::vector<float> cdf, ImportanceSampler2d::LutData& lut)
    {
        // cdf came in by value, so data() is a writable pointer to a private copy that lives until
        // the return.
        ImportanceSampler2d::compute_inverse_cdf(lut, CoreBasicArray<float>(cdf.data(), static_cast<unsigned int>(cdf.size())));
        return std::vector<float>(lut.table.begin(), lut.table.end());
    }
    static unsigned int bisect(const std::vector<float>& cdf, const float& u, float& fraction)
    {
        unsigned int index = 0;
        ImportanceSampler2d::sample_pdf(index, fraction, u, static_cast<unsigned int>(cdf.size()), cdf.data());
        return index;
    }
    // The extra guess argument picks the other sample_pdf overload, so walk and bisect can be
    // compared on one cdf.
    static unsigned int walk(const std::vector<float>& cdf, const float& u, unsigned int guess, float& fraction)
    {
        unsigned int index = 0;
        ImportanceSampler2d::sample_pdf(index, fraction, u, static_cast<unsigned int>(cdf.size()), cdf.data(), guess);
        return index;
    }
    static unsigned int quantize(const float& x, const unsigned int& n) { return ImportanceSampler2d::quantize(x, n); }
    // The references point into s and end with it.
    static const CoreArray<CoreArray<float>>& rows(const ImportanceSampler2d& s) { return s.m_row_cdfs; }
    static const CoreArray<float>& marginal(const ImportanceSampler2d& s) { return s.m_marginal_cdf; }
    static const CoreArray<ImportanceSampler2d::LutData>& row_luts(const ImportanceSampler2d& s) { return s.m_row_luts; }
    static const ImportanceSampler2d::LutData& marginal_lut(const ImportanceSampler2d& s) { return s.m_marginal_lut; }
    static float width_step(const ImportanceSampler2d& s) { return s.m_width_step; }
    static float height_step(const ImportanceSampler2d& s) { return s.m_height_step; }
};
