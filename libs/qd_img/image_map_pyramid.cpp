/*
 * Keeps an image as a chain of ever smaller maps, builds the smaller ones on demand and filters
 * samples out of them. A lookup derives a level from the derivatives in MapEvalCtx and asks
 * level_map for it, which creates or refreshes levels under m_lock through build_locked. Reading
 * built levels takes no lock: pointers are published through atomics with the count stored last,
 * and a replaced map waits in m_retired until the epoch counts show that no reader can hold it.
 * Clearing the pyramid or setting its base map frees maps at once, so neither may overlap a
 * lookup.
 */
#include "qd_img/image_map_pyramid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "qd_base/core_log.h"
#include "qd_img/image_eval_context.h"
#include "qd_img/image_map_channel.h"
#include "qd_img/image_map_tile_tree.h"

CORE_IMPLEMENT_CLASS(ImageMapPyramid, ResourceData)

namespace {

// Falloff exp(-2q) for q from 0 to 1, lowered by exp(-2) so that it reaches zero at the rim of the
// ellipse: entry 0 is about 0.865, entry 64 about 0.230.
std::array<float, 128> make_ewa_weights()
{
    std::array<float, 128> g{};
    const double floor_value = std::exp(-2.0);
    for (int i = 0; i < 128; ++i) g[size_t(i)] = static_cast<float>(std::exp(-2.0 * i / 127.0) - floor_value);
    g[127] = 0.0f;
    return g;
}

// Built when the library loads, never freed.
const std::array<float, 128> s_ewa_weights = make_ewa_weights();

float length2(const float& x, const float& y)
{
    return x * x + y * y;
}

} // namespace

const std::array<float, 128>& ImageMapPyramid::get_ewa_weights()
{
    return s_ewa_weights;
}

// Marks a lookup in flight for the epoch it started in, so that a map it
// may hold is not freed under it.
class ImageMapPyramid::ReadGuard {
public:
    ReadGuard(const ImageMapPyramid& pyramid, const unsigned& thread_id)
        : m_stripe(pyramid.m_stripes[thread_id % READER_STRIPES])
    {
        // The epoch can move on between reading it and being counted, and try_reclaim_locked may
        // already have found this slot at zero. The second read catches that: the count is taken
        // back and the new epoch tried.
        for (;;) {
            m_epoch = pyramid.m_epoch.load(std::memory_order_seq_cst);
            m_stripe.readers[m_epoch & 1].fetch_add(1, std::memory_order_seq_cst);
            if (pyramid.m_epoch.load(std::memory_order_seq_cst) == m_epoch) break;
            m_stripe.readers[m_epoch & 1].fetch_sub(1, std::memory_order_seq_cst);
        }
    }
    // Release order puts the lookup's last reads of a map before a reclaim that sees the count at
    // zero and frees it.
    ~ReadGuard() { m_stripe.readers[m_epoch & 1].fetch_sub(1, std::memory_order_release); }
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;

private:
    ReaderStripe& m_stripe;
    uint64_t m_epoch = 0;
};

ImageMapPyramid::ImageMapPyramid() = default;

ImageMapPyramid::~ImageMapPyramid()
{
    clear();
}

unsigned long long ImageMapPyramid::get_memory_size() const
{
    unsigned long long size = sizeof(*this);
    const unsigned count = get_count();
    for (unsigned i = 0; i < count; ++i) {
        const Level* level = m_levels[i].load(std::memory_order_acquire);
        size += sizeof(Level);
        if (const Version* version = level->current.load(std::memory_order_acquire); version && version->map)
            size += version->map->get_memory_size();
    }
    return size;
}

// The caller holds m_lock. The slots are bare pointers to what m_owned frees, so they are emptied
// first. Retired versions go too, without a look at the reader counts.
void ImageMapPyramid::destroy_levels()
{
    m_count.store(0, std::memory_order_release);
    for (std::atomic<Level*>& level : m_levels) level.store(nullptr, std::memory_order_release);
    m_owned.clear();
    m_retired[0].clear();
    m_retired[1].clear();
}

void ImageMapPyramid::clear()
{
    SysThreadLockGuard<SysThreadLock> guard(m_lock, SysThreadLockBase::DURATION_MEDIUM);
    destroy_levels();
}

// Serials only grow, so two versions of this pyramid never share one, even when a new map lands at
// a freed map's address.
std::unique_ptr<ImageMapPyramid::Version> ImageMapPyramid::make_version(std::unique_ptr<ImageMap> map) const
{
    auto version = std::make_unique<Version>();
    version->map = std::move(map);
    version->serial = m_serial.fetch_add(1, std::memory_order_relaxed) + 1;
    return version;
}

