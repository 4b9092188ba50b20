// What a row shows: labels, their faces and marks, tooltips, the label's
// colour, the right-click menu of a row without actions, and Tab through
// the editors of the whole panel.
#include "ae_test_support.h"

#include <FL/Fl.H>

#include <utility>

#include "qd_editors/editors/ae_attr_edit.h"
#include "qd_editors/framework/ae_attr_edit_field.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"

// Passes calls on to the two menu builders of a row, which the tests use without popping anything
// up. It stands outside the unnamed namespace, so the name has external linkage and can be
// referred to by classes elsewhere.
class AEAttrFieldTestAccess {
public:
    static bool fill_label_menu(AEAttrField& row, GuiMenu& menu) { return row.fill_label_menu(menu); }
    static bool fill_row_menu(AEAttrField& row, GuiMenu* menu) { return row.fill_row_menu(menu); }
};

namespace {

class AEAttrFieldDisplayTest : public AETest {
public:
    using AETest::add;

protected:
    void SetUp() override
    {
        AETest::SetUp();
        // The layout matters to the tests: "big_radius" is alone in the first group and has
        // documentation, while "weight" and "height" share the second and have none. Tab order and
        // tooltips are checked against this.
        ASSERT_TRUE(read("class \"Toy\" {\n"
                         "  attribute_group \"first\" { double \"big_radius\" { doc \"How big.\" } }\n"
                         "  attribute_group \"second\" { double \"weight\" double \"height\" }\n"
                         "}"));
    }
    // Rows are looked up anew after each show() in the tests, since a reference belongs to the
    // panel's state at that moment. A failed search is reported and answered with the panel's
    // first row.
    AEAttrField& row(const char* attr)
    {
        for (unsigned int g = 0; g < panel->get_groups().get_count(); ++g) {
            const AEAttrGroup& group = *panel->get_groups()[g];
            for (unsigned int r = 0; r < group.get_field_count(); ++r)
                if (group.get_field(r)->get_attr() && group.get_field(r)->get_attr()->get_name() == attr)
                    return *group.get_field(r);
        }
        ADD_FAILURE() << "no row " << attr;
        return *panel->get_groups()[0]->get_field(0);
    }
    // Copies by length and not up to the first zero byte, so anything behind such a byte would
    // show up in a comparison.
    static std::string text(const CoreString& s) { return std::string(s.get_data(), s.get_length()); }
    // Gives null for a row without editors. Two nulls would compare equal, which is why the focus
    // tests assert a real widget before comparing.
    static GuiWidget* first_editor(AEAttrField& r)
    {
        return r.get_edit_widget() && r.get_edit_widget()->get_widgets().get_count()
                   ? r.get_edit_widget()->get_widgets()[0]->get_widget()
                   : nullptr;
    }
};

TEST_F(AEAttrFieldDisplayTest, LabelsTheirFacesAndMarks)
{
    OfObject* a = add("a", "Toy");
    show({a});
    AEAttrField& r = row("big_radius");
    EXPECT_EQ(text(r.get_label()), "Big Radius");
    EXPECT_EQ(r.get_font().get_style(), GuiFont::STYLE_NORMAL);
    // Custom data under this key replaces the attribute's name as the source of the label. It goes
    // through the same formatting: "chosen_name" turns into "Chosen Name". The text changes only
    // once update_label() is called.
    r.set_custom_data(CoreCustomData::get_custom_data_key("StickyLabel"), CoreString("chosen_name"));
    r.update_label();
    EXPECT_EQ(text(r.get_label()), "Chosen Name");

    // Three items: the count; a muted one: italic in parentheses.
    OfObject* b = add("b", "Toy");
    OfObject* c = add("c", "Toy");
    show({a, b, c});
    EXPECT_EQ(text(row("weight").get_label()), "Weight [3]");
    b->get_attribute("weight")->set_double(2.0);
    // The value was changed after the row was built, so the mark appears in the label only after
    // this refresh.
    row("weight").widget_update();
    EXPECT_EQ(text(row("weight").get_label()), "Weight [3] (m)");
    a->get_attribute("height")->mute_local_value(true);
    show({a});
    EXPECT_EQ(text(row("height").get_label()), "(Height)");
    EXPECT_EQ(row("height").get_font().get_style(), GuiFont::STYLE_ITALIC);

    // Instances: italic until localized, then bold.
    OfObject* inst = factory().get_root().add_instance(*c, "inst", 0, OfContext::State(0));
    show({inst});
    EXPECT_EQ(row("weight").get_font().get_style(), GuiFont::STYLE_ITALIC);
    EXPECT_EQ(row("weight").get_font().get_weight(), GuiFont::WEIGHT_NORMAL);
    inst->get_attribute("weight")->localize(true, nullptr);
    // The panel is emptied in between, so that showing the same instance again starts from a new
    // row and not from the one built before localizing.
    show({});
    show({inst});
    EXPECT_EQ(row("weight").get_font().get_weight(), GuiFont::WEIGHT_BOLD);
    // Bold takes the place of italic and is not added to it.
    EXPECT_EQ(row("weight").get_font().get_style(), GuiFont::STYLE_NORMAL);
}

TEST_F(AEAttrFieldDisplayTest, StickyModeCountsASingleItem)
{
    OfObject* a = add("a", "Toy");
    AEWidget::StickyGroup sizes;
    sizes.name = "sizes";
    OfAttr* proto = a->get_attribute("weight")->get_proto();
    ASSERT_NE(proto, nullptr);
    sizes.attributes.add(proto);
    // Label and tooltip are keyed by the prototype, like the attribute list, so one entry serves
    // each object of the class.
    sizes.labels.set(proto, "heft");
    sizes.tooltips.set(proto, "how heavy it is");
    CoreVector<AEWidget::StickyGroup*> groups;
    groups.add(&sizes);
    panel->set_sticky_filter(&groups, "preset");
    show({a});
    ASSERT_TRUE(panel->is_in_sticky_mode());
    AEAttrField& r = row("weight");
    // Outside sticky mode a single item shows no count, as in "Big Radius" above; here even one
    // item gives "[1]". The tooltip's title below still uses the attribute's own name and not
    // "Heft".
    EXPECT_EQ(text(r.get_label()), "Heft [1]");
    // The sticky tooltip is appended, capitalised and ended with a full stop; one item is listed.
    EXPECT_EQ(text(r.get_tooltip()), "Weight\nNo documentation.how heavy it is.\n\nApplies for:\nproject://a\n");
}

TEST_F(AEAttrFieldDisplayTest, TooltipListsTwentyItemsThenDots)
{
    std::vector<OfItem*> items;
    for (int i = 0; i < 25; ++i) items.push_back(add(("t" + std::to_string(i)).c_str(), "Toy"));
    show({items[0]});
    EXPECT_EQ(text(row("big_radius").get_tooltip()), "Big Radius\nHow big.");
    EXPECT_EQ(text(row("weight").get_tooltip()), "Weight\nNo documentation.");
    show(items);
    const std::string tip = text(row("big_radius").get_tooltip());
    std::string expected = "Big Radius\nHow big.\n\nApplies for:\n";
    for (int i = 0; i < 20; ++i) {
        expected += std::to_string(i + 1) + ". project://t" + std::to_string(i);
        // Item t19 is the twentieth and last one listed. Its line ends in a newline and dots, with
        // no newline after them, and the remaining five items are not mentioned.
        expected += i == 19 ? "\n..." : "\n";
    }
    EXPECT_EQ(tip, expected);
}

TEST_F(AEAttrFieldDisplayTest, HoveredLabelColourSaturates)
{
    OfObject* a = add("a", "Toy");
    OfObject* b = add("b", "Toy");
    b->get_attribute("weight")->mute_local_value(true);
    for (OfObject* o : {a, b}) {
        show({o});
        AEAttrField& r = row("weight");
        // Both colour groups get the same text colour, so the plain and the muted row start from
        // 240, 250, 10 whichever group they draw from.
        for (const GuiColorScheme::Group& g : {GuiColorScheme::GROUP_NORMAL, GuiColorScheme::GROUP_DISABLED})
            r.set_color(g, GuiColorScheme::ROLE_TEXT, 240, 250, 10);
        r.process_event(GuiEvents::s_mouse_move);
        // The hover state must be real before the colour is compared. In the plain row 10 rises to
        // 11, while 240 and 250 stop at 255 and do not wrap round to small numbers.
        ASSERT_TRUE(r.is_hovered());
        // Brightened within a byte; a greyed (muted) label is never brightened.
        EXPECT_EQ(r.get_label_color(),
                  o == a ? RUzuzVec3<unsigned char>(255, 255, 11) : RUzuzVec3<unsigned char>(240, 250, 10));
    }
}

TEST_F(AEAttrFieldDisplayTest, LongLabelIsCutBeforeTheValues)
{
    OfObject* a = add("a", "Toy");
    show({a});
    AEAttrField& r = row("big_radius");
    // With no room for modifiers and no offset, the width measured next depends on the label
    // alone.
    r.set_max_modifier_width(0);
    r.set_widget_x_offset(0);
    const int whole = r.get_label_box_width();
    // Only the unused mixed mark's room is left out.
    EXPECT_LT(whole, r.get_label_size().x);
    EXPECT_GT(whole, r.get_label_size().x / 2);
    // A label column narrower than the label (the offset wraps below 0):
    // the box ends 6 pixels before the value column.
    r.set_widget_x_offset(unsigned(-40));
    EXPECT_EQ(r.get_label_box_width(), r.get_label_size().x - 46);
}

// Stands in for a listener of the panel's parent. The event carries the row's attribute and the
// menu to fill; the attribute may be null and is tested first. Each call is counted, even when no
// entry is added.
void add_parent_item(GuiWidget&, const EventObject::EventInfo& info, void* count)
{
    auto* request = static_cast<std::pair<OfAttr*, GuiMenu*>*>(info.get_data());
    ++*static_cast<int*>(count);
    if (request->first && request->first->get_name() == "weight") request->second->add_item("From parent");
}

TEST_F(AEAttrFieldDisplayTest, RowWithoutActionsShowsWhatThePanelsParentAdds)
{
    OfObject* a = add("a", "Toy");
    // A read-only object leaves the row without a popup menu of its own, which is what sends the
    // request on to the parent.
    a->set_read_only(true);
    show({a});
    ASSERT_FALSE(row("weight").can_build_popup_menu());
    int raised = 0;
    EventObject::connect(*window, "EVT_ID_AE_WIDGET_POPUP_MENU", &add_parent_item, &raised);
    for (const auto& [attr, shown] : {std::pair<const char*, bool>{"weight", true}, {"height", false}}) {
        // The menu is created on the heap with the row as its parent and is ended through
        // destroy(), not delete.
        GuiMenu* menu = new GuiMenu(&row(attr));
        // The result tells whether there is anything to show: for "height" the listener adds
        // nothing, so the answer is false and the menu stays empty.
        EXPECT_EQ(AEAttrFieldTestAccess::fill_label_menu(row(attr), *menu), shown) << attr;
        EXPECT_EQ(menu->get_items().get_count(), shown ? 1u : 0u) << attr;
        menu->destroy();
    }
    // One request for each of the two rows, including the one that got no entry.
    EXPECT_EQ(raised, 2);
    // A row with actions builds its own menu and raises nothing.
    OfObject* b = add("b", "Toy");
    show({b});
    GuiMenu* menu = new GuiMenu(&row("weight"));
    EXPECT_TRUE(AEAttrFieldTestAccess::fill_label_menu(row("weight"), *menu));
    EXPECT_NE(menu->get_item("Copy"), nullptr);
    menu->destroy();
    EXPECT_EQ(raised, 2);
}

TEST_F(AEAttrFieldDisplayTest, RightClickBesideTheLabelOffersTheCustomAttributeMenuInline)
{
    OfObject* a = add("a", "Toy");
    show({a});
    AEAttrField& r = row("weight");
    // The object is editable: the panel's custom attribute menu, inline under its title.
    ASSERT_TRUE(AEAttrFieldTestAccess::fill_row_menu(r, nullptr));
    GuiMenu* menu = new GuiMenu(&r);
    // The call with null only asks whether there would be a menu; this one fills it. Both have to
    // agree.
    ASSERT_TRUE(AEAttrFieldTestAccess::fill_row_menu(r, menu));
    ASSERT_FALSE(menu->get_items().is_empty());
    // The title is carried by a separator with a name, so it heads the entries without being one
    // that can be chosen.
    EXPECT_TRUE(menu->get_items()[0]->is_separator());
    EXPECT_EQ(text(menu->get_items()[0]->get_name()), "Custom Attributes");
    menu->destroy();
}

TEST_F(AEAttrFieldDisplayTest, TabWrapsToTheFirstGroupUnlessKeypadEnter)
{
    OfObject* a = add("a", "Toy");
    show({a});
    AEAttrField& first = row("big_radius");
    AEAttrField& middle = row("weight");
    AEAttrField& last = row("height");
    ASSERT_NE(first_editor(first), nullptr);
    ASSERT_NE(first.get_parent_group(), last.get_parent_group());
    // FLTK keeps the current key in this global. No real key event is sent here, so the tests set
    // it by hand and put it back to 0 at the end, or later tests would see a key still held.
    Fl::e_keysym = FL_Tab;
    EXPECT_EQ(middle.get_next_focus_widget(), first_editor(last));
    EXPECT_EQ(last.get_next_focus_widget(), first_editor(first));
    // Going backwards wraps as well: before the first row of the first group comes the last row of
    // the second.
    EXPECT_EQ(first.get_previous_focus_widget(), first_editor(last));
    EXPECT_EQ(last.get_previous_focus_widget(), first_editor(middle));
    // Keypad Enter does not wrap to the first group.
    Fl::e_keysym = 0xFF8D;
    EXPECT_NE(last.get_next_focus_widget(), first_editor(first));
    Fl::e_keysym = 0;
}

}  // namespace

