// The built-in pictures: each a short list of shapes in the unit square
// (y downwards), drawn with 4 x 4 samples a pixel into the six sizes the
// first time the picture is asked for.
#include "qd_gui/core/private/gui_pictures.h"

#include <cmath>
#include <mutex>
#include <vector>

namespace {

enum Kind { DISC, RING, RECT, SEGMENT, TRIANGLE, ARC };

// The meaning of p depends on kind: a disc has centre and radius, a ring adds the inner radius,
// and an arc adds its first and last row. A rectangle has two opposite corners, a segment its two
// ends and half its thickness, and a triangle three corners. Unused entries are 0. With erase set,
// the shape removes what earlier shapes in the list have painted, and its colour plays no part.
struct Shape {
    Kind kind;
    float p[6];
    unsigned char rgba[4];
    bool erase;
};

constexpr unsigned char W[4] = {255, 255, 255, 255};

Shape disc(float cx, float cy, float r, const unsigned char* c = W) { return {DISC, {cx, cy, r, 0, 0, 0}, {c[0], c[1], c[2], c[3]}, false}; }
Shape ring(float cx, float cy, float r, float inner, const unsigned char* c = W)
{
    return {RING, {cx, cy, r, inner, 0, 0}, {c[0], c[1], c[2], c[3]}, false};
}
// The part of a ring between two rows.
Shape arc(float cx, float cy, float r, float inner, float y0, float y1, const unsigned char* c = W)
{
    return {ARC, {cx, cy, r, inner, y0, y1}, {c[0], c[1], c[2], c[3]}, false};
}
// Needs x0 <= x1 and y0 <= y1; with swapped corners, inside matches no point and the shape
// vanishes.
Shape rect(float x0, float y0, float x1, float y1, const unsigned char* c = W)
{
    return {RECT, {x0, y0, x1, y1, 0, 0}, {c[0], c[1], c[2], c[3]}, false};
}
Shape seg(float x0, float y0, float x1, float y1, float half, const unsigned char* c = W)
{
    return {SEGMENT, {x0, y0, x1, y1, half, 0}, {c[0], c[1], c[2], c[3]}, false};
}
Shape tri(float x0, float y0, float x1, float y1, float x2, float y2, const unsigned char* c = W)
{
    return {TRIANGLE, {x0, y0, x1, y1, x2, y2}, {c[0], c[1], c[2], c[3]}, false};
}
// Works on its own copy, so it can wrap any builder's result directly inside a list.
Shape erase(Shape s)
{
    s.erase = true;
    return s;
}

// Tests one point of the unit square, with edges counted as inside. Distances are compared as
// squares, which avoids a square root for each sample.
bool inside(const Shape& s, const float& x, const float& y)
{
    const float* p = s.p;
    switch (s.kind) {
    case DISC: return (x - p[0]) * (x - p[0]) + (y - p[1]) * (y - p[1]) <= p[2] * p[2];
    case ARC:
        // An arc is a ring limited to the rows p[4] to p[5]; once the row fits, the ring test
        // decides.
        if (y < p[4] || y > p[5]) return false;
        [[fallthrough]];
    case RING: {
        const float d = (x - p[0]) * (x - p[0]) + (y - p[1]) * (y - p[1]);
        return d <= p[2] * p[2] && d >= p[3] * p[3];
    }
    case RECT: return x >= p[0] && x <= p[2] && y >= p[1] && y <= p[3];
    case SEGMENT: {
        const float dx = p[2] - p[0], dy = p[3] - p[1];
        const float len = dx * dx + dy * dy;
        // t is the point's projection onto the line, with 0 at the first end and 1 at the second;
        // clamping it picks the nearest point of the segment, which gives round ends. For a
        // segment from (0, 0) to (1, 0), the point (1.2, 0) has t = 1.2, clamped to 1, and lies
        // 0.2 away. If both ends coincide, t stays 0 and the segment acts as a disc.
        float t = len > 0 ? ((x - p[0]) * dx + (y - p[1]) * dy) / len : 0;
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        const float ex = p[0] + t * dx - x, ey = p[1] + t * dy - y;
        return ex * ex + ey * ey <= p[4] * p[4];
    }
    case TRIANGLE: {
        // The sign of this cross product tells on which side of the edge from a to b the point
        // lies. A point is inside when it is on the same side of all three edges; accepting both
        // signs lets the corners be listed in either direction.
        auto side = [&](float ax, float ay, float bx, float by) { return (bx - ax) * (y - ay) - (by - ay) * (x - ax); };
        const float a = side(p[0], p[1], p[2], p[3]), b = side(p[2], p[3], p[4], p[5]), c = side(p[4], p[5], p[0], p[1]);
        return (a >= 0 && b >= 0 && c >= 0) || (a <= 0 && b <= 0 && c <= 0);
    }
    }
    return false;
}

constexpr unsigned char BLUE[4] = {70, 130, 220, 255};
constexpr unsigned char ORANGE[4] = {235, 150, 40, 255};
constexpr unsigned char GREEN[4] = {70, 190, 100, 255};
constexpr unsigned char PURPLE[4] = {170, 100, 220, 255};
constexpr unsigned char YELLOW[4] = {230, 190, 80, 255};
constexpr unsigned char GREY[4] = {160, 160, 160, 255};
constexpr unsigned char DARK[4] = {90, 90, 90, 255};

// A grey pole with a pennant, shared by the four flags, which differ in the pennant's colour.
std::vector<Shape> flag(const unsigned char* c)
{
    return {seg(0.22f, 0.12f, 0.22f, 0.9f, 0.05f, GREY), tri(0.27f, 0.12f, 0.85f, 0.3f, 0.27f, 0.5f, c)};
}

// List order is painting order: later shapes cover earlier ones, and an eraser cuts just what
// comes before it. Moving an entry can therefore change the picture.
std::vector<Shape> shapes(const GuiPicture& picture)
{
    typedef GuiPicture P;
    switch (picture) {
    case P::attribute: return {rect(0.15f, 0.4f, 0.85f, 0.6f), disc(0.15f, 0.5f, 0.1f), disc(0.85f, 0.5f, 0.1f)};
    case P::checker: return {seg(0.2f, 0.52f, 0.42f, 0.75f, 0.08f), seg(0.42f, 0.75f, 0.82f, 0.25f, 0.08f)};
    case P::class_icon:
        // The eraser turns the outer square into a frame 0.1 wide; the inner square comes after it
        // and so survives.
        return {rect(0.2f, 0.2f, 0.8f, 0.8f, GREY), erase(rect(0.3f, 0.3f, 0.7f, 0.7f)), rect(0.4f, 0.4f, 0.6f, 0.6f, GREY)};
    case P::clear: return {ring(0.5f, 0.5f, 0.42f, 0.32f), seg(0.35f, 0.35f, 0.65f, 0.65f, 0.06f), seg(0.65f, 0.35f, 0.35f, 0.65f, 0.06f)};
    case P::context: return {rect(0.1f, 0.3f, 0.9f, 0.85f, YELLOW), rect(0.1f, 0.18f, 0.45f, 0.3f, YELLOW)};
    case P::down_triangle_label: return {tri(0.2f, 0.32f, 0.8f, 0.32f, 0.5f, 0.72f)};
    case P::down_triangle_label_selected: return {tri(0.15f, 0.28f, 0.85f, 0.28f, 0.5f, 0.76f)};
    case P::eye:
        // The lids are parts of two large rings. The one centred at 0.92 reaches up to 0.92 - 0.6
        // = 0.32 and forms the upper lid, the one centred at 0.08 reaches down to 0.68 and forms
        // the lower. Their row limits overlap from 0.44 to 0.56, so the lids cross at the corners.
        return {arc(0.5f, 0.92f, 0.6f, 0.52f, 0.0f, 0.56f), arc(0.5f, 0.08f, 0.6f, 0.52f, 0.44f, 1.0f),
                ring(0.5f, 0.5f, 0.17f, 0.1f), disc(0.5f, 0.5f, 0.05f)};
    case P::flag_instance: return flag(BLUE);
    case P::flag_localized: return flag(ORANGE);
    case P::flag_reference: return flag(GREEN);
    case P::flag_source: return flag(PURPLE);
    case P::gallery_force_refresh:
        // The triangular eraser opens the ring on the right, between the horizontal and the upward
        // diagonal, and the arrowhead is then painted at that gap.
        return {ring(0.5f, 0.5f, 0.36f, 0.24f, GREEN), erase(tri(0.5f, 0.5f, 1.0f, 0.0f, 1.0f, 0.5f)),
                tri(0.62f, 0.1f, 0.98f, 0.32f, 0.62f, 0.5f, GREEN), rect(0.38f, 0.38f, 0.62f, 0.62f)};
    case P::gallery_image_only:
        return {rect(0.1f, 0.2f, 0.9f, 0.8f), erase(rect(0.17f, 0.27f, 0.83f, 0.73f)),
                tri(0.2f, 0.7f, 0.42f, 0.4f, 0.62f, 0.7f, BLUE), disc(0.68f, 0.4f, 0.07f, YELLOW)};
    case P::gallery_placeholder:
        return {rect(0.12f, 0.2f, 0.88f, 0.8f), erase(rect(0.18f, 0.26f, 0.82f, 0.74f)),
                tri(0.22f, 0.7f, 0.42f, 0.42f, 0.6f, 0.7f), tri(0.5f, 0.7f, 0.66f, 0.5f, 0.8f, 0.7f),
                disc(0.68f, 0.38f, 0.06f)};
    case P::horizontal_minislider: return {seg(0.1f, 0.5f, 0.9f, 0.5f, 0.04f), rect(0.42f, 0.25f, 0.58f, 0.75f)};
    case P::left_navigator_arrow: return {tri(0.2f, 0.5f, 0.55f, 0.2f, 0.55f, 0.8f), rect(0.5f, 0.4f, 0.82f, 0.6f)};
    case P::left_triangle_label: return {tri(0.68f, 0.2f, 0.68f, 0.8f, 0.28f, 0.5f)};
    case P::left_triangle_label_selected: return {tri(0.72f, 0.15f, 0.72f, 0.85f, 0.24f, 0.5f)};
    case P::magnifier: return {ring(0.42f, 0.42f, 0.3f, 0.2f), seg(0.63f, 0.63f, 0.88f, 0.88f, 0.08f)};
    case P::mb_info: return {disc(0.5f, 0.5f, 0.45f, BLUE), disc(0.5f, 0.28f, 0.07f), rect(0.43f, 0.42f, 0.57f, 0.78f)};
    // The body is painted over the lower part of the ring, leaving the upper part as the shackle.
    case P::navigator_lock: return {ring(0.5f, 0.4f, 0.24f, 0.14f), rect(0.22f, 0.45f, 0.78f, 0.88f)};
    case P::navigator_refresh:
        return {ring(0.5f, 0.5f, 0.36f, 0.24f), erase(tri(0.5f, 0.5f, 1.0f, 0.0f, 1.0f, 0.5f)),
                tri(0.62f, 0.1f, 0.98f, 0.32f, 0.62f, 0.5f)};
    case P::open: return {rect(0.08f, 0.28f, 0.8f, 0.85f, YELLOW), tri(0.2f, 0.45f, 0.95f, 0.45f, 0.8f, 0.85f, ORANGE)};
    case P::radio_menu: return {disc(0.5f, 0.5f, 0.22f)};
    case P::radio_menu_empty: return {ring(0.5f, 0.5f, 0.25f, 0.17f)};
    case P::right_navigator_arrow: return {tri(0.8f, 0.5f, 0.45f, 0.2f, 0.45f, 0.8f), rect(0.18f, 0.4f, 0.5f, 0.6f)};
    case P::right_triangle_label: return {tri(0.32f, 0.2f, 0.32f, 0.8f, 0.72f, 0.5f)};
    case P::right_triangle_label_selected: return {tri(0.28f, 0.15f, 0.28f, 0.85f, 0.76f, 0.5f)};
    case P::save:
        return {rect(0.12f, 0.12f, 0.88f, 0.88f, BLUE), rect(0.28f, 0.12f, 0.72f, 0.38f), rect(0.25f, 0.55f, 0.75f, 0.88f, W)};
    case P::small_down_triangle: return {tri(0.3f, 0.4f, 0.7f, 0.4f, 0.5f, 0.65f)};
    case P::small_left_triangle: return {tri(0.6f, 0.3f, 0.6f, 0.7f, 0.35f, 0.5f)};
    case P::small_right_triangle: return {tri(0.4f, 0.3f, 0.4f, 0.7f, 0.65f, 0.5f)};
    case P::small_up_triangle: return {tri(0.3f, 0.6f, 0.7f, 0.6f, 0.5f, 0.35f)};
    case P::trash:
        return {rect(0.15f, 0.18f, 0.85f, 0.26f, GREY), rect(0.4f, 0.1f, 0.6f, 0.18f, GREY), rect(0.24f, 0.3f, 0.76f, 0.9f, GREY),
                erase(rect(0.36f, 0.38f, 0.42f, 0.82f)), erase(rect(0.58f, 0.38f, 0.64f, 0.82f))};
    case P::unknown:
        return {disc(0.5f, 0.5f, 0.42f, DARK), ring(0.5f, 0.4f, 0.17f, 0.08f), erase(rect(0.2f, 0.4f, 0.5f, 0.6f)),
                rect(0.46f, 0.52f, 0.55f, 0.65f), disc(0.505f, 0.76f, 0.06f)};
    case P::up_triangle_label: return {tri(0.2f, 0.68f, 0.8f, 0.68f, 0.5f, 0.28f)};
    case P::up_triangle_label_selected: return {tri(0.15f, 0.72f, 0.85f, 0.72f, 0.5f, 0.24f)};
    case P::viewport_close: return {seg(0.25f, 0.25f, 0.75f, 0.75f, 0.07f), seg(0.75f, 0.25f, 0.25f, 0.75f, 0.07f)};
    case P::viewport_maximize: return {rect(0.15f, 0.15f, 0.85f, 0.85f), erase(rect(0.23f, 0.3f, 0.77f, 0.77f))};
    case P::viewport_restore:
        // The second eraser clears the inside of the lower left window and, with it, the lines of
        // the upper right window that run through it, so the former appears to lie in front. Both
        // frames are thicker at the top, 0.12 against 0.07 at the sides, like a title bar.
        return {rect(0.35f, 0.12f, 0.88f, 0.62f), erase(rect(0.42f, 0.24f, 0.81f, 0.55f)), rect(0.12f, 0.38f, 0.65f, 0.88f),
                erase(rect(0.19f, 0.5f, 0.58f, 0.81f))};
    case P::viewport_split_horizontal:
        // The divider comes after the eraser; placed before it, its middle part would be cut away
        // with the frame's inside.
        return {rect(0.12f, 0.15f, 0.88f, 0.85f), erase(rect(0.19f, 0.22f, 0.81f, 0.78f)), rect(0.12f, 0.47f, 0.88f, 0.53f)};
    case P::viewport_split_quad:
        return {rect(0.12f, 0.15f, 0.88f, 0.85f), erase(rect(0.19f, 0.22f, 0.81f, 0.78f)), rect(0.12f, 0.47f, 0.88f, 0.53f),
                rect(0.47f, 0.15f, 0.53f, 0.85f)};
    case P::viewport_split_vertical:
        return {rect(0.12f, 0.15f, 0.88f, 0.85f), erase(rect(0.19f, 0.22f, 0.81f, 0.78f)), rect(0.47f, 0.15f, 0.53f, 0.85f)};
    // The enumerator count is no picture; it yields an empty list, which draws as fully
    // transparent.
    case P::count: break;
    }
    return {};
}

// Entry i sets the size of block i. A GuiIcon given the table reads block i as a square of its
// size class i, so order and edge lengths have to agree with those classes, or it would read the
// wrong number of bytes.
constexpr int s_sizes[6] = {16, 24, 32, 48, 64, 128};

// Premultiplied compositing of the shapes at 4 x 4 samples a pixel.
std::vector<unsigned char> draw(const std::vector<Shape>& list, const int& size)
{
    // Starts as transparent black, so a pixel that no shape touches needs no colour written later.
    std::vector<unsigned char> out(size_t(size) * size * 4, 0);
    constexpr int n = 4;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float r = 0, g = 0, b = 0, a = 0;
            for (const Shape& s : list) {
                int hits = 0;
                // Samples sit at the centres of a 4 x 4 grid in the pixel, at 0.125, 0.375, 0.625
                // and 0.875, and are scaled to the unit square. At size 16, the first sample of
                // column 3 lies at 3.125 / 16 = 0.1953125.
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < n; ++i)
                        hits += inside(s, (x + (i + 0.5f) / n) / size, (y + (j + 0.5f) / n) / size) ? 1 : 0;
                const float cover = float(hits) / (n * n);
                if (cover <= 0) continue;
                if (s.erase) {
                    // Colours are premultiplied, so fading all four values alike keeps the hue: a
                    // cover of 0.25 leaves 75 percent of each.
                    r *= 1 - cover, g *= 1 - cover, b *= 1 - cover, a *= 1 - cover;
                    continue;
                }
                const float sa = s.rgba[3] / 255.0f * cover;
                // Puts the shape over what is there, weighted by its alpha times its cover. White
                // with a cover of 0.25 over opaque blue gives a red of 255 x 0.25 + 70 x 0.75 =
                // 116.25, stored as 116, while alpha stays 1.
                r = s.rgba[0] / 255.0f * sa + r * (1 - sa);
                g = s.rgba[1] / 255.0f * sa + g * (1 - sa);
                b = s.rgba[2] / 255.0f * sa + b * (1 - sa);
                a = sa + a * (1 - sa);
            }
            unsigned char* p = &out[(size_t(y) * size + x) * 4];
            // Dividing by alpha turns premultiplied colours into the plain RGBA that the blocks
            // hold; the test avoids a division by zero. A white shape covering half a pixel has r
            // = a = 0.5 and is stored as 255, 255, 255, 128, not as a darkened grey.
            if (a > 0) {
                p[0] = static_cast<unsigned char>(std::lround(r / a * 255));
                p[1] = static_cast<unsigned char>(std::lround(g / a * 255));
                p[2] = static_cast<unsigned char>(std::lround(b / a * 255));
            }
            p[3] = static_cast<unsigned char>(std::lround(a * 255));
        }
    return out;
}

