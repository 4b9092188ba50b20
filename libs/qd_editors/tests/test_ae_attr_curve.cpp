// The curve editor: live writes during a drag and one command at its end,
// the command layouts, the first drag making differing curves equal, and
// values without curves or channels beyond the attribute's values.
#include "ae_curve_test_support.h"

#include <string>
#include <vector>

#include "qd_editors/editors/ae_attr_curve.h"
#include "qd_editors/framework/ae_attr_edit_field.h"
#include "qd_gui/fields/gui_number_field.h"
#include "qd_gui/menu/gui_list_button.h"

namespace {

// The using declaration makes a protected member reachable under this name. A pointer taken
// through it still points to a member of GuiCurve, so it can be called on any curve.
struct GuiCurveLinkAccess : GuiCurve {
    using GuiCurve::set_link_mode;
};

// The widget's protected selection and field handlers, reached as a user would.
struct CurveAccess : GuiCurve {
    // Each pair is a channel and a key index in it. No CurveAccess object is ever made: a derived
    // class may name protected members through itself, and the pointers it gets work on the real
    // editor without a cast.
    static void select(GuiCurve& c, const std::vector<std::pair<unsigned, unsigned>>& keys)
    {
        CoreVector<RUzuzVec2<unsigned>> v;
        for (const auto& k : keys) v.add(RUzuzVec2<unsigned>(k.first, k.second));
        (c.*(&CurveAccess::set_selected_keys))(v);
    }
    // Types a time into the input field step by step, then releases.
    static void drag_time(GuiCurve& c, const std::vector<double>& steps)
    {
        (c.*(&CurveAccess::save_all_keys_time_and_value))();
        // The save above runs once, before the first step, so later steps start from the same
        // stored keys and not from the result of the step before.
        GuiNumberField& input = (c.*(&CurveAccess::get_input_field))();
        for (size_t i = 0; i < steps.size(); ++i) {
            input.set_value(steps[i]);
            (c.*(&CurveAccess::on_input_value_changing))(input, "EVT_ID_NUMBER_FIELD_VALUE_CHANGING", nullptr);
        }
        release(c);
    }
    static void link(GuiCurve& c, const bool& on) { (c.*(&GuiCurveLinkAccess::set_link_mode))(on); }
    // begin, step and release are drag_time() in pieces, to be called in that order, for tests
    // that look at the curves between two steps.
    static void begin(GuiCurve& c) { (c.*(&CurveAccess::save_all_keys_time_and_value))(); }
    static void step(GuiCurve& c, const double& time)
    {
        GuiNumberField& input = (c.*(&CurveAccess::get_input_field))();
        // The value is set first because the handler is given the field itself and no time of its
        // own.
        input.set_value(time);
        (c.*(&CurveAccess::on_input_value_changing))(input, "EVT_ID_NUMBER_FIELD_VALUE_CHANGING", nullptr);
    }
    // The field's final value, then the end of its edit.
    static void release(GuiCurve& c)
    {
        // The order counts: the first call still treats the final value as a change in progress,
        // and the second ends the edit, which is where the one command is expected.
        GuiNumberField& input = (c.*(&CurveAccess::get_input_field))();
        (c.*(&CurveAccess::on_input_value_changing))(input, "EVT_ID_NUMBER_FIELD_VALUE_CHANGED", nullptr);
        (c.*(&CurveAccess::on_input_value_changed))(input, "EVT_ID_NUMBER_FIELD_VALUE_CHANGED", nullptr);
    }
    // One flag for each channel, in channel order.
    static std::vector<bool> shown(GuiCurve& c)
    {
        CoreVector<bool> v;
        (c.*(&CurveAccess::get_selected_channels))(v);
        return std::vector<bool>(v.get_data(), v.get_data() + v.get_count());
    }
    static std::vector<std::pair<unsigned, unsigned>> selected(GuiCurve& c)
    {
        CoreVector<RUzuzVec2<unsigned>> v;
        (c.*(&CurveAccess::get_selected_keys))(v);
        std::vector<std::pair<unsigned, unsigned>> out;
        for (unsigned i = 0; i < v.get_count(); ++i) out.emplace_back(v[i].x, v[i].y);
        return out;
    }
    // The FLTK widget behind the curve, which key events are sent to.
    static Fl_Widget& fl(GuiCurve& c) { return *(c.*(&CurveAccess::get_widget))(); }
    static bool link_mode(GuiCurve& c) { return (c.*(&CurveAccess::get_link_mode))(); }
    static void set_shown(GuiCurve& c, const std::vector<bool>& shown)
    {
        CoreVector<bool> v;
        for (const bool b : shown) v.add(b);
        (c.*(&CurveAccess::set_selected_channels))(v);
    }
    static void set_type(GuiCurve& c, const int& index)
    {
        // The list entry is chosen first and its handler called by hand after it, so that the
        // change arrives as if picked from the list.
        GuiListButton& list = (c.*(&CurveAccess::get_interpolation_list))();
        list.set_selected_item_by_index(index);
        (c.*(&CurveAccess::on_interpolation_mode_change))(list, "EVT_ID_LIST_BUTTON_SELECT", nullptr);
    }
};

// Two shapes, each with a "profile" of three curves and a "wide" of five. An edit goes through
// CurveAccess to the widget, and its effect is read from the attributes and from the command log.
class AEAttrCurveTest : public AECurveCommandsTest {
protected:
    void SetUp() override
    {
        AECurveCommandsTest::SetUp();
        ASSERT_TRUE(read("class \"Shape\" { curve[3] \"profile\" curve[5] \"wide\" }"));
        for (const char* name : {"a", "b"}) shapes.push_back(add(name, "Shape"));
        commands().clear_calls();
    }
    AEAttrField& row(const char* attr)
    {
        // Only the first group is searched, so the attributes of a test have to be in it.
        const AEAttrGroup& group = *panel->get_groups()[0];
        for (unsigned int r = 0; r < group.get_field_count(); ++r)
            if (group.get_field(r)->get_attr()->get_name() == attr) return *group.get_field(r);
        ADD_FAILURE() << "no row " << attr;
        // The first row stands in after the failure, so that the reference returned still refers
        // to a row.
        return *group.get_field(0);
    }
    // Each call switches linking off again. A test that wants channels linked has to do so after
    // its last call, and one that checks a restored link mode cannot come through here.
    AEAttrCurve& editor(const char* attr)
    {
        AEAttrEditField* field = row(attr).get_edit_widget();
        EXPECT_EQ(field->get_widgets().get_count(), 1u);
        AEAttrCurve& e = *dynamic_cast<AEAttrCurve*>(field->get_widgets()[0]);
        // Edits reach one channel only unless a test links them.
        CurveAccess::link(e, false);
        return e;
    }
    void set(OfObject* o, const char* attr, const unsigned& value, const FCurve& c)
    {
        o->get_attribute(attr)->set_curve(c, value, nullptr);
    }
    const FCurve& curve(OfObject* o, const char* attr, const unsigned& value)
    {
        return *o->get_attribute(attr)->get_curve(value);
    }
    std::vector<OfObject*> shapes;
};

TEST_F(AEAttrCurveTest, ColourDepthFollowsTheStoredValueCount)
{
    // Only 2, 3 and 4 values have a depth of their own; 0 and 5 fall back to the single channel of
    // 1.
    const std::pair<unsigned, Gui::ColorDepth> cases[] = {
        {0, Gui::COLOR_DEPTH_L},   {1, Gui::COLOR_DEPTH_L},    {2, Gui::COLOR_DEPTH_LA},
        {3, Gui::COLOR_DEPTH_RGB}, {4, Gui::COLOR_DEPTH_RGBA}, {5, Gui::COLOR_DEPTH_L},
    };
    for (const auto& c : cases) EXPECT_EQ(AEAttrCurve::get_depth_for_value_count(c.first), c.second) << c.first;
    show({shapes[0]});
    EXPECT_EQ(editor("profile").get_color_depth(), Gui::COLOR_DEPTH_RGB);
    EXPECT_EQ(editor("wide").get_color_depth(), Gui::COLOR_DEPTH_L);
    EXPECT_TRUE(row("profile").get_edit_widget()->is_bottom_layout());
}

TEST_F(AEAttrCurveTest, FirstDragCopiesTheLastCurvesThenOneMoveCommandAtRelease)
{
    // The times are the same and only the middle values differ, 0.2 against 0.7, which tells
    // afterwards whose curve was copied.
    const FCurve first = make_curve({{0, 0}, {0.5, 0.2}, {1, 1}});
    const FCurve last = make_curve({{0, 0}, {0.5, 0.7}, {1, 1}});
    for (unsigned v = 0; v < 3; ++v) set(shapes[0], "profile", v, first), set(shapes[1], "profile", v, last);
    show({shapes[0], shapes[1]});
    // The copy under test happens only for differing curves, so the row must start out mixed.
    ASSERT_TRUE(row("profile").is_value_mixed());
    AEAttrCurve& e = editor("profile");
    commands().clear_calls();
    // The middle key of channel 1, dragged from 0.5 over 0.4 to 0.3: two live steps, then the
    // release.
    CurveAccess::select(e, {{1, 1}});
    CurveAccess::drag_time(e, {0.4, 0.3});
    // Both moved together from the last object's curve; only one command.
    const std::vector<AppBuiltinCommands::Call> all = commands().get_calls();
    ASSERT_EQ(all.size(), 1u);
    ASSERT_EQ(all[0].name, "MoveCurveValue");
    EXPECT_EQ(all[0].paths.get_count(), 2u);
    EXPECT_EQ(all[0].data, &row("profile"));
    EXPECT_TRUE(all[0].done);
    // Four numbers for each moved key. One key moved, so there are four in all: the first is the
    // value index 1, the third the new time 0.3.
    ASSERT_EQ(all[0].numbers.get_count() % 4, 0u);
    ASSERT_EQ(all[0].numbers.get_count(), 4u);
    EXPECT_EQ(all[0].numbers[0], 1.0);
    EXPECT_DOUBLE_EQ(all[0].numbers[2], 0.3);
    for (OfObject* o : shapes) {
        // Channel 0 was not dragged, yet its middle key is 0.7 on both shapes: the first drag
        // copies all curves of the last object, not just the edited one.
        EXPECT_DOUBLE_EQ(curve(o, "profile", 0).get_key(1u).get_value(), 0.7);
        EXPECT_DOUBLE_EQ(curve(o, "profile", 1).get_key(1u).get_value(), 0.7);
        EXPECT_DOUBLE_EQ(curve(o, "profile", 1).get_key(1u).get_x(), 0.3);
    }
    EXPECT_FALSE(row("profile").is_value_mixed());
}

TEST_F(AEAttrCurveTest, LiveStepsWriteWithoutCommands)
{
    for (unsigned v = 0; v < 3; ++v) set(shapes[0], "profile", v, make_curve({{0, 0}, {0.5, 0.5}, {1, 1}}));
    show({shapes[0]});
    AEAttrCurve& e = editor("profile");
    commands().clear_calls();
    CurveAccess::select(e, {{2, 1}});
    CurveAccess::begin(e);
    CurveAccess::step(e, 0.6);
    EXPECT_TRUE(commands().get_calls().empty());
    EXPECT_DOUBLE_EQ(curve(shapes[0], "profile", 2).get_key(1u).get_x(), 0.6);
    // With linking off, the neighbouring channel keeps its time of 0.5.
    EXPECT_DOUBLE_EQ(curve(shapes[0], "profile", 1).get_key(1u).get_x(), 0.5);
    CurveAccess::release(e);
    EXPECT_EQ(calls("MoveCurveValue").size(), 1u);
}

TEST_F(AEAttrCurveTest, TypeChangeSendsFlatTriples)
{
    for (unsigned v = 0; v < 3; ++v) set(shapes[0], "profile", v, make_curve({{0, 0}, {0.5, 0.5}, {1, 1}}));
    show({shapes[0]});
    AEAttrCurve& e = editor("profile");
    // The middle key of channel 0 and the first key of channel 2.
    CurveAccess::select(e, {{0, 1}, {2, 0}});
    commands().clear_calls();
    CurveAccess::set_type(e, 3);
    const auto sent = calls("SetCurveKeyType");
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].numbers.get_count(), 6u);
    const FCurve& c0 = curve(shapes[0], "profile", 0);
    const FCurve& c2 = curve(shapes[0], "profile", 2);
    // Each triple holds the value index, the key's id and the new type. The key is named by its id
    // and not by its index, so the ids are read from the curves.
    const std::vector<double> want = {0, double(c0.get_key_id(1u).get_value()), 3,
                                      2, double(c2.get_key_id(0u).get_value()), 3};
    EXPECT_EQ(std::vector<double>(sent[0].numbers.get_data(), sent[0].numbers.get_data() + 6), want);
}

