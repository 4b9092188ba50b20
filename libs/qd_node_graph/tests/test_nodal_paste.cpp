// Paste places the pasted items at the mouse inside a viewport; the caption.
#include <algorithm>

#include "nodal_test_support.h"
#include "qd_application/app_selection.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/testing/gui_recording_dc.h"

namespace {
// The application's paste selects the items the test names, as a paste of them would.
class PasteApp : public GuiApp {
public:
    PasteApp() : GuiApp(0, nullptr) {}
    // Called from within the view's paste. It records the text and, if a viewport is set, makes
    // the listed items its selection, which is how the view learns what was pasted.
    void on_paste(GuiWidget& widget, const CoreString& text) override
    {
        pasted_text = text.get_data();
        if (viewport) viewport->select_items(pasted, AppSelection::get_global_group_label(), false);
        (void)widget;
    }
    // Not owned. While it is null, on_paste only records the text.
    GuiViewportWidget* viewport = nullptr;
    // The order counts: the first item is the one that lands at the mouse.
    CoreVector<OfItem*> pasted;
    std::string pasted_text;
};

// Replaces the base fixture's application with a PasteApp through make_app, which is what makes
// the static_cast in paste_app() valid.
class NodalPasteTest : public NodalTest {
protected:
    std::unique_ptr<GuiApp> make_app() override { return std::make_unique<PasteApp>(); }
    PasteApp& paste_app() { return static_cast<PasteApp&>(app()); }
};
}  // namespace

// The offsets are taken from the first item at (100, 200): b at (130, 180) gives (30, -20) and c
// at (90, 260) gives (-10, 60).
TEST_F(NodalPasteTest, TheFirstPastedItemLandsAtTheMouseAndTheOthersKeepTheirOffsets)
{
    auto* viewport = new GuiViewportWidget(*window, 0, 0, 850, 650);  // a child of the window
    view = new NodalTestView(*viewport, 0, 0, 800, 600);              // a child of the viewport
    // The view has to use the same slot name under which the positions are stored below, or it
    // would move other positions than those checked.
    view->set_position_slot("slot");
    OfObject* a = add("a");
    OfObject* b = add("b");
    OfObject* c = add("c");
    OfObject* d = add("d");
    a->set_position("slot", RUzuzVec2<int>(100, 200));
    b->set_position("slot", RUzuzVec2<int>(130, 180));
    c->set_position("slot", RUzuzVec2<int>(90, 260));
    d->set_position("slot", RUzuzVec2<int>(5, 5));  // not pasted
    ASSERT_EQ(viewport->get_active_selection_slot(), AppSelection::get_global_slot_label());
    paste_app().viewport = viewport;
    // The casts give the braced list a single element type. Item a is added first and so becomes
    // the anchor.
    for (OfItem* item : {static_cast<OfItem*>(a), static_cast<OfItem*>(b), static_cast<OfItem*>(c)})
        paste_app().pasted.add(item);
    view->paste("copied");
    EXPECT_EQ(paste_app().pasted_text, "copied");
    const RUzuzVec2<int>& mouse = view->get_graph_mouse_pos();
    struct Case {
        OfObject* item;
        int dx, dy;
    };
    for (const Case& k : {Case{a, 0, 0}, Case{b, 30, -20}, Case{c, -10, 60}}) {
        RUzuzVec2<int> pos;
        ASSERT_TRUE(k.item->get_position("slot", pos));
        EXPECT_EQ(pos.x, mouse.x + k.dx) << k.item->get_name().get_data();
        // The stored y runs opposite to the graph's mouse y. With the mouse at (40, 70), a lands
        // at (40, -70), b at (70, -90) and c at (30, -10).
        EXPECT_EQ(pos.y, -mouse.y + k.dy) << k.item->get_name().get_data();
    }
    RUzuzVec2<int> pos;
    ASSERT_TRUE(d->get_position("slot", pos));
    EXPECT_EQ(pos, RUzuzVec2<int>(5, 5));
}

// The view sits directly in the window and the application's viewport stays null, so nothing gets
// selected. The text still arrives, but the item keeps its position.
TEST_F(NodalPasteTest, APasteOutsideAViewportMovesNothing)
{
    NodalTestView& v = make_view();
    v.set_position_slot("slot");
    OfObject* a = add("a");
    a->set_position("slot", RUzuzVec2<int>(100, 200));
    paste_app().pasted.add(a);
    v.paste("copied");
    EXPECT_EQ(paste_app().pasted_text, "copied");
    RUzuzVec2<int> pos;
    ASSERT_TRUE(a->get_position("slot", pos));
    EXPECT_EQ(pos, RUzuzVec2<int>(100, 200));
}

