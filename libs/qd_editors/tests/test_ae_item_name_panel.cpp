// The item name panel: what it shows for one, several or no items, and the
// renames it issues.
#include "ae_creation_test_support.h"

#include <string>
#include <vector>

#include "qd_gui/core/gui_font.h"
#include "qd_gui/fields/gui_label.h"

namespace {

// Each test adds items to the root, hands a selection to the panel with set(), and reads the name
// field, label and tooltip back. The renaming tests then clear the recorded commands, edit the
// field with type(), and compare both the commands taken and the names the items ended up with.
class AEItemNamePanelTest : public AECreationTest {
protected:
    void SetUp() override
    {
        AECreationTest::SetUp();
        OfClassFactory& classes = factory().get_classes();
        // The base is added first because the two classes below name it as their parent. Having
        // two of them allows a selection of mixed classes that all derive from the same base.
        ASSERT_TRUE(classes.add("ProjectItem", "", 0));
        ASSERT_TRUE(classes.add("Thing", "ProjectItem", 0));
        ASSERT_TRUE(classes.add("Other", "ProjectItem", 0));
        name_panel = new AEItemNamePanel(*window, 0, 0, 350, 22);
    }
    void set(const std::vector<OfItem*>& items)
    {
        // Emptied first, so a second call in one test replaces the selection instead of adding to
        // it.
        shown.remove_all();
        for (OfItem* i : items) shown.add(i);
        name_panel->set_items(shown);
    }
    void type(const char* text)
    {
        // The text goes in before the event is raised, so a handler that reads the field finds the
        // new name.
        name_panel->get_name_field().set_text(text, true);
        name_panel->get_name_field().raise_event(GuiEvents::s_line_edit_changed);
    }
    std::string placeholder() const { return name_panel->get_name_field().get_null_label().get_data(); }
    std::string tooltip() const { return name_panel->get_tooltip().get_data(); }
    CoreSet<OfItem*> shown;
    AEItemNamePanel* name_panel = nullptr;
};

TEST_F(AEItemNamePanelTest, SeveralObjectsAreRenamedNumberedInOneUndoStep)
{
    OfObject* a = add("a", "Thing");
    OfObject* b = add("b", "Thing");
    OfObject* c = add("c", "Thing");
    set({a, b, c});
    forget_commands();
    type("N");
    // Each rename must sit in exactly this one batch. The loop would pass with no calls at all,
    // which the count of three below rules out.
    for (const auto& call : commands().get_calls())
        EXPECT_EQ(texts(call.batches), (std::vector<std::string>{"RenameItems..."}));
    EXPECT_EQ(take_calls(), (std::vector<std::string>(3, "RenameItem")));
    // The first item takes the typed text as it is; a later one gets its position appended, so b
    // at position 1 becomes "N1".
    EXPECT_EQ(texts(CoreVector<CoreString>{a->get_name(), b->get_name(), c->get_name()}),
              (std::vector<std::string>{"N", "N1", "N2"}));
    EXPECT_EQ(take_history().size(), 1u);  // one undo step
    app().get_command_manager().undo();
    EXPECT_EQ(texts(CoreVector<CoreString>{a->get_name(), b->get_name(), c->get_name()}),
              (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(AEItemNamePanelTest, SkippedItemsStillCountInTheNumbering)
{
    ASSERT_TRUE(factory().get_classes().add("Loose", "", 0));
    OfObject* a = add("a", "Thing");
    OfObject* loose = add("loose", "Loose");  // not a project item
    OfObject* remote = add("remote", "Thing");
    OfObject* fixed = add("fixed", "Thing");
    OfObject* d = add("d", "Thing");
    remote->set_remote(true);
    fixed->set_cap_rename(false);
    set({a, loose, remote, fixed, d});
    forget_commands();
    type("N");
    // Three of the five items are skipped: loose is no project item, remote is remote and fixed
    // has its rename capability off. d keeps position 4 and becomes "N4", not "N1".
    EXPECT_EQ(take_calls(), (std::vector<std::string>(2, "RenameItem")));
    EXPECT_EQ(texts(CoreVector<CoreString>{a->get_name(), loose->get_name(), remote->get_name(), fixed->get_name(),
                                           d->get_name()}),
              (std::vector<std::string>{"N", "loose", "remote", "fixed", "N4"}));
}

TEST_F(AEItemNamePanelTest, OptionsObjectStandsForItsContext)
{
    OfContext* box = factory().get_root().add_context("box", nullptr);
    ASSERT_TRUE(box && box->get_options());
    set({box->get_options()});
    EXPECT_EQ(tooltip(), "Context");
    EXPECT_EQ(std::string(name_panel->get_name_field().get_text().get_data()), "box");
    forget_commands();
    type("crate");
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"RenameItem"}));
    // The options object was selected, yet the new name lands on the context that owns it.
    EXPECT_EQ(std::string(box->get_name().get_data()), "crate");
}

TEST_F(AEItemNamePanelTest, SingleItemFieldAndLabelState)
{
    struct Case {
        const char* what;
        bool remote, renamable, read_only;
    };
    // Being remote or not renamable is enough to make the field read-only. The second row is
    // renamable but remote and the third is local but fixed, so each cause is tried alone.
    const Case cases[] = {{"plain", false, true, false}, {"remote", true, true, true}, {"fixed", false, false, true}};
    for (const Case& c : cases) {
        OfObject* o = add(c.what, "Thing");
        o->set_remote(c.remote);
        o->set_cap_rename(c.renamable);
        set({o});
        EXPECT_EQ(name_panel->get_name_field().is_read_only(), c.read_only) << c.what;
        EXPECT_EQ(name_panel->get_label().is_enabled(), !c.read_only) << c.what;
        EXPECT_EQ(std::string(name_panel->get_name_field().get_text().get_data()), c.what);
        EXPECT_EQ(tooltip(), "Thing");
    }
    set({});
    EXPECT_TRUE(name_panel->get_name_field().is_read_only());
    EXPECT_FALSE(name_panel->get_label().is_enabled());
    EXPECT_EQ(tooltip(), "");
    forget_commands();
    // The event is raised by hand, so it reaches the panel even though the field is read-only;
    // with no item there is nothing to rename.
    type("x");
    EXPECT_TRUE(take_calls().empty());
}

TEST_F(AEItemNamePanelTest, PlaceholderListsTwentyNamesThenTheRest)
{
    std::vector<OfItem*> items;
    std::string expected;
    for (int i = 0; i < 25; ++i) {
        const std::string name = "o" + std::to_string(i);
        items.push_back(add(name.c_str(), i == 24 ? "Other" : "Thing"));
        // Only o0 to o19 are listed, with no comma before the first. The other five of the 25
        // become the " + [5]" below.
        if (i < 20) expected += (i ? ", " : "") + name;
    }
    set(items);
    EXPECT_EQ(placeholder(), expected + " + [5]");
    // One "Other" among 24 "Thing" items is enough to lose the common class name; removing that
    // last item brings it back.
    EXPECT_EQ(tooltip(), "multiple classes");
    items.pop_back();
    set(items);
    EXPECT_EQ(tooltip(), "Thing");
    EXPECT_FALSE(name_panel->get_name_field().is_read_only());
}

TEST_F(AEItemNamePanelTest, StrikeThroughFollowsDisabledObjects)
{
    OfObject* a = add("a", "Thing");
    OfObject* b = add("b", "Thing");
    struct Case {
        bool a_disabled, b_disabled;
        bool one, both;
    };
    // The look needs every selected object disabled. In the second row a is disabled and b is not,
    // so a alone has it and the pair does not.
    const Case cases[] = {{false, false, false, false}, {true, false, true, false}, {true, true, true, true}};
    for (const Case& c : cases) {
        a->set_disabled(c.a_disabled);
        b->set_disabled(c.b_disabled);
        set({a});
        EXPECT_EQ(name_panel->is_disabled_look(), c.one);
        set({a, b});
        EXPECT_EQ(name_panel->is_disabled_look(), c.both);
    }
}

TEST_F(AEItemNamePanelTest, LabelFontTellsInstances)
{
    OfObject* source = add("source", "Thing");
    OfObject* plain = factory().get_root().add_instance(*source, "plain", 0, OfContext::State(0));
    ASSERT_TRUE(plain && plain->is_instance());
    set({plain});
    EXPECT_EQ(name_panel->get_label().get_font().get_style(), GuiFont::STYLE_ITALIC);
    EXPECT_EQ(name_panel->get_label().get_font().get_weight(), GuiFont::WEIGHT_NORMAL);
    set({source});
    EXPECT_EQ(name_panel->get_label().get_font().get_style(), GuiFont::STYLE_NORMAL);
    set({plain, source});
    // One object that is no instance is enough to take the italics away from the whole selection.
    EXPECT_EQ(name_panel->get_label().get_font().get_style(), GuiFont::STYLE_NORMAL);
}

}  // namespace
