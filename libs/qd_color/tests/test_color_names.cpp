// Colour-space names, indexes, display views and legacy names.
#include "color_fixture.h"

namespace {

// Families; two display views that read the same label ("Main.Raw.x").
const char* const s_families = R"(ocio_profile_version: 1
search_path: ""
roles:
  scene_linear: lin
displays:
  Main:
    - !<View> {name: Log, colorspace: log}
    - !<View> {name: Raw, colorspace: lin}
    - !<View> {name: Raw.x, colorspace: wide}
  Main.Raw:
    - !<View> {name: x, colorspace: lin}
  Other:
    - !<View> {name: Wide, colorspace: wide}
colorspaces:
  - !<ColorSpace> {name: lin, family: ""}
  - !<ColorSpace> {name: log, family: Film, to_reference: !<LogTransform> {base: 10, direction: inverse}}
  - !<ColorSpace> {name: Log2, family: Plate}
  - !<ColorSpace> {name: wide, family: Plate}
)";

}  // namespace

// Index lookup compares just the part after the family separator and ignores case, so
// "Orvanta|sRGB" and "Other|SRGB" both give 0. Full names and display views, checked further down,
// depend on exact case.
TEST_F(ColorTest, ColourSpaceIndexesIgnoreCaseAndFamily)
{
    ColorIOManager& m = start();
    const struct {
        const char* name;
        unsigned int index;
    } cases[] = {{"srgb", 0},      {"Orvanta|sRGB", 0}, {"Other|SRGB", 0}, {"Cineon", 1},
                 {"linear", 2},    {"LINEAR", 2},       {"nothing", 0xFFFFFFFFu}, {"", 0xFFFFFFFFu}};
    for (const auto& c : cases) EXPECT_EQ(m.get_color_space_index(c.name), c.index) << c.name;
    // The built-in table has three spaces, so 3 is one past the end. That index and the not-found
    // value 0xFFFFFFFF both give an empty name, so the result of a failed lookup can be passed on
    // here.
    const struct {
        unsigned int index;
        const char* name;
    } names[] = {{0, "Orvanta|sRGB"}, {2, "Orvanta|linear"}, {3, ""}, {0xFFFFFFFFu, ""}};
    for (const auto& n : names) EXPECT_EQ(m.get_color_space_name(n.index), n.name) << n.index;
    EXPECT_EQ(m.get_full_color_space_name("Cineon"), "Orvanta|Cineon");
    // This spelling matches no space, and the name comes back unchanged rather than empty.
    EXPECT_EQ(m.get_full_color_space_name("cineon"), "cineon");
    EXPECT_EQ(m.get_color_space_enum_separator(), '|');
    EXPECT_TRUE(m.color_space_exists("Orvanta|sRGB"));
    // The existence check wants the family as well, although the index lookup accepts the bare
    // name.
    EXPECT_FALSE(m.color_space_exists("sRGB"));
    EXPECT_TRUE(m.display_view_exists("Orvanta.Cineon"));
    EXPECT_FALSE(m.display_view_exists("Orvanta.cineon"));
    EXPECT_EQ(m.get_color_space_from_display_view("Orvanta.Cineon"), "Orvanta|Cineon");
    EXPECT_EQ(m.get_color_space_from_display_view("Nowhere.x"), "Nowhere.x");
    CoreString display, view;
    EXPECT_TRUE(m.get_display_view("Orvanta.linear", display, view));
    EXPECT_EQ(display, "Orvanta");
    EXPECT_EQ(view, "linear");
    // A known display with an unknown view is enough to fail. The default lookup that follows must
    // set both strings again, so the last check does not rest on what this call leaves in them.
    EXPECT_FALSE(m.get_display_view("Orvanta.nothing", display, view));
    EXPECT_TRUE(m.get_default_display_view(display, view));
    EXPECT_EQ(display + "." + view, "Orvanta.sRGB");
}

