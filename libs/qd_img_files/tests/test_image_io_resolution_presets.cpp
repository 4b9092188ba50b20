/*
 * Checks how ImageIOResolutionPresetManager builds its preset list and the "resolution_preset"
 * enumeration derived from it. The list is either built in or read from a file, as two application
 * preferences decide; setting them makes the manager rebuild, with no further call from the test.
 * List and enumeration differ in length: categories are entries of the list, but in the
 * enumeration they appear as a prefix of the labels. The fixture creates the manager anew for each
 * test and counts its change events.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_img_files/image_io_resolution_preset_manager.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_enum.h"
#include "qd_of/of_vars.h"
#include "qd_of/testing/of_test_app.h"

using Manager = ImageIOResolutionPresetManager;

// Opens the manager's build_from_file and m_file to the tests. It stands outside the unnamed
// namespace because a class inside one is local to this source file and could not be named as a
// friend in a header.
class ImageIOResolutionPresetManagerTestAccess {
public:
    static bool build_from_file(Manager& m, const CoreString& path) { return m.build_from_file(path); }
    static const CoreVector<Manager::ResolutionPreset>& file_list(const Manager& m) { return m.m_file; }
};
using Access = ImageIOResolutionPresetManagerTestAccess;

namespace {

const char* const s_fallback = "Unable to load the specified resolution presets configuration file";

class ResolutionPresets : public CoreTempFolderTest {
protected:
    void SetUp() override
    {
        CoreTempFolderTest::SetUp();
        // The manager is a single shared instance tied to this fixture's m_app. It has to exist
        // before the event can be connected.
        ASSERT_TRUE(Manager::static_init(&m_app));
        m_manager = Manager::get_instance();
        m_manager->connect(*m_manager, CoreString(Manager::s_event_list_changed), &ResolutionPresets::on_changed,
                           this);
    }
    void TearDown() override
    {
        // The manager goes first, while m_app, which it was given by address, is still alive;
        // m_app is destroyed later with the fixture.
        Manager::destroy();
        CoreTempFolderTest::TearDown();
    }
    // The event takes a plain function, so the fixture travels as the untyped pointer passed to
    // connect and is cast back here.
    static void on_changed(Manager&, const CoreString&, void* self) { ++static_cast<ResolutionPresets*>(self)->m_changes; }

    CoreString presets_file(const std::string& name, const std::string& body)
    {
        const std::string path = temp_path(name);
        // The version line is put in front of each body, so the tests write just the entries.
        // EXPECT is used because ASSERT cannot return from a function that has a result.
        EXPECT_TRUE(write_file(path, "#Kelvaran_Serial_Version 1.2\n" + body));
        return CoreString(path.c_str());
    }
    void use_file(const CoreString& path)
    {
        // The path is set while the file is normally still off, which changes nothing; switching
        // it on afterwards then reads the new path.
        m_app.set_resolution_preset_config_file(path);
        m_app.set_use_resolution_preset_config_file(true);
    }
    const OfEnum& enumeration() const
    {
        const OfEnum* e = m_app.get_factory().get_enum(CoreString("resolution_preset"));
        EXPECT_NE(e, nullptr);
        return *e;
    }
    std::vector<std::pair<std::string, int>> labels() const
    {
        std::vector<std::pair<std::string, int>> out;
        const OfEnum& e = enumeration();
        // Pairs each label with its value. The value is the entry's index in the preset list, not
        // its position in the enumeration.
        for (unsigned int i = 0; i < e.get_value_count(); ++i) out.emplace_back(e.get_label(i).get_data(), e.get_value(i));
        return out;
    }

    OfTestApp m_app;
    Manager* m_manager = nullptr;
    int m_changes = 0;
};

}  // namespace

TEST_F(ResolutionPresets, BuiltInListAndItsEnumeration)
{
    // The 18 entries include the categories, which explains the 14 labels further down: 18 less 4
    // category rows. "Computer" is entry 1 and "Film" is entry 13.
    ASSERT_EQ(m_manager->get_presets_count(), 18u);
    const auto& list = m_manager->get_resolution_presets();
    EXPECT_EQ(str(list[0].name), "Custom");
    // "Custom" comes first in built-in and file lists alike. A width of -1 and an aspect ratio of
    // 0 stand for values that are not set.
    EXPECT_EQ(list[0].width, -1);
    EXPECT_EQ(list[0].aspect_ratio, 0.0f);
    EXPECT_TRUE(list[1].category);
    EXPECT_EQ(str(list[6].name), "NTSC  (720x486)");
    EXPECT_EQ(list[6].aspect_ratio, 0.9f);
    EXPECT_EQ(list[9].aspect_ratio, 1.4222f);
    EXPECT_EQ(list[17].width, 3656);
    // The lookup finds categories as well as presets.
    EXPECT_EQ(m_manager->get_preset_index(CoreString("Film")), 13u);
    EXPECT_EQ(m_manager->get_preset_index(CoreString("PAL (720x576)")), 8u);
    // Names are compared with regard to case, and a name that is not found gives 4294967295, the
    // largest 32-bit unsigned value, not an error.
    EXPECT_EQ(m_manager->get_preset_index(CoreString("pal (720x576)")), 4294967295u);
    EXPECT_EQ(str(m_manager->get_preset_name(2)), "VGA (640x480)");

    const auto l = labels();
    ASSERT_EQ(l.size(), 14u);
    EXPECT_EQ(l[0], std::make_pair(std::string("Custom"), 0));
    // VGA is the second label but carries the value 2, because the category at index 1 takes up a
    // place in the list and none here.
    EXPECT_EQ(l[1], std::make_pair(std::string("Computer|VGA (640x480)"), 2));
    EXPECT_EQ(l[13], std::make_pair(std::string("Film|4k cinemascope (3656x3112)"), 17));
    EXPECT_EQ(enumeration().get_separator(), '|');
    EXPECT_EQ(enumeration().get_invalid_value(), -1);
}

TEST_F(ResolutionPresets, FileListWithCategoriesDisplayNamesAndDefaults)
{
    // Covers a complete preset, one with no fields and a top-level entry that is not a group.
    const CoreString path = presets_file("presets.txt",
                                         "My_Category {\n"
                                         "  hd { display_name \"HD (1920x1080)\" aspect_ratio 1.5 width 1920 height 1080 }\n"
                                         "  bare { }\n"
                                         "}\n"
                                         "loose 3\n");
    CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
    use_file(path);
    EXPECT_FALSE(log.contains(s_fallback));
    const auto& list = m_manager->get_resolution_presets();
    // The four are "Custom", the category, "hd" and "bare". The entry "loose 3" is passed over
    // without spoiling the rest of the file.
    ASSERT_EQ(list.get_count(), 4u);
    EXPECT_EQ(str(list[0].name), "Custom");
    EXPECT_TRUE(list[1].category);
    // display_name replaces the entry's own name; "bare" has none and keeps its own.
    EXPECT_EQ(str(list[2].name), "HD (1920x1080)");
    EXPECT_EQ(list[2].aspect_ratio, 1.5f);
    EXPECT_EQ(list[2].height, 1080);
    EXPECT_EQ(str(list[3].name), "bare");
    EXPECT_EQ(list[3].width, -1);
    EXPECT_EQ(list[3].height, -1);
    EXPECT_EQ(list[3].aspect_ratio, 0.0f);
    const auto l = labels();
    ASSERT_EQ(l.size(), 3u);
    // The label shows the underscore of My_Category as a space.
    EXPECT_EQ(l[1], std::make_pair(std::string("My Category|HD (1920x1080)"), 2));
    EXPECT_EQ(l[2], std::make_pair(std::string("My Category|bare"), 3));
}

TEST_F(ResolutionPresets, FaultyFieldsAreSkippedWithAWarning)
{
    // Entries without a value or of another kind keep the defaults.
    const CoreString path = presets_file("faulty.txt",
                                         "Cat {\n"
                                         "  p { display_name 12 width \"wide\" height <empty> aspect_ratio \"x\" }\n"
                                         "}\n");
    CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
    use_file(path);
    const auto& list = m_manager->get_resolution_presets();
    ASSERT_EQ(list.get_count(), 3u);
    EXPECT_EQ(str(list[2].name), "p");
    EXPECT_EQ(list[2].width, -1);
    EXPECT_EQ(list[2].height, -1);
    EXPECT_EQ(list[2].aspect_ratio, 0.0f);
    // Each of the four faulty fields gives one warning: a number for display_name, strings for
    // width and aspect_ratio, and no value for height. The preset itself stays in the list under
    // its entry name.
    EXPECT_EQ(log.get_texts(CoreLogHandler::LEVEL_WARNING).size(), 4u);
    EXPECT_TRUE(log.contains("'width'", CoreLogHandler::LEVEL_WARNING));
}

TEST_F(ResolutionPresets, DuplicateLabelsWarnOnce)
{
    const CoreString path = presets_file("dup.txt", "Cat {\n  a { display_name \"Same\" }\n  b { display_name \"Same\" }\n}\n");
    CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
    use_file(path);
    // Both presets would get the label "Cat|Same", so the enumeration holds "Custom" and one of
    // them. The single warning is for the one left out.
    EXPECT_EQ(labels().size(), 2u);
    const auto warnings = log.get_texts(CoreLogHandler::LEVEL_WARNING);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(str(warnings[0]), "Duplicate resolution preset :'Cat|Same'' is already defined in the current configuration.\n");
}

TEST_F(ResolutionPresets, ANameEndsAtANulSoNamesThatShowTheSameAreDuplicates)
{
    static const char text[] = "Cat {\n  a { display_name \"Same\" }\n  b { display_name \"Same\0\0tail\" }\n}\n";
    // The length is passed explicitly because a string built from the bare pointer would end at
    // the first NUL. Subtracting 1 leaves out the terminator the compiler adds and keeps the two
    // NULs inside the name.
    const CoreString path = presets_file("nul.txt", std::string(text, sizeof text - 1));
    CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
    use_file(path);
    const auto got = labels();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].first, "Cat|Same");
    EXPECT_EQ(log.get_texts(CoreLogHandler::LEVEL_WARNING).size(), 1u);
}

TEST_F(ResolutionPresets, UnreadableFilesFallBackToTheBuiltInList)
{
    const struct {
        const char* name;
        const char* body;  // null: no file
    } cases[] = {{"missing.txt", nullptr}, {"novalue.txt", "Cat {\n  a { width 10 }\n}\nempty <empty>\n"}};
    for (const auto& c : cases) {
        const CoreString path = c.body ? presets_file(c.name, c.body) : CoreString(temp_path(c.name).c_str());
        // Switching the file off first puts the built-in list back, so that use_file triggers a
        // new read in each round. The event count is taken after this, so events from the switch
        // itself do not count.
        m_app.set_use_resolution_preset_config_file(false);
        const int before = m_changes;
        CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
        use_file(path);
        EXPECT_TRUE(log.contains(s_fallback, CoreLogHandler::LEVEL_WARNING)) << c.name;
        EXPECT_EQ(m_manager->get_presets_count(), 18u) << c.name;
        EXPECT_EQ(labels().size(), 14u) << c.name;
        EXPECT_GT(m_changes, before) << c.name;
    }
    // What was read before the entry without value stays in the file list.
    EXPECT_EQ(Access::file_list(*m_manager).get_count(), 3u);
}

TEST_F(ResolutionPresets, PathFromTheFrameworkVariable)
{
    // Empty preference and no variable: nothing is read.
    EXPECT_FALSE(Access::build_from_file(*m_manager, CoreString()));
    m_app.get_factory().get_classes().add_from_cid("class \"Generic\"");
    m_app.get_factory().init_vars();
    EXPECT_FALSE(Access::build_from_file(*m_manager, CoreString()));
    OfAttr* variable = m_app.get_factory().get_vars().add(OfVars::TYPE_CUSTOM, CoreString("QD_RESOLUTION_PRESET"),
                                                          OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE,
                                                          OfAttr::VISUAL_HINT_DEFAULT);
    ASSERT_NE(variable, nullptr);
    EXPECT_FALSE(Access::build_from_file(*m_manager, CoreString()));
    variable->set_string(presets_file("var.txt", "Cat {\n  a { width 10 }\n}\n"));
    EXPECT_TRUE(Access::build_from_file(*m_manager, CoreString()));
    // "Custom", "Cat" and "a", read through the path held by the variable.
    EXPECT_EQ(Access::file_list(*m_manager).get_count(), 3u);
}

TEST_F(ResolutionPresets, PreferencesSwitchAndReRead)
{
    const CoreString first = presets_file("one.txt", "A {\n  a { }\n}\n");
    use_file(first);
    // "Custom" is added to the two entries of the file, which makes 3; the second file has one
    // preset more and gives 4.
    EXPECT_EQ(m_manager->get_presets_count(), 3u);
    m_app.set_use_resolution_preset_config_file(false);
    EXPECT_EQ(m_manager->get_presets_count(), 18u);
    // A new path while the file is not in use changes nothing.
    const CoreString second = presets_file("two.txt", "B {\n  a { }\n  b { }\n}\n");
    m_app.set_resolution_preset_config_file(second);
    EXPECT_EQ(m_manager->get_presets_count(), 18u);
    m_app.set_use_resolution_preset_config_file(true);
    EXPECT_EQ(m_manager->get_presets_count(), 4u);
    // Label 0 is "Custom", so index 1 is the first preset of the second file. This shows that the
    // path set while the file was off is the one read now.
    EXPECT_EQ(labels()[1].first, "B|a");
}

TEST(ResolutionPresetsWithoutApp, DoNothing)
{
    // A manager made directly with a null application, not through static_init. init has to
    // refuse, and updating the path afterwards must leave the list empty.
    Manager manager(nullptr);
    EXPECT_FALSE(manager.init());
    EXPECT_EQ(manager.get_presets_count(), 0u);
    manager.update_file_config_path();
    EXPECT_EQ(manager.get_presets_count(), 0u);
}
