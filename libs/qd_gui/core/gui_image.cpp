#include "qd_gui/core/gui_image.h"

#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "qd_color/color_io.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_gui/core/gui_window.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_eval_context.h"
#include "qd_img/image_map.h"

CORE_IMPLEMENT_CLASS(GuiImage, EventObject)

namespace {
const bool s_classes_made = (GuiImage::class_info(), true);

std::unique_ptr<unsigned char[]> allocate(const size_t& bytes)
{
    return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[bytes ? bytes : 1]);
}

// A float channel value as a byte: truncated, clamped; NaN gives 0.
unsigned char to_byte(const float& v)
{
    if (!(v == v)) return 0;
    const double t = std::trunc(double(v) * 255.0);
    if (t < 0.0) return 0;
    if (t > 255.0) return 255;
    return static_cast<unsigned char>(t);
}
}  // namespace

unsigned GuiImage::normalize_depth(const unsigned& depth)
{
    if (depth <= 1) return 3;
    if (depth == 2) return 4;
    if (depth == 3) return 3;
    return 4;
}

GuiImage::GuiImage() = default;

GuiImage::GuiImage(const unsigned& width, const unsigned& height, const unsigned& depth)
    : m_width(width), m_height(height), m_depth(normalize_depth(depth))
{
}

GuiImage::GuiImage(const unsigned char* pixels, const unsigned& width, const unsigned& height, const unsigned& depth)
    : GuiImage(width, height, depth)
{
    if (pixels) take_pixels(pixels, width, height, depth);
}

GuiImage::GuiImage(const GuiImage& other) : EventObject(), m_width(other.m_width), m_height(other.m_height), m_depth(other.m_depth)
{
    set_data(other);
}

GuiImage::~GuiImage() = default;

unsigned long long GuiImage::get_memory_size() const
{
    unsigned long long size = sizeof(*this);
    const unsigned long long pixels = 1ull * m_width * m_height;
    if (m_pixels) size += pixels * m_depth;
    for (const Derived& look : m_looks) {
        if (look.pixels) size += pixels * 4;
    }
    return size;
}

void GuiImage::take_pixels(const unsigned char* pixels, const unsigned& width, const unsigned& height,
                           const unsigned& depth)
{
    m_width = width;
    m_height = height;
    m_depth = normalize_depth(depth);
    if (!pixels || depth < 1 || depth > 4) return;
    const size_t count = size_t(width) * height;
    m_pixels = allocate(count * m_depth);
    if (!m_pixels) return;
    unsigned char* out = m_pixels.get();
    if (depth >= 3) {
        std::memcpy(out, pixels, count * depth);
    } else {
        for (size_t i = 0; i < count; ++i) {
            const unsigned char grey = pixels[i * depth];
            out[i * m_depth] = out[i * m_depth + 1] = out[i * m_depth + 2] = grey;
            if (depth == 2) out[i * 4 + 3] = pixels[i * 2 + 1];
        }
    }
    make_base_image();
}

void GuiImage::make_base_image()
{
    m_image.reset();
    if (m_pixels && m_width && m_height)
        m_image = std::make_unique<Fl_RGB_Image>(m_pixels.get(), int(m_width), int(m_height), int(m_depth));
}

void GuiImage::discard_looks()
{
    for (Derived& look : m_looks) {
        look.image.reset();
        look.pixels.reset();
    }
}

void GuiImage::discard_pixels()
{
    m_image.reset();
    m_pixels.reset();
}

// ---- Drawing ---------------------------------------------------------------------------------------------------

void GuiImage::draw(const int& x, const int& y) const
{
    if (!m_image) return;
    m_image->draw(x, y, m_image->w(), m_image->h(), 0, 0);
    m_image->uncache();
}

void GuiImage::draw(const bool& enabled, const int& x, const int& y, const bool& highlighted) const
{
    if (!enabled) draw_disabled(x, y);
    else if (highlighted) draw_highlight(x, y);
    else draw(x, y);
}

void GuiImage::draw_disabled(const int& x, const int& y) const { draw_look(LOOK_DISABLED, x, y); }
void GuiImage::draw_hidden(const int& x, const int& y) const { draw_look(LOOK_HIDDEN, x, y); }
void GuiImage::draw_highlight(const int& x, const int& y) const { draw_look(LOOK_HIGHLIGHT, x, y); }

