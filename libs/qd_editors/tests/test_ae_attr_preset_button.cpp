// The preset editor: labels, separators and enumeration sub-menus, the
// preset written by the chosen item's own index, the undefined label,
// value 0 shown whatever the value index, and the enumeration's changes.
#include "ae_value_test_support.h"

#include <string>
#include <vector>

#include "qd_editors/editors/ae_attr_preset_button.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_of/of_enum.h"

namespace {

// Two "Shader" objects carry the attributes under test. "model" and "backup" draw their items from
// one enumeration, while "finish" and the array "levels" use presets added to the attribute
// itself. Each test sets values, calls show() and then looks up the editor, which reads the shown
// state.
class AEAttrPresetTest : public AEValueTest {
protected:
    void SetUp() override
    {
        AEValueTest::SetUp();
        OfClass* cls = factory().get_classes().add("Shader", "", 0);
        models = factory().add_enum("models", 0);
        // Splits each label into a group and an item name, so "Diffuse|Lambert" is item "Lambert"
        // in group "Diffuse".
        models->set_separator('|');
        // The count is read before each add, so the labels get values 0 to 4. The two groups
        // alternate on purpose: an item's place in its sub-menu then differs from its index in the
        // whole list.
        for (const char* label : {"Diffuse|Lambert", "Glossy|Ward", "Diffuse|Oren", "Glossy|Phong", "Diffuse|Flat"})
            models->add_value(label, int(models->get_value_count()));
        // Two attributes on one enumeration, so that a single change to it has to reach two
        // editors.
        for (const char* name : {"model", "backup"})
            cls->add_attribute(name, OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_ENUM, "general")
                ->set_enum_type("models");
        OfAttr* finish = cls->add_attribute("finish", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE,
                                            OfAttr::VISUAL_HINT_DEFAULT, "general");
        OfAttr* levels = cls->add_attribute("levels", OfAttr::TYPE_LONG, OfAttr::CONTAINER_ARRAY,
                                            OfAttr::VISUAL_HINT_DEFAULT, "general");
        // Three presets give only two items, because the separator is not counted: item 1 is
        // "High", the preset at position 2.
        for (OfAttr* a : {finish, levels}) {
            a->add_preset("Low", "1", nullptr);
            a->add_preset("Others", "separator", nullptr);
            a->add_preset("High", "8", nullptr);
        }
        for (const char* name : {"a", "b"}) shaders.push_back(add(name, "Shader"));
        // Two values per list, so that an editor can be opened for value index 1.
        for (OfObject* s : shaders) s->get_attribute("levels")->set_value_count(2, nullptr);
    }
    AEAttrPresetButton& list(const char* attr, const unsigned int& index = 0)
    {
        AEAttrPresetButton* b = editor<AEAttrPresetButton>(attr, index);
        if (!b) ADD_FAILURE() << "no preset editor " << attr;
        return *b;
    }
    static std::vector<std::string> names(const GuiListButton& b)
    {
        std::vector<std::string> out;
        for (unsigned int i = 0; i < b.get_item_count(); ++i) out.push_back(b.get_item_name(i).get_data());
        return out;
    }
    OfEnum* models = nullptr;
    // Order matters: with several objects shown, the last one supplies the displayed value and is
    // the one edited live.
    std::vector<OfObject*> shaders;
};

TEST_F(AEAttrPresetTest, ShownItemOrTheUndefinedLabel)
{
    // The raw text is stored with set_string. When no item matches it, the selected index is -1
    // and the label quotes that text in parentheses.
    struct Case {
        const char* attr;
        const char* raw;
        int selected;
        const char* label;
    };
    const Case cases[] = {
        {"finish", "8", 1, "High"},  // the separator is no item
        {"finish", "5", -1, "Undefined Value (5)"},
        {"model", "Glossy|Phong", 3, "Phong"},
        {"model", "Oren", 2, "Oren"},  // the part after the separator matches too
        {"model", "Matte", -1, "Undefined Value (Matte)"},
    };
    for (const Case& c : cases) {
        shaders[0]->get_attribute(c.attr)->set_string(c.raw);
        show({shaders[0]});
        AEAttrPresetButton& b = list(c.attr);
        EXPECT_EQ(b.get_selected_item_index(), c.selected) << c.raw;
        EXPECT_STREQ(b.get_selected_item_label().get_data(), c.label) << c.raw;
    }
}

TEST_F(AEAttrPresetTest, TheChosenItemWritesItsOwnPreset)
{
    show({shaders[0], shaders[1]});
    const std::vector<std::string> paths = {path_of(shaders[0], "finish"), path_of(shaders[1], "finish")};
    AEAttrPresetButton& b = list("finish");
    EXPECT_EQ(names(b), (std::vector<std::string>{"Low", "High"}));
    // After a separator: the third preset's value, not the value at the item's position.
    b.select_item_index(1);
    auto sent = set_values();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(strings(sent[0].paths), paths);
    EXPECT_EQ(strings(sent[0].texts), (std::vector<std::string>{"8"}));
    // The command carries the row as its data, which ties it to the row that issued it.
    EXPECT_EQ(sent[0].data, &row("finish"));
    for (OfObject* s : shaders) EXPECT_EQ(s->get_attribute("finish")->get_long(), 8);

    // Choosing the shown item again sends only while the items differ.
    commands().clear_calls();
    // Both objects hold 8 here, so there is nothing to send.
    list("finish").on_select_item_unchanged();
    EXPECT_TRUE(set_values().empty());
    // The values are now 1 and 8. The last object's 8 is on display, so choosing it again writes 8
    // to both and ends the mixed state.
    shaders[0]->get_attribute("finish")->set_long(1);
    ASSERT_TRUE(row("finish").is_value_mixed());
    list("finish").on_select_item_unchanged();
    sent = set_values();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(strings(sent[0].texts), (std::vector<std::string>{"8"}));  // the last item's, shown
    EXPECT_FALSE(row("finish").is_value_mixed());

    // Without commands only the last attribute changes, live.
    panel->set_issuing_command(false);
    show({shaders[0], shaders[1]});
    commands().clear_calls();
    list("finish").select_item_index(0);
    EXPECT_TRUE(commands().get_calls().empty());
    EXPECT_EQ(shaders[0]->get_attribute("finish")->get_long(), 8);
    EXPECT_EQ(shaders[1]->get_attribute("finish")->get_long(), 1);
}

TEST_F(AEAttrPresetTest, ValueZeroIsShownWhateverTheIndexAndTheCommitNamesTheIndex)
{
    OfAttr& levels = *shaders[0]->get_attribute("levels");
    levels.set_long(1, 0);
    levels.set_long(8, 1);
    show({shaders[0]});
    // Value 1 holds 8, yet the editor opened for it displays value 0, which is 1 and so "Low". The
    // write still has to go to levels[1].
    AEAttrPresetButton& second = list("levels", 1);
    EXPECT_STREQ(second.get_selected_item_name().get_data(), "Low");  // value 0's preset, not "High"
    second.select_item_index(1);
    const auto sent = set_values();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(strings(sent[0].paths), (std::vector<std::string>{path_of(shaders[0], "levels[1]")}));
}

TEST_F(AEAttrPresetTest, EnumerationGroupsBecomeSubMenusInPresetOrder)
{
    show({shaders[0]});
    AEAttrPresetButton& b = list("model");
    // The item list is flat and in enumeration order, with the group part dropped from the names.
    EXPECT_EQ(names(b), (std::vector<std::string>{"Lambert", "Ward", "Oren", "Phong", "Flat"}));
    // The menu as shown: each top entry with the entries of its sub-menu.
    std::vector<std::string> shown;
    MenuScript script(app(), *b.get_menu());
    // The first step waits until the menu is up; the second collects the entries and hides it
    // again.
    script.then([&] { return b.get_menu()->is_shown(); }).then([&] {
        for (GuiMenuItem* item : b.get_menu()->get_items()) {
            std::string text = item->get_name().get_data();
            if (item->is_sub_menu())
                for (GuiMenuItem* sub : item->get_menu()->get_items()) text += std::string(" ") + sub->get_name().get_data();
            shown.push_back(text);
        }
        b.get_menu()->hide();
        return true;
    });
    // Started before the menu opens, because its steps have to run during show_menu(): the checks
    // right after that call already read what they collected.
    script.start();
    b.show_menu();
    EXPECT_FALSE(script.failed());
    // Groups appear in the order of their first item, and items keep their enumeration order
    // inside: 0, 2, 4 under "Diffuse" and 1, 3 under "Glossy".
    EXPECT_EQ(shown, (std::vector<std::string>{"Diffuse Lambert Oren Flat", "Glossy Ward Phong"}));
    // Choosing "Oren" (item 2) writes its label.
    b.select_item_index(2);
    ASSERT_EQ(set_values().size(), 1u);
    EXPECT_EQ(strings(set_values()[0].texts), (std::vector<std::string>{"Diffuse|Oren"}));
}

TEST_F(AEAttrPresetTest, AnEnumerationChangeRebuildsEveryListOnIt)
{
    show({shaders[0]});
    // These pointers are taken before the enumeration changes and read again afterwards, so the
    // lists must be refilled in the same editor objects.
    AEAttrPresetButton* lists[] = {&list("model"), &list("backup")};
    for (AEAttrPresetButton* b : lists) EXPECT_EQ(b->get_enum(), models);
    EXPECT_EQ(list("finish").get_enum(), nullptr);
    // The value 7 leaves a gap after 4, but "Blinn" still becomes item 5: items follow the order
    // of adding, not the number.
    models->add_value("Glossy|Blinn", 7);
    for (AEAttrPresetButton* b : lists)
        EXPECT_EQ(names(*b), (std::vector<std::string>{"Lambert", "Ward", "Oren", "Phong", "Flat", "Blinn"}));
    EXPECT_EQ(names(list("finish")), (std::vector<std::string>{"Low", "High"}));
}

}  // namespace
