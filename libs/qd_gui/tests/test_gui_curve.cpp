// The function-curve editor: its model and defaults, layout, the visible box,
// drawing through the recording context, pick codes, and the editing model:
// key times, fields, interpolation, link mode and the events with their lists.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Widget.H>

#include "gui_test_widgets.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_gui/curve_editors/gui_curve.h"
#include "qd_gui/fields/gui_number_field.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_gui/testing/gui_recording_dc.h"
#include "qd_gui/testing/gui_test_app.h"

namespace {

// The editor owns its curves and child controls: a copy would share them.
static_assert(!std::is_copy_constructible_v<GuiCurve> && !std::is_copy_assignable_v<GuiCurve>);

// Reaches the operations meant for derived editors.
class TestCurve : public GuiCurve {
public:
    using GuiCurve::GuiCurve;
    using GuiCurve::compute_selection;
    using GuiCurve::debug_selection;
    using GuiCurve::get_all_channels_toggle;
    using GuiCurve::get_buffer_channel_on_xy;
    using GuiCurve::get_channel_code_step;
    using GuiCurve::get_channel_toggle;
    using GuiCurve::get_input_field;
    using GuiCurve::get_interpolation_list;
    using GuiCurve::get_key_prev_time;
    using GuiCurve::get_keys_selected_count;
    using GuiCurve::get_selected_keys;
    using GuiCurve::get_left_panel_width;
    using GuiCurve::get_link_mode;
    using GuiCurve::get_link_toggle;
    using GuiCurve::get_output_field;
    using GuiCurve::get_zoom_field;
    using GuiCurve::is_edit_in_progress;
    using GuiCurve::is_pick_buffer_valid;
    using GuiCurve::is_same_position;
    using GuiCurve::on_input_value_changed;
    using GuiCurve::on_input_value_changing;
    using GuiCurve::on_interpolation_mode_change;
    using GuiCurve::on_output_value_changing;
    using GuiCurve::on_zoom_value_change;
    using GuiCurve::refresh_draw_order;
    using GuiCurve::save_all_keys_time_and_value;
    using GuiCurve::set_curves;
    using GuiCurve::set_key_mouse_over_color;
    using GuiCurve::set_link_mode;
    using GuiCurve::set_selected_channels;
    using GuiCurve::set_selected_keys;
    using GuiCurve::choose_channel_code_step;
    using GuiCurve::decode_pick_code;
    using GuiCurve::encode_curve_code;
    using GuiCurve::encode_key_code;
    using GuiCurve::encode_remove_code;
    int selection_changes = 0;
    void selection_changed() override { ++selection_changes; }
    // Gives the gesture tests the FLTK widget itself, since synthetic events are sent to that
    // widget and not to the editor object.
    Fl_Widget& fl() const { return *get_widget(); }
};

// Records every event with the list it names, as read inside the handler.
struct Listener {
    // The second number of a pair depends on the event: for link events both numbers are channels,
    // for the others it is a key id, which stays with the key when its index changes.
    struct Entry {
        std::string name;
        std::vector<std::pair<unsigned, unsigned>> keys;  // (channel, key id) or (source, target)
    };
    std::vector<Entry> entries;
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const Entry& e : entries) out.push_back(e.name);
        return out;
    }
    // Static so that it can be handed over as a plain function, with the listener travelling as
    // the user pointer and cast back at the end. The lists are copied here, inside the handler,
    // because the editor's lists read empty again once the event is over; the tests check that for
    // the lists of linked, retyped and removed keys.
    static void on_event(GuiCurve& curve, const CoreString& name, void* self)
    {
        Entry e{name.get_data(), {}};
        const std::string n = e.name;
        // The two link events carry channel pairs in a list of their own, with a different element
        // type, so they cannot share the branch below.
        if (n == "EVT_ID_CURVE_KEY_LINKING" || n == "EVT_ID_CURVE_KEY_LINKED") {
            const auto& l = curve.get_current_curve_cloned();
            for (unsigned i = 0; i < l.get_count(); ++i) e.keys.emplace_back(l[i].source, l[i].target);
        } else {
            // Starts from the list of changed keys, which serves the changing and changed events
            // of keys, positions and values, and is redirected for the three event names that have
            // their own list.
            const CoreVector<GuiCurveEventInfo>* l = &curve.get_current_key_change();
            if (n == "EVT_ID_CURVE_KEY_TYPE_CHANGED") l = &curve.get_current_key_type_changed();
            if (n == "EVT_ID_CURVE_KEY_ADDED") l = &curve.get_current_key_added();
            if (n == "EVT_ID_CURVE_KEY_REMOVED") l = &curve.get_current_key_removed();
            for (unsigned i = 0; i < l->get_count(); ++i) e.keys.emplace_back((*l)[i].channel, (*l)[i].key.get_value());
        }
        static_cast<Listener*>(self)->entries.push_back(e);
    }
    // Registers this object's address for each event and nothing here disconnects it. The listener
    // must therefore stay in place, neither moved nor destroyed, while the curve can still raise
    // events.
    void attach(GuiCurve& curve)
    {
        for (const char* n : {"EVT_ID_CURVE_KEY_CHANGING", "EVT_ID_CURVE_KEY_CHANGED", "EVT_ID_CURVE_KEY_POSITION_CHANGING",
                              "EVT_ID_CURVE_KEY_POSITION_CHANGED", "EVT_ID_CURVE_KEY_VALUE_CHANGING",
                              "EVT_ID_CURVE_KEY_VALUE_CHANGED", "EVT_ID_CURVE_KEY_TYPE_CHANGED", "EVT_ID_CURVE_KEY_ADDED",
                              "EVT_ID_CURVE_KEY_REMOVED", "EVT_ID_CURVE_KEY_LINKING", "EVT_ID_CURVE_KEY_LINKED"}) {
            EventObject::connect(curve, n, &Listener::on_event, this);
        }
    }
};

// A key as the tests write it: time, value and interpolation type. The type is a plain number that
// make_curve casts to FCurveKey::KeyType, for example 3 for KEY_TYPE_EASE.
struct Key {
    double t, v;
    int type;
};

// The tests list keys in increasing time, so the position of a key in the braces is also its index
// in the curve. Later index-based selections and expectations depend on that.
FCurve make_curve(const std::vector<Key>& keys)
{
    FCurve c;
    for (const Key& k : keys) c.add_key(k.t, k.v, FCurveKey::KeyType(k.type));
    return c;
}

// Each test gets a fresh application and window. Editors are built inside that window, and the
// helpers below turn plain standard containers into the editor's own container types, so a test
// reads as data.
class GuiCurveTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        // The window needs the running application, so it comes after the base set-up; TearDown
        // goes in the reverse order and destroys the window while the application still exists.
        window = new TestWindow(app(), 40, 40, 900, 700);
    }
    void TearDown() override
    {
        window->destroy();
        GuiAppTest::TearDown();
    }
    // The editor is created on the heap with the window as its parent, and no test deletes it. A
    // test may call this several times, which puts several editors in the same window at the same
    // place.
    TestCurve& make(Gui::ColorDepth depth = Gui::COLOR_DEPTH_RGB)
    {
        return *new TestCurve(*window, 10, 10, 500, 330, depth);
    }
    // Gives each channel the curve of the same index.
    static void feed(TestCurve& curve, const std::vector<FCurve>& curves)
    {
        // Only pointers are passed on. Callers often give temporaries, as in feed(curve,
        // {FCurve(), FCurve(), FCurve()}), which are gone when this returns, so the tests rely on
        // the editor having its own copies after set_curves. That is also why they read keys back
        // through get_curve and not from the curve they fed.
        CoreArray<const FCurve*> a(unsigned(curves.size()));
        for (size_t i = 0; i < curves.size(); ++i) a[unsigned(i)] = &curves[i];
        curve.set_curves(a);
    }
    // Selects by (channel, key index), replacing the earlier selection. These are indices and not
    // the key ids that Listener records, so the two kinds of pairs must not be compared with each
    // other.
    static void select(TestCurve& curve, const std::vector<std::pair<unsigned, unsigned>>& keys)
    {
        CoreVector<RUzuzVec2<unsigned>> v;
        for (const auto& k : keys) v.add(RUzuzVec2<unsigned>(k.first, k.second));
        curve.set_selected_keys(v);
    }
    // Takes one flag per channel, in channel order. The draw order is refreshed afterwards so that
    // the next draw and its pick cells follow the new visibility.
    static void show_only(TestCurve& curve, const std::vector<bool>& shown)
    {
        CoreVector<bool> v;
        for (const bool b : shown) v.add(b);
        curve.set_selected_channels(v);
        curve.refresh_draw_order();
    }
    // Valid between SetUp and TearDown. It is destroyed through its own destroy call, so no smart
    // pointer holds it.
    TestWindow* window = nullptr;
};

