// The context field's path buttons (clicks select on release and change
// the working context first when needed) and its selection part (drawing,
// icon dirtiness, size with and without the expand button).
#include "gui_context_toolbar_test_support.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/fields/gui_context_field.h"
#include "qd_gui/fields/gui_context_field_parts.h"
#include "qd_gui/testing/gui_recording_dc.h"

namespace {

// Puts a second context, inner, inside work, makes the local slot the viewport's active one and
// builds the toolbar on it, so that what a button selects can be read back from the viewport.
// Buttons and selection parts are created on the toolbar's own field.
class GuiContextFieldPartsTest : public GuiContextToolbarTest {
protected:
    void SetUp() override
    {
        GuiContextToolbarTest::SetUp();
        inner = work->add_context("inner", nullptr);
        ASSERT_NE(inner, nullptr);
        viewport->set_active_selection_slot(AppSelection::get_local_slot_label());
        bar = &toolbar("local");
        field = bar->get_context_field();
        // The plus sign turns the captureless lambda into a plain function pointer, so it can't
        // reach the fixture itself; the counter's address travels as the last argument instead.
        EventObject::connect(
            *bar, GuiContextSelectionToolbar::s_event_context_changed,
            +[](GuiContextSelectionToolbar&, const CoreString&, void* n) { ++*static_cast<int*>(n); },
            &context_changes);
    }
    OfContext* inner = nullptr;
    GuiContextSelectionToolbar* bar = nullptr;
    GuiContextField* field = nullptr;
    int context_changes = 0;
};

TEST_F(GuiContextFieldPartsTest, ButtonsSelectOnReleaseAndMoveTheWorkingContextFirst)
{
    struct Case {
        const char* name;
        bool other;  // the button names a context other than the working one
    };
    for (const Case& c : {Case{"current", false}, Case{"other", true}}) {
        SCOPED_TRACE(c.name);
        field->change_working_context(*work);
        viewport->set_local_selection(CoreVector<OfItem*>());
        // Zeroed after the two resets above, so that events they raise are not counted as the
        // button's.
        context_changes = 0;
        OfContext* named = c.other ? inner : work;
        GuiContextFieldButton& button = *new GuiContextFieldButton(*field, 0, 0, *named);
        EXPECT_EQ(button.process_event("EVT_ID_MOUSE_DOWN"), 1);
        EXPECT_EQ(viewport->get_active_selection().get_count(), 0u);  // nothing on the press
        EXPECT_EQ(field->get_working_context(), work);
        EXPECT_EQ(button.process_event("EVT_ID_MOUSE_UP"), 1);
        EXPECT_EQ(items(viewport->get_active_selection()), std::vector<OfItem*>{named});
        EXPECT_EQ(field->get_working_context(), named);
        // Naming the working context itself raises no event; naming inner raises exactly one, for
        // the change and the selection together.
        EXPECT_EQ(context_changes, c.other ? 1 : 0);
        button.destroy();
    }
}

TEST_F(GuiContextFieldPartsTest, ButtonSizesToItsNameAndFollowsTheHover)
{
    GuiContextFieldButton& button = *new GuiContextFieldButton(*field, 5, 0, *inner);
    int w = 0, h = 0;
    button.get_font().get_text_size("inner", w, h);
    EXPECT_EQ(button.get_width(), w + 8);
    EXPECT_EQ(button.get_height(), field->get_height());
    EXPECT_EQ(std::string(button.get_item_name().get_data()), "inner");
    // The second enter is there so that the hide event also starts from a hovered button; after a
    // leave it would find the flag already cleared and prove nothing.
    for (const char* event : {"EVT_ID_MOUSE_ENTER", "EVT_ID_MOUSE_LEAVE", "EVT_ID_MOUSE_ENTER", "EVT_ID_WIDGET_HIDE"}) {
        EXPECT_EQ(button.process_event(event), 1);
        EXPECT_EQ(button.is_hovered(), std::string(event) == "EVT_ID_MOUSE_ENTER") << event;
    }
    // The inside in the background colour, the frame in the hover colour.
    button.process_event("EVT_ID_MOUSE_ENTER");
    GuiRecordingDc dc(button);
    button.draw(dc);
    const RUzuzVec3<unsigned char>& inside = button.get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(1));
    const RUzuzVec3<unsigned char>& strong = button.get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(18));
    bool filled = false, framed = false;
    for (const GuiRecordingDc::Op& op : dc.ops) {
        // With the button at x 5, y 0 and w + 8 wide, the fill starts one pixel in, at 6 and 1,
        // and is w + 6 wide, which leaves one pixel on each side for the frame.
        filled = filled || (op.kind == GuiRecordingDc::RECTF && op.x == 6 && op.y == 1 && op.w == w + 6 &&
                            op.r == inside[0] && op.g == inside[1] && op.b == inside[2]);
        framed = framed || (op.kind != GuiRecordingDc::RECTF && op.r == strong[0] && op.g == strong[1] &&
                            op.b == strong[2]);
    }
    EXPECT_TRUE(filled);
    EXPECT_TRUE(framed);
}

