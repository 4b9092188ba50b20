#pragma once
// ImageMap: an image as a set of named channels (ImageMapChannel) that share
// a tile size; each channel is a sparse plane of tiles. Channel names are
// stored lower-case; "l" and "i", "r", "g", "b", "a" and "z" name the known
// channels, found directly through a table of six slots.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "qd_base/core_base_object.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_img/image_pixel.h"

class ImageMapChannel;

class ImageMap : public CoreBaseObject {
public:
    CORE_DECLARE_CLASS(ImageMap, CoreBaseObject)

    enum KnownChannels : int32_t {
        CHANNEL_LUMINANCE = 0,
        CHANNEL_RED = 1,
        CHANNEL_GREEN = 2,
        CHANNEL_BLUE = 3,
        CHANNEL_ALPHA = 4,
        CHANNEL_Z = 5,
        CHANNEL_CUSTOM = 6
    };
    static constexpr int KNOWN_CHANNEL_COUNT = 6;

    struct Stats {
        uint32_t tile_count = 0;
        uint32_t occupied_tile_count = 0;
        uint32_t data_tile_count = 0;
        uint32_t channel_count = 0;
        float memory_mb = 0.0f;
    };

    explicit ImageMap(const int& tile_size = 64);
    ~ImageMap() override;
    ImageMap(const ImageMap&) = delete;
    ImageMap& operator=(const ImageMap&) = delete;

    unsigned long long get_memory_size() const override;

    // Sets the format given to new channels (8-bit samples are integers).
    void init(const ImagePixel::Depth& depth, const ImagePixel::BitDepth& bit_depth, const ImagePixel::BitType& bit_type,
              const int& tile_size);
    const ImagePixel::Depth& get_depth() const { return m_depth; }
    const ImagePixel::BitDepth& get_bit_depth() const { return m_bit_depth; }
    const ImagePixel::BitType& get_bit_type() const { return m_bit_type; }
    const unsigned& get_tile_size() const { return m_tile_size; }

    // The channel of that (lower-cased) name: the one there when its format
    // matches, else a new one in the old one's place or at the end.
    ImageMapChannel* add_channel(const CoreString& name, const ImagePixel::BitDepth& depth,
                                 const ImagePixel::BitType& type);
    // The known-channel slot (null for id > 5).
    ImageMapChannel* get_channel(int id) const;
    const CoreVector<ImageMapChannel*>& get_channels() const { return m_channels; }
    unsigned get_channel_count() const { return m_channels.get_count(); }

    // Set once some tile finished (a write completed it or a fill covered it).
    bool has_one_clean_tile() const { return m_one_clean_tile.load(std::memory_order_acquire) == 1; }
    void set_one_clean_tile() const;

    void get_stats(Stats& stats) const;

private:
    static KnownChannels id_of(const CoreString& lower_name);

    ImagePixel::Depth m_depth = ImagePixel::DEPTH_UNKNOWN;
    ImagePixel::BitDepth m_bit_depth = ImagePixel::BIT_DEPTH_UNKNOWN;
    ImagePixel::BitType m_bit_type = ImagePixel::BIT_TYPE_UNKNOWN;
    std::vector<std::unique_ptr<ImageMapChannel>> m_owned;  // by channel index
    CoreVector<ImageMapChannel*> m_channels;                 // the same, as callers see them
    ImageMapChannel* m_known[KNOWN_CHANNEL_COUNT] = {};
    unsigned m_tile_size = 64;
    mutable std::atomic<int32_t> m_one_clean_tile{0};
};
