// The gradient editor: the ramp's key events as commands on every value
// (one per gesture, live writes during drags), the colour dialog's title,
// and the stored selection restored only for curves of equal key counts.
#include "ae_curve_test_support.h"

#include <string>
#include <vector>

#include "qd_editors/editors/ae_attr_gradient.h"
#include "qd_editors/framework/ae_attr_edit_field.h"
#include "qd_gui/fields/gui_horizontal_color_field.h"
#include "qd_gui/fields/gui_number_field.h"
#include "qd_gui/menu/gui_list_button.h"

namespace {

// Copies a call's number arguments into a vector, so a test can compare the whole list, its order
// and length included, in one expectation.
std::vector<double> numbers(const AppBuiltinCommands::Call& c)
{
    return std::vector<double>(c.numbers.get_data(), c.numbers.get_data() + c.numbers.get_count());
}

// Gives each test two objects, a and b, whose "colors" attribute holds four curves of three keys
// at 0, 0.5 and 1. A test shows one or both in the panel, selects keys, drives the editor's fields
// or handlers, and then checks both the recorded commands and the curves themselves.
class AEAttrGradientTest : public AECurveCommandsTest {
protected:
    void SetUp() override
    {
        AECurveCommandsTest::SetUp();
        ASSERT_TRUE(read("class \"Ramp\" { gradient[4] \"colors\" }"));
        for (const char* name : {"a", "b"}) ramps.push_back(add(name, "Ramp"));
        for (OfObject* r : ramps) {
            OfAttr& attr = *r->get_attribute("colors");
            attr.set_value_count(4, nullptr);
            // Only the first key differs between values (0, 0.1, 0.2, 0.3). The middle key is 0.5
            // on every channel of both ramps, which is why the tests below can expect 0.5 after an
            // undo whatever the channel.
            for (unsigned v = 0; v < 4; ++v) attr.set_curve(make_curve({{0, 0.1 * v}, {0.5, 0.5}, {1, 1}}), v, nullptr);
        }
        // Drops whatever the setup recorded, so tests can count calls from zero.
        commands().clear_calls();
    }
    // The tests show objects for a single attribute, so the first field of the first group is the
    // ramp's row.
    AEAttrField& row()
    {
        const AEAttrGroup& group = *panel->get_groups()[0];
        return *group.get_field(0);
    }
    // Looks the widget up through the row on each call. Tests that update or rebuild the panel
    // call it again instead of keeping the earlier reference.
    AEAttrGradient& editor()
    {
        AEAttrEditField* field = row().get_edit_widget();
        EXPECT_EQ(field->get_widgets().get_count(), 1u);
        return *dynamic_cast<AEAttrGradient*>(field->get_widgets()[0]);
    }
    // Returns a reference into the attribute's own curve, so it shows live writes as well as the
    // effect of commands and undo.
    const FCurve& curve(OfObject* o, const unsigned& value) { return *o->get_attribute("colors")->get_curve(value); }
    static void select(AEAttrGradient& e, const std::vector<unsigned>& indices)
    {
        // Clearing first makes the given indices the whole selection, not an addition to the
        // previous one. Positions are saved last, once the new selection is in place, so each
        // gesture starts from the current keys.
        e.clear_all_selections(false);
        for (const unsigned i : indices) e.set_keys_mouse_over_color(e.get_key_id_by_index(int(i)), true);
        e.save_all_keys_position();
    }
    std::vector<OfObject*> ramps;
};

TEST_F(AEAttrGradientTest, RgbaRampAddsAKeyOnEveryChannelInOneCommand)
{
    show({ramps[0]});
    AEAttrGradient& e = editor();
    EXPECT_EQ(e.get_color_depth(), Gui::COLOR_DEPTH_RGBA);
    EXPECT_EQ(e.get_channel_count(), 4u);
    EXPECT_TRUE(row().get_edit_widget()->is_bottom_layout());
    // A count with no depth of its own, such as 5, falls back to L, not to RGBA.
    const std::pair<unsigned, Gui::ColorDepth> depths[] = {
        {1, Gui::COLOR_DEPTH_L}, {2, Gui::COLOR_DEPTH_LA}, {3, Gui::COLOR_DEPTH_RGB}, {5, Gui::COLOR_DEPTH_L}};
    for (const auto& d : depths) EXPECT_EQ(AEAttrGradient::get_depth_for_value_count(d.first), d.second) << d.first;

    // The size has to be set before the next lines, which turn the position 0.25 and the ramp's
    // upper and lower edges into pixels.
    e.set_size(0, 0, 400, 120);
    const int x = e.get_x_from_cursor_position(0.25);
    const int y = (e.get_pos_gradient_up() + e.get_pos_gradient_down()) / 2;
    // The pointer is warped in screen coordinates, hence the window's origin is added, while the
    // events below carry coordinates within the window.
    EXPECT_TRUE(gui_test_warp_pointer(window->get_x() + x, window->get_y() + y));
    gui_test_send(*window->fl_window(), GuiTestEvent{FL_PUSH, 0, FL_BUTTON1, x, y, ""});
    gui_test_send(*window->fl_window(), GuiTestEvent{FL_RELEASE, 0, 0, x, y, ""});
    const auto sent = calls("AddCurveValue");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].done);
    // Three arrays of four inner arrays of one key each.
    ASSERT_EQ(sent[0].numbers.get_count(), 12u);
    for (unsigned v = 0; v < 4; ++v) {
        EXPECT_EQ(curve(ramps[0], v).get_key_count(), 4u) << v;
        // Indices 4 to 7 are the second of the three arrays, one entry per channel. The new key
        // must have the same entry there on all four.
        EXPECT_DOUBLE_EQ(sent[0].numbers[4 + v], sent[0].numbers[4]) << v;
    }
}

