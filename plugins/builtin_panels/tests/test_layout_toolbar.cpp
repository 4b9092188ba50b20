// The layout toolbar: the rows follow the last scene items (tools and empty
// selections keep them, removals drop them), committed edits reach every
// target as one undoable command with the typed values, operators apply to
// each item's own component, a middle-button drag moves the three
// components together, the space buttons' layout, clicks and the tool's
// "space", the tool buttons, and the panel docked in a shown window.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <deque>
#include <string>
#include <vector>

#include "builtin_panels/builtin_panels_module.h"
#include "builtin_panels/layout_toolbar_transform_items.h"
#include "builtin_panels/layout_toolbar_widget.h"
#include "gui_controls_test_support.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_modules/module_scene_item.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "testing/scene_object_class_text.h"

// Reaches the edit inside a number field so that tests can type into it. It stays outside the
// unnamed namespace, where it would be a different type and no longer match a friend declaration
// in GuiNumberField.
class GuiNumberFieldTestAccess {
public:
    static GuiNumberEdit& edit(const GuiNumberField& f) { return *f.m_edit; }
};

namespace {

typedef RUzuzVec3<double> V3;
namespace E = GuiEvents;

// A scene item whose transform follows its attributes, as the
// application's own scene items do.
class FollowingItem : public ModuleSceneItem {
public:
    // Copies a changed transform attribute into the module's transform, after the base class has
    // handled the change. Attributes with other names stop at the name test.
    void on_attribute_change(const OfAttr& attr, int& dirtiness, const int& flags) override
    {
        ModuleSceneItem::on_attribute_change(attr, dirtiness, flags);
        const CoreString& name = attr.get_name();
        if (name != "translate" && name != "rotate" && name != "scale") return;
        // Starts from the present transform so that the two parts that did not change survive. The
        // conditional below yields a reference to one member, and the assignment writes into that
        // member.
        RUzuzTransform transform = get_transform_at(0.0);
        const V3 value(attr.get_double(0), attr.get_double(1), attr.get_double(2));
        (name == "translate" ? transform.translation
         : name == "rotate"  ? transform.rotation
                             : transform.scaling) = value;
        set_transform(transform);
    }
};

// Makes a FollowingItem the module of each object whose class uses these callbacks.
class Table : public ModuleSceneItemCallbacks {
public:
    Table()
    {
        create_module = &ModuleObjectCallbacks::create_module_of<FollowingItem>;
        destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    }
};

// The router of any widget, for synthetic key events.
struct RouterOf : GuiWidget {
    // Naming get_widget through the derived struct passes the access check, while the resulting
    // member pointer still belongs to GuiWidget and so works on any widget. No RouterOf object is
    // ever made.
    static Fl_Widget* of(const GuiWidget& w) { return (w.*(&RouterOf::get_widget))(); }
};

// Every test starts with a at (1, 2, 3), b at (4, 5, 6), a translate and a rotate tool, and a
// toolbar inside a viewport, with nothing selected. The object and widget pointers here own
// nothing.
class LayoutToolbarTest : public GuiControlsTest {
protected:
    void SetUp() override
    {
        GuiControlsTest::SetUp();
        OfClassFactory& classes = app().get_factory().get_classes();
        for (const char* const* text = get_scene_object_class_texts(); *text; ++text)
            ASSERT_NE(classes.add_from_cid(*text), nullptr) << *text;
        // Must come before the first placed() call, since module() relies on the objects having a
        // scene item module.
        classes.get("SceneObject")->set_callbacks(m_table);
        // The base class comes first because the other three name it, and they take the "space"
        // attribute from it.
        for (const char* cid :
             {"class \"Tool\" { abstract yes long \"space\" }", "class \"TranslateItem\" \"Tool\" { }",
              "class \"RotateItem\" \"Tool\" { }", "class \"ScaleItem\" \"Tool\" { }"})
            ASSERT_NE(classes.add_from_cid(cid), nullptr) << cid;
        // The names matter more than the classes here: the panel recognises its tools by
        // "translate_item", "rotate_item" and "scale_item".
        translate_tool = app().get_factory().add_object("translate_item", "TranslateItem");
        rotate_tool = app().get_factory().add_object("rotate_item", "RotateItem");
        a = placed("a", V3(1, 2, 3));
        b = placed("b", V3(4, 5, 6));
        // The toolbar needs a viewport above it, as the panel looks for that ancestor to learn the
        // current tool.
        viewport = new GuiViewportWidget(*window, 0, 0, 400, 300);     // the window owns it
        toolbar = new LayoutToolbarWidget(*viewport, 0, 0, 400, 300);  // the viewport owns it
    }
    OfObject* placed(const char* name, const V3& at)
    {
        OfObject* object = app().get_factory().add_object(name, "SceneObject");
        module(object).set_translation(at, ModuleSceneItem::SPACE_OBJECT, nullptr);
        return object;
    }
    // Dereferences the cast unchecked, so it may only be given objects with a scene item module.
    static ModuleSceneItem& module(OfObject* object) { return *dynamic_cast<ModuleSceneItem*>(object->get_module()); }
    // Reads the attribute, not the module. The page tells a committed value from one that so far
    // exists only during a drag.
    static V3 translate(OfObject* object, const OfAttr::ValuePage& page = OfAttr::VALUE_PAGE_COMMITTED)
    {
        const OfAttr& attr = *object->attribute_exists("translate");
        return V3(attr.get_double(0, page), attr.get_double(1, page), attr.get_double(2, page));
    }
    static CoreVector<OfItem*> items(std::initializer_list<OfItem*> list)
    {
        CoreVector<OfItem*> out;
        for (OfItem* item : list) out.add(item);
        return out;
    }
    static std::vector<OfItem*> list(const CoreVector<OfItem*>& items) { return {items.begin(), items.end()}; }
    static std::vector<OfAttr*> list_of(const CoreVector<OfAttr*>& attrs) { return {attrs.begin(), attrs.end()}; }
    LayoutToolbarTransformPanel& panel() { return toolbar->get_transform_panel(); }
    LayoutToolbarTransformItems& row() { return panel().get_translate_items(); }
    // The three values of the translate row only; the other rows are checked directly where a test
    // needs them.
    std::vector<double> shown()
    {
        std::vector<double> out;
        for (int i = 0; i < 3; ++i) out.push_back(row().get_field(i).get_value_with_precision());
        return out;
    }
    std::vector<bool> enabled()
    {
        std::vector<bool> out;
        for (int i = 0; i < 3; ++i) out.push_back(row().get_field(i).is_enabled());
        return out;
    }
    // Types the text into a field's edit and commits it with Enter.
    void type(const int& index, const char* text)
    {
        // The window is shown first because the edit is about to take the focus.
        if (!window->is_shown()) show();
        GuiNumberEdit& edit = GuiNumberFieldTestAccess::edit(row().get_field(index));
        edit.set_focus();
        edit.set_text(text, true);
        GuiTestEvent e;
        e.event = FL_KEYDOWN;
        e.key = FL_Enter;
        // The key goes straight to the edit's own router, so the commit does not depend on how the
        // window would pass the event on.
        gui_test_send(*RouterOf::of(edit), e);
    }
    // Tests compare this with an earlier reading to count commands: one more means that a single
    // command was sent, however many items it changed.
    int cursor() { return app().get_command_manager().get_history_cursor(); }

