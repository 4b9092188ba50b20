// The file-name field: typed names and replacements sent to the items whose
// stored name differs, and a file-reference context's file name sent
// through its reference command beside them.
#include "ae_value_test_support.h"

#include <FL/Fl.H>

#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "qd_editors/editors/ae_attr_filename_field.h"
#include "qd_editors/editors/ae_attr_filenames_field.h"
#include "qd_editors/editors/ae_attr_filenames_spreadsheet.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_gui/browsers/gui_file_browser.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/text_editor/gui_text_replace_box.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_gui/tests/gui_modal_script_test_support.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_vars.h"

namespace {

// Fixture with two objects whose "path" values share a base name but lie in different folders, and
// one file-reference context. A test shows some of them in the panel, works the field as a user
// would, and reads the recorded command calls to see which items were written, with what text and
// in which batch. Calls add up until cleared, so a test that acts more than once clears them in
// between.
class AEAttrFilenameFieldTest : public AEValueTest {
protected:
    void SetUp() override
    {
        AEValueTest::SetUp();
        // The list carries the name "filename" inside a group "file", which puts it on one row
        // with the context's own file name when both are shown. reference_field() relies on that
        // shared row.
        ASSERT_TRUE(read("class \"Tex\" { filename_open \"path\" attribute_group \"file\" { list<filename_open> \"filename\" } }"));
        a = add("a", "Tex");
        b = add("b", "Tex");
        // The differing folders make the two values unequal: typing one item's name leaves the
        // other to be written, while replacing "tex" hits both.
        a->get_attribute("path")->set_string("/x/tex.png");
        b->get_attribute("path")->set_string("/y/tex.png");
        // One value each, as the context's file name holds.
        for (OfObject* o : {a, b}) o->get_attribute("filename")->add_string(CoreString());
        ref = factory().get_root().add_context("ref", &OfFileReferenceContextEngine::class_info());
        ASSERT_TRUE(ref);
    }
    // Looks the editor up at the time of the call, so show() must have run with an item that has
    // this attribute. Calling it again after another show() gives the field of the panel as it is
    // then.
    AEAttrFilenameField& field(const char* attr = "path")
    {
        AEAttrFilenameField* f = editor<AEAttrFilenameField>(attr);
        if (!f) ADD_FAILURE() << "no file-name field " << attr;
        return *f;
    }
    // A field on the row of the context's file name and the object's list
    // of the same name (the factory gives such rows the list editor).
    AEAttrFilenameField& reference_field(OfObject* with)
    {
        show({ref, with});
        AEAttrField& r = row("filename");
        // Both the context and the object have to be editable on the row. With one of them
        // missing, the batch checks made on this field would have nothing to compare.
        EXPECT_EQ(r.get_modifiable_attrs().get_count(), 2u);
        return *new AEAttrFilenameField(*r.get_edit_widget(), 0, 0, r, 0);
    }
    // Runs the replace box: search and replacement typed, then Apply (or Cancel).
    void replace(AEAttrFilenameField& f, const char* search, const char* by, const bool& apply = true,
                 std::function<void()> during = nullptr)
    {
        // The replace box blocks the action that opens it, so a script has to work it from inside
        // that call. A step that returns false is tried again later, one that returns true lets
        // the next step run.
        ModalScript script(app(), [&] {
            if (GuiTextReplaceBox* box = find_box()) box->hide();
        });
        script.then([&] { return find_box() && find_box()->is_shown(); });
        script.then([&] {
            GuiTextReplaceBox& box = *find_box();
            if (during) during();
            // The text is set without an event and the change event is raised by hand afterwards,
            // so that the box learns of the text as it would from typing.
            for (auto [field, text] : {std::pair{&box.get_search_field(), search}, {&box.get_replace_field(), by}}) {
                field->set_text(text, false);
                field->raise_event(GuiEvents::s_line_edit_changed);
            }
            (apply ? box.get_apply_button() : box.get_cancel_button()).raise_event(GuiEvents::s_push_button_click);
            return true;
        });
        script.start();
        // The script must already be started here, because this call does not come back until the
        // box is closed.
        f.get_action("Replace")->call(f);
        // Without this check a box that did not open would look the same as a replacement that
        // sends nothing.
        EXPECT_TRUE(script.finished());
    }
    // Searches the application's top-level windows for the box. Null means it is not open yet,
    // which the script's first step takes as a reason to wait.
    GuiTextReplaceBox* find_box()
    {
        for (GuiWindow* w : app().get_top_windows())
            if (auto* box = dynamic_cast<GuiTextReplaceBox*>(w)) return box;
        return nullptr;
    }
    // The name goes into the field first, then the change handler compares it with the stored
    // names and sends what differs.
    static void type(AEAttrFilenameField& f, const char* name)
    {
        f.set_filename(name);
        f.on_value_changed();
    }
    std::vector<std::string> batches(const AppBuiltinCommands::Call& c) { return strings(c.batches); }
    // googletest builds a new fixture object for each test, so these pointers start as null and
    // are filled again in SetUp().
    OfObject* a = nullptr;
    OfObject* b = nullptr;
    OfContext* ref = nullptr;
};

TEST_F(AEAttrFilenameFieldTest, OnlyAContextsOwnFileNameIsAReferenceAttribute)
{
    OfObject* options = ref->get_options();
    ASSERT_TRUE(options);
    OfContext* project = factory().get_root().add_context("plain", "Context");
    ASSERT_TRUE(project);
    struct Case {
        const char* what;
        const OfContext* context;
        const OfAttr* attr;
        bool expected;
    };
    // The first row is the one that holds. The others each spoil it in one way: a different
    // option, an attribute of the same name that belongs to an object, a null context, a null
    // attribute, or a context with another engine.
    const Case cases[] = {
        {"the context's file name", ref, options->get_attribute("filename"), true},
        {"another option", ref, options->get_attribute("reload"), false},
        {"a file name on an object", a->get_context(), a->get_attribute("filename"), false},
        {"an object with another context", ref, a->get_attribute("filename"), false},
        {"no context", nullptr, options->get_attribute("filename"), false},
        {"no attribute", ref, nullptr, false},
        {"an option of a project context", project, project->get_options()->get_attribute(0u), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AEAttrFilenameField::is_filename_reference_attr(c.context, c.attr), c.expected) << c.what;
}

TEST_F(AEAttrFilenameFieldTest, TypedNamesGoToTheItemsThatDifferAndAlwaysToReferenceContexts)
{
    show({a, b});
    // With several items shown, the field displays the value of the last one, here b's.
    EXPECT_EQ(std::string(field().get_filename().get_data()), "/y/tex.png");
    EXPECT_EQ(field().get_mode(), GuiFilenameField::MODE_OPEN_FILE);
    type(field(), "/y/tex.png");
    auto sent = set_values();
    ASSERT_EQ(sent.size(), 1u);
    // b already holds the typed name, so the call names a's value alone. A lone command is sent
    // without a batch.
    EXPECT_EQ(strings(sent[0].paths), (std::vector<std::string>{path_of(a, "path[0]")}));
    EXPECT_TRUE(sent[0].batches.is_empty());
    // A typed name carries its row as the call's data, whereas the replace box sends null there.
    EXPECT_EQ(sent[0].data, &row("path"));
    // Once a holds the same name too, typing it again finds no difference and sends nothing.
    a->get_attribute("path")->set_string("/y/tex.png");
    commands().clear_calls();
    type(field(), "/y/tex.png");
    EXPECT_TRUE(commands().get_calls().empty());

    // With the context's file name: the reference command even unchanged,
    // in one batch with the others' values.
    a->get_attribute("filename")->set_string("old.project");
    // The context already has the name about to be typed and the object does not. This shows that
    // the object is written because it differs and the context regardless.
    ref->get_options()->get_attribute("filename")->set_string("new.project");
    AEAttrFilenameField& both = reference_field(a);
    // Cleared after the field is built, so that the counts below cover the typed name alone.
    commands().clear_calls();
    type(both, "new.project");
    ASSERT_EQ(commands().get_calls().size(), 2u);
    EXPECT_EQ(strings(set_values()[0].paths), (std::vector<std::string>{path_of(a, "filename[0]")}));
    EXPECT_EQ(batches(set_values()[0]), (std::vector<std::string>{"SetFilenames..."}));
    auto refs = calls("SetReferenceFilename");
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(batches(refs[0]), (std::vector<std::string>{"SetFilenames..."}));
    EXPECT_EQ(strings(refs[0].texts).back(), "new.project");
    commands().clear_calls();
    // With the object equal as well, the reference command is the one call left, and like other
    // lone commands it has no batch.
    a->get_attribute("filename")->set_string("new.project");
    type(both, "new.project");
    refs = calls("SetReferenceFilename");
    ASSERT_EQ(commands().get_calls().size(), 1u);
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_TRUE(refs[0].batches.is_empty());
}

TEST_F(AEAttrFilenameFieldTest, AFileChosenInTheProjectsFolderIsWrittenRelativeToItWhereTheValueAllows)
{
    // Each value's form: "$PDIR/..." where the value evaluates it, a plain
    // relative name for a reference's file (looked up beside the project),
    // the whole path inside a referenced file ("$PDIR" is that file's folder).
    OfObject* inside = ref->add_object("inside", "Tex", 0, 0);
    ASSERT_NE(inside, nullptr);
    show({a});
    EXPECT_EQ(field().get_project_path_form(), GuiFilenameField::PROJECT_PATH_VARIABLE);
    show({inside});
    EXPECT_EQ(field().get_project_path_form(), GuiFilenameField::PROJECT_PATH_FULL);
    show({ref});
    AEAttrField& r = row("filename");
    // The field is built by hand on the row, since the factory would put the list editor there.
    EXPECT_EQ((new AEAttrFilenameField(*r.get_edit_widget(), 0, 0, r, 0))->get_project_path_form(),
              GuiFilenameField::PROJECT_PATH_RELATIVE);
    // A row of both writes one name to both: the whole path.
    EXPECT_EQ(reference_field(a).get_project_path_form(), GuiFilenameField::PROJECT_PATH_FULL);

    // Through the button and the browser: the value as the command gets it.
    CoreTempFolder project;
    ASSERT_TRUE(project.is_valid());
    OfAttr* pdir = factory().get_vars().get("PDIR");
    ASSERT_NE(pdir, nullptr);
    // PDIR is pointed at the temporary folder so that a file chosen there counts as lying in the
    // project's folder. The old value is kept to be put back at the end.
    const CoreString old_pdir = pdir->get_string(0);
    pdir->set_string(project.get_path().c_str(), 0, nullptr);
    app().set_file_browser_mode(1);
    show({a});
    AEAttrFilenameField& f = field();
    commands().clear_calls();
    // The browser is modal like the replace box, so its answer is scripted before the click that
    // opens it.
    ModalScript script(app(), [&] { app().get_file_browser().hide(); });
    script.then([&] {
        GuiFileBrowser& browser = app().get_file_browser();
        // The step waits until the browser is both running and shown, because a selection made
        // earlier would have no open dialog to answer.
        if (!browser.is_running() || !browser.is_shown()) return false;
        browser.get_file_browser_widget().valid_selection(project.get_file("tex.png").c_str());
        if (browser.is_shown()) browser.hide();
        return true;
    });
    script.start();
    const GuiWidget* window = f.get_window();
    ASSERT_NE(window, nullptr);
    // Screen position of a point 8 pixels inside the field's top left corner: a window at x 100
    // with the field at x 10 gives 118.
    const int bx = window->get_x() + f.get_x() + 8, by = window->get_y() + f.get_y() + 8;
    ASSERT_TRUE(gui_test_warp_pointer(bx, by));
    // A warped pointer may arrive late, so events are pumped until the reported position matches.
    // The clicks that follow would otherwise be judged against the old position.
    ASSERT_TRUE(pump_until([&] {
        int x = 0, y = 0;
        Gui::get_mouse_screen_position(x, y);
        return x == bx && y == by;
    }));
    // process_event() is called directly, past FLTK's own dispatch, so the event globals have to
    // be filled in by hand. The button bit is set for the press and cleared again before the
    // release.
    Fl::e_x_root = bx;
    Fl::e_y_root = by;
    Fl::e_state = 0;
    f.process_event(GuiEvents::s_mouse_move);
    Fl::e_state = FL_BUTTON1;
    f.process_event(GuiEvents::s_mouse_down);
    Fl::e_state = 0;
    f.process_event(GuiEvents::s_mouse_up);
    // The script is done as soon as the events return, which shows that the browser ran inside
    // their handling.
    EXPECT_TRUE(script.finished());
    const auto sent = set_values();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(strings(sent[0].paths), (std::vector<std::string>{path_of(a, "path[0]")}));
    // The value is stored with the variable in it, not expanded, so it follows the project's
    // folder when that changes.
    EXPECT_EQ(strings(sent[0].texts), (std::vector<std::string>{"$PDIR/tex.png"}));
    pdir->set_string(old_pdir, 0, nullptr);
}

TEST_F(AEAttrFilenameFieldTest, ReplaceRewritesEveryItemsNameAtOnce)
{
    show({a, b});
    replace(field(), "tex", "map");
    auto sent = set_values();
    ASSERT_EQ(sent.size(), 1u);
    // Paths and texts run in parallel: "/x/tex.png" becomes "/x/map.png" for a, and "/y/tex.png"
    // becomes "/y/map.png" for b. Every item keeps its own folder instead of taking the displayed
    // name.
    EXPECT_EQ(strings(sent[0].paths), (std::vector<std::string>{path_of(a, "path[0]"), path_of(b, "path[0]")}));
    EXPECT_EQ(strings(sent[0].texts), (std::vector<std::string>{"/x/map.png", "/y/map.png"}));
    EXPECT_EQ(sent[0].data, nullptr);
    EXPECT_TRUE(sent[0].batches.is_empty());
    EXPECT_EQ(a->get_attribute("path")->get_string(), "/x/map.png");

    // Cancelled, or nothing to replace: nothing is sent.
    for (auto [search, by, apply] : {std::tuple{"map", "tex", false}, {"", "tex", true}, {"map", "", true},
                                     {"absent", "x", true}}) {
        // The names contain "map" by now, so the first and third cases do find a match. It is
        // Cancel in the one and the empty replacement in the other that hold the command back.
        commands().clear_calls();
        show({a, b});
        replace(field(), search, by, apply);
        EXPECT_TRUE(commands().get_calls().empty()) << search << " " << by;
    }
    EXPECT_EQ(b->get_attribute("path")->get_string(), "/y/map.png");

    // A reference context takes its own text inside the batch, replaced or not.
    a->get_attribute("filename")->set_string("/s/tex.project");
    // The folders differ from the object's, so a context given the object's text instead of its
    // own would show up as "/s/map.project".
    ref->get_options()->get_attribute("filename")->set_string("/r/tex.project");
    for (auto [search, by, context_text, values] :
         {std::tuple{"tex", "map", "/r/map.project", 1u}, {"", "map", "/r/map.project", 0u}}) {
        // The first round changes both names. In the second the search text is empty, so the
        // object gets no call, while the context is sent "/r/map.project" again as the first round
        // left it.
        AEAttrFilenameField& both = reference_field(a);
        commands().clear_calls();
        replace(both, search, by);
        const auto refs = calls("SetReferenceFilename");
        ASSERT_EQ(refs.size(), 1u) << search;
        // The batch is there even in the round where the reference command is its only call,
        // unlike for a typed name.
        EXPECT_EQ(batches(refs[0]), (std::vector<std::string>{"SetFilenames..."})) << search;
        // Its files are resolved again on an unchanged text.
        EXPECT_EQ(strings(refs[0].texts).back(), context_text) << search;
        EXPECT_EQ(set_values().size(), values) << search;
    }
}

}  // namespace

namespace {

TEST_F(AEAttrFilenameFieldTest, AListShowsAnActiveExpressionResolvedAndItsNameCellDisabledOtherwise)
{
    OfAttr& files = *a->get_attribute("filename");
    files.set_string("x.png", 0);
    CoreVector<CoreString> paths, expressions;
    paths.add(CoreString(path_of(a, "filename[0]").c_str()));
    expressions.add("\"y.png\"");
    ASSERT_TRUE(commands().set_expression(paths, expressions, nullptr));
    ASSERT_TRUE(files.is_expression_activated(0));
    show({a});
    AEAttrFilenamesField* bare = editor<AEAttrFilenamesField>("filename");
    ASSERT_TRUE(bare);
    GuiSpreadsheetCell* name = bare->get_spreadsheet().get_cell(2, 0);
    ASSERT_TRUE(dynamic_cast<GuiSpreadsheetCellFilename*>(name));
    // The value comes from the expression, so a name typed into this cell would not take effect
    // while the expression is active.
    EXPECT_FALSE(name->is_enabled());

    show_options({a});
    GuiCheckButton& mode = AEWidgetWithOptionsTestAccess::expression_button(*options);
    mode.set_value(false);
    mode.raise_event(GuiEvents::s_check_button_click);
    update_options();
    // Looked up below the options' own editor, because the bare list in the panel answers to the
    // same attribute name. It has to follow update_options(), which brings the changed mode into
    // effect.
    AEAttrFilenamesField* resolved = editor<AEAttrFilenamesField>("filename", 0, &options->get_editor());
    ASSERT_TRUE(resolved);
    GuiSpreadsheetCell* cell = resolved->get_spreadsheet().get_cell(2, 0);
    ASSERT_TRUE(dynamic_cast<GuiSpreadsheetCellExpressionField*>(cell));
    // The cell shows the expression's source, quotes included, and not the name it evaluates to.
    EXPECT_EQ(std::string(cell->get_text().get_data()), "\"y.png\"");
    EXPECT_TRUE(cell->is_enabled());
}

}  // namespace

namespace {

TEST_F(AEAttrFilenameFieldTest, TheEditedItemsOutliveTheOpenReplaceBox)
{
    show({a, b});
    CoreVector<CoreString> gone;
    gone.add(b->get_full_name());
    // Starts as true so that the check below also fails if the callback did not run.
    bool deleted = true;
    // The panel rebuilt and the item asked to go while the box runs.
    replace(field(), "tex", "map", true, [&] {
        show({a, b});
        deleted = commands().delete_items(gone);
    });
    // The deletion is refused while the box holds the items, and the replacement still reaches
    // both of them afterwards.
    EXPECT_FALSE(deleted);
    const auto sent = set_values();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(strings(sent[0].texts), (std::vector<std::string>{"/x/map.png", "/y/map.png"}));
    EXPECT_EQ(b->get_attribute("path")->get_string(), "/y/map.png");
    // The hold ends with the box, and b can be deleted again.
    EXPECT_TRUE(b->is_cap_delete());
}

}  // namespace

namespace {

TEST_F(AEAttrFilenameFieldTest, TheLockItemsCommitTheShownNameFirst)
{
    show({a, b});
    AEAttrFilenameField& f = field();
    // The text is set without calling the change handler, so at this point it is shown but not
    // stored.
    f.set_filename("/z/tex.png");
    auto* menu = new GuiMenu(&f);
    f.raise_event(EventObject::EventInfo(GuiFilenameField::s_event_menu_show, menu));
    ASSERT_EQ(menu->get_items().get_count(), 2u);  // a separator and "Lock Value"
    GuiMenuTestAccess::choose(*menu, *menu->get_items()[1]);
    // Choosing the lock entry first writes the shown name. It differs from both stored values, so
    // both paths are in the call, and the lock then applies to the new name.
    f.raise_event(EventObject::EventInfo(GuiFilenameField::s_event_menu_item_selected, menu));
    menu->destroy();
    const auto sent = set_values();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(strings(sent[0].paths), (std::vector<std::string>{path_of(a, "path[0]"), path_of(b, "path[0]")}));
    // Either form of lock is accepted, on the whole attribute or on its first value.
    EXPECT_TRUE(a->get_attribute("path")->is_locked() || a->get_attribute("path")->is_value_locked(0));
    // Without commands the menu gets nothing.
    panel->set_issuing_command(false);
    show({a});
    auto* plain = new GuiMenu(&field());
    field().raise_event(EventObject::EventInfo(GuiFilenameField::s_event_menu_show, plain));
    EXPECT_EQ(plain->get_items().get_count(), 0u);
    plain->destroy();
}

}  // namespace