namespace {

TEST_F(AEAttrFieldDisplayTest, TabStopsAtTextAndFileRowsBetweenNumbers)
{
    // Tab from a number went past the text and file rows to the next number.
    ASSERT_TRUE(read("class \"Tag\" { attribute_group \"g\" { double \"size\" string \"label\" filename_open \"path\" "
                     "double \"count\" } }"));
    // Between two number rows this class has a text row and a file row, so a search that stopped
    // only at number fields would jump from "size" to "count".
    OfObject* a = add("a", "Tag");
    show({a});
    ASSERT_NE(first_editor(row("label")), nullptr);
    ASSERT_NE(first_editor(row("path")), nullptr);
    Fl::e_keysym = FL_Tab;
    EXPECT_EQ(row("size").get_next_focus_widget(), first_editor(row("label")));
    EXPECT_EQ(row("label").get_next_focus_widget(), first_editor(row("path")));
    EXPECT_EQ(row("path").get_next_focus_widget(), first_editor(row("count")));
    // The same rows are checked in reverse, as the previous widget comes from a method of its own.
    EXPECT_EQ(row("count").get_previous_focus_widget(), first_editor(row("path")));
    EXPECT_EQ(row("path").get_previous_focus_widget(), first_editor(row("label")));
    Fl::e_keysym = 0;
}

}  // namespace
