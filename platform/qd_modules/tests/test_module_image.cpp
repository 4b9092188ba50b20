// The image module's levels (sizes, the nearest level for an area,
// dirtiness, reading a level) and its layers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "qd_modules/testing/module_doubles.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace {

// The factors are powers of two and 1024 divides by 16, so exact comparison works and the cast
// drops no fraction: level 0 gives 1024 / 16 = 64.
TEST(ModuleImageLevels, ResolutionFactorsMatchTheLevelSizes)
{
    const double factors[] = {1.0 / 16, 1.0 / 8, 1.0 / 4, 1.0 / 2, 1.0};
    ModuleImage image;
    image.set_size(1024, 512);
    for (int q = 0; q <= 4; ++q) {
        EXPECT_EQ(ModuleImage::get_quality_level(q), factors[q]) << q;
        EXPECT_EQ(image.get_level_width(q), static_cast<unsigned int>(1024 * factors[q])) << q;
    }
    // Levels outside 0 to 4 are clamped to the nearer end: -3 reads as level 0 and 7 as level 4.
    EXPECT_EQ(ModuleImage::get_quality_level(-3), 1.0 / 16);
    EXPECT_EQ(ModuleImage::get_quality_level(7), 1.0);
}

TEST(ModuleImageLevels, TheLimitedRegionValidatorKeepsValuesAtOrAboveZero)
{
    OfTestApp app;
    OfClassFactory& classes = app.get_factory().get_classes();
    ASSERT_NE(classes.add_from_cid("class \"RegionImage\" { long[4] \"limited_region\" double[4] \"region_f\" "
                                   "string \"name\" }"),
              nullptr);
    OfObject* object = app.get_factory().add_object("image", "RegionImage");
    // An assert, not an expect: the lines below dereference the object.
    ASSERT_NE(object, nullptr);
    OfAttr& region = *object->get_attribute("limited_region");
    OfAttr& region_f = *object->get_attribute("region_f");
    OfAttr& name = *object->get_attribute("name");
    // One validator serves attributes of three types, so it has to tell from the attribute how to
    // read the value it is handed.
    for (OfAttr* attr : {&region, &region_f, &name}) attr->add_validator(&ModuleImage::limited_region_validator, nullptr);
    // The smallest 32-bit value has no positive counterpart, so it shows that negatives become 0
    // and are not negated.
    const int32_t longs[][2] = {{-5, 0}, {0, 0}, {7, 7}, {std::numeric_limits<int32_t>::min(), 0}};
    for (const auto& [in, out] : longs) {
        // Values are written to a single element, so the validator has to work for element writes
        // as well as for whole arrays.
        region.set_long(in, 2);
        EXPECT_EQ(region.get_long(2), out) << in;
    }
    const double doubles[][2] = {{-0.5, 0.0}, {2.5, 2.5}, {-INFINITY, 0.0}};
    for (const auto& [in, out] : doubles) {
        region_f.set_double(in, 1);
        EXPECT_EQ(region_f.get_double(1), out) << in;
    }
    // The attribute refuses a NaN itself; the validator alone makes it 0.
    double not_a_number = std::nan("");
    // A NaN compares false with every number, so a plain "less than zero" test would let it
    // through.
    ModuleImage::limited_region_validator(region_f, &not_a_number, nullptr);
    EXPECT_EQ(not_a_number, 0.0);
    ModuleImage::limited_region_validator(region_f, nullptr, nullptr);  // no value: nothing
    // A string that looks like a negative number stays as it is: only the numeric types are
    // limited.
    name.set_string("-1");
    EXPECT_EQ(name.get_string(), "-1");
}

