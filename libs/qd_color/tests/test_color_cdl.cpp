// Colour decision lists: the CDL configuration, custom and library CDLs,
// and the ASC CDL files.
#include "color_fixture.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {

using Cdl = ColorIOManager::ColorDecisionListDef;

// Builds one indented correction element. A null id leaves out the attribute and a null power
// leaves out the whole Power node, which is how a test makes an incomplete correction. Arguments
// are spliced in unescaped, so they must already be valid XML text.
std::string correction(const char* id, const char* slope, const char* offset = "0 0 0", const char* power = "1 1 1",
                       const char* saturation = "1")
{
    // The two leading spaces matter. Without an id the opening is "  <ColorCorrection>", exactly
    // 19 characters, and callers use substr(19) to cut it off and put their own root tag in front.
    // A change of indentation here breaks those fixtures.
    std::string text = "  <ColorCorrection";
    if (id) text += std::string(" id=\"") + id + "\"";
    text += ">\n    <SOPNode>\n      <Slope>" + std::string(slope) + "</Slope>\n      <Offset>" + offset + "</Offset>\n";
    if (power) text += std::string("      <Power>") + power + "</Power>\n";
    text += "    </SOPNode>\n    <SATNode><Saturation>" + std::string(saturation) + "</Saturation></SATNode>\n  </ColorCorrection>\n";
    return text;
}

// Joins the corrections in the given order under one root. The order counts, because some readers
// take the first correction and the library reader stops at the first incomplete one.
std::string collection(const std::vector<std::string>& corrections)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ColorCorrectionCollection xmlns=\"urn:ASC:CDL:v1.2\">\n";
    for (const auto& c : corrections) text += c;
    return text + "</ColorCorrectionCollection>\n";
}

// Sets one slope for all three channels. Offset, power and saturation keep the defaults of the
// type, so a test that needs others changes them on the returned record.
Cdl record(const char* name, const CoreString& file = CoreString(), const char* id = "", float slope = 1.0f)
{
    Cdl r;
    r.name = name;
    r.file = file;
    r.cdl_id = id;
    for (float& s : r.slope) s = slope;
    return r;
}

// The grade of a CDL: "No CDL" to the CDL's colour space.
float grade(const ColorIOManager& m, const char* cdl, float value)
{
    // Feeds a grey and returns red alone, which is enough only for CDLs that treat the three
    // channels alike. The CDL must be registered in the configuration, since OpenColorIO throws
    // for an unknown colour space.
    float rgb[3] = {value, value, value};
    m.get_CDL_config()->getProcessor("No CDL", cdl)->getDefaultCPUProcessor()->applyRGB(rgb);
    return rgb[0];
}

// Writes the 13 values in their stored order: name, file and id at 0 to 2, slope at 3 to 5, offset
// at 6 to 8, power at 9 to 11 and saturation at 12. The loader goes by position, so the order must
// not change.
ParserEntry* add_cdl_entry(ParserGroup& group, const Cdl& r)
{
    ParserEntry* e = group.add_entry("CDL");
    e->add_string(r.name);
    e->add_string(r.file);
    e->add_string(r.cdl_id);
    for (float v : r.slope) e->add_double(v);
    for (float v : r.offset) e->add_double(v);
    for (float v : r.power) e->add_double(v);
    e->add_double(r.saturation);
    return e;
}

// Gives the registered names only. The list from get_orvanta_color_decision_lists also holds
// records that were refused, so the tests check the two separately.
std::vector<std::string> cdl_names(const ColorIOManager& m)
{
    std::vector<std::string> out;
    for (const CoreString& s : m.get_CDL_names()) out.push_back(s.get_data());
    return out;
}

}  // namespace

TEST_F(ColorTest, StartUpHoldsTheNeutralCdl)
{
    ColorIOManager& m = start();
    // An assertion that stops the test, since the next line indexes the list.
    ASSERT_EQ(m.get_orvanta_color_decision_lists().get_count(), 1u);
    const Cdl& neutral = m.get_orvanta_color_decision_lists()[0];
    EXPECT_EQ(neutral.name, "No CDL");
    EXPECT_TRUE(neutral.builtin);
    EXPECT_EQ(m.get_default_CDL_name(), "No CDL");
    const ColorIOManager::ConstConfigPtr config = m.get_CDL_config();
    ASSERT_EQ(config->getNumViews("Orvanta"), 1);
    EXPECT_STREQ(config->getView("Orvanta", 0), "No CDL");
    EXPECT_STREQ(config->getDisplayViewColorSpaceName("Orvanta", "No CDL"), "No CDL");
    EXPECT_EQ(config->getMajorVersion(), 1u);
    EXPECT_EQ(m.get_CDL_index("No CDL"), 0u);
    // An unknown name gives the largest 32-bit value rather than 0, because 0 is the valid index
    // of "No CDL".
    EXPECT_EQ(m.get_CDL_index("unknown"), 0xFFFFFFFFu);
    EXPECT_EQ(m.get_CDL_name(0), "No CDL");
    EXPECT_EQ(m.get_CDL_name(1), "");
}

