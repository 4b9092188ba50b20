// The script field: items dropped from a viewport become lines of the text,
// one commit each time; the edit window is opened once, beside the field;
// an unchanged text sends nothing.
#include "ae_module_test_support.h"
#include "ae_value_test_support.h"

#include <string>
#include <vector>

#include "qd_editors/editors/ae_attr_script_field.h"
#include "qd_gui/browsers/gui_variable_edit_window.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/text_editor/gui_script_editor_widget.h"
#include "qd_modules/module_scene_item.h"

namespace {

// Fixture with two Note objects: "text" is typed into the field itself, "code" is edited in a
// separate window. The base supplies the drag sources, of which source counts as part of a
// viewport and outside does not.
class AEAttrScriptFieldTest : public AEDragSourcesTest<AEValueTest> {
protected:
    void SetUp() override
    {
        AEDragSourcesTest::SetUp();
        ASSERT_TRUE(read("class \"Note\" { multiline \"text\" script \"code\" { filter \"python\" } }"));
        note = add("note", "Note");
        other = add("other", "Note");
        // A list view in the viewport makes dropped items appear by their full names. It is also
        // why the hierarchy flag comes out false in the drop text test.
        OfObject* view = add("view_list", "WidgetListView");
        viewport->set_module(dynamic_cast<ModuleWidget*>(view->get_module()), false);
    }
    void TearDown() override
    {
        // edit_windows() looks the row up, so it may run only while a panel with a "code" row
        // exists. The windows are destroyed before the base tears down the objects whose
        // attributes they edit.
        if (panel && find_row(*panel, "code"))
            for (GuiVariableEditWindow* w : edit_windows()) w->destroy();
        AEDragSourcesTest::TearDown();
    }
    AEAttrScriptField& field(const char* attr = "text") { return *editor<AEAttrScriptField>(attr); }
    // The field's answers to the drag's entry and release ("-" when not sent).
    std::string drop(GuiWidget& from, const std::vector<CoreBaseObject*>& objects)
    {
        AEAttrScriptField& target = field();
        std::string answers;
        // The loop replaces the wait for mouse events, so the drag runs to its end inside
        // initiate_dnd_event(). The release is sent only after an accepted entry: "11" means both
        // were accepted, "0-" means refused at the entry.
        gui_dnd_set_loop([&]() {
            const int entered = target.process_event(GuiEvents::s_dnd_enter);
            answers += std::to_string(entered);
            answers += entered ? std::to_string(target.process_event(GuiEvents::s_dnd_release)) : "-";
            return entered;
        });
        CoreVector<CoreBaseObject*> v;
        for (CoreBaseObject* o : objects) v.add(o);
        from.initiate_dnd_event(v);
        // The loop captures locals of this call by reference, so it must be taken out before they
        // go.
        gui_dnd_set_loop(nullptr);
        return answers;
    }
    std::vector<GuiVariableEditWindow*> edit_windows(const char* attr = "code")
    {
        // A window is found by its attributes together with one value index for each of them. With
        // two objects shown, that is two attributes and the indices 0, 0.
        const CoreVector<OfAttr*>& attrs = row(attr).get_attrs();
        CoreVector<unsigned int> indices;
        for (unsigned int a = 0; a < attrs.get_count(); ++a) indices.add(0u);
        std::vector<GuiVariableEditWindow*> out;
        // Copied into a vector of its own, so that TearDown can destroy windows while it walks the
        // result.
        for (GuiVariableEditWindow* w : GuiVariableEditWindow::find_windows(attrs, indices)) out.push_back(w);
        return out;
    }
    OfObject* note = nullptr;
    OfObject* other = nullptr;
};

TEST_F(AEAttrScriptFieldTest, DroppedItemsBecomeLinesOfTheTextCommittedOnce)
{
    show({note});
    ASSERT_TRUE(field().is_field_editable());
    // A script is changed only through its window, so the field for "code" refuses typing.
    EXPECT_FALSE(field("code").is_field_editable());
    const std::string a = note->get_full_name().get_data(), b = other->get_full_name().get_data();
    // The widget outside stands between the two objects. It has no name to give and must leave no
    // empty line in the text.
    EXPECT_EQ(drop(*source, {note, outside, other}), "11");
    auto sent = set_values();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(strings(sent[0].paths), (std::vector<std::string>{path_of(note, "text[0]")}));
    EXPECT_EQ(strings(sent[0].texts), (std::vector<std::string>{a + "\n" + b}));
    EXPECT_EQ(note->get_attribute("text")->get_string(), (a + "\n" + b).c_str());

    // Onto text already there: further lines.
    show({note});
    commands().clear_calls();
    EXPECT_EQ(drop(*source, {other}), "11");
    // The new line goes behind the existing ones and repeated names are kept: other now stands
    // there twice.
    EXPECT_EQ(note->get_attribute("text")->get_string(), (a + "\n" + b + "\n" + b).c_str());
    EXPECT_EQ(set_values().size(), 1u);

    // Not from a viewport, or nothing to name: refused, nothing sent.
    commands().clear_calls();
    show({note});
    // The two refusals have different causes: the first drag carries an item but starts outside
    // the viewport, the second starts in the viewport but carries only a widget.
    EXPECT_EQ(drop(*outside, {other}), "0-");
    EXPECT_EQ(drop(*source, {outside}), "0-");
    EXPECT_TRUE(commands().get_calls().empty());
    // The drop text of the window's editor: one name per line, or spaced.
    bool hierarchy = true;
    // No drag is running at this point, so the answer is false whatever the earlier drags were.
    EXPECT_FALSE(AEAttrScriptField::is_dnd_from_viewport(field(), hierarchy));
}

TEST_F(AEAttrScriptFieldTest, TheEditWindowOpensOnceBesideTheField)
{
    // Two objects share the row, and a single window has to edit both of their attributes.
    show({note, other});
    AEAttrScriptField& f = field("code");
    f.pressed_button();
    auto windows = edit_windows();
    ASSERT_EQ(windows.size(), 1u);
    GuiVariableEditWindow& w = *windows[0];
    const GuiWindow& top = *f.get_window();
    // Field positions are relative to the window, so the window's own position is added.
    // Subtracting 300, half of the width 600, centres the new window on the field's left edge:
    // with the window at 100 and the field at 250 it spans 50 to 650, around 350.
    EXPECT_EQ(w.get_x(), f.get_x() + top.get_x() - 300);
    EXPECT_EQ(w.get_y(), top.get_y() + f.get_y() + 50);
    EXPECT_EQ(w.get_width(), 600);
    EXPECT_EQ(w.get_height(), 500);
    EXPECT_EQ(w.get_attrs().get_count(), 2u);
    // The scripting name comes from the filter in the class definition.
    EXPECT_EQ(std::string(w.get_module_scripting_name().get_data()), "python");
    EXPECT_FALSE(w.is_return_one_line());
    // The counter is read before the second press, so the difference shows that this press brought
    // the open window to the front instead of creating another.
    const unsigned int focus = w.get_focus_request_count();
    f.pressed_button();
    EXPECT_EQ(edit_windows().size(), 1u);
    EXPECT_EQ(w.get_focus_request_count(), focus + 1);
}

TEST_F(AEAttrScriptFieldTest, AnUnchangedTextSendsNothingButRefreshesTheRow)
{
    note->get_attribute("text")->set_string("x\ny");
    other->get_attribute("text")->set_string("x\ny");
    show({note, other});
    commands().clear_calls();
    // Both objects hold the shown text already, so the commit has nothing to send. It must still
    // clear the row's mixed and issuer states, as no command comes back to do it.
    field().on_value_changed();
    EXPECT_TRUE(commands().get_calls().empty());
    EXPECT_FALSE(row("text").is_value_mixed());
    EXPECT_FALSE(row("text").is_change_issuer());
    // A changed line: the text with its line breaks, to the items that differ.
    other->get_attribute("text")->set_string("z");
    show({note, other});
    commands().clear_calls();
    // The single line field writes a line break as ";", so "x;y" stands for "x\ny". The first
    // object holds that text already, and only the second is addressed.
    field().get_line_edit().set_text("x;y", false);
    field().get_line_edit().raise_event(GuiEvents::s_line_edit_changed);
    auto sent = set_values();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(strings(sent[0].paths), (std::vector<std::string>{path_of(other, "text[0]")}));
    EXPECT_EQ(strings(sent[0].texts), (std::vector<std::string>{"x\ny"}));
}

}  // namespace