TEST_F(GuiCurveTest, NewRgbEditorHasThreeUnitChannelsAndEmptyLists)
{
    TestCurve& curve = make();
    ASSERT_EQ(curve.get_channel_count(), 3);
    for (unsigned c = 0; c < 3; ++c) {
        const FCurve* f = curve.get_curve(c);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->get_key_count(), 2u);
        EXPECT_EQ(f->get_key(0u).get_x(), 0.0);
        EXPECT_EQ(f->get_key(0u).get_value(), 0.0);
        EXPECT_EQ(f->get_key(1u).get_x(), 1.0);
        EXPECT_EQ(f->get_key(1u).get_value(), 1.0);
        EXPECT_EQ(f->get_key(0u).get_type(), FCurveKey::KEY_TYPE_SMOOTH);
        EXPECT_EQ(f->get_key(1u).get_type(), FCurveKey::KEY_TYPE_SMOOTH);
        EXPECT_TRUE(curve.get_channel_toggle(c).get_value());
    }
    // Channel 3 is one past the last of the three RGB channels, and asking for it gives null.
    EXPECT_EQ(curve.get_curve(3), nullptr);
    EXPECT_TRUE(curve.get_all_channels_toggle().get_value());
    EXPECT_TRUE(curve.get_link_mode());
    EXPECT_EQ(curve.get_current_key_change().get_count(), 0u);
    EXPECT_EQ(curve.get_current_key_type_changed().get_count(), 0u);
    EXPECT_EQ(curve.get_current_key_added().get_count(), 0u);
    EXPECT_EQ(curve.get_current_key_removed().get_count(), 0u);
    EXPECT_EQ(curve.get_current_curve_cloned().get_count(), 0u);
    // The starting box is checked as a cover of the unit square and not for exact equality, so a
    // margin around the keys is allowed.
    EXPECT_LE(curve.get_xmin(), 0.0);
    EXPECT_LE(curve.get_ymin(), 0.0);
    EXPECT_GE(curve.get_xmin() + curve.get_xrange(), 1.0);
    EXPECT_GE(curve.get_ymin() + curve.get_yrange(), 1.0);
    EXPECT_FALSE(curve.get_zoom_field().is_shown());
    // With nothing selected the list stands at its first entry, although the default keys are
    // smooth; a selected default key shows entry 2, as FieldLabelsFollowTheSelection checks.
    EXPECT_EQ(curve.get_interpolation_list().get_selected_item_index(), 0);
    EXPECT_FALSE(curve.get_input_field().is_enabled());  // nothing selected
    EXPECT_EQ(Gui::get_channel_count_by_color_depth(Gui::COLOR_DEPTH_RGBA), 4u);
    EXPECT_EQ(make(Gui::COLOR_DEPTH_LA).get_channel_count(), 2);
}

// Checks both limits of each dimension. Width is held between the left panel plus 120 and the left
// panel plus 650, height between 144 and 674, and each dimension is clamped without regard to the
// other.
TEST_F(GuiCurveTest, ResizeClampsAndSizeModesSetTheHeight)
{
    TestCurve& curve = make();
    // The panel width is read from the editor, so the width limits in the cases follow it if the
    // panel changes.
    const int L = curve.get_left_panel_width();
    // The first case is too narrow and too tall, so 10 by 1000 becomes L + 120 by 674. The second
    // has a legal width and too little height, so 100 becomes 144. The third is too wide with a
    // legal height, so 300 stays.
    struct Case {
        int w, h, want_w, want_h;
    } cases[] = {{10, 1000, L + 120, 674}, {L + 300, 100, L + 300, 144}, {5000, 300, L + 650, 300}};
    for (const Case& c : cases) {
        curve.resize(10, 10, c.w, c.h);
        EXPECT_EQ(curve.get_width(), c.want_w) << c.w;
        EXPECT_EQ(curve.get_height(), c.want_h) << c.h;
    }
    // The toggle row: 14 high, the link toggle last.
    EXPECT_EQ(curve.get_link_toggle().get_height(), 14);
    EXPECT_EQ(curve.get_all_channels_toggle().get_x(), 10 + L - 1);
    // The last channel toggle ends 20 pixels before the plot's right edge, which leaves that strip
    // of the row for the link toggle.
    EXPECT_EQ(curve.get_channel_toggle(2).get_x() + curve.get_channel_toggle(2).get_width(),
              curve.get_pos_curve_right() - 20);

    // The modes run in the order 0, 2, 1 so that a height simply growing with each call would not
    // pass. Mode 0 gives half and mode 1 two thirds of the 330 pixels of mode 2.
    const std::pair<int, int> modes[] = {{0, 165}, {2, 330}, {1, 220}};
    for (const auto& [mode, height] : modes) {
        // The mode is a setting of the application. Setting it is followed by an explicit call on
        // the editor, which reads it and changes its own height.
        app().set_curve_size_mode(mode);
        curve.curve_size_mode();
        EXPECT_EQ(curve.get_height(), height) << mode;
    }
}

// The steps build on one another: each box is set on the same editor, and the box left by the zoom
// field is the one that the refused boxes must leave alone.
TEST_F(GuiCurveTest, FitZoomResetAndZoomFieldSetTheBox)
{
    TestCurve& curve = make();
    // No keys at all: the unit square.
    feed(curve, {FCurve(), FCurve(), FCurve()});
    curve.fit_zoom();
    EXPECT_EQ(curve.get_visible_bbox(), RUzuzBbox2<double>(RUzuzVec2<double>(0, 0), RUzuzVec2<double>(1, 1)));

    // Two selected keys: their times, and the values sampled from 0.195 to below 0.405.
    const FCurve c0 = make_curve({{0, 0.1, 0}, {0.2, 0.2, 0}, {0.4, 0.8, 0}, {1, 0.8, 0}});
    feed(curve, {c0, c0, c0});
    select(curve, {{0, 1}, {0, 2}});
    curve.fit_zoom();
    EXPECT_DOUBLE_EQ(curve.get_xmin(), 0.2);
    EXPECT_DOUBLE_EQ(curve.get_xmin() + curve.get_xrange(), 0.4);
    // The lowest sample lies just before the first selected key. At time 0.195 the straight piece
    // from 0.1 to 0.2 gives 0.1 + 0.5 * 0.195 = 0.1975, a little under the key's own 0.2. The time
    // range is not widened in the same way and begins at exactly 0.2.
    EXPECT_NEAR(curve.get_ymin(), 0.1975, 1e-9);
    // The highest sample is 0.8, reached at the second selected key and kept after it, since the
    // next key has the same value.
    EXPECT_NEAR(curve.get_ymin() + curve.get_yrange(), 0.8, 1e-9);

    curve.reset_zoom();
    EXPECT_EQ(curve.get_visible_bbox(), RUzuzBbox2<double>(RUzuzVec2<double>(0, 0), RUzuzVec2<double>(1, 1)));

    // Zoom 2: time -1 to 2, values kept; the field keeps at least 0.51.
    curve.get_zoom_field().set_value(2);
    // The handler is called directly with the field and the event name, so the test does not
    // depend on how a typed number would reach it.
    curve.on_zoom_value_change(curve.get_zoom_field(), "EVT_ID_NUMBER_FIELD_VALUE_CHANGED", nullptr);
    EXPECT_DOUBLE_EQ(curve.get_xmin(), -1.0);
    EXPECT_DOUBLE_EQ(curve.get_xrange(), 3.0);
    EXPECT_DOUBLE_EQ(curve.get_ymin(), 0.0);
    EXPECT_DOUBLE_EQ(curve.get_yrange(), 1.0);

    // Boxes without a finite positive extent are refused: the box stays.
    const RUzuzBbox2<double> before = curve.get_visible_bbox();
    const double inf = INFINITY, nan = NAN;
    // In order: no width, a negative height, an infinite width, a NaN corner and an infinite
    // height. NaN needs its own case because every ordered comparison with it is false, so a check
    // that only looks for an extent of zero or less would let it through.
    const RUzuzBbox2<double> bad[] = {
        {RUzuzVec2<double>(0.5, 0), RUzuzVec2<double>(0.5, 1)}, {RUzuzVec2<double>(0, 0), RUzuzVec2<double>(1, -1)},
        {RUzuzVec2<double>(0, 0), RUzuzVec2<double>(inf, 1)},   {RUzuzVec2<double>(nan, 0), RUzuzVec2<double>(1, 1)},
        {RUzuzVec2<double>(0, -inf), RUzuzVec2<double>(1, 1)}};
    // The loop keeps comparing with the same box, so a refused box must not have changed even one
    // of the four numbers.
    for (const RUzuzBbox2<double>& b : bad) {
        curve.set_visible_bbox(b);
        EXPECT_EQ(curve.get_visible_bbox(), before);
    }
}