TEST_F(ColorTest, CustomCdlsComeFromTheirFilesOrTheirStoredValues)
{
    // The file's root is the correction itself, so the opening tag is written by hand and the
    // generated one is cut off with substr(19).
    const CoreString cc = fixture("warm.cc", "<ColorCorrection id=\"warm\">" + correction(nullptr, "2 2 2").substr(19));
    const std::string two = collection({correction("first", "1.5 1.5 1.5"), correction("second", "3 3 3")});
    const CoreString ccc = fixture("shots.ccc", two);
    const CoreString xml = fixture("shots.xml", two);
    // Both elements stay open, so the file exists but cannot be parsed. That is a different case
    // from a file that is absent.
    const CoreString bad = fixture("bad.cc", "<ColorCorrection><SOPNode>");
    ParserGroup group;
    // The stored slope 1.1 differs from the file's 2 on purpose: 0.25 grades to 0.5 and not to
    // 0.275, which proves that a readable file wins over the stored values.
    add_cdl_entry(group, record("from_file", cc, "", 1.1f));
    // Nothing writes gone.cc, so the stored slope applies: 0.25 * 1.25 = 0.3125.
    add_cdl_entry(group, record("stored", temp_path_string("gone.cc"), "", 1.25f));
    // With a file that is present but broken there is no fallback to the stored slope 4; the
    // record is refused.
    add_cdl_entry(group, record("unreadable", bad, "", 4.0f));
    add_cdl_entry(group, record("by_id", ccc, "second"));
    // The same text and id as the entry above, but under the .xml extension the id does not
    // select. The first correction's slope 1.5 applies and 0.25 becomes 0.375, where the .ccc file
    // gives 0.75 from the second.
    add_cdl_entry(group, record("xml_ext", xml, "second"));
    add_cdl_entry(group, record("FROM_FILE", CoreString(), "", 5.0f));
    // One value instead of 13. The entry makes no record, which is why the list below counts 7 and
    // not 8.
    group.add_entry("CDL")->add_string("too few");
    ParserEntry entry("color", ParserEntry::TYPE_IDENTIFIER, 0, 0);
    entry.add_group(new ParserGroup(group));

    ColorIOManager& m = start();
    // Start-up has its own messages and events; both are dropped so that the checks below see
    // those of load_config alone.
    m_log->clear();
    m_events->take();
    m.load_config(&entry);
    EXPECT_EQ(cdl_names(m), (std::vector<std::string>{"No CDL", "from_file", "stored", "by_id", "xml_ext"}));
    // Label numbers count registered CDLs, not records: "by_id" is 3 although the refused
    // "unreadable" stands before it in the list.
    EXPECT_EQ(labels("color_decision_list"),
              (std::vector<std::string>{"No CDL=0", "from_file=1", "stored=2", "by_id=3", "xml_ext=4"}));
    // "No CDL" and six loaded records. The two refused ones stay in the list, so they are not lost
    // from the stored settings view, but they have no name in the configuration.
    EXPECT_EQ(m.get_orvanta_color_decision_lists().get_count(), 7u);
    const struct {
        const char* cdl;
        float graded;
    } cases[] = {{"from_file", 0.5f}, {"stored", 0.3125f}, {"by_id", 0.75f}, {"xml_ext", 0.375f}};
    for (const auto& c : cases) EXPECT_NEAR(grade(m, c.cdl, 0.25f), c.graded, 1e-6) << c.cdl;
    const std::vector<std::string> messages = problems();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "Color Management: the custom CDL 'unreadable' has errors and was ignored.\n");
    // Only the first 16 characters are compared, the manager's own prefix; the rest is the
    // library's wording.
    EXPECT_EQ(messages[1].substr(0, 16), "OCIO exception: ");
    EXPECT_EQ(messages[2], "Color Management: the custom CDL 'FROM_FILE' was ignored: its name differs only by case from "
                           "'from_file'.\n");
    EXPECT_EQ(m_events->take(), (std::vector<std::string>{"lut", "cdl"}));
}

