// The frame ruler: its range, the tick increments read back from what it
// draws, the pointer's frames and the scrub events, the application's
// events, and ranges and widths at the limits.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>

#include "gui_controls_test_support.h"
#include "qd_application/app_units.h"
#include "qd_gui/fields/gui_timeline.h"
#include "qd_gui/testing/gui_recording_dc.h"

namespace {

class GuiTimelineTest : public GuiControlsTest {
protected:
    // Places the ruler at x 10, y 40 of the window; the pointer positions used by the tests count
    // on this origin.
    GuiTimeline* make(const int& w, const int& start, const int& end)
    {
        GuiTimeline* t = new GuiTimeline(*window, 10, 40, w);
        t->set_frame_range(start, end);
        return t;
    }
    // Label widths depend on the time unit and the font, so the tests work out their pixel
    // positions from this text instead of using fixed numbers.
    std::string label(const long long& frame)
    {
        return app().get_units().get_value_with_unit_from_value(double(frame), "time", 3).get_data();
    }
    int width_of(GuiTimeline& t, const std::string& text)
    {
        int w = 0, h = 0;
        t.get_font().get_text_size(text.c_str(), w, h);
        return w;
    }
    // Half of the label sticks out on the left of the first tick, plus 5 pixels, cut to a whole
    // number: a label 21 wide gives 10.5 + 5 = 15.5, so 15. It has to agree with the ruler's own
    // margin, or the frames expected at given pixels would be off.
    int left_margin(GuiTimeline& t, const long long& start) { return int(width_of(t, label(start)) * 0.5 + 5); }
    int right_margin(GuiTimeline& t, const long long& end) { return int(width_of(t, label(end)) * 0.5 + 5); }
    // A ruler of the range with room for n labels of the end frame.
    int width_for_labels(GuiTimeline& t, const int& end, const int& n) { return n * (width_of(t, label(end)) + 40); }

    // The three vectors run in parallel: entry k of each belongs to the same label.
    struct Drawn {
        std::vector<long long> labels;  // the major ticks' frames, in order
        std::vector<int> label_x, label_w;
        int minor_ticks = 0;
    };
    // Draws into a recorder and reads the ticks back from its operations. Each text counts as a
    // major label and must begin with a number, since stoll throws otherwise; a unit after the
    // number is ignored. Minor ticks are known by their size, 1 by 3 pixels.
    Drawn draw(GuiTimeline& t)
    {
        GuiRecordingDc dc(t);
        t.draw(dc);
        Drawn d;
        for (const GuiRecordingDc::Op& op : dc.ops) {
            if (op.kind == GuiRecordingDc::TEXT) {
                d.labels.push_back(std::stoll(op.text));
                d.label_x.push_back(op.x);
                d.label_w.push_back(width_of(t, op.text));
            }
            if (op.kind == GuiRecordingDc::RECT && op.w == 1 && op.h == 3) ++d.minor_ticks;
        }
        return d;
    }
    // The pointer at x over the ruler's row, then the event.
    void mouse(GuiTimeline& t, const char* event, const int& x)
    {
        // Row 45 lies 5 pixels below the top of a ruler placed at y 40.
        point(x, 45);
        // A release is sent with no button held, while a press or a drag has the left one down.
        send(t, event, event == GuiEvents::s_mouse_up ? 0 : FL_BUTTON1);
    }
};

// True for 1, 2 or 5 times a power of ten: 50 matches as 5 * 10, while 30 fails against 1, 2, 5,
// 10, 20 and 50. Zero and negative values do not enter the loop and give false, so labels out of
// order fail too.
bool in_series(const long long& v)
{
    for (long long decade = 1; decade <= v; decade *= 10)
        if (v == decade || v == 2 * decade || v == 5 * decade) return true;
    return false;
}

}  // namespace

