/*
 * Holds one pixel buffer and draws it through FLTK, either as it is or in a derived RGBA look.
 * Pixels enter through the constructors, set_data, set_image or a write to get_data's buffer, and
 * are stored as RGB or RGBA. make_base_image wraps the buffer in an Fl_RGB_Image, which borrows
 * the bytes instead of copying them, so buffer and wrapper have to be replaced together. A look is
 * computed by derive at its first draw and kept until discard_looks. A failed pixel allocation
 * leaves the image without pixels, and the drawing methods then do nothing.
 */
#include "qd_gui/core/gui_image.h"

#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <emmintrin.h>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "qd_color/color_io.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_gui/core/private/gui_draw_target.h"
#include "qd_gui/core/private/gui_image_looks.h"
#include "qd_gui/core/gui_window.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_eval_context.h"
#include "qd_img/image_map.h"

CORE_IMPLEMENT_CLASS(GuiImage, EventObject)

namespace {
// Runs class_info() during static initialisation, without waiting for a first use.
const bool s_classes_made = (GuiImage::class_info(), true);

// A null result means that the allocation failed, also for zero bytes, where one byte is
// requested. The memory is uninitialised, so callers fill it before use.
std::unique_ptr<unsigned char[]> allocate(const size_t& bytes)
{
    return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[bytes ? bytes : 1]);
}

// A float channel value as a byte: truncated, clamped; NaN gives 0.
unsigned char to_byte(const float& v)
{
    if (!(v == v)) return 0;
    // The product is exact in double, so truncation sees the true value: 0.5 gives 127.5 and then
    // 127. The clamps have to precede the cast, which is undefined for values outside the byte
    // range.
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

// The base is default-constructed, so nothing of the other object's EventObject part is taken
// over; set_data then copies pixels and looks into buffers of this object's own.
GuiImage::GuiImage(const GuiImage& other) : EventObject(), m_width(other.m_width), m_height(other.m_height), m_depth(other.m_depth)
{
    set_data(other);
}

// Defined here because deleting an Fl_Image needs its full type. Members are destroyed in reverse
// order of declaration, so each FLTK image goes before the buffer it borrows.
GuiImage::~GuiImage() = default;

unsigned long long GuiImage::get_memory_size() const
{
    unsigned long long size = sizeof(*this);
    // 1ull widens before the multiplication; in 32 bits, 65536 x 65536 would wrap to 0.
    const unsigned long long pixels = 1ull * m_width * m_height;
    if (m_pixels) size += pixels * m_depth;
    for (const Derived& look : m_looks) {
        if (look.pixels) size += pixels * 4;
    }
    return size;
}

// Expects that old pixels and looks are already gone, as in a new object or after set_data's
// discards: the early return stores the size but leaves m_pixels alone.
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
        // normalize_depth leaves 3 and 4 as they are, so source and buffer share one layout.
        std::memcpy(out, pixels, count * depth);
    } else {
        // The source steps by depth, the buffer by m_depth. A grey and alpha pair (200, 128)
        // becomes 200, 200, 200, 128; a single grey 200 becomes three bytes of 200.
        for (size_t i = 0; i < count; ++i) {
            const unsigned char grey = pixels[i * depth];
            out[i * m_depth] = out[i * m_depth + 1] = out[i * m_depth + 2] = grey;
            if (depth == 2) out[i * 4 + 3] = pixels[i * 2 + 1];
        }
    }
    make_base_image();
}

// Call this after m_pixels, the size or the depth has changed. An image with no area gets no
// wrapper, which the drawing methods take as nothing to draw.
void GuiImage::make_base_image()
{
    m_image.reset();
    if (m_pixels && m_width && m_height)
        m_image = std::make_unique<Fl_RGB_Image>(m_pixels.get(), int(m_width), int(m_height), int(m_depth));
}

void GuiImage::discard_looks()
{
    // The wrapper goes first, as it points into the buffer released after it.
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
    if (!m_image || !gui_has_draw_target()) return;
    m_image->draw(x, y, m_image->w(), m_image->h(), 0, 0);
    m_image->uncache();
}

void GuiImage::draw(const bool& enabled, const int& x, const int& y, const bool& highlighted) const
{
    // Disabled wins over highlighted when both apply.
    if (!enabled) draw_disabled(x, y);
    else if (highlighted) draw_highlight(x, y);
    else draw(x, y);
}

