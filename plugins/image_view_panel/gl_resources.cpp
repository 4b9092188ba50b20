/*
 * Puts shaders, float images and a plate picture on the graphics card for the image display.
 * GlProgram fills placeholders into two shader texts and has create_program compile and link them.
 * GlTexture holds one block of texture names indexed by unit, and both GlImageBuffer and
 * GlPlateImage bind through it before they specify pixels, so generate() has to come before their
 * upload(). An image buffer is one array in main memory, split into four planes that go to four
 * consecutive units. The destructors free no GL objects; release() does, and needs the context
 * current.
 */
#include "image_view_panel/gl_resources.h"

#include <GL/glew.h>

#include <cstring>
#include <new>
#include <vector>

#include "qd_appcore/app_base.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_img_files/plate_image_manager.h"

namespace {
// Start value for a minimum, and negated for a maximum, so that the first ordinary pixel replaces
// both. A range with its minimum above its maximum has therefore seen no pixel yet.
const float kRangeStart = 3.4028235e38f;

CoreString shader_log(const unsigned& shader)
{
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0) return CoreString();
    // The reported length already counts the terminator. The extra zeroed character keeps the text
    // terminated whatever the driver writes.
    std::vector<char> text(size_t(length) + 1, '\0');
    glGetShaderInfoLog(shader, length, nullptr, text.data());
    return CoreString(text.data());
}

CoreString program_log(const unsigned& program)
{
    // Has to run while the program still exists, which is why create_program fetches the log
    // before it deletes the program.
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0) return CoreString();
    std::vector<char> text(size_t(length) + 1, '\0');
    glGetProgramInfoLog(program, length, nullptr, text.data());
    return CoreString(text.data());
}

// GUI thread only, like every build.
int s_muted = 0;

int gl_limit(const GLenum& which)
{
    // A failed query leaves the variable untouched, so the caller gets 0. Both upload routines
    // treat a limit of 0 as a size that cannot be used.
    GLint value = 0;
    glGetIntegerv(which, &value);
    return value;
}
} // namespace

// ---- GlProgram -------------------------------------------------------------

void GlProgram::add_substitution(const CoreString& placeholder, const CoreString& text)
{
    m_substitutions.add(std::make_pair(placeholder, text));
}

void GlProgram::add_substitution(const CoreString& placeholder, const int& value)
{
    CoreString text;
    text += value;
    add_substitution(placeholder, text);
}

// Overwrites m_text in place and leaves the header and footer alone. Afterwards the placeholders
// are gone, so other values need a fresh text. Order matters: a later placeholder is also replaced
// inside text that an earlier one inserted.
void GlProgram::substitute(GlShaderSource& vertex, GlShaderSource& fragment) const
{
    for (unsigned i = 0; i < m_substitutions.get_count(); ++i) {
        const std::pair<CoreString, CoreString>& pair = m_substitutions[i];
        vertex.m_text.replace(pair.first, pair.second, true);
        fragment.m_text.replace(pair.first, pair.second, true);
    }
}

bool GlProgram::build(GlShaderSource& vertex, GlShaderSource& fragment)
{
    substitute(vertex, fragment);
    // The handle is simply overwritten, so no program should be held at this point. release()
    // drops the old one but also clears the substitutions, which have to be added again after it.
    m_program = create_program(vertex.m_text, fragment.m_text);
    return m_program != 0;
}

void GlProgram::bind()
{
    // Without a program the one currently in use stays in use, so drawing does not fall back to
    // fixed shading here.
    if (m_program == 0) return;
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    if (unsigned(current) != m_program) glUseProgram(m_program);
}

void GlProgram::release()
{
    if (m_program != 0) glDeleteProgram(m_program);
    m_program = 0;
    m_substitutions.clear();
    m_dirty = true;
}

// GL answers -1 for a name that is not an active uniform, which includes one the linker removed
// because the shaders do not use it.
int GlProgram::get_uniform_location(const char* name) const { return glGetUniformLocation(m_program, name); }

// ---- Free routines ---------------------------------------------------------

GlBuildMessagesMuted::GlBuildMessagesMuted() { ++s_muted; }

// A counter and not a flag, so that scopes can nest: with two alive, the end of the inner one
// takes it from 2 to 1 and messages stay muted.
GlBuildMessagesMuted::~GlBuildMessagesMuted() { --s_muted; }

bool GlBuildMessagesMuted::is_muted() { return s_muted > 0; }

// On failure the shader is deleted here and the caller must not use it again. On success it stays
// the caller's to delete.
bool compile_shader(unsigned shader, const CoreBasicString& text, const char* kind)
{
    const GLchar* source = text.get_data() ? text.get_data() : "";
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status) return true;
    // Tested before the message is built, so the driver's log is fetched only when it will be
    // printed.
    if (core_log_admits(1) && !GlBuildMessagesMuted::is_muted())
        CORE_LOG_ERROR("Failed to compile " << kind << " shader. OpenGL error log:\n" << shader_log(shader) << "\n");
    glDeleteShader(shader);
    return false;
}

