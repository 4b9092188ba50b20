#include "qd_img/image_map.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "qd_appcore/app_base.h"
#include "qd_base/core_log.h"
#include "qd_img/image_eval_context.h"
#include "qd_img/image_map_channel.h"
#include "qd_img/image_map_ctx.h"
#include "qd_img/image_map_tile.h"
#include "qd_img/private/image_channel_util.h"
#include "qd_system/sys_thread_task.h"

CORE_IMPLEMENT_CLASS(ImageMap, ResourceData)

using qd_img_detail::box_to_region;
using qd_img_detail::floor_div;
using qd_img_detail::is_zero_box;

ImageMap::ImageMap(const int& tile_size)
{
    clear(tile_size);
}

ImageMap::ImageMap(const ImageMap& other, bool with_data, const RUzuzVec4<int>* region)
    : ResourceData(other), m_auto_check_uniformity(other.m_auto_check_uniformity)
{
    clear(64);
    if (with_data) {
        init_from(other, region);
        return;
    }
    m_tile_size = other.m_tile_size;
    m_depth = other.m_depth;
    m_bit_depth = other.m_bit_depth;
    m_bit_type = m_bit_depth == ImagePixel::BIT_DEPTH_8 ? ImagePixel::BIT_TYPE_INT : other.m_bit_type;
    m_u_repeat_mode = other.m_u_repeat_mode;
    m_v_repeat_mode = other.m_v_repeat_mode;
    for (const ImageMapChannel* channel : other.m_channels)
        append_channel(channel->get_name(), channel->get_bit_depth(), channel->get_bit_type(), channel->get_id());
}

ImageMap::~ImageMap()
{
    remove_all_channels();
}

unsigned long long ImageMap::get_memory_size() const
{
    unsigned long long size = sizeof(*this) + sizeof(m_channels) + (m_channels.get_capacity() ? 12 : 0) +
                              sizeof(ImageMapChannel*) * m_channels.get_capacity();
    for (const ImageMapChannel* channel : m_channels)
        if (channel) size += channel->get_memory_size();
    return size;
}

// ---- format -----------------------------------------------------------------

void ImageMap::clear(int tile_size)
{
    m_tile_size = static_cast<unsigned>(tile_size);
    m_depth = ImagePixel::DEPTH_UNKNOWN;
    m_bit_depth = ImagePixel::BIT_DEPTH_UNKNOWN;
    m_bit_type = ImagePixel::BIT_TYPE_UNKNOWN;
    m_u_repeat_mode = ImagePixel::REPEAT_MODE_CLAMP;
    m_v_repeat_mode = ImagePixel::REPEAT_MODE_CLAMP;
    remove_all_channels();
    m_channels = CoreVector<ImageMapChannel*>();
    m_one_clean_tile.store(0, std::memory_order_release);
}

void ImageMap::clear(const RUzuzVec4<int>& region, int tile_size)
{
    if (tile_size != 0) m_tile_size = static_cast<unsigned>(tile_size);
    for (ImageMapChannel* channel : m_channels)
        if (channel) channel->clear(region, static_cast<unsigned>(tile_size), true, true);
    m_one_clean_tile.store(0, std::memory_order_release);
}

void ImageMap::init(const ImagePixel::Depth& depth, const ImagePixel::BitDepth& bit_depth,
                    const ImagePixel::BitType& bit_type, const int& tile_size)
{
    m_depth = depth;
    m_bit_depth = bit_depth;
    m_tile_size = static_cast<unsigned>(tile_size);
    m_bit_type = bit_depth == ImagePixel::BIT_DEPTH_8 ? ImagePixel::BIT_TYPE_INT : bit_type;
}

void ImageMap::create_data(const RUzuzVec4<int>& region, const ImagePixel::Depth& depth,
                           const ImagePixel::BitDepth& bit_depth, const ImagePixel::BitType& bit_type,
                           const int& tile_size)
{
    init(depth, bit_depth, bit_type, tile_size);
    create_channels(&region);
}

