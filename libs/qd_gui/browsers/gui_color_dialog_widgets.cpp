/*
 * Draws the dialog's colour palette, gradient strips and background panel, and turns mouse input
 * on them into picked colours. Setters supply corner or end colours in RGB or HSV; these are
 * interpolated into an image whose pixels normally pass through the dialog's converter, while
 * pick() interpolates the same colours again unconverted, so a pick stays in the dialog's own
 * space. A pick fills both m_rgb and m_hsv before an event is raised, so a handler can read
 * either. The first event of a gesture is a change and the later ones are drags, decided by
 * file-level flags. The background panel instead reads the dialog's records directly and calls its
 * methods when a patch is pressed.
 */
#include "qd_gui/browsers/gui_color_dialog_widgets.h"

#include <algorithm>
#include <cmath>

#include "qd_color/color_io_converter.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/browsers/gui_color_dialog.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_math/ruzuz_color.h"

CORE_IMPLEMENT_CLASS(GuiColorPalette, GuiWidget)
CORE_IMPLEMENT_CLASS(GuiColorGradient, GuiWidget)
CORE_IMPLEMENT_CLASS(GuiColorBackground, GuiWidget)

namespace {

// The palette widget is 258 by 258: this image plus a one-pixel frame on each side. The offsets of
// 1, 2 and 3 in set_corners(), pick() and process_event() rest on that, so the sizes must change
// together.
constexpr int s_palette_size = 256;
// The strip sits at offset (6, 5) in a widget of 32 by 266, leaving room for its frame and for the
// arrows at both sides.
constexpr int s_strip_width = 20, s_strip_height = 256;

// True between a press and the release after it, whichever widget of the
// kind the release reaches.
bool s_palette_dragging = false;
bool s_gradient_dragging = false;
// Set while the pointer moves or drags over the B or C patch, cleared on release.
bool s_background_hovering = false;

// Blends each component separately, so a hue does not wrap round: x values 0.9 and 0.1 meet
// halfway at 0.5, not at 1.0. Here t is not limited; callers keep it between 0 and 1.
RUzuzVec3<double> lerp(const RUzuzVec3<double>& a, const RUzuzVec3<double>& b, const double& t)
{
    return RUzuzVec3<double>(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
}

// NaN shows as 0: converting it to a byte is undefined.
unsigned char to_byte(const float& channel)
{
    // The fraction is cut off, not rounded: 0.5 gives 127.5 and so 127. Values below 0 or above 1
    // end at 0 or 255.
    return std::isnan(channel) ? 0 : (unsigned char)(std::clamp(channel * 255.f, 0.f, 255.f));
}

// The stored form in the space given, the other derived.
void store_pick(const RUzuzVec3<double>& picked, const bool& rgb, RUzuzVec3<double>& out_rgb,
                RUzuzVec3<double>& out_hsv)
{
    // The picked form is kept exactly, with no round trip through the other one. This matters for
    // HSV, where a grey or black pick would lose its hue on the way through RGB.
    const double c[3] = {picked.x, picked.y, picked.z};
    double a = 0, b = 0, d = 0;
    if (rgb) {
        out_rgb = picked;
        ruzuz_rgb_to_hsv(c, a, b, d);
        out_hsv = RUzuzVec3<double>(a, b, d);
    } else {
        out_hsv = picked;
        ruzuz_hsv_to_rgb(c, a, b, d);
        out_rgb = RUzuzVec3<double>(a, b, d);
    }
}

}  // namespace

// ---- Palette ----------------------------------------------------------------------------------------------

GuiColorPalette::GuiColorPalette(GuiColorDialog& dialog, GuiWidget& parent)
    : GuiWidget(parent, 16, 16, 258, 258), m_dialog(&dialog),
      m_image(std::make_unique<GuiImage>(s_palette_size, s_palette_size, 3)),
      m_buffer(size_t(s_palette_size) * s_palette_size * 3, 0.f)
{
}

GuiColorPalette::~GuiColorPalette()
{
    // The pending render holds this palette as its data.
    get_application().remove_timer(&GuiColorPalette::on_render_timer, this);
}

// Takes the corners clockwise from the top left; cx and cy are the cursor's offsets in the image,
// 0 to 255, and are not limited here. The cursor moves at once, while the image follows later from
// the timer.
void GuiColorPalette::set_corners(const RUzuzVec3<double>& top_left, const RUzuzVec3<double>& top_right,
                                  const RUzuzVec3<double>& bottom_right, const RUzuzVec3<double>& bottom_left,
                                  const bool& rgb, const int& cx, const int& cy)
{
    m_corners[0] = top_left;
    m_corners[1] = top_right;
    m_corners[2] = bottom_right;
    m_corners[3] = bottom_left;
    for (int i = 0; i < 4; ++i) {
        // Only the copy used for drawing is limited. pick() reads m_corners, so a component above
        // 1 is still picked at its full value.
        m_render_corners[i] = m_corners[i];
        m_render_corners[i].y = std::min(m_render_corners[i].y, 1.0);
        m_render_corners[i].z = std::min(m_render_corners[i].z, 1.0);
    }
    m_space_rgb = rgb;
    m_cursor_x = get_x() + cx + 1;
    m_cursor_y = get_y() + cy + 1;
    redraw();
    // Calls made while a render is pending share it. render() reads the corners when the timer
    // fires, so the newest set is the one drawn, and a fast drag does not recompute 65536 pixels
    // for each event.
    if (m_render_pending || !m_dialog) return;
    m_render_pending = true;
    get_application().add_timer(16, &GuiColorPalette::on_render_timer, this, true);
}

void GuiColorPalette::on_render_timer(void* palette)
{
    auto& self = *static_cast<GuiColorPalette*>(palette);
    if (!self.m_dialog) return;
    self.render();
    self.redraw();
    // Until this is cleared, set_corners() schedules no further render.
    self.m_render_pending = false;
}

// Fills the float buffer row by row, blending down the left and right edges first and then across
// between them. The whole buffer is converted in one call before being cut to bytes.
void GuiColorPalette::render()
{
    const RUzuzVec3<double>* c = m_render_corners;
    for (int i = 0; i < s_palette_size; ++i) {
        // Divided by the size, so the last row and column stop one step short of the corners.
        const double v = double(i) / s_palette_size;
        const RUzuzVec3<double> left = lerp(c[0], c[3], v), right = lerp(c[1], c[2], v);
        for (int j = 0; j < s_palette_size; ++j) {
            RUzuzVec3<double> p = lerp(left, right, double(j) / s_palette_size);
            if (!m_space_rgb) {
                // The input is copied because the conversion writes its results into p.
                const double hsv[3] = {p.x, p.y, p.z};
                ruzuz_hsv_to_rgb(hsv, p.x, p.y, p.z);
            }
            float* px = &m_buffer[(size_t(i) * s_palette_size + size_t(j)) * 3];
            px[0] = float(p.x);
            px[1] = float(p.y);
            px[2] = float(p.z);
        }
    }
    m_dialog->get_color_converter().convert_buffer(m_buffer.data(), s_palette_size, s_palette_size, 3);
    unsigned char* out = m_image->get_data();
    if (!out) return;
    for (size_t k = 0; k < m_buffer.size(); ++k) out[k] = to_byte(m_buffer[k]);
    m_image->update();
}

// Maps the cursor to fractions of the palette and blends the corners there. With the widget at x
// 16, a cursor at 144 gives u = 127 / 255, about 0.498. The divisor is 255, so the last position
// reaches the corner colour exactly.
void GuiColorPalette::pick()
{
    const double u = double(m_cursor_x - get_x() - 1) / (get_width() - 3);
    const double v = double(m_cursor_y - get_y() - 1) / (get_height() - 3);
    const RUzuzVec3<double> left = lerp(m_corners[0], m_corners[3], v), right = lerp(m_corners[1], m_corners[2], v);
    store_pick(lerp(left, right, u), m_space_rgb, m_rgb, m_hsv);
}

void GuiColorPalette::set_cursor(const Gui::MouseCursorId& cursor)
{
    if (get_mouse_cursor() != cursor) set_mouse_cursor(cursor);
}

int GuiColorPalette::process_event(const CoreString& event)
{
    if (event == GuiEvents::s_mouse_down || event == GuiEvents::s_mouse_drag) {
        int mx = 0, my = 0;
        Gui::get_absolute_mouse_coords(this, mx, my);
        // A drag that leaves the palette sticks to its edge. With the widget at x 16 the cursor
        // stays within 17 to 272, which keeps u in pick() between 0 and 1.
        m_cursor_x = std::clamp(mx, get_x() + 1, get_x() + get_width() - 2);
        m_cursor_y = std::clamp(my, get_y() + 1, get_y() + get_height() - 2);
        pick();
        set_cursor(Gui::MOUSE_CURSOR_CROSS);
        // The flag must be set after this line: the press then raises a change and the moves that
        // follow raise drags.
        raise_event(s_palette_dragging ? s_event_color_drag : s_event_color_change);
        s_palette_dragging = true;
        redraw();
        return 1;
    }
    if (event == GuiEvents::s_mouse_up) {
        s_palette_dragging = false;
        // A leave during a drag does not reset the cursor, so a release outside the palette has to
        // do it.
        if (!Gui::is_mouse_over_widget(this)) set_cursor(Gui::MOUSE_CURSOR_DEFAULT);
        return 1;
    }
    if (event == GuiEvents::s_mouse_enter) {
        set_cursor(Gui::MOUSE_CURSOR_CROSS);
        return 1;
    }
    if (event == GuiEvents::s_mouse_leave && !s_palette_dragging) {
        set_cursor(Gui::MOUSE_CURSOR_DEFAULT);
        return 1;
    }
    return GuiWidget::process_event(event);
}

void GuiColorPalette::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    const int x = get_x(), y = get_y();
    dc.draw_rect(x, y, get_width(), get_height(), 40, 40, 40);
    m_image->draw(x + 1, y + 1);
    // Picks again because set_corners() may have changed the corners or the cursor since the last
    // pick; the outline colour below depends on it.
    pick();
    // Picks outside 0 to 1 (or NaN) would not fit a byte.
    const auto complement = [](const double& c) {
        // Inverts the channel so that the cursor stands out: 0.25 gives 191.25 and so 191. NaN
        // gives 255, the same as a channel of 0, which matches how to_byte() shows it.
        return std::isnan(c) ? (unsigned char)255 : (unsigned char)(std::clamp(255.0 - c * 255.0, 0.0, 255.0));
    };
    dc.draw_rect(m_cursor_x - 3, m_cursor_y - 3, 7, 7, complement(m_rgb.x), complement(m_rgb.y), complement(m_rgb.z));
}