    Table m_table;
    OfObject* translate_tool = nullptr;
    OfObject* rotate_tool = nullptr;
    OfObject* a = nullptr;
    OfObject* b = nullptr;
    GuiViewportWidget* viewport = nullptr;
    LayoutToolbarWidget* toolbar = nullptr;
};

TEST_F(LayoutToolbarTest, TheRowsShowTheLastSceneItemAndKeepItThroughToolsAndEmptySelections)
{
    // Nothing selected yet: zero and disabled.
    panel().refresh();
    EXPECT_EQ(shown(), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false}));

    // The tool sits between the scene items on purpose: it must neither enter the kept list nor
    // cut it short at a.
    toolbar->set_selection(items({a, translate_tool, b}), false);
    EXPECT_EQ(list(toolbar->get_scene_items()), list(items({a, b})));
    // The tool sets the buttons; the rows follow at the update.
    EXPECT_TRUE(pump_until([&] { return shown() == std::vector<double>{4, 5, 6}; }));
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true}));
    // Both items are plain objects with editable attributes, so what the row shows and what it
    // writes have the same count.
    EXPECT_EQ(row().get_attrs().get_count(), 2u);
    EXPECT_EQ(row().get_targets().get_count(), 2u);
    EXPECT_TRUE(row().get_tool_button().get_value());  // the first tool among them

    // A tool alone: only the tool buttons change.
    toolbar->set_selection(items({rotate_tool}), false);
    // A selection without a scene item never reaches the point where the old list is cleared.
    EXPECT_EQ(list(toolbar->get_scene_items()), list(items({a, b})));
    EXPECT_FALSE(row().get_tool_button().get_value());
    EXPECT_TRUE(panel().get_rotate_items().get_tool_button().get_value());
    EXPECT_EQ(shown(), (std::vector<double>{4, 5, 6}));
    // No scene item and no tool: the kept items are read again.
    module(b).set_translation(V3(7, 8, 9), ModuleSceneItem::SPACE_OBJECT, nullptr);
    // With no tool to end the search the panel refreshes within this call, so the values can be
    // checked without pumping events.
    toolbar->set_selection(CoreVector<OfItem*>(), false);
    EXPECT_EQ(shown(), (std::vector<double>{7, 8, 9}));

    // The X, Y, Z labels are never enabled.
    for (LayoutToolbarTransformItems* each :
         {&panel().get_translate_items(), &panel().get_rotate_items(), &panel().get_scale_items()})
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(each->get_label_button(i).is_enabled()) << each->get_name().get_data();
    // Scaling shows the scaling.
    EXPECT_EQ(panel().get_scale_items().get_field(0).get_value_with_precision(), 1.0);
}

