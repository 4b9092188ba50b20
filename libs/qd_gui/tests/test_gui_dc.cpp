// The drawing context: the text length rule, lines, frames, texts in boxes,
// shortened texts and icons beside texts, read back from the X server.
#include <gtest/gtest.h>

#include <FL/x.H>

#include <cstdlib>
#include <string>
#include <vector>

#include "gui_draw_test_support.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/private/gui_text_cut.h"

namespace {

// Joins runs of 'a' with newlines, so {10, 1500, 10} gives 10 + 1 + 1500 + 1 + 10 = 1522 bytes.
// The newline is added only once the text is non-empty, so a leading length of 0 would leave no
// empty first line.
std::string lines(std::initializer_list<int> lengths)
{
    std::string text;
    for (int n : lengths) {
        if (!text.empty()) text += '\n';
        text.append(size_t(n), 'a');
    }
    return text;
}

// Gives each test a 400 x 300 window and a way to paint into it and read the result back, so tests
// check real pixels at window coordinates.
class GuiDcTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the window is built on app().
        GuiAppTest::SetUp();
        window = new TestWindow(app(), 40, 40, 400, 300);
    }
    void TearDown() override
    {
        // The window goes before the base tears down what it was built on. The pointer is still
        // null if set-up ended before the window was made.
        if (window) window->destroy();
        GuiAppTest::TearDown();
    }
    // Shows the window with one widget covering it and captures it.
    GuiTestCapture draw(std::function<void(GuiWidgetDc&)> paint, const char* name)
    {
        // The paint function runs while the loop below is pumped, not on this line. Variables it
        // captures by reference, such as result flags, hold their values only once draw() has
        // returned.
        DrawnWidget* widget = new DrawnWidget(*window, 0, 0, 400, 300, std::move(paint));
        window->show();
        // EXPECT rather than ASSERT, since the fatal form needs a function returning void. Callers
        // therefore check the capture's width themselves before reading pixels.
        EXPECT_TRUE(pump_until([&] { return widget->draws > 0; }));
        GuiTestCapture shot = gui_test_capture(*window->fl_window());
        // With QD_GUI_TEST_SHOTS set to a folder, every capture is also written there as a PNG,
        // whether the test passes or not.
        if (const char* folder = std::getenv("QD_GUI_TEST_SHOTS")) shot.write_png(std::string(folder) + "/" + name + ".png");
        return shot;
    }
    TestWindow* window = nullptr;
};

}  // namespace

TEST(GuiTextCut, LongLinesAreCutAt1024CharactersAndCutsNeverSplitACharacter)
{
    const std::string e_acute = "\xc3\xa9";      // 2 bytes
    const std::string euro = "\xe2\x82\xac";     // 3 bytes
    // The expected value counts bytes from the start of the text, newlines included. The limit
    // holds per line, not for the whole: three lines of 1000 stay whole at 3002, while 10/1500/10
    // ends 1024 bytes into its second line and drops the third. A character crossing the limit is
    // left out entirely: after 1022 ASCII bytes a 3-byte character would end at 1025, so the cut
    // moves back to 1022, but after 1021 it ends exactly at 1024 and stays.
    struct Case {
        const char* what;
        std::string text;
        unsigned expected;
    } cases[] = {
        {"1024 whole", std::string(1024, 'a'), 1024},
        {"short lines whole", lines({1000, 1000, 1000}), 3002},
        {"one line of 2000", std::string(2000, 'a'), 1024},
        {"10/1500/10", lines({10, 1500, 10}), 11 + 1024},
        {"10/2989", lines({10, 2989}), 10},
        // 1023 ASCII bytes then a 2-byte character across the cut.
        {"cut inside a 2-byte sequence", std::string(1023, 'a') + e_acute + std::string(500, 'b'), 1023},
        {"cut inside a 3-byte sequence", std::string(1022, 'a') + euro + std::string(500, 'b'), 1022},
        {"cut inside the second line", lines({10}) + "\n" + std::string(1023, 'a') + euro + std::string(10, 'b') +
                                            "\nc",
         11 + 1023},
        {"cut after a whole sequence", std::string(1021, 'a') + euro + std::string(500, 'b'), 1024},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gui_text_draw_length(c.text.c_str(), unsigned(c.text.size())), c.expected) << c.what;
}

