/*
 * Answers filtered texture lookups and size queries through one OpenImageIO texture system, held
 * by a singleton. A lookup goes from evaluate() to cached_file_name(), which names the file to the
 * library's image cache with RegularFileInput as its reader, so the cache's opens pass the
 * regular-file test. Threads remember the name they used last; a shared generation counter, raised
 * after cached files are dropped, makes that memory stale and the file is named again. The cache
 * limit is a static value that a new stream applies to its texture system. The memory figure is
 * parsed out of the library's statistics text.
 */
#include "qd_img_files/image_io_texture_stream.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include <OpenImageIO/imagecache.h>
#include <OpenImageIO/imageio.h>
#include <OpenImageIO/texture.h>

#include "qd_base/core_log.h"
#include "qd_base/core_vector.h"
#include "qd_img/image_map.h"
#include "qd_math/ruzuz_units.h"
#include "qd_system/sys_filesystem.h"

// Megabytes. Static, so a limit set earlier still holds for a stream made after destroy().
float ImageIOTextureStream::m_cache_size = 500.0f;

namespace {

// Guards s_owner and the writes of s_singleton; the fast path of get_texture_stream() reads
// s_singleton without it.
std::mutex s_singleton_mutex;
// A copy of the pointer in s_owner, published for reading without the lock.
std::atomic<ImageIOTextureStream*> s_singleton{nullptr};
std::unique_ptr<ImageIOTextureStream> s_owner;

const char* const s_peak_marker = "Peak cache memory : ";

// The factors are relative to the megabyte, 1024 a step, so a byte is 1/1048576. The list is built
// once, on the first call, and a function-local static makes that first call thread-safe.
const CoreVector<RUzuzUnits::UnitType>& memory_units()
{
    static const CoreVector<RUzuzUnits::UnitType> s_types = [] {
        CoreVector<RUzuzUnits::UnitType> types;
        RUzuzUnits::add_unit(types, "memory", "memory", "byte", 1.0 / 1048576.0, "B");
        RUzuzUnits::add_unit(types, "memory", "memory", "kilobyte", 1.0 / 1024.0, "KB");
        RUzuzUnits::add_unit(types, "memory", "memory", "megabyte", 1.0, "MB");
        RUzuzUnits::add_unit(types, "memory", "memory", "gigabyte", 1024.0, "GB");
        RUzuzUnits::add_unit(types, "memory", "memory", "terabyte", 1048576.0, "TB");
        return types;
    }();
    return s_types;
}

// Makes the library's interned string without telling the cache about the file, which is all
// invalidate() needs. Paths about to be read go through checked_file_name() instead.
OIIO::ustring file_name(const CoreBasicString& file) { return OIIO::ustring(file.get_data(), 0, file.get_length()); }


// The cache's reader of every file the stream names: it opens only a regular
// file (or a link to one), at every open the cache makes, since a FIFO put in
// a texture's place would hold the cache's reopen for ever. Everything else
// goes to the format's own reader, whose errors it passes on.
class RegularFileInput final : public OIIO::ImageInput {
public:
    // The plain function the cache calls for a new reader; the cache owns the object it gets.
    static OIIO::ImageInput* create() { return new RegularFileInput(); }

