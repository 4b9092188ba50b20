// The image module's levels (sizes, the nearest level for an area,
// dirtiness, reading a level) and its layers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "image_render_probe.h"
#include "qd_modules/module_group.h"
#include "qd_modules/testing/module_doubles.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace {

// Checks the factor of each level against the size it gives. The sides 1024 and 512 divide evenly
// by 16, so the cast drops no fraction: level 0 is 1024 / 16 = 64 wide.
TEST(ModuleImageLevels, ResolutionFactorsMatchTheLevelSizes)
{
    const double factors[] = {1.0 / 16, 1.0 / 8, 1.0 / 4, 1.0 / 2, 1.0};
    ModuleImage image;
    image.set_size(1024, 512);
    for (int q = 0; q <= 4; ++q) {
        // Comparing doubles exactly is fine here, as powers of two have no rounding error.
        EXPECT_EQ(ModuleImage::get_quality_level(q), factors[q]) << q;
        EXPECT_EQ(image.get_level_width(q), static_cast<unsigned int>(1024 * factors[q])) << q;
    }
    // Qualities outside 0 to 4 are clamped to the nearest end: -3 gives the factor of level 0 and
    // 7 that of level 4.
    EXPECT_EQ(ModuleImage::get_quality_level(-3), 1.0 / 16);
    EXPECT_EQ(ModuleImage::get_quality_level(7), 1.0);
}

TEST(ModuleImageLevels, TheLimitedRegionValidatorKeepsValuesAtOrAboveZero)
{
    OfTestApp app;
    OfClassFactory& classes = app.get_factory().get_classes();
    // One attribute for each way the validator can be met: a long, a double and a string, the last
    // being a type it must leave alone.
    ASSERT_NE(classes.add_from_cid("class \"RegionImage\" { long[4] \"limited_region\" double[4] \"region_f\" "
                                   "string \"name\" }"),
              nullptr);
    OfObject* object = app.get_factory().add_object("image", "RegionImage");
    ASSERT_NE(object, nullptr);
    OfAttr& region = *object->get_attribute("limited_region");
    OfAttr& region_f = *object->get_attribute("region_f");
    OfAttr& name = *object->get_attribute("name");
    for (OfAttr* attr : {&region, &region_f, &name}) attr->add_validator(&ModuleImage::limited_region_validator, nullptr);
    // Each row is the value set and the value read back. The smallest 32-bit integer is there
    // because it has no positive counterpart, so negating instead of clamping would not give 0.
    const int32_t longs[][2] = {{-5, 0}, {0, 0}, {7, 7}, {std::numeric_limits<int32_t>::min(), 0}};
    for (const auto& [in, out] : longs) {
        region.set_long(in, 2);
        EXPECT_EQ(region.get_long(2), out) << in;
    }
    // Negative infinity is clamped like any other negative number, and positive values pass
    // through unchanged.
    const double doubles[][2] = {{-0.5, 0.0}, {2.5, 2.5}, {-INFINITY, 0.0}};
    for (const auto& [in, out] : doubles) {
        region_f.set_double(in, 1);
        EXPECT_EQ(region_f.get_double(1), out) << in;
    }
    // The attribute refuses a NaN itself; the validator alone makes it 0.
    double not_a_number = std::nan("");
    // Calls the validator directly with a pointer to the value, which it corrects in place.
    ModuleImage::limited_region_validator(region_f, &not_a_number, nullptr);
    EXPECT_EQ(not_a_number, 0.0);
    ModuleImage::limited_region_validator(region_f, nullptr, nullptr);  // no value: nothing
    // The string keeps its text although it reads as a negative number, so the validator acts by
    // type.
    name.set_string("-1");
    EXPECT_EQ(name.get_string(), "-1");
}

