// Fonts: the family table, the default face, measuring and rasterized
// glyph atlases.
#include <gtest/gtest.h>

#include <FL/Enumerations.H>

#include <string>

#include "qd_gui/core/gui_font.h"
#include "qd_gui/testing/gui_test_app.h"

// Checks how faces are grouped into families, then how GuiFont picks a face, measures text and
// draws glyphs into an atlas. The first test feeds a made-up face list straight to GuiFontImpl and
// needs no application, while the GuiFontTest cases run inside one and use the fonts installed.
// Atlases go into a list shared by the whole program, so the last test compares its length before
// and after instead of expecting a fixed number.
TEST(GuiFontTable, FacesAreGroupedIntoFamiliesByTheirNames)
{
    struct Face {
        const char* name;
        int attributes;
    } faces[] = {
        {"Plain Only", 0},                       // 0
        {"Sans", 0},                             // 1
        {"Sans Bold", FL_BOLD},                  // 2
        {"sans ITALIC", FL_ITALIC},              // 3
        {"Sans italic BOLD", FL_BOLD | FL_ITALIC},  // 4
        {"Condensed Sans Bold", FL_BOLD},        // 5: no family "condensed sans"
        {"Ghost Bold", FL_BOLD},                 // 6: no family "ghost"
    };
    CoreVector<CoreString> names;
    CoreVector<int> attributes;
    // Both vectors grow together, since build pairs them by position: entry i of each describes
    // face i.
    for (const Face& f : faces) names.add(f.name), attributes.add(f.attributes);
    GuiFontImpl impl;
    // The 7 is the fallback face, one past the last index in the list, so it can't be mistaken for
    // one of the faces above.
    impl.build(names, attributes, 7);
    // The four slots are plain, bold, italic and bold italic. "Plain Only" has a single face, so
    // its index 0 fills them all; "sans" has one face for each, whatever the case or word order of
    // the names.
    struct Expect {
        const char* family;
        int faces[4];
    } expected[] = {
        {"plain only", {0, 0, 0, 0}},
        {"sans", {1, 2, 3, 4}},
    };
    for (const Expect& e : expected) {
        const GuiFontFamily* family = impl.find_family(e.family);
        ASSERT_NE(family, nullptr) << e.family;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(family->faces[i], e.faces[i]) << e.family << " face " << i;
    }
    EXPECT_EQ(impl.find_family("ghost"), nullptr);
    // A bold face without a plain one founds no family, and it doesn't slip into "sans" either:
    // the bold slot there stayed at 2, not 5.
    EXPECT_EQ(impl.find_family("condensed sans"), nullptr);
    EXPECT_EQ(impl.find_family("Sans"), nullptr);  // keys are lower case
    EXPECT_EQ(impl.get_face_name(3), "sans ITALIC");  // as reported
    EXPECT_TRUE(impl.is_bold(4) && impl.is_italic(4));
    EXPECT_EQ(impl.get_fallback_face(), 7);
    EXPECT_EQ(impl.get_face_name(99), "");
}

class GuiFontTest : public GuiAppTest {};

TEST_F(GuiFontTest, TheDefaultIsThePlatformSansAndUnknownFamiliesFallBack)
{
    const GuiFont& def = GuiFont::get_default();
    EXPECT_EQ(def.get_size(), 12);
    EXPECT_EQ(def.get_weight(), GuiFont::WEIGHT_NORMAL);
    EXPECT_EQ(def.get_style(), GuiFont::STYLE_NORMAL);
    // Needs the DejaVu fonts installed on the machine that runs the test.
    EXPECT_EQ(def.get_font_name().get_lower_case(), "dejavu sans");
    GuiFont bold = def;
    bold.set_weight(GuiFont::WEIGHT_BOLD);
    EXPECT_NE(bold.get_index(), def.get_index());
    EXPECT_EQ(bold.get_font_name().get_lower_case(), "dejavu sans bold");

    GuiFont unknown("No Such Family", 14, GuiFont::WEIGHT_BOLD, GuiFont::STYLE_ITALIC);
    // An unknown family costs the face, not the rest of the request: the size 14 is kept.
    EXPECT_EQ(unknown.get_index(), GuiFont::get_impl()->get_fallback_face());
    EXPECT_EQ(unknown.get_size(), 14);
    GuiFont kept = def;
    // Unlike the constructor, set_face with an unknown family leaves the font as it was, so the
    // size stays 12 and does not become 20.
    kept.set_face(GuiFont::WEIGHT_BOLD, GuiFont::STYLE_NORMAL, "No Such Family", 20, GuiFont::WEIGHT_BOLD,
                  GuiFont::STYLE_NORMAL);
    EXPECT_EQ(kept.get_size(), 12);

    EXPECT_EQ(GuiFont::get_style_name(GuiFont::Style(5)), "STYLE_UNKNOWN");
    EXPECT_EQ(GuiFont::get_weight_name(GuiFont::WEIGHT_BOLD), "WEIGHT_BOLD");
}