TEST_F(AEAttrCurveTest, ValuesWithoutCurvesOrBeyondTheRowAreSkipped)
{
    // Differing curves on "a" with only one value: the widget still shows three channels.
    for (unsigned v = 0; v < 3; ++v) set(shapes[1], "profile", v, make_curve({{0, 0}, {0.5, 0.5}, {1, 1}}));
    // Shape "a" keeps value 0 alone, so channel 2, dragged below, exists on "b" only.
    shapes[0]->get_attribute("profile")->set_value_count(1, nullptr);
    show({shapes[0], shapes[1]});
    AEAttrCurve& e = editor("profile");
    commands().clear_calls();
    CurveAccess::select(e, {{2, 1}});
    CurveAccess::drag_time(e, {0.45});
    EXPECT_DOUBLE_EQ(curve(shapes[1], "profile", 2).get_key(1u).get_x(), 0.45);
    // The command names only the attribute holding value 2, so it is not refused for both.
    const auto sent = calls("MoveCurveValue");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].done);
    EXPECT_EQ(texts(sent[0].paths), std::vector<std::string>{shapes[1]->get_attribute("profile")->get_full_name().get_data()});
}

TEST_F(AEAttrCurveTest, KeysRemovedFromTwoChannelsGoInOneCommandWithAListPerChannel)
{
    for (unsigned v = 0; v < 3; ++v) set(shapes[0], "profile", v, make_curve({{0, 0}, {0.5, 0.5}, {1, 1}}));
    show({shapes[0]});
    AEAttrCurve& e = editor("profile");
    // The middle key of channel 0 and the last key of channel 2, so each list must find its own
    // curve.
    CurveAccess::select(e, {{0, 1}, {2, 2}});
    commands().clear_calls();
    // The pointer and the key event name the same place, 50 pixels inside the curve.
    EXPECT_TRUE(gui_test_warp_pointer(window->get_x() + e.get_x() + 50, window->get_y() + e.get_y() + 50));
    gui_test_send(CurveAccess::fl(e), GuiTestEvent{FL_KEYDOWN, FL_Delete, 0, e.get_x() + 50, e.get_y() + 50, ""});
    const auto sent = calls("RemoveCurveValue");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].done);
    // Counts the whole log: two channels must not give two commands, nor any command of another
    // name.
    EXPECT_EQ(commands().get_calls().size(), 1u);
    // Channel 1 untouched: its list was empty; each other list reached its own value.
    EXPECT_EQ(curve(shapes[0], "profile", 0).get_key_count(), 2u);
    EXPECT_EQ(curve(shapes[0], "profile", 1).get_key_count(), 3u);
    EXPECT_EQ(curve(shapes[0], "profile", 2).get_key_count(), 2u);
    // Channel 0 lost its middle key, so its key 1 is now the end at 1. Channel 2 lost its end, so
    // its key 1 is still the middle at 0.5.
    EXPECT_DOUBLE_EQ(curve(shapes[0], "profile", 0).get_key(1u).get_x(), 1.0);
    EXPECT_DOUBLE_EQ(curve(shapes[0], "profile", 2).get_key(1u).get_x(), 0.5);
}

