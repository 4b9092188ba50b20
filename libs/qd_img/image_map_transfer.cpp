// Pixel transfer of a map across its channels, copies between maps, the
// lookups and the built-in test grid.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qd_appcore/app_base.h"
#include "qd_base/core_log.h"
#include "qd_img/image_eval_context.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_img/image_map_ctx.h"
#include "qd_img/image_map_tile.h"
#include "qd_img/private/image_channel_util.h"
#include "qd_system/sys_thread_task.h"

using qd_img_detail::box_to_region;
using qd_img_detail::is_zero_box;

namespace {

// A region is x, y, width (z) and height (w); a width or height of zero or below counts as no
// pixels. The product is taken in 64 bits, so 65536 by 65536 gives 4294967296 where 32 bits would
// wrap to 0.
uint64_t area_of(const RUzuzVec4<int>& region)
{
    return region.z > 0 && region.w > 0 ? uint64_t(region.z) * uint64_t(region.w) : 0;
}

// The level is tested before the prefixed message is put together, so a log that drops warnings
// saves that work.
void warn_unknown(const CoreLogStream& what)
{
    if (CoreLogHandler::s_main_log_handler.admits(CoreLogHandler::LEVEL_WARNING))
        CoreLogHandler::s_main_log_handler.log(CoreLogHandler::LEVEL_WARNING,
                                               CoreLogStream() << "Channel unknown: " << what.get_text());
}

// The union of the channels' boxes as a region; none when every box is empty.
bool source_rectangle(const ImageMap& map, RUzuzVec4<int>& out)
{
    bool any = false;
    RUzuzBbox2<int> box;
    for (const ImageMapChannel* channel : map.get_channels()) {
        if (!channel || channel->is_bounding_box_empty()) continue;
        const RUzuzBbox2<int>& b = channel->get_bounding_box();
        // The first non-empty box is taken whole, so the starting value of box does not enter the
        // union.
        if (!any) {
            box = b;
            any = true;
            continue;
        }
        box.min.x = std::min(box.min.x, b.min.x);
        box.min.y = std::min(box.min.y, b.min.y);
        box.max.x = std::max(box.max.x, b.max.x);
        box.max.y = std::max(box.max.y, b.max.y);
    }
    // On false, out keeps its old value; callers must test the result before using the rectangle.
    if (any) out = box_to_region(box);
    return any;
}

} // namespace

// Moves one channel's pixels through a temporary buffer: raw when both formats agree, otherwise as
// one float per pixel, which fill_tiles stores in the target's format. Source and destination must
// have the same width and height, since the buffer is sized and laid out by source alone. The
// caller keeps scratch across channels to reuse its memory.
void ImageMap::copy_channel(const ImageMapChannel& from, ImageMapChannel& to, const RUzuzVec4<int>& source,
                            const RUzuzVec4<int>& destination, const bool& whole, std::vector<unsigned char>& scratch)
{
    const uint64_t pixels = area_of(source);
    if (pixels == 0) return;
    // Both depth and type must match for raw bytes to mean the same value in both channels.
    if (from.get_bit_depth() == to.get_bit_depth() && from.get_bit_type() == to.get_bit_type()) {
        // Sized for this pair: channels of one map may store different formats.
        scratch.resize(size_t(pixels) * static_cast<size_t>(from.get_bit_depth()));
        const short none = -1;  // reads need no float buffers
        ImageMapCtx ctx(*from.get_image(), RUzuzVec4<int>(), 1, &none);
        // A null result means there are no pixels to hand on, and the target channel stays as it
        // is.
        if (unsigned char* buffer = from.create_buffer(ctx, source, scratch.data())) to.fill_tiles(buffer, destination, whole);
        return;
    }
    // Zeroed on each call because scratch may still hold the previous channel's bytes; a pixel
    // that create_float_buffer leaves unwritten then arrives as 0.
    scratch.assign(size_t(pixels) * sizeof(float), 0);
    float* floats = reinterpret_cast<float*>(scratch.data());
    from.create_float_buffer(nullptr, source, floats);
    to.fill_tiles(floats, destination, whole);
}

