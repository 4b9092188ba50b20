#pragma once
// Test and benchmark support: the display's image pass as the drawing pass
// makes it, into a float target of the image's size, so that every texel
// of the full-resolution planes lands on one pixel: pixel (x, y), counted
// from the bottom row, shows texel (x, y). Needs a current GL context on
// which GLEW was initialised.
//
//     DisplayTarget target(64, 64);
//     DisplayImage image(64, 64);             // planes and progress to fill
//     draw_display(widget, app, image, nullptr, target);  // upload_display, then draw_display_quad
//     std::vector<float> rgba = target.read();

#include <GL/glew.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "image_view_panel/image_view_gl_widget.h"
#include "qd_appcore/app_base.h"

struct DisplayImage {
    DisplayImage(const int& w, const int& h)
        : width(w), height(h), progress(size_t(w) * size_t(h), 255)
    {
        for (std::vector<float>& plane : planes) plane.assign(size_t(w) * size_t(h), 0.0f);
        planes[3].assign(size_t(w) * size_t(h), 1.0f);
    }
    void set(const int& x, const int& y, const float& r, const float& g, const float& b, const float& a)
    {
        const size_t i = size_t(y) * size_t(width) + size_t(x);
        planes[0][i] = r;
        planes[1][i] = g;
        planes[2][i] = b;
        planes[3][i] = a;
    }
    int width, height;
    std::vector<float> planes[4];
    std::vector<unsigned char> progress;  // 255: the full-resolution value is final
};

class DisplayTarget {
public:
    DisplayTarget(const int& width, const int& height) : m_width(width), m_height(height)
    {
        glGenTextures(1, &m_texture);
        glBindTexture(GL_TEXTURE_2D, m_texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &m_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
        m_complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    ~DisplayTarget()
    {
        glDeleteFramebuffers(1, &m_framebuffer);
        glDeleteTextures(1, &m_texture);
    }
    DisplayTarget(const DisplayTarget&) = delete;
    DisplayTarget& operator=(const DisplayTarget&) = delete;

    bool is_complete() const { return m_complete; }
    void bind() const
    {
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glViewport(0, 0, m_width, m_height);
    }
    // RGBA floats, bottom row first.
    std::vector<float> read() const
    {
        std::vector<float> rgba(size_t(m_width) * size_t(m_height) * 4);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_FLOAT, rgba.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return rgba;
    }
    const int& get_width() const { return m_width; }
    const int& get_height() const { return m_height; }

private:
    int m_width, m_height;
    GLuint m_texture = 0;
    GLuint m_framebuffer = 0;
    bool m_complete = false;
};

namespace display_pass_detail {

inline void fill(GlImageBuffer& buffer, GlTexture& textures, const DisplayImage& image, const unsigned& channels)
{
    buffer.resize(unsigned(image.width), unsigned(image.height));
    for (unsigned c = 0; c < 4; ++c)
        std::memcpy(buffer.get_plane(c), image.planes[c].data(), image.planes[c].size() * sizeof(float));
    buffer.upload(textures);
    buffer.m_range_requested = true;
    buffer.compute_range(reinterpret_cast<const char*>(image.progress.data()), channels);
    buffer.m_dirty = false;
}

inline void nearest_rect(GlTexture& textures, const unsigned& unit)
{
    textures.bind_rect(unit);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

} // namespace display_pass_detail

// Builds the program and the fixed textures when needed, uploads the image
// (and the low-resolution one, when given) with the range of their final
// pixels, and both plates. The widget's data and canvas windows are the
// image's unless the caller set a canvas window already.
inline void upload_display(ImageViewGlWidget& widget, AppBase& app, const DisplayImage& image,
                           const DisplayImage* low_res)
{
    namespace detail = display_pass_detail;
    GlTexture& textures = widget.get_textures();
    widget.build_program();
    if (!textures.is_generated()) {
        ImageViewGlWidget::check_multitexture(true);
        widget.create_textures();
    }
    widget.get_program().bind();
    if (widget.is_lut_dirty()) widget.upload_lut();
    const unsigned channels = widget.m_channel_count ? widget.m_channel_count : 3;
    widget.m_has_image = true;
    widget.m_data_window = RUzuzVec4<int>(0, 0, image.width, image.height);
    if (widget.m_canvas_window.z == 0) widget.m_canvas_window = widget.m_data_window;
    if (low_res) detail::fill(widget.get_lo_buffer(), textures, *low_res, channels);
    widget.get_plate(0).upload(app, textures, 12);
    widget.get_plate(1).upload(app, textures, 13);
    detail::fill(widget.get_hi_buffer(), textures, image, channels);
    textures.bind_rect(9);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_R8, image.width, image.height, 0, GL_RED, GL_UNSIGNED_BYTE,
                 image.progress.data());
    glPopClientAttrib();
    for (unsigned unit = 1; unit <= 9; ++unit) detail::nearest_rect(textures, unit);
    activate_texture_unit(0);
}

// The per-draw state and uniforms, then the image quad.
inline void draw_display_quad(ImageViewGlWidget& widget, const DisplayImage& image, const DisplayImage* low_res,
                              const DisplayTarget& target)
{
    target.bind();
    widget.get_program().bind();
    widget.prepare_display();
    const double w = image.width, h = image.height;
    const double lo_scale = low_res && low_res->width > 0 ? w / low_res->width : 1.0;
    const RUzuzVec4<double> bg = widget.get_plate(0).compute_fit(w, h, 1.0, 1.0);
    const RUzuzVec4<double> fg = widget.get_plate(1).compute_fit(w, h, 1.0, 1.0);
    // Corners: texel (0, 0) at the bottom left; the image's top row is row 0.
    const double corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    glBegin(GL_QUADS);
    for (const auto& corner : corners) {
        const double u = corner[0] / w, v = corner[1] / h;
        set_tex_coord(0, corner[0] / 8.0, corner[1] / 8.0);
        set_tex_coord(1, corner[0] / lo_scale, corner[1] / lo_scale);
        set_tex_coord(2, int(corner[0]), int(corner[1]));
        set_tex_coord(4, bg.x + u * (bg.z - bg.x), bg.y + v * (bg.w - bg.y));
        set_tex_coord(5, fg.x + u * (fg.z - fg.x), fg.y + v * (fg.w - fg.y));
        glVertex2d(2.0 * u - 1.0, 2.0 * v - 1.0);
    }
    glEnd();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Both, as one draw of the drawing pass.
inline void draw_display(ImageViewGlWidget& widget, AppBase& app, const DisplayImage& image,
                         const DisplayImage* low_res, const DisplayTarget& target)
{
    upload_display(widget, app, image, low_res);
    draw_display_quad(widget, image, low_res, target);
}
