// Images, their derived looks and conversions; icons and the built-in
// pictures, drawn into a window and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "gui_draw_test_support.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/core/private/gui_image_looks.h"
#include "qd_color/color_io.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"

namespace {

typedef std::vector<int> Px;

Px pixel(const GuiImage& image, const unsigned& i)
{
    const unsigned char* p = image.get_data() + i * image.get_depth();
    Px out(p, p + image.get_depth());
    return out;
}

}  // namespace

// The looks are derived on first draw; the test draws them into a window
// and reads the pixels back, so it runs with the application fixture.
class GuiImageTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        window = new TestWindow(app(), 40, 40, 600, 400);
    }
    void TearDown() override
    {
        if (window) window->destroy();
        GuiAppTest::TearDown();
    }
    GuiTestCapture draw(std::function<void(GuiWidgetDc&)> paint, const char* name)
    {
        DrawnWidget* widget = new DrawnWidget(*window, 0, 0, 600, 400, std::move(paint));
        window->show();
        EXPECT_TRUE(pump_until([&] { return widget->draws > 0; }));
        GuiTestCapture shot = gui_test_capture(*window->fl_window());
        if (const char* folder = std::getenv("QD_GUI_TEST_SHOTS")) shot.write_png(std::string(folder) + "/" + name + ".png");
        return shot;
    }
    TestWindow* window = nullptr;
};

TEST(GuiImagePixels, SourcesDepthsAndTintsGiveTheirPixels)
{
    const unsigned char grey_alpha[2] = {90, 200};
    const unsigned char grey[1] = {90};
    const GuiImage two(grey_alpha, 1, 1, 2);
    const GuiImage one(grey, 1, 1, 1);
    EXPECT_EQ(two.get_depth(), 4u);
    EXPECT_EQ(pixel(two, 0), (Px{90, 90, 90, 200}));
    EXPECT_EQ(one.get_depth(), 3u);
    EXPECT_EQ(pixel(one, 0), (Px{90, 90, 90}));
    struct Depth {
        unsigned asked, stored;
    } depths[] = {{0, 3}, {1, 3}, {2, 4}, {3, 3}, {4, 4}, {7, 4}};
    for (const Depth& d : depths) EXPECT_EQ(GuiImage(4, 4, d.asked).get_depth(), d.stored) << d.asked;
    // A depth the pixel constructor cannot read gives no pixels.
    const unsigned char many[7] = {1, 2, 3, 4, 5, 6, 7};
    GuiImage seven(many, 1, 1, 7);
    EXPECT_EQ(seven.get_depth(), 4u);
    EXPECT_EQ(pixel(seven, 0), (Px{0, 0, 0, 0}));  // allocated on request, zero

    // set_data with raw grey pixels converts as the constructor does.
    GuiImage raw;
    raw.set_data(grey_alpha, 1, 1, 2);
    EXPECT_EQ(raw.get_depth(), 4u);
    EXPECT_EQ(pixel(raw, 0), (Px{90, 90, 90, 200}));
    raw.set_data(grey, 1, 1, 1);
    EXPECT_EQ(pixel(raw, 0), (Px{90, 90, 90}));

    const unsigned char grey200[8] = {200, 200, 200, 7, 10, 20, 30, 9};
    GuiImage tinted(grey200, 2, 1, 4);
    tinted.modulate(255, 255, 255);
    EXPECT_EQ(pixel(tinted, 0), (Px{200, 200, 200, 7}));
    tinted.modulate(128, 0, 255);
    EXPECT_EQ(pixel(tinted, 0), (Px{100, 0, 200, 7}));
    tinted.fill(1, 2, 3);
    EXPECT_EQ(pixel(tinted, 1), (Px{1, 2, 3, 9}));
    const GuiImage copy(tinted);
    EXPECT_EQ(pixel(copy, 1), (Px{1, 2, 3, 9}));
    EXPECT_NE(copy.get_data(), tinted.get_data());

    // No pixels: nothing changes, nothing breaks.
    GuiImage empty;
    empty.fill(1, 2, 3);
    empty.modulate(1, 2, 3);
    empty.update();
    EXPECT_EQ(empty.get_width(), 0u);
}

