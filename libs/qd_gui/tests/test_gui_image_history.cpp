/*
 * Drives the application's GuiImageHistory through its public calls and checks two results at each
 * step: the list that remains, newest first, and the events raised while it changed. EventLog
 * turns those events into short text lines, so one comparison covers their kind, their ids and
 * their order. The fixture's add() makes a new image and adds it without a render. Tests that need
 * renders, layers or cameras create them through the application's object factory and later remove
 * them to see what the history still points to.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_image_history.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_modules/testing/module_doubles.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

// Reads one pixel of a channel (the image library's own test seam).
struct ImageMapChannelTestAccess {
    static float value(const ImageMapChannel& channel, const int& x, const int& y)
    {
        return channel.get_pixel_value(x, y);
    }
};

namespace {

// Every history event as "<name> <id>" (kind appended for changes), in order.
class EventLog : public EventObject {
public:
    // Keeps a reference to the history for the lookup during removals, so the history must outlive
    // the log. Only events raised after construction are recorded, so tests choose where to create
    // it.
    explicit EventLog(GuiImageHistory& history) : m_history(history)
    {
        // The names must all start with the same prefix, because on_event cuts it off by length.
        for (const char* name : {"EVT_ID_IMAGE_HISTORY_NEW_IMAGE", "EVT_ID_IMAGE_HISTORY_IMAGE_REMOVED",
                                 "EVT_ID_IMAGE_HISTORY_IMAGE_CHANGED", "EVT_ID_IMAGE_HISTORY_IMAGE_ENABLED",
                                 "EVT_ID_IMAGE_HISTORY_LIST_CLEARED"})
            connect(history, name, &EventLog::on_event, nullptr);
    }
    void on_event(EventObject&, const EventInfo& info, void*)
    {
        // Advances the character pointer past the prefix, so "EVT_ID_IMAGE_HISTORY_NEW_IMAGE"
        // becomes "NEW_IMAGE".
        const std::string name = info.get_name().get_data() + std::string("EVT_ID_IMAGE_HISTORY_").size();
        std::string line = name;
        if (name == "NEW_IMAGE" || name == "IMAGE_REMOVED") {
            // For these two events the data pointer is the id itself, cast to a pointer, and must
            // not be dereferenced. Changes instead pass the address of a ChangeInfo.
            const unsigned id = static_cast<unsigned>(reinterpret_cast<uintptr_t>(info.get_data()));
            line += " " + std::to_string(id);
            // Removal is announced while the item is still there.
            if (name == "IMAGE_REMOVED" && !m_history.get_item(id)) line += " gone";
        } else if (name == "IMAGE_CHANGED") {
            const auto* change = static_cast<const GuiImageHistory::ChangeInfo*>(info.get_data());
            line += " " + std::to_string(change->id) + " " + std::to_string(change->kind);
        }
        // The enabled and cleared events reach this point with their bare name, as no id is read
        // for them.
        lines.push_back(line);
    }
    // Returns the lines and leaves the log empty, so each check sees only the events raised since
    // the previous take().
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
    std::vector<std::string> lines;

private:
    GuiImageHistory& m_history;
};

using Lines = std::vector<std::string>;

// Each call builds a new canvas with every present channel filled with one value. The history
// tells images apart by canvas, not by pixels, so two images of equal value still get two ids.
ImageHandle make_image(const float& value, const int& size = 4)
{
    ImageHandle image(static_cast<unsigned>(size), static_cast<unsigned>(size), 4);
    const std::vector<float> values(static_cast<size_t>(size * size), value);
    for (ImageMapChannel* channel : image->get_map()->get_channels())
        if (channel) channel->fill_tiles(values.data(), RUzuzVec4<int>(0, 0, size, size), true);
    return image;
}

// Follows index order, in which index 0 is the newest item; {3, 2} means that 3 was added last.
std::vector<unsigned> ids(const GuiImageHistory& history)
{
    std::vector<unsigned> out;
    for (unsigned i = 0; i < history.get_item_count(); ++i) out.push_back(history.get_item_by_index(i)->id);
    return out;
}

class GuiImageHistoryTest : public GuiAppTest {
protected:
    GuiImageHistory& history() { return *app().get_image_history(); }
    // Adds with a null render and returns the new id. The handle is also kept in images, so that a
    // test can offer the very same canvas again through images.back().
    unsigned add(const float& value, const char* name = "beauty")
    {
        images.push_back(make_image(value));
        return history().add_image(images.back(), nullptr, "linear", name);
    }
    std::vector<ImageHandle> images;
};

TEST_F(GuiImageHistoryTest, IdsNamesDuplicatesAndEvictionOfTheOldestAutoRemovable)
{
    EventLog log(history());
    // An empty history answers with the largest 32-bit unsigned value, so callers must test for it
    // before using the result as an index.
    EXPECT_EQ(history().get_last_image_index(), 4294967295u);
    EXPECT_EQ(history().get_item_name(1), CoreString::get_null_string());
    history().set_max_history_size(2);
    EXPECT_EQ(add(0.1f), 1u);
    EXPECT_EQ(history().get_item_name(1), CoreString("1 - beauty"));
    // Without a render the source name is a single space, not an empty string.
    EXPECT_EQ(history().get_item(1)->source_name, CoreString(" "));
    EXPECT_EQ(history().get_item(1)->width, 4);
    // The same canvas again: the first id, nothing added or raised.
    EXPECT_EQ(history().add_image(images.back(), nullptr, "linear", "again"), 1u);
    EXPECT_EQ(history().get_item_count(), 1u);
    EXPECT_EQ(add(0.2f), 2u);
    EXPECT_EQ(log.take(), (Lines{"NEW_IMAGE 1", "NEW_IMAGE 2"}));
    EXPECT_EQ(add(0.3f), 3u);
    // The eviction is announced before the new item, so a listener hears of 1 leaving before it
    // hears of 3.
    EXPECT_EQ(log.take(), (Lines{"IMAGE_REMOVED 1", "NEW_IMAGE 3"}));
    EXPECT_EQ(ids(history()), (std::vector<unsigned>{3, 2}));

    // A pinned item never counts nor goes: the list outgrows the maximum.
    history().set_is_auto_removable(2, false);
    // Repeating the same setting is silent: the log below holds a single "IMAGE_CHANGED 2 0" for
    // both calls.
    history().set_is_auto_removable(2, false);
    EXPECT_EQ(add(0.4f), 4u);
    EXPECT_EQ(add(0.5f), 5u);
    // With 2 pinned, 3 and 4 fill the two counted places. Adding 5 makes three, so 3 goes although
    // 2 is older.
    EXPECT_EQ(ids(history()), (std::vector<unsigned>{5, 4, 2}));
    EXPECT_EQ(log.take(), (Lines{"IMAGE_CHANGED 2 0", "NEW_IMAGE 4", "IMAGE_REMOVED 3", "NEW_IMAGE 5"}));
    // Released again over the maximum, it is the oldest and goes at once.
    history().set_is_auto_removable(2, true);
    EXPECT_EQ(ids(history()), (std::vector<unsigned>{5, 4}));
    // The removal comes before the change event, so when "IMAGE_CHANGED 2 0" arrives item 2 has
    // already left the list. A listener must expect the lookup of that id to fail.
    EXPECT_EQ(log.take(), (Lines{"IMAGE_REMOVED 2", "IMAGE_CHANGED 2 0"}));

    EXPECT_TRUE(history().remove_image(4));
    // An id that is no longer held gives false and raises no event.
    EXPECT_FALSE(history().remove_image(4));
    EXPECT_EQ(log.take(), (Lines{"IMAGE_REMOVED 4"}));
    EXPECT_EQ(add(0.6f, "beauty - 2"), 6u);
    EXPECT_EQ(add(0.7f, "other"), 7u);
    EXPECT_EQ(history().get_item_count(), 2u);  // the maximum is 2: 5 went
    // The match need not be the whole name: "6 - beauty" finds "6 - beauty - 2", and "7" finds "7
    // - other".
    EXPECT_EQ(history().is_item_name_already_exists("6 - beauty"), 1u);
    EXPECT_EQ(history().is_item_name_already_exists("7"), 1u);
    EXPECT_EQ(history().is_item_name_already_exists("6 - beauty - 2"), 1u);

    // clear resets the ids and raises one event only.
    log.take();
    // Two items are held here, yet neither gets an IMAGE_REMOVED. Listeners that track single
    // items must drop them all on LIST_CLEARED.
    history().clear();
    EXPECT_EQ(log.take(), (Lines{"LIST_CLEARED"}));
    EXPECT_EQ(history().get_item_count(), 0u);
    // Ids start from 1 again, so an id remembered from before clear() may now name another image.
    EXPECT_EQ(add(0.8f), 1u);
    EXPECT_EQ(history().get_item_name(1), CoreString("1 - beauty"));
}

// A listener of the removal that removes the same item again while its
// eviction is announced: the history still holds its maximum of
// auto-removable items, no more.
TEST_F(GuiImageHistoryTest, AListenerRemovingTheEvictedItemKeepsTheCountRight)
{
    struct Remover : EventObject {
        explicit Remover(GuiImageHistory& history) : history(history)
        {
            connect(history, "EVT_ID_IMAGE_HISTORY_IMAGE_REMOVED", &Remover::on_removed, nullptr);
        }
        void on_removed(EventObject&, const EventInfo& info, void*)
        {
            const unsigned id = static_cast<unsigned>(reinterpret_cast<uintptr_t>(info.get_data()));
            // The id is stored before the nested call, so a second announcement of the same item
            // would return here instead of recursing.
            if (id == removing) return;
            removing = id;
            answers.push_back(history.remove_image(id));
        }
        GuiImageHistory& history;
        unsigned removing = 0;
        std::vector<bool> answers;
    };
    history().set_max_history_size(2);
    add(0.1f);
    add(0.2f);
    Remover remover(history());
    EventLog log(history());
    EXPECT_EQ(add(0.3f), 3u);
    EXPECT_EQ(remover.answers, std::vector<bool>{true});
    // Told once: the listener's removal joined the one under way.
    EXPECT_EQ(log.take(), (std::vector<std::string>{"IMAGE_REMOVED 1", "NEW_IMAGE 3"}));
    EXPECT_EQ(ids(history()), (std::vector<unsigned>{3, 2}));
    // If one eviction were counted twice, the history would believe it had a free place and grow
    // past 2. Adding 4 and 5 must therefore push out 2 and 3.
    for (const float value : {0.4f, 0.5f}) add(value);
    EXPECT_EQ(ids(history()), (std::vector<unsigned>{5, 4}));
    // Pinned, then released over the maximum: it goes, and the count holds.
    history().set_is_auto_removable(4, false);
    add(0.6f);
    // Three items are allowed here, since pinned 4 does not count and only 5 and 6 do.
    EXPECT_EQ(ids(history()), (std::vector<unsigned>{6, 5, 4}));
    history().set_is_auto_removable(4, true);
    EXPECT_EQ(ids(history()), (std::vector<unsigned>{6, 5}));
    add(0.7f);
    EXPECT_EQ(ids(history()), (std::vector<unsigned>{7, 6}));
}

TEST_F(GuiImageHistoryTest, ChangingTheMaximumRemovesOldestFirstAndEnablesOnlyWithoutRemovals)
{
    struct Case {
        unsigned before;
        unsigned items;
        unsigned pinned;  // id kept not auto-removable, 0 for none
        unsigned after;
        Lines events;
        std::vector<unsigned> left;
    };
    // In the second case item 1 is pinned, which leaves 2, 3 and 4 counted against a maximum of 2;
    // one is too many, so 2 goes and 1 stays. The last case sets the same maximum again and
    // expects silence.
    const Case cases[] = {
        {10, 10, 0, 3, {"IMAGE_REMOVED 1", "IMAGE_REMOVED 2", "IMAGE_REMOVED 3", "IMAGE_REMOVED 4",
                        "IMAGE_REMOVED 5", "IMAGE_REMOVED 6", "IMAGE_REMOVED 7"}, {10, 9, 8}},
        {10, 4, 1, 2, {"IMAGE_REMOVED 2"}, {4, 3, 1}},
        {10, 3, 0, 0, {}, {3, 2, 1}},  // disabling keeps the items
        {0, 0, 0, 5, {"IMAGE_ENABLED"}, {}},
        {10, 3, 0, 10, {}, {3, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " -> " << c.after << " with " << c.items);
        // Clearing first restarts the ids, so the expected lists of each case can count from 1.
        history().clear();
        history().set_max_history_size(c.before);
        for (unsigned i = 0; i < c.items; ++i) add(0.1f * static_cast<float>(i));
        if (c.pinned) history().set_is_auto_removable(c.pinned, false);
        // Created after the setup, so that adding and pinning leave no lines in the comparison.
        EventLog log(history());
        history().set_max_history_size(c.after);
        EXPECT_EQ(log.take(), c.events);
        EXPECT_EQ(ids(history()), c.left);
        EXPECT_EQ(history().is_enabled(), c.after > 0);
    }
    // Enabling with items over the new maximum removes them and raises no enabled event.
    history().clear();
    history().set_max_history_size(10);
    for (int i = 0; i < 3; ++i) add(0.5f);
    history().set_max_history_size(0);
    EventLog log(history());
    // Three items survived the maximum of 0. Going from 0 to 1 now removes the two oldest, and
    // those removals take the place of the enabled event.
    history().set_max_history_size(1);
    EXPECT_EQ(log.take(), (Lines{"IMAGE_REMOVED 1", "IMAGE_REMOVED 2"}));
}

TEST_F(GuiImageHistoryTest, TextAndImageChangesRaiseTheirKindOnlyWhenSomethingChanged)
{
    const unsigned id = add(0.25f);
    // Taken before the image is replaced, to show later that handles already given out see the new
    // pixels.
    ImageHandle kept = history().get_image_handle(id);
    EventLog log(history());
    history().set_item_name(id, "1 - beauty");  // unchanged
    history().set_item_name(id, "renamed");
    history().set_item_comment(id, "");  // unchanged
    history().set_item_comment(id, "note");
    // Unknown ids are ignored by both setters: nothing is raised for 99.
    history().set_item_name(99, "x");
    history().set_item_image(99, make_image(1.0f));
    const ImageHandle source = make_image(0.75f);
    history().set_item_image(id, source);
    // The second number is the kind: 2 for the name, 3 for the comment, 1 for the image. Pinning,
    // in the first test, reports 0.
    EXPECT_EQ(log.take(), (Lines{"IMAGE_CHANGED 1 2", "IMAGE_CHANGED 1 3", "IMAGE_CHANGED 1 1"}));
    EXPECT_EQ(history().get_item_name(id), CoreString("renamed"));
    EXPECT_EQ(history().get_item_comment(id), CoreString("note"));
    // The pixels are copied in; the item keeps its own canvas.
    EXPECT_EQ(history().get_image_handle(id).get_canvas(), kept.get_canvas());
    EXPECT_NE(kept.get_canvas(), source.get_canvas());
    for (ImageMapChannel* channel : kept->get_map()->get_channels())
        if (channel) {
            EXPECT_FLOAT_EQ(ImageMapChannelTestAccess::value(*channel, 2, 1), 0.75f);
        }
    // An unknown id yields the default image rather than an empty handle, while its module is
    // null.
    EXPECT_EQ(history().get_image_handle(99).get_canvas(), ImageHandle::get_default_image().get_canvas());
    EXPECT_EQ(history().get_image_module(99), nullptr);
}

TEST_F(GuiImageHistoryTest, RendersGiveNamesCameraMatricesAndAreDetachedWhenTheirImageObjectGoes)
{
    OfObjectFactory& factory = app().get_factory();
    // Registered first, as the objects below are created by class name.
    register_module_test_classes(factory.get_classes());
    OfObject* render = factory.add_object("render", "Image");
    OfObject* other = factory.add_object("other", "Image");
    OfObject* cam = factory.add_object("cam", "Camera");
    ASSERT_TRUE(render && other && cam);
    auto* module = dynamic_cast<ModuleImage*>(render->get_module());
    auto* other_module = dynamic_cast<ModuleImage*>(other->get_module());
    auto* camera = dynamic_cast<ModuleCamera*>(cam->get_module());
    ASSERT_TRUE(module && other_module && camera);
    CameraConfig config;
    config.focal_length = 50.0;
    config.horizontal_aperture = 25.0;
    camera->set_camera_configuration(config);
    // A translation by (1, 2, 3): its inverse moves by (-1, -2, -3).
    ModuleSceneItem::Matrix global;
    const double g[16] = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1};
    // Fills row by row: g[3], g[7] and g[11] land in m[0][3], m[1][3] and m[2][3], which puts the
    // translation in the last column.
    for (unsigned i = 0; i < 16; ++i) global.m[i / 4][i % 4] = g[i];
    camera->set_global_matrix(global);
    auto* layer = dynamic_cast<ModuleLayer3d*>(module->add_layer("Layer3d", "beauty"));
    ASSERT_NE(layer, nullptr);
    layer->set_camera(camera);
    // The render's and its layers' "metadata" texts, under their objects' names.
    for (const std::pair<OfObject*, const char*>& entry : {std::pair<OfObject*, const char*>{render, "from image"},
                                                          {layer->get_object(), "from layer"}}) {
        OfAttr* attr = entry.first->add_attribute("metadata", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE,
                                                  OfAttr::VisualHint(0), "general");
        ASSERT_NE(attr, nullptr);
        attr->set_string(entry.second);
    }

    // A canvas of 8 x 4: aspect height / width = 0.5.
    ImageHandle wide(8, 4, 4);
    const unsigned id = history().add_image(wide, module, "linear", "shot");
    const unsigned plain = history().add_image(make_image(0.1f), other_module, "linear", "plain");
    const GuiImageHistoryItem* item = history().get_item(id);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->source_name, render->get_full_name());
    // One entry per object that carries the attribute, keyed by object name: the render itself and
    // its layer.
    EXPECT_EQ(item->metadata, (std::map<CoreString, CoreString>{{render->get_name(), "from image"},
                                                                 {layer->get_object()->get_name(), "from layer"}}));
    EXPECT_TRUE(history().get_item(plain)->metadata.empty());
    // The item stores the transpose of the camera's inverse, hence the swapped indices in the
    // comparison.
    const ModuleSceneItem::Matrix& inverse = camera->get_inv_global_matrix();
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(item->world_to_camera.m[r][c], static_cast<float>(inverse.m[c][r]));
    // Hand-computed: the translation lands in the last row once transposed.
    EXPECT_FLOAT_EQ(item->world_to_camera.m[3][0], -1.0f);
    EXPECT_FLOAT_EQ(item->world_to_camera.m[3][2], -3.0f);
    // The horizontal scale is twice the focal length over the aperture; the vertical one divides
    // that by the aspect, 4 / 0.5 = 8.
    EXPECT_FLOAT_EQ(item->world_to_ndc.m[0][0], 4.0f);  // 2 * 50 / 25
    EXPECT_FLOAT_EQ(item->world_to_ndc.m[1][1], 8.0f);  // / 0.5
    EXPECT_FLOAT_EQ(item->world_to_ndc.m[3][2], -1.0f);
    // Without a camera layer both stay zero.
    EXPECT_FLOAT_EQ(history().get_item(plain)->world_to_camera.m[3][3], 0.0f);
    EXPECT_FLOAT_EQ(history().get_item(plain)->world_to_ndc.m[0][0], 0.0f);

    factory.remove_object(*cam);  // not an image: nothing detached
    EXPECT_EQ(history().get_image_module(id), module);
    factory.remove_object(*render);
    // The item outlives its render: the module pointer is nulled so that it cannot dangle, while
    // the picture stays available.
    EXPECT_EQ(history().get_image_module(id), nullptr);
    // add_image keeps the very canvas it was given, unlike set_item_image, which copies pixels
    // into the existing one.
    EXPECT_EQ(history().get_image_handle(id).get_canvas(), wide.get_canvas());
    EXPECT_EQ(history().get_image_module(plain), other_module);
}

TEST_F(GuiImageHistoryTest, ANullRenderFirstStillFollowsTheApplicationsFactory)
{
    OfObjectFactory& factory = app().get_factory();
    register_module_test_classes(factory.get_classes());
    add(0.1f);  // connects with no render to read an application from
    OfObject* render = factory.add_object("render", "Image");
    auto* module = dynamic_cast<ModuleImage*>(render->get_module());
    ASSERT_NE(module, nullptr);
    const unsigned id = history().add_image(make_image(0.2f), module, "linear", "shot");
    factory.remove_object(*render);
    // The removal must be noticed although the first image came without a render; otherwise the
    // item would keep a pointer to a removed module.
    EXPECT_EQ(history().get_image_module(id), nullptr);
}

TEST_F(GuiImageHistoryTest, NewProjectClearsOrDetaches)
{
    OfObjectFactory& factory = app().get_factory();
    register_module_test_classes(factory.get_classes());
    auto* module = dynamic_cast<ModuleImage*>(factory.add_object("render", "Image")->get_module());
    ASSERT_NE(module, nullptr);
    history().add_image(make_image(0.2f), module, "linear", "shot");
    history().check_clear_history(false);
    ASSERT_EQ(history().get_item_count(), 1u);
    // With the setting still at its default, the item stays but loses its module.
    EXPECT_EQ(history().get_item_by_index(0)->module_image, nullptr);
    // The same call with the same argument now empties the list, so this setting alone decides
    // between the two outcomes here.
    history().set_empty_on_new_project(true);
    history().check_clear_history(false);
    EXPECT_EQ(history().get_item_count(), 0u);
}

}  // namespace