// ---- Gradient ---------------------------------------------------------------------------------------------

GuiColorGradient::GuiColorGradient(GuiColorDialog& dialog, GuiWidget& parent, const int& x, const int& y)
    : GuiWidget(parent, x, y - 4, 32, 266), m_dialog(&dialog),
      m_image(std::make_unique<GuiImage>(s_strip_width, s_strip_height, 4)), m_marker(y)
{
}

GuiColorGradient::~GuiColorGradient() = default;

// Renders at once, unlike the palette, since a strip needs only one colour for each of its 256
// rows.
void GuiColorGradient::set_colors(const RUzuzVec4<double>& top, const RUzuzVec4<double>& bottom, const bool& rgb)
{
    m_top = top;
    m_bottom = bottom;
    m_space_rgb = rgb;
    render();
    redraw();
}

void GuiColorGradient::set_marker(const int& m)
{
    // Here m counts from 0 at the top to 255 at the bottom. The 4 is the offset that pick() takes
    // off again, so both must change together.
    m_marker = get_y() + m + 4;
    redraw();
}

// Switching it on again keeps the existing image. Nothing is redrawn here, so the change shows at
// the next draw.
void GuiColorGradient::set_checkerboard(const bool& on)
{
    if (!on) {
        m_checkerboard.reset();
        return;
    }
    if (m_checkerboard) return;
    m_checkerboard = std::make_unique<GuiImage>(s_strip_width, s_strip_height, 3);
    unsigned char* out = m_checkerboard->get_data();
    if (!out) return;
    for (int j = 0; j < s_strip_height; ++j)
        for (int i = 0; i < s_strip_width; ++i) {
            // Squares of 8 pixels: row 0, column 0 gives 200, column 8 gives 155, and row 8,
            // column 8 gives 200 again.
            const unsigned char grey = ((j / 8) % 2) == ((i / 8) % 2) ? 200 : 155;
            unsigned char* p = &out[(size_t(j) * s_strip_width + size_t(i)) * 3];
            p[0] = p[1] = p[2] = grey;
        }
    m_checkerboard->update();
}

