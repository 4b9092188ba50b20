// The colour-ramp editor: model, layout, drawing through the recording
// context, and gestures from synthetic events with the events they raise.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Widget.H>

#include "gui_test_widgets.h"
#include "qd_color/color_io.h"
#include "qd_color/color_io_converter.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/curve_editors/gui_gradient.h"
#include "qd_gui/fields/gui_horizontal_color_field.h"
#include "qd_gui/fields/gui_number_field.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_gui/testing/gui_recording_dc.h"
#include "qd_gui/testing/gui_test_app.h"

namespace {

// Exposes the underlying FLTK widget, which send() needs as the target of its synthetic events.
class TestGradient : public GuiGradient {
public:
    using GuiGradient::GuiGradient;
    Fl_Widget& fl() const { return *get_widget(); }
};

// Records each event with its list as read inside the handler.
struct Listener {
    // One entry per event, in the order raised: the event name and the ids of the keys it
    // concerned.
    std::vector<std::pair<std::string, std::vector<unsigned>>> entries;
    // Static so that it can serve as a plain callback. The listener itself comes back through
    // self, the pointer that attach() handed to connect().
    static void on_event(GuiGradient& g, const CoreString& name, void* self)
    {
        const std::string n = name.get_data();
        // Stays null for a name that matches none of the seven below. The event is then still
        // recorded, with an empty id list.
        const CoreVector<FCurveKeyId>* l = nullptr;
        if (n == "EVT_ID_GRADIENT_KEY_ADDED") l = &g.get_current_key_added();
        if (n == "EVT_ID_GRADIENT_KEY_REMOVED") l = &g.get_current_key_removed();
        if (n == "EVT_ID_GRADIENT_KEY_POSITION_CHANGING") l = &g.get_current_key_position_changing();
        if (n == "EVT_ID_GRADIENT_KEY_POSITION_CHANGED") l = &g.get_current_key_position_changed();
        if (n == "EVT_ID_GRADIENT_KEY_VALUE_CHANGING") l = &g.get_current_key_value_changing();
        if (n == "EVT_ID_GRADIENT_KEY_VALUE_CHANGED") l = &g.get_current_key_value_changed();
        if (n == "EVT_ID_GRADIENT_KEY_TYPE_CHANGED") l = &g.get_current_key_type_changed();
        std::vector<unsigned> ids;
        // The ids are copied out as plain numbers, so a test can compare them after the handler
        // has returned, whatever the gradient does with its own list later.
        for (unsigned i = 0; l && i < l->get_count(); ++i) ids.push_back((*l)[i].get_value());
        static_cast<Listener*>(self)->entries.emplace_back(n, ids);
    }
    void attach(GuiGradient& g)
    {
        for (const char* n : {"EVT_ID_GRADIENT_KEY_ADDED", "EVT_ID_GRADIENT_KEY_REMOVED",
                              "EVT_ID_GRADIENT_KEY_POSITION_CHANGING", "EVT_ID_GRADIENT_KEY_POSITION_CHANGED",
                              "EVT_ID_GRADIENT_KEY_VALUE_CHANGING", "EVT_ID_GRADIENT_KEY_VALUE_CHANGED",
                              "EVT_ID_GRADIENT_KEY_TYPE_CHANGED"}) {
            // The address of this listener is registered, so it must stay in place for as long as
            // the gradient can raise these events.
            EventObject::connect(g, n, &Listener::on_event, this);
        }
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.first);
        return out;
    }
};

class GuiGradientTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the window is built on app().
        GuiAppTest::SetUp();
        window = new TestWindow(app(), 40, 40, 900, 700);
    }
    void TearDown() override
    {
        // The window goes before the base class tears down, the reverse of the order in SetUp().
        window->destroy();
        GuiAppTest::TearDown();
    }
    TestGradient& make(Gui::ColorDepth depth = Gui::COLOR_DEPTH_RGBA)
    {
        TestGradient& g = *new TestGradient(*window, 10, 10, 420, 200, depth);
        // The size equals the one given to the constructor, yet the call matters: the ramp pixels
        // stay empty until the first resize, and drawing then skips the band.
        g.resize(10, 10, 420, 200);
        return g;
    }
    // Keys at the given positions (mid-grey), the first one selected.
    TestGradient& with_keys(const std::vector<double>& positions, Gui::ColorDepth depth = Gui::COLOR_DEPTH_RGBA)
    {
        // The colour and alpha curves get their keys at the same positions in the same order.
        // Tests depend on this when they look a key up by one id in all channels.
        TestGradient& g = make(depth);
        FCurve c;
        for (const double p : positions) c.add_key(p, 0.5, FCurveKey::KeyType(0));
        FCurve a;
        for (const double p : positions) a.add_key(p, 1.0, FCurveKey::KeyType(0));
        CoreArray<const FCurve*> curves(Gui::get_channel_count_by_color_depth(depth));
        // Channel 3 is alpha and gets the opaque curve, the others the grey one. With three
        // channels or fewer, index 3 does not occur and all of them are grey.
        for (unsigned i = 0; i < curves.get_count(); ++i) curves[i] = i == 3 ? &a : &c;
        g.set_curves(curves);
        return g;
    }
    static std::vector<unsigned> selected(const GuiGradient& g)
    {
        CoreVector<unsigned> v;
        g.get_selected_keys(v);
        return std::vector<unsigned>(v.get_data(), v.get_data() + v.get_count());
    }
    static void select(GuiGradient& g, const std::vector<unsigned>& indices)
    {
        CoreVector<unsigned> v;
        for (const unsigned i : indices) v.add(i);
        g.set_selected_keys(v);
    }
    static std::vector<double> positions(const GuiGradient& g)
    {
        std::vector<double> out;
        // Goes by index, which follows position from left to right, so the result can be compared
        // with a sorted list.
        for (unsigned i = 0; i < g.get_key_count(); ++i) out.push_back(g.get_keys_position(g.get_key_id_by_index(int(i))));
        return out;
    }
    // The recorded operations are thrown away. What remains is the effect of drawing on the
    // gradient itself, which the next event or check then finds up to date.
    static void refresh(GuiGradient& g)
    {
        GuiRecordingDc dc(g);
        g.draw(dc);
    }
    TestGradient& shown(TestGradient& g)
    {
        window->show();
        g.show();
        // Runs the event loop until the window is really on screen, since show() alone does not
        // guarantee that. Gesture tests call shown() before they send any event.
        EXPECT_TRUE(pump_until([&] { return window->is_visible(); }));
        refresh(g);
        return g;
    }
    // Sends one event to the gradient, redraws it and returns what its handler returned. x and y
    // are relative to the window, as FLTK gives them to a widget inside one, so results of kx()
    // and band_y() can be passed straight in.
    int send(TestGradient& g, const int& event, const int& x, const int& y, const int& state = 0, const int& key = 0)
    {
        // Moves the real pointer to the same spot in screen coordinates, so that code asking for
        // the pointer and code reading the event agree.
        EXPECT_TRUE(gui_test_warp_pointer(window->get_x() + x, window->get_y() + y));
        if (event == FL_DRAG) {
            // A drag needs the gradient to be the current drag widget, so the timer is started if
            // it is not. The test clock then moves on by 20, which keeps successive drags apart in
            // time without real waiting.
            if (GuiWidget::get_drag_widget() != &g) GuiWidget::start_drag_timer(&g);
            clock.advance(20);
        }
        const int r = gui_test_send(g.fl(), GuiTestEvent{event, key, state, x, y, ""});
        refresh(g);
        return r;
    }
    // Pixel column of a gradient position. It is a whole number, so turning it back into a
    // position can miss p by a fraction of a pixel.
    static int kx(const GuiGradient& g, const double& p) { return g.get_x_from_cursor_position(p); }
    static int band_y(const GuiGradient& g) { return (g.get_pos_gradient_up() + g.get_pos_gradient_down()) / 2; }
    GuiTestDragClock clock;
    TestWindow* window = nullptr;
};

// ---- Model ------------------------------------------------------------------------------------------

TEST_F(GuiGradientTest, NewRgbaEditorHasOneSelectedMidGreyKeyAtZero)
{
    TestGradient& g = make();
    ASSERT_EQ(g.get_channel_count(), 4u);
    ASSERT_EQ(g.get_key_count(), 1u);
    const FCurveKeyId id = g.get_key_id_by_index(0);
    EXPECT_EQ(g.get_keys_position(id), 0.0);
    const double want[4] = {0.5, 0.5, 0.5, 1.0};
    for (int c = 0; c < 4; ++c) EXPECT_EQ(g.get_key_value(id, c), want[c]) << c;
    EXPECT_EQ(selected(g), std::vector<unsigned>{0});
    EXPECT_EQ(g.get_position_field().get_value(), 0.0);
    // With a single key selected there is no span to fit, so the button is off. The interpolation
    // test below finds it on with two keys selected.
    EXPECT_FALSE(g.get_fit_selection_button().is_enabled());
    EXPECT_EQ(g.get_visible_min(), 0.0);
    EXPECT_EQ(g.get_visible_max(), 1.0);
    // The colour field must already show the selected key, without any event having been sent.
    const RUzuzVec4<double> c = g.get_color_field().get_rgba_color();
    EXPECT_EQ(c.x, 0.5);
    EXPECT_EQ(c.w, 1.0);
}

TEST_F(GuiGradientTest, FitZoomSpansTheKeysAndTheUnitRangeWhenAsked)
{
    // Keys at 0.2 and 0.6 give exactly that range. A lone key at 0.3 has no span and falls back to
    // 0 to 1. With the unit range asked for, keys at 0.2 and 1.5 give 0 to 1.5, the union of both.
    struct Case {
        std::vector<double> keys;
        bool unit;
        double min, max;
    } cases[] = {{{0.2, 0.6}, false, 0.2, 0.6}, {{0.3}, false, 0.0, 1.0}, {{0.2, 1.5}, true, 0.0, 1.5}};
    for (const Case& c : cases) {
        TestGradient& g = with_keys(c.keys);
        g.fit_zoom(c.unit);
        EXPECT_DOUBLE_EQ(g.get_visible_min(), c.min);
        EXPECT_DOUBLE_EQ(g.get_visible_max(), c.max);
    }
}