// Takes away first an item in the middle and then the last one, which is the one the rows show.
TEST_F(LayoutToolbarTest, ARemovedSceneItemLeavesAtOnce)
{
    OfObject* c = placed("c", V3(0, 0, 1));
    toolbar->set_selection(items({a, b, c}), false);
    app().get_factory().remove_object(*b);
    // The rest keep their order, which matters because the last item is the one shown.
    EXPECT_EQ(list(toolbar->get_scene_items()), list(items({a, c})));
    app().get_factory().remove_object(*c);
    EXPECT_EQ(list(toolbar->get_scene_items()), list(items({a})));
    // No events are pumped here: the removal handler refreshes the rows itself.
    EXPECT_EQ(shown(), (std::vector<double>{1, 2, 3}));
    // Compares the pointer as well, since equal numbers would not prove that the row has let go of
    // the removed object's attribute.
    EXPECT_EQ(row().get_current(), a->attribute_exists("translate"));
}

// A plain commit sends all three fields, not just the edited one. Typing 0.1 into X while b is
// shown gives fields (0.1, 5, 6), and a becomes exactly that although its Y and Z were 2 and 3.
TEST_F(LayoutToolbarTest, APlainCommitWritesTheTypedValuesToEveryTargetInOneUndoableCommand)
{
    toolbar->set_selection(items({a, b}), false);
    const int before = cursor();
    type(0, "0.1");
    // Two items were written, yet the history moves by one.
    EXPECT_EQ(cursor(), before + 1);
    EXPECT_EQ(translate(a).x, 0.1);  // bit for bit
    EXPECT_EQ(translate(b).x, 0.1);
    EXPECT_EQ(translate(a).y, 5.0);  // the fields' values, the last item's
    EXPECT_EQ(translate(a).z, 6.0);

    // A value no text types: the committed one is the field's exactly.
    row().get_field(1).set_value(1.0 / 3.0);
    // Called directly, past the text edit, because typed digits could not give this exact double.
    row().on_value_change(1, true);
    EXPECT_EQ(cursor(), before + 2);
    EXPECT_EQ(translate(a).y, 1.0 / 3.0);
    EXPECT_EQ(translate(b).y, 1.0 / 3.0);

    // Each commit undoes in one step.
    app().get_command_manager().undo();
    // Y returns to 5 and not to the initial 2, because the first command had already written 5 to
    // a. Only the second undo brings back 2.
    EXPECT_EQ(translate(a).y, 5.0);
    EXPECT_EQ(translate(a).x, 0.1);
    app().get_command_manager().undo();
    EXPECT_EQ(translate(a).x, 1.0);
    EXPECT_EQ(translate(b).x, 4.0);
    EXPECT_EQ(translate(a).y, 2.0);
}

