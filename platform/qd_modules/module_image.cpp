#include "qd_modules/module_image.h"

CORE_IMPLEMENT_CLASS(ModuleImage, ModuleProjectItem)
CORE_IMPLEMENT_CLASS(ModuleLayer, ModuleProjectItem)
CORE_IMPLEMENT_CLASS(ModuleLayer3d, ModuleLayer)

ImageCanvas* ModuleLayer::peek_source_image(int quality) const
{
    const auto found = m_canvases.find(quality);
    return found == m_canvases.end() ? nullptr : found->second;
}

void ModuleLayer::set_source_image(int quality, ImageCanvas* canvas)
{
    if (canvas) {
        m_canvases[quality] = canvas;
    } else {
        m_canvases.erase(quality);
    }
}
