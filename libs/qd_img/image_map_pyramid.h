#pragma once
// ImageMapPyramid: the mip levels of one image and its filtered lookups.
// Level 0 is the image's own map; level L is a map of the same format at
// half the resolution of level L - 1, built on the first lookup that needs
// it. Lookups: nearest and bilinear on level 0, trilinear between two
// levels, EWA on level 0 and EWA between two levels.
//
// - Level geometry lives in the evaluation context (the canvas's windows
//   per level); the lookups use levels 0 to top, top = windows - 2 (0 with
//   fewer than two windows).
// - Texture coordinates run over [-0.5, 0.5]: x = W * (u + 0.5) and
//   y = H * (0.5 - v) on a level of visible size W x H.
// - Non-finite footprints take the top level; positions are wrapped or
//   clamped into the level before they become pixel indices.
//
// Concurrency: any number of threads look up at once, each with its own
// context. A change of the image (`mark_changed`, called by the canvas
// when it resets its clean-map counters) makes every level stale; the first
// lookup that meets a stale level rebuilds it once, into a new map made
// aside, and publishes it. Lookups keep the map they started with; a
// replaced map is freed once no lookup that could hold it is running. The
// level table never moves, so readers index it without the lock.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "qd_img/image_map.h"
#include "qd_img/image_pixel.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_resources/resource_object.h"
#include "qd_system/sys_lock.h"

class ImageCanvas;
class ImageEvalContext;
struct ImageMapPyramidTestAccess;

class ImageMapPyramid : public ResourceData {
public:
    CORE_DECLARE_CLASS(ImageMapPyramid, ResourceData)

    // Windows halve a 32-bit size: never more levels than this.
    static constexpr unsigned MAX_LEVELS = 32;
    enum DebugFlags : int { DEBUG_SHOW_LEVEL = 1, DEBUG_LOG_LEVELS = 2 };

    ImageMapPyramid();
    ImageMapPyramid(const ImageMapPyramid&) = delete;
    ImageMapPyramid& operator=(const ImageMapPyramid&) = delete;
    ~ImageMapPyramid() override;

    unsigned long long get_memory_size() const override;

    // Owner operations: no lookup may run meanwhile.
    void clear();
    // The map becomes level 0 (owned from then on).
    void set_map(std::unique_ptr<ImageMap> map);
    // A deep copy of other's levels and repeat modes.
    void copy_from(const ImageMapPyramid* other);
    // Keeps level 0 only (a level 0 must exist).
    void clear_mipmaps();
    void set_repeat_mode(const ImagePixel::RepeatMode& u, const ImagePixel::RepeatMode& v);
    const ImagePixel::RepeatMode& get_u_repeat_mode() const { return m_u_repeat_mode; }
    const ImagePixel::RepeatMode& get_v_repeat_mode() const { return m_v_repeat_mode; }

    // Levels built so far (level 0 included).
    unsigned get_count() const { return m_count.load(std::memory_order_acquire); }
    ImageMap* get_image() const { return get_map(); }
    ImageMap* get_map() const;
    // The map of a level, built or refreshed first; null for a level past
    // the context's windows.
    const ImageMap* get_map(ImageEvalContext& ctx, const unsigned& level) const;

    // Every built level is stale from now on; lookups rebuild each once.
    void mark_changed() { m_stamp.fetch_add(1, std::memory_order_seq_cst); }

    void get_pixel_nearest(const MapEvalCtx& m, ImageEvalContext& ctx, RUzuzVec4<float>& out) const;
    void get_pixel_bilinear(const MapEvalCtx& m, ImageEvalContext& ctx, RUzuzVec4<float>& out) const;
    void get_pixel_mipmap_trilinear(const MapEvalCtx& m, ImageEvalContext& ctx, RUzuzVec4<float>& out,
                                    const int& debug_flags);
    void get_pixel_ewa(const MapEvalCtx& m, ImageEvalContext& ctx, RUzuzVec4<float>& out,
                       const double& skew_correction, const int& debug_flags);
    void get_pixel_mipmap_ewa(const MapEvalCtx& m, ImageEvalContext& ctx, RUzuzVec4<float>& out,
                              const double& skew_correction, const int& debug_flags);

