#include "qd_tile_cache_items/channels_image.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "qd_appcore/app_base.h"
#include "qd_base/core_log.h"
#include "qd_color/color_io.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_modules/module_image.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_channel_manager.h"
#include "qd_of/of_object.h"
#include "qd_system/sys_filesystem.h"
#include "qd_tile_cache/image_cache_canvas.h"

namespace {

// Compares neither less nor greater than 0.0: a zero of either sign, or a NaN.
bool counts_as_zero(const uint32_t& bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return !(f < 0.0f) && !(f > 0.0f);
}

const ModuleLayer3d* layer3d_of(const OfObject* object)
{
    if (!object) return nullptr;
    const ModuleObject* module = object->get_module();
    if (!module || !module->is_kindof(ModuleLayer3d::class_info())) return nullptr;
    return static_cast<const ModuleLayer3d*>(module);
}

const OfAttr* attribute(const OfObject* object, const char* name)
{
    return object ? object->get_attribute(CoreString(name)) : nullptr;
}

bool attr_bool(const OfObject* object, const char* name)
{
    const OfAttr* a = attribute(object, name);
    return a && a->get_bool(0, OfAttr::VALUE_PAGE_LIVE);
}

int32_t attr_long(const OfObject* object, const char* name)
{
    const OfAttr* a = attribute(object, name);
    return a ? a->get_long(0, OfAttr::VALUE_PAGE_LIVE) : 0;
}

CoreString attr_string(const OfObject* object, const char* name)
{
    const OfAttr* a = attribute(object, name);
    return a ? a->get_string(0, OfAttr::VALUE_PAGE_LIVE, false) : CoreString();
}

ImageCacheSetting documented(const ImageCacheSetting& value, const CoreString& doc, const bool& overridable)
{
    ImageCacheSetting setting(value);
    setting.set_doc(doc);
    setting.set_is_overridable(overridable);
    return setting;
}

const char* pod_size_name(const uint32_t& size)
{
    switch (size) {
        case 0: return "NULL";
        case 1: return "8bit";
        case 2: return "16bit";
        case 4: return "32bit";
        default: return "BAD";
    }
}

// The file name with the extension of the format: the part of the last
// component up to its last "." (the whole component when it has none), a
// "." and the extension.
CoreString with_extension(const CoreString& file_name, const CoreString& extension)
{
    if (file_name.is_empty() || SysFilesystem::get_file_extension(file_name) == extension) return file_name;
    const unsigned int slash = file_name.rev_find('/');
    const unsigned int dot = file_name.rev_find('.');
    const bool dot_in_name = dot != CoreString::npos && (slash == CoreString::npos || dot > slash);
    CoreString name = dot_in_name ? file_name.sub_string(0, dot) : file_name;
    name += ".";
    name += extension;
    return name;
}

bool plane_is_constant(const float* plane, const unsigned int& count, uint32_t& value)
{
    value = 0;
    if (count == 0) return true;
    std::memcpy(&value, plane, 4);
    // Every value has the first one's bits when the plane equals itself
    // shifted by one value.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(plane);
    if (count == 1) return true;
    // Most stored planes differ at once: no call for them.
    uint32_t second;
    std::memcpy(&second, bytes + 4, 4);
    if (second != value && ((second | value) & 0x7FFFFFFFu) != 0) return false;
    if (std::memcmp(bytes, bytes + 4, 4 * size_t(count - 1)) == 0) return true;
    // Otherwise only zeros of both signs make a constant.
    if ((value & 0x7FFFFFFFu) != 0) return false;
    for (unsigned int begin = 1; begin < count; begin += 256) {
        const unsigned int end = count - begin > 256 ? begin + 256 : count;
        uint32_t magnitude = 0;
        for (unsigned int i = begin; i < end; ++i) {
            uint32_t u;
            std::memcpy(&u, bytes + 4 * size_t(i), 4);
            magnitude |= u & 0x7FFFFFFFu;
        }
        if (magnitude) return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

ChannelsImage::ChannelsImage()
    : m_file_format(ImageIOFileFormat::SAVE_EXR_16),
      m_output_aovs_in_all_format(false),
      m_set_aov_output_bpp_from_rgba(false),
      m_split_aovs_in_separate_files(false),
      m_disable_rgba_in_output(false),
      m_is_exr_multipart(false),
      m_render_to_disk(false),
      m_compression_method(ImageIOFileFormat::COMPRESSION_PROJECT_PREFERENCES),
      m_compression_error(0.0f),
      m_layers_created(false)
{
}

ChannelsImage::ChannelsImage(const ChannelsImage& other) : ImageCacheObject(other)
{
    *this = other;
}

ChannelsImage::ChannelsImage(ChannelsImage&& other) noexcept : ImageCacheObject(other)
{
    *this = std::move(other);
}

ChannelsImage& ChannelsImage::operator=(const ChannelsImage& other)
{
    if (this == &other) return *this;
    ImageCacheObjectBase::operator=(other);
    set_canvas(other.get_canvas());
    m_file_name = other.m_file_name;
    m_file_format = other.m_file_format;
    m_color_space = other.m_color_space;
    m_channel_names = other.m_channel_names;
    m_aov_select = other.m_aov_select;
    m_comment = other.m_comment;
    m_output_aovs_in_all_format = other.m_output_aovs_in_all_format;
    m_set_aov_output_bpp_from_rgba = other.m_set_aov_output_bpp_from_rgba;
    m_split_aovs_in_separate_files = other.m_split_aovs_in_separate_files;
    m_disable_rgba_in_output = other.m_disable_rgba_in_output;
    m_is_exr_multipart = other.m_is_exr_multipart;
    m_render_to_disk = other.m_render_to_disk;
    m_compression_method = other.m_compression_method;
    m_compression_error = other.m_compression_error;
    m_null_channel_data = other.m_null_channel_data;
    m_channel_data = other.m_channel_data;
    m_layers = other.m_layers;
    m_output_pod_nbytes = other.m_output_pod_nbytes;
    m_channel_enabled = other.m_channel_enabled;
    m_layers_created = other.m_layers_created;
    return *this;
}

ChannelsImage& ChannelsImage::operator=(ChannelsImage&& other) noexcept
{
    if (this == &other) return *this;
    ImageCacheObjectBase::operator=(std::move(other));
    set_canvas(other.get_canvas());
    m_file_name = std::move(other.m_file_name);
    m_file_format = other.m_file_format;
    m_color_space = std::move(other.m_color_space);
    m_channel_names = std::move(other.m_channel_names);
    m_aov_select = std::move(other.m_aov_select);
    m_comment = std::move(other.m_comment);
    m_output_aovs_in_all_format = other.m_output_aovs_in_all_format;
    m_set_aov_output_bpp_from_rgba = other.m_set_aov_output_bpp_from_rgba;
    m_split_aovs_in_separate_files = other.m_split_aovs_in_separate_files;
    m_disable_rgba_in_output = other.m_disable_rgba_in_output;
    m_is_exr_multipart = other.m_is_exr_multipart;
    m_render_to_disk = other.m_render_to_disk;
    m_compression_method = other.m_compression_method;
    m_compression_error = other.m_compression_error;
    m_null_channel_data = std::move(other.m_null_channel_data);
    m_channel_data = std::move(other.m_channel_data);
    m_layers = std::move(other.m_layers);
    m_output_pod_nbytes = std::move(other.m_output_pod_nbytes);
    m_channel_enabled = std::move(other.m_channel_enabled);
    m_layers_created = other.m_layers_created;
    other.m_layers_created = false;
    return *this;
}

ChannelsImage::~ChannelsImage() = default;

ImageCacheObject* ChannelsImage::creator() { return new ChannelsImage(); }

void ChannelsImage::register_image()
{
    ImageCache::register_object(ChannelsImage::creator, ChannelsBucketData::creator, ID, "channels");
}

bool ChannelsImage::query() { return false; }
bool ChannelsImage::has_target() const { return true; }
bool ChannelsImage::is_sub_target() const { return !m_render_to_disk; }

const ChannelsImage::ChannelData* ChannelsImage::get_channel_data(const int& bucket) const
{
    const uint64_t n = m_channel_names.get_count();
    if (bucket >= 0 && uint64_t(bucket) * n < m_channel_data.get_count()) return m_channel_data.get_data() + uint64_t(bucket) * n;
    return m_null_channel_data.get_data();
}

unsigned int ChannelsImage::get_max_buckets() const
{
    const unsigned int n = m_channel_names.get_count();
    return n ? m_channel_data.get_count() / n : 0u;
}

// ---------------------------------------------------------------------------
// Initialising from a 3D layer

bool ChannelsImage::post_constructor(OfObject* object)
{
    if (!layer3d_of(object)) return false;
    if (!init_from_layer3d(object)) return false;
    const AppBase& app = object->get_application();
    m_compression_error = static_cast<float>(app.get_openexr_compression_error());
    m_split_aovs_in_separate_files = app.split_aovs_in_separate_files();
    m_output_aovs_in_all_format = app.output_aovs_in_all_format();
    m_disable_rgba_in_output = app.disable_rgba_in_output();
    m_is_exr_multipart = false;
    if (m_file_format >= 2) m_split_aovs_in_separate_files = true;
    return true;
}

bool ChannelsImage::init_from_layer3d(const OfObject* object)
{
    const ModuleLayer3d* layer = layer3d_of(object);
    ImageCanvas* source = layer ? layer->peek_source_image(4) : nullptr;
    if (!source) return false;
    m_render_to_disk = attr_bool(object, "render_to_disk");
    m_file_name = attr_string(object, "save_as");
    if (m_file_name.is_empty() || !m_render_to_disk) {
        const ModuleImage* parent = layer->get_parent_image();
        m_file_name = parent ? attr_string(parent->get_object(), "save_as") : CoreString();
    }
    m_file_format = static_cast<ImageIOFileFormat::Save>(attr_long(object, "format"));
    const uint32_t d = m_file_format == ImageIOFileFormat::SAVE_EXR_16 ? 2u : 4u;
    m_color_space = attr_string(object, "LUT");
    if (m_color_space == ColorIO::s_default_scene_linear) m_color_space = ColorIO::get_ROLE_SCENE_LINEAR();

    const CoreVector<OfChannelManager::Channel>& aovs = layer->get_selected_aovs_channels();
    const unsigned int n = aovs.get_count();
    m_channel_names = CoreArray<CoreString>(n + 4);
    m_output_pod_nbytes = CoreArray<uint32_t>(n + 4, 0u);
    m_compression_method = static_cast<ImageIOFileFormat::OpenExrCompressionMethod>(
        attr_long(object, "open_exr_output_compression_mode"));
    const AppBase& app = object->get_application();
    if (m_compression_method == ImageIOFileFormat::COMPRESSION_PROJECT_PREFERENCES)
        m_compression_method = static_cast<ImageIOFileFormat::OpenExrCompressionMethod>(app.get_openexr_compression_method());

    const ImageMap* map = source->get_image();
    for (unsigned int i = 0; i < 4; ++i) {
        const ImageMapChannel* channel = map && i < map->get_channel_count() ? map->get_channels()[i] : nullptr;
        const char first = channel && !channel->get_name().is_empty() ? channel->get_name()[0] : '\0';
        switch (first) {
            case 'r': m_channel_names[i] = "R"; break;
            case 'g': m_channel_names[i] = "G"; break;
            case 'b': m_channel_names[i] = "B"; break;
            case 'a': m_channel_names[i] = "A"; break;
            default: break;
        }
        m_output_pod_nbytes[i] = d;
    }
    const OfChannelManager& channels = object->get_application().get_channel_manager();
    for (unsigned int k = 0; k < n; ++k) {
        CoreString name = channels.get_channel_name(aovs[k].index);
        const short layer_index = channels.get_layer_index(CoreString::before_first(name, '.').is_empty()
                                                               ? name
                                                               : CoreString::before_first(name, '.'));
        if (name == "depth.z") name = "depth.Z";
        m_channel_names[4 + k] = name;
        const int depth = channels.get_bit_depth(layer_index);
        m_output_pod_nbytes[4 + k] = depth > 0 ? uint32_t(depth) : 0u;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Settings

void ChannelsImage::store_settings(ImageCacheObjectSettings& settings)
{
    CoreString spaces("Specify : ");
    const CoreBasicArray<CoreString>& names = ColorIO::get_color_space_names();
    for (unsigned int i = 0; i < names.get_count(); ++i) {
        if (i) spaces += ", ";
        spaces += "'";
        spaces += names[i];
        spaces += "'";
    }
    char line[256];
    CoreString formats;
    for (int f = 0; f < ImageIOFileFormat::SAVE_COUNT; ++f) {
        std::snprintf(line, sizeof(line), "\n[%d] %s", f, ImageIOFileFormat::get_save_name(ImageIOFileFormat::Save(f)));
        if (f) formats += ", ";
        formats += line;
    }
    CoreString compressions("Compression mode( if outputting '.exr' files ), specify :");
    for (int m = 1; m < ImageIOFileFormat::COMPRESSION_COUNT; ++m) {
        std::snprintf(line, sizeof(line), "\n[%d] %s", m,
                      ImageIOFileFormat::get_compression_name(ImageIOFileFormat::OpenExrCompressionMethod(m)));
        if (m > 1) compressions += ", ";
        compressions += line;
    }
    settings.store("color_space", documented(ImageCacheSetting(m_color_space), spaces, true));
    settings.store("render_to_disk", documented(ImageCacheSetting(m_render_to_disk), "Save result to disk.", true));
    settings.store("output_aovs_in_all_format",
                   documented(ImageCacheSetting(m_output_aovs_in_all_format), "Write aovs for non '.exr' file types.", true));
    settings.store("split_aovs_in_separate_files",
                   documented(ImageCacheSetting(m_split_aovs_in_separate_files), "Write aovs in separate files.", true));
    settings.store("disable_rgba_in_output",
                   documented(ImageCacheSetting(m_disable_rgba_in_output), "Do not write rgba(beauty) layer.", true));
    settings.store("is_exr_multipart",
                   documented(ImageCacheSetting(m_is_exr_multipart),
                              "Output exr multipart files( if outputting '.exr' files ).", true));
    settings.store("set_aov_output_bpp_from_rgba",
                   documented(ImageCacheSetting(m_set_aov_output_bpp_from_rgba),
                              "Set all output bytes per channel from rgba settings.", true));
    settings.store("aov_select", documented(ImageCacheSetting(m_aov_select), "Output only selected aovs.", true));
    settings.store("file_name", documented(ImageCacheSetting(m_file_name), CoreString(), true));
    settings.store("comment", documented(ImageCacheSetting(m_comment), "Add a comment in output file metadata", true));
    settings.store("file_format", documented(ImageCacheSetting(int(m_file_format)), formats, true));
    settings.store("channel_names", documented(ImageCacheSetting(m_channel_names), CoreString(), false));
    settings.store("compression_method", documented(ImageCacheSetting(int(m_compression_method)), compressions, true));

    create_layers();
    for (const Layer& layer : m_layers) {
        CoreArray<int> sizes(layer.channel_names.get_count());
        for (unsigned int c = 0; c < sizes.get_count(); ++c) {
            const unsigned int channel = unsigned(layer.first_channel) + c;
            sizes[c] = channel < m_output_pod_nbytes.get_count() ? int(m_output_pod_nbytes[channel]) : 0;
        }
        const bool crypto = layer.name.begins_with("cryptomatte");
        CoreString key = layer.get_display_name();
        key += ".bpp";
        settings.store(key, documented(ImageCacheSetting(sizes), crypto ? CoreString() : CoreString("Output bytes per channel"),
                                       !crypto));
    }
}

void ChannelsImage::fetch_settings(const ImageCacheObjectSettings& settings)
{
    auto read_bool = [&settings](const char* key, bool& field) {
        if (const ImageCacheSetting* s = settings.get(CoreString(key))) s->get_value(field);
    };
    auto read_int = [&settings](const char* key, int& field) {
        if (const ImageCacheSetting* s = settings.get(CoreString(key))) s->get_value(field);
    };
    auto read_string = [&settings](const char* key, CoreString& field) {
        if (const ImageCacheSetting* s = settings.get(CoreString(key))) s->get_value(field);
    };
    auto read_strings = [&settings](const char* key, CoreArray<CoreString>& field) {
        if (const ImageCacheSetting* s = settings.get(CoreString(key))) s->get_value(field);
    };
    int format = int(m_file_format);
    int method = int(m_compression_method);
    read_bool("render_to_disk", m_render_to_disk);
    read_string("file_name", m_file_name);
    read_int("file_format", format);
    read_string("color_space", m_color_space);
    read_bool("output_aovs_in_all_format", m_output_aovs_in_all_format);
    read_bool("split_aovs_in_separate_files", m_split_aovs_in_separate_files);
    read_bool("disable_rgba_in_output", m_disable_rgba_in_output);
    read_bool("is_exr_multipart", m_is_exr_multipart);
    read_bool("set_aov_output_bpp_from_rgba", m_set_aov_output_bpp_from_rgba);
    // The channel list is fixed once the layers are made from it.
    if (!m_layers_created) read_strings("channel_names", m_channel_names);
    read_int("compression_method", method);
    read_string("comment", m_comment);
    read_strings("aov_select", m_aov_select);
    m_file_format = static_cast<ImageIOFileFormat::Save>(format);
    m_compression_method = static_cast<ImageIOFileFormat::OpenExrCompressionMethod>(method);

    if (m_is_exr_multipart) m_split_aovs_in_separate_files = false;
    create_layers();

    const CoreVector<CoreString> extensions = ImageIOFileFormat::get_save_extensions(m_file_format);
    if (extensions.get_count()) m_file_name = with_extension(m_file_name, extensions[0]);

    // Output sizes. A layer without a usable ".bpp" keeps what the layer's
    // set-up gave it (the channel manager's bit depth), else the format's.
    const unsigned int n = m_channel_names.get_count();
    const uint32_t d = m_file_format == ImageIOFileFormat::SAVE_EXR_16 ? 2u : 4u;
    CoreArray<uint32_t> sizes(n, 0u);
    for (unsigned int c = 0; c < n; ++c)
        sizes[c] = c < m_output_pod_nbytes.get_count() && m_output_pod_nbytes[c] ? m_output_pod_nbytes[c] : d;
    for (unsigned int c = 0; c < n && c < 4; ++c) {
        if (m_file_format == ImageIOFileFormat::SAVE_EXR_32) sizes[c] = 4;
        else if (m_file_format == ImageIOFileFormat::SAVE_EXR_16) sizes[c] = 2;
    }
    for (const Layer& layer : m_layers) {
        CoreString key = layer.get_display_name();
        key += ".bpp";
        const ImageCacheSetting* bpp = settings.get(key);
        if (!bpp || bpp->get_type() != ImageCacheSetting::TYPE_INT_ARRAY || bpp->get_type_size() != 4 || !bpp->get_block())
            continue;
        const unsigned int count = bpp->get_element_count();
        for (unsigned int c = 0; c < layer.channel_names.get_count() && c < count; ++c) {
            const unsigned int channel = unsigned(layer.first_channel) + c;
            if (channel >= n) break;
            int32_t value;
            std::memcpy(&value, bpp->get_block() + 4u * c, 4);
            sizes[channel] = uint32_t(value);
        }
    }
    if (is_target_exr()) {
        if (m_set_aov_output_bpp_from_rgba && n)
            for (unsigned int c = 1; c < n; ++c) sizes[c] = sizes[0];
        for (unsigned int c = 0; c < n; ++c) sizes[c] = int32_t(sizes[c]) > 2 ? 4u : 2u;
    } else {
        for (unsigned int c = 0; c < n; ++c) sizes[c] = ImageIOFileFormat::get_bytes_per_channel(m_file_format);
    }
    m_output_pod_nbytes = std::move(sizes);

    if (m_file_format >= 2) m_split_aovs_in_separate_files = true;
    if (m_null_channel_data.get_count() != n) m_null_channel_data = CoreArray<ChannelData>(n, ChannelData{0u, 0u});
    init_target();
}

// ---------------------------------------------------------------------------
// Layers and targets

int ChannelsImage::create_layers()
{
    if (m_layers_created) return int(m_layers.get_count());
    m_layers_created = true;
    m_layers.remove_all();
    m_channel_enabled = CoreArray<unsigned char>(m_channel_names.get_count(), 0);
    CoreString previous;
    for (unsigned int c = 0; c < m_channel_names.get_count(); ++c) {
        const CoreString& full = m_channel_names[c];
        const CoreVector<CoreString> parts = full.split_word(".", true);
        if (parts.get_count() > 2) {
            CORE_LOG(1, "Bad channel name : '" << full << "'\n");
            return 0;
        }
        m_channel_enabled[c] = 1;
        const CoreString layer_name = parts.get_count() == 2 ? parts[0] : CoreString();
        const CoreString channel_name = parts.get_count() == 2 ? parts[1] : (parts.get_count() ? parts[0] : CoreString());
        if (c == 0 || layer_name != previous) {
            Layer layer;
            layer.name = layer_name;
            layer.first_channel = int32_t(c);
            m_layers.add(layer);
        }
        m_layers[m_layers.get_count() - 1].channel_names.add(channel_name);
        previous = layer_name;
    }
    return int(m_layers.get_count());
}

void ChannelsImage::init_target()
{
    // A selection of an earlier call does not outlive it: every grouped
    // channel starts enabled.
    for (Layer& layer : m_layers) {
        for (unsigned int c = 0; c < layer.channel_names.get_count(); ++c) {
            const unsigned int channel = unsigned(layer.first_channel) + c;
            if (channel < m_channel_enabled.get_count()) m_channel_enabled[channel] = 1;
        }
        layer.enabled = true;
        layer.file_name = m_split_aovs_in_separate_files
                              ? ImageIOFileFormat::construct_layer_file_name(m_file_name, layer.name)
                              : m_file_name;
    }
    if (m_aov_select.get_count()) {
        m_channel_enabled.fill(0);
        CoreArray<unsigned char> selected(m_layers.get_count(), 0);
        for (const CoreString& entry : m_aov_select) {
            if (entry.is_empty()) continue;
            for (unsigned int l = 0; l < m_layers.get_count(); ++l) {
                if (entry == "*" || m_layers[l].get_display_name() == entry) {
                    selected[l] = 1;
                    if (entry != "*") break;
                }
            }
        }
        for (unsigned int l = 0; l < m_layers.get_count(); ++l) {
            Layer& layer = m_layers[l];
            layer.enabled = selected[l] != 0;
            if (!layer.enabled) continue;
            for (unsigned int c = 0; c < layer.channel_names.get_count(); ++c) {
                const unsigned int channel = unsigned(layer.first_channel) + c;
                if (channel < m_channel_enabled.get_count()) m_channel_enabled[channel] = 1;
            }
        }
    }
    if (m_file_format >= 2 && !m_output_aovs_in_all_format)
        for (unsigned int l = 1; l < m_layers.get_count(); ++l) m_layers[l].enabled = false;
    if (m_disable_rgba_in_output && m_layers.get_count()) m_layers[0].enabled = false;
}

CoreVector<ChannelsImage::TargetFile> ChannelsImage::collect_target_files() const
{
    CoreVector<TargetFile> files;
    for (unsigned int l = 0; l < m_layers.get_count(); ++l) {
        const Layer& layer = m_layers[l];
        if (!layer.enabled || layer.file_name.is_empty()) continue;
        if (files.get_count() && files[files.get_count() - 1].name == layer.file_name) {
            ++files[files.get_count() - 1].layer_count;
            continue;
        }
        files.add(TargetFile{layer.file_name, l, 1});
    }
    return files;
}

bool ChannelsImage::get_target_description(CoreString& out)
{
    unsigned int enabled = 0;
    for (const Layer& layer : m_layers) enabled += layer.enabled ? 1u : 0u;
    char line[256];
    std::snprintf(line, sizeof(line), "layers[%d/%d]\n", int(enabled), int(m_layers.get_count()));
    out = line;
    if (!m_layers.get_count()) return true;
    auto label_of = [](const Layer& layer) {
        CoreString label = layer.get_display_name();
        label += "[";
        label += layer.channel_names.get_count();
        label += "]";
        return label;
    };
    unsigned int width = label_of(m_layers[0]).get_length();
    for (const Layer& layer : m_layers)
        if (layer.get_display_name().get_length() > width) width = layer.get_display_name().get_length();
    width += 9;
    if (is_target_exr()) {
        std::snprintf(line, sizeof(line), "exr multipart[%s]\n", m_is_exr_multipart ? "yes" : "no");
        out += line;
    }
    for (const Layer& layer : m_layers) {
        CoreString text = label_of(layer);
        while (text.get_length() < width) text += " ";
        text += "= [ ";
        for (const CoreString& name : layer.channel_names) {
            text += name;
            text += " ";
        }
        text += "] ";
        text += " [ ";
        for (unsigned int c = 0; c < layer.channel_names.get_count(); ++c) {
            const unsigned int channel = unsigned(layer.first_channel) + c;
            text += pod_size_name(channel < m_output_pod_nbytes.get_count() ? m_output_pod_nbytes[channel] : 0u);
            text += " ";
        }
        text += "] ";
        text += " -> ";
        if (layer.enabled) {
            text += "'";
            text += layer.file_name;
            text += "'";
            text += " :(";
            text += m_color_space;
            text += ")\n";
        } else {
            text += "X\n";
        }
        out += text;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Buckets

void ChannelsImage::pre_deserialize()
{
    m_null_channel_data = CoreArray<ChannelData>(m_channel_names.get_count(), ChannelData{0u, 0u});
}

bool ChannelsImage::deserialize(const ImageCacheBucket& bucket, ImageCacheDataStream& stream)
{
    const uint64_t n = m_channel_names.get_count();
    const uint64_t r = bucket.index;
    const uint64_t pixels = bucket.get_pixel_count();
    if (n == 0 || r == 0xFFFFFFFFu || stream.get_length() < 4u * n) return false;
    // The rectangle lies in the canvas: the writers place its pixels there.
    if (const ImageCacheCanvas* canvas = get_canvas()) {
        const RUzuzVec4<int>& data = canvas->get_data_region();
        const RUzuzVec4<int>& rect = bucket.rect;
        if (rect.z <= 0 || rect.w <= 0 || rect.x < data.x || rect.y < data.y ||
            int64_t(rect.x) + rect.z > int64_t(data.x) + data.z || int64_t(rect.y) + rect.w > int64_t(data.y) + data.w)
            return false;
    }
    const uint64_t needed = (r + 1) * n;
    if (needed > m_channel_data.get_count()) {
        const uint64_t grown = 2 * needed;
        if (grown > 0xFFFFFFFFull) return false;
        try {
            CoreArray<ChannelData> rows(static_cast<unsigned int>(grown), ChannelData{0u, 0u});
            if (m_channel_data.get_count())
                std::memcpy(rows.get_data(), m_channel_data.get_data(), sizeof(ChannelData) * m_channel_data.get_count());
            m_channel_data = std::move(rows);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    CoreArray<uint32_t> header;
    try {
        header = CoreArray<uint32_t>(static_cast<unsigned int>(n));
    } catch (const std::bad_alloc&) {
        return false;
    }
    ImageCacheDataSerialize window(reinterpret_cast<char*>(header.get_data()), static_cast<unsigned int>(4 * n));
    if (!stream.read(window)) return false;
    uint64_t stored = 0;
    for (const uint32_t& value : header) stored += value == STORED ? 1u : 0u;
    // The chunk holds the header and exactly the planes it announces.
    if (uint64_t(stream.get_length()) != 4 * (n + pixels * stored)) return false;
    uint64_t position = stream.get_position();
    ChannelData* row = m_channel_data.get_data() + r * n;
    for (uint64_t c = 0; c < n; ++c) {
        if (position > stream.get_max_length()) return false;
        row[c] = ChannelData{header[static_cast<unsigned int>(c)], static_cast<uint32_t>(position)};
        if (header[static_cast<unsigned int>(c)] == STORED) position += 4 * pixels;
    }
    return true;
}

ChannelsBucketData::~ChannelsBucketData() = default;

ImageCacheBucketData* ChannelsBucketData::creator() { return new ChannelsBucketData(); }

void ChannelsBucketData::post_constructor()
{
    const ChannelsImage* owner = static_cast<const ChannelsImage*>(get_object());
    m_header = CoreArray<uint32_t>(owner ? unsigned(owner->get_channel_count()) : 0u, 0u);
}

bool ChannelsBucketData::is_constant(const float* plane, const unsigned int& count, uint32_t& value)
{
    return plane_is_constant(plane, count, value);
}

unsigned int ChannelsBucketData::pre_serialize(const ImageCacheBucket& bucket)
{
    if (!m_planes) return 0;
    const unsigned int n = m_header.get_count();
    const unsigned int pixels = bucket.get_pixel_count();
    uint64_t stored = 0;
    bool all_zero = true;
    for (unsigned int c = 0; c < n; ++c) {
        uint32_t value = 0;
        // A missing plane is a constant 0; a constant with the marker's bits
        // cannot be told from a stored plane.
        if (!m_planes[c] || (plane_is_constant(m_planes[c], pixels, value) && value != ChannelsImage::STORED)) {
            m_header[c] = value;
            all_zero = all_zero && counts_as_zero(value);
        } else {
            m_header[c] = ChannelsImage::STORED;
            ++stored;
            all_zero = false;
        }
    }
    if (all_zero) return 0;
    const uint64_t size = 4 * (uint64_t(n) + uint64_t(pixels) * stored);
    if (size > 0xFFFFFFFFull) {
        CORE_LOG(1, "Channels: bucket [" << bucket.rect.x << " " << bucket.rect.y << " " << bucket.rect.z << " "
                                         << bucket.rect.w << "] is too large to be cached.\n");
        return 0;
    }
    return static_cast<unsigned int>(size);
}

void ChannelsBucketData::serialize(const ImageCacheBucket& bucket, ImageCacheDataSerialize& out)
{
    if (!m_planes) return;
    const unsigned int n = m_header.get_count();
    out.write(m_header.get_data(), 4u * n);
    const unsigned int bytes = 4u * bucket.get_pixel_count();
    for (unsigned int c = 0; c < n; ++c)
        if (m_header[c] == ChannelsImage::STORED) out.write(m_planes[c], bytes);
}
