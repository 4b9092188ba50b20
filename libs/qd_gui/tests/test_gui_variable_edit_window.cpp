// The script edit window: titles and labels by mode, the registry lookup,
// the one-line form, syncing from the selection (with its question), the
// select button, the factory's events and writing back through the
// application's commands, with the values of attributes whose objects went.
#include <gtest/gtest.h>

#include <FL/Enumerations.H>
#include <FL/Fl.H>

#include <string>
#include <vector>

#include "gui_modal_script_test_support.h"
#include "gui_test_widgets.h"
#include "qd_appcore/app_dialog.h"
#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_selection.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_gui/browsers/gui_message_box.h"
#include "qd_gui/browsers/gui_variable_edit_window.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_gui/text_editor/gui_script_edit.h"
#include "qd_gui/text_editor/gui_script_editor_widget.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

using W = GuiVariableEditWindow;

// Gives each test a scene to create objects in and a parent for the edit windows. Tests create
// windows freely and leave them open, because TearDown() destroys them.
class GuiVariableEditWindowTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        OfClassFactory& classes = app().get_factory().get_classes();
        // The abstract class is added first because the three others name it as their base. They
        // differ in what a sync must tell apart: Node has the string "s", Other has an "s" with
        // another visual hint, and Bare has no "s" at all.
        ASSERT_NE(classes.add("ProjectItem", "", OfClass::FLAG_ABSTRACT), nullptr);
        ASSERT_NE(classes.add_from_cid("class \"Node\" \"ProjectItem\" { string \"s\" double \"d\" }"), nullptr);
        ASSERT_NE(classes.add_from_cid("class \"Other\" \"ProjectItem\" { string \"s\" { visual_hint \"filename_open\" } }"), nullptr);
        ASSERT_NE(classes.add_from_cid("class \"Bare\" \"ProjectItem\" { double \"d\" }"), nullptr);
        scene = app().get_factory().get_root().add_context("scene", nullptr);
        ASSERT_NE(scene, nullptr);
        parent = new TestWindow(app(), 50, 50, 300, 200);
        parent->show();
    }
    // destroy() only marks a window; the deletion happens when it is pumped. Both come before the
    // base fixture's teardown, so that the windows go while the application and its objects still
    // exist.
    void TearDown() override
    {
        for (GuiWindow* w : app().get_top_windows()) w->destroy();
        pump_deletions();
        GuiAppTest::TearDown();
    }
    // Checks with EXPECT because ASSERT macros cannot be used in a function that returns a value.
    // On failure the caller gets null.
    OfObject* node(const char* name, const char* cls = "Node")
    {
        OfObject* o = scene->add_object(name, cls, 0, 0);
        EXPECT_NE(o, nullptr);
        return o;
    }
    static OfAttr* attr(OfObject* o, const char* name = "s") { return o->attribute_exists(name); }
    static CoreVector<OfAttr*> attrs(std::initializer_list<OfAttr*> list)
    {
        CoreVector<OfAttr*> v;
        for (OfAttr* a : list) v.add(a);
        return v;
    }
    static CoreVector<unsigned int> indices(std::initializer_list<unsigned int> list)
    {
        CoreVector<unsigned int> v;
        for (unsigned int i : list) v.add(i);
        return v;
    }
    // Opens a window without giving indices, which edits each attribute at index 0, as the "[0]"
    // in the titles shows.
    W* mode1(const CoreVector<OfAttr*>& a) { return new W(*parent, a, 10, 10, 600, 500, ""); }
    // Opens a window with indices paired by position: attribute k is edited at i[k]. The list may
    // be shorter than the attributes, and the title then shows no index.
    W* mode2(const CoreVector<OfAttr*>& a, const CoreVector<unsigned int>& i)
    {
        return new W(*parent, a, i, 10, 10, 600, 500, "");
    }
    // Types into the editor as the user would: the text counts as modified.
    static void edit(W& w, const char* text)
    {
        // The text is emptied through set_script() and then inserted through the inner editor,
        // since it is the insertion that counts as the user's change. The ASSERTs leave only this
        // helper, so a test goes on after a failure here.
        w.get_editor()->set_script("");
        w.get_editor()->get_editor().insert(text, 0, 0);
        ASSERT_EQ(str(w.get_editor()->get_script()), text);
        ASSERT_TRUE(w.get_editor()->is_script_modified());
    }
    // Replaces the global selection and keeps the order given, which decides the order of the
    // attributes after a sync.
    void select(std::initializer_list<OfItem*> list)
    {
        CoreVector<OfItem*> v;
        for (OfItem* i : list) v.add(i);
        app().get_selection().set_selection(AppSelection::get_global_group_label(),
                                            AppSelection::get_global_slot_label(), v);
    }
    std::vector<OfItem*> selected()
    {
        std::vector<OfItem*> out;
        for (OfItem* i : app().get_selection().get_items(AppSelection::get_global_group_label())) out.push_back(i);
        return out;
    }
    // Listener that counts events. The counter must be an int and has to live as long as the
    // connection can fire.
    static void count_event(EventObject&, const CoreString&, void* counter) { ++*static_cast<int*>(counter); }
    // Raises the click event on the button itself, without pointer or focus. The handler has run
    // when this returns, so tests check its effects on the next line.
    static void click(GuiPushButton& b) { b.raise_event(GuiEvents::s_push_button_click); }
    // Searches depth first, the widget itself before its children, and returns the first push
    // button whose label matches exactly, or null when there is none.
    static GuiPushButton* find_button(GuiWidget& w, const char* label)
    {
        if (auto* b = dynamic_cast<GuiPushButton*>(&w); b && str(b->get_label()) == label) return b;
        for (GuiWidget* child : w.get_children())
            if (GuiPushButton* b = find_button(*child, label)) return b;
        return nullptr;
    }

    OfContext* scene = nullptr;
    TestWindow* parent = nullptr;
};