TEST_F(GuiGradientTest, KeyMovedOntoAnotherLandsBesideItOnItsSide)
{
    // The moved key stops 2e-8 short of the occupied place, on the side it came from: from 0.2 it
    // ends just below 0.5, from 0.8 just above. Two keys thus never share a time, and their order
    // is kept.
    struct Case {
        double from, onto, want;
    } cases[] = {{0.2, 0.5, 0.5 - 2e-8}, {0.8, 0.5, 0.5 + 2e-8}};
    for (const Case& c : cases) {
        TestGradient& g = with_keys({c.from, 0.5});
        // Indices follow position, not the order of adding: the key at 0.2 comes before 0.5 and
        // has index 0, the one at 0.8 comes after it and has index 1.
        const FCurveKeyId moving = g.get_key_id_by_index(c.from < 0.5 ? 0 : 1);
        g.set_keys_position(moving, c.onto);
        EXPECT_DOUBLE_EQ(g.get_keys_position(moving), c.want) << c.from;
        // The move has to reach all channels, or one key would sit at different times in different
        // curves.
        for (unsigned ch = 0; ch < g.get_channel_count(); ++ch) {
            EXPECT_DOUBLE_EQ(g.get_curve(ch)->get_key_time(moving), c.want);
        }
    }
}

TEST_F(GuiGradientTest, KeyMovedBetweenTwoCrowdedKeysFindsAFreePlace)
{
    // Two keys 1e-8 apart: each nudge lands on the other one.
    TestGradient& g = with_keys({0.5, 0.5 + 1e-8, 0.9});
    const FCurveKeyId moving = g.get_key_id_by_index(2);
    // The requested place is 0.5e-8 from both neighbours, so it is too close to either. The key
    // must end more than 1e-8 from both, yet within 1e-7 of 0.5, so it may not jump far away to
    // find room.
    g.set_keys_position(moving, 0.5 + 0.5e-8);
    const double p = g.get_keys_position(moving);
    for (const double t : {0.5, 0.5 + 1e-8}) EXPECT_GT(std::fabs(p - t), 1e-8) << p;
    EXPECT_LT(std::fabs(p - 0.5), 1e-7);
}

TEST_F(GuiGradientTest, UnknownKeysChannelsAndIndicesDoNothing)
{
    TestGradient& g = with_keys({0.2, 0.6});
    const FCurveKeyId good = g.get_key_id_by_index(0);
    // The gradient holds two keys and neither has this id, so it stands for a well-formed id that
    // matches nothing. The default-constructed id further down covers the invalid kind.
    const FCurveKeyId unknown(9999);
    g.set_keys_position(unknown, 0.3);
    g.set_keys_type(unknown, 2);
    g.set_key_value(unknown, 0.1, 0);
    // Valid channels of this RGBA gradient are 0 to 3, so 4 and -1 are the nearest values outside
    // on both ends.
    g.set_key_value(good, 0.1, 4);
    g.set_key_value(good, 0.1, -1);
    g.remove_key(unknown);
    g.remove_key(FCurveKeyId());
    EXPECT_EQ(positions(g), (std::vector<double>{0.2, 0.6}));
    // Getters answer an unknown key or channel with a neutral value instead of failing: 0 for
    // numbers, -1 for an index, an invalid id, or a key at x 0.
    EXPECT_EQ(g.get_keys_position(unknown), 0.0);
    EXPECT_EQ(g.get_keys_type(unknown), 0);
    EXPECT_EQ(g.get_key_value(good, 4), 0.0);
    EXPECT_EQ(g.get_key_value(unknown, 0), 0.0);
    EXPECT_EQ(g.get_key_index_by_id(unknown), -1);
    EXPECT_FALSE(g.get_key_id_by_index(2).is_valid());
    EXPECT_FALSE(g.get_key_id_by_index(-1).is_valid());
    EXPECT_EQ(g.get_key(unknown, 0).get_x(), 0.0);
    EXPECT_EQ(g.get_key(good, 7).get_x(), 0.0);
    // Channel 0 still holds its first value, so the writes to channels 4 and -1 were dropped and
    // not redirected to a valid channel.
    EXPECT_EQ(g.get_key_value(good, 0), 0.5);
    // Index 5 does not exist and is left out, while the valid index 1 in the same list still takes
    // effect.
    select(g, {1, 5});
    EXPECT_EQ(selected(g), std::vector<unsigned>{1});
}

