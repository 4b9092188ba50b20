// The tag list editor: what adding a text or a preset sends for each item,
// the candidates with their presets section, the height by value count,
// deletion by each item's own indices and the mixed row's validation.
#include "ae_tag_list_test_support.h"

#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/tests/gui_menu_test_support.h"


namespace {

// The tag field's text box, its one line-edit child.
const GuiLineEdit* edit_of(const GuiTagField& field)
{
    for (GuiWidget* child : field.get_children())
        if (const auto* edit = dynamic_cast<const GuiLineEdit*>(child)) return edit;
    return nullptr;
}

// Gives the full name of the item's "tags" attribute, the form in which a recorded command carries
// its paths, so the tests can compare path lists as plain text.
std::string path_of(OfObject* o) { return o->get_attribute("tags")->get_full_name().get_data(); }

// Types a text into the entry field and validates it as a change; data 1
// as the preset choice of the candidates.
void enter(AEAttrTagListField& e, const char* text, const bool& preset = false)
{
    // The item data is set after the text and directly before the change, so the field still has
    // it when on_value_changed() runs. Null stands for typed text. The 1 is a mark and not an
    // address, so it can be tested against null but must not be followed.
    TagListField& field = e.get_tag_field();
    field.set_text(text);
    field.set_item_data(preset ? reinterpret_cast<void*>(1) : nullptr);
    field.on_value_changed();
}

class AEAttrTagListFieldTest : public AETagListTest {};

}  // namespace

TEST_F(AEAttrTagListFieldTest, AddingATextNamesOnlyTheItemsThatLackIt)
{
    struct Case {
        const char* what;
        const char* text;
        std::vector<int> sent_to;  // items of the one add_value, none for no call
        const char* left_in_field;
    } cases[] = {
        {"two of three hold it", "red", {2}, ""},
        {"surrounding blanks trimmed", "  red ", {2}, ""},
        {"every item holds it", "blue", {}, ""},
        {"a blank text", "   ", {}, "   "},
        {"an empty text", "", {}, ""},
    };
    int made = 0;
    for (const Case& c : cases) {
        // The objects of earlier cases are not removed between rounds, so a running number keeps
        // the names apart: a0, b0, c0, then a1, b1, c1.
        const std::string n = std::to_string(made++);
        // Red is held by the first two items, at different indices, and is missing from the third.
        // Blue is held by all three, so entering it leaves nobody to send it to.
        std::vector<OfObject*> items = {tagged(("a" + n).c_str(), {"red", "blue"}),
                                        tagged(("b" + n).c_str(), {"blue", "red"}), tagged(("c" + n).c_str(), {"blue"})};
        show({items[0], items[1], items[2]});
        // Cleared after show() and before the entry, so that the counts below cover only what the
        // entry itself causes.
        commands().clear_calls();
        enter(editor(), c.text);
        const auto sent = calls("AddValue");
        // The total equals the number of AddValue calls, which proves that no command of another
        // name was sent beside them.
        EXPECT_EQ(commands().get_calls().size(), sent.size()) << c.what;
        ASSERT_EQ(sent.size(), c.sent_to.empty() ? 0u : 1u) << c.what;
        if (!sent.empty()) {
            std::vector<std::string> expected;
            for (const int i : c.sent_to) expected.push_back(path_of(items[size_t(i)]));
            // One command names every item that lacks the text. For "red" that is items[2] alone,
            // although the row shows three items.
            EXPECT_EQ(texts(sent[0].paths), expected) << c.what;
            // The expected text is "red" for the padded "  red " too: the blanks are gone before
            // the command is built, not only while comparing with the held values.
            EXPECT_EQ(texts(sent[0].texts), (std::vector<std::string>{"red"})) << c.what;
            EXPECT_EQ(tags_of(items[2]), (std::vector<std::string>{"blue", "red"})) << c.what;
        }
        // A real text is cleared from the field even when every item already held it and nothing
        // was sent, as with "blue". Three blanks count as no entry at all and are left standing.
        EXPECT_STREQ(editor().get_tag_field().get_text().get_data(), c.left_in_field) << c.what;
    }
}