void GuiImage::draw_disabled(const int& x, const int& y) const { draw_look(LOOK_DISABLED, x, y); }
void GuiImage::draw_hidden(const int& x, const int& y) const { draw_look(LOOK_HIDDEN, x, y); }
void GuiImage::draw_highlight(const int& x, const int& y) const { draw_look(LOOK_HIGHLIGHT, x, y); }

void GuiImage::draw_look(const Look& look, const int& x, const int& y) const
{
    if (!m_image || !gui_has_draw_target()) return;
    // Derives on demand, which works in a const method because m_looks is mutable. If derive runs
    // out of memory the entry stays empty, this draw is skipped and the next one tries again.
    if (!m_looks[look].image) derive(look);
    Fl_Image* image = m_looks[look].image.get();
    if (!image) return;
    image->draw(x, y, image->w(), image->h(), 0, 0);
    image->uncache();
}

namespace {
// The looks' rules in integer arithmetic that the compiler can vectorise:
// trunc(sum x 0.33333333333 + 0.5) is (sum + 1) / 3 for sums 0 to 765, and
// trunc(a x 0.33333333333) is (a - 1) / 3 for a from 1 (0 for 0), since
// the factor lies just below a third.
inline unsigned char grey_of(const unsigned r, const unsigned g, const unsigned b)
{
    return static_cast<unsigned char>((r + g + b + 1) / 3);
}
inline unsigned char third_of(const unsigned a) { return static_cast<unsigned char>(a ? (a - 1) / 3 : 0); }
inline unsigned char brighter(const unsigned c) { return static_cast<unsigned char>(c < 216 ? c + 40 : 255); }

// Four RGBA pixels at a time (SSE2): x / 3 is the high half of x x 43691
// shifted right once, x / 6 shifted twice (exact for the ranges here).
const __m128i k_third = _mm_set1_epi32(43691);
const __m128i k_byte = _mm_set1_epi32(0xff);

// Handles whole groups of four pixels with four and the remainder with one, so 10 pixels take two
// groups and two single calls. Both functions must give identical results, or the last pixels
// would differ from the rest. The unaligned load and store are needed because the byte buffers
// promise no 16-byte alignment.
template <class Fn4, class Fn1>
void each_rgba(const unsigned char* in, unsigned char* out, const size_t& count, Fn4 four, Fn1 one)
{
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), four(v));
    }
    for (; i < count; ++i) one(in + i * 4, out + i * 4);
}

template <unsigned D>
void derive_disabled(const unsigned char* __restrict in, unsigned char* __restrict out, const size_t& count)
{
    if (D == 4) {
        each_rgba(
            in, out, count,
            [](const __m128i& v) {
                // Each 32-bit lane is one pixel with red in the low byte and alpha in the high
                // byte. The sum is at most 766, so it fits the low 16 bits that the multiplication
                // works on. For 10, 20, 31 it is 62; the high half of 62 x 43691 is 41, and one
                // shift gives 20, as 62 / 3 does.
                const __m128i sum = _mm_add_epi32(
                    _mm_add_epi32(_mm_and_si128(v, k_byte), _mm_and_si128(_mm_srli_epi32(v, 8), k_byte)),
                    _mm_add_epi32(_mm_and_si128(_mm_srli_epi32(v, 16), k_byte), _mm_set1_epi32(1)));
                const __m128i grey = _mm_srli_epi32(_mm_mulhi_epu16(sum, k_third), 1);
                // The saturating subtraction keeps alpha 0 at 0 instead of wrapping to 65535.
                // Alpha 255 becomes 254 and then 84, the same as third_of.
                const __m128i a = _mm_subs_epu16(_mm_srli_epi32(v, 24), _mm_set1_epi32(1));
                const __m128i third = _mm_srli_epi32(_mm_mulhi_epu16(a, k_third), 1);
                return _mm_or_si128(_mm_or_si128(grey, _mm_slli_epi32(grey, 8)),
                                    _mm_or_si128(_mm_slli_epi32(grey, 16), _mm_slli_epi32(third, 24)));
            },
            [](const unsigned char* p, unsigned char* q) {
                q[0] = q[1] = q[2] = grey_of(p[0], p[1], p[2]);
                q[3] = third_of(p[3]);
            });
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        out[i * 4] = out[i * 4 + 1] = out[i * 4 + 2] = grey_of(in[i * D], in[i * D + 1], in[i * D + 2]);
        out[i * 4 + 3] = 128;
    }
}