TEST_F(GuiGradientTest, SetCurvesOfDifferentKeyCountsSelectsNothing)
{
    TestGradient& g = make(Gui::COLOR_DEPTH_RGB);
    FCurve two, three;
    for (const double p : {0.0, 1.0}) two.add_key(p, 0.5, FCurveKey::KeyType(0));
    for (const double p : {0.0, 0.5, 1.0}) three.add_key(p, 0.5, FCurveKey::KeyType(0));
    CoreArray<const FCurve*> curves(3);
    curves[0] = &two;
    curves[1] = &three;
    curves[2] = &two;
    g.set_curves(curves);
    // The middle curve has three keys, but the count reported is the 2 of the first channel. With
    // counts that differ, an index does not name the same key in all channels, so nothing is
    // selected.
    EXPECT_EQ(g.get_key_count(), 2u);
    EXPECT_TRUE(selected(g).empty());
    curves[1] = &two;
    // The new depth has two channels although the array holds three curves, and the depth decides
    // the channel count. The key counts agree again, so the first key is selected.
    g.set_curves(curves, Gui::COLOR_DEPTH_LA);
    EXPECT_EQ(g.get_channel_count(), 2u);
    EXPECT_EQ(selected(g), std::vector<unsigned>{0});
}

TEST_F(GuiGradientTest, IdsStayEqualAcrossChannelsAfterRandomEdits)
{
    // A fixed seed makes the sequence of edits the same on each run, so a failing round can be
    // repeated.
    std::mt19937 rng(158);
    std::uniform_real_distribution<double> pos(0.0, 1.0);
    TestGradient& g = make();
    for (int round = 0; round < 1000; ++round) {
        // About a third of the rounds remove a key, but not when just one is left, so the gradient
        // keeps at least one key throughout.
        if (g.get_key_count() > 1 && rng() % 3 == 0) {
            g.remove_key(g.get_key_id_by_index(int(rng() % g.get_key_count())));
        } else {
            const FCurveKeyId id = g.add_key(pos(rng), 0, 0.1, 0.2, 0.3, 0.4);
            ASSERT_TRUE(id.is_valid());
            ASSERT_GE(g.get_key_index_by_id(id), 0);
        }
        // Channel 0 is the reference. Each other channel must hold the same number of keys with
        // the same ids in the same order, because the gradient addresses a key in all channels by
        // one id.
        for (unsigned ch = 1; ch < g.get_channel_count(); ++ch) {
            ASSERT_EQ(g.get_curve(ch)->get_key_count(), g.get_key_count());
            for (unsigned i = 0; i < g.get_key_count(); ++i) {
                ASSERT_EQ(g.get_curve(ch)->get_key_id(i), g.get_key_id_by_index(int(i))) << round;
            }
        }
    }
}

// ---- View -------------------------------------------------------------------------------------------

TEST_F(GuiGradientTest, VisibleRangeNeverBecomesEmptyOrInverted)
{
    TestGradient& g = with_keys({0.2, 0.6});
    const double nan = std::nan("");
    // An empty range, an inverted one, one with NaN and one with infinity: all are refused and
    // leave the former range of 0 to 1. A plain max <= min test would let NaN through, since
    // comparisons with it are false.
    for (const auto& r : std::vector<std::pair<double, double>>{{0.5, 0.5}, {0.7, 0.2}, {nan, 1}, {0, INFINITY}}) {
        g.set_visible_bbox(r.first, r.second);
        EXPECT_EQ(g.get_visible_min(), 0.0);
        EXPECT_EQ(g.get_visible_max(), 1.0);
    }
    g.fit_selection_zoom();  // one selected key: no span
    EXPECT_EQ(g.get_visible_min(), 0.0);
    EXPECT_EQ(g.get_visible_max(), 1.0);

    // Unlike a bad range passed to set_visible_bbox(), a bad value in a field is clamped against
    // the other end. A minimum of 2.0 with the maximum at 1.0 becomes 1.0 - 1e-8, and a maximum of
    // -3.0 with the minimum at 0 becomes 1e-8. The value 0.25 is valid and taken as it is.
    struct Case {
        bool min_field;
        double value, want_min, want_max;
    } cases[] = {{true, 1.0, 1.0 - 1e-8, 1.0}, {true, 2.0, 1.0 - 1e-8, 1.0}, {false, 0.0, 0.0, 1e-8},
                 {false, -3.0, 0.0, 1e-8}, {true, 0.25, 0.25, 1.0}};
    for (const Case& c : cases) {
        // The cases share one gradient, so the range is reset before each of them. The clamped
        // results depend on the other end being at 0 or 1.
        g.set_visible_bbox(0.0, 1.0);
        GuiNumberField& f = c.min_field ? g.get_range_min_field() : g.get_range_max_field();
        f.set_value(c.value);
        if (c.min_field) {
            g.on_range_min_value_change(f, "EVT_ID_NUMBER_FIELD_VALUE_CHANGED", nullptr);
        } else {
            g.on_range_max_value_change(f, "EVT_ID_NUMBER_FIELD_VALUE_CHANGED", nullptr);
        }
        EXPECT_DOUBLE_EQ(g.get_visible_min(), c.want_min) << c.value;
        EXPECT_DOUBLE_EQ(g.get_visible_max(), c.want_max) << c.value;
        EXPECT_GT(g.get_visible_max(), g.get_visible_min());
    }
}