// ---- buffers ------------------------------------------------------------------

void ImageMap::set_data(const unsigned char* data, const unsigned& size, const RUzuzVec4<int>& region,
                        const char* name) const
{
    // A null name is looked up as an empty one. Being const guards only the map's own members: the
    // channel found is still written to.
    ImageMapChannel* channel = get_channel_by_name(name ? name : "");
    if (!channel) {
        warn_unknown(CoreLogStream() << (name ? name : ""));
        return;
    }
    // The size counts bytes, with the channel's depth as bytes per pixel: a 16 by 16 region at
    // depth 4 needs exactly 1024. Any other size, or an empty region, is dropped without a
    // warning.
    if (uint64_t(size) != area_of(region) * static_cast<unsigned>(channel->get_bit_depth()) || area_of(region) == 0) return;
    channel->fill_tiles(data, region, true);
}

void ImageMap::set_data(const float* data, const unsigned& size, const RUzuzVec4<int>& region, KnownChannels id) const
{
    // Works like the overload by name, but picks the channel by its known id, and the warning
    // shows that id as a number.
    ImageMapChannel* channel = get_channel(id);
    if (!channel) {
        warn_unknown(CoreLogStream() << static_cast<int>(id));
        return;
    }
    if (uint64_t(size) != area_of(region) * static_cast<unsigned>(channel->get_bit_depth()) || area_of(region) == 0) return;
    channel->fill_tiles(data, region, true);
}

// The buffer holds one plane per channel, in channel list order, each as long as the region's
// area. With a 10 by 4 region, channel 2 starts at float 80. The shorter of the channel list and
// plane_count sets how many are filled.
void ImageMap::fill_channels_from_buffer(const RUzuzVec4<int>& region, unsigned& plane_count, float* buffer, bool flag)
{
    if (!buffer) return;
    const uint64_t plane = area_of(region);
    const unsigned n = std::min(get_channel_count(), plane_count);
    // A null slot is skipped but still takes up its plane, so the channels after it keep their
    // offsets.
    for (unsigned i = 0; i < n; ++i)
        if (m_channels[i]) m_channels[i]->fill_tiles(buffer + plane * i, region, flag);
}

// Expects planes in the order red, green, blue, alpha, each one region area long. A map with an
// alpha channel reads the fourth plane even when it is grey, so the buffer must hold all four
// then.
void ImageMap::fill_from_buffer_rgba(const RUzuzVec4<int>& region, float* buffer, bool flag)
{
    const uint64_t plane = area_of(region);
    if (!buffer || plane == 0) return;
    // Depth 3 or 4 means a colour map, 1 or 2 a grey one. With another depth only alpha can be
    // written.
    if (m_depth == 3 || m_depth == 4) {
        if (m_known[CHANNEL_RED]) m_known[CHANNEL_RED]->fill_tiles(buffer, region, flag);
        if (m_known[CHANNEL_GREEN]) m_known[CHANNEL_GREEN]->fill_tiles(buffer + plane, region, flag);
        if (m_known[CHANNEL_BLUE]) m_known[CHANNEL_BLUE]->fill_tiles(buffer + 2 * plane, region, flag);
    } else if ((m_depth == 1 || m_depth == 2) && m_known[CHANNEL_LUMINANCE]) {
        std::vector<float> grey(static_cast<size_t>(plane));
        // Grey is the plain mean of the three colours, without weighting: 0.3, 0.6 and 0.9 give
        // 0.6. It goes into a separate vector so the caller's buffer stays unchanged.
        for (uint64_t i = 0; i < plane; ++i)
            grey[size_t(i)] = static_cast<float>((buffer[i] + buffer[plane + i] + buffer[2 * plane + i]) * 0.3333333333333333);
        m_known[CHANNEL_LUMINANCE]->fill_tiles(grey.data(), region, true);
    }
    if (m_known[CHANNEL_ALPHA]) m_known[CHANNEL_ALPHA]->fill_tiles(buffer + 3 * plane, region, flag);
}