TEST(ModuleImageLevels, SizesAndTheNearestLevelForAnArea)
{
    ModuleImage image;
    // Without a size no level can be compared with the area, so the answer is full quality.
    EXPECT_EQ(image.get_nearest_quality(10, 10), ModuleImage::QUALITY_FULL);  // no size yet
    image.set_size(1000, 600);
    // Fractions go up: level 0 of 1000 x 600 would be 62.5 x 37.5 and is 63 x 38. The other levels
    // divide evenly.
    const unsigned int widths[] = {63, 125, 250, 500, 1000}, heights[] = {38, 75, 150, 300, 600};
    for (int q = 0; q <= 4; ++q) {
        EXPECT_EQ(image.get_level_width(q), widths[q]) << q;
        EXPECT_EQ(image.get_level_height(q), heights[q]) << q;
    }
    EXPECT_EQ(image.get_level_width(9), 1000u);
    // The answer is the lowest level that covers the area in both directions. 63 x 38 fits level
    // 0, but one pixel more in either width or height moves it to level 1. 2000 x 10 is wider than
    // any level and gets the full one.
    const struct {
        unsigned int w, h;
        ModuleImage::Quality q;
    } areas[] = {
        {0, 0, 0}, {63, 38, 0}, {64, 38, 1}, {63, 39, 1}, {250, 150, 2}, {251, 150, 3}, {500, 1, 3},
        {1000, 600, 4}, {2000, 10, 4},
    };
    for (const auto& a : areas) EXPECT_EQ(image.get_nearest_quality(a.w, a.h), a.q) << a.w << " x " << a.h;
    ModuleImage tiny;
    tiny.set_size(3, 1);
    // 3 / 16 and 1 / 16 are less than a pixel, yet the level still has one pixel each way, so an
    // image with a size has no empty level here.
    EXPECT_EQ(tiny.get_level_width(0), 1u);
    EXPECT_EQ(tiny.get_level_height(0), 1u);
}

TEST(ModuleImageLevels, DirtinessAndReadingALevel)
{
    TestImage image;
    image.set_size(64, 32);
    // Nothing has been computed yet, so every level is out of date.
    for (int q = 0; q <= 4; ++q) EXPECT_TRUE(image.is_image_dirty(q, false));
    // The level is passed by reference and may come back changed, which is why it is a variable
    // and is set again before the later requests.
    ModuleImage::Quality q = 3;
    EXPECT_TRUE(image.get_image_async(q, true, nullptr, 0.0).is_empty());

    // Stands in for a finished computation of level 2, so the checks need no rendering.
    image.script_level(2);
    EXPECT_FALSE(image.is_image_dirty(2, false));
    // With false the question is about this level alone. With true a computed level above it will
    // do as well, so level 1 counts as up to date through level 2, but level 3 does not, as
    // nothing from 3 to 4 is computed.
    EXPECT_TRUE(image.is_image_dirty(3, false));
    EXPECT_FALSE(image.is_image_dirty(1, true));  // level 2 is among 1-4
    EXPECT_TRUE(image.is_image_dirty(3, true));
    q = 3;
    // An exact request for a level that isn't there gives an empty handle and leaves the level as
    // asked.
    EXPECT_TRUE(image.get_image_async(q, false, nullptr, 0.0).is_empty());
    EXPECT_EQ(q, 3);
    // Allowed to take another level, the request goes down from 3 to 2 and writes the level it
    // found to q. The size confirms it: 64 x 32 at a quarter is 16 x 8.
    const ImageHandle nearest = image.get_image_async(q, true, nullptr, 0.0);
    ASSERT_FALSE(nearest.is_empty());
    EXPECT_EQ(q, 2);
    EXPECT_EQ(nearest->get_width(), 16);
    EXPECT_EQ(nearest->get_height(), 8);
    q = 1;
    EXPECT_TRUE(image.get_image_async(q, true, nullptr, 0.0).is_empty());  // nothing below level 2

    // Marked dirty, the computed levels stay readable.
    image.set_image_dirty();
    EXPECT_TRUE(image.is_image_dirty(2, false));
    // Asks for the exact level, so the image can't come from a fallback: dirty means due for a new
    // computation, not gone.
    q = 2;
    EXPECT_FALSE(image.get_image_async(q, false, nullptr, 0.0).is_empty());
}

// What one client was told. The two lists grow together, so entries at the same index come from
// the same call.
struct Heard {
    std::vector<ModuleImage::Quality> levels;
    std::vector<int> widths;
};

// The client pointer given at registration comes back as the first argument and leads to the
// record. An empty handle is noted as width -1, which no real image has.
void heard(void* client, const ModuleImage::Quality& quality, ImageHandle image)
{
    Heard& h = *static_cast<Heard*>(client);
    h.levels.push_back(quality);
    h.widths.push_back(image.is_empty() ? -1 : image->get_width());
}