void GuiColorGradient::render()
{
    unsigned char* out = m_image->get_data();
    if (!out) return;
    for (int j = 0; j < s_strip_height; ++j) {
        // Dividing by 255 makes the last row exactly the bottom colour, in step with pick().
        const double t = double(j) / 255.0;
        float c[4] = {float(m_top.x + (m_bottom.x - m_top.x) * t), float(m_top.y + (m_bottom.y - m_top.y) * t),
                      float(m_top.z + (m_bottom.z - m_top.z) * t), float(m_top.w + (m_bottom.w - m_top.w) * t)};
        if (!m_space_rgb) {
            // Copied since the conversion writes into c. The fourth channel takes no part and
            // keeps its interpolated alpha.
            const float hsv[3] = {c[0], c[1], c[2]};
            ruzuz_hsv_to_rgb(hsv, c[0], c[1], c[2]);
        }
        if (!m_no_conversion && m_dialog) m_dialog->get_color_converter().convert_buffer(c, 1, 1, 4);
        const unsigned char bytes[4] = {to_byte(c[0]), to_byte(c[1]), to_byte(c[2]), to_byte(c[3])};
        for (int i = 0; i < s_strip_width; ++i) std::copy(bytes, bytes + 4, &out[(size_t(j) * s_strip_width + i) * 4]);
    }
    m_image->update();
}