// Fills four planes, red, green, blue and alpha, so out needs room for 4 * pixel_count floats. The
// planes are spaced by pixel_count, not by the region's area, so the caller has to keep the two in
// agreement.
void ImageMap::create_buffer_rgba(ImageEvalContext& ctx, const RUzuzVec4<int>& region, float* out, unsigned pixel_count,
                                  const ImagePixel::RepeatMode& u, const ImagePixel::RepeatMode& v) const
{
    if (!out) return;
    if (m_depth == 3 || m_depth == 4) {
        const KnownChannels ids[3] = {CHANNEL_RED, CHANNEL_GREEN, CHANNEL_BLUE};
        // A missing colour channel leaves its plane as the caller passed it; only alpha has a
        // default value.
        for (int i = 0; i < 3; ++i)
            if (m_known[ids[i]]) m_known[ids[i]]->create_float_buffer(ctx, region, out + size_t(pixel_count) * i, pixel_count, u, v);
    } else if (m_depth == 1 || m_depth == 2) {
        if (m_known[CHANNEL_LUMINANCE]) m_known[CHANNEL_LUMINANCE]->create_float_buffer(ctx, region, out, pixel_count, u, v);
        // Luminance is read once and then duplicated into the green and blue planes, which costs
        // less than three channel reads.
        std::memcpy(out + pixel_count, out, size_t(pixel_count) * sizeof(float));
        std::memcpy(out + 2 * size_t(pixel_count), out, size_t(pixel_count) * sizeof(float));
    }
    float* alpha = out + 3 * size_t(pixel_count);
    if (m_known[CHANNEL_ALPHA])
        m_known[CHANNEL_ALPHA]->create_float_buffer(ctx, region, alpha, pixel_count, u, v);
    else
        std::fill(alpha, alpha + pixel_count, 1.0f);
}

void ImageMap::prefetch(ImageEvalContext& ctx, const MapEvalCtx& m, const RUzuzVec4<int>& region,
                        const RUzuzVec4<int>& data_window) const
{
    // A non-zero channel_count means the caller picked channels itself. The known channels are
    // then not used as a fallback, even if the list is null or none of its entries is valid.
    if (m.channel_count != 0) {
        const unsigned n = std::min<unsigned>(m.channel_count, 4);
        for (unsigned i = 0; i < n && m.channels; ++i) {
            const uint32_t index = m.channels[i];
            // NO_INDEX marks an unassigned component, and an index past the list is skipped as
            // well, so a selection made for another map does no harm here.
            if (index != NO_INDEX && index < get_channel_count() && m_channels[index])
                m_channels[index]->prefetch(ctx, region, data_window);
        }
        return;
    }
    for (int id = CHANNEL_LUMINANCE; id <= CHANNEL_ALPHA; ++id)
        if (m_known[id]) m_known[id]->prefetch(ctx, region, data_window);
}

