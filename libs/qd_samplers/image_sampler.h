#pragma once
// ImageSampler: sample positions and sample records for the pixels of a
// W x H image. The pixel-sampling and time-sampling modes are resolved
// once into two function pointers; after init the sampler is read-only and
// any number of threads sample different pixels at once. Every pixel's
// pattern follows from (seed, pixel, sample index) through the shared
// random table.

#include <cstdint>

#include "qd_base/core_basic_array.h"
#include "qd_math/ruzuz_lut.h"
#include "qd_math/ruzuz_vec.h"

struct ImagePixelSample {
    ImagePixelSample() {}
    ImagePixelSample(const uint32_t& pixel_seed, const uint32_t& sample_index, const double& time)
        : m_pixel_seed(pixel_seed), m_sample_index(sample_index), m_time(time)
    {
    }

    // The scramble value of the sample's pixel.
    uint32_t m_pixel_seed;
    // The sampling offset plus the caller's first index plus the rank in the pixel.
    uint32_t m_sample_index;
    // Shutter time, normally in [0, 1].
    double m_time;
};

class ImageSampler {
public:
    // Both 32 bits wide: a value outside the list is a mode too (it acts as 0).
    enum PixelSampling : unsigned int {
        PIXEL_SAMPLING_STRATIFIED = 0,
        PIXEL_SAMPLING_STRATIFIED_JITTER = 1,
        PIXEL_SAMPLING_RANDOM = 2,
        PIXEL_SAMPLING_HALTON = 3,
        PIXEL_SAMPLING_HAMMERSLEY = 4,
    };
    enum TimeSampling : unsigned int {
        TIME_SAMPLING_ZERO = 0,
        TIME_SAMPLING_REGULAR = 1,
        TIME_SAMPLING_STRATIFIED = 2,
        TIME_SAMPLING_RANDOM = 3,
        TIME_SAMPLING_GOLDEN = 4,
    };

    typedef unsigned int (*SampleUv)(const ImageSampler& sampler, const unsigned int& first_index,
                                     const RUzuzVec2<double>& cell_origin, const unsigned int& count,
                                     RUzuzVec2<double>* out);
    typedef void (*SampleTime)(const ImageSampler& sampler, const unsigned int& pixel_seed,
                               const unsigned int& first_index, const unsigned int& count, ImagePixelSample* out);

    ImageSampler();

    // Refuses (with a warning, leaving a sampler that writes nothing) a
    // pixel count or packet size of 0 and a per-pixel sample count or
    // per-packet pixel count beyond 32 bits.
    // An empty time table counts as none.
    void init(const unsigned int& pixel_count_x, const unsigned int& pixel_count_y,
              const unsigned int& pixel_sample_count_x, const unsigned int& pixel_sample_count_y,
              const unsigned int& packet_pixel_count_x, const unsigned int& packet_pixel_count_y,
              const unsigned int& seed, const unsigned int& sampling_offset, const PixelSampling& pixel_sampling,
              const TimeSampling& time_sampling, const RUzuzLut1<double>* time_lut);

    void set_pixel_sampling(const PixelSampling& mode);
    void set_time_sampling(const TimeSampling& mode, const RUzuzLut1<double>* time_lut);

    unsigned int get_pixel_count_x() const { return m_pixel_count_x; }
    unsigned int get_pixel_count_y() const { return m_pixel_count_y; }
    unsigned int get_pixel_count() const { return m_pixel_count_x * m_pixel_count_y; }
    unsigned int get_pixel_sample_count_x() const { return m_pixel_sample_count_x; }
    unsigned int get_pixel_sample_count_y() const { return m_pixel_sample_count_y; }
    unsigned int get_pixel_sample_count() const { return m_pixel_sample_count; }
    // Per-pixel count x H x W, in 64 bits.
    uint64_t get_image_sample_count() const
    {
        return uint64_t(m_pixel_sample_count) * m_pixel_count_y * m_pixel_count_x;
    }
    unsigned int get_packet_count_x() const { return m_packet_count_x; }
    unsigned int get_packet_count_y() const { return m_packet_count_y; }
    unsigned int get_packet_count() const { return m_packet_count_y * m_packet_count_x; }
    unsigned int get_packet_pixel_count_x() const { return m_packet_pixel_count_x; }
    unsigned int get_packet_pixel_count_y() const { return m_packet_pixel_count_y; }
    unsigned int get_packet_pixel_count() const { return m_packet_pixel_count; }
    // Pixels per packet x per-pixel count, in 64 bits.
    uint64_t get_packet_sample_count() const { return uint64_t(m_packet_pixel_count) * m_pixel_sample_count; }
    unsigned int get_sampling_offset() const { return m_sampling_offset; }
    // Dimensions of the shared Halton sequence that the positions use.
    unsigned int get_sampling_dimension() const;
    const RUzuzVec2<double>& get_pixel_size() const { return m_pixel_size; }
    PixelSampling get_pixel_sampling_mode() { return m_pixel_sampling; }
    TimeSampling get_time_sampling_mode() { return m_time_sampling; }