TEST_F(AEAttrGradientTest, RemovedKeysAreListedForEveryValue)
{
    show({ramps[0]});
    AEAttrGradient& e = editor();
    select(e, {0, 2});
    // The ids are read before the removal, since these keys can't be looked up by index
    // afterwards.
    const double first = e.get_key_id_by_index(0).get_value(), third = e.get_key_id_by_index(2).get_value();
    e.remove_selected_keys();
    const auto sent = calls("RemoveCurveValue");
    ASSERT_EQ(sent.size(), 1u);
    // The pair of ids is repeated once per value, giving 2 x 4 = 8 numbers, even though each value
    // has the same two keys. One key of three is then left on each curve.
    EXPECT_EQ(numbers(sent[0]), (std::vector<double>{first, third, first, third, first, third, first, third}));
    for (unsigned v = 0; v < 4; ++v) EXPECT_EQ(curve(ramps[0], v).get_key_count(), 1u) << v;
}

TEST_F(AEAttrGradientTest, PositionDragWritesLiveAndSendsOneCommandAtRelease)
{
    show({ramps[0], ramps[1]});
    AEAttrGradient& e = editor();
    select(e, {1});
    const double id = e.get_key_id_by_index(1).get_value();
    GuiNumberField& field = e.get_position_field();
    // The handler is called directly after the field is set, as two steps of one drag. Both steps
    // must reach the curves, with no command recorded until the changed event.
    for (const double p : {0.6, 0.7}) {
        field.set_value(p);
        e.on_position_value_changing(field, "EVT_ID_NUMBER_FIELD_VALUE_CHANGING", nullptr);
    }
    EXPECT_TRUE(commands().get_calls().empty());
    // The key moves from 0.5 to 0.7 but stays between its neighbours at 0 and 1, so index 1 still
    // finds it.
    for (OfObject* r : ramps)
        for (unsigned v = 0; v < 4; ++v) EXPECT_DOUBLE_EQ(curve(r, v).get_key(1u).get_x(), 0.7) << v;
    e.on_position_value_changed(field, "EVT_ID_NUMBER_FIELD_VALUE_CHANGED", nullptr);
    const auto sent = calls("SetCurveKeyPosition");
    ASSERT_EQ(sent.size(), 1u);
    // Counts commands of every name, so an extra one of another kind would also fail here.
    EXPECT_EQ(commands().get_calls().size(), 1u);
    // The new position comes first and the key's id follows. Unlike a removal, nothing is repeated
    // per value, because the position is common to all channels.
    EXPECT_EQ(numbers(sent[0]), (std::vector<double>{0.7, id}));
    EXPECT_EQ(sent[0].paths.get_count(), 2u);
    // One undo gives back the key's place before the drag.
    app().get_command_manager().undo();
    for (OfObject* r : ramps)
        for (unsigned v = 0; v < 4; ++v) EXPECT_DOUBLE_EQ(curve(r, v).get_key(1u).get_x(), 0.5) << v;
}