// Names select the source channels for red, green, blue and alpha in that order. Missing target
// channels are created first, then the pixels are copied directly or through copy_channel, and
// alpha is set to 1 if no source supplied it.
void ImageMap::fill_rgba_from_channels(const ImageMap& source, const CoreBasicArray<CoreString>& names, int dx, int dy,
                                       const RUzuzVec4<int>* region)
{
    // Only a copy with neither a region nor a shift is passed on as covering the whole map.
    const bool whole = !region && dx == 0 && dy == 0;
    const struct {
        KnownChannels id;
        const char* name;
    } colours[4] = {{CHANNEL_RED, "R"}, {CHANNEL_GREEN, "G"}, {CHANNEL_BLUE, "B"}, {CHANNEL_ALPHA, "A"}};
    // Added in this map's own format, not the source's, so the format test below holds for new
    // channels as well.
    for (const auto& colour : colours)
        if (!m_known[colour.id]) add_channel(colour.name, m_bit_depth, m_bit_type);
    const ImageMapChannel* chosen[4] = {};
    // Names past the fourth are ignored. An empty or unknown name leaves its entry null, and that
    // colour is not copied.
    for (unsigned i = 0; i < 4 && i < names.get_count(); ++i)
        if (!names[i].is_empty()) chosen[i] = source.get_channel_by_name(names[i]);
    bool alpha_done = false;
    // The direct channel copy needs equal formats, equal tile sizes and no shift, so that tiles on
    // both sides cover the same pixels. Everything else goes through a buffer.
    if (m_bit_depth == source.m_bit_depth && m_bit_type == source.m_bit_type && m_tile_size == source.m_tile_size &&
        dx == 0 && dy == 0) {
        for (int i = 0; i < 4; ++i)
            if (chosen[i] && m_known[colours[i].id]) m_known[colours[i].id]->copy_from(*chosen[i], region, true);
        alpha_done = chosen[3] != nullptr;
    } else {
        // With a region, the shift is taken off the size so that the destination keeps the
        // region's right and bottom edges. For x 0, width 100 and dx 10, columns 0 to 89 are read
        // and land on 10 to 99.
        RUzuzVec4<int> rect;
        bool have = true;
        if (region)
            rect = RUzuzVec4<int>(region->x, region->y, region->z - dx, region->w - dy);
        else
            have = source_rectangle(source, rect);
        // A shift as large as the region leaves no width or height. Nothing is copied then, and
        // alpha_done stays false.
        if (have && rect.z > 0 && rect.w > 0) {
            const RUzuzVec4<int> destination(rect.x + dx, rect.y + dy, rect.z, rect.w);
            std::vector<unsigned char> scratch;
            for (int i = 0; i < 4; ++i)
                if (chosen[i] && m_known[colours[i].id])
                    copy_channel(*chosen[i], *m_known[colours[i].id], rect, destination, whole, scratch);
            alpha_done = chosen[3] != nullptr;
        }
    }
    // Reached without a copied alpha, this makes the target area opaque, so that colours from a
    // source without alpha do not keep stale or zero coverage.
    if (alpha_done || !m_known[CHANNEL_ALPHA]) return;
    RUzuzVec4<int> rect;
    if (region)
        rect = *region;
    else {
        const RUzuzBbox2<int> box = source.get_bounding_box();
        // A zero box means the source has no pixels, so there is no area to make opaque.
        if (is_zero_box(box)) return;
        rect = box_to_region(box);
    }
    m_known[CHANNEL_ALPHA]->fill_uniform_value(1.0f, RUzuzVec4<int>(rect.x + dx, rect.y + dy, rect.z, rect.w));
}

// Channels are paired by list position, not by name or id, and those beyond the shorter list are
// left alone. The region is in source coordinates; the destination is the same rectangle moved by
// dx and dy, with its size unchanged.
void ImageMap::copy_data(const ImageMap& source, int dx, int dy, const RUzuzVec4<int>* region)
{
    const bool whole = !region && dx == 0 && dy == 0;
    RUzuzVec4<int> rect;
    if (region)
        rect = *region;
    else if (!source_rectangle(source, rect))
        return;
    const RUzuzVec4<int> destination(rect.x + dx, rect.y + dy, rect.z, rect.w);
    // One buffer serves all channels; copy_channel resizes it for each pair.
    std::vector<unsigned char> scratch;
    const unsigned n = std::min(get_channel_count(), source.get_channel_count());
    for (unsigned i = 0; i < n; ++i)
        if (m_channels[i] && source.m_channels[i])
            copy_channel(*source.m_channels[i], *m_channels[i], rect, destination, whole, scratch);
}

void ImageMap::fill_clean_data(const ImageMap& source, const RUzuzVec4<int>& region)
{
    // Pairing by position needs equal channel counts, and the tile sizes must agree too; otherwise
    // the call quietly does nothing.
    if (get_channel_count() == 0 || get_channel_count() != source.get_channel_count() || m_tile_size != source.m_tile_size)
        return;
    for (unsigned i = 0; i < get_channel_count(); ++i)
        if (m_channels[i] && source.m_channels[i]) m_channels[i]->fill_clean_data(*source.m_channels[i], region);
}