TEST_F(LayoutToolbarTest, AnInstanceWritesItsSourceUnlessItsTransformIsItsOwn)
{
    // The new instance takes its values from a, so a is the object that should change.
    OfObject* instance = app().get_factory().get_root().add_instance(*a, "instance", 0, 1);
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->is_instance());
    toolbar->set_selection(items({instance}), false);
    OfAttr* own = instance->attribute_exists("translate");
    // The rest of the test rests on this: only while the value is not local does the edit go to
    // the source.
    ASSERT_FALSE(own->is_local());
    // The target is the source's attribute itself, though only the instance is selected.
    EXPECT_EQ(list_of(row().get_targets()), (std::vector<OfAttr*>{a->attribute_exists("translate")}));
    type(0, "9");
    EXPECT_EQ(translate(a).x, 9.0);
    // Made its own: the instance is changed itself, its source no more.
    own->make_local(true, nullptr);
    // Resolves the targets again now that the attribute is local.
    panel().refresh();
    EXPECT_EQ(list_of(row().get_targets()), (std::vector<OfAttr*>{own}));
    type(0, "5");
    EXPECT_EQ(translate(instance).x, 5.0);
    // The source still has the 9 from the first edit, so the second one did not reach it.
    EXPECT_EQ(translate(a).x, 9.0);
}

// Each operator works on the item's own Y, 2 for a and 5 for b, instead of spreading the shown
// value. "/=4" gives 0.5 and 1.25.
TEST_F(LayoutToolbarTest, AnOperatorAppliesToEachItemsOwnComponentAndSendsOneCommand)
{
    const struct {
        const char* text;
        double a_y, b_y;
    } cases[] = {
        {"+=1", 3.0, 6.0},  {"-=0.5", 1.5, 4.5}, {"*=2", 4.0, 10.0},
        {"/=4", 0.5, 1.25}, {"/=0", 2.0, 5.0},   {"/=1e-9", 2.0, 5.0},
    };
    // Both items are put back before every case, otherwise the operators would build on each
    // other's results.
    for (const auto& c : cases) {
        module(a).set_translation(V3(1, 2, 3), ModuleSceneItem::SPACE_OBJECT, nullptr);
        module(b).set_translation(V3(4, 5, 6), ModuleSceneItem::SPACE_OBJECT, nullptr);
        toolbar->set_selection(items({a, b}), false);
        const int before = cursor();
        type(1, c.text);
        // Holds for "/=0" and "/=1e-9" too: their divisors are not above 1e-8, so the values stay,
        // but the commit still sends its command.
        EXPECT_EQ(cursor(), before + 1) << c.text;
        // The whole vector is compared because X and Z must stay each item's own. A plain commit
        // would have given a the 4 and 6 shown from b.
        EXPECT_EQ(translate(a), V3(1, c.a_y, 3)) << c.text;
        EXPECT_EQ(translate(b), V3(4, c.b_y, 6)) << c.text;
    }
    // "*=2" on a shown 0 leaves the field as it was; the other item still doubles.
    module(a).set_translation(V3(1, 2, 3), ModuleSceneItem::SPACE_OBJECT, nullptr);
    module(b).set_translation(V3(4, 0, 6), ModuleSceneItem::SPACE_OBJECT, nullptr);
    toolbar->set_selection(items({a, b}), false);
    // b is shown with Y 0, and 0 * 2 is 0 again, so the field sees no change. The commit then has
    // to come through on_value_unchanged for a to go from 2 to 4.
    type(1, "*=2");
    EXPECT_EQ(translate(a).y, 4.0);
    EXPECT_EQ(translate(b).y, 0.0);
}

