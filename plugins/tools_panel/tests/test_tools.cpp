// The tools palette: the shared list by decreasing UI weight, the buttons'
// set-up and layout, following and setting the "tools" selection of the
// viewport, the group "tools" alone, the list dropped and rebuilt after a
// project reset and a listed tool's removal, the colour selector's swap,
// regions and squares, and the double click without an options class.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include <FL/Fl.H>

#include "gui_controls_test_support.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/core/gui_image.h"
#include "qd_modules/module_tool.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "tools_panel/tools.h"
#include "tools_panel/tools_panel_module.h"

namespace {

// Callback table that gives the test classes a plain ModuleTool as their module, made and
// destroyed by the stock helpers.
class ToolTable : public ModuleToolCallbacks {
public:
    ToolTable()
    {
        create_module = &ModuleObjectCallbacks::create_module_of<ModuleTool>;
        destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    }
};

// Sets up a small class tree in which ToolScale and ToolMove alone pass the palette's conditions,
// so the expected button order is scale, then move. The other classes each fail one condition.
class ToolsTest : public GuiControlsTest {
protected:
    void SetUp() override
    {
        // Runs first because app() and window, used below, come from the base fixture.
        GuiControlsTest::SetUp();
        OfClassFactory& classes = app().get_factory().get_classes();
        // The weights are declared out of order, 2, 5, 9, 1, 3, so that a list left in declaration
        // order would fail the tests.
        for (const char* cid :
             {"class \"Tool\" { abstract yes }", "class \"ToolMove\" \"Tool\" { doc \"Moves.\" ui_weight 2.0 }",
              "class \"ToolScale\" \"Tool\" { doc \"Scales.\" ui_weight 5.0 }",
              "class \"ToolHidden\" \"Tool\" { ui_weight 9.0 }", "class \"ToolRotate\" \"Tool\" { ui_weight 1.0 }",
              "class \"ToolAbsent\" \"Tool\" { ui_weight 3.0 }", "class \"Thing\" { }"}) {
            OfClass* cls = classes.add_from_cid(cid);
            ASSERT_NE(cls, nullptr) << cid;
            cls->set_callbacks(m_tables.emplace_back());
        }
        // With weight 9 it would be the first button if the creatable check were missing.
        classes.get("ToolHidden")->set_ui_creatable(false);
        move = add_tool("ToolMove");
        scale = add_tool("ToolScale");
        // The hidden class gets an object too, so that its creatable flag alone keeps it out of
        // the list.
        add_tool("ToolHidden");
        // An object whose class does not derive from Tool, for selections the palette must ignore.
        thing = app().get_factory().add_object("thing", "Thing");
        viewport = new GuiViewportWidget(*window, 0, 0, 400, 300);  // the window owns it
    }
    OfObject* add_tool(const char* class_name)
    {
        const OfClass* cls = app().get_factory().get_classes().exists(class_name);
        return app().get_factory().add_object(cls->get_object_default_name(), class_name);
    }
    // Makes a 100 by 300 palette, in the viewport unless another parent is given. The parent
    // decides whether the palette finds a viewport among its ancestors to select in.
    Tools& palette(GuiWidget* parent = nullptr)
    {
        return *new Tools(parent ? *parent : *viewport, 0, 0, 100, 300);  // its parent owns it
    }
    static CoreVector<OfItem*> items(std::initializer_list<OfItem*> list)
    {
        CoreVector<OfItem*> out;
        for (OfItem* item : list) out.add(item);
        return out;
    }
    // The tools in button order, which is the order of the shared list.
    static std::vector<OfObject*> tools_of(const Tools& tools)
    {
        std::vector<OfObject*> out;
        for (const ToolsCheckButton* button : tools.get_buttons()) out.push_back(button->get_tool());
        return out;
    }
    // The pushed states in button order, so {false, true} means that move is pushed and scale is
    // not.
    static std::vector<bool> pushed(const Tools& tools)
    {
        std::vector<bool> out;
        for (const ToolsCheckButton* button : tools.get_buttons()) out.push_back(button->get_value());
        return out;
    }
    // A deque keeps its elements in place as it grows, so tables already handed to set_callbacks
    // are not moved by the next emplace_back.
    std::deque<ToolTable> m_tables;
    OfObject* move = nullptr;
    OfObject* scale = nullptr;
    OfObject* thing = nullptr;
    GuiViewportWidget* viewport = nullptr;
};

TEST_F(ToolsTest, OneButtonPerProjectToolByDecreasingWeight)
{
    Tools& tools = palette();
    ASSERT_TRUE(Tools::is_tool_list_built());
    // Hidden is not offered, Absent has no object, Rotate neither.
    EXPECT_EQ(tools_of(tools), (std::vector<OfObject*>{scale, move}));
    // Weight 5 comes before weight 2, so the first button is the one for scale.
    const ToolsCheckButton& first = *tools.get_buttons()[0];
    EXPECT_EQ(first.get_parent(), &tools.get_inner());
    EXPECT_EQ(first.get_label(), "");
    EXPECT_EQ(first.get_tooltip(), scale->get_class().get_ui_name() + "\nScales.");
    // The inner widget is inset by one pixel on each side: 100 by 300 at (0, 0) leaves 98 by 298
    // at (1, 1).
    EXPECT_EQ((std::vector<int>{tools.get_inner().get_x(), tools.get_inner().get_y(), tools.get_inner().get_width(),
                                tools.get_inner().get_height()}),
              (std::vector<int>{1, 1, 98, 298}));
    // A second palette shares the list.
    Tools& second = palette();
    EXPECT_EQ(tools_of(second), tools_of(tools));
}

TEST_F(ToolsTest, ResizingLaysTheButtonsOutAsTheLayoutSays)
{
    Tools& tools = palette();
    // Two buttons and the selector make three cells of 42 pixels: 100 is too narrow for one row,
    // 126 fits them exactly and 400 leaves space to centre them.
    for (const int width : {100, 3 * 42, 400}) {
        tools.resize(0, 0, width, 120);
        const ToolsLayout expected = ToolsLayout::compute(0, 0, width, 120, 2);
        for (unsigned int i = 0; i < 2; ++i) {
            const ToolsCheckButton& button = *tools.get_buttons()[i];
            EXPECT_EQ(button.get_x(), expected.buttons[i].x) << width;
            EXPECT_EQ(button.get_y(), expected.buttons[i].y) << width;
            EXPECT_EQ(button.get_width(), 38);
            EXPECT_EQ(button.get_height(), 36);
        }
        EXPECT_EQ(tools.get_selector().get_x(), expected.selector.x) << width;
        EXPECT_EQ(tools.get_selector().get_icon_size(), ImageIcon::IMAGE_ICON_SIZE_32);
        // The offset is half the width that the selector's cell leaves beside its 32-pixel frame.
        EXPECT_EQ(tools.get_selector().get_offset(), 3);
    }
}

TEST_F(ToolsTest, FollowsTheToolsSelectionAndLeavesButtonsForANonTool)
{
    Tools& tools = palette();
    // The plain object comes first and is skipped; the first item that is a tool decides.
    tools.update_selection(items({thing, move}));
    EXPECT_EQ(pushed(tools), (std::vector<bool>{false, true}));
    OfItem* root = static_cast<OfItem*>(&app().get_factory().get_root());
    // A lone plain object, an empty selection and the root hold no tool, so the button pushed
    // before stays pushed.
    for (const CoreVector<OfItem*>& other :
         std::vector<CoreVector<OfItem*>>{items({thing}), CoreVector<OfItem*>(), items({root})}) {
        tools.update_selection(other);
        EXPECT_EQ(pushed(tools), (std::vector<bool>{false, true}));
    }
    tools.update_selection(items({scale}));
    EXPECT_EQ(pushed(tools), (std::vector<bool>{true, false}));
}

TEST_F(ToolsTest, AClickSelectsItsToolInTheViewportsToolsGroup)
{
    Tools& tools = palette();
    ToolsCheckButton& second = *tools.get_buttons()[1];
    // Raising the event runs the palette's click handler directly, without a mouse.
    second.raise_event("EVT_ID_CHECK_BUTTON_CLICK");
    EXPECT_EQ(pushed(tools), (std::vector<bool>{false, true}));
    const CoreVector<OfItem*>& selected = viewport->get_active_selection("tools");
    // The click must leave move as the one selected item.
    ASSERT_EQ(selected.get_count(), 1u);
    EXPECT_EQ(selected[0], static_cast<OfItem*>(move));

    // Without a viewport only the buttons change.
    Tools& alone = palette(window);
    // This palette hangs on the window, so it finds no viewport and the selection made above must
    // survive.
    alone.get_buttons()[0]->raise_event("EVT_ID_CHECK_BUTTON_CLICK");
    EXPECT_EQ(pushed(alone), (std::vector<bool>{true, false}));
    EXPECT_EQ(viewport->get_active_selection("tools")[0], static_cast<OfItem*>(move));
}

TEST_F(ToolsTest, ThePluginFollowsTheGroupToolsExactly)
{
    CoreVector<OfClass*> registered;
    // Registers the panel class by hand, as the object added below needs it.
    on_register_module(app(), registered);
    ASSERT_EQ(registered.get_count(), 1u);
    OfObject* object = app().get_factory().add_object("palette", "ToolsPanel");
    ModuleWidget* module = dynamic_cast<ModuleWidget*>(object->get_module());
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(module->get_selection_groups().get_count(), 1u);
    EXPECT_EQ(module->get_selection_groups()[0], "tools");
    // Goes through the module, so that the callback slots are tested and not the Tools constructor
    // alone.
    Tools* made = dynamic_cast<Tools*>(module->create_widget(*viewport));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(&made->get_class_info(), &GuiWidget::class_info());
    // Near misses in case and trailing space, and another group: the name has to match exactly.
    for (const char* ignored : {"Tools", "TOOLS", "tools ", "global"}) {
        module->on_selection_change(ignored, items({move}));
        EXPECT_EQ(pushed(*made), (std::vector<bool>{false, false})) << ignored;
    }
    // The same items under the right name do push the button, which shows that the name alone held
    // them back above.
    module->on_selection_change("tools", items({move}));
    EXPECT_EQ(pushed(*made), (std::vector<bool>{false, true}));
}

TEST_F(ToolsTest, AProjectResetDropsTheListAndTheNextUpdateRebuildsIt)
{
    Tools& tools = palette();
    Tools& other = palette();
    ASSERT_EQ(tools.get_buttons().get_count(), 2u);
    // Raises the event without removing anything, so scale and move still exist when the list is
    // rebuilt.
    app().get_factory().raise_event(CoreString("EVT_ID_OF_REMOVE_ALL_OBJECTS"));
    // Both palettes have handled the event by now: the list is gone and neither keeps a button,
    // but nothing is rebuilt yet.
    EXPECT_FALSE(Tools::is_tool_list_built());
    EXPECT_TRUE(tools.get_buttons().is_empty());
    EXPECT_TRUE(other.get_buttons().is_empty());
    // A tool made after the first palette appears once the list is rebuilt.
    OfObject* rotate = add_tool("ToolRotate");
    ASSERT_TRUE(
        pump_until([&] { return tools.get_buttons().get_count() == 3 && other.get_buttons().get_count() == 3; }));
    // Whichever palette updates first rebuilds the list; the other finds it built and makes its
    // own buttons from it.
    EXPECT_EQ(tools_of(tools), (std::vector<OfObject*>{scale, move, rotate}));
    EXPECT_EQ(tools_of(other), tools_of(tools));
}

TEST_F(ToolsTest, ARemovedToolLeavesTheListAndItsButton)
{
    Tools& tools = palette();
    app().get_factory().remove_object(*move);
    // The object is gone, so the fixture must not keep its pointer.
    move = nullptr;
    // The removal empties the whole palette at once; scale's button comes back with the next
    // update.
    EXPECT_TRUE(tools.get_buttons().is_empty());
    ASSERT_TRUE(pump_until([&] { return tools.get_buttons().get_count() == 1; }));
    EXPECT_EQ(tools_of(tools), (std::vector<OfObject*>{scale}));
    // Another object's removal keeps the list.
    app().get_factory().remove_object(*thing);
    thing = nullptr;
    // Checked without pumping: a removal that concerned the palette would have dropped the list at
    // once.
    EXPECT_TRUE(Tools::is_tool_list_built());
    EXPECT_EQ(tools.get_buttons().get_count(), 1u);
}

TEST_F(ToolsTest, TheLastPaletteFreesTheList)
{
    Tools& tools = palette();
    ASSERT_TRUE(Tools::is_tool_list_built());
    tools.destroy();
    // destroy puts the deletion off, and the destructor that frees the list runs here.
    ASSERT_TRUE(pump_deletions());
    EXPECT_FALSE(Tools::is_tool_list_built());
    EXPECT_TRUE(Tools::get_tool_list().empty());
}

TEST_F(ToolsTest, SwappingColoursRaisesTheirEventsOnlyWhenTheyDiffer)
{
    Tools& tools = palette();
    EventLog events;
    events.listen(app(), {"EVT_ID_APPLICATION_FOREGROUND_COLOR_CHANGE", "EVT_ID_APPLICATION_BACKGROUND_COLOR_CHANGE"});
    app().set_foreground_color(RUzuzVec3<double>(0.25, 0.5, 0.75));
    app().set_background_color(RUzuzVec3<double>(0.25, 0.5, 0.75));
    // Setting the colours may have raised events of its own; clearing the log leaves the swap's
    // alone to be counted.
    events.clear();
    tools.get_selector().swap_colors();
    // Swapping two equal colours changes neither, so neither event is due.
    EXPECT_TRUE(events.names.empty());
    app().set_background_color(RUzuzVec3<double>(1.0, 0.0, 0.0));
    events.clear();
    tools.get_selector().swap_colors();
    EXPECT_EQ(events.names.size(), 2u);
    // The red background is now the foreground and (0.25, 0.5, 0.75) the background, hence x 1.0
    // and z 0.75.
    EXPECT_EQ(app().get_foreground_color().x, 1.0);
    EXPECT_EQ(app().get_background_color().z, 0.75);
}

TEST_F(ToolsTest, TintsOfColoursOutOfRangeAreBounded)
{
    // Infinities are bounded like other large values, while NaN, which fails every ordered
    // comparison, has to end as 0.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        RUzuzVec3<double> color;
        unsigned char r, g, b;
    } cases[] = {
        {RUzuzVec3<double>(1.0, 0.0, 2.0), 255, 0, 255},
        {RUzuzVec3<double>(1e20, -1e20, 3e9), 255, 0, 255},
        {RUzuzVec3<double>(inf, -inf, nan), 255, 0, 0},
    };
    for (const Case& c : cases) {
        // Starts from 7, which no case expects, so an output left unwritten shows up.
        unsigned char r = 7, g = 7, b = 7;
        ToolsColorSelector::get_tint(app(), c.color, r, g, b);
        EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{c.r, c.g, c.b})) << c.color.x;
    }
}