// A code packs the channel, the kind of thing hit and the key index into one integer. The step is
// the stride that keeps channels apart, so encoding and decoding must use the same one.
TEST_F(GuiCurveTest, PickCodesRoundTripWithTheChosenStep)
{
    // The values crowd around 10000 and 100000, where an index comes close to the size of a step
    // and could spill into the codes of the next channel or of another kind.
    const unsigned indices[] = {0, 1, 9997, 9998, 9999, 10000, 12000, 99997, 99998, 99999, 100000};
    for (const unsigned index : indices) {
        // The step is chosen from a key count, not an index: the highest index in use is one less
        // than the count, hence index + 1.
        const int step = TestCurve::choose_channel_code_step(index + 1);
        for (unsigned ch = 0; ch < 4; ++ch) {
            // Both outputs start at -2, a value that decoding is not expected to give, so an
            // output left unwritten fails the comparison below.
            int c = -2, i = -2;
            TestCurve::PickKind kind = TestCurve::PICK_NOTHING;
            // Cells hold a key's code as is and read back one less.
            TestCurve::decode_pick_code(TestCurve::encode_key_code(ch, index, step) - 1, step, c, kind, i);
            EXPECT_EQ(kind, TestCurve::PICK_KEY);
            EXPECT_EQ(c, int(ch));
            EXPECT_EQ(i, int(index)) << step;
            // Remove codes follow the same off-by-one rule as key codes: the value read back from
            // a cell is one less than the encoded one.
            TestCurve::decode_pick_code(TestCurve::encode_remove_code(ch, index, step) - 1, step, c, kind, i);
            EXPECT_EQ(kind, TestCurve::PICK_REMOVE);
            EXPECT_EQ(c, int(ch));
            EXPECT_EQ(i, int(index));
            // A curve code is decoded as it is, without taking one off. It names a channel and no
            // particular key, so the index is not compared.
            TestCurve::decode_pick_code(TestCurve::encode_curve_code(ch, step), step, c, kind, i);
            EXPECT_EQ(kind, TestCurve::PICK_CURVE);
            EXPECT_EQ(c, int(ch));
        }
    }
    // A small channel gets the stride 10000. 12000 keys do not fit into that, so the stride grows
    // to the next power of ten, 100000.
    EXPECT_EQ(TestCurve::choose_channel_code_step(2), 10000);
    EXPECT_EQ(TestCurve::choose_channel_code_step(12000), 100000);
    int c = 0, i = 0;
    TestCurve::PickKind kind = TestCurve::PICK_KEY;
    // -1 is what an empty cell reads as. The kind starts as PICK_KEY and the channel as 0, so both
    // must be actively reset to pass.
    TestCurve::decode_pick_code(-1, 10000, c, kind, i);
    EXPECT_EQ(kind, TestCurve::PICK_NOTHING);
    EXPECT_EQ(c, -1);
}

// Goes through the whole path with more keys than a stride of 10000 can hold: drawing writes the
// pick cells, then a mouse position is turned back into a channel and a key.
TEST_F(GuiCurveTest, ManyKeyChannelPicksTheKeyUnderTheMouse)
{
    TestCurve& curve = make();
    std::vector<Key> keys;
    // Dividing by 11999 spreads the keys evenly from time 0 to exactly 1. They share one value, so
    // they lie in a single row.
    for (int k = 0; k < 12000; ++k) keys.push_back({k / 11999.0, 0.5, 0});
    const FCurve big = make_curve(keys);
    // The other two channels are left without keys, so a hit can come from channel 0 alone.
    feed(curve, {big, FCurve(), FCurve()});
    GuiRecordingDc dc(curve);
    // Picking reads the buffer that drawing fills, so a draw has to come before any
    // compute_selection.
    curve.draw(dc);
    ASSERT_TRUE(curve.is_pick_buffer_valid());
    const FCurve& f = *curve.get_curve(0);
    // Two indices lie above 10000 and one far below it, so both sides of the smaller stride are
    // covered.
    for (const unsigned index : {11000u, 11990u, 500u}) {
        const int kx = curve.get_x_from_cursor_position(f.get_key(index).get_x());
        const int ky = curve.get_y_from_cursor_position(0.5) + 2;
        int channel = -1;
        FCurveKeyId key;
        // The mouse position is given relative to the plot's upper left corner, while the mapping
        // functions return widget coordinates, hence the two subtractions.
        curve.compute_selection(kx - curve.get_pos_curve_left(), ky - curve.get_pos_curve_up(), "EVT_ID_MOUSE_MOVE",
                                channel, key);
        ASSERT_EQ(channel, 0) << index;
        ASSERT_TRUE(key.is_valid());
        const int hit_x = curve.get_x_from_cursor_position(f.get_key_time(key));
        // The exact key cannot be demanded. The editor is 500 pixels wide, so 12000 keys put more
        // than twenty into each pixel column, and neighbours overwrite each other's cells. The hit
        // is compared by its place on screen; a wrongly decoded index would land much further
        // away.
        EXPECT_LE(std::abs(hit_x - kx), 8) << index;
    }
}

// Counts recorded operations of one kind and size. Only the red component of the colour is
// compared, so a match on r = 0 also takes in colours with other green or blue parts.
int count_ops(const GuiRecordingDc& dc, const GuiRecordingDc::Kind& kind, const int& w, const int& h,
              const unsigned char& r)
{
    int n = 0;
    for (const auto& op : dc.ops) n += op.kind == kind && op.w == w && op.h == h && op.r == r;
    return n;
}

TEST_F(GuiCurveTest, HiddenChannelIsFadedWithoutKeysOrPickCells)
{
    TestCurve& curve = make();
    show_only(curve, {true, false, true});
    EXPECT_FALSE(curve.get_all_channels_toggle().get_value());
    GuiRecordingDc dc(curve);
    curve.draw(dc);
    // Each visible key is drawn as a 6 by 6 rectangle. Keys of the hidden channel would raise the
    // count from 4 to 6.
    EXPECT_EQ(count_ops(dc, GuiRecordingDc::RECTF, 6, 6, 0), 4);  // two shown channels of two keys

    // The faded colour is computed with the editor's own function from a scheme colour, so the
    // test holds for different schemes. The flag passed as false asks for the colour of a channel
    // that is not shown.
    const RUzuzVec3<unsigned char> unit = curve.get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(27));
    const unsigned char base[3] = {unit.x, unit.y, unit.z};
    unsigned char faded[3] = {1, 2, 3};
    curve.get_curve_channel_color(1, Gui::COLOR_DEPTH_RGB, base, false, faded);
    int faded_lines = 0;
    for (const auto& op : dc.ops) {
        faded_lines += op.kind == GuiRecordingDc::LINE && op.r == faded[0] && op.g == faded[1] && op.b == faded[2];
    }
    // A curve is drawn as a run of short segments, so more than ten faded lines are needed to show
    // that the curve itself is there and not a stray line of that colour.
    EXPECT_GT(faded_lines, 10);

    const int W = curve.get_pos_curve_right() - curve.get_pos_curve_left();
    // The scan goes from the plot's top to below the row of remove marks. A mark reaches 4 pixels
    // above and below that row's centre, so 9 extra pixels take in its whole height.
    const int H = curve.get_pos_y_remove() - curve.get_pos_curve_up() + 9;
    int shown_cells = 0;
    for (int y = 0; y < H; y += 4) {
        for (int x = 0; x <= W; x += 4) {
            int c = -1, i = -1;
            TestCurve::PickKind kind;
            // Cells must be decoded with the step that the editor currently uses; another one
            // would assign them to the wrong channels.
            TestCurve::decode_pick_code(curve.get_buffer_channel_on_xy(x, y), curve.get_channel_code_step(), c, kind, i);
            EXPECT_NE(c, 1) << x << ", " << y;
            shown_cells += c == 0 || c == 2;
        }
    }
    // Without this the loop above would also pass on an empty buffer, where no cell names channel
    // 1 simply because no cell names anything.
    EXPECT_GT(shown_cells, 0);
}

TEST_F(GuiCurveTest, StepKeyIsDrawnHorizontalThenVertical)
{
    TestCurve& curve = make();
    // The type belongs to the key at the end of the segment: the second key has type 1, and the
    // piece leading to it holds the value 0.2 until time 0.5 and then jumps to 0.8.
    const FCurve step = make_curve({{0, 0.2, 0}, {0.5, 0.8, 1}});
    feed(curve, {step, step, step});
    // The three channels carry the same curve, so two are hidden to keep their lines from being
    // mistaken for the one examined.
    show_only(curve, {true, false, false});
    GuiRecordingDc dc(curve);
    curve.draw(dc);
    const int kx = curve.get_x_from_cursor_position(0.5);
    const int y_lo = curve.get_y_from_cursor_position(0.2), y_hi = curve.get_y_from_cursor_position(0.8);
    unsigned char col[3] = {0, 0, 0};
    const unsigned char none[3] = {0, 0, 0};
    curve.get_curve_channel_color(0, Gui::COLOR_DEPTH_RGB, none, true, col);
    bool horizontal = false, vertical = false;
    for (size_t k = 0; k < dc.ops.size(); ++k) {
        const auto& op = dc.ops[k];
        if (op.kind != GuiRecordingDc::LINE || op.r != col[0] || op.g != col[1] || op.b != col[2]) continue;
        // For a recorded line, x and y are the start while w and h hold the end point, not a size.
        // This condition therefore looks for a line that ends at the key's x and stays at the
        // lower value.
        if (op.w == kx && op.y == y_lo && op.h == y_lo) {
            horizontal = true;
            ASSERT_LT(k + 1, dc.ops.size());
            // The vertical piece must be the very next operation and start where the horizontal
            // one ended, so that the corner is closed with nothing drawn in between.
            const auto& next = dc.ops[k + 1];
            vertical = next.kind == GuiRecordingDc::LINE && next.x == kx && next.w == kx && next.y == y_lo &&
                       next.h == y_hi;
        }
    }
    EXPECT_TRUE(horizontal);
    EXPECT_TRUE(vertical);
}

