#pragma once
// ImageSaveOptions: what travels with an image save: the format, the EXR
// compression, the colour space of the pixels written, the pixel aspect
// ratio, an optional list of the colour channels and the metadata items
// stored in the file. A plain record; the writers only read it.

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_variant.h"
#include "qd_base/core_vector.h"
#include "qd_img_files/image_io_file_format.h"

class ImageCanvas;

class ImageSaveOptions {
public:
    // An item with an empty name and no values is a hole, skipped by the writers.
    struct MetaData {
        CoreString name;
        CoreVector<CoreVariant> values;
    };

    ImageSaveOptions();
    ImageSaveOptions(const ImageSaveOptions& other);
    ImageSaveOptions(ImageSaveOptions&& other) noexcept;
    ~ImageSaveOptions();
    ImageSaveOptions& operator=(const ImageSaveOptions& other);
    ImageSaveOptions& operator=(ImageSaveOptions&& other) noexcept;

    // Appends the entries of text (the body of a serial group) as items;
    // keep false first removes every item. A key already present becomes
    // prefix + "_" + key. An entry without a usable value leaves a hole.
    void fill_metadata(CoreString prefix, CoreString text, bool keep);
    // Appends every metadata pair of the canvas, in its table's order.
    void add_image_canvas_meta_data(const ImageCanvas& canvas);
    bool is_file_exr() const { return static_cast<unsigned int>(format) < 2u; }

    float pixel_aspect_ratio;
    // Target colour space of the pixels; empty: no conversion.
    CoreString color_space;
    // Up to four names (red, green, blue, alpha); borrowed, outlives the save.
    const CoreArray<CoreString>* channel_names;
    // Callers set both before saving.
    ImageIOFileFormat::Save format;
    CoreArray<MetaData> metadata;
    ImageIOFileFormat::OpenExrCompressionMethod compression;
};
