/*
 * Carries one image file from open, through its pixel writes, to a close that commits or drops it.
 * open checks the target, makes a temporary file beside it and points an OpenEXR or an OpenImageIO
 * writer at that path; write and write_region then hand the pixels to ImageIOSave. A failure in
 * opening or writing sets m_failed, and close reads that flag to choose between renaming the
 * temporary file over the target and removing it. The image_io_save functions do the file system
 * part, and a per-thread chain of WrittenFiles scopes collects the targets that were replaced.
 */
#include "qd_img_files/image_io_output.h"

#include <algorithm>
#include <exception>
#include <new>
#include <string>

#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfThreading.h>
#include <OpenEXR/ImfTiledOutputFile.h>
#include <OpenImageIO/imageio.h>

#include "qd_appcore/app_base.h"
#include "qd_base/core_log.h"
#include "qd_color/color_io_manager.h"
#include "qd_img/image_eval_context.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_pyramid.h"
#include "qd_img_files/image_io_save.h"
#include "qd_img_files/image_io_save_common.h"
#include "qd_of/of_app.h"
#include "qd_system/sys_file.h"
#include "qd_system/sys_file_tools.h"
#include "qd_system/sys_filesystem.h"

namespace {

// Falls back to the constant separator while no colour manager exists, so open can split a colour
// space name in either case.
char color_space_separator()
{
    const ColorIOManager* manager = ColorIOManager::get_instance();
    return manager ? manager->get_color_space_enum_separator() : ColorIOManager::FAMILY_SEPARATOR;
}

}  // namespace

ImageIOOutput::ImageIOOutput(const ImageMap* map, const CoreString& name, const CoreString& filename, AppBase* app)
    : m_app(app), m_name(name), m_filename(filename), m_image_map(map)
{
}

// Destruction goes through close, so an output that is dropped without an explicit close still
// commits or removes its temporary file.
ImageIOOutput::~ImageIOOutput() { close(); }

CoreString ImageIOOutput::get_description() const
{
    CoreString text("'");
    text += m_filename;
    text += "'";
    return text;
}

bool ImageIOOutput::make_temporary_file()
{
    // create_temporary_beside overwrites the stored path, so a temporary file left by an earlier
    // open has to be removed first or its name would be lost.
    discard_temporary_file();
    return image_io_save::create_temporary_beside(m_filename, m_temporary);
}

void ImageIOOutput::discard_temporary_file() { image_io_save::discard_temporary(m_temporary); }

bool ImageIOOutput::open(OfApp* app, const ImageSaveOptions& options, const RUzuzVec4<int>& data_window,
                         const RUzuzVec4<int>& display_window, int tile_size)
{
    // The application passed in takes precedence over the one given to the constructor. Both may
    // be null; the output is then scanline and keeps RGBA enabled.
    AppBase* prefs = app ? static_cast<AppBase*>(app) : m_app;
    m_tile_size = tile_size;
    // Tiles need both a non-zero file type preference and a positive tile size. For EXR the writer
    // itself is picked later from the header's tile description, and this mode then only affects
    // the log text and get_write_mode.
    m_write_mode = prefs && prefs->get_image_output_file_type() != 0 && tile_size > 0 ? WRITE_MODE_TILED
                                                                                      : WRITE_MODE_SCANLINE;
    // Keeps only what follows the separator: with '/' as separator, "Scene/Linear" becomes
    // "Linear". A name without a separator is used whole.
    const unsigned int separator = options.color_space.find(color_space_separator());
    m_color_space = separator == CoreString::npos ? options.color_space
                                                  : options.color_space.sub_string(separator + 1);
    // Clears the mark of an earlier failure, so the same object can be opened again after a close.
    m_failed = false;
    // Checked before anything is created, so a refused target leaves no temporary file behind.
    if (!image_io_save::is_replaceable(m_filename)) {
        m_failed = true;
        return false;
    }
    bool ok = make_temporary_file();
    if (ok && options.is_file_exr()) {
        m_write_type = WRITE_TYPE_EXR;
        const bool write_rgba = !(prefs && prefs->disable_rgba_in_output());
        std::unique_ptr<Imf::Header> header(ImageIOSave::build_openexr_header(
            app, options, m_channels, tile_size, display_window, data_window, write_rgba));
        // A null header counts as a failed open; otherwise its ownership moves on to m_header.
        ok = header && open_exr(std::move(header));
    } else if (ok) {
        m_write_type = WRITE_TYPE_OIIO;
        // The writer opens the temporary path, not m_filename. The target stays untouched until
        // close.
        m_oiio.reset(ImageIOSave::build_image_output(app, options, m_temporary, m_channels, tile_size,
                                                     display_window, data_window, m_color_space));
        ok = m_oiio != nullptr;
        // A format without tile support drops back to scanlines here, before write or write_region
        // choose a saver by m_write_mode.
        if (ok && m_write_mode == WRITE_MODE_TILED && !m_oiio->supports("tiles")) m_write_mode = WRITE_MODE_SCANLINE;
    }
    if (ok) {
        CORE_LOG_INFO("Opened " << get_description() << " for writing.\n");
        return true;
    }
    CORE_LOG_ERROR("Failed to open " << get_description() << " for writing.\n");
    // The temporary file may already exist at this point. The flag makes close, or the destructor,
    // remove it instead of renaming it.
    m_failed = true;
    return false;
}