// One mark serves the whole selection, however many keys it has. It is centred between the first
// and the last selected key, and clicking it is tied to the last one.
TEST_F(GuiCurveTest, RemoveMarksSitBelowTheSelection)
{
    TestCurve& curve = make();
    const FCurve c0 = make_curve({{0.1, 0.5, 0}, {0.5, 0.5, 0}, {0.7, 0.5, 0}});
    feed(curve, {c0, c0, c0});
    const int yr = curve.get_pos_y_remove();
    // In the second case the keys stand at times 0.1, 0.5 and 0.7, so the mark belongs at the
    // middle of 0.1 and 0.7, which is time 0.4, and not at the middle key.
    struct Case {
        std::vector<std::pair<unsigned, unsigned>> selected;
        double mark_time_from, mark_time_to;  // the mark's x is the middle of these keys' x
    } cases[] = {{{{1, 1}}, 0.5, 0.5}, {{{0, 0}, {0, 1}, {0, 2}}, 0.1, 0.7}};
    for (const Case& c : cases) {
        curve.set_link_mode(false);
        select(curve, c.selected);
        GuiRecordingDc dc(curve);
        curve.draw(dc);
        const int a = curve.get_x_from_cursor_position(c.mark_time_from);
        const int b = curve.get_x_from_cursor_position(c.mark_time_to);
        // The middle is taken between pixel positions with integer division, because the mark's
        // place is compared exactly; averaging the times and mapping the result could differ by a
        // pixel.
        const int mid = a + (b - a) / 2;
        int marks = 0, at = 0;
        for (const auto& op : dc.ops) {
            // The mark is an 8 by 8 rectangle centred on the remove row, so its top is 4 above
            // that row and its centre is x + 4.
            if (op.kind == GuiRecordingDc::RECTF && op.w == 8 && op.h == 8 && op.r == 0 && op.y == yr - 4) {
                ++marks;
                at = op.x + 4;
            }
        }
        EXPECT_EQ(marks, 1) << c.selected.size();
        EXPECT_EQ(at, mid) << c.selected.size();
        // The mark's cells name the remove mark of a selected key.
        int ch = -1, i = -1;
        TestCurve::PickKind kind;
        TestCurve::decode_pick_code(curve.get_buffer_channel_on_xy(mid - curve.get_pos_curve_left(), yr - curve.get_pos_curve_up()),
                                   curve.get_channel_code_step(), ch, kind, i);
        EXPECT_EQ(kind, TestCurve::PICK_REMOVE);
        // For the three selected keys the code names (0, 2), the last pair of the selection.
        EXPECT_EQ(ch, int(c.selected.back().first));
        EXPECT_EQ(i, int(c.selected.back().second));
    }
}

TEST_F(GuiCurveTest, NegativePlotPointsReadNothing)
{
    TestCurve& curve = make();
    GuiRecordingDc dc(curve);
    curve.draw(dc);
    // A row where the curve crosses the plot's left edge.
    int row = -1;
    // Looks down the leftmost column for the first cell that holds something. A negative x in that
    // row then has a filled neighbour, so reading the wrong cell would give a visible result and
    // not another -1.
    for (int y = 0; y < 400 && row < 0; ++y) {
        if (curve.get_buffer_channel_on_xy(0, y) != -1) row = y;
    }
    ASSERT_GE(row, 0);
    // In C++ integer division rounds toward zero, so a small negative coordinate divided by a cell
    // size becomes 0. Without a check of the sign, -1 and -3 would read the first column. Larger
    // distances test a plain negative column.
    for (const int x : {-1, -3, -4, -1000}) EXPECT_EQ(curve.get_buffer_channel_on_xy(x, row), -1) << x;
    EXPECT_EQ(curve.get_buffer_channel_on_xy(0, -1), -1);
    // A point far to the right must read as empty too, and not run on into cells of a later row.
    EXPECT_EQ(curve.get_buffer_channel_on_xy(100000, row), -1);
}

TEST_F(GuiCurveTest, BrightChannelColoursFadeWithoutWrapping)
{
    GuiColorScheme& scheme = window->get_color_scheme();
    // The colours are put into the scheme before the editor is made, so they are already there
    // when it sets up its channel toggles, whose colour is checked below.
    scheme.set_color(GuiColorScheme::Group(0), GuiColorScheme::Role(4), 250, 250, 250);
    scheme.set_color(GuiColorScheme::Group(0), GuiColorScheme::Role(13), 250, 250, 250);
    TestCurve& curve = make();
    const unsigned char base[3] = {250, 250, 250};
    unsigned char out[3] = {0, 0, 0};
    curve.get_curve_channel_color(0, Gui::COLOR_DEPTH_RGB, base, false, out);
    // Brightening has to stop at 255. In an unsigned char a sum such as 260 would wrap to 4 and
    // turn a nearly white channel almost black.
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(curve.get_channel_toggle(0).color[0], 255);
    // A depth and channel without a role leave the output as it was.
    unsigned char kept[3] = {7, 8, 9};
    curve.get_curve_channel_color(1, Gui::COLOR_DEPTH_L, base, true, kept);
    EXPECT_EQ(kept[0], 7);
}

TEST_F(GuiCurveTest, DrawsInTheRealDrawingPass)
{
    TestCurve& curve = make();
    select(curve, {{0, 1}});
    window->show();
    curve.show();
    curve.redraw();
    // Here drawing happens through the event loop and a real context, and the pick buffer becoming
    // valid shows that the pass ran to that point. A key is selected beforehand, so the remove
    // mark is part of the drawing.
    EXPECT_TRUE(pump_until([&] { return curve.is_pick_buffer_valid(); }));
}

// ---- Editing -----------------------------------------------------------------------------------------

TEST_F(GuiCurveTest, KeyTimeIsNudgedOffOtherKeysAndTheNudgeEnds)
{
    TestCurve& curve = make();
    // The moved key (by index) is skipped among the keys it is nudged off,
    // wherever it stands among them.
    struct Case {
        // The key is named by its index before the move. Its index may change with the move, so
        // the test takes the id first and uses that from then on.
        unsigned moved;
        double asked, want;
    } cases[] = {{1, 1.0, 1.0 - 2e-8},     {1, 0.0, -2e-8},        {1, 1.0 + 5e-9, 1.0 + 2e-8}, {1, 0.3, 0.3},
                 {1, 0.5 + 5e-9, 0.5 + 5e-9}, {0, 0.5 - 5e-9, 0.5 - 2e-8}, {0, 1.0 + 5e-9, 1.0 + 2e-8},
                 {2, 5e-9, 2e-8},          {2, 0.5 + 1e-8, 0.5 + 1e-8}, {0, 0.5 + 2e-8, 0.5 + 2e-8}};
    // A requested time closer than 1e-8 to another key is moved to 2e-8 from that key, on the side
    // it was asked for: 1.0 + 5e-9 becomes 1.0 + 2e-8. An exact tie goes to the earlier side, so
    // 0.0 becomes -2e-8. The key's own old place does not count, so key 1 may go to 0.5 + 5e-9
    // unchanged.
    for (const Case& c : cases) {
        const FCurve three = make_curve({{0, 0, 0}, {0.5, 0.5, 0}, {1, 1, 0}});
        feed(curve, {three, three, three});
        const FCurveKeyId moved = curve.get_curve(0)->get_key_id(c.moved);
        curve.set_key_time(0, moved, c.asked);
        // The tolerance is far below the nudge of 2e-8, so a missing or doubled nudge cannot hide
        // in it, yet it leaves room for rounding near 1.0.
        EXPECT_NEAR(curve.get_key_time(0, moved), c.want, 1e-15) << c.moved << " to " << c.asked;
        // Landing on another key must not merge the two or replace one of them.
        EXPECT_EQ(curve.get_key_count(0), 3u);
    }
    // Two keys 1e-8 apart and a third moved between them: it settles apart from both.
    const FCurve close = make_curve({{0, 0, 0}, {0.5, 0.5, 0}, {0.5 + 1e-8, 0.5, 0}, {1, 1, 0}});
    feed(curve, {close, close, close});
    const FCurveKeyId first = curve.get_curve(0)->get_key_id(0u);
    // 0.5 + 5e-9 is too close to both neighbours. Stepping up from the first gives 0.5 + 2e-8,
    // which is only about 1e-8 from the second, so a single look at each key may not be enough,
    // while endless stepping to and fro would hang.
    curve.set_key_time(0, first, 0.5 + 5e-9);
    EXPECT_EQ(curve.get_key_count(0), 4u);
    const FCurve& f = *curve.get_curve(0);
    for (unsigned i = 0; i < f.get_key_count(); ++i) {
        // The moved key is recognised by its id, because its index has changed from 0 since it
        // passed the key at 0.5.
        if (f.get_key_id(i) == first) continue;
        EXPECT_GT(std::fabs(f.get_key(i).get_x() - f.get_key_time(first)), 1e-8);
    }
}