TEST_F(GuiTimelineTest, RangesAreOrderedAndNeverEmpty)
{
    // Reversed ends are swapped and equal ends are widened by one frame, as 5..5 becomes 5..6. At
    // INT_MAX there is no next int, so both ends stay equal in that row.
    struct Case {
        int start, end, want_start, want_end;
    } cases[] = {
        {10, 1, 1, 10},
        {5, 5, 5, 6},
        {-3, 7, -3, 7},
        {INT_MIN, INT_MAX, INT_MIN, INT_MAX},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},  // one past the largest int saturates
        {INT_MIN, INT_MIN, INT_MIN, INT_MIN + 1},
    };
    for (const Case& c : cases) {
        GuiTimeline* t = make(300, c.start, c.end);
        EXPECT_EQ(t->get_start_frame(), c.want_start) << c.start << " " << c.end;
        EXPECT_EQ(t->get_end_frame(), c.want_end) << c.start << " " << c.end;
        // Drawing and pressing anywhere stay defined at the limits.
        draw(*t);
        show();
        // The ruler covers x 10 to 310, so these are a press left of it, one in its middle and one
        // right of it.
        for (const int x : {5, 160, 320}) {
            mouse(*t, GuiEvents::s_mouse_down, x);
            EXPECT_GE(t->get_current_frame(), double(c.want_start));
            EXPECT_LE(t->get_current_frame(), double(c.want_end));
        }
        t->destroy();
    }
}

TEST_F(GuiTimelineTest, IncrementsFollowTheRoomForLabels)
{
    // The major step must suit the room: over 0..100 a step of 10 makes 10 intervals, too many for
    // 8 labels, so 20 is used with its 5, while 12 labels allow the 10. The minor step is a tenth
    // of the major one, but not below one frame.
    struct Case {
        int end, labels;
        long long major, minor;
    } cases[] = {
        {100, 8, 20, 2},
        {100, 12, 10, 1},
        {3, 8, 1, 1},
        {100, 1, 200, 20},  // room for one label: none fits twice
    };
    for (const Case& c : cases) {
        GuiTimeline* t = new GuiTimeline(*window, 0, 0, 100);
        // The ruler is built with a provisional width, because its font is needed to work out the
        // real one.
        t->resize(0, 0, width_for_labels(*t, c.end, c.labels), 18);
        t->set_frame_range(0, c.end);
        const Drawn d = draw(*t);
        std::vector<long long> want_labels;
        for (long long f = 0; f <= c.end; f += c.major) want_labels.push_back(f);
        EXPECT_EQ(d.labels, want_labels) << c.end << " " << c.labels;
        // Minor ticks are counted at both ends and under the major ones: 0..100 in steps of 2
        // gives 51.
        EXPECT_EQ(d.minor_ticks, int(c.end / c.minor) + 1) << c.end << " " << c.labels;
        t->destroy();
    }
}

TEST_F(GuiTimelineTest, AFreshRulerDrawsItsDefaultRangeWithIncrementsSet)
{
    GuiTimeline* t = new GuiTimeline(*window, 0, 0, 300);
    EXPECT_EQ(t->get_start_frame(), 0);
    EXPECT_EQ(t->get_end_frame(), 50);
    const Drawn d = draw(*t);
    ASSERT_GE(d.labels.size(), 2u);
    EXPECT_EQ(d.labels.front(), 0);
    // The exact step depends on the font, so just its place in the series is checked.
    EXPECT_TRUE(in_series(d.labels[1] - d.labels[0]));
    EXPECT_GT(d.minor_ticks, 0);
}

