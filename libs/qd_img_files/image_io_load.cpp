/*
 * Loads an image file through OpenImageIO into the channels of a canvas's image map, then converts
 * colours and multiplies them by alpha over the data window. load_image drives the work: it opens
 * the header, widens the spec's format if colours will be converted, checks the limits, and lets
 * read_data prepare the map and pick the tiled or the scanline reader. Both readers pair file
 * channels with map channels as feeds; read_bands reads these in bands and stores them on worker
 * threads. The stages each derive the pixel format from the same spec, so its format must be
 * settled before the limit check. Failed pixel reads leave zeros and are gathered in a
 * thread-local report rather than ending the load.
 */
#include "qd_img_files/image_io_load.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_color/color_io.h"
#include "qd_color/color_io_converter.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_img/image_process.h"
#include "qd_of/of_app.h"
#include "qd_system/sys_filesystem.h"
#include "qd_system/sys_thread_task.h"

namespace {

// Larger file tiles are read by scanlines into 64-pixel map tiles.
const int s_max_file_tile = 1024;
// Also the row alignment of the bands read from untiled files, so a band covers whole rows of map
// tiles.
const int s_scanline_tile = 64;
// One buffer of a read never exceeds this.
const uint64_t s_max_buffer_bytes = uint64_t(1) << 34;
// Indexed by position in the channel selection: the second selected name feeds "g", whatever it is
// called in the file.
const char* const s_targets[4] = {"r", "g", "b", "a"};

// The load limits (ImageIO::set_load_limits).
std::atomic<unsigned int> s_max_channels{1024};
// Counted in units of 1048576 bytes. The two limits are separate atomics, so a reader may see one
// new and one old value while they are being changed.
std::atomic<unsigned long long> s_max_image_megabytes{2048};

// Maps a delivered sample format to the map's depth and type. False means the map cannot hold the
// format, and read_data then gives up before it touches the map.
bool storage_of(const OIIO::TypeDesc& format, ImagePixel::BitDepth& depth, ImagePixel::BitType& type)
{
    switch (format.basetype) {
    case OIIO::TypeDesc::UINT8:
    case OIIO::TypeDesc::INT8: depth = ImagePixel::BIT_DEPTH_8, type = ImagePixel::BIT_TYPE_INT; return true;
    case OIIO::TypeDesc::UINT16:
    case OIIO::TypeDesc::INT16: depth = ImagePixel::BIT_DEPTH_16, type = ImagePixel::BIT_TYPE_INT; return true;
    case OIIO::TypeDesc::UINT32:
    case OIIO::TypeDesc::INT32: depth = ImagePixel::BIT_DEPTH_32, type = ImagePixel::BIT_TYPE_INT; return true;
    case OIIO::TypeDesc::HALF: depth = ImagePixel::BIT_DEPTH_16, type = ImagePixel::BIT_TYPE_FLOAT; return true;
    case OIIO::TypeDesc::FLOAT:
    // DOUBLE can share the 32-bit float storage because read_format_of has the library deliver
    // such files as FLOAT.
    case OIIO::TypeDesc::DOUBLE: depth = ImagePixel::BIT_DEPTH_32, type = ImagePixel::BIT_TYPE_FLOAT; return true;
    default: return false;
    }
}

// The format the library delivers: the file's, except DOUBLE files and HALF
// files whose channels differ, which come as FLOAT.
OIIO::TypeDesc read_format_of(const OIIO::ImageSpec& spec)
{
    OIIO::TypeDesc format = spec.format;
    if (format.basetype == OIIO::TypeDesc::DOUBLE) return OIIO::TypeDesc::FLOAT;
    // One format has to serve the whole read. A HALF file with one UINT32 channel, for example, is
    // delivered as FLOAT, since half could not hold that channel's range.
    if (format == OIIO::TypeDesc::HALF && !spec.channelformats.empty())
        for (const OIIO::TypeDesc& channel : spec.channelformats)
            if (channel != spec.channelformats[0]) return OIIO::TypeDesc::FLOAT;
    return format;
}

// Converted colours need a float format to keep them: 8-bit samples are
// delivered and held as half (enough for the converted values of their 256
// codes), wider integers as float. Float files keep theirs.
void hold_converted(OIIO::ImageSpec& spec)
{
    // Switches on the delivered format but changes the spec itself, so the later calls of
    // read_format_of for the limits, the map storage and the reads agree with each other.
    switch (read_format_of(spec).basetype) {
    case OIIO::TypeDesc::UINT8:
    case OIIO::TypeDesc::INT8: spec.format = OIIO::TypeDesc::HALF; break;
    case OIIO::TypeDesc::UINT16:
    case OIIO::TypeDesc::INT16:
    case OIIO::TypeDesc::UINT32:
    case OIIO::TypeDesc::INT32: spec.format = OIIO::TypeDesc::FLOAT; break;
    default: break;
    }
}

// File channel names pass through here before they are compared or become map channel names, so
// "R" and "r" lead to the same channel.
CoreString lower(const std::string& text) { return CoreString(text.c_str()).get_lower_case(); }

void log_library_error(const std::string& error)
{
    if (!error.empty()) CORE_LOG_WARNING(" " << error.c_str() << "\n");
}

// Progress calls on a bar that may be absent.
struct Progress {
    // Borrowed and possibly null; each method tests it, so callers need no checks of their own.
    AppProgressBar* bar;
    void set_value(const float& v) const { if (bar) bar->set_value(v); }
    void begin(const char* name, const float& weight, const bool& timed) const { if (bar) bar->begin_task(name, weight, timed); }
    void end() const { if (bar) bar->end_task(); }
    // A count of zero is not passed on to the bar.
    void steps(const unsigned int& count) const { if (bar && count > 0) bar->set_step_count(count); }
    void step(const unsigned int& i) const { if (bar) bar->step(i); }
    void set_increment(const float& v) const { if (bar) bar->set_increment(v); }
    void increment() const { if (bar) bar->increment(); }
};

// A zero-filled buffer, or null with a message when it is too large.
std::unique_ptr<unsigned char[]> allocate(const uint64_t& values, const uint64_t& value_bytes, const CoreString& path)
{
    // Dividing the limit instead of multiplying the operands keeps the test free of overflow. With
    // 4-byte values up to 2^32 of them fit. A value size of zero is refused before the division.
    const bool fits = value_bytes > 0 && values <= s_max_buffer_bytes / value_bytes;
    // The trailing parentheses zero the memory, and nothrow turns a failed allocation into null,
    // so both kinds of refusal meet in the one message below.
    unsigned char* data = fits ? new (std::nothrow) unsigned char[values * value_bytes]() : nullptr;
    if (!data)
        CORE_LOG_WARNING("Failed to load image '" << path << "': a read buffer of " << values << " values of "
                                                  << value_bytes << " bytes is too large to allocate.\n");
    return std::unique_ptr<unsigned char[]>(data);
}

// The names of the selection that have a target channel.
CoreVector<CoreString> selected_names(const ImageLoadOptions& options, const CoreString& path)
{
    // Position matters in the result: entry i is later paired with s_targets[i], which has four
    // entries, hence the cut at four. Without a selection the list is empty.
    CoreVector<CoreString> names;
    if (!options.channel_selection) return names;
    const CoreBasicArray<CoreString>& selection = *options.channel_selection;
    for (unsigned int i = 0; i < selection.get_count() && i < 4; ++i) names.add(selection[i]);
    if (selection.get_count() > 4)
        CORE_LOG_WARNING("Loading image '" << path << "': only four channels can be selected; "
                                           << selection.get_count() - 4 << " more were ignored.\n");
    return names;
}

// Returns the index of the first channel that matches, or -1. The file's name is lowered but the
// given one is not, so a selected name has to be in lower case to match.
int find_file_channel(const OIIO::ImageSpec& spec, const CoreString& name)
{
    for (int c = 0; c < spec.nchannels; ++c)
        if (lower(spec.channelnames[c]) == name) return c;
    return -1;
}

// Adds an "a" channel that repeats the map's first channel, for single-channel files loaded with
// channel mode 3. The copy is clamped to 0..1 over the window while the source channel keeps its
// range.
void copy_to_alpha(ImageMap& map, const RUzuzVec4<int>& window)
{
    // Guards the access to element 0 below.
    if (map.get_channel_count() == 0) return;
    ImageMapChannel* first = map.get_channels()[0];
    ImageMapChannel* alpha = map.add_channel(CoreString("a"), map.get_bit_depth(), map.get_bit_type());
    if (!alpha) return;
    alpha->copy_from(*first, nullptr, true);
    alpha->clamp_values(0.0f, 1.0f, window);
}

// The settings color_pass needs for each tile. It borrows the converter, which must outlive the
// pass.
struct ColorPass {
    bool premultiply;
    const ColorIOConverter* converter;
};

// Converts one tile in place. With premultiply set, the colours are taken as not yet multiplied by
// alpha: they are converted, then multiplied. Without it they already carry alpha, so they are
// divided by it first, converted, and multiplied again, because a non-linear conversion would give
// wrong results on multiplied colours.
bool color_pass(ImageProcess::TileBuffers* b, void* user)
{
    // The user storage holds the bytes of a pointer to the ColorPass, put there by load_image, so
    // it is read through a pointer to a pointer.
    const ColorPass& pass = **reinterpret_cast<ColorPass**>(user);
    // Negative sizes count as zero, and the product is formed in size_t so that it does not
    // overflow int.
    const size_t n = size_t(std::max(b->width, 0)) * size_t(std::max(b->height, 0));
    float* colour[4] = {b->red, b->green, b->blue, b->luminance};
    if (!pass.premultiply) {
        // With no conversion to do, dividing by alpha and multiplying back could only add rounding
        // error, so the tile is left untouched.
        if (!pass.converter->is_enabled()) return false;
        if (b->alpha)
            for (size_t i = 0; i < n; ++i) {
                const float a = b->alpha[i];
                // Avoids a division by zero or by a value so small that the result explodes. Such
                // pixels go into the conversion undivided and are still multiplied by alpha at the
                // end.
                if (std::fabs(a) <= 1e-8f) continue;
                for (float* plane : colour)
                    if (plane) plane[i] /= a;
            }
    }
    // A grey tile is converted as a colour with three equal parts. The result is kept in the
    // luminance plane; the green and blue copies are scratch and dropped.
    if (b->luminance) {
        // Green and blue are copies of the luminance, so a mixing matrix stays grey.
        std::unique_ptr<float[]> green(new float[n]), blue(new float[n]);
        std::copy(b->luminance, b->luminance + n, green.get());
        std::copy(b->luminance, b->luminance + n, blue.get());
        pass.converter->convert_buffers(b->luminance, green.get(), blue.get(), b->alpha, b->width, b->height);
    } else if (b->red && b->green && b->blue) {
        pass.converter->convert_buffers(b->red, b->green, b->blue, b->alpha, b->width, b->height);
    }
    // With premultiply, red 0.8 at alpha 0.5 becomes 0.4 when the conversion leaves it alone.
    // Without it, a stored 0.4 was first divided to 0.8 and returns to 0.4 here. A tile without
    // alpha skips this step.
    if (b->alpha)
        for (size_t i = 0; i < n; ++i)
            for (float* plane : colour)
                if (plane) plane[i] *= b->alpha[i];
    return true;
}

// The header against the load limits; a refusal is logged. The pixels are
// held in whole square tiles: a thin image holds far more than it declares.
bool within_limits(const CoreString& path, const OIIO::ImageSpec& spec, const unsigned& tile_size)
{
    const unsigned int max_channels = s_max_channels.load(std::memory_order_relaxed);
    // Checked first, so the size sums below work with a bounded channel count. The caller has
    // already refused counts of zero or less, which the unsigned cast would turn into huge
    // numbers.
    if (unsigned(spec.nchannels) > max_channels) {
        CORE_LOG_WARNING("Failed to load image '" << path << "': its header declares " << spec.nchannels
                                                  << " channels, more than the limit of " << max_channels << ".\n");
        return false;
    }
    const uint64_t width = uint64_t(std::max(spec.width, 0)), height = uint64_t(std::max(spec.height, 0));
    // The size of a sample as delivered, not as stored in the file: 8-bit samples that will be
    // converted count as 2 bytes here. At least 1, so an unknown format cannot make the image look
    // free.
    const uint64_t value_bytes = std::max<uint64_t>(read_format_of(spec).size(), 1);
    const unsigned long long megabytes = s_max_image_megabytes.load(std::memory_order_relaxed);
    // width * height is below 2^62 and the channels at most max_channels: compared in long double.
    const long double bytes = (long double)(width * height) * (long double)(uint64_t(spec.nchannels) * value_bytes);
    if (bytes > (long double)megabytes * 1048576.0L) {
        // Rounded up, so a refused image is always reported with a number above the limit, even if
        // it exceeds it by one byte.
        const unsigned long long declared = (unsigned long long)std::ceil(bytes / 1048576.0L);
        CORE_LOG_WARNING("Failed to load image '" << path << "': its header declares " << spec.width << " x "
                                                  << spec.height << " pixels of " << spec.nchannels << " channels ("
                                                  << declared << " MB), more than the limit of " << megabytes
                                                  << " MB.\n");
        return false;
    }
    const uint64_t tile = std::max(tile_size, 1u);
    // Both sides are rounded up to whole tiles. An image of 100000 x 1 pixels with 64-pixel tiles
    // needs 1563 tiles of 4096 pixels, about 6.4 million pixels instead of the declared 100000.
    const long double tiles = (long double)((width + tile - 1) / tile) * (long double)((height + tile - 1) / tile);
    const long double held =
        tiles * (long double)(tile * tile) * (long double)(uint64_t(spec.nchannels) * value_bytes);
    if (held > (long double)megabytes * 1048576.0L) {
        const unsigned long long held_megabytes = (unsigned long long)std::ceil(held / 1048576.0L);
        CORE_LOG_WARNING("Failed to load image '" << path << "': its header declares " << spec.width << " x "
                                                  << spec.height << " pixels of " << spec.nchannels
                                                  << " channels, held in tiles as " << held_megabytes
                                                  << " MB, more than the limit of " << megabytes << " MB.\n");
        return false;
    }
    return true;
}

}  // namespace

