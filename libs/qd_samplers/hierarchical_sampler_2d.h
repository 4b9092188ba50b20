#pragma once
// HierarchicalSampler2d: the 2D sampler of a shading step. Its count
// samples are one group of count x group_count samples of one set, so that
// the groups of one shading point together are well spread. Samples come
// from the shared Halton sampler, the shared random table, the first two
// Sobol dimensions, or a shared Hammersley ordering built once per total
// count and published lock-free.

#include <cstdint>

#include "qd_base/core_atomic64.h"
#include "qd_samplers/sampler.h"

class HierarchicalSampler2d : public Sampler2d {
public:
    // 32 bits wide: any value is a mode (those above 3 sample as MODE_RANDOM).
    enum Mode : unsigned int {
        MODE_RANDOM = 0,  // also any value above 3
        MODE_HAMMERSLEY = 1,
        MODE_HALTON = 2,
        MODE_SOBOL = 3,
    };

    HierarchicalSampler2d(const Mode& mode = MODE_HAMMERSLEY, const unsigned int& dimension_u = 0,
                          const unsigned int& dimension_v = 1);

    void set_mode(const Mode& mode) { m_mode = mode; }
    const Mode& get_mode() const { return m_mode; }
    // Dimensions of the shared Halton sampler, taken modulo 256.
    void set_dimensions(const unsigned int& dimension_u, const unsigned int& dimension_v)
    {
        m_dimension_u = dimension_u & 0xFFu;
        m_dimension_v = dimension_v & 0xFFu;
    }

    // count samples: group group_index of group_count groups of one set.
    void init(const unsigned int& seed, const unsigned int& count, const unsigned int& group_count,
              const unsigned int& group_index);

    // The shared ordering table: allocated by init (2048 empty slots),
    // freed with every ordering by destroy. Called by Sampling::init and
    // Sampling::destroy while no sampling runs.
    static void init();
    static void destroy();

    // One slot per total count 1 to 2048: null or an ordering of that many
    // indices.
    static CoreAtomic64* m_table;
    static const unsigned int m_table_size;

private:
    friend struct HierarchicalSampler2dProbe;  // tests reach the orderings

    // The shared ordering of 0 .. n-1, built on first use; null outside 1 to 2048.
    static const uint32_t* get_indices(const unsigned int& n);

    double get_halton_sample_u(const unsigned int& index) const;
    double get_halton_sample_v(const unsigned int& index) const;
    void get_hammersley_sample(const unsigned int& i, RUzuzVec2<double>& out) const;
    void get_random_sample(const unsigned int& i, RUzuzVec2<double>& out) const;
    double get_sobol_sample_u(const unsigned int& index) const;
    double get_sobol_sample_v(const unsigned int& index) const;

    // Sample i of the Halton and Sobol modes.
    void get_halton_sample(const unsigned int& i, RUzuzVec2<double>& out) const;
    void get_sobol_sample(const unsigned int& i, RUzuzVec2<double>& out) const;

    typedef void (HierarchicalSampler2d::*SampleFunction)(const unsigned int& i, RUzuzVec2<double>& out) const;
    template <SampleFunction sample>
    static void get_sample_cb(Sampler2d& sampler, const unsigned int& index, RUzuzVec2<double>& out);
    template <SampleFunction sample>
    static void get_all_samples_cb(Sampler2d& sampler, RUzuzVec2<double>* out);
    template <SampleFunction sample>
    void install_callbacks();

    Mode m_mode;
    const uint32_t* m_indices = nullptr;
    uint32_t m_group_count = 0;
    uint32_t m_group_index = 0;
    uint32_t m_total_count = 0;
    uint32_t m_index_offset = 0;
    uint32_t m_start = 0;
    uint32_t m_scramble_u = 0;
    uint32_t m_scramble_v = 0;
    uint32_t m_dimension_u;
    uint32_t m_dimension_v;
    double m_v_scale = 0.0;
    double m_v_offset = 0.0;
};
