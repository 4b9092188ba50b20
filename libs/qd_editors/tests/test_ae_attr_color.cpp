// The colour editor with the application's colour dialog: live writes with
// each state saved once and restored by a cancel, commits only to items
// whose committed colour differs, channel layouts and read-only channels,
// the lock items of a channel, and an editor destroyed while the dialog
// follows it.
#include "ae_value_test_support.h"

#include <string>
#include <vector>

#include "qd_editors/editors/ae_attr_color.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/fields/gui_number_edit.h"
#include "qd_gui/tests/gui_color_dialog_test_support.h"

namespace {

// Three lamps with a three-value tint and a four-value glow. The tests change colours through the
// dialog and read them back from the live or the committed page, which tells a live write from the
// result of a command.
class AEAttrColorTest : public AEValueTest {
protected:
    void SetUp() override
    {
        AEValueTest::SetUp();
        OfClass* cls = factory().get_classes().add("Lamp", "", 0);
        cls->add_attribute("tint", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_RGB, "general");
        cls->add_attribute("glow", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_RGBA, "general");
        // All nine numbers differ, so a value restored to the wrong lamp or the wrong channel
        // shows up.
        const double tints[3][3] = {{0.1, 0.2, 0.3}, {0.4, 0.5, 0.6}, {0.7, 0.8, 0.9}};
        for (int i = 0; i < 3; ++i) {
            OfObject* lamp = add((std::string("lamp") + char('a' + i)).c_str(), "Lamp");
            lamp->get_attribute("tint")->set_value_count(3, nullptr);
            // Only the number of values matters for glow: the tests look at its channels and
            // locks, not at its colour.
            lamp->get_attribute("glow")->set_value_count(4, nullptr);
            for (unsigned int c = 0; c < 3; ++c) lamp->get_attribute("tint")->set_double(tints[i][c], c);
            lamps.push_back(lamp);
        }
    }
    AEAttrColor& color(const char* attr, const AEWidget* in = nullptr)
    {
        AEAttrColor* c = editor<AEAttrColor>(attr, 0, in);
        if (!c) ADD_FAILURE() << "no colour editor " << attr;
        return *c;
    }
    // The dialog belongs to the application and not to an editor, which is how it can stay open
    // after the editor it serves is gone.
    GuiColorDialog& dialog() { return app().get_color_dialog(); }
    // Reads the live page unless told otherwise. After a commit the committed page has to be asked
    // for, because the live one held the colour before Ok.
    std::vector<double> tint(const OfObject* lamp, const OfAttr::ValuePage& page = OfAttr::VALUE_PAGE_LIVE)
    {
        std::vector<double> out;
        for (unsigned int c = 0; c < 3; ++c) out.push_back(lamp->get_attribute("tint")->get_double(c, page));
        return out;
    }
    std::vector<std::vector<double>> tints()
    {
        std::vector<std::vector<double>> out;
        for (OfObject* l : lamps) out.push_back(tint(l));
        return out;
    }
    std::vector<OfObject*> lamps;
};

TEST_F(AEAttrColorTest, LiveChangesSaveEachStateOnceAndACancelRestoresEveryItem)
{
    show({lamps[0], lamps[1], lamps[2]});
    const auto before = tints();
    AEAttrColor& c = color("tint");
    c.open_color_dialog();
    ASSERT_TRUE(dialog().is_shown());
    // With several items shown, the title names the last one.
    EXPECT_EQ(std::string(dialog().get_title().get_data()),
              std::string("Color Dialog : ") + path_of(lamps[2], "tint"));
    GuiColorDialogTestAccess::edit(dialog(), 0.25, 0.25, 0.25, 1.0);
    for (OfObject* l : lamps) EXPECT_EQ(tint(l), (std::vector<double>{0.25, 0.25, 0.25}));
    // One state for each item, not for each channel or each edit.
    EXPECT_EQ(c.get_saved_state_count(), 3u);
    // A second, different colour: had the states been saved again here, the cancel would bring
    // back 0.25 in each channel instead of the first tints.
    GuiColorDialogTestAccess::edit(dialog(), 0.75, 0.5, 0.25, 1.0);
    for (OfObject* l : lamps) EXPECT_EQ(tint(l), (std::vector<double>{0.75, 0.5, 0.25}));
    EXPECT_TRUE(set_values().empty());
    // Saved at the first write only: the cancel gives back what each held before it.
    GuiColorDialogTestAccess::cancel(dialog());
    EXPECT_EQ(tints(), before);
    EXPECT_TRUE(set_values().empty());
    update();
    EXPECT_FALSE(row("tint").is_change_issuer());
}

TEST_F(AEAttrColorTest, CommitsGoOnlyToItemsWhoseCommittedColourDiffers)
{
    struct Case {
        const char* what;
        std::vector<double> ok;
        std::vector<std::string> paths;
    };
    // Both lamps hold 0.5 in each channel before a case. Ok with that same colour must send
    // nothing; with 0.75 in the last channel both lamps differ and both are named.
    const Case cases[] = {
        {"the colour of every item", {0.5, 0.5, 0.5}, {}},
        {"another colour", {0.5, 0.5, 0.75}, {path_of(lamps[0], "tint"), path_of(lamps[1], "tint")}},
    };
    for (const Case& c : cases) {
        // Put back before each case, as the lamps start with different tints and a case may leave
        // another colour behind.
        for (OfObject* l : {lamps[0], lamps[1]})
            for (unsigned int i = 0; i < 3; ++i) l->get_attribute("tint")->set_double(0.5, i);
        show({lamps[0], lamps[1]});
        commands().clear_calls();
        AEAttrColor& e = color("tint");
        e.open_color_dialog();
        GuiColorDialogTestAccess::edit(dialog(), c.ok[0], c.ok[1], c.ok[2], 1.0);
        GuiColorDialogTestAccess::ok(dialog());
        const auto sent = set_values();
        // An empty path list stands for no command at all, not for a command without paths.
        ASSERT_EQ(sent.size(), c.paths.empty() ? 0u : 1u) << c.what;
        // Checked before the skip below, because the saved states have to go even when Ok had
        // nothing to send.
        EXPECT_EQ(e.get_saved_state_count(), 0u) << c.what;
        if (c.paths.empty()) continue;
        EXPECT_EQ(strings(sent[0].paths), c.paths) << c.what;
        // The whole colour is sent, one text for each channel, though only the last channel
        // differs from 0.5.
        EXPECT_EQ(strings(sent[0].texts), (std::vector<std::string>{"0.5", "0.5", "0.75"})) << c.what;
        EXPECT_EQ(sent[0].data, &row("tint")) << c.what;
        for (OfObject* l : {lamps[0], lamps[1]})
            EXPECT_EQ(tint(l, OfAttr::VALUE_PAGE_COMMITTED), c.ok) << c.what;
    }
    // Without commands the end of the change is the live write, and nothing stays saved.
    panel->set_issuing_command(false);
    show({lamps[0], lamps[1]});
    commands().clear_calls();
    AEAttrColor& e = color("tint");
    e.open_color_dialog();
    GuiColorDialogTestAccess::edit(dialog(), 0.1, 0.1, 0.1, 1.0);
    GuiColorDialogTestAccess::ok(dialog());
    EXPECT_TRUE(commands().get_calls().empty());
    EXPECT_EQ(e.get_saved_state_count(), 0u);
    EXPECT_EQ(tint(lamps[0]), (std::vector<double>{0.1, 0.1, 0.1}));
}

TEST_F(AEAttrColorTest, AClickOnASwatchPicksItsColourAndOkCommitsItAsOneCommand)
{
    // The click only outlined the swatch, and Ok kept the colour shown
    // before ("Use" alone took it).
    show({lamps[0], lamps[1]});
    commands().clear_calls();
    AEAttrColor& e = color("tint");
    e.open_color_dialog();
    GuiColorDialog& d = dialog();
    ASSERT_TRUE(pump_until([&] { return d.is_shown(); }));
    ASSERT_TRUE(pump_ticks(3));
    // XSync returns once the X server has handled the requests sent so far, so the pointer is not
    // aimed at a dialog still being placed. False keeps the events already queued.
    XSync(fl_display, False);
    // A real click in four waits: pointer in place, button seen down, button seen up, two more
    // ticks. An ASSERT ends this lambda only, which must therefore return void.
    const auto click = [&](const int& x, const int& y) {
        ASSERT_TRUE(gui_test_warp_pointer(d.get_x() + x, d.get_y() + y));
        // The button goes down only once the pointer is reported at the target; a press before
        // that could land at the old place.
        ASSERT_TRUE(pump_until([&] {
            int mx = 0, my = 0;
            Gui::get_mouse_screen_position(mx, my);
            return mx == d.get_x() + x && my == d.get_y() + y;
        }));
        ASSERT_TRUE(gui_test_xtest_button(1, true));
        ASSERT_TRUE(pump_until([] { return Fl::event_state(FL_BUTTON1) != 0; }));
        ASSERT_TRUE(gui_test_xtest_button(1, false));
        ASSERT_TRUE(pump_until([] { return Fl::event_state(FL_BUTTON1) == 0; }));
        ASSERT_TRUE(pump_ticks(2));
    };
    // The second swatch of the first row, below "Store".
    const GuiPushButton& store = GuiColorDialogTestAccess::store_button(d);
    const RUzuzVec3<double> swatch = d.get_custom_colors()[1];
    ASSERT_NE(swatch, RUzuzVec3<double>(0.5, 0.5, 0.5));
    // Measured from the "Store" button: 20 leads to the second column, 4 is the gap below the
    // button, and the two 8s lead into the swatch.
    click(store.get_x() + 20 + 8, store.get_y() + store.get_height() + 4 + 8);
    EXPECT_EQ(GuiColorDialogTestAccess::selected_custom(d), 1u);
    EXPECT_EQ(d.get_current_rgb_color(), swatch);
    // The items follow it live, and no command is sent before Ok.
    for (OfObject* l : {lamps[0], lamps[1]})
        EXPECT_EQ(tint(l), (std::vector<double>{swatch.x, swatch.y, swatch.z}));
    EXPECT_TRUE(set_values().empty());
    const GuiPushButton& ok = GuiColorDialogTestAccess::ok_button(d);
    click(ok.get_x() + ok.get_width() / 2, ok.get_y() + ok.get_height() / 2);
    ASSERT_TRUE(pump_until([&] { return !d.is_shown(); }));
    const auto sent = set_values();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(strings(sent[0].paths), (std::vector<std::string>{path_of(lamps[0], "tint"), path_of(lamps[1], "tint")}));
    for (OfObject* l : {lamps[0], lamps[1]})
        EXPECT_EQ(tint(l, OfAttr::VALUE_PAGE_COMMITTED), (std::vector<double>{swatch.x, swatch.y, swatch.z}));
}

TEST_F(AEAttrColorTest, ChannelLayoutsAndReadOnlyChannels)
{
    // One line, or one line a channel with the colour split button pushed.
    for (const bool split : {false, true}) {
        // Set before the panel is shown, and the layout is read from an editor looked up after
        // that.
        Access::split_button(*options).set_value(split);
        show_options({lamps[0]});
        // The split button is part of the options panel, so the editor is taken from there and not
        // from the bare panel.
        AEAttrColor& glow = color("glow", &options->get_editor());
        EXPECT_EQ(glow.get_channel_count(), 4u);
        EXPECT_EQ(glow.get_layout(), split ? GuiHorizontalColorField::LAYOUT_VERTICAL
                                           : GuiHorizontalColorField::LAYOUT_HORIZONTAL);
        EXPECT_EQ(glow.get_expression_offset_x(), 18u);
    }
    // A locked alpha value makes the alpha channel alone read-only.
    lamps[0]->get_attribute("glow")->set_value_locked(3, true);
    show({lamps[0]});
    AEAttrColor& glow = color("glow");
    for (unsigned int i = 0; i < 4; ++i)
        EXPECT_EQ(glow.has_flag(i, GuiHorizontalColorField::FLAG_CHANNEL_READ_ONLY), i == 3) << i;
    // One locked channel does not lock the editor: the other three still take edits.
    EXPECT_FALSE(glow.is_read_only());
    // Hidden channels' depths follow the hint, or the value count without one.
    struct Depth {
        OfAttr::VisualHint hint;
        unsigned int count;
        Gui::ColorDepth depth;
    };
    // A hint that names a layout beats the count: three values under the L hint still give L, and
    // four under the COLOR hint give RGB. The default hint goes by the count: 4 gives RGBA, 2
    // gives LA, and 5 gives RGB.
    const Depth depths[] = {
        {OfAttr::VISUAL_HINT_L, 3, Gui::COLOR_DEPTH_L},      {OfAttr::VISUAL_HINT_LA, 3, Gui::COLOR_DEPTH_LA},
        {OfAttr::VISUAL_HINT_COLOR, 4, Gui::COLOR_DEPTH_RGB}, {OfAttr::VISUAL_HINT_DEFAULT, 4, Gui::COLOR_DEPTH_RGBA},
        {OfAttr::VISUAL_HINT_DEFAULT, 2, Gui::COLOR_DEPTH_LA}, {OfAttr::VISUAL_HINT_DEFAULT, 5, Gui::COLOR_DEPTH_RGB},
    };
    // No lamp and no panel are needed, as get_depth() works from an attribute alone.
    OfClass* probe = factory().get_classes().add("DepthProbe", "", 0);
    for (const Depth& d : depths) {
        // The distance from the start of the table is the case's index, so the attributes are
        // named d0 to d5 and do not collide in the one class.
        const std::string name = "d" + std::to_string(&d - depths);
        OfAttr* a = probe->add_attribute(name.c_str(), OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, d.hint, "general");
        a->set_value_count(d.count, nullptr);
        EXPECT_EQ(AEAttrColor::get_depth(*a), d.depth) << name;
    }
}

TEST_F(AEAttrColorTest, AChannelsLockItemLocksThatValue)
{
    show({lamps[0], lamps[1]});
    AEAttrColor& c = color("tint");
    // The number edits are opened first: the menu hangs on the one of channel 1, and the lock then
    // has an edit in progress to end.
    c.toggle_edition(true, false);
    GuiNumberEdit* green = c.get_channel_edit(1);
    ASSERT_TRUE(green);
    auto* menu = new GuiMenu(green);
    // Both menu events are raised by hand. This one lets the editor fill the menu, which the count
    // below checks; the one after the choice makes it act on the chosen item.
    c.raise_event(EventObject::EventInfo(GuiHorizontalColorField::s_event_menu_show, menu));
    ASSERT_EQ(menu->get_items().get_count(), 2u);
    EXPECT_STREQ(menu->get_items()[1]->get_name().get_data(), "Lock Value");
    GuiMenuTestAccess::choose(*menu, *menu->get_items()[1]);
    c.raise_event(EventObject::EventInfo(GuiHorizontalColorField::s_event_menu_item_selected, menu));
    menu->destroy();
    EXPECT_FALSE(c.is_editing(0xffffffffu));
    EXPECT_TRUE(set_values().empty());  // no value committed first
    // The lock reaches value 1 of both lamps, while value 0 beside it stays open.
    for (OfObject* l : {lamps[0], lamps[1]}) {
        EXPECT_TRUE(l->get_attribute("tint")->is_value_locked(1));
        EXPECT_FALSE(l->get_attribute("tint")->is_value_locked(0));
    }
}

TEST_F(AEAttrColorTest, AnEditorDestroyedWhileTheDialogFollowsItPutsTheValuesBack)
{
    const auto before = tints();
    show({lamps[0], lamps[1]});
    color("tint").open_color_dialog();
    GuiColorDialogTestAccess::edit(dialog(), 0.3, 0.3, 0.3, 1.0);
    ASSERT_EQ(tint(lamps[0]), (std::vector<double>{0.3, 0.3, 0.3}));
    // Another selection rebuilds the panel under the open dialog.
    show({lamps[2]});
    // Lets the pending deletions run, so that the old editor is really gone, and has put its
    // values back, before the tints are read.
    pump_deletions();
    EXPECT_EQ(tints(), before);
    // The editor took itself off the dialog; otherwise the edit and the Ok below would still call
    // it.
    EXPECT_EQ(dialog().get_listener(), nullptr);
    // The dialog goes on without it.
    GuiColorDialogTestAccess::edit(dialog(), 0.9, 0.9, 0.9, 1.0);
    GuiColorDialogTestAccess::ok(dialog());
    EXPECT_EQ(tints(), before);
    EXPECT_TRUE(commands().get_calls().empty());

    // The whole window closed during a live change; an item removed meanwhile is left alone.
    show({lamps[0], lamps[2]});
    color("tint").open_color_dialog();
    GuiColorDialogTestAccess::edit(dialog(), 0.6, 0.6, 0.6, 1.0);
    // Removed between the live write and the close, so the editor ends with a saved state for an
    // item no longer in the tree. Only the other lamp is read after this.
    factory().get_root().remove_object(*lamps[0], true);
    window->destroy();
    // Dropped at once, so that nothing after this uses the destroyed window.
    window = nullptr;
    pump_deletions();
    EXPECT_EQ(tint(lamps[2]), before[2]);
    EXPECT_TRUE(commands().get_calls().empty());
}

}  // namespace
