// The converter's GPU shader compiled into a fragment program the way the
// image view builds it (no version line, OCIODisplay(c, lut), the LUT as a
// 32^3 GL_RGB16F texture on unit 10), drawn under Xvfb with Mesa's software
// OpenGL into a float target: it matches convert_pixel.
#include <cmath>

#include "color_fixture.h"
#include "qd_color/color_io_converter.h"

// X11's macros (None, Bool, ...) come after the test headers.
#include <GL/glew.h>
#include <GL/glx.h>

namespace {

constexpr int s_size = 16;  // 16 x 16 = 256 probe colours
// Any unit but 0 would do for the test itself, since unit 0 holds the probes; a sampler left at
// its default of 0 would then read the wrong texture.
constexpr GLint s_lut_unit = 10;

// Owns the connection, window and context that OpenGL calls need. The window is never mapped: it
// only gives the context a drawable, while the results go to a framebuffer object. Each failing
// step returns early and leaves m_ready false, so a test must check is_ready() before any GL call.
class GlContext {
public:
    GlContext()
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display) return;
        int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
        XVisualInfo* visual = glXChooseVisual(m_display, DefaultScreen(m_display), attributes);
        if (!visual) return;
        XSetWindowAttributes window_attributes{};
        // A window whose visual differs from its parent's needs a colormap made for that visual;
        // without one X rejects the window with a BadMatch error.
        window_attributes.colormap =
            XCreateColormap(m_display, RootWindow(m_display, visual->screen), visual->visual, AllocNone);
        m_window = XCreateWindow(m_display, RootWindow(m_display, visual->screen), 0, 0, s_size, s_size, 0, visual->depth,
                                 InputOutput, visual->visual, CWColormap, &window_attributes);
        m_context = glXCreateContext(m_display, visual, nullptr, True);
        // The visual is needed for the colormap, the window and the context, so it is released
        // only after all three have been requested.
        XFree(visual);
        if (!m_context || !glXMakeCurrent(m_display, m_window, m_context)) return;
        // GLEW looks up the entry points through the current context, so this has to follow
        // glXMakeCurrent.
        m_ready = glewInit() == GLEW_OK;
    }
    bool is_ready() const { return m_ready; }

    // One context for the program, kept to its end: the driver's own
    // allocations stay reachable instead of being reported when it unloads.
    static GlContext& get()
    {
        static GlContext* s_context = new GlContext();
        return *s_context;
    }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
    GLXContext m_context = nullptr;
    bool m_ready = false;
};