TEST_F(GuiGradientTest, ResizeKeepsTheSmallestWidthAndLargestHeight)
{
    TestGradient& g = make();
    g.resize(10, 10, 200, 400);
    // The width of 200 asked for is raised to 300, and the height of 400 is cut to 250.
    EXPECT_EQ(g.get_width(), 300);
    EXPECT_EQ(g.get_height(), 250);
    const int yr = g.get_pos_y_remove();
    EXPECT_EQ(g.get_range_min_field().get_y(), yr + 8);
    EXPECT_EQ(g.get_position_field().get_y(), yr + 30);
    // Four bytes per pixel over the whole band. The buffer has to follow the clamped size, not the
    // one asked for.
    const size_t band = size_t(g.get_pos_gradient_right() - g.get_pos_gradient_left()) *
                        size_t(g.get_pos_gradient_down() - g.get_pos_gradient_up()) * 4;
    EXPECT_EQ(g.get_ramp_pixels().size(), band);
}

// ---- Drawing ----------------------------------------------------------------------------------------

TEST_F(GuiGradientTest, RemoveMarksFollowTheSelection)
{
    // With one key selected, all three keys have a remove mark of their own. With two selected,
    // these give way to a single shared mark, joined to the band by one line down from each
    // selected key.
    struct Case {
        std::vector<unsigned> selection;
        size_t own_marks, shared_marks, lines_down;
    } cases[] = {{{1}, 3, 0, 0}, {{0, 2}, 0, 1, 2}};
    for (const Case& c : cases) {
        TestGradient& g = with_keys({0.2, 0.5, 0.8});
        select(g, c.selection);
        GuiRecordingDc dc(g);
        g.draw(dc);
        const int yr = g.get_pos_y_remove(), down = g.get_pos_gradient_down();
        size_t own = 0, shared = 0, lines = 0;
        for (const GuiRecordingDc::Op& op : dc.ops) {
            if (op.kind == GuiRecordingDc::RECTF && op.y == yr - 5 && op.w == 10) {
                // A remove mark is recognised as a filled rectangle 10 wide whose top is 5 above
                // the remove row. Black means the shared mark, any other colour a key's own.
                ++(op.r == 0 && op.g == 0 && op.b == 0 ? shared : own);
            }
            // For a line, the recorded w and h hold the end point, not a size. Equal x and w
            // therefore mean a vertical line, here from the bottom of the band to the remove row.
            if (op.kind == GuiRecordingDc::LINE && op.y == down && op.h == yr && op.x == op.w) ++lines;
        }
        EXPECT_EQ(own, c.own_marks);
        EXPECT_EQ(shared, c.shared_marks);
        EXPECT_EQ(lines, c.lines_down);
        if (c.shared_marks) {
            const int a = kx(g, 0.2), b = kx(g, 0.8);
            bool found = false;
            for (const GuiRecordingDc::Op& op : dc.ops) {
                // The shared mark is centred midway between the outermost selected keys, hence
                // half its width of 10 is taken off.
                found |= op.kind == GuiRecordingDc::RECTF && op.x == a + (b - a) / 2 - 5 && op.y == yr - 5;
            }
            EXPECT_TRUE(found);
        }
    }
}

TEST_F(GuiGradientTest, LuminanceAlphaKeyShowsHalfOpaqueBandAndOpaqueMarker)
{
    TestGradient& g = make(Gui::COLOR_DEPTH_LA);
    const FCurveKeyId id = g.get_key_id_by_index(0);
    g.set_key_value(id, 0.2, 0);
    g.set_key_value(id, 0.5, 1);
    GuiRecordingDc dc(g);
    g.draw(dc);
    const std::vector<unsigned char>& px = g.get_ramp_pixels();
    ASSERT_FALSE(px.empty());
    // The luminance of 0.2 fills all three colour bytes: 0.2 * 255 = 51. The alpha of 0.5 gives
    // 127.5, which is cut to 127, not rounded up.
    EXPECT_EQ(int(px[0]), 51);
    EXPECT_EQ(int(px[1]), 51);
    EXPECT_EQ(int(px[2]), 51);
    EXPECT_EQ(int(px[3]), 127);
    EXPECT_EQ(int(g.get_checker_pixels()[0]), 200);
    // Pixel 8 of the first row, at four bytes per pixel, already has the other shade of the
    // checkerboard.
    EXPECT_EQ(int(g.get_checker_pixels()[8 * 4]), 155);
    bool marker = false;
    const int kx0 = kx(g, 0.0);
    for (const GuiRecordingDc::Op& op : dc.ops) {
        // The marker has the plain 51 in all three colours although the key is half transparent,
        // so alpha is not mixed into it.
        marker |= op.kind == GuiRecordingDc::RECTF && op.x == kx0 - 5 && op.y == g.get_pos_y_color() - 5 &&
                  op.w == 8 && op.r == 51 && op.g == 51 && op.b == 51;
    }
    EXPECT_TRUE(marker);
}