// Takes ownership of the map as level 0. The old levels go in any case, so null leaves the pyramid
// empty.
void ImageMapPyramid::set_map(std::unique_ptr<ImageMap> map)
{
    SysThreadLockGuard<SysThreadLock> guard(m_lock, SysThreadLockBase::DURATION_MEDIUM);
    destroy_levels();
    if (!map) return;
    auto level = std::make_unique<Level>();
    level->owned = make_version(std::move(map));
    level->current.store(level->owned.get(), std::memory_order_release);
    m_levels[0].store(level.get(), std::memory_order_release);
    m_owned.push_back(std::move(level));
    // Stored last, so that whoever reads a count of 1 finds the slot and its version filled.
    m_count.store(1, std::memory_order_release);
}

// Only this pyramid's lock is held, so other must not change meanwhile.
void ImageMapPyramid::copy_from(const ImageMapPyramid* other)
{
    clear();
    if (!other) return;
    SysThreadLockGuard<SysThreadLock> guard(m_lock, SysThreadLockBase::DURATION_MEDIUM);
    m_u_repeat_mode = other->m_u_repeat_mode;
    m_v_repeat_mode = other->m_v_repeat_mode;
    const unsigned count = other->get_count();
    // The copies carry this pyramid's own stamp, so they count as current until m_stamp rises.
    const uint64_t stamp = m_stamp.load(std::memory_order_acquire);
    for (unsigned i = 0; i < count; ++i) {
        const Version* source = other->m_levels[i].load(std::memory_order_acquire)->current.load(std::memory_order_acquire);
        auto level = std::make_unique<Level>();
        level->owned = make_version(std::make_unique<ImageMap>(*source->map, true, nullptr));
        level->current.store(level->owned.get(), std::memory_order_release);
        level->stamp.store(stamp, std::memory_order_release);
        m_levels[i].store(level.get(), std::memory_order_release);
        m_owned.push_back(std::move(level));
        m_count.store(i + 1, std::memory_order_release);
    }
}

void ImageMapPyramid::clear_mipmaps()
{
    SysThreadLockGuard<SysThreadLock> guard(m_lock, SysThreadLockBase::DURATION_MEDIUM);
    if (get_count() == 0) return;
    // Moved out first, because destroy_levels would free the base map with its level. It returns
    // under a new serial.
    std::unique_ptr<ImageMap> kept = std::move(m_owned[0]->owned->map);
    destroy_levels();
    auto level = std::make_unique<Level>();
    level->owned = make_version(std::move(kept));
    level->current.store(level->owned.get(), std::memory_order_release);
    m_levels[0].store(level.get(), std::memory_order_release);
    m_owned.push_back(std::move(level));
    m_count.store(1, std::memory_order_release);
}

void ImageMapPyramid::set_repeat_mode(const ImagePixel::RepeatMode& u, const ImagePixel::RepeatMode& v)
{
    if (u == m_u_repeat_mode && v == m_v_repeat_mode) return;
    m_u_repeat_mode = u;
    m_v_repeat_mode = v;
    // The smaller levels were built with the old modes, so they are dropped and built again when
    // next asked for.
    clear_mipmaps();
    if (ImageMap* map = get_map()) map->set_repeat_mode(u, v);
}

ImageMap* ImageMapPyramid::get_map() const
{
    if (get_count() == 0) return nullptr;
    const Version* version = m_levels[0].load(std::memory_order_acquire)->current.load(std::memory_order_acquire);
    return version ? version->map.get() : nullptr;
}

// ---- level building --------------------------------------------------------

void ImageMapPyramid::try_reclaim_locked() const
{
    // Replaced versions are filed by the parity of the epoch they were replaced in. One retired in
    // epoch 4 goes to list 0; a reclaim at epoch 4 empties list 1 and moves on to 5, and only one
    // at epoch 5 can empty list 0.
    const uint64_t epoch = m_epoch.load(std::memory_order_seq_cst);
    const unsigned previous = unsigned((epoch + 1) & 1);
    // Gives up instead of waiting: the building thread may itself hold a ReadGuard and would wait
    // for its own count. The versions stay for a later build to free.
    for (const ReaderStripe& stripe : m_stripes)
        if (stripe.readers[previous].load(std::memory_order_seq_cst) != 0) return;
    // No lookup of the previous epoch runs: what was replaced then has no
    // reader left, and the current epoch's lookups all began after it was.
    m_retired[previous].clear();
    m_epoch.store(epoch + 1, std::memory_order_seq_cst);
}

