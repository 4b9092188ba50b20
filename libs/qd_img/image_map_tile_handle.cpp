/*
 * Creates the handle's class record once, on the first class_info call, and registers with it a
 * function that deletes handles without touching their tiles.
 */
#include "qd_img/image_map_tile_handle.h"

const CoreClassInfo& ImageMapTileHandle::class_info()
{
    static const CoreClassInfo* s_info = CoreClassInfo::new_class(
        "ImageMapTileHandle", &ImageMapTileHandle::___class_destructor__, &CoreBaseType::class_info(), nullptr);
    return *s_info;
}

void ImageMapTileHandle::___class_destructor__(void* object, const bool& is_array)
{
    if (is_array)
        delete[] static_cast<ImageMapTileHandle*>(object);
    else
        delete static_cast<ImageMapTileHandle*>(object);
}
