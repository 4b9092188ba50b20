/*
 * Sets up and refreshes the state with which one thread reads a pyramid. The constructors pick a
 * clean-map counter and size the tile cache, which needs the channel count and visible windows to
 * be set first. Tile reads and writes then go through `slot_of`, which finds the row of the
 * current level. `sync` and `bind_level` discard cached tiles after the canvas or a level's map
 * was replaced; a context made from parts has no canvas, so `sync` leaves it alone.
 */
#include "qd_img/image_eval_context.h"

#include "qd_img/image_canvas.h"
#include "qd_img/image_map_pyramid.h"

ImageEvalContext::ImageEvalContext(const ImageMapPyramid* image, CoreAtomic32* clean_maps,
                                   const unsigned& clean_map_count, const unsigned& thread_id,
                                   const WindowList& visible_windows, const WindowList& data_windows,
                                   const unsigned& channel_count)
    : m_channel_count(channel_count != 0 ? channel_count : 1),
      m_thread_id(thread_id),
      m_image(image),
      m_visible_windows(&visible_windows),
      m_data_windows(data_windows)
{
    if (clean_maps && thread_id < clean_map_count) {
        m_clean_map = clean_maps + thread_id;
    } else {
        m_own_clean_map = std::make_unique<CoreAtomic32>();
        m_clean_map = m_own_clean_map.get();
    }
    init_last_accessed_tiles();
}

ImageEvalContext::ImageEvalContext(const ImageCanvas& canvas, const unsigned& thread_id)
    : m_thread_id(thread_id), m_canvas(&canvas)
{
    const CoreAtomic32* counters = canvas.get_clean_maps();
    if (counters && thread_id < canvas.get_clean_map_count()) {
        // The canvas is const to its readers, yet a thread's counter moves while it reads, hence
        // the cast.
        m_clean_map = const_cast<CoreAtomic32*>(counters) + thread_id;
    } else {
        m_own_clean_map = std::make_unique<CoreAtomic32>();
        m_clean_map = m_own_clean_map.get();
    }
    take_canvas_parts();
}

void ImageEvalContext::take_canvas_parts()
{
    // Read before the windows: if the canvas changes in between, the older number makes the next
    // sync take them again.
    m_generation = m_canvas->get_window_generation();
    m_image = m_canvas->get_pyramid();
    m_visible_windows = &m_canvas->get_visible_windows();
    m_data_windows = m_canvas->get_data_windows();
    const ImageMap* map = m_image ? m_image->get_map() : nullptr;
    m_channel_count = map && map->get_channel_count() != 0 ? map->get_channel_count() : 1;
    // Emptied here as well, because init_last_accessed_tiles returns early when there are no
    // levels and would leave the old tiles.
    m_last_accessed_tiles = CoreArray<ImageMapTileHandle>();
    m_level_serials.clear();
    init_last_accessed_tiles();
}

void ImageEvalContext::sync()
{
    if (m_canvas && m_canvas->get_window_generation() != m_generation) take_canvas_parts();
}

void ImageEvalContext::bind_level(const unsigned& level, const uint64_t& serial)
{
    if (level >= m_level_serials.size()) {
        // Levels from 64 up are not tracked, so their cached tiles are not dropped here.
        if (level >= 64) return;
        m_level_serials.resize(level + 1, 0);
    }
    if (m_level_serials[level] == serial) return;
    m_level_serials[level] = serial;
    // With 4 channels, level 2 owns slots 8 to 11. The 64-bit arithmetic keeps a large level from
    // wrapping round to another row.
    const uint64_t first = uint64_t(m_channel_count) * level;
    for (uint64_t i = first; i < first + m_channel_count && i < m_last_accessed_tiles.get_count(); ++i)
        m_last_accessed_tiles[unsigned(i)] = ImageMapTileHandle();
}

ImageEvalContext::ImageEvalContext(const ImageEvalContext& other)
    : m_current_level(other.m_current_level),
      m_clean_map(other.m_clean_map),
      m_channel_count(other.m_channel_count),
      m_thread_id(other.m_thread_id),
      m_image(other.m_image),
      m_visible_windows(other.m_visible_windows),
      m_data_windows(other.m_data_windows),
      m_canvas(other.m_canvas),
      m_generation(other.m_generation)
{
    // A counter of the other context's own is not shared: it dies with it.
    if (other.m_own_clean_map) {
        // The copy starts from the value the other counter has now, and the two then move
        // independently.
        m_own_clean_map = std::make_unique<CoreAtomic32>(other.m_own_clean_map->get());
        m_clean_map = m_own_clean_map.get();
    }
    init_last_accessed_tiles();
}

ImageEvalContext::~ImageEvalContext() = default;

void ImageEvalContext::set_data_windows(const WindowList& windows)
{
    // The argument may be this context's own list, handed out by get_data_windows.
    if (&windows != &m_data_windows) m_data_windows = windows;
}

float* ImageEvalContext::get_scratch_buffer()
{
    // Zeroed only when made; later calls return whatever the last use left in it.
    if (!m_scratch) m_scratch = std::make_unique<float[]>(SCRATCH_FLOAT_COUNT);
    return m_scratch.get();
}

void ImageEvalContext::init_last_accessed_tiles()
{
    const unsigned levels = m_visible_windows ? m_visible_windows->get_count() : 0;
    if (m_channel_count == 0 || levels == 0) return;
    m_last_accessed_tiles = CoreArray<ImageMapTileHandle>();
    m_last_accessed_tiles.set_count(m_channel_count * levels);
}

bool ImageEvalContext::slot_of(const unsigned& index, unsigned& slot) const
{
    // Tested apart from the slot range: with 4 channels, index 4 on level 0 would otherwise land
    // on channel 0 of level 1.
    if (index >= m_channel_count) return false;
    const uint64_t at = uint64_t(index) + uint64_t(m_channel_count) * m_current_level;
    if (at >= m_last_accessed_tiles.get_count()) return false;
    slot = static_cast<unsigned>(at);
    return true;
}

ImageMapTileHandle ImageEvalContext::get_last_accessed_tile(const unsigned& index) const
{
    unsigned slot;
    return slot_of(index, slot) ? m_last_accessed_tiles[slot] : ImageMapTileHandle();
}

void ImageEvalContext::set_last_accessed_tile(const unsigned& index, ImageMapTileHandle tile)
{
    unsigned slot;
    if (slot_of(index, slot)) m_last_accessed_tiles[slot] = tile;
}