TEST_F(AEAttrGradientTest, ColourOfTwoKeysIsOneValuePerChannel)
{
    show({ramps[0]});
    AEAttrGradient& e = editor();
    select(e, {0, 2});
    const double first = e.get_key_id_by_index(0).get_value(), third = e.get_key_id_by_index(2).get_value();
    GuiHorizontalColorField& field = e.get_color_field();
    field.set_color(0.25, 0.5, 0.75, 1.0, false);
    // The changing handler is given the changed event's name and sends the command at once, so it
    // tells a step from the end of an edit by the event name, not by which handler runs.
    e.on_color_field_value_changing(field, "EVT_ID_HORIZONTAL_COLOR_FIELD_VALUE_CHANGED", nullptr);
    const auto sent = calls("SetCurveKeyValue");
    ASSERT_EQ(sent.size(), 1u);
    // Four channel values come first, then the ids of both keys: one colour is written to every
    // selected key.
    EXPECT_EQ(numbers(sent[0]), (std::vector<double>{0.25, 0.5, 0.75, 1.0, first, third}));
    EXPECT_DOUBLE_EQ(curve(ramps[0], 1).get_key(2u).get_value(), 0.5);

    // An event without keys writes nothing.
    commands().clear_calls();
    e.clear_all_selections(false);
    e.raise_event("EVT_ID_GRADIENT_KEY_VALUE_CHANGING");
    EXPECT_TRUE(commands().get_calls().empty());
}

// Each case performs one gesture with both objects shown and compares the paths its command names.
// Commands that carry something per channel must leave out b, which has two values; a position
// carries no such list, so b stays in.
TEST_F(AEAttrGradientTest, CommandsNameOnlyTheAttributesHoldingEveryValueTheyAddress)
{
    // b holds two values of the reference's four: a command listing four
    // values would be refused for both attributes.
    OfAttr& short_attr = *ramps[1]->get_attribute("colors");
    short_attr.set_value_count(2, nullptr);
    const std::string a_path = ramps[0]->get_attribute("colors")->get_full_name().get_data();
    const std::string b_path = short_attr.get_full_name().get_data();
    struct Case {
        const char* what;
        const char* command;
        bool with_short;
    } cases[] = {
        {"removal: a list per value", "RemoveCurveValue", false},
        {"colour: a value per channel", "SetCurveKeyValue", false},
        {"type: triples per channel", "SetCurveKeyType", false},
        {"position: any value count", "SetCurveKeyPosition", true},
    };
    for (const Case& c : cases) {
        // The attribute with fewer values is shown first, yet the editor must still have four
        // channels, as the assertion below requires. The expected paths follow this same order, b
        // before a.
        show({ramps[1], ramps[0]});
        AEAttrGradient& e = editor();
        ASSERT_EQ(e.get_channel_count(), 4u);
        select(e, {1});
        // Cleared after the selection, so only the gesture itself is counted.
        commands().clear_calls();
        const std::string command = c.command;
        if (command == "RemoveCurveValue") {
            e.remove_selected_keys();
        } else if (command == "SetCurveKeyValue") {
            GuiHorizontalColorField& field = e.get_color_field();
            field.set_color(0.25, 0.5, 0.75, 1.0, false);
            e.on_color_field_value_changing(field, "EVT_ID_HORIZONTAL_COLOR_FIELD_VALUE_CHANGED", nullptr);
        } else if (command == "SetCurveKeyType") {
            // The list's choice reaches the widget's handler.
            e.get_interpolation_list().select_item_index(2);
        } else {
            GuiNumberField& field = e.get_position_field();
            field.set_value(0.6);
            e.on_position_value_changing(field, "EVT_ID_NUMBER_FIELD_VALUE_CHANGING", nullptr);
            e.on_position_value_changed(field, "EVT_ID_NUMBER_FIELD_VALUE_CHANGED", nullptr);
        }
        const auto sent = calls(c.command);
        ASSERT_EQ(sent.size(), 1u) << c.what;
        EXPECT_TRUE(sent[0].done) << c.what;
        const std::vector<std::string> expected =
            c.with_short ? std::vector<std::string>{b_path, a_path} : std::vector<std::string>{a_path};
        EXPECT_EQ(texts(sent[0].paths), expected) << c.what;
        // Undone, so the next case starts from the same curves.
        app().get_command_manager().undo();
    }
}

