// The display program of the image view's GL widget: its two texts, the
// fixed textures, the LUT of the view transform, and the per-draw texture
// state and uniforms.
#include <GL/glew.h>

#include <atomic>
#include <cmath>

#include "image_view_panel/image_view.h"
#include "image_view_panel/image_view_gl_widget.h"
#include "qd_base/core_log.h"
#include "qd_color/color_io.h"
#include "qd_gui/application/gui_app.h"

namespace {

// Builds the GLSL program that draws the image and supplies its textures, colour lattice and
// uniforms. A change of view transform runs through update_view_transform, which takes over new
// shader text and lattice, releases the program and marks the LUT dirty; build_program then
// compiles again, upload_lut sends the lattice, and prepare_display sets the state for a draw.
// Texture units tie these steps together: a unit used for binding must match the sampler value set
// in prepare_display. The GL steps need a current context.
std::atomic<bool> s_multitexture{false};

// Set 0 checkerboard, 1 low-resolution texels, 2 full-resolution texels,
// 4 and 5 the plates.
const char* const s_vertex_text = R"(void main()
{
    gl_TexCoord[<UV_CHECKER>] = gl_MultiTexCoord<UV_CHECKER>;
    gl_TexCoord[<UV_LO>] = gl_MultiTexCoord<UV_LO>;
    gl_TexCoord[<UV_HI>] = gl_MultiTexCoord<UV_HI>;
    gl_TexCoord[<UV_BG_PLATE>] = gl_MultiTexCoord<UV_BG_PLATE>;
    gl_TexCoord[<UV_FG_PLATE>] = gl_MultiTexCoord<UV_FG_PLATE>;
    gl_Position = ftransform();
}
)";

// The order of blending matters: background plate, image, foreground plate, then exposure and
// gamma, then the checkerboard beneath the result, so exposure does not alter the checks. Colour
// conversion comes last, before a single channel is picked out. Channel 3 shows alpha and bypasses
// plates, exposure and gamma. In the grey and heat modes the channels are averaged first; a
// normalized mode then maps the range to 0 to 1, so an average of 3 in a range of 2 to 6 gives
// 0.25.
const char* const s_fragment_text = R"(#extension GL_ARB_texture_rectangle : enable
uniform sampler2D tex_checker;
uniform sampler2DRect tex_lor;
uniform sampler2DRect tex_log;
uniform sampler2DRect tex_lob;
uniform sampler2DRect tex_loa;
uniform sampler2DRect tex_hir;
uniform sampler2DRect tex_hig;
uniform sampler2DRect tex_hib;
uniform sampler2DRect tex_hia;
uniform sampler2DRect progress_tex;
uniform sampler3D texocio;
uniform sampler2D tex_bg;
uniform sampler2D tex_fg;
uniform sampler1D tex_grad;
uniform bool show_progress;
uniform bool show_checker;
uniform bool has_image;
uniform bool apply_color_converter;
uniform vec3 bg_color;
uniform bool show_plates;
uniform float bg_plate_opacity;
uniform float fg_plate_opacity;
uniform float overscan_opacity;
uniform float exposure_factor;
uniform float gamma_factor;
uniform int channel_to_display;
uniform int channel_count;
uniform float lmin_value;
uniform float lmax_value;
uniform float hmin_value;
uniform float hmax_value;
uniform int display_mode;
uniform vec4 visible_region;

const int COLOR = 0;
const int RAW = 1;
const int BLACK_AND_WHITE = 2;
const int BLACK_AND_WHITE_NORMALIZED = 3;
const int HEAT_MAP = 4;
const int HEAT_MAP_NORMALIZED = 5;
const int NORMAL = 6;

<OCIODisplay>

// b premultiplied over a.
vec4 over(vec4 a, vec4 b)
{
    return a * (1.0 - b.a) + b;
}

// A range that is not a positive finite number (a uniform image, or no
// final pixel yet) has nothing to spread over.
bool has_spread(float lo, float hi)
{
    float spread = hi - lo;
    return spread > 0.0 && spread <= 3.4028234e38;
}

