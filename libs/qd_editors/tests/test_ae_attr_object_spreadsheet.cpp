// The object list under a small owner over reference lists: rows moved by
// dragging (the pressed row, the end, every occurrence with Shift, a
// position one list lacks), the deferred order that is not sent when the
// values changed meanwhile, objects and contexts dropped from elsewhere,
// the owner's Delete and a rename's redraw.
#include "ae_object_test_support.h"

#include "qd_editors/editors/ae_attr_edit.h"
#include "qd_editors/editors/ae_attr_object_spreadsheet.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_resource.h"

namespace {

using Strings = std::vector<std::string>;

// Redraws counted, for the rename.
class CountingSheet : public AEAttrObjectSpreadsheet {
public:
    CountingSheet(GuiWidget& parent, AEAttrEdit& edit) : AEAttrObjectSpreadsheet(parent, edit, 0, 0, 300, 300) {}
    void widget_redraw() override
    {
        ++redraws;
        AEAttrObjectSpreadsheet::widget_redraw();
    }
    int redraws = 0;
};

// Lists the values of its row's last attribute, as the list editors do.
class ListOwner : public GuiWidget, public AEAttrEdit {
public:
    ListOwner(GuiWidget& parent, AEAttrField& row, const bool& images = false)
        : GuiWidget(parent, 0, 0, 300, 300), AEAttrEdit(row, 0)
    {
        // A child: the widget tree frees it.
        sheet = new CountingSheet(*this, *this);
        if (images) {
            GuiImage* eye = const_cast<GuiImage*>(GuiResource::eye_iconrc().get_image(ImageIcon::IMAGE_ICON_SIZE_16));
            sheet->set_icons(eye, eye, eye, eye);
            sheet->add_column(CoreString(), 25, false, true);
            sheet->add_column(CoreString(), 25, false, true);
        }
        sheet->add_column(CoreString(), 1.0, true, true);
        fill();
    }
    void synchronize_from_attrs() override { fill(); }
    int on_delete() override { return ++deletes; }
    void fill()
    {
        sheet->remove_all_data(false);
        const OfAttr* attr = m_attr_field->get_attr();
        for (unsigned int i = 0; attr && i < attr->get_value_count(false); ++i) {
            OfObject* o = attr->get_object(i);
            const int index = sheet->add_row(*sheet->create_row(o), false);
            sheet->set_object_row(o, unsigned(index));
        }
    }
    CountingSheet* sheet = nullptr;
    int deletes = 0;
};

class AEAttrObjectSpreadsheetTest : public AEObjectTest {
protected:
    void SetUp() override
    {
        AEObjectTest::SetUp();
        ASSERT_NE(factory().get_classes().add("ProjectItem", "", 0), nullptr);
        ASSERT_TRUE(read("class \"Geo\" \"ProjectItem\" { }"));
        ASSERT_TRUE(read("class \"Box\" \"Geo\" { }"));
        ASSERT_TRUE(read("class \"Lamp\" \"ProjectItem\" { }"));
        ASSERT_TRUE(read("class \"Rig\" \"ProjectItem\" {\n"
                         "  attribute_group \"main\" { list<reference> \"links\" { filter \"Geo\" \"Box\" \"Rig\" } }\n"
                         "}"));
        for (const char* name : {"g1", "g2", "g3", "g4"}) geos.push_back(add(name, "Geo"));
    }
    void TearDown() override
    {
        owner = nullptr;
        AEObjectTest::TearDown();
    }
    OfObject* rig(const char* name, const std::vector<int>& links)
    {
        OfObject* r = add(name, "Rig");
        for (const int i : links) r->get_attribute("links")->add_object(geos[size_t(i)], nullptr);
        return r;
    }
    // Shows the items and puts the list owner on the row.
    AEAttrObjectSpreadsheet& list(const std::vector<OfItem*>& shown)
    {
        show(shown);
        owner = new ListOwner(*window, row("links"));
        owner->show();
        // Laid out, so that rows and columns lie under the pointer.
        EXPECT_TRUE(pump_ticks(2));
        return *owner->sheet;
    }
    std::string names(const OfObject& r)
    {
        std::string out;
        const OfAttr& a = *r.get_attribute("links");
        for (unsigned int i = 0; i < a.get_value_count(); ++i) {
            if (i) out += " ";
            const OfObject* o = a.get_object(i);
            out += o ? o->get_name().get_data() : "-";
        }
        return out;
    }
    // The pointer over row (upper part) or, for -1, below the last row.
    void over(const int& row, const bool& lower = false)
    {
        AEAttrObjectSpreadsheet& s = *owner->sheet;
        const int pitch = s.get_row_pitch(0);
        const int y = row < 0 ? s.get_cell_pos_y(int(s.get_row_count()) - 1) + pitch + pitch / 2
                              : s.get_cell_pos_y(row) + (lower ? pitch - 3 : 3);
        const int x = s.get_x() + 40;
        const GuiWindow* w = s.get_window();
        ASSERT_TRUE(gui_test_warp_pointer(w->get_x() + x, w->get_y() + y));
        Fl::e_x = x, Fl::e_y = y;
    }
    // Rows dragged from the list itself onto a row (-1: below the last).
    // after_release runs in the same turn as the release.
    void move(const int& pressed, const int& target, const int& state = 0, const bool& lower = false,
              std::function<void()> after_release = nullptr)
    {
        AEAttrObjectSpreadsheet& s = *owner->sheet;
        s.set_preselection(0, pressed);
        gui_dnd_set_loop([&] {
            Fl::e_state = state;
            over(target, lower);
            s.process_event("EVT_ID_DND_ENTER");
            s.process_event("EVT_ID_DND_DRAG");
            s.process_event("EVT_ID_DND_RELEASE");
            Fl::e_state = 0;
            if (after_release) after_release();
            return 1;
        });
        s.do_initiate_dnd_event();
        gui_dnd_set_loop(nullptr);
    }
    std::vector<std::string> permutes()
    {
        std::vector<std::string> out;
        for (const std::string& call : take_calls())
            if (call.rfind("PermuteValues", 0) == 0) out.push_back(call);
        return out;
    }
    bool tick() { return pump_until([&] { return owner->sheet->get_pending_moves() == 0; }); }

