// Canvas resizing: each destination pixel is one lookup of the source at
// the pixel's centre, with a footprint of one destination pixel, through
// the source's pyramid. All workers read the source with thread index 0:
// the source does not change during a resize, and a level is published
// only once it is complete, so sharing the counter is safe.

#include <algorithm>

#include "qd_appcore/app_base.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_eval_context.h"
#include "qd_img/image_map_pyramid.h"
#include "qd_img/image_process.h"

namespace {

// A value other than these three selects the EWA lookup in SourceSampler::sample.
enum Filter { FILTER_NEAREST = 0, FILTER_BILINEAR = 1, FILTER_TRILINEAR = 2 };

bool same_window(const RUzuzVec4<int>& a, const RUzuzVec4<int>& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// One part's lookups of the source.
class SourceSampler {
public:
    SourceSampler(const ImageCanvas* source, const int& filter, const RUzuzVec4<int>& window, const bool& visible)
        : m_source(source), m_filter(filter), m_window(window)
    {
        // The tests run left to right, so the source is known to be non-null before it is asked
        // for anything.
        m_readable = source && source->get_pyramid() && source->get_map() && source->get_width() > 0 &&
                     source->get_height() > 0;
        if (!m_readable) return;
        // Each part makes its own context, because a context serves one thread at a time.
        m_ctx = std::make_unique<ImageEvalContext>(*source, 0);
        // Lookups then take the visible frame as the extent of the data. A sync that found a new
        // canvas generation would put the data windows back, so this relies on the source staying
        // unchanged.
        if (visible) m_ctx->set_data_windows(source->get_visible_windows());
        // The size of one destination pixel in u and v: 0.005 for a window 200 wide.
        m_su = 1.0f / float(window.z);
        m_sv = 1.0f / float(window.w);
    }

    // Source values at destination pixel (X, Y); zeros for a source
    // without pixels.
    void sample(const int& X, const int& Y, MapEvalCtx& m, RUzuzVec4<float>& out) const
    {
        // Leaves `out` as it was; the zeros are the ones both callers start their value with.
        if (!m_readable) return;
        // Coordinates here are centred on 0, with v pointing up. For a 200 by 100 destination,
        // pixel (0, 0) gives u = -0.4975 and v = 0.495.
        const float u = float((double(X) + 0.5) * double(m_su) - 0.5);
        const float v = float(0.5 - (double(Y) + 0.5) * double(m_sv));
        m.u = u;
        m.v = v;
        m.du_dx = m_su;
        m.du_dy = 0.0;
        m.dv_dx = 0.0;
        m.dv_dy = m_sv;
        // A bias of 1 leaves the level to the footprint (0 would force the
        // coarsest level onto every pixel).
        m.lod_bias = 1.0;
        ImageMapPyramid* pyramid = m_source->get_pyramid();
        const ImageMap* map = m_source->get_map();
        const ImagePixel::RepeatMode um = pyramid->get_u_repeat_mode(), vm = pyramid->get_v_repeat_mode();
        if (m_filter == FILTER_NEAREST || m_filter == FILTER_BILINEAR) {
            const RUzuzVec4<int>& level0 = *m_source->get_visible_windows()[0];
            // Back from centred coordinates to source pixels, with y pointing down again: u =
            // -0.4975 on a source 100 wide gives x = 0.25.
            float x = float(level0.z) * (u + 0.5f);
            float y = float(level0.w) * (1.0f - (v + 0.5f));
            // The context's tile cache is addressed by the current level, so the level must be set
            // before the map reads through it.
            m_ctx->set_current_level(0);
            const RUzuzVec4<int>& window = *m_ctx->get_data_windows()[0];
            if (m_filter == FILTER_NEAREST) {
                map->get_pixel_nearest(*m_ctx, m, x, y, window, out, um, vm);
            } else {
                // Pixel centres lie at half positions, so the shift makes whole numbers fall on
                // centres. An x of 0.25 becomes -0.25, between pixels -1 and 0, and the repeat
                // mode settles what lies outside.
                x -= 0.5f;
                y -= 0.5f;
                map->get_pixel_bilinear(*m_ctx, m, x, y, window, out, um, vm);
            }
        } else if (m_filter == FILTER_TRILINEAR) {
            pyramid->get_pixel_mipmap_trilinear(m, *m_ctx, out, 0);
        } else {
            // Narrows the footprint to two thirds, 0.005 becoming about 0.0033. The derivatives
            // are set anew in each call, so the factor does not build up from pixel to pixel.
            m.du_dx *= 0.6666666666666666;
            m.dv_dy *= 0.6666666666666666;
            pyramid->get_pixel_ewa(m, *m_ctx, out, 0.0, 0);
        }
    }

private:
    const ImageCanvas* m_source;
    int m_filter;
    RUzuzVec4<int> m_window;
    bool m_readable = false;
    // `sample` is const but changes the level and the tile cache through this pointer, so threads
    // must not share a sampler.
    std::unique_ptr<ImageEvalContext> m_ctx;
    float m_su = 1.0f, m_sv = 1.0f;
};

bool resize_visible_part(ImageProcess::CanvasTileBuffers* buffers, void* user)
{
    const int filter = static_cast<int>(static_cast<const float*>(user)[0]);
    const SourceSampler sampler(buffers->source, filter, buffers->window, true);
    MapEvalCtx m;
    RUzuzVec4<float> value(0.0f, 0.0f, 0.0f, 0.0f);
    for (int r = 0; r < buffers->height; ++r)
        for (int c = 0; c < buffers->width; ++c) {
            sampler.sample(buffers->x + c, buffers->y + r, m, value);
            // Buffers hold this part only, row by row from its own corner: in a part 10 wide, c =
            // 3 and r = 2 is element 23.
            const size_t at = size_t(c) + size_t(r) * size_t(buffers->width);
            if (buffers->red) buffers->red[at] = value.x;
            if (buffers->green) buffers->green[at] = value.y;
            if (buffers->blue) buffers->blue[at] = value.z;
            if (buffers->alpha) buffers->alpha[at] = value.w;
            // Luminance takes the first component as it is, not a weighted sum of red, green and
            // blue.
            if (buffers->luminance) buffers->luminance[at] = value.x;
        }
    return true;
}

bool resize_channel_part(ImageProcess::CanvasTileBuffers* buffers, void* user)
{
    const float* values = static_cast<const float*>(user);
    const int filter = static_cast<int>(values[0]);
    // One lookup returns four floats, so a call handles a run of at most four channels. With first
    // = 4 and count = 3, channels 4, 5 and 6 arrive in value[0] to value[2].
    const unsigned first = static_cast<unsigned>(values[2]), count = std::min(4u, static_cast<unsigned>(values[3]));
    const SourceSampler sampler(buffers->source, filter, buffers->window, false);
    // The context m keeps a pointer to this array, so the array has to live as long as the loop
    // below.
    uint32_t channels[4] = {first, first + 1, first + 2, first + 3};
    MapEvalCtx m;
    m.channel_count = count;
    m.channels = channels;
    RUzuzVec4<float> value(0.0f, 0.0f, 0.0f, 0.0f);
    for (int r = 0; r < buffers->height; ++r)
        for (int c = 0; c < buffers->width; ++c) {
            sampler.sample(buffers->x + c, buffers->y + r, m, value);
            const size_t at = size_t(c) + size_t(r) * size_t(buffers->width);
            for (unsigned k = 0; k < count; ++k)
                if (first + k < buffers->channel_count && buffers->channel_buffers[first + k])
                    buffers->channel_buffers[first + k][at] = value[k];
        }
    return true;
}

} // namespace

void ImageCanvas::resize(const ImageCanvas& source, ImageCanvas& destination, const int& width, const int& height,
                         int filter)
{
    // Source and destination must differ, because the new windows are set before the source is
    // read. Resizing a canvas onto itself changes nothing, not even its size.
    if (&source == &destination) return;
    if (source.get_width() == 0 || source.get_height() == 0) {
        RUzuzVec4<int> window;
        {
            // set_windows_locked expects the lock to be held; it is let go before the canvas is
            // cleared.
            SysThreadLockGuard<SysThreadLockRecursive> guard(*destination.m_lock);
            window = RUzuzVec4<int>(destination.get_x(), destination.get_y(), width, height);
            destination.set_windows_locked(window, window);
        }
        destination.clear(window, nullptr, 0);
        return;
    }
    // At equal size the pixels are copied without filtering.
    if (width == source.get_width() && height == source.get_height()) {
        destination.create_from(source, 0, 0, nullptr, nullptr);
        return;
    }
    {
        SysThreadLockGuard<SysThreadLockRecursive> guard(*destination.m_lock);
        const float rx = float(width) / float(source.get_width()), ry = float(height) / float(source.get_height());
        // The origin scales with the size, because sampling maps coordinates by ratio alone. A
        // source at x = 10 and 100 wide, resized to 200, starts at x = 20. Fractions are cut
        // towards zero.
        const RUzuzVec4<int> window(int(float(source.get_x()) * rx), int(float(source.get_y()) * ry), width, height);
        destination.set_windows_locked(window, window);
    }
    ImageMap* map = destination.get_map();
    // The destination has its new windows by now, but gets neither pixels nor metadata.
    if (!map) return;
    ImageProcess::ProcessParameters parameters;
    parameters.visible_mode = true;
    parameters.region = *destination.get_data_windows()[0];
    parameters.window = destination.get_visible_window();
    parameters.callback = resize_visible_part;
    parameters.user[0] = static_cast<float>(filter);
    map->create_tiles(parameters.region, false);
    ImageProcess::apply_canvas(*map, source, parameters, true, nullptr, nullptr);
    destination.finalize(true);
    destination.m_meta_data = source.m_meta_data;
}

void ImageCanvas::resize(const ImageCanvas& source, ImageCanvas& destination, ImageCanvas::ResizeOptions options,
                         AppBase* application)
{
    if (&source == &destination) return;
    // Made after the self-resize test, so the remaining paths all reach the single destroy at the
    // end.
    AppProgressBar* progress =
        application ? application->create_progress_bar(CoreString("Resizing canvas..."), false, false) : nullptr;
    if (source.get_width() == 0 || source.get_height() == 0) {
        destination.set_canvas(options.canvas_window, &options.data_window);
        destination.clear(options.canvas_window, &options.data_window, 0);
    } else if (same_window(source.get_visible_window(), options.canvas_window) &&
               same_window(source.get_data_window(), options.data_window)) {
        // With both windows equal this is a plain copy, and the filter, region and format options
        // are not consulted.
        destination.create_from(source, 0, 0, nullptr, nullptr);
    } else if (ImageMap* from = source.get_map()) {
        // A source that has a size but no map matches none of the branches, which leaves the
        // destination as it was.
        destination.set_canvas(options.canvas_window, &options.data_window);
        // init below reads the tile size, and perhaps the format, from the destination's map, so
        // there has to be one.
        if (!destination.get_map()) destination.ensure_pyramid().set_map(std::make_unique<ImageMap>(64));
        ImageMap* map = destination.get_map();
        const bool keep = options.keep_destination_format;
        // Only the bit depth and type can be kept; the depth comes from the source and the tile
        // size from the destination in either case.
        map->init(from->get_depth(), keep ? map->get_bit_depth() : from->get_bit_depth(),
                  keep ? map->get_bit_type() : from->get_bit_type(), static_cast<int>(map->get_tile_size()));
        RUzuzVec4<int> region = *destination.get_data_windows()[0];
        if (const RUzuzVec4<float>* r = options.region) {
            const RUzuzVec4<int>& cw = options.canvas_window;
            const float W = float(cw.z), H = float(cw.w), X = float(cw.x), Y = float(cw.y);
            // The option gives fractions of the canvas window, and adding 0.5 rounds non-negative
            // values to the nearest pixel. For a window (0, 0, 200, 100), the region (0.25, 0.5,
            // 0.5, 0.5) becomes (50, 50, 100, 50).
            region = RUzuzVec4<int>(int(W * r->x + X + 0.5f), int(H * r->y + Y + 0.5f), int(W * r->z + 0.5f),
                                    int(H * r->w + 0.5f));
        }
        ImageProcess::ProcessParameters parameters;
        parameters.visible_mode = false;
        parameters.region = region;
        parameters.window = destination.get_visible_window();
        parameters.callback = resize_channel_part;
        parameters.user[0] = static_cast<float>(options.filter);
        map->copy_channel_list(*from);
        // The channel list has just changed, and contexts size their tile cache by channel count,
        // so they must notice.
        destination.bump_generation();
        map->create_tiles(region, false);
        ImageProcess::apply_canvas(*map, source, parameters, true, application, progress);
        destination.finalize(true);
        destination.m_meta_data = source.m_meta_data;
    }
    if (progress) progress->destroy();
}