// Reads the colour at the marker, not from the image, so neither the converter nor byte rounding
// affects it. The w component is drawn but is not part of the pick.
void GuiColorGradient::pick()
{
    const double t = double(m_marker - get_y() - 4) / 255.0;
    const RUzuzVec3<double> top(m_top.x, m_top.y, m_top.z), bottom(m_bottom.x, m_bottom.y, m_bottom.z);
    store_pick(lerp(top, bottom, t), m_space_rgb, m_rgb, m_hsv);
}

// Shared by pointer and wheel. The upper limit is get_y() + 259, which pick() maps to (259 - 4) /
// 255 = 1. Callers redraw afterwards.
void GuiColorGradient::move_marker(const int& y)
{
    m_marker = std::clamp(y, get_y() + 4, get_y() + get_height() - 7);
    pick();
    raise_event(s_gradient_dragging ? GuiColorPalette::s_event_color_drag : GuiColorPalette::s_event_color_change);
}

int GuiColorGradient::process_event(const CoreString& event)
{
    if (event == GuiEvents::s_mouse_down || event == GuiEvents::s_mouse_drag) {
        move_marker(Gui::get_absolute_mouse_y(this));
        // Set after move_marker(), which reads it to choose between a change and a drag.
        s_gradient_dragging = true;
        redraw();
        return 1;
    }
    if (event == GuiEvents::s_mouse_up) {
        s_gradient_dragging = false;
        return 1;
    }
    if (event == GuiEvents::s_mouse_enter) {
        m_hovered = true;
        redraw();
        return 1;
    }
    if (event == GuiEvents::s_mouse_leave && !s_gradient_dragging) {
        m_hovered = false;
        redraw();
        return 1;
    }
    if (event == GuiEvents::s_mouse_wheel) {
        // The wheel leaves the dragging flag alone, so outside a drag each wheel step is raised as
        // a separate change.
        move_marker(m_marker + Gui::get_mouse_dy());
        redraw();
        return 1;
    }
    return GuiWidget::process_event(event);
}

void GuiColorGradient::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    unsigned char r = 0, g = 0, b = 0;
    get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(3), r, g, b);
    dc.draw_rect(x + 5, y + 4, w - 10, h - 8, r, g, b);
    // Must come before the strip, which is drawn over it so that the squares show through where
    // its alpha is low.
    if (m_checkerboard) m_checkerboard->draw(x + 6, y + 5);
    m_image->draw(x + 6, y + 5);
    get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(1), r, g, b);
    // The side bands are filled before the arrows, which reach into them and would otherwise be
    // painted over.
    dc.draw_rectf(x, y, 5, h, r, g, b);
    dc.draw_rectf(x + w - 5, y, 7, h, r, g, b);
    const GuiImage* right = GuiResource::right_triangle_label_iconrc().get_image(ImageIcon::IMAGE_ICON_SIZE_16);
    const GuiImage* left = GuiResource::left_triangle_label_iconrc().get_image(ImageIcon::IMAGE_ICON_SIZE_16);
    // The arrows are centred on the marker. The extra 1 is there because the first strip row lies
    // at y + 5 while marker position 0 lies at y + 4.
    if (right)
        right->draw(true, x - int(right->get_width()) / 2 + 2, m_marker - int(right->get_height()) / 2 + 1, m_hovered);
    if (left)
        left->draw(true, x + w - int(left->get_width()) / 2 - 2, m_marker - int(left->get_height()) / 2 + 1,
                   m_hovered);
}

// ---- Background -------------------------------------------------------------------------------------------