// Makes this map a copy of the source's settings and channels, limited to the region if one is
// given. The old channels go first, and the settings are in place before any channel is built,
// because each new channel receives this map.
void ImageMap::init_from(const ImageMap& source, const RUzuzVec4<int>* region)
{
    // Without this test, remove_all_channels would empty the source before it is read.
    if (&source == this) return;
    remove_all_channels();
    m_depth = source.m_depth;
    m_bit_depth = source.m_bit_depth;
    // Eight-bit data is stored as integers whatever type the source states; fill_from applies the
    // same rule.
    m_bit_type = m_bit_depth == ImagePixel::BIT_DEPTH_8 ? ImagePixel::BIT_TYPE_INT : source.m_bit_type;
    m_tile_size = source.m_tile_size;
    m_one_clean_tile.store(source.m_one_clean_tile.load(std::memory_order_acquire), std::memory_order_release);
    m_u_repeat_mode = source.m_u_repeat_mode;
    m_v_repeat_mode = source.m_v_repeat_mode;
    for (const ImageMapChannel* from : source.m_channels) {
        if (!from) continue;
        // A match here is a channel made earlier in this loop, when the source lists the same
        // known id or name twice. The later one is then copied onto it instead of adding a
        // duplicate.
        ImageMapChannel* own = from->get_id() < KNOWN_CHANNEL_COUNT ? m_known[from->get_id()] : get_channel_by_name(from->get_name());
        if (own) {
            own->copy_from(*from, region, false);
            continue;
        }
        // The current list length is passed as the new channel's position, which holds because the
        // channel is added to the list before the next one is made.
        std::unique_ptr<ImageMapChannel> made(new ImageMapChannel(*this, *from, m_channels.get_count(), region));
        ImageMapChannel* channel = made.get();
        // m_owned keeps the channel alive, while m_channels holds only a plain pointer. That
        // pointer is taken beforehand, because made is null after the move.
        m_owned.push_back(std::move(made));
        m_channels.add(channel);
        set_known(channel);
    }
}

namespace {

// Fills one channel on a worker thread. The regions are copied, but the channel and the source are
// only referred to, so both must outlive the task; fill_from ensures this by waiting for
// completion.
class FillFromPoolTask : public SysThreadTask {
public:
    FillFromPoolTask(ImageMapChannel* channel, const ImageMapChannel& source, const RUzuzVec4<int>& a,
                     const RUzuzVec4<int>& b)
        : m_channel(channel), m_source(source), m_a(a), m_b(b)
    {
    }
    void run(const unsigned int&) override { m_channel->fill_from(m_source, m_a, m_b); }

private:
    ImageMapChannel* m_channel;
    const ImageMapChannel& m_source;
    RUzuzVec4<int> m_a, m_b;
};

} // namespace

void ImageMap::fill_from(const ImageMap& source, const RUzuzVec4<int>& a, const RUzuzVec4<int>& b, AppBase* app)
{
    // Equal regions need no resampling between them, so a plain copy limited to that region does
    // the job, without tasks.
    if (a == b) {
        init_from(source, &a);
        return;
    }
    // As in init_from, removing the channels of a map that is its own source would destroy the
    // input.
    if (&source == this) return;
    remove_all_channels();
    m_one_clean_tile.store(source.m_one_clean_tile.load(std::memory_order_acquire), std::memory_order_release);
    m_tile_size = source.m_tile_size;
    m_depth = source.m_depth;
    m_bit_depth = source.m_bit_depth;
    m_bit_type = m_bit_depth == ImagePixel::BIT_DEPTH_8 ? ImagePixel::BIT_TYPE_INT : source.m_bit_type;
    // The flag changes only while no task is running: it is cleared before the tasks are added and
    // set again after the wait. It ends up true whatever it was before.
    m_auto_check_uniformity = false;
    // Every channel is made here, in its slot, before the tasks run: each
    // task then writes its own channel only.
    for (const ImageMapChannel* from : source.m_channels) append_channel(from->get_name(), m_bit_depth, m_bit_type, from->get_id());
    {
        SysThreadTaskManager manager(app ? &app->get_thread_manager() : nullptr);
        for (unsigned i = 0; i < source.get_channel_count(); ++i)
            if (source.m_channels[i])
                manager.add_task(*new FillFromPoolTask(m_channels[i], *source.m_channels[i], a, b), true, true);
        // Must come before the flag is set again and before returning, since the tasks still use
        // the source and this map's channels.
        manager.wait_until_completed();
    }
    m_auto_check_uniformity = true;
}

