// The expression editor: one expression window per set of values, brought
// forward by a second press; what the window applies shown in the line
// without a second write; read-only and disabled states; and the
// expression editors of values and colour channels in the editor field.
#include "ae_value_test_support.h"

#include <string>
#include <vector>

#include "qd_editors/editors/ae_attr_color.h"
#include "qd_editors/editors/ae_attr_expression.h"
#include "qd_editors/editors/ae_attr_number_field.h"
#include "qd_gui/browsers/gui_variable_edit_window.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/text_editor/gui_script_edit.h"
#include "qd_gui/text_editor/gui_script_editor_widget.h"

namespace {

// Deriving from GuiLineEdit lets the member pointers be named through LineAccess, which passes the
// access check for protected members. They are then applied to a plain GuiLineEdit, so no
// LineAccess object is ever made and nothing is cast.
struct LineAccess : GuiLineEdit {
    static void type(GuiLineEdit& e, const char* text)
    {
        e.*(&LineAccess::m_text) = text;
        // Text and flag are both set before on_changed runs, so the handler finds the state that
        // typing would leave behind.
        e.*(&LineAccess::m_modified) = true;
        (e.*(&LineAccess::on_changed))();
    }
};

class AEAttrExpressionTest : public AEValueTest {
protected:
    // Expression mode goes on for the panel and the options before any test shows an object, so
    // the rows are built with it already on.
    void SetUp() override
    {
        AEValueTest::SetUp();
        panel->set_expression_mode_enabled(true);
        options->set_expression_mode_enabled(true);
        OfClass* cls = factory().get_classes().add("Light", "", 0);
        cls->add_attribute("power", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "general");
        cls->add_attribute("tint", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_RGBA, "general");
        for (const char* name : {"a", "b"}) {
            OfObject* light = add(name, "Light");
            // The array needs four values so that there is one for each colour channel; the split
            // test below reads indices 0 to 3 and takes 1 as green.
            light->get_attribute("tint")->set_value_count(4, nullptr);
            lights.push_back(light);
        }
    }
    // The editor is picked by value index within the row, so index 1 of "tint" is the green
    // channel. With `in` left null the row helper gets no particular widget to search; the options
    // tests pass their own editor.
    AEAttrExpression& expression(const char* attr, const unsigned int& index = 0, const AEWidget* in = nullptr)
    {
        const CoreVector<AEAttrEdit*>& editors = row(attr, in).get_edit_widget()->get_expression_widgets();
        AEAttrExpression* e = index < editors.get_count() ? dynamic_cast<AEAttrExpression*>(editors[index]) : nullptr;
        if (!e) ADD_FAILURE() << "no expression editor " << attr << " " << index;
        return *e;
    }
    CoreVector<GuiVariableEditWindow*> windows(const char* attr)
    {
        CoreVector<OfAttr*> attrs;
        CoreVector<unsigned int> indices;
        // The comma keeps both additions in one loop body, so attrs and indices grow in step and
        // entry n of one belongs to entry n of the other. The key describes a window that edits
        // the first value of both lights.
        for (OfObject* l : lights) attrs.add(l->get_attribute(attr)), indices.add(0);
        return GuiVariableEditWindow::find_windows(attrs, indices);
    }
    static void press(AEAttrExpression& e) { e.get_button()->raise_event(GuiEvents::s_push_button_click); }
    std::vector<OfObject*> lights;
};

TEST_F(AEAttrExpressionTest, ASecondPressBringsTheOpenWindowForward)
{
    // Only the second light has an expression, yet the line is expected to show it, so the text
    // cannot simply come from the first item of the selection.
    lights[1]->get_attribute("power")->set_expression("2 * 3", 0, true, nullptr);
    show({lights[0], lights[1]});
    AEAttrExpression& e = expression("power");
    EXPECT_EQ(std::string(e.get_line_edit()->get_text().get_data()), "2 * 3");
    press(e);
    const CoreVector<GuiVariableEditWindow*> open = windows("power");
    ASSERT_EQ(open.get_count(), 1u);
    // The reference is to the window itself, not to the list entry, so its address can be compared
    // with what a later search finds.
    GuiVariableEditWindow& window = *open[0];
    EXPECT_TRUE(window.is_shown());
    EXPECT_EQ(std::string(window.get_module_scripting_name().get_data()), "SeExpr");
    EXPECT_EQ(std::string(window.get_script().get_data()), "2 * 3");
    // Opening does not count as a focus request. The counter moves from 0 to 1 only with the
    // second press, which tells a window brought forward from one newly opened.
    EXPECT_EQ(window.get_focus_request_count(), 0u);
    press(e);
    ASSERT_EQ(windows("power").get_count(), 1u);
    EXPECT_EQ(windows("power")[0], &window);
    EXPECT_EQ(window.get_focus_request_count(), 1u);
}

TEST_F(AEAttrExpressionTest, WhatTheWindowAppliesReachesTheLineWithoutAnotherWrite)
{
    show({lights[0], lights[1]});
    AEAttrExpression& e = expression("power");
    press(e);
    GuiVariableEditWindow& window = *windows("power")[0];
    // Whatever the press itself recorded is dropped, so the count below covers the Apply button
    // alone.
    commands().clear_calls();
    // The script is emptied first, so that inserting at position 0, 0 leaves exactly "4 + 1" with
    // nothing after it.
    window.get_editor()->set_script("");
    window.get_editor()->get_editor().insert("4 + 1", 0, 0);
    window.get_apply_button()->raise_event(GuiEvents::s_push_button_click);
    EXPECT_EQ(std::string(e.get_line_edit()->get_text().get_data()), "4 + 1");
    // One call covers both lights. If the line wrote back the text it had just been given, a
    // second SetExpression would be counted here.
    EXPECT_EQ(calls("SetExpression").size(), 1u);
    for (OfObject* l : lights) EXPECT_EQ(l->get_attribute("power")->get_expression(0), "4 + 1");
    // Typed into the line, it is the row's one command.
    update();
    commands().clear_calls();
    // The editor is looked up again after update() instead of going on with the earlier reference.
    AEAttrExpression& again = expression("power");
    LineAccess::type(*again.get_line_edit(), "7");
    EXPECT_EQ(calls("SetExpression").size(), 1u);
    for (OfObject* l : lights) EXPECT_EQ(l->get_attribute("power")->get_expression(0), "7");
}

TEST_F(AEAttrExpressionTest, DisabledOrReadOnlyTheLineAndTheButtonAreToo)
{
    show({lights[0]});
    AEAttrExpression& e = expression("power");
    // The cases run in order on the same editor and each starts from the state the last one left:
    // "enabled" undoes "disabled", "writable" undoes "read-only". Read-only differs from disabled
    // in that the editor itself stays enabled while its line and button do not.
    struct Case {
        const char* what;
        void (*act)(AEAttrExpression&);
        bool editor_enabled;
        bool parts_enabled;
    };
    const Case cases[] = {
        {"disabled", [](AEAttrExpression& x) { x.disable(); }, false, false},
        {"enabled", [](AEAttrExpression& x) { x.enable(); }, true, true},
        {"read-only", [](AEAttrExpression& x) { x.set_read_only(true); }, true, false},
        {"writable", [](AEAttrExpression& x) { x.set_read_only(false); }, true, true},
    };
    for (const Case& c : cases) {
        c.act(e);
        EXPECT_EQ(e.is_enabled(), c.editor_enabled) << c.what;
        EXPECT_EQ(e.get_line_edit()->is_enabled(), c.parts_enabled) << c.what;
        EXPECT_EQ(e.get_button()->is_enabled(), c.parts_enabled) << c.what;
    }
    // Laid out: the line leaves the button its width, which covers the line's last pixel.
    e.resize(10, 20, 200, 18);
    // With x 10 and width 200 the right edge is 210. The button starts at 192, which leaves 18
    // pixels, equal to the height. A line that starts at 10 and is 183 wide ends on pixel 192, the
    // button's first.
    EXPECT_EQ(e.get_line_edit()->get_width(), 183);
    EXPECT_EQ(e.get_button()->get_x(), 192);
}

TEST_F(AEAttrExpressionTest, AnActiveExpressionTakesTheValuesPlaceByTheModeButton)
{
    lights[0]->get_attribute("power")->set_expression("1 + 1", 0, true, nullptr);
    struct Case {
        bool expressions_shown;  // the mode button
        bool number_visible;
        bool number_enabled;
        bool expression_visible;
    };
    // With the mode off the number field comes back into view but stays disabled, because the
    // active expression still supplies the value.
    const Case cases[] = {{true, false, false, true}, {false, true, false, false}};
    for (const Case& c : cases) {
        GuiCheckButton& mode = Access::expression_button(*options);
        // The mode is set before the object is shown, so the options are filled with it in place.
        mode.set_value(c.expressions_shown);
        show_options({lights[0]});
        const AEWidget& in = options->get_editor();
        AEAttrNumberField* number = editor<AEAttrNumberField>("power", 0, &in);
        ASSERT_TRUE(number);
        AEAttrExpression& e = expression("power", 0, &in);
        EXPECT_EQ(number->is_shown(), c.number_visible) << c.expressions_shown;
        EXPECT_EQ(number->is_enabled(), c.number_enabled) << c.expressions_shown;
        EXPECT_EQ(e.is_shown(), c.expression_visible) << c.expressions_shown;
    }
}

TEST_F(AEAttrExpressionTest, ColourChannelsGetExpressionEditorsOnlyWhenSplit)
{
    for (const bool split : {false, true}) {
        Access::split_button(*options).set_value(split);
        // The first pass leaves "0.5" active on green. Clearing it here gives the second pass the
        // same start, with every expression editor hidden.
        lights[0]->get_attribute("tint")->set_expression("", 1, false, nullptr);
        show_options({lights[0]});
        const AEWidget& in = options->get_editor();
        AEAttrEditField& field = *row("tint", &in).get_edit_widget();
        // All four editors exist whether split or not; the split button decides only if an active
        // one may be seen.
        ASSERT_EQ(field.get_expression_widgets().get_count(), 4u) << split;
        field.resize(field.get_x(), field.get_y(), 300, field.get_height());
        for (unsigned int j = 0; j < 4; ++j) {
            AEAttrExpression& e = expression("tint", j, &in);
            EXPECT_EQ(e.get_x(), field.get_x() + 18) << j;  // right of the swatch
            // In a field 300 wide the editor starts 18 in and is 280 wide, so it ends at 298, two
            // pixels before the field's edge.
            EXPECT_EQ(e.get_width(), 298 - 18) << j;
            EXPECT_FALSE(e.is_shown()) << j;
            EXPECT_FALSE(e.is_enabled()) << j;
        }
        // An active expression on green shows its editor in place of the channel, split only.
        lights[0]->get_attribute("tint")->set_expression("0.5", 1, true, nullptr);
        update_options();
        AEAttrColor* color = editor<AEAttrColor>("tint", 0, &in);
        ASSERT_TRUE(color);
        AEAttrExpression& green = expression("tint", 1, &in);
        EXPECT_EQ(green.is_shown(), split) << split;
        EXPECT_EQ(green.is_enabled(), split) << split;
        // Red has no expression, so its editor stays hidden even when split: the swap is made for
        // each channel by itself.
        EXPECT_FALSE(expression("tint", 0, &in).is_shown()) << split;
    }
}

}  // namespace
