// GL text and the GL drawing context: shortening with a face of known
// advances, UTF-8 characters as one glyph each, the face following the
// font, and the drawing context's placements read back by GL feedback and
// pixel probes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "gui_gl_test_support.h"
#include "qd_gl/testing/gl_feedback.h"
#include "qd_gui/core/private/gui_gl_placed_glyphs.h"

namespace {

// A face whose glyphs are 10 pixels wide and whose dot is 3 ("..." 9).
void fake_advances(GuiGlWidget& widget)
{
    ASSERT_TRUE(widget.check_active_font());
    FontGlData& data = *widget.get_active_font_data();
    for (unsigned i = 0; i < 256; ++i) data.advances[i] = 10;
    data.advances[unsigned('.') + 128] = 3;
}

struct Box {
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    void add(const GlFeedbackVertex& v)
    {
        x0 = std::min(x0, v.x), y0 = std::min(y0, v.y), x1 = std::max(x1, v.x), y1 = std::max(y1, v.y);
    }
};

Box box_of(const std::vector<GlFeedbackPrimitive>& polygons, size_t first = 0, size_t count = size_t(-1))
{
    Box box;
    for (size_t i = first; i < polygons.size() && i - first < count; ++i)
        for (const GlFeedbackVertex& v : polygons[i].vertices) box.add(v);
    return box;
}

// Captures run in a context of their own (FLTK's contexts share lists and
// textures, so the widget's glyphs are there too), then the widget's context
// is current again. Its window is shown for the captures of a test and
// hidden at the test's end, so that no later test of the program finds a
// window left. (Mesa's software driver keeps a block of what feedback mode
// made when the context goes: the leak checker's list names the driver.)
class CaptureWindow : public Fl_Gl_Window {
public:
    CaptureWindow() : Fl_Gl_Window(0, 0, 16, 16, "capture") { end(); }
    void draw() override {}
};

CaptureWindow& capture_window()
{
    static CaptureWindow* window = [] {
        Fl_Group* saved = Fl_Group::current();
        Fl_Group::current(nullptr);
        auto* made = new CaptureWindow();  // kept to the end, shown while a test captures
        Fl_Group::current(saved);
        made->border(0);
        return made;
    }();
    return *window;
}

GlFeedback capture(TestGlWidget& widget, const std::function<void()>& draw, const double& extent = 64.0)
{
    CaptureWindow& window = capture_window();
    if (!window.shown()) window.show();
    window.make_current();
    GlFeedback feedback = GlFeedback::capture(draw, extent);
    widget.make_current();
    return feedback;
}

// Glyph quads come back as two triangles each.
size_t quads(const GlFeedback& feedback) { return feedback.polygons().size() / 2; }

class GuiGlTextTest : public GuiGlTest {
protected:
    TestGlWidget* widget = nullptr;
    void SetUp() override
    {
        GuiGlTest::SetUp();
        widget = new TestGlWidget(*window, 10, 10, 380, 280);
    }
    void TearDown() override
    {
        capture_window().hide();
        GuiGlTest::TearDown();
    }
};

}  // namespace