void ImageMap::set_depth(ImagePixel::Depth depth, ImagePixel::BitDepth bit_depth, ImagePixel::BitType bit_type)
{
    m_depth = depth;
    m_bit_depth = bit_depth;
    m_bit_type = bit_type;
}

void ImageMap::set_repeat_mode(const ImagePixel::RepeatMode& u, const ImagePixel::RepeatMode& v)
{
    m_u_repeat_mode = u;
    m_v_repeat_mode = v;
}

void ImageMap::set_one_clean_tile() const
{
    int32_t expected = 0;
    if (m_one_clean_tile.load(std::memory_order_relaxed) != 1)
        m_one_clean_tile.compare_exchange_strong(expected, 1, std::memory_order_acq_rel);
}

void ImageMap::reset()
{
    remove_all_channels();
    m_depth = ImagePixel::DEPTH_UNKNOWN;
    m_bit_depth = ImagePixel::BIT_DEPTH_UNKNOWN;
    m_bit_type = ImagePixel::BIT_TYPE_UNKNOWN;
    m_tile_size = 0;
    m_u_repeat_mode = ImagePixel::REPEAT_MODE_NONE;
    m_v_repeat_mode = ImagePixel::REPEAT_MODE_NONE;
    m_one_clean_tile.store(0, std::memory_order_release);
}

// ---- channels ---------------------------------------------------------------------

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

CoreString ImageMap::lookup_name(const CoreString& name)
{
    const CoreString lower = name.get_lower_case();
    if (lower == "rgba.red") return "r";
    if (lower == "rgba.green") return "g";
    if (lower == "rgba.blue") return "b";
    if (lower == "rgba.alpha") return "a";
    return lower;
}

void ImageMap::set_known(ImageMapChannel* channel)
{
    if (channel && channel->get_id() >= 0 && channel->get_id() < KNOWN_CHANNEL_COUNT) m_known[channel->get_id()] = channel;
}

void ImageMap::rebuild_name_index()
{
    m_name_index.clear();
    for (unsigned i = 0; i < m_channels.get_count(); ++i)
        if (const ImageMapChannel* channel = m_channels[i])
            m_name_index.emplace(std::string(channel->get_name().get_data(), channel->get_name().get_length()), i);
}

ImageMapChannel* ImageMap::append_channel(const CoreString& name, const ImagePixel::BitDepth& depth,
                                          const ImagePixel::BitType& type, const KnownChannels& id)
{
    std::unique_ptr<ImageMapChannel> made(new ImageMapChannel(*this, depth, type, name, id, m_channels.get_count()));
    ImageMapChannel* channel = made.get();
    m_owned.push_back(std::move(made));
    m_channels.add(channel);
    m_name_index.emplace(std::string(channel->get_name().get_data(), channel->get_name().get_length()),
                         m_channels.get_count() - 1);
    set_known(channel);
    return channel;
}

ImageMapChannel* ImageMap::add_channel(const CoreString& name, const ImagePixel::BitDepth& depth,
                                       const ImagePixel::BitType& type)
{
    const CoreString lower = name.get_lower_case();
    unsigned replaced = NO_INDEX;
    // Through the name index: adding n channels stays linear.
    const auto found = m_name_index.find(std::string(lower.get_data(), lower.get_length()));
    if (found != m_name_index.end() && found->second < m_channels.get_count() && m_channels[found->second]) {
        ImageMapChannel* channel = m_channels[found->second];
        if (channel->get_bit_depth() == depth && channel->get_bit_type() == type) return channel;
        for (ImageMapChannel*& slot : m_known)
            if (slot == channel) slot = nullptr;
        replaced = found->second;
    }
    const KnownChannels id = id_of(lower);
    if (replaced == NO_INDEX) return append_channel(lower, depth, type, id);
    std::unique_ptr<ImageMapChannel> made(new ImageMapChannel(*this, depth, type, lower, id, replaced));
    ImageMapChannel* channel = made.get();
    m_owned[replaced] = std::move(made);
    m_channels[replaced] = channel;
    set_known(channel);
    return channel;
}

