// Sticky presets read from files in a temporary folder.
#include "ae_options_test_support.h"

namespace {

// The classes form a chain, Shape, Disc, Cone, and each adds attributes of its own. "size"
// therefore exists in all three, which lets the tests tell a match on one class from a match on
// its descendants.
class AEPresetsTest : public AEOptionsTest {
protected:
    void SetUp() override
    {
        AEOptionsTest::SetUp();
        OfClassFactory& classes = factory().get_classes();
        ASSERT_TRUE(read("class \"Shape\" { attribute_group \"shape\" { double \"size\" double \"tint\" } }"));
        ASSERT_TRUE(read("class \"Disc\" \"Shape\" { attribute_group \"disc\" { long \"sides\" } }"));
        ASSERT_TRUE(read("class \"Cone\" \"Disc\" { attribute_group \"cone\" { double \"tip\" } }"));
        // The pattern tests depend on Cone deriving from Shape through Disc, so a broken chain
        // stops the setup here.
        ASSERT_TRUE(classes.exists("Cone") && classes.exists("Cone")->is_kindof("Shape"));
    }
    // Each call writes the body to the same file name and loads it, and a valid file replaces the
    // presets of the one before.
    void load(const std::string& body)
    {
        Access::load_presets(*options, write("presets.txt", body));
    }
    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (auto* p : Access::presets(*options)) out.push_back(p->name.get_data());
        return out;
    }
    // Returns null for an unknown name. groups() turns that into an empty list, so an empty list
    // alone does not tell a missing preset from one without groups; names() does.
    AEWidgetWithOptions::StickyPreset* preset(const char* name)
    {
        for (auto* p : Access::presets(*options))
            if (p->name == name) return p;
        return nullptr;
    }
    // Each group as "name: Class.attr ..." (the prototypes' classes), then
    // "[label]" and "{tooltip}" where set, and " closed" when not expanded.
    std::vector<std::string> groups(const char* name)
    {
        std::vector<std::string> out;
        AEWidgetWithOptions::StickyPreset* p = preset(name);
        if (!p) return out;
        for (unsigned int g = 0; g < p->groups.get_count(); ++g) {
            const AEWidget::StickyGroup& group = *p->groups[g];
            std::string text = std::string(group.name.get_data()) + (group.expanded ? "" : " closed") + ":";
            for (uint32_t a = 0; a < group.attributes.get_count(); ++a) {
                // The class is read from the object that owns the prototype, so Shape.size and
                // Disc.size stay distinct although the attribute's name is the same.
                OfAttr* attr = group.attributes[a];
                text += std::string(" ") + attr->get_parent_object()->get_class_name().get_data() + "." +
                        attr->get_name().get_data();
                if (const CoreString* label = group.labels.get(attr)) text += std::string("[") + label->get_data() + "]";
                if (const CoreString* tip = group.tooltips.get(attr)) text += std::string("{") + tip->get_data() + "}";
            }
            out.push_back(text);
        }
        return out;
    }
};