// The caller holds m_lock. Goes from fine to coarse because each level is halved from the one
// before it, which must be current by then. Level 0 is the source and is not replaced here.
void ImageMapPyramid::build_locked(ImageEvalContext& ctx, const unsigned& level, const uint64_t& stamp) const
{
    const unsigned count = get_count();
    if (count == 0) return;
    const ImageMap* base = m_levels[0].load(std::memory_order_acquire)->current.load(std::memory_order_acquire)->map.get();
    // Building goes through a context of its own: its counter and tile
    // cache are not the reader's.
    ImageEvalContext build(this, nullptr, 0, ctx.get_thread_id(), ctx.get_visible_windows(), ctx.get_data_windows(),
                           base->get_channel_count());
    const ImageEvalContext::WindowList& data_windows = ctx.get_data_windows();
    bool replaced = false;
    for (unsigned i = 1; i <= level && i < MAX_LEVELS; ++i) {
        Level* existing = i < count ? m_levels[i].load(std::memory_order_acquire) : nullptr;
        // Another thread may have built this level while the caller waited for the lock, perhaps
        // for a newer stamp than the caller read; such a level stays.
        if (existing && existing->stamp.load(std::memory_order_acquire) >= stamp) continue;
        if (i >= data_windows.get_count()) break;
        ImageMap* finer = m_levels[i - 1].load(std::memory_order_acquire)->current.load(std::memory_order_acquire)->map.get();
        auto map = std::make_unique<ImageMap>(*base, false, nullptr);
        map->set_repeat_mode(m_u_repeat_mode, m_v_repeat_mode);
        build.set_current_level(i);
        map->make_half(build, *finer, *data_windows[i]);
        std::unique_ptr<Version> version = make_version(std::move(map));
        if (existing) {
            // Published aside; the old version waits for its readers.
            Version* fresh = version.get();
            // The epoch changes only under m_lock, so its parity holds here. The old version joins
            // the list before the new pointer is stored, and so stays alive for a lookup that has
            // just loaded it.
            m_retired[m_epoch.load(std::memory_order_seq_cst) & 1].push_back(std::move(existing->owned));
            existing->owned = std::move(version);
            existing->current.store(fresh, std::memory_order_seq_cst);
            existing->stamp.store(stamp, std::memory_order_release);
            replaced = true;
        } else {
            auto entry = std::make_unique<Level>();
            entry->owned = std::move(version);
            entry->current.store(entry->owned.get(), std::memory_order_release);
            entry->stamp.store(stamp, std::memory_order_release);
            m_levels[i].store(entry.get(), std::memory_order_release);
            m_owned.push_back(std::move(entry));
            m_count.store(i + 1, std::memory_order_release);
        }
    }
    if (replaced || !m_retired[0].empty() || !m_retired[1].empty()) try_reclaim_locked();
}

// Raises the thread's counter to `level` unless the image changed since
// `stamp` was read (then the counter is left at 0: the next lookup looks
// at the levels again).
static void raise_counter(CoreAtomic32* counter, const uint32_t& seen, const unsigned& level,
                          const std::atomic<uint64_t>& stamps, const uint64_t& stamp)
{
    if (!counter) return;
    uint32_t expected = seen;
    // A failed swap means the counter moved, so it is read again. The loop raises it but never
    // lowers it: with level 3, a counter at 1 becomes 3 and one at 5 stays.
    while (int32_t(expected) < int32_t(level)) {
        if (counter->compare_and_swap(expected, level)) break;
        expected = counter->get();
    }
    if (stamps.load(std::memory_order_seq_cst) != stamp) counter->set(0);
}

void ImageMapPyramid::create_mipmap(ImageEvalContext& ctx, const unsigned& level) const
{
    CoreAtomic32* counter = ctx.get_clean_map_counter();
    const uint32_t seen = counter ? counter->get() : 0;
    // Read before building: if the image changes during the build, the new levels keep the older
    // stamp and are found stale later.
    const uint64_t stamp = m_stamp.load(std::memory_order_seq_cst);
    {
        SysThreadLockGuard<SysThreadLock> guard(m_lock, SysThreadLockBase::DURATION_MEDIUM);
        build_locked(ctx, level, stamp);
    }
    // The build stops early when the data windows run out, and the counter must not claim a level
    // that does not exist.
    if (level < get_count()) raise_counter(counter, seen, level, m_stamp, stamp);
    advert_memory_changed();
}

void ImageMapPyramid::update_mipmap(ImageEvalContext& ctx, const unsigned& level) const
{
    CoreAtomic32* counter = ctx.get_clean_map_counter();
    const uint32_t seen = counter ? counter->get() : 0;
    if (int32_t(seen) >= int32_t(level)) return;
    const uint64_t stamp = m_stamp.load(std::memory_order_seq_cst);
    bool stale = false;
    const unsigned count = get_count();
    // Checked without the lock, which is taken only if some level is stale. The finer levels count
    // too, since the wanted one is derived from them.
    for (unsigned i = 1; i <= level && i < count; ++i)
        if (m_levels[i].load(std::memory_order_acquire)->stamp.load(std::memory_order_acquire) < stamp) stale = true;
    if (stale) {
        SysThreadLockGuard<SysThreadLock> guard(m_lock, SysThreadLockBase::DURATION_MEDIUM);
        build_locked(ctx, level, stamp);
    }
    raise_counter(counter, seen, level, m_stamp, stamp);
    if (stale) advert_memory_changed();
}