GuiColorBackground::GuiColorBackground(GuiColorDialog& dialog, GuiWidget& parent, const int& x, const int& y,
                                       const int& w, const int& h)
    : GuiWidget(parent, x, y, w, h), m_dialog(&dialog)
{
}

void GuiColorBackground::set_cursor(const Gui::MouseCursorId& cursor)
{
    if (get_mouse_cursor() != cursor) set_mouse_cursor(cursor);
}

void GuiColorBackground::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    // Needed for draw_line() with a line style. The cast is unchecked, so this widget may only be
    // drawn with a GuiWidgetDc.
    GuiWidgetDc& wdc = static_cast<GuiWidgetDc&>(dc);
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    const RUzuzVec3<unsigned char> fill = get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(1));
    const RUzuzVec3<unsigned char> light = get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(4));
    const RUzuzVec3<unsigned char> dark = get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(3));
    const auto line = [&](const int& x1, const int& y1, const int& x2, const int& y2,
                          const RUzuzVec3<unsigned char>& c) {
        wdc.draw_line(x1, y1, x2, y2, c.x, c.y, c.z, GuiWidgetDc::LINE_STYLE_SOLID);
    };
    wdc.draw_rectf(x, y, w, h, fill.x, fill.y, fill.z);
    line(x, y, x + w - 1, y, light);
    line(x, y, x, y + h - 1, light);
    line(x, y + h - 1, x + w - 1, y + h - 1, dark);
    line(x + w - 1, y, x + w - 1, y + h - 1, dark);

    // The patch positions are in the same coordinates as get_x() and get_y(), not offsets from
    // them, so moving the widget does not move the patches.
    const int p = m_patch_x;
    wdc.draw_rect(p, 16, 122, 92, dark.x, dark.y, dark.z);
    if (!m_dialog) return;
    const auto patch = [&](const RUzuzVec3<double>& rgb, const int& px, const int& py, const int& pw, const int& ph) {
        // The fourth value only fills the four-channel pixel and is dropped afterwards, so the
        // patches do not show a colour's alpha.
        float pixel[4] = {float(rgb.x), float(rgb.y), float(rgb.z), 0.f};
        m_dialog->get_color_converter().convert_buffer(pixel, 1, 1, 4);
        wdc.draw_rectf(px, py, pw, ph, to_byte(pixel[0]), to_byte(pixel[1]), to_byte(pixel[2]));
    };
    // The live colour fills the top 70 rows inside the frame; the previous colour and the formula
    // result share the 20 rows below it, 60 pixels each.
    patch(m_dialog->m_current.rgb, p + 1, 17, 120, 70);
    patch(m_dialog->m_previous.rgb, p + 1, 87, 60, 20);
    patch(m_dialog->m_result.rgb, p + 61, 87, 60, 20);
}

int GuiColorBackground::process_event(const CoreString& event)
{
    if (!m_dialog) return GuiWidget::process_event(event);
    const int p = m_patch_x;
    // These regions have to follow the two lower patches that draw() paints; a change to the
    // layout there needs the same change here.
    const bool over_b = Gui::is_mouse_over_region(this, p, 87, 60, 20);
    const bool over_c = Gui::is_mouse_over_region(this, p + 60, 87, 60, 20);
    if (event == GuiEvents::s_mouse_down) {
        if (over_b) {
            m_dialog->revert_to_previous_color();
            return 1;
        }
        if (over_c) {
            m_dialog->use_formula_result();
            return 1;
        }
        return GuiWidget::process_event(event);
    }
    const bool moving = event == GuiEvents::s_mouse_drag || event == GuiEvents::s_mouse_move;
    if (moving || event == GuiEvents::s_mouse_enter) {
        if (over_b || over_c) {
            set_cursor(Gui::MOUSE_CURSOR_HAND);
            // Once this is set, a leave no longer resets the cursor until a release clears the
            // flag. Entering alone shows the hand but does not set it.
            if (moving) s_background_hovering = true;
            return 1;
        }
        set_cursor(Gui::MOUSE_CURSOR_DEFAULT);
        return GuiWidget::process_event(event);
    }
    if (event == GuiEvents::s_mouse_up) {
        set_cursor(Gui::MOUSE_CURSOR_DEFAULT);
        s_background_hovering = false;
        return 1;
    }
    if (event == GuiEvents::s_mouse_leave && !s_background_hovering) {
        set_cursor(Gui::MOUSE_CURSOR_DEFAULT);
        return 1;
    }
    return GuiWidget::process_event(event);
}