void ImageMap::add_channel(ImageMapChannel* channel, const unsigned& index)
{
    if (index >= m_channels.get_count()) return;
    if (m_owned[index].get() != channel) m_owned[index].reset(channel);
    m_channels[index] = channel;
    set_known(channel);
    rebuild_name_index();
}

ImageMapChannel* ImageMap::get_channel(int id) const
{
    return id >= 0 && id < KNOWN_CHANNEL_COUNT ? m_known[id] : nullptr;
}

ImageMapChannel* ImageMap::get_channel_by_name(const CoreString& name) const
{
    const unsigned index = get_channel_index_by_name(name);
    return index == NO_INDEX ? nullptr : m_channels[index];
}

unsigned ImageMap::get_channel_index_by_name(const CoreString& name) const
{
    const CoreString wanted = lookup_name(name);
    const auto found = m_name_index.find(std::string(wanted.get_data(), wanted.get_length()));
    if (found == m_name_index.end() || found->second >= m_channels.get_count() || !m_channels[found->second])
        return NO_INDEX;
    return found->second;
}

unsigned ImageMap::get_custom_channel_count() const
{
    unsigned count = 0;
    for (const ImageMapChannel* channel : m_channels)
        if (channel && channel->get_id() == CHANNEL_CUSTOM) ++count;
    return count;
}

void ImageMap::get_rgba_channels(CoreVector<ImageMapChannel*>* out) const
{
    if (!out) return;
    if (m_depth > 2) {
        out->add(m_known[CHANNEL_RED]);
        out->add(m_known[CHANNEL_GREEN]);
        out->add(m_known[CHANNEL_BLUE]);
    } else if (m_depth == 1 || m_depth == 2) {
        for (int i = 0; i < 3; ++i) out->add(m_known[CHANNEL_LUMINANCE]);
    }
    if (m_known[CHANNEL_ALPHA]) out->add(m_known[CHANNEL_ALPHA]);
}

void ImageMap::remove_all_channels()
{
    m_channels.set_count(0);
    m_owned.clear();
    m_name_index.clear();
    for (ImageMapChannel*& slot : m_known) slot = nullptr;
}

void ImageMap::copy_channel_list(const ImageMap& other)
{
    // Names and ids of the other map's channels, taken before anything goes.
    std::vector<std::pair<CoreString, KnownChannels>> list;
    for (const ImageMapChannel* channel : other.m_channels)
        if (channel) list.emplace_back(channel->get_name(), channel->get_id());
    remove_all_channels();
    for (const auto& [name, id] : list) append_channel(name, m_bit_depth, m_bit_type, id);
}

void ImageMap::update_custom_channels(const CoreVector<CoreString>& removed, const CoreVector<CoreString>& added)
{
    for (const CoreString& name : removed) {
        const unsigned index = get_channel_index_by_name(name);
        if (index == NO_INDEX) continue;
        ImageMapChannel* channel = m_channels[index];
        for (ImageMapChannel*& slot : m_known)
            if (slot == channel) slot = nullptr;
        m_channels[index] = nullptr;
        m_owned[index].reset();
    }
    std::vector<std::unique_ptr<ImageMapChannel>> kept;
    CoreVector<ImageMapChannel*> list;
    for (std::unique_ptr<ImageMapChannel>& channel : m_owned) {
        if (!channel) continue;
        channel->set_index(list.get_count());
        list.add(channel.get());
        kept.push_back(std::move(channel));
    }
    m_owned = std::move(kept);
    m_channels = list;
    rebuild_name_index();
    for (const CoreString& name : added)
        if (!get_channel_by_name(name)) add_channel(name, m_bit_depth, m_bit_type);
}