const ImageMap* ImageMapPyramid::level_map(ImageEvalContext& ctx, const unsigned& level) const
{
    if (level >= ctx.get_visible_windows().get_count() || level >= ctx.get_data_windows().get_count() ||
        level >= MAX_LEVELS || get_count() == 0)
        return nullptr;
    // A missing level is built along with the missing ones below it. An existing one is refreshed
    // only if the context has a counter that stands below the level; level 0 never is.
    if (level >= get_count())
        create_mipmap(ctx, level);
    else if (level > 0 && ctx.get_clean_map_counter() && int32_t(ctx.get_clean_map_counter()->get()) < int32_t(level))
        update_mipmap(ctx, level);
    if (level >= get_count()) return nullptr;
    // Loaded once, so that serial and map come from the same version even if a rebuild swaps it
    // meanwhile. The mipmap lookups hold a ReadGuard, which keeps that version alive.
    const Version* version = m_levels[level].load(std::memory_order_acquire)->current.load(std::memory_order_seq_cst);
    ctx.bind_level(level, version->serial);
    return version->map.get();
}

const ImageMap* ImageMapPyramid::get_map(ImageEvalContext& ctx, const unsigned& level) const
{
    ctx.sync();
    return level_map(ctx, level);
}

// ---- lookups ---------------------------------------------------------------

unsigned ImageMapPyramid::top_level(const ImageEvalContext& ctx) const
{
    // The last window is left out of the lookups: ten windows give levels 0 to 8.
    const unsigned n = ctx.get_visible_windows().get_count();
    return n >= 2 ? n - 2 : 0;
}

float ImageMapPyramid::show_level(const float& lod) const
{
    const unsigned p = get_count();
    // One built level: nothing to tell apart, shown white.
    if (p <= 1) return 1.0f;
    // Brightness falls from 1 at level 0 to 0 at the coarsest built level: with 5 levels, lod 1
    // gives 0.75.
    const float last = float(p - 1);
    return 1.0f - std::min(last, lod) / last;
}

namespace {

// Level index of a finite, non-negative lod, at most top.
unsigned level_floor(const float& lod, const unsigned& top)
{
    // Compared before the cast, since a float too large for unsigned has no defined conversion.
    // With top 8, lod 2.3 gives 2 here and 3 in level_ceil, and 9.5 gives 8 in both.
    return lod >= float(top) ? top : static_cast<unsigned>(std::trunc(lod));
}
unsigned level_ceil(const float& lod, const unsigned& top)
{
    return lod >= float(top) ? top : static_cast<unsigned>(std::ceil(lod));
}

} // namespace

void ImageMapPyramid::level0_lookup(const MapEvalCtx& m, ImageEvalContext& ctx, RUzuzVec4<float>& out,
                                    const bool& bilinear) const
{
    ctx.sync();
    const ImageEvalContext::WindowList& visible = ctx.get_visible_windows();
    // No ReadGuard is needed, as builds replace only levels above 0. Without a map, out keeps the
    // caller's value.
    const ImageMap* map = level_map(ctx, 0);
    if (!map || visible.get_count() == 0) return;
    ctx.set_current_level(0);
    // Bilinear lookups address pixel centres.
    const float shift = bilinear ? 0.5f : 0.0f;
    // u and v are centred on the image, and v runs against the rows: at 512 x 512, u = 0 gives x =
    // 256, or 255.5 when bilinear, and v = 0.5 is the top edge.
    const float x = float(m.u + 0.5) * float(visible[0]->z) - shift;
    const float y = float(0.5 - m.v) * float(visible[0]->w) - shift;
    const RUzuzVec4<int>& window = *ctx.get_data_windows()[0];
    if (bilinear) map->get_pixel_bilinear(ctx, m, x, y, window, out, m_u_repeat_mode, m_v_repeat_mode);
    else map->get_pixel_nearest(ctx, m, x, y, window, out, m_u_repeat_mode, m_v_repeat_mode);
}

void ImageMapPyramid::get_pixel_nearest(const MapEvalCtx& m, ImageEvalContext& ctx, RUzuzVec4<float>& out) const
{
    level0_lookup(m, ctx, out, false);
}