    std::vector<OfObject*> geos;
    ListOwner* owner = nullptr;
};

TEST_F(AEAttrObjectSpreadsheetTest, MoveWithoutSelectionMovesThePressedRowOnTheNextTick)
{
    OfObject* a = rig("a", {0, 1, 2, 3});
    AEAttrObjectSpreadsheet& s = list({a});
    forget_commands();
    move(0, 2, 0, false, [&] {
        // Nothing before the application's next timer tick.
        EXPECT_EQ(s.get_pending_moves(), 1u);
        EXPECT_EQ(permutes(), Strings{});
    });
    ASSERT_TRUE(tick());
    EXPECT_EQ(permutes(), Strings{"PermuteValues project://a.links"});
    EXPECT_EQ(names(*a), "g2 g1 g3 g4");
    // Onto row 0 and below the last row: the first and the end.
    move(3, 0);
    ASSERT_TRUE(tick());
    EXPECT_EQ(names(*a), "g4 g2 g1 g3");
    move(1, -1);
    ASSERT_TRUE(tick());
    EXPECT_EQ(names(*a), "g4 g1 g3 g2");
    // The lower part of a row puts the rows after it; a selection moves whole.
    s.set_selection_row(0, true);
    s.set_selection_row(1, true);
    move(0, 2, 0, true);
    ASSERT_TRUE(tick());
    EXPECT_EQ(names(*a), "g3 g4 g1 g2");
}

TEST_F(AEAttrObjectSpreadsheetTest, AMoveIsNotSentOnValuesThatChangedMeanwhile)
{
    OfObject* a = rig("a", {0, 1, 2});
    list({a});
    forget_commands();
    // A command in the same turn: the order was made for other values.
    move(0, -1, 0, false, [&] {
        CoreVector<CoreString> paths;
        paths.add("project://a.links");
        CoreArray<CoreArray<unsigned int>> order(1);
        order[0] = CoreArray<unsigned int>{2, 0, 1};
        EXPECT_TRUE(commands().permute_values(paths, order, nullptr));
    });
    forget_commands();
    ASSERT_TRUE(tick());
    EXPECT_EQ(permutes(), Strings{});
    EXPECT_EQ(names(*a), "g3 g1 g2");
    // Values as they were computed on: sent.
    move(0, -1);
    ASSERT_TRUE(tick());
    EXPECT_EQ(permutes(), Strings{"PermuteValues project://a.links"});
    EXPECT_EQ(names(*a), "g1 g2 g3");
}

TEST_F(AEAttrObjectSpreadsheetTest, ShiftMovesEveryOccurrenceOtherwiseFirstOnes)
{
    struct Case {
        int state;
        const char* a;
        const char* b;
    };
    for (const Case& c : {Case{0, "g2 g1 g3 g1", "g3 g2 g1"}, Case{FL_SHIFT, "g2 g3 g1 g1", "g3 g2 g1"}}) {
        OfObject* a = rig(c.state ? "a2" : "a1", {0, 1, 0, 2});
        OfObject* b = rig(c.state ? "b2" : "b1", {0, 2, 1});
        AEAttrObjectSpreadsheet& s = list({a, b});
        ASSERT_EQ(s.get_row_count(), 3u);  // the last item's values
        // The first row (g1) to the end.
        move(0, -1, c.state);
        ASSERT_TRUE(tick());
        EXPECT_EQ(names(*a), c.a) << c.state;
        EXPECT_EQ(names(*b), c.b) << c.state;
        owner->destroy();
        pump_deletions();
    }
}

TEST_F(AEAttrObjectSpreadsheetTest, APositionAbsentFromOneListLeavesIt)
{
    OfObject* a = rig("a", {0, 1});
    OfObject* b = rig("b", {2, 0, 3});
    list({a, b});
    // g3 onto g4: a holds neither.
    move(0, 2);
    ASSERT_TRUE(tick());
    EXPECT_EQ(names(*a), "g1 g2");
    EXPECT_EQ(names(*b), "g1 g3 g4");
}

TEST_F(AEAttrObjectSpreadsheetTest, DroppedObjectsAndContextsAreAddedOnce)
{
    OfObject* a = rig("a", {0});
    OfObject* box = add("box", "Box");
    OfObject* lamp = add("lamp", "Lamp");
    OfContext* scene = add_context("scene");
    scene->add_object("inner", "Geo", 0, OfContext::State(0));
    scene->add_object("light", "Lamp", 0, OfContext::State(0));
    AEAttrObjectSpreadsheet& s = list({a});
    forget_commands();
    // The box passes two filters and comes once; the rig itself and the lamp not at all.
    over(0);
    EXPECT_EQ(drag(s, {box, a, lamp, box}), "11");
    EXPECT_EQ(take_calls(), Strings{"AddValue project://a.links"});
    EXPECT_EQ(names(*a), "g1 box");
    // Only what no filter takes: refused, nothing sent.
    EXPECT_EQ(drag(s, {lamp, a}), "0-");
    EXPECT_EQ(take_calls(), Strings{});
    // A context gives its objects of the filters.
    EXPECT_EQ(drag(s, {scene}), "11");
    EXPECT_EQ(names(*a), "g1 box inner");
    // Read-only: refused.
    s.set_read_only(true);
    EXPECT_EQ(drag(s, {box}), "0-");
}

TEST_F(AEAttrObjectSpreadsheetTest, ValueIndicesByIdentityAndByPosition)
{
    OfObject* a = rig("a", {0, 1, 0, 2});
    OfObject* b = rig("b", {1, 0, 0});
    AEAttrObjectSpreadsheet& s = list({a, b});
    s.set_selection_row(2, true);  // g1, the second of b's two
    auto lists = [&](const bool& identity) {
        CoreArray<CoreArray<unsigned int>> out;
        s.collect_value_indices(out, identity);
        std::vector<std::vector<unsigned int>> v;
        for (const CoreArray<unsigned int>& l : out) v.emplace_back(l.begin(), l.end());
        return v;
    };
    using V = std::vector<std::vector<unsigned int>>;
    EXPECT_EQ(lists(true), (V{{0, 2}, {1, 2}}));
    EXPECT_EQ(lists(false), (V{{0}, {2}}));
}

TEST_F(AEAttrObjectSpreadsheetTest, DeleteGoesToTheOwnerAndARenameRedraws)
{
    OfObject* a = rig("a", {0, 1});
    AEAttrObjectSpreadsheet& s = list({a});
    Fl::e_keysym = 0xFFFF;
    EXPECT_EQ(s.process_event(GuiEvents::s_key_down), 1);
    EXPECT_EQ(owner->deletes, 1);
    s.set_read_only(true);
    EXPECT_EQ(s.process_event(GuiEvents::s_key_down), 1);
    EXPECT_EQ(owner->deletes, 1);
    ASSERT_TRUE(pump_ticks(3));
    const int before = owner->sheet->redraws;
    ASSERT_TRUE(commands().rename_item("project://g2", "second", nullptr));
    ASSERT_TRUE(pump_ticks(3));
    EXPECT_GT(owner->sheet->redraws, before);
    EXPECT_EQ(std::string(s.get_cell(0, 1)->get_text().get_data()), "project://second");
}

TEST_F(AEAttrObjectSpreadsheetTest, TheSelectColumnSelectsInTheViewport)
{
    OfObject* a = rig("a", {0, 1, 2});
    show({a});
    auto* viewport = new GuiViewportWidget(*window, 0, 0, 400, 400);
    viewport->set_active_selection_slot(AppSelection::get_local_slot_label());
    owner = new ListOwner(*viewport, row("links"), true);
    owner->show();
    ASSERT_TRUE(pump_ticks(2));
    AEAttrObjectSpreadsheet& s = *owner->sheet;
    auto click_select = [&](const int& r) {
        const int x = s.get_cell_pos_x(1) + s.get_cell_width(1) / 2;
        const int y = s.get_cell_pos_y(r) + s.get_row_pitch(unsigned(r)) / 2;
        const GuiWindow* w = s.get_window();
        ASSERT_TRUE(gui_test_warp_pointer(w->get_x() + x, w->get_y() + y));
        Fl::e_x = x, Fl::e_y = y;
        Fl::e_keysym = FL_Button + 1;
        Fl::e_clicks = 0;
        s.process_event(GuiEvents::s_mouse_down);
        s.process_event(GuiEvents::s_mouse_up);
    };
    auto selected = [&] {
        std::vector<OfItem*> out;
        for (OfItem* i : viewport->get_active_selection(AppSelection::get_global_group_label())) out.push_back(i);
        return out;
    };
    // An unselected row: its object alone; the selection stays as it was.
    click_select(1);
    EXPECT_EQ(selected(), (std::vector<OfItem*>{geos[1]}));
    CoreVector<unsigned int> rows;
    s.get_selected_rows(rows);
    EXPECT_TRUE(rows.is_empty());
    // A selected row: the objects of every selected row.
    s.set_selection_row(0, true);
    s.set_selection_row(2, true);
    click_select(2);
    EXPECT_EQ(selected(), (std::vector<OfItem*>{geos[0], geos[2]}));
}

}  // namespace