bool ImageIOOutput::open_exr(std::unique_ptr<Imf::Header> header)
{
    // The header is kept as a member because the later writes need it, and write_region clips
    // against its data window.
    m_header = std::move(header);
    try {
        const int threads = Imf::globalThreadCount();
        // Exactly one of the two EXR writers is created, and the write methods tell tiled from
        // scanline by which pointer is set. Constructor exceptions become a false return, which
        // open turns into a failed output.
        if (m_header->hasTileDescription())
            m_exr_tiled = std::make_unique<Imf::TiledOutputFile>(m_temporary.get_data(), *m_header, threads);
        else
            m_exr_scanline = std::make_unique<Imf::OutputFile>(m_temporary.get_data(), *m_header, threads);
        return true;
    } catch (const std::exception& e) {
        CORE_LOG_ERROR("ImageIOOutput::open_exr: OpenEXR exception: " << e.what() << "\n");
        return false;
    }
}

// Common end of both write methods. A failure is sticky: m_failed stays set until the next open,
// so one bad region keeps the whole file from replacing the target even when later regions
// succeed.
ImageIO::SavingStatus ImageIOOutput::finish_write(const bool& ok)
{
    if (ok) return ImageIO::SAVING_SUCCESS;
    if (m_oiio) {
        const std::string error = m_oiio->geterror();
        if (!error.empty()) CORE_LOG_ERROR("OpenImageIO error: " << error.c_str() << "\n");
    }
    CORE_LOG_ERROR("Failed to write " << get_description() << ".\n");
    m_failed = true;
    return ImageIO::SAVING_WRITE_FAILED;
}

ImageIO::SavingStatus ImageIOOutput::write(ImageEvalContext& ctx, AppProgressBar* bar)
{
    CORE_LOG_INFO("Writing " << get_description() << " ...\n");
    // Stays false when no writer is open, so writing before open or after close is reported as a
    // failed write.
    bool ok = false;
    if (m_write_type == WRITE_TYPE_EXR && m_header) {
        if (m_exr_tiled)
            ok = ImageIOSave::save_openexr_tiled(ctx, *m_header, *m_exr_tiled, m_channels, unsigned(m_tile_size),
                                                 m_color_space, m_app, bar);
        else if (m_exr_scanline)
            ok = ImageIOSave::save_openexr_scanline(*m_header, *m_exr_scanline, m_channels, unsigned(m_tile_size),
                                                    m_color_space, m_app, bar);
    } else if (m_write_type == WRITE_TYPE_OIIO && m_oiio) {
        // The map of the image in the context wins; the map given to this output is used only when
        // the context has no image.
        const ImageMap* map = ctx.get_image() ? ctx.get_image()->get_map() : m_image_map;
        ok = m_write_mode == WRITE_MODE_TILED
                 ? ImageIOSave::save_tiled(m_oiio.get(), m_channels, map, m_color_space, m_app, bar)
                 : ImageIOSave::save_scanline(m_oiio.get(), m_channels, map, m_color_space, m_app, bar);
    }
    return finish_write(ok);
}

