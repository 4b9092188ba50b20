// The AOV lists on real images: which groups the displayed image holds,
// choosing a channel from "All", the four-channel cap, the channel keys,
// the visual hint and the view transform, the channel manager's removals,
// and a newer render with fewer channels.

#include "image_view_test_support.h"

#include <string>
#include <vector>

#include "qd_gui/core/gui_action.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_of/of_channel_manager.h"

// Lets the tests swap the view's canvas and reach its lists, so they can choose items as a user
// would and then compare the state behind them.
class ImageViewSelectionTestAccess {
public:
    static void set_canvas(ImageView& v, const ImageHandle& image) { v.m_canvas = image; }
    static GuiListButton& groups(ImageView& v) { return *v.m_channel_group_list; }
    static GuiListButton& channels(ImageView& v) { return *v.m_channel_list; }
    static GuiListButton& hints(ImageView& v) { return *v.m_visual_hint_list; }
    static GuiListButton& view_transforms(ImageView& v) { return *v.m_view_transform_list; }
    static const int& used_group_count(const ImageView& v) { return v.m_used_group_count; }
    static const short& channel_group(const ImageView& v) { return v.m_channel_group; }
    typedef void (*Timer)(void*);
    // The callback's address together with the view identifies the timer, which is how a test asks
    // whether a removal is still to be handled.
    static Timer removal_timer() { return &ImageView::group_removal_timer; }
};

namespace {

typedef ImageViewSelectionTestAccess Access;

// Adds three groups, of three, one and five channels, to the "rgba" and "coordinates" groups that
// the application already has. Each has its own visual hint, so the display mode shows which group
// is in use. The images made here then decide which groups count as used.
class ImageViewChannelsTest : public ImageViewTest {
protected:
    void SetUp() override
    {
        ImageViewTest::SetUp();
        OfChannelManager& manager = app().get_channel_manager();
        diffuse = add_group("diffuse", {"r", "g", "b"}, OfChannelManager::VISUAL_HINT_MODE_COLOR);
        depth = add_group("depth", {"z"}, OfChannelManager::VISUAL_HINT_MODE_RAW);
        wide = add_group("wide", {"a", "b", "c", "d", "e"}, OfChannelManager::VISUAL_HINT_MODE_HEAT_MAP);
        // Tests below write the colour group as a plain 0, which holds as long as this does.
        ASSERT_EQ(manager.get_layer_index("rgba"), 0);
    }
    // Returns the new group's index in the manager. The names are suffixes: "r" in "diffuse"
    // becomes the channel "diffuse.r", joined by the '.' passed here.
    short add_group(const char* name, const std::vector<const char*>& suffixes,
                    const OfChannelManager::AovVisualHintMode& hint)
    {
        CoreVector<CoreString> names;
        for (const char* s : suffixes) names.add(s);
        return app().get_channel_manager().add_layer(name, names, OfChannelManager::BLENDING_MODE_USE_FIRST_VALUE,
                                                     OfChannelManager::FILTERING_MODE_USE_AA_FILTER, hint, "", '.',
                                                     4, 2, true);
    }
    // An RGBA image of 4 x 4 with the named channels, each filled with its
    // position among them plus one.
    static ImageHandle make_image(const std::vector<const char*>& channels)
    {
        ImageHandle image(4, 4, 4);
        ImageMap& map = *image->get_map();
        for (size_t i = 0; i < channels.size(); ++i) {
            map.add_channel(channels[i], ImagePixel::BIT_DEPTH_32, ImagePixel::BIT_TYPE_FLOAT);
            // One float for each of the 16 pixels. Counting starts at 1, so a filled channel never
            // looks like an empty one, whose values are 0.
            std::vector<float> values(16, float(i + 1));
            map.get_channels()[map.get_channel_index_by_name(channels[i])]->fill_tiles(
                values.data(), RUzuzVec4<int>(0, 0, 4, 4), false);
        }
        return image;
    }
    // The image as the live canvas, uploaded to the display.
    void show(const ImageHandle& image)
    {
        // The view and the display each hold the image, so both are given the new one together.
        Access::set_canvas(*view, image);
        display().set_image(image, 4, 4, 4, 0);
    }
    static std::vector<std::string> names(const GuiListButton& list)
    {
        std::vector<std::string> out;
        for (unsigned i = 0; i < list.get_item_count(); ++i) out.push_back(list.get_item_name(i).get_data());
        return out;
    }
    // The position of the first item of that name, or -1 if the list has none.
    static int index_of(const GuiListButton& list, const char* name)
    {
        for (unsigned i = 0; i < list.get_item_count(); ++i)
            if (list.get_item_name(i) == name) return int(i);
        return -1;
    }
    // Goes by name because a group's position depends on the image shown. Choosing the item also
    // switches the display, which the tests rely on.
    void select_group(const char* name)
    {
        GuiListButton& groups = Access::groups(*view);
        const int index = index_of(groups, name);
        ASSERT_GE(index, 0) << name;
        groups.select_item_index(index);
    }