TEST(ModuleImageLevels, CallbacksByClient)
{
    TestImage image;
    image.set_size(64, 32);
    Heard a, b;
    // The client's address is also its key: adding it again keeps a single entry, and removal goes
    // by the same address.
    image.add_image_level_update_callback(&a, &heard);
    image.add_image_level_update_callback(&b, &heard);
    image.add_image_level_update_callback(&a, &heard);  // still one
    image.script_level(4);
    image.remove_image_level_update_callback(&b);
    // Removing a client that is already gone does nothing and leaves the other one registered.
    image.remove_image_level_update_callback(&b);
    image.script_level(0);
    // a hears each level once despite being added twice. Level 4 is 64 wide and level 0 is 64 / 16
    // = 4. b was removed in between and has heard level 4 alone.
    EXPECT_EQ(a.levels, (std::vector<ModuleImage::Quality>{4, 0}));
    EXPECT_EQ(a.widths, (std::vector<int>{64, 4}));
    EXPECT_EQ(b.levels, (std::vector<ModuleImage::Quality>{4}));
}

TEST(ModuleImageLayers, AddedLayersAndTheirList)
{
    OfTestApp app;
    register_module_test_classes(app.get_factory().get_classes());
    OfObject* object = app.get_factory().add_object("image", "Image");
    ASSERT_NE(object, nullptr);
    ModuleImage& image = *dynamic_cast<ModuleImage*>(object->get_module());
    // add_layer makes an object of the class in the image's own context, links its module to the
    // image and puts it at the end of the list.
    ModuleLayer* beauty = image.add_layer("Layer3d", "beauty");
    ASSERT_NE(beauty, nullptr);
    EXPECT_EQ(beauty->get_parent_image(), &image);
    ASSERT_NE(beauty->get_object(), nullptr);
    EXPECT_EQ(beauty->get_object()->get_name(), "beauty");
    EXPECT_EQ(beauty->get_object()->get_context(), object->get_context());
    ModuleLayer* second = image.add_layer("Layer3d", "beauty");  // the framework picks a free name
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->get_object()->get_name(), "beauty");
    EXPECT_EQ(image.get_layer_count(), 2u);
    EXPECT_EQ(image.get_layer(1), second);
    // The valid indices are 0 to count - 1, and the first one past them gives null.
    EXPECT_EQ(image.get_layer(2), nullptr);

    // Refused: an unknown class, a class whose modules are no layers (its
    // object goes again).
    EXPECT_EQ(image.add_layer("NoSuchClass", "x"), nullptr);
    // The module can only be checked once the object exists, so this refusal has to take the
    // object away again; the lookup by name below finds nothing left.
    EXPECT_EQ(image.add_layer("Image", "not_a_layer"), nullptr);
    EXPECT_EQ(object->get_context()->object_exists("not_a_layer"), nullptr);
    EXPECT_EQ(image.get_layer_count(), 2u);
    // An image without an object has no context to make a layer in.
    ModuleImage detached;
    EXPECT_EQ(detached.add_layer("Layer3d", "y"), nullptr);

    // The list follows the layers that go.
    object->get_context()->remove_object(*beauty->get_object(), true);
    ASSERT_EQ(image.get_layer_count(), 1u);
    // The layer after the removed one moves down to index 0, so a layer's index must not be kept
    // across removals.
    EXPECT_EQ(image.get_layer(0), second);
    app.get_factory().remove_all_objects();
}