TEST_F(GuiCurveTest, LinkModeRaisesLinkEventsInPlaceOfTheOrdinaryOnes)
{
    // Link mode is on in both cases, as it is by default. What decides is the number of shown
    // channels: with one channel alone there is nothing to link and the ordinary position events
    // come.
    struct Case {
        std::vector<bool> shown;
        std::vector<std::string> want;
        std::vector<std::pair<unsigned, unsigned>> linked;
    } cases[] = {
        {{true, true, true},
         {"EVT_ID_CURVE_KEY_LINKING", "EVT_ID_CURVE_KEY_LINKED"},
         {{1, 0}, {1, 1}, {1, 2}}},
        {{false, true, false}, {"EVT_ID_CURVE_KEY_POSITION_CHANGING", "EVT_ID_CURVE_KEY_POSITION_CHANGED"}, {}},
    };
    for (const Case& c : cases) {
        TestCurve& curve = make();
        Listener listener;
        listener.attach(curve);
        show_only(curve, c.shown);
        select(curve, {{1, 1}});
        // Typed values are applied against the saved times and values, so they are saved before
        // the first change, as at the start of an edit.
        curve.save_all_keys_time_and_value();
        GuiNumberField& input = curve.get_input_field();
        input.set_value(0.8);
        curve.on_input_value_changing(input, "EVT_ID_NUMBER_FIELD_VALUE_CHANGING", nullptr);
        input.set_value(0.9);
        // Finishing takes two handler calls: the changing handler runs once more with the final
        // event name and applies 0.9, then the changed handler closes the edit. Only one more
        // event may come out of the two.
        curve.on_input_value_changing(input, "EVT_ID_NUMBER_FIELD_VALUE_CHANGED", nullptr);
        curve.on_input_value_changed(input, "EVT_ID_NUMBER_FIELD_VALUE_CHANGED", nullptr);
        EXPECT_EQ(listener.names(), c.want);
        if (!c.linked.empty()) {
            ASSERT_EQ(listener.entries.size(), 2u);
            // Channel 1 is the source and each shown channel is a target, the source itself
            // included.
            EXPECT_EQ(listener.entries[0].keys, c.linked);
            EXPECT_EQ(listener.entries[1].keys, c.linked);
            // The targets are copies of the edited channel made while linking;
            // the final step finds the link made and copies nothing more.
            EXPECT_DOUBLE_EQ(curve.get_curve(1)->get_key(1u).get_x(), 0.9);
            // The other channels still have 0.8 from the first step, which is why 0.8 and 0.9 are
            // set one after the other: equal values would not show when the copy was made.
            EXPECT_DOUBLE_EQ(curve.get_curve(0)->get_key(1u).get_x(), 0.8);
            EXPECT_DOUBLE_EQ(curve.get_curve(2)->get_key(1u).get_x(), 0.8);
            EXPECT_EQ(curve.get_current_curve_cloned().get_count(), 0u);
        } else {
            const unsigned id = curve.get_curve(1)->get_key_id(1u).get_value();
            ASSERT_EQ(listener.entries.size(), 2u);
            // Outside link mode the list names the key by its id, so the expected pair is built
            // from the id and not from index 1.
            EXPECT_EQ(listener.entries[1].keys, (std::vector<std::pair<unsigned, unsigned>>{{1, id}}));
            EXPECT_DOUBLE_EQ(curve.get_curve(0)->get_key(1u).get_x(), 1.0);
            EXPECT_DOUBLE_EQ(curve.get_curve(1)->get_key(1u).get_x(), 0.9);
        }
        EXPECT_FALSE(curve.is_edit_in_progress());
    }
}

// Picking an interpolation without a selection still raises the event, with no keys listed, so
// handlers must cope with an empty list.
TEST_F(GuiCurveTest, InterpolationWithNothingSelectedRaisesAnEmptyList)
{
    TestCurve& curve = make();
    Listener listener;
    listener.attach(curve);
    curve.get_interpolation_list().set_selected_item_by_index(3);
    curve.on_interpolation_mode_change(curve.get_interpolation_list(), "EVT_ID_LIST_BUTTON_SELECT", nullptr);
    ASSERT_EQ(listener.names(), std::vector<std::string>{"EVT_ID_CURVE_KEY_TYPE_CHANGED"});
    EXPECT_TRUE(listener.entries[0].keys.empty());

    // One key, link off: that key changes type and is listed.
    curve.set_link_mode(false);
    select(curve, {{2, 0}});
    curve.get_interpolation_list().set_selected_item_by_index(1);
    curve.on_interpolation_mode_change(curve.get_interpolation_list(), "EVT_ID_LIST_BUTTON_SELECT", nullptr);
    ASSERT_EQ(listener.entries.size(), 2u);
    const unsigned id = curve.get_curve(2)->get_key_id(0u).get_value();
    EXPECT_EQ(listener.entries[1].keys, (std::vector<std::pair<unsigned, unsigned>>{{2, id}}));
    // The position in the list is the number of the key type: entry 1 gives type 1.
    EXPECT_EQ(curve.get_key_type(2, FCurveKeyId(id)), 1);
    // The list is valid during the event and empty afterwards.
    EXPECT_EQ(curve.get_current_key_type_changed().get_count(), 0u);
}

// With the constraint on, the upper limit is the top of the visible box. The typed 5 lies far
// above it and the key ends exactly on the limit.
TEST_F(GuiCurveTest, MaximumConstraintClampsTypedValues)
{
    TestCurve& curve = make();
    curve.set_link_mode(false);
    curve.set_contraint_on_max_values(true);
    select(curve, {{0, 0}});
    GuiNumberField& output = curve.get_output_field();
    output.set_value(5);
    curve.on_output_value_changing(output, "EVT_ID_NUMBER_FIELD_VALUE_CHANGED", nullptr);
    const FCurveKeyId id = curve.get_curve(0)->get_key_id(0u);
    EXPECT_DOUBLE_EQ(curve.get_key_value(0, id), curve.get_ymin() + curve.get_yrange());
}

TEST_F(GuiCurveTest, DeltaModeMovesKeysFromTheirSavedTimes)
{
    TestCurve& curve = make();
    curve.set_link_mode(false);
    const FCurve c0 = make_curve({{0, 0, 0}, {0.5, 0.3, 0}, {1, 1, 0}});
    feed(curve, {c0, c0, c0});
    // Two keys at different places have no common time or value to show, so the fields hold an
    // offset that starts at 0 and is added to each key.
    select(curve, {{0, 0}, {0, 1}});
    EXPECT_FALSE(curve.is_same_position());
    EXPECT_EQ(curve.get_input_field().get_value(), 0.0);
    EXPECT_EQ(curve.get_output_field().get_value(), 0.0);
    curve.save_all_keys_time_and_value();
    GuiNumberField& input = curve.get_input_field();
    // After 0.05 and then 0.1 the first key must stand at 0.1. Adding each step to the last
    // position would give 0.15.
    for (const double w : {0.05, 0.1}) {  // each step from the saved times, not the last step
        input.set_value(w);
        curve.on_input_value_changing(input, "EVT_ID_NUMBER_FIELD_VALUE_CHANGING", nullptr);
    }
    const FCurve& f = *curve.get_curve(0);
    EXPECT_NEAR(f.get_key(0u).get_x(), 0.1, 1e-12);
    EXPECT_NEAR(f.get_key(1u).get_x(), 0.6, 1e-12);
    // The saved time is still the one from before the edit, which is what makes repeated steps
    // independent of one another.
    EXPECT_NEAR(curve.get_key_prev_time(0, f.get_key_id(1u)), 0.5, 1e-12);
}

