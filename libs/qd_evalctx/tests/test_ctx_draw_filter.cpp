/*
 * Tests the recorded drawing commands and the init functions of the tool and filter records. For
 * drawing, a subclass turns each replayed hook into a line of text, so that recording, replay,
 * copying and flushing can be compared as lists of strings. For the records, the fields are first
 * given values that init would not leave behind; what is read afterwards shows which fields init
 * resets and which it keeps.
 */
#include "qd_evalctx/ctx_draw.h"
#include "qd_evalctx/ctx_filter.h"

#include "qd_appcore/testing/app_test_app.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes one line per replayed hook.
class RecordingDraw : public CtxDraw {
public:
    std::vector<std::string> calls;

protected:
    void draw_pixel(const int& x, const int& y, const int& r, const int& g, const int& b, const Mode& m) override
    {
        calls.push_back("pixel " + list({x, y, r, g, b, m}));
    }
    void draw_line(const int& x0, const int& y0, const int& x1, const int& y1, const int& r, const int& g,
                   const int& b, const Mode& m) override
    {
        calls.push_back("line " + list({x0, y0, x1, y1, r, g, b, m}));
    }
    void draw_rect(const int& x, const int& y, const int& w, const int& h, const int& r, const int& g, const int& b,
                   const Mode& m) override
    {
        calls.push_back("rect " + list({x, y, w, h, r, g, b, m}));
    }
    void draw_circle(const int& x, const int& y, const int& radius, const int& r, const int& g, const int& b,
                     const Mode& m) override
    {
        calls.push_back("circle " + list({x, y, radius, r, g, b, m}));
    }
    void draw_fill_rect(const int& x, const int& y, const int& w, const int& h, const int& r, const int& g,
                        const int& b, const int& a, const Mode& m) override
    {
        calls.push_back("fill " + list({x, y, w, h, r, g, b, a, m}));
    }
    void draw_text(const int& x, const int& y, const int& r, const int& g, const int& b, const Justify& h,
                   const Justify& v, const CoreString* text) override
    {
        // The text is read during replay and without a null check, so a string must be given and
        // still be alive then.
        calls.push_back("text " + list({x, y, r, g, b, h, v}) + " " + text->get_data());
    }
    void draw_framed_text(const int& x, const int& y, const int& w, const int& h, const int& r, const int& g,
                          const int& b, const int& a, const Justify& hj, const Justify& vj,
                          const CoreString* text) override
    {
        calls.push_back("framed " + list({x, y, w, h, r, g, b, a, hj, vj}) + " " + text->get_data());
    }

private:
    // Joins the values with commas. Modes and justifications convert to int on the way in, so
    // MODE_INVERT shows as 1 and JUSTIFY_END as 2.
    static std::string list(std::initializer_list<int> values)
    {
        std::string s;
        for (int v : values) s += (s.empty() ? "" : ",") + std::to_string(v);
        return s;
    }
};

