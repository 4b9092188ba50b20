// The tag-list presets file: type groups in any case, presets in file
// order, malformed entries passed over, and a file that is missing or
// cannot be read leaving the table empty without a message.
#include "ae_tag_list_test_support.h"

#include <sys/stat.h>

#include <algorithm>

#include "qd_base/testing/core_log_capture.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {

// Each type as "key: name=v,v name=v", keys in sorted order.
std::vector<std::string> dump(const AEAttrTagListField::PresetTable& table)
{
    // A type without presets gives "sizes:", a preset without values ends in its equals sign as in
    // "b=", and a preset without a name starts with it as in "=s". An empty table gives no lines.
    std::vector<std::string> out;
    for (auto it = table.begin(); it != table.end(); ++it) {
        std::string line = std::string(it.get_key().get_data()) + ":";
        const CoreVector<AEAttrTagListField::Preset>& presets = it.get_value();
        for (unsigned i = 0; i < presets.get_count(); ++i) {
            line += " " + std::string(presets[i].m_name.get_data()) + "=";
            for (unsigned v = 0; v < presets[i].m_values.get_count(); ++v)
                line += (v ? "," : "") + std::string(presets[i].m_values[v].get_data());
        }
        out.push_back(line);
    }
    // Only the lines are sorted, so a test does not depend on the table's iteration order. Presets
    // inside a line keep their order, which lets a test check the file order.
    std::sort(out.begin(), out.end());
    return out;
}

class AETagListPresetsTest : public AETagListTest {};

}  // namespace