// Zero leaves the corresponding limit as it is, so one limit can be changed alone. within_limits
// reads the values once per check, so a load that has passed the check is not affected by a later
// change.
void ImageIO::set_load_limits(const unsigned int& max_channels, const unsigned long long& max_image_megabytes)
{
    if (max_channels > 0) s_max_channels.store(max_channels, std::memory_order_relaxed);
    if (max_image_megabytes > 0) s_max_image_megabytes.store(max_image_megabytes, std::memory_order_relaxed);
}

unsigned int ImageIO::get_max_load_channels() { return s_max_channels.load(std::memory_order_relaxed); }

unsigned long long ImageIO::get_max_load_image_megabytes()
{
    return s_max_image_megabytes.load(std::memory_order_relaxed);
}

// Failed library reads of one load, reported once at its end.
struct ImageIOLoadReport {
    CoreString path;
    unsigned int failed = 0;
    CoreString first_place;
    std::string first_error;
    void add(const CoreString& place, const std::string& error)
    {
        // Counts each failure but keeps the place and error of the first, so a badly damaged file
        // yields one summary line and not thousands.
        if (failed++ == 0) {
            first_place = place;
            first_error = error;
        }
    }
};

namespace {

// Points at the report of the load running on this thread, or is null outside of one, so users
// must test it. Being per thread, it keeps simultaneous loads from mixing their failures.
thread_local ImageIOLoadReport* t_report = nullptr;

}  // namespace

