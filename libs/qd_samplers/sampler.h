#pragma once
// 1D and 2D samplers. The bases hold the counts and plain function pointers
// that each concrete sampler installs, so a call costs one indirect jump
// and no virtual dispatch. One object serves one thread.

#include <cstdint>

#include "qd_math/ruzuz_vec.h"

class GRandomMt;

class Sampler1d {
public:
    typedef void (*GetSample)(Sampler1d& sampler, const unsigned int& index, double& out);
    typedef void (*GetAllSamples)(Sampler1d& sampler, double* out);

    void get_sample(const unsigned int& index, double& out) { m_get_sample(*this, index, out); }
    // Writes get_sample_count() values.
    void get_all_samples(double* out) { m_get_all_samples(*this, out); }
    const unsigned int& get_sample_count() const { return m_sample_count; }

protected:
    Sampler1d() {}
    void init(const unsigned int& count) { m_sample_count = count; }
    void set_callbacks(GetSample get_sample, GetAllSamples get_all_samples)
    {
        m_get_sample = get_sample;
        m_get_all_samples = get_all_samples;
    }

    GetSample m_get_sample = nullptr;
    GetAllSamples m_get_all_samples = nullptr;
    unsigned int m_sample_count = 0;
};

class Sampler2d {
public:
    typedef void (*GetSample)(Sampler2d& sampler, const unsigned int& index, RUzuzVec2<double>& out);
    typedef void (*GetAllSamples)(Sampler2d& sampler, RUzuzVec2<double>* out);
    // Returns the number of samples written.
    typedef unsigned int (*GetPacketSamples)(Sampler2d& sampler, const unsigned int& packet, RUzuzVec2<double>* out,
                                             RUzuzVec2<double>& bbox_min, RUzuzVec2<double>& bbox_max);

    void get_sample(const unsigned int& index, RUzuzVec2<double>& out) { m_get_sample(*this, index, out); }
    // Writes get_sample_count() samples.
    void get_all_samples(RUzuzVec2<double>* out) { m_get_all_samples(*this, out); }
    // The samples of one packet and the bounds that hold them.
    unsigned int get_packet_samples(const unsigned int& packet, RUzuzVec2<double>* out, RUzuzVec2<double>& bbox_min,
                                    RUzuzVec2<double>& bbox_max)
    {
        return m_get_packet_samples(*this, packet, out, bbox_min, bbox_max);
    }
    const unsigned int& get_sample_count() const { return m_sample_count; }
    const unsigned int& get_packet_count() const { return m_packet_count; }

protected:
    Sampler2d() {}
    void init(const unsigned int& sample_count, const unsigned int& packet_count)
    {
        m_sample_count = sample_count;
        m_packet_count = packet_count;
    }
    // The packet callback of samplers with one packet: all samples, bounds
    // (0, 0) to (1, 1).
    static unsigned int get_whole_set_packet(Sampler2d& sampler, const unsigned int& packet, RUzuzVec2<double>* out,
                                             RUzuzVec2<double>& bbox_min, RUzuzVec2<double>& bbox_max);

    void set_callbacks(GetSample get_sample, GetAllSamples get_all_samples, GetPacketSamples get_packet_samples)
    {
        m_get_sample = get_sample;
        m_get_all_samples = get_all_samples;
        m_get_packet_samples = get_packet_samples;
    }

    GetSample m_get_sample = nullptr;
    GetAllSamples m_get_all_samples = nullptr;
    GetPacketSamples m_get_packet_samples = nullptr;
    unsigned int m_sample_count = 0;
    unsigned int m_packet_count = 0;
};

// The golden-ratio sequence, shifted by a seed.
class GoldenSampler1d : public Sampler1d {
public:
    GoldenSampler1d();
    GoldenSampler1d(const unsigned int& seed, const unsigned int& count);
    void init(const unsigned int& seed, const unsigned int& count);

private:
    static void get_sample_cb(Sampler1d& sampler, const unsigned int& index, double& out);
    static void get_all_samples_cb(Sampler1d& sampler, double* out);

    double m_offset = 0.0;
};

// Pairs (base-2, base-b) radical inverses of index_offset + i.
class HaltonSampler2d : public Sampler2d {
public:
    HaltonSampler2d();
    void init(const unsigned int& index_offset, const unsigned int& count_x, const unsigned int& count_y,
              const unsigned int& base);

private:
    void get_sample_u(const unsigned int& index, double& out) const;
    void get_sample_v(const unsigned int& index, double& out) const;
    static void get_sample_cb(Sampler2d& sampler, const unsigned int& index, RUzuzVec2<double>& out);
    static void get_all_samples_cb(Sampler2d& sampler, RUzuzVec2<double>* out);

