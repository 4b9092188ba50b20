/*
 * Opens members of tiles, channels and the factory to the tests through static functions that do
 * little more than build the handle or context a call needs. The other types set up what such
 * calls work on: a map is initialised first, channels are added to it, and a tile is then
 * initialised on one of those channels. Tiles come from the process-wide factory and return to it
 * when their holder is destroyed, so tests in one process share its pages and block lists.
 */
#pragma once
// Shared helpers of the image tests: access to the private tile and factory
// operations that channels use, a map with one channel per storage format,
// and tiles that go back to the factory.

#include <memory>
#include <vector>

#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_img/image_eval_context.h"
#include "qd_img/image_map_ctx.h"
#include "qd_img/image_map_tile.h"
#include "qd_img/image_tile_factory.h"

struct ImageMapTileTestAccess {
    static void init(ImageMapTile* tile, const ImageMapChannel* channel, const int& x, const int& y, const bool& dirty)
    {
        tile->init(channel, x, y, 0, dirty);
    }
    static void init_from(ImageMapTile* tile, const ImageMapChannel* channel, ImageMapTile* source,
                          const RUzuzVec4<int>* region)
    {
        // The raw source pointer is wrapped in a temporary handle that lives until this call has
        // returned.
        tile->init(channel, ImageMapTileHandle(source), region);
    }
    static bool copy_from(ImageMapTile* tile, ImageMapTile* source, const RUzuzVec4<int>* region)
    {
        return tile->copy_from(ImageMapTileHandle(source), region);
    }
    static void bicubic(const ImageMapTile* tile, const float& u, const float& v, float& out)
    {
        tile->get_bicubic_color(u, v, out);
    }
    static void fill_region_color(ImageMapTile* tile, const RUzuzVec4<int>& region, const float& value)
    {
        tile->fill_region_color(region, value);
    }
    static void reset_dirtiness_count(ImageMapTile* tile, const RUzuzVec4<int>& region)
    {
        tile->reset_dirtiness_count(region);
    }
};

// The functions that take an ImageEvalContext use the caller's, so its state carries over from
// call to call; create_buffer makes its own.
struct ImageMapChannelTestAccess {
    static unsigned char* create_buffer(const ImageMapChannel& channel, const RUzuzVec4<int>& region)
    {
        // The context is built from the channel's image, so the channel must belong to a map. It
        // ends with this function, while the buffer pointer is passed on to the caller.
        ImageMapCtx ctx(*channel.get_image());
        return channel.create_buffer(ctx, region, nullptr);
    }
    static unsigned dirty_pixel_count(const ImageMapChannel& channel, const RUzuzVec4<int>& region)
    {
        return channel.get_dirty_pixel_count(region);
    }
    static void fill_region_edges(ImageMapChannel& channel, ImageEvalContext& ctx, const RUzuzVec4<int>& region)
    {
        channel.fill_region_edges(ctx, region);
    }
    static void make_half(ImageMapChannel& channel, ImageEvalContext& ctx, ImageMapChannel& finer,
                          const RUzuzVec4<int>& region)
    {
        // The call is made on `channel`, and `finer` is only handed in; swapping the two would
        // reverse the direction of the reduction.
        channel.make_half(ctx, finer, region);
    }
    static float pixel_value(const ImageMapChannel& channel, const int& x, const int& y)
    {
        return channel.get_pixel_value(x, y);
    }
    static void set_clean_outside(ImageMapChannel& channel, const RUzuzVec4<int>& region)
    {
        channel.set_clean_outside(region);
    }
};

struct ImageTileFactoryTestAccess {
    // Goes through get_factory, so the first call may create the factory. The result is false when
    // the factory refuses the size, for example a new size once 1024 lists exist.
    static bool make_list(const unsigned& size) { return ImageTileFactory::get_factory()->get_list(size) != nullptr; }
};

namespace qd_img_test {

struct Format {
    ImagePixel::BitDepth depth;
    ImagePixel::BitType type;
    const char* name;
};

inline const std::vector<Format>& storage_formats()
{
    // Built once, on the first call, and shared afterwards. The order matters: FormatMap uses the
    // index as channel number, so index 2 is "c2", the half format.
    static const std::vector<Format> formats = {
        {ImagePixel::BIT_DEPTH_8, ImagePixel::BIT_TYPE_INT, "8-bit int"},
        {ImagePixel::BIT_DEPTH_16, ImagePixel::BIT_TYPE_INT, "16-bit int"},
        {ImagePixel::BIT_DEPTH_16, ImagePixel::BIT_TYPE_FLOAT, "half"},
        {ImagePixel::BIT_DEPTH_32, ImagePixel::BIT_TYPE_INT, "32-bit int"},
        {ImagePixel::BIT_DEPTH_32, ImagePixel::BIT_TYPE_FLOAT, "float"},
    };
    return formats;
}

// A map of tile size T with channel i in storage format i ("c0" ... "c4").
struct FormatMap {
    explicit FormatMap(const int& tile_size) : map(tile_size)
    {
        map.init(ImagePixel::DEPTH_RGBA, ImagePixel::BIT_DEPTH_32, ImagePixel::BIT_TYPE_FLOAT, tile_size);
        for (size_t i = 0; i < storage_formats().size(); ++i)
        {
            CoreString name("c");
            name += static_cast<int>(i);
            channels.push_back(map.add_channel(name, storage_formats()[i].depth, storage_formats()[i].type));
        }
    }
    ImageMap map;
    std::vector<ImageMapChannel*> channels;
};

// A map of one channel "r" with tile size ts (32-bit floats unless given).
struct OneChannel {
    explicit OneChannel(const int& ts, const ImagePixel::BitDepth& depth = ImagePixel::BIT_DEPTH_32,
                        const ImagePixel::BitType& type = ImagePixel::BIT_TYPE_FLOAT)
        : map(ts)
    {
        // The same depth and type go to the map and to its channel, so the two agree for any
        // format a test asks for.
        map.init(ImagePixel::DEPTH_RGBA, depth, type, ts);
        channel = map.add_channel("r", depth, type);
    }
    ImageMap map;
    ImageMapChannel* channel;
};

// A tile from the factory, initialised on a channel, given back when dropped.
class TestTile {
public:
    TestTile(const ImageMapChannel* channel, const int& x = 0, const int& y = 0, const bool& dirty = false)
        : m_tile(ImageTileFactory::get_factory()->allocate_tile())
    {
        // The factory hands out a tile as its last user left it, often the one this thread freed
        // last, so it must be initialised before anything reads it.
        ImageMapTileTestAccess::init(m_tile, channel, x, y, dirty);
    }
    // free_tile releases the sample buffer too, so a test need not free it first.
    ~TestTile() { ImageTileFactory::get_factory()->free_tile(m_tile); }
    // A copy would hold the same pointer and give the tile back twice.
    TestTile(const TestTile&) = delete;
    TestTile& operator=(const TestTile&) = delete;
    ImageMapTile* operator->() const { return m_tile; }
    ImageMapTile* get() const { return m_tile; }

private:
    ImageMapTile* m_tile;
};

} // namespace qd_img_test