TEST_F(GuiGradientTest, ColoursGoThroughTheDisplayViewOnlyWhenItsSpaceDiffers)
{
    ASSERT_TRUE(ColorIO::init(&app()));
    const RUzuzVec4<float> linear(0.25f, 0.5f, 0.75f, 1.0f);
    CoreString view;
    for (const CoreString& name : ColorIO::get_display_view_names()) {
        ColorIOConverter converter;
        RUzuzVec4<float> c = linear;
        // Picks a view that changes red by at least one step of 255 and whose space is not the
        // default one. Without the visible change, the managed case would pass even if no
        // conversion took place.
        if (converter.configure_for_display(
                ColorIO::get_full_color_space_name(ColorIO::get_default_color_space_name()), name) &&
            converter.convert_pixel(c) && int(c.x * 255) != int(linear.x * 255) &&
            ColorIO::get_color_space_from_display_view(name) != ColorIO::get_default_color_space_name()) {
            view = name;
            break;
        }
    }
    ASSERT_FALSE(view.is_empty());
    // A view on the default space itself shows colours as stored.
    CoreString plain;
    for (const CoreString& name : ColorIO::get_display_view_names()) {
        if (ColorIO::get_color_space_from_display_view(name) == ColorIO::get_default_color_space_name()) plain = name;
    }
    struct Case {
        bool managed;
    } cases[] = {{false}, {true}};
    for (const Case& c : cases) {
        if (!c.managed && plain.is_empty()) continue;  // the configuration has no such view
        app().set_default_view_transform(c.managed ? view : plain);
        TestGradient& g = make(Gui::COLOR_DEPTH_RGB);
        const FCurveKeyId id = g.get_key_id_by_index(0);
        for (int ch = 0; ch < 3; ++ch) g.set_key_value(id, linear[ch], ch);
        RUzuzVec4<float> want = linear;
        if (c.managed) {
            ASSERT_TRUE(app().convert_linear_to_default(want));
        }
        const bool differs = ColorIO::get_color_space_from_display_view(app().get_default_view_transform()) !=
                             ColorIO::get_default_color_space_name();
        EXPECT_EQ(differs, c.managed);
        GuiRecordingDc dc(g);
        g.draw(dc);
        unsigned char bytes[4];
        // The expected bytes come from the gradient's own conversion, so the comparison is about
        // the display transform and not about rounding.
        GuiGradient::convert_8bit_color(want, Gui::COLOR_DEPTH_RGB, bytes);
        bool marker = false;
        for (const GuiRecordingDc::Op& op : dc.ops) {
            marker |= op.kind == GuiRecordingDc::RECTF && op.w == 8 && op.y == g.get_pos_y_color() - 5 &&
                      op.r == bytes[0] && op.g == bytes[1] && op.b == bytes[2];
        }
        EXPECT_TRUE(marker) << c.managed;
        // The gradient has a single key, so the band has one colour throughout and its first pixel
        // can be compared with the marker.
        EXPECT_EQ(g.get_ramp_pixels()[0], bytes[0]) << c.managed;
        EXPECT_EQ(g.get_ramp_pixels()[2], bytes[2]) << c.managed;
    }
    ColorIO::destroy();
}

TEST_F(GuiGradientTest, DrawBeforeTheFirstResizeSkipsTheBand)
{
    // Built directly instead of through make(), which would already do the first resize.
    TestGradient& g = *new TestGradient(*window, 10, 10, 420, 200, Gui::COLOR_DEPTH_RGB);
    GuiRecordingDc dc(g);
    g.draw(dc);
    EXPECT_TRUE(g.get_ramp_pixels().empty());
    EXPECT_FALSE(dc.ops.empty());  // markers and frame still drawn
}

TEST_F(GuiGradientTest, InterpolationChoiceRetypesTheSelectedKeysInEveryChannel)
{
    TestGradient& g = with_keys({0.1, 0.5, 0.9});
    select(g, {0, 2});
    EXPECT_TRUE(g.get_fit_selection_button().is_enabled());
    Listener listener;
    listener.attach(g);
    g.get_interpolation_list().set_selected_item_by_index(3);
    // The handler is called directly after the list entry is set. Entry 3 of the list stands for
    // key type 3, and the unselected middle key must keep type 0.
    g.on_interpolation_mode_change(g.get_interpolation_list(), "EVT_ID_LIST_BUTTON_SELECT", nullptr);
    const int want[3] = {3, 0, 3};
    for (unsigned i = 0; i < 3; ++i) {
        const FCurveKeyId id = g.get_key_id_by_index(int(i));
        for (unsigned ch = 0; ch < g.get_channel_count(); ++ch) {
            EXPECT_EQ(int(g.get_curve(ch)->get_key_type(id)), want[i]) << i << " " << ch;
        }
    }
    // One event covers the whole change and lists both keys, rather than one event per key or per
    // channel.
    ASSERT_EQ(listener.names(), std::vector<std::string>{"EVT_ID_GRADIENT_KEY_TYPE_CHANGED"});
    EXPECT_EQ(listener.entries[0].second.size(), 2u);
    g.fit_selection_zoom();
    EXPECT_DOUBLE_EQ(g.get_visible_min(), 0.1);
    EXPECT_DOUBLE_EQ(g.get_visible_max(), 0.9);
}