TEST(GuiImageLooks, EveryValueFollowsTheLooksRulesInBothDepths)
{
    // Every value of every channel, in runs whose lengths leave every
    // remainder of the four-pixel steps; the rules as written for people.
    for (const unsigned depth : {3u, 4u}) {
        for (const size_t count : {size_t(1), size_t(2), size_t(3), size_t(5), size_t(256), size_t(263)}) {
            std::vector<unsigned char> in(count * depth);
            for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<unsigned char>(i * 97 + i / 256 + count);
            if (count == 256)
                for (size_t i = 0; i < count; ++i) in[i * depth + depth - 1] = static_cast<unsigned char>(i);
            std::vector<unsigned char> out(count * 4);
            for (int look = 0; look < 3; ++look) {
                gui_image_derive_look(look, in.data(), depth, out.data(), count);
                for (size_t i = 0; i < count; ++i) {
                    const unsigned char* p = &in[i * depth];
                    const int a = depth == 4 ? p[3] : 255;
                    int want[4];
                    if (look == 0) {
                        const int grey = int(std::trunc((p[0] + p[1] + p[2]) * 0.33333333333 + 0.5));
                        want[0] = want[1] = want[2] = grey;
                        want[3] = depth == 4 ? int(std::trunc(a * 0.33333333333)) : 128;
                    } else if (look == 1) {
                        want[0] = p[0], want[1] = p[1], want[2] = p[2];
                        want[3] = depth == 4 ? a / 6 : 85;
                    } else {
                        for (int c = 0; c < 3; ++c) want[c] = depth == 4 ? (p[c] < 216 ? p[c] + 40 : 255) : p[c];
                        want[3] = a;
                    }
                    for (int c = 0; c < 4; ++c)
                        ASSERT_EQ(int(out[i * 4 + c]), want[c])
                            << "look " << look << " depth " << depth << " pixel " << i << " channel " << c;
                }
            }
        }
    }
    // The grey sums span 0 to 765 in a four-channel run.
    std::vector<unsigned char> in(766 * 4), out(766 * 4);
    for (int s = 0; s < 766; ++s) {
        in[s * 4] = static_cast<unsigned char>(s / 3), in[s * 4 + 1] = static_cast<unsigned char>((s + 1) / 3);
        in[s * 4 + 2] = static_cast<unsigned char>((s + 2) / 3), in[s * 4 + 3] = 255;
    }
    gui_image_derive_look(0, in.data(), 4, out.data(), 766);
    for (int s = 0; s < 766; ++s) ASSERT_EQ(int(out[s * 4]), int(std::trunc(s * 0.33333333333 + 0.5))) << s;
}