void ImageMap::create_channels(const RUzuzVec4<int>* region)
{
    if (m_depth == ImagePixel::DEPTH_UNKNOWN) m_depth = ImagePixel::DEPTH_RGBA;
    remove_all_channels();
    if (m_depth == 3 || m_depth == 4) {
        append_channel("r", m_bit_depth, m_bit_type, CHANNEL_RED);
        append_channel("g", m_bit_depth, m_bit_type, CHANNEL_GREEN);
        append_channel("b", m_bit_depth, m_bit_type, CHANNEL_BLUE);
    } else {
        append_channel("l", m_bit_depth, m_bit_type, CHANNEL_LUMINANCE);
    }
    if (m_depth == 2 || m_depth == 4) append_channel("a", m_bit_depth, m_bit_type, CHANNEL_ALPHA);
    if (region && region->z != 0 && region->w != 0)
        for (ImageMapChannel* channel : m_channels) channel->create_tiles(*region, nullptr, 0.0f);
}

void ImageMap::create_rgba_channels(const RUzuzVec4<int>& region)
{
    const struct {
        KnownChannels id;
        const char* name;
    } colours[] = {{CHANNEL_RED, "r"}, {CHANNEL_GREEN, "g"}, {CHANNEL_BLUE, "b"}};
    for (const auto& colour : colours) {
        if (!m_known[colour.id]) append_channel(colour.name, m_bit_depth, m_bit_type, colour.id);
        m_known[colour.id]->create_tiles(region, nullptr, 0.0f);
    }
    if (m_known[CHANNEL_ALPHA]) {
        m_known[CHANNEL_ALPHA]->create_tiles(region, nullptr, 0.0f);
    } else {
        // A new alpha is opaque.
        append_channel("a", m_bit_depth, m_bit_type, CHANNEL_ALPHA)->create_tiles(region, nullptr, 1.0f);
    }
    m_depth = ImagePixel::DEPTH_RGBA;
}

// ---- tiles and dirtiness ---------------------------------------------------------

void ImageMap::create_tiles(const RUzuzVec4<int>& region, bool visible_only)
{
    if (visible_only) {
        for (int id = CHANNEL_LUMINANCE; id <= CHANNEL_ALPHA; ++id)
            if (m_known[id]) m_known[id]->create_tiles(region, nullptr, 0.0f);
        return;
    }
    for (ImageMapChannel* channel : m_channels)
        if (channel) channel->create_tiles(region, nullptr, 0.0f);
}

unsigned ImageMap::region_tile_count(const RUzuzVec4<int>& region) const
{
    if (region.z <= 0 || region.w <= 0 || m_tile_size == 0) return 0;
    const int ts = static_cast<int>(m_tile_size);
    const int64_t columns = int64_t(floor_div(region.x + region.z - 1, ts)) - floor_div(region.x, ts) + 1;
    const int64_t rows = int64_t(floor_div(region.y + region.w - 1, ts)) - floor_div(region.y, ts) + 1;
    return static_cast<unsigned>(std::min<int64_t>(columns * rows, INT32_MAX));
}

bool ImageMap::query_tiles(const RUzuzVec4<int>& region, CoreArray<ImageMapTileHandle>* arrays, CoreArray<bool>* dirty,
                           unsigned& count, bool existing_only, bool create_missing, bool dirty_query)
{
    count = region_tile_count(region);
    for (int i = 0; i < 4; ++i) {
        arrays[i] = CoreArray<ImageMapTileHandle>();
        arrays[i].set_count(count);
    }
    if (dirty) {
        dirty->set_count(count);
        for (unsigned i = 0; i < count; ++i) (*dirty)[i] = false;
    }
    bool any = false;
    auto ask = [&](ImageMapChannel* channel, CoreArray<ImageMapTileHandle>& array) {
        if (!channel) return;
        if (dirty_query)
            any |= channel->get_dirty_tiles(region, array, *dirty, count);
        else
            channel->get_sorted_tiles(region, array, count, existing_only);
    };
    auto colour = [&](const KnownChannels& id, const char* name) {
        if (!m_known[id] && create_missing) append_channel(name, m_bit_depth, m_bit_type, id);
        return m_known[id];
    };
    if (m_depth == 1 || m_depth == 2) {
        ask(colour(CHANNEL_LUMINANCE, "l"), arrays[0]);
        arrays[1] = arrays[0];
        arrays[2] = arrays[0];
    } else if (m_depth == 3 || m_depth == 4) {
        ask(colour(CHANNEL_RED, "r"), arrays[0]);
        ask(colour(CHANNEL_GREEN, "g"), arrays[1]);
        ask(colour(CHANNEL_BLUE, "b"), arrays[2]);
    }
    const bool had_alpha = m_known[CHANNEL_ALPHA] != nullptr;
    ImageMapChannel* alpha = colour(CHANNEL_ALPHA, "a");
    // A new alpha reads as opaque for the sorted query.
    if (alpha && !had_alpha && !dirty_query) alpha->create_tiles(region, nullptr, 1.0f);
    ask(alpha, arrays[3]);
    return any;
}