// Returns the shader's name, or 0 after appending the driver's message to log. 0 is never a valid
// shader name, so callers can test the result directly. Messages longer than the buffer are cut
// off.
GLuint compile(GLenum kind, const std::string& text, std::string& log)
{
    GLuint shader = glCreateShader(kind);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buffer[4096] = {};
        glGetShaderInfoLog(shader, sizeof(buffer), nullptr, buffer);
        log += buffer;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Draws the probes through OCIODisplay and reads the float results back.
std::vector<float> draw(const CoreString& ocio_text, const CoreArray<float>& lut, const std::vector<float>& probes,
                        std::string& log)
{
    const std::string vertex = "void main() { gl_TexCoord[0] = gl_MultiTexCoord0; gl_Position = ftransform(); }\n";
    // The converter's text goes between the sampler declarations and main, because GLSL needs
    // OCIODisplay declared before it is called. Without a version line the text compiles as GLSL
    // 1.10, which offers texture2D, gl_TexCoord and gl_FragColor.
    const std::string fragment = std::string("uniform sampler2D probes;\nuniform sampler3D texocio;\n") +
                                 ocio_text.get_data() +
                                 "\nvoid main() {\n  vec4 res = texture2D(probes, gl_TexCoord[0].st);\n"
                                 "  res = OCIODisplay( res, texocio );\n  gl_FragColor = res;\n}\n";
    const GLuint vs = compile(GL_VERTEX_SHADER, vertex, log);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment, log);
    // An empty vector stands for failure throughout this function; callers compare the size with
    // that of the probes and print log.
    if (!vs || !fs) return {};
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        log += "link failed";
        return {};
    }

    GLuint textures[3] = {};
    glGenTextures(3, textures);
    // The probes, unfiltered floats.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    // The default minifying filter expects mipmaps, and without them the texture would be
    // incomplete and sample as black. Nearest filtering also keeps neighbouring probes from
    // blending.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, s_size, s_size, 0, GL_RGBA, GL_FLOAT, probes.data());
    // The LUT as the image view uploads it.
    glActiveTexture(GL_TEXTURE0 + s_lut_unit);
    glBindTexture(GL_TEXTURE_3D, textures[1]);
    // Linear filtering does the interpolation between lattice points that the shader relies on.
    // Clamping to the edge makes colours outside the lattice take its border value instead of
    // wrapping to the opposite side.
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    const GLsizei edge = static_cast<GLsizei>(ColorIOConverter::s_lut_edge);
    // OpenGL takes the first axis as the fastest-varying one, and the array has blue fastest, so
    // the texture's s coordinate selects blue, t green and r red. The shader has to look up in
    // that order.
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGB16F, edge, edge, edge, 0, GL_RGB, GL_FLOAT, lut.get_data());
    // Back to unit 0, so that the 2D bindings below do not touch the LUT's unit.
    glActiveTexture(GL_TEXTURE0);
    // A float target.
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glBindTexture(GL_TEXTURE_2D, textures[2]);
    // A 32-bit float target stores results above 1 and below 0 unclamped; an ordinary 8-bit one
    // would cut the probes off at 1 and round the rest.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, s_size, s_size, 0, GL_RGBA, GL_FLOAT, nullptr);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[2], 0);
    // Creating the target left it bound to unit 0. The probes must be bound again, or the shader
    // would sample the very texture it draws into.
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        log += "incomplete framebuffer";
        return {};
    }
    glUseProgram(program);
    // glUniform1i acts on the program in use, so both samplers are set after glUseProgram.
    glUniform1i(glGetUniformLocation(program, "probes"), 0);
    glUniform1i(glGetUniformLocation(program, "texocio"), s_lut_unit);
    glViewport(0, 0, s_size, s_size);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Maps the unit square onto the whole viewport. With texture coordinates equal to positions,
    // each pixel centre falls on one texel centre: pixel 5 samples at 5.5/16, the middle of texel
    // 5. The bottom row reads the first row of probes, so glReadPixels returns the results in
    // probe order.
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(1, 0);
    glVertex2f(1, 0);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(0, 1);
    glEnd();
    std::vector<float> result(s_size * s_size * 4);
    glReadPixels(0, 0, s_size, s_size, GL_RGBA, GL_FLOAT, result.data());
    // The program and framebuffer are released before deletion: a program still in use would only
    // be marked for deletion.
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(3, textures);
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    if (glGetError() != GL_NO_ERROR) log += "GL error";
    return result;
}

// Linear colours over [2^-8, 16].
std::vector<float> probe_colours()
{
    std::vector<float> probes;
    for (int i = 0; i < s_size * s_size; ++i) {
        // Sixteen steps of 12/15 = 0.8 stop: column 0 gives 2^-8 and column 15 gives 2^4 = 16. Red
        // follows the column and green the row.
        const float r = std::exp2(-8.0f + 12.0f * static_cast<float>(i % 16) / 15.0f);
        const float g = std::exp2(-8.0f + 12.0f * static_cast<float>(i / 16) / 15.0f);
        // 7 and 16 share no factor, so blue visits all sixteen steps in a row in a different order
        // from red: columns 0, 1, 2, 3 take steps 0, 7, 14, 5. The channels then differ in most
        // pixels, and a swap shows.
        const float b = std::exp2(-8.0f + 12.0f * static_cast<float>((i * 7) % 16) / 15.0f);
        probes.insert(probes.end(), {r, g, b, 1.0f});
    }
    return probes;
}