    const char* format_name() const override { return m_input ? m_input->format_name() : "regular file"; }
    int supports(OIIO::string_view feature) const override { return m_input ? m_input->supports(feature) : 0; }
    bool valid_file(const std::string& name) const override
    {
        // The qualified call runs the library's default test; an unqualified one would call this
        // override again without end.
        return SysFilesystem::is_regular_file(CoreString(name.c_str())) && OIIO::ImageInput::valid_file(name);
    }
    bool open(const std::string& name, OIIO::ImageSpec& spec) override { return open(name, spec, OIIO::ImageSpec()); }
    bool open(const std::string& name, OIIO::ImageSpec& spec, const OIIO::ImageSpec& config) override
    {
        // Lets go of the reader of an earlier open first, so that a failure below leaves no old
        // file answering the reads.
        m_input.reset();
        if (!SysFilesystem::is_regular_file(CoreString(name.c_str()))) {
            errorfmt("\"{}\" is not a regular file", name);
            return false;
        }
        // With false the reader is only chosen, not opened: the open below is a separate step
        // whose error can be passed on.
        m_input = OIIO::ImageInput::create(name, false, &config);
        if (!m_input) {
            // There is no reader object to ask here, so the message comes from the library's
            // global error.
            errorfmt("{}", OIIO::geterror());
            return false;
        }
        // passed() has to fetch the error before the reset, which destroys the reader holding it.
        if (!passed(m_input->open(name, spec, config))) {
            m_input.reset();
            return false;
        }
        m_spec = spec;
        return true;
    }
    // After close() the answer is the spec kept by the last successful open() or seek_subimage().
    const OIIO::ImageSpec& spec() const override { return m_input ? m_input->spec() : m_spec; }
    OIIO::ImageSpec spec(int subimage, int miplevel) override
    {
        return m_input ? m_input->spec(subimage, miplevel) : OIIO::ImageSpec();
    }
    OIIO::ImageSpec spec_dimensions(int subimage, int miplevel) override
    {
        return m_input ? m_input->spec_dimensions(subimage, miplevel) : OIIO::ImageSpec();
    }
    bool get_thumbnail(OIIO::ImageBuf& thumb, int subimage) override
    {
        return m_input && passed(m_input->get_thumbnail(thumb, subimage));
    }
    bool close() override
    {
        // Closing without an open file counts as success. The result is taken before the reset for
        // the same reason as in open().
        const bool ok = !m_input || passed(m_input->close());
        m_input.reset();
        return ok;
    }
    int current_subimage() const override { return m_input ? m_input->current_subimage() : 0; }
    int current_miplevel() const override { return m_input ? m_input->current_miplevel() : 0; }
    bool seek_subimage(int subimage, int miplevel) override
    {
        if (!m_input || !passed(m_input->seek_subimage(subimage, miplevel))) return false;
        // The sub-image or mip level may differ in size or channels, so the kept spec has to
        // follow the reader.
        m_spec = m_input->spec();
        return true;
    }
    bool read_scanline(int y, int z, OIIO::TypeDesc format, void* data, OIIO::stride_t xstride) override
    {
        // This and the reads below share one pattern: without an open reader they give false and
        // set no message, otherwise the format's reader does the work with the arguments unchanged
        // and passed() brings its error over.
        return m_input && passed(m_input->read_scanline(y, z, format, data, xstride));
    }
    bool read_scanlines(int subimage, int miplevel, int ybegin, int yend, int z, int chbegin, int chend,
                        OIIO::TypeDesc format, void* data, OIIO::stride_t xstride, OIIO::stride_t ystride) override
    {
        return m_input && passed(m_input->read_scanlines(subimage, miplevel, ybegin, yend, z, chbegin, chend, format,
                                                         data, xstride, ystride));
    }
    bool read_tile(int x, int y, int z, OIIO::TypeDesc format, void* data, OIIO::stride_t xstride,
                   OIIO::stride_t ystride, OIIO::stride_t zstride) override
    {
        return m_input && passed(m_input->read_tile(x, y, z, format, data, xstride, ystride, zstride));
    }
    bool read_tiles(int subimage, int miplevel, int xbegin, int xend, int ybegin, int yend, int zbegin, int zend,
                    int chbegin, int chend, OIIO::TypeDesc format, void* data, OIIO::stride_t xstride,
                    OIIO::stride_t ystride, OIIO::stride_t zstride) override
    {
        return m_input && passed(m_input->read_tiles(subimage, miplevel, xbegin, xend, ybegin, yend, zbegin, zend,
                                                     chbegin, chend, format, data, xstride, ystride, zstride));
    }
    bool read_image(int subimage, int miplevel, int chbegin, int chend, OIIO::TypeDesc format, void* data,
                    OIIO::stride_t xstride, OIIO::stride_t ystride, OIIO::stride_t zstride,
                    OIIO::ProgressCallback callback, void* callback_data) override
    {
        return m_input && passed(m_input->read_image(subimage, miplevel, chbegin, chend, format, data, xstride,
                                                     ystride, zstride, callback, callback_data));
    }
    bool read_native_deep_scanlines(int subimage, int miplevel, int ybegin, int yend, int z, int chbegin, int chend,
                                    OIIO::DeepData& deep) override
    {
        return m_input &&
               passed(m_input->read_native_deep_scanlines(subimage, miplevel, ybegin, yend, z, chbegin, chend, deep));
    }
    bool read_native_deep_tiles(int subimage, int miplevel, int xbegin, int xend, int ybegin, int yend, int zbegin,
                                int zend, int chbegin, int chend, OIIO::DeepData& deep) override
    {
        return m_input && passed(m_input->read_native_deep_tiles(subimage, miplevel, xbegin, xend, ybegin, yend,
                                                                 zbegin, zend, chbegin, chend, deep));
    }
    bool read_native_deep_image(int subimage, int miplevel, OIIO::DeepData& deep) override
    {
        return m_input && passed(m_input->read_native_deep_image(subimage, miplevel, deep));
    }
    bool read_native_scanline(int subimage, int miplevel, int y, int z, void* data) override
    {
        // The native reads are passed on as well, since the library may call them directly and
        // only the format's reader knows how to fetch the file's own data type.
        return m_input && passed(m_input->read_native_scanline(subimage, miplevel, y, z, data));
    }
    bool read_native_scanlines(int subimage, int miplevel, int ybegin, int yend, int z, void* data) override
    {
        return m_input && passed(m_input->read_native_scanlines(subimage, miplevel, ybegin, yend, z, data));
    }
    bool read_native_scanlines(int subimage, int miplevel, int ybegin, int yend, int z, int chbegin, int chend,
                               void* data) override
    {
        return m_input &&
               passed(m_input->read_native_scanlines(subimage, miplevel, ybegin, yend, z, chbegin, chend, data));
    }
    bool read_native_tile(int subimage, int miplevel, int x, int y, int z, void* data) override
    {
        return m_input && passed(m_input->read_native_tile(subimage, miplevel, x, y, z, data));
    }
    bool read_native_tiles(int subimage, int miplevel, int xbegin, int xend, int ybegin, int yend, int zbegin,
                           int zend, void* data) override
    {
        return m_input && passed(m_input->read_native_tiles(subimage, miplevel, xbegin, xend, ybegin, yend, zbegin,
                                                            zend, data));
    }
    bool read_native_tiles(int subimage, int miplevel, int xbegin, int xend, int ybegin, int yend, int zbegin,
                           int zend, int chbegin, int chend, void* data) override
    {
        return m_input && passed(m_input->read_native_tiles(subimage, miplevel, xbegin, xend, ybegin, yend, zbegin,
                                                            zend, chbegin, chend, data));
    }

private:
    // The reader's pending error becomes this one's.
    bool passed(const bool& ok) const
    {
        if (!ok && m_input) {
            // geterror() also clears the message in the inner reader, so it is not reported a
            // second time by a later failure. An empty one is left out, and the caller still gets
            // false.
            const std::string error = m_input->geterror();
            if (!error.empty()) errorfmt("{}", error);
        }
        return ok;
    }