TEST_F(GuiDcTest, LinesAndRoundFramesDrawTheirPixels)
{
    // Named variables rather than constants in the calls, so the end of the test can check that
    // drawing left them unchanged.
    GuiWidget::Roundness left = GuiWidget::ROUNDNESS_LEFT;
    GuiWidget::Roundness none = GuiWidget::ROUNDNESS_NONE;
    const GuiTestCapture shot = draw(
        [&](GuiWidgetDc& dc) {
            dc.draw_line(10, 10, 10, 10, 255, 255, 255, GuiWidgetDc::LINE_STYLE_SOLID);
            dc.draw_round_frame(20, 20, 10, 6, 255, 0, 0);
            dc.draw_round_frame(left, 40, 20, 10, 6, 0, 255, 0);
            dc.draw_round_frame(none, 60, 20, 10, 6, 0, 0, 255);
            dc.draw_round_framef(80, 20, 10, 6, 255, 255, 0, 0, 255, 255);
        },
        "dc_frames");
    // The checks below use fixed window coordinates, so a capture of another width ends the test
    // here.
    ASSERT_EQ(shot.width, 400);
    // One pixel for equal ends.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The searched area stops at 17, short of the frames that start at 20. The bounds are
    // inclusive, so a single pixel gives equal minimum and maximum.
    ASSERT_TRUE(lit_bounds(shot, 0, 0, 18, 18, x0, y0, x1, y1));
    EXPECT_EQ(x0, 10);
    EXPECT_EQ(x1, 10);
    EXPECT_EQ(y0, 10);
    EXPECT_EQ(y1, 10);
    // All corners cut: top edge x + 2 .. x + 7, left edge y + 2 .. y + 3,
    // the corner pixels one step in.
    const uint32_t red = 0xff0000;
    // The frame covers x 20 to 29 and y 20 to 25. Each loop also demands black at the cut ends, so
    // an edge drawn too long fails as well as one too short.
    for (int x = 20; x < 30; ++x) EXPECT_EQ(shot.at(x, 20), x >= 22 && x <= 27 ? red : 0u) << "top at " << x;
    for (int y = 20; y < 26; ++y) EXPECT_EQ(shot.at(20, y), y >= 22 && y <= 23 ? red : 0u) << "left at " << y;
    EXPECT_EQ(shot.at(21, 21), red);
    EXPECT_EQ(shot.at(28, 21), red);
    EXPECT_EQ(shot.at(21, 24), red);
    EXPECT_EQ(shot.at(28, 24), red);
    // Just inside the cut corner: an unfilled frame must leave its interior black.
    EXPECT_EQ(shot.at(22, 22), 0u);
    // ROUNDNESS_LEFT: left corners cut, right corners square.
    const uint32_t green = 0x00ff00;
    EXPECT_EQ(shot.at(40, 20), 0u);
    EXPECT_EQ(shot.at(41, 21), green);
    EXPECT_EQ(shot.at(40, 25), 0u);
    EXPECT_EQ(shot.at(41, 24), green);
    EXPECT_EQ(shot.at(49, 20), green);
    EXPECT_EQ(shot.at(48, 20), green);
    EXPECT_EQ(shot.at(49, 21), green);
    EXPECT_EQ(shot.at(49, 25), green);
    EXPECT_EQ(shot.at(48, 25), green);
    // A cut top right corner would put its pixel here, as at (28, 21) in the red frame, so black
    // shows that the corner is really square.
    EXPECT_EQ(shot.at(48, 21), 0u);
    // ROUNDNESS_NONE: every corner square.
    const uint32_t blue = 0x0000ff;
    for (const auto& p : {std::pair{60, 20}, {61, 20}, {60, 21}, {69, 20}, {69, 21}, {60, 25}, {61, 25}, {69, 25}})
        EXPECT_EQ(shot.at(p.first, p.second), blue) << p.first << "," << p.second;
    EXPECT_EQ(shot.at(61, 21), 0u);
    EXPECT_EQ(left, GuiWidget::ROUNDNESS_LEFT);
    EXPECT_EQ(none, GuiWidget::ROUNDNESS_NONE);
    // Filled: the inside in the fill colour, the frame's corners cut.
    EXPECT_EQ(shot.at(85, 23), 0x00ffffu);
    // This pixel lies inside the fill, which starts one pixel in from the frame. Yellow here means
    // the frame's corner is drawn over the fill, so the fill has to come first.
    EXPECT_EQ(shot.at(81, 21), 0xffff00u);
    EXPECT_EQ(shot.at(80, 20), 0u);
    EXPECT_EQ(shot.at(84, 20), 0xffff00u);
    if (HasFailure()) shot.write_png(::testing::TempDir() + "dc_frames_failed.png");
}