// The selection read back after keys move past others, selected keys go,
// keys are selected and deselected one by one and new curves come in.
TEST_F(GuiCurveTest, SelectionFollowsMovesRemovalsAndNewCurves)
{
    TestCurve& curve = make();
    curve.set_link_mode(false);
    const FCurve c0 = make_curve({{0, 0, 0}, {0.2, 0.2, 0}, {0.4, 0.4, 0}, {0.6, 0.6, 0}, {1, 1, 0}});
    feed(curve, {c0, c0, c0});
    // Reads the selection back as (channel, index) pairs. The selection is tied to the keys, so
    // the index it reports changes whenever keys are moved, added or removed around them.
    auto selected = [&] {
        CoreVector<RUzuzVec2<unsigned>> keys;
        curve.get_selected_keys(keys);
        std::vector<std::pair<unsigned, unsigned>> out;
        for (unsigned i = 0; i < keys.get_count(); ++i) out.emplace_back(keys[i].x, keys[i].y);
        return out;
    };
    using Pairs = std::vector<std::pair<unsigned, unsigned>>;
    select(curve, {{0, 1}});
    const FCurveKeyId moved = curve.get_curve(0)->get_key_id(1u);
    // From 0.2 to 0.7 the key passes those at 0.4 and 0.6, so its index goes from 1 to 3 while its
    // id stays the same.
    curve.set_key_time(0, moved, 0.7);  // past two keys
    EXPECT_EQ(selected(), (Pairs{{0, 3}}));
    EXPECT_EQ(curve.get_keys_selected_count(), 1);
    EXPECT_DOUBLE_EQ(curve.get_input_field().get_value(), 0.7);
    curve.set_key_time(0, moved, 0.1);  // and back before them
    EXPECT_EQ(selected(), (Pairs{{0, 1}}));
    EXPECT_DOUBLE_EQ(curve.get_input_field().get_value(), 0.1);
    EXPECT_EQ(curve.get_key_time(0, moved), 0.1);
    // A key added before it moves it on without a look at the selection.
    curve.add_key(0, 0.05, 0, 0.9);
    EXPECT_EQ(curve.get_key_time(0, moved), 0.1);
    EXPECT_EQ(curve.get_key_value(0, moved), 0.2);
    EXPECT_EQ(selected(), (Pairs{{0, 2}}));
    // Takes away the key just added, which puts the channel back to five keys for the next steps.
    curve.remove_key(0, curve.get_curve(0)->get_key_id(1u));

    select(curve, {{0, 2}, {0, 4}, {1, 0}, {2, 3}});
    EXPECT_EQ(selected(), (Pairs{{0, 2}, {0, 4}, {1, 0}, {2, 3}}));
    // Removing a selected key drops it from the selection, and the other selected key of that
    // channel slides from index 4 to 3. The other channels are not touched.
    curve.remove_key(0, curve.get_curve(0)->get_key_id(2u));
    EXPECT_EQ(selected(), (Pairs{{0, 3}, {1, 0}, {2, 3}}));
    // The third argument decides between selecting and deselecting: false takes the key out of the
    // selection, true puts it in.
    curve.set_key_mouse_over_color(1, curve.get_curve(1)->get_key_id(0u), false, false);
    EXPECT_EQ(selected(), (Pairs{{0, 3}, {2, 3}}));
    curve.set_key_mouse_over_color(1, curve.get_curve(1)->get_key_id(0u), false, false);  // again: no change
    curve.set_key_mouse_over_color(1, curve.get_curve(1)->get_key_id(4u), true, false);
    EXPECT_EQ(selected(), (Pairs{{0, 3}, {1, 4}, {2, 3}}));

    feed(curve, {c0, c0, c0});  // new curves clear the selection
    EXPECT_EQ(selected(), Pairs{});
    EXPECT_EQ(curve.get_keys_selected_count(), 0);
    EXPECT_FALSE(curve.get_input_field().is_enabled());
}

TEST_F(GuiCurveTest, FieldLabelsFollowTheSelection)
{
    TestCurve& curve = make();
    curve.set_link_mode(false);
    // Key 0 stands at time 0 and key 1 at time 1, so the two selected keys do not share a place.
    select(curve, {{0, 0}, {1, 1}});
    EXPECT_FALSE(curve.is_same_position());
    select(curve, {{0, 1}, {1, 1}});  // the same index, the same place
    EXPECT_TRUE(curve.is_same_position());
    EXPECT_DOUBLE_EQ(curve.get_input_field().get_value(), 1.0);
    select(curve, {{1, 0}});
    EXPECT_TRUE(curve.get_input_field().is_enabled());
    // The list follows the type of the selected key: the default keys are smooth, which is entry
    // 2.
    EXPECT_EQ(curve.get_interpolation_list().get_selected_item_index(), 2);
}

TEST_F(GuiCurveTest, DebugSelectionLogsOneInfoLine)
{
    TestCurve& curve = make();
    CoreLogCapture log(3);
    curve.debug_selection("empty");
    select(curve, {{0, 1}, {2, 0}});
    curve.debug_selection("two");
    const std::vector<CoreString> texts = log.get_texts(3);
    ASSERT_EQ(texts.size(), 2u);
    // The whole text is compared, with the word "none" for an empty selection and the line end
    // included, so a change of the format has to be made here too.
    EXPECT_STREQ(texts[0].get_data(), "empty m_keys_selected_count = 0 none\n");
    EXPECT_STREQ(texts[1].get_data(), "two m_keys_selected_count = 2 0:1(1/2) 2:0(0/1)\n");
}

TEST_F(GuiCurveTest, OutOfRangeInputsDoNothing)
{
    TestCurve& curve = make();
    EXPECT_EQ(curve.get_key_count(7), 0u);
    curve.set_key_value(7, FCurveKeyId(1), 3.0);
    curve.set_key_time(7, FCurveKeyId(1), 3.0);
    curve.remove_key(7, FCurveKeyId(1));
    // A channel that does not exist gives back an invalid id, which callers can test before using
    // it.
    EXPECT_FALSE(curve.add_key(7, 0.5, 0, 0.5).is_valid());
    EXPECT_EQ(curve.get_key_prev_time(0, FCurveKeyId(999)), 0.0);
    // Selections past a channel's key count are skipped.
    select(curve, {{0, 5}, {9, 0}, {1, 1}});
    EXPECT_EQ(curve.get_keys_selected_count(), 1);

    // Fewer or more curves than channels: the first min(count, channels) are taken.
    const FCurve one = make_curve({{0.25, 0.75, 0}});
    // One curve replaces channel 0 and leaves the two default keys of channel 1. With five curves,
    // the last two have no channel and are ignored.
    feed(curve, {one});
    EXPECT_EQ(curve.get_key_count(0), 1u);
    EXPECT_EQ(curve.get_key_count(1), 2u);
    feed(curve, {one, one, one, one, one});
    EXPECT_EQ(curve.get_key_count(2), 1u);
}

TEST_F(GuiCurveTest, FinalLinkSkipsIndicesPastTheFirstChannel)
{
    TestCurve& curve = make();
    const FCurve two = make_curve({{0, 0, 0}, {1, 1, 0}});
    const FCurve four = make_curve({{0, 0, 0}, {0.3, 0.3, 0}, {0.6, 0.6, 0}, {1, 1, 0}});
    // Channel 0 has two keys and the others four, so the selected index 3 exists in the edited
    // channel 1 but not in channel 0.
    feed(curve, {two, four, four});
    show_only(curve, {false, true, true});
    select(curve, {{1, 3}});
    Listener listener;
    listener.attach(curve);
    curve.get_interpolation_list().set_selected_item_by_index(0);
    curve.on_interpolation_mode_change(curve.get_interpolation_list(), "EVT_ID_LIST_BUTTON_SELECT", nullptr);
    // Choosing from the list is a single step, so the final link event comes alone, without a
    // linking event before it.
    EXPECT_EQ(listener.names(), std::vector<std::string>{"EVT_ID_CURVE_KEY_LINKED"});
    EXPECT_EQ(curve.get_key_count(0), 2u);  // hidden: not linked
    EXPECT_EQ(curve.get_keys_selected_count(), 0);
}

// ---- Gestures: synthetic events with the pointer placed -----------------------------------------------

