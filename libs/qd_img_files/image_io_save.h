#pragma once
// ImageIOSave: the writers of image saves. The EXR side: the header of an
// EXR output built from the save options, its channels and windows, and the
// pixels of image channels written as blocks of scanlines or as tiles, with
// an optional colour conversion. The OpenImageIO side (TIFF): the image
// output opened with its specification, and the channels interleaved into
// blocks of scanlines or tiles. Static only; one thread writes one output.

#include <OpenEXR/ImfForward.h>
#include <OpenImageIO/oiioversion.h>

#include "qd_base/core_base_object.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_img_files/image_io.h"
#include "qd_img_files/image_save_options.h"
#include "qd_math/ruzuz_vec.h"

class AppBase;
class AppProgressBar;
class ImageEvalContext;
class ImageMapChannel;
class ImageMap;
class OfApp;

OIIO_NAMESPACE_BEGIN
class ImageOutput;
OIIO_NAMESPACE_END

class ImageIOOutputs;

class ImageIOSave : public CoreBaseType {
public:
    static const CoreClassInfo& class_info();
    const CoreClassInfo& get_class_info() const { return class_info(); }
    static void ___class_destructor__(void* object, const bool& is_array);

    // ---- saves of image maps ----
    // Dispatch by format: JPEG, BMP, TGA and PNG through save_basic (the
    // display window only), the others through save_advanced.
    static ImageIO::SavingStatus save_generic(ImageEvalContext ctx, const CoreString& filename,
                                              const ImageSaveOptions& options, const ImageMap* map,
                                              const RUzuzVec4<int>& display_window, const RUzuzVec4<int>& region,
                                              OfApp* app, AppProgressBar* bar);
    // The colour file, and one file per layer with output_aovs_in_all_format;
    // every file is tried, the highest status returned.
    static ImageIO::SavingStatus save_basic(ImageEvalContext ctx, const CoreString& filename,
                                            const ImageSaveOptions& options, const ImageMap* map,
                                            const RUzuzVec4<int>& display_window, OfApp* app, AppProgressBar* bar);
    // EXR and TIFF through outputs; the first failing output ends it.
    static ImageIO::SavingStatus save_advanced(ImageEvalContext ctx, const CoreString& filename,
                                               const ImageSaveOptions& options, const ImageMap* map,
                                               const RUzuzVec4<int>& display_window, const RUzuzVec4<int>& region,
                                               OfApp* app, AppProgressBar* bar);
    // Groups the map's channels into opened outputs by the preferences.
    static ImageIO::SavingStatus build_outputs(OfApp* app, const ImageSaveOptions& options,
                                               const CoreString& filename, const ImageMap* map,
                                               const RUzuzVec4<int>& region, const RUzuzVec4<int>& display_window,
                                               ImageIOOutputs& outputs);
    static ImageIO::SavingStatus save(OfApp* app, ImageIOOutputs& outputs, ImageEvalContext& ctx,
                                      AppProgressBar* bar);
    static ImageIO::SavingStatus save_region(OfApp* app, ImageIOOutputs& outputs, ImageEvalContext& ctx,
                                             const RUzuzVec4<int>& region, AppProgressBar* bar);

    // A new header owned by the caller. Windows are x, y, width, height; a
    // positive tile size with the tiled-files preference makes a tiled
    // header whose data window is widened to whole tiles.
    static Imf::Header* build_openexr_header(OfApp* app, const ImageSaveOptions& options,
                                             const CoreBasicArray<ImageMapChannel*>& channels, int tile_size,
                                             const RUzuzVec4<int>& display_window,
                                             const RUzuzVec4<int>& data_window, bool write_rgba);

    // The writers return false after an OpenEXR failure (logged). A
    // scanline region spans the data window's width; rows come in
    // increasing order.
    static bool save_openexr_scanline(Imf::Header& header, Imf::OutputFile& file,
                                      const CoreBasicArray<ImageMapChannel*>& channels,
                                      const unsigned int& block_height, const CoreString& color_space, AppBase* app,
                                      AppProgressBar* bar);
    static bool save_openexr_scanline_region(Imf::Header& header, Imf::OutputFile& file, const RUzuzVec4<int>& region,
                                             const CoreBasicArray<ImageMapChannel*>& channels,
                                             const unsigned int& block_height, const CoreString& color_space,
                                             AppBase* app, AppProgressBar* bar);
    static bool save_openexr_tiled(ImageEvalContext& ctx, Imf::Header& header, Imf::TiledOutputFile& file,
                                   const CoreBasicArray<ImageMapChannel*>& channels, const unsigned int& tile_size,
                                   const CoreString& color_space, AppBase* app, AppProgressBar* bar);
    static bool save_openexr_tiled_region(ImageEvalContext& ctx, Imf::Header& header, Imf::TiledOutputFile& file,
                                          const RUzuzVec4<int>& region,
                                          const CoreBasicArray<ImageMapChannel*>& channels, int tile_size,
                                          const CoreString& color_space, AppBase* app, AppProgressBar* bar);

    // A new image output, opened, owned by the caller; null on failure (an
    // open failure is logged). The data window and colour space do not
    // enter the specification of these formats.
    static OIIO::ImageOutput* build_image_output(OfApp* app, const ImageSaveOptions& options,
                                                 const CoreString& filename,
                                                 const CoreBasicArray<ImageMapChannel*>& channels, int tile_size,
                                                 const RUzuzVec4<int>& display_window,
                                                 const RUzuzVec4<int>& data_window, const CoreString& color_space);
    // Whole files close the output; rows span the specification's width,
    // tiles start at the region's row.
    static bool save_scanline(OIIO::ImageOutput* output, const CoreBasicArray<ImageMapChannel*>& channels,
                              const ImageMap* map, const CoreString& color_space, AppBase* app, AppProgressBar* bar);
    static bool save_scanline_region(OIIO::ImageOutput* output, const RUzuzVec4<int>& region,
                                     const CoreBasicArray<ImageMapChannel*>& channels, const ImageMap* map,
                                     const CoreString& color_space, AppBase* app, AppProgressBar* bar);
    static bool save_tiled(OIIO::ImageOutput* output, const CoreBasicArray<ImageMapChannel*>& channels,
                           const ImageMap* map, const CoreString& color_space, AppBase* app, AppProgressBar* bar);
    static bool save_tiled_region(OIIO::ImageOutput* output, const RUzuzVec4<int>& region,
                                  const CoreBasicArray<ImageMapChannel*>& channels, const ImageMap* map,
                                  const CoreString& color_space, AppBase* app, AppProgressBar* bar);

private:
    friend class ImageIOSaveTestAccess;
    static ImageIO::SavingStatus write_one_aov_per_file(ImageEvalContext ctx, CoreString filename,
                                                        const ImageSaveOptions& options,
                                                        const CoreBasicArray<ImageMapChannel*>& channels,
                                                        const RUzuzVec4<int>& window, AppBase* app,
                                                        AppProgressBar* bar);
    static ImageIO::SavingStatus write_image_from_buffer(const CoreString& filename,
                                                         const ImageIOFileFormat::Save& format, float* pixels,
                                                         unsigned int channel_count, unsigned int width,
                                                         unsigned int height);
};