    // The box that the sample area of pixels [x0, x1) x [y0, y1) covers.
    void get_sub_image_bounds(const int& x0, const int& y0, const int& x1, const int& y1, RUzuzVec2<double>& bbox_min,
                              RUzuzVec2<double>& bbox_max) const;

    // get_pixel_sample_count() positions and records of one pixel.
    void get_pixel_samples(const int& x, const int& y, RUzuzVec2<double>* positions, ImagePixelSample* pixel_samples,
                           RUzuzVec2<double>& bbox_min, RUzuzVec2<double>& bbox_max,
                           const unsigned int& sample_index) const;
    // The same for pixel (pixel_index mod W, pixel_index / W).
    void get_pixel_samples(const unsigned int& pixel_index, RUzuzVec2<double>* positions,
                           ImagePixelSample* pixel_samples, RUzuzVec2<double>& bbox_min, RUzuzVec2<double>& bbox_max,
                           const unsigned int& sample_index) const;
    // Every pixel of the rectangle, row by row; returns the samples written.
    unsigned int get_sub_image_samples(const int& x0, const int& y0, const int& x1, const int& y1,
                                       RUzuzVec2<double>* positions, ImagePixelSample* pixel_samples,
                                       RUzuzVec2<double>& bbox_min, RUzuzVec2<double>& bbox_max,
                                       const unsigned int& sample_index) const;
    // The same with a requested count per pixel: the pixel in column c and
    // row r of the rectangle asks for counts[count_offset + r * count_stride + c].
    unsigned int get_sub_image_samples(const int& x0, const int& y0, const int& x1, const int& y1,
                                       RUzuzVec2<double>* positions, ImagePixelSample* pixel_samples,
                                       RUzuzVec2<double>& bbox_min, RUzuzVec2<double>& bbox_max,
                                       const unsigned int& sample_index, const CoreBasicArray<uint32_t>& counts,
                                       const unsigned int& count_offset, const unsigned int& count_stride) const;
    // A progressive pass over every 2^level-th pixel of the rectangle; with
    // skip set, the pixels of the next coarser pass are left out.
    unsigned int get_sub_quality_samples(const int& x0, const int& y0, const int& x1, const int& y1,
                                         const unsigned int& level, const bool& skip, RUzuzVec2<double>* positions,
                                         ImagePixelSample* pixel_samples, RUzuzVec2<double>& bbox_min,
                                         RUzuzVec2<double>& bbox_max, const unsigned int& sample_index) const;

private:
    friend struct ImageSamplerProbe;  // tests call the time look-up

    static const uint32_t s_sampling_dimension[5];

    void reset();
    uint32_t get_pixel_scramble(const int& x, const int& y) const;
    // One pixel with count positions (the fixed count, or a requested one);
    // returns the number written.
    unsigned int sample_pixel(const int& x, const int& y, const unsigned int& count, const unsigned int& sample_index,
                              RUzuzVec2<double>* positions, ImagePixelSample* pixel_samples) const;
    static double look_up_time(const RUzuzLut1<double>& lut, const double& t);