// Negative values keep their sign: a power of one below zero is undefined.
float gamma_of(float value)
{
    return sign(value) * pow(abs(value), gamma_factor);
}

void main()
{
    vec4 res = vec4(0.0, 0.0, 0.0, 1.0);
    if (show_checker) res.a = 0.0;
    else if (show_plates) res.rgb = bg_color;

    vec2 c = gl_TexCoord[<UV_HI>].st;
    bool overscan = c.x <= visible_region.x || c.y <= visible_region.y || c.x >= visible_region.z ||
                    c.y >= visible_region.w;

    vec4 hi = vec4(0.0);
    float lo_value = hmin_value;
    float hi_value = hmax_value;
    if (has_image) {
        hi = vec4(texture2DRect(tex_hir, c).r, texture2DRect(tex_hig, c).r, texture2DRect(tex_hib, c).r,
                  texture2DRect(tex_hia, c).r);
        if (show_progress && texture2DRect(progress_tex, c).r < 1.0) {
            vec2 l = gl_TexCoord[<UV_LO>].st;
            hi = vec4(texture2DRect(tex_lor, l).r, texture2DRect(tex_log, l).r, texture2DRect(tex_lob, l).r,
                      texture2DRect(tex_loa, l).r);
            lo_value = lmin_value;
            hi_value = lmax_value;
        }
        // An alpha that is no finite number would make every blend below
        // one: the image stays opaque there. Written so that NaN fails the test.
        hi.a = abs(hi.a) <= 3.4028234e38 ? hi.a : 1.0;
    }

    int count = channel_count > 0 ? channel_count : 3;
    float sum = hi.r;
    if (count > 1) sum += hi.g;
    if (count > 2) sum += hi.b;
    if (count > 3) sum += hi.a;
    float a = sum / float(count);
    if (display_mode == BLACK_AND_WHITE) {
        hi = vec4(a, a, a, hi.a);
    } else if (display_mode == BLACK_AND_WHITE_NORMALIZED) {
        float n = has_spread(lo_value, hi_value) ? (a - lo_value) / (hi_value - lo_value) : 0.0;
        hi = vec4(n, n, n, hi.a);
    } else if (display_mode == HEAT_MAP) {
        if (a >= 1.0) hi = vec4(1.0);
        else hi = texture1D(tex_grad, a * (2.0 / 3.0) + 1.0 / 6.0);
    } else if (display_mode == HEAT_MAP_NORMALIZED) {
        if (has_spread(lo_value, hi_value))
            hi = texture1D(tex_grad, (a - lo_value) / (hi_value - lo_value) * (2.0 / 3.0) + 1.0 / 6.0);
        else
            hi = vec4(0.0, 0.0, 0.0, 1.0);
    } else if (display_mode == NORMAL) {
        hi = (hi + 1.0) * 0.5;
    }

    if (channel_to_display != 3) {
        if (!overscan && show_plates) res = over(res, texture2D(tex_bg, gl_TexCoord[<UV_BG_PLATE>].st) * bg_plate_opacity);
        res = over(res, hi);
        if (!overscan && show_plates) res = over(res, texture2D(tex_fg, gl_TexCoord[<UV_FG_PLATE>].st) * fg_plate_opacity);
        res.rgb *= exposure_factor;
        // A gamma of 1 leaves the values as they are, without the cost of a power.
        if (gamma_factor != 1.0) res.rgb = vec3(gamma_of(res.r), gamma_of(res.g), gamma_of(res.b));
        if (show_checker) res = over(texture2D(tex_checker, gl_TexCoord[<UV_CHECKER>].st), res);
    } else {
        res = hi;
    }
    if (overscan) res.a *= overscan_opacity;
    if (apply_color_converter) {
        <OCIO_CODE_CALL>
    }
    if (channel_to_display == 0) gl_FragColor = vec4(res.r, res.r, res.r, 1.0);
    else if (channel_to_display == 1) gl_FragColor = vec4(res.g, res.g, res.g, 1.0);
    else if (channel_to_display == 2) gl_FragColor = vec4(res.b, res.b, res.b, 1.0);
    else if (channel_to_display == 3) gl_FragColor = vec4(res.a, res.a, res.a, 1.0);
    else gl_FragColor = res;
}
)";

