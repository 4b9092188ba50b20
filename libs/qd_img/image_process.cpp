/*
 * Splits a region into parts that each lie inside one tile and queues a task per part, or per part
 * and group of up to four channels. A task fetches float buffers from the tiles that exist, calls
 * the callback, and reports the rectangle back to those tiles if it returns true. Tasks refer to a
 * shared block on the stack of the function that queued them, so that function has to be done with
 * its tasks before it returns. The canvas variant also drives the progress bar and holds the tile
 * factory's data lock while tasks are pending.
 */
#include "qd_img/image_process.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "qd_appcore/app_base.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_img/image_map_ctx.h"
#include "qd_img/image_map_tile.h"
#include "qd_img/image_tile_factory.h"
#include "qd_img/private/image_channel_util.h"
#include "qd_system/sys_thread_task.h"

using qd_img_detail::floor_div;

namespace {

// Position in map pixels; subtracting column or row times the tile size gives the position inside
// the tile.
struct Part {
    int x, y, width, height;
    int column, row;  // the tile the part lies in
};

// The parts of a region, tile by tile, rows from the top, columns from the left.
std::vector<Part> parts_of(const RUzuzVec4<int>& region, const int& ts)
{
    std::vector<Part> parts;
    if (region.z <= 0 || region.w <= 0 || ts <= 0) return parts;
    // In a region, z is the width and w the height. With 256-pixel tiles, x = -10 and width 300
    // span columns -1 to 1 and give parts of width 10, 256 and 34.
    const int c0 = floor_div(region.x, ts), c1 = floor_div(region.x + region.z - 1, ts);
    const int r0 = floor_div(region.y, ts), r1 = floor_div(region.y + region.w - 1, ts);
    for (int64_t r = r0; r <= r1; ++r)
        for (int64_t c = c0; c <= c1; ++c) {
            // Worked out in 64 bits because the far edge of the last tile can lie beyond the int
            // range even when the region does not.
            const int64_t x0 = std::max<int64_t>(c * ts, region.x), x1 = std::min<int64_t>((c + 1) * ts, int64_t(region.x) + region.z);
            const int64_t y0 = std::max<int64_t>(r * ts, region.y), y1 = std::min<int64_t>((r + 1) * ts, int64_t(region.y) + region.w);
            parts.push_back({int(x0), int(y0), int(x1 - x0), int(y1 - y0), int(c), int(r)});
        }
    return parts;
}

// One instance serves all tasks of a call. They pass the callback the same user array, so a
// callback that writes to it shares those writes with tasks that may be running at the same time.
struct InPlaceShared {
    ImageMapChannel* red;
    ImageMapChannel* green;
    ImageMapChannel* blue;
    ImageMapChannel* alpha;
    ImageMapChannel* luminance;
    ImageMap* map;
    ImageProcess::InPlaceProcessParameters parameters;
};

// The tile of a channel that holds the part, none made.
ImageMapTile* tile_of(const ImageMapChannel* channel, const Part& part)
{
    return channel ? channel->get_tile(part.x, part.y, nullptr, false).get_object() : nullptr;
}

class ProcessPoolTask : public SysThreadTask {
public:
    ProcessPoolTask(const Part& part, InPlaceShared& shared) : m_part(part), m_shared(shared) {}
    void run(const unsigned int&) override
    {
        ImageMapCtx ctx(*m_shared.map);
        const int ts = static_cast<int>(m_shared.map->get_tile_size());
        const int lx = m_part.x - m_part.column * ts, ly = m_part.y - m_part.row * ts;
        ImageMapChannel* channels[5] = {m_shared.luminance, m_shared.red, m_shared.green, m_shared.blue, m_shared.alpha};
        ImageMapTile* tiles[5];
        ImageProcess::TileBuffers buffers;
        // Must list the buffers in the same order as channels above, since index i ties channel,
        // tile and buffer together.
        float** slots[5] = {&buffers.luminance, &buffers.red, &buffers.green, &buffers.blue, &buffers.alpha};
        for (int i = 0; i < 5; ++i) {
            tiles[i] = tile_of(channels[i], m_part);
            // A missing channel or tile leaves its buffer null. The callback runs even if all five
            // are null, so it has to test each pointer it uses.
            if (tiles[i]) *slots[i] = tiles[i]->get_data(ctx, lx, ly, m_part.width, m_part.height);
        }
        buffers.width = m_part.width;
        buffers.height = m_part.height;
        if (m_shared.parameters.callback(&buffers, m_shared.parameters.user))
            for (ImageMapTile* tile : tiles)
                if (tile) tile->update_data(ctx, lx, ly, m_part.width, m_part.height);
    }

private:
    Part m_part;
    InPlaceShared& m_shared;
};

struct CanvasShared {
    const ImageCanvas* source;
    ImageMap* destination;
    ImageProcess::ProcessParameters parameters;
};

// Serves visible mode, where the callback gets the five named buffers while channel_buffers stays
// null and channel_count 0.
class MapProcessVisiblePoolTask : public SysThreadTask {
public:
    MapProcessVisiblePoolTask(const Part& part, CanvasShared& shared, AppProgressBar* progress)
        : m_part(part), m_shared(shared), m_progress(progress)
    {
    }
    void run(const unsigned int&) override
    {
        ImageMap& map = *m_shared.destination;
        ImageMapCtx ctx(map);
        const int ts = static_cast<int>(map.get_tile_size());
        const int lx = m_part.x - m_part.column * ts, ly = m_part.y - m_part.row * ts;
        ImageMapChannel* channels[5] = {map.get_red_channel(), map.get_green_channel(), map.get_blue_channel(),
                                        map.get_luminance_channel(), map.get_alpha_channel()};
        ImageProcess::CanvasTileBuffers buffers;
        float** slots[5] = {&buffers.red, &buffers.green, &buffers.blue, &buffers.luminance, &buffers.alpha};
        ImageMapTile* tiles[5];
        for (int i = 0; i < 5; ++i) {
            tiles[i] = tile_of(channels[i], m_part);
            if (tiles[i]) *slots[i] = tiles[i]->get_data(ctx, lx, ly, m_part.width, m_part.height);
        }
        fill(buffers, map);
        if (m_shared.parameters.callback(&buffers, m_shared.parameters.user))
            for (ImageMapTile* tile : tiles)
                if (tile) tile->update_data(ctx, lx, ly, m_part.width, m_part.height);
        // Counted whatever the callback returned, so that the steps add up to the number of tasks.
        if (m_progress) m_progress->increment();
    }
    void fill(ImageProcess::CanvasTileBuffers& buffers, const ImageMap& map) const
    {
        buffers.x = m_part.x;
        buffers.y = m_part.y;
        buffers.width = m_part.width;
        buffers.height = m_part.height;
        buffers.tile_size_x = buffers.tile_size_y = map.get_tile_size();
        buffers.window = m_shared.parameters.window;
        buffers.source = m_shared.source;
    }

protected:
    Part m_part;
    CanvasShared& m_shared;
    AppProgressBar* m_progress;
};

// Serves channel mode: one task handles up to four consecutive channels, passed through
// channel_buffers, and the named colour buffers stay null.
class MapProcessPoolTask : public MapProcessVisiblePoolTask {
public:
    MapProcessPoolTask(const Part& part, CanvasShared& shared, AppProgressBar* progress, const float user[4])
        : MapProcessVisiblePoolTask(part, shared, progress)
    {
        // A private copy is needed because apply_canvas overwrites the shared values for the next
        // group while this task may still be waiting.
        std::copy(user, user + 4, m_user);
    }
    void run(const unsigned int&) override
    {
        ImageMap& map = *m_shared.destination;
        const unsigned first = static_cast<unsigned>(m_user[2]), count = static_cast<unsigned>(m_user[3]);
        const unsigned channel_count = map.get_channel_count();
        std::vector<short> indices;
        for (unsigned i = first; i < first + count && i < channel_count; ++i) indices.push_back(static_cast<short>(i));
        ImageMapCtx ctx(map, m_shared.parameters.region, static_cast<unsigned>(indices.size()), indices.data());
        const int ts = static_cast<int>(map.get_tile_size());
        const int lx = m_part.x - m_part.column * ts, ly = m_part.y - m_part.row * ts;
        // Indexed by the channel's number in the map, not by its place in the group. With 6
        // channels the second group fills entries 4 and 5 and leaves 0 to 3 null. The array is
        // local to this run, so the callback must not keep its address.
        std::vector<float*> channel_buffers(channel_count, nullptr);
        std::vector<ImageMapTile*> tiles;
        for (const short& index : indices) {
            // Each channel's own tile at the part: channels need not have
            // made their tiles in the same order.
            ImageMapTile* tile = tile_of(map.get_channels()[unsigned(index)], m_part);
            tiles.push_back(tile);
            if (tile) channel_buffers[unsigned(index)] = tile->get_data(ctx, lx, ly, m_part.width, m_part.height);
        }
        // Unlike the visible task, this one skips the callback when no channel of the group has a
        // tile here, but the progress step below is still taken.
        const bool any = std::any_of(tiles.begin(), tiles.end(), [](ImageMapTile* t) { return t != nullptr; });
        if (any) {
            ImageProcess::CanvasTileBuffers buffers;
            buffers.channel_buffers = channel_buffers.data();
            buffers.channel_count = channel_count;
            fill(buffers, map);
            if (m_shared.parameters.callback(&buffers, m_user))
                for (ImageMapTile* tile : tiles)
                    if (tile) tile->update_data(ctx, lx, ly, m_part.width, m_part.height);
        }
        if (m_progress) m_progress->increment();
    }

private:
    float m_user[4];
};

bool must_stop(const bool& interruptible, AppBase* application)
{
    // Without an application there is nobody to ask, so the work is never interrupted.
    return interruptible && application && application->must_stop_evaluation();
}

} // namespace