TEST_F(AEAttrGradientTest, AColourEditOfTheFieldIsOneCommandThatUndoes)
{
    // The field raises its changing event and then its changed event with
    // the same colour, to which the widget adds no change of its own.
    show({ramps[0], ramps[1]});
    AEAttrGradient& e = editor();
    select(e, {1});
    const double id = e.get_key_id_by_index(1).get_value();
    GuiHorizontalColorField& field = e.get_color_field();
    for (const double v : {0.2, 0.3}) {
        field.set_color(v, 0.5, 0.75, 1.0, false);
        // Raised on the field itself, so the event travels through the widget's own connection
        // instead of a direct handler call.
        field.raise_event("EVT_ID_HORIZONTAL_COLOR_FIELD_VALUE_CHANGING");
    }
    EXPECT_TRUE(commands().get_calls().empty());
    // The second step's 0.3 has replaced 0.2 on the curve while the command list is still empty.
    EXPECT_DOUBLE_EQ(curve(ramps[0], 0).get_key(1u).get_value(), 0.3);
    field.raise_event("EVT_ID_HORIZONTAL_COLOR_FIELD_VALUE_CHANGED");
    const auto sent = calls("SetCurveKeyValue");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(commands().get_calls().size(), 1u);
    EXPECT_EQ(numbers(sent[0]), (std::vector<double>{0.3, 0.5, 0.75, 1.0, id}));
    for (OfObject* r : ramps) EXPECT_DOUBLE_EQ(curve(r, 2).get_key(1u).get_value(), 0.75);
    // A second edit is its own command; undoing it keeps the first.
    field.set_color(0.9, 0.5, 0.75, 1.0, false);
    field.raise_event("EVT_ID_HORIZONTAL_COLOR_FIELD_VALUE_CHANGING");
    field.raise_event("EVT_ID_HORIZONTAL_COLOR_FIELD_VALUE_CHANGED");
    EXPECT_EQ(calls("SetCurveKeyValue").size(), 2u);
    // The edits unwind one at a time: channel 0 goes from 0.9 to 0.3, then from 0.3 to the
    // original 0.5, skipping the live step at 0.2.
    app().get_command_manager().undo();
    for (OfObject* r : ramps) EXPECT_DOUBLE_EQ(curve(r, 0).get_key(1u).get_value(), 0.3);
    app().get_command_manager().undo();
    for (OfObject* r : ramps) EXPECT_DOUBLE_EQ(curve(r, 0).get_key(1u).get_value(), 0.5);
    // A cancelled edit puts the live writes back and records nothing.
    commands().clear_calls();
    field.set_color(0.1, 0.5, 0.75, 1.0, false);
    field.raise_event("EVT_ID_HORIZONTAL_COLOR_FIELD_VALUE_CHANGING");
    // The field is given the key's starting colour, 0.5 on each channel, before the cancel event
    // is raised.
    field.set_color(0.5, 0.5, 0.5, 1.0, false);
    field.raise_event("EVT_ID_HORIZONTAL_COLOR_FIELD_VALUE_CANCELLED");
    EXPECT_TRUE(commands().get_calls().empty());
    for (OfObject* r : ramps) EXPECT_DOUBLE_EQ(curve(r, 0).get_key(1u).get_value(), 0.5);
}