    uint32_t m_sample_count_x = 0;
    uint32_t m_sample_count_y = 0;
    uint32_t m_index_offset = 0;
    unsigned int m_base = 2;
    double m_inv_base = 0.5;
};

// A Hammersley set: whole, in packets (tiles of the unit square), or as one
// of several interleaved subsets of a larger set.
class HammersleySampler2d : public Sampler2d {
public:
    HammersleySampler2d() {}
    // One packet.
    void init(const unsigned int& seed, const unsigned int& count_x, const unsigned int& count_y);
    // Power-of-two packet counts, each packet at most the given size; a
    // maximum of 0 is refused with a warning (nothing is sampled).
    void init(const unsigned int& seed, const unsigned int& count_x, const unsigned int& count_y,
              const unsigned int& max_packet_width, const unsigned int& max_packet_height);
    // The seed is the generator's next draw.
    void init(GRandomMt& random, const unsigned int& count_x, const unsigned int& count_y,
              const unsigned int& max_packet_width, const unsigned int& max_packet_height);
    // Subset subset_index of subset_count, each of count samples.
    void init_sub(const unsigned int& seed, const unsigned int& subset_count, const unsigned int& subset_index,
                  const unsigned int& count);
    // Changes the first coordinates only; the second keep the last init's offset.
    void set_seed(const unsigned int& seed) { m_seed = seed & 0xFFFFu; }

    void get_sample_u(const unsigned int& index, double& out) const;
    void get_sample_v(const unsigned int& index, double& out) const;
    const unsigned int& get_packet_count_x() const { return m_packet_count_x; }
    const unsigned int& get_packet_count_y() const { return m_packet_count_y; }

private:
    void compute_v_offset();
    unsigned int get_sub_index(const unsigned int& index) const;
    void sample_at(const unsigned int& f, RUzuzVec2<double>& out) const;

    static void get_sample_cb(Sampler2d& sampler, const unsigned int& index, RUzuzVec2<double>& out);
    static void get_all_samples_cb(Sampler2d& sampler, RUzuzVec2<double>* out);
    static unsigned int get_packet_samples_cb(Sampler2d& sampler, const unsigned int& packet, RUzuzVec2<double>* out,
                                              RUzuzVec2<double>& bbox_min, RUzuzVec2<double>& bbox_max);
    static void get_sub_sample_cb(Sampler2d& sampler, const unsigned int& index, RUzuzVec2<double>& out);
    static void get_all_sub_samples_cb(Sampler2d& sampler, RUzuzVec2<double>* out);

    unsigned int m_sample_count_x = 0;
    unsigned int m_sample_count_y = 0;
    unsigned int m_packet_count_x = 0;
    unsigned int m_packet_count_y = 0;
    unsigned int m_seed = 0;
    unsigned int m_sub_index = 0;
    unsigned int m_sub_count = 0;
    double m_packet_width = 0.0;
    double m_packet_height = 0.0;
    double m_band = 0.0;
    double m_v_offset = 0.0;
    double m_inv_count = 0.0;
};

// A jittered grid, by packets of cells. Draws from the caller's generator.
class StratifiedSampler2d : public Sampler2d {
public:
    StratifiedSampler2d();
    // A packet size of 0 is refused with a warning (nothing is sampled).
    void init(GRandomMt& random, const unsigned int& count_x, const unsigned int& count_y,
              const unsigned int& packet_size_x, const unsigned int& packet_size_y, const double& jitter_x,
              const double& jitter_y);

private:
    void get_sample_xy(const unsigned int& i, const unsigned int& j, RUzuzVec2<double>& out) const;
    static void get_sample_cb(Sampler2d& sampler, const unsigned int& index, RUzuzVec2<double>& out);
    static void get_all_samples_cb(Sampler2d& sampler, RUzuzVec2<double>* out);
    static unsigned int get_packet_samples_cb(Sampler2d& sampler, const unsigned int& packet, RUzuzVec2<double>* out,
                                              RUzuzVec2<double>& bbox_min, RUzuzVec2<double>& bbox_max);

    GRandomMt* m_random = nullptr;
    unsigned int m_sample_count_x = 0;
    unsigned int m_sample_count_y = 0;
    unsigned int m_packet_count_x = 0;
    unsigned int m_packet_count_y = 0;
    unsigned int m_packet_size_x = 0;
    unsigned int m_packet_size_y = 0;
    double m_cell_width = 0.0;
    double m_cell_height = 0.0;
    double m_jitter_x = 0.0;
    double m_jitter_y = 0.0;
    double m_jitter_offset_x = 0.5;
    double m_jitter_offset_y = 0.5;
};
