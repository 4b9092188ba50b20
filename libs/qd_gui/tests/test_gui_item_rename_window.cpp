// The rename window: its title and field, Enter, "Ok" and Escape with an
// unchanged name, and a rename as one undoable command.
#include <gtest/gtest.h>

#include <FL/Enumerations.H>
#include <X11/keysym.h>

#include <functional>
#include <string>

#include "gui_modal_script_test_support.h"
#include "qd_application/app_builtin_commands.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_gui/browsers/gui_item_rename_window.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

// Fixture that gives each test a fresh scene holding one Node object, "ball", and a cleared list
// of built-in command calls. A test opens the modal rename window with open(), drives it by raised
// events, sent keys or a real Return, then compares the object's name with the number of commands
// recorded. Destroying a window only marks it, and pump_deletions() frees it, so lifetime checks
// look at both stages.
class GuiItemRenameWindowTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        OfClassFactory& classes = app().get_factory().get_classes();
        ASSERT_NE(classes.add("ProjectItem", "", OfClass::FLAG_ABSTRACT), nullptr);
        // The class text names ProjectItem as its base, so the abstract class has to be registered
        // first.
        ASSERT_NE(classes.add_from_cid("class \"Node\" \"ProjectItem\" {}"), nullptr);
        scene = app().get_factory().get_root().add_context("scene", nullptr);
        object = scene->add_object("ball", "Node", 0, 0);
        ASSERT_NE(object, nullptr);
        app().get_builtin_commands().clear_calls();
    }
    void TearDown() override
    {
        // A test can end with a window hidden but not destroyed, as after "Ok" on an unchanged
        // name. The windows are destroyed and their deletions run while the application of the
        // base fixture still exists.
        for (GuiWindow* w : app().get_top_windows()) w->destroy();
        pump_deletions();
        GuiAppTest::TearDown();
    }
    GuiItemRenameWindow& open()
    {
        auto* w = new GuiItemRenameWindow(app(), 200, 200, *object);
        w->show_modal();
        // Keys sent before the field has focus would miss it, so the loop runs until it does.
        // EXPECT is used because ASSERT returns nothing and cannot stand in a function that
        // returns a reference.
        EXPECT_TRUE(pump_until([w] { return w->is_shown() && w->get_name_edit().has_focus(); }));
        return *w;
    }
    size_t calls() { return app().get_builtin_commands().get_calls().size(); }
    static void click(GuiPushButton& b) { b.raise_event(GuiEvents::s_push_button_click); }
    // A real Return through the X server, as the window's key: the keyboard
    // follows the pointer without a window manager.
    bool press_return(GuiWindow& w)
    {
        // The point lies inside the window: for one at 200, 200 the pointer goes to 220, 250.
        if (!gui_test_warp_pointer(w.get_x() + 20, w.get_y() + 50)) return false;
        if (!gui_test_xtest_key(XK_Return, true)) return false;
        // The release must follow the press, or the X server would hold Return down for whatever
        // runs next.
        if (!gui_test_xtest_key(XK_Return, false)) return false;
        return pump_ticks(3);
    }

    OfContext* scene = nullptr;
    OfObject* object = nullptr;
};

TEST_F(GuiItemRenameWindowTest, ShowsTheFullNameAndSelectsThePlainName)
{
    GuiItemRenameWindow& w = open();
    EXPECT_EQ(str(w.get_title()), "Rename Object: " + str(object->get_full_name()));
    EXPECT_EQ(str(w.get_name_edit().get_text()), "ball");
    EXPECT_EQ(str(w.get_name_edit().get_selected_text()), "ball");
}