// Runs the same drag three times: linked by the middle button, linked by Ctrl with the left
// button, and plain. The first two must behave alike.
TEST_F(LayoutToolbarTest, ALinkedDragMovesTheThreeComponentsLiveAndTheReleaseSendsOneCommand)
{
    show();
    toolbar->set_selection(items({a}), false);
    // The field positions read below depend on the layout, so the toolbar gets its size first.
    toolbar->resize(0, 0, 400, 300);
    pump_ticks(2);
    LayoutToolbarNumberField& x = row().get_field(0);
    x.set_increment(0.5);
    // The middle button, or the left one with Ctrl.
    for (const int held : {FL_BUTTON2, FL_BUTTON1 | FL_CTRL}) {
        // Starts each round from the same values, so the expected results hold for both ways of
        // linking.
        module(a).set_translation(V3(1, 2, 3), ModuleSceneItem::SPACE_OBJECT, nullptr);
        panel().refresh();
        const int before = cursor();
        point(x.get_x() + 5, x.get_y() + 5);
        send(x, E::s_mouse_move);
        send(x, E::s_mouse_down, held);
        // Two pixels are two steps, and at 0.5 a step the drag adds 1.
        point(x.get_x() + 5 + 2, x.get_y() + 5);
        send(x, E::s_mouse_drag, held);
        // 1 + 2 steps of 0.5: every component one further, live only.
        EXPECT_EQ(module(a).get_translation(ModuleSceneItem::SPACE_OBJECT), V3(2, 3, 4)) << held;
        EXPECT_EQ(translate(a, OfAttr::VALUE_PAGE_LIVE), V3(2, 3, 4)) << held;
        // The committed page must keep the old value during the drag, while the live page already
        // has the new one.
        EXPECT_EQ(translate(a), V3(1, 2, 3)) << held;
        EXPECT_EQ(shown(), (std::vector<double>{2, 3, 4})) << held;
        // Dragging alone leaves the history untouched; otherwise one drag would take many undos.
        EXPECT_EQ(cursor(), before) << held;
        // The release is what commits, turning the live values into a single command.
        send(x, E::s_mouse_up, 0);
        EXPECT_EQ(cursor(), before + 1) << held;
        EXPECT_EQ(translate(a), V3(2, 3, 4)) << held;
        // One undo leads back to the values from before the drag, not to some step within it.
        app().get_command_manager().undo();
        EXPECT_EQ(translate(a), V3(1, 2, 3)) << held;
    }
    // A plain drag moves X alone.
    module(a).set_translation(V3(1, 2, 3), ModuleSceneItem::SPACE_OBJECT, nullptr);
    panel().refresh();
    point(x.get_x() + 5, x.get_y() + 5);
    send(x, E::s_mouse_move);
    send(x, E::s_mouse_down, FL_BUTTON1);
    point(x.get_x() + 5 + 2, x.get_y() + 5);
    send(x, E::s_mouse_drag, FL_BUTTON1);
    send(x, E::s_mouse_up, 0);
    // Y and Z stay at 2 and 3, which shows that the link from the earlier drags did not outlast
    // them.
    EXPECT_EQ(translate(a), V3(2, 2, 3));
}

