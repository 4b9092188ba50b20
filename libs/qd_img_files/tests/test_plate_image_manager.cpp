/*
 * Writes small image files and checks how the plate image manager shares, loads, releases and
 * reports the plates made from them. The fixture creates the manager afresh for each test and
 * listens to its path-added and paths-cleared events, so tests can count notifications as well as
 * results. A test asks for a plate by path, which registers the path, and then calls load on the
 * plate to get its pixels.
 */
#include "load_test_support.h"
#include "qd_base/core_variant.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_color/color_io_converter.h"
#include "qd_img_files/plate_image_manager.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class_factory.h"

namespace {

class Plates : public LoadTest {
protected:
    void SetUp() override
    {
        LoadTest::SetUp();
        PlateImageManager::create(*m_app);
        // The callbacks are static, so the fixture travels along as the user pointer and is cast
        // back inside them.
        manager().connect(manager(), CoreString(PlateImageManager::s_event_path_added), &Plates::on_added, this);
        manager().connect(manager(), CoreString(PlateImageManager::s_event_paths_cleared), &Plates::on_cleared, this);
    }
    void TearDown() override
    {
        PlateImageManager::destroy();
        LoadTest::TearDown();
    }
    static void on_added(PlateImageManager&, const EventObject::EventInfo& info, void* self)
    {
        // The event carries the plate as untyped data. The stored pointer is only borrowed; the
        // fixture never deletes it.
        static_cast<Plates*>(self)->m_added.push_back(static_cast<PlateImage*>(info.get_data()));
    }
    static void on_cleared(PlateImageManager&, const CoreString&, void* self) { ++static_cast<Plates*>(self)->m_cleared; }
    PlateImageManager& manager() { return PlateImageManager::get(); }
    PlateImage* plate(const std::string& path) { return manager().get_or_create_plate_image(CoreString(path.c_str())); }
    // Colours that need no conversion: the file says it is in the default space.
    FileSpec linear_file(const std::vector<std::string>& channels)
    {
        FileSpec f;
        f.channels = channels;
        // Both attribute names give the default space, so the loaded floats can be compared
        // exactly with value_of.
        f.attributes = {{"oiio:ColorSpace", ColorIO::get_default_color_space_name().get_data()},
                        {"colorspace", ColorIO::get_default_color_space_name().get_data()}};
        return f;
    }

    // One entry per added path, not per plate: two paths to one file put the same pointer here
    // twice.
    std::vector<PlateImage*> m_added;
    int m_cleared = 0;
};

}  // namespace

TEST_F(Plates, PathsAndSharedPlates)
{
    const std::string file = write_image("plate.exr", linear_file({"R", "G", "B"}));
    PlateImage* first = plate(file);
    ASSERT_NE(first, nullptr);
    // Asking again with the same path returns the same pointer and sends no second event, so the
    // list stays at one entry.
    EXPECT_EQ(plate(file), first);
    ASSERT_EQ(m_added.size(), 1u);
    EXPECT_EQ(m_added[0], first);
    EXPECT_EQ(str(first->get_file_base_name()), "plate.exr");

    // A path with a variable resolves to the same file: one plate, two paths.
    m_app->get_factory().get_classes().add_from_cid("class \"Generic\"");
    m_app->get_factory().init_vars();
    ASSERT_TRUE(m_app->add_custom_variable("PLATES", CoreVariant(CoreString(temp_folder().c_str())), OfAttr::TYPE_STRING));
    EXPECT_EQ(plate("$PLATES/plate.exr"), first);
    EXPECT_EQ(m_added.size(), 2u);
    // Indices start at 0 in order of registration, so the second spelling of the path gets 1.
    EXPECT_EQ(manager().get_path_index(CoreString("$PLATES/plate.exr")), 1);
    EXPECT_EQ(manager().get_path_index(CoreString("/elsewhere.exr")), PlateImageManager::kInvalidIndex);
    EXPECT_EQ(manager().get_paths().get_count(), 2u);

    CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
    // An empty path fails silently, while a missing file fails with a warning. The zero count must
    // be checked before the second call adds its message.
    EXPECT_EQ(plate(""), nullptr);
    EXPECT_EQ(log.get_count(), 0u);
    EXPECT_EQ(plate(temp_path("none.exr")), nullptr);
    EXPECT_TRUE(log.contains("' : path does not exist or is not a file.\n"));

    manager().clear(PlateImageManager::CLEAR_MODE_NOTIFY);
    EXPECT_EQ(m_cleared, 1);
    EXPECT_EQ(manager().get_paths().get_count(), 0u);
    // Nothing to clear: no event.
    manager().clear(PlateImageManager::CLEAR_MODE_NOTIFY);
    EXPECT_EQ(m_cleared, 1);
}