TEST_F(GuiDcTest, TextsInBoxesAreJustifiedAndShortenedWithAnEllipsis)
{
    const CoreString wide = "WWWWWWWWWW";
    const CoreString long_text = "abcdefghijklmnopqrstuvwxyz";
    const CoreString centred = "Centre";
    int ww = 0, wh = 0, cw = 0, ch = 0;
    GuiFont font;
    // The box for row 1 is exactly two W wide, so it follows the font in use and a third W is sure
    // to overflow.
    font.get_text_size("WW", ww, wh);
    font.get_text_size(centred, cw, ch);
    // Each flag starts at the opposite of the value expected, so a paint function that never ran
    // cannot pass.
    bool shortened_all = false, shortened_none = true, kept_end = false;
    const GuiTestCapture shot = draw(
        [&](GuiWidgetDc& dc) {
            // Row 1: the first three characters overflow: "..." alone.
            shortened_all = dc.draw_text_clampable(wide, 10, 10, ww, 20, 255, 255, 255, true, false, false);
            // A reference drawn 100 pixels to the right in a box of the same size. Comparing the
            // two areas avoids any fixed knowledge of the font's pixels.
            dc.draw_text("...", 110, 10, ww, 20, 255, 255, 255, GuiWidget::JUSTIFY_LEFT);
            // Row 2: clamp off, too wide: right-justified, end visible.
            shortened_none = dc.draw_text_clampable(long_text, 10, 40, 60, 20, 255, 255, 255, false, false, false);
            dc.draw_text(long_text, 110, 40, 60, 20, 255, 255, 255, GuiWidget::JUSTIFY_RIGHT);
            // Row 3: centred at x = 0 in a box of 100.
            dc.draw_text(centred, 0, 70, 100, 20, 255, 255, 255, GuiWidget::JUSTIFY_CENTER);
            // The reference is placed by hand with the left-over width halved and rounded down: a
            // text 41 wide would start at 200 + 29.
            dc.draw_text(centred, 200 + ((100 - cw) >> 1), 70, 100, 20, 255, 255, 255, GuiWidget::JUSTIFY_LEFT);
            // Row 4: keep the end: "..." then the last characters.
            kept_end = dc.draw_text_clampable(long_text, 10, 100, 80, 20, 255, 255, 255, true, true, false);
            // Row 5: an unknown justify value draws nothing.
            dc.draw_text(centred, 10, 130, 100, 20, 255, 255, 255, GuiWidget::Justify(7));
            // Row 6: a multibyte text shortened: whole characters only.
            dc.draw_text_clampable("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 10, 160, 30, 20,
                                   255, 255, 255, true, false, false);
        },
        "dc_texts");
    ASSERT_EQ(shot.width, 400);
    EXPECT_TRUE(shortened_all);
    EXPECT_FALSE(shortened_none);
    EXPECT_TRUE(kept_end);
    EXPECT_TRUE(same_pixels(shot, 10, 10, 110, 10, ww, 20));
    EXPECT_TRUE(same_pixels(shot, 10, 40, 110, 40, 60, 20));
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0, bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
    // Rows are compared by their lit bounds relative to each box, 0 and 200, so a centring error
    // of one pixel shows.
    ASSERT_TRUE(lit_bounds(shot, 0, 70, 100, 20, x0, y0, x1, y1));
    ASSERT_TRUE(lit_bounds(shot, 200, 70, 100, 20, bx0, by0, bx1, by1));
    EXPECT_EQ(x0 - 0, bx0 - 200);
    EXPECT_EQ(y0, by0);
    // Shortened texts stay inside their boxes.
    ASSERT_TRUE(lit_bounds(shot, 0, 95, 400, 30, x0, y0, x1, y1));
    EXPECT_GE(x0, 10);
    // The box starts at 10 and is 80 wide, so its last column is 89. The search spans the full
    // window width to catch anything that spills out.
    EXPECT_LE(x1, 89);
    EXPECT_FALSE(lit_bounds(shot, 0, 128, 400, 24, x0, y0, x1, y1));
    ASSERT_TRUE(lit_bounds(shot, 0, 155, 400, 30, x0, y0, x1, y1));
    // Last column of the box: 10 + 30 - 1.
    EXPECT_LE(x1, 39);
    if (HasFailure()) shot.write_png(::testing::TempDir() + "dc_texts_failed.png");
}