template <unsigned D>
void derive_hidden(const unsigned char* __restrict in, unsigned char* __restrict out, const size_t& count)
{
    if (D == 4) {
        each_rgba(
            in, out, count,
            [](const __m128i& v) {
                // Alpha 255 gives a high half of 170 and, shifted twice, 42, which equals 255 / 6
                // in the single-pixel version.
                const __m128i sixth = _mm_srli_epi32(_mm_mulhi_epu16(_mm_srli_epi32(v, 24), k_third), 2);
                return _mm_or_si128(_mm_and_si128(v, _mm_set1_epi32(0x00ffffff)), _mm_slli_epi32(sixth, 24));
            },
            [](const unsigned char* p, unsigned char* q) {
                q[0] = p[0], q[1] = p[1], q[2] = p[2];
                q[3] = static_cast<unsigned char>(p[3] / 6);
            });
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        out[i * 4] = in[i * D];
        out[i * 4 + 1] = in[i * D + 1];
        out[i * 4 + 2] = in[i * D + 2];
        out[i * 4 + 3] = 85;
    }
}

// For RGBA, the added constant holds 40 (0x28) in each colour byte and 0 in the top byte, so alpha
// passes through. Saturation works per byte: 230 + 40 gives 255 and does not carry into the next
// channel.
template <unsigned D>
void derive_highlight(const unsigned char* __restrict in, unsigned char* __restrict out, const size_t& count)
{
    if (D == 4) {
        // c + 40 saturates at 255 exactly from c = 216 on.
        each_rgba(
            in, out, count, [](const __m128i& v) { return _mm_adds_epu8(v, _mm_set1_epi32(0x00282828)); },
            [](const unsigned char* p, unsigned char* q) {
                q[0] = brighter(p[0]), q[1] = brighter(p[1]), q[2] = brighter(p[2]), q[3] = p[3];
            });
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        out[i * 4] = in[i * D];
        out[i * 4 + 1] = in[i * D + 1];
        out[i * 4 + 2] = in[i * D + 2];
        out[i * 4 + 3] = 255;
    }
}
}  // namespace

// The look numbers match GuiImage's private Look enum, so the two have to change together. A depth
// other than 4 is read as three bytes a pixel, out needs count x 4 bytes whatever the source
// depth, and in and out must not overlap, as the restrict qualifiers promise.
void gui_image_derive_look(const int& look, const unsigned char* in, const unsigned& depth, unsigned char* out,
                           const size_t& count)
{
    const bool rgba = depth == 4;
    switch (look) {
    case 0: rgba ? derive_disabled<4>(in, out, count) : derive_disabled<3>(in, out, count); break;
    case 1: rgba ? derive_hidden<4>(in, out, count) : derive_hidden<3>(in, out, count); break;
    default: rgba ? derive_highlight<4>(in, out, count) : derive_highlight<3>(in, out, count); break;
    }
}

void GuiImage::derive(const Look& look) const
{
    if (!m_pixels) return;
    const size_t count = size_t(m_width) * m_height;
    std::unique_ptr<unsigned char[]> buffer = allocate(count * 4);
    if (!buffer) return;
    gui_image_derive_look(int(look), m_pixels.get(), m_depth, buffer.get(), count);
    Derived& d = m_looks[look];
    // Moving the unique_ptr afterwards leaves the buffer's address unchanged, so the wrapper's
    // borrowed pointer remains valid.
    d.image = std::make_unique<Fl_RGB_Image>(buffer.get(), int(m_width), int(m_height), 4);
    d.pixels = std::move(buffer);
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
    // Drawing goes to FLTK's current window, so the previous one is remembered and made current
    // again at the end, provided it is still shown.
    Fl_Window* previous = Fl_Window::current();
    if (previous != fl) fl->make_current();
    int ox = 0, oy = 0, ow = 0, oh = 0;
    GuiWidget::intersect_box(x, y, int(m_width), int(m_height), int(rx), int(ry), int(rw), int(rh), ox, oy, ow, oh);
    if (ow > 0 && oh > 0 && ox >= x && oy >= y) {
        // Skips the rows and columns cut off at the top and left: with a width of 32, depth 4 and
        // a cut of 3 columns and 2 rows, the offset is (2 x 32 + 3) x 4 = 268. The full row length
        // is passed as the line step, since the rows of the part are not contiguous.
        const unsigned char* start = m_pixels.get() + (size_t(oy - y) * m_width + size_t(ox - x)) * m_depth;
        fl_draw_image(start, int(rx), int(ry), ow, oh, int(m_depth), int(m_depth * m_width));
    }
    if (previous && previous != fl && previous->shown()) previous->make_current();
}