TEST_F(ColorTest, AFileConfigurationNamesFamiliesDuplicatesAndViews)
{
    const CoreString path = fixture("families.ocio", s_families);
    ColorIOManager& m = start();
    m_app->set_use_ocio_config_file(true);
    m_app->set_ocio_config_file(path);
    // Clearing after start() means problems() below can report only what the switch to the file
    // logs.
    m_log->clear();
    m.use_file_config(true);
    // The label value is one more than the index: log has 2 here but index 1 below. A space with
    // an empty family, such as lin, gets no separator in its label.
    EXPECT_EQ(labels("color_space"), (std::vector<std::string>{"lin=1", "Film|log=2", "Plate|Log2=3", "Plate|wide=4"}));
    // The view transform values are colour-space label indexes.
    EXPECT_EQ(labels("view_transform"), (std::vector<std::string>{"Main.Log=1", "Main.Raw=0", "Main.Raw.x=3", "Other.Wide=3"}));
    // View "Raw.x" of display "Main" and view "x" of display "Main.Raw" both join to "Main.Raw.x".
    // The first one stays, as its value 3 (wide) above shows; the second would have given 0 (lin).
    EXPECT_EQ(problems(), (std::vector<std::string>{
                              "Color Management: duplicate view transform 'Main.Raw.x' is already defined in the current "
                              "configuration.\n"}));
    // The last label that matches wins the index; the first gives the full name.
    EXPECT_EQ(m.get_color_space_index("log"), 1u);
    // Names are compared whole: "log" does not find Log2, and "log2" finds it whatever its case.
    EXPECT_EQ(m.get_color_space_index("Plate|log2"), 2u);
    EXPECT_EQ(m.get_full_color_space_name("wide"), "Plate|wide");
    EXPECT_EQ(m.get_full_color_space_name("lin"), "lin");
    // The default is the first view of the first display in the file.
    EXPECT_EQ(m.get_default_display_view(), "Main.Log");
    EXPECT_EQ(m.get_color_space_from_display_view("Other.Wide"), "Plate|wide");

    // Legacy display colour spaces find the view that shows them.
    const struct {
        const char* name;
        const char* view;
    } legacy[] = {{"Plate|wide", "Main.Raw.x"}, {"Film|log", "Main.Log"}, {"lin", "Main.Raw"}, {"none", ""},
                  {"Orvanta|sRGB", ""}, {"linear", "Orvanta.linear"}};
    // Where several views show one space the first is returned: wide appears in Main.Raw.x and
    // Other.Wide. "Orvanta|sRGB" is not in this file and gives nothing, whereas plain "linear"
    // gives the built-in view even though the file does not define it.
    for (const auto& l : legacy)
        EXPECT_EQ(m.convert_legacy_preferences_display_color_space_to_display_view(l.name), l.view) << l.name;
    // The widget conversion finds nothing while a file configuration is in use; the next test gets
    // "Orvanta.sRGB" for the same name.
    EXPECT_EQ(m.convert_legacy_widget_display_color_space_to_display_view("sRGB"), "");
}

TEST_F(ColorTest, LegacyBuiltInNamesConvertToFullNames)
{
    ColorIOManager& m = start();
    const struct {
        const char* name;
        bool legacy;
        const char* converted;
    } cases[] = {{"linear", true, "Orvanta|linear"},   {"sRGB", true, "Orvanta|sRGB"},  {"Cineon", true, "Orvanta|Cineon"},
                 {"Film|Cineon", true, "Orvanta|Cineon"}, {"Film|rec709", false, ""},      {"Film|linear", false, ""},
                 {"srgb", false, ""},                     {"", false, ""}};
    // Both methods must agree, with a converted name exactly where the check says true. Case
    // matters ("srgb" fails), and the family "Film" is accepted for Cineon but not for linear.
    for (const auto& c : cases) {
        EXPECT_EQ(m.is_legacy_builtin_color_space(c.name), c.legacy) << c.name;
        EXPECT_EQ(m.convert_legacy_builtin_color_space(c.name), c.converted) << c.name;
    }
    const struct {
        const char* name;
        const char* view;
    } displays[] = {{"linear", "Orvanta.linear"}, {"Orvanta|sRGB", "Orvanta.sRGB"}, {"Film|Cineon", ""},
                    {"Orvanta|Cineon", "Orvanta.Cineon"}, {"sRGB", ""}};
    // A bare name works here for linear only; sRGB needs its "Orvanta" family.
    for (const auto& d : displays)
        EXPECT_EQ(m.convert_legacy_preferences_display_color_space_to_display_view(d.name), d.view) << d.name;
    EXPECT_EQ(m.convert_legacy_widget_display_color_space_to_display_view("sRGB"), "Orvanta.sRGB");
    EXPECT_EQ(m.convert_legacy_widget_display_color_space_to_display_view("nothing"), "");
}

// With a null application the name lists still hold one default each, but there is no
// configuration behind them. Lookups therefore fail even for "linear", which the list itself
// offers, and no event is sent.
TEST_F(ColorTest, WithoutApplicationTheNamesAreTheDefaults)
{
    ASSERT_TRUE(ColorIOManager::static_init(nullptr));
    ColorIOManager& m = manager();
    EXPECT_EQ(strings(m.get_color_space_names()), (std::vector<std::string>{"linear"}));
    EXPECT_EQ(strings(m.get_display_view_names()), (std::vector<std::string>{"default.linear"}));
    EXPECT_TRUE(m.get_CDL_names().is_empty());
    EXPECT_FALSE(m.get_config());
    EXPECT_EQ(m.get_color_space_index("linear"), 0xFFFFFFFFu);
    EXPECT_EQ(m.get_color_space_name(0), "");
    EXPECT_EQ(m.get_full_color_space_name("linear"), "linear");
    EXPECT_FALSE(m.color_space_exists("linear"));
    EXPECT_EQ(m.get_CDL_index("No CDL"), 0xFFFFFFFFu);
    EXPECT_EQ(m.convert_legacy_preferences_display_color_space_to_display_view("linear"), "");
    EXPECT_TRUE(m_events->take().empty());
}