// Repeats the layout arithmetic of resize for widths on both sides of the point where the labels
// change.
TEST_F(LayoutToolbarTest, TheSpaceButtonsShortenTheirLabelsBelowTheWidthOfScreen)
{
    int text_w = 0, text_h = 0;
    panel().get_font().get_text_size("Screen", text_w, text_h);
    // The 49 is the margin of 45 plus 4. If "Screen" were 40 pixels wide, this would be 49 + 3 *
    // 52 = 205: there b is 52 and the full labels fit, while at 204 b drops to 51 and they
    // shorten.
    const int wide = 49 + 3 * (text_w + 12);  // b equals the width of "Screen" + 12
    // The order takes the labels from short to long and back again, so a label that was shortened
    // once must also be restored. One pixel below the limit comes last.
    for (const int width : {wide - 3, wide, wide + 50, 60, wide - 1}) {
        panel().resize(10, 20, width, panel().get_height());
        const int b = (width - 49) / 3;
        const bool narrow = b < text_w + 12;
        GuiCheckButton& world = panel().get_world_button();
        GuiCheckButton& local = panel().get_local_button();
        GuiCheckButton& screen = panel().get_screen_button();
        EXPECT_EQ(world.get_label(), narrow ? "W" : "World") << width;
        EXPECT_EQ(local.get_label(), narrow ? "L" : "Local") << width;
        EXPECT_EQ(screen.get_label(), narrow ? "S" : "Screen") << width;
        EXPECT_EQ(world.get_x(), 10 + 45) << width;
        EXPECT_EQ(world.get_width(), b + 1) << width;
        EXPECT_EQ(local.get_x(), 10 + 45 + b) << width;
        EXPECT_EQ(local.get_width(), b + 1) << width;
        EXPECT_EQ(screen.get_x(), 10 + 45 + 2 * b) << width;
        // Screen's width is not b + 1: it runs from Local's edge to 6 pixels before the panel's
        // end, so it varies with the remainder of the division.
        EXPECT_EQ(screen.get_width(), (10 + width) - (local.get_x() + local.get_width()) - 6) << width;
        EXPECT_EQ(local.get_y(), world.get_y());
    }
    // Three rows of 59, a gap of 5, the buttons' 18 and 5 below them: 205.
    EXPECT_EQ(panel().get_height(), 3 * 59 + 5 + 18 + 5);
}

TEST_F(LayoutToolbarTest, TheSpaceButtonsAreOneChoiceAndWriteTheActiveToolsSpace)
{
    EXPECT_TRUE(panel().is_local());
    OfAttr& space = *translate_tool->attribute_exists("space");
    // 7 is a value no button writes, so any write to the attribute shows.
    space.set_long(7);
    // No tool selected: only the buttons change.
    panel().get_world_button().raise_event(E::s_check_button_click);
    EXPECT_EQ((std::vector<bool>{panel().is_world(), panel().is_local(), panel().is_screen()}),
              (std::vector<bool>{true, false, false}));
    // The tool exists but is not in the "tools" selection, so the click must leave its attribute
    // alone.
    EXPECT_EQ(space.get_long(), 7);
    // Goes to the application's selection, because that is where a click on a space button looks
    // for the tool.
    app().get_selection().set_selection("tools", AppSelection::get_global_slot_label(), items({translate_tool}));
    const struct {
        GuiCheckButton* button;
        std::vector<bool> states;
        int space;
    } cases[] = {
        {&panel().get_world_button(), {true, false, false}, 2},
        {&panel().get_local_button(), {false, true, false}, 1},
        {&panel().get_screen_button(), {false, false, true}, 1},
    };
    for (const auto& c : cases) {
        // Set back before every click. Local and Screen both write 1, so without this a Screen
        // click that wrote nothing would go unnoticed.
        space.set_long(7);
        c.button->raise_event(E::s_check_button_click);
        EXPECT_EQ((std::vector<bool>{panel().is_world(), panel().is_local(), panel().is_screen()}), c.states);
        EXPECT_EQ(space.get_long(), c.space) << c.button->get_label().get_data();
    }
    // World reads and writes the world: the command's space follows.
    panel().get_world_button().raise_event(E::s_check_button_click);
    OfObject* child = placed("child", V3(1, 0, 0));
    module(child).set_parent(&module(a));
    // Moved after the child was attached, so the child goes along: its own X is 1, and 10 + 1
    // gives the 11 expected in World.
    module(a).set_translation(V3(10, 0, 0), ModuleSceneItem::SPACE_OBJECT, nullptr);
    // World has to be chosen before this call, as the rows are read inside it.
    toolbar->set_selection(items({child}), false);
    EXPECT_EQ(shown(), (std::vector<double>{11, 0, 0}));
}