TEST_F(AEAttrTagListFieldTest, ADisabledValueIsStillHeld)
{
    // Counting only the enabled values would miss the red after a disabled blue.
    OfObject* a = tagged("a", {"blue", "red"});
    // Index 0 is the blue. With it disabled the item has one enabled value out of two, and red
    // sits at index 1, just past a loop that runs to the enabled count.
    a->get_attribute("tags")->set_value_disabled(0, true, nullptr);
    show({a});
    enter(editor(), "red");
    EXPECT_TRUE(commands().get_calls().empty());
    EXPECT_EQ(tags_of(a), (std::vector<std::string>{"blue", "red"}));
}

TEST_F(AEAttrTagListFieldTest, APresetIsAppendedInItsOrderOnOneItem)
{
    // The preset lists red twice. On a single item the values go out as they are listed, repeats
    // included, so the empty list ends as red, blue, red and not as a set of two.
    set_presets_path(write_presets("colors { preset { name \"warm\" values \"red\" \"blue\" \"red\" } }"));
    OfObject* a = tagged("a", {});
    show({a});
    enter(editor(), "warm", true);
    const auto sent = calls("AddValue");
    // The three values travel in one AddValue, in contrast to the several-item case, where each
    // value has its own list of items and needs its own command.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(texts(sent[0].paths), (std::vector<std::string>{path_of(a)}));
    EXPECT_EQ(tags_of(a), (std::vector<std::string>{"red", "blue", "red"}));
    EXPECT_STREQ(editor().get_tag_field().get_text().get_data(), "");
    // The value list follows the change it did not issue.
    EXPECT_EQ(rows_of(editor().get_spreadsheet()), (std::vector<std::string>{"red", "blue", "red"}));
}

TEST_F(AEAttrTagListFieldTest, APresetOnTwoItemsIsOneBatchOfTheValuesSomeItemLacks)
{
    set_presets_path(write_presets("Colors { preset { name \"mix\" values \"red\" \"blue\" \"green\" } }"));
    OfObject* a = tagged("a", {"blue"});
    OfObject* b = tagged("b", {"blue", "green"});
    show({a, b});
    enter(editor(), "mix", true);
    const auto& all = commands().get_calls();
    // Three preset values give two commands. Red is missing from both items and names both, blue
    // is held by both and is dropped, and green is missing from a only. The commands keep the
    // preset's order.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(texts(all[0].paths), (std::vector<std::string>{path_of(a), path_of(b)}));
    EXPECT_EQ(texts(all[0].texts), (std::vector<std::string>{"red"}));
    EXPECT_EQ(texts(all[1].paths), (std::vector<std::string>{path_of(a)}));
    EXPECT_EQ(texts(all[1].texts), (std::vector<std::string>{"green"}));
    for (const auto& c : all) {
        EXPECT_EQ(c.name, CoreString("AddValue"));
        // Both calls are recorded inside the same batch, and this is what lets the single undo()
        // below take back red and green together.
        EXPECT_EQ(texts(c.batches), (std::vector<std::string>{"AddTagValues"}));
    }
    // One undo step for the whole preset.
    app().get_command_manager().undo();
    // Each item is back to its own earlier list, so the undo must not simply strip the preset's
    // values: b keeps the green it had before.
    EXPECT_EQ(tags_of(a), (std::vector<std::string>{"blue"}));
    EXPECT_EQ(tags_of(b), (std::vector<std::string>{"blue", "green"}));
}