    short diffuse = 0, depth = 0, wide = 0;
};

// Rebuilds the group list for three images and checks the order, the count of used groups and the
// two items that follow them.
TEST_F(ImageViewChannelsTest, TheGroupListPutsTheImagesGroupsBeforeAllAndTheRestUnderUnused)
{
    const struct Case {
        const char* what;
        bool image;
        std::vector<const char*> channels;
        std::vector<std::string> listed;  // in list order
    } cases[] = {
        {"no image", false, {}, {"All", "rgba", "coordinates", "diffuse", "depth", "wide"}},
        {"colour only", true, {}, {"rgba", "All", "coordinates", "diffuse", "depth", "wide"}},
        {"two AOVs", true, {"depth.z", "diffuse.g"}, {"rgba", "diffuse", "depth", "All", "coordinates", "wide"}},
    };
    for (const Case& c : cases) {
        show(c.image ? make_image(c.channels) : ImageHandle::get_empty_handle());
        view->fill_group_list();
        GuiListButton& groups = Access::groups(*view);
        EXPECT_EQ(names(groups), c.listed) << c.what;
        // The colour group counts as soon as there is an image, and each named channel adds one,
        // as no case names two channels of the same group. For "two AOVs" that makes 3: "All" is
        // at index 3 and the separator mark is on index 4, "coordinates".
        const int used = int(c.image ? 1 + c.channels.size() : 0);
        EXPECT_EQ(Access::used_group_count(*view), used) << c.what;
        // The used groups, "All", then the separator before "Unused".
        EXPECT_EQ(reinterpret_cast<intptr_t>(groups.get_item_data(unsigned(used))), -1) << c.what;
        EXPECT_TRUE(groups.is_item_separator(unsigned(used + 1))) << c.what;
    }
    // The selection is kept across a rebuild, wherever the group moves.
    select_group("depth");
    // Without AOVs in the image, "depth" moves from index 2 among the used groups to index 4 after
    // "All". The rebuild has to find the group again rather than keep the index.
    show(make_image({}));
    view->fill_group_list();
    EXPECT_EQ(view->selected_group(), depth);
    EXPECT_EQ(Access::groups(*view).get_selected_item_name(), CoreString("depth"));
}

// Follows the choice of a group through to the display: the channel list shows the group's
// suffixes, and the display maps each position in the group to a channel of the image.
TEST_F(ImageViewChannelsTest, AGroupListsItsChannelsByTheirNamesWithinItAndTheDisplaySamplesTheirImageChannels)
{
    // The image lacks "diffuse.g" and names "b" before "r", so a list in the order r, g, b can
    // come just from the group and not from the image.
    show(make_image({"diffuse.b", "diffuse.r", "wide.a", "wide.b", "wide.c", "wide.d"}));
    view->fill_group_list();
    select_group("diffuse");
    EXPECT_EQ(names(Access::channels(*view)), (std::vector<std::string>{"All", "r", "g", "b"}));
    // 0 to 3 stand for single channels by position; 4 means that the whole group is shown.
    EXPECT_EQ(display().get_displayed_channel(), 4);
    EXPECT_EQ(Access::channel_group(*view), diffuse);
    EXPECT_FALSE(display().is_showing_plates());  // AOVs without plates
    ASSERT_EQ(display().m_channel_count, 3u);
    const ImageMap& map = *display().get_uploaded_image()->get_map();
    EXPECT_EQ(display().m_channel_indices[0], map.get_channel_index_by_name("diffuse.r"));
    EXPECT_EQ(display().m_channel_indices[1], ImageMap::NO_INDEX);  // not in the image
    EXPECT_EQ(display().m_channel_indices[2], map.get_channel_index_by_name("diffuse.b"));

    // Five suffixes: the group has its first four.
    select_group("wide");
    EXPECT_EQ(names(Access::channels(*view)), (std::vector<std::string>{"All", "a", "b", "c", "d"}));
    // The display has four planes, so "wide.e" is neither listed nor sampled.
    EXPECT_EQ(display().m_channel_count, 4u);
    EXPECT_EQ(display().get_display_mode(), int(OfChannelManager::VISUAL_HINT_MODE_HEAT_MAP));  // automatic

    // Back to colour: the image's own channels with plates.
    select_group("rgba");
    // A count of 0 means that no AOV channels are mapped and the image's own colour channels are
    // used.
    EXPECT_EQ(display().m_channel_count, 0u);
    EXPECT_TRUE(display().is_showing_plates());
}

// A channel chosen from the full list must set both the group it belongs to and its position
// there: "diffuse.g" is the second in its group, so position 1.
TEST_F(ImageViewChannelsTest, ChoosingFromAllAChannelOfAGroupSwitchesTheGroupAndShowsItsPosition)
{
    show(make_image({"diffuse.r", "diffuse.g", "diffuse.b"}));
    view->fill_group_list();
    select_group("All");
    GuiListButton& channels = Access::channels(*view);
    // Under "All" the list holds the manager's channels alone, without a leading "All" entry, so
    // the count matches exactly.
    EXPECT_EQ(channels.get_item_count(), app().get_channel_manager().get_channel_count());
    const struct Case {
        const char* channel;
        short group;
        int shown;
    } cases[] = {
        {"diffuse.g", diffuse, 1},
        {"diffuse.b", diffuse, 2},
        {"rgba.green", 0, 1},  // among the first four: the index itself
        {"depth.z", depth, 0},
    };
    for (const Case& c : cases) {
        // The full names are looked up again for each case, which works because choosing a channel
        // changes the group in use but leaves the full list in place.
        const int index = index_of(channels, c.channel);
        ASSERT_GE(index, 0) << c.channel;
        channels.select_item_index(index);
        EXPECT_EQ(Access::channel_group(*view), c.group) << c.channel;
        EXPECT_EQ(display().get_displayed_channel(), c.shown) << c.channel;
    }
}

// Calls the key actions through the parent widget, first within a group and then under "All",
// where the list is laid out differently.
TEST_F(ImageViewChannelsTest, ChannelKeysPickSingleChannelsAndFiveReturnsToTheWholeGroup)
{
    show(make_image({"diffuse.r", "diffuse.g", "diffuse.b"}));
    view->fill_group_list();
    GuiWidget& parent = *container;
    const char* const actions[] = {"Display Red channel", "Display Green channel", "Display Blue channel",
                                   "Display Alpha channel", "Display All channel"};
    // A group's list starts with "All", so key 2 selects index 2 and shows position 1. The full
    // list has no such entry, so key 2 selects index 1. Key 5 goes to index 0 in a group, and the
    // display then reports 4, the whole group.
    const struct Case {
        const char* group;
        int key;
        int selected;  // channel list index afterwards
        int shown;
    } cases[] = {
        {"diffuse", 2, 2, 1}, {"diffuse", 3, 3, 2}, {"diffuse", 5, 0, 4},
        {"All", 2, 1, 1},     {"All", 4, 3, 3},
    };
    for (const Case& c : cases) {
        // Choosing the group anew refills the channel list, so a case does not depend on the
        // selection left by the one before.
        select_group(c.group);
        parent.get_action(actions[c.key - 1])->call(parent);
        EXPECT_EQ(Access::channels(*view).get_selected_item_index(), c.selected) << c.group << " " << c.key;
        EXPECT_EQ(display().get_displayed_channel(), c.shown) << c.group << " " << c.key;
    }
    // In "All", 5 does nothing.
    select_group("All");
    // Starts from an item other than the first, so a jump to index 0 would be noticed.
    Access::channels(*view).select_item_index(2);
    parent.get_action(actions[4])->call(parent);
    EXPECT_EQ(Access::channels(*view).get_selected_item_index(), 2);
}

TEST_F(ImageViewChannelsTest, OnlyTheColourHintUsesTheViewTransformList)
{
    GuiListButton& hints = Access::hints(*view);
    EXPECT_EQ(names(hints), (std::vector<std::string>{"Automatic", "Color", "Raw", "Black and White",
                                                     "Black and White (Normalized)", "Heat Map",
                                                     "Heat Map (Normalized)", "Normal"}));
    GuiListButton& transforms = Access::view_transforms(*view);
    // "Automatic" takes the first place in the list, so a mode is its list index less one: "Raw"
    // is at index 2 and has mode 1, "Normal" is at 7 and has mode 6. "Color" comes twice to check
    // that the transform list is enabled again after being disabled.
    const struct Case {
        const char* hint;
        int mode;
        bool transform_enabled;
    } cases[] = {{"Raw", 1, false}, {"Color", 0, true}, {"Normal", 6, false}, {"Color", 0, true}};
    for (const Case& c : cases) {
        hints.select_item_index(index_of(hints, c.hint));
        EXPECT_EQ(display().get_display_mode(), c.mode) << c.hint;
        EXPECT_EQ(transforms.is_enabled(), c.transform_enabled) << c.hint;
    }
}

// Removes first the group shown and then one listed before it, and finally adds a group, checking
// after each change what is selected.
TEST_F(ImageViewChannelsTest, RemovingGroupsKeepsTheDisplayedPositionOrTheGroupShown)
{
    OfChannelManager& manager = app().get_channel_manager();
    show(make_image({"diffuse.r", "depth.z", "wide.a"}));
    view->fill_group_list();
    // Removing the group shown keeps its position: the next group takes it.
    select_group("depth");
    // The list begins with rgba, diffuse, depth, wide, so this is 2. Once "depth" is gone, "wide"
    // moves up to 2 and is the one shown.
    const int position = Access::groups(*view).get_selected_item_index();
    manager.remove_layer(depth);
    // The view handles a removal from a timer, so the event loop has to run until that timer is no
    // longer pending. Before that, the list may still show the old groups.
    ASSERT_TRUE(pump_until([&] { return !app().is_timer_pending(Access::removal_timer(), view); }));
    EXPECT_EQ(Access::groups(*view).get_selected_item_index(), position);
    EXPECT_EQ(Access::groups(*view).get_selected_item_name(), CoreString("wide"));
    // Removing a group before the one shown keeps that group.
    manager.remove_layer(diffuse);
    ASSERT_TRUE(pump_until([&] { return !app().is_timer_pending(Access::removal_timer(), view); }));
    EXPECT_EQ(Access::groups(*view).get_selected_item_name(), CoreString("wide"));
    // Removals shift the manager's indices, so the group is looked up afresh; the fixture's saved
    // index for "wide" is out of date by now.
    EXPECT_EQ(view->selected_group(), manager.get_layer_index("wide"));
    // Adding one keeps it too.
    add_group("extra", {"x"}, OfChannelManager::VISUAL_HINT_MODE_RAW);
    EXPECT_EQ(Access::groups(*view).get_selected_item_name(), CoreString("wide"));
}

// Replaces the image while a group stays selected, and reads the planes that the display fills
// from the new one.
TEST_F(ImageViewChannelsTest, ANewerRenderWithFewerChannelsLeavesTheMissingPlanesEmpty)
{
    show(make_image({"diffuse.r", "diffuse.g", "diffuse.b"}));
    view->fill_group_list();
    select_group("diffuse");
    ASSERT_EQ(display().m_channel_count, 3u);
    // The newer render holds only the group's last channel, at position 0.
    const ImageHandle newer = make_image({"diffuse.b"});
    // The group is not chosen again, so set_image alone has to map the group's positions to the
    // new image's channels. Indices kept from the older render would point at the wrong channels
    // or past the end.
    show(newer);
    const ImageMap& map = *newer->get_map();
    EXPECT_EQ(display().m_channel_indices[0], ImageMap::NO_INDEX);
    EXPECT_EQ(display().m_channel_indices[1], ImageMap::NO_INDEX);
    EXPECT_EQ(display().m_channel_indices[2], map.get_channel_index_by_name("diffuse.b"));
    GlImageBuffer planes(5, "probe");
    // The buffer was never resized here: fill_planes gives it the size of the region, 4 x 4 or 16
    // pixels.
    display().fill_planes(*newer, RUzuzVec4<int>(0, 0, 4, 4), planes, 0);
    ASSERT_EQ(planes.get_pixel_count(), 16u);
    for (unsigned p = 0; p < 16; ++p) {
        EXPECT_EQ(planes.get_plane(0)[p], 0.0f) << p;
        EXPECT_EQ(planes.get_plane(1)[p], 0.0f) << p;
        // "diffuse.b" is the first channel named in the image and so is filled with 1. It has to
        // land in plane 2, its place in the group, and not in plane 0.
        EXPECT_EQ(planes.get_plane(2)[p], 1.0f) << p;
    }
}

} // namespace