TEST_F(ToolsTest, TheSelectorsClickRegions)
{
    Tools& tools = palette();
    tools.resize(0, 0, 100, 300);
    const ToolsColorSelector& selector = tools.get_selector();
    // x already includes the offset, so the points below count from the frame's left edge and not
    // the widget's.
    const int x = selector.get_x() + selector.get_offset(), y = selector.get_y(), dx = selector.get_offset();
    struct Case {
        int px, py, region;
    };
    // Frame 32 pixels: swap over (x + 18, y) 14 x 14; foreground (x, y + dx)
    // 18 x 18; background (x + 14, y + 14) 18 x 18, the foreground first.
    for (const Case c : {Case{x + 18, y, 0}, Case{x + 31, y + 13, 0}, Case{x, y + dx, 1}, Case{x + 15, y + 15, 1},
                         Case{x + 17, y + dx + 17, 1}, Case{x + 30, y + 30, 2}, Case{x + 31, y + 31, 2},
                         Case{x + 32, y + 31, -1}, Case{x + 2, y + 30, -1}}) {
        // Right and bottom edges are exclusive: x + 31 is the last column of the swap area (18 +
        // 14 = 32) and x + 32 is outside. (15, 15) lies in both squares and counts as foreground;
        // (2, 30) is below the foreground and left of the background.
        EXPECT_EQ(selector.get_region(c.px, c.py), c.region) << c.px - x << "," << c.py - y;
    }
}