// A LUT that halves its input over the probes' range [0, 16].
const char* const s_halving = "Version 1\nFrom 0 16\nLength 2\nComponents 1\n{\n 0\n 8\n}\n";

}  // namespace

// Compares two routes through one converter: the shader text and LUT drawn by OpenGL, and
// convert_pixel on the CPU. Three views are tried, two built in and one from a custom record, each
// with a tolerance fitted to how strongly its curve bends between lattice points.
TEST_F(ColorTest, TheShaderOfAConversionDrawsWhatTheProcessorComputes)
{
    GlContext& gl = GlContext::get();
    ASSERT_TRUE(gl.is_ready()) << "no OpenGL context (DISPLAY=" << (getenv("DISPLAY") ? getenv("DISPLAY") : "") << ")";
    ColorIOManager& m = start();
    ColorIOManager::ColorSpaceDef custom;
    custom.name = "halved";
    // From linear to this space the file applies forwards, so 4 becomes 2 and 16 becomes 8. That
    // makes an output linear in its input, the hardest case for a lattice spaced in stops.
    custom.lut_file = fixture("halving.spi1d", s_halving);
    custom.bit_depth = OCIO::BIT_DEPTH_F32;
    custom.allocation = OCIO::ALLOCATION_LG2;
    // For the LG2 allocation these are base-2 logarithms: the range runs from 2^-15 to 2^6 = 64
    // and so encloses the probes, which reach from 2^-8 to 16.
    custom.allocation_vars[0] = -15.0f;
    custom.allocation_vars[1] = 6.0f;
    CoreVector<ColorIOManager::ColorSpaceDef> records;
    records.add(custom);
    // Must come before the converters are configured, since the view "Orvanta.halved" exists only
    // once the record is registered.
    m.set_orvanta_config(records);

    const std::vector<float> probes = probe_colours();
    // The 32^3 lattice spans the 21 stops of linear's allocation, 0.68 of a
    // stop per cell: a log-like output (Cineon) stays within 2e-3, while
    // sRGB bends by up to 0.7% near 1 (measured 6.8e-3) and an output linear
    // in its input by up to 2.8% between lattice points (measured 2.76e-2).
    // A LUT in the wrong order or on the wrong unit misses by far more.
    const struct {
        const char* view;
        double tolerance;
    } views[] = {{"Orvanta.sRGB", 1e-2}, {"Orvanta.Cineon", 2e-3}, {"Orvanta.halved", 3e-2}};
    for (const auto& [view, tolerance] : views) {
        SCOPED_TRACE(view);
        ColorIOConverter converter;
        ASSERT_TRUE(converter.configure_for_display(CoreBasicString("Orvanta|linear"), CoreBasicString(view)));
        CoreString text;
        CoreArray<float> lut;
        ASSERT_TRUE(converter.get_gpu_shader_data(text, lut));
        // 32 x 32 x 32 lattice points with three channels each: 32768 x 3 = 98304.
        EXPECT_EQ(lut.get_count(), 98304u);
        EXPECT_NE(std::string(text.get_data()).find("vec4 OCIODisplay(vec4 inPixel, sampler3D ocio_lut3d_0Sampler)"),
                  std::string::npos);
        // The sampler must come in as a parameter: draw() puts its own uniform declarations and
        // main around this text. A version line would no longer be first there, which GLSL does
        // not allow.
        EXPECT_EQ(std::string(text.get_data()).find("uniform"), std::string::npos);
        EXPECT_EQ(std::string(text.get_data()).find("#version"), std::string::npos);
        std::string log;
        const std::vector<float> drawn = draw(text, lut, probes, log);
        ASSERT_EQ(drawn.size(), probes.size()) << log << "\n" << text.get_data();
        double worst = 0.0;
        for (int i = 0; i < s_size * s_size; ++i) {
            // A fresh copy of the probe, because convert_pixel overwrites its argument with the
            // result.
            RUzuzVec4<float> expected(probes[4 * i], probes[4 * i + 1], probes[4 * i + 2], probes[4 * i + 3]);
            ASSERT_TRUE(converter.convert_pixel(expected));
            const float want[3] = {expected.x, expected.y, expected.z};
            for (int c = 0; c < 3; ++c) {
                // Absolute error up to 1 and relative above it. A result of 8.08 for 8 counts as
                // 0.01, and 0.105 for 0.1 counts as 0.005, so dark values do not inflate the
                // error.
                const double error = std::abs(drawn[4 * i + c] - want[c]) / std::max(1.0f, std::abs(want[c]));
                worst = std::max(worst, error);
                EXPECT_LE(error, tolerance) << "probe " << i << " channel " << c << ": " << drawn[4 * i + c] << " vs " << want[c];
            }
        }
        // Stores the largest error per view in gtest's XML report, where drift towards a tolerance
        // can be seen before the test fails.
        RecordProperty(std::string("worst_") + view, std::to_string(worst));
    }
}