void ImageMap::blit(const ImageMap& source, const RUzuzVec4<int>& region, const ImagePixel::BlitMode& mode)
{
    // Channels are matched by position, so maps with different channel counts are refused as a
    // whole rather than blitted in part.
    if (get_channel_count() == 0 || get_channel_count() != source.get_channel_count()) return;
    for (unsigned i = 0; i < get_channel_count(); ++i)
        if (m_channels[i] && source.m_channels[i]) m_channels[i]->blit(*source.m_channels[i], region, mode);
}

// Pairs channels by known id, so the two maps may differ in channel count and order. An id missing
// on either side is skipped, as are channels outside luminance to alpha.
void ImageMap::blit_visible(const ImageMap& source, const RUzuzVec4<int>& region, const ImagePixel::BlitMode& mode)
{
    for (int id = CHANNEL_LUMINANCE; id <= CHANNEL_ALPHA; ++id)
        if (m_known[id] && source.m_known[id]) m_known[id]->blit(*source.m_known[id], region, mode);
}

// Copies whole tiles: only the region's x and y matter, to pick the tile, while its size and the
// blit mode are ignored. False means the layouts differ or some channel had no such tile; other
// channels may have been copied by then. True is also returned when there was nothing to copy.
bool ImageMap::blit_bucket_aligned(const ImageMap& source, const RUzuzVec4<int>& region, const ImagePixel::BlitMode&)
{
    if (get_channel_count() != source.get_channel_count() || m_tile_size != source.m_tile_size) return false;
    if (get_channel_count() == 0 || !m_channels[0]) return true;
    // The index found in the first channel serves as list position in every channel of both maps,
    // so all of them must have created their tiles in the same order.
    const unsigned index = m_channels[0]->get_tile_index(region.x, region.y);
    if (index == NO_INDEX) return true;
    bool result = true;
    for (unsigned i = 0; i < get_channel_count(); ++i) {
        ImageMapChannel* to = m_channels[i];
        const ImageMapChannel* from = source.m_channels[i];
        if (to && from && index < to->get_tile_count() && index < from->get_tile_count())
            to->get_tile(index)->copy_buffer(from->get_tile(index));
        else
            result = false;
    }
    return result;
}

// Lifts each channel's pixels into a buffer, clears the old place and writes them back shifted.
// Every channel moves its own bounding box, so boxes may differ between channels.
void ImageMap::move_data(const int& dx, const int& dy)
{
    for (ImageMapChannel* channel : m_channels) {
        if (!channel || channel->is_bounding_box_empty()) continue;
        const RUzuzVec4<int> rect = box_to_region(channel->get_bounding_box());
        // Each channel in its own format.
        const short none = -1;
        ImageMapCtx ctx(*this, RUzuzVec4<int>(), 1, &none);
        // With no buffer passed in, create_buffer supplies one, which is handed back through
        // release_buffer below.
        unsigned char* buffer = channel->create_buffer(ctx, rect, nullptr);
        // Tested before clearing, so a channel whose pixels could not be read keeps them in place.
        if (!buffer) continue;
        // Clearing has to precede the fill, because the two places may overlap: moving columns 0
        // to 99 by 10 and clearing afterwards would wipe columns 10 to 99 of the result.
        channel->clear(rect, 0, true, true);
        channel->fill_tiles(buffer, RUzuzVec4<int>(rect.x + dx, rect.y + dy, rect.z, rect.w), false);
        ImageMapChannel::release_buffer(buffer);
    }
}

void ImageMap::make_half(ImageEvalContext& ctx, ImageMap& source, const RUzuzVec4<int>& region) const
{
    // Channels are paired by list position up to the shorter list; the rest are not touched.
    const unsigned n = std::min(get_channel_count(), source.get_channel_count());
    for (unsigned i = 0; i < n; ++i)
        if (m_channels[i] && source.m_channels[i]) m_channels[i]->make_half(ctx, *source.m_channels[i], region);
}