    static unsigned int sample_uv_stratified_fixed(const ImageSampler& sampler, const unsigned int& first_index,
                                                   const RUzuzVec2<double>& cell_origin, const unsigned int& count,
                                                   RUzuzVec2<double>* out);
    static unsigned int sample_uv_stratified_variable(const ImageSampler& sampler, const unsigned int& first_index,
                                                      const RUzuzVec2<double>& cell_origin, const unsigned int& count,
                                                      RUzuzVec2<double>* out);
    static unsigned int sample_uv_stratified_jitter_fixed(const ImageSampler& sampler, const unsigned int& first_index,
                                                          const RUzuzVec2<double>& cell_origin,
                                                          const unsigned int& count, RUzuzVec2<double>* out);
    static unsigned int sample_uv_stratified_jitter_variable(const ImageSampler& sampler,
                                                             const unsigned int& first_index,
                                                             const RUzuzVec2<double>& cell_origin,
                                                             const unsigned int& count, RUzuzVec2<double>* out);
    static unsigned int sample_uv_random(const ImageSampler& sampler, const unsigned int& first_index,
                                         const RUzuzVec2<double>& cell_origin, const unsigned int& count,
                                         RUzuzVec2<double>* out);
    static unsigned int sample_uv_halton(const ImageSampler& sampler, const unsigned int& first_index,
                                         const RUzuzVec2<double>& cell_origin, const unsigned int& count,
                                         RUzuzVec2<double>* out);
    static unsigned int sample_uv_hammersley_fixed(const ImageSampler& sampler, const unsigned int& first_index,
                                                   const RUzuzVec2<double>& cell_origin, const unsigned int& count,
                                                   RUzuzVec2<double>* out);
    static unsigned int sample_uv_hammersley_variable(const ImageSampler& sampler, const unsigned int& first_index,
                                                      const RUzuzVec2<double>& cell_origin, const unsigned int& count,
                                                      RUzuzVec2<double>* out);

    static void sample_pixel_zero(const ImageSampler& sampler, const unsigned int& pixel_seed,
                                  const unsigned int& first_index, const unsigned int& count, ImagePixelSample* out);
    static void sample_time_regular(const ImageSampler& sampler, const unsigned int& pixel_seed,
                                    const unsigned int& first_index, const unsigned int& count, ImagePixelSample* out);
    static void sample_time_regular_lut(const ImageSampler& sampler, const unsigned int& pixel_seed,
                                        const unsigned int& first_index, const unsigned int& count,
                                        ImagePixelSample* out);
    static void sample_time_stratified(const ImageSampler& sampler, const unsigned int& pixel_seed,
                                       const unsigned int& first_index, const unsigned int& count,
                                       ImagePixelSample* out);
    static void sample_time_stratified_lut(const ImageSampler& sampler, const unsigned int& pixel_seed,
                                           const unsigned int& first_index, const unsigned int& count,
                                           ImagePixelSample* out);
    static void sample_time_random(const ImageSampler& sampler, const unsigned int& pixel_seed,
                                   const unsigned int& first_index, const unsigned int& count, ImagePixelSample* out);
    static void sample_time_random_lut(const ImageSampler& sampler, const unsigned int& pixel_seed,
                                       const unsigned int& first_index, const unsigned int& count,
                                       ImagePixelSample* out);
    static void sample_time_golden(const ImageSampler& sampler, const unsigned int& pixel_seed,
                                   const unsigned int& first_index, const unsigned int& count, ImagePixelSample* out);
    static void sample_time_golden_lut(const ImageSampler& sampler, const unsigned int& pixel_seed,
                                       const unsigned int& first_index, const unsigned int& count,
                                       ImagePixelSample* out);

    PixelSampling m_pixel_sampling;
    TimeSampling m_time_sampling;
    const RUzuzLut1<double>* m_time_lut;
    uint32_t m_pixel_count_x;
    uint32_t m_pixel_count_y;
    uint32_t m_pixel_sample_count_x;
    uint32_t m_pixel_sample_count_y;
    uint32_t m_pixel_sample_count;  // 0: requested-count mode
    uint32_t m_packet_count_x;
    uint32_t m_packet_count_y;
    uint32_t m_packet_pixel_count_x;
    uint32_t m_packet_pixel_count_y;
    uint32_t m_packet_pixel_count;
    uint32_t m_seed;
    uint32_t m_sampling_offset;
    RUzuzVec2<double> m_pixel_size;
    RUzuzVec2<double> m_stratum_size;
    RUzuzVec2<double> m_sample_inset;
    SampleUv m_sample_uv;
    SampleTime m_sample_time;
};