void ImageMapPyramid::get_pixel_bilinear(const MapEvalCtx& m, ImageEvalContext& ctx, RUzuzVec4<float>& out) const
{
    level0_lookup(m, ctx, out, true);
}

void ImageMapPyramid::get_pixel_mipmap_trilinear(const MapEvalCtx& m, ImageEvalContext& ctx, RUzuzVec4<float>& out,
                                                 const int& debug_flags)
{
    ctx.sync();
    const ImageEvalContext::WindowList& visible = ctx.get_visible_windows();
    if (visible.get_count() == 0 || get_count() == 0) return;
    ReadGuard guard(*this, ctx.get_thread_id());
    const ImageMapTileTree::ReadScope trees;
    const unsigned n = visible.get_count();
    const unsigned top = top_level(ctx);
    const float w0 = float(visible[0]->z), h0 = float(visible[0]->w);
    const float xx = float(double(w0) * m.du_dx), xy = float(double(h0) * m.dv_dx);
    const float yx = float(double(w0) * m.du_dy), yy = float(double(h0) * m.dv_dy);
    const float len = std::sqrt(std::max(length2(xx, xy), length2(yx, yy)));
    // The factor is 1 / ln 2, so lod is log2 of the longer pixel step: 6 pixels give 2.585. Steps
    // below one pixel count as 1 and give level 0.
    float lod = std::max(std::log(std::max(len, 1.0f)) * 1.4426950f, 0.0f);
    // std::max drops a NaN second argument: every component is checked.
    const bool finite = std::isfinite(xx) && std::isfinite(xy) && std::isfinite(yx) && std::isfinite(yy);
    if (!finite || !std::isfinite(lod)) lod = float(top);
    // A lod_bias below 1 sets a least level as a share of the window count: 0.5 with 10 windows
    // gives at least 5. At 1 or more it changes nothing.
    lod = std::max(lod, float((1.0 - m.lod_bias) * double(n)));
    if (!std::isfinite(lod)) lod = float(top);
    const unsigned l0 = level_floor(lod, top), l1 = level_ceil(lod, top);
    ctx.set_current_level(l1);
    if (debug_flags & DEBUG_SHOW_LEVEL) {
        const float g = show_level(lod);
        out = RUzuzVec4<float>(g, g, g, 1.0f);
    } else {
        // Each level's map and position first, its samples asked for; then the reads.
        struct Tap {
            const ImageMap* map = nullptr;
            float x = 0, y = 0;
        };
        auto prepare = [&](const unsigned& level) {
            Tap tap;
            ctx.set_current_level(level);
            tap.map = level_map(ctx, level);
            if (!tap.map) return tap;
            tap.x = float(visible[level]->z) * float(m.u + 0.5) - 0.5f;
            tap.y = float(visible[level]->w) * float(0.5 - m.v) - 0.5f;
            // The bound keeps the floor within int range and turns away NaN, for which both
            // comparisons fail. A read at x = 10.7 takes columns 10 and 11, hence the 2 x 2
            // window.
            if (std::fabs(tap.x) < 1e9f && std::fabs(tap.y) < 1e9f)
                tap.map->prefetch(ctx, m, RUzuzVec4<int>(int(std::floor(tap.x)), int(std::floor(tap.y)), 2, 2),
                                  *ctx.get_data_windows()[level]);
            return tap;
        };
        auto sample = [&](const unsigned& level, const Tap& tap, RUzuzVec4<float>& value) {
            if (!tap.map) return;
            ctx.set_current_level(level);
            tap.map->get_pixel_bilinear(ctx, m, tap.x, tap.y, *ctx.get_data_windows()[level], value, m_u_repeat_mode,
                                        m_v_repeat_mode);
        };
        if (l0 == l1) {
            sample(l1, prepare(l1), out);
        } else {
            RUzuzVec4<float> a(out), b(out);
            // The coarser level goes first: asking for it builds missing finer ones on the way, so
            // prepare(l0) finds its level there.
            const Tap upper = prepare(l1);
            const Tap lower = prepare(l0);
            sample(l1, upper, a);
            sample(l0, lower, b);
            // The share of the finer level: lod 2.585 gives t = 0.415, so level 3 counts for
            // 0.585.
            const float t = float(l1) - lod;
            for (int k = 0; k < 4; ++k) out[k] = (1.0f - t) * a[k] + t * b[k];
        }
    }
    if ((debug_flags & DEBUG_LOG_LEVELS) && core_log_admits(3))
        CORE_LOG_INFO("Mipmap levels = " << l0 << " " << l1 << "\n");
}