TEST_F(AEPresetsTest, PresetsTheirGroupsAndTheMenu)
{
    load("AttributeEditor_presets {\n"
         "  preset \"look\" {\n"
         "    attr_group \"first\" { attr \"Shape.size\" expanded no expanded yes }\n"
         "    attr \"Disc.sides\" { label \"Edges\" tooltip \"how many\" }\n"
         "    attrs \"Cone.tip.extra\" \"nodot\" \"Nothing.size\"\n"
         "    attr_group \"second\" { attr \"Shape.tint\" { label \"A\" } attr \"Shape.tint\" { label \"B\" } expanded no }\n"
         "  }\n"
         "  preset \"empty\" { attrs \"Nothing*.size\" }\n"
         "  preset \"dup\" { attr \"Shape.size\" }\n"
         "  preset \"dup\" { attr \"Shape.tint\" }\n"
         "}\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"look", "empty", "dup"}));
    // Attributes written outside a group go to "__bin__", which comes first although "first"
    // stands earlier in the file. "Cone.tip.extra" is taken as Cone.tip, and "nodot" and
    // "Nothing.size" add nothing. When something is repeated the last one counts: "first" ends up
    // expanded, and Shape.tint is listed once with label "B".
    EXPECT_EQ(groups("look"), (std::vector<std::string>{"__bin__: Disc.sides[Edges]{how many} Cone.tip", "first: Shape.size",
                                                        "second closed: Shape.tint[B]"}));
    // A preset whose attributes match no class has no groups, yet it keeps its place among the
    // names and in the menu.
    EXPECT_TRUE(groups("empty").empty());
    // The second "dup" replaces the content of the first instead of adding to it, and the name is
    // listed once.
    EXPECT_EQ(groups("dup"), (std::vector<std::string>{"__bin__: Shape.tint"}));
    // The presets are followed by an empty entry and "None"; the star marks the current choice.
    EXPECT_EQ(Access::menu(*options), (std::vector<std::string>{"look", "empty", "dup", "", "None*"}));
    EXPECT_STREQ(Access::current_preset(*options).get_data(), "None");
    EXPECT_FALSE(Access::preset_button(*options).get_value());
}

TEST_F(AEPresetsTest, ClassPatterns)
{
    struct Case {
        const char* pattern;
        std::vector<std::string> bin;
    };
    // A star at the end takes the class and those derived from it, by inheritance and not by
    // spelling: "Disc*" reaches Cone but not Shape. A star anywhere else matches nothing, as
    // "Sha*pe" and "Shape*Disc*" show.
    const Case cases[] = {
        {"Shape", {"__bin__: Shape.size"}},
        {"Shape*", {"__bin__: Shape.size Disc.size Cone.size"}},
        {"Disc*", {"__bin__: Disc.size Cone.size"}},
        {"Nothing*", {}},
        {"Sha*pe", {}},
        {"Shape*Disc*", {}},
        {"*", {"__bin__: Shape.size Disc.size Cone.size"}},
    };
    for (const Case& c : cases) {
        load(std::string("AttributeEditor_presets { preset \"p\" { attr \"") + c.pattern + ".size\" } }");
        std::vector<std::string> got = groups("p");
        if (std::string(c.pattern) == "*") {
            // Every class: the order is the factory's, the set is what counts.
            ASSERT_EQ(got.size(), 1u);
            for (const char* part : {"Shape.size", "Disc.size", "Cone.size"})
                EXPECT_NE(got[0].find(part), std::string::npos) << got[0];
            continue;
        }
        EXPECT_EQ(got, c.bin) << c.pattern;
    }
}

TEST_F(AEPresetsTest, MalformedEntriesWarnAndTheRestLoads)
{
    CoreLogCapture log(2);
    load("AttributeEditor_presets {\n"
         "  other 1\n"
         "  preset \"only name\"\n"
         "  preset \"p\" {\n"
         "    attr 3\n"
         "    attr \"Shape.size\" \"extra\"\n"
         "    attr \"Shape.size\" \"x\" \"y\"\n"
         "    attr_group \"g\" 1\n"
         "    attr_group \"h\" { attr { x 1 } attr 7 attr \"Shape.tint\" { label } expanded }\n"
         "  }\n"
         "}\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"p"}));
    // Shape.size is in the bin although each entry naming it was warned about, so a warning does
    // not always mean that the attribute is dropped. Group "g", which has a number where its body
    // belongs, is not created.
    EXPECT_EQ(groups("p"), (std::vector<std::string>{"__bin__: Shape.size", "h: Shape.tint"}));
    std::vector<std::string> warnings;
    for (const CoreString& t : log.get_texts(2)) warnings.push_back(t.get_data());
    // Entries are numbered from 1 within the block that holds them, so the count starts again in
    // "p" and in "h". Inside "h" the second and third entries, the number 7 and the label without
    // a value, give no warning; the bare "expanded" is the fourth.
    EXPECT_EQ(warnings, (std::vector<std::string>{"Syntax error on entry#1\n", "Syntax error on entry#2\n",
                                                  "Syntax error on preset 'p', entry#1\n",
                                                  "Syntax error on preset 'p', entry#2\n",
                                                  "Syntax error on preset 'p', entry#3\n",
                                                  "Syntax error on preset 'p', entry#4\n",
                                                  "Syntax error on preset 'p', group 'h' entry#1\n",
                                                  "Syntax error on preset 'p', group 'h' entry#4\n"}));
    // The capture holds nothing beyond the texts listed above.
    EXPECT_EQ(log.get_count(), warnings.size());
}

TEST_F(AEPresetsTest, FilesThatDoNotLoadChangeNothing)
{
    load("AttributeEditor_presets { preset \"keep\" { attr \"Shape.size\" } }");
    ASSERT_EQ(names(), (std::vector<std::string>{"keep"}));
    // A preset is made active first, so that the failed loads have a current choice and a sticky
    // mode to disturb.
    Access::choose(*options, preset("keep"));
    CoreLogCapture log(1);
    Access::load_presets(*options, temp.get_file("missing.txt"));
    load("SomethingElse { }");
    EXPECT_EQ(log.get_texts(1).size(), 1u);
    EXPECT_TRUE(log.contains(" is not a valid AttributeEditor preset file\n", 1));
    // The right name is not enough: with a number in place of a group the file is refused as well.
    load("AttributeEditor_presets 3");
    EXPECT_EQ(log.get_texts(1).size(), 2u);
    EXPECT_EQ(names(), (std::vector<std::string>{"keep"}));
    EXPECT_STREQ(Access::current_preset(*options).get_data(), "keep");
    EXPECT_TRUE(options->get_editor().is_in_sticky_mode());
    // An empty presets group clears them all.
    load("AttributeEditor_presets { }");
    EXPECT_TRUE(names().empty());
    // The active preset went with the others, so the editor leaves sticky mode.
    EXPECT_FALSE(options->get_editor().is_in_sticky_mode());
}

TEST_F(AEPresetsTest, ChoosingAPresetAndLoadingWhileItIsActive)
{
    OfObject* disc = add("disc", "Disc");
    show_options({disc});
    load("AttributeEditor_presets { preset \"a\" { attr_group \"g\" { attr \"Disc.sides\" } attr \"Shape.size\" } }");
    // A filter is put in place beforehand to show that choosing a preset empties the search field.
    Access::filter(*options).set_selection("side");
    options->refresh_attr_filter();
    Access::choose(*options, preset("a"));
    EXPECT_TRUE(Access::filter(*options).get_selection().is_empty());
    EXPECT_TRUE(Access::preset_button(*options).get_value());
    EXPECT_EQ(Access::menu(*options), (std::vector<std::string>{"a*", "", "None"}));
    update_options();
    // The preset's name is put before the bin's title only. Each row holds the prototype named in
    // the preset and then the disc's own attribute; Shape.size finds one because Disc derives from
    // Shape.
    EXPECT_EQ(layout(options->get_editor()), (std::vector<std::string>{"a__bin__: size=Shape_Proto+disc",
                                                                        "g: sides=Disc_Proto+disc"}));
    // The editor still holds the old groups until its next build; the filter
    // and the build read them safely.
    load("AttributeEditor_presets { preset \"b\" { attr \"Shape.tint\" } }");
    options->get_editor().set_attribute_name_filter("size");
    update_options();
    options->get_editor().set_attribute_name_filter("size");
    // The new file has no preset "a", so sticky mode ends; "b" does not take its place.
    EXPECT_FALSE(options->get_editor().is_in_sticky_mode());
    // Null stands for the "None" entry.
    Access::choose(*options, nullptr);
    EXPECT_STREQ(Access::current_preset(*options).get_data(), "None");
    EXPECT_FALSE(Access::preset_button(*options).get_value());
}

}  // namespace