ImageIO::SavingStatus ImageIOOutput::write_region(ImageEvalContext& ctx, const RUzuzVec4<int>& region,
                                                  AppProgressBar* bar)
{
    // Edges are computed in 64 bits, because the start plus the size of a region can exceed the
    // range of int. The ranges are half-open: x1 and y1 lie one past the last pixel.
    long long x0, y0, x1, y1;
    if (m_write_type == WRITE_TYPE_EXR && m_header) {
        // An OpenEXR data window includes its maximum, hence the + 1. With dw.max.x = 1919, a
        // region at x = 1900 of width 100 ends at min(2000, 1920) = 1920, which leaves 20 columns.
        const Imath::Box2i& dw = m_header->dataWindow();
        x0 = std::max<long long>(region[0], dw.min.x);
        x1 = std::min<long long>(static_cast<long long>(region[0]) + region[2], static_cast<long long>(dw.max.x) + 1);
        y0 = std::max<long long>(region[1], dw.min.y);
        y1 = std::min<long long>(static_cast<long long>(region[1]) + region[3], static_cast<long long>(dw.max.y) + 1);
    } else if (m_write_type == WRITE_TYPE_OIIO && m_oiio) {
        // This side clips against a window that starts at 0. A region at x = -10 of width 50
        // becomes x0 = 0 and x1 = 40, so 40 columns are written.
        const OIIO::ImageSpec& spec = m_oiio->spec();
        x0 = std::max<long long>(region[0], 0);
        x1 = std::min<long long>(static_cast<long long>(region[0]) + region[2], spec.width);
        y0 = std::max<long long>(region[1], 0);
        y1 = std::min<long long>(static_cast<long long>(region[1]) + region[3], spec.height);
    } else {
        return finish_write(false);
    }
    // Tested after the writer check, so an output that is not open fails even for an empty region.
    // A region outside the file leaves m_failed alone.
    if (x1 - x0 <= 0 || y1 - y0 <= 0) return ImageIO::SAVING_SUCCESS;
    const RUzuzVec4<int> clamped(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
    CORE_LOG_INFO("Saving " << (m_write_mode == WRITE_MODE_TILED ? "tiled" : "scanline") << " region (" << clamped[0]
                            << ", " << clamped[1] << ", " << clamped[2] << ", " << clamped[3] << ")...\n");
    bool ok = false;
    if (m_write_type == WRITE_TYPE_EXR) {
        if (m_exr_tiled)
            ok = ImageIOSave::save_openexr_tiled_region(ctx, *m_header, *m_exr_tiled, clamped, m_channels, m_tile_size,
                                                        m_color_space, m_app, bar);
        else if (m_exr_scanline)
            ok = ImageIOSave::save_openexr_scanline_region(*m_header, *m_exr_scanline, clamped, m_channels,
                                                           unsigned(m_tile_size), m_color_space, m_app, bar);
    } else {
        // Reaching this branch implies that m_oiio is set, since other states have already
        // returned above.
        const ImageMap* map = ctx.get_image() ? ctx.get_image()->get_map() : m_image_map;
        ok = m_write_mode == WRITE_MODE_TILED
                 ? ImageIOSave::save_tiled_region(m_oiio.get(), clamped, m_channels, map, m_color_space, m_app, bar)
                 : ImageIOSave::save_scanline_region(m_oiio.get(), clamped, m_channels, map, m_color_space, m_app,
                                                     bar);
    }
    return finish_write(ok);
}

void ImageIOOutput::close()
{
    // Must be worked out before the writers are released below, as it tests their pointers. On a
    // second close they are null and the temporary path is empty, so nothing is renamed or
    // removed.
    bool complete = !m_failed && !m_temporary.is_empty() && (m_oiio || m_exr_scanline || m_exr_tiled);
    if (m_oiio) {
        // Closing can still write data, so an error here cancels the replacement. The message is
        // fetched before the writer is destroyed.
        if (!m_oiio->close()) {
            CORE_LOG_ERROR("Error while closing " << get_description() << ".\n");
            const std::string error = m_oiio->geterror();
            if (!error.empty()) CORE_LOG_ERROR("OpenImageIO error: " << error.c_str() << "\n");
            complete = false;
        }
        m_oiio.reset();
    }
    try {
        // Deleting the file writes its offset table.
        m_exr_scanline.reset();
        m_exr_tiled.reset();
    } catch (const std::exception& e) {
        CORE_LOG_ERROR("ImageIOOutput::close: OpenEXR exception: " << e.what() << "\n");
        complete = false;
    }
    m_header.reset();
    // Comes after the writers are gone, because the temporary file is not complete before that.
    if (complete) {
        image_io_save::replace_with_temporary(m_temporary, m_filename);
    }
    // Has nothing to do after a successful rename, which empties the path; otherwise it removes
    // what the failed save left.
    discard_temporary_file();
    CORE_LOG_INFO("Closed " << get_description() << ".\n");
    // With no type set, write and write_region fail until the next open.
    m_write_type = -1;
}

void ImageIOOutputs::add_new(ImageIOOutput* output)
{
    // Null is dropped here, so the loop in write_region and operator[] can dereference the
    // elements without a test.
    if (output) m_outputs.emplace_back(output);
}

ImageIO::SavingStatus ImageIOOutputs::write_region(ImageEvalContext& ctx, const RUzuzVec4<int>& region)
{
    for (const auto& output : m_outputs) {
        const ImageIO::SavingStatus status = output->write_region(ctx, region, nullptr);
        if (status != ImageIO::SAVING_SUCCESS) return status;
    }
    return ImageIO::SAVING_SUCCESS;
}

namespace {

// Innermost WrittenFiles scope of this thread, or null. Saves on other threads do not report into
// it.
thread_local image_io_save::WrittenFiles* t_written = nullptr;

}  // namespace

// Scopes form a stack through m_previous. They must end in reverse order on the thread that
// created them, or t_written would point to a scope that is gone.
image_io_save::WrittenFiles::WrittenFiles() : m_previous(t_written) { t_written = this; }

image_io_save::WrittenFiles::~WrittenFiles() { t_written = m_previous; }

// Adds to the innermost scope only; outer scopes do not see the target. Without a scope the call
// does nothing.
void image_io_save::WrittenFiles::record(const CoreString& target)
{
    if (!t_written) return;
    try {
        t_written->m_files.push_back(target);
    } catch (const std::bad_alloc&) {
        // The file is written; only its line in the report is lost.
    }
}

bool image_io_save::is_replaceable(const CoreString& target)
{
    // A missing target is fine, as the rename creates it. Folders are asked about separately so
    // that a folder of that name counts as existing and is then refused as not regular.
    const bool exists = SysFilesystem::file_exists(target) || SysFilesystem::folder_exists(target);
    if (!exists || SysFilesystem::is_regular_file(target)) return true;
    CORE_LOG_ERROR("'" << target << "' is not a regular file: it is not replaced.\n");
    return false;
}

// Using the target's own folder lets the later rename stay within one directory instead of copying
// between file systems. On failure the caller's path is left as it was.
bool image_io_save::create_temporary_beside(const CoreString& target, CoreString& temporary)
{
    CoreString folder = SysFilesystem::get_folder(target);
    // An empty folder becomes the current one, so the temporary file goes to "./". This also keeps
    // the index of the last character below valid.
    if (folder.is_empty()) folder = CoreString(".");
    if (folder.get_data()[folder.get_length() - 1] != '/') folder += "/";
    // With the target's extension, so that the writer of the format is chosen.
    SysFile file;
    if (!SysFileTools::generate_tmp_file(file, folder, SysFilesystem::get_file_extension(target),
                                         SysFile::FILE_MODE_WRITE, SysFile::FILE_TYPE_BINARY)) {
        CORE_LOG_ERROR("Cannot create a temporary file beside '" << target << "'.\n");
        return false;
    }
    // Only the path is handed back; the handle is closed so that the image writer can open the
    // file by name.
    temporary = file.get_filename();
    file.close();
    return true;
}

bool image_io_save::replace_with_temporary(CoreString& temporary, const CoreString& target)
{
    // The target may have been replaced while the file was written.
    if (!is_replaceable(target)) {
        discard_temporary(temporary);
        return false;
    }
    unsigned int mode = 0;
    // The written file takes over the permissions of the file it replaces, or those of a new file
    // when they cannot be read. They are set before the rename, so the target does not show the
    // temporary file's permissions in between.
    if (!SysFilesystem::get_file_permissions(target, mode)) mode = SysFilesystem::get_new_file_permissions();
    SysFilesystem::set_file_permissions(temporary, mode);
    const bool renamed = SysFilesystem::rename_file(temporary, target);
    if (renamed) {
        // The name now belongs to no file of ours; emptying it turns the discard below into a
        // no-op. Only a completed rename is recorded.
        temporary = CoreString();
        WrittenFiles::record(target);
    }
    else CORE_LOG_ERROR("Cannot replace '" << target << "' with the written file.\n");
    discard_temporary(temporary);
    return renamed;
}

void image_io_save::discard_temporary(CoreString& temporary)
{
    // Emptying the path after removal makes repeated calls harmless, which close and
    // replace_with_temporary rely on.
    if (temporary.is_empty()) return;
    SysFilesystem::remove_file(temporary);
    temporary = CoreString();
}
