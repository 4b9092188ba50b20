#include "qd_img/image_icon.h"

namespace {

struct IconClass {
    int pixels;
    const char* suffix;
};
const IconClass s_icon_classes[ImageIcon::IMAGE_ICON_SIZE_COUNT] = {
    {16, "16"}, {24, "24"}, {32, "32"}, {48, "48"}, {64, "64"}, {128, "128"}, {256, "256"}};

bool in_table(const ImageIcon::ImageIconSize& size)
{
    return int(size) >= 0 && int(size) < int(ImageIcon::IMAGE_ICON_SIZE_COUNT);
}

} // namespace

const CoreClassInfo& ImageIcon::class_info()
{
    static const CoreClassInfo* s_info =
        CoreClassInfo::new_class("ImageIcon", &ImageIcon::___class_destructor__, &CoreBaseType::class_info(), nullptr);
    return *s_info;
}

CORE_IMPLEMENT_CLASS_DESTRUCTOR(ImageIcon)

int ImageIcon::get_image_icon_int_size(ImageIconSize size)
{
    return in_table(size) ? s_icon_classes[size].pixels : -1;
}

ImageIcon::ImageIconSize ImageIcon::get_image_icon_size(CoreString text)
{
    for (int i = 0; i < IMAGE_ICON_SIZE_COUNT; ++i)
        if (text == CoreString(s_icon_classes[i].suffix)) return static_cast<ImageIconSize>(i);
    return IMAGE_ICON_SIZE_COUNT;
}

CoreString ImageIcon::get_image_icon_size_suffix(ImageIconSize size)
{
    return in_table(size) ? CoreString(s_icon_classes[size].suffix) : CoreString();
}

ImageIcon::ImageIconSize ImageIcon::get_match_image_icon_size(int pixels)
{
    for (int i = 1; i < IMAGE_ICON_SIZE_COUNT; ++i)
        if (pixels < s_icon_classes[i].pixels) return static_cast<ImageIconSize>(i - 1);
    return IMAGE_ICON_SIZE_256;
}