    std::unique_ptr<OIIO::ImageInput> m_input;
};

// Bumped when the cache may have dropped its files, so that each thread
// names its next file to the cache again with the checking reader.
std::atomic<unsigned> s_generation{1};

// The cache's name of a file the stream reads, named to the cache first with
// the checking reader (the cache takes a reader only for a name it does not
// hold yet, and keeps it for each later open).
OIIO::ustring checked_file_name(const CoreBasicString& file, OIIO::TextureSystem& system)
{
    const OIIO::ustring name = file_name(file);
    // For a name the cache already holds this changes nothing, so repeated calls do no harm. It
    // must come before the first lookup of the name; otherwise the cache would enter the file
    // itself, with its ordinary reader.
    system.imagecache()->add_file(name, &RegularFileInput::create);
    return name;
}

// The name of the file a thread looked up last: a lookup of the same file
// skips the library's string table and the naming.
OIIO::ustring cached_file_name(const CoreBasicString& file, OIIO::TextureSystem& system)
{
    thread_local std::string t_text;
    thread_local OIIO::ustring t_name;
    // Starts below the first value of s_generation, so the first lookup of a thread names its
    // file.
    thread_local unsigned t_generation = 0;
    // Read before the file is named, and this value is the one stored below. If the counter goes
    // from 7 to 8 while the file is being named, the thread keeps 7 and names the file once more
    // at its next lookup. Reading it afterwards could store 8 for a name the cache has just
    // dropped.
    const unsigned generation = s_generation.load(std::memory_order_acquire);
    // The lengths are compared first, so memcmp never reads past the shorter text.
    if (t_generation != generation || t_text.size() != file.get_length() ||
        std::memcmp(t_text.data(), file.get_data(), file.get_length()) != 0) {
        t_text.assign(file.get_data(), file.get_length());
        t_name = checked_file_name(file, system);
        t_generation = generation;
    }
    return t_name;
}

}  // namespace