// Runs twelve mixed gestures on both ramps, keeping a snapshot before each, then undoes them one
// by one and compares. It relies on one gesture making exactly one command; otherwise undo steps
// and snapshots would drift apart.
TEST_F(AEAttrGradientTest, UndoOfEachGestureRestoresTheRampBeforeIt)
{
    for (OfObject* r : ramps) {
        OfAttr& attr = *r->get_attribute("colors");
        for (unsigned v = 0; v < 4; ++v)
            attr.set_curve(make_curve({{0, 0.1 * v}, {0.2, 0.3}, {0.4, 0.6}, {0.6, 0.2}, {0.8, 0.9}, {1, 1}}), v, nullptr);
    }
    show({ramps[0], ramps[1]});
    // Collects eight lists of key data, four values for each of two ramps, in a fixed order. They
    // are compared exactly, so an undo has to restore the same doubles, not close ones.
    auto snapshot = [&] {
        std::vector<std::vector<double>> out;
        for (OfObject* r : ramps)
            for (unsigned v = 0; v < 4; ++v) out.push_back(key_triples(curve(r, v)));
        return out;
    };
    GestureChoices choices(777);
    std::vector<std::vector<std::vector<double>>> before;
    for (int g = 0; g < 12; ++g) {
        // Fetched anew each turn, because the panel is updated at the end of the previous one.
        AEAttrGradient& e = editor();
        const unsigned count = e.get_key_count();
        // Picks an inner key, so both neighbours exist. With six keys the choice is 0 to 3 and the
        // index 1 to 4.
        const unsigned index = 1 + choices.next(count - 2);
        before.push_back(snapshot());
        const size_t calls_before = commands().get_calls().size();
        select(e, {index});
        // Removal is offered only above three keys. At least three therefore remain, and the count
        // - 2 above never falls below 1.
        const unsigned kind = count > 3 ? choices.next(4) : choices.next(3);
        if (kind == 0) {
            // Between its neighbours, so the key keeps its index.
            const double lo = e.get_keys_position(e.get_key_id_by_index(int(index - 1)));
            // With neighbours at 0.2 and 0.6 the two steps are 0.2 + 0.4 x 0.3 = 0.32 and then
            // 0.44.
            const double hi = e.get_keys_position(e.get_key_id_by_index(int(index + 1)));
            GuiNumberField& field = e.get_position_field();
            for (const double f : {0.3, 0.6}) {
                field.set_value(lo + (hi - lo) * f);
                e.on_position_value_changing(field, "EVT_ID_NUMBER_FIELD_VALUE_CHANGING", nullptr);
            }
            e.on_position_value_changed(field, "EVT_ID_NUMBER_FIELD_VALUE_CHANGED", nullptr);
        } else if (kind == 1) {
            GuiHorizontalColorField& field = e.get_color_field();
            for (int step = 0; step < 2; ++step) {
                field.set_color(0.01 * choices.next(100), 0.01 * choices.next(100), 0.01 * choices.next(100), 1.0,
                                false);
                field.raise_event("EVT_ID_HORIZONTAL_COLOR_FIELD_VALUE_CHANGING");
            }
            field.raise_event("EVT_ID_HORIZONTAL_COLOR_FIELD_VALUE_CHANGED");
        } else if (kind == 2) {
            GuiListButton& list = e.get_interpolation_list();
            // The offset is 1 to 4 modulo 5, so a selected item from 0 to 4 is never chosen again.
            // From item 3 with a choice of 2, the result is 6 % 5 = 1. A real change is needed
            // because each gesture must send a command.
            list.select_item_index((list.get_selected_item_index() + 1 + int(choices.next(4))) % 5);
        } else {
            e.remove_selected_keys();
        }
        ASSERT_EQ(commands().get_calls().size(), calls_before + 1) << g << " kind " << kind;
        ASSERT_TRUE(commands().get_calls().back().done) << g;
        update();
    }
    // Tests g before decrementing it, so the unsigned index runs from 11 down to 0 without
    // wrapping in the body. Undo number one must give the state before the last gesture.
    for (size_t g = before.size(); g-- > 0;) {
        app().get_command_manager().undo();
        update();
        EXPECT_EQ(snapshot(), before[g]) << g;
    }
}