TEST_F(Plates, LoadingByChannelCount)
{
    FileSpec rgb = linear_file({"R", "G", "B"});
    rgb.y = 3;  // the data window starts below the top
    PlateImage* p = plate(write_image("rgb.exr", rgb));
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->load(nullptr));
    ASSERT_EQ(p->get_width(), rgb.width);
    ASSERT_EQ(p->get_height(), rgb.height);
    for (int i = 0; i < p->get_pixel_count(); ++i) {
        // Pixels are stored row by row with four floats each. At width 8, i = 10 is x = 2, y = 1,
        // and its red value sits at index 40.
        const int x = i % rgb.width, y = i / rgb.width;
        EXPECT_EQ(p->get_pixels()[i * 4 + 0], value_of(0, x, y)) << i;
        EXPECT_EQ(p->get_pixels()[i * 4 + 2], value_of(2, x, y)) << i;
        // The file has no alpha channel, so load fills in 1.
        EXPECT_EQ(p->get_pixels()[i * 4 + 3], 1.0f) << i;
    }
    // Loading a loaded plate keeps it.
    EXPECT_TRUE(p->load(nullptr));
    EXPECT_TRUE(p->is_loaded());

    PlateImage* rgba = plate(write_image("rgba.exr", linear_file({"R", "G", "B", "A"})));
    ASSERT_TRUE(rgba->load(nullptr));
    EXPECT_EQ(rgba->get_pixels()[3], value_of(3, 0, 0));

    CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
    PlateImage* grey = plate(write_image("grey.exr", linear_file({"Y"})));
    ASSERT_NE(grey, nullptr);
    // The file exists, so the plate is created; the channel count is only refused on load.
    EXPECT_FALSE(grey->load(nullptr));
    EXPECT_FALSE(grey->is_loaded());
    EXPECT_TRUE(log.contains("expecting an image with 3 or more channels but got 1 channel(s).\n"));
}

TEST_F(Plates, ColoursConvertToTheDefaultSpace)
{
    FileSpec f;
    f.attributes = {{"colorspace", "sRGB"}};
    PlateImage* p = plate(write_image("srgb.exr", f));
    ASSERT_TRUE(p->load(nullptr));
    ColorIOConverter converter;
    converter.configure(CoreString("sRGB"), ColorIO::get_default_color_space_name());
    RUzuzVec4<float> pixel(value_of(0, 1, 0), value_of(1, 1, 0), value_of(2, 1, 0), 1.0f);
    converter.convert_pixel(pixel);
    // Proves that the conversion changes the value; otherwise the comparisons below would also
    // pass for unconverted pixels.
    EXPECT_NE(pixel.x, value_of(0, 1, 0));
    // Pixel (1, 0) starts at index 4, so 4 is its red and 6 its blue.
    EXPECT_FLOAT_EQ(p->get_pixels()[4], pixel.x);
    EXPECT_FLOAT_EQ(p->get_pixels()[6], pixel.z);
}

TEST_F(Plates, TheLastRequesterFreesThePixels)
{
    PlateImage* p = plate(write_image("p.exr", linear_file({"R", "G", "B"})));
    p->remove_requester();  // at 0: nothing
    EXPECT_EQ(p->get_requester_count(), 0u);
    p->add_requester();
    p->add_requester();
    ASSERT_TRUE(p->load(nullptr));
    const unsigned long long loaded = manager().get_memory_size();
    // Two requesters were added and load adds none, so the first removal leaves one and the pixels
    // stay.
    p->remove_requester();
    EXPECT_TRUE(p->is_loaded());
    p->remove_requester();
    EXPECT_FALSE(p->is_loaded());
    EXPECT_EQ(p->get_width(), 0);
    EXPECT_EQ(p->get_pixels(), nullptr);
    EXPECT_LT(manager().get_memory_size(), loaded);
    // Only the pixels were freed: the same plate pointer can load its file again.
    EXPECT_TRUE(p->load(nullptr));
    EXPECT_EQ(p->get_width(), 8);
}

TEST_F(Plates, Statistics)
{
    PlateImage* p = plate(write_image("s.exr", linear_file({"R", "G", "B"})));
    ASSERT_TRUE(p->load(nullptr));
    // Capturing starts after the load, so the line indices below count from the start of the
    // statistics.
    CoreLogCapture log(CoreLogHandler::LEVEL_INFO);
    manager().log_statistics();
    const std::vector<CoreString> lines = log.get_texts(CoreLogHandler::LEVEL_INFO);
    // Stops the test before the fixed indices could read past the end.
    ASSERT_GE(lines.size(), 12u);
    EXPECT_EQ(str(lines[1]), "* Plate Image Manager Statistics *\n");
    EXPECT_EQ(str(lines[3]), "Plate Image count = 1\n");
    EXPECT_EQ(str(lines[6]), "    Image size      = 8 x 6\n");
    EXPECT_EQ(str(lines[8]), "    Requester count = 0\n");
    EXPECT_EQ(str(lines[9]), "Path count = 1\n");
    EXPECT_EQ(str(lines.back()), "\n");
}