TEST_F(ColorTest, CdlsGradeAsTheStoredProjectsExpect)
{
    ColorIOManager& m = start();
    Cdl lift = record("lift");
    // With slope 1, the lift computes (value - 0.1) to the power 1.5. For 0.05 the base is -0.05,
    // which would give NaN without the clamp to 0; for 0.5 it is 0.4, giving about 0.253.
    for (float& p : lift.power) p = 1.5f;
    for (float& o : lift.offset) o = -0.1f;
    Cdl bright = record("bright", CoreString(), "", 4.0f);
    CoreVector<Cdl> list;
    list.add(lift);
    list.add(bright);
    m.set_orvanta_config(list);
    // A negative becomes 0 when the power is not 1; nothing clamps above 1.
    EXPECT_EQ(grade(m, "lift", 0.05f), 0.0f);
    EXPECT_NEAR(grade(m, "lift", 0.5f), std::pow(0.4f, 1.5f), 1e-6);
    EXPECT_NEAR(grade(m, "bright", 0.5f), 2.0f, 1e-6);
    // Power is 1 here, so the negative passes through: -0.1 * 4 = -0.4.
    EXPECT_NEAR(grade(m, "bright", -0.1f), -0.4f, 1e-6);
}

TEST_F(ColorTest, TheLibraryAddsItsCorrectionsOnceAndStopsAtAnIncompleteOne)
{
    const CoreString library = fixture("library.ccc", collection({correction("a", "1 1 1"), correction("b", "2 2 2"),
                                                                  correction("c", "0.5 0.5 0.5")}));
    ColorIOManager& m = start();
    // The preference is set before the update call, which reads the path from it.
    m_app->set_cdl_library_file(library);
    m.update_file_cdl_library_path();
    EXPECT_EQ(cdl_names(m), (std::vector<std::string>{"No CDL", "a", "b", "c"}));
    // The library keeps its own list of three, apart from the record list, where "No CDL" comes
    // first and "b" is therefore at index 2.
    EXPECT_EQ(ColorIOManagerTestAccess::get_cdl_library(m).get_count(), 3u);
    EXPECT_EQ(m.get_orvanta_color_decision_lists()[2].cdl_id, "b");
    EXPECT_EQ(m.get_orvanta_color_decision_lists()[2].file, library);
    EXPECT_NEAR(grade(m, "b", 0.25f), 0.5f, 1e-6);
    // Read again after a path change: no duplicates.
    m.update_file_cdl_library_path();
    EXPECT_EQ(cdl_names(m), (std::vector<std::string>{"No CDL", "a", "b", "c"}));
    EXPECT_EQ(m.get_orvanta_color_decision_lists().get_count(), 4u);

    // A custom CDL, then a library whose second correction lacks its Power.
    CoreVector<Cdl> custom;
    custom.add(record("mine", CoreString(), "", 2.0f));
    // The given list replaces the whole record list, so a, b, c and the neutral record are gone
    // from it before the next library is read.
    m.set_orvanta_config(custom);
    // The null argument leaves Power out of "y". "x" stands before it and is complete, so it is
    // still added when reading stops.
    const CoreString broken =
        fixture("broken.ccc", collection({correction("x", "1 1 1"), correction("y", "2 2 2", "0 0 0", nullptr)}));
    m_app->set_cdl_library_file(broken);
    m_log->clear();
    m.update_file_cdl_library_path();
    EXPECT_EQ(problems(), (std::vector<std::string>{"Node 'Power' not find in '" + std::string(broken.get_data()) + "'.\n"}));
    EXPECT_EQ(ColorIOManagerTestAccess::get_cdl_library(m).get_count(), 1u);
    // mine, "No CDL" (made again with the new configuration), x
    EXPECT_EQ(m.get_orvanta_color_decision_lists().get_count(), 3u);
    // Only "No CDL" is registered until the next complete read.
    EXPECT_EQ(cdl_names(m), (std::vector<std::string>{"No CDL"}));

    // A library whose root is a single correction adds nothing and registers
    // the custom CDLs again; x left with its library.
    const CoreString single = fixture("single.cc", "<ColorCorrection id=\"s\">" + correction(nullptr, "1 1 1").substr(19));
    m_app->set_cdl_library_file(single);
    m.update_file_cdl_library_path();
    EXPECT_EQ(cdl_names(m), (std::vector<std::string>{"No CDL", "mine"}));
    // An empty preference keeps the library loaded.
    m_app->set_cdl_library_file(CoreString());
    m.update_file_cdl_library_path();
    EXPECT_EQ(cdl_names(m), (std::vector<std::string>{"No CDL", "mine"}));
}