class GuiCurveGestureTest : public GuiCurveTest {
protected:
    // Gives a visible editor with a freshly drawn pick buffer, ready for clicks. Link mode is
    // switched off so that a gesture changes one channel; a test that needs it switches it on
    // again. The window must be visible before events are sent.
    TestCurve& shown(const std::vector<FCurve>& curves)
    {
        TestCurve& curve = make();
        curve.set_link_mode(false);
        feed(curve, curves);
        window->show();
        curve.show();
        EXPECT_TRUE(pump_until([&] { return window->is_visible(); }));
        refresh(curve);
        return curve;
    }
    // Must also be called after a test changes the selection or visibility by hand. Otherwise the
    // next press would be looked up in cells drawn for the old state.
    static void refresh(TestCurve& curve)
    {
        GuiRecordingDc dc(curve);
        curve.draw(dc);
    }
    // An event with the pointer at (x, y) in the widget's coordinates; the
    // pick buffer is redrawn after it, as the next drawing pass would.
    int send(TestCurve& curve, const int& event, const int& x, const int& y, const int& state = 0, const int& key = 0)
    {
        // The real pointer is moved as well as the event's coordinates, so code that asks for the
        // pointer's position sees the same place. The warp takes screen coordinates, hence the
        // window's origin.
        EXPECT_TRUE(gui_test_warp_pointer(window->get_x() + x, window->get_y() + y));
        if (event == FL_DRAG) {
            // Past the drag throttle, which starts timing at a widget's first drag.
            if (GuiWidget::get_drag_widget() != &curve) GuiWidget::start_drag_timer(&curve);
            // The test clock is moved on by hand, so that drags sent back to back are not dropped
            // as coming too soon. Starting the timer first lets even the first drag of a widget
            // count.
            clock.advance(20);
        }
        const int r = gui_test_send(curve.fl(), GuiTestEvent{event, key, state, x, y, ""});
        refresh(curve);
        return r;
    }
    GuiTestDragClock clock;
    static int kx(const TestCurve& c, const double& t) { return c.get_x_from_cursor_position(t); }
    // Aims two pixels below the mapped value, as the pick test for many keys does, so that presses
    // land on the key's cells.
    static int ky(const TestCurve& c, const double& v) { return c.get_y_from_cursor_position(v) + 2; }
    static std::vector<unsigned> selected_indices(TestCurve& curve, const unsigned& channel)
    {
        CoreVector<RUzuzVec2<unsigned>> keys;
        curve.get_selected_keys(keys);
        std::vector<unsigned> out;
        for (unsigned i = 0; i < keys.get_count(); ++i) {
            if (keys[i].x == channel) out.push_back(keys[i].y);
        }
        return out;
    }
};

// Built once on the first call and shared by the tests, which is fine because it is const and the
// editors work on curves of their own.
const FCurve& three_keys()
{
    static const FCurve c = make_curve({{0, 0, 0}, {0.5, 0.5, 0}, {1, 1, 0}});
    return c;
}

TEST_F(GuiCurveGestureTest, DeleteKeepsTheLastKeyOfAChannel)
{
    TestCurve& curve = shown({three_keys(), three_keys(), three_keys()});
    Listener listener;
    listener.attach(curve);
    // The selection covers the entire channel, so deleting it literally would leave a curve
    // without keys. One key survives, and it is no longer selected.
    select(curve, {{0, 0}, {0, 1}, {0, 2}});
    send(curve, FL_KEYDOWN, kx(curve, 0.3), ky(curve, 0.9), 0, FL_Delete);
    EXPECT_EQ(curve.get_key_count(0), 1u);
    EXPECT_EQ(curve.get_key_count(1), 3u);
    EXPECT_EQ(curve.get_keys_selected_count(), 0);
    ASSERT_EQ(listener.names(), std::vector<std::string>{"EVT_ID_CURVE_KEY_REMOVED"});
    // The two removals are reported in one event, and the key that stays is not listed.
    EXPECT_EQ(listener.entries[0].keys.size(), 2u);
    EXPECT_EQ(curve.get_current_key_removed().get_count(), 0u);
}

TEST_F(GuiCurveGestureTest, RemoveMarkRemovesTheKeyAndSelectsTheOneBefore)
{
    // After the removal the key before the removed one is selected. Removing index 1 selects index
    // 0 at time 0.0, and removing index 2 selects index 1 at 0.5. Index 0 has no key before it, so
    // the new first key, formerly at 0.5, is taken.
    struct Case {
        unsigned index, want_selected;
        double time_after;  // the time of the key then selected
    } cases[] = {{1, 0, 0.0}, {0, 0, 0.5}, {2, 1, 0.5}};
    for (const Case& c : cases) {
        // Values away from 0: a key at the plot's bottom has cells in the mark's row.
        const FCurve keys = make_curve({{0, 0.2, 0}, {0.5, 0.5, 0}, {1, 0.8, 0}});
        TestCurve& curve = shown({keys, keys, keys});
        Listener listener;
        listener.attach(curve);
        select(curve, {{1, c.index}});
        // The mark exists only while something is selected, so the editor is drawn again before
        // the press to put the mark's cells into the buffer.
        refresh(curve);
        // With a single key selected the mark stands straight below it, so the key's own time
        // gives the x to press.
        const double t = curve.get_curve(1)->get_key(c.index).get_x();
        send(curve, FL_PUSH, kx(curve, t), curve.get_pos_y_remove(), FL_BUTTON1);
        send(curve, FL_RELEASE, kx(curve, t), curve.get_pos_y_remove());
        EXPECT_EQ(curve.get_key_count(1), 2u) << c.index;
        EXPECT_EQ(selected_indices(curve, 1), std::vector<unsigned>{c.want_selected}) << c.index;
        EXPECT_DOUBLE_EQ(curve.get_curve(1)->get_key(c.want_selected).get_x(), c.time_after);
        ASSERT_EQ(listener.names(), std::vector<std::string>{"EVT_ID_CURVE_KEY_REMOVED"});
        EXPECT_EQ(listener.entries[0].keys.size(), 1u);
    }
}

TEST_F(GuiCurveGestureTest, ClicksOnOneOfThreeSelectedKeys)
{
    // Key 1 is clicked while three keys are selected. A plain click reduces the selection to that
    // key, with Shift it stays as it was, and with Ctrl the clicked key is taken out, which leaves
    // 0 and 2.
    struct Case {
        int state;
        std::vector<unsigned> want;
    } cases[] = {{0, {1}}, {FL_SHIFT, {0, 1, 2}}, {FL_CTRL, {0, 2}}};
    for (const Case& c : cases) {
        TestCurve& curve = shown({three_keys(), three_keys(), three_keys()});
        select(curve, {{0, 0}, {0, 1}, {0, 2}});
        // The channels hold the same curve and lie on top of each other, so the others are hidden
        // to make sure the click reaches channel 0.
        show_only(curve, {true, false, false});
        refresh(curve);
        const int x = kx(curve, 0.5), y = ky(curve, 0.5);
        send(curve, FL_PUSH, x, y, FL_BUTTON1 | c.state);
        send(curve, FL_RELEASE, x, y, c.state);
        EXPECT_EQ(selected_indices(curve, 0), c.want) << c.state;
    }
}

TEST_F(GuiCurveGestureTest, ShiftDragWaitsForTheThresholdThenLocksTheAxis)
{
    TestCurve& curve = shown({three_keys(), three_keys(), three_keys()});
    show_only(curve, {true, false, false});
    refresh(curve);
    Listener listener;
    listener.attach(curve);
    const int x = kx(curve, 0.5), y = ky(curve, 0.5);
    // Shift is not yet held at the press, where it would act on the selection; it comes in with
    // the drags.
    send(curve, FL_PUSH, x, y, FL_BUTTON1);
    const FCurveKeyId id = curve.get_curve(0)->get_key_id(1u);
    // 0.01 in time and value: nothing moves.
    const int small = int(std::lround(0.01 / curve.get_cursor_position_from_x(1)));
    send(curve, FL_DRAG, x + small, y - small, FL_BUTTON1 | FL_SHIFT);
    EXPECT_DOUBLE_EQ(curve.get_key_time(0, id), 0.5);
    EXPECT_DOUBLE_EQ(curve.get_key_value(0, id), 0.5);
    EXPECT_TRUE(listener.entries.empty());
    // Past 0.02 mostly in time: time only, for the rest of the drag.
    const int big = int(std::lround(0.05 / curve.get_cursor_position_from_x(1)));
    send(curve, FL_DRAG, x + big, y - small, FL_BUTTON1 | FL_SHIFT);
    // The pointer now goes much further in value than in time. The axis was settled by the step
    // before, so the value must still not move.
    send(curve, FL_DRAG, x + big, y - 3 * big, FL_BUTTON1 | FL_SHIFT);
    // The expected time is computed back from whole pixels, because rounding to a pixel makes the
    // real move slightly different from 0.05.
    EXPECT_NEAR(curve.get_key_time(0, id), 0.5 + curve.get_cursor_position_from_x(big), 1e-12);
    EXPECT_DOUBLE_EQ(curve.get_key_value(0, id), 0.5);
    send(curve, FL_RELEASE, x + big, y - 3 * big, FL_SHIFT);
    // Three drags give two changing events, since the one below the threshold raises none, and the
    // release adds the final one.
    EXPECT_EQ(listener.names(), (std::vector<std::string>{"EVT_ID_CURVE_KEY_CHANGING", "EVT_ID_CURVE_KEY_CHANGING",
                                                          "EVT_ID_CURVE_KEY_CHANGED"}));
    EXPECT_EQ(listener.entries.back().keys, (std::vector<std::pair<unsigned, unsigned>>{{0, id.get_value()}}));
}