TEST_F(GuiTimelineTest, PointerFramesAndScrubEvents)
{
    // Range -10..10 at 4 pixels a frame between the margins.
    GuiTimeline* t = new GuiTimeline(*window, 10, 40, 100);
    t->set_frame_range(-10, 10);
    const int lm = left_margin(*t, -10), rm = right_margin(*t, 10);
    EventLog log;
    log.listen(*t, {GuiEvents::s_timeline_scrub, GuiEvents::s_timeline_new_time});
    show();
    // The 80 pixels between the margins hold the 20 frames of -10..10, hence 4 pixels a frame.
    t->resize(10, 40, lm + rm + 80, 18);
    ASSERT_EQ(t->get_width(), lm + rm + 80);
    const int origin = 10 + lm;  // frame -10
    struct Case {
        int x;
        bool fractional;
        double frame;
    } cases[] = {
        {origin + 50, false, 3},    // 2.5: halves away from zero
        {origin + 30, false, -3},   // -2.5
        {origin + 50, true, 2.5},
        {origin + 41, true, 0.25},
        {origin - 1, false, -10},   // left of the start's margin
        {0, false, -10},
        {10 + lm + rm + 80 - rm + 1, false, 10},  // right of the end's margin
        {390, false, 10},
    };
    // The frame is -10 plus the distance from origin divided by 4: 50 pixels give 12.5 - 10 = 2.5,
    // rounded to 3 unless fractional frames are on, and 41 pixels give 0.25.
    for (const Case& c : cases) {
        t->set_fractional_frame(c.fractional);
        mouse(*t, GuiEvents::s_mouse_down, c.x);
        EXPECT_DOUBLE_EQ(t->get_current_frame(), c.frame) << c.x;
        mouse(*t, GuiEvents::s_mouse_up, c.x);
        EXPECT_DOUBLE_EQ(t->get_current_frame(), c.frame) << c.x;
    }
    // One scrub for each press and one new time for each release. A press counts even if the frame
    // stays the same, as in the last two rows, which both give 10.
    EXPECT_EQ(log.count(GuiEvents::s_timeline_scrub), 8);
    EXPECT_EQ(log.count(GuiEvents::s_timeline_new_time), 8);

    // A drag raises a scrub only when the frame changes.
    t->set_fractional_frame(false);
    log.clear();
    // The pixels 41 and 39 mean 0.25 and -0.25, which both round to frame 0, so the press accounts
    // for the single scrub. Pixel 44 is then exactly frame 1, and 45 rounds back to it.
    mouse(*t, GuiEvents::s_mouse_down, origin + 40);  // frame 0
    mouse(*t, GuiEvents::s_mouse_drag, origin + 41);
    mouse(*t, GuiEvents::s_mouse_drag, origin + 39);
    EXPECT_EQ(log.count(GuiEvents::s_timeline_scrub), 1);
    mouse(*t, GuiEvents::s_mouse_drag, origin + 44);  // frame 1
    mouse(*t, GuiEvents::s_mouse_drag, origin + 45);
    EXPECT_EQ(log.count(GuiEvents::s_timeline_scrub), 2);
    EXPECT_EQ(t->get_current_frame(), 1.0);
    mouse(*t, GuiEvents::s_mouse_up, origin + 45);
    EXPECT_EQ(log.count(GuiEvents::s_timeline_new_time), 1);

    // The setter rounds as the pointer does.
    t->set_current_frame(-2.5);
    EXPECT_EQ(t->get_current_frame(), -3.0);
}

TEST_F(GuiTimelineTest, ARulerWithNoRoomBetweenItsMarginsMapsOnePixelAFrame)
{
    GuiTimeline* t = new GuiTimeline(*window, 10, 40, 100);
    t->set_frame_range(0, 100);
    const int lm = left_margin(*t, 0), rm = right_margin(*t, 100);
    show();
    t->resize(10, 40, lm + rm, 18);  // nothing between the margins
    mouse(*t, GuiEvents::s_mouse_down, 10 + lm);
    EXPECT_EQ(t->get_current_frame(), 0.0);
    // Here the margins overlap by one pixel, then cover far more than the ruler, and at last there
    // is no width at all.
    for (const int w : {lm + rm - 1, 3, 0}) {
        t->resize(10, 40, w, 18);
        const Drawn d = draw(*t);
        EXPECT_LE(d.labels.size(), 2u) << w;  // room for one label: the major step passes the range
        // With no frames between the margins, a press at either edge or in the middle must land on
        // one end of the range.
        for (const int x : {10, 10 + w / 2, 10 + w}) {
            mouse(*t, GuiEvents::s_mouse_down, x);
            EXPECT_TRUE(t->get_current_frame() == 0.0 || t->get_current_frame() == 100.0) << w << " " << x;
        }
    }
}