void ImageMap::get_sorted_tiles(const RUzuzVec4<int>& region, CoreArray<ImageMapTileHandle>* arrays, unsigned& count,
                                bool existing_only)
{
    if (arrays) query_tiles(region, arrays, nullptr, count, existing_only, true, false);
}

void ImageMap::get_sorted_tiles(const RUzuzVec4<int>& region, CoreArray<ImageMapTileHandle>* arrays, unsigned& count,
                                bool existing_only) const
{
    if (arrays) const_cast<ImageMap*>(this)->query_tiles(region, arrays, nullptr, count, existing_only, false, false);
}

void ImageMap::get_clean_tiles(const RUzuzVec4<int>& region, CoreArray<ImageMapTileHandle>* arrays, unsigned& count)
{
    if (!arrays) return;
    count = region_tile_count(region);
    for (int i = 0; i < 4; ++i) {
        arrays[i] = CoreArray<ImageMapTileHandle>();
        arrays[i].set_count(count);
    }
    if (m_depth > 2) {
        if (m_known[CHANNEL_RED]) m_known[CHANNEL_RED]->get_clean_tiles(region, arrays[0], count);
        if (m_known[CHANNEL_GREEN]) m_known[CHANNEL_GREEN]->get_clean_tiles(region, arrays[1], count);
        if (m_known[CHANNEL_BLUE]) m_known[CHANNEL_BLUE]->get_clean_tiles(region, arrays[2], count);
    } else if (m_depth == 1 || m_depth == 2) {
        if (m_known[CHANNEL_LUMINANCE]) m_known[CHANNEL_LUMINANCE]->get_clean_tiles(region, arrays[0], count);
        arrays[1] = arrays[0];
        arrays[2] = arrays[0];
    }
    if (m_known[CHANNEL_ALPHA]) m_known[CHANNEL_ALPHA]->get_clean_tiles(region, arrays[3], count);
}

bool ImageMap::get_dirty_tiles(const RUzuzVec4<int>& region, CoreArray<ImageMapTileHandle>* arrays,
                               CoreArray<bool>& dirty, unsigned& count)
{
    if (!arrays) return false;
    return query_tiles(region, arrays, &dirty, count, false, true, true);
}

unsigned ImageMap::get_dirty_pixel_count(const RUzuzVec4<int>& region)
{
    return m_known[CHANNEL_RED] ? m_known[CHANNEL_RED]->get_dirty_pixel_count(region) : 0;
}

void ImageMap::dirty_border(const RUzuzVec4<int>& region)
{
    for (ImageMapChannel* channel : m_channels)
        if (channel) channel->dirty_border(region);
}

void ImageMap::compute_image_edges(ImageEvalContext& ctx, const RUzuzVec4<int>& region)
{
    for (ImageMapChannel* channel : m_channels)
        if (channel) channel->fill_region_edges(ctx, region);
}

void ImageMap::on_update_visible(const RUzuzBbox2<int>& previous, const RUzuzBbox2<int>& current)
{
    for (ImageMapChannel* channel : m_channels)
        if (channel) channel->on_update_visible(previous, current);
}