TEST_F(AEAttrGradientTest, DialogTitleIsTheAttributeUntilTheRowLosesIt)
{
    show({ramps[0]});
    AEAttrGradient& e = editor();
    EXPECT_EQ(e.get_color_dialog_title(), ramps[0]->get_attribute("colors")->get_full_name());
    // The editor outlives its row's attributes here, so the title must be worked out from the row
    // at the time of the call, with an empty string when nothing is left.
    row().clear_attrs();
    EXPECT_EQ(e.get_color_dialog_title(), "");
}

TEST_F(AEAttrGradientTest, InstanceWithoutLocalValueIsEditedThroughItsSource)
{
    // With automatic localizing off, the edit can't give the instance its own value, so the
    // command has to name the attribute of the source object. The assertion on is_local confirms
    // the starting condition.
    app().set_attr_auto_localize(false);
    OfObject* inst = factory().get_root().add_instance(*ramps[0], "inst", 0, OfContext::State(0));
    ASSERT_NE(inst, nullptr);
    ASSERT_FALSE(inst->get_attribute("colors")->is_local());
    show({inst});
    AEAttrGradient& e = editor();
    select(e, {1});
    e.remove_selected_keys();
    const auto sent = calls("RemoveCurveValue");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(texts(sent[0].paths), std::vector<std::string>{ramps[0]->get_attribute("colors")->get_full_name().get_data()});
}

// Combines the ramp setup above with the sheet viewport support, to test what the editor stores in
// the attribute's UI data and reads back.
class AEAttrGradientViewStateTest : public AESheetViewportTest<AEAttrGradientTest> {
protected:
    void SetUp() override
    {
        AESheetViewportTest::SetUp();
        // Has to follow the base setup, which fills ramps.
        attr = ramps[0]->get_attribute("colors");
    }
    // Empties the panel and updates it before showing the same object again, so the editor comes
    // back from stored state instead of simply staying in place.
    void rebuild()
    {
        panel->set_selection(CoreVector<OfItem*>());
        update();
        show({ramps[0]});
    }
};

TEST_F(AEAttrGradientViewStateTest, RangeAndSelectionComeBackOnlyForEqualKeyCounts)
{
    show({ramps[0]});
    AEAttrGradient& e = editor();
    e.set_visible_bbox(-0.5, 2);
    EXPECT_EQ(ui("_Bbox"), "-0.5 2");
    select(e, {0, 2});
    // Called by hand to store the selection, which is written as key indices, not as ids.
    e.selection_changed();
    EXPECT_EQ(ui("_Selection"), "0 2");
    rebuild();
    CoreVector<unsigned> kept;
    editor().get_selected_keys(kept);
    EXPECT_EQ(kept.get_count(), 2u);
    EXPECT_EQ(editor().get_visible_min(), -0.5);
    EXPECT_EQ(ui("_Selection"), "0 2");

    // One channel with another key count: the selection is not restored.
    attr->set_curve(make_curve({{0, 0}, {1, 1}}), 2, nullptr);
    rebuild();
    CoreVector<unsigned> none;
    editor().get_selected_keys(none);
    EXPECT_EQ(none.get_count(), 0u);

    // Malformed ranges are ignored and left as stored.
    for (const char* text : {"1", "0 1 2", "nan 1", "0 inf", "1 0", "1 1"}) {
        attr->set_ui_data("Sheet_Bbox", text);
        rebuild();
        EXPECT_LT(editor().get_visible_min(), editor().get_visible_max()) << text;
        // Several of these texts begin with 1, so a minimum of 1 would mean that part of a
        // rejected range had been applied.
        EXPECT_NE(editor().get_visible_min(), 1.0) << text;
        EXPECT_EQ(ui("_Bbox"), text);
    }
    // An emptied selection is stored as an explicit marker text and replaces the earlier indices.
    editor().clear_all_selections(false);
    editor().selection_changed();
    EXPECT_EQ(ui("_Selection"), "<none>");
}

}  // namespace