TEST(ModuleImageLevels, SizesAndTheNearestLevelForAnArea)
{
    ModuleImage image;
    EXPECT_EQ(image.get_nearest_quality(10, 10), ModuleImage::QUALITY_FULL);  // no size yet
    image.set_size(1000, 600);
    // Fractions are not cut off: 1000 / 16 = 62.5 gives 63 and 600 / 16 = 37.5 gives 38. The other
    // levels divide evenly.
    const unsigned int widths[] = {63, 125, 250, 500, 1000}, heights[] = {38, 75, 150, 300, 600};
    for (int q = 0; q <= 4; ++q) {
        EXPECT_EQ(image.get_level_width(q), widths[q]) << q;
        EXPECT_EQ(image.get_level_height(q), heights[q]) << q;
    }
    EXPECT_EQ(image.get_level_width(9), 1000u);
    // The expected level is the lowest whose width and height both cover the area. 63 x 38 just
    // fits level 0; one pixel more in either direction needs level 1. 500 x 1 needs level 3 for
    // its width alone. 2000 x 10 is wider than any level, so the full one is the answer.
    const struct {
        unsigned int w, h;
        ModuleImage::Quality q;
    } areas[] = {
        {0, 0, 0}, {63, 38, 0}, {64, 38, 1}, {63, 39, 1}, {250, 150, 2}, {251, 150, 3}, {500, 1, 3},
        {1000, 600, 4}, {2000, 10, 4},
    };
    for (const auto& a : areas) EXPECT_EQ(image.get_nearest_quality(a.w, a.h), a.q) << a.w << " x " << a.h;
    // A sixteenth of 3 x 1 is less than a pixel each way, yet a level is never smaller than 1 x 1.
    ModuleImage tiny;
    tiny.set_size(3, 1);
    EXPECT_EQ(tiny.get_level_width(0), 1u);
    EXPECT_EQ(tiny.get_level_height(0), 1u);
}

TEST(ModuleImageLevels, DirtinessAndReadingALevel)
{
    TestImage image;
    image.set_size(64, 32);
    for (int q = 0; q <= 4; ++q) EXPECT_TRUE(image.is_image_dirty(q, false));
    // The level is passed as a variable because the call can write back which level it really
    // delivered.
    ModuleImage::Quality q = 3;
    EXPECT_TRUE(image.get_image_async(q, true, nullptr, 0.0).is_empty());

    // Gives the image a computed level 2 without a renderer; at a quarter of 64 x 32 that is 16 x
    // 8.
    image.script_level(2);
    EXPECT_FALSE(image.is_image_dirty(2, false));
    // A clean level says nothing about its neighbours when the flag is false. With true, the
    // question covers the given level and those above it, so 3 is still dirty there although 2 is
    // clean.
    EXPECT_TRUE(image.is_image_dirty(3, false));
    EXPECT_FALSE(image.is_image_dirty(1, true));  // level 2 is among 1-4
    EXPECT_TRUE(image.is_image_dirty(3, true));
    q = 3;
    // With false only the exact level will do: the result is empty and q keeps its value.
    EXPECT_TRUE(image.get_image_async(q, false, nullptr, 0.0).is_empty());
    EXPECT_EQ(q, 3);
    // With true the search goes down from level 3, finds level 2 and stores that in q.
    const ImageHandle nearest = image.get_image_async(q, true, nullptr, 0.0);
    ASSERT_FALSE(nearest.is_empty());
    EXPECT_EQ(q, 2);
    EXPECT_EQ(nearest->get_width(), 16);
    EXPECT_EQ(nearest->get_height(), 8);
    q = 1;
    EXPECT_TRUE(image.get_image_async(q, true, nullptr, 0.0).is_empty());  // nothing below level 2

    // Marked dirty, the computed levels stay readable.
    image.set_image_dirty();
    // Being dirty and having an image are separate states: the level now asks for a new
    // computation, but its old image is still handed out.
    EXPECT_TRUE(image.is_image_dirty(2, false));
    q = 2;
    EXPECT_FALSE(image.get_image_async(q, false, nullptr, 0.0).is_empty());
}