TEST_F(GuiCurveGestureTest, SingleKeySnapsToTimeOneWithinSixPixels)
{
    // The same drag is made with one key selected and with two. Snapping applies to the single
    // key; moving several keys keeps to the pointer so that their distances are not altered.
    struct Case {
        std::vector<std::pair<unsigned, unsigned>> selected;
        bool snaps;
    } cases[] = {{{{0, 1}}, true}, {{{0, 0}, {0, 1}}, false}};
    for (const Case& c : cases) {
        // No key stands at time 1, so a result of exactly 1.0 comes from the snap and not from
        // another key. The last key lies beyond it at 1.5.
        const FCurve keys = make_curve({{0.2, 0.3, 0}, {0.5, 0.3, 0}, {1.5, 0.6, 0}});
        TestCurve& curve = shown({keys, keys, keys});
        show_only(curve, {true, false, false});
        select(curve, c.selected);
        refresh(curve);
        const int x = kx(curve, 0.5), y = ky(curve, 0.3);
        send(curve, FL_PUSH, x, y, FL_BUTTON1);
        // To within 4 pixels of time 1.
        const int dx = kx(curve, 1.0) - x - 4;
        send(curve, FL_DRAG, x + dx, y, FL_BUTTON1);
        const FCurveKeyId id = curve.get_curve(0)->get_key_id(1u);
        if (c.snaps) EXPECT_EQ(curve.get_key_time(0, id), 1.0);
        else EXPECT_NEAR(curve.get_key_time(0, id), 0.5 + curve.get_cursor_position_from_x(dx), 1e-12);
        send(curve, FL_RELEASE, x + dx, y);
    }
}

TEST_F(GuiCurveGestureTest, WheelZoomsOnlyInNavigationModeAroundThePointer)
{
    TestCurve& curve = shown({three_keys(), three_keys(), three_keys()});
    const int x = curve.get_pos_curve_left() + (curve.get_pos_curve_right() - curve.get_pos_curve_left()) / 3;
    const int y = curve.get_pos_curve_up() + (curve.get_pos_curve_down() - curve.get_pos_curve_up()) / 4;
    send(curve, FL_LEAVE, x, y);
    send(curve, FL_ENTER, x, y);
    const RUzuzBbox2<double> before = curve.get_visible_bbox();
    // FLTK keeps the wheel step in this global, from which Fl::event_dy() reads it, so it has to
    // be set before each wheel event.
    Fl::e_dy = 1;
    send(curve, FL_MOUSEWHEEL, x, y);
    EXPECT_EQ(curve.get_visible_bbox(), before);  // no space bar

    // Holding the space bar switches navigation mode on, and its release further down switches it
    // off again.
    send(curve, FL_KEYDOWN, x, y, 0, ' ');
    const int left = curve.get_pos_curve_left(), right = curve.get_pos_curve_right();
    const int up = curve.get_pos_curve_up(), down = curve.get_pos_curve_down();
    // The pointer's place as fractions of the plot. Pixel rows count downwards while values grow
    // upwards, so fy is measured from the top and the value is the maximum minus its share of the
    // range.
    const double fx = double(x - left) / (right - left), fy = double(y - up) / (down - up);
    const double t_at = before.min.x + fx * (before.max.x - before.min.x);
    const double v_at = before.max.y - fy * (before.max.y - before.min.y);
    // The sign gives the direction: -2 zooms in, so the visible time range gets shorter.
    Fl::e_dy = -2;
    send(curve, FL_MOUSEWHEEL, x, y);
    const RUzuzBbox2<double> after = curve.get_visible_bbox();
    EXPECT_LT(after.max.x - after.min.x, before.max.x - before.min.x);
    // The fractions of the pointer's time and value in the box are kept.
    EXPECT_NEAR(after.min.x + fx * (after.max.x - after.min.x), t_at, 1e-12);
    EXPECT_NEAR(after.max.y - fy * (after.max.y - after.min.y), v_at, 1e-12);
    send(curve, FL_KEYUP, x, y, 0, ' ');
    Fl::e_dy = 1;
    send(curve, FL_MOUSEWHEEL, x, y);
    EXPECT_EQ(curve.get_visible_bbox(), after);
    // The wheel step belongs to FLTK and not to the fixture, so it is put back to 0 for the tests
    // that follow.
    Fl::e_dy = 0;
}

TEST_F(GuiCurveGestureTest, MiddlePressAddsAKeyOnTheCurveOnly)
{
    // The default type comes from the application, and 3 is the value of KEY_TYPE_EASE that the
    // new key must have. The curve's own keys have type 0, so the type cannot have been copied
    // from a neighbour.
    app().set_default_key_interpolation_type(3);
    const FCurve line = make_curve({{0, 0.2, 0}, {1, 0.6, 0}});
    TestCurve& curve = shown({line, line, line});
    show_only(curve, {false, true, false});
    refresh(curve);
    Listener listener;
    listener.attach(curve);
    // Empty plot, far from the curve: nothing.
    const int x = kx(curve, 0.3);
    // At time 0.3 the line has the value 0.2 + 0.3 * 0.4 = 0.32, so a press at 0.95 is well away
    // from it.
    send(curve, FL_PUSH, x, ky(curve, 0.95), FL_BUTTON2);
    send(curve, FL_RELEASE, x, ky(curve, 0.95));
    EXPECT_EQ(curve.get_key_count(1), 2u);
    EXPECT_TRUE(listener.entries.empty());
    // On the curve's line.
    const int y = curve.get_y_from_cursor_position(curve.get_curve(1)->eval(curve.get_cursor_position_from_position_x(x)));
    send(curve, FL_PUSH, x, y, FL_BUTTON2);
    // The key is there right after the press, before any release.
    ASSERT_EQ(curve.get_key_count(1), 3u);
    const FCurve& f = *curve.get_curve(1);
    const FCurveKey& k = f.get_key(1u);
    EXPECT_EQ(k.get_type(), FCurveKey::KEY_TYPE_EASE);
    // The value comes from the curve at the key's time and not from the pointer's row, which would
    // carry the rounding to a pixel into the curve.
    EXPECT_DOUBLE_EQ(k.get_value(), line.eval(k.get_x()));
    EXPECT_EQ(selected_indices(curve, 1), std::vector<unsigned>{1});
    ASSERT_EQ(listener.names(), std::vector<std::string>{"EVT_ID_CURVE_KEY_ADDED"});
    EXPECT_EQ(listener.entries[0].keys, (std::vector<std::pair<unsigned, unsigned>>{{1, k.get_id().get_value()}}));
    send(curve, FL_RELEASE, x, y);
}

TEST_F(GuiCurveGestureTest, LinkModeDragsRaiseLinkEvents)
{
    // The pointer counterpart of the link test with the number field: the same choice between link
    // and ordinary events, now for a drag of two steps and a release.
    struct Case {
        std::vector<bool> shown;
        std::vector<std::string> want;
    } cases[] = {
        {{true, true, true}, {"EVT_ID_CURVE_KEY_LINKING", "EVT_ID_CURVE_KEY_LINKING", "EVT_ID_CURVE_KEY_LINKED"}},
        {{false, true, false}, {"EVT_ID_CURVE_KEY_CHANGING", "EVT_ID_CURVE_KEY_CHANGING", "EVT_ID_CURVE_KEY_CHANGED"}},
    };
    for (const Case& c : cases) {
        const FCurve keys = make_curve({{0, 0.2, 0}, {0.5, 0.5, 0}, {1, 0.8, 0}});
        TestCurve& curve = shown({keys, keys, keys});
        // The helper that shows the editor switches link mode off, so it is switched on again
        // here.
        curve.set_link_mode(true);
        show_only(curve, c.shown);
        select(curve, {{1, 1}});
        refresh(curve);
        Listener listener;
        listener.attach(curve);
        const int x = kx(curve, 0.5), y = ky(curve, 0.5);
        send(curve, FL_PUSH, x, y, FL_BUTTON1);
        send(curve, FL_DRAG, x + 5, y, FL_BUTTON1);
        send(curve, FL_DRAG, x + 10, y, FL_BUTTON1);
        send(curve, FL_RELEASE, x + 10, y);
        EXPECT_EQ(listener.names(), c.want);
        if (c.shown[0]) {
            const std::vector<std::pair<unsigned, unsigned>> linked{{1, 0}, {1, 1}, {1, 2}};
            for (const auto& e : listener.entries) EXPECT_EQ(e.keys, linked) << e.name;
            // Here the other channels have followed to the final position, unlike with the number
            // field, where they keep the first step.
            EXPECT_DOUBLE_EQ(curve.get_curve(0)->get_key(1u).get_x(), curve.get_curve(1)->get_key(1u).get_x());
        } else {
            EXPECT_DOUBLE_EQ(curve.get_curve(0)->get_key(1u).get_x(), 0.5);
        }
        // Checked for both cases, so that a drag that moved nothing could not pass by leaving the
        // channels equal.
        EXPECT_GT(curve.get_curve(1)->get_key(1u).get_x(), 0.5);
    }
}

}  // namespace