TEST_F(AEAttrTagListFieldTest, APresetNameNoLongerListedAndAStaleChoiceAddNothingOfAPreset)
{
    set_presets_path(write_presets("colors { preset { name \"warm\" values \"red\" } }"));
    OfObject* a = tagged("a", {});
    show({a});
    // With the preset mark set, a name that is not in the table is dropped. It must not fall back
    // to being added as a tag called "cold".
    enter(editor(), "cold", true);
    EXPECT_TRUE(commands().get_calls().empty());
    // A text typed after a preset was chosen is a tag of its own.
    TagListField& field = editor().get_tag_field();
    // Here the mark comes before the text, the reverse of enter(), and an edit is reported before
    // the change. The mark is out of date by then and must no longer decide what is added.
    field.set_item_data(reinterpret_cast<void*>(1));
    field.set_text("warm");
    field.on_value_edited();
    field.on_value_changed();
    const auto sent = calls("AddValue");
    ASSERT_EQ(sent.size(), 1u);
    // A preset named "warm" does exist and would have added "red". Receiving "warm" itself shows
    // that the text was taken as typed.
    EXPECT_EQ(texts(sent[0].texts), (std::vector<std::string>{"warm"}));
}

TEST_F(AEAttrTagListFieldTest, CandidatesOfferThePresetsSectionThenValuesNotListed)
{
    set_presets_path(write_presets("COLORS { preset { name \"warm\" } preset { values \"x\" } }"));
    OfObject* a = tagged("a", {"red"});
    a->get_attribute("tags")->set_tag_candidate_callback(
        [](const OfObject&, const OfAttr&, CoreVector<CoreString>& candidates, CoreArray<bool>& hints) {
            // Red is offered by the callback but the item already holds it, so it is missing from
            // the expected list, while teal and navy stay.
            for (const char* c : {"red", "teal", "navy"}) candidates.add(c);
            // There are two hints for three candidates. Navy has no hint and teal has a false one,
            // yet both are listed, so the hint array may be shorter than the candidate list.
            hints.set_count(2);
            hints[0] = true;
            hints[1] = false;
        });
    show({a});
    TagListField& field = editor().get_tag_field();
    field.refresh_candidates();
    // A preset without a name is listed with the empty name.
    EXPECT_EQ(texts(field.get_values()), (std::vector<std::string>{"{Presets}", "warm", "", "{Values}", "teal", "navy"}));
    // The candidate list is rebuilt, not extended.
    field.refresh_candidates();
    // The count stays at six after a second refresh: two section headings, two presets and two
    // values. Appending to the old list would give twelve.
    EXPECT_EQ(field.get_values().get_count(), 6u);
    a->get_attribute("tags")->set_tag_candidate_callback(nullptr);
}

TEST_F(AEAttrTagListFieldTest, TheEditorGrowsWithItsValuesUpToFortyTwoRows)
{
    struct Case {
        unsigned values;
        bool capped;
    } cases[] = {{0, false}, {11, false}, {50, true}};
    for (const Case& c : cases) {
        std::vector<std::string> tags;
        // The texts t0, t1 and so on all differ, so the sheet gets one row for each value without
        // any repeats.
        for (unsigned i = 0; i < c.values; ++i) tags.push_back("t" + std::to_string(i));
        OfObject* o = tagged(("o" + std::to_string(c.values)).c_str(), tags);
        show({o});
        AEAttrTagListField& e = editor();
        const TagListFieldSpreadsheet& sheet = e.get_spreadsheet();
        const int field_h = e.get_tag_field().get_height();
        // The two branches measure rows differently. Eleven values count get_row_total_height()
        // eleven times, while fifty values count get_row_height() 42 times. With no values only
        // the entry field's height remains.
        const int expected = c.capped ? field_h + 42 * sheet.get_row_height()
                                      : field_h + int(c.values) * sheet.get_row_total_height();
        EXPECT_EQ(e.get_height(), expected) << c.values;
        // This height follows the entry field alone and stays the same for 0, 11 and 50 values,
        // however far the sheet below has grown.
        EXPECT_EQ(e.get_override_modifier_height(), unsigned(field_h)) << c.values;
        // The cap limits the height and not the content: fifty values still make fifty rows, in a
        // sheet sized for 42.
        EXPECT_EQ(sheet.get_row_count(), c.values) << c.values;
        // The row holds the editor.
        EXPECT_GE(row().get_height(), expected) << c.values;
    }
}

