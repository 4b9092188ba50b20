#pragma once
// ImageIO: loading image files into new canvases, reading their headers and
// finding the colour space of a file; and the library's start-up. Loads
// never throw: a failure gives null or false with log messages. Re-entrant:
// every call uses its own file reader.

#include "qd_base/core_array.h"
#include "qd_base/core_base_object.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_img/image_pixel.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_img_files/image_save_options.h"

class AppProgressBar;
class ImageCanvas;
class OfApp;

struct ImageLoadOptions {
    // Colour space of the file's pixels; converted to the default one when they differ.
    CoreString color_space = CoreString("sRGB");
    // Straight colours: multiplied by alpha after the colour pass (which then always runs).
    bool premultiply = false;
    // A one-channel file: 1 "l", 2 "a", 3 "l" and a copy "a" (other positive values as 1);
    // 0 or below keeps the file's channel name.
    int channel_mode = 1;
    // An opaque "a" for images with colour or luminance but no alpha.
    bool force_alpha = false;
    // File channels read, in order, into "r", "g", "b" and "a" (names past the
    // fourth are ignored with a warning). Not owned.
    const CoreBasicArray<CoreString>* channel_selection = nullptr;
};

struct ImageHeader {
    RUzuzVec4<int> display_window;
    RUzuzVec4<int> data_window;
    int channel_count = 0;
    CoreArray<CoreString> channel_names;  // lower case, file order
    bool is_tiled = false;
    CoreString color_space;
    CoreString comment;
    CoreString compression;  // unchanged when the file has none
};

class ImageIO : public CoreBaseType {
public:
    // The result of every save.
    enum SavingStatus : int {
        SAVING_SUCCESS = 0,
        SAVING_NOTHING_TO_SAVE = 1,
        SAVING_OPEN_FAILED = 2,
        SAVING_WRITE_FAILED = 3
    };

    static const CoreClassInfo& class_info();
    const CoreClassInfo& get_class_info() const { return class_info(); }
    static void ___class_destructor__(void* object, const bool& is_array);

    // Sets up the resolution presets.
    static bool init(OfApp* application);
    // A new canvas owned by the caller, or null. The application (may be
    // null) lends its worker threads to the colour pass.
    static ImageCanvas* load_image(const CoreString& path, const ImageLoadOptions& options, OfApp* application,
                                   AppProgressBar* progress, ImagePixel::RepeatMode u, ImagePixel::RepeatMode v);
    static bool get_image_specs(const CoreString& path, ImageHeader& header);
    // What one load may allocate, checked against the file's header before
    // any pixel is read: a file of more channels, or whose data window takes
    // more megabytes in the format it is stored in, is refused with one
    // message. 0 leaves a bound as it is. By default 1024 channels, 2048 MB.
    static void set_load_limits(const unsigned int& max_channels, const unsigned long long& max_image_megabytes);
    static unsigned int get_max_load_channels();
    static unsigned long long get_max_load_image_megabytes();
    // From the file's tags, else a colour-space name in the path, else the
    // default of its extension; empty when the file cannot be opened.
    static CoreString get_color_space_from_file(const CoreString& path);

    // Writes the canvas (its current map) in the options' format: colour
    // and AOV channels in one file or one file per layer, by the
    // preferences. crop (fractions of the canvas; may be null) limits the
    // EXR data window. The options are not changed: the canvas's metadata
    // goes into the save's own copy. Never throws.
    static SavingStatus save(const CoreString& filename, ImageSaveOptions& options, const ImageCanvas& canvas,
                             OfApp* app, AppProgressBar* bar, const RUzuzVec4<float>* crop);
    // A raw interleaved buffer, 8-bit or float samples.
    static bool save_image(const CoreString& filename, const unsigned char* pixels, unsigned int channel_count,
                           unsigned int width, unsigned int height);
    static bool save_image(const CoreString& filename, const float* pixels, unsigned int channel_count,
                           unsigned int width, unsigned int height);
};

// The same save as ImageIO::save, the entry of the image view.
class ImageIOSavePrivate {
public:
    static ImageIO::SavingStatus save_private(const CoreString& filename, ImageSaveOptions& options,
                                              const ImageCanvas& canvas, OfApp* app, AppProgressBar* bar,
                                              const RUzuzVec4<float>* crop);
};