// A lattice has edge cubed points of three floats each: an edge of 32 needs 98304.
unsigned lut_float_count(const unsigned& edge) { return edge * edge * edge * 3u; }

// The filter goes to the texture bound to the active unit, so the caller must bind its texture
// first.
void set_filters(const GLenum& target, const GLint& filter)
{
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, filter);
}

} // namespace

void ImageViewGlWidget::build_program()
{
    // An existing program is kept, so new shader text takes effect only after the program has been
    // released.
    if (m_program.get_program() != 0) return;
    GlShaderSource vertex, fragment;
    vertex.m_text = s_vertex_text;
    fragment.m_text = s_fragment_text;
    m_program.release();
    m_program.add_substitution("<OCIODisplay>", m_ocio_shader_text);
    m_program.add_substitution("<UV_CHECKER>", 0);
    m_program.add_substitution("<UV_LO>", 1);
    m_program.add_substitution("<UV_HI>", 2);
    m_program.add_substitution("<UV_BG_PLATE>", 4);
    m_program.add_substitution("<UV_FG_PLATE>", 5);
    // Without a converter the call is replaced by nothing, which leaves an empty branch in the
    // shader. The text would not compile with a call to a function that is not defined.
    m_program.add_substitution("<OCIO_CODE_CALL>",
                               CoreString(m_color_converter_enabled ? "res = OCIODisplay( res, texocio );" : ""));
    // The texts as they will be compiled: a failure of the same texts was
    // reported already.
    GlShaderSource vertex_key = vertex, fragment_key = fragment;
    // The substitution works on copies, because build is given the sources with their placeholders
    // still in them.
    m_program.substitute(vertex_key, fragment_key);
    const CoreString key = vertex_key.m_text + "\n" + fragment_key.m_text;
    const bool repeated = !m_failed_program_texts.is_empty() && key == m_failed_program_texts;
    bool built = false;
    // Texts that failed before are still tried again, but with the build messages muted, so a
    // broken shader does not fill the log at each attempt.
    if (repeated) {
        GlBuildMessagesMuted muted;
        built = m_program.build(vertex, fragment);
    } else {
        built = m_program.build(vertex, fragment);
    }
    if (built) {
        m_program.m_dirty = false;
        // Success forgets the recorded failure, so if the same texts fail later it is reported
        // anew.
        m_failed_program_texts = CoreString();
        return;
    }
    if (repeated) return;
    m_failed_program_texts = key;
    CORE_LOG_ERROR("ImageView: failed to create GlProgram.\n");
}

bool ImageViewGlWidget::check_multitexture(const bool& perform_check)
{
    if (s_multitexture.load()) return true;
    // Without perform_check the answer is just whether an earlier check succeeded; no GL state is
    // looked at.
    if (!perform_check) return false;
    if (!GuiGlWidget::is_current_opengl_version_supported()) return false;
    // GLEW leaves these function pointers null when the driver lacks the entry points, so they are
    // tested before anything calls them.
    if (!glMultiTexCoord2dARB || !glActiveTextureARB) {
        CORE_LOG_ERROR("Required OpenGL extension 'multitexture' is not available.\n");
        return false;
    }
    // The formats of the planes, the progress texture and the LUT.
    const struct {
        GLboolean present;
        const char* name;
    } formats[] = {{GLEW_ARB_texture_rectangle, "texture_rectangle"},
                   {GLEW_ARB_texture_float, "texture_float"},
                   {GLEW_ARB_texture_rg, "texture_rg"}};
    for (const auto& format : formats) {
        if (format.present) continue;
        CORE_LOG_ERROR("Required OpenGL extension '" << format.name << "' is not available.\n");
        return false;
    }
    // Only success is remembered, and for all widgets at once. After a failure the next call with
    // perform_check tests and logs again.
    s_multitexture.store(true);
    return true;
}