TEST_F(LayoutToolbarTest, TheToolButtonSelectsItsToolInTheViewport)
{
    // Raises the click event directly, so the window need not be shown.
    panel().get_rotate_items().get_tool_button().raise_event(E::s_check_button_click);
    const CoreVector<OfItem*>& selected = viewport->get_active_selection("tools");
    ASSERT_EQ(selected.get_count(), 1u);
    // Compares the object itself, not its name; the cast only matches the type the selection
    // holds.
    EXPECT_EQ(selected[0], static_cast<OfItem*>(rotate_tool));
}

TEST_F(LayoutToolbarTest, ThePluginForwardsEverySelectionAndDocksWithItsButtonsDrawn)
{
    CoreVector<OfClass*> registered;
    // Has to run before the object is added, since it registers the class that object is made
    // from.
    on_register_module(app(), registered);
    ASSERT_EQ(registered.get_count(), 1u);
    OfObject* object = app().get_factory().add_object("layout", "BuiltinPanels");
    ModuleWidget* module_widget = dynamic_cast<ModuleWidget*>(object->get_module());
    ASSERT_NE(module_widget, nullptr);
    LayoutToolbarWidget* docked = dynamic_cast<LayoutToolbarWidget*>(module_widget->create_widget(*viewport));
    ASSERT_NE(docked, nullptr);
    EXPECT_EQ(docked->get_parent(), viewport);
    // A scene item arrives under "tools" and is still kept: the items decide, not the name of the
    // group. The second call repeats this with "global".
    module_widget->on_selection_change("tools", items({a}));
    EXPECT_EQ(list(docked->get_scene_items()), list(items({a})));
    module_widget->on_selection_change("global", items({b}));
    EXPECT_EQ(list(docked->get_scene_items()), list(items({b})));

    // The fixture's own toolbar has the same place and size in the viewport, so it is hidden to
    // keep it out of the picture.
    toolbar->hide();
    show();
    docked->show();
    docked->resize(0, 0, 400, 300);
    docked->set_is_dirty(true);
    // Everything that affects the drawing has to be done by now, as the colour checks below read
    // this one picture.
    const GuiTestCapture shot = capture("layout_toolbar_docked");
    const LayoutToolbarTransformPanel& shown_panel = docked->get_transform_panel();
    const GuiCheckButton& world = shown_panel.get_world_button();
    const GuiCheckButton& local = shown_panel.get_local_button();
    // Local is on: the selection colour inside it, the background inside World.
    EXPECT_EQ(shot.at(local.get_x() + 3, local.get_y() + 3),
              rgb(docked->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_SELECTION)));
    // World is off, so it must not show the selection colour; together the two samples prove that
    // the buttons are drawn in their different states.
    EXPECT_EQ(shot.at(world.get_x() + 3, world.get_y() + 3),
              rgb(docked->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BACKGROUND)));
    // Comes after the colour checks, so that a failure in them is already known.
    keep_shot_on_failure();
}

}  // namespace