ImageIOTextureStream* ImageIOTextureStream::get_texture_stream()
{
    // The usual case, free of the lock. The acquire pairs with the release below, so a thread that
    // sees the pointer also sees the finished object.
    if (ImageIOTextureStream* stream = s_singleton.load(std::memory_order_acquire)) return stream;
    std::lock_guard<std::mutex> lock(s_singleton_mutex);
    // Tested again under the lock, since another thread may have made the stream while this one
    // waited.
    if (!s_owner) {
        s_owner.reset(new ImageIOTextureStream());
        // Published only after the constructor has returned; earlier, other threads could use a
        // stream without its settings.
        s_singleton.store(s_owner.get(), std::memory_order_release);
    }
    return s_owner.get();
}

void ImageIOTextureStream::destroy()
{
    std::lock_guard<std::mutex> lock(s_singleton_mutex);
    // Cleared before the object dies, so the fast path stops handing it out; a caller arriving now
    // waits for the lock and then makes a new stream. Pointers fetched before are dead after this,
    // so lookups must have ended.
    s_singleton.store(nullptr, std::memory_order_release);
    s_owner.reset();
}

// Asks for the library's shared texture system, the one other users in the process get as well
// when they ask for the shared one.
ImageIOTextureStream::ImageIOTextureStream() : m_texture_system(OIIO::TextureSystem::create(true))
{
    // The names threads remember outlive a stream. Raising the counter makes them name their files
    // again to this stream's cache.
    s_generation.fetch_add(1, std::memory_order_acq_rel);
    apply_settings();
}

ImageIOTextureStream::~ImageIOTextureStream()
{
    if (m_texture_system) OIIO::TextureSystem::destroy(m_texture_system);
}

void ImageIOTextureStream::apply_settings()
{
    if (!m_texture_system) return;
    // A refused limit is only logged; the texture system goes on with the limit it has.
    if (!m_texture_system->attribute("max_memory_MB", m_cache_size)) CORE_LOG_INFO("Failed to set texture cache limit\n");
    // A one-channel file then reads as grey in red, green and blue instead of as red alone.
    m_texture_system->attribute("gray_to_rgb", 1);
}