// ---- Gestures ---------------------------------------------------------------------------------------

TEST_F(GuiGradientTest, PressInTheBandAddsAKeyColouredByTheGradient)
{
    TestGradient& g = shown(with_keys({0.0, 1.0}));
    const FCurveKeyId last = g.get_key_id_by_index(1);
    for (unsigned ch = 0; ch < 3; ++ch) g.set_key_value(last, 1.0, int(ch));
    Listener listener;
    listener.attach(g);
    const int x = kx(g, 0.5), y = band_y(g);
    // The exact position of the pixel column, which need not be 0.5. The new key's colour is
    // computed from it: the ramp runs from 0.5 to 1.0, so at position pm it is 0.5 + 0.5 * pm,
    // about 0.75 here.
    const double pm = g.get_cursor_position_from_position_x(x);
    send(g, FL_PUSH, x, y, FL_BUTTON1);
    ASSERT_EQ(g.get_key_count(), 3u);
    const FCurveKeyId added = g.get_key_id_by_index(1);
    for (unsigned ch = 0; ch < 3; ++ch) EXPECT_NEAR(g.get_key_value(added, int(ch)), 0.5 + 0.5 * pm, 1e-9);
    EXPECT_EQ(selected(g), std::vector<unsigned>{1});
    ASSERT_EQ(listener.names(), std::vector<std::string>{"EVT_ID_GRADIENT_KEY_ADDED"});
    EXPECT_EQ(listener.entries[0].second, std::vector<unsigned>{added.get_value()});
    // The press that added the key also took hold of it, so a drag moves it at once, without a
    // second press.
    send(g, FL_DRAG, x + 20, y, FL_BUTTON1);
    EXPECT_GT(g.get_keys_position(added), pm);
    send(g, FL_RELEASE, x + 20, y);
    EXPECT_EQ(listener.names().back(), "EVT_ID_GRADIENT_KEY_POSITION_CHANGED");

    // Near a key inside the band still adds; the marker row selects.
    const size_t before = g.get_key_count();
    send(g, FL_PUSH, kx(g, 0.0) + 4, y, FL_BUTTON1);
    send(g, FL_RELEASE, kx(g, 0.0) + 4, y);
    EXPECT_EQ(g.get_key_count(), before + 1);
    send(g, FL_PUSH, kx(g, 1.0) - 1, g.get_pos_y_color(), FL_BUTTON1);
    send(g, FL_RELEASE, kx(g, 1.0) - 1, g.get_pos_y_color());
    EXPECT_EQ(g.get_key_count(), before + 1);
    // There are before + 1 keys by now, and the key at 1.0 is the last of them, so its index
    // equals before.
    EXPECT_EQ(selected(g), std::vector<unsigned>{unsigned(before)});
}

TEST_F(GuiGradientTest, RemoveGesturesSelectTheKeyBefore)
{
    {
        TestGradient& g = shown(with_keys({0.2, 0.5, 0.8}));
        select(g, {0});
        refresh(g);
        Listener listener;
        listener.attach(g);
        // The id is taken before the click, because the key can no longer be looked up by index
        // once it is removed.
        const FCurveKeyId third = g.get_key_id_by_index(2);
        send(g, FL_PUSH, kx(g, 0.8), g.get_pos_y_remove(), FL_BUTTON1);
        send(g, FL_RELEASE, kx(g, 0.8), g.get_pos_y_remove());
        EXPECT_EQ(positions(g), (std::vector<double>{0.2, 0.5}));
        // The selection moves to the key before the removed one, index 1, and does not stay on
        // index 0, which was selected before the click.
        EXPECT_EQ(selected(g), std::vector<unsigned>{1});
        ASSERT_FALSE(listener.entries.empty());
        EXPECT_EQ(listener.entries[0].first, "EVT_ID_GRADIENT_KEY_REMOVED");
        EXPECT_EQ(listener.entries[0].second, std::vector<unsigned>{third.get_value()});
    }
    {
        TestGradient& g = shown(with_keys({0.2, 0.5, 0.8}));
        select(g, {0, 1, 2});
        Listener listener;
        listener.attach(g);
        const std::vector<unsigned> others = {g.get_key_id_by_index(1).get_value(), g.get_key_id_by_index(2).get_value()};
        // All keys are selected, but the first one survives, so the gradient is not left without
        // keys. The event lists just the two that went.
        send(g, FL_KEYDOWN, kx(g, 0.5), band_y(g), 0, FL_Delete);
        EXPECT_EQ(positions(g), std::vector<double>{0.2});
        EXPECT_EQ(selected(g), std::vector<unsigned>{0});
        ASSERT_EQ(listener.names(), std::vector<std::string>{"EVT_ID_GRADIENT_KEY_REMOVED"});
        EXPECT_EQ(listener.entries[0].second, others);
    }
}