TEST_F(GuiFontTest, MeasuringGivesLinesTimesHeightAndNothingForAnEmptyText)
{
    const GuiFont font;
    // Starts at -1 so that a call which writes nothing fails the checks for 0.
    int w = -1, h = -1;
    font.get_text_size("", w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    font.get_text_size(static_cast<const char*>(nullptr), w, h);
    EXPECT_EQ(w, 0);
    int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    font.get_text_size("Wide line", w1, h1);
    font.get_text_size("Wide line\nx", w2, h2);
    EXPECT_GT(w1, 0);
    // The width is that of the widest line, so the short second line adds height alone.
    EXPECT_EQ(w2, w1);
    EXPECT_EQ(h2, 2 * h1);
    EXPECT_EQ(h1, font.get_height());
    EXPECT_EQ(font.get_total_height(), font.get_height() + font.get_descent());
    GuiFont big = font;
    big.set_size(24);
    int bw = 0, bh = 0;
    big.get_text_size("Wide line", bw, bh);
    EXPECT_GT(bw, w1);
}

TEST_F(GuiFontTest, AFaceIsRasterizedOnceIntoAGridOfGlyphCells)
{
    // A face no other test draws in GL: the faces rasterized stay for the
    // program's life, whichever test asked first.
    GuiFont font("DejaVu Serif", 12, GuiFont::WEIGHT_NORMAL, GuiFont::STYLE_NORMAL);
    ASSERT_EQ(font.get_font_name().get_lower_case(), "dejavu serif");
    ASSERT_EQ(font.get_size(), 12);
    const unsigned before = GuiFont::get_font_rasterization_vector().get_count();
    GuiFont::FontDesc* desc = GuiFont::rasterize_font_buffer(font);
    ASSERT_NE(desc, nullptr);
    // Null here means the face was already rasterized, not that it failed;
    // get_rasterized_font_data hands out the existing atlas.
    EXPECT_EQ(GuiFont::rasterize_font_buffer(font), nullptr);
    EXPECT_EQ(GuiFont::get_font_rasterization_vector().get_count(), before + 1);
    EXPECT_EQ(GuiFont::get_rasterized_font_data(font), desc);
    ASSERT_EQ(desc->descent, 3) << "the figures below hold for descent 3";
    const int a = desc->descent + desc->size;  // 15
    // The figures fit cells of 2 * a = 30 pixels: 18 of them make 540.
    EXPECT_EQ(desc->extent, 540);
    ASSERT_NE(desc->pixels, nullptr);
    ASSERT_EQ(desc->advances.get_count(), 256u);
    // Advances are indexed by character code plus 128, so the space is entry 160 and 'A' entry
    // 193.
    EXPECT_GT(desc->advances[65 + 128], 0);
    EXPECT_EQ(desc->advances[32 + 128] < desc->advances[65 + 128], true);
    // 'A' (k = 193: column 1, row 12) drawn with its baseline at (60, 417):
    // its lit pixels start at x = 60 and stand on the baseline.
    auto lit = [&](int x, int y) { return desc->pixels[(size_t(y) * 540 + x) * 3] > 128; };
    // The bounds start inside out, so if no pixel is lit x0 stays above x1 and the ASSERT below
    // stops the test.
    int x0 = 540, x1 = -1, y0 = 540, y1 = -1;
    // With a = 15 and descent 3 this scans rows 390 to 419 and columns 45 to 89, enough to catch
    // ink left of the glyph's origin.
    for (int y = 417 - 2 * a + desc->descent; y < 417 + desc->descent; ++y)
        for (int x = 60 - a; x < 60 + 2 * a; ++x)
            if (lit(x, y)) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    ASSERT_LE(x0, x1);
    EXPECT_GE(x0, 60);
    EXPECT_LE(x0, 61);
    EXPECT_EQ(y1, 416);  // the row above the baseline
    EXPECT_LE(x1 - x0 + 1, desc->advances[65 + 128]);
    font.set_weight(GuiFont::WEIGHT_BOLD);
    // The lookup is by face, and the bold one has no atlas yet.
    EXPECT_EQ(GuiFont::get_rasterized_font_data(font), nullptr);
}
