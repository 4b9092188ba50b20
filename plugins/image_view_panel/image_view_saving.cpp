// Saving the image on display: the file dialog, the options the image-files
// service needs (format, compression, colour space, metadata, camera
// matrices, channel names) and the messages of the save.

#include <algorithm>

#include "image_view_panel/image_view.h"
#include "image_view_panel/image_view_gl_widget.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_color/color_io.h"
#include "qd_color/color_io_auto_detection.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_image_history.h"
#include "qd_img_files/image_io_file_format.h"
#include "qd_modules/module_camera.h"
#include "qd_modules/module_image.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_channel_manager.h"
#include "qd_of/of_object.h"
#include "qd_system/sys_filesystem.h"

namespace {
// Both pointers are shared by all views. The setters put the default back for null, so the save
// calls them without a test.
ImageView::SaveFunction g_save_function = &ImageIOSavePrivate::save_private;
ImageView::SaveDialogFunction g_save_dialog = &GuiWidget::save_file;

// The image's own metadata, then its layers'; the last 3D layer's camera.
ModuleCamera* fill_image_metadata(ModuleImage& image, ImageSaveOptions& options)
{
    // The attribute is looked up by name, so an object without "metadata" simply adds nothing.
    if (OfObject* object = image.get_object())
        if (const OfAttr* attr = object->attribute_exists("metadata"))
            options.fill_metadata(object->get_name(), attr->get_string(0, OfAttr::VALUE_PAGE_LIVE, true), true);
    ModuleCamera* camera = nullptr;
    const unsigned count = image.get_layer_count();
    for (unsigned i = 0; i < count; ++i) {
        ModuleLayer* layer = image.get_layer(i);
        if (!layer) continue;
        if (OfObject* object = layer->get_object())
            if (const OfAttr* attr = object->attribute_exists("metadata"))
                options.fill_metadata(object->get_name(), attr->get_string(0, OfAttr::VALUE_PAGE_LIVE, true), true);
        // Each 3D layer overwrites the camera of the one before, so a last 3D layer without a
        // camera yields null even if an earlier one had a camera.
        if (auto* layer3d = dynamic_cast<ModuleLayer3d*>(layer)) camera = layer3d->get_camera();
    }
    return camera;
}

// Sixteen doubles, the transpose of m row by row.
ImageSaveOptions::MetaData matrix_entry(const char* name, const RUzuzMatrix4x4<double>& m)
{
    ImageSaveOptions::MetaData entry;
    entry.name = name;
    // Value 4 * r + c is m.m[c][r]: value 7 (r = 1, c = 3) is m.m[3][1].
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) entry.values.add(CoreVariant(m.m[c][r]));
    return entry;
}
} // namespace

void ImageView::set_save_function(SaveFunction function)
{
    g_save_function = function ? function : &ImageIOSavePrivate::save_private;
}

void ImageView::set_save_dialog_function(SaveDialogFunction function)
{
    g_save_dialog = function ? function : &GuiWidget::save_file;
}

void ImageView::on_save_clicked(GuiPushButton&, const CoreString&, void*)
{
    if (can_save()) save_displayed_image();
}

// A shown history entry can be saved whatever the state of the bound image. Otherwise the bound
// image must be clean at full quality, not merely at the level on display.
bool ImageView::can_save() const
{
    if (m_shown_history_id > 0) return true;
    if (!m_image) return false;
    return !m_image->is_image_dirty(ModuleImage::QUALITY_FULL, false);
}

ImageHandle ImageView::get_image_to_save() const
{
    if (m_image && m_shown_history_id <= 0) {
        // The region counts only when it is both enabled and has a size; otherwise null goes to
        // the image instead of a degenerate rectangle.
        const bool region = m_limited_region_enabled && has_limited_region_size();
        return m_image->get_image(ModuleImage::QUALITY_FULL, false, region ? &m_limited_region : nullptr);
    }
    // The history hands back its built-in test grid for an id it does not
    // hold: nothing on display must not be written as that grid.
    GuiImageHistory* history = get_application().get_image_history();
    // An id of -1 becomes 4294967295 here, so the next line tests the signed member before the
    // converted id is looked up.
    const unsigned id = unsigned(m_shown_history_id);
    if (!history || m_shown_history_id <= 0 || !history->get_item(id)) return ImageHandle::get_empty_handle();
    return history->get_image_handle(id);
}

