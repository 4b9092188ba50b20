#pragma once
// ImageIOTextureStream: filtered lookups on texture files read tile by tile
// into a memory-limited cache (OpenImageIO's texture system), the size of a
// texture file, and the cache's limit, invalidation and statistics. One
// stream per process, made on first use from any thread; lookups may run
// on many threads at once. The texture system stays the same for the life
// of the stream (shaders built on it keep using it): clearing empties it.

#include <OpenImageIO/oiioversion.h>

#include "qd_base/core_string.h"
#include "qd_math/ruzuz_vec.h"

OIIO_NAMESPACE_BEGIN
class TextureSystem;
OIIO_NAMESPACE_END

struct MapEvalCtx;

class ImageIOTextureStream {
public:
    static ImageIOTextureStream* get_texture_stream();
    static void destroy();

    ~ImageIOTextureStream();
    ImageIOTextureStream(const ImageIOTextureStream&) = delete;
    ImageIOTextureStream& operator=(const ImageIOTextureStream&) = delete;

    OIIO::TextureSystem* get_oiio_texture_system() const { return m_texture_system; }
    // Wraps and modes in the texture system's numbering; result takes four
    // floats without a channel list, else at least three or the list's count.
    bool evaluate(const CoreBasicString& file, MapEvalCtx& ctx, const int& s_wrap, const int& t_wrap,
                  const int& interpolation, const int& mip_mode, float* result);
    // Full width and height of the first sub-image; 0, 0 when unknown.
    RUzuzVec2<int> get_image_size(const CoreBasicString& file);

    // Megabytes.
    static float get_cache_size();
    static void set_cache_size(const double& megabytes);
    // Drops every cached file and re-applies the settings.
    void clear();
    void invalidate(const CoreBasicString& file);
    void invalidate_all(bool force);
    static CoreString get_stats(int level);
    static CoreString get_peak_cache_memory();
    // The cache's peak, in bytes.
    unsigned long long get_memory_size() const;

private:
    friend class ImageIOTextureStreamTestAccess;
    ImageIOTextureStream();
    void apply_settings();
    // The text after "Peak cache memory : " up to the line feed; empty without them.
    static CoreString peak_from_stats(const CoreString& stats);
    static unsigned long long bytes_from_text(const CoreString& text);

    OIIO::TextureSystem* m_texture_system;
    static float m_cache_size;
};