TEST_F(GuiVariableEditWindowTest, WithoutAttributesShowsNoneAWritableEditorAndClosesOnTheFirstEvent)
{
    OfObject* a = node("a");
    // Without an attribute the title is "(none)", or the prefix and a space when there is one,
    // hence the trailing blank in "Script ".
    for (const char* prefix : {"", "Script"}) {
        W* w = new W(*parent, 10, 10, 600, 500, true, prefix);
        EXPECT_EQ(str(w->get_title()), *prefix ? "Script " : "(none)");
        EXPECT_EQ(w->get_attr_mode(), 0);
        EXPECT_FALSE(w->get_select_button()->is_enabled());
        EXPECT_FALSE(w->get_sync_button()->is_enabled());
        EXPECT_FALSE(w->get_editor()->is_readonly());
        EXPECT_EQ(str(w->get_select_button()->get_label()), "Select Object");
        w->show();
        // The window pointer cannot be used once the deletions are pumped; the handle turns null
        // instead, and so can prove that the window is gone.
        GuiWidgetHandle handle(*w);
        // Any of the factory's events, even about an object it never edited.
        scene->rename_object(*a, *prefix ? "a3" : "a2");
        EXPECT_TRUE(w->is_destroyed());
        ASSERT_TRUE(pump_deletions());
        EXPECT_EQ(handle.get(), nullptr);
    }
}

