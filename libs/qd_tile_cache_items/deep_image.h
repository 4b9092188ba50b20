#pragma once
// The render-cache object of a render's deep output: per pixel every
// surface sample (front and back depth, coverage, colour). The bucket data
// collects the renderer's samples of one bucket, sorts, normalises and
// merges them and stores them as one deep record; the image records where
// each bucket's record lies and (deep_image_output.cpp) writes the deep
// OpenEXR file from them and checks an existing one.
//
// Deep record: u32 sample count, u32 largest per-pixel count, u32 count of
// each pixel, then channel after channel the samples of every pixel, front
// to back, as floats or halfs by the channel's pod size.

#include <cstdint>

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_tile_cache/image_cache_object.h"

class AppProgressBar;
class ImageCacheCanvas;
class OfObject;

class DeepImage : public ImageCacheObject {
public:
    static constexpr unsigned int ID = 0xBEEFDEE9u;
    // Pixels of the largest bucket a deep image takes (64 x 64).
    static constexpr unsigned int MAX_BUCKET_PIXELS = 4096;
    static constexpr unsigned int MAX_CHANNELS = 6;

    struct DeepData {
        uint32_t sample_count = 0;
        uint32_t max_samples_pp = 0;
        uint32_t position = 0;  // of the per-pixel counts in the cache file; 0: no record
        uint32_t size = 0;      // behind the 8-byte head
    };

    DeepImage();
    DeepImage(const DeepImage& other);
    DeepImage(DeepImage&& other) noexcept;
    DeepImage& operator=(const DeepImage& other);
    DeepImage& operator=(DeepImage&& other) noexcept;
    ~DeepImage() override;

    static ImageCacheObject* creator();
    static void register_image();

    void store_settings(ImageCacheObjectSettings& settings) override;
    void fetch_settings(const ImageCacheObjectSettings& settings) override;
    bool query() override;
    bool has_target() const override { return m_render_to_disk; }
    void query_target(ImageCacheTarget& target) override;
    bool get_target_description(CoreString& description) override;
    bool post_constructor(OfObject* object) override;
    void pre_deserialize() override;
    bool deserialize(const ImageCacheBucket& bucket, ImageCacheDataStream& stream) override;
    bool write_target() override;

    unsigned int get_channel_count() const { return m_channel_names.get_count(); }
    const CoreString& get_channel_name(const int& channel) const { return m_channel_names[unsigned(channel)]; }
    unsigned int get_channel_pod_size(const int& channel) const { return unsigned(m_channel_pod_sizes[unsigned(channel)]); }
    int get_bytes_per_sample() const { return m_bytes_per_sample; }
    unsigned int get_bucket_count() const { return m_deep_data.get_count(); }
    const DeepData& get_deep_data(const unsigned int& bucket_index) const { return m_deep_data[bucket_index]; }
    unsigned int get_max_samples_pp() const { return m_max_samples_pp; }
    const CoreString& get_file_name() const { return m_file_name; }
    float get_merge_threshold() const { return m_merge_threshold; }
    unsigned int get_max_samples() const { return m_max_samples; }
    bool is_raw_samples() const { return m_is_raw_samples; }
    unsigned int get_compression_method() const { return m_compression_method; }
    // The channels and sizes agree with each other and the canvas takes
    // buckets of at most 4096 pixels.
    bool is_usable() const;

private:
    bool write_exr_scanline_singlepart(const ImageCacheCanvas& canvas, AppProgressBar* progress);
    bool check_canvas() const;

    CoreString m_file_name;
    CoreArray<CoreString> m_channel_names;
    CoreArray<int> m_channel_pod_sizes;
    float m_merge_threshold;
    uint32_t m_max_samples;
    bool m_is_raw_samples;
    int m_bytes_per_sample;
    uint32_t m_compression_method;
    bool m_render_to_disk;
    CoreVector<DeepData> m_deep_data;
    uint32_t m_max_samples_pp;
};

class DeepBucketData : public ImageCacheBucketData {
public:
    DeepBucketData();
    DeepBucketData(const DeepBucketData& other);
    DeepBucketData& operator=(const DeepBucketData& other);
    ~DeepBucketData() override;

    static ImageCacheBucketData* creator();

    void post_constructor() override;
    unsigned int pre_serialize(const ImageCacheBucket& bucket) override;
    void serialize(const ImageCacheBucket& bucket, ImageCacheDataSerialize& out) override;

    unsigned int get_channel_count() const { return m_channel_count; }
    // The first of the 4096 sample lists of the channel (null beyond the
    // channels); the samples of pixel p go to entry p.
    CoreVector<float>* get_channel_data(const int& channel);
    bool is_raw_samples() const;
    void clear(const int& pixel_count);
    const uint32_t& get_sample_count() const { return m_sample_count; }
    const uint32_t& get_max_samples_pp() const { return m_max_samples_pp; }

    // Lists besides Z and ZBack that a sort moves.
    static constexpr unsigned int MAX_OTHERS = 8;
    // The steps of pre_serialize on one pixel's lists (others: channels 2
    // and up, "A" first; null entries are skipped).
    static void sort_samples(CoreVector<float>& z, CoreVector<float>& zback, CoreVector<float>** others,
                             const unsigned int& other_count);
    static void prep_for_comp(CoreVector<float>** lists);
    static void merge_samples(CoreVector<float>& z, CoreVector<float>& zback, CoreVector<float>** others,
                              const unsigned int& other_count, const float& threshold, const unsigned int& max_samples);

private:
    CoreVector<float> m_lists[DeepImage::MAX_CHANNELS * DeepImage::MAX_BUCKET_PIXELS];
    uint32_t m_channel_count;
    uint32_t m_sample_count;
    uint32_t m_max_samples_pp;
};
