// The tag editors: candidates of the last modifiable attribute, the held
// tag or the undefined label, commits only to items whose stored tag
// differs, and the application's tag definition changes.
#include "ae_value_test_support.h"

#include <string>
#include <vector>

#include "qd_editors/editors/ae_attr_tag.h"
#include "qd_gui/core/gui_events.h"

namespace {

// Shared with the callback, which is a plain function and cannot capture the fixture. It outlives
// a test, so SetUp fills it anew. A test changes it to see when the editors ask again.
std::vector<std::string> s_candidates;

// Appends the current list to tags without clearing them, and reports no hints. It ignores the
// object and the attribute, so both attributes of the class get the same candidates.
void candidates(const OfObject&, const OfAttr&, CoreVector<CoreString>& tags, CoreArray<bool>& hints)
{
    for (const std::string& t : s_candidates) tags.add(CoreString(t.c_str()));
    hints.set_count(0);
}

// Fixture with two assets and two tag attributes. The visual hint picks the editor: "role" gets
// the menu and "kind" the text field, both fed by the same callback.
class AEAttrTagTest : public AEValueTest {
protected:
    void SetUp() override
    {
        AEValueTest::SetUp();
        s_candidates = {"hero", "crowd", "prop"};
        OfClass* cls = factory().get_classes().add("Asset", "", 0);
        cls->add_attribute("role", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_TAG_MENU, "general")
            ->set_tag_candidate_callback(&candidates);
        cls->add_attribute("kind", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_TAG, "general")
            ->set_tag_candidate_callback(&candidates);
        for (const char* name : {"a", "b"}) assets.push_back(add(name, "Asset"));
    }
    AEAttrTagMenu& menu(const char* attr = "role")
    {
        AEAttrTagMenu* m = editor<AEAttrTagMenu>(attr);
        if (!m) ADD_FAILURE() << "no tag menu " << attr;
        return *m;
    }
    AEAttrTagField& field(const char* attr = "kind")
    {
        AEAttrTagField* f = editor<AEAttrTagField>(attr);
        if (!f) ADD_FAILURE() << "no tag field " << attr;
        return *f;
    }
    static std::vector<std::string> items(const GuiListButton& b)
    {
        std::vector<std::string> out;
        for (unsigned int i = 0; i < b.get_item_count(); ++i) out.push_back(b.get_item_name(i).get_data());
        return out;
    }
    // Stores the tags directly, without a command. The assets have to be shown afterwards for the
    // editors to start from them.
    void set(const char* attr, const char* a, const char* b)
    {
        assets[0]->get_attribute(attr)->set_string(a);
        assets[1]->get_attribute(attr)->set_string(b);
    }
    std::vector<OfObject*> assets;
};

TEST_F(AEAttrTagTest, TheMenuShowsTheHeldTagOrTheUndefinedLabel)
{
    struct Case {
        const char* held;
        int selected;
        const char* label;
    };
    // "crowd" is candidate 1. "extra" is not among the candidates, so nothing is selected and the
    // label names the held tag, which would otherwise go unseen.
    const Case cases[] = {{"crowd", 1, "crowd"}, {"extra", -1, "Undefined Value (extra)"}};
    for (const Case& c : cases) {
        assets[0]->get_attribute("role")->set_string(c.held);
        show({assets[0]});
        AEAttrTagMenu& m = menu();
        EXPECT_EQ(items(m), (std::vector<std::string>{"hero", "crowd", "prop"})) << c.held;
        EXPECT_EQ(m.get_selected_item_index(), c.selected) << c.held;
        EXPECT_STREQ(m.get_selected_item_label().get_data(), c.label) << c.held;
        // Rebuilt as it opens: the same answer.
        m.on_menu_pre_show();
        EXPECT_EQ(m.get_selected_item_index(), c.selected) << c.held;
        EXPECT_STREQ(m.get_selected_item_label().get_data(), c.label) << c.held;
    }
}

TEST_F(AEAttrTagTest, ChoosingATagSendsItOnlyToTheItemsThatLackIt)
{
    const std::string a0 = path_of(assets[0], "role[0]"), b0 = path_of(assets[1], "role[0]");
    struct Case {
        const char* a;
        const char* b;
        unsigned int chosen;
        std::vector<std::string> paths;
    };
    // Candidate 2 is "prop". With "prop" and "hero" stored, only the second asset lacks it, so one
    // path is sent. When both hold it, no command is sent.
    const Case cases[] = {
        {"hero", "hero", 2, {a0, b0}},
        {"prop", "hero", 2, {b0}},
        {"prop", "prop", 2, {}},  // the tag all hold
    };
    for (const Case& c : cases) {
        set("role", c.a, c.b);
        show({assets[0], assets[1]});
        commands().clear_calls();
        AEAttrTagMenu& m = menu();
        // Setting the index only moves the selection. The call after it plays the user's choice
        // and commits the tag.
        m.set_selected_item_by_index(int(c.chosen));
        m.on_select_item();
        const auto sent = set_values();
        ASSERT_EQ(sent.size(), c.paths.empty() ? 0u : 1u) << c.a << c.b;
        if (!c.paths.empty()) {
            EXPECT_EQ(strings(sent[0].paths), c.paths);
            EXPECT_EQ(strings(sent[0].texts), (std::vector<std::string>{"prop"}));
        }
        // Holds in all three cases, including the one that sent nothing. The menu is looked up
        // again after the commit.
        EXPECT_STREQ(menu().get_tag().get_data(), "prop");
    }
    // The field commits the same way: typing what every item holds sends nothing.
    set("kind", "crowd", "crowd");
    show({assets[0], assets[1]});
    commands().clear_calls();
    field().set_text("crowd");
    field().on_value_changed();
    EXPECT_TRUE(set_values().empty());
    field().set_text("hero");
    field().on_value_changed();
    ASSERT_EQ(set_values().size(), 1u);
    EXPECT_EQ(strings(set_values()[0].paths),
              (std::vector<std::string>{path_of(assets[0], "kind[0]"), path_of(assets[1], "kind[0]")}));
    // Enter unifies a mixed row, a focus-out does not.
    set("kind", "prop", "hero");
    show({assets[0], assets[1]});
    commands().clear_calls();
    field().on_value_validate(GuiLineEdit::VALIDATION_FOCUS_OUT);
    EXPECT_TRUE(set_values().empty());
    field().on_value_validate(GuiLineEdit::VALIDATION_KEY_ENTER);
    ASSERT_EQ(set_values().size(), 1u);
    // The mixed field shows the last asset's "hero", so only the first asset, which holds "prop",
    // is written.
    EXPECT_EQ(strings(set_values()[0].paths), (std::vector<std::string>{path_of(assets[0], "kind[0]")}));
}

TEST_F(AEAttrTagTest, TheFieldTakesTheCandidatesWhenAsked)
{
    show({assets[0]});
    AEAttrTagField& f = field();
    // Changed after the field was built, so the new tags can appear only if the field asks for
    // them at the event.
    s_candidates = {"set", "fx"};
    // The sender (owned by the widget tree) stands for the field's own edit.
    GuiLineEdit& dummy = *new GuiLineEdit(f, 0, 0, 1, 1, "");
    f.on_canditates_popup_opening(dummy, GuiEvents::s_line_edit_candidates_popup_opening, nullptr);
    EXPECT_EQ(strings(f.get_values()), (std::vector<std::string>{"set", "fx"}));
    s_candidates = {"matte"};
    f.on_keypressed(dummy, GuiEvents::s_line_edit_key_pressed, nullptr);
    // A key press asks again as well. The new list replaces the old one: "set" and "fx" are gone.
    EXPECT_EQ(strings(f.get_values()), (std::vector<std::string>{"matte"}));
}

TEST_F(AEAttrTagTest, OnlyItsOwnAttributesDefinitionChangeRefillsTheMenu)
{
    // "fx" is not yet a candidate, so the menu starts with nothing selected. The later refill can
    // therefore be seen in the selection as well as in the entries.
    assets[0]->get_attribute("role")->set_string("fx");
    show({assets[0]});
    AEAttrTagMenu& m = menu();
    s_candidates = {"fx", "hero"};
    const char* changed = "EVT_ID_APPLICATION_TAG_DEFINITION_CHANGED";
    // "kind" belongs to the same asset and uses the same callback, but the menu edits "role". It
    // must keep its old entries although the candidates have already changed.
    app().raise_event(EventObject::EventInfo(changed, assets[0]->get_attribute("kind")));
    EXPECT_EQ(items(m), (std::vector<std::string>{"hero", "crowd", "prop"}));
    EXPECT_EQ(m.get_selected_item_index(), -1);
    app().raise_event(EventObject::EventInfo(changed, assets[0]->get_attribute("role")));
    EXPECT_EQ(items(m), (std::vector<std::string>{"fx", "hero"}));
    // The held "fx" is found in the refilled list, and the selection moves from -1 to 0.
    EXPECT_EQ(m.get_selected_item_index(), 0);
    // A read-only row lists its attribute's candidates, once each however often told.
    assets[0]->get_attribute("role")->set_locked(true);
    show({assets[0]});
    // With the only attribute locked there is no modifiable one to ask, so the candidates have to
    // come from the row's read-only attribute.
    ASSERT_TRUE(row("role").get_modifiable_attrs().is_empty());
    // Told twice on purpose: the callback appends, so a refill that did not start from an empty
    // list would show four entries or more instead of two.
    for (int i = 0; i < 2; ++i) app().raise_event(EventObject::EventInfo(changed, assets[0]->get_attribute("role")));
    EXPECT_EQ(items(menu()), (std::vector<std::string>{"fx", "hero"}));
    EXPECT_EQ(menu().get_selected_item_index(), 0);
}

}  // namespace