const CoreClassInfo& ImageIOLoad::class_info()
{
    // Registered on first use; the language makes the initialisation of a local static happen once
    // even with several threads.
    static const CoreClassInfo* s_info =
        CoreClassInfo::new_class("ImageIOLoad", &ImageIOLoad::___class_destructor__, &CoreBaseType::class_info(), nullptr);
    return *s_info;
}
CORE_IMPLEMENT_CLASS_DESTRUCTOR(ImageIOLoad)

bool ImageIOLoad::load_header(const CoreString& path, std::unique_ptr<OIIO::ImageInput>& input, OIIO::ImageSpec& spec)
{
    // Dropping any earlier reader first means each early return leaves the caller's pointer null.
    input.reset();
    if (path.is_empty()) CORE_LOG_WARNING("Loading image header: file name is empty.\n");
    // A FIFO would hold the open for ever and a device would never end the
    // library's probe of every format: only a regular file (or a link to one)
    // is opened.
    if (SysFilesystem::file_exists(path) && !SysFilesystem::is_regular_file(path)) {
        CORE_LOG_WARNING("Failed to load image '" << path << "': it is not a regular file.\n");
        return false;
    }
    const std::string name(path.get_data(), path.get_length());
    // The false asks the library to pick a reader without opening the file, so that the open below
    // can be given a configuration.
    input = OIIO::ImageInput::create(name, false, nullptr, std::string());
    if (!input) {
        CORE_LOG_WARNING("Failed to load image '" << path << "': could not create image input.\n");
        log_library_error(OIIO::geterror());
        return false;
    }
    OIIO::ImageSpec config;
    // Asks the library to keep these formats' colours unmultiplied by alpha instead of multiplying
    // them on load. The multiplication is then left to the pass that options.premultiply requests.
    if (path.ends_with(".tif") || path.ends_with(".tiff") || path.ends_with(".tga"))
        config.attribute("oiio:UnassociatedAlpha", 1);
    if (!input->open(name, spec, config)) {
        CORE_LOG_WARNING("Failed to load image '" << path << "': could not open file.\n");
        std::string error = input->geterror();
        // The reader's own message is preferred; the library's global one is the fallback when the
        // reader has none.
        if (error.empty()) error = OIIO::geterror();
        log_library_error(error);
        // Keeps the promise that a failed call leaves no reader behind.
        input.reset();
        return false;
    }
    return true;
}