TEST(ModuleImageLayers, TheActiveLayerIsTheLayerItsAttributeRefersTo)
{
    OfTestApp app;
    register_module_test_classes(app.get_factory().get_classes());
    OfObject* object = app.get_factory().add_object("image", "Image");
    ASSERT_NE(object, nullptr);
    ModuleImage& image = *dynamic_cast<ModuleImage*>(object->get_module());
    EXPECT_EQ(image.get_active_layer(), nullptr);  // no attribute
    // The test class has no such attribute, so it is added here. The image looks it up by name
    // when asked, which is why adding it later still works.
    OfAttr* active = object->add_attribute("active_layer", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE,
                                           OfAttr::VisualHint(0), CoreString());
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(image.get_active_layer(), nullptr);  // nothing referenced
    ModuleLayer* beauty = image.add_layer("Layer3d", "beauty");
    ASSERT_NE(beauty, nullptr);
    active->set_object(beauty->get_object(), 0);
    EXPECT_EQ(image.get_active_layer(), beauty);
    // An object that is no layer.
    OfObject* other = app.get_factory().add_object("other", "Image");
    // The reference is valid, but the object's module is an image and not a layer, so the result
    // is null as if nothing were referenced.
    active->set_object(other, 0);
    EXPECT_EQ(image.get_active_layer(), nullptr);
    app.get_factory().remove_all_objects();
}

// An image kind that builds its layers from its settings: the count and
// the list read what a pending rebuild gives, once per change.
TEST(ModuleImageLayers, TheCountAndTheListRebuildOutOfDateLayersFirst)
{
    // Counts the builds and passes them on, which shows when the image decides to rebuild.
    struct BuildingImage : ModuleImage {
        int builds = 0;
        void build_layers() override
        {
            ++builds;
            ModuleImage::build_layers();
        }
    } image;
    // A new image has no rebuild pending, so asking for the count builds nothing.
    EXPECT_EQ(image.get_layer_count(), 0u);
    EXPECT_EQ(image.builds, 0);
    image.set_layers_dirty();
    // Asking for a layer runs the pending build first and clears the dirty state, so the count
    // asked for next does not build again. Both ways of reading the list are tried with a rebuild
    // pending, one after the other.
    EXPECT_EQ(image.get_layer(0), nullptr);
    EXPECT_EQ(image.builds, 1);
    EXPECT_FALSE(image.is_layers_dirty());
    EXPECT_EQ(image.get_layer_count(), 0u);
    EXPECT_EQ(image.builds, 1);
    image.set_layers_dirty();
    EXPECT_EQ(image.get_layer_count(), 0u);
    EXPECT_EQ(image.builds, 2);
}

// A request over a limited region with named channels, on one worker.
TEST(ModuleImageEvaluation, ARegionRendersItsDataWindowWithTheSeededPattern)
{
    ModuleImage image;
    image.set_size(64, 32);
    image.set_render_thread_count(1);
    image.set_bucket_size(8);
    image.set_render_seed(7);
    // These come on top of the four colour channels, which gives the 4 + 2 = 6 channels checked
    // below.
    image.set_render_channels(CoreVector<CoreString>{"spec.r", "id"});
    RenderRecorder recorder;
    // Listening has to start before the request, as levels and regions are reported while it runs.
    recorder.listen_to(image);
    // The region is x, y, width and height as fractions of the image. At 64 x 32 that is 16, 16,
    // 32, 8, and at level 3, with half the sides, 8, 8, 16, 4.
    const RUzuzVec4<float> region(0.25f, 0.5f, 0.5f, 0.25f);
    image.compute_image(3, 4, &recorder, &region, 2.5, true);
    // The results may be read only after this wait, since the computation runs apart from the
    // caller.
    image.wait_for_compute_image(&recorder);
    EXPECT_EQ(image.get_last_compute_time(), 2.5);
    EXPECT_TRUE(image.get_last_compute_flag());

    const ImageHandle full = image.get_image(4, false, nullptr);
    ASSERT_FALSE(full.is_empty());
    EXPECT_EQ(full->get_visible_window(), RUzuzVec4<int>(0, 0, 64, 32));
    // The visible window stays the whole image while the data window shrinks to the region, so
    // pixels are stored for the region alone.
    EXPECT_EQ(full->get_data_window(), RUzuzVec4<int>(16, 16, 32, 8));
    EXPECT_EQ(image.get_image(3, false, nullptr)->get_data_window(), RUzuzVec4<int>(8, 8, 16, 4));
    ASSERT_EQ(full->get_map()->get_channel_count(), 6u);
    EXPECT_NE(full->get_map()->get_channel_by_name("spec.r"), nullptr);
    EXPECT_NE(full->get_map()->get_channel_by_name("id"), nullptr);
    const std::vector<float> planes = rgba_of(full);
    const unsigned count = 32 * 8;
    ASSERT_EQ(planes.size(), 4u * count);
    // The first and last pixel of the window and one inside it. The last is 16 + 32 - 1 = 47
    // across and 16 + 8 - 1 = 23 down, so a window off by one would show.
    for (const auto& [x, y] : {std::pair<int, int>{16, 16}, {47, 23}, {30, 19}}) {
        // The planes lie one after the other, count values for each channel, with rows that start
        // at the window's corner. Pixel 47, 23 is at 7 * 32 + 31 = 255, the last of the 256. The
        // pattern itself is asked with image coordinates, not window ones.
        const size_t at = size_t(y - 16) * 32 + size_t(x - 16);
        for (unsigned c = 0; c < 4; ++c)
            EXPECT_EQ(planes[c * count + at], ModuleImage::get_pattern_value(7, 4, c, x, y)) << x << "," << y << " " << c;
    }
    for (const LevelCoverage& c : coverage_of(recorder.get(), image, &region)) EXPECT_TRUE(c.exact) << c.level;
    // Another seed, another pattern; every value in [0, 1).
    EXPECT_NE(ModuleImage::get_pattern_value(7, 4, 0, 16, 16), ModuleImage::get_pattern_value(8, 4, 0, 16, 16));
    // The negated y also tries coordinates outside the image, where the value must still stay in
    // range.
    for (int x = 0; x < 100; ++x) {
        const float v = ModuleImage::get_pattern_value(3, 2, 1, x, -x);
        EXPECT_TRUE(v >= 0.0f && v < 1.0f) << v;
    }
}

