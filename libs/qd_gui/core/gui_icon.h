#pragma once
// An icon: one picture in the square size classes 16 to 128 pixels, from
// borrowed RGBA pixel blocks (static data that outlives the icon), each
// size built into a GuiImage the first time it is asked for. GUI thread
// only.

#include <memory>

#include "qd_events/event_object.h"
#include "qd_img/image_icon.h"

class GuiImage;

class GuiIcon : public EventObject {
public:
    // Keeps the block pointers of size classes 0 to 5; a null block gives
    // an image of its size without pixels.
    explicit GuiIcon(const unsigned char** pixels);
    GuiIcon(const GuiIcon&) = delete;
    GuiIcon& operator=(const GuiIcon&) = delete;
    ~GuiIcon() override;
    CORE_DECLARE_CLASS(GuiIcon, EventObject)

    unsigned long long get_memory_size() const override;

    // The same image for the same size; a class above the largest built
    // one gives the largest one's image.
    const GuiImage* get_image(ImageIcon::ImageIconSize size) const;

private:
    static constexpr int s_class_count = int(ImageIcon::IMAGE_ICON_SIZE_128) + 1;
    const unsigned char* m_pixels[ImageIcon::IMAGE_ICON_SIZE_COUNT] = {};
    mutable std::unique_ptr<GuiImage> m_images[s_class_count];
};
