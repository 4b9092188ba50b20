/*
 * Checks the cache through which requesters share loaded canvases. Equal requests give the same
 * canvas, and it is freed when its last requester is removed or raises its destroy event. A poll
 * compares files with what was loaded and refreshes the requesters of those that changed or
 * appeared. The fixture makes the global manager before each test and destroys it afterwards, and
 * the count of live canvases shows when one is really freed.
 */
#include <filesystem>

#include "load_test_support.h"
#include "qd_img_files/image_io_texture_manager.h"
#include "qd_resources/resource_object.h"

namespace {

// Stands in for an object that uses a texture and counts how often the manager tells it to
// refresh.
class Requester : public ResourceUser {
public:
    void refresh() override { ++refreshes; }
    bool is_protected() const override { return false; }
    int refreshes = 0;
};

class TextureManager : public LoadTest {
protected:
    void SetUp() override
    {
        // The base goes first, since write_image below comes from it.
        LoadTest::SetUp();
        ImageIOTextureManager::init();
        m_file = write_image("tex.exr", FileSpec());
    }
    void TearDown() override
    {
        // Also runs after the test that has destroyed the manager itself, so destroy has to accept
        // being called twice.
        ImageIOTextureManager::destroy();
        LoadTest::TearDown();
    }
    // Not to be called once the manager is destroyed: the pointer is null then.
    ImageIOTextureManager& manager() { return *ImageIOTextureManager::get_texture_manager(); }
    // Varies the first repeat mode alone; the second stays periodic.
    ImageCanvas* request(Requester& r, const std::string& path, const ImageLoadOptions& options = linear_options(),
                         ImagePixel::RepeatMode u = ImagePixel::REPEAT_MODE_PERIODIC)
    {
        return manager().load_image(r, CoreString(path.c_str()), options, m_app.get(), nullptr, u,
                                    ImagePixel::REPEAT_MODE_PERIODIC);
    }
    static void touch(const std::string& path, const int& seconds)
    {
        // Moves the time relative to the file's own, so a change shows without waiting for the
        // clock to advance.
        const auto time = std::filesystem::last_write_time(path);
        std::filesystem::last_write_time(path, time + std::chrono::seconds(seconds));
    }
    std::string m_file;
};

}  // namespace

TEST_F(TextureManager, RequestersShareOneCanvas)
{
    // Compared as a difference, so canvases alive before the test do not matter.
    const long live = ImageCanvas::get_live_count();
    Requester a, b;
    ImageCanvas* canvas = request(a, m_file);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(request(b, m_file), canvas);
    EXPECT_EQ(request(a, m_file), canvas);
    EXPECT_EQ(ImageCanvas::get_live_count(), live + 1);
    EXPECT_GT(manager().get_memory_size(), canvas->get_memory_size());
    // a was added once: one removal takes it out.
    manager().remove_requester(&a);
    // b still holds the canvas, so it has to survive the removal of a.
    EXPECT_EQ(ImageCanvas::get_live_count(), live + 1);
    manager().remove_requester(&b);
    EXPECT_EQ(ImageCanvas::get_live_count(), live);
    EXPECT_EQ(request(a, std::string()), nullptr);
}

