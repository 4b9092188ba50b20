// The display's GL resources on a real GL context: shader and program
// failures, binding, the image planes as uploaded, and plates that load,
// fail or exceed the card's textures.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <fstream>
#include <memory>
#include <string>

#include "image_view_panel/gl_resources.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_gl/testing/gl_test_context.h"
#include "qd_img_files/plate_image_manager.h"
#include "qd_of/testing/of_test_app.h"

namespace {

// Forwards the position and the first texture coordinate through the fixed-function built-ins, so
// it compiles and links with any fragment text here that is itself valid.
const char* const kVertex = "void main() { gl_TexCoord[0] = gl_MultiTexCoord0; gl_Position = ftransform(); }";
const char* const kFragment = "uniform float gain; void main() { gl_FragColor = vec4(gain); }";
// Not GLSL in either stage, so the same text can stand in for a broken vertex shader and for a
// broken fragment shader.
const char* const kBroken = "void main() { this is not a shader }";

// Gives each test a current GL context with an empty error queue, and fails the test at its end if
// a GL error is pending, even when its own expectations held.
class GlResourcesTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(GlTestContext::make_current()) << "no GL context (is DISPLAY set?)";
        glewExperimental = GL_TRUE;
        ASSERT_EQ(glewInit(), GLenum(GLEW_OK));
        // glewInit can leave a GL error behind on some contexts. Emptying the queue here keeps
        // TearDown from blaming the test for it.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override { EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)); }

    // A plain PPM plate of the given size.
    std::string write_plate(const char* name, const int& width, const int& height)
    {
        const std::string file = temp.get_file(name);
        std::ofstream out(file);
        out << "P3\n" << width << " " << height << "\n255\n";
        for (int i = 0; i < width * height; ++i) out << "255 0 0\n";
        return file;
    }
    // Width of level 0 of the texture bound to the target on the active unit, so bind first. GL
    // reports 0 for a level that has no image; -1 remains if the query itself fails.
    static int texture_width(const GLenum& target)
    {
        GLint width = -1;
        glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &width);
        return width;
    }

    CoreTempFolder temp;
};

TEST_F(GlResourcesTest, CompileAndLinkFailuresAreLoggedOnceEach)
{
    struct Case {
        const char* vertex;
        const char* fragment;
        const char* message;  // null: builds
    };
    const Case cases[] = {
        {kBroken, kFragment, "Failed to compile vertex shader. OpenGL error log:\n"},
        // A broken vertex shader stops before the fragment one: one message.
        {kBroken, kBroken, "Failed to compile vertex shader. OpenGL error log:\n"},
        {kVertex, kBroken, "Failed to compile fragment shader. OpenGL error log:\n"},
        {kVertex, "void helper(); void main() { helper(); }", "Failed to link GL program. Error log:\n"},
        {kVertex, kFragment, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vertex + std::string(" / ") + c.fragment);
        // Captures per case, so the error count below belongs to this build alone.
        CoreLogCapture log(CoreLogHandler::LEVEL_ERROR);
        GlProgram program;
        GlShaderSource vertex, fragment;
        vertex.m_text = c.vertex;
        fragment.m_text = c.fragment;
        EXPECT_EQ(program.build(vertex, fragment), c.message == nullptr);
        const std::vector<CoreString> errors = log.get_texts(CoreLogHandler::LEVEL_ERROR);
        if (c.message) {
            ASSERT_EQ(errors.size(), 1u);
            // rfind with position 0 is a prefix test: the driver's own log follows the message and
            // differs between cards.
            EXPECT_EQ(std::string(errors[0].get_data()).rfind(c.message, 0), 0u) << errors[0].get_data();
        } else {
            EXPECT_TRUE(errors.empty());
        }
        program.release();
    }
}

