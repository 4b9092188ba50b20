#include "qd_img/image_map_channel.h"

CORE_IMPLEMENT_CLASS(ImageMapChannel, CoreBaseObject)

ImageMapChannel::ImageMapChannel(const ImageMap& image, const ImagePixel::BitDepth& depth,
                                 const ImagePixel::BitType& type, const CoreString& name,
                                 const ImageMap::KnownChannels& id, const unsigned& index)
    : m_image(&image), m_bit_type(type), m_bit_depth(depth), m_name(name), m_index(index), m_id(id)
{
}

ImageMapChannel::~ImageMapChannel() = default;
