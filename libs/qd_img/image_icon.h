#pragma once
// ImageIcon: the icon size classes asked for by the GUI, their pixel sizes
// and file-name suffixes, and the extension of icon files.

#include "qd_base/core_base_object.h"
#include "qd_base/core_string.h"

class ImageIcon : public CoreBaseType {
public:
    enum ImageIconSize : int {
        IMAGE_ICON_SIZE_16 = 0,
        IMAGE_ICON_SIZE_24 = 1,
        IMAGE_ICON_SIZE_32 = 2,
        IMAGE_ICON_SIZE_48 = 3,
        IMAGE_ICON_SIZE_64 = 4,
        IMAGE_ICON_SIZE_128 = 5,
        IMAGE_ICON_SIZE_256 = 6,
        IMAGE_ICON_SIZE_COUNT = 7
    };
    static const CoreClassInfo& class_info();
    static void ___class_destructor__(void* object, const bool& is_array);

    // -1 outside the table.
    static int get_image_icon_int_size(ImageIconSize size);
    // The class whose suffix is exactly the text; IMAGE_ICON_SIZE_COUNT otherwise.
    static ImageIconSize get_image_icon_size(CoreString text);
    // "" outside the table.
    static CoreString get_image_icon_size_suffix(ImageIconSize size);
    static ImageIconSize get_match_image_icon_size(int pixels);
    static ImageIconSize get_image_icon_size_max() { return IMAGE_ICON_SIZE_128; }
    static const char* get_extension_icon_file() { return "iconrc"; }
};