namespace {

struct EwaAxes {
    float minor_u = 0, minor_v = 0, major_u = 0, major_v = 0;
    float minor_length = 0, major_length = 0;
    bool finite = true;
};

EwaAxes ewa_axes(const MapEvalCtx& m, const float& w0, const float& h0, const double& skew, const bool& scale_minor)
{
    // The axes stay in units of u and v, while the lengths are in level 0 pixels.
    EwaAxes e;
    const float xx = float(double(w0) * m.du_dx), xy = float(double(h0) * m.dv_dx);
    const float yx = float(double(w0) * m.du_dy), yy = float(double(h0) * m.dv_dy);
    const float lx = std::sqrt(length2(xx, xy)), ly = std::sqrt(length2(yx, yy));
    if (lx > ly) {
        e.minor_u = float(m.du_dy), e.minor_v = float(m.dv_dy), e.minor_length = ly;
        e.major_u = float(m.du_dx), e.major_v = float(m.dv_dx), e.major_length = lx;
    } else {
        e.minor_u = float(m.du_dx), e.minor_v = float(m.dv_dx), e.minor_length = lx;
        e.major_u = float(m.du_dy), e.major_v = float(m.dv_dy), e.major_length = ly;
    }
    // When the axes are not at right angles, skew blends the minor length towards its product with
    // the sine of the angle between them: at skew 1, 45 degrees turns 4 into about 2.83. The sine
    // is held at 0.1 or more, and near-zero lengths are kept out of the division.
    if (skew > 0.0 && e.minor_length > 0.0001f) {
        float sine = std::fabs(xx * yy - yx * xy) / (e.major_length * e.minor_length);
        sine = std::max(sine, 0.1f);
        e.minor_length = float(skew * double(sine * e.minor_length) + (1.0 - skew) * double(e.minor_length));
    }
    // Limits the ellipse to 8 to 1 by widening the minor axis: lengths 64 and 2 give k = 4. With
    // scale_minor the length becomes 8 as well, which raises the lod from 1 to 3. For a minor axis
    // near zero k would be huge, so it is left alone.
    if (8.0f * e.minor_length < e.major_length && 8.0f * e.minor_length > 0.000001f) {
        const float k = e.major_length / (8.0f * e.minor_length);
        e.minor_u *= k;
        e.minor_v *= k;
        if (scale_minor) e.minor_length *= k;
    }
    e.finite = std::isfinite(e.minor_u) && std::isfinite(e.minor_v) && std::isfinite(e.major_u) &&
               std::isfinite(e.major_v) && std::isfinite(e.minor_length) && std::isfinite(e.major_length);
    return e;
}

} // namespace

void ImageMapPyramid::get_pixel_ewa(const MapEvalCtx& m, ImageEvalContext& ctx, RUzuzVec4<float>& out,
                                    const double& skew_correction, const int&)
{
    ctx.sync();
    const ImageEvalContext::WindowList& visible = ctx.get_visible_windows();
    if (visible.get_count() == 0 || get_count() == 0) return;
    const EwaAxes e = ewa_axes(m, float(visible[0]->z), float(visible[0]->w), skew_correction, false);
    // ewa_filter adds to out, so it has to start at zero; it also stays zero if the setup fails.
    out = RUzuzVec4<float>(0.0f, 0.0f, 0.0f, 0.0f);
    compute_ewa(m, 0, float(m.u + 0.5), float(0.5 - m.v), e.minor_u, e.minor_v, e.major_u, e.major_v, ctx, out,
                false);
}