unsigned create_program(const CoreBasicString& vertex_text, const CoreBasicString& fragment_text)
{
    const unsigned vertex = glCreateShader(GL_VERTEX_SHADER);
    if (!compile_shader(vertex, vertex_text, "vertex")) return 0;
    const unsigned fragment = glCreateShader(GL_FRAGMENT_SHADER);
    if (!compile_shader(fragment, fragment_text, "fragment")) {
        // The fragment shader has already been deleted by compile_shader, so only the vertex
        // shader is left to free.
        glDeleteShader(vertex);
        return 0;
    }
    const unsigned program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    GLint status = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status) {
        // GL merely marks an attached shader for deletion and keeps it until it is detached, so
        // detaching first lets both be freed now and not with the program.
        glDetachShader(program, vertex);
        glDetachShader(program, fragment);
        // Detached shaders are no longer needed by the program.
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        return program;
    }
    const bool report = core_log_admits(1) && !GlBuildMessagesMuted::is_muted();
    const CoreString message = report ? program_log(program) : CoreString();
    glDeleteProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    if (report) CORE_LOG_ERROR("Failed to link GL program. Error log:\n" << message << "\n");
    return 0;
}

// The unit constants are consecutive, so unit 3 selects GL_TEXTURE0 + 3. The unit stays active
// afterwards, and the bind methods rely on that.
void activate_texture_unit(unsigned unit) { glActiveTextureARB(GL_TEXTURE0 + unit); }

void set_tex_coord(unsigned unit, double s, double t) { glMultiTexCoord2dARB(GL_TEXTURE0 + unit, s, t); }

void set_tex_coord(unsigned unit, int s, int t) { glMultiTexCoord2iARB(GL_TEXTURE0 + unit, s, t); }

// ---- GlTexture -------------------------------------------------------------

void GlTexture::generate()
{
    // A second call would overwrite the names and leave the first set of textures with no way to
    // delete them.
    if (m_generated) return;
    glGenTextures(GLsizei(kCount), m_names);
    m_generated = true;
}

void GlTexture::release()
{
    if (m_generated) {
        glDeleteTextures(GLsizei(kCount), m_names);
        // Name 0 is GL's default texture, so a bind after release() no longer reaches a deleted
        // name.
        for (unsigned& name : m_names) name = 0;
        m_generated = false;
    }
    m_dirty = true;
}

void GlTexture::bind_1d(unsigned unit)
{
    activate_texture_unit(unit);
    glBindTexture(GL_TEXTURE_1D, get_name(unit));
}

void GlTexture::bind_2d(unsigned unit)
{
    activate_texture_unit(unit);
    glBindTexture(GL_TEXTURE_2D, get_name(unit));
}

void GlTexture::bind_3d(unsigned unit)
{
    activate_texture_unit(unit);
    glBindTexture(GL_TEXTURE_3D, get_name(unit));
}

// GL fixes a texture's target at its first bind, so a unit has to keep to one of the four bind
// methods until release(). The texture stays bound, and calls that specify it afterwards act on
// it.
void GlTexture::bind_rect(unsigned unit)
{
    activate_texture_unit(unit);
    glBindTexture(GL_TEXTURE_RECTANGLE, get_name(unit));
}

// ---- GlImageBuffer ---------------------------------------------------------

GlImageBuffer::GlImageBuffer(unsigned base_unit, const CoreString& name) : m_base_unit(base_unit), m_name(name) {}

GlImageBuffer::~GlImageBuffer() = default;

void GlImageBuffer::resize(unsigned width, unsigned height)
{
    // 64 bits: four planes of a 32768 x 32768 canvas no longer fit in 32.
    const unsigned long long count = (unsigned long long)width * height;
    const unsigned long long floats = count * 4ull;
    // Two limits: the pixel count has to fit m_pixel_count, and the byte size has to fit size_t. A
    // 65536 x 65536 canvas has 4294967296 pixels, one more than the first allows.
    if (count > 0xffffffffull || floats > (unsigned long long)(size_t(-1) / sizeof(float))) {
        CORE_LOG_ERROR("Image buffer '" << m_name << "': " << width << " x " << height << " pixels are too many.");
        m_width = m_height = m_pixel_count = 0;
        if (m_data) std::memset(m_data.get(), 0, m_capacity * sizeof(float));
        return;
    }
    // Grows only. After 100 x 100 (40000 floats), a resize to 50 x 50 uses the first 10000 and
    // keeps the capacity at 40000.
    if (floats > m_capacity) {
        std::unique_ptr<float[]> data(new (std::nothrow) float[size_t(floats)]);
        if (!data) {
            CORE_LOG_ERROR("Image buffer '" << m_name << "': out of memory for " << width << " x " << height
                                            << " pixels.");
            m_width = m_height = m_pixel_count = 0;
            if (m_data) std::memset(m_data.get(), 0, m_capacity * sizeof(float));
            return;
        }
        m_data = std::move(data);
        m_capacity = size_t(floats);
    }
    m_width = width;
    m_height = height;
    m_pixel_count = unsigned(count);
    if (m_data) std::memset(m_data.get(), 0, m_capacity * sizeof(float));
}

