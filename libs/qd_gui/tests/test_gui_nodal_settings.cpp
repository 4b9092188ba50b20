// The node graph's settings group and its grid options window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_gl_test_support.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/fields/gui_number_field.h"
#include "qd_gui/node_graph/gui_nodal.h"
#include "qd_gui/node_graph/gui_nodal_grid_options.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {

// Adds no behaviour; the using lines let values_of read settings that GuiNodal does not offer
// publicly.
class SettingsNodal : public GuiNodal {
public:
    SettingsNodal(GuiWidget& parent, int w, int h) : GuiNodal(parent, 0, 0, w, h, false, false) {}
    using GuiNodal::get_default_display_mode;
    using GuiNodal::is_link_culling;
    using GuiNodal::is_node_autoinsert_allowed;
};

// Every value of the table, in its order.
struct Values {
    int x, y, zoom;
    bool snap, display;
    int size;
    bool magnet, cull, autoinsert;
    int label;
    bool smooth, autozoom;
    int state;
    // Compares field by field, so a field added to Values has to be added here too, or a
    // difference in it goes unnoticed.
    bool operator==(const Values& o) const
    {
        return x == o.x && y == o.y && zoom == o.zoom && snap == o.snap && display == o.display && size == o.size &&
               magnet == o.magnet && cull == o.cull && autoinsert == o.autoinsert && label == o.label &&
               smooth == o.smooth && autozoom == o.autozoom && state == o.state;
    }
};

Values values_of(const SettingsNodal& g)
{
    // The values are matched to the fields by position alone. Many neighbours share a type, so two
    // swapped getters would still compile; the order must follow the struct.
    return Values{g.get_view_x_setting(), g.get_view_y_setting(), g.get_zoom_factor(), g.is_grid_snap(),
                  g.is_grid_display(),    g.get_grid_size(),      g.is_magnet(),      g.is_link_culling(),
                  g.is_node_autoinsert_allowed(), int(g.get_display_node_label()), g.is_animated_fit(),
                  g.get_allow_node_zoom(), int(g.get_default_display_mode())};
}

ParserGroup parse(const std::string& text)
{
    ParserGroup group;
    // The length is passed explicitly, so an empty text is parsed as zero characters and gives a
    // group without settings.
    group.set_text(text.data(), unsigned(text.size()), default_parser_serial_version, nullptr);
    return group;
}

// Every value here differs from the graph's default, so a setting that is not loaded shows up as a
// mismatch. The grid line carries three fields: snap, display and size.
const char* const k_other_values =
    "GuiNodal {\n pos_x 12\n pos_y -34\n zoom_factor 400\n grid yes no 25\n magnet yes\n cull_links yes\n"
    " link_node_autoinsert no\n display_node_label 2\n smooth_transitions no\n autozoom yes\n"
    " default_node_state 2\n}\n";

class NodalSettingsTest : public GuiGlTest {
protected:
    void SetUp() override
    {
        GuiGlTest::SetUp();
        g = new SettingsNodal(*window, 400, 300);
    }
    SettingsNodal* g = nullptr;
};

}  // namespace