TEST_F(GuiVariableEditWindowTest, TitlesAndSelectLabelsByMode)
{
    OfObject* a = node("a");
    OfObject* b = node("b");
    OfObject* c = node("c");
    // The title names the last attribute of the list, not the first, so the expected titles are
    // built from c.
    const std::string last = str(attr(c)->get_full_name());
    // All four windows are created while the table is filled and stay open together, which also
    // shows that one attribute may be open in several windows at once.
    struct Case {
        const char* what;
        W* window;
        std::string title;
        std::string label;
    } cases[] = {
        {"one attribute at [3]", mode2(attrs({attr(a)}), indices({3})), str(attr(a)->get_full_name()) + "[3]",
         "Select Object"},
        {"mode 1, one attribute", mode1(attrs({attr(a)})), str(attr(a)->get_full_name()) + "[0]", "Select Object"},
        {"three attributes", mode1(attrs({attr(a), attr(b), attr(c)})), last + "[0], ...", "Select Objects (3)"},
        {"three attributes, fewer indices", mode2(attrs({attr(a), attr(b), attr(c)}), indices({1, 2})),
         last + ", ...", "Select Objects (3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(str(c.window->get_title()), c.title);
        EXPECT_EQ(str(c.window->get_select_button()->get_label()), c.label);
        EXPECT_TRUE(c.window->get_select_button()->is_enabled());
        EXPECT_FALSE(c.window->get_editor()->is_readonly());
    }
    // The sync button works only in the window made without indices: case 1 is such a window,
    // while case 0 edits index 3 and has it disabled.
    EXPECT_TRUE(cases[1].window->get_sync_button()->is_enabled());
    EXPECT_FALSE(cases[0].window->get_sync_button()->is_enabled());

    // Read-only: one attribute by its value 0 whatever the edited index.
    attr(a)->set_value_count(4, nullptr);
    attr(a)->set_value_locked(0, true);
    W* one = mode2(attrs({attr(a)}), indices({3}));
    EXPECT_TRUE(one->get_editor()->is_readonly());
    attr(a)->set_value_locked(0, false);
    attr(a)->set_value_locked(3, true);
    W* other = mode2(attrs({attr(a)}), indices({3}));
    EXPECT_FALSE(other->get_editor()->is_readonly());
    // Several: the last attribute at the last index.
    attr(c)->set_value_count(4, nullptr);
    // Value 2 of c is locked. With indices 0 and 2 the last attribute, c, is edited at 2 and the
    // window is read-only; with 2 and 1 it is edited at 1 and stays writable.
    attr(c)->set_value_locked(2, true);
    EXPECT_TRUE(mode2(attrs({attr(b), attr(c)}), indices({0, 2}))->get_editor()->is_readonly());
    EXPECT_FALSE(mode2(attrs({attr(b), attr(c)}), indices({2, 1}))->get_editor()->is_readonly());
}

TEST_F(GuiVariableEditWindowTest, FindWindowsMatchesTheAttributeSetAndIndicesByPosition)
{
    OfObject* a = node("a");
    OfObject* b = node("b");
    OfObject* c = node("c");
    // The two windows share the attribute of b, so the table can tell a match of the whole set
    // from a mere overlap.
    W* plain = mode1(attrs({attr(a), attr(b)}));
    W* indexed = mode2(attrs({attr(b), attr(c)}), indices({4, 7}));
    // The attributes match as a set, but the indices match by position alone. The window holds (b,
    // c) with (4, 7): asking for (c, b) with (7, 4) names the same pairs and finds nothing, while
    // (c, b) with (4, 7) finds it. An empty index list leaves the indices out of the comparison.
    struct Case {
        const char* what;
        CoreVector<OfAttr*> attrs;
        CoreVector<unsigned int> indices;
        std::vector<W*> found;
    } cases[] = {
        {"same order", attrs({attr(a), attr(b)}), {}, {plain}},
        {"another order", attrs({attr(b), attr(a)}), {}, {plain}},
        {"a subset", attrs({attr(a)}), {}, {}},
        {"no attributes", {}, {}, {}},
        {"an attribute without a window", attrs({attr(a), attr(b), attr(c)}), {}, {}},
        {"indices at their positions", attrs({attr(b), attr(c)}), indices({4, 7}), {indexed}},
        {"indices swapped with the attributes", attrs({attr(c), attr(b)}), indices({7, 4}), {}},
        {"indices compared by position", attrs({attr(c), attr(b)}), indices({4, 7}), {indexed}},
        {"mode 1 holds zeros", attrs({attr(a), attr(b)}), indices({0, 0}), {plain}},
        {"mode 1 at another index", attrs({attr(a), attr(b)}), indices({0, 1}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CoreVector<W*> found = W::find_windows(c.attrs, c.indices);
        EXPECT_EQ(std::vector<W*>(found.begin(), found.end()), c.found);
    }
    // The attribute of b is in both windows, and the lookup returns the one made last. When that
    // one has gone, the same call returns the older window.
    EXPECT_EQ(W::is_window_with_attr_exists(attr(b)), indexed);
    EXPECT_EQ(W::is_window_with_attrs_exists(attrs({attr(b), attr(a)})).get_count(), 1u);
    // A window that goes leaves the registry.
    indexed->destroy();
    ASSERT_TRUE(pump_deletions());
    EXPECT_EQ(W::is_window_with_attr_exists(attr(c)), nullptr);
    EXPECT_EQ(W::is_window_with_attr_exists(attr(b)), plain);
}

TEST_F(GuiVariableEditWindowTest, ReturnOneLineSplitsAtSemicolonsAndJoinsLines)
{
    W* w = mode1(attrs({attr(node("a"))}));
    w->set_return_one_line(true);
    // Splitting gives "a = 1", " b = 2 " and two empty parts. Blanks are cut from the end of a
    // line but not from its start, and empty lines at the end are dropped, which leaves "a = 1\n b
    // = 2".
    w->set_script("a = 1; b = 2 ;;");
    EXPECT_EQ(str(w->get_editor()->get_script()), "a = 1\n b = 2");
    // The way back: the blanks after x go, but the empty line in the middle is kept as an empty
    // part, so the three lines join to "x;;y".
    w->get_editor()->set_script("x  \n\ny");
    EXPECT_EQ(str(w->get_script()), "x;;y");
    // With the option off, the semicolon passes through both ways unchanged.
    w->set_return_one_line(false);
    w->set_script("a;b");
    EXPECT_EQ(str(w->get_editor()->get_script()), "a;b");
    EXPECT_EQ(str(w->get_script()), "a;b");
}

TEST_F(GuiVariableEditWindowTest, SyncFromTheSelectionTakesTheObjectsHoldingTheAttribute)
{
    OfObject* a = node("a");
    OfObject* b = node("b");
    OfObject* c = node("c");
    OfObject* other = node("o", "Other");
    OfObject* bare = node("x", "Bare");
    // The test rests on this difference: without it the sync would have no reason to pass over the
    // object of class Other.
    ASSERT_NE(attr(other)->get_visual_hint(), attr(a)->get_visual_hint());
    attr(b)->set_string("from b");
    W* w = mode1(attrs({attr(a)}));
    // The capture starts after the window is made, so the counts below cover only what the syncs
    // report.
    CoreLogCapture log;

    // The objects already edited: nothing.
    select({a});
    click(*w->get_sync_button());
    EXPECT_EQ(w->get_attrs().get_count(), 1u);
    // None holds the attribute (or of the same hint): nothing, no message.
    select({bare, other});
    click(*w->get_sync_button());
    EXPECT_EQ(w->get_attrs()[0], attr(a));
    EXPECT_EQ(log.get_count(), 0u);

    // The attributes found keep the order of the selection: c, other, a, bare gives c and a. An
    // item whose attribute has another hint counts as one without it, so that case has two such
    // items and gets the plural message, while a single one gets the singular.
    struct Case {
        const char* what;
        std::vector<OfItem*> selection;
        std::vector<OfAttr*> attrs;
        std::string message;
    } cases[] = {
        {"one of two", {bare, b}, {attr(b)}, "The selected item has not a attribute with name \"s\".\n"},
        {"two of four", {c, other, a, bare}, {attr(c), attr(a)},
         "Some selected items have not a attribute with name \"s\".\n"},
        {"all", {b, c}, {attr(b), attr(c)}, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        log.clear();
        CoreVector<OfItem*> items;
        for (OfItem* i : k.selection) items.add(i);
        app().get_selection().set_selection(AppSelection::get_global_group_label(),
                                            AppSelection::get_global_slot_label(), items);
        click(*w->get_sync_button());
        EXPECT_EQ(std::vector<OfAttr*>(w->get_attrs().begin(), w->get_attrs().end()), k.attrs);
        if (k.message.empty()) EXPECT_EQ(log.get_count(), 0u);
        else EXPECT_EQ(log.get_texts(3), std::vector<CoreString>{CoreString(k.message.c_str())});
        // Each attribute taken over must lead back to this window, which shows that the registry
        // follows a sync.
        for (OfAttr* x : k.attrs) EXPECT_EQ(W::is_window_with_attr_exists(x), w);
    }
    // The registry forgot the attributes left behind; the text is the last one's.
    EXPECT_EQ(W::is_window_with_attr_exists(attr(a)), nullptr);
    // The last case left b and c in the window. c is the last of them, so a change to its value
    // reloads the editor.
    attr(c)->set_string("from c");
    EXPECT_EQ(str(w->get_script()), "from c");
}

TEST_F(GuiVariableEditWindowTest, TheSyncQuestionAsksBeforeUnsavedTextIsLost)
{
    OfObject* a = node("a");
    OfObject* b = node("b");
    attr(a)->set_string("old");
    attr(b)->set_string("of b");
    W* w = mode1(attrs({attr(a)}));
    w->set_script(attr(a)->get_raw_string(0, OfAttr::VALUE_PAGE_LIVE, true));
    w->show();
    std::string question;
    // Escape answers Cancel, Return the default (Yes, "Apply And Continue");
    // key 0 presses the button relabelled "Skip" (No).
    auto answer = [&](const int& key, const char* text) {
        question.clear();
        // This function hides a message box that is still shown, so that a question nobody
        // answered cannot hold the test in its modal loop.
        ModalScript script(app(), [w] {
            for (GuiWindow* s : w->get_subwindows())
                if (s->is_shown() && dynamic_cast<GuiMessageBox*>(s)) s->hide();
        });
        // The step returns false as long as no box is shown and true once it has answered one. The
        // question's text is saved before the answer, because the box closes with it.
        script.then([&, key, text] {
            for (GuiWindow* s : w->get_subwindows())
                if (auto* box = dynamic_cast<GuiMessageBox*>(s); box && box->is_shown()) {
                    question = str(box->get_title()) + "|" + str(box->get_message());
                    EXPECT_NE(find_button(*box, "Apply And Continue"), nullptr);
                    // If the button is not found the box is hidden instead, which ends the modal
                    // loop and lets the checks after it report the failure.
                    if (key) send_key(*box, key, text);
                    else if (GuiPushButton* skip = find_button(*box, "Skip")) skip->raise_event(GuiEvents::s_push_button_click);
                    else box->hide();
                    return true;
                }
            return false;
        });
        script.start();
        click(*w->get_sync_button());
        EXPECT_TRUE(script.finished());
    };
    select({b});
    edit(*w, "edited");
    answer(FL_Escape, "");
    EXPECT_EQ(question, "Information|The script was modified and was not applied.\nIf you change the current selected "
                        "object the script will be lost...\n\nDo you want to continue?");
    // Cancel must leave everything as it was: the attribute list, the typed text, the enabled
    // Apply button and the stored value.
    EXPECT_EQ(std::vector<OfAttr*>(w->get_attrs().begin(), w->get_attrs().end()), std::vector<OfAttr*>{attr(a)});
    EXPECT_EQ(str(w->get_script()), "edited");
    EXPECT_TRUE(w->get_apply_button()->is_enabled());
    EXPECT_EQ(str(attr(a)->get_string()), "old");

    // Skip: the text is dropped for the new attribute's.
    OfObject* c = node("c");
    attr(c)->set_string("of c");
    select({c});
    // No new edit is needed here: the text kept by Cancel still counts as modified, so the
    // question comes up again.
    answer(0, "");
    EXPECT_EQ(w->get_attrs()[0], attr(c));
    EXPECT_EQ(str(w->get_script()), "of c");
    EXPECT_EQ(str(attr(a)->get_string()), "old");

    // Return: written first, then the new attribute's text.
    w->set_attrs(attrs({attr(a)}));
    select({b});
    edit(*w, "edited");
    answer(FL_Enter, "");
    EXPECT_EQ(str(attr(a)->get_string()), "edited");
    EXPECT_EQ(w->get_attrs()[0], attr(b));
    EXPECT_EQ(str(w->get_script()), "of b");
    EXPECT_FALSE(w->get_apply_button()->is_enabled());
}

TEST_F(GuiVariableEditWindowTest, SelectButtonSelectsTheEditedObjectsAndCtrlAddsThem)
{
    OfObject* a = node("a");
    OfObject* b = node("b");
    OfObject* c = node("c");
    W* w = mode1(attrs({attr(a), attr(b)}));
    select({c});
    // The handler takes the modifiers from this global, which a raised event does not fill in. It
    // is cleared again after the Ctrl click, or later tests would run as if Ctrl were held.
    Fl::e_state = 0;
    click(*w->get_select_button());
    EXPECT_EQ(selected(), (std::vector<OfItem*>{a, b}));
    select({c});
    Fl::e_state = FL_CTRL;
    click(*w->get_select_button());
    Fl::e_state = 0;
    // With Ctrl the earlier selection stays in front and the edited objects are added behind it in
    // attribute order.
    EXPECT_EQ(selected(), (std::vector<OfItem*>{c, a, b}));
}

TEST_F(GuiVariableEditWindowTest, ChangesReloadForTheLastObjectAndClearTheMarkForOthers)
{
    OfObject* a = node("a");
    OfObject* b = node("b");
    attr(b)->set_string("start");
    W* w = mode1(attrs({attr(a), attr(b)}));
    w->set_script("start");

    // Another attribute of the last attribute's object: reloaded, edits dropped.
    edit(*w, "mine");
    // The changed attribute is "d", while the window edits "s". The reload depends on the object
    // alone, so "mine" is replaced by the stored "start" all the same.
    attr(b, "d")->set_double(2.0);
    EXPECT_EQ(str(w->get_script()), "start");
    EXPECT_FALSE(w->get_editor()->is_script_modified());
    edit(*w, "mine");
    attr(b)->set_string("changed");
    EXPECT_EQ(str(w->get_script()), "changed");

    // The first object: the text stays, no longer marked as modified.
    edit(*w, "mine");
    EXPECT_TRUE(w->get_apply_button()->is_enabled());
    // a is in the list but not last, so its new value "elsewhere" is not loaded. The Apply button
    // follows the modified mark and is disabled with it.
    attr(a)->set_string("elsewhere");
    EXPECT_EQ(str(w->get_script()), "mine");
    EXPECT_FALSE(w->get_editor()->is_script_modified());
    EXPECT_FALSE(w->get_apply_button()->is_enabled());

    // A rename refreshes the title.
    scene->rename_object(*b, "renamed");
    // b is the last attribute's object, so its new name appears in the title, followed by its
    // index and the dots that stand for the other attribute.
    EXPECT_EQ(str(w->get_title()), str(attr(b)->get_full_name()) + "[0], ...");
}

TEST_F(GuiVariableEditWindowTest, WritingIsOneCommandOverEveryAttribute)
{
    OfObject* a = node("a");
    OfObject* b = node("b");
    attr(a)->set_string("a0");
    attr(b)->set_string("b0");
    W* w = mode1(attrs({attr(a), attr(b)}));
    int changed = 0;
    EventObject::connect(*w, GuiEvents::s_variable_edit_window_value_changed, &count_event, &changed);
    OfCommandManager& manager = app().get_command_manager();
    // Later checks compare with this starting point, so they do not depend on what the history
    // already holds.
    const int cursor = manager.get_history_cursor();
    // Unmodified text writes nothing.
    click(*w->get_apply_button());
    EXPECT_EQ(changed, 0);
    edit(*w, "both");
    click(*w->get_apply_button());
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(str(attr(a)->get_string()), "both");
    EXPECT_EQ(str(attr(b)->get_string()), "both");
    EXPECT_FALSE(w->get_apply_button()->is_enabled());
    // Two attributes were written but the history moved by one step, and so a single undo brings
    // back both a0 and b0.
    EXPECT_EQ(manager.get_history_cursor(), cursor + 1);
    manager.undo();
    EXPECT_EQ(str(attr(a)->get_string()), "a0");
    EXPECT_EQ(str(attr(b)->get_string()), "b0");

    // Expressions through set_expression, at the edited indices.
    attr(a, "d")->set_value_count(3, nullptr);
    attr(b, "d")->set_value_count(3, nullptr);
    W* e = mode2(attrs({attr(a, "d"), attr(b, "d")}), indices({1, 2}));
    // With this module name the window writes its text as an expression, not as a value; "d" is a
    // double and could not hold the text "1 + 1".
    e->set_module_scripting_name("SeExpr");
    // Forgets the calls made so far, so that the single call counted below can only come from this
    // apply.
    app().get_builtin_commands().clear_calls();
    edit(*e, "1 + 1");
    click(*e->get_apply_button());
    EXPECT_EQ(str(attr(a, "d")->get_expression(1)), "1 + 1");
    EXPECT_EQ(str(attr(b, "d")->get_expression(2)), "1 + 1");
    // The indices go with the attributes by position: a is written at 1 and b at 2, so b has
    // nothing at 1.
    EXPECT_TRUE(attr(b, "d")->get_expression(1).is_empty());
    ASSERT_EQ(app().get_builtin_commands().get_calls().size(), 1u);
    EXPECT_EQ(str(app().get_builtin_commands().get_calls()[0].name), "SetExpression");
}

TEST_F(GuiVariableEditWindowTest, AfterAnObjectGoesTheOthersAreWrittenAtTheirOwnIndices)
{
    OfObject* a = node("a");
    OfObject* b = node("b");
    OfObject* c = node("c");
    for (OfObject* o : {a, b, c}) attr(o)->set_value_count(4, nullptr);
    W* w = mode2(attrs({attr(a), attr(b), attr(c)}), indices({1, 2, 3}));
    // Only the attributes of a and c are kept for the checks, since that of b goes with its
    // object.
    OfAttr* first = attr(a);
    OfAttr* third = attr(c);
    // Removing b must take its index 2 out along with its attribute. If the indices stayed 1, 2,
    // 3, c would move up to the second place and be written at 2 instead of 3.
    scene->remove_object(*b, true);
    ASSERT_EQ(w->get_attrs().get_count(), 2u);
    EXPECT_EQ(std::vector<unsigned int>(w->get_index_attrs().begin(), w->get_index_attrs().end()),
              (std::vector<unsigned int>{1, 3}));
    EXPECT_EQ(str(w->get_title()), str(third->get_full_name()) + "[3], ...");
    edit(*w, "new");
    click(*w->get_apply_button());
    // All four values of both attributes are read, so a write at a wrong index shows up as well as
    // a missing one.
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(str(first->get_raw_string(i)), i == 1 ? "new" : "") << i;
        EXPECT_EQ(str(third->get_raw_string(i)), i == 3 ? "new" : "") << i;
    }
    // The last object gone: the window closes.
    scene->remove_object(*a, true);
    scene->remove_object(*c, true);
    // The deletions have not been pumped yet, so the window can still be asked whether it is
    // destroyed.
    EXPECT_TRUE(w->is_destroyed());
}

}  // namespace
