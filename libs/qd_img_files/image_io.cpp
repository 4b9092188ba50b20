/*
 * Loads image files into new canvases, reads their headers and finds their colour space. Each task
 * opens the file through ImageIOLoad: load_image passes it a prepared canvas to fill, while
 * get_image_specs and get_color_space_from_file take an open reader and a spec from load_header
 * and close the reader when they are done. The colour space is the first name found, so the order
 * of the lookups decides the result.
 */
#include "qd_img_files/image_io.h"

#include <memory>
#include <string>

#include <OpenColorIO/OpenColorIO.h>
#include <OpenImageIO/imageio.h>

#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_color/color_io.h"
#include "qd_color/color_io_auto_detection.h"
#include "qd_color/color_io_manager.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_pyramid.h"
#include "qd_img_files/image_io_load.h"
#include "qd_img_files/image_io_resolution_preset_manager.h"
#include "qd_system/sys_filesystem.h"

namespace OCIO = OCIO_NAMESPACE;

const CoreClassInfo& ImageIO::class_info()
{
    static const CoreClassInfo* s_info =
        CoreClassInfo::new_class("ImageIO", &ImageIO::___class_destructor__, &CoreBaseType::class_info(), nullptr);
    return *s_info;
}
CORE_IMPLEMENT_CLASS_DESTRUCTOR(ImageIO)

bool ImageIO::init(OfApp* application) { return ImageIOResolutionPresetManager::static_init(application); }

ImageCanvas* ImageIO::load_image(const CoreString& path, const ImageLoadOptions& options, OfApp* application,
                                 AppProgressBar* progress, ImagePixel::RepeatMode u, ImagePixel::RepeatMode v)
{
    // The canvas stays in the unique_ptr until the load has succeeded, so a failed load frees it
    // on return; release() then passes ownership to the caller.
    auto canvas = std::make_unique<ImageCanvas>(false);
    canvas->create_image(nullptr, ImagePixel::DEPTH_RGBA, ImagePixel::BIT_DEPTH_32, ImagePixel::BIT_TYPE_FLOAT, 64);
    // The repeat modes go to the pyramid if the canvas has one, else to its plain map.
    if (ImageMapPyramid* pyramid = canvas->get_pyramid()) pyramid->set_repeat_mode(u, v);
    else if (ImageMap* map = canvas->get_image()) map->set_repeat_mode(u, v);
    if (progress) progress->set_value(0.0f);
    if (!ImageIOLoad::load_image(path, *canvas, options, application, progress)) return nullptr;
    if (progress) progress->set_value(1.0f);
    return canvas.release();
}

bool ImageIO::get_image_specs(const CoreString& path, ImageHeader& header)
{
    if (!SysFilesystem::file_exists(path)) {
        // A missing file still gets 512 x 512 windows at the origin, although the result is false.
        // The other fields keep their values, as does the whole header when an existing file
        // cannot be opened.
        header.display_window = RUzuzVec4<int>(0, 0, 512, 512);
        header.data_window = header.display_window;
        return false;
    }
    std::unique_ptr<OIIO::ImageInput> input;
    OIIO::ImageSpec spec;
    if (!ImageIOLoad::load_header(path, input, spec)) return false;
    // OpenImageIO shows an EXR's comments (and TIFF and JPEG descriptions)
    // as "ImageDescription"; a "Comment" attribute of its own is read too.
    std::string comment = spec.get_string_attribute("ImageDescription");
    if (comment.empty()) comment = spec.get_string_attribute("Comment");
    header.comment = CoreString(comment.c_str());
    header.color_space = CoreString(spec.get_string_attribute("oiio:ColorSpace").c_str());
    // Origin and size, not two corners: x 10, y 20, width 100 and height 50 give (10, 20, 100,
    // 50).
    header.data_window = RUzuzVec4<int>(spec.x, spec.y, spec.width, spec.height);
    header.display_window = RUzuzVec4<int>(spec.full_x, spec.full_y, spec.full_width, spec.full_height);
    header.channel_count = spec.nchannels;
    header.channel_names.set_count(static_cast<unsigned int>(spec.channelnames.size()));
    for (unsigned int c = 0; c < header.channel_names.get_count(); ++c)
        header.channel_names[c] = CoreString(spec.channelnames[c].c_str()).get_lower_case();
    // OpenImageIO reports a tile width of 0 for scanline files, so they give false.
    header.is_tiled = spec.tile_width >= 1 && spec.tile_height >= 1 && spec.tile_depth >= 1;
    const std::string compression = spec.get_string_attribute("compression");
    if (!compression.empty()) header.compression = CoreString(compression.c_str());
    input->close();
    return true;
}

CoreString ImageIO::get_color_space_from_file(const CoreString& path)
{
    std::unique_ptr<OIIO::ImageInput> input;
    OIIO::ImageSpec spec;
    // A file that cannot be opened ends the search here; its path and extension are not tried.
    if (!ImageIOLoad::load_header(path, input, spec)) return CoreString();
    CoreString name;
    const ColorIO& color = *ColorIO::get_instance();
    // The loop stops at the first tag with a non-empty value, so tags of lower index win.
    for (unsigned int i = 0; i < color.get_color_space_tag_count() && name.is_empty(); ++i) {
        const CoreString& tag = color.get_color_space_tag(i);
        name = CoreString(spec.get_string_attribute(std::string(tag.get_data(), tag.get_length())).c_str());
    }
    if (name.is_empty()) {
        if (const ColorIOManager* manager = ColorIOManager::get_instance()) {
            // The local pointer holds the config until the parsed name has been copied.
            if (const ColorIOManager::ConstConfigPtr config = manager->get_config()) {
                // The strict form: no answer (rather than the default space) when the path names none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
                const char* parsed = config->parseColorSpaceFromString(path.get_data());
#pragma GCC diagnostic pop
                if (parsed && *parsed) name = CoreString(parsed);
            }
        }
    }
    if (name.is_empty()) {
        if (const ColorIOAutoDetection* detection = ColorIOAutoDetection::get_instance()) {
            // The extension is the text after the last dot: "a.b.exr" gives "exr". Without a dot
            // the detection is still asked, with an empty extension.
            const unsigned int dot = path.rev_find('.');
            const CoreString extension = dot == CoreBasicString::npos ? CoreString() : path.sub_string(dot + 1);
            name = detection->get_default_color_space_from_extension(extension);
        }
    }
    input->close();
    return name;
}