// Returns false if the file is missing, cannot be opened, breaks a limit, or has a layout the map
// cannot hold. Pixels that could not be read do not make it false: they stay zero and are logged
// as a summary.
bool ImageIOLoad::load_image(const CoreString& path, ImageCanvas& canvas, const ImageLoadOptions& options,
                             OfApp* application, AppProgressBar* progress_bar)
{
    const Progress progress{progress_bar};
    progress.set_value(0.0f);
    // A missing file is refused here without a log message.
    if (!SysFilesystem::file_exists(path)) return false;
    std::unique_ptr<OIIO::ImageInput> input;
    OIIO::ImageSpec spec;
    progress.begin("read header", 0.1f, false);
    const bool opened = load_header(path, input, spec);
    progress.end();
    if (!opened) return false;
    const CoreString target = ColorIO::get_default_color_space_name();
    // Just the parts after the first '|' are compared, so names that differ only before it need no
    // conversion.
    const bool differ = CoreString::after_first(options.color_space, '|') != CoreString::after_first(target, '|');
    ColorIOConverter converter;
    if (differ || options.premultiply)
        converter.configure(ColorIO::get_full_color_space_name(options.color_space),
                            ColorIO::get_full_color_space_name(target));
    // Before the limits: they bound what is held, not what the file stores.
    if (differ && converter.is_enabled()) hold_converted(spec);
    const unsigned tile_size = canvas.get_image() ? canvas.get_image()->get_tile_size() : 64u;
    if (spec.nchannels <= 0 || !within_limits(path, spec, tile_size)) {
        input->close();
        return false;
    }
    // The data window is where the file has pixels; the display window is the full frame. They can
    // differ in origin and size.
    RUzuzVec4<int> data_window(spec.x, spec.y, spec.width, spec.height);
    const RUzuzVec4<int> display_window(spec.full_x, spec.full_y, spec.full_width, spec.full_height);
    ImageMap* map = canvas.get_image();
    if (!map) {
        input->close();
        return false;
    }

    ImageIOLoadReport report;
    report.path = path;
    // The previous pointer is saved and restored, so a load started inside another on the same
    // thread does not take over the outer one's report. It must be restored before this function
    // returns, as the report is a local.
    ImageIOLoadReport* previous = t_report;
    t_report = &report;
    progress.begin("read data", 0.8f, true);
    const bool ok = read_data(input.get(), spec, *map, data_window, options, true, application, progress_bar);
    progress.end();
    t_report = previous;
    if (report.failed > 0)
        CORE_LOG_WARNING("Image '" << path << "' was loaded with " << report.failed << " failed read(s), the first at "
                                   << report.first_place << ": " << report.first_error.c_str() << "\n");

    if (ok) {
        // An unknown depth means neither red nor luminance was found, so there is no colour to
        // give an alpha to.
        if (options.force_alpha && map->get_depth() > ImagePixel::DEPTH_UNKNOWN && !map->get_alpha_channel()) {
            if (ImageMapChannel* alpha = map->add_channel(CoreString("a"), map->get_bit_depth(), map->get_bit_type())) {
                // Opaque over the whole data window, so a later multiply by alpha leaves the
                // colours as they are.
                alpha->create_tiles(data_window, nullptr, 1.0f);
                // Without alpha the depth is either luminance or RGB here. Adding 1 relies on the
                // enum placing each one's alpha variant directly after it.
                map->set_depth(static_cast<ImagePixel::Depth>(map->get_depth() + 1), map->get_bit_depth(),
                               map->get_bit_type());
            }
        }
        // Runs after the forced alpha has been added, so the pass sees the final set of channels.
        if (differ || options.premultiply) {
            ColorPass pass{options.premultiply, &converter};
            ColorPass* pass_pointer = &pass;
            ImageProcess::InPlaceProcessParameters parameters;
            parameters.region = data_window;
            parameters.callback = &color_pass;
            // The callback gets raw storage, so the pointer's bytes are copied into it. The pass
            // and the converter are locals and have to stay alive until apply is done with them.
            std::memcpy(parameters.user, &pass_pointer, sizeof(pass_pointer));
            ImageProcess::apply(*map, parameters, false, application);
        }
    }
    input->close();
    // Done after a failed read as well, so the canvas gets the file's windows in both cases; the
    // return value tells them apart.
    canvas.set_canvas(display_window, &data_window);
    canvas.finalize(true);
    return ok;
}