float* GlImageBuffer::get_plane(unsigned channel)
{
    if (!m_data || channel > 3) return nullptr;
    // The planes are packed by the current pixel count, not by the capacity. At 50 x 50 the second
    // plane starts at float 2500, so a pointer taken before a resize no longer marks the same
    // plane.
    return m_data.get() + size_t(channel) * m_pixel_count;
}

void GlImageBuffer::upload(GlTexture& textures)
{
    const int limit = gl_limit(GL_MAX_RECTANGLE_TEXTURE_SIZE);
    if (m_pixel_count > 0 && (limit <= 0 || m_width > unsigned(limit) || m_height > unsigned(limit))) {
        // Refused rather than specified from a size the card cannot hold.
        CORE_LOG_ERROR("Image buffer '" << m_name << "': " << m_width << " x " << m_height
                                        << " pixels exceed the largest rectangle texture (" << limit << ").");
        return;
    }
    // One single-channel float texture per plane, on units m_base_unit to m_base_unit + 3. An
    // empty buffer skips the size check and specifies 0 x 0 textures from a null pointer. m_dirty
    // is neither read nor cleared here, so that is left to the caller.
    for (unsigned i = 0; i < 4; ++i) {
        textures.bind_rect(m_base_unit + i);
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_R32F, GLsizei(m_width), GLsizei(m_height), 0, GL_RED, GL_FLOAT,
                     m_pixel_count ? get_plane(i) : nullptr);
    }
}

// Without a progress map it works only when a range was requested; with one it runs on each call.
// When it returns false, the old range and the request stand.
bool GlImageBuffer::compute_range(const char* progress, unsigned channel_count)
{
    if (!m_range_requested && !progress) return false;
    if (!m_data) return false;
    const float scale = 1.0f / float(channel_count ? channel_count : 3);
    const float* r = get_plane(0);
    const float* g = get_plane(1);
    const float* b = get_plane(2);
    float lo = kRangeStart, hi = -kRangeStart;
    bool any = false;
    for (unsigned i = 0; i < m_pixel_count; ++i) {
        // Only pixels marked 255 count. The cast is needed because plain char may be signed, and
        // the mark would then read as -1.
        if (progress && (unsigned char)progress[i] != 255) continue;
        // The mean of the first three planes; the fourth is not read. Values 0.2, 0.4 and 0.6 with
        // three channels give 0.4. A channel count of 0 is taken as 3.
        const float v = (r[i] + g[i] + b[i]) * scale;
        if (v < lo) lo = v;
        if (v > hi) hi = v;
        any = true;
    }
    if (progress && !any) return false;
    m_min = lo;
    m_max = hi;
    m_range_requested = false;
    return true;
}

void GlImageBuffer::extend_range(const float* planes, int pixel_count, unsigned channel_count)
{
    // Done before the arguments are checked, so a call with null planes still empties the range
    // when a reset is pending. Otherwise the range keeps widening from call to call.
    if (m_range_reset) {
        m_min = kRangeStart;
        m_max = -kRangeStart;
        m_range_reset = false;
    }
    if (!planes || pixel_count <= 0) return;
    const float scale = 1.0f / float(channel_count ? channel_count : 3);
    const size_t n = size_t(pixel_count);
    for (size_t i = 0; i < n; ++i) {
        // The input is planar with a stride of pixel_count: for 100 pixels, pixel 5 is read at 5,
        // 105 and 205. The size_t index keeps 2 * n from overflowing an int.
        const float v = (planes[i] + planes[n + i] + planes[2 * n + i]) * scale;
        if (v < m_min) m_min = v;
        if (v > m_max) m_max = v;
    }
}

// ---- GlPlateImage ----------------------------------------------------------

void GlPlateImage::set_plate(PlateImage* plate)
{
    if (plate == m_plate) return;
    m_plate = plate;
    m_dirty = true;
}

void GlPlateImage::set_opacity(double opacity)
{
    // Differences up to 1e-8 are ignored. The texture's pixels do not depend on opacity, so
    // m_dirty stays as it is.
    if (opacity - m_opacity > 1e-8 || m_opacity - opacity > 1e-8) m_opacity = opacity;
}