// Maps the context's coordinates and modes to the library's, then looks up the wanted channels
// with as few calls as possible. False means that a lookup failed, and result may then be only
// partly written.
bool ImageIOTextureStream::evaluate(const CoreBasicString& file, MapEvalCtx& ctx, const int& s_wrap,
                                    const int& t_wrap, const int& interpolation, const int& mip_mode, float* result)
{
    OIIO::TextureOpt options;
    options.swrap = static_cast<OIIO::TextureOpt::Wrap>(s_wrap);
    options.twrap = static_cast<OIIO::TextureOpt::Wrap>(t_wrap);
    // Values outside 0 to 2 become 3, the library's smart bicubic; the mip mode below likewise
    // falls back to 3, trilinear, outside 0 to 4. The wraps are cast as they come, so the caller
    // must pass valid ones.
    options.interpmode = static_cast<OIIO::TextureOpt::InterpMode>(interpolation >= 0 && interpolation <= 2 ? interpolation : 3);
    options.mipmode = static_cast<OIIO::TextureOpt::MipMode>(mip_mode >= 0 && mip_mode <= 4 ? mip_mode : 3);
    // The bias widens the filter equally in both directions, as blur; it does not shift the mip
    // level.
    options.sblur = options.tblur = static_cast<float>(ctx.lod_bias);
    // The value of channels the file lacks: a file without alpha reads as opaque.
    options.fill = 1.0f;
    const OIIO::ustring name = cached_file_name(file, *m_texture_system);
    // The context's origin is the middle of the image with v upwards, the library's is a corner
    // with t downwards. So u = 0.25, v = 0.5 gives s = 0.75, t = 0, the top row.
    const float s = static_cast<float>(ctx.u + 0.5), t = static_cast<float>(0.5 - ctx.v);
    // The derivatives lose the constant offsets and keep the flip of v, so dv_dx = 0.01 becomes
    // dtdx = -0.01. They set the size of the filter and so the mip level.
    const float dsdx = static_cast<float>(ctx.du_dx), dtdx = static_cast<float>(-ctx.dv_dx);
    const float dsdy = static_cast<float>(ctx.du_dy), dtdy = static_cast<float>(-ctx.dv_dy);
    auto lookup = [&](const int& first, const int& count, float* out) {
        options.firstchannel = first;
        return m_texture_system->texture(name, options, s, t, dsdx, dtdx, dsdy, dtdy, count, out);
    };
    bool ok = true;
    if (!ctx.channels || ctx.channel_count == 0) {
        // Without a list the caller gets red, green, blue and alpha, hence the four floats it must
        // provide.
        ok = lookup(0, 4, result);
    } else {
        // A rising run within the first four channels takes a single call: {0, 1, 2} is one lookup
        // of three channels from 0. {2, 1, 0} fails the test at the second entry and takes three
        // lookups of one channel each, in the list's order.
        bool consecutive = ctx.channels[0] < 4;
        for (uint32_t i = 1; i < ctx.channel_count && consecutive; ++i)
            consecutive = ctx.channels[i] < 4 && ctx.channels[i] == ctx.channels[i - 1] + 1;
        if (consecutive) {
            ok = lookup(int(ctx.channels[0]), int(ctx.channel_count), result);
            // A single channel is spread to grey, which is why result needs three floats even for
            // a list of one.
            if (ctx.channel_count == 1) result[1] = result[2] = result[0];
        } else {
            // Stops at the first failure; the entries of result after it keep what the caller had
            // there.
            for (uint32_t i = 0; i < ctx.channel_count && ok; ++i) ok = lookup(int(ctx.channels[i]), 1, result + i);
        }
    }
    // Fetches and drops the pending message, so that failing lookups do not pile up text in the
    // library. The caller learns of the failure from the return value alone.
    m_texture_system->geterror(true);
    return ok;
}

RUzuzVec2<int> ImageIOTextureStream::get_image_size(const CoreBasicString& file)
{
    // The spec belongs to the cache and is null when the file cannot be read, so its sizes are
    // copied out at once. The full size is the display window: a 100 pixel wide crop of a 1920
    // pixel wide frame gives 1920.
    const OIIO::ImageSpec* spec = m_texture_system->imagespec(checked_file_name(file, *m_texture_system), 0);
    m_texture_system->geterror(true);
    return spec ? RUzuzVec2<int>(spec->full_width, spec->full_height) : RUzuzVec2<int>(0, 0);
}