// Checks that the map can hold the file, rebuilds the map for it, runs one of the two readers, and
// derives the depth from the channels that reader added.
bool ImageIOLoad::read_data(OIIO::ImageInput* input, OIIO::ImageSpec& spec, ImageMap& map,
                            RUzuzVec4<int>& data_window, const ImageLoadOptions& options, bool keep_going,
                            OfApp* application, AppProgressBar* progress_bar)
{
    const Progress progress{progress_bar};
    progress.set_value(0.1f);
    if (spec.nchannels <= 0) return false;
    ImagePixel::BitDepth bit_depth;
    ImagePixel::BitType bit_type;
    // The checks come before the channels are removed, so a file refused here leaves the map's old
    // contents in place.
    if (!storage_of(read_format_of(spec), bit_depth, bit_type)) return false;
    // Map tiles have a single size, so file tiles must be square. Untiled files have 0 for both
    // sides and pass.
    if (spec.tile_width != spec.tile_height) return false;
    const bool tiled = spec.tile_width > 0 && spec.tile_width <= s_max_file_tile;
    map.remove_all_channels();
    // The map takes over the file's tile size when it can, so a file tile lines up with a map
    // tile. The depth stays unknown until the channels exist.
    map.init(ImagePixel::DEPTH_UNKNOWN, bit_depth, bit_type, tiled ? spec.tile_width : s_scanline_tile);
    const bool ok = tiled ? read_tiled_data(input, spec, map, data_window, options, application, progress_bar)
                          : read_scanline_data(input, spec, map, data_window, options, keep_going, application,
                                               progress_bar);
    ImagePixel::Depth depth = ImagePixel::DEPTH_UNKNOWN;
    // Red decides for RGB and is tested before luminance. A file with neither, such as one holding
    // just a depth channel, keeps the unknown depth.
    if (map.get_red_channel())
        depth = map.get_alpha_channel() ? ImagePixel::DEPTH_RGBA : ImagePixel::DEPTH_RGB;
    else if (map.get_luminance_channel())
        depth = map.get_alpha_channel() ? ImagePixel::DEPTH_LUMINANCE_ALPHA : ImagePixel::DEPTH_LUMINANCE;
    map.set_depth(depth, map.get_bit_depth(), map.get_bit_type());
    return ok;
}