TEST_F(NodalSettingsTest, SavedSettingsLoadBackEveryValueOfTheTable)
{
    const Values defaults = values_of(*g);
    // The view defaults follow from the height of 300: y is 4 - 300 = -296 and the zoom factor 300
    // - 4 = 296. Another graph height would change both.
    EXPECT_EQ(defaults, (Values{0, 4 - 300, 300 - 4, false, true, 40, false, false, true, 1, true, false, 0}));
    g->load_settings(parse(k_other_values));
    const Values loaded = values_of(*g);
    EXPECT_EQ(loaded, (Values{12, -34, 400, true, false, 25, true, true, false, 2, false, true, 2}));

    ParserGroup saved;
    g->save_settings(saved);
    ParserEntry* entry = saved.get_entry("GuiNodal");
    ASSERT_TRUE(entry && entry->is_group());
    const ParserGroup* group = entry->get_group(0);
    ASSERT_NE(group, nullptr);
    const std::vector<std::string> keys = {"pos_x", "pos_y", "zoom_factor", "grid", "magnet", "cull_links",
                                           "link_node_autoinsert", "display_node_label", "smooth_transitions",
                                           "autozoom", "default_node_state"};
    // Eleven keys hold the thirteen fields, as "grid" packs three of them. The count is asserted
    // before the loop, which indexes the entries and also fixes their order.
    ASSERT_EQ(group->get_entry_count(), keys.size());
    for (unsigned i = 0; i < keys.size(); ++i) EXPECT_EQ(std::string(group->get_entry(i)->get_name().get_data()), keys[i]);
    const ParserEntry* grid = group->get_entry("grid");
    ASSERT_EQ(grid->get_value_count(), 3u);
    // The types matter as well as the values: the two switches are written as booleans, and the
    // size, label mode and node state as integers.
    EXPECT_TRUE(grid->is_value_bool(0) && grid->is_value_bool(1) && grid->is_value_int(2));
    EXPECT_TRUE(group->get_entry("display_node_label")->is_value_int(0));
    EXPECT_TRUE(group->get_entry("default_node_state")->is_value_int(0));

    // Through text, into a graph of its own.
    CoreString text;
    saved.get_text(text, true, true, 0);
    // A new graph starts from the defaults, which all differ from the loaded values, so equality
    // here can only come from the saved text.
    auto* other = new SettingsNodal(*window, 400, 300);
    other->load_settings(parse(text.get_data()));
    EXPECT_EQ(values_of(*other), loaded);
    EXPECT_FLOAT_EQ(other->get_zoom_ratio(), g->get_zoom_ratio());
    EXPECT_EQ(other->get_view_area(), g->get_view_area());
}