void GlPlateImage::set_fit_mode(int mode)
{
    if (mode != m_fit_mode) m_fit_mode = mode;
}

const char* GlPlateImage::get_fit_mode_name(int mode)
{
    switch (mode) {
    case FIT_NONE: return "None";
    case FIT_WIDTH: return "Fit Width";
    case FIT_HEIGHT: return "Fit Height";
    case FIT_FILL: return "Fill";
    case FIT_STRETCH: return "Stretch";
    default: return "Unknown Fit Mode";
    }
}

// Gives the part of the plate that the view covers, as left, bottom, right and top in texture
// coordinates. Values outside 0 to 1 lie beyond the plate's edge. Stretch, an unknown mode or a
// plate not yet loaded give the whole plate.
const RUzuzVec4<double>& GlPlateImage::compute_fit(double width, double height, double scale, double pixel_aspect)
{
    m_fit = RUzuzVec4<double>(0.0, 0.0, 1.0, 1.0);
    if (!m_plate || !m_plate->is_loaded()) return m_fit;
    const double pw = m_plate->get_width(), ph = m_plate->get_height();
    const double W = width, H = height, r = scale, s = pixel_aspect;
    auto fit_width = [&] {
        // For a 200 x 100 view, a 100 x 100 plate and factors of 1, c is 100 / (2 * 100) = 0.5.
        // The view then shows the plate's full width and its middle half, from 0.25 to 0.75.
        const double c = H / ((W / (pw * r * s)) * (ph * r));
        return RUzuzVec4<double>(0.0, (1.0 - c) / 2.0, 1.0, (1.0 - c) / 2.0 + c);
    };
    auto fit_height = [&] {
        // With the same numbers b is 200 / (1 * 100) = 2, so the range runs from -0.5 to 1.5 and
        // leaves empty bands at both sides.
        const double b = W / ((H / (ph * r)) * (pw * r * s));
        return RUzuzVec4<double>((1.0 - b) / 2.0, 0.0, (1.0 - b) / 2.0 + b, 1.0);
    };
    switch (m_fit_mode) {
    case FIT_NONE: m_fit = RUzuzVec4<double>(0.0, 0.0, W / (pw * r * s), H / (ph * r)); break;
    case FIT_WIDTH: m_fit = fit_width(); break;
    case FIT_HEIGHT: m_fit = fit_height(); break;
    // Picks the fit that leaves no bands. In that example the plate's ratio 1 exceeds the view's
    // 0.5, so its width is fitted and its height cropped.
    case FIT_FILL: m_fit = ph / pw > H / W ? fit_width() : fit_height(); break;
    default: break;
    }
    return m_fit;
}

void GlPlateImage::upload(AppBase& application, GlTexture& textures, unsigned unit)
{
    // Binds even when nothing changed, since the draw that follows needs the plate on this unit.
    textures.bind_2d(unit);
    if (!m_dirty) return;
    if (m_plate && !m_plate->is_loaded()) {
        AppProgressBar* bar = application.create_progress_bar(
            CoreString("Loading plate image file '") + m_plate->get_file_path() + "'...", false, false);
        m_plate->load(bar);
        if (bar) {
            bar->finish();
            bar->destroy();
        }
    }
    if (m_plate && m_plate->is_loaded() && m_plate->get_pixels()) {
        const int limit = gl_limit(GL_MAX_TEXTURE_SIZE);
        if (limit > 0 && m_plate->get_width() <= limit && m_plate->get_height() <= limit) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, m_plate->get_width(), m_plate->get_height(), 0, GL_RGBA,
                         GL_FLOAT, m_plate->get_pixels());
            glGenerateMipmap(GL_TEXTURE_2D);
            m_dirty = false;
            return;
        }
    }
    // No plate, one that cannot be loaded, or one beyond the card's 2D textures.
    static const float s_transparent[16] = {};
    // Four transparent pixels of four floats each. Clearing m_dirty afterwards means a failed load
    // is not tried again at each draw, only once something marks the plate dirty, such as
    // set_plate() with another plate.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 2, 2, 0, GL_RGBA, GL_FLOAT, s_transparent);
    glGenerateMipmap(GL_TEXTURE_2D);
    m_dirty = false;
}

void GlPlateImage::set_texture_parameters(GlTexture& textures, unsigned unit)
{
    textures.bind_2d(unit);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Reads the mipmaps, which is why upload() generates them for the 2 x 2 substitute as well: a
    // texture with levels missing would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    // Coordinates beyond the plate, as the fits can produce, take the border colour, which GL sets
    // to transparent black by default, and do not smear the edge pixels.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // Level 10 is the smallest one sampled. A plate 1024 pixels wide is down to one pixel there,
    // while one of 4096 still has four.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 10);
}