    // The EWA weights: G[i] = exp(-2 i / 127) - exp(-2).
    static const std::array<float, 128>& get_ewa_weights();

private:
    friend class ImageCanvas;
    friend struct ImageMapPyramidTestAccess;

    // One published map of a level: the map and its serial, which
    // contexts compare to know their cached tiles are still its own.
    struct Version {
        std::unique_ptr<ImageMap> map;
        uint64_t serial = 0;
    };
    struct Level {
        SysThreadLock lock;  // one per level, kept for the level's owner
        std::atomic<Version*> current{nullptr};
        std::unique_ptr<Version> owned;    // the published version; changed under m_lock
        std::atomic<uint64_t> stamp{0};    // the change it was built for
    };
    // Lookups in flight, by epoch parity, spread over lines by thread id.
    struct alignas(64) ReaderStripe {
        std::atomic<int64_t> readers[2] = {0, 0};
    };
    static constexpr unsigned READER_STRIPES = 16;
    class ReadGuard;

    void create_mipmap(ImageEvalContext& ctx, const unsigned& level) const;
    void update_mipmap(ImageEvalContext& ctx, const unsigned& level) const;
    // Brings levels 1 to `level` up to the current change, building the
    // missing ones; under m_lock.
    void build_locked(ImageEvalContext& ctx, const unsigned& level, const uint64_t& stamp) const;
    // The map of a level for ctx, after level access; null past the windows.
    const ImageMap* level_map(ImageEvalContext& ctx, const unsigned& level) const;
    std::unique_ptr<Version> make_version(std::unique_ptr<ImageMap> map) const;
    // Frees the maps replaced two epochs ago when their lookups are gone;
    // under m_lock.
    void try_reclaim_locked() const;
    void destroy_levels();
    // One level's EWA: its map, centre, ellipse and pixel window.
    struct EwaWindow {
        const ImageMap* map = nullptr;
        unsigned level = 0;
        double cx = 0, cy = 0;
        float A = 0, B = 0, C = 0;
        RUzuzVec4<int> window;
    };
    void compute_ewa(const MapEvalCtx& m, const unsigned& level, float x, float y, float a_u, float a_v, float b_u,
                     float b_v, ImageEvalContext& ctx, RUzuzVec4<float>& out, const bool&);
    // False when the level has no map or the window no pixel.
    bool ewa_setup(const MapEvalCtx& m, const unsigned& level, float x, float y, float a_u, float a_v, float b_u,
                   float b_v, ImageEvalContext& ctx, EwaWindow& e) const;
    // Adds the weighted window to out and normalises it.
    void ewa_filter(const MapEvalCtx& m, const EwaWindow& e, ImageEvalContext& ctx, RUzuzVec4<float>& out) const;
    // The pixel window of one EWA axis: first index and width, at most 8.
    static void ewa_window(const double& centre, const double& extent, int& first, int& width);
    void level0_lookup(const MapEvalCtx& m, ImageEvalContext& ctx, RUzuzVec4<float>& out, const bool& bilinear) const;
    unsigned top_level(const ImageEvalContext& ctx) const;
    float show_level(const float& lod) const;

    mutable std::array<std::atomic<Level*>, MAX_LEVELS> m_levels{};
    mutable std::vector<std::unique_ptr<Level>> m_owned;  // under m_lock
    mutable std::atomic<unsigned> m_count{0};
    ImagePixel::RepeatMode m_u_repeat_mode = ImagePixel::REPEAT_MODE_CLAMP;
    ImagePixel::RepeatMode m_v_repeat_mode = ImagePixel::REPEAT_MODE_CLAMP;
    std::atomic<uint64_t> m_stamp{1};
    mutable std::atomic<uint64_t> m_serial{0};
    mutable std::atomic<uint64_t> m_epoch{0};
    mutable std::array<ReaderStripe, READER_STRIPES> m_stripes{};
    mutable std::vector<std::unique_ptr<Version>> m_retired[2];  // by epoch parity, under m_lock
    mutable SysThreadLock m_lock;
};