TEST_F(ColorTest, WrittenCdlFilesReadBackWithTheSameNumbers)
{
    ColorIOManager& m = start();
    Cdl x = record("x");
    // Most of these have no exact binary form, and the later checks compare with EXPECT_EQ. The
    // writer must therefore give enough digits for the same float to come back, also for a
    // negative and for a very small number.
    const float slope[3] = {1.05f, 0.9871f, 1.0f}, offset[3] = {-0.0123f, 0.0f, 1e-5f}, power[3] = {1.2f, 0.8f, 1.0f};
    for (int i = 0; i < 3; ++i) {
        x.slope[i] = slope[i];
        x.offset[i] = offset[i];
        x.power[i] = power[i];
    }
    x.saturation = 0.853f;
    CoreVector<Cdl> records;
    // The neutral record goes first to show two things: the collection leaves it out, and the
    // single form takes the last record, not the first.
    records.add(record("No CDL"));
    records.add(x);

    const CoreString many = temp_path_string("many.ccc");
    const CoreString one = temp_path_string("one.cc");
    // The last argument chooses the form: true for a collection, false for a single correction.
    ASSERT_TRUE(m.create_XML_from_CDL(records, many, true));
    ASSERT_TRUE(m.create_XML_from_CDL(records, one, false));
    const std::string text = read_file(many.get_data());
    EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(text.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), std::string::npos);
    EXPECT_NE(text.find("<ColorCorrectionCollection xmlns=\"urn:ASC:CDL:v1.2\">"), std::string::npos);
    // Fixes the tab indentation and the short number form: 1.05f is written as 1.05 and 1.0f as 1,
    // not with the trailing digits of the float.
    EXPECT_NE(text.find("\n\t<ColorCorrection id=\"x\">\n\t\t<SOPNode>\n\t\t\t<Slope>1.05 0.9871 1</Slope>"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("No CDL"), std::string::npos);
    // The single form holds the last record alone.
    const std::string single = read_file(one.get_data());
    EXPECT_NE(single.find("<ColorCorrection id=\"x\">"), std::string::npos);
    EXPECT_EQ(single.find("Collection"), std::string::npos);
    for (const CoreString* path : {&many, &one}) {
        // Checks with an outside parser that the files are well formed. The tool must be
        // installed, as a failed start also gives a status other than 0.
        const std::string command = std::string("xmllint --noout '") + path->get_data() + "' 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << path->get_data();
    }

    // OpenColorIO reads the same floats.
    for (const auto& [path, id] : {std::pair<CoreString, const char*>{many, "x"}, {one, ""}}) {
        OCIO::CDLTransformRcPtr read = OCIO::CDLTransform::CreateFromFile(path.get_data(), id);
        double s[3], o[3], p[3];
        read->getSlope(s);
        read->getOffset(o);
        read->getPower(p);
        for (int i = 0; i < 3; ++i) {
            // OpenColorIO parses to double, and the double nearest to 1.05 is not the float 1.05f
            // widened. Both sides must be floats before an exact comparison.
            EXPECT_EQ(static_cast<float>(s[i]), slope[i]);
            EXPECT_EQ(static_cast<float>(o[i]), offset[i]);
            EXPECT_EQ(static_cast<float>(p[i]), power[i]);
        }
        EXPECT_EQ(static_cast<float>(read->getSat()), 0.853f);
        EXPECT_STREQ(read->getID(), "x");
    }
    // Our reader too, leaving the record's name alone.
    for (const auto& [path, as_collection] : {std::pair<CoreString, bool>{many, true}, {one, false}}) {
        Cdl back = record("keep me");
        // Set to true beforehand so that the reader's reset to false can be seen.
        back.builtin = true;
        m.read_CDL_from_XML(path, back, as_collection);
        EXPECT_EQ(back.name, "keep me");
        EXPECT_FALSE(back.builtin);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(back.slope[i], slope[i]);
            EXPECT_EQ(back.offset[i], offset[i]);
            EXPECT_EQ(back.power[i], power[i]);
        }
        EXPECT_EQ(back.saturation, 0.853f);
    }
    // A collection read as a single correction: its SOPNode and Saturation are missing.
    m_log->clear();
    Cdl wrong = record("wrong");
    // The flag must match the form of the file. A mismatch is reported once for each node that is
    // not found, SOPNode first.
    m.read_CDL_from_XML(many, wrong, false);
    const std::string where = "' not find in '" + std::string(many.get_data()) + "'.\n";
    EXPECT_EQ(problems(), (std::vector<std::string>{"Node 'SOPNode" + where, "Node 'Saturation" + where}));
    // An empty single list writes nothing and succeeds.
    EXPECT_TRUE(m.create_XML_from_CDL(CoreVector<Cdl>(), temp_path_string("none.cc"), false));
    EXPECT_FALSE(std::filesystem::exists(temp_path("none.cc")));
    // A folder that does not exist: false.
    EXPECT_FALSE(m.create_XML_from_CDL(records, temp_path_string("absent/x.ccc"), true));
}