// The caption is drawn twice, first as a shadow and then as the text two pixels up and to the
// left, so the text ends up on top.
TEST_F(NodalTest, CaptionIsTheCommonContextCentredAboveTheBottom)
{
    NodalTestView& v = make_view();
    GuiRecordingDc dc(v);
    v.draw_last(dc);
    EXPECT_TRUE(dc.texts().empty());  // no common context
    OfContext* shot = factory().get_root().add_context("shot", nullptr);
    v.set_common_context(shot);
    // Draws into the same recording as before; the count of two below relies on the first call
    // having added no text.
    v.draw_last(dc);
    const std::vector<GuiRecordingDc::Op> texts = dc.texts();
    ASSERT_EQ(texts.size(), 2u);
    const std::string name = shot->get_full_name().get_data();
    EXPECT_EQ(texts[0].text, name);
    EXPECT_EQ(texts[1].text, name);
    // With a graph zone 600 high, the text is at y 595 and its shadow at 597.
    const int y = v.get_graph_zone_height() - 5;
    EXPECT_EQ(texts[1].y, y);
    EXPECT_EQ(texts[0].y, y + 2);
    EXPECT_EQ(texts[0].x, texts[1].x + 2);
    const RUzuzVec3<unsigned char>& shadow = v.get_hud_text_bg_color();
    const RUzuzVec3<unsigned char>& fg = v.get_hud_text_color();
    EXPECT_EQ(RUzuzVec3<unsigned char>(texts[0].r, texts[0].g, texts[0].b), shadow);
    EXPECT_EQ(RUzuzVec3<unsigned char>(texts[1].r, texts[1].g, texts[1].b), fg);
    // Centred: as much room on either side, to a pixel.
    int tw = 0, th = 0;
    // The width must be measured in the caption's own font, otherwise the expected x would be
    // wrong; the default font is put back afterwards.
    v.use_font(v.get_hud_text_info());
    v.get_text_size(shot->get_full_name(), tw, th);
    v.reset_default_font();
    // Integer division leaves an odd pixel on the right: a width of 800 and a text of 101 give x
    // 349, with 350 left over.
    EXPECT_EQ(texts[1].x, (v.get_graph_zone_width() - tw) / 2);
}

// Selects three objects and a context in the graph, then checks what reaches the viewport: the
// static object is dropped, while the context is passed on like the others.
TEST_F(NodalPasteTest, GraphSelectionReachesTheViewportWithoutStaticObjects)
{
    auto* viewport = new GuiViewportWidget(*window, 0, 0, 850, 650);  // a child of the window
    view = new NodalTestView(*viewport, 0, 0, 800, 600);              // a child of the viewport
    OfObject* a = add("a");
    OfObject* fixed = add("fixed");
    OfContext* shot = factory().get_root().add_context("shot", nullptr);
    OfObject* b = add("b");
    // Set after the object's node was made, so the node exists and can be selected; the static
    // object is left out when the selection is passed on.
    fixed->set_static(true);
    GuiNodalNodeBase* context_node = view->create_node(*shot, nullptr);
    ASSERT_NE(context_node, nullptr);
    for (OfItem* item : {static_cast<OfItem*>(a), static_cast<OfItem*>(fixed), static_cast<OfItem*>(b)})
        ASSERT_NE(view->get_graph_node_from_object(*item), nullptr);
    for (OfItem* item : {static_cast<OfItem*>(a), static_cast<OfItem*>(fixed), static_cast<OfItem*>(b)})
        view->add_to_selection(*view->get_graph_node_from_object(*item));
    view->add_to_selection(*context_node);
    // Adding nodes only builds up the graph's selection; this call hands it to the viewport. The
    // issuer flag must be down again once it returns.
    view->selection_changed();
    EXPECT_FALSE(view->get_is_selection_change_issuer());
    std::vector<std::string> selected;
    const CoreVector<OfItem*>& items = viewport->get_active_selection();
    for (unsigned i = 0; i < items.get_count(); ++i) selected.push_back(items[i]->get_name().get_data());
    // Sorted because the order of the viewport's selection is not part of the check.
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, (std::vector<std::string>{"a", "b", "shot"}));
}