// Covers a conversion that needs no lookup: the shader must still accept the LUT sampler, so a
// caller can bind and call it in the same way, yet must not read from it.
TEST_F(ColorTest, AMatrixOnlyConversionCompilesWithAnUnusedSampler)
{
    ASSERT_TRUE(GlContext::get().is_ready());
    const CoreString path = fixture("matrix.ocio", R"(ocio_profile_version: 1
search_path: ""
roles: {scene_linear: lin}
displays:
  Screen:
    - !<View> {name: Scaled, colorspace: scaled}
colorspaces:
  - !<ColorSpace> {name: lin}
  - !<ColorSpace>
    name: scaled
    from_reference: !<MatrixTransform> {matrix: [2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1]}
)");
    ColorIOManager& m = start();
    // The switch and the path are both set on the application before use_file_config, which is the
    // call that makes the manager turn to the file.
    m_app->set_use_ocio_config_file(true);
    m_app->set_ocio_config_file(path);
    m.use_file_config(true);
    ColorIOConverter converter;
    ASSERT_TRUE(converter.configure("lin", "scaled"));
    CoreString text;
    CoreArray<float> lut;
    ASSERT_TRUE(converter.get_gpu_shader_data(text, lut));
    EXPECT_NE(std::string(text.get_data()).find("sampler3D ocio_lut3d_0Sampler)"), std::string::npos);
    EXPECT_EQ(std::string(text.get_data()).find("texture3D"), std::string::npos);
    // The identity lattice, red slowest and blue fastest.
    ASSERT_EQ(lut.get_count(), 98304u);
    // The value for channel c at lattice point (r, g, b) lies at 3 * (32 * (32 * r + g) + b) + c.
    // Stepping one point in blue, green or red gives indices 5, 97 and 3072, each holding 1/31.
    EXPECT_EQ(lut[3 * 1 + 2], 1.0f / 31.0f);
    EXPECT_EQ(lut[3 * 32 + 1], 1.0f / 31.0f);
    EXPECT_EQ(lut[3 * 32 * 32 + 0], 1.0f / 31.0f);
    std::string log;
    const std::vector<float> probes = probe_colours();
    const std::vector<float> drawn = draw(text, lut, probes, log);
    ASSERT_EQ(drawn.size(), probes.size()) << log;
    for (int i = 0; i < s_size * s_size; ++i) {
        // Nothing is interpolated here, so the bound is close to float precision. Red is doubled
        // and blue halved; the unequal factors would reveal swapped channels.
        EXPECT_NEAR(drawn[4 * i], 2.0f * probes[4 * i], 1e-5 * probes[4 * i] + 1e-7);
        EXPECT_NEAR(drawn[4 * i + 2], 0.5f * probes[4 * i + 2], 1e-5 * probes[4 * i + 2] + 1e-7);
    }
    // Pass-through: nothing is handed out and the array stays as it was.
    ColorIOConverter same;
    same.configure("lin", "lin");
    // Starts with three elements so that clearing it or resizing it to a full LUT would be
    // noticed.
    CoreArray<float> untouched(3);
    EXPECT_FALSE(same.get_gpu_shader_data(text, untouched));
    EXPECT_EQ(untouched.get_count(), 3u);
}