TEST_F(GuiDcTest, AnIconBesideATextAndWrappedTextsStayInTheirBoxes)
{
    unsigned char red[6 * 6 * 4];
    // Opaque red in all 36 pixels, so the icon can be told from the white text by colour.
    for (int i = 0; i < 36; ++i) red[i * 4] = 255, red[i * 4 + 1] = 0, red[i * 4 + 2] = 0, red[i * 4 + 3] = 255;
    const GuiImage image(red, 6, 6, 4);
    int tw = 0, th = 0;
    GuiFont font;
    font.get_text_size("Icon", tw, th);
    const GuiTestCapture shot = draw(
        [&](GuiWidgetDc& dc) {
            dc.draw_icon_text(image, "Icon", 10, 10, 100, 20, 255, 255, 255, GuiWidget::JUSTIFY_LEFT,
                              GuiWidget::ICON_POSITION_LEFT, true, false);
            dc.draw_icon_text(image, "Icon", 10, 40, 100, 20, 255, 255, 255, GuiWidget::JUSTIFY_RIGHT,
                              GuiWidget::ICON_POSITION_RIGHT, true, false);
            dc.draw_icon_text(image, "Icon", 10, 70, 100, 20, 255, 255, 255, GuiWidget::JUSTIFY_LEFT,
                              GuiWidget::ICON_POSITION_LEFT, false, false);
            dc.draw_wrapped_text("one two three four five six seven eight nine ten", 200, 10, 80, 60, 255, 255, 255);
        },
        "dc_icons");
    ASSERT_EQ(shot.width, 400);
    // Left/left: the image at x, centred vertically: py = 10 + 10 - 3.
    EXPECT_EQ(shot.at(10, 17), 0xff0000u);
    // The opposite corner: 6 pixels from (10, 17) end at (15, 22).
    EXPECT_EQ(shot.at(15, 22), 0xff0000u);
    EXPECT_EQ(shot.at(10, 16), 0u);
    // Right/right: the image at the right edge, x + w - pw.
    EXPECT_EQ(shot.at(104, 47), 0xff0000u);
    EXPECT_EQ(shot.at(109, 52), 0xff0000u);
    // Only red is ruled out, because the white text may reach the column beside the image.
    EXPECT_EQ(shot.at(103, 47) == 0xff0000u, false);
    // Disabled: grey trunc(255 / 3 + 0.5) = 85 at a third of the alpha.
    const uint32_t disabled = shot.at(12, 79);
    EXPECT_EQ(disabled >> 16, (disabled >> 8) & 0xff);
    EXPECT_LT(disabled >> 16, 0x40u);
    EXPECT_GT(disabled >> 16, 0u);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_TRUE(lit_bounds(shot, 190, 0, 210, 100, x0, y0, x1, y1));
    // The box covers x 200 to 279 and y 10 to 69, and the search starts 10 pixels left of it so
    // that an overrun on that side is seen too.
    EXPECT_GE(x0, 200);
    EXPECT_LE(x1, 279);
    EXPECT_GT(y1 - y0, 20);  // wrapped into several lines
    EXPECT_LE(y1, 69);
    if (HasFailure()) shot.write_png(::testing::TempDir() + "dc_icons_failed.png");
}

namespace {
// A context that records the lines and rectangles drawn and leaves pixels
// to the base context.
class LinesDc : public GuiWidgetDc {
public:
    explicit LinesDc(GuiWidget& widget) : GuiWidgetDc(widget) {}
    // Stores "x1,y1-x2,y2" without calling the base, so it works with no graphics context. Colour
    // and line style are not recorded, so a test on the list proves geometry and order only.
    void draw_line(const int& x1, const int& y1, const int& x2, const int& y2, const unsigned char&,
                   const unsigned char&, const unsigned char&, LineStyle) override
    {
        ops.push_back(std::to_string(x1) + "," + std::to_string(y1) + "-" + std::to_string(x2) + "," +
                      std::to_string(y2));
    }
    void draw_rectf(const int& x, const int& y, const int& w, const int& h, const unsigned char&,
                    const unsigned char&, const unsigned char&) override
    {
        ops.push_back("fill " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
                      std::to_string(h));
    }
    // In call order; a test clears it between two drawings.
    std::vector<std::string> ops;
};

// FLTK as before the first drawing pass: no graphics context.
class NoDrawTarget {
public:
    // fl_gc is a global of FLTK, so the old value is kept and put back on leaving the scope, even
    // when an assertion returns early. Otherwise later tests would find it null.
    NoDrawTarget() : m_gc(fl_gc) { fl_gc = nullptr; }
    ~NoDrawTarget() { fl_gc = m_gc; }
    // A copy would put the context back a second time, possibly after it had changed.
    NoDrawTarget(const NoDrawTarget&) = delete;
    NoDrawTarget& operator=(const NoDrawTarget&) = delete;

private:
    GC m_gc;
};
}  // namespace

