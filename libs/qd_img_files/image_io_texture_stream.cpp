#include "qd_img_files/image_io_texture_stream.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include <OpenImageIO/texture.h>

#include "qd_base/core_log.h"
#include "qd_base/core_vector.h"
#include "qd_img/image_map.h"
#include "qd_math/ruzuz_units.h"

float ImageIOTextureStream::m_cache_size = 500.0f;

namespace {

std::mutex s_singleton_mutex;
std::atomic<ImageIOTextureStream*> s_singleton{nullptr};
std::unique_ptr<ImageIOTextureStream> s_owner;

const char* const s_peak_marker = "Peak cache memory : ";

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

OIIO::ustring file_name(const CoreBasicString& file) { return OIIO::ustring(file.get_data(), 0, file.get_length()); }

// The name of the file a thread looked up last: a lookup of the same file
// skips the library's string table.
OIIO::ustring cached_file_name(const CoreBasicString& file)
{
    thread_local std::string t_text;
    thread_local OIIO::ustring t_name;
    if (t_text.size() != file.get_length() || std::memcmp(t_text.data(), file.get_data(), file.get_length()) != 0) {
        t_text.assign(file.get_data(), file.get_length());
        t_name = file_name(file);
    }
    return t_name;
}

}  // namespace

ImageIOTextureStream* ImageIOTextureStream::get_texture_stream()
{
    if (ImageIOTextureStream* stream = s_singleton.load(std::memory_order_acquire)) return stream;
    std::lock_guard<std::mutex> lock(s_singleton_mutex);
    if (!s_owner) {
        s_owner.reset(new ImageIOTextureStream());
        s_singleton.store(s_owner.get(), std::memory_order_release);
    }
    return s_owner.get();
}

void ImageIOTextureStream::destroy()
{
    std::lock_guard<std::mutex> lock(s_singleton_mutex);
    s_singleton.store(nullptr, std::memory_order_release);
    s_owner.reset();
}

ImageIOTextureStream::ImageIOTextureStream() : m_texture_system(OIIO::TextureSystem::create(true))
{
    apply_settings();
}

ImageIOTextureStream::~ImageIOTextureStream()
{
    if (m_texture_system) OIIO::TextureSystem::destroy(m_texture_system);
}

void ImageIOTextureStream::apply_settings()
{
    if (!m_texture_system) return;
    if (!m_texture_system->attribute("max_memory_MB", m_cache_size)) CORE_LOG_INFO("Failed to set texture cache limit\n");
    m_texture_system->attribute("gray_to_rgb", 1);
}

bool ImageIOTextureStream::evaluate(const CoreBasicString& file, MapEvalCtx& ctx, const int& s_wrap,
                                    const int& t_wrap, const int& interpolation, const int& mip_mode, float* result)
{
    OIIO::TextureOpt options;
    options.swrap = static_cast<OIIO::TextureOpt::Wrap>(s_wrap);
    options.twrap = static_cast<OIIO::TextureOpt::Wrap>(t_wrap);
    options.interpmode = static_cast<OIIO::TextureOpt::InterpMode>(interpolation >= 0 && interpolation <= 2 ? interpolation : 3);
    options.mipmode = static_cast<OIIO::TextureOpt::MipMode>(mip_mode >= 0 && mip_mode <= 4 ? mip_mode : 3);
    options.sblur = options.tblur = static_cast<float>(ctx.lod_bias);
    options.fill = 1.0f;
    const OIIO::ustring name = cached_file_name(file);
    const float s = static_cast<float>(ctx.u + 0.5), t = static_cast<float>(0.5 - ctx.v);
    const float dsdx = static_cast<float>(ctx.du_dx), dtdx = static_cast<float>(-ctx.dv_dx);
    const float dsdy = static_cast<float>(ctx.du_dy), dtdy = static_cast<float>(-ctx.dv_dy);
    auto lookup = [&](const int& first, const int& count, float* out) {
        options.firstchannel = first;
        return m_texture_system->texture(name, options, s, t, dsdx, dtdx, dsdy, dtdy, count, out);
    };
    bool ok = true;
    if (!ctx.channels || ctx.channel_count == 0) {
        ok = lookup(0, 4, result);
    } else {
        bool consecutive = ctx.channels[0] < 4;
        for (uint32_t i = 1; i < ctx.channel_count && consecutive; ++i)
            consecutive = ctx.channels[i] < 4 && ctx.channels[i] == ctx.channels[i - 1] + 1;
        if (consecutive) {
            ok = lookup(int(ctx.channels[0]), int(ctx.channel_count), result);
            if (ctx.channel_count == 1) result[1] = result[2] = result[0];
        } else {
            for (uint32_t i = 0; i < ctx.channel_count && ok; ++i) ok = lookup(int(ctx.channels[i]), 1, result + i);
        }
    }
    m_texture_system->geterror(true);
    return ok;
}

RUzuzVec2<int> ImageIOTextureStream::get_image_size(const CoreBasicString& file)
{
    const OIIO::ImageSpec* spec = m_texture_system->imagespec(file_name(file), 0);
    m_texture_system->geterror(true);
    return spec ? RUzuzVec2<int>(spec->full_width, spec->full_height) : RUzuzVec2<int>(0, 0);
}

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
    if (value == m_cache_size) return;
    m_cache_size = value;
    if (!get_texture_stream()->m_texture_system->attribute("max_memory_MB", m_cache_size))
        CORE_LOG_INFO("Failed to set texture cache limit\n");
}

void ImageIOTextureStream::clear()
{
    // The same texture system stays: a shading system built on it keeps a pointer to it.
    m_texture_system->invalidate_all(true);
    apply_settings();
}

void ImageIOTextureStream::invalidate(const CoreBasicString& file) { m_texture_system->invalidate(file_name(file), true); }

void ImageIOTextureStream::invalidate_all(bool force) { m_texture_system->invalidate_all(force); }

CoreString ImageIOTextureStream::get_stats(int level)
{
    return CoreString(get_texture_stream()->m_texture_system->getstats(level, true).c_str());
}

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
    const double bytes = RUzuzUnits::get_value_from_str_with_unit(memory_units(), text, 0.0f, "memory", "memory",
                                                                  "byte", RUzuzUnits::FORMAT_FLOAT);
    if (!(bytes >= 0.0) || bytes >= RUzuzUnits::NOT_A_NUMBER) return 0;
    return static_cast<unsigned long long>(bytes);
}

CoreString ImageIOTextureStream::get_peak_cache_memory() { return peak_from_stats(get_stats(1)); }

unsigned long long ImageIOTextureStream::get_memory_size() const { return bytes_from_text(get_peak_cache_memory()); }
