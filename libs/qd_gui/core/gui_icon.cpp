/*
 * Serves one picture at several sizes: the constructor keeps the caller's block pointers, and
 * get_image clamps the size class, builds that size's GuiImage on first request and hands out the
 * same one from then on.
 */
#include "qd_gui/core/gui_icon.h"

#include "qd_gui/core/gui_image.h"

CORE_IMPLEMENT_CLASS(GuiIcon, EventObject)

namespace {
const bool s_classes_made = (GuiIcon::class_info(), true);
}

GuiIcon::GuiIcon(const unsigned char** pixels)
{
    const int last = int(ImageIcon::get_image_icon_size_max());
    for (int i = 0; pixels && i <= last; ++i) m_pixels[i] = pixels[i];
}

// Defined here, where GuiImage is a complete type, since destroying the unique_ptr array deletes
// the images.
GuiIcon::~GuiIcon() = default;

unsigned long long GuiIcon::get_memory_size() const
{
    unsigned long long size = sizeof(*this);
    for (const auto& image : m_images) {
        if (image) size += image->get_memory_size();
    }
    return size;
}

const GuiImage* GuiIcon::get_image(ImageIcon::ImageIconSize size) const
{
    int k = int(size);
    const int last = int(ImageIcon::get_image_icon_size_max());
    // No image is built above the largest class: it stands in.
    if (k > last) k = last;
    if (k < 0) k = 0;
    if (!m_images[k]) {
        const unsigned s = unsigned(ImageIcon::get_image_icon_int_size(ImageIcon::ImageIconSize(k)));
        m_images[k] = std::make_unique<GuiImage>(m_pixels[k], s, s, 4u);
    }
    return m_images[k].get();
}