TEST_F(GuiImageTest, TheDerivedLooksFollowTheirRulesAndTheLastPixels)
{
    // Each image is one pixel drawn at a place of its own over black; a
    // look's colour c at alpha a reads back as c * a / 255.
    // 8 x 8 images of one colour.
    auto solid = [](std::initializer_list<unsigned char> px) {
        std::vector<unsigned char> out;
        for (int i = 0; i < 64; ++i) out.insert(out.end(), px);
        return out;
    };
    const std::vector<unsigned char> rgb = solid({10, 20, 31}), rgba = solid({10, 20, 31, 255});
    const std::vector<unsigned char> hl4 = solid({215, 216, 0, 77}), hl3 = solid({215, 216, 0});
    const std::vector<unsigned char> a5 = solid({200, 100, 50, 5});
    const GuiImage i3(rgb.data(), 8, 8, 3), i4(rgba.data(), 8, 8, 4), h4(hl4.data(), 8, 8, 4), h3(hl3.data(), 8, 8, 3),
        faint(a5.data(), 8, 8, 4);
    unsigned char fill_source[8 * 8 * 3];
    std::memset(fill_source, 50, sizeof(fill_source));
    GuiImage filled(fill_source, 8, 8, 3);
    bool drawn_once = false;
    const GuiTestCapture shot = draw(
        [&](GuiWidgetDc&) {
            i3.draw_disabled(10, 10);
            i4.draw_disabled(30, 10);
            i3.draw_hidden(50, 10);
            i4.draw_hidden(70, 10);
            faint.draw_hidden(90, 10);
            h4.draw_highlight(110, 10);
            h3.draw_highlight(130, 10);
            i3.draw(150, 10, 0, 0, 5, 5);
            i3.draw(false, 170, 10, true);  // disabled wins
            i3.draw(true, 190, 10, true);   // highlighted
            if (!drawn_once) {
                filled.draw_disabled(210, 10);  // derived from grey 50 ...
                filled.fill(200, 200, 200);     // ... then discarded
                drawn_once = true;
            }
            filled.draw_disabled(230, 10);
            const GuiImage zero(4, 4, 3);
            zero.draw(250, 10);
            zero.draw_disabled(250, 10);
            // An icon whose 24-pixel block is null.
            const unsigned char* blocks[7] = {};
            const GuiIcon icon(blocks);
            icon.get_image(ImageIcon::IMAGE_ICON_SIZE_24)->draw(270, 10);
            icon.get_image(ImageIcon::IMAGE_ICON_SIZE_24)->draw(true, 270, 10, true);
        },
        "image_looks");
    ASSERT_EQ(shot.width, 600);
    auto over_black = [](int c, int a) { return unsigned((c * a + 127) / 255); };
    auto rgb_of = [](uint32_t p) { return Px{int(p >> 16), int((p >> 8) & 0xff), int(p & 0xff)}; };
    auto near = [](const Px& got, const Px& want) {
        for (size_t i = 0; i < 3; ++i)
            if (std::abs(got[i] - want[i]) > 1) return false;
        return true;
    };
    struct Case {
        const char* what;
        int x;
        Px expected;
    } cases[] = {
        {"disabled rgb: grey 20 at 128", 10, Px(3, int(over_black(20, 128)))},
        {"disabled rgba: grey 20 at 84", 30, Px(3, int(over_black(20, 84)))},
        {"hidden rgb: alpha 85", 50, {int(over_black(10, 85)), int(over_black(20, 85)), int(over_black(31, 85))}},
        {"hidden rgba 255: alpha 42", 70, {int(over_black(10, 42)), int(over_black(20, 42)), int(over_black(31, 42))}},
        {"hidden rgba 5: alpha 0", 90, {0, 0, 0}},
        {"highlight rgba", 110, {int(over_black(255, 77)), int(over_black(255, 77)), int(over_black(40, 77))}},
        {"highlight rgb: unchanged", 130, {215, 216, 0}},
        {"draw with a size: whole", 150, {10, 20, 31}},
        {"disabled and highlighted: disabled", 170, Px(3, int(over_black(20, 128)))},
        {"enabled and highlighted", 190, {10, 20, 31}},
        {"disabled after fill: the new grey", 230, Px(3, int(over_black(200, 128)))},
        {"no pixels: nothing", 250, {0, 0, 0}},
        {"an icon size without a block: nothing", 270, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(near(rgb_of(shot.at(c.x + 3, 13)), c.expected))
            << c.what << ": " << std::hex << shot.at(c.x + 3, 13);
    }
    EXPECT_TRUE(near(rgb_of(shot.at(157, 17)), {10, 20, 31}));  // beyond 5 x 5: still drawn
    if (HasFailure()) shot.write_png(::testing::TempDir() + "image_looks_failed.png");
}

TEST(GuiImageCanvas, CanvasValuesAreTruncatedClampedAndNaNGivesZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[][4] = {
        {1.0f, 0.999f, -0.2f, 3.0f},
        {nan, 0.5f, 0.0f, nan},
    };
    ImageCanvas canvas(2u, 1u, unsigned(ImagePixel::DEPTH_RGBA), 64u);
    ImageMap* map = canvas.get_map();
    ImageMapChannel* channels[4] = {map->get_red_channel(), map->get_green_channel(), map->get_blue_channel(),
                                    map->get_alpha_channel()};
    for (int c = 0; c < 4; ++c) {
        float plane[2] = {values[0][c], values[1][c]};
        channels[c]->fill_tiles(plane, RUzuzVec4<int>(0, 0, 2, 1), true);
    }
    GuiImage image;
    image.set_image(canvas, ColorIO::get_default_color_space_name());
    ASSERT_EQ(image.get_width(), 2u);
    ASSERT_EQ(image.get_depth(), 4u);
    EXPECT_EQ(pixel(image, 0), (Px{255, 254, 0, 255}));
    EXPECT_EQ(pixel(image, 1), (Px{0, 127, 0, 0}));

    // A canvas without size leaves an empty image of its depth.
    ImageCanvas none(0u, 0u, unsigned(ImagePixel::DEPTH_RGB), 64u);
    GuiImage kept(2, 2, 3);
    kept.set_image(none, ColorIO::get_default_color_space_name());
    EXPECT_EQ(kept.get_width(), 0u);
    EXPECT_EQ(kept.get_depth(), 3u);
}

TEST(GuiIcons, IconsBuildEachSizeOnceAndStandInForTheLargest)
{
    std::vector<unsigned char> blocks[6];
    const unsigned char* table[7] = {};
    for (int k = 0; k < 6; ++k) {
        const int s = ImageIcon::get_image_icon_int_size(ImageIcon::ImageIconSize(k));
        blocks[k].assign(size_t(s) * s * 4, static_cast<unsigned char>(10 * k + 1));
        table[k] = k == 1 ? nullptr : blocks[k].data();
    }
    const GuiIcon icon(table);
    const GuiImage* a = icon.get_image(ImageIcon::IMAGE_ICON_SIZE_32);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(icon.get_image(ImageIcon::IMAGE_ICON_SIZE_32), a);
    EXPECT_EQ(a->get_width(), 32u);
    EXPECT_EQ(a->get_height(), 32u);
    EXPECT_EQ(a->get_depth(), 4u);
    EXPECT_EQ(pixel(*a, 0), (Px{21, 21, 21, 21}));
    const GuiImage* missing = icon.get_image(ImageIcon::IMAGE_ICON_SIZE_24);
    EXPECT_EQ(missing->get_width(), 24u);
    EXPECT_EQ(missing->get_depth(), 4u);
    EXPECT_EQ(icon.get_image(ImageIcon::IMAGE_ICON_SIZE_256), icon.get_image(ImageIcon::IMAGE_ICON_SIZE_128));
    EXPECT_EQ(icon.get_image(ImageIcon::ImageIconSize(40)), icon.get_image(ImageIcon::IMAGE_ICON_SIZE_128));
    EXPECT_EQ(icon.get_image(ImageIcon::IMAGE_ICON_SIZE_128)->get_width(), 128u);
}

TEST(GuiResources, EveryResourceHasSixSizesAndSharedPicturesStayApartAsObjects)
{
    ASSERT_EQ(GuiResource::get_resource_count(), 52u);
    for (unsigned i = 0; i < GuiResource::get_resource_count(); ++i) {
        const CoreString name = GuiResource::get_resource_name(i);
        const GuiIcon* icon = GuiResource::get_resource_icon(name);
        ASSERT_NE(icon, nullptr) << name.get_data();
        for (int k = 0; k <= 5; ++k) {
            const GuiImage* image = icon->get_image(ImageIcon::ImageIconSize(k));
            const unsigned s = unsigned(ImageIcon::get_image_icon_int_size(ImageIcon::ImageIconSize(k)));
            EXPECT_EQ(image->get_width(), s) << name.get_data() << " " << k;
            EXPECT_EQ(image->get_depth(), 4u);
            // Every size shows something.
            const unsigned char* p = image->get_data();
            bool any = false;
            for (unsigned j = 0; j < s * s && !any; ++j) any = p[j * 4 + 3] > 0;
            EXPECT_TRUE(any) << name.get_data() << " " << k;
        }
    }
    EXPECT_EQ(GuiResource::get_resource_icon("no_such_picture"), nullptr);
    const GuiImage& checker = GuiResource::checker();
    const GuiImage& selected = GuiResource::checker_selected();
    EXPECT_NE(&checker, &selected);
    EXPECT_EQ(&checker, &GuiResource::checker());
    EXPECT_NE(&GuiResource::checker_iconrc(), &GuiResource::checker_selected_iconrc());
    const GuiImage* first = GuiResource::checker_iconrc().get_image(ImageIcon::IMAGE_ICON_SIZE_16);
    ASSERT_EQ(checker.get_width(), 16u);
    EXPECT_EQ(std::memcmp(GuiResource::checker_iconrc().get_image(ImageIcon::IMAGE_ICON_SIZE_16)->get_data(),
                          GuiResource::checker_selected_iconrc().get_image(ImageIcon::IMAGE_ICON_SIZE_16)->get_data(),
                          16 * 16 * 4),
              0);
    // Alpha is the picture's whatever the tint.
    for (unsigned j = 0; j < 256; ++j) EXPECT_EQ(checker.get_data()[j * 4 + 3], first->get_data()[j * 4 + 3]);
    // Pictures of their own differ.
    EXPECT_NE(std::memcmp(GuiResource::up_triangle_label().get_data(),
                          GuiResource::up_triangle_label_selected().get_data(), 16 * 16 * 4),
              0);
}

TEST_F(GuiImageTest, TheSchemeTintsTheMarksAndEveryPictureDraws)
{
    // The application tinted the marks with its dark scheme when it started.
    const GuiImage& checker = GuiResource::checker();
    for (unsigned j = 0; j < 256; ++j) {
        if (checker.get_data()[j * 4 + 3] == 0) continue;
        EXPECT_EQ(pixel(checker, j), (Px{160, 160, 160, checker.get_data()[j * 4 + 3]}));
        break;
    }
    app().set_color_scheme(*GuiColorScheme::get_scheme(GuiColorScheme::SCHEME_LIGHT));
    for (unsigned j = 0; j < 256; ++j) {
        if (GuiResource::checker_selected().get_data()[j * 4 + 3] == 0) continue;
        EXPECT_EQ(pixel(GuiResource::checker_selected(), j)[0], 255);  // ROLE_SELECTED_TEXT of light
        EXPECT_EQ(pixel(GuiResource::checker(), j)[0], 20);            // ROLE_TEXT of light
        break;
    }
    const GuiTestCapture shot = draw(
        [&](GuiWidgetDc& dc) {
            dc.draw_rectf(0, 0, 600, 400, 60, 60, 60);
            const unsigned count = GuiResource::get_resource_count();
            for (unsigned i = 0; i < count; ++i) {
                const GuiIcon& icon = *GuiResource::get_resource_icon(GuiResource::get_resource_name(i));
                const int column = int(i % 10), row = int(i / 10);
                icon.get_image(ImageIcon::IMAGE_ICON_SIZE_16)->draw(4 + column * 58, 4 + row * 70);
                icon.get_image(ImageIcon::IMAGE_ICON_SIZE_48)->draw(4 + column * 58, 22 + row * 70);
            }
            GuiResource::checker().draw(4, 360);
            GuiResource::radio_menu().draw(24, 360);
            GuiResource::down_triangle_text().draw(44, 360);
        },
        "resources");
    ASSERT_EQ(shot.width, 600);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Every picture leaves pixels other than the ground in its cell.
    for (unsigned i = 0; i < GuiResource::get_resource_count(); ++i) {
        const int column = int(i % 10), row = int(i / 10);
        bool any = false;
        for (int y = 22 + row * 70; y < 70 + row * 70 && !any; ++y)
            for (int x = 4 + column * 58; x < 52 + column * 58 && !any; ++x) any = shot.at(x, y) != 0x3c3c3cu;
        EXPECT_TRUE(any) << GuiResource::get_resource_name(i).get_data();
    }
    (void)x0, (void)y0, (void)x1, (void)y1;
    if (HasFailure()) shot.write_png(::testing::TempDir() + "resources_failed.png");
}

TEST_F(GuiImageTest, ACanvasInAnotherSpaceIsConvertedToTheDefaultOneAndTheDefaultIsLeftAlone)
{
    unsetenv("OCIO");
    ASSERT_TRUE(ColorIO::init(&app()));
    const CoreString linear = ColorIO::get_default_color_space_name();
    const CoreString other = "Orvanta|sRGB";
    ImageCanvas canvas(1u, 1u, unsigned(ImagePixel::DEPTH_RGB), 64u);
    ImageMap* map = canvas.get_map();
    ImageMapChannel* channels[3] = {map->get_red_channel(), map->get_green_channel(), map->get_blue_channel()};
    const float values[3] = {0.5f, 0.25f, 0.75f};
    for (int c = 0; c < 3; ++c) channels[c]->fill_tiles(&values[c], RUzuzVec4<int>(0, 0, 1, 1), true);

    GuiImage plain;
    plain.set_image(canvas, linear);
    ASSERT_EQ(plain.get_depth(), 3u);
    EXPECT_EQ(pixel(plain, 0), (Px{127, 63, 191}));

    float r = 0.5f, g = 0.25f, b = 0.75f, a = 1.0f;
    ASSERT_TRUE(ColorIO::convert_buffers(&r, &g, &b, &a, 1, 1, linear, other));
    const Px expected = {int(r * 255.0), int(g * 255.0), int(b * 255.0)};
    ASSERT_NE(expected, (Px{127, 63, 191}));
    GuiImage converted;
    converted.set_image(canvas, other);
    EXPECT_EQ(pixel(converted, 0), expected);
    ColorIO::destroy();
}

TEST_F(GuiImageTest, FastDrawWritesTheVisiblePartStraightIntoTheWindow)
{
    std::vector<unsigned char> red(8 * 8 * 3);
    for (size_t i = 0; i < red.size(); i += 3) red[i] = 255;
    // The left half green, to see which columns were taken.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 4; ++x) red[(y * 8 + x) * 3] = 0, red[(y * 8 + x) * 3 + 1] = 255;
    const GuiImage image(red.data(), 8, 8, 3);
    DrawnWidget* widget = new DrawnWidget(*window, 0, 0, 600, 400, [](GuiWidgetDc&) {});
    RecordingWidget* outside = new RecordingWidget(app(), 0, 0, 10, 10);  // in no window
    image.fast_draw(*outside, 0, 0, 0, 0, 8, 8);                         // nothing to draw into
    window->show();
    ASSERT_TRUE(pump_until([&] { return widget->draws > 0; }));
    // The image at (20, 20); the visible box starts 2 columns in.
    image.fast_draw(*widget, 20, 20, 22, 20, 4, 3);
    const GuiTestCapture shot = gui_test_capture(*window->fl_window());
    if (const char* folder = std::getenv("QD_GUI_TEST_SHOTS")) shot.write_png(std::string(folder) + "/fast_draw.png");
    EXPECT_EQ(shot.at(22, 20), 0x00ff00u);  // image column 2
    EXPECT_EQ(shot.at(23, 22), 0x00ff00u);  // column 3
    EXPECT_EQ(shot.at(24, 20), 0xff0000u);  // column 4
    EXPECT_EQ(shot.at(25, 22), 0xff0000u);
    EXPECT_EQ(shot.at(26, 20), 0u);         // beyond the box's width
    EXPECT_EQ(shot.at(22, 23), 0u);         // beyond its height
    EXPECT_EQ(shot.at(21, 20), 0u);
    outside->destroy();
}
