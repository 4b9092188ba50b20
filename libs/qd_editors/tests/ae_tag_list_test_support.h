/*
 * Each test starts with an empty presets slot, a preference that points at a file nobody has
 * written, and a class whose "tags" attribute is a tag list. Tests make objects with tagged, show
 * them on the panel, and reach the list editor through row and editor. Edits are checked through
 * the recorded command calls or the values read back by tags_of. To use presets, a test writes a
 * file with write_presets and hands the returned path to set_presets_path.
 */
#pragma once
// The tag list editor's tests: objects of a class with tag lists, the rows'
// editors, the recorded host calls, and the process-wide presets table put
// back between tests.
#include "ae_test_support.h"

#include <fstream>
#include <string>
#include <vector>

#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_preferences.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_editors/editors/ae_attr_tag_list_field.h"
#include "qd_editors/editors/ae_attr_tag_list_spreadsheet.h"
#include "qd_editors/framework/ae_attr_edit_field.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/item_views/gui_spreadsheet_cell.h"
#include "qd_gui/item_views/gui_spreadsheet_cell_image.h"

class AEAttrTagListFieldTestAccess {
public:
    // The slot is shared by the whole process, so a table left by one test would be seen by the
    // next; SetUp and TearDown both clear it.
    static void reset_presets() { AEAttrTagListField::presets_slot().reset(); }
    static AEAttrTagListField::PresetTable& presets(AEAttrTagListField& e) { return e.get_presets(); }
    static const CoreVector<AEAttrTagListField::Preset>* type_presets(AEAttrTagListField& e)
    {
        return e.get_type_presets();
    }
    static void add_value(AEAttrTagListField& e, const char* text) { e.add_value(text); }
    static void remove_value(AEAttrTagListField& e, const std::vector<std::string>& texts)
    {
        CoreVector<CoreString> v;
        for (const std::string& t : texts) v.add(t.c_str());
        e.remove_value(v);
    }
};

inline std::vector<double> numbers_of(const AppBuiltinCommands::Call& c)
{
    // Copies the contiguous range from the first number to one past the last, so the result stays
    // valid after the call record is gone.
    return std::vector<double>(c.numbers.get_data(), c.numbers.get_data() + c.numbers.get_count());
}

class AETagListTest : public AETest {
protected:
    void SetUp() override
    {
        AETest::SetUp();
        AEAttrTagListFieldTestAccess::reset_presets();
        ASSERT_TRUE(folder.is_valid());
        // No presets file unless a test writes one.
        set_presets_path(folder.get_file("none.cfg"));
        ASSERT_TRUE(read("class \"Tagged\" { list<tag> \"tags\" { filter \"Colors\" } }"));
        // Starts the record empty, so calls() reports what the test itself caused.
        commands().clear_calls();
    }
    void TearDown() override
    {
        AEAttrTagListFieldTestAccess::reset_presets();
        AETest::TearDown();
    }
    AppBuiltinCommands& commands() { return app().get_builtin_commands(); }
    void set_presets_path(const std::string& path)
    {
        AppItemPreferences* item = app().get_preferences().get_item("user_interface", "tags_list_file");
        // A fatal assertion leaves only this helper; the caller carries on with the path
        // unchanged.
        ASSERT_NE(item, nullptr);
        item->set_string_value(path.c_str());
    }
    std::string write_presets(const std::string& text, const std::string& name = "presets.cfg")
    {
        const std::string path = folder.get_file(name);
        std::ofstream(path) << text;
        return path;
    }
    OfObject* tagged(const char* name, const std::vector<std::string>& tags)
    {
        OfObject* o = add(name, "Tagged");
        // Tags are added in the given order and repeats are passed on as they are, so a test can
        // build a list with duplicates.
        for (const std::string& t : tags) o->get_attribute("tags")->add_string(t.c_str());
        return o;
    }
    static std::vector<std::string> tags_of(OfObject* o)
    {
        std::vector<std::string> out;
        const OfAttr& attr = *o->get_attribute("tags");
        for (unsigned i = 0; i < attr.get_value_count(); ++i) out.push_back(attr.get_raw_string(i).get_data());
        return out;
    }
    // Needs a built panel whose first group starts with the tag list row; nothing here checks that
    // the group or row exists.
    AEAttrField& row() { return *panel->get_groups()[0]->get_field(0); }
    AEAttrTagListField& editor()
    {
        AEAttrEditField* field = row().get_edit_widget();
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_EQ(field->get_widgets().get_count(), 1u);
        return *dynamic_cast<AEAttrTagListField*>(field->get_widgets()[0]);
    }
    std::vector<AppBuiltinCommands::Call> calls(const char* name)
    {
        // The calls are copied, so they survive a later clear_calls.
        std::vector<AppBuiltinCommands::Call> out;
        for (const auto& c : commands().get_calls())
            if (c.name == name) out.push_back(c);
        return out;
    }
    static std::vector<std::string> rows_of(TagListFieldSpreadsheet& sheet)
    {
        std::vector<std::string> out;
        // The column comes first and the row second; the text is read from column 1.
        for (unsigned r = 0; r < sheet.get_row_count(); ++r) out.push_back(sheet.get_cell(1, int(r))->get_text().get_data());
        return out;
    }
    CoreTempFolder folder;
};