// Runs the callback over the known channels one after another in id order, on the calling thread's
// own loop, with the same ctx and user pointer. State behind user therefore carries over from
// channel to channel.
void ImageMap::process_visible(ImageMapCtx& ctx, ProcessFunc function, void* user, const RUzuzVec4<int>* region)
{
    for (int id = CHANNEL_LUMINANCE; id <= CHANNEL_ALPHA; ++id)
        if (m_known[id]) m_known[id]->process(ctx, function, user, region);
}

// ---- lookups --------------------------------------------------------------------

template <bool bilinear>
void ImageMap::lookup(ImageEvalContext& ctx, const MapEvalCtx& m, const float& x, const float& y,
                      const RUzuzVec4<int>& window, RUzuzVec4<float>& out, const ImagePixel::RepeatMode& u,
                      const ImagePixel::RepeatMode& v) const
{
    // Only an axis without repeat is tested, and both edges count as inside. In a window starting
    // at 0 with width 256, x = 256.0 is still looked up, while 256.5 gives zero in all four
    // components, alpha included.
    if ((u == ImagePixel::REPEAT_MODE_NONE && (x < float(window.x) || x > float(window.x) + float(window.z))) ||
        (v == ImagePixel::REPEAT_MODE_NONE && (y < float(window.y) || y > float(window.y) + float(window.w)))) {
        out = RUzuzVec4<float>(0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    auto read = [&](const ImageMapChannel* channel, float& value) {
        if (bilinear)
            channel->get_pixel_bilinear(ctx, x, y, window, value, u, v);
        else
            channel->get_pixel_nearest(ctx, x, y, window, value, u, v);
    };
    // An explicit selection writes only the components it names. Skipped ones keep the caller's
    // value, and alpha does not default to 1, so the caller should set out beforehand.
    if (m.channel_count != 0) {
        // Four components at most: out has no more.
        const unsigned n = std::min<unsigned>(m.channel_count, 4);
        for (unsigned i = 0; i < n && m.channels; ++i) {
            const uint32_t index = m.channels[i];
            if (index != NO_INDEX && index < get_channel_count() && m_channels[index]) read(m_channels[index], out[i]);
        }
        return;
    }
    if (m_depth == 3 || m_depth == 4) {
        // Cleared first so that a missing colour channel reads as 0 and not as whatever out held.
        out.x = out.y = out.z = 0.0f;
        if (m_known[CHANNEL_RED]) read(m_known[CHANNEL_RED], out.x);
        if (m_known[CHANNEL_GREEN]) read(m_known[CHANNEL_GREEN], out.y);
        if (m_known[CHANNEL_BLUE]) read(m_known[CHANNEL_BLUE], out.z);
    } else if (m_depth == 1 || m_depth == 2) {
        // Without a luminance channel a grey map reads black.
        out.x = 0.0f;
        if (m_known[CHANNEL_LUMINANCE]) read(m_known[CHANNEL_LUMINANCE], out.x);
        out.y = out.z = out.x;
    }
    // Inside the window a map without alpha is opaque, in contrast to the transparent zero
    // returned outside it.
    if (m_known[CHANNEL_ALPHA])
        read(m_known[CHANNEL_ALPHA], out.w);
    else
        out.w = 1.0f;
}

// This and get_pixel_bilinear both go through lookup, so the window test, channel choice and
// defaults stay the same for the two filters.
void ImageMap::get_pixel_nearest(ImageEvalContext& ctx, const MapEvalCtx& m, float x, float y,
                                 const RUzuzVec4<int>& window, RUzuzVec4<float>& out, const ImagePixel::RepeatMode& u,
                                 const ImagePixel::RepeatMode& v) const
{
    lookup<false>(ctx, m, x, y, window, out, u, v);
}

void ImageMap::get_pixel_bilinear(ImageEvalContext& ctx, const MapEvalCtx& m, const float& x, const float& y,
                                  const RUzuzVec4<int>& window, RUzuzVec4<float>& out, const ImagePixel::RepeatMode& u,
                                  const ImagePixel::RepeatMode& v) const
{
    lookup<true>(ctx, m, x, y, window, out, u, v);
}