TEST_F(ToolsTest, ADoubleClickWithoutTheOptionsClassOpensNothing)
{
    Tools& tools = palette();
    const unsigned int windows = app().get_top_windows().get_count();
    // FLTK counts the clicks after the first, so 1 means a double click.
    Fl::e_clicks = 1;
    Fl::e_is_click = 1;
    const int used = tools.get_buttons()[0]->process_event(GuiEvents::s_mouse_down);
    // These are FLTK globals; left set, they would make later mouse events look like double
    // clicks.
    Fl::e_clicks = 0;
    // The event counts as used although no window opens, and it does not reach the check button,
    // so nothing is pushed.
    EXPECT_EQ(used, 1);
    EXPECT_EQ(app().get_top_windows().get_count(), windows);
    EXPECT_EQ(pushed(tools), (std::vector<bool>{false, false}));
}

TEST_F(ToolsTest, DrawsTheFaceAndTheColourSquares)
{
    app().set_foreground_color(RUzuzVec3<double>(1.0, 0.0, 0.0));
    app().set_background_color(RUzuzVec3<double>(0.0, 0.0, 1.0));
    viewport->destroy();  // the palette alone on the window
    viewport = nullptr;
    // The viewport has to be really gone before the capture, or it could still cover the palette.
    ASSERT_TRUE(pump_deletions());
    show();
    Tools& tools = palette(window);
    tools.resize(0, 0, 100, 300);
    tools.show();
    const GuiTestCapture shot = capture("tools_palette");
    const ToolsColorSelector& selector = tools.get_selector();
    const int x = selector.get_x() + selector.get_offset(), y = selector.get_y();
    // (6, 8) is inside the front square and off its outline at 0 and 19; (27, 27) is in the part
    // of the back square that the front one leaves visible.
    EXPECT_EQ(shot.at(x + 6, y + 8), 0xFF0000u);
    EXPECT_EQ(shot.at(x + 27, y + 27), 0x0000FFu);
    unsigned char r, g, b;
    tools.get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BACKGROUND, r, g, b);
    // A point right of the second button column and below the selector's row, where just the
    // palette's face shows.
    EXPECT_EQ(shot.at(96, 290), (uint32_t(r) << 16) | (uint32_t(g) << 8) | b);
}

}  // namespace