TEST_F(GuiItemRenameWindowTest, UnchangedNamesRenameNothing)
{
    GuiItemRenameWindow& enter = open();
    // Return on an unchanged name leaves the window open, while "Ok" below hides it without
    // destroying it.
    ASSERT_TRUE(press_return(enter));
    EXPECT_TRUE(enter.is_shown());
    EXPECT_FALSE(enter.is_destroyed());
    click(enter.get_ok_button());
    EXPECT_FALSE(enter.is_shown());
    EXPECT_FALSE(enter.is_destroyed());

    GuiItemRenameWindow& escape = open();
    // The text differs from the name here, so "ball" surviving below shows that Escape drops the
    // edit.
    escape.get_name_edit().set_text("other", false);
    // The window hears its keys as events raised on it.
    send_key(escape, FL_Escape, "\033");
    escape.raise_event(GuiEvents::s_key_down);
    EXPECT_FALSE(escape.is_shown());
    EXPECT_EQ(str(object->get_name()), "ball");
    EXPECT_EQ(calls(), 0u);
}

TEST_F(GuiItemRenameWindowTest, ARenameIsOneUndoableCommand)
{
    OfCommandManager& manager = app().get_command_manager();
    GuiItemRenameWindow& ok = open();
    ok.get_name_edit().set_text("cube", false);
    click(ok.get_ok_button());
    EXPECT_FALSE(ok.is_shown());
    EXPECT_EQ(str(object->get_name()), "cube");
    // ASSERT, since the next line indexes the first call and needs it to exist.
    ASSERT_EQ(calls(), 1u);
    EXPECT_EQ(str(app().get_builtin_commands().get_calls()[0].name), "RenameItem");
    manager.undo();
    EXPECT_EQ(str(object->get_name()), "ball");

    // Enter with a new name renames and destroys the window.
    GuiItemRenameWindow& enter = open();
    // The reference dangles once the window is deleted; the handle turns null instead and can
    // still be asked.
    GuiWidgetHandle handle(enter);
    // The name is selected when the window opens, so the first letter replaces "ball" and the
    // field ends as "cone", not "ballcone".
    for (const char* c : {"c", "o", "n", "e"}) send_key(enter.get_name_edit(), c[0], c);
    ASSERT_EQ(str(enter.get_name_edit().get_text()), "cone");
    ASSERT_TRUE(press_return(enter));
    EXPECT_EQ(str(object->get_name()), "cone");
    // One call from "Ok" and one from Enter; the undo between them left the count alone.
    EXPECT_EQ(calls(), 2u);
    ASSERT_TRUE(pump_deletions());
    EXPECT_EQ(handle.get(), nullptr);
}

}  // namespace

namespace {

TEST_F(GuiItemRenameWindowTest, AWindowWhoseItemGoesClosesItself)
{
    OfObject* other = scene->add_object("other", "Node", 0, 0);
    OfContext* inner = scene->add_context("inner", nullptr);
    OfObject* deep = inner->add_object("deep", "Node", 0, 0);
    ASSERT_NE(deep, nullptr);
    // Each case pairs an item with a removal that takes it away. The removals capture locals by
    // reference, so they may run only inside this test. Clearing the whole scene comes last
    // because the earlier cases need its contents.
    struct Case {
        const char* what;
        OfItem* item;
        std::function<void()> remove;
    } cases[] = {
        {"the object", other, [&] { scene->remove_object(*other, true); }},
        {"its context", deep, [&] { scene->remove_context(*inner); }},
        {"everything", object, [&] { scene->remove_all_objects(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* w = new GuiItemRenameWindow(app(), 200, 200, *c.item);
        w->show_modal();
        GuiWidgetHandle handle(*w);
        // With a changed text pending, a close that committed it would show up as a call in the
        // count after the loop.
        w->get_name_edit().set_text("renamed", false);
        c.remove();
        // Checked before any pumping: the window is marked destroyed during the removal itself,
        // and its memory goes in the next line.
        EXPECT_TRUE(w->is_destroyed());
        ASSERT_TRUE(pump_deletions());
        EXPECT_EQ(handle.get(), nullptr);
    }
    EXPECT_EQ(calls(), 0u);
}

}  // namespace