TEST_F(GlResourcesTest, BindMakesTheProgramCurrentAndReleaseDeletesIt)
{
    GlProgram program;
    program.add_substitution("GAIN", CoreString("gain"));
    GlShaderSource vertex, fragment;
    vertex.m_text = kVertex;
    // The text says GAIN but the uniform is looked up as "gain" below, so the lookup succeeds just
    // when build has applied the substitution.
    fragment.m_text = "uniform float GAIN; void main() { gl_FragColor = vec4(GAIN); }";
    ASSERT_TRUE(program.build(vertex, fragment));
    // Kept aside because get_program returns 0 after the release, and the last check needs the old
    // name.
    const unsigned name = program.get_program();
    EXPECT_GE(program.get_uniform_location("gain"), 0);
    // Whatever build left current is unbound, so the query below can find the program through bind
    // alone.
    glUseProgram(0);
    program.bind();
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(unsigned(current), name);
    // GL merely marks a program for deletion while it is current, and glIsProgram would still say
    // true. It has to be unbound before the release.
    glUseProgram(0);
    program.release();
    EXPECT_EQ(program.get_program(), 0u);
    EXPECT_FALSE(glIsProgram(name));
}

TEST_F(GlResourcesTest, PlanesUploadToTheirUnitsAndOversizedBuffersAreRefused)
{
    GlTexture textures;
    textures.generate();
    GlImageBuffer buffer(5, "hi");
    buffer.resize(2, 1);
    // Each texel value is unique: plane 2 holds 20 and 21. Swapped planes or swapped pixels would
    // show up in the readback.
    for (unsigned c = 0; c < 4; ++c)
        for (unsigned i = 0; i < 2; ++i) buffer.get_plane(c)[i] = float(c * 10 + i);
    buffer.upload(textures);
    for (unsigned c = 0; c < 4; ++c) {
        // The buffer was made with unit 5, so its planes sit on units 5 to 8 in plane order.
        textures.bind_rect(5 + c);
        float texels[2] = {-1, -1};
        glGetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_RED, GL_FLOAT, texels);
        EXPECT_EQ(texels[0], float(c * 10)) << c;
        EXPECT_EQ(texels[1], float(c * 10 + 1)) << c;
    }

    GLint limit = 0;
    glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE, &limit);
    ASSERT_GT(limit, 0);
    GlImageBuffer wide(1, "lo");
    // One pixel over the limit in width but a single row high, so the buffer itself stays small
    // and resize accepts it; the refusal comes from upload.
    wide.resize(unsigned(limit) + 1, 1);
    CoreLogCapture log(CoreLogHandler::LEVEL_ERROR);
    wide.upload(textures);
    EXPECT_EQ(log.get_texts(CoreLogHandler::LEVEL_ERROR).size(), 1u);
    // Unit 1 is the first unit of the wide buffer. A width of 0 shows that no image was defined
    // there, so the refusal came before the texture was touched.
    textures.bind_rect(1);
    EXPECT_EQ(texture_width(GL_TEXTURE_RECTANGLE), 0);
    textures.release();
}

TEST_F(GlResourcesTest, PlatesUploadOnceAndUnloadableOrOversizedOnesShowTransparent)
{
    OfTestApp app;
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    ASSERT_GT(limit, 0);
    struct Case {
        const char* name;
        int width, height;  // 0: no file
        int expected_width;
    };
    const Case cases[] = {
        {"small.ppm", 3, 2, 3},
        {"missing.exr", 0, 0, 2},
        {"wide.ppm", limit + 1, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlTexture textures;
        textures.generate();
        const std::string file = c.width ? write_plate(c.name, c.width, c.height) : temp.get_file(c.name);
        PlateImage image{CoreString(file.c_str())};
        GlPlateImage plate;
        plate.set_plate(&image);
        // Counted before the upload: a load shows one progress bar, even for the missing file, and
        // the second upload must add none.
        const size_t bars = app.get_created_progress_bars().size();
        plate.upload(app, textures, 12);
        EXPECT_FALSE(plate.m_dirty);
        ASSERT_EQ(app.get_created_progress_bars().size(), bars + 1);
        EXPECT_EQ(std::string(app.get_created_progress_bars().back().text.get_data()),
                  "Loading plate image file '" + file + "'...");
        textures.bind_2d(12);
        EXPECT_EQ(texture_width(GL_TEXTURE_2D), c.expected_width);
        // Clean: the next draw only binds.
        plate.upload(app, textures, 12);
        EXPECT_EQ(app.get_created_progress_bars().size(), bars + 1);
        GlPlateImage::set_texture_parameters(textures, 12);
        GLint wrap = 0;
        // Reads the texture bound on the active unit. Clamping to the border gives samples outside
        // 0..1 the border colour instead of repeating the plate's edge pixels.
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
        EXPECT_EQ(wrap, GL_CLAMP_TO_BORDER);
        textures.release();
    }
}

} // namespace