TEST_F(NodalSettingsTest, MissingOrRefusedValuesKeepTheCurrentOnesAndTheRestIsRead)
{
    g->load_settings(parse(k_other_values));
    const Values before = values_of(*g);
    // Kept apart from the zoom factor because the ratio is derived from it: 296 / 400 = 0.74 here.
    // A factor of 295 would give slightly more than 1 and is refused, so the ratio must not move
    // in any of the cases.
    const float ratio = g->get_zoom_ratio();
    struct Case {
        const char* text;
        Values expected;
    };
    // Expected where a refused zoom factor is followed by a valid magnet value: the bad line is
    // skipped and the reading goes on to the next.
    Values magnet_off = before;
    magnet_off.magnet = false;
    // A boolean is accepted for the label mode and read as a number, so "yes" gives 1, while the
    // quoted "2" in a later case is refused.
    Values label_on = before;
    label_on.label = 1;
    const Case cases[] = {
        {"", before},
        {"GuiNodalOther {\n pos_x 99\n}\nzoom_factor 3\n", before},
        {"GuiNodal 5\n", before},
        {"GuiNodal {\n zoom_factor 0\n magnet no\n}\n", magnet_off},
        {"GuiNodal {\n zoom_factor -1\n magnet no\n}\n", magnet_off},
        // A ratio past the largest (1 here: the zone is 296 high).
        {"GuiNodal {\n zoom_factor 2\n magnet no\n}\n", magnet_off},
        {"GuiNodal {\n zoom_factor 295\n magnet no\n}\n", magnet_off},
        {"GuiNodal {\n grid no yes 0\n}\n", Values{12, -34, 400, false, true, 25, true, true, false, 2, false, true, 2}},
        {"GuiNodal {\n grid yes no -5\n}\n", before},
        {"GuiNodal {\n grid\n}\n", before},
        {"GuiNodal {\n display_node_label 7\n}\n", before},
        {"GuiNodal {\n display_node_label -1\n}\n", before},
        {"GuiNodal {\n display_node_label yes\n}\n", label_on},
        {"GuiNodal {\n pos_x \"text\"\n pos_y 1.5\n zoom_factor \"9\"\n magnet \"no\"\n display_node_label \"2\"\n}\n", before},
        {"GuiNodal {\n pos_x\n default_node_state\n}\n", before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The base values are loaded again before each case, so no case depends on what the one
        // before it left behind.
        g->load_settings(parse(k_other_values));
        g->load_settings(parse(c.text));
        EXPECT_EQ(values_of(*g), c.expected);
        EXPECT_FLOAT_EQ(g->get_zoom_ratio(), ratio);
    }
    // A bool false reads as 0.
    g->load_settings(parse("GuiNodal {\n display_node_label no\n}\n"));
    // The last case left the mode at 2, so a 0 here shows that the value was read and not just
    // kept.
    EXPECT_EQ(int(g->get_display_node_label()), 0);
}

TEST_F(NodalSettingsTest, TheGridWindowEditsTheGridLiveAndCancelRestoresIt)
{
    window->show();
    g->show();
    ASSERT_TRUE(gui_test_warp_pointer(300, 250));
    // The window opens at the pointer, so the toolkit must have seen the move before the action is
    // called.
    ASSERT_TRUE(pump_until([] { return Gui::get_mouse_screen_position_x() == 300; }));
    // A known starting point of snap off, display on and size 40, which Cancel has to bring back
    // at the end of the first part.
    g->load_settings(parse("GuiNodal {\n grid no yes 40\n}\n"));
    GuiAction* tune = g->get_action("tune_grid");
    ASSERT_NE(tune, nullptr);
    // The options window does not exist until the action first runs; later calls use the same one.
    EXPECT_EQ(g->get_grid_options(), nullptr);
    tune->call(*g);
    GridOptions* grid = g->get_grid_options();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->get_title(), CoreString("Grid Options"));
    EXPECT_TRUE(grid->is_shown());
    EXPECT_EQ(grid->get_position(), RUzuzVec2<int>(300, 250));
    EXPECT_FALSE(grid->get_enable_checkbox().get_value());
    EXPECT_TRUE(grid->get_display_checkbox().get_value());
    EXPECT_EQ(grid->get_size_field().get_value(), 40.0);

    // Every control applies at once; the size on every step of a drag.
    grid->get_enable_checkbox().set_value(true);
    // The test sets the value and then raises the event itself, as a user's click would; the graph
    // is checked straight after, without Ok.
    grid->get_enable_checkbox().raise_event(GuiEvents::s_checkbox_click);
    EXPECT_TRUE(g->is_grid_snap());
    grid->get_display_checkbox().set_value(false);
    grid->get_display_checkbox().raise_event(GuiEvents::s_checkbox_click);
    EXPECT_FALSE(g->is_grid_display());
    for (int size : {60, 61, 75}) {
        grid->get_size_field().set_value(size);
        grid->get_size_field().raise_event(GuiNumberFieldEvents::s_value_changing);
        EXPECT_EQ(g->get_grid_size(), size);
    }
    grid->get_cancel_button().raise_event(GuiEvents::s_push_button_click);
    EXPECT_FALSE(grid->is_shown());
    EXPECT_FALSE(g->is_grid_snap());
    EXPECT_TRUE(g->is_grid_display());
    // The size goes back to the 40 it had when the window opened, not to 61, the step before the
    // last.
    EXPECT_EQ(g->get_grid_size(), 40);

    // Opened again: the same window at the new mouse position, with the current values; Ok keeps.
    g->load_settings(parse("GuiNodal {\n grid yes no 33\n}\n"));
    ASSERT_TRUE(gui_test_warp_pointer(420, 330));
    ASSERT_TRUE(pump_until([] { return Gui::get_mouse_screen_position_x() == 420; }));
    auto* toolbar_button = new GuiCheckButton(*window, 0, 0, 20, 20, "grid");
    // The action is called on a button this time and not on the graph. The window remembers it as
    // its menu button, and the button ends up checked while snapping is on.
    tune->call(*toolbar_button);
    EXPECT_EQ(g->get_grid_options(), grid);
    EXPECT_EQ(grid->get_position(), RUzuzVec2<int>(420, 330));
    EXPECT_TRUE(grid->get_enable_checkbox().get_value());
    EXPECT_FALSE(grid->get_display_checkbox().get_value());
    EXPECT_EQ(grid->get_size_field().get_value(), 33.0);
    EXPECT_EQ(grid->get_menu_button(), toolbar_button);
    grid->get_size_field().set_value(120);
    // The event for a finished edit, where the drag above used the one for a change in progress;
    // both must reach the grid.
    grid->get_size_field().raise_event(GuiNumberFieldEvents::s_value_changed);
    grid->get_ok_button().raise_event(GuiEvents::s_push_button_click);
    EXPECT_FALSE(grid->is_shown());
    EXPECT_EQ(g->get_grid_size(), 120);
    EXPECT_TRUE(g->is_grid_snap());
    EXPECT_TRUE(toolbar_button->get_value());
}
