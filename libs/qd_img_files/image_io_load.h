#pragma once
// ImageIOLoad: the file readers behind ImageIO. The first sub-image is read
// at full resolution into the canvas's image map, in a storage format taken
// from the file's (a float one for integer files whose colours the pass
// converts), then the colour and alpha pass runs over the data window.

#include <memory>

#include <OpenImageIO/oiioversion.h>

#include "qd_base/core_base_object.h"
#include "qd_base/core_string.h"
#include "qd_img_files/image_io.h"

OIIO_NAMESPACE_BEGIN
class ImageInput;
class ImageSpec;
OIIO_NAMESPACE_END

class ImageMap;

class ImageIOLoad : public CoreBaseType {
public:
    static const CoreClassInfo& class_info();
    const CoreClassInfo& get_class_info() const { return class_info(); }
    static void ___class_destructor__(void* object, const bool& is_array);

    // On success the input is open; on failure it is null.
    static bool load_header(const CoreString& path, std::unique_ptr<OIIO::ImageInput>& input, OIIO::ImageSpec& spec);
    static bool load_image(const CoreString& path, ImageCanvas& canvas, const ImageLoadOptions& options,
                           OfApp* application, AppProgressBar* progress);

private:
    friend class ImageIOLoadTestAccess;
    static bool read_data(OIIO::ImageInput* input, OIIO::ImageSpec& spec, ImageMap& map,
                          RUzuzVec4<int>& data_window, const ImageLoadOptions& options, bool keep_going,
                          OfApp* application, AppProgressBar* progress);
    static bool read_scanline_data(OIIO::ImageInput* input, OIIO::ImageSpec& spec, ImageMap& map,
                                   RUzuzVec4<int>& data_window, const ImageLoadOptions& options, bool keep_going,
                                   OfApp* application, AppProgressBar* progress);
    static bool read_tiled_data(OIIO::ImageInput* input, OIIO::ImageSpec& spec, ImageMap& map,
                                RUzuzVec4<int>& data_window, const ImageLoadOptions& options, OfApp* application,
                                AppProgressBar* progress);
};