// Asks the texture system rather than returning m_cache_size, so a limit the library adjusted or
// refused shows here. The call makes the stream if there is none.
float ImageIOTextureStream::get_cache_size()
{
    float megabytes = 0.0f;
    if (!get_texture_stream()->m_texture_system->getattribute("max_memory_MB", megabytes)) {
        CORE_LOG_WARNING("Unable to retrieve texture cache size");
        return 0.0f;
    }
    return megabytes;
}

void ImageIOTextureStream::set_cache_size(const double& megabytes)
{
    const float value = static_cast<float>(megabytes);
    // Compared as floats, the type that is stored. An unchanged limit returns without making a
    // stream.
    if (value == m_cache_size) return;
    // Stored before the stream is fetched: if that call has to make the stream, its constructor
    // already applies the new limit.
    m_cache_size = value;
    if (!get_texture_stream()->m_texture_system->attribute("max_memory_MB", m_cache_size))
        CORE_LOG_INFO("Failed to set texture cache limit\n");
}

void ImageIOTextureStream::clear()
{
    // The same texture system stays: a shading system built on it keeps a pointer to it.
    m_texture_system->invalidate_all(true);
    // Raised after the files are dropped, here and in the two methods below. Raised before, a
    // thread could note the new value for a file still in the cache, lose the file to the drop and
    // never name it again.
    s_generation.fetch_add(1, std::memory_order_acq_rel);
    apply_settings();
}

void ImageIOTextureStream::invalidate(const CoreBasicString& file)
{
    // True drops the file even if its modification time has not changed. The one counter covers
    // all files, so each thread names its next file again, whichever it is.
    m_texture_system->invalidate(file_name(file), true);
    s_generation.fetch_add(1, std::memory_order_acq_rel);
}

void ImageIOTextureStream::invalidate_all(bool force)
{
    // Without force the library drops only files whose modification time has changed.
    m_texture_system->invalidate_all(force);
    s_generation.fetch_add(1, std::memory_order_acq_rel);
}

CoreString ImageIOTextureStream::get_stats(int level)
{
    // True adds the image cache's own statistics, where the peak memory stands.
    return CoreString(get_texture_stream()->m_texture_system->getstats(level, true).c_str());
}

// The line "Peak cache memory : 12.5 MB" gives "12.5 MB". The text ends before the line feed, and
// an unfinished line counts as not found.
CoreString ImageIOTextureStream::peak_from_stats(const CoreString& stats)
{
    const unsigned int at = stats.find(s_peak_marker);
    if (at == CoreBasicString::npos) return CoreString();
    const unsigned int start = at + static_cast<unsigned int>(std::char_traits<char>::length(s_peak_marker));
    const unsigned int end = stats.find('\n', start);
    if (end == CoreBasicString::npos) return CoreString();
    return stats.sub_string(start, end - start);
}

unsigned long long ImageIOTextureStream::bytes_from_text(const CoreString& text)
{
    if (text.is_empty()) return 0;
    // Asks for the value in bytes, so "12.5 MB" becomes 12.5 x 1048576 = 13107200. Text that does
    // not parse is caught by the test below.
    const double bytes = RUzuzUnits::get_value_from_str_with_unit(memory_units(), text, 0.0f, "memory", "memory",
                                                                  "byte", RUzuzUnits::FORMAT_FLOAT);
    // Written as a negation so that a NaN, which fails every comparison, also gives 0, as do
    // negative values and the units' own not-a-number mark. Casting any of these to an unsigned
    // integer would be undefined or meaningless.
    if (!(bytes >= 0.0) || bytes >= RUzuzUnits::NOT_A_NUMBER) return 0;
    return static_cast<unsigned long long>(bytes);
}

CoreString ImageIOTextureStream::get_peak_cache_memory() { return peak_from_stats(get_stats(1)); }

unsigned long long ImageIOTextureStream::get_memory_size() const { return bytes_from_text(get_peak_cache_memory()); }