void ImageMapPyramid::get_pixel_mipmap_ewa(const MapEvalCtx& m, ImageEvalContext& ctx, RUzuzVec4<float>& out,
                                           const double& skew_correction, const int& debug_flags)
{
    ctx.sync();
    const ImageEvalContext::WindowList& visible = ctx.get_visible_windows();
    if (visible.get_count() == 0 || get_count() == 0) return;
    ReadGuard guard(*this, ctx.get_thread_id());
    const ImageMapTileTree::ReadScope trees;
    const unsigned n = visible.get_count();
    const unsigned top = top_level(ctx);
    const EwaAxes e = ewa_axes(m, float(visible[0]->z), float(visible[0]->w), skew_correction, true);
    // Unlike in the trilinear lookup, the minor axis picks the level, which leaves the longer axis
    // to the ellipse.
    float lod = std::max(std::log(std::max(e.minor_length, 1.0f)) * 1.4426950f, 0.0f);
    lod = std::max(lod, float((1.0 - m.lod_bias) * double(n)));
    // Without a finite footprint the filter takes the whole image: the top.
    if (!std::isfinite(lod) || !e.finite) lod = float(top);
    const unsigned l0 = level_floor(lod, top), l1 = level_ceil(lod, top);
    if (debug_flags & DEBUG_SHOW_LEVEL) {
        const float g = show_level(lod);
        out = RUzuzVec4<float>(g, g, g, 1.0f);
        return;
    }
    const float x = float(m.u + 0.5), y = float(0.5 - m.v);
    const double t = double(l1) - double(lod);
    // t is zero for a whole lod and negative once lod is past the top; in both cases l0 equals l1
    // and one level is enough.
    if (t > 1e-8) {
        RUzuzVec4<float> a(0.0f, 0.0f, 0.0f, 0.0f), b(0.0f, 0.0f, 0.0f, 0.0f);
        // Both windows are set up (and their samples asked for) before either is read.
        EwaWindow first, second;
        const bool has_first = ewa_setup(m, l0, x, y, e.minor_u, e.minor_v, e.major_u, e.major_v, ctx, first);
        const bool has_second = ewa_setup(m, l1, x, y, e.minor_u, e.minor_v, e.major_u, e.major_v, ctx, second);
        // One after the other, because both fill the same scratch buffer of the context.
        if (has_first) ewa_filter(m, first, ctx, a);
        if (has_second) ewa_filter(m, second, ctx, b);
        const float tf = float(t);
        for (int k = 0; k < 4; ++k) out[k] = tf * a[k] + (1.0f - tf) * b[k];
    } else {
        out = RUzuzVec4<float>(0.0f, 0.0f, 0.0f, 0.0f);
        compute_ewa(m, l0, x, y, e.minor_u, e.minor_v, e.major_u, e.major_v, ctx, out, false);
    }
}

// Finds the whole pixels within extent of the centre, and keeps the middle 8 if there are more:
// centre 10 and extent 6 span 4 to 16, which is 13 pixels, so lo moves by 2 and the result is 6 to
// 13. NaN fails the test on w and gives 0 to 7.
void ImageMapPyramid::ewa_window(const double& centre, const double& extent, int& first, int& width)
{
    double lo = std::ceil(centre - extent), hi = std::trunc(centre + extent);
    double w = hi - lo + 1.0;
    if (!(w >= 0.0)) {
        lo = 0.0;
        w = 8.0;
    } else if (w > 8.0) {
        lo += std::trunc((w - 8.0) / 2.0);
        w = 8.0;
    }
    first = static_cast<int>(lo);
    width = static_cast<int>(w);
}

namespace {

// A centre brought into reach of the level: wrapped into a periodic
// window, held within a margin of the others, so that no index overflows.
double reachable(double c, const int& start, const int& size, const ImagePixel::RepeatMode& mode)
{
    if (!std::isfinite(c)) return double(start);
    if (size <= 0) return std::clamp(c, double(start) - 64.0, double(start) + 64.0);
    // With start 0 and size 512, 1000 wraps to 488 and -100 to 412. A centre up to 64 pixels
    // outside is left as it is.
    if (mode == ImagePixel::REPEAT_MODE_PERIODIC) {
        if (c >= double(start) - 64.0 && c <= double(start) + double(size) + 64.0) return c;
        double f = std::fmod(c - double(start), double(size));
        if (f < 0.0) f += double(size);
        return double(start) + f;
    }
    // The margin is wider than the 8 pixels of a filter window, so a centre held here still gives
    // a window wholly outside the level: 5000 becomes 576 for 512 pixels from 0.
    return std::clamp(c, double(start) - 64.0, double(start) + double(size) + 64.0);
}

} // namespace

bool ImageMapPyramid::ewa_setup(const MapEvalCtx& m, const unsigned& level, float x, float y, float a_u, float a_v,
                                float b_u, float b_v, ImageEvalContext& ctx, EwaWindow& e) const
{
    ctx.set_current_level(level);
    e.level = level;
    e.map = level_map(ctx, level);
    if (!e.map) return false;
    const RUzuzVec4<int>& visible = *ctx.get_visible_windows()[level];
    const RUzuzVec4<int>& data = *ctx.get_data_windows()[level];
    const float w = float(visible.z), h = float(visible.w);
    e.cx = reachable(double(w * x - 0.5f), data.x, data.z, m_u_repeat_mode);
    e.cy = reachable(double(h * y - 0.5f), data.y, data.w, m_v_repeat_mode);
    float A, B, C;
    const float ax = a_u * w, ay = a_v * h, bx = b_u * w, by = b_v * h;
    // Coefficients of the ellipse A dx^2 + B dx dy + C dy^2 = F around the centre. The added 1
    // keeps F, in exact arithmetic, at 1 or more even for zero derivatives, so magnified images
    // still blend neighbouring pixels.
    A = ay * ay + by * by + 1.0f;
    B = -2.0f * (ax * ay + bx * by);
    C = ax * ax + bx * bx + 1.0f;
    float F = A * C - B * B / 4.0f;
    if (!std::isfinite(A) || !std::isfinite(B) || !std::isfinite(C) || !std::isfinite(F) || !(F > 0.0f)) {
        // No usable footprint: the widest filter the window allows.
        A = C = 1.0f / 16.0f;
        B = 0.0f;
        F = 1.0f;
    }
    // Scaled so that the rim lies at 1, the value ewa_filter tests against.
    A /= F;
    B /= F;
    C /= F;
    e.A = A, e.B = B, e.C = C;
    const float D = 4.0f * A * C - B * B;
    // Half the width and height of the ellipse's bounding box. With zero derivatives A = C = 1 and
    // D = 4, so both are 1, and a centre of 10.3 takes pixels 10 and 11.
    const float ex = (2.0f / D) * std::sqrt(D * C), ey = (2.0f / D) * std::sqrt(D * A);
    int x0, wn, y0, hn;
    ewa_window(e.cx, double(ex), x0, wn);
    ewa_window(e.cy, double(ey), y0, hn);
    if (wn <= 0 || hn <= 0) return false;
    e.window = RUzuzVec4<int>(x0, y0, wn, hn);
    // The window's samples are asked for now, to arrive while other work runs.
    e.map->prefetch(ctx, m, e.window, data);
    return true;
}