TEST_F(AEAttrTagListFieldTest, DeletionSendsEachItemsOwnIndicesWithItsOwnPath)
{
    OfObject* a = tagged("a", {"red", "blue"});
    OfObject* b = tagged("b", {"blue", "green", "teal", "red", "red"});
    OfObject* c = tagged("c", {"blue"});
    show({a, b, c});
    AEAttrTagListField& e = editor();
    AEAttrTagListFieldTestAccess::remove_value(e, {"red"});
    const auto sent = calls("RemoveValue");
    ASSERT_EQ(sent.size(), 1u);
    // c holds no red: it is not named.
    EXPECT_EQ(texts(sent[0].paths), (std::vector<std::string>{path_of(a), path_of(b)}));
    // The indices form one flat run over the items in path order. The 0 belongs to a, the 3 and 4
    // to b, whose path is given once although two of its values go.
    EXPECT_EQ(numbers_of(sent[0]), (std::vector<double>{0, 3, 4}));
    EXPECT_EQ(sent[0].data, &row());
    EXPECT_EQ(tags_of(a), (std::vector<std::string>{"blue"}));
    EXPECT_EQ(tags_of(b), (std::vector<std::string>{"blue", "green", "teal"}));
    // A text no item holds sends nothing.
    commands().clear_calls();
    AEAttrTagListFieldTestAccess::remove_value(e, {"gold"});
    EXPECT_TRUE(commands().get_calls().empty());
}

TEST_F(AEAttrTagListFieldTest, AMixedRowWritesOnEnterNotOnFocusOut)
{
    OfObject* a = tagged("a", {"red"});
    OfObject* b = tagged("b", {"blue"});
    show({a, b});
    // The rest of the test depends on this state: red against blue makes the row mixed, and the
    // focus rule checked here is about mixed rows.
    ASSERT_TRUE(row().is_value_mixed());
    TagListField& field = editor().get_tag_field();
    field.set_text("blue");
    // Leaving the field must not write to items that differ. The typed "blue" stays in the field,
    // and the Enter below uses it without setting it again.
    field.on_value_validate(GuiLineEdit::VALIDATION_FOCUS_OUT);
    EXPECT_TRUE(commands().get_calls().empty());
    field.on_value_validate(GuiLineEdit::VALIDATION_KEY_ENTER);
    const auto sent = calls("AddValue");
    ASSERT_EQ(sent.size(), 1u);
    // Item b already holds blue, so even the confirmed entry names only a.
    EXPECT_EQ(texts(sent[0].paths), (std::vector<std::string>{path_of(a)}));
    EXPECT_EQ(tags_of(a), (std::vector<std::string>{"red", "blue"}));
}

TEST_F(AEAttrTagListFieldTest, TheFieldTableGivesListsOfTagsThisEditor)
{
    // Each attribute of this class misses one half of the rule: "names" is a list but not of tags,
    // "one" is a tag but not a list.
    ASSERT_TRUE(read("class \"Plain\" { list<string> \"names\" tag \"one\" }"));
    const OfClass* tagged_class = factory().get_classes().get("Tagged");
    const OfClass* plain = factory().get_classes().get("Plain");
    EXPECT_EQ(AEAttrEditField::get_editor_rule(*tagged_class->get_attribute("tags")), AEAttrEditField::EDITOR_TAG_LIST);
    EXPECT_NE(AEAttrEditField::get_editor_rule(*plain->get_attribute("names")), AEAttrEditField::EDITOR_TAG_LIST);
    EXPECT_NE(AEAttrEditField::get_editor_rule(*plain->get_attribute("one")), AEAttrEditField::EDITOR_TAG_LIST);
    show({tagged("a", {"red"})});
    // Besides the rule lookup, this checks the row that is really built: the first widget inside
    // its edit widget has to be the tag list editor.
    EXPECT_NE(dynamic_cast<AEAttrTagListField*>(row().get_edit_widget()->get_widgets()[0]), nullptr);
}

