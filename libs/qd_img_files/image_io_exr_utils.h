#pragma once
// ImageIOExrUtils: what other subsystems share of the EXR writing: the
// metadata items of the save options stored as header attributes, the
// compression methods mapped to OpenEXR's, and their descriptions.

#include <OpenEXR/ImfCompression.h>
#include <OpenEXR/ImfForward.h>

#include "qd_base/core_array.h"
#include "qd_img_files/image_save_options.h"

class ImageIOExrUtils {
public:
    // Items in order; an item of a name the header holds with the same type
    // replaces that value. Items that cannot be stored are skipped (with a
    // warning when they are malformed). Never throws.
    static void add_metadata_to_header(Imf::Header* header, const CoreArray<ImageSaveOptions::MetaData>& metadata);
    // An ImageIOFileFormat::OpenExrCompressionMethod; 0, 1 and unknown values: none.
    static Imf::Compression get_compression_type(int method);
    // "none" for values outside 0 to 9.
    static const char* get_compression_description(Imf::Compression compression);
};
