#pragma once
// ImageMapChannel: one channel (one value per pixel) of an ImageMap, with
// its storage format, name, identity and position in the map.

#include "qd_base/core_base_object.h"
#include "qd_base/core_string.h"
#include "qd_img/image_map.h"
#include "qd_img/image_pixel.h"

class ImageMapChannel : public CoreBaseObject {
public:
    CORE_DECLARE_CLASS(ImageMapChannel, CoreBaseObject)

    ~ImageMapChannel() override;
    ImageMapChannel(const ImageMapChannel&) = delete;
    ImageMapChannel& operator=(const ImageMapChannel&) = delete;

    const ImagePixel::BitDepth& get_bit_depth() const { return m_bit_depth; }
    const ImagePixel::BitType& get_bit_type() const { return m_bit_type; }
    const ImageMap* get_image() const { return m_image; }
    const unsigned& get_index() const { return m_index; }
    const CoreString& get_name() const { return m_name; }
    const ImageMap::KnownChannels& get_id() const { return m_id; }
    // The owning map's tile size, read at each call.
    unsigned get_tile_size() const { return m_image->get_tile_size(); }
    unsigned get_tile_internal_size() const { return get_tile_size() + 2; }
    unsigned get_tile_pixel_count() const { return get_tile_internal_size() * get_tile_internal_size(); }
    unsigned get_tile_data_size() const { return static_cast<unsigned>(m_bit_depth) * get_tile_pixel_count(); }

private:
    friend class ImageMap;
    ImageMapChannel(const ImageMap& image, const ImagePixel::BitDepth& depth, const ImagePixel::BitType& type,
                    const CoreString& name, const ImageMap::KnownChannels& id, const unsigned& index);

    const ImageMap* m_image;
    ImagePixel::BitType m_bit_type;
    ImagePixel::BitDepth m_bit_depth;
    CoreString m_name;
    unsigned m_index;
    ImageMap::KnownChannels m_id;
};
