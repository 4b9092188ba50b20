// The boolean editor: clicks on its box only, one command on whole
// attributes with "1" or "0", a commit even for the shown value, the live
// path, and what the box draws in each state.
#include "ae_value_test_support.h"

#include <string>
#include <vector>

#include "qd_editors/editors/ae_attr_bool.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/testing/gui_recording_dc.h"

namespace {

class AEAttrBoolTest : public AEValueTest {
protected:
    void SetUp() override
    {
        AEValueTest::SetUp();
        ASSERT_TRUE(read("class \"Switch\" { bool \"on\" bool[3] \"flags\" }"));
        for (const char* name : {"a", "b"}) switches.push_back(add(name, "Switch"));
        // Three values each, so that boxes 1 and 2 can be asked for by index.
        for (OfObject* s : switches) s->get_attribute("flags")->set_value_count(3, nullptr);
    }
    AEAttrBool& box(const char* attr, const unsigned int& index = 0)
    {
        AEAttrBool* b = editor<AEAttrBool>(attr, index);
        if (!b) ADD_FAILURE() << "no boolean editor " << attr;
        return *b;
    }
    // The mouse moved to (dx, dy) from the editor's corner; and pressed there.
    void hover(AEAttrBool& b, const int& dx, const int& dy)
    {
        // The window's corner, the editor's corner and the offset add up to a screen position, so
        // the editor's own position counts from the window.
        const int sx = window->fl_window()->x() + b.get_x() + dx, sy = window->fl_window()->y() + b.get_y() + dy;
        if (!gui_test_warp_pointer(sx, sy)) ADD_FAILURE() << "pointer not moved";
        // Handed straight to the editor, so the hover state does not wait for the window system to
        // deliver the move.
        b.process_event(GuiEvents::s_mouse_move);
    }
    // The move comes first, so that the press is judged at the new pointer place. The result is
    // what the editor returned for the press.
    int press(AEAttrBool& b, const int& dx, const int& dy)
    {
        hover(b, dx, dy);
        return b.process_event(GuiEvents::s_mouse_down);
    }
    std::vector<OfObject*> switches;
};

TEST_F(AEAttrBoolTest, OnlyAClickOnTheBoxTogglesAndCommits)
{
    show({switches[0]});
    AEAttrBool& b = box("on");
    // More than 60 wide keeps x = 40 inside the editor: the next press misses the box, not the
    // whole widget.
    ASSERT_GT(b.get_width(), 60);  // laid out across the value column
    press(b, 40, 8);
    EXPECT_FALSE(b.get_value());
    EXPECT_FALSE(b.is_hovered());
    EXPECT_TRUE(set_values().empty());
    EXPECT_EQ(press(b, 8, 8), 1);
    EXPECT_TRUE(b.is_hovered());
    EXPECT_TRUE(b.get_value());
    const auto sent = set_values();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(strings(sent[0].paths), (std::vector<std::string>{path_of(switches[0], "on")}));
    EXPECT_EQ(strings(sent[0].texts), (std::vector<std::string>{"1"}));
    EXPECT_TRUE(switches[0]->get_attribute("on")->get_bool());
    // A disabled box ignores the press.
    commands().clear_calls();
    b.disable();
    // The box shows true here, so a press that got through would turn it to false and send a
    // command.
    press(b, 8, 8);
    EXPECT_TRUE(b.get_value());
    EXPECT_TRUE(set_values().empty());
}

TEST_F(AEAttrBoolTest, OneCommandOnWholeAttributesAndTheShownValueStillCommits)
{
    show({switches[0], switches[1]});
    const std::vector<std::string> paths = {path_of(switches[0], "flags"), path_of(switches[1], "flags")};
    struct Case {
        bool value;
        const char* text;
    };
    // The second sets what is shown already: it still sends.
    const Case cases[] = {{true, "1"}, {true, "1"}, {false, "0"}};
    for (const Case& c : cases) {
        commands().clear_calls();
        box("flags", 1).set_value(c.value);
        const auto sent = set_values();
        ASSERT_EQ(sent.size(), 1u) << c.text;
        EXPECT_EQ(strings(sent[0].paths), paths) << c.text;  // no index, though the attribute has three values
        EXPECT_EQ(strings(sent[0].texts), (std::vector<std::string>{c.text}));
        EXPECT_EQ(sent[0].data, &row("flags"));
        EXPECT_FALSE(row("flags").is_change_issuer());
    }
    // Without commands each attribute changes its own value alone.
    panel->set_issuing_command(false);
    // Shown again after the switch, so the box used below is looked up in a panel that sends no
    // commands.
    show({switches[0], switches[1]});
    commands().clear_calls();
    box("flags", 2).set_value(true);
    EXPECT_TRUE(commands().get_calls().empty());
    // Value 2 turned true while value 1 kept the false of the last case, so the write touched one
    // index. It did so on both objects, which is why the row is not mixed afterwards.
    for (OfObject* s : switches) {
        const OfAttr& flags = *s->get_attribute("flags");
        EXPECT_TRUE(flags.get_bool(2));
        EXPECT_FALSE(flags.get_bool(1));
    }
    EXPECT_FALSE(row("flags").is_value_mixed());
}

TEST_F(AEAttrBoolTest, TheBoxDrawsItsStateInTheSchemeColours)
{
    show({switches[0]});
    AEAttrBool& b = box("on");
    typedef GuiColorScheme C;
    struct Case {
        const char* what;
        bool value;
        bool enabled;
        bool hovered;
        C::Group group;
        C::Role role;
    };
    // The group follows the mouse and the role follows the value: a set box takes the selection
    // colour, but the window colour once it is disabled.
    const Case cases[] = {
        {"off", false, true, false, C::GROUP_NORMAL, C::ROLE_BUTTON},
        {"off under the mouse", false, true, true, C::GROUP_HIGHLIGHTED, C::ROLE_BUTTON},
        {"on", true, true, false, C::GROUP_NORMAL, C::ROLE_SELECTION},
        {"on and disabled", true, false, false, C::GROUP_NORMAL, C::ROLE_WINDOW},
    };
    for (const Case& c : cases) {
        // Written to the attribute behind the editor's back, so the box has to fetch it in the
        // next step; no press and no command take part.
        switches[0]->get_attribute("on")->set_bool(c.value);
        b.synchronize_from_attrs();
        if (c.enabled) b.enable();
        else b.disable();
        // x = 8 lies on the box, x = 40 beside it but still in the editor.
        hover(b, c.hovered ? 8 : 40, 8);
        ASSERT_EQ(b.is_hovered(), c.hovered) << c.what;
        ASSERT_EQ(b.get_value(), c.value) << c.what;
        GuiRecordingDc dc(b);
        b.draw(dc);
        // The fill looked for starts one pixel in from the editor's corner and measures 14 by 14.
        // The last match is kept, because a later fill covers an earlier one.
        const GuiRecordingDc::Op* inner = nullptr;
        for (const auto& op : dc.ops)
            if (op.kind == GuiRecordingDc::RECTF && op.x == b.get_x() + 1 && op.y == b.get_y() + 1 && op.w == 14 && op.h == 14)
                inner = &op;
        ASSERT_TRUE(inner) << c.what;
        const RUzuzVec3<unsigned char>& want = b.get_color(c.group, c.role);
        // Compared as int, since unsigned char values would be printed as characters when the
        // check fails.
        EXPECT_EQ(std::vector<int>({inner->r, inner->g, inner->b}), std::vector<int>({want.x, want.y, want.z})) << c.what;
    }
}

}  // namespace