TEST_F(GuiGlTextTest, ShorteningCountsCharactersOfTheFaceAdvances)
{
    GuiFont font = widget->get_font();
    font.set_size(23);  // a face of this test's own
    widget->set_font(font);
    fake_advances(*widget);
    const std::string e = "\xc3\xa9", ri = "\xe6\x97\xa5";  // é, 日
    struct Case {
        std::string text;
        int max_width;
        GuiGlWidget::TextEllipsis ellipsis;
        std::string expected;
    } cases[] = {
        {"abcdef", 40, GuiGlWidget::TEXT_ELLIPSIS_RIGHT, "abc..."},   // 9 + 30 fits, 9 + 40 not
        {"abcdef", 40, GuiGlWidget::TEXT_ELLIPSIS_LEFT, "...def"},
        {"abcdef", 8, GuiGlWidget::TEXT_ELLIPSIS_RIGHT, ""},          // below "..."
        {"abcdef", 8, GuiGlWidget::TEXT_ELLIPSIS_LEFT, ""},
        {"abcdef", 60, GuiGlWidget::TEXT_ELLIPSIS_RIGHT, "abcdef"},   // the whole width
        {"abcdef", 500, GuiGlWidget::TEXT_ELLIPSIS_LEFT, "abcdef"},
        {"ab", 9, GuiGlWidget::TEXT_ELLIPSIS_RIGHT, "..."},
        {"a", 9, GuiGlWidget::TEXT_ELLIPSIS_LEFT, "a"},               // one character stays whole
        {e + e + e + e + e + e, 40, GuiGlWidget::TEXT_ELLIPSIS_RIGHT, e + e + e + "..."},
        {ri + "x" + ri + ri + ri + "y", 40, GuiGlWidget::TEXT_ELLIPSIS_LEFT, "..." + ri + ri + "y"},
        {"a" + ri + "bcde", 40, GuiGlWidget::TEXT_ELLIPSIS_RIGHT, "a" + ri + "b..."},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(widget->get_ellipsed_text(c.text.c_str(), c.max_width, c.ellipsis).get_data(), c.expected.c_str())
            << c.text << " " << c.max_width << " " << int(c.ellipsis);
    EXPECT_EQ(widget->get_text_width((e + ri + "z").c_str()), 30);  // three characters
}

TEST_F(GuiGlTextTest, EachCharacterIsOneGlyphAndOthersThanLatinOneTheReplacement)
{
    const std::string text = "A\xc3\xa9\xe6\x97\xa5\xf0\x9f\x99\x82\xff";  // A é 日 🙂, a lone byte
    int indices[8] = {0};
    ASSERT_EQ(GuiGlWidget::get_glyph_indices(text.data(), unsigned(text.size()), indices, 8), 5u);
    EXPECT_EQ(indices[0], 'A' + 128);
    EXPECT_EQ(indices[1], 0xe9 - 128);  // byte code 0xe9 as a signed char, + 128
    EXPECT_EQ(indices[2], '?' + 128);
    EXPECT_EQ(indices[3], '?' + 128);
    EXPECT_EQ(indices[4], 0xff - 128);  // read as Latin-1

    ASSERT_TRUE(widget->check_active_font());
    const CoreArray<int>& advances = widget->get_active_font_data()->advances;
    EXPECT_EQ(widget->get_text_width("\xc3\xa9"), advances[0xe9 - 128]);
    EXPECT_GT(advances[0xe9 - 128], 0);
    EXPECT_EQ(widget->get_text_width("\xe6\x97\xa5"), advances['?' + 128]);

    GlFeedback drawn;
    widget->paint = [&](GuiGlWidgetDc& dc) {
        drawn = capture(*widget, [&] { dc.draw_text("\xc3\xa9\xe6\x97\xa5", 0, GuiGlWidget::TEXT_ELLIPSIS_RIGHT,
                                                       GuiWidget::JUSTIFY_LEFT, 0, 1.0f, false); });
        dc.draw_text("A\xc3\xa9\xe6\x97\xa5", 20, 40, 255, 255, 255);
    };
    ASSERT_TRUE(show_and_wait(*widget));
    widget->keep_shot("gl_text_characters");
    EXPECT_EQ(quads(drawn), 2u);
    // 'é' left pixels of its own beside 'A'.
    const int a = widget->get_text_width("A");
    EXPECT_GT(widget->lit(18 + a, 20, advances[0xe9 - 128], 24), 3);
    EXPECT_EQ(widget->errors, 0);
}

TEST_F(GuiGlTextTest, TheFaceFollowsTheFontAndAFaceWithoutAtlasDrawsNothing)
{
    ASSERT_TRUE(widget->check_active_font());
    const int width12 = widget->get_text_width("Some text");
    GuiFont font = widget->get_font();
    font.set_size(20);
    widget->set_font(font);
    const int width20 = widget->get_text_width("Some text");
    ASSERT_NE(widget->get_active_font_desc(), nullptr);
    EXPECT_EQ(widget->get_active_font_desc()->size, 20);
    EXPECT_GT(width20, width12);
    font.set_size(12);
    widget->set_font(font);
    EXPECT_EQ(widget->get_text_width("Some text"), width12);
    EXPECT_EQ(widget->get_active_font_desc()->size, 12);

    // A size no atlas is made for: nothing measured, nothing drawn.
    font.set_size(0);
    widget->set_font(font);
    EXPECT_EQ(widget->get_text_width("Some text"), 0);
    EXPECT_EQ(widget->get_active_font_data(), nullptr);
    GlFeedback drawn;
    widget->paint = [&](GuiGlWidgetDc& dc) {
        drawn = capture(*widget,
            [&] { dc.draw_text("Some text", 0, GuiGlWidget::TEXT_ELLIPSIS_RIGHT, GuiWidget::JUSTIFY_LEFT, 0, 1.0f, false); });
    };
    ASSERT_TRUE(show_and_wait(*widget));
    EXPECT_EQ(quads(drawn), 0u);
    EXPECT_EQ(widget->errors, 0);
}

TEST_F(GuiGlTextTest, TheDrawingContextPlacesScalesShortensAndFramesText)
{
    GuiFont font = widget->get_font();
    font.set_size(12);
    widget->set_font(font);
    const int base = 12;
    GuiFont small = font;
    small.set_size(4);
    widget->set_font(small);
    ASSERT_TRUE(widget->check_active_font());
    const int height4 = widget->get_active_font_desc()->descent + 4;
    widget->set_font(font);

    struct Call {
        const char* what;
        CoreString text;
        int max_width;
        GuiWidget::Justify justify;
        int box_width;
        float scale;
        bool adapt;
        RUzuzVec3<int> result;
        GlFeedback feedback;
        int size_after = 0;
        GuiFont::Weight weight_after = GuiFont::WEIGHT_NORMAL;
    };
    std::vector<Call> calls = {
        {"empty", "", 0, GuiWidget::JUSTIFY_LEFT, 0, 1.0f, false, {}, {}},
        {"scale 0.25", "abc", 0, GuiWidget::JUSTIFY_LEFT, 0, 0.25f, true, {}, {}},
        {"scale 0.3", "abc", 0, GuiWidget::JUSTIFY_LEFT, 0, 0.3f, true, {}, {}},
        {"scale 2, max 100", "a long label that will not fit", 100, GuiWidget::JUSTIFY_LEFT, 0, 2.0f, true, {}, {}},
        {"centre", "abcd", 0, GuiWidget::JUSTIFY_CENTER, 101, 1.0f, false, {}, {}},
        {"negative max", "abcd", -1, GuiWidget::JUSTIFY_LEFT, 0, 1.0f, false, {}, {}},
    };
    GlFeedback plate, outline;
    GuiFont::Weight weight_after_outline = GuiFont::WEIGHT_BOLD;
    int centre_width = 0;
    int fake_height_seen = 0;
    int plate_text_width = 0;
    widget->paint = [&](GuiGlWidgetDc& dc) {
        for (Call& c : calls) {
            if (std::string(c.what) == "centre") {
                // A text 40 wide: four glyphs of the fake face.
                GuiFont fake = font;
                fake.set_size(29);
                widget->set_font(fake);
                fake_advances(*widget);
                centre_width = widget->get_text_width(c.text);
            }
            c.feedback = capture(*widget, [&] {
                glPushMatrix();
                c.result = dc.draw_text(c.text, c.max_width, GuiGlWidget::TEXT_ELLIPSIS_RIGHT, c.justify, c.box_width,
                                        c.scale, c.adapt);
                glPopMatrix();
            }, 256);
            c.size_after = widget->get_font().get_size();
            if (std::string(c.what) == "centre") widget->set_font(font);
        }
        // Window pixels in a viewport of (-256, -256, 512, 512): origin (10, 512 - 300).
        GuiFont fake = font;
        fake.set_size(29);
        widget->set_font(fake);
        fake_height_seen = fake.get_height();
        plate = capture(*widget, [&] { dc.draw_text_with_rect("abcde", 10, 300, 255, 255, 255, 0, 0, 80, 10); }, 256);
        widget->set_font(font);
        outline = capture(*widget, [&] { dc.draw_text_with_outline("ab", 10, 300, 255, 255, 255, 0, 0, 0); }, 256);
        weight_after_outline = widget->get_font().get_weight();
        // A viewport at (2, 2) of 300 x 200: text at (10, 20) starts at (10, 180).
        glViewport(2, 2, 300, 200);
        plate_text_width = widget->get_text_width("abcde");
        dc.draw_text_with_rect("abcde", 10, 20, 255, 255, 255, 0, 0, 255, 10);
    };
    ASSERT_TRUE(show_and_wait(*widget));
    widget->keep_shot("gl_dc_placements");

    const Call& empty = calls[0];
    EXPECT_EQ(empty.result, RUzuzVec3<int>(0, 0, base));
    EXPECT_EQ(quads(empty.feedback), 0u);
    const Call& tiny = calls[1];
    EXPECT_EQ(tiny.result, RUzuzVec3<int>(0, 0, 0));  // size 3
    EXPECT_EQ(quads(tiny.feedback), 0u);
    const Call& small_call = calls[2];
    EXPECT_EQ(small_call.result.z, 4);  // 3.6 rounded
    ASSERT_EQ(quads(small_call.feedback), 3u);
    const Box small_box = box_of(small_call.feedback.polygons(), 0, 2);
    EXPECT_NEAR(small_box.y1 - small_box.y0, 3.0 * height4, 1e-3);  // glyphs scaled by 12 / 4
    EXPECT_EQ(small_call.size_after, base);
    const Call& zoomed = calls[3];
    EXPECT_EQ(zoomed.result.z, 24);
    EXPECT_EQ(zoomed.size_after, base);
    const Box zoomed_box = box_of(zoomed.feedback.polygons());
    EXPECT_LE(zoomed_box.x1 - zoomed_box.x0, 100.0 + 1e-3);  // 200 pixels at 24, drawn at 0.5
    EXPECT_GT(zoomed_box.x1 - zoomed_box.x0, 80.0);
    GuiFont zoomed_font = font;
    zoomed_font.set_size(24);
    const Box first_glyph = box_of(zoomed.feedback.polygons(), 0, 2);
    EXPECT_NEAR(first_glyph.y1 - first_glyph.y0, 0.5 * (zoomed_font.get_descent() + 24), 1e-3);
    EXPECT_LT(quads(zoomed.feedback), zoomed.text.get_length());  // shortened
    const Call& centre = calls[4];
    EXPECT_EQ(centre_width, 40);
    EXPECT_NEAR(box_of(centre.feedback.polygons()).x0, 30.0, 1e-3);  // (101 - 40) / 2
    EXPECT_EQ(quads(calls[5].feedback), 0u);
    EXPECT_EQ(calls[5].result, RUzuzVec3<int>(0, 0, 0));
    EXPECT_EQ(calls[5].size_after, base);

    // The plate: from x - 6 - 10 to x + 50 + 6, one pixel below the origin
    // to the font height + 1 above it; its colour carries 0.55 alpha. The
    // text's own ortho (one unit a pixel of the 512 viewport) is followed by
    // the capture's projection, which divides by 256 again.
    ASSERT_GE(plate.polygons().size(), 2u);
    const Box plate_box = box_of(plate.polygons(), 0, 2);
    const double origin_y = 512 - 300;  // vh - y
    EXPECT_NEAR(plate_box.x0 * 256, 10 - 16, 1e-2);
    EXPECT_NEAR(plate_box.x1 * 256, 10 + 56, 1e-2);
    EXPECT_NEAR(plate_box.y0 * 256, origin_y - 1, 1e-2);
    EXPECT_NEAR(plate_box.y1 * 256, origin_y + fake_height_seen + 1, 1e-2);
    EXPECT_NEAR(plate.polygons()[0].vertices[0].color[3], 0.55f, 1e-3);
    EXPECT_EQ(weight_after_outline, GuiFont::WEIGHT_NORMAL);
    EXPECT_EQ(quads(outline), 9u * 2u);  // eight copies and the text, two glyphs each

    // Pixel probes of the plate drawn in the small viewport: origin (10, 180)
    // counted from the window's bottom, the plate from x = -6 to 66.
    const int H = widget->shot.height;
    const int row = H - 1 - (180 + 2);  // a row inside the plate, above the origin
    const int right = 10 + plate_text_width + 6;
    EXPECT_NE(widget->shot.at(5, row), 0u);  // inside, the viewport cutting its left end at 2
    EXPECT_NE(widget->shot.at(right - 1, row), 0u);
    EXPECT_EQ(widget->shot.at(right + 1, row), 0u);
    EXPECT_NE(widget->shot.at(right - 1, H - 1 - 179), 0u);  // one pixel below the origin
    EXPECT_EQ(widget->shot.at(right - 1, H - 1 - 178), 0u);
    EXPECT_EQ(widget->errors, 0);
}

// A text drawn outside a list goes to the GL as one batch of placed glyphs;
// inside a list it is its glyphs' lists. Both leave the same bytes under
// the projections and model-view matrices the node graph and the widgets
// use: pixel units, far zoomed-out areas with screen-sized labels, halves
// and fractions.
TEST_F(GuiGlTextTest, ATextSentAsOneBatchLeavesTheBytesOfItsGlyphLists)
{
    struct Case {
        const char* what;
        double left, right, bottom, top;  // the projection's area
        float x, y, scale;                // the text's place and scale in it
        const char* text;
    };
    const std::vector<Case> cases = {
        {"pixels", 0, 380, 0, 280, 10.0f, 100.0f, 1.0f, "Some text"},
        {"zoomed out", -2900, -140, -4633, -2599, -2800.0f, -3500.0f, 7.2625f, "item1234"},
        {"fractions", 0.5, 380.25, -0.75, 279.5, 13.37f, 55.5f, 1.5f, "Wavy glyphs"},
        {"halved area", -380, 380, -280, 280, -300.0f, 20.0f, 2.0f, "twice as large"},
    };
    struct Result {
        std::string batch, lists;
        bool placed = false, refused_in_list = true, refused_rotated = true;
    };
    std::vector<Result> results(cases.size());
    widget->paint = [&](GuiGlWidgetDc& dc) {
        GLint v[4];
        glGetIntegerv(GL_VIEWPORT, v);
        auto read = [&](std::string& out) {
            glFinish();
            out.assign(size_t(v[2]) * size_t(v[3]) * 3, '\0');
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(v[0], v[1], v[2], v[3], GL_RGB, GL_UNSIGNED_BYTE, &out[0]);
            glClear(GL_COLOR_BUFFER_BIT);
        };
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glOrtho(c.left, c.right, c.bottom, c.top, -1.0, 1.0);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            glTranslatef(c.x, c.y, 0.0f);
            glScalef(c.scale, c.scale, 1.0f);
            glColor4ub(230, 200, 120, 200);
            auto text = [&] {
                dc.draw_text(c.text, 0, GuiGlWidget::TEXT_ELLIPSIS_RIGHT, GuiWidget::JUSTIFY_LEFT, 0, 1.0f, false);
            };
            text();
            read(results[i].batch);
            const GLuint list = glGenLists(1);
            glNewList(list, GL_COMPILE);
            text();
            glEndList();
            glCallList(list);
            glDeleteLists(list, 1);
            read(results[i].lists);
            // The batch is taken only where it gives the GL's own placement.
            const GuiFont::FontDesc& face = *widget->get_active_font_desc();
            const FontGlData& data = *widget->get_active_font_data();
            int glyphs[3];
            const unsigned n = GuiGlWidget::get_glyph_indices("abc", 3, glyphs, 3);
            results[i].placed = GuiGlPlacedGlyphs::draw(face, data, glyphs, n);
            glNewList(list, GL_COMPILE);
            results[i].refused_in_list = !GuiGlPlacedGlyphs::draw(face, data, glyphs, n);
            glEndList();
            glDeleteLists(list, 1);
            glRotatef(30.0f, 0.0f, 0.0f, 1.0f);
            results[i].refused_rotated = !GuiGlPlacedGlyphs::draw(face, data, glyphs, n);
            glClear(GL_COLOR_BUFFER_BIT);
        }
    };
    ASSERT_TRUE(show_and_wait(*widget));
    for (size_t i = 0; i < cases.size(); ++i) {
        const Result& r = results[i];
        SCOPED_TRACE(cases[i].what);
        EXPECT_TRUE(r.placed);
        EXPECT_TRUE(r.refused_in_list);
        EXPECT_TRUE(r.refused_rotated);
        ASSERT_EQ(r.batch.size(), r.lists.size());
        EXPECT_GT(size_t(std::count_if(r.lists.begin(), r.lists.end(), [](char b) { return b != 0; })), 50u);
        EXPECT_TRUE(r.batch == r.lists);
    }
    EXPECT_EQ(widget->errors, 0);
}
