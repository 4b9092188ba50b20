#pragma once
// The toolkit's pixel image: 8-bit RGB or RGBA rows from top to bottom,
// with the FLTK image that draws it and three looks derived on first draw
// (disabled, hidden, highlighted), dropped whenever the pixels change
// through fill, modulate, set_data or set_image. Widgets borrow images as
// pointers to constant images. GUI thread only: the looks are derived
// inside the const drawing members.

#include <memory>

#include "qd_base/core_string.h"
#include "qd_events/event_object.h"

class Fl_Image;
class GuiWidget;
class ImageCanvas;

class GuiImage : public EventObject {
public:
    GuiImage();
    // No pixels yet; depth 0 or 1 is stored as 3, 2 as 4, 4 or more as 4.
    GuiImage(const unsigned& width, const unsigned& height, const unsigned& depth);
    // Copies the caller's pixels: depth 3 or 4 as they are, 2 (grey, alpha)
    // as RGBA, 1 (grey) as RGB; any other depth gives no pixels.
    GuiImage(const unsigned char* pixels, const unsigned& width, const unsigned& height, const unsigned& depth);
    GuiImage(const GuiImage& other);
    GuiImage& operator=(const GuiImage&) = delete;
    ~GuiImage() override;
    CORE_DECLARE_CLASS(GuiImage, EventObject)

    unsigned long long get_memory_size() const override;

    const unsigned& get_width() const { return m_width; }
    const unsigned& get_height() const { return m_height; }
    const unsigned& get_depth() const { return m_depth; }

    // At (x, y) of the current window, full size; FLTK keeps no cached copy.
    void draw(const int& x, const int& y) const;
    void draw(const int& x, const int& y, unsigned, unsigned, unsigned, unsigned) const { draw(x, y); }
    void draw(const bool& enabled, const int& x, const int& y, const bool& highlighted) const;
    void draw(const bool& enabled, const int& x, const int& y, unsigned, unsigned, unsigned, unsigned,
              const bool& highlighted) const
    {
        draw(enabled, x, y, highlighted);
    }
    void draw_disabled(const int& x, const int& y) const;
    void draw_disabled(const int& x, const int& y, unsigned, unsigned, unsigned, unsigned) const
    {
        draw_disabled(x, y);
    }
    void draw_hidden(const int& x, const int& y) const;
    void draw_highlight(const int& x, const int& y) const;
    // Writes the part of the image inside (rx, ry, rw, rh) straight into the
    // widget's shown window.
    void fast_draw(GuiWidget& widget, const int& x, const int& y, const unsigned& rx, const unsigned& ry,
                   const unsigned& rw, const unsigned& rh) const;

    // Allocates zeroed pixels when there are none.
    unsigned char* get_data();
    const unsigned char* get_data() const;
    // Colour channels set; alpha kept.
    void fill(const unsigned char& r, const unsigned char& g, const unsigned char& b);
    // c * f / 255 per colour channel, truncated; alpha kept.
    void modulate(const unsigned char& r, const unsigned char& g, const unsigned char& b);
    void set_data(const GuiImage& other);
    // Depth 1 and 2 are converted as by the pixel constructor.
    void set_data(const unsigned char* pixels, const int& width, const int& height, const int& depth);
    // The canvas's pixels, converted from color_space to the default space.
    void set_image(const ImageCanvas& canvas, const CoreString& color_space);
    // Drops FLTK's cached copy, so that pixels written through get_data show.
    void update();
    void update(const int&, const int&, const int&, const int&) { update(); }

    static unsigned normalize_depth(const unsigned& depth);

private:
    enum Look { LOOK_DISABLED = 0, LOOK_HIDDEN = 1, LOOK_HIGHLIGHT = 2, LOOK_COUNT = 3 };
    struct Derived {
        std::unique_ptr<unsigned char[]> pixels;
        std::unique_ptr<Fl_Image> image;
    };
    void draw_look(const Look& look, const int& x, const int& y) const;
    void derive(const Look& look) const;
    void discard_looks();
    void discard_pixels();
    void make_base_image();
    // Copies pixels of the given depth, converting grey sources.
    void take_pixels(const unsigned char* pixels, const unsigned& width, const unsigned& height,
                     const unsigned& depth);

    unsigned m_width = 0;
    unsigned m_height = 0;
    unsigned m_depth = 0;
    std::unique_ptr<unsigned char[]> m_pixels;
    mutable Derived m_looks[LOOK_COUNT];
    std::unique_ptr<Fl_Image> m_image;
};