TEST_F(TextureManager, OptionsMakeOtherTextures)
{
    Requester r;
    const ImageCanvas* base = request(r, m_file);
    ASSERT_NE(base, nullptr);
    // Two selections of the same length: a cache that compared just the count, or whether a
    // selection is present, would mix them up.
    CoreString green[] = {"g"}, blue[] = {"b"};
    const CoreBasicArray<CoreString> select_green(green, 1), select_blue(blue, 1);
    // Entries 0 to 5 each change one option. Entry 6 keeps the options as they are and differs by
    // the clamp mode passed in the loop.
    std::vector<ImageLoadOptions> variants(7, linear_options());
    variants[0].color_space = "sRGB";
    variants[1].premultiply = true;
    variants[2].channel_mode = 3;
    variants[3].force_alpha = true;
    variants[4].channel_selection = &select_green;
    variants[5].channel_selection = &select_blue;
    std::vector<const ImageCanvas*> seen{base};
    for (size_t i = 0; i < variants.size(); ++i) {
        const ImageCanvas* canvas = request(r, m_file, variants[i], i == 6 ? ImagePixel::REPEAT_MODE_CLAMP
                                                                          : ImagePixel::REPEAT_MODE_PERIODIC);
        ASSERT_NE(canvas, nullptr) << i;
        // The new canvas must differ from the base and from those of the earlier variants, not
        // just from the previous one.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), canvas), 0) << i;
        seen.push_back(canvas);
    }
    // The selection is not shared: each texture holds the channels asked for.
    EXPECT_NE(seen[5]->get_image()->get_red_channel(), nullptr);
    // The base sits at index 0, so index 5 belongs to variant 4, the green selection. Its single
    // channel is found in the red place.
    EXPECT_EQ(seen[5]->get_image()->get_channel_count(), 1u);
}

TEST_F(TextureManager, DestroyedRequestersAreRemoved)
{
    const long live = ImageCanvas::get_live_count();
    Requester a;
    ASSERT_NE(request(a, m_file), nullptr);
    ASSERT_NE(request(a, write_image("other.exr", FileSpec())), nullptr);
    EXPECT_EQ(ImageCanvas::get_live_count(), live + 2);
    a.raise_event(CoreString("EVT_ID_OF_OBJECT_DESTROY"));
    // One event releases both textures of the requester, without a call to remove_requester.
    EXPECT_EQ(ImageCanvas::get_live_count(), live);
    // Not connected any more.
    a.raise_event(CoreString("EVT_ID_OF_OBJECT_DESTROY"));
}

TEST_F(TextureManager, ChangedFilesRefreshTheirRequestersOnce)
{
    Requester a, b, other;
    ASSERT_NE(request(a, m_file), nullptr);
    ASSERT_NE(request(b, m_file), nullptr);
    ASSERT_NE(request(other, write_image("still.exr", FileSpec())), nullptr);
    // A poll with nothing changed must not refresh anybody.
    manager().check_external_file_modification();
    EXPECT_EQ(a.refreshes, 0);
    touch(m_file, 10);
    manager().check_external_file_modification();
    // The first poll has to take note of the new time, otherwise this second one would refresh the
    // requesters again.
    manager().check_external_file_modification();
    EXPECT_EQ(a.refreshes, 1);
    EXPECT_EQ(b.refreshes, 1);
    EXPECT_EQ(other.refreshes, 0);
}

TEST_F(TextureManager, AFileMadeAfterAFailedLoad)
{
    Requester a;
    const std::string path = temp_path("later.exr");
    EXPECT_EQ(request(a, path), nullptr);
    write_image("later.exr", FileSpec());
    // The failure is remembered...
    EXPECT_EQ(request(a, path), nullptr);
    // ...and the new file refreshes its requesters.
    manager().check_external_file_modification();
    // A request that got no canvas is registered too; without that, nobody would be told about the
    // new file.
    EXPECT_EQ(a.refreshes, 1);
    manager().remove_requester(&a);
    // After the refresh and the removal the old failure no longer stands in the way, and the file
    // is loaded.
    EXPECT_NE(request(a, path), nullptr);
}

TEST_F(TextureManager, RequestersOutliveTheManager)
{
    Requester a;
    ASSERT_NE(request(a, m_file), nullptr);
    // Destroyed while a is still registered, so the manager has to cut the connection from its
    // side.
    ImageIOTextureManager::destroy();
    EXPECT_EQ(ImageIOTextureManager::get_texture_manager(), nullptr);
    // Reaches nothing.
    a.raise_event(CoreString("EVT_ID_OF_OBJECT_DESTROY"));
}