bool ImageProcess::apply(ImageMap& map, InPlaceProcessParameters parameters, bool interruptible, AppBase* application)
{
    const std::vector<Part> parts = parts_of(parameters.region, static_cast<int>(map.get_tile_size()));
    // An empty region or a missing callback counts as success with nothing done.
    if (parts.empty() || !parameters.callback) return true;
    SysThreadTaskManager manager(application ? &application->get_thread_manager() : nullptr);
    InPlaceShared shared{map.get_red_channel(),   map.get_green_channel(),     map.get_blue_channel(),
                         map.get_alpha_channel(), map.get_luminance_channel(), &map, parameters};
    for (const Part& part : parts) {
        manager.add_task(*new ProcessPoolTask(part, shared), true, true);
        // Asked after each task is queued, so a stop noticed after the last part still returns
        // false.
        if (must_stop(interruptible, application)) {
            manager.shutdown();
            return false;
        }
    }
    // The tasks hold references to shared, so returning before they complete would leave them with
    // a dangling reference.
    manager.wait_until_completed();
    return true;
}

bool ImageProcess::apply_canvas(ImageMap& destination, const ImageCanvas& source, ProcessParameters& parameters,
                                bool interruptible, AppBase* application, AppProgressBar* progress)
{
    if (parameters.region.z <= 0 || parameters.region.w <= 0) return true;
    CanvasShared shared{&source, &destination, parameters};
    const std::vector<Part> parts = parts_of(parameters.region, static_cast<int>(destination.get_tile_size()));
    // Has to precede the progress and lock calls below, since this return undoes neither.
    if (!parameters.callback) return true;
    const unsigned channel_count = destination.get_channel_count();
    // Rounds up to whole groups: 4 channels make 1 group and 5 make 2. It must agree with the
    // steps of 4 in the queueing loop, or the progress total would be off.
    const unsigned groups = parameters.visible_mode ? 1 : (channel_count + 3) / 4;
    if (progress) {
        progress->detach_from_main_thread();
        progress->start();
        const size_t tasks = parts.size() * groups;
        // Three parts in two groups make 6 tasks, each worth 1/6. The test avoids dividing by zero
        // when a map in channel mode has no channels.
        if (tasks != 0) progress->set_increment(1.0f / static_cast<float>(tasks));
    }
    SysThreadTaskManager manager(application ? &application->get_thread_manager() : nullptr);
    ImageTileFactory* factory = ImageTileFactory::get_factory();
    // Taken before the first task is queued; both returns below release it.
    factory->lock_tile_data();
    for (const Part& part : parts) {
        if (parameters.visible_mode) {
            manager.add_task(*new MapProcessVisiblePoolTask(part, shared, progress), true, true);
        } else {
            for (unsigned first = 0; first < channel_count; first += 4) {
                // Changes only the copy inside shared, so the caller's parameters keep their
                // values. For 6 channels the pairs are (0, 4) and (4, 2).
                shared.parameters.user[2] = static_cast<float>(first);
                shared.parameters.user[3] = static_cast<float>(std::min(4u, channel_count - first));
                manager.add_task(*new MapProcessPoolTask(part, shared, progress, shared.parameters.user), true, true);
            }
        }
        if (must_stop(interruptible, application)) {
            manager.shutdown();
            factory->unlock_tile_data();
            if (progress) progress->finish();
            return false;
        }
    }
    // Polls instead of blocking so that the application's own thread can go on handling events.
    // Stop requests are no longer checked here, so from this point the result is true.
    while (manager.has_pending_tasks()) {
        manager.yield();
        if (application && application->is_app_thread()) application->check_for_events();
    }
    if (progress) progress->finish();
    factory->unlock_tile_data();
    return true;
}