TEST_F(AEAttrTagListFieldTest, TheEntryFieldsMenuLocksTheValueWhileThePanelIssuesCommands)
{
    OfObject* a = tagged("a", {"red", "blue"});
    OfObject* b = tagged("b", {"red", "blue"});
    for (const bool issuing : {false, true}) {
        // The panel's mode is set before show(), so the row and its editor are made ready under it
        // in each round.
        panel->set_issuing_command(issuing);
        show({a, b});
        TagListField& field = editor().get_tag_field();
        auto* menu = new GuiMenu(&field);
        // The event stands in for the field opening its menu. The empty menu travels as the
        // event's data, and whoever handles the event adds the entries to it.
        field.raise_event(EventObject::EventInfo("EVT_ID_TAG_FIELD_MENU_SHOW", menu));
        std::vector<std::string> names;
        for (GuiMenuItem* item : menu->get_items()) names.push_back(item->is_separator() ? "-" : item->get_name().get_data());
        EXPECT_EQ(names, issuing ? (std::vector<std::string>{"-", "Lock Value"}) : (std::vector<std::string>{}))
            << issuing;
        if (issuing) {
            commands().clear_calls();
            // Index 1 is "Lock Value", since index 0 is the separator. The name check above only
            // expects and does not stop the test, so this index relies on it holding.
            GuiMenuTestAccess::choose(*menu, *menu->get_items()[1]);
            field.raise_event(EventObject::EventInfo("EVT_ID_TAG_FIELD_MENU_ITEM_SELECTED", menu));
            const auto sent = calls("LockAttrValues");
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(texts(sent[0].paths), (std::vector<std::string>{path_of(a), path_of(b)}));
            EXPECT_TRUE(b->get_attribute("tags")->is_value_locked(0));
            // The issuer mark has to be down again once the command is done. While it is up, the
            // value list does not follow changes, so a mark left standing would keep the rows out
            // of date.
            EXPECT_FALSE(row().is_change_issuer());
        }
        // The menu was made in this round and is released here through destroy(), so the next
        // round starts with a new, empty one.
        menu->destroy();
    }
}

TEST_F(AEAttrTagListFieldTest, ReadOnlyReachesBothHalvesAndDisabledValuesShowAClosedEye)
{
    OfObject* a = tagged("a", {"red", "blue"});
    // Index 1 is the blue. A checked eye means an enabled value, so the expected eyes are true for
    // red and false for blue.
    a->get_attribute("tags")->set_value_disabled(1, true, nullptr);
    show({a});
    AEAttrTagListField& e = editor();
    const TagListFieldSpreadsheet& sheet = e.get_spreadsheet();
    std::vector<bool> eyes;
    for (unsigned r = 0; r < sheet.get_row_count(); ++r)
        eyes.push_back(static_cast<GuiSpreadsheetCellCheckbox*>(sheet.get_cell(0, int(r)))->is_checked());
    EXPECT_EQ(eyes, (std::vector<bool>{true, false}));
    const GuiLineEdit* edit = edit_of(e.get_tag_field());
    ASSERT_NE(edit, nullptr);
    e.set_read_only(true);
    EXPECT_TRUE(sheet.is_read_only());
    EXPECT_TRUE(edit->is_read_only());
    // Switching back matters as much as switching on: both the sheet and the text box must become
    // editable again.
    e.set_read_only(false);
    EXPECT_FALSE(sheet.is_read_only());
    EXPECT_FALSE(edit->is_read_only());
}