namespace {

// A map channel and the file channel that feeds it.
struct Feed {
    // May be -1 for a selected name the file lacks, and the target may be null; read_bands skips
    // both kinds.
    int file_channel;
    ImageMapChannel* target;
};

// Stores one fed channel's part of a read band.
class StoreTask : public SysThreadTask {
public:
    // Borrows the band and plane memory, which read_bands must keep alive and unchanged until the
    // task has run. Tasks of one band share its samples for reading but each writes to a plane of
    // its own.
    StoreTask(const Feed& feed, const unsigned char* band, unsigned char* plane, const int& first,
              const uint64_t& value_bytes, const OIIO::stride_t& pixel, const RUzuzVec4<int>& region)
        : m_feed(feed), m_band(band), m_plane(plane), m_first(first), m_value_bytes(value_bytes), m_pixel(pixel),
          m_region(region)
    {
    }
    void run(const unsigned int&) override
    {
        const OIIO::stride_t value = OIIO::stride_t(m_value_bytes);
        // Picks one channel out of the interleaved band into a tightly packed plane. For the third
        // channel of half RGBA read from channel 0, the source starts at byte 4 and advances 8
        // bytes a pixel, while the plane advances 2.
        OIIO::copy_image(1, m_region.z, m_region.w, 1, m_band + size_t(m_feed.file_channel - m_first) * m_value_bytes,
                         value, m_pixel, m_pixel * m_region.z, OIIO::AutoStride, m_plane, value, value * m_region.z,
                         OIIO::AutoStride);
        m_feed.target->fill_tiles(m_plane, m_region, false);
    }

private:
    Feed m_feed;
    const unsigned char* m_band;
    unsigned char* m_plane;
    int m_first;
    uint64_t m_value_bytes;
    OIIO::stride_t m_pixel;
    RUzuzVec4<int> m_region;
};

// Reads the window in bands of whole rows (of whole tile rows in a tiled
// file), all fed channels of a band in one library call, and stores each
// fed channel's part of the band on the worker threads while the next band
// is read. The two bands and the planes take together about a channel of
// the window (at least `align` rows each). A band that fails is read again
// tile by tile or in runs of rows; what cannot be read stays zero and is
// reported.
bool read_bands(OIIO::ImageInput* input, const OIIO::ImageSpec& spec, const RUzuzVec4<int>& window,
                const std::vector<Feed>& feeds, const bool& tiled, const bool& log_failures, const Progress& progress,
                OfApp* application)
{
    const OIIO::TypeDesc format = read_format_of(spec);
    const uint64_t value_bytes = format.size();
    const CoreString path = t_report ? t_report->path : CoreString();
    // The read spans the file channels from the lowest to the highest one wanted. Selecting
    // channels 0 and 3 therefore reads 1 and 2 as well, but no planes are stored for those.
    int first = spec.nchannels, last = -1;
    std::vector<Feed> stored;
    for (const Feed& feed : feeds)
        if (feed.target && feed.file_channel >= 0) {
            first = std::min(first, feed.file_channel);
            last = std::max(last, feed.file_channel);
            stored.push_back(feed);
        }
    // Nothing to read counts as success.
    if (last < 0 || window.z <= 0 || window.w <= 0) return true;
    const uint64_t read_channels = uint64_t(last - first + 1);
    // Values needed for one row of rows held: two bands with the channels read, plus one plane for
    // each stored channel.
    const uint64_t row_values = uint64_t(window.z) * (2 * read_channels + stored.size());
    const int align = tiled ? spec.tile_height : s_scanline_tile;
    const uint64_t limit = std::max<uint64_t>(uint64_t(window.z) * uint64_t(window.w), uint64_t(1) << 22);
    // The budget is one channel of the window, but at least 2^22 values. For 4096 x 4096 RGBA a
    // row costs 4096 * 12 = 49152 values, so 341 rows fit, cut to 320 for an alignment of 64. That
    // gives 13 bands.
    int64_t rows = int64_t(limit / row_values) / align * align;
    rows = std::max<int64_t>(rows, align);
    // No more rows than the window has, rounded up to whole tiles or runs.
    rows = std::min<int64_t>(rows, (int64_t(window.w) + align - 1) / align * align);
    const uint64_t band_values = uint64_t(window.z) * read_channels * uint64_t(rows);
    const uint64_t plane_values = uint64_t(window.z) * uint64_t(rows);
    std::unique_ptr<unsigned char[]> bands[2] = {allocate(band_values, value_bytes, path),
                                                 allocate(band_values, value_bytes, path)};
    std::unique_ptr<unsigned char[]> planes = allocate(plane_values * stored.size(), value_bytes, path);
    if (!bands[0] || !bands[1] || !planes) return false;
    const OIIO::stride_t pixel = OIIO::stride_t(value_bytes * read_channels);
    const OIIO::stride_t line = pixel * window.z;
    // Computed in 64 bits, as the origin plus the height could overflow an int.
    const int64_t bottom = int64_t(window.y) + window.w;
    const unsigned int band_count = unsigned((window.w + rows - 1) / rows);
    progress.steps(band_count);
    SysThreadTaskManager workers(application ? &application->get_thread_manager() : nullptr);
    unsigned int index = 0;
    for (int64_t y = window.y; y < bottom; y += rows, ++index) {
        // Two bands take turns: the stores of the last band still read one while the library fills
        // the other. This one was last used two rounds ago, and the wait in the previous round
        // ended its stores.
        unsigned char* band = bands[index % 2].get();
        const int count = int(std::min<int64_t>(rows, bottom - y));
        // Clears the rows left from that earlier use, so parts that fail to read end up as zero
        // and not as old pixels.
        std::memset(band, 0, size_t(uint64_t(window.z) * read_channels * uint64_t(count) * value_bytes));
        // The end bounds are exclusive, hence last + 1. The library wants tile reads to start on
        // tile borders and to end on one or at the image edge, which the aligned band height keeps
        // true.
        const bool read =
            tiled ? input->read_tiles(0, 0, window.x, window.x + window.z, int(y), int(y) + count, 0, 1, first, last + 1,
                                      format, band, pixel, line)
                  : input->read_scanlines(0, 0, int(y), int(y) + count, 0, first, last + 1, format, band, pixel, line);
        if (!read) {
            // Fetching the message clears it. The pieces below bring their own errors, so this one
            // is dropped.
            input->geterror();
            // Read again piece by piece (each tile, or at most 64 runs of rows), so that what can be
            // read is kept.
            const int64_t step = tiled ? spec.tile_width : window.z;
            // For rows, a band of 320 is retried in 64 runs of 5; one of 200 in 50 runs of 4. This
            // bounds the retries when much of the file is unreadable.
            const int run = tiled ? spec.tile_height : (count + 63) / 64;
            for (int r = 0; r < count; r += run) {
                const int piece_rows = std::min(run, count - r);
                for (int64_t x = window.x; x < int64_t(window.x) + window.z; x += step) {
                    const int columns = int(std::min<int64_t>(step, int64_t(window.x) + window.z - x));
                    // Points at the piece's own place inside the band and keeps the band's
                    // strides, so the pieces join up without another copy.
                    unsigned char* at = band + size_t(r) * size_t(line) + size_t(x - window.x) * size_t(pixel);
                    const int py = int(y) + r;
                    auto read_piece = [&] {
                        return tiled ? input->read_tiles(0, 0, int(x), int(x) + columns, py, py + piece_rows, 0, 1,
                                                         first, last + 1, format, at, pixel, line)
                                     : input->read_scanlines(0, 0, py, py + piece_rows, 0, first, last + 1, format,
                                                             at, pixel, line);
                    };
                    // The library's first read after a failed one fails as well: once more.
                    if (read_piece()) continue;
                    // Clears the error of the first try, so the message reported after the second
                    // belongs to the second.
                    input->geterror();
                    if (read_piece()) continue;
                    const std::string error = input->geterror();
                    if (log_failures && !tiled) CORE_LOG_INFO("OpenImageIO error: " << error.c_str() << ".\n");
                    if (t_report)
                        t_report->add(CoreString(tiled ? "tile [" : "row [") + int(x) + "," + py + "," + columns + "," +
                                          piece_rows + "]",
                                      error);
                }
            }
        }
        // The previous band's stores end before their planes are reused.
        workers.wait_until_completed();
        const RUzuzVec4<int> region(window.x, int(y), window.z, count);
        for (size_t f = 0; f < stored.size(); ++f)
            workers.add_task(*new StoreTask(stored[f], band, planes.get() + f * plane_values * value_bytes, first,
                                            value_bytes, pixel, region),
                             true, true);
        progress.step(index + 1);
    }
    // The tasks still use the buffers, which are freed on return, so the last band must be stored
    // first.
    workers.wait_until_completed();
    // Unreadable pieces do not change the result; a false comes from buffers that could not be
    // allocated.
    return true;
}

// Limits alpha to 0..1, which float files may exceed. Works by the map channel's name, so a
// selected channel stored as "a" is clamped whatever its name in the file.
void clamp_alpha(const std::vector<Feed>& feeds, const RUzuzVec4<int>& window)
{
    for (const Feed& feed : feeds)
        if (feed.target && feed.target->get_name() == "a") feed.target->clamp_values(0.0f, 1.0f, window);
}

}  // namespace

