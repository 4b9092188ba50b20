#pragma once
// ImportanceSampler2d: maps uniform points of the unit square to points
// distributed in proportion to a width x height table of weights (row by
// row). It keeps every row's running sums, the running sums of the row
// totals, and for each of these an inverse table that gives the search its
// first guess. After init it is read-only: any number of threads sample.

#include <cstdint>

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_system/sys_thread_task.h"

class SysThreadManager;

class ImportanceSampler2d {
public:
    struct LutData {
        float cdf_min = 0.0f;
        float cdf_max = 0.0f;      // the total of the cumulative array
        float cdf_max_inv = 0.0f;  // 1 / cdf_max; +infinity for a total below epsilon
        // Position in [0, 1] where the cumulative polyline reaches j / (n - 1) of the total.
        CoreArray<float> table;
    };

    // Builds one row's running sums and inverse table on a worker.
    class ComputeLutTask : public SysThreadTask {
    public:
        void run(const unsigned int& thread_index) override;

        CoreArray<float>* m_cdf = nullptr;
        LutData* m_lut = nullptr;
        const float* m_values = nullptr;
        unsigned int m_count = 0;
    };

    ImportanceSampler2d() = default;
    ImportanceSampler2d(const ImportanceSampler2d& other) = default;
    ImportanceSampler2d(ImportanceSampler2d&& other) noexcept = default;
    ImportanceSampler2d& operator=(const ImportanceSampler2d& other) = default;
    ImportanceSampler2d& operator=(ImportanceSampler2d&& other) noexcept = default;
    ~ImportanceSampler2d() = default;

    // Weights that are negative or not a number count as 0; with +infinity
    // weights, those cells share all the weight equally. A width or height
    // of 0 leaves the sampler empty.
    void init(const float* values, const unsigned int& width, const unsigned int& height);
    // The same tables, the rows built by tasks on the manager's workers.
    void init(SysThreadManager& manager, const float* values, const unsigned int& width, const unsigned int& height);

    // uv unchanged while the sampler is empty.
    RUzuzVec2<double> get_sample(const RUzuzVec2<double>& uv) const;
    // Density with respect to the unit square: 1 while empty, 0 in a cell
    // of no weight.
    float get_pdf(const RUzuzVec2<double>& uv) const;
    const float& get_cdf_max() const { return m_marginal_lut.cdf_max; }
    unsigned long long get_memory_size() const;

private:
    friend struct ImportanceSampler2dProbe;  // tests reach the table builders

    static void compute_inverse_cdf(LutData& lut, const CoreBasicArray<float>& cdf);
    static unsigned int quantize(const float& x, const unsigned int& n);
    // Bisection search of u x total in cdf.
    static void sample_pdf(unsigned int& index, float& fraction, const float& u, const unsigned int& count,
                           const float* cdf);
    // Linear walk from guess.
    static void sample_pdf(unsigned int& index, float& fraction, const float& u, const unsigned int& count,
                           const float* cdf, unsigned int& guess);
    static float search(const float& t, const CoreArray<float>& cdf, const LutData& lut, unsigned int& index);

    void clear();
    void finish_init(const unsigned int& width, const unsigned int& height);

    CoreArray<CoreArray<float>> m_row_cdfs;
    CoreArray<float> m_marginal_cdf;
    CoreArray<LutData> m_row_luts;
    LutData m_marginal_lut;
    float m_width_step = 0.0f;
    float m_height_step = 0.0f;
    CoreArray<uint8_t> m_byte_array;
};
