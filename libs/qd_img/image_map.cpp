#include "qd_img/image_map.h"

#include "qd_img/image_map_channel.h"

CORE_IMPLEMENT_CLASS(ImageMap, CoreBaseObject)

ImageMap::ImageMap(const int& tile_size) : m_tile_size(static_cast<unsigned>(tile_size)) {}

ImageMap::~ImageMap() = default;

unsigned long long ImageMap::get_memory_size() const
{
    return sizeof(*this) + sizeof(ImageMapChannel*) * m_channels.get_capacity();
}

void ImageMap::init(const ImagePixel::Depth& depth, const ImagePixel::BitDepth& bit_depth,
                    const ImagePixel::BitType& bit_type, const int& tile_size)
{
    m_depth = depth;
    m_bit_depth = bit_depth;
    m_tile_size = static_cast<unsigned>(tile_size);
    m_bit_type = bit_depth == ImagePixel::BIT_DEPTH_8 ? ImagePixel::BIT_TYPE_INT : bit_type;
}

ImageMap::KnownChannels ImageMap::id_of(const CoreString& lower_name)
{
    if (lower_name == "a") return CHANNEL_ALPHA;
    if (lower_name == "r") return CHANNEL_RED;
    if (lower_name == "g") return CHANNEL_GREEN;
    if (lower_name == "b") return CHANNEL_BLUE;
    if (lower_name == "z") return CHANNEL_Z;
    if (lower_name == "l" || lower_name == "i") return CHANNEL_LUMINANCE;
    return CHANNEL_CUSTOM;
}

ImageMapChannel* ImageMap::add_channel(const CoreString& name, const ImagePixel::BitDepth& depth,
                                       const ImagePixel::BitType& type)
{
    const CoreString lower = name.get_lower_case();
    unsigned replaced = CoreVector<ImageMapChannel*>::npos;
    for (unsigned i = 0; i < m_channels.get_count(); ++i) {
        ImageMapChannel* channel = m_channels[i];
        if (channel->get_name() != lower) continue;
        if (channel->get_bit_depth() == depth && channel->get_bit_type() == type) return channel;
        for (ImageMapChannel*& slot : m_known)
            if (slot == channel) slot = nullptr;
        replaced = i;
        break;
    }
    const KnownChannels id = id_of(lower);
    const unsigned index = replaced == CoreVector<ImageMapChannel*>::npos ? m_channels.get_count() : replaced;
    std::unique_ptr<ImageMapChannel> made(new ImageMapChannel(*this, depth, type, lower, id, index));
    ImageMapChannel* channel = made.get();
    if (index == m_channels.get_count()) {
        m_owned.push_back(std::move(made));
        m_channels.add(channel);
    } else {
        m_owned[index] = std::move(made);
        m_channels[index] = channel;
    }
    if (id < KNOWN_CHANNEL_COUNT) m_known[id] = channel;
    return channel;
}

ImageMapChannel* ImageMap::get_channel(int id) const
{
    return id >= 0 && id < KNOWN_CHANNEL_COUNT ? m_known[id] : nullptr;
}

void ImageMap::set_one_clean_tile() const
{
    int32_t expected = 0;
    if (m_one_clean_tile.load(std::memory_order_relaxed) != 1)
        m_one_clean_tile.compare_exchange_strong(expected, 1, std::memory_order_acq_rel);
}

void ImageMap::get_stats(Stats& stats) const
{
    stats = Stats();
    stats.channel_count = get_channel_count();
    stats.memory_mb = static_cast<float>(get_memory_size()) * (1.0f / 1048576.0f);
}