TEST_F(AEAttrCurveTest, LinkingChannelZeroOntoTwoSendsOneSetCurve)
{
    set(shapes[0], "profile", 0, make_curve({{0, 0.1}, {0.3, 0.4}, {1, 0.9}}));
    set(shapes[0], "profile", 1, make_curve({{0, 0.5}, {1, 0.5}}));
    set(shapes[0], "profile", 2, make_curve({{0, 1}, {1, 0}}));
    show({shapes[0]});
    AEAttrCurve& e = editor("profile");
    // Has to follow editor(), which switched linking off.
    CurveAccess::link(e, true);
    // Channel 1 is not shown, so the link reaches channel 2 only and channel 1 must keep its own
    // two keys.
    CurveAccess::set_shown(e, {true, false, true});
    CurveAccess::select(e, {{0, 1}});
    commands().clear_calls();
    CurveAccess::begin(e);
    // Moves the middle key of channel 0 from 0.3 to 0.35.
    CurveAccess::step(e, 0.35);
    // Live: channel 2 already holds channel 0's curve, no command yet.
    EXPECT_TRUE(commands().get_calls().empty());
    // Channel 2 started with two keys, so three show that it took over the whole curve and not
    // just the moved key.
    EXPECT_EQ(curve(shapes[0], "profile", 2).get_key_count(), 3u);
    CurveAccess::release(e);
    const auto sent = calls("SetCurve");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(commands().get_calls().size(), 1u);
    // Types, then times, then values: value 0 and 2 list channel 0's keys, value 1 its own.
    const std::vector<double> times = {0, 0.35, 1, 0, 1, 0, 0.35, 1};
    // Three keys for value 0, two for value 1 and three for value 2 make eight. Three blocks of
    // eight give 24 numbers, with the times at 8 to 15.
    ASSERT_EQ(sent[0].numbers.get_count(), 24u);
    EXPECT_EQ(std::vector<double>(sent[0].numbers.get_data() + 8, sent[0].numbers.get_data() + 16), times);
    const FCurve& two = curve(shapes[0], "profile", 2);
    ASSERT_EQ(two.get_key_count(), 3u);
    EXPECT_DOUBLE_EQ(two.get_key(1u).get_x(), 0.35);
    EXPECT_DOUBLE_EQ(two.get_key(1u).get_value(), 0.4);
    EXPECT_EQ(curve(shapes[0], "profile", 1).get_key_count(), 2u);
}

