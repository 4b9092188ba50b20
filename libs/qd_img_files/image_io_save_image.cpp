/*
 * Takes a canvas to files on disk: it settles region, channels and number of files, then writes
 * them and reports the outcome. ImageIO::save prepares a private copy of the options and calls
 * save_generic, which divides by format. JPEG, bitmap, Targa and PNG images are interleaved in
 * memory and handed to OpenImageIO; other formats become a list of outputs that are opened first
 * and then written in order. On both ways the targets are checked before the first one is touched.
 * Files written here through OpenImageIO are finished under a temporary name and then renamed over
 * the target.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "qd_appcore/app_base.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_color/color_io.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_eval_context.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_img_files/image_io.h"
#include "qd_img_files/image_io_file_format.h"
#include "qd_img_files/image_io_output.h"
#include "qd_img_files/image_io_save.h"
#include "qd_img_files/image_io_save_common.h"
#include "qd_of/of_app.h"
#include "qd_system/sys_process.h"

namespace {

using Layer = std::pair<CoreString, CoreVector<ImageMapChannel*>>;

// The text before the first dot, so "spec.r" and "spec.g" share "spec"; a name without a dot is
// its own layer.
CoreString layer_of(const CoreString& name)
{
    const unsigned int dot = name.find('.');
    return dot == CoreString::npos ? name : name.sub_string(0, dot);
}

// The custom channels by layer, in order of first appearance.
std::vector<Layer> layer_table(const ImageMap& map)
{
    // A vector searched in a line keeps the order of appearance, which a sorted map would lose:
    // "spec.r", "diff.r", "spec.g" give spec with two channels, then diff with one.
    std::vector<Layer> layers;
    for (ImageMapChannel* channel : map.get_channels()) {
        // Colour, depth and luminance channels have ids of their own and are not custom, so they
        // stay out of this table.
        if (!channel || channel->get_id() != ImageMap::CHANNEL_CUSTOM) continue;
        const CoreString layer = layer_of(channel->get_name());
        auto it = std::find_if(layers.begin(), layers.end(), [&](const Layer& l) { return l.first == layer; });
        if (it == layers.end()) {
            layers.emplace_back(layer, CoreVector<ImageMapChannel*>());
            // Adding may move the elements, so the iterator is taken again.
            it = layers.end() - 1;
        }
        it->second.add(channel);
    }
    return layers;
}

// The channels of the main colour file: those named in the options if a name list is set, else the
// map's RGBA channels.
CoreVector<ImageMapChannel*> color_list(const ImageMap& map, const ImageSaveOptions& options)
{
    CoreVector<ImageMapChannel*> out;
    if (options.channel_names) {
        // A name list longer than four is cut. Names the map does not have are skipped, so the
        // result can be shorter than the list or empty.
        const unsigned int n = std::min(options.channel_names->get_count(), 4u);
        for (unsigned int i = 0; i < n; ++i)
            if (ImageMapChannel* c = map.get_channel_by_name((*options.channel_names)[i])) out.add(c);
        return out;
    }
    map.get_rgba_channels(&out);
    return out;
}

// The layers of a split: the custom channels' layers, then each luminance
// or depth channel that the colour list leaves out, under its own name
// (joining a layer of that name), so that a split loses no channel.
std::vector<Layer> split_layers(const ImageMap& map, const CoreVector<ImageMapChannel*>& colour)
{
    std::vector<Layer> layers = layer_table(map);
    for (ImageMapChannel* channel : map.get_channels()) {
        if (!channel) continue;
        const int id = channel->get_id();
        if (id != ImageMap::CHANNEL_Z && id != ImageMap::CHANNEL_LUMINANCE) continue;
        // Already part of the colour file; adding it here would write it twice.
        if (std::find(colour.begin(), colour.end(), channel) != colour.end()) continue;
        const CoreString& name = channel->get_name();
        // Looks for the full name and not the part before the dot, so a channel called "depth.z"
        // gets the layer "depth.z" and not "depth".
        auto it = std::find_if(layers.begin(), layers.end(), [&](const Layer& l) { return l.first == name; });
        if (it == layers.end()) {
            layers.emplace_back(name, CoreVector<ImageMapChannel*>());
            it = layers.end() - 1;
        }
        it->second.add(channel);
    }
    return layers;
}

// A bar of the application under the given one's text; null without either.
class SubBar {
public:
    // Ties a child progress bar to a scope. It exists only with both an application and a parent
    // bar; otherwise get() gives null, which the writers accept.
    SubBar(AppBase* app, AppProgressBar* parent, const CoreString& suffix)
    {
        if (!app || !parent) return;
        CoreString text = parent->get_text();
        text += suffix;
        m_bar = app->create_progress_bar(text, false, false);
    }
    // Leaving the scope removes the bar, so the callers close that scope before they step the
    // parent.
    ~SubBar()
    {
        if (m_bar) m_bar->destroy();
    }
    // A copy would destroy the same bar a second time.
    SubBar(const SubBar&) = delete;
    SubBar& operator=(const SubBar&) = delete;
    AppProgressBar* get() const { return m_bar; }

private:
    AppProgressBar* m_bar = nullptr;
};

// Puts together the suffix of a progress text, for example " (" and "a.png" and ")".
CoreString bracketed(const char* open, const CoreString& text, const char* close)
{
    CoreString s(open);
    s += text;
    s += close;
    return s;
}

// Opens, writes and closes an OpenImageIO file through a temporary file beside it.
template <class Fill>
bool write_oiio_file(const CoreString& filename, OIIO::ImageSpec spec, const OIIO::TypeDesc& type, const void* pixels,
                     const bool& log_missing, const Fill& fill_spec)
{
    const std::string target(filename.get_data(), filename.get_length());
    // Works on this function's own copy of the spec, and before open, so that added attributes
    // reach the file.
    fill_spec(spec);
    // The first of several steps that can fail. From here to the rename the target itself is not
    // touched, so a failure leaves an existing file as it was.
    if (!image_io_save::is_replaceable(filename)) return false;
    CoreString temporary;
    if (!image_io_save::create_temporary_beside(filename, temporary)) return false;
    const std::string path(temporary.get_data(), temporary.get_length());
    // The library picks the file format by the extension, which the temporary name shares with the
    // target.
    std::unique_ptr<OIIO::ImageOutput> output = OIIO::ImageOutput::create(path);
    if (!output) {
        // Fetches the library's pending message, which also clears it; the log line below takes
        // its place.
        OIIO::geterror();
        image_io_save::discard_temporary(temporary);
        if (log_missing) CORE_LOG_ERROR("Could not write " << filename << "\n");
        return false;
    }
    // The first failing step skips the rest. The result of close counts too, because a writer may
    // put out its last data there.
    bool ok = output->open(path, spec, OIIO::ImageOutput::Create);
    if (ok) ok = output->write_image(type, pixels);
    if (ok) ok = output->close();
    if (!ok) {
        // The message belongs to the output object, so it is read before the reset.
        CORE_LOG_ERROR("Could not write " << filename << ", error = " << output->geterror().c_str() << "\n");
        // Closes the file before it is removed.
        output.reset();
        image_io_save::discard_temporary(temporary);
        return false;
    }
    // The file has to be let go before the rename puts it in place.
    output.reset();
    // The save counts as done only when the rename has worked as well.
    return image_io_save::replace_with_temporary(temporary, filename);
}

}  // namespace

// The class record is made on the first call and the same one is returned from then on.
const CoreClassInfo& ImageIOSave::class_info()
{
    static const CoreClassInfo* s_info = CoreClassInfo::new_class("ImageIOSave", &ImageIOSave::___class_destructor__,
                                                                  &CoreBaseType::class_info(), nullptr);
    return *s_info;
}
CORE_IMPLEMENT_CLASS_DESTRUCTOR(ImageIOSave)

ImageIO::SavingStatus ImageIO::save(const CoreString& filename, ImageSaveOptions& options, const ImageCanvas& canvas,
                                    OfApp* app, AppProgressBar* bar, const RUzuzVec4<float>* crop)
{
    // The map belongs to the canvas and is only borrowed for the save.
    const ImageMap* map = canvas.get_image();
    if (!map || map->get_channels().get_count() == 0) {
        CORE_LOG_ERROR("ImageIO Save failed: Image is empty!\n");
        return SAVING_NOTHING_TO_SAVE;
    }
    // A steady clock, so that a change of the system time does not distort the duration in the
    // log.
    const auto start = std::chrono::steady_clock::now();
    // The save's own copy: a record reused for many saves does not gather
    // the canvas's items once per save.
    ImageSaveOptions own(options);
    own.add_image_canvas_meta_data(canvas);

    // The progress text shows the name after the last slash, "a.png" for "/tmp/a.png", or the
    // whole name if it has no slash.
    const unsigned int slash = filename.rev_find('/');
    const CoreString short_name = slash == CoreString::npos ? filename : filename.sub_string(slash + 1);
    SubBar sub(app, bar, bracketed(" (", short_name, ")"));

    // The first canvas window and the first data window are the ones used; further ones do not
    // influence the save.
    const RUzuzVec4<int> display = canvas.get_canvas().get_count() ? *canvas.get_canvas()[0] : RUzuzVec4<int>();
    RUzuzVec4<int> region = canvas.get_data_windows().get_count() ? *canvas.get_data_windows()[0] : RUzuzVec4<int>();
    // The crop is given in fractions of the display size and replaces the data window. A crop of
    // 0.25, 0.25, 0.5, 0.5 on 1920 by 1080 gives x 480, y 270, width 960 and height 540; fractions
    // of a pixel are cut off.
    if (crop) {
        const double w = display[2], h = display[3];
        region = RUzuzVec4<int>(int((*crop)[0] * w), int((*crop)[1] * h), int((*crop)[2] * w), int((*crop)[3] * h));
    }
    // Leaves before a file is opened, also for a crop so narrow that it is cut to zero pixels.
    if (region[2] <= 0 || region[3] <= 0) return SAVING_NOTHING_TO_SAVE;

    ImageEvalContext ctx(canvas, 0);
    // Has to exist before the writing starts, and on this thread, as finished files are recorded
    // only while a recorder lives there.
    image_io_save::WrittenFiles written;
    const SavingStatus status = ImageIOSave::save_generic(ctx, filename, own, map, display, region, app, sub.get());
    if (status == SAVING_SUCCESS) {
        const long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        // Every file the save wrote (a split writes several).
        const std::vector<CoreString>& files = written.get();
        // If nothing was recorded, the requested name is reported.
        if (files.size() <= 1) {
            CORE_LOG_INFO("File '" << (files.empty() ? filename : files[0]) << "' saved in " << ms << "ms.\n");
        } else {
            CoreString list;
            for (size_t i = 0; i < files.size(); ++i) {
                if (i > 0) list += ", ";
                list += "'";
                list += files[i];
                list += "'";
            }
            CORE_LOG_INFO("Files " << list << " saved in " << ms << "ms.\n");
        }
    }
    // Comes after the write, when the large pixel buffers are freed, and runs for a failed save
    // too.
    sys_release_unused_memory();
    return status;
}

// Passes its arguments on unchanged; the work is done in ImageIO::save.
ImageIO::SavingStatus ImageIOSavePrivate::save_private(const CoreString& filename, ImageSaveOptions& options,
                                                       const ImageCanvas& canvas, OfApp* app, AppProgressBar* bar,
                                                       const RUzuzVec4<float>* crop)
{
    return ImageIO::save(filename, options, canvas, app, bar, crop);
}

// Chooses the way by format and takes the bar from 0 to 1 whatever the outcome. The context comes
// by value, so the writers work on a copy of the caller's.
ImageIO::SavingStatus ImageIOSave::save_generic(ImageEvalContext ctx, const CoreString& filename,
                                                const ImageSaveOptions& options, const ImageMap* map,
                                                const RUzuzVec4<int>& display_window, const RUzuzVec4<int>& region,
                                                OfApp* app, AppProgressBar* bar)
{
    if (bar) bar->set_value(0.0f);
    ImageIO::SavingStatus status;
    switch (options.format) {
    // The listed formats go the in-memory way and are given the display window alone; the default
    // way receives the region as well.
    case ImageIOFileFormat::SAVE_JPEG:
    case ImageIOFileFormat::SAVE_BITMAP:
    case ImageIOFileFormat::SAVE_TARGA:
    case ImageIOFileFormat::SAVE_PNG_8:
    case ImageIOFileFormat::SAVE_PNG_16:
        status = save_basic(ctx, filename, options, map, display_window, app, bar);
        break;
    default: status = save_advanced(ctx, filename, options, map, display_window, region, app, bar); break;
    }
    if (bar) bar->set_value(1.0f);
    return status;
}

// Writes the colour channels to filename itself and then, if the application asks for it, one file
// per layer beside it. A failed file does not stop the ones after it.
ImageIO::SavingStatus ImageIOSave::save_basic(ImageEvalContext ctx, const CoreString& filename,
                                              const ImageSaveOptions& options, const ImageMap* map,
                                              const RUzuzVec4<int>& display_window, OfApp* app, AppProgressBar* bar)
{
    if (!map) return ImageIO::SAVING_NOTHING_TO_SAVE;
    const CoreVector<ImageMapChannel*> colour = color_list(*map, options);
    const std::vector<Layer> layers = split_layers(*map, colour);
    if (bar) {
        bar->set_value(0.0f);
        // One step per layer and one for the colour file.
        bar->set_step_count(unsigned(layers.size()) + 1);
    }
    // Every target is checked before any is written: a refused one leaves all as they were.
    if (!image_io_save::is_replaceable(filename)) return ImageIO::SAVING_OPEN_FAILED;
    // The same condition guards the writing below, so names of layer files that will not be
    // written cannot refuse the save.
    if (app && app->output_aovs_in_all_format())
        for (const Layer& layer : layers)
            if (!image_io_save::is_replaceable(ImageIOFileFormat::construct_layer_file_name(filename, layer.first)))
                return ImageIO::SAVING_OPEN_FAILED;
    // Collects the status with std::max, so it relies on the order of the SavingStatus values: the
    // larger one wins.
    ImageIO::SavingStatus worst;
    {
        SubBar sub(app, bar, CoreString(" (RGB) "));
        worst = write_one_aov_per_file(ctx, filename, options, colour, display_window, app, sub.get());
    }
    if (bar) bar->step(1);
    if (app && app->output_aovs_in_all_format()) {
        // Starts at 1 because the colour file has taken the first step; the increment before the
        // call makes the first layer step 2.
        unsigned int index = 1;
        for (const Layer& layer : layers) {
            SubBar sub(app, bar, bracketed(" (", layer.first, ") "));
            const ImageIO::SavingStatus status = write_one_aov_per_file(
                ctx, ImageIOFileFormat::construct_layer_file_name(filename, layer.first), options, layer.second,
                display_window, app, sub.get());
            worst = std::max(worst, status);
            if (bar) bar->step(++index);
        }
    }
    return worst;
}

// Writes the given channels as one picture the size of the window: read into planes, interleave,
// convert the colour space, hand over to the library. The whole picture is in memory twice while
// it is interleaved.
ImageIO::SavingStatus ImageIOSave::write_one_aov_per_file(ImageEvalContext ctx, CoreString filename,
                                                          const ImageSaveOptions& options,
                                                          const CoreBasicArray<ImageMapChannel*>& channels,
                                                          const RUzuzVec4<int>& window, AppBase*, AppProgressBar* bar)
{
    if (bar) bar->set_value(0.0f);
    const unsigned int n = channels.get_count();
    if (n == 0 || window[2] <= 0 || window[3] <= 0) return ImageIO::SAVING_NOTHING_TO_SAVE;
    const unsigned w = unsigned(window[2]), h = unsigned(window[3]);
    const size_t a = size_t(w) * h;
    // A null channel keeps its plane of zeros, so the channels after it stay at their positions.
    std::vector<std::vector<float>> planes(n, std::vector<float>(a, 0.0f));
    for (unsigned int c = 0; c < n; ++c)
        if (channels[c])
            channels[c]->create_float_buffer(ctx, window, planes[c].data(), unsigned(a), ImagePixel::REPEAT_MODE_NONE,
                                             ImagePixel::REPEAT_MODE_NONE);
    // Every value from its own plane; a file has at least three.
    const unsigned int m = std::max(3u, n);
    // With two channels m is 3: pixel i starts at 3 * i and its third value stays 0. Five channels
    // give 5 values per pixel.
    std::vector<float> buffer(a * m, 0.0f);
    for (size_t i = 0; i < a; ++i)
        for (unsigned int c = 0; c < n; ++c) buffer[i * m + c] = planes[c][i];

    const CoreString default_space = ColorIO::get_default_color_space_name();
    // Pixels are in the default colour space; if that is also the wanted one, they are written as
    // they were read.
    if (!(options.color_space == default_space)) {
        const CoreString source = ColorIO::get_full_color_space_name(default_space);
        const CoreString target = ColorIO::get_full_color_space_name(options.color_space);
        // JPEG pixels are converted as they stand, without a division by alpha.
        if (options.format == ImageIOFileFormat::SAVE_JPEG) {
            ColorIO::convert_buffer(buffer.data(), w, h, m, target, source);
        } else {
            // The fourth value is taken as alpha only when there are exactly four. Three channels
            // have none, and with five or more its place says nothing.
            const bool straight = m == 4;
            // The conversion is not linear in general, so it needs colours without alpha in them:
            // 0.2 at alpha 0.5 is converted as 0.4.
            if (straight)
                for (size_t i = 0; i < a; ++i) {
                    float* p = &buffer[i * 4];
                    // As loading does: alpha near 0 keeps the colour.
                    if (std::fabs(p[3]) > 1e-8f) {
                        p[0] /= p[3];
                        p[1] /= p[3];
                        p[2] /= p[3];
                    }
                }
            ColorIO::convert_buffer(buffer.data(), w, h, m, target, source);
            // Puts alpha back into the colours and uses the same flag as the division, so the two
            // come as a pair.
            if (straight)
                for (size_t i = 0; i < a; ++i) {
                    float* p = &buffer[i * 4];
                    p[0] *= p[3];
                    p[1] *= p[3];
                    p[2] *= p[3];
                }
        }
    }
    const ImageIO::SavingStatus status = write_image_from_buffer(filename, options.format, buffer.data(), m, w, h);
    if (bar) bar->set_value(1.0f);
    return status;
}

// Writes interleaved floats, channel_count values per pixel and no padding. The format only
// chooses the type stored in the file; the library converts from float while writing.
ImageIO::SavingStatus ImageIOSave::write_image_from_buffer(const CoreString& filename,
                                                           const ImageIOFileFormat::Save& format, float* pixels,
                                                           unsigned int channel_count, unsigned int width,
                                                           unsigned int height)
{
    OIIO::TypeDesc type = OIIO::TypeDesc::FLOAT;
    // Formats not listed, JPEG among them, keep FLOAT as the requested type, and the library falls
    // back to what the file format can hold.
    switch (format) {
    case ImageIOFileFormat::SAVE_EXR_16: type = OIIO::TypeDesc::HALF; break;
    case ImageIOFileFormat::SAVE_BITMAP:
    case ImageIOFileFormat::SAVE_TARGA:
    case ImageIOFileFormat::SAVE_PNG_8:
    case ImageIOFileFormat::SAVE_TIFF_8: type = OIIO::TypeDesc::UINT8; break;
    case ImageIOFileFormat::SAVE_PNG_16:
    case ImageIOFileFormat::SAVE_TIFF_16: type = OIIO::TypeDesc::UINT16; break;
    default: break;
    }
    const OIIO::ImageSpec spec(int(width), int(height), int(channel_count), type);
    const bool tga = filename.find(".tga") != CoreString::npos;
    const bool ok = write_oiio_file(filename, spec, OIIO::TypeDesc::FLOAT, pixels, true, [&](OIIO::ImageSpec& s) {
        if (tga) s.attribute("oiio:UnassociatedAlpha", 1);
    });
    // A failed write, close or rename is also reported as a failed open; the log tells them apart.
    return ok ? ImageIO::SAVING_SUCCESS : ImageIO::SAVING_OPEN_FAILED;
}

// Writes interleaved bytes without colour conversion. An extension the library has no writer for
// gives false without a log line from here, as log_missing is off.
bool ImageIO::save_image(const CoreString& filename, const unsigned char* pixels, unsigned int channel_count,
                         unsigned int width, unsigned int height)
{
    const OIIO::ImageSpec spec(int(width), int(height), int(channel_count), OIIO::TypeDesc::UINT8);
    return write_oiio_file(filename, spec, OIIO::TypeDesc::UINT8, pixels, false, [](OIIO::ImageSpec&) {});
}

// The same for floats. FLOAT is requested for the file too, which formats with fewer bits reduce
// on their own.
bool ImageIO::save_image(const CoreString& filename, const float* pixels, unsigned int channel_count,
                         unsigned int width, unsigned int height)
{
    const OIIO::ImageSpec spec(int(width), int(height), int(channel_count), OIIO::TypeDesc::FLOAT);
    return write_oiio_file(filename, spec, OIIO::TypeDesc::FLOAT, pixels, false, [](OIIO::ImageSpec&) {});
}

// Works in two phases: every output is opened before the first pixel is written, so a target that
// cannot be opened shows before the long part begins.
ImageIO::SavingStatus ImageIOSave::save_advanced(ImageEvalContext ctx, const CoreString& filename,
                                                 const ImageSaveOptions& options, const ImageMap* map,
                                                 const RUzuzVec4<int>& display_window, const RUzuzVec4<int>& region,
                                                 OfApp* app, AppProgressBar* bar)
{
    if (bar) bar->set_value(0.0f);
    ImageIOOutputs outputs;
    const ImageIO::SavingStatus built = build_outputs(app, options, filename, map, region, display_window, outputs);
    // Passes on the reason as it is, nothing to save or a failed open, and writes no pixels.
    if (built != ImageIO::SAVING_SUCCESS) return built;
    return save(app, outputs, ctx, bar);
}

// Writes the outputs one after the other and stops at the first failure, unlike save_basic.
// Outputs written before that are not taken back.
ImageIO::SavingStatus ImageIOSave::save(OfApp* app, ImageIOOutputs& outputs, ImageEvalContext& ctx,
                                        AppProgressBar* bar)
{
    if (bar) bar->set_step_count(outputs.get_count());
    for (unsigned int i = 0; i < outputs.get_count(); ++i) {
        // Declared outside the block so that it outlives the child bar, which is removed before
        // the parent steps.
        ImageIO::SavingStatus status;
        {
            SubBar sub(app, bar, bracketed(" (", outputs[i].get_name(), ")"));
            status = outputs[i].write(ctx, sub.get());
        }
        if (bar) bar->step(i + 1);
        if (status != ImageIO::SAVING_SUCCESS) return status;
    }
    return ImageIO::SAVING_SUCCESS;
}

// Writes one region to each of the outputs, for callers that deliver the image in parts. The
// outputs share the given bar, without child bars, and the first failure ends the call with the
// later outputs not having this region.
ImageIO::SavingStatus ImageIOSave::save_region(OfApp*, ImageIOOutputs& outputs, ImageEvalContext& ctx,
                                               const RUzuzVec4<int>& region, AppProgressBar* bar)
{
    for (unsigned int i = 0; i < outputs.get_count(); ++i) {
        const ImageIO::SavingStatus status = outputs[i].write_region(ctx, region, bar);
        if (status != ImageIO::SAVING_SUCCESS) return status;
    }
    return ImageIO::SAVING_SUCCESS;
}

// Decides which files a save consists of and which channels go into each, then opens them into
// outputs. First the format and the application's settings choose between one file and a split,
// then a plan of names and channels is made, and last the plan is checked and opened.
ImageIO::SavingStatus ImageIOSave::build_outputs(OfApp* app, const ImageSaveOptions& options,
                                                 const CoreString& filename, const ImageMap* map,
                                                 const RUzuzVec4<int>& region, const RUzuzVec4<int>& display_window,
                                                 ImageIOOutputs& outputs)
{
    if (!map) return ImageIO::SAVING_NOTHING_TO_SAVE;
    // Without an application the three settings are off, which means one file with its colour
    // channels kept.
    const bool S = app && app->split_aovs_in_separate_files();
    const bool F = app && app->output_aovs_in_all_format();
    const bool D = app && app->disable_rgba_in_output();
    const int tile = int(map->get_tile_size());
    const CoreVector<ImageMapChannel*>& all = map->get_channels();
    bool split = S;
    bool color_only = false;
    // The EXR and TIFF formats listed take any number of channels in one file, so only the setting
    // decides whether they are split. The default branch settles what other formats do with more
    // than four.
    switch (options.format) {
    case ImageIOFileFormat::SAVE_EXR_16:
    case ImageIOFileFormat::SAVE_EXR_32:
    case ImageIOFileFormat::SAVE_TIFF_8:
    case ImageIOFileFormat::SAVE_TIFF_16:
    case ImageIOFileFormat::SAVE_TIFF_32: break;
    default:
        // Already split by the setting, so the limit of four does not matter.
        if (S) break;
        if (F) {
            // Up to four channels still fit in a single file. A fifth one, such as a depth channel
            // beside RGBA, turns the save into a split.
            if (all.get_count() > 4) {
                CORE_LOG_INFO("Specified output file type does not support multiple layers. Writing separate files.\n");
                split = true;
            }
        } else {
            // Set whatever the count, so two channels that are not colour are left out as well;
            // the warning appears only above four.
            color_only = true;
            if (all.get_count() > 4)
                CORE_LOG_WARNING("Specified output file type does not support multiple layers. Ignoring AOVs. ( enable "
                                 "'Output Aovs In All Format' to force write ).\n");
        }
        break;
    }

    // One entry per file: the name of the output, then its target path and its channels.
    std::vector<std::pair<CoreString, std::pair<CoreString, CoreVector<ImageMapChannel*>>>> plan;
    if (split) {
        const CoreVector<ImageMapChannel*> colour = color_list(*map, options);
        // Leaves out the colour file when RGBA is disabled; the layer files are not affected.
        if (!D) plan.push_back({CoreString("RGBA"), {filename, colour}});
        // The list is a temporary that lives as long as the loop, so its channel lists can be
        // moved out.
        for (Layer& layer : split_layers(*map, colour))
            plan.push_back({layer.first,
                            {ImageIOFileFormat::construct_layer_file_name(filename, layer.first), std::move(layer.second)}});
    } else {
        // Some of the four may be null, for example alpha in an image without one.
        const ImageMapChannel* known[4] = {map->get_red_channel(), map->get_green_channel(), map->get_blue_channel(),
                                           map->get_alpha_channel()};
        // Compares names and not pointers, so another channel object with the name of a colour
        // channel counts as colour too.
        auto is_color_name = [&](const ImageMapChannel* c) {
            for (const ImageMapChannel* k : known)
                if (k && k->get_name() == c->get_name()) return true;
            return false;
        };
        CoreVector<ImageMapChannel*> kept;
        for (ImageMapChannel* c : all) {
            if (!c) continue;
            // With color_only the colour channels stay even if RGBA is disabled, as they are the
            // file's sole content. Otherwise everything is kept, less the colour channels when
            // RGBA is disabled.
            if (color_only ? is_color_name(c) : (!D || !is_color_name(c))) kept.add(c);
        }
        // Reached for instance when RGBA is disabled and the map has nothing else.
        if (kept.get_count() == 0) return ImageIO::SAVING_NOTHING_TO_SAVE;
        plan.push_back({CoreString("image"), {filename, std::move(kept)}});
    }

    // Every target is checked before any output is opened: a refused one
    // leaves all as they were.
    for (const auto& [name, target] : plan)
        if (target.second.get_count() > 0 && !image_io_save::is_replaceable(target.first))
            return ImageIO::SAVING_OPEN_FAILED;
    // Counts the outputs of this call; outputs may already hold others from the caller.
    unsigned int built = 0;
    for (auto& [name, target] : plan) {
        // An output with no channel would write an empty file.
        if (target.second.get_count() == 0) continue;
        // Owned here until it has been opened, so a failed open frees it.
        auto output = std::make_unique<ImageIOOutput>(map, name, target.first, app);
        // The channels go in before open, which is not given them as an argument.
        for (ImageMapChannel* c : target.second) output->get_channels().add(c);
        // Outputs opened earlier in the loop stay in outputs, and the caller disposes of them with
        // it.
        if (!output->open(app, options, region, display_window, tile)) return ImageIO::SAVING_OPEN_FAILED;
        // Hands the pointer over; from here on outputs holds it.
        outputs.add_new(output.release());
        ++built;
    }
    // A plan that is empty or has entries without channels opens nothing, for example a split with
    // RGBA disabled on a map of just the four colour channels.
    return built ? ImageIO::SAVING_SUCCESS : ImageIO::SAVING_NOTHING_TO_SAVE;
}