// Reads files without tiles in bands, and files whose tiles exceed s_max_file_tile one whole
// channel at a time. Channels are added to the map before the window is checked, so an empty
// window still yields the right channel set.
bool ImageIOLoad::read_scanline_data(OIIO::ImageInput* input, OIIO::ImageSpec& spec, ImageMap& map,
                                     RUzuzVec4<int>& window, const ImageLoadOptions& options, bool,
                                     OfApp* application, AppProgressBar* progress_bar)
{
    const Progress progress{progress_bar};
    const CoreString path = t_report ? t_report->path : CoreString();
    const ImagePixel::BitDepth bit_depth = map.get_bit_depth();
    const ImagePixel::BitType bit_type = map.get_bit_type();
    const CoreVector<CoreString> selection = selected_names(options, path);
    std::vector<Feed> feeds;
    bool logged = true;
    // Here the file's one channel is named by the mode and not by the file. Mode 2 makes it "a";
    // otherwise it becomes "l", to which mode 3 adds a copy as alpha. The names in a selection are
    // not looked at.
    const bool one_channel = spec.nchannels == 1 && (options.channel_mode > 0 || options.channel_selection);
    if (one_channel) {
        feeds.push_back({0, map.add_channel(CoreString(options.channel_mode == 2 ? "a" : "l"), bit_depth, bit_type)});
    } else if (spec.nchannels > 1 && options.channel_selection) {
        // A selected name the file lacks adds no channel.
        logged = false;
        // The target follows the position in the selection: choosing "z" first stores the file's
        // "z" as "r".
        for (unsigned int i = 0; i < selection.get_count(); ++i) {
            const int c = find_file_channel(spec, selection[i]);
            if (c >= 0) feeds.push_back({c, map.add_channel(CoreString(s_targets[i]), bit_depth, bit_type)});
        }
    } else {
        for (int c = 0; c < spec.nchannels; ++c)
            feeds.push_back({c, map.add_channel(lower(spec.channelnames[c]), bit_depth, bit_type)});
    }
    if (window.z <= 0 || window.w <= 0) return true;
    bool ok = true;
    if (spec.tile_width > 0) {
        // A tiled file whose tiles are too large to keep: each channel is read whole.
        const OIIO::TypeDesc format = read_format_of(spec);
        const uint64_t value_bytes = format.size();
        const uint64_t values = uint64_t(window.z) * uint64_t(window.w);
        std::unique_ptr<unsigned char[]> buffer = allocate(values, value_bytes, path);
        if (!buffer) return false;
        for (const Feed& feed : feeds) {
            if (!feed.target) continue;
            // The buffer is shared by the channels in turn. Without the clearing, a failed read
            // could store the previous channel's pixels under this channel's name.
            std::memset(buffer.get(), 0, size_t(values * value_bytes));
            const int c = feed.file_channel;
            if (!input->read_image(0, 0, c, c + 1, format, buffer.get())) {
                const std::string error = input->geterror();
                if (logged) CORE_LOG_INFO("OpenImageIO error: " << error.c_str() << ".\n");
                if (t_report) t_report->add(CoreString("channel '") + feed.target->get_name() + "'", error);
            }
            // Runs after a failed read too, so the channel still gets its tiles.
            feed.target->fill_tiles(buffer.get(), window, false);
        }
    } else {
        ok = read_bands(input, spec, window, feeds, false, logged, progress, application);
    }
    // Comes before the copy to alpha, which does its own clamping.
    clamp_alpha(feeds, window);
    if (one_channel && options.channel_mode == 3) copy_to_alpha(map, window);
    if (one_channel) progress.set_value(1.0f);
    return ok;
}