namespace {

class FinalizeTask : public SysThreadTask {
public:
    FinalizeTask(ImageMapChannel& channel, ImageEvalContext& ctx, const RUzuzVec4<int>& region, const bool& reset)
        : m_channel(channel), m_ctx(ctx), m_region(region), m_reset(reset)
    {
    }
    void run(const unsigned int&) override { m_channel.finalize(m_ctx, m_region, m_reset); }

private:
    ImageMapChannel& m_channel;
    ImageEvalContext& m_ctx;
    RUzuzVec4<int> m_region;
    bool m_reset;
};

} // namespace

void ImageMap::finalize(ImageEvalContext& ctx, const RUzuzVec4<int>& region, const bool& reset_dirty)
{
    if (m_channels.get_count() > 4) {
        SysThreadTaskManager manager(nullptr);
        for (ImageMapChannel* channel : m_channels)
            if (channel) manager.add_task(*new FinalizeTask(*channel, ctx, region, reset_dirty), true, true);
        manager.wait_until_completed();
        return;
    }
    for (ImageMapChannel* channel : m_channels)
        if (channel) channel->finalize(ctx, region, reset_dirty);
}

void ImageMap::invalidate_all()
{
    for (ImageMapChannel* channel : m_channels)
        if (channel) channel->invalidate();
}

void ImageMap::invalidate_channels(const CoreVector<CoreString>& names)
{
    for (const CoreString& name : names)
        if (ImageMapChannel* channel = get_channel_by_name(name)) channel->invalidate();
}

void ImageMap::get_bounding_box(RUzuzBbox2<int>& out) const
{
    out = RUzuzBbox2<int>(RUzuzVec2<int>(0, 0), RUzuzVec2<int>(0, 0));
    bool first = true;
    for (const ImageMapChannel* channel : m_channels) {
        if (!channel) continue;
        const RUzuzBbox2<int>& box = channel->get_bounding_box();
        if (first) {
            out = box;
            first = false;
            continue;
        }
        out.min.x = std::min(out.min.x, box.min.x);
        out.min.y = std::min(out.min.y, box.min.y);
        out.max.x = std::max(out.max.x, box.max.x);
        out.max.y = std::max(out.max.y, box.max.y);
    }
}

RUzuzBbox2<int> ImageMap::get_bounding_box() const
{
    RUzuzBbox2<int> box;
    get_bounding_box(box);
    return box;
}

void ImageMap::set_bounding_box(const RUzuzBbox2<int>& box)
{
    for (ImageMapChannel* channel : m_channels)
        if (channel) channel->set_bounding_box(box);
}

void ImageMap::get_tiles_bounding_box(RUzuzBbox2<int>& out) const
{
    get_bounding_box(out);
    if (m_tile_size == 0) return;
    const int ts = static_cast<int>(m_tile_size);
    out.min.x = floor_div(out.min.x, ts) * ts;
    out.min.y = floor_div(out.min.y, ts) * ts;
    out.max.x = (floor_div(out.max.x, ts) + 1) * ts - 1;
    out.max.y = (floor_div(out.max.y, ts) + 1) * ts - 1;
}

unsigned ImageMap::get_theoric_tile_count() const
{
    if (m_tile_size == 0) return 0;
    RUzuzBbox2<int> box;
    get_tiles_bounding_box(box);
    const uint64_t columns = (int64_t(box.max.x) - box.min.x + 1) / m_tile_size;
    const uint64_t rows = (int64_t(box.max.y) - box.min.y + 1) / m_tile_size;
    return static_cast<unsigned>(std::min<uint64_t>(columns * rows * m_channels.get_count(), UINT32_MAX));
}

void ImageMap::get_stats(Stats& stats) const
{
    stats = Stats();
    stats.channel_count = get_channel_count();
    for (const ImageMapChannel* channel : m_channels) {
        if (!channel) continue;
        const unsigned count = channel->get_tile_count();
        stats.tile_count += count;
        for (unsigned i = 0; i < count; ++i) {
            ImageMapTileHandle tile = channel->get_tile(i);
            if (!tile.has_object()) continue;
            ++stats.occupied_tile_count;
            if (!tile->is_uniform()) ++stats.data_tile_count;
        }
    }
    stats.memory_mb = static_cast<float>(get_memory_size()) * (1.0f / 1048576.0f);
}