TEST_F(GuiTimelineTest, ApplicationEventsFollowTheRangeAndTheTimeUnitOnly)
{
    GuiTimeline* t = make(300, 3, 7);
    app().set_frame_range(5, 25);
    EXPECT_EQ(t->get_start_frame(), 5);
    EXPECT_EQ(t->get_end_frame(), 25);
    // Gives the ruler a range unlike the application's 5..25, so that reading the latter again
    // becomes visible. A change of the distance unit leaves 3..7 alone; a change of the time unit
    // brings 5..25 back.
    t->set_frame_range(3, 7);
    CoreString distance("distance"), time("time");
    app().raise_event(EventObject::EventInfo(AppUnits::s_event_unit_system_change, &distance));
    EXPECT_EQ(t->get_start_frame(), 3);
    EXPECT_EQ(t->get_end_frame(), 7);
    app().raise_event(EventObject::EventInfo(AppUnits::s_event_unit_system_change, &time));
    EXPECT_EQ(t->get_start_frame(), 5);
    EXPECT_EQ(t->get_end_frame(), 25);

    // Keyframes are marked only while the application shows them.
    t->get_keyframes().set_count(1);
    // Frame 10 lies inside the current range 5..25, so its mark has a place on the ruler.
    t->get_keyframes()[0] = 10.0;
    // Counts the lines drawn in the keyframe colour, told by its red and blue parts.
    auto keyframe_lines = [&] {
        GuiRecordingDc dc(*t);
        t->draw(dc);
        int n = 0;
        for (const GuiRecordingDc::Op& op : dc.ops) n += op.kind == GuiRecordingDc::LINE && op.r == 170 && op.b == 140;
        return n;
    };
    app().set_timeline_keyframes_display(true);
    EXPECT_EQ(keyframe_lines(), 1);
    app().set_timeline_keyframes_display(false);
    EXPECT_EQ(keyframe_lines(), 0);
}

TEST_F(GuiTimelineTest, PropertyIncrementsComeFromTheSeriesAndLabelsDoNotOverlap)
{
    // The fixed seed repeats the same 300 rulers on each run, so a failure can be reproduced.
    std::mt19937_64 rng(144);
    GuiTimeline* t = new GuiTimeline(*window, 0, 0, 100);
    for (int i = 0; i < 300; ++i) {
        // Mostly non-negative starts (labels then widen with the end), some anywhere.
        const long long span = (long long)(rng() % 3 == 0 ? rng() % 4294967296ULL : rng() % 100000);
        // Every fifth start is shifted by 2147483648 and so falls anywhere from INT_MIN to
        // INT_MAX; the others lie in 0..999999.
        const long long start = i % 5 == 0 ? (long long)(rng() % 4294967296ULL) - 2147483648LL
                                           : (long long)(rng() % 1000000);
        // Summed as long long and then capped, so the end fits the int that set_frame_range takes.
        const long long end = std::min<long long>(start + span, INT_MAX);
        const int w = int(rng() % 3000);
        t->resize(0, 0, w, 18);
        t->set_frame_range(int(start), int(end));
        const Drawn d = draw(*t);
        // The widest ruler has 2999 pixels, so more labels than this would mean that the step
        // ignores the width.
        ASSERT_LE(d.labels.size(), 5000u);
        if (d.labels.size() < 2) continue;
        const long long major = d.labels[1] - d.labels[0];
        EXPECT_TRUE(in_series(major)) << start << " " << end << " " << w;
        // The range is read back from the ruler because a span of 0 has been widened by one frame.
        const bool room = w > left_margin(*t, t->get_start_frame()) + right_margin(*t, t->get_end_frame());
        // With a negative start an early label can be wider than the last one, as -1000 against 5,
        // so the overlap check is left out there.
        if (!room || start < 0) continue;
        for (size_t k = 1; k < d.labels.size(); ++k) {
            EXPECT_EQ(d.labels[k] - d.labels[k - 1], major);
            // A label may touch the next one but not run into it.
            EXPECT_LE(d.label_x[k - 1] + d.label_w[k - 1], d.label_x[k]) << start << " " << end << " " << w;
        }
    }
}