TEST_F(AEAttrCurveTest, ALinkListsEachKeyOfTheSourceOnce)
{
    // Channel 0's last key carries the id of its middle key: read by id it
    // is the middle key again.
    FCurve zero = make_curve({{0, 0.1}, {0.3, 0.4}, {1, 0.9}});
    // Only the id changes: time 1 and value 0.9 stay as they were, so the curve now holds two keys
    // under one id.
    zero.get_key(zero.get_key_id(2)) = FCurveKey(1, 0.9, FCurveKey::KEY_TYPE_LINEAR, zero.get_key_id(1));
    ASSERT_EQ(zero.get_key_id(2), zero.get_key_id(1));
    set(shapes[0], "profile", 0, zero);
    set(shapes[0], "profile", 1, make_curve({{0, 0.5}, {1, 0.5}}));
    set(shapes[0], "profile", 2, make_curve({{0, 1}, {1, 0}}));
    show({shapes[0]});
    AEAttrCurve& e = editor("profile");
    CurveAccess::link(e, true);
    CurveAccess::set_shown(e, {true, false, true});
    CurveAccess::select(e, {{0, 0}});
    commands().clear_calls();
    CurveAccess::begin(e);
    // The first key, whose id is not shared, moves from 0 to 0.05.
    CurveAccess::step(e, 0.05);
    CurveAccess::release(e);
    const auto sent = calls("SetCurve");
    ASSERT_EQ(sent.size(), 1u);
    // Two keys for values 0 and 2 (the source's ids), two of value 1: types,
    // times and values of six keys.
    ASSERT_EQ(sent[0].numbers.get_count(), 18u);
    // Six keys, so the times are at 6 to 11: 0.05 and 0.3 for value 0, 0 and 1 for value 1, 0.05
    // and 0.3 again for value 2. The time 1 of the source's last key is not listed, nor is 0.3
    // listed twice for a value.
    EXPECT_EQ(std::vector<double>(sent[0].numbers.get_data() + 6, sent[0].numbers.get_data() + 12),
              (std::vector<double>{0.05, 0.3, 0, 1, 0.05, 0.3}));
    EXPECT_EQ(curve(shapes[0], "profile", 2).get_key_count(), 2u);
}