TEST(ModuleImageEvaluation, ComputedLevelsComeFromTheCacheAndRequestsAreClamped)
{
    ModuleImage image;
    RenderRecorder recorder;
    recorder.listen_to(image);
    ImageHandle out = ImageHandle::get_empty_handle();
    // Starts at a number that is no level, so a result written by mistake can't look like level 0.
    ModuleImage::Quality level = -1;
    EXPECT_FALSE(image.get_highest_quality_image(out, level));
    image.compute_image(0, 4, &recorder, nullptr, 0.0, false);  // no size: nothing
    image.wait_for_compute_image(&recorder);
    EXPECT_TRUE(recorder.get().empty());
    EXPECT_EQ(image.get_progress(), 0.0f);
    CoreVector<unsigned char> bytes;
    // Before any computation there is no progress picture to give, and the call says so by its
    // return value.
    EXPECT_FALSE(image.get_progress_buffer(bytes));

    image.set_size(40, 20);
    image.set_render_thread_count(2);
    // The result is level 2 of 40 x 20, a quarter of the width, so the image found below is 10
    // wide.
    image.compute_image(9, 2, &recorder, nullptr, 0.0, false);  // first above last: last alone, clamped
    image.wait_for_compute_image(&recorder);
    EXPECT_EQ(levels_of_recorder(recorder), (std::vector<int>{2}));
    ASSERT_TRUE(image.get_highest_quality_image(out, level));
    EXPECT_EQ(level, 2);
    EXPECT_EQ(out->get_width(), 10);
    EXPECT_EQ(image.get_progress_quality(), 2);

    // Level 2 is computed: reported again at once, without regions.
    recorder.events.clear();
    // Level 2 is already there and level 3 is not, so this one request takes both the path through
    // the cache and the one through a computation.
    image.compute_image(2, 3, &recorder, nullptr, 0.0, false);
    image.wait_for_compute_image(&recorder);
    std::vector<std::string> kinds;
    // Progress, region and image events are left out, so the comparison does not depend on how
    // many of them two workers produce.
    for (const auto& e : recorder.get())
        if (e.kind != "progress" && e.kind != "regions" && e.kind != "image") kinds.push_back(e.kind + " " + std::to_string(e.level));
    // The cached level is reported before the computation starts, and the start and end events
    // enclose the new work of level 3 alone.
    EXPECT_EQ(kinds, (std::vector<std::string>{"level 2", "init -1", "end -1", "level 3"}));
    EXPECT_EQ(image.get_progress(), 1.0f);

    // A new size leaves levels of the old one: they must be computed again.
    image.set_size(40, 20);
    // The size was set again to the same values, so the computed levels still fit and stay up to
    // date.
    image.check_need_to_dirty();
    EXPECT_FALSE(image.is_image_dirty(3, false));
    // Level 3 was computed 20 pixels wide and would now be 40. Level 4 is computed at the new size
    // first, so the check that follows has one level that fits and one that does not.
    image.set_size(80, 20);
    image.compute_image(4, 4, &recorder, nullptr, 0.0, false);
    image.wait_for_compute_image(&recorder);
    EXPECT_FALSE(image.is_image_dirty(4, false));
    // Goes by size for each level: it marks level 3, left from the old width, and keeps level 4.
    // dirty_image below marks level 4 too, although its size fits.
    image.check_need_to_dirty();
    EXPECT_TRUE(image.is_image_dirty(3, false));
    EXPECT_FALSE(image.is_image_dirty(4, false));
    image.dirty_image();
    EXPECT_TRUE(image.is_image_dirty(4, false));
    EXPECT_FALSE(image.get_image(4, false, nullptr).is_empty());  // still readable
}