// Outside a drawing pass there is nothing to draw into: pixels, images and
// the base context's own operations draw nothing (they wrote through
// FLTK's null context), and what a context records stays whole.
TEST_F(GuiDcTest, OutsideADrawingPassPixelsAndImagesDrawNothing)
{
    RecordingWidget* outside = new RecordingWidget(app(), 0, 0, 10, 10);  // in no window
    unsigned char rgba[6 * 6 * 4] = {};
    unsigned char rgb[6 * 6 * 3] = {};
    const GuiImage with_alpha(rgba, 6, 6, 4), plain(rgb, 6, 6, 3);
    // Taken before any drawing, to be compared once all draw calls have been made.
    const unsigned long long sizes[2] = {with_alpha.get_memory_size(), plain.get_memory_size()};
    {
        // Declared before the contexts, so it is destroyed after them and fl_gc stays null for
        // their whole life.
        NoDrawTarget none;
        LinesDc dc(*outside);
        dc.draw_round_framef(20, 20, 10, 6, 255, 0, 0, 0, 0, 255);
        // For x 20, w 10 the edges run from x + 2 to x + w - 3, which is 22 to 27. The fill comes
        // first, inset by one pixel. The four corner pixels do not pass through the overridden
        // methods and so are absent from the list.
        EXPECT_EQ(dc.ops, (std::vector<std::string>{"fill 21,21 8x4", "22,20-27,20", "22,25-27,25", "20,22-20,23",
                                                    "29,22-29,23"}));
        dc.ops.clear();
        dc.draw_round_frame(GuiWidget::ROUNDNESS_TOP_LEFT, 20, 20, 10, 6, 255, 0, 0);
        // The same four edges, then two short lines for each square corner: top right, bottom
        // left, bottom right. The top left, being cut, adds none.
        EXPECT_EQ(dc.ops, (std::vector<std::string>{"22,20-27,20", "22,25-27,25", "20,22-20,23", "29,22-29,23",
                                                    "28,20-29,20", "29,20-29,21", "20,24-20,25", "20,25-21,25",
                                                    "29,24-29,25", "28,25-29,25"}));
        // The real drawing methods this time. Apart from the clamp result, the check is that every
        // call returns with fl_gc null.
        GuiWidgetDc base(*outside);
        base.draw_pixel(1, 1, 255, 0, 0);
        base.draw_line(0, 0, 5, 5, 255, 0, 0, GuiWidgetDc::LINE_STYLE_SOLID);
        base.draw_rect(0, 0, 5, 5, 255, 0, 0);
        base.draw_rectf(0, 0, 5, 5, 255, 0, 0);
        base.draw_text("text", 0, 10, 255, 0, 0);
        base.draw_text("text", 0, 0, 50, 20, 255, 0, 0, GuiWidget::JUSTIFY_LEFT);
        // False because the text fits a box 500 wide, so nothing had to be shortened.
        EXPECT_FALSE(base.draw_text_clampable("text", 0, 0, 500, 20, 255, 0, 0, true, false, false));
        base.draw_wrapped_text("a wrapped text", 0, 0, 20, 40, 255, 0, 0);
        base.draw_icon_text(plain, "icon", 0, 0, 50, 20, 255, 0, 0, GuiWidget::JUSTIFY_LEFT,
                            GuiWidget::ICON_POSITION_LEFT, false, false);
        // Both pixel layouts, with and without an alpha channel, go through every way of drawing
        // an image.
        for (const GuiImage* image : {&with_alpha, &plain}) {
            image->draw(0, 0);
            image->draw(false, 0, 0, false);
            image->draw_highlight(0, 0);
            image->draw_hidden(0, 0);
        }
    }
    // No look was derived for a draw that could not happen.
    EXPECT_EQ(with_alpha.get_memory_size(), sizes[0]);
    EXPECT_EQ(plain.get_memory_size(), sizes[1]);
    // Destroyed only after the block, since both contexts were built on this widget.
    outside->destroy();
}