// A panel inside a viewport whose module belongs to a "Sheet" object: the
// view state is kept under "Sheet".
class AEAttrCurveViewStateTest : public AESheetViewportTest<AEAttrCurveTest> {
protected:
    void SetUp() override
    {
        AESheetViewportTest::SetUp();
        for (unsigned v = 0; v < 3; ++v) set(shapes[0], "profile", v, make_curve({{0, 0}, {0.5, 0.5}, {1, 1}}));
        // Fetched after the base setup, which creates the shapes.
        attr = shapes[0]->get_attribute("profile");
    }
    // Puts a state in place as if an earlier editor had kept it. The entry's name is the panel
    // class followed by the suffix, for example Sheet_Bbox.
    void store(const char* suffix, const char* text) { attr->set_ui_data(CoreString("Sheet") + suffix, text); }
};

TEST_F(AEAttrCurveViewStateTest, ZoomSelectionAndChannelsAreKeptForTheNextEditor)
{
    show({shapes[0]});
    AEAttrCurve& e = editor("profile");
    EXPECT_EQ(e.get_panel_class_name(), "Sheet");
    e.set_visible_bbox(RUzuzBbox2<double>(RUzuzVec2<double>(-1, -2), RUzuzVec2<double>(3, 4)));
    // Smallest x and y first, then largest x and y.
    EXPECT_EQ(ui("_Bbox"), "-1 -2 3 4");
    CurveAccess::select(e, {{0, 1}, {2, 0}});
    // Called by hand after the selection is set, to have the editor store it as channel:key pairs.
    e.selection_changed();
    EXPECT_EQ(ui("_Selection"), "0:1 2:0");
    CurveAccess::set_shown(e, {true, false, true});
    e.channel_display_changed();
    // One word for each channel, in channel order.
    EXPECT_EQ(ui("_Channels"), "yes no yes");
    EXPECT_EQ(ui("_LinkMode"), "no");

    // A rebuilt editor shows the same state and writes nothing back.
    store("_LinkMode", "yes");
    // An empty selection takes the old editor away, so the next show has to build a new one. The
    // texts are noted after that, and any difference found later comes from the new editor.
    panel->set_selection(CoreVector<OfItem*>());
    update();
    const std::string before = ui("_Bbox") + "|" + ui("_Selection") + "|" + ui("_Channels");
    show({shapes[0]});
    // Not fetched through editor(), which would switch linking off and hide the restored mode.
    AEAttrCurve& again = *dynamic_cast<AEAttrCurve*>(row("profile").get_edit_widget()->get_widgets()[0]);
    EXPECT_EQ(again.get_visible_bbox().min.x, -1);
    EXPECT_EQ(again.get_visible_bbox().max.y, 4);
    EXPECT_EQ(CurveAccess::selected(again), (std::vector<std::pair<unsigned, unsigned>>{{0, 1}, {2, 0}}));
    EXPECT_EQ(CurveAccess::shown(again), (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(CurveAccess::link_mode(again));
    EXPECT_EQ(ui("_Bbox") + "|" + ui("_Selection") + "|" + ui("_Channels"), before);
    EXPECT_EQ(ui("_LinkMode"), "yes");

    // Nothing selected: the entry goes.
    CurveAccess::select(again, {});
    again.selection_changed();
    // This is how ui() reports an entry that is not there, as opposed to one with empty text.
    EXPECT_EQ(ui("_Selection"), "<none>");
}

TEST_F(AEAttrCurveViewStateTest, MalformedStateIsIgnored)
{
    // The boxes have three or five numbers, a number that is not finite, x ends swapped, no
    // height, or no numbers at all. The selection pairs lack a part, have one too many, are not
    // numbers, or name channel 7 of a curve with three.
    struct Case {
        const char* suffix;
        const char* text;
    } cases[] = {
        {"_Bbox", "0 0 2"},      {"_Bbox", "0 0 2 2 2"}, {"_Bbox", "nan 0 2 2"}, {"_Bbox", "0 inf 2 2"},
        {"_Bbox", "2 0 0 2"},    {"_Bbox", "0 2 2 2"},   {"_Bbox", "a b c d"},   {"_Selection", "a:b 1: 7:0 :1 1:2:3"},
        {"_LinkMode", "maybe"},  {"_Channels", "no"},    {"_Channels", "no no yes no no"},
    };
    for (const Case& c : cases) {
        // Removes what an earlier case stored, so that each one tests a single bad entry.
        attr->clear_ui_data();
        store(c.suffix, c.text);
        show({shapes[0]});
        AEAttrCurve& e = editor("profile");
        CurveAccess::link(e, false);
        const RUzuzBbox2<double>& box = e.get_visible_bbox();
        const std::string what = std::string(c.suffix) + " " + c.text;
        EXPECT_LT(box.min.x, box.max.x) << what;
        EXPECT_LT(box.min.y, box.max.y) << what;
        const std::string suffix = c.suffix, text = c.text;
        if (suffix == "_Bbox") {
            // 2 is the right edge that a lenient reader would take, for example from the first
            // four numbers of "0 0 2 2 2". Any other edge shows that the text was refused as a
            // whole.
            EXPECT_NE(box.max.x, 2.0) << what;
        }
        if (suffix == "_Selection") {
            EXPECT_TRUE(CurveAccess::selected(e).empty()) << what;
        }
        // A short list leaves the other channels shown; a long one is cut.
        if (text == "no") {
            EXPECT_EQ(CurveAccess::shown(e), (std::vector<bool>{false, true, true})) << what;
        }
        if (text == "no no yes no no") {
            EXPECT_EQ(CurveAccess::shown(e), (std::vector<bool>{false, false, true})) << what;
        }
        // Nothing was written back.
        EXPECT_EQ(ui(c.suffix), c.text) << what;
        // Empties the panel, so that the next case gets a new editor that reads the stored state
        // afresh.
        panel->set_selection(CoreVector<OfItem*>());
        update();
    }
}

}  // namespace

namespace {

// Random gestures (a key dragged, a key removed, an interpolation changed),
// each one command; undoing them one by one, last first, gives back every
// curve as it was before each gesture.
TEST_F(AEAttrCurveTest, UndoOfEachGestureRestoresTheCurvesBeforeIt)
{
    // Five keys a channel leave room for removals, and the first keys differ (0, 0.1 and 0.2), so
    // the channels cannot be mistaken for one another.
    for (unsigned v = 0; v < 3; ++v)
        set(shapes[0], "profile", v, make_curve({{0, 0.1 * v}, {0.25, 0.3}, {0.5, 0.5}, {0.75, 0.2}, {1, 1}}));
    show({shapes[0]});
    auto snapshot = [&] {
        std::vector<std::vector<double>> out;
        for (unsigned v = 0; v < 3; ++v) out.push_back(key_triples(curve(shapes[0], "profile", v)));
        return out;
    };
    std::vector<std::vector<std::vector<double>>> before;
    GestureChoices choices(12345);
    for (int g = 0; g < 12; ++g) {
        // Looked up anew in each round instead of being kept across the update() at its end.
        AEAttrCurve& e = editor("profile");
        const unsigned channel = choices.next(3);
        const unsigned count = curve(shapes[0], "profile", channel).get_key_count();
        // Only inner keys are picked, as next(n) stays below n: with five keys the index is 1, 2
        // or 3. Both neighbours used by the drag therefore exist.
        const unsigned index = 1 + choices.next(count - 2);
        before.push_back(snapshot());
        const size_t calls_before = commands().get_calls().size();
        CurveAccess::select(e, {{channel, index}});
        // Removal is offered only above three keys. Taking one of three would leave two, and a
        // later round would have no inner key to choose.
        const unsigned kind = count > 3 ? choices.next(3) : choices.next(2);
        if (kind == 0) {
            // Stays between its neighbours, so the key keeps its index.
            const FCurve& c = curve(shapes[0], "profile", channel);
            const double lo = c.get_key(index - 1).get_x(), hi = c.get_key(index + 1).get_x();
            // Between neighbours at 0.25 and 0.75 the key goes to 0.4 and then to 0.55.
            CurveAccess::drag_time(e, {lo + (hi - lo) * 0.3, lo + (hi - lo) * 0.6});
        } else if (kind == 1) {
            // The type drawn may be the one the key already has; one command is expected all the
            // same.
            CurveAccess::set_type(e, int(choices.next(4)));
        } else {
            EXPECT_TRUE(gui_test_warp_pointer(window->get_x() + e.get_x() + 50, window->get_y() + e.get_y() + 50));
            gui_test_send(CurveAccess::fl(e), GuiTestEvent{FL_KEYDOWN, FL_Delete, 0, e.get_x() + 50, e.get_y() + 50, ""});
        }
        // The undo loop relies on this: one command for each gesture makes one undo match one
        // snapshot.
        ASSERT_EQ(commands().get_calls().size(), calls_before + 1) << g;
        ASSERT_TRUE(commands().get_calls().back().done) << g;
        update();
    }
    // g is tested before it is lowered, so the body runs from 11 down to 0 and never sees the
    // unsigned value wrap.
    for (size_t g = before.size(); g-- > 0;) {
        app().get_command_manager().undo();
        update();
        // Each snapshot was taken before its gesture, so after one undo the curves must equal the
        // entry of the gesture just undone.
        EXPECT_EQ(snapshot(), before[g]) << g;
    }
}

}  // namespace
