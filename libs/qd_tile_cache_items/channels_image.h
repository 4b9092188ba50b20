#pragma once
// The render-cache object of a 3D layer's colour image and AOVs: its
// settings, the grouping of its channels into output layers, the choice of
// target files, where each bucket's channel planes lie in the cache files,
// and (channels_image_output.cpp) the writing and checking of the targets.
//
// A bucket stores a header of one 32-bit value per channel, the constant's
// float bits or 0xFFFFFFFF for a plane stored pixel by pixel, then the
// stored planes in channel order.

#include <cstdint>

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_img_files/image_io_file_format.h"
#include "qd_tile_cache/image_cache_object.h"
#include "qd_tile_cache/image_cache_setting.h"

class AppProgressBar;
class CryptomatteImage;
class ImageCacheCanvas;
class OfObject;

class ChannelsImage : public ImageCacheObject {
public:
    static constexpr unsigned int ID = 0xBEEFC411u;
    // The header value of a plane stored pixel by pixel.
    static constexpr uint32_t STORED = 0xFFFFFFFFu;

    struct ChannelData {
        uint32_t value;     // constant float bits, or STORED
        uint32_t position;  // where the plane begins in the bucket's cache file
    };

    struct Layer {
        CoreString file_name;
        CoreString name;  // empty for the beauty; shown and matched as "rgba"
        int32_t first_channel = 0;
        CoreVector<CoreString> channel_names;  // short names
        bool enabled = false;
        // The name as shown and matched.
        CoreString get_display_name() const { return name.is_empty() ? CoreString("rgba") : name; }
    };

    ChannelsImage();
    ChannelsImage(const ChannelsImage& other);
    ChannelsImage(ChannelsImage&& other) noexcept;
    ChannelsImage& operator=(const ChannelsImage& other);
    ChannelsImage& operator=(ChannelsImage&& other) noexcept;
    ~ChannelsImage() override;

    static ImageCacheObject* creator();
    static void register_image();

    void store_settings(ImageCacheObjectSettings& settings) override;
    void fetch_settings(const ImageCacheObjectSettings& settings) override;
    bool query() override;
    bool has_target() const override;
    void query_target(ImageCacheTarget& target) override;
    bool get_target_description(CoreString& description) override;
    bool post_constructor(OfObject* layer) override;
    void pre_deserialize() override;
    bool deserialize(const ImageCacheBucket& bucket, ImageCacheDataStream& stream) override;
    bool write_target() override;
    bool write_to(OfObject* layer) override;
    virtual bool is_sub_target() const;

    int get_channel_count() const { return static_cast<int>(m_channel_names.get_count()); }
    // The row of that bucket index, or the all-zero row for a bucket never read.
    const ChannelData* get_channel_data(const int& bucket) const;
    unsigned int get_channel_output_pod_nbytes(const int& channel) const { return m_output_pod_nbytes[channel]; }
    unsigned int get_channels_header_nbytes() const { return 4u * m_channel_names.get_count(); }
    float get_compression_error() const { return m_compression_error; }
    unsigned int get_compression_method() const { return static_cast<unsigned int>(m_compression_method); }
    unsigned int get_max_buckets() const;
    bool is_target_exr() const { return m_file_format < 2; }

    // Read-only views for the writers and tests.
    const CoreString& get_file_name() const { return m_file_name; }
    ImageIOFileFormat::Save get_file_format() const { return m_file_format; }
    const CoreString& get_color_space() const { return m_color_space; }
    const CoreArray<CoreString>& get_channel_names() const { return m_channel_names; }
    const CoreVector<Layer>& get_layers() const { return m_layers; }
    const CoreArray<unsigned char>& get_channel_enabled() const { return m_channel_enabled; }
    bool is_exr_multipart() const { return m_is_exr_multipart; }
    bool is_split_aovs_in_separate_files() const { return m_split_aovs_in_separate_files; }

private:
    friend class ChannelsImageAccess;  // test seam

    struct TargetFile {
        CoreString name;
        unsigned int first_layer;
        unsigned int layer_count;  // enabled layers of the run
    };

    bool init_from_layer3d(const OfObject* object);
    int create_layers();
    void init_target();
    CoreVector<TargetFile> collect_target_files() const;
    // Runs of equal, non-empty file names over all layers, enabled or not.
    unsigned int count_target_files() const;
    bool write_exr_scanline(const ImageCacheCanvas& canvas, const CoreString& file, const CoreBasicArray<CoreString>& names,
                            const int& first, const int& count, CryptomatteImage* crypto, AppProgressBar* progress);
    bool write_exr_scanline_multipart(const ImageCacheCanvas& canvas, const CoreString& file, CryptomatteImage* crypto,
                                      AppProgressBar* progress);
    bool write_oiio(const ImageCacheCanvas& canvas, const CoreString& file, const int& first, const int& count,
                    const CoreString& color_space, AppProgressBar* progress);
    // The status of one target file, whose layers are its run.
    void query_file(const ImageCacheCanvas& canvas, const TargetFile& file, const bool& single_file,
                    ImageCacheTarget& target) const;

    CoreString m_file_name;
    ImageIOFileFormat::Save m_file_format;
    CoreString m_color_space;
    CoreArray<CoreString> m_channel_names;
    CoreArray<CoreString> m_aov_select;
    CoreString m_comment;
    bool m_output_aovs_in_all_format;
    bool m_set_aov_output_bpp_from_rgba;
    bool m_split_aovs_in_separate_files;
    bool m_disable_rgba_in_output;
    bool m_is_exr_multipart;
    bool m_render_to_disk;
    ImageIOFileFormat::OpenExrCompressionMethod m_compression_method;
    float m_compression_error;
    CoreArray<ChannelData> m_null_channel_data;
    CoreArray<ChannelData> m_channel_data;
    CoreVector<Layer> m_layers;
    CoreArray<uint32_t> m_output_pod_nbytes;
    CoreArray<unsigned char> m_channel_enabled;
    bool m_layers_created;
};

class ChannelsBucketData : public ImageCacheBucketData {
public:
    ChannelsBucketData() : m_planes(nullptr) {}
    ~ChannelsBucketData() override;

    static ImageCacheBucketData* creator();

    void post_constructor() override;
    unsigned int pre_serialize(const ImageCacheBucket& bucket) override;
    void serialize(const ImageCacheBucket& bucket, ImageCacheDataSerialize& out) override;

    // One plane of the bucket's pixel count per channel of the owner; not owned.
    void post_bucket(float** planes) { m_planes = planes; }
    const CoreArray<uint32_t>& get_header() const { return m_header; }

    // Whether every value has the first one's bits (+0 and -0 equal); the
    // first value's bits into value. An empty plane is a constant 0.
    static bool is_constant(const float* plane, const unsigned int& count, uint32_t& value);

private:
    float** m_planes;
    CoreArray<uint32_t> m_header;
};
