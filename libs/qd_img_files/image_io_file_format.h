#pragma once
// ImageIOFileFormat: the image formats read and written, their display
// names, short names, extensions and bytes per channel, the EXR compression
// choices, the file-dialog filter texts, the extensions the image library
// reads, and the file names of per-layer and per-tile outputs. Static only;
// callable from any thread.

#include "qd_base/core_base_object.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"

class ImageIOFileFormat : public CoreBaseType {
public:
    enum Load : int {
        LOAD_EXR = 0,
        LOAD_JPEG = 1,
        LOAD_BITMAP = 2,
        LOAD_TARGA = 3,
        LOAD_PNG = 4,
        LOAD_TIFF = 5,
        LOAD_TX = 6,
        LOAD_HDR = 7,
        LOAD_COUNT = 8
    };
    enum Save : int {
        SAVE_EXR_16 = 0,
        SAVE_EXR_32 = 1,
        SAVE_JPEG = 2,
        SAVE_BITMAP = 3,
        SAVE_TARGA = 4,
        SAVE_PNG_8 = 5,
        SAVE_PNG_16 = 6,
        SAVE_TIFF_8 = 7,
        SAVE_TIFF_16 = 8,
        SAVE_TIFF_32 = 9,
        SAVE_COUNT = 10
    };
    enum OpenExrCompressionMethod : int {
        COMPRESSION_PROJECT_PREFERENCES = 0,
        COMPRESSION_NONE = 1,
        COMPRESSION_RLE = 2,
        COMPRESSION_ZIPS = 3,
        COMPRESSION_ZIP = 4,
        COMPRESSION_PIZ = 5,
        COMPRESSION_PXR24 = 6,
        COMPRESSION_B44 = 7,
        COMPRESSION_B44A = 8,
        COMPRESSION_DWAA = 9,
        COMPRESSION_DWAB = 10,
        COMPRESSION_COUNT = 11
    };

    static const CoreClassInfo& class_info();
    const CoreClassInfo& get_class_info() const { return class_info(); }
    static void ___class_destructor__(void* object, const bool& is_array);

    // "unknown_format" outside the tables.
    static const char* get_load_name(const Load& format);
    static const char* get_save_name(const Save& format);
    static const char* get_short_name(const Save& format);
    static const char* get_compression_name(const OpenExrCompressionMethod& method);
    // Lower case, without dot; one element "unknown_format" outside the tables.
    static CoreVector<CoreString> get_load_extensions(const Load& format);
    static CoreVector<CoreString> get_save_extensions(const Save& format);
    // 0 outside the table.
    static unsigned int get_bytes_per_channel(const Save& format);
    // Any case; SAVE_COUNT for an unknown name.
    static Save get_save_from_short_name(const CoreString& name);

    static CoreString get_extension_file_filters_for_open_file();
    static CoreString get_extension_file_filters_for_save_file();
    // Filled from the image library on first use; empty (and tried again
    // next time) when the library does not say.
    static CoreVector<CoreString>& get_supported_extensions();

    // "_<layer>" goes after the part before the last number of the file name.
    static CoreString construct_layer_file_name(const CoreString& path, const CoreString& layer);
    // <path>.tilex<x>-<y zero-padded to the digits of x>.
    static CoreString construct_tile_file_name(const CoreString& path, int x, int y);
};
