// The object list editor over an array of embedded objects: rows and
// height, the "Add" menu, eye clicks and eye painting (one command), the
// Delete key (also beside a list that is left out of the edited
// attributes) and a locked parent.
#include "ae_object_test_support.h"

#include "qd_base/testing/core_log_capture.h"
#include "qd_editors/editors/ae_attr_object_spreadsheet.h"
#include "qd_editors/editors/ae_attr_object_widget.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/item_views/gui_spreadsheet_cell_image.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_gui/tests/gui_menu_test_support.h"
#include "qd_gui/toolbars/gui_toolbar.h"

namespace {

using Strings = std::vector<std::string>;

class AEAttrObjectWidgetTest : public AEObjectTest {
protected:
    void SetUp() override
    {
        AEObjectTest::SetUp();
        OfClassFactory& classes = factory().get_classes();
        ASSERT_NE(classes.add("ProjectItem", "", 0), nullptr);
        ASSERT_TRUE(read("class \"Layer\" \"ProjectItem\" { double \"opacity\" double \"secret\" { hidden yes } }"));
        ASSERT_TRUE(read("class \"LayerPaint\" \"Layer\" { category \"Paint\" }"));
        ASSERT_TRUE(read("class \"LayerSolid\" \"Layer\" { category \"Paint\" }"));
        ASSERT_TRUE(read("class \"LayerNoise\" \"Layer\" { category \"Layer\" }"));
        ASSERT_TRUE(read("class \"LayerDraft\" \"Layer\" { category \"Paint\" }"));
        ASSERT_TRUE(read("class \"Stack\" \"ProjectItem\" {\n"
                         "  attribute_group \"main\" { object[0] \"layers\" { filter \"Layer\" } }\n"
                         "}"));
        classes.get("Layer")->set_ui_creatable(false);
        classes.get("LayerDraft")->set_ui_creatable(false);
    }
    OfObject* stack(const char* name, const unsigned int& layers)
    {
        OfObject* s = add(name, "Stack");
        CoreVector<CoreString> paths, classes;
        paths.add(s->get_full_name() + ".layers");
        for (unsigned int i = 0; i < layers; ++i) classes.add(i % 2 ? "LayerSolid" : "LayerPaint");
        if (layers) {
            EXPECT_TRUE(commands().add_value(paths, classes, nullptr));
        }
        return s;
    }
    AEAttrObjectWidget& widget() { return *editor<AEAttrObjectWidget>("layers"); }
    AEAttrObjectSpreadsheet& sheet() { return widget().get_spreadsheet(); }
    // The pointer over the middle of a cell.
    void at(const int& c, const int& row)
    {
        AEAttrObjectSpreadsheet& s = sheet();
        const int x = s.get_cell_pos_x(c) + s.get_cell_width(c) / 2;
        const int y = s.get_cell_pos_y(row) + s.get_row_pitch(unsigned(row)) / 2;
        const GuiWindow* w = s.get_window();
        ASSERT_TRUE(gui_test_warp_pointer(w->get_x() + x, w->get_y() + y));
        Fl::e_x = x, Fl::e_y = y;
    }
    void mouse(const char* event, const int& state = 0)
    {
        Fl::e_keysym = FL_Button + 1;
        Fl::e_state = state;
        Fl::e_clicks = 0;
        sheet().process_event(event);
        Fl::e_state = 0;
    }
    void click(const int& c, const int& row, const int& state = 0)
    {
        at(c, row);
        mouse(GuiEvents::s_mouse_down, state);
        mouse(GuiEvents::s_mouse_up, state);
    }
    void key(const int& keysym)
    {
        Fl::e_keysym = keysym;
        sheet().process_event(GuiEvents::s_key_down);
    }
    // "0" for a shown eye, "1" for a disabled value, per row.
    std::string eyes()
    {
        std::string out;
        for (unsigned int r = 0; r < sheet().get_row_count(); ++r) {
            auto* box = dynamic_cast<GuiSpreadsheetCellCheckbox*>(sheet().get_cell(0, int(r)));
            out += box ? std::to_string(int(box->get_value())) : "?";
        }
        return out;
    }
    std::string disabled(const OfObject& o)
    {
        std::string out;
        const OfAttr& a = *o.get_attribute("layers");
        for (unsigned int i = 0; i < a.get_value_count(); ++i) out += a.is_value_disabled(i) ? "1" : "0";
        return out;
    }
    std::vector<const OfObject*> layers(const OfObject& o)
    {
        std::vector<const OfObject*> out;
        const OfAttr& a = *o.get_attribute("layers");
        for (unsigned int i = 0; i < a.get_value_count(); ++i) out.push_back(a.get_object(i));
        return out;
    }
    // Paths and indices of the last SetValueDisabled, with its flag.
    std::string last_disable()
    {
        const auto calls = commands().get_calls();
        for (size_t i = calls.size(); i-- > 0;)
            if (calls[i].name == "SetValueDisabled") return calls[i].arguments.get_data();
        return "";
    }
};

TEST_F(AEAttrObjectWidgetTest, RowsAndHeightFollowTheValuesUpToALimit)
{
    for (const unsigned int n : {0u, 3u, 45u}) {
        OfObject* s = stack(("s" + std::to_string(n)).c_str(), n);
        show({s});
        AEAttrObjectWidget& w = widget();
        const AEAttrObjectSpreadsheet& list = w.get_spreadsheet();
        ASSERT_EQ(list.get_row_count(), n);
        const int toolbar = w.get_toolbar().get_height();
        const int per_row = list.get_row_height() + 2 * list.get_padding_y() + (list.is_show_vertical_grid() ? 1 : 0);
        const int expected = std::min(toolbar + per_row * int(n + 1) + 6, toolbar + 41 * list.get_row_height() + 6);
        EXPECT_EQ(w.get_height(), expected) << n;
        EXPECT_EQ(list.get_columns().get_count(), 4u);  // the header entry and three columns
        EXPECT_FALSE(list.is_column_can_read_only(1));
        if (n) {
            EXPECT_EQ(list.get_object_row_index(s->get_attribute("layers")->get_object(n - 1)), int(n) - 1);
        }
    }
    // Capped: 45 rows are taller than the editor.
    EXPECT_LT(widget().get_height(), 46 * sheet().get_row_pitch(0));
}

TEST_F(AEAttrObjectWidgetTest, AddMenuListsCreatableClassesBySection)
{
    OfObject* s = stack("s", 0);
    show({s});
    GuiMenu& menu = widget().get_add_menu();
    Strings entries;
    for (unsigned int i = 0; i < menu.get_items().get_count(); ++i) {
        const GuiMenuItem& item = *menu.get_items()[i];
        entries.push_back((widget().get_menu_class(item) ? "" : "-") + std::string(item.get_name().get_data()));
    }
    const std::string layer = factory().get_classes().get("Layer")->get_ui_name().get_data();
    const std::string noise = factory().get_classes().get("LayerNoise")->get_ui_name().get_data();
    const std::string paint = factory().get_classes().get("LayerPaint")->get_ui_name().get_data();
    const std::string solid = factory().get_classes().get("LayerSolid")->get_ui_name().get_data();
    // Sections in the order of their first class by UI name (Draft, not
    // creatable, opens Paint); the class whose category is the filter is
    // under its base's name.
    EXPECT_EQ(entries, (Strings{"-Paint", paint, solid, "-" + layer, noise}));
    forget_commands();
    GuiMenuTestAccess::choose(menu, *menu.get_items()[4]);
    EXPECT_EQ(take_calls(), Strings{"AddValue project://s.layers"});
    ASSERT_EQ(layers(*s).size(), 1u);
    EXPECT_EQ(layers(*s)[0]->get_class_name(), "LayerNoise");
    EXPECT_EQ(sheet().get_row_count(), 1u);
}

TEST_F(AEAttrObjectWidgetTest, EyeOfAnUnselectedRowOrOfTheSelection)
{
    OfObject* a = stack("a", 4);
    OfObject* b = stack("b", 4);
    show({a, b});
    ASSERT_EQ(sheet().get_row_count(), 4u);
    forget_commands();
    // Unselected: that value of every edited list.
    click(0, 2);
    EXPECT_EQ(disabled(*a), "0010");
    EXPECT_EQ(disabled(*b), "0010");
    EXPECT_EQ(eyes(), "0010");
    EXPECT_TRUE(row("layers").is_issuing_command());
    EXPECT_EQ(take_calls(), Strings{"SetValueDisabled project://a.layers project://b.layers issuer"});
    // Rows 0 and 1 selected: the eye of one of them switches both.
    sheet().set_selection_row(0, true);
    sheet().set_selection_row(1, true);
    click(0, 1);
    EXPECT_EQ(disabled(*a), "1110");
    EXPECT_EQ(disabled(*b), "1110");
    EXPECT_TRUE(sheet().is_row_selected(0) && sheet().is_row_selected(1));
    // Clicked again, the eye comes back.
    click(0, 2);
    EXPECT_EQ(disabled(*a), "1100");
}

TEST_F(AEAttrObjectWidgetTest, PaintingEyesIsOneCommand)
{
    OfObject* a = stack("a", 5);
    show({a});
    forget_commands();
    // Pressed on row 1, dragged down to row 3 and back over row 2.
    at(0, 1);
    mouse(GuiEvents::s_mouse_down);
    for (const int r : {2, 3, 2}) {
        at(0, r);
        mouse(GuiEvents::s_mouse_drag);
    }
    EXPECT_EQ(eyes(), "01110");
    EXPECT_EQ(take_calls(), Strings{});
    mouse(GuiEvents::s_mouse_up);
    EXPECT_EQ(take_calls(), Strings{"SetValueDisabled project://a.layers project://a.layers project://a.layers issuer"});
    EXPECT_EQ(disabled(*a), "01110");
    // The selection is given back.
    CoreVector<unsigned int> selected;
    sheet().get_selected_rows(selected);
    EXPECT_TRUE(selected.is_empty());

    // Escape during a paint gives every crossed box its state back.
    at(0, 0);
    mouse(GuiEvents::s_mouse_down);
    for (const int r : {1, 2, 4}) {
        at(0, r);
        mouse(GuiEvents::s_mouse_drag);
    }
    EXPECT_EQ(eyes(), "11111");
    key(0xFF1B);
    EXPECT_EQ(eyes(), "01110");
    mouse(GuiEvents::s_mouse_up);
    EXPECT_EQ(take_calls(), Strings{});
    EXPECT_EQ(disabled(*a), "01110");

    // With Ctrl or Shift a press starts no paint.
    for (const int state : {FL_CTRL, FL_SHIFT}) {
        at(0, 0);
        mouse(GuiEvents::s_mouse_down, state);
        at(0, 3);
        mouse(GuiEvents::s_mouse_drag, state);
        EXPECT_EQ(eyes(), "01110") << state;
        sheet().process_event(GuiEvents::s_mouse_up);
    }
    EXPECT_EQ(disabled(*a), "01110");
}

TEST_F(AEAttrObjectWidgetTest, DeleteRemovesTheSelectedValuesAndKeepsTheRest)
{
    OfObject* a = stack("a", 4);
    const std::vector<const OfObject*> before = layers(*a);
    show({a});
    sheet().set_selection_row(0, true);
    sheet().set_selection_row(2, true);
    forget_commands();
    key(0xFFFF);
    EXPECT_EQ(take_calls(), Strings{"RemoveValue project://a.layers issuer"});
    EXPECT_EQ(layers(*a), (std::vector<const OfObject*>{before[1], before[3]}));
}

// A locked list is left out of the modifiable attributes: the list sent for
// the other path is found in that path's own values, not in the locked one
// at its position.
TEST_F(AEAttrObjectWidgetTest, DeleteBesideALeftOutListRemovesFromTheRightList)
{
    OfObject* locked = stack("locked", 3);
    OfObject* b = stack("b", 3);
    CoreVector<CoreString> paths;
    paths.add("project://locked.layers");
    ASSERT_TRUE(commands().lock_attrs(paths, true));
    const std::vector<const OfObject*> kept = layers(*b);
    show({locked, b});
    const CoreVector<OfAttr*>& modifiable = row("layers").get_modifiable_attrs();
    ASSERT_EQ(modifiable.get_count(), 1u);
    EXPECT_EQ(modifiable[0], b->get_attribute("layers"));
    ASSERT_EQ(row("layers").get_attrs().get_count(), 2u);
    sheet().set_selection_row(1, true);
    forget_commands();
    // (The row with a locked item keeps its list read-only, so no key.)
    EXPECT_EQ(widget().on_delete(), 1);
    EXPECT_EQ(take_calls(), Strings{"RemoveValue project://b.layers issuer"});
    EXPECT_EQ(layers(*b), (std::vector<const OfObject*>{kept[0], kept[2]}));
    EXPECT_EQ(layers(*locked).size(), 3u);
}

// Rows of a fill are taken again by the next one: nothing of their old
// state (selected pictures, eyes, objects) shows through.
TEST_F(AEAttrObjectWidgetTest, ARefillShowsNothingOfTheRowsBefore)
{
    OfObject* a = stack("a", 3);
    a->get_attribute("layers")->set_value_disabled(2, true, nullptr);
    show({a});
    EXPECT_EQ(eyes(), "001");
    const GuiImage* plain = GuiResource::eye_iconrc().get_image(ImageIcon::IMAGE_ICON_SIZE_16);
    const GuiImage* selected = GuiResource::eye_selected_iconrc().get_image(ImageIcon::IMAGE_ICON_SIZE_16);
    sheet().set_selection_row(0, true);
    sheet().raise_event(GuiEvents::s_spreadsheet_selection_changed);
    auto eye = [&](const int& r) { return dynamic_cast<GuiSpreadsheetCellCheckbox*>(sheet().get_cell(0, r)); };
    ASSERT_NE(eye(0), nullptr);
    EXPECT_EQ(eye(0)->get_icon(), selected);
    const std::vector<const OfObject*> before = layers(*a);
    key(0xFFFF);
    ASSERT_EQ(sheet().get_row_count(), 2u);
    EXPECT_EQ(eyes(), "01");
    for (const int r : {0, 1}) {
        EXPECT_EQ(eye(r)->get_icon(), plain) << r;
        EXPECT_FALSE(sheet().is_row_selected(r)) << r;
        const auto* row = dynamic_cast<const AEAttrObjectSpreadsheetRow*>(sheet().get_row(r));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->get_object(), before[size_t(r) + 1]) << r;
        EXPECT_EQ(sheet().get_object_row_index(before[size_t(r) + 1]), r);
    }
    EXPECT_EQ(sheet().get_object_row_index(before[0]), -1);
}

TEST_F(AEAttrObjectWidgetTest, ALockedParentRefusesDeletion)
{
    OfObject* a = stack("a", 2);
    for (const bool remote : {true, false}) {
        if (remote) a->set_remote(true);
        else a->set_remote(false), a->set_content_locked(true);
        show({a});
        EXPECT_FALSE(widget().get_toolbar().is_enabled());
        sheet().set_selection_row(0, true);
        CoreLogCapture log(1);
        forget_commands();
        EXPECT_EQ(widget().on_delete(), 0);
        EXPECT_EQ(log.get_texts(1), std::vector<CoreString>{"Can't remove embedded object as the parent object is locked\n"});
        EXPECT_EQ(take_calls(), Strings{});
        EXPECT_EQ(layers(*a).size(), 2u);
    }
}

}  // namespace