void GuiImage::draw_look(const Look& look, const int& x, const int& y) const
{
    if (!m_image) return;
    if (!m_looks[look].image) derive(look);
    Fl_Image* image = m_looks[look].image.get();
    if (!image) return;
    image->draw(x, y, image->w(), image->h(), 0, 0);
    image->uncache();
}

void GuiImage::derive(const Look& look) const
{
    if (!m_pixels) return;
    const size_t count = size_t(m_width) * m_height;
    std::unique_ptr<unsigned char[]> out = allocate(count * 4);
    if (!out) return;
    const unsigned char* in = m_pixels.get();
    const bool rgba = m_depth == 4;
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* p = in + i * m_depth;
        unsigned char* q = out.get() + i * 4;
        const unsigned char a = rgba ? p[3] : 255;
        switch (look) {
        case LOOK_DISABLED: {
            const unsigned char grey =
                static_cast<unsigned char>(std::trunc((int(p[0]) + p[1] + p[2]) * 0.33333333333 + 0.5));
            q[0] = q[1] = q[2] = grey;
            q[3] = rgba ? static_cast<unsigned char>(std::trunc(a * 0.33333333333)) : 128;
            break;
        }
        case LOOK_HIDDEN:
            q[0] = p[0], q[1] = p[1], q[2] = p[2];
            q[3] = rgba ? static_cast<unsigned char>(a / 6) : 85;
            break;
        default:
            for (int c = 0; c < 3; ++c)
                q[c] = rgba ? (p[c] < 216 ? static_cast<unsigned char>(p[c] + 40) : 255) : p[c];
            q[3] = a;
            break;
        }
    }
    Derived& d = m_looks[look];
    d.image = std::make_unique<Fl_RGB_Image>(out.get(), int(m_width), int(m_height), 4);
    d.pixels = std::move(out);
}

void GuiImage::fast_draw(GuiWidget& widget, const int& x, const int& y, const unsigned& rx, const unsigned& ry,
                         const unsigned& rw, const unsigned& rh) const
{
    if (!m_image || !m_pixels) return;
    GuiWindow* window = widget.get_window();
    if (!window) return;
    Fl_Widget* router = static_cast<GuiWidget*>(window)->get_widget();
    Fl_Window* fl = router ? router->as_window() : nullptr;
    if (!fl || !fl->shown()) return;
    Fl_Window* previous = Fl_Window::current();
    if (previous != fl) fl->make_current();
    int ox = 0, oy = 0, ow = 0, oh = 0;
    GuiWidget::intersect_box(x, y, int(m_width), int(m_height), int(rx), int(ry), int(rw), int(rh), ox, oy, ow, oh);
    if (ow > 0 && oh > 0 && ox >= x && oy >= y) {
        const unsigned char* start = m_pixels.get() + (size_t(oy - y) * m_width + size_t(ox - x)) * m_depth;
        fl_draw_image(start, int(rx), int(ry), ow, oh, int(m_depth), int(m_depth * m_width));
    }
    if (previous && previous != fl && previous->shown()) previous->make_current();
}

// ---- Pixels ----------------------------------------------------------------------------------------------------

unsigned char* GuiImage::get_data()
{
    if (!m_pixels) {
        m_pixels = allocate(size_t(m_width) * m_height * (m_depth ? m_depth : 3));
        if (!m_pixels) return nullptr;
        std::memset(m_pixels.get(), 0, size_t(m_width) * m_height * (m_depth ? m_depth : 3));
        if (!m_depth) m_depth = 3;
        make_base_image();
    }
    return m_pixels.get();
}

const unsigned char* GuiImage::get_data() const { return const_cast<GuiImage*>(this)->get_data(); }

void GuiImage::fill(const unsigned char& r, const unsigned char& g, const unsigned char& b)
{
    if (m_pixels) {
        const size_t count = size_t(m_width) * m_height;
        unsigned char* p = m_pixels.get();
        for (size_t i = 0; i < count; ++i, p += m_depth) p[0] = r, p[1] = g, p[2] = b;
        if (m_image) make_base_image();
    }
    discard_looks();
}