TEST(CtxDraw, ReplaysEveryCommandInRecordingOrder)
{
    RecordingDraw draw;
    EXPECT_TRUE(draw.is_empty());
    const CoreString label("hello");
    draw.pixel(1, 2, 3, 4, 5, CtxDraw::MODE_INVERT);
    draw.line(-1, -2, 3, 4, 255, 0, 0, CtxDraw::MODE_NORMAL);
    draw.rect(0, 0, 10, 20, 1, 1, 1, CtxDraw::MODE_NORMAL);
    draw.circle(5, 6, 7, 8, 9, 10, CtxDraw::MODE_INVERT);
    draw.fill_rect(1, 2, 3, 4, 5, 6, 7, 128, CtxDraw::MODE_NORMAL);
    draw.text(9, 8, 7, 6, 5, CtxDraw::JUSTIFY_CENTER, CtxDraw::JUSTIFY_END, &label);
    draw.framed_text(1, 2, 30, 40, 5, 6, 7, 8, CtxDraw::JUSTIFY_END, CtxDraw::JUSTIFY_BEGIN, &label);
    // Each command takes one entry for itself and one per argument. The 7 counts the commands, the
    // other terms their arguments: pixel has 6, framed_text 11, and the total is 64.
    EXPECT_EQ(draw.get_commands().get_count(), 7u + 6 + 8 + 8 + 7 + 9 + 8 + 11);
    const std::vector<std::string> expected = {
        "pixel 1,2,3,4,5,1",          "line -1,-2,3,4,255,0,0,0",       "rect 0,0,10,20,1,1,1,0",
        "circle 5,6,7,8,9,10,1",      "fill 1,2,3,4,5,6,7,128,0",       "text 9,8,7,6,5,1,2 hello",
        "framed 1,2,30,40,5,6,7,8,2,0 hello",
    };
    draw.exec();
    EXPECT_EQ(draw.calls, expected);
    draw.exec();  // the list stays
    EXPECT_EQ(draw.calls.size(), 14u);
    EXPECT_FALSE(draw.is_empty());

    draw.calls.clear();
    RecordingDraw copy;
    // Assigning through the base copies the command list but leaves the calls vector of the copy
    // alone, so its later content comes from its own replay.
    static_cast<CtxDraw&>(copy) = draw;
    draw.flush();
    EXPECT_TRUE(draw.is_empty());
    EXPECT_EQ(draw.calls, expected);
    draw.calls.clear();
    // flush has replayed and emptied the list, so this exec adds nothing, while the copy below
    // still holds all seven commands.
    draw.exec();
    EXPECT_TRUE(draw.calls.empty());
    copy.exec();
    EXPECT_EQ(copy.calls, expected);
}

TEST(CtxDraw, FillRectTakesTenWordsAndRemoveAllDropsWithoutReplay)
{
    RecordingDraw draw;
    draw.fill_rect(1, 2, 3, 4, 5, 6, 7, 8, CtxDraw::MODE_NORMAL);
    draw.fill_rect(1, 2, 3, 4, 5, 6, 7, 8, CtxDraw::MODE_NORMAL);
    EXPECT_EQ(draw.get_commands().get_count(), 20u);
    draw.remove_all();
    // flush replays whatever is recorded, so an empty calls vector proves that remove_all dropped
    // both rectangles.
    draw.flush();
    EXPECT_TRUE(draw.calls.empty());
    EXPECT_EQ(draw.get_view_zoom(), 1.0f);
    EXPECT_EQ(draw.get_view_offset_x(), 0.0f);
}

TEST(CtxTool, ConstructionAndInitKeepTheApplicationScaleAndFlag)
{
    AppTestApp app;
    CtxTool tool(app);
    EXPECT_EQ(tool.m_app, &app);
    EXPECT_EQ(tool.m_scale_0, 1.0f);
    EXPECT_TRUE(tool.m_flag);
    EXPECT_EQ(tool.m_scratch[3], 0u);
    // Any non-null address will do for the widget, as the test only checks that init sets it back
    // to null.
    int widget = 0;
    tool.m_widget = &widget;
    tool.m_scratch[1] = 7;
    tool.m_more_scratch[0] = 8;
    // Both scales are moved off 1, which tells them apart after init: the first stays at 2, the
    // second returns to 1 and not to 0 like the mouse fields.
    tool.m_scale_0 = 2.0f;
    tool.m_scale_1 = 3.0f;
    tool.m_flag = false;
    tool.m_mouse_x = 3;
    tool.m_last_mouse_y = 4;
    tool.m_mouse_offset_x = 0.5f;
    tool.m_redraw = true;
    tool.m_activating = true;
    ctx_tool_init(tool);
    EXPECT_EQ(tool.m_mouse_x, 0);
    EXPECT_EQ(tool.m_last_mouse_y, 0);
    EXPECT_EQ(tool.m_mouse_offset_x, 0.0f);
    EXPECT_FALSE(tool.m_redraw);
    EXPECT_FALSE(tool.m_activating);
    EXPECT_EQ(tool.m_widget, nullptr);
    EXPECT_EQ(tool.m_scratch[1], 0u);
    EXPECT_EQ(tool.m_more_scratch[0], 0u);
    EXPECT_EQ(tool.m_scale_0, 2.0f);
    EXPECT_EQ(tool.m_scale_1, 1.0f);
    EXPECT_FALSE(tool.m_flag);
    EXPECT_EQ(tool.m_app, &app);
}