// ---- Pixels ----------------------------------------------------------------------------------------------------

unsigned char* GuiImage::get_data()
{
    // Depth is 0 only until a default-constructed image gets its first size or pixels; it then
    // counts as 3, and is stored only once the allocation has succeeded.
    if (!m_pixels) {
        m_pixels = allocate(size_t(m_width) * m_height * (m_depth ? m_depth : 3));
        if (!m_pixels) return nullptr;
        std::memset(m_pixels.get(), 0, size_t(m_width) * m_height * (m_depth ? m_depth : 3));
        if (!m_depth) m_depth = 3;
        make_base_image();
    }
    return m_pixels.get();
}

// Shares the allocating version, so even a const read can create the zeroed buffer.
const unsigned char* GuiImage::get_data() const { return const_cast<GuiImage*>(this)->get_data(); }

void GuiImage::fill(const unsigned char& r, const unsigned char& g, const unsigned char& b)
{
    if (m_pixels) {
        const size_t count = size_t(m_width) * m_height;
        unsigned char* p = m_pixels.get();
        for (size_t i = 0; i < count; ++i, p += m_depth) p[0] = r, p[1] = g, p[2] = b;
        // A new wrapper drops whatever FLTK cached from the old colours. Without an earlier
        // wrapper there is no area to draw, and none is made.
        if (m_image) make_base_image();
    }
    discard_looks();
}

void GuiImage::modulate(const unsigned char& r, const unsigned char& g, const unsigned char& b)
{
    if (m_pixels) {
        // c x f / 255, truncated, per channel as tables.
        unsigned char scale[3][256];
        const unsigned char factors[3] = {r, g, b};
        // The tables replace a division per channel and pixel by a lookup. Value 200 with factor
        // 128 gives 25600 / 255 = 100; factor 255 changes nothing.
        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v) scale[c][v] = static_cast<unsigned char>(v * factors[c] / 255);
        const size_t count = size_t(m_width) * m_height;
        unsigned char* p = m_pixels.get();
        for (size_t i = 0; i < count; ++i, p += m_depth) {
            p[0] = scale[0][p[0]];
            p[1] = scale[1][p[1]];
            p[2] = scale[2][p[2]];
        }
        if (m_image) make_base_image();
    }
    discard_looks();
}

void GuiImage::set_data(const GuiImage& other)
{
    // Without this test the discards below would free the very pixels about to be copied.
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
        // A look that can't be copied is left empty, and is derived from the pixels at its first
        // draw.
        if (!copy) continue;
        std::memcpy(copy.get(), other.m_looks[look].pixels.get(), count * 4);
        m_looks[look].image = std::make_unique<Fl_RGB_Image>(copy.get(), int(m_width), int(m_height), 4);
        m_looks[look].pixels = std::move(copy);
    }
}

void GuiImage::set_data(const unsigned char* pixels, const int& width, const int& height, const int& depth)
{
    // The old buffer is freed before the new pixels are read, so pixels must not point into this
    // image's own data. Negative sizes and depths count as 0 below.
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
        // Unlike allocate, the vector reports lack of memory by throwing; the catch turns that
        // into the same outcome, an image with its size but no pixels.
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
    // The canvas is rendered into four consecutive planes, not interleaved pixels: for 4 x 2
    // pixels count is 8, and the planes start at 0, 8, 16 and 24.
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
    // Stored only when complete, so the returns above never leave a half-filled buffer behind.
    m_pixels = std::move(pixels);
    make_base_image();
}

void GuiImage::update()
{
    if (m_pixels && m_image) m_image->uncache();
}