void GuiImage::modulate(const unsigned char& r, const unsigned char& g, const unsigned char& b)
{
    if (m_pixels) {
        const size_t count = size_t(m_width) * m_height;
        unsigned char* p = m_pixels.get();
        for (size_t i = 0; i < count; ++i, p += m_depth) {
            p[0] = static_cast<unsigned char>(p[0] * r / 255);
            p[1] = static_cast<unsigned char>(p[1] * g / 255);
            p[2] = static_cast<unsigned char>(p[2] * b / 255);
        }
        if (m_image) make_base_image();
    }
    discard_looks();
}

void GuiImage::set_data(const GuiImage& other)
{
    if (&other == this) return;
    m_width = other.m_width;
    m_height = other.m_height;
    m_depth = other.m_depth ? normalize_depth(other.m_depth) : 0;
    discard_looks();
    discard_pixels();
    const size_t count = size_t(m_width) * m_height;
    if (other.m_pixels) {
        m_pixels = allocate(count * m_depth);
        if (!m_pixels) return;
        std::memcpy(m_pixels.get(), other.m_pixels.get(), count * m_depth);
        if (other.m_image) make_base_image();
    }
    // The copy's looks are its own, equal to the other's.
    for (int look = 0; look < LOOK_COUNT; ++look) {
        if (!other.m_looks[look].pixels) continue;
        std::unique_ptr<unsigned char[]> copy = allocate(count * 4);
        if (!copy) continue;
        std::memcpy(copy.get(), other.m_looks[look].pixels.get(), count * 4);
        m_looks[look].image = std::make_unique<Fl_RGB_Image>(copy.get(), int(m_width), int(m_height), 4);
        m_looks[look].pixels = std::move(copy);
    }
}

void GuiImage::set_data(const unsigned char* pixels, const int& width, const int& height, const int& depth)
{
    discard_looks();
    discard_pixels();
    const unsigned w = width > 0 ? unsigned(width) : 0, h = height > 0 ? unsigned(height) : 0;
    const unsigned d = depth > 0 ? unsigned(depth) : 0;
    m_width = w;
    m_height = h;
    m_depth = normalize_depth(d);
    take_pixels(pixels, w, h, d);
}

void GuiImage::set_image(const ImageCanvas& canvas, const CoreString& color_space)
{
    discard_looks();
    discard_pixels();
    const int cw = canvas.get_width(), ch = canvas.get_height();
    m_width = cw > 0 ? unsigned(cw) : 0;
    m_height = ch > 0 ? unsigned(ch) : 0;
    ImageMap* map = canvas.get_image();
    if (!m_width || !m_height || !map) return;
    m_depth = map->get_alpha_channel() ? 4 : 3;
    const size_t count = size_t(m_width) * m_height;
    std::unique_ptr<unsigned char[]> pixels = allocate(count * m_depth);
    std::vector<float> planes;
    try {
        planes.assign(count * 4, 0.0f);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (!pixels) return;
    {
        ImageEvalContext ctx(canvas, 0);
        const RUzuzVec4<int> region(canvas.get_x(), canvas.get_y(), cw, ch);
        map->create_buffer_rgba(ctx, region, planes.data(), unsigned(count), ImagePixel::RepeatMode(2),
                                ImagePixel::RepeatMode(2));
    }
    float* r = planes.data();
    float* g = r + count;
    float* b = g + count;
    float* a = b + count;
    const CoreString default_space = ColorIO::get_default_color_space_name();
    // The colour facade takes the target space first.
    if (!(color_space == default_space)) ColorIO::convert_buffers(r, g, b, a, m_width, m_height, default_space, color_space);
    unsigned char* out = pixels.get();
    for (size_t i = 0; i < count; ++i, out += m_depth) {
        out[0] = to_byte(r[i]);
        out[1] = to_byte(g[i]);
        out[2] = to_byte(b[i]);
        if (m_depth == 4) out[3] = to_byte(a[i]);
    }
    m_pixels = std::move(pixels);
    make_base_image();
}

void GuiImage::update()
{
    if (m_pixels && m_image) m_image->uncache();
}