// The vectors own the bytes and table points into them, so a vector must not be resized once its
// pointer is stored. The seventh table entry stays null.
struct Blocks {
    std::once_flag once;
    std::vector<unsigned char> pixels[6];
    const unsigned char* table[7] = {};
};

}  // namespace

const unsigned char** gui_picture_blocks(const GuiPicture& picture)
{
    // Static storage keeps the blocks until the program ends, which suits GuiIcon, as it borrows
    // them without copying.
    static Blocks blocks[int(GuiPicture::count)];
    const int k = int(picture);
    // The cast value is checked before it is used as an index. GuiIcon's constructor accepts the
    // null returned here and keeps its own pointers null.
    if (k < 0 || k >= int(GuiPicture::count)) return nullptr;
    Blocks& b = blocks[k];
    // Builds the picture once even if several threads ask together; the others wait until it is
    // finished. If drawing throws, the flag stays unset and the next call tries again.
    std::call_once(b.once, [&] {
        const std::vector<Shape> list = shapes(picture);
        for (int i = 0; i < 6; ++i) {
            b.pixels[i] = draw(list, s_sizes[i]);
            // Taken after the assignment, which replaces the vector's storage.
            b.table[i] = b.pixels[i].data();
        }
    });
    // Every caller gets the same table, so its entries must be treated as read-only.
    return b.table;
}
