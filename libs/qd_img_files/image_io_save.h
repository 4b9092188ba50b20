#pragma once
// ImageIOSave: the writers of image saves. The EXR side: the header of an
// EXR output built from the save options, its channels and windows, and the
// pixels of image channels written as blocks of scanlines or as tiles, with
// an optional colour conversion. The OpenImageIO side (TIFF): the image
// output opened with its specification, and the channels interleaved into
// blocks of scanlines or tiles. Static only; one thread writes one output.

#include <OpenEXR/ImfForward.h>
#include <OpenImageIO/oiioversion.h>

#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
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

class ImageIOSave {
public:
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
};