namespace {

// Both calls depend on the drag in progress, so they are made inside the drag loop and the results
// are checked after it.
TEST_F(AEAttrScriptFieldTest, TheEditWindowsDropTextNamesTheItemsByLineOrSpace)
{
    show({note});
    const std::string a = note->get_full_name().get_data(), b = other->get_full_name().get_data();
    // The starting values differ from the expected ones, so the checks fail if the loop never runs
    // or a call leaves its result untouched.
    std::string lines = "-", spaced = "-", outside_text = "-";
    bool hierarchy = true;
    bool from_viewport = false;
    gui_dnd_set_loop([&]() {
        from_viewport = AEAttrScriptField::is_dnd_from_viewport(field(), hierarchy);
        lines = AEAttrScriptField::get_drop_text(field(), true).get_data();
        spaced = AEAttrScriptField::get_drop_text(field(), false).get_data();
        // Returning 0 ends the drag without a drop, as only the texts are of interest.
        return 0;
    });
    CoreVector<CoreBaseObject*> dragged;
    for (CoreBaseObject* o : {static_cast<CoreBaseObject*>(note), static_cast<CoreBaseObject*>(outside),
                              static_cast<CoreBaseObject*>(other)})
        dragged.add(o);
    source->initiate_dnd_event(dragged);
    EXPECT_TRUE(from_viewport);
    EXPECT_FALSE(hierarchy);
    EXPECT_EQ(lines, a + "\n" + b);
    EXPECT_EQ(spaced, a + " " + b);
    gui_dnd_set_loop([&]() {
        outside_text = AEAttrScriptField::get_drop_text(field(), true).get_data();
        return 0;
    });
    // The same objects are dragged again, so only the origin differs. Outside a viewport the text
    // is empty, not a list of names.
    outside->initiate_dnd_event(dragged);
    gui_dnd_set_loop(nullptr);
    EXPECT_EQ(outside_text, "");
}

}  // namespace