TEST_F(ColorTest, CdlReadersKeepToThreeNumbersAndReportBadXmlToTheLog)
{
    ColorIOManager& m = start();
    const CoreString extra = fixture("extra.cc", "<ColorCorrection id=\"e\"><SOPNode><Slope>2 3 4 5 6</Slope>"
                                                 "<Offset>\t0.5\n0.25 </Offset><Power>2</Power></SOPNode>"
                                                 "<SATNode><Saturation>0.5</Saturation></SATNode></ColorCorrection>");
    Cdl r = record("r");
    // A value other than the default, so that a channel left alone can be told from one reset to
    // 1.
    r.power[1] = 7.0f;
    m_log->clear();
    // Slope holds five numbers, of which 2, 3 and 4 are kept and the rest brings one warning.
    // Offset holds two, parted by a tab and a newline, so its third channel stays 0.
    m.read_CDL_from_XML(extra, r, false);
    EXPECT_EQ(r.slope[0], 2.0f);
    EXPECT_EQ(r.slope[2], 4.0f);
    EXPECT_EQ(r.offset[0], 0.5f);
    EXPECT_EQ(r.offset[1], 0.25f);
    EXPECT_EQ(r.offset[2], 0.0f);
    // Fewer numbers: the others keep theirs.
    EXPECT_EQ(r.power[0], 2.0f);
    EXPECT_EQ(r.power[1], 7.0f);
    EXPECT_EQ(problems(), (std::vector<std::string>{"Color Management: node 'Slope' in '" + std::string(extra.get_data()) +
                                                    "' holds more than 3 numbers; the rest was ignored.\n"}));

    const CoreString broken = fixture("broken.cc", "<ColorCorrection><SOPNode></ColorCorrection>");
    m_log->clear();
    // The output is captured around both readers to prove that parse errors reach the log and
    // never the console.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    m.read_CDL_from_XML(broken, r, false);
    m_app->set_cdl_library_file(broken);
    // The second route to the same broken file. Each route logs the XML error once, hence the
    // count of 2 below.
    m.update_file_cdl_library_path();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(m_log->contains(CoreString(("Color Management: XML parser: '" + std::string(broken.get_data()) + "' line 1: ").c_str()),
                                CoreLogHandler::LEVEL_ERROR));
    const std::string xml_error = "XML Error with file '" + std::string(broken.get_data()) + "'.\n";
    const std::vector<std::string> messages = problems();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), xml_error), 2);
}

TEST_F(ColorTest, ALocalCdlReplacesAListedOneUntilTheNextRebuild)
{
    ColorIOManager& m = start();
    CoreVector<Cdl> list;
    list.add(record("shot", CoreString(), "", 2.0f));
    m.set_orvanta_config(list);
    EXPECT_TRUE(m.add_local_CDL(record("shot", CoreString(), "", 3.0f)));
    EXPECT_NEAR(grade(m, "shot", 0.25f), 0.75f, 1e-6);
    // Each local CDL registers the listed ones again: "shot" is back to its listed values.
    EXPECT_TRUE(m.add_local_CDL(record("input_local_CDL", CoreString(), "", 0.5f)));
    EXPECT_NEAR(grade(m, "input_local_CDL", 0.25f), 0.125f, 1e-6);
    EXPECT_NEAR(grade(m, "shot", 0.25f), 0.5f, 1e-6);
    // Replaced once more, so that the rebuild at the end has a local value to undo.
    EXPECT_TRUE(m.add_local_CDL(record("shot", CoreString(), "", 3.0f)));
    // Neither listed nor stored; the list is the given one.
    EXPECT_EQ(cdl_names(m), (std::vector<std::string>{"No CDL", "shot"}));
    // One record, without "No CDL": set_orvanta_config keeps the list as given, although the
    // configuration itself still registers the neutral CDL.
    ASSERT_EQ(m.get_orvanta_color_decision_lists().get_count(), 1u);
    EXPECT_EQ(m.get_orvanta_color_decision_lists()[0].slope[0], 2.0f);
    // A rebuild of the CDL configuration brings the listed values back.
    m.set_orvanta_config(CoreVector<Cdl>(m.get_orvanta_color_decision_lists()));
    EXPECT_NEAR(grade(m, "shot", 0.25f), 0.5f, 1e-6);
}