void ImageMapPyramid::compute_ewa(const MapEvalCtx& m, const unsigned& level, float x, float y, float a_u, float a_v,
                                  float b_u, float b_v, ImageEvalContext& ctx, RUzuzVec4<float>& out, const bool&)
{
    EwaWindow e;
    if (ewa_setup(m, level, x, y, a_u, a_v, b_u, b_v, ctx, e)) ewa_filter(m, e, ctx, out);
}

void ImageMapPyramid::ewa_filter(const MapEvalCtx& m, const EwaWindow& e, ImageEvalContext& ctx,
                                 RUzuzVec4<float>& out) const
{
    // The context may stand at another level by now, as get_pixel_mipmap_ewa sets up both windows
    // before it filters.
    ctx.set_current_level(e.level);
    const ImageMap* map = e.map;
    const int x0 = e.window.x, y0 = e.window.y, wn = e.window.z, hn = e.window.w;
    const float A = e.A, B = e.B, C = e.C;
    const double cx = e.cx, cy = e.cy;
    // At most 8 x 8 = 64, so the scratch buffer has to hold 4 x 64 = 256 floats: four planes in a
    // row, count samples each.
    const unsigned count = unsigned(wn * hn);
    float* planes = ctx.get_scratch_buffer();
    const RUzuzVec4<int> window(x0, y0, wn, hn);
    if (m.channel_count == 0) {
        map->create_buffer_rgba(ctx, window, planes, count, m_u_repeat_mode, m_v_repeat_mode);
    } else {
        // A channel skipped below then reads as zero and not as what the last use left in the
        // buffer.
        std::memset(planes, 0, sizeof(float) * 4 * count);
        const unsigned n = std::min<unsigned>(m.channel_count, 4);
        for (unsigned i = 0; i < n && m.channels; ++i) {
            const uint32_t index = m.channels[i];
            if (index == ImageMap::NO_INDEX || index >= map->get_channel_count() || !map->get_channels()[index]) continue;
            map->get_channels()[index]->create_float_buffer(ctx, window, planes + size_t(i) * count, count,
                                                            m_u_repeat_mode, m_v_repeat_mode);
        }
    }
    const std::array<float, 128>& g = s_ewa_weights;
    const float fcx = float(cx), fcy = float(cy);
    float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float sum = 0.0f;
    for (int r = 0; r < hn; ++r) {
        const float dy = float(y0 + r) - fcy;
        for (int c = 0; c < wn; ++c) {
            const float dx = float(x0 + c) - fcx;
            const float q = (dx * B + dy * C) * dy + A * dx * dx;
            // The window is a rectangle whose corners can lie outside the ellipse. The negated
            // test drops a NaN as well.
            if (!(q < 1.0f)) continue;
            const float weight = g[size_t(std::min(static_cast<int>(q * 128.0f), 127))];
            const size_t at = size_t(r) * size_t(wn) + size_t(c);
            for (int k = 0; k < 4; ++k) acc[k] += weight * planes[size_t(k) * count + at];
            sum += weight;
        }
    }
    for (int k = 0; k < 4; ++k) out[k] += acc[k];
    // Dividing by the weights actually used makes up for samples the window or the ellipse cut
    // off. With no weight at all, out is left undivided.
    if (sum > 0.0f) {
        float inverse = 1.0f / sum;
        inverse = inverse * (2.0f - sum * inverse);
        for (int k = 0; k < 4; ++k) out[k] *= inverse;
    }
}