void ImageViewGlWidget::create_textures()
{
    m_textures.generate();
    // Four RGBA texels, two dark and two light grey, placed diagonally to form the smallest
    // repeating checker pattern.
    static const float checker[16] = {0.3f, 0.3f, 0.3f, 1.0f, 0.5f, 0.5f, 0.5f, 1.0f,
                                      0.5f, 0.5f, 0.5f, 1.0f, 0.3f, 0.3f, 0.3f, 1.0f};
    m_textures.bind_2d(0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_FLOAT, checker);
    // Blue, green and red texels, whose centres lie at 1/6, 1/2 and 5/6. The shader scales by 2/3
    // and adds 1/6 to hit them: 0 gives blue, 0.5 gives 0.5 and so green, 1 gives 5/6 and so red.
    static const float gradient[12] = {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f};
    m_textures.bind_1d(14);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 3, 0, GL_RGBA, GL_FLOAT, gradient);
    glDisable(GL_LIGHTING);
    activate_texture_unit(0);
}

void ImageViewGlWidget::upload_lut()
{
    if (!m_lut_dirty) return;
    // Only a whole lattice: anything else would read past the array.
    const unsigned edge = m_color_converter.get_lut_3d_edge_size();
    // The edge comes from the converter as now configured, while the data is the last lattice
    // accepted, so the two can differ. In that case the dirty flag stays set and the next call
    // tries again.
    if (m_lut_data.get_count() != lut_float_count(edge)) return;
    m_textures.bind_3d(10);
    // The half-float format keeps lattice values outside 0 to 1, which a normalized format would
    // clamp.
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGB16F, GLsizei(edge), GLsizei(edge), GLsizei(edge), 0, GL_RGB, GL_FLOAT,
                 m_lut_data.get_data());
    activate_texture_unit(0);
    m_lut_dirty = false;
}

