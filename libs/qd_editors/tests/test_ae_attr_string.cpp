// The string editor: stored or resolved text by display mode, commits only
// to items whose stored text differs, drops of items from viewports, and
// its lock items.
#include "ae_module_test_support.h"
#include "ae_value_test_support.h"

#include <string>
#include <vector>

#include "qd_editors/editors/ae_attr_string.h"
#include "qd_gui/core/gui_events.h"
#include "qd_modules/module_scene_item.h"
#include "qd_of/of_vars.h"

namespace {

// Typing into the field and its commit keys.
struct EditAccess : GuiLineEdit {
    // Reaches protected members by naming them through the derived struct. The resulting member
    // pointers belong to GuiLineEdit and so work on any line edit, and no EditAccess is ever
    // created. The text and the modified flag are set before on_changed runs, because that call
    // makes the commit.
    static void type(GuiLineEdit& e, const char* text)
    {
        e.*(&EditAccess::m_text) = text;
        e.*(&EditAccess::m_modified) = true;
        (e.*(&EditAccess::on_changed))();
    }
    // Runs the handler of a finished edit with its reason, such as Enter or focus-out, and leaves
    // the text as it is.
    static void validate(GuiLineEdit& e, const Validation& v) { (e.*(&EditAccess::on_validate))(v); }
};

// Fixture with two Note objects: "label" holds one string and "names" two, the latter to check
// that commits address the right index. Changes made straight on the attributes bypass the
// commands, so they do not show up in set_values().
class AEAttrStringTest : public AEValueTest {
protected:
    void SetUp() override
    {
        AEValueTest::SetUp();
        ASSERT_TRUE(read("class \"Note\" { string \"label\" string[2] \"names\" }"));
        for (const char* name : {"a", "b"}) notes.push_back(add(name, "Note"));
    }
    // Finds the editor of one value in the given widget, or in the bare panel when none is given.
    // Call it again after a rebuild instead of keeping the reference.
    AEAttrString& field(const char* attr, const AEWidget* in = nullptr, const unsigned int& index = 0)
    {
        AEAttrString* f = editor<AEAttrString>(attr, index, in);
        if (!f) ADD_FAILURE() << "no string editor " << attr;
        return *f;
    }
    std::string text(const char* attr, const AEWidget* in = nullptr) { return field(attr, in).get_text().get_data(); }
    std::vector<OfObject*> notes;
};

// The stored text "$ROOT/a" and its resolved form "/proj/a" are followed through both display
// modes. Showing, locking or confirming the resolved form must not write it over the variable.
// Only a text that differs from the shown one may do that.
TEST_F(AEAttrStringTest, VariablesShowUnresolvedInExpressionDisplayAndStayUnlessEdited)
{
    OfAttr* root = factory().get_vars().add(OfVars::TYPE_CUSTOM, "ROOT", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE,
                                            OfAttr::VISUAL_HINT_DEFAULT);
    ASSERT_TRUE(root);
    root->set_string("/proj");
    OfAttr& label = *notes[0]->get_attribute("label");
    label.set_string("$ROOT/a");
    // get_string() resolves the variable. This proves that the two texts differ before the display
    // modes are compared.
    ASSERT_EQ(label.get_string(), "/proj/a");
    show({notes[0]});
    show_options({notes[0]});
    AEWidget& with_options = options->get_editor();
    // A bare panel and a pushed expression mode button show the stored text.
    EXPECT_EQ(text("label"), "$ROOT/a");
    EXPECT_EQ(text("label", &with_options), "$ROOT/a");
    // Released, the resolved text.
    GuiCheckButton& mode = Access::expression_button(*options);
    // Setting the value alone does not tell the options widget, so the click event is raised as
    // well. The editors are then updated and the field is looked up again.
    mode.set_value(false);
    mode.raise_event(GuiEvents::s_check_button_click);
    update_options();
    AEAttrString& resolved = field("label", &with_options);
    EXPECT_EQ(std::string(resolved.get_text().get_data()), "/proj/a");

    // Committing the shown text (a lock, Enter) keeps the variable.
    auto* menu = new GuiMenu(&resolved);
    resolved.raise_event(EventObject::EventInfo(GuiEvents::s_line_edit_menu_show, menu));
    ASSERT_EQ(menu->get_items().get_count(), 2u);
    GuiMenuTestAccess::choose(*menu, *menu->get_items()[1]);
    resolved.raise_event(EventObject::EventInfo(GuiEvents::s_line_edit_menu_item_selected, menu));
    menu->destroy();
    // Locking commits the field first. The shown "/proj/a" equals the resolved value, so that
    // commit sends nothing and only the lock takes effect.
    EXPECT_TRUE(set_values().empty());
    EXPECT_TRUE(label.is_locked());
    // A locked value cannot be edited, so the lock is taken off directly and the field is fetched
    // again before the next commits.
    label.set_locked(false);
    update_options();
    AEAttrString& unlocked = field("label", &with_options);
    EditAccess::validate(unlocked, GuiLineEdit::VALIDATION_KEY_ENTER);
    // Typed text is compared with what the field displays. Compared with the stored "$ROOT/a" it
    // would count as a change and the variable would be lost.
    EditAccess::type(unlocked, "/proj/a");
    EXPECT_TRUE(set_values().empty());
    // The raw text has to be read here: get_string() would give "/proj/a" whether or not the
    // variable had been replaced.
    EXPECT_EQ(label.get_raw_string(0, OfAttr::VALUE_PAGE_LIVE, true), "$ROOT/a");
    // An edit writes what was typed.
    EditAccess::type(unlocked, "/proj/b");
    const auto sent = set_values();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(strings(sent[0].paths), (std::vector<std::string>{path_of(notes[0], "label[0]")}));
    EXPECT_EQ(strings(sent[0].texts), (std::vector<std::string>{"/proj/b"}));
}

TEST_F(AEAttrStringTest, CommitsGoOnlyToItemsWhoseStoredTextDiffers)
{
    const std::string a0 = path_of(notes[0], "label[0]"), b0 = path_of(notes[1], "label[0]");
    // One commit on two items: the texts stored before it, the text typed, and the value paths the
    // single command is expected to carry.
    struct Case {
        const char* what;
        const char* a;
        const char* b;
        const char* typed;
        std::vector<std::string> paths;  // empty: no command
    };
    const Case cases[] = {
        {"both differ", "x", "y", "z", {a0, b0}},
        {"one holds it", "x", "y", "y", {a0}},
        {"all hold it", "y", "y", "y", {}},
    };
    for (const Case& c : cases) {
        notes[0]->get_attribute("label")->set_string(c.a);
        notes[1]->get_attribute("label")->set_string(c.b);
        // Shown again for each case, so the row starts from the texts just stored. The calls are
        // cleared after that, which leaves only the commit to count.
        show({notes[0], notes[1]});
        commands().clear_calls();
        EditAccess::type(field("label"), c.typed);
        const auto sent = set_values();
        // Stops the test on a wrong count, so sent[0] below is not read from an empty list. For
        // "x" and "y" with "y" typed, one command is due, for the first item only.
        ASSERT_EQ(sent.size(), c.paths.empty() ? 0u : 1u) << c.what;
        if (!c.paths.empty()) {
            EXPECT_EQ(strings(sent[0].paths), c.paths) << c.what;
            // The command carries the row that issued it as its data.
            EXPECT_EQ(sent[0].data, &row("label")) << c.what;
        }
        EXPECT_FALSE(row("label").is_value_mixed()) << c.what;
        // The issuer mark may last only for the commit. It has to be down again even in the case
        // where no command was sent.
        EXPECT_FALSE(row("label").is_change_issuer()) << c.what;
    }
    // A change the panel did not hear: the commit that finds nothing to
    // send still refreshes the mixed state.
    notes[0]->get_attribute("label")->set_string("p");
    show({notes[0], notes[1]});
    ASSERT_TRUE(row("label").is_value_mixed());
    // The object, its context and the factory are muted together, so the change to "y" is heard by
    // nobody. The items then agree while the row still says mixed.
    const std::vector<EventObject*> heard = {notes[0], notes[0]->get_context(), &factory()};
    for (EventObject* e : heard) e->set_mute(true);
    notes[0]->get_attribute("label")->set_string("y");
    for (EventObject* e : heard) e->set_mute(false);
    // Confirms that the row is out of date. Without this, the check after the commit could pass
    // for the wrong reason.
    ASSERT_TRUE(row("label").is_value_mixed());
    commands().clear_calls();
    EditAccess::type(field("label"), "y");
    EXPECT_TRUE(set_values().empty());
    EXPECT_FALSE(row("label").is_value_mixed());

    // Enter on an unchanged mixed text unifies the items; focus-out does not.
    notes[0]->get_attribute("label")->set_string("p");
    show({notes[0], notes[1]});
    commands().clear_calls();
    // Leaving the field without an edit must not overwrite differing items, so only Enter counts
    // as the wish to unify them.
    EditAccess::validate(field("label"), GuiLineEdit::VALIDATION_FOCUS_OUT);
    EXPECT_TRUE(set_values().empty());
    EditAccess::validate(field("label"), GuiLineEdit::VALIDATION_KEY_ENTER);
    ASSERT_EQ(set_values().size(), 1u);
    // The mixed row shows the text of the last item, "y". That item holds it already, so only the
    // first one, with "p", is addressed.
    EXPECT_EQ(strings(set_values()[0].paths), (std::vector<std::string>{a0}));

    // Every value of several is addressed by its index; without commands the write is live.
    show({notes[0]});
    commands().clear_calls();
    // Index 1 is the second of the two values, and the path has to end in "names[1]".
    EditAccess::type(field("names", nullptr, 1), "second");
    ASSERT_EQ(set_values().size(), 1u);
    EXPECT_EQ(strings(set_values()[0].paths), (std::vector<std::string>{path_of(notes[0], "names[1]")}));
    // The switch comes before show(), so the editors are built for a panel without commands. The
    // text then goes straight into both attributes.
    panel->set_issuing_command(false);
    show({notes[0], notes[1]});
    commands().clear_calls();
    EditAccess::type(field("label"), "live");
    EXPECT_TRUE(commands().get_calls().empty());
    for (OfObject* n : notes) EXPECT_EQ(n->get_attribute("label")->get_string(), "live");
}

// Adds drag sources and two scene items, hand below arm, to the string fixture. The same items can
// thus be dropped by hierarchy path or by full name, depending on the view in the viewport.
class AEAttrStringDropTest : public AEDragSourcesTest<AEAttrStringTest> {
protected:
    void SetUp() override
    {
        AEDragSourcesTest::SetUp();
        OfClassFactory& classes = factory().get_classes();
        // The callbacks have to be in place before arm and hand are added, so that their modules
        // are scene items. scene_item() dereferences its cast and relies on that.
        classes.add("SceneItem", "", 0)->set_callbacks(callbacks_of<ModuleSceneItemCallbacks, ModuleSceneItem>());
        arm = add("arm", "SceneItem");
        hand = add("hand", "SceneItem");
        // The parent gives hand the hierarchy path "/arm/hand".
        scene_item(hand).set_parent(&scene_item(arm));
        show({notes[0]});
    }
    static ModuleSceneItem& scene_item(OfObject* o) { return *dynamic_cast<ModuleSceneItem*>(o->get_module()); }
    // Creates an object of the given view class and puts its module into the viewport. The class
    // goes into the object's name, so the views of one test do not clash.
    void view(const char* cls)
    {
        OfObject* object = add((std::string("view_") + cls).c_str(), cls);
        viewport->set_module(dynamic_cast<ModuleWidget*>(object->get_module()), false);
    }
    // Drags the objects from the widget onto the label's field: what the
    // field answered at the entry, and whether the drop took.
    std::pair<int, bool> drag(GuiWidget& from, const std::vector<CoreBaseObject*>& objects)
    {
        AEAttrString& target = field("label");
        // Remains -1 if the drag loop never runs, which tells that case from a refusal with 0.
        int entered = -1;
        gui_dnd_set_loop([&]() {
            entered = target.process_event(GuiEvents::s_dnd_enter);
            // A refused entry ends the drag without a drop: neither the release nor the paste is
            // sent.
            if (entered != 1) return 0;
            target.process_event(GuiEvents::s_dnd_release);
            // FLTK delivers a drop as a release followed by a paste. The accepting widget is set
            // between the two, so that the field can tell this paste from one of the clipboard.
            GuiWidget::set_dnd_accepting_widget(&target);
            target.process_event(GuiEvents::s_paste);
            return 1;
        });
        CoreVector<CoreBaseObject*> v;
        for (CoreBaseObject* o : objects) v.add(o);
        const bool dropped = from.initiate_dnd_event(v);
        return {entered, dropped};
    }
    OfObject* arm = nullptr;
    OfObject* hand = nullptr;
};

TEST_F(AEAttrStringDropTest, DroppedItemsBecomeTheirPathsJoinedByOneSpace)
{
    struct Case {
        const char* view;
        std::string pasted;
    };
    // The view decides on the form of the names. The hierarchy view gives "/arm /arm/hand", the
    // list view the full names of the same two objects.
    const Case cases[] = {
        {"WidgetHierarchyView", "/arm /arm/hand"},
        {"WidgetListView", std::string(arm->get_full_name().get_data()) + " " + hand->get_full_name().get_data()},
    };
    for (const Case& c : cases) {
        view(c.view);
        // Emptied first, so the committed text is the pasted one alone and nothing of the previous
        // case remains.
        notes[0]->get_attribute("label")->set_string("");
        show({notes[0]});
        commands().clear_calls();
        // The widget between the two items is skipped and must not leave a second space.
        const auto [entered, dropped] = drag(*source, {arm, outside, hand});
        EXPECT_EQ(entered, 1) << c.view;
        EXPECT_TRUE(dropped) << c.view;
        const auto sent = set_values();
        ASSERT_EQ(sent.size(), 1u) << c.view;
        EXPECT_EQ(strings(sent[0].texts), (std::vector<std::string>{c.pasted})) << c.view;
        EXPECT_EQ(notes[0]->get_attribute("label")->get_string(), c.pasted.c_str()) << c.view;
    }
}

TEST_F(AEAttrStringDropTest, DragsWithoutItemsOrFromOutsideAViewportAreRefusedAtEntry)
{
    view("WidgetHierarchyView");
    struct Case {
        const char* what;
        GuiWidget* from;
        std::vector<CoreBaseObject*> objects;
    };
    // One condition fails in each case: the first drag comes from the viewport without an item,
    // the second has an item but does not come from a viewport.
    const Case cases[] = {
        {"widgets only", source, {outside}},
        {"items from outside a viewport", outside, {arm}},
    };
    for (const Case& c : cases) {
        commands().clear_calls();
        const auto [entered, dropped] = drag(*c.from, c.objects);
        EXPECT_EQ(entered, 0) << c.what;
        EXPECT_FALSE(dropped) << c.what;
        EXPECT_TRUE(commands().get_calls().empty()) << c.what;
    }
    // A plain object of the hierarchy view is still an item.
    EXPECT_EQ(drag(*source, {notes[1]}).first, 1);
}

TEST_F(AEAttrStringTest, LockItemsOnlyWhileThePanelIssuesCommands)
{
    for (const bool issuing : {true, false}) {
        // Switched before show(), so the editor is built with the setting under test.
        panel->set_issuing_command(issuing);
        show({notes[0]});
        AEAttrString& f = field("label");
        auto* menu = new GuiMenu(&f);
        f.raise_event(EventObject::EventInfo(GuiEvents::s_line_edit_menu_show, menu));
        std::vector<std::string> names;
        for (GuiMenuItem* item : menu->get_items()) names.push_back(item->is_separator() ? "-" : item->get_name().get_data());
        // Without commands the menu gets no entry at all, not even the separator.
        EXPECT_EQ(names, issuing ? (std::vector<std::string>{"-", "Lock"}) : (std::vector<std::string>{})) << issuing;
        menu->destroy();
    }
    // Choosing it commits the edited text first, then locks.
    panel->set_issuing_command(true);
    show({notes[0], notes[1]});
    commands().clear_calls();
    AEAttrString& f = field("label");
    f.set_text("typed", true);
    auto* menu = new GuiMenu(&f);
    f.raise_event(EventObject::EventInfo(GuiEvents::s_line_edit_menu_show, menu));
    GuiMenuTestAccess::choose(*menu, *menu->get_items()[1]);
    f.raise_event(EventObject::EventInfo(GuiEvents::s_line_edit_menu_item_selected, menu));
    menu->destroy();
    std::vector<std::string> names;
    for (const auto& c : commands().get_calls()) names.push_back(c.name.get_data());
    // The order matters: a locked value is no longer modifiable, so a commit after the lock would
    // lose the typed text.
    EXPECT_EQ(names, (std::vector<std::string>{"SetValue", "LockAttrs"}));
    for (OfObject* n : notes) {
        EXPECT_EQ(n->get_attribute("label")->get_string(), "typed");
        EXPECT_TRUE(n->get_attribute("label")->is_locked());
    }
}

}  // namespace
