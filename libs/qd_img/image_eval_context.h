#pragma once
// ImageEvalContext: one thread's state for reading one canvas: the mip
// level being read or built, the per-level windows, the thread's clean-map
// counter (the highest level made current for the thread since the canvas
// last changed), the scratch buffer of EWA lookups and a cache of the tile
// last used per channel and level.
//
// - The cache has channel count x level count slots; slot (index + channel
//   count x level) serves channel `index` on `level`. Indices or levels
//   outside it read null and store nothing.
// - A thread index at or beyond the canvas's counters gets a counter of
//   the context's own, so it never reads past them.
// - One thread at a time uses a context. A copy keeps the level, counter,
//   image and windows, with an empty cache and no scratch buffer; contexts
//   are not assigned.
// - A context points into its canvas and must not outlive it. A context
//   made on a canvas notices when the canvas rebuilt its windows or
//   replaced its image (a generation count, checked by `sync`, which the
//   lookups call): it then takes the new windows and empties its cache.
// - Each level's cached tiles are tied to the map they came from (its
//   serial): a level whose map the pyramid replaced starts with an empty
//   cache row.

#include <cstdint>
#include <memory>
#include <vector>

#include "qd_base/core_atomic32.h"
#include "qd_base/core_vector.h"
#include "qd_img/image_map_tile_handle.h"
#include "qd_math/ruzuz_vec.h"

class ImageCanvas;
class ImageMapPyramid;

class ImageEvalContext {
public:
    typedef CoreVector<const RUzuzVec4<int>*> WindowList;
    static constexpr unsigned SCRATCH_FLOAT_COUNT = 8192;

    // From the canvas's parts: its pyramid, its counter array (one counter
    // per thread index), the visible-window list (kept by reference), the
    // data-window list (copied) and the channel count of its level-0 map
    // (1 without an image).
    ImageEvalContext(const ImageMapPyramid* image, CoreAtomic32* clean_maps, const unsigned& clean_map_count,
                     const unsigned& thread_id, const WindowList& visible_windows, const WindowList& data_windows,
                     const unsigned& channel_count);
    // On a canvas, for a thread index (its clean-map counter).
    ImageEvalContext(const ImageCanvas& canvas, const unsigned& thread_id);
    ImageEvalContext(const ImageEvalContext& other);
    ImageEvalContext& operator=(const ImageEvalContext&) = delete;
    ~ImageEvalContext();

    const ImageMapPyramid* get_image() const { return m_image; }
    unsigned get_thread_id() const { return m_thread_id; }
    unsigned get_channel_count() const { return m_channel_count; }
    const WindowList& get_visible_windows() const { return *m_visible_windows; }
    const WindowList& get_data_windows() const { return m_data_windows; }
    void set_data_windows(const WindowList& windows);
    // Takes the canvas's windows again when it rebuilt them (or replaced
    // its image) since this context last looked; no-op otherwise.
    void sync();
    // Ties a level's cache row to the map of that serial: a new serial
    // empties the row.
    void bind_level(const unsigned& level, const uint64_t& serial);

    const unsigned& get_current_level() const { return m_current_level; }
    void set_current_level(const unsigned& level) { m_current_level = level; }
    CoreAtomic32* get_clean_map_counter() const { return m_clean_map; }
    // 8192 floats, made on first use and kept.
    float* get_scratch_buffer();
    bool has_scratch_buffer() const { return m_scratch != nullptr; }

    ImageMapTileHandle get_last_accessed_tile(const unsigned& index) const;
    void set_last_accessed_tile(const unsigned& index, ImageMapTileHandle tile);
    const CoreArray<ImageMapTileHandle>& get_last_accessed_tiles() const { return m_last_accessed_tiles; }

private:
    void init_last_accessed_tiles();
    void take_canvas_parts();
    // The slot of a channel index on the current level, or false.
    bool slot_of(const unsigned& index, unsigned& slot) const;

    unsigned m_current_level = 0;
    CoreAtomic32* m_clean_map = nullptr;
    std::unique_ptr<CoreAtomic32> m_own_clean_map;
    std::unique_ptr<float[]> m_scratch;
    unsigned m_channel_count = 1;
    unsigned m_thread_id = 0;
    CoreArray<ImageMapTileHandle> m_last_accessed_tiles;
    const ImageMapPyramid* m_image = nullptr;
    const WindowList* m_visible_windows = nullptr;
    WindowList m_data_windows;
    const ImageCanvas* m_canvas = nullptr;
    uint32_t m_generation = 0;
    std::vector<uint64_t> m_level_serials;  // per level, the map its cache row serves
};
