/*
 * Builds OpenEXR headers from image channels and writes the channels' pixels block by block into a
 * scanline or tiled file. For each block the channels are read as floats, 32-bit integer samples
 * are fetched from the tiles, colour planes pass through the colour space conversion, and half
 * channels are narrowed last, before the library takes the block. The header drives the writing:
 * the writers look channels up in it for their pixel type and leave out one it lacks. Block
 * buffers are allocated once per call and reused, and the file's frame buffer is replaced before
 * the call returns. Standard exceptions end here as a log line and a null or false result.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <Imath/half.h>
#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfTileDescription.h>
#include <OpenEXR/ImfTiledOutputFile.h>

#include "qd_appcore/app_base.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_color/color_io.h"
#include "qd_color/color_io_converter.h"
#include "qd_img/image_eval_context.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_img/image_map_tile.h"
#include "qd_img/image_pixel.h"
#include "qd_img_files/image_io_exr_utils.h"
#include "qd_img_files/image_io_save.h"
#include "qd_img_files/image_io_save_common.h"
#include "qd_of/of_app.h"
#include "qd_of/of_channel_manager.h"

namespace {

// The reference conversion. It also serves the vector version for groups that hold a NaN and for
// the tail; a count of 0 writes nothing.
void floats_to_half_bits_scalar(const float* in, uint16_t* out, const size_t& count)
{
    for (size_t i = 0; i < count; ++i) out[i] = Imath::half(in[i]).bits();
}

#if defined(__GNUC__) && defined(__x86_64__)
// The conversion instruction rounds to nearest even as Imath does; NaNs keep
// Imath's own rule for their payload, so both give the same bits.
__attribute__((target("avx,f16c"))) void floats_to_half_bits_f16c(const float* in, uint16_t* out,
                                                                   const size_t& count)
{
    // Declared outside the loop because the tail goes on from where the groups of eight stop.
    size_t i = 0;
    // With a count of 19 two groups are converted here, up to i = 16, and the last three values go
    // to the scalar loop. The test on i + 8 keeps the eight-wide load inside the input.
    for (; i + 8 <= count; i += 8) {
        const __m256 v = _mm256_loadu_ps(in + i);
        // A value compares unordered with itself when it is a NaN, so one NaN among the eight
        // sends the whole group to the scalar loop.
        if (_mm256_movemask_ps(_mm256_cmp_ps(v, v, _CMP_UNORD_Q)) != 0) {
            floats_to_half_bits_scalar(in + i, out + i, 8);
            continue;
        }
        // Eight halves fill 128 bits. Load and store are the unaligned forms, so neither pointer
        // needs more than its natural alignment.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm256_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    }
    floats_to_half_bits_scalar(in + i, out + i, count - i);
}

// The AVX test comes first because it also covers the operating system saving the wide registers,
// which the F16C bit alone does not tell.
bool has_f16c()
{
    // Needed when this runs before the runtime's own constructors have, and harmless when
    // repeated.
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx")) return false;
    // F16C from its CPUID bit: clang's __builtin_cpu_supports knows no "f16c".
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    // If the processor does not offer leaf 1 the call returns 0 and ecx is not consulted.
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_F16C) != 0;
}
#endif

// Narrows the shared division to int, so the quotient has to fit one. It rounds down where plain
// division rounds towards zero: -1 by 64 gives -1, not 0, which keeps negative pixels in the tile
// left of the origin.
int floor_div(const int64_t& a, const int64_t& b) { return static_cast<int>(image_io_save::floor_div(a, b)); }

// Compares the whole name in lower case, so "diffuse.r" is a layer channel and not a colour one.
bool is_rgba_name(const CoreString& name)
{
    return name == CoreString("r") || name == CoreString("g") || name == CoreString("b") || name == CoreString("a");
}

// The name a channel has in the file.
std::string exr_name(const CoreString& name)
{
    if (is_rgba_name(name)) {
        // Shifts the single letter to upper case, 'r' - 'a' + 'A' being 'R'; the test above
        // guarantees one of four lower-case letters.
        const char c = name.get_data()[0];
        return std::string(1, static_cast<char>(c - 'a' + 'A'));
    }
    // This one full name gets a capital; other layer channels keep their spelling, so "normal.z"
    // stays as it is.
    if (name == CoreString("depth.z")) return "depth.Z";
    return std::string(name.get_data(), name.get_length());
}

// The part before the first dot: "diffuse.r" gives "diffuse", a name without a dot is its own
// layer, and ".x" gives an empty text, which the header builder skips.
CoreString layer_of(const CoreString& name)
{
    const unsigned int dot = name.find('.');
    return dot == CoreString::npos ? name : name.sub_string(0, dot);
}

// The type a non-colour channel is stored with, by what the channel manager knows of its layer.
// Without an application or for an unknown layer it is float.
Imf::PixelType layer_pixel_type(OfApp* app, const CoreString& layer)
{
    if (!app) return Imf::FLOAT;
    const OfChannelManager& manager = app->get_channel_manager();
    const short index = manager.get_layer_index(layer);
    if (index == OfChannelManager::INVALID_INDEX) return Imf::FLOAT;
    const int depth = manager.get_bit_depth(index);
    // The bit type is consulted for depth 4 alone, so an integer layer of depth 1 or 2 is stored
    // as half.
    if (depth == 1 || depth == 2) return Imf::HALF;
    if (depth == 4 && manager.get_bit_type(index) == ImagePixel::BIT_TYPE_INT) return Imf::UINT;
    return Imf::FLOAT;
}

// Without an application the file is written in scanlines.
bool tiled_preference(AppBase* app) { return app && app->get_image_output_file_type() != 0; }

// One channel's buffers for one block.
struct ChannelBuffer {
    // Borrowed from the caller's list, which must outlive the buffers.
    const ImageMapChannel* channel = nullptr;
    Imf::PixelType type = Imf::FLOAT;
    std::string name;
    bool rgba = false;
    // Filled for each type, as reading and colour conversion work on floats. The two vectors below
    // get a size only when the channel's type needs them.
    std::vector<float> floats;
    std::vector<Imath::half> halves;
    std::vector<uint32_t> uints;
};

// The storage of one writer call, reused from block to block. The plane pointers lead into the
// floats of the channels or into missing, so neither may be resized once they are set.
struct BlockBuffers {
    std::vector<ChannelBuffer> channels;
    float* red = nullptr;
    float* green = nullptr;
    float* blue = nullptr;
    float* alpha = nullptr;
    // Zeros for a colour plane the output lacks.
    std::vector<float> missing[3];
    // Stays false when no conversion is wanted or no colour channel is in the output, and
    // convert_colors is then skipped.
    bool has_color = false;
};

// Gathers the channels the header holds and sizes their vectors for the largest block,
// block_values samples; a smaller block uses the front part. With with_color it also finds the
// colour planes for the converter.
void build_buffers(BlockBuffers& out, const Imf::Header& header, const CoreBasicArray<ImageMapChannel*>& channels,
                   const size_t& block_values, const bool& with_color)
{
    // One message stands for however many channels are missing.
    bool reported = false;
    for (unsigned int i = 0; i < channels.get_count(); ++i) {
        const ImageMapChannel* channel = channels[i];
        if (!channel) continue;
        ChannelBuffer b;
        b.channel = channel;
        b.name = exr_name(channel->get_name());
        const Imf::Channel* found = header.channels().findChannel(b.name);
        // Happens for instance to "r" when the header was built with write_rgba off. The channel
        // is left out and the others are still written.
        if (!found) {
            if (!reported) CORE_LOG_ERROR("OpenExr save: fatal error during channel configuration.\n");
            reported = true;
            continue;
        }
        b.type = found->type;
        b.rgba = is_rgba_name(channel->get_name());
        b.floats.assign(block_values, 0.0f);
        if (b.type == Imf::HALF) b.halves.assign(block_values, Imath::half(0.0f));
        if (b.type == Imf::UINT) b.uints.assign(block_values, 0u);
        out.channels.push_back(std::move(b));
    }
    if (!with_color) return;
    for (ChannelBuffer& b : out.channels) {
        if (!b.rgba) continue;
        // One letter is enough, since rgba is set for the four single-letter names alone; what is
        // left for the default is 'A'.
        switch (b.name[0]) {
        case 'R': out.red = b.floats.data(); break;
        case 'G': out.green = b.floats.data(); break;
        case 'B': out.blue = b.floats.data(); break;
        default: out.alpha = b.floats.data(); break;
        }
    }
    out.has_color = out.red || out.green || out.blue || out.alpha;
    if (!out.has_color) return;
    // The converter is given three colour planes, so an output with just r and a lends zeros for
    // green and blue. A lacking alpha stays null and is not replaced.
    float** planes[3] = {&out.red, &out.green, &out.blue};
    for (int p = 0; p < 3; ++p)
        if (!*planes[p]) {
            out.missing[p].assign(block_values, 0.0f);
            *planes[p] = out.missing[p].data();
        }
}

// Wipes the previous block. The zeros in uints matter to read_uints, which leaves pixels without a
// tile untouched; halves need no wiping because to_halves overwrites them in full.
void clear_block(ChannelBuffer& b)
{
    std::fill(b.floats.begin(), b.floats.end(), 0.0f);
    std::fill(b.uints.begin(), b.uints.end(), 0u);
}

// The stored samples of a 32-bit integer channel as they are; any other
// channel's values rounded and clamped to unsigned 32 bits.
void read_uints(const ImageMapChannel& channel, ChannelBuffer& b, const int& x0, const int& y0, const unsigned& w,
                const unsigned& h)
{
    // A float holds 24 significant bits, so 16777217 would come back as 16777216. Integer samples
    // are therefore taken from the tiles and not from the float buffer.
    const bool stored_int = channel.get_bit_depth() == ImagePixel::BIT_DEPTH_32 &&
                            channel.get_bit_type() == ImagePixel::BIT_TYPE_INT;
    if (!stored_int) {
        for (size_t i = 0; i < size_t(w) * h; ++i) {
            // In double the upper limit 4294967295 is exact, which it would not be in float.
            const double v = std::nearbyint(double(b.floats[i]));
            // The negated test sends NaN to 0 along with negative values. So -3 gives 0, 2.5 gives
            // 2 in the default rounding mode, and 5e9 gives the largest value; the cast sees only
            // values it can represent.
            b.uints[i] = !(v > 0.0) ? 0u : v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
        }
        return;
    }
    // Samples in one stored row: a tile has a border one sample wide on each side. At a tile size
    // of 64 a row takes 66, and the tile's first inner pixel starts at byte (1 * 66 + 1) * 4 =
    // 268.
    const size_t line = size_t(channel.get_tile_size()) + 2;
    // The tile found last is handed to the next lookup, as neighbouring pixels mostly share one.
    ImageMapTileHandle hint;
    for (unsigned r = 0; r < h; ++r) {
        const int y = y0 + int(r);
        for (unsigned c = 0; c < w; ++c) {
            const int x = x0 + int(c);
            ImageMapTileHandle tile = channel.get_tile(x, y, &hint, false);
            // No tile means the cleared 0 stays, and the previous hint is kept.
            if (!tile.has_object()) continue;
            hint = tile;
            int32_t stored;
            // Such a tile has one value for its whole area and no samples to index.
            if (tile->is_uniform() || !tile->has_data_buffer()) {
                stored = ImagePixel::to_int32(tile->get_uniform_value());
            } else {
                const size_t lx = size_t(x - tile->get_x()), ly = size_t(y - tile->get_y());
                std::memcpy(&stored, tile->get_data() + ((ly + 1) * line + lx + 1) * 4, 4);
            }
            // Copies the bits without a range check, so a stored -1 ends up as 4294967295.
            std::memcpy(&b.uints[size_t(r) * w + c], &stored, 4);
        }
    }
}

void convert_colors(BlockBuffers& buffers, const ColorIOConverter& converter, const unsigned& w, const unsigned& h)
{
    const size_t n = size_t(w) * h;
    if (buffers.alpha)
        for (size_t i = 0; i < n; ++i) {
            const float a = buffers.alpha[i];
            // Keeps the division away from zero and from alphas so small that the quotient would
            // blow up.
            if (a > 0.000001f) {
                buffers.red[i] /= a;
                buffers.green[i] /= a;
                buffers.blue[i] /= a;
            }
        }
    converter.convert_buffers(buffers.red, buffers.green, buffers.blue, buffers.alpha, w, h);
    if (buffers.alpha)
        for (size_t i = 0; i < n; ++i) {
            // Read anew, since the converter was handed the alpha plane as well.
            const float a = buffers.alpha[i];
            buffers.red[i] *= a;
            buffers.green[i] *= a;
            buffers.blue[i] *= a;
        }
}

// Has to come after the colour conversion, which changes the floats in place. It converts the full
// buffer, also the part a short block does not use.
void to_halves(BlockBuffers& buffers)
{
    // Lets the vector of halves be written through a pointer to 16-bit values.
    static_assert(sizeof(Imath::half) == sizeof(uint16_t), "half is its 16 bits");
    for (ChannelBuffer& b : buffers.channels)
        if (b.type == Imf::HALF)
            image_io_save::floats_to_half_bits(b.floats.data(), reinterpret_cast<uint16_t*>(b.halves.data()),
                                               b.floats.size());
}

// The vector the library reads for this channel's type. The address may be taken before the
// samples are final, as the vectors keep their size while a writer runs.
const char* slice_base(const ChannelBuffer& b)
{
    switch (b.type) {
    case Imf::HALF: return reinterpret_cast<const char*>(b.halves.data());
    case Imf::UINT: return reinterpret_cast<const char*>(b.uints.data());
    default: return reinterpret_cast<const char*>(b.floats.data());
    }
}

// Bytes per sample: 2 for half, 4 for float and unsigned integer.
size_t sample_size(const Imf::PixelType& type) { return type == Imf::HALF ? 2 : 4; }

// The file keeps no slice of the block buffers freed when a writer returns.
template <class File>
void forget_buffers(File& file)
{
    // The writers call this from their catch blocks too, where a second exception would escape
    // them.
    try {
        file.setFrameBuffer(Imf::FrameBuffer());
    } catch (const std::exception&) {
    }
}

// The window's maximum is inclusive, hence the + 1: columns 0 to 1919 give a width of 1920.
RUzuzVec4<int> data_window_region(const Imf::Header& header)
{
    const Imath::Box2i& dw = header.dataWindow();
    return RUzuzVec4<int>(dw.min.x, dw.min.y, dw.max.x - dw.min.x + 1, dw.max.y - dw.min.y + 1);
}

}  // namespace

void image_io_save::floats_to_half_bits(const float* in, uint16_t* out, const size_t& count, const bool& allow_simd)
{
#if defined(__GNUC__) && defined(__x86_64__)
    // Asked once per process; the initialisation of a local static is safe between threads.
    static const bool s_f16c = has_f16c();
    if (allow_simd && s_f16c) return floats_to_half_bits_f16c(in, out, count);
#else
    (void)allow_simd;
#endif
    floats_to_half_bits_scalar(in, out, count);
}

// Makes the header that decides layout, compression, metadata and channel types. Both windows come
// as x, y, width and height. The caller owns the returned header and gets null when OpenEXR
// throws.
Imf::Header* ImageIOSave::build_openexr_header(OfApp* app, const ImageSaveOptions& options,
                                               const CoreBasicArray<ImageMapChannel*>& channels, int tile_size,
                                               const RUzuzVec4<int>& display_window,
                                               const RUzuzVec4<int>& data_window, bool write_rgba)
{
    try {
        const bool tiled = tile_size > 0 && tiled_preference(app);
        // OpenEXR boxes include their maximum, so a width of 1920 from 0 ends at 1919.
        const Imath::Box2i display(Imath::V2i(display_window[0], display_window[1]),
                                   Imath::V2i(display_window[0] + display_window[2] - 1,
                                              display_window[1] + display_window[3] - 1));
        Imath::Box2i data(Imath::V2i(data_window[0], data_window[1]),
                          Imath::V2i(data_window[0] + data_window[2] - 1, data_window[1] + data_window[3] - 1));
        // Widens the data window to multiples of the tile size, because OpenEXR counts tiles from
        // the window's corner. With 64, columns 10 to 100 become 0 to 127, and a left edge of -5
        // becomes -64.
        if (tiled) {
            const int64_t t = tile_size;
            data.min.x = int(int64_t(floor_div(data.min.x, t)) * t);
            data.min.y = int(int64_t(floor_div(data.min.y, t)) * t);
            data.max.x = int(int64_t(floor_div(data.max.x, t)) * t + t - 1);
            data.max.y = int(int64_t(floor_div(data.max.y, t)) * t + t - 1);
        }
        const Imf::Compression compression = ImageIOExrUtils::get_compression_type(options.compression);
        // Held by a unique_ptr so that an exception further down frees it.
        auto header = std::make_unique<Imf::Header>(display, data, options.pixel_aspect_ratio, Imath::V2f(0, 0), 1.0f,
                                                    Imf::INCREASING_Y, compression);
        header->setType(tiled ? Imf::TILEDIMAGE : Imf::SCANLINEIMAGE);
        // The level matters to the two DWA methods alone; 45 stands in when there is no
        // application to ask.
        if (compression == Imf::DWAA_COMPRESSION || compression == Imf::DWAB_COMPRESSION) {
            const float level = app ? static_cast<float>(app->get_openexr_compression_error()) : 45.0f;
            header->insert("dwaCompressionLevel", Imf::FloatAttribute(level));
        }
        ImageIOExrUtils::add_metadata_to_header(header.get(), CoreArray<ImageSaveOptions::MetaData>(options.metadata));
        // A single level without mipmaps, which is why the tile writer passes level 0.
        if (tiled)
            header->setTileDescription(
                Imf::TileDescription(unsigned(tile_size), unsigned(tile_size), Imf::ONE_LEVEL, Imf::ROUND_DOWN));
        // The colour channels follow the chosen format, while the others follow the bit depth of
        // their layer.
        const Imf::PixelType rgba_type = options.format == ImageIOFileFormat::SAVE_EXR_16 ? Imf::HALF : Imf::FLOAT;
        for (unsigned int i = 0; i < channels.get_count(); ++i) {
            const ImageMapChannel* channel = channels[i];
            if (!channel) continue;
            const CoreString& name = channel->get_name();
            if (is_rgba_name(name)) {
                // With write_rgba off the colour channels are passed over here, so the writers
                // will not find them in the header.
                if (write_rgba) header->channels().insert(exr_name(name), Imf::Channel(rgba_type, 1, 1, false));
                continue;
            }
            const CoreString layer = layer_of(name);
            if (layer.is_empty()) continue;
            header->channels().insert(exr_name(name), Imf::Channel(layer_pixel_type(app, layer), 1, 1, false));
        }
        return header.release();
    } catch (const std::exception& e) {
        CORE_LOG_ERROR("ImageIOSave::build_openexr_header: OpenEXR exception: '" << e.what() << "'\n");
        return nullptr;
    }
}

// Writes the whole data window as one region.
bool ImageIOSave::save_openexr_scanline(Imf::Header& header, Imf::OutputFile& file,
                                        const CoreBasicArray<ImageMapChannel*>& channels,
                                        const unsigned int& block_height, const CoreString& color_space, AppBase* app,
                                        AppProgressBar* bar)
{
    try {
        return save_openexr_scanline_region(header, file, data_window_region(header), channels, block_height,
                                            color_space, app, bar);
    } catch (const std::exception& e) {
        CORE_LOG_ERROR("ImageIOSave::save_openexr_scanline: OpenEXR exception: '" << e.what() << "'\n");
        return false;
    }
}

// Writes the region's rows over the full width of the data window. Successive calls must go on
// exactly where the file stands, from the top down; rows out of order end in the exception below,
// a log line and false.
bool ImageIOSave::save_openexr_scanline_region(Imf::Header& header, Imf::OutputFile& file, const RUzuzVec4<int>& region,
                                               const CoreBasicArray<ImageMapChannel*>& channels,
                                               const unsigned int& block_height, const CoreString& color_space,
                                               AppBase*, AppProgressBar* bar)
{
    try {
        // An empty region counts as written and leaves the file as it was.
        if (region[2] <= 0 || region[3] <= 0 || block_height == 0) return true;
        // Whole scanlines: the data window's columns, whatever the region's.
        const Imath::Box2i& dw = header.dataWindow();
        const int x0 = dw.min.x, y0 = region[1];
        // The difference is taken in 64 bits, so a window with far-apart edges does not overflow
        // int.
        const unsigned w = unsigned(int64_t(dw.max.x) - dw.min.x + 1), h = unsigned(region[3]);
        const int64_t b = block_height;
        // Rows the file has passed or lacks would be written out of its
        // buffers (the library checks neither on its threads).
        if (int64_t(y0) != file.currentScanLine() || int64_t(y0) + h > int64_t(dw.max.y) + 1)
            throw std::runtime_error("rows " + std::to_string(y0) + " to " + std::to_string(int64_t(y0) + h - 1) +
                                     " do not follow row " + std::to_string(file.currentScanLine() - 1) +
                                     " within the data window");
        ColorIOConverter converter;
        const bool color = image_io_save::configure_converter(converter, color_space);
        BlockBuffers buffers;
        build_buffers(buffers, header, channels, size_t(w) * block_height, color);
        if (bar) bar->set_step_count(unsigned((int64_t(h) + b - 1) / b));
        unsigned int blocks = 0;
        for (int64_t y = y0; y < int64_t(y0) + h;) {
            // Blocks end on multiples of block_height, not at equal distances from the start: from
            // row 10 with 32 the first block has 22 rows. The second modulo serves negative rows:
            // -5 gives 27, so that block has 5 rows and ends before row 0.
            const int64_t in_block = ((y % b) + b) % b;
            const unsigned r = unsigned(std::min<int64_t>(int64_t(y0) + h - y, b - in_block));
            // Built anew for each block, since Slice::Make shifts the base address so that
            // absolute pixel coordinates reach the first sample.
            Imf::FrameBuffer frame;
            for (ChannelBuffer& c : buffers.channels) {
                clear_block(c);
                c.channel->create_float_buffer(nullptr, x0, int(y), w, r, c.floats.data());
                // Comes after the float read, because channels not stored as integers are derived
                // from those floats.
                if (c.type == Imf::UINT) read_uints(*c.channel, c, x0, int(y), w, r);
                const size_t s = sample_size(c.type);
                frame.insert(c.name, Imf::Slice::Make(c.type, slice_base(c), Imath::V2i(x0, int(y)), w, r, s, s * w));
            }
            // Works in place on the floats, which the slices of float channels already point to.
            if (buffers.has_color) convert_colors(buffers, converter, w, r);
            to_halves(buffers);
            file.setFrameBuffer(frame);
            // Reads the samples from the buffers and moves the file's current line on by r, which
            // the check at the start of the next call relies on.
            file.writePixels(int(r));
            y += r;
            ++blocks;
            if (bar) bar->step(blocks);
        }
        // Must happen while the buffers still exist, as they are freed on leaving the try block.
        forget_buffers(file);
        if (bar) bar->set_value(1.0f);
        return true;
    } catch (const std::exception& e) {
        // The buffers are already gone at this point, so the file must drop its addresses of them.
        forget_buffers(file);
        if (bar) bar->set_value(1.0f);
        CORE_LOG_ERROR("ImageIOSave::save_openexr_scanline_region: OpenEXR exception: '" << e.what() << "'\n");
        return false;
    }
}

// Writes the tiles of the whole data window as one region.
bool ImageIOSave::save_openexr_tiled(ImageEvalContext& ctx, Imf::Header& header, Imf::TiledOutputFile& file,
                                     const CoreBasicArray<ImageMapChannel*>& channels, const unsigned int& tile_size,
                                     const CoreString& color_space, AppBase* app, AppProgressBar* bar)
{
    try {
        return save_openexr_tiled_region(ctx, header, file, data_window_region(header), channels, int(tile_size),
                                         color_space, app, bar);
    } catch (const std::exception& e) {
        CORE_LOG_ERROR("ImageIOSave::save_openexr_tiled: OpenEXR exception: '" << e.what() << "'\n");
        return false;
    }
}

// Writes each tile the region touches, in full, even if the region covers a part of it. OpenEXR
// refuses a tile that was already written, so the regions of successive calls must not share one.
bool ImageIOSave::save_openexr_tiled_region(ImageEvalContext& ctx, Imf::Header& header, Imf::TiledOutputFile& file,
                                            const RUzuzVec4<int>& region,
                                            const CoreBasicArray<ImageMapChannel*>& channels, int tile_size,
                                            const CoreString& color_space, AppBase*, AppProgressBar* bar)
{
    try {
        if (region[2] <= 0 || region[3] <= 0 || tile_size <= 0) return true;
        const int64_t t = tile_size;
        const Imath::Box2i& dw = header.dataWindow();
        const int64_t dx = dw.min.x, dy = dw.min.y;
        const int64_t x0 = region[0], y0 = region[1], w = region[2], h = region[3];
        // Tile numbers count from the data window's corner. With a window from -64, tiles of 64
        // and a region of 100 columns from 0, the offset is 64 and the tiles are 64 / 64 = 1 to
        // 163 / 64 = 2.
        const int c0 = floor_div(x0 - dx, t), c1 = floor_div(x0 - dx + w - 1, t);
        const int r0 = floor_div(y0 - dy, t), r1 = floor_div(y0 - dy + h - 1, t);
        ColorIOConverter converter;
        const bool color = image_io_save::configure_converter(converter, color_space);
        BlockBuffers buffers;
        const unsigned tu = unsigned(tile_size);
        // One row of tiles of the region.
        const int64_t columns = std::max<int64_t>(1, int64_t(c1) - c0 + 1);
        // Sized by the unclamped columns, so the clamped row of tiles below fits in.
        build_buffers(buffers, header, channels, size_t(columns) * tu * tu, color);
        if (bar) bar->set_step_count(unsigned(((w + t - 1) / t) * ((h + t - 1) / t)));
        unsigned int count = 0;
        // The tiles of one tile row go to OpenEXR together, so that it
        // compresses them on its threads.
        const int ic0 = std::max(c0, 0), ic1 = std::min(c1, file.numXTiles(0) - 1);
        // Tiles outside the file are cut off; a region wholly outside writes nothing and still
        // succeeds.
        for (int j = std::max(r0, 0); j <= std::min(r1, file.numYTiles(0) - 1) && ic0 <= ic1; ++j) {
            const int tx = int(dx + int64_t(ic0) * t), ty = int(dy + int64_t(j) * t);
            // The row of tiles is read as one wide picture of whole tiles.
            const unsigned rw = unsigned(ic1 - ic0 + 1) * tu;
            Imf::FrameBuffer frame;
            for (ChannelBuffer& c : buffers.channels) {
                clear_block(c);
                c.channel->create_float_buffer(&ctx, tx, ty, rw, tu, c.floats.data());
                if (c.type == Imf::UINT) read_uints(*c.channel, c, tx, ty, rw, tu);
                const size_t s = sample_size(c.type);
                // The row stride spans the full width rw, so neighbouring tiles lie side by side
                // in one buffer and the library picks each out by its coordinates.
                frame.insert(c.name, Imf::Slice::Make(c.type, slice_base(c), Imath::V2i(tx, ty), rw, tu, s, s * rw));
            }
            if (buffers.has_color) convert_colors(buffers, converter, rw, tu);
            to_halves(buffers);
            file.setFrameBuffer(frame);
            // The ranges are inclusive, so this is one row j of tiles from ic0 to ic1.
            file.writeTiles(ic0, ic1, j, j, 0);
            count += unsigned(ic1 - ic0 + 1);
            if (bar) bar->step(count);
        }
        forget_buffers(file);
        return true;
    } catch (const std::exception& e) {
        forget_buffers(file);
        CORE_LOG_ERROR("ImageIOSave::save_openexr_tiled_region: OpenEXR exception '" << e.what() << "'\n");
        return false;
    }
}