void ImageViewGlWidget::prepare_display()
{
    m_textures.bind_2d(0);
    // The textures have a single level, and GL's default minification filter expects mipmaps.
    // Without this setting the texture would be incomplete and could not be sampled properly.
    set_filters(GL_TEXTURE_2D, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    m_textures.bind_3d(10);
    set_filters(GL_TEXTURE_3D, GL_LINEAR);
    // GL repeats textures by default, which would blend the last lattice plane with the first at
    // the ends of the colour range.
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    m_textures.bind_1d(14);
    set_filters(GL_TEXTURE_1D, GL_LINEAR);
    // Heat values outside the range stay at the end colours: an average of -1 gives a coordinate
    // of -0.5, which still reads blue.
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    GlPlateImage::set_texture_parameters(m_textures, 12);
    GlPlateImage::set_texture_parameters(m_textures, 13);
    activate_texture_unit(0);

    m_program.bind();
    // If the build failed the uniforms are skipped, but the clearing and the matrices below are
    // still done. The glUniform calls act on the program in use, hence the bind before them.
    if (m_program.get_program() != 0) {
        const auto set_int = [this](const char* name, const int& value) {
            glUniform1i(m_program.get_uniform_location(name), value);
        };
        const auto set_float = [this](const char* name, const float& value) {
            glUniform1f(m_program.get_uniform_location(name), value);
        };
        // The position in this array is the texture unit, so the order is fixed: 0 checker, 1 to 4
        // low resolution, 5 to 8 full resolution, 9 progress, 10 the LUT.
        const char* const samplers[] = {"tex_checker", "tex_lor", "tex_log", "tex_lob", "tex_loa",
                                        "tex_hir",     "tex_hig", "tex_hib", "tex_hia", "progress_tex",
                                        "texocio"};
        for (int unit = 0; unit < 11; ++unit) set_int(samplers[unit], unit);
        set_int("tex_bg", 12);
        set_int("tex_fg", 13);
        set_int("tex_grad", 14);
        const bool history = m_image_view && m_image_view->is_showing_history_image();
        const bool squares = m_image_view && m_image_view->is_showing_squares();
        // A history image is never mixed with low-resolution texels, even if the widget holds
        // some.
        set_int("show_progress", m_has_low_res && !history);
        set_int("show_checker", squares && m_channel_count == 0);
        set_int("has_image", m_has_image);
        // Mode 0 is COLOR in the shader; the other modes show their values without colour
        // conversion.
        set_int("apply_color_converter", m_display_mode == 0 && m_color_converter_enabled);
        glUniform3f(m_program.get_uniform_location("bg_color"), float(m_background_color.x),
                    float(m_background_color.y), float(m_background_color.z));
        set_int("show_plates", m_show_plates);
        set_float("bg_plate_opacity", float(m_plates[0].get_opacity()));
        set_float("fg_plate_opacity", float(m_plates[1].get_opacity()));
        set_float("overscan_opacity", get_application().get_image_view_overscan_opacity());
        // Exposure counts in stops: 2 multiplies by 4, and -1 halves.
        set_float("exposure_factor", std::exp2(m_exposure));
        // The shader raises to this power, so a gamma of 2 turns 0.25 into 0.5. m_gamma must not
        // be 0 here.
        set_float("gamma_factor", 1.0f / m_gamma);
        set_int("channel_to_display", m_channel_to_display);
        set_int("channel_count", m_channel_count ? int(m_channel_count) : 3);
        // Both ranges are passed because the normalized modes choose per pixel: the low range
        // where a low-resolution texel is shown, the high range elsewhere.
        set_float("lmin_value", m_lo_buffer.get_min());
        set_float("lmax_value", m_lo_buffer.get_max());
        set_float("hmin_value", m_hi_buffer.get_min());
        set_float("hmax_value", m_hi_buffer.get_max());
        set_int("display_mode", m_display_mode);
        // The canvas bounds are moved into texel coordinates of the data window. With a data
        // window starting at x -50 and a canvas ending at 1920, the visible part runs from 50 to
        // 1970, and texels outside it count as overscan.
        glUniform4f(m_program.get_uniform_location("visible_region"), float(-m_data_window.x), float(-m_data_window.y),
                    float(m_canvas_window.z - m_data_window.x), float(m_canvas_window.w - m_data_window.y));
    }

    const RUzuzVec3<unsigned char>& clear = GuiWidget::get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BACKGROUND);
    glClearColor(float(clear.x / 255.0), float(clear.y / 255.0), float(clear.z / 255.0), 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The clear colour goes back to zero after use, so the background colour does not stay behind
    // in the context for later clears.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    // Both matrices are now identity, so ftransform passes vertices through as clip coordinates
    // unless other matrices are loaded before drawing. The modelview stack stays the current one.
    glLoadIdentity();
}

void ImageViewGlWidget::update_view_transform()
{
    CoreString display_view = m_image_view ? m_image_view->get_view_transform() : CoreString();
    // A name that the colour configuration does not know is replaced by the default display view.
    if (!ColorIO::display_view_exists(display_view)) display_view = ColorIO::get_default_display_view();
    m_color_converter.configure_for_display(ColorIO::get_default_color_space_name(), display_view);
    // Conversion is off until text and lattice have both been accepted. If either is refused, a
    // program already built is kept, and prepare_display switches off its conversion branch
    // through the uniform.
    m_color_converter_enabled = false;
    if (m_color_converter.is_enabled()) {
        // A converter whose text or whole lattice cannot be had draws
        // without colour management: a call without its function, or a
        // short LUT, would fail or read past the array at every draw.
        CoreString text;
        CoreArray<float> lut;
        if (m_color_converter.get_gpu_shader_data(text, lut) && !text.is_empty() &&
            lut.get_count() == lut_float_count(m_color_converter.get_lut_3d_edge_size())) {
            m_ocio_shader_text = text;
            m_lut_data.swap(lut);
            m_color_converter_enabled = true;
            // Without the release build_program would return early and keep the old conversion
            // text. The recorded failure is dropped too, so a failure of the new program is
            // logged.
            m_program.release();
            m_failed_program_texts = CoreString();
        }
    }
    // This only marks the lattice; it reaches the texture when upload_lut next runs.
    m_lut_dirty = true;
}