TEST_F(AETagListPresetsTest, TypeGroupsPresetsAndWhatIsPassedOver)
{
    struct Case {
        const char* what;
        const char* text;
        std::vector<std::string> table;
    } cases[] = {
        {"two groups of one type in any case, in file order",
         "Colors { preset { name \"a\" values \"x\" \"y\" } } colors { preset { name \"b\" } }",
         {"colors: a=x,y b="}},
        {"a preset without a name", "sizes { preset { values \"s\" } }", {"sizes: =s"}},
        {"\"Preset\" and other entries of a type group", "sizes { Preset { name \"no\" } other { name \"no\" } }",
         {"sizes:"}},
        {"root entries that are no group", "version 3 label \"x\" sizes { }", {"sizes:"}},
        {"an empty name value, values holding a group",
         "sizes { preset { name <empty> values { x \"y\" } } preset { name \"ok\" values \"v\" } }",
         {"sizes: = ok=v"}},
        {"a name and values that are no text", "sizes { preset { name 3 values \"a\" 2 yes \"b\" } }",
         {"sizes: =a,b"}},
        {"a type entry with a text before its group, or a number",
         "colors \"x\" { preset { name \"no\" } } sizes 3 kinds { }", {"kinds:"}},
        {"a preset entry that holds no group", "sizes { preset \"p\" preset 1 preset { name \"ok\" } }",
         {"sizes: ok="}},
        {"an empty file", "", {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets a new table and its own file, p0.cfg, p1.cfg and so on, so no case can
        // pass on what an earlier one left behind.
        AEAttrTagListField::PresetTable table;
        // The loader is called directly with a path, which avoids the table that is kept for the
        // whole process and needs no editor or shown item.
        AEAttrTagListField::load_presets(write_presets(c.text, "p" + std::to_string(n++) + ".cfg").c_str(), table);
        EXPECT_EQ(dump(table), c.table) << c.what;
    }
}

TEST_F(AETagListPresetsTest, EntriesWithoutValuesArePassedOver)
{
    // Trees that no text gives: a "name" and a type entry without any value.
    ParserGroup root;
    // "kinds" has no group behind it, so it must not become a type in the table at all, unlike a
    // type with an empty group, which is listed as "kinds:".
    root.add_entry("kinds", 0, 0);
    // The references point into the tree under root, so root has to outlive them and the read
    // below.
    ParserGroup& sizes = *root.add_entry("sizes", 0, 0)->add_group(nullptr);
    ParserGroup& preset = *sizes.add_entry("preset", 0, 0)->add_group(nullptr);
    preset.add_entry("name", 0, 0);
    preset.add_entry("values", 0, 0);
    sizes.add_entry("preset", 0, 0);
    AEAttrTagListField::PresetTable table;
    AEAttrTagListField::read_presets(root, table);
    // The first preset counts although its name and values are bare, and gives "=". The second one
    // has no group and adds nothing, so there is one preset and not two.
    EXPECT_EQ(dump(table), (std::vector<std::string>{"sizes: ="}));
}

TEST_F(AETagListPresetsTest, ATypeGroupServesItsTypeInAnyCase)
{
    // The filters and the file's groups differ in case in both directions: "colors" meets COLORS,
    // and "SIZES" meets sizes. Lowering only one side of the comparison would lose one of them.
    ASSERT_TRUE(read("class \"Both\" { list<tag> \"low\" { filter \"colors\" } list<tag> \"up\" { filter \"SIZES\" } }"));
    set_presets_path(write_presets("COLORS { preset { name \"warm\" } } sizes { preset { name \"big\" } }"));
    show({add("both", "Both")});
    std::vector<std::string> names;
    const AEAttrGroup& group = *panel->get_groups()[0];
    ASSERT_EQ(group.get_field_count(), 2u);
    for (unsigned r = 0; r < group.get_field_count(); ++r) {
        auto* e = dynamic_cast<AEAttrTagListField*>(group.get_field(r)->get_edit_widget()->get_widgets()[0]);
        ASSERT_NE(e, nullptr);
        const CoreVector<AEAttrTagListField::Preset>* presets = AEAttrTagListFieldTestAccess::type_presets(*e);
        ASSERT_NE(presets, nullptr) << r;
        ASSERT_EQ(presets->get_count(), 1u) << r;
        names.push_back((*presets)[0].m_name.get_data());
    }
    // Sorted because the order of the two fields in the group is not what is tested, only that
    // each one found its own preset.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"big", "warm"}));
}

TEST_F(AETagListPresetsTest, NothingToReadLeavesTheTableEmptyWithoutAMessage)
{
    const std::string folder_path = folder.get_file("folder");
    ASSERT_EQ(mkdir(folder_path.c_str(), 0700), 0);
    const std::string fifo = folder.get_file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::string path;
    } cases[] = {
        {"no preference value", ""},
        {"a missing file", folder.get_file("missing.cfg")},
        {"a folder", folder_path},
        {"a FIFO (never opened: it would block)", fifo},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Without this reset the first case's empty table would serve all the others, and they
        // would pass without their path ever being looked at.
        AEAttrTagListFieldTestAccess::reset_presets();
        set_presets_path(c.path);
        OfObject* o = tagged(("o" + std::to_string(n++)).c_str(), {});
        show({o});
        // The capture begins after show(), so messages from building the item and the row do not
        // count. It covers the table lookup and the candidate refresh, down to debug level.
        CoreLogCapture log(CoreLogHandler::LEVEL_DEBUG);
        EXPECT_EQ(AEAttrTagListFieldTestAccess::presets(editor()).get_count(), 0u) << c.what;
        editor().get_tag_field().refresh_candidates();
        // Zero entries means that the section headings are left out too when there are neither
        // presets nor values to put under them.
        EXPECT_EQ(editor().get_tag_field().get_values().get_count(), 0u) << c.what;
        EXPECT_EQ(log.get_count(), 0u) << c.what << ": " << log.get_all_text().get_data();
    }
}

TEST_F(AETagListPresetsTest, TheFileIsReadOncePerProcess)
{
    const std::string path = folder.get_file("later.cfg");
    set_presets_path(path);
    show({tagged("a", {})});
    // This first look finds no file and fixes the empty table for the process. It has to come
    // before the file is written, or there would be nothing to tell apart.
    EXPECT_EQ(AEAttrTagListFieldTestAccess::presets(editor()).get_count(), 0u);
    write_presets("colors { preset { name \"warm\" } }", "later.cfg");
    // Made after the first look: shown from the next start only.
    show({tagged("b", {})});
    EXPECT_EQ(AEAttrTagListFieldTestAccess::presets(editor()).get_count(), 0u);
    // The reset takes the place of a new start of the program: the same path is then read again
    // and the file is found.
    AEAttrTagListFieldTestAccess::reset_presets();
    EXPECT_EQ(dump(AEAttrTagListFieldTestAccess::presets(editor())), (std::vector<std::string>{"colors: warm="}));
}
