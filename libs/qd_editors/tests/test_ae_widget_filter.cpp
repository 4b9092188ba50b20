// The panel's attribute name filter and the stored group open states.
#include "ae_test_support.h"

#include <string>
#include <vector>

#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_value.h"

namespace {

// Each test starts with one Lamp object whose six attributes sit in three groups: three in shape,
// two in display, one in light. The counts in the tables below are taken from those six.
class AEFilterTest : public AETest {
protected:
    void SetUp() override
    {
        AETest::SetUp();
        ASSERT_TRUE(read("class \"Lamp\" {\n"
                         "  attribute_group \"shape\" { distance \"radius\" double \"radial_bias\" long \"segments\" }\n"
                         "  attribute_group \"display\" { bool \"visible\" double \"display_radius\" }\n"
                         "  attribute_group \"light\" { double \"power\" }\n"
                         "}"));
        lamp = add("lamp", "Lamp");
    }
    // Per group: "title[hidden header][closed]: shown rows".
    std::vector<std::string> visible() const
    {
        std::vector<std::string> out;
        for (unsigned int g = 0; g < panel->get_groups().get_count(); ++g) {
            const AEAttrGroup& group = *panel->get_groups()[g];
            // The item index is looked up rather than taken from g, because the name panel, when
            // shown, is an item of the panel too and the two numberings then differ.
            const int item = panel->find_item(group);
            std::string text = group.get_group_name().get_data();
            if (!panel->is_item_header_shown(unsigned(item))) text += " nohead";
            if (!panel->is_item_opened(unsigned(item))) text += " closed";
            text += ":";
            // Filtered rows stay in their group and are only flagged, so the field count still
            // includes them and each row's flag has to be tested.
            for (unsigned int r = 0; r < group.get_field_count(); ++r)
                if (!group.get_field(r)->is_hidden_by_filter())
                    text += std::string(" ") + group.get_field(r)->get_attr()->get_name().get_data();
            out.push_back(text);
        }
        return out;
    }
    OfObject* lamp = nullptr;
};

TEST_F(AEFilterTest, FilterTable)
{
    struct Case {
        const char* filter;
        std::vector<std::string> shown;
        unsigned int count;
    };
    const std::vector<std::string> all = {"shape: radius radial_bias segments", "display: visible display_radius",
                                          "light: power"};
    // Blank text and a lone star count as no filter. Words are alternatives, and a word found in a
    // group's name keeps the whole group: "Display" keeps "visible" too, and "Display seg" adds
    // "segments" to those two rows, which makes 3. "rad" finds radius, radial_bias and
    // display_radius, also 3. A group left without rows is closed and loses its header.
    const Case cases[] = {
        {"", all, 6},
        {"   ", all, 6},
        {"*", all, 6},
        {"rad", {"shape: radius radial_bias", "display: display_radius", "light nohead closed:"}, 3},
        {"Display", {"shape nohead closed:", "display: visible display_radius", "light nohead closed:"}, 2},
        {"Display seg", {"shape: segments", "display: visible display_radius", "light nohead closed:"}, 3},
        {"  pow  ", {"shape nohead closed:", "display nohead closed:", "light: power"}, 1},
        {"nothing", {"shape nohead closed:", "display nohead closed:", "light nohead closed:"}, 0},
    };
    for (const bool name_panel : {false, true}) {
        panel->show_name_panel(name_panel);
        show({lamp});
        // Three groups, plus the name panel when it is on.
        ASSERT_EQ(panel->get_count(), name_panel ? 4u : 3u);
        for (const Case& c : cases) {
            // The cases run one after another on the same panel with no rebuild between them, so
            // each filter also has to undo what the one before it hid and closed.
            panel->set_attribute_name_filter(c.filter);
            EXPECT_EQ(visible(), c.shown) << "'" << c.filter << "'";
            EXPECT_EQ(panel->get_attributes_total_count(), c.count) << "'" << c.filter << "'";
        }
        // Back to empty: every group opens with its header again.
        panel->set_attribute_name_filter("");
        EXPECT_EQ(visible(), all);
    }
}

// Words are lower case; names are matched whatever their case, a word as
// long as a name or longer included.
TEST_F(AEFilterTest, AttributeNamesMatchWhateverTheirCase)
{
    ASSERT_TRUE(read("class \"Cased\" {\n"
                     "  attribute_group \"sizes\" { double \"Radius_Outer\" double \"innerRADIUS\" double \"Rad\" }\n"
                     "}"));
    OfObject* cased = add("cased", "Cased");
    show({cased});
    struct Case {
        const char* filter;
        const char* shown;
        unsigned int count;
    };
    // A word may match anywhere in the name, also across an underscore as "s_o" does in
    // Radius_Outer. In "radi nner" both words find innerRADIUS, which still counts once, so the
    // total is 2. "innerradius_" is one character longer than the name it resembles and must
    // simply fail to match.
    const Case cases[] = {
        {"radius", "sizes: Radius_Outer innerRADIUS", 2},
        {"rad", "sizes: Radius_Outer innerRADIUS Rad", 3},
        {"s_o", "sizes: Radius_Outer", 1},
        {"radi nner", "sizes: Radius_Outer innerRADIUS", 2},
        {"radx", "sizes nohead closed:", 0},
        {"rad_", "sizes nohead closed:", 0},
        {"innerradius_", "sizes nohead closed:", 0},
    };
    for (const Case& c : cases) {
        panel->set_attribute_name_filter(c.filter);
        EXPECT_EQ(visible(), std::vector<std::string>{c.shown}) << "'" << c.filter << "'";
        EXPECT_EQ(panel->get_attributes_total_count(), c.count) << "'" << c.filter << "'";
    }
}

TEST_F(AEFilterTest, StickyGroupsAreFilteredByTheirNamesAndLabels)
{
    OfClass& cls = lamp->get_class();
    AEWidget::StickyGroup sizes, bin;
    sizes.name = "sizes";
    // Sticky groups list prototypes, not the lamp's own attributes, and the label below is keyed
    // by the same prototype.
    sizes.attributes.add(cls.get_attribute("radius")->get_proto());
    sizes.attributes.add(cls.get_attribute("segments")->get_proto());
    sizes.labels.set(cls.get_attribute("radius")->get_proto(), "Extent");
    bin.name = "__bin__";
    bin.attributes.add(cls.get_attribute("power")->get_proto());
    CoreVector<AEWidget::StickyGroup*> groups;
    groups.add(&bin);
    groups.add(&sizes);
    panel->set_sticky_filter(&groups, "p");
    show({lamp});
    struct Case {
        const char* filter;
        std::vector<std::string> shown;
        unsigned int count;
    };
    // A label takes the place of the attribute's name for matching: "ext" finds radius through
    // "Extent", while "radius" finds nothing. The bin's title carries the prefix "p" and its
    // header stays hidden even when its rows are shown. "Sizes" matches the group's name and so
    // keeps both of its rows.
    const Case cases[] = {
        {"", {"p__bin__ nohead: power", "sizes: radius segments"}, 3},
        {"ext", {"p__bin__ nohead closed:", "sizes: radius"}, 1},
        {"radius", {"p__bin__ nohead closed:", "sizes nohead closed:"}, 0},
        {"pow", {"p__bin__ nohead: power", "sizes nohead closed:"}, 1},
        {"Sizes", {"p__bin__ nohead closed:", "sizes: radius segments"}, 2},
    };
    for (const Case& c : cases) {
        panel->set_attribute_name_filter(c.filter);
        EXPECT_EQ(visible(), c.shown) << "'" << c.filter << "'";
        EXPECT_EQ(panel->get_attributes_total_count(), c.count) << "'" << c.filter << "'";
    }
    // The panel was given pointers to groups that are locals of this test, so the sticky filter is
    // taken off before they go out of scope.
    panel->set_sticky_filter(nullptr, "");
}

TEST_F(AEFilterTest, FilterClosingGroupsIsStoredAndSettingsRoundTrip)
{
    show({lamp});
    // Only light has a match, so the filter closes shape and display, and that is written to the
    // stored states. The states are keyed by the capitalised group name.
    panel->set_attribute_name_filter("power");
    EXPECT_FALSE(*panel->get_group_status().get("Shape"));
    EXPECT_TRUE(*panel->get_group_status().get("Light"));
    // Shape is opened and display closed by hand, so the saved states differ from what the filter
    // alone left behind.
    panel->open_item(0, true);
    panel->open_item(1, false);

    ParserGroup saved;
    panel->save_settings(saved);
    ASSERT_EQ(saved.get_entry_count(), 1u);
    const ParserEntry& entry = *saved.get_entry(0u);
    EXPECT_STREQ(entry.get_name().get_data(), "attribute_groups");
    // Three groups, each stored as a name followed by its state.
    ASSERT_EQ(entry.get_value_count(), 6u);

    AEWidget* later = new AEWidget(*window, 0, 0, 600, 500);
    // With this off the new panel starts without states, so the three checked below can only come
    // from the loaded settings.
    later->set_use_existing_ae_group_status(false);
    EXPECT_EQ(later->get_group_status().get_count(), 0u);
    later->load_settings(saved);
    const CoreHashTable<CoreString, bool>& states = later->get_group_status();
    ASSERT_EQ(states.get_count(), 3u);
    EXPECT_TRUE(*states.get("Shape"));
    EXPECT_FALSE(*states.get("Display"));
    EXPECT_TRUE(*states.get("Light"));
    later->destroy();
}

TEST_F(AEFilterTest, LoadingSkipsValuesThatDoNotPair)
{
    panel->set_use_existing_ae_group_status(false);
    ParserGroup settings;
    // Read in pairs: "A" yes and "C" no are kept, "B" is dropped because 1 is not a boolean, and
    // "D" has no partner. Dropping "B" must not shift the pairs after it.
    settings.set_text("attribute_groups \"A\" yes \"B\" 1 \"C\" no \"D\"", default_parser_serial_version, nullptr);
    builds = 0;
    panel->load_settings(settings);
    const CoreHashTable<CoreString, bool>& states = panel->get_group_status();
    EXPECT_EQ(states.get_count(), 2u);
    ASSERT_TRUE(states.get("A") && states.get("C"));
    EXPECT_TRUE(*states.get("A"));
    EXPECT_FALSE(*states.get("C"));
    // This tests the returned pointer, not a state: "B" has to be absent, which is different from
    // being stored as closed.
    EXPECT_FALSE(states.get("B"));
    // Loading asks for a rebuild, also without the entry.
    EXPECT_TRUE(panel->is_ask_rebuild());
    // The build uses up the pending request, so the one expected below has to come from the second
    // load.
    update();
    ParserGroup empty;
    panel->load_settings(empty);
    EXPECT_TRUE(panel->is_ask_rebuild());
    // Settings without the entry leave the states loaded earlier in place.
    EXPECT_EQ(panel->get_group_status().get_count(), 2u);
}

}  // namespace