// Reads files whose tiles are small enough to become the map's tiles. It chooses channels as the
// scanline reader does, except that a selected name the file lacks still gets its channel.
bool ImageIOLoad::read_tiled_data(OIIO::ImageInput* input, OIIO::ImageSpec& spec, ImageMap& map,
                                  RUzuzVec4<int>& window, const ImageLoadOptions& options, OfApp* application,
                                  AppProgressBar* progress_bar)
{
    const Progress progress{progress_bar};
    const CoreString path = t_report ? t_report->path : CoreString();
    const ImagePixel::BitDepth bit_depth = map.get_bit_depth();
    const ImagePixel::BitType bit_type = map.get_bit_type();
    const int channels = spec.nchannels;
    const CoreVector<CoreString> selection = selected_names(options, path);
    std::vector<Feed> feeds;
    if (channels == 1 && (options.channel_mode > 0 || options.channel_selection)) {
        feeds.push_back({0, map.add_channel(CoreString(options.channel_mode == 2 ? "a" : "l"), bit_depth, bit_type)});
    } else if (channels > 1 && options.channel_selection) {
        // A selected name the file lacks adds an empty channel.
        for (unsigned int i = 0; i < selection.get_count(); ++i)
            feeds.push_back({find_file_channel(spec, selection[i]),
                             map.add_channel(CoreString(s_targets[i]), bit_depth, bit_type)});
    } else {
        for (int c = 0; c < channels; ++c)
            feeds.push_back({c, map.add_channel(lower(spec.channelnames[c]), bit_depth, bit_type)});
    }
    if (window.z <= 0 || window.w <= 0 || feeds.empty()) return true;
    // Tiles are created up front because read_bands stores nothing for a feed whose file channel
    // is -1.
    map.create_tiles(window, false);
    const bool ok = read_bands(input, spec, window, feeds, true, true, progress, application);
    clamp_alpha(feeds, window);
    if (channels == 1 && options.channel_mode == 3) copy_to_alpha(map, window);
    return ok;
}