TEST(ModuleImageEvaluation, RemovedCallbacksAreNotCalledAndOthersStillAre)
{
    TestImage image;
    image.set_size(32, 32);
    RenderRecorder a, b;
    a.listen_to(image);
    b.listen_to(image);
    // The three kinds of callback are registered apart, so a client that leaves has to be removed
    // from each of them.
    image.remove_image_level_update_callback(&a);
    image.remove_progress_update_callback(&a);
    image.remove_draw_region_callback(&a);
    // A client may still make a request after its callbacks are gone. The work is done, but
    // nothing is reported to it.
    image.compute_image(4, 4, &a, nullptr, 0.0, false);
    image.compute_image(4, 4, &b, nullptr, 0.0, false);
    // Both clients are waited for before the records are compared, so no report can still be on
    // its way.
    image.wait_for_compute_image(&a);
    image.wait_for_compute_image(&b);
    EXPECT_TRUE(a.get().empty());
    // Two requests for level 4 were made, yet b hears of it once.
    EXPECT_EQ(levels_of_recorder(b), (std::vector<int>{4}));
    // A level set by its maker reaches every requester still listening.
    image.script_level(3);
    EXPECT_TRUE(a.get().empty());
    EXPECT_EQ(levels_of_recorder(b), (std::vector<int>{4, 3}));
}

TEST(ModuleImageLayers, SizeOverscanGroupAndSceneContent)
{
    OfTestApp app;
    register_module_test_classes(app.get_factory().get_classes());
    OfObject* image_object = app.get_factory().add_object("image", "Image");
    ASSERT_NE(image_object, nullptr);
    auto* image = dynamic_cast<ModuleImage*>(image_object->get_module());
    ASSERT_NE(image, nullptr);
    image->set_size(200, 100);
    ModuleLayer* layer = image->add_layer("Layer3d", "layer");
    ASSERT_NE(layer, nullptr);
    // A layer without a size of its own takes the image's, and set_size on the layer then
    // overrides that for the layer alone.
    EXPECT_EQ(layer->get_width(), 200u);
    EXPECT_EQ(layer->get_height(), 100u);
    layer->set_size(50, 25);
    EXPECT_EQ(layer->get_width(), 50u);
    EXPECT_EQ(layer->get_overscan(), RUzuzVec4<float>(0, 0, 0, 0));
    layer->set_overscan(RUzuzVec4<float>(0.1f, 0, 0, 0.2f));
    EXPECT_EQ(layer->get_overscan().w, 0.2f);

    auto* layer3d = dynamic_cast<ModuleLayer3d*>(layer);
    ASSERT_NE(layer3d, nullptr);
    EXPECT_EQ(layer3d->get_pixel_aspect_ratio(), 1.0);
    EXPECT_EQ(layer3d->get_group(), nullptr);
    OfObject* group_object = app.get_factory().add_object("group", "Group");
    auto* group = dynamic_cast<ModuleGroup*>(group_object->get_module());
    ASSERT_NE(group, nullptr);
    OfObject* item = app.get_factory().add_object("item", "SceneItem");
    OfObject* mesh = app.get_factory().add_object("mesh", "GeometryPolymesh");
    // Three kinds of object, so the two lists below must differ. The image is no scene item and
    // drops out of both; the plain item is no scene object and drops out of the second.
    group->set_inclusion_objects(CoreVector<OfObject*>{item, mesh, image_object});
    layer3d->set_group(group);
    EXPECT_EQ(layer3d->get_group(), group);
    CoreVector<ModuleSceneItem*> items;
    // The content is found by way of the image's layers: the 3D layer names the group, and the
    // group lists the objects. The results keep the group's order.
    image->get_scene_items(items);
    ASSERT_EQ(items.get_count(), 2u);
    EXPECT_EQ(items[0], item->get_module());
    EXPECT_EQ(items[1], mesh->get_module());
    CoreVector<ModuleSceneObject*> objects;
    image->get_scene_objects(objects);
    ASSERT_EQ(objects.get_count(), 1u);
    EXPECT_EQ(objects[0], mesh->get_module());
    // The layer stays while its group goes, and it must then answer null and not hold on to a
    // deleted module.
    app.get_factory().remove_object(*group_object);
    EXPECT_EQ(layer3d->get_group(), nullptr);  // gone with its object
}