// What one client was told, call by call; the two vectors grow together, so equal indices belong
// to the same call.
struct Heard {
    std::vector<ModuleImage::Quality> levels;
    std::vector<int> widths;
};

void heard(void* client, const ModuleImage::Quality& quality, ImageHandle image)
{
    // The client pointer is both the key of the registration and the way back to the recorder.
    Heard& h = *static_cast<Heard*>(client);
    h.levels.push_back(quality);
    // An empty image is noted as -1, which no real width can be.
    h.widths.push_back(image.is_empty() ? -1 : image->get_width());
}

// Registrations are keyed by client. Were the second one for a kept as well, its levels would read
// 4, 4, 0, 0.
TEST(ModuleImageLevels, CallbacksByClient)
{
    TestImage image;
    image.set_size(64, 32);
    Heard a, b;
    image.add_image_level_update_callback(&a, &heard);
    image.add_image_level_update_callback(&b, &heard);
    image.add_image_level_update_callback(&a, &heard);  // still one
    image.script_level(4);
    image.remove_image_level_update_callback(&b);
    // Removing a client that is no longer registered has to be harmless.
    image.remove_image_level_update_callback(&b);
    image.script_level(0);
    EXPECT_EQ(a.levels, (std::vector<ModuleImage::Quality>{4, 0}));
    // Each callback gets the image of its own level: 64 wide at full size, 64 / 16 = 4 at level 0.
    EXPECT_EQ(a.widths, (std::vector<int>{64, 4}));
    EXPECT_EQ(b.levels, (std::vector<ModuleImage::Quality>{4}));
}

TEST(ModuleImageLayers, AddedLayersAndTheirList)
{
    OfTestApp app;
    // The classes have to be registered before the factory can make an object of them.
    register_module_test_classes(app.get_factory().get_classes());
    OfObject* object = app.get_factory().add_object("image", "Image");
    ASSERT_NE(object, nullptr);
    ModuleImage& image = *dynamic_cast<ModuleImage*>(object->get_module());
    ModuleLayer* beauty = image.add_layer("Layer3d", "beauty");
    ASSERT_NE(beauty, nullptr);
    // The new layer is linked both ways: it knows its image, and the image lists it. Its object
    // lives in the same context as the image's object.
    EXPECT_EQ(beauty->get_parent_image(), &image);
    ASSERT_NE(beauty->get_object(), nullptr);
    EXPECT_EQ(beauty->get_object()->get_name(), "beauty");
    EXPECT_EQ(beauty->get_object()->get_context(), object->get_context());
    ModuleLayer* second = image.add_layer("Layer3d", "beauty");  // the framework picks a free name
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->get_object()->get_name(), "beauty");
    EXPECT_EQ(image.get_layer_count(), 2u);
    EXPECT_EQ(image.get_layer(1), second);
    // An index past the end gives null, so callers can probe without asking for the count first.
    EXPECT_EQ(image.get_layer(2), nullptr);

    // Refused: an unknown class, a class whose modules are no layers (its
    // object goes again).
    EXPECT_EQ(image.add_layer("NoSuchClass", "x"), nullptr);
    EXPECT_EQ(image.add_layer("Image", "not_a_layer"), nullptr);
    EXPECT_EQ(object->get_context()->object_exists("not_a_layer"), nullptr);
    EXPECT_EQ(image.get_layer_count(), 2u);
    // An image made directly, not through the factory, belongs to no object and so has no context
    // in which to make a layer.
    ModuleImage detached;
    EXPECT_EQ(detached.add_layer("Layer3d", "y"), nullptr);

    // The list follows the layers that go.
    object->get_context()->remove_object(*beauty->get_object(), true);
    ASSERT_EQ(image.get_layer_count(), 1u);
    EXPECT_EQ(image.get_layer(0), second);
    // The objects go while the app that holds their factory is still alive.
    app.get_factory().remove_all_objects();
}

}  // namespace