TEST_F(GuiGradientTest, DraggingKeysClampsOnlyASingleKey)
{
    // Both cases drag by 1.2. A single key at 0.5 would reach 1.7 and is held at 1.0. Two keys
    // move to 1.3 and 1.7 unclamped, which keeps the distance between them.
    struct Case {
        std::vector<unsigned> selection;
        std::vector<double> want;
    } cases[] = {{{1}, {0.1, 1.0}}, {{0, 1}, {0.1 + 1.2, 0.5 + 1.2}}};
    for (const Case& c : cases) {
        TestGradient& g = shown(with_keys({0.1, 0.5}));
        select(g, c.selection);
        refresh(g);
        const int x = kx(g, 0.5), y = g.get_pos_y_color();
        send(g, FL_PUSH, x, y, FL_BUTTON1);
        // Turns the distance of 1.2 into whole pixels by dividing by the width of one pixel in
        // positions. The rounding is why the results are compared with a tolerance of one pixel.
        const int dx = int(std::lround(1.2 / g.get_cursor_position_from_x(1)));
        send(g, FL_DRAG, x + dx, y, FL_BUTTON1);
        send(g, FL_RELEASE, x + dx, y);
        const std::vector<double> got = positions(g);
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], g.get_cursor_position_from_x(1)) << i;
    }
}

TEST_F(GuiGradientTest, TypedPositionOffsetsSeveralSelectedKeys)
{
    TestGradient& g = with_keys({0.1, 0.3, 0.9});
    select(g, {0, 1});
    // Saves the positions the offset is to start from, so this has to come before the field's
    // handler runs.
    g.save_all_keys_position();
    Listener listener;
    listener.attach(g);
    // With several keys selected the typed number is a distance, not a place: 0.1 and 0.3 become
    // 0.35 and 0.55, while the unselected key at 0.9 stays.
    g.get_position_field().set_value(0.25);
    g.on_position_value_changing(g.get_position_field(), "EVT_ID_NUMBER_FIELD_VALUE_VALIDATE", nullptr);
    const std::vector<double> got = positions(g);
    EXPECT_NEAR(got[0], 0.35, 1e-12);
    EXPECT_NEAR(got[1], 0.55, 1e-12);
    EXPECT_EQ(got[2], 0.9);
    ASSERT_EQ(listener.names(), std::vector<std::string>{"EVT_ID_GRADIENT_KEY_POSITION_CHANGED"});
    EXPECT_EQ(listener.entries[0].second.size(), 2u);
}

TEST_F(GuiGradientTest, ColourFieldChangesRaiseOnlyOnRealChanges)
{
    TestGradient& g = make(Gui::COLOR_DEPTH_RGBA);
    Listener listener;
    listener.attach(g);
    GuiHorizontalColorField& f = g.get_color_field();
    f.set_color(0.1, 0.2, 0.3, 0.4, false);
    g.on_color_field_value_changing(f, "EVT_ID_HORIZONTAL_COLOR_FIELD_VALUE_CHANGING", nullptr);
    // The field still holds the colour that the call before applied. The key does not change, so
    // no second event is raised, not even the one for the end of the edit.
    g.on_color_field_value_changing(f, "EVT_ID_HORIZONTAL_COLOR_FIELD_VALUE_CHANGED", nullptr);
    EXPECT_EQ(listener.names(), std::vector<std::string>{"EVT_ID_GRADIENT_KEY_VALUE_CHANGING"});
    const FCurveKeyId id = g.get_key_id_by_index(0);
    const double want[4] = {0.1, 0.2, 0.3, 0.4};
    for (int c = 0; c < 4; ++c) EXPECT_DOUBLE_EQ(g.get_key_value(id, c), want[c]);
}

TEST_F(GuiGradientTest, AltRightDragZoomsFromTheSideOfThePress)
{
    // The end of the range away from the press moves: a press at 0.25 changes the maximum and one
    // at 0.75 the minimum, while the other end stays exactly where it was. The drags of 450
    // pixels, longer than the widget is wide, check that the range does not collapse.
    struct Case {
        double press;  // position of the press
        int dx;
        bool max_moves;
    } cases[] = {{0.25, 40, true}, {0.75, -40, false}, {0.25, 450, true}, {0.75, 450, false}};
    for (const Case& c : cases) {
        TestGradient& g = shown(make());
        const int x = kx(g, c.press), y = g.get_pos_y_remove() + 20;
        send(g, FL_PUSH, x, y, FL_BUTTON3 | FL_ALT);
        send(g, FL_DRAG, x + c.dx, y, FL_BUTTON3 | FL_ALT);
        // The button is already up at the release, so the state carries just Alt.
        send(g, FL_RELEASE, x + c.dx, y, FL_ALT);
        if (c.max_moves) {
            EXPECT_EQ(g.get_visible_min(), 0.0) << c.dx;
            EXPECT_NE(g.get_visible_max(), 1.0) << c.dx;
        } else {
            EXPECT_NE(g.get_visible_min(), 0.0) << c.dx;
            EXPECT_EQ(g.get_visible_max(), 1.0) << c.dx;
        }
        // The smallest range is 1e-8. The factor leaves room for the rounding of a difference
        // between two numbers near 1.
        EXPECT_GE(g.get_visible_max() - g.get_visible_min(), 1e-8 * 0.999) << c.dx;
    }
}

}  // namespace