TEST(ModuleImageLayers, ALayersStatesAreAnsweredOneByOne)
{
    ModuleLayer3d layer;
    // Runs past the 32 states there are, so numbers beyond them must also answer false and not
    // wrap round to a low state.
    for (unsigned int state = 0; state < 40; ++state) EXPECT_FALSE(layer.is_in_state(state, false)) << state;
    // The first and the last state are the edges: 31 must not be lost, and setting 32 must not end
    // up in state 0.
    layer.set_in_state(0, true);
    layer.set_in_state(31, true);
    layer.set_in_state(32, true);  // beyond the states: nothing
    const struct {
        unsigned int state;
        bool in_state;
    } cases[] = {{0, true}, {1, false}, {30, false}, {31, true}, {32, false}, {1000, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(layer.is_in_state(c.state, false), c.in_state) << c.state;
        EXPECT_EQ(layer.is_in_state(c.state, true), c.in_state) << c.state;  // never waits
    }
    // Clearing one state leaves the others as they were.
    layer.set_in_state(0, false);
    EXPECT_FALSE(layer.is_in_state(0, false));
    EXPECT_TRUE(layer.is_in_state(31, false));
}

// Counts through the data pointer, so the caller passes the address of an int that lives as long
// as the connection is used.
void count_event(EventObject&, const EventObject::EventInfo&, void* data) { ++*static_cast<int*>(data); }

TEST(ModuleImageLevels, AspectRatioChangesRaiseAnEventAndTheRegionNormalises)
{
    ModuleImage image;
    int raised = 0;
    EventObject::connect(image, ModuleImage::s_event_pixel_aspect_ratio_change, &count_event, &raised);
    // An event is raised for a change of value and not for a call: 2.0 raises one, 2.0 again none
    // and 0.5 another, two in all.
    image.set_pixel_aspect_ratio(2.0);
    image.set_pixel_aspect_ratio(2.0);  // unchanged: no event
    image.set_pixel_aspect_ratio(0.5);
    EXPECT_EQ(raised, 2);
    // Made into a string so that the text is compared and not the address. Listeners that connect
    // by this text depend on it staying the same.
    EXPECT_EQ(std::string(ModuleImage::s_event_pixel_aspect_ratio_change), "EVT_ID_MODULE_IMAGE_PIXEL_ASPECT_RATIO_CHANGE");

    // The region is given in pixels before the image has a size, so there is nothing to divide by
    // yet and the result is all zeros.
    image.set_limited_region(true, RUzuzVec4<int>(50, 25, 100, 50));
    EXPECT_EQ(image.get_normalized_limited_region(), RUzuzVec4<float>(0, 0, 0, 0));  // no size yet
    image.set_size(200, 100);
    // The region set earlier is kept in pixels and divided by the size when asked for: 50 / 200
    // and 25 / 100 give 0.25, 100 / 200 and 50 / 100 give 0.5. It need not be set again after the
    // size.
    EXPECT_EQ(image.get_normalized_limited_region(), RUzuzVec4<float>(0.25f, 0.25f, 0.5f, 0.5f));
}

}  // namespace
