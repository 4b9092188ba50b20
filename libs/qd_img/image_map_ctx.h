#pragma once
// ImageMapCtx: scratch float buffers for reads and writes of tiles, one of
// T x T floats per channel of an image (by channel index), reused tile
// after tile. One thread at a time uses a context. A copy is an empty
// context (no image, no buffers); contexts are not assigned.

#include <cstdint>
#include <memory>

#include "qd_base/core_string.h"
#include "qd_math/ruzuz_vec.h"

class ImageMap;

class ImageMapCtx {
public:
    // No operation depends on a mode; callers name what they intend.
    enum Mode { MODE_READ = 0, MODE_WRITE = 1, MODE_RANDOM = 2 };

    // A zeroed buffer for every channel; window zero.
    explicit ImageMapCtx(const ImageMap& image);
    // Buffers for the first `count` entries of `channels` (indices at or
    // beyond the channel count are ignored), or for channels 0 to count - 1
    // without a list; count 0 means every channel.
    ImageMapCtx(const ImageMap& image, const RUzuzVec4<int>& window, const unsigned& count, const short* channels);
    ImageMapCtx(const ImageMapCtx& other);
    ImageMapCtx& operator=(const ImageMapCtx&) = delete;
    ~ImageMapCtx();

    // Entries: the image's channel count.
    unsigned get_count() const { return m_count; }
    // T^2.
    unsigned get_buffer_size() const { return m_buffer_size; }
    // The buffer of a channel index; null when none was made.
    float* get_buffer(const unsigned& index) const { return index < m_count ? m_buffers[index].get() : nullptr; }
    const RUzuzVec4<int>& get_window() const { return m_window; }
    const ImageMap* get_image() const { return m_image; }

    // "MODE_READ", "MODE_WRITE", "MODE_RANDOM", else "MODE_UNKNOWN".
    static CoreString get_mode_name(const Mode& mode);

private:
    void make_buffer(const unsigned& index);

    RUzuzVec4<int> m_window;
    unsigned m_count = 0;
    std::unique_ptr<std::unique_ptr<float[]>[]> m_buffers;
    unsigned m_buffer_size = 0;
    const ImageMap* m_image = nullptr;
};