// Runs from the dialog through the options to the write, and returns true only when the save
// function reports success. A cancelled dialog, an invalid setting and an empty image all give
// false.
bool ImageView::save_displayed_image()
{
    GuiApp& app = get_application();
    const CoreString filters = ImageIOFileFormat::get_extension_file_filters_for_save_file();
    // The dialog gets the address of m_save_format and may change it, so the format is checked
    // only after this call.
    const CoreString path = g_save_dialog(app, m_save_folder, "Save current image", filters, &m_save_format);
    if (path.is_empty()) return false;
    // The cast lets one comparison reject both ends: -1 turns into a huge value and fails like 10
    // does.
    if (static_cast<unsigned>(m_save_format) > 9u) {
        CORE_LOG_ERROR("Failed to save image: selected file format (" << m_save_format << ") is invalid.\n");
        return false;
    }
    // Stored before anything is written, so the next dialog starts in this folder even if the save
    // fails.
    m_save_folder = SysFilesystem::get_folder(path);
    const ImageHandle image = get_image_to_save();
    // The same condition by which get_image_to_save() picks the bound image. The two must stay in
    // step, or the file would get the compression, metadata and crop of a different picture.
    const bool live = m_image && m_shown_history_id <= 0;

    int compression = app.get_openexr_compression_method();
    if (live)
        if (OfObject* object = m_image->get_object())
            if (const OfAttr* attr = object->attribute_exists("open_exr_output_compression_mode")) {
                const int value = attr->get_long(0, OfAttr::VALUE_PAGE_LIVE);
                // Zero on the image's object leaves the application's method in place; any other
                // value overrides it.
                if (value != 0) compression = value;
            }
    // Checked after the override, so a bad value from either source stops the save before the cast
    // to the enum.
    if (static_cast<unsigned>(compression) > 10u) {
        CORE_LOG_ERROR("Failed to save image: invalid EXR compression mode (" << compression << ").\n");
        return false;
    }

    ImageSaveOptions options;
    options.compression = static_cast<ImageIOFileFormat::OpenExrCompressionMethod>(compression);
    const auto format = static_cast<ImageIOFileFormat::Save>(m_save_format);
    options.format = format;
    // Formats 0 and 1 take no colour space from here. For the others it follows the file extension
    // when mapping is on, and the view transform on display when it is off.
    if (m_save_format < 2) {
        options.color_space = CoreString();
    } else if (app.get_use_color_space_mapping_on_save()) {
        const CoreVector<CoreString> extensions = ImageIOFileFormat::get_save_extensions(format);
        ColorIOAutoDetection* detection = ColorIOAutoDetection::get_instance();
        options.color_space = (detection && !extensions.is_empty())
                                  ? detection->get_default_color_space_from_extension(extensions[0])
                                  : CoreString();
    } else {
        options.color_space = ColorIO::get_color_space_from_display_view(m_view_transform);
    }
    options.pixel_aspect_ratio = static_cast<float>(m_gl_widget->get_pixel_aspect_ratio());

    // A history entry carries its own image's metadata: the bound image's
    // camera and crop belong to another, later render.
    ModuleCamera* camera = nullptr;
    if (live) {
        camera = fill_image_metadata(*m_image, options);
    } else if (GuiImageHistory* history = app.get_image_history()) {
        // The returned camera is dropped on purpose: camera stays null, and a history entry gets
        // no matrices.
        if (ModuleImage* own = history->get_image_module(unsigned(m_shown_history_id)))
            fill_image_metadata(*own, options);
    }
    if (camera) {
        RUzuzMatrix4x4<double> ndc;
        camera->get_proj_matrix(static_cast<double>(options.pixel_aspect_ratio), ndc);
        // The matrices go behind the entries already gathered: with 3 present, the list grows to 5
        // and they take places 3 and 4.
        const unsigned at = options.metadata.get_count();
        options.metadata.resize(at + 2);
        options.metadata[at] = matrix_entry("worldToCamera", camera->get_inv_global_matrix(OfAttr::VALUE_PAGE_LIVE));
        options.metadata[at + 1] = matrix_entry("worldToNDC", ndc);
    }

    CoreArray<CoreString> channel_names;
    if (m_channel_group > 0) {
        const OfChannelManager& channels = app.get_channel_manager();
        // At most four names are passed: a group of 6 channels gives its first 4, a group of 2
        // gives both.
        const unsigned n = std::min(channels.get_channel_count(m_channel_group), 4u);
        const short* indices = channels.get_channel_indices(m_channel_group);
        if (indices) {
            channel_names.resize(n);
            for (unsigned i = 0; i < n; ++i) channel_names[i] = channels.get_channel_name(indices[i]);
            // The options keep only a pointer, so channel_names is declared outside this block to
            // live until the save function has returned.
            options.channel_names = &channel_names;
        }
    }

    // Declared out here for the same reason: crop points to it during the save.
    RUzuzVec4<float> render_region;
    const RUzuzVec4<float>* crop = nullptr;
    if (live && m_image->is_limited_region_enabled()) {
        render_region = m_image->get_normalized_limited_region();
        crop = &render_region;
    }

    AppProgressBar* progress = app.create_progress_bar("Save Image", true, false);
    // With this starting value an empty image skips the save function and still reaches the
    // warning below.
    int status = ImageIO::SAVING_NOTHING_TO_SAVE;
    if (!image.is_empty()) status = g_save_function(path, options, *image, &app, progress, crop);
    if (status == ImageIO::SAVING_NOTHING_TO_SAVE) {
        CORE_LOG_WARNING("Save failed: Image '" << path << "' is empty!\n");
    } else if (status != ImageIO::SAVING_SUCCESS) {
        // A file that cannot be opened is a failure like the others.
        CORE_LOG_ERROR("Failed to save image '" << path << "'\n");
    }
    // Reached on success and failure alike; a return added after the bar is created would have to
    // destroy it too.
    if (progress) progress->destroy();
    return status == ImageIO::SAVING_SUCCESS;
}