TEST_F(GuiContextFieldPartsTest, SelectionPartDrawsNothingWithoutALabel)
{
    GuiContextFieldSelection& part = *new GuiContextFieldSelection(*field, 0, 0, 100, 23, "");
    // The icon shows that an empty label suppresses the whole drawing, not just the text.
    part.set_selection_icon(CoreVector<const GuiImage*>({&GuiResource::left_navigator_arrow()}));
    GuiRecordingDc empty(part);
    part.draw(empty);
    EXPECT_TRUE(empty.ops.empty());

    part.set_selection_icon(CoreVector<const GuiImage*>());  // pictures need a drawing pass
    part.set_selection_label("a[3]");
    part.set_selection_font(1, 1, true);  // bold, italic, struck through
    GuiRecordingDc drawn(part);
    part.draw(drawn);
    // Box texts go to FLTK directly; the strike line is recorded.
    int lines = 0;
    for (const GuiRecordingDc::Op& op : drawn.ops) lines += op.kind == GuiRecordingDc::LINE;
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(part.get_font().get_weight(), GuiFont::WEIGHT_BOLD);
}

TEST_F(GuiContextFieldPartsTest, StartsUprightNormalAndUnstruck)
{
    GuiContextFieldSelection& part = *new GuiContextFieldSelection(*field, 0, 0, 100, 23, "");
    part.set_selection_label("a");
    GuiRecordingDc dc(part);
    part.draw(dc);
    for (const GuiRecordingDc::Op& op : dc.ops) EXPECT_NE(op.kind, GuiRecordingDc::LINE);
    EXPECT_EQ(part.get_font().get_weight(), GuiFont::WEIGHT_NORMAL);
    EXPECT_EQ(part.get_font().get_style(), GuiFont::STYLE_NORMAL);
}

TEST_F(GuiContextFieldPartsTest, IconListDirtiesOnlyWhenItChanges)
{
    GuiContextFieldSelection& part = *new GuiContextFieldSelection(*field, 0, 0, 100, 23, "a");
    const GuiImage* left = &GuiResource::left_navigator_arrow();
    const GuiImage* right = &GuiResource::right_navigator_arrow();
    struct Case {
        std::vector<const GuiImage*> icons;
        bool dirty;
    };
    // The cases form a chain, each compared with the icons left by the one before. Left, right
    // given twice stays clean; right, left holds the same two images but dirties the part, so
    // order counts; an empty list after an empty one is no change.
    const Case cases[] = {
        {{left, right}, true}, {{left, right}, false}, {{right, left}, true}, {{right}, true}, {{}, true}, {{}, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(pump_ticks(1));
        // A case has to start clean. A flag left over from the previous case would make the rows
        // that expect true pass without a change.
        ASSERT_FALSE(part.get_is_dirty());
        CoreVector<const GuiImage*> list;
        for (const GuiImage* image : c.icons) list.add(image);
        part.set_selection_icon(list);
        EXPECT_EQ(part.get_is_dirty(), c.dirty) << c.icons.size();
    }
}

TEST_F(GuiContextFieldPartsTest, WidthFollowsLabelIconAndExpandButton)
{
    GuiContextFieldSelection& part = *new GuiContextFieldSelection(*field, 0, 0, 100, 23, "");
    part.set_selection_label("name");
    int w = 0, h = 0;
    part.get_font().get_text_size("name", w, h);
    const GuiImage* icon = &GuiResource::left_navigator_arrow();
    const int icon_w = int(icon->get_width());
    struct Case {
        bool with_icon, expand;
        int width;
    };
    const int button_w = part.get_expand_button()->get_width();
    // The width is the text plus 6, the icon's own width if there is one, and 2 at the end; a
    // shown button adds its width and 2 more. For a text of 30, an icon of 10 and a button of 12
    // the last row gives 30 + 6 + 10 + 2 + 12 + 2 = 62.
    const Case cases[] = {
        {false, false, w + 6 + 2},
        {true, false, w + 6 + icon_w + 2},
        {false, true, w + 6 + 2 + button_w + 2},
        {true, true, w + 6 + icon_w + 2 + button_w + 2},
    };
    for (const Case& c : cases) {
        part.set_selection_icon(c.with_icon ? CoreVector<const GuiImage*>({icon}) : CoreVector<const GuiImage*>());
        part.show_expand_button(c.expand);
        part.update_size(10, 1);
        EXPECT_EQ(part.get_width(), c.width) << c.with_icon << c.expand;
        EXPECT_EQ(part.get_x(), 10);
        if (c.expand) {
            // The button's x is counted from the same origin as the part's, not from the part's
            // left edge. With a width of 62 and a button of 12 it is 10 + 62 - 2 - 12 = 58, so the
            // button ends at 70, 2 short of the part's end at 72.
            EXPECT_EQ(part.get_expand_button()->get_x(), 10 + c.width - 2 - button_w);
        }
    }
    // Hidden: a press is not the part's own (no list opens).
    part.show_expand_button(false);
    // A bare widget supplies the expected result, so the test holds whatever the base class
    // returns for a press.
    GuiWidget& plain = *new GuiWidget(*field, 0, 0, 10, 10);
    EXPECT_EQ(part.process_event("EVT_ID_MOUSE_DOWN"), plain.process_event("EVT_ID_MOUSE_DOWN"));
    part.clear();
    EXPECT_TRUE(part.get_selection_label().is_empty());
    EXPECT_EQ(part.get_selection_icon().get_count(), 0u);
    EXPECT_FALSE(part.get_expand_button()->is_shown());
}

}  // namespace