// Gives every byte a known non-zero pattern, so a field that init skips can be told from one it
// clears. It overwrites whatever the constructor set, so it suits only records that own nothing.
template <typename T>
void fill(T& record)
{
    std::memset(static_cast<void*>(&record), 0xAB, sizeof(record));
}

TEST(CtxFilterInit, EmptiesEveryFieldButTheKeptOnes)
{
    // A pointer-sized word that init left alone reads as this value; a 32-bit field left alone
    // reads as 0xABABABAB.
    const uintptr_t kept = static_cast<uintptr_t>(0xABABABABABABABABull);
    CtxFilter f;
    fill(f);
    ctx_filter_init(f);
    EXPECT_EQ(f.m_word_0, 0u);
    EXPECT_EQ(f.m_value_0, 0u);
    EXPECT_EQ(f.m_word_1, kept);
    EXPECT_EQ(f.m_word_3, 0u);

    CtxFilterKernel k;
    fill(k);
    ctx_filter_init(k);
    EXPECT_EQ(k.m_value_0, 0u);
    EXPECT_EQ(k.m_words_0[1], 0u);
    EXPECT_EQ(k.m_value_1, 0u);
    EXPECT_EQ(k.m_words_1[0], kept);
    EXPECT_EQ(k.m_values_2[1], 0xABABABABu);
    EXPECT_EQ(k.m_word_2, 0u);
    // Init clears the first half of each pair and leaves the second, so code that needs the second
    // half has to set it itself.
    for (auto& pair : k.m_pairs) {
        EXPECT_EQ(pair[0], 0u);
        EXPECT_EQ(pair[1], kept);
    }
    EXPECT_EQ(k.m_words_3[1], 0u);

    CtxPixelFilter p;
    fill(p);
    ctx_filter_init(p);
    EXPECT_EQ(p.m_words_0[2], 0u);
    // Here the second half of a pair is cleared, unlike in the kernel's pairs above.
    EXPECT_EQ(p.m_pairs[3][1], 0u);
    EXPECT_EQ(p.m_word_1, 0u);

    CtxWholePictureFilter w;
    fill(w);
    ctx_filter_init(w);
    EXPECT_EQ(w.m_value_0, 0u);
    // Counted like the other records' fields (the 32-bit word first), the
    // kept fourth field is the third of the four words.
    EXPECT_EQ(w.m_words_0[0], 0u);
    EXPECT_EQ(w.m_words_0[1], 0u);
    EXPECT_EQ(w.m_words_0[2], kept);
    EXPECT_EQ(w.m_words_0[3], 0u);
    EXPECT_EQ(w.m_pair_0[0], 0u);
    EXPECT_EQ(w.m_pair_1[1], kept);
    EXPECT_EQ(w.m_pair_2_first, 0u);
    // The sample count survives init, so a value set before the call is still there afterwards.
    EXPECT_EQ(w.m_pixel_sample_count, 0xABABABABu);
    EXPECT_EQ(w.m_pair_3_first, 0u);
    EXPECT_EQ(w.m_vector.x, 0.0);

    // Neither fill nor init touches this record or the pixel below, so their zeros come from
    // construction alone.
    CtxWholePictureFilter fresh;
    EXPECT_EQ(fresh.m_vector.y, 0.0);
    CtxPixel pixel;
    EXPECT_EQ(pixel.m_position.x, 0.0);
}

}  // namespace
